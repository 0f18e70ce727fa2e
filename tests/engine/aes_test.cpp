// Tests of the AES-256 block cipher against published vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/vfs/aes.h"

namespace {

// Returns void because ASSERT_EQ can only return from a void function. A bad digit pair ends this
// helper alone: the rest of out stays unset and the calling test runs on, already marked failed.
void from_hex(const char *hex, uint8_t *out, int n)
{
    for (int i = 0; i < n; i++) {
        unsigned v = 0;
        ASSERT_EQ(sscanf(hex + 2 * i, "%2x", &v), 1);
        out[i] = (uint8_t)v;
    }
}

std::string to_hex(const uint8_t *p, int n)
{
    std::string s;
    // Two digits and the terminating zero.
    char b[3];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

struct AesVector {
    const char *key;
    const char *plain;
    const char *cipher;
};

// FIPS-197 appendix C.3 and the AES-256 ECB vectors of NIST SP 800-38A F.1.5.
const AesVector VECTORS[] = {
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "6bc1bee22e409f96e93d7e117393172a", "f3eed1bdb5d2a03c064b5a7e3db181f8"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "ae2d8a571e03ac9c9eb76fac45af8e51", "591ccb10d410ed26dc5ba74a31362870"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f69f2445df4f9b17ad2b417be66c3710", "23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

} // namespace

TEST(Aes, PublishedVectorsBothWays)
{
    for (const AesVector &v : VECTORS) {
        uint8_t key[32], block[16];
        from_hex(v.key, key, 32);
        AesContext ctx;
        aes_init(&ctx, key);
        from_hex(v.plain, block, 16);
        aes_encrypt_block(&ctx, block);
        EXPECT_EQ(to_hex(block, 16), v.cipher) << v.key;
        // Decryption starts again from the published cipher text, not from the block just
        // encrypted, so two errors that cancel each other out can't pass.
        from_hex(v.cipher, block, 16);
        aes_decrypt_block(&ctx, block);
        EXPECT_EQ(to_hex(block, 16), v.plain) << v.key;
    }
}

TEST(Aes, ContextServesManyBlocksInEitherOrder)
{
    uint8_t key[32];
    for (int i = 0; i < 32; i++)
        key[i] = (uint8_t)(i * 37 + 11);
    AesContext ctx;
    aes_init(&ctx, key);
    uint8_t plain[64][16], block[64][16];
    // The bytes wrap at 256, so block 16 repeats block 0: the 64 blocks hold 16 different texts.
    for (int b = 0; b < 64; b++)
        for (int i = 0; i < 16; i++)
            plain[b][i] = block[b][i] = (uint8_t)(b * 16 + i * 7);
    for (int b = 0; b < 64; b++)
        aes_encrypt_block(&ctx, block[b]);
    // Rules out a cipher that leaves blocks as they are, which would pass the round trip below.
    EXPECT_NE(to_hex(block[0], 16), to_hex(plain[0], 16));
    // Decrypting from the last block to the first fails if the context carries anything over from
    // one block to the next.
    for (int b = 63; b >= 0; b--) {
        aes_decrypt_block(&ctx, block[b]);
        EXPECT_EQ(to_hex(block[b], 16), to_hex(plain[b], 16)) << b;
    }
}

TEST(Aes, WipeClearsAllKeys)
{
    uint8_t key[32], block[16] = {0};
    // Key bytes run from 0xA0 to 0xBF, none of them zero, so one left behind can't pass for wiped.
    for (int i = 0; i < 32; i++)
        key[i] = (uint8_t)(0xA0 + i);
    AesContext ctx;
    aes_init(&ctx, key);
    aes_encrypt_block(&ctx, block);
    aes_wipe(&ctx);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&ctx);
    for (size_t i = 0; i < sizeof ctx; i++)
        ASSERT_EQ(p[i], 0) << i;
    // Pins the size of the context, so a field that makes it grow fails here.
    EXPECT_EQ(sizeof ctx, 96u);
}
