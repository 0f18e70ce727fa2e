// Test support: the assets of a bike made of boxes — one flat-coloured box per model at the
// definition's model names and solid palette textures at its skin names — written into a user
// folder, and where each box's centre lands in the world once the bike is built.
//
// Every box but the plates samples one texel of its group's 16 x 1 palette at that texel's centre,
// so a lit box shows exactly its colour wherever it is drawn; the plate boxes show the number
// plate across each face. A box may carry an environment-mapped shell, a
// slightly larger box of its own that only the reflection pass draws. The skinned boxes (rider and
// rider plate) hang on the torso bone.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/bike_pose.h"
#include "engine/gfx/font.h"
#include "engine/image/img.h"
#include "engine/vfs/vfs.h"

namespace box_bike {

// The models of a bike, in drawing order.
enum Part {
    FRAME,
    FORK_UPPER,
    FORK_LOWER,
    SWINGARM,
    FRONT_WHEEL,
    REAR_WHEEL,
    RIDER,
    HEAD,
    FRONT_PLATE,
    SIDE_PLATES,
    RIDER_PLATE,
    RIDER_FP, // the first-person rider model, written only when asked for
    PARTS
};

// The skin groups: which palette a box samples.
enum Group { GROUP_BIKE, GROUP_WHEEL, GROUP_RIDER, GROUP_HEAD, GROUP_PLATE };

enum { PALETTE = 16, TORSO_BONE = 8 };

// The number-plate colours the bike skin's side file asks for. A plate is transparent but for its
// digits, which show the background colour inside the foreground's outline.
inline const uint8_t PLATE_BACKGROUND[3] = {255, 255, 0};
inline const uint8_t PLATE_FOREGROUND[3] = {0, 0, 128};

struct PartInfo {
    const char *name; // for messages
    Group group;
    int place;       // body index, or -1 skinned on the torso, -2 the head
    float centre[3]; // box centre in the model's coordinates
    uint8_t rgb[3];  // its texel of the group's palette
};

// Box centres are chosen so that seen from the side each box has its own spot: forks ahead of the
// frame, plates away from the bodies they ride on, the head above the rider plate above the torso.
inline const PartInfo PARTS_INFO[PARTS] = {
    {"frame", GROUP_BIKE, BODY_FRAME, {0, 0, 0}, {200, 30, 30}},
    {"upper fork", GROUP_BIKE, BODY_STEER, {0, 0, 0}, {30, 200, 30}},
    {"lower fork", GROUP_BIKE, BODY_FORK, {0, 0, 0}, {30, 30, 200}},
    {"swingarm", GROUP_BIKE, BODY_SWINGARM, {0, 0, 0}, {200, 200, 30}},
    {"front wheel", GROUP_WHEEL, BODY_FRONT_WHEEL, {0, 0, 0}, {200, 30, 200}},
    {"rear wheel", GROUP_WHEEL, BODY_REAR_WHEEL, {0, 0, 0}, {30, 200, 200}},
    {"rider", GROUP_RIDER, -1, {0, -0.4f, 0.01f}, {240, 140, 20}},
    {"head", GROUP_HEAD, -2, {0, 0, 0}, {140, 20, 240}},
    {"front plate", GROUP_PLATE, BODY_STEER, {0, 0.45f, -0.35f}, {0, 0, 0}},
    {"side plates", GROUP_PLATE, BODY_FRAME, {0, 0.1f, 0.9f}, {0, 0, 0}},
    {"rider plate", GROUP_PLATE, -1, {0, 0.25f, 0.45f}, {0, 0, 0}},
    {"first-person rider", GROUP_RIDER, -1, {0, -0.4f, 0.01f}, {20, 240, 140}},
};

inline const float BOX_HALF = 0.15f;  // half the side of every box (ft)
inline const float SHELL_GROW = 1.2f; // an environment shell's size against its box

// The palette texel a part samples; plates sample the number plate's background corner.
inline int texel_of(int part)
{
    return part == RIDER_FP ? 15 : part;
}

inline std::string number(float x)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.9g", x);
    return buf;
}

