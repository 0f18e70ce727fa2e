// Tests of the file system's naming layer: paths, base directories, the index and archives,
// renames, the archive writer and the start-up game-data check.
#include <climits>
#include <cstring>
#include <unistd.h>

#include "engine/core/msg.h"
#include "engine/core/rmd160.h"
#include "tests/engine/vfs_home.h"

using namespace vfs_test;

// The digest of the first MiB of the archive that game_data_archive() makes.
extern const char g_vfs_game_data_digest[] = "dbeea07421581a20f10910ba81b5b9c0cf534165";

namespace {

// A deterministic archive of 1.5 MiB (the check digests only its first MiB).
Bytes game_data_archive()
{
    // The first MiB holds the header, the 1000 bytes of the font and the start of big.bin, so
    // about half a MiB is left at the end for changes the check must not notice.
    return vok_of({{"fonts/font.png", pattern(1000, 3)}, {"big.bin", pattern(1536 * 1024, 5)}});
}

// Gives the program's folder with its final slash, the form base directories have. If the link
// can't be read, the buffer is empty, rfind gives npos, npos + 1 wraps to 0 and the result is
// empty.
std::string exe_folder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, which is why one byte was held back above.
    buf[n > 0 ? n : 0] = 0;
    std::string s(buf);
    return s.substr(0, s.rfind('/') + 1);
}

// Holds copies of an entry's fields, so a listing does not depend on the index staying as it was.
struct Listed {
    std::string name;
    int size;
    int priority;
};

std::vector<Listed> listing()
{
    std::vector<Listed> out;
    // The index gives null for the first position past its end, and that ends the loop without a
    // separate count.
    for (int i = 0; const FileIndexEntry *e = vfs_index_entry(i); i++)
        out.push_back({e->name, e->size, e->priority});
    return out;
}

} // namespace

TEST(VfsPaths, JoinTurnsBackslashesAndCollapsesSlashes)
{
    struct Case {
        const char *a;
        const char *b;
        const char *want;
    };
    // The two parts are put together without adding a separator: "a\b" and "c" give "a/bc". Runs
    // of slashes are collapsed after joining, so a slash on both sides of the seam becomes one.
    const Case CASES[] = {
        {"C:/games/", "/", "C:/games/"},
        {"C://games", "/", "C:/games/"},
        {"a\\b", "c", "a/bc"},
        {"a\\\\b/", "//c", "a/b/c"},
        {"", "", ""},
        {"/x/", "y//z", "/x/y/z"},
    };
    for (const Case &c : CASES) {
        char *j = vfs_join_path(c.a, c.b);
        ASSERT_NE(j, nullptr);
        EXPECT_STREQ(j, c.want) << c.a << " + " << c.b;
        free(j);
    }
    EXPECT_EQ(vfs_join_path(nullptr, "x"), nullptr);
    EXPECT_EQ(vfs_join_path("x", nullptr), nullptr);
}

TEST(VfsPaths, CleanNameRefusesEscapes)
{
    struct Case {
        const char *rel;
        const char *want; // null: refused
    };
    // Only a whole component of two dots is refused, so "a..b" and "..x" pass. Backslashes count
    // as separators here, which is why "..\x" and "\etc" are refused like their slash forms.
    const Case CASES[] = {
        {"tracks\\mx\\desc", "tracks/mx/desc"},
        {"a..b/c", "a..b/c"},
        {"..x", "..x"},
        {".", "."},
        {"../x", nullptr},
        {"a/../b", nullptr},
        {"a/..", nullptr},
        {"..\\x", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc", nullptr},
    };
    for (const Case &c : CASES) {
        char *got = vfs_clean_name(c.rel);
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.rel;
        else
            EXPECT_EQ(got, nullptr) << c.rel;
        free(got);
    }
}

TEST(VfsPaths, NameOrderIgnoresAsciiCaseAndPutsHighBytesFirst)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    // High bytes sort as negative values, below even the terminating zero, so "a\x80" comes before
    // "a". Letters fold to lower case: "[" is 91, below 'a' at 97, but it would sort after 'A' at
    // 65.
    const Case CASES[] = {
        {"Models/Bike.ZV", "models/bike.zv", 0},
        {"a", "ab", -1},
        {"a\x80", "a", -1},
        {"a\xff", "aa", -1},
        {"b", "A", 1},
        {"_", "a", -1},
        {"[", "a", -1},
        {"\xc4", "\xe4", -1},
    };
    for (const Case &c : CASES) {
        int r = vfs_name_compare(c.a, c.b);
        // Only the sign is promised, so any result is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        // Swapping the arguments must flip the sign; sorting and binary search both rely on that.
        EXPECT_EQ(-((r > 0) - (r < 0)),
                  (vfs_name_compare(c.b, c.a) > 0) - (vfs_name_compare(c.b, c.a) < 0));
    }
}

