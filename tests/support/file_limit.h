// Test support: runs a piece of code in a forked child whose files may not grow past a size, so
// that a save running out of room can be checked without filling a disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs body() in a child limited to `bytes` per file (writes past it fail instead of raising
// SIGXFSZ); the child ends with body's result as its exit status. The status, or -1 when the
// child could not be made or did not exit normally.
template <typename Body>
int test_run_with_file_limit(rlim_t bytes, Body body)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
