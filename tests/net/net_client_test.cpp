// Tests of the client side of the race-server protocol against the test race server and against
// a socket driven by hand, on a virtual clock of 1/128 s a step.
#include "tests/net/net_client_fixture.h"

#include <fstream>
#include <sstream>

using namespace std::string_literals;

namespace {

using namespace net_test;

// The client's packets byte for byte, from the layouts of the protocol's tables.
TEST_F(NetClientTest, ClientPacketsMatchTheByteTable)
{
    // Each global set here feeds a field of the expected bytes: slot 7 and id 0x11223344 make up
    // `head`, and race id 2 follows it in most rows. The two ticks differ, 0x100 and 0x204, so
    // that swapping them in the state packet would show.
    g_net_own_slot = 7;
    g_net_conn_id = 0x11223344;
    g_net_session = 2;
    g_net_last_info_index = 30;
    g_net_rx_server_tick = 0x0100;
    g_tick = 0x0204;
    // The state packet is expected to carry the snapshot at the head of the own slot's ring, so
    // the pattern goes to that entry for slot 7 and `snap` repeats it for the comparison.
    for (int i = 0; i < BIKE_SNAPSHOT_SIZE; i++)
        g_snap_ring[7][g_snap_head[7]][i] = (uint8_t)(0xc0 + i);
    std::string snap;
    for (int i = 0; i < BIKE_SNAPSHOT_SIZE; i++)
        snap += (char)(0xc0 + i);
    // The `s` suffix matters: it keeps the zero bytes inside the literals, where a plain C string
    // would end at the first one. Slot 7 reads 07 00 00 00 and the id 44 33 22 11, both lowest
    // byte first.
    const std::string head = "\x07\0\0\0\x44\x33\x22\x11"s;
    struct Row {
        int type;
        uint32_t arg;
        std::string bytes;
    } rows[] = {
        {NET_PK_HELLO, 0, "\0\0\0\0\0\0\0\0\0\x11\0\0\0"s},
        {NET_PK_INFO, 0, "\x03"s + head + le32(0) + std::string(28, '\0') + "||||\n\n"},
        {NET_PK_TRACK_ACK, 0, "\x05"s + head + le32(2)},
        {NET_PK_INFO_ACK, 0, "\x07"s + head + le32(2) + le32(30)},
        {NET_PK_READY, 0, "\x09"s + head + le32(2)},
        {NET_PK_STATE, 0, "\x0b"s + head + le32(2) + le32(0x100) + le32(0x204) + snap},
        {NET_PK_RESTART_REQ, 0, "\x0d"s + head + le32(1)},
        {NET_PK_RESTART, 0, "\x0e"s + head + le32(2)},
        {NET_PK_DISCONNECT, 0, "\x0f"s + head},
        {NET_PK_ACK, 5, "\x12"s + head + le32(5)},
    };
    // Both sides are compared as hex so that a failure prints readable bytes, and the length
    // returned by the builder is checked along with them.
    for (const Row &r : rows) {
        uint8_t out[NET_DATAGRAM_MAX];
        int n = net_build_packet(r.type, r.arg, out);
        EXPECT_EQ(hex_of(std::string((const char *)out, (size_t)n)), hex_of(r.bytes))
            << "type " << r.type;
    }
    // A type outside the table gives length 0. The null buffer also shows that nothing is written
    // for it, since a write would crash the test.
    EXPECT_EQ(net_build_packet(NET_PK_STATE + 100, 0, nullptr), 0);

    // A queued message is stored as the finished datagram: type 0x11, the head, sequence 0, inner
    // type 19 (0x13) and the two letters without a terminator, 1 + 8 + 4 + 1 + 2 = 16 bytes.
    net_reliable_queue(19, "hi", 2);
    ASSERT_NE(g_net_out_queue, nullptr);
    EXPECT_EQ(
        hex_of(std::string((const char *)g_net_out_queue->packet, (size_t)g_net_out_queue->length)),
        hex_of("\x11"s + head + le32(0) + "\x13hi"));
    net_reliable_reset();

    // With a password the hello keeps its 13 bytes, and byte 1, which is 0 in the first row above,
    // becomes 1.
    g_net_password = "pw";
    uint8_t hello[NET_DATAGRAM_MAX];
    ASSERT_EQ(net_build_packet(NET_PK_HELLO, 0, hello), 13);
    EXPECT_EQ(hello[1], 1) << "the password flag";
    EXPECT_NE(net_password_proof("pw", 1), net_password_proof("pw", 2))
        << "a fresh proof for every connection id";
    EXPECT_EQ(net_password_proof("", 1), 0u) << "an empty password is none";
}

// The test server's packets byte for byte, from the same tables: its codec is its own.
TEST(RaceServerGolden, ServerPacketsMatchTheByteTable)
{
    // With --golden the server prints one "name hex" pair after another. The field widths 63 and
    // 4095 leave room for the terminators in `name` and `hex`.
    FILE *p = popen(KESTRUN_BINARY_DIR "/race_server --golden", "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::string> got;
    char name[64], hex[4096];
    while (fscanf(p, "%63s %4095s", name, hex) == 2)
        got[name] = hex;
    pclose(p);
    std::string digest, snap;
    for (int i = 0; i < 20; i++)
        digest += (char)(0xa0 + i);
    for (int i = 0; i < BIKE_SNAPSHOT_SIZE; i++)
        snap += (char)i;
    // Server packets have no slot and id after the type, unlike the client's. A states entry is
    // slot (u16), ping (u16), tick (u32) and snapshot. The error row is split into two literals
    // because "\x10Ba" would be read as one longer hex escape.
    const std::map<std::string, std::string> want = {
        {"full", "\x01"},
        {"welcome", "\x02"s + le32(7) + le32(0x11223344) + le32(6)},
        {"track", "\x04"s + le32(2) + le32(7680) + le32(3) + le32(0xa00) + digest + "hollow"},
        {"rider_info", "\x06"s + le32(2) + le32(30) + "rm125\n7\nBo"},
        {"own_info", "\x08"s + le32(2) + le32(160) + "x\n1\nMe"},
        {"tick", "\x0a"s + le32(2) + le32(0x010203) + le32(0x0405)},
        {"states", "\x0b"s + le32(2) + le32(0x100) + le32(0x80) + le32(1) + "\x03\0\x09\0"s +
                       le32(0x1234) + snap},
        {"value", "\x0d"s + le32(1)},
        {"restart", "\x0e"s + le32(3)},
        {"disconnect", "\x0f"},
        {"error", "\x10"
                  "Bad password"},
        {"reliable", "\x11"s + le32(5) + "\x13hi"},
        {"ack", "\x12"s + le32(4)},
    };
    // Looking up a name that the server did not print yields an empty string, so a missing packet
    // fails under its own name instead of being passed over.
    for (const auto &w : want)
        EXPECT_EQ(got[w.first], hex_of(w.second)) << w.first;
}

// The server's log as (type, tick) of every datagram it received.
static std::vector<std::pair<int, long>> received(const std::string &path)
{
    std::vector<std::pair<int, long>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The match is on the exact text, so the log must be written without spaces around the
        // colon. Lines about other events are skipped.
        if (line.find("\"dir\":\"rx\"") == std::string::npos)
            continue;
        // A field that is missing stays -1, and the datagram is still listed. The offset 7 below
        // is the length of "type": and of "tick": with quotes and colon, so "type":11 is parsed
        // from the first 1.
        int type = -1;
        long tick = -1;
        size_t t = line.find("\"type\":");
        if (t != std::string::npos)
            type = atoi(line.c_str() + t + 7);
        size_t k = line.find("\"tick\":");
        if (k != std::string::npos)
            tick = atol(line.c_str() + k + 7);
        out.emplace_back(type, tick);
    }
    return out;
}

// Joins a real server process with one bot, then checks in turn the phases passed, the race
// parameters taken over, the bot's poses, the pace of the state packets in the server's log, and
// the disconnect.
TEST_F(NetClientTest, MainRoadReachesTheRaceWithTheServersParameters)
{
    TestFolder folder("net-road");
    std::string log = folder.at("server.log");
    ServerProcess server({"--digest", digest_hex(), "--track", "trk", "--laps", "4", "--race-id",
                          "5", "--bots", "1", "--log", log, "--seconds", "60"});
    ASSERT_GT(server.port(), 0);
    connect(server.port());
    ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_RACING; }, 128 * 20));
    // A couple of seconds of racing, and the bot seen a few times.
    run_steps(128 * 2);
    // A lambda cannot capture a member by its name, so a local reference stands in for
    // `recorded_`. Three poses of slot 159 are awaited so that the loop over rising ticks has two
    // pairs to compare.
    Recorded &rec = recorded_;
    ASSERT_TRUE(run_until([&rec] { return rec.unpacked_ticks[159].size() >= 3; }, 128 * 30));

    // Comparing the whole list proves both the order and that no phase was skipped or entered
    // twice on the way.
    const std::vector<int> road = {NET_PHASE_HELLO,    NET_PHASE_INFO,  NET_PHASE_TRACK_ACK,
                                   NET_PHASE_INFO_ACK, NET_PHASE_READY, NET_PHASE_RACING};
    EXPECT_EQ(phases_, road);
    ASSERT_EQ(recorded_.starts.size(), 1u);
    // The lap count must be the 4 given to the server on its command line, which shows that the
    // race starts with the track packet's values.
    const StartCall &c = recorded_.starts[0];
    EXPECT_EQ(c.requests, g_net_slot_state);
    EXPECT_EQ(c.laps, 4);
    EXPECT_EQ(c.race_ticks, 0);
    EXPECT_EQ(c.play, 0);
    EXPECT_EQ(c.skill, 0);
    EXPECT_EQ(g_net_session, 5) << "the track packet's race id is taken";
    EXPECT_EQ(g_net_track_dir, util_intern_string("trk"));
    EXPECT_GT(g_net_start_tick, 0);
    EXPECT_TRUE(saw("4 laps"));
    EXPECT_EQ(g_net_slot_state[g_net_own_slot], NET_SLOT_PLAYER);

    // The bot in slot 159 is a remote rider, posed from the states with rising ticks.
    EXPECT_EQ(g_net_slot_state[159], NET_SLOT_REMOTE);
    EXPECT_STREQ(g_net_rider_name[159], "Bot 1");
    const std::vector<int> &posed = recorded_.unpacked_ticks[159];
    ASSERT_FALSE(posed.empty());
    // The comparison is strict: an equal tick would mean that one state was posed twice.
    for (size_t i = 1; i < posed.size(); i++)
        EXPECT_GT(posed[i], posed[i - 1]);
    // The newest entry of the snapshot ring and the last received tick of the slot must agree, or
    // later states would be judged old or new against the wrong tick.
    EXPECT_EQ(g_snap_ticks[159][g_snap_head[159]], g_net_last_rx_tick[159]);
    EXPECT_GE(g_net_ping[g_net_own_slot], 0) << "ping = tick - echo";

    // States only on ticks divisible by 4, one per such tick.
    int states = 0;
    // Only the state packets are counted. Their tick is the client's own race clock as the server
    // logged it.
    for (const auto &r : received(log))
        if (r.first == NET_PK_STATE) {
            EXPECT_EQ(r.second % 4, 0) << "tick " << r.second;
            states++;
        }
    // A step is 1/128 s and every fourth tick sends, so two seconds of racing give 2 * 32 = 64
    // packets; 8 fewer are allowed for the edges, which makes 56.
    EXPECT_GE(states, 2 * 32 - 8) << "32 a second";

    // The socket must be closed when the call returns; no further step is run before the check.
    net_disconnect();
    EXPECT_EQ(g_net_socket, -1);
    EXPECT_TRUE(saw("Disconnecting"));
}

