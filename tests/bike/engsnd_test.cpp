// Tests of the engine sound: built-in sets, ".braap" and sound-table files (hostile ones too), the
// first call's sample count, the cycle rate, the camera table and a recorded run whose pitch
// follows the engine speed.
#include "bike/engsnd.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/msg.h"
#include "engine/gfx/view.h"
#include "engine/vfs/vfs.h"
#include "tests/bike/bike_test_world.h"
#include "tests/support/global_guard.h"
#include "tests/support/sound_measure.h"
#include "tests/support/temp_folder.h"

namespace {

// Equals 60 / (2 pi), from radians per second to revolutions per minute; 628.3 rad/s is 6000 rpm.
const float RPM_PER_RAD_S = 9.549296585513721f;

// Stays null until a test calls open_readback(). The sound code gets at it through the
// g_engsnd_audio hook, so a test that wants a voice has to open the driver before engsnd_init().
void *s_audio;
void *test_audio(void)
{
    return s_audio;
}

// A bike of one model in a private home folder ($XDG_DATA_HOME/Kestrun/ and KQ_HOME), with the
// readback driver open when a test asks for it.
class EngineSoundTest : public BikeTestWorld {
  protected:
    explicit EngineSoundTest(const char *model = "crf450(2013)") : BikeTestWorld(model) {}

    // Starts every test with the camera at the origin, at rest and unrotated, so that loudness,
    // rate and pan have a known starting point. The audio hook is set before any test can call
    // engsnd_init().
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        ASSERT_TRUE(home.make(true, "engsnd"));
        root = home.root;
        user = home.user;
        memset(g_camera_pos, 0, sizeof g_camera_pos);
        memset(g_camera_vel, 0, sizeof g_camera_vel);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(g_camera_matrix, identity, sizeof identity);
        g_engsnd_audio = test_audio;
        sound.reset(new EngineSound());
    }

    // Goes from user to provider: the voice is freed while its audio driver is still open, then
    // the driver is closed and the hook cleared. The tables go last of the sound data, as the
    // voices hold pointers into their samples.
    void TearDown() override
    {
        if (sound->voice)
            torv_sound_free(sound->voice);
        if (s_audio)
            torv_audio_close(s_audio);
        s_audio = nullptr;
        g_engsnd_audio = nullptr;
        engsnd_free_tables();
        home.remove();
        BikeTestWorld::TearDown();
    }

    void open_readback()
    {
        s_audio = torv_audio_open_readback(nullptr, ENGSND_RATE, FRAGMENT);
        ASSERT_NE(s_audio, nullptr);
    }

    // Writes a file under the user folder ("@" + rel names it).
    void put(const std::string &rel, const std::string &data)
    {
        // The name is appended as it stands, with no separator added. An existing file is
        // replaced, which the table-driven tests use to write a new text under the same name in
        // each round.
        std::string path = user + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }

    // A raw sample file of `n` samples of a sine with `cycles` periods.
    void put_samples(const std::string &rel, int n, int cycles = 1)
    {
        std::string data;
        for (int i = 0; i < n; i++) {
            // Samples are 16-bit, low byte first. The value is made unsigned before the shift so
            // that the high byte of a negative sample comes out without sign extension. The peak
            // of 20000 reads back as about 0.61 of full scale.
            int16_t v = (int16_t)(20000 * sin(2 * M_PI * cycles * i / n));
            data.push_back((char)(v & 0xff));
            data.push_back((char)((uint16_t)v >> 8));
        }
        put(rel, data);
    }

    // The bike keeps its engine speed in radians per second, while the tests and the sound
    // settings speak of rpm.
    void set_rpm(float rpm) { bike->engine_speed = rpm / RPM_PER_RAD_S; }

    // Same torque at every speed and throttle.
    void set_torque(float torque)
    {
        for (int i = 0; i < BIKEDEF_TORQUE_POINTS; i++)
            bike->def.coast_torque[i] = bike->def.full_torque[i] = torque;
    }

    // Looks behind the public sound handle at the mixer's own record, to read the rate, volume and
    // pan that were really set. Only valid when the driver was open at engsnd_init(), since the
    // voice is null otherwise.
    TorvMixVoice *mix_voice() { return (TorvMixVoice *)(void *)sound->voice; }

    // Runs `seconds` of play: synthesis, then one mixed fragment; returns the left channel.
    std::vector<float> record(double seconds)
    {
        return sound_record(bike.get(), sound.get(), s_audio, seconds, FRAGMENT);
    }