// One part block: a box around `c` with side 2h, outward-facing counter-clockwise triangles,
// every vertex at texture coordinate (u, v) — or, with `spread`, each face across the whole
// texture, (u, v) at its middle — and, with `bones`, all weight on the torso bone.
inline std::string box_block(float shininess, float rgb, const float c[3], float h, float u,
                             float v, int bones, bool spread = false)
{
    std::string s = number(shininess) + " 1 " + number(rgb) + " " + number(rgb) + " " +
                    number(rgb) + " 24 12\n";
    for (int axis = 0; axis < 3; axis++)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The face's two other axes, ordered so that a x b points out of the box.
            int a = (axis + 1) % 3, b = (axis + 2) % 3;
            if (sign < 0) {
                int t = a;
                a = b;
                b = t;
            }
            const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; k++) {
                float p[3], n[3] = {0, 0, 0};
                p[axis] = c[axis] + sign * h;
                p[a] = c[a] + corner[k][0] * h;
                p[b] = c[b] + corner[k][1] * h;
                n[axis] = (float)sign;
                for (float x : p)
                    s += number(x) + " ";
                for (float x : n)
                    s += number(x) + " ";
                float du = spread ? corner[k][0] * 0.5f : 0;
                float dv = spread ? corner[k][1] * 0.5f : 0;
                s += number(u + du) + " " + number(v + dv);
                for (int bone = 0; bone < bones; bone++)
                    s += bone == TORSO_BONE ? " 1" : " 0";
                s += "\n";
            }
        }
    for (int f = 0; f < 6; f++) {
        int o = 4 * f;
        s += std::to_string(o) + " " + std::to_string(o + 1) + " " + std::to_string(o + 2) + "\n";
        s += std::to_string(o) + " " + std::to_string(o + 2) + " " + std::to_string(o + 3) + "\n";
    }
    return s;
}

// The ".zv" text of one part's box of half side h, with its environment shell when `env`.
inline std::string box_model(int part, bool env, float h = BOX_HALF)
{
    const PartInfo &p = PARTS_INFO[part];
    int bones = p.place == -1 ? BIKE_POSE_BONES : 0;
    float u = (texel_of(part) + 0.5f) / PALETTE, v = 0.5f;
    bool plate = p.group == GROUP_PLATE; // the number across every face
    if (plate)
        u = v = 0.5f;
    std::string s = bones ? "ZV2 " + std::to_string(bones) + " bones\n" : std::string("ZV1\n");
    s += box_block(20, 0, p.centre, h, u, v, bones, plate);
    if (env)
        s += box_block(-1, 1, p.centre, h * SHELL_GROW, 0.5f, 0.5f, bones);
    return s;
}

// A folder-relative file name for an "@" name.
inline std::string rel_of(const char *at_name)
{
    return at_name[0] == '@' ? at_name + 1 : at_name;
}

