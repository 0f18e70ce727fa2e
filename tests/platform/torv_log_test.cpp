// Tests of the log file, the TORV_OPTIONS settings and the clock.
#include "platform/torv_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_log.h"

namespace {

// One way of naming the log file. The same file is prepared with old content for each row, so
// keeps_old tells whether the chosen mode appended or truncated. A naming_call of 0, written as
// false in the first rows, means that only the environment names the file.
struct OpenCase {
    const char *tag;
    const char *env_prefix; // prepended to the path in TORV_LOGFILE; null leaves it unset
    const char *flags;      // TORV_LOGFILE_FLAGS, null for unset
    int naming_call;        // the first call names the file: 1 as literal text, 2 as an argument
    bool keeps_old;         // the old content stays in front
};

TEST(TorvLog, FirstCallChoosesFileAndMode)
{
    // The rows pair each source of the name with each source of the mode. A bare name or ">"
    // truncates, ">>" or the flag "a" appends. In "naming-flags-w" the naming text carries ">>"
    // but the old line is still expected to go, so TORV_LOGFILE_FLAGS outranks the prefix.
    const OpenCase cases[] = {
        {"append", ">>", nullptr, false, true},         {"bare", "", nullptr, false, false},
        {"single", ">", nullptr, false, false},         {"flags-append", "", "a", false, true},
        {"naming-append", nullptr, nullptr, 1, true},   {"naming-flags-w", nullptr, "w", 1, false},
        {"naming-argument", nullptr, nullptr, 2, true},
    };
    for (const OpenCase &c : cases) {
        std::string path = child_log_path(c.tag);
        std::string naming_path = std::string(c.naming_call ? ">>" : "") + path;
        // Leaves exactly one line without a time prefix in the file. The ASSERT inside returns
        // from this lambda only, so the test itself runs on after a failed open.
        auto prepare = [&] {
            FILE *f = fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fputs("old line\n", f);
            fclose(f);
        };
        prepare();
        // The file is decided once per process by the first torv_log call, so each row needs a
        // child of its own. The environment has to be set up before that call.
        run_in_child([&] {
            prepare();
            unsetenv("TORV_LOGFILE");
            unsetenv("TORV_LOGFILE_FLAGS");
            if (c.env_prefix)
                setenv("TORV_LOGFILE", (std::string(c.env_prefix) + path).c_str(), 1);
            if (c.flags)
                setenv("TORV_LOGFILE_FLAGS", c.flags, 1);
            if (c.naming_call == 1)
                torv_log(("TORV_LOGFILE=" + naming_path).c_str());
            if (c.naming_call == 2)
                torv_log("TORV_LOGFILE=%s", naming_path.c_str());
            torv_log("value %d\n", 42);
        });
        // The helper puts "!" in front of a line that has no time prefix, which is how the old
        // line shows up here. The naming call leaves no line of its own; only its effect, the
        // "opened" line, is seen.
        std::string expected = std::string(c.keeps_old ? "!old line\n" : "") + "Logfile \"" + path +
                               "\" opened\nTORV 0.31\nvalue 42\n";
        EXPECT_EQ(strip_log_prefixes(test_file_text(path)), expected) << c.tag;
    }
}

// A naming call that loses to the environment is still swallowed: the expected log goes from the
// version line straight to "after", without the naming text.
TEST(TorvLog, EnvironmentNameWinsOverNamingCall)
{
    std::string env_path = child_log_path("env");
    std::string named_path = child_log_path("named");
    // Files left by an earlier run must go first; a stale named_path would make the final
    // existence check fail.
    remove(env_path.c_str());
    remove(named_path.c_str());
    run_in_child([&] {
        setenv("TORV_LOGFILE", env_path.c_str(), 1);
        unsetenv("TORV_LOGFILE_FLAGS");
        torv_log(("TORV_LOGFILE=" + named_path).c_str());
        torv_log("after\n");
    });
    EXPECT_EQ(strip_log_prefixes(test_file_text(env_path)),
              "Logfile \"" + env_path + "\" opened\nTORV 0.31\nafter\n");
    EXPECT_FALSE(file_exists(named_path));
}

// With TORV_LOGFILE unset, an ordinary first line settles that there is no log, and the later
// naming call creates no file.
TEST(TorvLog, WithoutNameTheLogStaysClosed)
{
    std::string path = child_log_path("late-name");
    remove(path.c_str());
    run_in_child([&] {
        unsetenv("TORV_LOGFILE");
        torv_log("nobody reads this\n");
        // Too late: the file was decided by the first call.
        torv_log(("TORV_LOGFILE=" + path).c_str());
        torv_log("still nothing\n");
    });
    EXPECT_FALSE(file_exists(path));
}

TEST(TorvLog, NamingTextIsNeverAFormat)
{
    // A file name holding conversions must neither be expanded nor crash the log.
    std::string path = child_log_path("pct") + "%s%n%d";
    remove(path.c_str());
    run_in_child([&] {
        unsetenv("TORV_LOGFILE");
        unsetenv("TORV_LOGFILE_FLAGS");
        std::string naming = "TORV_LOGFILE=" + path;
        torv_log(naming.c_str());          // exactly how the game names its log
        torv_log((naming + "\n").c_str()); // a second one is an ordinary, literal line
        torv_log("TORV_LOGFILE=%s", "x%sy\n");
    });
    // The second call's text is passed as the format, yet comes out with its %s%n%d untouched. The
    // third goes through a real "%s" and is expanded just once, so the %s inside its argument
    // survives and the argument's own newline ends the line.
    EXPECT_EQ(strip_log_prefixes(test_file_text(path)),
              "Logfile \"" + path + "\" opened\nTORV 0.31\nTORV_LOGFILE=" + path +
                  "\nTORV_LOGFILE=x%sy\n");
    remove(path.c_str());
}

// Texts starting with \x13 are commands and leave no line, whether known or not. The child reads
// its own log file between calls to see which lines have reached the disk.
TEST(TorvLog, FlushCommandsWriteNothing)
{
    std::string log = run_in_child_with_log("flush", [] {
        torv_log("a\n");
        torv_log("\x13NOFLUSH");
        torv_log("b\n");
        std::string path = getenv("TORV_LOGFILE");
        // After NOFLUSH a written line must not be in the file yet; finding it there would mean
        // the command had no effect.
        bool b_buffered = test_file_text(path).find("b\n") == std::string::npos;
        torv_log("\x13junk");
        // The literal is split because F is a hex digit: written in one piece, "\x13F" would be
        // read as a single longer escape. "FLUSHX" must not count as FLUSH, so the c line below is
        // still expected to be held back.
        torv_log("\x13"
                 "FLUSHX");
        torv_log("c\n");
        bool c_buffered = test_file_text(path).find("c\n") == std::string::npos;
        torv_log("\x13"
                 "FLUSH");
        torv_log("d\n");
        // Looks for all four lines in a row, so the held-back b and c must have been written out
        // ahead of d.
        bool d_written =
            strip_log_prefixes(test_file_text(path)).find("a\nb\nc\nd\n") != std::string::npos;
        // Report through the exit status: the child's own assertions do not reach this test.
        if (!b_buffered || !c_buffered || !d_written)
            exit(3);
    });
    EXPECT_EQ(strip_log_prefixes(log),
              "Logfile \"" + child_log_path("flush") + "\" opened\nTORV 0.31\na\nb\nc\nd\n");
}

// After a null format neither torv_log nor torv_set_error may reopen the file, so "before" stays
// the last line.
TEST(TorvLog, NullClosesForGood)
{
    std::string log = run_in_child_with_log("close", [] {
        torv_log("before\n");
        torv_log(nullptr);
        torv_log("after\n");
        torv_set_error("lost");
    });
    EXPECT_EQ(strip_log_prefixes(log),
              "Logfile \"" + child_log_path("close") + "\" opened\nTORV 0.31\nbefore\n");
}

// Both threads write long lines at once with flushing off. The parent then checks that each line
// has its prefix, is whole, and follows the previous line of the same thread; the two threads may
// interleave in any way.
TEST(TorvLog, TwoThreadsKeepPrefixAndTextTogether)
{
    const int LINES = 400;
    std::string log = run_in_child_with_log("threads", [] {
        torv_log("\x13NOFLUSH");
        auto writer = [](int id) {
            for (int i = 0; i < LINES; i++)
                torv_log("thread %d line %d of a text long enough to be written in pieces %s\n", id,
                         i, "--------------------------------------------------------------");
        };
        std::thread a(writer, 1), b(writer, 2);
        a.join();
        b.join();
    });
    std::string plain = strip_log_prefixes(log);
    EXPECT_EQ(plain.find('!'), std::string::npos) << "a line lost its prefix";
    // Holds the line number expected next from each thread, indexed by id; slot 0 is unused
    // because the ids are 1 and 2.
    int next[3] = {0, 0, 0};
    size_t pos = plain.find("TORV 0.31\n");
    ASSERT_NE(pos, std::string::npos);
    pos += strlen("TORV 0.31\n");
    while (pos < plain.size()) {
        size_t end = plain.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        int id = -1, n = -1;
        ASSERT_EQ(sscanf(plain.c_str() + pos, "thread %d line %d ", &id, &n), 2)
            << plain.substr(pos, end - pos);
        ASSERT_TRUE(id == 1 || id == 2);
        EXPECT_EQ(n, next[id]) << "lines of one thread stay in order and whole";
        // Continues from the number actually read, so one lost line is reported once and not again
        // for each line after it.
        next[id] = n + 1;
        pos = end + 1;
    }
    // The loop can't notice lines missing at a thread's end; these totals do.
    EXPECT_EQ(next[1], LINES);
    EXPECT_EQ(next[2], LINES);
}

TEST(TorvLog, SetErrorLogsAndKeepsText)
{
    std::string log = run_in_child_with_log("error", [] {
        if (strcmp(torv_last_error(), "Unknown") != 0)
            exit(3);
        static const char TEXT[] = "Can't open 100%s";
        torv_set_error(TEXT);
        // Compares addresses, not characters: torv_last_error must hand back the very pointer that
        // was set. A caller's text therefore has to outlive the call, which is why TEXT is static.
        if (torv_last_error() != TEXT)
            exit(4);
    });
    EXPECT_NE(strip_log_prefixes(log).find("Error: Can't open 100%s\n"), std::string::npos);
}

// 3725 s is 1 h, 2 min and 5 s, and 500000 us is 50 hundredths. Hundredths are cut, not rounded
// (999000 us gives 99), and hours run on past 24 (360000 s gives 100).
TEST(TorvLogPrefix, FormatsHoursMinutesSecondsHundredths)
{
    struct {
        int seconds, microseconds;
        const char *text;
    } cases[] = {
        {3725, 500000, "[1:02:05.50] "}, {0, 0, "[0:00:00.00] "},
        {59, 999000, "[0:00:59.99] "},   {86399, 10000, "[23:59:59.01] "},
        {360000, 0, "[100:00:00.00] "},  {2147483647, 0, "[596523:14:07.00] "},
    };
    for (auto &c : cases) {
        char buf[64];
        torv_log_format_prefix(buf, sizeof buf, c.seconds, c.microseconds);
        EXPECT_STREQ(buf, c.text);
    }
    char small[6];
    // As with snprintf, the result is the full length of 13 even though only five characters and
    // the terminator fit.
    EXPECT_EQ(torv_log_format_prefix(small, sizeof small, 3725, 500000), 13);
    EXPECT_STREQ(small, "[1:02");
}

TEST(TorvOptions, Lookups)
{
    std::string long_name(70, 'n');
    // A 70-character name is expected to find an option spelt with only its first 60 characters.
    // Both strings must outlive the table, which keeps their c_str() pointers.
    std::string cut_option = "[" + long_name.substr(0, 60) + ":yes]";
    // Where the default should come back, it differs from what a misreading would give; "maybe" is
    // tried with both 0 and 1 to show that the default is returned and not a fixed value. Integers
    // stop at the first non-digit, refuse a leading space and fall back when out of int range. The
    // first of two equal names wins.
    struct {
        const char *options, *name;
        bool is_int;
        int default_value, expected;
    } cases[] = {
        {"[dsnd:no][sound-rate:44100]", "dsnd", false, 1, 0},
        {"[dsnd:no][sound-rate:44100]", "sound-rate", true, 22050, 44100},
        {"[threaded:yes]", "threaded", false, 0, 1},
        {"[threaded:on]", "threaded", false, 0, 1},
        {"[threaded:off]", "threaded", false, 1, 0},
        {"[threaded:maybe]", "threaded", false, 0, 0},
        {"[threaded:maybe]", "threaded", false, 1, 1},
        {"[threaded:yes", "threaded", false, 0, 0}, // the bracket belongs to the value
        {"[threaded:YES]", "threaded", false, 0, 0},
        {"[sound-rate:44100xyz]", "sound-rate", true, 1, 44100},
        {"[sound-rate:44100", "sound-rate", true, 1, 44100},
        {"[sound-rate:-5]", "sound-rate", true, 1, -5},
        {"[sound-rate:+7]", "sound-rate", true, 1, 7},
        {"[sound-rate: 7]", "sound-rate", true, 1, 1},
        {"[sound-rate:-]", "sound-rate", true, 9, 9},
        {"[sound-rate:abc]", "sound-rate", true, 9, 9},
        {"[sound-rate:2147483647]", "sound-rate", true, 9, 2147483647},
        {"[sound-rate:-2147483648]", "sound-rate", true, 9, -2147483647 - 1},
        {"[sound-rate:2147483648]", "sound-rate", true, 9, 9},
        {"[sound-rate:-2147483649]", "sound-rate", true, 9, 9},
        {"[sound-rate:99999999999999999999999]", "sound-rate", true, 9, 9},
        {"[sound-channels:8][sound-channels:32]", "sound-channels", true, 16, 8},
        {"[dsnd:no][dsnd:yes]", "dsnd", false, 1, 0},
        {"[xdsnd:no][dsnd2:no]", "dsnd", false, 1, 1},
        {"dsnd:no", "dsnd", false, 1, 1},
        {"", "dsnd", false, 1, 1},
        {cut_option.c_str(), long_name.c_str(), false, 0, 1},
    };
    for (auto &c : cases) {
        int got = c.is_int ? torv_option_int_in(c.options, c.name, c.default_value)
                           : torv_option_bool_in(c.options, c.name, c.default_value);
        EXPECT_EQ(got, c.expected) << c.options << " / " << c.name;
    }
    // Null options or a null name give the default.
    EXPECT_EQ(torv_option_bool_in(nullptr, "dsnd", 1), 1);
    EXPECT_EQ(torv_option_int_in("[a:1]", nullptr, 5), 5);
}

TEST(TorvOptions, UnreadableValueIsLoggedEachTime)
{
    std::string log = run_in_child_with_log("unrecognized", [] {
        torv_option_bool_in("[threaded:maybe]", "threaded", 0);
        torv_option_int_in("[sound-rate:fast]", "sound-rate", 22050);
        torv_option_int_in("[sound-rate:44100]", "sound-rate", 22050);
        torv_option_bool_in("[threaded:maybe]", "threaded", 0);
    });
    std::string plain = strip_log_prefixes(log);
    // Skips the 10 characters of the version line, leaving only what the four calls logged. The
    // readable 44100 adds nothing, and the repeated "maybe" is logged again.
    std::string tail = plain.substr(plain.find("TORV 0.31\n") + 10);
    EXPECT_EQ(tail, "unrecognized setting for threaded\nunrecognized setting for sound-rate\n"
                    "unrecognized setting for threaded\n");
}

TEST(TorvOptions, ReadsTheEnvironmentOnce)
{
    run_in_child([] {
        setenv("TORV_OPTIONS", "[messagebox:no][sound-rate:11025]", 1);
        if (torv_option_bool("messagebox", 1) != 0 || torv_option_int("sound-rate", 22050) != 11025)
            exit(3);
        // The first lookup fixed the options for this process, so the changed variable must not be
        // seen.
        setenv("TORV_OPTIONS", "[messagebox:yes]", 1);
        if (torv_option_bool("messagebox", 1) != 0)
            exit(4);
    });
    // A second child is needed because the first has already read its options; here the variable
    // is unset and the defaults come back.
    run_in_child([] {
        unsetenv("TORV_OPTIONS");
        if (torv_option_bool("messagebox", 1) != 1 || torv_option_int("sound-rate", 22050) != 22050)
            exit(3);
    });
}

TEST(TorvClock, MillisecondCountInSecondsAndMicroseconds)
{
    for (int i = 0; i < 50; i++) {
        int64_t before = torv_time_ms();
        int s = -1, us = -1;
        EXPECT_EQ(torv_time_get(&s, &us), 1);
        int64_t after = torv_time_ms();
        EXPECT_EQ(us % 1000, 0);
        EXPECT_GE(us, 0);
        EXPECT_LE(us, 999000);
        // Puts the two parts together again, for example 12 s and 345000 us make 12345 ms, which
        // must lie between the two readings taken around the call.
        int64_t ms = (int64_t)s * 1000 + us / 1000;
        EXPECT_LE(before, ms);
        EXPECT_LE(ms, after);
    }
}

TEST(TorvClock, SleepNeverReturnsBeforeItsDeadline)
{
    // Only the lower bound is checked: it holds however loaded the machine is.
    struct {
        int seconds, microseconds, repeats;
    } cases[] = {{0, 0, 3},     {0, 300, 5},    {0, 1000, 5}, {0, 1500, 5}, {0, 2000, 5},
                 {0, 5000, 40}, {0, 999999, 1}, {1, 1000, 1}, {0, -5, 2}};
    for (auto &c : cases) {
        for (int i = 0; i < c.repeats; i++) {
            int64_t start = torv_time_ms();
            torv_sleep(c.seconds, c.microseconds);
            int64_t end = torv_time_ms();
            int64_t wait_us = (int64_t)c.seconds * 1000000 + c.microseconds;
            // The clock counts whole milliseconds, so a wait of 1500 us passes only when the count
            // has moved by at least 2. For -5 us the bound is negative, and the row mainly shows
            // that the call returns.
            EXPECT_GE((end - start) * 1000, wait_us)
                << c.seconds << " s " << c.microseconds << " us";
        }
    }
}

} // namespace
