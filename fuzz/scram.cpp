// Fuzz target: scrambled-file headers and payload reads over arbitrary bytes.
//
// First byte even: the rest is the whole file. First byte odd: the second byte picks a
// payload length, a header for the built-in key is made for it, and the rest of the input is
// the payload blocks; the bytes after the second also set the sizes of the read requests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/vfs/scram.h"
#include "engine/vfs/scram_write.h"

static const uint32_t LENGTHS[] = {0,  1,  15,  16,  17,  20,   31,
                                   32, 33, 100, 255, 256, 4096, 0x7fffffff};
static const int LENGTH_COUNT = sizeof LENGTHS / sizeof LENGTHS[0];

// Headers are slow to make, so each length's header is made once.
static const uint8_t *header_for(int index)
{
    static uint8_t headers[LENGTH_COUNT][SCRAM_HEADER_SIZE];
    static bool made[LENGTH_COUNT];
    if (!made[index]) {
        ScramPublicKey pub;
        uint8_t key[AES_KEY_SIZE];
        for (int i = 0; i < AES_KEY_SIZE; i++)
            key[i] = (uint8_t)(0x5a ^ i);
        if (!scram_public_key(scram_current_key(), &pub))
            abort();
        scram_encode_header(&pub, key, LENGTHS[index], headers[index]);
        made[index] = true;
    }
    return headers[index];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    std::vector<uint8_t> file;
    int expect_open = 0;
    uint32_t length = 0;
    if (data[0] & 1) {
        int index = data[1] % LENGTH_COUNT;
        length = LENGTHS[index];
        const uint8_t *h = header_for(index);
        file.assign(h, h + SCRAM_HEADER_SIZE);
        file.insert(file.end(), data + 2, data + size);
        expect_open = 1;
    } else {
        file.assign(data + 1, data + size);
    }
    if (file.empty())
        return 0;
    FILE *f = fmemopen(file.data(), file.size(), "rb");
    if (!f)
        return 0;
    ScramReader *r = scram_open(f);
    if (expect_open && !r)
        abort(); // a header made for the key must open
    if (r) {
        std::vector<uint8_t> buf(600);
        long total = 0;
        for (size_t i = 0; i < 4096; i++) {
            int want = size > 2 ? 1 + data[2 + i % (size - 2)] * 2 : 16;
            if (want > (int)buf.size())
                want = (int)buf.size();
            int got = scram_read(r, buf.data(), want);
            if (got < 0 || got > want)
                abort();
            total += got;
            if (got == 0)
                break;
        }
        if (total > r->length || (expect_open && total > (long)length))
            abort();
        // payload bytes never outrun the file: header plus whole blocks
        if (total > (long)(file.size() - SCRAM_HEADER_SIZE))
            abort();
        scram_close(r);
    }
    fclose(f);
    return 0;
}