    static const int FRAGMENT = 441; // 10 ms
    TestHome home;
    std::string root, user;
    GlobalGuard<decltype(g_camera_pos)> camera_pos{g_camera_pos};
    GlobalGuard<decltype(g_camera_vel)> camera_vel{g_camera_vel};
    GlobalGuard<decltype(g_camera_matrix)> camera_matrix{g_camera_matrix};
    std::unique_ptr<EngineSound> sound;
};

// The rs50cr gets the two-stroke set too, but reaches full load at a torque of 1.5 instead of the
// 3.5 of the cr125.
class EngineSoundFifty : public EngineSoundTest {
  protected:
    EngineSoundFifty() : EngineSoundTest("rs50cr") {}
};

class EngineSoundTwoStroke : public EngineSoundTest {
  protected:
    EngineSoundTwoStroke() : EngineSoundTest("cr125") {}
};

// No driver is open and the home folder is empty, so this pins the built-in values that the file
// tests later compare with.
TEST_F(EngineSoundTest, FourStrokeSetWithoutFiles)
{
    engsnd_init(sound.get(), bike.get(), nullptr);
    const EngineSoundParams &p = sound->params;
    EXPECT_STREQ(p.table->name, "default_four_stroke");
    // One firing every two revolutions, as a four-stroke cycle takes two turns of the crank.
    EXPECT_EQ(p.firings_per_rev, 0.5f);
    EXPECT_EQ(p.low_torque, -2.5f);
    EXPECT_EQ(p.high_torque, 2.5f);
    EXPECT_EQ(p.min_rpm, 1000.0f);
    EXPECT_EQ(p.bias_count, 1);
    EXPECT_EQ(p.scale[0], 1.0f);
    // The pipe 5 ft long: the first tap twice 5 ft at the speed of sound back, the last 0.918 ft
    // shorter.
    EXPECT_EQ(p.tap_delay[0], ENGSND_RING - 386);
    // A delay is stored as the ring length less the samples to go back, so adding it and wrapping
    // lands that far behind. The first tap is 441000 / 1140.63 = 386 samples back, and the last,
    // at 4.0818 ft, is 315 back.
    EXPECT_EQ(p.tap_delay[15], ENGSND_RING - (int)(2 * 44100 * (5 - 0.9182072f) / 1140.63f));
    // The total reflection of -0.85 is shared equally by the 16 taps, about -0.053 each.
    EXPECT_FLOAT_EQ(p.tap_gain[3], -0.85f / 16);
    EXPECT_EQ(sound->voice, nullptr) << "no audio, no voice";
    EXPECT_EQ(sound->write_pos, 11025);
    // The pointers are compared, not the contents: a voice plays straight from the table's memory,
    // so the table has to outlive it.
    EXPECT_EQ(sound->voices[0].samples, p.table->cells[0].samples);

    // Without a bike: the four-stroke set too.
    std::unique_ptr<EngineSound> other(new EngineSound());
    engsnd_init(other.get(), nullptr, nullptr);
    EXPECT_EQ(other->params.table, p.table);
}

TEST_F(EngineSoundFifty, FiftyLoadIsFullAtOneAndAHalf)
{
    engsnd_init(sound.get(), bike.get(), nullptr);
    EXPECT_STREQ(sound->params.table->name, "default_two_stroke");
    EXPECT_EQ(sound->params.high_torque, 1.5f);
    set_rpm(6000);
    set_torque(1.5f);
    engsnd_synth(bike.get(), sound.get(), 1);
    // Checked first because the gains below say something about the load only once an engine cycle
    // has begun.
    ASSERT_GT(sound->cycle_count, 0);
    // The load column 1 takes all: voices 2 and 3 play the loud cell.
    EXPECT_FLOAT_EQ(sound->voices[2].gain + sound->voices[3].gain, 1.0f);
}

// The expected share 5 / 7 is a linear blend from -3.5 to 3.5 at a torque of 1.5: (1.5 + 3.5) / 7.
// The gains of voices 2 and 3 are added because the two share the loaded column between
// neighbouring engine speeds.
TEST_F(EngineSoundTwoStroke, TwoStrokeLoadBlendsTheColumns)
{
    engsnd_init(sound.get(), bike.get(), nullptr);
    EXPECT_EQ(sound->params.firings_per_rev, 1.0f);
    EXPECT_EQ(sound->params.high_torque, 3.5f);
    set_rpm(6000);
    set_torque(1.5f);
    engsnd_synth(bike.get(), sound.get(), 1);
    engsnd_synth(bike.get(), sound.get(), 1); // every cycle of this call at 6000 rpm
    ASSERT_GT(sound->cycle_count, 0);
    EXPECT_NEAR(sound->voices[2].gain + sound->voices[3].gain, 5.0f / 7.0f, 1e-6);
    EXPECT_EQ(sound->cycle_freq, 100.0f) << "6000 rpm, one firing a revolution";
}

