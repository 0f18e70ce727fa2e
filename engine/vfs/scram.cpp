// Scrambled files: the RSA-decoded 64-byte header, the AES-256 payload and its big numbers.
#include "engine/vfs/scram.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/core/msg.h"

// The project's key: made once by "scramble keygen"; the game's scrambled data is made for it.
const char SCRAM_DEFAULT_KEY[] = "ff77c49122f291a755a3037a7385e1b321075c4fda5c905b97562219c0bd5b11:"
                                 "fcbbd9620343d46f192387c90a3919a3670dc094f5b50852fdb41e8949aeb681:"
                                 "c4707a0c084d71c6b4490731af873148268b9c6622c8ae905f4c72284f56cba1:"
                                 "c579e2397b639cb1d26ab8c6957e58521d4bd9968b06912287aa1dd21808b401:"
                                 "cfd46839b67802b5d48c59da0aff0dffc18420c87e3cf3e0438db6126734a8b7:"
                                 "2180cf751e65";

// Filled from the environment, from the built-in text or by scram_set_key. scram_current_key hands
// out a pointer to this object, so replacing the key changes what an earlier caller's pointer
// shows.
static ScramKey s_key;
static int s_key_ready;  // s_key holds a parsed key
// scram_set_key sets this as well, so a key set by the program is not replaced by a later look at
// the environment.
static int s_key_loaded; // the setting has been read

// Clears key material in a way the compiler keeps even when the memory dies next.
static void wipe_bytes(void *p, size_t n)
{
    volatile uint8_t *v = (volatile uint8_t *)p;
    for (size_t i = 0; i < n; i++)
        v[i] = 0;
}

// ---------------------------------------------------------------------------------------
// Big numbers
// ---------------------------------------------------------------------------------------

static int bignum_words_used(const ScramNumber *a)
{
    // Scans down from the top word, so the result is the index of the highest nonzero word plus
    // one, and 0 for the number zero. The zero-divisor test and the bit length rely on that 0.
    int n = SCRAM_BIGNUM_WORDS;
    while (n > 0 && a->w[n - 1] == 0)
        n--;
    return n;
}

static int bignum_test_bit(const ScramNumber *a, int bit)
{
    // Bit 37 is bit 5 of word 1. There is no range check, so callers stay below the number's bit
    // length.
    return (a->w[bit >> 5] >> (bit & 31)) & 1;
}

void scram_bignum_shift_right(ScramNumber *r, const ScramNumber *a, int bits)
{
    int words = bits >> 5, sh = bits & 31;
    // The result is built apart from the input, so r and a may be the same number.
    ScramNumber t;
    for (int i = 0; i < SCRAM_BIGNUM_WORDS; i++) {
        // Two neighbouring words are joined into 64 bits before the shift, so a shift of 0 needs
        // no special case; shifting a 32-bit word by 32 - 0 would be undefined. Words past the top
        // read as zero.
        uint64_t lo = i + words < SCRAM_BIGNUM_WORDS ? a->w[i + words] : 0;
        uint64_t hi = i + words + 1 < SCRAM_BIGNUM_WORDS ? a->w[i + words + 1] : 0;
        t.w[i] = (uint32_t)(((hi << 32 | lo) >> sh) & 0xffffffffu);
    }
    *r = t;
}

static void bignum_shift_left(ScramNumber *r, const ScramNumber *a, int bits)
{
    int words = bits >> 5, sh = bits & 31;
    ScramNumber t;
    for (int i = SCRAM_BIGNUM_WORDS - 1; i >= 0; i--) {
        // The mirror of the right shift: the word and its lower neighbour are joined, and the
        // upper half of the shifted pair is kept. Bits pushed past the top word are lost.
        uint64_t lo = i - words - 1 >= 0 ? a->w[i - words - 1] : 0;
        uint64_t hi = i - words >= 0 ? a->w[i - words] : 0;
        t.w[i] = (uint32_t)(((hi << 32 | lo) << sh) >> 32);
    }
    *r = t;
}

void scram_bignum_from_bytes(ScramNumber *r, const uint8_t *bytes, int count)
{
    // Clearing first makes a short input zero-extended. Byte 5 then lands in word 1, shifted by 8;
    // bytes beyond the number's 132 are ignored.
    memset(r, 0, sizeof *r);
    for (int i = 0; i < count && i < SCRAM_BIGNUM_WORDS * 4; i++)
        r->w[i >> 2] |= (uint32_t)bytes[i] << (8 * (i & 3));
}

