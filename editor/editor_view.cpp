// The editor view: pixel-to-world mapping, marker shapes, the overlays of the modes and the side
// panel, drawn each frame from the editor's state.
#include "editor/editor_view.h"

#include <math.h>
#include <stdio.h>

#include "bike/particle.h"
#include "editor/editor.h"
#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "engine/gfx/font.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/shader.h"
#include "engine/gfx/view.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/view_world.h"
#include "terrain/decals.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/terrain_draw.h"

// Maps window pixels to world units and draws the editor's top-down frame. The zoom, view centre
// and window height give one scale that picking, brushes and markers share, so what is drawn and
// what the mouse hits agree. editor_draw sets up the camera, then draws terrain, statues, the
// overlay of the current mode and the side panel. That order matters: the overlay relies on the
// world matrix, which the panel replaces with its own. Laying out the panel also refreshes or
// clears the item rectangles, so drawing it affects input as well as the picture.
static const float PI = 3.14159265358979f;
static const float DEGREES_PER_RADIAN = 57.29577951308232f;
static const float BLACK[4] = {0, 0, 0, 1};
static const float WHITE[4] = {1, 1, 1, 1};
static const float GREY[4] = {0.5f, 0.5f, 0.5f, 1};

// --- view mapping ----------------------------------------------------------------------------

static float editor_world_size(void)
{
    return g_editor.terrain ? g_editor.terrain->world_size : 0.0f;
}

// Held to at least 1, because the pixel size and the screen mapping divide by it.
static float editor_window_height(void)
{
    return g_window_height > 0 ? (float)g_window_height : 1.0f;
}

// World units that fit in the window's height. Each zoom step halves them: a 2048-unit world at
// zoom 3 shows 256.
float editor_view_span(void)
{
    return editor_world_size() / exp2f((float)g_editor_zoom.value);
}

// World units per pixel, the same on both axes: a span of 256 in a window 1024 pixels high gives
// 0.25.
float editor_pixel_size(void)
{
    return editor_view_span() / editor_window_height();
}

// One marker unit is a hundredth of the visible height, so markers keep their screen size while
// zooming, but it never drops below one world unit. In a 2048-unit world zoom 3 gives 2.56, while
// zoom 5 would give 0.64 and is held to 1.
float editor_marker_scale(void)
{
    const float m = editor_world_size() * 0.01f / exp2f((float)g_editor_zoom.value);
    return m > 1.0f ? m : 1.0f;
}

// Equals the middle radius of the ring that editor_draw_ring_marker draws, so a click within about
// that ring hits the marker.
float editor_pick_radius(void)
{
    return 0.5f * editor_marker_scale();
}

// The Radius slider counts pixels, so the brush covers more ground when zoomed out: 40 pixels at
// 0.25 units each reach 10 units.
float editor_brush_radius(void)
{
    return (float)g_editor_radius.value * editor_pixel_size();
}

void editor_screen_to_world(float out[2], const float in[2])
{
    // Offsets are taken from the window's centre, which shows (view_x, view_z). Both axes are
    // divided by the height, since the span is defined by it. In a 1600 by 1024 window with a span
    // of 256, pixel x 1056 lies (1056 - 800) / 1024 * 256 = 64 units right of view_x.
    const float hw = (float)(g_window_width / 2), hh = (float)(g_window_height / 2);
    const float span = editor_view_span(), h = editor_window_height();
    const float x = (in[0] - hw) / h * span + g_editor.view_x;
    const float z = (in[1] - hh) / h * span + g_editor.view_z;
    // Written only after both inputs are read, because editor_cursor_world passes the same array
    // as input and output.
    out[0] = x;
    out[1] = z;
}

void editor_cursor_pos(float out[2])
{
    out[0] = (float)g_cursor_x;
    out[1] = (float)g_cursor_y;
}

void editor_cursor_world(float out[2])
{
    editor_cursor_pos(out);
    editor_screen_to_world(out, out);
}

// --- shapes ----------------------------------------------------------------------------------

void editor_draw_ring(float cx, float cz, float radius, float width)
{
    // The width straddles the radius: radius 0.5 with width 0.25 fills from 0.375 to 0.625.
    const float inner = radius - width * 0.5f, outer = radius + width * 0.5f;
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k <= 64; k++) {
        // The remainder brings the 65th pair back to angle 0 exactly, so the strip closes without
        // a rounding gap.
        const float a = (float)(k % 64) * (2.0f * PI / 64.0f);
        const float s = sinf(a), c = cosf(a);
        glVertex3f(cx + s * inner, 0.0f, cz + c * inner);
        glVertex3f(cx + s * outer, 0.0f, cz + c * outer);
    }
    glEnd();
}

static void editor_quad(const float v[4][2])
{
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++)
        glVertex3f(v[k][0], 0.0f, v[k][1]);
    glEnd();
}

