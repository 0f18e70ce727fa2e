// Tests of mesh drawing: level-of-detail choice, processor skinning, environment coordinates,
// the POV-Ray text, and under a display the drawn pixels, display lists, materials and passes.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/gfx/mesh.h"
#include "engine/gfx/model.h"
#include "engine/gfx/shader.h"
#include "engine/gfx/view.h"
#include "engine/vfs/stream.h"
#include "tests/engine/zv_files.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_target.h"
#include "tests/support/global_guard.h"

using zv_test::triangle;

namespace {

// The identity is the same by rows and by columns, so it suits calls of either layout.
const float IDENTITY_ROWS[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float ORIGIN[3] = {0, 0, 0};

// Reads a model from a text through a file of its own, with or without display lists.
Mesh *model_from(const zv_test::Folder &folder, const std::string &text, bool compile)
{
    // The counter runs on through the whole test program, so two models loaded in one folder do
    // not share a file.
    static int serial;
    std::string path = folder.put("m" + std::to_string(serial++) + ".zv", text);
    // The tests without a GL context pass false: a parsed model has no display lists, and making
    // one needs a context. With true, whether a part gets a list also depends on g_shaders_on at
    // the time of loading.
    return compile ? model_read_file(path.c_str()) : model_parse_file(path.c_str());
}

// Keeps the drawing settings of a test to itself.
struct SavedSettings {
    // These are the globals that the tests here assign. A test that changes another drawing
    // setting needs a guard for it too, or its value carries over to the tests after it.
    GlobalGuard<int> shaders{g_shaders_on}, no_arrays{g_no_vertex_arrays};
    GlobalGuard<int> reflections{g_reflections};
    GlobalGuard<float> scale{g_lod_scale}, bias{g_lod_bias};
    GlobalGuard<decltype(g_camera_pos)> camera{g_camera_pos};
    GlobalGuard<TrackLighting> lighting{g_lighting};
};

// ---- on the processor -------------------------------------------------------------------------

TEST(MeshLod, LevelChosenByScaledDistanceLessBias)
{
    SavedSettings saved;
    zv_test::Folder folder;
    Mesh *base = model_from(folder, "ZV1\n" + triangle(0), false);
    Mesh *near = model_from(folder, "ZV1\n" + triangle(2), false);
    Mesh *far = model_from(folder, "ZV1\n" + triangle(8), false);
    ASSERT_TRUE(base && near && far);
    near->lod_distance = 2;
    far->lod_distance = 8;
    base->next_lod = near;
    near->next_lod = far;
    // A level is used once its lod_distance less the bias is no more than scale times distance,
    // and the farthest such level wins. A distance of 8 takes far, as the limit itself counts.
    // With scale 0 and bias 3, near passes since 2 - 3 is below 0, but far does not, since 8 - 3 =
    // 5 is above it.
    struct Case {
        float scale, bias, distance;
        const Mesh *want;
    } cases[] = {
        {1, 0, 1.9f, base}, {1, 0, 5, near},    {1, 0, 8, far},
        {1, 0, 300, far},   {2, 0, 1.5f, near}, // a scale of 2 doubles the distance
        {1, 50, 0, far},                        // levels within the bias are always used
        {0, 0, 1000, base}, {0, 3, 1000, near},
    };
    // The camera stands away from the origin, so a distance measured from the origin instead would
    // pick wrong levels. The object is then moved from it along z alone.
    const float camera[3] = {10, -2, 4};
    memcpy(g_camera_pos, camera, sizeof camera);
    for (const Case &c : cases) {
        g_lod_scale = c.scale;
        g_lod_bias = c.bias;
        const float at[3] = {camera[0], camera[1], camera[2] + c.distance};
        EXPECT_EQ(mesh_choose_lod(base, at), c.want)
            << "scale " << c.scale << " bias " << c.bias << " distance " << c.distance;
    }
    // Freeing base is enough, as the other two hang on it through next_lod; they must not be freed
    // again.
    model_free(base);
}

TEST(MeshSkin, VerticesFollowTheirWeightedBones)
{
    SavedSettings saved;
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // columns: x -> y, y -> -x
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A bone takes a point to turn * (p - centre) + move, and the weights mix the results. In the
    // first case (1, 0, 0) goes to (0, 1, 0) by bone 0 and (1, 0, 2) by bone 1, so half of each is
    // (0.5, 0.5, 1); the mixed normal is brought back to length 1. In the second, p - centre = (0,
    // -1, 0) turns to (1, 0, 0), and the move of (1, 1, 0) gives (2, 1, 0).
    struct Case {
        const char *what;
        float weights[2];
        float centre0[3], move0[3]; // bone 0 (a quarter turn about z) and bone 1 (identity)
        float move1[3];
        int count; // bones handed over
        int shaders;
        float want_p[3], want_n[3];
    } cases[] = {
        {"two halves under a quarter turn",
         {0.5f, 0.5f},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 2},
         2,
         0,
         {0.5f, 0.5f, 1},
         {0.70710678f, 0.70710678f, 0}},
        {"a turn about the bone's pivot",
         {1, 0},
         {1, 1, 0},
         {1, 1, 0},
         {0, 0, 0},
         2,
         0,
         {2, 1, 0},
         {0, 1, 0}},
        {"another bone count leaves it unposed",
         {0.5f, 0.5f},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 2},
         1,
         0,
         {1, 0, 0},
         {1, 0, 0}},
        {"shaders pose on the card",
         {0.5f, 0.5f},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 2},
         2,
         1,
         {1, 0, 0},
         {1, 0, 0}},
    };
    zv_test::Folder folder;
    const float rgb[3] = {1, 1, 1};
    for (const Case &c : cases) {
        // The model has two bones and a single vertex at (1, 0, 0) with its normal along x, and no
        // triangles. The vertex lists one weight for each bone.
        std::string text =
            "ZV2 2 arm\n" +
            zv_test::part(0, 1, rgb, {{{1, 0, 0}, {1, 0, 0}, {0, 0}, {c.weights[0], c.weights[1]}}},
                          {});
        Mesh *m = model_from(folder, text, false);
        ASSERT_NE(m, nullptr) << c.what;
        const float centres[6] = {c.centre0[0], c.centre0[1], c.centre0[2], 0, 0, 0};
        const float moves[6] = {c.move0[0], c.move0[1], c.move0[2],
                                c.move1[0], c.move1[1], c.move1[2]};
        // Nine floats for each bone, one bone after the other.
        float turns[18];
        memcpy(turns, quarter, sizeof quarter);
        memcpy(turns + 9, identity, sizeof identity);
        g_shaders_on = c.shaders;
        // Twice: each pose starts again from the rest arrays.
        for (int round = 0; round < 2; round++)
            mesh_skin(m, centres, moves, turns, c.count);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(m->positions[i], c.want_p[i], 1e-6) << c.what << " position " << i;
            EXPECT_NEAR(m->normals[i], c.want_n[i], 1e-6) << c.what << " normal " << i;
        }
        // The rest pose lies in the same array behind the posed vertices. With one vertex it
        // starts at index 3, and its x must still be 1 after two rounds.
        EXPECT_FLOAT_EQ(m->positions[3], 1.0f) << "the rest copy stays";
        model_free(m);
    }
}

