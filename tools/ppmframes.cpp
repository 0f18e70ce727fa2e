// Video tool: cuts pictures out of the game's --record-video stream.
//
//   ppmframes PREFIX EVERY < frames.ppm    writes PREFIX001.png, PREFIX002.png, ... from every
//                                          EVERY-th frame (the first one included) and prints
//                                          how many frames the stream held
//
// The stream is a sequence of binary PPM images ("P6", width, height, 255, then the rows from
// the top); a frame that is cut short or whose header does not read ends the stream.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/image/img.h"

enum { MAX_SIDE = 16384 };

// The header of the next frame; 0 at the end of the stream or for a malformed header.
static int read_header(FILE *in, int *width, int *height)
{
    int maxval = 0;
    if (fscanf(in, " P6 %d %d %d", width, height, &maxval) != 3 || maxval != 255)
        return 0;
    if (fgetc(in) == EOF)
        return 0;
    return *width > 0 && *height > 0 && *width <= MAX_SIDE && *height <= MAX_SIDE;
}

int main(int argc, char **argv)
{
    int every = argc == 3 ? atoi(argv[2]) : 0;
    if (every < 1) {
        fprintf(stderr, "usage: ppmframes PREFIX EVERY < frames.ppm\n");
        return 2;
    }
    int frames = 0, written = 0, width, height;
    std::vector<uint8_t> rows, flipped;
    while (read_header(stdin, &width, &height)) {
        size_t row = (size_t)width * 3;
        rows.resize(row * (size_t)height);
        if (fread(rows.data(), 1, rows.size(), stdin) != rows.size())
            break;
        if (frames++ % every != 0)
            continue;
        // The writer takes the bottom row first, as the frame buffer gives it.
        flipped.resize(rows.size());
        for (int y = 0; y < height; y++)
            std::copy(rows.begin() + (long)(y * row), rows.begin() + (long)((y + 1) * row),
                      flipped.begin() + (long)((size_t)(height - 1 - y) * row));
        char name[32];
        snprintf(name, sizeof name, "%03d.png", ++written);
        std::string path = std::string(argv[1]) + name;
        if (!img_write_png_rgb(path.c_str(), flipped.data(), width, height)) {
            fprintf(stderr, "ppmframes: can't write %s\n", path.c_str());
            return 1;
        }
    }
    printf("%d frames, %d pictures\n", frames, written);
    return 0;
}