void scram_bignum_to_bytes(const ScramNumber *a, uint8_t *bytes, int count)
{
    // A count below 132 keeps just the low bytes with no sign that higher ones were cut; a larger
    // count is padded with zeros.
    for (int i = 0; i < count; i++)
        bytes[i] = i < SCRAM_BIGNUM_WORDS * 4 ? (uint8_t)(a->w[i >> 2] >> (8 * (i & 3))) : 0;
}

void scram_bignum_set_word(ScramNumber *r, uint32_t v)
{
    memset(r, 0, sizeof *r);
    r->w[0] = v;
}

int scram_bignum_bit_length(const ScramNumber *a)
{
    int n = bignum_words_used(a);
    if (n == 0)
        return 0;
    // 32 bits for each word below the top one, plus the bits in use in the top one: w[1] = 5 with
    // nothing above gives 32 + 3 = 35.
    int bits = 32 * (n - 1);
    for (uint32_t top = a->w[n - 1]; top; top >>= 1)
        bits++;
    return bits;
}

int scram_bignum_compare(const ScramNumber *a, const ScramNumber *b)
{
    for (int i = SCRAM_BIGNUM_WORDS - 1; i >= 0; i--)
        if (a->w[i] != b->w[i])
            return a->w[i] < b->w[i] ? -1 : 1;
    return 0;
}

void scram_bignum_add(ScramNumber *r, const ScramNumber *a, const ScramNumber *b)
{
    uint64_t carry = 0;
    for (int i = 0; i < SCRAM_BIGNUM_WORDS; i++) {
        // The sum is at most 33 bits wide, so the upper half holds just the carry. Both inputs are
        // read at an index before r is written there, so r may be a or b.
        carry += (uint64_t)a->w[i] + b->w[i];
        r->w[i] = (uint32_t)carry;
        carry >>= 32;
    }
}

void scram_bignum_sub(ScramNumber *r, const ScramNumber *a, const ScramNumber *b)
{
    uint64_t borrow = 0;
    for (int i = 0; i < SCRAM_BIGNUM_WORDS; i++) {
        // When the word goes below zero the 64-bit difference wraps and its bit 32 is set: 0 - 1
        // stores 0xffffffff and borrows 1. A borrow out of the top word is dropped, so callers
        // that need a true difference must keep a at least as large as b.
        uint64_t d = (uint64_t)a->w[i] - b->w[i] - borrow;
        r->w[i] = (uint32_t)d;
        borrow = (d >> 32) & 1;
    }
}

void scram_bignum_mul(ScramNumber *r, const ScramNumber *a, const ScramNumber *b)
{
    // A separate product lets r be a or b, or both, as when scram_bignum_powmod squares in place.
    ScramNumber t;
    memset(&t, 0, sizeof t);
    int na = bignum_words_used(a), nb = bignum_words_used(b);
    for (int i = 0; i < na; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < nb && i + j < SCRAM_BIGNUM_WORDS; j++) {
            // The largest case, (2^32 - 1)^2 plus two values of 2^32 - 1, is exactly 2^64 - 1, so
            // the accumulator cannot overflow.
            carry += (uint64_t)a->w[i] * b->w[j] + t.w[i + j];
            t.w[i + j] = (uint32_t)carry;
            carry >>= 32;
        }
        // Earlier rows reached at most word i + nb - 1, so this word is still zero and can be
        // assigned instead of added to.
        if (i + nb < SCRAM_BIGNUM_WORDS)
            t.w[i + nb] = (uint32_t)carry;
    }
    *r = t;
}

int scram_bignum_divmod(ScramNumber *quot, ScramNumber *rem, const ScramNumber *a,
                        const ScramNumber *d)
{
    if (bignum_words_used(d) == 0)
        return 0;
    ScramNumber q, r;
    memset(&q, 0, sizeof q);
    memset(&r, 0, sizeof r);
    // One bit of a at a time, from the top. The remainder is below d before each step, so after
    // doubling it is below 2d and one subtraction is enough. For 7 / 2 the remainder runs 1, 3 - 2
    // = 1, 3 - 2 = 1 and the quotient bits are 0, 1, 1: quotient 3, remainder 1.
    for (int bit = scram_bignum_bit_length(a) - 1; bit >= 0; bit--) {
        bignum_shift_left(&r, &r, 1);
        r.w[0] |= (uint32_t)bignum_test_bit(a, bit);
        if (scram_bignum_compare(&r, d) >= 0) {
            scram_bignum_sub(&r, &r, d);
            q.w[bit >> 5] |= 1u << (bit & 31);
        }
    }
    if (quot)
        *quot = q;
    if (rem)
        *rem = r;
    return 1;
}

