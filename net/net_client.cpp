// The race-server protocol of the client: connection phases, the packets both ways, the state
// exchange and the simulated lag and loss.
#include "net/net_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "net/net.h"
#include "net/net_command.h"
#include "net/net_packet.h"
#include "net/net_reliable.h"
#include "net/net_rider.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/race_tick.h"
#include "race/results.h"
#include "race/timing.h"
#include "race/track.h"

// Joins one race server over UDP and keeps the local race in step with it. net_tick drives
// everything: it opens the socket, records the own snapshot, drains waiting datagrams through
// net_handle_datagram, then sends whatever the phase asks for. The packet handlers change only the
// shared g_net_* state, and the sending side reads that state later in the same step, so an answer
// leaves without a step of delay. Handlers read their whole fixed part before testing overread,
// and store nothing from a packet that fails its checks. net_reset returns the connection to
// offline from wherever it stands.
int g_net_race_ticks, g_net_race_laps, g_net_start_tick;
const char *g_net_track_dir;
uint8_t g_net_track_digest[NET_TRACK_DIGEST];
int g_net_last_info_index = NO_SLOT;
// The first runs on by itself between packets, as net_tick adds one a step; the second moves only
// when a newer server tick arrives, and is what the state packet reports back.
int g_net_server_tick, g_net_rx_server_tick;
int g_net_last_gate_sent;
int g_net_info_dirty;

const char *g_net_password;
double g_fake_lag;
int g_fake_loss;
int g_fixed_files_ok;

// The null entries are record_demo, menu_screen and arcade_choice, in the order of the struct. A
// caller must test an entry before calling it, as the calls below do.
NetRaceOps g_net_race_ops = {
    race_start, bike_pack_snapshot, bike_unpack_snapshot, nullptr, nullptr, results_update,
    nullptr};

// One datagram held by the simulated lag: when it came, its bytes and its sender.
struct NetDelayEntry {
    double time;
    uint8_t data[NET_DATAGRAM_MAX + 1];
    int length;
    UdpAddress sender;
};

// The delay queue, a ring of the oldest first.
static NetDelayEntry s_delay[NET_DELAY_QUEUE];
// The next free entry is (first + count) % NET_DELAY_QUEUE. Setting both to 0 empties the ring, so
// the old bytes need no clearing.
static int s_delay_first, s_delay_count;

// Guards the arrays indexed by rider slot: before the welcome the slot is NO_SLOT, which lies just
// past their end.
static int own_slot_known(void)
{
    return g_net_own_slot >= 0 && g_net_own_slot < MAX_RIDERS;
}

// The slot test must come first, since g_bikes is indexed with the slot. A client without a grid
// position gets 0 here even if it has a slot.
static int in_race_with_bike(void)
{
    return own_slot_known() && g_net_grid_pos < MAX_RIDERS && g_bikes[g_net_own_slot];
}

// A time of 0 makes the one-second wait in send_phase_packet count as over, so the new phase's
// packet goes out at the next chance instead of up to a second later.
static void set_phase(int phase)
{
    g_net_phase = phase;
    g_net_phase_time = 0;
}

void net_clean_text(const uint8_t *text, int length, char *out, int size)
{
    if (!out || size <= 0)
        return;
    int n = 0;
    // The bound n < size - 1 keeps room for the closing zero: with size 4 at most three characters
    // are copied. Skipped characters use no room, and a null text gives an empty string.
    for (int i = 0; text && i < length && text[i] && n < size - 1; i++) {
        uint8_t c = text[i];
        if ((c < 32 && c != '\n' && c != '\t' && c != 27) || c == 127)
            continue;
        out[n++] = (char)c;
    }
    out[n] = 0;
}

// A server text shown as a message, cleaned first (net_clean_text).
void net_print_server_text(const uint8_t *text, int length)
{
    char clean[NET_DATAGRAM_MAX + 1];
    net_clean_text(text, length, clean, (int)sizeof clean);
    msg_print(clean);
}

// Does nothing while offline, so callers need not test the socket. Nothing is sent again here;
// repeating is left to the phase timer and the reliable channel.
void net_send_datagram(const void *data, int length)
{
    if (g_net_socket == -1)
        return;
    if (udp_send(g_net_socket, data, length, &g_net_server_addr) < 0 && g_udp_error)
        msg_printf("sendto error (%.100s)", g_udp_error);
}

