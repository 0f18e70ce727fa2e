// Tests of the vokpack tool: deterministic archives of a folder, and the digest source file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/rmd160.h"
#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "tests/support/temp_folder.h"

namespace {

// Runs the built vokpack program through the shell and judges it by its exit status, its error
// output and the files it leaves behind. Each test works in a temporary folder of its own: the
// helpers write input files there, run a command, then read the result back. Expected digests are
// computed in this process with the engine's own functions, so the tool's text is compared with a
// second calculation instead of a stored constant.
const std::string TOOL = std::string(KESTRUN_BINARY_DIR) + "/vokpack";

// The command goes through a shell, so callers can add redirections and variable assignments. The
// wait status is unpacked to the plain exit code; anything but a normal exit gives -1, which
// equals none of the exact codes expected below.
int run(const std::string &cmd)
{
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void spit(const std::string &path, const std::string &text)
{
    // The stream doesn't create folders, so they come first. The stream is a temporary that closes
    // at the end of its statement, so the bytes are written out before the next command runs.
    vfs_make_parent_dirs(path.c_str());
    std::ofstream(path, std::ios::binary) << text;
}

class VokpackTool : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override
    {
        root = test_make_temp_folder("vokpack");
        // A fatal failure here skips the test body, which would otherwise build paths from an
        // empty root and write at the top of the file system.
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override
    {
        vfs_reset();
        test_remove_folder(root);
    }
};

} // namespace

TEST_F(VokpackTool, SameFilesGiveTheSameArchive)
{
    // the same files written in another order (other inode and time stamps)
    spit(root + "/a/tracks/mx/desc", "Motocross park\n");
    spit(root + "/a/Fonts/font.png", std::string(3000, 'F'));
    spit(root + "/a/zero", "");
    spit(root + "/b/zero", "");
    spit(root + "/b/Fonts/font.png", std::string(3000, 'F'));
    // Puts the last file's time stamp at least a second after the others, so a stamp stored in the
    // archive would make the two differ.
    sleep(1);
    spit(root + "/b/tracks/mx/desc", "Motocross park\n");
    ASSERT_EQ(run(TOOL + " create " + root + "/one.vok " + root + "/a"), 0);
    ASSERT_EQ(run(TOOL + " create " + root + "/two.vok " + root + "/b"), 0);
    std::string one = slurp(root + "/one.vok");
    EXPECT_EQ(one, slurp(root + "/two.vok"));
    // The header has a "size name" line for each member and ends with "-"; the + 2 keeps that end
    // line. Capitals sort before small letters, and the empty file still gets its line.
    EXPECT_EQ(one.substr(0, one.find("-\n") + 2),
              "3000 Fonts/font.png\n15 tracks/mx/desc\n0 zero\n-\n");

    // and the game's file system reads it
    mkdir((root + "/kq").c_str(), 0755);
    rename((root + "/one.vok").c_str(), (root + "/kq/one.vok").c_str());
    setenv("KQ_HOME", (root + "/kq").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/none").c_str(), 1);
    // Comes after both variables are set, so that the open below is answered from the new folders.
    vfs_reset();
    VfsStream *s = stream_open("@tracks/mx/desc", "rb");
    ASSERT_NE(s, nullptr);
    char line[64];
    ASSERT_NE(stream_gets(s, line, sizeof line), nullptr);
    EXPECT_STREQ(line, "Motocross park\n");
    stream_close(s);
}

TEST_F(VokpackTool, DigestSourceChangesOnlyWithTheArchive)
{
    std::string archive = root + "/zzzz.vok", out = root + "/digest.cpp";
    // 2 << 20 is 2097152, the exact number of content bytes that follow the header.
    const std::string header = std::to_string(2 << 20) + " big.bin\n-\n";
    spit(archive, header + std::string(2 << 20, 'x'));
    ASSERT_EQ(run(TOOL + " digest " + archive + " " + out), 0);
    uint8_t d[20];
    ASSERT_EQ(vfs_digest_game_data(archive.c_str(), d), 1);
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(d, hex);
    std::string text = slurp(out);
    EXPECT_NE(text.find("const char g_vfs_game_data_digest[] = \"" + std::string(hex) + "\";"),
              std::string::npos);

    struct stat before, after;
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    // Only whole seconds are compared below, so a rewrite must fall into a later second to be
    // noticed.
    sleep(1);
    ASSERT_EQ(run(TOOL + " digest " + archive + " " + out), 0);
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec); // unchanged archive: file untouched

    // Name and size stay the same; only the contents can change the digest.
    spit(archive, header + std::string(2 << 20, 'y'));
    ASSERT_EQ(run(TOOL + " digest " + archive + " " + out), 0);
    EXPECT_NE(slurp(out), text);
}

TEST_F(VokpackTool, FailuresExitNonZero)
{
    EXPECT_EQ(run(TOOL + " 2>/dev/null"), 2);
    EXPECT_EQ(run(TOOL + " create " + root + "/x.vok " + root + "/missing 2>/dev/null"), 1);
    EXPECT_EQ(run(TOOL + " digest " + root + "/missing.vok " + root + "/d.cpp 2>/dev/null"), 1);
    spit(root + "/dup/Skin.png", "1");
    // The names differ only in case, which the tool must refuse. This needs a case-sensitive file
    // system; elsewhere the second write would replace the first.
    spit(root + "/dup/skin.png", "2");
    EXPECT_EQ(run(TOOL + " create " + root + "/x.vok " + root + "/dup 2>/dev/null"), 1);
    EXPECT_NE(access((root + "/x.vok").c_str(), F_OK), 0);
}

// A digest vouches for game data, so a file that is not an archive is refused with one line.
TEST_F(VokpackTool, DigestRefusesAFileThatIsNotAnArchive)
{
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"plain bytes", std::string(4096, 'x')},
        {"empty file", ""},
        {"header without its end line", "12 a.bin\n"},
        {"size that is not a number", "x2 a.bin\n-\n"},
    };
    for (const auto &c : cases) {
        std::string file = root + "/not.vok", out = root + "/d.cpp", err = root + "/err.txt";
        spit(file, c.bytes);
        EXPECT_NE(run(TOOL + " digest " + file + " " + out + " 2>" + err), 0) << c.what;
        // Comparing the whole error output also proves that nothing else was printed.
        EXPECT_EQ(slurp(err), "vokpack: '" + file + "' is not an archive\n") << c.what;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << c.what << ": no digest source written";
    }
}

