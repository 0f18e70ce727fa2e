// Speed of the world view: the default track with twenty bikes of boxes on the start straight,
// drawn into an 800 x 600 target from the on-bike and from the chase camera, in frames per
// second. The track and the game data come from the build's program folder.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "bench/bench_gl.h"
#include "bench/bench_race.h"
#include "bike/bike_create.h"
#include "bike/bikedef.h"
#include "bike/coll_world.h"
#include "engine/gfx/font.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/view.h"
#include "engine/image/tex.h"
#include "race/race.h"
#include "race/track.h"
#include "race/track_lighting.h"
#include "race/view_world.h"
#include "shell/main.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/box_bike.h"
#include "tests/support/camera.h"
#include "tests/support/gl_target.h"
#include "tests/support/temp_folder.h"
#include "tools/datagen/course.h"

namespace {

// Draws a full race scene repeatedly from a fixed camera and reports the frame rate. scene()
// builds the world once: game data, track, sky, a grid of bikes and an offscreen target, and it
// records the head position and direction of the first bike. Both benchmarks derive their camera
// from that record and pass it to run_view, which warms up the ground before it starts timing. If
// any set-up step fails, both benchmarks are skipped with an error.
const int WIDTH = 800, HEIGHT = 600, BIKES = 20;

// The loaded track with its bikes and the target, made once for the run.
struct Scene {
    TestHome home;
    // g_track_dir points into this string's buffer, so it must not be changed once the track is
    // loading.
    std::string track = DG_COURSE_TRACK_DIR;
    float head[3], dir[2];
    bool ready = false;
};

Scene *scene()
{
    static Scene *s = nullptr;
    // A failed set-up leaves s set but not ready, so later calls return null at once instead of
    // trying again on half-built state.
    if (s)
        return s->ready ? s : nullptr;
    s = new Scene;
    // The context comes first: the framebuffer check and the game data are only looked at once it
    // exists.
    if (!bench_gl_context() || !g_gl_has_fbo || !bench_link_game_data(&s->home, s->track))
        return nullptr;
    main_apply_ground_detail(70.0f);
    font_load_sheet(&g_font_digits, "@numbers.png", "0123456789");
    const BikeDefinition *d = bikedef_find("crf450(2013)");
    // The box models must be on disk before bike_create loads this definition's assets below.
    if (!d || !box_bike::write_assets(s->home.user, d, 0, false, 0.3f))
        return nullptr;
    g_terrain = &g_terrain_record;
    // The hooks, the terrain pointer and the track folder are all set before track_load runs.
    g_track_load_ops.read_lighting = track_load_lighting;
    g_track_load_ops.free_lens_flares = flare_free;
    g_track_dir = &s->track[0];
    if (!track_load())
        return nullptr;
    const char *const faces[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                          "@sky-u.ppm"};
    for (int f = 0; f < SKY_FACES; f++)
        g_sky_textures[f] = (int)tex_load(faces[f]);
    coll_world_create();
    for (int i = 0; i < BIKES; i++) {
        Bike *bike = bike_create(d->name, 1, "12", nullptr, nullptr, nullptr, nullptr);
        if (!bike)
            return nullptr;
        DgCoursePoint at;
        // Rows of five, 8 ft apart, the first 10 ft past the gate. Bike 7 is in row 1, column 2:
        // 18 ft past the gate with a side offset of 0.
        dg_course_point(DG_COURSE_START_GATE_S + 10.0f + 8.0f * (i / 5), &at);
        float side = -6.0f + 3.0f * (i % 5);
        // An unturned bike faces -z, so a track direction of (0, -1) gives an angle of 0.
        bike_rotate(bike, 0, 1, 0, atan2f(-at.dir_x, -at.dir_z));
        // (-dir_z, dir_x) is at right angles to the track, so `side` moves the bike across it,
        // from -6 to 6 ft. The ground height is then taken at the shifted place, not on the centre
        // line.
        float x = at.x - at.dir_z * side, z = at.z + at.dir_x * side;
        bike_translate(bike, x, terrain_height_at(&g_terrain_record, x, z), z);
        g_bikes[i] = bike;
        g_rider_kind[i] = i == 0 ? RIDER_LOCAL : RIDER_AI;
        if (i == 0) {
            // Read after the bike has been placed, so the head is 2.5 ft above the frame body's
            // final position on the grid.
            const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
            s->head[0] = (float)p[0];
            s->head[1] = (float)p[1] + 2.5f;
            s->head[2] = (float)p[2];
            s->dir[0] = at.dir_x;
            s->dir[1] = at.dir_z;
        }
    }
    GLuint colour = 0, depth = 0;
    if (!test_draw_target_depth(WIDTH, HEIGHT, &colour, &depth))
        return nullptr;
    g_window_width = WIDTH;
    g_window_height = HEIGHT;
    // Set last, so a scene counts as usable only when every step above has succeeded.
    s->ready = true;
    return s;
}

// Frames of one camera, each finished (glFinish) so that the time is the drawing's.
void run_view(benchmark::State &state, const float eye[3], const float at[3], int watched)
{
    float M[9];
    test_look_at(eye, at, M);
    // Untimed frames: ground textures are composed over several frames, and that work would
    // otherwise fall into the first measured ones.
    for (int i = 0; i < 100; i++) { // the ground rings around this camera
        memcpy(g_terrain_record.camera_pos, eye, 3 * sizeof(float));
        view_draw_world(eye, M, 90, watched);
    }
    for (auto _ : state) {
        view_draw_world(eye, M, 90, watched);
        // OpenGL may queue commands and return early; waiting here charges each frame with its own
        // drawing.
        glFinish();
    }
    // A rate counter is divided by the elapsed time, which turns the iteration count into frames
    // per second.
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["triangles"] = g_mesh_triangles_drawn;
}

void BM_WorldOnBike(benchmark::State &state)
{
    Scene *s = scene();
    if (!s) {
        state.SkipWithError("no display, framebuffer objects or default track");
        return;
    }
    // Looks 100 ft down the track and 4 ft below head height, a little over 2 degrees downwards.
    const float ahead[3] = {s->head[0] + s->dir[0] * 100, s->head[1] - 4,
                            s->head[2] + s->dir[1] * 100};
    run_view(state, s->head, ahead, 0);
}

void BM_WorldChase(benchmark::State &state)
{
    Scene *s = scene();
    if (!s) {
        state.SkipWithError("no display, framebuffer objects or default track");
        return;
    }
    // The eye is 20 ft behind and 8 ft above the head, the target 20 ft ahead and 2 ft below it,
    // so the view drops 10 ft over 40 ft, about 14 degrees.
    const float eye[3] = {s->head[0] - s->dir[0] * 20, s->head[1] + 8, s->head[2] - s->dir[1] * 20};
    const float at[3] = {s->head[0] + s->dir[0] * 20, s->head[1] - 2, s->head[2] + s->dir[1] * 20};
    run_view(state, eye, at, -1);
}

// Wall-clock time is used because waiting for the graphics driver may take little processor time
// in this thread, which would make the frame rate look too high.
BENCHMARK(BM_WorldOnBike)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorldChase)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
