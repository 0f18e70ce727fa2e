// The per-voice audio driver (option "dsnd"): every voice a buffer of its own, mixed in floating
// point in SDL's audio callback with a decibel volume and pan law.
#include "platform/torv_dsound.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/torv_audio.h"
#include "platform/torv_log.h"

static TorvDsound *s_open; // the one open handle, null when closed

// --- decibels ----------------------------------------------------------------------------------

static const int GAIN_STEPS = 1024;
static const int DB_SILENT = -10000; // hundredths of a decibel; this and below is no sound

static int s_gain_table[GAIN_STEPS + 1];
static int s_gain_table_built;

static void gain_table_build(void)
{
    s_gain_table[0] = DB_SILENT;
    for (int i = 1; i < GAIN_STEPS; i++)
        s_gain_table[i] = (int)(2000.0 * log10(i * 100000.0 / GAIN_STEPS) - 10000.0);
    s_gain_table[GAIN_STEPS] = 0;
    s_gain_table_built = 1;
}

int torv_dsound_gain(int x)
{
    if (x < 0)
        return DB_SILENT;
    if (x > 0x7fff)
        return 0;
    if (!s_gain_table_built)
        gain_table_build();
    int k = x >> 5, f = x & 31;
    // The table only rises, so the step is never negative and the shift is a plain floor.
    return s_gain_table[k] + (((s_gain_table[k + 1] - s_gain_table[k]) * f) >> 5);
}

void torv_dsound_levels(int volume, int pan, int *volume_db, int *pan_db)
{
    *pan_db = pan < 0 ? torv_dsound_gain(pan + 0x7fff) : -torv_dsound_gain(0x7fff - pan);
    int64_t side = llabs((int64_t)pan) / 2 + 0x4000;
    int64_t amount = side * volume / 0x8000; // 64-bit: any int volume is taken as given
    if (amount > 0x8000)
        amount = 0x8000; // every amount above 0x7fff is full gain
    if (amount < -1)
        amount = -1; // every negative amount is silence
    *volume_db = torv_dsound_gain((int)amount);
}

static float db_factor(int hundredths)
{
    return hundredths <= DB_SILENT ? 0.0f : powf(10.0f, (float)hundredths / 2000.0f);
}

// The buffer's left and right factors: the pan attenuates the side it points away from.
static void buffer_update_gain(TorvDsoundBuffer *buffer)
{
    float volume = db_factor(buffer->volume_db);
    buffer->gain[0] = volume * (buffer->pan_db > 0 ? db_factor(-buffer->pan_db) : 1.0f);
    buffer->gain[1] = volume * (buffer->pan_db < 0 ? db_factor(buffer->pan_db) : 1.0f);
}

// --- the device --------------------------------------------------------------------------------

static void device_lock(TorvDsound *driver)
{
    SDL_LockAudioDevice(driver->device);
}

static void device_unlock(TorvDsound *driver)
{
    SDL_UnlockAudioDevice(driver->device);
}

// Adds one buffer at its own rate, reading between bytes linearly.
static void buffer_mix(TorvDsoundBuffer *buffer, float *out, int frames, int output_rate)
{
    const uint8_t *bytes = buffer->memory->bytes;
    int length = buffer->memory->length;
    double step = (double)buffer->rate / output_rate;
    double position = buffer->position;
    for (int s = 0; s < frames; s++) {
        int at = (int)position;
        int next = at + 1 < length ? at + 1 : buffer->looping ? 0 : at;
        float f = (float)(position - at);
        float value = ((bytes[at] - 128) * (1.0f - f) + (bytes[next] - 128) * f) / 128.0f;
        out[2 * s] += value * buffer->gain[0];
        out[2 * s + 1] += value * buffer->gain[1];
        position += step;
        if (position >= length) {
            if (!buffer->looping) {
                buffer->playing = 0;
                position = 0;
                break;
            }
            position = fmod(position, length);
        }
    }
    buffer->position = position;
}

void torv_dsound_mix(TorvDsound *driver, float *out, int frames)
{
    memset(out, 0, sizeof(float) * 2 * (size_t)frames);
    for (TorvDsoundBuffer *b = driver->buffers; b; b = b->next)
        if (b->playing && !b->memory->lost) // a lost buffer falls silent
            buffer_mix(b, out, frames, driver->rate);
    for (int i = 0; i < 2 * frames; i++)
        out[i] = out[i] < -1.0f ? -1.0f : out[i] > 1.0f ? 1.0f : out[i];
}

