// Texture animations: "ANIM1" flip-books read into decoded frames and written into their
// texture in place whenever the frame to show changes.
#include <stdlib.h>
#include <string.h>

#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/image/tex_local.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"

// Plays flip-book animations by decoding all their frames up front and rewriting a texture in
// place when a different frame falls due. tex_anim_load reads the animation, uploads the frame of
// its first step and lists it; tex_anim_update then derives the frame from the time passed in.
// Starting and pausing find the entry by its texture name, and tex_anim_purge must follow the
// removal of texture records, since it looks for textures that no longer have one. A new animation
// is unpaused with a start time of 0 until tex_anim_start sets another.
DynArray g_anim_list = {nullptr, 0, 0, (int)sizeof(TextureAnim *)};

void tex_anim_free(TextureAnim *anim)
{
    if (!anim)
        return;
    // frame_count covers just the frames fully decoded so far, so this also serves an animation
    // abandoned halfway through reading.
    for (int i = 0; i < anim->frame_count; i++)
        free(anim->frames[i].pixels);
    // The frames and the sequence lie in the same block as the record, so they go with it.
    free(anim);
}

// One frame introduced by `word`: an embedded "Q7" image or the name of a PNG file on the rest
// of the line. 1 when it decoded; 0 after its message.
static int tex_anim_read_frame(VfsStream *s, const char *word, int index, TextureAnimFrame *frame)
{
    if (!strcmp(word, "Q7")) {
        frame->channels = 4;
        if (img_read_delta(word, s, &frame->pixels, &frame->width, &frame->height, 4))
            return 1;
    } else if (!strcmp(word, "PNG")) {
        char line[TEX_NAME_SIZE];
        if (!stream_gets(s, line, sizeof line)) {
            msg_print("EOF while reading .seq");
            return 0;
        }
        const char *name = tex_trim_space(line);
        if (tex_name_is_safe(name) && img_read_png(name, &frame->pixels, &frame->width,
                                                   &frame->height, &frame->channels, nullptr))
            return 1;
        msg_printf("Can't read %.900s", name);
        return 0;
    }
    msg_printf("Error reading .seq frame %d", index);
    return 0;
}

int tex_anim_read(VfsStream *s, TextureAnim **out)
{
    *out = nullptr;
    int length = 0, count = 0, step_time = 0, loop = 0;
    if (stream_scanf(s, "%d %d %d %d", &length, &count, &step_time, &loop) != 4)
        return 0;
    // These limits also keep the block size computed below small enough not to overflow.
    if (length <= 0 || count <= 0 || length > TEX_ANIM_MAX_COUNT || count > TEX_ANIM_MAX_COUNT)
        return 0;
    // A step time of 0 would divide by zero and a negative one would step backwards out of
    // the sequence.
    if (step_time <= 0) {
        msg_printf("Error reading .seq step time %d", step_time);
        return 0;
    }

    size_t size = sizeof(TextureAnim) + (size_t)count * sizeof(TextureAnimFrame) +
                  (size_t)length * sizeof(int);
    TextureAnim *anim = (TextureAnim *)util_xmalloc(size);
    // Zeroing sets the start time, the pause flag and frame_count to 0, which the early exits
    // through tex_anim_free rely on.
    memset(anim, 0, size);
    anim->length = length;
    anim->step_time = step_time;
    anim->loop = loop;
    // The frame array comes before the integers because it has the stricter alignment; in this
    // order no padding is needed.
    anim->frames = (TextureAnimFrame *)(anim + 1);
    anim->sequence = (int *)(anim->frames + count);

    for (int i = 0; i < length; i++) {
        if (stream_scanf(s, "%d ", &anim->sequence[i]) != 1) {
            tex_anim_free(anim);
            return 0;
        }
        // Checked once here, so tex_anim_frame_at can hand out sequence entries as frame indices
        // without testing them again.
        if (anim->sequence[i] < 0 || anim->sequence[i] >= count) {
            msg_printf("Error reading .seq step %d", i);
            tex_anim_free(anim);
            return 0;
        }
    }

    for (int i = 0; i < count; i++) {
        char word[IMG_MAGIC_SIZE];
        if (stream_scanf(s, "%15s", word) != 1 ||
            !tex_anim_read_frame(s, word, i, &anim->frames[i])) {
            tex_anim_free(anim);
            return 0;
        }
        // Raised after the frame has decoded, so a failure at frame 3 frees frames 0 to 2.
        anim->frame_count = i + 1;
    }

    // All frames must share one layout, because playback overwrites the existing texture levels
    // instead of creating new ones.
    const TextureAnimFrame *first = &anim->frames[0];
    for (int i = 1; i < count; i++) {
        const TextureAnimFrame *frame = &anim->frames[i];
        const char *problem = nullptr;
        if (frame->width != first->width || frame->height != first->height)
            problem = "Width/height mismatch reading .seq";
        else if (frame->channels != first->channels)
            problem = "Depth mismatch reading .seq";
        if (problem) {
            msg_print(problem);
            tex_anim_free(anim);
            return 0;
        }
    }
    // This is a frame index, not a step: a sequence 2 0 1 makes frame 2 the first one uploaded.
    anim->current = anim->sequence[0];
    *out = anim;
    return 1;
}

