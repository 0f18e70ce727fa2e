// Timing gates and track cameras: reading and writing "timing_gates", reading "cameras".
#include "race/track_gates.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "platform/torv_log.h"
#include "race/lines.h"
#include "race/track.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"

// Turns the text of a track's timing and camera files into the tables the race uses, and writes
// the timing back out. A timing load first drops the old timing, then reads the start-gate modules
// line by line, adding a statue for each, and passes the same open stream on to the timing reader.
// That reader collects checkpoints and lap lists in temporary arrays and copies them to the
// globals only when the whole set is usable, so those globals are filled together or stay empty.
// Cameras are placed relative to the ground, so the terrain has to be loaded before them.
Checkpoint *g_checkpoints;
int g_checkpoint_count;
int *g_lap_gates;
int g_firstlap_gates;
int g_lap_gate_count;
int g_firstlap_timed;
int g_lap_timed;
int g_start_gate_count;
float g_start_gate_pos[TRACK_MAX_START_MODULES][3];
float g_start_gate_angle[TRACK_MAX_START_MODULES];
int g_start_gate_statue[TRACK_MAX_START_MODULES];
DynArray g_track_cameras = {nullptr, 0, 0, (int)sizeof(TrackCamera)};
int g_gate_cameras[TRACK_MAX_CHECKPOINTS];
TrackCamera g_free_cam = {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f, 0.0f, 90.0f, 0.0f};
int g_camera_choice = -1;
int g_auto_trackcam;
DynArray g_keyframes = {nullptr, 0, 0, (int)sizeof(CameraKeyframe)};

enum { TRACK_WORD_SIZE = 81 };

static const float TRACK_PI = 3.14159265358979f;

// Also works when nothing is loaded, as the pointers are null then and free accepts null;
// track_load_timing_gates relies on that by calling this first. Resetting the start-gate count is
// enough to forget the modules, because their arrays are read only up to that count.
void track_free_timing_gates(void)
{
    free(g_checkpoints);
    free(g_lap_gates);
    g_checkpoints = nullptr;
    g_lap_gates = nullptr;
    g_checkpoint_count = g_firstlap_gates = g_lap_gate_count = 0;
    g_firstlap_timed = g_lap_timed = 0;
    g_start_gate_count = 0;
    lines_table_free();
}

// 1 when `text`, after leading white space, starts with `word` followed by white space or its
// end; `rest` then points past the word.
static int track_line_starts_with(const char *text, const char *word, const char **rest)
{
    while (isspace((unsigned char)*text))
        text++;
    size_t n = strlen(word);
    // text[n] is looked at only once the word has matched, so it is at most the terminator. It
    // keeps longer words apart: "gate 3" and a bare "gate" match "gate", but "gates 3" does not.
    if (strncmp(text, word, n) != 0 || (text[n] && !isspace((unsigned char)text[n])))
        return 0;
    if (rest)
        *rest = text + n;
    return 1;
}

// A line that holds the word and nothing else but white space.
static int track_line_is(const char *text, const char *word)
{
    const char *rest = nullptr;
    if (!track_line_starts_with(text, word, &rest))
        return 0;
    while (isspace((unsigned char)*rest))
        rest++;
    return *rest == 0;
}

// The heading of a module lies outside -pi..pi only in hand-written files: wrap it into the
// range the grid placement expects, in single precision throughout.
static float track_wrap_angle(float angle)
{
    if (angle >= -TRACK_PI && angle <= TRACK_PI)
        return angle;
    // t counts whole turns from -pi, and its fraction is the place within one turn. A heading of
    // 4.0 gives t = 1.1366, fraction 0.1366, and so 0.8584 - pi = -2.2832, which is 4.0 less one
    // turn. floorf rounds down, so headings below -pi wrap the right way too.
    float t = (angle + TRACK_PI) * 0.15915494309189535f;
    float f = t - floorf(t);
    return f * (2.0f * TRACK_PI) - TRACK_PI;
}

