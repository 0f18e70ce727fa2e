// The editor's input: every key and mouse event of the editor view turned into editor actions
// (the presses and releases that start and end the drags of the current mode, right-button
// panning, the keyboard shortcuts, the events for the side panel), and the undo step.
//
// Key codes are the platform's: characters 0..255 arrive as presses only; mouse buttons and other
// keys as presses and releases. The arrow keys and the mouse buttons are those of g_menu_keys
// ("up", "down", "left", "right", "cursor-left", "cursor-right"). Keyboard shortcuts act only
// while the cursor is over the map; over the side panel every event goes to the panel item under
// the cursor (editor/editor_modes.h).
//
// The continuous part of a drag (brush strokes, moving objects, panning) runs in the editor's
// per-step update, which reads left_drag, right_drag, drag_kind and the pan point set here.
#pragma once

// Handles one event of the editor view: 1 when used, 0 to let the main loop route it further.
// Tab is never used (the main loop cycles the views with it); a left press over the panel gives
// 0 as well, after the panel has taken it.
int editor_handle_input(int code, int pressed);

// Backspace: commits pending edits, then steps the ring back one level, restoring heights,
// shading and normals ("Undo!"); with only the base level left, "No more undo levels!".
void editor_undo_step(void);
