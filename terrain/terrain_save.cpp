// Saving a track's ground: heights, shading, tile map and decals written under temporary names
// and renamed over the old files only once every one of them was written completely.
#include "terrain/terrain_files.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "terrain/decals.h"
#include "terrain/terrain.h"

// Suffix of the complete new copy of a file while the others are still being written.
char *g_track_dir;

static const char SAVE_SUFFIX[] = ".new";

// The files of one save in the order they replace the old ones: the picture of the heights
// before the header that gives their range.
enum { SAVE_PNG, SAVE_HF, SAVE_SHADING, SAVE_SHADING_X2, SAVE_TILEMAP, SAVE_DECALS, SAVE_FILES };
static const char *const SAVE_NAMES[SAVE_FILES] = {"terrain.png",   "terrain.hf", "shading.ppm",
                                                   "shadingx2.ppm", "tilemap",    "decals"};

struct TerrainSave {
    std::string folder;              // physical folder the files go to
    std::string written[SAVE_FILES]; // new copies complete on disk (empty: none)
};

static std::string save_interim(const TerrainSave *save, int file)
{
    return save->folder + "/" + SAVE_NAMES[file] + SAVE_SUFFIX;
}

// Closes a stream of a new copy; 1 when all of it reached the disk.
static int save_close(TerrainSave *save, int file, VfsStream *s, int ok)
{
    ok = stream_close(s) && ok;
    if (ok)
        save->written[file] = save_interim(save, file);
    return ok;
}

static VfsStream *save_open(TerrainSave *save, int file)
{
    VfsStream *s = stream_open(save_interim(save, file).c_str(), "wb");
    if (!s)
        msg_printf("Can't open '%s'", SAVE_NAMES[file]);
    return s;
}

// A header number as "%f" writes it, unless that would not read back as the same float (a very
// small spacing, a height with more digits than six decimals hold): then with all its digits.
static void save_number(char *out, size_t size, float v)
{
    snprintf(out, size, "%f", v);
    if (strtof(out, nullptr) != v)
        snprintf(out, size, "%.9g", v);
}

// "terrain.hf": the header without the ':' marker, so the heights come from "terrain.png".
// `lowest` and `highest` get the range as the header will be read back.
static int save_header(TerrainSave *save, VfsStream *s, const Terrain *t, float *lowest,
                       float *highest)
{
    char spacing[64], low[64], high[64];
    save_number(spacing, sizeof spacing, t->spacing);
    save_number(low, sizeof low, t->min_height);
    save_number(high, sizeof high, t->max_height);
    *lowest = strtof(low, nullptr);
    *highest = strtof(high, nullptr);
    int ok = stream_printf(s, "%d %s %s %s\n", t->levels, spacing, low, high) > 0;
    return save_close(save, SAVE_HF, s, ok);
}

static int save_heights_png(TerrainSave *save, const Terrain *t, float lowest, float highest)
{
    const size_t points = (size_t)t->size * (size_t)t->size;
    std::vector<uint16_t> samples(points);
    const double range = (double)highest - (double)lowest;
    const double scale = range > 0 ? 1.0 / range : 0.0;
    for (size_t i = 0; i < points; i++) {
        double v = ((double)t->heights[i] - lowest) * scale * TERRAIN_SAMPLE_MAX + 0.5;
        samples[i] =
            !(v > 0) ? 0 : (v >= TERRAIN_SAMPLE_MAX ? (uint16_t)TERRAIN_SAMPLE_MAX : (uint16_t)v);
    }
    std::string path = save_interim(save, SAVE_PNG);
    if (!img_write_png_gray16(path.c_str(), samples.data(), t->size, t->size)) {
        msg_printf("Can't open '%s'", SAVE_NAMES[SAVE_PNG]);
        return 0;
    }
    save->written[SAVE_PNG] = path;
    return 1;
}

// A binary PPM of the shading, as stored or doubled to full scale (capped at 255).
static int save_shading(TerrainSave *save, int file, const Terrain *t, int doubled)
{
    VfsStream *s = save_open(save, file);
    if (!s)
        return 0;
    const int n = t->size;
    int ok = stream_printf(s, "P6\n%d %d\n255\n", n, n) > 0;
    std::vector<uint8_t> row((size_t)n * 3);
    for (int z = 0; z < n && ok; z++) {
        const uint8_t *src = t->shading + (size_t)z * row.size();
        for (size_t i = 0; i < row.size(); i++) {
            row[i] = doubled ? (uint8_t)(src[i] >= 128 ? 255 : src[i] * 2) : src[i];
        }
        ok = stream_write(s, row.data(), row.size()) == row.size();
    }
    return save_close(save, file, s, ok);
}

