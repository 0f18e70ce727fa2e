// The whole game on its generated data under an X server of its own, played with keys sent through
// the server's test extension: started without arguments it shows the main menu over the title
// picture and quits through the menu; a player who starts a time trial from the menus and holds
// the throttle turns the way the steering key says. The pictures it takes are written to
// game-views/ of the build for looking at.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
#include "race/race_start.h"
#include "shell/menu.h"
#include "tests/support/game_run.h"
// The game's window on a display of the test's own still takes the display-mode lock, as every
// program that opens windows does.
#include "tests/support/gl_window.h"
#include "tests/support/private_display.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_client.h"

// The test program only drives the game program and reads no game data of its own.
extern const char g_vfs_game_data_digest[] = "0000000000000000000000000000000000000000";
extern const char g_main_fixed_shapes_digest[] = "0000000000000000000000000000000000000000";

namespace {

void sleep_seconds(double s)
{
    usleep((useconds_t)(s * 1e6));
}

class GameByKeys : public ::testing::Test {
  protected:
    PrivateDisplay server;
    XClient x;
    TestFolder dir{"game"};
    Window window = 0;
    int width = 0, height = 0;

    void SetUp() override
    {
        ASSERT_TRUE(dir.made());
        ASSERT_TRUE(server.start()) << "no X server of its own (Xvfb)";
        ASSERT_TRUE(x.load()) << "the X test extension library (libXtst.so.6) is needed";
        ASSERT_TRUE(x.open());
    }

    std::string log() const { return test_file_text(dir.at("user/Kestrun/lastlog.txt")); }

    // Waits for the game's window to show with the size asked for and gives it the keyboard.
    void take_window(int w, int h)
    {
        ASSERT_TRUE(test_wait_until(120,
                                    [&] {
                                        window = x.largest_window(&width, &height);
                                        return window != 0 && width == w && height == h;
                                    }))
            << "the game's window never showed at " << w << " x " << h << " (" << width << " x "
            << height << ")\n"
            << log();
        ASSERT_TRUE(x.focus(window));
    }

