// Scene export: the golden text of a small track, identifiers made from file names, names that
// would clash or break the scene text, and a failed export reported as one.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bike/particle.h"
#include "editor/editor_export.h"
#include "engine/gfx/mesh.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "race/track.h"
#include "race/track_objects.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/file_limit.h"

using namespace editor_test;

namespace {

// A one-triangle model part under a given name.
struct TestMesh {
    // Holds the characters that mesh.name points to, so it must live as long as the mesh is in
    // use.
    std::string name;
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    float uvs[6] = {0, 0, 1, 0, 0, 1};
    int triangles[3] = {0, 1, 2};
    Mesh mesh{};
    // The mesh borrows the name and the arrays of this same object. Don't copy or move a TestMesh:
    // the copy's mesh would still point into the original.
    explicit TestMesh(const char *n) : name(n)
    {
        mesh.name = &name[0];
        mesh.vertex_count = 3;
        mesh.triangle_count = 1;
        mesh.positions = positions;
        mesh.normals = normals;
        mesh.uvs = uvs;
        mesh.triangles = triangles;
    }
};

// The text expected for the triangle of TestMesh: a count before each list, six decimals for
// vectors, plain integers for the face, and a comma after each vector but the last. Changing the
// arrays above means changing this too.
const char MESH_TEXT[] = "mesh2 {\n"
                         "\tvertex_vectors {\n\t\t3\n"
                         "\t\t<0.000000,0.000000,0.000000>,\n"
                         "\t\t<1.000000,0.000000,0.000000>,\n"
                         "\t\t<0.000000,1.000000,0.000000>\n"
                         "\t}\n\tnormal_vectors {\n\t\t3\n"
                         "\t\t<0.000000,0.000000,1.000000>,\n"
                         "\t\t<0.000000,0.000000,1.000000>,\n"
                         "\t\t<0.000000,0.000000,1.000000>\n"
                         "\t}\n\tuv_vectors {\n\t\t3\n"
                         "\t\t<0.000000,0.000000>,\n\t\t<1.000000,0.000000>,\n"
                         "\t\t<0.000000,1.000000>\n"
                         "\t}\n\tface_indices {\n\t\t1\n"
                         "\t\t<0,1,2>\n"
                         "\t}\n}\n";

// Replaces the global terrain, statues and billboards with small ones of its own, so that the
// exported text depends only on what a test adds. The helpers append to those lists, and
// exported() writes the scene and reads it back.
class ExportTest : public EditorTest {
  protected:
    GlobalGuard<Terrain *> terrain{g_terrain};
    GlobalGuard<DynArray> statues{g_statues}, billboards{g_billboards};
    std::vector<unsigned> textures; // ids entered into the texture list by this test
    // Ids are handed out upwards from here and remain positive when cast to the int that statues
    // and billboards hold.
    unsigned next_texture = 0x7ff00000u;

