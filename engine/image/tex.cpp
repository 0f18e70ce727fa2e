// Texture upload and the texture cache: chains into OpenGL textures, detail and power-of-two
// fitting, number plates, cached loading by name with link aliases, and purging.
#include "engine/image/tex.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/image/img.h"
#include "engine/image/tex_local.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"

// Names go in and OpenGL texture ids come out. tex_load resolves a link alias, looks for a cached
// record, and otherwise opens the file, decodes it by its first word or as PNG, fits it to
// power-of-two sides and passes the mip chain to tex_upload, which adds the stored bytes to a
// shared total. g_texture_generation ties loading to purging: a cache hit restamps its record, and
// tex_purge_unused deletes records whose stamp is neither 0 nor current. Once the generation
// changes, textures still wanted must therefore be loaded again before the purge runs.
int g_texture_bytes;
// Stamps are compared only for equality, so any change of value ages the cache. Records stamped
// while this is 0 are exempt from purging.
int g_texture_generation;
// How many of the largest mip levels to drop when a texture is created; textures already cached
// keep the size they were uploaded with.
int g_texture_detail;
// Consulted for PNG textures: 0 turns compression off, 2 forces it, and other values leave the
// choice to a "[compress]" tag in the image's info text.
int g_texture_compress = 1;

// Holds pointers, not records: tex_find_named reads the elements as pointers, and a record keeps
// its address when others are added or removed.
DynArray g_texture_list = {nullptr, 0, 0, (int)sizeof(TextureRecord *)};
DynArray g_alias_list = {nullptr, 0, 0, (int)sizeof(TextureAlias)};

static unsigned int tex_real_gl_get_error(void)
{
    return glGetError();
}

// tex_upload reads GL errors through this pointer, so the function it points to decides whether
// edge clamping counts as accepted.
unsigned int (*g_tex_gl_get_error)(void) = tex_real_gl_get_error;

// The texture shown for a link while it resolves, and for good when its target fails.
static const char TEX_LINK_FALLBACK[] = "@colors/white.png";

// =============================================================================================
// Upload

int tex_is_pow2(int n)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 12 & 11 is
    // 8. Values of 1 or less also pass.
    return n <= 1 || (n & (n - 1)) == 0;
}

static int tex_next_pow2(int n)
{
    int p = 1;
    // 300 gives 512 and 0 gives 1. Doubling stops at 1 << 30, since one more step would overflow a
    // signed int.
    while (p < n && p <= INT_MAX / 2)
        p <<= 1;
    return p;
}

static size_t tex_level_bytes(int width, int height, int channels)
{
    return (size_t)(width > 1 ? width : 1) * (size_t)(height > 1 ? height : 1) * (size_t)channels;
}

