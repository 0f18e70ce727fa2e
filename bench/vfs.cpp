// Speed of the file system: index lookups among 100 000 names, and sequential reads through
// streams (plain file, archive member, gzip member) beside stdio and zlib's gzread.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/vfs/stream.h"
#include "engine/vfs/vfs.h"
#include "tests/support/temp_folder.h"

namespace {

// Builds one set of test files and times several ways of reading it. The same 8 MiB of generated
// data is stored as a plain file, a gzip file, an archive member and a gzip archive member, and a
// second archive supplies the names for the lookup test. fixture() makes all of this on its first
// call, and the benchmarks share it afterwards. The readers are small functions or lambdas that
// timed_passes runs once per iteration, so their byte rates can be compared directly.
const size_t DATA_SIZE = 8 << 20;
const int INDEX_NAMES = 100000;

struct Fixture {
    // Ends with a separator, since file names are appended to it directly.
    std::string dir;                // KQ_HOME
    std::vector<std::string> names; // a sample of indexed names, some missing
};

// Text-like data that compresses about as well as the game's text and model files.
std::vector<unsigned char> make_data()
{
    static const char *WORDS[] = {"vertex ", "0.125 ",  "-3.5 ", "normal ",
                                  "face ",   "1 2 3\n", "bike ", "42 "};
    std::vector<unsigned char> d;
    uint32_t x = 7;
    while (d.size() < DATA_SIZE) {
        // A fixed seed and wrapping 32-bit arithmetic give the same data on every run. The top
        // three bits pick one of the eight words: the first step gives 1025555898, whose top bits
        // are 1, so the data begins with "0.125 ".
        x = x * 1664525u + 1013904223u;
        const char *w = WORDS[x >> 29];
        d.insert(d.end(), w, w + strlen(w));
        // True for 8 of the 256 low-byte values, so about one word in 32 is followed by an
        // arbitrary byte, which makes the data less regular.
        if ((x & 0xff) < 8)
            d.push_back((unsigned char)(x >> 8));
    }
    // The last word may run past the wanted size; the cut makes the length exactly DATA_SIZE,
    // which the byte rates rely on.
    d.resize(DATA_SIZE);
    return d;
}

std::vector<unsigned char> gzip_bytes(const std::vector<unsigned char> &data)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream. A buffer of at least that size lets the single
    // Z_FINISH call below compress everything without a loop.
    std::vector<unsigned char> out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<unsigned char *>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    // avail_out is now the unused rest of the buffer, so this leaves just the compressed bytes.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

void write_all(const std::string &path, const void *data, size_t n)
{
    // Stops the whole run, as timings over absent or partial files would mean nothing.
    if (!test_write_file(path, data, n))
        abort();
}

Fixture &fixture()
{
    static Fixture fx;
    // The folder name is empty only before the first call, so it doubles as the "already built"
    // mark.
    if (!fx.dir.empty())
        return fx;
    fx.dir = test_data_tree();

    std::vector<unsigned char> data = make_data(), gz = gzip_bytes(data);
    write_all(fx.dir + "plain.bin", data.data(), data.size());
    write_all(fx.dir + "plain.gz", gz.data(), gz.size());
    std::vector<VfsPackMember> members = {{"member.bin", data.data(), data.size()},
                                          {"packed.bin.gz", gz.data(), gz.size()}};
    vfs_pack_archive((fx.dir + "data.vok").c_str(), members.data(), (int)members.size());

    // 100 000 empty members in a second archive
    std::vector<std::string> many;
    for (int i = 0; i < INDEX_NAMES; i++) {
        char n[64];
        // Spreads the names over 500 folders of 200 files each; number 1234 becomes
        // "tracks/t234/file001234.dat".
        snprintf(n, sizeof n, "tracks/t%03d/file%06d.dat", i % 500, i);
        many.push_back(n);
    }
    std::vector<VfsPackMember> empty;
    // The members point into the strings of `many`, so that list must be complete before this loop
    // and stay unchanged until the archive is written.
    for (const std::string &n : many)
        empty.push_back({n.c_str(), nullptr, 0});
    vfs_pack_archive((fx.dir + "many.vok").c_str(), empty.data(), (int)empty.size());
    // Every tenth name is a miss, 100 of the 1000. The others are 97 entries apart, so i = 2 takes
    // many[194], and none repeats.
    for (int i = 0; i < 1000; i++)
        fx.names.push_back(i % 10 == 9 ? "tracks/missing" + std::to_string(i)
                                       : many[(size_t)i * 97 % many.size()]);
    // The index is rebuilt only after both archives are on disk, so that it can pick them up.
    vfs_reset();
    vfs_build_index();
    return fx;
}

void BM_IndexFind(benchmark::State &state)
{
    Fixture &fx = fixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vfs_index_find(fx.names[i].c_str()));
        i = (i + 1) % fx.names.size();
    }
    state.counters["entries"] = g_vfs_index.count;
}
BENCHMARK(BM_IndexFind);

