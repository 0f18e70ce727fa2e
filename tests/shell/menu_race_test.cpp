// Tests of the race menus without a window: the arguments the pages hand to race start (new
// race with its lineup rotation, playback and race against, time trial, series events), the
// paged lists' cursor rules, the series grid order and the standings cell texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "net/net_client.h"
#include "race/demo.h"
#include "race/race_start.h"
#include "race/series.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/main_loop.h"
#include "shell/main_options.h"
#include "shell/main_start.h"
#include "shell/menu.h"
#include "shell/menu_race.h"
#include "shell/menu_race_series.h"
#include "tests/support/global_guard.h"
#include "tests/support/menu_keys.h"

namespace {

// One call of race start as the pages made it.
struct StartCall {
    bool time_trial; // no request array
    std::vector<int> requests;
    int play, record, ticks, laps, skill;
    int screen;       // g_menu_screen at the call: the menu is closed first
    int resets;       // network resets before the call
    std::string demo; // g_demo_play_path at the call
};
std::vector<StartCall> g_calls;
int g_resets;

void record_start(const int *requests, int play, int record, int ticks, int laps, int skill)
{
    StartCall c{
        !requests, {},    play,          record,   ticks,
        laps,      skill, g_menu_screen, g_resets, g_demo_play_path ? g_demo_play_path : ""};
    if (requests)
        c.requests.assign(requests, requests + MAX_RIDERS);
    g_calls.push_back(c);
}

void record_reset(void)
{
    g_resets++;
}

class MenuRaceTest : public ::testing::Test {
  protected:
    GlobalGuard<int[MENU_KEY_COUNT]> keys{g_menu_keys};
    GlobalGuard<int> screen{g_menu_screen}, cursor{g_menu_cursor}, block{g_menu_key_block};
    GlobalGuard<MenuRaceOps> ops{g_menu_race_ops};
    GlobalGuard<UiChoice[CFG_SLOT_COUNT]> slots{g_slot_choices};
    GlobalGuard<int[MAX_RIDERS]> requests{g_slot_requests};
    GlobalGuard<UiChoice> record{g_record_choice}, skill{g_skill_choice}, track{g_track_choice};
    GlobalGuard<UiChoice> mode{g_playback_mode_choice};
    GlobalGuard<UiSlider> minutes{g_minutes_slider}, laps{g_laps_slider};
    GlobalGuard<MainOptions> options{g_main_options};
    GlobalGuard<UiChoice *> chooser{g_chooser_choice};
    GlobalGuard<void (*)(int)> callback{g_chooser_callback};
    GlobalGuard<int> chooser_return{g_chooser_return_screen}, chooser_page{g_chooser_page};
    GlobalGuard<const char *> chooser_title{g_chooser_title};
    GlobalGuard<char **> demo_paths{g_demo_list_paths}, demo_names{g_demo_list_names};
    GlobalGuard<int> demo_count{g_demo_list_count}, demo_page{g_demo_list_page};
    GlobalGuard<const char *> play_path{g_demo_play_path};
    GlobalGuard<SeriesInfo *> series{g_series};
    GlobalGuard<int> series_count{g_series_count}, selected{g_series_selected};
    GlobalGuard<int> racing{g_series_racing}, event_racing{g_series_event_racing};
    GlobalGuard<int> series_page{g_series_page};
    GlobalGuard<int> msg_head{g_msg_head};

    std::vector<const char *> items;
    UiChoice listed{"Listed", nullptr, 0, 0, {-1, -1, -1, -1}};

