// Load of the multiplayer client: the test race server with 159 scripted riders (the client is
// the 160th) on loopback for 60 s of real time ("KESTRUN_NET_LOAD_SECONDS" changes it), every
// bot sending states, a gate pass a second as timing messages and now and then a chat line. The
// client steps at 128 steps a second as the game does; race start and the snapshot codec are
// stand-ins, so what is measured is the client's own work. Reported: datagrams and bytes a second
// each way (the server's counts), the time net_tick takes per step (mean and worst), how far the
// client's server tick lags the server's at the end, and the resident memory before and after.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
#include "tests/support/server_child.h"
#include "tests/support/temp_folder.h"

namespace {

// Runs the real client against a race server in a child process and turns what both sides counted
// into benchmark counters. The client reaches the race through g_net_race_ops, filled here with
// functions that make bare bike records, pack a pattern and accept every snapshot. A loop paced by
// the monotonic clock calls net_tick, and only steps in the racing phase count towards its times.
// Client figures are taken before disconnecting; the server's are read from its stats file once it
// has exited.
double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The second field of statm is the resident page count, so 5000 pages of 4096 bytes give 20000
// KiB. This is the present size, not the peak, and 0 if the file cannot be read.
long resident_kib()
{
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &rss) != 2)
            rss = 0;
        fclose(f);
    }
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string program_folder()
{
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return ".";
    exe[n] = 0;
    std::string path = exe;
    return path.substr(0, path.rfind('/'));
}

// The made-up track digest. The server gets it as hex on its command line and the race start
// copies it to g_track_hash, so both sides hold the same 20 bytes.
uint8_t s_hash[20];

// Releases each gate time array before the record that holds it, and clears the slot so that a
// repeated call does nothing.
void free_bikes()
{
    for (int s = 0; s < MAX_RIDERS; s++)
        if (g_bikes[s]) {
            util_array_free(&g_bikes[s]->gate_times);
            free(g_bikes[s]);
            g_bikes[s] = nullptr;
        }
}

// Race start as far as the client needs it: a bike record for the player and every remote slot.
void stand_in_start(const int *requests, int, int, int race_ticks, int laps, int)
{
    g_race_ticks = race_ticks;
    g_race_laps = laps;
    // A second race start would otherwise leak the records of the first.
    free_bikes();
    for (int s = 0; s < MAX_RIDERS; s++) {
        // The default for slots not requested; only remote slots enter the count of riders seen.
        g_rider_kind[s] = RIDER_AI;
        if (requests[s] == RACE_REQ_PLAYER || requests[s] == RACE_REQ_NETWORK) {
            g_bikes[s] = (Bike *)calloc(1, sizeof(Bike));
            util_array_init(&g_bikes[s]->gate_times, (int)sizeof(int));
            g_rider_kind[s] = requests[s] == RACE_REQ_PLAYER ? RIDER_LOCAL : RIDER_REMOTE;
        }
    }
    memcpy(g_track_hash, s_hash, sizeof s_hash);
}

// The bytes follow g_tick, so the payload changes from tick to tick: at tick 300 the first byte is
// 300 - 256 = 44.
void stand_in_pack(const Bike *, uint8_t out[BIKE_SNAPSHOT_SIZE])
{
    for (int i = 0; i < BIKE_SNAPSHOT_SIZE; i++)
        out[i] = (uint8_t)(g_tick + i);
}

int stand_in_unpack(Bike *, const uint8_t *, int, int)
{
    return 1;
}

// Non-zero once the client has started a race; until then the loop leaves g_tick alone.
int s_race_starts;
void counting_start(const int *requests, int play, int record, int ticks, int laps, int skill)
{
    s_race_starts++;
    stand_in_start(requests, play, record, ticks, laps, skill);
}

// Finds a number in the server's flat JSON, or returns -1 if the key is absent. The 3 skips two
// quotes and the colon, and the opening quote keeps a key from matching the tail of a longer one.
long stat_of(const std::string &json, const char *key)
{
    size_t at = json.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? -1 : atol(json.c_str() + at + strlen(key) + 3);
}

