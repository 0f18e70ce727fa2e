// The editor on the default track: a raise stroke and "s" save the track, and a reload saves the
// same files again byte for byte; the editor frame draws the side panel beside the map (picture
// track-views/editor.png of the build, for looking at).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bike/particle.h"
#include "editor/editor.h"
#include "editor/editor_brush.h"
#include "editor/editor_input.h"
#include "editor/editor_modes.h"
#include "editor/editor_update.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "race/track.h"
#include "race/track_lighting.h"
#include "race/track_objects.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"
#include "tests/support/menu_keys.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/datagen_home.h"

using namespace datagen_test;

namespace {

const int VIEW_W = 1024, VIEW_H = 768;

class EditorTrack : public GlTest {
  protected:
    DataHome home;
    std::string track_dir = DG_COURSE_TRACK_DIR;
    GlobalGuard<Terrain *> terrain_guard{g_terrain};
    GlobalGuard<char *> track_dir_guard{g_track_dir};
    GlobalGuard<TrackLoadOps> ops_guard{g_track_load_ops};
    GlobalGuard<TrackLighting> lighting_guard{g_lighting};
    GlobalGuard<int> editor_guard{g_editor_enabled};
    GlobalGuard<EditorState> state_guard{g_editor};
    GlobalGuard<int[MENU_KEY_COUNT]> keys_guard{g_menu_keys};
    GlobalGuard<int> ww{g_window_width}, wh{g_window_height}, cx{g_cursor_x}, cy{g_cursor_y};
    GlobalGuard<float> hw{g_view_half_width}, hh{g_view_half_height};
    GlobalGuard<UiSlider> zoom{g_editor_zoom}, tile{g_editor_tile};
    GlobalGuard<int> model_generation{g_model_generation}, texture_generation{g_texture_generation};
    Font saved_text = g_font_text;

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(home.make());
        g_model_generation = g_texture_generation = 5301;
        test_set_menu_keys();
        g_window_width = VIEW_W;
        g_window_height = VIEW_H;
        g_view_half_height = 0.75f;
        g_view_half_width = 0.75f * (float)VIEW_W / (float)VIEW_H;
        g_cursor_x = VIEW_W * 2 / 3; // over the map, right of the panel
        g_cursor_y = VIEW_H / 2;
        g_terrain = &g_terrain_record;
        g_track_load_ops = TrackLoadOps{};
        g_track_load_ops.read_lighting = track_load_lighting;
        g_track_load_ops.free_lens_flares = flare_free;
        g_track_load_ops.editor_init_track = editor_init_track;
        g_track_load_ops.editor_free_track = editor_free_track;
        // Ground tiles composed in memory: composing on the GPU would unbind the test's target
        // in the middle of the editor's frame.
        g_track_load_ops.render_method = [] { return 0; };
        g_editor_enabled = 1;
        g_track_dir = &track_dir[0];
        ASSERT_EQ(track_load(), 1);
        ASSERT_EQ(g_editor.terrain, &g_terrain_record);
    }
    void TearDown() override
    {
        track_unload();
        g_model_generation = g_texture_generation = 5302;
        model_purge_unused();
        tex_purge_unused();
        free(g_font_text.pixels);
        if (g_font_text.texture && g_font_text.texture != saved_text.texture)
            glDeleteTextures(1, &g_font_text.texture);
        g_font_text = saved_text;
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_ALPHA_TEST);
        home.remove();
    }
    // Every file of the track folder in the user folder, by name.
    std::map<std::string, Bytes> saved_files() const
    {
        std::map<std::string, Bytes> files;
        const std::string dir = home.home.user + track_dir;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            files[entry.path().filename().string()] = read_bytes(entry.path().string());
        return files;
    }
};

