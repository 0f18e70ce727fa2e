// Fuzz target: the "ANIM1" animation reader and the "LINK" target reader over any file, with
// the frame chosen at many times checked against the animation's frame list.
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine/image/tex.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "tests/support/temp_folder.h"

// Writes the input to a file, reopens it as a stream and lets the first word choose the reader;
// any other word ends the run with nothing checked. A loaded animation passes through check_anim
// before it is freed, and a broken rule calls abort, which the fuzzer reports as a crash.
static void check_anim(const TextureAnim *anim)
{
    if (anim->length < 1 || anim->length > TEX_ANIM_MAX_COUNT || anim->frame_count < 1 ||
        anim->frame_count > TEX_ANIM_MAX_COUNT || anim->step_time < 1)
        abort();
    const TextureAnimFrame *first = &anim->frames[0];
    for (int i = 0; i < anim->frame_count; i++) {
        const TextureAnimFrame *f = &anim->frames[i];
        if (!f->pixels || f->width != first->width || f->height != first->height ||
            f->channels != first->channels)
            abort();
    }
    static const int TIMES[] = {INT_MIN, -1, 0, 1, 7, 8, 100, 12345, 1 << 20, INT_MAX};
    for (int loop = 0; loop < 2; loop++)
        for (int start : {INT_MIN, 0, 50, INT_MAX})
            for (int time : TIMES) {
                // The copy is shallow, so its frames' pixels still belong to anim and it must not
                // be freed; changing loop and start here leaves the caller's animation as it was
                // read.
                TextureAnim copy = *anim;
                copy.loop = loop;
                copy.start = start;
                int frame = tex_anim_frame_at(&copy, time);
                if (frame < 0 || frame >= anim->frame_count)
                    abort();
            }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = test_data_tree() + "input";
    if (!test_write_file(path, data, size))
        return 0;
    VfsStream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;
    char word[16];
    if (stream_scanf(s, "%15s", word) == 1) {
        if (!strcmp(word, "ANIM1")) {
            TextureAnim *anim = nullptr;
            if (tex_anim_read(s, &anim)) {
                check_anim(anim);
                tex_anim_free(anim);
            } else if (anim) {
                // A failed read must leave the pointer null, since nothing frees it on this path.
                abort();
            }
        } else if (!strcmp(word, "LINK")) {
            char buffer[TEX_NAME_SIZE];
            const char *target = tex_read_link_target(s, buffer);
            size_t n = strlen(target);
            // The test of n comes first because an empty target has no last character to look at.
            if (n >= TEX_NAME_SIZE || (n && (target[0] == ' ' || target[n - 1] == ' ')))
                abort();
            // One way only: a name accepted as safe may not be "/a" or "a/../b", while a rejected
            // name may look like anything.
            if (tex_name_is_safe(target) && (strstr(target, "/../") || target[0] == '/'))
                abort();
        }
    }
    stream_close(s);
    return 0;
}
