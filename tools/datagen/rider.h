// Data generator: the rider — the skinned body "rider_body.zv" (nine bones, built in the T-pose
// whose pivots the bike definitions' draw points give: arms along x, legs along -y, facing -z),
// its first-person cut "rider_body_fp.zv" for the on-bike view,
// the helmet "rider_head.zv" (rigid, centred on the head point, face towards -z) and their skins
// with the roster's three alternatives each.
#pragma once

#include <vector>

#include "tools/datagen/image.h"
#include "tools/datagen/mesh.h"

enum {
    DG_RIDER_SKIN_PIXELS = 256, // body and helmet skins are square
    DG_RIDER_BONES = 9,
};

// The body (skinned, weights on the nine bones) and the helmet.
DgModel dg_rider_body(void);
// The body as the rider sees it from the on-bike view: the same bones and weights, only the
// forearms, gloves, legs and boots.
DgModel dg_rider_body_fp(void);
DgModel dg_rider_head(void);
// The bone weights of a point of the T-posed body: the nearest limb segment, blended across the
// shoulders, elbows, hips and knees. At most two bones carry weight.
void dg_rider_weigh(const float pos[3], float weight[DG_MESH_MAX_BONES]);
// Skins: scheme 0 is the default rider, 1..3 the roster's alternatives.
DgImage dg_rider_body_skin(int scheme);
DgImage dg_rider_head_skin(int scheme);

// Appends the rider's models and skins.
void dg_rider_make(std::vector<DgFile> *files);
