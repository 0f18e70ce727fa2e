// Input routing of one step: the control sums, "esc" and the menu, key blocking after a screen
// change, binding capture by key, by axis and its cancelling, the view cycle, pause and single
// step, the in-game keys in the editor view, the rider choice and the hand-over to the bike.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "net/net_client.h"
#include "platform/torv.h"
#include "race/race.h"
#include "race/race_start.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/keycam.h"
#include "shell/main_route.h"
#include "shell/menu.h"
#include "terrain/terrain_files.h"
#include "tests/support/global_guard.h"

// Feeds the input routing made-up key events and joystick readings, then checks the globals it
// changes and the controls it gives the bike. SetUp puts those globals into a known offline race
// and replaces the menu, editor, seek and screenshot hooks with recorders, which shows where an
// event ended up. step() runs the begin call, the events and the sums in that order. The
// hand-over, which turns the sums into bike controls or camera movement, is a separate call that
// the tests make afterwards.
static std::vector<int> s_menu_keys_seen, s_editor_seen;
static std::vector<double> s_seeks;
// s_editor_takes is what the fake editor answers, and s_menu_changes_screen is the screen the fake
// menu switches to on a key. There 0 means no change, so screen 0 cannot be asked for.
static int s_shots, s_editor_takes, s_menu_changes_screen;

// Stands for a menu page whose key handler may open another screen while the event is still being
// routed.
static void record_menu_key(int code)
{
    s_menu_keys_seen.push_back(code);
    if (s_menu_changes_screen)
        g_menu_screen = s_menu_changes_screen;
}
// Releases are stored as the negated code, so a single list shows presses and releases in their
// order. A non-zero answer tells the routing that the editor used the event.
static int record_editor(int code, int pressed)
{
    s_editor_seen.push_back(pressed ? code : -code);
    return s_editor_takes;
}

// A joystick of three axes whose readings the test sets.
static int s_axis_values[3];
static int s_axis_closes;
// The readings are raw: 32768 would be full travel, so 28672 is 7/8 and 16384 is half way.
static int read_fake_axis(TorvInputDevice *, int index)
{
    return s_axis_values[index];
}
static void close_fake_axes(TorvInputDevice *)
{
    s_axis_closes++;
}

// The guards are members, so they are built before SetUp and put the globals back only after
// TearDown has run. A test that changes a global not listed here needs a guard of its own.
struct RouteTest : ::testing::Test {
    GlobalGuard<ControlBinding[CFG_BINDING_COUNT]> bindings{g_bindings};
    GlobalGuard<ControlAction[CONTROL_ACTION_COUNT]> actions{g_control_actions};
    GlobalGuard<ActionSums> sums{g_action_sums};
    GlobalGuard<int> view{g_view_mode}, paused{g_paused}, block{g_menu_key_block},
        screen{g_menu_screen}, view_slot{g_view_slot}, standings_count{g_standings_count},
        spy{g_spy}, editor{g_editor_enabled}, time_trial{g_time_trial}, choice{g_camera_choice},
        dab_toggle{g_dab_toggle}, tick{g_tick};
    GlobalGuard<float> dab_prev{g_dab_prev};
    GlobalGuard<int[MENU_KEY_COUNT]> menu_keys{g_menu_keys};
    GlobalGuard<ControlBinding *> capture{g_capture_binding};
    GlobalGuard<TorvAxis **> watch{g_watch_axes};
    GlobalGuard<const char *const *> watch_names{g_watch_axis_names};
    GlobalGuard<MainRouteOps> ops{g_main_route_ops};
    GlobalGuard<MenuPage[MENU_SCREEN_COUNT]> pages{g_menu_pages};
    GlobalGuard<const char *> connect_host{g_net_connect_host};
    GlobalGuard<int> net_socket{g_net_socket}, grid_pos{g_net_grid_pos};
    GlobalGuard<int[MAX_RIDERS]> kinds{g_rider_kind};
    GlobalGuard<Bike *[MAX_RIDERS]> bikes { g_bikes };
    GlobalGuard<Standing[MAX_RIDERS]> standings{g_standings};
    GlobalGuard<char *> track_dir{g_track_dir};
    GlobalGuard<DynArray> cameras{g_track_cameras};
    GlobalGuard<UiChoice> sticky{g_sticky_dab_choice}, reverse{g_reverse_steering_choice},
        abort_choice{g_time_trial_abort_choice};
    GlobalGuard<TorvWindow *> window{g_window};
    char dir_name[8] = "track";
    Bike *bike = nullptr;

