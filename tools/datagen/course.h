// Data generator: the default track's course, the one description that every generated track file
// follows — the terrain grid, the centre line with its widths, the jumps, berms, whoops and
// rhythm section along it, the start gate, the sun, and the ground shape that results.
//
// The centre line is a closed chain of straights and circular turns run in the direction of
// racing; a point on it is named by its distance s along the line from the start of the start
// straight (0 <= s < dg_course_length()). Lateral offsets are measured to the rider's right. The world
// is the terrain square from (0, 0) to (DG_COURSE_WORLD_SIZE, DG_COURSE_WORLD_SIZE), x east, z south,
// y up, in feet.
//
// Timing gates, racing lines, the start gate's pieces, statues and billboards are to be laid
// along this same line: dg_course_point gives position, heading, width and surface height at any s.
#pragma once

enum {
    DG_COURSE_LEVELS = 8,                         // terrain level count n
    DG_COURSE_GRID = (2 << DG_COURSE_LEVELS) + 1, // grid points per side, 2^(n+1) + 1
    DG_COURSE_TILES = 1 << DG_COURSE_LEVELS,      // tile-map squares per side, 2^n
    DG_COURSE_START_GATE_PIECES = 16,             // start-gate pieces across the start straight
};

// The track's directory (under the data folder) and its long name, the first line of its "desc".
#define DG_COURSE_TRACK_DIR  "hollow"
#define DG_COURSE_TRACK_NAME "Kestrun Hollow MX"

static const float DG_COURSE_SPACING = 2.0f; // feet between grid points
static const float DG_COURSE_WORLD_SIZE = DG_COURSE_SPACING * (DG_COURSE_GRID - 1); // 1024 ft
static const float DG_COURSE_START_GATE_S = 40.0f;      // the gate line, along the start straight
static const float DG_COURSE_START_GATE_SPACING = 3.5f; // feet between start-gate pieces
static const float DG_COURSE_HARDPACK_END = 300.0f; // the start straight is hard-pack up to here
static const float DG_COURSE_SHOULDER = 14.0f; // feet over which the track edge meets the field
static const float DG_COURSE_REACH = 64.0f; // farthest offset at which the course shapes the ground

// Direction towards the sun (unit length); the track's lighting must name the same vector so that
// the baked ground light and the lit models agree.
extern const float DG_COURSE_SUN[3];

enum DgCourseSegmentKind {
    DG_COURSE_STRAIGHT = 0,
    DG_COURSE_TURN = 1,
};

// One piece of the centre line.
struct DgCourseSegment {
    int kind;     // DgCourseSegmentKind
    float length; // straights: length in feet; turns: computed from radius and angle
    float radius; // turns: radius of the centre line in feet
    float angle;  // turns: heading change in radians, positive to the right
    float bank;   // turns: height of the berm at the outer track edge, feet
};

enum DgCourseFeatureKind {
    FEATURE_START,    // the start straight with its gate
    FEATURE_BERM,     // a banked turn
    FEATURE_TABLETOP, // take-off, flat top, landing
    FEATURE_DOUBLE,   // two mounds with a gap between
    FEATURE_STEPUP,   // a take-off onto a higher plateau
    FEATURE_WHOOPS,   // a row of small, close bumps
    FEATURE_RHYTHM,   // a row of rollers
};

// One feature along the line: it spans s from `start` to `start + length`.
struct DgCourseFeature {
    int kind; // DgCourseFeatureKind
    float start;
    float length;
    float height; // highest point above the surrounding track, feet
    int count;    // whoops and rollers: how many; otherwise 0
};

// The course at one distance along the line.
struct DgCoursePoint {
    float s;            // distance along the line, wrapped into 0..dg_course_length()
    float x, z;         // world position of the centre line
    float dir_x, dir_z; // unit heading of travel
    float width;        // track width there, feet
    float height;       // surface height of the centre line, feet
    int segment;        // index into the segment table
};

// The segment and feature tables, in racing order.
const DgCourseSegment *dg_course_segments(int *count);
const DgCourseFeature *dg_course_features(int *count);
// Length of one lap of the centre line.
float dg_course_length(void);
// The centre line at distance s (any value; it wraps around the lap).
void dg_course_point(float s, DgCoursePoint *out);
// Height profile of the features alone at distance s (0 away from the jumps and bumps).
float dg_course_profile(float s);
// Track width at distance s.
float dg_course_width(float s);
// Where a world point lies relative to the course: the distance s of the nearest centre-line point
// and the signed lateral offset from it (positive to the right of travel). 1 when the point lies
// within DG_COURSE_REACH of the centre line, else 0 (and s, offset are not set). The first call
// builds a lookup over the terrain grid.
int dg_course_locate(float x, float z, float *s, float *offset);
// Ground height at a world point: the surrounding field, the course surface with its features and
// berms, and the shoulders that join them.
float dg_course_ground_height(float x, float z);
// Height of the field alone (what the ground would be without the course).
float dg_course_field_height(float x, float z);
// The ground heights of the whole grid, DG_COURSE_GRID x DG_COURSE_GRID, index x + DG_COURSE_GRID * z.
const float *dg_course_grid_heights(void);
