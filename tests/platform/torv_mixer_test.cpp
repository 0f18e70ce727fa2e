// Tests of the software mixer on a mono mix output: levels, budget, resampling, writes, limits.
#include "platform/torv_mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Drives the mixer without a sound device. A test points a TorvMixOutput at plain vectors, creates
// voices on it, plays them, mixes one fragment at a time and compares the output bytes with values
// worked out by hand or through torv_mixer_level_value. The output is 8-bit and unsigned, so
// silence is 128 and a voice adds its signed level value to that. `out` holds raw pointers into
// `bytes` and `left`, so the vectors must keep their size while it is in use. Positions and fades
// carry over between fragments, so the order of the mix calls matters.
struct MonoOutput {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> left;
    TorvMixOutput out;

    MonoOutput(int rate, int samples, int budget) : bytes(samples), left(samples)
    {
        out.output = bytes.data();
        out.left = left.data();
        out.right = nullptr;
        out.voice_budget = budget;
        out.stereo = 0;
        out.rate = rate;
        out.samples = samples;
        out.bits16 = 0;
    }
};

// A square wave: half periods of `half` bytes at `high`, then at `low`.
std::vector<uint8_t> square_wave(int length, int half, uint8_t high, uint8_t low)
{
    std::vector<uint8_t> s(length);
    // With `half` 4, i / half is 0 for bytes 0..3 and 1 for bytes 4..7, so the wave starts high.
    // `half` is a divisor and must not be zero; a length that is not a whole number of periods
    // cuts the last one short.
    for (int i = 0; i < length; i++)
        s[i] = (i / half) % 2 == 0 ? high : low;
    return s;
}

// Volume that gives exactly `level` on the left side of a mono voice.
int volume_for_level(int level)
{
    // One level spans 1024 volume units (0x8000 / 32), and 1025 lands just above each step: level
    // 4 gives 4100, slightly over 4096. Callers still assert the resulting level before they rely
    // on it.
    return level * 1025;
}

} // namespace

TEST(TorvMixer, LevelRowsFollowTheirFormula)
{
    // The distance from the midpoint less one is scaled by level / 32: byte 255 is 127 away, so
    // 126 * 31 / 32 = 122. Byte 0 is 128 away and gives 127 * 31 / 32 = 123, which is why the
    // negative side reaches one further.
    EXPECT_EQ(torv_mixer_level_value(31, 255), 122);
    EXPECT_EQ(torv_mixer_level_value(31, 0), -123);
    EXPECT_EQ(torv_mixer_level_value(31, 1), -122);
    EXPECT_EQ(torv_mixer_level_value(31, 200), 68);
    EXPECT_EQ(torv_mixer_level_value(15, 200), 33);
    for (int level = 1; level < 32; level++) {
        EXPECT_EQ(torv_mixer_level_value(level, 128), 0);
        // Byte 0 has no mirror image above the midpoint, so it is checked apart from the loop
        // below, which stops at a distance of 127.
        EXPECT_EQ(torv_mixer_level_value(level, 0), -(127 * level / 32));
        for (int d = 1; d < 128; d++) {
            ASSERT_EQ(torv_mixer_level_value(level, 128 + d), (d - 1) * level / 32)
                << level << " " << d;
            // The minus sign stands outside the division, so both sides round towards zero: bytes
            // 200 and 56 at level 31 give 68 and -68. Rounding down instead would give -69 and
            // make the wave lopsided.
            ASSERT_EQ(torv_mixer_level_value(level, 128 - d), -((d - 1) * level / 32))
                << level << " " << d;
        }
    }
}

