// The server-set rules of the multiplayer client (the knockout table's setter), its connection
// state, the network reset and the restart request.
#include "net/net.h"

#include "net/net_packet.h"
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

void net_reset(void)
{
    udp_close(g_net_socket);
    g_net_connect_host = nullptr;
    g_net_socket = -1;
    g_net_phase = NET_PHASE_HELLO;
    g_net_phase_time = 0.0;
    g_net_own_slot = NO_SLOT;
    g_net_conn_id = 0;
    g_net_session = 0;
    g_net_grid_pos = NO_SLOT;
    g_arcade_disabled = 0;
}

int net_send_restart_request(void)
{
    uint8_t packet[NET_RESTART_REQUEST_SIZE];
    NetWriter w;
    net_writer_init(&w, packet, (int)sizeof packet);
    net_write_u8(&w, NET_PACKET_RESTART_REQUEST);
    net_write_u32(&w, (uint32_t)g_net_own_slot);
    net_write_u32(&w, (uint32_t)g_net_conn_id);
    net_write_u32(&w, 1);
    return udp_send(g_net_socket, packet, w.length, &g_net_server_addr);
}