// Reads the module lines after "startinggate:". 1 when the line that ended the section was the
// "checkpoints:" heading. Modules past the limit are read and dropped, so that the heading after
// them is still found.
static int track_read_start_gate(VfsStream *s)
{
    char line[TRACK_LINE_SIZE];
    char names[3][TRACK_LINE_SIZE];
    while (stream_gets(s, line, sizeof line)) {
        // Tested before the module scan, which would take the heading for a line without numbers
        // and end the section without reporting it.
        if (track_line_is(line, "checkpoints:"))
            return 1;
        float pos[3], angle;
        names[0][0] = names[1][0] = names[2][0] = 0;
        int got = stream_sscanf(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &pos[0], &pos[1],
                                &pos[2], &angle, names[0], names[1], names[2]);
        // A blank line or any other text without the four numbers ends the section. The line is
        // used up by then, so the caller has no heading to go on and the track gets no timing.
        if (got < 4)
            return 0;
        if (g_start_gate_count >= TRACK_MAX_START_MODULES)
            continue;
        // Names fill by position: a line with one name gives the model, and the texture and shape
        // keep their defaults.
        const char *model = got > 4 ? names[0] : TRACK_START_GATE_MODEL;
        const char *texture = got > 5 ? names[1] : TRACK_START_GATE_TEXTURE;
        const char *shape = got > 6 ? names[2] : TRACK_START_GATE_SHAPE;
        angle = track_wrap_angle(angle);
        int i = g_start_gate_count++;
        // The position is stored as read, not shifted like the statue, so that saving writes back
        // the file's own numbers. A module at (10, 0, 50) with heading 0 has its statue at (10, 0,
        // 47).
        memcpy(g_start_gate_pos[i], pos, sizeof pos);
        g_start_gate_angle[i] = angle;
        // the statue stands 3 ft behind the module's position along its heading
        g_start_gate_statue[i] =
            track_add_statue(pos[0] - 3.0f * sinf(angle), pos[1], pos[2] - 3.0f * cosf(angle),
                             angle, model, texture, shape);
    }
    return 0;
}

// Reads one lap list's integers into `list` (at most TRACK_MAX_GATE_ENTRIES kept, the rest read
// and dropped); returns how many were kept, or -1 when the list could not grow.
static int track_read_gate_list(VfsStream *s, DynArray *list)
{
    int kept = 0, failed = 0, e = 0;
    // Ends at the first text that is not an integer, normally the next heading, or at the end of
    // the file.
    while (stream_scanf(s, "%d", &e) == 1) {
        if (kept >= TRACK_MAX_GATE_ENTRIES)
            continue;
        if (util_array_append(list, &e))
            kept++;
        else
            failed = 1;
    }
    // A failed append is reported only after the whole list has been read, so the stream is past
    // the numbers either way.
    return failed ? -1 : kept;
}

// Limits entry e to an existing checkpoint: negative is checkpoint 0 (timed), TRACK_UNTIMED and
// above is untimed with its index modulo TRACK_UNTIMED, and an index past the last checkpoint is
// the last. 1 when the result is timed.
static int track_normalise_entry(int *e, int checkpoints)
{
    // With 5 checkpoints, -3 becomes 0 and is timed, 7 becomes 4, and 100007 becomes 100004 and
    // stays untimed. An entry of 200003 becomes 100003, since only the remainder is kept.
    int untimed = *e >= TRACK_UNTIMED;
    int index = *e < 0 ? 0 : *e % TRACK_UNTIMED;
    if (index > checkpoints - 1)
        index = checkpoints > 0 ? checkpoints - 1 : 0;
    *e = index + (untimed ? TRACK_UNTIMED : 0);
    return !untimed;
}