// One refusal: `args` come after the common server options and may repeat them. The cases with
// their own --digest or --track therefore rely on the later value winning.
struct FailCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};

// Each way the server can turn the client away ends in phase 15 with its message; packet 15 then
// goes out once a second, and the server's answer 15 resets the client.
TEST_F(NetClientTest, RefusalsEndInPhase15ThenTheServersDisconnect)
{
    // The error text full of format specifiers checks that a message from the server is shown as
    // it is and not used as a format string.
    const FailCase cases[] = {
        {"version 5", {"--version", "5"}, "Server version does not match client version"},
        {"not installed", {"--track", "nope"}, "Can't find track 'nope'"},
        {"wrong digest", {"--digest", std::string(40, '0')}, "Client track modified"},
        {"error text", {"--scenario", "error"}, "%s%n%x"},
        {"bad password", {"--password", "secret"}, "Bad password"},
    };
    for (const FailCase &fc : cases) {
        SCOPED_TRACE(fc.name);
        // One test body runs all the cases, so the fixture's SetUp is called again for each one to
        // begin it afresh.
        SetUp();
        std::vector<std::string> args = {"--digest", digest_hex(), "--track",
                                         "trk",      "--seconds",  "30"};
        args.insert(args.end(), fc.args.begin(), fc.args.end());
        ServerProcess server(args);
        ASSERT_GT(server.port(), 0);
        connect(server.port());
        phases_.clear();
        ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_DISCONNECTING; }, 128 * 10));
        EXPECT_TRUE(saw(fc.message));
        // Packet 15 goes out once a second, so three seconds leave room for more than one attempt
        // before the server's answer closes the socket.
        ASSERT_TRUE(run_until([] { return g_net_socket == -1; }, 128 * 3));
        EXPECT_TRUE(saw("Disconnected"));
        EXPECT_LE(recorded_.starts.size(), 1u);
    }
}

