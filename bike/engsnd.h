// Engine sound: per-slot synthesis of a bike's engine from sampled cycles, an exhaust-pipe comb
// filter, and distance, Doppler and pan against the camera, streamed into a looping 8-bit voice.
//
// Each cycle of the engine plays one recorded cycle of a sound table, picked by engine speed
// (rows) and load (columns) and blended between the four nearest cells, stretched to the current
// cycle length. The output history `ring` doubles as the source of the pipe's taps. A ".braap"
// text file next to the bike's skin (or a class default) sets the parameters; sound tables and
// their samples are read once and kept for the whole run.
//
// Everything read from files is checked before use: tap delays stay within the ring, remap entries
// within their cell, every voice read within its samples, and no value that is not a number reaches
// the ring or the voice calls.
#pragma once

#include <stdint.h>

#include "engine/core/util.h"
#include "platform/torv_audio.h"

struct Bike;
struct VfsStream;

enum {
    ENGSND_RATE = 44100,         // synthesis rate, samples per second
    ENGSND_RING = 32768,         // ring samples; also the voice's length in bytes
    ENGSND_LEAD = 4410,          // samples kept ahead of the play position (0.1 s)
    ENGSND_MAX_BATCH = 8820,     // most samples made by one call
    ENGSND_TAPS = 16,            // pipe taps
    ENGSND_OFFSETS = 100,        // bias and scale entries
    ENGSND_VOICES = 4,           // sample players: the four cells around speed and load
    ENGSND_MAX_CELLS = 4096,     // rows x columns a table file may ask for
    ENGSND_MAX_SAMPLES = 1 << 22 // samples of one sample file: phases are 32-bit in 1/1024 sample
};

// One recording of a sound table: `cycle_count` engine cycles in `sample_count` samples.
struct EngineSoundCell {
    float *samples;   // -1..1, owned by the sample cache
    int sample_count; // 1..ENGSND_MAX_SAMPLES
    int cycle_count;  // >= 1
    int *remap;       // optional order of the recorded cycles, each entry 0..cycle_count-1
    int remap_count;
    float row_value;    // engine speed, rpm
    float column_value; // load, 0..1
};

// A grid of recordings by engine speed (rows, ascending) and load (columns, ascending).
struct EngineSoundTable {
    EngineSoundTable *next;
    char *name;             // interned
    EngineSoundCell *cells; // rows x columns, row after row
    int rows;
    int columns;
};

// What files and the console set of an engine sound.
struct EngineSoundParams {
    EngineSoundTable *table;
    float firings_per_rev;      // 0.5 four-strokes, 1 two-strokes
    float low_torque;           // engine torque (ft lbf) taken as load 0
    float high_torque;          // ... and as load 1
    float min_rpm;              // lowest engine speed of the cycle rate
    int tap_delay[ENGSND_TAPS]; // ENGSND_RING - delay in samples (0..ENGSND_RING-1)
    float tap_gain[ENGSND_TAPS];
    float bias[ENGSND_OFFSETS];  // rpm offsets, one per cycle in turn
    float scale[ENGSND_OFFSETS]; // rpm factors, one per cycle in turn
    int bias_count;              // 1..ENGSND_OFFSETS after loading
    int scale_count;
};

// One sample player. `sample_count` bounds its reads: rounding can carry a stretched cycle past
// the end of its recording, and the last sample is held there.
struct EngineSoundVoice {
    float *samples;
    float gain;
    uint32_t phase; // 1/1024 sample
    uint32_t step;  // 1/1024 sample per output sample
    int sample_count;
};

// The engine sound of one rider slot.
struct EngineSound {
    TorvSound voice;          // the streamed voice, null without audio
    EngineSoundParams params; // built-in set for the class, then the ".braap" file
    float ring[ENGSND_RING];  // output history, -16..16
    float cycle_freq;         // engine cycles per second of the current cycle (10 at first)
    float gain;               // the slot's loudness (1); the race sets 0 to silence a rider
    float last_rpm;           // engine speed at the previous synthesis (1000 at first)
    int write_pos;            // next ring index to write (11025 at first)
    int cycle_phase;          // position within the cycle, 24-bit fraction
    int cycle_count;          // cycles started so far
    EngineSoundVoice voices[ENGSND_VOICES];
};

// (Re)initialises a slot's engine sound for a bike: a new voice when audio is open, the built-in
// set of the bike's class, then the ".braap" file found from `bike_skin` (null: the bike texture's
// name). `bike` may be null (four-stroke set, no file). A previous voice must have been freed.
void engsnd_init(EngineSound *sound, const Bike *bike, const char *bike_skin);
// Tops the voice up with newly made samples (about 0.1 s ahead of its play position, at most 8820
// per call) and sets its rate, volume and pan from the camera of the last view (g_camera_pos,
// g_camera_vel, g_camera_matrix of engine/gfx/view.h). `volume` is the caller's factor.
void engsnd_synth(const Bike *bike, EngineSound *sound, float volume);
// Pipe taps first..last (clamped to 0..15, last at least first) from the pipe's length, spread and
// gain; other taps keep their values. Delays are kept within 1..32768 samples, a gain that is not
// a number counts as 0.
void engsnd_set_pipe(EngineSoundParams *params, float length, float spread, float gain, int first,
                     int last);
// The class default ".braap" file of the bike ("@default450f.braap" ...), or null.
VfsStream *engsnd_open_default(const Bike *bike);
// The sound table of that name, loaded from its file on first use; null (with the messages) when
// it cannot be read.
EngineSoundTable *engsnd_get_table(const char *name);
// Frees every loaded table and cached sample block (shutdown).
void engsnd_free_tables(void);

// The open audio output that voices are made on; the shell installs it. While it is null (or
// returns null) engine sounds get no voice.
extern void *(*g_engsnd_audio)(void);
