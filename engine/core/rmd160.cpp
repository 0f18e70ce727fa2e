// RIPEMD-160: incremental digest with a straight-line compression, and digest texts.
#include "engine/core/rmd160.h"

#include <string.h>

// Turns a message of any length, fed in pieces, into a 20-byte digest, and compares or prints
// digests as hexadecimal text. The caller's RmdContext holds all the state between calls:
// rmd160_init sets it up, rmd160_update may then run any number of times, and rmd160_final pads
// and writes the digest. Update and final gather bytes into 64-byte blocks, which compress_bytes
// turns into words for rmd160_compress, the one place that mixes data into the chaining values.
// The hex routines work on a finished digest and need no context.
static inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Builds the word byte by byte, so neither the host's byte order nor the alignment of p matters:
// bytes 78 56 34 12 give 0x12345678. Each byte is widened before its shift, because a plain
// uint8_t would be promoted to signed int and a shift by 24 could reach the sign bit.
static inline uint32_t load_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Inverse of load_le32: 0x12345678 is stored as 78 56 34 12 on any host.
static inline void store_le32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// The five boolean functions of the rounds.
#define F1(x, y, z) ((x) ^ (y) ^ (z))
// A bitwise choice: where a bit of x is set the result takes y's bit, elsewhere z's. x is
// evaluated twice, so arguments must have no side effects.
#define F2(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define F3(x, y, z) (((x) | ~(y)) ^ (z))
// The same kind of choice as F2, but steered by z: x's bit where z is set, y's where it is clear.
#define F4(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define F5(x, y, z) ((x) ^ ((y) | ~(z)))

// One step: a takes the new value, c is rotated by 10; the caller rotates the names.
#define STEP(f, a, b, c, d, e, xk, s)                                                              \
    do {                                                                                           \
        (a) += f((b), (c), (d)) + (xk);                                                            \
        (a) = rol((a), (s)) + (e);                                                                 \
        (c) = rol((c), 10);                                                                        \
    } while (0)

