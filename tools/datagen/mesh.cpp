// Data generator: model parts, the solids they are built from and their ".zv" text.
#include "tools/datagen/mesh.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

// Builds models from simple solids and writes them out as text. Tubes, boxes, blobs, tori and
// slabs all append vertices and triangles to a part through add_vertex and add_triangle, and the
// curved ones sample a surface function over a grid. Solids supply outward normals, and triangle
// winding is derived from those. A model is created first, then its parts, then their solids; bone
// weights come after the solids, because weighing visits just the vertices present at that moment,
// and encoding comes last.
static const float PI = 3.14159265358979f;

static void sub3(const float a[3], const float b[3], float out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = a[k] - b[k];
}

static void cross3(const float a[3], const float b[3], float out[3])
{
    // The results wait in locals until all three are known, so `out` may be the same array as `a`
    // or `b`.
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
          z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

static float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Scales v to unit length in place and returns its former length. A zero vector stays as it is and
// gives 0, which dg_mesh_tube uses to detect coinciding ends.
static float norm3(float v[3])
{
    float l = sqrtf(dot3(v, v));
    if (l > 0)
        for (int k = 0; k < 3; k++)
            v[k] /= l;
    return l;
}

// Two unit vectors that make a right-handed frame (u, v, d) with the unit vector d.
static void frame_of(const float d[3], float u[3], float v[3])
{
    float h[3] = {1, 0, 0};
    // The helper axis must not be nearly parallel to d, or the cross product shrinks towards zero.
    // Switching at 0.7 keeps its length at about 0.7 or more. For d = (0, 1, 0) the helper stays
    // (1, 0, 0), giving u = (0, 0, 1) and v = (1, 0, 0).
    if (fabsf(d[0]) > 0.7f) {
        h[0] = 0;
        h[1] = 1;
    }
    cross3(h, d, u);
    norm3(u);
    cross3(d, u, v);
}

DgModel dg_mesh_model(int bones, int skin_width, int skin_height)
{
    DgModel m;
    m.bones = bones;
    m.skin_width = skin_width;
    m.skin_height = skin_height;
    return m;
}

int dg_mesh_add_part(DgModel *model, float shininess, float alpha, float r, float g, float b)
{
    DgPart p;
    p.shininess = shininess;
    p.alpha = alpha;
    p.rgb[0] = r;
    p.rgb[1] = g;
    p.rgb[2] = b;
    model->parts.push_back(p);
    // Callers get an index because it still holds after further parts are added, when a pointer to
    // the part may not.
    return (int)model->parts.size() - 1;
}

static int add_vertex(DgPart *p, const float pos[3], const float normal[3], float u, float v)
{
    DgVertex vx;
    // Clearing the whole vertex also zeroes its bone weights, so a vertex that is never weighed is
    // encoded with zeros.
    memset(&vx, 0, sizeof vx);
    memcpy(vx.pos, pos, sizeof vx.pos);
    memcpy(vx.normal, normal, sizeof vx.normal);
    // Surface functions can pass normals of any nonzero length, since they are made unit length
    // here.
    norm3(vx.normal);
    vx.uv[0] = u;
    vx.uv[1] = v;
    p->vertices.push_back(vx);
    return (int)p->vertices.size() - 1;
}

// Adds a triangle wound counter-clockwise about its vertices' normals (the solids give outward
// normals, so the winding follows from them); slivers of no area are left out.
static void add_triangle(DgPart *p, int a, int b, int c)
{
    const DgVertex &va = p->vertices[(size_t)a], &vb = p->vertices[(size_t)b],
                   &vc = p->vertices[(size_t)c];
    float e1[3], e2[3], n[3];
    sub3(vb.pos, va.pos, e1);
    sub3(vc.pos, va.pos, e2);
    cross3(e1, e2, n);
    // n is twice the triangle's area long, so this drops areas below about 5e-8. That removes the
    // collapsed halves of quads at cone tips and blob poles; their vertices stay in the part.
    if (dot3(n, n) < 1e-14f)
        return;
    float sum[3];
    for (int k = 0; k < 3; k++)
        sum[k] = va.normal[k] + vb.normal[k] + vc.normal[k];
    // The summed vertex normals decide which side is out; if the face normal points against them,
    // swapping two corners reverses the winding. Callers therefore need not order corners, but
    // wrong normals would turn the face inside out.
    if (dot3(n, sum) < 0)
        std::swap(b, c);
    p->triangles.push_back(a);
    p->triangles.push_back(b);
    p->triangles.push_back(c);
}

// A grid of (nu + 1) x (nv + 1) vertices from a surface function, joined by quads.
template <typename F>
static void add_grid(DgPart *p, int nu, int nv, const DgUvRect &uv, F surface)
{
    int first = (int)p->vertices.size();
    for (int j = 0; j <= nv; j++)
        for (int i = 0; i <= nu; i++) {
            float pos[3], n[3];
            surface((float)i / nu, (float)j / nv, pos, n);
            add_vertex(p, pos, n, uv.x0 + (uv.x1 - uv.x0) * i / nu,
                       uv.y0 + (uv.y1 - uv.y0) * j / nv);
        }
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            // Vertices run along u first, so the next row starts nu + 1 later. With nu = 8 the
            // first quad is a = 0, b = 1, c = 9, d = 10 relative to `first`. On closed surfaces
            // the last column repeats the first one's positions with its own texture coordinate,
            // so the skin does not run backwards across the seam.
            int a = first + j * (nu + 1) + i, b = a + 1, c = a + nu + 1, d = c + 1;
            add_triangle(p, a, b, d);
            add_triangle(p, a, d, c);
        }
}