// Follows the write position while the play position stands still at 0. The batch limit of 8820
// samples is 0.2 s, and the wanted lead of 4410 is 0.1 s.
TEST_F(EngineSoundTest, FirstCallMakesAtMostOneBatch)
{
    open_readback();
    engsnd_init(sound.get(), bike.get(), nullptr);
    ASSERT_NE(sound->voice, nullptr);
    EXPECT_EQ(torv_sound_get_position(sound->voice), 0);
    // (0 + 4410 - 11025) mod 32768 = 26153 samples wanted, cut to 8820.
    engsnd_synth(bike.get(), sound.get(), 1);
    EXPECT_EQ(sound->write_pos, 11025 + 8820);
    // The next call still catches up by one batch; once 0.1 s ahead of the play position it
    // makes only what was played.
    engsnd_synth(bike.get(), sound.get(), 1);
    // This is 28665, still short of the ring's end. The distance left to the target is (4410 -
    // 28665) mod 32768 = 8513, less than a batch, so the next call arrives exactly and the other
    // three in the loop below add nothing.
    EXPECT_EQ(sound->write_pos, (11025 + 2 * 8820) % ENGSND_RING);
    for (int i = 0; i < 4; i++)
        engsnd_synth(bike.get(), sound.get(), 1);
    EXPECT_EQ(sound->write_pos, ENGSND_LEAD);
    // Mixing one fragment moves the play position on by 441 samples, and the target moves with it.
    torv_audio_read_fragment(s_audio);
    engsnd_synth(bike.get(), sound.get(), 1);
    EXPECT_EQ(sound->write_pos, ENGSND_LEAD + FRAGMENT);
}

// Runs without audio. Putting the write position back to 11025 before each call makes the call
// produce a full batch again, so the cycles can be counted over a known 0.2 s.
TEST_F(EngineSoundTest, CycleRateFollowsTheEngineSpeed)
{
    engsnd_init(sound.get(), bike.get(), nullptr);
    struct {
        float rpm;
        float hz; // four-stroke: one cycle every two revolutions
    } cases[] = {
        {6000, 50}, {12000, 100}, {3000, 25}, {500, 1000 * 0.5f / 60}, {0, 1000 * 0.5f / 60}};
    // The rates are rpm / 60 * 0.5, so 6000 rpm gives 50 Hz. Speeds of 500 and 0 rpm are both
    // lifted to the minimum of 1000 rpm, which gives 8.33 Hz.
    for (const auto &c : cases) {
        set_rpm(c.rpm);
        sound->last_rpm = c.rpm;
        sound->write_pos = 11025;
        engsnd_synth(bike.get(), sound.get(), 1); // settles on the new speed
        int before = sound->cycle_count;
        sound->write_pos = 11025;
        engsnd_synth(bike.get(), sound.get(), 1); // 8820 samples: 0.2 s
        EXPECT_FLOAT_EQ(sound->cycle_freq, c.hz) << c.rpm;
        // Cycles are counted whole, and the batch may begin and end inside one, hence the
        // tolerance of 1: 50 Hz gives 10 cycles in 0.2 s, 8.33 Hz only 1.67.
        EXPECT_NEAR(sound->cycle_count - before, c.hz * 0.2f, 1.0f) << c.rpm;
    }
}