uint32_t net_password_proof(const char *password, uint32_t conn_id)
{
    if (!password || !password[0])
        return 0;
    // The id is split by hand so that the digest input is the same on a machine of either byte
    // order.
    uint8_t id[4] = {(uint8_t)conn_id, (uint8_t)(conn_id >> 8), (uint8_t)(conn_id >> 16),
                     (uint8_t)(conn_id >> 24)};
    RmdContext ctx;
    rmd160_init(&ctx);
    // The password goes in without its closing zero and before the id; another order or length
    // would give a different digest from the one the server computes.
    rmd160_update(&ctx, password, strlen(password));
    rmd160_update(&ctx, id, sizeof id);
    rmd160_final(&ctx);
    const uint8_t *d = ctx.digest;
    // Digest byte 0 ends up highest: bytes 12 34 56 78 (hex) give 0x12345678, which net_write_u32
    // then sends as 78 56 34 12.
    return (uint32_t)d[3] | (uint32_t)d[2] << 8 | (uint32_t)d[1] << 16 | (uint32_t)d[0] << 24;
}

// The head of every packet the client sends after the welcome: type, slot, conn.
static void write_head(NetWriter *w, int type)
{
    net_write_u8(w, (uint8_t)type);
    net_write_u32(w, (uint32_t)g_net_own_slot);
    net_write_u32(w, (uint32_t)g_net_conn_id);
}

int net_build_packet(int type, uint32_t arg, uint8_t *out)
{
    // Sized for the longest run of zeros; the 3-byte and NET_HELLO_OPAQUE writes of the hello take
    // their bytes from its start.
    static const uint8_t zeros[NET_INFO_OPAQUE] = {};
    NetWriter w;
    net_writer_init(&w, out, NET_DATAGRAM_MAX);
    switch (type) {
    case NET_PK_HELLO:
        net_write_u8(&w, NET_PK_HELLO);
        net_write_u8(&w, g_net_password && g_net_password[0] ? 1 : 0);
        net_write_bytes(&w, zeros, 3);
        net_write_bytes(&w, zeros, NET_HELLO_OPAQUE);
        net_write_u32(&w, NET_CLIENT_REVISION);
        break;
    case NET_PK_INFO: {
        // The text is built before the head is written but sent last, as it has no length field
        // and runs to the end of the datagram.
        char text[NET_RIDER_INFO_SIZE];
        net_build_rider_info(text, (int)sizeof text);
        write_head(&w, NET_PK_INFO);
        net_write_u32(&w, net_password_proof(g_net_password, (uint32_t)g_net_conn_id));
        net_write_bytes(&w, zeros, NET_INFO_OPAQUE);
        net_write_bytes(&w, text, (int)strlen(text));
        break;
    }
    case NET_PK_TRACK_ACK:
    case NET_PK_READY:
    case NET_PK_RESTART:
        write_head(&w, type);
        net_write_u32(&w, (uint32_t)g_net_session);
        break;
    case NET_PK_INFO_ACK:
        write_head(&w, type);
        net_write_u32(&w, (uint32_t)g_net_session);
        net_write_u32(&w, (uint32_t)g_net_last_info_index);
        break;
    case NET_PK_STATE: {
        // Without a slot there is no history row to read, and an index of NO_SLOT would run past
        // g_snap_ring.
        if (!own_slot_known())
            return 0;
        write_head(&w, type);
        net_write_u32(&w, (uint32_t)g_net_session);
        // The newest server tick taken goes first, then the own tick. The size is 9 bytes of head,
        // 12 of these three words and 39 of snapshot, 60 in all.
        net_write_u32(&w, (uint32_t)g_net_rx_server_tick);
        net_write_u32(&w, (uint32_t)g_tick);
        net_write_bytes(&w, g_snap_ring[g_net_own_slot][g_snap_head[g_net_own_slot]],
                        BIKE_SNAPSHOT_SIZE);
        break;
    }
    case NET_PK_RESTART_REQ:
        write_head(&w, type);
        net_write_u32(&w, 1);
        break;
    case NET_PK_DISCONNECT:
        write_head(&w, type);
        break;
    case NET_PK_ACK:
        write_head(&w, type);
        // The ack is the one packet that uses arg; the other types ignore it.
        net_write_u32(&w, arg);
        break;
    default:
        return 0;
    }
    // The writer is asked once at the end whether something did not fit. A cut packet is never
    // returned: 0 tells the caller not to send.
    return w.overflow ? 0 : w.length;
}