// Reads from the checkpoints to the end of the lap lists. The heading has been consumed already:
// either the module reader met it, which at_checkpoints tells, or it is the file's first word,
// passed in `word`.
static void track_read_timing(VfsStream *s, int at_checkpoints, const char *word)
{
    DynArray checkpoints, gates;
    util_array_init(&checkpoints, (int)sizeof(Checkpoint));
    util_array_init(&gates, (int)sizeof(int));
    int ok = at_checkpoints || strcmp(word, "checkpoints:") == 0;
    int firstlap = 0, normallap = 0, first_timed = 0, lap_timed = 0;
    if (ok) {
        Checkpoint c;
        // The scan below doesn't touch rider_down, so this is what makes it start at 0 in each
        // checkpoint.
        memset(&c, 0, sizeof c);
        while (stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.position[0],
                            &c.position[1], &c.position[2], &c.direction[0], &c.direction[1],
                            &c.direction[2]) == 7) {
            // The count is tested first, so a checkpoint past the limit is skipped without
            // counting as a failure; only an append that fails gives up the timing.
            if (checkpoints.count < TRACK_MAX_CHECKPOINTS && !util_array_append(&checkpoints, &c))
                ok = 0;
        }
        char next[TRACK_WORD_SIZE] = "";
        stream_scanf(s, " %80s ", next);
        if (strcmp(next, "firstlap:") == 0) {
            firstlap = track_read_gate_list(s, &gates);
            // Cleared so that the old heading can't be taken for a new one when the file ends
            // here.
            next[0] = 0;
            stream_scanf(s, " %80s ", next);
        }
        if (strcmp(next, "normallap:") == 0 && firstlap >= 0)
            normallap = track_read_gate_list(s, &gates);
        // Both lists must have entries. A missing heading leaves its count at 0 and a failed list
        // gives -1, so either one rejects the timing.
        ok = ok && firstlap > 0 && normallap > 0;
    }
    // Both laps share one array, the first lap's entries in front. The pointer is taken only now
    // because appending may move the data.
    int *entries = (int *)gates.data;
    for (int i = 0; ok && i < firstlap + normallap; i++) {
        int timed = track_normalise_entry(&entries[i], checkpoints.count);
        (i < firstlap ? first_timed : lap_timed) += timed;
    }
    // Lists such as "0 1 2" and "100001 2 0" hold 3 and 2 timed entries, so the line table gets 5
    // rows.
    if (ok && checkpoints.count > 0 && first_timed > 0 && lap_timed > 0) {
        lines_table_create(first_timed + lap_timed);
        g_checkpoint_count = checkpoints.count;
        // The globals own these copies until track_free_timing_gates releases them; the temporary
        // arrays are freed below whether the timing was kept or not.
        g_checkpoints = (Checkpoint *)util_xmalloc((size_t)checkpoints.count * sizeof(Checkpoint));
        memcpy(g_checkpoints, checkpoints.data, (size_t)checkpoints.count * sizeof(Checkpoint));
        g_firstlap_gates = firstlap;
        g_lap_gate_count = normallap;
        g_firstlap_timed = first_timed;
        g_lap_timed = lap_timed;
        g_lap_gates = (int *)util_xmalloc((size_t)(firstlap + normallap) * sizeof(int));
        memcpy(g_lap_gates, entries, (size_t)(firstlap + normallap) * sizeof(int));
    }
    util_array_free(&checkpoints);
    util_array_free(&gates);
}

void track_load_timing_gates(const char *name)
{
    // Done before the file is opened, so a track without the file has no timing instead of the
    // previous one's.
    track_free_timing_gates();
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return;
    char word[TRACK_WORD_SIZE] = "";
    stream_scanf(s, " %80s ", word);
    int at_checkpoints = 0;
    if (strcmp(word, "startinggate:") == 0) {
        at_checkpoints = track_read_start_gate(s);
        word[0] = 0; // the section ended on a line that was not the heading
    }
    track_read_timing(s, at_checkpoints, word);
    stream_close(s);
    if (g_debug_level)
        torv_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
                 g_checkpoint_count, g_firstlap_gates, g_lap_gate_count);
}

static int track_names_equal(const char *a, const char *b)
{
    return a && b && strcmp(a, b) == 0;
}

