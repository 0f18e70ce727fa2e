// Tile painting: the corner fix of one tile and the brush stroke with its transition tiles, on a
// 16-tile, 2-material set (plain tiles 0 and 1, then the 14 transitions).
#include <gtest/gtest.h>

#include <stdlib.h>

#include "editor/editor_tiles.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

// Corner bits: 1 +x +z, 2 -x +z, 4 +x -z, 8 -x -z.
int descriptor(int mask, int set, int clear)
{
    return mask | set << 8 | clear << 16;
}

class TileTest : public EditorTest {
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // tile 0 all material 0, tile 1 all material 1, tile 1 + mask: material 1 on the mask
        t->tile_descriptor[0] = descriptor(0, 0, 0);
        t->tile_descriptor[1] = descriptor(0, 1, 1);
        for (int mask = 1; mask < 15; mask++)
            t->tile_descriptor[1 + mask] = descriptor(mask, 1, 0);
        t->tile_count = 16;
        init();
        srand(1);
    }
    int side() const { return 1 << t->levels; }
    int at(int tx, int tz) const { return t->tile_map[tx + side() * tz]; }
    // Paints a dot at the centre of tile (tx, tz) with "Tile" set to `tile`.
    void dot(int tx, int tz, double tile, float radius = 0.5f)
    {
        g_editor_tile.value = tile;
        const float x = (2.0f * (float)tx + 1) * t->spacing,
                    z = (2.0f * (float)tz + 1) * t->spacing;
        editor_tile_paint(x, z, x, z, radius);
    }
};

TEST_F(TileTest, CornerMaterials)
{
    const int d = descriptor(5, 7, 3);
    EXPECT_EQ(editor_tile_corner_material(d, 1), 7);
    EXPECT_EQ(editor_tile_corner_material(d, 2), 3);
    EXPECT_EQ(editor_tile_corner_material(d, 4), 7);
    EXPECT_EQ(editor_tile_corner_material(d, 8), 3);
}

TEST_F(TileTest, DotInAFieldOfZeroMakesTransitions)
{
    dot(10, 10, 1);
    EXPECT_EQ(at(10, 10), 1);
    EXPECT_EQ(t->dirty, 1);
    // each neighbour gets material 1 on exactly the corners it shares with the painted tile
    const struct {
        int dx, dz, tile;
    } expected[] = {
        {-1, -1, 1 + 1}, {0, -1, 1 + 3}, {1, -1, 1 + 2}, {-1, 0, 1 + 5},
        {1, 0, 1 + 10},  {-1, 1, 1 + 4}, {0, 1, 1 + 12}, {1, 1, 1 + 8},
    };
    for (const auto &e : expected)
        EXPECT_EQ(at(10 + e.dx, 10 + e.dz), e.tile) << e.dx << "," << e.dz;
    // nothing beyond the ring of neighbours
    EXPECT_EQ(at(8, 10), 0);
    EXPECT_EQ(at(12, 12), 0);
}

TEST_F(TileTest, TwoDotsMergeTheirSharedNeighbour)
{
    dot(10, 10, 1);
    dot(12, 10, 1);
    // tile 11 lies between them: both its -x and +x corners are material 1, so it is plain 1
    EXPECT_EQ(at(11, 10), 1);
    // above it, the -z row: corners at +z on both sides (1 | 2) are material 1
    EXPECT_EQ(at(11, 9), 1 + 3);
}

TEST_F(TileTest, PaintingBackRestoresThePlainField)
{
    dot(10, 10, 1);
    dot(10, 10, 0);
    for (int tz = 8; tz <= 12; tz++) {
        for (int tx = 8; tx <= 12; tx++)
            EXPECT_EQ(at(tx, tz), 0) << tx << "," << tz;
    }
}

