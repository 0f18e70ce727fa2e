// Test support for the race-server protocol: the test race server run as a child process on
// loopback, a stand-in "server" socket the test drives by hand, and a fixture that steps the
// client on a virtual clock with race start and the snapshot codec replaced by recorders.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "net/net_client.h"
#include "net/net_reliable.h"
#include "race/race.h"
#include "race/race_net.h"
#include "race/race_start.h"
#include "race/results.h"
#include "race/track.h"
#include "tests/support/global_guard.h"
#include "tests/support/server_child.h"
#include "tests/support/temp_folder.h"

namespace net_test {

// The test race server as a child: started with its arguments, its port read from its first
// line, stopped (SIGTERM) when the object goes.
class ServerProcess {
  public:
    explicit ServerProcess(const std::vector<std::string> &args)
    {
        pid_ = test_start_server(KESTRUN_BINARY_DIR "/race_server", args, &port_);
    }
    ~ServerProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// A socket on 127.0.0.1 that plays the server by hand.
class HandServer {
  public:
    HandServer()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (sockaddr *)&a, sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
    }
    ~HandServer() { close(fd_); }
    HandServer(const HandServer &) = delete;
    HandServer &operator=(const HandServer &) = delete;
    int port() const { return port_; }
    // Every datagram waiting, oldest first; the client's address is kept for replies.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        char buf[2048];
        for (;;) {
            socklen_t len = sizeof peer_;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, (sockaddr *)&peer_, &len);
            if (n < 0)
                break;
            out.emplace_back(buf, (size_t)n);
        }
        return out;
    }
    void send(const std::string &bytes)
    {
        sendto(fd_, bytes.data(), bytes.size(), 0, (const sockaddr *)&peer_, sizeof peer_);
    }
    // Sends from another socket (another port) to the client.
    void send_foreign(const std::string &bytes)
    {
        int other = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(other, bytes.data(), bytes.size(), 0, (const sockaddr *)&peer_, sizeof peer_);
        close(other);
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    sockaddr_in peer_ = {};
};

// Little-endian packet text for hand-made datagrams.
inline std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)(v >> (8 * i));
    return s;
}
inline std::string hex_of(const std::string &bytes)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}
inline std::string bytes_of(const std::string &hex)
{
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        s += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
    return s;
}

struct StartCall {
    const int *requests;
    int play, record, race_ticks, laps, skill;
};

// What the recorders saw; one instance at a time (the fixture's).
struct Recorded {
    std::vector<StartCall> starts;
    std::map<int, std::vector<int>> unpacked_ticks; // slot -> the ticks posed, in order
    uint8_t track_hash[RMD160_DIGEST_SIZE] = {};    // what the "loaded" track digests to
};
inline Recorded *g_recorded;

// A bike record that carries nothing but empty gate arrays: the client only hands it around.
inline Bike *blank_bike()
{
    Bike *bike = (Bike *)calloc(1, sizeof(Bike));
    util_array_init(&bike->gate_times, (int)sizeof(int));
    return bike;
}

inline void fake_race_start(const int *requests, int play, int record, int race_ticks, int laps,
                            int skill)
{
    g_recorded->starts.push_back({requests, play, record, race_ticks, laps, skill});
    g_race_ticks = race_ticks;
    g_race_laps = laps;
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (g_bikes[s]) {
            util_array_free(&g_bikes[s]->gate_times);
            free(g_bikes[s]);
            g_bikes[s] = nullptr;
        }
        g_rider_kind[s] = RIDER_AI;
        if (requests[s] == RACE_REQ_PLAYER || requests[s] == RACE_REQ_NETWORK) {
            g_bikes[s] = blank_bike();
            g_rider_kind[s] = requests[s] == RACE_REQ_PLAYER ? RIDER_LOCAL : RIDER_REMOTE;
        }
    }
    memcpy(g_track_hash, g_recorded->track_hash, RMD160_DIGEST_SIZE);
}

// The own state "packed" as bytes that say which tick they belong to.
inline void fake_pack(const Bike *, uint8_t out[BIKE_SNAPSHOT_SIZE])
{
    for (int i = 0; i < BIKE_SNAPSHOT_SIZE; i++)
        out[i] = (uint8_t)(g_tick + i);
}

