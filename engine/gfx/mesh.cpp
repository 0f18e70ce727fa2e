// Mesh drawing: display lists, arrays and immediate mode, the lit and environment passes,
// level-of-detail choice, processor skinning, environment coordinates and the POV-Ray export.
#include "engine/gfx/mesh.h"

#include <math.h>
#include <stdlib.h>

#include "engine/gfx/gl.h"
#include "engine/gfx/shader.h"
#include "engine/vfs/stream.h"
#include "engine/gfx/view.h"

// mesh_draw, mesh_skin and the environment pass all branch on this, and a display list keeps the
// arrays that were current when it was compiled. A list built for a part with bones while this is
// 1 would replay its unskinned shape if this went to 0 with the list still set.
int g_shaders_on;
int g_no_vertex_arrays;
float g_lod_scale = 1.0f;
float g_lod_bias = 0.0f;
int g_reflections = 1;

int g_mesh_vertices_drawn;
int g_mesh_triangles_drawn;

// A full turn in radians: acos gives 0 to pi, so dividing by this gives the map radius, 0 to 0.5.
static const float PI2 = 6.283185307179586f;

const char *mesh_name(const Mesh *model)
{
    return model->name;
}

// --- tangents --------------------------------------------------------------------------------

static void vec_sub(const float *a, const float *b, float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}

// `out` must not be `a` or `b`: each component is stored before the later ones read the inputs.
static void vec_cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static float vec_dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Scales to unit length; a zero vector stays zero instead of becoming NaN.
static void vec_normalise(float *v)
{
    float length = sqrtf(vec_dot(v, v));
    if (length > 0) {
        float scale = 1.0f / length;
        for (int i = 0; i < 3; i++)
            v[i] *= scale;
    }
}

// The tangent one triangle contributes: along the direction in which u grows, turned so that it,
// the direction of growing v and the face normal e1 x e2 form a right-handed frame; for a
// degenerate mapping a tiny vector along the longer edge, which only counts alone.
static void mesh_triangle_tangent(const Mesh *part, const int *corner, float tangent[3])
{
    const float *p0 = &part->positions[3 * corner[0]];
    const float *uv0 = &part->uvs[2 * corner[0]];
    const float *uv1 = &part->uvs[2 * corner[1]];
    const float *uv2 = &part->uvs[2 * corner[2]];
    float e1[3], e2[3];
    vec_sub(&part->positions[3 * corner[1]], p0, e1);
    vec_sub(&part->positions[3 * corner[2]], p0, e2);
    float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    // Twice the signed area of the triangle in texture space. Corners at uv (0,0), (1,0), (0,1)
    // give det = 1 and tangent = e1; a mirrored mapping gives a negative value.
    float det = du1 * dv2 - du2 * dv1;
    if (fabsf(det) >= MESH_TANGENT_EPSILON) {
        float bitangent[3], frame[3], back_normal[3];
        for (int i = 0; i < 3; i++) {
            // The inverse of the 2 x 2 uv matrix applied to the edges. The result is left
            // unnormalised, so a triangle whose texture is stretched further weighs more in the
            // vertex sum.
            tangent[i] = (dv2 * e1[i] - dv1 * e2[i]) / det;
            bitangent[i] = (du1 * e2[i] - du2 * e1[i]) / det;
        }
        vec_cross(tangent, bitangent, frame);
        vec_cross(e2, e1, back_normal);
        // T x B equals (e1 x e2) / det, so this holds when det is negative. With uv (0,0), (-1,0),
        // (0,1), det is -1 and the tangent comes out as -e1, then is turned back to e1.
        if (vec_dot(frame, back_normal) >= 0)
            for (int i = 0; i < 3; i++)
                tangent[i] = -tangent[i];
        return;
    }
    float l1 = vec_dot(e1, e1), l2 = vec_dot(e2, e2);
    const float *edge = l1 > l2 ? e1 : e2;
    float length = sqrtf(l1 > l2 ? l1 : l2);
    // All three corners coincide, so there is no edge to follow; a tiny x vector avoids dividing
    // by zero and still gives the vertex a direction if nothing else does.
    if (length == 0) {
        tangent[0] = MESH_TANGENT_EPSILON;
        tangent[1] = tangent[2] = 0;
        return;
    }
    for (int i = 0; i < 3; i++)
        tangent[i] = edge[i] / length * MESH_TANGENT_EPSILON;
}