TEST(TorvMixer, LevelsFollowVolumeAndPan)
{
    MonoOutput mono(22050, 64, 16);
    std::vector<uint8_t> s(100, 128);
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 100, s.data(), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->volume, 0x7fff);
    EXPECT_EQ(v->pan, -0x8000); // mono output
    EXPECT_EQ(v->left.level, 31);
    EXPECT_EQ(v->right.level, 0);
    // On a mono output the call reports success yet leaves the pan at full left, so a caller
    // cannot tell from the result that nothing moved.
    EXPECT_EQ(torv_mixer_set_pan(v, 1000), 1);
    EXPECT_EQ(v->pan, -0x8000);
    // Volumes outside 0..0x7fff are clamped and not refused: 0x10000 becomes 0x7fff and -5 becomes
    // 0.
    EXPECT_EQ(torv_mixer_set_volume(v, 0x10000), 1);
    EXPECT_EQ(v->volume, 0x7fff);
    EXPECT_EQ(torv_mixer_set_volume(v, -5), 1);
    EXPECT_EQ(v->volume, 0);
    EXPECT_EQ(v->left.level, 0);
    torv_mixer_voice_free(v);

    // The copy still points at the buffers of `mono` and has no right buffer. That is enough here
    // because only the levels are read and no fragment is mixed on it.
    TorvMixOutput stereo = mono.out;
    stereo.stereo = 1;
    v = torv_mixer_voice_create(&stereo, 100, s.data(), 0);
    ASSERT_NE(v, nullptr);
    // With the pan centred, full volume is split between the sides, 15 each. Full pan gives one
    // side all 31 and the other nothing.
    EXPECT_EQ(v->left.level, 15);
    EXPECT_EQ(v->right.level, 15);
    torv_mixer_set_pan(v, -0x9000);
    EXPECT_EQ(v->pan, -0x8000);
    EXPECT_EQ(v->left.level, 31);
    EXPECT_EQ(v->right.level, 0);
    torv_mixer_set_pan(v, 0x9000);
    EXPECT_EQ(v->pan, 0x7fff);
    EXPECT_EQ(v->left.level, 0);
    EXPECT_EQ(v->right.level, 31);
    torv_mixer_voice_free(v);
}

TEST(TorvMixer, CreateResamplesByPicking)
{
    MonoOutput mono(22050, 64, 16);
    std::vector<uint8_t> in(1000);
    for (int i = 0; i < 1000; i++)
        in[i] = (uint8_t)(i * 7);
    // The voice is brought to the output rate at creation: 1000 bytes at 11025 Hz become 1000 *
    // 22050 / 11025 = 2000, each input byte appearing twice with no blending between neighbours.
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 1000, in.data(), 11025);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->block->length, 2000);
    for (int k = 0; k < 2000; k++)
        ASSERT_EQ(v->block->bytes[k], in[k / 2]) << k;
    torv_mixer_voice_free(v);

    // Down by three: every third byte.
    v = torv_mixer_voice_create(&mono.out, 999, in.data(), 66150);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->block->length, 333);
    for (int k = 0; k < 333; k++)
        ASSERT_EQ(v->block->bytes[k], in[k * 3]) << k;
    torv_mixer_voice_free(v);
}

TEST(TorvMixer, CreateLengthDoesNotOverflow)
{
    // 0x8000 bytes x 88320 Hz passes 2^31.
    MonoOutput mono(88320, 690, 16);
    std::vector<uint8_t> in(0x8000, 100);
    // 32768 * 88320 = 2,894,069,760 is too big for a signed 32-bit int, although the quotient by
    // 44160 is only 65536. The product therefore needs a wider type than the result.
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 0x8000, in.data(), 44160);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->block->length, 0x10000);
    EXPECT_EQ(v->block->bytes[0xffff], 100);
    torv_mixer_voice_free(v);
    // A result that cannot be held is refused rather than wrapped.
    EXPECT_EQ(torv_mixer_voice_create(&mono.out, 0x8000, in.data(), 1), nullptr);
}

