// Test fixture for drawing tests: the program's shared test context drawing into an offscreen
// 320 x 240 RGBA target that the tests read back pixel by pixel.
//
// The target is a framebuffer object over a texture, so its size and contents do not depend on
// the hidden test window. GL state the tests change is put back afterwards, because every test
// of the program shares the one context.
#pragma once

#include "engine/gfx/gl.h"
#include "tests/support/gl_context.h"

class GlDrawTest : public GlTest {
  protected:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 240;
    GLuint target = 0, framebuffer = 0;
    GLint saved_viewport[4] = {};

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(g_gl_has_fbo) << "drawing tests render into a framebuffer object";
        glGetIntegerv(GL_VIEWPORT, saved_viewport);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        p_glGenFramebuffersEXT(1, &framebuffer);
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                    target, 0);
        ASSERT_EQ(p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT),
                  (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
        glViewport(0, 0, WIDTH, HEIGHT);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        p_glDeleteFramebuffersEXT(1, &framebuffer);
        glDeleteTextures(1, &target);
        glViewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glColor4f(1, 1, 1, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // The colour of one pixel of the target, bottom-left origin.
    static void read_target_pixel(int x, int y, unsigned char rgba[4])
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
};
