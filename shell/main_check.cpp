// Start-up lists and checks: the video-mode choice and the fixed bike shapes' digest.
#include "shell/main_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/rmd160.h"
#include "engine/core/util.h"
#include "engine/vfs/stream.h"
#include "net/net.h"
#include "shell/cfg.h"
#include "shell/main.h"

// Turns the platform's display modes into a choice list with a parallel array of sizes, and
// separately hashes a fixed set of shape files into one digest whose comparison sets
// g_fixed_files_ok. The list builder fills new blocks first, then frees the previous ones and
// repoints the shared globals, so names and sizes change together. Each job has a variant that
// takes its input as a parameter and a plain one that supplies the real source.
enum { SHAPE_BLOCK = 1024, MODE_NAME_CHARS = 24 };

int *g_video_mode_sizes;

// The names and their texts of the list built last, freed when it is built again.
static char **s_mode_names;

void menu_build_video_modes_from(const TorvDisplayMode *modes)
{
    int depth = modes && modes[0].width ? modes[0].bits : 0;
    // Starts at 2 for the two fixed items. The count must use the same depth test as the fill loop
    // below, or k would run past the blocks.
    int n = 2;
    for (int i = 0; modes && modes[i].width; i++)
        n += modes[i].bits == depth;
    // Names, sizes and texts each get their own block sized for what they hold.
    char **names = (char **)util_xmalloc(sizeof(char *) * (size_t)n);
    char *texts = (char *)util_xmalloc((size_t)MODE_NAME_CHARS * (size_t)n);
    int *sizes = (int *)util_xmalloc(sizeof(int) * 2 * (size_t)n);
    memset(sizes, 0, sizeof(int) * 2 * (size_t)n);
    snprintf(texts, MODE_NAME_CHARS, "Default Fullscreen");
    snprintf(texts + MODE_NAME_CHARS, MODE_NAME_CHARS, "Windowed");
    int k = 2;
    for (int i = 0; modes && modes[i].width; i++) {
        if (modes[i].bits != depth)
            continue;
        // The longest text, two ints of 11 characters, the x and the terminator, just fills the 24
        // characters.
        snprintf(texts + (size_t)k * MODE_NAME_CHARS, MODE_NAME_CHARS, "%dx%d", modes[i].width,
                 modes[i].height);
        sizes[2 * k] = modes[i].width;
        sizes[2 * k + 1] = modes[i].height;
        k++;
    }
    for (int i = 0; i < n; i++)
        names[i] = texts + (size_t)i * MODE_NAME_CHARS;
    if (s_mode_names) {
        // All texts share one block that starts at the first name, so this frees them together.
        free(s_mode_names[0]);
        free(s_mode_names);
    }
    free(g_video_mode_sizes);
    s_mode_names = names;
    g_video_mode_sizes = sizes;
    g_video_mode_choice.items = names;
    g_video_mode_choice.count = n;
}

void menu_build_video_modes(void)
{
    menu_build_video_modes_from(torv_display_modes_get());
}

static const char *const FIXED_SHAPES[] = {
    "@generic_frame.shp",    "@generic_fork_upper.shp", "@generic_fork_lower.shp",
    "@generic_swingarm.shp", "@front_wheel.shp",        "@rear_wheel.shp",
    "@generic_rider.shp",
};

int main_fixed_shapes_match(const char *expected)
{
    RmdContext ctx;
    rmd160_init(&ctx);
    char block[SHAPE_BLOCK];
    for (const char *name : FIXED_SHAPES) {
        VfsStream *s = stream_open(name, "rb");
        if (!s)
            continue;
        // Contents are hashed without names or separators, so the order of the list is part of the
        // digest.
        for (int got; (got = stream_read(s, block, SHAPE_BLOCK)) > 0;)
            rmd160_update(&ctx, block, (size_t)got);
        stream_close(s);
    }
    rmd160_final(&ctx);
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(ctx.digest, hex);
    return expected && strcmp(hex, expected) == 0;
}

void main_check_fixed_shapes(void)
{
    g_fixed_files_ok = main_fixed_shapes_match(g_main_fixed_shapes_digest);
}
