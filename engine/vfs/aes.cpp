// AES-256 block cipher with round keys computed on the fly (no stored key schedule).
//
// The state is four little-endian column words (byte 0 of a column is row 0). One table of
// 256 words per direction merges the S-box with (Inv)MixColumns; the other three columns of
// the classic four-table layout are byte rotations of it. Round keys come two at a time
// from a 32-byte working pair that is stepped forwards (encryption) or backwards
// (decryption) through the AES-256 key expansion. Decryption uses the equivalent inverse
// cipher, which wants InvMixColumns of the middle round keys; those are carried along
// with the backward key steps.
#include "engine/vfs/aes.h"

#include <cstring>

namespace {

struct AesTables {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    uint32_t enc[256]; // MixColumns(S[x]) as the column that input row 0 contributes
    uint32_t dec[256]; // InvMixColumns(InvS[x]) likewise
};

constexpr uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    return (uint8_t)((x << n) | (x >> (8 - n)));
}

constexpr AesTables aes_make_tables()
{
    AesTables t{};
    for (int x = 0; x < 256; x++) {
        // multiplicative inverse as x^254 (0 maps to 0)
        uint8_t inv = 1;
        uint8_t sq = (uint8_t)x;
        for (int e = 254; e; e >>= 1) {
            if (e & 1)
                inv = gf_mul(inv, sq);
            sq = gf_mul(sq, sq);
        }
        uint8_t s =
            (uint8_t)(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        t.sbox[x] = s;
        t.inv_sbox[s] = (uint8_t)x;
    }
    for (int x = 0; x < 256; x++) {
        uint8_t s = t.sbox[x];
        t.enc[x] = (uint32_t)gf_mul(s, 2) | (uint32_t)s << 8 | (uint32_t)s << 16 |
                   (uint32_t)gf_mul(s, 3) << 24;
        uint8_t v = t.inv_sbox[x];
        t.dec[x] = (uint32_t)gf_mul(v, 14) | (uint32_t)gf_mul(v, 9) << 8 |
                   (uint32_t)gf_mul(v, 13) << 16 | (uint32_t)gf_mul(v, 11) << 24;
    }
    return t;
}

constexpr AesTables T = aes_make_tables();

inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t load32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline void store32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

inline void load_words(uint32_t *w, const uint8_t *p, int n)
{
    for (int i = 0; i < n; i++)
        w[i] = load32(p + 4 * i);
}

inline void store_words(uint8_t *p, const uint32_t *w, int n)
{
    for (int i = 0; i < n; i++)
        store32(p + 4 * i, w[i]);
}

inline uint32_t sub_word(uint32_t w)
{
    return (uint32_t)T.sbox[w & 0xff] | (uint32_t)T.sbox[(w >> 8) & 0xff] << 8 |
           (uint32_t)T.sbox[(w >> 16) & 0xff] << 16 | (uint32_t)T.sbox[w >> 24] << 24;
}

inline uint32_t rcon(int k)
{
    return 1u << (k - 1);
}

// Key expansion pair k-1 (words 8k-8 .. 8k-1) -> pair k, in place.
inline void key_forward(uint32_t *w, int k)
{
    w[0] ^= sub_word(rotl(w[7], 24)) ^ rcon(k);
    w[1] ^= w[0];
    w[2] ^= w[1];
    w[3] ^= w[2];
    w[4] ^= sub_word(w[3]);
    w[5] ^= w[4];
    w[6] ^= w[5];
    w[7] ^= w[6];
}

// InvMixColumns of one column: dec[] holds InvMixColumns(InvS[x]), so S[] in front cancels InvS.
inline uint32_t inv_mix_word(uint32_t w)
{
    return T.dec[T.sbox[w & 0xff]] ^ rotl(T.dec[T.sbox[(w >> 8) & 0xff]], 8) ^
           rotl(T.dec[T.sbox[(w >> 16) & 0xff]], 16) ^ rotl(T.dec[T.sbox[w >> 24]], 24);
}

// Key expansion pair k -> pair k-1, in place (the inverse of key_forward), keeping m equal
// to InvMixColumns of every word of w. InvMixColumns is linear, so m follows the same XORs
// and needs its own transform only for the two S-box terms of each step.
inline void key_backward(uint32_t *w, uint32_t *m, int k)
{
    for (int j = 7; j >= 5; j--) {
        w[j] ^= w[j - 1];
        m[j] ^= m[j - 1];
    }
    uint32_t t = sub_word(w[3]);
    w[4] ^= t;
    m[4] ^= inv_mix_word(t);
    for (int j = 3; j >= 1; j--) {
        w[j] ^= w[j - 1];
        m[j] ^= m[j - 1];
    }
    t = sub_word(rotl(w[7], 24)) ^ rcon(k);
    w[0] ^= t;
    m[0] ^= inv_mix_word(t);
}

struct State {
    uint32_t s0, s1, s2, s3;
};

inline uint32_t mixed_col(const uint32_t *table, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return table[a & 0xff] ^ rotl(table[(b >> 8) & 0xff], 8) ^ rotl(table[(c >> 16) & 0xff], 16) ^
           rotl(table[d >> 24], 24);
}

inline uint32_t sub_col(const uint8_t *box, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (uint32_t)box[a & 0xff] | (uint32_t)box[(b >> 8) & 0xff] << 8 |
           (uint32_t)box[(c >> 16) & 0xff] << 16 | (uint32_t)box[d >> 24] << 24;
}

inline uint32_t round_col(bool inverse, bool last, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    if (last)
        return sub_col(inverse ? T.inv_sbox : T.sbox, a, b, c, d);
    return mixed_col(inverse ? T.dec : T.enc, a, b, c, d);
}

// One round. Row r of result column c comes from column c + r (ShiftRows) or c - r
// (InvShiftRows); the last round has no (Inv)MixColumns. For the middle rounds of the
// inverse cipher k is InvMixColumns of the round key (the equivalent inverse cipher).
inline void aes_round(State &s, const uint32_t *k, bool inverse, bool last)
{
    uint32_t t0, t1, t2, t3;
    if (!inverse) {
        t0 = round_col(false, last, s.s0, s.s1, s.s2, s.s3);
        t1 = round_col(false, last, s.s1, s.s2, s.s3, s.s0);
        t2 = round_col(false, last, s.s2, s.s3, s.s0, s.s1);
        t3 = round_col(false, last, s.s3, s.s0, s.s1, s.s2);
    } else {
        t0 = round_col(true, last, s.s0, s.s3, s.s2, s.s1);
        t1 = round_col(true, last, s.s1, s.s0, s.s3, s.s2);
        t2 = round_col(true, last, s.s2, s.s1, s.s0, s.s3);
        t3 = round_col(true, last, s.s3, s.s2, s.s1, s.s0);
    }
    s = {t0 ^ k[0], t1 ^ k[1], t2 ^ k[2], t3 ^ k[3]};
}

inline State load_state(const uint8_t *block, const uint32_t *rk)
{
    return {load32(block) ^ rk[0], load32(block + 4) ^ rk[1], load32(block + 8) ^ rk[2],
            load32(block + 12) ^ rk[3]};
}

inline void store_state(uint8_t *block, const State &s)
{
    store32(block, s.s0);
    store32(block + 4, s.s1);
    store32(block + 8, s.s2);
    store32(block + 12, s.s3);
}

} // namespace

