// Gradient profiles: the default profile, the slope at a profile point and the curve of a
// segment, all on the selected gradient (EditorState.sel_gradient; nothing, or 0, when it
// indexes no gradient).
//
// A profile is n points (distance d_i, height h_i) with segment types T_i; segment i runs from
// point i to point i + 1, and its chord slope is s_i = (h_(i+1) - h_i) / (d_(i+1) - d_i).
#pragma once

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
