// Test fixture for the file system: temporary base directories and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "tests/support/temp_folder.h"

// Helpers of the file-system tests live in their own namespace: test programs link many
// test files, and inline helpers of the same name elsewhere must not meet these.
namespace vfs_test {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes pattern(size_t n, unsigned seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)((i * 7 + seed * 13 + (i >> 9)) % 251);
    return b;
}

// Bytes that hardly compress.
inline Bytes noise(size_t n, unsigned seed = 1)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        b[i] = (unsigned char)(x >> 24);
    }
    return b;
}

// A gzip file of `data`: with optional FNAME/FCOMMENT/FEXTRA/FHCRC fields, another method
// byte or flag byte when asked.
inline Bytes gzip_of(const Bytes &data, int flags = 0, int method = 8)
{
    Bytes out = {0x1F, 0x8B, (unsigned char)method, (unsigned char)flags, 0, 0, 0, 0, 0, 3};
    if (flags & 0x04) {
        out.insert(out.end(), {3, 0, 'x', 'y', 'z'});
    }
    if (flags & 0x08) {
        const char name[] = "file.txt";
        out.insert(out.end(), name, name + sizeof name);
    }
    if (flags & 0x10) {
        const char comment[] = "a comment";
        out.insert(out.end(), comment, comment + sizeof comment);
    }
    if (flags & 0x02)
        out.insert(out.end(), {0x12, 0x34});
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes body(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<unsigned char *>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = body.data();
    z.avail_out = (uInt)body.size();
    deflate(&z, Z_FINISH);
    body.resize(body.size() - z.avail_out);
    deflateEnd(&z);
    out.insert(out.end(), body.begin(), body.end());
    uLong crc = crc32(0, data.data(), (uInt)data.size());
    for (int i = 0; i < 4; i++)
        out.push_back((unsigned char)(crc >> (8 * i)));
    for (int i = 0; i < 4; i++)
        out.push_back((unsigned char)(data.size() >> (8 * i)));
    return out;
}

// A ".vok" archive of (name, data) members in the given order.
inline Bytes vok_of(const std::vector<std::pair<std::string, Bytes>> &members)
{
    std::string header;
    for (const auto &m : members)
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
    header += "-\n";
    Bytes out = bytes_of(header);
    for (const auto &m : members)
        out.insert(out.end(), m.second.begin(), m.second.end());
    return out;
}

inline void put_file(const std::string &path, const Bytes &data)
{
    vfs_make_parent_dirs(path.c_str());
    ASSERT_TRUE(test_write_file(path, data.data(), data.size())) << path;
}

// The whole file; empty when it cannot be read.
inline Bytes file_bytes(const std::string &path)
{
    return bytes_of(test_file_text(path));
}

// Everything a stream gives, in reads of `chunk` bytes (0: byte by byte with stream_getc).
inline Bytes read_stream(VfsStream *s, int chunk = 4096)
{
    Bytes out;
    if (!chunk) {
        for (int c; (c = stream_getc(s)) >= 0;)
            out.push_back((unsigned char)c);
        return out;
    }
    Bytes buf((size_t)chunk);
    for (int n; (n = stream_read(s, buf.data(), chunk)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
}

// Opens, reads whole and closes an "@" name; `opened` tells whether it opened.
inline Bytes read_name(const std::string &name, bool *opened = nullptr, int chunk = 4096)
{
    VfsStream *s = stream_open(name.c_str(), "rb");
    if (opened)
        *opened = s != nullptr;
    if (!s)
        return Bytes();
    Bytes out = read_stream(s, chunk);
    stream_close(s);
    return out;
}

// Temporary base directories: the user folder ($XDG_DATA_HOME/Kestrun/) and KQ_HOME, both
// under one folder removed afterwards; the file system starts afresh for every test.
class VfsHome : public ::testing::Test {
  protected:
    TestHome home;
    std::string root, user, kq;

    void SetUp() override
    {
        ASSERT_TRUE(home.make(true, "vfs"));
        root = home.root;
        user = home.user;
        kq = home.kq;
    }

    void TearDown() override { home.remove(); }
};

} // namespace vfs_test
