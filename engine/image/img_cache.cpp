// The image cache: RGBA chains kept on the processor by name, loaded at most once per load
// generation, and the power-of-two fitting they go through.
#include "engine/image/img.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/msg.h"
#include "engine/image/tex.h"
#include "engine/image/tex_local.h"
#include "engine/vfs/stream.h"

// The list holds pointers to separately allocated records, and each record owns its pixel block
// until img_purge_unused frees both.
DynArray g_image_list = {nullptr, 0, 0, (int)sizeof(ImageRecord *)};

// Speeds up name lookups in g_image_list. It must be cleared whenever records leave the list, as
// img_purge_unused does.
static UtilNameIndex s_image_index;

static const char *img_record_name(const void *record)
{
    return ((const ImageRecord *)record)->name;
}

// Takes over `chain`: the caller must go on with the returned pointer only, and with the sizes
// written back.
uint8_t *img_fit_pow2(uint8_t *chain, int *width, int *height, int channels, int detail)
{
    int w = *width, h = *height;
    // `level` may point into the middle of `chain`, with w and h then describing that level.
    const uint8_t *level = tex_skip_detail_levels(chain, &w, &h, channels, detail);
    uint8_t *result = chain;
    if (!tex_is_pow2(w) || !tex_is_pow2(h)) {
        result = tex_resample_pow2(level, w, h, channels, &w, &h);
    } else if (level != chain) {
        // The remaining levels are copied to a block of their own, because a pointer into the
        // middle of `chain` could not be passed to free later.
        size_t bytes = tex_chain_bytes(w, h, channels);
        result = (uint8_t *)util_xmalloc(bytes);
        memcpy(result, level, bytes);
    }
    // This has to wait until here, since `level` still points into the old chain while it is
    // resampled or copied.
    if (result != chain)
        free(chain);
    *width = w;
    *height = h;
    return result;
}

int img_load_cached(const char *name, uint8_t **pixels, int *width, int *height)
{
    if (!name)
        return 0;
    int detail = g_texture_detail;
    // The "!" is removed before the lookup, so both spellings share one record, and a hit returns
    // it as it was first loaded, whatever detail is asked for now.
    if (name[0] == '!') {
        detail = 0;
        name++;
    }
    int hit = tex_find_named(&g_image_list, &s_image_index, img_record_name, name);
    if (hit >= 0) {
        ImageRecord *record = ((ImageRecord **)g_image_list.data)[hit];
        // Marks the record as used again, so that the purge does not take it for stale.
        tex_restamp(&record->generation);
        *pixels = record->pixels;
        *width = record->width;
        *height = record->height;
        return 1;
    }

    char magic[IMG_MAGIC_SIZE];
    VfsStream *s = tex_open_named(name, magic);
    if (!s)
        return 0;
    uint8_t *chain = nullptr;
    int w = 0, h = 0, channels = 0;
    int got = tex_read_raw_image(magic, s, &chain, &w, &h, &channels);
    stream_close(s);
    // A file the raw reader does not accept is tried as a PNG, which is opened again by name after
    // the first stream is closed.
    if (!got && !img_read_png(name, &chain, &w, &h, &channels, nullptr))
        return 0;
    chain = img_fit_pow2(chain, &w, &h, channels, detail);
    // Dividing the chain's bytes by 3 gives the pixels of all levels, so the lower levels are
    // widened along with level 0.
    if (channels == 3)
        chain = img_widen_rgba(chain, tex_chain_bytes(w, h, 3) / 3);

    ImageRecord *record = tex_new_record<ImageRecord>(name);
    record->width = w;
    record->height = h;
    record->channels = 4;
    record->pixels = chain;
    record->generation = g_texture_generation;
    // Counts level 0 only, at 4 bytes per pixel, and is capped at INT_MAX to fit the field.
    record->bytes = (int)((size_t)w * h * 4 > (size_t)INT_MAX ? INT_MAX : (size_t)w * h * 4);
    // The caller is told the cache owns these pixels, so an image the list cannot keep would
    // never be freed: running out of room here is treated like any failed allocation.
    if (!util_array_append(&g_image_list, &record))
        util_fatal_out_of_memory();
    *pixels = chain;
    *width = w;
    *height = h;
    return 1;
}

// Compares addresses, not contents, so a pointer to a lower level of a cached chain finds nothing.
const char *img_name(const uint8_t *pixels)
{
    ImageRecord **records = (ImageRecord **)g_image_list.data;
    for (int i = 0; i < g_image_list.count; i++)
        if (records[i]->pixels == pixels)
            return records[i]->name;
    return nullptr;
}

// Pixel pointers handed out earlier for a stale record are invalid after this call.
void img_purge_unused(void)
{
    int removed = 0;
    // Walking from the end means that a removal does not disturb the positions still to be
    // visited.
    for (int i = g_image_list.count - 1; i >= 0; i--) {
        ImageRecord *record = ((ImageRecord **)g_image_list.data)[i];
        if (!tex_is_stale(record->generation))
            continue;
        if (g_debug_level)
            msg_printf("deleting image %.900s", record->name);
        free(record->pixels);
        free(record);
        tex_list_remove(&g_image_list, i);
        removed = 1;
    }
    // Removals change list positions, so the index must not keep entries made before them.
    if (removed)
        util_name_index_clear(&s_image_index);
}
