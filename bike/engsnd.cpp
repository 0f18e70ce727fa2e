// Engine sound: the built-in sets, the ".braap" and sound-table readers, the synthesis loop and the
// camera relation (Doppler, distance, pan) of each rider slot's voice.
#include "bike/engsnd.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_engine.h"
#include "engine/core/msg.h"
#include "engine/gfx/view.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"

void *(*g_engsnd_audio)(void);

static const float SPEED_OF_SOUND = 1140.63f; // ft/s
static const int PHASE_ONE = 1 << 24;         // one engine cycle in cycle_phase units
static const int RING_MASK = ENGSND_RING - 1;
// Highest cycle rate: two output samples a cycle. A file's rpm offsets or factors can ask for
// any speed, and above this the 24-bit cycle phase would no longer wrap once per sample.
static const float MAX_CYCLE_FREQ = ENGSND_RATE / 2;

// --- built-in data ---------------------------------------------------------------------------

enum { BUILTIN_SAMPLES = 1024 };

static float s_four_wave[2][BUILTIN_SAMPLES]; // quiet (x 0.25) and full
static float s_two_wave[2][BUILTIN_SAMPLES];
static EngineSoundCell s_four_cells[2];
static EngineSoundCell s_two_cells[2];
static EngineSoundTable s_four_table;
static EngineSoundTable s_two_table;
static EngineSoundParams s_four_set;
static EngineSoundParams s_two_set;
static EngineSoundParams s_fifty_set;
static bool s_builtin_ready;

// One row of two columns (load 0 and 1), one recorded cycle a cell.
static void builtin_table(EngineSoundTable *table, EngineSoundCell cells[2], const char *name,
                          float wave[2][BUILTIN_SAMPLES])
{
    for (int c = 0; c < 2; c++) {
        cells[c].samples = wave[c];
        cells[c].sample_count = BUILTIN_SAMPLES;
        cells[c].cycle_count = 1;
        cells[c].remap = nullptr;
        cells[c].remap_count = 0;
        cells[c].row_value = 0;
        cells[c].column_value = (float)c;
    }
    table->next = nullptr;
    table->name = util_intern_string(name);
    table->cells = cells;
    table->rows = 1;
    table->columns = 2;
}

static void builtin_set(EngineSoundParams *p, EngineSoundTable *table, float firings,
                        float low_torque, float high_torque, float pipe_length, float pipe_spread,
                        float pipe_gain)
{
    memset(p, 0, sizeof *p);
    p->table = table;
    p->firings_per_rev = firings;
    p->low_torque = low_torque;
    p->high_torque = high_torque;
    p->min_rpm = 1000;
    engsnd_set_pipe(p, pipe_length, pipe_spread, pipe_gain, 0, ENGSND_TAPS - 1);
    p->bias[0] = 0;
    p->scale[0] = 1;
    p->bias_count = 1;
    p->scale_count = 1;
}

