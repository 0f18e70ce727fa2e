// Tests of the collision shapes: the ".shp" reader over a table of small files, the name cache
// and independent instances.
#include "bike/shape.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "bike/coll_sphere.h"
#include "engine/core/msg.h"
#include "tests/support/temp_folder.h"

namespace {

// Two spheres in the reader's order: the count, then for each sphere its centre x y z, radius,
// friction, stiffness and damping. The bounding radius is the farthest reach from the origin: the
// first sphere reaches 0 + 1 = 1, the second 1 + 0.5 = 1.5, so 1.5 is expected.
const char *TWO_SPHERES = "2\n0 0 0\n1 1 25000 2500\n0 1 0\n0.5 1 25000 2500\n";

// Gives each test a folder for its files. The shape cache is global and is not emptied here, so
// tests compare its count before and after a load instead of expecting a fixed number.
class Shape : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_make_temp_folder("shape");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { EXPECT_TRUE(test_remove_folder(dir)); }
    // Writes a file into the test's own folder and returns its path.
    std::string write(const char *name, const char *text)
    {
        // Tests load by this full path, which is also the name the shape keeps and the cache
        // compares.
        std::string path = dir + "/" + name;
        // Opening with "wb" empties an existing file, so a test can write the same name again with
        // new text, and it leaves the \r\n of the table's texts as they are.
        FILE *f = fopen(path.c_str(), "wb");
        // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function returning a string.
        EXPECT_NE(f, nullptr);
        if (f) {
            fputs(text, f);
            fclose(f);
        }
        return path;
    }
    std::string dir;
};

TEST_F(Shape, ReaderTable)
{
    struct {
        const char *file;
        const char *text;
        // Zero is a valid count: the load gives a shape with no spheres and bound 0, not a null
        // pointer.
        int count; // -1: refused
        // Largest centre distance plus radius: in tabs.shp the centre (-3, 4, 0) is 5 from the
        // origin and the radius is 1, giving 6.
        float bound;
    } cases[] = {
        {"two.shp", TWO_SPHERES, 2, 1.5f},
        {"one_line.shp", "1 0.5 0 0 0.25 0.8 9000 900", 1, 0.75f},
        {"tabs.shp", "1\t\r\n-3\t4\t0\r\n1\t1\t1\t1\r\n", 1, 6.0f},
        {"empty.shp", "0\n", 0, 0.0f},
        {"no_damping.shp", "2\n0 0 0\n1 1 25000 2500\n0 1 0\n0.5 1 25000\n", -1, 0},
        {"more_than_held.shp", "3\n0 0 0 1 1 1 1\n0 1 0 1 1 1 1\n", -1, 0},
        {"negative.shp", "-1\n0 0 0 1 1 1 1\n", -1, 0},
        {"huge.shp", "2147483647\n0 0 0 1 1 1 1\n", -1, 0},
        {"over_cap.shp", "65537\n0 0 0 1 1 1 1\n", -1, 0},
        {"no_count.shp", "two\n", -1, 0},
        {"nothing.shp", "", -1, 0},
        {"letter_inside.shp", "1\n0 0 x 1 1 1 1\n", -1, 0},
        {"overflowing_value.shp", "1\n0 0 0 1e999 1 1 1\n", -1, 0},
    };
    for (const auto &c : cases) {
        std::string path = write(c.file, c.text);
        int cached_before = g_shape_cache.count;
        CollisionShape *s = shape_load(path.c_str());
        if (c.count < 0) {
            EXPECT_EQ(s, nullptr) << c.file;
            EXPECT_EQ(g_shape_cache.count, cached_before) << c.file << " is not cached";
            continue;
        }
        ASSERT_NE(s, nullptr) << c.file;
        EXPECT_EQ(s->sphere_count, c.count) << c.file;
        EXPECT_FLOAT_EQ(s->bounding_radius, c.bound) << c.file;
        EXPECT_STREQ(shape_get_name(s), path.c_str());
        EXPECT_EQ(shape_get_bounding_radius(s), s->bounding_radius);
        EXPECT_EQ(s->source, nullptr);
        // Fields, spheres and name lie in one block, in that order, so the place of the name
        // depends on sphere_count.
        EXPECT_EQ((void *)s->spheres, (void *)(s + 1)) << "spheres right after the fields";
        EXPECT_EQ((void *)s->name, (void *)(s->spheres + s->sphere_count)) << "then the name";
        EXPECT_EQ(g_shape_cache.count, cached_before + 1);
    }

    CollisionShape *two = shape_load((dir + "/two.shp").c_str());
    ASSERT_NE(two, nullptr);
    const ShapeSphere &b = two->spheres[1];
    EXPECT_EQ(b.centre[0], 0.0f);
    EXPECT_EQ(b.centre[1], 1.0f);
    EXPECT_EQ(b.centre[2], 0.0f);
    EXPECT_EQ(b.radius, 0.5f);
    EXPECT_EQ(b.friction, 1.0f);
    EXPECT_EQ(b.stiffness, 25000.0f);
    EXPECT_EQ(b.damping, 2500.0f);
}

