// Tests of the ".zv" reader (versions, legacy form, weights, tangents, refused files) and of the
// model cache (levels of detail, case warnings, retries, purging by generation).
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "tests/engine/vfs_home.h"
#include "tests/engine/zv_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/global_guard.h"

using zv_test::parts_of;
using zv_test::triangle;

namespace {

const float WHITE[3] = {1, 1, 1};

// How many ring lines, among the newest `lines`, equal `text`.
int ring_count(const char *text, int lines = 20)
{
    // Counts exact matches from newest to oldest. Age 1 is the newest line, as the tests' direct
    // msg_get_line(1) calls show, so the loop starts there and not at 0.
    int count = 0;
    for (int age = 1; age <= lines; age++) {
        const char *line = msg_get_line(age);
        // The null test comes first because strcmp on a null pointer is undefined, and a freshly
        // cleared ring may hold fewer than `lines` entries.
        if (line && strcmp(line, text) == 0)
            count++;
    }
    return count;
}

// ---- the reader ---------------------------------------------------------------------------

struct ReadCase {
    const char *what;
    std::string text;
    int parts; // 0: no model
    // May be nullptr, for refused files and for rows where the part count says enough. It runs
    // only when the part count is the expected one, so a two-part row may follow m->next without
    // testing it.
    std::function<void(const Mesh *)> check;
};

TEST(ModelRead, FileTable)
{
    // Three corners with two bone weights apiece. The second sums to 0.4, so it normalises to 0.75
    // and 0.25; the third has weight on bone 1 alone.
    const std::string two_weights =
        "ZV2 2 skeleton\n" + triangle(0, 1, {{0, 0}, {0.3f, 0.1f}, {0, 2}});
    // Both parts ask for alpha 0.3. Only the second has shininess -1, so the row shows which part
    // keeps its alpha and that the mark also reaches the first.
    const std::string env_second = "ZV1\n" + triangle(20, 0.3f) + triangle(-1, 0.3f);
    const std::vector<ReadCase> cases = {
        {"version 1, a lit part keeps alpha 1 and flips v", "ZV1\n" + triangle(20, 0.3f), 1,
         [](const Mesh *m) {
             EXPECT_EQ(m->vertex_count, 3);
             EXPECT_EQ(m->triangle_count, 1);
             EXPECT_EQ(m->bone_count, 0);
             EXPECT_EQ(m->weights, nullptr);
             EXPECT_EQ(m->bone_indices, nullptr);
             // The file says 0.3, but a part with positive shininess is opaque whatever its alpha
             // column holds.
             EXPECT_FLOAT_EQ(m->alpha, 1.0f);
             EXPECT_FLOAT_EQ(m->shininess, 20);
             EXPECT_FLOAT_EQ(m->r, 0.5f);
             EXPECT_FLOAT_EQ(m->g, 0.25f);
             EXPECT_FLOAT_EQ(m->b, 1.0f);
             EXPECT_EQ(m->has_env, 0);
             // Stored as u, v pairs with v replaced by 1 - v: the pair (0, 1) was (0, 0) in the
             // file, and (0.5, 0) was (0.5, 1).
             const float uvs[6] = {0, 1, 1, 1, 0.5f, 0};
             for (int i = 0; i < 6; i++)
                 EXPECT_FLOAT_EQ(m->uvs[i], uvs[i]) << i;
             EXPECT_EQ(m->display_list, 0u) << "parsing alone compiles nothing";
         }},
        {"v 0.25 is stored as 0.75",
         "ZV1\n" + zv_test::part(5, 1, WHITE, {{{0, 0, 0}, {0, 1, 0}, {0.5f, 0.25f}, {}}}, {}), 1,
         [](const Mesh *m) { EXPECT_FLOAT_EQ(m->uvs[1], 0.75f); }},
        {"an environment-mapped second part keeps its alpha and marks the first", env_second, 2,
         [](const Mesh *m) {
             EXPECT_EQ(m->has_env, 1);
             EXPECT_FLOAT_EQ(m->alpha, 1.0f);
             EXPECT_EQ(m->next->has_env, 1);
             EXPECT_FLOAT_EQ(m->next->alpha, 0.3f);
         }},
        {"self-lit keeps its alpha too", "ZV1\n" + triangle(-2, 0.6f), 1,
         [](const Mesh *m) {
             EXPECT_FLOAT_EQ(m->alpha, 0.6f);
             EXPECT_EQ(m->has_env, 0);
         }},
        {"version 2 with two bones: weights (0, 0) go to bone 0 as quarters", two_weights, 1,
         [](const Mesh *m) {
             // A failed ASSERT returns from this lambda only, so the loop that called it still
             // frees the model and goes on to the next row.
             ASSERT_EQ(m->bone_count, 2);
             ASSERT_NE(m->weights, nullptr);
             // Four slots per vertex, normalised to sum 1. Influences of weight 0 take no slot:
             // (0, 2) becomes a single 1 in slot 0, not in slot 1. A vertex with no weight at all
             // gets four quarters.
             const float want_w[3][4] = {
                 {0.25f, 0.25f, 0.25f, 0.25f}, {0.75f, 0.25f, 0, 0}, {1, 0, 0, 0}};
             // The bone each slot refers to. For the third vertex slot 0 names bone 1, since slots
             // are packed and no longer match the file's columns. Empty slots name bone 0 with
             // weight 0.
             const int want_b[3][4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
             for (int v = 0; v < 3; v++)
                 for (int k = 0; k < 4; k++) {
                     EXPECT_FLOAT_EQ(m->weights[4 * v + k], want_w[v][k]) << v << "," << k;
                     EXPECT_EQ(m->bone_indices[4 * v + k], want_b[v][k]) << v << "," << k;
                 }
             // The rest half holds the positions, normals and tangents as read.
             for (int i = 0; i < 9; i++) {
                 // A skinned mesh has arrays of twice the length. The second half starts at 9,
                 // which is 3 vertices times 3 floats.
                 EXPECT_EQ(m->positions[9 + i], m->positions[i]);
                 EXPECT_EQ(m->normals[9 + i], m->normals[i]);
                 EXPECT_EQ(m->tangents[9 + i], m->tangents[i]);
             }
         }},
        {"version 2 with no bones reads like version 1", "ZV2 0 none\n" + triangle(), 1,
         [](const Mesh *m) { EXPECT_EQ(m->weights, nullptr); }},
        {"version 3 is no model", "ZV3\n" + triangle(), 0, nullptr},
        {"a version 2 header without its word is no model", "ZV2 2", 0, nullptr},
        {"eleven bones are more than the skinning holds", "ZV2 11 x\n" + triangle(), 0, nullptr},
        {"a negative bone count", "ZV2 -1 x\n" + triangle(), 0, nullptr},
        {"the magic without a number", "ZVx\n" + triangle(), 0, nullptr},
        {"an empty file", "", 0, nullptr},
        {"legacy form: one part with the default material",
         "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n", 1,
         [](const Mesh *m) {
             EXPECT_FLOAT_EQ(m->shininess, 32);
             EXPECT_FLOAT_EQ(m->r, 1);
             EXPECT_FLOAT_EQ(m->g, 1);
             EXPECT_FLOAT_EQ(m->b, 1);
             EXPECT_FLOAT_EQ(m->alpha, 1);
             EXPECT_EQ(m->triangles[2], 2);
         }},
        {"legacy form cut short", "3 1\n0 0 0 0 0 1 0 0\n1 0 0\n", 0, nullptr},
        {"two good blocks and a garbage tail",
         "ZV1\n" + triangle(20) + triangle(8) + "garbage 1 2 3", 2,
         [](const Mesh *m) { EXPECT_FLOAT_EQ(m->next->shininess, 8); }},
        {"a cut second block ends the model", "ZV1\n" + triangle(20) + "8 1 1 1 1 3 1\n0 0 0", 1,
         nullptr},
        {"a cut first block is no model", "ZV1\n20 1 1 1 1 3 1\n0 0 0 0 0 1", 0, nullptr},
        {"a corner outside the part makes the block unreadable",
         "ZV1\n" + zv_test::part(20, 1, WHITE, {{{0, 0, 0}, {0, 0, 1}, {0, 0}, {}}}, {{0, 0, 1}}),
         0, nullptr},
        {"a negative corner", "ZV1\n" + triangle(20) + "20 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 -1 0", 1,
         nullptr},
        {"a negative vertex count", "ZV1\n20 1 1 1 1 -3 0\n", 0, nullptr},
        {"a vertex count above the limit", "ZV1\n20 1 1 1 1 16777217 0\n", 0, nullptr},
        {"a huge count the file does not back up", "ZV1\n20 1 1 1 1 16777216 16777216\n0 0 0", 0,
         nullptr},
    };
    zv_test::Folder folder;
    // Stops here if no folder could be made, since the paths below would otherwise start from an
    // empty string.
    ASSERT_FALSE(folder.path().empty());
    for (size_t i = 0; i < cases.size(); i++) {
        const ReadCase &c = cases[i];
        std::string path = folder.put("case" + std::to_string(i) + ".zv", c.text);
        Mesh *m = model_parse_file(path.c_str());
        // For a refused file m is null, and the row then expects 0 parts. Both parts_of here and
        // model_free below are therefore handed null and have to accept it.
        std::vector<const Mesh *> parts = parts_of(m);
        EXPECT_EQ((int)parts.size(), c.parts) << c.what;
        if (m) {
            for (const Mesh *p : parts)
                EXPECT_STREQ(p->name, path.c_str()) << c.what;
            // With a wrong part count the check is skipped: the mismatch is already reported, and
            // a check that reads m->next could otherwise dereference null.
            if (c.check && (int)parts.size() == c.parts) {
                // The expectations inside the checks do not name their row, so the trace adds it
                // to their failure messages.
                SCOPED_TRACE(c.what);
                c.check(m);
            }
        }
        model_free(m);
    }
    EXPECT_EQ(model_parse_file((folder.path() + "/missing.zv").c_str()), nullptr);
}

TEST(ModelRead, FiveWeightsReplaceTheSmallestSlotAndWarnOncePerPart)
{
    // Two vertices with five influences each: 0.1 replaces the slot of 0.2.
    const std::vector<float> five = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f};
    // The third vertex below has a single influence. It is there to complete the triangle and adds
    // nothing to the warning.
    const float rgb[3] = {1, 1, 1};
    std::vector<zv_test::Vertex> v = {{{0, 0, 0}, {0, 0, 1}, {0, 0}, five},
                                      {{1, 0, 0}, {0, 0, 1}, {1, 0}, five},
                                      {{0, 1, 0}, {0, 0, 1}, {0, 1}, {1, 0, 0, 0, 0}}};
    std::string block = zv_test::part(0, 1, rgb, v, {{0, 1, 2}});
    zv_test::Folder folder;
    // The same block twice gives two parts with two overfull vertices in each. A warning per
    // vertex would count 4 and one per file would count 1, so the expected 2 can only mean one per
    // part.
    std::string path = folder.put("five.zv", "ZV2 5 bones\n" + block + block);
    std::string warning = "Warning: vertex with more than 4 bone influences in '" + path + "'";
    // The count below covers the newest lines of a shared ring, so lines from earlier work have to
    // go first.
    msg_clear_ring();

    Mesh *m = model_parse_file(path.c_str());
    ASSERT_EQ(parts_of(m).size(), 2u);
    EXPECT_EQ(ring_count(warning.c_str()), 2) << "once for each of the two parts";
    // The four slots first hold 0.5, 0.4, 0.3 and 0.2. The fifth influence then takes the smallest
    // slot although 0.1 is smaller still, leaving a sum of 1.3 to divide by; 0.5 becomes about
    // 0.385.
    const float want[4] = {0.5f / 1.3f, 0.4f / 1.3f, 0.3f / 1.3f, 0.1f / 1.3f};
    // The last slot names bone 4, not 3, because the replaced slot takes over the bone index
    // together with the weight.
    const int bones[4] = {0, 1, 2, 4};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(m->weights[k], want[k], 1e-6) << k;
        EXPECT_EQ(m->bone_indices[k], bones[k]) << k;
    }
    model_free(m);
}

