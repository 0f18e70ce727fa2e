// Pixel spans of the in-memory ground compositor in their 16-bit lane ("MMX") and plain forms.
#include "engine/image/span.h"

#include <stddef.h>

// --- arithmetic of one unsigned 16-bit lane ---------------------------------------------------

// High half of the 16 x 16-bit product (the lane multiply the MMX form is built on).
static inline uint32_t lane_mulhi(uint32_t a, uint32_t b)
{
    return (a * b) >> 16;
}

// 16.16 coordinates step in 32 bits and wrap as the registers would.
static inline int32_t fixed_add(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

static inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// --- alpha blends of one source texel (r, g, b, A) into one RGB pixel --------------------------

// Alpha 0 leaves the pixel and alpha 255 copies the source in both forms; 1 when handled.
static inline int blend_ends(uint8_t *d, const uint32_t s[4])
{
    if (s[3] == 0)
        return 1;
    if (s[3] < 255)
        return 0;
    d[0] = (uint8_t)s[0];
    d[1] = (uint8_t)s[1];
    d[2] = (uint8_t)s[2];
    return 1;
}

static inline void blend_mmx(uint8_t *d, const uint32_t s[4])
{
    if (blend_ends(d, s))
        return;
    // The two weights sum to 65535, so the two high halves add up to less than 65535.
    uint32_t sa = s[3] * 257, da = (255 - s[3]) * 257;
    for (int c = 0; c < 3; c++)
        d[c] = (uint8_t)((lane_mulhi(s[c] * 257, sa) + lane_mulhi(d[c] * 257u, da)) >> 8);
}

static inline void blend_plain(uint8_t *d, const uint32_t s[4])
{
    if (blend_ends(d, s))
        return;
    uint32_t a = s[3];
    for (int c = 0; c < 3; c++)
        d[c] = (uint8_t)((s[c] * a + d[c] * (255 - a)) / 255);
}

typedef void (*SpanBlend)(uint8_t *d, const uint32_t s[4]);

// --- nearest sampling: the same in both forms, only the blend differs --------------------------

template <SpanBlend BLEND>
static void span_nearest(uint8_t *dst, int count, const uint8_t *src, int w, int h, int32_t u,
                         int32_t v, int32_t du, int32_t dv)
{
    if (!src || w <= 0 || h <= 0)
        return;
    for (int i = 0; i < count; i++, dst += 3, u = fixed_add(u, du), v = fixed_add(v, dv)) {
        int64_t col = clamp64(u >> 16, 0, w - 1), row = clamp64(v >> 16, 0, h - 1);
        const uint8_t *t = src + ((size_t)row * (size_t)w + (size_t)col) * 4;
        uint32_t s[4] = {t[0], t[1], t[2], t[3]};
        BLEND(dst, s);
    }
}

void cpu_mmx_blend_nearest(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                           int du, int dv)
{
    span_nearest<blend_mmx>(dst, count, src, w, h, u, v, du, dv);
}

void img_blend_nearest(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                       int du, int dv)
{
    span_nearest<blend_plain>(dst, count, src, w, h, u, v, du, dv);
}

// The 16-bit filtered value of four bytes in the lane form: each byte widened to c * 257, each
// product's high half taken, the four added in the order (tx, ty), (tx + 1, ty), (tx + 1, ty + 1),
// (tx, ty + 1) with 16-bit saturation. The weights come from 65535-complements of the fractions,
// so they sum to less than 65535 and so does the result: the saturating adds can never clip, and
// plain adds give the same bits.
static inline uint32_t filter_sum(uint32_t c00, uint32_t c10, uint32_t c11, uint32_t c01,
                                  uint32_t w00, uint32_t w10, uint32_t w11, uint32_t w01)
{
    return lane_mulhi(c00 * 257, w00) + lane_mulhi(c10 * 257, w10) + lane_mulhi(c11 * 257, w11) +
           lane_mulhi(c01 * 257, w01);
}

// --- bilinear sampling ------------------------------------------------------------------------

// The four texels around a sample: (tx, ty), (tx + 1, ty), (tx + 1, ty + 1), (tx, ty + 1), the
// neighbours held to the last column and row so a one-texel-wide image reads only itself.
struct SpanQuad {
    const uint8_t *t00;
    const uint8_t *t10;
    const uint8_t *t11;
    const uint8_t *t01;
};

static inline SpanQuad span_quad(const uint8_t *src, int w, int h, int64_t tx, int64_t ty)
{
    int64_t tx1 = tx + 1 < w ? tx + 1 : w - 1, ty1 = ty + 1 < h ? ty + 1 : h - 1;
    const uint8_t *r0 = src + (size_t)ty * (size_t)w * 4;
    const uint8_t *r1 = src + (size_t)ty1 * (size_t)w * 4;
    SpanQuad q = {r0 + tx * 4, r0 + tx1 * 4, r1 + tx1 * 4, r1 + tx * 4};
    return q;
}

void cpu_mmx_blend_bilinear(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                            int du, int dv)
{
    if (!src || w <= 0 || h <= 0)
        return;
    int64_t hi_u = (int64_t)(w - 1) * 65536 - 1, hi_v = (int64_t)(h - 1) * 65536 - 1;
    if (hi_u < 0)
        hi_u = 0;
    if (hi_v < 0)
        hi_v = 0;
    for (int i = 0; i < count; i++, dst += 3, u = fixed_add(u, du), v = fixed_add(v, dv)) {
        int64_t su = clamp64((int64_t)u - 32768, 0, hi_u),
                sv = clamp64((int64_t)v - 32768, 0, hi_v);
        uint32_t fu = (uint32_t)(su & 65535), fv = (uint32_t)(sv & 65535);
        SpanQuad q = span_quad(src, w, h, su >> 16, sv >> 16);
        uint32_t w00 = lane_mulhi(65535 - fu, 65535 - fv), w10 = lane_mulhi(fu, 65535 - fv);
        uint32_t w11 = lane_mulhi(fu, fv), w01 = lane_mulhi(65535 - fu, fv);
        uint32_t s[4];
        for (int c = 0; c < 4; c++)
            s[c] = filter_sum(q.t00[c], q.t10[c], q.t11[c], q.t01[c], w00, w10, w11, w01) >> 8;
        blend_mmx(dst, s);
    }
}

void img_blend_bilinear(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                        int du, int dv)
{
    if (!src || w <= 0 || h <= 0)
        return;
    int64_t hi_u = (int64_t)w * 256 - 257, hi_v = (int64_t)h * 256 - 257;
    if (hi_u < 0)
        hi_u = 0;
    if (hi_v < 0)
        hi_v = 0;
    for (int i = 0; i < count; i++, dst += 3, u = fixed_add(u, du), v = fixed_add(v, dv)) {
        int64_t su = clamp64(((int64_t)u - 32768) >> 8, 0, hi_u);
        int64_t sv = clamp64(((int64_t)v - 32768) >> 8, 0, hi_v);
        uint32_t fu = (uint32_t)(su & 255), fv = (uint32_t)(sv & 255);
        SpanQuad q = span_quad(src, w, h, su >> 8, sv >> 8);
        uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv,
                 w11 = fu * fv;
        uint32_t s[4];
        for (int c = 0; c < 4; c++)
            s[c] = (w00 * q.t00[c] + w10 * q.t10[c] + w01 * q.t01[c] + w11 * q.t11[c]) >> 16;
        blend_plain(dst, s);
    }
}

// --- light multiply ---------------------------------------------------------------------------

void cpu_mmx_modulate(uint8_t *dst, int count, const uint8_t *src, int width, int u, int v, int du)
{
    if (count <= 0 || !src || width < 2)
        return;
    size_t stride = (size_t)width * 3;
    uint32_t ty = (uint32_t)v >> 16, fv = (uint32_t)v & 65535;
    const uint8_t *row0 = src + ty * stride;
    const uint8_t *row1 = row0 + stride;
    for (int i = 0; i < count; i++, dst += 3, u = fixed_add(u, du)) {
        uint32_t tx = (uint32_t)u >> 16, fu = (uint32_t)u & 65535;
        const uint8_t *t00 = row0 + (size_t)tx * 3;
        const uint8_t *t01 = row1 + (size_t)tx * 3;
        uint32_t w00 = lane_mulhi(65535 - fu, 65535 - fv), w10 = lane_mulhi(fu, 65535 - fv);
        uint32_t w11 = lane_mulhi(fu, fv), w01 = lane_mulhi(65535 - fu, fv);
        for (int c = 0; c < 3; c++) {
            uint32_t light = filter_sum(t00[c], t00[c + 3], t01[c + 3], t01[c], w00, w10, w11, w01);
            uint32_t out = lane_mulhi(light, dst[c] * 257u) >> 7;
            dst[c] = (uint8_t)(out > 255 ? 255 : out);
        }
    }
}

void img_modulate(uint8_t *dst, int count, const uint8_t *src, int width, int u, int v, int du)
{
    if (count <= 0 || !src || width < 2)
        return;
    size_t stride = (size_t)width * 3;
    uint32_t limit = (uint32_t)width * 256 - 257;
    uint32_t sv = (uint32_t)v >> 8;
    if (sv > limit)
        sv = limit;
    uint32_t fv = sv & 255;
    const uint8_t *row0 = src + (sv >> 8) * stride;
    const uint8_t *row1 = row0 + stride;
    for (int i = 0; i < count; i++, dst += 3, u = fixed_add(u, du)) {
        uint32_t su = (uint32_t)u >> 8;
        if (su > limit)
            su = limit;
        uint32_t fu = su & 255;
        const uint8_t *t00 = row0 + (size_t)(su >> 8) * 3;
        const uint8_t *t01 = row1 + (size_t)(su >> 8) * 3;
        uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv,
                 w11 = fu * fv;
        for (int c = 0; c < 3; c++) {
            uint32_t light = w00 * t00[c] + w10 * t00[c + 3] + w01 * t01[c] + w11 * t01[c + 3];
            uint32_t out = (light * dst[c]) >> 23;
            dst[c] = (uint8_t)(out > 255 ? 255 : out);
        }
    }
}
