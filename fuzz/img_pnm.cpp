// Fuzz target: arbitrary bytes read as a PPM (or another RGB image by its magic) and as a PGM.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/image/img.h"
#include "tests/support/temp_folder.h"
#include "fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = test_data_tree() + "image.pnm";
    if (!test_write_file(path, data, size))
        return 0;
    for (int grey = 0; grey < 2; grey++) {
        VfsStream *s = stream_open(path.c_str(), "rb");
        if (!s)
            return 0;
        uint8_t *pixels = nullptr;
        int w = 0, h = 0;
        if (grey ? img_read_pgm(s, &pixels, &w, &h) : img_read_rgb(s, &pixels, &w, &h))
            fuzz_touch_image(pixels, grey ? (size_t)w * h : img_chain_bytes(w, h, 3));
        free(pixels);
        stream_close(s);
    }
    return 0;
}