static void send_packet(int type)
{
    uint8_t buf[NET_DATAGRAM_MAX];
    int n = net_build_packet(type, 0, buf);
    if (n > 0)
        net_send_datagram(buf, n);
}

// --- receiving --------------------------------------------------------------------------------

static int same_address(const UdpAddress *a, const UdpAddress *b)
{
    // Both sides are compared in network byte order as stored, so no conversion is needed for an
    // equality test.
    return a->addr.sin_addr.s_addr == b->addr.sin_addr.s_addr &&
           a->addr.sin_port == b->addr.sin_port;
}

// A 15-bit draw as the loss rule's percent x 327 expects it, whatever the C library's RAND_MAX.
static int draw15(void)
{
    // The range is 0..32767, so a loss of 50 percent drops draws below 16350, about half of them.
    return rand() % 32768;
}

// The next datagram into buf (room for NET_DATAGRAM_MAX bytes and the zero after it): its
// length, 0 for one to skip, -1 when none is left.
static int take_datagram(uint8_t *buf, UdpAddress *sender)
{
    if (g_fake_lag == 0 && g_fake_loss == 0) {
        int n = udp_receive(g_net_socket, buf, NET_DATAGRAM_MAX, sender);
        if (n >= 0)
            return n;
        // A datagram too long for the protocol was taken off and refused; go on with the next.
        return g_udp_error && strcmp(g_udp_error, "WSAEMSGSIZE") == 0 ? 0 : -1;
    }
    // Empties the socket into the ring first, so that each datagram is stamped with the step it
    // came in; after that at most one due datagram is handed out per call.
    for (;;) {
        uint8_t scratch[NET_DATAGRAM_MAX];
        UdpAddress from;
        int n = udp_receive(g_net_socket, scratch, NET_DATAGRAM_MAX, &from);
        if (n < 0) {
            if (g_udp_error && strcmp(g_udp_error, "WSAEMSGSIZE") == 0)
                continue;
            break;
        }
        // Loss is decided on arrival, so a dropped datagram takes no place in the ring.
        if (draw15() < g_fake_loss * 327)
            continue;
        if (s_delay_count == NET_DELAY_QUEUE)
            continue; // full: the newest datagram is the one lost
        NetDelayEntry *e = &s_delay[(s_delay_first + s_delay_count) % NET_DELAY_QUEUE];
        e->time = g_clock;
        memcpy(e->data, scratch, (size_t)n);
        e->length = n;
        e->sender = from;
        s_delay_count++;
    }
    const char *error = g_udp_error;
    // Testing the oldest entry is enough, as entries are added in clock order and share one lag.
    // With a lag of 0 an entry is due at once, in the call that queued it.
    if (s_delay_count == 0 || s_delay[s_delay_first].time + g_fake_lag > g_clock) {
        g_udp_error = error;
        return -1;
    }
    NetDelayEntry *e = &s_delay[s_delay_first];
    s_delay_first = (s_delay_first + 1) % NET_DELAY_QUEUE;
    s_delay_count--;
    memcpy(buf, e->data, (size_t)e->length);
    *sender = e->sender;
    return e->length;
}

// A slot or grid field read as u32: 0..159, else 160.
static int slot_field(uint32_t v)
{
    // The value is unsigned, so a -1 on the wire reads as 0xFFFFFFFF and also becomes NO_SLOT.
    return v < MAX_RIDERS ? (int)v : NO_SLOT;
}

static void on_welcome(NetReader *r)
{
    uint32_t slot = net_read_u32(r);
    uint32_t conn = net_read_u32(r);
    uint32_t version = net_read_u32(r);
    // A repeated welcome is dropped because the first one already left the hello phase, so slot
    // and connection id cannot change in mid-connection.
    if (r->overread || g_net_phase != NET_PHASE_HELLO || slot >= MAX_RIDERS)
        return;
    // Both are stored even when the version differs, since the disconnect packet that follows
    // carries them in its head.
    g_net_own_slot = (int)slot;
    g_net_conn_id = (int)conn;
    if (version == NET_SERVER_VERSION) {
        set_phase(NET_PHASE_INFO);
    } else {
        msg_print("Server version does not match client version\n");
        set_phase(NET_PHASE_DISCONNECTING);
    }
}

