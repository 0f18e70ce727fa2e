// Software mixer: 8-bit voices summed by quantised level into one fragment of 8-bit output.
#pragma once

#include <cstdint>

// One mix output: the fragment buffer, its accumulators and its format.
struct TorvMixOutput {
    uint8_t *output;  // the fragment's bytes (samples x channels)
    int32_t *left;    // left accumulators, one per sample
    int32_t *right;   // right accumulators (stereo only)
    int voice_budget; // audible voice sides per fragment ("sound-channels")
    int stereo;       // 0 mono, 1 stereo
    int rate;         // output rate in Hz
    int samples;      // samples per fragment
    int bits16;       // 16-bit output; always 0 in this program
};

// Samples shared by a voice and its clones: resampled to the output rate.
struct TorvSampleBlock {
    int refs;
    int length;     // bytes
    uint8_t *bytes; // points just past this header, in the same allocation
};

struct TorvMixVoice;

// One side of a voice in the level lists.
struct TorvMixNode {
    TorvMixVoice *voice;
    TorvMixNode *next;
    TorvMixNode *prev;
    const uint8_t *position; // next sample byte
    uint32_t fraction;       // fraction of a byte, in 1/2^32
    uint8_t level;           // 0..31
    uint8_t last_level;      // level at which the node was last heard
};

enum {
    TORV_MIX_LOOP = 1,
    TORV_MIX_PLAYING = 2,
    TORV_MIX_STEREO = 4,
    TORV_MIX_RESTART = 8,
    TORV_MIX_FINISHED = 16,
    TORV_MIX_ENDED = 32, // a side reached the end of a sample that does not loop in this fragment
};

struct TorvMixVoice {
    TorvMixNode left;
    TorvMixNode right;
    int output_rate;
    int play_rate;
    int volume; // 0..0x7fff
    int pan;    // -0x8000 (left) .. 0x7fff (right)
    uint8_t flags;
    TorvSampleBlock *block;
};

enum { TORV_MIX_LEVELS = 32 };

// Signed contribution of sample byte b at level L (1..31); level 0 is silence.
int torv_mixer_level_value(int level, int b);

TorvMixVoice *torv_mixer_voice_create(const TorvMixOutput *out, int length, const uint8_t *samples,
                                      int rate);
TorvMixVoice *torv_mixer_voice_clone(TorvMixVoice *voice);
void torv_mixer_voice_free(TorvMixVoice *voice);
int torv_mixer_play(TorvMixVoice *voice);
int torv_mixer_stop(TorvMixVoice *voice);
int torv_mixer_set_rate(TorvMixVoice *voice, int rate);
int torv_mixer_set_volume(TorvMixVoice *voice, int volume);
int torv_mixer_set_pan(TorvMixVoice *voice, int pan);
int torv_mixer_set_loop(TorvMixVoice *voice, int flag);
int torv_mixer_get_position(const TorvMixVoice *voice);
int torv_mixer_write(TorvMixVoice *voice, int length, const uint8_t *bytes, int offset);

// Fills out->output with one fragment of every playing voice.
void torv_mixer_mix_fragment(TorvMixOutput *out);