TEST(TorvMixer, RefusesRatesThatCannotPlay)
{
    MonoOutput mono(22050, 64, 16);
    std::vector<uint8_t> in(64, 128);
    EXPECT_EQ(torv_mixer_voice_create(&mono.out, 64, in.data(), -11025), nullptr);
    // A source rate of 0 is valid, as the voice created below shows by taking the output's 22050
    // Hz. Here it is the length of 0 that causes the refusal.
    EXPECT_EQ(torv_mixer_voice_create(&mono.out, 0, in.data(), 0), nullptr);
    EXPECT_EQ(torv_mixer_voice_create(&mono.out, -4, in.data(), 0), nullptr);
    // Far below the output rate the picked length rounds to nothing.
    EXPECT_EQ(torv_mixer_voice_create(&mono.out, 64, in.data(), 22050 * 65), nullptr);
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 64, in.data(), 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->play_rate, 22050);
    for (int bad : {0, -1, -44100}) {
        // A refused rate must leave the old one in force, so the voice stays playable after a bad
        // call.
        EXPECT_EQ(torv_mixer_set_rate(v, bad), 0) << bad;
        EXPECT_EQ(v->play_rate, 22050);
    }
    EXPECT_EQ(torv_mixer_set_rate(v, 44100), 1);
    EXPECT_EQ(v->play_rate, 44100);
    torv_mixer_voice_free(v);
}

