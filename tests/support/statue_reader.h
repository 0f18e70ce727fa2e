// Test support: a reader of a track's "statues" file standing in for the track's own, with the
// file's pattern: "[ x yoff z ] yaw model texture shape" per line, "null" naming none, reading up
// to the first line that does not give all seven values.
#pragma once

#include <string.h>

#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "race/track_objects.h"

inline void test_read_statues(const char *name)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return;
    float x, y, z, yaw;
    char model[1024], texture[1024], shape[1024];
    while (stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &yaw, model,
                        texture, shape) == 7)
        track_add_statue(x, y, z, yaw, strcmp(model, "null") ? model : nullptr,
                         strcmp(texture, "null") ? texture : nullptr,
                         strcmp(shape, "null") ? shape : nullptr);
    stream_close(s);
}