static void builtin_make(void)
{
    if (s_builtin_ready)
        return;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < BUILTIN_SAMPLES; i++) {
        double x = (float)i / 1023.0f;
        double w = (fabs(sin(3 * pi * x + 0.5246)) - 0.5) * 0.5;
        double t = 0;
        if (x < 0.25) {
            w += (1 - 4 * x) * sin(16 * pi * x);
            t = (1 - 4 * x) * sin(8 * pi * x);
        }
        s_four_wave[0][i] = (float)(w * 0.25);
        s_four_wave[1][i] = (float)w;
        s_two_wave[0][i] = (float)(t * 0.25);
        s_two_wave[1][i] = (float)t;
    }
    builtin_table(&s_four_table, s_four_cells, "default_four_stroke", s_four_wave);
    builtin_table(&s_two_table, s_two_cells, "default_two_stroke", s_two_wave);
    builtin_set(&s_four_set, &s_four_table, 0.5f, -2.5f, 2.5f, 5, 0.9182072f, -0.85f);
    builtin_set(&s_two_set, &s_two_table, 1, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
    builtin_set(&s_fifty_set, &s_two_table, 1, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
    s_builtin_ready = true;
}

// --- pipe ------------------------------------------------------------------------------------

void engsnd_set_pipe(EngineSoundParams *params, float length, float spread, float gain, int first,
                     int last)
{
    first = first < 0 ? 0 : first > ENGSND_TAPS - 1 ? ENGSND_TAPS - 1 : first;
    last = last < first ? first : last > ENGSND_TAPS - 1 ? ENGSND_TAPS - 1 : last;
    int n = last - first;
    float m = fminf(length, spread);
    // A tap that is not a number would put one into the ring, where the taps feed it back for
    // the rest of the run.
    if (!isfinite(gain))
        gain = 0;
    for (int i = first; i <= last; i++) {
        int k = i - first;
        float distance = length;
        if (n > 0) {
            float q = (float)k / (float)n;
            distance = length - m * ((float)k + q * q) / (float)(n + 1);
        }
        // There and back at the speed of sound. A pipe longer than the ring holds (about 424 ft),
        // a negative one or one that is not a number is kept to a delay of 1..32768 samples.
        float samples = 2.0f * ENGSND_RATE * distance / SPEED_OF_SOUND;
        int delay = 1;
        if (samples >= ENGSND_RING)
            delay = ENGSND_RING;
        else if (samples >= 1)
            delay = (int)samples;
        params->tap_delay[i] = ENGSND_RING - delay;
        params->tap_gain[i] = gain / (float)(n + 1);
    }
}

// --- sample cache and sound tables -----------------------------------------------------------

struct SampleEntry {
    const char *name; // interned
    float *samples;
    int count;
};

static DynArray s_sample_cache = {nullptr, 0, 0, (int)sizeof(SampleEntry)};
static EngineSoundTable *s_tables; // loaded tables, newest first

// Raw signed 16-bit little-endian samples of a file (a trailing odd byte ignored), cached by name.
// Null for a file that cannot be opened, holds no samples or more than ENGSND_MAX_SAMPLES.
static const SampleEntry *samples_get(const char *name)
{
    for (int i = 0; i < s_sample_cache.count; i++) {
        const SampleEntry *e = (const SampleEntry *)util_array_at(&s_sample_cache, i);
        if (strcmp(e->name, name) == 0)
            return e;
    }
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return nullptr;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    const size_t most = (size_t)ENGSND_MAX_SAMPLES * 2 + 1;
    int got;
    while (bytes.size() <= most && (got = stream_read(s, chunk, (int)sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    stream_close(s);
    size_t count = bytes.size() / 2;
    if (count == 0 || count > (size_t)ENGSND_MAX_SAMPLES)
        return nullptr;
    SampleEntry e;
    e.name = util_intern_string(name);
    e.samples = (float *)util_xmalloc(count * sizeof(float));
    e.count = (int)count;
    for (size_t i = 0; i < count; i++) {
        int16_t v = (int16_t)(uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        e.samples[i] = (float)v / 32768.0f;
    }
    if (!util_array_append(&s_sample_cache, &e)) {
        free(e.samples);
        return nullptr;
    }
    return (const SampleEntry *)util_array_at(&s_sample_cache, s_sample_cache.count - 1);
}

static void table_free(EngineSoundTable *t)
{
    if (t->cells) {
        for (int i = 0; i < t->rows * t->columns; i++)
            free(t->cells[i].remap);
        free(t->cells);
    }
    free(t);
}

// `count` finite values in non-decreasing order. Equal neighbours are harmless: the blend only
// divides by the gap between a value at or below the speed (or load) and the first one above it.
static bool read_axis(VfsStream *s, std::vector<float> *values, int count)
{
    for (int i = 0; i < count; i++) {
        float v;
        if (stream_scanf(s, "%f", &v) != 1 || !isfinite(v))
            return false;
        if (i > 0 && v < values->back())
            return false;
        values->push_back(v);
    }
    return true;
}

// One cell: its remap list ended by -1, its cycle count and sample file. Logs the cell's message
// and returns false on failure (the remap list read so far is left in the cell to be freed).
static bool read_cell(VfsStream *s, EngineSoundCell *cell, int row, int column)
{
    DynArray remap = {nullptr, 0, 0, (int)sizeof(int)};
    for (;;) {
        int v;
        if (stream_scanf(s, "%d", &v) != 1) {
            msg_printf("(%d, %d) Bad remap entry", row, column);
            cell->remap = (int *)remap.data;
            return false;
        }
        if (v == -1)
            break;
        if (!util_array_append(&remap, &v)) {
            msg_printf("(%d, %d) Bad remap entry", row, column);
            cell->remap = (int *)remap.data;
            return false;
        }
    }
    cell->remap = (int *)remap.data;
    cell->remap_count = remap.count;

    float cycles = 0;
    char file[1024];
    file[0] = 0;
    int got = stream_scanf(s, "%f %1023s", &cycles, file);
    // The count is truncated to an integer; none below one (it divides the recording), none
    // beyond what an int holds.
    const SampleEntry *e = nullptr;
    if (got == 2 && cycles >= 1 && cycles < 2147483648.0f)
        e = samples_get(file);
    if (!e) {
        msg_printf("(%d, %d) Error reading '%.512s'", row, column, file);
        return false;
    }
    cell->cycle_count = (int)cycles;
    cell->samples = e->samples;
    cell->sample_count = e->count;
    // Non-negative remainders: an entry such as -2 would otherwise start a cycle before the
    // recording.
    for (int i = 0; i < cell->remap_count; i++) {
        int r = cell->remap[i] % cell->cycle_count;
        cell->remap[i] = r < 0 ? r + cell->cycle_count : r;
    }
    return true;
}

// Reads a table file; null (after its messages) when any part of it is bad.
static EngineSoundTable *table_read(VfsStream *s, const char *name)
{
    int rows = 0, columns = 0;
    if (stream_scanf(s, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        (long long)rows * columns > ENGSND_MAX_CELLS)
        return nullptr;
    EngineSoundTable *t = (EngineSoundTable *)util_xmalloc(sizeof(EngineSoundTable));
    t->next = nullptr;
    t->name = util_intern_string(name);
    t->rows = rows;
    t->columns = columns;
    size_t cells = (size_t)rows * (size_t)columns;
    t->cells = (EngineSoundCell *)util_xmalloc(cells * sizeof(EngineSoundCell));
    memset(t->cells, 0, cells * sizeof(EngineSoundCell));
    std::vector<float> row_values, column_values;
    if (!read_axis(s, &row_values, rows) || !read_axis(s, &column_values, columns)) {
        table_free(t);
        return nullptr;
    }
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            t->cells[r * columns + c].row_value = row_values[(size_t)r];
            t->cells[r * columns + c].column_value = column_values[(size_t)c];
        }
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            if (!read_cell(s, &t->cells[r * columns + c], r, c)) {
                table_free(t);
                return nullptr;
            }
    return t;
}

EngineSoundTable *engsnd_get_table(const char *name)
{
    for (EngineSoundTable *t = s_tables; t; t = t->next)
        if (strcmp(t->name, name) == 0)
            return t;
    EngineSoundTable *t = nullptr;
    if (VfsStream *s = stream_open(name, "rb")) {
        t = table_read(s, name);
        stream_close(s);
    }
    if (!t) {
        msg_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    t->next = s_tables;
    s_tables = t;
    return t;
}

void engsnd_free_tables(void)
{
    while (s_tables) {
        EngineSoundTable *next = s_tables->next;
        table_free(s_tables);
        s_tables = next;
    }
    for (int i = 0; i < s_sample_cache.count; i++)
        free(((SampleEntry *)util_array_at(&s_sample_cache, i))->samples);
    util_array_free(&s_sample_cache);
}

// --- ".braap" files --------------------------------------------------------------------------

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// After optional leading blanks, `word` followed by a blank or the end of the line: the text
// after the word; else null.
static const char *line_keyword(const char *line, const char *word)
{
    while (is_blank(*line))
        line++;
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0 || (line[n] && !is_blank(line[n])))
        return nullptr;
    return line + n;
}

// Up to ENGSND_OFFSETS numbers, read as by strtod until one fails or is not a finite float.
static int read_numbers(const char *text, float *out)
{
    int count = 0;
    while (count < ENGSND_OFFSETS) {
        char *end;
        double v = strtod(text, &end);
        if (end == text || !(fabs(v) <= FLT_MAX))
            break;
        out[count++] = (float)v;
        text = end;
    }
    return count;
}

// One finite "%f" value of a line's rest into *value; unchanged otherwise.
static void read_value(const char *rest, float *value)
{
    float v;
    if (sscanf(rest, "%f", &v) == 1 && isfinite(v))
        *value = v;
}

static void braap_line(EngineSoundParams *p, char *line)
{
    if (char *hash = strchr(line, '#'))
        *hash = 0;
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
        line[--len] = 0;

    const char *rest;
    if ((rest = line_keyword(line, "pipe"))) {
        float v[3] = {5, 0.9182072f, -0.85f};
        int taps[2] = {0, ENGSND_TAPS - 1};
        sscanf(rest, "%f %f %f %d %d", &v[0], &v[1], &v[2], &taps[0], &taps[1]);
        engsnd_set_pipe(p, v[0], v[1], v[2], taps[0], taps[1]);
    } else if ((rest = line_keyword(line, "minrpm"))) {
        read_value(rest, &p->min_rpm);
    } else if ((rest = line_keyword(line, "lowtorque"))) {
        read_value(rest, &p->low_torque);
    } else if ((rest = line_keyword(line, "hightorque"))) {
        read_value(rest, &p->high_torque);
    } else if ((rest = line_keyword(line, "bias"))) {
        p->bias_count = read_numbers(rest, p->bias);
    } else if ((rest = line_keyword(line, "scale"))) {
        p->scale_count = read_numbers(rest, p->scale);
    } else if ((rest = line_keyword(line, "soundtable"))) {
        while (is_blank(*rest))
            rest++;
        std::string name = rest;
        while (!name.empty() && is_blank(name.back()))
            name.pop_back();
        if (EngineSoundTable *t = engsnd_get_table(name.c_str()))
            p->table = t;
    }
}

static void braap_read(EngineSoundParams *p, VfsStream *s)
{
    char line[1025];
    while (stream_gets(s, line, (int)sizeof line))
        braap_line(p, line);
}

VfsStream *engsnd_open_default(const Bike *bike)
{
    static const char *const classes[] = {"50", "125", "250f", "250", "450f"};
    const char *cls = bike ? bike_get_class(bike) : nullptr;
    if (!cls)
        return nullptr;
    for (const char *c : classes)
        if (strcmp(cls, c) == 0)
            return stream_open(("@default" + std::string(c) + ".braap").c_str(), "rb");
    return nullptr;
}

// The ".braap" file of a skin: the name with its extension replaced, then with each "-" part
// cut from the end in turn, then the class default.
static VfsStream *braap_open(const Bike *bike, const char *skin)
{
    if (skin) {
        std::string stem = skin;
        size_t file = stem.rfind('/');
        file = file == std::string::npos ? 0 : file + 1;
        size_t dot = stem.rfind('.');
        if (dot != std::string::npos && dot >= file) {
            stem.erase(dot);
            if (VfsStream *s = stream_open((stem + ".braap").c_str(), "rb"))
                return s;
        }
        for (size_t dash; (dash = stem.rfind('-')) != std::string::npos && dash >= file;) {
            stem.erase(dash);
            if (VfsStream *s = stream_open((stem + ".braap").c_str(), "rb"))
                return s;
        }
    }
    return engsnd_open_default(bike);
}

// --- initialisation --------------------------------------------------------------------------

void engsnd_init(EngineSound *sound, const Bike *bike, const char *bike_skin)
{
    builtin_make();

    sound->voice = nullptr;
    if (void *audio = g_engsnd_audio ? g_engsnd_audio() : nullptr) {
        static uint8_t silence[ENGSND_RING];
        memset(silence, 128, sizeof silence);
        sound->voice = torv_sound_create(audio, ENGSND_RING, silence, 0);
        if (sound->voice) {
            torv_sound_set_loop(sound->voice, 1);
            torv_sound_set_volume(sound->voice, 0);
            torv_sound_play(sound->voice);
        }
    }
    memset(sound->ring, 0, sizeof sound->ring);
    sound->cycle_freq = 10;
    sound->gain = 1;
    sound->last_rpm = 1000;
    sound->write_pos = 11025;
    sound->cycle_phase = 0;
    sound->cycle_count = 0;

    const char *cls = bike ? bike_get_class(bike) : nullptr;
    size_t cls_len = cls ? strlen(cls) : 0;
    if (cls && strcmp(cls, "50") == 0)
        sound->params = s_fifty_set;
    else if (!cls || (cls_len > 0 && cls[cls_len - 1] == 'f'))
        sound->params = s_four_set;
    else
        sound->params = s_two_set;

    const char *skin = bike_skin ? bike_skin : bike ? bike_get_bike_texture_name(bike) : nullptr;
    if (VfsStream *s = braap_open(bike, skin)) {
        // A file without a "pipe" line has no pipe resonance.
        engsnd_set_pipe(&sound->params, 1, 1, 0, 0, ENGSND_TAPS - 1);
        braap_read(&sound->params, s);
        stream_close(s);
    }
    EngineSoundParams *p = &sound->params;
    if (p->bias_count == 0) {
        p->bias[0] = 0;
        p->bias_count = 1;
    }
    if (p->scale_count == 0) {
        p->scale[0] = 1;
        p->scale_count = 1;
    }
    const EngineSoundCell *first = &p->table->cells[0];
    for (EngineSoundVoice &v : sound->voices) {
        v.samples = first->samples;
        v.gain = 0;
        v.phase = 0;
        v.step = 0;
        v.sample_count = first->sample_count;
    }
}

// --- synthesis -------------------------------------------------------------------------------

static float clamp01(float x)
{
    return x > 0 ? (x < 1 ? x : 1) : 0; // not a number: 0
}

// Load from torque. When a file or the console leaves no span between the two torques, the load
// is all or nothing instead of a division by zero.
static float engine_load(const EngineSoundParams *p, float torque)
{
    if (!(p->high_torque > p->low_torque))
        return torque >= p->high_torque ? 1.0f : 0.0f;
    return clamp01((torque - p->low_torque) / (p->high_torque - p->low_torque));
}

static float row_value(const EngineSoundTable *t, int i)
{
    return t->cells[i * t->columns].row_value;
}

static float column_value(const EngineSoundTable *t, int i)
{
    return t->cells[i].column_value;
}

// The two neighbours of `value` along one axis of a table (the first entry above it and the one
// before, both kept inside the axis) and the blend between them.
static void axis_blend(const EngineSoundTable *t, float (*at)(const EngineSoundTable *, int),
                       int count, float value, int *lo, int *hi, float *blend)
{
    int i = 0;
    while (i < count && !(at(t, i) > value))
        i++;
    *lo = i - 1 < 0 ? 0 : i - 1;
    *hi = i > count - 1 ? count - 1 : i;
    *blend = *lo == *hi ? 1 : clamp01((value - at(t, *lo)) / (at(t, *hi) - at(t, *lo)));
}

// Starts engine cycle number sound->cycle_count at engine speed `rpm` and load `load`: the four
// voices each play their cell's next recorded cycle stretched to this cycle's length. Returns
// the new cycle step.
static int cycle_start(EngineSound *sound, float rpm, float load)
{
    EngineSoundParams *p = &sound->params;
    int c = sound->cycle_count;
    int nb = p->bias_count >= 1 && p->bias_count <= ENGSND_OFFSETS ? p->bias_count : 1;
    int ns = p->scale_count >= 1 && p->scale_count <= ENGSND_OFFSETS ? p->scale_count : 1;
    float d = fmaxf((rpm + p->bias[c % nb]) * p->scale[c % ns], p->min_rpm);
    // Counted on without overflow: cycles only pick recordings and offsets in turn.
    sound->cycle_count = (c + 1) & 0x7fffffff;

    float fc = d * p->firings_per_rev / 60.0f;
    if (!(fc >= 5))
        fc = 5;
    if (fc > MAX_CYCLE_FREQ)
        fc = MAX_CYCLE_FREQ;
    sound->cycle_freq = fc;

    const EngineSoundTable *t = p->table;
    int r0, r1, c0, c1;
    float u, tb;
    axis_blend(t, row_value, t->rows, d, &r0, &r1, &u);
    axis_blend(t, column_value, t->columns, load, &c0, &c1, &tb);
    const int rows[ENGSND_VOICES] = {r0, r1, r0, r1};
    const int cols[ENGSND_VOICES] = {c0, c0, c1, c1};
    const float gains[ENGSND_VOICES] = {(1 - u) * (1 - tb), u * (1 - tb), tb * (1 - u), u * tb};
    for (int j = 0; j < ENGSND_VOICES; j++) {
        const EngineSoundCell *cell = &t->cells[rows[j] * t->columns + cols[j]];
        int w = sound->cycle_count;
        if (cell->remap_count > 0)
            w = cell->remap[w % cell->remap_count];
        double len = (double)((float)cell->sample_count / (float)cell->cycle_count);
        EngineSoundVoice *v = &sound->voices[j];
        v->samples = cell->samples;
        v->sample_count = cell->sample_count;
        v->gain = gains[j];
        v->phase = (uint32_t)trunc(len * (w % cell->cycle_count)) * 1024u;
        v->step = (uint32_t)trunc((double)fc / ENGSND_RATE * len * 1024);
    }
    return (int)lrint((double)fc / ENGSND_RATE * PHASE_ONE);
}

// One output sample: the pipe taps of the ring plus the four voices.
static float sample_next(EngineSound *sound)
{
    const EngineSoundParams *p = &sound->params;
    float s = 0;
    for (int i = 0; i < ENGSND_TAPS; i++)
        s += p->tap_gain[i] * sound->ring[(sound->write_pos + p->tap_delay[i]) & RING_MASK];
    for (EngineSoundVoice &v : sound->voices) {
        uint32_t at = v.phase >> 10;
        if (at >= (uint32_t)v.sample_count)
            at = (uint32_t)v.sample_count - 1;
        s += v.gain * v.samples[at];
        v.phase += v.step;
    }
    if (s > 16)
        return 16;
    if (s >= -16)
        return s;
    return s < -16 ? -16 : 0; // not a number: silence rather than a poisoned ring
}

// x truncated and kept within lo..hi; `other` when x is not a number.
static int trunc_within(double x, double lo, double hi, int other)
{
    if (x != x)
        return other;
    return (int)trunc(x < lo ? lo : x > hi ? hi : x);
}

// Rate, volume and pan of the voice from the camera's place and motion against the bike's frame.
static void voice_place(const Bike *bike, EngineSound *sound, float volume)
{
    const float *cam = g_camera_pos, *cam_vel = g_camera_vel, *rot = g_camera_matrix;
    float pos[3] = {0, 0, 0}, vel[3] = {0, 0, 0};
    if (dBodyID frame = bike->body[BODY_FRAME]) {
        const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
        for (int i = 0; i < 3; i++) {
            pos[i] = (float)p[i];
            vel[i] = (float)v[i];
        }
    }
    float d[3] = {cam[0] - pos[0], cam[1] - pos[1], cam[2] - pos[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float delta = sqrtf(d2);
    float factor = 1, pan = 0;
    if (!(d2 < 1.0f / 1024)) {
        float e[3] = {d[0] / delta, d[1] / delta, d[2] / delta};
        float m = 1 - (cam_vel[0] * e[0] + cam_vel[1] * e[1] + cam_vel[2] * e[2]) / SPEED_OF_SOUND;
        float a = 1 - (vel[0] * e[0] + vel[1] * e[1] + vel[2] * e[2]) / SPEED_OF_SOUND;
        // A source at or past the speed of sound towards the camera (a <= 0) takes the lowest
        // factor, as does one that would come out as no number.
        factor = a > 0 && 8 * a >= m ? m / a : 0.125f;
        if (!isfinite(factor))
            factor = 0.125f;
        pan = -(e[0] * rot[0] + e[1] * rot[3] + e[2] * rot[6]) * 32767;
    }
    float attenuation = fmaxf(1, 1 + (delta - 1) / 48);
    double loud = (double)volume * sound->gain * 32767 / attenuation;
    torv_sound_set_rate(sound->voice,
                        trunc_within((double)factor * ENGSND_RATE, 100, 1000000, 100));
    torv_sound_set_volume(sound->voice, trunc_within(loud, 0, 32767, 0));
    torv_sound_set_pan(sound->voice, trunc_within(pan, -32768, 32767, 0));
}

void engsnd_synth(const Bike *bike, EngineSound *sound, float volume)
{
    float rpm = bike_get_rpm(bike);
    int pos = torv_sound_get_position(sound->voice);
    int n = (pos + ENGSND_LEAD - sound->write_pos) & RING_MASK;
    if (n > ENGSND_MAX_BATCH)
        n = ENGSND_MAX_BATCH;
    if (n > 0) {
        float load = engine_load(&sound->params, bike_get_engine_torque(bike));
        int step = (int)lrint((double)sound->cycle_freq / ENGSND_RATE * PHASE_ONE);
        for (int k = 0; k < n; k++) {
            sound->ring[sound->write_pos] = sample_next(sound);
            sound->cycle_phase += step;
            if (sound->cycle_phase > PHASE_ONE - 1) {
                float r = sound->last_rpm + ((float)k / (float)n) * (rpm - sound->last_rpm);
                step = cycle_start(sound, r, load);
                sound->cycle_phase -= PHASE_ONE;
            }
            sound->write_pos = (sound->write_pos + 1) & RING_MASK;
        }
        sound->last_rpm = rpm;
        uint8_t bytes[ENGSND_MAX_BATCH];
        int start = (sound->write_pos - n) & RING_MASK;
        for (int k = 0; k < n; k++) {
            float b = roundf(sound->ring[(start + k) & RING_MASK] * 127 + 127);
            bytes[k] = (uint8_t)(b < 0 ? 0 : b > 255 ? 255 : b);
        }
        torv_sound_write(sound->voice, n, bytes, start);
    }
    voice_place(bike, sound, volume);
}
