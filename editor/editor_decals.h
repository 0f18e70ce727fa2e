// Decal operations of the editor's "Decals" mode: grabbing a decal, stamping copies of the
// selected decal and of the decal set that travels with it, moving the set, gathering decals into
// the set and deleting the decals under the cursor.
//
// Decal indices are held in three places: EditorState.sel_decal, the entries of
// EditorState.decal_set and the terrain's 8 x 8 grid lists. Every insertion and removal here
// renumbers all three, so that after any operation each grid cell lists exactly the decals that
// cover it, the set holds distinct valid indices other than sel_decal, and sel_decal is a valid
// index or -1. Every change sets the terrain's dirty flag.
//
// A decal is under the cursor when the squared distance from the cursor's world point to its
// centre, or to its arrow tip (x - 4m sin angle, z - 4m cos angle), is below the square of the
// radius (the pick radius 0.5 m unless said otherwise). With "Hide different" at "Yes" only
// decals of the selected decal's texture (same image and same colour texture) can be picked, and
// nothing at all without a valid selected decal.
#pragma once

struct TerrainDecal;

// Insertion point of a copy of decal k by the "Level" choice: "Top" (and any other item) the end
// of the list, "Under Current" the start of the run of same-texture decals that ends at k,
// "Over Current" the index after the run that starts at k, "Bottom" 0.
int editor_decal_insert_index(int k);

// Left press: grabs the first decal whose centre is under the cursor (drag_kind 1), else the
// first whose arrow tip is (drag_kind 2); the decal set is emptied when another decal than the
// selected one is grabbed. On nothing: drag_kind 0 and a stamp at the cursor.
void editor_decal_click(void);

// Inserts a copy of the selected decal (selected afterwards) and a copy of every decal of the set
// (which then names the copies), placed and turned by "Spacing" and "Orientation"; with `step`
// the copy lies one step from the selected decal towards the cursor, else at the cursor. Nothing
// without decals or a valid selected decal; stops where the list can't grow.
void editor_decal_stamp(int step);

// Moves every decal of the set by the change from pose `from` to pose `to` (only x, z and angle
// are read): turned by the angle difference about the poses' centres, offsets scaled by `scale`,
// angles kept in -pi..pi. Sizes stay.
void editor_decal_set_transform(const TerrainDecal *from, const TerrainDecal *to, float scale);

// Adds the decals under the cursor (within the larger of the pick radius and `radius`) other
// than the selected one to the set; with `toggle` a decal already in the set leaves it.
void editor_decal_set_pick(int toggle, float radius);

// Deletes every decal whose centre lies within `radius` of the cursor (0: the pick radius).
// When the selected decal went (or there was none) the set is emptied and the last decal of the
// selected one's texture is selected, else none.
void editor_decal_delete(float radius);
