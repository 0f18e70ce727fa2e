// Data tool: packs a folder into a ".vok" archive, and writes the game-data digest source.
//
//   vokpack create OUT.vok DIR     every regular file under DIR, named relative to it; the
//                                  same files always give the same archive (no time stamps,
//                                  members in name order)
//   vokpack digest ARCHIVE OUT.cpp the source defining g_vfs_game_data_digest, the digest of
//                                  the archive's first MiB; OUT.cpp is rewritten only when
//                                  its text changes, so an unchanged archive rebuilds nothing;
//                                  a file that is not an archive is refused
//   vokpack members ARCHIVE HEADER SYMBOL OUT.cpp NAME...
//                                  the source defining SYMBOL (declared in HEADER), the digest of the named
//                                  members one after the other, each read through the file
//                                  system as the game reads "@NAME" from that archive alone;
//                                  rewritten only when its text changes
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "engine/core/rmd160.h"
#include "engine/vfs/stream.h"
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

// Writes the text as the file, unless the file already holds exactly that text (so that an
// unchanged digest rebuilds nothing).
static int write_if_changed(const char *out, const std::string &text)
{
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

static std::string digest_source(const char *comment, const char *header, const char *symbol,
                                 const uint8_t d[RMD160_DIGEST_SIZE])
{
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(d, hex);
    return std::string("// ") + comment + " (written by vokpack).\n#include \"" + header +
           "\"\n\nconst char " + symbol + "[] = \"" + hex + "\";\n";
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
    return write_if_changed(out, digest_source("The expected digest of the game data's first MiB",
                                               "engine/vfs/vfs.h", "g_vfs_game_data_digest", d));
}

// Points the file system at a folder holding only (a link to) the archive, so that "@" names
// resolve to its members and nothing of the user's own data is read.
static std::string isolate_archive(const char *archive)
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vokpack-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return "";
    std::string dir = name.data();
    std::error_code ec;
    fs::path target = fs::absolute(archive, ec);
    if (ec ||
        symlink(target.c_str(), (dir + "/" + fs::path(archive).filename().string()).c_str()) != 0) {
        fs::remove_all(dir, ec);
        return "";
    }
    setenv("KQ_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/no-user-folder").c_str(), 1);
    vfs_reset();
    return dir;
}

static int digest_members(const char *archive, const char *header, const char *symbol,
                          const char *out, char **names, int count)
{
    if (!vfs_is_archive(archive)) {
        fprintf(stderr, "vokpack: '%s' is not an archive\n", archive);
        return 0;
    }
    std::string dir = isolate_archive(archive);
    if (dir.empty()) {
        fprintf(stderr, "vokpack: can't make a folder for '%s'\n", archive);
        return 0;
    }
    RmdContext ctx;
    rmd160_init(&ctx);
    int ok = 1;
    for (int i = 0; i < count && ok; i++) {
        std::string name = std::string("@") + names[i];
        VfsStream *s = stream_open(name.c_str(), "rb");
        if (!s) {
            fprintf(stderr, "vokpack: '%s' has no member '%s'\n", archive, names[i]);
            ok = 0;
            break;
        }
        char block[1024];
        int n;
        while ((n = stream_read(s, block, (int)sizeof block)) > 0)
            rmd160_update(&ctx, block, (size_t)n);
        stream_close(s);
    }
    vfs_reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ok)
        return 0;
    rmd160_final(&ctx);
    return write_if_changed(out, digest_source("The expected digest of named game-data files",
                                               header, symbol, ctx.digest));
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "create") == 0)
        return create(argv[2], argv[3]) ? 0 : 1;
    if (argc == 4 && strcmp(argv[1], "digest") == 0)
        return digest(argv[2], argv[3]) ? 0 : 1;
    if (argc >= 7 && strcmp(argv[1], "members") == 0)
        return digest_members(argv[2], argv[3], argv[4], argv[5], argv + 6, argc - 6) ? 0 : 1;
    fprintf(stderr, "usage: vokpack create OUT.vok DIR\n       vokpack digest ARCHIVE OUT.cpp\n"
                    "       vokpack members ARCHIVE HEADER SYMBOL OUT.cpp NAME...\n");
    return 2;
}
