// Tests of the reliable channel and what it carries: in-order delivery with acknowledgments,
// resending of the head, server commands and timing, chat both ways and file upload, and server
// packets that must change nothing.
#include <gtest/gtest.h>

#include <math.h>
#include <sys/stat.h>

#include <array>
#include <set>

#include "net/net_command.h"
#include "race/race_tick.h"
#include "race/timing.h"
#include "tests/net/net_client_fixture.h"

namespace {

using namespace net_test;
using namespace std::string_literals;

// One reliable message of the client as sent: sequence, inner type, payload.
struct Sent {
    // Read from bytes 9 to 12, behind the type, the slot and the connection id.
    uint32_t seq;
    int inner;
    // All bytes from 14 on, possibly none. It is kept as a string with its length, since parts of
    // a file may hold zero bytes.
    std::string payload;
};

// Reads four bytes, lowest first, by going from the last to the first: 02 01 00 00 gives 0, 0, 1
// and then 1 << 8 | 2 = 258. The cast keeps a byte above 0x7f from being extended with ones. The
// caller must make sure that four bytes are there.
static uint32_t u32_at(const std::string &d, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | (uint8_t)d[at + (size_t)i];
    return v;
}

// Picks the client's reliable packets from a mixed batch, in order and with repeats kept. Type,
// slot, id, sequence and inner type take 1 + 4 + 4 + 4 + 1 = 14 bytes, so anything shorter is no
// whole message.
static std::vector<Sent> reliables(const std::vector<std::string> &datagrams)
{
    std::vector<Sent> out;
    for (const std::string &d : datagrams)
        if (d.size() >= 14 && d[0] == NET_PK_RELIABLE)
            out.push_back({u32_at(d, 9), (uint8_t)d[13], d.substr(14)});
    return out;
}

// An acknowledgment is exactly 13 bytes with its number at offset 9. Repeats are kept, as the
// tests check how often and in what order numbers are confirmed.
static std::vector<uint32_t> acks(const std::vector<std::string> &datagrams)
{
    std::vector<uint32_t> out;
    for (const std::string &d : datagrams)
        if (d.size() == 13 && d[0] == NET_PK_ACK)
            out.push_back(u32_at(d, 9));
    return out;
}

// Builds a reliable packet as the server sends it, without slot and id, so the sequence starts at
// byte 1. `reliables` reads the client's layout and cannot parse the result.
static std::string server_reliable(uint32_t seq, int inner, const std::string &payload)
{
    return "\x11"s + le32(seq) + std::string(1, (char)inner) + payload;
}

// The message lines that start with `prefix`, oldest first.
static std::vector<std::string> lines_with(const char *prefix)
{
    // Ages count back from the newest line, 1, so running down from the largest age gives the
    // lines oldest first. An unused age may give null and is skipped.
    std::vector<std::string> out;
    for (int age = MSG_RING_LINES; age >= 1; age--) {
        const char *line = msg_get_line(age);
        if (line && strncmp(line, prefix, strlen(prefix)) == 0)
            out.push_back(line);
    }
    return out;
}

// Shared base for tests of the channel. `join` brings a client to a hand-driven server as far as
// the info phase, and `deliver` passes it one datagram and runs one step. The guards cover the
// globals that the server's commands write in these tests.
class NetReliableTest : public NetClientTest {
  protected:
    GlobalGuard<int[BIKE_KNOCKOUT_ENTRIES]> knockout_guard{g_knockout_ticks};
    GlobalGuard<int> arcade_guard{g_arcade_disabled};
    GlobalGuard<float> bias_guard{g_off_course_bias};
    GlobalGuard<float> scale_guard{g_off_course_scale};