// The installed entry of g_track_dirs equal to `dir`, or null: only such names become paths.
static const char *installed_track(const char *dir)
{
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs && g_track_dirs[i] && strcmp(g_track_dirs[i], dir) == 0)
            return g_track_dirs[i];
    return nullptr;
}

static void on_track(NetReader *r)
{
    uint32_t race_id = net_read_u32(r);
    int32_t ticks = net_read_i32(r);
    int32_t laps = net_read_i32(r);
    int32_t start = net_read_i32(r);
    const uint8_t *digest = net_read_bytes(r, NET_TRACK_DIGEST);
    if (r->overread || !own_slot_known())
        return;
    // These are the two phases that wait for a track: first join and restart. A repeated track
    // packet in a later phase is ignored and so cannot clear riders already taken.
    if (g_net_phase != NET_PHASE_INFO && g_net_phase != NET_PHASE_RESTARTING)
        return;
    // Session 0 accepts whatever race comes first. After a restart on_restart has already stored
    // the new id, so a late track packet of the old race is dropped here.
    if (race_id != (uint32_t)g_net_session && g_net_session != 0)
        return;
    // Later packets of this race carry and are checked against its id.
    g_net_session = (int)race_id;
    g_net_race_ticks = ticks;
    g_net_race_laps = laps > 0 ? laps : 0;
    g_net_start_tick = start;
    memcpy(g_net_track_digest, digest, NET_TRACK_DIGEST);
    int n = 0;
    const uint8_t *text = net_read_rest(r, &n);
    char dir[NET_DATAGRAM_MAX + 1];
    net_clean_text(text, n, dir, (int)sizeof dir);
    const char *installed = installed_track(dir);
    if (!installed) {
        msg_printf("Can't find track '%.150s'\n", dir);
        set_phase(NET_PHASE_DISCONNECTING);
        return;
    }
    g_net_track_dir = util_intern_string(installed);
    set_phase(NET_PHASE_TRACK_ACK);
    race_clear_net_riders();
    g_net_grid_pos = NO_SLOT;
    // Readies the counters for a new race: NO_SLOT lets the first rider info have any slot, a
    // received tick of 0 makes the next server tick set g_tick, and an estimate of 0 holds the
    // race clock until then.
    g_net_last_info_index = NO_SLOT;
    g_net_server_tick = 0;
    g_net_rx_server_tick = 0;
    g_net_last_gate_sent = 0;
}

// The rest of the datagram as a text of our own, cut at its first zero.
static void read_text(NetReader *r, char *out, int size)
{
    int n = 0;
    const uint8_t *text = net_read_rest(r, &n);
    // Leaves room for the closing zero; a longer text is cut, not refused.
    if (n > size - 1)
        n = size - 1;
    if (n > 0)
        memcpy(out, text, (size_t)n);
    out[n] = 0;
}

// Two phases count because the infos come in a series: the first finds the client in TRACK_ACK,
// later ones in INFO_ACK. The race id keeps out infos left over from an earlier race.
static int rider_info_phase(uint32_t race_id)
{
    return own_slot_known() &&
           (g_net_phase == NET_PHASE_TRACK_ACK || g_net_phase == NET_PHASE_INFO_ACK) &&
           race_id == (uint32_t)g_net_session;
}

static void on_rider_info(NetReader *r)
{
    uint32_t race_id = net_read_u32(r);
    uint32_t slot = net_read_u32(r);
    if (r->overread || !rider_info_phase(race_id) || slot >= MAX_RIDERS)
        return;
    // After slot 3, a repeat of 3 or a late 2 is dropped, and the phase timer goes on
    // acknowledging 3. NO_SLOT needs its own test because as a number it is above all slots and
    // would block the first info.
    if (g_net_last_info_index != NO_SLOT && (uint32_t)g_net_last_info_index >= slot)
        return; // indices only grow within a race
    char text[NET_DATAGRAM_MAX + 1];
    read_text(r, text, (int)sizeof text);
    net_parse_rider_info((int)slot, text);
    g_net_slot_state[slot] = NET_SLOT_REMOTE;
    g_net_last_info_index = (int)slot;
    // Set again for each accepted info though the phase may not change: the cleared time gets the
    // new index acknowledged in this step.
    set_phase(NET_PHASE_INFO_ACK);
}

