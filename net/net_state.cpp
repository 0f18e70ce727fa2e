// The server-set rules of the multiplayer client (the knockout table's setter), its connection
// state, the network reset and the restart request.
#include "net/net.h"

#include "net/net_client.h"
#include "race/race.h"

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

const char *g_net_connect_host;
int g_net_socket = -1;
UdpAddress g_net_server_addr;
int g_net_phase;
double g_net_phase_time;
int g_net_own_slot = NO_SLOT;
int g_net_conn_id;
int g_net_session;
int g_net_grid_pos = NO_SLOT;

int net_send_restart_request(void)
{
    uint8_t packet[NET_DATAGRAM_MAX];
    int n = net_build_packet(NET_PACKET_RESTART_REQUEST, 0, packet);
    return udp_send(g_net_socket, packet, n, &g_net_server_addr);
}
