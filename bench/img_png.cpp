// Speed of PNG reading: a 1024 x 1024 RGBA image through the program's reader (stream, decode
// and mip chain) beside a bare libpng decode of the same file, and that decode plus the chain.
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/image/img.h"

namespace {

// Every decode here reads one generated PNG, which png_path encodes to a temporary file on first
// use and removes at exit. The libpng calls that can fail sit in encode and bare_decode, which
// turn an error jump into a return of 0, and the callers then abort. The two bare benchmarks share
// decode_bare and differ only in whether the mip chain is built afterwards, so their difference is
// the cost of the chain.
const int SIDE = 1024;

// Skin-like content: smooth gradients with some noise and a soft alpha edge, so that the file
// compresses about as well as the game's textures.
std::vector<uint8_t> make_pixels()
{
    std::vector<uint8_t> px((size_t)SIDE * SIDE * 4);
    // The fixed start value makes the noise, and so the file's size, the same on every run.
    uint32_t x = 99;
    for (int j = 0; j < SIDE; j++)
        for (int i = 0; i < SIDE; i++) {
            x = x * 1664525u + 1013904223u;
            uint8_t *p = &px[((size_t)j * SIDE + i) * 4];
            p[0] = (uint8_t)(i / 4 + ((x >> 28) & 3));
            p[1] = (uint8_t)(j / 4);
            p[2] = (uint8_t)((i + j) / 8 + ((x >> 24) & 7));
            // Alpha is opaque up to column 899, then falls from 248 at column 900 to 2 at column
            // 1023.
            p[3] = (uint8_t)(i < 900 ? 255 : (SIDE - i) * 2);
        }
    return px;
}

int encode(png_structp png, png_infop info, FILE *f, png_bytep *rows)
{
    // libpng reports errors by a longjmp back to here. The vectors live in the caller, so the jump
    // skips no destructors.
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, f);
    png_set_IHDR(png, info, SIDE, SIDE, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return 1;
}

const std::string &png_path()
{
    static std::string path;
    if (path.empty()) {
        std::vector<uint8_t> px = make_pixels();
        std::vector<png_bytep> rows(SIDE);
        for (int j = 0; j < SIDE; j++)
            rows[j] = &px[(size_t)j * SIDE * 4];
        // A writable array, because mkstemp replaces the X characters in place.
        char name[] = "/tmp/kestrun-bench-png-XXXXXX";
        int fd = mkstemp(name);
        FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (!f || !encode(png, info, f, rows.data()))
            abort();
        png_destroy_write_struct(&png, &info);
        fclose(f);
        // Set only after fclose has flushed the file, so a non-empty path means a finished PNG.
        path = name;
        // Registered after path was constructed, so it runs before the string's destructor and can
        // still read the name.
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

int bare_decode(png_structp png, png_infop info, FILE *f, uint8_t *px, png_bytep *rows)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, f);
    png_read_info(png, info);
    // The rows are laid out from SIDE, not from the header, so px needs at least SIDE * SIDE * 4
    // bytes.
    for (int j = 0; j < SIDE; j++)
        rows[j] = px + (size_t)j * SIDE * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return 1;
}

// libpng alone, from a stdio file into a caller's buffer with room for the chain.
void decode_bare(uint8_t *px, bool chain)
{
    std::vector<png_bytep> rows(SIDE);
    FILE *f = fopen(png_path().c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!f || !bare_decode(png, info, f, px, rows.data()))
        abort();
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    if (chain)
        img_build_mips_rgba(px, SIDE, SIDE);
}

void BM_img_read_png(benchmark::State &state)
{
    // Fetched before the loop so that encoding the image is not timed.
    const std::string &path = png_path();
    for (auto _ : state) {
        uint8_t *px;
        int w, h, c;
        if (!img_read_png(path.c_str(), &px, &w, &h, &c, nullptr))
            abort();
        benchmark::DoNotOptimize(px[0]);
        // The reader hands over a malloc'd buffer on each call; freeing it is part of the timed
        // work.
        free(px);
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}

void BM_libpng_decode(benchmark::State &state)
{
    // Sized for the whole chain and allocated once, outside the timing.
    std::vector<uint8_t> px(img_chain_bytes(SIDE, SIDE, 4));
    for (auto _ : state) {
        decode_bare(px.data(), false);
        benchmark::DoNotOptimize(px[0]);
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}

void BM_libpng_decode_and_chain(benchmark::State &state)
{
    std::vector<uint8_t> px(img_chain_bytes(SIDE, SIDE, 4));
    for (auto _ : state) {
        decode_bare(px.data(), true);
        benchmark::DoNotOptimize(px[0]);
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}

} // namespace

BENCHMARK(BM_img_read_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpng_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpng_decode_and_chain)->Unit(benchmark::kMillisecond);
