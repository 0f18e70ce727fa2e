// Data generator: the default track's furniture and timing, laid along the course's centre line —
// "timing_gates" (the start-gate modules giving the grid, checkpoints all round, the lap lists),
// the racing lines of the three robot skills in the "ct03" format, the start-gate piece, the
// statues (hay bales, trees, a tower) and billboards (trees, banners), the flaggers, the track
// cameras, the lighting, the track map, and the points series held on the track.
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/image.h"

// The course's timing gates: their distances along the line, in the order the lap passes them.
// The last one is the finish line, just after the start of the start straight.
std::vector<float> dg_layout_gate_distances(void);

// One point of a generated racing line: the frame's position (x, y, z), its speed (ft/s) and lean
// (radians, positive leaning left), as the lines files hold them.
struct DgLinePoint {
    float x, y, z, speed, lean;
};

// The racing lines of one timed section (from the previous gate, or from the start-gate piece
// `lane` for the first, up to its gate) for a skill 0..2. Variant v moves the middle of the section
// sideways; every variant starts and ends on the common line.
std::vector<DgLinePoint> dg_layout_line(int section, int variant, int lane, int skill);
// Section time in ticks (1/128 s) of a line.
int dg_layout_line_ticks(const std::vector<DgLinePoint> &line);

// What of the furniture casts a shadow onto the ground: spheres (x, y, z, radius, four floats
// each, y above the terrain's zero) around the trees' crowns and trunks, the tower and the bales.
std::vector<float> dg_layout_shadow_casters(void);

// The text files (for checks).
std::string dg_layout_timing_gates(void);
std::string dg_layout_lines(int skill);
std::string dg_layout_cameras(void);
std::string dg_layout_lighting(void);
std::string dg_layout_statues(void);
std::string dg_layout_billboards(void);
std::string dg_layout_flaggers(void);
std::string dg_layout_series(void);
// The track map: the course on the field, left = x 0, top = z 0.
DgImage dg_layout_map(void);

// Appends the track directory's files (named relative to it) and the archive's files (the start
// gate and the series).
void dg_layout_make(std::vector<DgFile> *track, std::vector<DgFile> *archive);