    // Connected to a hand server as slot 3 with connection id 77, in phase 3.
    void join(HandServer &hand)
    {
        // The first step sends the hello, and the welcome then answers it. Taking the waiting
        // datagrams at the end leaves the test with only those sent after the join.
        connect(hand.port());
        step();
        hand.take();
        hand.send("\x02"s + le32(3) + le32(77) + le32(6));
        usleep(20000);
        step();
        ASSERT_EQ(g_net_phase, NET_PHASE_INFO);
        hand.take();
    }
    // The pause is real time, needed for the datagram to arrive; the virtual clock moves by just
    // one step of 1/128 s.
    void deliver(HandServer &hand, const std::string &datagram)
    {
        hand.send(datagram);
        usleep(20000);
        step();
    }
};

// --- order, duplicates and acknowledgments --------------------------------------------------

struct OrderCase {
    // The `acked` numbers stand in order of arrival with repeats, while `delivered` holds each
    // text once in order of sequence.
    const char *name;
    std::vector<uint32_t> sequences; // as they arrive
    std::vector<std::string> delivered;
    std::vector<uint32_t> acked;
};

// In the first case 0 runs at once, 2 is held, its repeat is confirmed but not held again, and 1
// then releases both itself and 2. The next number expected is then 3, the count of delivered
// messages.
TEST_F(NetReliableTest, ServerMessagesAreDeliveredInOrderOnceAndAcknowledged)
{
    const OrderCase cases[] = {
        {"reordered with a repeat", {0, 2, 2, 1}, {"m0", "m1", "m2"}, {0, 2, 2, 1}},
        {"an old one again", {0, 1, 0, 1}, {"m0", "m1"}, {0, 1, 0, 1}},
        {"a gap never filled", {1, 3}, {}, {1, 3}},
        {"beyond the window: neither kept nor acknowledged", {NET_EARLY_WINDOW, 0}, {"m0"}, {0}},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new connection, since the sequence numbers count from 0, and an empty
        // ring, so that lines of the case before are not found again.
        net_reset();
        msg_clear_ring();
        HandServer hand;
        join(hand);
        // All messages of a case are sent before the single step, so the client handles them in
        // one go in the order listed.
        for (uint32_t seq : c.sequences)
            hand.send(server_reliable(seq, NET_INNER_CHAT, "m" + std::to_string(seq)));
        usleep(20000);
        step();
        EXPECT_EQ(lines_with("m"), c.delivered);
        EXPECT_EQ(acks(hand.take()), c.acked);
        EXPECT_EQ(g_net_in_seq, (uint32_t)c.delivered.size());
    }
}

TEST_F(NetReliableTest, EarlyMessagesAreBoundedByCount)
{
    HandServer hand;
    join(hand);
    // Number 0 is left out, so every message is early and has to be held. Ten more are sent than
    // the list may hold.
    for (uint32_t seq = 1; seq <= NET_EARLY_MAX + 10; seq++)
        hand.send(server_reliable(seq, NET_INNER_CHAT, "m" + std::to_string(seq)));
    usleep(50000);
    step();
    int kept = 0;
    for (ReliableNode *n = g_net_early_list; n; n = n->next)
        kept++;
    EXPECT_EQ(kept, NET_EARLY_MAX);
    EXPECT_EQ(acks(hand.take()).size(), (size_t)NET_EARLY_MAX) << "the ones dropped stay unacked";
    deliver(hand, server_reliable(0, NET_INNER_CHAT, "m0"));
    // Number 0 releases everything held in one step. Reaching NET_EARLY_MAX + 1 also shows that
    // the messages kept were 1 to NET_EARLY_MAX without a gap, as a gap would have stopped
    // delivery.
    EXPECT_EQ(g_net_in_seq, (uint32_t)NET_EARLY_MAX + 1);
    EXPECT_EQ(g_net_early_list, nullptr);
}

// An early message is kept whole, however long its datagram, and runs once its turn comes.
TEST_F(NetReliableTest, EarlyMessagesAreKeptWhole)
{
    HandServer hand;
    join(hand);
    // The number stands at the very end of 8 + 900 + 2 = 910 characters, so a copy cut short while
    // waiting would lose the 42.
    std::string command = "knockout" + std::string(900, ' ') + "42";
    deliver(hand, server_reliable(1, NET_INNER_COMMAND, command));
    // Still 0, because the command has arrived but must not run before message 0.
    EXPECT_EQ(g_knockout_ticks[0], 0);
    deliver(hand, server_reliable(0, NET_INNER_CHAT, "m0"));
    EXPECT_EQ(g_knockout_ticks[0], 42);
    EXPECT_EQ(g_knockout_ticks[15], 42);
    EXPECT_EQ(g_net_in_seq, 2u);
}

// With the server silent the head repeats every 0.5 s of g_clock and nothing behind it is sent;
// an acknowledgment of another number changes nothing, the head's lets the next one go.
TEST_F(NetReliableTest, OnlyTheHeadIsSentEveryHalfSecondUntilAcknowledged)
{
    HandServer hand;
    join(hand);
    net_reliable_queue(NET_INNER_CHAT, "first", 5);
    net_reliable_queue(NET_INNER_CHAT, "second", 6);
    std::vector<double> times;
    // 256 steps are two seconds. The second message would carry number 1, so the check for 0 also
    // proves that nothing overtakes the head.
    for (int i = 0; i < 128 * 2; i++) {
        step();
        for (const Sent &s : reliables(hand.take())) {
            EXPECT_EQ(s.seq, 0u);
            EXPECT_EQ(s.payload, "first");
            EXPECT_EQ(s.inner, NET_INNER_CHAT);
            times.push_back(g_clock);
        }
    }
    ASSERT_EQ(times.size(), 4u) << "at once, then after 0.5, 1.0 and 1.5 s";
    // Half a second is 64 steps; the tolerance of one and a half steps allows for the grid of the
    // virtual clock.
    for (size_t i = 1; i < times.size(); i++)
        EXPECT_NEAR(times[i] - times[i - 1], 0.5, 1.5 / 128);

    // Number 1 belongs to the message still waiting behind the head, so its acknowledgment must
    // neither remove it nor release the head.
    deliver(hand, "\x12"s + le32(1));
    EXPECT_TRUE(reliables(hand.take()).empty());
    deliver(hand, "\x12"s + le32(0));
    // One more step gives the next message time to go out after the head has been removed.
    step();
    std::vector<Sent> next = reliables(hand.take());
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].seq, 1u);
    EXPECT_EQ(next[0].payload, "second");
}

