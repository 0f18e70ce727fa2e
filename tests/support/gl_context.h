// Test support: one hidden SDL window with an OpenGL compatibility context for the whole test
// program, made on first use and kept current, with the capability layer initialised.
//
// The texture caches keep OpenGL names for the whole run, so every test of a program must share
// one context: a name from a deleted context would name another test's texture.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <stdlib.h>

#include "engine/gfx/gl.h"

// 1 once the shared context is current (created on the first call), 0 when no window can be made.
inline int test_gl_context()
{
    static int state = -1;
    if (state >= 0)
        return state;
    state = 0;
    if (!getenv("DISPLAY"))
        return 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 0;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    static SDL_Window *window =
        SDL_CreateWindow("Kestrun test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return 0;
    static SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0)
        return 0;
    gl_init_caps();
    state = 1;
    return 1;
}

// Drawing tests derive from this; each starts with no GL error pending and texture 0 bound.
class GlTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(test_gl_context()) << "needs an X display with OpenGL: run under xvfb-run";
        for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; i++) {
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};
