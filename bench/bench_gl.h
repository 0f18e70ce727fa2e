// Benchmark support: one hidden SDL window with an OpenGL compatibility context for the whole run.
#pragma once

#include <SDL2/SDL.h>
#include <stdlib.h>

#include "engine/gfx/gl.h"

// 1 once the shared context is current with the capability layer initialised (made on the first
// call), 0 when there is no display or no window can be made.
inline bool bench_gl_context()
{
    static int state = -1;
    if (state >= 0)
        return state == 1;
    state = 0;
    if (!getenv("DISPLAY") || SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window *window =
        SDL_CreateWindow("Kestrun bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0)
        return false;
    gl_init_caps();
    state = 1;
    return true;
}
