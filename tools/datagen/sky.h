// Data generator: the sky — one colour for every direction (sky gradient, the sun, clouds, a far
// line of wooded hills and the ground below), drawn into the five sky-box faces and the angular
// environment map.
//
// Sky-box faces, as the world view draws them (north is -z, east +x): each face is a square of
// the unit cube seen from inside, its picture upright (row 0 at the top) for the four sides; the
// up face has x growing to the right and z growing upwards in the picture. The game's texture
// coordinates run from 1/128 to 127/128 across a face, and the pictures are drawn to match.
//
// Environment map: straight up at the centre, the horizon on the circle of radius 1/4 of the
// picture side and straight down on the rim circle of radius 1/2 (the angle from straight up grows
// linearly with the radius); picture columns follow x and rows follow z.
#pragma once

#include <vector>

#include "tools/datagen/image.h"

enum {
    DG_SKY_FACE_PIXELS = 512,
    DG_SKY_ENV_PIXELS = 256,
    DG_SKY_FACES = 5,
};

// Face order and names: north, east, south, west, up.
extern const char *const DG_SKY_FACE_FILES[DG_SKY_FACES];

// The sky's colour (RGB 0..1) in a direction (any length).
void dg_sky_colour(const float dir[3], float rgb[3]);
// The direction seen through texture coordinate (s, t) of face f.
void dg_sky_face_direction(int face, float s, float t, float dir[3]);
// The direction of texture coordinate (s, t) of the environment map.
void dg_sky_env_direction(float s, float t, float dir[3]);
// Appends the five faces and the environment map to the archive files.
void dg_sky_make(std::vector<DgFile> *files);
