// Shared by the image fuzz targets: reads every byte of a decoded image, so that the sanitizers
// see a result shorter than its reported size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Every byte of `bytes` at `pixels`; a success without pixels or with an unusable size aborts.
inline void fuzz_touch_image(const void *pixels, size_t bytes)
{
    if (!pixels || bytes == 0)
        abort();
    const uint8_t *p = (const uint8_t *)pixels;
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < bytes; i++)
        sum = (uint8_t)(sum + p[i]);
}
