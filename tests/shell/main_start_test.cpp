// Start-up: the track and recorded-race lists, the video-mode list, the fixed-shape check, and
// the whole program run as a child: its failed starts and a race under the virtual X server
// ended by SIGTERM.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/vfs/vfs.h"
#include "bike/bike_assist.h"
#include "platform/torv_display.h"
#include "race/ai_pilot.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/main_start.h"
#include "tests/support/game_run.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

// The test program is no game: it expects no game data of its own.
extern const char g_vfs_game_data_digest[] = "0000000000000000000000000000000000000000";

namespace {

// A path counts when its last part is terrain.hf, alone or with .gz, .scram or both, and a
// directory precedes it. So terrain.hfx, the bare terrain.hf and f/desc drop out, leaving four of
// seven in index order.
TEST(MainStart, TrackDirectoriesFromTheIndex)
{
    const char *names[] = {"a/terrain.hf",
                           "b/terrain.hf.gz",
                           "c/x/terrain.hf.scram",
                           "d/terrain.hf.gz.scram",
                           "e/terrain.hfx",
                           "terrain.hf",
                           "f/desc",
                           nullptr};
    int n = 0;
    char **dirs = main_collect_track_dirs(names, &n);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(dirs[0], "a");
    EXPECT_STREQ(dirs[1], "b");
    EXPECT_STREQ(dirs[2], "c/x");
    EXPECT_STREQ(dirs[3], "d");
    // The caller owns both the strings and the array that holds them.
    for (int i = 0; i < n; i++)
        free(dirs[i]);
    free(dirs);
}

// Names that differ only in case keep their input order: "alpha", "Alpha" stays as it is, where a
// sort by character code would swap them. A name that is the start of another comes first, so
// "Beach" precedes "beach2" and the empty name precedes "b".
TEST(MainStart, TracksSortByLongNameWithoutCase)
{
    struct Row {
        std::vector<const char *> in, out;
    } rows[] = {
        {{"beta", "Alpha", "alpha"}, {"Alpha", "alpha", "beta"}},
        {{"alpha", "Alpha"}, {"alpha", "Alpha"}},
        {{"beach2", "Beach"}, {"Beach", "beach2"}},
        {{"b", ""}, {"", "b"}},
    };
    for (const Row &r : rows) {
        std::vector<std::string> names(r.in.begin(), r.in.end());
        std::vector<std::string> dirnames;
        std::vector<char *> dirs, longs;
        for (size_t i = 0; i < names.size(); i++) {
            dirnames.push_back("dir_" + names[i]);
            longs.push_back(&names[i][0]);
        }
        // Pointers are taken only once dirnames is complete, since push_back may reallocate and
        // move the strings, leaving earlier pointers dangling.
        for (std::string &d : dirnames)
            dirs.push_back(&d[0]);
        main_sort_tracks(dirs.data(), longs.data(), (int)longs.size());
        for (size_t i = 0; i < r.out.size(); i++) {
            EXPECT_STREQ(longs[i], r.out[i]);
            EXPECT_EQ(std::string(dirs[i]), "dir_" + std::string(r.out[i])); // moved together
        }
    }
}

// The name is the first line of desc without its line ending, CR included. An empty first line
// gives an empty name, while a directory without desc gives its own name.
TEST(MainStart, LongNamesFromDesc)
{
    TestHome home;
    ASSERT_TRUE(home.make());
    // The call takes the path of the file to come and makes the folder above it, which must exist
    // before desc is written.
    vfs_make_parent_dirs((home.kq + "one/desc").c_str());
    vfs_make_parent_dirs((home.kq + "two/desc").c_str());
    vfs_make_parent_dirs((home.kq + "long/desc").c_str());
    ASSERT_TRUE(test_write_file(home.kq + "one/desc", "Pine Gully\r\nsecond line"));
    ASSERT_TRUE(test_write_file(home.kq + "two/desc", "\nSecond"));
    ASSERT_TRUE(test_write_file(home.kq + "long/desc", std::string(5000, 'L')));
    struct Row {
        const char *dir, *name;
    } rows[] = {{"one", "Pine Gully"}, {"two", ""}, {"none", "none"}};
    for (const Row &r : rows) {
        char *name = main_read_long_name(r.dir);
        EXPECT_STREQ(name, r.name) << r.dir;
        free(name);
    }
    // A first line of 5000 characters is cut to MAIN_LONG_NAME_MAX; the result is still an
    // ordinary terminated string.
    char *name = main_read_long_name("long");
    EXPECT_EQ(strlen(name), (size_t)MAIN_LONG_NAME_MAX);
    free(name);
}

// The program's robots are driven only when start-up hands the race its auto pilot.
TEST(MainStart, HooksGiveTheRaceItsAutoPilot)
{
    GlobalGuard<RaceTickOps> tick(g_race_tick_ops);
    GlobalGuard<RaceStartOps> start(g_race_start_ops);
    GlobalGuard<BikeRaceOps> bike(g_bike_race_ops);
    // Cleared first, so that the checks can pass only if main_install_hooks itself sets the
    // pointers, not because an earlier test left them set.
    g_race_tick_ops.ai_update = nullptr;
    g_race_start_ops.ai_set_personality = nullptr;
    g_bike_race_ops.target_point = nullptr;
    main_install_hooks();
    EXPECT_EQ(g_race_tick_ops.ai_update, ai_update);
    EXPECT_EQ(g_race_start_ops.ai_set_personality, ai_set_personality);
    EXPECT_EQ(g_bike_race_ops.target_point, ai_get_target_point);
}

// The folder and the last suffix go, but inner dots stay: "demos/a.b.kqdemo" gives "a.b". A path
// with nothing before the suffix, or nothing after the slash, gives an empty string, not null.
TEST(MainStart, DemoDisplayNames)
{
    struct Row {
        const char *path, *name;
    } rows[] = {{"demos/race one.kqdemo", "race one"},
                {"demos/a.b.kqdemo", "a.b"},
                {"demos/.kqdemo", ""},
                {"demos/plain", "plain"},
                {"demos/", ""},
                {"x", "x"}};
    for (const Row &r : rows) {
        char *name = main_demo_display_name(r.path);
        EXPECT_STREQ(name, r.name) << r.path;
        free(name);
    }
}

// --- the whole program -------------------------------------------------------------------------

struct GameRun {
    // Stays -1 when the program could not be spawned; otherwise the exit code, or 128 plus the
    // signal number.
    int status = -1;
    std::string out, err;
};

// Runs the game with the arguments and environment changes; SIGTERM after `term_after` seconds
// when that is above 0.
GameRun run_game(const std::vector<std::string> &args, const std::vector<std::string> &env,
                 const std::string &dir, double term_after = 0)
{
    std::string out = dir + "/stdout", err = dir + "/stderr";
    GameRun run;
    pid_t pid = test_game_spawn(args, env, out, err);
    if (pid < 0)
        return run;
    if (term_after > 0) {
        usleep((useconds_t)(term_after * 1e6));
        // The child has not been waited for yet, so its pid cannot have been reused, even if it
        // has already ended by itself.
        kill(pid, SIGTERM);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    // An exit with 0 gives 0, while death by SIGTERM, signal 15, gives 143, so a test can tell an
    // orderly quit from a kill.
    run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    // Read only after waitpid, when the child has finished writing.
    test_read_file(out, &run.out);
    test_read_file(err, &run.err);
    return run;
}

TEST(MainProgram, FailedStartsExitWithOne)
{
    TestFolder dir("start");
    ASSERT_TRUE(dir.made());
    std::string user = "XDG_DATA_HOME=" + dir.at("user");
    // Game data but no track: KQ_HOME holds only the archive.
    mkdir(dir.at("kq").c_str(), 0755);
    ASSERT_EQ(symlink((std::string(KESTRUN_BINARY_DIR) + "/zzzz.vok").c_str(),
                      dir.at("kq/zzzz.vok").c_str()),
              0);
    // This folder has no archive, so the last row fails on the game data, whereas the rows using
    // kq get past that point.
    mkdir(dir.at("empty").c_str(), 0755);
    struct Row {
        std::vector<std::string> args;
        std::string kq, err;
    } rows[] = {
        {{}, dir.at("kq"), "No tracks found\n"},
        {{"--no-such"}, dir.at("kq"), "bad option '--no-such'\n"},
        {{"--lock-fps", "nan"}, dir.at("kq"), "Bad arg for --lock-fps\n"},
        {{}, dir.at("empty"), "Can't find game data\n"},
    };
    for (const Row &r : rows) {
        GameRun run = run_game(r.args, {user, "KQ_HOME=" + r.kq}, dir.path());
        EXPECT_EQ(run.status, 1) << r.err;
        // Looks for the message anywhere in stderr, so other output around it does no harm.
        EXPECT_NE(run.err.find(r.err), std::string::npos) << run.err;
    }
}

// Offsets of the well-formed PPM frames of a stream; empty when any frame is malformed.
std::vector<size_t> ppm_frames(const std::string &s, int *w, int *h)
{
    std::vector<size_t> starts;
    size_t pos = 0;
    while (pos < s.size()) {
        int fw = 0, fh = 0, n = 0;
        // %n is not counted in the result, so a full match returns 2. If the text after the height
        // does not match, n stays 0, which is why it is tested separately.
        if (sscanf(s.c_str() + pos, "P6\n%d %d\n255\n%n", &fw, &fh, &n) != 2 || n == 0 || fw <= 0 ||
            fh <= 0)
            return {};
        size_t size = (size_t)fw * fh * 3;
        // A frame cut short rejects the whole stream, so a recording passes only if its last frame
        // was written completely.
        if (pos + n + size > s.size())
            return {};
        *w = fw;
        *h = fh;
        // The offset points past the header at the first pixel byte. A 320 x 240 frame then takes
        // 230400 bytes before the next header.
        starts.push_back(pos + n);
        pos += n + size;
    }
    return starts;
}

TEST(MainProgram, RaceUnderTheVirtualDisplayEndsInOrderOnSigterm)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs the virtual X server";
    TestFolder dir("race");
    ASSERT_TRUE(dir.made());
    ASSERT_TRUE(dir.put("user/Kestrun/config", "video_mode=Windowed\nxres=320\nyres=240\n"));
    // Runs a windowed race for 25 seconds before SIGTERM; stdout carries the recorded frames,
    // which are parsed below.
    GameRun run = run_game(
        {"--track", "hollow", "--lock-fps", "30", "--nosound", "--hidden-hud", "--record-video"},
        {"XDG_DATA_HOME=" + dir.at("user"), "KQ_HOME",
         // The GL driver is unloaded with the window, and what it still holds can
         // then not be named for the suppressions; the failed starts above run
         // with the leak check.
         "ASAN_OPTIONS=detect_leaks=0"},
        dir.path(), 25);
    EXPECT_EQ(run.status, 0) << run.err;
    int w = 0, h = 0;
    std::vector<size_t> frames = ppm_frames(run.out, &w, &h);
    // Must stop the test on failure, because frames[4] is read below.
    ASSERT_GE(frames.size(), 5u) << run.out.size();
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // An early frame, while the rider still sits upright on the grid: the top row is mostly sky
    // (more blue than red), the bottom row is not.
    const unsigned char *frame = (const unsigned char *)run.out.data() + frames[4];
    // Mean of one colour channel over a row, with row 0 at the top and channels 0 to 2 being red,
    // green and blue.
    auto row_mean = [&](int y, int c) {
        long sum = 0;
        for (int x = 0; x < w; x++)
            sum += frame[((size_t)y * w + x) * 3 + c];
        return sum / w;
    };
    EXPECT_GT(row_mean(0, 2), row_mean(0, 0) + 20);
    EXPECT_FALSE(row_mean(h - 1, 2) > row_mean(h - 1, 0) + 20);
    std::string log = test_file_text(dir.at("user/Kestrun/lastlog.txt"));
    const char *order[] = {"GL_RENDERER: ",
                           "Loading bikes...",
                           "Quit requested by a signal",
                           "Deallocating bikes",
                           "Finished deallocating bikes",
                           "Shutdown complete"};
    // Each search starts where the previous message was found, which enforces the order. A missing
    // message leaves the position unchanged, so the later ones are still checked.
    size_t at = 0;
    for (const char *line : order) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.at("user/Kestrun/config")));
}

} // namespace