int track_save_timing_gates(void)
{
    VfsStream *s = track_open_for_save("/timing_gates", "Can't open 'timing_gates'\n");
    if (!s)
        return 0;
    if (g_start_gate_count > 0)
        stream_puts(s, "startinggate:\n");
    for (int i = 0; i < g_start_gate_count; i++) {
        const float *p = g_start_gate_pos[i];
        stream_printf(s, "[%f %f %f] %f", p[0], p[1], p[2], g_start_gate_angle[i]);
        const Statue *st = (const Statue *)util_array_at(&g_statues, g_start_gate_statue[i]);
        // A module with only default names, or whose statue isn't found, is written without names.
        // Otherwise all three are written, even if just one differs, because the reader tells them
        // apart by position.
        if (!st || (track_names_equal(st->model_name, TRACK_START_GATE_MODEL) &&
                    track_names_equal(st->texture_name, TRACK_START_GATE_TEXTURE) &&
                    track_names_equal(st->shape_name, TRACK_START_GATE_SHAPE))) {
            stream_puts(s, "\n");
        } else {
            // the names as read, so a model or picture missing here is not lost from the file
            stream_printf(s, " %s %s %s\n", track_name_or_null(st->model_name),
                          track_name_or_null(st->texture_name), track_name_or_null(st->shape_name));
        }
    }
    if (g_checkpoint_count > 0)
        stream_puts(s, "checkpoints:\n");
    for (int i = 0; i < g_checkpoint_count; i++) {
        const Checkpoint *c = &g_checkpoints[i];
        stream_printf(s, "%f [%f %f %f] [%f %f %f]\n", c->radius, c->position[0], c->position[1],
                      c->position[2], c->direction[0], c->direction[1], c->direction[2]);
    }
    static const char *const HEADINGS[2] = {"firstlap:\n", "normallap:\n"};
    const int counts[2] = {g_firstlap_gates, g_lap_gate_count};
    // One pointer runs through both lists, as the normal lap's entries directly follow the first
    // lap's. Without timing it is null, but both counts are 0 then and it is never read.
    const int *entry = g_lap_gates;
    for (int list = 0; list < 2; list++) {
        if (counts[list] <= 0)
            continue;
        stream_puts(s, HEADINGS[list]);
        for (int i = 0; i < counts[list]; i++)
            stream_printf(s, "%d ", *entry++);
        stream_puts(s, "\n");
    }
    return stream_close(s);
}

void track_load_cameras(const char *name)
{
    for (int &camera : g_gate_cameras)
        camera = -1;
    // The array keeps its memory from track to track: it is set up on the first load and only
    // emptied on later ones.
    if (g_track_cameras.data)
        util_array_clear(&g_track_cameras);
    else
        util_array_init(&g_track_cameras, (int)sizeof(TrackCamera));
    VfsStream *s = stream_open(name, "rb");
    if (s) {
        const TrackCamera defaults = {{0, 0, 0}, 0, 0, 0, 0, 90.0f, 0};
        TrackCamera pending = defaults;
        char line[TRACK_LINE_SIZE];
        float v[3];
        const char *rest = nullptr;
        while (stream_gets(s, line, sizeof line)) {
            // Settings come before the camera they belong to: this line completes the pending
            // camera and then resets it, so a "fov 60" applies to the next camera only and the one
            // after is back at 90.
            if (stream_sscanf(line, "addcamera %f %f %f", &v[0], &v[1], &v[2]) == 3) {
                pending.position[0] = v[0];
                pending.position[1] =
                    (g_terrain ? terrain_height_at(g_terrain, v[0], v[2]) : 0) + v[1];
                pending.position[2] = v[2];
                util_array_append(&g_track_cameras, &pending);
                pending = defaults;
            } else if (stream_sscanf(line, "fov %f", &v[0]) == 1) {
                pending.fov = fabsf(v[0]);
            } else if (stream_sscanf(line, "autofovsize %f", &v[0]) == 1) {
                pending.autofov_size = fabsf(v[0]);
            } else if (track_line_starts_with(line, "gate", &rest)) {
                int gate = 0, used = 0;
                // %n gives the characters used, which moves `rest` to the next number. A number
                // out of range ends the line: "gate 3 300 5" assigns only checkpoint 3.
                while (stream_sscanf(rest, " %d%n", &gate, &used) == 1 && gate >= 0 &&
                       gate < TRACK_MAX_CHECKPOINTS) {
                    // The count is the index the next appended camera will get: with two cameras
                    // read, "gate 4" stores 2. A later line naming the same checkpoint replaces
                    // the earlier choice.
                    g_gate_cameras[gate] = g_track_cameras.count;
                    rest += used;
                }
            }
        }
        stream_close(s);
    }
    if (g_debug_level)
        torv_log("%d cameras found\n", g_track_cameras.count);
}
