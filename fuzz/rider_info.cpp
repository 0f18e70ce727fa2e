// Fuzz target: a server's rider-info packet (type, race id, slot, text) read with the datagram
// reader and parsed into the rider tables; then the tables' fields built into a text and parsed
// back into another slot.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "net/net_packet.h"
#include "net/net_rider.h"

// Only names that start with "@skins/" count as local skins here.
static int listed(int, const char *skin)
{
    return strncmp(skin, "@skins/", 7) == 0;
}

static NetRiderFields s_fields;
static void read_fields(NetRiderFields *fields)
{
    *fields = s_fields;
}

static void check_slot(int slot)
{
    if (strlen(g_net_rider_number[slot]) > NET_NUMBER_CHARS)
        __builtin_trap();
    const char *skins[4] = {g_net_rider_skin[slot], g_net_bike_skin[slot], g_net_wheel_skin[slot],
                            g_net_head_skin[slot]};
    for (const char *s : skins)
        if (s && s[0] && !listed(0, s))
            __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_net_skin_listed = listed;
    g_net_rider_fields_reader = read_fields;
    race_clear_net_riders();
    NetReader r;
    net_reader_init(&r, data, size > 1023 ? 1023 : (int)size);
    net_read_u8(&r);
    net_read_u32(&r);
    int slot = (int)(net_read_u32(&r) % (MAX_RIDERS + 2)) - 1; // -1 .. 160: outside ones too
    int length = 0;
    const uint8_t *rest = net_read_rest(&r, &length);
    if (r.pos > r.length)
        __builtin_trap();
    std::string text(rest ? (const char *)rest : "", (size_t)length);
    net_parse_rider_info(slot, &text[0]); // stops at the first zero, as after the appended one
    if (slot < 0 || slot >= MAX_RIDERS)
        return 0;
    check_slot(slot);

    s_fields = {g_net_rider_bike[slot], g_net_rider_skin[slot], g_net_bike_skin[slot],
                g_net_wheel_skin[slot], g_net_head_skin[slot],  g_net_rider_number[slot],
                g_net_rider_name[slot]};
    const int rooms[] = {NET_RIDER_INFO_SIZE, NET_RIDER_INFO_UPDATE_SIZE, 1};
    for (int room : rooms) {
        char built[NET_RIDER_INFO_SIZE];
        net_build_rider_info(built, room);
        if (strlen(built) >= (size_t)room)
            __builtin_trap();
        int other = (slot + 1) % MAX_RIDERS;
        net_parse_rider_info(other, built);
        check_slot(other);
    }
    return 0;
}