// Draws an arrow from the origin along -z: a is the radius of the rings at both ends, b the
// distance between their centres and c the stroke width. The shaft runs between the rings' facing
// sides, from z = -a to a - b, and the two barbs start where it meets the far ring.
void editor_draw_arrow(float a, float b, float c)
{
    editor_draw_ring(0.0f, 0.0f, a, c);
    editor_draw_ring(0.0f, -b, a, c);
    // The barbs run at 45 degrees. Moving an edge by half the stroke width across such a line
    // shifts it by c * sqrt(2) / 2 along an axis, so the barbs come out as thick as the shaft.
    const float e = c * 1.4142135f / 2.0f;
    const float bar[4][2] = {{c / 2, -a}, {c / 2, a - b}, {-c / 2, a - b}, {-c / 2, -a}};
    const float left[4][2] = {
        {0, a - b + e}, {0, a - b - e}, {-b / 4 - e, a - 3 * b / 4}, {-b / 4, a - 3 * b / 4 + e}};
    // The mirror image of the left barb, with the corners reordered so that all three quads keep
    // the same winding.
    const float right[4][2] = {
        {0, a - b - e}, {0, a - b + e}, {b / 4, a - 3 * b / 4 + e}, {b / 4 + e, a - 3 * b / 4}};
    editor_quad(bar);
    editor_quad(left);
    editor_quad(right);
}

void editor_draw_ring_marker(float x, float z, const float outline[4], const float fill[4])
{
    // The outline ring goes down first and the narrower fill ring over it, which leaves a rim of
    // 0.0625 marker units on each side. This needs a depth function that lets the later drawing
    // win, as editor_draw sets for the overlays.
    const float m = editor_marker_scale();
    glColor4fv(outline);
    editor_draw_ring(x, z, 0.5f * m, 0.375f * m);
    glColor4fv(fill);
    editor_draw_ring(x, z, 0.5f * m, 0.25f * m);
}

void editor_draw_arrow_marker(float x, float z, float yaw, const float outline[4],
                              const float fill[4])
{
    const float m = editor_marker_scale();
    glPushMatrix();
    glTranslatef(x, 0.0f, z);
    // GL takes degrees while yaw is in radians. At yaw 0 the arrow points along -z, up the screen,
    // and a positive yaw turns its tip towards -x.
    glRotatef(yaw * DEGREES_PER_RADIAN, 0.0f, 1.0f, 0.0f);
    glScalef(m, m, m);
    glColor4fv(outline);
    editor_draw_arrow(0.5f, 4.0f, 0.375f);
    glColor4fv(fill);
    editor_draw_arrow(0.5f, 4.0f, 0.25f);
    glPopMatrix();
}

void editor_draw_circle(float cx, float cz, float radius)
{
    // The loop closes itself, so 64 vertices suffice and the first angle isn't repeated.
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 64; k++) {
        const float a = (float)k * (2.0f * PI / 64.0f);
        glVertex3f(cx + radius * sinf(a), 0.0f, cz + radius * cosf(a));
    }
    glEnd();
}

// The vertices of an arc of radius r around (cx, cz) from angle a0 to a1, one every pi/32 and one
// exactly on a1.
static void editor_arc_vertices(float cx, float cz, float r, float a0, float a1)
{
    // Angles run from +z towards +x, as in the circles above. The caller must have glBegin open,
    // and this lets several arcs join into one outline. If a1 is not above a0, only the final
    // vertex is emitted.
    const float step = PI / 32.0f;
    for (int k = 0; a0 + (float)k * step < a1; k++) {
        const float a = a0 + (float)k * step;
        glVertex3f(cx + r * sinf(a), 0.0f, cz + r * cosf(a));
    }
    glVertex3f(cx + r * sinf(a1), 0.0f, cz + r * cosf(a1));
}

// --- markers of the modes --------------------------------------------------------------------

void editor_draw_gradient(int index)
{
    const EditorGradient *g = (const EditorGradient *)util_array_at(&g_editor.gradients, index);
    if (!g)
        return;
    const int selected = index == g_editor.sel_gradient;
    // Only the selected gradient in placement mode is opaque. The others, and all of them in the
    // other modes, stay faint as a backdrop.
    const float alpha = selected && g_editor.mode == MODE_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
    const float m = editor_marker_scale();
    // Saves the blend and texture state that this changes, so the caller's settings return at
    // glPopAttrib. The current colour isn't in these groups, so whatever is drawn next must set
    // its own.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);

    glColor4f(1, 1, 1, alpha);
    glBegin(GL_LINES);
    glVertex3f(g->start_x, 0, g->start_z);
    glVertex3f(g->end_x, 0, g->end_z);
    glVertex3f(g->start_x - 2 * m, 0, g->start_z);
    glVertex3f(g->start_x + 2 * m, 0, g->start_z);
    glVertex3f(g->start_x, 0, g->start_z - 2 * m);
    glVertex3f(g->start_x, 0, g->start_z + 2 * m);
    glEnd();

    const float outline[4] = {0, 0, 0, alpha}, fill[4] = {1, 1, 1, alpha};
    editor_draw_ring_marker(g->start_x, g->start_z, outline, fill);
    editor_draw_ring_marker(g->end_x, g->end_z, outline, fill);

    if (selected) {
        // The circle normally passes through the gradient's end. In edit mode with a point
        // selected it shows that point's distance from the start instead, and a selection index
        // that names no point draws no circle.
        float radius = hypotf(g->end_x - g->start_x, g->end_z - g->start_z);
        int draw = 1;
        if (g_editor.mode == MODE_GRADIENT_EDIT && g_editor.sel_point >= 0) {
            const ProfilePoint *p =
                (const ProfilePoint *)util_array_at(&g->points, g_editor.sel_point);
            if (p)
                radius = p->distance;
            else
                draw = 0;
        }
        if (draw) {
            glColor4f(1, 1, 1, 0.25f);
            editor_draw_circle(g->start_x, g->start_z, radius);
        }
    }
    glPopAttrib();
}

