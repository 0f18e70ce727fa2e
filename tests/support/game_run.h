// Test support: the game program of the build started as a child process with its own arguments,
// environment changes and output files, for the tests that run the whole program.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/image/img.h"
#include "engine/vfs/vfs.h"

extern char **environ;

// This process's environment with the changes: each "NAME=value" replaces the variable of its
// name, a bare "NAME" removes it.
inline std::vector<std::string> test_environment_with(const std::vector<std::string> &changes)
{
    auto name_of = [](const std::string &e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> out;
    for (char **e = environ; *e; e++) {
        bool replaced = false;
        for (const std::string &x : changes)
            replaced = replaced || name_of(x) == name_of(*e);
        if (!replaced)
            out.push_back(*e);
    }
    for (const std::string &x : changes)
        if (x.find('=') != std::string::npos)
            out.push_back(x);
    return out;
}

// Starts the build's game program with the arguments and environment changes, its standard
// output and error streams written to the two files; the child's process id, or -1.
inline pid_t test_game_spawn(const std::vector<std::string> &args,
                             const std::vector<std::string> &env_changes, const std::string &out,
                             const std::string &err)
{
    std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envs = test_environment_with(env_changes);
    std::vector<char *> envp;
    for (std::string &e : envs)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits for the child to end, for at most `seconds`; its exit status, 128 + the signal that
// ended it, or -1 when it was still running (it is then killed).
inline int test_child_wait(pid_t pid, double seconds)
{
    if (pid <= 0)
        return -1;
    int ws = 0;
    for (int waited = 0; waited < seconds * 100; waited++) {
        pid_t done = waitpid(pid, &ws, WNOHANG);
        if (done == pid)
            return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        if (done < 0)
            return -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &ws, 0);
    return -1;
}

// A child process that is ended (SIGKILL) when the object goes, unless it was waited for.
struct TestChild {
    pid_t pid = -1;

    TestChild() = default;
    explicit TestChild(pid_t p) : pid(p) {}
    TestChild(const TestChild &) = delete;
    TestChild &operator=(const TestChild &) = delete;
    ~TestChild() { wait(0); }

    // test_child_wait for the child, which is then gone.
    int wait(double seconds)
    {
        int status = test_child_wait(pid, seconds);
        pid = -1;
        return status;
    }
};

// Polls `done` every 50 ms for at most `seconds`; whether it came true.
inline bool test_wait_until(double seconds, const std::function<bool()> &done)
{
    for (int i = 0; i < seconds * 20; i++) {
        if (done())
            return true;
        usleep(50000);
    }
    return done();
}

// Writes a window's picture (RGB rows given from the top) as a PNG into game-views/ of the build.
inline void test_save_game_view(const std::string &name, int w, int h,
                                const std::vector<uint8_t> &rgb)
{
    std::string path = std::string(KESTRUN_BINARY_DIR) + "/game-views/" + name;
    vfs_make_parent_dirs(path.c_str());
    std::vector<uint8_t> flipped(rgb.size());
    size_t row = (size_t)w * 3;
    for (int y = 0; y < h; y++)
        memcpy(&flipped[(size_t)y * row], &rgb[(size_t)(h - 1 - y) * row], row);
    img_write_png_rgb(path.c_str(), flipped.data(), w, h);
}