    void SetUp() override
    {
        test_set_menu_keys();
        g_menu_key_block = 0;
        g_menu_race_ops = {record_start, record_reset};
        g_calls.clear();
        g_resets = 0;
        g_main_options.rotate_lineup = 0;
        g_series_racing = g_series_event_racing = -1;
    }
    void press(std::initializer_list<int> codes)
    {
        for (int code : codes)
            menu_handle_key(code);
    }
    void list_of(int count)
    {
        static char texts[64][16];
        items.clear();
        for (int i = 0; i < count; i++) {
            snprintf(texts[i], sizeof texts[i], "i%d", i);
            items.push_back(texts[i]);
        }
        listed.items = items.data();
        listed.count = count;
        listed.current = 0;
    }
};

// --- new race ------------------------------------------------------------------------------------

TEST_F(MenuRaceTest, NewRaceFromTheMainMenuWithKeysOnly)
{
    g_menu_screen = MENU_MAIN;
    g_menu_cursor = 0;
    g_skill_choice.current = 2;
    press({K_ENTER}); // "New Race"
    EXPECT_EQ(g_menu_screen, MENU_NEW_RACE);
    press({K_DOWN, K_ENTER}); // "Start"
    ASSERT_EQ(g_calls.size(), 1u);
    const StartCall &c = g_calls[0];
    EXPECT_EQ(c.screen, MENU_NONE) << "the menu is closed before the race starts";
    EXPECT_EQ(c.resets, 1);
    EXPECT_FALSE(c.time_trial);
    EXPECT_EQ(c.play, 0);
    EXPECT_EQ(c.record, 0);
    EXPECT_EQ(c.ticks, 0) << "0 minutes: no time limit";
    EXPECT_EQ(c.laps, 5);
    EXPECT_EQ(c.skill, 2);
    // The default grid: robots at gates 18, 19, 21..23, the player at gate 20.
    std::vector<int> expected(MAX_RIDERS, 0);
    expected[17] = expected[18] = expected[20] = expected[21] = expected[22] = 2;
    expected[19] = 1;
    EXPECT_EQ(c.requests, expected);
}

TEST_F(MenuRaceTest, NewRaceMinutesAndLaps)
{
    struct {
        double minutes, laps;
        int ticks, whole_laps;
    } rows[] = {{0, 5, 0, 5}, {1, 0, 7680, 0}, {60, 50, 460800, 50}, {2.5, 3, 19200, 3}};
    for (const auto &r : rows) {
        g_calls.clear();
        g_minutes_slider.value = r.minutes;
        g_laps_slider.value = r.laps;
        menu_start_new_race();
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].ticks, r.ticks) << r.minutes;
        EXPECT_EQ(g_calls[0].laps, r.whole_laps);
    }
}

TEST_F(MenuRaceTest, LineupRotationMovesEveryChoice)
{
    struct {
        int rotation;
        std::vector<int> gates; // gate index (0-based) -> expected choice, others Empty
        std::vector<int> where;
    } rows[] = {
        {0, {2, 2, 1, 2, 2, 2}, {17, 18, 19, 20, 21, 22}},
        {1, {2, 2, 1, 2, 2, 2}, {18, 19, 20, 21, 22, 23}},
        {39, {1}, {39}}, // gate 1's "Human" (set below) reaches gate 40, the rest drop out
        {-1, {2, 2, 1, 2, 2, 2}, {16, 17, 18, 19, 20, 21}},
        {-161, {2, 2, 1, 2, 2, 2}, {16, 17, 18, 19, 20, 21}},
        {INT_MIN, {}, {}}, // a true modulo: 32 slots on, every choice beyond gate 40
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.rotation);
        GlobalGuard<UiChoice[CFG_SLOT_COUNT]> keep(g_slot_choices);
        if (r.rotation == 39) {
            for (auto &c : g_slot_choices)
                c.current = 0;
            g_slot_choices[0].current = 1;
        }
        g_main_options.rotate_lineup = r.rotation;
        g_calls.clear();
        menu_start_new_race();
        ASSERT_EQ(g_calls.size(), 1u);
        std::vector<int> expected(CFG_SLOT_COUNT, 0);
        for (size_t k = 0; k < r.where.size(); k++)
            expected[r.where[k]] = r.gates[k];
        if (r.rotation == INT_MIN) // INT_MIN mod 160 = 32: gate 18's robot lands on no gate
            expected.assign(CFG_SLOT_COUNT, 0);
        std::vector<int> got;
        for (const auto &c : g_slot_choices)
            got.push_back(c.current);
        EXPECT_EQ(got, expected);
        // The race itself started with the grid as chosen; the turned one waits for the next.
        EXPECT_EQ(g_calls[0].requests[r.rotation == 39 ? 0 : 19], 1);
    }
}

