// Bike creation, reset and placement: definition lookup, skins and their variants, models, shapes,
// number plate, the seven bodies with their masses and the six joints.
#include "bike/bike_create.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/coll_world.h"
#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/image/tex.h"
#include "engine/gfx/font.h"

// Builds a bike in g_ode_world from a definition and four skins, and can reset, move, switch off
// or free it. bike_create loads the assets, copies the definition into the record, then places the
// bodies, gives them their masses and joins them, in that order because the joints take their zero
// position from where the bodies stand. It ends in bike_reset, which can later return a used bike
// to the same pose. The Bike record is the shared state: the mass, placement and joint steps read
// its copy of the definition, and the joints write their feedback into it.
static const double PI = 3.14159265358979323846;

// --- definition lookup --------------------------------------------------------------------------

const BikeDefinition *bike_lookup_definition(const char *model_name)
{
    // A null name is treated as empty, which holds no "125" and so falls back to a "250f" bike
    // unless the list has an entry with an empty name.
    const char *name = model_name ? model_name : "";
    if (const BikeDefinition *d = bikedef_find(name))
        return d;
    const char *pattern = strstr(name, "125") ? "125" : "250f";
    // The list ends with a null entry and must hold at least one definition, because chosen->name
    // is read for the message even when no name matches the pattern.
    const BikeDefinition *chosen = g_bikedefs[0];
    for (int i = 0; g_bikedefs[i]; i++)
        if (strstr(g_bikedefs[i]->name, pattern)) {
            chosen = g_bikedefs[i];
            break;
        }
    msg_printf("bike info for '%.20s' not found using '%.20s' instead", name, chosen->name);
    return chosen;
}

// --- skins, models and maps ---------------------------------------------------------------------

