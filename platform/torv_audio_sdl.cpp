// The device audio driver (option "waveout"): SDL audio fed one mixed fragment at a time.
//
// The driver's own thread mixes a fragment under the mixer lock and queues it to SDL, then
// sleeps in 15 ms steps while more than mixahead - 1 fragments are still queued. A queue that
// makes no progress for 1000 ms is cleared, so a stuck device never stops the thread (or close).
// Every voice call from the game takes the same lock, so no voice changes during a mix.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/torv_audio.h"
#include "platform/torv_log.h"

// Plays the mixer's output on an SDL device from a thread of its own, with all state in this one
// record. Opening fills in the format, device, buffers and lock before it starts the thread, which
// then mixes, queues and waits in a loop until a stop is requested. Voice calls from the game go
// through the readback driver's wrappers while holding the lock that the thread holds during a
// mix. Closing and every failure after the device open attempt share one release routine, which
// ends the thread before freeing what it uses.
TorvWaveout g_torv_waveout;

static const int WAVEOUT_SLEEP_MS = 15;
static const int WAVEOUT_RESET_MS = 1000;

// The acquire load pairs with the release store in waveout_release, since the flag is written by
// one thread and read by another.
static int waveout_stop_requested(void)
{
    return __atomic_load_n(&g_torv_waveout.stop_request, __ATOMIC_ACQUIRE);
}

static int waveout_thread(void *)
{
    TorvWaveout *wave = &g_torv_waveout;
    SDL_mutex *lock = (SDL_mutex *)wave->lock;
    int channels = wave->mix.stereo ? 2 : 1;
    // Samples are unsigned 8-bit, so a fragment takes one byte per sample and channel: 344 stereo
    // samples make 688 bytes. With a mixahead of 8 the limit below is 7 x 688 = 4816 bytes.
    Uint32 fragment_bytes = (Uint32)wave->mix.samples * (Uint32)channels;
    Uint32 queued_limit = (Uint32)(wave->mixahead - 1) * fragment_bytes;
    torv_log("Audio thread begin\n");
    while (!waveout_stop_requested()) {
        int written = __atomic_add_fetch(&wave->fragments_written, 1, __ATOMIC_RELEASE);
        wave->mix.output = wave->fragment;
        SDL_LockMutex(lock);
        torv_mixer_mix_fragment(&wave->mix);
        // The lock covers the mix alone, so a voice call from the game never waits for queueing or
        // for the sleeps below.
        SDL_UnlockMutex(lock);
        // SDL copies the bytes into its queue, so the same fragment buffer can be filled again on
        // the next round.
        if (SDL_QueueAudio(wave->device, wave->fragment, fragment_bytes) != 0)
            torv_log("Audio thread: Write error\n");

        // The first mixahead - 1 fragments are queued without a wait, because together they can't
        // exceed the limit. This fills the queue quickly at the start.
        if (written < wave->mixahead)
            continue;
        Uint32 queued = SDL_GetQueuedAudioSize(wave->device);
        // Holds the time of the last progress, not the start of the wait: it moves forward
        // whenever the queue shrinks, so a slow but working device does not time out.
        Uint64 since = SDL_GetTicks64();
        while (queued > queued_limit && !waveout_stop_requested()) {
            SDL_Delay(WAVEOUT_SLEEP_MS);
            Uint32 now_queued = SDL_GetQueuedAudioSize(wave->device);
            Uint64 now = SDL_GetTicks64();
            if (now_queued < queued) {
                since = now;
            } else if (now - since >= (Uint64)WAVEOUT_RESET_MS) {
                // Emptying the queue brings it under the limit, so the loop ends and mixing
                // resumes.
                SDL_ClearQueuedAudio(wave->device);
                torv_log("Audio thread: Timeout on fragment %d\n", written);
                since = now;
                now_queued = SDL_GetQueuedAudioSize(wave->device);
            }
            queued = now_queued;
        }
    }
    torv_log("Audio thread end\n");
    __atomic_store_n(&wave->stop_request, 0, __ATOMIC_RELEASE);
    return 0;
}

