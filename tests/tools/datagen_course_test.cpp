// Tests of the default course's files: the track loads with its gates, start-gate grid, statues
// and cameras without a warning; the grid and the statues stand where they should; the racing
// lines of every skill start from the grid lanes and join from section to section by the auto
// pilot's follow rule; every picture, model and shape the files name loads; the series names the
// track.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "bike/particle.h"
#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/gfx/model.h"
#include "engine/image/tex.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "race/ai_lines.h"
#include "race/lines.h"
#include "race/series.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/global_guard.h"
#include "tests/tools/datagen_home.h"
#include "tools/datagen/course.h"
#include "tools/datagen/layout.h"

using namespace datagen_test;

namespace {

std::vector<std::string> complaints_since(int head)
{
    std::vector<std::string> out;
    for (int i = head; i != g_msg_head; i = (i + 1) % MSG_RING_LINES) {
        std::string line = g_msg_ring[i];
        if (line.find("arning") != std::string::npos || line.find("Can't") != std::string::npos ||
            line.find("rror") != std::string::npos || line.find("issing") != std::string::npos)
            out.push_back(line);
    }
    return out;
}

// Where a world point lies across the course: |offset| inside half the width is on the track.
bool on_track(float x, float z, float margin)
{
    float s, off;
    return dg_course_locate(x, z, &s, &off) && fabsf(off) < dg_course_width(s) * 0.5f - margin;
}

class Course : public GlTest {
  protected:
    DataHome home;
    TrackLoadOps saved_ops;
    char dir[16] = DG_COURSE_TRACK_DIR;
    Terrain *saved_terrain = g_terrain;
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(home.make());
        saved_ops = g_track_load_ops;
        g_track_load_ops = TrackLoadOps();
        g_terrain = &g_terrain_record;
    }
    void TearDown() override
    {
        track_unload();
        g_track_dir = nullptr;
        g_track_load_ops = saved_ops;
        g_terrain = saved_terrain;
        home.remove();
    }
};

} // namespace

