// The editor's per-track state: set-up and release, the "edinfo" reader and writer, new
// gradients and the undo commit.
#include "editor/editor.h"

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "editor/editor_view.h"
#include "engine/core/msg.h"
#include "engine/gfx/view.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "race/track.h"
#include "terrain/terrain.h"

// Holds the editor's state for one track at a time and moves its gradients to and from the text of
// "edinfo". Set-up stores the terrain, allocates the arrays and undo buffers, commits the
// untouched ground as the first undo level, and only then reads the saved gradients, because the
// reader appends to those arrays. Reading goes through the same path as making a new gradient, so
// the gradient read last stays selected. A commit copies the terrain into a ring of levels, but
// only while undo_pending is set. Release frees what set-up allocated and drops the terrain
// pointer.
EditorState g_editor;

// Each factor is widened before the product: a size of 46341 gives 2147488281 points, already more
// than a 32-bit int holds.
static size_t editor_grid_points(const Terrain *t)
{
    return (size_t)t->size * (size_t)t->size;
}

// Counts tiles from 0 up while bits 8-15 and 16-23 of the descriptor both equal the tile's own
// index, and stops at the first that differs. With tiles 0, 1 and 2 plain and tile 3 not, the
// result is 2. No plain tile and one plain tile both give 0.
int editor_plain_tile_max(const Terrain *terrain)
{
    int plain = 0;
    while (plain < terrain->tile_count && plain < TERRAIN_MAX_TILES) {
        const int d = terrain->tile_descriptor[plain];
        if (((d >> 8) & 0xFF) != plain || ((d >> 16) & 0xFF) != plain)
            break;
        plain++;
    }
    return plain > 1 ? plain - 1 : 0;
}

EditorGradient *editor_selected_gradient(void)
{
    return (EditorGradient *)util_array_at(&g_editor.gradients, g_editor.sel_gradient);
}

// Returns 1 only when both the point and its type were stored, since the writer pairs the two
// arrays by index.
int editor_gradient_append_point(EditorGradient *g, float distance, float height, SegmentType type)
{
    const ProfilePoint p = {distance, height};
    if (!util_array_append(&g->points, &p))
        return 0;
    if (!util_array_append(&g->types, &type)) {
        g->points.count = g->types.count; // keep the two arrays in step
        return 0;
    }
    return 1;
}

void editor_gradient_new(void)
{
    // The view centre is where the window's centre pixel (each half rounded down) maps to.
    float centre[2] = {(float)(g_window_width / 2), (float)(g_window_height / 2)};
    // The same array is input and output: pixels go in, ground x and z come out.
    editor_screen_to_world(centre, centre);
    EditorGradient g;
    g.start_x = centre[0];
    g.start_z = centre[1];
    // The new line runs along x: a centre of (100, 200) ends at (150, 200).
    g.end_x = centre[0] + 50.0f;
    g.end_z = centre[1];
    util_array_init(&g.points, (int)sizeof(ProfilePoint));
    util_array_init(&g.types, (int)sizeof(SegmentType));
    // The count before the append is the index the new gradient gets.
    g_editor.sel_gradient = g_editor.gradients.count;
    // The array takes a copy of g, which from then on owns the point and type storage, so the two
    // are freed here only when the append fails.
    if (!util_array_append(&g_editor.gradients, &g)) {
        util_array_free(&g.points);
        util_array_free(&g.types);
        return;
    }
    editor_gradient_reset_profile();
}

// --- "edinfo" --------------------------------------------------------------------------------

// The text after `keyword` and the blanks behind it when `line` starts with the keyword followed
// by white space or its end; null otherwise.
static const char *editor_statement_args(const char *line, const char *keyword)
{
    const size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0)
        return nullptr;
    // The character after the keyword decides: "add_pointer 1" does not match "add_point". A
    // keyword with nothing behind it gives an empty string, not null.
    const char *p = line + n;
    if (*p && !isspace((unsigned char)*p))
        return nullptr;
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