TEST_F(EditorTrack, SaveThenReloadSavesTheSameFiles)
{
    // A raise stroke at the cursor, then "s" over the map.
    ASSERT_EQ(editor_handle_input(K_MOUSE, 1), 1);
    float c[2];
    editor_cursor_world(c);
    const float before = terrain_height_at(&g_terrain_record, c[0], c[1]);
    editor_brush_apply(c);
    ASSERT_EQ(editor_handle_input(K_MOUSE, 0), 1);
    ASSERT_EQ(editor_handle_input('s', 1), 1);
    EXPECT_STREQ(g_editor.status, "Saved!");
    const std::map<std::string, Bytes> first = saved_files();
    for (const char *name : {"terrain.hf", "terrain.png", "tilemap", "statues", "billboards",
                             "timing_gates", "edinfo"})
        EXPECT_EQ(first.count(name), 1u) << name;
    const int statues = g_statues.count, billboards = g_billboards.count;

    // The reload reads what was saved (the user folder comes first) and keeps the stroke.
    track_unload();
    ASSERT_EQ(track_load(), 1);
    EXPECT_GT(terrain_height_at(&g_terrain_record, c[0], c[1]), before + 1.0f);
    EXPECT_EQ(g_statues.count, statues);
    EXPECT_EQ(g_billboards.count, billboards);
    ASSERT_EQ(editor_handle_input('s', 1), 1);
    EXPECT_STREQ(g_editor.status, "Saved!");
    const std::map<std::string, Bytes> second = saved_files();
    ASSERT_EQ(second.size(), first.size());
    for (const auto &file : first) {
        ASSERT_EQ(second.count(file.first), 1u) << file.first;
        EXPECT_TRUE(second.at(file.first) == file.second) << file.first << " differs";
    }
}

