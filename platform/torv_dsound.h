// The per-voice audio driver (option "dsnd"): every voice a buffer of its own, mixed in floating
// point with a decibel volume and pan law.
//
// Each voice holds a device-side buffer (8-bit mono, its own rate, volume and pan in hundredths of
// a decibel) and a kept copy of its samples, shared with its clones and kept current by every
// write, so that a buffer whose memory is lost can be filled again. The buffers live in memory and
// are mixed by SDL's audio callback, which sums every playing buffer with linear interpolation at
// its own rate into float stereo; voice calls from the game take the device lock so that no buffer
// changes during a mix. Memory does not get lost here the way a sound card's does; the refill path
// is still there, and torv_dsound_lose_buffer reaches it.
#pragma once

#include <cstdint>

// Samples shared by a voice and its clones: the copy every write keeps current.
struct TorvDsoundSamples {
    int refs;
    int length;     // bytes
    uint8_t *bytes; // just past this header, in the same allocation
};

// Memory of a buffer, shared by the buffer and its duplicates.
struct TorvDsoundMemory {
    int refs;
    int length;
    int lost; // the contents are gone; locks fail until it is restored
    uint8_t *bytes;
};

struct TorvDsound;

// A device-side buffer: what the audio callback plays.
struct TorvDsoundBuffer {
    TorvDsound *device;
    TorvDsoundBuffer *next; // in the device's list of buffers
    TorvDsoundMemory *memory;
    int rate;              // Hz
    int frequency_control; // the rate may change (the voice was made with rate 0)
    int playing;
    int looping;
    double position; // bytes from the start
    int volume_db;   // hundredths of a decibel, -10000..0
    int pan_db;      // hundredths of a decibel, -10000 (left only)..10000 (right only)
    float gain[2];   // left and right factors from volume_db and pan_db
};

// The driver handle: the output device and the buffers it mixes.
struct TorvDsound {
    uint32_t device; // SDL audio device id
    int rate;        // output rate of the device
    TorvDsoundBuffer *buffers;
};

enum {
    TORV_DSOUND_LOOP = 1,
    TORV_DSOUND_DEFAULT_RATE = 22050, // the rate of a voice made with rate 0
    TORV_DSOUND_MIN_RATE = 100,       // the range a buffer's rate may be set to
    TORV_DSOUND_MAX_RATE = 200000,
    TORV_DSOUND_OUTPUT_RATE = 44100,   // the device, float stereo
    TORV_DSOUND_DEVICE_SAMPLES = 1024, // frames per callback
};

// One voice (the TorvSound of this driver).
struct TorvDsoundVoice {
    TorvDsound *driver;
    TorvDsoundBuffer *buffer;
    TorvDsoundSamples *copy;
    int volume; // as given, starts 0x7fff
    int pan;    // -0x7fff..0x7fff, starts 0
    uint8_t flags;
};

// The gain in hundredths of a decibel of a linear amount 0..0x7fff: -10000 below 0, 0 above 0x7fff,
// else interpolated in a table of 1025 steps of 2000 x log10(i / 1024).
int torv_dsound_gain(int x);
// The buffer's volume and pan, in hundredths of a decibel, for a voice's volume and pan: the pan
// attenuates the far side, and the volume runs from half its value at the centre (about -6 dB) to
// its full value fully to one side.
void torv_dsound_levels(int volume, int pan, int *volume_db, int *pan_db);

// Mixes `frames` float stereo frames of every playing buffer into out (overwritten, clamped to
// -1..1); this is the audio callback's work.
void torv_dsound_mix(TorvDsound *driver, float *out, int frames);

// Test hook: the voice's buffer memory is lost (its bytes scrambled) as a sound card's can be.
void torv_dsound_lose_buffer(TorvDsoundVoice *voice);