TEST(ModelRead, TangentsFollowTheTextureMapping)
{
    struct Case {
        const char *what;
        float uv[3][2]; // the file's texture coordinates of (0,0,0), (1,0,0), (0,1,0)
        // The last row, traced: stored coordinates are (0, 0), (0, 1), (1, 0), so u grows along +y
        // and v along +x. With the normal on +z, y cross x points to -z, a left-handed frame, and
        // the tangent turns from +y to -y.
        float want[3];  // the unit tangent of every corner
    } cases[] = {
        // Stored v is 1 - v: v growing downwards on screen keeps u along +x.
        {"u along +x, file v along -y", {{0, 1}, {1, 1}, {0, 0}}, {1, 0, 0}},
        // With file v along +y the stored frame is left-handed, so the tangent turns round.
        {"u along +x, file v along +y", {{0, 0}, {1, 0}, {0, 1}}, {-1, 0, 0}},
        {"u along +y", {{0, 1}, {0, 0}, {1, 1}}, {0, -1, 0}},
    };
    zv_test::Folder folder;
    for (const Case &c : cases) {
        const float rgb[3] = {1, 1, 1};
        std::string text =
            "ZV1\n" + zv_test::part(0, 1, rgb,
                                    {{{0, 0, 0}, {0, 0, 1}, {c.uv[0][0], c.uv[0][1]}, {}},
                                     {{1, 0, 0}, {0, 0, 1}, {c.uv[1][0], c.uv[1][1]}, {}},
                                     {{0, 1, 0}, {0, 0, 1}, {c.uv[2][0], c.uv[2][1]}, {}}},
                                    {{0, 1, 2}});
        Mesh *m = model_parse_file(folder.put("t.zv", text).c_str());
        ASSERT_NE(m, nullptr) << c.what;
        // One flat triangle gives its three corners the same tangent, so a single expected vector
        // serves them all.
        for (int v = 0; v < 3; v++)
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(m->tangents[3 * v + i], c.want[i], 1e-6) << c.what << " vertex " << v;
        model_free(m);
    }
}

