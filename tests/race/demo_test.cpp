// Tests of recorded races: header reading by table, a header written and read back, a scripted
// race recorded and replayed pose for pose, the online recorder, "namedemo" and failed saves.
#include <gtest/gtest.h>
#include <math.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bike/bike_create.h"
#include "bike/bike_snapshot.h"
#include "engine/vfs/vfs.h"
#include "race/demo.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "tests/race/race_start_fixture.h"
#include "tests/support/file_limit.h"

using namespace race_test;

namespace {

// The fields of a packed snapshot: offset and width in bytes.
struct Field {
    int offset, bytes;
};
// The entries leave no gap from byte 0 to byte 38. The first three, three bytes each, are the
// frame position, which the replay test compares exactly.
const Field FIELDS[] = {{0, 3},  {3, 3},  {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2},
                        {17, 1}, {18, 1}, {19, 1}, {20, 2}, {22, 2}, {24, 2}, {26, 2},
                        {28, 2}, {30, 2}, {32, 2}, {34, 1}, {35, 1}, {36, 1}, {37, 2}};

// Reads the field little-endian by starting at its last byte: the bytes 01 02 03 give 0x030201.
// Fields are at most three bytes wide, so the value still fits an int when the replay test
// subtracts two of them.
uint32_t value_of(const uint8_t *snap, const Field &f)
{
    uint32_t v = 0;
    for (int i = f.bytes - 1; i >= 0; i--)
        v = v << 8 | snap[f.offset + i];
    return v;
}

// This and the next two functions stand in for the network queries in g_results_net_ops, so the
// online tests need no connection.
int yes()
{
    return 1;
}
int no()
{
    return 0;
}
int slot_zero()
{
    return 0;
}

// Fixture for recording and replaying in one process. A test either leaves a recording in the
// demos folder or writes its own bytes to `file`, then opens it through the same globals the game
// uses.
class DemoTest : public RaceStartTest {
  protected:
    GlobalGuard<const char *> path_guard{g_demo_play_path};
    GlobalGuard<char[DEMO_NAME_CHARS + 1]> name_guard{g_demo_record_name};
    GlobalGuard<int> header_guard{g_demo_header_bytes};
    GlobalGuard<int> version_guard{g_demo_version};
    // g_demo_play_path borrows this string's buffer after open_text, so the string must not change
    // while that path is in use.
    std::string file; // a demo written by a test, replayed through g_demo_play_path

