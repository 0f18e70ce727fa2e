// Screenshots: numbering from the file index, the frame read back and written as PNG.
#include "shell/shot.h"

#include <stdio.h>
#include <stdlib.h>

#include "engine/core/msg.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/view.h"
#include "engine/image/img.h"
#include "engine/vfs/vfs.h"

int g_screenshot_counter;

int shot_next_number(void)
{
    if (g_screenshot_counter <= 0) {
        // Only the number after "screenshot" is read, so the old PPM shots and the PNG ones
        // share one sequence.
        for (const char *const *name = vfs_list_files(); *name; name++) {
            unsigned n;
            if (sscanf(*name, "screenshot%u.ppm", &n) == 1 && (int)n > g_screenshot_counter &&
                n < 1000000000u)
                g_screenshot_counter = (int)n;
        }
        int number = g_screenshot_counter + 1;
        g_screenshot_counter += 2;
        return number;
    }
    return g_screenshot_counter++;
}

void shot_save(void)
{
    int number = shot_next_number();
    char name[64], shown[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", number);
    snprintf(shown, sizeof shown, "screenshot%03d.png", number);
    int w = g_window_width, h = g_window_height;
    int saved = 0;
    uint8_t *rgb = w > 0 && h > 0 ? (uint8_t *)malloc((size_t)w * (size_t)h * 3) : nullptr;
    if (rgb) {
        // Rows of 3-byte pixels are packed tight: the default 4-byte row alignment would pad
        // every row of a width that is not a multiple of 4 past the buffer.
        GLint align = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &align);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        glPixelStorei(GL_PACK_ALIGNMENT, align);
        saved = img_write_png_rgb(name, rgb, w, h);
        free(rgb);
    }
    if (saved)
        msg_printf("Saved \"%s\"\n", shown);
    else
        msg_printf("Can't save \"%s\"\n", shown);
}
