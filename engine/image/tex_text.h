// Number-plate textures: text painted in the digit font and turned into a framed RGBA texture.
#pragma once

#include <stdint.h>

// A width x height RGBA texture of `text` in the foreground colour on the background colour
// (three bytes each), the digits centred; every mip level keeps a one-pixel transparent white
// frame. A size outside the images the readers accept gives a texture without levels.
unsigned int tex_create_text(const char *text, int width, int height, const uint8_t background[3],
                             const uint8_t foreground[3]);
