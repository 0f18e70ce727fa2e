// A small race server for trying online play on one machine and for the client's tests: it
// speaks the race-server protocol over UDP on 127.0.0.1 for 1 to 160 riders, with synthetic bot
// riders so that one game is enough to see another rider, and logs every datagram as a JSON line.
//
// Its packet codec is its own, written from the packet tables rather than shared with the client,
// so that one misreading of the protocol cannot hide on both sides.
//
//   race_server [--port N] [--track DIR] [--digest HEX] [--race-ticks N] [--laps N]
//               [--race-id N] [--password TEXT] [--bots N] [--version N] [--log FILE]
//               [--seconds S] [--scenario NAME] [--command TEXT]... [--chat TEXT]...
//               [--upload-dir DIR] [--upload-cap BYTES] [--stats FILE] [--golden]
//
// The reliable channel runs both ways with one message in flight per client, resent every 0.5 s
// until acknowledged. Each --command (a server command) and --chat text is sent to every client
// once it is ready. Client chat goes to every ready client as "NAME: text"; a client's gate pass
// goes to the others as a timing message. "sendfile" is granted ("sendready") only with
// --upload-dir; parts are collected up to --upload-cap bytes (1 MiB; beyond it "senddenied") and
// "namefile NAME" stores them as DIR/NAME when NAME is letters, digits, "_" and "." only (not "."
// or "..", at most 255 characters). --stats writes the datagram and byte counts each way at exit.
//
// It prints "port N" on its first line once the socket is bound (port 0 takes a free one).
// Scenarios: "full" (every hello is refused), "error" (the info is answered with an error text),
// "infos-30-12" (bot infos for slots 30 then 12), "foreign" (a second socket sends an error the
// client must ignore), "short-states" (a states packet whose count runs past its end),
// "old-state" (a bot entry older than the one sent before), "load" (the bots also pass a gate
// every second, sent as timing messages, and one of them chats every 5 s).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/core/rmd160.h"

enum {
    SLOTS = 160,
    SNAP = 39,
    ENTRY = 47,
    MAX_DATAGRAM = 1023,
    MAX_ENTRIES = 21, // 17 + 21 x 47 <= 1023
    TICKS_PER_SECOND = 128
};

// --- the codec: explicit little-endian writers and bounded readers ----------------------------

struct Out {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back((uint8_t)v); }
    void u16(uint32_t v)
    {
        u8(v & 0xff);
        u8(v >> 8 & 0xff);
    }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            u8(v >> (8 * i) & 0xff);
    }
    void raw(const void *p, size_t n)
    {
        const uint8_t *q = (const uint8_t *)p;
        b.insert(b.end(), q, q + n);
    }
    void text(const std::string &s) { raw(s.data(), s.size()); }
};

struct In {
    const uint8_t *p;
    size_t n, pos;
    bool bad;
    uint32_t u32()
    {
        if (pos + 4 > n) {
            bad = true;
            pos = n;
            return 0;
        }
        uint32_t v = (uint32_t)p[pos] | (uint32_t)p[pos + 1] << 8 | (uint32_t)p[pos + 2] << 16 |
                     (uint32_t)p[pos + 3] << 24;
        pos += 4;
        return v;
    }
    uint8_t u8()
    {
        if (pos + 1 > n) {
            bad = true;
            return 0;
        }
        return p[pos++];
    }
    const uint8_t *bytes(size_t k)
    {
        if (pos + k > n) {
            bad = true;
            pos = n;
            return nullptr;
        }
        const uint8_t *q = p + pos;
        pos += k;
        return q;
    }
    std::string rest()
    {
        std::string s((const char *)p + pos, n - pos);
        pos = n;
        return s;
    }
};

static Out pk_welcome(uint32_t slot, uint32_t conn, uint32_t version)
{
    Out o;
    o.u8(2);
    o.u32(slot);
    o.u32(conn);
    o.u32(version);
    return o;
}

static Out pk_track(uint32_t race_id, uint32_t ticks, uint32_t laps, uint32_t drop,
                    const uint8_t digest[20], const std::string &dir)
{
    Out o;
    o.u8(4);
    o.u32(race_id);
    o.u32(ticks);
    o.u32(laps);
    o.u32(drop);
    o.raw(digest, 20);
    o.text(dir);
    return o;
}

static Out pk_rider_info(uint32_t race_id, uint32_t slot, const std::string &text)
{
    Out o;
    o.u8(6);
    o.u32(race_id);
    o.u32(slot);
    o.text(text);
    return o;
}