static int save_tile_map(TerrainSave *save, const Terrain *t)
{
    VfsStream *s = save_open(save, SAVE_TILEMAP);
    if (!s)
        return 0;
    const size_t squares = ((size_t)1 << t->levels) << t->levels;
    int ok = stream_write(s, t->tile_map, squares) == squares;
    return save_close(save, SAVE_TILEMAP, s, ok);
}

static int save_decals(TerrainSave *save, const Terrain *t)
{
    VfsStream *s = save_open(save, SAVE_DECALS);
    if (!s)
        return 0;
    int ok = 1;
    for (int i = 0; i < t->decal_list.count && ok; i++) {
        const TerrainDecal *d = (const TerrainDecal *)util_array_at(&t->decal_list, i);
        const char *name =
            t->render_mode == 1 ? img_name(d->image) : tex_name((unsigned)d->texture);
        if (!name || !isfinite(d->x) || !isfinite(d->z) || !isfinite(d->angle) ||
            !isfinite(d->size) || !isfinite(d->aspect)) {
            msg_printf("decals warning: decal %d has no picture name or a bad number, not saved",
                       i);
            continue;
        }
        ok = stream_printf(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect,
                           name) > 0;
    }
    return save_close(save, SAVE_DECALS, s, ok);
}

// Puts a complete new copy in place of the old file. A link is kept and the file it leads to is
// replaced; the new file takes the old one's permissions.
static int save_commit(const std::string &interim, const std::string &target)
{
    std::string real = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        char *resolved = realpath(target.c_str(), nullptr);
        if (resolved)
            real = resolved;
        free(resolved);
        chmod(interim.c_str(), st.st_mode & 07777);
    }
    return rename(interim.c_str(), real.c_str()) == 0;
}

static void save_discard(TerrainSave *save)
{
    for (std::string &path : save->written) {
        if (!path.empty())
            unlink(path.c_str());
        path.clear();
    }
}

// Writes every file; 0 at the first that can't be written completely.
static int save_write_all(TerrainSave *save, const Terrain *t)
{
    // Opening the header by its "@" name picks the base directory that takes the files (the
    // first in which they can be created); the rest go into the same folder.
    std::string at = std::string("@") + g_track_dir + "/" + SAVE_NAMES[SAVE_HF] + SAVE_SUFFIX;
    VfsStream *hf = stream_open(at.c_str(), "wb");
    if (!hf || !hf->save_path) {
        if (hf)
            stream_close(hf);
        msg_printf("Can't open '%s'", SAVE_NAMES[SAVE_HF]);
        return 0;
    }
    std::string path = hf->save_path;
    save->folder = path.substr(0, path.rfind('/'));
    float lowest, highest;
    if (!save_header(save, hf, t, &lowest, &highest))
        return 0;
    if (!save_heights_png(save, t, lowest, highest))
        return 0;
    if (!save_shading(save, SAVE_SHADING, t, 1) || !save_shading(save, SAVE_SHADING_X2, t, 0))
        return 0;
    if (!save_tile_map(save, t))
        return 0;
    // A track that never had a decal list keeps having none.
    return !t->decal_list.data || save_decals(save, t);
}

int terrain_save(Terrain *t)
{
    if (!g_track_dir || !t->heights || !t->shading || !t->tile_map) {
        msg_print("Can't save the terrain: no track is loaded");
        return 0;
    }
    const size_t points = (size_t)t->size * (size_t)t->size;
    // A height that is not a number would make the header unreadable: the range skips it.
    float lowest = INFINITY, highest = -INFINITY;
    for (size_t i = 0; i < points; i++) {
        float h = t->heights[i];
        if (!isfinite(h))
            continue;
        if (h < lowest)
            lowest = h;
        if (h > highest)
            highest = h;
    }
    if (lowest > highest)
        lowest = highest = 0;
    t->min_height = lowest;
    t->max_height = highest;

    TerrainSave save;
    if (!save_write_all(&save, t)) {
        save_discard(&save);
        return 0;
    }
    for (int file = 0; file < SAVE_FILES; file++) {
        if (save.written[file].empty())
            continue;
        std::string target = save.folder + "/" + SAVE_NAMES[file];
        if (!save_commit(save.written[file], target)) {
            msg_printf("Can't save '%.900s'", target.c_str());
            save_discard(&save);
            return 0;
        }
        save.written[file].clear();
    }
    return 1;
}
