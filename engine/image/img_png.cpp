// PNG reading into image chains and 16-bit grey buffers, custom mip layouts, the image info
// text, RGBA loading, and the 16-bit grey and RGB PNG writers, over libpng and the streams.
//
// libpng reports errors by longjmp back to the setjmp in the function that drives it. Those
// functions hold no object with a destructor, and everything they allocate is kept in a job
// record reached through a pointer, so that the caller frees the right blocks after a jump.
#include "engine/image/img.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/vfs/scan.h"

// ---------------------------------------------------------------------------------------------
// Callbacks

void img_png_read_cb(png_structp png, png_bytep data, size_t length)
{
    VfsStream *s = (VfsStream *)png_get_io_ptr(png);
    while (length > 0) {
        int want = length > (size_t)(1 << 30) ? 1 << 30 : (int)length;
        int got = stream_read(s, data, want);
        if (got != want)
            png_error(png, "Read error");
        data += got;
        length -= (size_t)got;
    }
}

void img_png_write_cb(png_structp png, png_bytep data, size_t length)
{
    ImgPngBuffer *out = (ImgPngBuffer *)png_get_io_ptr(png);
    if (length > out->capacity - out->size) {
        size_t want = out->capacity ? out->capacity : 65536;
        while (want - out->size < length) {
            if (want > SIZE_MAX / 2)
                png_error(png, "Out of memory");
            want *= 2;
        }
        uint8_t *grown = (uint8_t *)realloc(out->data, want);
        if (!grown)
            png_error(png, "Out of memory");
        out->data = grown;
        out->capacity = want;
    }
    memcpy(out->data + out->size, data, length);
    out->size += length;
}

void img_png_flush_cb(png_structp) {}

// ---------------------------------------------------------------------------------------------
// Reading
//
// A chunk may claim up to 2 GiB, and libpng asks for a chunk's whole length before it reads the
// data, so a damaged file of a few bytes could make the reader ask for gigabytes before it finds
// the file short. Every read therefore carries limits sized for the game's largest pictures:
// sides up to IMG_MAX_SIDE, ancillary chunks (text, colour profiles) up to IMG_PNG_CHUNK_MAX and
// at most IMG_PNG_CHUNK_COUNT of them kept, and no libpng block above IMG_PNG_BLOCK_MAX. A file
// that would need more is refused like any other bad picture. Apart from the pixel buffer, whose
// size comes from the checked header, a read then asks for a bounded amount of memory.

enum {
    IMG_PNG_CHUNK_MAX = 1 << 20, // the game's pictures carry a few words of text
    IMG_PNG_CHUNK_COUNT = 32,
    IMG_PNG_BLOCK_MAX = IMG_PNG_CHUNK_MAX + 4096,
};
// The row buffers of the widest picture (8 bytes a pixel before the transforms) stay below it.
static_assert((size_t)IMG_MAX_SIDE * 8 + 4096 < (size_t)IMG_PNG_BLOCK_MAX,
              "rows fit the block limit");

// libpng's blocks come from the allocator hook of the core utilities, so that tests can watch
// them; a block over the limit ends the read.
static png_voidp img_png_malloc(png_structp png, png_alloc_size_t size)
{
    if (size > (png_alloc_size_t)IMG_PNG_BLOCK_MAX)
        png_error(png, "Chunk too large");
    return g_util_malloc(size ? size : 1);
}

static void img_png_free(png_structp, png_voidp block)
{
    free(block);
}

// What one PNG read holds; the blocks are freed by the caller whether the read ended or jumped.
struct ImgPngRead {
    VfsStream *stream;
    png_structp png;
    png_infop info;
    png_infop end_info; // the text chunks after the image data
    int gray16;         // read as 16-bit grey instead of 8-bit RGB(A)
    uint8_t *pixels;    // level 0 and room for the chain (8-bit) or level 0 alone (16-bit)
    png_bytep *rows;
    int width;
    int height;
    int channels;
};