static void add_cap(DgPart *p, const float centre[3], const float normal[3], const float u[3],
                    const float v[3], float radius, int sides, float cu, float cv)
{
    // The cap has its own vertices rather than sharing the tube's rim, because its flat normal
    // differs from the side's. They all take one texture point, so the cap shows a single skin
    // colour.
    int c = add_vertex(p, centre, normal, cu, cv);
    int first = (int)p->vertices.size();
    for (int i = 0; i < sides; i++) {
        float t = 2 * PI * i / sides, pos[3];
        for (int k = 0; k < 3; k++)
            pos[k] = centre[k] + radius * (cosf(t) * u[k] + sinf(t) * v[k]);
        add_vertex(p, pos, normal, cu, cv);
    }
    for (int i = 0; i < sides; i++)
        add_triangle(p, c, first + i, first + (i + 1) % sides);
}

void dg_mesh_tube(DgPart *p, const float a[3], const float bb[3], float ra, float rb, int sides,
                  const DgUvRect &uv)
{
    float d[3];
    sub3(bb, a, d);
    float len = norm3(d);
    if (len <= 0)
        return;
    float u[3], v[3];
    frame_of(d, u, v);
    add_grid(p, sides, 1, uv, [&](float s, float t, float pos[3], float n[3]) {
        float ang = 2 * PI * s, r = ra + (rb - ra) * t;
        for (int k = 0; k < 3; k++) {
            float dir = cosf(ang) * u[k] + sinf(ang) * v[k];
            pos[k] = a[k] + d[k] * len * t + dir * r;
            // The normal is perpendicular to the slanting side, not just to the axis. With ra = 2,
            // rb = 1 and len = 1 it is dir + d, tilted 45 degrees towards the narrow end; with
            // equal radii it is purely radial.
            n[k] = dir * len + d[k] * (ra - rb);
        }
    });
    float cu = (uv.x0 + uv.x1) * 0.5f, cv = (uv.y0 + uv.y1) * 0.5f, back[3] = {-d[0], -d[1], -d[2]};
    // An end of radius 0 is a cone's tip and needs no cap.
    if (ra > 0)
        add_cap(p, a, back, u, v, ra, sides, cu, cv);
    if (rb > 0)
        add_cap(p, bb, d, u, v, rb, sides, cu, cv);
}