TEST_F(EngineSoundTest, CameraTable)
{
    open_readback();
    engsnd_init(sound.get(), bike.get(), nullptr);
    const float C = 1140.63f;
    struct Case {
        const char *what;
        float bike_vel[3];
        float cam_pos[3];
        float cam_vel[3];
        float volume;
        // The Doppler shift is applied to the play rate. A source leaving at c / 2 gives 44100 /
        // 1.5 = 29400, a camera closing at c / 2 gives 44100 * 1.5 = 66150, and the lowest factor
        // of 1/8 gives 5512.
        int rate;
        // Beyond 1 ft the values fit 32767 * 48 / (47 + distance): 49 ft gives 48 / 96, a half; 97
        // ft gives 48 / 144, a third; and 10 ft gives 48 / 57, or 27593. At the camera itself it
        // is full.
        int loudness;
        // Negative is left: the bike stays at the origin, so a camera moved to positive x has it
        // on its left side. Offsets along y or z alone leave the sound in the middle.
        int pan;
    } cases[] = {
        {"at the camera", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 32767, 0},
        {"49 ft to the right", {0, 0, 0}, {49, 0, 0}, {0, 0, 0}, 1, 44100, 16383, -32767},
        {"97 ft behind", {0, 0, 0}, {0, 0, 97}, {0, 0, 0}, 1, 44100, 10922, 0},
        {"half volume", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.5f, 44100, 16383, 0},
        {"approaching at 0.9 c", {0.9f * C, 0, 0}, {10, 0, 0}, {0, 0, 0}, 1, 5512, 27593, -32767},
        {"going away at c / 2", {-0.5f * C, 0, 0}, {10, 0, 0}, {0, 0, 0}, 1, 29400, 27593, -32767},
        {"camera closing at c / 2", {0, 0, 0}, {0, 10, 0}, {0, -0.5f * C, 0}, 1, 66150, 27593, 0},
        // Both at the speed of sound along the line: 0 / 0, taken as the lowest factor.
        {"both at c", {C, 0, 0}, {10, 0, 0}, {C, 0, 0}, 1, 5512, 27593, -32767},
        {"camera at no number", {0, 0, 0}, {NAN, 0, 0}, {0, 0, 0}, 1, 5512, 32767, 0},
    };
    // Each round sets the bike's velocity and the whole camera state, so nothing is left over from
    // the case before. One call of engsnd_synth() is enough to bring the voice's rate, volume and
    // pan up to date.
    for (const Case &c : cases) {
        dBodySetLinearVel(bike->body[BODY_FRAME], c.bike_vel[0], c.bike_vel[1], c.bike_vel[2]);
        memcpy(g_camera_pos, c.cam_pos, sizeof g_camera_pos);
        memcpy(g_camera_vel, c.cam_vel, sizeof g_camera_vel);
        engsnd_synth(bike.get(), sound.get(), c.volume);
        EXPECT_NEAR(mix_voice()->play_rate, c.rate, 1) << c.what;
        EXPECT_EQ(mix_voice()->volume, c.loudness) << c.what;
        EXPECT_EQ(mix_voice()->pan, c.pan) << c.what;
    }
    // The last case left the camera's x at NAN. It is put back to 0 below, so that the bike would
    // be heard at full loudness and the silence can only come from the gain.
    sound->gain = 0; // a rider whose recording has ended
    g_camera_pos[0] = 0;
    engsnd_synth(bike.get(), sound.get(), 1);
    EXPECT_EQ(mix_voice()->volume, 0);
}

TEST_F(EngineSoundTest, RecordedPitchFollowsTheEngineSpeed)
{
    open_readback();
    engsnd_init(sound.get(), bike.get(), nullptr);
    // No pipe: the cycles alone.
    engsnd_set_pipe(&sound->params, 1, 1, 0, 0, ENGSND_TAPS - 1);
    // 10 is far above the high torque of 2.5, so the load stays at its upper end and only the
    // engine speed differs between the runs.
    set_torque(10); // full load
    struct {
        float rpm;
        double dominant;
    } runs[] = {{4000, 0}, {6000, 0}, {9000, 0}};
    // Taken by reference, as each round stores its strongest frequency in the table for the ratios
    // checked after the loop.
    for (auto &run : runs) {
        set_rpm(run.rpm);
        // Up to 0.1 s of sound made at the previous speed is still waiting ahead of the play
        // position. Playing 0.3 s and dropping it keeps that out of the measurement.
        record(0.3); // settle
        std::vector<float> x = record(1.0);
        ASSERT_EQ(x.size(), (size_t)ENGSND_RATE);
        run.dominant = dominant_frequency(x, 10, 2000);
        // Gives 33.3, 50 and 75 Hz, that is periods of 1323, 882 and 588 samples, all inside the
        // 200 to 1500 searched below.
        double cycle = run.rpm * 0.5 / 60;
        int period = best_period(x, 200, 1500);
        double level = rms(x);
        printf("%.0f rpm: cycle %.1f Hz, dominant %.1f Hz (harmonic %.2f), period %d samples, "
               "level %.1f of 127\n",
               run.rpm, cycle, run.dominant, run.dominant / cycle, period, level);
        // One engine cycle repeats: its length in samples is the period.
        EXPECT_NEAR(period, ENGSND_RATE / cycle, 2) << run.rpm;
        EXPECT_GT(level, 2.0) << "audible";
        // The strongest line is a harmonic of the engine cycle.
        double harmonic = run.dominant / cycle;
        EXPECT_NEAR(harmonic, round(harmonic), 0.05) << run.rpm;
        EXPECT_GE(round(harmonic), 1) << run.rpm;
    }
    // And it moves with the engine speed.
    EXPECT_NEAR(runs[1].dominant / runs[0].dominant, 1.5, 0.03);
    // Both steps in speed are a factor of 1.5. The ratios hold only if the same harmonic is the
    // strongest in all three runs, so a change in the built-in samples that favours another
    // harmonic would fail here.
    EXPECT_NEAR(runs[2].dominant / runs[1].dominant, 1.5, 0.03);
}

