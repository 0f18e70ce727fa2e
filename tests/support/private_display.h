// Test support: a virtual X server of the test's own, for tests that change or depend on the
// display's state (focus, synthetic keys, display modes) and must not meet other tests' windows.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char **environ;

// A virtual X server started for one test, and the DISPLAY it replaced.
struct PrivateDisplay {
    pid_t pid = -1;
    std::string old_display;
    bool had_display = false;

    ~PrivateDisplay() { stop(); }

    bool start()
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        std::string fd = std::to_string(ready[1]);
        // -noreset: by default the server starts over when its last client goes, and a test
        // that connects again while it does (the display-mode list opens and closes the video
        // before the window code opens it anew) finds the screen in another mode than it had.
        const char *argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                              "640x480x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        int spawned = posix_spawnp(&pid, "Xvfb", nullptr, nullptr, (char *const *)argv, environ);
        close(ready[1]);
        if (spawned != 0) {
            pid = -1;
            close(ready[0]);
            return false;
        }
        // The server writes its display number once it takes connections.
        std::string number;
        struct pollfd wait_for = {ready[0], POLLIN, 0};
        char c;
        while (poll(&wait_for, 1, 20000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (number.empty())
            return false;
        const char *display = getenv("DISPLAY");
        had_display = display != nullptr;
        old_display = display ? display : "";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
            if (had_display)
                setenv("DISPLAY", old_display.c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
    }
};
