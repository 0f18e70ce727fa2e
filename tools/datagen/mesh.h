// Data generator: models being built — parts with their material, vertices (optionally with bone
// weights) and triangles — the solids the bike, rider and track pieces are made of, and the ".zv"
// text the game's model reader takes.
//
// Texture coordinates are given in picture pixels of the skin a model is drawn with (x to the
// right, y down from the top row, as the picture is made); the writer turns them into the file's
// (u, v), whose v counts up from the bottom row.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum { DG_MESH_MAX_BONES = 9 };

struct DgVertex {
    float pos[3];
    float normal[3];
    float uv[2];                     // skin pixels
    float weight[DG_MESH_MAX_BONES]; // bone weights, all 0 in a rigid model
};

// One material of a model; see the model reader for what shininess, alpha and colour mean.
struct DgPart {
    float shininess;
    float alpha;
    float rgb[3];
    std::vector<DgVertex> vertices;
    std::vector<int> triangles;
};

struct DgModel {
    int bones;      // 0 for a rigid model, else the bone count every vertex carries weights for
    int skin_width; // the skin picture the pixel coordinates refer to
    int skin_height;
    std::vector<DgPart> parts;
};

// A rectangle of skin pixels that a solid's surface is mapped onto.
struct DgUvRect {
    float x0, y0, x1, y1;
};

DgModel dg_mesh_model(int bones, int skin_width, int skin_height);
// Appends a part and returns its index.
int dg_mesh_add_part(DgModel *model, float shininess, float alpha, float r, float g, float b);

// Solids. Every solid is closed, its normals point outward and its triangles wind
// counter-clockwise seen from outside.
// A tube between a and b, radius ra at a and rb at b, `sides` around, capped at both ends.
void dg_mesh_tube(DgPart *p, const float a[3], const float bb[3], float ra, float rb, int sides,
                  const DgUvRect &uv);
// A tube through the points of a path, with a ball at every inner point so the bends close.
void dg_mesh_pipe(DgPart *p, const float *points, int count, float radius, int sides,
                  const DgUvRect &uv);
// A box with its centre and three half-axis vectors (each perpendicular to the others).
void dg_mesh_box(DgPart *p, const float centre[3], const float ax[3], const float ay[3],
                 const float az[3], const DgUvRect &uv);
// An axis-aligned box from its centre and half sizes.
void dg_mesh_cube(DgPart *p, float cx, float cy, float cz, float hx, float hy, float hz,
                  const DgUvRect &uv);
// A superellipsoid: radii along x, y, z and the squareness exponent (2 = an ellipsoid, larger is
// boxier); the picture wraps once around y.
void dg_mesh_blob(DgPart *p, const float centre[3], const float radii[3], float power, int rings,
                  int segments, const DgUvRect &uv);
// A torus about an axis through `centre`: ring radius R, tube radius r. `bumps` > 0 raises that
// many knobs of height `bump` around the outside (tyre tread).
void dg_mesh_torus(DgPart *p, const float centre[3], const float axis[3], float R, float r,
                   int segments, int sides, int bumps, float bump, const DgUvRect &uv);
// A flat disc (a short cylinder) about an axis.
void dg_mesh_disc(DgPart *p, const float centre[3], const float axis[3], float radius,
                  float thickness, int sides, const DgUvRect &uv);
// A slab: a simple polygon in the y-z plane (points as (y, z) pairs, either winding), extruded
// from x0 to x1. The picture maps the polygon's bounding box (y up, z to the right when `flip`
// is 0) onto the rectangle on both faces; the rim takes the rectangle's edge colour.
void dg_mesh_slab(DgPart *p, const float *yz, int count, float x0, float x1, const DgUvRect &uv,
                  int flip);

// Sets every vertex's bone weights from its position (the function fills DG_MESH_MAX_BONES
// weights summing to 1).
void dg_mesh_weigh(DgModel *model,
                   void (*weigh)(const float pos[3], float weight[DG_MESH_MAX_BONES]));
// Bounding box of every vertex of a model.
void dg_mesh_bounds(const DgModel *model, float lo[3], float hi[3]);

// The model as ".zv" text: "ZV1" for a rigid model, "ZV2 <bones> <name>" with the weights of
// every vertex for a skinned one. Numbers are written with enough digits that reading them back
// changes nothing that matters on screen.
std::vector<uint8_t> dg_mesh_encode(const DgModel *model, const char *name);