    void SetUp() override
    {
        // Turns the key names of the bindings into codes, which the events carry. Axes are dropped
        // so that only keys act until a test attaches an axis.
        for (ControlBinding &b : g_bindings) {
            b.key_code = 0;
            if (b.key_name)
                ASSERT_TRUE(torv_key_code_lookup(b.key_name, &b.key_code)) << b.key_name;
            b.axis = nullptr;
        }
        for (ControlAction &a : g_control_actions)
            a.value = 0;
        // The order must follow the indexes of g_menu_keys. Empty names are skipped by the loop,
        // and the mouse buttons, which are set by code, follow it.
        const char *menu_names[MENU_KEY_COUNT] = {
            "up",  "down",  "left", "right", "enter",   "keypad enter",
            "esc", "pause", "",     "",      "page up", "page down"};
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            if (menu_names[i][0])
                ASSERT_TRUE(torv_key_code_lookup(menu_names[i], &g_menu_keys[i]));
        g_menu_keys[UI_MENU_KEY_CURSOR_LEFT] = TORV_CODE_MOUSE_LEFT;
        g_menu_keys[9] = TORV_CODE_MOUSE_RIGHT;
        // Whichever screen is open, its key presses land in the same recorder.
        for (MenuPage &page : g_menu_pages)
            page = {nullptr, record_menu_key, nullptr};
        // This assignment replaces the whole struct, so it must come before the seek and
        // screenshot hooks are set.
        g_main_route_ops = {record_editor, nullptr, nullptr};
        g_net_connect_host = nullptr;
        g_net_socket = -1;
        g_net_grid_pos = NO_SLOT;
        g_main_route_ops.seek_demo = [](double s) { s_seeks.push_back(s); };
        g_main_route_ops.screenshot = [] { s_shots++; };
        s_menu_keys_seen.clear();
        s_editor_seen.clear();
        s_seeks.clear();
        s_shots = s_editor_takes = s_menu_changes_screen = 0;
        g_window = nullptr;
        // -1 means that no menu is open; 0 is a real screen, the one "esc" opens.
        g_menu_screen = -1;
        g_view_mode = MAIN_VIEW_BIKE;
        g_paused = 0;
        g_capture_binding = nullptr;
        g_watch_axes = nullptr;
        g_track_dir = dir_name;
        // An empty list still needs its element size, because the array code does not know the
        // type it stores.
        g_track_cameras = {nullptr, 0, 0, (int)sizeof(TrackCamera)};
        g_editor_enabled = 0;
        g_spy = 0;
        g_time_trial = 0;
        for (Bike *&b : g_bikes)
            b = nullptr;
        bike = (Bike *)calloc(1, sizeof(Bike));
        // 1 is a closed clutch. Left at the zero from calloc, the bike would start with the clutch
        // open.
        bike->clutch = 1;
        g_bikes[0] = bike;
        g_rider_kind[0] = RIDER_LOCAL;
        g_view_slot = 0;
        g_standings_count = 0;
    }
    void TearDown() override
    {
        // Must happen before the guard puts the old array back into g_track_cameras, or the
        // cameras added by a test would leak.
        util_array_free(&g_track_cameras);
        free(bike);
    }