// Reaching the race shows that the server accepted the proof, as a wrong one ends in "Bad
// password". After that, neither the server's log nor the client's messages may hold the password.
TEST_F(NetClientTest, PasswordIsProvenWithoutBeingSent)
{
    TestFolder folder("net-password");
    std::string log = folder.at("server.log");
    ServerProcess server({"--digest", digest_hex(), "--track", "trk", "--password", "hunter2pw",
                          "--log", log, "--seconds", "30"});
    ASSERT_GT(server.port(), 0);
    g_net_password = "hunter2pw";
    connect(server.port());
    ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_RACING; }, 128 * 10));
    std::string text = test_file_text(log);
    // The search is for the password's bytes as hex digits, 68756e746572327077, the form in which
    // a datagram's contents would show it.
    EXPECT_EQ(text.find(hex_of("hunter2pw")), std::string::npos);
    // Age 1 is the newest line. A missing line comes back null and is skipped, because strstr
    // needs a string.
    for (int age = 1; age <= MSG_RING_LINES; age++)
        if (const char *line = msg_get_line(age)) {
            EXPECT_EQ(strstr(line, "hunter2pw"), nullptr);
        }
}

// The server sends the info for slot 30 and then for slot 12. The client takes only rising
// indices, so the second one must leave slot 12 empty and without a name.
TEST_F(NetClientTest, RiderInfoIndicesOnlyGrow)
{
    ServerProcess server({"--digest", digest_hex(), "--track", "trk", "--scenario", "infos-30-12",
                          "--seconds", "30"});
    ASSERT_GT(server.port(), 0);
    connect(server.port());
    ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_READY; }, 128 * 10));
    EXPECT_EQ(g_net_slot_state[30], NET_SLOT_REMOTE);
    EXPECT_STREQ(g_net_rider_name[30], "Thirty");
    EXPECT_EQ(g_net_slot_state[12], NET_SLOT_NONE) << "slot 12 came after slot 30";
    EXPECT_EQ(g_net_rider_name[12], nullptr);
}