// Sets the transforms that turn any PNG into 3 or 4 channels of 8 bits; the channel count.
static int img_png_set_rgb_transforms(png_structp png, png_infop info, int depth, int color)
{
    int channels = (color & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        channels = 4;
    }
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    return channels;
}

// Sets the transforms that turn any PNG into one grey sample of 8 or 16 bits.
static void img_png_set_gray_transforms(png_structp png, png_infop info, int depth, int color)
{
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (depth == 16)
        png_set_swap(png);
#endif
    if ((color & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_strip_alpha(png);
    if (color & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
}

// The steps of one decode; a libpng error jumps out of them.
static void img_png_decode_steps(ImgPngRead *job)
{
    png_structp png = job->png;
    png_infop info = job->info;
    png_set_read_fn(png, job->stream, img_png_read_cb);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, color, interlace;
    png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    if (w > IMG_MAX_SIDE || h > IMG_MAX_SIDE)
        png_error(png, "Image too large");
    job->width = (int)w;
    job->height = (int)h;

    size_t bytes, row_bytes;
    if (job->gray16) {
        img_png_set_gray_transforms(png, info, depth, color);
        job->channels = 1;
        bytes = img_chain_bytes(job->width, job->height, 1) ? (size_t)w * h * 2 : 0;
        row_bytes = (size_t)w * 2;
    } else {
        job->channels = img_png_set_rgb_transforms(png, info, depth, color);
        bytes = img_chain_bytes(job->width, job->height, job->channels);
        row_bytes = (size_t)w * (size_t)job->channels;
    }
    if (bytes == 0)
        png_error(png, "Image too large");
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The transforms must give exactly the layout the buffer is made for.
    size_t decoded = png_get_rowbytes(png, info);
    int out_depth = png_get_bit_depth(png, info);
    if (png_get_channels(png, info) != job->channels ||
        (job->gray16 ? (out_depth != 8 && out_depth != 16) || decoded > row_bytes
                     : out_depth != 8 || decoded != row_bytes))
        png_error(png, "Unexpected pixel layout");

    job->pixels = (uint8_t *)util_xmalloc(bytes);
    job->rows = (png_bytep *)util_xmalloc(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; y++)
        job->rows[y] = job->pixels + (size_t)y * row_bytes;
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);

    if (job->gray16 && out_depth == 8) {
        // Widen in place from the end of each row: v becomes v x 257, both bytes v.
        for (png_uint_32 y = 0; y < h; y++) {
            uint8_t *row = job->rows[y];
            for (png_uint_32 x = w; x-- > 0;)
                row[2 * x] = row[2 * x + 1] = row[x];
        }
    }
}

// Decodes the whole image into job->pixels. 1 on success, 0 after a libpng error.
static int img_png_decode(ImgPngRead *job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    img_png_decode_steps(job);
    return 1;
}

// Opens a PNG by name and decodes it; on success the caller frees job->pixels.
static int img_png_read(const char *name, ImgPngRead *job, std::string *text)
{
    job->stream = stream_open(name, "rb");
    if (!job->stream)
        return 0;
    uint8_t signature[8];
    int ok = 0;
    if (stream_read(job->stream, signature, 8) == 8 && png_sig_cmp(signature, 0, 8) == 0) {
        job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                            nullptr, img_png_malloc, img_png_free);
        if (job->png) {
            png_set_user_limits(job->png, IMG_MAX_SIDE, IMG_MAX_SIDE);
            png_set_chunk_malloc_max(job->png, IMG_PNG_CHUNK_MAX);
            png_set_chunk_cache_max(job->png, IMG_PNG_CHUNK_COUNT);
            job->info = png_create_info_struct(job->png);
            job->end_info = png_create_info_struct(job->png);
        }
        if (job->info && job->end_info)
            ok = img_png_decode(job);
        if (ok && text) {
            // The text chunks before the image data, then those after it, in file order.
            png_infop infos[2] = {job->info, job->end_info};
            for (png_infop info : infos) {
                png_textp chunks = nullptr;
                int count = 0;
                png_get_text(job->png, info, &chunks, &count);
                for (int i = 0; i < count; i++)
                    if (chunks[i].text)
                        text->append(chunks[i].text);
            }
        }
        if (job->png)
            png_destroy_read_struct(&job->png, &job->info, &job->end_info);
    }
    stream_close(job->stream);
    job->stream = nullptr;
    free(job->rows);
    job->rows = nullptr;
    if (!ok) {
        free(job->pixels);
        job->pixels = nullptr;
    }
    return ok;
}

// Appends the whole content of a file, when it opens.
static void img_append_file(const char *name, std::string *text)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return;
    char buf[4096];
    int got;
    while ((got = stream_read(s, buf, (int)sizeof buf)) > 0)
        text->append(buf, (size_t)got);
    stream_close(s);
}

