// The loaded track: track_load and track_unload with the track digest.
#include "race/track.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/particle.h"
#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "platform/torv_log.h"
#include "race/track_gates.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

// Loads the track named by g_track_dir into global state and digests the files that define it.
// track_load renews the shared arrays, reads the terrain, then gates, flaggers, billboards and
// statues, feeding a RIPEMD-160 context as it goes; g_track_hash is written only when all of that
// has succeeded. The order of the digest calls is part of the result, so moving one changes the
// hash of an unchanged track. Lighting, flaggers, billboards, the map and cameras are loaded but
// not digested. track_unload releases what a load built.
const char *g_track_title;
uint8_t g_track_hash[RMD160_DIGEST_SIZE];
int g_map_texture;
DynArray g_statues = {nullptr, 0, 0, (int)sizeof(Statue)};
DynArray g_billboard_sort = {nullptr, 0, 0, (int)sizeof(int)};
DynArray g_section_flaggers = {nullptr, 0, 0, (int)sizeof(SectionFlagger)};
DynArray g_statue_grid[TRACK_GRID_CELLS][TRACK_GRID_CELLS];
int g_first_user_statue;
int g_user_billboards_start;
int g_editor_enabled;
TrackLoadOps g_track_load_ops;

enum { TRACK_HASH_CHUNK = 1024 };

// Builds "@", the track directory and the suffix into a heap string that the caller must free. An
// empty suffix gives the path of the directory itself.
char *track_file_name(const char *suffix)
{
    std::string name = std::string("@") + (g_track_dir ? g_track_dir : "") + suffix;
    char *out = (char *)util_xmalloc(name.size() + 1);
    memcpy(out, name.c_str(), name.size() + 1);
    return out;
}

// No current track and a failed open end the same way: the failure text is shown and null
// returned. Otherwise the caller owns the open stream.
VfsStream *track_open_for_save(const char *suffix, const char *failure)
{
    char *name = g_track_dir ? track_file_name(suffix) : nullptr;
    VfsStream *s = name ? stream_open(name, "wb") : nullptr;
    free(name);
    if (!s)
        msg_print(failure);
    return s;
}

// An index outside the table gives mode 3.
int track_terrain_mode(int render_item)
{
    static const int MODES[] = {1, 2, 3, 2, 3}; // Software, Hardware/Copy, Hardware/Direct, ...
    return render_item >= 0 && render_item < 5 ? MODES[render_item] : 3;
}

// Adds the file's contents, not its name, to the running digest. A file that does not open adds
// nothing and is no error, so optional track files need no check by the caller.
void track_hash_file(RmdContext *ctx, const char *name)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return;
    unsigned char buffer[TRACK_HASH_CHUNK];
    int n;
    while ((n = stream_read(s, buffer, sizeof buffer)) > 0)
        rmd160_update(ctx, buffer, (size_t)n);
    stream_close(s);
}

// Digests the track's own file of that suffix ("/terrain.hf").
static void track_hash_track_file(RmdContext *ctx, const char *suffix)
{
    char *name = track_file_name(suffix);
    track_hash_file(ctx, name);
    free(name);
}

// Digests each distinct shape file once, in the order the statues first use it, so ten statues
// sharing a shape cost one read. The statues must already be loaded, and the order of their list
// affects the digest.
void track_hash_shapes(RmdContext *ctx)
{
    std::vector<const char *> taken;
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, i);
        if (!st->shape)
            continue;
        const char *name = shape_get_name(st->shape);
        int seen = 0;
        // Names are compared by text, so equal names held at different addresses still count as
        // one file.
        for (const char *t : taken)
            seen = seen || strcmp(t, name) == 0;
        if (seen)
            continue;
        taken.push_back(name);
        track_hash_file(ctx, name);
    }
}

// Empties a per-track array: frees what an earlier track left and starts it afresh.
static void track_array_renew(DynArray *array, int elem_size)
{
    // Freeing first lets a load follow another without an unload between them; the init then sets
    // the element size, which the grid cells do not have at start-up.
    util_array_free(array);
    util_array_init(array, elem_size);
}

static void track_create_arrays(void)
{
    track_array_renew(&g_billboards, (int)sizeof(Billboard));
    track_array_renew(&g_billboard_sort, (int)sizeof(int));
    track_array_renew(&g_statues, (int)sizeof(Statue));
    track_array_renew(&g_section_flaggers, (int)sizeof(SectionFlagger));
    for (auto &row : g_statue_grid) {
        for (DynArray &cell : row)
            track_array_renew(&cell, (int)sizeof(int));
    }
}

