// Pixel spans of the in-memory ground compositor: alpha-blending a run of RGB pixels from an
// RGBA image (nearest or bilinear sampling) and multiplying a run by an RGB light image.
//
// Each span exists in two forms that give slightly different results, and both are kept
// because each is in use: the "MMX" form (cpu_mmx_...) does its arithmetic as four unsigned
// 16-bit lanes with high-half multiplies and saturating adds, the plain form (img_...) in 8-bit
// weights and whole integers. The caller picks one by g_cpu_mmx (engine/core/cpu.h). Both are
// written in portable C++; the MMX form reproduces the lane arithmetic bit for bit.
//
// Destination spans are RGB, 3 bytes per pixel. Blend sources are RGBA images of w x h texels,
// rows one after the other. Coordinates are signed 16.16 fixed point in texels (65536 = one
// texel) and advance by du, dv per destination pixel.
//
// Alpha blend of a source (r, g, b, A) into a pixel, per channel c over d: A = 0 leaves the
// pixel, A = 255 copies the source; otherwise
//   MMX:   ((c*257 * A*257 >> 16) + (d*257 * (255 - A)*257 >> 16)) >> 8
//   plain: (c*A + d*(255 - A)) / 255
#pragma once

#include <stdint.h>

// Nearest sampling: texel (clamp(u >> 16, 0, w - 1), clamp(v >> 16, 0, h - 1)). Nothing is drawn
// for count <= 0 or an empty image.
void cpu_mmx_blend_nearest(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                           int du, int dv);
void img_blend_nearest(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                       int du, int dv);

// Bilinear sampling about the texel centres (u - 32768, v - 32768), clamped to the image; all
// four channels, alpha included, are filtered before the blend. An image one texel wide or high
// uses its last column or row as the neighbour, so every read stays inside the image.
void cpu_mmx_blend_bilinear(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                            int du, int dv);
void img_blend_bilinear(uint8_t *dst, int count, const uint8_t *src, int w, int h, int u, int v,
                        int du, int dv);

// Multiplies count pixels by the RGB light image (rows of `width` texels, light at half scale:
// 128 leaves a pixel about unchanged) sampled bilinearly along the fixed row v, u += du per pixel.
// No half-texel shift and no clamping: the caller keeps every sampled texel and its right and
// lower neighbours inside the image (so width >= 2; a smaller width or a count of 0 draws
// nothing). The plain form clamps only the column and row to width * 256 - 257 in 8.8 units.
void cpu_mmx_modulate(uint8_t *dst, int count, const uint8_t *src, int width, int u, int v, int du);
void img_modulate(uint8_t *dst, int count, const uint8_t *src, int width, int u, int v, int du);