unsigned int tex_anim_load(VfsStream *s, int flags)
{
    TextureAnim *anim;
    if (!tex_anim_read(s, &anim))
        return 0;
    // Frames go up as they are: no detail reduction and no power-of-two fitting.
    const TextureAnimFrame *frame = &anim->frames[anim->current];
    anim->texture = tex_upload(frame->pixels, frame->width, frame->height, frame->channels, flags);
    unsigned int texture = anim->texture;
    // An animation the list cannot keep is dropped; its texture stays on the first frame.
    if (!util_array_append(&g_anim_list, &anim))
        tex_anim_free(anim);
    return texture;
}

int tex_anim_frame_at(const TextureAnim *anim, int time)
{
    // Widened before subtracting, as the difference of two ints may not fit an int. A time before
    // the start shows step 0.
    long long elapsed = (long long)time - anim->start;
    if (elapsed < 0)
        elapsed = 0;
    // With a step time of 40, an elapsed time of 250 gives step 6; in a sequence of 4 a looping
    // animation shows step 2 and any other stays on the last step, 3.
    long long step = anim->step_time > 0 ? elapsed / anim->step_time : 0;
    if (anim->loop)
        step %= anim->length;
    else if (step > anim->length - 1)
        step = anim->length - 1;
    return anim->sequence[step];
}

void tex_anim_update(int time)
{
    if (time < 0)
        return;
    for (int i = 0; i < g_anim_list.count; i++) {
        TextureAnim *anim = ((TextureAnim **)g_anim_list.data)[i];
        if (anim->paused)
            continue;
        int frame = tex_anim_frame_at(anim, time);
        // Frames are compared, not steps, so a sequence that repeats a frame causes no second
        // write.
        if (frame == anim->current)
            continue;
        // Every level the upload made is replaced, so the lower levels show the same frame.
        const TextureAnimFrame *f = &anim->frames[frame];
        glBindTexture(GL_TEXTURE_2D, anim->texture);
        tex_write_levels(f->pixels, f->width, f->height, f->channels, 0, 1, 0);
        anim->current = frame;
    }
}

static TextureAnim *tex_anim_find(unsigned int texture)
{
    for (int i = 0; i < g_anim_list.count; i++) {
        TextureAnim *anim = ((TextureAnim **)g_anim_list.data)[i];
        if (anim->texture == texture)
            return anim;
    }
    return nullptr;
}

void tex_anim_start(unsigned int texture, int time)
{
    TextureAnim *anim = tex_anim_find(texture);
    if (anim) {
        // Starting also ends a pause. The texture itself changes at the next tex_anim_update that
        // finds another frame due.
        anim->paused = 0;
        anim->start = time;
    }
}

void tex_anim_pause(unsigned int texture)
{
    TextureAnim *anim = tex_anim_find(texture);
    if (anim)
        anim->paused = 1;
}

void tex_anim_purge(void)
{
    // Runs backwards because removing an entry moves the later ones down; the indices still to
    // visit stay valid.
    for (int i = g_anim_list.count - 1; i >= 0; i--) {
        TextureAnim *anim = ((TextureAnim **)g_anim_list.data)[i];
        if (tex_name(anim->texture))
            continue;
        if (g_debug_level)
            msg_printf("deleting anim %d for tid %d", i, (int)anim->texture);
        tex_anim_free(anim);
        tex_list_remove(&g_anim_list, i);
    }
}