// Runs the same race against two misbehaving servers. Whatever they send, the poses of both bots,
// in slots 158 and 159, must keep strictly rising ticks.
TEST_F(NetClientTest, StatesThatRunShortOrBackwardsChangeNothingMore)
{
    const char *scenarios[] = {"short-states", "old-state"};
    for (const char *scenario : scenarios) {
        SCOPED_TRACE(scenario);
        SetUp();
        ServerProcess server({"--digest", digest_hex(), "--track", "trk", "--bots", "2",
                              "--scenario", scenario, "--seconds", "30"});
        ASSERT_GT(server.port(), 0);
        connect(server.port());
        ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_RACING; }, 128 * 10));
        Recorded &rec = recorded_;
        // Three poses of each bot are awaited, so that the loops below have pairs to compare for
        // both slots.
        ASSERT_TRUE(run_until(
            [&rec] {
                return rec.unpacked_ticks[158].size() >= 3 && rec.unpacked_ticks[159].size() >= 3;
            },
            128 * 30));
        if (strcmp(scenario, "short-states") == 0) {
            EXPECT_TRUE(saw("State packet too small"));
        }
        for (int slot : {158, 159}) {
            const std::vector<int> &posed = recorded_.unpacked_ticks[slot];
            EXPECT_FALSE(posed.empty()) << "slot " << slot;
            for (size_t i = 1; i < posed.size(); i++)
                EXPECT_GT(posed[i], posed[i - 1]) << "slot " << slot;
        }
        // Drops this round's connection while its server still exists, before the next scenario
        // connects to a new port.
        net_reset();
    }
}