static Out pk_own_info(uint32_t race_id, uint32_t grid, const std::string &text)
{
    Out o;
    o.u8(8);
    o.u32(race_id);
    o.u32(grid);
    o.text(text);
    return o;
}

static Out pk_tick(uint32_t race_id, uint32_t server_tick, uint32_t echo)
{
    Out o;
    o.u8(10);
    o.u32(race_id);
    o.u32(server_tick);
    o.u32(echo);
    return o;
}

struct StateEntry {
    uint16_t slot, ping;
    uint32_t tick;
    uint8_t snap[SNAP];
};

// A states packet; `claimed` is the count written, normally the number of entries.
static Out pk_states(uint32_t race_id, uint32_t server_tick, uint32_t echo,
                     const std::vector<StateEntry> &entries, uint32_t claimed)
{
    Out o;
    o.u8(11);
    o.u32(race_id);
    o.u32(server_tick);
    o.u32(echo);
    o.u32(claimed);
    for (const StateEntry &e : entries) {
        o.u16(e.slot);
        o.u16(e.ping);
        o.u32(e.tick);
        o.raw(e.snap, SNAP);
    }
    return o;
}

static Out pk_text(uint8_t type, const std::string &text)
{
    Out o;
    o.u8(type);
    o.text(text);
    return o;
}

static Out pk_u32(uint8_t type, uint32_t value)
{
    Out o;
    o.u8(type);
    o.u32(value);
    return o;
}

// Server reliable packet: 17, sequence, inner type, payload.
static Out pk_reliable(uint32_t seq, uint8_t inner, const std::string &payload)
{
    Out o;
    o.u8(17);
    o.u32(seq);
    o.u8(inner);
    o.text(payload);
    return o;
}

static std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Every server packet from fixed values, one "name hex" line each: the tests compare these with
// the byte table of the protocol.
static void print_golden(void)
{
    uint8_t digest[20];
    for (int i = 0; i < 20; i++)
        digest[i] = (uint8_t)(0xa0 + i);
    StateEntry e = {};
    e.slot = 3;
    e.ping = 9;
    e.tick = 0x1234;
    for (int i = 0; i < SNAP; i++)
        e.snap[i] = (uint8_t)i;
    struct {
        const char *name;
        Out out;
    } rows[] = {
        {"full", pk_text(1, "")},
        {"welcome", pk_welcome(7, 0x11223344, 6)},
        {"track", pk_track(2, 7680, 3, 0x0a00, digest, "hollow")},
        {"rider_info", pk_rider_info(2, 30, "rm125\n7\nBo")},
        {"own_info", pk_own_info(2, 160, "x\n1\nMe")},
        {"tick", pk_tick(2, 0x010203, 0x0405)},
        {"states", pk_states(2, 0x0100, 0x80, std::vector<StateEntry>{e}, 1)},
        {"value", pk_u32(13, 1)},
        {"restart", pk_u32(14, 3)},
        {"disconnect", pk_text(15, "")},
        {"error", pk_text(16, "Bad password")},
        {"reliable", pk_reliable(5, 19, "hi")},
        {"ack", pk_u32(18, 4)},
    };
    for (auto &r : rows)
        printf("%s %s\n", r.name, hex(r.out.b.data(), r.out.b.size()).c_str());
}

// --- the server ---------------------------------------------------------------------------------

struct Options {
    int port = 0;
    std::string track = "hollow";
    uint8_t digest[20] = {};
    int race_ticks = 0;
    int laps = 3;
    uint32_t race_id = 1;
    std::string password;
    bool has_password = false;
    int bots = 0;
    uint32_t version = 6;
    std::string log_path;
    double seconds = 0;
    std::string scenario;
    std::vector<std::string> commands, chats;
    std::string upload_dir;
    size_t upload_cap = 1 << 20;
    std::string stats_path;
};

// One server message waiting for the client's acknowledgment.
struct Pending {
    uint32_t seq;
    Out packet;
};

