// Track directories for the race tests: a private data tree, a small generated ground, files
// written and read back, and a fixture that loads a track and unloads it again.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/core/util.h"
#include "engine/vfs/vfs.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/global_guard.h"
#include "tests/support/temp_folder.h"

namespace race_test {

// The levels and spacing of the generated ground: 129 x 129 points, 256 ft across.
constexpr int GROUND_LEVELS = 6;
constexpr float GROUND_SPACING = 2.0f;

// The height sample of grid point (x, z): a slope rising along both axes, so that terrain
// heights differ from place to place.
inline unsigned ground_sample(int x, int z)
{
    return (unsigned)(x * 300 + z * 100);
}
// The height of that sample: 0..100 ft over the sample range.
inline float ground_height(unsigned sample)
{
    return (float)(sample * (100.0 / 65535.0));
}

inline std::string read_file(const std::string &path)
{
    return test_file_text(path);
}

inline void remove_file(const std::string &path)
{
    ::remove(path.c_str());
}

// Writes the file, making its folders.
inline void write_file(const std::string &path, const std::string &bytes)
{
    vfs_make_parent_dirs(path.c_str());
    ASSERT_TRUE(test_write_file(path, bytes)) << path;
}

// "terrain.hf" of the generated ground with its samples inline.
inline std::string ground_hf()
{
    std::string hf = std::to_string(GROUND_LEVELS) + " 2.0 0.0 100.0\n:";
    int n = (2 << GROUND_LEVELS) + 1;
    for (int z = 0; z < n; z++) {
        for (int x = 0; x < n; x++) {
            unsigned v = ground_sample(x, z);
            hf += (char)(v & 0xFF);
            hf += (char)(v >> 8);
        }
    }
    return hf;
}

// A one-sphere collision shape.
inline std::string shape_file(float radius)
{
    return "1\n0 0 0 " + std::to_string(radius) + " 0.5 1000 10\n";
}

// A track directory of its own in the data tree (the "@" base reached through KQ_HOME), with
// the ground files written; removed with the copies saved into the user folder when it ends.
struct TrackDir {
    std::string name; // directory name, no "@"
    std::string path; // physical path of the directory in the data tree

    TrackDir()
    {
        const std::string &root = test_data_tree();
        std::string pattern = root + "track-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data()))
            return;
        path = buf.data();
        name = path.substr(root.size());
    }
    ~TrackDir()
    {
        test_remove_folder(path);
        test_remove_folder(saved_dir());
    }
    // Where saves of the track go: its directory in the user folder.
    std::string saved_dir() const
    {
        const char *user = vfs_base_dir(0);
        return user && !name.empty() ? std::string(user) + name : std::string();
    }
    std::string file(const std::string &f) const { return path + "/" + f; }
    void put(const std::string &f, const std::string &bytes) const { write_file(file(f), bytes); }
    void ground() const
    {
        put("terrain.hf", ground_hf());
        put("texturelist", "dirt.png\n");
        put("tilemap", std::string((size_t)1 << (2 * GROUND_LEVELS), '\0'));
        int n = (2 << GROUND_LEVELS) + 1;
        put("shadingx2.ppm", "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n" +
                                 std::string((size_t)n * n * 3, '\x80'));
    }
};

// The track globals a test changes, kept and put back, with the track unloaded at the end.
class TrackTest : public ::testing::Test {
  protected:
    TrackDir dir;
    std::string dir_name;
    GlobalGuard<Terrain *> terrain_guard{g_terrain};
    GlobalGuard<char *> track_dir_guard{g_track_dir};
    GlobalGuard<TrackLoadOps> ops_guard{g_track_load_ops};

    void SetUp() override
    {
        ASSERT_FALSE(dir.path.empty());
        g_terrain = &g_terrain_record;
        g_track_load_ops = TrackLoadOps{};
        dir_name = dir.name;
        g_track_dir = &dir_name[0];
    }
    // The guards put the globals back after this.
    void TearDown() override { track_unload(); }
    // Loads the test's track again (after an unload), as race start does.
    int reload()
    {
        track_unload();
        g_track_dir = &dir_name[0];
        return track_load();
    }
};

} // namespace race_test