TEST_F(NetClientTest, DatagramsFromAnotherPortAreIgnored)
{
    ServerProcess server(
        {"--digest", digest_hex(), "--track", "trk", "--scenario", "foreign", "--seconds", "30"});
    ASSERT_GT(server.port(), 0);
    connect(server.port());
    ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_RACING; }, 128 * 10));
    // Another second in the race leaves time for late foreign datagrams; had one been handled, its
    // text would be among the messages or the phase would have changed.
    run_steps(128);
    EXPECT_EQ(g_net_phase, NET_PHASE_RACING);
    EXPECT_FALSE(saw("Foreign"));
}

// --- against a socket driven by hand -------------------------------------------------------

TEST_F(NetClientTest, HelloGoesOutOnceASecondUntilAnswered)
{
    HandServer hand;
    connect(hand.port());
    // That is 641 steps. Hellos fall on steps 1, 129, 257, 385, 513 and 641, hence six; without
    // the extra step the last one would be missing.
    run_steps(128 * 5 + 1); // the clock is then 5 s + 1 step
    std::vector<std::string> got = hand.take();
    ASSERT_EQ(got.size(), 6u) << "at connection (first step), then once a second";
    for (const std::string &d : got)
        EXPECT_EQ(hex_of(d), hex_of("\0\0\0\0\0\0\0\0\0\x11\0\0\0"s));
    EXPECT_EQ(g_net_phase, NET_PHASE_HELLO);
}

