// Writing scrambled files for a key: used by the data tools and the tests (the game only reads them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/vfs/scram.h"

constexpr uint32_t SCRAM_PUBLIC_EXPONENT = 65537;

// What a writer needs: the modulus p q, the public exponent and the check value.
struct ScramPublicKey {
    ScramNumber n;
    ScramNumber e;
    uint8_t check[SCRAM_CHECK_SIZE];
};

// Derives the public half of a key; 0 when the key's exponents do not belong to e = 65537.
int scram_public_key(const ScramKey *key, ScramPublicKey *pub);
// Makes the 64-byte header carrying the payload key, the length and the check value.
void scram_encode_header(const ScramPublicKey *pub, const uint8_t payload_key[AES_KEY_SIZE],
                         uint32_t length, uint8_t header[SCRAM_HEADER_SIZE]);
// Encrypts one plaintext block (zero-padded when short) that starts at the given payload offset.
void scram_encrypt_block(AesContext *aes, uint8_t block[AES_BLOCK_SIZE], uint32_t offset);
// Writes header and payload blocks of size bytes; 1 on success, 0 on a write error or a size
// above 2^31 - 1.
int scram_write(FILE *out, const void *data, size_t size, const ScramPublicKey *pub,
                const uint8_t payload_key[AES_KEY_SIZE]);
