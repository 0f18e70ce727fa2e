// Data generator: in-memory pictures, their PNG, PPM and PGM encodings, and the drawing helpers
// the generated pictures are built with.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// A picture being made: rows top to bottom, `channels` bytes per pixel (1 grey, 3 RGB, 4 RGBA).
struct DgImage {
    int width;
    int height;
    int channels;
    std::vector<uint8_t> pixels;
};

// One generated file: its name (relative to the archive or the track folder) and its bytes.
struct DgFile {
    std::string name;
    std::vector<uint8_t> data;
};

// A picture of the given size with every byte `fill`.
DgImage dg_img_make(int width, int height, int channels, uint8_t fill = 0);
// Pointer to pixel (x, y); the caller keeps x and y inside the picture.
uint8_t *dg_img_at(DgImage *img, int x, int y);
const uint8_t *dg_img_at(const DgImage *img, int x, int y);

// Encodings. PNG: 8-bit grey, RGB or RGBA by the channel count, no time stamp, so the same
// picture always gives the same bytes; empty on failure. PPM: binary "P6" of an RGB picture.
// PGM: binary "P5" of a grey picture.
std::vector<uint8_t> dg_img_encode_png(const DgImage *img);
std::vector<uint8_t> dg_img_encode_ppm(const DgImage *img);
std::vector<uint8_t> dg_img_encode_pgm(const DgImage *img);

// Drawing on RGBA pictures. Colours are floats 0..1 (r, g, b, a); `coverage` scales the alpha.
// "Over" blends as straight alpha: colour is mixed by the source alpha and alpha accumulates.
void dg_img_blend(DgImage *img, int x, int y, const float rgba[4], float coverage);
// A filled disc (anti-aliased by 4 x 4 samples per pixel).
void dg_img_fill_disc(DgImage *img, float cx, float cy, float radius, const float rgba[4]);
// A ring between two radii, limited to the angles a0..a1 (radians clockwise from straight up).
void dg_img_fill_ring(DgImage *img, float cx, float cy, float r0, float r1, float a0, float a1,
                      const float rgba[4]);
// A filled polygon (even-odd rule, 4 x 4 samples per pixel); `xy` holds `count` points.
void dg_img_fill_polygon(DgImage *img, const float *xy, int count, const float rgba[4]);
// A filled rectangle with rounded corners, from (x0, y0) to (x1, y1).
void dg_img_fill_round_rect(DgImage *img, float x0, float y0, float x1, float y1, float radius,
                            const float rgba[4]);

// Paints the rectangle x0 <= x < x1, y0 <= y < y1 of an RGB or RGBA picture opaque in a colour,
// each pixel varied by up to +-grain (repeatable noise from the seed), so flat swatches of a skin
// do not look printed.
void dg_img_paint(DgImage *img, int x0, int y0, int x1, int y1, const float rgb[3], float grain,
                  uint32_t seed);

// Clamps to 0..1 and scales to a byte, rounding to nearest.
uint8_t dg_img_byte(float v);
// Hermite step from 0 at e0 to 1 at e1 (e0 may exceed e1 for a falling step).
float dg_img_smoothstep(float e0, float e1, float x);

// A gzip file of the bytes (best compression, no name and no time stamp, so the same bytes always
// give the same file). The game's file system reads "name" from a member "name.gz" transparently.
std::vector<uint8_t> dg_img_gzip(const std::vector<uint8_t> &data);

// Writes a file whole, through a temporary file renamed into place; 1 on success.
int dg_img_write_file(const std::string &path, const std::vector<uint8_t> &data);
