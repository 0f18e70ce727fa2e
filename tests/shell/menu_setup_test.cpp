// Key-driven tests of the setup pages: the stability slider and its table, the advanced stability
// page, changes reaching only a local rider's bike, the graphics presets' naming, binding capture
// through the controls page (by key, by a virtual joystick's axis, cancelled), the video-mode
// switch through a stand-in platform, and a rider setup edited on the pages and read back from
// its file.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bikedef.h"
#include "engine/vfs/stream.h"
#include "net/net_client.h"
#include "platform/torv.h"
#include "race/hud.h"
#include "race/race.h"
#include "race/race_start.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/main_check.h"
#include "shell/main_loop.h"
#include "shell/main_route.h"
#include "shell/menu.h"
#include "shell/menu_race.h"
#include "shell/menu_setup.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

namespace {

int key_code(const char *name)
{
    int code = 0;
    EXPECT_TRUE(torv_key_code_lookup(name, &code)) << name;
    return code;
}

// The menu keys as start-up resolves them, one local bike without bodies in slot 0 (its setters
// only store values), and every record a test may change guarded.
struct SetupPages : ::testing::Test {
    GlobalGuard<SetupWidgets> widgets{g_setup_widgets};
    GlobalGuard<UiSlider> stability{g_stability_slider};
    GlobalGuard<UiChoice> bike_choice{g_bike_choice}, bike_skins{g_bike_skin_choice},
        video{g_video_mode_choice};
    GlobalGuard<UiTextField> name{g_name_field}, number{g_number_field};
    GlobalGuard<int> screen{g_menu_screen}, cursor{g_menu_cursor}, block{g_menu_key_block},
        view_slot{g_view_slot}, dirty{g_net_info_dirty}, xres{g_xres}, yres{g_yres},
        mode_current{g_video_mode_current}, mode_pending{g_video_mode_pending},
        arcade_off{g_arcade_disabled}, debug{g_debug_level};
    GlobalGuard<int[MENU_KEY_COUNT]> menu_keys{g_menu_keys};
    GlobalGuard<int[MAX_RIDERS]> kinds{g_rider_kind};
    GlobalGuard<Bike *[MAX_RIDERS]> bikes { g_bikes };
    GlobalGuard<ControlBinding[CFG_BINDING_COUNT]> bindings{g_bindings};
    GlobalGuard<ControlBinding *> capture{g_capture_binding};
    GlobalGuard<TorvAxis **> watch{g_watch_axes};
    GlobalGuard<const char *const *> watch_names{g_watch_axis_names};
    GlobalGuard<MenuSetupOps> ops{g_menu_setup_ops};
    GlobalGuard<TorvWindow *> window{g_window};
    GlobalGuard<int *> sizes{g_video_mode_sizes};
    GlobalGuard<void (*)(BikeSetup *)> reader{g_bike_setup_reader};
    std::vector<UiChoice> graphics_saved;
    Bike *bike = nullptr;

