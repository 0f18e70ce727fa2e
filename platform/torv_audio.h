// Audio drivers: the driver table, the per-voice driver, the SDL output driver over the software
// mixer, and readback.
#pragma once

#include <cstdint>

#include "platform/torv_mixer.h"

struct TorvWindow;

// One voice of the current audio driver; null means no voice.
typedef struct TorvSoundVoice *TorvSound;

// The sixteen operations of an audio driver, in slot order.
struct TorvAudioDriver {
    void *(*open)(TorvWindow *window);
    void *(*open_readback)(TorvWindow *window, int rate, int samples);
    void (*close)(void *audio);
    int (*update)(void *audio);
    uint8_t *(*read_fragment)(void *audio);
    TorvSound (*sound_create)(void *audio, int length, const uint8_t *samples, int rate);
    TorvSound (*sound_clone)(TorvSound voice);
    void (*sound_free)(TorvSound voice);
    int (*sound_play)(TorvSound voice);
    int (*sound_stop)(TorvSound voice);
    int (*sound_set_rate)(TorvSound voice, int rate);
    int (*sound_set_volume)(TorvSound voice, int volume);
    int (*sound_set_pan)(TorvSound voice, int pan);
    int (*sound_set_loop)(TorvSound voice, int flag);
    int (*sound_get_position)(TorvSound voice);
    int (*sound_write)(TorvSound voice, int length, const uint8_t *bytes, int offset);
};

// The device driver, selected by the option "waveout": SDL audio fed by the mixer's own thread.
struct TorvWaveout {
    uint32_t device;       // SDL audio device id, 0 when none
    int fragments_written; // counted by the audio thread
    int mixahead;          // fragments kept queued, 1..32
    int stop_request;      // set by close, cleared by the thread when it has stopped (atomic)
    uint8_t *fragment;     // the fragment being filled (samples x channels bytes)
    int thread_started;
    void *lock; // the mixer lock (SDL mutex)
    TorvMixOutput mix;
    void *thread; // the SDL thread
    int open;
};

// The per-voice driver (option "dsnd", tried first; platform/torv_dsound.h).
extern const TorvAudioDriver g_torv_dsound_driver;
extern const TorvAudioDriver g_torv_waveout_driver;
extern const TorvAudioDriver g_torv_readback_driver;
extern TorvWaveout g_torv_waveout;

// Opens the first driver the options allow: the per-voice driver unless "dsnd" is off, else or
// when it fails the device driver unless "waveout" is off. Null when one is already open or none
// works.
void *torv_audio_open(TorvWindow *window);
// Opens that driver's device (slot 0) and makes it current; null when one is already open or it
// fails.
void *torv_audio_open_driver(const TorvAudioDriver *driver, TorvWindow *window);
// Opens the readback driver: fragments are mixed only when asked for (stereo, unsigned 8-bit).
void *torv_audio_open_readback(TorvWindow *window, int rate, int samples);
// Closes the current driver; does nothing when none is open.
void torv_audio_close(void *audio);
int torv_audio_update(void *audio);
// One mixed fragment (readback driver), or null.
uint8_t *torv_audio_read_fragment(void *audio);

TorvSound torv_sound_create(void *audio, int length, const uint8_t *samples, int rate);
TorvSound torv_sound_clone(TorvSound voice);
void torv_sound_free(TorvSound voice);
int torv_sound_play(TorvSound voice);
int torv_sound_stop(TorvSound voice);
int torv_sound_set_rate(TorvSound voice, int rate);
int torv_sound_set_volume(TorvSound voice, int volume);
int torv_sound_set_pan(TorvSound voice, int pan);
int torv_sound_set_loop(TorvSound voice, int flag);
int torv_sound_get_position(TorvSound voice);
int torv_sound_write(TorvSound voice, int length, const uint8_t *bytes, int offset);

// Output settings of the device driver, from the options' values.
int torv_audio_checked_rate(int rate);       // outside 8000..192000 Hz: logged, 22050
int torv_audio_mixahead_fragments(int ms);   // ms x 64 / 1000 fragments, clamped to 1..32
int torv_audio_device_samples(int fragment); // largest power of two not above the fragment
