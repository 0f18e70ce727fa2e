// Scrambled files: the RSA-decoded 64-byte header, the AES-256 payload and its big numbers.
//
// A scrambled file is a 64-byte header (a 512-bit number, least significant byte first,
// the RSA encryption of the header block) followed by the payload in 16-byte blocks, each
// the AES-256 encryption of its plaintext with the block's plaintext offset XORed into its
// first four bytes. The header block holds the payload key (bytes 0-31), the payload
// length (32-35, little-endian) and the check value (40-45) that ties files to the key.
//
// The key that decodes headers is a setting: the environment variable KESTRUN_SCRAM_KEY
// (read at the first open) or scram_set_key, with the project's own key as the default.
// Its text is six hexadecimal fields, most significant digit first, joined by ":":
// p:q:dP:dQ:qInv:check (the CRT form of the RSA decryption key, then the 6-byte check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/vfs/aes.h"

constexpr int SCRAM_HEADER_SIZE = 64;
constexpr int SCRAM_CHECK_SIZE = 6;
constexpr int SCRAM_CHECK_OFFSET = 40;
constexpr int SCRAM_LENGTH_OFFSET = 32;
constexpr int SCRAM_BIGNUM_BITS = 1056;
constexpr int SCRAM_BIGNUM_WORDS = SCRAM_BIGNUM_BITS / 32;
constexpr int SCRAM_KEY_TEXT_SIZE = 5 * 65 + 13; // five 64-digit numbers, the check, ":"s, NUL

// An unsigned 1056-bit number, least significant word first; arithmetic wraps at 2^1056.
struct ScramNumber {
    uint32_t w[SCRAM_BIGNUM_WORDS];
};

// Constants for reducing numbers below 2^512 by one modulus of at most 512 bits: the
// reciprocal of division by an invariant integer and its two shift counts.
struct ScramReduction {
    ScramNumber reciprocal;
    int shift1;
    int shift2;
};

// The header key in Chinese-remainder form, the check value, and the reductions by p and q.
struct ScramKey {
    ScramNumber p;
    ScramNumber q;
    ScramNumber dp;
    ScramNumber dq;
    ScramNumber qinv;
    uint8_t check[SCRAM_CHECK_SIZE];
    ScramReduction p_red;
    ScramReduction q_red;
};

// One open scrambled file (owned by its stream).
struct ScramReader {
    FILE *file;        // not owned: the stream closes it
    AesContext aes;    // payload key
    uint8_t block[16]; // decrypted block holding the byte at pos, when pos is inside a block
    int pos;           // payload bytes delivered so far
    int length;        // payload length from the header
};

// The project's own key text (the default of the setting).
extern const char SCRAM_DEFAULT_KEY[];

// Reads the header at the file's position; null when it is short, made for another key,
// or claims an impossible length (or memory runs out).
ScramReader *scram_open(FILE *file);
// Stores up to n payload bytes; fewer at the end of the payload or of the file.
int scram_read(ScramReader *reader, void *buffer, int n);
// Wipes the key material and frees the reader (the file stays open).
void scram_close(ScramReader *reader);

// Replaces the header key with a key text; 1 when it is accepted, 0 (key unchanged) when not.
int scram_set_key(const char *text);
// The header key in use (the setting, read on first use); null when there is none.
const ScramKey *scram_current_key();
// Parses a key text; 1 when every field is well formed and p, q are at least 2.
int scram_parse_key(const char *text, ScramKey *key);
// Writes a key's text (SCRAM_KEY_TEXT_SIZE bytes are always enough); 1, or 0 when it does not fit.
int scram_format_key(const ScramKey *key, char *out, size_t size);
// Decodes a 64-byte header number into its header block with the key.
void scram_decode_header(const ScramKey *key, const uint8_t header[SCRAM_HEADER_SIZE],
                         uint8_t block[SCRAM_HEADER_SIZE]);

// Big numbers.
void scram_bignum_from_bytes(ScramNumber *r, const uint8_t *bytes, int count);
void scram_bignum_to_bytes(const ScramNumber *a, uint8_t *bytes, int count);
void scram_bignum_set_word(ScramNumber *r, uint32_t v);
int scram_bignum_bit_length(const ScramNumber *a);
int scram_bignum_compare(const ScramNumber *a, const ScramNumber *b);
void scram_bignum_add(ScramNumber *r, const ScramNumber *a, const ScramNumber *b);
void scram_bignum_sub(ScramNumber *r, const ScramNumber *a, const ScramNumber *b);
void scram_bignum_shift_right(ScramNumber *r, const ScramNumber *a, int bits);
void scram_bignum_mul(ScramNumber *r, const ScramNumber *a, const ScramNumber *b);
// Quotient and remainder by long division (either output may be null); 0 for a zero divisor.
int scram_bignum_divmod(ScramNumber *quot, ScramNumber *rem, const ScramNumber *a,
                        const ScramNumber *d);
// Reduction constants of a modulus from 1 to 2^512 - 1; 0 for a modulus outside that range.
int scram_bignum_setup(const ScramNumber *modulus, ScramReduction *red);
// x mod modulus, for x below 2^512.
void scram_bignum_reduce(ScramNumber *r, const ScramNumber *x, const ScramNumber *modulus,
                         const ScramReduction *red);
// base^exponent mod modulus, for a modulus below 2^256 (so every product stays below 2^512).
void scram_bignum_powmod(ScramNumber *r, const ScramNumber *base, const ScramNumber *exponent,
                         const ScramNumber *modulus, const ScramReduction *red);