// Serves both close and an open that failed part way, relying on the zeroed record to show which
// parts exist. The thread is stopped and joined first, because it uses the lock, the device and
// the buffers until it returns. The final clearing also resets the open flag, so the driver can be
// opened again.
static void waveout_release(TorvWaveout *wave)
{
    if (wave->thread_started) {
        __atomic_store_n(&wave->stop_request, 1, __ATOMIC_RELEASE);
        SDL_WaitThread((SDL_Thread *)wave->thread, nullptr);
    }
    if (wave->lock)
        SDL_DestroyMutex((SDL_mutex *)wave->lock);
    if (wave->device) {
        SDL_ClearQueuedAudio(wave->device);
        SDL_CloseAudioDevice(wave->device);
    }
    free(wave->fragment);
    free(wave->mix.left);
    free(wave->mix.right);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    memset(wave, 0, sizeof *wave);
}

static void *waveout_open(TorvWindow *)
{
    TorvWaveout *wave = &g_torv_waveout;
    torv_log("Opening waveOut audio...\n");
    if (wave->open) {
        torv_log("Audio already open\n");
        return nullptr;
    }
    memset(wave, 0, sizeof *wave);
    // Each successful start of the subsystem must be matched by one SDL_QuitSubSystem: the device
    // count check below does it itself, and later failures leave it to waveout_release.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        torv_log("No audio device\n");
        return nullptr;
    }
    if (SDL_GetNumAudioDevices(0) <= 0) {
        torv_log("No audio device\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    const char *name = SDL_GetAudioDeviceName(0, 0);
    torv_log("Found a %s\n", name ? name : SDL_GetCurrentAudioDriver());

    wave->mix.voice_budget = torv_option_int("sound-channels", 16);
    wave->mix.rate = torv_audio_checked_rate(torv_option_int("sound-rate", 22050));
    // One fragment is 1/64 second, rounded down: 22050 / 64 gives 344 samples.
    wave->mix.samples = wave->mix.rate / 64;
    wave->mixahead = torv_audio_mixahead_fragments(torv_option_int("sound-mixahead", 125));
    // Stereo unless the device says it has a single channel; SDL converts for other layouts.
    SDL_AudioSpec device_spec;
    wave->mix.stereo = 1;
    if (SDL_GetAudioDeviceSpec(0, 0, &device_spec) == 0 && device_spec.channels == 1)
        wave->mix.stereo = 0;
    int channels = wave->mix.stereo ? 2 : 1;
    torv_log("Waveout rate: %d\n", wave->mix.rate);
    torv_log("Waveout channels: %d\n", wave->mix.voice_budget);
    torv_log("Waveout mixahead: %d\n", wave->mixahead * 1000 / 64);

    SDL_AudioSpec want, have;
    memset(&want, 0, sizeof want);
    want.freq = wave->mix.rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    // The highest accepted rate, 192000, gives 3000 samples and so 2048 here, which fits the
    // 16-bit field.
    want.samples = (Uint16)torv_audio_device_samples(wave->mix.samples);
    // A null callback selects SDL's queue mode, which SDL_QueueAudio in the thread depends on.
    want.callback = nullptr;
    // The last argument allows no format changes, so SDL converts where the device differs and the
    // thread's byte counts hold for the format asked for.
    wave->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!wave->device) {
        torv_log("Can't open waveOut\n");
        waveout_release(wave);
        return nullptr;
    }
    wave->fragment = (uint8_t *)malloc((size_t)wave->mix.samples * (size_t)channels);
    wave->mix.left = (int32_t *)malloc((size_t)wave->mix.samples * 4);
    // In mono the right buffer stays null, which the check below accepts and free ignores.
    if (wave->mix.stereo)
        wave->mix.right = (int32_t *)malloc((size_t)wave->mix.samples * 4);
    if (!wave->fragment || !wave->mix.left || (wave->mix.stereo && !wave->mix.right)) {
        torv_log("malloc() failed\n");
        waveout_release(wave);
        return nullptr;
    }
    wave->mix.output = wave->fragment;
    wave->lock = SDL_CreateMutex();
    if (!wave->lock) {
        torv_log("Can't create mutex\n");
        waveout_release(wave);
        return nullptr;
    }
    // SDL opens a device paused, and queued sound would not play without this call. Everything the
    // thread reads at its start has been set by now.
    SDL_PauseAudioDevice(wave->device, 0);
    // The platform's default stack: the thread formats log lines.
    wave->thread = SDL_CreateThread(waveout_thread, "audio", nullptr);
    if (!wave->thread) {
        torv_log("Can't create thread\n");
        waveout_release(wave);
        return nullptr;
    }
    // Set only once the thread exists, because waveout_release waits for a thread whenever this is
    // set.
    wave->thread_started = 1;
    wave->open = 1;
    torv_log("Audio opened!\n");
    return wave;
}