    void SetUp() override
    {
        EditorTest::SetUp();
        g_terrain = t;
        t->world_size = 2048;
        // Heights from -10 to 90 show up in the ground text as a vertical scale of 100 and a shift
        // of -10.
        t->min_height = -10;
        t->max_height = 90;
        g_statues = DynArray{};
        // An empty array still needs its element size before the first append.
        g_statues.elem_size = (int)sizeof(Statue);
        g_billboards = DynArray{};
        g_billboards.elem_size = (int)sizeof(Billboard);
    }
    void TearDown() override
    {
        util_array_free(&g_statues);
        util_array_free(&g_billboards);
        for (unsigned id : textures) {
            // Runs backwards because a removal shifts the later entries down, and a forward loop
            // would skip the one that moves into the gap.
            for (int i = g_texture_list.count - 1; i >= 0; i--) {
                TextureRecord **r = (TextureRecord **)util_array_at(&g_texture_list, i);
                if ((*r)->texture == id) {
                    // The list holds pointers, so the record from texture() is freed first and its
                    // slot removed afterwards.
                    free(*r);
                    util_array_remove(&g_texture_list, i);
                }
            }
        }
        EditorTest::TearDown();
    }
    // A texture id whose cached name is `name`, as tex_load leaves it.
    int texture(const char *name)
    {
        size_t n = strlen(name);
        // The name is stored at the end of the record in the same block, hence the n extra bytes
        // and the single free() in TearDown().
        TextureRecord *r = (TextureRecord *)calloc(1, sizeof(TextureRecord) + n);
        r->texture = next_texture++;
        memcpy(r->name, name, n + 1);
        // Passes the address of the pointer, since the elements of the list are pointers to
        // records and not records.
        util_array_append(&g_texture_list, &r);
        textures.push_back(r->texture);
        return (int)r->texture;
    }
    void statue(Mesh *model, int tex, float x, float y, float z, float yaw)
    {
        Statue st{};
        st.model = model;
        st.texture = tex;
        st.x = x;
        st.y = y;
        st.z = z;
        st.yaw = yaw;
        float c = cosf(yaw), s = sinf(yaw);
        // A turn by yaw about the y axis, written row by row; at yaw 0 it is the identity.
        const float r[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        memcpy(st.orientation, r, sizeof r);
        util_array_append(&g_statues, &st);
    }
    void billboard(int tex, float x, float y, float z)
    {
        Billboard b{};
        b.x = x;
        b.y = y;
        b.z = z;
        b.texture = tex;
        util_array_append(&g_billboards, &b);
    }
    std::string pov_path() const { return home.user + dir_name + "/track.pov"; }
    std::string exported()
    {
        // These checks don't stop the helper, so after a failed export it still returns whatever
        // the file holds.
        EXPECT_EQ(editor_export_pov(), 1);
        EXPECT_STREQ(g_editor.status, "Pov!");
        return test_file_text(pov_path());
    }
};

// The first scale and translate map z to 1 - z, so 0.25 becomes 0.75, which mirrors the unit field
// within itself. Only then is it stretched to the world size of 2048 and the height span of 100,
// and lowered to the minimum of -10.
const char GROUND_TEXT[] = "#declare ground = height_field {\n\tpng \"terrain.png\"\n"
                           "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n"
                           "\tscale <2048.000000,100.000000,2048.000000>\n"
                           "\ttranslate <0,-10.000000,0>\n}\n";

TEST_F(ExportTest, TwoStatuesShareOneMeshDeclaration)
{
    TestMesh rock("@models/rock.zv");
    int stone = texture("@statues/stone.ppm");
    statue(&rock.mesh, stone, 10, 2, 30, 0);
    statue(nullptr, stone, 1, 1, 1, 0); // no model: left out
    // Texture 0 leaves the texture line out. The cosine of the float nearest to pi/2 is about
    // -4e-8, which prints as -0.000000 in the matrix below.
    statue(&rock.mesh, 0, 40.5f, 3, 60, (float)M_PI_2);
    billboard(texture("@bb/fan.png"), 5, 6, 7);
    billboard(0, 8, 8, 8); // no texture: left out

    // The matrix is the orientation read column by column: the first three numbers are elements 0,
    // 3 and 6. At yaw 0 element 6 is minus zero, hence the -0.000000. Both objects name _rock,
    // which is declared once, ahead of the union that uses it.
    const std::string want =
        std::string("#declare _rock = ") + MESH_TEXT +
        "#declare statues = union {\n"
        "\tobject {\n\t\t_rock\n"
        "\t\ttexture { uv_mapping pigment { image_map { ppm \"statues/stone.ppm\"} } "
        "scale <1,-1,1> }\n"
        "\t\tmatrix <1.000000,0.000000,-0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,"
        "1.000000,0,0,0>\n"
        "\t\ttranslate <10.000000,2.000000,30.000000>\n"
        "\t}\n"
        "\tobject {\n\t\t_rock\n"
        "\t\tmatrix <-0.000000,0.000000,-1.000000,0.000000,1.000000,0.000000,1.000000,0.000000,"
        "-0.000000,0,0,0>\n"
        "\t\ttranslate <40.500000,3.000000,60.000000>\n"
        "\t}\n"
        "}\n"
        "#declare billboards = union {\n"
        "object {\n\t_fan()\n\ttranslate <5.000000,6.000000,7.000000>\n}\n"
        "}\n" +
        GROUND_TEXT;
    EXPECT_EQ(exported(), want);
}

TEST_F(ExportTest, NoStatuesLeavesBillboardsAndGround)
{
    // Without statues the whole statues union is left out, not written empty.
    billboard(texture("tree.png"), 1, 2, 3);
    EXPECT_EQ(exported(), std::string("#declare billboards = union {\n"
                                      "object {\n\ttree()\n\ttranslate "
                                      "<1.000000,2.000000,3.000000>\n}\n}\n") +
                              GROUND_TEXT);
}

TEST_F(ExportTest, IdentifiersFromFileNames)
{
    // The directory and the ending are dropped and characters that can't stand in an identifier
    // become "_". A name that starts with "@" or a digit gets a leading "_".
    const struct {
        const char *name, *id;
    } cases[] = {
        {"tree.zv", "tree"},
        {"@models/tree.zv", "_tree"},
        {"3d.zv", "_3d"},
        {"@models/big-rock.old.zv", "_big_rock_old"},
        {"@a.b/c", "_c"},       // a dot before the last "/" is no ending
        {"noext", "noext"},     // no ending at all
        {"caf\xe9.zv", "caf_"}, // bytes beyond ASCII
        {".zv", "_"},           // nothing left: still a word
        {"", "_"},
    };
    const std::string path = home.user + "ids.txt";
    for (const auto &c : cases) {
        // Opening with "wb" empties the file, so each case reads back only its own identifier.
        VfsStream *s = stream_open(path.c_str(), "wb");
        ASSERT_NE(s, nullptr);
        editor_pov_identifier(s, c.name);
        // The close must come before the read, as written text may still be buffered until then.
        ASSERT_EQ(stream_close(s), 1);
        EXPECT_EQ(test_file_text(path), c.id) << c.name;
    }
}

TEST_F(ExportTest, ClashingIdentifiersGetNumbers)
{
    TestMesh dash("@models/a-b.zv"), under("@models/a_b.zv"), plain("@other/a_b_2.zv");
    statue(&dash.mesh, 0, 0, 0, 0, 0);
    statue(&under.mesh, 0, 0, 0, 0, 0);
    // This mesh's own identifier would be _a_b_2, which the second mesh has already received as
    // its numbered name, so it has to become _a_b_2_2.
    statue(&plain.mesh, 0, 0, 0, 0, 0);
    // The same mesh again: it must reuse _a_b_2 and add no declaration.
    statue(&under.mesh, 0, 0, 0, 0, 0);
    const std::string text = exported();
    std::vector<std::string> declared, used;
    // "#declare " is 9 characters long, and the name runs from there to the next space. The step
    // of one moves the search past the match just found.
    for (size_t at = 0; (at = text.find("#declare ", at)) != std::string::npos; at++)
        declared.push_back(text.substr(at + 9, text.find(' ', at + 9) - at - 9));
    // The searched text is 12 characters long, counting each tab and the newline as one; the name
    // fills the rest of its line.
    for (size_t at = 0; (at = text.find("\tobject {\n\t\t", at)) != std::string::npos; at++)
        used.push_back(text.substr(at + 12, text.find('\n', at + 12) - at - 12));
    // The billboards union is declared even though there are no billboards, unlike the statues
    // union.
    EXPECT_EQ(declared, (std::vector<std::string>{"_a_b", "_a_b_2", "_a_b_2_2", "statues",
                                                  "billboards", "ground"}));
    EXPECT_EQ(used, (std::vector<std::string>{"_a_b", "_a_b_2", "_a_b_2_2", "_a_b_2"}));
}

TEST_F(ExportTest, TextureNamesAreQuotedSafely)
{
    TestMesh rock("rock.zv");
    statue(&rock.mesh, texture("@odd\"name\\x\n.ppm"), 0, 0, 0, 0);
    statue(&rock.mesh, texture(".ppm"), 0, 0, 0, 0); // too short for the ppm type
    const std::string text = exported();
    // The quote and the backslash each get a backslash in front, the newline turns into "_", and
    // the leading "@" is dropped.
    EXPECT_NE(text.find("image_map { ppm \"odd\\\"name\\\\x_.ppm\"}"), std::string::npos) << text;
    EXPECT_NE(text.find("image_map { png \".ppm\"}"), std::string::npos) << text;
}

TEST_F(ExportTest, FailureIsReportedAndKeepsTheOldFile)
{
    g_track_dir = nullptr;
    EXPECT_EQ(editor_export_pov(), 0);
    EXPECT_STREQ(g_editor.status, "Can't open 'track.pov'");

    g_track_dir = &dir_name[0];
    g_terrain = nullptr;
    // Puts another text in place, so that the next check can't pass on the message left by the
    // first failure.
    g_editor.status = "OK";
    EXPECT_EQ(editor_export_pov(), 0);
    EXPECT_STREQ(g_editor.status, "Can't open 'track.pov'");

    g_terrain = t;
    // A complete export first, to have an old file whose contents can be compared after the failed
    // one.
    ASSERT_EQ(editor_export_pov(), 1);
    const std::string old = test_file_text(pov_path());
    // 200 billboards make the text far longer than the limit of 300 bytes, so the write must fail
    // partway.
    for (int i = 0; i < 200; i++)
        billboard(texture("@bb/flag.png"), (float)i, 0, 0);
    // the disk fills up after 300 bytes (in a child, which answers 2 for the right status)
    EXPECT_EQ(test_run_with_file_limit(
                  300,
                  [] {
                      int ok = editor_export_pov();
                      // The answer 2 is distinct from both results of the export: 1 would mean
                      // that it claimed success, 0 that it failed with another status.
                      return !ok && strcmp(g_editor.status, "Can't save 'track.pov'") == 0 ? 2 : ok;
                  }),
              2);
    // The failed export had already produced some output, yet the file under the final name must
    // still hold the earlier scene in full.
    EXPECT_EQ(test_file_text(pov_path()), old);
}

} // namespace