struct Client {
    bool used = false;
    sockaddr_in addr = {};
    uint32_t conn = 0;
    bool informed = false; // the info packet was accepted
    bool ready = false;    // sent packet 9: the race runs for it
    std::string info;
    uint32_t last_client_tick = 0; // for the echo
    bool has_snap = false;
    uint32_t snap_tick = 0;
    uint8_t snap[SNAP] = {};
    uint32_t in_seq = 0;
    int acks_of_30 = 0; // "infos-30-12"
    uint32_t out_seq = 0;
    std::deque<Pending> out; // the head is the one on the wire
    double resend_at = 0;
    bool greeted = false; // the --command and --chat texts were queued
    bool upload_granted = false;
    std::string upload;
};

// Datagrams and bytes each way, for --stats.
struct Counts {
    unsigned long rx_packets, rx_bytes, tx_packets, tx_bytes;
};
static Counts s_counts;

static Options s_opt;
static Client s_clients[SLOTS];
static std::string s_bot_info[SLOTS]; // non-empty for a bot slot
static int s_sock = -1, s_foreign = -1;
static FILE *s_log;
static double s_start;
static volatile sig_atomic_t s_quit;

static double now(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The server's race clock: 128 ticks a second from 1, kept far below 2^31.
static uint32_t server_tick(void)
{
    return (uint32_t)((now() - s_start) * TICKS_PER_SECOND) + 1;
}

static void log_datagram(const char *dir, const sockaddr_in &peer, const uint8_t *p, size_t n,
                         const char *note)
{
    if (dir[0] == 'r') {
        s_counts.rx_packets++;
        s_counts.rx_bytes += n;
    } else {
        s_counts.tx_packets++;
        s_counts.tx_bytes += n;
    }
    if (!s_log)
        return;
    fprintf(s_log, "{\"t\":%.4f,\"dir\":\"%s\",\"port\":%d,\"type\":%d,\"len\":%zu",
            now() - s_start, dir, ntohs(peer.sin_port), n ? p[0] : -1, n);
    // Client packets after the hello carry slot and conn; a state also its tick.
    if (dir[0] == 'r' && n >= 9 && p[0] != 0) {
        In in = {p, n, 1, false};
        fprintf(s_log, ",\"slot\":%u,\"conn\":%u", in.u32(), in.u32());
        if (p[0] == 11 && n >= 21) {
            in.u32();
            in.u32();
            fprintf(s_log, ",\"tick\":%u", in.u32());
        }
    }
    if (note)
        fprintf(s_log, ",\"note\":\"%s\"", note);
    fprintf(s_log, ",\"hex\":\"%s\"}\n", hex(p, n).c_str());
    fflush(s_log);
}

static void send_to(const sockaddr_in &to, const Out &o, int sock = -1)
{
    if (sock < 0)
        sock = s_sock;
    sendto(sock, o.b.data(), o.b.size(), 0, (const sockaddr *)&to, sizeof to);
    log_datagram("tx", to, o.b.data(), o.b.size(), sock == s_foreign ? "foreign" : nullptr);
}

static int find_client(const sockaddr_in &a)
{
    for (int i = 0; i < SLOTS; i++)
        if (s_clients[i].used && s_clients[i].addr.sin_addr.s_addr == a.sin_addr.s_addr &&
            s_clients[i].addr.sin_port == a.sin_port)
            return i;
    return -1;
}

static uint32_t fresh_conn(void)
{
    uint32_t c = 0;
    while (c == 0)
        c = (uint32_t)rand() << 16 ^ (uint32_t)rand();
    return c;
}

static uint32_t proof_for(uint32_t conn)
{
    uint8_t id[4] = {(uint8_t)conn, (uint8_t)(conn >> 8), (uint8_t)(conn >> 16),
                     (uint8_t)(conn >> 24)};
    RmdContext ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, s_opt.password.data(), s_opt.password.size());
    rmd160_update(&ctx, id, 4);
    rmd160_final(&ctx);
    return (uint32_t)ctx.digest[3] | (uint32_t)ctx.digest[2] << 8 | (uint32_t)ctx.digest[1] << 16 |
           (uint32_t)ctx.digest[0] << 24;
}

// The rider info of another slot than `own`: a bot's text or another client's.
static const std::string *other_info(int slot, int own)
{
    if (slot == own)
        return nullptr;
    if (!s_bot_info[slot].empty())
        return &s_bot_info[slot];
    if (s_clients[slot].used && s_clients[slot].informed)
        return &s_clients[slot].info;
    return nullptr;
}

