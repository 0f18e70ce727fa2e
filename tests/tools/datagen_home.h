// Test support for the generated game data: where the build put it, a temporary data folder that
// serves it to the file system, image reading and a glyph matcher for read-back checks.
#pragma once

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gfx/font.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "tools/datagen/course.h"
#include "tests/support/temp_folder.h"

namespace datagen_test {

using Bytes = std::vector<unsigned char>;

// A file the build wrote into the program's folder.
inline std::string built(const std::string &rel)
{
    return std::string(KESTRUN_BINARY_DIR) + "/" + rel;
}

inline Bytes read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool write_bytes(const std::string &path, const Bytes &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)data.data(), (std::streamsize)data.size());
    return (bool)out;
}

// A temporary pair of base directories: an empty user folder, and a data folder (KQ_HOME) that
// holds the generated archive (a copy when asked, else a link) and the default track.
struct DataHome {
    TestHome home;
    std::string root, data;

    bool make(bool copy_archive = false)
    {
        if (!home.make(true, "data"))
            return false;
        root = home.root;
        data = home.kq;
        bool ok = copy_archive
                      ? write_bytes(data + "zzzz.vok", read_bytes(built("zzzz.vok")))
                      : symlink(built("zzzz.vok").c_str(), (data + "zzzz.vok").c_str()) == 0;
        ok = ok &&
             symlink(built(DG_COURSE_TRACK_DIR).c_str(), (data + DG_COURSE_TRACK_DIR).c_str()) == 0;
        vfs_reset();
        return ok;
    }
    void remove()
    {
        home.remove();
        root.clear();
        data.clear();
    }
};

// Loads the generated text font "@font.png" (every printable character but the space) into
// `font` with its texture; false when the sheet doesn't load.
inline bool load_text_font(Font *font)
{
    *font = Font{};
    char printable[95];
    for (int i = 0; i < 94; i++)
        printable[i] = (char)('!' + i);
    printable[94] = 0;
    if (!font_load_sheet(font, "@font.png", printable))
        return false;
    font->texture = tex_create(font->pixels, font->width, font->height, 4);
    return true;
}

// A camera at eye looking at `at` with y up: its forward direction and the view rotation as a GL
// matrix (columns right, up, back), without the move to the eye.
inline void camera_basis(const float eye[3], const float at[3], float f[3], float m[16])
{
    for (int k = 0; k < 3; k++)
        f[k] = at[k] - eye[k];
    float fl = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (int k = 0; k < 3; k++)
        f[k] /= fl;
    // Right = forward x up, up = right x forward.
    float r[3] = {-f[2], 0.0f, f[0]};
    float rl = sqrtf(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const float rot[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0,
                           r[2], u[2], -f[2], 0, 0,    0,    0,     1};
    memcpy(m, rot, sizeof rot);
}

// An RGBA picture read through the file system ("@" names reach the archive), level 0 only.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t *at(int x, int y) const
    {
        return &rgba[4 * ((size_t)y * (size_t)width + (size_t)x)];
    }
};

inline bool load_picture(const char *name, Picture *out)
{
    uint8_t *pixels = nullptr;
    if (!img_load_rgba(name, &pixels, &out->width, &out->height))
        return false;
    out->rgba.assign(pixels, pixels + 4 * (size_t)out->width * (size_t)out->height);
    free(pixels);
    return true;
}

// An RGB picture in a PPM (or the program's RGB formats) read through the file system.
inline bool load_rgb(const char *name, Picture *out)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return false;
    uint8_t *pixels = nullptr;
    bool ok = img_read_rgb(s, &pixels, &out->width, &out->height) != 0;
    stream_close(s);
    if (!ok)
        return false;
    out->rgba.resize(4 * (size_t)out->width * (size_t)out->height);
    for (size_t i = 0; i < (size_t)out->width * (size_t)out->height; i++) {
        memcpy(&out->rgba[4 * i], pixels + 3 * i, 3);
        out->rgba[4 * i + 3] = 255;
    }
    free(pixels);
    return true;
}

// A grey picture of floats, for comparing glyph shapes.
struct Grey {
    int width = 0, height = 0;
    std::vector<float> v;
    float at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height
                   ? 0.0f
                   : v[(size_t)y * (size_t)width + (size_t)x];
    }
};

// Normalised correlation of two shapes, the second moved by (dx, dy); 1 for the same shape.
inline float correlate(const Grey &a, const Grey &b, int dx, int dy)
{
    double sab = 0, saa = 0, sbb = 0;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            double p = a.at(x, y), q = b.at(x - dx, y - dy);
            sab += p * q;
            saa += p * p;
            sbb += q * q;
        }
    return saa > 0 && sbb > 0 ? (float)(sab / sqrt(saa * sbb)) : 0.0f;
}

// The best correlation over shifts of up to `reach` pixels either way.
inline float best_correlation(const Grey &a, const Grey &b, int reach)
{
    float best = 0.0f;
    for (int dy = -reach; dy <= reach; dy++)
        for (int dx = -reach; dx <= reach; dx++)
            best = fmaxf(best, correlate(a, b, dx, dy));
    return best;
}

} // namespace datagen_test
