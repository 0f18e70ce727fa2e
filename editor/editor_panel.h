// The items of the editor's side panel: the widget records of every mode button, choice, slider
// and button, and the list of their rectangles that hit tests run over.
//
// The records live for the whole run and keep their values across tracks; nothing writes them
// to a file. The drawing (editor/editor_view.h) stores each item's rectangle every frame and
// clears the rectangle of an item the current mode does not show, so no click finds it.
//
// Panel indices (the order of g_editor_panel_rects):
//   0-15 mode buttons "Raise" .. "Decals"   16 "SubMode"            17 "Save"
//   18 "Zoom" 19 "Strength" 20 "Focus" 21 "Radius"                  (all modes)
//   22 "Spacing" 23 "Height"                                        (Billboards)
//   24 "New Gradient" 25 "Copy Gradient"                            (Gradient Placement)
//   26 "Segment Type" 27 "Granularity" 28 "Set From Terrain" 29 "Flatten" (Gradient Edit)
//   30 "Set AI Switch Point" 31 "Clear AI Switch Point"             (Timing Gate)
//   32 "Tile"                                                       (Tilemap Edit)
//   33 "Snap to Gradient"                                           (Statues)
//   34 "Spacing" 35 "Orientation" 36 "Hide different" 37 "Level"    (Decals)
//   38 the whole panel area (never drawn), so the cursor anywhere over the panel finds an item
#pragma once

#include "editor/editor.h"
#include "engine/ui/ui.h"

enum {
    EDITOR_PANEL_SUBMODE = 16,
    EDITOR_PANEL_SAVE = 17,
    EDITOR_PANEL_ZOOM = 18,
    EDITOR_PANEL_STRENGTH = 19,
    EDITOR_PANEL_FOCUS = 20,
    EDITOR_PANEL_RADIUS = 21,
    EDITOR_PANEL_BILLBOARD_SPACING = 22,
    EDITOR_PANEL_HEIGHT = 23,
    EDITOR_PANEL_NEW_GRADIENT = 24,
    EDITOR_PANEL_COPY_GRADIENT = 25,
    EDITOR_PANEL_SEGMENT_TYPE = 26,
    EDITOR_PANEL_GRANULARITY = 27,
    EDITOR_PANEL_SET_FROM_TERRAIN = 28,
    EDITOR_PANEL_FLATTEN = 29,
    EDITOR_PANEL_SET_SWITCH = 30,
    EDITOR_PANEL_CLEAR_SWITCH = 31,
    EDITOR_PANEL_TILE = 32,
    EDITOR_PANEL_SNAP_TO_GRADIENT = 33,
    EDITOR_PANEL_DECAL_SPACING = 34,
    EDITOR_PANEL_ORIENTATION = 35,
    EDITOR_PANEL_HIDE_DIFFERENT = 36,
    EDITOR_PANEL_LEVEL = 37,
    EDITOR_PANEL_AREA = 38,
    EDITOR_PANEL_ITEMS = 39,
};

extern UiButton g_editor_mode_buttons[EDITOR_MODE_COUNT];
extern UiChoice g_editor_submode; // "Assign" (default), "Raise Only", "Lower Only"
extern UiButton g_editor_save;
extern UiSlider g_editor_zoom;              // 1, step 0.125, -3..8: the window height shows S / 2^z
extern UiSlider g_editor_strength;          // 3, step 0.25, -5..5: brush amount 2^Strength
extern UiSlider g_editor_focus;             // 0.5, step 0.03125, 0..1: full-amount fraction
extern UiSlider g_editor_radius;            // 64, step 1, 1..128: brush radius in window pixels
extern UiSlider g_editor_billboard_spacing; // 1, step 0.25, 0.25..1000 (billboard widths)
extern UiSlider g_editor_height;            // 0, step 0.25, -50..50: selected billboard's offset
extern UiButton g_editor_new_gradient;
extern UiButton g_editor_copy_gradient;
extern UiChoice g_editor_segment_type; // "Line" (default), "Curve"
extern UiSlider g_editor_granularity;  // 0, step 0.0625, 0..1
extern UiButton g_editor_set_from_terrain;
extern UiButton g_editor_flatten;
extern UiButton g_editor_set_switch;
extern UiButton g_editor_clear_switch;
extern UiSlider g_editor_tile; // 0, step 1, 0..255; each track sets the maximum
extern UiButton g_editor_snap_to_gradient;
extern UiSlider g_editor_decal_spacing;  // 0.75, step 0.0625, 0.25..4 (decal sizes)
extern UiChoice g_editor_orientation;    // "Copy", "Random", "Flow" (default), "Flow2", "Uphill"
extern UiChoice g_editor_hide_different; // "No" (default), "Yes"
extern UiChoice g_editor_level;      // "Top", "Under Current", "Over Current" (default), "Bottom"
extern UiButton g_editor_panel_area; // never drawn: its rectangle is the whole panel

// The 39 item rectangles in panel-index order, then null.
extern const UiRect *const g_editor_panel_rects[EDITOR_PANEL_ITEMS + 1];