// After the track ack (index 160) or an info ack (index = the last slot taken): the next rider
// info above the index, or the player's own info when none is left.
static void send_next_info(int own, uint32_t index)
{
    Client &c = s_clients[own];
    if (s_opt.scenario == "infos-30-12") {
        if (index == SLOTS) {
            send_to(c.addr, pk_rider_info(s_opt.race_id, 30, s_bot_info[30]));
            return;
        }
        if (index == 30 && c.acks_of_30++ == 0) {
            send_to(c.addr, pk_rider_info(s_opt.race_id, 12, s_bot_info[12]));
            return;
        }
    } else {
        for (int s = index == SLOTS ? 0 : (int)index + 1; s < SLOTS; s++) {
            const std::string *text = other_info(s, own);
            if (text) {
                send_to(c.addr, pk_rider_info(s_opt.race_id, (uint32_t)s, *text));
                return;
            }
        }
    }
    send_to(c.addr, pk_own_info(s_opt.race_id, (uint32_t)own, c.info));
}

// --- the reliable channel of the server -------------------------------------------------------

static void queue_reliable(Client &c, uint8_t inner, const std::string &payload)
{
    std::string cut = payload.substr(0, MAX_DATAGRAM - 6);
    c.out.push_back(Pending{c.out_seq, pk_reliable(c.out_seq, inner, cut)});
    c.out_seq++;
}

static void resend_reliable(void)
{
    double t = now();
    for (Client &c : s_clients) {
        if (!c.used || c.out.empty() || t < c.resend_at)
            continue;
        send_to(c.addr, c.out.front().packet);
        c.resend_at = t + 0.5;
    }
}

// A client's acknowledgment: the head leaves when it is the one acknowledged.
static void on_ack(Client &c, uint32_t seq)
{
    if (!c.out.empty() && c.out.front().seq == seq) {
        c.out.pop_front();
        c.resend_at = 0;
    }
}

static std::string rider_name(const Client &c)
{
    size_t a = c.info.find('\n');
    size_t b = a == std::string::npos ? a : c.info.find('\n', a + 1);
    if (b == std::string::npos)
        return "Rider";
    size_t e = c.info.find('\n', b + 1);
    return c.info.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
}

static void to_ready(int except, uint8_t inner, const std::string &payload)
{
    for (int s = 0; s < SLOTS; s++)
        if (s != except && s_clients[s].used && s_clients[s].ready)
            queue_reliable(s_clients[s], inner, payload);
}

static std::string le32s(uint32_t v)
{
    Out o;
    o.u32(v);
    return std::string(o.b.begin(), o.b.end());
}

// The name rule of an upload: what the client also checks, since the name comes off the network.
static bool upload_name_ok(const std::string &name)
{
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    for (unsigned char ch : name)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
              ch == '_' || ch == '.'))
            return false;
    return true;
}

static void on_upload_command(Client &c, const std::string &text)
{
    static const std::string part = "sendpart -", name = "namefile ";
    if (text == "sendfile") {
        c.upload.clear();
        c.upload_granted = !s_opt.upload_dir.empty();
        queue_reliable(c, 24, c.upload_granted ? "sendready" : "senddenied");
    } else if (text.compare(0, part.size(), part) == 0) {
        if (!c.upload_granted)
            return;
        c.upload += text.substr(part.size());
        if (c.upload.size() > s_opt.upload_cap) {
            c.upload.clear();
            c.upload_granted = false;
            queue_reliable(c, 24, "senddenied");
        }
    } else if (text.compare(0, name.size(), name) == 0) {
        std::string file = text.substr(name.size());
        bool ok = false;
        if (c.upload_granted && upload_name_ok(file)) {
            std::string path = s_opt.upload_dir + "/" + file;
            FILE *f = fopen(path.c_str(), "wb");
            ok = f && fwrite(c.upload.data(), 1, c.upload.size(), f) == c.upload.size();
            if (f && fclose(f) != 0)
                ok = false;
        } else {
            file = "(refused)";
        }
        if (s_log)
            fprintf(s_log, "{\"t\":%.4f,\"upload\":\"%s\",\"bytes\":%zu,\"ok\":%d}\n",
                    now() - s_start, file.c_str(), c.upload.size(), ok ? 1 : 0);
        c.upload.clear();
    }
}

