// Audio output without a driver: no device opens, so every voice call answers "no voice".
#include "platform/torv_audio.h"

void torv_audio_close(void *) {}

TorvSound torv_sound_create(void *, int, const uint8_t *, int) { return nullptr; }
TorvSound torv_sound_clone(TorvSound) { return nullptr; }
void torv_sound_free(TorvSound) {}
int torv_sound_play(TorvSound) { return 0; }
int torv_sound_stop(TorvSound) { return 0; }
int torv_sound_set_rate(TorvSound, int) { return 0; }
int torv_sound_set_volume(TorvSound, int) { return 0; }
int torv_sound_set_pan(TorvSound, int) { return 0; }
int torv_sound_set_loop(TorvSound, int) { return 0; }
int torv_sound_get_position(TorvSound) { return 0; }
int torv_sound_write(TorvSound, int, const uint8_t *, int) { return 0; }