TEST(ModelRead, DegenerateMappingAddsATinyTangentAlongTheLongerEdge)
{
    // Vertex 0 is shared by a mapped triangle (tangent (1, 0, 0) of length 1) and by one whose
    // corners share a texture coordinate, with its longer edge along +z; vertices 5..7 coincide
    // and share one texture coordinate.
    const float rgb[3] = {1, 1, 1};
    // From vertex 0 the second triangle's edges are (0, 0, 2), of length 2, and (0, 0.5, 1), of
    // length about 1.12. The first is longer, so the tiny tangent points along +z.
    std::string text = "ZV1\n" + zv_test::part(0, 1, rgb,
                                               {{{0, 0, 0}, {0, 0, 1}, {0, 1}, {}},
                                                {{1, 0, 0}, {0, 0, 1}, {1, 1}, {}},
                                                {{0, 1, 0}, {0, 0, 1}, {0, 0}, {}},
                                                {{0, 0, 2}, {0, 0, 1}, {0, 1}, {}},
                                                {{0, 0.5f, 1}, {0, 0, 1}, {0, 1}, {}},
                                                {{3, 3, 3}, {0, 0, 1}, {0, 0}, {}},
                                                {{3, 3, 3}, {0, 0, 1}, {0, 0}, {}},
                                                {{3, 3, 3}, {0, 0, 1}, {0, 0}, {}}},
                                               {{0, 1, 2}, {0, 3, 4}, {5, 6, 7}});
    zv_test::Folder folder;
    Mesh *m = model_parse_file(folder.put("d.zv", text).c_str());
    ASSERT_NE(m, nullptr);
    // normalise((1, 0, 2^-20)): the tiny part shows at its full size beside the unit one.
    EXPECT_NEAR(m->tangents[0], 1.0f, 1e-6);
    // The tolerance has to be far below the epsilon itself: 2^-20 is about 9.5e-7, so the 1e-6
    // used elsewhere would accept a plain 0 here.
    EXPECT_NEAR(m->tangents[2], MESH_TANGENT_EPSILON, 1e-12);
    // Alone, the tiny tangent normalises to its edge's direction.
    EXPECT_NEAR(m->tangents[3 * 3 + 2], 1.0f, 1e-6);
    // Vertex 3 belongs to the unmapped triangle alone, so no unit tangent along x is mixed in.
    EXPECT_NEAR(m->tangents[3 * 3 + 0], 0.0f, 1e-6);
    // Corners at one point: (2^-20, 0, 0), normalised.
    EXPECT_NEAR(m->tangents[3 * 5 + 0], 1.0f, 1e-6);
    model_free(m);
}