// Sums the levels down to 1 x 1, holding a side at 1 while the other still shrinks. For 4 x 2 RGB
// that is 24 + 6 + 3 = 33 bytes. A zero or negative argument gives 0.
size_t tex_chain_bytes(int width, int height, int channels)
{
    if (width < 1 || height < 1 || channels < 1)
        return 0;
    size_t total = 0;
    for (;;) {
        total += tex_level_bytes(width, height, channels);
        if (width <= 1 && height <= 1)
            return total;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
}

static void tex_add_bytes(size_t bytes)
{
    // The sum is formed in 64 bits and held at INT_MAX, so a very large total sticks at the top
    // instead of turning negative.
    long long sum =
        (long long)g_texture_bytes + (long long)(bytes > (size_t)INT_MAX ? INT_MAX : bytes);
    g_texture_bytes = sum > INT_MAX ? INT_MAX : (int)sum;
}

// Finds the most common colour along the image's edge, for GL to blend in where sampling reaches
// past it. Pixels are read as 3 bytes, so the level must be RGB with both sides at least 1.
void tex_border_color(const uint8_t *level, int width, int height, float rgba[4])
{
    int cells[8][8][8];
    memset(cells, 0, sizeof cells);
    auto count = [&](int x, int y) {
        const uint8_t *p = level + ((size_t)y * (size_t)width + (size_t)x) * 3;
        // Each channel falls into one of 8 steps by truncation: 255 lands in step 7, 254 in step 6
        // and 128 in step 3. Close shades thus vote together.
        cells[p[0] * 7 / 255][p[1] * 7 / 255][p[2] * 7 / 255]++;
    };
    for (int x = 0; x < width; x++) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    // Blue outermost, red innermost; only a strictly higher count replaces the best so far.
    int best_r = 0, best_g = 0, best_b = 0;
    // The strict comparison makes ties go to the colour met first, the one with lower blue, then
    // lower green, then lower red.
    for (int b = 0; b < 8; b++)
        for (int g = 0; g < 8; g++)
            for (int r = 0; r < 8; r++)
                if (cells[r][g][b] > cells[best_r][best_g][best_b]) {
                    best_r = r;
                    best_g = g;
                    best_b = b;
                }
    rgba[0] = best_r / 7.0f;
    rgba[1] = best_g / 7.0f;
    rgba[2] = best_b / 7.0f;
    rgba[3] = 0.0f;
}

// Writes the levels of a chain into the bound texture, from width x height down as long as a
// side is above 0 (each level max(1, w) x max(1, h), sides halved by shifting): new images, or
// with `replace` sub-images of levels that already exist. Returns the bytes to count.
size_t tex_write_levels(const uint8_t *chain, int width, int height, int channels,
                        int internal_format, int replace, int level_zero_only)
{
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    int compressed = internal_format == GL_COMPRESSED_RGB || internal_format == GL_COMPRESSED_RGBA;
    size_t counted = 0;
    // Rows are tightly packed, and narrow RGB rows are not multiples of GL's default 4-byte
    // alignment: a row of 2 pixels is 6 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // An 8 x 2 image gives levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1, then both sides shift to 0 and
    // the loop ends. The chain must hold all of them unless level_zero_only is set.
    for (int level = 0; width > 0 || height > 0; level++) {
        int w = width > 1 ? width : 1, h = height > 1 ? height : 1;
        size_t bytes = tex_level_bytes(w, h, channels);
        if (replace) {
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, chain);
        } else {
            glTexImage2D(GL_TEXTURE_2D, level, internal_format, w, h, 0, format, GL_UNSIGNED_BYTE,
                         chain);
            // A driver may take the generic compressed format and store the level plainly; only
            // a level it really compressed has a compressed size to read.
            GLint is_compressed = 0, size = 0;
            if (compressed)
                glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED,
                                         &is_compressed);
            if (is_compressed)
                glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE,
                                         &size);
            // Only newly created levels are counted; replacing existing ones returns 0, since
            // their storage was counted when it was made.
            counted += is_compressed && size > 0 ? (size_t)size : bytes;
        }
        if (level_zero_only)
            break;
        chain += bytes;
        width >>= 1;
        height >>= 1;
    }
    return counted;
}