// Every fixed part cut short, the empty datagram, bad slots and foreign senders leave the client
// where it was.
TEST_F(NetClientTest, ShortOrForeignOrOutOfRangePacketsAreIgnored)
{
    HandServer hand;
    connect(hand.port());
    step();
    // Removes the hello that the first step sent, so that later calls of take return only what
    // came after it.
    hand.take();
    const std::string welcome = "\x02"s + le32(3) + le32(77) + le32(6);
    // A welcome is 1 + 3 * 4 = 13 bytes, so this sends every length from 0 to 12.
    for (size_t n = 0; n < welcome.size(); n++)
        hand.send(welcome.substr(0, n));
    // Slot 160 is one past the last valid slot, 159. The value 0x80000000 is negative when read as
    // a signed int, so a check of the upper bound alone would let it through.
    hand.send("\x02"s + le32(160) + le32(77) + le32(6));
    hand.send("\x02"s + le32(0x80000000u) + le32(77) + le32(6));
    hand.send_foreign(welcome);
    // The sockets work in real time while the race clock is virtual. This pause lets the datagrams
    // arrive before the step that reads them; stepping alone would not wait for them.
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_HELLO);
    EXPECT_EQ(g_net_own_slot, NO_SLOT);

    // The same bytes, now whole and from the right port, are accepted, so the earlier ones were
    // refused for their length or sender and not for their contents.
    hand.send(welcome);
    usleep(20000);
    step();
    ASSERT_EQ(g_net_phase, NET_PHASE_INFO);
    EXPECT_EQ(g_net_own_slot, 3);
    EXPECT_EQ(g_net_conn_id, 77);

    // The digest is taken from the fixture's own track hash, as any other would end the connection
    // with "Client track modified".
    std::string digest((const char *)recorded_.track_hash, RMD160_DIGEST_SIZE);
    const std::string track =
        "\x04"s + le32(9) + le32(0) + le32(0xffffffffu) + le32(1000) + digest + "trk";
    // The fixed part is 1 + 4 * 4 + 20 = 37 bytes and the track name follows it, so the lengths 0
    // to 36 are all too short.
    for (size_t n = 0; n < 37; n++)
        hand.send(track.substr(0, n));
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_INFO);
    hand.send(track);
    usleep(20000);
    step();
    ASSERT_EQ(g_net_phase, NET_PHASE_TRACK_ACK);
    EXPECT_EQ(g_net_race_laps, 0) << "a negative lap count becomes 0";
    EXPECT_EQ(g_net_session, 9);

    const std::string info = "\x06"s + le32(9) + le32(40) + "rm125\n5\nForty";
    // The fixed part is 9 bytes, so 8 cut the slot number short. The next three are long enough
    // but name slots beyond 159 or race 8 instead of the current 9.
    hand.send(info.substr(0, 8));
    hand.send("\x06"s + le32(9) + le32(160) + "x");
    hand.send("\x06"s + le32(9) + le32(65535) + "x");
    hand.send("\x06"s + le32(8) + le32(41) + "other race");
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_TRACK_ACK);
    hand.send(info);
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_INFO_ACK);
    EXPECT_EQ(g_net_last_info_index, 40);

    const std::string own = "\x08"s + le32(9) + le32(0xffffffffu) + "rm125\n1\nMe";
    // The own info starts the race, so a cut one must not reach the start call; the whole one
    // makes exactly one call.
    hand.send(own.substr(0, 8));
    usleep(20000);
    step();
    EXPECT_TRUE(recorded_.starts.empty());
    hand.send(own);
    usleep(20000);
    step();
    ASSERT_EQ(recorded_.starts.size(), 1u);
    EXPECT_EQ(g_net_phase, NET_PHASE_READY);
    EXPECT_EQ(g_net_grid_pos, NO_SLOT) << "grid positions above 159 mean not in the race";

    // A states packet claiming 1000 entries in 100 bytes reads one entry, then stops.
    std::string entry = "\x28\0\x05\0"s + le32(50) + std::string(BIKE_SNAPSHOT_SIZE, 'a');
    // The entry is for slot 0x28 = 40, with ping 5 and tick 50. The header claims 1000 entries,
    // and the padding to 100 bytes is too short for a second one.
    std::string states = "\x0b"s + le32(9) + le32(500) + le32(0) + le32(1000) + entry;
    states += std::string(100 - states.size(), 'z');
    hand.send(states);
    usleep(20000);
    step();
    EXPECT_TRUE(saw("State packet too small"));
    EXPECT_EQ(g_net_last_rx_tick[40], 50);
    EXPECT_EQ(g_net_ping[40], 5);
    EXPECT_EQ(g_net_phase, NET_PHASE_RACING);
    EXPECT_EQ(g_tick, 500 + 1) << "the first server tick sets the race clock, which then runs";

    // A later tick packet only advances the estimate.
    int before = g_tick;
    hand.send("\x0a"s + le32(9) + le32(900) + le32(0));
    usleep(20000);
    step();
    EXPECT_EQ(g_net_rx_server_tick, 900);
    EXPECT_EQ(net_get_server_tick(), 900);
    // The estimate jumps to 900 at once, but the race clock, at about 501, must neither leap there
    // nor run backwards.
    EXPECT_LT(g_tick, 900);
    EXPECT_GE(g_tick, before);

    // A restart must name a newer race; its track packet then starts the road again.
    hand.send("\x0e"s + le32(9));
    // Race 9 is the current one and 4 an older one, so neither is newer and the client keeps
    // racing.
    hand.send("\x0e"s + le32(4));
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_RACING);
    hand.send("\x0e"s + le32(12));
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_RESTARTING);
    EXPECT_EQ(g_net_session, 12);
    hand.take();
    run_steps(128);
    std::vector<std::string> acks = hand.take();
    ASSERT_FALSE(acks.empty());
    // While it waits for the new track, the client keeps answering with packet 14, carrying slot
    // 3, id 77 and the new race id 12.
    EXPECT_EQ(hex_of(acks.back()), hex_of("\x0e"s + le32(3) + le32(77) + le32(12)));
    hand.send("\x04"s + le32(9) + le32(0) + le32(2) + le32(1000) + digest + "trk");
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_RESTARTING) << "the old race's track packet";
    hand.send("\x04"s + le32(12) + le32(0) + le32(2) + le32(1000) + digest + "trk");
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_TRACK_ACK);
    EXPECT_EQ(g_net_last_rx_tick[40], 0) << "a new race starts from a clean slate";
    EXPECT_EQ(g_net_grid_pos, NO_SLOT);
}

