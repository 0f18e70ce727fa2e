// Tests of the per-voice audio driver: the decibel law, voice calls, writes, lost buffers, the
// float mix, and a voice recorded through SDL's disk device.
#include "platform/torv_audio.h"
#include "platform/torv_dsound.h"
#include "tests/support/disk_audio.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TorvDsoundVoice *dsound(TorvSound voice)
{
    return (TorvDsoundVoice *)(void *)voice;
}

std::vector<uint8_t> bytes_of(const uint8_t *at, int length)
{
    return std::vector<uint8_t>(at, at + length);
}

// The buffer's memory and the kept copy of a voice.
std::vector<uint8_t> memory_of(TorvSound voice)
{
    return bytes_of(dsound(voice)->buffer->memory->bytes, dsound(voice)->buffer->memory->length);
}

std::vector<uint8_t> copy_of(TorvSound voice)
{
    return bytes_of(dsound(voice)->copy->bytes, dsound(voice)->copy->length);
}

// 10^(hundredths of a decibel / 2000)
double db(int hundredths)
{
    return pow(10.0, hundredths / 2000.0);
}

// The driver on SDL's dummy device with its callback held, so a test mixes by hand.
class DsoundDevice : public ::testing::Test {
  protected:
    TorvDsound *driver = nullptr;

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        driver = (TorvDsound *)torv_audio_open_driver(&g_torv_dsound_driver, nullptr);
        ASSERT_NE(driver, nullptr);
        SDL_PauseAudioDevice(driver->device, 1);
    }

    void TearDown() override
    {
        if (driver)
            torv_audio_close(driver);
    }

    TorvSound voice(const std::vector<uint8_t> &samples, int rate = 0)
    {
        return torv_sound_create(driver, (int)samples.size(), samples.data(), rate);
    }

    std::vector<float> mix(int frames)
    {
        std::vector<float> out((size_t)frames * 2, -5.0f);
        torv_dsound_mix(driver, out.data(), frames);
        return out;
    }
};

} // namespace