// Runs two independent lines of 80 steps over the same sixteen words, then folds both into h. The
// left line takes the functions in the order F1 to F5, the right one F5 to F1. In each round each
// line uses every word of x exactly once, in its own order. The two lines are interleaved but
// share no variables, so only the order within a line matters.
void rmd160_compress(RmdContext *ctx, const uint32_t x[16])
{
    // Working copies: h must keep its old values until the final additions, which add them to the
    // results of both lines.
    uint32_t al = ctx->h[0], bl = ctx->h[1], cl = ctx->h[2], dl = ctx->h[3], el = ctx->h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;

    // round 1: left, right
    STEP(F1, al, bl, cl, dl, el, x[0], 11);
    STEP(F5, ar, br, cr, dr, er, x[5] + 0x50a28be6u, 8);
    // The five names move round by one place instead of the values being copied: el now plays the
    // part al had in the first step, and al, just computed, is read as b. After five steps each
    // name is back in its first place.
    STEP(F1, el, al, bl, cl, dl, x[1], 14);
    STEP(F5, er, ar, br, cr, dr, x[14] + 0x50a28be6u, 9);
    STEP(F1, dl, el, al, bl, cl, x[2], 15);
    STEP(F5, dr, er, ar, br, cr, x[7] + 0x50a28be6u, 9);
    STEP(F1, cl, dl, el, al, bl, x[3], 12);
    STEP(F5, cr, dr, er, ar, br, x[0] + 0x50a28be6u, 11);
    STEP(F1, bl, cl, dl, el, al, x[4], 5);
    STEP(F5, br, cr, dr, er, ar, x[9] + 0x50a28be6u, 13);
    STEP(F1, al, bl, cl, dl, el, x[5], 8);
    STEP(F5, ar, br, cr, dr, er, x[2] + 0x50a28be6u, 15);
    STEP(F1, el, al, bl, cl, dl, x[6], 7);
    STEP(F5, er, ar, br, cr, dr, x[11] + 0x50a28be6u, 15);
    STEP(F1, dl, el, al, bl, cl, x[7], 9);
    STEP(F5, dr, er, ar, br, cr, x[4] + 0x50a28be6u, 5);
    STEP(F1, cl, dl, el, al, bl, x[8], 11);
    STEP(F5, cr, dr, er, ar, br, x[13] + 0x50a28be6u, 7);
    STEP(F1, bl, cl, dl, el, al, x[9], 13);
    STEP(F5, br, cr, dr, er, ar, x[6] + 0x50a28be6u, 7);
    STEP(F1, al, bl, cl, dl, el, x[10], 14);
    STEP(F5, ar, br, cr, dr, er, x[15] + 0x50a28be6u, 8);
    STEP(F1, el, al, bl, cl, dl, x[11], 15);
    STEP(F5, er, ar, br, cr, dr, x[8] + 0x50a28be6u, 11);
    STEP(F1, dl, el, al, bl, cl, x[12], 6);
    STEP(F5, dr, er, ar, br, cr, x[1] + 0x50a28be6u, 14);
    STEP(F1, cl, dl, el, al, bl, x[13], 7);
    STEP(F5, cr, dr, er, ar, br, x[10] + 0x50a28be6u, 14);
    STEP(F1, bl, cl, dl, el, al, x[14], 9);
    STEP(F5, br, cr, dr, er, ar, x[3] + 0x50a28be6u, 12);
    STEP(F1, al, bl, cl, dl, el, x[15], 8);
    STEP(F5, ar, br, cr, dr, er, x[12] + 0x50a28be6u, 6);
    // round 2: left, right
    STEP(F2, el, al, bl, cl, dl, x[7] + 0x5a827999u, 7);
    // A round has 16 steps, one more than three turns of the five names, so each round opens one
    // name further on: al, el, dl, cl, then bl.
    STEP(F4, er, ar, br, cr, dr, x[6] + 0x5c4dd124u, 9);
    STEP(F2, dl, el, al, bl, cl, x[4] + 0x5a827999u, 6);
    STEP(F4, dr, er, ar, br, cr, x[11] + 0x5c4dd124u, 13);
    STEP(F2, cl, dl, el, al, bl, x[13] + 0x5a827999u, 8);
    STEP(F4, cr, dr, er, ar, br, x[3] + 0x5c4dd124u, 15);
    STEP(F2, bl, cl, dl, el, al, x[1] + 0x5a827999u, 13);
    STEP(F4, br, cr, dr, er, ar, x[7] + 0x5c4dd124u, 7);
    STEP(F2, al, bl, cl, dl, el, x[10] + 0x5a827999u, 11);
    STEP(F4, ar, br, cr, dr, er, x[0] + 0x5c4dd124u, 12);
    STEP(F2, el, al, bl, cl, dl, x[6] + 0x5a827999u, 9);
    STEP(F4, er, ar, br, cr, dr, x[13] + 0x5c4dd124u, 8);
    STEP(F2, dl, el, al, bl, cl, x[15] + 0x5a827999u, 7);
    STEP(F4, dr, er, ar, br, cr, x[5] + 0x5c4dd124u, 9);
    STEP(F2, cl, dl, el, al, bl, x[3] + 0x5a827999u, 15);
    STEP(F4, cr, dr, er, ar, br, x[10] + 0x5c4dd124u, 11);
    STEP(F2, bl, cl, dl, el, al, x[12] + 0x5a827999u, 7);
    STEP(F4, br, cr, dr, er, ar, x[14] + 0x5c4dd124u, 7);
    STEP(F2, al, bl, cl, dl, el, x[0] + 0x5a827999u, 12);
    STEP(F4, ar, br, cr, dr, er, x[15] + 0x5c4dd124u, 7);
    STEP(F2, el, al, bl, cl, dl, x[9] + 0x5a827999u, 15);
    STEP(F4, er, ar, br, cr, dr, x[8] + 0x5c4dd124u, 12);
    STEP(F2, dl, el, al, bl, cl, x[5] + 0x5a827999u, 9);
    STEP(F4, dr, er, ar, br, cr, x[12] + 0x5c4dd124u, 7);
    STEP(F2, cl, dl, el, al, bl, x[2] + 0x5a827999u, 11);
    STEP(F4, cr, dr, er, ar, br, x[4] + 0x5c4dd124u, 6);
    STEP(F2, bl, cl, dl, el, al, x[14] + 0x5a827999u, 7);
    STEP(F4, br, cr, dr, er, ar, x[9] + 0x5c4dd124u, 15);
    STEP(F2, al, bl, cl, dl, el, x[11] + 0x5a827999u, 13);
    STEP(F4, ar, br, cr, dr, er, x[1] + 0x5c4dd124u, 13);
    STEP(F2, el, al, bl, cl, dl, x[8] + 0x5a827999u, 12);
    STEP(F4, er, ar, br, cr, dr, x[2] + 0x5c4dd124u, 11);
    // round 3: left, right
    STEP(F3, dl, el, al, bl, cl, x[3] + 0x6ed9eba1u, 11);
    STEP(F3, dr, er, ar, br, cr, x[15] + 0x6d703ef3u, 9);
    STEP(F3, cl, dl, el, al, bl, x[10] + 0x6ed9eba1u, 13);
    STEP(F3, cr, dr, er, ar, br, x[5] + 0x6d703ef3u, 7);
    STEP(F3, bl, cl, dl, el, al, x[14] + 0x6ed9eba1u, 6);
    STEP(F3, br, cr, dr, er, ar, x[1] + 0x6d703ef3u, 15);
    STEP(F3, al, bl, cl, dl, el, x[4] + 0x6ed9eba1u, 7);
    STEP(F3, ar, br, cr, dr, er, x[3] + 0x6d703ef3u, 11);
    STEP(F3, el, al, bl, cl, dl, x[9] + 0x6ed9eba1u, 14);
    STEP(F3, er, ar, br, cr, dr, x[7] + 0x6d703ef3u, 8);
    STEP(F3, dl, el, al, bl, cl, x[15] + 0x6ed9eba1u, 9);
    STEP(F3, dr, er, ar, br, cr, x[14] + 0x6d703ef3u, 6);
    STEP(F3, cl, dl, el, al, bl, x[8] + 0x6ed9eba1u, 13);
    STEP(F3, cr, dr, er, ar, br, x[6] + 0x6d703ef3u, 6);
    STEP(F3, bl, cl, dl, el, al, x[1] + 0x6ed9eba1u, 15);
    STEP(F3, br, cr, dr, er, ar, x[9] + 0x6d703ef3u, 14);
    STEP(F3, al, bl, cl, dl, el, x[2] + 0x6ed9eba1u, 14);
    STEP(F3, ar, br, cr, dr, er, x[11] + 0x6d703ef3u, 12);
    STEP(F3, el, al, bl, cl, dl, x[7] + 0x6ed9eba1u, 8);
    STEP(F3, er, ar, br, cr, dr, x[8] + 0x6d703ef3u, 13);
    STEP(F3, dl, el, al, bl, cl, x[0] + 0x6ed9eba1u, 13);
    STEP(F3, dr, er, ar, br, cr, x[12] + 0x6d703ef3u, 5);
    STEP(F3, cl, dl, el, al, bl, x[6] + 0x6ed9eba1u, 6);
    STEP(F3, cr, dr, er, ar, br, x[2] + 0x6d703ef3u, 14);
    STEP(F3, bl, cl, dl, el, al, x[13] + 0x6ed9eba1u, 5);
    STEP(F3, br, cr, dr, er, ar, x[10] + 0x6d703ef3u, 13);
    STEP(F3, al, bl, cl, dl, el, x[11] + 0x6ed9eba1u, 12);
    STEP(F3, ar, br, cr, dr, er, x[0] + 0x6d703ef3u, 13);
    STEP(F3, el, al, bl, cl, dl, x[5] + 0x6ed9eba1u, 7);
    STEP(F3, er, ar, br, cr, dr, x[4] + 0x6d703ef3u, 7);
    STEP(F3, dl, el, al, bl, cl, x[12] + 0x6ed9eba1u, 5);
    STEP(F3, dr, er, ar, br, cr, x[13] + 0x6d703ef3u, 5);
    // round 4: left, right
    STEP(F4, cl, dl, el, al, bl, x[1] + 0x8f1bbcdcu, 11);
    STEP(F2, cr, dr, er, ar, br, x[8] + 0x7a6d76e9u, 15);
    STEP(F4, bl, cl, dl, el, al, x[9] + 0x8f1bbcdcu, 12);
    STEP(F2, br, cr, dr, er, ar, x[6] + 0x7a6d76e9u, 5);
    STEP(F4, al, bl, cl, dl, el, x[11] + 0x8f1bbcdcu, 14);
    STEP(F2, ar, br, cr, dr, er, x[4] + 0x7a6d76e9u, 8);
    STEP(F4, el, al, bl, cl, dl, x[10] + 0x8f1bbcdcu, 15);
    STEP(F2, er, ar, br, cr, dr, x[1] + 0x7a6d76e9u, 11);
    STEP(F4, dl, el, al, bl, cl, x[0] + 0x8f1bbcdcu, 14);
    STEP(F2, dr, er, ar, br, cr, x[3] + 0x7a6d76e9u, 14);
    STEP(F4, cl, dl, el, al, bl, x[8] + 0x8f1bbcdcu, 15);
    STEP(F2, cr, dr, er, ar, br, x[11] + 0x7a6d76e9u, 14);
    STEP(F4, bl, cl, dl, el, al, x[12] + 0x8f1bbcdcu, 9);
    STEP(F2, br, cr, dr, er, ar, x[15] + 0x7a6d76e9u, 6);
    STEP(F4, al, bl, cl, dl, el, x[4] + 0x8f1bbcdcu, 8);
    STEP(F2, ar, br, cr, dr, er, x[0] + 0x7a6d76e9u, 14);
    STEP(F4, el, al, bl, cl, dl, x[13] + 0x8f1bbcdcu, 9);
    STEP(F2, er, ar, br, cr, dr, x[5] + 0x7a6d76e9u, 6);
    STEP(F4, dl, el, al, bl, cl, x[3] + 0x8f1bbcdcu, 14);
    STEP(F2, dr, er, ar, br, cr, x[12] + 0x7a6d76e9u, 9);
    STEP(F4, cl, dl, el, al, bl, x[7] + 0x8f1bbcdcu, 5);
    STEP(F2, cr, dr, er, ar, br, x[2] + 0x7a6d76e9u, 12);
    STEP(F4, bl, cl, dl, el, al, x[15] + 0x8f1bbcdcu, 6);
    STEP(F2, br, cr, dr, er, ar, x[13] + 0x7a6d76e9u, 9);
    STEP(F4, al, bl, cl, dl, el, x[14] + 0x8f1bbcdcu, 8);
    STEP(F2, ar, br, cr, dr, er, x[9] + 0x7a6d76e9u, 12);
    STEP(F4, el, al, bl, cl, dl, x[5] + 0x8f1bbcdcu, 6);
    STEP(F2, er, ar, br, cr, dr, x[7] + 0x7a6d76e9u, 5);
    STEP(F4, dl, el, al, bl, cl, x[6] + 0x8f1bbcdcu, 5);
    STEP(F2, dr, er, ar, br, cr, x[10] + 0x7a6d76e9u, 15);
    STEP(F4, cl, dl, el, al, bl, x[2] + 0x8f1bbcdcu, 12);
    STEP(F2, cr, dr, er, ar, br, x[14] + 0x7a6d76e9u, 8);
    // round 5: left, right
    STEP(F5, bl, cl, dl, el, al, x[4] + 0xa953fd4eu, 9);
    // The right line adds no constant in this round, just as the left line adds none in round 1.
    STEP(F1, br, cr, dr, er, ar, x[12], 8);
    STEP(F5, al, bl, cl, dl, el, x[0] + 0xa953fd4eu, 15);
    STEP(F1, ar, br, cr, dr, er, x[15], 5);
    STEP(F5, el, al, bl, cl, dl, x[5] + 0xa953fd4eu, 5);
    STEP(F1, er, ar, br, cr, dr, x[10], 12);
    STEP(F5, dl, el, al, bl, cl, x[9] + 0xa953fd4eu, 11);
    STEP(F1, dr, er, ar, br, cr, x[4], 9);
    STEP(F5, cl, dl, el, al, bl, x[7] + 0xa953fd4eu, 6);
    STEP(F1, cr, dr, er, ar, br, x[1], 12);
    STEP(F5, bl, cl, dl, el, al, x[12] + 0xa953fd4eu, 8);
    STEP(F1, br, cr, dr, er, ar, x[5], 5);
    STEP(F5, al, bl, cl, dl, el, x[2] + 0xa953fd4eu, 13);
    STEP(F1, ar, br, cr, dr, er, x[8], 14);
    STEP(F5, el, al, bl, cl, dl, x[10] + 0xa953fd4eu, 12);
    STEP(F1, er, ar, br, cr, dr, x[7], 6);
    STEP(F5, dl, el, al, bl, cl, x[14] + 0xa953fd4eu, 5);
    STEP(F1, dr, er, ar, br, cr, x[6], 8);
    STEP(F5, cl, dl, el, al, bl, x[1] + 0xa953fd4eu, 12);
    STEP(F1, cr, dr, er, ar, br, x[2], 13);
    STEP(F5, bl, cl, dl, el, al, x[3] + 0xa953fd4eu, 13);
    STEP(F1, br, cr, dr, er, ar, x[13], 6);
    STEP(F5, al, bl, cl, dl, el, x[8] + 0xa953fd4eu, 14);
    STEP(F1, ar, br, cr, dr, er, x[14], 5);
    STEP(F5, el, al, bl, cl, dl, x[11] + 0xa953fd4eu, 11);
    STEP(F1, er, ar, br, cr, dr, x[0], 15);
    STEP(F5, dl, el, al, bl, cl, x[6] + 0xa953fd4eu, 8);
    STEP(F1, dr, er, ar, br, cr, x[3], 13);
    STEP(F5, cl, dl, el, al, bl, x[15] + 0xa953fd4eu, 5);
    STEP(F1, cr, dr, er, ar, br, x[9], 11);
    STEP(F5, bl, cl, dl, el, al, x[13] + 0xa953fd4eu, 6);
    STEP(F1, br, cr, dr, er, ar, x[11], 11);

    // 80 steps are a whole number of turns of five, so the names stand in their starting places
    // again. Each new chaining value sums the next old one with a word from each line, offset
    // differently. The first sum waits in t because h[0] is still needed, unchanged, for h[4]; the
    // other assignments each read an entry not yet overwritten.
    uint32_t t = ctx->h[1] + cl + dr;
    ctx->h[1] = ctx->h[2] + dl + er;
    ctx->h[2] = ctx->h[3] + el + ar;
    ctx->h[3] = ctx->h[4] + al + br;
    ctx->h[4] = ctx->h[0] + bl + cr;
    ctx->h[0] = t;
}