TEST(TorvMixer, WriteWrapsAndKeepsTheLastBytes)
{
    MonoOutput mono(22050, 64, 16);
    std::vector<uint8_t> zero(10, 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int offset;
        std::vector<uint8_t> expected;
    };
    // Offsets are taken modulo the 10-byte voice: 23 lands on 3 and -1 on 9. In the last row 12
    // bytes start at 0, so 11 and 12 end up over 1 and 2.
    const Case cases[] = {
        {"inside", {1, 2, 3}, 2, {0, 0, 1, 2, 3, 0, 0, 0, 0, 0}},
        {"across the end", {1, 2, 3, 4}, 8, {3, 4, 0, 0, 0, 0, 0, 0, 1, 2}},
        {"offset past the end", {1, 2}, 23, {0, 0, 0, 1, 2, 0, 0, 0, 0, 0}},
        {"negative offset", {1, 2, 3}, -1, {2, 3, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"longer than the voice",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         0,
         {11, 12, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh voice. The expected rows hold only if creation copies
        // `zero`, since otherwise bytes written by one case would show up in the next.
        TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 10, zero.data(), 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(torv_mixer_write(v, (int)c.bytes.size(), c.bytes.data(), c.offset), 1) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(v->block->bytes, v->block->bytes + 10), c.expected)
            << c.what;
        torv_mixer_voice_free(v);
    }
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 10, zero.data(), 0);
    ASSERT_NE(v, nullptr);
    uint8_t one = 9;
    EXPECT_EQ(torv_mixer_write(v, -1, &one, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(v->block->bytes, v->block->bytes + 10), zero);
    torv_mixer_voice_free(v);
}

TEST(TorvMixer, CloneSharesSamplesButNotPlayState)
{
    MonoOutput mono(22050, 16, 16);
    std::vector<uint8_t> in(100, 200);
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 100, in.data(), 0);
    ASSERT_NE(v, nullptr);
    torv_mixer_set_loop(v, 1);
    torv_mixer_set_volume(v, 0x4000);
    torv_mixer_play(v);
    // The clone is taken while the original is playing, which gives the flag checks below their
    // meaning: the loop flag and volume carry over, the playing state does not.
    TorvMixVoice *c = torv_mixer_voice_clone(v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->block, v->block);
    EXPECT_EQ(v->block->refs, 2);
    EXPECT_EQ(c->flags & (TORV_MIX_PLAYING | TORV_MIX_RESTART), 0);
    EXPECT_EQ(c->flags & TORV_MIX_LOOP, TORV_MIX_LOOP);
    EXPECT_EQ(c->volume, 0x4000);
    // The channel points back at its voice, so a plain copy of the struct would leave the clone's
    // channel tied to the original.
    EXPECT_EQ(c->left.voice, c);
    // Only the original is mixed; a write through the clone is heard through it.
    uint8_t high = 255;
    torv_mixer_write(c, 1, &high, 0);
    torv_mixer_mix_fragment(&mono.out);
    EXPECT_EQ(mono.bytes[0], 128 + torv_mixer_level_value(v->left.level, 255));
    EXPECT_EQ(mono.bytes[1], 128 + torv_mixer_level_value(v->left.level, 200));
    // Freeing the original only drops one reference; the samples must survive until the clone is
    // freed too.
    torv_mixer_voice_free(v);
    EXPECT_EQ(c->block->refs, 1);
    torv_mixer_voice_free(c);
}

// 16 loud voices fill the budget: a quieter one that was heard fades out at its next midpoint
// crossing and then advances silently, keeping its place.
TEST(TorvMixer, BudgetDropsTheQuietestAtAMidpointCrossing)
{
    const int n = 25;
    MonoOutput mono(22050, n, 16);
    std::vector<uint8_t> loud_samples(0x1000, 192);                       // level 4: +7 each
    std::vector<uint8_t> quiet_samples = square_wave(0x1000, 10, 255, 0); // level 1: +3 / -3
    std::vector<TorvMixVoice *> loud;
    for (int i = 0; i < 16; i++) {
        TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 0x1000, loud_samples.data(), 0);
        ASSERT_NE(v, nullptr);
        torv_mixer_set_loop(v, 1);
        torv_mixer_set_volume(v, volume_for_level(4));
        ASSERT_EQ(v->left.level, 4);
        loud.push_back(v);
    }
    TorvMixVoice *quiet = torv_mixer_voice_create(&mono.out, 0x1000, quiet_samples.data(), 0);
    ASSERT_NE(quiet, nullptr);
    torv_mixer_set_loop(quiet, 1);
    torv_mixer_set_volume(quiet, volume_for_level(1));
    ASSERT_EQ(quiet->left.level, 1);

    // Fifteen loud voices and the quiet one make exactly 16, so all are heard: 128 + 105 + 3 = 236
    // while the quiet wave is high and 230 while it is low.
    for (int i = 0; i < 15; i++)
        torv_mixer_play(loud[i]);
    torv_mixer_play(quiet);
    torv_mixer_mix_fragment(&mono.out);
    for (int s = 0; s < n; s++) {
        int q = (s / 10) % 2 == 0 ? 3 : -3;
        ASSERT_EQ(mono.bytes[s], 128 + 15 * 7 + q) << s;
    }
    EXPECT_EQ(torv_mixer_get_position(quiet), 25);

    // The seventeenth playing voice exceeds the budget of 16, and the quiet one has the lowest
    // level.
    torv_mixer_play(loud[15]);
    torv_mixer_mix_fragment(&mono.out);
    // Bytes 25..29 of the quiet voice are still high: faded out at 30.
    for (int s = 0; s < n; s++)
        ASSERT_EQ(mono.bytes[s], 128 + 16 * 7 + (s < 5 ? 3 : 0)) << s;
    EXPECT_EQ(torv_mixer_get_position(quiet), 50);
    EXPECT_EQ(quiet->left.last_level, 0);
    // Losing its place in the budget is not a stop: the voice stays flagged as playing and its
    // position moves on by 25, so it can come back in step.
    EXPECT_NE(quiet->flags & TORV_MIX_PLAYING, 0);

    for (TorvMixVoice *v : loud)
        torv_mixer_voice_free(v);
    torv_mixer_voice_free(quiet);
}