// The skin's name loses its extension, then one dash-separated part at a time from the end, and
// the class default is tried after those. The two names that are not found show that the image
// extension is not kept and that the skin's folder is not dropped.
TEST_F(EngineSoundTest, BraapFileSearchFromTheSkin)
{
    struct {
        const char *file; // the one ".braap" that exists
        bool found;
    } cases[] = {
        {"bikes/crf450v2013-red-2.braap", true},
        {"bikes/crf450v2013-red.braap", true},
        {"bikes/crf450v2013.braap", true},
        {"default450f.braap", true},
        {"bikes/crf450v2013-red-2.png.braap", false},
        {"crf450v2013.braap", false},
    };
    for (const auto &c : cases) {
        put(c.file, "minrpm 1234\n");
        engsnd_init(sound.get(), bike.get(), "@bikes/crf450v2013-red-2.png");
        // The minimum speed serves as the marker: 1234 can only come from the file, 1000 is the
        // built-in value.
        EXPECT_EQ(sound->params.min_rpm, c.found ? 1234.0f : 1000.0f) << c.file;
        // Removed before the next round, or a leftover file could answer the search in place of
        // the one under test.
        std::filesystem::remove(user + c.file);
    }
}

TEST_F(EngineSoundTest, BraapLines)
{
    // The delay for 5 ft, 386 samples back. The other lengths in the table follow the same rule, 2
    // * 44100 * feet / 1140.63 cut to a whole number: 1 ft gives 77, 3 ft 231 and 4 ft 309.
    const int FIVE_FT = ENGSND_RING - 386;
    // The numbers after "pipe" are the length in feet, how much shorter the last tap is, the total
    // gain, and the first and last tap in use. Taps "7 7" put all of -0.8 on one tap, "9 3" uses
    // only tap 9, and "-4 99" is cut to 0..15, giving -0.8 / 16 = -0.05 each.
    struct Case {
        const char *text;
        int tap;   // tap checked
        // Kept from 0, a whole ring back, to ENGSND_RING - 1, one sample back. A 1000 ft pipe
        // would need about 77000 samples and ends at 0; a negative length or one that is no number
        // ends at one sample.
        int delay; // its tap_delay
        float gain;
        // Shows whether the gain stayed on the chosen taps (0 here) or was spread over all of them
        // (the same value as the tap checked).
        float other_gain; // gain of tap 0 (or 15 when tap is 0)
        // Infinite and NAN values are passed over and leave 1000 in place; 1e999 is too large for
        // the number type and reads as infinite.
        float min_rpm;
        // A list ends at the first value that is not finite, so "100 -50 1e999 7" keeps two
        // entries and never reaches the 7. A list with no values still counts as one neutral
        // entry.
        int bias_count;
        float bias0;
    } cases[] = {
        {"", 0, ENGSND_RING - 77, 0, 0, 1000, 1, 0}, // a file: the pipe is silent
        {"pipe 3\n", 0, ENGSND_RING - 231, -0.85f / 16, -0.85f / 16, 1000, 1, 0},
        {"pipe 5 1 -0.8 7 7\n", 7, FIVE_FT, -0.8f, 0, 1000, 1, 0},
        {"pipe 5 1 -0.8 9 3\n", 9, FIVE_FT, -0.8f, 0, 1000, 1, 0},
        {"pipe 5 1 -0.8 -4 99\n", 15, ENGSND_RING - 309, -0.05f, -0.05f, 1000, 1, 0},
        {"pipe\n", 0, FIVE_FT, -0.85f / 16, -0.85f / 16, 1000, 1, 0},
        // Longer than the ring, negative, not a number: delays kept within the ring.
        {"pipe 1000 0 -0.5 2 2\n", 2, 0, -0.5f, 0, 1000, 1, 0},
        {"pipe -5 1 -0.5 2 2\n", 2, ENGSND_RING - 1, -0.5f, 0, 1000, 1, 0},
        {"pipe nan 1 nan 2 2\n", 2, ENGSND_RING - 1, 0, 0, 1000, 1, 0},
        {"minrpm 1500 # a comment\n# minrpm 9000\n", 0, ENGSND_RING - 77, 0, 0, 1500, 1, 0},
        {"minrpm 1e999\nminrpm nan\n", 0, ENGSND_RING - 77, 0, 0, 1000, 1, 0},
        {"bias\n", 0, ENGSND_RING - 77, 0, 0, 1000, 1, 0},
        {"  bias 100 -50 1e999 7\n", 0, ENGSND_RING - 77, 0, 0, 1000, 2, 100},
        {"biased 100\nunknown line\n", 0, ENGSND_RING - 77, 0, 0, 1000, 1, 0},
    };
    for (const Case &c : cases) {
        put("default450f.braap", c.text);
        // With no skin given, the search goes to default450f.braap, the file just written.
        engsnd_init(sound.get(), bike.get(), nullptr);
        const EngineSoundParams &p = sound->params;
        EXPECT_EQ(p.tap_delay[c.tap], c.delay) << c.text;
        EXPECT_FLOAT_EQ(p.tap_gain[c.tap], c.gain) << c.text;
        EXPECT_FLOAT_EQ(p.tap_gain[c.tap == 0 ? 15 : 0], c.other_gain) << c.text;
        EXPECT_EQ(p.min_rpm, c.min_rpm) << c.text;
        EXPECT_EQ(p.bias_count, c.bias_count) << c.text;
        EXPECT_EQ(p.bias[0], c.bias0) << c.text;
    }
    // "scale" without values becomes a single factor of 1, where the empty "bias" above became a
    // single 0.
    put("default450f.braap", "scale\nlowtorque -1\nhightorque 4\n");
    engsnd_init(sound.get(), bike.get(), nullptr);
    EXPECT_EQ(sound->params.scale_count, 1);
    EXPECT_EQ(sound->params.scale[0], 1.0f);
    EXPECT_EQ(sound->params.low_torque, -1.0f);
    EXPECT_EQ(sound->params.high_torque, 4.0f);
}

