// Gradient profiles: the default profile, the slope at a profile point and the curve of a
// segment, all on the selected gradient (EditorState.sel_gradient; nothing, or 0, when it
// indexes no gradient).
//
// A profile is n points (distance d_i, height h_i) with segment types T_i; segment i runs from
// point i to point i + 1, and its chord slope is s_i = (h_(i+1) - h_i) / (d_(i+1) - d_i).
#pragma once

#include "editor/editor.h"

// Gives the selected gradient the flat profile (0, 0), (length, 0), both lines, and clears the
// selected point.
void editor_gradient_reset_profile(void);
// Slope at point i: the first segment's below 1, the last segment's from n - 1 on; between, the
// incoming line's, else the outgoing line's, else (curves on both sides) the mean of the two.
// 0 without a selected gradient, with fewer than two points, or for a segment of no length.
float editor_profile_slope(int i);
// Height on curve segment i at t in 0..1: cubic Hermite with the end slopes scaled to the
// segment's length; the last point's height for i = n - 1; 0 for an index outside the profile.
float editor_profile_curve(int i, float t);

struct Terrain;

// Profile height at distance d: the first height before the first point, the last from the last
// point on (flat beyond both ends), between them the first segment d_i <= d < d_(i+1) in list
// order, straight or curved. 0 without a selected gradient or with no points.
float editor_profile_height(float d);
// Profile height at the signed distance of world point (x, z) along the axis from start to end
// (straight contours across the axis). A gradient whose end is its start has no axis and answers
// the height at distance 0. 0 without a selected gradient or with no points.
float editor_linear_gradient_height(float x, float z);
// Profile height at the distance from the start on the end's side of the line through the start
// across the axis (half circles), else at the distance from the axis line (straight contours
// behind the start). 0 without a selected gradient or with no points.
float editor_radial_gradient_height(float x, float z);

// Gradient Placement press: selects the last gradient whose start or end lies within the pick
// radius of the cursor's world point (selected point cleared); the selection stays when none does.
void editor_pick_gradient(void);
// Gradient Edit press on the profile graph (point i drawn at (x0 + d_i, z0 - h_i)): grabs the
// first point within the pick radius of the cursor, or inserts one where the cursor lies strictly
// inside a segment's distance span, with that segment's type; either way the point is selected,
// drag_kind becomes 1 and the "Segment Type" choice shows its type. A press on nothing sets
// drag_kind to 0.
void editor_profile_click(void);
// Inserts a profile point with its type at `index` (0..count), the later points moving up; both
// arrays grow or neither does. 1 when inserted.
int editor_gradient_insert_point(EditorGradient *g, int index, float distance, float height,
                                 SegmentType type);

// Height of the reference heights (EditorState.ref_heights) at grid point (gx, gz), or at world
// point (x, z), on the grid seen at level `level` (0..n): every c-th sample, c = 2^(n - level),
// each coarse cell split into two triangles by a diagonal that alternates like a checkerboard.
// Level n is the surface terrain_height_at gives; a higher level counts as n. Points outside
// the grid see its border continue flat. 0 without reference heights.
float editor_coarse_height_at_cell(const Terrain *t, int level, int gx, int gz);
float editor_coarse_height_at(const Terrain *t, int level, float x, float z);
