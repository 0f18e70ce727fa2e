// The editor's side-panel actions: mode changes, the sliders and choices, saving the track and
// the one-shot commands on the current selection (new, copied and rebuilt gradients, AI switch
// points, a statue snapped onto a gradient).
//
// Every action works on the item under the cursor (EditorState.panel_focus, a panel index of
// editor/editor_panel.h) and on selections that it checks against their lists first; an action
// whose target is missing changes only its own widget, or nothing.
#pragma once

// Applies one key code (the platform's; 16 is the held left button dragging a slider's knob) to
// the panel item panel_focus. Callers: the input handling for presses over the panel, and the
// per-step update while the left button is held on an item.
void editor_panel_action(int key);

// Makes `mode` (0..15) current as the mode buttons and the digit keys do: a change of mode sets
// the status "OK" and commits pending height edits as an undo level first; choosing the current
// mode changes nothing.
void editor_select_mode(int mode);

// Saves the loaded track in the editor's order: billboards, timing gates, the terrain files,
// statues, "edinfo". Every saver runs even after one failed (each writes through a temporary file,
// so a failed one leaves its old file). The status reads "Saved!" only when all of them
// succeeded, else "Save failed!"; 1 when all succeeded.
int editor_save_track(void);