TEST_F(EditorTrack, FrameDrawsThePanelBesideTheMap)
{
    ASSERT_TRUE(g_gl_has_fbo);
    ASSERT_TRUE(load_text_font(&g_font_text));
    GLuint colour = 0, depth = 0;
    GLuint target = test_draw_target_depth(VIEW_W, VIEW_H, &colour, &depth);
    ASSERT_NE(target, 0u);
    g_editor_zoom.value = 0.5;   // most of the course in view
    editor_handle_input('3', 1); // Gradient Linear Paint: its items and texts show
    editor_gradient_new();
    std::vector<uint8_t> rgb((size_t)VIEW_W * VIEW_H * 3);
    for (int frame = 0; frame < 2; frame++) { // the ground textures settle on the second
        p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
        editor_draw();
    }
    p_glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
    glReadPixels(0, 0, VIEW_W, VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    vfs_make_parent_dirs(built("track-views/").c_str());
    EXPECT_TRUE(
        img_write_png_rgb(built("track-views/editor.png").c_str(), rgb.data(), VIEW_W, VIEW_H));
    test_draw_target_release(&target, &colour);
    glDeleteTextures(1, &depth);

    // Every mode button has its place down the panel, and the panel lies left of the cursor.
    for (int i = 0; i < EDITOR_MODE_COUNT; i++) {
        const UiRect &r = g_editor_mode_buttons[i].rect;
        EXPECT_LT(r.left, r.right) << i;
        EXPECT_LT(r.right, g_cursor_x) << i;
    }
    const UiRect &panel = g_editor_panel_area.rect;
    ASSERT_LT(panel.right, g_cursor_x);
    // The map side is the ground's colours: not one flat colour across a row.
    auto at = [&](int x, int y) { return &rgb[((size_t)(VIEW_H - 1 - y) * VIEW_W + x) * 3]; };
    int varied = 0;
    for (int x = panel.right + 10; x < VIEW_W; x += 16)
        varied += memcmp(at(x, VIEW_H / 3), at(panel.right + 5, VIEW_H / 3), 3) != 0;
    EXPECT_GT(varied, 10);
    // Over the panel, the cursor finds an item of it and events go to the panel.
    g_cursor_x = (panel.left + panel.right) / 2;
    g_cursor_y = panel.bottom - 2;
    EXPECT_EQ(editor_handle_input('s', 1), 1);
    EXPECT_GE(g_editor.panel_focus, 0);
    EXPECT_STREQ(g_editor.status, "Pressed 0x73 ('s')");
}

// Occurrences of a text in another.
int count_of(const std::string &text, const std::string &word)
{
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

TEST_F(EditorTrack, StatueDraggedAndSavedThenExported)
{
    ASSERT_LT(g_first_user_statue, g_statues.count) << "the course has statues of its own";
    const int i = g_first_user_statue;
    const Statue *st = (const Statue *)util_array_at(&g_statues, i);
    const float x0 = st->x, z0 = st->z, x = x0 + 20.0f, z = z0 - 10.0f;

    // Press on the statue's centre in the Statues mode, carry it for a few steps, release.
    editor_select_mode(MODE_STATUES);
    // the view placed so that the cursor's world point is (wx, wz)
    float c[2];
    g_editor.view_x = g_editor.view_z = 0;
    editor_cursor_world(c);
    auto cursor_on = [&](float wx, float wz) {
        g_editor.view_x = wx - c[0];
        g_editor.view_z = wz - c[1];
    };
    cursor_on(st->x, st->z);
    ASSERT_EQ(editor_handle_input(K_MOUSE, 1), 1);
    ASSERT_EQ(g_editor.sel_statue, i);
    ASSERT_EQ(g_editor.drag_kind, 1);
    for (int step = 1; step <= 8; step++) {
        cursor_on(x0 + (x - x0) * (float)step / 8.0f, z0 + (z - z0) * (float)step / 8.0f);
        editor_update();
    }
    ASSERT_EQ(editor_handle_input(K_MOUSE, 0), 1);
    st = (const Statue *)util_array_at(&g_statues, i);
    EXPECT_FLOAT_EQ(st->x, x);
    EXPECT_FLOAT_EQ(st->z, z);
    EXPECT_NEAR(st->y, terrain_height_at(&g_terrain_record, x, z) + st->height_offset, 1e-3);
    ASSERT_EQ(editor_handle_input('s', 1), 1);
    EXPECT_STREQ(g_editor.status, "Saved!");
    char moved[64];
    snprintf(moved, sizeof moved, "[%f %f %f]", x, st->height_offset, z);
    const std::string statues = test_file_text(home.home.user + track_dir + "/statues");
    EXPECT_EQ(statues.find(moved), 0u) << statues.substr(0, 200);

    // "p": the scene file with one mesh per model, every statue and every textured billboard.
    ASSERT_EQ(editor_handle_input('p', 1), 1);
    EXPECT_STREQ(g_editor.status, "Pov!");
    const std::string pov = test_file_text(home.home.user + track_dir + "/track.pov");
    vfs_make_parent_dirs(built("track-views/").c_str()); // a copy beside the pictures, to read
    EXPECT_TRUE(test_write_file(built("track-views/track.pov"), pov));
    std::vector<std::string> models;
    int with_model = 0;
    for (int k = 0; k < g_statues.count; k++) {
        const Statue *s = (const Statue *)util_array_at(&g_statues, k);
        if (!s->model)
            continue;
        with_model++;
        if (std::find(models.begin(), models.end(), mesh_name(s->model)) == models.end())
            models.push_back(mesh_name(s->model));
    }
    ASSERT_GT(with_model, 0);
    int textured = 0;
    for (int k = 0; k < g_billboards.count; k++)
        textured +=
            tex_name((unsigned)((const Billboard *)util_array_at(&g_billboards, k))->texture) !=
            nullptr;
    EXPECT_EQ(count_of(pov, "= mesh2 {"), (int)models.size());
    EXPECT_EQ(count_of(pov, "\tobject {\n"), with_model);
    EXPECT_EQ(count_of(pov, "\nobject {\n"), textured);
    char ground[128];
    snprintf(ground, sizeof ground, "\tscale <%f,%f,%f>\n\ttranslate <0,%f,0>\n}\n",
             g_terrain_record.world_size, g_terrain_record.max_height - g_terrain_record.min_height,
             g_terrain_record.world_size, g_terrain_record.min_height);
    EXPECT_EQ(pov.size() - pov.rfind(ground), strlen(ground)) << "the ground closes the file";
}

} // namespace
