// Track files for the terrain tests: a private data tree, small files and streams over texts.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "tests/support/temp_folder.h"

namespace terrain_test {

// The data tree of this test process: a temporary base directory that only the test's own
// files reach (and no user folder), so pictures named by the files under test are found only
// when a test puts them there. Call before anything opens a file. The path ends in "/".
inline const std::string &data_tree()
{
    return test_data_tree();
}

// A fresh folder in the data tree: its physical path and its "@" name, without trailing "/".
struct TrackDir {
    std::string path;
    std::string at;
};

inline TrackDir track_dir()
{
    TrackDir out;
    const std::string &root = data_tree();
    std::string pattern = root + "track-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (root.empty() || !mkdtemp(name.data()))
        return out;
    out.path = name.data();
    out.at = "@" + out.path.substr(root.size());
    return out;
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    ASSERT_TRUE(test_write_file(path, bytes)) << path;
}

// A binary PPM of w x h pixels of one colour.
inline std::string ppm(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; i++) {
        out += (char)r;
        out += (char)g;
        out += (char)b;
    }
    return out;
}

// Messages printed since the ring head was at `head`.
inline std::vector<std::string> messages_since(int head)
{
    std::vector<std::string> out;
    for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES)
        out.push_back(g_msg_ring[i]);
    return out;
}

// Writes `text` as a file of a fresh folder, opens it as a stream, hands the stream to `read`
// and closes it; returns the messages printed meanwhile.
template <typename ReadFn>
std::vector<std::string> read_stream(const std::string &text, ReadFn read)
{
    TrackDir dir = track_dir();
    EXPECT_FALSE(dir.path.empty());
    std::string path = dir.path + "/file";
    write_file(path, text);
    int head = g_msg_head;
    VfsStream *s = stream_open(path.c_str(), "rb");
    EXPECT_NE(s, nullptr) << path;
    if (!s)
        return {};
    read(s);
    stream_close(s);
    return messages_since(head);
}

} // namespace terrain_test
