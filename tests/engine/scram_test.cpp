// Tests of scrambled files: header decoding, payload blocks, cut files, refusals, the key setting.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/vfs/scram.h"
#include "engine/vfs/scram_write.h"
#include "tests/support/child_log.h"

namespace {

// Checks scrambled files from the bottom up: big-number arithmetic, then the encoded header, then
// whole files, then the choice of key. File tests take the public half of the key in use, build
// the file bytes with the writer or by hand, and read them back through scram_open, scram_read and
// scram_close. The reader does not take over the FILE, so each test closes it after the reader.
// The key in use is shared by the process: the test that changes it restores the default, and the
// environment setting is tried in a child process.
ScramNumber number_from_hex(const char *hex)
{
    std::vector<uint8_t> bytes;
    // Takes digit pairs from the end of the text, because the bytes are stored lowest first. An
    // odd number of digits leaves a single one for the top byte: "10001" gives 01, 00, 01.
    for (int i = (int)strlen(hex); i > 0; i -= 2) {
        unsigned v = 0;
        std::string pair(hex + (i >= 2 ? i - 2 : 0), i >= 2 ? 2 : 1);
        sscanf(pair.c_str(), "%x", &v);
        bytes.push_back((uint8_t)v);
    }
    ScramNumber n;
    scram_bignum_from_bytes(&n, bytes.data(), (int)bytes.size());
    return n;
}

std::string number_hex(const ScramNumber &n)
{
    uint8_t bytes[SCRAM_BIGNUM_WORDS * 4];
    scram_bignum_to_bytes(&n, bytes, sizeof bytes);
    std::string s;
    char b[3];
    // Stops at index 0 even if that byte is zero, so the number zero still yields digits.
    int top = (int)sizeof bytes - 1;
    while (top > 0 && bytes[top] == 0)
        top--;
    for (int i = top; i >= 0; i--) {
        snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    // The top byte may print with a leading zero: 0191a7 becomes 191a7. Known results are written
    // without one, and the texts are compared as strings.
    while (s.size() > 1 && s[0] == '0')
        s.erase(0, 1);
    return s;
}

// Fixed, so that tests can encrypt or decrypt payload blocks themselves and compare them with what
// the writer and reader do.
const uint8_t PAYLOAD_KEY[32] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45,
                                 0x67, 0x89, 0xab, 0xcd, 0xef, 0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5,
                                 0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};

// Uses the key in use at the time of the call, so a file made with the result opens only while
// that key stays in use.
ScramPublicKey default_public_key()
{
    ScramPublicKey pub;
    const ScramKey *key = scram_current_key();
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(scram_public_key(key, &pub), 1);
    return pub;
}

// The factor 131 is odd, so the bytes repeat only after 256 positions. Neighbouring blocks
// therefore differ, and a swapped or repeated block shows up in a comparison.
std::vector<uint8_t> plaintext(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i * 131 + 7);
    return v;
}

