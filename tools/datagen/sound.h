// Data generator: engine sounds — for every bike class a ".braap" class default with its pipe
// line, a "SOUNDTABLE" file of engine speeds by load, and the raw sample files of its cells,
// synthesised per class: a deep single-cylinder four-stroke thump for "450f", a tighter one for
// "250f", and the ringing, rasping two-strokes of "250", "125" and "50".
//
// A cell holds DG_SOUND_CYCLES consecutive engine cycles recorded at its row's engine speed and
// its column's load; the game plays one recorded cycle per engine cycle, stretched to the
// current speed, so each cycle is made to the exact length the cell's speed gives.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/datagen/image.h"

enum {
    DG_SOUND_RATE = 44100, // samples per second, the game's synthesis rate
    DG_SOUND_CYCLES = 6,   // engine cycles per cell
    DG_SOUND_LOADS = 2,    // columns: closed and open throttle
};

// One class's sound: its name as the class defaults use it ("450f", ...), whether it is a
// four-stroke, and the engine speeds of its rows.
struct DgSoundClass {
    const char *name;
    int four_stroke;
    float rpm[4];
    int rows;
};

const DgSoundClass *dg_sound_classes(int *count);
// The samples of one cell (-1..1): DG_SOUND_CYCLES cycles at the row's speed and the load.
std::vector<float> dg_sound_cell(const DgSoundClass *c, int row, int load);
// The ".braap" and table texts of a class.
std::string dg_sound_braap(const DgSoundClass *c);
std::string dg_sound_table(const DgSoundClass *c);

// Appends every class's files: "default<class>.braap", "sounds/<class>.soundtable" and the
// "sounds/<class>-<row>-<load>.raw" samples.
void dg_sound_make(std::vector<DgFile> *files);
