// Fuzz target: arbitrary bytes read as a "Q6"/"Q7" predictive image into 3 and 4 channels.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/image/img.h"
#include "engine/vfs/scan.h"
#include "tests/support/temp_folder.h"
#include "fuzz/fuzz_image.h"

// Decodes the same temporary file twice, reopening it for each channel count so that both passes
// start at the first byte. A successful decode must fill all the bytes img_chain_bytes gives for
// its size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = test_data_tree() + "image.q";
    if (!test_write_file(path, data, size))
        return 0;
    for (int channels = 3; channels <= 4; channels++) {
        VfsStream *s = stream_open(path.c_str(), "rb");
        if (!s)
            return 0;
        char magic[IMG_MAGIC_SIZE];
        uint8_t *pixels = nullptr;
        int w = 0, h = 0;
        if (stream_scanf(s, "%15s", magic) == 1 &&
            img_read_delta(magic, s, &pixels, &w, &h, channels))
            fuzz_touch_image(pixels, img_chain_bytes(w, h, channels));
        // Null unless the reader set it, so this also suits a magic that failed to scan.
        free(pixels);
        stream_close(s);
    }
    return 0;
}