static void waveout_close(void *)
{
    TorvWaveout *wave = &g_torv_waveout;
    if (!wave->open) {
        torv_log("Can't close audio, not open\n");
        return;
    }
    torv_log("Closing audio\n");
    waveout_release(wave);
}

static void *waveout_open_readback(TorvWindow *, int, int)
{
    return nullptr;
}
// The thread feeds the device by itself, so there is nothing to do here beyond reporting success.
static int waveout_update(void *)
{
    return 1;
}
static uint8_t *waveout_read_fragment(void *)
{
    return nullptr;
}

// Every voice call runs the mixer's operation inside the mixer lock.
template <typename Result, typename... Args, typename... Given>
static Result waveout_locked(Result (*operation)(Args...), Given... args)
{
    // The lock exists only from late in a successful open until release; without it no audio
    // thread is running, so the operation can go ahead unlocked.
    SDL_mutex *lock = (SDL_mutex *)g_torv_waveout.lock;
    if (lock)
        SDL_LockMutex(lock);
    Result result = operation(args...);
    if (lock)
        SDL_UnlockMutex(lock);
    return result;
}

static TorvSound waveout_sound_create(void *audio, int length, const uint8_t *samples, int rate)
{
    if (audio != &g_torv_waveout || !g_torv_waveout.open)
        return nullptr;
    TorvMixVoice *voice = waveout_locked(
        torv_mixer_voice_create, (const TorvMixOutput *)&g_torv_waveout.mix, length, samples, rate);
    return (TorvSound)(void *)voice;
}

static TorvSound waveout_sound_clone(TorvSound voice)
{
    // The readback driver's voice slots only cast the handle and call the mixer. They touch none
    // of the readback record, so they work for this driver's voices too.
    return waveout_locked(g_torv_readback_driver.sound_clone, voice);
}
static void waveout_sound_free(TorvSound voice)
{
    // The locking is written out here because waveout_locked stores the operation's result, and
    // this operation returns void.
    SDL_mutex *lock = (SDL_mutex *)g_torv_waveout.lock;
    if (lock)
        SDL_LockMutex(lock);
    g_torv_readback_driver.sound_free(voice);
    if (lock)
        SDL_UnlockMutex(lock);
}
static int waveout_sound_play(TorvSound voice)
{
    return waveout_locked(g_torv_readback_driver.sound_play, voice);
}
static int waveout_sound_stop(TorvSound voice)
{
    return waveout_locked(g_torv_readback_driver.sound_stop, voice);
}
static int waveout_sound_set_rate(TorvSound voice, int rate)
{
    return waveout_locked(g_torv_readback_driver.sound_set_rate, voice, rate);
}
static int waveout_sound_set_volume(TorvSound voice, int volume)
{
    return waveout_locked(g_torv_readback_driver.sound_set_volume, voice, volume);
}
static int waveout_sound_set_pan(TorvSound voice, int pan)
{
    return waveout_locked(g_torv_readback_driver.sound_set_pan, voice, pan);
}
static int waveout_sound_set_loop(TorvSound voice, int flag)
{
    return waveout_locked(g_torv_readback_driver.sound_set_loop, voice, flag);
}
static int waveout_sound_get_position(TorvSound voice)
{
    return waveout_locked(g_torv_readback_driver.sound_get_position, voice);
}
static int waveout_sound_write(TorvSound voice, int length, const uint8_t *bytes, int offset)
{
    return waveout_locked(g_torv_readback_driver.sound_write, voice, length, bytes, offset);
}

// Entries follow the field order of TorvAudioDriver. The readback slots are filled with functions
// returning null, so callers can call any slot without testing it first.
const TorvAudioDriver g_torv_waveout_driver = {
    waveout_open,          waveout_open_readback,  waveout_close,
    waveout_update,        waveout_read_fragment,  waveout_sound_create,
    waveout_sound_clone,   waveout_sound_free,     waveout_sound_play,
    waveout_sound_stop,    waveout_sound_set_rate, waveout_sound_set_volume,
    waveout_sound_set_pan, waveout_sound_set_loop, waveout_sound_get_position,
    waveout_sound_write,
};
