// The world view: the projection every 3-D view uses, and the one routine that draws the world
// from a camera — sky box, fog, terrain, riders, statues, billboards and lens flares, in a fixed
// order with fixed OpenGL state.
//
// Camera rotations are row-major 3 x 3 matrices whose columns are the camera's right, up and
// backward axes in world space (world = M x camera); the camera looks along -(M[0][2], M[1][2],
// M[2][2]).
//
// Billboards are drawn farthest first after a radix sort on 32-bit depth keys, in the
// preallocated g_billboard_sort (two ints per billboard: the two halves are source and
// destination of each pass). The sorted list is carried with its count rather than ended by a
// marker, so a frame that draws every billboard stays inside its half.
#pragma once

#include <stdint.h>

#include "race/track_lighting.h"

struct Billboard;
struct Statue;

enum { VIEW_NO_SLOT = 160 }; // watched slot meaning none (as is -1)

// Settings the view reads; the shell writes them from its configuration and command line.
extern int g_view_model_detail; // "Model Geometric Detail", 0..100 (50): at 10 or less far
                                // statues are culled
extern float g_view_ghost_fade; // "Ghost Fade Distance" G in feet, 0..40 (10)
extern int g_view_hide_rider;   // "Hide 1st Person Rider": 0 No (the default), 1 Yes
extern int g_view_bb_lookahead; // "billboard_optimize_lookahead" (8); 1 or less keeps the order
extern int g_view_fugly;        // --fugly: no sky box, the frame cleared to the clear colour (0)

// Render statistics of the frame, zeroed by every world view.
extern int g_billboards_drawn;
extern int g_gl_texture_binds;

// Steps of the world view that belong to modules above or beside it. Each may be null.
struct ViewWorldOps {
    // Online, while the player's own rider races normally: 1 when the remote rider of `slot` is
    // passed through (finished, no gate passed yet, or off the course lately), so that it is
    // drawn invisible. Null: no rider is passed through.
    int (*passes_through)(int slot);
};
extern ViewWorldOps g_view_world_ops;

// The viewport and perspective for a window of width x height (a height of 0 or less counts as
// 1) and a field of view in degrees: fov is the horizontal angle up to 4:3; wider windows keep the
// height of a 4:3 window. Publishes the half extents at distance 1, near and far from g_lighting.
void view_set_projection(float width, float height, float fov);

// The linear depth 0 (near plane) .. 1 (far plane) of a depth-buffer value under g_lighting's
// planes.
float view_linear_depth(float depth);

// Opacity of a replayed rider d feet from the player with ghost fade distance g: 0 within g/2,
// 1 from g on, linear between; 1 when g is 0 (fading is off).
float view_ghost_fade(float d, float g);

// The depth key of a distance along the camera's backward axis: floor(value * 1024 + 2^24),
// kept within 0..2^31-1 so that very far values still sort in order.
int view_depth_key(double value);

// Sorts the n indices of `in` by key (index i has the key keys[i * stride], read as unsigned),
// ascending and stable, with four byte passes between `in` and `scratch`; the result ends in
// `in`.
void view_radix_sort(int *in, int *scratch, int n, const int *keys, int stride);

// 1 when billboards a and b overlap on screen seen from above at camera P with right vector r.
int view_billboards_overlap(const Billboard *a, const Billboard *b, const float P[3],
                            const float r[3]);

// The texture batching pass over a sorted list of n billboard indices with lookahead L: pulls
// the next billboard of the same texture within L - 1 places forward, unless a billboard between
// overlaps it on screen.
void view_batch_textures(int *order, int n, int lookahead, const float P[3], const float r[3]);

// The opacity 0..1 of each slot's rider for a view watching `watched_slot`. Offline a replayed
// rider fades out near the player's (view_ghost_fade); online (g_results_net_ops) during warm-up
// only the watched local rider shows, and a remote rider is invisible while its newest state is
// a second old or more, or while it is passed through.
void view_rider_fades(float fade[160], int watched_slot);

// The sky box around the camera (the modelview holding only its rotation): the five faces of
// `faces` (north, east, south, west, up) at 2886 x the unit cube in decal mode, depth cleared and
// left unwritten; texturing stays on afterwards.
void view_draw_sky(const int faces[SKY_FACES]);

// Draws the world from camera P with rotation M (see the top of this file) and the field of view
// in degrees; watched_slot is the rider the camera belongs to (-1 or 160 none).
void view_draw_world(const float P[3], const float M[9], float fov, int watched_slot);

// All statues: the lit pass, then the environment-mapped pass.
void view_draw_statues(const float P[3]);
// One statue; environment 0 the lit pass, 1 the environment-mapped pass. A camera-facing
// statue turns towards P while farther than its facing distance (and keeps its turn when P is
// straight above it).
void view_draw_statue(Statue *statue, const float P[3], int environment);
