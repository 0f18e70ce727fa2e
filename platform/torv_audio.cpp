// Audio drivers: driver selection, the calls that forward to the current driver, and readback.
//
// At most one driver is current. The readback driver has no device and no thread: the game
// asks for one mixed fragment at a time (for --record-audio) and mixes on its own thread.
#include "platform/torv_audio.h"

#include <cstdlib>
#include <cstring>

#include "platform/torv_log.h"

// Routes the game's audio calls through one current driver table and supplies the readback driver
// behind the same table. An open call makes a driver current only when it returns a handle, and
// close clears it; in between, the voice calls forward to it, and without a driver they return 0
// or null. The readback functions share one output record and one memory block, while their voice
// wrappers merely cast the handle and call the mixer, which lets the device driver reuse them
// under its own lock. The last functions turn option values into output settings.
static const TorvAudioDriver *s_audio_driver;

// Readback: one mix output over one allocation of samples x 10 bytes (left accumulators,
// right accumulators, then the interleaved stereo output).
static TorvMixOutput s_readback;
// Non-null exactly while readback is open; the open, read and create functions test it as their
// open flag.
static void *s_readback_block;

void *torv_audio_open_driver(const TorvAudioDriver *driver, TorvWindow *window)
{
    if (s_audio_driver) {
        torv_log("Audio already open\n");
        return nullptr;
    }
    void *audio = driver->open(window);
    // A failed open leaves no driver current, so the caller can go on to try another one.
    if (audio)
        s_audio_driver = driver;
    return audio;
}

void *torv_audio_open(TorvWindow *window)
{
    if (s_audio_driver) {
        torv_log("Audio already open\n");
        return nullptr;
    }
    void *audio = nullptr;
    if (torv_option_bool("dsnd", 1))
        audio = torv_audio_open_driver(&g_torv_dsound_driver, window);
    // Reached both when "dsnd" is switched off and when its open failed, so the device driver
    // serves as the fallback in either case.
    if (!audio && torv_option_bool("waveout", 1))
        audio = torv_audio_open_driver(&g_torv_waveout_driver, window);
    return audio;
}

void *torv_audio_open_readback(TorvWindow *window, int rate, int samples)
{
    // Opening over a running driver would orphan it (its thread would run on unclosed).
    if (s_audio_driver) {
        torv_log("Audio already open\n");
        return nullptr;
    }
    // This calls the second slot directly because the readback driver's first slot returns null,
    // which torv_audio_open_driver would take as a failure.
    void *audio = g_torv_readback_driver.open_readback(window, rate, samples);
    if (audio)
        s_audio_driver = &g_torv_readback_driver;
    return audio;
}

void torv_audio_close(void *audio)
{
    if (!s_audio_driver)
        return;
    s_audio_driver->close(audio);
    // Cleared only after the driver's own close has returned. From then on the voice calls do
    // nothing, even with handles left over from the closed driver, until another driver is opened.
    s_audio_driver = nullptr;
}

int torv_audio_update(void *audio)
{
    return s_audio_driver ? s_audio_driver->update(audio) : 0;
}

uint8_t *torv_audio_read_fragment(void *audio)
{
    return s_audio_driver ? s_audio_driver->read_fragment(audio) : nullptr;
}

TorvSound torv_sound_create(void *audio, int length, const uint8_t *samples, int rate)
{
    return s_audio_driver ? s_audio_driver->sound_create(audio, length, samples, rate) : nullptr;
}

TorvSound torv_sound_clone(TorvSound voice)
{
    // The && binds tighter than the ?:, so a null voice is stopped here and the driver's slot is
    // not called for it.
    return s_audio_driver && voice ? s_audio_driver->sound_clone(voice) : nullptr;
}

void torv_sound_free(TorvSound voice)
{
    if (s_audio_driver && voice)
        s_audio_driver->sound_free(voice);
}

int torv_sound_play(TorvSound voice)
{
    return s_audio_driver && voice ? s_audio_driver->sound_play(voice) : 0;
}

int torv_sound_stop(TorvSound voice)
{
    return s_audio_driver && voice ? s_audio_driver->sound_stop(voice) : 0;
}

int torv_sound_set_rate(TorvSound voice, int rate)
{
    return s_audio_driver && voice ? s_audio_driver->sound_set_rate(voice, rate) : 0;
}

int torv_sound_set_volume(TorvSound voice, int volume)
{
    return s_audio_driver && voice ? s_audio_driver->sound_set_volume(voice, volume) : 0;
}

int torv_sound_set_pan(TorvSound voice, int pan)
{
    return s_audio_driver && voice ? s_audio_driver->sound_set_pan(voice, pan) : 0;
}

int torv_sound_set_loop(TorvSound voice, int flag)
{
    return s_audio_driver && voice ? s_audio_driver->sound_set_loop(voice, flag) : 0;
}

int torv_sound_get_position(TorvSound voice)
{
    return s_audio_driver && voice ? s_audio_driver->sound_get_position(voice) : 0;
}

int torv_sound_write(TorvSound voice, int length, const uint8_t *bytes, int offset)
{
    return s_audio_driver && voice ? s_audio_driver->sound_write(voice, length, bytes, offset) : 0;
}

// --- readback driver ---------------------------------------------------------------

static void *readback_open_device(TorvWindow *)
{
    return nullptr;
}

// Largest fragment accepted: ten bytes a sample must stay well inside an int.
static const int READBACK_MAX_SAMPLES = 1 << 24;

