// The whole program as a player meets it, driven by keys (and the mouse for the editor's brush)
// under an X server of the test's own, in a user folder of its own. First run, without arguments:
// the main menu, a new race set up on its page (a demo recorded, one lap, the five robots of the
// default line-up and no human), the demo named and the track's digest saved on the console, the
// race to its results, Quit through the menu. Second run: the named demo played back. Third run:
// online against the test race server beside a second client of the same program. Fourth run,
// with --editor: the ground raised and saved, and a race on the changed track. The results,
// settings, demo, track files, server counts and log of each run are checked; the pictures it
// showed are written to game-views/ of the build for looking at.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/image/img.h"
#include "engine/vfs/vfs.h"
// The game's window on a display of the test's own still takes the display-mode lock, as every
// program that opens windows does.
#include "tests/support/gl_window.h"
#include "tests/support/private_display.h"
#include "tests/support/game_run.h"
#include "tests/support/server_child.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_client.h"

namespace {

// Keys and the mouse as a player uses them: each press held long enough for the game to see the
// press and the release in separate frames.
struct Player {
    XClient x;

    void tap(KeySym sym, int times = 1)
    {
        for (int i = 0; i < times; i++) {
            x.key(sym, true);
            usleep(60000);
            x.key(sym, false);
            usleep(150000);
        }
    }

    // Text typed key by key: lower-case letters, digits, spaces and the few signs the console
    // commands need.
    void type(const char *text)
    {
        for (const char *c = text; *c; c++) {
            KeySym sym = *c == ' '   ? XK_space
                         : *c == '/' ? XK_slash
                         : *c == '.' ? XK_period
                                     : (KeySym)(unsigned char)*c;
            tap(sym);
        }
    }

    // The pointer moved to a point of the screen, the left button held there for `seconds`.
    void hold_left_button(int px, int py, double seconds)
    {
        x.move_pointer(px, py);
        usleep(300000);
        x.button(1, true);
        usleep((useconds_t)(seconds * 1e6));
        x.button(1, false);
        usleep(300000);
    }
};

// The spread of the brightness over the picture: a drawn scene or menu, not one flat colour.
double brightness_spread(const std::vector<uint8_t> &rgb)
{
    if (rgb.empty())
        return 0;
    double sum = 0, sum2 = 0;
    size_t n = rgb.size() / 3;
    for (size_t i = 0; i < n; i++) {
        double v = (rgb[i * 3] + rgb[i * 3 + 1] + rgb[i * 3 + 2]) / 3.0;
        sum += v;
        sum2 += v * v;
    }
    double mean = sum / n;
    return sqrt(sum2 / n - mean * mean);
}

class GameSession : public ::testing::Test {
  protected:
    PrivateDisplay server;
    Player x;
    TestFolder dir{"session"};
    pid_t game = -1;
    Window window = 0;

    void SetUp() override
    {
        ASSERT_TRUE(dir.made());
        ASSERT_TRUE(server.start()) << "no X server of its own (Xvfb)";
        ASSERT_TRUE(x.x.load()) << "the X test extension library (libXtst.so.6) is needed";
        ASSERT_TRUE(x.x.open());
    }

    void TearDown() override
    {
        if (game > 0) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }
    }

    std::string user(const std::string &name) const { return dir.at("user/Kestrun/" + name); }
    std::string log() const { return test_file_text(user("lastlog.txt")); }

    // The program of the build, without arguments, in the test's user folder.
    void start_game(const std::vector<std::string> &args = {})
    {
        // The GL driver is unloaded with the window, and what it still holds can then not be
        // named for the leak suppressions.
        game = test_game_spawn(args,
                               {"XDG_DATA_HOME=" + dir.at("user"), "KQ_HOME",
                                "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0"},
                               dir.at("stdout"), dir.at("stderr"));
        ASSERT_GT(game, 0);
    }

    // The exit status once the program ended by itself within `seconds`, else -1.
    int wait_game(double seconds)
    {
        int ws = 0;
        for (int i = 0; i < seconds * 20; i++) {
            if (waitpid(game, &ws, WNOHANG) == game) {
                game = -1;
                return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            }
            usleep(50000);
        }
        return -1;
    }