TEST_F(EngineSoundTest, MissingSoundTableLogsOnceAndKeepsTheBuiltIn)
{
    // The blanks after the name must not become part of it, as the message below shows. The line
    // after the failing one has to take effect as well.
    put("default450f.braap", "soundtable @sounds/none.table  \nminrpm 1200\n");
    int head = g_msg_head;
    engsnd_init(sound.get(), bike.get(), nullptr);
    EXPECT_STREQ(sound->params.table->name, "default_four_stroke");
    EXPECT_EQ(sound->params.min_rpm, 1200.0f);
    // The message head runs around a ring, so the difference is wrapped before it is taken as a
    // number of new lines.
    EXPECT_EQ((g_msg_head - head + MSG_RING_LINES) % MSG_RING_LINES, 1);
    EXPECT_STREQ(msg_get_line(1), "Error reading '@sounds/none.table'");
}

TEST_F(EngineSoundTest, SoundTableFromTheBraapFile)
{
    put_samples("s/a.raw", 300, 3);
    put_samples("s/b.raw", 200, 2);
    // After the header with rows and columns come the row speeds, the column loads and then the
    // cells, row by row. Each cell lists its remap entries up to a -1, then its cycle count and
    // sample file, so -2 is an ordinary entry while -1 ends the list.
    put("s/t.table", "SOUNDTABLE 2 2\n3000 9000\n0 1\n"
                     "2 -2 5 -1 3 @s/a.raw\n-1 3 @s/a.raw\n-1 2 @s/b.raw\n0 -1 2.9 @s/b.raw\n");
    put("default450f.braap", "soundtable @s/t.table\n");
    engsnd_init(sound.get(), bike.get(), nullptr);
    const EngineSoundTable *t = sound->params.table;
    ASSERT_STREQ(t->name, "@s/t.table");
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->columns, 2);
    EXPECT_EQ(t->cells[0].sample_count, 300);
    EXPECT_EQ(t->cells[0].cycle_count, 3);
    ASSERT_EQ(t->cells[0].remap_count, 3);
    // Entries reduced to 0..cycles-1, negative ones too.
    EXPECT_EQ(t->cells[0].remap[0], 2);
    // With 3 cycles, the entries 2, -2 and 5 become 2, 1 and 2: the remainder is brought up into
    // the range when it is negative.
    EXPECT_EQ(t->cells[0].remap[1], 1);
    EXPECT_EQ(t->cells[0].remap[2], 2);
    EXPECT_EQ(t->cells[3].cycle_count, 2) << "2.9 cycles truncated";
    EXPECT_EQ(t->cells[2].row_value, 9000.0f);
    EXPECT_EQ(t->cells[3].column_value, 1.0f);
    EXPECT_EQ(t->cells[1].samples, t->cells[0].samples) << "one cached copy of a sample file";
    // Sample 25 of 300 with 3 cycles is a quarter of a period in, at the peak: 20000 / 32768 =
    // 0.61.
    EXPECT_NEAR(t->cells[0].samples[25], 20000 * sin(2 * M_PI * 3 * 25 / 300) / 32768, 1e-4);
    EXPECT_EQ(engsnd_get_table("@s/t.table"), t) << "kept by name";

    // Halfway up the rows at full load: two voices of the loud column share the cycle. The reads
    // stay inside the short cells at any speed.
    set_torque(10);
    // The speeds run from far below the first row (3000) to far above the last (9000), with a cell
    // as short as 200 samples, so both the row lookup and the stepping through the samples are
    // driven past their ends.
    for (float rpm : {6000.0f, 100.0f, 30000.0f, 1e9f}) {
        set_rpm(rpm);
        for (int i = 0; i < 8; i++) {
            sound->write_pos = 11025;
            engsnd_synth(bike.get(), sound.get(), 1);
        }
        for (float s : sound->ring)
            ASSERT_TRUE(isfinite(s));
    }
    set_rpm(6000);
    // Without this the batch would begin at the 1e9 rpm of the last round, and the gains would not
    // be those of a steady 6000 rpm.
    sound->last_rpm = 6000;
    sound->write_pos = 11025;
    engsnd_synth(bike.get(), sound.get(), 1);
    // 6000 lies halfway between the rows: (6000 - 3000) / (9000 - 3000) = 0.5. Voice 3 takes the
    // upper row of the loud column, which is cell 3.
    EXPECT_NEAR(sound->voices[2].gain, 0.5f, 0.01f);
    EXPECT_NEAR(sound->voices[3].gain, 0.5f, 0.01f);
    EXPECT_EQ(sound->voices[3].samples, t->cells[3].samples);
}

