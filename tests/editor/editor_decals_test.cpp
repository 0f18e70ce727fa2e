// Decal operations: insertion points by "Level", stamps by "Orientation" with the decal set,
// set moves, set picks and deletes, and random sequences of them after which the selection, the
// decal set and the terrain's decal grid must agree.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "editor/editor_decals.h"
#include "terrain/decals.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

// Drives the decal editor through its globals and the cursor, the way a user would, and checks the
// decal list it leaves behind. A test fills the list with add(), sets the selection, the decal set
// and the panel choices, calls one editor_decal function and then reads back decals, selection and
// set. Since an insertion or a deletion renumbers the decals after it, most expectations are about
// indices as much as positions. check_invariant() closes many of the tests by comparing the three
// index holders with the list, and the last test runs it after each random operation.
const float PI = 3.14159265358979f;

// The guarded panel choices and the slider are globals that the tests overwrite freely. Anything
// else a test changes in g_editor or on the terrain relies on SetUp() for its starting value.
class DecalTest : public EditorTest {
  protected:
    GlobalGuard<UiChoice> level{g_editor_level}, orientation{g_editor_orientation};
    GlobalGuard<UiChoice> hide{g_editor_hide_different};
    GlobalGuard<UiSlider> spacing{g_editor_decal_spacing};

    void SetUp() override
    {
        EditorTest::SetUp();
        init();
        // The element size has to match TerrainDecal, because decal() casts what util_array_at()
        // returns to that type.
        util_array_init(&t->decal_list, (int)sizeof(TerrainDecal));
        g_editor.sel_decal = -1;
        // Fixes the sequence of rand(), so that angles drawn from it are the same in each run.
        srand(7);
    }
    void TearDown() override
    {
        // The decals hang off the terrain t, so they go before the base class tears its own state
        // down.
        terrain_free_decals(t);
        EditorTest::TearDown();
    }
    // Appends a decal whose "texture" is the number `tex` and enters it into the grid.
    int add(float x, float z, int tex, float angle = 0, float size = 4)
    {
        TerrainDecal d = terrain_decal_make(x, z, angle, size, 1);
        d.texture = tex;
        // Inserting at index count appends, so the decals already there keep their numbers. The
        // returned index is count - 1 and names the new decal only if the insertion succeeded.
        EXPECT_EQ(terrain_add_decal_at(t, t->decal_list.count, &d), 1);
        return t->decal_list.count - 1;
    }
    // The reference points into the list's own storage. Take it again after a stamp, add or
    // delete, which may move or renumber the elements.
    TerrainDecal &decal(int i) { return *(TerrainDecal *)util_array_at(&t->decal_list, i); }
    int count() const { return t->decal_list.count; }
    std::vector<int> set() const
    {
        // Copies the indices out, so the result stays as it was when the next operation changes
        // the set.
        const int *v = (const int *)g_editor.decal_set.data;
        return std::vector<int>(v, v + g_editor.decal_set.count);
    }
    // Enters the index unchecked: the caller must give a valid one that is neither the selection
    // nor in the set already, or check_invariant() fails.
    void set_add(int i) { util_array_append(&g_editor.decal_set, &i); }
    std::vector<int> textures()
    {
        std::vector<int> out;
        for (int i = 0; i < count(); i++)
            out.push_back(decal(i).texture);
        return out;
    }
    // The selection, the set and the grid agree with the list: the grid equals one built afresh
    // from the decals, the set holds distinct valid indices other than the selection, and the
    // selection is valid or -1; every decal's sine and cosine match its angle.
    void check_invariant(const char *where)
    {
        // The cells are copied first because the rebuild below overwrites the very grid under
        // test.
        std::vector<std::vector<int>> cells;
        for (auto &row : t->decal_grid)
            for (DynArray &cell : row)
                cells.emplace_back((int *)cell.data, (int *)cell.data + cell.count);
        // The rebuilt grid stays in place afterwards, so a mismatch found by a later check stems
        // from an operation after this one.
        terrain_rebuild_decal_grid(t);
        int k = 0;
        for (auto &row : t->decal_grid) {
            for (DynArray &cell : row) {
                std::vector<int> fresh((int *)cell.data, (int *)cell.data + cell.count);
                // Vectors compare element by element, so the order of the indices within a cell
                // must match that of a rebuild too, not just the members.
                ASSERT_EQ(cells[k], fresh) << where << ": grid cell " << k;
                k++;
            }
        }
        ASSERT_TRUE(g_editor.sel_decal == -1 ||
                    (g_editor.sel_decal >= 0 && g_editor.sel_decal < count()))
            << where << ": selection " << g_editor.sel_decal;
        std::set<int> seen;
        for (int v : set()) {
            ASSERT_TRUE(v >= 0 && v < count()) << where << ": set entry " << v;
            ASSERT_NE(v, g_editor.sel_decal) << where;
            ASSERT_TRUE(seen.insert(v).second) << where << ": set entry twice " << v;
        }
        for (int i = 0; i < count(); i++) {
            ASSERT_NEAR(decal(i).sin_angle, sinf(decal(i).angle), 1e-5) << where;
            ASSERT_NEAR(decal(i).cos_angle, cosf(decal(i).angle), 1e-5) << where;
            // The margin of 1e-5 allows for float rounding when an angle is wrapped close to
            // either end.
            ASSERT_TRUE(decal(i).angle >= -PI - 1e-5f && decal(i).angle <= PI + 1e-5f) << where;
        }
    }
};