void aes_init(AesContext *ctx, const uint8_t key[AES_KEY_SIZE])
{
    memcpy(ctx->enckey, key, AES_KEY_SIZE);
    memcpy(ctx->key, key, AES_KEY_SIZE);
    uint32_t w[8];
    load_words(w, key, 8);
    for (int k = 1; k <= 7; k++)
        key_forward(w, k);
    store_words(ctx->deckey, w, 8);
}

void aes_encrypt_block(AesContext *ctx, uint8_t block[AES_BLOCK_SIZE])
{
    uint32_t w[8];
    load_words(w, ctx->enckey, 8);
    State s = load_state(block, w);    // round key 0
    aes_round(s, w + 4, false, false); // round key 1
    for (int k = 1; k <= 6; k++) {
        key_forward(w, k); // round keys 2k and 2k+1
        aes_round(s, w, false, false);
        aes_round(s, w + 4, false, false);
    }
    key_forward(w, 7); // round key 14
    aes_round(s, w, false, true);
    store_words(ctx->key, w, 8);
    store_state(block, s);
}

void aes_decrypt_block(AesContext *ctx, uint8_t block[AES_BLOCK_SIZE])
{
    uint32_t w[8], m[8];
    load_words(w, ctx->deckey, 8);
    for (int j = 0; j < 8; j++)
        m[j] = inv_mix_word(w[j]);
    State s = load_state(block, w); // round key 14
    for (int k = 7; k >= 2; k--) {
        key_backward(w, m, k); // round keys 2k-1 and 2k-2
        aes_round(s, m + 4, true, false);
        aes_round(s, m, true, false);
    }
    key_backward(w, m, 1); // round keys 1 and 0
    aes_round(s, m + 4, true, false);
    aes_round(s, w, true, true);
    store_words(ctx->key, w, 8);
    store_state(block, s);
}

void aes_wipe(AesContext *ctx)
{
    // volatile stores so that the wipe of a context about to be freed is not dropped
    volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(ctx);
    for (size_t i = 0; i < sizeof *ctx; i++)
        p[i] = 0;
}
