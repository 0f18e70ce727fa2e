// Tests of the settings store: "@config" written and read back, the line rules of the reader,
// checked values, bindings, the stability table, graphics presets and rider setup files.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bikedef.h"
#include "engine/core/msg.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "tests/support/cfg_records.h"
#include "tests/support/file_limit.h"
#include "tests/support/temp_folder.h"

namespace {

// Byte copies of the settings a test may change, written back when it ends.
class SettingsKeeper {
  public:
    // Copies the object byte for byte, so this suits plain data. A pointer inside it is saved as a
    // pointer, and what it points to needs its own keep_bytes call, as SetUp makes for the text of
    // the three fields.
    template <typename T>
    void keep(T &global)
    {
        keep_bytes(&global, sizeof global);
    }
    // Stores the address beside the copy, so the memory must still exist when restore runs.
    // Nothing looks for an earlier entry with the same address: with two, restore writes both in
    // order and the later copy wins.
    void keep_bytes(void *p, size_t n)
    {
        const char *c = (const char *)p;
        saved_.push_back({p, std::vector<char>(c, c + n)});
    }
    // The copies are kept after writing them back, so a test may call this midway to return to the
    // starting values, and TearDown can then call it again.
    void restore()
    {
        for (auto &s : saved_)
            memcpy(s.first, s.second.data(), s.second.size());
    }

  private:
    std::vector<std::pair<void *, std::vector<char>>> saved_;
};

const char *const VIDEO_MODES[] = {"Default Fullscreen", "Windowed", "800x600x16"};

// Each test gets a fresh home folder and starts from the values the settings had before it. SetUp
// takes the copies before it changes any setting, so a setting that a new test changes must be
// added there, or its value leaks into the tests that follow.
class Cfg : public ::testing::Test {
  protected:
    TestHome home;
    SettingsKeeper keeper;

    void SetUp() override
    {
        // A failed assertion here ends SetUp, and the test body is then skipped, but TearDown
        // still runs. Restoring works at that point too, because it writes back only what has been
        // kept so far.
        ASSERT_TRUE(home.make());
        keeper.keep(g_xres);
        keeper.keep(g_yres);
        keeper.keep(g_draw_fps);
        keeper.keep(g_draw_time);
        keeper.keep(g_draw_ping);
        keeper.keep(g_spy);
        keeper.keep(g_config_track);
        keeper.keep(g_bb_lookahead);
        keeper.keep(g_msg_lines_setting);
        keeper.keep(g_server_history);
        keeper.keep(g_bindings);
        keeper.keep(g_setup_widgets);
        keeper.keep(g_slot_choices);
        keeper.keep(g_track_dirs);
        keeper.keep(g_track_choice);
        // Sliders and choices are kept as whole structures, so their ranges, item lists and counts
        // come back along with the current value.
        for (UiSlider *s : cfg_all_sliders())
            keeper.keep(*s);
        for (UiChoice *c : CFG_GENERAL_CHOICES)
            keeper.keep(*c);
        for (UiTextField *f : {&g_name_field, &g_number_field, &g_server_field}) {
            keeper.keep(*f);
            // The field structure holds only a pointer to its text, so the characters are saved
            // separately. The extra byte is the terminating zero after max_len characters.
            keeper.keep_bytes(f->text, (size_t)f->max_len + 1);
        }
        // Skins for the rider lists and for two bikes; a fixed test file of video modes.
        for (const char *name :
             {"rider_body-red.png", "rider_body-blue.png", "rider_head-white.png",
              "rider_head-black.png.scram", "wheels-gold.png", "wheels-gold_norm.png",
              "450sxfv2013-orange.png", "crf250-works.png", "crf250-stock.png"})
            ASSERT_TRUE(test_write_file(home.kq + name, "x", 1));
        // Set after the copies were taken, so these two values are not part of the snapshot. A
        // test that restores midway and still needs the three modes has to set them again.
        g_video_mode_choice.items = VIDEO_MODES;
        g_video_mode_choice.count = 3;
        // Must follow the writing of the image files, since the lists are built from the files
        // found under each prefix.
        list_skins();
    }

    void TearDown() override
    {
        keeper.restore();
        // The keeper has no copy of these arrays. Every test fills them through list_skins, so
        // they are emptied here and the next SetUp begins with none.
        for (DynArray *a : {&g_rider_skins, &g_rider_skin_names, &g_head_skins, &g_head_skin_names,
                            &g_bike_skins, &g_bike_skin_names, &g_wheel_skins, &g_wheel_skin_names})
            util_array_free(a);
    }

    // What start-up does before reading the file.
    static void list_skins()
    {
        // The three rider lists have fixed prefixes. The bike list takes its prefix from the
        // current bike, so it has to be built again whenever g_bike_choice changes.
        cfg_list_skins(&g_rider_skins, &g_rider_skin_names, &g_rider_skin_choice, "rider_body-");
        cfg_list_skins(&g_head_skins, &g_head_skin_names, &g_head_skin_choice, "rider_head-");
        cfg_list_skins(&g_wheel_skins, &g_wheel_skin_names, &g_wheel_skin_choice, "wheels-");
        cfg_list_bike_skins();
    }