void editor_draw_billboard_marker(const Billboard *b, const float colour_a[3],
                                  const float colour_b[3])
{
    const float a[4] = {colour_a[0], colour_a[1], colour_a[2], 1};
    const float c[4] = {colour_b[0], colour_b[1], colour_b[2], 1};
    glColor4fv(a);
    // Height times aspect is the billboard's width, so the circle is the area it sweeps when
    // turned about its centre: height 4 and aspect 2 give a radius of 4. Circle and ring fill use
    // colour_a, the ring's outline colour_b.
    editor_draw_circle(b->x, b->z, b->height * b->aspect * 0.5f);
    editor_draw_ring_marker(b->x, b->z, c, a);
}

void editor_draw_statue_wires(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor4fv(BLACK);
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, i);
        if (!st->model)
            continue;
        const float *o = st->orientation;
        // Column-major for GL: the orientation's rows become columns.
        const float matrix[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0,
                                  o[2], o[5], o[8], 0, 0,    0,    0,    1};
        glPushMatrix();
        glTranslatef(st->x, st->y, st->z);
        glMultMatrixf(matrix);
        // A model is a chain of mesh parts that share the statue's one transform, so the matrix is
        // popped only after the last part.
        for (const Mesh *part = st->model; part; part = part->next)
            mesh_draw_wire(part);
        glPopMatrix();
    }
}

// 1 when two decals show the same texture (same image and same texture name).
static int editor_same_decal_texture(const TerrainDecal *a, const TerrainDecal *b)
{
    return a->image == b->image && a->texture == b->texture;
}

static int editor_decal_in_set(int index)
{
    // A linear search, run for each drawn decal other than the selected one, so its cost grows
    // with the size of the set.
    for (int i = 0; i < g_editor.decal_set.count; i++) {
        if (*(const int *)util_array_at(&g_editor.decal_set, i) == index)
            return 1;
    }
    return 0;
}

void editor_draw_decal_markers(void)
{
    Terrain *t = g_editor.terrain;
    if (!t || t->decal_list.count == 0)
        return;
    float c[2];
    editor_cursor_world(c);
    // The query takes a square of 200 units around the cursor and the loop trims it to a circle: a
    // decal 90 units off on both axes is about 127 away and is skipped.
    DynArray *found = terrain_query_decals(t, c[0] - 100, c[1] - 100, c[0] + 100, c[1] + 100);
    if (!found)
        return;
    const TerrainDecal *selected =
        (const TerrainDecal *)util_array_at(&t->decal_list, g_editor.sel_decal);
    const int hide_different = g_editor_hide_different.current == 1;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int i = 0; i < found->count; i++) {
        const int index = *(const int *)util_array_at(found, i);
        const TerrainDecal *d = (const TerrainDecal *)util_array_at(&t->decal_list, index);
        if (!d || hypotf(d->x - c[0], d->z - c[1]) > 100.0f)
            continue;
        // With no decal selected there is nothing to match, so hiding different decals then hides
        // every marker.
        if (hide_different && !(selected && editor_same_decal_texture(d, selected)))
            continue;
        // The selection is tested before the set, so a selected decal that also belongs to the set
        // still shows as selected.
        if (index == g_editor.sel_decal)
            editor_draw_arrow_marker(d->x, d->z, d->angle, BLACK, WHITE);
        else if (editor_decal_in_set(index))
            editor_draw_arrow_marker(d->x, d->z, d->angle, BLACK, GREY);
        else
            editor_draw_arrow_marker(d->x, d->z, d->angle, GREY, BLACK);
    }
}

void editor_draw_brush(const float p[2])
{
    const float R = editor_brush_radius();
    const float focus = (float)g_editor_focus.value;
    glDisable(GL_TEXTURE_2D);
    glColor4fv(WHITE);
    const float radii[2] = {focus * R, R};
    // A focus of zero would put the inner ring on a single point, so only the outer one is drawn
    // then.
    for (int k = focus > 0.0f ? 0 : 1; k < 2; k++) {
        const float r = radii[k];
        // A negative line_anchor_x means that no line is being drawn. With an anchor the outline
        // becomes a capsule around the segment from anchor to cursor, the region within the brush
        // radius of the line.
        if (g_editor.line_anchor_x >= 0.0f) {
            const float ax = g_editor.line_anchor_x, az = g_editor.line_anchor_z;
            const float th = atan2f(ax - p[0], az - p[1]);
            glBegin(GL_LINE_LOOP);
            // th points from the cursor to the anchor. This half circle faces away from the anchor
            // and the next one faces away from the cursor. The first ends on the side where the
            // second starts, so the line loop supplies both straight sides.
            editor_arc_vertices(p[0], p[1], r, th + PI / 2, th + 3 * PI / 2);
            editor_arc_vertices(ax, az, r, th - PI / 2, th + PI / 2);
            glEnd();
        } else {
            editor_draw_circle(p[0], p[1], r);
        }
    }
}