TEST_F(EngineSoundTest, SoundTableFailures)
{
    put_samples("s/a.raw", 100);
    put("s/odd.raw", "x");
    // Axes that are in order, so that a case built on them can fail only in its cells.
    const std::string good_axes = "SOUNDTABLE 2 2\n1000 2000\n0 1\n";
    struct Case {
        const char *what;
        std::string text;
        const char *cell_message; // null: the table message alone
    } cases[] = {
        {"third cell's sample file missing",
         good_axes + "-1 1 @s/a.raw\n-1 1 @s/a.raw\n-1 1 @s/none.raw\n-1 1 @s/a.raw\n",
         "(1, 0) Error reading '@s/none.raw'"},
        {"bad remap entry", good_axes + "-1 1 @s/a.raw\n4 x -1 1 @s/a.raw\n",
         "(0, 1) Bad remap entry"},
        {"no cycle count", good_axes + "-1 @s/a.raw\n", "(0, 0) Error reading ''"},
        {"zero cycles", good_axes + "-1 0.5 @s/a.raw\n", "(0, 0) Error reading '@s/a.raw'"},
        {"too many cycles", good_axes + "-1 1e30 @s/a.raw\n", "(0, 0) Error reading '@s/a.raw'"},
        {"sample file of one byte", good_axes + "-1 1 @s/odd.raw\n",
         "(0, 0) Error reading '@s/odd.raw'"},
        {"cells missing", good_axes + "-1 1 @s/a.raw\n", "(0, 1) Bad remap entry"},
        {"no header", "SOUNDTABLE\n", nullptr},
        {"other header", "SOUNDTABEL 1 1\n0\n0\n-1 1 @s/a.raw\n", nullptr},
        {"no rows", "SOUNDTABLE 0 2\n0 1\n", nullptr},
        {"negative columns", "SOUNDTABLE 2 -1\n", nullptr},
        {"huge", "SOUNDTABLE 2147483647 2147483647\n", nullptr},
        {"too many cells", "SOUNDTABLE 65 64\n", nullptr},
        {"rows descending", "SOUNDTABLE 2 1\n2000 1000\n0\n-1 1 @s/a.raw\n-1 1 @s/a.raw\n",
         nullptr},
        {"value missing", "SOUNDTABLE 2 1\n2000\n", nullptr},
    };
    for (const Case &c : cases) {
        put("s/t.table", c.text);
        int head = g_msg_head;
        // Each round loads a different text under the same name and expects it to be read afresh,
        // so a failed table must not be kept. A table that loads is kept by name, which is why the
        // accepted one comes after the loop.
        EXPECT_EQ(engsnd_get_table("@s/t.table"), nullptr) << c.what;
        int lines = (g_msg_head - head + MSG_RING_LINES) % MSG_RING_LINES;
        EXPECT_STREQ(msg_get_line(1), "Error reading '@s/t.table'") << c.what;
        if (c.cell_message) {
            EXPECT_EQ(lines, 2) << c.what;
            EXPECT_STREQ(msg_get_line(2), c.cell_message) << c.what;
        } else {
            EXPECT_EQ(lines, 1) << c.what;
        }
    }
    // Equal neighbouring rows are accepted.
    put("s/t.table", "SOUNDTABLE 2 1\n1000 1000\n0\n-1 1 @s/a.raw\n-1 1 @s/a.raw\n");
    // Only a descending axis is refused. The blend between two rows of 1000 therefore has to cope
    // with a span of zero.
    EXPECT_NE(engsnd_get_table("@s/t.table"), nullptr);
}

