// Test support: the test race server (tools/race_server.cpp) started as a child process whose
// first output line names its port. Shared by the network tests and the client's benchmark, so
// nothing here uses a test framework.
#pragma once

#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

// Starts `exe` with `args`, its standard output on a pipe; returns the child's id (-1 when it
// could not be started) and the port of its "port N" line in *port (0 when none came in 5 s).
inline pid_t test_start_server(const std::string &exe, const std::vector<std::string> &args,
                               int *port)
{
    *port = 0;
    int out[2];
    if (pipe(out) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::string program = exe;
        std::vector<std::string> copy = args;
        std::vector<char *> argv = {&program[0]};
        for (std::string &a : copy)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd pfd = {out[0], POLLIN, 0};
    char c;
    while (pid > 0 && poll(&pfd, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    if (sscanf(line.c_str(), "port %d", port) != 1)
        *port = 0;
    return pid;
}
