// Tests of the console without a window: the command table's messages and results, the match
// kinds, the history of entered lines, the chat rate limit and queueing, the track-info file, the
// setup files in a temporary user folder, demo naming, the pipe and camera commands, keyframes and
// the file listing.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/vfs/vfs.h"
#include "net/net.h"
#include "net/net_client.h"
#include "net/net_reliable.h"
#include "race/demo.h"
#include "race/hud.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/view_cam.h"
#include "shell/cfg.h"
#include "shell/con.h"
#include "shell/main.h"
#include "shell/main_loop.h"
#include "shell/menu.h"
#include "terrain/terrain_files.h"
#include "tests/support/global_guard.h"
#include "tests/support/menu_keys.h"
#include "tests/support/temp_folder.h"

namespace {

// Every global the console touches is guarded by a member. Google Test builds a new fixture for
// each test and destroys it after TearDown, so the guards put the old values back last, once
// TearDown has released the heap data.
class ConTest : public ::testing::Test {
  protected:
    GlobalGuard<int[MENU_KEY_COUNT]> keys{g_menu_keys};
    GlobalGuard<UiTextField> field{g_console_field};
    // The field guard above copies only the pointer to the text, so the characters need a guard of
    // their own. The cast views them as an array of full size, terminator included, so that the
    // guard copies all of them.
    GlobalGuard<char[CON_LINE_LEN + 1]> field_text{*(char (*)[CON_LINE_LEN + 1])
                                                        g_console_field.text};
    GlobalGuard<decltype(g_console_history)> history{g_console_history};
    GlobalGuard<int> history_count{g_console_history_count}, history_pos{g_console_history_pos};
    GlobalGuard<int> scroll{g_console_scroll};
    GlobalGuard<double> chat_time{g_last_chat_time}, clock{g_clock};
    GlobalGuard<decltype(g_msg_ring)> ring{g_msg_ring};
    GlobalGuard<int> head{g_msg_head}, visible{g_msg_visible}, lines{g_msg_lines_setting};
    GlobalGuard<double> show_until{g_msg_show_until};
    GlobalGuard<int> socket{g_net_socket}, own_slot{g_net_own_slot}, conn{g_net_conn_id};
    GlobalGuard<int> info_dirty{g_net_info_dirty};
    GlobalGuard<int> spy{g_spy}, fps{g_draw_fps}, time{g_draw_time}, ping{g_draw_ping};
    GlobalGuard<int> keycam{g_keycam_on}, bb{g_bb_lookahead}, reload{g_force_reload};
    GlobalGuard<int> stats{g_draw_render_stats};
    GlobalGuard<int[HUD_RENDER_COUNTERS]> counters{g_render_counters};
    GlobalGuard<int[MAIN_FPS_BUCKETS]> hist{g_fps_histogram};
    GlobalGuard<UiSlider> fov{g_fov};
    GlobalGuard<int> view_slot{g_view_slot}, tick{g_tick}, time_trial{g_time_trial};
    GlobalGuard<Bike *[MAX_RIDERS]> bikes { g_bikes };
    GlobalGuard<int[MAX_RIDERS]> kinds{g_rider_kind};
    GlobalGuard<TrackCamera> free_cam{g_free_cam};
    GlobalGuard<VfsStream *> record_stream{g_demo_record_stream};
    GlobalGuard<char[DEMO_NAME_CHARS + 1]> demo_name{g_demo_record_name};
    GlobalGuard<void (*)(const char *)> send_file{g_con_send_file};
    GlobalGuard<SetupWidgets> setup{g_setup_widgets};
    GlobalGuard<char *> track_dir{g_track_dir};
    GlobalGuard<char **> track_dirs{g_track_dirs}, long_names{g_track_long_names};
    GlobalGuard<int> track_count{g_track_count};
    GlobalGuard<int> firstlap{g_firstlap_gates}, lap{g_lap_gate_count};
    GlobalGuard<int> start_gates{g_start_gate_count};
    GlobalGuard<uint8_t[RMD160_DIGEST_SIZE]> hash{g_track_hash};

