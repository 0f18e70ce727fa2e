// Tests of the decal grid: insertion, removal, renumbering, queries and stale marking.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

#include "engine/image/img.h"
#include "engine/image/tex.h"
#include "terrain/decals.h"
#include "terrain/ground_tex.h"
#include "tests/support/synthetic_terrain.h"
#include "tests/terrain/track_files.h"

namespace {

// A level-8 terrain at spacing 1: 512 ft across, grid cells of 64 ft, 4 x 4 tile textures.
struct DecalWorld {
    Terrain *t;
    std::vector<TerrainDecal> decals;

    DecalWorld() : t(synthetic_terrain(8, 1.0f)) {}
    ~DecalWorld()
    {
        for (int cz = 0; cz < TERRAIN_DECAL_CELLS; cz++) {
            for (int cx = 0; cx < TERRAIN_DECAL_CELLS; cx++)
                util_array_free(&t->decal_grid[cz][cx]);
        }
        util_array_free(&t->decal_query[0]);
        util_array_free(&t->decal_query[1]);
        if (t->decal_list.data != (void *)decals.data())
            util_array_free(&t->decal_list);
        synthetic_free(t);
    }
    // Points the record's list at the vector (the caller keeps the vector alive).
    void publish()
    {
        t->decal_list.data = decals.data();
        t->decal_list.count = (int)decals.size();
        t->decal_list.capacity = (int)decals.size();
        t->decal_list.elem_size = (int)sizeof(TerrainDecal);
    }
    void add(float x, float z, float size, float aspect = 1.0f, float angle = 0.0f)
    {
        decals.push_back(terrain_decal_make(x, z, angle, size, aspect));
        publish();
    }
    std::vector<int> cell(int cx, int cz) const
    {
        const DynArray &a = t->decal_grid[cz][cx];
        const int *v = (const int *)a.data;
        return std::vector<int>(v, v + (v ? a.count : 0));
    }
};

std::vector<int> ints(const DynArray *a)
{
    const int *v = (const int *)a->data;
    return std::vector<int>(v, v + (v ? a->count : 0));
}

using V = std::vector<int>;

TEST(TerrainDecals, StraddlingDecalIsInBothCellsAndQueriedOnce)
{
    DecalWorld w;
    w.add(30, 30, 10);  // 0: inside cell (0, 0)
    w.add(64, 30, 10);  // 1: across the line x = 64
    w.add(100, 100, 4); // 2: inside cell (1, 1)
    for (int i = 0; i < 3; i++)
        terrain_insert_decal(w.t, i);
    EXPECT_EQ(w.cell(0, 0), (V{0, 1}));
    EXPECT_EQ(w.cell(1, 0), (V{1}));
    EXPECT_EQ(w.cell(1, 1), (V{2}));
    EXPECT_EQ(w.cell(2, 0), V{});
    EXPECT_EQ(ints(terrain_query_decals(w.t, 10, 10, 120, 120)), (V{0, 1, 2}));
    EXPECT_EQ(ints(terrain_query_decals(w.t, 70, 10, 130, 60)), (V{1}));
    // a rectangle inside one cell gets that cell's own list, not a copy
    EXPECT_EQ(terrain_query_decals(w.t, 5, 5, 60, 60), &w.t->decal_grid[0][0]);
    // reversed corners hold no cell
    EXPECT_EQ(ints(terrain_query_decals(w.t, 300, 300, 10, 10)), V{});
    // non-finite corners stay on the grid
    EXPECT_EQ(ints(terrain_query_decals(w.t, nanf(""), -INFINITY, INFINITY, 1e30f)).size(), 3u);
}

TEST(TerrainDecals, InsertKeepsCellsAscendingAndDeleteRenumbers)
{
    DecalWorld w;
    for (int i = 0; i < 10; i++)
        w.add(200 + i, 200, 2); // all in cell (3, 3)
    terrain_insert_decal(w.t, 5);
    terrain_insert_decal(w.t, 2);
    EXPECT_EQ(w.cell(3, 3), (V{2, 5}));
    terrain_rebuild_decal_grid(w.t);
    EXPECT_EQ(w.cell(3, 3), (V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // delete decal 3: remove it from the grid, from the list, then renumber
    terrain_remove_decal(w.t, 3);
    w.decals.erase(w.decals.begin() + 3);
    w.publish();
    terrain_renumber_decals(w.t, 3, -1);
    EXPECT_EQ(w.cell(3, 3), (V{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(w.decals[3].x, 204.0f); // the former decal 4 is now 3

    // add a decal at position 1 elsewhere: list, renumber, insert
    TerrainDecal d = w.decals[0];
    d.x = 450;
    d.z = 450;
    w.decals.insert(w.decals.begin() + 1, d);
    w.publish();
    terrain_renumber_decals(w.t, 1, +1);
    terrain_insert_decal(w.t, 1);
    EXPECT_EQ(w.cell(3, 3), (V{0, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(w.cell(7, 7), (V{1}));

    // indices outside the list are ignored
    terrain_insert_decal(w.t, -1);
    terrain_insert_decal(w.t, 10);
    terrain_remove_decal(w.t, 99);
    terrain_mark_decal_dirty(w.t, -7);
    EXPECT_EQ(w.cell(3, 3), (V{0, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(TerrainDecals, ManyDecalsInOneCellGrowTheList)
{
    DecalWorld w;
    for (int i = 0; i < 100; i++)
        w.add(10, 10, 1);
    terrain_rebuild_decal_grid(w.t);
    std::vector<int> all = w.cell(0, 0);
    ASSERT_EQ(all.size(), 100u);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(all[i], i);
    EXPECT_GE(w.t->decal_grid[0][0].capacity, 100);
}

TEST(TerrainDecals, TurnedDecalBoundsAndBorderCells)
{
    DecalWorld w;
    // angle pi/2, aspect 2, size 40: half extents 20 along x and 40 along z
    w.add(100, 100, 40, 2.0f, 1.5707964f);
    terrain_insert_decal(w.t, 0);
    EXPECT_EQ(w.cell(1, 0), (V{0})); // z from 60: cell row 0
    EXPECT_EQ(w.cell(1, 2), (V{0})); // z to 140: cell row 2
    EXPECT_EQ(w.cell(0, 1), V{});    // x from 80: not column 0
    EXPECT_EQ(w.cell(2, 1), V{});    // x to 120: not column 2
    // a decal over the far corner sits in the border cell and marks the border tile
    for (int i = 0; i < 16; i++)
        w.t->tile_stamps[i] = 0;
    w.t->draw_count = 5;
    w.t->render_mode = 2; // marking happens in every render mode
    g_ground_texture_detail = 6;
    w.add(530, 530, 60);
    terrain_insert_decal(w.t, 1);
    EXPECT_EQ(w.cell(7, 7), (V{1}));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(w.t->tile_stamps[i], i == 15 ? 5 : 0) << i;
    g_ground_texture_detail = 0;
}

TEST(TerrainDecals, MarkingKeepsStaleAndUncomposedStamps)
{
    DecalWorld w;
    w.t->draw_count = 12;
    g_ground_texture_detail = 6;
    w.t->tile_stamps[0] = 3;
    w.t->tile_stamps[1] = -1;
    w.add(128, 60, 20); // grid x 118..138 over tiles 0 and 1, z 50..70 in row 0
    terrain_mark_decal_dirty(w.t, 0);
    EXPECT_EQ(w.t->tile_stamps[0], 3);
    EXPECT_EQ(w.t->tile_stamps[1], -1);
    w.t->tile_stamps[0] = 0;
    w.t->tile_stamps[1] = 0;
    terrain_remove_decal(w.t, 0); // marks too, even though it was never inserted
    EXPECT_EQ(w.t->tile_stamps[0], 12);
    EXPECT_EQ(w.t->tile_stamps[1], 12);
    EXPECT_EQ(w.t->tile_stamps[4], 0);
    g_ground_texture_detail = 0;
}

// Reads a "decals" text into the record; returns the messages printed.
std::vector<std::string> read_decals(Terrain *t, const std::string &text, int *kept)
{
    return terrain_test::read_stream(text,
                                     [&](VfsStream *s) { *kept = terrain_read_decals(t, s); });
}

const TerrainDecal *decal(const Terrain *t, int i)
{
    return (const TerrainDecal *)util_array_at(&t->decal_list, i);
}

TEST(TerrainDecalFile, ReaderKeepsGoodDecalsAndDropsTheRest)
{
    terrain_test::TrackDir dir = terrain_test::track_dir();
    ASSERT_FALSE(dir.path.empty());
    terrain_test::write_file(dir.path + "/red.ppm", terrain_test::ppm(4, 2, 200, 10, 10));
    terrain_test::write_file(dir.path + "/blue.ppm", terrain_test::ppm(2, 2, 10, 10, 200));
    const std::string red = dir.at + "/red.ppm", blue = dir.at + "/blue.ppm";
    const std::string longname = dir.at + "/" + std::string(2000, 'x');

    DecalWorld w; // 512 ft across, grid cells of 64 ft
    w.t->render_mode = 1;
    int kept = -1;
    std::vector<std::string> warnings =
        read_decals(w.t,
                    "[ 100 100 ] 0 10 1 " + red +
                        "\n"
                        "[200.5 50] 1.5707964 40 2 " +
                        red +
                        "\r\n"
                        "[ 30 30 ] 0 0 1 " +
                        red +
                        "\n" // no size
                        "[ 30 30 ] 0 10 -1 " +
                        red +
                        "\n" // no width
                        "[ 30 30 ] 0 1e30 1e30 " +
                        red +
                        "\n" // a width beyond every float
                        "[ 40 40 ] 0 10 1 " +
                        dir.at +
                        "/missing.ppm\n"                   // no picture: left out quietly
                        "[ 50 50 ] 0 10 1 /etc/hostname\n" // outside the data tree
                        "[ 60 60 ] 0 10 1 " +
                        longname +
                        "\n" // a name beyond 1023 characters
                        "[ 64 30 ] 0 10 1 " +
                        blue +
                        "\n"
                        "[ 1 2 ] 0 10 " +
                        red +
                        "\n" // a missing field ends the list
                        "[ 90 90 ] 0 10 1 " +
                        red + "\n",
                    &kept);
    EXPECT_EQ(kept, 3);
    ASSERT_EQ(w.t->decal_list.count, 3);

    uint8_t *red_pixels = nullptr;
    int width = 0, height = 0;
    ASSERT_TRUE(img_load_cached(red.c_str(), &red_pixels, &width, &height));
    const struct {
        float x, z, angle, size, aspect;
        int image_width;
    } want[] = {{100, 100, 0, 10, 1, 4}, {200.5f, 50, 1.5707964f, 40, 2, 4}, {64, 30, 0, 10, 1, 2}};
    for (int i = 0; i < 3; i++) {
        const TerrainDecal *d = decal(w.t, i);
        EXPECT_FLOAT_EQ(d->x, want[i].x) << i;
        EXPECT_FLOAT_EQ(d->z, want[i].z) << i;
        EXPECT_FLOAT_EQ(d->angle, want[i].angle) << i;
        EXPECT_FLOAT_EQ(d->size, want[i].size) << i;
        EXPECT_FLOAT_EQ(d->aspect, want[i].aspect) << i;
        EXPECT_FLOAT_EQ(d->sin_angle, sinf(want[i].angle)) << i;
        EXPECT_FLOAT_EQ(d->cos_angle, cosf(want[i].angle)) << i;
        EXPECT_EQ(d->image_width, want[i].image_width) << i;
        EXPECT_EQ(d->texture, 0) << i; // composed on the CPU: images only
        EXPECT_EQ(d->normal_texture, 0) << i;
    }
    EXPECT_EQ(decal(w.t, 0)->image, red_pixels);
    EXPECT_EQ(decal(w.t, 1)->image, red_pixels);
    EXPECT_EQ(decal(w.t, 2)->image[2], 200); // blue

    // the grid is built from the list: decal 1 turned by a right angle spans x 180..221 and
    // z 10..90, decal 2 straddles the line x = 64
    EXPECT_EQ(w.cell(1, 1), (V{0}));
    EXPECT_EQ(w.cell(2, 0), (V{1}));
    EXPECT_EQ(w.cell(3, 1), (V{1}));
    EXPECT_EQ(w.cell(0, 0), (V{2}));
    EXPECT_EQ(w.cell(1, 0), (V{2}));
    EXPECT_EQ(ints(terrain_query_decals(w.t, 0, 0, 511, 511)), (V{0, 1, 2}));

    const std::string bad =
        "decals warning: bad position, angle, size or aspect of '" + red + "'\n";
    const std::vector<std::string> expected = {bad, bad, bad, "Warning: Can't load /etc/hostname",
                                               "decals warning: picture name too long: '" +
                                                   longname.substr(0, 60) + "...'\n"};
    EXPECT_EQ(warnings, expected);

    // reading again starts from an empty list; on the GPU the picture is a texture, and a
    // missing one leaves nothing
    w.t->render_mode = 2;
    read_decals(w.t, "[ 40 40 ] 0 10 1 " + dir.at + "/missing.ppm\n", &kept);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(w.cell(1, 1), V{});
    EXPECT_NE(w.t->decal_grid[0][0].data, nullptr); // cells are ready for the editor
    terrain_free_decals(w.t);
    EXPECT_EQ(w.t->decal_list.data, nullptr);
    EXPECT_EQ(w.t->decal_grid[7][7].data, nullptr);
}

} // namespace
