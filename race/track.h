// The loaded track: loading a track directory into the terrain and the track's tables, unloading
// it again, and its digest.
//
// A track is a directory of the file-name space; its files are named "@" + g_track_dir + "/" +
// file ("@pinegully/timing_gates"). The digest g_track_hash is RIPEMD-160 over, in this order and
// simply concatenated (no lengths, since the race server computes the same): "terrain.hf",
// "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues", then each
// distinct collision-shape file of the statues in statue order. A file that can't be opened adds
// nothing; a compressed or scrambled file adds its decoded bytes. Lighting, flaggers, billboards,
// cameras, "map.png", decals, shading and the lines files are not part of it.
//
// Object arrays after a load, in this order:
//   g_statues:    the start-gate modules, then from g_first_user_statue those of "statues";
//   g_billboards: the 2000 particle slots (node i of the particle pool shows billboard i), the
//                 flaggers, then from g_user_billboards_start those of "billboards".
//
// Calls against the subsystem order go through g_track_load_ops: the loading screen, the track
// list and the rendering setting of the shell, and the editor's per-track state.
#pragma once

#include <stdint.h>

#include "engine/core/rmd160.h"
#include "engine/core/util.h"
#include "race/track_objects.h"

struct Terrain;
struct VfsStream;

enum {
    TRACK_GRID_CELLS = 8, // the statue grid is 8 x 8 cells over the middle of the terrain
};

extern const char *g_track_title;                // display name of the loaded track, or null
extern uint8_t g_track_hash[RMD160_DIGEST_SIZE]; // digest of the last successful load
extern int g_map_texture;                        // "map.png", 0 when missing
extern DynArray g_statues;                       // of Statue
extern DynArray g_billboard_sort;                // ints, two per billboard (the depth sort)
extern DynArray g_section_flaggers;              // of SectionFlagger
extern DynArray g_statue_grid[TRACK_GRID_CELLS][TRACK_GRID_CELLS]; // [row][column] statue indices
extern int g_first_user_statue;     // index of the first statue read from "statues"
extern int g_user_billboards_start; // index of the first billboard read from "billboards"
extern int g_editor_enabled;        // --editor: the load sets up the editor's per-track state (0)

// What the load calls outside this module. Each entry may be null: then that step is left out,
// as when its file is missing (no loading line, the directory as title, "Hardware/Direct", no
// lighting, no editor state).
struct TrackLoadOps {
    void (*show_loading)(const char *line);           // one line on the loading screen, drawn now
    const char *(*track_list_title)(const char *dir); // long name in the track list, or null
    int (*render_method)(void); // current item of "Terrain Rendering Method", 0..4
    void (*read_lighting)(const char *name);
    void (*free_lens_flares)(void); // the lighting's flare list
    void (*editor_init_track)(Terrain *terrain);
    void (*editor_free_track)(void);
};
extern TrackLoadOps g_track_load_ops;

// "@" + g_track_dir + suffix in a new block the caller frees ("" names the directory itself).
char *track_file_name(const char *suffix);
// Opens the loaded track's file of that suffix ("/statues") for writing; null after msg_print of
// `failure` when there is no track or it can't be opened.
VfsStream *track_open_for_save(const char *suffix, const char *failure);

// The terrain composition kind of a "Terrain Rendering Method" item: "Software" 1,
// "Hardware/Copy" and "Shaders/Copy" 2, "Hardware/Direct" and "Shaders/Direct" 3 (also for an
// item out of range).
int track_terrain_mode(int render_item);

// Loads the track g_track_dir names into g_terrain and the track tables; the caller has
// unloaded any previous track. 1 when loaded; 0 when its terrain can't be loaded, with
// g_track_dir and g_track_title null (the arrays and the lighting then exist for track_unload).
int track_load(void);
// Frees what track_load made; also after a load whose terrain failed, and when nothing is loaded.
void track_unload(void);
// Adds each distinct collision-shape file of g_statues (in statue order, skipping statues
// without a shape and names already added) to a running digest.
void track_hash_shapes(RmdContext *ctx);
// Adds the bytes of one file ("@" name) to a running digest; nothing when it can't be opened.
void track_hash_file(RmdContext *ctx, const char *name);