TEST(MeshEnv, AngularMapOfReflectedRays)
{
    // Straight up is the centre of the map and straight down its rim. The distance from the centre
    // is 0.5 * angle / 180 degrees, with x running along s and z along t. A horizontal ray is 90
    // degrees from up, so it lies 0.25 out: +x gives (0.75, 0.5). At 45 degrees it is 0.125. The
    // length of the ray does not count, and without any sideways part the result still has to be a
    // definite point.
    struct Case {
        const char *what;
        float ray[3];
        float st[2];
    } cases[] = {
        {"+x on the horizon", {1, 0, 0}, {0.75f, 0.5f}},
        {"-z on the horizon", {0, 0, -1}, {0.5f, 0.25f}},
        {"-x, longer", {-3, 0, 0}, {0.25f, 0.5f}},
        {"45 degrees up along +z", {0, 2, 2}, {0.5f, 0.625f}},
        {"straight up: the centre", {0, 5, 0}, {0.5f, 0.5f}},
        {"straight down: the rim", {0, -1, 0}, {1.0f, 0.5f}},
        {"no ray at all", {0, 0, 0}, {0.5f, 0.5f}},
        {"almost straight up", {1e-30f, 1, 0}, {0.5f, 0.5f}},
    };
    for (const Case &c : cases) {
        // Starts outside the map's range, so an output that was never written fails the check.
        float st[2] = {-1, -1};
        mesh_env_coord(c.ray, st);
        EXPECT_NEAR(st[0], c.st[0], 1e-6) << c.what;
        EXPECT_NEAR(st[1], c.st[1], 1e-6) << c.what;
    }
}