// A temporary file holding the bytes, positioned at its start.
FILE *file_with(const std::vector<uint8_t> &bytes)
{
    FILE *f = tmpfile();
    if (!f)
        return nullptr;
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

std::vector<uint8_t> scrambled(const std::vector<uint8_t> &data, const ScramPublicKey &pub)
{
    FILE *f = tmpfile();
    EXPECT_EQ(scram_write(f, data.data(), data.size(), &pub, PAYLOAD_KEY), 1);
    // The writer leaves the position at the end of what it wrote, so ftell gives the size to read
    // back.
    std::vector<uint8_t> out((size_t)ftell(f));
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    fclose(f);
    return out;
}

// Reads the whole payload in requests of the given size (0: mixed sizes 1, 16, 5, 40, ...).
std::vector<uint8_t> read_all(ScramReader *r, int chunk)
{
    static const int MIXED[] = {1, 16, 5, 40, 3, 16, 33};
    std::vector<uint8_t> out;
    // Bounds the request size: a chunk passed in must not exceed 512.
    uint8_t buf[512];
    for (int i = 0;; i++) {
        // Mixed sizes make requests begin inside a block: after the first byte, 15 of its block
        // are left, and the next request for 16 has to join them with one byte of the following
        // block.
        int want = chunk ? chunk : MIXED[i % 7];
        int got = scram_read(r, buf, want);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, want);
        // Zero is the normal end. A negative result has already been reported above and must end
        // the loop too, or it would never finish.
        if (got <= 0)
            break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Big numbers
// ---------------------------------------------------------------------------------------

TEST(ScramBignum, ReduceAgreesWithLongDivision)
{
    // moduli of many sizes, including powers of two and the largest allowed
    const std::string MODULI[] = {
        "1",
        "2",
        "3",
        "7fffffff",
        "80000000",
        "ffffffff",
        "100000001",
        "ff77c49122f291a755a3037a7385e1b321075c4fda5c905b97562219c0bd5b11",
        "8" + std::string(63, '0'),
        "1" + std::string(64, '0'),
        std::string(128, 'f'),
        "8" + std::string(126, '0') + "1"};
    uint32_t seed = 12345;
    for (const std::string &mhex : MODULI) {
        ScramNumber m = number_from_hex(mhex.c_str());
        ScramReduction red;
        // The reduction data belongs to one modulus, so setup runs again for each before anything
        // is reduced by it.
        ASSERT_EQ(scram_bignum_setup(&m, &red), 1) << mhex;
        for (int k = 0; k < 40; k++) {
            ScramNumber x;
            memset(&x, 0, sizeof x);
            // Runs from one word to sixteen, so x is sometimes shorter than the modulus and
            // sometimes far longer.
            int words = 1 + k % 16; // up to 512 bits
            for (int w = 0; w < words; w++) {
                seed = seed * 1103515245u + 12345u;
                // Folding the high bits down helps because the low bits of this kind of generator
                // repeat quickly; the seed is fixed, so each run tests the same numbers.
                x.w[w] = seed ^ (seed >> 13) ^ (k == 39 ? 0xffffffffu : 0);
            }
            ScramNumber got, want;
            scram_bignum_reduce(&got, &x, &m, &red);
            // Plain division serves as the independent answer. Only the remainder is wanted, so
            // null is passed for the quotient.
            ASSERT_EQ(scram_bignum_divmod(nullptr, &want, &x, &m), 1);
            ASSERT_EQ(number_hex(got), number_hex(want)) << mhex << " x=" << number_hex(x);
        }
    }
    ScramNumber zero, big;
    ScramReduction red;
    scram_bignum_set_word(&zero, 0);
    EXPECT_EQ(scram_bignum_setup(&zero, &red), 0);
    // A 1 and 128 zero digits make 2^512, which has 513 bits, one more than setup accepts.
    big = number_from_hex(("1" + std::string(128, '0')).c_str());
    EXPECT_EQ(scram_bignum_bit_length(&big), 513);
    EXPECT_EQ(scram_bignum_setup(&big, &red), 0);
}

TEST(ScramBignum, PowmodMatchesKnownValues)
{
    struct Case {
        const char *base;
        const char *exp;
        const char *mod;
        const char *result;
    };
    // The first and third bases are 512 bits long, wider than their moduli, and the second modulus
    // is a power of two, so an even modulus must work as well. The small rows cover the edges: 5^0
    // is 1, and 11^7 mod 11 is 0.
    const Case CASES[] = {
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
         "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
         "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",
         "ff77c49122f291a755a3037a7385e1b321075c4fda5c905b97562219c0bd5b11",
         "99ffa3af25fc4f305d7ccee6c1a3b7d7f6d5c33a7176cfc6db5c96fdc07bb724"},
        {"3", "8000000000000000000000000000000000000000000000000000000000003039",
         "8000000000000000000000000000000000000000000000000000000000000000",
         "5dd085b1f9816a47e96bf6f50b6717456ce772886c3e6686e020a456dc1a3623"},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
         "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
         "10001", "f4243", "191a7"},
        {"5", "0", "b", "1"},
        {"b", "7", "b", "0"},
    };
    for (const Case &c : CASES) {
        ScramNumber b = number_from_hex(c.base), e = number_from_hex(c.exp),
                    m = number_from_hex(c.mod), r;
        ScramReduction red;
        ASSERT_EQ(scram_bignum_setup(&m, &red), 1);
        scram_bignum_powmod(&r, &b, &e, &m, &red);
        EXPECT_EQ(number_hex(r), c.result) << c.base << "^" << c.exp << " mod " << c.mod;
    }
}

