// Bike and rider drawing: lit pass with colour, normal and specular maps, reflection pass, and the
// debug signs of the auto pilot's path.
#include "bike/bike_draw.h"

#include "bike/bike.h"
#include "bike/bike_pose.h"
#include "engine/core/util.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/shader.h"

float g_bike_alpha = 1.0f;
unsigned int g_env_texture;

// The sets that share maps, in drawing order.
enum { SET_BIKE, SET_WHEELS, SET_RIDER, SET_HEAD, SET_PLATES, SET_COUNT };

// Where a model is placed: a body index, or one of these.
enum { PLACE_SKINNED = -1, PLACE_HEAD = -2 };

// One model of the bike and whether each pass draws it.
struct DrawItem {
    Mesh *model;
    int place;
    int set;
    int lit;
    int env;
};

enum { DRAW_ITEMS = 11 };

// What both passes need: the placements worked out once per drawing.
struct DrawScene {
    const Bike *bike;
    const float *eye;
    float rider_pos[3], rider_rot[9]; // the (tilted) rider body, for level of detail and reflection
    RiderPose pose;
    float head_pos[3], head_rot[9];
};

// Binds a texture on one unit and switches its 2-D texturing on, or empties and switches it off
// for 0; the unit stays active.
static void unit_set(GLenum unit, unsigned int texture)
{
    p_glActiveTextureARB(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (texture)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

// Multiplies the model-view matrix by a rotation given row after row (model to world).
static void mult_rotation(const float rows[9])
{
    const GLfloat m[16] = {rows[0], rows[3], rows[6], 0, rows[1], rows[4], rows[7], 0,
                           rows[2], rows[5], rows[8], 0, 0,       0,       0,       1};
    glMultMatrixf(m);
}

void bike_push_body_matrix(dBodyID body, float position[3], float rotation[9])
{
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body); // rows with a stride of 4
    for (int i = 0; i < 3; i++) {
        position[i] = (float)p[i];
        for (int j = 0; j < 3; j++)
            rotation[3 * i + j] = (float)r[4 * i + j];
    }
    glPushMatrix();
    glTranslatef(position[0], position[1], position[2]);
    mult_rotation(rotation);
}

void bike_bind_lit_maps(unsigned int colour, unsigned int normal, unsigned int specular)
{
    if (g_shaders_on) {
        // The specular map is only read by the program that also has the normal map.
        int both = normal && specular;
        unit_set(GL_TEXTURE2_ARB, both ? specular : 0);
        unit_set(GL_TEXTURE1_ARB, normal);
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
        gl_use_program(both ? PROGRAM_NORM_SPEC_LIT : normal ? PROGRAM_NORM_LIT : PROGRAM_LIT);
    }
    glBindTexture(GL_TEXTURE_2D, colour);
}

void bike_bind_env_maps(unsigned int normal)
{
    if (!g_shaders_on)
        return;
    unit_set(GL_TEXTURE1_ARB, normal);
    p_glActiveTextureARB(GL_TEXTURE0_ARB);
    gl_use_program(normal ? PROGRAM_NORM_ENV : PROGRAM_ENV);
}

static void square(float x, float y, float z, float half)
{
    const float corners[4][2] = {
        {x - half, z - half}, {x - half, z + half}, {x + half, z + half}, {x + half, z - half}};
    for (int k = 0; k < 4; k++)
        glVertex3f(corners[k][0], y, corners[k][1]);
    for (int k = 3; k >= 0; k--)
        glVertex3f(corners[k][0], y, corners[k][1]);
}

void bike_draw_path_point(const float point[3], const float colour[3], float height)
{
    glColor3f(0, 0, 0);
    square(point[0], point[1], point[2], 1.5f);
    glColor3fv(colour);
    square(point[0], point[1] + height, point[2], 1.0f);
    square(point[0], point[1] - height, point[2], 1.0f);
}

// The eleven models in drawing order with what each pass draws of them in this view.
static void draw_items(const Bike *b, int view, DrawItem items[DRAW_ITEMS])
{
    // Behind the camera of the bike's own view, unless the rider is down and the camera with him.
    int hidden =
        (view == BIKE_VIEW_HIDE_RIDER || view == BIKE_VIEW_FIRST_PERSON) && b->crash_timer == 0;
    int posed = view != BIKE_VIEW_HIDE_RIDER && b->rider_model;
    int head = view == BIKE_VIEW_OUTSIDE;
    Mesh *rider =
        view == BIKE_VIEW_FIRST_PERSON && b->rider_fp_model ? b->rider_fp_model : b->rider_model;
    const DrawItem table[DRAW_ITEMS] = {
        {b->frame_model, BODY_FRAME, SET_BIKE, 1, 1},
        {b->fork_upper_model, BODY_STEER, SET_BIKE, 1, 1},
        {b->fork_lower_model, BODY_FORK, SET_BIKE, 1, !hidden},
        {b->swingarm_model, BODY_SWINGARM, SET_BIKE, !hidden, !hidden},
        {b->front_wheel_model, BODY_FRONT_WHEEL, SET_WHEELS, 1, !hidden},
        {b->rear_wheel_model, BODY_REAR_WHEEL, SET_WHEELS, !hidden, !hidden},
        {rider, PLACE_SKINNED, SET_RIDER, posed, posed},
        {b->head_model, PLACE_HEAD, SET_HEAD, head, head},
        {b->front_plate_model, BODY_STEER, SET_PLATES, 1, 1},
        {b->side_plates_model, BODY_FRAME, SET_PLATES, 1, 1},
        {b->rider_plate_model, PLACE_SKINNED, SET_PLATES, head && posed, head && posed},
    };
    for (int i = 0; i < DRAW_ITEMS; i++) {
        items[i] = table[i];
        Mesh *m = items[i].model;
        items[i].lit = items[i].lit && m;
        items[i].env = items[i].env && m && mesh_has_env(m);
    }
}

// Draws one model in either pass at its placement.
static void draw_item(const DrawScene *s, const DrawItem *item, int env)
{
    const Bike *b = s->bike;
    if (item->place == PLACE_SKINNED) {
        // The bones map model points straight to world points: no model matrix of its own.
        const float *centres = &b->def.draw_points[0][0];
        const float *t = &s->pose.translations[0][0], *r = &s->pose.rotations[0][0];
        if (env)
            mesh_draw_env(item->model, s->eye, s->rider_pos, s->rider_rot, centres, t, r,
                          BIKE_POSE_BONES);
        else
            mesh_draw_lit(item->model, s->eye, s->rider_pos, s->rider_rot, centres, t, r,
                          BIKE_POSE_BONES);
        return;
    }
    float pos[3], rot[9];
    if (item->place == PLACE_HEAD) {
        for (int i = 0; i < 3; i++)
            pos[i] = s->head_pos[i];
        for (int i = 0; i < 9; i++)
            rot[i] = s->head_rot[i];
        glPushMatrix();
        glTranslatef(pos[0], pos[1], pos[2]);
        mult_rotation(rot);
    } else {
        bike_push_body_matrix(b->body[item->place], pos, rot);
    }
    if (env)
        mesh_draw_env_rigid(item->model, s->eye, pos, rot);
    else
        mesh_draw_lit_rigid(item->model, s->eye, pos, rot);
    glPopMatrix();
}

// The auto pilot's path as debug signs: the point it steers for in white and taller.
static void draw_path(const Bike *b)
{
    const DynArray *path = &b->path;
    if (path->count <= 0 || path->elem_size < (int)(4 * sizeof(float)))
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    for (int i = 0; i < path->count; i++) {
        const float *p = (const float *)util_array_at(path, i);
        static const float WHITE[3] = {1, 1, 1}, GREY[3] = {0.5f, 0.5f, 0.5f},
                           AIRBORNE[3] = {0.5f, 0.5f, 1};
        if (i == b->path_index)
            bike_draw_path_point(p, WHITE, 0.25f);
        else
            bike_draw_path_point(p, p[3] >= 0 ? GREY : AIRBORNE, 0.125f);
    }
    glEnd();
    // Back to the state every drawing leaves.
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

void bike_draw(Bike *bike, int view, const float eye[3])
{
    DrawItem items[DRAW_ITEMS];
    draw_items(bike, view, items);

    DrawScene s;
    s.bike = bike;
    s.eye = eye;
    // The tilted rider lives in this copy; the body itself is never written.
    BikeRiderFrame rider;
    bike_rider_draw_frame(bike, &rider);
    for (int i = 0; i < 3; i++) {
        s.rider_pos[i] = (float)rider.pos[i];
        for (int j = 0; j < 3; j++)
            s.rider_rot[3 * i + j] = (float)rider.rot[4 * i + j];
    }
    if (items[6].lit) {
        bike_pose_arms(bike, &rider, &s.pose);
        bike_pose_legs(bike, &rider, &s.pose);
        bike_pose_torso(bike, &rider, &s.pose);
    }
    if (items[7].lit)
        bike_pose_head(bike, &rider, s.head_pos, s.head_rot);

    // Lit pass.
    glEnable(GL_LIGHTING);
    const float material[4] = {1, 1, 1, g_bike_alpha};
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const unsigned int maps[SET_COUNT][3] = {
        {bike->bike_texture, bike->bike_normal_map, bike->bike_spec_map},
        {bike->wheel_texture, bike->wheel_normal_map, bike->wheel_spec_map},
        {bike->rider_texture, bike->rider_normal_map, bike->rider_spec_map},
        {bike->head_texture, bike->head_normal_map, bike->head_spec_map},
        {bike->plate_texture, 0, 0},
    };
    // The bike, wheel and plate maps are bound whatever is drawn; the rider's and the head's only
    // with their model.
    const int bind_always[SET_COUNT] = {1, 1, 0, 0, 1};
    int bound = -1;
    for (int i = 0; i < DRAW_ITEMS; i++) {
        int set = items[i].set;
        if (set != bound && (bind_always[set] || items[i].lit)) {
            bike_bind_lit_maps(maps[set][0], maps[set][1], maps[set][2]);
            bound = set;
        }
        if (!items[i].lit)
            continue;
        // Again for every model: a self-lit part puts the diffuse alpha back to 1 after itself,
        // which would draw the rest of a faded bike opaque.
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
        draw_item(&s, &items[i], 0);
    }

    // Reflection pass: additive, unlit, whatever the bike's opacity.
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    if (g_shaders_on) {
        unit_set(GL_TEXTURE2_ARB, 0);
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, g_env_texture);
    bound = -1;
    for (int i = 0; i < DRAW_ITEMS; i++) {
        if (!items[i].env)
            continue;
        int set = items[i].set;
        if (set != bound) {
            bike_bind_env_maps(maps[set][1]);
            bound = set;
        }
        draw_item(&s, &items[i], 1);
    }
    if (g_shaders_on) {
        unit_set(GL_TEXTURE1_ARB, 0);
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
        gl_use_program(PROGRAM_FIXED);
    }

    if (g_debug_level == 2)
        draw_path(bike);
}