// A client message taken in order.
static void on_reliable(int slot, uint8_t inner, const std::string &payload)
{
    Client &c = s_clients[slot];
    In in = {(const uint8_t *)payload.data(), payload.size(), 0, false};
    switch (inner) {
    case 3:
        c.info = payload;
        break;
    case 19:
        to_ready(-1, 19, rider_name(c) + ": " + payload.substr(0, 400));
        break;
    case 21: {
        uint32_t race = in.u32(), pass = in.u32(), tick = in.u32();
        if (in.bad || race != s_opt.race_id)
            break;
        to_ready(slot, 21,
                 le32s(race) + le32s(1) + le32s((uint32_t)slot) + le32s(pass) + le32s(tick));
        break;
    }
    case 24:
        on_upload_command(c, payload);
        break;
    default:
        break;
    }
}

static void greet(Client &c)
{
    c.greeted = true;
    for (const std::string &t : s_opt.commands)
        queue_reliable(c, 24, t);
    for (const std::string &t : s_opt.chats)
        queue_reliable(c, 19, t);
}

// "load": every bot passes a gate a second; one of them chats every 5 s.
static void bot_messages(int second)
{
    std::vector<int> bots;
    for (int s = 0; s < SLOTS; s++)
        if (!s_bot_info[s].empty())
            bots.push_back(s);
    const size_t per_message = (MAX_DATAGRAM - 6 - 8) / 12;
    for (size_t i = 0; i < bots.size(); i += per_message) {
        size_t end = i + per_message < bots.size() ? i + per_message : bots.size();
        std::string m = le32s(s_opt.race_id) + le32s((uint32_t)(end - i));
        for (size_t k = i; k < end; k++)
            m += le32s((uint32_t)bots[k]) + le32s((uint32_t)second) + le32s(server_tick());
        to_ready(-1, 21, m);
    }
    if (second % 5 == 0 && !bots.empty())
        to_ready(-1, 19,
                 "Bot " + std::to_string(second % bots.size() + 1) + ": lap " +
                     std::to_string(second));
}

static void on_datagram(const uint8_t *p, size_t n, const sockaddr_in &from)
{
    log_datagram("rx", from, p, n, nullptr);
    if (n == 0)
        return;
    int slot = find_client(from);
    In in = {p, n, 1, false};
    switch (p[0]) {
    case 0: { // hello
        if (n < 13)
            return;
        if (s_opt.scenario == "full") {
            send_to(from, pk_text(1, ""));
            return;
        }
        if (slot < 0) {
            for (int s = 0; s < SLOTS && slot < 0; s++)
                if (!s_clients[s].used && s_bot_info[s].empty())
                    slot = s;
            if (slot < 0) {
                send_to(from, pk_text(1, ""));
                return;
            }
            s_clients[slot] = Client();
            s_clients[slot].used = true;
            s_clients[slot].addr = from;
            s_clients[slot].conn = fresh_conn();
        }
        send_to(from, pk_welcome((uint32_t)slot, s_clients[slot].conn, s_opt.version));
        return;
    }
    case 15: // disconnect: answered even for an unknown sender, so a stuck client can leave
        send_to(from, pk_text(15, ""));
        if (slot >= 0)
            s_clients[slot] = Client();
        return;
    default:
        break;
    }
    if (slot < 0 || n < 9)
        return;
    Client &c = s_clients[slot];
    uint32_t their_slot = in.u32(), conn = in.u32();
    if (their_slot != (uint32_t)slot || conn != c.conn)
        return;
    switch (p[0]) {
    case 3: { // info
        uint32_t proof = in.u32();
        in.bytes(28);
        if (in.bad)
            return;
        if (s_opt.scenario == "error") {
            send_to(from, pk_text(16, "%s%n%x"));
            return;
        }
        uint32_t expected = s_opt.has_password ? proof_for(c.conn) : 0;
        if (proof != expected) {
            send_to(from, pk_text(16, "Bad password"));
            return;
        }
        c.info = in.rest();
        c.informed = true;
        uint32_t drop = server_tick() + 3 * TICKS_PER_SECOND;
        send_to(from, pk_track(s_opt.race_id, (uint32_t)s_opt.race_ticks, (uint32_t)s_opt.laps,
                               drop, s_opt.digest, s_opt.track));
        return;
    }
    case 5: // track ack
        if (in.u32() == s_opt.race_id && !in.bad)
            send_next_info(slot, SLOTS);
        return;
    case 7: { // info ack
        uint32_t race = in.u32(), index = in.u32();
        if (race == s_opt.race_id && !in.bad && index <= SLOTS)
            send_next_info(slot, index);
        return;
    }
    case 9: // ready
        if (in.u32() == s_opt.race_id && !in.bad) {
            c.ready = true;
            if (!c.greeted)
                greet(c);
        }
        return;
    case 11: { // state
        uint32_t race = in.u32();
        in.u32(); // the server tick the client last had
        uint32_t tick = in.u32();
        const uint8_t *snap = in.bytes(SNAP);
        if (in.bad || race != s_opt.race_id)
            return;
        c.last_client_tick = tick;
        if (!c.has_snap || tick > c.snap_tick) {
            memcpy(c.snap, snap, SNAP);
            c.snap_tick = tick;
            c.has_snap = true;
        }
        return;
    }
    case 17: { // reliable: acknowledged whatever its number, taken only in order
        uint32_t seq = in.u32();
        uint8_t inner = in.u8();
        if (in.bad)
            return;
        send_to(from, pk_u32(18, seq));
        if (seq == c.in_seq) {
            c.in_seq++;
            on_reliable(slot, inner, in.rest());
        }
        return;
    }
    case 18: { // ack of the server's head message
        uint32_t seq = in.u32();
        if (!in.bad)
            on_ack(c, seq);
        return;
    }
    default:
        return;
    }
}

