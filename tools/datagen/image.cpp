// Data generator: picture encodings and the anti-aliased drawing helpers.
#include "tools/datagen/image.h"

#include <math.h>
#include <png.h>
#include <zlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "engine/image/img.h"
#include "tools/datagen/noise.h"

// Samples per pixel side of the anti-aliased shapes.
static const int AA = 4;

// The byte count is multiplied in size_t so that a large picture does not overflow int. The sizes
// must not be negative, because the casts would turn them into huge counts.
DgImage dg_img_make(int width, int height, int channels, uint8_t fill)
{
    DgImage img;
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.pixels.assign((size_t)width * (size_t)height * (size_t)channels, fill);
    return img;
}

// Rows are packed with no padding between them: in an RGB picture 10 pixels wide, pixel (2, 1)
// starts at byte (1 * 10 + 2) * 3 = 36. The PPM and PGM encoder relies on this packing.
uint8_t *dg_img_at(DgImage *img, int x, int y)
{
    return img->pixels.data() +
           ((size_t)y * (size_t)img->width + (size_t)x) * (size_t)img->channels;
}

const uint8_t *dg_img_at(const DgImage *img, int x, int y)
{
    return img->pixels.data() +
           ((size_t)y * (size_t)img->width + (size_t)x) * (size_t)img->channels;
}

// What the encoder must still reach after libpng has jumped out of a call. The caller owns the row
// table and the picture, and frees the two libpng structs and the output buffer.
struct DgPngJob {
    png_structp png;
    png_infop info;
    ImgPngBuffer out;
    std::vector<png_bytep> *rows;
    const DgImage *img;
};