// Compresses the 64 bytes at block, which may be the context's own buffer or lie directly in the
// caller's data, at any alignment.
static void compress_bytes(RmdContext *ctx, const uint8_t *block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = load_le32(block + 4 * i);
    rmd160_compress(ctx, x);
}

// Must come before the first update, and again before a context is reused, since rmd160_final
// leaves the chaining values and byte count of the old message in place.
void rmd160_init(RmdContext *ctx)
{
    // The algorithm's fixed starting values; a change to any of them would change the digests.
    ctx->h[0] = 0x67452301u;
    ctx->h[1] = 0xefcdab89u;
    ctx->h[2] = 0x98badcfeu;
    ctx->h[3] = 0x10325476u;
    ctx->h[4] = 0xc3d2e1f0u;
    memset(ctx->digest, 0, sizeof ctx->digest);
    ctx->bytes_lo = 0;
    ctx->bytes_hi = 0;
    memset(ctx->block, 0, sizeof ctx->block);
    ctx->block_fill = 0;
}

// Splitting the input differently does not change the digest. With 50 bytes waiting and 100
// arriving, 14 complete the block, 64 are compressed in place and the last 22 are kept for the
// next call.
void rmd160_update(RmdContext *ctx, const void *bytes, size_t count)
{
    const uint8_t *p = (const uint8_t *)bytes;
    // The 64-bit byte count, carried from the low into the high word.
    uint32_t lo = ctx->bytes_lo + (uint32_t)count;
    // An unsigned sum that wrapped is smaller than its operand, which gives the carry: 0xfffffff0
    // + 0x20 leaves lo at 0x10 and adds 1 here. The old bytes_lo is needed for the test, so it is
    // replaced only afterwards. Widening count first keeps the shift by 32 valid where size_t has
    // 32 bits.
    ctx->bytes_hi += (uint32_t)((uint64_t)count >> 32) + (lo < ctx->bytes_lo ? 1u : 0u);
    ctx->bytes_lo = lo;

    // The mask keeps the offset within the 64-byte block.
    uint32_t fill = ctx->block_fill & 63u;
    if (fill) {
        size_t take = 64 - fill < count ? 64 - fill : count;
        memcpy(ctx->block + fill, p, take);
        fill += (uint32_t)take;
        p += take;
        count -= take;
        // Still not a full block: return now, as the copy at the end writes from the start of
        // block and would overwrite the waiting bytes.
        if (fill < 64) {
            ctx->block_fill = fill;
            return;
        }
        compress_bytes(ctx, ctx->block);
        fill = 0;
    }
    // Whole blocks straight from the caller's bytes.
    while (count >= 64) {
        compress_bytes(ctx, p);
        p += 64;
        count -= 64;
    }
    // Fewer than 64 bytes remain and the buffer is empty here, so the tail always fits at its
    // start.
    memcpy(ctx->block, p, count);
    ctx->block_fill = (uint32_t)count;
}