// ---------------------------------------------------------------------------------------
// Header decoding
// ---------------------------------------------------------------------------------------

// A key whose q (256 bits) is well above its p (250 bits): for most headers c^dQ mod q
// exceeds c^dP mod p by more than p, and the CRT step must still be exact.
const char WIDE_KEY[] = "366d1279ddce8226aa234fb75f9bfdeebd5787e350a23e5c59f3b2f2780064d:"
                        "c0708bcb7c345976d7e88e23a2987f1724ec6536ea2e61e4f1514f78a3c63219:"
                        "36267d4c7cf03b3426f12d1e20653ed82ad08ce610d2ebc2ccc89811806dbbd:"
                        "a7cb7a995b1b6a46adcc20e4018a66868fb3702d89d41797c0b2dd509bbcdd41:"
                        "220615de8a9716cdc06a9766408d93caac7fc30f66e8d89e73f1eaa32e2257a:"
                        "5eed0fc0ffee";

TEST(ScramHeader, DecodesWithQAboveP)
{
    ScramKey key;
    ScramPublicKey pub;
    ASSERT_EQ(scram_parse_key(WIDE_KEY, &key), 1);
    ASSERT_EQ(scram_public_key(&key, &pub), 1);
    // Confirms the premise of the test: with p above q, the case it is meant for would not arise.
    ASSERT_LT(scram_bignum_compare(&key.p, &key.q), 0);
    int wrong = 0;
    for (int i = 0; i < 64; i++) {
        uint8_t payload_key[32], header[SCRAM_HEADER_SIZE], block[SCRAM_HEADER_SIZE];
        // Each round gets another payload key, so 64 different numbers go through the two halves
        // of the decoding and their recombination.
        for (int b = 0; b < 32; b++)
            payload_key[b] = (uint8_t)(i * 29 + b * 101 + (i * b) % 7);
        scram_encode_header(&pub, payload_key, (uint32_t)(i * 1000), header);
        scram_decode_header(&key, header, block);
        // A header counts once as wrong, whether the payload key or the check bytes failed to come
        // back.
        wrong += memcmp(block, payload_key, 32) != 0 ||
                 memcmp(block + SCRAM_CHECK_OFFSET, key.check, SCRAM_CHECK_SIZE) != 0;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ScramHeader, ProjectKeyCarriesHeadersThereAndBack)
{
    ScramPublicKey pub = default_public_key();
    EXPECT_EQ(scram_bignum_bit_length(&pub.n), 512);
    const ScramKey *key = scram_current_key();
    ASSERT_NE(key, nullptr);
    // This key has its primes in the opposite order to WIDE_KEY, so the two tests together cover
    // both orders.
    EXPECT_GT(scram_bignum_compare(&key->p, &key->q), 0);
    // Encoding and decoding carry any 32-bit length unchanged, even 0xffffffff; refusing
    // impossible lengths is left to scram_open.
    const uint32_t LENGTHS[] = {0, 20, 0x7fffffff, 0xffffffff};
    for (uint32_t len : LENGTHS) {
        uint8_t header[SCRAM_HEADER_SIZE], block[SCRAM_HEADER_SIZE];
        scram_encode_header(&pub, PAYLOAD_KEY, len, header);
        scram_decode_header(key, header, block);
        EXPECT_EQ(memcmp(block, PAYLOAD_KEY, 32), 0);
        // The length follows the 32 key bytes, lowest byte first. The top byte is widened to
        // unsigned before its shift, so that a value of 0x80 or more does not shift into the sign
        // bit of an int.
        EXPECT_EQ(
            (uint32_t)(block[32] | block[33] << 8 | block[34] << 16 | (uint32_t)block[35] << 24),
            len);
        EXPECT_EQ(memcmp(block + SCRAM_CHECK_OFFSET, key->check, SCRAM_CHECK_SIZE), 0);
    }
}

// ---------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------

// A file built block by block here (header from the writer, each block encrypted with its
// offset XORed in by hand) reads back whole, whatever the request sizes.
TEST(ScramRead, HandBuiltBlocksReadBackInAnyRequestSizes)
{
    ScramPublicKey pub = default_public_key();
    // 277 bytes reach past offset 255, so the second offset byte is used too.
    const size_t LEN = 17 * 16 + 5; // blocks 0..17, the last one short
    std::vector<uint8_t> data = plaintext(LEN);
    std::vector<uint8_t> file(SCRAM_HEADER_SIZE);
    scram_encode_header(&pub, PAYLOAD_KEY, (uint32_t)LEN, file.data());
    AesContext aes;
    aes_init(&aes, PAYLOAD_KEY);
    for (size_t off = 0; off < LEN; off += 16) {
        // Zero-filled, because the last block has only 5 bytes of data and the cipher needs all
        // 16.
        uint8_t b[16] = {0};
        memcpy(b, &data[off], std::min<size_t>(16, LEN - off));
        // The offset goes in before encryption, lowest byte first. Two bytes are enough here, as
        // the last block starts at 272, which is 0x0110.
        b[0] ^= (uint8_t)off;
        b[1] ^= (uint8_t)(off >> 8);
        aes_encrypt_block(&aes, b);
        file.insert(file.end(), b, b + 16);
    }
    const int CHUNKS[] = {1, 7, 16, 17, 33, 64, 500, 0};
    for (int chunk : CHUNKS) {
        FILE *f = file_with(file);
        ScramReader *r = scram_open(f);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->length, (int)LEN);
        EXPECT_EQ(read_all(r, chunk), data) << "chunk " << chunk;
        // The payload is used up, so nothing may be delivered; `file` serves as the target and is
        // read again in the next round.
        EXPECT_EQ(scram_read(r, file.data(), 16), 0);
        scram_close(r);
        fclose(f);
    }
}