// --- chooser -------------------------------------------------------------------------------------

TEST_F(MenuRaceTest, TrackChoiceOpensTheChooserAndPicks)
{
    const char *tracks[] = {"Alpha", "Bravo", "Charlie"};
    g_track_choice.items = tracks;
    g_track_choice.count = 3;
    g_track_choice.current = 0;
    g_menu_screen = MENU_NEW_RACE;
    g_menu_cursor = 2;
    press({K_RIGHT});
    EXPECT_EQ(g_track_choice.current, 1) << "right steps the choice in place";
    EXPECT_EQ(g_menu_screen, MENU_NEW_RACE);
    press({K_ENTER});
    EXPECT_EQ(g_menu_screen, MENU_CHOOSER);
    EXPECT_STREQ(g_chooser_title, "Choose Track");
    EXPECT_EQ(g_chooser_return_screen, MENU_NEW_RACE);
    EXPECT_STREQ(g_chooser_items[2].label, "Charlie");
    EXPECT_EQ(g_chooser_items[3].label, nullptr);
    press({K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_ENTER}); // cancel, prev, Alpha, Bravo, Charlie
    EXPECT_EQ(g_menu_screen, MENU_NEW_RACE);
    EXPECT_EQ(g_menu_cursor, 0);
    EXPECT_EQ(g_track_choice.current, 2);
}

