// Data generator: engine-sound class defaults, sound tables and their synthesised samples.
#include "tools/datagen/sound.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "tools/datagen/noise.h"

static const float PI = 3.14159265358979f;

// The voice of each class. Four-strokes: one firing every two revolutions, a low body resonance
// and a short crack of noise at the exhaust valve's opening. Two-strokes: a firing every
// revolution ringing in the expansion chamber, a sawtooth buzz and a rasp that grows with load;
// at closed throttle every other cycle fires weakly (the two-stroke's uneven idle).
struct Voice {
    float body_hz;   // four-stroke body or two-stroke chamber resonance
    float decay;     // seconds for the firing pulse to fall by e
    float overtone;  // second resonance, times body_hz
    float noise;     // crack or rasp strength at full load
    float buzz;      // sawtooth at the firing rate (two-strokes)
    float low_pass;  // one-pole smoothing, 0 none .. near 1 heavy
    float pipe[3];   // length, spread, gain of the ".braap" pipe line
    float torque[2]; // low and high torque of the ".braap" file
};

static const DgSoundClass CLASSES[] = {
    {"450f", 1, {1500, 4000, 7500, 11000}, 4}, {"250f", 1, {2000, 5000, 9000, 13000}, 4},
    {"250", 0, {1500, 4000, 7000, 10000}, 4},  {"125", 0, {2000, 5500, 9000, 12500}, 4},
    {"50", 0, {2500, 6000, 9500, 13000}, 4},
};
static const Voice VOICES[] = {
    {82.0f, 0.011f, 2.7f, 0.55f, 0.0f, 0.55f, {5.0f, 0.9182072f, -0.85f}, {-2.5f, 2.5f}},
    {118.0f, 0.008f, 2.9f, 0.60f, 0.0f, 0.40f, {4.2f, 0.9182072f, -0.80f}, {-2.5f, 2.5f}},
    {310.0f, 0.006f, 2.1f, 0.70f, 0.16f, 0.25f, {1.75f, 0.3f, -0.75f}, {-3.5f, 3.5f}},
    {470.0f, 0.005f, 2.2f, 0.75f, 0.18f, 0.15f, {1.45f, 0.3f, -0.72f}, {-3.5f, 3.5f}},
    {690.0f, 0.004f, 2.3f, 0.80f, 0.20f, 0.10f, {1.1f, 0.3f, -0.70f}, {-3.5f, 1.5f}},
};
static const int CLASS_COUNT = (int)(sizeof CLASSES / sizeof CLASSES[0]);

const DgSoundClass *dg_sound_classes(int *count)
{
    *count = CLASS_COUNT;
    return CLASSES;
}

static const Voice *voice_of(const DgSoundClass *c)
{
    return &VOICES[c - CLASSES];
}

// Samples in one engine cycle at an engine speed: four-strokes fire every second revolution.
static int cycle_length(const DgSoundClass *c, float rpm)
{
    float firings_per_rev = c->four_stroke ? 0.5f : 1.0f;
    return (int)lrintf(DG_SOUND_RATE * 60.0f / (rpm * firings_per_rev));
}

// One cell before the class's common scaling.
static std::vector<float> raw_cell(const DgSoundClass *c, int row, int load)
{
    const Voice *v = voice_of(c);
    float rpm = c->rpm[row], l = (float)load;
    int len = cycle_length(c, rpm);
    uint32_t seed = (uint32_t)(7919 * (c - CLASSES) + 31 * row + load + 1);
    std::vector<float> out((size_t)len * DG_SOUND_CYCLES);
    float smooth = 0.0f;
    for (int cyc = 0; cyc < DG_SOUND_CYCLES; cyc++) {
        // Each recorded cycle a little different, as real firings are.
        float jitter = 1.0f + 0.16f * (dg_noise_unit(cyc, row, seed) - 0.5f);
        float strength = (0.30f + 0.70f * l) * jitter;
        if (!c->four_stroke && load == 0 && cyc % 2 == 1)
            strength *= 0.35f;
        float shift = 0.04f * (dg_noise_unit(cyc, 7, seed) - 0.5f); // resonance wander
        for (int i = 0; i < len; i++) {
            float tau = (float)i / DG_SOUND_RATE, phase = (float)i / (float)len;
            float env = expf(-tau / v->decay);
            float f = v->body_hz * (1.0f + shift);
            float body = sinf(2 * PI * f * tau) +
                         (0.35f + 0.35f * l) * sinf(2 * PI * f * v->overtone * tau + 0.7f);
            float noise = 2.0f * dg_noise_unit(i, cyc + 16 * row, seed + 99) - 1.0f;
            float crack = noise * expf(-tau / (v->decay * 0.3f)) * v->noise * (0.35f + 0.65f * l);
            float s = strength * (env * body + crack);
            if (c->four_stroke) {
                // The valve train's tick half a cycle on, and the crank's rumble underneath.
                float tick_at = 0.5f * len / (float)DG_SOUND_RATE;
                if (tau > tick_at)
                    s += 0.06f * noise * expf(-(tau - tick_at) / 0.0007f);
                s += 0.08f * sinf(2 * PI * phase * 2.0f);
            } else {
                s += v->buzz * (0.3f + 0.7f * l) * jitter * (1.0f - 2.0f * phase);
                s += 0.12f * l * noise * (0.5f + 0.5f * sinf(2 * PI * phase * 3.0f));
            }
            smooth = smooth * v->low_pass + s * (1.0f - v->low_pass);
            // A soft limit: the firing's peak held in, its tail brought up, as a loud exhaust is.
            out[(size_t)cyc * (size_t)len + (size_t)i] = tanhf(2.5f * smooth);
        }
    }
    return out;
}