// Padding is a 0x80 byte, zeros up to offset 56, then the message length in bits as eight
// little-endian bytes. An empty message is padded the same way, giving one block.
void rmd160_final(RmdContext *ctx)
{
    uint32_t fill = ctx->block_fill & 63u;
    uint32_t bits_lo = ctx->bytes_lo << 3;
    // Multiplying by 8 pushes the top three bits of the low word into the high one: 0x20000000
    // bytes become bits_lo 0 and bits_hi 1.
    uint32_t bits_hi = (ctx->bytes_hi << 3) | (ctx->bytes_lo >> 29);
    // At most 63 bytes are waiting, so there is always room for this one; fill is 1 to 64
    // afterwards.
    ctx->block[fill++] = 0x80;
    // The length needs the last 8 bytes. With 55 waiting bytes fill is now 56 and one block is
    // enough; with 56 it is 57, so this block is zero-filled and compressed, and the length goes
    // into a second one.
    if (fill > 56) {
        memset(ctx->block + fill, 0, 64 - fill);
        compress_bytes(ctx, ctx->block);
        fill = 0;
    }
    memset(ctx->block + fill, 0, 56 - fill);
    store_le32(ctx->block + 56, bits_lo);
    store_le32(ctx->block + 60, bits_hi);
    compress_bytes(ctx, ctx->block);
    ctx->block_fill = 0;
    for (int i = 0; i < 5; i++)
        store_le32(ctx->digest + 4 * i, ctx->h[i]);
}