    static int key(const char *name)
    {
        int code = 0;
        // A fatal assertion cannot be used in a function that returns a value, so an unknown name
        // is reported and the test goes on with code 0.
        EXPECT_TRUE(torv_key_code_lookup(name, &code)) << name;
        return code;
    }
    // One step with the given events (code, pressed).
    void step(std::vector<std::pair<int, int>> events)
    {
        // The sums come last because they are formed from what the events left held. They are not
        // handed to the bike here, which lets a test hand over the same sums twice with a
        // different setting.
        main_route_step_begin();
        for (auto &e : events)
            main_route_event(e.first, e.second);
        main_route_step_sums();
    }
    // Sends presses only, so the keys stay down through later steps until the test releases them
    // or clears the action values.
    void hold(std::vector<const char *> names)
    {
        std::vector<std::pair<int, int>> events;
        for (const char *n : names)
            events.push_back({key(n), 1});
        step(events);
    }
    float sum(int action) const { return g_action_sums.sum[action]; }
};

TEST_F(RouteTest, HeldKeysAddUpIntoTheNineSums)
{
    struct Case {
        std::vector<const char *> keys;
        int action;
        float expected;
    } cases[] = {
        {{"left"}, ACTION_STEER, 1},
        {{"right"}, ACTION_STEER, -1},
        {{"left", "right"}, ACTION_STEER, 0},
        {{"up"}, ACTION_SHIFT, 1},
        {{"up", "down"}, ACTION_SHIFT, 0},
        {{"n"}, ACTION_LEAN, -1},
        {{"m"}, ACTION_LEAN, 1},
        {{"x", "c", "v"}, ACTION_REAR_BRAKE, 1},
        {{"z"}, ACTION_CLUTCH, 1},
        {{"right ctrl"}, ACTION_DAB, 1},
        {{"b"}, ACTION_BACK_UP, 1},
    };
    for (const Case &c : cases) {
        // The keys of the case before were never released. Without this, "left" would still count
        // when "right" is tested, giving 1 - 1 = 0 instead of -1.
        for (ControlAction &a : g_control_actions)
            a.value = 0;
        hold(c.keys);
        EXPECT_EQ(sum(c.action), c.expected) << c.keys[0] << " action " << c.action;
    }
}

TEST_F(RouteTest, AHeldKeyStaysDownUntilItsReleaseAndSumsAreRebuiltEveryStep)
{
    step({{key("x"), 1}});
    EXPECT_EQ(sum(ACTION_THROTTLE), 1);
    step({});
    EXPECT_EQ(sum(ACTION_THROTTLE), 1); // not doubled, still held
    step({{key("x"), 0}});
    EXPECT_EQ(sum(ACTION_THROTTLE), 0);
}

TEST_F(RouteTest, BothShiftKeysMakeNoGearRequest)
{
    hold({"up", "down"});
    main_route_hand_over();
    EXPECT_EQ(bike->shift_request, 0);
    // With both keys held the sum is 1 - 1 = 0. Letting go of "down" leaves the 1 of "up", so the
    // gear request appears without a new press of "up".
    step({{key("down"), 0}});
    main_route_hand_over();
    EXPECT_EQ(bike->shift_request, 1);
}

TEST_F(RouteTest, EscOpensTheMenuAndThePressReachesIt)
{
    int esc = key("esc");
    step({{esc, 1}});
    EXPECT_EQ(g_menu_screen, 0);
    EXPECT_EQ(s_menu_keys_seen, std::vector<int>{esc});
    step({{esc, 0}}); // releases do not go to the menu
    EXPECT_EQ(s_menu_keys_seen.size(), 1u);
}

TEST_F(RouteTest, EscClosesTheMenuAndTheInGameKeysSeeThePress)
{
    int esc = key("esc");
    g_bindings[CFG_BIND_PAUSE].key_code = esc; // "esc" bound to Pause also pauses
    g_menu_screen = 3;
    // The menu is open, so the press closes it without reaching the page. With no menu left, the
    // same press goes on to the in-game bindings.
    step({{esc, 1}});
    EXPECT_EQ(g_menu_screen, -1);
    EXPECT_TRUE(s_menu_keys_seen.empty());
    EXPECT_EQ(g_paused, 1);
}