    void SetUp() override
    {
        test_set_menu_keys();
        ui_text_set(&g_console_field, "");
        g_console_field.caret = 0;
        memset(g_console_history, 0, sizeof g_console_history);
        // Entry 0 is the line being edited, so an empty history counts 1 and entered lines begin
        // at index 1.
        g_console_history_count = 1;
        g_console_history_pos = 0;
        g_clock = 100.0;
        // One interval before time zero, so the first chat line of a test passes the rate limit
        // even with a small clock value.
        g_last_chat_time = -CON_CHAT_INTERVAL;
        // Means not connected: a chat line is then answered with a message and nothing is queued.
        g_net_socket = -1;
        msg_clear_ring();
        g_msg_head = 0;
        g_view_slot = 0;
        // With no bike in any slot, the pipe and camera commands return 0 until a test puts one
        // there.
        memset(g_bikes, 0, sizeof g_bikes);
        g_con_send_file = nullptr;
        g_demo_record_stream = nullptr;
        g_time_trial = 0;
    }
    void TearDown() override
    {
        // Queued chat packets and keyframes live on the heap and have no guard, so they are
        // released here to keep them out of the next test.
        net_reliable_reset();
        util_array_free(&g_keyframes);
    }

    // The newest message, or "" when nothing was shown since `since` (a value of g_msg_head).
    static std::string newest_since(int since)
    {
        return g_msg_head == since ? std::string() : std::string(msg_get_line(1));
    }
    // Sends the text one key at a time, as typing does. The cast keeps bytes above 127 from
    // turning into negative key codes where char is signed.
    static void type(const char *text)
    {
        for (const char *c = text; *c; c++)
            con_edit_line((unsigned char)*c);
    }
    // Adds to whatever the input line already holds. After a refused line, which stays there, a
    // test has to clear the field first.
    static void enter_line(const char *text)
    {
        type(text);
        con_edit_line(K_ENTER);
    }
    static std::string field_now() { return g_console_field.text; }
};

struct Row {
    const char *line;
    // 1 when the line was handled, even if it only printed its usage or an error, and 0 when no
    // command took it.
    int result;
    const char *message; // "" = none
};

// Rows run in order on shared state, so a row may depend on those before it. Only the newest
// message is compared, and an unchanged g_msg_head means that none was shown.
static void run_rows(const std::vector<Row> &rows)
{
    for (const Row &r : rows) {
        int before = g_msg_head;
        EXPECT_EQ(con_execute(r.line), r.result) << r.line;
        std::string shown = g_msg_head == before ? "" : msg_get_line(1);
        EXPECT_EQ(shown, r.message) << r.line;
    }
}

TEST_F(ConTest, CommandTableGivesEachMessageAndResult)
{
    g_spy = 0;
    g_draw_fps = 0;
    g_draw_time = 0;
    g_draw_ping = 1;
    g_keycam_on = 0;
    g_bb_lookahead = 8;
    g_force_reload = 0;
    g_msg_lines_setting = 5;
    // The values carry over from row to row: "/bbopt" without a number repeats the 12 set before
    // it. Some words match as a prefix, so "/fovabc" reaches its command, while "/messagelinesx"
    // must end where the word ends and "/forcereload now" must match whole. The clock stands still
    // here, so the table has room for only one chat line.
    run_rows({
        {"/togglespy", 1, "Spy mode ON"},
        {"/togglespy", 1, "Spy mode OFF"},
        {"\\togglefps", 1, "FPS display ON"},
        {"/toggletime", 1, "Time display ON"},
        {"/toggleping", 1, "Ping display OFF"},
        {"/togglekeycam", 1, "Keycam mode ON"},
        {"/bbopt12", 1, "Billboard optimization window is now 12"},
        {"/bbopt", 1, "Billboard optimization window is now 12"},
        {"/forcereload", 1, "Track will be reloaded on next restart"},
        {"/fov 90", 1, "fov set"},
        {"/fovabc", 1, "Usage: fov <degrees>"},
        {"/messagelines 7", 1, "Maximum showing messages is now 7"},
        {"/messagelines", 1, "Maximum showing messages is now 7"},
        {"/messagelines 5000", 1, "Maximum showing messages is now 1000"},
        {"/messagelines -3", 1, "Maximum showing messages is now 0"},
        {"  /messagelines 4", 1, "Not connected to server"}, // chat: a command starts at once
        {"/  messagelines 4", 1, "Maximum showing messages is now 4"},
        {"/messagelinesx 3", 0, ""},
        {"/forcereload now", 0, ""},
        {"/nosuchcommand", 0, ""},
        {"/", 0, ""},
        {"/renderstats", 1, ""},
        {"/namedemo best", 1, "Not currently recording a demo"},
        {"/camangle 10 20", 0, ""}, // no viewed bike
        {"/pipe", 0, ""},
        {"/sendfile notes.txt", 1, "Sending files is not available"},
    });
    EXPECT_EQ(g_spy, 0);
    EXPECT_EQ(g_draw_fps, 1);
    EXPECT_EQ(g_draw_time, 1);
    EXPECT_EQ(g_draw_ping, 0);
    EXPECT_EQ(g_keycam_on, 1);
    EXPECT_EQ(g_bb_lookahead, 12);
    EXPECT_EQ(g_force_reload, 1);
    EXPECT_EQ(g_fov.value, 90.0);
    EXPECT_EQ(g_msg_lines_setting, 4);

    // The message is the same as for a value in range; only the slider shows that 500 was cut to
    // 170.
    run_rows({{"/fov500", 1, "fov set"}});
    EXPECT_EQ(g_fov.value, 170.0) << "clamped to the slider's range";
}

TEST_F(ConTest, RenderStatsStayOnAndFpsHistogramPrintsThenEmpties)
{
    g_draw_render_stats = 0;
    // Nonzero values, so that the check after the command can see the counters being reset.
    for (int i = 0; i < HUD_RENDER_COUNTERS; i++)
        g_render_counters[i] = 50 + i;
    ASSERT_EQ(con_execute("/renderstats"), 1);
    ASSERT_EQ(con_execute("/renderstats"), 1);
    EXPECT_EQ(g_draw_render_stats, 1) << "not a toggle";
    for (int i = 0; i < HUD_RENDER_COUNTERS; i++)
        EXPECT_EQ(g_render_counters[i], 0);

    // Bucket k holds k * 3. The labels run down by halves from 128 for bucket 0 to 1 for bucket 7,
    // which gives "128=0 64=3" and so on to "1=21".
    for (int k = 0; k < MAIN_FPS_BUCKETS; k++)
        g_fps_histogram[k] = k * 3;
    ASSERT_EQ(con_execute("/fpshistx"), 1) << "a prefix match";
    EXPECT_STREQ(msg_get_line(1), "128=0 64=3 32=6 16=9 8=12 4=15 2=18 1=21 ");
    for (int k = 0; k < MAIN_FPS_BUCKETS; k++)
        EXPECT_EQ(g_fps_histogram[k], 0);
}

TEST_F(ConTest, SendFileHandsTheCommandToTheUpload)
{
    // Static because the hook is a plain function pointer: a lambda turned into one cannot
    // capture, so it can reach only static storage. It is cleared for the case that the test runs
    // more than once in a process.
    static std::string got;
    got.clear();
    g_con_send_file = [](const char *command) { got = command; };
    EXPECT_EQ(con_execute("/ sendfile my_file.txt"), 1);
    // The upload gets everything after the slash, including the space before the word.
    EXPECT_EQ(got, " sendfile my_file.txt");
    EXPECT_EQ(con_execute("/sendfiles x"), 0) << "the word must end";
}

TEST_F(ConTest, HistoryKeepsEnteredLinesNewestFirstAndDropsTheOldest)
{
    enter_line("/nosuch");
    EXPECT_EQ(field_now(), "/nosuch") << "an unknown word stays in the input line";
    EXPECT_EQ(g_console_history_count, 1) << "and out of the history";
    EXPECT_EQ(g_msg_head, 0) << "with no message";

    // The refused line is still in the field, and without this the next one would be typed behind
    // it.
    ui_text_set(&g_console_field, "");
    g_console_field.caret = 0;
    enter_line("/fovabc");
    EXPECT_EQ(field_now(), "");
    ASSERT_EQ(g_console_history_count, 2) << "a command that only printed its usage is kept";
    EXPECT_STREQ(g_console_history[1], "/fovabc");

    // The results below follow from 100 entries: i runs to 104, entry 1 is the newest,
    // "/bbopt104", and entry 99 is 104 - 98 = 6. The earlier "/fovabc" and the first six of this
    // loop have been pushed out.
    for (int i = 0; i < CON_HISTORY_LINES + 5; i++) {
        char line[32];
        snprintf(line, sizeof line, "/bbopt%d", i);
        enter_line(line);
    }
    EXPECT_EQ(g_console_history_count, CON_HISTORY_LINES);
    EXPECT_STREQ(g_console_history[1], "/bbopt104");
    EXPECT_STREQ(g_console_history[CON_HISTORY_LINES - 1], "/bbopt6") << "the oldest dropped";
    EXPECT_STREQ(g_console_history[0], "");
    EXPECT_EQ(g_console_history_pos, 0);

    // Walking to the oldest line stops there.
    for (int i = 0; i < CON_HISTORY_LINES + 3; i++)
        con_edit_line(K_UP);
    EXPECT_EQ(g_console_history_pos, CON_HISTORY_LINES - 1);
    EXPECT_EQ(field_now(), "/bbopt6");
}

TEST_F(ConTest, EditingAnOldEntrySurvivesWalkingAwayAndBack)
{
    enter_line("/bbopt1");
    enter_line("/bbopt2");
    // Typed but not entered, so it lives only in entry 0. Entry 1 is now "/bbopt2" and entry 2
    // "/bbopt1".
    type("draft");
    con_edit_line(K_UP);
    EXPECT_EQ(field_now(), "/bbopt2");
    con_edit_line(K_UP);
    EXPECT_EQ(field_now(), "/bbopt1");
    con_edit_line(UI_KEY_BACKSPACE);
    type("9");
    // Moving away stores the edited text in the entry being left, so entry 2 becomes "/bbopt9"
    // without having been run.
    con_edit_line(K_DOWN);
    EXPECT_EQ(field_now(), "/bbopt2");
    con_edit_line(K_DOWN);
    EXPECT_EQ(field_now(), "draft") << "the edit line keeps its draft";
    // Already at the edit line, so a further step down must not move below index 0.
    con_edit_line(K_DOWN);
    EXPECT_EQ(g_console_history_pos, 0);
    con_edit_line(K_UP);
    con_edit_line(K_UP);
    EXPECT_EQ(field_now(), "/bbopt9");
    EXPECT_STREQ(g_console_history[2], "/bbopt9");

    // Entering the edited line runs it and puts it first.
    con_edit_line(K_KP_ENTER);
    EXPECT_EQ(g_bb_lookahead, 9);
    EXPECT_STREQ(g_console_history[1], "/bbopt9");
    // The line is added as a new entry, not moved: three entries before, four after.
    EXPECT_EQ(g_console_history_count, 4);

    con_edit_line(K_PAGE_UP);
    EXPECT_EQ(g_console_scroll, 1);
    con_edit_line(K_PAGE_DOWN);
    // One step more than was scrolled up, to show that the scroll stops at 0.
    con_edit_line(K_PAGE_DOWN);
    EXPECT_EQ(g_console_scroll, 0);
}

TEST_F(ConTest, ChatRateLimitCountsFromTheLastLineThatPassed)
{
    g_clock = 10.0;
    enter_line("hello");
    EXPECT_STREQ(msg_get_line(1), "Not connected to server");
    EXPECT_EQ(field_now(), "") << "handled: it leaves the input line";
    // A line that passes the limit counts even when there is no server to send it to.
    EXPECT_EQ(g_last_chat_time, 10.0);

    g_clock = 11.0;
    enter_line("again");
    EXPECT_STREQ(msg_get_line(1), "No one likes a spammer");
    EXPECT_EQ(field_now(), "again") << "refused: it stays in the input line";
    EXPECT_EQ(g_last_chat_time, 10.0) << "a refused line does not move the limit";

    // 12 - 10 equals the interval of 2 seconds, and the elapsed time must be greater than that.
    g_clock = 12.0; // exactly 2 s later is still too soon
    con_edit_line(K_ENTER);
    EXPECT_EQ(field_now(), "again");

    g_net_socket = 1234; // online; queueing sends nothing by itself
    g_net_own_slot = 7;
    g_net_conn_id = 0x01020304;
    g_clock = 12.5;
    // The same text is still in the field, so Enter alone sends it. 12.5 - 10 = 2.5 seconds is
    // enough, counted from the line at 10 and not from the two refused tries.
    con_edit_line(K_ENTER);
    EXPECT_EQ(field_now(), "");
    ASSERT_NE(g_net_out_queue, nullptr);
    const ReliableNode *node = g_net_out_queue;
    // The 7 is the own slot, and 4, 3, 2, 1 is the connection id 0x01020304 with its low byte
    // first. The text ends the packet without a terminating zero.
    const uint8_t want[] = {17, 7, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 19, 'a', 'g', 'a', 'i', 'n'};
    ASSERT_EQ(node->length, (int)sizeof want);
    EXPECT_EQ(memcmp(node->packet, want, sizeof want), 0);
    EXPECT_EQ(node->resend_time, 0.0);

    // A line longer than one message carries its first 466 bytes, without a terminator.
    std::string longline(600, 'x');
    g_clock = 20.0;
    // Executed directly, so the length limit of the input field plays no part and all 600
    // characters reach the chat code.
    EXPECT_EQ(con_execute(longline.c_str()), 1);
    ASSERT_NE(node->next, nullptr);
    EXPECT_EQ(node->next->length, NET_RELIABLE_HEADER + NET_RELIABLE_PAYLOAD_MAX);
    EXPECT_EQ(node->next->sequence, node->sequence + 1);
}

TEST_F(ConTest, SaveTrackInfoWritesSixLinesOrSaysItCouldNot)
{
    TestHome home;
    ASSERT_TRUE(home.make());
    EXPECT_EQ(con_execute("/savetrackinfo"), 1) << "without a track: nothing";
    EXPECT_EQ(g_msg_head, 0);

    char dir[] = "hollow";
    char other[] = "ridge";
    // The loaded track is second in the list, so its long name can only be found by searching for
    // the directory.
    char *dirs[] = {other, dir};
    char long_other[] = "Ridge Run", long_dir[] = "Hollow Creek MX";
    char *names[] = {long_other, long_dir};
    g_track_dir = dir;
    g_track_dirs = dirs;
    g_track_long_names = names;
    g_track_count = 2;
    g_firstlap_gates = 14;
    g_lap_gate_count = 12;
    g_start_gate_count = 20;
    // Gives each byte its own value: the first is 1, the second 14 and the last 19 * 13 + 1 = 248,
    // seen in the file as 01, 0e and f8. The leading zero of the first shows that every byte takes
    // two hex digits.
    for (int i = 0; i < RMD160_DIGEST_SIZE; i++)
        g_track_hash[i] = (uint8_t)(i * 13 + 1);
    ASSERT_EQ(con_execute("/savetrackinfo"), 1);
    EXPECT_STREQ(msg_get_line(1), "Track info saved to hollow.trackinfo");
    EXPECT_EQ(test_file_text(home.user + "hollow.trackinfo"),
              "dir=hollow\nlongname=Hollow Creek MX\nfirstlap=14\nnormallap=12\ngatecount=20\n"
              "hash=010e1b2835424f5c697683909daab7c4d1deebf8\n");

    // A track missing from the list is named by its directory.
    g_track_count = 1;
    ASSERT_EQ(con_execute("/savetrackinfo"), 1);
    EXPECT_NE(test_file_text(home.user + "hollow.trackinfo").find("longname=hollow\n"),
              std::string::npos);

    // A file that cannot be written in any base folder is reported, not announced as saved.
    for (const std::string &base : {home.user, home.kq}) {
        // A folder with the file's name cannot be opened for writing whatever rights the account
        // has. It is put in both base folders, so a fallback from one to the other fails too.
        std::filesystem::remove(base + "hollow.trackinfo");
        std::filesystem::create_directory(base + "hollow.trackinfo");
    }
    ASSERT_EQ(con_execute("/savetrackinfo"), 1);
    EXPECT_STREQ(msg_get_line(1), "Can't open '@hollow.trackinfo'");
}

TEST_F(ConTest, SetupRoundTripsThroughTheUserFolder)
{
    TestHome home;
    ASSERT_TRUE(home.make());
    g_setup_widgets.leveling.value = 33;
    g_setup_widgets.arcade.current = 0;
    g_view_slot = 5;
    g_rider_kind[5] = RIDER_AI; // no local bike to apply the setup to
    // The spaces around the name are dropped and the one inside it is kept, so the file is called
    // "my setup".
    ASSERT_EQ(con_execute("/writesetup  my setup  "), 1);
    EXPECT_STREQ(msg_get_line(1), "Setup written");
    std::string text = test_file_text(home.user + "setups/my setup");
    EXPECT_NE(text.find("leveling=33"), std::string::npos);

    // Different from what was written, so the values 33 and 0 can only come back from the file.
    g_setup_widgets.leveling.value = 20;
    g_setup_widgets.arcade.current = 1;
    g_net_info_dirty = 0;
    ASSERT_EQ(con_execute("/readsetup my setup "), 1);
    EXPECT_STREQ(msg_get_line(1), "Setup updated");
    EXPECT_EQ(g_setup_widgets.leveling.value, 33.0);
    EXPECT_EQ(g_setup_widgets.arcade.current, 0);
    EXPECT_EQ(g_net_info_dirty, 1);

    // A file of other lines: keys of the setup taken, CR LF endings and other lines ignored.
    ASSERT_TRUE(test_write_file(home.user + "setups/hand",
                                "leveling=44\r\nno equals sign\nxres=9\nroll_damping=61\n"));
    // The command matches as a prefix, so the name may follow without a space.
    ASSERT_EQ(con_execute("/readsetuphand"), 1);
    EXPECT_EQ(g_setup_widgets.leveling.value, 44.0);
    EXPECT_EQ(g_setup_widgets.roll_damping.value, 61.0);

    // Cleared so that the check after the failed read sees a fresh mark, not the one left by the
    // reads before.
    g_net_info_dirty = 0;
    ASSERT_EQ(con_execute("/readsetup missing"), 1);
    EXPECT_STREQ(msg_get_line(1), "Error reading setup");
    EXPECT_EQ(g_net_info_dirty, 1) << "the tail runs after a failed read";
}

TEST_F(ConTest, SetupNamesStayInsideTheSetupsFolder)
{
    TestHome home;
    ASSERT_TRUE(home.make());
    // A readable file just outside the setups folder. If a name with ".." were followed, leveling
    // would become 77 instead of staying at 20.
    ASSERT_TRUE(test_write_file(home.user + "config", "leveling=77\n"));
    g_setup_widgets.leveling.value = 20;
    for (const char *line : {"/readsetup ../config", "/readsetup ..", "/readsetup",
                             "/readsetup a/b", "/readsetup ..\\config"}) {
        ASSERT_EQ(con_execute(line), 1) << line;
        EXPECT_STREQ(msg_get_line(1), "Error reading setup") << line;
    }
    EXPECT_EQ(g_setup_widgets.leveling.value, 20.0);
    for (const char *line : {"/writesetup ../escaped", "/writesetup ..\\escaped", "/writesetup"}) {
        ASSERT_EQ(con_execute(line), 1) << line;
        EXPECT_STREQ(msg_get_line(1), "Error writing setup") << line;
    }
    EXPECT_FALSE(std::filesystem::exists(home.user + "escaped"));

    // A setups folder that cannot hold files: the failure is said, not "Setup written".
    for (const std::string &base : {home.user, home.kq})
        ASSERT_TRUE(test_write_file(base + "setups", "a file, not a folder"));
    // Both base folders now hold a plain file called "setups", so the folder cannot be made in
    // either of them.
    ASSERT_EQ(con_execute("/writesetup mine"), 1);
    EXPECT_STREQ(msg_get_line(1), "Error writing setup");
}

TEST_F(ConTest, NameDemoTakesTheFirstWordWithTheDemoSuffix)
{
    VfsStream fake{};
    g_demo_record_stream = &fake; // only looked at, never written
    g_demo_record_name[0] = 0;
    run_rows({
        {"/namedemo best lap", 1, "Demo name updated"},
    });
    EXPECT_STREQ(g_demo_record_name, "best.kqdemo");
    // A name that already ends in the suffix does not get it a second time.
    run_rows({{"/namedemo   mine.kqdemo", 1, "Demo name updated"}});
    EXPECT_STREQ(g_demo_record_name, "mine.kqdemo");
    // The name alone would just fill the buffer of DEMO_NAME_CHARS characters and a terminator.
    // The suffix makes it too long, and the old name is kept.
    std::string too_long = "/namedemo " + std::string(DEMO_NAME_CHARS, 'n');
    run_rows({{too_long.c_str(), 1, "Name too long"}});
    EXPECT_STREQ(g_demo_record_name, "mine.kqdemo");
    // The stream is still set, so it is the time trial alone that makes the command refuse.
    g_time_trial = 1;
    run_rows({{"/namedemo other", 1, "Not currently recording a demo"}});
    EXPECT_STREQ(g_demo_record_name, "mine.kqdemo");
}

TEST_F(ConTest, PipeAndCameraCommandsNeedTheViewedBike)
{
    // A zeroed block is enough here, since the commands need little more than a bike in the viewed
    // slot and its class name.
    Bike *bike = (Bike *)calloc(1, sizeof(Bike));
    ASSERT_NE(bike, nullptr);
    bike->def.class_name = "250f";
    g_view_slot = 3;
    g_bikes[3] = bike;
    // No member of the fixture guards the engine sounds, so this one is saved and put back by
    // hand.
    EngineSound saved = g_engine_sounds[3];

    ASSERT_EQ(con_execute("/pipe"), 1);
    EXPECT_STREQ(msg_get_line(1), "Pipe updated");
    EngineSoundParams want{};
    // The defaults the command must use for this bike. The expected tables come from the same
    // function, so the test checks which numbers reach it, not how the taps are computed.
    engsnd_set_pipe(&want, 5.0f, 0.91820717f, -0.85f, 0, 15);
    EXPECT_EQ(memcmp(g_engine_sounds[3].params.tap_delay, want.tap_delay, sizeof want.tap_delay),
              0);
    EXPECT_EQ(memcmp(g_engine_sounds[3].params.tap_gain, want.tap_gain, sizeof want.tap_gain), 0);

    // Values given replace the defaults from the left.
    ASSERT_EQ(con_execute("/pipe 2.5 0.5"), 1);
    // The two given values replace the first two, and -0.85 and the rest stay at their defaults.
    engsnd_set_pipe(&want, 2.5f, 0.5f, -0.85f, 0, 15);
    EXPECT_EQ(memcmp(g_engine_sounds[3].params.tap_delay, want.tap_delay, sizeof want.tap_delay),
              0);

    // Degrees go in and radians are stored, so 90 becomes pi / 2. The angles are checked after the
    // two refused rows, which shows that those rows left the camera alone.
    run_rows({
        {"/camangle 90 -45", 1, "Camera aimed"},
        {"/camangle 10", 1, "Usage: camangle <yaw> <pitch>"},
        {"/camangle nan 3", 1, "Usage: camangle <yaw> <pitch>"},
    });
    EXPECT_NEAR(g_free_cam.yaw, M_PI / 2, 1e-6);
    EXPECT_NEAR(g_free_cam.pitch, -M_PI / 4, 1e-6);
    EXPECT_EQ(g_free_cam.yaw_rate, 0.0f);
    EXPECT_EQ(g_free_cam.pitch_rate, 0.0f);

    g_engine_sounds[3] = saved;
    // The slot is emptied before the block is freed, so no global is left pointing at it.
    g_bikes[3] = nullptr;
    free(bike);
}

TEST_F(ConTest, KeyframesAreAddedListedAndCleared)
{
    g_free_cam.position[0] = 1.5f;
    g_free_cam.position[1] = 2.0f;
    g_free_cam.position[2] = -3.25f;
    g_free_cam.yaw = 0;
    g_free_cam.pitch = 0;
    // Times are printed in seconds at 128 ticks each: 256 ticks give "2.00" and 384 give "3.00".
    g_tick = 256;
    run_rows({{"/addkey", 1, "Keyframe added"}});
    g_tick = 384;
    run_rows({{"/addkey", 1, "Keyframe added"}});
    ASSERT_EQ(g_keyframes.count, 2);
    int before = g_msg_head;
    ASSERT_EQ(con_execute("/listkeys"), 1);
    ASSERT_EQ(g_msg_head, before + 2);
    for (int i = 0; i < 2; i++) {
        const CameraKeyframe *k = (const CameraKeyframe *)util_array_at(&g_keyframes, i);
        char want[160];
        // The rotation is taken from the keyframe itself, so this checks how the line is printed,
        // not how the angles were turned into a rotation.
        snprintf(want, sizeof want,
                 "pos = { 1.50, 2.00, -3.25 }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %s",
                 k->rotation[0], k->rotation[1], k->rotation[2], k->rotation[3],
                 i == 0 ? "2.00" : "3.00");
        EXPECT_STREQ(msg_get_line(2 - i), want);
    }
    run_rows({{"/rmkey", 1, "Keyframe deleted"}});
    EXPECT_EQ(g_keyframes.count, 1);
    run_rows({{"/clearkeys", 1, "Keyframes cleared"}});
    EXPECT_EQ(g_keyframes.count, 0);
}

TEST_F(ConTest, ListFilesShowsEntriesContainingThePatternInAnyCase)
{
    TestHome home;
    ASSERT_TRUE(home.make());
    ASSERT_TRUE(test_write_file(home.kq + "Alpha.txt", "a"));
    ASSERT_TRUE(test_write_file(home.kq + "beta.png", "b"));
    ASSERT_TRUE(test_write_file(home.kq + "alphabet.png", "c"));
    // The command lists the index, so the index has to be built after the files were written.
    ASSERT_EQ(vfs_build_index(), 1);
    ASSERT_EQ(con_execute("/listfiles ALPHA"), 1);
    ASSERT_EQ(g_msg_head, 2);
    std::string a = msg_get_line(2), b = msg_get_line(1);
    EXPECT_EQ(a.rfind("Alpha.txt -> ", 0), 0u) << a;
    EXPECT_EQ(b.rfind("alphabet.png -> ", 0), 0u) << b;

    msg_clear_ring();
    // Counting starts again from zero, so the head below equals the number of entries listed: the
    // three files.
    g_msg_head = 0;
    ASSERT_EQ(con_execute("/listfiles"), 1);
    EXPECT_EQ(g_msg_head, 3) << "no pattern: every entry";
}

} // namespace