    // An assertion in a helper leaves only the helper. If the write fails, the test is marked as
    // failed but still goes on to its next line.
    void put_config(const std::string &text) { ASSERT_TRUE(test_write_file(config(), text)); }
    std::string config() const { return home.user + "config"; }
    std::string read_back() const { return test_file_text(config()); }

    static std::string item(const UiChoice &c) { return c.items[c.current]; }
};

// --- the whole file ----------------------------------------------------------------------------

TEST_F(Cfg, WriteThenReadReproducesEverySetting)
{
    // Every setting away from its default.
    g_xres = 1024, g_yres = 700, g_draw_fps = 1, g_draw_time = 1, g_draw_ping = 0, g_spy = 1;
    g_bb_lookahead = 3, g_msg_lines_setting = 12;
    g_config_track = "valley";
    const std::vector<UiSlider *> sliders = cfg_all_sliders();
    std::vector<float> slider_values;
    for (UiSlider *s : sliders) {
        // Picks the fourth position of the slider, or the fifth when the slider already stands on
        // the fourth. The value therefore always differs from the starting one, and a line that
        // the reader ignored would show up below.
        double v = s->min + 3 * s->step;
        if (v == s->value)
            v += s->step;
        ASSERT_LE(v, s->max) << s->label;
        s->value = v;
        // Kept as float because the file holds decimal text with six places, as in
        // "stability=100.000000". A double need not survive that exactly, so the later comparison
        // is made in float as well.
        slider_values.push_back((float)v);
    }
    g_bike_choice.current = 27; // crf250(2008), whose skins are listed again by the reader
    // The skins must be those of the new bike before the loop below steps every choice. The list
    // starts at its first item, so one step lands on "stock", the name checked after reading.
    cfg_list_bike_skins();
    const std::vector<UiChoice *> choices = cfg_all_choices();
    std::vector<int> items;
    for (UiChoice *c : choices) {
        // The bike is left out because it was set above, and stepping it would leave the skin list
        // of another bike. The use_fbo choice is left out because it is never written: its line
        // only selects a rendering method while reading.
        if (c != &g_bike_choice && c != &g_use_fbo_choice) {
            // With a single item the step below would compute (0 + 1) % 1 = 0 and change nothing,
            // so the round trip would prove nothing for that choice.
            ASSERT_GE(c->count, 2) << c->label;
            c->current = (c->current + 1) % c->count;
        }
        items.push_back(c->current);
    }
    // The spaces at both ends belong to the name. They are here to show that neither the writer
    // nor the reader trims them.
    ui_text_set(&g_name_field, " Speedy Gonzo ");
    ui_text_set(&g_number_field, "42");
    ui_text_set(&g_server_field, "race.example.org:19801");
    std::string longest(CFG_SERVER_NAME_LEN, 'h');
    strcpy(g_server_history[0], longest.c_str());
    strcpy(g_server_history[3], "old.server");
    // 0.0625 and 0.9375 are 1/16 and 15/16, which binary floating point holds exactly. The bounds
    // can therefore be compared for equality after passing through decimal text.
    cfg_parse_binding(&g_bindings[CFG_BIND_THROTTLE], "(0.0625,0.9375)Joystick 1 axis 2");
    // For i = 1 the text is "(k)(1" and for i = 2 it is "(k)f2". The first gives a key name that
    // itself begins with a parenthesis, which must not be taken for the start of an axis range
    // when it is read back.
    for (int i = CFG_BIND_FRONT_BRAKE; i < CFG_BINDING_COUNT; i++)
        cfg_parse_binding(&g_bindings[i],
                          ("(k)" + std::string(i == 1 ? "(" : "f") + std::to_string(i)).c_str());
    ControlBinding bindings[CFG_BINDING_COUNT];
    // This copies the name pointers, not the names. The strings they point to have to stay alive
    // through the restore and the second read for the comparison at the end to work.
    memcpy(bindings, g_bindings, sizeof bindings);

    cfg_write();
    const std::string written = read_back();
    ASSERT_FALSE(written.empty());

    // Back to the starting values, so that each expectation below can only hold if the reader set
    // the value from the file.
    keeper.restore();
    g_video_mode_choice.items = VIDEO_MODES;
    g_video_mode_choice.count = 3;
    list_skins();
    cfg_read();

    EXPECT_EQ(g_xres, 1024);
    EXPECT_EQ(g_yres, 700);
    EXPECT_EQ(g_draw_fps, 1);
    EXPECT_EQ(g_draw_time, 1);
    EXPECT_EQ(g_draw_ping, 0);
    EXPECT_EQ(g_spy, 1);
    EXPECT_EQ(g_bb_lookahead, 3);
    EXPECT_EQ(g_msg_lines_setting, 12);
    EXPECT_STREQ(g_config_track, "valley");
    for (size_t i = 0; i < sliders.size(); i++)
        EXPECT_EQ((float)sliders[i]->value, slider_values[i]) << sliders[i]->label;
    for (size_t i = 0; i < choices.size(); i++)
        EXPECT_EQ(choices[i]->current, items[i]) << choices[i]->label;
    // Equal indexes alone would also pass if both lists were wrong in the same way, so the bike
    // and its skin are checked by name too.
    EXPECT_EQ(item(g_bike_choice), "crf250(2008)");
    EXPECT_EQ(item(g_bike_skin_choice), "stock");
    EXPECT_STREQ(g_name_field.text, " Speedy Gonzo ");
    EXPECT_STREQ(g_number_field.text, "42");
    EXPECT_STREQ(g_server_field.text, "race.example.org:19801");
    EXPECT_EQ(g_server_history[0], longest) << "a whole server name comes back";
    EXPECT_STREQ(g_server_history[3], "old.server");
    EXPECT_STREQ(g_server_history[1], "");
    for (int i = 0; i < CFG_BINDING_COUNT; i++) {
        SCOPED_TRACE(g_bindings[i].label);
        // A null name is shown as "-", so an action without an axis matches another without one
        // but does not match an empty name.
        EXPECT_STREQ(g_bindings[i].key_name ? g_bindings[i].key_name : "-",
                     bindings[i].key_name ? bindings[i].key_name : "-");
        EXPECT_STREQ(g_bindings[i].axis_name ? g_bindings[i].axis_name : "-",
                     bindings[i].axis_name ? bindings[i].axis_name : "-");
        EXPECT_EQ(g_bindings[i].min, bindings[i].min);
        EXPECT_EQ(g_bindings[i].max, bindings[i].max);
    }
    // Saving what was just read must give the same bytes. A number that changed a little on each
    // pass through text would be caught here.
    cfg_write();
    EXPECT_EQ(read_back(), written) << "a second save writes the same file";
}

TEST_F(Cfg, FileHoldsEveryLineInItsOrder)
{
    cfg_write();
    const std::string text = read_back();
    std::vector<std::string> keys;
    // Each pass takes the text up to the next line feed and keeps what stands before the first
    // "=". A last line without a line feed fails the test instead of being skipped.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
        std::string line = text.substr(pos, end - pos);
        ASSERT_NE(line.find('='), std::string::npos) << line;
        keys.push_back(line.substr(0, line.find('=')));
        pos = end + 1;
    }
    // 11 leading settings, 40 slots, 2, the 53 setup keys, 2, 16 history entries, 24, 20 bindings.
    ASSERT_EQ(keys.size(), 168u);
    EXPECT_EQ(keys[0], "xres");
    // The positions follow from the block sizes: slots begin at 11, the setup block at 11 + 40 + 2
    // = 53, video_mode at 53 + 53 = 106, the server history at 108, ground_detail at 124 and the
    // bindings at 148, which ends the file at 168.
    EXPECT_EQ(keys[11], "slot00");
    EXPECT_EQ(keys[50], "slot39");
    EXPECT_EQ(keys[53], "bike");
    // The stability line must come before the aids, which begin with leveling. Reading it sets all
    // of them from the table, so in the opposite order it would wipe out values the rider had set
    // one by one.
    EXPECT_EQ(keys[60], "stability");
    EXPECT_EQ(keys[61], "leveling");
    EXPECT_EQ(keys[105], "rider_mass_distribution");
    EXPECT_EQ(keys[106], "video_mode");
    EXPECT_EQ(keys[108], "server_name_hist00");
    EXPECT_EQ(keys[124], "ground_detail");
    EXPECT_EQ(keys[147], "message_lines");
    EXPECT_EQ(keys[148], "throttle_key");
    EXPECT_EQ(keys[167], "screenshot_key");
    // These are starting values. The line feed belongs to the search text, so "xres=640" cannot
    // match a longer number such as 6400. In the rewind_key entry the doubled backslash is one
    // character, the key itself.
    for (const char *line :
         {"xres=640\n", "draw_ping=1\n", "track=pinegully\n", "slot19=Human\n", "slot17=Robot\n",
          "slot05=Empty\n", "stability=100.000000\n", "bike=450sxf(2013)\n", "name=Ruttley\n",
          "rider_texture=default\n", "server_name_hist15=\n", "rewind_key=(k)\\\n",
          "dab_key=(k)right ctrl\n", "message_lines=5\n", "fov=110.000000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Cfg, TrackIsTheOneChosenInTheMenus)
{
    char a[] = "alpine", b[] = "pinegully";
    char *dirs[] = {a, b};
    // This points at arrays local to the test, which is fine only because TearDown puts the old
    // pointer back before anything else can use it.
    g_track_dirs = dirs;
    g_track_choice.count = 2;
    g_track_choice.current = 0;
    // Differs from the menu choice on purpose: the written line must follow the menu's "alpine",
    // not this remembered name.
    g_config_track = "pinegully";
    cfg_write();
    EXPECT_NE(read_back().find("\ntrack=alpine\n"), std::string::npos);
}

TEST_F(Cfg, UnboundActionsWriteNoLine)
{
    cfg_parse_binding(&g_bindings[CFG_BIND_SKIP], "(k)/");
    // Parsing "(k)/" leaves no axis name, so clearing the key name leaves the action with neither.
    // Only its own line may disappear, which is why step_key is checked as well.
    g_bindings[CFG_BIND_SKIP].key_name = nullptr;
    cfg_write();
    const std::string text = read_back();
    EXPECT_EQ(text.find("skip_key"), std::string::npos);
    EXPECT_NE(text.find("\nstep_key=(k).\n"), std::string::npos);
}

TEST_F(Cfg, MissingFileChangesNothing)
{
    g_xres = 1234;
    cfg_read();
    EXPECT_EQ(g_xres, 1234);
}

TEST_F(Cfg, FailedSaveKeepsTheOldFileAndSaysSo)
{
    put_config("xres=800\n");
    // Files of at most 1000 bytes cannot hold the whole file.
    int status = test_run_with_file_limit(1000, [] {
        msg_clear_ring();
        cfg_write();
        return strstr(msg_get_line(1), "config") && !*msg_get_line(2) ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "one log line names the file";
    EXPECT_EQ(read_back(), "xres=800\n");
}

// --- line rules --------------------------------------------------------------------------------

TEST_F(Cfg, LineRules)
{
    // 5 + 1100 + 1 = 1106 characters, more than the reader takes in one piece. The rest of the
    // line holds no "=", so it is dropped like any other line without one.
    std::string long_line = "name=" + std::string(1100, 'n') + "\n";
    put_config("no equals sign here\n"
               "xres =900\n"    // the key holds the space: no such key
               "yres=500\r\n"   // carriage return and line feed removed
               "number= 7 \n"   // spaces belong to the value
               "laps==3\n"      // the value is "=3": no number
               "slot05=Robot\n" // Gate 6
               "slot40=Robot\n" // no such slot
               "slot5=Human\n"  // not the written form
               "skill=expert\n" // items compare with case
               "minutes=61\n"   // clamped
               "ground_texture_distance=4\n" +
               long_line +    // arrives in pieces: the name, then a line without "="
               "draw_fps=x\n" // no number: unchanged
               "spy=7 and more\n");
    // A value the file does not contain, so the check below can tell an untouched setting from one
    // that was reset to 0.
    g_draw_fps = 5;
    cfg_read();
    EXPECT_EQ(g_xres, 640);
    EXPECT_EQ(g_yres, 500);
    EXPECT_STREQ(g_number_field.text, " 7 ");
    EXPECT_EQ(g_laps_slider.value, 5);
    EXPECT_EQ(item(g_slot_choices[5]), "Robot");
    // "slot05" sets index 5, counted from zero. The neighbour is checked as well, so a reader that
    // counted from one would be noticed.
    EXPECT_EQ(item(g_slot_choices[4]), "Empty");
    EXPECT_EQ(item(g_skill_choice), "Novice");
    EXPECT_EQ(g_minutes_slider.value, 60);
    // A name that is too long is cut to the limit of its field. Server history entries behave
    // differently: one that does not fit is ignored as a whole.
    EXPECT_EQ(std::string(g_name_field.text), std::string(CFG_NAME_LEN, 'n'));
    EXPECT_EQ(g_draw_fps, 5);
    // The number at the start of the value is taken and the text after it is ignored, whereas a
    // value with no number at its start changes nothing.
    EXPECT_EQ(g_spy, 7);
}

TEST_F(Cfg, UseFboChoosesTheRenderingMethodUnlessOverridden)
{
    const struct {
        const char *text, *method;
    } cases[] = {
        {"use_fbo=No\n", "Hardware/Copy"},
        {"use_fbo=Yes\n", "Hardware/Direct"},
        {"use_fbo=No\nrender_texture=Shaders/Copy\n", "Shaders/Copy"},
        {"render_texture=Shaders/Copy\nuse_fbo=Yes\n", "Hardware/Direct"},
    };
    // Lines act in file order, so the later one decides. "Shaders/Copy" wins when its line follows
    // use_fbo=No, and loses to "Hardware/Direct" when use_fbo=Yes comes last.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Without this reset a case could pass on the method left behind by the one before it.
        g_render_texture_choice.current = 0;
        put_config(c.text);
        cfg_read();
        EXPECT_EQ(item(g_render_texture_choice), c.method);
        cfg_write();
        EXPECT_EQ(read_back().find("use_fbo"), std::string::npos) << "never written";
    }
}

TEST_F(Cfg, OldBikeNamesAndTheSkinsOfTheBike)
{
    // "crf250" is an old name that the alias table turns into "crf250(2008)". The bike line has to
    // come first, because "works" is looked up in the skin list which that line builds.
    put_config("bike=crf250\nbike_texture=works\n");
    cfg_read();
    EXPECT_EQ(item(g_bike_choice), "crf250(2008)");
    // Three items: "default" and the two files that begin with "crf250-". The other bike has one
    // file, which gives two.
    ASSERT_EQ(g_bike_skin_choice.count, 3);
    EXPECT_EQ(item(g_bike_skin_choice), "works");

    // A bike line lists the new bike's skins with the first current, whether or not the
    // name was known.
    put_config("bike=450sxf(2013)\n");
    cfg_read();
    EXPECT_EQ(item(g_bike_choice), "450sxf(2013)");
    ASSERT_EQ(g_bike_skin_choice.count, 2);
    EXPECT_EQ(item(g_bike_skin_choice), "default");
    // Moves off the first skin so that the relisting can be seen: the unknown bike name leaves the
    // bike alone, yet the skin goes back to index 0.
    g_bike_skin_choice.current = 1;
    EXPECT_EQ(cfg_set_setup_key("bike", "no such bike"), 1);
    EXPECT_EQ(item(g_bike_choice), "450sxf(2013)");
    EXPECT_EQ(g_bike_skin_choice.current, 0);
}

// --- checked values -----------------------------------------------------------------------------

TEST_F(Cfg, UnusableValuesKeepTheDefault)
{
    const struct {
        std::string line;
        bool logged;
    } cases[] = {
        {"xres=0", true},
        {"yres=-480", true},
        {"message_lines=1001", true},
        {"message_lines=-1", true},
        {"fov=nan", true},
        {"volume=inf", true},
        {"stability=-infinity", true},
        {"max_dab_speed=1e60", true},
        {"throttle_key=(0.5,0.5)Joystick 1 axis 1", true},
        {"server_name_hist02=" + std::string(128, 's'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        msg_clear_ring();
        put_config(c.line + "\n");
        cfg_read();
        EXPECT_EQ(*msg_get_line(1) != 0, c.logged) << msg_get_line(1);
    }
    // Checked once after all the cases. None of them may take effect, so every setting still has
    // its starting value whatever the order of the cases.
    EXPECT_EQ(g_xres, 640);
    EXPECT_EQ(g_yres, 480);
    EXPECT_EQ(g_msg_lines_setting, 5);
    EXPECT_EQ(g_fov.value, 110);
    EXPECT_EQ(g_volume_slider.value, 10);
    EXPECT_EQ(g_stability_slider.value, 100);
    EXPECT_EQ(g_setup_widgets.max_dab_speed.value, 20);
    EXPECT_STREQ(g_bindings[CFG_BIND_THROTTLE].key_name, "x");
    EXPECT_STREQ(g_server_history[2], "");

    // The edges of the accepted ranges: 1 is accepted as a width where 0 was refused, and 0 to
    // 1000 message lines are allowed. A key may also appear twice, and the later line wins.
    put_config("xres=1\nmessage_lines=1000\nmessage_lines=0\n");
    cfg_read();
    EXPECT_EQ(g_xres, 1);
    EXPECT_EQ(g_msg_lines_setting, 0);
}

// --- bindings ----------------------------------------------------------------------------------

TEST_F(Cfg, ParseBinding)
{
    // After leading spaces, "(k)" makes everything behind it a key name, even "(0,1)a". Two
    // numbers in closed parentheses make the rest an axis name with that range. Any other text is
    // a key name as a whole, so "(1,2" and "(abc)x" are keys. Keys get the range 0 to 1.
    const struct {
        const char *text;
        const char *key, *axis;
        float min, max;
    } cases[] = {
        {"(0.0625,0.9375)joy-x", nullptr, "joy-x", 0.0625f, 0.9375f},
        {"  (-0.9375,-0.0625)Joystick 1 axis 2", nullptr, "Joystick 1 axis 2", -0.9375f, -0.0625f},
        {"(k)(", "(", nullptr, 0, 1},
        {"(k)", "", nullptr, 0, 1},
        {"", "", nullptr, 0, 1},
        {"x", "x", nullptr, 0, 1},
        {"  right ctrl", "right ctrl", nullptr, 0, 1},
        {"(k)(0,1)a", "(0,1)a", nullptr, 0, 1},
        {"(1,2", "(1,2", nullptr, 0, 1},
        {"(abc)x", "(abc)x", nullptr, 0, 1},
        {"(0,1)", nullptr, "", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Every part starts with an old value, so a parser that left one of them alone would be
        // caught. The key code 77, for instance, must not outlive the key name it came with.
        ControlBinding b = {"Test", "old", 77, "old axis", nullptr, 3, 4, {0, 0, 0, 0}};
        EXPECT_EQ(cfg_parse_binding(&b, c.text), 1);
        EXPECT_STREQ(b.key_name, c.key);
        EXPECT_STREQ(b.axis_name, c.axis);
        EXPECT_EQ(b.key_code, 0);
        EXPECT_EQ(b.min, c.min);
        EXPECT_EQ(b.max, c.max);
    }
}

TEST_F(Cfg, DefaultBindings)
{
    // Listed in the order of the binding indexes. If the count grew without a new entry here, the
    // missing one would be null and its comparison would fail.
    const char *const keys[CFG_BINDING_COUNT] = {
        "x", "c", "v",     "left", "right", "z", "up", "down", "right ctrl", "b",
        "n", "m", "pause", ".",    "\\",    "/", "[",  "]",    "t",          "s"};
    for (int i = 0; i < CFG_BINDING_COUNT; i++) {
        EXPECT_STREQ(g_bindings[i].key_name, keys[i]) << g_bindings[i].label;
        EXPECT_EQ(g_bindings[i].axis_name, nullptr);
    }
    // The label shown to the player and the key in the file are separate strings: the action
    // labelled "Chat" is saved as "console_key".
    EXPECT_STREQ(g_bindings[CFG_BIND_CONSOLE].label, "Chat");
    EXPECT_STREQ(g_binding_config_keys[CFG_BIND_CONSOLE], "console_key");
    EXPECT_STREQ(g_binding_config_keys[CFG_BIND_PREV], "prev_key");
}

// --- stability table ---------------------------------------------------------------------------

TEST_F(Cfg, StabilityBlendsTheTableRows)
{
    const SetupWidgets &w = g_setup_widgets;
    // Rows stand 20 apart and the rest is blended. For 37 the row is 1 and the weight 17 / 20 =
    // 0.85, so roll damping is 50 + 0.85 * 10 = 58.5 and restricted lock 15 - 0.85 * 5 = 10.75. At
    // 100 the result is row 4 with full weight on row 5, the last. Values outside 0 to 100 are
    // clamped first.
    const struct {
        int stability, row;
        float roll_damping, restricted_lock, roll_limit_angle, direct_steering;
    } cases[] = {
        {37, 1, 58.5f, 10.75f, 45.0f, 1.0f},
        {0, 0, 40, 45, 90, 1},
        {100, 4, 80, 5, 35, 0},
        {20, 1, 50, 15, 45, 1},
        {90, 4, 77.5f, 5, 35, 0.5f},
        {10, 0, 45, 30, 67.5f, 1},
        {-30, 0, 40, 45, 90, 1},
        {250, 4, 80, 5, 35, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stability);
        EXPECT_EQ(cfg_apply_stability(c.stability), c.row);
        EXPECT_FLOAT_EQ((float)w.roll_damping.value, c.roll_damping);
        EXPECT_FLOAT_EQ((float)w.restricted_lock.value, c.restricted_lock);
        EXPECT_FLOAT_EQ((float)w.roll_limit_angle.value, c.roll_limit_angle);
        EXPECT_FLOAT_EQ((float)w.direct_steering.value, c.direct_steering);
    }
    // The ends are the rows themselves, exactly.
    for (int end : {0, 5}) {
        cfg_apply_stability(end * 20);
        for (const StabilityTable &aid : g_stability_table)
            EXPECT_EQ(aid.slider->value, aid.row[end]) << aid.key;
    }
}

TEST_F(Cfg, StabilityLineSetsTheAidsAndTheirOwnLinesOverride)
{
    put_config("stability=37\n");
    cfg_read();
    EXPECT_EQ(g_stability_slider.value, 37);
    EXPECT_FLOAT_EQ((float)g_setup_widgets.roll_damping.value, 58.5f);
    EXPECT_FLOAT_EQ((float)g_setup_widgets.restricted_lock.value, 10.75f);

    // The slider keeps 60.9, while the table is entered with 60 and so gives row 3 without
    // blending. The roll_damping line comes later in the file and replaces the value that the
    // stability line had just set.
    put_config("stability=60.9\nroll_damping=12\n");
    cfg_read();
    EXPECT_FLOAT_EQ((float)g_stability_slider.value, 60.9f);
    EXPECT_EQ(g_setup_widgets.roll_limit_factor.value, 32) << "row 3: truncated to 60";
    EXPECT_EQ(g_setup_widgets.roll_damping.value, 12);
}

// --- rider setups -------------------------------------------------------------------------------

TEST_F(Cfg, SetupKeysAreClaimedWhetherOrNotTheValueIsTaken)
{
    // The result tells whether the key belongs to a setup, not whether the value was usable. A
    // caller that got 0 may try the key elsewhere; one that got 1 is done with the line. Keys
    // compare with case, so "Leveling" is not claimed.
    EXPECT_EQ(cfg_set_setup_key("auto_shift", "Maybe"), 1);
    EXPECT_EQ(cfg_set_setup_key("leveling", "lots"), 1);
    EXPECT_EQ(cfg_set_setup_key("lean_indicator", "No"), 1);
    EXPECT_EQ(item(g_lean_indicator_choice), "No");
    EXPECT_EQ(cfg_set_setup_key("xres", "800"), 0);
    EXPECT_EQ(cfg_set_setup_key("Leveling", "3"), 0);
    EXPECT_EQ(g_xres, 640);
}

TEST_F(Cfg, SetupFileHoldsTheSetupBlockAlone)
{
    g_setup_widgets.brake_torque.value = 120;
    g_setup_widgets.stop_wheelies.current = 2;
    ui_text_set(&g_name_field, "Mudlark");
    const std::string path = home.user + "setups/wet";
    // Creates the setups folder by its real path, ready for the stream, which is opened by its "@"
    // name.
    vfs_make_parent_dirs(path.c_str());
    VfsStream *s = stream_open("@setups/wet", "wb");
    ASSERT_NE(s, nullptr);
    cfg_write_setup(s);
    // The stream has to be closed before the file is read back, and the result 1 confirms that the
    // text was written.
    ASSERT_EQ(stream_close(s), 1);
    const std::string text = test_file_text(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 53);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with these three lines.
    EXPECT_EQ(text.rfind("bike=450sxf(2013)\nname=Mudlark\nnumber=999\n", 0), 0u);
    EXPECT_NE(text.find("\nstop_wheelies=Front Only\n"), std::string::npos);

    keeper.restore();
    list_skins();
    s = stream_open("@setups/wet", "rb");
    ASSERT_NE(s, nullptr);
    char line[CFG_LINE_SIZE];
    int claimed = 0;
    while (stream_gets(s, line, sizeof line)) {
        char *value;
        // The split leaves the key alone in line and points value at the text after the "=", which
        // is the form cfg_set_setup_key expects.
        ASSERT_TRUE(cfg_split_line(line, &value));
        claimed += cfg_set_setup_key(line, value);
    }
    stream_close(s);
    // All 53 written lines must be claimed, so a key the writer knows and the reader does not
    // would show as a lower count.
    EXPECT_EQ(claimed, 53);
    EXPECT_EQ(g_setup_widgets.brake_torque.value, 120);
    EXPECT_EQ(item(g_setup_widgets.stop_wheelies), "Front Only");
    EXPECT_EQ(g_stop_wheelies_values[g_setup_widgets.stop_wheelies.current], 2);
    EXPECT_STREQ(g_name_field.text, "Mudlark");
}

TEST_F(Cfg, PlayerBikeTakesTheSetupRecords)
{
    // Each key is tied to its field by a member pointer. All the numbers differ, so two swapped
    // fields cannot go unnoticed, and the fractions are exact in binary, which allows comparing
    // for equality. The stability key is absent because it would overwrite several of these
    // values.
    const struct {
        const char *key, *value;
        double BikeSetup::*field;
        double expect;
    } sliders[] = {
        {"leveling", "11", &BikeSetup::leveling, 11},
        {"roll_damping", "12", &BikeSetup::roll_damping, 12},
        {"roll_limit_angle", "13", &BikeSetup::roll_limit_angle, 13},
        {"roll_limit_factor", "14", &BikeSetup::roll_limit_factor, 14},
        {"steering_damping", "15", &BikeSetup::steering_damping, 15},
        {"steering_strength", "16", &BikeSetup::steering_strength, 16},
        {"max_steering_force", "170", &BikeSetup::max_steering_force, 170},
        {"direct_steering", "0.375", &BikeSetup::direct_steering, 0.375},
        {"slow_damping_speed", "19", &BikeSetup::slow_damping_speed, 19},
        {"slow_damping_factor", "3.5", &BikeSetup::slow_damping_factor, 3.5},
        {"land_damping_falloff", "0.1875", &BikeSetup::land_damping_falloff, 0.1875},
        {"land_damping_factor", "2.75", &BikeSetup::land_damping_factor, 2.75},
        {"full_lock_speed", "23", &BikeSetup::full_lock_speed, 23},
        {"restricted_lock_speed", "24", &BikeSetup::restricted_lock_speed, 24},
        {"restricted_lock", "2.5", &BikeSetup::restricted_lock, 2.5},
        {"auto_clutch_rpms", "2600", &BikeSetup::auto_clutch_rpms, 2600},
        {"brake_torque", "270", &BikeSetup::brake_torque, 270},
        {"rear_brake_torque", "280", &BikeSetup::rear_brake_torque, 280},
        {"max_dab_speed", "29", &BikeSetup::max_dab_speed, 29},
        {"front_sprocket_adjustment", "-1", &BikeSetup::front_sprocket_adjustment, -1},
        {"rear_sprocket_adjustment", "2", &BikeSetup::rear_sprocket_adjustment, 2},
        {"fork_compression_adjustment", "32", &BikeSetup::fork_compression_adjustment, 32},
        {"fork_rebound_adjustment", "33", &BikeSetup::fork_rebound_adjustment, 33},
        {"fork_spring_rate_adjustment", "34", &BikeSetup::fork_spring_rate_adjustment, 34},
        {"fork_preload_adjustment", "35", &BikeSetup::fork_preload_adjustment, 35},
        {"fork_oil_level_adjustment", "36", &BikeSetup::fork_oil_level_adjustment, 36},
        {"shock_compression_adjustment", "37", &BikeSetup::shock_compression_adjustment, 37},
        {"shock_rebound_adjustment", "38", &BikeSetup::shock_rebound_adjustment, 38},
        {"shock_spring_rate_adjustment", "39", &BikeSetup::shock_spring_rate_adjustment, 39},
        {"shock_preload_adjustment", "40", &BikeSetup::shock_preload_adjustment, 40},
        {"rider_yspring", "41", &BikeSetup::rider_yspring, 41},
        {"rider_ydamping", "42", &BikeSetup::rider_ydamping, 42},
        {"rider_zspring", "43", &BikeSetup::rider_zspring, 43},
        {"rider_zdamping", "44", &BikeSetup::rider_zdamping, 44},
        {"rider_mass_distribution", "0.5", &BikeSetup::rider_mass_distribution, 0.5},
    };
    const struct {
        const char *key, *value;
        int BikeSetup::*field;
        int expect;
    } choices[] = {
        {"arcade", "No", &BikeSetup::arcade, 0},
        {"front_brake", "Normal", &BikeSetup::front_brake, 0},
        {"rear_brake", "Antilock", &BikeSetup::rear_brake, 1},
        {"stop_wheelies", "Yes", &BikeSetup::stop_wheelies, 1},
        {"auto_shift", "No", &BikeSetup::auto_shift, 0},
        {"auto_dab", "No", &BikeSetup::auto_dab, 0},
        {"auto_align", "No", &BikeSetup::auto_align, 0},
    };
    // All keys are set before the one read below, so a key that disturbed the setting of another
    // would be noticed too.
    for (const auto &c : sliders)
        ASSERT_EQ(cfg_set_setup_key(c.key, c.value), 1) << c.key;
    for (const auto &c : choices)
        ASSERT_EQ(cfg_set_setup_key(c.key, c.value), 1) << c.key;
    BikeSetup setup;
    // Gives every field a defined value first, since the structure starts out uninitialised.
    bike_setup_defaults(&setup);
    cfg_read_bike_setup(&setup);
    for (const auto &c : sliders)
        EXPECT_EQ(setup.*c.field, c.expect) << c.key;
    for (const auto &c : choices)
        EXPECT_EQ(setup.*c.field, c.expect) << c.key;
}

TEST_F(Cfg, BikeListNamesBuiltInModels)
{
    ASSERT_EQ(g_bike_choice.count, CFG_BIKE_COUNT);
    // Names and skin prefixes are parallel arrays with one shared index, so a new bike needs an
    // entry at the same place in both.
    for (int i = 0; i < CFG_BIKE_COUNT; i++) {
        EXPECT_NE(bikedef_find(g_bike_names[i]), nullptr) << g_bike_names[i];
        const char *prefix = g_bike_skin_prefixes[i];
        // The dash separates the bike from the skin name: "crf250-works.png" with the prefix
        // "crf250-" leaves "works". An empty prefix is not allowed, as the index would then fall
        // before the string.
        EXPECT_EQ(prefix[strlen(prefix) - 1], '-') << prefix;
    }
    EXPECT_STREQ(g_bike_skin_prefixes[41], "cr125-") << "rs50cr wears the 125's skins";
    for (const auto &alias : g_bike_aliases)
        EXPECT_NE(bikedef_find(alias[1]), nullptr) << alias[0];
}

// --- graphics presets --------------------------------------------------------------------------

TEST_F(Cfg, GraphicsPresets)
{
    // Runs downwards so that preset 0 is applied last and its values can be checked right after
    // the loop. Matching every index also proves that no two presets hold the same settings.
    for (int p = CFG_PRESET_COUNT - 1; p >= 0; p--) {
        cfg_apply_graphics_preset(p);
        EXPECT_EQ(cfg_match_graphics_preset(), p) << g_graphics_preset_names[p];
    }
    // Compatibility, the first-run settings.
    EXPECT_EQ(g_ground_detail_slider.value, 70);
    EXPECT_EQ(item(g_ground_texture_dim_choice), "64x64");
    EXPECT_EQ(item(g_render_texture_choice), "Software");
    EXPECT_EQ(item(g_texture_compress_choice), "No");
    EXPECT_EQ(g_roost_density_slider.value, 1000);

    cfg_apply_graphics_preset(1);
    EXPECT_EQ(item(g_render_texture_choice), "Hardware/Direct");
    EXPECT_EQ(g_model_detail.value, 25);
    EXPECT_EQ(item(g_lens_flare_choice), "No");
    // One setting moved by 1 is enough for no preset to match, which the result -1 reports.
    g_model_detail.value = 26;
    EXPECT_EQ(cfg_match_graphics_preset(), -1) << "Custom";
    g_model_detail.value = 25;
    cfg_apply_graphics_preset(3);
    EXPECT_EQ(item(g_ground_texture_dim_choice), "256x256");
    EXPECT_EQ(item(g_render_texture_choice), "Shaders/Direct");
}

} // namespace
