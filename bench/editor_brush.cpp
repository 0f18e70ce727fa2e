// Speed of the editor's height brushes on the 1025 x 1025 field of the ground benchmarks: one
// Raise and one Smooth application of radius 64 cells, and a gradient 1000 ft long, painted in
// one straight stroke along its length and evaluated along it.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include "bench/bench_field.h"
#include "editor/editor.h"
#include "editor/editor_brush.h"
#include "editor/editor_gradient.h"
#include "editor/editor_panel.h"
#include "engine/gfx/view.h"
#include "terrain/terrain.h"

namespace {

// The editor over the field, its reference heights the field's, the view at zoom 0 in a window
// 1024 pixels high: one pixel per foot, so "Radius" 64 is 64 cells.
Terrain *brush_field(void)
{
    Terrain *t = bench_field(2.0f);
    if (g_editor.terrain != t) {
        g_editor = EditorState{};
        g_editor.terrain = t;
        const size_t bytes = (size_t)t->size * (size_t)t->size * sizeof(float);
        g_editor.ref_heights = (float *)malloc(bytes);
        memcpy(g_editor.ref_heights, t->heights, bytes);
        g_editor.sel_gradient = -1;
        util_array_init(&g_editor.gradients, (int)sizeof(EditorGradient));
    }
    g_window_width = 1280;
    g_window_height = 1024;
    g_editor.view_x = g_editor.view_z = 512.0f;
    g_editor_zoom.value = 0;
    g_editor_radius.value = 64;
    g_editor_focus.value = 0.5;
    g_editor_submode.current = 0;
    g_editor.line_anchor_x = g_editor.line_anchor_z = -1.0f;
    return t;
}

// Puts the field back to its reference heights so every application has work to do.
void brush_restore(Terrain *t)
{
    memcpy(t->heights, g_editor.ref_heights, (size_t)t->size * (size_t)t->size * sizeof(float));
}

void brush_click(benchmark::State &state, EditorMode mode, double strength)
{
    Terrain *t = brush_field();
    g_editor.mode = mode;
    g_editor_strength.value = strength;
    const float p[2] = {500.0f, 520.0f};
    for (auto _ : state) {
        state.PauseTiming();
        brush_restore(t);
        g_editor.line_anchor_x = -1.0f;
        state.ResumeTiming();
        editor_brush_apply(p);
    }
    brush_restore(t);
}

void BM_RaiseRadius64(benchmark::State &state)
{
    brush_click(state, MODE_RAISE, 3);
}
BENCHMARK(BM_RaiseRadius64)->Unit(benchmark::kMicrosecond);

// Strength 0 is the three-point window, 5 the widest (63 rows of up to 65 points).
void BM_SmoothRadius64(benchmark::State &state)
{
    brush_click(state, MODE_SMOOTH, (double)state.range(0));
}
BENCHMARK(BM_SmoothRadius64)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_SnapStrength5(benchmark::State &state)
{
    Terrain *t = brush_field();
    g_editor_strength.value = 5; // 32 cells
    const float p[2] = {500.0f, 520.0f};
    for (auto _ : state)
        editor_brush_snap(p);
    brush_restore(t);
}
BENCHMARK(BM_SnapStrength5)->Unit(benchmark::kMicrosecond);

// A 1000 ft gradient across the field with nine points, lines and curves alternating.
void gradient_1000ft(void)
{
    if (g_editor.gradients.count == 0) {
        editor_gradient_new();
        EditorGradient *g = editor_selected_gradient();
        g->start_x = 12.0f;
        g->end_x = 1012.0f;
        g->start_z = g->end_z = 512.0f;
        util_array_clear(&g->points);
        util_array_clear(&g->types);
        for (int i = 0; i <= 8; i++)
            editor_gradient_append_point(g, 125.0f * (float)i, (float)((i * 7) % 5) * 3.0f,
                                         i % 2 ? SEGMENT_CURVE : SEGMENT_LINE);
    }
    g_editor.sel_gradient = 0;
}

// One Gradient Linear Paint application along the whole gradient (a straight stroke from the
// anchor at its start to its end, 128 ft wide).
void BM_GradientPaint1000ft(benchmark::State &state)
{
    Terrain *t = brush_field();
    gradient_1000ft();
    g_editor.mode = MODE_GRADIENT_LINEAR_PAINT;
    g_editor_strength.value = 3;
    const float p[2] = {1012.0f, 512.0f};
    for (auto _ : state) {
        state.PauseTiming();
        brush_restore(t);
        g_editor.line_anchor_x = 12.0f;
        g_editor.line_anchor_z = 512.0f;
        state.ResumeTiming();
        editor_brush_apply(p);
    }
    brush_restore(t);
}
BENCHMARK(BM_GradientPaint1000ft)->Unit(benchmark::kMillisecond);

// The profile height at every foot of the 1000 ft gradient, linear and radial.
void BM_GradientHeights1000ft(benchmark::State &state)
{
    brush_field();
    gradient_1000ft();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i <= 1000; i++) {
            sum += editor_linear_gradient_height(12.0f + (float)i, 530.0f);
            sum += editor_radial_gradient_height(12.0f + (float)i, 530.0f);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2002);
}
BENCHMARK(BM_GradientHeights1000ft)->Unit(benchmark::kMicrosecond);

} // namespace
