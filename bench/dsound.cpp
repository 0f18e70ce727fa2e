// Cost of one audio callback of the per-voice driver (every playing voice mixed in float at its
// own rate), as a fraction of the callback's play time.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/torv_audio.h"
#include "platform/torv_dsound.h"

// arg: playing voices, each an engine-sound-like looping ring at its own rate. The device is
// SDL's dummy one with its callback held, so only the benchmark mixes.
static void BM_DsoundCallback(benchmark::State &state)
{
    const int voices = (int)state.range(0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TorvDsound *driver = (TorvDsound *)torv_audio_open_driver(&g_torv_dsound_driver, nullptr);
    if (!driver) {
        state.SkipWithError("no audio device");
        return;
    }
    SDL_PauseAudioDevice(driver->device, 1);
    std::vector<uint8_t> ring(0x8000);
    for (size_t i = 0; i < ring.size(); i++)
        ring[i] = (uint8_t)(128 + ((i * 37) % 200) - 100);
    std::vector<TorvSound> playing;
    for (int i = 0; i < voices; i++) {
        TorvSound v = torv_sound_create(driver, (int)ring.size(), ring.data(), 0);
        if (!v) {
            state.SkipWithError("voice create failed");
            break;
        }
        torv_sound_set_loop(v, 1);
        torv_sound_set_volume(v, 0x7fff - i * 100);
        torv_sound_set_pan(v, (i * 2654) % 0xffff - 0x8000);
        torv_sound_set_rate(v, 30000 + i * 997);
        torv_sound_play(v);
        playing.push_back(v);
    }
    std::vector<float> out(2 * TORV_DSOUND_DEVICE_SAMPLES);
    for (auto _ : state) {
        torv_dsound_mix(driver, out.data(), TORV_DSOUND_DEVICE_SAMPLES);
        benchmark::DoNotOptimize(out.data());
    }
    double callback_seconds = (double)TORV_DSOUND_DEVICE_SAMPLES / driver->rate;
    state.counters["realtime_fraction"] =
        benchmark::Counter(callback_seconds * (double)state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (TorvSound v : playing)
        torv_sound_free(v);
    torv_audio_close(driver);
}
BENCHMARK(BM_DsoundCallback)->Arg(16)->Arg(64)->Arg(160);