static void on_own_info(NetReader *r)
{
    uint32_t race_id = net_read_u32(r);
    uint32_t grid = net_read_u32(r);
    if (r->overread || !rider_info_phase(race_id))
        return;
    char text[NET_DATAGRAM_MAX + 1];
    read_text(r, text, (int)sizeof text);
    // The slot states, the own info and the grid position must be in place before race_start: it
    // is passed the states, and the grid position is offered to it through hook_grid_pos.
    g_net_slot_state[g_net_own_slot] = NET_SLOT_PLAYER;
    net_parse_rider_info(g_net_own_slot, text);
    g_net_grid_pos = slot_field(grid);
    int record = g_net_race_ops.record_demo ? g_net_race_ops.record_demo() : 0;
    if (g_net_race_ops.race_start)
        g_net_race_ops.race_start(g_net_slot_state, 0, record, g_net_race_ticks, g_net_race_laps,
                                  0);
    set_phase(NET_PHASE_READY);
    // Compared after race_start has run. On a mismatch the phase READY is replaced before a packet
    // is sent for it, so the server gets a disconnect and not a ready.
    if (memcmp(g_net_track_digest, g_track_hash, NET_TRACK_DIGEST) != 0) {
        msg_printf("Client track modified - does not match server's track (%.100s)\n",
                   g_net_track_dir ? g_net_track_dir : "");
        set_phase(NET_PHASE_DISCONNECTING);
    }
}

static void announce_race(void)
{
    // No time limit means a race of laps only.
    if (g_race_ticks == 0) {
        msg_printf("%d laps", g_race_laps);
        return;
    }
    // Adding 0.5 rounds to the nearest minute: with ticks of 1/128 second, 76800 ticks are 600
    // seconds and print as 10.
    int minutes = (int)(g_race_ticks * g_tick_length / 60 + 0.5);
    if (g_race_laps == 0)
        msg_printf("%d minutes", minutes);
    else
        msg_printf("%d minutes + %d laps", minutes, g_race_laps);
}

// One state entry of another rider.
static void take_state(int slot, int ping, int tick, const uint8_t *snapshot)
{
    if (slot >= MAX_RIDERS || g_rider_kind[slot] != RIDER_REMOTE || !g_bikes[slot])
        return;
    // Datagrams can arrive twice or out of order; an entry no newer than the last one taken would
    // move the rider back.
    if (tick <= g_net_last_rx_tick[slot])
        return;
    // The codec gets the number of ticks since the last state: 4 when tick 124 follows 120. A
    // client outside the race skips this step but still keeps the ping and the history.
    if (g_net_grid_pos < MAX_RIDERS && g_net_race_ops.unpack_snapshot)
        g_net_race_ops.unpack_snapshot(g_bikes[slot], snapshot, BIKE_SNAPSHOT_VERSION,
                                       tick - g_net_last_rx_tick[slot]);
    g_net_ping[slot] = ping;
    g_net_last_rx_tick[slot] = tick;
    race_push_history(slot, tick, snapshot);
}

// Tick (10) and states (11) packets: the race clock follows the server's.
static void on_timing(NetReader *r, int type)
{
    uint32_t race_id = net_read_u32(r);
    int32_t server_tick = net_read_i32(r);
    int32_t echo = net_read_i32(r);
    // A tick packet has no count field, so it must not be read there; a count of 0 skips the entry
    // loop.
    uint32_t count = type == NET_PK_STATE ? net_read_u32(r) : 0;
    if (r->overread || !own_slot_known() || race_id != (uint32_t)g_net_session)
        return;
    if (g_net_phase != NET_PHASE_READY && g_net_phase != NET_PHASE_RACING)
        return;
    // An echo of 0 carries no own tick to measure from. Otherwise the round trip is in ticks:
    // g_tick 500 with an echo of 488 gives a ping of 12.
    if (echo != 0)
        g_net_ping[g_net_own_slot] = g_tick - echo;
    for (uint32_t i = 0; i < count; i++) {
        // The count comes from the network, so each entry is checked against the bytes left before
        // it is read. Entries taken before a short one stay in effect.
        if (net_reader_left(r) < NET_STATE_ENTRY) {
            msg_print("State packet too small");
            break;
        }
        int slot = net_read_u16(r);
        int ping = net_read_u16(r);
        int tick = net_read_i32(r);
        const uint8_t *snapshot = net_read_bytes(r, BIKE_SNAPSHOT_SIZE);
        take_state(slot, ping, tick, snapshot);
    }
    // The server's tick starts at 1; a value of 0 or below would stop or reverse the clock.
    if (server_tick > 0) {
        // Only the first server tick of a race sets g_tick outright; later ones correct just the
        // estimate, so the running simulation does not jump.
        if (g_net_rx_server_tick == 0)
            g_tick = server_tick;
        // A late packet with an older tick must not turn the estimate back.
        if (server_tick > g_net_rx_server_tick) {
            g_net_rx_server_tick = server_tick;
            g_net_server_tick = server_tick;
        }
    }
    // Runs once per race, as the phase is RACING afterwards. The phase is set directly because
    // racing has no timed packet for set_phase to hurry.
    if (g_net_phase != NET_PHASE_RACING) {
        announce_race();
        g_net_phase = NET_PHASE_RACING;
    }
}

