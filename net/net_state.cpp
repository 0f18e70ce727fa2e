// The server-set rules of the multiplayer client: the knockout table's setter.
#include "net/net.h"

void net_set_knockout_ticks(const long values[NET_KNOCKOUT_ENTRIES])
{
    for (int i = 0; i < NET_KNOCKOUT_ENTRIES; i++) {
        long v = values[i];
        if (v < 0)
            v = 0;
        if (v > NET_KNOCKOUT_MAX_TICKS)
            v = NET_KNOCKOUT_MAX_TICKS;
        g_knockout_ticks[i] = (int)v;
    }
}