// Creates one texture from a packed mip chain that the caller keeps. Clamping is set first because
// the choice of filter depends on whether the driver accepts edge clamping.
unsigned int tex_upload(const uint8_t *chain, int width, int height, int channels, int flags)
{
    int compress = (flags & TEX_COMPRESS) && g_gl_major > 1;
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    GLenum internal = format;
    if (compress)
        internal = channels == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB;

    // Without a context there is nothing to upload into; the caller sees a texture that failed.
    if (!gl_context_current())
        return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEX_HREPEAT) ? GL_REPEAT : GL_CLAMP);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEX_VREPEAT) ? GL_REPEAT : GL_CLAMP);

    // Edge clamping is tried on its own so that an error afterwards can only be its rejection;
    // the drain is bounded because a lost context may report its loss for ever.
    for (int i = 0; i < TEX_GL_ERROR_READS && g_tex_gl_get_error() != GL_NO_ERROR; i++) {
    }
    // A repeating axis is left alone, so with both repeat flags set no call is made here and the
    // check below sees no error from clamping.
    if (!(flags & TEX_HREPEAT))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & TEX_VREPEAT))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    int edge_clamp = g_tex_gl_get_error() == GL_NO_ERROR;

    // Plain GL_CLAMP with linear filtering mixes the border colour into the edge, so minification
    // falls back to nearest sampling when edge clamping was refused.
    GLenum min_filter;
    if (flags & TEX_NO_MIPS)
        min_filter = edge_clamp ? GL_LINEAR : GL_NEAREST;
    else
        min_filter = edge_clamp ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    float border[4] = {0, 0, 0, 0};
    // RGBA images keep a transparent black border, as tex_border_color can only step through
    // 3-byte pixels.
    if (channels != 4 && width > 0 && height > 0)
        tex_border_color(chain, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    size_t counted = tex_write_levels(chain, width, height, channels, (int)internal, 0,
                                      (flags & TEX_NO_MIPS) != 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    tex_add_bytes(counted);
    return texture;
}

unsigned int tex_create(const uint8_t *chain, int width, int height, int channels)
{
    return tex_upload(chain, width, height, channels, 0);
}

unsigned int tex_create_nomip(const uint8_t *chain, int width, int height, int channels)
{
    return tex_upload(chain, width, height, channels, TEX_NO_MIPS);
}

// Returns a pointer into the same chain and shrinks the sides to match, so nothing is copied and
// the caller must still free the original pointer.
const uint8_t *tex_skip_detail_levels(const uint8_t *chain, int *width, int *height, int channels,
                                      int detail)
{
    // Both sides must exceed the minimum for a level to be dropped, so a long thin image stops as
    // soon as its short side reaches it.
    for (int step = 0; step<detail && * width> TEX_DETAIL_MIN_SIDE && *height > TEX_DETAIL_MIN_SIDE;
         step++) {
        chain += tex_level_bytes(*width, *height, channels);
        *width /= 2;
        *height /= 2;
    }
    return chain;
}

// Enlarges a level to the next power of two on each side and builds its mips. The caller gets a
// new buffer, sized for the whole chain, to release with free.
uint8_t *tex_resample_pow2(const uint8_t *level, int width, int height, int channels,
                           int *new_width, int *new_height)
{
    int nw = tex_next_pow2(width), nh = tex_next_pow2(height);
    uint8_t *chain = (uint8_t *)util_xmalloc(tex_chain_bytes(nw, nh, channels));
    for (int y = 0; y < nh; y++) {
        size_t sy = (size_t)((long long)y * height / nh);
        for (int x = 0; x < nw; x++) {
            // Nearest sampling by truncation: widening 3 columns to 4 reads source columns 0, 0,
            // 1, 2. The 64-bit product keeps large sides from overflowing.
            size_t sx = (size_t)((long long)x * width / nw);
            memcpy(chain + ((size_t)y * nw + x) * channels, level + (sy * width + sx) * channels,
                   (size_t)channels);
        }
    }
    img_build_mips(chain, nw, nh, channels, 0);
    *new_width = nw;
    *new_height = nh;
    return chain;
}

// Power-of-two input must come with its mip chain, as dropping detail steps into the later levels.
// For other sizes only the first level is read.
unsigned int tex_create_pow2(const uint8_t *chain, int width, int height, int channels, int detail,
                             int flags)
{
    if (tex_is_pow2(width) && tex_is_pow2(height)) {
        const uint8_t *level = tex_skip_detail_levels(chain, &width, &height, channels, detail);
        return tex_upload(level, width, height, channels, flags);
    }
    int nw, nh;
    uint8_t *fitted = tex_resample_pow2(chain, width, height, channels, &nw, &nh);
    // The fitted sides are powers of two, so this call takes the direct path above and the
    // recursion is one level deep.
    unsigned int texture = tex_create_pow2(fitted, nw, nh, channels, detail, flags);
    free(fitted);
    return texture;
}

// Recolours an RGBA plate in place and uploads it. The buffer needs room for the full mip chain
// and stays the caller's.
unsigned int tex_finish_plate(uint8_t *chain, int width, int height, const uint8_t background[3],
                              const uint8_t foreground[3])
{
    size_t pixels = (size_t)width * (size_t)height;
    for (size_t i = 0; i < pixels; i++)
        for (int c = 0; c < 3; c++) {
            uint8_t *v = chain + i * 4 + c;
            // Each colour byte is a blend weight: 0 gives the foreground and 255 the background.
            // With foreground 0 and background 200, a value of 128 becomes 100 after truncation.
            // Alpha is untouched.
            float ink = (float)*v / 255.0f;
            *v =
                (uint8_t)(int)((float)foreground[c] + (float)(background[c] - foreground[c]) * ink);
        }
    img_build_mips(chain, width, height, 4, 0);

    uint8_t *level = chain;
    // Edges are cleared after the mips are built, so each level treated here gets a rim exactly
    // one texel wide and the clear colour is not averaged into the interior. With clamping,
    // samples beyond the plate then come out transparent.
    for (int w = width, h = height; w >= 1 && h >= 1; w >>= 1, h >>= 1) {
        static const uint8_t CLEAR[4] = {255, 255, 255, 0};
        for (int x = 0; x < w; x++) {
            memcpy(level + (size_t)x * 4, CLEAR, 4);
            memcpy(level + ((size_t)(h - 1) * w + x) * 4, CLEAR, 4);
        }
        for (int y = 0; y < h; y++) {
            memcpy(level + (size_t)y * w * 4, CLEAR, 4);
            memcpy(level + ((size_t)y * w + (w - 1)) * 4, CLEAR, 4);
        }
        level += (size_t)w * h * 4;
    }
    return tex_upload(chain, width, height, 4, 0);
}

// =============================================================================================
// Caches

static UtilNameIndex s_texture_index;

static const char *tex_record_name(const void *record)
{
    return ((const TextureRecord *)record)->name;
}

// The list must hold pointers to records that name_of can read. A name that matches except for
// letter case still counts as a hit, with a warning; a miss is negative.
int tex_find_named(const DynArray *list, UtilNameIndex *index, UtilNameOf name_of, const char *name)
{
    int i = util_name_index_find(index, list, name_of, name);
    if (i >= 0 && strcmp(name_of(((void *const *)list->data)[i]), name) != 0)
        msg_printf("Warning: case mismatch on '%.900s'", name);
    return i;
}

// Returns 1 the first time a record is used in a new generation and 0 afterwards, which lets
// tex_load count its bytes once per generation. A stamp of 0 is permanent and is left as it is.
int tex_restamp(int *generation)
{
    if (*generation == 0 || *generation == g_texture_generation)
        return 0;
    *generation = g_texture_generation;
    return 1;
}

// Closes the gap while keeping the order: removing index 1 of 5 moves three elements down. The
// index must be in range, and anything the element owns must be released beforehand.
void tex_list_remove(DynArray *array, int index)
{
    char *data = (char *)array->data;
    size_t size = (size_t)array->elem_size;
    memmove(data + (size_t)index * size, data + (size_t)(index + 1) * size,
            (size_t)(array->count - index - 1) * size);
    array->count--;
}

// Accepts a relative name after at most one '!' and then one '@'. Null, empty and rooted names are
// refused, and so is a ".." component between either kind of slash; "a/..b" passes because that
// component has three characters.
int tex_name_is_safe(const char *name)
{
    if (!name)
        return 0;
    if (name[0] == '!')
        name++;
    if (name[0] == '@')
        name++;
    if (!name[0] || name[0] == '/' || name[0] == '\\')
        return 0;
    for (const char *part = name; *part;) {
        size_t length = strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return 0;
        part += length;
        if (*part)
            part++;
    }
    return 1;
}

// An exact, case-sensitive search in which the earliest entry wins.
static int tex_find_alias(const char *name)
{
    TextureAlias *aliases = (TextureAlias *)g_alias_list.data;
    for (int i = 0; i < g_alias_list.count; i++)
        if (strcmp(aliases[i].from, name) == 0)
            return i;
    return -1;
}

// Cuts trailing blanks in place and returns a pointer past the leading ones, so an allocated
// string must be freed through its original pointer.
char *tex_trim_space(char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || (text[n - 1] >= '\t' && text[n - 1] <= '\r')))
        text[--n] = '\0';
    return text;
}