    std::vector<uint8_t> picture()
    {
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        EXPECT_TRUE(x.picture(window, &w, &h, &rgb));
        return rgb;
    }
};

// --- started without arguments -----------------------------------------------------------------

// The mean brightness of each row between the columns x0 and x1 (not included).
std::vector<double> strip_rows(const std::vector<uint8_t> &rgb, int w, int h, int x0, int x1)
{
    std::vector<double> rows(h, 0.0);
    for (int y = 0; y < h && (size_t)w * h * 3 <= rgb.size(); y++) {
        double sum = 0;
        for (int px = x0; px < x1; px++) {
            const uint8_t *p = &rgb[((size_t)y * w + px) * 3];
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
        rows[y] = sum / (x1 - x0);
    }
    return rows;
}

// The middle between the first and the last row at least `level` bright (the one highlighted box
// of a column of buttons, whose label may break it up), -1 when there is none.
double bright_band(const std::vector<double> &rows, double level)
{
    int first = -1, last = -1;
    for (int y = 0; y < (int)rows.size(); y++)
        if (rows[y] >= level) {
            if (first < 0)
                first = y;
            last = y;
        }
    return first < 0 ? -1 : (first + last) / 2.0;
}

TEST_F(GameByKeys, WithoutArgumentsTheMainMenuShowsAndQuitLeavesThroughIt)
{
    const int W = 640, H = 480;
    ASSERT_TRUE(dir.put("user/Kestrun/config", "video_mode=Windowed\nxres=640\nyres=480\n"));
    // The GL driver is unloaded with the window, and what it still holds can then not be named for
    // the leak suppressions.
    TestChild game(test_game_spawn(
        {}, {"XDG_DATA_HOME=" + dir.at("user"), "KQ_HOME", "ASAN_OPTIONS=detect_leaks=0"},
        dir.at("stdout"), dir.at("stderr")));
    ASSERT_GT(game.pid, 0);
    take_window(W, H);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        test_wait_until(60, [&] { return log().find("GL_RENDERER: ") != std::string::npos; }));
    // The first drawn frames: the title picture with the menu on it, its buttons in a column
    // from the left edge (15 units of a screen 32 units tall), the first one highlighted.
    const double unit = H / 32.0;
    const int x0 = (int)(2 * unit), x1 = (int)(13 * unit);
    const double BRIGHT = 170;
    std::vector<uint8_t> first;
    ASSERT_TRUE(test_wait_until(60,
                                [&] {
                                    first = picture();
                                    return bright_band(strip_rows(first, W, H, x0, x1), BRIGHT) > 0;
                                }))
        << "no highlighted menu item was ever drawn"
        << (test_save_game_view("main-menu-failed.png", W, H, first), "");
    sleep_seconds(0.5);
    first = picture();
    test_save_game_view("main-menu.png", W, H, first);
    // Right of the buttons the title picture shows through the dimmed backdrop: not one flat
    // colour as over an empty screen.
    std::vector<double> right = strip_rows(first, W, H, W / 2, W);
    double mean = 0, spread = 0;
    for (double v : right)
        mean += v / H;
    for (double v : right)
        spread += (v - mean) * (v - mean) / H;
    EXPECT_GT(sqrt(spread), 10.0) << "no picture behind the menu";

    // "down" moves the highlight one row down the column of buttons.
    x.tap(XK_Down);
    std::vector<uint8_t> second;
    double after = -1;
    double before = bright_band(strip_rows(first, W, H, x0, x1), BRIGHT);
    double row_pitch = unit * menu_row_height();
    EXPECT_TRUE(test_wait_until(10,
                                [&] {
                                    second = picture();
                                    after = bright_band(strip_rows(second, W, H, x0, x1), BRIGHT);
                                    return fabs(after - before - row_pitch) < 3;
                                }))
        << "the highlight went from row " << before << " to " << after;
    test_save_game_view("main-menu-second-item.png", W, H, second);

    // More presses than there are items: the cursor stops on "Quit", whose page waits out the
    // frame of the press that opened it and then quits on any key.
    for (int i = 0; i < 10; i++)
        x.tap(XK_Down);
    x.tap(XK_Return);
    sleep_seconds(1.0);
    std::vector<uint8_t> quit_page = picture();
    test_save_game_view("quit-page.png", W, H, quit_page);
    EXPECT_NE(quit_page, second) << "the quit page never showed";
    x.tap(XK_space);
    int status = game.wait(60);
    EXPECT_EQ(status, 0) << test_file_text(dir.at("stderr"));

    std::string text = log();
    EXPECT_EQ(text.find("Quit requested by a signal"), std::string::npos);
    const char *order[] = {
        "GL_RENDERER: ",      "Deallocating bikes",          "Finished deallocating bikes",
        "Deallocating track", "Finished deallocating track", "Shutdown complete"};
    size_t at = 0;
    for (const char *line : order) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << text;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(text.find("Loading bikes..."), std::string::npos) << "a race was started";
}

// --- a rider steered by keys -------------------------------------------------------------------

// One line of --print-orientation: race time, eye point, the rider's first and third axes.
struct Pose {
    double t, p[3], x[3], z[3];
};

std::vector<Pose> read_poses(const std::string &text)
{
    std::vector<Pose> poses;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // a line still being written
        Pose q;
        if (sscanf(text.c_str() + at,
                   "t=%lf p0=%lf p1=%lf p2=%lf x0=%lf x1=%lf x2=%lf z0=%lf z1=%lf z2=%lf", &q.t,
                   &q.p[0], &q.p[1], &q.p[2], &q.x[0], &q.x[1], &q.x[2], &q.z[0], &q.z[1],
                   &q.z[2]) == 10)
            poses.push_back(q);
        at = end + 1;
    }
    return poses;
}

// The turn about the upward axis from pose a to pose b in radians, positive to the left (from
// +z towards +x), taken from the rider's third axis seen from above.
double turn_between(const Pose &a, const Pose &b)
{
    double cross = a.z[2] * b.z[0] - a.z[0] * b.z[2];
    double dot = a.z[0] * b.z[0] + a.z[2] * b.z[2];
    return atan2(cross, dot);
}