TEST_F(MenuRaceTest, ChooserPagingAndEmptySlots)
{
    struct Step {
        int key, cursor, page;
    };
    struct {
        int count;
        int start_cursor;
        std::vector<Step> steps;
    } rows[] = {
        // No items: the cursor passes the empty slots between "Prev Page" and "Next Page".
        {0, 1, {{K_DOWN, 22, 0}, {K_UP, 1, 0}, {K_ENTER, 1, 0}}},
        // Exactly 20: one page; down from item 20 reaches "Next Page", which does nothing.
        {20, 21, {{K_DOWN, 22, 0}, {K_ENTER, 22, 0}, {K_DOWN, 22, 0}, {K_UP, 21, 0}}},
        // 21: "Next Page" shows a page of one; the cursor skips its nineteen empty slots.
        {21,
         22,
         {{K_ENTER, 22, 1},
          {K_UP, 2, 1},
          {K_DOWN, 22, 1},
          {K_ENTER, 22, 1},
          {K_UP, 2, 1},
          {K_UP, 1, 1},
          {K_ENTER, 1, 0},
          {K_ENTER, 1, 0}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.count);
        list_of(r.count);
        g_menu_screen = MENU_TIME_TRIAL;
        menu_open_chooser(&listed, menu_chooser_pick, "Pick");
        EXPECT_EQ(g_menu_cursor, 0);
        g_menu_cursor = r.start_cursor;
        for (const Step &s : r.steps) {
            menu_handle_key(s.key);
            EXPECT_EQ(g_menu_cursor, s.cursor);
            EXPECT_EQ(g_chooser_page, s.page);
        }
        EXPECT_EQ(menu_list_last_page(r.count), r.count > 20 ? 1 : 0);
    }
    // The one item of the second page picks index 20.
    list_of(21);
    g_menu_screen = MENU_TIME_TRIAL;
    menu_open_chooser(&listed, menu_chooser_pick, "Pick");
    g_menu_cursor = 22;
    press({K_ENTER, K_UP, K_ENTER});
    EXPECT_EQ(g_menu_screen, MENU_TIME_TRIAL);
    EXPECT_EQ(listed.current, 20);
}

TEST_F(MenuRaceTest, ChooserReopensOnPageZero)
{
    list_of(45);
    g_menu_screen = MENU_NEW_RACE;
    menu_open_chooser(&listed, menu_chooser_pick, "Pick");
    g_menu_cursor = 22;
    press({K_ENTER, K_ENTER, K_ENTER});
    EXPECT_EQ(g_chooser_page, 2) << "clamped to the last page";
    g_menu_cursor = 0;
    press({K_ENTER});
    EXPECT_EQ(g_menu_screen, MENU_NEW_RACE);
    menu_open_chooser(&listed, menu_chooser_pick, "Pick");
    EXPECT_EQ(g_chooser_page, 0);
    EXPECT_STREQ(g_chooser_items[0].label, "i0");
}

TEST_F(MenuRaceTest, BikeChosenChangesOnlyAnotherBike)
{
    GlobalGuard<UiChoice> bike(g_bike_choice), skin(g_bike_skin_choice);
    GlobalGuard<int> dirty(g_net_info_dirty);
    g_net_info_dirty = 0;
    const int current = g_bike_choice.current;
    menu_bike_chosen(current);
    EXPECT_EQ(g_net_info_dirty, 0);
    menu_bike_chosen(current + 1);
    EXPECT_EQ(g_bike_choice.current, current + 1);
    EXPECT_EQ(g_net_info_dirty, 1);
    EXPECT_EQ(g_bike_skin_choice.current, 0);
}

// --- playback and time trial ---------------------------------------------------------------------

TEST_F(MenuRaceTest, PlaybackAndRaceAgainst)
{
    char p0[] = "demos/default.kqdemo", p1[] = "demos/fast.kqdemo";
    char n0[] = "default", n1[] = "fast";
    char *paths[] = {p0, p1}, *names[] = {n0, n1};
    g_demo_list_paths = paths;
    g_demo_list_names = names;
    g_demo_list_count = 2;
    g_demo_list_page = 0;
    struct {
        int mode, record, item, human_gate; // human_gate -1: no "Human" slot
        int want_slot, want_record;
        bool refused;
    } rows[] = {
        {0, 1, 1, 19, -1, 0, false}, // playback only: every slot replays, nothing recorded
        {1, 0, 1, -1, 0, 0, false},  // race against with no "Human": the player takes slot 0
        {1, 1, 1, 4, 4, 1, false},   // the first "Human" gate
        {1, 1, 0, 4, 4, 0, true},    // into the file being played: refused
        {1, 0, 0, 4, 4, 0, false},   // not asked to record: nothing to refuse
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << r.mode << " " << r.record << " " << r.item);
        GlobalGuard<UiChoice[CFG_SLOT_COUNT]> keep(g_slot_choices);
        for (auto &c : g_slot_choices)
            c.current = 2;
        if (r.human_gate >= 0)
            g_slot_choices[r.human_gate].current = g_slot_choices[r.human_gate + 3].current = 1;
        g_playback_mode_choice.current = r.mode;
        g_record_choice.current = r.record;
        g_calls.clear();
        g_resets = 0;
        const int head = g_msg_head;
        g_menu_screen = MENU_PLAYBACK;
        g_menu_cursor = 2 + r.item; // Prev Page is item 2, the entries follow
        press({K_DOWN, K_ENTER});
        ASSERT_EQ(g_calls.size(), 1u);
        const StartCall &c = g_calls[0];
        EXPECT_EQ(c.screen, MENU_NONE);
        EXPECT_EQ(c.resets, 1);
        EXPECT_EQ(c.play, 1);
        EXPECT_EQ(c.record, r.want_record);
        EXPECT_EQ(c.ticks, 0);
        EXPECT_EQ(c.laps, 10);
        EXPECT_EQ(c.demo, std::string("@") + paths[r.item]);
        std::vector<int> expected(MAX_RIDERS, 0);
        if (r.want_slot >= 0)
            expected[r.want_slot] = 1;
        EXPECT_EQ(c.requests, expected);
        EXPECT_EQ(g_demo_play_path, nullptr) << "cleared after the start";
        const bool shown = g_msg_head != head &&
                           strstr(g_msg_ring[(g_msg_head + MSG_RING_LINES - 1) % MSG_RING_LINES],
                                  MENU_PLAYBACK_RECORD_REFUSED) != nullptr;
        EXPECT_EQ(shown, r.refused);
    }
}