// The writer ties each block to its offset: block 0 XOR 0, block 1 XOR 16 (first byte ^ 0x10),
// block 16 XOR 256 (second byte ^ 0x01).
TEST(ScramRead, BlocksCarryTheirOffsets)
{
    ScramPublicKey pub = default_public_key();
    std::vector<uint8_t> data = plaintext(17 * 16);
    std::vector<uint8_t> file = scrambled(data, pub);
    ASSERT_EQ(file.size(), (size_t)SCRAM_HEADER_SIZE + data.size());
    struct Case {
        int block;
        int byte;
        uint8_t mask;
    };
    const Case CASES[] = {{0, 0, 0x00}, {1, 0, 0x10}, {16, 1, 0x01}};
    AesContext aes;
    aes_init(&aes, PAYLOAD_KEY);
    for (const Case &c : CASES) {
        uint8_t b[16];
        memcpy(b, &file[SCRAM_HEADER_SIZE + 16 * c.block], 16);
        aes_decrypt_block(&aes, b);
        // Decrypting by hand does not take the offset out, so the expected block is the plain data
        // with the mask still applied.
        std::vector<uint8_t> want(data.begin() + 16 * c.block, data.begin() + 16 * c.block + 16);
        want[c.byte] ^= c.mask;
        EXPECT_EQ(std::vector<uint8_t>(b, b + 16), want) << "block " << c.block;
    }
}

