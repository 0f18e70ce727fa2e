// Image readers and writers: PPM, PGM, PNG and the program's own predictive "Q6"/"Q7" images
// decoded into 8-bit pixel buffers carrying their whole mip chain, the 16-bit grey and RGB PNG
// writers, the halving that builds mip chains, and the cache of images kept by name.
//
// An image chain is one heap block: level 0 (rows top to bottom, c bytes per pixel, R G B [A])
// followed by each halved level down to 1 x 1. Halving divides a side by two and truncates, so
// an odd side loses its last row or column; no side goes below 1. The caller frees the block.
//
// Every reader checks the sizes its header gives (1 to IMG_MAX_SIDE per side, at most
// IMG_MAX_PIXELS in level 0) before allocating, and treats data that ends early as a failure:
// it returns 0 and hands out nothing. Files are opened through the stream layer, so "@" names,
// archives, gzip and scrambled files all work.
//
// 16-bit grey samples are uint16_t in the host's byte order (least significant byte first on
// x86-64, which is what the terrain files expect in memory).
#pragma once

#include <png.h>
#include <stddef.h>
#include <stdint.h>

#include "engine/vfs/stream.h"
#include "platform/torv_array.h"

enum {
    IMG_MAX_SIDE = 16384,         // widest and tallest image any reader accepts
    IMG_MAX_PIXELS = 8193 * 8193, // most pixels in level 0: a terrain grid of level count 12
    IMG_MAGIC_SIZE = 16,          // room for a magic word read with "%15s"
};

// Halving flags.
enum {
    MIP_MAX_ALPHA = 1, // a halved pixel's alpha is the largest of its sources, not their mean
    MIP_CUSTOM = 2,    // the PNG holds its own mip levels
};

// Bytes of the chain of a width x height image with c channels, or 0 when a side is not in
// 1..IMG_MAX_SIDE, level 0 exceeds IMG_MAX_PIXELS or c is not 1..4.
size_t img_chain_bytes(int width, int height, int channels);
// Replaces `count` RGB pixels with a new block of RGBA pixels of alpha 255 and frees the old one.
uint8_t *img_widen_rgba(uint8_t *rgb, size_t count);

// Stream readers; they leave the stream open for the caller. `magic` is the first word of the
// file, already read with "%15s".
int img_read_ppm(const char *magic, VfsStream *s, uint8_t **pixels, int *width, int *height);
int img_read_delta(const char *magic, VfsStream *s, uint8_t **pixels, int *width, int *height,
                   int channels);
// Grey "P5"/"P2" (it reads its own magic): one byte per pixel, level 0 only.
int img_read_pgm(VfsStream *s, uint8_t **pixels, int *width, int *height);
// Reads the magic and hands "P3"/"P6" to img_read_ppm and "Q6"/"Q7" to img_read_delta (RGB).
int img_read_rgb(VfsStream *s, uint8_t **pixels, int *width, int *height);

// PNG by name: a chain of 3 or 4 channels (by the file's alpha and transparency). `info` gets
// the image info text (the PNG's text chunks, then the "<name>.info" side file) or null when
// there is none; pass null to drop it. Custom mip levels ("[mip_custom]") are honoured.
int img_read_png(const char *name, uint8_t **pixels, int *width, int *height, int *channels,
                 char **info);
// PNG by name as 16-bit grey, level 0 only; colour is turned grey, 8-bit v becomes v x 257.
int img_read_png_gray16(const char *name, uint16_t **samples, int *width, int *height);
// RGBA by name: a PNG (RGB ones are given alpha 255, level 0 only) or else a "Q6"/"Q7" file.
int img_load_rgba(const char *name, uint8_t **pixels, int *width, int *height);

// Writers: 1 when the whole file was written and closed, 0 otherwise. The image is encoded in
// memory first and then written through a stream, which replaces an existing file only when
// every write and the close succeed.
int img_write_png_gray16(const char *name, const uint16_t *samples, int width, int height);
// `rgb` holds the bottom row first (as read back from the frame buffer); the file is upright.
int img_write_png_rgb(const char *name, const uint8_t *rgb, int width, int height);

// Writes the level after the width x height level at `level` directly behind it.
void img_halve(uint8_t *level, int width, int height, int channels, int flags);
// The same for a 4-channel level one pixel high or wide, `length` pixels long.
void img_halve_line(uint8_t *level, int length, int flags);
// Fill levels 1 onward of a chain whose level 0 is filled (flags 0).
void img_build_mips_rgb(uint8_t *chain, int width, int height);
void img_build_mips_rgba(uint8_t *chain, int width, int height);
// The same at any channel count and flags.
void img_build_mips(uint8_t *chain, int width, int height, int channels, int flags);

// libpng callbacks. Reading: the io pointer is an open stream and a short read is a libpng
// error. Writing: the io pointer is an ImgPngBuffer that collects the encoded file, so that
// nothing reaches the disk unless the whole image was encoded.
struct ImgPngBuffer {
    uint8_t *data;
    size_t size;
    size_t capacity;
};
void img_png_read_cb(png_structp png, png_bytep data, size_t length);
void img_png_write_cb(png_structp png, png_bytep data, size_t length);
void img_png_flush_cb(png_structp png);

// --- the image cache --------------------------------------------------------------------------
// Images asked for by name stay on the processor as RGBA chains, loaded at most once per load
// generation of the texture cache (tex.h), whose tex_purge_unused also frees stale images.

// One cached CPU image (always RGBA with its chain).
struct ImageRecord {
    int width;
    int height;
    int channels;
    uint8_t *pixels;
    int generation;
    int bytes;
    char name[1];
};

extern DynArray g_image_list; // ImageRecord pointers in load order

// An RGBA chain owned by the cache (callers must neither free nor change it); 1, or 0. A
// leading "!" loads at full detail; names equal ignoring ASCII case share an entry (with a
// warning).
int img_load_cached(const char *name, uint8_t **pixels, int *width, int *height);
// The name of the first image record whose pixels are exactly that buffer, or null.
const char *img_name(const uint8_t *pixels);
// The chain reduced by the detail level and fitted to powers of two. Returns the same buffer
// when nothing changed, else a new one (the old one freed), with the new sizes.
uint8_t *img_fit_pow2(uint8_t *chain, int *width, int *height, int channels, int detail);