TEST(ModelRead, StreamBlocksAndTheirBoneCount)
{
    zv_test::Folder folder;
    // Bare blocks without a "ZV" header: model_parse_mesh starts at a block and takes the bone
    // count from its caller. The first block carries two weights per vertex, the second none.
    std::string path =
        folder.put("blocks.zv", triangle(4, 1, {{1, 0}, {0, 1}, {1, 1}}) + triangle(6));
    VfsStream *s = stream_open(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    // Reads one block and leaves the stream at the next, which is what the second call on the same
    // stream relies on.
    Mesh *first = model_parse_mesh(s, "blocks", 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bone_count, 2);
    // Third vertex, slot 0: its weights (1, 1) normalise to 0.5 each.
    EXPECT_FLOAT_EQ(first->weights[4 * 2 + 0], 0.5f);
    EXPECT_EQ(model_parse_mesh(s, "blocks", 2), nullptr) << "the second block has no weights";
    stream_close(s);
    // Opened again so that the call meets the first block, which was readable with 2 bones.
    s = stream_open(path.c_str(), "rb");
    EXPECT_EQ(model_parse_mesh(s, "blocks", MODEL_MAX_BONES + 1), nullptr);
    stream_close(s);
    model_free(first);
}

// ---- the cache ----------------------------------------------------------------------------

class ModelCache : public vfs_test::VfsHome {
  protected:
    // These cover the globals that SetUp and the tests write. As members they are built before
    // SetUp runs and destroyed after TearDown, so the guarded span includes both.
    GlobalGuard<int> generation{g_model_generation}, debug{g_debug_level}, shaders{g_shaders_on};

    void SetUp() override
    {
        // The base goes first because `kq`, the folder that put_model writes to, belongs to it.
        VfsHome::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, but TearDown still runs.
        ASSERT_TRUE(test_gl_context()) << "loading compiles display lists: run under xvfb-run";
        g_shaders_on = 0;
        msg_clear_ring();
    }

    void TearDown() override
    {
        // The cache is global and several tests ask for "@bikes/x.zv", so a model left behind
        // would be found by the next test. The models are freed before the array is cleared,
        // because the array holds the only pointers to them here.
        for (int i = 0; i < g_models.count; i++)
            model_free(((Mesh **)g_models.data)[i]);
        util_array_clear(&g_models);
        VfsHome::TearDown();
    }

    // A model in KQ_HOME whose shininess tells which file it came from.
    void put_model(const std::string &name, float tag, bool gzip = false)
    {
        // Keep the tag positive: the reader treats shininess -1 as environment-mapped and -2 as
        // self-lit.
        std::string text = "ZV1\n" + triangle(tag);
        vfs_test::put_file(kq + name, gzip ? vfs_test::gzip_of(vfs_test::bytes_of(text))
                                           : vfs_test::bytes_of(text));
    }

    static std::vector<const Mesh *> levels_of(const Mesh *model)
    {
        // A null model gives an empty list, so a failed load shows up as a wrong size and not as a
        // crash.
        std::vector<const Mesh *> levels;
        for (; model; model = model->next_lod)
            levels.push_back(model);
        return levels;
    }

    static std::vector<Mesh *> cached()
    {
        // Returns a copy of the pointers in cache order. A later purge does not change the copy,
        // but may free what it points to.
        Mesh **models = (Mesh **)g_models.data;
        return std::vector<Mesh *>(models, models + g_models.count);
    }
};

TEST_F(ModelCache, LevelsOfDetailComeFromTheNumberedFilesInOrder)
{
    put_model("bikes/x.zv", 1);
    put_model("bikes/x_lod3.zv.gz", 3, true);
    put_model("bikes/x_lod1.zv", 2);
    // Suffixes that are not finite numbers must add no level. C number parsing accepts "nan" and
    // "inf", so a successful parse alone is not enough to let a file in. Tags from 90 up mark
    // files that must not appear.
    put_model("bikes/x_lodhigh.zv", 90);
    put_model("bikes/x_lodnan.zv", 91);
    put_model("bikes/x_lodinf.zv", 92);
    vfs_test::put_file(kq + "bikes/x_lod2.5", vfs_test::bytes_of("not a model")); // skipped
    put_model("bikes/xy_lod2.zv", 94);                                            // another stem
    put_model("bikes/y.zv", 5);
    put_model("bikes/y_lod2.zv", 6);
    put_model("bikes/y_lod2.zv.gz", 6, true);

    Mesh *x = model_get("@bikes/x.zv");
    ASSERT_NE(x, nullptr);
    std::vector<const Mesh *> levels = levels_of(x);
    ASSERT_EQ(levels.size(), 3u);
    // The distance is 2 to the power of the file's number: _lod1 gives 2, _lod3 gives 8, and _lod2
    // further down gives 4. The base model stands at 0.
    const float distances[3] = {0, 2, 8};
    const float tags[3] = {1, 2, 3};
    // The last level was stored as x_lod3.zv.gz, yet its name carries no ".gz".
    const char *names[3] = {"@bikes/x.zv", "@bikes/x_lod1.zv", "@bikes/x_lod3.zv"};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(levels[i]->lod_distance, distances[i]) << i;
        EXPECT_FLOAT_EQ(levels[i]->shininess, tags[i]) << i;
        EXPECT_STREQ(mesh_name(levels[i]), names[i]) << i;
        EXPECT_NE(levels[i]->display_list, 0u) << "a rigid lit part is compiled";
    }
    EXPECT_EQ(g_models.count, 1) << "levels are not cached by themselves";

    // Listed plain and compressed, the level stands twice at one distance.
    std::vector<const Mesh *> y = levels_of(model_get("@bikes/y.zv"));
    ASSERT_EQ(y.size(), 3u);
    EXPECT_FLOAT_EQ(y[1]->lod_distance, 4);
    EXPECT_FLOAT_EQ(y[2]->lod_distance, 4);
    EXPECT_NE(y[1], y[2]);

    // A physical path gets no levels, even beside "_lod" files.
    Mesh *plain = model_get((kq + "bikes/x.zv").c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->next_lod, nullptr);
    EXPECT_EQ(g_models.count, 3);
}

