// Race start and reset: slot requests into bikes on the grid, the gate drop, the track reload.
#include "race/race_start.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "bike/bike.h"
#include "bike/bike_collide.h"
#include "bike/bike_create.h"
#include "bike/bike_snapshot.h"
#include "bike/coll_world.h"
#include "bike/particle.h"
#include "engine/core/msg.h"
#include "engine/core/rng.h"
#include "engine/core/util.h"
#include "engine/gfx/model.h"
#include "engine/image/tex.h"
#include "platform/torv_audio.h"
#include "platform/torv_log.h"
#include "race/demo.h"
#include "race/lines.h"
#include "race/race_net.h"
#include "race/results.h"
#include "race/series.h"
#include "race/timing.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

// Sets up one race: race_start empties every slot, picks and loads the track, turns the requests
// into bikes seated on the grid and sets the clock, laps, view and first results. Riders come from
// the player, the network tables, an open recording or the shuffled roster below, and g_bikes,
// g_engine_sounds and g_rider_kind hold the outcome per slot. The steps depend on their order: old
// bikes go before the track is changed, and the recording is opened before requests are worked
// out. The demo record functions and the time trial restart work on the same slots and streams.
const RosterRider g_roster[RACE_ROSTER_SIZE] = {
    {"20", "alder", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "alder", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"22", "alder", "kx125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"23", "alder", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png",
     "@wheels-alt1.png"},
    {"24", "alder", "kx125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {"25", "alder", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"26", "alder", "yz125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"27", "alder", "yz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png",
     "@wheels-alt1.png"},
    {"28", "alder", "yz125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"29", "alder", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "alder", "cr125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {"31", "alder", "cr125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png",
     "@wheels-alt1.png"},
    {"32", "alder", "cr125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "alder", "cr125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "alder", "cr125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"35", "alder", "rm125", "@rider_body-alt1.png", nullptr, "@rm125-alt1.png",
     "@wheels-alt1.png"},
    {"36", "alder", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "alder", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"38", "alder", "rm125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"39", "alder", "rm125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"40", "birch", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"41", "birch", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "birch", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"43", "birch", "crf250", nullptr, nullptr, nullptr, nullptr},
    {"44", "birch", "crf250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"45", "birch", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"46", "birch", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "birch", "kx250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "birch", "kx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"49", "birch", "kx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"50", "birch", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "birch", "rmz250", nullptr, nullptr, nullptr, nullptr},
    {"52", "birch", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"53", "birch", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"54", "birch", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"55", "birch", "yz250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "birch", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"57", "birch", "yz250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"58", "birch", "yz250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"59", "birch", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "alder", "crf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "alder", "crf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"62", "alder", "crf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"63", "alder", "crf250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"64", "alder", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "alder", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"66", "alder", "kx250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"67", "alder", "kx250f", nullptr, nullptr, nullptr, nullptr},
    {"68", "alder", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "alder", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "alder", "rmz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"71", "alder", "rmz250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"72", "alder", "rmz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"73", "alder", "rmz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "alder", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"75", "alder", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {"76", "alder", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"77", "alder", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"78", "alder", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "alder", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "cedar", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png",
     "@wheels-alt1.png"},
    {"81", "cedar", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png",
     "@wheels-alt2.png"},
    {"82", "cedar", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png",
     "@wheels-alt1.png"},
    {"83", "cedar", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png",
     "@wheels-alt2.png"},
    {"84", "cedar", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png",
     "@wheels-alt1.png"},
    {"85", "cedar", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png",
     "@wheels-alt1.png"},
    {"86", "cedar", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png",
     "@wheels-alt2.png"},
    {"87", "cedar", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png",
     "@wheels-alt1.png"},
    {"88", "cedar", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png",
     "@wheels-alt2.png"},
    {"89", "cedar", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png",
     "@wheels-alt1.png"},
    {"90", "cedar", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png",
     "@wheels-alt1.png"},
    {"91", "cedar", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png",
     "@wheels-alt2.png"},
    {"92", "cedar", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png",
     "@wheels-alt1.png"},
    {"93", "cedar", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png",
     "@wheels-alt2.png"},
    {"94", "cedar", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png",
     "@wheels-alt1.png"},
    {"95", "cedar", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png",
     "@wheels-alt1.png"},
    {"96", "cedar", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png",
     "@wheels-alt2.png"},
    {"97", "cedar", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png",
     "@wheels-alt1.png"},
    {"98", "cedar", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png",
     "@wheels-alt2.png"},
    {"99", "cedar", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png",
     "@wheels-alt1.png"},
};

// Model names as the roster writes them and the names bikes are created under. race_bike_alias
// compares whole names, so "yz250f" becomes "yz250f(2008)" while "yz250f_se(2006)" and "kx125"
// pass through unchanged.
const char *const g_bike_aliases[RACE_BIKE_ALIASES][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

VfsStream *g_demo_play_stream;
// Null while nothing is recorded. race_demo_write_failed sets it back to null, which is also what
// ends the write loop in race_demo_write_records.
VfsStream *g_demo_record_stream;
int g_demo_version = BIKE_SNAPSHOT_VERSION;
// How many entries of g_demo_riders are valid, and so how many records race_demo_read_records
// takes from the stream per call. race_close_demos sets it to 0.
int g_demo_rider_count;
RaceRider g_demo_riders[MAX_RIDERS];
const char *g_demo_track_dir;

int g_time_trial;
int g_view_slot;
// Where the player's frame body stands once the bike is seated, not the raw grid point.
float g_player_start_pos[3];
int g_false_start_ticks;
float g_start_gate_lift[TRACK_MAX_START_MODULES];
int g_tt_best_lap;
int g_tt_last_lap;
// A one-time request: race_prepare_track clears it when it starts the reload.
int g_force_reload;
int g_race_practice;
// A permutation of the g_roster row indices. Entries are only ever swapped after the first fill,
// so no row can appear twice.
int g_roster_order[RACE_ROSTER_SIZE];
// Position in g_roster_order of the next row to hand out; the rows before it are already on the
// grid.
int g_roster_cursor;
// Hooks into the layers above. Each may be null and is tested before it is called, so a race can
// start with none of them set.
RaceStartOps g_race_start_ops;

static void race_show_loading(const char *line)
{
    if (g_race_start_ops.show_loading)
        g_race_start_ops.show_loading(line);
}

// Fills the order with 0, 1, 2, ... and shuffles it from the end. The same seed gives the same
// order, and the shared random generator stays seeded with it afterwards.
void race_shuffle_roster(uint32_t seed)
{
    for (int i = 0; i < RACE_ROSTER_SIZE; i++)
        g_roster_order[i] = i;
    rng_seed(seed);
    for (int i = RACE_ROSTER_SIZE - 1; i >= 1; i--) {
        // The partner is drawn from 0..i-1, never i itself, so every row leaves its original
        // index. At i = 1 the divisor is 1 and the partner 0, which is why the loop must stop
        // there and not go on to i = 0.
        int m = (int)((rng_next() >> 16) % (uint32_t)i);
        int t = g_roster_order[i];
        g_roster_order[i] = g_roster_order[m];
        g_roster_order[m] = t;
    }
}

// Gives the place and heading of grid index g. With start gates the index runs across all the
// gates first and then on to the next row; without them the riders stand in a line, 5 units apart,
// from the middle of the terrain.
void race_grid_position(int g, float *x, float *z, float *angle)
{
    int pieces = g_start_gate_count;
    if (pieces <= 0) {
        float w = g_terrain ? g_terrain->world_size : 0.0f;
        *x = 5.0f * (float)g + w / 2;
        *z = w / 2;
        *angle = 0;
        return;
    }
    // With 20 gates, g = 45 is gate 5 in row 2, which puts it 10 * (2 + 0.0625) = 20.625 units
    // from the gate along (sin a, cos a). Row 0 is 0.625 units from it, so no bike stands exactly
    // on the gate position.
    int piece = g % pieces, row = g / pieces;
    float a = g_start_gate_angle[piece];
    float along = 10.0f * ((float)row + 0.0625f);
    *x = g_start_gate_pos[piece][0] + along * sinf(a);
    *z = g_start_gate_pos[piece][2] + along * cosf(a);
    *angle = a;
}

// Returns the model's own pointer when no alias fits, so null comes back as null.
const char *race_bike_alias(const char *model)
{
    for (const auto &alias : g_bike_aliases)
        if (model && strcmp(model, alias[0]) == 0)
            return alias[1];
    return model;
}

// The terrain cell index of a coordinate, held to the grid (a value that is not finite counts
// as the first cell).
static int race_cell_index(float v, float spacing, int n)
{
    float c = spacing > 0 ? v / spacing : 0.0f;
    // Written as a negated test so that NaN lands here as well as negative values. Both limits are
    // applied before the cast, because converting a float outside the int range is undefined.
    if (!(c >= 0))
        return 0;
    if (c >= (float)(n - 1))
        return n - 1;
    return (int)c;
}

// Sets the bike down at x, z by trial: it starts at the terrain height of the cell and rises a
// quarter unit per try until the bike no longer touches. Returns 1 when a free height was found
// and 0 when the limit was passed; the bike then stays at the last height tried.
int race_seat_bike(Bike *bike, float x, float z, float angle)
{
    float h = 0, top = (float)RACE_SEAT_MARGIN;
    if (g_terrain && g_terrain->heights && g_terrain->size > 0) {
        int n = g_terrain->size;
        int cx = race_cell_index(x, g_terrain->spacing, n);
        int cz = race_cell_index(z, g_terrain->spacing, n);
        // Heights are stored row by row with x running fastest: with n = 100, cell (3, 2) is entry
        // 203.
        h = g_terrain->heights[cx + n * cz];
        // The limit is the margin above the highest terrain, or above this cell if that is higher,
        // so a bike beside a steep slope can still rise clear of it.
        top += g_terrain->max_height > h ? g_terrain->max_height : h;
    }
    // Without a bound a start-gate position that is not finite (or a shape that touches at every
    // height) would keep raising the bike for ever.
    for (;;) {
        // Each try starts again from the reset pose, so that neither the turn nor the lift of the
        // try before adds to this one.
        bike_reset(bike);
        bike_rotate(bike, 0, 1, 0, angle);
        bike_translate(bike, x, h, z);
        h += 0.25f;
        if (!bike_collide_terrain(bike))
            return 1;
        // Negated so that a height or limit that is NaN ends the loop too.
        if (!(h <= top))
            return 0;
    }
}

// Empties one slot. Both pointers are set to null, so calling it again on an empty slot does
// nothing. It leaves g_rider_kind alone; a caller that needs the slot to count as empty sets that
// itself. The slot must lie within the tables, as it is not checked here.
void race_free_slot(int slot)
{
    if (g_engine_sounds[slot].voice) {
        torv_sound_free(g_engine_sounds[slot].voice);
        g_engine_sounds[slot].voice = nullptr;
    }
    if (g_bikes[slot]) {
        bike_free(g_bikes[slot]);
        g_bikes[slot] = nullptr;
    }
}

// Ends playback and recording and may be called when neither is running. Setting the rider count
// to 0 means that demo slots get no rider and no records until another recording is opened.
void race_close_demos(void)
{
    if (g_demo_play_stream) {
        stream_close(g_demo_play_stream);
        g_demo_play_stream = nullptr;
    }
    if (g_race_start_ops.demo_record_close)
        g_race_start_ops.demo_record_close();
    g_demo_rider_count = 0;
}

// The entry of g_track_dirs equal to dir, so that the loaded track's name lives for the run.
static char *race_known_dir(const char *dir)
{
    for (int i = 0; dir && g_track_dirs && i < g_track_count; i++)
        if (g_track_dirs[i] && strcmp(g_track_dirs[i], dir) == 0)
            return g_track_dirs[i];
    return nullptr;
}

int race_track_dir_known(const char *dir)
{
    return race_known_dir(dir) != nullptr;
}

// The track directory of this race, or null when there is none to load. A directory named by a
// recording or by the server is taken only when it is one of the installed tracks: it becomes a
// path to read and write.
static char *race_choose_track(int play, int online)
{
    // g_demo_track_dir is read only after the open hook has reported success. If the track is not
    // installed, the recording is closed and the race goes on to the server's or the local choice,
    // without replayed riders.
    if (play && g_race_start_ops.demo_play_open && g_race_start_ops.demo_play_open()) {
        char *dir = race_known_dir(g_demo_track_dir);
        if (dir)
            return dir;
        msg_print("The recording's track is not installed\n");
        race_close_demos();
    }
    // Online there is no fallback: an unknown server track gives null and the start fails, rather
    // than loading the local choice.
    if (online) {
        const char *dir =
            g_race_start_ops.net_track_dir ? g_race_start_ops.net_track_dir() : nullptr;
        return race_known_dir(dir);
    }
    int choice = g_race_start_ops.track_choice ? g_race_start_ops.track_choice() : 0;
    if (g_track_dirs && choice >= 0 && choice < g_track_count)
        return g_track_dirs[choice];
    return nullptr;
}

// Reloads the track when it changed or a reload is due; 0 when no track could be loaded.
static int race_prepare_track(char *dir, int online)
{
    int loaded = g_track_dir != nullptr;
    // The order matters: strcmp is reached only when both names are non-null. Terrain marked dirty
    // forces a reload only online, even when the track is the same.
    int due = !loaded || !dir || strcmp(dir, g_track_dir) != 0 ||
              (online && g_terrain && g_terrain->dirty) || g_force_reload;
    if (!due)
        return 1;
    g_force_reload = 0;
    if (loaded)
        track_unload();
    g_texture_generation++;
    g_model_generation++;
    // The count starts from zero with the new track, and race_start prints it once the bikes are
    // loaded. When the track is kept, it carries on from the race before.
    g_texture_bytes = 0;
    // Set even when dir is null: the old track is already unloaded by then, and a null name makes
    // the next start load again.
    g_track_dir = dir;
    return dir && track_load();
}

// Moves the first row after the cursor that `match` accepts to the cursor.
static void race_roster_bring(int (*match)(const RosterRider *, int), int arg)
{
    // The search runs from the end of the order down to the entry after the cursor, so the match
    // nearest the end is taken. Rows before the cursor are never touched, as they are in use. When
    // nothing later matches, the row at the cursor stays and is handed out whether it fits or not.
    for (int i = RACE_ROSTER_SIZE - 1; i > g_roster_cursor; i--) {
        if (match(&g_roster[g_roster_order[i]], arg)) {
            int t = g_roster_order[i];
            g_roster_order[i] = g_roster_order[g_roster_cursor];
            g_roster_order[g_roster_cursor] = t;
            return;
        }
    }
}

static int race_roster_has_class(const RosterRider *row, int cls)
{
    // Looks for the digits anywhere in the model name, so "yz250f_se(2006)" counts as 250. Any
    // class other than 125 is treated as 250.
    return strstr(row->bike, cls == 125 ? "125" : "250") != nullptr;
}

static int race_roster_has_number(const RosterRider *row, int n)
{
    char text[16];
    snprintf(text, sizeof text, "%d", n);
    // Compared as text: 42 matches "42" but would not match "042".
    return strcmp(row->number, text) == 0;
}

// Copies pointers, not texts: r->number points into g_net_rider_number itself, so it is never null
// but may be empty, and it changes when the table does.
static void race_net_rider(int slot, RaceRider *r)
{
    r->number = g_net_rider_number[slot];
    r->bike = g_net_rider_bike[slot];
    r->rider_skin = g_net_rider_skin[slot];
    r->head_skin = g_net_head_skin[slot];
    r->bike_skin = g_net_bike_skin[slot];
    r->wheel_skin = g_net_wheel_skin[slot];
}

// Places and creates the bike of slot s for request req; the grid index is worked out by the
// caller. Returns the roster row used (-1 for none).
static int race_choose_rider(int s, int req, int online, int *demo_next, RaceRider *r)
{
    // r->number is only a pointer, so the text has to outlive this call; one buffer per slot keeps
    // two such riders from sharing a number.
    static char numbers[MAX_RIDERS][12];
    // Whatever no source fills in stays null. race_place_bikes uses a null bike to recognise a
    // demo slot without a rider.
    memset(r, 0, sizeof *r);
    if (req == RACE_REQ_PLAYER) {
        g_rider_kind[s] = RIDER_LOCAL;
        if (online)
            race_net_rider(s, r);
        else if (g_race_start_ops.player)
            g_race_start_ops.player(r);
        return -1;
    }
    if (req == RACE_REQ_NETWORK) {
        g_rider_kind[s] = RIDER_REMOTE;
        race_net_rider(s, r);
        return -1;
    }
    if (req == RACE_REQ_DEMO) {
        g_rider_kind[s] = RIDER_REMOTE;
        // Recorded riders are dealt out in slot order, one per demo request.
        // race_demo_read_records relies on the same order when it matches records to bikes. Once
        // they run out, r stays empty.
        if (*demo_next < g_demo_rider_count)
            *r = g_demo_riders[(*demo_next)++];
        return -1;
    }
    int roster = req == RACE_REQ_ROSTER || req == RACE_REQ_ROSTER_125 ||
                 req == RACE_REQ_ROSTER_250 || req >= RACE_REQ_NUMBER;
    if (!roster) {
        // A request the table does not know: a plain bike driven like the roster's, numbered
        // after its slot, never mistaken for a replayed rider.
        g_rider_kind[s] = RIDER_AI;
        snprintf(numbers[s], sizeof numbers[s], "%d", s + 1);
        r->number = numbers[s];
        r->bike = "rm125";
        return -1;
    }
    g_rider_kind[s] = RIDER_AI;
    // Returns -2, apart from the -1 of riders that use no roster row, so that the caller can leave
    // the slot empty. The kind set just above is put back to remote there.
    if (g_roster_cursor >= RACE_ROSTER_SIZE) {
        // Every row is on the grid already: the slot stays empty.
        return -2;
    }
    // A wanted class or number is first swapped to the cursor, so the lines below always take the
    // row there. A number request is RACE_REQ_NUMBER plus the number: RACE_REQ_NUMBER + 42 asks
    // for the row "42".
    if (req == RACE_REQ_ROSTER_125 || req == RACE_REQ_ROSTER_250)
        race_roster_bring(race_roster_has_class, req == RACE_REQ_ROSTER_125 ? 125 : 250);
    else if (req >= RACE_REQ_NUMBER)
        race_roster_bring(race_roster_has_number, req - RACE_REQ_NUMBER);
    int row = g_roster_order[g_roster_cursor];
    const RosterRider &rr = g_roster[row];
    r->number = rr.number;
    r->bike = rr.bike;
    r->rider_skin = rr.rider_skin;
    r->head_skin = rr.head_skin;
    r->bike_skin = rr.bike_skin;
    r->wheel_skin = rr.wheel_skin;
    return row;
}

// The grid index of slot s online (k network and demo riders placed so far).
static int race_online_grid_index(int req, int k)
{
    int pos = g_race_start_ops.net_grid_pos ? g_race_start_ops.net_grid_pos() : NO_SLOT;
    int pieces = g_start_gate_count;
    if (req == RACE_REQ_PLAYER)
        return pos == NO_SLOT ? 0 : pos;
    // Riders other than the player start at the second row and skip the player's place when it is
    // there. With 20 gates and the player at 21, k = 0, 1, 2 gives 20, 22, 23. A player in the
    // front row shifts nobody.
    int g = pieces + k;
    if (pieces <= pos && pos <= g)
        g++;
    return g;
}

// Creates the bikes of every slot from the working requests.
static void race_place_bikes(const int *req, int online)
{
    int demo_next = 0, placed_remote = 0, exhausted_told = 0;
    g_roster_cursor = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        float x, z, a;
        // Offline the slot number is the grid index, so an empty slot leaves a gap on the grid.
        int g = online ? race_online_grid_index(req[s], placed_remote) : s;
        race_grid_position(g, &x, &z, &a);
        RaceRider r;
        int row = race_choose_rider(s, req[s], online, &demo_next, &r);
        // A network rider keeps its grid place even when its bike cannot be created, while a demo
        // request counts only when a recorded rider was left for it. The count is used for the
        // grid only online.
        if (req[s] == RACE_REQ_NETWORK || req[s] == RACE_REQ_DEMO)
            placed_remote += req[s] == RACE_REQ_NETWORK || r.bike;
        if (row == -2) {
            g_rider_kind[s] = RIDER_REMOTE;
            if (!exhausted_told)
                torv_log("No roster rider left for slot %d\n", s);
            exhausted_told = 1;
            continue;
        }
        if (req[s] == RACE_REQ_DEMO && !r.bike)
            continue;
        Bike *bike = bike_create(race_bike_alias(r.bike), s + 1, r.number, r.rider_skin,
                                 r.head_skin, r.bike_skin, r.wheel_skin);
        g_bikes[s] = bike;
        // A slot without a bike is marked remote, the same state race_free_ghosts leaves, so it
        // does not count as a local or AI rider.
        if (!bike) {
            g_rider_kind[s] = RIDER_REMOTE;
            continue;
        }
        engsnd_init(&g_engine_sounds[s], bike, r.bike_skin);
        race_seat_bike(bike, x, z, a);
        if (g_rider_kind[s] == RIDER_LOCAL) {
            // Read after seating, because race_seat_bike may have raised the bike above the grid
            // point.
            const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
            for (int i = 0; i < 3; i++)
                g_player_start_pos[i] = (float)p[i];
            g_false_start_ticks = 0;
        }
        // Remote bikes take their pose from unpacked states, as in race_demo_read_records, and are
        // not driven here.
        if (g_rider_kind[s] == RIDER_REMOTE)
            bike_disable(bike);
        else
            bike_enable(bike);
        // Only roster riders have a row. The cursor moves on only once the bike exists, so a row
        // whose bike could not be created is still at the cursor for the next roster slot.
        if (row >= 0) {
            if (g_race_start_ops.ai_set_personality)
                g_race_start_ops.ai_set_personality(
                    bike, g_race_practice ? "tester" : g_roster[row].personality);
            g_roster_cursor++;
        }
    }
}

// Turns the caller's requests into the working ones and picks the viewed slot.
static void race_working_requests(const int *requests, int *req)
{
    // Null requests mean a time trial: the player in slot 0 and every other slot open to a
    // recorded rider. The tick set here replaces the 0 from race_start, so this must run after
    // that assignment.
    if (!requests) {
        for (int s = 0; s < MAX_RIDERS; s++)
            req[s] = RACE_REQ_DEMO;
        req[0] = RACE_REQ_PLAYER;
        g_tt_best_lap = 0;
        g_tt_last_lap = 0;
        g_tick = RACE_TIME_TRIAL_TICK;
    } else {
        // Works on a copy, because the changes below must not reach the caller's array, which
        // online is the live g_net_slot_state.
        memcpy(req, requests, sizeof(int) * MAX_RIDERS);
    }
    int first = -1;
    for (int s = 0; s < MAX_RIDERS && first < 0; s++)
        if (req[s] != 0)
            first = s;
    // The view goes to the first slot with a request. If there is none, a recording is viewed from
    // slot 0; with no recording either, slot 0 gets a roster rider so that the race is not empty.
    if (first >= 0)
        g_view_slot = first;
    else if (g_demo_rider_count > 0)
        g_view_slot = 0;
    else
        req[0] = RACE_REQ_ROSTER;
    int player = -1;
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (req[s] != RACE_REQ_PLAYER)
            continue;
        // Only the first player request counts, and its slot takes the view from the one chosen
        // above. Any further one becomes a demo request, so there is never more than one local
        // rider.
        if (player < 0)
            g_view_slot = player = s;
        else
            req[s] = RACE_REQ_DEMO;
    }
}

// Gives up the recording after a failed write. The hook runs first; the stream is closed here only
// if it is still open afterwards, which also covers a missing hook.
void race_demo_write_failed(void)
{
    msg_print("Recording stopped: the demo file could not be written\n");
    if (g_race_start_ops.demo_record_close)
        g_race_start_ops.demo_record_close();
    if (g_demo_record_stream) {
        stream_close(g_demo_record_stream);
        g_demo_record_stream = nullptr;
    }
}

// Writes one packed state for each recorded rider, in slot order and without a slot number, so a
// reader has to go through the riders in the same order. Online the hook writes instead.
void race_demo_write_records(int online)
{
    if (!g_demo_record_stream)
        return;
    if (online) {
        if (g_race_start_ops.demo_record_tick_online)
            g_race_start_ops.demo_record_tick_online();
        return;
    }
    // The stream is tested again on each round, because a failed write closes it inside the loop.
    for (int s = 0; s < MAX_RIDERS && g_demo_record_stream; s++) {
        if (!demo_is_recorded(s, 0, 1))
            continue;
        uint8_t rec[BIKE_SNAPSHOT_SIZE];
        bike_pack_snapshot(g_bikes[s], rec);
        if (stream_write(g_demo_record_stream, rec, BIKE_SNAPSHOT_SIZE) != BIKE_SNAPSHOT_SIZE)
            race_demo_write_failed();
    }
    if (g_demo_record_stream && stream_flush(g_demo_record_stream) != 0)
        race_demo_write_failed();
}

// Takes one record per recorded rider and unpacks it into the remote bikes in slot order. Does
// nothing when no recording is playing.
void race_demo_read_records(void)
{
    if (!g_demo_play_stream)
        return;
    int size = bike_get_snapshot_size(g_demo_version);
    uint8_t rec[BIKE_SNAPSHOT_SIZE];
    // The record size depends on the recording's version; one that does not fit the buffer is not
    // read at all.
    if (size <= 0 || size > BIKE_SNAPSHOT_SIZE)
        return;
    int left = g_demo_rider_count;
    for (int s = 0; s < MAX_RIDERS && left > 0; s++) {
        if (!g_bikes[s] || g_rider_kind[s] != RIDER_REMOTE)
            continue;
        if (stream_read(g_demo_play_stream, rec, size) == size) {
            bike_unpack_snapshot(g_bikes[s], rec, g_demo_version, 1);
            g_engine_sounds[s].gain = 1.0f;
        } else {
            // At the end of the recording, or on a short read, the bike keeps its last pose and
            // its engine falls silent.
            g_engine_sounds[s].gain = 0.0f;
        }
        left--;
    }
    // Records of riders without a bike are read and dropped, so that the next call starts at the
    // next set. With 3 riders and 2 bikes, one record is skipped here.
    for (; left > 0; left--)
        stream_read(g_demo_play_stream, rec, size);
}

// Slot 0 is kept, since that is where a time trial puts the player.
void race_free_ghosts(void)
{
    race_close_demos();
    for (int s = 1; s < MAX_RIDERS; s++) {
        race_free_slot(s);
        g_rider_kind[s] = RIDER_REMOTE;
    }
}

// Puts the player back at a gate shortly before the end of the first-lap gates and clears the last
// lap, while the best lap stays. Without a bike in slot 0 or any checkpoints, only the ghosts are
// removed.
void race_restart_time_trial(void)
{
    race_free_ghosts();
    Bike *bike = g_bikes[0];
    if (!bike || g_checkpoint_count <= 0)
        return;
    // The second-to-last of the first-lap gates, held at 0: 5 gates give k = 3, and 1 gate gives k
    // = 0.
    int k = g_firstlap_gates - 2 < 0 ? 0 : g_firstlap_gates - 2;
    int entry = timing_gate_entry(k);
    // Entries from TRACK_UNTIMED up carry that offset on top of the checkpoint index; it is taken
    // off before the range check.
    if (entry >= TRACK_UNTIMED)
        entry -= TRACK_UNTIMED;
    if (entry < 0 || entry >= g_checkpoint_count)
        return;
    const Checkpoint &c = g_checkpoints[entry];
    // Turns the checkpoint's direction into a heading: (0, 0, -1) gives angle 0 and (1, 0, 0)
    // gives minus a quarter turn.
    float a = atan2f(-c.direction[0], -c.direction[2]);
    race_seat_bike(bike, c.position[0], c.position[2], a);
    // Contact joints made at the old place would otherwise still act on the moved bike in the next
    // physics step.
    dJointGroupEmpty(g_contact_group);
    timing_reset_to_gate(bike, k);
    g_tt_last_lap = 0;
    results_update();
}

// A race start that found no track: what it opened is closed and the log back to normal.
static void race_start_failed(void)
{
    race_close_demos();
    torv_log("\x13NOFLUSH");
}

// Starts a race, or a time trial when requests is null. race_ticks = 0 makes it a race over laps,
// any other value a timed one. When no track can be loaded it returns early, with the old bikes
// already freed and the tick at 0.
void race_start(const int *requests, int play, int record, int race_ticks, int laps, int skill)
{
    // Online is recognised by the array's address, not its contents: a copy of g_net_slot_state
    // would start an offline race.
    int online = requests != nullptr && requests == g_net_slot_state;
    // Split in two because F is a hex digit: in one literal the escape would run on as \x13F.
    torv_log("\x13"
             "FLUSH");
    // Runs before the old bikes and standings are cleared further down.
    series_record_event();
    race_show_loading("Resetting...");
    // The seed is the old race's tick, so this has to come before g_tick is set to 0.
    race_shuffle_roster((uint32_t)g_tick);

    race_show_loading("Remembering lines...");
    if (g_track_dir)
        lines_remember();
    race_close_demos();
    race_show_loading("Cleaning up...");

    torv_log("Deallocating bikes\n");
    for (int s = 0; s < MAX_RIDERS; s++)
        race_free_slot(s);
    torv_log("Finished deallocating bikes\n");
    g_standings_count = 0;

    g_tick = 0;
    g_race_ticks = race_ticks;
    g_race_laps = laps;
    g_prestart_tick = (int)(5.0 / g_tick_length);
    uint32_t r = rng_next() & 0x7fffffffu;
    // The gate drops 13 to just under 15 seconds in, depending on a random 31-bit number. With
    // ticks of 1/128 s that is tick 1664 to 1919, and g_prestart_tick is 640. Online the server's
    // tick replaces it.
    g_start_tick = (int)((13.0 + 2.0 * (double)r / 2147483648.0) / g_tick_length);
    if (online && g_race_start_ops.net_start_tick)
        g_start_tick = g_race_start_ops.net_start_tick();
    g_time_trial = requests == nullptr;

    char *dir = race_choose_track(play, online);
    if (!race_prepare_track(dir, online)) {
        race_start_failed();
        return;
    }
    if (online && g_terrain)
        g_terrain->locked = 1;

    int req[MAX_RIDERS];
    // Comes after race_choose_track, because opening the recording is what sets the number of demo
    // riders used here and in race_place_bikes.
    race_working_requests(requests, req);
    lines_load(skill);

    race_show_loading("Loading bikes...");
    race_place_bikes(req, online);
    if (record && g_race_start_ops.demo_record_start)
        g_race_start_ops.demo_record_start();
    particle_reset();
    for (int i = 0; g_line_slots && i < g_line_rows * LINES_SLOTS_PER_ROW; i++)
        g_line_slots[i].last_picked = -1000000;
    msg_printf("%d MB texture memory used\n", g_texture_bytes >> 20);
    tex_purge_unused();
    model_purge_unused();

    // Halfway is rounded up: 5 laps give 3, 4 give 2 and 1 gives 1. In a timed race the number of
    // laps is not known beforehand, so both stay unknown.
    if (g_race_ticks == 0) {
        g_halfway_lap = (laps + 1) / 2;
        g_finish_lap = laps;
    } else {
        g_halfway_lap = RACE_LAP_UNKNOWN;
        g_finish_lap = RACE_LAP_UNKNOWN;
    }
    for (int i = 0; i < TRACK_MAX_START_MODULES; i++)
        g_start_gate_lift[i] = 1.0f;
    // Needs the bike that race_place_bikes put in slot 0, and moves it from the grid to its gate.
    if (g_time_trial)
        race_restart_time_trial();
    // The first records are written only now, when the bikes stand where they start. Reading then
    // puts the replayed bikes in their first recorded pose before the results are worked out.
    race_demo_write_records(online);
    race_demo_read_records();

    g_results_official = 0;
    results_update();
    // The viewed slot may have ended up without a bike, for example after a failed creation. The
    // leader takes over then, which needs the standings from results_update just above.
    if ((g_view_slot < 0 || g_view_slot >= MAX_RIDERS || !g_bikes[g_view_slot]) &&
        g_standings_count > 0)
        g_view_slot = g_standings[0].slot;
    // Drops contacts left from seating and moving the bikes, so that the first step starts without
    // them.
    dJointGroupEmpty(g_contact_group);
    if (g_view_slot >= 0 && g_view_slot < MAX_RIDERS && g_bikes[g_view_slot]) {
        Bike *view = g_bikes[g_view_slot];
        if (g_rider_kind[g_view_slot] == RIDER_LOCAL)
            bike_apply_setup(view);
        if (g_race_start_ops.move_free_cam) {
            const dReal *p = dBodyGetPosition(bike_get_frame_body(view));
            float pos[3] = {(float)p[0], (float)p[1] + 5.0f, (float)p[2]};
            g_race_start_ops.move_free_cam(pos);
        }
    }
    util_tune_working_set();
    torv_log("\x13NOFLUSH");
}
