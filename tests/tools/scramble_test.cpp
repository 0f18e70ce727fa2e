// Tests of the scramble tool: key generation, and files it writes read back by the game's reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/vfs/scram.h"
#include "engine/vfs/scram_write.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string TOOL = std::string(KESTRUN_BINARY_DIR) + "/scramble";

// Runs a shell command; returns its exit status and what it printed on standard output.
int run(const std::string &cmd, std::string *out = nullptr)
{
    // popen runs the command through the shell, so callers can put environment settings and
    // redirections in cmd. Reading to end of file before pclose keeps the child from blocking on a
    // full pipe.
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    if (out)
        *out = text;
    // A command ended by a signal gives -1, the same as one that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty result means an empty payload or a file that did not open. A file scram_open refuses
// gives two 0xEE bytes instead, so refusal differs from an empty payload.
std::vector<uint8_t> read_payload(const std::string &path)
{
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    ScramReader *r = scram_open(f);
    if (r) {
        // Smaller than the larger payloads, so those need repeated reads: 4096 bytes take at least
        // 14 calls.
        uint8_t buf[300];
        int n;
        while ((n = scram_read(r, buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
        scram_close(r);
    } else {
        out.push_back(0xEE); // marks "refused"
        out.push_back(0xEE);
    }
    fclose(f);
    return out;
}

// ASSERT_TRUE needs a void function, and its failure leaves only this helper, not the calling
// test.
void write_file(const std::string &path, const std::vector<uint8_t> &data)
{
    ASSERT_TRUE(test_write_file(path, data.data(), data.size())) << path;
}

} // namespace

TEST(ScrambleTool, KeygenMakesAUsableKeyWithPAboveQ)
{
    std::string text;
    ASSERT_EQ(run(TOOL + " keygen", &text), 0);
    ScramKey key;
    ASSERT_EQ(scram_parse_key(text.c_str(), &key), 1) << text;
    EXPECT_EQ(scram_bignum_bit_length(&key.p), 256);
    EXPECT_EQ(scram_bignum_bit_length(&key.q), 256);
    EXPECT_GT(scram_bignum_compare(&key.p, &key.q), 0);
    ScramPublicKey pub;
    ASSERT_EQ(scram_public_key(&key, &pub), 1);
    // Two 256-bit factors can also give a 511-bit product, so this asks more than the two checks
    // above.
    EXPECT_EQ(scram_bignum_bit_length(&pub.n), 512);
    std::string again;
    ASSERT_EQ(run(TOOL + " keygen", &again), 0);
    EXPECT_NE(text, again);
}

// The tool scrambles for the key the game reads: the built-in one, or KESTRUN_SCRAM_KEY.
TEST(ScrambleTool, FilesReadBackUnderTheirKeyOnly)
{
    TestFolder dir("scramble");
    ASSERT_FALSE(dir.path().empty());
    std::string other;
    ASSERT_EQ(run(TOOL + " keygen", &other), 0);
    // The key is later put in single quotes on a command line, so the trailing newline must go.
    while (!other.empty() && other.back() == '\n')
        other.pop_back();

    const size_t SIZES[] = {0, 1, 20, 4096, 70001};
    for (size_t size : SIZES) {
        std::vector<uint8_t> data(size);
        // The start shifts with the size: 20 gives 20, 27, 34 and 70001 gives 113, 120, 127.
        for (size_t i = 0; i < size; i++)
            data[i] = (uint8_t)(i * 7 + size);
        std::string in = dir.path() + "/in.bin", out = dir.path() + "/out.scram",
                    out2 = dir.path() + "/other.scram";
        write_file(in, data);
        // An inherited KESTRUN_SCRAM_KEY would replace the built-in key, so it is removed for this
        // run.
        ASSERT_EQ(run("env -u KESTRUN_SCRAM_KEY " + TOOL + " " + in + " " + out), 0);
        ASSERT_EQ(run("KESTRUN_SCRAM_KEY='" + other + "' " + TOOL + " " + in + " " + out2), 0);

        ASSERT_EQ(scram_set_key(SCRAM_DEFAULT_KEY), 1);
        EXPECT_EQ(read_payload(out), data) << size;
        // No size in SIZES is 2, so the marker cannot be mistaken for a payload.
        EXPECT_EQ(read_payload(out2), std::vector<uint8_t>(2, 0xEE)) << size;
        ASSERT_EQ(scram_set_key(other.c_str()), 1);
        EXPECT_EQ(read_payload(out2), data) << size;
        EXPECT_EQ(read_payload(out), std::vector<uint8_t>(2, 0xEE)) << size;
    }
    // The key set here outlives the test within this process, so later tests get the default back.
    scram_set_key(SCRAM_DEFAULT_KEY);
}

TEST(ScrambleTool, FailuresExitNonZero)
{
    TestFolder dir("scramble");
    EXPECT_EQ(run(TOOL + " 2>/dev/null"), 2);
    EXPECT_EQ(run(TOOL + " " + dir.path() + "/missing " + dir.path() + "/out 2>/dev/null"), 1);
    // A missing input must not leave an output file behind.
    EXPECT_NE(access((dir.path() + "/out").c_str(), F_OK), 0);
    write_file(dir.path() + "/in", {1, 2, 3});
    EXPECT_EQ(run(TOOL + " " + dir.path() + "/in " + dir.path() + "/no/such/dir/out 2>/dev/null"),
              1);
}
