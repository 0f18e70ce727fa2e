// Tests of the points series: reading ".series" files and their standings (what drops a series,
// what ends the standings), recording an event from the final or the live order, round
// rankings, and the standings file written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/results.h"
#include "race/series.h"
#include "race/timing.h"
#include "tests/race/race_bikes.h"
#include "tests/support/temp_folder.h"

using namespace race_test;

namespace {

// The text of one event: its name, track, 0 minutes and 3 laps, then `points` and
// `round_points` values (first given, the rest 0) of the counts asked for.
std::string event_text(const std::string &track, const std::vector<int> &points,
                       const std::vector<int> &rounds, int point_count = 40, int round_count = 40)
{
    // The track goes in unquoted, so a test that wants a quoted track name passes the quotes
    // itself, as "\"hollow\"" does in FieldsOfALoadedSeries.
    std::string text = "\"Moto\" " + track + " 0 3\n";
    // Positions past the end of the vector are padded with 0, so {25, 20} gives 25, 20 and 38
    // zeros. A count of 39 leaves the event one value short.
    for (int i = 0; i < point_count; i++)
        text += std::to_string(i < (int)points.size() ? points[i] : 0) + " ";
    text += "\n";
    for (int i = 0; i < round_count; i++)
        text += std::to_string(i < (int)rounds.size() ? rounds[i] : 0) + " ";
    return text + "\n";
}

// A series of `riders` roster riders numbered 20, 21, ... and the events given.
std::string series_text(int riders, const std::string &skill,
                        const std::vector<std::string> &events,
                        const std::string &name = "\"Spring Cup\"")
{
    // The name must bring its own quotes, while the skill word is written bare, so a test can pass
    // any word for it.
    std::string text = name + "\n" + std::to_string(riders) + " " + skill + "\n";
    for (int i = 0; i < riders; i++)
        text += std::to_string(20 + i) + " ";
    // The count comes from the vector and so agrees with the events below it. Cases that need a
    // wrong count write their text by hand.
    text += "\n" + std::to_string(events.size()) + "\n";
    for (const std::string &e : events)
        text += e;
    return text;
}

// Fixture with two installed tracks, hollow at index 0 and ridge at index 1. Its load() writes
// files to disk and runs the real loader over them.
class SeriesTest : public RaceTest {
  protected:
    TestHome home;
    std::string tracks[2] = {"hollow", "ridge"};
    // These pointers lead into the string buffers above. Members are initialised in declaration
    // order, so `tracks` must stay declared before `dirs`, and the strings must not be changed
    // afterwards.
    char *dirs[2] = {&tracks[0][0], &tracks[1][0]};

