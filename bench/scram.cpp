// Speed of scrambled-file reading: scram_read in bulk and byte by byte, beside OpenSSL's
// AES-256-ECB decryption of the same payload blocks, and the cost of one header decode.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <vector>

#include "engine/vfs/scram.h"
#include "engine/vfs/scram_write.h"

namespace {

const size_t PAYLOAD = 4 << 20;

struct Fixture {
    FILE *file = nullptr;
    std::vector<uint8_t> blocks; // the payload blocks as stored
    uint8_t key[32];
};

Fixture &fixture()
{
    static Fixture fx;
    if (fx.file)
        return fx;
    std::vector<uint8_t> data(PAYLOAD);
    uint32_t x = 1;
    for (auto &b : data) {
        x = x * 1664525u + 1013904223u;
        b = (uint8_t)(x >> 24);
    }
    for (int i = 0; i < 32; i++)
        fx.key[i] = (uint8_t)(i * 13 + 5);
    ScramPublicKey pub;
    scram_public_key(scram_current_key(), &pub);
    fx.file = tmpfile();
    scram_write(fx.file, data.data(), data.size(), &pub, fx.key);
    fx.blocks.resize(PAYLOAD);
    fseek(fx.file, SCRAM_HEADER_SIZE, SEEK_SET);
    if (fread(fx.blocks.data(), 1, PAYLOAD, fx.file) != PAYLOAD)
        fx.blocks.clear();
    return fx;
}

ScramReader *open_at_start(Fixture &fx)
{
    fseek(fx.file, 0, SEEK_SET);
    return scram_open(fx.file);
}

// Times read_payload over a freshly opened reader per iteration (the header decode is
// left out; BM_ScramOpenHeader measures it).
template <class Read>
void time_reads(benchmark::State &state, size_t bytes, Read read_payload)
{
    Fixture &fx = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        ScramReader *r = open_at_start(fx);
        state.ResumeTiming();
        benchmark::DoNotOptimize(read_payload(r));
        scram_close(r);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

void BM_ScramReadBulk(benchmark::State &state)
{
    std::vector<uint8_t> buf(65536);
    time_reads(state, PAYLOAD, [&](ScramReader *r) {
        size_t total = 0;
        int n;
        while ((n = scram_read(r, buf.data(), (int)buf.size())) > 0)
            total += (size_t)n;
        return total;
    });
}
BENCHMARK(BM_ScramReadBulk)->Unit(benchmark::kMillisecond);

void BM_ScramReadByteByByte(benchmark::State &state)
{
    const size_t bytes = 1 << 20;
    time_reads(state, bytes, [&](ScramReader *r) {
        unsigned sum = 0;
        uint8_t b;
        for (size_t i = 0; i < bytes && scram_read(r, &b, 1) == 1; i++)
            sum += b;
        return sum;
    });
}
BENCHMARK(BM_ScramReadByteByByte)->Unit(benchmark::kMillisecond);

// The same stored blocks through OpenSSL (decryption only: no offset XOR, no file reads).
void BM_OpensslAes256EcbDecrypt(benchmark::State &state)
{
    Fixture &fx = fixture();
    std::vector<uint8_t> out(PAYLOAD + 32);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, fx.key, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int len = 0;
        EVP_DecryptUpdate(ctx, out.data(), &len, fx.blocks.data(), (int)fx.blocks.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PAYLOAD);
}
BENCHMARK(BM_OpensslAes256EcbDecrypt)->Unit(benchmark::kMillisecond);

// Our AES alone over the same blocks, for comparison with the line above.
void BM_AesDecryptBlocks(benchmark::State &state)
{
    Fixture &fx = fixture();
    std::vector<uint8_t> work(fx.blocks);
    AesContext aes;
    aes_init(&aes, fx.key);
    for (auto _ : state) {
        for (size_t off = 0; off < work.size(); off += 16)
            aes_decrypt_block(&aes, &work[off]);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)PAYLOAD);
}
BENCHMARK(BM_AesDecryptBlocks)->Unit(benchmark::kMillisecond);

void BM_ScramOpenHeader(benchmark::State &state)
{
    Fixture &fx = fixture();
    for (auto _ : state) {
        ScramReader *r = open_at_start(fx);
        benchmark::DoNotOptimize(r);
        scram_close(r);
    }
}
BENCHMARK(BM_ScramOpenHeader)->Unit(benchmark::kMicrosecond);

} // namespace