TEST(MeshEnv, CoordinatesFromThePlacementStayFiniteStraightUp)
{
    // Vertex 0 faces up under a camera straight above; vertex 1 faces model +x, which the
    // placement (a quarter turn about y) turns to world -z, with the camera in front of it.
    const float rgb[3] = {1, 1, 1};
    std::string text =
        "ZV1\n" +
        zv_test::part(-1, 1, rgb,
                      {{{0, 0, 0}, {0, 1, 0}, {0, 0}, {}}, {{0, 0, 0}, {1, 0, 0}, {0, 0}, {}}}, {});
    zv_test::Folder folder;
    Mesh *m = model_from(folder, text, false);
    ASSERT_NE(m, nullptr);
    const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0}; // rows: model x -> world -z
    const float above[3] = {0, 10, 0};
    // The eye looks straight down on vertex 0, whose normal points back at it, so the reflected
    // ray goes straight up. There the sideways part has length 0, and dividing by it would give a
    // value that is not finite.
    mesh_env_coords(m, above, ORIGIN, IDENTITY_ROWS);
    EXPECT_FLOAT_EQ(m->uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(m->uvs[1], 0.5f);
    const float in_front[3] = {0, 0, -5};
    // The turned normal and the direction to the eye are both -z, so the ray comes straight back
    // along -z. That is the horizon case of AngularMapOfReflectedRays and gives (0.5, 0.25).
    mesh_env_coords(m, in_front, ORIGIN, turn);
    EXPECT_NEAR(m->uvs[2], 0.5f, 1e-6);
    EXPECT_NEAR(m->uvs[3], 0.25f, 1e-6) << "the reflection points back along world -z";
    // Two vertices with two coordinates each. This takes in vertex 0 as seen from the second eye,
    // edge on to its normal, for which no exact value is tested.
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(std::isfinite(m->uvs[i])) << i;
    model_free(m);
}

TEST(MeshEnv, HasEnvNeedsAnEnvPartAndReflections)
{
    SavedSettings saved;
    zv_test::Folder folder;
    Mesh *plain = model_from(folder, "ZV1\n" + triangle(20) + triangle(-2), false);
    // The environment-mapped part comes second, so looking at the first part alone would not find
    // it. The -2 in the other model shows that a negative value by itself is not enough.
    Mesh *chrome = model_from(folder, "ZV1\n" + triangle(20) + triangle(-1), false);
    ASSERT_TRUE(plain && chrome);
    g_reflections = 1;
    EXPECT_EQ(mesh_has_env(plain), 0);
    EXPECT_EQ(mesh_has_env(chrome), 1);
    g_reflections = 0;
    EXPECT_EQ(mesh_has_env(chrome), 0);
    model_free(plain);
    model_free(chrome);
}