static void SDLCALL dsound_callback(void *userdata, Uint8 *stream, int length)
{
    torv_dsound_mix((TorvDsound *)userdata, (float *)(void *)stream,
                    length / (int)(2 * sizeof(float)));
}

static void *torv_dsound_open(TorvWindow *)
{
    torv_log("Opening per-voice audio...\n");
    if (s_open) {
        torv_log("Audio already open\n");
        return nullptr;
    }
    TorvDsound *driver = (TorvDsound *)calloc(1, sizeof(TorvDsound));
    if (!driver) {
        torv_log("malloc() failed\n");
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        torv_log("No audio device\n");
        free(driver);
        return nullptr;
    }
    SDL_AudioSpec want, have;
    memset(&want, 0, sizeof want);
    want.freq = TORV_DSOUND_OUTPUT_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = TORV_DSOUND_DEVICE_SAMPLES;
    want.callback = dsound_callback;
    want.userdata = driver;
    // No changes allowed: SDL converts to whatever the device takes, so the mix stays float stereo.
    driver->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!driver->device) {
        torv_log("Can't open per-voice audio: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        free(driver);
        return nullptr;
    }
    driver->rate = have.freq;
    s_open = driver;
    SDL_PauseAudioDevice(driver->device, 0);
    torv_log("Audio opened!\n");
    return driver;
}

static void torv_dsound_close(void *audio)
{
    TorvDsound *driver = (TorvDsound *)audio;
    if (!driver || driver != s_open)
        return;
    torv_log("Closing audio\n");
    SDL_CloseAudioDevice(driver->device); // the callback has stopped when this returns
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s_open = nullptr;
    free(driver);
}

// --- buffers -----------------------------------------------------------------------------------

static void memory_release(TorvDsoundMemory *memory)
{
    if (memory && --memory->refs == 0)
        free(memory);
}

static void samples_release(TorvDsoundSamples *copy)
{
    if (copy && --copy->refs == 0)
        free(copy);
}

// A buffer (not yet in the device's list) over memory, taking a reference on it.
static TorvDsoundBuffer *buffer_create(TorvDsound *driver, TorvDsoundMemory *memory, int rate,
                                       int frequency_control)
{
    TorvDsoundBuffer *buffer = (TorvDsoundBuffer *)calloc(1, sizeof(TorvDsoundBuffer));
    if (!buffer)
        return nullptr;
    buffer->device = driver;
    buffer->memory = memory;
    memory->refs++;
    buffer->rate = rate;
    buffer->frequency_control = frequency_control;
    buffer_update_gain(buffer); // full volume in the centre, as a new buffer starts
    return buffer;
}

static void buffer_link(TorvDsoundBuffer *buffer)
{
    TorvDsound *driver = buffer->device;
    device_lock(driver);
    buffer->next = driver->buffers;
    driver->buffers = buffer;
    device_unlock(driver);
}

static void buffer_destroy(TorvDsoundBuffer *buffer)
{
    TorvDsound *driver = buffer->device;
    device_lock(driver);
    for (TorvDsoundBuffer **at = &driver->buffers; *at; at = &(*at)->next)
        if (*at == buffer) {
            *at = buffer->next;
            break;
        }
    device_unlock(driver);
    memory_release(buffer->memory);
    free(buffer);
}

// Copies length bytes (at most the ring's length) into a ring at offset (inside it), wrapping to
// its start.
static void ring_copy(uint8_t *ring, int ring_length, int offset, const uint8_t *bytes, int length)
{
    int first = length < ring_length - offset ? length : ring_length - offset;
    memcpy(ring + offset, bytes, (size_t)first);
    memcpy(ring, bytes + first, (size_t)(length - first));
}

// The same into a buffer's memory; 0 when the memory is lost. The caller holds the device lock.
static int memory_copy_in(TorvDsoundMemory *memory, int offset, const uint8_t *bytes, int length)
{
    if (memory->lost)
        return 0;
    ring_copy(memory->bytes, memory->length, offset, bytes, length);
    return 1;
}