const char *tex_read_link_target(VfsStream *s, char buffer[TEX_NAME_SIZE])
{
    int got = stream_read(s, buffer, TEX_NAME_SIZE - 1);
    // A failed or empty read becomes an empty string, and the read size leaves room for the
    // terminator. The returned target points into buffer and lives only as long as it does.
    buffer[got > 0 ? got : 0] = '\0';
    return tex_trim_space(buffer);
}

// A "LINK" file: its target (read from the rest of the stream, which is closed here) is loaded
// and the link's name becomes an alias of the target's record.
static unsigned int tex_load_link(const char *name, VfsStream *s)
{
    // The alias is registered before the target loads, which ends link cycles: if A links to B and
    // B to A, the inner load of A finds this entry and goes to the fallback image.
    TextureAlias alias = {util_intern_string(name), util_intern_string(TEX_LINK_FALLBACK)};
    // An index is kept instead of a pointer because loading the target may append more aliases and
    // move the array.
    int alias_index = util_array_append(&g_alias_list, &alias) ? g_alias_list.count - 1 : -1;

    char buffer[TEX_NAME_SIZE];
    const char *target = tex_read_link_target(s, buffer);
    stream_close(s);
    // This call fails, but the alias stays, so later loads of the link's name go to the fallback.
    if (!tex_name_is_safe(target)) {
        msg_printf("Warning: Can't load %.900s", target);
        return 0;
    }

    unsigned int texture = tex_load(target);
    if (!texture || alias_index < 0)
        return texture;
    // The alias is pointed at the name of the record that owns the texture, so a chain of links
    // collapses to its final target. Later loads skip the link file, even after the target was
    // purged.
    TextureRecord **records = (TextureRecord **)g_texture_list.data;
    for (int i = 0; i < g_texture_list.count; i++)
        if (records[i]->texture == texture) {
            ((TextureAlias *)g_alias_list.data)[alias_index].to =
                util_intern_string(records[i]->name);
            break;
        }
    return texture;
}