// --- server commands ---------------------------------------------------------------------------

struct KnockoutCase {
    const char *text;
    // For {100, 200} entry 0 is 100, and entries 1 to 15 are all 200.
    std::vector<int> first; // the leading entries; the last one repeats to the end
};

// Reading stops at the first word that is no number, so "5 x 9" gives 5 throughout. No number at
// all gives 0, a negative one becomes 0, one too large for 64 bits becomes the maximum, and a
// seventeenth is dropped.
TEST_F(NetReliableTest, KnockoutReadsSixteenNumbersRepeatingTheLast)
{
    const KnockoutCase cases[] = {
        {"knockout 100 200", {100, 200}},
        {"  knockout\t5 x 9", {5}},
        {"knockout", {0}},
        {"knockout -40 99999999999999999999", {0, NET_KNOCKOUT_MAX_TICKS}},
        {"knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const KnockoutCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Filling the list with 777 first makes an entry that the command failed to write stand
        // out.
        for (int &k : g_knockout_ticks)
            k = 777;
        net_server_command(c.text);
        for (int i = 0; i < NET_KNOCKOUT_ENTRIES; i++) {
            // Clamps the index to the last listed value, so entry 5 of {100, 200} is compared with
            // element 1.
            size_t at = (size_t)i < c.first.size() ? (size_t)i : c.first.size() - 1;
            EXPECT_EQ(g_knockout_ticks[i], c.first[at]) << "entry " << i;
        }
    }
    for (int &k : g_knockout_ticks)
        k = 777;
    net_server_command("knockouts 1");
    net_server_command("xknockout 1");
    EXPECT_EQ(g_knockout_ticks[0], 777) << "only the word itself";
}

static int s_arcade_choice;
// The race hook is a plain function pointer and cannot carry state, so the answer it gives lies in
// a static variable that the test sets.
static int arcade_choice()
{
    return s_arcade_choice;
}

TEST_F(NetReliableTest, ServerRulesAreTakenWhenWellFormed)
{
    // These are the values from before the server's commands; the net_reset at the end must bring
    // them back.
    g_off_course_bias = 10;
    g_off_course_scale = 1.5f;
    // The rows run in order and build on each other: the first sets the bias, the second the
    // scale, and the rest must leave both alone. Refused are nan, inf, a missing number, a leading
    // space, and -1e40, which is beyond the range of a float.
    const struct {
        const char *text;
        float bias, scale;
    } cases[] = {
        {"off_course_bias 3.5", 3.5f, 1.5f},    {"off_course_scale 2", 3.5f, 2.0f},
        {"off_course_bias nan", 3.5f, 2.0f},    {"off_course_scale inf", 3.5f, 2.0f},
        {"off_course_bias", 3.5f, 2.0f},        {" off_course_bias 1", 3.5f, 2.0f},
        {"off_course_scale -1e40", 3.5f, 2.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        net_server_command(c.text);
        EXPECT_EQ(g_off_course_bias, c.bias);
        EXPECT_EQ(g_off_course_scale, c.scale);
    }

    g_net_race_ops.arcade_choice = arcade_choice;
    s_arcade_choice = 1;
    // Both bikes start in arcade mode, one ridden locally and one remotely, so that the command
    // can be seen to change only the local one.
    g_bikes[0] = blank_bike();
    g_rider_kind[0] = RIDER_LOCAL;
    g_bikes[0]->mode_flags = BIKE_MODE_ARCADE;
    g_bikes[1] = blank_bike();
    g_rider_kind[1] = RIDER_REMOTE;
    g_bikes[1]->mode_flags = BIKE_MODE_ARCADE;
    net_server_command("no_arcade ");
    EXPECT_EQ(g_arcade_disabled, 0) << "the whole text only";
    net_server_command("no_arcade");
    EXPECT_EQ(g_arcade_disabled, 1);
    EXPECT_TRUE(saw("Arcade physics disabled"));
    EXPECT_EQ(g_bikes[0]->mode_flags & BIKE_MODE_ARCADE, 0) << "the local rider's bike";
    EXPECT_EQ(g_bikes[1]->mode_flags & BIKE_MODE_ARCADE, BIKE_MODE_ARCADE);
    // The server's rules last as long as the connection: a reset lifts the arcade ban and restores
    // the earlier bias and scale.
    net_reset();
    EXPECT_EQ(g_arcade_disabled, 0);
    EXPECT_EQ(g_off_course_bias, 10.0f);
    EXPECT_EQ(g_off_course_scale, 1.5f);
}

// --- timing ------------------------------------------------------------------------------------

static int s_results_updates;
// Stands in for the results update of the race, so that the test can count how often timing
// messages ask for one.
static void count_results_update()
{
    s_results_updates++;
}

// Builds a timing message: the inner type, race id and count make 9 bytes, then each entry adds 12
// for slot, pass and tick. The count is a separate argument so that a test can claim more entries
// than it sends.
static std::string timing(uint32_t race, uint32_t count,
                          const std::vector<std::array<uint32_t, 3>> &entries)
{
    std::string s = std::string(1, (char)NET_INNER_TIMING) + le32(race) + le32(count);
    for (const auto &e : entries)
        s += le32(e[0]) + le32(e[1]) + le32(e[2]);
    return s;
}

TEST_F(NetReliableTest, TimingSetsOtherRidersPassesWithinBounds)
{
    // The session must match the race id in the messages, and slot 3 is the one whose passes the
    // server may not set.
    g_net_own_slot = 3;
    g_net_session = 9;
    g_net_race_ops.results_update = count_results_update;
    s_results_updates = 0;
    // Slot 6 is left without a bike on purpose, for the case of an entry that names an empty slot.
    for (int s : {3, 5, 7})
        g_bikes[s] = blank_bike();
    // The rows share their state and `updates` is a running total. Slot 5 goes from pass 0 to pass
    // 2, which makes three passes with pass 1 unknown; pass 3 makes four, and going back to pass 1
    // cuts the list to two. A message of the right race with a whole header counts as an update
    // even when its entries are ignored.
    const struct {
        const char *name;
        std::string payload;
        int updates;        // results passes it makes
        int passes5, time5; // slot 5 afterwards: passes made, the tick of its last pass
    } cases[] = {
        {"another race", timing(8, 1, {{5, 0, 100}}), 0, 0, -1},
        {"the player's own slot", timing(9, 1, {{3, 0, 100}}), 1, 0, -1},
        {"slots out of range", timing(9, 2, {{160, 0, 1}, {0xffffffffu, 0, 1}}), 2, 0, -1},
        {"a negative and a huge pass", timing(9, 2, {{5, 0xffffffffu, 1}, {5, 2000000000u, 1}}), 3,
         0, -1},
        {"an empty slot", timing(9, 1, {{6, 0, 1}}), 4, 0, -1},
        {"pass 0 of slot 5", timing(9, 1, {{5, 0, 300}}), 5, 1, 300},
        {"pass 2: the missed one is -1", timing(9, 1, {{5, 2, 900}}), 6, 3, 900},
        {"count past the payload", timing(9, 100000, {{5, 3, 1000}, {7, 0, 50}}), 7, 4, 1000},
        {"back to pass 1", timing(9, 1, {{5, 1, 500}}), 8, 2, 500},
        {"a cut entry", timing(9, 2, {{5, 2, 600}}) + le32(7) + le32(1), 9, 3, 600},
        {"short header", std::string(1, (char)NET_INNER_TIMING) + le32(9) + "\x01", 9, 3, 600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        net_apply_timing((const unsigned char *)c.payload.data(), (int)c.payload.size());
        EXPECT_EQ(s_results_updates, c.updates);
        EXPECT_EQ(timing_get_gates_passed(g_bikes[5]), c.passes5);
        // With no passes made, the index is -1 and the expected time is -1 too.
        EXPECT_EQ(timing_get_gate_time(g_bikes[5], c.passes5 - 1), c.time5);
        EXPECT_EQ(timing_get_gates_passed(g_bikes[3]), 0);
    }
    EXPECT_EQ(timing_get_gate_time(g_bikes[5], 1), 500);
    // The row with the false count gave slot 7 one pass at tick 50. The later entry without its
    // tick must not have added a second.
    EXPECT_EQ(timing_get_gates_passed(g_bikes[7]), 1);
    EXPECT_EQ(timing_get_gate_time(g_bikes[7], 0), 50);
}

// --- file upload -------------------------------------------------------------------------------

class NetUploadTest : public NetReliableTest {
  protected:
    TestHome home;
    // The home folder is made after the base fixture is ready and removed after the base has been
    // torn down, the reverse order.
    void SetUp() override
    {
        NetReliableTest::SetUp();
        ASSERT_TRUE(home.make());
    }
    void TearDown() override
    {
        NetReliableTest::TearDown();
        home.remove();
    }
    // Writes a file into the outgoing folder, where uploads are read from, and returns its
    // contents for comparison. Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. From 256 bytes
    // up every value occurs, zero included, so code that took the data for a C string would be
    // caught.
    std::string put(const std::string &name, size_t size)
    {
        std::string bytes;
        for (size_t i = 0; i < size; i++)
            bytes += (char)(i * 7 + 3);
        std::string path = home.user + "outgoing/" + name;
        vfs_make_parent_dirs(path.c_str());
        EXPECT_TRUE(test_write_file(path, bytes));
        return bytes;
    }
};

// The line is a std::string because the longest names are put together at run time; `message` is
// the newest line expected afterwards.
struct NameCase {
    std::string line;
    const char *message;
};

TEST_F(NetUploadTest, NamesAreCheckedAndOnlyRegularFilesOpen)
{
    // This file exists, so the last case passes both the name check and the opening and fails only
    // for want of a connection.
    put("my_file.txt", 10);
    mkdir((home.user + "outgoing/folder").c_str(), 0700);
    // Opening a pipe for reading normally blocks until a writer comes, so it has to be refused
    // without making the game hang.
    mkfifo((home.user + "outgoing/pipe").c_str(), 0600);
    // "sendfile " and "namefile " both take 9 characters, so this is the longest name that still
    // fits into one payload with its command. One letter more must give "Filename too long".
    const std::string longest(NET_RELIABLE_PAYLOAD_MAX - 9, 'n');
    const NameCase cases[] = {
        {"sendfile a/b", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile a\\b", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile ..", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile .", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile my file", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile %s%n", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"sendfile My_File.txt", "Can't open file"},
        {"sendfile folder", "Can't open file"},
        {"sendfile pipe", "Can't open file"},
        {"sendfile", "Can't open file"},
        {"sendfile " + longest, "Can't open file"},
        {"sendfile " + longest + "n", "Filename too long"},
        {"  sendfile   my_file.txt", "Not connected to server"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.line);
        msg_clear_ring();
        net_send_file(c.line.c_str());
        EXPECT_STREQ(msg_get_line(1), c.message);
        EXPECT_EQ(g_upload_stream, nullptr) << "offline nothing stays open";
        EXPECT_FALSE(saw("Sending file"));
    }
}

// A 1000-byte file goes out as parts of 256, 256, 256 and 232 bytes, at least 0.25 s apart and
// each only after the one before was acknowledged, then "namefile my_file.txt".
TEST_F(NetUploadTest, FileGoesOutInPartsPacedByAcknowledgment)
{
    std::string bytes = put("my_file.txt", 1000);
    HandServer hand;
    join(hand);
    net_send_file("sendfile my_file.txt");
    EXPECT_TRUE(saw("Sending file"));
    // The request goes out as the bare word "sendfile"; the server learns the name only at the
    // end, from "namefile".
    step();
    std::vector<Sent> sent = reliables(hand.take());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].inner, NET_INNER_COMMAND);
    EXPECT_EQ(sent[0].payload, "sendfile");
    deliver(hand, "\x12"s + le32(sent[0].seq));
    // Half a second passes with the request confirmed. An acknowledgment alone is no permission,
    // so no part may go out yet.
    run_steps(64);
    EXPECT_TRUE(reliables(hand.take()).empty()) << "nothing before the server's grant";
    deliver(hand, server_reliable(0, NET_INNER_COMMAND, "sendready"));
    EXPECT_EQ(g_upload_ready, 1);

    std::vector<size_t> parts;
    std::vector<double> times;
    std::string got, last;
    bool held = false;
    // Holds the sequence numbers already handled. A resent message is confirmed again but not
    // counted as another part.
    std::set<uint32_t> seen;
    for (int i = 0; i < 128 * 4 && last.empty(); i++) {
        step();
        for (const Sent &s : reliables(hand.take())) {
            if (!seen.insert(s.seq).second) {
                hand.send("\x12"s + le32(s.seq));
                continue;
            }
            // The prefix is 10 characters and everything behind it is file data, so a full part
            // has a payload of 266 bytes.
            if (s.payload.compare(0, 10, "sendpart -") == 0) {
                parts.push_back(s.payload.size() - 10);
                got += s.payload.substr(10);
                times.push_back(g_clock);
                // The second part is left unacknowledged for a second: nothing else may follow.
                if (parts.size() == 2 && !held) {
                    // For 128 steps, one second, the part is left without an answer. It may be
                    // repeated, but a different number would mean that the upload ran ahead.
                    // `held` makes this happen only once.
                    held = true;
                    for (int k = 0; k < 128; k++) {
                        step();
                        for (const Sent &again : reliables(hand.take()))
                            EXPECT_EQ(again.seq, s.seq) << "only the unacknowledged part";
                    }
                }
            } else {
                // A message that is no part must be the closing one, and it ends the outer loop.
                last = s.payload;
            }
            hand.send("\x12"s + le32(s.seq));
            usleep(2000);
        }
    }
    // 3 * 256 + 232 = 1000, the size of the file.
    EXPECT_EQ(parts, (std::vector<size_t>{256, 256, 256, 232}));
    EXPECT_EQ(got, bytes);
    // A datagram may be seen one step after it went out, so the spacing is measured to a step.
    for (size_t i = 1; i < times.size(); i++)
        EXPECT_GE(times[i] - times[i - 1], 0.25 - 1.0 / 128 - 1e-9);
    EXPECT_EQ(last, "namefile my_file.txt");
    EXPECT_EQ(g_upload_stream, nullptr);
    EXPECT_EQ(g_upload_ready, 1) << "the grant stays for the connection";
    net_reset();
    EXPECT_EQ(g_upload_ready, 0) << "and ends with it";
}

TEST_F(NetUploadTest, DenialAndResetEndAnUpload)
{
    put("a.bin", 600);
    HandServer hand;
    join(hand);
    net_send_file("sendfile a.bin");
    // The file is opened as soon as the request is made, before the server has granted anything,
    // so a denial has an open stream to close.
    ASSERT_NE(g_upload_stream, nullptr);
    // A second request replaces the first instead of running beside it.
    net_send_file("sendfile a.bin");
    EXPECT_TRUE(saw("Stopping previous transfer"));
    // Blanks before the word and text after it are accepted here.
    deliver(hand, server_reliable(0, NET_INNER_COMMAND, "  senddenied now"));
    EXPECT_TRUE(saw("Send file denied"));
    EXPECT_EQ(g_upload_stream, nullptr);
    EXPECT_STREQ(g_upload_name, "");

    net_send_file("sendfile a.bin");
    deliver(hand, server_reliable(1, NET_INNER_COMMAND, "sendready"));
    // 600 bytes need three parts, at least 0.25 s apart, so after one step the transfer is still
    // under way and the reset cuts it off in the middle.
    ASSERT_NE(g_upload_stream, nullptr);
    net_reset();
    EXPECT_EQ(g_upload_stream, nullptr);
    EXPECT_EQ(g_upload_ready, 0);
    EXPECT_EQ(g_net_out_queue, nullptr);
}

// --- against the test server: chat, commands and an upload end to end ---------------------------

TEST_F(NetUploadTest, ChatCommandsAndUploadWithTheTestServer)
{
    std::string bytes = put("lap_notes.txt", 700);
    TestFolder folder("net-chat");
    // The chat text holds a control character in the middle, so the line shown tells whether it
    // was taken out. The upload folder is empty at first, which lets the end of the test list all
    // that was stored.
    ServerProcess server({"--digest", digest_hex(), "--track", "trk", "--seconds", "60",
                          "--command", "knockout 50 60", "--chat", "Welcome\x13to the test",
                          "--upload-dir", folder.path()});
    ASSERT_GT(server.port(), 0);
    connect(server.port());
    ASSERT_TRUE(run_until([] { return g_net_phase == NET_PHASE_RACING; }, 128 * 20));
    ASSERT_TRUE(run_until([] { return saw("Welcometo the test"); }, 128 * 5))
        << "server chat shown, its control character taken out";
    // The command is checked without a wait of its own, so it must have been carried out by the
    // time the chat line is shown.
    EXPECT_EQ(g_knockout_ticks[0], 50);
    EXPECT_EQ(g_knockout_ticks[15], 60);

    net_reliable_queue(NET_INNER_CHAT, "hello all", 9); // as the console queues a chat line
    ASSERT_TRUE(run_until([] { return saw(": hello all"); }, 128 * 5))
        << "the server sends the line back to every rider with the sender's name";

    net_send_file("sendfile lap_notes.txt");
    std::string stored = folder.at("lap_notes.txt");
    ASSERT_TRUE(run_until(
        [&] {
            // The file is polled until it has its full size; only then are its contents compared,
            // as it may be seen half written before that.
            std::string now;
            return test_read_file(stored, &now) && now.size() == bytes.size();
        },
        128 * 10));
    EXPECT_EQ(test_file_text(stored), bytes);

    // The server takes names off the network with the same rule: nothing outside its folder.
    net_reliable_queue(NET_INNER_COMMAND, "sendfile", 8);
    // The data is sent before any name, so each namefile below has something to store if its name
    // were accepted. The length 14 is the prefix of 10 plus the four letters.
    net_reliable_queue(NET_INNER_COMMAND, "sendpart -evil", 14);
    for (const char *name : {"namefile ..", "namefile ../escaped", "namefile .", "namefile "})
        net_reliable_queue(NET_INNER_COMMAND, name, (int)strlen(name));
    // A message leaves the queue only when it is acknowledged, so an empty queue means that the
    // server has received all of them.
    ASSERT_TRUE(run_until([] { return g_net_out_queue == nullptr; }, 128 * 10));
    run_steps(16);
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(folder.path()))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"lap_notes.txt"});
    std::error_code ec;
    // An accepted "../escaped" would lie beside the folder and not in it, so the listing above
    // could not show it. The error code keeps exists from throwing.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/../escaped", ec));
    net_disconnect();
}

