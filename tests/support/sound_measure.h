// Test support: measurements of a recorded sound — the strength of one frequency, the strongest
// frequency in a band, the period at which a sound repeats, its level — at the engine sound's
// sample rate.
#pragma once

#include <math.h>

#include <algorithm>
#include <vector>

#include "bike/engsnd.h"
#include "platform/torv_audio.h"

// Strength of frequency f in x (Goertzel).
inline double power_at(const std::vector<float> &x, double f)
{
    double w = 2 * M_PI * f / ENGSND_RATE, c = 2 * cos(w), s1 = 0, s2 = 0;
    for (float v : x) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The strongest frequency of x between lo and hi Hz: found in 5 Hz steps over the first 0.2 s,
// then to half a hertz over all of x.
inline double dominant_frequency(const std::vector<float> &x, double lo, double hi)
{
    std::vector<float> head(x.begin(), x.begin() + (long)std::min(x.size(), (size_t)8820));
    double best = lo, best_power = -1;
    for (double f = lo; f <= hi; f += 5) {
        double p = power_at(head, f);
        if (p > best_power) {
            best_power = p;
            best = f;
        }
    }
    double coarse = best;
    best_power = -1;
    for (double f = coarse - 5; f <= coarse + 5; f += 0.5) {
        double p = power_at(x, f);
        if (p > best_power) {
            best_power = p;
            best = f;
        }
    }
    return best;
}

// The lag (in samples, lo..hi) at which x best matches itself: the period of a periodic sound.
inline int best_period(const std::vector<float> &x, int lo, int hi)
{
    int best = lo;
    double best_score = -1e300;
    size_t n = std::min(x.size() / 2, (size_t)11025); // a quarter second
    for (int lag = lo; lag <= hi; lag++) {
        double score = 0;
        for (size_t i = 0; i < n; i++)
            score += (double)x[i] * x[i + (size_t)lag];
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

inline double rms(const std::vector<float> &x)
{
    double sum = 0;
    for (float v : x)
        sum += (double)v * v;
    return sqrt(sum / (double)x.size());
}

// `seconds` of an engine sound played through the readback driver `audio` in fragments of
// `fragment` samples: synthesis, then one mixed fragment, the left channel as -128..127.
inline std::vector<float> sound_record(const Bike *bike, EngineSound *sound, void *audio,
                                       double seconds, int fragment)
{
    std::vector<float> out;
    int fragments = (int)(seconds * ENGSND_RATE / fragment);
    for (int f = 0; f < fragments; f++) {
        engsnd_synth(bike, sound, 1);
        const uint8_t *bytes = torv_audio_read_fragment(audio);
        if (!bytes)
            break;
        for (int i = 0; i < fragment; i++)
            out.push_back((float)bytes[2 * i] - 128);
    }
    return out;
}
