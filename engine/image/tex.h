// Textures: image chains uploaded into OpenGL textures (wraps, compression, filters, border colour,
// detail reduction, power-of-two fitting), the texture cache by name with its load
// generations and "LINK" aliases, and "ANIM1" flip-book animations written into textures in place.
//
// A texture is known to the rest of the program only by its OpenGL name (0 = failure). Every
// function here runs on the game thread with the OpenGL context current, except the CPU-only
// ones marked so.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/core/util.h"

struct VfsStream;

// Upload flags.
enum {
    TEX_HREPEAT = 1,  // the horizontal (S) axis repeats
    TEX_VREPEAT = 2,  // the vertical (T) axis repeats
    TEX_COMPRESS = 4, // ask the driver to compress (OpenGL 2 and later)
    TEX_NO_MIPS = 8,  // upload level 0 only
};

enum {
    TEX_DETAIL_MIN_SIDE = 128,  // detail reduction stops at a level with a side of 128 or less
    TEX_NAME_SIZE = 1024,       // room for a link target or animation frame name
    TEX_ANIM_MAX_COUNT = 65536, // most sequence steps and most frames of an animation
    TEX_GL_ERROR_READS = 32,    // most glGetError reads that drain the error state
};

extern int g_texture_bytes;      // texture memory counted since race start last cleared it
extern int g_texture_generation; // the current load generation; 0 until the first track load

// Settings the shell writes from the configuration and the command line.
extern int g_texture_detail;   // largest mip levels a loaded texture may skip: 0 (the default)..4
extern int g_texture_compress; // "texture_compress": 0 "No", 1 "Yes" (the default), 2 "Always"

// --- upload ---------------------------------------------------------------------------------

// A new texture from a whole image chain of 3 or 4 channels; texture 0 is bound on return. With no
// OpenGL context current it makes no GL call and returns 0 (so do the creators below).
unsigned int tex_upload(const uint8_t *chain, int width, int height, int channels, int flags);
unsigned int tex_create(const uint8_t *chain, int width, int height, int channels);
// Level 0 only.
unsigned int tex_create_nomip(const uint8_t *chain, int width, int height, int channels);
// After detail reduction, with odd sizes resampled to the next powers of two (nearest
// neighbour) first. The caller keeps its chain.
unsigned int tex_create_pow2(const uint8_t *chain, int width, int height, int channels, int detail,
                             int flags);
// CPU only: the level detail reduction starts from. It steps past the largest levels, at most
// `detail` of them, while both sides are above 128 pixels; sizes are updated.
const uint8_t *tex_skip_detail_levels(const uint8_t *chain, int *width, int *height, int channels,
                                      int detail);
// CPU only: bytes of a whole chain from a width x height level down to 1 x 1 (0 for a side < 1).
size_t tex_chain_bytes(int width, int height, int channels);
// CPU only: the border colour of a 3-channel level: the commonest colour of its edge pixels in
// an 8 x 8 x 8 grid, alpha 0.
void tex_border_color(const uint8_t *level, int width, int height, float rgba[4]);
// A number-plate texture from an RGBA chain whose level 0 holds the painted text (dark ink over
// transparent white): each colour value v becomes foreground + (background - foreground) x v/255,
// so ink takes the foreground and bare ground the background; then mips are built, every level
// is framed by one transparent white pixel and the chain is uploaded. The caller frees it.
unsigned int tex_finish_plate(uint8_t *chain, int width, int height, const uint8_t background[3],
                              const uint8_t foreground[3]);

// glGetError as the upload reads it; tests put their own here.
extern unsigned int (*g_tex_gl_get_error)(void);

// --- caches ---------------------------------------------------------------------------------

// One cached texture; the record is allocated with room for its whole name.
struct TextureRecord {
    unsigned int texture;
    int generation;
    int bytes;    // texture memory counted while it was loaded
    char *info;   // a PNG's image info text, owned, or null
    char name[1]; // the name it was loaded under, after "!" removal and alias mapping
};

// A link alias: requests for `from` load `to` (interned texts; `to` may be null).
struct TextureAlias {
    const char *from;
    const char *to;
};

// The texture name for a file name, loaded on the first request of a load generation; 0 when
// it cannot be read or no OpenGL context is current (nothing is cached then). A leading "!"
// loads at full detail.
unsigned int tex_load(const char *name);
// The name, or info text, of the first record holding that texture; null when none.
const char *tex_name(unsigned int texture);
const char *tex_info(unsigned int texture);
// Deletes the textures, images (of the image cache in img.h) and animations whose generation
// is neither 0 nor current.
void tex_purge_unused(void);

// The lists, for inspection.
extern DynArray g_texture_list; // TextureRecord pointers in load order
extern DynArray g_alias_list;   // TextureAlias pairs

// CPU only: the target of a "LINK" file whose word has been read: the next 1023 bytes at most,
// white space cut at both ends, in `buffer`.
const char *tex_read_link_target(VfsStream *s, char buffer[TEX_NAME_SIZE]);
// CPU only: 1 when a name taken from a data file may be opened: not empty, not an absolute
// path, no ".." component (after an optional "!" and "@").
int tex_name_is_safe(const char *name);

// --- animations -----------------------------------------------------------------------------

struct TextureAnimFrame {
    int width;
    int height;
    int channels;
    uint8_t *pixels; // image chain, owned by the animation
};

// One animation: the record, its frames and its sequence in one heap block.
struct TextureAnim {
    unsigned int texture;
    int length;  // sequence steps, above 0
    int current; // frame index now in the texture
    int step_time;
    int loop;
    int start; // time at which step 0 began
    int paused;
    TextureAnimFrame *frames;
    int *sequence;
    int frame_count;
};

extern DynArray g_anim_list; // TextureAnim pointers in load order

// Reads an animation after its "ANIM1" word (CPU only, no texture yet): 1 with a new block,
// 0 with a message where a frame or the sequence is bad.
int tex_anim_read(VfsStream *s, TextureAnim **out);
// Frees the block and every frame's chain.
void tex_anim_free(TextureAnim *anim);
// The loader of tex_load: reads, uploads the first frame with `flags` and lists the animation.
unsigned int tex_anim_load(VfsStream *s, int flags);
// CPU only: the frame index the animation shows at `time`.
int tex_anim_frame_at(const TextureAnim *anim, int time);
void tex_anim_update(int time);
void tex_anim_start(unsigned int texture, int time);
void tex_anim_pause(unsigned int texture);
// Drops every animation whose texture no longer has a texture record (after a purge).
void tex_anim_purge(void);