// The part of a name after its last "/".
static const char *file_part(const char *name)
{
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

int bike_skin_variant_name(const char *path, const char *skin, const char *ext, std::string *out)
{
    if (!path || !skin)
        return 0;
    // Dots and dashes are looked for in the file part only, so one in a folder name is not taken
    // for the extension or the variant word.
    const char *dot = strrchr(file_part(path), '.');
    const char *first = strchr(file_part(skin), '-');
    const char *second = first ? strchr(first + 1, '-') : nullptr;
    if (!dot || !second)
        return 0;
    // The word keeps its leading dash and drops the second one: path "a/frame.zv", skin
    // "b/bike-red-02.png" and ext ".zv" give "a/frame-red.zv". Writing starts after the checks, so
    // a refused call leaves out as it was.
    out->assign(path, (size_t)(dot - path));
    out->append(first, (size_t)(second - first));
    out->append(ext ? ext : "");
    return 1;
}

Mesh *bike_load_skinned_model(const char *path, const char *skin, int warn)
{
    std::string variant;
    // A skin with a variant word ends in its variant model or in null, never in the plain model. A
    // null for a key part then makes load_assets reload the whole group with the definition's
    // skin. A null path fails the variant test too and is caught further down.
    if (skin && bike_skin_variant_name(path, skin, ".zv", &variant)) {
        if (Mesh *model = model_get(variant.c_str()))
            return model;
        // The variant's bare file name, to be put behind the skin's folder. With no folder to cut
        // off, a leading "@" is dropped instead, so it does not end up in the middle of the joined
        // name.
        const char *file = strrchr(variant.c_str(), '/');
        if (file)
            file++;
        else
            file = variant.c_str() + (variant[0] == '@');
        const char *skin_slash = strrchr(skin, '/');
        if (!skin_slash) {
            if (warn)
                msg_printf("Warning: Can't load %.900s", variant.c_str());
            return nullptr;
        }
        // Beside the skin: a skin pack keeps its variant models in its own folder.
        std::string beside(skin, (size_t)(skin_slash + 1 - skin));
        beside += file;
        if (Mesh *model = model_get(beside.c_str()))
            return model;
        if (warn)
            msg_printf("Warning: Can't load %.450s or %.450s", variant.c_str(), beside.c_str());
        return nullptr;
    }
    if (!path)
        return nullptr;
    Mesh *model = model_get(path);
    if (!model && warn)
        msg_printf("Warning: Can't load %.900s", path);
    return model;
}

// The first texture that loads among skin, then alt, each with its extension replaced by the
// three suffixes in turn; a name without "." is passed over.
static unsigned int load_map(const char *skin, const char *alt, const char *const suffixes[3])
{
    if (!g_shaders_on)
        return 0;
    const char *names[2] = {skin, alt};
    // All three suffixes are tried on the skin before alt gets a turn, so a .ppm map of the skin
    // wins over a .seq map of the default.
    for (const char *name : names) {
        const char *dot = name ? strrchr(name, '.') : nullptr;
        if (!dot)
            continue;
        for (int i = 0; i < 3; i++) {
            std::string candidate(name, (size_t)(dot - name));
            candidate += suffixes[i];
            if (unsigned int texture = tex_load(candidate.c_str()))
                return texture;
        }
    }
    return 0;
}

unsigned int bike_load_normal_map(const char *skin, const char *alt)
{
    static const char *const SUFFIXES[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return load_map(skin, alt, SUFFIXES);
}

unsigned int bike_load_spec_map(const char *skin, const char *alt)
{
    static const char *const SUFFIXES[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return load_map(skin, alt, SUFFIXES);
}

// The skin's maps with the default skin's variant for it (or the default skin itself) as the
// second choice.
static void load_maps(const char *used_skin, const char *default_skin, unsigned int *normal_map,
                      unsigned int *spec_map)
{
    std::string alt;
    // With default skin "d/bike.png" and used skin "s/bike-red-02.png" alt becomes
    // "d/bike-red.png", so the second choice for the normal map starts with "d/bike-red_norm.seq".
    // A used skin without a variant word leaves the default skin itself as alt.
    if (!bike_skin_variant_name(default_skin, used_skin, ".png", &alt))
        alt = default_skin ? default_skin : "";
    *normal_map = bike_load_normal_map(used_skin, alt.c_str());
    *spec_map = bike_load_spec_map(used_skin, alt.c_str());
}

// A held to 0..1 as the setters hold their values (not a number counts as the top), scaled to a
// byte and truncated.
static uint8_t colour_byte(float v)
{
    if (v < 0.0f)
        v = 0.0f;
    // Written as a negated test so that a value that is not a number, for which every comparison
    // is false, also lands on 1. An input of 0.5 gives 127.5 and is cut to 127.
    if (!(v <= 1.0f))
        v = 1.0f;
    return (uint8_t)(int)(v * 255.0f);
}

static void plate_colour(const char *info, const char *key, uint8_t rgb[3])
{
    const char *at = strstr(info, key);
    float v[3];
    // The numbers are read into v first and copied only when three were found, so a text with just
    // two leaves the caller's colour whole instead of half changed.
    if (!at || sscanf(at + strlen(key), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3)
        return;
    for (int i = 0; i < 3; i++)
        rgb[i] = colour_byte(v[i]);
}

void bike_plate_colours(const char *info, uint8_t background[3], uint8_t foreground[3])
{
    if (!info)
        return;
    plate_colour(info, "[numberbackground:", background);
    plate_colour(info, "[numberforeground:", foreground);
}

// A skin name as it may be opened: null when it is missing or unsafe (absolute, "..").
static const char *safe_skin(const char *skin)
{
    return skin && tex_name_is_safe(skin) ? skin : nullptr;
}

// The asset groups, each falling back to the definition's own skin as a whole when its texture or
// key model is missing.
static void load_bike_group(Bike *bike, const BikeDefinition *d, const char *skin)
{
    // Only the texture and the frame model decide whether load_assets falls back; another part
    // that fails to load here stays null after its warning.
    bike->bike_texture = tex_load(skin);
    bike->frame_model = bike_load_skinned_model(d->frame_model, skin, 1);
    bike->side_plates_model = bike_load_skinned_model(d->side_plates_model, skin, 1);
    bike->fork_upper_model = bike_load_skinned_model(d->fork_upper_model, skin, 1);
    bike->front_plate_model = bike_load_skinned_model(d->front_plate_model, skin, 1);
    bike->fork_lower_model = bike_load_skinned_model(d->fork_lower_model, skin, 1);
    bike->swingarm_model = bike_load_skinned_model(d->swingarm_model, skin, 1);
}

static void load_wheel_group(Bike *bike, const BikeDefinition *d, const char *skin)
{
    bike->wheel_texture = tex_load(skin);
    bike->front_wheel_model = bike_load_skinned_model(d->front_wheel_model, skin, 1);
    bike->rear_wheel_model = bike_load_skinned_model(d->rear_wheel_model, skin, 1);
}

static void load_rider_group(Bike *bike, const BikeDefinition *d, const char *skin)
{
    bike->rider_texture = tex_load(skin);
    // The rider's plate and the fp model load without a warning and do not trigger the fallback,
    // so a rider skin may lack them.
    bike->rider_plate_model = bike_load_skinned_model(d->rider_plate_model, skin, 0);
    bike->rider_model = bike_load_skinned_model(d->rider_model, skin, 1);
    bike->rider_fp_model = bike_load_skinned_model(d->rider_fp_model, skin, 0);
}

static void load_head_group(Bike *bike, const BikeDefinition *d, const char *skin)
{
    bike->head_texture = tex_load(skin);
    bike->head_model = bike_load_skinned_model(d->head_model, skin, 1);
}

static void load_assets(Bike *bike, const BikeDefinition *d, const char *rider_skin,
                        const char *head_skin, const char *bike_skin, const char *wheel_skin)
{
    // These shape instances belong to this bike and are released one by one in bike_free; a shape
    // added here needs its free there.
    bike->frame_shape = shape_create_instance(d->frame_shape);
    bike->fork_upper_shape = shape_create_instance(d->fork_upper_shape);
    bike->fork_lower_shape = shape_create_instance(d->fork_lower_shape);
    bike->swingarm_shape = shape_create_instance(d->swingarm_shape);
    bike->rider_shape = shape_create_instance(d->rider_shape);
    bike->front_wheel_shape = shape_create_instance(d->front_wheel_shape);
    bike->rear_wheel_shape = shape_create_instance(d->rear_wheel_shape);

    load_bike_group(bike, d, bike_skin);
    load_wheel_group(bike, d, wheel_skin);
    load_rider_group(bike, d, rider_skin);
    load_head_group(bike, d, head_skin);

    // A group is reloaded as a whole so that its texture and models come from the same skin. The
    // assignment inside the call matters: bike_skin must name the skin in use afterwards, because
    // load_maps below picks the normal and specular maps by it. The three groups below work the
    // same way.
    if (!bike->bike_texture || !bike->frame_model)
        load_bike_group(bike, d, bike_skin = d->bike_skin);
    if (!bike->wheel_texture || !bike->front_wheel_model || !bike->rear_wheel_model)
        load_wheel_group(bike, d, wheel_skin = d->wheel_skin);
    if (!bike->rider_texture || !bike->rider_model)
        load_rider_group(bike, d, rider_skin = d->rider_skin);
    if (!bike->head_texture || !bike->head_model)
        load_head_group(bike, d, head_skin = d->head_skin);

    uint8_t background[3] = {255, 255, 255};
    uint8_t foreground[3] = {0, 0, 0};
    // Read after the fallback, so the colours come from the bike texture in use; without colour
    // tags the plate stays black on white. The plate text needs bike->number, which bike_create
    // fills before it calls load_assets.
    bike_plate_colours(tex_info(bike->bike_texture), background, foreground);
    bike->plate_texture = tex_create_text(bike->number, 128, 128, background, foreground);

    load_maps(bike_skin, d->bike_skin, &bike->bike_normal_map, &bike->bike_spec_map);
    load_maps(wheel_skin, d->wheel_skin, &bike->wheel_normal_map, &bike->wheel_spec_map);
    load_maps(rider_skin, d->rider_skin, &bike->rider_normal_map, &bike->rider_spec_map);
    load_maps(head_skin, d->head_skin, &bike->head_normal_map, &bike->head_spec_map);
}

// --- bodies, masses and joints ------------------------------------------------------------------

// The library refuses a mass whose centre is off the body origin by more than rounding allows,
// and the sums of sphere masses land only just inside that; the centre is put exactly at 0.
static void set_mass(dBodyID body, dMass *m)
{
    m->c[0] = m->c[1] = m->c[2] = 0;
    dBodySetMass(body, m);
}

void bike_wheel_mass(dBodyID body, const WheelSpec *w)
{
    dMass hub, rim;
    dMatrix3 turn;
    dMassSetSphereTotal(&hub, w->hub_mass, w->hub_radius);
    // The rim is 16 equal spheres, each with a sixteenth of rim_mass, the first one set a wheel
    // radius above the axle.
    dMassSetSphereTotal(&rim, w->rim_mass / 16.0f, w->tyre_radius);
    dMassTranslate(&rim, 0, w->radius, 0);
    dRFromAxisAndAngle(turn, 1, 0, 0, PI / 8);
    // Each pass adds the sphere where it is and then turns it on by PI / 8, or 22.5 degrees, so
    // the spheres sit at 0, 22.5 and so on to 337.5 degrees. The step and the count belong
    // together: 16 times 22.5 closes the circle, which keeps the centre of mass on the axle.
    for (int i = 0; i < 16; i++) {
        dMassAdd(&hub, &rim);
        dMassRotate(&rim, turn);
    }
    set_mass(body, &hub);
}

// Turn by `angle` about the x axis.
static void rotate_mass_x(dMass *m, double angle)
{
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, angle);
    dMassRotate(m, turn);
}

// atan(num / den), with the quarter turn where den is 0 (0 when both are): no definition has a
// vertical swingarm or a level fork, but the turn must stay a number.
static double atan_ratio(double num, double den)
{
    // The ratio loses which way the line points, so opposite directions give the same angle. That
    // is enough here, since the legs and boxes it turns are the same from end to end.
    if (den != 0)
        return atan(num / den);
    return num != 0 ? PI / 2 : 0;
}

static void set_masses(Bike *bike)
{
    const BikeDefinition *d = &bike->def;
    dMass m, part;

    // Two thirds of the rider's mass sit in the frame body and one third in the rider body: a
    // rider_mass of 6 puts 4 on the frame and 2 on the seat. The frame's share stays with the bike
    // when a crash detaches the rider joint.
    dMassSetBoxTotal(&m, 2.0 / 3.0 * d->rider_mass + d->frame_mass, d->frame_box[0],
                     d->frame_box[1], d->frame_box[2]);
    set_mass(bike->body[BODY_FRAME], &m);
    dMassSetSphereTotal(&m, 1.0 / 3.0 * d->rider_mass, 1.0);
    set_mass(bike->body[BODY_RIDER], &m);

    bike_wheel_mass(bike->body[BODY_FRONT_WHEEL], &d->front_wheel);
    bike_wheel_mass(bike->body[BODY_REAR_WHEEL], &d->rear_wheel);

    // Two fork legs side by side, leaning with the fork's rake.
    double leg_length = 2.0 / 3.0 * d->fork_length;
    // Direction 2 stands the cylinder along y. The legs are set half the spacing to either side of
    // the middle, which leaves their common centre on the body origin.
    dMassSetCylinderTotal(&m, d->fork_mass / 2.0f, 2, d->fork_spacing / 8.0f, leg_length);
    dMassTranslate(&m, d->fork_spacing / 2.0f, 0, 0);
    dMassSetCylinderTotal(&part, d->fork_mass / 2.0f, 2, d->fork_spacing / 8.0f, leg_length);
    dMassTranslate(&part, -d->fork_spacing / 2.0f, 0, 0);
    dMassAdd(&m, &part);
    // Turns the legs from upright onto the line between lower fork and steering head. With the
    // lower fork 2 below and 1 ahead (toward -z), the ratio is -1 / -2 = 0.5, a turn of about 26.6
    // degrees that tips their top backward.
    rotate_mass_x(&m, atan_ratio(d->fork_lower_pos[2] - d->steer_pos[2],
                                 d->fork_lower_pos[1] - d->steer_pos[1]));
    // The steering head and the lower fork get the same mass and inertia, each body from its own
    // copy.
    dMass fork = m;
    set_mass(bike->body[BODY_STEER], &m);
    set_mass(bike->body[BODY_FORK], &fork);

    // Two side boxes from the pivot to the rear axle.
    double dy = d->rear_wheel.pos[1] - d->pivot_pos[1];
    double dz = d->rear_wheel.pos[2] - d->pivot_pos[2];
    double dx = d->rear_wheel.pos[0] - d->pivot_pos[0];
    double length = sqrt(dx * dx + dy * dy + dz * dz);
    double side = d->frame_box[0] / 4.0f;
    // The boxes lie along z, with the length measured from pivot to axle, before they are turned.
    dMassSetBoxTotal(&m, d->swingarm_mass, side, side, length);
    dMassTranslate(&m, d->frame_box[0] / 2.0f, 0, 0);
    dMassSetBoxTotal(&part, d->swingarm_mass, side, side, length);
    dMassTranslate(&part, -d->frame_box[0] / 2.0f, 0, 0);
    dMassAdd(&m, &part);
    // The sign is reversed because a positive turn about x tips the +z end downward. An axle 0.5
    // below and 2 behind the pivot gives atan(-0.25), about -14 degrees, so the boxes turn by +14
    // and their rear end drops.
    rotate_mass_x(&m, -atan_ratio(dy, dz));
    set_mass(bike->body[BODY_SWINGARM], &m);
}

// One body at a point with identity rotation, at rest and with nothing accumulated.
static void place_body(dBodyID body, const float pos[3])
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(body, pos[0], pos[1], pos[2]);
    dBodySetRotation(body, identity);
    // bike_reset places bodies that have been moving, so old speed and force must go too, or the
    // next world step would carry the bike out of its pose.
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

static void place_bodies(Bike *bike)
{
    const BikeDefinition *d = &bike->def;
    place_body(bike->body[BODY_STEER], d->steer_pos);
    place_body(bike->body[BODY_FORK], d->fork_lower_pos);
    place_body(bike->body[BODY_SWINGARM], d->swingarm_pos);
    place_body(bike->body[BODY_FRAME], d->frame_pos);
    place_body(bike->body[BODY_FRONT_WHEEL], d->front_wheel.pos);
    place_body(bike->body[BODY_REAR_WHEEL], d->rear_wheel.pos);
    place_body(bike->body[BODY_RIDER], d->rider_pos);
}

static dJointID make_hinge(Bike *bike, int body1, int body2, const float anchor[3], double ax,
                           double ay, double az)
{
    dJointID joint = dJointCreateHinge(g_ode_world, 0);
    // Attach first, then set anchor and axis: the library stores both relative to the attached
    // bodies and takes their present pose as angle 0. Swapping the two bodies would reverse the
    // sign of the angle, and with it the meaning of the stops.
    dJointAttach(joint, bike->body[body1], bike->body[body2]);
    dJointSetHingeAnchor(joint, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(joint, ax, ay, az);
    return joint;
}

static void make_joints(Bike *bike)
{
    const BikeDefinition *d = &bike->def;
    // The fork axis runs from the lower fork up to the steering head.
    double fork_axis[3];
    // The axis need not have unit length, since the library normalises it. It serves both the
    // steering hinge and the fork slider, so the fork slides along the line it steers about.
    for (int i = 0; i < 3; i++)
        fork_axis[i] = d->steer_pos[i] - d->fork_lower_pos[i];

    bike->joint[JOINT_FRONT_AXLE] =
        make_hinge(bike, BODY_FORK, BODY_FRONT_WHEEL, d->front_wheel.pos, 1, 0, 0);
    bike->joint[JOINT_REAR_AXLE] =
        make_hinge(bike, BODY_SWINGARM, BODY_REAR_WHEEL, d->rear_wheel.pos, 1, 0, 0);

    dJointID steer = make_hinge(bike, BODY_STEER, BODY_FRAME, d->steer_pos, fork_axis[0],
                                fork_axis[1], fork_axis[2]);
    // Steering is held to 45 degrees either way.
    dJointSetHingeParam(steer, dParamLoStop, -PI / 4);
    dJointSetHingeParam(steer, dParamHiStop, PI / 4);
    bike->joint[JOINT_STEER] = steer;

    dJointID fork = dJointCreateSlider(g_ode_world, 0);
    dJointAttach(fork, bike->body[BODY_STEER], bike->body[BODY_FORK]);
    dJointSetSliderAxis(fork, fork_axis[0], fork_axis[1], fork_axis[2]);
    dJointSetSliderParam(fork, dParamBounce, 0);
    // The axis points up the fork and the steering head is the first body, so the head sinking
    // toward the lower fork reads negative. A fork_travel of 1 allows -1 to 0, and 0, the
    // construction pose, is full extension.
    dJointSetSliderParam(fork, dParamLoStop, -d->fork_travel);
    dJointSetSliderParam(fork, dParamHiStop, 0);
    bike->joint[JOINT_FORK] = fork;

    dJointID swingarm = make_hinge(bike, BODY_SWINGARM, BODY_FRAME, d->pivot_pos, 1, 0, 0);
    dJointSetHingeParam(swingarm, dParamBounce, 0);
    // swingarm_travel is an angle in radians, being the stop of a hinge, while fork_travel above
    // is a length.
    dJointSetHingeParam(swingarm, dParamLoStop, -d->swingarm_travel);
    dJointSetHingeParam(swingarm, dParamHiStop, 0);
    bike->joint[JOINT_SWINGARM] = swingarm;

    // The anchor 50 ft ahead makes the rider's free turn about axis 2 an almost straight
    // up-and-down motion relative to the frame; axis 1 is locked by its stops.
    dJointID rider = dJointCreateHinge2(g_ode_world, 0);
    dJointAttach(rider, bike->body[BODY_RIDER], bike->body[BODY_FRAME]);
    // Over an arm of about 50 ft, a rise of 1 ft strays from a straight line by only about 1 / (2
    // * 50) = 0.01 ft.
    dJointSetHinge2Anchor(rider, 0, d->rider_pos[1], -50);
    static const dReal AXIS1[3] = {0, 1, 1};
    static const dReal AXIS2[3] = {1, 0, 0};
    dJointSetHinge2Axes(rider, AXIS1, AXIS2);
    dJointSetHinge2Param(rider, dParamLoStop, 0);
    dJointSetHinge2Param(rider, dParamHiStop, 0);
    bike->joint[JOINT_RIDER] = rider;

    // The library keeps these pointers and writes the joint forces through them in a world step,
    // so the record must stay at its address for as long as the joints exist.
    for (int i = 0; i < BIKE_JOINTS; i++)
        dJointSetFeedback(bike->joint[i], &bike->feedback[i]);
}

// --- creation, reset, placement -----------------------------------------------------------------

Bike *bike_create(const char *model_name, int rider_id, const char *number, const char *rider_skin,
                  const char *head_skin, const char *bike_skin, const char *wheel_skin)
{
    const BikeDefinition *d = bike_lookup_definition(model_name);
    Bike *bike = (Bike *)util_xmalloc(sizeof(Bike));
    // The zeroed record matters later: unset handles and texture names read as 0, and the contact
    // axles below need only their x set to become (1, 0, 0).
    memset(bike, 0, sizeof *bike);

    snprintf(bike->number, sizeof bike->number, "%s", number ? number : "");
    load_assets(bike, d, safe_skin(rider_skin), safe_skin(head_skin), safe_skin(bike_skin),
                safe_skin(wheel_skin));

    // The copy has to be in place before place_bodies, set_masses and make_joints, which read
    // bike->def and not d.
    bike->def = *d;
    bike->engine_inertia = d->engine_inertia;

    for (int i = 0; i < BIKE_BODIES; i++)
        bike->body[i] = dBodyCreate(g_ode_world);
    // At 100 rad/s a wheel turns most of a radian per step, too far for the small-angle update.
    dBodySetFiniteRotationMode(bike->body[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(bike->body[BODY_REAR_WHEEL], 1);
    place_bodies(bike);
    set_masses(bike);

    bike->front_contact.body = bike->body[BODY_FRONT_WHEEL];
    bike->front_contact.axle[0] = 1;
    bike->front_contact.wheel_radius = d->front_wheel.radius;
    bike->front_contact.tyre_radius = d->front_wheel.tyre_radius;
    bike->rear_contact.body = bike->body[BODY_REAR_WHEEL];
    bike->rear_contact.axle[0] = 1;
    bike->rear_contact.wheel_radius = d->rear_wheel.radius;
    bike->rear_contact.tyre_radius = d->rear_wheel.tyre_radius;

    // Has to follow place_bodies: anchors, axes and zero readings are taken from the bodies' poses
    // at this point.
    make_joints(bike);

    util_array_init(&bike->gate_times, 4);
    util_array_init(&bike->line_points[0], 20);
    util_array_init(&bike->line_points[1], 20);
    util_array_init(&bike->path, 20);

    bike_set_default_setup(bike);
    // Summed from the bodies rather than the definition, so it matches what the simulation moves,
    // the rider's share included.
    dReal total = 0;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dMass m;
        dBodyGetMass(bike->body[i], &m);
        total += m.mass;
    }
    bike->total_mass = (float)total;

    // Needs the arrays set up and the rider joint made, since the reset clears the former and
    // attaches the latter.
    bike_reset(bike);
    bike->rider_id = rider_id;
    return bike;
}

void bike_free(Bike *bike)
{
    // Destroying a body only detaches its joints, so they are destroyed separately below, and
    // before the record goes because their feedback points into it.
    for (int i = 0; i < BIKE_BODIES; i++)
        if (bike->body[i])
            dBodyDestroy(bike->body[i]);
    for (int i = 0; i < BIKE_JOINTS; i++)
        if (bike->joint[i])
            dJointDestroy(bike->joint[i]);
    util_array_free(&bike->gate_times);
    util_array_free(&bike->line_points[0]);
    util_array_free(&bike->line_points[1]);
    util_array_free(&bike->path);
    // A plate texture of 0 means none was made, so neither the texture nor its bytes are taken
    // off. The byte count is 128 * 128 * 4 = 65536 plus a third for the mips.
    if (bike->plate_texture) {
        glDeleteTextures(1, &bike->plate_texture);
        g_texture_bytes -= BIKE_PLATE_BYTES;
    }
    free(bike->frame_shape);
    free(bike->fork_upper_shape);
    free(bike->fork_lower_shape);
    free(bike->swingarm_shape);
    free(bike->rider_shape);
    free(bike->front_wheel_shape);
    free(bike->rear_wheel_shape);
    free(bike);
}

void bike_reseat_rider(Bike *bike)
{
    const float *f = bike->def.frame_pos;
    const float *r = bike->def.rider_pos;
    dBodyID frame = bike->body[BODY_FRAME];
    dBodyID rider = bike->body[BODY_RIDER];
    dVector3 seat;
    // The bodies have no rotation in the construction pose, so the difference of the two
    // definition points is already the seat's place in the frame's own axes. A rider point 1 above
    // the frame point stays 1 along the frame's up axis however the bike lies.
    dBodyGetRelPointPos(frame, r[0] - f[0], r[1] - f[1], r[2] - f[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    // Only place and rotation are set; the rider body keeps the velocity it had.
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joint[JOINT_RIDER], rider, frame);
}

void bike_reset(Bike *bike)
{
    place_bodies(bike);

    bike->gate_passes = 0;
    bike->gear = 0;
    bike->shift_request = 0;
    util_array_clear(&bike->gate_times);
    util_array_clear(&bike->line_points[0]);
    util_array_clear(&bike->line_points[1]);
    util_array_clear(&bike->path);
    bike->path_gate = 0;
    bike->path_index = 0;
    bike->path_progress_tick = 0;
    bike->recovery = 0;
    bike->personality = 0;
    bike->start_time = 0;
    bike->last_throttle = 0;
    bike->throttle = 0;
    bike->clutch = 0;
    bike->front_brake = 0;
    bike->rear_brake = 0;
    bike->steer = 0;
    bike->dab = 0;
    bike->crash_blend = 0;
    bike->back_up = 0;
    bike->lean = 0;
    bike->drive_angle = 0;
    bike->engine_speed = 0;
    memset(bike->line_state, 0, sizeof bike->line_state);
    bike->blame = 0;
    bike->down = 0;
    bike->finished = 0;
    bike->line_mask = 0;
    // A timer of 0 stands for a seated, attached rider, so clearing it goes together with
    // bike_reseat_rider below, which re-attaches a joint that a crash left detached.
    bike->crash_timer = 0;
    bike->crash_count = 0;
    bike->front_limit = 0;
    memset(bike->rider_vel_ring, 0, sizeof bike->rider_vel_ring);
    memset(bike->wheel_marks, 0, sizeof bike->wheel_marks);
    bike->wheel_mark_read = 0;
    bike->wheel_mark_write = 0;
    bike->path_stamp = -1000000;
    bike->last_bike_contact_step = -1;
    bike->landing_factor = 1;

    // Runs after place_bodies because the seat is worked out from the frame's pose.
    bike_reseat_rider(bike);

    // Taken after the rider is seated, so that the stored positions are the final ones and show no
    // jump from before the reset.
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        for (int k = 0; k < 3; k++)
            bike->last_pos[i][k] = (float)p[k];
    }
    // Without this the forces of the last step before the reset would stay readable until the next
    // world step.
    memset(bike->feedback, 0, sizeof bike->feedback);
}

void bike_translate(Bike *bike, float dx, float dy, float dz)
{
    // Tested before the loop, so a bad value moves no body at all rather than pulling the bike
    // apart. The same offset for each body leaves the joints undisturbed.
    if (!isfinite(dx) || !isfinite(dy) || !isfinite(dz))
        return;
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        dBodySetPosition(bike->body[i], p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void bike_rotate(Bike *bike, float ax, float ay, float az, float angle)
{
    if (!isfinite(ax) || !isfinite(ay) || !isfinite(az) || !isfinite(angle))
        return;
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->body[i]);
        // The new position is worked out in full before it is stored, because p points at the
        // body's own position. The matrix has rows of four values, hence the steps of 4. A turn of
        // PI / 2 about +y takes (0, 0, -1) to (-1, 0, 0), so a bike facing -z then faces -x.
        dReal q[3];
        for (int r = 0; r < 3; r++)
            q[r] = turn[4 * r] * p[0] + turn[4 * r + 1] * p[1] + turn[4 * r + 2] * p[2];
        dBodySetRotation(bike->body[i], turn);
        dBodySetPosition(bike->body[i], q[0], q[1], q[2]);
    }
}

void bike_disable(Bike *bike)
{
    // The bodies are switched together because the library wakes a disabled body that is joined to
    // an enabled one during a world step.
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodyDisable(bike->body[i]);
}

void bike_enable(Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodyEnable(bike->body[i]);
}