TEST_F(Shape, RefusedCountsAreReportedAndNeverFatal)
{
    const char *counts[] = {"-5", "2147483647", "100000"};
    for (const char *count : counts) {
        std::string text = std::string(count) + "\n0 0 0 1 1 1 1\n";
        std::string path = write("bad_count.shp", text.c_str());
        EXPECT_EQ(shape_load(path.c_str()), nullptr) << count;
        const char *line = msg_get_line(1);
        ASSERT_NE(line, nullptr);
        // The message tells a refused count from a file that merely runs out of numbers. Looking
        // for the count as well keeps a line left from the previous round from passing.
        EXPECT_NE(strstr(line, "Bad sphere count"), nullptr) << line;
        EXPECT_NE(strstr(line, count), nullptr) << line;
    }
}

TEST_F(Shape, CacheReadsEachNameOnceAndOnlyWhenGood)
{
    std::string path = write("frame.shp", TWO_SPHERES);
    CollisionShape *first = shape_load(path.c_str());
    ASSERT_NE(first, nullptr);
    // With the file gone, only the cache can supply the second load.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(shape_load(path.c_str()), first) << "the second load does not read the file";
    EXPECT_EQ(shape_load((dir + "/Frame.shp").c_str()), nullptr) << "names compare exactly";
    EXPECT_EQ(shape_load((dir + "/missing.shp").c_str()), nullptr);
    EXPECT_EQ(shape_load(nullptr), nullptr);

    // A bad file is not remembered: once it is mended the next load reads it.
    std::string mended = write("mended.shp", "1\n0 0 0\n1 1\n");
    EXPECT_EQ(shape_load(mended.c_str()), nullptr);
    write("mended.shp", "1\n0 0 0\n1 1 2 3\n");
    CollisionShape *s = shape_load(mended.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->spheres[0].damping, 3.0f);
}

TEST_F(Shape, InstancesShareOnlyTheirSource)
{
    std::string path = write("statue.shp", TWO_SPHERES);
    CollisionShape *a = shape_create_instance(path.c_str());
    CollisionShape *b = shape_create_instance(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CollisionShape *cached = shape_load(path.c_str());
    EXPECT_EQ(a->source, cached);
    EXPECT_EQ(b->source, cached);
    for (CollisionShape *inst : {a, b}) {
        EXPECT_EQ((void *)inst->spheres, (void *)(inst + 1));
        EXPECT_EQ((void *)inst->name, (void *)(inst->spheres + inst->sphere_count));
        EXPECT_STREQ(shape_get_name(inst), path.c_str());
        EXPECT_EQ(inst->sphere_count, 2);
        EXPECT_FLOAT_EQ(shape_get_bounding_radius(inst), 1.5f);
    }

    // Placing one instance in the world leaves the other and the cached shape alone.
    const float pos[3] = {10, 20, 30};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float other[3] = {10, 21, 30};
    // The result is 1 although more than one pair of spheres overlaps. The call also writes the
    // placed centres into each instance: the second sphere's y of 1 becomes 1 + 20 = 21 in a and 1
    // + 21 = 22 in b.
    ASSERT_EQ(coll_shape_shape(a, nullptr, pos, rot, b, nullptr, other, rot, CONTACT_TEST_ONLY), 1);
    EXPECT_EQ(a->spheres[1].centre[1], 21.0f);
    EXPECT_EQ(b->spheres[1].centre[1], 22.0f);
    EXPECT_EQ(cached->spheres[1].centre[1], 1.0f);
    a->spheres[0].centre[0] = -1;
    EXPECT_EQ(b->spheres[0].centre[0], 10.0f);
    EXPECT_EQ(cached->spheres[0].centre[0], 0.0f);

    EXPECT_EQ(shape_create_instance((dir + "/none.shp").c_str()), nullptr);
    // The caller owns an instance, and one free releases its spheres and name too. The cached
    // shape stays with the cache and must not be freed here.
    free(a);
    free(b);
}

} // namespace
