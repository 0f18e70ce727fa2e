// Test support: the build's game program started as a child process with its own arguments,
// environment changes and output files, for the tests that run the whole program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

// Starts the build's "kestrun" with `args`; each entry of `env_changes` of the form NAME=value
// replaces the variable of its name, a bare NAME removes it. Standard output and error go to
// the files `out` and `err`. The child's id, or -1 when it could not be started.
inline pid_t test_spawn_program(const std::vector<std::string> &args,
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
    auto name_of = [](const std::string &e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> envs;
    for (char **e = environ; *e; e++) {
        bool replaced = false;
        for (const std::string &x : env_changes)
            replaced = replaced || name_of(x) == name_of(*e);
        if (!replaced)
            envs.push_back(*e);
    }
    for (const std::string &x : env_changes)
        if (x.find('=') != std::string::npos)
            envs.push_back(x);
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
