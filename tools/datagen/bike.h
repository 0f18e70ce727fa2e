// Data generator: the motorcycles of the game-data archive — the seven fixed collision shapes, one
// procedural motocross bike (frame, upper and lower fork, swingarm, side and front number plates)
// written under every graphics base the built-in bike definitions name, the shared wheels, and the
// skins: one per base in its maker's colours with number-plate colours in a ".info" side file,
// the roster's alternative colour schemes, and the wheel skins.
//
// Every model is in its body's own coordinates: the origin is the body's definition point and the
// axes are the construction frame's (+y up, -z forward, +x to the rider's right).
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/image.h"
#include "tools/datagen/mesh.h"

enum {
    DG_BIKE_SKIN_PIXELS = 256,  // bike skins are square
    DG_BIKE_WHEEL_PIXELS = 256, // wheel skins are square
    DG_BIKE_PLATE_PIXELS = 128, // the number plate texture the game paints
};

// The seven fixed collision shapes, in the order the game digests them.
extern const char *const DG_BIKE_FIXED_SHAPES[7];

// One collision sphere: centre in the body's frame, radius, friction, stiffness, damping.
struct DgShapeSphere {
    float centre[3];
    float radius, friction, stiffness, damping;
};

// The spheres of a fixed shape by its archive name ("generic_frame.shp", ...); null and *count 0
// for another name.
const DgShapeSphere *dg_bike_shape(const char *name, int *count);
// The ".shp" text of a list of spheres.
std::vector<uint8_t> dg_bike_shape_text(const DgShapeSphere *spheres, int count);

// The bike parts and wheels as models (for checks and pictures). Part names are "frame",
// "fork_upper", "fork_lower", "swingarm", "side_plates", "front_plate", "front_wheel",
// "rear_wheel"; an unknown name gives an empty model.
DgModel dg_bike_model(const char *part);
// The skin of a graphics base ("crf450v2013", ... and "yz250f_se"), optionally in one of the
// roster's alternative schemes (1 or 2; 0 the maker's own), and its ".info" text.
DgImage dg_bike_skin(const char *base, int scheme);
std::string dg_bike_skin_info(const char *base, int scheme);
// The wheel skin, plain (0) or one of the roster's alternatives (1, 2).
DgImage dg_bike_wheel_skin(int scheme);

// Appends every bike file of the archive: the shapes, every model and skin the 45 definitions
// name, the roster's alternative skins and the wheels.
void dg_bike_make(std::vector<DgFile> *files);
