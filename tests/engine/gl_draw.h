// Test fixture for drawing tests: the program's shared test context drawing into an offscreen
// 320 x 240 RGBA target that the tests read back pixel by pixel.
//
// The target is a framebuffer object over a texture, so its size and contents do not depend on
// the hidden test window. GL state the tests change is put back afterwards, because every test
// of the program shares the one context.
#pragma once

#include "engine/gfx/gl.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"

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
        framebuffer = test_draw_target(WIDTH, HEIGHT, &target);
        ASSERT_NE(framebuffer, 0u) << "the driver refused the framebuffer object";
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        test_draw_target_release(&framebuffer, &target);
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