TEST_F(MenuRaceTest, TimeTrialStart)
{
    g_skill_choice.current = 1;
    g_menu_screen = MENU_TIME_TRIAL;
    g_menu_cursor = 0;
    press({K_DOWN, K_ENTER});
    ASSERT_EQ(g_calls.size(), 1u);
    const StartCall &c = g_calls[0];
    EXPECT_TRUE(c.time_trial);
    EXPECT_EQ(c.screen, MENU_NONE);
    EXPECT_EQ(c.resets, 1);
    EXPECT_EQ(c.play, 0);
    EXPECT_EQ(c.record, 0);
    EXPECT_EQ(c.ticks, 0);
    EXPECT_EQ(c.laps, 1000);
    EXPECT_EQ(c.skill, 1);
}

// --- series --------------------------------------------------------------------------------------

// A series of n roster riders numbered 100 + i with `events` events; every `round_every`-th event
// (1-based) ends a round.
struct TestSeries {
    SeriesInfo info{};
    std::vector<SeriesEvent> events;
    TestSeries(int n, int count, int round_every)
    {
        events.resize((size_t)count);
        for (int e = 0; e < count; e++) {
            SeriesEvent &ev = events[(size_t)e];
            ev.name = "Moto";
            ev.track = 1;
            ev.minutes = 3;
            ev.laps = 4;
            for (int k = 0; k < MAX_RIDERS; k++)
                ev.round_points[k] = (e + 1) % round_every == 0 ? 25 - k : 0;
        }
        info.name = "Test Series";
        info.event_count = count;
        info.events = events.data();
        info.skill = 2;
        info.rider_count = n;
        for (int i = 0; i < n; i++)
            info.numbers[i] = 100 + i;
    }
};

// The gate each rider index 0..n got (-1 for none) from a request array.
std::vector<int> gates_of(const int *requests, const SeriesInfo &s)
{
    std::vector<int> gate((size_t)s.rider_count + 1, -1);
    for (int g = 0; g < MAX_RIDERS; g++) {
        const int r = requests[g];
        if (r == RACE_REQ_PLAYER)
            gate[(size_t)s.rider_count] = g;
        for (int i = 0; i < s.rider_count; i++)
            if (r == RACE_REQ_NUMBER + s.numbers[i])
                gate[(size_t)i] = g;
    }
    return gate;
}

TEST_F(MenuRaceTest, SeriesGridOrder)
{
    int req[MAX_RIDERS];
    // First event: the roster in order, the player behind it (16th with 15 riders).
    TestSeries fifteen(15, 3, 1);
    menu_series_grid(&fifteen.info, req);
    std::vector<int> first;
    for (int i = 0; i <= 15; i++)
        first.push_back(i);
    EXPECT_EQ(gates_of(req, fifteen.info), first);

    // Small table: three riders and the player; the last finisher takes the first entry.
    TestSeries small(3, 3, 1);
    small.info.events_done = 1;
    int places[] = {2, 0, 3, 1}; // rider 2 last, rider 1 won; the player second
    memcpy(small.events[0].places, places, sizeof places);
    menu_series_grid(&small.info, req);
    EXPECT_EQ(gates_of(req, small.info), (std::vector<int>{8, 12, 6, 10}));

    // 15 roster riders use the large table; everyone unplaced (place n) keeps roster order.
    fifteen.info.events_done = 1;
    for (int i = 0; i <= 15; i++)
        fifteen.events[0].places[i] = 15;
    fifteen.events[0].places[3] = 0; // the winner starts from the last entry used
    menu_series_grid(&fifteen.info, req);
    std::vector<int> g = gates_of(req, fifteen.info);
    EXPECT_EQ(g[0], 10);
    EXPECT_EQ(g[1], 9);
    EXPECT_EQ(g[2], 11);
    EXPECT_EQ(g[4], 8);
    EXPECT_EQ(g[14], 3);
    EXPECT_EQ(g[15], 17) << "the player after the roster riders of its place";
    EXPECT_EQ(g[3], 2) << "the winner takes the entry after them";

    // A place read as negative still gets a gate: it counts as a win, in roster order.
    small.events[0].places[0] = -5;
    menu_series_grid(&small.info, req);
    EXPECT_EQ(gates_of(req, small.info), (std::vector<int>{10, 12, 6, 8}));
}