TEST_F(DecalTest, InsertIndexByLevel)
{
    for (int tex : {1, 1, 2, 1, 1, 1, 3}) // decals 3..5 share texture 1, decal 2 another
        add(10, 10, tex);
    // Level 0 gives the end of the list, 1 the start of the run of equal textures around k, 2 the
    // index just past that run, and 3 the start of the list. For k = 5 the run is 3 to 5, so level
    // 1 gives 3; for k = 3 level 2 gives 6. Decals 0 and 1 share the texture but are cut off by
    // decal 2, so k = 1 gives 0. The unknown level 9 acts like level 0.
    const struct {
        int level, k, index;
    } cases[] = {
        {0, 5, 7}, {1, 5, 3}, {1, 3, 3}, {1, 1, 0}, {2, 3, 6},
        {2, 6, 7}, {2, 0, 2}, {3, 5, 0}, {9, 5, 7},
    };
    for (const auto &c : cases) {
        g_editor_level.current = c.level;
        EXPECT_EQ(editor_decal_insert_index(c.k), c.index) << c.level << " " << c.k;
    }
}

TEST_F(DecalTest, StampUnderCurrentGoesToTheRunStart)
{
    // The x coordinates 10, 20 to 60 identify the decals after renumbering: old decal 3 is the one
    // at 40, old decal 5 the one at 60.
    for (int tex : {1, 1, 2, 1, 1, 1})
        add(10 + 10 * (float)count(), 10, tex);
    g_editor.sel_decal = 5;
    g_editor_level.current = 1;
    g_editor_orientation.current = 0;
    cursor_at(90, 90);
    editor_decal_stamp(0);
    ASSERT_EQ(count(), 7);
    // The new decal sits at the start of the run 3 to 5, and the selection moves from 5 to it
    // rather than following the old decal to 6.
    EXPECT_EQ(g_editor.sel_decal, 3);
    EXPECT_FLOAT_EQ(decal(3).x, 90);
    EXPECT_FLOAT_EQ(decal(4).x, 40) << "the old decals 3 to 5 are now 4 to 6";
    EXPECT_FLOAT_EQ(decal(6).x, 60);
    EXPECT_EQ(t->dirty, 1);
    check_invariant("under current");
}