// Division by an invariant integer (Granlund and Montgomery) with 512-bit words: for a
// modulus n of l bits, reciprocal = floor(2^512 (2^l - n) / n) + 1; then for x < 2^512,
// t = (x reciprocal) >> 512 and floor(x / n) = (t + ((x - t) >> min(l, 1))) >> max(l - 1, 0).
int scram_bignum_setup(const ScramNumber *modulus, ScramReduction *red)
{
    memset(red, 0, sizeof *red);
    int l = scram_bignum_bit_length(modulus);
    if (l == 0 || l > 512)
        return 0;
    ScramNumber pow2, num, one;
    scram_bignum_set_word(&pow2, 0);
    // 2^l, the first power of two above the modulus; for l = 512 this is bit 0 of word 16.
    pow2.w[l >> 5] |= 1u << (l & 31);
    scram_bignum_sub(&num, &pow2, modulus);
    // The modulus has its top bit set, so 2^l - n is at most 2^(l-1) and the shifted number at
    // most 2^1023, which fits. The reciprocal is then at most 2^512 + 1, and its product with a
    // 512-bit x fits too.
    bignum_shift_left(&num, &num, 512);
    scram_bignum_divmod(&red->reciprocal, nullptr, &num, modulus);
    scram_bignum_set_word(&one, 1);
    scram_bignum_add(&red->reciprocal, &red->reciprocal, &one);
    // l is at least 1 here, so this shift is 1. A modulus of 1 gets a second shift of 0.
    red->shift1 = l < 1 ? l : 1;
    red->shift2 = l - 1 > 0 ? l - 1 : 0;
    return 1;
}

void scram_bignum_reduce(ScramNumber *r, const ScramNumber *x, const ScramNumber *modulus,
                         const ScramReduction *red)
{
    ScramNumber t, q;
    // In small numbers, x = 100 and n = 13 (l = 4): t = floor(100 * 3 / 13) = 23, (100 - 23) >> 1
    // = 38, 38 + 23 = 61, 61 >> 3 = 7, and 100 - 7 * 13 = 9.
    scram_bignum_mul(&t, x, &red->reciprocal);
    scram_bignum_shift_right(&t, &t, 512);
    // t is never above x, because the reciprocal is at most 2^512 + 1 and x is below 2^512, so
    // this does not wrap.
    scram_bignum_sub(&q, x, &t);
    scram_bignum_shift_right(&q, &q, red->shift1);
    scram_bignum_add(&q, &q, &t);
    scram_bignum_shift_right(&q, &q, red->shift2);
    scram_bignum_mul(&q, &q, modulus);
    // x is read for the last time here, so r may be x.
    scram_bignum_sub(r, x, &q);
}

void scram_bignum_powmod(ScramNumber *r, const ScramNumber *base, const ScramNumber *exponent,
                         const ScramNumber *modulus, const ScramReduction *red)
{
    ScramNumber power, result;
    // Both factors of every later product must be below the modulus, or the product could leave
    // the range scram_bignum_reduce accepts. This brings a base as wide as 512 bits into line.
    scram_bignum_reduce(&power, base, modulus, red);
    scram_bignum_set_word(&result, 1);
    int power_bit = 0; // power = base^(2^power_bit)
    int top = scram_bignum_bit_length(exponent);
    // Walks the exponent from its lowest bit. For exponent 5 (binary 101), bit 0 makes the result
    // base, bit 2 multiplies in base^4, giving base^5. An exponent of zero leaves the result at 1.
    for (int bit = 0; bit < top; bit++) {
        if (!bignum_test_bit(exponent, bit))
            continue;
        // Squaring is put off until a set bit needs it, then catches up over the zero bits in
        // between.
        for (; power_bit < bit; power_bit++) {
            scram_bignum_mul(&power, &power, &power);
            scram_bignum_reduce(&power, &power, modulus, red);
        }
        scram_bignum_mul(&result, &result, &power);
        scram_bignum_reduce(&result, &result, modulus, red);
    }
    *r = result;
    wipe_bytes(&power, sizeof power);
}