static int tex_flags_from_name(const char *name)
{
    // The markers need the dot that follows them, as in "wall-repeat.png", which repeats both
    // ways.
    int flags = 0;
    if (strstr(name, "-hrepeat."))
        flags |= TEX_HREPEAT;
    if (strstr(name, "-vrepeat."))
        flags |= TEX_VREPEAT;
    if (strstr(name, "-repeat."))
        flags |= TEX_HREPEAT | TEX_VREPEAT;
    return flags;
}

// Picks a decoder by the file's first word, with the stream standing just after it. Returns 0 when
// the word is unknown or the decoder fails, and tex_load then tries PNG.
int tex_read_raw_image(const char *magic, VfsStream *s, uint8_t **pixels, int *width, int *height,
                       int *channels)
{
    if (!strcmp(magic, "Q7") || !strcmp(magic, "Q6")) {
        *channels = magic[1] == '7' ? 4 : 3;
        return img_read_delta(magic, s, pixels, width, height, *channels);
    }
    if (!strcmp(magic, "P3") || !strcmp(magic, "P6")) {
        *channels = 3;
        return img_read_ppm(magic, s, pixels, width, height);
    }
    return 0;
}

// On success the stream is left just after the magic word and the caller must close it. Null means
// the file is absent or holds no word, and the stream is already closed.
VfsStream *tex_open_named(const char *name, char magic[IMG_MAGIC_SIZE])
{
    VfsStream *s = stream_open(name, "rb");
    if (!s) {
        if (g_debug_level)
            msg_printf("Can't open texture \"%.900s\"", name);
        return nullptr;
    }
    // Up to 15 characters and a terminator are stored, so IMG_MAGIC_SIZE must be at least 16.
    if (stream_scanf(s, "%15s", magic) != 1) {
        stream_close(s);
        return nullptr;
    }
    return s;
}