TEST_F(VfsHome, BaseDirectoriesUserFolderFirst)
{
    EXPECT_EQ(vfs_base_dir(0), user);
    EXPECT_EQ(vfs_base_dir(1), kq);
    EXPECT_EQ(vfs_base_dir(2), nullptr);
    EXPECT_EQ(vfs_base_dir(-1), nullptr);
    // Null stands for an unset variable and "" for one set to nothing; both must lead to the same
    // folder.
    for (const char *value : {(const char *)nullptr, ""}) {
        // without KQ_HOME (or with an empty one) the program's folder takes its place
        if (value)
            setenv("KQ_HOME", value, 1);
        else
            unsetenv("KQ_HOME");
        // The base directories are remembered, so a changed environment counts only after a reset.
        vfs_reset();
        ASSERT_NE(vfs_base_dir(1), nullptr);
        EXPECT_EQ(std::string(vfs_base_dir(1)), exe_folder());
    }
    // A relative XDG_DATA_HOME is not accepted, so the user folder falls back to .local/share
    // under HOME.
    setenv("XDG_DATA_HOME", "relative/dir", 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    vfs_reset();
    EXPECT_EQ(std::string(vfs_base_dir(0)), root + "/home/.local/share/Kestrun/");
}

TEST_F(VfsHome, ArchiveHeaderLines)
{
    struct Case {
        const char *what;
        Bytes archive;
        std::vector<std::pair<std::string, int>> members; // name and size; empty: bad archive
    };
    Bytes twelve = pattern(12);
    // Built by hand because vok_of writes a space. The doubled slash in the name must come out
    // single in the index.
    Bytes tabbed = bytes_of("12\tmodels//bike.zv\n-\n");
    tabbed.insert(tabbed.end(), twelve.begin(), twelve.end());
    // One bad header line rejects the whole archive, even after a good one. In the offsets row,
    // 2147483600 + 100 is 2147483700, past the largest int of 2147483647.
    std::vector<Case> cases = {
        {"space separator", vok_of({{"models//bike.zv", twelve}}), {{"models/bike.zv", 12}}},
        {"tab separator", tabbed, {{"models/bike.zv", 12}}},
        {"letter first", bytes_of("12 a\nx3 b\n-\n"), {}},
        {"carriage returns", bytes_of("12 a\r\n-\r\n"), {}},
        {"negative size", bytes_of("-3 a\n-\n"), {}},
        {"no end line", bytes_of("12 a\n"), {}},
        {"last line without feed", bytes_of("12 a\n-"), {}},
        {"offsets past 2^31", bytes_of("2147483600 a\n100 b\n-\n"), {}},
        {"name with spaces", bytes_of("0 my file.txt\n-\n"), {{"my file.txt", 0}}},
    };
    // The header is sound but the data stops after the 5 bytes of "a". Only "b" is dropped, and
    // the archive still counts as readable.
    Bytes cut = bytes_of("5 a\n100 b\n-\n");
    Bytes five = pattern(5);
    cut.insert(cut.end(), five.begin(), five.end());
    cases.push_back({"member past the end", cut, {{"a", 5}}});
    for (auto &c : cases) {
        vfs_reset();
        // The distance from the first element is the case number, so each case gets a folder of
        // its own and never sees an earlier archive.
        std::string dir = root + "/kq-" + std::to_string(&c - &cases[0]) + "/";
        setenv("KQ_HOME", dir.c_str(), 1);
        put_file(dir + "data.vok", c.archive);
        // Remembered so the lines written by the scan can be counted. The later difference is
        // taken modulo the ring size, which stays right when the head wraps round to a lower
        // position.
        int head = g_msg_head;
        ASSERT_EQ(vfs_build_index(), 1);
        std::vector<Listed> got = listing();
        std::vector<std::pair<std::string, int>> members;
        // Priorities 0 and 1 are plain files in the two base directories, among them data.vok
        // itself. Archive members start at 2.
        for (const Listed &l : got)
            if (l.priority >= 2)
                members.push_back({l.name, l.size});
        EXPECT_EQ(members, c.members) << c.what;
        // a damaged archive says so in one line; a readable one says nothing
        int lines = (g_msg_head - head + MSG_RING_LINES) % MSG_RING_LINES;
        bool damaged = c.members.empty();
        EXPECT_EQ(lines, damaged ? 1 : 0) << c.what;
        if (damaged && lines == 1) {
            EXPECT_STREQ(msg_get_line(1),
                         ("Warning: damaged archive '" + dir + "data.vok' passed over").c_str())
                << c.what;
        }
        EXPECT_EQ(vfs_is_archive((dir + "data.vok").c_str()), damaged ? 0 : 1) << c.what;
    }
    EXPECT_EQ(vfs_is_archive((root + "/no-such.vok").c_str()), 0);
}

TEST_F(VfsHome, MemberOffsetsFollowTheHeader)
{
    Bytes a = pattern(7, 1), b = pattern(300, 2);
    put_file(user + "pack.vok", vok_of({{"x/a.bin", a}, {"x/b.bin", b}}));
    int ia = vfs_index_find("x/a.bin"), ib = vfs_index_find("X/B.BIN");
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    // The three header lines take 10 + 12 + 2 = 24 bytes. Offsets count from the start of the
    // archive file, so the first member is at 24 and the second, after 7 bytes of data, at 31.
    int header = (int)strlen("7 x/a.bin\n300 x/b.bin\n-\n");
    EXPECT_EQ(vfs_index_entry(ia)->offset, header);
    EXPECT_EQ(vfs_index_entry(ib)->offset, header + 7);
    EXPECT_EQ(vfs_index_entry(ib)->priority, 2);
    EXPECT_EQ(std::string(vfs_index_entry(ia)->path), user + "pack.vok");
}

// The same member in patch.vok and zzzz.vok: patch.vok orders first, so its member has the
// lower priority; a plain file of the name wins over both.
TEST_F(VfsHome, PriorityOfArchivesAndPlainFiles)
{
    // Written before patch.vok, so the order of creation can't be what makes patch.vok win.
    put_file(user + "zzzz.vok", vok_of({{"skin.png", bytes_of("from zzzz")}}));
    put_file(user + "patch.vok", vok_of({{"skin.png", bytes_of("from patch")}}));
    EXPECT_EQ(read_name("@skin.png"), bytes_of("from patch"));
    const FileIndexEntry *e = vfs_index_entry(vfs_index_find("skin.png"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->priority, 2);
    // An archive is also listed as an ordinary file, here with the priority of the user folder.
    EXPECT_EQ(vfs_index_entry(vfs_index_find("patch.vok"))->priority, 0);

    // Placed in the second base directory on purpose: priority 1 still beats the archive member at
    // 2, although that archive lies in the user folder.
    put_file(kq + "skin.png", bytes_of("plain"));
    // The index was built by the reads above and would not show the new file without a reset.
    vfs_reset();
    EXPECT_EQ(read_name("@skin.png"), bytes_of("plain"));
    EXPECT_EQ(vfs_index_entry(vfs_index_find("skin.png"))->priority, 1);
}

TEST_F(VfsHome, CaseOnlyDuplicatesAreOneName)
{
    put_file(user + "Tracks/Desc", bytes_of("user"));
    put_file(kq + "tracks/DESC", bytes_of("kq"));
    put_file(kq + "zeta", bytes_of("z"));
    int i = vfs_index_find("TRACKS/desc");
    ASSERT_GE(i, 0);
    EXPECT_EQ(vfs_index_entry(i)->priority, 0);
    const char *const *list = vfs_list_files();
    std::vector<std::string> names;
    for (; *list; list++)
        names.push_back(*list);
    // The name keeps the spelling of the winning file, the one in the user folder; the duplicate's
    // "tracks/DESC" does not appear.
    EXPECT_EQ(names, (std::vector<std::string>{"Tracks/Desc", "zeta"}));
    // not found under its exact name in kq, the file still opens through the index
    EXPECT_EQ(read_name("@tracks/desc"), bytes_of("user"));
}

TEST_F(VfsHome, FindOnEmptyIndexAndPastTheEnd)
{
    EXPECT_EQ(vfs_index_find("anything"), -1);
    EXPECT_EQ(vfs_list_files()[0], nullptr);
    // The lookups above already built an empty index, so it has to be dropped before the new files
    // can be found.
    vfs_reset();
    put_file(kq + "b", bytes_of("1"));
    put_file(kq + "d", bytes_of("2"));
    // The misses fall before, between and after the two entries, the places where a binary search
    // can go wrong at its edges.
    EXPECT_EQ(vfs_index_find("a"), -1);
    EXPECT_EQ(vfs_index_find("c"), -1);
    EXPECT_EQ(vfs_index_find("e"), -1);
    EXPECT_EQ(vfs_index_find("d"), 1);
    EXPECT_EQ(vfs_index_find("B"), 0);
    EXPECT_EQ(vfs_index_entry(2), nullptr);
}

TEST_F(VfsHome, DescribeEntryCutsToTheBuffer)
{
    put_file(kq + "models/bike.zv", bytes_of("x"));
    char buf[16];
    // Filling the buffer first means a missing terminator can't be hidden by zeros already there.
    memset(buf, 'Z', sizeof buf);
    ASSERT_EQ(vfs_describe_entry(0, buf, sizeof buf), 1);
    // The full text begins with 18 characters before the path, so 16 bytes hold 15 of them,
    // "models/bike.zv" and a space, plus the terminator.
    EXPECT_EQ(strlen(buf), 15u);
    EXPECT_EQ(std::string(buf), std::string("models/bike.zv -> ").substr(0, 15));
    char big[1024];
    ASSERT_EQ(vfs_describe_entry(0, big, sizeof big), 1);
    EXPECT_EQ(std::string(big), "models/bike.zv -> " + kq + "models/bike.zv");
    EXPECT_EQ(vfs_describe_entry(1, big, sizeof big), 0);
    EXPECT_EQ(vfs_describe_entry(-1, big, sizeof big), 0);
}

// Links to folders are not followed (a link to an ancestor would recurse for ever); links
// to files are indexed like the files; other kinds of file are not.
TEST_F(VfsHome, ScanSkipsFolderLinksAndSpecialFiles)
{
    put_file(kq + "a/b/file.txt", bytes_of("data"));
    // The link points at the base directory that contains it; following it would give
    // a/b/loop/a/b/loop and so on.
    ASSERT_EQ(symlink(kq.c_str(), (kq + "a/b/loop").c_str()), 0);
    ASSERT_EQ(symlink((kq + "a/b/file.txt").c_str(), (kq + "link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((kq + "fifo").c_str(), 0600), 0);
    std::vector<std::string> names;
    for (const Listed &l : listing())
        names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a/b/file.txt", "link.txt"}));
    EXPECT_EQ(read_name("@link.txt"), bytes_of("data"));
}

TEST_F(VfsHome, RenameNeverReplacesAndStaysInside)
{
    put_file(user + "demos/default.kqdemo", bytes_of("new race"));
    put_file(user + "demos/best.kqdemo", bytes_of("old race"));
    // The target exists, so the rename reports 0. The source must survive too, since the next
    // rename moves it.
    EXPECT_EQ(vfs_rename("@demos/default.kqdemo", "@demos/best.kqdemo"), 0);
    EXPECT_EQ(file_bytes(user + "demos/best.kqdemo"), bytes_of("old race"));
    EXPECT_EQ(vfs_rename("@demos/default.kqdemo", "@demos/second.kqdemo"), 1);
    EXPECT_EQ(file_bytes(user + "demos/second.kqdemo"), bytes_of("new race"));
    // file_bytes gives nothing for a file that can't be read, so empty here means the old name is
    // gone.
    EXPECT_TRUE(file_bytes(user + "demos/default.kqdemo").empty());
    EXPECT_EQ(vfs_rename("@demos/second.kqdemo", "@../escaped"), 0);
    EXPECT_EQ(vfs_rename("@missing", "@other"), 0);
    // PATH_MAX characters after the "@" are too long before a base directory is even put in front.
    std::string longname = "@" + std::string(PATH_MAX, 'n');
    EXPECT_EQ(vfs_rename("@demos/second.kqdemo", longname.c_str()), 0);
    // Without the "@" both names are taken as they stand, and the target may lie outside the base
    // directories.
    EXPECT_EQ(vfs_rename((user + "demos/second.kqdemo").c_str(), (root + "/moved").c_str()), 1);
}

TEST(VfsUserFolder, UrlIsPercentEncoded)
{
    char *url = vfs_folder_url("/home/r d/.local/share/Kestrun");
    EXPECT_STREQ(url, "file:///home/r%20d/.local/share/Kestrun");
    free(url);
    // The percent sign itself must be encoded, or "%b#" would be read as an escape. The two-byte
    // UTF-8 letter becomes two escapes, with upper-case hex digits.
    url = vfs_folder_url("/a%b#\xc3\xa9");
    EXPECT_STREQ(url, "file:///a%25b%23%C3%A9");
    free(url);
}

// The archive writer: members in index order whatever the input order, names checked.
TEST_F(VfsHome, PackArchiveIsDeterministicAndReadable)
{
    Bytes a = pattern(100, 1), b = pattern(5000, 2), c;
    // A null data pointer is accepted together with a size of 0.
    VfsPackMember m1[] = {{"tracks/mx/desc", a.data(), a.size()},
                          {"Fonts/font.png", b.data(), b.size()},
                          {"empty", nullptr, 0}};
    // The same members in another order; byte-equal archives then show that the input order has no
    // effect.
    VfsPackMember m2[] = {m1[2], m1[0], m1[1]};
    ASSERT_EQ(vfs_pack_archive((kq + "one.vok").c_str(), m1, 3), 1);
    ASSERT_EQ(vfs_pack_archive((kq + "two.vok").c_str(), m2, 3), 1);
    Bytes one = file_bytes(kq + "one.vok");
    EXPECT_EQ(one, file_bytes(kq + "two.vok"));
    // The header is 8 + 20 + 19 + 2 = 49 bytes, so the first 80 hold all of it. "empty" comes
    // before "Fonts" because case is ignored; in plain byte order the capital F would be first.
    std::string head(one.begin(), one.begin() + 80);
    EXPECT_EQ(head.substr(0, head.find("-\n") + 2),
              "0 empty\n5000 Fonts/font.png\n100 tracks/mx/desc\n-\n");
    EXPECT_EQ(read_name("@tracks/mx/desc"), a);
    EXPECT_EQ(read_name("@fonts/font.png"), b);
    // An empty result alone could also mean the name was not found; the flag separates the two.
    bool opened = false;
    EXPECT_TRUE(read_name("@empty", &opened).empty());
    EXPECT_TRUE(opened);

    // A line feed would split a header line in two; the other names are absolute, have empty or
    // dot components, or contain a tab or backslash.
    const char *BAD[] = {"",       "/abs", "a//b",       "a/",        "../x",
                         "a/../b", "./a",  "line\nfeed", "tab\there", "a\\b"};
    for (const char *name : BAD) {
        VfsPackMember m = {name, a.data(), a.size()};
        EXPECT_EQ(vfs_pack_archive((kq + "bad.vok").c_str(), &m, 1), 0) << name;
    }
    // The two spellings of one name are kept apart by "x", so comparing neighbours in input order
    // would miss them.
    VfsPackMember dup[] = {
        {"Skin.png", a.data(), 1}, {"x", a.data(), 1}, {"skin.PNG", a.data(), 1}};
    EXPECT_EQ(vfs_pack_archive((kq + "bad.vok").c_str(), dup, 3), 0);
    // None of the refused calls may leave a file behind, not even a partial one.
    EXPECT_NE(access((kq + "bad.vok").c_str(), F_OK), 0);
    EXPECT_EQ(vfs_pack_archive((root + "/no/such/dir/x.vok").c_str(), m1, 3), 0);
}

TEST_F(VfsHome, GameDataCheckDigestsTheFirstMegabyte)
{
    Bytes archive = game_data_archive();
    uint8_t digest[20];
    put_file(kq + "zzzz.vok", archive);
    ASSERT_EQ(vfs_digest_game_data((kq + "zzzz.vok").c_str(), digest), 1);
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(digest, hex);
    // Checked first, so that a change in the fixture's bytes is reported as such and not as a
    // failure of vfs_init below.
    ASSERT_STREQ(hex, g_vfs_game_data_digest) << "the fixture archive changed";

    // Removed from the inside out, as rmdir takes only empty folders, so that vfs_init has to
    // create the user folder itself.
    rmdir((root + "/xdg/Kestrun").c_str());
    rmdir((root + "/xdg").c_str());
    EXPECT_EQ(vfs_init(), 1);
    struct stat st;
    EXPECT_EQ(stat(user.c_str(), &st), 0); // the user folder was made

    // bytes after the first MiB are not checked; a byte inside it is
    Bytes tail = archive;
    tail[VFS_GAME_DATA_CHECK_BYTES + 10] ^= 1;
    put_file(kq + "zzzz.vok", tail);
    EXPECT_EQ(vfs_init(), 1);
    Bytes changed = archive;
    // The last byte that counts, at index size - 1; flipping one bit of it is enough to fail the
    // check.
    changed[VFS_GAME_DATA_CHECK_BYTES - 1] ^= 1;
    put_file(kq + "zzzz.vok", changed);
    EXPECT_EQ(vfs_init(), 0);

    // the user folder's copy is tried first, and an intact one there is enough
    put_file(user + "zzzz.vok", archive);
    // The copy in the second base directory is still the changed one, so success can only come
    // from the user folder.
    EXPECT_EQ(vfs_init(), 1);
    // a short archive is digested whole: it can't match the digest of a longer one
    put_file(user + "zzzz.vok", Bytes(archive.begin(), archive.begin() + 1000));
    // Both copies are cut short, so neither folder can satisfy the check.
    put_file(kq + "zzzz.vok", Bytes(archive.begin(), archive.begin() + 1000));
    EXPECT_EQ(vfs_init(), 0);
    // The expected value is computed straight from the same 1000 bytes, which shows that a short
    // file is digested as it is, without padding up to a MiB.
    RmdContext ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, archive.data(), 1000);
    rmd160_final(&ctx);
    ASSERT_EQ(vfs_digest_game_data((kq + "zzzz.vok").c_str(), digest), 1);
    EXPECT_EQ(memcmp(digest, ctx.digest, 20), 0);
    // a folder of that name is not game data
    EXPECT_EQ(vfs_digest_game_data(kq.c_str(), digest), 0);
}