TEST_F(EngineSoundTest, SampleFileTooLongForThePhase)
{
    put_samples("s/a.raw", 100);
    // One sample over the limit, at two bytes a sample, so the file is refused for its length
    // alone.
    put("s/long.raw", std::string((size_t)(ENGSND_MAX_SAMPLES + 1) * 2, '\0'));
    put("s/t.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @s/long.raw\n");
    EXPECT_EQ(engsnd_get_table("@s/t.table"), nullptr);
    EXPECT_STREQ(msg_get_line(2), "(0, 0) Error reading '@s/long.raw'");
}

// Writes the settings straight into the parameters, past the checks of the file reader, so the
// synthesis has to keep its own output finite. The cases lead to a division by a zero span,
// products beyond the float range and a cycle rate of nothing.
TEST_F(EngineSoundTest, HostileSettingsGiveNoNumberlessOutput)
{
    engsnd_init(sound.get(), bike.get(), nullptr);
    struct Case {
        const char *what;
        // The engine speed here is in radians per second as the bike stores it; 600 is about 5730
        // rpm.
        float low, high, min_rpm, bias, scale, engine_speed;
    } cases[] = {
        {"no torque span", 2, 2, 1000, 0, 1, 600},
        {"torque span reversed", 3, -3, 1000, 0, 1, 600},
        {"huge minimum speed", -2.5f, 2.5f, 1e30f, 0, 1, 600},
        {"huge offsets", -2.5f, 2.5f, 1000, 3e38f, 3e38f, 600},
        {"no factor", -2.5f, 2.5f, -1000, 0, 0, 600},
        {"engine speed no number", -2.5f, 2.5f, 1000, 0, 1, NAN},
        {"engine speed infinite", -2.5f, 2.5f, 1000, 0, 1, INFINITY},
    };
    for (const Case &c : cases) {
        // Every setting is assigned again in each round, so that no extreme value is carried over
        // into the next case.
        EngineSoundParams &p = sound->params;
        p.low_torque = c.low;
        p.high_torque = c.high;
        p.min_rpm = c.min_rpm;
        p.bias[0] = c.bias;
        p.scale[0] = c.scale;
        bike->engine_speed = c.engine_speed;
        // Later batches start from the speed and the ring contents that earlier ones left behind,
        // so several are needed to show that a bad value does not persist or build up.
        for (int i = 0; i < 4; i++) {
            sound->write_pos = 11025;
            engsnd_synth(bike.get(), sound.get(), 1);
        }
        EXPECT_TRUE(isfinite(sound->cycle_freq)) << c.what;
        // The rate is held between 5 Hz, where a cycle lasts 8820 samples, and 22050 Hz, where it
        // lasts only two.
        EXPECT_GE(sound->cycle_freq, 5.0f) << c.what;
        EXPECT_LE(sound->cycle_freq, 22050.0f) << c.what;
        for (const EngineSoundVoice &v : sound->voices)
            EXPECT_TRUE(isfinite(v.gain)) << c.what;
        // Gathered into one flag so that a bad case reports once instead of once for every sample
        // of the ring. The bound of 16 also catches values that are finite but have grown far
        // beyond any real signal.
        bool finite = true;
        for (float s : sound->ring)
            finite = finite && isfinite(s) && fabsf(s) <= 16;
        EXPECT_TRUE(finite) << c.what;
    }
}

} // namespace