    // Starts the program without arguments and waits for its main menu to be drawn (the first
    // frames come before it).
    void open_main_menu(const std::vector<std::string> &args = {})
    {
        start_game(args);
        ASSERT_TRUE(test_wait_until(120,
                                    [&] {
                                        // The player's window is the one of 640x480; a second
                                        // client's is smaller.
                                        window = x.x.largest_window();
                                        int w = 0, h = 0;
                                        std::vector<uint8_t> rgb;
                                        return window != 0 && x.x.picture(window, &w, &h, &rgb) &&
                                               w == 640 &&
                                               log().find("SetForegroundWindow") !=
                                                   std::string::npos;
                                    }))
            << "the game's window never showed\n"
            << log();
        ASSERT_TRUE(test_wait_until(60, [&] {
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            return x.x.picture(window, &w, &h, &rgb) && brightness_spread(rgb) > 20;
        }));
        usleep(1000000);
    }

    // A client's log once it has joined the server's race: the track taken and the bikes loaded.
    static bool joined(const std::string &text)
    {
        size_t ack = text.find("Sending track acknowledgment");
        return ack != std::string::npos && text.find("Loading bikes...", ack) != std::string::npos;
    }

    // On the new race page (its settings kept from the run before): Start, and the race loads.
    void start_race_from_menu()
    {
        size_t before = count_of(log(), "Loading bikes...");
        x.tap(XK_Up, 30);
        x.tap(XK_Down);
        x.tap(XK_Return);
        ASSERT_TRUE(
            test_wait_until(120, [&] { return count_of(log(), "Loading bikes...") > before; }))
            << "no race started\n"
            << log();
    }

    static size_t count_of(const std::string &text, const char *line)
    {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            n++;
        return n;
    }

    // Esc opens the main menu over the race; its last item quits, on the key after the one that
    // opened the quit page. The program ends by itself with status 0.
    void quit_through_menu()
    {
        x.tap(XK_Escape);
        usleep(500000);
        x.tap(XK_Down, 10);
        x.tap(XK_Return);
        usleep(1000000);
        look("session-quit-page.png");
        x.tap(XK_space);
        int status = wait_game(60);
        ASSERT_EQ(status, 0) << test_file_text(dir.at("stderr"));
    }

    // The log of the run that just ended: the lines in their order, no warning, no signal.
    void check_log_of_a_run(const std::vector<const char *> &order)
    {
        std::string text = log();
        size_t at = text.find("GL_RENDERER: ");
        EXPECT_NE(at, std::string::npos) << text;
        for (const char *line : order) {
            size_t found = text.find(line, at == std::string::npos ? 0 : at);
            EXPECT_NE(found, std::string::npos) << line << " in order in\n" << text;
            if (found != std::string::npos)
                at = found + 1;
        }
        EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
        EXPECT_EQ(text.find("warning"), std::string::npos) << text;
        EXPECT_EQ(text.find("Quit requested by a signal"), std::string::npos);
    }

    std::vector<uint8_t> look(const char *name)
    {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        if (x.x.picture(window, &w, &h, &rgb))
            test_save_game_view(name, w, h, rgb);
        return rgb;
    }
};

