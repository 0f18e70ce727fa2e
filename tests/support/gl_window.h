// Test support for drawing tests: the process's log file and a small OpenGL window on the test display.
//
// A test program whose sources include this header makes windows of its own on the shared X server,
// so the build gives all its tests the CTest resource lock "x_display_mode" (see CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/torv.h"
#include "tests/support/child_log.h"
#include "tests/support/resident_libs.h"
#include "tests/support/temp_folder.h"

// Names this process's log file (in a fresh temporary folder, removed when the process ends) on
// first use and returns its path. It must run before anything else logs, which is why every
// window test calls it first.
inline const std::string &test_log_path()
{
    static std::string folder;
    static std::string path;
    if (path.empty()) {
        folder = test_make_temp_folder("log");
        if (folder.empty())
            return path;
        atexit([] { test_remove_folder(folder); });
        path = folder + "/lastlog.txt";
        setenv("TORV_LOGFILE", path.c_str(), 1);
        torv_log("Test log\n");
    }
    return path;
}

// A window as the program makes it (the arguments of torv_gl_window_create); the libraries that
// making it loaded then stay resident for the rest of the process, so that closing the window
// leaves no leak report without a library name behind.
inline TorvWindow *test_gl_window_create(const char *title, int width, int height, int mode,
                                         int alpha, int depth, int stencil, int accum)
{
    TorvWindow *window =
        torv_gl_window_create(title, width, height, mode, alpha, depth, stencil, accum);
    if (window)
        test_keep_libraries_resident();
    return window;
}

// The whole log file as written so far.
inline std::string test_log_read()
{
    return test_file_text(test_log_path());
}

// How often `line` occurs in the log.
inline int test_log_count(const std::string &line)
{
    std::string text = test_log_read();
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos;
         at = text.find(line, at + line.size()))
        count++;
    return count;
}

// Hands pending window events to the window a few times, giving the X server a moment in between.
inline void test_pump(TorvWindow *window, int rounds = 5)
{
    for (int i = 0; i < rounds; i++) {
        torv_pump_messages(window);
        SDL_Delay(5);
    }
}

// The colour of one pixel of the back buffer (before the swap), bottom-left origin.
inline void test_read_pixel(int x, int y, unsigned char rgba[4])
{
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// A 320 x 240 framed OpenGL window (32-bit colour, 8 alpha, 24 depth, 8 stencil) made current for
// each test; drawing tests derive from it and run under xvfb-run.
class GlWindowTest : public ::testing::Test {
  protected:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 240;
    TorvWindow *window = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(test_log_path().empty());
        ASSERT_NE(getenv("DISPLAY"), nullptr)
            << "drawing tests need an X display: run them under xvfb-run";
        window = test_gl_window_create("Kestrun test", WIDTH, HEIGHT, 32, 8, 24, 8, 0);
        ASSERT_NE(window, nullptr) << "no OpenGL window; see " << test_log_path();
        test_pump(window);
    }

    void TearDown() override
    {
        torv_gl_window_destroy(window);
        window = nullptr;
    }
};