// The members' digest covers their decoded contents one after the other, whatever else the
// caller's own data folders hold, and a missing member fails.
TEST_F(VokpackTool, MembersDigestCoversTheNamedMembersInOrder)
{
    std::string dir = root + "/in", archive = root + "/data.vok", out = root + "/shapes.cpp";
    spit(dir + "/a.shp", "1\n0 0 0 1 1 25000 2500\n");
    spit(dir + "/b.shp", "0\n");
    spit(dir + "/c.txt", "not digested");
    ASSERT_EQ(run(TOOL + " create " + archive + " " + dir), 0);
    // A file of the same name in the user folder must not count.
    spit(root + "/xdg/Kestrun/a.shp", "a user's own shape\n");
    std::string env = "XDG_DATA_HOME=" + root + "/xdg ";
    ASSERT_EQ(run(env + TOOL + " members " + archive + " shell/main.h g_test_digest " + out +
                  " a.shp b.shp"),
              0);
    RmdContext ctx;
    rmd160_init(&ctx);
    // The contents of a.shp and then b.shp, with no names, sizes or separators between them.
    std::string both = "1\n0 0 0 1 1 25000 2500\n0\n";
    rmd160_update(&ctx, both.data(), both.size());
    rmd160_final(&ctx);
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(ctx.digest, hex);
    std::string text = slurp(out);
    EXPECT_NE(text.find("#include \"shell/main.h\""), std::string::npos) << text;
    EXPECT_NE(text.find("const char g_test_digest[] = \"" + std::string(hex) + "\";"),
              std::string::npos)
        << text;
    EXPECT_NE(run(TOOL + " members " + archive + " shell/main.h g_test_digest " + out +
                  " a.shp missing.shp 2>/dev/null"),
              0);
    EXPECT_NE(run(TOOL + " members " + dir + "/c.txt shell/main.h g_test_digest " + out +
                  " a.shp 2>/dev/null"),
              0);
}