// The entries every racing client gets of the others: real riders' newest states and the bots,
// which replay the first client's states under their own slots.
static std::vector<StateEntry> entries_for(int own)
{
    std::vector<StateEntry> out;
    const Client *model = nullptr;
    for (int s = 0; s < SLOTS && !model; s++)
        if (s_clients[s].used && s_clients[s].has_snap)
            model = &s_clients[s];
    for (int s = 0; s < SLOTS; s++) {
        const Client *src = nullptr;
        if (!s_bot_info[s].empty())
            src = model;
        else if (s != own && s_clients[s].used && s_clients[s].has_snap)
            src = &s_clients[s];
        if (!src)
            continue;
        StateEntry e = {};
        e.slot = (uint16_t)s;
        e.ping = 10;
        e.tick = src->snap_tick;
        memcpy(e.snap, src->snap, SNAP);
        out.push_back(e);
    }
    return out;
}

static void send_race_packets(bool tick_due, bool states_due)
{
    uint32_t t = server_tick();
    for (int s = 0; s < SLOTS; s++) {
        Client &c = s_clients[s];
        if (!c.used || !c.ready)
            continue;
        if (tick_due) {
            send_to(c.addr, pk_tick(s_opt.race_id, t, c.last_client_tick));
            if (s_opt.scenario == "foreign")
                send_to(c.addr, pk_text(16, "Foreign"), s_foreign);
        }
        if (!states_due)
            continue;
        std::vector<StateEntry> all = entries_for(s);
        for (size_t i = 0; i < all.size(); i += MAX_ENTRIES) {
            size_t end = i + MAX_ENTRIES < all.size() ? i + MAX_ENTRIES : all.size();
            std::vector<StateEntry> part(all.begin() + (long)i, all.begin() + (long)end);
            uint32_t claimed = (uint32_t)part.size();
            if (s_opt.scenario == "short-states")
                claimed += 1;
            if (s_opt.scenario == "old-state" && !part.empty()) {
                StateEntry old = part[0];
                old.tick = old.tick > 8 ? old.tick - 8 : 0;
                old.snap[0] ^= 0xff;
                part.push_back(old);
                claimed++;
            }
            send_to(c.addr, pk_states(s_opt.race_id, t, c.last_client_tick, part, claimed));
        }
    }
}

static bool parse_hex_digest(const char *text, uint8_t out[20])
{
    if (strlen(text) != 40)
        return false;
    for (int i = 0; i < 20; i++) {
        unsigned v;
        if (sscanf(text + 2 * i, "%2x", &v) != 1)
            return false;
        out[i] = (uint8_t)v;
    }
    return true;
}

static int open_socket(int port)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

static void on_signal(int)
{
    s_quit = 1;
}

