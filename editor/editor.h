// The track editor's per-track state (EditorState), its "edinfo" file of gradients, the creation
// of a gradient and the commit of the undo ring.
//
// The state belongs to the loaded track: track_load sets it up with editor_init_track (through
// g_track_load_ops, filled by the shell) and track_unload frees it with editor_free_track, both
// only with --editor. Selections are plain indices, -1 for none, that every user checks against
// the list's current count before use.
//
// "edinfo" (in the track directory) is text, one statement per line:
//   add_gradient x0 z0 x1 z1     a gradient from (x0, z0) to (x1, z1), empty profile, selected
//   add_point type d h           a profile point of the gradient added last; type 1 is a curve,
//                                any other value a line
// written as "add_gradient %f %f %f %f\n" and "add_point %d %f %f\n". The reader skips leading
// blanks, ignores a keyword that runs on into other characters, a statement whose numbers are
// not all there or not all finite, and an "add_point" before the first gradient. A line longer
// than EDITOR_LINE_SIZE - 1 characters is skipped whole, so its tail is never read as a
// statement of its own.
#pragma once

#include <stdint.h>

#include "engine/core/util.h"

struct Terrain;
struct VfsStream;

// The current mode, in the order of the mode buttons of the side panel.
enum EditorMode {
    MODE_RAISE = 0,
    MODE_LOWER = 1,
    MODE_SMOOTH = 2,
    MODE_SMUDGE = 3,
    MODE_SNAP = 4,
    MODE_GRADIENT_LINEAR_PAINT = 5,
    MODE_GRADIENT_LINEAR_ADD = 6,
    MODE_GRADIENT_RADIAL_PAINT = 7,
    MODE_GRADIENT_RADIAL_ADD = 8,
    MODE_GRADIENT_PLACEMENT = 9,
    MODE_GRADIENT_EDIT = 10,
    MODE_TIMING_GATE = 11,
    MODE_BILLBOARDS = 12,
    MODE_STATUES = 13,
    MODE_TILEMAP_EDIT = 14,
    MODE_DECALS = 15,
};

enum {
    EDITOR_MODE_COUNT = 16,
    EDITOR_UNDO_LEVELS = 8,
    EDITOR_KEY_TEXT_SIZE = 32,        // "Pressed 0x%02x ('%c')" with room to spare
    EDITOR_LINE_SIZE = 1000,          // longest "edinfo" line read, with its terminator
    EDITOR_LEFT_DRAG_PANEL = 0x10000, // left_drag while held on panel item k: this + k
};

// Type of the profile segment that starts at a point (one byte each).
typedef uint8_t SegmentType;
enum { SEGMENT_LINE = 0, SEGMENT_CURVE = 1 };

struct ProfilePoint {
    float distance; // along the profile from the gradient's start
    float height;
};

// A height profile laid on the ground.
struct EditorGradient {
    float start_x, start_z; // origin; profile distances are measured from it
    float end_x, end_z;     // direction of a linear gradient, length shown while placing
    DynArray points;        // of ProfilePoint
    DynArray types;         // of SegmentType, always as many as points; entry i joins i and i + 1
};

// One slot of the undo ring: copies of the terrain's layers as they stood at one commit.
struct UndoLevel {
    uint8_t *shading; // 3 bytes per grid point
    uint8_t *normals; // 3 bytes per grid point; null when the terrain has no normals layer
    float *heights;   // one per grid point
};

struct EditorState {
    Terrain *terrain;     // of the loaded track
    float *ref_heights;   // N*N heights as of the last undo commit
    int undo_pending;     // 1 when the terrain changed since the last commit
    float view_x, view_z; // world point at the centre of the window
    int left_drag;        // 0 up, 1 held on the map, EDITOR_LEFT_DRAG_PANEL + k on panel item k
    int right_drag;       // 1 while the right button pans the view
    int drag_steps;       // physics steps since the left button went down
    float pan_last_x, pan_last_y;       // cursor pixel at the last pan step
    float line_anchor_x, line_anchor_z; // start of straight brush strokes; x < 0 none
    EditorMode mode;
    int sel_gate;             // checkpoint, -1 none
    int drag_kind;            // 0 nothing, 1 the grabbed position, 2 the grabbed arrow tip
    float smudge_x, smudge_z; // point trailing the cursor in the Smudge mode
    DynArray gradients;       // of EditorGradient
    int sel_point;            // profile point of the selected gradient, -1 none
    int sel_gradient;         // -1 none
    int sel_billboard;        // index into g_billboards
    int last_billboard;       // billboard placed last, -1 none
    int sel_statue;           // index into g_statues; -1 after a pick that hits nothing
    int sel_decal;            // index into the terrain's decals, -1 none
    DynArray decal_set;       // of int: decals moved and copied with the selected one
    UndoLevel undo[EDITOR_UNDO_LEVELS];
    int undo_head;                       // slot the next commit writes, 0..7
    int undo_count;                      // levels held, 0..8
    const char *status;                  // text of the status line at the foot of the side panel
    int panel_focus;                     // panel index under the cursor, -1 none
    char key_text[EDITOR_KEY_TEXT_SIZE]; // the "Pressed ..." status texts
    int last_cursor_x, last_cursor_y;    // cursor for which panel_focus was last computed
};

// The editor of the loaded track (zeroed while none is set up).
extern EditorState g_editor;

// Sets the state up for a freshly loaded track: picks and view reset, the undo ring and the
// reference heights allocated (util_xmalloc) with the loaded heights as its one level, the
// "Tile" slider's maximum from the terrain's plain tiles, and the gradients of "edinfo".
void editor_init_track(Terrain *terrain);
// Frees what the set-up and later edits allocated; both lists are left empty with capacity 0.
void editor_free_track(void);

// The "Tile" slider's maximum for a terrain: the count of plain tiles from index 0 upward (tile i
// with material i on its set and on its clear corners) less 1, not below 0.
int editor_plain_tile_max(const Terrain *terrain);

// Reads "edinfo" statements from an open stream into the gradient list (the caller closes it).
void editor_read_edinfo(VfsStream *s);
// Writes every gradient to an open stream in the "edinfo" form.
void editor_write_edinfo(VfsStream *s);
// Writes the loaded track's "edinfo" (through a temporary file that replaces the old one only
// once it is complete). 1 when saved; 0 with "Can't open 'edinfo'\n" when it can't be created, or
// "Can't save 'edinfo'\n" when a write fails (the old file then stays).
int editor_save_edinfo(void);

// Appends a 50-unit gradient along +x from the view centre with a flat profile and selects it;
// when the list can't grow nothing is appended and sel_gradient equals the count (no selection).
void editor_gradient_new(void);
// The selected gradient, or null when sel_gradient indexes none.
EditorGradient *editor_selected_gradient(void);
// Appends one profile point with its segment type to a gradient; both arrays keep the same
// count (a point whose type can't be stored is taken back). 1 when appended.
int editor_gradient_append_point(EditorGradient *g, float distance, float height, SegmentType type);

// When the terrain changed since the last commit: the reference heights follow the terrain and
// its heights, shading and normals become the next level of the undo ring.
void editor_undo_commit(void);
