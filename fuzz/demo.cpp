// Fuzz target for the demo reader: the bytes as a ".kqdemo" file opened for playback; a header
// taken must hold only counts the rider tables can index and names that stay in the file tree,
// and its records must be read to the last whole one without passing the end of the file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike_snapshot.h"
#include "engine/vfs/stream.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_start.h"
#include "tests/support/temp_folder.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void fuzz_check_skin(const char *skin)
{
    if (!skin)
        return;
    fuzz_check(skin[0] != 0 && skin[0] != '/' && skin[0] != '\\' && !strstr(skin, ".."));
    fuzz_check(skin[0] != '@' || (skin[1] != '/' && skin[1] != '\\'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string path = test_data_tree() + "fuzzdemo.kqdemo";
    if (!test_write_file(path, data, size))
        return 0;
    g_demo_play_path = path.c_str();
    if (!demo_play_open()) {
        fuzz_check(!g_demo_play_stream && g_demo_rider_count == 0 && !g_demo_track_dir);
        return 0;
    }
    fuzz_check(g_demo_play_stream != nullptr);
    fuzz_check(g_demo_version == 4 || g_demo_version == 5);
    fuzz_check(g_demo_rider_count >= 0 && g_demo_rider_count <= MAX_RIDERS);
    fuzz_check(g_demo_header_bytes >= 0 && (size_t)g_demo_header_bytes <= size);
    fuzz_check(g_demo_track_dir != nullptr);
    for (int i = 0; i < g_demo_rider_count; i++) {
        const RaceRider &r = g_demo_riders[i];
        fuzz_check(r.bike && r.number && strlen(r.number) <= 3);
        fuzz_check_skin(r.rider_skin);
        fuzz_check_skin(r.head_skin);
        fuzz_check_skin(r.bike_skin);
        fuzz_check_skin(r.wheel_skin);
    }
    // The body, record by record as the replay reads it: whole records only, never past the end.
    int record = bike_get_snapshot_size(g_demo_version);
    fuzz_check(record > 0 && record <= BIKE_SNAPSHOT_SIZE);
    size_t body = size - (size_t)g_demo_header_bytes, read = 0;
    uint8_t rec[BIKE_SNAPSHOT_SIZE];
    for (;;) {
        int got = stream_read(g_demo_play_stream, rec, record);
        fuzz_check(got >= 0 && got <= record);
        read += (size_t)got;
        if (got < record)
            break;
    }
    fuzz_check(read == body);
    race_close_demos();
    g_demo_play_path = nullptr;
    return 0;
}