void BM_ClientWith160Riders(benchmark::State &state)
{
    const char *env = getenv("KESTRUN_NET_LOAD_SECONDS");
    double seconds = env ? atof(env) : 60;
    for (auto _ : state) {
        TestFolder folder("net-load");
        // Static, because the globals go on pointing at these arrays after the iteration ends.
        static char track[] = "trk";
        static char *dirs[] = {track};
        g_track_dirs = dirs;
        g_track_count = 1;
        // Forty hex digits and a terminator; each snprintf overwrites the zero left by the one
        // before.
        char hex[41];
        for (int i = 0; i < 20; i++) {
            s_hash[i] = (uint8_t)(0x30 + i);
            snprintf(hex + 2 * i, 3, "%02x", s_hash[i]);
        }
        std::string stats = folder.at("stats.json");
        int port = 0;
        pid_t server = test_start_server(program_folder() + "/race_server",
                                         {"--bots", "159", "--scenario", "load", "--track", "trk",
                                          "--digest", hex, "--stats", stats},
                                         &port);
        if (server <= 0 || port == 0) {
            state.SkipWithError("the test race server did not start");
            return;
        }
        g_fixed_files_ok = 1;
        g_net_race_ops = {counting_start, stand_in_pack, stand_in_unpack, nullptr,
                          nullptr,        nullptr,       nullptr};
        net_reset();
        race_clear_net_riders();
        static char host[64];
        snprintf(host, sizeof host, "127.0.0.1:%d", port);
        g_net_connect_host = host;
        g_tick = 0;
        long rss_start = resident_kib(), rss_racing = 0;
        double t0 = now_seconds(), worst = 0, total = 0;
        long steps = 0, racing_steps = 0;
        uint32_t delivered_at_racing = 0;
        while (now_seconds() - t0 < seconds) {
            // Due times come from the step count, not the last wake-up, so delays do not add up:
            // step 640 is due at 5 s. After a slow step the wait is negative and the loop catches
            // up without sleeping.
            double due = t0 + (double)steps / 128;
            double wait = due - now_seconds();
            if (wait > 0)
                usleep((useconds_t)(wait * 1e6));
            // The client sees the scheduled time, which advances evenly by 1/128 s however late
            // the step runs.
            g_clock = (double)steps / 128;
            double a = now_seconds();
            net_tick();
            double spent = now_seconds() - a;
            if (s_race_starts && net_race_clock_running())
                g_tick++;
            steps++;
            if (g_net_phase == NET_PHASE_RACING) {
                // True once, after 640 racing steps (5 s), to give memory and delivered messages a
                // baseline past the start-up; both stay 0 if racing is shorter.
                if (racing_steps++ == 128 * 5) {
                    rss_racing = resident_kib();
                    delivered_at_racing = g_net_in_seq;
                }
                total += spent;
                if (spent > worst)
                    worst = spent;
            }
        }
        int remote_seen = 0;
        for (int s = 0; s < MAX_RIDERS; s++)
            if (g_rider_kind[s] == RIDER_REMOTE && g_net_last_rx_tick[s] > 0)
                remote_seen++;
        // Elapsed time in ticks less the newest server tick received: after 60 s, 7680 - 7670
        // would be 10.
        int lag = (int)((now_seconds() - t0) * 128) - g_net_rx_server_tick;
        uint32_t delivered = g_net_in_seq;
        int early = 0;
        for (ReliableNode *n = g_net_early_list; n; n = n->next)
            early++;
        long rss_end = resident_kib();
        net_disconnect();
        kill(server, SIGTERM);
        // Waiting reaps the child and ensures the stats file is read only when the server can
        // write no more.
        waitpid(server, nullptr, 0);
        free_bikes();
        race_clear_net_riders();
        std::string json = test_file_text(stats);
        double run = now_seconds() - t0;
        // Directions swap here: what the server sent is what the client received.
        state.counters["client_rx_pkt_per_s"] = (double)stat_of(json, "tx_packets") / run;
        state.counters["client_rx_bytes_per_s"] = (double)stat_of(json, "tx_bytes") / run;
        state.counters["client_tx_pkt_per_s"] = (double)stat_of(json, "rx_packets") / run;
        state.counters["client_tx_bytes_per_s"] = (double)stat_of(json, "rx_bytes") / run;
        // Without a racing step there is no mean, so 0 is reported instead of dividing by zero.
        state.counters["net_tick_mean_us"] = racing_steps ? total / racing_steps * 1e6 : 0;
        state.counters["net_tick_worst_us"] = worst * 1e6;
        state.counters["remote_riders_seen"] = remote_seen;
        state.counters["reliable_delivered"] = delivered;
        state.counters["reliable_after_5s"] = delivered_at_racing;
        state.counters["early_left"] = early;
        state.counters["server_tick_lag"] = lag;
        state.counters["rss_start_kib"] = (double)rss_start;
        state.counters["rss_racing_5s_kib"] = (double)rss_racing;
        state.counters["rss_end_kib"] = (double)rss_end;
    }
}
// One iteration lasts the whole run. Real time is used because the loop mostly sleeps, which CPU
// time would not show.
BENCHMARK(BM_ClientWith160Riders)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
