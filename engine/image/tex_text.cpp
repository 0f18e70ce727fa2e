// Number-plate textures: the digit rasteriser's text on transparent white, recoloured, framed
// and uploaded.
#include "engine/image/tex_text.h"

#include <stdlib.h>
#include <string.h>

#include "engine/core/util.h"
#include "engine/gfx/font.h"
#include "engine/image/img.h"
#include "engine/image/tex.h"

unsigned int tex_create_text(const char *text, int width, int height, const uint8_t background[3],
                             const uint8_t foreground[3])
{
    const size_t bytes = img_chain_bytes(width, height, 4);
    if (!bytes) { // nothing to paint: a texture name all the same, as for any empty image
        static const uint8_t NONE[4] = {0, 0, 0, 0};
        return tex_upload(NONE, 0, 0, 4, 0);
    }
    uint8_t *chain = (uint8_t *)util_xmalloc(bytes);
    static const uint8_t CLEAR[4] = {255, 255, 255, 0};
    const size_t pixels = (size_t)width * (size_t)height;
    for (size_t i = 0; i < pixels; i++)
        memcpy(chain + 4 * i, CLEAR, 4);
    font_raster_rgba(chain, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text);
    unsigned int texture = tex_finish_plate(chain, width, height, background, foreground);
    free(chain);
    return texture;
}