// Value 0 to 15 of a digit in either case, or -1 for any other character, the terminator included.
static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Compares pair by pair and stops at the first difference, reading at most 40 characters of hex.
int rmd160_matches_hex(const char *hex, const uint8_t digest[RMD160_DIGEST_SIZE])
{
    if (!hex || !digest)
        return 0;
    for (int i = 0; i < RMD160_DIGEST_SIZE; i++) {
        // The end of the text stops the walk at its first digit, so a short text never reads
        // past its terminator.
        int hi = hex_digit(hex[2 * i]);
        if (hi < 0)
            return 0;
        // Read only once the first digit proved valid: that character was not the terminator, so
        // the next one still belongs to the text.
        int lo = hex_digit(hex[2 * i + 1]);
        if (lo < 0)
            return 0;
        // The first digit is the high half of the byte: "a3" gives 10 * 16 + 3 = 163.
        if (((hi << 4) | lo) != digest[i])
            return 0;
    }
    return 1;
}

// The caller supplies room for all 41 characters. The result is accepted by rmd160_matches_hex for
// the same digest.
void rmd160_to_hex(const uint8_t digest[RMD160_DIGEST_SIZE], char out[RMD160_HEX_SIZE])
{
    static const char DIGITS[] = "0123456789abcdef";
    for (int i = 0; i < RMD160_DIGEST_SIZE; i++) {
        // High half first, so the byte 0xa3 becomes "a3".
        out[2 * i] = DIGITS[digest[i] >> 4];
        out[2 * i + 1] = DIGITS[digest[i] & 15];
    }
    out[2 * RMD160_DIGEST_SIZE] = 0;
}
