// The height brushes: one application of the Raise, Lower, Smooth, Smudge and gradient brushes,
// and one application of Snap, both at a world point (the cursor's, from the per-step update).
//
// Every application measures against the reference heights (EditorState.ref_heights, the
// heights as of the last undo commit), never against the heights it is changing, so holding a
// brush still does not pile up: within one undo level a point keeps the largest change any
// application gave it. Shape and amount come from the panel: outer radius R = "Radius" pixels
// (editor_brush_radius), inner radius "Focus" x R, amount a = 2^"Strength". Each application sets
// undo_pending and the status "Update needed!", re-lights its box (terrain_update_rect) and counts
// one terrain change, even when the terrain is locked and no height moved.
#pragma once

// The brush of the current mode (Raise, Lower, Smooth, Smudge and the four gradient brushes) over
// the stroke segment from the line anchor (or p when there is none) to p; the anchor becomes p.
// Smudge first drags its trailing point to one unit behind p and does nothing at all while p is
// within one unit of it. Other modes, Snap among them, change nothing.
void editor_brush_apply(const float p[2]);
// Snap at p: the block of B = 2^m cells under p (m the least with spacing x 2^m >= a) is laid
// onto the two triangles through the reference heights at its coarse cell's corners.
void editor_brush_snap(const float p[2]);