inline int fake_unpack(Bike *bike, const uint8_t *, int, int)
{
    for (int s = 0; s < MAX_RIDERS; s++)
        if (g_bikes[s] == bike)
            g_recorded->unpacked_ticks[s].push_back(g_net_last_rx_tick[s]);
    return 1;
}

class NetClientTest : public ::testing::Test {
  protected:
    GlobalGuard<int> tick_guard{g_tick};
    GlobalGuard<double> clock_guard{g_clock};
    GlobalGuard<char **> dirs_guard{g_track_dirs};
    GlobalGuard<int> count_guard{g_track_count};
    GlobalGuard<uint8_t[RMD160_DIGEST_SIZE]> hash_guard{g_track_hash};
    GlobalGuard<int[MAX_RIDERS]> kind_guard{g_rider_kind};
    GlobalGuard<NetRaceOps> ops_guard{g_net_race_ops};
    GlobalGuard<RaceStartOps> start_ops_guard{g_race_start_ops};
    GlobalGuard<ResultsNetOps> results_ops_guard{g_results_net_ops};
    GlobalGuard<int> fixed_guard{g_fixed_files_ok};
    GlobalGuard<const char *> password_guard{g_net_password};
    GlobalGuard<double> lag_guard{g_fake_lag};
    GlobalGuard<int> loss_guard{g_fake_loss};
    GlobalGuard<int> race_ticks_guard{g_race_ticks};
    GlobalGuard<int> race_laps_guard{g_race_laps};
    char track_name_[16] = "trk";
    char *dirs_[1] = {track_name_};
    Recorded recorded_;
    std::vector<int> phases_; // every phase the client was in, in order

    void SetUp() override
    {
        g_recorded = &recorded_;
        for (int i = 0; i < RMD160_DIGEST_SIZE; i++)
            recorded_.track_hash[i] = (uint8_t)(0x40 + i);
        g_track_dirs = dirs_;
        g_track_count = 1;
        g_net_race_ops = {fake_race_start, fake_pack, fake_unpack, nullptr,
                          nullptr,         nullptr,   nullptr};
        g_fixed_files_ok = 1;
        g_net_password = nullptr;
        g_fake_lag = 0;
        g_fake_loss = 0;
        g_tick = 0;
        g_clock = 0;
        net_reset();
        race_clear_net_riders();
        msg_clear_ring();
    }
    void TearDown() override
    {
        net_reset();
        for (int s = 0; s < MAX_RIDERS; s++)
            if (g_bikes[s]) {
                util_array_free(&g_bikes[s]->gate_times);
                free(g_bikes[s]);
                g_bikes[s] = nullptr;
            }
        race_clear_net_riders();
        g_recorded = nullptr;
    }

    std::string digest_hex() const
    {
        char hex[RMD160_HEX_SIZE];
        rmd160_to_hex(recorded_.track_hash, hex);
        return hex;
    }

    void connect(int port)
    {
        static char host[64];
        snprintf(host, sizeof host, "127.0.0.1:%d", port);
        g_net_connect_host = host;
        phases_.assign(1, g_net_phase);
    }

    // One physics step on the virtual clock: the client, then the race clock when it may run.
    void step()
    {
        g_clock += 1.0 / 128;
        net_tick();
        if (phases_.empty() || phases_.back() != g_net_phase)
            phases_.push_back(g_net_phase);
        if (!recorded_.starts.empty() && net_race_clock_running())
            g_tick++;
        usleep(300);
    }

    // Steps until `done` holds or `max_steps` have run; whether it held.
    bool run_until(const std::function<bool()> &done, int max_steps)
    {
        for (int i = 0; i < max_steps; i++) {
            if (done())
                return true;
            step();
        }
        return done();
    }

    void run_steps(int steps)
    {
        for (int i = 0; i < steps; i++)
            step();
    }

    // 1 when some message line holds `text`.
    static bool saw(const char *text)
    {
        for (int age = 1; age <= MSG_RING_LINES; age++) {
            const char *line = msg_get_line(age);
            if (line && strstr(line, text))
                return true;
        }
        return false;
    }
};

} // namespace net_test