TEST(TorvMixer, StoppedVoiceFadesThenLeavesTheLists)
{
    const int n = 20;
    MonoOutput mono(22050, n, 16);
    std::vector<uint8_t> samples = square_wave(1000, 4, 200, 56);
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 1000, samples.data(), 0);
    ASSERT_NE(v, nullptr);
    torv_mixer_set_loop(v, 1);
    torv_mixer_play(v);
    torv_mixer_mix_fragment(&mono.out);
    EXPECT_EQ(torv_mixer_get_position(v), 20);
    // The stop is not heard at once. Cutting off at a sample of 60 would jump 68 steps to silence,
    // so the voice runs on to where the wave crosses 128.
    torv_mixer_stop(v);
    torv_mixer_mix_fragment(&mono.out);
    // Bytes 20..23 are low: heard at the old level until the crossing at 24.
    for (int s = 0; s < n; s++)
        ASSERT_EQ(mono.bytes[s], s < 4 ? 60 : 128) << s;
    EXPECT_EQ(v->flags & (TORV_MIX_PLAYING | TORV_MIX_FINISHED), 0);
    EXPECT_EQ(torv_mixer_get_position(v), 0);
    torv_mixer_mix_fragment(&mono.out);
    for (int s = 0; s < n; s++)
        ASSERT_EQ(mono.bytes[s], 128) << s;
    // A finished voice can be played again from its start.
    torv_mixer_play(v);
    torv_mixer_mix_fragment(&mono.out);
    for (int s = 0; s < n; s++)
        ASSERT_EQ(mono.bytes[s], (s / 4) % 2 == 0 ? 196 : 60) << s;
    torv_mixer_voice_free(v);
}

TEST(TorvMixer, ResamplesByPlayRateWithFractionalSteps)
{
    const int n = 40;
    MonoOutput mono(22050, n, 16);
    std::vector<uint8_t> ramp(1000);
    // All values lie in 130..249, above the midpoint, so the ramp has no midpoint crossing.
    for (int i = 0; i < 1000; i++)
        ramp[i] = (uint8_t)(130 + i % 120);
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 1000, ramp.data(), 0);
    ASSERT_NE(v, nullptr);
    torv_mixer_set_rate(v, 33075); // 1.5 bytes a sample
    torv_mixer_play(v);
    torv_mixer_mix_fragment(&mono.out);
    // The half byte is held in 1/2^32 units rounded down (floor(2^31 / 22050) x 2 x 11025), so
    // an even number of steps lands just short of the exact byte: sample 2 reads byte 2, not 3.
    const uint64_t half = (uint64_t)(0x80000000u / 22050) * 2 * 11025;
    // The product needs 64 bits: at sample 3 it is already past 2^32, giving one carried byte and
    // position 3 + 1 = 4.
    for (int s = 0; s < n; s++) {
        int at = s + (int)(((uint64_t)s * half) >> 32);
        ASSERT_EQ(mono.bytes[s], 128 + torv_mixer_level_value(31, ramp[at])) << s;
    }
    EXPECT_EQ(mono.bytes[2], 128 + torv_mixer_level_value(31, ramp[2]));
    EXPECT_EQ(mono.bytes[3], 128 + torv_mixer_level_value(31, ramp[4]));
    // Forty steps of exactly 1.5 would give 60, but the rounded-down fraction carries 19 times
    // instead of 20, so the position is 40 + 19 = 59.
    EXPECT_EQ(torv_mixer_get_position(v), 59);
    torv_mixer_voice_free(v);
}

// Rates at which not one output sample fits inside a looping voice are outside what the game
// makes; the mix must still end (silently).
TEST(TorvMixer, LoopTooShortForItsRateStaysSilent)
{
    MonoOutput mono(22050, 32, 16);
    std::vector<uint8_t> samples(4, 250);
    TorvMixVoice *v = torv_mixer_voice_create(&mono.out, 4, samples.data(), 0);
    ASSERT_NE(v, nullptr);
    torv_mixer_set_loop(v, 1);
    // Each output sample now advances 5 bytes, more than the whole 4-byte loop. Without a special
    // case, wrapping could go on without producing a sample.
    torv_mixer_set_rate(v, 22050 * 5);
    torv_mixer_play(v);
    torv_mixer_mix_fragment(&mono.out);
    for (int s = 0; s < 32; s++)
        ASSERT_EQ(mono.bytes[s], 128) << s;
    torv_mixer_voice_free(v);
}