TEST_F(RouteTest, AfterAScreenChangeTheRestOfTheFrameIsBlocked)
{
    g_menu_screen = 1;
    g_menu_key_block = 0;
    step({{key("up"), 1}, {key("down"), 1}});
    EXPECT_EQ(g_menu_key_block, 0); // no change: nothing blocked
    s_menu_changes_screen = 5;
    // The first "enter" moves from screen 1 to 5 and sets the block, and the second is dropped.
    // With "up" and "down" from the step before, that makes three recorded keys.
    step({{key("enter"), 1}, {key("enter"), 1}});
    EXPECT_EQ(g_menu_screen, 5);
    EXPECT_EQ(g_menu_key_block, 1);
    EXPECT_EQ(s_menu_keys_seen.size(), 3u); // the second "enter" missed the new screen
}

TEST_F(RouteTest, PauseAndSingleStep)
{
    int pause = key("pause"), dot = key(".");
    // The host name alone forbids pausing; the socket is still -1, so there is no connection yet.
    g_net_connect_host = "example.org";
    step({{pause, 1}});
    EXPECT_EQ(g_paused, 0); // no pause with a server to connect to
    g_net_connect_host = nullptr;
    g_bikes[0] = nullptr; // an empty race: the tick only steps the world
    // The single steps below advance the collision world, so it has to exist first.
    coll_world_create();
    g_tick = 100;
    step({{dot, 1}});
    EXPECT_EQ(g_tick, 100); // Step works only while paused
    step({{pause, 1}});
    EXPECT_EQ(g_paused, 1);
    // Each press advances one tick and the release none: 100 becomes 102.
    step({{dot, 1}, {dot, 0}, {dot, 1}});
    EXPECT_EQ(g_tick, 102);
    step({{pause, 1}});
    EXPECT_EQ(g_paused, 0);
    coll_world_destroy();
}

TEST_F(RouteTest, TabCyclesTheViews)
{
    // Without the editor the cycle is 0, 3, 4 and back to 0. With it enabled, view 2 comes between
    // 0 and 3. View 5 is outside the cycle and stays.
    struct Case {
        int editor, from, to;
    } cases[] = {{0, 0, 3}, {0, 3, 4}, {0, 4, 0}, {1, 0, 2}, {1, 2, 3}, {0, 5, 5}};
    g_bikes[0] = nullptr; // leaving the editor lifts bikes; the lifting is the race's own test
    for (const Case &c : cases) {
        g_editor_enabled = c.editor;
        g_view_mode = c.from;
        if (c.from == MAIN_VIEW_EDITOR)
            s_editor_takes = 0;
        main_route_step_begin();
        // Tab arrives as its character code, 9. The sums are left out because only the view is
        // checked.
        main_route_event(9, 1);
        EXPECT_EQ(g_view_mode, c.to) << c.from;
    }
}

TEST_F(RouteTest, TheEditorSeesEveryEventFirstAndChatAndScreenshotDoNothingThere)
{
    g_view_mode = MAIN_VIEW_EDITOR;
    // The editor answers 0 to these events, yet neither chat nor the screenshot acts: the editor
    // view itself keeps them off, not the editor's answer.
    step({{key("t"), 1}, {key("s"), 1}, {key("s"), 0}});
    EXPECT_EQ(g_menu_screen, -1);
    EXPECT_EQ(s_shots, 0);
    EXPECT_EQ(s_editor_seen, (std::vector<int>{key("t"), key("s"), -key("s")}));
    s_editor_takes = 1; // the editor uses Pause's key itself
    step({{key("pause"), 1}});
    EXPECT_EQ(g_paused, 0);

    // s_editor_takes is still 1 here, so the screenshot also shows that the editor's answer has no
    // effect outside its view.
    g_view_mode = MAIN_VIEW_BIKE; // outside the editor both act
    step({{key("s"), 1}});
    EXPECT_EQ(s_shots, 1);
    step({{key("t"), 1}});
    EXPECT_EQ(g_menu_screen, MENU_CONSOLE);
}

