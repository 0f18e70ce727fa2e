// Tests of the skin lists: which indexed files are skins, their "@" names and labels, order,
// rebuilding, and the two lists staying in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image/tex_skins.h"
#include "tests/engine/vfs_home.h"

namespace {

using SkinTest = vfs_test::VfsHome;
using namespace vfs_test;

std::vector<std::string> texts(const DynArray &list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count; i++) {
        const char *t = *(const char **)util_array_at(&list, i);
        out.push_back(t ? t : "(null)");
    }
    return out;
}

TEST_F(SkinTest, ListsTheSkinsOfOneFamily)
{
    const char *files[] = {
        "rider_body-red.png",
        "skins/rider_body-blue.png.scram",
        "rider_body-red_norm.png",
        "rider_body-red_spec.png",
        "skins/rider_body-red_norm.png.scram",
        "RIDER_BODY-PINK.PNG",
        "RIDER_BODY-pink.png",
        "rider_body-green.png",
        "rider_body-green.png.scram",
        "rider_body-.png",
        "rider_body-red.png.gz",
        "rider_body-dir/file.png",
        "xrider_body-z.png",
        "wheels-mag.png",
    };
    for (const char *f : files)
        put_file(user + f, bytes_of("x"));
    // In the second base directory only as another letter case: one name, the first one's.
    put_file(kq + "RIDER_BODY-RED.png", bytes_of("x"));

    DynArray names = {nullptr, 0, 0, 0}, labels = {nullptr, 0, 0, 0};
    tex_list_skins(&names, &labels, "rider_body-");
    EXPECT_EQ(texts(names),
              (std::vector<std::string>{"(null)", "@rider_body-.png", "@rider_body-green.png",
                                        "@rider_body-green.png", "@rider_body-red.png",
                                        "@skins/rider_body-blue.png"}));
    EXPECT_EQ(texts(labels),
              (std::vector<std::string>{"default", "", "green", "green", "red", "blue"}));
    // Pooled texts: equal labels are one pointer.
    EXPECT_EQ(*(char **)util_array_at(&labels, 2), *(char **)util_array_at(&labels, 3));

    // Rebuilding for another family empties both lists first.
    tex_list_skins(&names, &labels, "wheels-");
    EXPECT_EQ(texts(names), (std::vector<std::string>{"(null)", "@wheels-mag.png"}));
    EXPECT_EQ(texts(labels), (std::vector<std::string>{"default", "mag"}));
    tex_list_skins(&names, &labels, "crf450-");
    EXPECT_EQ(texts(labels), (std::vector<std::string>{"default"}));
    util_array_free(&names);
    util_array_free(&labels);
}

TEST_F(SkinTest, ListsStayInStepWhenOneCannotGrow)
{
    put_file(user + "wheels-mag.png", bytes_of("x"));
    DynArray names = {nullptr, 0, 0, 0};
    // A labels list that refuses every element.
    DynArray labels = {nullptr, 0, 0, 0};
    util_array_init(&labels, (int)sizeof(char *));
    labels.elem_size = 0;
    tex_list_skins(&names, &labels, "wheels-");
    EXPECT_EQ(labels.count, 0);
    EXPECT_EQ(names.count, 0);
    labels.elem_size = (int)sizeof(char *);
    tex_list_skins(&names, &labels, "wheels-");
    EXPECT_EQ(names.count, 2);
    EXPECT_EQ(labels.count, 2);
    util_array_free(&names);
    util_array_free(&labels);
}

} // namespace