void editor_draw_profile_segment(int i)
{
    // Emits the start of segment i and, on a curve, samples along it, but never the segment's end,
    // which the call for i + 1 supplies. The caller must have glBegin open and call it in index
    // order.
    const EditorGradient *g = editor_selected_gradient();
    if (!g || i < 0 || i >= g->points.count)
        return;
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    const SegmentType *types = (const SegmentType *)g->types.data;
    // types[i] describes the stretch from point i to i + 1, so the last point has no curve to
    // follow and is emitted as a plain vertex.
    if (i + 1 < g->points.count && types[i] == SEGMENT_CURVE) {
        const float d0 = p[i].distance, d1 = p[i + 1].distance;
        // Two points at one distance have no length to divide by in the curve fraction below.
        if (!(d1 > d0))
            return;
        for (int k = 0;; k++) {
            // Computed from k rather than summed, so rounding errors don't build up. Points at 10
            // and 11 give samples at 10, 10.25, 10.5 and 10.75.
            const float d = d0 + 0.25f * (float)k;
            if (!(d < d1))
                break;
            glVertex3f(d, 0.0f, -editor_profile_curve(i, (d - d0) / (d1 - d0)));
        }
    } else {
        glVertex3f(p[i].distance, 0.0f, -p[i].height);
    }
}

// The profile graph of the selected gradient at its start: distance along +x, height up the
// screen (-z), one world unit per unit.
static void editor_draw_profile_graph(const EditorGradient *g)
{
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    const int n = g->points.count;
    // Needs at least one point. editor_draw_overlay checks the count before calling.
    const float first = p[0].distance, last = p[n - 1].distance;
    glPushMatrix();
    glTranslatef(g->start_x, 0.0f, g->start_z);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.25f);
    const float back[4][2] = {{first, -100}, {last, -100}, {last, 0}, {first, 0}};
    editor_quad(back);

    // Coarse grid every 10 units, then the fine grid every 2.5 units, fainter.
    const float steps[2] = {10.0f, 2.5f}, alphas[2] = {0.25f, 0.0625f};
    for (int pass = 0; pass < 2; pass++) {
        const float step = steps[pass];
        glColor4f(0, 0, 0, alphas[pass]);
        glBegin(GL_LINES);
        // Adding 0.5 makes the conversion round instead of truncate: steps of 10 and 2.5 give 10
        // and 40 intervals, hence 11 and 41 lines.
        const int across = (int)(100.0f / step + 0.5f);
        for (int k = 0; k <= across; k++) {
            glVertex3f(first, 0, -step * (float)k);
            glVertex3f(last, 0, -step * (float)k);
        }
        // Vertical lines count from the first point, not from a multiple of the step, and stop at
        // the last: a profile 12 units long gets coarse lines at 0 and 10 from its start.
        for (int k = 0;; k++) {
            const float d = first + step * (float)k;
            if (d > last)
                break;
            glVertex3f(d, 0, 0);
            glVertex3f(d, 0, -100);
        }
        glEnd();
    }

    glDisable(GL_BLEND);
    glColor4fv(BLACK);
    glBegin(GL_LINE_LOOP);
    // The outline starts and ends on the baseline, so the closing line of the loop runs along
    // height 0.
    glVertex3f(first, 0, 0);
    for (int i = 0; i < n; i++)
        editor_draw_profile_segment(i);
    glVertex3f(last, 0, 0);
    glEnd();
    glPopMatrix();

    // The matrix is already popped, so the start is added by hand. Height counts towards -z here,
    // the same mapping that drag_profile_point inverts when a point is dragged.
    for (int i = 0; i < n; i++) {
        if (i == g_editor.sel_point)
            editor_draw_ring_marker(g->start_x + p[i].distance, g->start_z - p[i].height, BLACK,
                                    WHITE);
        else
            editor_draw_ring_marker(g->start_x + p[i].distance, g->start_z - p[i].height, GREY,
                                    BLACK);
    }
}

