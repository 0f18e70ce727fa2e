// Test support: the world view's camera rotation for a camera at one point looking at another.
#pragma once

#include <math.h>

// M (row after row) with the camera's right, up and backward axes as its columns, for a camera at
// eye looking at `at` with +y up; the line of sight must not be vertical.
inline void test_look_at(const float eye[3], const float at[3], float M[9])
{
    float f[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    float fl = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float &v : f)
        v /= fl;
    float r[3] = {-f[2], 0, f[0]};
    float rl = sqrtf(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    const float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                        r[0] * f[1] - r[1] * f[0]};
    for (int i = 0; i < 3; i++) {
        M[i * 3 + 0] = r[i];
        M[i * 3 + 1] = u[i];
        M[i * 3 + 2] = -f[i];
    }
}
