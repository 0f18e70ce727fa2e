// Audio output: the current driver and its sound voices.
#pragma once

#include <stdint.h>

struct TorvWindow;

// One voice of the current audio driver; null means no voice.
typedef struct TorvSoundVoice *TorvSound;

// Closes the current driver; does nothing when none is open.
void torv_audio_close(void *audio);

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
