// Data tool: makes the RSA-512 key of scrambled files, and scrambles a file for the game's key.
//
//   scramble keygen        prints a new key text (p:q:dP:dQ:qInv:check) on standard output
//   scramble IN OUT        writes OUT, the scrambled form of IN, for the key the game reads
//                          (KESTRUN_SCRAM_KEY when set, else the built-in key)
//
// Key generation draws from the system's random source and keeps nothing: the key text it
// prints is the whole result, and it becomes the game's key only by being put into the
// setting (or, for the project's own key, into the built-in default).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <vector>

#include "engine/vfs/scram.h"
#include "engine/vfs/scram_write.h"

static const int PRIME_BITS = 256;
static const int MILLER_RABIN_ROUNDS = 40;

static int random_bytes(uint8_t *out, size_t n)
{
    while (n > 0) {
        ssize_t got = getrandom(out, n, 0);
        if (got <= 0)
            return 0;
        out += got;
        n -= (size_t)got;
    }
    return 1;
}

static uint32_t mod_small(const ScramNumber *a, uint32_t m)
{
    uint64_t r = 0;
    for (int i = SCRAM_BIGNUM_WORDS - 1; i >= 0; i--)
        r = ((r << 32) | a->w[i]) % m;
    return (uint32_t)r;
}

static uint32_t pow_small(uint32_t base, uint32_t exp, uint32_t m)
{
    uint64_t r = 1, b = base % m;
    for (; exp; exp >>= 1) {
        if (exp & 1)
            r = r * b % m;
        b = b * b % m;
    }
    return (uint32_t)r;
}

static int is_small_prime(uint32_t n)
{
    for (uint32_t d = 2; d * d <= n; d++)
        if (n % d == 0)
            return 0;
    return n >= 2;
}

// Miller-Rabin with random bases; n is odd and above 3.
static int is_probable_prime(const ScramNumber *n, int rounds)
{
    ScramReduction red;
    if (!scram_bignum_setup(n, &red))
        return 0;
    ScramNumber one, nm1, d;
    scram_bignum_set_word(&one, 1);
    scram_bignum_sub(&nm1, n, &one);
    int s = 0;
    while (!((nm1.w[s >> 5] >> (s & 31)) & 1))
        s++;
    scram_bignum_shift_right(&d, &nm1, s);
    for (int round = 0; round < rounds; round++) {
        uint8_t bytes[PRIME_BITS / 8];
        if (!random_bytes(bytes, sizeof bytes))
            return 0;
        ScramNumber a, x;
        scram_bignum_from_bytes(&a, bytes, sizeof bytes);
        scram_bignum_reduce(&a, &a, n, &red);
        if (scram_bignum_bit_length(&a) < 2) // skip the bases 0 and 1
            scram_bignum_set_word(&a, 2);
        scram_bignum_powmod(&x, &a, &d, n, &red);
        if (scram_bignum_compare(&x, &one) == 0 || scram_bignum_compare(&x, &nm1) == 0)
            continue;
        int witness = 1;
        for (int i = 1; i < s && witness; i++) {
            scram_bignum_mul(&x, &x, &x);
            scram_bignum_reduce(&x, &x, n, &red);
            if (scram_bignum_compare(&x, &nm1) == 0)
                witness = 0;
        }
        if (witness)
            return 0;
    }
    return 1;
}

// A random prime of exactly PRIME_BITS bits with its two top bits set (so that the product
// of two has 512 bits) and p - 1 prime to the public exponent.
static int make_prime(ScramNumber *p)
{
    std::vector<uint32_t> small;
    for (uint32_t k = 3; k < 2000; k += 2)
        if (is_small_prime(k))
            small.push_back(k);
    for (;;) {
        uint8_t bytes[PRIME_BITS / 8];
        if (!random_bytes(bytes, sizeof bytes))
            return 0;
        bytes[0] |= 1;
        bytes[sizeof bytes - 1] |= 0xC0;
        scram_bignum_from_bytes(p, bytes, sizeof bytes);
        int composite = 0;
        for (uint32_t k : small)
            if (mod_small(p, k) == 0) {
                composite = 1;
                break;
            }
        if (composite || mod_small(p, SCRAM_PUBLIC_EXPONENT) == 1)
            continue;
        if (is_probable_prime(p, MILLER_RABIN_ROUNDS))
            return 1;
    }
}