void dg_mesh_pipe(DgPart *p, const float *points, int count, float radius, int sides,
                  const DgUvRect &uv)
{
    for (int i = 0; i + 1 < count; i++)
        dg_mesh_tube(p, points + 3 * i, points + 3 * (i + 1), radius, radius, sides, uv);
    // Tubes meeting at an angle leave a wedge open on the outside of the bend, so a ball of the
    // same radius fills each inner point. The two outer ends are closed by the tubes' own caps.
    // Three points give two tubes and one ball; fewer than two give nothing.
    float r[3] = {radius, radius, radius};
    for (int i = 1; i + 1 < count; i++)
        dg_mesh_blob(p, points + 3 * i, r, 2.0f, std::max(4, sides / 2), sides, uv);
}

// The axis vectors are half extents, so the box reaches from centre - ax to centre + ax. They
// should be perpendicular, since each also serves as its face's normal. Every face has four
// vertices of its own for hard edges and shows the whole uv rectangle.
void dg_mesh_box(DgPart *p, const float centre[3], const float ax[3], const float ay[3],
                 const float az[3], const DgUvRect &uv)
{
    const float *axes[3] = {ax, ay, az};
    for (int f = 0; f < 6; f++) {
        int k = f / 2;
        float sign = f % 2 ? -1.0f : 1.0f;
        const float *n = axes[k], *s = axes[(k + 1) % 3], *t = axes[(k + 2) % 3];
        float normal[3] = {n[0] * sign, n[1] * sign, n[2] * sign};
        add_grid(p, 1, 1, uv, [&](float i, float j, float pos[3], float nn[3]) {
            for (int c = 0; c < 3; c++) {
                pos[c] = centre[c] + normal[c] + s[c] * (2 * i - 1) + t[c] * (2 * j - 1);
                nn[c] = normal[c];
            }
        });
    }
}

void dg_mesh_cube(DgPart *p, float cx, float cy, float cz, float hx, float hy, float hz,
                  const DgUvRect &uv)
{
    float c[3] = {cx, cy, cz}, ax[3] = {hx, 0, 0}, ay[3] = {0, hy, 0}, az[3] = {0, 0, hz};
    dg_mesh_box(p, c, ax, ay, az, uv);
}

// powf gives NaN for a negative base with a fractional exponent, so the power is taken of the
// magnitude and the sign put back.
static float signed_pow(float v, float e)
{
    return v < 0 ? -powf(-v, e) : powf(v, e);
}

void dg_mesh_blob(DgPart *p, const float centre[3], const float radii[3], float power, int rings,
                  int segments, const DgUvRect &uv)
{
    // Power 2 gives an ellipsoid, and higher powers bulge towards a box. On the equator at 45
    // degrees, power 2 puts x and z at 0.707 of their radii, while power 4 has e = 0.5 and puts
    // them at 0.841.
    float e = 2.0f / power;
    add_grid(p, segments, rings, uv, [&](float s, float t, float pos[3], float n[3]) {
        float lat = PI * (0.5f - t), lon = 2 * PI * s;
        float c = signed_pow(cosf(lat), e), y = signed_pow(sinf(lat), e);
        float unit[3] = {c * signed_pow(cosf(lon), e), y, c * signed_pow(sinf(lon), e)};
        for (int k = 0; k < 3; k++) {
            pos[k] = centre[k] + radii[k] * unit[k];
            // The gradient of |x/r|^p summed over the axes.
            n[k] = signed_pow(unit[k], power - 1.0f) / radii[k];
        }
        if (dot3(n, n) < 1e-12f) {
            for (int k = 0; k < 3; k++)
                n[k] = unit[k];
        }
    });
}