TEST(MeshPov, Mesh2BlockText)
{
    zv_test::Folder folder;
    Mesh *m = model_from(folder, "ZV1\n" + triangle(), false);
    ASSERT_NE(m, nullptr);
    std::string path = folder.path() + "/scene.pov";
    VfsStream *s = stream_open(path.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    mesh_write_pov(m, s);
    // Closing must succeed before the file is opened again, since text may still be waiting in the
    // stream until then.
    ASSERT_EQ(stream_close(s), 1);
    // Each block starts with the count of its entries, numbers have six decimals, and the last
    // entry of a block has no comma after it.
    const std::string want =
        "mesh2 {\n"
        "\tvertex_vectors {\n\t\t3\n"
        "\t\t<-0.500000,-0.500000,0.000000>,\n\t\t<0.500000,-0.500000,0.000000>,\n\t\t<0.000000,0."
        "500000,0.000000>\n"
        "\t}\n"
        "\tnormal_vectors {\n\t\t3\n"
        "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0."
        "000000,1.000000>\n"
        "\t}\n"
        "\tuv_vectors {\n\t\t3\n"
        "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.500000,0.000000>\n"
        "\t}\n"
        "\tface_indices {\n\t\t1\n"
        "\t\t<0,1,2>\n"
        "\t}\n"
        "}\n";
    // Opened in binary mode, so line ends are compared as they were written.
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got;
    for (int ch; (ch = fgetc(f)) != EOF;)
        got += (char)ch;
    fclose(f);
    EXPECT_EQ(got, want);
    model_free(m);
}

// ---- drawn, read back from a framebuffer object ----------------------------------------------

const int SIZE = 64;

class MeshDraw : public GlTest {
  protected:
    // Built before SetUp assigns the settings and destroyed after TearDown, so the guards hold the
    // values from before the test.
    SavedSettings saved;
    zv_test::Folder folder;
    GLuint framebuffer = 0, target = 0, white = 0;

    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal failure in the base SetUp ends that function alone, so it has to be asked for
        // here before any GL call is made.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(g_gl_has_fbo);
        framebuffer = test_draw_target(SIZE, SIZE, &target);
        ASSERT_NE(framebuffer, 0u);
        // With lighting and textures off, the fixed pipeline writes the current colour as it is,
        // so tests can compare exact bytes.
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        test_flat_view();
        g_shaders_on = 0;
        g_no_vertex_arrays = 0;
        g_lod_scale = 1;
        g_lod_bias = 0;
        memset(g_camera_pos, 0, sizeof g_camera_pos);
    }

    void TearDown() override
    {
        // Programs and bindings are context state that would reach the next test, so they are put
        // back before the objects are deleted. A white of 0, in tests without the texture, is
        // ignored by glDeleteTextures.
        gl_use_program(PROGRAM_FIXED);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &white);
        test_draw_target_release(&framebuffer, &target);
        // GL keeps an error until it is asked for, so this also reports errors raised earlier in
        // the test body.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    std::vector<unsigned char> read_all()
    {
        std::vector<unsigned char> pixels(4 * SIZE * SIZE);
        // Rows arrive bottom first, so the pixel at column x and height y starts at 4 * (y * SIZE
        // + x). The tests use that formula.
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Which pixels are bright in red.
    std::vector<bool> coverage()
    {
        std::vector<unsigned char> pixels = read_all();
        std::vector<bool> mask(SIZE * SIZE);
        for (int i = 0; i < SIZE * SIZE; i++)
            mask[i] = pixels[4 * i] > 128;
        return mask;
    }

    void bind_white_texture()
    {
        const unsigned char rgba[4] = {255, 255, 255, 255};
        p_glActiveTextureARB(GL_TEXTURE0_ARB);
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        // The default minifying filter wants mipmaps. This texture has a single level and would
        // count as incomplete without the change.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
};

// Counts the pixels in which two coverage masks disagree. Both must have the same size, as the
// length of the first one bounds the loop.
int differing(const std::vector<bool> &a, const std::vector<bool> &b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

TEST_F(MeshDraw, OneTriangleReadsBackTheSameWhicheverWayItIsDrawn)
{
    Mesh *listed = model_from(folder, "ZV1\n" + triangle(), true);
    Mesh *bare = model_from(folder, "ZV1\n" + triangle(), false);
    ASSERT_TRUE(listed && bare);
    // These two checks make sure that the ways below really differ; otherwise the display list and
    // array cases could run the same path.
    ASSERT_NE(listed->display_list, 0u);
    ASSERT_EQ(bare->display_list, 0u);
    struct Way {
        const char *what;
        const Mesh *part;
        int no_vertex_arrays;
    } ways[] = {{"display list", listed, 0}, {"arrays", bare, 0}, {"immediate", bare, 1}};
    std::vector<unsigned char> first;
    for (const Way &w : ways) {
        g_no_vertex_arrays = w.no_vertex_arrays;
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4ub(200, 100, 50, 255);
        // The counters add up over the whole run, so the test compares the growth and not the
        // value.
        int vertices = g_mesh_vertices_drawn, triangles = g_mesh_triangles_drawn;
        mesh_draw(w.part);
        EXPECT_EQ(g_mesh_vertices_drawn - vertices, 3) << w.what;
        EXPECT_EQ(g_mesh_triangles_drawn - triangles, 1) << w.what;
        std::vector<unsigned char> pixels = read_all();
        // The corners at -0.5 and 0.5 land on pixels 16 and 48 of 64. Column 32 at height 20 is
        // therefore inside, height 52 is above the apex, and column 8 is left of the base.
        const unsigned char *inside = &pixels[4 * (20 * SIZE + 32)];
        EXPECT_EQ(inside[0], 200) << w.what;
        EXPECT_EQ(inside[1], 100) << w.what;
        EXPECT_EQ(inside[2], 50) << w.what;
        EXPECT_EQ(pixels[4 * (52 * SIZE + 32)], 0) << w.what << ": above the apex";
        EXPECT_EQ(pixels[4 * (20 * SIZE + 8)], 0) << w.what << ": left of the triangle";
        // The first way sets the picture, and the others must match it byte for byte, edges
        // included.
        if (first.empty())
            first = pixels;
        else
            EXPECT_EQ(pixels, first) << w.what;
    }

    // The outline lights the edges and leaves the inside dark.
    glClear(GL_COLOR_BUFFER_BIT);
    mesh_draw_wire(bare);
    std::vector<bool> wire = coverage();
    EXPECT_FALSE(wire[24 * SIZE + 32]);
    int lit = 0;
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++)
            if (wire[y * SIZE + x]) {
                lit++;
                // The outline runs between 16 and 48, with one pixel to spare for how lines are
                // rasterised.
                EXPECT_TRUE(x >= 15 && x <= 48 && y >= 15 && y <= 48) << x << "," << y;
            }
    // The base is about 32 pixels long and the two slanted edges cross 32 rows each, some 96 in
    // all, so 60 fails when an edge is absent.
    EXPECT_GT(lit, 60);
    model_free(listed);
    model_free(bare);
}

TEST_F(MeshDraw, DisplayListsWhereTheDrawnDataNeverChanges)
{
    const std::string parts =
        "ZV1\n" + triangle(20) + triangle(-1) + triangle(-2) + triangle(-0.5f);
    const std::string boned = "ZV2 1 bone\n" + triangle(20, 1, {{1}, {1}, {1}});
    // Without shaders the processor rewrites texture coordinates of environment-mapped parts and
    // positions of boned ones, and a recorded list would go on showing old values. With shaders
    // the card does that work, the arrays stay fixed, and each part can have a list.
    struct Case {
        int shaders;
        bool lists[4]; // lit, environment-mapped, self-lit, other negative
        bool boned_list;
    } cases[] = {{0, {true, false, false, false}, false}, {1, {true, true, true, true}, true}};
    for (const Case &c : cases) {
        // Has to be set before the models are loaded, because the choice about lists is made then.
        g_shaders_on = c.shaders;
        Mesh *m = model_from(folder, parts, true);
        Mesh *b = model_from(folder, boned, true);
        std::vector<const Mesh *> p = zv_test::parts_of(m);
        ASSERT_EQ(p.size(), 4u);
        ASSERT_NE(b, nullptr);
        // The names are copied out because the parts that hold them are gone after model_free,
        // while glIsList needs the names to show that the lists went too.
        std::vector<GLuint> lists;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(p[i]->display_list != 0, c.lists[i])
                << "shaders " << c.shaders << " part " << i;
            if (p[i]->display_list)
                lists.push_back(p[i]->display_list);
        }
        EXPECT_EQ(b->display_list != 0, c.boned_list) << "shaders " << c.shaders;
        if (b->display_list)
            lists.push_back(b->display_list);
        for (GLuint list : lists)
            EXPECT_TRUE(glIsList(list));
        model_free(m);
        model_free(b);
        for (GLuint list : lists)
            EXPECT_FALSE(glIsList(list)) << "freed with its part";
    }
}

TEST_F(MeshDraw, SelfLitPartsHandTheTrackLightingBack)
{
    // The components all differ, so a swapped channel or a mix-up of the two ambient colours would
    // be noticed.
    g_lighting.ambient[0] = 0.3f;
    g_lighting.ambient[1] = 0.2f;
    g_lighting.ambient[2] = 0.1f;
    g_lighting.global_ambient[0] = 0.05f;
    g_lighting.global_ambient[1] = 0.1f;
    g_lighting.global_ambient[2] = 0.15f;
    // The shininess handed to GL is held between 0.125 and 128: 0 and 0.1 are raised, 20 passes
    // through, and 300 is lowered. GL accepts at most 128 and answers a larger value with an
    // error, leaving the old one in force.
    struct Case {
        float shininess, drawn; // the file's and the one GL is given
    } cases[] = {{0, 0.125f}, {0.1f, 0.125f}, {20, 20}, {300, 128}};
    for (const Case &c : cases) {
        // The self-lit part is drawn first and changes light and material. What GL holds after the
        // call must be the track's lighting and the second part's material, or that part would
        // have been drawn with the wrong light.
        Mesh *m = model_from(folder, "ZV1\n" + triangle(-2, 0.5f) + triangle(c.shininess), true);
        ASSERT_NE(m, nullptr);
        mesh_draw_lit_rigid(m, ORIGIN, ORIGIN, IDENTITY_ROWS);
        float model_ambient[4], light_ambient[4], diffuse[4], specular[4], shininess = -1;
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
        glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        const float want_model[4] = {0.05f, 0.1f, 0.15f, 1}, want_light[4] = {0.3f, 0.2f, 0.1f, 1};
        const float want_diffuse[4] = {1, 1, 1, 1}, want_specular[4] = {0.5f, 0.25f, 1, 1};
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(model_ambient[i], want_model[i]) << i;
            EXPECT_FLOAT_EQ(light_ambient[i], want_light[i]) << i;
            EXPECT_FLOAT_EQ(diffuse[i], want_diffuse[i]) << i;
            EXPECT_FLOAT_EQ(specular[i], want_specular[i]) << i;
        }
        EXPECT_FLOAT_EQ(shininess, c.drawn) << "file shininess " << c.shininess;
        model_free(m);
    }

    // A self-lit part alone leaves its black specular and shininess 1 behind.
    Mesh *alone = model_from(folder, "ZV1\n" + triangle(-2, 0.5f), true);
    mesh_draw_lit_rigid(alone, ORIGIN, ORIGIN, IDENTITY_ROWS);
    float specular[4], shininess = -1;
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(specular[0], 0);
    EXPECT_FLOAT_EQ(specular[3], 1);
    EXPECT_FLOAT_EQ(shininess, 1);
    model_free(alone);
}