// ---------------------------------------------------------------------------------------
// The header key
// ---------------------------------------------------------------------------------------

static int hex_value(char c)
{
    unsigned char u = (unsigned char)c;
    // Setting 0x20 turns an upper-case letter into lower case: "B" becomes "b", which gives 11.
    // The unsigned char matters because isxdigit is undefined for negative values.
    return !isxdigit(u) ? -1 : u <= '9' ? u - '0' : (u | 0x20) - 'a' + 10;
}

// Reads a number of 1 to 64 hexadecimal digits, most significant first, up to the next ":"
// or the end; returns where it stopped, or null.
static const char *parse_hex_number(const char *s, const char *end, ScramNumber *out)
{
    const char *stop = s;
    while (stop < end && *stop != ':')
        stop++;
    int digits = (int)(stop - s);
    // The limit of 64 digits keeps the writes inside bytes[32] and keeps p and q below 2^256,
    // which scram_bignum_powmod needs.
    if (digits < 1 || digits > 64)
        return nullptr;
    uint8_t bytes[32] = {0};
    for (int i = 0; i < digits; i++) {
        // Digits are taken from the last one backwards, two to a byte, so an odd count works:
        // "1a2" gives the bytes a2, 01.
        int v = hex_value(stop[-1 - i]);
        if (v < 0)
            return nullptr;
        bytes[i >> 1] |= (uint8_t)(v << (4 * (i & 1)));
    }
    scram_bignum_from_bytes(out, bytes, sizeof bytes);
    return stop;
}