TEST(ScramRead, PayloadLengthBoundsEveryRead)
{
    ScramPublicKey pub = default_public_key();
    struct Case {
        size_t length;
        int chunk;
    };
    // The lengths cover no payload, an end inside a block (20), an end on a border (32) and one
    // byte beyond it (33).
    const Case CASES[] = {{0, 1}, {0, 64}, {20, 1}, {20, 64}, {32, 16}, {33, 64}};
    for (const Case &c : CASES) {
        std::vector<uint8_t> data = plaintext(c.length);
        std::vector<uint8_t> file = scrambled(data, pub);
        // The payload is stored in whole blocks: 20 bytes take 32, 33 take 48, and 0 take none.
        EXPECT_EQ(file.size(), SCRAM_HEADER_SIZE + (c.length + 15) / 16 * 16);
        FILE *f = file_with(file);
        ScramReader *r = scram_open(f);
        ASSERT_NE(r, nullptr) << c.length;
        // A single request larger than the payload must be cut to its length: 20 bytes come back
        // for 64 asked, not the 32 that are stored.
        if (c.chunk == 64 && c.length <= 64) {
            uint8_t buf[64];
            EXPECT_EQ(scram_read(r, buf, 64), (int)c.length);
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.length), data);
        } else {
            EXPECT_EQ(read_all(r, c.chunk), data) << c.length << "/" << c.chunk;
        }
        uint8_t one;
        EXPECT_EQ(scram_read(r, &one, 1), 0);
        EXPECT_EQ(scram_read(r, &one, 0), 0);
        scram_close(r);
        fclose(f);
    }
}

// A file cut inside its third block gives the first two blocks and then the end, both in
// bulk and byte by byte, and stays ended.
TEST(ScramRead, CutFileEndsAtLastWholeBlock)
{
    ScramPublicKey pub = default_public_key();
    std::vector<uint8_t> data = plaintext(100);
    std::vector<uint8_t> file = scrambled(data, pub);
    // Keeps the header, two whole blocks and 8 bytes of the third, although the header still
    // promises 100 bytes.
    file.resize(SCRAM_HEADER_SIZE + 32 + 8);
    const int CHUNKS[] = {1, 5, 16, 64, 100};
    for (int chunk : CHUNKS) {
        FILE *f = file_with(file);
        ScramReader *r = scram_open(f);
        ASSERT_NE(r, nullptr);
        std::vector<uint8_t> got = read_all(r, chunk);
        EXPECT_EQ(got, std::vector<uint8_t>(data.begin(), data.begin() + 32)) << chunk;
        uint8_t buf[16];
        EXPECT_EQ(scram_read(r, buf, 16), 0);
        scram_close(r);
        fclose(f);
    }
}

TEST(ScramOpen, RefusesBadHeaders)
{
    ScramPublicKey pub = default_public_key();
    std::vector<uint8_t> good = scrambled(plaintext(40), pub);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        ScramPublicKey other = pub;
        // The change is made in the public key before writing, so the header is encoded correctly
        // but carries check bytes that differ from those of the key in use.
        other.check[3] ^= 0x01;
        cases.push_back({"check byte flipped", scrambled(plaintext(40), other)});
    }
    // The reader keeps the length as an int, and 0x80000000 is the smallest value that does not
    // fit.
    for (uint32_t len : {0xffffffffu, 0x80000000u}) {
        std::vector<uint8_t> h(SCRAM_HEADER_SIZE);
        scram_encode_header(&pub, PAYLOAD_KEY, len, h.data());
        cases.push_back({"impossible length", h});
    }
    {
        std::vector<uint8_t> damaged = good;
        // One flipped bit makes a different number, which decodes to an unrelated block whose
        // check bytes do not match.
        damaged[5] ^= 0x40;
        cases.push_back({"header bit changed", damaged});
    }
    // One byte less than the 64 a header takes.
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 63)});
    cases.push_back({"empty file", {}});
    for (const Case &c : cases) {
        FILE *f = file_with(c.bytes);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(scram_open(f), nullptr) << c.what;
        fclose(f);
    }
    // The untouched file must open, which shows that the refusals above come from the changes
    // made.
    FILE *f = file_with(good);
    ScramReader *r = scram_open(f);
    EXPECT_NE(r, nullptr);
    scram_close(r);
    fclose(f);
}

// ---------------------------------------------------------------------------------------
// The key setting
// ---------------------------------------------------------------------------------------

