// Test helper: runs a piece of code in a fresh copy of the test program with its own log file,
// so that the log's first-call opening and the process-ending paths can be checked.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/torv_log.h"
#include "tests/support/temp_folder.h"

// A log path of its own for the running test and a tag (the same in the re-run child).
inline std::string child_log_path(const char *tag)
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-home";
    mkdir(dir.c_str(), 0755);
    dir += "/logs";
    mkdir(dir.c_str(), 0755);
    return dir + "/" + info->test_suite_name() + "." + info->name() + "." + tag + ".log";
}

inline bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every line of a log with its "[h:mm:ss.hh] " prefix taken off; a line without a well-formed
// prefix is kept whole behind a "!" so that a comparison shows it.
inline std::string strip_log_prefixes(const std::string &log)
{
    std::string out;
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find('\n', pos);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(pos, end - pos);
        size_t close = line.find("] ");
        bool ok = !line.empty() && line[0] == '[' && close != std::string::npos && close >= 9;
        for (size_t i = 1; ok && i < close; i++)
            ok = (line[i] >= '0' && line[i] <= '9') || line[i] == ':' || line[i] == '.';
        out += ok ? line.substr(close + 2) : "!" + line;
        pos = end;
    }
    return out;
}

// Runs body() in a re-executed copy of this test (so the platform library's state is fresh)
// and expects the copy to end with `status`, its standard error matching `stderr_regex`.
inline void run_in_child(const std::function<void()> &body, int status = 0,
                         const char *stderr_regex = "")
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            torv_log(nullptr);
            exit(0);
        },
        testing::ExitedWithCode(status), stderr_regex);
}

// The same with TORV_LOGFILE set to a new file of its own; returns the log the child wrote.
inline std::string run_in_child_with_log(const char *tag, const std::function<void()> &body,
                                         int status = 0, const char *stderr_regex = "")
{
    std::string path = child_log_path(tag);
    remove(path.c_str());
    run_in_child(
        [&] {
            setenv("TORV_LOGFILE", path.c_str(), 1);
            body();
        },
        status, stderr_regex);
    return test_file_text(path);
}
