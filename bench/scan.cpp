// Speed of formatted input: stream_scanf reading 1 MB of numbers from a file, beside the C
// library's sscanf over the same text in memory. sscanf measures the length of its whole
// input on every call, so its text is cut into lines (line feeds made NUL) to keep it linear.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/vfs/scan.h"

namespace {

const size_t TEXT_SIZE = 1 << 20;

// 1 MB of numbers as the game's text files hold them: integers, or decimals with signs.
std::string make_text(bool decimals)
{
    std::string t;
    uint32_t x = 12345;
    char buf[32];
    while (t.size() < TEXT_SIZE) {
        x = x * 1664525u + 1013904223u;
        if (decimals)
            snprintf(buf, sizeof buf, "%s%u.%03u ", (x & 1) ? "-" : "", (x >> 8) % 5000,
                     (x >> 20) % 1000);
        else
            snprintf(buf, sizeof buf, "%d ", (int)(x >> 12) - 500000);
        t += buf;
        if ((x & 15) == 0)
            t += '\n';
    }
    return t;
}

struct Text {
    std::string data;
    std::string lines; // data with every line feed made NUL
    std::string path;
};

const Text &text(bool decimals)
{
    static Text t[2];
    Text &slot = t[decimals];
    if (slot.path.empty()) {
        slot.data = make_text(decimals);
        slot.lines = slot.data;
        for (char &c : slot.lines)
            if (c == '\n')
                c = 0;
        char name[] = "/tmp/kestrun-bench-scan-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0 || write(fd, slot.data.data(), slot.data.size()) != (ssize_t)slot.data.size())
            abort();
        close(fd);
        slot.path = name;
        atexit([] {
            for (Text &each : t)
                if (!each.path.empty())
                    unlink(each.path.c_str());
        });
    }
    return slot;
}

// Calls read(line) for every line of the text; the count of numbers it read.
template <typename Read>
int for_each_line(const Text &t, Read read)
{
    int n = 0;
    const char *p = t.lines.data(), *end = p + t.lines.size();
    while (p < end) {
        n += read(p);
        p += strlen(p) + 1;
    }
    return n;
}

// stream_scanf with one conversion, T the type it stores, over the whole file.
template <typename T>
void stream_scanf_numbers(benchmark::State &state, bool decimals, const char *pattern)
{
    const Text &t = text(decimals);
    for (auto _ : state) {
        VfsStream *s = stream_open(t.path.c_str(), "rb");
        T v;
        double sum = 0;
        int n = 0;
        while (stream_scanf(s, pattern, &v) == 1) {
            sum += v;
            n++;
        }
        stream_close(s);
        benchmark::DoNotOptimize(sum);
        state.counters["numbers"] = n;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.data.size());
}

// sscanf with the same conversion followed by "%n", line after line.
template <typename T>
void sscanf_numbers(benchmark::State &state, bool decimals, const char *pattern)
{
    const Text &t = text(decimals);
    for (auto _ : state) {
        double sum = 0;
        int n = for_each_line(t, [&sum, pattern](const char *p) {
            T v;
            int used, count = 0;
            while (sscanf(p, pattern, &v, &used) == 1) {
                sum += v;
                p += used;
                count++;
            }
            return count;
        });
        benchmark::DoNotOptimize(sum);
        state.counters["numbers"] = n;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.data.size());
}

void BM_stream_scanf_int(benchmark::State &state)
{
    stream_scanf_numbers<int>(state, false, "%d");
}

void BM_sscanf_int(benchmark::State &state)
{
    sscanf_numbers<int>(state, false, "%d%n");
}

void BM_stream_scanf_float(benchmark::State &state)
{
    stream_scanf_numbers<float>(state, true, "%f");
}

void BM_sscanf_float(benchmark::State &state)
{
    sscanf_numbers<float>(state, true, "%f%n");
}

} // namespace

BENCHMARK(BM_stream_scanf_int)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sscanf_int)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stream_scanf_float)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sscanf_float)->Unit(benchmark::kMillisecond);