TEST(ScramKeySetting, TextRoundTripsAndBadTextsAreRefused)
{
    ScramKey key;
    ASSERT_EQ(scram_parse_key(SCRAM_DEFAULT_KEY, &key), 1);
    char text[SCRAM_KEY_TEXT_SIZE];
    ASSERT_EQ(scram_format_key(&key, text, sizeof text), 1);
    EXPECT_STREQ(text, SCRAM_DEFAULT_KEY);
    // The size constant has no slack for this key: text and terminator fill it exactly, so one
    // byte less must make formatting fail.
    EXPECT_EQ(strlen(text) + 1, (size_t)SCRAM_KEY_TEXT_SIZE);
    EXPECT_EQ(scram_format_key(&key, text, sizeof text - 1), 0);

    // A key text has six fields separated by colons, the last being 6 check bytes as 12 hex
    // digits. Each row breaks one rule: a trailing colon, a missing or empty field, too few or too
    // many check digits, a character that is not a hex digit, a first number of 1, or a second
    // number that is too long.
    const char *BAD[] = {
        "",
        "35:3d:b:b:a:0a0b0c0d0e0f:",
        "35:3d:b:b:0a0b0c0d0e0f",
        "35:3d:b:b:a:0a0b0c0d0e",
        "35:3d:b:b:a:0a0b0c0d0e0f0a",
        "35:3d:b:b:a:0a0b0c0d0e0g",
        "35::b:b:a:0a0b0c0d0e0f",
        "1:3d:b:b:a:0a0b0c0d0e0f",
        "35:3x:b:b:a:0a0b0c0d0e0f",
        "35:10000000000000000000000000000000000000000000000000000000000000000:b:b:a:0a0b0c0d0e0f",
    };
    for (const char *t : BAD)
        EXPECT_EQ(scram_parse_key(t, &key), 0) << t;
    // Blanks around the text and capital digits are accepted.
    EXPECT_EQ(scram_parse_key("  35:3d:b:b:a:0A0B0C0D0E0F\n", &key), 1);
    EXPECT_EQ(key.check[0], 0x0a);
    EXPECT_EQ(key.check[5], 0x0f);
}

// Files are tied to the key in use: another key refuses them; a refused key text leaves
// the key as it was.
TEST(ScramKeySetting, FilesFollowTheKeyInUse)
{
    ScramPublicKey pub = default_public_key();
    std::vector<uint8_t> file = scrambled(plaintext(50), pub);
    // Opens the same bytes each time, so the answer depends only on the key in use at the call.
    // After a refusal the reader is null, and scram_close is called with it all the same.
    auto opens = [&]() {
        FILE *f = file_with(file);
        ScramReader *r = scram_open(f);
        int ok = r != nullptr;
        scram_close(r);
        fclose(f);
        return ok;
    };
    ASSERT_TRUE(opens());
    EXPECT_EQ(scram_set_key("not a key"), 0);
    EXPECT_TRUE(opens());
    EXPECT_EQ(scram_set_key("35:3d:b:b:a:0a0b0c0d0e0f"), 1);
    EXPECT_FALSE(opens());
    // Restores the default, as later tests in this process share the key in use.
    EXPECT_EQ(scram_set_key(SCRAM_DEFAULT_KEY), 1);
    EXPECT_TRUE(opens());
}

// A key setting that is not a key is reported in the log, not on the terminal, and the
// default key stays in use.
TEST(ScramKeySetting, BadKeyInTheEnvironmentIsLogged)
{
    // The child keeps the changed environment and the key chosen from it away from the other
    // tests.
    std::string log = run_in_child_with_log(
        "bad-key",
        [] {
            setenv("KESTRUN_SCRAM_KEY", "not a key", 1);
            char text[SCRAM_KEY_TEXT_SIZE];
            const ScramKey *key = scram_current_key();
            // Formatting the key back to text shows which one is in use; a wrong one ends the
            // child with status 3, since a failed expectation there would not reach the parent.
            if (!key || !scram_format_key(key, text, sizeof text) ||
                strcmp(text, SCRAM_DEFAULT_KEY) != 0)
                exit(3);
        },
        0, "^$");
    EXPECT_NE(strip_log_prefixes(log).find(
                  "Warning: KESTRUN_SCRAM_KEY is not a key; using the built-in key\n"),
              std::string::npos)
        << log;
}
