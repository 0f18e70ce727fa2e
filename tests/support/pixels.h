// Test support for read-back checks: a colour comparison with a tolerance, and small textures of
// given texels to draw with.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "engine/gfx/gl.h"

// The RGB pixel at p within tol of (r, g, b) in every channel.
inline ::testing::AssertionResult test_rgb_near(const uint8_t *p, int r, int g, int b, int tol = 2)
{
    if (abs(p[0] - r) <= tol && abs(p[1] - g) <= tol && abs(p[2] - b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << (int)p[0] << ", " << (int)p[1] << ", " << (int)p[2] << ") instead of ("
           << r << ", " << g << ", " << b << ")";
}

// A nearest-filtered RGB texture of w x h texels, row after row.
inline GLuint test_rgb_texture(int w, int h, const std::vector<uint8_t> &rgb)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}
