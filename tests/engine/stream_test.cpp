// Tests of streams: name resolution, archive members, gzip and scrambled data, line and
// block reads, seeking, and saves that never lose the old file.
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/vfs/scram.h"
#include "engine/vfs/scram_write.h"
#include "tests/engine/vfs_home.h"
#include "tests/support/file_limit.h"
#include "tests/support/temp_folder.h"

using namespace vfs_test;

namespace {

// Writes files, archives and compressed or scrambled data into temporary folders and checks what
// the stream functions read from or leave in them. Test bytes pass through a builder such as this
// one, which scrambles by way of a temporary file, then through put_file() to disk and back
// through stream_open() or read_name(). Names starting with "@" are looked up in the user folder
// and the kq folder, while other names are physical paths. Tests that change folders or add
// archives between opens call vfs_reset() before the next lookup.
Bytes scrambled_of(const Bytes &data)
{
    ScramPublicKey pub;
    EXPECT_EQ(scram_public_key(scram_current_key(), &pub), 1);
    uint8_t key[32];
    // A fixed key, so the key bytes are the same in every run.
    for (int i = 0; i < 32; i++)
        key[i] = (uint8_t)(i * 3 + 1);
    FILE *f = tmpfile();
    EXPECT_EQ(scram_write(f, data.data(), data.size(), &pub, key), 1);
    // The position after the write is the length of the output, so it has to be taken before the
    // rewind.
    Bytes out((size_t)ftell(f));
    // C requires a reposition between writing and reading on the same FILE.
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    fclose(f);
    return out;
}

} // namespace

// Where an "@" name is found, and in which form.
TEST_F(VfsHome, ResolutionOrder)
{
    Bytes plain = bytes_of("plain text"), zipped = bytes_of("zipped text");
    struct Case {
        const char *what;
        // The first letter picks the folder, U for the user folder and K for the other; the loop
        // below cuts off these two characters.
        std::vector<std::pair<std::string, Bytes>> files; // base-relative paths
        Bytes want;
        int gzip;
    };
    const std::string U = "U/", K = "K/";
    // The gzip forms hold "zipped text" and the plain ones "plain text", so the bytes read show
    // which candidate won. "a.txt/inner" exists only to make a.txt a folder.
    std::vector<Case> cases = {
        {"gzip form in the user folder",
         {{U + "a.txt.gz", gzip_of(zipped)}, {K + "other", plain}},
         zipped,
         1},
        {"the user folder's gzip form beats a later folder's plain file",
         {{U + "a.txt.gz", gzip_of(zipped)}, {K + "a.txt", plain}},
         zipped,
         1},
        {"gzip form only inside an archive",
         {{K + "p.vok", vok_of({{"a.txt.gz", gzip_of(zipped)}})}},
         zipped,
         1},
        {"gzip member of priority 2 beats plain member of priority 3",
         {{U + "a.vok", vok_of({{"a.txt.gz", gzip_of(zipped)}})},
          {U + "b.vok", vok_of({{"a.txt", plain}})}},
         zipped,
         1},
        {"both of priority 2: the plain member wins",
         {{U + "a.vok", vok_of({{"a.txt.gz", gzip_of(zipped)}, {"a.txt", plain}})}},
         plain,
         0},
        {"a folder named like the file is passed over",
         {{U + "a.txt/inner", plain}, {K + "a.txt.gz", gzip_of(zipped)}},
         zipped,
         1},
    };
    for (const Case &c : cases) {
        // The distance from the first element is the case's index. A folder of its own keeps one
        // case's files out of the next case's lookup.
        std::string dir = root + "/case" + std::to_string(&c - &cases[0]);
        setenv("XDG_DATA_HOME", (dir + "/xdg").c_str(), 1);
        setenv("KQ_HOME", (dir + "/kq").c_str(), 1);
        // The reset follows the two setenv calls, so that the lookup below starts from this case's
        // folders and not the previous ones.
        vfs_reset();
        for (const auto &f : c.files) {
            std::string base = f.first[0] == 'U' ? dir + "/xdg/Kestrun/" : dir + "/kq/";
            put_file(base + f.first.substr(2), f.second);
        }
        VfsStream *s = stream_open("@a.txt", "rb");
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->gzip, c.gzip) << c.what;
        EXPECT_EQ(read_stream(s), c.want) << c.what;
        stream_close(s);
    }
}