// --- hostile packets -----------------------------------------------------------------------------

// What server packets could change: the channel, the rules, the upload, the other riders' times.
struct ChannelState {
    uint32_t in_seq;
    // Only the number of waiting messages is kept, not their contents.
    int early;
    int knockout[NET_KNOCKOUT_ENTRIES];
    int arcade;
    float bias, scale;
    int upload_ready;
    // Is -1 when slot 5 has no bike, which keeps that apart from a bike without passes.
    int passes5;
    std::string newest_message;
    bool operator==(const ChannelState &o) const
    {
        return in_seq == o.in_seq && early == o.early &&
               memcmp(knockout, o.knockout, sizeof knockout) == 0 && arcade == o.arcade &&
               bias == o.bias && scale == o.scale && upload_ready == o.upload_ready &&
               passes5 == o.passes5 && newest_message == o.newest_message;
    }
};

// Copies the values instead of pointing at them, so that a state taken before a packet can be
// compared with the globals after it.
static ChannelState channel_state()
{
    ChannelState s = {};
    s.in_seq = g_net_in_seq;
    for (ReliableNode *n = g_net_early_list; n; n = n->next)
        s.early++;
    memcpy(s.knockout, g_knockout_ticks, sizeof s.knockout);
    s.arcade = g_arcade_disabled;
    s.bias = g_off_course_bias;
    s.scale = g_off_course_scale;
    s.upload_ready = g_upload_ready;
    s.passes5 = g_bikes[5] ? timing_get_gates_passed(g_bikes[5]) : -1;
    const char *line = msg_get_line(1);
    // A missing line counts as empty text, since a std::string must not be built from a null
    // pointer.
    s.newest_message = line ? line : "";
    return s;
}

