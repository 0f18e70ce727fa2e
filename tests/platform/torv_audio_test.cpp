// Tests of the audio drivers: golden readback fragments, driver selection, the SDL device driver.
#include "platform/torv_audio.h"
#include "platform/torv_dsound.h"
#include "tests/support/child_log.h"
#include "tests/support/disk_audio.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int RATE = 88320;
const int SAMPLES = 690;

std::vector<uint8_t> filled(int length, uint8_t value)
{
    return std::vector<uint8_t>(length, value);
}

std::vector<uint8_t> square_wave(int length, int half, uint8_t high, uint8_t low)
{
    std::vector<uint8_t> s(length);
    for (int i = 0; i < length; i++)
        s[i] = (i / half) % 2 == 0 ? high : low;
    return s;
}

std::vector<uint8_t> ramp(int length)
{
    std::vector<uint8_t> s(length);
    for (int i = 0; i < length; i++)
        s[i] = (uint8_t)(i * 5 + i / 256);
    return s;
}

// A voice of the current driver with loop, volume and pan set, then played.
TorvSound start_voice(void *audio, const std::vector<uint8_t> &samples, int loop, int volume,
                      int pan)
{
    TorvSound v = torv_sound_create(audio, (int)samples.size(), samples.data(), 0);
    if (!v)
        return nullptr;
    torv_sound_set_loop(v, loop);
    torv_sound_set_volume(v, volume);
    torv_sound_set_pan(v, pan);
    torv_sound_play(v);
    return v;
}

int written(const TorvWaveout &wave)
{
    return __atomic_load_n(&wave.fragments_written, __ATOMIC_ACQUIRE);
}

