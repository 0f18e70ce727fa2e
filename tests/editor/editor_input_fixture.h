// Editor test support for scripted input: the menu keys set, every panel rectangle cleared (a
// drawn frame may have left some), the panel widgets and the track's object lists put back, and
// helpers that feed events to the editor.
#pragma once

#include "bike/particle.h"
#include "editor/editor_input.h"
#include "editor/editor_modes.h"
#include "race/track_gates.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/menu_keys.h"

namespace editor_test {

class EditorInputTest : public EditorTest {
  protected:
    GlobalGuard<int[MENU_KEY_COUNT]> menu_keys{g_menu_keys};
    GlobalGuard<Terrain *> terrain{g_terrain};
    GlobalGuard<UiButton[EDITOR_MODE_COUNT]> modes{g_editor_mode_buttons};
    GlobalGuard<UiButton> area{g_editor_panel_area}, save_button{g_editor_save};
    GlobalGuard<UiSlider> height{g_editor_height};
    GlobalGuard<UiChoice> segment{g_editor_segment_type};
    GlobalGuard<DynArray> billboards{g_billboards}, sort{g_billboard_sort}, statues{g_statues};
    GlobalGuard<int> user_billboards{g_user_billboards_start}, first_user{g_first_user_statue};
    GlobalGuard<Checkpoint *> checkpoints{g_checkpoints};
    GlobalGuard<int *> lap_gates{g_lap_gates};
    GlobalGuard<int> gate_count{g_checkpoint_count}, firstlap{g_firstlap_gates};
    GlobalGuard<int> laps{g_lap_gate_count};

    void SetUp() override
    {
        EditorTest::SetUp();
        test_set_menu_keys();
        for (int i = 0; g_editor_panel_rects[i]; i++)
            ui_rect_clear(const_cast<UiRect *>(g_editor_panel_rects[i]));
        g_terrain = t;
        util_array_init(&g_billboards, (int)sizeof(Billboard));
        util_array_init(&g_billboard_sort, (int)sizeof(int));
        util_array_init(&g_statues, (int)sizeof(Statue));
        g_user_billboards_start = 0;
        g_first_user_statue = 0;
        g_checkpoints = nullptr;
        g_lap_gates = nullptr;
        g_checkpoint_count = g_firstlap_gates = g_lap_gate_count = 0;
        g_cursor_x = g_window_width / 2;
        g_cursor_y = g_window_height / 2;
        init();
    }
    void TearDown() override
    {
        util_array_free(&g_billboards);
        util_array_free(&g_billboard_sort);
        track_free_statues();
        EditorTest::TearDown();
    }
    // One event; the result of the editor.
    static int press(int code) { return editor_handle_input(code, 1); }
    static int release(int code) { return editor_handle_input(code, 0); }
    static int click(void)
    {
        const int used = press(K_MOUSE);
        release(K_MOUSE);
        return used;
    }
    // Puts a panel item's rectangle round the cursor.
    static void item_under_cursor(UiRect *rect)
    {
        *rect = UiRect{g_cursor_x - 5, g_cursor_y - 5, g_cursor_x + 5, g_cursor_y + 5};
    }
    static Billboard &bb(int i) { return *(Billboard *)util_array_at(&g_billboards, i); }
    // A billboard of height 2 and aspect 1 at (x, z), with a name when given.
    static int add_billboard(float x, float z, const char *name = nullptr)
    {
        return track_add_billboard(x, 0.0f, z, 2.0f, 1.0f, name);
    }
};

} // namespace editor_test