static int usage(const char *why)
{
    fprintf(stderr, "race_server: %s\n", why);
    return 2;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--golden") {
            print_golden();
            return 0;
        }
        if (!v)
            return usage("an option without its value");
        i++;
        if (a == "--port")
            s_opt.port = atoi(v);
        else if (a == "--track")
            s_opt.track = v;
        else if (a == "--digest") {
            if (!parse_hex_digest(v, s_opt.digest))
                return usage("--digest takes 40 hexadecimal digits");
        } else if (a == "--race-ticks")
            s_opt.race_ticks = atoi(v);
        else if (a == "--laps")
            s_opt.laps = atoi(v);
        else if (a == "--race-id")
            s_opt.race_id = (uint32_t)strtoul(v, nullptr, 10);
        else if (a == "--password") {
            s_opt.password = v;
            s_opt.has_password = true;
        } else if (a == "--bots")
            s_opt.bots = atoi(v);
        else if (a == "--version")
            s_opt.version = (uint32_t)strtoul(v, nullptr, 10);
        else if (a == "--log")
            s_opt.log_path = v;
        else if (a == "--seconds")
            s_opt.seconds = atof(v);
        else if (a == "--scenario")
            s_opt.scenario = v;
        else if (a == "--command")
            s_opt.commands.push_back(v);
        else if (a == "--chat")
            s_opt.chats.push_back(v);
        else if (a == "--upload-dir")
            s_opt.upload_dir = v;
        else if (a == "--upload-cap")
            s_opt.upload_cap = (size_t)strtoul(v, nullptr, 10);
        else if (a == "--stats")
            s_opt.stats_path = v;
        else
            return usage("unknown option");
    }
    if (s_opt.port < 0 || s_opt.port > 65535 || s_opt.bots < 0 || s_opt.bots > SLOTS - 1)
        return usage("port 0..65535, bots 0..159");

    // Bots take the top slots, so that real clients get the low ones.
    for (int b = 0; b < s_opt.bots; b++) {
        int slot = SLOTS - 1 - b;
        s_bot_info[slot] =
            "rm125||||\n" + std::to_string(900 + b % 100) + "\nBot " + std::to_string(b + 1);
    }
    if (s_opt.scenario == "infos-30-12") {
        s_bot_info[30] = "rm125||||\n30\nThirty";
        s_bot_info[12] = "rm125||||\n12\nTwelve";
    }

    s_sock = open_socket(s_opt.port);
    if (s_sock < 0)
        return usage("can't bind the port on 127.0.0.1");
    s_foreign = open_socket(0);
    sockaddr_in bound = {};
    socklen_t len = sizeof bound;
    getsockname(s_sock, (sockaddr *)&bound, &len);
    printf("port %d\n", ntohs(bound.sin_port));
    fflush(stdout);
    if (!s_opt.log_path.empty()) {
        s_log = fopen(s_opt.log_path.c_str(), "w");
        if (!s_log)
            return usage("can't open the log");
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    srand((unsigned)time(nullptr) ^ (unsigned)getpid());
    s_start = now();

    double next_tick = s_start, next_states = s_start, next_bots = s_start + 1;
    int bot_second = 0;
    while (!s_quit && (s_opt.seconds <= 0 || now() - s_start < s_opt.seconds)) {
        pollfd pfd = {s_sock, POLLIN, 0};
        poll(&pfd, 1, 5);
        uint8_t buf[MAX_DATAGRAM + 1];
        for (;;) {
            sockaddr_in from = {};
            socklen_t flen = sizeof from;
            ssize_t n = recvfrom(s_sock, buf, sizeof buf, MSG_DONTWAIT, (sockaddr *)&from, &flen);
            if (n < 0)
                break;
            if (n > MAX_DATAGRAM)
                continue; // longer than any packet of the protocol
            on_datagram(buf, (size_t)n, from);
        }
        double t = now();
        bool tick_due = t >= next_tick, states_due = t >= next_states;
        if (tick_due)
            next_tick = t + 1.0 / 8;
        if (states_due)
            next_states = t + 1.0 / 16;
        if (tick_due || states_due)
            send_race_packets(tick_due, states_due);
        if (s_opt.scenario == "load" && t >= next_bots) {
            next_bots += 1;
            bot_messages(++bot_second);
        }
        resend_reliable();
    }
    if (!s_opt.stats_path.empty()) {
        FILE *f = fopen(s_opt.stats_path.c_str(), "w");
        if (f) {
            fprintf(f,
                    "{\"seconds\":%.3f,\"rx_packets\":%lu,\"rx_bytes\":%lu,"
                    "\"tx_packets\":%lu,\"tx_bytes\":%lu}\n",
                    now() - s_start, s_counts.rx_packets, s_counts.rx_bytes, s_counts.tx_packets,
                    s_counts.tx_bytes);
            fclose(f);
        }
    }
    if (s_log)
        fclose(s_log);
    close(s_sock);
    if (s_foreign >= 0)
        close(s_foreign);
    return 0;
}