static void on_restart(NetReader *r)
{
    uint32_t race_id = net_read_u32(r);
    if (r->overread || !own_slot_known())
        return;
    if (g_net_phase != NET_PHASE_READY && g_net_phase != NET_PHASE_RACING)
        return;
    // Race ids must grow: in race 7 an id of 8 starts a restart, while a repeated 8 or an old 7
    // does nothing. The new id is stored now because the restart packet and the track check use
    // it.
    if (race_id > (uint32_t)g_net_session) {
        g_net_session = (int)race_id;
        set_phase(NET_PHASE_RESTARTING);
    }
}

// Checks the form of the datagram only; the sender has been compared by net_receive before this
// call.
void net_handle_datagram(const uint8_t *buf, int length)
{
    if (!buf || length < 1 || length > NET_DATAGRAM_MAX || buf[length] != 0)
        return;
    NetReader r;
    net_reader_init(&r, buf, length);
    int type = net_read_u8(&r);
    switch (type) {
    case NET_PK_FULL:
        msg_print("Server is full\n");
        break;
    case NET_PK_WELCOME:
        on_welcome(&r);
        break;
    case NET_PK_TRACK:
        on_track(&r);
        break;
    case NET_PK_RIDER_INFO:
        on_rider_info(&r);
        break;
    case NET_PK_OWN_INFO:
        on_own_info(&r);
        break;
    case NET_PK_TICK:
    case NET_PK_STATE:
        on_timing(&r, type);
        break;
    case NET_PK_RESTART_REQ: // a value without effect
        break;
    case NET_PK_RESTART:
        on_restart(&r);
        break;
    case NET_PK_DISCONNECT:
        msg_print("Disconnected\n");
        // This closes the socket while net_receive may still be looping; its loop condition and
        // the test in net_tick rely on seeing -1 afterwards.
        net_reset();
        break;
    case NET_PK_ERROR:
        net_print_server_text(buf + 1, length - 1);
        // Accepted in whatever phase the client is in. The disconnect packet then repeats until
        // the server answers it or a local reset comes.
        set_phase(NET_PHASE_DISCONNECTING);
        break;
    case NET_PK_RELIABLE:
        net_reliable_receive(buf, length);
        break;
    case NET_PK_ACK:
        net_reliable_ack(buf, length);
        break;
    default:
        break;
    }
}

void net_receive(void)
{
    uint8_t buf[NET_DATAGRAM_MAX + 1];
    // The socket is tested again on each turn because handling a datagram can reset the
    // connection.
    while (g_net_socket != -1) {
        UdpAddress sender;
        int n = take_datagram(buf, &sender);
        if (n < 0)
            break;
        if (n == 0 || !same_address(&sender, &g_net_server_addr))
            continue;
        // The buffer has one byte more than the longest datagram for this zero, without which
        // net_handle_datagram refuses the data.
        buf[n] = 0;
        net_handle_datagram(buf, n);
    }
    if (g_udp_error)
        msg_printf("%s", g_udp_error);
}

// --- the step ---------------------------------------------------------------------------------

