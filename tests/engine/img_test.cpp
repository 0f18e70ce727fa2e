// Tests of the image readers and writers: chain shapes, halving, "Q6"/"Q7" decoding, PPM and
// PGM headers, PNG colour types, info text, custom mip layouts and the PNG writers.
#include <gtest/gtest.h>

#include <png.h>
#include <setjmp.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/image/img.h"
#include "engine/vfs/scan.h"
#include "tests/engine/vfs_home.h"

namespace {

using namespace vfs_test;

// ---------------------------------------------------------------------------------------------
// PNG fixtures written with libpng

struct PngFixture {
    int width, height, depth, color, interlace;
    const uint8_t *rows; // packed rows, top first, as libpng expects them
    size_t row_bytes;
    const png_color *palette; // for palette images
    int palette_size;
    const uint8_t *trans; // tRNS alphas for palette images
    int trans_size;
    const char *text_before; // a tEXt chunk before the image data
    const char *text_after;  // a tEXt chunk after it
};

// The setjmp sits in a function of its own, apart from write_png, which owns the row vector and
// the libpng structs. A libpng error jumps back to the setjmp and gives 0 without skipping the
// destructor of any C++ object, and write_png can still destroy the structs and close the file.
// Keep objects with destructors out of this function.
int png_fixture_encode(png_structp png, png_infop info, FILE *f, const PngFixture *p,
                       png_bytep *rows)
{
    // This has to run before the calls below: an error raised in one of them jumps here, and
    // without a prepared jump buffer there would be no place to land.
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, f);
    png_set_IHDR(png, info, p->width, p->height, p->depth, p->color, p->interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p->palette)
        png_set_PLTE(png, info, p->palette, p->palette_size);
    // The last argument is the single transparent colour of grey and RGB images. A palette image
    // has one alpha per entry instead, so it stays null.
    if (p->trans)
        png_set_tRNS(png, info, p->trans, p->trans_size, nullptr);
    // One record serves both chunks: its key stays "Comment" and the text pointer is changed
    // between the two png_set_text calls.
    png_text text = {};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = (png_charp) "Comment";
    if (p->text_before) {
        text.text = (png_charp)p->text_before;
        png_set_text(png, info, &text, 1);
    }
    // Everything set so far goes out ahead of the image data. Text set after this call is left for
    // png_write_end, which is how text_after lands behind the pixels; setting it earlier would put
    // both chunks in front.
    png_write_info(png, info);
    // The whole image goes in one call because libpng then runs the seven passes of an interlaced
    // fixture itself; writing row by row would need a loop over the passes.
    png_write_image(png, rows);
    if (p->text_after) {
        text.text = (png_charp)p->text_after;
        png_set_text(png, info, &text, 1);
    }
    png_write_end(png, info);
    return 1;
}

// Gives true when the file could be opened and libpng finished without an error. The file is
// closed before the return, so a test can read it back at once.
bool write_png(const std::string &path, const PngFixture &p)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<png_bytep> rows((size_t)p.height);
    // libpng wants an array of row pointers. For a 2 x 2 grey image with row_bytes 2 they point at
    // bytes 0 and 2 of the data. The cast drops const because the API takes plain pointers, though
    // writing does not change the pixels.
    for (int y = 0; y < p.height; y++)
        rows[(size_t)y] = (png_bytep)(p.rows + (size_t)y * p.row_bytes);
    // With no handlers of its own, libpng uses its default error handler, which jumps to the
    // buffer that png_fixture_encode sets.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int ok = png_fixture_encode(png, info, f, &p, rows.data());
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return ok == 1;
}

// Describes an image without palette, text or interlacing; a test sets those fields afterwards.
// The data must hold whole packed rows and h must not be 0, since the row length is found by
// division.
PngFixture fixture(int w, int h, int depth, int color, const std::vector<uint8_t> &data)
{
    PngFixture p = {};
    p.width = w;
    p.height = h;
    p.depth = depth;
    p.color = color;
    p.interlace = PNG_INTERLACE_NONE;
    // The fixture borrows the pixels and does not copy them, so the vector has to outlive each
    // write of the fixture. That is why the tests keep their samples in named vectors and pass no
    // temporaries.
    p.rows = data.data();
    // The row length follows from the data, which covers samples narrower than a byte: a 4 x 1
    // image of 2-bit samples has 1 byte in 1 row, while 5 x 5 RGB gives 75 / 5 = 15.
    p.row_bytes = data.size() / (size_t)h;
    return p;
}

