// Image chains and halving, and the stream readers of PPM, PGM and the predictive "Q6"/"Q7"
// images.
#include "engine/image/img.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine/core/util.h"
#include "engine/vfs/scan.h"

// ---------------------------------------------------------------------------------------------
// Chains

static inline int img_half(int side)
{
    // Each walk over a chain must step by this rule, because a level is found only by adding up
    // the sizes of the levels before it. A 5 x 1 level is followed by 2 x 1 and then 1 x 1.
    return side > 1 ? side / 2 : 1;
}

// Levels are packed without padding, so a whole chain can be widened in one call when `count`
// covers the pixels of all its levels. The old pointer is dead afterwards.
uint8_t *img_widen_rgba(uint8_t *rgb, size_t count)
{
    uint8_t *rgba = (uint8_t *)util_xmalloc(count * 4);
    for (size_t i = 0; i < count; i++) {
        memcpy(rgba + i * 4, rgb + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    free(rgb);
    return rgba;
}

size_t img_chain_bytes(int width, int height, int channels)
{
    if (width < 1 || height < 1 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE)
        return 0;
    if (channels < 1 || channels > 4)
        return 0;
    // Two sides that pass on their own can still be too large together: 16384 x 16384 is 268435456
    // pixels against a limit of 67125249.
    if ((size_t)width * (size_t)height > (size_t)IMG_MAX_PIXELS)
        return 0;
    // The count starts at 1 for the final 1 x 1 level, which the loop stops short of adding. A 4 x
    // 2 image gives 1 + 8 + 2 = 11 pixels, or 33 bytes at 3 channels.
    size_t pixels = 1;
    for (int w = width, h = height; (size_t)w * (size_t)h > 1; w = img_half(w), h = img_half(h))
        pixels += (size_t)w * (size_t)h;
    return pixels * (size_t)channels;
}

// The alpha-weighted mean of n (2 or 4) RGBA pixels.
static void img_blend_rgba(const uint8_t *const src[], int n, int flags, uint8_t *out)
{
    int sum_alpha = 0, max_alpha = 0;
    for (int i = 0; i < n; i++) {
        int a = src[i][3];
        sum_alpha += a;
        if (a > max_alpha)
            max_alpha = a;
    }
    // The flag changes only the stored alpha, while the colours below are weighted by the source
    // alphas either way. Alphas 255 and 0 give 127 as a mean and 255 with MIP_MAX_ALPHA.
    out[3] = (uint8_t)((flags & MIP_MAX_ALPHA) ? max_alpha : sum_alpha / n);
    // All transparent or all opaque: the weights are equal, and the plain mean avoids a
    // division by zero for the transparent case.
    bool plain = sum_alpha == 0 || sum_alpha == 255 * n;
    // Weighting keeps the colour of invisible pixels from bleeding in: red 200 at alpha 255 beside
    // red 0 at alpha 0 gives 51000 / 255 = 200, where a plain mean would give 100.
    for (int k = 0; k < 3; k++) {
        int sum = 0;
        for (int i = 0; i < n; i++)
            sum += plain ? src[i][k] : src[i][k] * src[i][3];
        out[k] = (uint8_t)(plain ? sum / n : sum / sum_alpha);
    }
}

void img_halve_line(uint8_t *level, int length, int flags)
{
    if (length < 2)
        return;
    uint8_t *out = level + (size_t)length * 4;
    // An odd last pixel has no partner and is left out, so length 5 yields 2 pixels.
    for (int i = 0; i < length / 2; i++) {
        const uint8_t *src[2] = {level + (size_t)i * 8, level + (size_t)i * 8 + 4};
        img_blend_rgba(src, 2, flags, out + (size_t)i * 4);
    }
}

// The result is written behind the source level, so the block must already have room for it, as
// one sized by img_chain_bytes does.
void img_halve(uint8_t *level, int width, int height, int channels, int flags)
{
    if (width < 1 || height < 1 || channels < 1 || (width == 1 && height == 1))
        return;
    const size_t c = (size_t)channels;
    uint8_t *out = level + (size_t)width * (size_t)height * c;
    // A level one pixel wide or high has no second column or row, so a 2 x 2 block would read
    // outside it. Its pixels are contiguous in both cases, which lets a column be averaged in
    // pairs just like a row.
    if (width == 1 || height == 1) {
        int length = width == 1 ? height : width;
        if (channels == 4) {
            img_halve_line(level, length, flags);
            return;
        }
        for (int i = 0; i < length / 2; i++)
            for (size_t k = 0; k < c; k++)
                out[i * c + k] = (uint8_t)((level[2 * i * c + k] + level[(2 * i + 1) * c + k]) / 2);
        return;
    }
    // Both sides are at least 2 here, so neither output side is 0. A 5 x 4 level gives 2 x 2, and
    // its fifth column is never read.
    const int out_w = width / 2, out_h = height / 2;
    const size_t stride = (size_t)width * c;
    for (int y = 0; y < out_h; y++) {
        for (int x = 0; x < out_w; x++) {
            const uint8_t *p0 = level + (size_t)(2 * y) * stride + (size_t)(2 * x) * c;
            const uint8_t *src[4] = {p0, p0 + c, p0 + stride, p0 + stride + c};
            uint8_t *o = out + ((size_t)y * (size_t)out_w + (size_t)x) * c;
            if (channels == 4) {
                img_blend_rgba(src, 4, flags, o);
            } else {
                for (size_t k = 0; k < c; k++)
                    o[k] = (uint8_t)((src[0][k] + src[1][k] + src[2][k] + src[3][k]) / 4);
            }
        }
    }
}

// The chain must have the size img_chain_bytes gives for these dimensions, with level 0 filled.
// Each pass reads the level the previous one wrote.
void img_build_mips(uint8_t *chain, int width, int height, int channels, int flags)
{
    if (width < 1 || height < 1 || channels < 1)
        return;
    uint8_t *level = chain;
    while ((size_t)width * (size_t)height > 1) {
        img_halve(level, width, height, channels, flags);
        // The step uses the size of the level just read, so it has to come before width and height
        // are halved.
        level += (size_t)width * (size_t)height * (size_t)channels;
        width = img_half(width);
        height = img_half(height);
    }
}

void img_build_mips_rgb(uint8_t *chain, int width, int height)
{
    img_build_mips(chain, width, height, 3, 0);
}

void img_build_mips_rgba(uint8_t *chain, int width, int height)
{
    img_build_mips(chain, width, height, 4, 0);
}

// ---------------------------------------------------------------------------------------------
// Text headers

// Skips comment lines: white space, "#" and the rest of the line, any number of times.
static void img_skip_comment_lines(VfsStream *s)
{
    char hash[2];
    // The suppressed conversion is not counted, so a result of 1 means that a "#" was found and
    // another comment may follow.
    while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) {
    }
}

// One decimal number of a header or a text sample, after any comment lines.
static bool img_read_header_int(VfsStream *s, int *value)
{
    img_skip_comment_lines(s);
    return stream_scanf(s, "%d", value) == 1;
}

// Reads exactly n bytes; false when the data ends first.
static bool img_read_bytes(VfsStream *s, uint8_t *dst, size_t n)
{
    // Requests are split into pieces of at most 1 MiB, so the count passed to the stream fits an
    // int however large n is.
    const size_t CHUNK = (size_t)1 << 20;
    while (n > 0) {
        int want = (int)(n < CHUNK ? n : CHUNK);
        int got = stream_read(s, dst, want);
        // The destination may be partly filled by now, so callers must discard it on false.
        if (got != want)
            return false;
        dst += got;
        n -= (size_t)got;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// PPM and PGM

// Header and samples of a netpbm image with 3 (PPM) or 1 (PGM) samples per pixel; PPM gets its
// chain. Raw files hold one byte per sample, so a maximum above 255 (two-byte samples) is
// refused; samples above the maximum count as the maximum.
static int img_read_netpbm(VfsStream *s, bool raw, int channels, uint8_t **pixels, int *width,
                           int *height)
{
    int w, h, maximum;
    if (!img_read_header_int(s, &w) || !img_read_header_int(s, &h) ||
        !img_read_header_int(s, &maximum))
        return 0;
    // A maximum of 0 would divide by zero in the scaling below.
    if (maximum < 1 || (raw && maximum > 255))
        return 0;
    // PPM carries its chain; PGM is level 0 alone.
    size_t bytes = img_chain_bytes(w, h, channels);
    if (bytes == 0)
        return 0;
    // The chain size was still needed for grey images, since computing it is what checks the sides
    // and the pixel count.
    if (channels == 1)
        bytes = (size_t)w * (size_t)h;
    const size_t samples = (size_t)w * (size_t)h * (size_t)channels;
    uint8_t *buf = (uint8_t *)util_xmalloc(bytes);
    bool ok;
    if (raw) {
        // Just one separator byte follows the maximum in a raw file. Skipping white space in
        // general could swallow samples that happen to have such values.
        ok = stream_getc(s) >= 0 && img_read_bytes(s, buf, samples);
        // With a maximum of 100, a sample of 50 becomes 50 * 255 / 100 = 127.
        if (ok && maximum != 255)
            for (size_t i = 0; i < samples; i++)
                buf[i] = buf[i] >= maximum ? 255 : (uint8_t)(buf[i] * 255 / maximum);
    } else {
        ok = true;
        for (size_t i = 0; i < samples && ok; i++) {
            int v = 0;
            ok = img_read_header_int(s, &v);
            // Negative samples count as 0. A text maximum may be as large as an int allows, so the
            // product below is formed in 64 bits.
            if (v <= 0)
                v = 0;
            else if (v >= maximum)
                v = 255;
            else
                v = (int)((int64_t)v * 255 / maximum);
            buf[i] = (uint8_t)v;
        }
    }
    if (!ok) {
        free(buf);
        return 0;
    }
    // A grey buffer has room for level 0 alone, and halving it would write past its end.
    if (channels == 3)
        img_build_mips_rgb(buf, w, h);
    *pixels = buf;
    *width = w;
    *height = h;
    return 1;
}

// The stream must stand just behind the magic word, because the header numbers are read from
// there.
int img_read_ppm(const char *magic, VfsStream *s, uint8_t **pixels, int *width, int *height)
{
    if (!magic || !s)
        return 0;
    if (strcmp(magic, "P6") == 0)
        return img_read_netpbm(s, true, 3, pixels, width, height);
    if (strcmp(magic, "P3") == 0)
        return img_read_netpbm(s, false, 3, pixels, width, height);
    return 0;
}

int img_read_pgm(VfsStream *s, uint8_t **pixels, int *width, int *height)
{
    char magic[IMG_MAGIC_SIZE];
    if (!s || stream_scanf(s, "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "P5") == 0)
        return img_read_netpbm(s, true, 1, pixels, width, height);
    if (strcmp(magic, "P2") == 0)
        return img_read_netpbm(s, false, 1, pixels, width, height);
    return 0;
}

// Only the first letter is tested here; the chosen reader checks the rest, so a grey "P5" is
// refused by img_read_ppm.
int img_read_rgb(VfsStream *s, uint8_t **pixels, int *width, int *height)
{
    char magic[IMG_MAGIC_SIZE];
    if (!s || stream_scanf(s, "%15s", magic) != 1)
        return 0;
    if (magic[0] == 'P')
        return img_read_ppm(magic, s, pixels, width, height);
    if (magic[0] == 'Q')
        return img_read_delta(magic, s, pixels, width, height, 3);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// "Q6" / "Q7"

// The prediction of one sample from the decoded samples around it (c bytes per pixel).
static inline int img_predict(const uint8_t *at, int x, int y, size_t stride, size_t c)
{
    // Only samples of the same channel that are already decoded are used: nothing for the first
    // pixel, the left one in the top row, the one above in the first column.
    if (y == 0)
        return x == 0 ? 0 : at[-(ptrdiff_t)c];
    if (x == 0)
        return at[-(ptrdiff_t)stride];
    // Elsewhere the guess is left + above - above left, clamped to a byte: 200 + 180 - 120 = 260
    // becomes 255. Decoded samples feed later predictions, so any change here spreads through the
    // rest of the image.
    int p = at[-(ptrdiff_t)c] + at[-(ptrdiff_t)stride] - at[-(ptrdiff_t)(stride + c)];
    return p < 0 ? 0 : p > 255 ? 255 : p;
}

int img_read_delta(const char *magic, VfsStream *s, uint8_t **pixels, int *width, int *height,
                   int channels)
{
    if (!magic || !s || magic[0] != 'Q' || (magic[1] != '6' && magic[1] != '7'))
        return 0;
    if (channels != 3 && channels != 4)
        return 0;
    // The bytes stored per pixel depend on the magic alone, not on the channels the caller wants.
    const int stored = magic[1] == '7' ? 4 : 3;
    int w, h;
    if (!img_read_header_int(s, &w) || !img_read_header_int(s, &h))
        return 0;
    size_t bytes = img_chain_bytes(w, h, channels);
    // One separator byte after the height is consumed before the binary rows begin.
    if (bytes == 0 || stream_getc(s) < 0)
        return 0;
    const size_t c = (size_t)channels;
    const size_t stride = (size_t)w * c;
    uint8_t *buf = (uint8_t *)util_xmalloc(bytes);
    // Stored and decoded pixels can differ in size, so each row is read here first and then
    // expanded into the buffer.
    std::vector<uint8_t> row((size_t)w * (size_t)stored);
    // Rows must be decoded top to bottom, since each one is predicted from the row above it.
    for (int y = 0; y < h; y++) {
        if (!img_read_bytes(s, row.data(), row.size())) {
            free(buf);
            return 0;
        }
        uint8_t *dst = buf + (size_t)y * stride;
        const uint8_t *src = row.data();
        for (int x = 0; x < w; x++, dst += c, src += stored) {
            // The sum wraps modulo 256, which lets a stored byte lower the prediction: 250 + 10
            // gives 4, and 100 + 251 gives 95.
            for (int k = 0; k < 3; k++)
                dst[k] = (uint8_t)(img_predict(dst + k, x, y, stride, c) + src[k]);
            // A stored alpha is read and dropped for RGB; RGB data decoded as RGBA has alpha 0.
            if (channels == 4)
                dst[3] =
                    stored == 4 ? (uint8_t)(img_predict(dst + 3, x, y, stride, c) + src[3]) : 0;
        }
    }
    // Halving waits until level 0 is complete. RGB data decoded as RGBA has alpha 0 throughout, so
    // its colours are halved by the plain mean.
    img_build_mips(buf, w, h, channels, 0);
    *pixels = buf;
    *width = w;
    *height = h;
    return 1;
}