void editor_draw_checkpoints(void)
{
    glDisable(GL_TEXTURE_2D);
    for (int k = 0; k < g_checkpoint_count; k++) {
        const Checkpoint *cp = &g_checkpoints[k];
        const float x = cp->position[0], z = cp->position[2], r = cp->radius;
        const float dx = cp->direction[0], dz = cp->direction[2];
        const int selected = k == g_editor.sel_gate;
        glColor4fv(selected ? WHITE : BLACK);
        // The heading of the gate on the map. The arc covers 90 degrees to each side of it, and
        // the loop closes it with the diameter, giving a half disc that bulges towards the
        // heading.
        const float th = atan2f(dx, dz);
        glBegin(GL_LINE_LOOP);
        editor_arc_vertices(x, z, r, th - PI / 2, th + PI / 2);
        glEnd();
        const float *outline = selected ? BLACK : GREY, *fill = selected ? WHITE : BLACK;
        editor_draw_ring_marker(x, z, outline, fill);
        // A gate aimed straight up or down has no front point on the map.
        const float len = hypotf(dx, dz);
        // The direction need not have unit length, so it is divided by its length here: direction
        // (3, 4) with radius 10 puts the front marker at (+6, +8). The test also rejects lengths
        // that are infinite or not a number.
        if (len > 0.0f && isfinite(len))
            editor_draw_ring_marker(x + r * dx / len, z + r * dz / len, outline, fill);
    }
    // A second pass, so that no gate's ring covers another gate's number.
    for (int k = 0; k < g_checkpoint_count; k++) {
        const float *pos = g_checkpoints[k].position;
        char number[16];
        snprintf(number, sizeof number, "%d", k);
        glPushMatrix();
        glTranslatef(pos[0], pos[1], pos[2]);
        // Lays the text flat on the ground, its top towards -z, so that it reads upright from
        // above. Its size is fixed in world units and, unlike the markers, grows on screen with
        // the zoom.
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glScalef(25.0f, 25.0f, 25.0f);
        font_draw(number);
        glPopMatrix();
    }
}

static void editor_draw_snap_cell(const float c[2])
{
    const Terrain *t = g_editor.terrain;
    const float want = exp2f((float)g_editor_strength.value);
    float g = t->spacing;
    // Doubles the grid spacing until it reaches 2 to the power of the Strength slider: spacing 2
    // and strength 3.5, about 11.3, give a cell of 16. The count bounds the loop in case the
    // target is never reached.
    for (int i = 0; i < 64 && g < want; i++)
        g *= 2.0f;
    // Rounding down rather than towards zero keeps the cells aligned on both sides of the origin:
    // with g = 16, 37 falls in 32..48 and -3 in -16..0.
    const float x0 = floorf(c[0] / g) * g, z0 = floorf(c[1] / g) * g;
    glDisable(GL_TEXTURE_2D);
    glColor4fv(WHITE);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0 + g, 0, z0);
    glVertex3f(x0 + g, 0, z0 + g);
    glVertex3f(x0, 0, z0 + g);
    glEnd();
}

static void editor_draw_all_gradients(void)
{
    for (int i = 0; i < g_editor.gradients.count; i++)
        editor_draw_gradient(i);
}

static void editor_draw_overlay(const float c[2])
{
    // Everything below is in world coordinates and expects the matrix that editor_draw has set up.
    static const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f};
    switch (g_editor.mode) {
    case MODE_RAISE:
    case MODE_LOWER:
    case MODE_SMOOTH:
    case MODE_SMUDGE:
    case MODE_TILEMAP_EDIT:
        editor_draw_brush(c);
        break;
    case MODE_SNAP:
        editor_draw_snap_cell(c);
        break;
    case MODE_GRADIENT_LINEAR_PAINT:
    case MODE_GRADIENT_LINEAR_ADD:
    case MODE_GRADIENT_RADIAL_PAINT:
    case MODE_GRADIENT_RADIAL_ADD:
        editor_draw_all_gradients();
        editor_draw_brush(c);
        break;
    case MODE_GRADIENT_PLACEMENT:
        editor_draw_all_gradients();
        break;
    case MODE_GRADIENT_EDIT:
        // With no gradient selected there is no profile to edit, and this mode then leaves out the
        // other gradients as well.
        if (const EditorGradient *g = editor_selected_gradient()) {
            editor_draw_all_gradients();
            if (g->points.count > 0)
                editor_draw_profile_graph(g);
        }
        break;
    case MODE_TIMING_GATE:
        editor_draw_checkpoints();
        break;
    case MODE_BILLBOARDS: {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        // Billboards before the user's own get no marker here. A negative start index counts as 0.
        const int first = g_user_billboards_start > 0 ? g_user_billboards_start : 0;
        for (int i = first; i < g_billboards.count; i++)
            editor_draw_billboard_marker((const Billboard *)util_array_at(&g_billboards, i), black,
                                         grey);
        // Drawn a second time after the rest, so that neighbouring markers can't cover the
        // selection.
        if (const Billboard *b =
                (const Billboard *)util_array_at(&g_billboards, g_editor.sel_billboard))
            editor_draw_billboard_marker(b, white, black);
        break;
    }
    case MODE_STATUES:
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        for (int i = 0; i < g_statues.count; i++) {
            const Statue *st = (const Statue *)util_array_at(&g_statues, i);
            if (i == g_editor.sel_statue)
                editor_draw_arrow_marker(st->x, st->z, st->yaw, BLACK, WHITE);
            else
                editor_draw_arrow_marker(st->x, st->z, st->yaw, GREY, BLACK);
        }
        break;
    case MODE_DECALS:
        editor_draw_decal_markers();
        break;
    }
}

// --- side panel ------------------------------------------------------------------------------