TEST_F(Course, LoadsWithItsGatesGridStatuesAndCameras)
{
    int head = g_msg_head;
    g_track_dir = dir;
    int loaded = track_load();
    for (const std::string &line : complaints_since(head))
        ADD_FAILURE() << line;
    ASSERT_EQ(loaded, 1);

    std::vector<float> gates = dg_layout_gate_distances();
    ASSERT_EQ(g_checkpoint_count, (int)gates.size());
    EXPECT_EQ(g_firstlap_gates, g_checkpoint_count);
    EXPECT_EQ(g_lap_gate_count, g_checkpoint_count);
    EXPECT_EQ(g_firstlap_timed + g_lap_timed, 2 * g_checkpoint_count);
    // Each gate spans the track where it stands and faces the way the riders go.
    for (int i = 0; i < g_checkpoint_count; i++) {
        DgCoursePoint p;
        dg_course_point(gates[(size_t)i], &p);
        const Checkpoint &c = g_checkpoints[i];
        EXPECT_NEAR(c.position[0], p.x, 0.01f) << i;
        EXPECT_NEAR(c.position[2], p.z, 0.01f) << i;
        EXPECT_GT(c.radius, p.width * 0.5f) << i;
        EXPECT_NEAR(c.direction[0] * p.dir_x + c.direction[2] * p.dir_z, 1.0f, 1e-3f) << i;
    }

    // The start gate: one module per lane, each with its statue, model and shape.
    ASSERT_EQ(g_start_gate_count, DG_COURSE_START_GATE_PIECES);
    for (int m = 0; m < g_start_gate_count; m++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, g_start_gate_statue[m]);
        ASSERT_NE(st, nullptr);
        EXPECT_NE(st->model, nullptr);
        EXPECT_NE(st->shape, nullptr);
        EXPECT_NE(st->texture, 0);
    }
    // The grid as race start lays it out, 40 riders: every place on the track, facing along it.
    for (int g = 0; g < 40; g++) {
        int piece = g % g_start_gate_count, row = g / g_start_gate_count;
        float a = g_start_gate_angle[piece];
        float x = g_start_gate_pos[piece][0] + 10 * (row + 0.0625f) * sinf(a);
        float z = g_start_gate_pos[piece][2] + 10 * (row + 0.0625f) * cosf(a);
        EXPECT_TRUE(on_track(x, z, 1.0f)) << g;
        float s, off;
        ASSERT_TRUE(dg_course_locate(x, z, &s, &off));
        DgCoursePoint p;
        dg_course_point(s, &p);
        EXPECT_NEAR(-sinf(a) * p.dir_x - cosf(a) * p.dir_z, 1.0f, 1e-3f) << g;
    }

    // Statues: the start gate's pieces, then bales, trees and the tower, all with their shapes,
    // none of them on the racing surface.
    int bales = 0, trees = 0, towers = 0;
    for (int i = g_first_user_statue; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, i);
        SCOPED_TRACE(st->model_name);
        EXPECT_NE(st->model, nullptr);
        EXPECT_NE(st->shape, nullptr);
        EXPECT_NE(st->texture, 0);
        EXPECT_FALSE(on_track(st->x, st->z, -1.0f));
        bales += strstr(st->model_name, "haybale") != nullptr;
        trees += strstr(st->model_name, "tree") != nullptr;
        towers += strstr(st->model_name, "tower") != nullptr;
    }
    EXPECT_GT(bales, 20);
    EXPECT_GT(trees, 5);
    EXPECT_EQ(towers, 1);

    // Billboards after the particle slots and the flaggers; the flaggers with all their pictures.
    EXPECT_GT(g_billboards.count - g_user_billboards_start, 30);
    ASSERT_GE(g_start_flagger.billboard, 0);
    for (int t : g_start_flagger.textures)
        EXPECT_NE(t, 0);
    ASSERT_GE(g_second_flagger.billboard, 0);
    for (int t : g_second_flagger.textures)
        EXPECT_NE(t, 0);
    ASSERT_GE(g_section_flaggers.count, 3);
    for (int i = 0; i < g_section_flaggers.count; i++) {
        const SectionFlagger *f = (const SectionFlagger *)util_array_at(&g_section_flaggers, i);
        EXPECT_NE(f->normal_texture, 0);
        EXPECT_NE(f->alert_texture, 0);
        EXPECT_GE(f->watched[0], 0) << "watches a gate";
    }

    // Cameras: every one above the ground, every gate filmed by one of them.
    ASSERT_GE(g_track_cameras.count, 5);
    for (int i = 0; i < g_track_cameras.count; i++) {
        const TrackCamera *c = (const TrackCamera *)util_array_at(&g_track_cameras, i);
        EXPECT_GT(c->position[1],
                  terrain_height_at(&g_terrain_record, c->position[0], c->position[2]) + 5.0f);
    }
    for (int i = 0; i < g_checkpoint_count; i++) {
        EXPECT_GE(g_gate_cameras[i], 0) << i;
        EXPECT_LT(g_gate_cameras[i], g_track_cameras.count) << i;
    }
    EXPECT_NE(g_map_texture, 0);
}

