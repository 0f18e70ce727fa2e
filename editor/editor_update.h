// The editor's per-step update: hover over the side panel, panning with the right button, a
// slider following the mouse while the left button holds it, and the drag of the current mode
// while the left button is held over the map (height brushes, gradients and their profile
// points, timing gates, rows of billboards, statues, tile strokes and decals).
//
// The press that starts a drag and the release that ends it belong to the input handler; this
// only carries the drag on. Brushes and tile strokes work on the first step after the press and
// then every 32nd (Snap every 16th), counted in EditorState.drag_steps; the other drags work
// every step. A drag whose target is missing (no selection, an index past its list) does nothing
// in that step and resumes when the target is back. Nothing here commits undo levels.
#pragma once

// Once per physics step while the editor view is shown.
void editor_update(void);

// A copy of billboard `from` of g_billboards at world (x, z): its height offset, size, picture
// (by the name it was read with) and tint; it becomes EditorState.last_billboard. Nothing when
// `from` names none or the list can't grow.
void editor_billboard_copy(int from, float x, float z);

// Below this cursor distance from a timing gate's centre an aim step is skipped: the gate would
// get no direction and a radius of nothing.
constexpr float EDITOR_MIN_AIM = 1.0f / 1024.0f;