const char *editor_switch_point_text(int gate)
{
    int timed = 0, untimed = 0;
    // The gate list holds the first lap's entries followed by those of the later laps, so the
    // count is the sum of both. Without a list the loop doesn't run and the gate reads as not
    // referenced.
    const int entries = g_lap_gates ? g_firstlap_gates + g_lap_gate_count : 0;
    for (int i = 0; i < entries; i++) {
        if (g_lap_gates[i] == gate)
            timed++;
        else if (g_lap_gates[i] == gate + TRACK_UNTIMED)
            untimed++;
    }
    if (timed > 0 && untimed > 0)
        return "Switch Point: Mixed";
    if (timed > 0)
        return "Switch Point: Yes";
    if (untimed > 0)
        return "Switch Point: No";
    return "Gate not referenced";
}

void editor_panel_transform(float units, UiVec2 *pen, UiVec2 *scale)
{
    // Cuts the window's height into `units` rows with the origin in the top left corner: 64 units
    // in a window 1024 pixels high make 16 pixels each. This overwrites the modelview matrix
    // without saving it.
    const float unit = 2.0f * g_view_half_height / units;
    const float px = (float)g_window_height / units;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-g_view_half_width, g_view_half_height, -1.0f);
    glScalef(unit, unit, unit);
    pen->x = pen->y = 0.0f;
    scale->x = px;
    // Negative because the pen's y falls as the layout moves down while pixel rows count up: at 16
    // pixels per unit, pen y -1.5 is pixel row 24.
    scale->y = -px;
}

// The pen position and pixel scale of the panel while it is laid out.
struct EditorPanelPen {
    UiVec2 pen;
    UiVec2 scale;
};

static const float PANEL_WIDTH = 20.0f;

static void editor_panel_row(EditorPanelPen *p, float step)
{
    ui_translate(&p->pen, 0.0f, -step);
}

static int editor_panel_hot(int index)
{
    // panel_focus is the index that editor_update finds under the mouse, so the indices used in
    // drawing must match the order of g_editor_panel_rects.
    return index == g_editor.panel_focus;
}

static void editor_panel_button(EditorPanelPen *p, UiButton *b, int index, int shown)
{
    // A hidden item takes no row, and its rectangle is cleared so that the place it had in another
    // mode doesn't remain behind as a target for the mouse.
    if (!shown) {
        ui_rect_clear(&b->rect);
        return;
    }
    editor_panel_row(p, 1.5f);
    ui_draw_button(b, editor_panel_hot(index), p->pen, p->scale, PANEL_WIDTH, 0.5f);
}

static void editor_panel_slider(EditorPanelPen *p, UiSlider *s, int index, int shown)
{
    // Hidden sliders follow the same rule as hidden buttons: no row and no rectangle.
    if (!shown) {
        ui_rect_clear(&s->rect);
        return;
    }
    editor_panel_row(p, 1.5f);
    ui_draw_slider(s, editor_panel_hot(index), p->pen, p->scale, PANEL_WIDTH, 0.0f, 0.5f);
}

static void editor_panel_choice(EditorPanelPen *p, UiChoice *c, int index, int shown)
{
    if (!shown) {
        ui_rect_clear(&c->rect);
        return;
    }
    editor_panel_row(p, 1.5f);
    ui_draw_choice(c, editor_panel_hot(index), p->pen, p->scale, PANEL_WIDTH, 0.0f, 0.5f);
}

static void editor_panel_text(EditorPanelPen *p, const char *text)
{
    editor_panel_row(p, 1.5f);
    ui_draw_text_box(text, &g_ui_color_label_text, &g_ui_color_label_box, PANEL_WIDTH, 0.0f);
}

