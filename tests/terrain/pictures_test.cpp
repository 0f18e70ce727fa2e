// Tests of the pictures that tile rules and decals load as textures for the GPU composition.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/image/tex.h"
#include "terrain/decals.h"
#include "terrain/tiles.h"
#include "tests/support/gl_context.h"
#include "tests/support/synthetic_terrain.h"
#include "tests/terrain/track_files.h"

namespace {

// Writes small PPM pictures to disk, feeds rule text through the terrain's stream readers, and
// compares the texture numbers left in the terrain with what tex_load gives for the same names.
// Each test gets a fresh folder and terrain from SetUp, with render_mode 2 set before anything is
// read. The comparisons rely on tex_load returning the same number when a name is loaded again.
class TerrainPictures : public GlTest {
  protected:
    terrain_test::TrackDir dir;
    Terrain *t = nullptr;

    void SetUp() override
    {
        dir = terrain_test::track_dir(); // first: it sets up the data tree
        ASSERT_FALSE(dir.path.empty());
        GlTest::SetUp();
        t = synthetic_terrain(8, 1.0f);
        t->render_mode = 2;
    }
    void TearDown() override
    {
        // Still null when SetUp stops at its folder check, since a failed ASSERT returns before
        // the terrain is made.
        if (!t)
            return;
        // Decals go first, because freeing them needs the terrain.
        terrain_free_decals(t);
        synthetic_free(t);
    }
    // A one-colour picture in the test's folder; returns its "@" name.
    std::string put(const std::string &name, unsigned char shade)
    {
        // The bytes are PPM whatever extension the name has, so "d_tspec.png" below holds a PPM
        // too.
        terrain_test::write_file(dir.path + "/" + name, terrain_test::ppm(4, 4, shade, shade, 0));
        return dir.at + "/" + name;
    }
    unsigned int texture_of(const std::string &name) { return tex_load(name.c_str()); }
};

TEST_F(TerrainPictures, TilesAndSprayTypesGetTextures)
{
    std::string grass = put("grass.ppm", 50);
    std::string spark = put("spark.ppm", 90);
    terrain_test::write_file(terrain_test::data_tree() + "roost.png",
                             terrain_test::ppm(2, 2, 1, 2, 3));
    // The bare roost takes the default picture and becomes spray type 0; the one with its own
    // texture becomes type 1. Both belong to the tile that addtile completes.
    terrain_test::read_stream("texture " + grass + "\nroost\nroost \"texture=" + spark +
                                  "\" count=2\naddtile\n",
                              [&](VfsStream *s) { terrain_read_tileinfo(t, s); });
    ASSERT_EQ(t->tile_count, 1);
    unsigned int default_spray = texture_of("@roost.png");
    // Without the checks against 0, two failed loads would compare equal and pass.
    EXPECT_NE(default_spray, 0u);
    EXPECT_NE(texture_of(grass), 0u);
    EXPECT_EQ((unsigned)t->tile_texture[0], texture_of(grass));
    EXPECT_EQ(t->tile_pixels[0], nullptr);
    EXPECT_EQ((unsigned)t->roost_types[0][0].texture, default_spray);
    EXPECT_EQ((unsigned)t->roost_types[0][1].texture, texture_of(spark));
    EXPECT_NE(texture_of(spark), default_spray);

    // This list takes names without the "@", hence substr(1). The count stays 1 afterwards, so the
    // list replaces the earlier tile instead of adding a second.
    terrain_test::read_stream("0.5 1 2 " + grass.substr(1) + "\n",
                              [&](VfsStream *s) { terrain_read_texturelist(t, s); });
    ASSERT_EQ(t->tile_count, 1);
    EXPECT_EQ((unsigned)t->tile_texture[0], texture_of(grass));
    EXPECT_EQ((unsigned)t->roost_types[0][0].texture, default_spray);
}

TEST_F(TerrainPictures, DecalsFindTheirNormalAndSpecularPictures)
{
    std::string full = put("d.ppm", 10);
    put("d_tnorm.ppm", 20); // no ".png" form: the ".ppm" one is taken
    put("d_tspec.png", 30);
    std::string bare = put("e.ppm", 40);
    // The folder must exist before put writes into it.
    ASSERT_EQ(mkdir((dir.path + "/v1.2").c_str(), 0777), 0);
    std::string dotted_dir = put("v1.2/decal", 50); // a name without an extension
    put("v1_tnorm.png", 60); // what a cut at the folder's '.' would wrongly find
    std::string text = "[ 10 10 ] 0 4 1 " + full + "\n[ 20 20 ] 0 4 1 " + bare +
                       "\n[ 30 30 ] 0 4 1 " + dotted_dir + "\n";

    t->normal_maps = 1;
    int kept = 0;
    terrain_test::read_stream(text, [&](VfsStream *s) { kept = terrain_read_decals(t, s); });
    ASSERT_EQ(kept, 3);
    const TerrainDecal *d = (const TerrainDecal *)t->decal_list.data;
    const struct {
        std::string colour, normal, specular;
    } want[] = {{full, dir.at + "/d_tnorm.ppm", dir.at + "/d_tspec.png"},
                {bare, "", ""},
                {dotted_dir, "", ""}};
    for (int i = 0; i < 3; i++) {
        EXPECT_NE(d[i].texture, 0) << i;
        EXPECT_EQ((unsigned)d[i].texture, texture_of(want[i].colour)) << i;
        // An empty name stands for no picture, so 0 is expected and nothing is loaded.
        unsigned int normal = want[i].normal.empty() ? 0u : texture_of(want[i].normal);
        unsigned int specular = want[i].specular.empty() ? 0u : texture_of(want[i].specular);
        EXPECT_EQ((unsigned)d[i].normal_texture, normal) << i;
        EXPECT_EQ((unsigned)d[i].spec_texture, specular) << i;
        EXPECT_EQ(d[i].image, nullptr) << i;
    }
    // The loop would also accept 0 on both sides; these checks prove that both pictures loaded and
    // are distinct.
    EXPECT_NE(d[0].normal_texture, 0);
    EXPECT_NE(d[0].spec_texture, 0);
    EXPECT_NE(d[0].normal_texture, d[0].spec_texture);

    // without normal maps only the colour picture is taken
    t->normal_maps = 0;
    terrain_test::read_stream(text, [&](VfsStream *s) { kept = terrain_read_decals(t, s); });
    ASSERT_EQ(kept, 3);
    // Fetched again because the second read may have moved the list's storage. Index 0 is now the
    // new read's first decal.
    d = (const TerrainDecal *)t->decal_list.data;
    EXPECT_EQ(d[0].normal_texture, 0);
    EXPECT_EQ(d[0].spec_texture, 0);
}

} // namespace