TEST_F(NetClientTest, OverlongDatagramsAreDroppedWholeAndReliablesAcknowledged)
{
    HandServer hand;
    connect(hand.port());
    step();
    hand.take();
    // 1024 bytes: one more than any packet; cut to 1023 it would be a valid welcome.
    std::string welcome = "\x02"s + le32(3) + le32(77) + le32(6);
    hand.send(welcome + std::string(NET_DATAGRAM_MAX + 1 - welcome.size(), 'x'));
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_HELLO);
    hand.send(welcome);
    usleep(20000);
    step();
    ASSERT_EQ(g_net_phase, NET_PHASE_INFO);
    hand.take();
    // The sequence holds a gap and a repeat: 0 is delivered, 2 waits for the missing 1, and the
    // second 0 is old. All three still get their acknowledgment.
    for (uint32_t seq : {0u, 2u, 0u})
        hand.send("\x11"s + le32(seq) + "\x13hi");
    usleep(20000);
    step();
    std::vector<std::string> got = hand.take();
    std::vector<std::string> acks;
    // The client sends its own packets in the same step, so the acknowledgments are picked out by
    // type.
    for (const std::string &d : got)
        if (d[0] == NET_PK_ACK)
            acks.push_back(hex_of(d));
    const std::string head = "\x12"s + le32(3) + le32(77);
    EXPECT_EQ(acks, (std::vector<std::string>{hex_of(head + le32(0)), hex_of(head + le32(2)),
                                              hex_of(head + le32(0))}))
        << "every reliable packet is acknowledged, whatever its number";
    EXPECT_EQ(g_net_in_seq, 1u);
}

// A chat line relayed by the server reaches the message ring once, in order, with the sender the
// server names and without the control characters a peer could slip in.
TEST_F(NetClientTest, ServerChatLinesReachTheMessageRingOnceInOrder)
{
    HandServer hand;
    connect(hand.port());
    step();
    hand.take();
    hand.send("\x02"s + le32(3) + le32(77) + le32(6));
    usleep(20000);
    step();
    ASSERT_EQ(g_net_phase, NET_PHASE_INFO);
    // An empty ring makes the ages below count only the chat lines of this test.
    msg_clear_ring();
    hand.send("\x11"s + le32(0) + "\x13" + "Bo: first\x07%s%n");
    hand.send("\x11"s + le32(0) + "\x13" + "Bo: first\x07%s%n"); // repeated: not shown again
    // This message is not chat and shows nothing, but it takes its place in the order; without
    // number 1, the line with number 2 would have to wait.
    hand.send("\x11"s + le32(1) + "\x15" + "timing, not chat");
    hand.send("\x11"s + le32(2) + "\x13" + "Al: second");
    usleep(20000);
    step();
    EXPECT_STREQ(msg_get_line(1), "Al: second");
    EXPECT_STREQ(msg_get_line(2), "Bo: first%s%n") << "the text is shown as it is, cleaned";
    EXPECT_FALSE(saw("timing")) << "only chat is shown";
    EXPECT_EQ(msg_get_line(3)[0], 0) << "each line once";
    EXPECT_EQ(g_net_in_seq, 3u);
}

TEST_F(NetClientTest, FakeLossDropsAndFakeLagHolds)
{
    HandServer hand;
    connect(hand.port());
    step();
    hand.take();
    // The loss is a percentage. Fifty welcomes are sent because a single one that got through
    // would already move the client to the next phase.
    g_fake_loss = 100;
    for (int i = 0; i < 50; i++)
        hand.send("\x02"s + le32(3) + le32(77) + le32(6));
    usleep(20000);
    step();
    EXPECT_EQ(g_net_phase, NET_PHASE_HELLO) << "with 100% loss (almost) nothing arrives";

    g_fake_loss = 0;
    g_fake_lag = 0.2;
    hand.send("\x02"s + le32(3) + le32(77) + le32(6));
    usleep(20000);
    double sent = g_clock;
    ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_INFO; }, 128));
    EXPECT_GE(g_clock - sent, 0.2);
    // 0.2 s is 25.6 steps, so delivery falls on a whole step after that. Two steps of slack allow
    // 27 at most, about 0.211 s.
    EXPECT_LE(g_clock - sent, 0.2 + 2.0 / 128);
}

} // namespace
