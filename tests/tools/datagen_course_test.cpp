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

#include "bike/shape.h"
#include "engine/core/msg.h"
#include "engine/gfx/model.h"
#include "engine/image/tex.h"
#include "engine/vfs/scan.h"
#include "engine/vfs/stream.h"
#include "race/track.h"
#include "race/track_gates.h"
#include "race/track_objects.h"
#include "terrain/terrain.h"
#include "terrain/terrain_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/statue_reader.h"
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
        g_track_load_ops.read_statues = test_read_statues;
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

namespace {

struct ReadLine {
    int header[9];
    std::vector<float> pts; // x, y, z, speed, lean per point
    int count() const { return (int)pts.size() / 5; }
    const float *at(int i) const { return &pts[5 * (size_t)i]; }
};

// A lines file read with the patterns of its format; false when any part does not scan.
bool read_lines(const char *name, std::vector<std::vector<ReadLine>> *rows)
{
    VfsStream *s = stream_open(name, "rb");
    if (!s)
        return false;
    int count = 0;
    bool ok = stream_scanf(s, "ct03 %d ", &count) == 1;
    for (int r = 0; ok && r < count; r++) {
        int n = 0;
        ok = stream_scanf(s, " %d ", &n) == 1;
        std::vector<ReadLine> row;
        for (int k = 0; ok && k < n; k++) {
            ReadLine l;
            int *h = l.header;
            ok = stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &h[0], &h[1], &h[2], &h[3], &h[4],
                              &h[5], &h[6], &h[7], &h[8]) == 9;
            for (int i = 0; ok && i < h[0]; i++) {
                float v[5];
                ok =
                    stream_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5;
                l.pts.insert(l.pts.end(), v, v + 5);
            }
            row.push_back(l);
        }
        rows->push_back(row);
    }
    stream_close(s);
    return ok;
}

// The auto pilot's rule: b can follow a when b starts on a's closing arc within 2.5 ft, runs
// along it, and asks for no more than 15 ft/s less than a ends with.
bool follows(const ReadLine &a, const ReadLine &b)
{
    if (a.count() < 3 || b.count() < 2)
        return false;
    const float *A = a.at(a.count() - 3), *B = a.at(a.count() - 2), *E = a.at(a.count() - 1);
    float ux = B[0] - A[0], uz = B[2] - A[2], vx = E[0] - B[0], vz = E[2] - B[2];
    float m1x = A[0] + ux / 2, m1z = A[2] + uz / 2, m2x = B[0] + vx / 2, m2z = B[2] + vz / 2;
    float px = uz, pz = -ux;
    float den = px * vx / 2 + pz * vz / 2;
    float lambda =
        fabsf(den) > 1e-6f ? ((m2x - m1x) * vx / 2 + (m2z - m1z) * vz / 2) / den : 1000000.0f;
    float cx = m1x + lambda * px, cz = m1z + lambda * pz;
    float ra = hypotf(E[0] - cx, E[2] - cz);
    float d0 = hypotf(b.at(0)[0] - cx, b.at(0)[2] - cz),
          d1 = hypotf(b.at(1)[0] - cx, b.at(1)[2] - cz);
    float lo = fmaxf(ra - 2.5f, 0);
    return fabsf(E[3]) <= fabsf(b.at(0)[3]) + 15 && lo * lo <= d0 * d0 &&
           d0 * d0 <= (ra + 2.5f) * (ra + 2.5f) && fabsf(d1 - d0) <= 2;
}

} // namespace