void dg_mesh_torus(DgPart *p, const float centre[3], const float axis[3], float R, float r,
                   int segments, int sides, int bumps, float bump, const DgUvRect &uv)
{
    float a[3] = {axis[0], axis[1], axis[2]}, u[3], v[3];
    norm3(a);
    frame_of(a, u, v);
    add_grid(p, segments, sides, uv, [&](float s, float t, float pos[3], float n[3]) {
        float th = 2 * PI * s, ph = 2 * PI * t;
        float rr = r;
        // ph = 0 is the outermost line of the ring, so the cosine test confines knobs to the outer
        // band. Their height ramps up from 0 at 0.35 to full at about 0.52.
        if (bumps > 0 && cosf(ph) > 0.35f) {
            // Knobs: square-ish lumps across the tread, alternating rows.
            float side = sinf(ph);
            // Knobs exist only where grid columns sample them, so `segments` must be well above
            // `bumps`. At three times, the fractions are about 0, 0.33 and 0.67 and two columns in
            // three rise; at twice, 0 and 0.5 both pass and no gaps remain. The half step staggers
            // the two sides.
            float row = fmodf(s * bumps + (side > 0 ? 0.5f : 0.0f), 1.0f);
            if (row < 0.55f)
                rr += bump * std::min(1.0f, (cosf(ph) - 0.35f) * 6.0f);
        }
        for (int k = 0; k < 3; k++) {
            float ring = cosf(th) * u[k] + sinf(th) * v[k];
            pos[k] = centre[k] + (R + rr * cosf(ph)) * ring + rr * sinf(ph) * a[k];
            // The normal ignores the knobs and stays that of the smooth ring.
            n[k] = cosf(ph) * ring + sinf(ph) * a[k];
        }
    });
}

void dg_mesh_disc(DgPart *p, const float centre[3], const float axis[3], float radius,
                  float thickness, int sides, const DgUvRect &uv)
{
    float a[3] = {axis[0], axis[1], axis[2]};
    norm3(a);
    float e0[3], e1[3];
    for (int k = 0; k < 3; k++) {
        e0[k] = centre[k] - a[k] * thickness * 0.5f;
        e1[k] = centre[k] + a[k] * thickness * 0.5f;
    }
    // The tube's caps form the disc's two faces, and the uv rectangle wraps round the rim. A
    // thickness of 0 makes the ends coincide, and nothing is added.
    dg_mesh_tube(p, e0, e1, radius, radius, sides, uv);
}

// Twice the signed area of a polygon of (y, z) pairs.
static float polygon_area2(const float *yz, int count)
{
    // Positive when the points run counter-clockwise with y as the first axis and z as the second;
    // the modulo closes the last edge back to the first point.
    float s = 0;
    for (int i = 0; i < count; i++) {
        const float *a = yz + 2 * i, *b = yz + 2 * ((i + 1) % count);
        s += a[0] * b[1] - b[0] * a[1];
    }
    return s;
}