TEST_F(MeshDraw, PassesSplitThePartsByKind)
{
    // A self-lit part listed after the environment-mapped one is still drawn by the lit pass.
    Mesh *m = model_from(folder, "ZV1\n" + triangle(20) + triangle(-1, 0.5f) + triangle(-2), true);
    Mesh *plain = model_from(folder, "ZV1\n" + triangle(20), true);
    ASSERT_TRUE(m && plain);
    Mesh *chrome = m->next;
    // Three vertices with two coordinates each, set to a value outside 0..1, so the range check
    // further down proves that the environment pass computed them.
    for (int i = 0; i < 6; i++)
        chrome->uvs[i] = -7;
    int before = g_mesh_vertices_drawn;
    mesh_draw_lit_rigid(m, ORIGIN, ORIGIN, IDENTITY_ROWS);
    EXPECT_EQ(g_mesh_vertices_drawn - before, 6) << "the plain and the self-lit part";

    const float eye[3] = {0.2f, 0.3f, 4};
    before = g_mesh_vertices_drawn;
    mesh_draw_env_rigid(m, eye, ORIGIN, IDENTITY_ROWS);
    EXPECT_EQ(g_mesh_vertices_drawn - before, 3) << "the environment-mapped part only";
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const float tint[4] = {0.25f, 0.125f, 0.5f, 1}; // alpha 0.5 times (0.5, 0.25, 1)
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(colour[i], tint[i]) << i;
    for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(std::isfinite(chrome->uvs[i])) << i;
        EXPECT_GE(chrome->uvs[i], 0.0f) << "computed without shaders";
        EXPECT_LE(chrome->uvs[i], 1.0f);
    }

    before = g_mesh_vertices_drawn;
    // The model has no environment-mapped part, so the pass must draw nothing.
    mesh_draw_env_rigid(plain, eye, ORIGIN, IDENTITY_ROWS);
    EXPECT_EQ(g_mesh_vertices_drawn, before);
    model_free(m);
    model_free(plain);
}

