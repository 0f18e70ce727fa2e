// Data tool: packs a folder into a ".vok" archive, and writes the game-data digest source.
//
//   vokpack create OUT.vok DIR     every regular file under DIR, named relative to it; the
//                                  same files always give the same archive (no time stamps,
//                                  members in name order)
//   vokpack digest ARCHIVE OUT.cpp the source defining g_vfs_game_data_digest, the digest of
//                                  the archive's first MiB; OUT.cpp is rewritten only when
//                                  its text changes, so an unchanged archive rebuilds nothing;
//                                  a file that is not an archive is refused
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/rmd160.h"
#include "engine/vfs/vfs.h"

namespace fs = std::filesystem;

static int create(const char *out, const char *dir)
{
    std::error_code ec;
    std::vector<std::string> names;
    fs::recursive_directory_iterator it(dir, ec), end;
    if (ec) {
        fprintf(stderr, "vokpack: can't list '%s'\n", dir);
        return 0;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            fprintf(stderr, "vokpack: can't list '%s'\n", dir);
            return 0;
        }
        if (it->is_regular_file(ec))
            names.push_back(it->path().lexically_relative(dir).generic_string());
    }
    std::vector<std::vector<char>> data(names.size());
    std::vector<VfsPackMember> members;
    for (size_t i = 0; i < names.size(); i++) {
        std::ifstream in(fs::path(dir) / names[i], std::ios::binary);
        data[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            fprintf(stderr, "vokpack: can't read '%s'\n", names[i].c_str());
            return 0;
        }
        members.push_back({names[i].c_str(), data[i].data(), data[i].size()});
    }
    if (!vfs_pack_archive(out, members.data(), (int)members.size())) {
        fprintf(
            stderr,
            "vokpack: can't write '%s' (a bad or repeated name, too much data, or a write error)\n",
            out);
        return 0;
    }
    return 1;
}

static int digest(const char *archive, const char *out)
{
    // The digest stands for the game data the program will find; any other file here is a
    // mistake in the build, not data to vouch for.
    if (access(archive, F_OK) == 0 && !vfs_is_archive(archive)) {
        fprintf(stderr, "vokpack: '%s' is not an archive\n", archive);
        return 0;
    }
    uint8_t d[RMD160_DIGEST_SIZE];
    if (!vfs_digest_game_data(archive, d)) {
        fprintf(stderr, "vokpack: can't read '%s'\n", archive);
        return 0;
    }
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(d, hex);
    std::string text = "// The expected digest of the game data's first MiB (written by vokpack).\n"
                       "#include \"engine/vfs/vfs.h\"\n\n"
                       "const char g_vfs_game_data_digest[] = \"" +
                       std::string(hex) + "\";\n";
    std::ifstream old(out, std::ios::binary);
    std::string current((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (current == text)
        return 1;
    std::string temp = std::string(out) + ".tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    int ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && fclose(f) != 0)
        ok = 0;
    if (ok && rename(temp.c_str(), out) != 0)
        ok = 0;
    if (!ok) {
        remove(temp.c_str());
        fprintf(stderr, "vokpack: can't write '%s'\n", out);
    }
    return ok;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "create") == 0)
        return create(argv[2], argv[3]) ? 0 : 1;
    if (argc == 4 && strcmp(argv[1], "digest") == 0)
        return digest(argv[2], argv[3]) ? 0 : 1;
    fprintf(stderr, "usage: vokpack create OUT.vok DIR\n       vokpack digest ARCHIVE OUT.cpp\n");
    return 2;
}