TEST_F(DecalTest, StampTopAppendsAndSelects)
{
    add(10, 10, 1);
    add(20, 10, 2);
    g_editor.sel_decal = 0;
    g_editor_level.current = 0;
    g_editor_orientation.current = 0;
    cursor_at(50, 60);
    editor_decal_stamp(0);
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(g_editor.sel_decal, 2);
    // The texture comes from the decal selected before the stamp, not from decal 1, which was last
    // in the list.
    EXPECT_EQ(decal(2).texture, 1);
    check_invariant("top");
}

TEST_F(DecalTest, OrientationAngles)
{
    add(50, 50, 1, 0.3f);
    g_editor.sel_decal = 0;
    g_editor_level.current = 0;
    cursor_at(70, 50);                // straight +x of the selected decal
    // An arrow at angle a points along (-sin a, -cos a): 0 is -z, pi/2 is -x and -pi/2 is +x, the
    // direction from (50, 50) to the cursor.
    g_editor_orientation.current = 2; // Flow
    editor_decal_stamp(0);
    EXPECT_NEAR(decal(1).angle, -PI / 2, 1e-6) << "the arrow points towards +x";
    // The stored sine has to follow the new angle and not be copied from the source at 0.3.
    EXPECT_NEAR(decal(1).sin_angle, -1, 1e-6);

    // The previous stamp selected decal 1, so the source must be selected again before each
    // further stamp.
    g_editor.sel_decal = 0;
    g_editor_orientation.current = 0; // Copy
    editor_decal_stamp(1);            // a step of Spacing x size towards the cursor
    EXPECT_FLOAT_EQ(decal(2).angle, 0.3f);
    // With a spacing of 0.75 and a size of 4 the step is 3, which puts the decal at x = 53
    // although the cursor is at 70.
    EXPECT_NEAR(decal(2).x, 50 + g_editor_decal_spacing.value * 4, 1e-5);
    EXPECT_FLOAT_EQ(decal(2).z, 50);

    // Flow2 from a decal pointing -z: b is half a step ahead at (50, 50 - 0.5 * 0.75 * 4)
    g_editor.sel_decal = add(50, 50, 1, 0);
    g_editor_orientation.current = 3;
    cursor_at(50, 30);
    editor_decal_stamp(1);
    const TerrainDecal &n = decal(g_editor.sel_decal);
    EXPECT_NEAR(n.angle, 0, 1e-6);
    // The step of 3 splits in two: b lies at z = 48.5, the cursor at z = 30 is straight ahead of
    // it, and the new centre comes to 47.
    EXPECT_NEAR(n.z, 50 - 1.5f - 1.5f, 1e-5) << "half a step beyond b: the chain continues";
    check_invariant("orientations");
}

TEST_F(DecalTest, RandomAnglesStayInsideMinusPiToPi)
{
    add(50, 50, 1);
    g_editor_level.current = 0;
    g_editor_orientation.current = 1;
    cursor_at(60, 60);
    // Both start outside the range on the wrong side, so the first angle replaces them.
    float lo = 10, hi = -10;
    for (int i = 0; i < 200; i++) {
        // Each stamp selects its own decal, so without this the next one would copy the previous
        // stamp instead of decal 0.
        g_editor.sel_decal = 0;
        editor_decal_stamp(0);
        lo = std::min(lo, decal(g_editor.sel_decal).angle);
        hi = std::max(hi, decal(g_editor.sel_decal).angle);
    }
    EXPECT_GE(lo, -PI);
    EXPECT_LE(hi, PI);
    // About a tenth of the full circle lies below -2.5 and as much above 2.5, so 200 evenly spread
    // angles practically must reach both ends.
    EXPECT_LT(lo, -2.5f) << "spread over the whole range";
    EXPECT_GT(hi, 2.5f);
}

