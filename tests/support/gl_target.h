// Test support: a colour texture bound as the framebuffer object that drawing tests render into
// and read back, with its viewport set, and its release.
#pragma once

#include "engine/gfx/gl.h"

// The framebuffer (bound, reading from its colour attachment) and its texture in *texture; 0 (and
// neither left) when the driver does not call it complete. test_draw_target_release gives both
// back.
inline GLuint test_draw_target(int width, int height, GLuint *texture)
{
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint framebuffer = 0;
    p_glGenFramebuffersEXT(1, &framebuffer);
    p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                *texture, 0);
    if (p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        p_glDeleteFramebuffersEXT(1, &framebuffer);
        glDeleteTextures(1, texture);
        *texture = 0;
        return 0;
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glViewport(0, 0, width, height);
    return framebuffer;
}

// As test_draw_target, with a 24-bit depth texture attached as well (in *depth), for views that
// test depth or read it back. Release with test_draw_target_release and delete *depth.
inline GLuint test_draw_target_depth(int width, int height, GLuint *texture, GLuint *depth)
{
    glGenTextures(1, depth);
    glBindTexture(GL_TEXTURE_2D, *depth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint framebuffer = test_draw_target(width, height, texture);
    if (!framebuffer)
        return 0;
    p_glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, *depth,
                                0);
    if (p_glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
        return 0; // still bound: the caller's release gives it back
    return framebuffer;
}

// Draws to and reads from the window again and deletes the framebuffer and its texture (either may
// be 0); both names are 0 afterwards. Every test of a program shares one context, so a target
// left bound would take the next test's drawing.
inline void test_draw_target_release(GLuint *framebuffer, GLuint *texture)
{
    if (p_glBindFramebufferEXT)
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (*framebuffer)
        p_glDeleteFramebuffersEXT(1, framebuffer);
    if (*texture)
        glDeleteTextures(1, texture);
    *framebuffer = *texture = 0;
    glReadBuffer(GL_BACK);
}

// A flat view for drawing tests: x and y from -1 to 1 across the target, no depth test, blending
// or culling, cleared to transparent black.
inline void test_flat_view()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}