// libpng reports errors by jumping back here; nothing with a destructor lives in this frame.
static int dg_img_png_run(DgPngJob *job)
{
    // Must come before the first libpng call that can fail; an error below returns here with a
    // nonzero value.
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    // Indexed by channel count, so entry 0 is a filler; the caller has already limited the count
    // to 1..4.
    static const int TYPES[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                 PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(job->png, &job->out, img_png_write_cb, img_png_flush_cb);
    png_set_IHDR(job->png, job->info, (png_uint_32)job->img->width, (png_uint_32)job->img->height,
                 8, TYPES[job->img->channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(job->png, 9);
    png_set_rows(job->png, job->info, job->rows->data());
    png_write_png(job->png, job->info, PNG_TRANSFORM_IDENTITY, nullptr);
    return 1;
}

std::vector<uint8_t> dg_img_encode_png(const DgImage *img)
{
    std::vector<uint8_t> result;
    if (img->channels < 1 || img->channels > 4 || img->width <= 0 || img->height <= 0)
        return result;
    std::vector<png_bytep> rows((size_t)img->height);
    // The row pointers refer straight to the picture's own bytes, so the picture must outlive the
    // write. The cast is there because libpng's row type is not const.
    for (int y = 0; y < img->height; y++)
        rows[(size_t)y] = (png_bytep)dg_img_at(img, 0, y);
    // Zeroed so that the clean-up below meets null pointers, not garbage, when a create call
    // fails.
    DgPngJob job = {};
    job.rows = &rows;
    job.img = img;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (job.png)
        job.info = png_create_info_struct(job.png);
    // After a failed run the buffer may hold part of a PNG; it is dropped and the result stays
    // empty.
    if (job.png && job.info && dg_img_png_run(&job))
        result.assign(job.out.data, job.out.data + job.out.size);
    // Reached on success and failure alike; both this call and free accept a job whose pointers
    // are still null.
    png_destroy_write_struct(&job.png, &job.info);
    free(job.out.data);
    return result;
}

static std::vector<uint8_t> dg_img_encode_pnm(const DgImage *img, const char *magic)
{
    char header[64];
    // The magic, two ints of at most 11 characters and the fixed text stay well under 64 bytes, so
    // n is the true header length.
    int n = snprintf(header, sizeof header, "%s\n%d %d\n255\n", magic, img->width, img->height);
    std::vector<uint8_t> out(header, header + n);
    out.insert(out.end(), img->pixels.begin(), img->pixels.end());
    return out;
}

std::vector<uint8_t> dg_img_encode_ppm(const DgImage *img)
{
    return img->channels == 3 ? dg_img_encode_pnm(img, "P6") : std::vector<uint8_t>();
}

std::vector<uint8_t> dg_img_encode_pgm(const DgImage *img)
{
    return img->channels == 1 ? dg_img_encode_pnm(img, "P5") : std::vector<uint8_t>();
}

void dg_img_paint(DgImage *img, int x0, int y0, int x1, int y1, const float rgb[3], float grain,
                  uint32_t seed)
{
    // Clipping to the picture keeps the unchecked pixel access valid; a rectangle wholly outside
    // leaves the loops empty.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, img->width);
    y1 = std::min(y1, img->height);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            // Maps noise 0..1 to -grain..+grain: 0.75 with a grain of 0.1 gives +0.05. One value
            // serves all the colour channels, so a pixel gets lighter or darker together.
            float n = grain * (2.0f * dg_noise_unit(x, y, seed) - 1.0f);
            uint8_t *px = dg_img_at(img, x, y);
            for (int c = 0; c < 3 && c < img->channels; c++)
                px[c] = dg_img_byte(rgb[c] + n);
            if (img->channels == 4)
                px[3] = 255;
        }
}

uint8_t dg_img_byte(float v)
{
    // Written as a negated test so that NaN also ends as 0 and does not reach the cast.
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    // Adding a half before the cut rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    return (uint8_t)(v * 255.0f + 0.5f);
}

float dg_img_smoothstep(float e0, float e1, float x)
{
    // The edges must differ. With falling edges both differences turn negative: e0 = 10, e1 = 0, x
    // = 2.5 gives t = 0.75 and a result of about 0.84.
    float t = (x - e0) / (e1 - e0);
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return t * t * (3.0f - 2.0f * t);
}

// Needs a four-channel picture, since the fourth byte is read and written as alpha. Pixels outside
// the picture are ignored, so shapes may hang over its edge.
void dg_img_blend(DgImage *img, int x, int y, const float rgba[4], float coverage)
{
    if (x < 0 || y < 0 || x >= img->width || y >= img->height || coverage <= 0.0f)
        return;
    uint8_t *p = dg_img_at(img, x, y);
    float a = rgba[3] * std::min(coverage, 1.0f);
    float da = p[3] / 255.0f;
    float out_a = a + da * (1.0f - a);
    for (int c = 0; c < 3; c++) {
        float d = p[c] / 255.0f;
        // Dividing by the new alpha turns the weighted sum back into straight colour. Half-opaque
        // white over opaque black gives alpha 1 and colour 0.5; over a fully transparent pixel the
        // source colour comes through unchanged, whatever colour was stored there.
        float v = out_a > 0.0f ? (rgba[c] * a + d * da * (1.0f - a)) / out_a : rgba[c];
        p[c] = dg_img_byte(v);
    }
    p[3] = dg_img_byte(out_a);
}

// Coverage of every pixel in a box by a shape given as an inside test, by AA x AA samples.
template <typename Inside>
static void dg_img_cover(DgImage *img, float x0, float y0, float x1, float y1, const float rgba[4],
                         Inside inside)
{
    // The box is rounded outwards and cut to the picture; surplus pixels at its border score no
    // hits and stay untouched.
    int ix0 = std::max(0, (int)floorf(x0)), iy0 = std::max(0, (int)floorf(y0));
    int ix1 = std::min(img->width - 1, (int)ceilf(x1)),
        iy1 = std::min(img->height - 1, (int)ceilf(y1));
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++) {
            int hits = 0;
            for (int sy = 0; sy < AA; sy++)
                for (int sx = 0; sx < AA; sx++)
                    hits += inside(x + (sx + 0.5f) / AA, y + (sy + 0.5f) / AA) ? 1 : 0;
            // One blend per pixel with the summed coverage, 8 hits of 16 giving 0.5. Blending
            // sample by sample would build up alpha differently.
            if (hits)
                dg_img_blend(img, x, y, rgba, (float)hits / (AA * AA));
        }
}

void dg_img_fill_disc(DgImage *img, float cx, float cy, float radius, const float rgba[4])
{
    float r2 = radius * radius;
    dg_img_cover(img, cx - radius, cy - radius, cx + radius, cy + radius, rgba,
                 [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r2; });
}

void dg_img_fill_ring(DgImage *img, float cx, float cy, float r0, float r1, float a0, float a1,
                      const float rgba[4])
{
    dg_img_cover(img, cx - r1, cy - r1, cx + r1, cy + r1, rgba, [&](float x, float y) {
        float dx = x - cx, dy = y - cy;
        float d2 = dx * dx + dy * dy;
        if (d2 < r0 * r0 || d2 > r1 * r1)
            return false;
        // Picture y grows downwards, hence -dy; a point directly to the right gives pi / 2. The
        // result lies in -pi..pi, so a0 and a1 must too, and one call cannot span the
        // straight-down direction.
        float a = atan2f(dx, -dy); // 0 straight up, growing clockwise
        return a >= a0 && a <= a1;
    });
}

void dg_img_fill_polygon(DgImage *img, const float *xy, int count, const float rgba[4])
{
    if (count < 3)
        return;
    float y0 = xy[1], y1 = xy[1];
    for (int i = 1; i < count; i++) {
        y0 = std::min(y0, xy[2 * i + 1]);
        y1 = std::max(y1, xy[2 * i + 1]);
    }
    // Scan lines: on each of the AA sample rows of a pixel row, the spans between pairs of edge
    // crossings cover the sample columns whose centres they contain.
    int row0 = std::max(0, (int)floorf(y0)), row1 = std::min(img->height - 1, (int)ceilf(y1));
    // Sample hits per pixel column, cleared for each pixel row.
    std::vector<int> hits((size_t)img->width);
    std::vector<float> cross;
    for (int y = row0; y <= row1; y++) {
        std::fill(hits.begin(), hits.end(), 0);
        for (int sy = 0; sy < AA; sy++) {
            float ys = y + (sy + 0.5f) / AA;
            cross.clear();
            for (int i = 0, j = count - 1; i < count; j = i++) {
                float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
                // Counting an end as below only when strictly greater than ys makes a vertex on
                // the sample line belong to its edges consistently, so crossings come in pairs.
                // Horizontal edges fail the test, which keeps the division away from zero.
                if ((yi > ys) != (yj > ys))
                    cross.push_back((xj - xi) * (ys - yi) / (yj - yi) + xi);
            }
            // Edges are met in outline order; sorting puts the crossings left to right, so that
            // each pair bounds an inside span.
            std::sort(cross.begin(), cross.end());
            for (size_t k = 0; k + 1 < cross.size(); k += 2) {
                // Sample column c has its centre at (c + 0.5) / AA.
                int c0 = std::max(0, (int)ceilf(cross[k] * AA - 0.5f));
                // The end is exclusive: crossings at 1.0 and 2.0 give columns 4 to 7, exactly
                // pixel 1. Two spans sharing an edge therefore do not both count the same column.
                int c1 = std::min(img->width * AA, (int)ceilf(cross[k + 1] * AA - 0.5f));
                for (int c = c0; c < c1; c++)
                    hits[(size_t)(c / AA)]++;
            }
        }
        for (int x = 0; x < img->width; x++)
            if (hits[(size_t)x])
                dg_img_blend(img, x, y, rgba, (float)hits[(size_t)x] / (AA * AA));
    }
}

void dg_img_fill_round_rect(DgImage *img, float x0, float y0, float x1, float y1, float radius,
                            const float rgba[4])
{
    dg_img_cover(img, x0, y0, x1, y1, rgba, [&](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1)
            return false;
        // The nearest point of the rectangle shrunk by the radius; the sample is inside when
        // within the radius of it. For a 10 x 10 box at the origin with radius 2, (1, 1) is 1.41
        // from (2, 2) and counts, while (0.25, 0.25) is 2.47 away and does not. The radius should
        // not exceed half the shorter side.
        float cx = std::min(std::max(x, x0 + radius), x1 - radius);
        float cy = std::min(std::max(y, y0 + radius), y1 - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    });
}

int dg_img_write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    std::string temp = path + ".tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
        return 0;
    int ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite succeeded.
    if (fclose(f) != 0)
        ok = 0;
    // The rename comes last, so a failed write leaves an existing file at the path as it was.
    if (ok && rename(temp.c_str(), path.c_str()) != 0)
        ok = 0;
    if (!ok)
        remove(temp.c_str());
    return ok;
}

std::vector<uint8_t> dg_img_gzip(const std::vector<uint8_t> &data)
{
    z_stream z;
    // Null allocator fields make zlib use its default ones.
    memset(&z, 0, sizeof z);
    // Window bits 15 + 16 asks zlib for the gzip wrapper; its header then carries time 0.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The bound depends on the settings above, so it is asked for after the init; it leaves room
    // for a single deflate call to finish the stream.
    std::vector<uint8_t> out(deflateBound(&z, (uLong)data.size()) + 32);
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    size_t used = out.size() - z.avail_out;
    deflateEnd(&z);
    // Z_STREAM_END is the one result that means the whole input and the trailer were written.
    if (rc != Z_STREAM_END)
        return {};
    out.resize(used);
    return out;
}