TEST_F(DecalTest, UphillPointsUpTheSlope)
{
    // heights rise with x: the slope falls towards -x
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            synthetic_height(t, x, z) = 0.5f * (float)x;
    add(50, 50, 1);
    g_editor.sel_decal = 0;
    g_editor_level.current = 0;
    g_editor_orientation.current = 4;
    cursor_at(60, 70);
    editor_decal_stamp(0);
    EXPECT_NEAR(decal(1).angle, -PI / 2, 1e-5) << "the arrow points towards +x";
    // flat ground: a random angle in range
    for (int z = 0; z < t->size; z++)
        for (int x = 0; x < t->size; x++)
            synthetic_height(t, x, z) = 0;
    g_editor.sel_decal = 0;
    editor_decal_stamp(0);
    // Any angle within the range is right here, since level ground has no uphill direction.
    EXPECT_LE(fabsf(decal(2).angle), PI);
}

TEST_F(DecalTest, StampCarriesTheSetAlong)
{
    g_editor_level.current = 0;
    g_editor_orientation.current = 2; // Flow
    add(50, 50, 1, 0);                // selected, arrow towards -z
    add(52, 50, 2, 0.5f);             // in the set, 2 ft to its +x
    g_editor.sel_decal = 0;
    set_add(1);
    cursor_at(50, 70); // straight +z: the new arrow points +z (angle pi)
    editor_decal_stamp(0);
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(g_editor.sel_decal, 2);
    // The set now names the copy instead of its source, so another stamp would carry the copies
    // on.
    ASSERT_EQ(set(), std::vector<int>{3});
    const TerrainDecal &copy = decal(3);
    // The member's offset from the selected decal is (2, 0). The turn from angle 0 to pi makes it
    // (-2, 0), and added to the new centre (50, 70) it gives (48, 70).
    EXPECT_NEAR(copy.x, 48, 1e-4) << "turned by pi about the new decal";
    EXPECT_NEAR(copy.z, 70, 1e-4);
    // The sum 0.5 + pi is about 3.64 and beyond pi, so a full turn is taken off, leaving about
    // -2.64.
    EXPECT_NEAR(copy.angle, 0.5f - PI, 1e-5) << "wrapped into -pi..pi";
    EXPECT_EQ(copy.texture, 2);
    EXPECT_FLOAT_EQ(decal(1).x, 52) << "the source stays";
    check_invariant("set stamp");
}

TEST_F(DecalTest, SetTransformKeepsAndWrapsAngles)
{
    add(10, 10, 1);
    add(20, 10, 1, PI);
    add(30, 10, 1, 3.0f);
    set_add(1);
    set_add(2);
    TerrainDecal from = terrain_decal_make(0, 0, 0, 1, 1), to = from;
    // An identity transform must not disturb anything. An angle of exactly PI is the edge case, as
    // wrapping it to -pi would flip its sign.
    editor_decal_set_transform(&from, &to, 1); // no change
    EXPECT_FLOAT_EQ(decal(1).x, 20);
    EXPECT_FLOAT_EQ(decal(1).angle, PI) << "pi stays pi";
    to.angle = 0.5f;
    to.x = 5;
    editor_decal_set_transform(&from, &to, 2);
    // 3.0 + 0.5 = 3.5 exceeds pi, so the result is about -2.78.
    EXPECT_NEAR(decal(2).angle, 3.5f - 2 * PI, 1e-5);
    // The offset (30, 10) from the origin is turned by 0.5, doubled and moved by to.x: about 5 + 2
    // * 31.12 = 67.24, with z about -11.21.
    EXPECT_NEAR(decal(2).x, 5 + 2 * (cosf(0.5f) * 30 + sinf(0.5f) * 10), 1e-3);
    EXPECT_NEAR(decal(2).z, 2 * (cosf(0.5f) * 10 - sinf(0.5f) * 30), 1e-3);
    EXPECT_FLOAT_EQ(decal(2).size, 4) << "sizes stay";
    EXPECT_FLOAT_EQ(decal(0).x, 10) << "not in the set";
    check_invariant("transform");
}