TEST_F(RouteTest, ReplaySeekAndTrackCameraDigits)
{
    // The keys ask for a seek relative to the present moment, one second back and one forward.
    step({{key("\\"), 1}, {key("/"), 1}});
    EXPECT_EQ(s_seeks, (std::vector<double>{-1.0, 1.0}));
    TrackCamera cam = {};
    util_array_append(&g_track_cameras, &cam);
    util_array_append(&g_track_cameras, &cam);
    struct Case {
        int digit, choice;
    } cases[] = {{'1', 0}, {'0', -1}, {'2', 1}, {'9', 1}};
    // A digit picks the camera one below it, so '1' gives index 0, and '0' gives -1. '9' is beyond
    // the two cameras and the choice ends at 1, the last valid index.
    for (const Case &c : cases) {
        step({{c.digit, 1}});
        EXPECT_EQ(g_camera_choice, c.choice) << (char)c.digit;
    }
}

TEST_F(RouteTest, ALocalPlayerSwitchesRidersOnlyWithSpyOrInWarmUp)
{
    // A single bike fills both slots, so it is freed once, at the end of the test.
    Bike *other = (Bike *)calloc(1, sizeof(Bike));
    g_bikes[4] = g_bikes[9] = other;
    g_rider_kind[4] = g_rider_kind[9] = RIDER_AI;
    // The local player, slot 0, stands between the two robots. "]" therefore leads towards slot 9
    // and "[" towards slot 4.
    g_standings[0] = {4, 0, 0};
    g_standings[1] = {0, 0, 0};
    g_standings[2] = {9, 0, 0};
    g_standings_count = 3;
    int next = key("]"), prev = key("[");
    step({{next, 1}});
    EXPECT_EQ(g_view_slot, 0);
    g_net_socket = 5; // online in warm-up: connected, no grid place
    step({{next, 1}});
    EXPECT_EQ(g_view_slot, 9);
    step({{next, 1}}); // the end of the standings holds
    EXPECT_EQ(g_view_slot, 9);
    g_net_socket = -1; // watching a robot the view moves, and stops again at the local player
    step({{prev, 1}});
    EXPECT_EQ(g_view_slot, 0);
    step({{prev, 1}});
    EXPECT_EQ(g_view_slot, 0);
    // With empty standings there is no neighbour to move to, so the view must keep its slot.
    g_view_slot = 9;
    g_standings_count = 0;
    step({{prev, 1}});
    EXPECT_EQ(g_view_slot, 9);
    // The spy flag lifts the stop at the local player: from slot 0 the view goes on to slot 4,
    // with no connection needed.
    g_spy = 1;
    g_view_slot = 0;
    g_standings_count = 3;
    step({{prev, 1}});
    EXPECT_EQ(g_view_slot, 4);
    free(other);
}

TEST_F(RouteTest, CaptureTakesANamedKeyIgnoresANamelessOneAndEscCancels)
{
    ControlBinding *b = &g_bindings[CFG_BIND_THROTTLE];
    g_capture_binding = b;
    step({{'q', 1}}); // a typed character has no key name
    EXPECT_EQ(g_capture_binding, b);
    EXPECT_EQ(b->key_code, key("x"));
    // Cancelling ends the capture and leaves the binding as it was, here still on "x".
    step({{key("esc"), 1}});
    EXPECT_EQ(g_capture_binding, nullptr);
    EXPECT_EQ(b->key_code, key("x"));
    EXPECT_EQ(g_menu_screen, -1); // the cancelling press went nowhere else

    g_capture_binding = b;
    // Given an axis first, to show that a captured key replaces it: a binding ends up with a key
    // or an axis, not both.
    b->axis_name = "Joystick1.axis[0]";
    step({{key("k"), 1}, {key("k"), 0}});
    EXPECT_EQ(g_capture_binding, nullptr);
    EXPECT_EQ(b->key_code, key("k"));
    EXPECT_STREQ(b->key_name, torv_key_name_from_code(nullptr, key("k")));
    EXPECT_EQ(b->axis_name, nullptr);
}