TEST_F(Course, RacingLinesStartOnTheGridAndJoinAllRound)
{
    g_track_dir = dir;
    ASSERT_EQ(track_load(), 1);
    int F = g_firstlap_timed, L = g_lap_timed;
    double lap_seconds[3];
    for (int skill = 0; skill < 3; skill++) {
        static const char *const NAMES[3] = {"lines_novice", "lines_amateur", "lines_expert"};
        SCOPED_TRACE(NAMES[skill]);
        std::vector<std::vector<ReadLine>> rows;
        ASSERT_TRUE(
            read_lines((std::string("@" DG_COURSE_TRACK_DIR "/") + NAMES[skill]).c_str(), &rows));
        ASSERT_EQ((int)rows.size(), F + L) << "one row per timed gate";
        for (int r = 0; r < F + L; r++) {
            ASSERT_FALSE(rows[(size_t)r].empty()) << r;
            ASSERT_LE(rows[(size_t)r].size(), 45u);
            for (const ReadLine &l : rows[(size_t)r]) {
                ASSERT_GE(l.count(), 3) << r;
                EXPECT_GT(l.header[3], 4) << "ridden often enough to be chosen";
                EXPECT_LT(l.header[8], l.header[3]) << "more runs than failures";
                for (int i = 0; i < l.count(); i++)
                    ASSERT_TRUE(on_track(l.at(i)[0], l.at(i)[2], 2.0f)) << r << " point " << i;
                // It ends at its gate.
                const Checkpoint &c = g_checkpoints[r < F ? r : r - F];
                const float *e = l.at(l.count() - 1);
                EXPECT_LT(hypotf(e[0] - c.position[0], e[2] - c.position[2]), 3.0f) << r;
            }
        }
        // The first row holds a line from each lane of the grid.
        ASSERT_EQ((int)rows[0].size(), g_start_gate_count);
        for (int m = 0; m < g_start_gate_count; m++) {
            const float *p = rows[0][(size_t)m].at(0);
            EXPECT_LT(hypotf(p[0] - g_start_gate_pos[m][0], p[2] - g_start_gate_pos[m][2]), 1.5f)
                << m;
        }
        // Every line of a row can follow every line of the row before; the normal lap closes
        // on itself and the first lap runs into it.
        for (int r = 0; r < F + L; r++) {
            int next = r + 1 < F + L ? r + 1 : F;
            for (const ReadLine &a : rows[(size_t)r])
                for (const ReadLine &b : rows[(size_t)next])
                    ASSERT_TRUE(follows(a, b)) << "row " << r << " into row " << next;
        }
        double ticks = 0;
        for (int r = F; r < F + L; r++)
            ticks += rows[(size_t)r][0].header[1];
        lap_seconds[skill] = ticks / 128.0;
        printf("%s: a lap in %.1f s\n", NAMES[skill], lap_seconds[skill]);
    }
    EXPECT_GT(lap_seconds[0], lap_seconds[1]);
    EXPECT_GT(lap_seconds[1], lap_seconds[2]);
    EXPECT_GT(lap_seconds[2], 30.0);
}

TEST_F(Course, EveryFileTheObjectsNameLoads)
{
    int head = g_msg_head;
    // Billboards: the pictures and tints of every line.
    VfsStream *s = stream_open("@" DG_COURSE_TRACK_DIR "/billboards", "rb");
    ASSERT_NE(s, nullptr);
    float x, y, z, h, aspect;
    char name[1024];
    int billboards = 0;
    while (stream_scanf(s, "[ %f %f %f ] %f %f %1023s ", &x, &y, &z, &h, &aspect, name) == 6) {
        const char *file = name[0] == '#' ? name + 8 : name;
        EXPECT_NE(tex_load(file), 0u) << file;
        EXPECT_FALSE(on_track(x, z, -1.0f)) << x << " " << z;
        billboards++;
    }
    stream_close(s);
    EXPECT_GT(billboards, 30);
    // Flaggers: five start textures, four lap textures, two per section flagger.
    s = stream_open("@" DG_COURSE_TRACK_DIR "/flaggers", "rb");
    ASSERT_NE(s, nullptr);
    float v[9];
    ASSERT_EQ(stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3],
                           &v[4], &v[5], &v[6], &v[7], &v[8]),
              9);
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(stream_scanf(s, " %1023s ", name), 1);
        EXPECT_NE(tex_load(name), 0u) << name;
    }
    ASSERT_EQ(stream_scanf(s, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]), 5);
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(stream_scanf(s, " %1023s ", name), 1);
        EXPECT_NE(tex_load(name), 0u) << name;
    }
    int watch[4], sections = 0;
    while (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &watch[0], &watch[1], &watch[2], &watch[3]) == 9) {
        EXPECT_GE(watch[0], 0) << "watches a gate";
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(stream_scanf(s, " %1023s ", name), 1);
            EXPECT_NE(tex_load(name), 0u) << name;
        }
        sections++;
    }
    stream_close(s);
    EXPECT_GE(sections, 3);
    // The lighting file uses only keys of its format.
    s = stream_open("@" DG_COURSE_TRACK_DIR "/lighting", "rb");
    ASSERT_NE(s, nullptr);
    static const std::set<std::string> KEYS = {"sun_vector",     "sun_color",  "ambient",
                                               "global_ambient", "near_plane", "far_plane"};
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        std::string key = std::string(line).substr(0, strcspn(line, " \t\r\n"));
        EXPECT_EQ(KEYS.count(key), 1u) << key;
    }
    stream_close(s);
    // The series: in the file index, on this track.
    bool found = false;
    for (const char *const *f = vfs_list_files(); *f; f++)
        if (strcmp(*f, DG_COURSE_TRACK_DIR ".series") == 0)
            found = true;
    EXPECT_TRUE(found);
    std::string series = dg_layout_series();
    EXPECT_NE(series.find(" " DG_COURSE_TRACK_DIR " "), std::string::npos);
    for (const std::string &l : complaints_since(head))
        ADD_FAILURE() << l;
}
