// Command-line reader: written forms, values, errors and the file argument.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/core/util.h"
#include "engine/image/tex.h"
#include "shell/cfg.h"
#include "shell/main_options.h"
#include "terrain/ground_tex.h"
#include "tests/support/global_guard.h"

namespace {

// Runs the command-line reader on made-up argument lists and checks the result code, the filled
// options and the exact text it writes to its error stream. parse() starts each call from default
// options, so no option value carries over from one call to the next. Some options write settings
// globals instead, so the tests that use parse() hold a SettingsGuard and read those globals
// directly. The last test goes below parse() and drives the matcher itself on a small hand-made
// reader.
struct Parsed {
    int result;
    MainOptions options;
    std::string err;
};

// Reads the arguments (after a program name) with fresh defaults; the settings globals the
// options write are put back afterwards by the guards of the calling test.
// The argument texts stay for the whole program, since the options point into them.
Parsed parse(std::vector<std::string> args)
{
    // A deque does not move its elements on push_back. In a vector, growth would move the strings,
    // and a short text stored inside its string object would leave the options with dangling
    // pointers.
    static std::deque<std::string> kept;
    args.insert(args.begin(), "kestrun");
    std::vector<char *> argv;
    for (const std::string &a : args) {
        kept.push_back(a);
        argv.push_back(&kept.back()[0]);
    }
    // The closing null matches what main() receives; it is not part of the count, which comes from
    // args.size().
    argv.push_back(nullptr);
    char *buf = nullptr;
    size_t len = 0;
    FILE *err = open_memstream(&buf, &len);
    Parsed p;
    p.options = MAIN_OPTIONS_DEFAULTS;
    p.result = main_read_options((int)args.size(), argv.data(), &p.options, err);
    // The stream sets buf and len for good only when it is flushed or closed, so the close must
    // come before the text is copied. The buffer then belongs to the caller, who frees it.
    fclose(err);
    p.err.assign(buf, len);
    free(buf);
    return p;
}

// Holds the globals that the tested options write. A test of an option that writes another global
// needs a guard for it here, or the value would leak into later tests.
struct SettingsGuard {
    GlobalGuard<int> texture{g_texture_detail};
    GlobalGuard<int> ground{g_ground_texture_detail};
    GlobalGuard<int> debug{g_debug_level};
    GlobalGuard<int> xres{g_xres};
    GlobalGuard<int> yres{g_yres};
};

TEST(MainOptions, WrittenFormsOfAValue)
{
    SettingsGuard guard;
    EXPECT_EQ(parse({"--lock-fps=30"}).options.lock_fps, 30.0);
    EXPECT_EQ(parse({"--lock-fps", "30"}).options.lock_fps, 30.0);
    // The value must be a separate argument or follow "=". Glued to the name, it makes a
    // different, unknown name, so the message quotes the whole argument.
    Parsed glued = parse({"--lock-fps30"});
    EXPECT_EQ(glued.result, MAIN_OPTIONS_ERROR);
    EXPECT_EQ(glued.err, "bad option '--lock-fps30'\n");
}

TEST(MainOptions, ValuesAndTheirMessages)
{
    SettingsGuard guard;
    struct Row {
        std::vector<std::string> args;
        int result;
        // The full expected error text, so an extra message fails the row too. "--bikes" prints a
        // line but still succeeds, while "--open-home" returns with an empty text although an
        // unknown option follows it.
        const char *err;
    } rows[] = {
        {{"--texture-detail", "x"}, MAIN_OPTIONS_ERROR, "Bad arg for --texture-detail\n"},
        {{"--lock-fps", "nan"}, MAIN_OPTIONS_ERROR, "Bad arg for --lock-fps\n"},
        {{"--lod-scale=inf"}, MAIN_OPTIONS_ERROR, "Bad arg for --lod-scale\n"},
        {{"--chase-center", "1,2"}, MAIN_OPTIONS_ERROR, "Bad arg for --chase-center\n"},
        {{"--width", "0"}, MAIN_OPTIONS_ERROR, "Bad arg for --width\n"},
        {{"--depth", "-16"}, MAIN_OPTIONS_ERROR, "Bad arg for --depth\n"},
        {{"--detail", "0"}, MAIN_OPTIONS_ERROR, "Bad arg for --detail\n"},
        // A value option as the last argument has no value.
        {{"--lock-fps"}, MAIN_OPTIONS_ERROR, "Bad arg for --lock-fps\n"},
        {{"--track"}, MAIN_OPTIONS_ERROR, "--track needs a value\n"},
        {{"--record-audio"}, MAIN_OPTIONS_ERROR, "--record-audio needs a value\n"},
        {{"--bikes"}, MAIN_OPTIONS_OK, "--bikes doesn't do anything anymore\n"},
        {{"a.kqdemo", "b.kqdemo"}, MAIN_OPTIONS_ERROR, "Too many files!\n"},
        {{"--open-home", "--no-such-option"}, MAIN_OPTIONS_OPEN_HOME, ""},
        {{"-x"}, MAIN_OPTIONS_ERROR, "bad option '-x'\n"},
    };
    for (const Row &row : rows) {
        Parsed p = parse(row.args);
        EXPECT_EQ(p.result, row.result) << row.args[0];
        EXPECT_EQ(p.err, row.err) << row.args[0];
    }
}

TEST(MainOptions, NumbersAreClamped)
{
    SettingsGuard guard;
    // One option sets both the object and the ground detail, and the value is limited to 0..4
    // rather than refused: 9 becomes 4 and -2 becomes 0.
    parse({"--texture-detail", "9"});
    EXPECT_EQ(g_texture_detail, 4);
    EXPECT_EQ(g_ground_texture_detail, 4);
    parse({"--texture-detail=-2"});
    EXPECT_EQ(g_texture_detail, 0);
    // The argument is in thousandths and the stored lag is at most 1: 250 gives 0.25, while 5000
    // gives 1.0 and not 5.
    EXPECT_FLOAT_EQ(parse({"--fake-lag", "250"}).options.fake_lag, 0.25);
    EXPECT_FLOAT_EQ(parse({"--fake-lag", "5000"}).options.fake_lag, 1.0);
    EXPECT_EQ(parse({"--fake-loss", "150"}).options.fake_loss, 100);
}

TEST(MainOptions, TextsFilesAndOrder)
{
    SettingsGuard guard;
    // A leading "kestrun:" is cut off, so an address in that form and a bare host name both work.
    EXPECT_STREQ(parse({"--connect", "kestrun:host"}).options.connect_host, "host");
    EXPECT_STREQ(parse({"--connect=other"}).options.connect_host, "other");
    // After "--" even a text with a dash is a file name. Two such texts are then two files, which
    // is an error.
    Parsed after_end = parse({"--", "-x"});
    EXPECT_EQ(after_end.result, MAIN_OPTIONS_OK);
    EXPECT_STREQ(after_end.options.demo_path, "-x");
    EXPECT_EQ(parse({"--", "-x", "-y"}).result, MAIN_OPTIONS_ERROR);
    Parsed centre = parse({"--chase-center", "1,2,3.5"});
    EXPECT_EQ(centre.options.chase_center[2], 3.5f);
    // The later option wins: each sets its own level, 1 or 2, so swapping the two changes the
    // result.
    parse({"--debug", "--super-debug"});
    EXPECT_EQ(g_debug_level, 2);
    parse({"--super-debug", "--debug"});
    EXPECT_EQ(g_debug_level, 1);
    g_xres = 640;
    parse({"--width", "wide"}); // no number: the size stays
    EXPECT_EQ(g_xres, 640);
    parse({"--width", "800", "--height=600"});
    EXPECT_EQ(g_xres, 800);
    EXPECT_EQ(g_yres, 600);
    // Options without a value must not swallow the argument after them; here each is followed
    // directly by another option.
    Parsed flags = parse({"--warp", "--nosound", "--record-video", "--hidden-hud", "--track",
                          "hollow", "--record-audio=a.raw"});
    EXPECT_EQ(flags.result, MAIN_OPTIONS_OK);
    EXPECT_TRUE(flags.options.warp && flags.options.nosound && flags.options.record_video);
    EXPECT_EQ(flags.options.show_hud, 0);
    EXPECT_STREQ(flags.options.track_dir, "hollow");
    EXPECT_STREQ(flags.options.record_audio_path, "a.raw");
}

TEST(MainOptions, MatcherConsumesWhatItTakes)
{
    // Writable arrays, because the argument list holds char pointers and a string literal cannot
    // be passed as one.
    char a0[] = "--track", a1[] = "x", a2[] = "--", a3[] = "--track";
    char *args[] = {a0, a1, a2, a3};
    MainOptionReader r = {4, args, 0};
    const char *value = nullptr;
    ASSERT_TRUE(main_match_option(&r, "--track", &value));
    EXPECT_STREQ(value, "x");
    // The match took the name and its value, so 4 arguments became 2.
    EXPECT_EQ(r.remaining, 2);
    EXPECT_FALSE(main_match_option(&r, "--track", &value)); // "--" ends the options
    EXPECT_TRUE(r.ended);
    // The "--" itself was consumed, 2 to 1. What is left is the text "--track", which from now on
    // is a plain argument and matches no option.
    EXPECT_EQ(r.remaining, 1);
    EXPECT_FALSE(main_match_option(&r, "--track", &value));
}

} // namespace
