// Test support for textures: small image files written by the tests, chains and GL read-back.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/gfx/gl.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "engine/vfs/vfs.h"
#include "tests/support/temp_folder.h"

using Pixels = std::vector<uint8_t>;

// A fresh folder inside the user folder, for files that data files name: its physical path
// and its "@" name (both without a trailing "/").
struct TexUserDir {
    std::string path;
    std::string at;
};

inline TexUserDir tex_user_dir()
{
    TexUserDir out;
    const char *base = vfs_base_dir(0);
    if (!base)
        return out;
    std::string pattern = std::string(base) + "tex-test-XXXXXX";
    vfs_make_parent_dirs(pattern.c_str());
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return out;
    out.path = name.data();
    out.at = "@" + out.path.substr(strlen(base));
    return out;
}

inline void tex_write_file(const std::string &path, const std::string &bytes)
{
    ASSERT_TRUE(test_write_file(path, bytes)) << path;
}

// w x h pixels of c channels whose bytes follow a pattern of the seed.
inline Pixels tex_pattern(int w, int h, int c, int seed = 1)
{
    Pixels p((size_t)w * h * c);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = (uint8_t)((i * 37 + (size_t)seed * 101 + i / 7) & 0xff);
    return p;
}

// w x h pixels of one colour.
inline Pixels tex_solid(int w, int h, std::initializer_list<int> colour)
{
    Pixels p;
    for (int i = 0; i < w * h; i++)
        for (int v : colour)
            p.push_back((uint8_t)v);
    return p;
}

// A "Q6" (3 channels) or "Q7" (4 channels) image with its magic: each byte stores the sample
// minus its prediction from the pixels left, above and above-left.
inline std::string tex_q_image(int w, int h, int c, const Pixels &pixels)
{
    std::string out = std::string(c == 4 ? "Q7" : "Q6") + "\n# made by a test\n" +
                      std::to_string(w) + " " + std::to_string(h) + "\n";
    auto at = [&](int x, int y, int k) { return (int)pixels[((size_t)y * w + x) * c + k]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < c; k++) {
                int predicted = 0;
                if (x == 0 && y > 0)
                    predicted = at(x, y - 1, k);
                else if (y == 0 && x > 0)
                    predicted = at(x - 1, y, k);
                else if (x > 0 && y > 0) {
                    predicted = at(x - 1, y, k) + at(x, y - 1, k) - at(x - 1, y - 1, k);
                    predicted = predicted < 0 ? 0 : (predicted > 255 ? 255 : predicted);
                }
                out += (char)(uint8_t)(at(x, y, k) - predicted);
            }
    return out;
}

inline std::string tex_ppm_image(int w, int h, const Pixels &rgb)
{
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
           std::string(rgb.begin(), rgb.end());
}

// A whole chain built from level 0 with plain halving.
inline Pixels tex_chain(int w, int h, int c, const Pixels &level0)
{
    Pixels chain(tex_chain_bytes(w, h, c));
    memcpy(chain.data(), level0.data(), level0.size());
    img_build_mips(chain.data(), w, h, c, 0);
    return chain;
}

// Size and contents of one level of the bound texture; empty when the level is not there.
struct TexLevel {
    int width = 0, height = 0;
    Pixels pixels;
};

inline TexLevel tex_read_level(unsigned int texture, int level, int channels)
{
    TexLevel out;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &out.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &out.height);
    if (out.width > 0 && out.height > 0) {
        out.pixels.resize((size_t)out.width * out.height * channels);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                      out.pixels.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

inline GLint tex_param(unsigned int texture, GLenum which)
{
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// The pixel (x, y) of a level of c channels.
inline std::vector<int> tex_pixel(const Pixels &level, int w, int x, int y, int c)
{
    std::vector<int> out;
    for (int k = 0; k < c; k++)
        out.push_back(level[((size_t)y * w + x) * c + k]);
    return out;
}