inline bool write_text(const std::string &path, const std::string &text)
{
    vfs_make_parent_dirs(path.c_str());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// A group's 16 x 1 palette: its parts' colours at their texels, mid grey elsewhere, so a box
// drawn with another group's texture shows the wrong colour.
inline bool write_palette(const std::string &path, Group group)
{
    uint8_t rgb[3 * PALETTE];
    for (int t = 0; t < PALETTE; t++)
        for (int i = 0; i < 3; i++)
            rgb[3 * t + i] = 128;
    for (int part = 0; part < PARTS; part++)
        if (PARTS_INFO[part].group == group)
            for (int i = 0; i < 3; i++)
                rgb[3 * texel_of(part) + i] = PARTS_INFO[part].rgb[i];
    vfs_make_parent_dirs(path.c_str());
    return img_write_png_rgb(path.c_str(), rgb, PALETTE, 1) == 1;
}

// Writes the models and skins of `def` into the user folder `user` (ending in "/"): every model
// with an environment shell for the parts whose bit is set in env_mask, and the first-person rider
// model only when `first_person`, all boxes of half side `half`. The bike skin's side file sets
// the plate colours.
inline bool write_assets(const std::string &user, const BikeDefinition *def, unsigned env_mask,
                         bool first_person, float half = BOX_HALF)
{
    const char *models[PARTS] = {
        def->frame_model,       def->fork_upper_model,  def->fork_lower_model,
        def->swingarm_model,    def->front_wheel_model, def->rear_wheel_model,
        def->rider_model,       def->head_model,        def->front_plate_model,
        def->side_plates_model, def->rider_plate_model, def->rider_fp_model};
    bool ok = true;
    for (int part = 0; part < PARTS; part++) {
        if (part == RIDER_FP && !first_person)
            continue;
        ok = ok && models[part] &&
             write_text(user + rel_of(models[part]), box_model(part, (env_mask >> part) & 1, half));
    }
    ok = ok && write_palette(user + rel_of(def->bike_skin), GROUP_BIKE) &&
         write_palette(user + rel_of(def->wheel_skin), GROUP_WHEEL) &&
         write_palette(user + rel_of(def->rider_skin), GROUP_RIDER) &&
         write_palette(user + rel_of(def->head_skin), GROUP_HEAD);
    char info[128];
    snprintf(info, sizeof info, "[numberbackground:%g,%g,%g]\n[numberforeground:%g,%g,%g]\n",
             PLATE_BACKGROUND[0] / 255.0, PLATE_BACKGROUND[1] / 255.0, PLATE_BACKGROUND[2] / 255.0,
             PLATE_FOREGROUND[0] / 255.0, PLATE_FOREGROUND[1] / 255.0, PLATE_FOREGROUND[2] / 255.0);
    return ok && write_text(user + rel_of(def->bike_skin) + ".info", info);
}

// While it lives, the digit font is one opaque white 64 x 64 cell for every digit, so a plate of
// one digit is opaque across its middle half; the loaded font comes back afterwards.
struct SolidDigits {
    Font saved;
    std::vector<uint8_t> sheet;

    SolidDigits() : saved(g_font_digits), sheet(4 * 64 * 64 * 2, 255)
    {
        Font f = {};
        f.pixels = sheet.data();
        f.width = f.height = 64;
        for (int c = '0'; c <= '9'; c++) {
            f.glyphs[c][2] = f.glyphs[c][3] = 1;
            f.advance[c] = 1;
        }
        g_font_digits = f;
    }
    ~SolidDigits() { g_font_digits = saved; }
    SolidDigits(const SolidDigits &) = delete;
    SolidDigits &operator=(const SolidDigits &) = delete;
};

// The colour a lit box shows.
inline void colour_of(int part, uint8_t rgb[3])
{
    for (int i = 0; i < 3; i++)
        rgb[i] =
            PARTS_INFO[part].group == GROUP_PLATE ? PLATE_BACKGROUND[i] : PARTS_INFO[part].rgb[i];
}

// Where a part's box centre is in the world as the bike stands now, in the drawn pose.
inline void centre_in_world(const Bike *bike, int part, float out[3])
{
    const PartInfo &p = PARTS_INFO[part];
    if (p.place >= 0) {
        dVector3 w;
        dBodyGetRelPointPos(bike->body[p.place], p.centre[0], p.centre[1], p.centre[2], w);
        for (int i = 0; i < 3; i++)
            out[i] = (float)w[i];
        return;
    }
    if (p.place == -2) {
        float pos[3], rot[9];
        BikeRiderFrame f;
        bike_rider_draw_frame(bike, &f);
        bike_pose_head(bike, &f, pos, rot);
        for (int i = 0; i < 3; i++)
            out[i] = pos[i] + rot[3 * i] * p.centre[0] + rot[3 * i + 1] * p.centre[1] +
                     rot[3 * i + 2] * p.centre[2];
        return;
    }
    RiderPose pose;
    bike_pose_rider(bike, &pose);
    const float *c = bike->def.draw_points[TORSO_BONE], *r = pose.rotations[TORSO_BONE];
    float d[3] = {p.centre[0] - c[0], p.centre[1] - c[1], p.centre[2] - c[2]};
    for (int i = 0; i < 3; i++)
        out[i] = pose.translations[TORSO_BONE][i] + r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2];
}

} // namespace box_bike