// Polls a condition for up to 10 s (a stuck thread fails the test instead of hanging it).
bool wait_for(const std::function<bool()> &done)
{
    for (int i = 0; i < 1000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Runs case `index` of the options test in a child process with the given TORV_OPTIONS and
// log file; its exit status.
int run_child_case(int index, const char *options, const std::string &logfile)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        setenv("TORV_OPTIONS", options, 1);
        setenv("TORV_LOGFILE", logfile.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("KESTRUN_AUDIO_CASE", std::to_string(index).c_str(), 1);
        execl("/proc/self/exe", "test_platform",
              "--gtest_filter=TorvAudioOptions.OptionsChooseAndShapeTheDriver", (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const int LEFT = -0x8000;
const int RIGHT = 0x7fff;

struct GoldenCase {
    const char *what;
    int fragments;
    std::function<void(void *audio, std::vector<TorvSound> &voices)> setup;
    // Called before reading fragment f > 0.
    std::function<void(int f, std::vector<TorvSound> &voices)> between;
    // The expected byte of fragment f, sample s, side (0 left, 1 right).
    std::function<int(int f, int s, int side)> expected;
    std::function<void(std::vector<TorvSound> &voices)> after;
};

} // namespace

// Each case is worked out by hand from the level rows: at level 31, byte 200 adds 68 and 56
// takes 68 away; at level 15 byte 200 adds 33; 233 adds 100 and 23 takes 100 away.
TEST(TorvAudioReadback, GoldenFragments)
{
    const std::vector<uint8_t> square = square_wave(0x8000, 10, 200, 56);
    const std::vector<uint8_t> long_ramp = ramp(48700);
    auto sq = [](int at) { return (at / 10) % 2 == 0 ? 196 : 60; };
    auto nothing = [](int, std::vector<TorvSound> &) {};
    auto no_check = [](std::vector<TorvSound> &) {};
    const GoldenCase cases[] = {
        {"empty mix is silence", 2, [](void *, std::vector<TorvSound> &) {}, nothing,
         [](int, int, int) { return 128; }, no_check},
        {"sums clamp to the byte range", 1,
         [](void *a, std::vector<TorvSound> &v) {
             for (int i = 0; i < 3; i++)
                 v.push_back(start_voice(a, filled(0x8000, 233), 1, 0x7fff, LEFT));
             for (int i = 0; i < 3; i++)
                 v.push_back(start_voice(a, filled(0x8000, 23), 1, 0x7fff, RIGHT));
         },
         nothing, [](int, int, int side) { return side == 0 ? 255 : 0; }, no_check},
        {"one side below the clamp", 1,
         [](void *a, std::vector<TorvSound> &v) {
             v.push_back(start_voice(a, filled(0x8000, 233), 1, 0x7fff, LEFT));
             v.push_back(start_voice(a, filled(0x8000, 23), 1, 0x7fff, LEFT));
             v.push_back(start_voice(a, filled(0x8000, 23), 1, 0x7fff, LEFT));
         },
         nothing, [](int, int, int side) { return side == 0 ? 28 : 128; }, no_check},
        {"a centred voice is heard at level 15 on both sides", 1,
         [](void *a, std::vector<TorvSound> &v) {
             v.push_back(start_voice(a, filled(0x8000, 200), 1, 0x7fff, 0));
         },
         nothing, [](int, int, int) { return 161; }, no_check},
        {"volume 0 advances silently", 2,
         [&](void *a, std::vector<TorvSound> &v) {
             v.push_back(start_voice(a, long_ramp, 1, 0, LEFT));
         },
         nothing, [](int, int, int) { return 128; },
         [](std::vector<TorvSound> &v) { EXPECT_EQ(torv_sound_get_position(v[0]), 2 * SAMPLES); }},
        {"a restart fades at the midpoint, then starts within the fragment", 2,
         [&](void *a, std::vector<TorvSound> &v) {
             v.push_back(start_voice(a, square, 1, 0x7fff, LEFT));
         },
         [](int, std::vector<TorvSound> &v) { torv_sound_play(v[0]); },
         [&](int f, int s, int side) {
             if (side == 1)
                 return 128;
             if (f == 0)
                 return sq(s);
             return s < 10 ? 60 : sq(s - 10); // bytes 690..699 are low, 700 is high
         },
         [](std::vector<TorvSound> &v) { EXPECT_EQ(torv_sound_get_position(v[0]), SAMPLES - 10); }},
        {"a voice that does not loop stops inside the fragment", 2,
         [](void *a, std::vector<TorvSound> &v) {
             v.push_back(start_voice(a, filled(100, 200), 0, 0x7fff, LEFT));
         },
         nothing, [](int f, int s, int side) { return side == 0 && f == 0 && s < 99 ? 196 : 128; },
         [](std::vector<TorvSound> &v) { EXPECT_EQ(torv_sound_get_position(v[0]), 0); }},
        {"both sides of a centred voice that does not loop play to its end", 2,
         [](void *a, std::vector<TorvSound> &v) {
             v.push_back(start_voice(a, square_wave(100, 10, 200, 56), 0, 0x7fff, 0));
         },
         nothing,
         [](int f, int s, int) { return f == 0 && s < 99 ? ((s / 10) % 2 == 0 ? 161 : 95) : 128; },
         [](std::vector<TorvSound> &v) { EXPECT_EQ(torv_sound_get_position(v[0]), 0); }},
        {"a voice longer than 48 KiB plays straight through", 1,
         [&](void *a, std::vector<TorvSound> &v) {
             v.push_back(start_voice(a, long_ramp, 1, 0x7fff, LEFT));
         },
         nothing,
         [&](int, int s, int side) {
             return side == 0 ? 128 + torv_mixer_level_value(31, long_ramp[s]) : 128;
         },
         [](std::vector<TorvSound> &v) { EXPECT_EQ(torv_sound_get_position(v[0]), SAMPLES); }},
    };
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.what);
        void *audio = torv_audio_open_readback(nullptr, RATE, SAMPLES);
        ASSERT_NE(audio, nullptr);
        std::vector<TorvSound> voices;
        c.setup(audio, voices);
        for (TorvSound v : voices)
            ASSERT_NE(v, nullptr);
        for (int f = 0; f < c.fragments; f++) {
            if (f > 0)
                c.between(f, voices);
            const uint8_t *frame = torv_audio_read_fragment(audio);
            ASSERT_NE(frame, nullptr);
            for (int s = 0; s < SAMPLES; s++)
                for (int side = 0; side < 2; side++)
                    ASSERT_EQ(frame[s * 2 + side], c.expected(f, s, side))
                        << "fragment " << f << " sample " << s << " side " << side;
        }
        c.after(voices);
        for (TorvSound v : voices)
            torv_sound_free(v);
        torv_audio_close(audio);
    }
}

TEST(TorvAudioReadback, OneDriverAtATime)
{
    EXPECT_EQ(torv_audio_open_readback(nullptr, 0, SAMPLES), nullptr);
    EXPECT_EQ(torv_audio_open_readback(nullptr, RATE, 0), nullptr);
    EXPECT_EQ(torv_audio_open_readback(nullptr, -RATE, SAMPLES), nullptr);
    void *audio = torv_audio_open_readback(nullptr, RATE, SAMPLES);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(torv_audio_open_readback(nullptr, RATE, SAMPLES), nullptr);
    EXPECT_EQ(torv_audio_open(nullptr), nullptr);
    EXPECT_EQ(torv_audio_update(audio), 1);
    std::vector<uint8_t> samples = filled(64, 200);
    TorvSound v = torv_sound_create(audio, 64, samples.data(), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(torv_sound_set_rate(v, 0), 0);
    EXPECT_EQ(torv_sound_set_rate(v, 44100), 1);
    torv_sound_free(v);
    torv_audio_close(audio);
    // Nothing is current now: every call is refused and close is harmless.
    torv_audio_close(audio);
    EXPECT_EQ(torv_audio_read_fragment(audio), nullptr);
    EXPECT_EQ(torv_sound_create(audio, 64, samples.data(), 0), nullptr);
    EXPECT_EQ(torv_sound_play(nullptr), 0);
    audio = torv_audio_open_readback(nullptr, 22050, 344);
    ASSERT_NE(audio, nullptr);
    torv_audio_close(audio);
}

TEST(TorvAudioSettings, RateMixaheadAndDeviceBuffer)
{
    struct RateCase {
        int setting, rate, fragment;
    };
    const RateCase rates[] = {
        {22050, 22050, 344}, {44100, 44100, 689}, {8000, 8000, 125},    {192000, 192000, 3000},
        {63, 22050, 344},    {0, 22050, 344},     {-22050, 22050, 344}, {1000000, 22050, 344},
    };
    for (const RateCase &c : rates) {
        int rate = torv_audio_checked_rate(c.setting);
        EXPECT_EQ(rate, c.rate) << c.setting;
        EXPECT_EQ(rate / 64, c.fragment) << c.setting;
    }
    struct MixaheadCase {
        int ms, fragments, logged_ms;
    };
    const MixaheadCase mixaheads[] = {
        {125, 8, 125},         {0, 1, 15},           {-40, 1, 15}, {1000, 32, 500},
        {0x7fffffff, 32, 500}, {-0x7fffffff, 1, 15},
    };
    for (const MixaheadCase &c : mixaheads) {
        int fragments = torv_audio_mixahead_fragments(c.ms);
        EXPECT_EQ(fragments, c.fragments) << c.ms;
        EXPECT_EQ(fragments * 1000 / 64, c.logged_ms) << c.ms;
    }
    EXPECT_EQ(torv_audio_device_samples(344), 256);
    EXPECT_EQ(torv_audio_device_samples(1380), 1024);
    EXPECT_EQ(torv_audio_device_samples(256), 256);
    EXPECT_EQ(torv_audio_device_samples(1), 1);
}

TEST(TorvAudioDevice, UnknownSdlDriverGivesNoAudio)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(torv_audio_open(nullptr), nullptr);
    // Nothing became current: the readback driver still opens.
    void *audio = torv_audio_open_readback(nullptr, RATE, SAMPLES);
    EXPECT_NE(audio, nullptr);
    torv_audio_close(audio);
}

// The dummy device consumes in real time: the thread keeps the queue at mixahead, survives a
// device that stops consuming (the queue is cleared after the reset time), and close returns.
TEST(TorvAudioDevice, DummyDeviceKeepsMixingAndClosesPromptly)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    void *audio = torv_audio_open_driver(&g_torv_waveout_driver, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(torv_audio_open(nullptr), nullptr); // twice without closing
    EXPECT_EQ(torv_audio_open_readback(nullptr, RATE, SAMPLES), nullptr);
    const TorvWaveout &wave = g_torv_waveout;
    EXPECT_EQ(wave.mix.rate, 22050);
    EXPECT_EQ(wave.mix.samples, 344);
    EXPECT_EQ(wave.mixahead, 8);
    EXPECT_EQ(wave.mix.stereo, 1);
    EXPECT_EQ(torv_audio_read_fragment(audio), nullptr);
    EXPECT_EQ(torv_audio_update(audio), 1);

    std::vector<uint8_t> samples = square_wave(0x8000, 50, 220, 40);
    TorvSound v = start_voice(audio, samples, 1, 0x7fff, 0);
    ASSERT_NE(v, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int before = written(wave);
    EXPECT_GT(before, wave.mixahead); // went past the first mixahead and waited on the device
    EXPECT_GT(torv_sound_get_position(v), 0);

    // A paused device stops draining the queue: the thread fills it and waits; only the reset
    // after 1000 ms without progress lets it mix again.
    SDL_PauseAudioDevice(wave.device, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int stuck = written(wave);
    EXPECT_TRUE(wait_for([&] { return written(wave) > stuck; }));

    torv_sound_free(v);
    // Close returns and ends the mixing thread, even on a device that stopped.
    torv_audio_close(audio);
    EXPECT_EQ(wave.open, 0);
    EXPECT_EQ(wave.device, 0u);
}

// The disk device writes exactly what the driver queued: after the leading silence (and any
// silence SDL put in when the queue ran dry) it is the readback mix of the same voice.
TEST(TorvAudioDevice, DiskDeviceOutputEqualsTheReadbackMix)
{
    DiskAudioFile disk;
    ASSERT_TRUE(disk.start());

    // Every byte is far enough from the midpoint to be heard at levels 23 and 7.
    std::vector<uint8_t> samples(4000);
    for (int i = 0; i < 4000; i++)
        samples[i] = (uint8_t)(i % 2 ? 140 + (i * 13) % 110 : 120 - (i * 7) % 110);
    const int pan = -0x4000; // level 23 left, 7 right

    void *audio = torv_audio_open_driver(&g_torv_waveout_driver, nullptr);
    ASSERT_NE(audio, nullptr);
    int rate = g_torv_waveout.mix.rate, fragment = g_torv_waveout.mix.samples;
    int first = written(g_torv_waveout);
    TorvSound v = start_voice(audio, samples, 0, 0x7fff, pan);
    ASSERT_NE(v, nullptr);
    // Until every fragment that holds the voice has left the queue, then a little for the disk.
    int needed = first + 4000 / fragment + 2 + g_torv_waveout.mixahead + 2;
    EXPECT_TRUE(wait_for([&] { return written(g_torv_waveout) >= needed; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    torv_sound_free(v);
    torv_audio_close(audio);

    std::vector<uint8_t> file = disk.bytes();

    audio = torv_audio_open_readback(nullptr, rate, fragment);
    ASSERT_NE(audio, nullptr);
    v = start_voice(audio, samples, 0, 0x7fff, pan);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> mixed;
    for (int n = 0; n < 4000 / fragment + 2; n++) {
        const uint8_t *out = torv_audio_read_fragment(audio);
        mixed.insert(mixed.end(), out, out + fragment * 2);
    }
    torv_sound_free(v);
    torv_audio_close(audio);

    auto sounding = [](const std::vector<uint8_t> &bytes) {
        std::vector<uint8_t> kept;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i] != 128 || bytes[i + 1] != 128) {
                kept.push_back(bytes[i]);
                kept.push_back(bytes[i + 1]);
            }
        return kept;
    };
    std::vector<uint8_t> expected = sounding(mixed);
    ASSERT_EQ(expected.size(),
              3999u * 2); // the last byte of a voice that does not loop is not heard
    EXPECT_EQ(sounding(file), expected);
}

// The options are read once per process, so each case runs this test again in a fresh
// process (KESTRUN_AUDIO_CASE names the case) under its own TORV_OPTIONS; the parent then reads
// the child's log.
TEST(TorvAudioOptions, OptionsChooseAndShapeTheDriver)
{
    struct Case {
        const char *options;
        std::function<void()> check; // run in the child
        std::vector<const char *> logged;
        std::vector<const char *> not_logged;
    };
    const Case cases[] = {
        {"[dsnd:no][waveout:no]",
         [] { EXPECT_EQ(torv_audio_open(nullptr), nullptr); },
         {},
         {"Opening waveOut audio", "Opening per-voice audio"}},
        {"[sound-channels:4]",
         [] {
             // The per-voice driver comes first and does without the mixer's settings.
             void *audio = torv_audio_open(nullptr);
             ASSERT_NE(audio, nullptr);
             EXPECT_EQ(g_torv_waveout.open, 0);
             std::vector<uint8_t> samples = filled(64, 200);
             TorvSound v = torv_sound_create(audio, 64, samples.data(), 0);
             ASSERT_NE(v, nullptr);
             EXPECT_EQ(torv_sound_set_pan(v, -0x8000), 1);
             EXPECT_EQ(((TorvDsoundVoice *)(void *)v)->pan, -0x7fff);
             torv_sound_free(v);
             torv_audio_close(audio);
         },
         {"Opening per-voice audio...\n", "Audio opened!\n", "Closing audio\n"},
         {"Opening waveOut audio", "Waveout"}},
        {"[dsnd:no][sound-rate:44100][sound-mixahead:1000][sound-channels:4]",
         [] {
             void *audio = torv_audio_open(nullptr);
             ASSERT_NE(audio, nullptr);
             EXPECT_EQ(g_torv_waveout.mix.rate, 44100);
             EXPECT_EQ(g_torv_waveout.mix.samples, 689);
             EXPECT_EQ(g_torv_waveout.mixahead, 32);
             EXPECT_EQ(g_torv_waveout.mix.voice_budget, 4);
             torv_audio_close(audio);
         },
         {"Opening waveOut audio...\n", "Found a ", "Waveout rate: 44100\n",
          "Waveout channels: 4\n", "Waveout mixahead: 500\n", "Audio opened!\n",
          "Audio thread begin\n", "Closing audio\n", "Audio thread end\n"},
         {"unrecognized"}},
        {"[dsnd:no][sound-rate:40][sound-mixahead:0]",
         [] {
             void *audio = torv_audio_open(nullptr);
             ASSERT_NE(audio, nullptr);
             EXPECT_EQ(g_torv_waveout.mix.rate, 22050);
             EXPECT_EQ(g_torv_waveout.mix.samples, 344);
             EXPECT_EQ(g_torv_waveout.mixahead, 1);
             torv_audio_close(audio);
         },
         {"unrecognized setting for sound-rate\n", "Waveout rate: 22050\n",
          "Waveout mixahead: 15\n"},
         {}},
    };
    const int count = (int)(sizeof cases / sizeof cases[0]);
    if (const char *child = getenv("KESTRUN_AUDIO_CASE")) {
        int index = atoi(child);
        ASSERT_TRUE(index >= 0 && index < count);
        cases[index].check();
        return;
    }
    for (int index = 0; index < count; index++) {
        const Case &c = cases[index];
        SCOPED_TRACE(c.options);
        char path[] = "/tmp/kestrun-audio-log-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(run_child_case(index, c.options, path), 0);
        std::string log = test_file_text(path);
        unlink(path);
        for (const char *line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        for (const char *line : c.not_logged)
            EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    }
}