TEST_F(MeshDraw, SkinnedReflectionsFollowThePoseOfTheSameDraw)
{
    const std::string text = "ZV2 1 hinge\n" + triangle(-1, 1, {{1}, {1}, {1}});
    // The pivot lies on the triangle's lower edge, so the tilt swings the apex. The move differs
    // from the centre by (0.1, 0, 0.2), which shifts the whole part as well.
    const float centre[3] = {0, -0.5f, 0}, move[3] = {0.1f, -0.5f, 0.2f};
    const float tilt[9] = {1, 0, 0, 0, 0.8f, 0.6f, 0, -0.6f, 0.8f}; // about x, column after column
    const float eye[3] = {0.3f, 0.4f, 3};
    Mesh *drawn = model_from(folder, text, true);
    Mesh *posed = model_from(folder, text, false);
    Mesh *unposed = model_from(folder, text, false);
    ASSERT_TRUE(drawn && posed && unposed);
    // One draw call has to pose first and reflect afterwards. The two calls below do these steps
    // by hand in that order and give the expected coordinates; reflecting first would give those
    // of the unposed model.
    mesh_draw_env(drawn, eye, ORIGIN, IDENTITY_ROWS, centre, move, tilt, 1);
    mesh_skin(posed, centre, move, tilt, 1);
    mesh_env_coords(posed, eye, ORIGIN, IDENTITY_ROWS);
    mesh_env_coords(unposed, eye, ORIGIN, IDENTITY_ROWS);
    float moved = 0;
    for (int i = 0; i < 6; i++) {
        EXPECT_FLOAT_EQ(drawn->uvs[i], posed->uvs[i]) << i;
        moved = fmaxf(moved, fabsf(drawn->uvs[i] - unposed->uvs[i]));
    }
    // Without this, the test would also pass if the pose had no effect and all three models
    // agreed.
    EXPECT_GT(moved, 0.01f) << "the pose changes the reflection";
    model_free(drawn);
    model_free(posed);
    model_free(unposed);
}