// Every cell of a class shares one scale, so closed throttle stays quieter than open.
static float class_scale(const DgSoundClass *c)
{
    float peak = 1e-6f;
    for (int row = 0; row < c->rows; row++)
        for (int load = 0; load < DG_SOUND_LOADS; load++)
            for (float s : raw_cell(c, row, load))
                peak = std::max(peak, fabsf(s));
    // Four cells blend into one voice and the pipe adds its echoes: below full scale.
    return 0.8f / peak;
}

std::vector<float> dg_sound_cell(const DgSoundClass *c, int row, int load)
{
    std::vector<float> out = raw_cell(c, row, load);
    float k = class_scale(c);
    for (float &s : out)
        s *= k;
    return out;
}

static std::string cell_file(const DgSoundClass *c, int row, int load)
{
    char name[96];
    snprintf(name, sizeof name, "sounds/%s-%d-%d.raw", c->name, row, load);
    return name;
}

std::string dg_sound_table(const DgSoundClass *c)
{
    char line[128];
    snprintf(line, sizeof line, "SOUNDTABLE %d %d\n", c->rows, DG_SOUND_LOADS);
    std::string out = line;
    for (int r = 0; r < c->rows; r++)
        out += std::to_string((int)c->rpm[r]) + (r + 1 < c->rows ? " " : "\n");
    out += "0 1\n";
    for (int r = 0; r < c->rows; r++)
        for (int l = 0; l < DG_SOUND_LOADS; l++) {
            // No remap: the cycles play in their recorded order.
            snprintf(line, sizeof line, "-1 %d @%s\n", DG_SOUND_CYCLES, cell_file(c, r, l).c_str());
            out += line;
        }
    return out;
}

std::string dg_sound_braap(const DgSoundClass *c)
{
    const Voice *v = voice_of(c);
    char text[512];
    snprintf(text, sizeof text,
             "# Engine sound of the %s class.\n"
             "soundtable @sounds/%s.soundtable\n"
             "pipe %g %g %g 0 15\n"
             "minrpm 1200\n"
             "lowtorque %g\n"
             "hightorque %g\n"
             "# Small offsets per cycle: no two firings alike.\n"
             "bias 0 30 -25 15 -35 20 -10 25\n"
             "scale 1 1.003 0.998 1.002 0.997 1.001\n",
             c->name, c->name, (double)v->pipe[0], (double)v->pipe[1], (double)v->pipe[2],
             (double)v->torque[0], (double)v->torque[1]);
    return text;
}

void dg_sound_make(std::vector<DgFile> *files)
{
    for (const DgSoundClass &c : CLASSES) {
        std::string braap = dg_sound_braap(&c), table = dg_sound_table(&c);
        files->push_back({"default" + std::string(c.name) + ".braap",
                          std::vector<uint8_t>(braap.begin(), braap.end())});
        files->push_back({"sounds/" + std::string(c.name) + ".soundtable",
                          std::vector<uint8_t>(table.begin(), table.end())});
        float k = class_scale(&c);
        for (int r = 0; r < c.rows; r++)
            for (int l = 0; l < DG_SOUND_LOADS; l++) {
                std::vector<uint8_t> raw;
                for (float s : raw_cell(&c, r, l)) {
                    long v = lrintf(std::min(std::max(s * k, -1.0f), 1.0f) * 32767.0f);
                    raw.push_back((uint8_t)(v & 0xff));
                    raw.push_back((uint8_t)(((uint16_t)(int16_t)v) >> 8));
                }
                files->push_back({cell_file(&c, r, l), raw});
            }
    }
}
