// Cost of mixing one fragment of engine-sound-like voices, as a fraction of the fragment's play time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/torv_mixer.h"

// args: playing voices, output rate. The device driver mixes rate / 64 samples a fragment; at
// 88320 Hz (recording) a fragment is one physics step of 690 samples.
static void BM_MixFragment(benchmark::State &state)
{
    const int voices = (int)state.range(0);
    const int rate = (int)state.range(1);
    const int samples = rate == 88320 ? 690 : rate / 64;
    std::vector<uint8_t> output((size_t)samples * 2);
    std::vector<int32_t> left(samples), right(samples);
    TorvMixOutput out = {output.data(), left.data(), right.data(), 16, 1, rate, samples, 0};

    std::vector<uint8_t> ring(0x8000);
    for (size_t i = 0; i < ring.size(); i++)
        ring[i] = (uint8_t)(128 + ((i * 37) % 200) - 100);
    std::vector<TorvMixVoice *> playing;
    for (int i = 0; i < voices; i++) {
        TorvMixVoice *v = torv_mixer_voice_create(&out, (int)ring.size(), ring.data(), 0);
        if (!v) {
            state.SkipWithError("voice create failed");
            return;
        }
        torv_mixer_set_loop(v, 1);
        torv_mixer_set_volume(v, 0x7fff - i * 400);
        torv_mixer_set_pan(v, (i * 2654) % 0xffff - 0x8000);
        torv_mixer_set_rate(v, 30000 + i * 997);
        torv_mixer_play(v);
        playing.push_back(v);
    }
    for (auto _ : state) {
        torv_mixer_mix_fragment(&out);
        benchmark::DoNotOptimize(output.data());
    }
    // Inverted rate of fragment play time: mixing time / play time.
    double fragment_seconds = (double)samples / rate;
    state.counters["realtime_fraction"] =
        benchmark::Counter(fragment_seconds * (double)state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (TorvMixVoice *v : playing)
        torv_mixer_voice_free(v);
}
BENCHMARK(BM_MixFragment)
    ->Args({16, 22050})
    ->Args({64, 22050})
    ->Args({16, 88320})
    ->Args({64, 88320});