TEST_F(VfsHome, NamesOutsideTheBaseDirectoriesAreRefused)
{
    // From the user folder, xdg/Kestrun under root, "../../secret" leads exactly to this file. It
    // exists, so a failed open comes from the name being refused and not from a missing file.
    put_file(root + "/secret", bytes_of("x"));
    bool opened = true;
    read_name("@../../secret", &opened);
    EXPECT_FALSE(opened);
    read_name("@/" + root + "/secret", &opened);
    EXPECT_FALSE(opened);
    // The backslash form has to be refused like a slash. Either of these two names, if followed
    // from the user folder, would create root/xdg/escaped, which the access() check then looks
    // for.
    EXPECT_EQ(stream_open("@..\\escaped", "wb"), nullptr);
    EXPECT_EQ(stream_open("@sub/../../escaped", "wb"), nullptr);
    EXPECT_NE(access((root + "/xdg/escaped").c_str(), F_OK), 0);
    // a physical path is the caller's own and is opened as given
    EXPECT_EQ(read_name(root + "/secret", &opened), bytes_of("x"));
}

TEST_F(VfsHome, MemberReadsStopAtTheMemberSize)
{
    Bytes a = pattern(3000, 1), b = pattern(10, 2);
    // The members lie next to each other so that a read running past the end of "a" would show up
    // as extra bytes in the result.
    put_file(kq + "m.vok", vok_of({{"a", a}, {"empty", {}}, {"b", b}}));
    for (int chunk : {0, 1, 7, 4096}) {
        EXPECT_EQ(read_name("@a", nullptr, chunk), a) << chunk;
        EXPECT_EQ(read_name("@b", nullptr, chunk), b) << chunk;
    }
    VfsStream *s = stream_open("@empty", "rb");
    ASSERT_NE(s, nullptr);
    // An empty member opens like any other and is at its end at once.
    EXPECT_EQ(stream_getc(s), -1);
    char line[8];
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    stream_close(s);

    // seeking to 0 reads the member again whole; offsets outside it are refused
    s = stream_open("@a", "rb");
    ASSERT_NE(s, nullptr);
    // 3000 is not a multiple of 999, so the last read gets only 3 bytes.
    Bytes first = read_stream(s, 999);
    EXPECT_EQ(stream_seek(s, 0), 1);
    EXPECT_EQ(read_stream(s, 64), first);
    // 2999 is the last offset accepted. Reading its one byte brings the stream to the end, yet
    // seeking to that end, 3000, is refused.
    EXPECT_EQ(stream_seek(s, 2999), 1);
    EXPECT_EQ(stream_getc(s), a[2999]);
    EXPECT_EQ(stream_seek(s, 3000), 0);
    EXPECT_EQ(stream_seek(s, -1), 0);
    // an offset past 4 GiB is refused, not wrapped round to a small one inside the member
    EXPECT_EQ(stream_seek(s, ((int64_t)1 << 32) + 5), 0);
    EXPECT_EQ(stream_getc(s), -1) << "the refused seek left the position at the end";
    stream_close(s);
}

// A gzip member followed by another member: refills stop at the member's end.
TEST_F(VfsHome, GzipMemberDoesNotReadIntoTheNextMember)
{
    // Noise hardly compresses, which keeps the gzip data larger than the input buffer; the
    // ASSERT_GT below makes sure of it.
    Bytes data = noise(100000, 4), after = bytes_of("NEXT MEMBER");
    Bytes gz = gzip_of(data);
    ASSERT_GT(gz.size(), (size_t)STREAM_GZ_IN_SIZE); // more than one refill
    put_file(kq + "g.vok", vok_of({{"data.bin.gz", gz}, {"next", after}}));
    VfsStream *s = stream_open("@data.bin", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_stream(s, 3333), data);
    // gz_read counts compressed bytes taken from the file. A refill that ignored the limit would
    // push it beyond the member and into "NEXT MEMBER".
    EXPECT_LE(s->gz_read, (int)gz.size());
    EXPECT_EQ(s->gz_limit, (int)gz.size());
    stream_close(s);
    // with the trailer cut off as well, the deflate data still ends where it should
    Bytes no_trailer(gz.begin(), gz.end() - 8);
    put_file(kq + "h.vok", vok_of({{"short.gz", no_trailer}, {"x", after}}));
    vfs_reset();
    EXPECT_EQ(read_name("@short", nullptr, 0), data);
}