// The time trial's race clock starts at 300 s, long after any gate drop.
const double TIME_TRIAL_START = RACE_TIME_TRIAL_TICK / 128.0;

TEST_F(GameByKeys, ThrottleAndASteeringKeyTurnTheRidersBikeThatWay)
{
    const int W = 320, H = 240;
    ASSERT_TRUE(dir.put("user/Kestrun/config", "video_mode=Windowed\nxres=320\nyres=240\n"));
    struct Row {
        KeySym steer; // 0: the throttle alone
        double sign;  // +1 a left turn, -1 a right turn, 0 none to speak of
        const char *name;
    } rows[] = {{XK_Left, 1.0, "left"}, {XK_Right, -1.0, "right"}, {0, 0.0, "straight"}};
    std::vector<std::vector<uint8_t>> views;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string out = dir.at("orientation.txt");
        unlink(dir.at("user/Kestrun/lastlog.txt").c_str()); // the run before's
        TestChild game(test_game_spawn(
            {"--print-orientation", "--nosound", "--lock-fps", "30", "--hidden-hud"},
            {"XDG_DATA_HOME=" + dir.at("user"), "KQ_HOME", "ASAN_OPTIONS=detect_leaks=0"}, out,
            dir.at("stderr")));
        ASSERT_GT(game.pid, 0);
        take_window(W, H);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(
            test_wait_until(60, [&] { return log().find("GL_RENDERER: ") != std::string::npos; }));
        // From the main menu to the time-trial page and its "Start" (on the one track there is),
        // each page change in a frame of its own; then the throttle and the steering key are held
        // for three seconds of race time.
        sleep_seconds(1.0);
        for (int i = 0; i < 3; i++)
            x.tap(XK_Down);
        x.tap(XK_Return);
        sleep_seconds(1.0);
        x.tap(XK_Down);
        x.tap(XK_Return);
        ASSERT_TRUE(test_wait_until(
            120, [&] { return log().find("Loading bikes...") != std::string::npos; }))
            << "the time trial never started\n"
            << log();
        x.key(XK_x, true);
        if (r.steer)
            x.key(r.steer, true);
        // The poses arrive in blocks, as the program's output fills its buffer.
        std::vector<Pose> poses;
        bool drove = test_wait_until(120, [&] {
            poses = read_poses(test_file_text(out));
            return !poses.empty() && poses.back().t >= TIME_TRIAL_START + 3.0;
        });
        views.push_back(picture());
        if (r.steer)
            x.key(r.steer, false);
        x.key(XK_x, false);
        kill(game.pid, SIGTERM);
        EXPECT_EQ(game.wait(60), 0) << test_file_text(dir.at("stderr"));
        poses = read_poses(test_file_text(out));
        ASSERT_TRUE(drove) << "the race clock never ran three seconds";

        // From the first pose of the time trial to the end: the turn, summed frame by frame so
        // that it may pass half a circle, and the way travelled.
        size_t from = 0;
        while (from < poses.size() && poses[from].t < TIME_TRIAL_START)
            from++;
        ASSERT_LT(from, poses.size());
        double turn = 0;
        for (size_t i = from + 1; i < poses.size(); i++)
            turn += turn_between(poses[i - 1], poses[i]);
        const Pose &a = poses[from], &b = poses.back();
        double travelled = hypot(b.p[0] - a.p[0], b.p[2] - a.p[2]);
        printf("steering %s: turned %.1f degrees over %.1f ft in %.2f s\n", r.name,
               turn * 180 / M_PI, travelled, b.t - a.t);
        EXPECT_GT(travelled, 5.0) << "the throttle never moved the bike";
        if (r.sign != 0)
            EXPECT_GT(r.sign * turn, 45 * M_PI / 180) << "turned " << turn * 180 / M_PI;
        else
            EXPECT_LT(fabs(turn), 20 * M_PI / 180) << "turned " << turn * 180 / M_PI;
    }
    for (size_t i = 0; i < views.size(); i++)
        test_save_game_view(std::string("steered-") + rows[i].name + ".png", W, H, views[i]);
}

} // namespace