// The value of `key` in a file of key=value lines, "" when it has none.
std::string setting(const std::string &text, const std::string &key)
{
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

TEST_F(GameSession, RaceReplayOnlineAndEditorByKeys)
{
    // A first run opens fullscreen; the test's screen is the window's size either way, and a
    // window keeps the display's mode for the tests after it.
    ASSERT_TRUE(dir.put("user/Kestrun/config", "video_mode=Windowed\nxres=640\nyres=480\n"));

    // --- the first run: a new race to its end ---------------------------------------------------
    open_main_menu();
    if (HasFatalFailure())
        return;
    std::vector<uint8_t> menu = look("session-main-menu.png");
    // "New Race" is the first item; on its page the cursor starts on "Back to Main Menu", then
    // "Start", "Track", "Record Demo", "Robot Skill", "Minutes", "Laps" and the forty gates.
    x.tap(XK_Return);
    usleep(500000);
    std::vector<uint8_t> page = look("session-new-race-page.png");
    EXPECT_NE(page, menu) << "the new race page never showed";
    x.tap(XK_Down, 3);
    x.tap(XK_Right); // Record Demo: Yes
    x.tap(XK_Down, 3);
    x.tap(XK_Left, 4); // Laps: 5 -> 1
    x.tap(XK_Down, 20);
    x.tap(XK_Left); // Gate 20: Human -> Empty; the robots of gates 18, 19 and 21 to 23 stay
    usleep(300000);
    look("session-new-race-set.png");
    x.tap(XK_Up, 30);
    x.tap(XK_Down); // Start
    x.tap(XK_Return);
    ASSERT_TRUE(
        test_wait_until(120, [&] { return log().find("Loading bikes...") != std::string::npos; }))
        << "no race started\n"
        << log();
    // The demo being recorded gets a name through the console; it is kept under it once the
    // recording closes.
    usleep(3000000);
    x.tap(XK_t);
    usleep(500000);
    // The chat key's own character may reach the fresh input line.
    x.tap(XK_BackSpace, 2);
    x.type("/namedemo session");
    x.tap(XK_Return);
    usleep(300000);
    x.type("/savetrackinfo"); // the track's digest, for the race server later
    x.tap(XK_Return);
    usleep(300000);
    look("session-console.png");
    x.tap(XK_Escape);
    usleep(10000000);
    std::vector<uint8_t> race = look("session-race.png");
    EXPECT_GT(brightness_spread(race), 10) << "the race view is one flat colour";

    // Five robots ride one lap: the results are written once the winner is through.
    ASSERT_TRUE(
        test_wait_until(420, [&] { return test_file_text(user("results.txt")).size() > 0; }))
        << "the race never ended\n"
        << log();
    usleep(2000000);
    look("session-results.png");
    quit_through_menu();
    if (HasFatalFailure())
        return;
    check_log_of_a_run({"Resetting...", "Loading track...", "Analyzing lines...",
                        "Loading bikes...", "Demo name updated",
                        "Track info saved to hollow.trackinfo", "Deallocating bikes",
                        "Shutdown complete"});

    std::string results = test_file_text(user("results.txt"));
    EXPECT_EQ(results.find("Time="), 0u) << results;
    EXPECT_NE(results.find("|Laps=1|Track=hollow|"), std::string::npos) << results;
    // A header, the column titles and a row for each of the five riders.
    int rows = 0;
    for (size_t at = results.find("\r\n"); at != std::string::npos;
         at = results.find("\r\n", at + 2))
        rows += results.compare(at + 2, 4, "\r\n") != 0 && at + 2 < results.size();
    EXPECT_GE(rows, 7) << results;
    std::string config = "\n" + test_file_text(user("config"));
    EXPECT_EQ(setting(config, "video_mode"), "Windowed");
    EXPECT_EQ(setting(config, "record"), "Yes");
    EXPECT_EQ(setting(config, "laps").substr(0, 4), "1.00");
    struct stat st;
    ASSERT_EQ(stat(user("demos/session.kqdemo").c_str(), &st), 0) << "the named demo is missing";
    EXPECT_GT(st.st_size, 10000);

    // --- the second run: the demo played back -------------------------------------------------
    open_main_menu();
    if (HasFatalFailure())
        return;
    x.tap(XK_Down); // Playback Race
    x.tap(XK_Return);
    usleep(500000);
    look("session-playback-page.png");
    // Back, Playback Mode, Prev Page, then the demos by name: "session" is the only one.
    x.tap(XK_Down, 3);
    x.tap(XK_Return);
    ASSERT_TRUE(
        test_wait_until(120, [&] { return log().find("Loading bikes...") != std::string::npos; }))
        << "the demo did not start\n"
        << log();
    usleep(8000000);
    std::vector<uint8_t> replay = look("session-playback.png");
    EXPECT_GT(brightness_spread(replay), 10);
    quit_through_menu();
    if (HasFatalFailure())
        return;
    check_log_of_a_run({"Loading track...", "Loading bikes...", "Shutdown complete"});

    // --- the third run: online against the test race server and a second client ------------
    std::string info = test_file_text(user("hollow.trackinfo"));
    size_t hash_at = info.find("hash=");
    ASSERT_NE(hash_at, std::string::npos) << info;
    std::string digest = info.substr(hash_at + 5, 40);
    int port = 0;
    std::string stats = dir.at("server-stats.json");
    pid_t server_pid = test_start_server(std::string(KESTRUN_BINARY_DIR) + "/race_server",
                                         {"--port", "0", "--track", "hollow", "--digest", digest,
                                          "--laps", "1", "--seconds", "120", "--stats", stats},
                                         &port);
    ASSERT_GT(server_pid, 0);
    ASSERT_GT(port, 0) << "the race server named no port";
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The second client: the same program in a user folder of its own, a small window.
    ASSERT_TRUE(dir.put("second/Kestrun/config", "video_mode=Windowed\nxres=320\nyres=240\n"));
    pid_t second = test_game_spawn({"--connect", address},
                                   {"XDG_DATA_HOME=" + dir.at("second"), "KQ_HOME",
                                    "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0"},
                                   dir.at("second-stdout"), dir.at("second-stderr"));
    ASSERT_GT(second, 0);
    std::string second_log = dir.at("second/Kestrun/lastlog.txt");
    EXPECT_TRUE(test_wait_until(120, [&] { return joined(test_file_text(second_log)); }))
        << "the second client never joined\n"
        << test_file_text(second_log);
    open_main_menu({"--connect", address});
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(test_wait_until(120, [&] { return joined(log()); })) << "the player never joined\n"
                                                                     << log();
    usleep(10000000);
    std::vector<uint8_t> online = look("session-online.png");
    EXPECT_GT(brightness_spread(online), 10);
    quit_through_menu();
    if (HasFatalFailure())
        return;
    check_log_of_a_run({"Contacting server", "Sending track acknowledgment", "Loading bikes...",
                        "Shutdown complete"});
    kill(second, SIGTERM);
    int ws = 0;
    waitpid(second, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << test_file_text(second_log);
    kill(server_pid, SIGTERM);
    waitpid(server_pid, nullptr, 0);
    // Both clients' datagrams reached the server, and its answers went out.
    std::string counts = test_file_text(stats);
    long rx = 0, tx = 0;
    const char *rx_at = strstr(counts.c_str(), "\"rx_packets\":");
    const char *tx_at = strstr(counts.c_str(), "\"tx_packets\":");
    ASSERT_TRUE(rx_at && tx_at) << counts;
    sscanf(rx_at, "\"rx_packets\":%ld", &rx);
    sscanf(tx_at, "\"tx_packets\":%ld", &tx);
    EXPECT_GT(rx, 200) << counts;
    EXPECT_GT(tx, 200) << counts;

    // --- the fourth run: the editor raises the ground, and a race runs on the changed track ----
    open_main_menu({"--editor"});
    if (HasFatalFailure())
        return;
    x.tap(XK_Return); // New Race
    usleep(500000);
    start_race_from_menu();
    if (HasFatalFailure())
        return;
    usleep(2000000);
    x.tap(XK_Tab); // from the bike to the editor's view of the track
    usleep(1500000);
    look("session-editor.png");
    // Saved as it was loaded first ("s" writes the track into the user folder; the heights go
    // to "terrain.png"), then after the first mode, the raising brush, had the left button
    // held over the map: the saved heights differ.
    x.tap(XK_s);
    usleep(1000000);
    std::string before = test_file_text(user("hollow/terrain.png"));
    EXPECT_GT(before.size(), 1000u) << "the heights were not saved";
    x.hold_left_button(200, 240, 3.0);
    x.tap(XK_s);
    usleep(1000000);
    look("session-editor-saved.png");
    std::string after = test_file_text(user("hollow/terrain.png"));
    EXPECT_GT(after.size(), 1000u);
    EXPECT_NE(after, before) << "the ground was not raised";
    struct stat edinfo;
    EXPECT_EQ(stat(user("hollow/edinfo").c_str(), &edinfo), 0) << "no edinfo saved";
    x.tap(XK_Tab); // back to the riders
    usleep(500000);
    // A new race on the same track: the changed ground stays in place for it.
    x.tap(XK_Escape);
    usleep(500000);
    x.tap(XK_Up, 10);
    x.tap(XK_Return);
    usleep(500000);
    start_race_from_menu();
    if (HasFatalFailure())
        return;
    usleep(10000000);
    std::vector<uint8_t> second_race = look("session-changed-track-race.png");
    EXPECT_GT(brightness_spread(second_race), 10);
    quit_through_menu();
    if (HasFatalFailure())
        return;
    check_log_of_a_run({"Loading bikes...", "Loading bikes...", "Shutdown complete"});
}

} // namespace