TEST(DsoundLaw, GainTable)
{
    struct Case {
        int x, gain;
    } cases[] = {
        {-1, -10000},  {-100000, -10000}, {0, -10000},     {31, -6145}, // T[0] + (3980 x 31 >> 5)
        {32, -6020},   {48, -5719},       {0x2000, -1204}, {0x4000, -602},
        {16383, -603}, {0x7fff, 0},       {0x8000, 0},     {0x7fffffff, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(torv_dsound_gain(c.x), c.gain) << c.x;
}

TEST(DsoundLaw, VolumeAndPanApplied)
{
    struct Case {
        int volume, pan;
        int volume_db, pan_db;
    } cases[] = {
        {0x7fff, 0, -603, 0},             // centred: half the volume value, about -6 dB
        {0x7fff, -0x4000, -250, -603},    //
        {0x7fff, 0x4000, -250, 603},      //
        {0x7fff, -0x7fff, 0, -10000},     // fully left: the full value, the right side silent
        {0x7fff, 0x7fff, 0, 10000},       //
        {0x10000, 0, 0, 0},               // above 0x7fff: the gain of a large amount is 0
        {0x7fffffff, -0x7fff, 0, -10000}, // no overflow on the way
        {0x7fff, -0x7fffffff - 1, 0, -10000},
        {0, 0, -10000, 0},  //
        {-5, 0, -10000, 0}, //
        {-0x7fffffff, 0x7fff, -10000, 10000},
    };
    for (const Case &c : cases) {
        int volume_db = 1, pan_db = 1;
        torv_dsound_levels(c.volume, c.pan, &volume_db, &pan_db);
        EXPECT_EQ(volume_db, c.volume_db) << c.volume << " " << c.pan;
        EXPECT_EQ(pan_db, c.pan_db) << c.volume << " " << c.pan;
    }
}

TEST_F(DsoundDevice, VoiceSettingsAreStoredAndApplied)
{
    std::vector<uint8_t> samples(256, 200);
    TorvSound free_rate = voice(samples);
    TorvSound fixed_rate = voice(samples, 11025);
    ASSERT_NE(free_rate, nullptr);
    ASSERT_NE(fixed_rate, nullptr);
    EXPECT_EQ(voice(samples, 50), nullptr);
    EXPECT_EQ(torv_sound_create(driver, 0, samples.data(), 0), nullptr);
    EXPECT_EQ(torv_sound_create(nullptr, 256, samples.data(), 0), nullptr);

    // Rate 0 plays at 22050 Hz and may change; a given rate stays.
    EXPECT_EQ(dsound(free_rate)->buffer->rate, 22050);
    EXPECT_EQ(torv_sound_set_rate(free_rate, 44100), 1);
    EXPECT_EQ(dsound(free_rate)->buffer->rate, 44100);
    EXPECT_EQ(torv_sound_set_rate(free_rate, 99), 0);
    EXPECT_EQ(torv_sound_set_rate(free_rate, 200001), 0);
    EXPECT_EQ(dsound(free_rate)->buffer->rate, 44100);
    EXPECT_EQ(dsound(fixed_rate)->buffer->rate, 11025);
    EXPECT_EQ(torv_sound_set_rate(fixed_rate, 22050), 0);
    EXPECT_EQ(dsound(fixed_rate)->buffer->rate, 11025);

    TorvDsoundVoice *v = dsound(free_rate);
    EXPECT_EQ(v->volume, 0x7fff);
    EXPECT_EQ(v->pan, 0);
    struct Step {
        int set_volume, volume; // set_volume < 0: set the pan instead
        int set_pan, pan;
        int volume_db, pan_db;
    } steps[] = {
        {0x7fff, 0x7fff, 0, 0, -603, 0},
        {-1, 0x7fff, -0x8000, -0x7fff, 0, -10000}, // stored as -0x7fff, not -0x8000
        {-1, 0x7fff, 0x12345, 0x7fff, 0, 10000},
        {-1, 0x7fff, -0x4000, -0x4000, -250, -603},
        {0x20000, 0x20000, -0x4000, -0x4000, 0, -603}, // stored unchanged
    };
    for (const Step &s : steps) {
        if (s.set_volume >= 0)
            EXPECT_EQ(torv_sound_set_volume(free_rate, s.set_volume), 1);
        else
            EXPECT_EQ(torv_sound_set_pan(free_rate, s.set_pan), 1);
        EXPECT_EQ(v->volume, s.volume);
        EXPECT_EQ(v->pan, s.pan);
        EXPECT_EQ(v->buffer->volume_db, s.volume_db);
        EXPECT_EQ(v->buffer->pan_db, s.pan_db);
    }

    // A clone shares the samples and the loop flag, plays the same memory and has its own
    // volume and pan.
    torv_sound_set_loop(free_rate, 1);
    TorvSound clone = torv_sound_clone(free_rate);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(dsound(clone)->copy, v->copy);
    EXPECT_EQ(v->copy->refs, 2);
    EXPECT_EQ(dsound(clone)->buffer->memory, v->buffer->memory);
    EXPECT_EQ(dsound(clone)->flags & TORV_DSOUND_LOOP, TORV_DSOUND_LOOP);
    EXPECT_EQ(dsound(clone)->volume, 0);
    EXPECT_EQ(dsound(clone)->pan, 0);
    EXPECT_EQ(dsound(clone)->buffer->rate, 44100);
    torv_sound_free(free_rate);
    EXPECT_EQ(dsound(clone)->copy->refs, 1);
    EXPECT_EQ(memory_of(clone), samples); // still there for the clone
    torv_sound_free(clone);
    torv_sound_free(fixed_rate);
}

TEST_F(DsoundDevice, WritesWrapAndKeepTheirLastBytes)
{
    const int L = 16;
    std::vector<uint8_t> bytes(40);
    for (int i = 0; i < 40; i++)
        bytes[i] = (uint8_t)(i + 1);
    struct Case {
        const char *what;
        int length, offset;
        std::vector<int> expected; // the voice afterwards (0 = untouched, 128)
    } cases[] = {
        {"inside", 3, 5, {0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"across the end", 5, 14, {3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {"offset at the end", 2, 16, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"offset past the end", 2, 35, {0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative offset", 2, -1, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // 20 bytes at 3: the first 4 are dropped and the last 16 land from offset 7 on.
        {"longer than the voice",
         20,
         3,
         {14, 15, 16, 17, 18, 19, 20, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {"nothing", 0, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TorvSound v = voice(std::vector<uint8_t>(L, 128));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(torv_sound_write(v, c.length, bytes.data(), c.offset), 1);
        std::vector<uint8_t> expected(L);
        for (int i = 0; i < L; i++)
            expected[i] = c.expected[i] ? (uint8_t)c.expected[i] : 128;
        EXPECT_EQ(copy_of(v), expected);
        EXPECT_EQ(memory_of(v), expected);
        torv_sound_free(v);
    }
}

TEST_F(DsoundDevice, LostBufferIsRefilledFromTheKeptCopy)
{
    std::vector<uint8_t> samples(64);
    for (int i = 0; i < 64; i++)
        samples[i] = (uint8_t)(100 + i);
    TorvSound v = voice(samples);
    ASSERT_NE(v, nullptr);
    torv_sound_set_loop(v, 1);

    // Play notices the loss: the buffer is filled again, and it starts only at the next play.
    torv_dsound_lose_buffer(dsound(v));
    EXPECT_EQ(torv_sound_play(v), 0);
    EXPECT_EQ(dsound(v)->buffer->playing, 0);
    EXPECT_EQ(memory_of(v), samples);
    EXPECT_EQ(torv_sound_play(v), 1);
    EXPECT_EQ(dsound(v)->buffer->playing, 1);
    EXPECT_EQ(dsound(v)->buffer->looping, 1);

    // A write to a lost buffer restores it with everything kept, the new bytes included.
    torv_dsound_lose_buffer(dsound(v));
    const uint8_t fresh[3] = {7, 8, 9};
    EXPECT_EQ(torv_sound_write(v, 3, fresh, 62), 1);
    samples[62] = 7;
    samples[63] = 8;
    samples[0] = 9;
    EXPECT_EQ(copy_of(v), samples);
    EXPECT_EQ(memory_of(v), samples);
    EXPECT_EQ(dsound(v)->buffer->memory->lost, 0);
    torv_sound_free(v);
}

TEST_F(DsoundDevice, MixFollowsRateVolumeAndPan)
{
    // Byte 192 is +0.5; a voice at 22050 Hz moves half a byte per output frame at 44100.
    ASSERT_EQ(driver->rate, 44100);
    TorvSound v = voice(std::vector<uint8_t>(1000, 192));
    ASSERT_NE(v, nullptr);
    std::vector<float> out = mix(64);
    for (float f : out)
        EXPECT_EQ(f, 0.0f); // nothing plays yet

    torv_sound_set_volume(v, 0x7fff);
    torv_sound_set_pan(v, -0x4000);
    torv_sound_play(v);
    out = mix(1000);
    EXPECT_NEAR(out[0], 0.5 * db(-250), 1e-5);
    EXPECT_NEAR(out[1], 0.5 * db(-250) * db(-603), 1e-5);
    EXPECT_EQ(torv_sound_get_position(v), 500);

    // Not looping: it ends inside the next mix, stops there, and its position goes back to 0.
    out = mix(1200);
    EXPECT_NEAR(out[2 * 999], 0.5 * db(-250), 1e-5);
    EXPECT_EQ(out[2 * 1000], 0.0f);
    EXPECT_EQ(dsound(v)->buffer->playing, 0);
    EXPECT_EQ(torv_sound_get_position(v), 0);

    // Looping at the output rate, centred; between bytes the sample is interpolated.
    std::vector<uint8_t> ramp = {128, 192, 128, 64};
    TorvSound r = voice(ramp);
    ASSERT_NE(r, nullptr);
    torv_sound_set_loop(r, 1);
    torv_sound_set_volume(r, 0x7fff);
    torv_sound_play(r);
    out = mix(16);
    const double expected[8] = {0, 0.25, 0.5, 0.25, 0, -0.25, -0.5, -0.25};
    for (int s = 0; s < 16; s++) {
        EXPECT_NEAR(out[2 * s], expected[s % 8] * db(-603), 1e-5) << s;
        EXPECT_NEAR(out[2 * s + 1], out[2 * s], 1e-7) << s;
    }
    EXPECT_EQ(torv_sound_get_position(r), 0); // 16 frames of half a byte: back at the start
    torv_sound_stop(r);
    EXPECT_EQ(torv_sound_get_position(r), 0);

    // Sums past full scale are clamped.
    TorvSound loud[3];
    for (TorvSound &l : loud) {
        l = voice(std::vector<uint8_t>(100, 255), 44100);
        ASSERT_NE(l, nullptr);
        torv_sound_set_loop(l, 1);
        torv_sound_set_pan(l, -0x7fff);
        torv_sound_play(l);
    }
    out = mix(10);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    for (TorvSound l : loud)
        torv_sound_free(l);
    torv_sound_free(r);
    torv_sound_free(v);
}

// SDL's disk device records what the driver sends: a voice written by the ring writes the game
// makes, played at 22050 Hz and panned left, comes out at the law's level on each side and at the
// written pitch.
TEST(DsoundDisk, RecordedVoiceHasTheExpectedLevelAndBalance)
{
    DiskAudioFile disk;
    ASSERT_TRUE(disk.start());

    void *audio = torv_audio_open(nullptr); // the per-voice driver comes first
    ASSERT_NE(audio, nullptr);
    const int L = 0x8000, PERIOD = 50; // 441 Hz at 22050
    const double AMPLITUDE = 100.0 / 128;
    std::vector<uint8_t> silence(L, 128);
    TorvSound v = torv_sound_create(audio, L, silence.data(), 0);
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> wave(L);
    for (int i = 0; i < L; i++)
        wave[i] = (uint8_t)lrint(128 + 100 * sin(2 * M_PI * i / PERIOD));
    for (int at = 0; at < L; at += 4410) // in pieces, as engine sound writes
        EXPECT_EQ(torv_sound_write(v, std::min(4410, L - at), wave.data() + at, at), 1);
    torv_sound_set_loop(v, 1);
    torv_sound_set_volume(v, 0x7fff);
    torv_sound_set_pan(v, -0x4000);
    EXPECT_EQ(torv_sound_play(v), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    torv_sound_free(v);
    torv_audio_close(audio);

    // The device takes float stereo as it is: the file is the mix itself.
    std::vector<uint8_t> raw = disk.bytes();
    std::vector<float> file(raw.size() / sizeof(float));
    memcpy(file.data(), raw.data(), file.size() * sizeof(float));

    // The sounding frames, from the first one that is not silent.
    size_t first = 0;
    while (first < file.size() && file[first] == 0 && file[first + 1] == 0)
        first += 2;
    size_t frames = (file.size() - first) / 2;
    ASSERT_GE(frames, 8820u) << "less than 0.2 s recorded";
    frames = 8820;
    double sum[2] = {0, 0};
    int crossings = 0;
    for (size_t s = 0; s < frames; s++) {
        for (int side = 0; side < 2; side++)
            sum[side] += (double)file[first + 2 * s + side] * file[first + 2 * s + side];
        if (s > 0 && (file[first + 2 * s] >= 0) != (file[first + 2 * s - 2] >= 0))
            crossings++;
    }
    double rms_left = sqrt(sum[0] / frames), rms_right = sqrt(sum[1] / frames);
    double sine_rms = AMPLITUDE / sqrt(2.0);
    EXPECT_NEAR(rms_left, sine_rms * db(-250), 0.01);
    EXPECT_NEAR(rms_right, sine_rms * db(-250) * db(-603), 0.01);
    EXPECT_NEAR(rms_right / rms_left, db(-603), 0.005);
    // 441 Hz over 0.2 s: 88 periods, two crossings each.
    EXPECT_NEAR(crossings, 2 * 88, 3);
}
