// The race globals with their start values.
#include "race/race.h"

int g_prestart_tick = 640;
Bike *g_bikes[MAX_RIDERS];
int g_rider_kind[MAX_RIDERS];
EngineSound g_engine_sounds[MAX_RIDERS];
Standing g_standings[MAX_RIDERS];
int g_standings_count;
int g_finish_lap = RACE_LAP_UNKNOWN;
char **g_track_dirs;
int g_track_count;