static void connect_server(void)
{
    net_install_race_hooks();
    if (!g_fixed_files_ok) {
        msg_print("Fixed file mismatch\n");
        g_net_connect_host = nullptr;
        return;
    }
    if (!udp_resolve(&g_net_server_addr, g_net_connect_host, NET_DEFAULT_PORT)) {
        msg_print("Can't resolve address\n");
        // Clearing the host on each failure here stops net_tick from trying again, and printing
        // again, on the next step.
        g_net_connect_host = nullptr;
        return;
    }
    g_net_socket = udp_open();
    if (g_net_socket == -1) {
        msg_print("Can't create socket\n");
        g_net_connect_host = nullptr;
        return;
    }
    g_net_phase = NET_PHASE_HELLO;
    // The hello goes out right below, so the time is set to now; 0 would make send_phase_packet
    // send a second one in the same step.
    g_net_phase_time = g_clock;
    uint8_t buf[NET_DATAGRAM_MAX];
    int n = net_build_packet(NET_PK_HELLO, 0, buf);
    if (udp_send(g_net_socket, buf, n, &g_net_server_addr) >= 0)
        msg_print("Contacting server\n");
    else if (g_udp_error)
        msg_printf("sendto error (%.100s)", g_udp_error);
}

// The phase's packet, once a second.
static void send_phase_packet(void)
{
    if (g_net_phase_time + 1.0 > g_clock)
        return;
    // Stamped before sending, so a failed send also waits a second before the next try and its
    // error message does not fill the console.
    g_net_phase_time = g_clock;
    static const struct {
        int phase, type;
        const char *message;
    } PHASES[] = {
        {NET_PHASE_HELLO, NET_PK_HELLO, "Contacting server\n"},
        {NET_PHASE_INFO, NET_PK_INFO, "Sending client info\n"},
        {NET_PHASE_TRACK_ACK, NET_PK_TRACK_ACK, "Sending track acknowledgment\n"},
        {NET_PHASE_INFO_ACK, NET_PK_INFO_ACK, nullptr},
        {NET_PHASE_READY, NET_PK_READY, nullptr},
        {NET_PHASE_RESTARTING, NET_PK_RESTART, "Sending restart\n"},
        {NET_PHASE_DISCONNECTING, NET_PK_DISCONNECT, "Disconnecting\n"},
    };
    for (const auto &p : PHASES) {
        if (p.phase != g_net_phase)
            continue;
        uint8_t buf[NET_DATAGRAM_MAX];
        int n = net_build_packet(p.type, 0, buf);
        if (udp_send(g_net_socket, buf, n, &g_net_server_addr) < 0) {
            if (g_udp_error)
                msg_printf("sendto error (%.100s)", g_udp_error);
        } else if (p.phase == NET_PHASE_INFO_ACK) {
            msg_printf("Sending bike acknowledgment %d\n", g_net_last_info_index);
        } else if (p.message) {
            msg_print(p.message);
        }
        // The packet just built held the current rider info, so a separate update for the same
        // change is not needed.
        if (p.phase == NET_PHASE_INFO)
            g_net_info_dirty = 0;
        return;
    }
}

// Gate report and own state while riding in the race.
static void report_own_riding(void)
{
    Bike *bike = g_bikes[g_net_own_slot];
    int passes = timing_get_gates_passed(bike);
    if (passes != g_net_last_gate_sent) {
        g_net_last_gate_sent = passes;
        // The count becomes the index of the latest pass: 3 passes report gate entry 2 and its
        // time.
        int p = passes - 1;
        uint8_t payload[12];
        NetWriter w;
        net_writer_init(&w, payload, (int)sizeof payload);
        net_write_u32(&w, (uint32_t)g_net_session);
        net_write_u32(&w, (uint32_t)p);
        net_write_u32(&w, (uint32_t)timing_get_gate_time(bike, p));
        // Goes through the reliable channel because a pass is reported once, when the count
        // changes. The state below may be lost, as a newer one follows.
        net_reliable_queue(NET_INNER_TIMING, payload, w.length);
    }
    if (g_tick % NET_STATE_INTERVAL == 0)
        send_packet(NET_PK_STATE);
}

static void racing_step(void)
{
    if (in_race_with_bike())
        report_own_riding();
    int menu = g_net_race_ops.menu_screen ? g_net_race_ops.menu_screen() : -1;
    // While screen 7 or 2 is open the flag stays set, so several changes made there go out as one
    // update afterwards. With no menu hook the value is -1, which holds nothing back.
    if (g_net_info_dirty && menu != 7 && menu != 2) {
        char text[NET_RIDER_INFO_UPDATE_SIZE];
        net_build_rider_info(text, (int)sizeof text);
        net_reliable_queue(NET_INNER_INFO, text, (int)strlen(text));
        g_net_info_dirty = 0;
    }
}