int scram_parse_key(const char *text, ScramKey *key)
{
    if (!text)
        return 0;
    const char *s = text;
    const char *end = text + strlen(text);
    // White space is dropped at the two ends only; inside a field it is not a hex digit and the
    // key is refused.
    while (s < end && isspace((unsigned char)*s))
        s++;
    while (end > s && isspace((unsigned char)end[-1]))
        end--;
    // Parsing goes into a local key, so *key is untouched unless the whole text is accepted.
    ScramKey k;
    memset(&k, 0, sizeof k);
    ScramNumber *fields[5] = {&k.p, &k.q, &k.dp, &k.dq, &k.qinv};
    for (int i = 0; i < 5; i++) {
        s = parse_hex_number(s, end, fields[i]);
        // Reaching the end here means no ":" follows the field, so the check value is missing.
        if (!s || s == end)
            return 0;
        s++; // the ":"
    }
    // the check value: exactly six bytes, in file order
    if (end - s != 2 * SCRAM_CHECK_SIZE)
        return 0;
    for (int i = 0; i < SCRAM_CHECK_SIZE; i++) {
        // Unlike the numbers, these bytes are stored in reading order: "0a1b" gives 0a, then 1b.
        int hi = hex_value(s[2 * i]), lo = hex_value(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        k.check[i] = (uint8_t)(hi << 4 | lo);
    }
    ScramNumber two;
    scram_bignum_set_word(&two, 2);
    if (scram_bignum_compare(&k.p, &two) < 0 || scram_bignum_compare(&k.q, &two) < 0)
        return 0;
    if (!scram_bignum_setup(&k.p, &k.p_red) || !scram_bignum_setup(&k.q, &k.q_red))
        return 0;
    *key = k;
    wipe_bytes(&k, sizeof k);
    return 1;
}

int scram_format_key(const ScramKey *key, char *out, size_t size)
{
    const ScramNumber *fields[5] = {&key->p, &key->q, &key->dp, &key->dq, &key->qinv};
    // Checked once up front, so the writes below need no bounds of their own. On failure out is
    // left as it was.
    if (size < (size_t)SCRAM_KEY_TEXT_SIZE)
        return 0;
    char *o = out;
    for (int i = 0; i < 5; i++) {
        uint8_t bytes[32];
        scram_bignum_to_bytes(fields[i], bytes, sizeof bytes);
        // The bytes are least significant first, so they are printed from the last. Leading zeros
        // are kept, making each number 64 digits and the text always 337 characters plus the
        // terminator. The terminator snprintf adds is overwritten by the next piece.
        for (int b = 31; b >= 0; b--)
            o += snprintf(o, 3, "%02x", bytes[b]);
        *o++ = ':';
    }
    for (int b = 0; b < SCRAM_CHECK_SIZE; b++)
        o += snprintf(o, 3, "%02x", key->check[b]);
    *o = 0;
    return 1;
}

// The setting is read once: the environment's key when it is well formed, else the default.
static void scram_load_key()
{
    if (s_key_loaded)
        return;
    // Set before the attempt, so a malformed setting is reported once and not tried again at each
    // open.
    s_key_loaded = 1;
    const char *env = getenv("KESTRUN_SCRAM_KEY");
    if (env && scram_parse_key(env, &s_key)) {
        s_key_ready = 1;
        return;
    }
    if (env)
        msg_printf("Warning: KESTRUN_SCRAM_KEY is not a key; using the built-in key");
    // If this text does not parse either, the ready flag stays 0 and scram_current_key returns
    // null.
    s_key_ready = scram_parse_key(SCRAM_DEFAULT_KEY, &s_key);
}

int scram_set_key(const char *text)
{
    ScramKey k;
    if (!scram_parse_key(text, &k))
        return 0;
    s_key = k;
    s_key_ready = 1;
    // Also stops scram_load_key from running later and overwriting this key.
    s_key_loaded = 1;
    wipe_bytes(&k, sizeof k);
    return 1;
}

const ScramKey *scram_current_key()
{
    scram_load_key();
    return s_key_ready ? &s_key : nullptr;
}

// RSA decryption in Chinese-remainder form (Garner): m1 = c^dP mod p, m2 = c^dQ mod q,
// h = ((m1 - m2) qInv) mod p, m = m2 + h q. m2 is reduced by p before the subtraction so
// that the difference is exact whichever of p and q is the larger.
void scram_decode_header(const ScramKey *key, const uint8_t header[SCRAM_HEADER_SIZE],
                         uint8_t block[SCRAM_HEADER_SIZE])
{
    ScramNumber c, m1, m2, m2p, h;
    scram_bignum_from_bytes(&c, header, SCRAM_HEADER_SIZE);
    scram_bignum_powmod(&m1, &c, &key->dp, &key->p, &key->p_red);
    scram_bignum_powmod(&m2, &c, &key->dq, &key->q, &key->q_red);
    scram_bignum_reduce(&m2p, &m2, &key->p, &key->p_red);
    // The subtraction is unsigned, so p is added when m1 is the smaller. With p = 11, q = 3, qInv
    // = 4, m1 = 1 and m2 = 2: m1 becomes 12, h = 10 * 4 mod 11 = 7, and m = 2 + 7 * 3 = 23.
    if (scram_bignum_compare(&m1, &m2p) < 0)
        scram_bignum_add(&m1, &m1, &key->p);
    scram_bignum_sub(&h, &m1, &m2p);
    // h is below p here and qInv below 2^256, so the product is within the range of the reduction
    // that follows.
    scram_bignum_mul(&h, &h, &key->qinv);
    scram_bignum_reduce(&h, &h, &key->p, &key->p_red);
    scram_bignum_mul(&h, &h, &key->q);
    // m2 is at most q - 1 and h at most p - 1, so the sum is below p q and fits the 64-byte block.
    scram_bignum_add(&m2, &m2, &h);
    scram_bignum_to_bytes(&m2, block, SCRAM_HEADER_SIZE);
    wipe_bytes(&m1, sizeof m1);
    wipe_bytes(&m2, sizeof m2);
    wipe_bytes(&m2p, sizeof m2p);
    wipe_bytes(&h, sizeof h);
}

// ---------------------------------------------------------------------------------------
// The reader
// ---------------------------------------------------------------------------------------

// Undoes the block's position tie: the first four bytes carry its plaintext offset.
static void xor_offset(uint8_t *block, int offset)
{
    // The offset goes in low byte first: the block at offset 16 has 0x10 XORed into its first
    // byte. XOR undoes itself, but it must come after the AES decryption because it was applied to
    // the plaintext.
    uint32_t o = (uint32_t)offset;
    block[0] ^= (uint8_t)o;
    block[1] ^= (uint8_t)(o >> 8);
    block[2] ^= (uint8_t)(o >> 16);
    block[3] ^= (uint8_t)(o >> 24);
}

ScramReader *scram_open(FILE *file)
{
    ScramReader *r = (ScramReader *)malloc(sizeof *r);
    if (!r)
        return nullptr;
    uint8_t header[SCRAM_HEADER_SIZE], block[SCRAM_HEADER_SIZE];
    // On this and the later failures only the reader is freed; the file stays open for the caller,
    // with the header bytes consumed.
    if (fread(header, 1, sizeof header, file) != sizeof header) {
        perror("fread error");
        free(r);
        return nullptr;
    }
    const ScramKey *key = scram_current_key();
    if (!key) {
        free(r);
        return nullptr;
    }
    scram_decode_header(key, header, block);
    // Assembled byte by byte, so the result does not depend on the machine's byte order: 00 01 00
    // 00 is 256.
    uint32_t length = (uint32_t)block[SCRAM_LENGTH_OFFSET] |
                      (uint32_t)block[SCRAM_LENGTH_OFFSET + 1] << 8 |
                      (uint32_t)block[SCRAM_LENGTH_OFFSET + 2] << 16 |
                      (uint32_t)block[SCRAM_LENGTH_OFFSET + 3] << 24;
    // 0xFFFFFFFF marks a refused file; no length above INT_MAX fits the reader's counts.
    if (memcmp(block + SCRAM_CHECK_OFFSET, key->check, SCRAM_CHECK_SIZE) != 0 ||
        length > (uint32_t)INT_MAX) {
        wipe_bytes(block, sizeof block);
        free(r);
        return nullptr;
    }
    memset(r, 0, sizeof *r);
    r->file = file;
    aes_init(&r->aes, block);
    // A position on a block boundary tells scram_read that no block is loaded yet.
    r->pos = 0;
    r->length = (int)length;
    wipe_bytes(block, sizeof block);
    return r;
}

int scram_read(ScramReader *r, void *buffer, int n)
{
    if (!r || n <= 0)
        return 0;
    uint8_t *out = (uint8_t *)buffer;
    int done = 0;
    // the rest of the block already loaded
    while (done < n && r->pos < r->length && (r->pos & 15) != 0) {
        // A position inside a block means an earlier call left that block decrypted in r->block.
        // With length 40, a read of 20 ends at pos 20, and the next one takes 12 bytes from here
        // before loading the third block.
        out[done++] = r->block[r->pos & 15];
        r->pos++;
    }
    // whole blocks straight into the caller's buffer, as many as one file read can bring
    int blocks = (n - done) / 16;
    // The payload's last partial block is kept out of the direct path, since decrypting it in
    // place would put bytes past the payload's end into the caller's buffer. With length 40 and n
    // = 100, 6 blocks become 2 and the last 8 bytes go through r->block.
    if (blocks > (r->length - r->pos) / 16)
        blocks = (r->length - r->pos) / 16;
    if (blocks > 0) {
        // pos is a multiple of 16 whenever this is reached: the loop above stops early only when
        // the request or the payload is used up, and then blocks is 0.
        uint8_t *b = out + done;
        size_t got = fread(b, 1, (size_t)blocks * 16, r->file);
        int whole = (int)(got / 16);
        for (int i = 0; i < whole; i++, b += 16) {
            aes_decrypt_block(&r->aes, b);
            // Uses pos before it advances, as the tie is the offset of the block's first byte.
            xor_offset(b, r->pos);
            r->pos += 16;
        }
        done += 16 * whole;
        if (whole < blocks) {
            // the file ended inside these blocks: so does the payload
            r->pos = r->length;
            return done;
        }
    }
    // single bytes through the block buffer
    while (done < n && r->pos < r->length) {
        if ((r->pos & 15) == 0) {
            // A full 16 bytes are needed even when the payload ends inside the block, since AES
            // decrypts whole blocks only.
            if (fread(r->block, 1, 16, r->file) != 16) {
                // a cut block ends the payload (the file position no longer matches pos)
                r->pos = r->length;
                return done;
            }
            aes_decrypt_block(&r->aes, r->block);
            xor_offset(r->block, r->pos);
        }
        out[done++] = r->block[r->pos & 15];
        r->pos++;
    }
    return done;
}

void scram_close(ScramReader *r)
{
    if (!r)
        return;
    // The key schedule and the last plaintext are cleared while the memory is still owned; after
    // free they could not be reached.
    aes_wipe(&r->aes);
    wipe_bytes(r->block, sizeof r->block);
    free(r);
}