TEST_F(TileTest, SetCornersLowestMatchAndNoMatch)
{
    // a second tile with the descriptor of tile 6 (mask 5): the lower number wins
    t->tile_descriptor[16] = descriptor(10, 0, 1); // the same corners, written the other way
    t->tile_count = 17;
    editor_tile_set_corners(t, 3, 3, 1, 5);
    EXPECT_EQ(at(3, 3), 6);
    // already material 1 on the masked corners: nothing to do
    t->dirty = 0;
    editor_tile_set_corners(t, 3, 3, 1, 1);
    EXPECT_EQ(at(3, 3), 6);
    EXPECT_EQ(t->dirty, 0);
    // material 2 exists on no tile: the tile stays
    editor_tile_set_corners(t, 3, 3, 2, 15);
    EXPECT_EQ(at(3, 3), 6);
    EXPECT_EQ(t->dirty, 0);
}

TEST_F(TileTest, LockedTerrainTakesNoWrites)
{
    t->locked = 1;
    dot(10, 10, 1);
    editor_tile_set_corners(t, 3, 3, 1, 15);
    for (int i = 0; i < side() * side(); i++)
        ASSERT_EQ(t->tile_map[i], 0) << i;
    EXPECT_EQ(t->dirty, 0);
}

TEST_F(TileTest, EdgesArePaintedAndNothingOutsideIsWritten)
{
    // guard bytes on both sides of the map catch a write outside it
    const int n = side() * side();
    uint8_t *big = (uint8_t *)calloc((size_t)n + 64, 1);
    memset(big, 0xAA, (size_t)n + 64);
    memset(big + 32, 0, (size_t)n);
    uint8_t *saved = t->tile_map;
    t->tile_map = big + 32;
    dot(0, 0, 1, 3.0f);
    dot(side() - 1, side() - 1, 1);
    dot(side() - 1, 0, 1);
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(side() - 1, side() - 1), 1) << "the far corner tile can be painted";
    EXPECT_EQ(at(side() - 1, 0), 1);
    EXPECT_EQ(at(side() - 2, side() - 2), 1 + 1);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(big[i], 0xAA) << i;
        EXPECT_EQ(big[32 + n + i], 0xAA) << i;
    }
    t->tile_map = saved;
    free(big);
}

TEST_F(TileTest, StrokeCoversTheTilesNearItsSegment)
{
    g_editor_tile.value = 1;
    // a stroke along z = 21 (the centre row of tile row 10) from tile 4 to tile 12, radius 1:
    // only tile row 10 lies within reach, tile columns 4..12
    editor_tile_paint(9, 21, 25, 21, 1.0f);
    for (int tx = 3; tx <= 13; tx++)
        EXPECT_EQ(at(tx, 10), tx >= 4 && tx <= 12 ? 1 : (tx == 3 ? 1 + 5 : 1 + 10)) << tx;
    EXPECT_EQ(at(8, 9), 1 + 3);
    EXPECT_EQ(at(8, 11), 1 + 12);
    EXPECT_EQ(at(8, 8), 0);
}

TEST_F(TileTest, SliderBeyondTheTileCountIsHeld)
{
    dot(5, 5, 40); // left over from a track with more tiles
    EXPECT_EQ(at(5, 5), 15) << "the last tile there is";
}

TEST_F(TileTest, VariantsOfOneDescriptorAreChosenAtRandom)
{
    // a second plain material-1 picture
    t->tile_descriptor[16] = descriptor(0, 1, 1);
    t->tile_count = 17;
    g_editor_tile.value = 1;
    editor_tile_paint(1, 41, 127, 41, 0.5f); // a row of 32 tiles
    int seen1 = 0, seen16 = 0;
    for (int tx = 0; tx < 64; tx++) {
        seen1 += at(tx, 20) == 1;
        seen16 += at(tx, 20) == 16;
    }
    EXPECT_EQ(seen1 + seen16, 64);
    EXPECT_GT(seen1, 0);
    EXPECT_GT(seen16, 0);
}

} // namespace