// Fills the whole buffer from the kept copy. A buffer whose memory was lost is restored first and
// then filled, so it never plays on with empty memory.
static int torv_dsound_fill(TorvDsoundVoice *voice)
{
    TorvDsoundMemory *memory = voice->buffer->memory;
    device_lock(voice->driver);
    if (memory->lost) {
        memset(memory->bytes, 128, (size_t)memory->length);
        memory->lost = 0;
    }
    int filled = memory_copy_in(memory, 0, voice->copy->bytes, voice->copy->length);
    device_unlock(voice->driver);
    return filled;
}

void torv_dsound_lose_buffer(TorvDsoundVoice *voice)
{
    TorvDsoundMemory *memory = voice->buffer->memory;
    device_lock(voice->driver);
    memory->lost = 1;
    memset(memory->bytes, 0, (size_t)memory->length);
    device_unlock(voice->driver);
}

// --- voices ------------------------------------------------------------------------------------

static TorvDsoundVoice *dsound_voice(TorvSound voice)
{
    return (TorvDsoundVoice *)(void *)voice;
}

static TorvSound torv_dsound_sound_create(void *audio, int length, const uint8_t *samples, int rate)
{
    TorvDsound *driver = (TorvDsound *)audio;
    if (!driver || driver != s_open || length <= 0 || !samples)
        return nullptr;
    int frequency_control = rate == 0;
    if (rate == 0)
        rate = TORV_DSOUND_DEFAULT_RATE;
    if (rate < TORV_DSOUND_MIN_RATE || rate > TORV_DSOUND_MAX_RATE)
        return nullptr;
    size_t bytes = (size_t)length;
    TorvDsoundVoice *voice = (TorvDsoundVoice *)calloc(1, sizeof(TorvDsoundVoice));
    TorvDsoundSamples *copy = (TorvDsoundSamples *)malloc(sizeof(TorvDsoundSamples) + bytes);
    TorvDsoundMemory *memory = (TorvDsoundMemory *)malloc(sizeof(TorvDsoundMemory) + bytes);
    if (!voice || !copy || !memory) {
        free(voice);
        free(copy);
        free(memory);
        return nullptr;
    }
    copy->refs = 1;
    copy->length = length;
    copy->bytes = (uint8_t *)(copy + 1);
    memcpy(copy->bytes, samples, bytes);
    memory->refs = 0; // the buffer takes the one reference
    memory->length = length;
    memory->lost = 0;
    memory->bytes = (uint8_t *)(memory + 1);
    voice->buffer = buffer_create(driver, memory, rate, frequency_control);
    if (!voice->buffer) {
        free(memory);
        free(copy);
        free(voice);
        return nullptr;
    }
    voice->driver = driver;
    voice->copy = copy;
    voice->volume = 0x7fff;
    voice->pan = 0;
    voice->flags = 0;
    torv_dsound_fill(voice);
    buffer_link(voice->buffer);
    return (TorvSound)(void *)voice;
}

static TorvSound torv_dsound_sound_clone(TorvSound sound)
{
    TorvDsoundVoice *original = dsound_voice(sound);
    TorvDsoundVoice *voice = (TorvDsoundVoice *)calloc(1, sizeof(TorvDsoundVoice));
    if (!voice)
        return nullptr;
    // A duplicate plays the same memory with the original's settings, from the start.
    TorvDsoundBuffer *from = original->buffer;
    device_lock(original->driver);
    voice->buffer =
        buffer_create(original->driver, from->memory, from->rate, from->frequency_control);
    if (voice->buffer) {
        voice->buffer->volume_db = from->volume_db;
        voice->buffer->pan_db = from->pan_db;
        buffer_update_gain(voice->buffer);
    }
    device_unlock(original->driver);
    if (!voice->buffer) {
        free(voice);
        return nullptr;
    }
    voice->driver = original->driver;
    voice->copy = original->copy;
    voice->copy->refs++;
    voice->flags = original->flags & TORV_DSOUND_LOOP;
    voice->volume = 0;
    voice->pan = 0;
    buffer_link(voice->buffer);
    return (TorvSound)(void *)voice;
}

static void torv_dsound_sound_free(TorvSound sound)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    buffer_destroy(voice->buffer);
    samples_release(voice->copy);
    free(voice);
}

