// AES-256 block cipher with round keys computed on the fly (no stored key schedule).
#pragma once

#include <cstdint>

// Three 32-byte keys: the working round-key pair, the cipher key (round keys 0 and 1)
// and the last round-key pair of the expansion (where decryption starts).
struct AesContext {
    uint8_t key[32];
    uint8_t enckey[32];
    uint8_t deckey[32];
};

constexpr int AES_BLOCK_SIZE = 16;
constexpr int AES_KEY_SIZE = 32;

// Sets up encryption and decryption keys for a 32-byte key.
void aes_init(AesContext *ctx, const uint8_t key[AES_KEY_SIZE]);
// Decrypts one 16-byte block in place.
void aes_decrypt_block(AesContext *ctx, uint8_t block[AES_BLOCK_SIZE]);
// Encrypts one 16-byte block in place.
void aes_encrypt_block(AesContext *ctx, uint8_t block[AES_BLOCK_SIZE]);
// Zeroes all three keys.
void aes_wipe(AesContext *ctx);
