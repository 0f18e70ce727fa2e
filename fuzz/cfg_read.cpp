// Fuzz target for the "@config" reader: any bytes as the file; afterwards every setting must be
// usable (finite sliders within their ranges or the stability table's values, choices on an
// item, window size and message lines in range, bindings with distinct finite limits).
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "engine/core/msg.h"
#include "shell/cfg.h"
#include "tests/support/cfg_records.h"
#include "tests/support/temp_folder.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void fuzz_check_settings(void)
{
    for (UiSlider *s : cfg_all_sliders()) {
        fuzz_check(isfinite(s->value));
        bool aid = false;
        for (const StabilityTable &t : g_stability_table)
            aid = aid || t.slider == s;
        // The stability table sets its aids without the slider's clamp, within the table.
        if (!aid)
            fuzz_check(s->value >= s->min && s->value <= s->max);
    }
    for (UiChoice *c : cfg_all_choices())
        fuzz_check(c->count == 0 || (c->current >= 0 && c->current < c->count));
    fuzz_check(g_xres >= 1 && g_yres >= 1);
    fuzz_check(g_msg_lines_setting >= 0 && g_msg_lines_setting <= MSG_RING_LINES);
    for (const ControlBinding &b : g_bindings) {
        fuzz_check(!(b.key_name && b.axis_name));
        fuzz_check(isfinite(b.min) && isfinite(b.max) && b.min != b.max);
    }
    for (const char *h : g_server_history)
        fuzz_check(strnlen(h, CFG_SERVER_NAME_LEN + 1) <= CFG_SERVER_NAME_LEN);
    for (const UiTextField *f : {&g_name_field, &g_number_field, &g_server_field})
        fuzz_check((int)strnlen(f->text, (size_t)f->max_len + 1) <= f->max_len);
    fuzz_check(g_config_track != nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &home = test_data_tree();
    if (!test_write_file(home + "config", data, size))
        return 0;
    cfg_read();
    fuzz_check_settings();
    return 0;
}