TEST_F(RouteTest, CaptureBindsTheAxisMovedFarthestPastHalfInItsDirection)
{
    TorvInputDevice device = {};
    device.read_axis = read_fake_axis;
    device.close_axes = close_fake_axes;
    device.axis_references = 3;
    static const char *const names[] = {"stick.axis[0]", "stick.axis[1]", "stick.axis[2]", nullptr};
    // The routing takes these handles over. After the capture the test closes just the one that
    // was kept in the binding.
    TorvAxis **handles = (TorvAxis **)malloc(3 * sizeof(TorvAxis *));
    for (int i = 0; i < 3; i++)
        handles[i] = new (malloc(sizeof(TorvAxis))) TorvAxis{&device, i};
    g_watch_axes = handles;
    g_watch_axis_names = names;
    ControlBinding *b = &g_bindings[CFG_BIND_CLUTCH];
    g_capture_binding = b;
    s_axis_closes = 0;

    // As parts of full travel the three readings are 0.31, -0.49 and 0.49, all short of the half
    // that counts as a deliberate movement.
    s_axis_values[0] = 10000;
    s_axis_values[1] = -16000; // under half way: nothing yet
    s_axis_values[2] = 16000;
    step({});
    EXPECT_EQ(g_capture_binding, b);
    // Now two axes are past half way, at -0.70 and 0.61. The larger distance wins whatever its
    // sign, so axis 1 is bound.
    s_axis_values[1] = -23000; // -0.70
    s_axis_values[2] = 20000;
    step({});
    EXPECT_EQ(g_capture_binding, nullptr);
    EXPECT_EQ(g_watch_axes, nullptr);
    EXPECT_STREQ(b->axis_name, "stick.axis[1]");
    ASSERT_NE(b->axis, nullptr);
    EXPECT_EQ(b->axis->index, 1);
    EXPECT_EQ(b->key_code, 0);
    EXPECT_EQ(b->key_name, nullptr);
    // The limits take the sign of the movement and stop 1/16 short of each end, at 1/16 and 15/16.
    // Small movement around rest then does nothing, and full action comes before the very end of
    // the travel.
    EXPECT_FLOAT_EQ(b->min, -0.0625f);
    EXPECT_FLOAT_EQ(b->max, -0.9375f);
    EXPECT_EQ(device.axis_references, 1); // the other two handles were closed
    // The device lives on this test's stack, so the last handle to it must be closed before the
    // test returns.
    torv_axis_close(b->axis);
    b->axis = nullptr;
}

TEST_F(RouteTest, AClutchAxisAtSevenEighthsOpensAtOnceAndClosesInThirtyTwoSteps)
{
    TorvInputDevice device = {};
    device.read_axis = read_fake_axis;
    device.close_axes = close_fake_axes;
    device.axis_references = 1;
    ControlBinding *b = &g_bindings[CFG_BIND_CLUTCH];
    b->axis = new (malloc(sizeof(TorvAxis))) TorvAxis{&device, 0};
    b->key_code = 0;
    b->min = 0;
    b->max = 1;
    // At 7/8 of the travel the clutch is already fully open, and it gets there in a single
    // hand-over.
    s_axis_values[0] = 28672; // 7/8
    step({});
    main_route_hand_over();
    EXPECT_EQ(bike->clutch, 0.0f);
    s_axis_values[0] = 0;
    int steps = 0;
    // Closing is gradual, 1/32 a step, so 0 to 1 takes 32 steps. The limit of 100 keeps a clutch
    // that never closes from hanging the test.
    while (bike->clutch < 1.0f && steps < 100) {
        step({});
        main_route_hand_over();
        steps++;
    }
    EXPECT_EQ(steps, 32);

    b->min = b->max = 0.5f; // equal limits from a hand-edited file: no action, not NaN
    s_axis_values[0] = 30000;
    step({});
    EXPECT_EQ(sum(ACTION_CLUTCH), 0.0f);
    torv_axis_close(b->axis);
    b->axis = nullptr;
}

