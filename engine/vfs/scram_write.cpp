// Writing scrambled files for a key: used by the data tools and the tests (the game only reads them).
#include "engine/vfs/scram_write.h"

#include <climits>
#include <cstring>

// x = x * y mod n for a modulus of up to 512 bits (the product fits the 1056-bit numbers).
static void mul_mod(ScramNumber *x, const ScramNumber *y, const ScramNumber *n)
{
    // x and y may be the same number, as in the squaring step of scram_encode_header.
    scram_bignum_mul(x, x, y);
    scram_bignum_divmod(nullptr, x, x, n);
}

// (a * b) mod m == 1
static int is_inverse(const ScramNumber *a, const ScramNumber *b, const ScramNumber *m)
{
    // Works on a copy, since mul_mod overwrites its first operand and the key's numbers must stay
    // as they are.
    ScramNumber t = *a, one;
    mul_mod(&t, b, m);
    scram_bignum_set_word(&one, 1);
    return scram_bignum_compare(&t, &one) == 0;
}

int scram_public_key(const ScramKey *key, ScramPublicKey *pub)
{
    memset(pub, 0, sizeof *pub);
    ScramNumber one, pm1, qm1;
    scram_bignum_set_word(&one, 1);
    scram_bignum_set_word(&pub->e, SCRAM_PUBLIC_EXPONENT);
    scram_bignum_sub(&pm1, &key->p, &one);
    scram_bignum_sub(&qm1, &key->q, &one);
    // Each pair must multiply to 1 in its own modulus, as 3 and 7 do mod 20. On failure pub
    // already holds e, but its modulus and check value are still zero.
    if (!is_inverse(&pub->e, &key->dp, &pm1) || !is_inverse(&pub->e, &key->dq, &qm1) ||
        !is_inverse(&key->q, &key->qinv, &key->p))
        return 0;
    scram_bignum_mul(&pub->n, &key->p, &key->q);
    memcpy(pub->check, key->check, SCRAM_CHECK_SIZE);
    return 1;
}

void scram_encode_header(const ScramPublicKey *pub, const uint8_t payload_key[AES_KEY_SIZE],
                         uint32_t length, uint8_t header[SCRAM_HEADER_SIZE])
{
    // the unused bytes stay 0, which also keeps the block below the 512-bit modulus
    uint8_t block[SCRAM_HEADER_SIZE] = {0};
    memcpy(block, payload_key, AES_KEY_SIZE);
    // Lowest byte first: a length of 1000 (0x3E8) is stored as E8 03 00 00.
    for (int i = 0; i < 4; i++)
        block[SCRAM_LENGTH_OFFSET + i] = (uint8_t)(length >> (8 * i));
    memcpy(block + SCRAM_CHECK_OFFSET, pub->check, SCRAM_CHECK_SIZE);
    ScramNumber m, c;
    scram_bignum_from_bytes(&m, block, sizeof block);
    scram_bignum_set_word(&c, 1);
    // Square-and-multiply from the top bit down. For 65537, binary 1 followed by fifteen zeros and
    // a 1, the first pass turns c from 1 into m, sixteen more squarings follow, and the last pass
    // multiplies by m once more.
    for (int bit = scram_bignum_bit_length(&pub->e) - 1; bit >= 0; bit--) {
        mul_mod(&c, &c, &pub->n);
        if ((pub->e.w[bit >> 5] >> (bit & 31)) & 1)
            mul_mod(&c, &m, &pub->n);
    }
    scram_bignum_to_bytes(&c, header, SCRAM_HEADER_SIZE);
    memset(block, 0, sizeof block);
}

void scram_encrypt_block(AesContext *aes, uint8_t block[AES_BLOCK_SIZE], uint32_t offset)
{
    // Mixing in the offset makes equal plaintext blocks at different offsets encrypt differently;
    // a reader has to XOR the same offset after decrypting.
    for (int i = 0; i < 4; i++)
        block[i] ^= (uint8_t)(offset >> (8 * i));
    aes_encrypt_block(aes, block);
}

int scram_write(FILE *out, const void *data, size_t size, const ScramPublicKey *pub,
                const uint8_t payload_key[AES_KEY_SIZE])
{
    // Keeps the casts of size and off to 32 bits lossless.
    if (size > (size_t)INT_MAX)
        return 0;
    uint8_t header[SCRAM_HEADER_SIZE];
    scram_encode_header(pub, payload_key, (uint32_t)size, header);
    if (fwrite(header, 1, sizeof header, out) != sizeof header)
        return 0;
    AesContext aes;
    aes_init(&aes, payload_key);
    const uint8_t *src = (const uint8_t *)data;
    int ok = 1;
    for (size_t off = 0; off < size && ok; off += AES_BLOCK_SIZE) {
        uint8_t block[AES_BLOCK_SIZE] = {0};
        // A size of 20 gives two blocks, the second with 4 data bytes and 12 zeros; the header's
        // length tells them apart.
        memcpy(block, src + off, size - off < AES_BLOCK_SIZE ? size - off : AES_BLOCK_SIZE);
        scram_encrypt_block(&aes, block, (uint32_t)off);
        ok = fwrite(block, 1, sizeof block, out) == sizeof block;
    }
    // A failed write ends the loop through ok instead of returning, so the key schedule is wiped
    // then too.
    aes_wipe(&aes);
    return ok;
}
