// Bike and rider drawing: the six rigid parts at their bodies, the skinned rider in the drawn pose,
// the head, the number plates, then the additive reflection pass of the environment-mapped models.
//
// The view tells the drawing whose bike it is: 0 seen from outside; 1 the camera's own bike with
// the rider hidden; 2 the camera's own bike with the first-person rider model. In views 1 and 2
// the swingarm and the rear wheel (behind the camera) are hidden while the rider is not crashed.
//
// Runs on the game thread with the OpenGL context current, once per bike and view. It leaves
// lighting off, blending on with (GL_ONE, GL_ONE) and texture unit 0 active with 2-D texturing on;
// with shaders in use also units 1 and 2 empty and off and the fixed pipeline current. Without
// shaders it touches no texture unit but 0 and selects no program. No simulation state changes:
// the rider's drawing tilt is worked on a copy of its transform (bike/bike_pose.h).
#pragma once

#include <ode/ode.h>

struct Bike;

enum {
    BIKE_VIEW_OUTSIDE = 0,     // any bike but the camera's own
    BIKE_VIEW_HIDE_RIDER = 1,  // the camera's own bike, rider hidden ("hide_rider" on)
    BIKE_VIEW_FIRST_PERSON = 2 // the camera's own bike with the first-person rider model
};

// The opacity of the bike being drawn, 0..1: 1 except while the world view draws a faded rider,
// when it lowers it and sets it back to 1 afterwards. The reflection pass ignores it.
extern float g_bike_alpha;
// GL texture of the loaded track's environment map, bound for the reflection pass; 0 (none)
// until the track's lighting reader sets it.
extern unsigned int g_env_texture;

// Draws one bike and rider for a view (BIKE_VIEW_); eye is the camera position for the level of
// detail and the reflections.
void bike_draw(Bike *bike, int view, const float eye[3]);

// Pushes the model-view matrix and multiplies in the body's placement; position and rotation (row
// after row, model to world) come back for the mesh draws. The caller pops the matrix.
void bike_push_body_matrix(dBodyID body, float position[3], float rotation[9]);

// The lit pass's maps: with shaders the specular map on unit 2 (only beside a normal map) and the
// normal map on unit 1, each unit switched off without its map, and the lit program that fits;
// always the colour texture on unit 0, which is left active.
void bike_bind_lit_maps(unsigned int colour, unsigned int normal, unsigned int specular);

// The reflection pass's normal map on unit 1 (or unit 1 off) and the environment program that
// fits; nothing without shaders.
void bike_bind_env_maps(unsigned int normal);

// The debug sign of one auto-pilot path point (x, y, z), emitted inside glBegin(GL_QUADS): a black
// 3 x 3 ft square at the point's height and 2 x 2 ft squares in `colour` at height above and below
// it, each in both windings so it shows from either side.
void bike_draw_path_point(const float point[3], const float colour[3], float height);
