// Fuzz target for the server's messages on the reliable channel: the input is a run of records,
// each a 2-byte little-endian length and that many bytes sent as the body of a reliable packet
// (sequence, inner type, payload), so that reordering, repeats, chat, timing and commands mix.
// Checked after every record: the early list stays sorted, ahead of the expected sequence and
// bounded, and every server-set number stays in its range.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "bike/bike.h"
#include "net/net_client.h"
#include "net/net_command.h"
#include "net/net_reliable.h"
#include "race/race.h"
#include "race/race_tick.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void check_state(void)
{
    int count = 0;
    uint32_t last = g_net_in_seq;
    for (ReliableNode *n = g_net_early_list; n; n = n->next) {
        fuzz_check(n->sequence > last);
        fuzz_check(n->sequence - g_net_in_seq < NET_EARLY_WINDOW);
        last = n->sequence;
        count++;
    }
    fuzz_check(count <= NET_EARLY_MAX);
    for (int k : g_knockout_ticks)
        fuzz_check(k >= 0 && k <= NET_KNOCKOUT_MAX_TICKS);
    fuzz_check(isfinite(g_off_course_bias) && isfinite(g_off_course_scale));
    fuzz_check(g_bikes[5]->gate_times.count <= NET_TIMING_PASS_CAP);
    fuzz_check(g_bikes[3]->gate_times.count == 0);
    fuzz_check(!g_upload_stream);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    net_reset();
    g_net_own_slot = 3;
    g_net_session = 1;
    g_net_race_ops.results_update = nullptr;
    for (int s : {3, 5}) {
        g_bikes[s] = (Bike *)calloc(1, sizeof(Bike));
        util_array_init(&g_bikes[s]->gate_times, (int)sizeof(int));
    }
    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (n > size - at)
            n = size - at;
        if (n + 1 > NET_DATAGRAM_MAX)
            n = NET_DATAGRAM_MAX - 1;
        uint8_t buf[NET_DATAGRAM_MAX + 1];
        buf[0] = NET_PK_RELIABLE;
        memcpy(buf + 1, data + at, n);
        buf[n + 1] = 0;
        net_handle_datagram(buf, (int)n + 1);
        at += n;
        check_state();
    }
    for (int s : {3, 5}) {
        util_array_free(&g_bikes[s]->gate_times);
        free(g_bikes[s]);
        g_bikes[s] = nullptr;
    }
    net_reset();
    return 0;
}
