// Fuzz target: arbitrary bytes read as a PNG into an image chain, as 16-bit grey and as RGBA.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/image/img.h"
#include "tests/support/temp_folder.h"
#include "fuzz/fuzz_image.h"

// Puts one temporary file through three PNG readers in turn. A reader may refuse the file, but one
// that reports success must hand over a buffer readable to its full size, which is freed here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = test_data_tree() + "image.png";
    if (!test_write_file(path, data, size))
        return 0;
    uint8_t *pixels = nullptr;
    uint16_t *grey = nullptr;
    char *info = nullptr;
    int w = 0, h = 0, c = 0;
    if (img_read_png(path.c_str(), &pixels, &w, &h, &c, &info)) {
        if (c != 3 && c != 4)
            abort();
        fuzz_touch_image(pixels, img_chain_bytes(w, h, c));
        free(pixels);
        free(info);
    }
    if (img_read_png_gray16(path.c_str(), &grey, &w, &h)) {
        // A size for which img_chain_bytes gives 0 becomes 0 here, and fuzz_touch_image aborts on
        // that. Otherwise 4 x 2 grey pixels make 16 bytes.
        fuzz_touch_image(grey, img_chain_bytes(w, h, 1) ? (size_t)w * h * 2 : 0);
        free(grey);
    }
    if (img_load_rgba(path.c_str(), &pixels, &w, &h)) {
        fuzz_touch_image(pixels, img_chain_bytes(w, h, 1) ? (size_t)w * h * 4 : 0);
        free(pixels);
    }
    return 0;
}