// d = e^-1 mod (p - 1) for the small prime e: with a = (p - 1) mod e, the k in 0..e-1 with
// k (p - 1) = -1 (mod e) is -a^-1, and then d = (k (p - 1) + 1) / e exactly.
static int private_exponent(ScramNumber *d, const ScramNumber *p)
{
    const uint32_t e = SCRAM_PUBLIC_EXPONENT;
    ScramNumber one, pm1, k, t, ev, rem;
    scram_bignum_set_word(&one, 1);
    scram_bignum_sub(&pm1, p, &one);
    uint32_t a = mod_small(&pm1, e);
    if (a == 0)
        return 0;
    scram_bignum_set_word(&k, (e - pow_small(a, e - 2, e)) % e);
    scram_bignum_mul(&t, &k, &pm1);
    scram_bignum_add(&t, &t, &one);
    scram_bignum_set_word(&ev, e);
    scram_bignum_divmod(d, &rem, &t, &ev);
    return scram_bignum_bit_length(&rem) == 0;
}

static int keygen()
{
    ScramKey key;
    memset(&key, 0, sizeof key);
    ScramNumber a, b;
    do {
        if (!make_prime(&a) || !make_prime(&b))
            return 0;
    } while (scram_bignum_compare(&a, &b) == 0);
    // p > q
    key.p = scram_bignum_compare(&a, &b) > 0 ? a : b;
    key.q = scram_bignum_compare(&a, &b) > 0 ? b : a;
    if (!private_exponent(&key.dp, &key.p) || !private_exponent(&key.dq, &key.q))
        return 0;
    ScramNumber two, pm2;
    scram_bignum_set_word(&two, 2);
    scram_bignum_sub(&pm2, &key.p, &two);
    if (!scram_bignum_setup(&key.p, &key.p_red) || !scram_bignum_setup(&key.q, &key.q_red))
        return 0;
    scram_bignum_powmod(&key.qinv, &key.q, &pm2, &key.p,
                        &key.p_red); // Fermat: q^(p-2) = q^-1 mod p
    if (!random_bytes(key.check, sizeof key.check))
        return 0;

    // the key must carry a header there and back
    ScramPublicKey pub;
    uint8_t payload_key[AES_KEY_SIZE], header[SCRAM_HEADER_SIZE], block[SCRAM_HEADER_SIZE];
    if (!scram_public_key(&key, &pub) || scram_bignum_bit_length(&pub.n) != 512 ||
        !random_bytes(payload_key, sizeof payload_key))
        return 0;
    scram_encode_header(&pub, payload_key, 12345, header);
    scram_decode_header(&key, header, block);
    if (memcmp(block, payload_key, AES_KEY_SIZE) != 0 ||
        memcmp(block + SCRAM_CHECK_OFFSET, key.check, 6) != 0)
        return 0;

    char text[SCRAM_KEY_TEXT_SIZE];
    if (!scram_format_key(&key, text, sizeof text))
        return 0;
    printf("%s\n", text);
    return 1;
}

static int scramble_file(const char *in_name, const char *out_name)
{
    const ScramKey *key = scram_current_key();
    ScramPublicKey pub;
    if (!key || !scram_public_key(key, &pub)) {
        fprintf(stderr, "scramble: the key is not usable\n");
        return 0;
    }
    FILE *in = fopen(in_name, "rb");
    if (!in) {
        perror(in_name);
        return 0;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    int read_ok = !ferror(in);
    fclose(in);
    if (!read_ok) {
        fprintf(stderr, "scramble: can't read '%s'\n", in_name);
        return 0;
    }
    uint8_t payload_key[AES_KEY_SIZE];
    if (!random_bytes(payload_key, sizeof payload_key)) {
        fprintf(stderr, "scramble: no random source\n");
        return 0;
    }
    FILE *out = fopen(out_name, "wb");
    if (!out) {
        perror(out_name);
        return 0;
    }
    int ok = scram_write(out, data.data(), data.size(), &pub, payload_key);
    if (fclose(out) != 0)
        ok = 0;
    memset(payload_key, 0, sizeof payload_key);
    if (!ok) {
        fprintf(stderr, "scramble: can't write '%s'\n", out_name);
        remove(out_name);
        return 0;
    }
    return 1;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "keygen") == 0)
        return keygen() ? 0 : 1;
    if (argc == 3)
        return scramble_file(argv[1], argv[2]) ? 0 : 1;
    fprintf(stderr, "usage: scramble keygen\n       scramble IN OUT\n");
    return 2;
}
