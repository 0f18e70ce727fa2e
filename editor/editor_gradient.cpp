// Gradient profiles: the default flat profile, slopes at points and curved segments.
#include "editor/editor_gradient.h"

#include <math.h>

#include "editor/editor.h"

void editor_gradient_reset_profile(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    util_array_clear(&g->points);
    util_array_clear(&g->types);
    const float length = hypotf(g->end_x - g->start_x, g->end_z - g->start_z);
    editor_gradient_append_point(g, 0.0f, 0.0f, SEGMENT_LINE);
    editor_gradient_append_point(g, length, 0.0f, SEGMENT_LINE);
    g_editor.sel_point = -1;
}

// Chord slope of segment i of a profile of `n` points; 0 outside it or for a zero length.
static float editor_chord_slope(const ProfilePoint *p, int n, int i)
{
    if (i < 0 || i + 1 >= n)
        return 0.0f;
    const float run = p[i + 1].distance - p[i].distance;
    return run != 0.0f ? (p[i + 1].height - p[i].height) / run : 0.0f;
}

float editor_profile_slope(int i)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count < 2)
        return 0.0f;
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    const SegmentType *t = (const SegmentType *)g->types.data;
    const int n = g->points.count;
    if (i < 1)
        return editor_chord_slope(p, n, 0);
    if (i >= n - 1)
        return editor_chord_slope(p, n, n - 2);
    if (t[i - 1] != SEGMENT_CURVE)
        return editor_chord_slope(p, n, i - 1);
    if (t[i] != SEGMENT_CURVE)
        return editor_chord_slope(p, n, i);
    return (editor_chord_slope(p, n, i - 1) + editor_chord_slope(p, n, i)) * 0.5f;
}

float editor_profile_curve(int i, float t)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || i < 0 || i >= g->points.count)
        return 0.0f;
    const ProfilePoint *p = (const ProfilePoint *)g->points.data;
    if (i == g->points.count - 1)
        return p[i].height;
    const float d = p[i + 1].distance - p[i].distance;
    const float a = editor_profile_slope(i) * d, b = editor_profile_slope(i + 1) * d;
    const float h0 = p[i].height, h1 = p[i + 1].height;
    return h0 + a * t + (3.0f * (h1 - h0) - 2.0f * a - b) * t * t +
           (a + b + 2.0f * (h0 - h1)) * t * t * t;
}
