// Bike creation from a definition and four skins, the construction pose (reset), moving and turning
// a whole bike, switching its bodies off and on, and freeing it.
//
// A new bike stands in its construction pose: facing -z, +y up, the wheels at the definition's
// points (tyres slightly below y = 0), every hinge angle and the fork slider at 0. The fork slider
// and the swingarm hinge can only move toward compression from there (negative readings). The
// race code turns the bike with bike_rotate, then moves it with bike_translate.
//
// Skin names may come from other players and from recordings: a name that is empty, absolute or
// climbs out with ".." counts as not given, and its group falls back to the definition's skin.
#pragma once

#include <stdint.h>

#include <string>

#include <ode/ode.h>

#include "bike/bike.h"

struct Mesh;

// A bike of the named model (a name not in the list falls back, with a message) with race number
// `number` (its first 7 characters) and the four skin texture names (each may be null). rider_id is
// the rider's slot number + 1. The bodies live in g_ode_world. Never null: running out of memory
// takes the fatal path. Without an OpenGL context the bike loads no textures and simulates alike.
Bike *bike_create(const char *model_name, int rider_id, const char *number, const char *rider_skin,
                  const char *head_skin, const char *bike_skin, const char *wheel_skin);

// Destroys the bodies and joints, the bike's arrays, its number-plate texture and its shape
// instances, then the record. Models and the other textures stay in their caches.
void bike_free(Bike *bike);

// Back to the construction pose with the dynamic state cleared and the rider re-seated and
// re-attached; settings, assists and assets stay.
void bike_reset(Bike *bike);

// Adds (dx, dy, dz) to the position of all seven bodies; does nothing for a value that is not
// finite.
void bike_translate(Bike *bike, float dx, float dy, float dz);

// Sets every body's rotation to the turn by `angle` about (ax, ay, az) and moves its position p to
// R p (a turn about the world origin). It sets rather than composes, so it is meant for a bike in
// the construction pose. A zero axis gives no turn; a value that is not finite changes nothing.
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle);

// Switch the seven bodies off or on (remote riders around the world step).
void bike_disable(Bike *bike);
void bike_enable(Bike *bike);

// Puts the rider body on the seat (the frame's point rider_pos - frame_pos, with the frame's
// rotation) and attaches the rider joint to rider and frame. The order matters: attaching takes
// the joint's anchors from where the bodies are at that moment.
void bike_reseat_rider(Bike *bike);

// --- the steps of creation, shared with the tests -------------------------------------------------

// The definition of that model name; otherwise the first one whose name holds "125" (when the
// requested name does) or "250f", or the first of all, with the message
// "bike info for '...' not found using '...' instead".
const BikeDefinition *bike_lookup_definition(const char *model_name);

// The variant of `path` for a skin: path up to its last ".", then the skin's variant word (the text
// of its file part from the first "-" up to, not including, the second "-"), then ext. 0 (out
// untouched) when path's file part has no "." or the skin's file part lacks either "-".
int bike_skin_variant_name(const char *path, const char *skin, const char *ext, std::string *out);

// A bike part model in the skin's variant when the skin has one (beside the plain name, then in the
// skin's folder; the plain name is not tried), else the plain model; null with a warning (when
// `warn`) when it cannot be loaded.
Mesh *bike_load_skinned_model(const char *path, const char *skin, int warn);

// Normal and specular maps of a skin: with the GLSL programs on, the first of skin and then alt
// with the extension replaced by "_norm.seq", "_norm.png", "_norm.ppm" ("_spec..." for the
// specular map) that loads; else 0.
unsigned int bike_load_normal_map(const char *skin, const char *alt);
unsigned int bike_load_spec_map(const char *skin, const char *alt);

// Gives a wheel body the mass of its hub sphere and 16 spheres around the rim, centred on the axle.
void bike_wheel_mass(dBodyID body, const WheelSpec *wheel);

// The number-plate colours from a skin's image info text: "[numberbackground:r,g,b]" and
// "[numberforeground:r,g,b]", each number held to 0..1 (not a number counts as 1) and scaled to
// a byte. A colour without three numbers keeps its value; a null text changes nothing.
void bike_plate_colours(const char *info, uint8_t background[3], uint8_t foreground[3]);

// Texture memory of a number plate (128 x 128 RGBA with its mips), taken off g_texture_bytes when
// a bike frees its plate.
enum { BIKE_PLATE_BYTES = 87381 };