TEST_F(RouteTest, StickyDabTogglesOnEachPressAndSteeringMayBeReversed)
{
    g_sticky_dab_choice.current = 1;
    // Both start at 0 so that the first press counts as a new one and turns the dab on.
    g_dab_toggle = 0;
    g_dab_prev = 0;
    int dab = key("right ctrl");
    step({{dab, 1}});
    main_route_hand_over();
    EXPECT_EQ(bike->dab, 1.0f);
    step({{dab, 0}});
    main_route_hand_over();
    EXPECT_EQ(bike->dab, 1.0f); // kept down after the release
    step({{dab, 1}});
    main_route_hand_over();
    EXPECT_EQ(bike->dab, 0.0f);
    // No step runs in between, so the key still counts as held. The plain dab follows the sum and
    // gives 1, although the toggle was just switched off.
    g_sticky_dab_choice.current = 0;
    main_route_hand_over();
    EXPECT_EQ(bike->dab, 1.0f); // held, plain dab

    // Reversing happens at the hand-over and not in the sums: the same held "left" gives -1 with
    // the setting and 1 as soon as it is off.
    g_reverse_steering_choice.current = 1;
    hold({"left"});
    main_route_hand_over();
    EXPECT_EQ(bike->steer, -1.0f);
    g_reverse_steering_choice.current = 0;
    main_route_hand_over();
    EXPECT_EQ(bike->steer, 1.0f);
}

TEST_F(RouteTest, BackingUpAbortsATimeTrialOnlyWithTheSetting)
{
    g_time_trial = 1;
    g_time_trial_abort_choice.current = 0;
    g_rider_kind[7] = RIDER_AI; // a restart sets every other slot to replayed
    hold({"b"});
    main_route_hand_over();
    EXPECT_EQ(g_rider_kind[7], RIDER_AI);
    EXPECT_EQ(bike->back_up, 1.0f);
    // The key is still held, so handing over the same sums again is enough to restart. Slot 7
    // changing from robot to replayed is the sign that it happened.
    g_time_trial_abort_choice.current = 1;
    main_route_hand_over();
    EXPECT_EQ(g_rider_kind[7], RIDER_REMOTE);
}

TEST_F(RouteTest, WatchingAnotherRiderTheSumsSteerTheCameras)
{
    // The fixture does not cover these camera globals, so this test guards them itself.
    GlobalGuard<float> yaw{g_free_chase_yaw};
    GlobalGuard<TrackCamera> cam{g_free_cam};
    GlobalGuard<int> autocam{g_auto_trackcam};
    // The viewed rider is no longer the local player, which is what sends the sums to the cameras
    // instead of the bike.
    g_rider_kind[0] = RIDER_AI;
    g_view_mode = MAIN_VIEW_CHASE;
    g_free_chase_yaw = 0;
    hold({"left"});
    main_route_hand_over();
    EXPECT_GT(g_free_chase_yaw, 0.0f);
    EXPECT_EQ(bike->steer, 0.0f); // not the bike's
    g_view_mode = MAIN_VIEW_TRACKCAM;
    g_bikes[0] = nullptr; // by hand the cameras turn without a bike to watch
    // With the automatic camera off, the held "left" turns the free track camera through its yaw
    // rate, where the chase view changed the yaw itself.
    g_auto_trackcam = 0;
    g_free_cam.yaw_rate = 0;
    main_route_hand_over();
    EXPECT_GT(g_free_cam.yaw_rate, 0.0f);
}