    void SetUp() override
    {
        RaceTest::SetUp();
        ASSERT_TRUE(home.make());
        // The global points into this fixture object, so it is valid only as long as the running
        // test.
        g_track_dirs = dirs;
        g_track_count = 2;
    }
    void TearDown() override
    {
        series_free_all();
        RaceTest::TearDown();
    }
    // Writes the series files (name -> text) and their standings, then reads them all.
    void load(const std::vector<std::pair<std::string, std::string>> &files,
              const std::vector<std::pair<std::string, std::string>> &standings = {})
    {
        for (const auto &f : files) {
            // A file name may hold a folder, as "series/one.series" does, so the folder has to
            // exist before the file is written.
            vfs_make_parent_dirs((home.kq + f.first).c_str());
            // A failed ASSERT in a helper returns from load() alone. The test body carries on, so
            // callers check g_series_count themselves.
            ASSERT_TRUE(test_write_file(home.kq + f.first, f.second));
        }
        // Standings go below the user folder, the series files below the kq folder. Nothing is
        // deleted between calls: a second load() in one test replaces files of the same name and
        // leaves the others in place.
        for (const auto &f : standings) {
            vfs_make_parent_dirs((home.user + f.first).c_str());
            ASSERT_TRUE(test_write_file(home.user + f.first, f.second));
        }
        // Both steps come after all the writing, so that the loader works from the files of this
        // call.
        vfs_reset();
        series_load_all();
    }
};

// The hook is a plain function pointer and can't carry state, so the count lives at file scope and
// the test that uses it must set it to 0 first.
static int g_page_resets;
static void count_page_reset(void)
{
    g_page_resets++;
}

TEST_F(SeriesTest, WhatASeriesFileMayHold)
{
    std::string ok_event = event_text("hollow", {25, 20}, {50});
    // The text ends right after the count, so not one of the two billion announced events is
    // there.
    std::string big_event_count = "\"X\"\n2 Expert\n20 21\n2000000000\n";
    struct Case {
        std::string text;
        int loaded;
        int skill;
        const char *what;
    } cases[] = {
        {series_text(159, "Expert", {ok_event}), 1, 2, "159 riders"},
        {series_text(160, "Expert", {ok_event}), 0, 0, "160 riders leave no place for the player"},
        {series_text(400, "Expert", {ok_event}), 0, 0, "more numbers than the table holds"},
        {"\"X\"\n-3 Expert\n1\n" + ok_event, 0, 0, "a negative roster"},
        {series_text(3, "Novice", {ok_event}), 1, 0, "Novice"},
        {series_text(3, "Amateur", {ok_event}), 1, 1, "Amateur"},
        {series_text(3, "Pro", {ok_event}), 1, 2, "an unknown skill word"},
        {series_text(3, "Expert", {ok_event, event_text("pinegully", {}, {})}), 0, 0,
         "a track that is not installed"},
        {series_text(3, "Expert", {event_text("ridge", {}, {}, 39)}), 0, 0, "39 points values"},
        {series_text(3, "Expert", {event_text("ridge", {}, {}, 40, 39)}), 0, 0, "39 round values"},
        {series_text(3, "Expert", {}), 1, 2, "no events"},
        {"\"X\"\n2 Expert\n20 21\n-1\n", 0, 0, "a negative event count"},
        {big_event_count, 0, 0, "an absurd event count"},
        {series_text(3, "Expert", {ok_event}).substr(0, 40), 0, 0, "cut short"},
        {"", 0, 0, "empty"},
    };
    // Skill words load as Novice 0, Amateur 1 and Expert 2, and an unknown word also gives 2. The
    // "cut short" text keeps 40 characters: 34 for the name, roster and event count, then the 6 of
    // "Moto" in quotes, so the event has no track. With 39 values the event holds 79 numbers
    // instead of 80, and no later event follows to supply the missing one.
    for (const Case &c : cases) {
        // Each case overwrites the same file and loads again, so a dropped file must also clear
        // the series left by the case before it.
        load({{"series/one.series", c.text}});
        // This has to be an ASSERT, because g_series[0] is read next and doesn't exist when
        // nothing was loaded.
        ASSERT_EQ(g_series_count, c.loaded) << c.what;
        if (c.loaded)
            EXPECT_EQ(g_series[0].skill, c.skill) << c.what;
        else
            EXPECT_EQ(g_series, nullptr) << c.what;
    }
}

TEST_F(SeriesTest, FieldsOfALoadedSeries)
{
    GlobalGuard<void (*)(void)> hook_guard(g_series_page_reset);
    g_page_resets = 0;
    g_series_page_reset = count_page_reset;
    // Of the four files, a.series and c.series load, "broken" is dropped, and d.txt is ignored for
    // its extension although its text is a valid series.
    load({{"a.series", series_text(2, "Amateur",
                                   {event_text("ridge", {25, 22}, {0}),
                                    event_text("\"hollow\"", {25, 22, 20}, {50, 40})},
                                   "\"Spring Cup 2\"")},
          {"b.series", "broken"},
          {"c.series", series_text(1, "Novice", {event_text("hollow", {}, {})}, "Winter")},
          {"d.txt", series_text(1, "Novice", {})}});
    ASSERT_EQ(g_series_count, 2) << "the dropped one's place is taken by the next";
    // The hook runs once for the whole load, not once for each of the two series.
    EXPECT_EQ(g_page_resets, 1);
    const SeriesInfo &a = g_series[0];
    EXPECT_STREQ(a.name, "Spring Cup 2");
    // The path is "@", the series file's name and "_standings". The tests that supply standings
    // rely on this when they name their files.
    EXPECT_STREQ(a.standings_path, "@a.series_standings");
    EXPECT_EQ(a.rider_count, 2);
    EXPECT_EQ(a.numbers[0], 20);
    EXPECT_EQ(a.numbers[1], 21);
    ASSERT_EQ(a.event_count, 2);
    EXPECT_EQ(a.events_done, 0);
    // The track is stored as an index into g_track_dirs, where ridge is 1.
    EXPECT_EQ(a.events[0].track, 1);
    EXPECT_EQ(a.events[1].track, 0) << "a quoted track name";
    EXPECT_EQ(a.events[1].laps, 3);
    EXPECT_EQ(a.events[1].points[2], 20);
    EXPECT_EQ(a.events[1].round_points[1], 40);
    // The file gives 40 values, indices 0 to 39. The array has an entry beyond them, which must
    // stay 0.
    EXPECT_EQ(a.events[1].points[40], 0);
    EXPECT_STREQ(g_series[1].name, "Winter");
    // After loading, the first series is selected, and -1 means that none is being raced.
    EXPECT_EQ(g_series_selected, 0);
    EXPECT_EQ(g_series_racing, -1);
}

TEST_F(SeriesTest, StandingsFileEndsAtTheFirstIncompleteOrBadLine)
{
    // Two roster riders and the player make three places a line, and three events allow at most
    // three lines.
    std::string text =
        series_text(2, "Expert",
                    {event_text("hollow", {10, 5, 1}, {}), event_text("hollow", {10, 5, 1}, {}),
                     event_text("hollow", {10, 5, 1}, {3, 2, 1})});
    struct Case {
        const char *standings;
        int done;
    } cases[] = {
        {"1 2 3 \n3 2 1 \n2 1\n", 2},
        {"1 2 3 \n3 2 1 \n2 1 3 \n", 3},
        {"1 2 3 \n3 2 1 \n2 1 3 \n1 2 3 \n", 3},
        {"1 2 3 \n0 2 1 \n2 1 3 \n", 1},
        {"1 2 3 \n4 2 1 \n", 1},
        {"-7 2 3 \n", 0},
        {"", 0},
    };
    // Places in the file run from 1 to 3, so 0, 4 and -7 each spoil their line. Reading stops
    // there: in the fourth case the good third line doesn't count, and 1 event is done. A fourth
    // line, beyond the last event, is ignored.
    for (const Case &c : cases) {
        load({{"s.series", text}}, {{"s.series_standings", c.standings}});
        ASSERT_EQ(g_series_count, 1);
        EXPECT_EQ(g_series[0].events_done, c.done) << c.standings;
    }
    // two complete lines: places and the ranking of the third event are not yet known
    load({{"s.series", text}}, {{"s.series_standings", "1 2 3 \n3 2 1 \n"}});
    // Places are kept from 0 in memory but written from 1: the line "3 2 1" gives rider 0 the
    // value 2 and the player, rider 2 here, the value 0.
    EXPECT_EQ(g_series[0].events[1].places[0], 2);
    EXPECT_EQ(g_series[0].events[1].places[2], 0);
}

// Roster numbers 20, 21, 22; the player is rider 3.
class SeriesRecordTest : public SeriesTest {
  protected:
    // Loads one series and marks its next unrecorded event as being raced, the state
    // series_record_event() expects. With empty `standings` no standings file is written at all.
    void start(const std::vector<std::string> &events, const std::string &standings = "")
    {
        std::vector<std::pair<std::string, std::string>> st;
        if (!standings.empty())
            st.push_back({"cup.series_standings", standings});
        load({{"cup.series", series_text(3, "Expert", events)}}, st);
        ASSERT_EQ(g_series_count, 1);
        g_series_racing = 0;
        g_series_event_racing = g_series[0].events_done;
    }
    // The riders of the race in this order of the standings (numbers; "P" is the player).
    void order(const std::vector<std::string> &riders, Standing *table)
    {
        g_standings_count = 0;
        for (size_t i = 0; i < riders.size(); i++) {
            // Slots start at 3 so that a bike's slot differs from its position in the table; code
            // that confuses the two gives wrong places.
            int slot = (int)i + 3;
            bool player = riders[i] == "P";
            Bike *bike = add(slot, player ? "21" : riders[i].c_str(), "rm125",
                             player ? RIDER_LOCAL : RIDER_AI);
            (void)bike;
            table[i] = {slot, 0, 0};
            // The count is shared: it is g_standings_count even when `table` is g_final_standings.
            g_standings_count++;
        }
    }
    std::string standings_file() { return test_file_text(home.user + "cup.series_standings"); }
};

TEST_F(SeriesRecordTest, OfficialResultsPlaceEveryoneInTheFinalOrder)
{
    start({event_text("hollow", {10, 6, 3, 1}, {}), event_text("hollow", {10, 6, 3, 1}, {})});
    g_results_official = 1;
    // the player carries number 21 like roster rider 1: the player is still only the player
    order({"22", "P", "99", "20"}, g_final_standings);
    // Number 99 is not on the roster and takes up no place, so rider 20, fourth in the table, is
    // placed third. The line lists riders 20, 21, 22 and then the player: 3 4 1 2.
    series_record_event();
    EXPECT_EQ(g_series[0].events_done, 1);
    EXPECT_EQ(standings_file(), "3 4 1 2 \n") << "21 is not in the race: last place";
    EXPECT_EQ(g_series_racing, -1);
    EXPECT_EQ(g_series_event_racing, -1);

    // Recording cleared both indices, so they must be set again before each further event.
    g_series_racing = 0;
    g_series_event_racing = 1;
    series_record_event();
    EXPECT_EQ(standings_file(), "3 4 1 2 \n3 4 1 2 \n");
    g_series_racing = 0;
    // Index 2 lies past the two events. Nothing is written, yet the racing state is still cleared.
    g_series_event_racing = 2;
    series_record_event();
    EXPECT_EQ(standings_file(), "3 4 1 2 \n3 4 1 2 \n") << "the series is over";
    EXPECT_EQ(g_series[0].events_done, 2);
    EXPECT_EQ(g_series_racing, -1);
}

TEST_F(SeriesRecordTest, LeavingARaceEarlyPlacesThePlayerOnlyWhenFinishedClean)
{
    plain_course(3, 2);
    // The first lap has 3 gates, so three passes finish this one-lap race.
    g_finish_lap = 1;
    start({event_text("hollow", {10, 6, 3, 1}, {})});
    order({"P", "22", "20"}, g_standings);
    Bike *player = g_bikes[3];
    struct Case {
        std::vector<double> passes;
        const char *standings;
        const char *what;
    } cases[] = {
        {{10, 20, 30}, "3 4 2 1 \n", "finished without a penalty"},
        {{10, 20}, "2 4 1 4 \n", "not finished"},
        {{10, -1, 30}, "2 4 1 4 \n", "finished with a penalty"},
    };
    // Rider 21 is absent and gets last place, 4. When the player isn't placed he also gets 4, and
    // the riders behind him move up: 22 from 2 to 1, and 20 from 3 to 2.
    for (const Case &c : cases) {
        set_pass_seconds(player, c.passes);
        // The finished flag sticks once set, so without this the later cases would inherit the
        // first one's finish.
        player->finished = 0;
        g_standings[0].gate_passes = player->gate_passes;
        // Passes count from 0, so the latest one is gate_passes - 1.
        g_standings[0].last_pass_tick = timing_get_gate_time(player, player->gate_passes - 1);
        // Taking the count back lets every case record event 0 anew; the file then holds that
        // single line, since it is rewritten rather than appended to.
        g_series[0].events_done = 0;
        g_series_racing = 0;
        g_series_event_racing = 0;
        series_record_event();
        EXPECT_EQ(standings_file(), c.standings) << c.what;
    }
}

TEST_F(SeriesRecordTest, RoundsRankByRoundPointsThenByPlaceInTheClosingEvent)
{
    // event 0 and 1 make round one; event 2 is a round of its own
    start({event_text("hollow", {10, 6, 3, 1}, {}), event_text("hollow", {10, 6, 3, 1}, {50}),
           event_text("hollow", {10, 6, 3, 1}, {50})},
          // riders 0..3 (3 = player): event 0 places 1 4 2 3, event 1 places 4 1 3 2
          "1 4 2 3 \n4 1 3 2 \n");
    const SeriesInfo &s = g_series[0];
    ASSERT_EQ(s.events_done, 2);
    // round totals: rider 0 10+1 = 11, rider 1 1+10 = 11, rider 2 6+3 = 9, player 3+6 = 9;
    // the ties go to the better place in event 1: rider 1, then the player
    const SeriesEvent &closing = s.events[1];
    // `ranks` is indexed by rider, and 0 is the best rank.
    EXPECT_EQ(closing.ranks[1], 0);
    EXPECT_EQ(closing.ranks[0], 1);
    EXPECT_EQ(closing.ranks[3], 2);
    EXPECT_EQ(closing.ranks[2], 3);

    // the next round counts its own event only
    g_results_official = 1;
    // Places 1 to 4 earn 10, 6, 3 and 1 points, so the ranking follows this order: riders 2, 1,
    // the player, rider 0.
    order({"22", "21", "P", "20"}, g_final_standings);
    series_record_event();
    const SeriesEvent &last = g_series[0].events[2];
    EXPECT_EQ(last.ranks[2], 0);
    EXPECT_EQ(last.ranks[1], 1);
    EXPECT_EQ(last.ranks[3], 2);
    EXPECT_EQ(last.ranks[0], 3);
    EXPECT_EQ(standings_file(), "1 4 2 3 \n4 1 3 2 \n4 2 1 3 \n");
}

TEST_F(SeriesRecordTest, OnlyTheNextEventIsRecorded)
{
    start({event_text("hollow", {10}, {}), event_text("hollow", {10}, {})});
    g_results_official = 1;
    order({"20"}, g_final_standings);
    // Event 0 is still open, so a result for event 1 must be refused; the racing state is cleared
    // all the same.
    g_series_event_racing = 1;
    series_record_event();
    EXPECT_EQ(g_series[0].events_done, 0);
    EXPECT_EQ(g_series_racing, -1);
    EXPECT_EQ(g_series_event_racing, -1);
    EXPECT_EQ(standings_file(), "");
    series_record_event(); // nothing being raced
    EXPECT_EQ(g_series[0].events_done, 0);
}

} // namespace