// Walks the levels of a custom mip layout of a w x full_h image whose level 0 is w x h: each
// level goes below the one before while there is room, else to its right. With `chain` set
// each level's rows are copied into it in order. False when a level lies outside the image.
static bool img_walk_custom_mips(const uint8_t *file, int w, int full_h, int h, int c,
                                 uint8_t *chain)
{
    const size_t stride = (size_t)w * (size_t)c;
    for (int x = 0, y = 0, lw = w, lh = h;;) {
        if (x + lw > w || y + lh > full_h)
            return false;
        if (chain) {
            const size_t row = (size_t)lw * (size_t)c;
            for (int r = 0; r < lh; r++, chain += row)
                memcpy(chain, file + (size_t)(y + r) * stride + (size_t)x * (size_t)c, row);
        }
        if (lw == 1 && lh == 1)
            return true;
        if (y + lh < full_h)
            y += lh;
        else
            x += lw;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
}

// Copies the levels of a custom mip layout (W x H with H = 3h/2) into a new chain for W x h.
// Null when the height is not 3/2 of a level height or a level does not fit the image.
static uint8_t *img_extract_custom_mips(const uint8_t *file, int w, int full_h, int c, int *out_h)
{
    if ((2 * full_h) % 3 != 0)
        return nullptr;
    const int h = 2 * full_h / 3;
    if (!img_walk_custom_mips(file, w, full_h, h, c, nullptr))
        return nullptr;
    uint8_t *chain = (uint8_t *)util_xmalloc(img_chain_bytes(w, h, c));
    img_walk_custom_mips(file, w, full_h, h, c, chain);
    *out_h = h;
    return chain;
}

int img_read_png(const char *name, uint8_t **pixels, int *width, int *height, int *channels,
                 char **info)
{
    if (!name)
        return 0;
    ImgPngRead job = {};
    std::string text;
    if (!img_png_read(name, &job, &text))
        return 0;
    img_append_file((std::string(name) + ".info").c_str(), &text);

    int flags = 0;
    if (text.find("[mip_max_alpha]") != std::string::npos)
        flags |= MIP_MAX_ALPHA;
    if (text.find("[mip_custom]") != std::string::npos)
        flags |= MIP_CUSTOM;

    uint8_t *chain = job.pixels;
    int h = job.height;
    if (flags & MIP_CUSTOM) {
        int level_h;
        uint8_t *levels =
            img_extract_custom_mips(job.pixels, job.width, job.height, job.channels, &level_h);
        if (levels) {
            free(job.pixels);
            chain = levels;
            h = level_h;
        } else {
            msg_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        }
    }
    // A custom layout that could not be used keeps the whole image as level 0 and gets its
    // lower levels by halving, like any other image.
    if (chain == job.pixels)
        img_build_mips(chain, job.width, h, job.channels, flags);

    *pixels = chain;
    *width = job.width;
    *height = h;
    if (channels)
        *channels = job.channels;
    if (info) {
        *info = nullptr;
        if (!text.empty()) {
            *info = (char *)util_xmalloc(text.size() + 1);
            memcpy(*info, text.c_str(), text.size() + 1);
        }
    }
    return 1;
}

int img_read_png_gray16(const char *name, uint16_t **samples, int *width, int *height)
{
    if (!name)
        return 0;
    ImgPngRead job = {};
    job.gray16 = 1;
    if (!img_png_read(name, &job, nullptr))
        return 0;
    *samples = (uint16_t *)(void *)job.pixels;
    *width = job.width;
    *height = job.height;
    return 1;
}

int img_load_rgba(const char *name, uint8_t **pixels, int *width, int *height)
{
    uint8_t *buf;
    int w, h, c;
    if (img_read_png(name, &buf, &w, &h, &c, nullptr)) {
        if (c == 3)
            buf = img_widen_rgba(buf, (size_t)w * (size_t)h);
        *pixels = buf;
        *width = w;
        *height = h;
        return 1;
    }
    VfsStream *s = name ? stream_open(name, "rb") : nullptr;
    if (!s)
        return 0;
    char magic[IMG_MAGIC_SIZE];
    int ok =
        stream_scanf(s, "%15s", magic) == 1 && img_read_delta(magic, s, pixels, width, height, 4);
    stream_close(s);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Writing

struct ImgPngWrite {
    ImgPngBuffer out;
    png_structp png;
    png_infop info;
    png_bytep *rows;
    int width;
    int height;
    int depth;
    int color;
    int transforms;
};

static void img_png_encode_steps(ImgPngWrite *job)
{
    png_structp png = job->png;
    png_set_write_fn(png, &job->out, img_png_write_cb, img_png_flush_cb);
    png_set_IHDR(png, job->info, (png_uint_32)job->width, (png_uint_32)job->height, job->depth,
                 job->color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, job->info, job->rows);
    png_write_png(png, job->info, job->transforms, nullptr);
}

// Encodes the whole file into job->out. 1 on success, 0 after a libpng error.
static int img_png_encode(ImgPngWrite *job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    img_png_encode_steps(job);
    return 1;
}

// Writes rows (`row_bytes` apart, top row first unless `bottom_up`) to a PNG file.
static int img_png_write(const char *name, const uint8_t *data, int width, int height,
                         size_t row_bytes, bool bottom_up, int depth, int color, int transforms)
{
    if (!name || !data || width < 1 || height < 1 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE)
        return 0;
    ImgPngWrite job = {};
    job.width = width;
    job.height = height;
    job.depth = depth;
    job.color = color;
    job.transforms = transforms;
    job.rows = (png_bytep *)util_xmalloc(sizeof(png_bytep) * (size_t)height);
    for (int y = 0; y < height; y++) {
        int from = bottom_up ? height - 1 - y : y;
        job.rows[y] = (png_bytep)(data + (size_t)from * row_bytes);
    }
    int ok = 0;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (job.png) {
        job.info = png_create_info_struct(job.png);
        if (job.info)
            ok = img_png_encode(&job);
        png_destroy_write_struct(&job.png, &job.info);
    }
    free(job.rows);
    if (ok) {
        VfsStream *s = stream_open(name, "wb");
        ok = s && stream_write(s, job.out.data, job.out.size) == job.out.size;
        if (s)
            ok = stream_close(s) && ok;
    }
    free(job.out.data);
    return ok;
}

int img_write_png_gray16(const char *name, const uint16_t *samples, int width, int height)
{
    // The file holds big-endian samples; the buffer holds them in host order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const int transforms = PNG_TRANSFORM_SWAP_ENDIAN;
#else
    const int transforms = PNG_TRANSFORM_IDENTITY;
#endif
    return img_png_write(name, (const uint8_t *)samples, width, height, (size_t)width * 2, false,
                         16, PNG_COLOR_TYPE_GRAY, transforms);
}

int img_write_png_rgb(const char *name, const uint8_t *rgb, int width, int height)
{
    return img_png_write(name, rgb, width, height, (size_t)width * 3, true, 8, PNG_COLOR_TYPE_RGB,
                         PNG_TRANSFORM_IDENTITY);
}
