// The widget records of the editor's side panel with their initial values and ranges.
#include "editor/editor_panel.h"

// Holds the state behind the editor's side panel: one record per widget, and a table that gives
// each widget's rectangle its panel index. The drawing code stores rectangles in the records, hit
// tests read them through the table, and the index found selects the case in editor_panel_action,
// which changes the record or runs its command. Mode buttons, table and EDITOR_PANEL_ constants
// must therefore keep the same order. Every record starts with the rectangle below, so no item has
// a place on screen before the first drawing.
static const UiRect EDITOR_NO_RECT = {-1, -1, -1, -1};

// The position is the mode number: editor_panel_action passes the index of the pressed button
// straight to editor_select_mode, so reordering labels would make buttons select the wrong modes.
UiButton g_editor_mode_buttons[EDITOR_MODE_COUNT] = {
    {"Raise", EDITOR_NO_RECT},
    {"Lower", EDITOR_NO_RECT},
    {"Smooth", EDITOR_NO_RECT},
    {"Smudge", EDITOR_NO_RECT},
    {"Snap", EDITOR_NO_RECT},
    {"Gradient Linear Paint", EDITOR_NO_RECT},
    {"Gradient Linear Add", EDITOR_NO_RECT},
    {"Gradient Radial Paint", EDITOR_NO_RECT},
    {"Gradient Radial Add", EDITOR_NO_RECT},
    {"Gradient Placement", EDITOR_NO_RECT},
    {"Gradient Edit", EDITOR_NO_RECT},
    {"Timing Gate", EDITOR_NO_RECT},
    {"Billboards", EDITOR_NO_RECT},
    {"Statues", EDITOR_NO_RECT},
    {"Tilemap Edit", EDITOR_NO_RECT},
    {"Decals", EDITOR_NO_RECT},
};

static const char *const SUBMODE_ITEMS[] = {"Assign", "Raise Only", "Lower Only"};
// set_segment_type tests for index 1 to choose a curve, so "Curve" has to stay second.
static const char *const SEGMENT_ITEMS[] = {"Line", "Curve"};
static const char *const ORIENTATION_ITEMS[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const HIDE_ITEMS[] = {"No", "Yes"};
static const char *const LEVEL_ITEMS[] = {"Top", "Under Current", "Over Current", "Bottom"};

// After the item list come its length and the index chosen at start. The length is written by hand
// and must change along with the list.
UiChoice g_editor_submode = {"SubMode", SUBMODE_ITEMS, 3, 0, EDITOR_NO_RECT};
UiButton g_editor_save = {"Save", EDITOR_NO_RECT};
// The numbers are start value, step, minimum and maximum. At the start value 1 the window height
// shows S / 2, at -3 it shows 8 S.
UiSlider g_editor_zoom = {"Zoom", 1.0, 0.125, -3.0, 8.0, EDITOR_NO_RECT, 0, 0};
// The brush amount is 2^Strength: 8 at the start value 3, and from 1/32 to 32 over the range.
UiSlider g_editor_strength = {"Strength", 3.0, 0.25, -5.0, 5.0, EDITOR_NO_RECT, 0, 0};
UiSlider g_editor_focus = {"Focus", 0.5, 0.03125, 0.0, 1.0, EDITOR_NO_RECT, 0, 0};
UiSlider g_editor_radius = {"Radius", 64.0, 1.0, 1.0, 128.0, EDITOR_NO_RECT, 0, 0};
UiSlider g_editor_billboard_spacing = {"Spacing", 1.0, 0.25, 0.25, 1000.0, EDITOR_NO_RECT, 0, 0};
UiSlider g_editor_height = {"Height", 0.0, 0.25, -50.0, 50.0, EDITOR_NO_RECT, 0, 0};
UiButton g_editor_new_gradient = {"New Gradient", EDITOR_NO_RECT};
UiButton g_editor_copy_gradient = {"Copy Gradient", EDITOR_NO_RECT};
UiChoice g_editor_segment_type = {"Segment Type", SEGMENT_ITEMS, 2, 0, EDITOR_NO_RECT};
UiSlider g_editor_granularity = {"Granularity", 0.0, 0.0625, 0.0, 1.0, EDITOR_NO_RECT, 0, 0};
UiButton g_editor_set_from_terrain = {"Set From Terrain", EDITOR_NO_RECT};
UiButton g_editor_flatten = {"Flatten", EDITOR_NO_RECT};
UiButton g_editor_set_switch = {"Set AI Switch Point", EDITOR_NO_RECT};
UiButton g_editor_clear_switch = {"Clear AI Switch Point", EDITOR_NO_RECT};
UiSlider g_editor_tile = {"Tile", 0.0, 1.0, 0.0, 255.0, EDITOR_NO_RECT, 0, 0};
UiButton g_editor_snap_to_gradient = {"Snap to Gradient", EDITOR_NO_RECT};
// Shares its label with the billboard slider but is a separate record, so each keeps its own value
// and range.
UiSlider g_editor_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4.0, EDITOR_NO_RECT, 0, 0};
UiChoice g_editor_orientation = {"Orientation", ORIENTATION_ITEMS, 5, 2, EDITOR_NO_RECT};
UiChoice g_editor_hide_different = {"Hide different", HIDE_ITEMS, 2, 0, EDITOR_NO_RECT};
// Starts at index 2, "Over Current".
UiChoice g_editor_level = {"Level", LEVEL_ITEMS, 4, 2, EDITOR_NO_RECT};
UiButton g_editor_panel_area = {nullptr, EDITOR_NO_RECT};

// Entries point into the records, so rectangles stored later are seen without rebuilding the
// table. Position must equal panel index: g_editor_save is entry 17, EDITOR_PANEL_SAVE. The null
// at index 39 ends the list.
const UiRect *const g_editor_panel_rects[EDITOR_PANEL_ITEMS + 1] = {
    &g_editor_mode_buttons[0].rect,
    &g_editor_mode_buttons[1].rect,
    &g_editor_mode_buttons[2].rect,
    &g_editor_mode_buttons[3].rect,
    &g_editor_mode_buttons[4].rect,
    &g_editor_mode_buttons[5].rect,
    &g_editor_mode_buttons[6].rect,
    &g_editor_mode_buttons[7].rect,
    &g_editor_mode_buttons[8].rect,
    &g_editor_mode_buttons[9].rect,
    &g_editor_mode_buttons[10].rect,
    &g_editor_mode_buttons[11].rect,
    &g_editor_mode_buttons[12].rect,
    &g_editor_mode_buttons[13].rect,
    &g_editor_mode_buttons[14].rect,
    &g_editor_mode_buttons[15].rect,
    &g_editor_submode.rect,
    &g_editor_save.rect,
    &g_editor_zoom.rect,
    &g_editor_strength.rect,
    &g_editor_focus.rect,
    &g_editor_radius.rect,
    &g_editor_billboard_spacing.rect,
    &g_editor_height.rect,
    &g_editor_new_gradient.rect,
    &g_editor_copy_gradient.rect,
    &g_editor_segment_type.rect,
    &g_editor_granularity.rect,
    &g_editor_set_from_terrain.rect,
    &g_editor_flatten.rect,
    &g_editor_set_switch.rect,
    &g_editor_clear_switch.rect,
    &g_editor_tile.rect,
    &g_editor_snap_to_gradient.rect,
    &g_editor_decal_spacing.rect,
    &g_editor_orientation.rect,
    &g_editor_hide_different.rect,
    &g_editor_level.rect,
    &g_editor_panel_area.rect,
    nullptr,
};