// Works on the first, current half of the arrays, so on a part with bones it has to run while that
// half still holds the rest pose; the result then becomes the rest tangents that mesh_skin starts
// from.
void mesh_compute_tangents(Mesh *part)
{
    size_t n = (size_t)part->vertex_count;
    for (size_t i = 0; i < 3 * n; i++)
        part->tangents[i] = 0;
    for (int t = 0; t < part->triangle_count; t++) {
        const int *corner = &part->triangles[3 * t];
        float tangent[3];
        mesh_triangle_tangent(part, corner, tangent);
        // Vertices shared by several triangles collect the sum of their tangents, which is why the
        // array is zeroed first. A vertex no triangle uses stays zero through the normalising
        // below.
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < 3; i++)
                part->tangents[3 * corner[k] + i] += tangent[i];
    }
    for (size_t i = 0; i < n; i++)
        vec_normalise(&part->tangents[3 * i]);
    if (part->bone_count > 0)
        for (size_t i = 0; i < 3 * n; i++)
            part->tangents[3 * n + i] = part->tangents[i];
}

// --- lists and freeing -----------------------------------------------------------------------

void mesh_compile_list(Mesh *part)
{
    // Without the programs, mesh_skin rewrites the arrays of parts with bones and mesh_env_coords
    // the texture coordinates of environment-mapped ones, and a list would go on showing the old
    // values. Self-lit parts are below zero too and stay out as well.
    if (!g_shaders_on && (part->bone_count != 0 || part->shininess < 0))
        return;
    if (!gl_context_current()) // headless: the part is drawn from its arrays if ever drawn
        return;
    GLuint list = glGenLists(1);
    if (!list)
        return;
    // glDrawElements reads the client arrays while the list is being compiled, so the list owns a
    // copy of the vertices. Calling mesh_draw_arrays directly, not mesh_draw, keeps the draw
    // counts untouched.
    glNewList(list, GL_COMPILE);
    mesh_draw_arrays(part);
    glEndList();
    part->display_list = list;
}

void mesh_free_chain(Mesh *part)
{
    // Iterative, so that a file of many parts cannot exhaust the stack.
    while (part) {
        // Read before the free, because the link lives inside the block being released. Only
        // `next` is followed: the levels behind next_lod are not freed here.
        Mesh *next = part->next;
        if (part->display_list)
            glDeleteLists(part->display_list, 1);
        // The arrays and the name share the record's block, so this one call releases them all.
        free(part);
        part = next;
    }
}

// --- drawing one part ------------------------------------------------------------------------