static int torv_dsound_sound_play(TorvSound sound)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    TorvDsoundBuffer *buffer = voice->buffer;
    device_lock(voice->driver);
    int lost = buffer->memory->lost;
    if (!lost) {
        buffer->position = 0;
        buffer->looping = voice->flags & TORV_DSOUND_LOOP;
        buffer->playing = 1;
    }
    device_unlock(voice->driver);
    if (lost) {
        torv_dsound_fill(voice); // it starts at the next play
        return 0;
    }
    return 1;
}

static int torv_dsound_sound_stop(TorvSound sound)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    device_lock(voice->driver);
    voice->buffer->playing = 0;
    device_unlock(voice->driver);
    return 1;
}

static int torv_dsound_sound_set_rate(TorvSound sound, int rate)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    if (!voice->buffer->frequency_control || rate < TORV_DSOUND_MIN_RATE ||
        rate > TORV_DSOUND_MAX_RATE)
        return 0;
    device_lock(voice->driver);
    voice->buffer->rate = rate;
    device_unlock(voice->driver);
    return 1;
}

// Sets the buffer's volume, then its pan, from the voice's stored values.
static int torv_dsound_apply(TorvDsoundVoice *voice)
{
    int volume_db, pan_db;
    torv_dsound_levels(voice->volume, voice->pan, &volume_db, &pan_db);
    device_lock(voice->driver);
    voice->buffer->volume_db = volume_db;
    voice->buffer->pan_db = pan_db;
    buffer_update_gain(voice->buffer);
    device_unlock(voice->driver);
    return 1;
}

static int torv_dsound_sound_set_volume(TorvSound sound, int volume)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    voice->volume = volume;
    return torv_dsound_apply(voice);
}

static int torv_dsound_sound_set_pan(TorvSound sound, int pan)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    voice->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    return torv_dsound_apply(voice);
}

static int torv_dsound_sound_set_loop(TorvSound sound, int flag)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    voice->flags =
        (uint8_t)(flag ? voice->flags | TORV_DSOUND_LOOP : voice->flags & ~TORV_DSOUND_LOOP);
    return 1;
}

static int torv_dsound_sound_get_position(TorvSound sound)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    device_lock(voice->driver);
    int position = (int)voice->buffer->position;
    device_unlock(voice->driver);
    return position;
}

// Writes into the ring of the voice at offset. The offset is taken modulo the length (an offset at
// or past the end would otherwise copy a negative length); a write longer than the voice keeps its
// last bytes.
static int torv_dsound_sound_write(TorvSound sound, int length, const uint8_t *bytes, int offset)
{
    TorvDsoundVoice *voice = dsound_voice(sound);
    int voice_length = voice->copy->length;
    if (length <= 0 || !bytes)
        return length == 0;
    int64_t at = offset;
    if (length > voice_length) {
        at += length - voice_length;
        bytes += length - voice_length;
        length = voice_length;
    }
    at %= voice_length;
    if (at < 0)
        at += voice_length;
    int start = (int)at;
    ring_copy(voice->copy->bytes, voice_length, start, bytes, length);
    device_lock(voice->driver);
    int written = memory_copy_in(voice->buffer->memory, start, bytes, length);
    device_unlock(voice->driver);
    if (!written) // lost: restored and filled from the copy, which already holds these bytes
        return torv_dsound_fill(voice);
    return 1;
}

static void *dsound_open_readback(TorvWindow *, int, int)
{
    return nullptr;
}

static int dsound_update(void *)
{
    return 1;
}

static uint8_t *dsound_read_fragment(void *)
{
    return nullptr;
}

const TorvAudioDriver g_torv_dsound_driver = {
    torv_dsound_open,
    dsound_open_readback,
    torv_dsound_close,
    dsound_update,
    dsound_read_fragment,
    torv_dsound_sound_create,
    torv_dsound_sound_clone,
    torv_dsound_sound_free,
    torv_dsound_sound_play,
    torv_dsound_sound_stop,
    torv_dsound_sound_set_rate,
    torv_dsound_sound_set_volume,
    torv_dsound_sound_set_pan,
    torv_dsound_sound_set_loop,
    torv_dsound_sound_get_position,
    torv_dsound_sound_write,
};