// Ear clipping of a simple polygon; appends index triples into `out`.
static void triangulate(const float *yz, int count, std::vector<int> *out)
{
    std::vector<int> left;
    for (int i = 0; i < count; i++)
        left.push_back(i);
    // Multiplying by the orientation lets the corner and inside tests below serve polygons listed
    // in either direction.
    float orient = polygon_area2(yz, count) > 0 ? 1.0f : -1.0f;
    int guard = 0;
    while (left.size() > 3 && guard++ < 10000) {
        int n = (int)left.size();
        bool clipped = false;
        for (int i = 0; i < n; i++) {
            int ia = left[(size_t)((i + n - 1) % n)], ib = left[(size_t)i],
                ic = left[(size_t)((i + 1) % n)];
            const float *a = yz + 2 * ia, *b = yz + 2 * ib, *c = yz + 2 * ic;
            float cr = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
            // A reflex or straight corner cannot be an ear.
            if (cr * orient <= 0)
                continue;
            bool inside = false;
            for (int j = 0; j < n && !inside; j++) {
                int ij = left[(size_t)j];
                if (ij == ia || ij == ib || ij == ic)
                    continue;
                const float *q = yz + 2 * ij;
                float d1 = (b[0] - a[0]) * (q[1] - a[1]) - (b[1] - a[1]) * (q[0] - a[0]);
                float d2 = (c[0] - b[0]) * (q[1] - b[1]) - (c[1] - b[1]) * (q[0] - b[0]);
                float d3 = (a[0] - c[0]) * (q[1] - c[1]) - (a[1] - c[1]) * (q[0] - c[0]);
                // Points on the candidate's border count as inside too, so an ear touching another
                // corner is passed over.
                inside = d1 * orient >= 0 && d2 * orient >= 0 && d3 * orient >= 0;
            }
            if (inside)
                continue;
            out->push_back(ia);
            out->push_back(ib);
            out->push_back(ic);
            left.erase(left.begin() + i);
            clipped = true;
            break;
        }
        // When no ear is found the rest stays unfilled rather than looping on. A full run gives
        // count - 2 triangles: a six-cornered L is clipped three times and its last three points
        // make the fourth.
        if (!clipped)
            break;
    }
    if (left.size() == 3) {
        out->push_back(left[0]);
        out->push_back(left[1]);
        out->push_back(left[2]);
    }
}

void dg_mesh_slab(DgPart *p, const float *yz, int count, float x0, float x1, const DgUvRect &uv,
                  int flip)
{
    float ylo = yz[0], yhi = yz[0], zlo = yz[1], zhi = yz[1];
    for (int i = 1; i < count; i++) {
        ylo = std::min(ylo, yz[2 * i]);
        yhi = std::max(yhi, yz[2 * i]);
        zlo = std::min(zlo, yz[2 * i + 1]);
        zhi = std::max(zhi, yz[2 * i + 1]);
    }
    std::vector<int> tri;
    triangulate(yz, count, &tri);
    for (int side = 0; side < 2; side++) {
        // The normals assume x0 < x1. Both faces use the same index triples, and add_triangle
        // reverses one of them to suit its normal.
        float x = side ? x1 : x0, n[3] = {side ? 1.0f : -1.0f, 0, 0};
        int first = (int)p->vertices.size();
        for (int i = 0; i < count; i++) {
            float pos[3] = {x, yz[2 * i], yz[2 * i + 1]};
            float fu = (yz[2 * i + 1] - zlo) / std::max(zhi - zlo, 1e-6f);
            if (flip)
                fu = 1 - fu;
            // The skin's top edge lies at the highest y. The small minimum divisor avoids dividing
            // by zero for a polygon with no height.
            float fv = (yhi - yz[2 * i]) / std::max(yhi - ylo, 1e-6f);
            add_vertex(p, pos, n, uv.x0 + (uv.x1 - uv.x0) * fu, uv.y0 + (uv.y1 - uv.y0) * fv);
        }
        for (size_t t = 0; t + 2 < tri.size(); t += 3)
            add_triangle(p, first + tri[t], first + tri[t + 1], first + tri[t + 2]);
    }
    float orient = polygon_area2(yz, count) > 0 ? 1.0f : -1.0f;
    // The whole rim samples one skin point, a pixel in from the rectangle's corner, so it has a
    // single colour.
    float eu = uv.x0 + 1.0f, ev = uv.y0 + 1.0f;
    for (int i = 0; i < count; i++) {
        const float *a = yz + 2 * i, *b = yz + 2 * ((i + 1) % count);
        // Outward in the y-z plane: the edge turned a quarter against the polygon's turning.
        float ey = b[0] - a[0], ez = b[1] - a[1];
        // For the square (0,0), (1,0), (1,1), (0,1) the orientation is 1, and the first edge,
        // along z = 0, gets the normal (0, 0, -1), away from the inside.
        float n[3] = {0, ez * orient, -ey * orient};
        float p0[3] = {x0, a[0], a[1]}, p1[3] = {x1, a[0], a[1]}, p2[3] = {x0, b[0], b[1]},
              p3[3] = {x1, b[0], b[1]};
        int i0 = add_vertex(p, p0, n, eu, ev), i1 = add_vertex(p, p1, n, eu, ev),
            i2 = add_vertex(p, p2, n, eu, ev), i3 = add_vertex(p, p3, n, eu, ev);
        add_triangle(p, i0, i1, i3);
        add_triangle(p, i0, i3, i2);
    }
}