TEST_F(VfsHome, GzipHeaderFields)
{
    Bytes data = bytes_of("header fields test\n");
    struct Case {
        const char *what;
        Bytes file;
        bool opens;
    };
    Bytes reserved = gzip_of(data);
    // Byte 3 of a gzip header holds the flags, and 0x20 is one of the reserved bits.
    reserved[3] = 0x20;
    Bytes cut_extra = gzip_of(data, 0x04);
    // 12 bytes are the fixed 10-byte header and the 2-byte length of the extra field, so the file
    // ends where the field's content should start.
    cut_extra.resize(12);
    // The second argument of gzip_of() is the flag byte: 0x18 is FNAME (0x08) with FCOMMENT
    // (0x10), 0x06 is FHCRC (0x02) with FEXTRA (0x04), and 0x1E is the four together.
    const Case CASES[] = {
        {"plain header", gzip_of(data), true},
        {"FNAME and FCOMMENT", gzip_of(data, 0x18), true},
        {"FEXTRA and FHCRC", gzip_of(data, 0x06), true},
        {"every field", gzip_of(data, 0x1E), true},
        {"reserved bit", reserved, false},
        {"method 7", gzip_of(data, 0, 7), false},
        {"not gzip", bytes_of("hello"), false},
        {"extra field cut", cut_extra, false},
        {"only the magic", Bytes{0x1F, 0x8B}, false},
    };
    for (const Case &c : CASES) {
        put_file(kq + "f.gz", c.file);
        bool opened = false;
        // The name is given without ".gz", so a physical path is also tried in its gzip form.
        Bytes got = read_name(kq + "f", &opened);
        EXPECT_EQ(opened, c.opens) << c.what;
        if (c.opens) {
            EXPECT_EQ(got, data) << c.what;
        }
    }
}

TEST_F(VfsHome, TruncatedGzipGivesAPrefixAndEnds)
{
    Bytes data = noise(200000, 9);
    Bytes gz = gzip_of(data);
    // The cuts fall in the middle of the data, shortly after the header, and one byte behind the
    // 10-byte header. Getting nothing at all also counts as a prefix.
    for (size_t keep : {gz.size() / 2, (size_t)30, (size_t)11}) {
        put_file(kq + "t.gz", Bytes(gz.begin(), gz.begin() + (long)keep));
        for (int chunk : {0, 5000}) {
            Bytes got = read_name("@t", nullptr, chunk);
            EXPECT_LT(got.size(), data.size()) << keep;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << keep;
        }
    }
}

TEST_F(VfsHome, GzipReadsMixSizesInOrder)
{
    Bytes data = pattern(20000, 2);
    put_file(user + "d.gz", gzip_of(data));
    VfsStream *s = stream_open("@d", "rb");
    ASSERT_NE(s, nullptr);
    Bytes got(5000);
    ASSERT_EQ(stream_read(s, got.data(), 5000), 5000);
    // Peeking holds byte 5000 back and the stream_getc() below must return that same byte. It
    // isn't added to got until after the loop, where it is inserted at index 5000.
    int peek = stream_peekc(s);
    EXPECT_EQ(peek, data[5000]);
    EXPECT_EQ(stream_getc(s), peek);
    const int SIZES[] = {1, 1023, 1024, 1025, 3, 7000};
    size_t i = 0;
    while (true) {
        // The six sizes are used in turn, with a single stream_getc() after each block, so block
        // and byte reads have to share one position. Either kind of read may be the one that meets
        // the end.
        Bytes part((size_t)SIZES[i++ % 6]);
        int n = stream_read(s, part.data(), (int)part.size());
        if (n <= 0)
            break;
        got.insert(got.end(), part.begin(), part.begin() + n);
        int c = stream_getc(s);
        if (c < 0)
            break;
        got.push_back((unsigned char)c);
    }
    got.insert(got.begin() + 5000, (unsigned char)peek);
    EXPECT_EQ(got, data);
    // A gzip stream refuses even a seek to 0, and the refusal must leave pos at the end. pos
    // counts unpacked bytes.
    EXPECT_EQ(stream_seek(s, 0), 0);
    EXPECT_EQ(s->pos, (int)data.size());
    stream_close(s);
}

