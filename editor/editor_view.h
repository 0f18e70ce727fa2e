// The editor view: the track seen from straight above in an orthographic view, with the terrain,
// the statues, the markers of the current mode and the side panel down the window's left edge;
// the mapping between window pixels and world points that every editor operation uses; and the
// marker shapes.
//
// The view is made of the state's centre (view_x, view_z), the "Zoom" slider's value z, the
// terrain's world size S and the window size w x h: the window's height shows S / 2^z world
// units, world x grows to the right and world z downwards. A world point is drawn exactly at the
// pixel that editor_screen_to_world maps to it. All drawing is fixed-function OpenGL into the
// current context, markers flat at height 0.
//
// Calls against the subsystem order: none (the editor stands above race and terrain).
#pragma once

#include "engine/ui/ui.h"

struct Billboard;

// Derived sizes, computed afresh from the current view.
float editor_view_span(void);    // S / 2^z: world distance the window's height shows
float editor_pixel_size(void);   // world units per pixel
float editor_marker_scale(void); // m = max(S * 0.01 / 2^z, 1): markers keep their screen size
float editor_pick_radius(void);  // 0.5 m: the pick radius of every marker
float editor_brush_radius(void); // R = "Radius" (pixels) * pixel size

// Pixel (x right, y down, floats) to world (x, z); in and out may be the same pair. A window
// height below 1 counts as 1.
void editor_screen_to_world(float out[2], const float in[2]);
// The cursor as floats, and the world point under it.
void editor_cursor_pos(float out[2]);
void editor_cursor_world(float out[2]);

// A flat ring at height 0: a quad strip of 65 vertex pairs, inner then outer.
void editor_draw_ring(float cx, float cz, float radius, float width);
// The arrow marker in the current local frame, pointing along local -z: rings at (0, 0) and
// (0, -length) and a bar with two barbs whose tip touches the second ring.
void editor_draw_arrow(float radius, float length, float width);
// The two-colour ring marker at (x, z): radius 0.5 m, the outline colour at width 0.375 m, then
// the fill colour at width 0.25 m. Colours are RGBA.
void editor_draw_ring_marker(float x, float z, const float outline[4], const float fill[4]);
// The arrow marker at (x, 0, z) turned by `yaw` (radians) about the vertical axis and scaled by
// m, outline then fill; its far ring's centre lies at (x - 4m sin yaw, z - 4m cos yaw).
void editor_draw_arrow_marker(float x, float z, float yaw, const float outline[4],
                              const float fill[4]);
// A circle of 64 segments at height 0.
void editor_draw_circle(float cx, float cz, float radius);

// The markers of gradient `index` (nothing for an index that names none).
void editor_draw_gradient(int index);
// A circle of radius height * aspect / 2 in colour A and a ring marker (outline B, fill A).
void editor_draw_billboard_marker(const Billboard *b, const float colour_a[3],
                                  const float colour_b[3]);
// Every statue's model as black line loops.
void editor_draw_statue_wires(void);
// The arrow markers of the decals within 100 units of the cursor.
void editor_draw_decal_markers(void);
// The height-brush outline at world point p: two circles (the inner only while Focus > 0), or
// with a line anchor the outline of the straight stroke from the anchor to p.
void editor_draw_brush(const float p[2]);
// The vertices of profile segment i of the selected gradient's graph (for the last point its
// single vertex), at (d, -height).
void editor_draw_profile_segment(int i);
// The checkpoint markers and numbers of the Timing Gate mode.
void editor_draw_checkpoints(void);

// The panel transform for `units` per window height: identity, moved to the window's top left
// corner, one unit h / units pixels, y up; the pen at (0, 0) and the pixel scale (h/units,
// -h/units).
void editor_panel_transform(float units, UiVec2 *pen, UiVec2 *scale);
// The switch-point text of checkpoint `gate` from the gate-pass lists.
const char *editor_switch_point_text(int gate);

// One editor frame: terrain detail around the cursor, the orthographic view, terrain, statues,
// the overlay of the mode and the side panel (whose item rectangles it stores).
void editor_draw(void);
