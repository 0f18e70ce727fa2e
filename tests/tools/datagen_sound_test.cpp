// Tests of the generated engine sounds: every class default is found for its bikes, carries its
// pipe and loads its sound table without a message, and played through the readback driver the
// engines sound at the pitch of their firing — a four-stroke every second revolution, a
// two-stroke every revolution and brighter — at a level that is loud without clipping.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "bike/bike_create.h"
#include "bike/coll_world.h"
#include "bike/engsnd.h"
#include "engine/core/msg.h"
#include "engine/gfx/view.h"
#include "platform/torv_audio.h"
#include "tests/support/global_guard.h"
#include "tests/support/sound_measure.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/sound.h"

using namespace datagen_test;

namespace {

const float RPM_PER_RAD_S = 9.549296585513721f;
const int FRAGMENT = 441; // 10 ms

void *s_audio;
void *test_audio(void)
{
    return s_audio;
}

// How much of a sound's energy lies in its changes from sample to sample: higher is brighter.
double brightness(const std::vector<float> &x)
{
    std::vector<float> d;
    for (size_t i = 1; i < x.size(); i++)
        d.push_back(x[i] - x[i - 1]);
    return rms(d) / rms(x);
}

class GeneratedSound : public ::testing::Test {
  protected:
    DataHome home;
    GlobalGuard<decltype(g_camera_pos)> camera_pos{g_camera_pos};
    GlobalGuard<decltype(g_camera_vel)> camera_vel{g_camera_vel};
    GlobalGuard<decltype(g_camera_matrix)> camera_matrix{g_camera_matrix};
    std::unique_ptr<EngineSound> sound{new EngineSound()};
    Bike *bike = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(home.make());
        coll_world_create();
        s_audio = torv_audio_open_readback(nullptr, ENGSND_RATE, FRAGMENT);
        ASSERT_NE(s_audio, nullptr);
        g_engsnd_audio = test_audio;
    }
    void TearDown() override
    {
        if (sound->voice)
            torv_sound_free(sound->voice);
        sound->voice = nullptr;
        if (bike)
            bike_free(bike);
        torv_audio_close(s_audio);
        s_audio = nullptr;
        g_engsnd_audio = nullptr;
        engsnd_free_tables();
        coll_world_destroy();
        home.remove();
    }
    // A bike of the model with its engine sound, heard from the bike itself.
    void start(const char *model)
    {
        if (sound->voice)
            torv_sound_free(sound->voice);
        if (bike)
            bike_free(bike);
        bike = bike_create(model, 1, "1", nullptr, nullptr, nullptr, nullptr);
        engsnd_init(sound.get(), bike, bike->def.bike_skin);
        const dReal *p = dBodyGetPosition(bike->body[BODY_FRAME]);
        for (int k = 0; k < 3; k++)
            g_camera_pos[k] = (float)p[k];
    }
    // `seconds` of the engine at a speed and throttle, the left channel as -128..127.
    std::vector<float> record(float rpm, float throttle, double seconds)
    {
        bike->engine_speed = rpm / RPM_PER_RAD_S;
        bike->throttle = throttle;
        return sound_record(bike, sound.get(), s_audio, seconds, FRAGMENT);
    }
};

} // namespace

TEST_F(GeneratedSound, EveryClassLoadsItsOwnSoundWithoutAMessage)
{
    const struct {
        const char *model;
        const char *table;
    } cases[] = {
        {"crf450(2013)", "@sounds/450f.soundtable"}, {"350sxf(2013)", "@sounds/250f.soundtable"},
        {"crf250(2013)", "@sounds/250f.soundtable"}, {"cr250(2007)", "@sounds/250.soundtable"},
        {"cr125", "@sounds/125.soundtable"},         {"rs50cr", "@sounds/50.soundtable"},
    };
    int head = g_msg_head;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        start(c.model);
        ASSERT_NE(sound->params.table, nullptr);
        EXPECT_STREQ(sound->params.table->name, c.table);
        EXPECT_EQ(sound->params.table->rows, 4);
        EXPECT_EQ(sound->params.table->columns, 2);
        // The file's pipe line: without it every tap would be silent.
        float gain = 0;
        for (int i = 0; i < ENGSND_TAPS; i++)
            gain += sound->params.tap_gain[i];
        EXPECT_LT(gain, -0.6f);
        EXPECT_GT(sound->params.bias_count, 1);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(sound->params.table->cells[i].cycle_count, DG_SOUND_CYCLES);
    }
    for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES)
        ADD_FAILURE() << g_msg_ring[i];
}

// Played and measured: the sound repeats once per firing, is loud, does not clip, rises in pitch
// with the engine, and the two-stroke is brighter than the four-stroke at the same speed.
TEST_F(GeneratedSound, EnginesSoundAtTheirFiringRate)
{
    struct Run {
        const char *model;
        float firings_per_rev;
        double bright;
    } runs[] = {{"crf450(2013)", 0.5f, 0}, {"crf250(2013)", 0.5f, 0}, {"cr125", 1.0f, 0}};
    for (Run &run : runs) {
        SCOPED_TRACE(run.model);
        start(run.model);
        for (float rpm : {3000.0f, 6000.0f}) {
            record(rpm, 1, 0.3); // settle
            std::vector<float> x = record(rpm, 1, 1.0);
            ASSERT_EQ(x.size(), (size_t)ENGSND_RATE);
            double firing = rpm * run.firings_per_rev / 60;
            int expect = (int)lrint(ENGSND_RATE / firing);
            int period = best_period(x, expect * 2 / 3, expect * 3 / 2);
            int clipped = 0;
            for (float v : x)
                clipped += v <= -127 || v >= 127;
            double level = rms(x);
            double b = brightness(x);
            printf("%s %.0f rpm: firing %.1f Hz, period %d samples (expected %d), level %.1f of "
                   "127, brightness %.3f, clipped %d\n",
                   run.model, rpm, firing, period, expect, level, b, clipped);
            EXPECT_NEAR(period, expect, expect * 0.03 + 2);
            EXPECT_GT(level, 12.0) << "well audible";
            EXPECT_LT(clipped, ENGSND_RATE / 200) << "hardly clips";
            if (rpm == 6000.0f)
                run.bright = b;
            // Closed throttle is quieter than open.
            record(rpm, 0, 0.3);
            std::vector<float> idle = record(rpm, 0, 0.5);
            EXPECT_LT(rms(idle), level);
        }
    }
    EXPECT_GT(runs[2].bright, runs[0].bright) << "the two-stroke rasps brighter";
}
