// Tests of the formatted stream reader: conversions, literals, sets, widths, the byte left
// unread, and the idioms the loaders build on it.
#include <gtest/gtest.h>

#include <climits>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/vfs/scan.h"
#include "tests/engine/vfs_home.h"

namespace {

using namespace vfs_test;

class ScanTest : public VfsHome {
  protected:
    // Opens a file holding `text` (bytes may include any value).
    VfsStream *open_text(const std::string &text)
    {
        std::string path = root + "/scan-" + std::to_string(files++) + ".txt";
        put_file(path, bytes_of(text));
        VfsStream *s = stream_open(path.c_str(), "rb");
        EXPECT_NE(s, nullptr);
        return s;
    }
    int files = 0;
};

// A slot any conversion can store into.
struct Slot {
    alignas(16) unsigned char bytes[64];
};

// One expected value: kind 'd' int, 'h' short, 'l' long, 'L' long long, 'f' float,
// 'g' double, 's' text (NUL-terminated), 'c' exact bytes.
struct Expect {
    char kind;
    const char *text; // for 's' and 'c'
    double number;    // for the others
};

struct Row {
    const char *input;
    const char *pattern;
    int result;
    int next; // the next unread byte, -1 for the end
    Expect values[3];
};

const Row ROWS[] = {
    {"  -12x", "%d", 1, 'x', {{'d', nullptr, -12}}},
    {"5 z", "%d %d", 1, 'z', {{'d', nullptr, 5}}},
    {"(1 2 3) 4 5", " [ %f %f %f ] %f %f ", -1, '(', {}},
    {"0x1f", "%i", 1, -1, {{'d', nullptr, 31}}},
    {"017", "%i", 1, -1, {{'d', nullptr, 15}}},
    {"09", "%i", 1, '9', {{'d', nullptr, 0}}},
    {"0x1f", "%x", 1, 'x', {{'d', nullptr, 0}}},
    {"ff -Z", "%x %X", 1, 'Z', {{'d', nullptr, 255}}},
    {"-17 +8", "%o %o", 1, '8', {{'d', nullptr, -15}}},
    {".", "%f", 1, -1, {{'f', nullptr, 0}}},
    {"1e", "%f", 1, -1, {{'f', nullptr, 1}}},
    {"-a", "%f", 0, 'a', {}},
    {"1.5e3", "%f", 1, -1, {{'f', nullptr, 1500}}},
    {"25e-1", "%f", 1, -1, {{'f', nullptr, 2.5}}},
    {"3.25.5", "%f", 1, '.', {{'f', nullptr, 3.25}}},
    {"abcdefg", "%5s", 1, 'f', {{'s', "abcde", 0}}},
    {"", "%c", -1, -1, {}},
    {"ab", "%3c", -1, -1, {}},
    {" xy", "%2c", 1, 'y', {{'c', " x", 0}}},
    {"12 ", "%d%n", 1, ' ', {{'d', nullptr, 12}, {'d', nullptr, 2}}},
    {"7 8", "%*d %hn%d", 1, -1, {{'h', nullptr, 2}, {'d', nullptr, 8}}},
    {"%x", "%%", 0, 'x', {}},
    {"5x", "%%", -1, '5', {}},
    {"abc7", "%*[a-z]%d", 1, -1, {{'d', nullptr, 7}}},
    {"]-a]z", "%9[]a-]", 1, 'z', {{'s', "]-a]", 0}}},
    {"\xe9t\nx", "%9[^\n]", 1, '\n', {{'s', "\xe9t", 0}}},
    {"9ab", "%9[a-z]", 0, '9', {}},
    {"ab", "%9[a-z", 0, -1, {{'s', "ab", 0}}},
    {"\xe9", "\xe9", -1, 0xe9, {}},
    {"key=4;", "key=%d;", 1, -1, {{'d', nullptr, 4}}},
    {"key:4", "key=%d", -1, ':', {}},
    {"1 2", "%d %u", 1, '2', {{'d', nullptr, 1}}},
    {"  ", "%d", -1, -1, {}},
    {"4 ", "%d %d", 1, -1, {{'d', nullptr, 4}}},
    // Sizes and wrapping.
    {"70000", "%hd", 1, -1, {{'h', nullptr, 4464}}},
    {"-5", "%ld", 1, -1, {{'l', nullptr, -5}}},
    {"-6", "%lld", 1, -1, {{'L', nullptr, -6}}},
    {"-2147483648", "%d", 1, -1, {{'d', nullptr, -2147483648.0}}},
    {"4294967297", "%d", 1, -1, {{'d', nullptr, 1}}},
    {"123456", "%3d%d", 2, -1, {{'d', nullptr, 123}, {'d', nullptr, 456}}},
    {"0.1", "%lf", 1, -1, {{'g', nullptr, 0.1}}},
    {"1e39", "%lf", 1, -1, {{'g', nullptr, 1e39}}},
    // Numbers too large for their type are refused; long exponents saturate.
    {"1e39", "%f", 0, -1, {}},
    {"1e99999999999", "%lf", 0, -1, {}},
    {"1e-99999999999", "%f", 1, -1, {{'f', nullptr, 0}}},
    {"0e99999999999", "%f", 1, -1, {{'f', nullptr, 0}}},
    {"-0.5e-3", "%f", 1, -1, {{'f', nullptr, -0.0005}}},
    // Text is never stored without a width.
    {"abc", "%s", 0, 'a', {}},
    {"abc", "%[a-z]", 0, 'a', {}},
    {"abc d", "%*s %1s", 1, -1, {{'s', "d", 0}}},
};

// Names the row by its pattern and input, bytes other than letters and digits as xHH.
void PrintTo(const Row &row, std::ostream *os)
{
    for (const char *part : {row.pattern, "_on_", row.input}) {
        for (const char *c = part; *c; c++) {
            if (isalnum((unsigned char)*c) || *c == '_')
                *os << *c;
            else
                *os << 'x' << "0123456789abcdef"[(unsigned char)*c >> 4]
                    << "0123456789abcdef"[*c & 15];
        }
    }
}

class ScanTable : public ScanTest, public ::testing::WithParamInterface<Row> {};

// The values a row expects in the slots a reading filled.
void expect_values(const Row &row, const Slot slots[3])
{
    for (int i = 0; i < 3 && row.values[i].kind; i++) {
        const Expect &e = row.values[i];
        const unsigned char *b = slots[i].bytes;
        SCOPED_TRACE(i);
        switch (e.kind) {
        case 'd':
            EXPECT_EQ(*(const int *)b, (int)e.number);
            break;
        case 'h':
            EXPECT_EQ(*(const short *)b, (short)e.number);
            break;
        case 'l':
            EXPECT_EQ(*(const long *)b, (long)e.number);
            break;
        case 'L':
            EXPECT_EQ(*(const long long *)b, (long long)e.number);
            break;
        case 'f':
            EXPECT_FLOAT_EQ(*(const float *)b, (float)e.number);
            break;
        case 'g':
            EXPECT_DOUBLE_EQ(*(const double *)b, e.number);
            break;
        case 's':
            EXPECT_STREQ((const char *)b, e.text);
            break;
        case 'c':
            EXPECT_EQ(std::string((const char *)b, strlen(e.text)), e.text);
            EXPECT_EQ(b[strlen(e.text)], 0xAA) << "no terminator is stored";
            break;
        }
    }
}

TEST_P(ScanTable, StoresAndLeavesTheRightByte)
{
    const Row &row = GetParam();
    VfsStream *s = open_text(row.input);
    ASSERT_NE(s, nullptr);
    Slot slots[3];
    memset(slots, 0xAA, sizeof slots);
    int result = stream_scanf(s, row.pattern, slots[0].bytes, slots[1].bytes, slots[2].bytes);
    EXPECT_EQ(result, row.result);
    expect_values(row, slots);
    EXPECT_EQ(stream_peekc(s), row.next);
    stream_close(s);
}

// A line held in memory reads exactly as the same bytes in a file.
TEST_P(ScanTable, TextInMemoryReadsAsTheFile)
{
    const Row &row = GetParam();
    Slot slots[3];
    memset(slots, 0xAA, sizeof slots);
    EXPECT_EQ(stream_sscanf(row.input, row.pattern, slots[0].bytes, slots[1].bytes, slots[2].bytes),
              row.result);
    expect_values(row, slots);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ScanTable, ::testing::ValuesIn(ROWS));

// A list of numbers read one after another from a line, each reading taking up where the last
// stopped: the count of bytes taken says where.
TEST(ScanText, WalksALineAndEndsAtItsEnd)
{
    const char *line = "gate 3 7 x";
    const char *at = line + 4;
    int values[3] = {0, 0, 0}, taken = 0, n = 0;
    while (n < 3 && stream_sscanf(at, " %d%n", &values[n], &taken) == 1) {
        at += taken;
        n++;
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], 7);
    EXPECT_STREQ(at, " x");
    int v = 5;
    EXPECT_EQ(stream_sscanf("", "%d", &v), -1);
    EXPECT_EQ(stream_sscanf("   ", " %d", &v), -1);
    EXPECT_EQ(v, 5);
    // the terminator ends the text: nothing past it is read
    const char two[] = "1\0 2";
    int a = 0, b = 0;
    EXPECT_EQ(stream_sscanf(two, "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 1);
}

TEST_F(ScanTest, QuotedNameOrBareWord)
{
    char quoted[32], bare[32];
    snprintf(quoted, sizeof quoted, " \"%%%d[^\"]\"", 1023);
    snprintf(bare, sizeof bare, "%%%ds", 1023);
    const struct {
        const char *input;
        const char *name;
        bool fallback;
        int next;
    } cases[] = {
        {"  \"Big Hill MX\" 3", "Big Hill MX", false, ' '},
        {"\tvalley 3", "valley", true, ' '},
        {"\"\" 3", "\"", true, ' '},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        VfsStream *s = open_text(c.input);
        ASSERT_NE(s, nullptr);
        char name[1024] = "";
        bool fell_back = false;
        if (stream_scanf(s, quoted, name) != 1) {
            fell_back = true;
            ASSERT_EQ(stream_scanf(s, bare, name), 1);
        }
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(fell_back, c.fallback);
        EXPECT_EQ(stream_peekc(s), c.next);
        EXPECT_EQ(stream_read_int(s), 3);
        stream_close(s);
    }
}

TEST_F(ScanTest, CommentLinesAndCountsAcrossCalls)
{
    VfsStream *s = open_text("  # one\n#two\n\n  42 #\n7  x");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_skip_comments(s), 0);
    EXPECT_EQ(stream_read_int(s), 42);
    // "#" directly followed by the line end stops the skipping with the "#" taken.
    stream_skip_comments(s);
    EXPECT_EQ(stream_peekc(s), '\n');
    // The byte waiting in the pushback when a call begins is not counted by %n.
    int value = 0, consumed = 0;
    EXPECT_EQ(stream_scanf(s, "%d%n", &value, &consumed), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(stream_read_int(s), SCAN_NO_INT);
    EXPECT_EQ(stream_getc(s), 'x');
    EXPECT_EQ(stream_read_int(s), SCAN_NO_INT);
    stream_close(s);
}

TEST_F(ScanTest, HeaderCommentPatternAndRecords)
{
    VfsStream *s = open_text("# c1\n  #c2\n[ 1 2.5 -3 ] 4e1 .5\n( 0 0 0 ) 1 1");
    ASSERT_NE(s, nullptr);
    char hash[2];
    int comments = 0;
    while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1)
        comments++;
    EXPECT_EQ(comments, 2);
    float v[5] = {};
    EXPECT_EQ(stream_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
    const float want[5] = {1, 2.5f, -3, 40, 0.5f};
    for (int i = 0; i < 5; i++)
        EXPECT_FLOAT_EQ(v[i], want[i]);
    EXPECT_EQ(stream_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]), -1);
    EXPECT_EQ(stream_peekc(s), '(');
    stream_close(s);
}

// The scanner's results agree with the C library on ordinary decimal numbers.
TEST_F(ScanTest, DecimalNumbersMatchTheLibrary)
{
    const char *numbers[] = {"0",        "3.14159",  "-2.5e-3", "1e10",   "123456789",
                             "0.000001", "65504.25", "1e-30",   "7.0e+2", "-0.0"};
    for (const char *text : numbers) {
        SCOPED_TRACE(text);
        VfsStream *s = open_text(text);
        ASSERT_NE(s, nullptr);
        double ours = 0;
        ASSERT_EQ(stream_scanf(s, "%lf", &ours), 1);
        EXPECT_DOUBLE_EQ(ours, strtod(text, nullptr));
        stream_close(s);
    }
}

} // namespace