// The raw rows of a PNG as stored (no transforms): big-endian for 16-bit samples.
std::vector<uint8_t> png_raw_rows(const std::string &path, int *w, int *h)
{
    // A file that cannot be opened gives an empty vector and leaves *w and *h as the caller set
    // them.
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        // This reads up to the image data. No transform is requested between here and the rows, so
        // libpng hands over the stored bytes without swapping 16-bit samples or widening narrow
        // ones.
        png_read_info(png, info);
        *w = (int)png_get_image_width(png, info);
        *h = (int)png_get_image_height(png, info);
        size_t rb = png_get_rowbytes(png, info);
        // The size comes from libpng's row length: a 3 x 2 image of 16-bit grey has 6 bytes a row
        // and so 12 in all.
        out.resize(rb * (size_t)*h);
        for (int y = 0; y < *h; y++)
            png_read_row(png, out.data() + rb * (size_t)y, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return out;
}

// Copies a stretch of a mip chain into a vector, so that one EXPECT_EQ compares it and prints both
// sides when they differ. The offset is the byte size of all levels before the wanted one. The
// caller must know that the chain reaches that far; a length of 0 gives an empty vector.
std::vector<uint8_t> level(const uint8_t *chain, size_t offset, size_t bytes)
{
    return std::vector<uint8_t>(chain + offset, chain + offset + bytes);
}

using V = std::vector<uint8_t>;

// Its helpers place files below root and hand back the full path. Many tests write the same name
// once per table row, so each file has to be read before the next row replaces it.
class ImgTest : public VfsHome {
  protected:
    std::string file(const std::string &name, const Bytes &data)
    {
        std::string path = root + "/" + name;
        put_file(path, data);
        return path;
    }
    std::string png(const std::string &name, const PngFixture &p)
    {
        std::string path = root + "/" + name;
        // This is an EXPECT because ASSERT macros return without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(write_png(path, p));
        return path;
    }
    VfsStream *open(const std::string &name, const Bytes &data)
    {
        VfsStream *s = stream_open(file(name, data).c_str(), "rb");
        // For the same reason as in png() this cannot stop the test, so the callers repeat the
        // check with ASSERT_NE before they use the stream. They also close it.
        EXPECT_NE(s, nullptr);
        return s;
    }
};

// ---------------------------------------------------------------------------------------------
// Chains and halving

TEST(ImgChain, Sizes)
{
    // Each side halves rounding down but stays at least 1, until the level is 1 x 1, and the sum
    // of the pixels is multiplied by the channels. So 1 x 6 has levels of 6, 3 and 1 pixels, and 5
    // x 3 has 15, 2 and 1. Sizes that are empty, negative or too large, and a channel count of 5,
    // give 0.
    const struct {
        int w, h, c;
        size_t bytes;
    } cases[] = {
        {1, 1, 4, 4},
        {5, 3, 3, 3 * (15 + 2 + 1)},
        {4, 4, 4, 4 * (16 + 4 + 1)},
        {1, 6, 3, 3 * (6 + 3 + 1)},
        {3, 1, 1, 3 + 1},
        {0, 5, 3, 0},
        {5, -1, 3, 0},
        {IMG_MAX_SIDE + 1, 1, 3, 0},
        {16384, 8192, 3, 0},
        {4, 4, 5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(img_chain_bytes(c.w, c.h, c.c), c.bytes) << c.w << "x" << c.h << "x" << c.c;
}

TEST(ImgChain, HalvingRules)
{
    // RGB and fully opaque pixels take a truncated mean: (3+4+5+7)/4 = 4. Where alphas differ,
    // colours are weighted by them: reds 200 and 0 with alphas 100 and 50 give 200*100/150 = 133,
    // and the alpha is 150/4 = 37. With MIP_MAX_ALPHA the largest alpha is kept instead of the
    // mean. If all alphas are 0 the weights would sum to 0, so the plain mean is expected:
    // (10+31)/2 = 20.
    const struct {
        const char *what;
        int w, h, c, flags;
        V level0;
        V next;
    } cases[] = {
        {"transparent pair: plain mean",
         2,
         1,
         4,
         0,
         {10, 20, 30, 0, 31, 41, 51, 0},
         {20, 30, 40, 0}},
        {"red and transparent blue", 2, 1, 4, 0, {255, 0, 0, 255, 0, 0, 255, 0}, {255, 0, 0, 127}},
        {"red and transparent blue, max alpha",
         1,
         2,
         4,
         MIP_MAX_ALPHA,
         {255, 0, 0, 255, 0, 0, 255, 0},
         {255, 0, 0, 255}},
        {"one white of four",
         2,
         2,
         4,
         0,
         {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {255, 255, 255, 63}},
        {"one white of four, max alpha",
         2,
         2,
         4,
         MIP_MAX_ALPHA,
         {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {255, 255, 255, 255}},
        {"all opaque: plain mean",
         2,
         2,
         4,
         0,
         {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
         {63, 63, 63, 255}},
        {"weighted by alpha",
         2,
         2,
         4,
         0,
         {200, 0, 0, 100, 0, 100, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0},
         {133, 33, 0, 37}},
        {"RGB block mean truncates", 2, 2, 3, 0, {1, 2, 3, 2, 3, 4, 3, 4, 5, 4, 5, 7}, {2, 3, 4}},
        {"odd RGB row drops its last pixel",
         3,
         1,
         3,
         0,
         {10, 20, 30, 11, 21, 31, 99, 99, 99},
         {10, 20, 30}},
        {"odd RGBA square uses the top-left block",
         3,
         3,
         4,
         0,
         {8, 8,   8,  255, 4,  4, 4,  255, 99, 99, 99, 9,  0,  0, 0,  255, 0,  0,
          0, 255, 99, 99,  99, 9, 99, 99,  99, 9,  99, 99, 99, 9, 99, 99,  99, 9},
         {3, 3, 3, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const and img_halve writes into the buffer it is given, so each case works
        // on a copy.
        V buf(c.level0);
        // The next level is written directly behind level 0, so the buffer needs room there first.
        // The filler 0xEE occurs in none of the expected levels, so a byte that was left unwritten
        // shows up as a difference.
        buf.resize(c.level0.size() + c.next.size(), 0xEE);
        buf.push_back(0xEE); // guard byte after the next level
        img_halve(buf.data(), c.w, c.h, c.c, c.flags);
        EXPECT_EQ(level(buf.data(), c.level0.size(), c.next.size()), c.next);
        EXPECT_EQ(buf.back(), 0xEE);
    }
}

TEST(ImgChain, BuildsEveryLevel)
{
    // 5 x 3 RGB: levels 5 x 3, 2 x 1, 1 x 1.
    V buf(img_chain_bytes(5, 3, 3), 0);
    // Red alone carries a value, 0 to 140 in steps of 10 along the rows, which fits a byte and
    // makes each pixel of level 0 distinct.
    for (int i = 0; i < 15; i++)
        buf[(size_t)i * 3] = (uint8_t)(i * 10);
    img_build_mips_rgb(buf.data(), 5, 3);
    // Level 1 from the blocks at x 0 and 2 of rows 0-1: (0+10+50+60)/4, (20+30+70+80)/4.
    EXPECT_EQ(buf[45], 30);
    // Level 1 starts at byte 15 * 3 = 45, so its second pixel is at 48. Column 4 and row 2 of
    // level 0 have no full block and add nothing.
    EXPECT_EQ(buf[48], 50);
    // Level 2 starts at 45 + 2 * 3 = 51 and is the mean of the two pixels above it: (30 + 50) / 2
    // = 40.
    EXPECT_EQ(buf[51], 40);
    // A 1 x 1 chain is its only pixel.
    V one = {1, 2, 3, 4};
    // The vector has no room for a second level, so the builder must stop before its first
    // halving.
    img_build_mips_rgba(one.data(), 1, 1);
    EXPECT_EQ(one, (V{1, 2, 3, 4}));
}

// ---------------------------------------------------------------------------------------------
// "Q6" / "Q7"

Bytes delta_file(const std::string &header, const V &stored)
{
    // Nothing is put between header and samples, so the header text itself must end in the one
    // white-space byte that follows the height. DeltaRefusals has a case where that byte is
    // absent.
    Bytes b = bytes_of(header);
    b.insert(b.end(), stored.begin(), stored.end());
    return b;
}

TEST_F(ImgTest, DeltaDecoding)
{
    // Each sample is stored as a difference to a prediction: the left neighbour in the first row,
    // the upper one in the first column, and elsewhere left + up - upper left, clamped to 0..255.
    // In the 2 x 2 case with 200s that is 200 + 200 - 0 = 400, clamped to 255, and adding the
    // stored 3 gives 258, which wraps to 2. In the case below 0 it is 0 + 0 - 200, so 0, and the
    // stored 7 stays 7.
    const struct {
        const char *what;
        std::string header;
        V stored;
        // This is the number of channels asked of the reader, not the number in the file. Q7
        // stores four and can be read as three; Q6 stores three and gets a fourth of value 0.
        int channels;
        V level0;
    } cases[] = {
        {"zeros are black", "Q6\n2 2\n", V(12, 0), 3, V(12, 0)},
        {"first row adds up the left",
         "Q6 3 1\n",
         {10, 0, 0, 5, 0, 0, 5, 0, 0},
         3,
         {10, 0, 0, 15, 0, 0, 20, 0, 0}},
        {"sums wrap",
         "Q6\n# a comment\n2\n# another\n1\n",
         {100, 0, 0, 200, 0, 0},
         3,
         {100, 0, 0, 44, 0, 0}},
        {"prediction below 0 uses 0",
         "Q6 2 2 ",
         {200, 0, 0, 56, 0, 0, 56, 0, 0, 7, 0, 0},
         3,
         {200, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0}},
        {"prediction above 255 uses 255",
         "Q6 2 2\n",
         {0, 0, 0, 200, 0, 0, 200, 0, 0, 3, 0, 0},
         3,
         {0, 0, 0, 200, 0, 0, 200, 0, 0, 2, 0, 0}},
        {"Q7 as RGB drops alpha", "Q7 2 1\n", {1, 2, 3, 50, 1, 1, 1, 9}, 3, {1, 2, 3, 2, 3, 4}},
        {"Q7 as RGBA", "Q7 2 1\n", {1, 2, 3, 50, 1, 1, 1, 9}, 4, {1, 2, 3, 50, 2, 3, 4, 59}},
        {"Q6 as RGBA has alpha 0", "Q6 2 1\n", {1, 2, 3, 1, 1, 1}, 4, {1, 2, 3, 0, 2, 3, 4, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VfsStream *s = open("q.img", delta_file(c.header, c.stored));
        ASSERT_NE(s, nullptr);
        // The scan below stores up to 15 characters and a terminator, so the buffer must hold at
        // least 16 bytes.
        char magic[IMG_MAGIC_SIZE];
        // The caller takes the magic word off the stream first, and img_read_delta then goes on
        // from there with the size. Both must use the same stream in this order.
        ASSERT_EQ(stream_scanf(s, "%15s", magic), 1);
        uint8_t *px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(img_read_delta(magic, s, &px, &w, &h, c.channels), 1);
        EXPECT_EQ(level(px, 0, c.level0.size()), c.level0);
        // The size is checked through the product, with the channels asked for: a Q7 file of 2 x 1
        // read as RGB must give 6 bytes although it stores 8.
        EXPECT_EQ((size_t)w * h * c.channels, c.level0.size());
        // The pixels belong to the caller and are released with free.
        free(px);
        stream_close(s);
    }
}

TEST_F(ImgTest, DeltaRefusals)
{
    // Apart from the rows about short data, the stored bytes are plentiful, so the header alone
    // must cause the refusal: 100000 x 1 comes with all of its 300000 bytes. Short data misses by
    // a single byte: 2 x 2 pixels of Q6 need 12 and get 11, and a Q7 pixel needs 4 and gets 3.
    const struct {
        const char *what;
        std::string header;
        size_t stored;
    } cases[] = {
        {"data ends early", "Q6 2 2\n", 11},
        {"alpha of the last pixel missing", "Q7 1 1\n", 3},
        {"no byte after the height", "Q6 1 1", 0},
        {"zero width", "Q6 0 2\n", 0},
        {"negative height", "Q6 2 -2\n", 12},
        {"unparsable size", "Q6 w 2\n", 12},
        {"too wide", "Q6 100000 1\n", 300000},
        {"wrong magic", "Q5 1 1\n", 3},
        {"P6 is not a delta image", "P6 1 1\n", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VfsStream *s = open("q.img", delta_file(c.header, V(c.stored, 1)));
        ASSERT_NE(s, nullptr);
        char magic[IMG_MAGIC_SIZE];
        ASSERT_EQ(stream_scanf(s, "%15s", magic), 1);
        uint8_t *px = nullptr;
        // No image can have a side of -7, so finding it again after the call proves that a refused
        // file leaves the caller's size alone.
        int w = -7, h = -7;
        EXPECT_EQ(img_read_delta(magic, s, &px, &w, &h, 3), 0);
        EXPECT_EQ(px, nullptr);
        EXPECT_EQ(w, -7);
        stream_close(s);
    }
}

// ---------------------------------------------------------------------------------------------
// PPM and PGM

TEST_F(ImgTest, NetpbmFiles)
{
    // Samples are scaled by 255 / maximum with truncation, after clamping to 0..maximum. With a
    // maximum of 15, 5 becomes 85, 7 becomes 119, 16 and 20 become 255 and -1 becomes 0; with
    // 65535, 32768 becomes 127. The text form P3 accepts that large maximum, while binary P6 would
    // then need two bytes a sample and is refused.
    const struct {
        const char *what;
        // The strings are built from literals, which end at their first zero byte. Binary samples
        // in this table must therefore not be 0, or the file would be cut short without notice.
        std::string text;
        bool grey;
        int ok, w, h;
        V level0;
    } cases[] = {
        {"P6 with comments",
         "P6\n# made by hand\n2 1\n# max\n255\n\x01\x02\x03\xfa\xfb\xfc",
         false,
         1,
         2,
         1,
         {1, 2, 3, 250, 251, 252}},
        {"P6 scaled, samples above the maximum clamp",
         "P6 1 1 15\n\x05\x0f\x14",
         false,
         1,
         1,
         1,
         {85, 255, 255}},
        {"P3 scaled with comments between samples",
         "P3 2 1 15\n15 0 7 # one\n16\n 3 -1",
         false,
         1,
         2,
         1,
         {255, 0, 119, 255, 51, 0}},
        {"P3 with a large maximum", "P3 1 1 65535\n65535 32768 0", false, 1, 1, 1, {255, 127, 0}},
        {"P5", "P5 3 1 255\n\x01\x80\xff", true, 1, 3, 1, {1, 128, 255}},
        {"P2 scaled", "P2\n2 1\n1\n0 1", true, 1, 2, 1, {0, 255}},
        {"P6 maximum 0", "P6 1 1 0\n\x01\x02\x03", false, 0, 0, 0, {}},
        {"P6 with two-byte samples", "P6 1 1 65535\n\x01\x02\x03\x04\x05\x06", false, 0, 0, 0, {}},
        {"P6 cut short", "P6 2 1 255\n\x01\x02\x03\x04\x05", false, 0, 0, 0, {}},
        {"P6 without data", "P6 2 1 255", false, 0, 0, 0, {}},
        {"P3 cut short", "P3 2 1 255\n1 2 3 4 5", false, 0, 0, 0, {}},
        {"P6 negative width", "P6 -2 1 255\n\x01\x02\x03", false, 0, 0, 0, {}},
        {"P6 too tall", "P6 1 20000 255\n", false, 0, 0, 0, {}},
        {"P5 cut short", "P5 3 2 255\n\x01\x02\x03", true, 0, 0, 0, {}},
        {"P6 read as grey", "P6 1 1 255\n\x01\x02\x03", true, 0, 0, 0, {}},
        {"Q6 read as grey", "Q6 1 1\n\x01\x02\x03", true, 0, 0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VfsStream *s = open("img.pnm", bytes_of(c.text));
        ASSERT_NE(s, nullptr);
        uint8_t *px = nullptr;
        int w = 0, h = 0;
        // The flag picks the reader, which lets the table also feed colour files to the grey
        // reader and expect a refusal.
        int ok = c.grey ? img_read_pgm(s, &px, &w, &h) : img_read_rgb(s, &px, &w, &h);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(level(px, 0, c.level0.size()), c.level0);
        } else {
            EXPECT_EQ(px, nullptr);
        }
        // After a refusal px is still null, and free accepts that, so both outcomes share this
        // line.
        free(px);
        stream_close(s);
    }
}

TEST_F(ImgTest, RgbReaderDispatchesOnTheMagic)
{
    // img_read_rgb reads the magic word itself, unlike img_read_delta. The rows cover binary
    // colour and both delta forms, then a grey file, an unknown word and an empty file, which it
    // must refuse.
    const struct {
        std::string text;
        int ok;
    } cases[] = {
        {"P6 1 1 255\n\x01\x02\x03", 1},
        {"Q6 1 1\n\x01\x02\x03", 1},
        {"Q7 1 1\n\x01\x02\x03\x04", 1},
        {"P5 1 1 255\n\x01", 0},
        {"ANIM1 1 1\n", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        VfsStream *s = open("img.any", bytes_of(c.text));
        ASSERT_NE(s, nullptr);
        uint8_t *px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(img_read_rgb(s, &px, &w, &h), c.ok);
        if (c.ok) {
            // One answer fits all accepted rows: a lone pixel has no neighbours to be predicted
            // from, so the delta forms store it as it is, a maximum of 255 leaves P6 unscaled, and
            // the fourth byte of Q7 is dropped.
            EXPECT_EQ(level(px, 0, 3), (V{1, 2, 3}));
        }
        free(px);
        stream_close(s);
    }
}

// ---------------------------------------------------------------------------------------------
// PNG reading

TEST_F(ImgTest, PngColourTypes)
{
    const png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
    const uint8_t trans[2] = {255, 0};
    const V indices = {0, 1};
    const V grey = {0, 100, 200, 255};
    // 0x1B is 00 01 10 11 in bits, the first pixel in the highest pair. Widening to 8 bits
    // multiplies by 85, which gives 0, 85, 170 and 255.
    const V grey2 = {0x1B}; // 2-bit samples 0, 1, 2, 3
    const V grey_alpha = {10, 20, 30, 40};
    // PNG stores the high byte first. The 8-bit reader keeps that byte, so 0x1234 is expected as
    // 0x12.
    const V rgb16 = {0x12, 0x34, 0, 0, 0xff, 0xff};
    PngFixture pal = fixture(2, 1, 8, PNG_COLOR_TYPE_PALETTE, indices);
    pal.palette = palette;
    pal.palette_size = 2;
    // Copied after the palette was set, so both fixtures share the colours and differ in the
    // alphas alone: entry 0 opaque, entry 1 transparent.
    PngFixture pal_trans = pal;
    pal_trans.trans = trans;
    pal_trans.trans_size = 2;
    const struct {
        const char *what;
        PngFixture png;
        int channels;
        V level0;
        // Holds the first halved level, which shows that the reader builds the chain with the
        // rules of HalvingRules. Grey 10 and 30 with alphas 20 and 40 give (200 + 1200) / 60 = 23
        // and alpha 30. It is empty for the 1 x 1 image, which has no further level.
        V level1;
    } cases[] = {
        {"palette", pal, 3, {255, 0, 0, 0, 0, 255}, {127, 0, 127}},
        {"palette with transparency",
         pal_trans,
         4,
         {255, 0, 0, 255, 0, 0, 255, 0},
         {255, 0, 0, 127}},
        {"8-bit grey",
         fixture(2, 2, 8, PNG_COLOR_TYPE_GRAY, grey),
         3,
         {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255},
         {138, 138, 138}},
        {"2-bit grey",
         fixture(4, 1, 2, PNG_COLOR_TYPE_GRAY, grey2),
         3,
         {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255},
         {42, 42, 42, 212, 212, 212}},
        {"grey and alpha",
         fixture(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, grey_alpha),
         4,
         {10, 10, 10, 20, 30, 30, 30, 40},
         {23, 23, 23, 30}},
        {"16-bit RGB", fixture(1, 1, 16, PNG_COLOR_TYPE_RGB, rgb16), 3, {0x12, 0, 0xff}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = png("colour.png", c.png);
        uint8_t *px = nullptr;
        int w = 0, h = 0, ch = 0;
        // Starts as something other than null, so the check below proves that the reader itself
        // stores null when there is no text. The literal must not be freed.
        char *info = (char *)"unset";
        ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &ch, &info), 1);
        EXPECT_EQ(w, c.png.width);
        EXPECT_EQ(h, c.png.height);
        EXPECT_EQ(ch, c.channels);
        EXPECT_EQ(info, nullptr) << "no text chunks and no side file";
        EXPECT_EQ(level(px, 0, c.level0.size()), c.level0);
        EXPECT_EQ(level(px, c.level0.size(), c.level1.size()), c.level1);
        free(px);
    }
}

TEST_F(ImgTest, PngInterlacedReadsLikePlain)
{
    // A side of 5 is the smallest square for which none of the seven Adam7 passes is empty, since
    // the second pass starts at column 4 and the third at row 4.
    V rgb(5 * 5 * 3);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (uint8_t)(i * 7);
    PngFixture p = fixture(5, 5, 8, PNG_COLOR_TYPE_RGB, rgb);
    p.interlace = PNG_INTERLACE_ADAM7;
    std::string path = png("adam7.png", p);
    uint8_t *px = nullptr;
    int w, h, ch;
    // A null last argument tells the reader that the info text is not wanted.
    ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &ch, nullptr), 1);
    EXPECT_EQ(level(px, 0, rgb.size()), rgb);
    free(px);
}

TEST_F(ImgTest, PngInfoTextAndFlags)
{
    // Opaque red beside transparent blue: the halved pixel's alpha tells the flag.
    const V pair = {255, 0, 0, 255, 0, 0, 255, 0};
    PngFixture p = fixture(2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, pair);
    const struct {
        const char *what;
        const char *before, *after, *side;
        const char *info;
        int alpha;
    } cases[] = {
        {"chunks in file order, then the side file", "one ", "two ", "three", "one two three", 127},
        {"max alpha from a chunk after the image", nullptr, "x [mip_max_alpha] y", nullptr,
         "x [mip_max_alpha] y", 255},
        {"max alpha from the side file", nullptr, nullptr, "[mip_max_alpha]\n", "[mip_max_alpha]\n",
         255},
    };
    // Each case gets a file name of its own. With a shared name the side file of the first case
    // would still be there for the second and add "three" to its text.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        p.text_before = c.before;
        p.text_after = c.after;
        std::string path = png("info" + std::to_string(n++) + ".png", p);
        // The counter has already moved on, hence n - 1. The side file's name is the whole image
        // name with ".info" added, as in "info0.png.info", and it has to exist before the image is
        // read.
        if (c.side)
            file("info" + std::to_string(n - 1) + ".png.info", bytes_of(c.side));
        uint8_t *px = nullptr;
        int w, h, ch;
        char *info = nullptr;
        ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &ch, &info), 1);
        ASSERT_NE(info, nullptr);
        // The pieces are joined without separators, and the newline at the end of a side file is
        // kept.
        EXPECT_STREQ(info, c.info);
        // Level 0 takes 2 * 4 = 8 bytes, so this is the alpha of the halved pixel: 255 / 2 = 127
        // by the mean, or 255 when the text asks for the largest alpha.
        EXPECT_EQ(px[8 + 3], c.alpha);
        free(info);
        free(px);
    }
}

// A custom layout whose pixels tell where they sit: R = x, G = y.
V position_image(int w, int h)
{
    // Positions are stored in single bytes, so neither side may exceed 256. The alpha of 255
    // throughout makes ordinary halving a plain mean.
    V px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = &px[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)x;
            p[1] = (uint8_t)y;
            p[2] = 7;
            p[3] = 255;
        }
    return px;
}

TEST_F(ImgTest, CustomMipLevels)
{
    // 8 x 12: level 0 at (0,0) 8x8, level 1 at (0,8) 4x4, level 2 at (4,8) 2x2, then level 3
    // below it at (4,10) 1x1.
    V layout = position_image(8, 12);
    PngFixture p = fixture(8, 12, 8, PNG_COLOR_TYPE_RGB_ALPHA, layout);
    p.text_before = "[mip_custom]";
    std::string path = png("custom.png", p);
    uint8_t *px = nullptr;
    int w, h, ch;
    ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &ch, nullptr), 1);
    // The picture is 12 rows high, but 8 is reported: level 0 takes two thirds of the height and
    // the smaller levels share the rest.
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    const struct {
        int x, y, w, h;
    } levels[] = {{0, 0, 8, 8}, {0, 8, 4, 4}, {4, 8, 2, 2}, {4, 10, 1, 1}};
    // The pointer is not reset between levels, so the loop also proves that the reader packs them
    // one behind the other. It ends at (64 + 16 + 4 + 1) * 4 = 340 bytes, the size of an ordinary
    // 8 x 8 chain.
    const uint8_t *at = px;
    for (const auto &l : levels) {
        for (int y = 0; y < l.h; y++)
            for (int x = 0; x < l.w; x++, at += 4) {
                EXPECT_EQ(at[0], l.x + x) << "level at " << l.x << "," << l.y;
                EXPECT_EQ(at[1], l.y + y) << "level at " << l.x << "," << l.y;
            }
    }
    EXPECT_EQ((size_t)(at - px), img_chain_bytes(8, 8, 4));
    free(px);
}

TEST_F(ImgTest, CustomMipLayoutsThatDoNotFit)
{
    // A height of 5 is not 3/2 of any whole number. A height of 96 is, with a level 0 of 1 x 64
    // and level 1 below it, but level 2 would go to the right of level 1 at x = 1, outside an
    // image one pixel wide.
    const struct {
        const char *what;
        int w, h;
    } cases[] = {
        {"height not 3/2 of a level", 4, 5},
        {"levels run off a narrow image", 1, 96},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        V layout = position_image(c.w, c.h);
        PngFixture p = fixture(c.w, c.h, 8, PNG_COLOR_TYPE_RGB_ALPHA, layout);
        p.text_before = "[mip_custom]";
        std::string path = png("bad-custom.png", p);
        uint8_t *px = nullptr;
        int w, h, ch;
        // A layout that does not fit is no failure: the read succeeds, the full picture counts as
        // level 0 and a warning is left.
        ASSERT_EQ(img_read_png(path.c_str(), &px, &w, &h, &ch, nullptr), 1);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // The text speaks of the height in both cases, also for the narrow image, where the width
        // is what falls short.
        std::string warning = "Warning: Invalid height for custom MIP map in '" + path + "'";
        ASSERT_NE(msg_get_line(1), nullptr);
        EXPECT_EQ(msg_get_line(1), warning);
        // The lower levels are the halved image.
        std::vector<uint8_t> expect(layout);
        // Growing the copy keeps level 0 in front and makes room for the levels that the next call
        // fills in, giving the ordinary chain to compare with.
        expect.resize(img_chain_bytes(c.w, c.h, 4));
        img_build_mips_rgba(expect.data(), c.w, c.h);
        EXPECT_EQ(level(px, 0, expect.size()), expect);
        free(px);
    }
}

TEST_F(ImgTest, PngRefusals)
{
    const V rgb(4 * 4 * 3, 9);
    std::string good = png("good.png", fixture(4, 4, 8, PNG_COLOR_TYPE_RGB, rgb));
    Bytes whole = file_bytes(good);
    // The file is a complete PNG, and one byte per pixel keeps it small, so its width is the one
    // ground for a refusal.
    const V wide_row(20000, 0);
    std::string wide = png("wide.png", fixture(20000, 1, 8, PNG_COLOR_TYPE_GRAY, wide_row));
    // The last 20 bytes are the 12 of the IEND chunk, the 4 of the image data's checksum and 4 of
    // the data itself. The first 40 are the signature of 8, the header chunk of 25 and 7 bytes of
    // the next chunk's start.
    const struct {
        const char *what;
        std::string path;
    } cases[] = {
        {"missing file", root + "/none.png"},
        {"cut in its image data", file("cut.png", Bytes(whole.begin(), whole.end() - 20))},
        {"cut after the header", file("head.png", Bytes(whole.begin(), whole.begin() + 40))},
        {"not a PNG", file("text.png", bytes_of("P6 1 1 255\n123"))},
        {"wider than any image", wide},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t *px = nullptr;
        uint16_t *grey = nullptr;
        int w = -7, h = -7, ch = -7;
        char *info = nullptr;
        // Both readers get each bad file with the same size variables, so the check of w at the
        // end covers the two of them.
        EXPECT_EQ(img_read_png(c.path.c_str(), &px, &w, &h, &ch, &info), 0);
        EXPECT_EQ(img_read_png_gray16(c.path.c_str(), &grey, &w, &h), 0);
        EXPECT_EQ(px, nullptr);
        EXPECT_EQ(grey, nullptr);
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(w, -7);
    }
}

// The allocator hook under a budget: the largest block asked for, and how many were; blocks
// above the budget are refused.
struct AllocationBudget {
    // The hook is a bare function pointer and cannot carry an object, so budget and counters are
    // static. Two budgets alive at once would share them.
    static size_t budget, largest, asked;
    // Initialised before the constructor body runs, so it catches the earlier hook before take
    // replaces it.
    void *(*saved)(size_t) = g_util_malloc;

    explicit AllocationBudget(size_t bytes)
    {
        budget = bytes;
        largest = asked = 0;
        g_util_malloc = take;
    }
    // Puts the earlier hook back when the scope ends, so later tests are not held to this budget.
    ~AllocationBudget() { g_util_malloc = saved; }
    static void *take(size_t size)
    {
        // Counted and measured before the decision, so refused requests are part of both numbers.
        // A block of exactly the budget is still granted.
        asked++;
        largest = size > largest ? size : largest;
        return size > budget ? nullptr : malloc(size);
    }
};
size_t AllocationBudget::budget, AllocationBudget::largest, AllocationBudget::asked;

TEST_F(ImgTest, PngReadsStayWithinASmallAllocationBudget)
{
    // 2 << 20 is 2 097 152 bytes, or 2 MiB.
    const size_t BUDGET = 2 << 20;
    // The widest picture any reader takes, as 16-bit RGBA: libpng's rows for it fit the budget.
    const V wide_rgba16((size_t)IMG_MAX_SIDE * 8, 0x5a);
    std::string wide =
        png("wide16.png", fixture(IMG_MAX_SIDE, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, wide_rgba16));
    // A text chunk of 1.5 MiB is more than any of the game's pictures carries.
    const V grey = {1, 2, 3, 4};
    // 3 << 19 is 1 572 864 bytes. The text alone would fit the budget of 2 MiB, so this case
    // exercises the reader's own limit on chunk size.
    std::string long_text(3 << 19, 'x');
    PngFixture texty = fixture(2, 2, 8, PNG_COLOR_TYPE_GRAY, grey);
    texty.text_after = long_text.c_str();
    std::string chatty = png("chatty.png", texty);
    const struct {
        const char *what;
        std::string path;
        int reads;
    } cases[] = {
        // 138 bytes whose damaged text chunk after the image data claims 2 113 929 229 bytes
        {"text chunk claiming 2 GiB",
         std::string(KESTRUN_SOURCE_DIR) + "/fuzz/corpus/img_png/text-chunk-claims-2gib", 0},
        {"text chunk over the limit", chatty, 0},
        {"widest picture", wide, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t *px = nullptr;
        uint16_t *samples = nullptr;
        int w = 0, h = 0, ch = 0, rgb_ok, grey_ok;
        size_t largest, asked;
        {
            // The inner block keeps the hook in place just for the two reads; the earlier
            // allocator is back before the checks run.
            AllocationBudget budget(BUDGET);
            rgb_ok = img_read_png(c.path.c_str(), &px, &w, &h, &ch, nullptr);
            grey_ok = img_read_png_gray16(c.path.c_str(), &samples, &w, &h);
            largest = AllocationBudget::largest;
            asked = AllocationBudget::asked;
        }
        EXPECT_EQ(rgb_ok, c.reads);
        EXPECT_EQ(grey_ok, c.reads);
        // Because refused requests count too, a reader that asked for 2 GiB and coped with the
        // null would still fail here.
        EXPECT_LE(largest, BUDGET);
        EXPECT_GT(asked, 2u); // libpng's own blocks come through the hook too
        if (c.reads) {
            EXPECT_EQ(w, IMG_MAX_SIDE);
            EXPECT_EQ(ch, 4);
            ASSERT_NE(px, nullptr);
            // Each sample is 0x5a5a, and its high byte is what remains at 8 bits.
            EXPECT_EQ(px[0], 0x5a);
            ASSERT_NE(samples, nullptr);
        }
        free(px);
        free(samples);
    }
}

TEST_F(ImgTest, PngAsGrey16)
{
    const png_color palette[2] = {{9, 9, 9}, {200, 200, 200}};
    const uint8_t trans[1] = {0};
    // 0xA0 is 1010 0000 in bits, so the first three 1-bit samples are 1, 0 and 1; the other five
    // bits fill up the byte.
    const V indices = {1, 0}, grey8 = {0, 1, 255}, grey1 = {0xA0};
    PngFixture pal = fixture(2, 1, 8, PNG_COLOR_TYPE_PALETTE, indices);
    pal.palette = palette;
    pal.palette_size = 2;
    // Entry 0 is made fully transparent, yet its grey of 9 is expected unchanged: alpha is dropped
    // and does not darken the sample.
    pal.trans = trans;
    pal.trans_size = 1;
    // The three channels of each pixel are equal, 0x03e8 = 1000 and then 65535, so the result does
    // not depend on how the reader weighs red, green and blue.
    const V rgb16 = {0x03, 0xe8, 0x03, 0xe8, 0x03, 0xe8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const V grey16 = {0x12, 0x34, 0xab, 0xcd};
    const V grey_alpha16 = {0x12, 0x34, 0, 0};
    const struct {
        const char *what;
        PngFixture png;
        // An 8-bit value v widens to v * 257, which repeats the byte: 255 becomes 0xffff = 65535,
        // and 200 becomes 51400.
        std::vector<uint16_t> samples;
    } cases[] = {
        {"8-bit grey widens to v x 257",
         fixture(3, 1, 8, PNG_COLOR_TYPE_GRAY, grey8),
         {0, 257, 65535}},
        {"16-bit grey", fixture(2, 1, 16, PNG_COLOR_TYPE_GRAY, grey16), {0x1234, 0xabcd}},
        {"16-bit RGB becomes one sample",
         fixture(2, 1, 16, PNG_COLOR_TYPE_RGB, rgb16),
         {1000, 65535}},
        {"16-bit grey with alpha",
         fixture(1, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, grey_alpha16),
         {0x1234}},
        {"palette with transparency", pal, {200 * 257, 9 * 257}},
        {"1-bit grey", fixture(3, 1, 1, PNG_COLOR_TYPE_GRAY, grey1), {65535, 0, 65535}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = png("grey.png", c.png);
        uint16_t *s = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(img_read_png_gray16(path.c_str(), &s, &w, &h), 1);
        // This has to stop the test on a mismatch, because the next line reads as many samples
        // from s as the table holds.
        ASSERT_EQ((size_t)w * h, c.samples.size());
        EXPECT_EQ(std::vector<uint16_t>(s, s + c.samples.size()), c.samples);
        free(s);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing and RGBA loading

TEST_F(ImgTest, Grey16WriteReadsBack)
{
    // 1 and 256 are each other's byte-swapped form, so a swap on one side alone would be noticed
    // in the comparison.
    const std::vector<uint16_t> samples = {0, 1, 256, 65535, 0x1234, 0xabcd};
    std::string path = root + "/terrain.png";
    ASSERT_EQ(img_write_png_gray16(path.c_str(), samples.data(), 3, 2), 1);
    uint16_t *back = nullptr;
    int w, h;
    ASSERT_EQ(img_read_png_gray16(path.c_str(), &back, &w, &h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 6), samples);
    free(back);
    // The file itself holds big-endian samples, as every PNG reader expects.
    int rw = 0, rh = 0;
    // Reading back with the project's own reader would not show a swap made by both writer and
    // reader. This looks at the stored bytes instead: 0x1234 is sample 4, so it lies at bytes 8
    // and 9.
    V raw = png_raw_rows(path, &rw, &rh);
    ASSERT_EQ(raw.size(), 12u);
    EXPECT_EQ(raw[8], 0x12);
    EXPECT_EQ(raw[9], 0x34);
}

TEST_F(ImgTest, RgbWriteTurnsBottomUpUpright)
{
    // Bottom row red, top row blue, as read back from a frame buffer.
    const V rgb = {255, 0, 0, 254, 1, 1, 0, 0, 255, 1, 1, 254};
    std::string path = root + "/shot.png";
    ASSERT_EQ(img_write_png_rgb(path.c_str(), rgb.data(), 2, 2), 1);
    int w = 0, h = 0;
    V raw = png_raw_rows(path, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // The two rows of 6 bytes have changed places, while the pixels within a row keep their order.
    EXPECT_EQ(raw, (V{0, 0, 255, 1, 1, 254, 255, 0, 0, 254, 1, 1}));
}

TEST_F(ImgTest, FailedWritesReportFailureAndKeepTheOldFile)
{
    const std::vector<uint16_t> samples = {1, 2, 3, 4};
    std::string path = root + "/keep.png";
    // An existing file makes a harmful failure visible: a writer that opened the target before
    // checking its arguments would leave it empty.
    put_file(path, bytes_of("old"));
    // Not a size any reader accepts: nothing is written.
    EXPECT_EQ(img_write_png_gray16(path.c_str(), samples.data(), 0, 4), 0);
    EXPECT_EQ(img_write_png_rgb(path.c_str(), nullptr, 1, 1), 0);
    EXPECT_EQ(file_bytes(path), bytes_of("old"));
    // A folder that cannot be made: a regular file stands where it should be.
    put_file(root + "/plain", bytes_of("x"));
    EXPECT_EQ(img_write_png_gray16((root + "/plain/sub.png").c_str(), samples.data(), 2, 2), 0);
}

TEST_F(ImgTest, LoadRgba)
{
    const V rgb = {1, 2, 3, 4, 5, 6};
    std::string png_path = png("rgb.png", fixture(2, 1, 8, PNG_COLOR_TYPE_RGB, rgb));
    // The whole file decodes to alphas 50 and 50 + 9 = 59. The cut one below has 3 of the 8 bytes
    // that its header calls for.
    std::string q7 = file("skin.q7", delta_file("Q7 2 1\n", {1, 2, 3, 50, 1, 1, 1, 9}));
    std::string bad = file("bad.q7", delta_file("Q7 2 1\n", {1, 2, 3}));
    const struct {
        const char *what;
        std::string path;
        int ok;
        V level0;
        // The buffer size each loader is expected to give: 2 * 4 = 8 for level 0 alone, or 12 with
        // the 1 x 1 level behind it. It also decides below whether the chain may be looked at.
        size_t bytes;
    } cases[] = {
        {"RGB PNG gets opaque alpha, level 0 only", png_path, 1, {1, 2, 3, 255, 4, 5, 6, 255}, 8},
        {"Q7 with its chain", q7, 1, {1, 2, 3, 50, 2, 3, 4, 59}, 12},
        {"cut Q7", bad, 0, {}, 0},
        {"missing", root + "/none.png", 0, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t *px = nullptr;
        int w = 0, h = 0;
        EXPECT_EQ(img_load_rgba(c.path.c_str(), &px, &w, &h), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, 2);
            EXPECT_EQ(h, 1);
            EXPECT_EQ(level(px, 0, c.level0.size()), c.level0);
            // The buffer from the PNG ends after 8 bytes, so px[11] may be read for the 12-byte
            // result alone. There the halved alpha is 109 / 2 = 54.
            if (c.bytes == 12) { // the halved pixel follows level 0
                EXPECT_EQ(px[11], (50 + 59) / 2);
            }
        }
        free(px);
    }
}

} // namespace