// One statement line, leading blanks already skipped.
static void editor_read_statement(const char *line)
{
    float v[4];
    int type;
    if (const char *args = editor_statement_args(line, "add_gradient")) {
        if (stream_sscanf(args, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4)
            return;
        // A value that is not a number would reach the terrain through the gradient brushes.
        if (!isfinite(v[0]) || !isfinite(v[1]) || !isfinite(v[2]) || !isfinite(v[3]))
            return;
        editor_gradient_new();
        EditorGradient *g = editor_selected_gradient();
        if (!g)
            return;
        // A new gradient comes with a default profile; it is emptied so that the add_point lines
        // that follow build the whole profile.
        util_array_clear(&g->points);
        util_array_clear(&g->types);
        g->start_x = v[0];
        g->start_z = v[1];
        g->end_x = v[2];
        g->end_z = v[3];
    } else if (const char *args = editor_statement_args(line, "add_point")) {
        if (stream_sscanf(args, "%d %f %f", &type, &v[0], &v[1]) != 3)
            return;
        if (!isfinite(v[0]) || !isfinite(v[1]))
            return;
        EditorGradient *g = editor_selected_gradient();
        // Only type 1 is read as a curve; every other number becomes a line.
        if (g)
            editor_gradient_append_point(g, v[0], v[1], type == 1 ? SEGMENT_CURVE : SEGMENT_LINE);
    }
}

void editor_read_edinfo(VfsStream *s)
{
    char line[EDITOR_LINE_SIZE];
    for (;;) {
        int n = 0, c = 0, overlong = 0;
        // An overlong line is still consumed to its end and then dropped whole, so its tail is not
        // taken for a statement of its own.
        while ((c = stream_getc(s)) >= 0 && c != '\n') {
            if (n < EDITOR_LINE_SIZE - 1)
                line[n++] = (char)c;
            else
                overlong = 1;
        }
        line[n] = 0;
        if (!overlong) {
            const char *p = line;
            while (*p && isspace((unsigned char)*p))
                p++;
            editor_read_statement(p);
        }
        // Tested after the statement is handled, so a last line without a newline still counts.
        if (c < 0)
            break;
    }
}

void editor_write_edinfo(VfsStream *s)
{
    for (int i = 0; i < g_editor.gradients.count; i++) {
        const EditorGradient *g = (const EditorGradient *)util_array_at(&g_editor.gradients, i);
        // The points follow their gradient directly, because the reader adds each point to the
        // gradient selected last.
        stream_printf(s, "add_gradient %f %f %f %f\n", g->start_x, g->start_z, g->end_x, g->end_z);
        for (int k = 0; k < g->points.count; k++) {
            const ProfilePoint *p = (const ProfilePoint *)util_array_at(&g->points, k);
            const SegmentType *t = (const SegmentType *)util_array_at(&g->types, k);
            stream_printf(s, "add_point %d %f %f\n", t ? (int)*t : (int)SEGMENT_LINE, p->distance,
                          p->height);
        }
    }
}

int editor_save_edinfo(void)
{
    VfsStream *s = track_open_for_save("/edinfo", "Can't open 'edinfo'\n");
    if (!s)
        return 0;
    editor_write_edinfo(s);
    // Success is reported only after the close, whose result decides whether the file counts as
    // saved.
    if (!stream_close(s)) {
        msg_print("Can't save 'edinfo'\n");
        return 0;
    }
    return 1;
}

// --- set-up, release, commit -----------------------------------------------------------------

void editor_init_track(Terrain *terrain)
{
    EditorState *e = &g_editor;
    e->terrain = terrain;
    e->left_drag = e->right_drag = e->drag_steps = 0;
    e->line_anchor_x = e->line_anchor_z = -1.0f;
    e->mode = MODE_RAISE;
    e->view_x = e->view_z = terrain->world_size * 0.5f;
    e->sel_gate = e->sel_point = e->sel_gradient = e->last_billboard = -1;
    e->sel_billboard = e->sel_statue = e->sel_decal = 0;
    // No cursor seen yet: the first event finds the panel item under it.
    e->panel_focus = -1;
    e->last_cursor_x = e->last_cursor_y = INT_MIN;

    util_array_init(&e->gradients, (int)sizeof(EditorGradient));
    util_array_init(&e->decal_set, (int)sizeof(int));

    const size_t points = editor_grid_points(terrain);
    for (UndoLevel &level : e->undo) {
        // Normals and shading take 3 bytes a point and heights 4, so with a normal map a level of
        // a 1025 x 1025 grid takes 10506250 bytes. Without a normal map the null pointer makes the
        // commit skip the normals.
        level.normals = terrain->normal_map ? (uint8_t *)util_xmalloc(points * 3) : nullptr;
        level.shading = (uint8_t *)util_xmalloc(points * 3);
        level.heights = (float *)util_xmalloc(points * sizeof(float));
    }
    e->undo_head = e->undo_count = 0;
    e->ref_heights = (float *)util_xmalloc(points * sizeof(float));

    // The commit does nothing unless this is set. It also needs the terrain and ref_heights, both
    // in place by now.
    e->undo_pending = 1;
    e->status = "OK";
    editor_undo_commit();

    // A value left from a track with more plain tiles would paint a tile this one lacks.
    g_editor_tile.max = editor_plain_tile_max(terrain);
    if (g_editor_tile.value > g_editor_tile.max)
        g_editor_tile.value = g_editor_tile.max;

    char *name = track_file_name("/edinfo");
    VfsStream *s = name ? stream_open(name, "rb") : nullptr;
    free(name);
    if (s) {
        editor_read_edinfo(s);
        stream_close(s);
    }
    e->status = "OK";
}

void editor_free_track(void)
{
    EditorState *e = &g_editor;
    free(e->ref_heights);
    e->ref_heights = nullptr;
    for (UndoLevel &level : e->undo) {
        free(level.shading);
        free(level.normals);
        free(level.heights);
        // Nulls the freed pointers, so a second release frees nothing twice.
        level = UndoLevel{};
    }
    // Each gradient owns two arrays, which must go before the array that holds their only
    // pointers.
    for (int i = 0; i < e->gradients.count; i++) {
        EditorGradient *g = (EditorGradient *)util_array_at(&e->gradients, i);
        util_array_free(&g->points);
        util_array_free(&g->types);
    }
    util_array_free(&e->gradients);
    util_array_free(&e->decal_set);
    e->undo_head = e->undo_count = e->undo_pending = 0;
    e->sel_gradient = e->sel_point = -1;
    e->terrain = nullptr;
}

void editor_undo_commit(void)
{
    EditorState *e = &g_editor;
    if (!e->undo_pending || !e->terrain)
        return;
    const Terrain *t = e->terrain;
    const size_t points = editor_grid_points(t);
    e->undo_pending = 0;
    memcpy(e->ref_heights, t->heights, points * sizeof(float));
    UndoLevel *level = &e->undo[e->undo_head];
    memcpy(level->heights, t->heights, points * sizeof(float));
    if (t->shading)
        memcpy(level->shading, t->shading, points * 3);
    if (level->normals && t->normal_map)
        memcpy(level->normals, t->normal_map, points * 3);
    // The head is the slot the next commit writes. Once the count reaches EDITOR_UNDO_LEVELS it
    // stays there, and each commit overwrites the oldest level.
    e->undo_head = (e->undo_head + 1) % EDITOR_UNDO_LEVELS;
    if (e->undo_count < EDITOR_UNDO_LEVELS)
        e->undo_count++;
}
