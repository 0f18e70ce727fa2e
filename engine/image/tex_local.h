// Helpers the image folder's files share: list upkeep, text trimming, power-of-two fitting and
// the pieces of cached loading by name that the texture and image caches both use.
#pragma once

#include <stdint.h>
#include <string.h>

#include "engine/core/util.h"
#include "engine/image/img.h"

// Removes one element of a list, keeping the order of the rest.
void tex_list_remove(DynArray *array, int index);
// Cuts white space off both ends of a text in place; returns its new start.
char *tex_trim_space(char *text);

// 1 for 0, 1 and every power of two.
int tex_is_pow2(int n);
// A new chain of the next power-of-two size, level 0 sampled from the nearest source pixels and
// the levels below built with plain halving.
uint8_t *tex_resample_pow2(const uint8_t *level, int width, int height, int channels,
                           int *new_width, int *new_height);

// Writes a chain's levels into the bound texture as the upload lays them out (every level from
// width x height, sides max(1, side >> k), until both reach 0; level 0 alone with
// `level_zero_only`): new images in `internal_format`, or with `replace` sub-images over levels
// that exist. Returns the texture memory the new images take.
size_t tex_write_levels(const uint8_t *chain, int width, int height, int channels,
                        int internal_format, int replace, int level_zero_only);

// Index of the first record of a cache list whose name matches `name` exactly or ignoring
// ASCII case (the latter with a warning), -1 when none; `index` is the list's name index.
int tex_find_named(const DynArray *list, UtilNameIndex *index, UtilNameOf name_of,
                   const char *name);
// A zeroed cache record with room for its whole name, which it holds.
template <typename Record>
inline Record *tex_new_record(const char *name)
{
    size_t length = strlen(name);
    Record *record = (Record *)util_xmalloc(sizeof(Record) + length);
    memset(record, 0, sizeof(Record));
    memcpy(record->name, name, length + 1);
    return record;
}
// A stamp that is neither permanent (0) nor current becomes current; 1 when it changed.
int tex_restamp(int *generation);
// 1 for a stamp that is neither permanent (0) nor the current load generation.
int tex_is_stale(int generation);
// Opens a cached name and reads its first word; null (after the debug message) when either
// fails.
VfsStream *tex_open_named(const char *name, char magic[IMG_MAGIC_SIZE]);
// Reads one of the program's own images or a PPM from a stream whose first word is `magic`:
// 1 with a chain and its channel count, 0 when the word names none of them or the read fails.
int tex_read_raw_image(const char *magic, VfsStream *s, uint8_t **pixels, int *width, int *height,
                       int *channels);

// The image cache's part of tex_purge_unused: frees the stale images.
void img_purge_unused(void);