unsigned int tex_load(const char *name)
{
    // Headless, nothing is read or cached, so the same name loads once a context exists.
    if (!name || !gl_context_current())
        return 0;
    // The growth of the total during this load becomes the record's size, which also covers bytes
    // counted inside the animation loader.
    int bytes_before = g_texture_bytes;
    int detail = g_texture_detail;
    // The '!' is removed before the lookup, so "!a" and "a" share one record and whichever loads
    // first settles its detail.
    if (name[0] == '!') {
        detail = 0;
        name++;
    }
    int alias = tex_find_alias(name);
    if (alias >= 0 && ((TextureAlias *)g_alias_list.data)[alias].to)
        name = ((TextureAlias *)g_alias_list.data)[alias].to;

    int hit = tex_find_named(&g_texture_list, &s_texture_index, tex_record_name, name);
    if (hit >= 0) {
        TextureRecord *record = ((TextureRecord **)g_texture_list.data)[hit];
        // The record's bytes are added again only on its first hit in a new generation; repeated
        // hits leave the total alone.
        if (tex_restamp(&record->generation))
            tex_add_bytes(record->bytes > 0 ? (size_t)record->bytes : 0);
        return record->texture;
    }

    char magic[IMG_MAGIC_SIZE];
    VfsStream *s = tex_open_named(name, magic);
    if (!s)
        return 0;
    int flags = tex_flags_from_name(name);
    unsigned int texture = 0;
    uint8_t *pixels = nullptr;
    int width = 0, height = 0, channels = 0, sized = 0;
    char *info = nullptr;
    if (tex_read_raw_image(magic, s, &pixels, &width, &height, &channels)) {
        texture = tex_create_pow2(pixels, width, height, channels, detail, flags);
        free(pixels);
        sized = 1;
    } else if (!strcmp(magic, "ANIM1")) {
        texture = tex_anim_load(s, flags);
    } else if (!strcmp(magic, "LINK")) {
        // Returns at once because tex_load_link has closed the stream, and the record belongs to
        // the target, not to the link's name.
        return tex_load_link(name, s);
    }
    stream_close(s);

    if (!texture) {
        // PNG is decoded from the name, not from the stream closed above. A failure here caches
        // nothing, so the next call tries the file again.
        if (!img_read_png(name, &pixels, &width, &height, &channels, &info))
            return 0;
        if (info && strstr(info, "[compress]"))
            flags |= TEX_COMPRESS;
        if (g_texture_compress == 0)
            flags &= ~TEX_COMPRESS;
        else if (g_texture_compress == 2)
            flags |= TEX_COMPRESS;
        texture = tex_create_pow2(pixels, width, height, channels, detail, flags);
        free(pixels);
        sized = 1;
    }
    // sized stays 0 for animations, whose width and height are not known here.
    if (sized && (!tex_is_pow2(width) || !tex_is_pow2(height)))
        msg_printf("Warning: Non power of 2 texture '%.950s'", name);

    TextureRecord *record = tex_new_record<TextureRecord>(name);
    record->texture = texture;
    record->generation = g_texture_generation;
    record->bytes = g_texture_bytes - bytes_before;
    record->info = info;
    // If the list cannot grow, the texture is still returned but stays uncached: the same name is
    // read again next time, and tex_name cannot find it.
    if (!util_array_append(&g_texture_list, &record)) {
        free(record->info);
        free(record);
    }
    return texture;
}

static const TextureRecord *tex_find_texture(unsigned int texture)
{
    TextureRecord **records = (TextureRecord **)g_texture_list.data;
    for (int i = 0; i < g_texture_list.count; i++)
        if (records[i]->texture == texture)
            return records[i];
    return nullptr;
}

const char *tex_name(unsigned int texture)
{
    const TextureRecord *record = tex_find_texture(texture);
    return record ? record->name : nullptr;
}

// The text belongs to the record and is freed when tex_purge_unused removes it, so the pointer
// must not be kept across a purge.
const char *tex_info(unsigned int texture)
{
    const TextureRecord *record = tex_find_texture(texture);
    return record ? record->info : nullptr;
}

// With the current generation at 5, a stamp of 4 is stale, while 5 and 0 are not.
int tex_is_stale(int generation)
{
    return generation != 0 && generation != g_texture_generation;
}

void tex_purge_unused(void)
{
    int removed = 0;
    // Walking from the end means that a removal shifts down only records already examined, so none
    // is skipped.
    for (int i = g_texture_list.count - 1; i >= 0; i--) {
        TextureRecord *record = ((TextureRecord **)g_texture_list.data)[i];
        if (!tex_is_stale(record->generation))
            continue;
        if (g_debug_level)
            msg_printf("deleting tid %d (%.900s)", (int)record->texture, record->name);
        GLuint texture = record->texture;
        glDeleteTextures(1, &texture);
        free(record->info);
        free(record);
        tex_list_remove(&g_texture_list, i);
        removed = 1;
    }
    // the removals moved records down the list, so the index is built again on the next load
    if (removed)
        util_name_index_clear(&s_texture_index);
    img_purge_unused();
    tex_anim_purge();
}