TEST_F(MenuRaceTest, SeriesGridBeyondFortyRidersDropsNobody)
{
    TestSeries big(45, 2, 1);
    big.info.events_done = 1;
    for (int i = 0; i <= 45; i++)
        big.events[0].places[i] = 45 - i; // rider 0 last ... the player first
    int req[MAX_RIDERS];
    menu_series_grid(&big.info, req);
    std::vector<int> g = gates_of(req, big.info);
    std::vector<int> seen(MAX_RIDERS, 0);
    for (int i = 0; i <= 45; i++) {
        ASSERT_GE(g[(size_t)i], 0) << "rider " << i;
        EXPECT_EQ(seen[(size_t)g[(size_t)i]]++, 0);
    }
    EXPECT_EQ(g[0], 10);
    EXPECT_EQ(g[39], 39);
    EXPECT_EQ(g[40], 40); // past the table: the free gates from 40 on, in order
    EXPECT_EQ(g[45], 45);
}

TEST_F(MenuRaceTest, SeriesEventStartAndRacingPair)
{
    TestSeries s(2, 2, 1);
    const char *tracks[] = {"A", "B"};
    g_track_choice.items = tracks;
    g_track_choice.count = 2;
    g_track_choice.current = 0;
    g_series = &s.info;
    g_series_count = 1;
    g_series_selected = 0;
    g_record_choice.current = 1;

    g_menu_screen = MENU_SERIES_EVENT;
    g_menu_cursor = 0;
    press({K_DOWN, K_DOWN, K_ENTER}); // "Practice Next Event"
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_series_racing, -1) << "practice is never recorded";
    EXPECT_EQ(g_calls[0].screen, MENU_NONE);

    g_menu_screen = MENU_SERIES_EVENT;
    g_menu_cursor = 0;
    press({K_DOWN, K_ENTER}); // "Enter Next Event"
    ASSERT_EQ(g_calls.size(), 2u);
    const StartCall &c = g_calls[1];
    EXPECT_EQ(c.resets, 2);
    EXPECT_EQ(c.play, 0);
    EXPECT_EQ(c.record, 1);
    EXPECT_EQ(c.ticks, 3 * 60 * 128);
    EXPECT_EQ(c.laps, 4);
    EXPECT_EQ(c.skill, 2);
    EXPECT_EQ(c.requests[0], 1100);
    EXPECT_EQ(c.requests[1], 1101);
    EXPECT_EQ(c.requests[2], 1);
    EXPECT_EQ(g_track_choice.current, 1);
    EXPECT_EQ(g_series_racing, 0);
    EXPECT_EQ(g_series_event_racing, 0);

    // Entering the series being raced again starts nothing.
    g_menu_screen = MENU_SERIES_EVENT;
    g_menu_cursor = 1;
    press({K_ENTER});
    EXPECT_EQ(g_calls.size(), 2u);

    // Every event done: nothing starts; "Reset Points" starts the series over.
    g_series_racing = -1;
    s.info.events_done = 2;
    EXPECT_EQ(menu_start_series_event(), 0);
    press({K_ENTER});
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_series_racing, -1);
    g_menu_screen = MENU_SERIES_EVENT;
    g_menu_cursor = 3;
    press({K_ENTER});
    EXPECT_EQ(s.info.events_done, 0);
}