// Runs a file reader of the load on the track's file of that suffix, when there is one.
static void track_read_file(void (*reader)(const char *), const char *suffix)
{
    if (!reader)
        return;
    char *name = track_file_name(suffix);
    reader(name);
    free(name);
}

static void track_log_texture_bytes(const char *after)
{
    if (g_debug_level)
        torv_log("%lu bytes texture memory used after %s creation\n",
                 (unsigned long)(unsigned)g_texture_bytes, after);
}

// The particle billboards lead g_billboards, each with its two depth-sort entries.
static void track_create_particle_billboards(void)
{
    particle_create_billboards();
    const int zero = 0;
    // The count covers the particle billboards alone because this runs before the track's own are
    // read; 50 of them give 100 zero entries.
    for (int i = 0; i < 2 * g_billboards.count; i++)
        util_array_append(&g_billboard_sort, &zero);
}

int track_load(void)
{
    const TrackLoadOps &ops = g_track_load_ops;
    g_track_title = nullptr;
    if (!g_track_dir)
        return 0;
    const char *title = ops.track_list_title ? ops.track_list_title(g_track_dir) : nullptr;
    // A track without a listed title shows its directory name; the title then shares that string
    // rather than copying it.
    g_track_title = title ? title : g_track_dir;
    RmdContext ctx;
    rmd160_init(&ctx);
    track_create_arrays();
    if (ops.show_loading)
        ops.show_loading("Loading track...");
    static const char *const TERRAIN_FILES[] = {"/terrain.hf", "/terrain.png", "/texturelist",
                                                "/tilemap", "/tileinfo"};
    for (const char *file : TERRAIN_FILES)
        track_hash_track_file(&ctx, file);
    char *path = track_file_name("");
    if (g_debug_level)
        torv_log("Loading '%s'\n", path);
    track_read_file(ops.read_lighting, "/lighting");
    // Without a render_method hook item 2 is assumed, which maps to mode 3.
    int mode = track_terrain_mode(ops.render_method ? ops.render_method() : 2);
    int loaded = g_terrain && terrain_load(g_terrain, path, mode);
    free(path);
    // Clearing the directory makes further loads return 0 until a new one is chosen. The title
    // goes too, since it may point at the directory string. g_track_hash keeps its earlier value.
    if (!loaded) {
        g_track_dir = nullptr;
        g_track_title = nullptr;
        return 0;
    }
    track_log_texture_bytes("hf");
    track_hash_track_file(&ctx, "/timing_gates");
    track_read_file(track_load_timing_gates, "/timing_gates");
    track_create_particle_billboards();
    track_read_file(track_load_flaggers, "/flaggers");
    track_log_texture_bytes("flagger");
    // Both counts are taken before the track's billboards and statues are read, so entries from
    // these indexes on come from those files and earlier ones from the steps above. Moving either
    // read ahead of this would shift the boundary.
    g_first_user_statue = g_statues.count;
    g_user_billboards_start = g_billboards.count;
    track_read_file(track_load_billboards, "/billboards");
    track_log_texture_bytes("billboard");
    track_hash_track_file(&ctx, "/statues");
    track_read_file(track_load_statues, "/statues");
    track_log_texture_bytes("statue");
    char *map = track_file_name("/map.png");
    g_map_texture = (int)tex_load(map);
    free(map);
    track_grid_rebuild();
    if (g_editor_enabled && ops.editor_init_track)
        ops.editor_init_track(g_terrain);
    // The shapes come last because their names are known only from the loaded statues, while the
    // other files are digested by fixed suffix.
    track_hash_shapes(&ctx);
    rmd160_final(&ctx);
    track_read_file(track_load_cameras, "/cameras");
    // The digest is complete before the cameras are read, so camera edits leave the track's hash
    // unchanged.
    memcpy(g_track_hash, ctx.digest, sizeof g_track_hash);
    return 1;
}

// g_track_dir, the title and the hash keep their values here. The g_terrain pointer is not cleared
// either, and track_load passes the same object to terrain_load next time.
void track_unload(void)
{
    const TrackLoadOps &ops = g_track_load_ops;
    torv_log("Deallocating track\n");
    if (g_editor_enabled && ops.editor_free_track)
        ops.editor_free_track();
    track_free_timing_gates();
    track_free_statues();
    if (ops.free_lens_flares)
        ops.free_lens_flares();
    util_array_free(&g_billboards);
    util_array_free(&g_billboard_sort);
    util_array_free(&g_section_flaggers);
    g_map_texture = 0;
    if (g_terrain)
        terrain_free(g_terrain);
    torv_log("Finished deallocating track\n");
}