TEST_F(ModelCache, CaseMismatchReturnsTheCachedModelWithAWarning)
{
    put_model("bikes/x.zv", 1);
    Mesh *x = model_get("@bikes/x.zv");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(model_get("@bikes/x.zv"), x);
    EXPECT_EQ(ring_count("Warning: case mismatch on '@Bikes/X.zv'"), 0);
    // Changed between the two requests so that the stamp shows whether a hit under the other
    // spelling counts as use. Without a fresh stamp the model could be purged while still wanted.
    g_model_generation = 7;
    EXPECT_EQ(model_get("@Bikes/X.zv"), x);
    EXPECT_STREQ(msg_get_line(1), "Warning: case mismatch on '@Bikes/X.zv'");
    EXPECT_EQ(x->generation, 7);
    EXPECT_EQ(g_models.count, 1);
}

TEST_F(ModelCache, AFailedModelIsLookedForAgain)
{
    EXPECT_EQ(model_get("@late.zv"), nullptr);
    // A failure leaves no entry behind; a remembered one would hide the file written next.
    EXPECT_EQ(g_models.count, 0);
    put_model("late.zv", 4);
    Mesh *late = model_get("@late.zv");
    ASSERT_NE(late, nullptr);
    EXPECT_FLOAT_EQ(late->shininess, 4);
    EXPECT_EQ(g_models.count, 1);
}