TEST_F(MenuRaceTest, SeriesListSkipsHiddenPageButtons)
{
    std::vector<SeriesInfo> list(21);
    for (auto &s : list)
        s.name = "S";
    g_series = list.data();
    g_series_count = 1;
    menu_series_page_reset();
    g_menu_screen = MENU_SERIES;
    g_menu_cursor = 0;
    press({K_DOWN});
    EXPECT_EQ(g_menu_cursor, 2) << "over the hidden Prev Page";
    press({K_DOWN});
    EXPECT_EQ(g_menu_cursor, 2) << "no Next Page on the only page, no empty slot";
    press({K_UP});
    EXPECT_EQ(g_menu_cursor, 0);

    g_series_count = 21;
    menu_series_page_reset();
    g_menu_cursor = 21;
    press({K_DOWN, K_ENTER});
    EXPECT_EQ(g_series_page, 1);
    EXPECT_EQ(g_menu_cursor, 22);
    press({K_UP});
    EXPECT_EQ(g_menu_cursor, 2);
    press({K_ENTER});
    EXPECT_EQ(g_series_selected, 20);
    EXPECT_EQ(g_menu_screen, MENU_SERIES_EVENT);
}

TEST_F(MenuRaceTest, StandingsOrderAndCells)
{
    // Six events: rounds at events 0, 2 and 5 (plain 1 before round 2, plain 3, 4 before 5).
    TestSeries s(2, 6, 1000);
    const int round_events[] = {0, 2, 5};
    for (int e : round_events)
        for (int k = 0; k < MAX_RIDERS; k++)
            s.events[(size_t)e].round_points[k] = 20 - 2 * k;
    const int places[6][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    const int ranks[6][3] = {{1, 0, 2}, {}, {0, 2, 1}, {}, {}, {2, 1, 0}};
    for (int e = 0; e < 6; e++)
        for (int i = 0; i < 3; i++) {
            s.events[(size_t)e].places[i] = places[e][i];
            s.events[(size_t)e].ranks[i] = ranks[e][i];
        }
    struct {
        int done, rider, event;
        const char *text;
    } cells[] = {
        {6, 0, 0, "18 (2)"},     {6, 2, 0, "16 (3)"}, {6, 0, 2, "20 (3-2)"}, {6, 1, 2, "16 (1-3)"},
        {6, 2, 5, "20 (2-1-3)"}, {2, 0, 2, "- (3-)"}, {1, 0, 2, "-"},        {4, 1, 5, "- (3-)"},
        {5, 1, 5, "- (3-2-)"},   {0, 0, 0, "-"},
    };
    for (const auto &c : cells) {
        s.info.events_done = c.done;
        char text[MENU_STANDINGS_CELL_SIZE];
        menu_series_cell(&s.info, c.rider, c.event, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.done << " " << c.rider << " " << c.event;
    }
    // More than two plain events before a round: the last three places.
    TestSeries four(1, 4, 4);
    four.info.events_done = 4;
    const int p4[4] = {3, 2, 1, 0};
    for (int e = 0; e < 4; e++)
        four.events[(size_t)e].places[0] = p4[e];
    four.events[3].ranks[0] = 0;
    char text[MENU_STANDINGS_CELL_SIZE];
    menu_series_cell(&four.info, 0, 3, text, sizeof text);
    EXPECT_STREQ(text, "25 (3-2-1)");

    // Totals and ranking: rows sorted by total, equal totals by the better latest ranking.
    s.info.events_done = 6;
    SeriesStanding rows[3];
    menu_series_standings(&s.info, 2, rows); // rounds 0 and 2
    EXPECT_EQ(rows[0].total, 18 + 20);
    EXPECT_EQ(rows[1].total, 20 + 16);
    EXPECT_EQ(rows[2].total, 16 + 18);
    EXPECT_EQ(rows[2].latest_rank, 1);
    SeriesStanding tie[3] = {{0, 30, 2}, {1, 30, 0}, {2, 40, 1}};
    util_heap_sort(tie, 3, (int)sizeof tie[0], menu_cmp_series_points);
    EXPECT_EQ(tie[0].rider, 2);
    EXPECT_EQ(tie[1].rider, 1);
    EXPECT_EQ(tie[2].rider, 0);
}

} // namespace
