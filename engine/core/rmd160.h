// RIPEMD-160: the program's one hash, computed incrementally, and digest comparisons.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum { RMD160_DIGEST_SIZE = 20, RMD160_HEX_SIZE = 41 };

// One digest in progress; owned by the caller, holds no pointers.
struct RmdContext {
    uint32_t h[5];                      // chaining values
    uint8_t digest[RMD160_DIGEST_SIZE]; // the result, valid after rmd160_final
    uint32_t bytes_lo;                  // bytes fed so far, low word
    uint32_t bytes_hi;                  // and high word
    uint8_t block[64];                  // bytes waiting for a full block
    uint32_t block_fill;                // bytes of block in use, 0..63
};

void rmd160_init(RmdContext *ctx);
void rmd160_update(RmdContext *ctx, const void *bytes, size_t count);
// Pads, finishes and stores the digest in ctx->digest.
void rmd160_final(RmdContext *ctx);
// The compression of one block of sixteen little-endian words.
void rmd160_compress(RmdContext *ctx, const uint32_t words[16]);
// 1 when `hex` spells the 20 digest bytes as 40 hexadecimal digits (either case), else 0; a
// missing or non-hexadecimal digit is a mismatch.
int rmd160_matches_hex(const char *hex, const uint8_t digest[RMD160_DIGEST_SIZE]);
// Writes the digest as 40 lower-case hexadecimal digits and a terminator.
void rmd160_to_hex(const uint8_t digest[RMD160_DIGEST_SIZE], char out[RMD160_HEX_SIZE]);