TEST_F(ModelCache, PurgeFreesWhatTheNewGenerationDidNotAskFor)
{
    put_model("a.zv", 1);
    put_model("b.zv", 2);
    put_model("b_lod1.zv", 2);
    put_model("c.zv", 3);
    g_model_generation = 0;
    Mesh *a = model_get("@a.zv"); // stamped 0: never purged
    g_model_generation = 5;
    Mesh *b = model_get("@b.zv");
    Mesh *c = model_get("@c.zv");
    ASSERT_TRUE(a && b && c);
    // b needs a second level so that the purge meets a model with a chain behind it.
    ASSERT_NE(b->next_lod, nullptr);

    g_model_generation = 6; // race start: a new track
    // Asking again stamps c with 6. Now a has 0, b has 5 and c has 6, so b alone is stale.
    EXPECT_EQ(model_get("@c.zv"), c);
    // The deletion message checked below is expected at this level.
    g_debug_level = 1;
    model_purge_unused();
    // The survivors keep their order. From here on b points to freed memory and must not be read.
    EXPECT_EQ(cached(), (std::vector<Mesh *>{a, c}));
    EXPECT_STREQ(msg_get_line(1), "deleting model @b.zv");

    // Nothing more goes while the generation stands, and b is read afresh when asked for.
    model_purge_unused();
    EXPECT_EQ(g_models.count, 2);
    Mesh *again = model_get("@b.zv");
    ASSERT_NE(again, nullptr);
    // The stamp is checked and not the address, because the allocator may hand out b's old address
    // again.
    EXPECT_EQ(again->generation, 6);
    // A model read afresh goes to the end of the cache, not into its former place between a and c.
    EXPECT_EQ(cached().back(), again);
}

} // namespace
