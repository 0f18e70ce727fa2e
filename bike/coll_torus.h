// Wheel torus against one ground triangle: depth, contact point and normal, in single precision.
//
// A wheel is a ring of radius R (the axle to the middle of the tyre's cross-section) in the plane
// through its centre O perpendicular to the axle a, swept by a tube of radius r (the tyre). The axle
// need not be unit length. A triangle is three vertices; its normal (T1 - T0) x (T2 - T0) is not
// normalised and, for ground triangles, points up. A depth greater than 0 means the torus reaches
// into the triangle by that much. These routines keep no state and allocate nothing.
#pragma once

// Full test: the deepest reach of the torus into the triangle. The normal points from the triangle
// toward the wheel and need not be unit length. Depth 0 or less: no contact. The point and normal
// are written only when the result is finite; degenerate input (a wheel lying flat on the
// triangle's plane, a zero axle, a triangle without area, non-finite values) gives 0.
float coll_torus_triangle(float point[3], float normal[3], const float centre[3],
                          const float axle[3], float ring_radius, float tube_radius,
                          const float tri[3][3]);

// As the full test, but 0 (outputs untouched) wherever the full test would measure the distance
// to the triangle's edges and vertices. Serves the dirt spray, which only needs a first touch.
float coll_torus_triangle_quick(float point[3], float normal[3], const float centre[3],
                                const float axle[3], float ring_radius, float tube_radius,
                                const float tri[3][3]);

// 0 when neither test above can report a depth greater than 0 for this triangle: it lies wholly
// beside the wheel's plane beyond the tyre, or wholly above or below the torus, and the centre is
// not over it. A cheap rejection before the tests; 1 says nothing.
int coll_torus_may_touch(const float centre[3], const float axle[3], float ring_radius,
                         float tube_radius, const float tri[3][3]);

// Distance between the ring and the triangle's edges (to the ring) and vertices (to the filled
// disc of the ring). Writes the contact point and a normal from the triangle toward the wheel;
// `ref` orients the normal when an edge touches the ring exactly.
float coll_ring_boundary_distance(float point[3], float normal[3], const float centre[3],
                                  const float axle[3], float ring_radius, float tube_radius,
                                  const float tri[3][3], const float ref[3]);

// The point of the ring nearest p. A p on or next to the axle line takes the first of the
// directions (R,0,0), (0,R,0), (R,R,0), ... whose part in the wheel's plane is long enough.
void coll_ring_closest_point(float out[3], const float centre[3], const float axle[3],
                             float ring_radius, const float p[3]);

// Distance (never negative) of p from the plane through a with normal n (any length).
float coll_plane_distance(const float a[3], const float n[3], const float p[3]);

// Where the line a + t d meets the plane through b with normal n: 1, or 0 (out = a) when the line
// is parallel to the plane.
int coll_line_plane(float out[3], const float a[3], const float d[3], const float b[3],
                    const float n[3]);

// Moves p to the ring point nearest it, then by -offset along dir.
void coll_tyre_surface_point(float p[3], const float dir[3], const float centre[3],
                             const float axle[3], float ring_radius, float offset);