// Runs one whole pass over the data per iteration; `pass` returns a checksum.
template <class Pass>
void timed_passes(benchmark::State &state, Pass pass)
{
    // Builds the files before the loop, so that the first benchmark to run does not have the
    // set-up in its time.
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(pass());
    // Counts unpacked bytes for the gzip readers too, which keeps all rates on one scale.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)DATA_SIZE);
}

// Shared by the stream, stdio and zlib bulk readers, so that each asks for the same 65536 bytes
// per call.
std::vector<unsigned char> g_buf(65536);

size_t stream_bulk(const char *name)
{
    VfsStream *s = stream_open(name, "rb");
    size_t total = 0;
    for (int n; (n = stream_read(s, g_buf.data(), (int)g_buf.size())) > 0;)
        total += (size_t)n;
    stream_close(s);
    return total;
}

unsigned stream_bytes(const char *name)
{
    VfsStream *s = stream_open(name, "rb");
    unsigned sum = 0;
    // c has to be an int: the data can contain the byte 255, which must stay distinct from the
    // negative end value.
    for (int c; (c = stream_getc(s)) >= 0;)
        sum += (unsigned)c;
    stream_close(s);
    return sum;
}

// stdio and zlib need a real path, whereas the stream benchmarks use "@" names.
std::string path_of(const char *name)
{
    return fixture().dir + name;
}

void BM_StreamReadPlain(benchmark::State &state)
{
    timed_passes(state, [] { return stream_bulk("@plain.bin"); });
}
void BM_StreamReadMember(benchmark::State &state)
{
    timed_passes(state, [] { return stream_bulk("@member.bin"); });
}
void BM_StreamReadGzipMember(benchmark::State &state)
{
    // Asked for without the ".gz" under which the member was packed; the stream delivers the
    // unpacked data.
    timed_passes(state, [] { return stream_bulk("@packed.bin"); });
}
void BM_StreamGetcPlain(benchmark::State &state)
{
    timed_passes(state, [] { return stream_bytes("@plain.bin"); });
}
void BM_StreamGetcMember(benchmark::State &state)
{
    timed_passes(state, [] { return stream_bytes("@member.bin"); });
}
void BM_StreamGetcGzipMember(benchmark::State &state)
{
    timed_passes(state, [] { return stream_bytes("@packed.bin"); });
}

void BM_StdioFread(benchmark::State &state)
{
    // Opening and closing the file is part of each pass, as it is in the stream readers.
    timed_passes(state, [] {
        FILE *f = fopen(path_of("plain.bin").c_str(), "rb");
        size_t total = 0;
        for (size_t n; (n = fread(g_buf.data(), 1, g_buf.size(), f)) > 0;)
            total += n;
        fclose(f);
        return total;
    });
}

void BM_StdioGetc(benchmark::State &state)
{
    timed_passes(state, [] {
        FILE *f = fopen(path_of("plain.bin").c_str(), "rb");
        unsigned sum = 0;
        for (int c; (c = getc(f)) != EOF;)
            sum += (unsigned)c;
        fclose(f);
        return sum;
    });
}

void BM_ZlibGzread(benchmark::State &state)
{
    timed_passes(state, [] {
        gzFile g = gzopen(path_of("plain.gz").c_str(), "rb");
        size_t total = 0;
        for (int n; (n = gzread(g, g_buf.data(), (unsigned)g_buf.size())) > 0;)
            total += (size_t)n;
        gzclose(g);
        return total;
    });
}

void BM_ZlibGzgetc(benchmark::State &state)
{
    timed_passes(state, [] {
        gzFile g = gzopen(path_of("plain.gz").c_str(), "rb");
        unsigned sum = 0;
        for (int c; (c = gzgetc(g)) >= 0;)
            sum += (unsigned)c;
        gzclose(g);
        return sum;
    });
}

// Registered so that the stdio and zlib readers stand next to the stream readers they are compared
// with.
BENCHMARK(BM_StreamReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadGzipMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGzread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamGetcPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioGetc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamGetcMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamGetcGzipMember)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibGzgetc)->Unit(benchmark::kMillisecond);

} // namespace
