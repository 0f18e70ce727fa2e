// Statue operations of the editor's "Statues" mode: picking a statue by its centre or its arrow
// tip, deleting the user statue under the cursor, copying the selected statue to the cursor and
// lining up the statues from the selected one to the last.
//
// The statues are the track's (g_statues, race/track_objects.h); those before
// g_first_user_statue are the start-gate pieces, which can be picked, copied and lined up but
// never deleted. A locked terrain takes no delete, copy or line-up; each change sets its dirty
// flag and leaves the statue grid rebuilt.
#pragma once

// Selects the first statue whose centre lies within the pick radius of the cursor (drag_kind 1,
// move), else the first whose arrow tip (x - 4m sin yaw, z - 4m cos yaw) does (drag_kind 2,
// turn); on neither, sel_statue -1 and drag_kind 0.
void editor_pick_statue(void);
// Deletes the first user statue whose centre lies within the pick radius of the cursor. The
// selection index is left as it was.
void editor_statue_delete(void);
// Adds a copy of the selected statue (same height offset, yaw, model, texture and shape) at the
// cursor, seated on the ground there; the selection stays on the original.
void editor_statue_clone(void);
// Spreads the statues after the selected one evenly along the line from it to the last statue,
// in list order, each re-seated on the ground with its own yaw and height offset. Needs at least
// two statues after the selected one, all of its model and texture; otherwise the status reads
// "Bad match for interpolate!" and nothing moves.
void editor_statue_interpolate(void);
