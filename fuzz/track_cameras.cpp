// Fuzz target for the "cameras" reader: any bytes as the file, the cameras and the gate
// assignments checked.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "race/track_gates.h"
#include "tests/support/temp_folder.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = test_data_tree() + "cameras";
    if (!test_write_file(path, data, size))
        return 0;
    track_load_cameras(path.c_str());
    int lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += data[i] == '\n';
    // a line longer than the line buffer is read in pieces, each one a line of its own
    fuzz_check(g_track_cameras.count <= lines + (int)(size / (TRACK_LINE_SIZE - 1)));
    const TrackCamera *cam = (const TrackCamera *)g_track_cameras.data;
    for (int i = 0; i < g_track_cameras.count; i++) {
        fuzz_check(cam[i].fov >= 0 && isfinite(cam[i].fov));
        fuzz_check(cam[i].autofov_size >= 0 && isfinite(cam[i].autofov_size));
        for (float v : cam[i].position)
            fuzz_check(isfinite(v));
        fuzz_check(cam[i].yaw == 0 && cam[i].pitch == 0);
    }
    for (int g : g_gate_cameras)
        fuzz_check(g >= -1 && g <= g_track_cameras.count);
    return 0;
}