TEST_F(MeshDraw, ProcessorAndCardSkinningCoverTheSamePixels)
{
    // A triangle whose corners follow two bones: one turns a sixth about z around its pivot,
    // the other slides; the middle corner is shared half and half.
    const float rgb[3] = {1, 1, 1};
    std::string text =
        "ZV2 2 pair\n" + zv_test::part(0, 1, rgb,
                                       {{{-0.55f, -0.45f, 0}, {0, 0, 1}, {0, 0}, {1, 0}},
                                        {{0.35f, -0.52f, 0}, {0, 0, 1}, {1, 0}, {0.5f, 0.5f}},
                                        {{-0.12f, 0.41f, 0}, {0, 0, 1}, {0.5f, 1}, {0, 1}}},
                                       {{0, 1, 2}});
    // 1.0471976 is a third of pi, or 60 degrees.
    const float c = cosf(1.0471976f), s = sinf(1.0471976f);
    // Bone 0 takes corner 0 from its pivot by (-0.35, -0.35), turns that to about (0.128, -0.478)
    // and adds the move, which gives (0.028, -0.428). Bone 1 slides corner 2 to (0.11, 0.58).
    // Corner 1 is the mean of both results, about (0.559, -0.017).
    const float centres[6] = {-0.2f, -0.1f, 0, 0, 0, 0};
    const float moves[6] = {-0.1f, 0.05f, 0, 0.23f, 0.17f, 0};
    const float turns[18] = {c, s, 0, -s, c, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};

    // On the processor, fixed pipeline; then unposed, as a bone count that is not the part's.
    Mesh *cpu = model_from(folder, text, true);
    ASSERT_NE(cpu, nullptr);
    // Loaded while shaders are off, so the boned part has no list, and drawing it uses the arrays
    // that the processor has posed.
    EXPECT_EQ(cpu->display_list, 0u);
    glColor4f(1, 1, 1, 1);
    mesh_draw_lit(cpu, ORIGIN, ORIGIN, IDENTITY_ROWS, centres, moves, turns, 2);
    std::vector<bool> on_cpu = coverage();
    Mesh *rest = model_from(folder, text, true);
    glClear(GL_COLOR_BUFFER_BIT);
    // One bone is handed over where the part has two, so the vertices stay at rest, as in
    // VerticesFollowTheirWeightedBones.
    mesh_draw_lit(rest, ORIGIN, ORIGIN, IDENTITY_ROWS, centres, moves, turns, 1);
    std::vector<bool> unposed = coverage();

    // On the card: the lit program, full ambient light over a white texture.
    if (!gl_get_program(PROGRAM_LIT)) {
        ASSERT_EQ(gl_init_programs(), 1);
    }
    // Set before loading, so that the boned model gets its display list and the draws leave the
    // posing to the program.
    g_shaders_on = 1;
    Mesh *listed = model_from(folder, text, true);
    Mesh *bare = model_from(folder, text, false);
    ASSERT_TRUE(listed && bare);
    EXPECT_NE(listed->display_list, 0u);
    bind_white_texture();
    // Light, material and texture are all 1 and the fog density is 0, so covered pixels come out
    // bright enough for the threshold of coverage(), whatever the direction of the light.
    const float one[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, one);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
    glFogf(GL_FOG_DENSITY, 0);
    gl_use_program(PROGRAM_LIT);
    struct Way {
        const char *what;
        Mesh *model;
        int no_vertex_arrays;
    } ways[] = {{"display list", listed, 0}, {"arrays", bare, 0}, {"immediate", bare, 1}};
    int covered = 0;
    for (bool b : on_cpu)
        covered += b;
    // Two empty pictures would agree perfectly, so the triangle must cover a fair area before the
    // comparison means anything.
    EXPECT_GT(covered, 150);
    EXPECT_GT(differing(on_cpu, unposed), 100) << "the pose must move the triangle";
    for (const Way &w : ways) {
        g_no_vertex_arrays = w.no_vertex_arrays;
        glClear(GL_COLOR_BUFFER_BIT);
        mesh_draw_lit(w.model, ORIGIN, ORIGIN, IDENTITY_ROWS, centres, moves, turns, 2);
        // Processor and card round positions differently, so a few pixels along the edges may go
        // either way. A wrong pose would change far more, as the check against the unposed mask
        // shows.
        EXPECT_LE(differing(coverage(), on_cpu), 4) << w.what;
    }
    // An exact comparison with the value from the file: if the processor had posed this model, the
    // corner would lie near 0.028.
    EXPECT_EQ(bare->positions[0], -0.55f) << "no processor skinning with shaders";
    gl_use_program(PROGRAM_FIXED);
    model_free(cpu);
    model_free(rest);
    model_free(listed);
    model_free(bare);
}

} // namespace