void net_tick(void)
{
    if (!g_net_connect_host)
        return;
    if (g_net_socket == -1) {
        connect_server();
        if (g_net_socket == -1)
            return;
    }
    // Advanced before receiving, so that a newer tick read in this step replaces the estimate and
    // is not itself raised by one. At 0 it stays put until the server's first tick.
    if (g_net_server_tick > 0)
        g_net_server_tick++;
    if (in_race_with_bike() && g_net_race_ops.pack_snapshot) {
        int s = g_net_own_slot;
        // The newest history entry may already be of this tick, for instance while g_tick stands
        // still; a second push would store the same moment twice.
        if (g_snap_ticks[s][g_snap_head[s]] != g_tick) {
            uint8_t snap[BIKE_SNAPSHOT_SIZE];
            g_net_race_ops.pack_snapshot(g_bikes[s], snap);
            race_push_history(s, g_tick, snap);
        }
    }
    net_receive();
    // A disconnect from the server resets the client inside net_receive, and nothing more may be
    // sent then.
    if (g_net_socket == -1)
        return;
    net_upload_step();
    net_reliable_resend();
    if (g_net_phase != NET_PHASE_RACING)
        send_phase_packet();
    else
        racing_step();
}

// May be called when already offline: only the close depends on the socket. The server address,
// track directory and digest keep their values.
void net_reset(void)
{
    if (g_net_socket != -1)
        udp_close(g_net_socket);
    g_net_socket = -1;
    g_net_connect_host = nullptr;
    g_net_phase = NET_PHASE_HELLO;
    g_net_phase_time = 0;
    g_net_own_slot = NO_SLOT;
    g_net_conn_id = 0;
    g_net_session = 0;
    g_net_grid_pos = NO_SLOT;
    g_net_race_ticks = g_net_race_laps = g_net_start_tick = 0;
    g_net_server_tick = g_net_rx_server_tick = 0;
    g_net_last_gate_sent = 0;
    g_net_info_dirty = 0;
    // Datagrams still held by the simulated lag belong to the connection just closed and must not
    // reach the next one.
    s_delay_first = s_delay_count = 0;
    net_reliable_reset();
    net_upload_reset();
    // From here on the rules a server may have changed go back to their start values, so that they
    // do not carry over into offline play.
    g_arcade_disabled = 0;
    g_off_course_bias = 10;
    g_off_course_scale = 1.5f;
    long zeros[NET_KNOCKOUT_ENTRIES] = {};
    net_set_knockout_ticks(zeros);
}

void net_disconnect(void)
{
    if (g_net_socket != -1) {
        // Must come before the reset, which wipes the socket, slot and connection id that the
        // packet needs. It is sent once, without waiting for an answer.
        send_packet(NET_PK_DISCONNECT);
        msg_print("Disconnecting\n");
    }
    net_reset();
}

// --- what the race asks of the client ---------------------------------------------------------

static int hook_online(void)
{
    return g_net_socket != -1;
}
static int hook_start_tick(void)
{
    return g_net_start_tick;
}
static const char *hook_track_dir(void)
{
    return g_net_track_dir;
}
static int hook_grid_pos(void)
{
    return g_net_grid_pos;
}
static int hook_own_slot(void)
{
    return g_net_own_slot;
}
static int hook_in_race(void)
{
    // NO_SLOT is not below MAX_RIDERS, so a client that only watches gives 0.
    return g_net_grid_pos < MAX_RIDERS;
}
static int hook_last_rx_tick(int slot)
{
    return slot >= 0 && slot < MAX_RIDERS ? g_net_last_rx_tick[slot] : 0;
}

// Sets only these entries and leaves the others of both tables as they are, so calling it again on
// each connection changes nothing further.
void net_install_race_hooks(void)
{
    g_race_start_ops.online = hook_online;
    g_race_start_ops.net_start_tick = hook_start_tick;
    g_race_start_ops.net_track_dir = hook_track_dir;
    g_race_start_ops.net_grid_pos = hook_grid_pos;
    g_results_net_ops.online = hook_online;
    g_results_net_ops.own_slot = hook_own_slot;
    g_results_net_ops.player_in_race = hook_in_race;
    g_results_net_ops.last_rx_tick = hook_last_rx_tick;
}

int net_get_server_tick(void)
{
    return g_net_server_tick;
}

int net_race_clock_running(void)
{
    // A new track packet sets the estimate back to 0, so online the clock stops again between
    // races until the next race's first tick.
    return g_net_socket == -1 || g_net_server_tick > 0;
}