TEST_F(DecalTest, ClickGrabsOrStamps)
{
    g_editor_level.current = 0;
    add(40, 40, 1);
    add(60, 60, 1, PI / 2); // tip 4 ft towards -x: (56, 60)
    add(80, 80, 2);
    g_editor.sel_decal = 0;
    set_add(2);
    cursor_at(40.3f, 40);
    editor_decal_click(); // the selected decal itself: the set stays
    // Kind 1 is a grab at the centre, here 0.3 away; kind 2 below is a grab at the tip, 0.2 away;
    // 0 means that nothing was grabbed.
    EXPECT_EQ(g_editor.drag_kind, 1);
    EXPECT_EQ(set(), std::vector<int>{2});
    cursor_at(56, 60.2f);
    editor_decal_click();
    EXPECT_EQ(g_editor.sel_decal, 1);
    EXPECT_EQ(g_editor.drag_kind, 2);
    EXPECT_TRUE(set().empty()) << "another decal grabbed: the set is emptied";
    cursor_at(20, 100);
    editor_decal_click();
    EXPECT_EQ(g_editor.drag_kind, 0);
    // No decal is near (20, 100), so the click falls through to a stamp.
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(g_editor.sel_decal, 3);
    EXPECT_FLOAT_EQ(decal(3).x, 20);
    check_invariant("click");
}

TEST_F(DecalTest, HideDifferentFiltersPicks)
{
    add(40, 40, 1);
    add(60, 60, 2);
    g_editor_hide_different.current = 1;
    g_editor.sel_decal = 0;
    cursor_at(60, 60);
    // The first argument turns toggling on, the second widens the pick radius. The cursor is right
    // on decal 1, so only its texture keeps it out, and the delete below passes over it for the
    // same reason.
    editor_decal_set_pick(0, 0);
    EXPECT_TRUE(set().empty()) << "another texture can't be picked";
    editor_decal_delete(0);
    EXPECT_EQ(count(), 2);
    // without a selection nothing is found, and the click's stamp does nothing
    g_editor.sel_decal = -1;
    editor_decal_click();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(g_editor.sel_decal, -1);
    check_invariant("hide different");
}

TEST_F(DecalTest, TogglePickTwice)
{
    add(40, 40, 1);
    add(60, 60, 1);
    add(60.6f, 60, 1);
    g_editor.sel_decal = 0;
    // The cursor is 0.3 from both decals. At 60.75 it is 0.15 from decal 2 but 0.75 from decal 1,
    // which is then out of reach.
    cursor_at(60.3f, 60);
    editor_decal_set_pick(1, 0);
    EXPECT_EQ(set(), (std::vector<int>{1, 2}));
    cursor_at(60.75f, 60);
    editor_decal_set_pick(1, 0); // decal 2 only: it leaves
    EXPECT_EQ(set(), std::vector<int>{1});
    editor_decal_set_pick(1, 0); // and comes back
    EXPECT_EQ(set(), (std::vector<int>{1, 2}));
    editor_decal_set_pick(0, 0); // without the toggle a member stays
    EXPECT_EQ(set(), (std::vector<int>{1, 2}));
    cursor_at(40, 40);
    // Decal 2 is about 28.7 away, inside the radius, so both members are toggled out. Decal 0 lies
    // right under the cursor but, as the selection, may not enter the set.
    editor_decal_set_pick(1, 30); // the wider radius reaches the others; the selection never
    EXPECT_EQ(set(), std::vector<int>{});
    check_invariant("toggle");
}