TEST_F(VfsHome, GetsPeekAndReadEdges)
{
    put_file(kq + "lines", bytes_of("abcdef\nxy"));
    VfsStream *s = stream_open("@lines", "rb");
    ASSERT_NE(s, nullptr);
    char buf[4];
    // Four bytes of buffer leave room for three characters and the terminator, so "abcdef\n"
    // arrives as "abc", "def" and "\n". The last piece, "xy", ends at the end of the file without
    // a newline.
    const char *WANT[] = {"abc", "def", "\n", "xy"};
    for (const char *w : WANT) {
        ASSERT_NE(stream_gets(s, buf, 4), nullptr);
        EXPECT_STREQ(buf, w);
    }
    EXPECT_EQ(stream_gets(s, buf, 4), nullptr);
    // With room for the terminator alone the call succeeds with an empty string, even at the end
    // of the file where a larger buffer gets null.
    EXPECT_EQ(stream_gets(s, buf, 1), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(stream_peekc(s), -1);
    stream_close(s);

    s = stream_open("@lines", "rb");
    EXPECT_EQ(stream_peekc(s), 'a');
    // The peeked byte already counts in pos. Reading 3 bytes later takes the held 'a' and two new
    // ones, so pos becomes 3 and not 4.
    EXPECT_EQ(s->pos, 1);
    unsigned char one = 0xEE;
    EXPECT_EQ(stream_read(s, &one, 0), 0); // a held byte is not stored into no room
    EXPECT_EQ(one, 0xEE);
    unsigned char three[3];
    EXPECT_EQ(stream_read(s, three, 3), 3);
    EXPECT_EQ(memcmp(three, "abc", 3), 0);
    EXPECT_EQ(s->pos, 3);
    stream_close(s);
}

// ".scram" and ".gz.scram" files, directly and as members; a member's scrambled payload
// never reaches past the member, whatever its header claims.
TEST_F(VfsHome, ScrambledForms)
{
    Bytes data = pattern(40000, 6);
    // The second form is compressed first and scrambled afterwards, so a reader has to unscramble
    // before it can inflate.
    Bytes scram = scrambled_of(data), gzscram = scrambled_of(gzip_of(data));
    put_file(user + "s.bin.scram", scram);
    put_file(kq + "g.bin.gz.scram", gzscram);
    put_file(kq + "m.vok", vok_of({{"ms.bin.scram", scram}, {"mg.bin.gz.scram", gzscram}}));
    const char *NAMES[] = {"@s.bin", "@g.bin", "@ms.bin", "@mg.bin"};
    for (const char *name : NAMES) {
        for (int chunk : {0, 16, 5000}) {
            bool opened = false;
            EXPECT_EQ(read_name(name, &opened, chunk), data) << name << " " << chunk;
            EXPECT_TRUE(opened) << name;
        }
        VfsStream *s = stream_open(name, "rb");
        // Scrambled streams can't seek, not even back to the start, and this holds for loose files
        // and members alike.
        EXPECT_EQ(stream_seek(s, 0), 0);
        stream_close(s);
    }
    // the header claims 40000 bytes; the member holds the header and 10 blocks and a half
    Bytes cut(scram.begin(), scram.begin() + SCRAM_HEADER_SIZE + 168);
    put_file(kq + "c.vok", vok_of({{"cut.scram", cut}, {"after", pattern(500, 7)}}));
    // 40 bytes of a scrambled file are too few to open. The complete member "z" behind them
    // provides bytes that a read past the end of "tiny" would pick up.
    put_file(kq + "d.vok",
             vok_of({{"tiny.scram", Bytes(scram.begin(), scram.begin() + 40)}, {"z", scram}}));
    vfs_reset();
    EXPECT_EQ(read_name("@cut"), Bytes(data.begin(), data.begin() + 160));
    bool opened = true;
    read_name("@tiny", &opened);
    EXPECT_FALSE(opened);
}

TEST_F(VfsHome, WritesGoToTheFirstFolderThatTakesThem)
{
    VfsStream *s = stream_open("@setups/rider.txt", "wb");
    ASSERT_NE(s, nullptr);
    // "gear=3" and the newline make 7 characters.
    EXPECT_EQ(stream_printf(s, "%s=%d\n", "gear", 3), 7);
    EXPECT_EQ(stream_puts(s, "x\n") >= 0, true);
    // stream_putc() returns 1 for success, not the character as putc() does.
    EXPECT_EQ(stream_putc(s, 'y'), 1);
    EXPECT_EQ(stream_write(s, "zz", 2), 2u);
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_EQ(file_bytes(user + "setups/rider.txt"), bytes_of("gear=3\nx\nyzz"));

    // a user folder that can't hold files (here: a plain file in its place) is passed over
    ASSERT_TRUE(test_remove_folder(root + "/xdg/Kestrun"));
    put_file(root + "/xdg/Kestrun", bytes_of("not a folder"));
    vfs_reset();
    s = stream_open("@setups/rider.txt", "wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "kq copy");
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_EQ(file_bytes(kq + "setups/rider.txt"), bytes_of("kq copy"));
    // and with no folder that takes it, nothing opens
    ASSERT_TRUE(test_remove_folder(kq));
    put_file(root + "/kq", bytes_of("not a folder either"));
    vfs_reset();
    EXPECT_EQ(stream_open("@setups/rider.txt", "wb"), nullptr);
}

TEST_F(VfsHome, EveryWritingModeOpens)
{
    struct {
        const char *mode;
        const char *result; // of writing "new" over a file holding "old"
    } cases[] = {
        {"wb", "new"},  {"w", "new"},     {"w+b", "new"},
        {"wb+", "new"}, {"ab", "oldnew"}, {"r+b", "new"},
    };
    for (auto &c : cases) {
        // Written afresh for each mode, since the mode before it changed the content. "ab" adds to
        // these three bytes, while "r+b" starts at the front and covers them exactly.
        put_file(user + "notes.txt", bytes_of("old"));
        VfsStream *s = stream_open("@notes.txt", c.mode);
        ASSERT_NE(s, nullptr) << c.mode;
        EXPECT_GE(stream_puts(s, "new"), 0) << c.mode;
        EXPECT_EQ(stream_close(s), 1) << c.mode;
        EXPECT_EQ(file_bytes(user + "notes.txt"), bytes_of(c.result)) << c.mode;
        EXPECT_EQ(access((kq + "notes.txt").c_str(), F_OK), -1)
            << c.mode << ": written to the user folder only";
    }
}

TEST_F(VfsHome, SaveReplacesOnlyWhenComplete)
{
    put_file(user + "config", bytes_of("old settings"));
    VfsStream *s = stream_open("@config", "wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "new settings");
    EXPECT_EQ(file_bytes(user + "config"), bytes_of("old settings")); // not replaced while open
    EXPECT_EQ(stream_close(s), 1);
    EXPECT_EQ(file_bytes(user + "config"), bytes_of("new settings"));

    // a save that runs out of room (a file-size limit in a child process) reports the
    // failure and leaves the old copy and no temporary file
    int status = test_run_with_file_limit(1000, [] {
        VfsStream *w = stream_open("@config", "wb");
        if (!w)
            return 3;
        Bytes big = pattern(50000);
        // The result of the write is not looked at, because it is stream_close() that has to
        // report that 50000 bytes didn't fit into 1000.
        stream_write(w, big.data(), big.size());
        return stream_close(w) == 0 ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file_bytes(user + "config"), bytes_of("new settings"));
    vfs_reset();
    std::vector<std::string> names;
    // The list ends with a null pointer. A temporary file left behind would appear in it as a
    // second name.
    for (const char *const *n = vfs_list_files(); *n; n++)
        names.push_back(*n);
    EXPECT_EQ(names, std::vector<std::string>{"config"});
}

TEST_F(VfsHome, SaveKeepsLinksAndPermissions)
{
    // The real file lies outside both base folders and is reached only through the link made
    // below.
    put_file(root + "/dotfiles/config", bytes_of("old"));
    chmod((root + "/dotfiles/config").c_str(), 0600);
    ASSERT_EQ(symlink((root + "/dotfiles/config").c_str(), (user + "config").c_str()), 0);
    VfsStream *s = stream_open("@config", "wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "new");
    ASSERT_EQ(stream_close(s), 1);
    struct stat st;
    // lstat() looks at the link itself, where stat() would follow it. Had the save replaced the
    // link with a new file, this would be a regular file and the target would still hold "old".
    ASSERT_EQ(lstat((user + "config").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(file_bytes(root + "/dotfiles/config"), bytes_of("new"));
    ASSERT_EQ(stat((root + "/dotfiles/config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VfsHome, BackupModeKeepsNumberedCopies)
{
    // The first save finds nothing to keep. The second keeps "first" as .~1~ and the third keeps
    // "second" as .~2~, so a higher number means a newer copy, and three saves leave two copies.
    for (const char *text : {"first", "second", "third"}) {
        VfsStream *s = stream_open((kq + "track.pov").c_str(), "~wb");
        ASSERT_NE(s, nullptr);
        stream_puts(s, text);
        EXPECT_EQ(stream_close(s), 1);
    }
    EXPECT_EQ(file_bytes(kq + "track.pov"), bytes_of("third"));
    EXPECT_EQ(file_bytes(kq + "track.pov.~1~"), bytes_of("first"));
    EXPECT_EQ(file_bytes(kq + "track.pov.~2~"), bytes_of("second"));
    EXPECT_NE(access((kq + "track.pov.~3~").c_str(), F_OK), 0);
}