TEST_F(Course, RacingLinesStartOnTheGridAndJoinAllRound)
{
    g_track_dir = dir;
    ASSERT_EQ(track_load(), 1);
    int F = g_firstlap_timed, L = g_lap_timed;
    ASSERT_EQ(g_line_rows, F + L);
    double lap_seconds[LINES_SKILLS];
    for (int skill = 0; skill < LINES_SKILLS; skill++) {
        SCOPED_TRACE(skill);
        int head = g_msg_head;
        lines_remember();
        lines_load(skill);
        for (const std::string &line : complaints_since(head))
            ADD_FAILURE() << line;
        for (int r = 0; r < F + L; r++) {
            const LineSlot *row = g_line_slots + (size_t)r * LINES_SLOTS_PER_ROW;
            int used = 0;
            for (int k = 0; k < LINES_SLOTS_PER_ROW; k++) {
                const LineSlot &l = row[k];
                if (l.count == 0)
                    continue;
                used++;
                ASSERT_GE(l.count, 3) << r;
                for (int i = 0; i < l.count; i++)
                    ASSERT_TRUE(on_track(l.points[i].x, l.points[i].z, 2.0f)) << r << " " << i;
                // It ends at its gate.
                const Checkpoint &c = g_checkpoints[r < F ? r : r - F];
                const LinePoint &e = l.points[l.count - 1];
                EXPECT_LT(hypotf(e.x - c.position[0], e.z - c.position[2]), 3.0f) << r;
            }
            ASSERT_GT(used, 0) << r;
            // Every line of the row can follow every line of the row before: the normal lap
            // closes on itself and the first lap runs into it.
            int next = r + 1 < F + L ? r + 1 : F;
            const LineSlot *after = g_line_slots + (size_t)next * LINES_SLOTS_PER_ROW;
            for (int a = 0; a < LINES_SLOTS_PER_ROW; a++)
                for (int b = 0; b < LINES_SLOTS_PER_ROW; b++)
                    if (row[a].count && after[b].count) {
                        ASSERT_TRUE(ai_line_follows(&row[a], &after[b]))
                            << "row " << r << " line " << a << " into row " << next << " line "
                            << b;
                    }
        }
        // The first row holds a line from each lane of the grid.
        for (int m = 0; m < g_start_gate_count; m++) {
            const LineSlot &l = g_line_slots[m];
            ASSERT_GT(l.count, 0) << m;
            EXPECT_LT(hypotf(l.points[0].x - g_start_gate_pos[m][0],
                             l.points[0].z - g_start_gate_pos[m][2]),
                      1.5f)
                << m;
        }
        // The analysis found a line for every section in every line set.
        for (int set = 0; set < LINES_SETS; set++)
            for (int r = 0; r < F + L; r++)
                EXPECT_NE(g_line_choice[set * g_line_rows + r], 0) << "set " << set << " row " << r;
        double ticks = 0;
        for (int r = F; r < F + L; r++)
            ticks += g_line_slots[(size_t)r * LINES_SLOTS_PER_ROW].rec_time;
        lap_seconds[skill] = ticks / 128.0;
        printf("skill %d: a lap in %.1f s\n", skill, lap_seconds[skill]);
    }
    EXPECT_GT(lap_seconds[0], lap_seconds[1]);
    EXPECT_GT(lap_seconds[1], lap_seconds[2]);
    EXPECT_GT(lap_seconds[2], 30.0);
}

TEST_F(Course, LightingAndSeriesReadAsTheGameReadsThem)
{
    // The lighting file uses only keys of its format.
    VfsStream *s = stream_open("@" DG_COURSE_TRACK_DIR "/lighting", "rb");
    ASSERT_NE(s, nullptr);
    static const std::set<std::string> KEYS = {"sun_vector",     "sun_color",  "ambient",
                                               "global_ambient", "near_plane", "far_plane"};
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        std::string key = std::string(line).substr(0, strcspn(line, " \t\r\n"));
        EXPECT_EQ(KEYS.count(key), 1u) << key;
    }
    stream_close(s);
    // The series, found in the file index and read with the track installed.
    char *dirs[1] = {dir};
    GlobalGuard<char **> dirs_guard{g_track_dirs};
    GlobalGuard<int> count_guard{g_track_count};
    g_track_dirs = dirs;
    g_track_count = 1;
    series_load_all();
    ASSERT_EQ(g_series_count, 1);
    EXPECT_STREQ(g_series[0].name, "Kestrun Hollow Cup");
    EXPECT_EQ(g_series[0].event_count, 4);
    EXPECT_EQ(g_series[0].rider_count, 19);
    EXPECT_EQ(g_series[0].events[0].track, 0);
    EXPECT_EQ(g_series[0].events[1].round_points[0], 25) << "the second moto ends a round";
    series_free_all();
}