void dg_mesh_weigh(DgModel *model,
                   void (*weigh)(const float pos[3], float weight[DG_MESH_MAX_BONES]))
{
    for (DgPart &part : model->parts)
        for (DgVertex &v : part.vertices)
            weigh(v.pos, v.weight);
}

void dg_mesh_bounds(const DgModel *model, float lo[3], float hi[3])
{
    // A model without vertices keeps these values, so lo ends up greater than hi.
    for (int k = 0; k < 3; k++) {
        lo[k] = 1e30f;
        hi[k] = -1e30f;
    }
    for (const DgPart &part : model->parts)
        for (const DgVertex &v : part.vertices)
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], v.pos[k]);
                hi[k] = std::max(hi[k], v.pos[k]);
            }
}

// A number in the fewest characters at the given precision ("-0" written as "0").
static void put_number(std::string *out, float v, int digits)
{
    char buf[32];
    // The precision counts significant digits, not decimals: with 5, 123.456 becomes 123.46.
    snprintf(buf, sizeof buf, "%.*g", digits, (double)v);
    if (strcmp(buf, "-0") == 0)
        strcpy(buf, "0");
    out->append(buf);
}

std::vector<uint8_t> dg_mesh_encode(const DgModel *model, const char *name)
{
    std::string out;
    // Only a model with bones writes its name, and the name is appended outside the fixed buffer
    // so its length does not matter.
    if (model->bones > 0) {
        char head[64];
        snprintf(head, sizeof head, "ZV2 %d ", model->bones);
        out = std::string(head) + name + "\n";
    } else {
        out = "ZV1\n";
    }
    for (const DgPart &part : model->parts) {
        // Skipped parts leave no trace in the text, so part positions there can differ from the
        // indices dg_mesh_add_part returned.
        if (part.triangles.empty())
            continue;
        char head[160];
        snprintf(head, sizeof head, "%g %g %g %g %g %d %d\n", (double)part.shininess,
                 (double)part.alpha, (double)part.rgb[0], (double)part.rgb[1], (double)part.rgb[2],
                 (int)part.vertices.size(), (int)(part.triangles.size() / 3));
        out += head;
        for (const DgVertex &v : part.vertices) {
            for (int k = 0; k < 3; k++) {
                put_number(&out, v.pos[k], 5);
                out += ' ';
            }
            for (int k = 0; k < 3; k++) {
                put_number(&out, v.normal[k], 4);
                out += ' ';
            }
            put_number(&out, v.uv[0] / (float)model->skin_width, 5);
            out += ' ';
            // Texture coordinates are held in skin pixels counted from the top and written as
            // fractions counted from the bottom: row 64 of a 256-high skin becomes 0.75. Both skin
            // sizes must be nonzero.
            put_number(&out, 1.0f - v.uv[1] / (float)model->skin_height, 5);
            for (int b = 0; b < model->bones; b++) {
                out += ' ';
                put_number(&out, v.weight[b], 3);
            }
            out += '\n';
        }
        // Indices start at 0 again in each part, as add_vertex counts within its part.
        for (size_t t = 0; t + 2 < part.triangles.size(); t += 3) {
            char line[64];
            snprintf(line, sizeof line, "%d %d %d\n", part.triangles[t], part.triangles[t + 1],
                     part.triangles[t + 2]);
            out += line;
        }
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}