// The selected tile's texture under the "Tile" row, four units square.
static void editor_panel_tile_preview(EditorPanelPen *p)
{
    const Terrain *t = g_editor.terrain;
    int tile = (int)g_editor_tile.value;
    // Keeps the slider's value within a byte, the range a tile map entry can hold, before it
    // indexes the texture table.
    tile = tile < 0 ? 0 : tile > 255 ? 255 : tile;
    // The quad is drawn upwards from the pen, so moving down 4.5 for a picture 4 units high leaves
    // a gap of half a unit above it.
    ui_translate(&p->pen, 0.5f, -4.5f);
    glPushMatrix();
    glScalef(4.0f, 4.0f, 4.0f);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    // GL_DECAL shows the texture without tinting it by the current colour. Modulate is set again
    // below so that later drawing is tinted as usual.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, t ? (GLuint)t->tile_texture[tile] : 0);
    glColor4fv(WHITE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    // Only the indent is undone. The pen stays at the picture's lower edge, so the next row lands
    // below it.
    ui_translate(&p->pen, -0.5f, 0.0f);
}

static void editor_draw_panel(const float c[2])
{
    const int mode = g_editor.mode;
    const float h = (float)g_window_height;
    EditorPanelPen p;
    editor_panel_transform(64.0f, &p.pen, &p.scale);

    UiRect *area = &g_editor_panel_area.rect;
    area->left = 0;
    area->top = 0;
    // The rectangle is in pixels while the layout is in units: a window 1024 pixels high gives 20
    // * 1024 / 64 = 320.
    area->right = (int)(PANEL_WIDTH * h / 64.0f);
    area->bottom = g_window_height;

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex3f(0, 0, 0);
    glVertex3f(0, -64, 0);
    glVertex3f(21, -64, 0);
    glVertex3f(21, 0, 0);
    // the soft edge
    glVertex3f(21, 0, 0);
    glVertex3f(21, -64, 0);
    // The colour changes halfway through the quad, so the shading fades from half opaque at 21
    // units to clear at 21.25.
    glColor4f(0, 0, 0, 0);
    glVertex3f(21.25f, -64, 0);
    glVertex3f(21.25f, 0, 0);
    glEnd();
    glDisable(GL_BLEND);

    ui_translate(&p.pen, 0.5f, 0.0f);
    for (int i = 0; i < EDITOR_MODE_COUNT; i++) {
        editor_panel_row(&p, 1.5f);
        // The mode buttons take panel indices from 0 up, equal to their mode numbers, so the
        // current mode can be kept lit by comparing the two.
        ui_draw_button(&g_editor_mode_buttons[i], editor_panel_hot(i) || i == mode, p.pen, p.scale,
                       PANEL_WIDTH, 0.5f);
    }
    editor_panel_choice(&p, &g_editor_submode, EDITOR_PANEL_SUBMODE, 1);
    editor_panel_button(&p, &g_editor_save, EDITOR_PANEL_SAVE, 1);
    editor_panel_slider(&p, &g_editor_zoom, EDITOR_PANEL_ZOOM, 1);
    editor_panel_slider(&p, &g_editor_strength, EDITOR_PANEL_STRENGTH, 1);
    editor_panel_slider(&p, &g_editor_focus, EDITOR_PANEL_FOCUS, 1);
    editor_panel_slider(&p, &g_editor_radius, EDITOR_PANEL_RADIUS, 1);

    char text[128];
    const float R = editor_brush_radius();
    // World units, with the inner ring's radius in brackets, matching the two outlines of
    // editor_draw_brush.
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", R, (float)g_editor_focus.value * R);
    editor_panel_text(&p, text);
    // The slider holds an exponent: 3 reads as 8.000 and -1 as 0.500.
    snprintf(text, sizeof text, "Actual Strength: %.3f", exp2f((float)g_editor_strength.value));
    editor_panel_text(&p, text);

    const int billboards = mode == MODE_BILLBOARDS;
    // From here on, the rows of every mode are passed through on each frame, shown or not, since
    // the call for a hidden row is what clears its rectangle. Returning early for the current mode
    // would leave old rectangles in place.
    editor_panel_slider(&p, &g_editor_billboard_spacing, EDITOR_PANEL_BILLBOARD_SPACING,
                        billboards);
    editor_panel_slider(&p, &g_editor_height, EDITOR_PANEL_HEIGHT, billboards);
    if (billboards) {
        const Billboard *b =
            (const Billboard *)util_array_at(&g_billboards, g_editor.sel_billboard);
        editor_panel_text(&p, b && b->texture && b->name ? b->name : "[none]");
    }

    const int placement = mode == MODE_GRADIENT_PLACEMENT;
    editor_panel_button(&p, &g_editor_new_gradient, EDITOR_PANEL_NEW_GRADIENT, placement);
    editor_panel_button(&p, &g_editor_copy_gradient, EDITOR_PANEL_COPY_GRADIENT, placement);
    const EditorGradient *g = editor_selected_gradient();
    if (placement && g) {
        snprintf(text, sizeof text, "Length: %.2f",
                 hypotf(g->end_x - g->start_x, g->end_z - g->start_z));
        editor_panel_text(&p, text);
    }

    const int edit = mode == MODE_GRADIENT_EDIT;
    editor_panel_choice(&p, &g_editor_segment_type, EDITOR_PANEL_SEGMENT_TYPE, edit);
    editor_panel_slider(&p, &g_editor_granularity, EDITOR_PANEL_GRANULARITY, edit);
    if (edit)
        editor_panel_row(&p, 1.5f); // a wider gap before the profile commands
    editor_panel_button(&p, &g_editor_set_from_terrain, EDITOR_PANEL_SET_FROM_TERRAIN, edit);
    editor_panel_button(&p, &g_editor_flatten, EDITOR_PANEL_FLATTEN, edit);
    const ProfilePoint *point =
        g ? (const ProfilePoint *)util_array_at(&g->points, g_editor.sel_point) : nullptr;
    if (edit && point) {
        // Reads the type at the point's own index, so the points and types lists must stay in
        // step. Dragging a point past its neighbour removes the entry from both for that reason.
        const SegmentType type = *(const SegmentType *)util_array_at(&g->types, g_editor.sel_point);
        // On a curve the slope is asked for at the selected point, otherwise at the one after it:
        // point 2 followed by a straight segment asks for 3.
        const int at = type == SEGMENT_CURVE ? g_editor.sel_point : g_editor.sel_point + 1;
        snprintf(text, sizeof text, "Slope: %.3f", editor_profile_slope(at));
        editor_panel_text(&p, text);
        snprintf(text, sizeof text, "Height: %.2f", point->height);
        editor_panel_text(&p, text);
    }

    const int gates = mode == MODE_TIMING_GATE;
    if (gates)
        editor_panel_text(&p, editor_switch_point_text(g_editor.sel_gate));
    editor_panel_button(&p, &g_editor_set_switch, EDITOR_PANEL_SET_SWITCH, gates);
    editor_panel_button(&p, &g_editor_clear_switch, EDITOR_PANEL_CLEAR_SWITCH, gates);

    const int tiles = mode == MODE_TILEMAP_EDIT;
    editor_panel_slider(&p, &g_editor_tile, EDITOR_PANEL_TILE, tiles);
    if (tiles)
        editor_panel_tile_preview(&p);

    editor_panel_button(&p, &g_editor_snap_to_gradient, EDITOR_PANEL_SNAP_TO_GRADIENT,
                        mode == MODE_STATUES);

    const int decals = mode == MODE_DECALS;
    editor_panel_slider(&p, &g_editor_decal_spacing, EDITOR_PANEL_DECAL_SPACING, decals);
    editor_panel_choice(&p, &g_editor_orientation, EDITOR_PANEL_ORIENTATION, decals);
    editor_panel_choice(&p, &g_editor_hide_different, EDITOR_PANEL_HIDE_DIFFERENT, decals);
    editor_panel_choice(&p, &g_editor_level, EDITOR_PANEL_LEVEL, decals);

    const float ground = g_editor.terrain ? terrain_height_at(g_editor.terrain, c[0], c[1]) : 0;
    // The cursor's world x, the ground height there and z, in that order. Without a terrain the
    // height reads 0.
    snprintf(text, sizeof text, "%.2f %.2f %.2f", c[0], ground, c[1]);
    editor_panel_text(&p, text);
    editor_panel_text(&p, g_editor.status ? g_editor.status : "");
}

// --- the frame -------------------------------------------------------------------------------

void editor_draw(void)
{
    Terrain *t = g_editor.terrain;
    if (!t)
        return;
    float c[2];
    editor_cursor_world(c);
    // The terrain's detail follows the cursor; no direction, so nothing is culled.
    t->camera_pos[0] = c[0];
    t->camera_pos[1] = 0.0f;
    t->camera_pos[2] = c[1];
    t->camera_dir[0] = t->camera_dir[1] = t->camera_dir[2] = 0.0f;
    for (int i = 0; i < 8; i++)
        terrain_update_textures(t);

    glViewport(0, 0, g_window_width, g_window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-g_view_half_width, g_view_half_width, -g_view_half_height, g_view_half_height, -1000,
            1000);
    if (g_gl_has_fragment_shader) {
        static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        gl_set_envmat(IDENTITY);
    }

    glEnable(GL_DEPTH_TEST);
    // With this function the depth test passes for everything, so what is drawn later covers what
    // came before. Only the statues below switch to a real comparison.
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Turns the world so that the view looks straight down: +x runs right, +z down the screen and
    // +y towards the viewer.
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, -1.0f, 0.0f);
    // Scales the visible span to the full height of the projection, 2 * g_view_half_height, so the
    // picture agrees with editor_screen_to_world. For a 2048-unit world at zoom 3 and a half
    // height of 1, k is 16 / 2048 = 1/128, and the 256-unit span becomes 2.
    const float k = exp2f((float)g_editor_zoom.value + 1.0f) * g_view_half_height / t->world_size;
    glScalef(k, k, k);
    glTranslatef(-g_editor.view_x, 0.0f, -g_editor.view_z);

    if (g_editor.mode == MODE_DECALS) {
        terrain_draw(t);
    } else {
        // Drawn from its tile textures only: the finer rings follow the cursor, not the view.
        const int detail = g_ground_texture_detail;
        g_ground_texture_detail = 6;
        terrain_draw(t);
        g_ground_texture_detail = detail;
    }

    const TrackLighting *l = &g_lighting;
    // The zero in the last place makes this a direction rather than a point. GL transforms it by
    // the modelview matrix in force at the glLightfv call, so it has to be set after the view
    // rotation for the sun to stay fixed to the world.
    const float position[4] = {l->sun_vector[0], l->sun_vector[1], l->sun_vector[2], 0};
    const float ambient[4] = {l->ambient[0], l->ambient[1], l->ambient[2], 1};
    const float sun[4] = {l->sun_color[0], l->sun_color[1], l->sun_color[2], 1};
    const float global[4] = {l->global_ambient[0], l->global_ambient[1], l->global_ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);

    // The statues overlap in height, so they need a real depth comparison. The alpha test drops
    // fragments below 0.75 outright, which keeps see-through parts of a texture from hiding what
    // lies beneath them.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.75f);
    editor_draw_statue_wires();
    static const float VIEWER[3] = {0.0f, 1000.0f, 0.0f};
    view_draw_statues(VIEWER);
    glDisable(GL_ALPHA_TEST);
    glDepthFunc(GL_ALWAYS);
    // The overlays are plain colours over the world.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);

    editor_draw_overlay(c);
    editor_draw_panel(c);
}
