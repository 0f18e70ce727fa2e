// The track's lighting file and lens flares: sun, ambient light, sky box, environment map, fog and
// depth range read from the track's "lighting", and the flares drawn over every world view.
//
// The lighting itself (g_lighting) lives with its readers in engine/gfx/view.h and the environment
// map in bike/bike_draw.h (g_env_texture); this module fills them when a track loads.
//
// "lighting" is text, one "key value" per line (leading blanks skipped, blank lines ignored):
//   sun_vector / sun_color / ambient / global_ambient  [ x y z ]
//   sky_n sky_e sky_s sky_w sky_u sky_env               texture name
//   flare_element  [ across along ] [ r g b ] size texture   (up to 8 per flare)
//   flare_point / flare_vector  [ x y z ]   closes the pending flare as a point or a direction
//   fog  [ r g b ] density      dynamic_lighting  n      near_plane  f      far_plane  f
// A value that can't be read leaves the previous one; an unknown key ends the reading with a
// message, and the clamping, default sky faces and fog setup still follow.
#pragma once

#include "engine/core/util.h"

enum {
    FLARE_MAX_ELEMENTS = 8,
    FLARE_POINT = 0,     // the source is a world position
    FLARE_DIRECTION = 1, // the source is infinitely far along a direction
};

// Sky box faces of g_sky_textures: north (-z), east (+x), south (+z), west (-x), up (+y).
enum { SKY_NORTH, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_FACES };

// One light source seen through the lens (256 bytes): its elements are textured squares placed
// along the line from the screen centre through the source's screen position.
struct FlareSet {
    float vector[3];          // world position or direction towards the source
    float screen_x, screen_y; // its place on the view plane at distance 1, per frame
    float across_along[8][2]; // offset across the flare line and place along it (1 = source)
    float color[8][3];        // per element
    float size[8];            // half size on the view plane at distance 1
    int texture[8];           // per element, 0 = none
    int element_count;        // 0..8
    int kind;                 // FLARE_POINT or FLARE_DIRECTION
    float visibility;         // 0..1, per frame
};

static_assert(sizeof(FlareSet) == 256, "the flare record");

extern int g_sky_textures[SKY_FACES]; // texture ids, 0 = none
extern float g_fog_density;           // exponential fog density, 0 = no fog; reset by every read
extern float g_fog_color[4];          // (1, 1, 1, 1) at start; "fog" sets the first three and it
                                      // stays between tracks
extern DynArray g_flares;             // of FlareSet, in the file's order

// "lens_flare" as the flares read it: 1 (the default) draws them, 0 reads nothing back. The shell
// writes it from its setting.
extern int g_lens_flares_on;
// Reads back one pixel for the flare occlusion test; glReadPixels unless a test counts the calls.
extern void (*g_flare_read_pixels)(int x, int y, int width, int height, unsigned format,
                                   unsigned type, void *pixels);

// Reads a "lighting" file (an "@" name) into g_lighting, the sky and fog globals, g_env_texture
// and g_flares, then sets OpenGL's fog (with a context current). A missing file leaves the
// defaults, no sky, no flares and no fog, and OpenGL's fog untouched.
//
// Unlike a plain clamp, a far plane not above the near plane becomes near + 1 (an equal pair has
// no depth range), and a sun vector of zero or non-finite length keeps the default direction.
void track_load_lighting(const char *name);

// Frees the flare list (the track unload).
void flare_free(void);

// Finds how visible each flare is from the frame just drawn (one colour and one depth pixel per
// flare on screen) and draws the visible ones additively on the plane z = -1. The caller has set
// the world projection, an identity model view and a depth test that always passes. Nothing
// happens without flares or with g_lens_flares_on 0.
void flare_draw(const float camera_pos[3], const float camera_matrix[9]);