TEST_F(NetReliableTest, HostileServerPacketsChangeNothing)
{
    // The packets go straight to the handler without a socket or a join, so the slot and the race
    // id that a welcome and a track packet would bring are set by hand.
    g_net_own_slot = 3;
    g_net_session = 9;
    g_bikes[5] = blank_bike();
    // Two messages taken, so that replays have something to replay.
    for (uint32_t seq = 0; seq < 2; seq++) {
        std::string d = server_reliable(seq, NET_INNER_CHAT, "ok");
        net_handle_datagram((const uint8_t *)d.c_str(), (int)d.size());
    }
    ASSERT_EQ(g_net_in_seq, 2u);
    const std::string overlong = server_reliable(2, NET_INNER_CHAT, std::string(1100, 'x'));
    // The channel expects number 2. The replays reuse 0 and 1 with new contents that would show if
    // they ran, 2 + NET_EARLY_WINDOW is the first number beyond the window, and 2^32 - 1 tests the
    // comparison at the wrap. The overlong packet has 6 + 1100 = 1106 bytes.
    const struct {
        const char *name;
        std::string datagram;
    } cases[] = {
        {"reliable without its inner type", "\x11"s + le32(2)},
        {"reliable cut in its sequence", "\x11\x02\x00"s},
        {"ack cut short", "\x12\x00"s},
        {"replayed command", server_reliable(0, NET_INNER_COMMAND, "knockout 5")},
        {"replayed timing", server_reliable(1, NET_INNER_TIMING, timing(9, 1, {{5, 0, 1}}))},
        {"far ahead", server_reliable(2 + NET_EARLY_WINDOW, NET_INNER_CHAT, "later")},
        {"sequence 2^32 - 1", server_reliable(0xffffffffu, NET_INNER_CHAT, "wrap")},
        {"overlong", overlong},
        {"unknown type", "\x13"s + "hello"},
        {"type 255", "\xff"s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelState before = channel_state();
        // The copy gets a zero byte behind the data, but `n` leaves it out, so the handler is told
        // the true length, as in the direct calls that use c_str().
        std::vector<uint8_t> buf(c.datagram.begin(), c.datagram.end());
        buf.push_back(0);
        int n = (int)c.datagram.size();
        net_handle_datagram(buf.data(), n);
        EXPECT_TRUE(channel_state() == before);
    }

    // Delivered, but bounded: a timing count far past the payload, a bad slot, a huge pass,
    // and a chat line without a terminator of its own holding control characters.
    std::string t = server_reliable(
        2, NET_INNER_TIMING, timing(9, 0x7fffffff, {{0xfffffff0u, 0, 1}, {5, 0x7fffffff, 1}}));
    net_handle_datagram((const uint8_t *)t.c_str(), (int)t.size());
    // The message is well formed as far as the channel goes, so it uses up its number even though
    // neither entry is applied.
    EXPECT_EQ(g_net_in_seq, 3u);
    // Slot 0xfffffff0 is -16 as a signed number, and pass 0x7fffffff is far out of range. The
    // claimed count times 12 bytes would overflow 32 bits, so the entries have to be limited by
    // the bytes present.
    EXPECT_EQ(timing_get_gates_passed(g_bikes[5]), 0);
    // The literal is split after \x13 because the F of FLUSH is a hex digit and would be taken
    // into the escape.
    std::string chat = server_reliable(3, NET_INNER_CHAT,
                                       "a\x13"
                                       "FLUSH\x07\x1b[1mb");
    net_handle_datagram((const uint8_t *)chat.c_str(), (int)chat.size());
    EXPECT_STREQ(msg_get_line(1), "aFLUSH\x1b[1mb");
}

} // namespace
