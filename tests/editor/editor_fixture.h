// Editor test support: a synthetic terrain in the editor's hands, a track directory of its own in
// a temporary user folder, and every editor global put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "editor/editor.h"
#include "editor/editor_panel.h"
#include "engine/gfx/view.h"
#include "race/track.h"
#include "terrain/terrain_files.h"
#include "tests/support/global_guard.h"
#include "tests/support/synthetic_terrain.h"
#include "tests/support/temp_folder.h"

namespace editor_test {

class EditorTest : public ::testing::Test {
  protected:
    TestHome home;
    std::string dir_name = "edtrack";
    Terrain *t = nullptr;
    GlobalGuard<EditorState> state{g_editor};
    GlobalGuard<char *> track_dir{g_track_dir};
    GlobalGuard<UiSlider> tile_slider{g_editor_tile}, zoom{g_editor_zoom}, radius{g_editor_radius};
    GlobalGuard<UiSlider> focus{g_editor_focus}, strength{g_editor_strength};
    GlobalGuard<int> ww{g_window_width}, wh{g_window_height};
    GlobalGuard<int> cursor_x{g_cursor_x}, cursor_y{g_cursor_y};
    int set_up = 0;

    void SetUp() override
    {
        ASSERT_TRUE(home.make());
        g_track_dir = &dir_name[0];
        g_editor = EditorState{};
        t = synthetic_terrain(6, 1.0f); // 129 x 129 points, 128 ft across
        g_window_width = 640;
        g_window_height = 480;
    }
    void TearDown() override
    {
        if (set_up)
            editor_free_track();
        if (t)
            synthetic_free(t);
    }
    // The track's "edinfo" in the user folder.
    std::string edinfo_path() const { return home.user + dir_name + "/edinfo"; }
    void put_edinfo(const std::string &text)
    {
        vfs_make_parent_dirs(edinfo_path().c_str());
        ASSERT_TRUE(test_write_file(edinfo_path(), text));
    }
    void init()
    {
        if (set_up)
            editor_free_track();
        editor_init_track(t);
        set_up = 1;
    }
    EditorGradient *gradient(int i)
    {
        return (EditorGradient *)util_array_at(&g_editor.gradients, i);
    }
    // A new selected gradient from (x0, z0) to (x1, z1) with an empty profile.
    EditorGradient *new_gradient(float x0, float z0, float x1, float z1)
    {
        editor_gradient_new();
        EditorGradient *g = editor_selected_gradient();
        g->start_x = x0;
        g->start_z = z0;
        g->end_x = x1;
        g->end_z = z1;
        util_array_clear(&g->points);
        util_array_clear(&g->types);
        return g;
    }
    static ProfilePoint point(const EditorGradient *g, int i)
    {
        return *(const ProfilePoint *)util_array_at(&g->points, i);
    }
    static int type(const EditorGradient *g, int i)
    {
        return *(const SegmentType *)util_array_at(&g->types, i);
    }
    // Puts the cursor's world point exactly on (x, z): the view centred there, the cursor on the
    // window's centre pixel.
    void cursor_at(float x, float z)
    {
        g_editor.view_x = x;
        g_editor.view_z = z;
        g_cursor_x = g_window_width / 2;
        g_cursor_y = g_window_height / 2;
    }
};

} // namespace editor_test
