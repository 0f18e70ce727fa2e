// Fuzz target for the engine-sound readers: a ".braap" file, a "SOUNDTABLE" file and a sample
// file from one input, then synthesis over whatever was read.
//
// The input is split at lines "%%": the ".braap" text (named "@f.braap", found from the skin
// "@f.png"), the table text ("@t") and the raw samples ("@s"), so a seed can name its own table
// and samples. Checked: every table read holds only in-range cells and remap entries, every pipe
// tap stays within the ring, and the synthesised ring holds finite values within -16..16.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/engsnd.h"
#include "tests/support/temp_folder.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void check_table(const EngineSoundTable *t)
{
    fuzz_check(t->rows >= 1 && t->columns >= 1 && t->rows * t->columns <= ENGSND_MAX_CELLS);
    for (int i = 0; i < t->rows * t->columns; i++) {
        const EngineSoundCell &c = t->cells[i];
        fuzz_check(c.samples && c.sample_count >= 1 && c.sample_count <= ENGSND_MAX_SAMPLES);
        fuzz_check(c.cycle_count >= 1);
        fuzz_check(c.remap_count >= 0 && (c.remap_count == 0 || c.remap));
        for (int k = 0; k < c.remap_count; k++)
            fuzz_check(c.remap[k] >= 0 && c.remap[k] < c.cycle_count);
        fuzz_check(isfinite(c.row_value) && isfinite(c.column_value));
        if (i >= t->columns)
            fuzz_check(c.row_value >= t->cells[i - t->columns].row_value);
        if (i % t->columns)
            fuzz_check(c.column_value >= t->cells[i - 1].column_value);
    }
}

// Splits off the text before the next "%%" line.
static std::string take_part(std::string &rest)
{
    size_t at = rest.find("%%\n");
    while (at != std::string::npos && at != 0 && rest[at - 1] != '\n')
        at = rest.find("%%\n", at + 1);
    if (at == std::string::npos) {
        std::string all = rest;
        rest.clear();
        return all;
    }
    std::string part = rest.substr(0, at);
    rest.erase(0, at + 3);
    return part;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &home = test_data_tree();
    std::string rest((const char *)data, size);
    std::string braap = take_part(rest);
    std::string table = take_part(rest);
    if (!test_write_file(home + "f.braap", braap.data(), braap.size()) ||
        !test_write_file(home + "t", table.data(), table.size()) ||
        !test_write_file(home + "s", rest.data(), rest.size()))
        return 0;

    static EngineSound sound;
    static Bike bike; // no bodies: the camera relation takes the frame at the origin
    engsnd_init(&sound, nullptr, "@f.png");
    const EngineSoundParams &p = sound.params;
    fuzz_check(p.table && p.bias_count >= 1 && p.bias_count <= ENGSND_OFFSETS);
    fuzz_check(p.scale_count >= 1 && p.scale_count <= ENGSND_OFFSETS);
    for (int i = 0; i < ENGSND_TAPS; i++) {
        fuzz_check(p.tap_delay[i] >= 0 && p.tap_delay[i] < ENGSND_RING);
        fuzz_check(isfinite(p.tap_gain[i]));
    }
    if (const EngineSoundTable *t = engsnd_get_table("@t"))
        check_table(t);
    check_table(p.table);

    // A few calls across the speed range, with the torque curves at either end of the load.
    const float speeds[] = {0, 300, 900, 3000, 1e6f};
    for (int i = 0; i < 5; i++) {
        bike.engine_speed = speeds[i];
        bike.throttle = (float)(i & 1);
        for (int k = 0; k < BIKEDEF_TORQUE_POINTS; k++)
            bike.def.full_torque[k] = (float)(k - 10);
        sound.write_pos = 11025;
        engsnd_synth(&bike, &sound, 1);
    }
    for (float s : sound.ring)
        fuzz_check(isfinite(s) && s >= -16 && s <= 16);

    engsnd_free_tables();
    return 0;
}