static void *readback_open(TorvWindow *, int rate, int samples)
{
    torv_log("Opening readback audio...\n");
    if (s_readback_block) {
        torv_log("Audio already open\n");
        return nullptr;
    }
    if (rate <= 0 || samples <= 0 || samples > READBACK_MAX_SAMPLES) {
        torv_log("Bad readback format: rate %d, %d samples\n", rate, samples);
        return nullptr;
    }
    // Ten bytes a sample: 4 for the left accumulator, 4 for the right, 2 for the stereo output
    // bytes. With 100 samples, left starts at byte 0, right at 400 and output at 800 of a
    // 1000-byte block. The accumulators come first, so both stay aligned for int32_t.
    uint8_t *block = (uint8_t *)malloc((size_t)samples * 10);
    if (!block) {
        torv_log("Malloc failed\n");
        return nullptr;
    }
    s_readback_block = block;
    s_readback.left = (int32_t *)(void *)block;
    s_readback.right = (int32_t *)(void *)(block + (size_t)samples * 4);
    s_readback.output = block + (size_t)samples * 8;
    s_readback.voice_budget = torv_option_int("sound-channels", 16);
    s_readback.stereo = 1;
    s_readback.rate = rate;
    s_readback.samples = samples;
    // The output part has room for one byte per side, so this must stay 0 unless the block is made
    // larger.
    s_readback.bits16 = 0;
    torv_log("Audio opened!\n");
    return &s_readback;
}

static void readback_close(void *)
{
    free(s_readback_block);
    s_readback_block = nullptr;
    // The record's three pointers lead into the block just freed, so they are cleared along with
    // it.
    memset(&s_readback, 0, sizeof s_readback);
}

static int audio_update_nothing(void *)
{
    return 1;
}

static uint8_t *readback_read_fragment(void *audio)
{
    if (audio != &s_readback || !s_readback_block)
        return nullptr;
    // Mixing runs on the calling thread and takes no lock. Each call returns the same buffer,
    // which close frees, so the caller must use or copy a fragment before asking for the next.
    torv_mixer_mix_fragment(&s_readback);
    return s_readback.output;
}

static TorvSound readback_sound_create(void *audio, int length, const uint8_t *samples, int rate)
{
    if (audio != &s_readback || !s_readback_block)
        return nullptr;
    return (TorvSound)(void *)torv_mixer_voice_create(&s_readback, length, samples, rate);
}

// A voice handle is the mixer's voice pointer under another type, so converting it allocates
// nothing and needs no lookup.
static TorvMixVoice *mix_voice(TorvSound voice)
{
    return (TorvMixVoice *)(void *)voice;
}

static TorvSound readback_sound_clone(TorvSound voice)
{
    return (TorvSound)(void *)torv_mixer_voice_clone(mix_voice(voice));
}
static void readback_sound_free(TorvSound voice)
{
    torv_mixer_voice_free(mix_voice(voice));
}
static int readback_sound_play(TorvSound voice)
{
    return torv_mixer_play(mix_voice(voice));
}
static int readback_sound_stop(TorvSound voice)
{
    return torv_mixer_stop(mix_voice(voice));
}
static int readback_sound_set_rate(TorvSound voice, int rate)
{
    return torv_mixer_set_rate(mix_voice(voice), rate);
}
static int readback_sound_set_volume(TorvSound voice, int volume)
{
    return torv_mixer_set_volume(mix_voice(voice), volume);
}
static int readback_sound_set_pan(TorvSound voice, int pan)
{
    return torv_mixer_set_pan(mix_voice(voice), pan);
}
static int readback_sound_set_loop(TorvSound voice, int flag)
{
    return torv_mixer_set_loop(mix_voice(voice), flag);
}
static int readback_sound_get_position(TorvSound voice)
{
    return torv_mixer_get_position(mix_voice(voice));
}
static int readback_sound_write(TorvSound voice, int length, const uint8_t *bytes, int offset)
{
    return torv_mixer_write(mix_voice(voice), length, bytes, offset);
}

// The entries are matched to the fields of TorvAudioDriver by position. Several neighbours, such
// as play and stop or the four setters, have the same signature, so swapping them would still
// compile.
const TorvAudioDriver g_torv_readback_driver = {
    readback_open_device,   readback_open,           readback_close,
    audio_update_nothing,   readback_read_fragment,  readback_sound_create,
    readback_sound_clone,   readback_sound_free,     readback_sound_play,
    readback_sound_stop,    readback_sound_set_rate, readback_sound_set_volume,
    readback_sound_set_pan, readback_sound_set_loop, readback_sound_get_position,
    readback_sound_write,
};

// --- settings of the device driver -------------------------------------------------

int torv_audio_checked_rate(int rate)
{
    // Below 64 Hz a fragment would hold no samples and the audio thread would spin.
    if (rate < 8000 || rate > 192000) {
        torv_log("unrecognized setting for %s\n", "sound-rate");
        return 22050;
    }
    return rate;
}

int torv_audio_mixahead_fragments(int ms)
{
    // The setting is in milliseconds and a fragment lasts 1/64 second: 125 ms gives 125 x 64 /
    // 1000 = 8 fragments.
    int64_t fragments = (int64_t)ms * 64 / 1000; // 64-bit: large settings would overflow an int
    if (fragments > 32)
        fragments = 32;
    // Settings below 16 ms round down to 0 (15 x 64 / 1000), and the audio thread subtracts one
    // from this number, so at least 1 is needed.
    if (fragments < 1)
        fragments = 1;
    return (int)fragments;
}

int torv_audio_device_samples(int fragment)
{
    int samples = 1;
    // Comparing with half the fragment stops the doubling before it passes the fragment: for 344
    // the half is 172, so 128 still doubles to 256 and the loop ends there. Fragments of 0 or 1
    // give 1.
    while (samples <= fragment / 2)
        samples *= 2;
    return samples;
}
