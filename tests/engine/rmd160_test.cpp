// Tests of RIPEMD-160: published digests, any split of the input, and digest texts.
#include "engine/core/rmd160.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Hashes messages in pieces of many sizes and compares the digest, as hex text, with known values,
// so the result must not depend on how the input was split. A context goes through init, any
// number of updates and final, and its digest is read only after final. Other tests look inside
// the context at its byte counters, or compare a finished digest with hex text that may be
// malformed or too short.
std::string hex_of(const RmdContext &ctx)
{
    char hex[RMD160_HEX_SIZE];
    rmd160_to_hex(ctx.digest, hex);
    return hex;
}

// Digest of `msg` fed in pieces of `piece` bytes (0 = one call).
std::string digest_in_pieces(const std::string &msg, size_t piece)
{
    RmdContext ctx;
    rmd160_init(&ctx);
    if (piece == 0) {
        rmd160_update(&ctx, msg.data(), msg.size());
    } else {
        // An empty message makes no update call here, so init and final alone must give its
        // digest. The last piece is cut to what is left: 64 bytes in pieces of 63 go in as 63 and
        // 1.
        for (size_t at = 0; at < msg.size(); at += piece)
            rmd160_update(&ctx, msg.data() + at, std::min(piece, msg.size() - at));
    }
    rmd160_final(&ctx);
    return hex_of(ctx);
}

// Padding adds one marker byte and an 8-byte length, so 55 bytes just fit one final block (55 + 1
// + 8 = 64) and 56 need a second.
const char Q448[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"; // 56 bytes

struct Vector {
    std::string msg;
    const char *hex;
};

std::vector<Vector> known_vectors()
{
    std::string eight_digits;
    for (int i = 0; i < 8; i++)
        eight_digits += "1234567890";
    return {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {std::string(Q448, 55), "d7134d2984c6db4078bcec9f39310a07b0413b8c"}, // one final block
        {Q448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},                  // two final blocks
        {std::string(64, 'a'), "9dfb7d374ad924f3f88de96291c33e9abed53e32"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {eight_digits, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
}

// The sizes surround the 64-byte block: 63 and 65 make pieces straddle block borders, 64 keeps to
// them, and 1 fills the buffer byte by byte.
TEST(Rmd160, PublishedDigestsInAnySplit)
{
    for (const Vector &v : known_vectors())
        for (size_t piece : {0, 1, 3, 63, 64, 65})
            EXPECT_EQ(digest_in_pieces(v.msg, piece), v.hex)
                << "length " << v.msg.size() << " piece " << piece;
}

// A million bytes are exactly 15625 blocks, so the padding gets a block of its own.
TEST(Rmd160, MillionTimesA)
{
    std::string msg(1000000, 'a');
    for (size_t piece : {0, 1, 63, 64, 65, 256})
        EXPECT_EQ(digest_in_pieces(msg, piece), "52783243c1697bdbe16d37f97f68f08325dc1528")
            << piece;
}

TEST(Rmd160, ByteCountCarriesIntoTheHighWord)
{
    RmdContext ctx;
    rmd160_init(&ctx);
    // Presetting the counter avoids hashing 4 GB. Adding 100 gives 2^32 + 36, so the low word
    // wraps to 36 and the high word becomes 1. The preset is a multiple of 64, which agrees with
    // the empty buffer; 100 bytes then leave 36 waiting.
    ctx.bytes_lo = 0xffffffc0u; // as if 2^32 - 64 bytes had gone through
    rmd160_update(&ctx, std::string(100, 'x').data(), 100);
    EXPECT_EQ(ctx.bytes_lo, 36u);
    EXPECT_EQ(ctx.bytes_hi, 1u);
    EXPECT_EQ(ctx.block_fill, 36u);
}

TEST(Rmd160, MatchesHexText)
{
    RmdContext ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, "abc", 3);
    rmd160_final(&ctx);
    const std::string lower = "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc";
    std::string upper = lower;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    EXPECT_EQ(rmd160_matches_hex(lower.c_str(), ctx.digest), 1);
    EXPECT_EQ(rmd160_matches_hex(upper.c_str(), ctx.digest), 1);
    EXPECT_EQ(rmd160_matches_hex((lower + "trailing").c_str(), ctx.digest), 1);
    // Any one digit changed is a mismatch.
    for (size_t i = 0; i < lower.size(); i++) {
        std::string changed = lower;
        // The replacement is always a different but valid hex digit, so the mismatch comes from
        // the value and not from the parsing.
        changed[i] = changed[i] == '0' ? '1' : '0';
        EXPECT_EQ(rmd160_matches_hex(changed.c_str(), ctx.digest), 0) << i;
    }
    // The last two texts are 40 characters long, so length alone does not rule them out; a blank
    // or "0x", which strtoul would accept, must be refused as a non-digit.
    const char *bad[] = {
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bf", // 39 digits
        "8eb208f7e05d987a9b044a8e98c6b087f15a0b",  // 38 digits
        "",
        "8eb208f7e05d987a9b044a8e98c6b087f15a0bfg", // not a digit
        " 8eb208f7e05d987a9b044a8e98c6b087f15a0bf", // leading blank
        "0x8eb208f7e05d987a9b044a8e98c6b087f15a0b",
    };
    for (const char *text : bad)
        EXPECT_EQ(rmd160_matches_hex(text, ctx.digest), 0) << text;
    EXPECT_EQ(rmd160_matches_hex(nullptr, ctx.digest), 0);
}

TEST(Rmd160, ShortTextIsNotReadPastItsEnd)
{
    // A heap block of exactly the text: the sanitizer catches any read beyond it.
    RmdContext ctx;
    rmd160_init(&ctx);
    // This is the digest of the empty message, whose digits are copied below. Each shortened text
    // therefore matches up to its terminator, and no early mismatch can end the reading sooner.
    rmd160_final(&ctx);
    for (size_t n = 0; n < 40; n++) {
        std::vector<char> text(n + 1, 0);
        memcpy(text.data(), "9c1185a5c5e9fc54612808977ee8f548b2258d31", n);
        EXPECT_EQ(rmd160_matches_hex(text.data(), ctx.digest), 0) << n;
    }
}

} // namespace