    void SetUp() override
    {
        const char *names[MENU_KEY_COUNT] = {"up",           "down",     "left",  "right", "enter",
                                             "keypad enter", "esc",      "pause", "",      "",
                                             "page up",      "page down"};
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            g_menu_keys[i] = names[i][0] ? key_code(names[i]) : 0;
        g_menu_keys[UI_MENU_KEY_CURSOR_LEFT] = TORV_CODE_MOUSE_LEFT;
        bike = (Bike *)calloc(1, sizeof(Bike));
        bike->def = *bikedef_find("450sxf(2013)");
        g_bikes[0] = bike;
        g_rider_kind[0] = RIDER_LOCAL;
        g_view_slot = 0;
        g_bike_setup_reader = cfg_read_bike_setup;
        g_window = nullptr;
        g_menu_key_block = 0;
        g_capture_binding = nullptr;
        g_watch_axes = nullptr;
        g_arcade_disabled = 0;
    }
    void TearDown() override
    {
        main_capture_end();
        free(bike);
    }
    void open(int screen_number, int item)
    {
        g_menu_screen = screen_number;
        g_menu_cursor = item;
    }
    void press(int key) { menu_handle_key(key); }
    int right() const { return g_menu_keys[UI_MENU_KEY_RIGHT]; }
    int enter() const { return g_menu_keys[UI_MENU_KEY_ENTER]; }
};

TEST_F(SetupPages, StabilityStepRecomputesEveryAidAndReachesTheBike)
{
    g_stability_slider.value = 50;
    cfg_apply_stability(50);
    g_setup_widgets.roll_damping.value = 3; // an edit of the advanced page, to be overwritten
    g_setup_widgets.restricted_lock.value = 44;
    open(MENU_BIKE_SETUP, 10);
    press(right());
    ASSERT_EQ(g_stability_slider.value, 51);
    // 51 lies 0.55 of the way from the table row of 40 to the row of 60.
    for (const StabilityTable &aid : g_stability_table) {
        SCOPED_TRACE(aid.key);
        EXPECT_NEAR(aid.slider->value, aid.row[2] + 0.55 * (aid.row[3] - aid.row[2]), 1e-4);
    }
    EXPECT_NEAR(bike->roll_damping, 60 + 0.55 * 10, 1e-3);
    EXPECT_NEAR(bike->restricted_lock, (10 - 0.55 * 5) * M_PI / 180, 1e-4);
}

TEST_F(SetupPages, StarOpensTheAdvancedPageWithoutChangingStability)
{
    g_stability_slider.value = 37;
    g_setup_widgets.leveling.value = 11;
    open(MENU_BIKE_SETUP, 10);
    press('*');
    EXPECT_EQ(g_menu_screen, MENU_STABILITY);
    EXPECT_EQ(g_menu_cursor, 0);
    EXPECT_EQ(g_stability_slider.value, 37);
    EXPECT_EQ(g_setup_widgets.leveling.value, 11);

    // An aid edited there goes to the bike through its own setter, in radians for the angles,
    // and leaves "Stability" alone.
    g_setup_widgets.roll_limit_angle.value = 40;
    g_menu_cursor = 3;
    press(right());
    EXPECT_EQ(g_setup_widgets.roll_limit_angle.value, 41);
    EXPECT_NEAR(bike->roll_limit_angle, 41 * M_PI / 180, 1e-5);
    EXPECT_EQ(g_stability_slider.value, 37);
}

TEST_F(SetupPages, ChangesReachALocalBikeOnly)
{
    struct Case {
        int kind;
        bool reaches;
    } cases[] = {{RIDER_LOCAL, true}, {RIDER_REMOTE, false}, {RIDER_AI, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        g_rider_kind[0] = c.kind;
        bike->mode_flags = 0;
        bike->brake_torque = 0;
        g_setup_widgets.arcade.current = 0;
        open(MENU_BIKE_SETUP, 15); // "Arcade Physics"
        press(right());
        EXPECT_EQ(g_setup_widgets.arcade.current, 1);
        EXPECT_EQ((bike->mode_flags & BIKE_MODE_ARCADE) != 0, c.reaches);
        g_menu_cursor = 12; // "Braking Torque (Front)"
        press(right());
        EXPECT_EQ(bike->brake_torque != 0, c.reaches);
    }
    // A server that forbids arcade physics keeps it off whatever the choice says.
    g_rider_kind[0] = RIDER_LOCAL;
    g_arcade_disabled = 1;
    g_setup_widgets.arcade.current = 0;
    open(MENU_BIKE_SETUP, 15);
    press(right());
    EXPECT_EQ(g_setup_widgets.arcade.current, 1);
    EXPECT_EQ(bike->mode_flags & BIKE_MODE_ARCADE, 0);
    // "Stop Wheelies" hands the mapped value: "Yes" is 3.
    g_setup_widgets.stop_wheelies.current = 0;
    g_menu_cursor = 18;
    press(right());
    EXPECT_EQ((bike->assists & BIKE_ASSIST_STOP_WHEELIES) >> BIKE_STOP_WHEELIES_SHIFT, 3);
}

TEST_F(SetupPages, BikeArrowsRelistSkinsAndFlagTheRiderInfo)
{
    g_bike_choice.current = 0;
    g_net_info_dirty = 0;
    open(MENU_BIKE_SETUP, 3);
    press(right());
    EXPECT_EQ(g_bike_choice.current, 1);
    EXPECT_EQ(g_net_info_dirty, 1);
    EXPECT_EQ(g_bike_skin_choice.current, 0);
    // The picking rule: the bike already chosen changes nothing.
    g_net_info_dirty = 0;
    menu_bike_chosen(1);
    menu_bike_chosen(CFG_BIKE_COUNT);
    EXPECT_EQ(g_net_info_dirty, 0);
    // Enter opens the chooser through the race menus' hook, with the bike picker as callback.
    static UiChoice *opened;
    static void (*callback)(int);
    g_menu_setup_ops.open_chooser = [](UiChoice *c, const char *title, void (*cb)(int)) {
        opened = c;
        callback = cb;
        EXPECT_STREQ(title, "Choose Bike");
    };
    press(enter());
    EXPECT_EQ(opened, &g_bike_choice);
    EXPECT_EQ(callback, menu_bike_chosen);
    EXPECT_EQ(g_bike_choice.current, 1);
}

TEST_F(SetupPages, PresetButtonsAndTheirNaming)
{
    GlobalGuard<UiSlider> ground{g_ground_detail_slider}, roost{g_roost_density_slider},
        model{g_model_detail}, texture{g_ground_texture_detail_slider},
        model_texture{g_model_texture_detail_slider};
    GlobalGuard<UiChoice> dim{g_ground_texture_dim_choice}, mip{g_ground_mipmaps_choice},
        compress{g_texture_compress_choice}, render{g_render_texture_choice},
        shader{g_use_shader_choice}, flare{g_lens_flare_choice}, refl{g_reflections_choice};
    const char *names[] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                           "Current Settings: Normal", "Current Settings: High Detail"};
    for (int preset = 0; preset < CFG_PRESET_COUNT; preset++) {
        open(MENU_GRAPHICS, 2 + preset);
        press(enter());
        EXPECT_STREQ(menu_graphics_preset_text(), names[preset]);
    }
    open(MENU_GRAPHICS, 3);
    press(enter());
    EXPECT_EQ(g_ground_detail_slider.value, 50);
    // Any one of the twelve moved: none matches; moved back: the preset again.
    open(MENU_ADVANCED_GRAPHICS, 1);
    press(right());
    EXPECT_STREQ(menu_graphics_preset_text(), "Current Settings: Custom");
    press(g_menu_keys[UI_MENU_KEY_LEFT]);
    EXPECT_STREQ(menu_graphics_preset_text(), "Current Settings: High FPS");
}

TEST_F(SetupPages, CaptureByKeyAndCancelledByEsc)
{
    ControlBinding *throttle = &g_bindings[CFG_BIND_THROTTLE];
    const char *old_name = throttle->key_name;
    open(MENU_CONTROLS, 1);
    press(enter());
    ASSERT_EQ(g_capture_binding, throttle);
    char text[64];
    menu_binding_text(throttle, text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    // "esc" ends the capture and leaves the binding and the page as they were.
    main_route_step_begin();
    main_route_event(key_code("esc"), 1);
    EXPECT_EQ(g_capture_binding, nullptr);
    EXPECT_EQ(throttle->key_name, old_name);
    EXPECT_EQ(g_menu_screen, MENU_CONTROLS);

    // The left button starts a capture only inside the row.
    GlobalGuard<int> cx{g_cursor_x}, cy{g_cursor_y};
    throttle->rect = {10, 10, 50, 20};
    g_cursor_x = 60;
    g_cursor_y = 15;
    press(TORV_CODE_MOUSE_LEFT);
    EXPECT_EQ(g_capture_binding, nullptr);
    g_cursor_x = 30;
    press(TORV_CODE_MOUSE_LEFT);
    ASSERT_EQ(g_capture_binding, throttle);
    main_route_event(key_code("k"), 1);
    EXPECT_EQ(g_capture_binding, nullptr);
    EXPECT_EQ(throttle->key_code, key_code("k"));
    EXPECT_EQ(throttle->axis_name, nullptr);
}

// A window record without a native window whose input side has one SDL virtual joystick.
struct StickWindow {
    TorvWindow *window = nullptr;
    int index = -1;
    SDL_Joystick *stick = nullptr;
    StickWindow()
    {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return;
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 0, 0);
        window = (TorvWindow *)calloc(1, sizeof(TorvWindow));
        window->event_lock = torv_mutex_create();
        torv_input_window_open(window);
        stick = SDL_JoystickOpen(index);
    }
    ~StickWindow()
    {
        if (window) {
            torv_input_window_close(window);
            torv_mutex_close(window->event_lock);
            free(window);
        }
        if (stick)
            SDL_JoystickClose(stick);
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
};

TEST_F(SetupPages, CaptureByAxisIgnoresAnAxisHeldOffCentre)
{
    StickWindow sw;
    ASSERT_GE(sw.index, 0) << SDL_GetError();
    ASSERT_NE(sw.stick, nullptr) << SDL_GetError();
    g_window = sw.window;
    const char *const *names = torv_axis_names_get(sw.window);
    ASSERT_NE(names[0], nullptr);
    ASSERT_NE(names[1], nullptr);

    SDL_JoystickSetVirtualAxis(sw.stick, 0, 30000); // held down when the capture starts
    SDL_JoystickSetVirtualAxis(sw.stick, 1, 0);
    ControlBinding *clutch = &g_bindings[CFG_BIND_CLUTCH];
    open(MENU_CONTROLS, 1 + CFG_BIND_CLUTCH);
    press(g_menu_keys[UI_MENU_KEY_KEYPAD_ENTER]);
    ASSERT_EQ(g_capture_binding, clutch);
    ASSERT_NE(g_watch_axes, nullptr);
    EXPECT_EQ(g_watch_axes[0], nullptr);
    EXPECT_NE(g_watch_axes[1], nullptr);

    // The off-centre axis pushed all the way binds nothing; the other one pulled back does.
    SDL_JoystickSetVirtualAxis(sw.stick, 0, 32767);
    main_route_step_sums();
    EXPECT_EQ(g_capture_binding, clutch);
    SDL_JoystickSetVirtualAxis(sw.stick, 1, -30000);
    main_route_step_sums();
    EXPECT_EQ(g_capture_binding, nullptr);
    EXPECT_EQ(g_watch_axes, nullptr);
    EXPECT_STREQ(clutch->axis_name, names[1]);
    EXPECT_EQ(clutch->key_name, nullptr);
    EXPECT_FLOAT_EQ(clutch->min, -1.0f / 16);
    EXPECT_FLOAT_EQ(clutch->max, -15.0f / 16);
    char text[1100];
    menu_binding_text(clutch, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(names[1]) + " (Negative)");
    torv_axis_close(clutch->axis);
    clutch->axis = nullptr;
}

TEST_F(SetupPages, CaptureWithoutAxesTakesKeysOnly)
{
    open(MENU_CONTROLS, 2);
    press(enter());
    EXPECT_EQ(g_capture_binding, &g_bindings[1]);
    EXPECT_EQ(g_watch_axes, nullptr);
    main_route_step_sums(); // nothing to watch, nothing bound
    EXPECT_EQ(g_capture_binding, &g_bindings[1]);
}

struct ModeRequest {
    int width, height, mode;
};
std::vector<ModeRequest> s_requests;
int s_post_result;

TEST_F(SetupPages, SwitchVideoModeAsksThePlatformAndSettlesWhenTheWindowReportsIt)
{
    static const char *const items[] = {"Default Fullscreen", "Windowed", "800x600"};
    int mode_sizes[6] = {0, 0, 0, 0, 800, 600};
    g_video_mode_choice.items = items;
    g_video_mode_choice.count = 3;
    g_video_mode_sizes = mode_sizes;
    g_menu_setup_ops.set_window_mode = [](int w, int h, int mode) {
        s_requests.push_back({w, h, mode});
        return s_post_result;
    };
    s_requests.clear();
    s_post_result = 1;
    g_xres = 1024;
    g_yres = 700;
    g_video_mode_current = 2;
    g_video_mode_pending = -1;

    g_video_mode_choice.current = 1;
    open(MENU_GRAPHICS, 7);
    press(enter());
    ASSERT_EQ(s_requests.size(), 1u);
    EXPECT_EQ(s_requests[0].width, 1024);
    EXPECT_EQ(s_requests[0].height, 700);
    EXPECT_EQ(s_requests[0].mode & TORV_MODE_FULLSCREEN, 0);
    // Still fullscreen: the loop keeps treating the window as fullscreen.
    TorvWindow w = {};
    w.flags = TORV_WINDOW_FULLSCREEN;
    menu_settle_video_mode(&w);
    EXPECT_EQ(g_video_mode_current, 2);
    w.flags = 0;
    menu_settle_video_mode(&w);
    EXPECT_EQ(g_video_mode_current, 1);
    EXPECT_EQ(g_video_mode_pending, -1);

    // Fullscreen items ask for their size; "Default Fullscreen" for 0 x 0.
    for (int item : {2, 0}) {
        g_video_mode_choice.current = item;
        press(enter());
        EXPECT_EQ(s_requests.back().width, mode_sizes[2 * item]);
        EXPECT_EQ(s_requests.back().height, mode_sizes[2 * item + 1]);
        EXPECT_EQ(s_requests.back().mode, TORV_MODE_FULLSCREEN);
    }
    w.flags = TORV_WINDOW_FULLSCREEN;
    menu_settle_video_mode(&w);
    EXPECT_EQ(g_video_mode_current, 0);

    // A request that could not be posted changes nothing.
    s_post_result = 0;
    g_video_mode_choice.current = 1;
    press(enter());
    EXPECT_EQ(g_video_mode_pending, -1);
    w.flags = 0;
    menu_settle_video_mode(&w);
    EXPECT_EQ(g_video_mode_current, 0);
}

TEST_F(SetupPages, SetupEditedOnThePagesReadsBackFromItsFile)
{
    TestHome home;
    ASSERT_TRUE(home.make());
    cfg_list_bike_skins(); // as start-up lists them
    open(MENU_BIKE_SETUP, 10);
    press(g_menu_keys[UI_MENU_KEY_LEFT]); // stability 99
    g_menu_cursor = 4;
    press('Z'); // typed into "Name"
    open(MENU_SUSPENSION, 11);
    press(right()); // rear sprocket +1
    open(MENU_STABILITY, 1);
    press(right()); // leveling edited after the table
    open(MENU_BIKE_SETUP, 22);
    press(right()); // "Realign After Fall" stepped

    VfsStream *out = stream_open("@setups/mine", "wb");
    ASSERT_NE(out, nullptr);
    cfg_write_setup(out);
    stream_close(out);
    const SetupWidgets edited = g_setup_widgets;
    const double stability_edited = g_stability_slider.value;
    const std::string name_edited = g_name_field.text;

    // Everything put back to other values, then the file read line by line.
    cfg_apply_stability(0);
    g_stability_slider.value = 5;
    g_setup_widgets.rear_sprocket_adjustment.value = -2;
    g_setup_widgets.auto_align.current = 1 - edited.auto_align.current;
    ui_text_set(&g_name_field, "Other");
    const std::string text = test_file_text(home.user + "setups/mine");
    ASSERT_FALSE(text.empty());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        char *value = nullptr;
        if (cfg_split_line(&line[0], &value))
            cfg_set_setup_key(line.c_str(), value);
    }
    EXPECT_EQ(g_stability_slider.value, stability_edited);
    EXPECT_EQ(name_edited, std::string(g_name_field.text));
    EXPECT_EQ(g_setup_widgets.rear_sprocket_adjustment.value,
              edited.rear_sprocket_adjustment.value);
    EXPECT_EQ(g_setup_widgets.auto_align.current, edited.auto_align.current);
    EXPECT_NEAR(g_setup_widgets.leveling.value, edited.leveling.value, 1e-5);
    for (const StabilityTable &aid : g_stability_table)
        EXPECT_NEAR(aid.slider->value,
                    ((const UiSlider *)((const char *)&edited + ((const char *)aid.slider -
                                                                 (const char *)&g_setup_widgets)))
                        ->value,
                    1e-5)
            << aid.key;
    // Written again, the file is the same.
    out = stream_open("@setups/again", "wb");
    ASSERT_NE(out, nullptr);
    cfg_write_setup(out);
    stream_close(out);
    EXPECT_EQ(test_file_text(home.user + "setups/again"), text);
}

} // namespace