    void SetUp() override
    {
        RaceStartTest::SetUp();
        demo_install_hooks();
        // Goes after the base set-up and the demo hooks, so that the scripted riders are what
        // race_tick ends up calling.
        g_race_tick_ops.ai_update = scripted_controls;
        // With no play path demo_play_open reads demos/default.kqdemo, which is how the tests
        // replay what they just recorded. The empty record name likewise makes a recording end up
        // under that default name.
        g_demo_play_path = nullptr;
        g_demo_record_name[0] = 0;
        file = test_data_tree() + "demo-test.kqdemo";
        // Several tests check which files exist or list the whole folder, so leftovers of an
        // earlier run must go first.
        std::filesystem::remove_all(demos());
    }
    void TearDown() override
    {
        RaceStartTest::TearDown();
        std::filesystem::remove(file);
        std::filesystem::remove_all(demos());
    }
    static std::string demos() { return std::string(vfs_base_dir(0)) + "demos"; }
    // Returns what demo_play_open returns. After a 1 the play stream is open and the caller has to
    // close it with race_close_demos.
    int open_text(const std::string &bytes)
    {
        write_file(file, bytes);
        g_demo_play_path = file.c_str();
        return demo_play_open();
    }
};

TEST_F(DemoTest, HeaderTable)
{
    // One demo text and what reading it must give. The defaults let a refused row stop after `ok`,
    // and a null skin means the reader must report none. The first line holds version, riders,
    // ticks, laps and start tick; without the last value the start is 1792, which is 14 s at 128
    // ticks a second.
    struct Case {
        const char *what;
        std::string text;
        int ok, version = 0, riders = 0, ticks = 0, laps = 0, start = 0;
        const char *bike = nullptr, *rider_skin = nullptr, *head_skin = nullptr, *number = nullptr;
    } cases[] = {
        {"version 5, all values",
         "KQ05 1 9000 3 1800\ntrk\nyz125|@a.png|@b.png|@c.png|@d.png\n17\n", 1, 5, 1, 9000, 3, 1800,
         "yz125", "@a.png", "@d.png", "17"},
        {"version 4", "KQ04 1 0 2 1700\ntrk\nkx125\n5\n", 1, 4, 1, 0, 2, 1700, "kx125", nullptr,
         nullptr, "5"},
        {"version 6 refused", "KQ06 1 0 2 1700\ntrk\nkx125\n5\n", 0},
        {"four values: drop at 14 s", "KQ05 1 0 4\ntrk\nkx125\n5\n", 1, 5, 1, 0, 4, 1792, "kx125",
         nullptr, nullptr, "5"},
        {"three values: no laps", "KQ05 1 6400\ntrk\nkx125\n5\n", 1, 5, 1, 6400, 0, 1792, "kx125",
         nullptr, nullptr, "5"},
        {"two values refused", "KQ05 1\ntrk\nkx125\n5\n", 0},
        {"four-digit number keeps three", "KQ05 1 0 1 9\ntrk\nkx125||||\n1234\n", 1, 5, 1, 0, 1, 9,
         "kx125", nullptr, nullptr, "123"},
        {"sixth bar ends the head skin", "KQ05 1 0 1 9\ntrk\nkx125|||||@h.png|x\n1\n", 1, 5, 1, 0,
         1, 9, "kx125", nullptr, nullptr, "1"},
        {"crlf lines", "KQ05 1 0 1 9\r\ntrk\r\nkx125|@a.png\r\n42\r\n", 1, 5, 1, 0, 1, 9, "kx125",
         "@a.png", nullptr, "42"},
        {"skins leaving the tree count as none",
         "KQ05 1 0 1 9\ntrk\nkx125|/etc/passwd|@../x.png|@/abs.png|@ok/../h.png\n1\n", 1, 5, 1, 0,
         1, 9, "kx125", nullptr, nullptr, "1"},
        {"no riders", "KQ05 0 0 1 9\ntrk\n", 1, 5, 0, 0, 1, 9},
        {"161 riders refused", "KQ05 161 0 1 9\ntrk\n", 0},
        {"negative riders refused", "KQ05 -1 0 1 9\ntrk\n", 0},
        {"missing number line", "KQ05 1 0 1 9\ntrk\nkx125\n", 0},
        {"track line without newline", "KQ05 0 0 1 9\ntrk", 0},
        {"empty file", "", 0},
    };
    for (const Case &c : cases) {
        // No row expects -7, so a value the reader failed to set cannot pass by being left over
        // from the row before.
        g_race_ticks = g_race_laps = g_start_tick = -7;
        int ok = open_text(c.text);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(g_demo_play_stream != nullptr, c.ok == 1) << c.what;
        // A header can fail late: the row without a number line has already given its track and
        // bike. Even then no count, track or rider may remain.
        if (!ok) {
            EXPECT_EQ(g_demo_rider_count, 0) << c.what;
            EXPECT_EQ(g_demo_track_dir, nullptr) << c.what;
            EXPECT_EQ(g_demo_riders[0].bike, nullptr) << c.what;
            continue;
        }
        EXPECT_EQ(g_demo_version, c.version) << c.what;
        EXPECT_EQ(g_demo_rider_count, c.riders) << c.what;
        EXPECT_EQ(g_race_ticks, c.ticks) << c.what;
        EXPECT_EQ(g_race_laps, c.laps) << c.what;
        EXPECT_EQ(g_start_tick, c.start) << c.what;
        EXPECT_STREQ(g_demo_track_dir, "trk") << c.what;
        // The texts hold a header and no snapshots, so the header size is the whole text, carriage
        // returns included.
        EXPECT_EQ(g_demo_header_bytes, (int)c.text.size()) << c.what;
        if (c.riders) {
            const RaceRider &r = g_demo_riders[0];
            EXPECT_STREQ(r.bike, c.bike) << c.what;
            EXPECT_STREQ(r.number, c.number) << c.what;
            // The "-" stands for a null skin, which keeps null out of the string comparison and
            // tells an absent skin from an empty one.
            EXPECT_EQ(std::string(r.rider_skin ? r.rider_skin : "-"),
                      c.rider_skin ? c.rider_skin : "-")
                << c.what;
            EXPECT_EQ(std::string(r.head_skin ? r.head_skin : "-"), c.head_skin ? c.head_skin : "-")
                << c.what;
        }
        // The next row rewrites the same file, so the stream is closed first.
        race_close_demos();
    }
}

TEST_F(DemoTest, RecordedHeaderReadsBackWithItsEmptySkins)
{
    // The slots have gaps on purpose: the demo numbers its riders without them, so slots 0, 3 and
    // 7 come back as riders 0, 1 and 2. The request 1000 + 27 yields the rider with number 27.
    start(requests({{0, 2}, {3, 2}, {7, 1000 + 27}}), 5000, 2);
    ASSERT_EQ(bikes(), 3);
    g_start_tick = 1777;
    demo_record_start();
    ASSERT_NE(g_demo_record_stream, nullptr);
    demo_record_close();
    ASSERT_EQ(g_demo_record_stream, nullptr);
    ASSERT_TRUE(std::filesystem::exists(demos() + "/default.kqdemo"));
    const int slots[] = {0, 3, 7};
    std::vector<std::string> numbers, models;
    for (int s : slots) {
        numbers.push_back(bike_get_number(g_bikes[s]));
        models.push_back(bike_get_model_name(g_bikes[s]));
    }
    // Cleared so that the 5000 ticks and 2 laps checked below can only come from the file.
    g_race_ticks = g_race_laps = 0;
    ASSERT_EQ(demo_play_open(), 1);
    EXPECT_EQ(g_demo_rider_count, 3);
    EXPECT_EQ(g_race_ticks, 5000);
    EXPECT_EQ(g_race_laps, 2);
    EXPECT_EQ(g_start_tick, 1777);
    EXPECT_STREQ(g_demo_track_dir, dir_name.c_str());
    for (int i = 0; i < 3; i++) {
        const RaceRider &r = g_demo_riders[i];
        EXPECT_EQ(std::string(r.bike), models[(size_t)i]);
        EXPECT_EQ(std::string(r.number), numbers[(size_t)i]);
        const char *own = bike_get_rider_texture_name(g_bikes[slots[i]]);
        // An absent skin, written empty, reads back as absent.
        EXPECT_EQ(std::string(r.rider_skin ? r.rider_skin : "-"), own ? own : "-");
    }
    EXPECT_STREQ(g_demo_riders[2].number, "27");
}

// Records three scripted riders, then replays the file and packs each bike again after every tick
// to compare it with the recorded bytes.
TEST_F(DemoTest, RecordedRaceReplaysPoseForPose)
{
    const int ticks = 200;
    std::vector<int> req = requests({{0, 2}, {2, 2}, {5, 2}});
    // The second argument asks for a replay and the third for a recording; the race_start further
    // down swaps them.
    race_start(req.data(), 0, 1, 0, 3, 0);
    ASSERT_NE(g_demo_record_stream, nullptr);
    g_start_tick = 0; // ride off at once so the poses change from tick to tick
    for (int i = 0; i < ticks; i++)
        race_tick();
    race_close_demos();
    std::string recorded = read_file(demos() + "/default.kqdemo");
    // Finds where the snapshots begin by counting lines: the value line and the track line here,
    // then a bike line and a number line for each of three riders, eight in all. It counts from
    // the front because snapshot bytes may themselves contain a newline.
    size_t header = recorded.find("\n", recorded.find("\n") + 1) + 1;
    for (int i = 0; i < 6; i++)
        header = recorded.find("\n", header) + 1;
    const size_t set = 3 * BIKE_SNAPSHOT_SIZE;
    // 200 ticks make 201 sets: set 0 is the pose right after race_start, and set k the pose after
    // k ticks.
    ASSERT_EQ(recorded.size() - header, (size_t)(ticks + 1) * set) << "a record set per tick";

    // Compares the first rider's position in the first and last sets. If nobody moved, a replay
    // stuck on one set would pass the checks below.
    EXPECT_NE(recorded.compare(header, 9, recorded, header + ticks * set, 9), 0)
        << "the riders moved during the recording";

    // The replay: every slot request 0 takes the next recorded rider.
    race_start(requests({}).data(), 1, 0, 0, 3, 0);
    ASSERT_NE(g_demo_play_stream, nullptr);
    EXPECT_EQ(g_demo_header_bytes, (int)header);
    ASSERT_EQ(bikes(), 3);
    int worst = 0;
    // Compares before ticking, so k = 0 checks the pose race_start itself applied.
    for (int k = 0; k <= ticks; k++) {
        for (int r = 0; r < 3; r++) {
            ASSERT_NE(g_bikes[r], nullptr);
            EXPECT_EQ(g_rider_kind[r], RIDER_REMOTE);
            uint8_t now[BIKE_SNAPSHOT_SIZE];
            bike_pack_snapshot(g_bikes[r], now);
            const uint8_t *want = (const uint8_t *)recorded.data() + header + k * set +
                                  (size_t)r * BIKE_SNAPSHOT_SIZE;
            for (const Field &f : FIELDS) {
                // Unpacking and packing again may round a field to the neighbouring value, so a
                // difference of 1 is accepted at the end, except in the position bytes, which must
                // match exactly.
                int d = abs((int)value_of(now, f) - (int)value_of(want, f));
                worst = std::max(worst, d);
            }
            ASSERT_EQ(memcmp(now, want, 9), 0) << "frame position, tick " << k << " rider " << r;
        }
        // No tick follows the last comparison, so the single race_tick after the loop is the first
        // to find no record left.
        if (k < ticks)
            race_tick();
    }
    EXPECT_LE(worst, 1) << "every field re-packs to the record, or next to it";
    // Past the last whole record the riders fall silent.
    race_tick();
    for (int r = 0; r < 3; r++)
        EXPECT_EQ(g_engine_sounds[r].gain, 0.0f) << r;
}

// Drives the online recorder by hand: the snapshots come from the pushed history, and g_tick and
// the last receive ticks are set directly to hit the limits exactly.
TEST_F(DemoTest, OnlineRecorderWaitsForTheLagAndParksSilentRiders)
{
    g_results_net_ops.online = yes;
    g_results_net_ops.own_slot = slot_zero;
    g_results_net_ops.player_in_race = yes;
    g_bikes[0] = bike_create("rm125", 1, "1", nullptr, nullptr, nullptr, nullptr);
    g_rider_kind[0] = RIDER_LOCAL;
    g_bikes[1] = bike_create("rm125", 2, "2", nullptr, nullptr, nullptr, nullptr);
    g_rider_kind[1] = RIDER_REMOTE;
    g_net_bike_skin[1] = "@b1.png";
    race_clear_net_riders();
    g_net_bike_skin[1] = "@net-bike.png";
    uint8_t snap[BIKE_SNAPSHOT_SIZE];
    // Every tick of both riders gets the same bytes, so the expected output does not depend on
    // which history tick the recorder picks, and any changed byte comes from parking.
    memset(snap, 0x77, sizeof snap);
    for (int t = 0; t <= 200; t++) {
        race_push_history(0, t, snap);
        race_push_history(1, t, snap);
    }
    demo_record_start();
    ASSERT_NE(g_demo_record_stream, nullptr);
    // One tick too early: this call must write nothing. The two calls at tick 300 then write one
    // set of two riders each.
    g_tick = 126;
    demo_record_tick_online();
    g_tick = 300;
    g_net_last_rx_tick[1] = 300 - 127; // heard from 127 ticks ago: still live
    demo_record_tick_online();
    g_net_last_rx_tick[1] = 300 - 128; // a second: silent
    // By its age of 300 ticks this slot would count as silent too, so its unchanged snapshot shows
    // that the own slot is exempt.
    g_net_last_rx_tick[0] = 0;         // the player's own slot is never silent
    demo_record_tick_online();
    demo_record_close();
    std::string text = read_file(demos() + "/default.kqdemo");
    ASSERT_NE(text.find("rm125||@net-bike.png||\n2\n"), std::string::npos) << text;
    ASSERT_EQ(text.rfind("KQ05 2 ", 0), 0u);
    // Two sets of two riders: the last four snapshots are player, remote, player, remote. The
    // header must end exactly where they begin.
    std::string body = text.substr(text.size() - 4 * BIKE_SNAPSHOT_SIZE);
    ASSERT_EQ(text.size() - body.size(), text.find("\n2\n") + 3) << "nothing before tick 127";
    std::string live(BIKE_SNAPSHOT_SIZE, '\x77');
    EXPECT_EQ(body.substr(0, BIKE_SNAPSHOT_SIZE), live);
    EXPECT_EQ(body.substr(BIKE_SNAPSHOT_SIZE, BIKE_SNAPSHOT_SIZE), live);
    EXPECT_EQ(body.substr(2 * BIKE_SNAPSHOT_SIZE, BIKE_SNAPSHOT_SIZE), live) << "own slot";
    // A parked rider keeps its snapshot except for the three position fields, bytes 0 to 8, and
    // the last field, bytes 37 and 38, which become zero.
    std::string parked = live;
    for (int i = 0; i < 9; i++)
        parked[(size_t)i] = 0;
    parked[37] = parked[38] = 0;
    EXPECT_EQ(body.substr(3 * BIKE_SNAPSHOT_SIZE), parked);
    race_clear_net_riders();
    // A spectator records the others but not the player.
    g_results_net_ops.player_in_race = no;
    EXPECT_EQ(demo_is_recorded(0, 1, 0), 0);
    EXPECT_EQ(demo_is_recorded(1, 1, 0), 1);
    EXPECT_EQ(demo_is_recorded(1, 0, 1), 0) << "offline a remote bike is a replay";
}

TEST_F(DemoTest, NamedemoRenamesAndTheNextRaceOverwritesTheDefault)
{
    // Separators of either style, the parent folder and an empty name are refused, so a name
    // cannot lead out of the demos folder.
    for (const char *bad : {"a/b.kqdemo", "..", "x\\y", ""})
        EXPECT_EQ(demo_set_record_name(bad), 0) << bad;
    start(requests({{0, 2}}));
    ASSERT_EQ(demo_set_record_name("mine.kqdemo"), 1);
    demo_record_start();
    demo_record_close();
    EXPECT_TRUE(std::filesystem::exists(demos() + "/mine.kqdemo"));
    EXPECT_FALSE(std::filesystem::exists(demos() + "/default.kqdemo"));
    EXPECT_EQ(g_demo_record_name[0], 0) << "the name is used once";
    std::string mine = read_file(demos() + "/mine.kqdemo");

    demo_record_start();
    demo_record_close();
    // Marks this header: its value line ends in 99, which tells the second default recording from
    // the first.
    g_start_tick = 99;
    demo_record_start();
    demo_record_close();
    std::string second = read_file(demos() + "/default.kqdemo");
    EXPECT_NE(second.find(" 99\n"), std::string::npos) << "the last race replaced the default";
    EXPECT_EQ(read_file(demos() + "/mine.kqdemo"), mine);

    // A name already taken is not overwritten: the demo stays the default and that is told.
    ASSERT_EQ(demo_set_record_name("mine.kqdemo"), 1);
    demo_record_start();
    demo_record_close();
    EXPECT_EQ(read_file(demos() + "/mine.kqdemo"), mine);
    EXPECT_TRUE(std::filesystem::exists(demos() + "/default.kqdemo"));
}

// Lets a recording run into a file size limit and checks that the earlier demo survives and
// nothing else stays behind.
TEST_F(DemoTest, ARecordingThatCannotBeWrittenKeepsTheOldDemo)
{
    start(requests({{0, 2}, {1, 2}}));
    demo_record_start();
    demo_record_close();
    std::string old = read_file(demos() + "/default.kqdemo");
    ASSERT_FALSE(old.empty());
    // The limit leaves room for the header but not for the race. Two riders take at least 78 bytes
    // a tick, so 100 ticks need 7800 bytes or more against the 2000 to spare.
    int status = test_run_with_file_limit(old.size() + 2000, [] {
        demo_set_record_name("never.kqdemo");
        race_start(requests({{0, 2}, {1, 2}}).data(), 0, 1, 0, 3, 0);
        for (int i = 0; i < 100 && g_demo_record_stream; i++)
            race_tick();
        // Read before race_close_demos, which closes the stream anyway and would hide whether the
        // failed write had stopped the recording.
        int stopped = g_demo_record_stream == nullptr;
        race_close_demos();
        return stopped ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "the full file stopped the recording";
    EXPECT_EQ(read_file(demos() + "/default.kqdemo"), old);
    EXPECT_FALSE(std::filesystem::exists(demos() + "/never.kqdemo"));
    std::vector<std::string> left;
    for (auto &e : std::filesystem::directory_iterator(demos()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"default.kqdemo"}) << "no temporary file left";
}

} // namespace