TEST_F(DecalTest, DeleteTheSelectedSelectsTheLastOfItsTexture)
{
    add(40, 40, 1);
    add(40.2f, 40, 2);
    add(70, 70, 1);
    add(80, 80, 1);
    add(90, 90, 2);
    g_editor.sel_decal = 0;
    set_add(3);
    cursor_at(40, 40);
    editor_decal_delete(0);
    EXPECT_EQ(textures(), (std::vector<int>{1, 1, 2})) << "both within the pick radius went";
    // Old decals 2, 3 and 4 became 0, 1 and 2, and of these old decal 3 is the last with the
    // deleted selection's texture.
    EXPECT_EQ(g_editor.sel_decal, 1) << "the last decal of texture 1";
    // Old decal 3 was in the set and has now become the selection, so it had to leave.
    EXPECT_TRUE(set().empty());
    check_invariant("delete selected");

    // deleting another decal keeps the selection, renumbered
    g_editor.sel_decal = 2;
    set_add(1);
    cursor_at(70, 70);
    editor_decal_delete(0);
    // Decal 0 went, so the selection drops from 2 to 1 and the set entry from 1 to 0.
    EXPECT_EQ(g_editor.sel_decal, 1);
    EXPECT_EQ(set(), std::vector<int>{0});
    check_invariant("delete other");
}

TEST_F(DecalTest, NoDecalsNoEffect)
{
    cursor_at(40, 40);
    // Index 0 is out of range in an empty list, so each operation must check it against the count
    // before reading the decal.
    g_editor.sel_decal = 0;
    editor_decal_click();
    editor_decal_stamp(1);
    editor_decal_set_pick(1, 10);
    editor_decal_delete(10);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(t->dirty, 0);
}

TEST_F(DecalTest, RandomSequencesKeepSelectionSetAndGridInStep)
{
    // The fixed seed makes a failing step repeatable.
    std::mt19937 gen(56);
    auto pick = [&gen](int n) { return (int)(gen() % (unsigned)n); };
    auto coord = [&gen] { return std::uniform_real_distribution<float>(-10, 138)(gen); };
    for (int i = 0; i < 12; i++)
        add(coord(), coord(), 1 + pick(3), std::uniform_real_distribution<float>(-3, 3)(gen),
            2 + (float)pick(6));
    int most = 0;
    for (int step = 0; step < 600; step++) {
        while (count() < 4) // a sequence that deleted everything starts again
            add(coord(), coord(), 1 + pick(3), 0, 3);
        g_editor_level.current = pick(4);
        g_editor_orientation.current = pick(5);
        g_editor_hide_different.current = pick(4) == 0;
        // mostly near a decal, so that grabs, picks and deletes find something
        const TerrainDecal *near =
            (const TerrainDecal *)util_array_at(&t->decal_list, pick(count() + 1));
        // The index drawn above may equal count(), one past the end; the null case then sends the
        // cursor to a random place.
        if (near)
            cursor_at(near->x + (float)pick(3) - 1, near->z + (float)pick(3) - 1);
        else
            cursor_at(coord(), coord());
        // Values from 5 up mean delete. Beyond 120 decals the extra value 6 raises its share from
        // 1/6 to 2/7, which curbs the growth from stamps that copy a whole set.
        const int op = pick(count() > 120 ? 7 : 6);
        switch (op) {
        case 0:
            editor_decal_click();
            break;
        case 1:
        case 2:
            editor_decal_stamp(op == 1);
            break;
        case 3:
            editor_decal_set_pick(pick(2), (float)pick(8));
            break;
        case 4: {
            TerrainDecal from = terrain_decal_make(coord(), coord(), 0, 1, 1);
            // Turns go up to 12 radians, so one wrap may have to take off two full turns: 12 - 4 *
            // pi is about -0.57.
            TerrainDecal to = terrain_decal_make(coord(), coord(), 2.0f * (float)pick(7), 1, 1);
            editor_decal_set_transform(&from, &to, 0.5f + (float)pick(3) * 0.5f);
            break;
        }
        default:
            editor_decal_delete((float)pick(5));
            break;
        }
        most = std::max(most, count());
        check_invariant("random sequence");
        // A failed ASSERT leaves check_invariant() only, not this loop, so the test stops here
        // itself and names the step and the operation.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "after step " << step << ", operation " << op;
            return;
        }
    }
    // Without this the test could pass on a sequence that hardly ever built anything up.
    EXPECT_GT(most, 40) << "the sequence stamped sets of decals";
}

} // namespace
