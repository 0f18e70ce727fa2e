// Fuzz target for the client's handling of server datagrams: the first byte picks the connection
// phase the client is in, the rest is one datagram. Checked: every slot-indexed table stays within
// its ranges and the client's own state keeps its invariants.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "net/net_client.h"
#include "race/race.h"
#include "race/race_net.h"

static void fuzz_check(bool ok)
{
    if (!ok)
        abort();
}

static void no_race_start(const int *, int, int, int, int, int) {}

static const int PHASES[] = {NET_PHASE_HELLO,      NET_PHASE_INFO,         NET_PHASE_TRACK_ACK,
                             NET_PHASE_INFO_ACK,   NET_PHASE_READY,        NET_PHASE_RACING,
                             NET_PHASE_RESTARTING, NET_PHASE_DISCONNECTING};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static char track[] = "hollow";
    static char *dirs[] = {track};
    if (size < 2 || size - 1 > NET_DATAGRAM_MAX)
        return 0;
    g_track_dirs = dirs;
    g_track_count = 1;
    g_net_race_ops.race_start = no_race_start;
    net_reset();
    g_net_phase = PHASES[data[0] % (sizeof PHASES / sizeof PHASES[0])];
    g_net_own_slot = data[0] & 0x80 ? 3 : NO_SLOT;
    g_net_session = 1;
    g_net_last_info_index = NO_SLOT;
    uint8_t buf[NET_DATAGRAM_MAX + 1];
    int n = (int)(size - 1);
    memcpy(buf, data + 1, (size_t)n);
    buf[n] = 0;
    net_handle_datagram(buf, n);
    fuzz_check(g_net_own_slot >= 0 && g_net_own_slot <= NO_SLOT);
    fuzz_check(g_net_grid_pos >= 0 && g_net_grid_pos <= NO_SLOT);
    fuzz_check(g_net_last_info_index >= 0 && g_net_last_info_index <= NO_SLOT);
    fuzz_check(g_net_race_laps >= 0);
    for (int s = 0; s < MAX_RIDERS; s++)
        fuzz_check(strlen(g_net_rider_number[s]) <= NET_NUMBER_CHARS);
    race_clear_net_riders();
    return 0;
}