void mesh_draw_arrays(const Mesh *part)
{
    int shaders = g_shaders_on;
    // glTexCoordPointer and the texture coordinate client state act on the client-active unit, so
    // unit 0 has to be selected before the ordinary texture coordinates are set.
    if (shaders)
        p_glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glTexCoordPointer(2, GL_FLOAT, 0, part->uvs);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    int weighted = shaders && part->weights;
    if (shaders) {
        // The extra attributes travel as texture coordinates: tangents on unit 1, weights on unit
        // 2, bone indices on unit 3. mesh_draw_immediate must use the same units.
        p_glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (weighted) {
        p_glClientActiveTextureARB(GL_TEXTURE2_ARB);
        glTexCoordPointer(4, GL_FLOAT, 0, part->weights);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        p_glClientActiveTextureARB(GL_TEXTURE3_ARB);
        glTexCoordPointer(4, GL_INT, 0, part->bone_indices);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDrawElements(GL_TRIANGLES, 3 * part->triangle_count, GL_UNSIGNED_INT, part->triangles);
    // Unit 3 is still the active one here, so it is switched off first. The units are then unwound
    // down to 0, so that no array stays enabled for a later draw that does not set it.
    if (weighted) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        p_glClientActiveTextureARB(GL_TEXTURE2_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (shaders) {
        p_glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        p_glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void mesh_draw_immediate(const Mesh *part)
{
    int shaders = g_shaders_on;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3 * part->triangle_count; i++) {
        int v = part->triangles[i];
        if (shaders) {
            // glVertex3fv is what emits the vertex, with whatever attributes are current, so every
            // attribute has to be set before it.
            p_glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, &part->tangents[3 * v]);
            if (part->weights) {
                p_glMultiTexCoord4fvARB(GL_TEXTURE2_ARB, &part->weights[4 * v]);
                p_glMultiTexCoord4ivARB(GL_TEXTURE3_ARB, &part->bone_indices[4 * v]);
            }
        }
        glNormal3fv(&part->normals[3 * v]);
        glTexCoord2fv(&part->uvs[2 * v]);
        glVertex3fv(&part->positions[3 * v]);
    }
    glEnd();
}

void mesh_draw(const Mesh *part)
{
    g_mesh_vertices_drawn += part->vertex_count;
    g_mesh_triangles_drawn += part->triangle_count;
    // A list wins even over --novertexarrays, and it ignores later changes to the part's arrays.
    if (part->display_list)
        glCallList(part->display_list);
    else if (g_no_vertex_arrays)
        mesh_draw_immediate(part);
    else
        mesh_draw_arrays(part);
}

void mesh_draw_wire(const Mesh *part)
{
    for (int t = 0; t < part->triangle_count; t++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            glVertex3fv(&part->positions[3 * part->triangles[3 * t + k]]);
        glEnd();
    }
}

// --- level of detail, skinning, environment coordinates ---------------------------------------

Mesh *mesh_choose_lod(Mesh *model, const float position[3])
{
    float d2 = 0;
    for (int i = 0; i < 3; i++) {
        float d = position[i] - g_camera_pos[i];
        d2 += d * d;
    }
    // Squares are compared, so no root is needed. The scale multiplies the distance: at scale 2 a
    // model 50 feet away is judged as if it were 100 feet away.
    float k = d2 * g_lod_scale * g_lod_scale;
    Mesh *chosen = model;
    // The levels must be chained by rising lod_distance, since the walk stops at the first one not
    // yet reached. With levels at 100 and 300, scale 1 and no bias, a distance of 200 gives k =
    // 40000: 10000 passes, 90000 stops, and the level at 100 is chosen.
    for (Mesh *level = model->next_lod; level; level = level->next_lod) {
        float e = level->lod_distance - g_lod_bias;
        // A bias at or above the level's distance makes e zero or negative, and the level then
        // serves at any distance; without the sign test its square would wrongly hold it back.
        if (e > 0 && e * e > k)
            break;
        chosen = level;
    }
    return chosen;
}

// A column-major 3 x 3 rotation applied to v.
static void mat_apply_columns(const float *m, const float *v, float out[3])
{
    // `out` must not overlap `v`, which is read again for every component.
    for (int i = 0; i < 3; i++)
        out[i] = m[i] * v[0] + m[3 + i] * v[1] + m[6 + i] * v[2];
}

void mesh_skin(Mesh *part, const float *bone_centres, const float *bone_translations,
               const float *bone_rotations, int bone_count)
{
    // The rigid draws pass null bone arrays with a count of 0, which differs from the count of any
    // part with bones, so the arrays are not read. The upper bound protects the fixed-size
    // `offsets`.
    if (g_shaders_on || part->bone_count <= 0 || bone_count != part->bone_count ||
        bone_count > MESH_MAX_BONES)
        return;
    // Each bone maps P to R (P - c) + t = R P + (t - R c): the offset is worked out once per bone,
    // and per vertex the weighted rotations and offsets are summed before they are applied.
    float offsets[3 * MESH_MAX_BONES];
    // For a quarter turn about z with c = t = (1,0,0), R c is (0,1,0) and the offset (1,-1,0). The
    // point (2,0,0) turns to (0,2,0) and lands on (1,1,0), the same as R (P - c) + t.
    for (int b = 0; b < bone_count; b++) {
        float turned[3];
        mat_apply_columns(&bone_rotations[9 * b], &bone_centres[3 * b], turned);
        for (int i = 0; i < 3; i++)
            offsets[3 * b + i] = bone_translations[3 * b + i] - turned[i];
    }
    size_t n = (size_t)part->vertex_count;
    for (size_t v = 0; v < n; v++) {
        float m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, o[3] = {0, 0, 0};
        for (int k = 0; k < MESH_BONE_SLOTS; k++) {
            float w = part->weights[4 * v + k];
            int b = part->bone_indices[4 * v + k];
            // Unused slots and indices outside the bone arrays are skipped, and the remaining
            // weights are not rescaled. A vertex left with no slot collapses to the model origin
            // with a zero normal and tangent.
            if (!(w > 0) || b < 0 || b >= bone_count)
                continue;
            const float *rot = &bone_rotations[9 * b];
            for (int i = 0; i < 9; i++)
                m[i] += w * rot[i];
            for (int i = 0; i < 3; i++)
                o[i] += w * offsets[3 * b + i];
        }
        float *p = &part->positions[3 * v], *nn = &part->normals[3 * v],
              *tt = &part->tangents[3 * v];
        // Reads the rest half, which starts n vertices in, and writes the current half. Each pose
        // therefore starts afresh and errors do not build up from draw to draw.
        mat_apply_columns(m, &part->positions[3 * (n + v)], p);
        for (int i = 0; i < 3; i++)
            p[i] += o[i];
        mat_apply_columns(m, &part->normals[3 * (n + v)], nn);
        mat_apply_columns(m, &part->tangents[3 * (n + v)], tt);
        // A weighted sum of rotations is not a rotation and shortens vectors: two equal weights a
        // quarter turn apart can leave a length of about 0.71. Directions also take no offset,
        // only the matrix.
        vec_normalise(nn);
        vec_normalise(tt);
    }
}

void mesh_env_coord(const float ray[3], float st[2])
{
    float length = sqrtf(vec_dot(ray, ray));
    float horizontal2 = ray[0] * ray[0] + ray[2] * ray[2];
    // Tested before the divisions by `length` and by the root of `horizontal2`; written as negated
    // comparisons, so that a NaN also ends up here.
    if (!(length > 0) || !(horizontal2 > 0)) {
        // No horizontal direction: straight up (and a ray of no length) is the centre of the
        // map, straight down one fixed point of its rim.
        int down = length > 0 && ray[1] < 0;
        st[0] = down ? 1.0f : 0.5f;
        st[1] = 0.5f;
        return;
    }
    float uy = ray[1] / length;
    uy = uy > 1 ? 1 : uy < -1 ? -1 : uy; // rounding must not take acos outside its range
    float a = acosf(uy) / PI2;
    // Scales the horizontal part to unit length, so that only the angle from straight up sets the
    // radius. The ray (1,0,0) has a = 0.25 and maps to (0.75, 0.5).
    float h = 1.0f / sqrtf(horizontal2);
    st[0] = 0.5f + a * ray[0] * h;
    st[1] = 0.5f + a * ray[2] * h;
}

// Overwrites the part's own texture coordinates, and has to be repeated whenever the camera, the
// placement or the pose changes.
void mesh_env_coords(Mesh *part, const float eye[3], const float position[3],
                     const float rotation[9])
{
    // The camera in model space: c = R^T (position - eye), R row-major model to world.
    float offset[3], c[3];
    vec_sub(position, eye, offset);
    // Stepping by 3 reads a column of the row-major matrix, which applies its transpose, the
    // inverse of a rotation. Moving the camera once is cheaper than moving every vertex to world
    // space.
    for (int i = 0; i < 3; i++)
        c[i] = rotation[i] * offset[0] + rotation[3 + i] * offset[1] + rotation[6 + i] * offset[2];
    for (int v = 0; v < part->vertex_count; v++) {
        const float *p = &part->positions[3 * v];
        const float *n = &part->normals[3 * v];
        float e[3], r[3], q[3];
        for (int i = 0; i < 3; i++)
            e[i] = p[i] + c[i];
        // The mirror formula e - 2 (n.e) n needs a unit normal. For e = (1,-1,0) and n = (0,1,0)
        // the product is -1 and the reflected ray (1,1,0).
        float ne = vec_dot(n, e);
        for (int i = 0; i < 3; i++)
            r[i] = e[i] - 2 * ne * n[i];
        // Row by row this time, which takes the ray from model to world space, where the map is
        // fixed.
        for (int i = 0; i < 3; i++)
            q[i] = vec_dot(&rotation[3 * i], r);
        mesh_env_coord(q, &part->uvs[2 * v]);
    }
}

int mesh_has_env(const Mesh *model)
{
    // has_env speaks for the whole model only on its first part, so callers must pass the head of
    // the chain.
    return g_reflections && model->has_env;
}

// --- the two passes --------------------------------------------------------------------------

static void mesh_set_bones(const float *centres, const float *translations, const float *rotations,
                           int count)
{
    if (g_shaders_on)
        gl_set_bones(count, centres, translations, rotations);
}

static void mesh_set_material(const Mesh *part)
{
    const float colour[4] = {part->r, part->g, part->b, part->alpha};
    // With the diffuse and specular terms black and the global ambient off, the ambient term of
    // light 0 is all that is left. This changes light state shared with other parts, so
    // mesh_restore_lighting must follow the draw.
    if (part->shininess == MESH_SHININESS_SELF_LIT) {
        const float black[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
        glMaterialfv(GL_FRONT, GL_SPECULAR, black);
        glMaterialf(GL_FRONT, GL_SHININESS, 1);
        return;
    }
    float shininess = part->shininess;
    // The negated test also catches a NaN. An exponent of 0 becomes 0.125, and negative values
    // other than the two material kinds end here too.
    if (!(shininess > MESH_MIN_SHININESS))
        shininess = MESH_MIN_SHININESS;
    // OpenGL rejects a larger value with an error and keeps the previous exponent, which would be
    // that of another part.
    if (shininess > MESH_MAX_SHININESS)
        shininess = MESH_MAX_SHININESS;
    glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
    glMaterialf(GL_FRONT, GL_SHININESS, shininess);
}

// Puts the track lighting back after a self-lit part.
static void mesh_restore_lighting(void)
{
    const TrackLighting &l = g_lighting;
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float white[4] = {1, 1, 1, 1};
    // Undoes the ambient and diffuse changes of a self-lit part. Specular colour and exponent are
    // left alone because mesh_set_material sets both for every part.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
}

void mesh_draw_lit(Mesh *model, const float eye[3], const float position[3],
                   const float rotation[9], const float *bone_centres,
                   const float *bone_translations, const float *bone_rotations, int bone_count)
{
    (void)eye;
    (void)rotation;
    Mesh *chosen = mesh_choose_lod(model, position);
    // Set once for the whole model, since all parts of the chosen level share the same bones.
    mesh_set_bones(bone_centres, bone_translations, bone_rotations, bone_count);
    // Environment-mapped parts belong to the other pass wherever the file lists them.
    for (Mesh *part = chosen; part; part = part->next) {
        if (part->shininess == MESH_SHININESS_ENV)
            continue;
        mesh_set_material(part);
        if (part->bone_count >= 1)
            mesh_skin(part, bone_centres, bone_translations, bone_rotations, bone_count);
        mesh_draw(part);
        // Restored straight after the draw, because an ordinary part sets no diffuse or ambient
        // values and would inherit the black ones.
        if (part->shininess == MESH_SHININESS_SELF_LIT)
            mesh_restore_lighting();
    }
}

void mesh_draw_env(Mesh *model, const float eye[3], const float position[3],
                   const float rotation[9], const float *bone_centres,
                   const float *bone_translations, const float *bone_rotations, int bone_count)
{
    Mesh *chosen = mesh_choose_lod(model, position);
    mesh_set_bones(bone_centres, bone_translations, bone_rotations, bone_count);
    for (Mesh *part = chosen; part; part = part->next) {
        if (part->shininess != MESH_SHININESS_ENV)
            continue;
        // Posed first, so the reflection follows this draw's pose.
        if (part->bone_count >= 1)
            mesh_skin(part, bone_centres, bone_translations, bone_rotations, bone_count);
        // Has to come after mesh_skin, as it reads the posed positions and normals, and before
        // mesh_draw, which sends the coordinates it writes.
        if (!g_shaders_on)
            mesh_env_coords(part, eye, position, rotation);
        // Alpha goes into the colour itself and the alpha sent is 1: alpha 0.5 with colour (1,
        // 0.5, 0) gives (0.5, 0.25, 0, 1). The current colour stays set afterwards.
        glColor4f(part->alpha * part->r, part->alpha * part->g, part->alpha * part->b, 1);
        mesh_draw(part);
    }
}

// A part with bones drawn this way is not posed again: without the programs it appears in whatever
// pose its current arrays last received.
void mesh_draw_lit_rigid(Mesh *model, const float eye[3], const float position[3],
                         const float rotation[9])
{
    mesh_draw_lit(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void mesh_draw_env_rigid(Mesh *model, const float eye[3], const float position[3],
                         const float rotation[9])
{
    mesh_draw_env(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

// --- POV-Ray export --------------------------------------------------------------------------

void mesh_write_pov(const Mesh *part, VfsStream *stream)
{
    // Only the current half of a part with bones is written, so the export shows its latest pose.
    // The texture coordinates of an environment-mapped part are likewise the last ones
    // mesh_env_coords stored.
    int n = part->vertex_count, t = part->triangle_count;
    stream_printf(stream, "mesh2 {\n");
    // Each list opens with its length, and its entries are separated by commas with none after the
    // last.
    stream_printf(stream, "\tvertex_vectors {\n\t\t%d\n", n);
    for (int i = 0; i < n; i++) {
        const float *p = &part->positions[3 * i];
        stream_printf(stream, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], i + 1 < n ? "," : "");
    }
    stream_printf(stream, "\t}\n\tnormal_vectors {\n\t\t%d\n", n);
    for (int i = 0; i < n; i++) {
        const float *v = &part->normals[3 * i];
        stream_printf(stream, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], i + 1 < n ? "," : "");
    }
    stream_printf(stream, "\t}\n\tuv_vectors {\n\t\t%d\n", n);
    for (int i = 0; i < n; i++) {
        const float *uv = &part->uvs[2 * i];
        stream_printf(stream, "\t\t<%f,%f>%s\n", uv[0], uv[1], i + 1 < n ? "," : "");
    }
    // There is one normal and one uv per vertex, in vertex order, so these indices serve for all
    // three lists and no separate index lists are written.
    stream_printf(stream, "\t}\n\tface_indices {\n\t\t%d\n", t);
    for (int i = 0; i < t; i++) {
        const int *c = &part->triangles[3 * i];
        stream_printf(stream, "\t\t<%d,%d,%d>%s\n", c[0], c[1], c[2], i + 1 < t ? "," : "");
    }
    stream_printf(stream, "\t}\n}\n");
}
