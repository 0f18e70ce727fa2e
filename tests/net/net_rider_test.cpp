// Tests of the rider-info texts: the player's text in its full and short forms, and the server's
// texts parsed into the rider tables.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "net/net_rider.h"
#include "race/race_net.h"
#include "tests/support/global_guard.h"

namespace {

// Checks the rider-info text from both ends. For building, a test puts its fields in s_fields,
// net_build_rider_info fetches them through the g_net_rider_fields_reader hook, and built returns
// the text. For parsing, net_parse_rider_info fills one slot of the rider tables,
// g_net_skin_listed decides which skins are accepted, and expect_tables compares the result. The
// hooks and tables are globals, so the fixture resets them around every test; the last test runs a
// built text back through the parser.
static NetRiderFields s_fields;
static void read_fields(NetRiderFields *fields)
{
    *fields = s_fields;
}

// The local skin lists of these tests: every skin whose name starts with "@skins/".
static int listed(int kind, const char *skin)
{
    // The 7 is the length of "@skins/", so "@other/h.png" and "/dev/zero" are refused. An empty
    // skin is refused here too, yet the tests expect it to be stored as "", so an empty field must
    // not depend on this answer.
    return kind >= NET_SKIN_RIDER && kind <= NET_SKIN_HEAD && strncmp(skin, "@skins/", 7) == 0;
}

// Fixture that gives each test empty rider tables and both hooks installed. A test that needs a
// hook to be absent sets it to null itself.
class NetRiderInfo : public ::testing::Test {
  protected:
    void SetUp() override
    {
        race_clear_net_riders();
        g_net_rider_fields_reader = read_fields;
        g_net_skin_listed = listed;
    }
    void TearDown() override { race_clear_net_riders(); }
    // As members, both guards are constructed before SetUp replaces the hooks and destroyed after
    // TearDown, so they span the whole time the test's hooks are in place.
    GlobalGuard<void (*)(NetRiderFields *)> reader_{g_net_rider_fields_reader};
    GlobalGuard<int (*)(int, const char *)> listed_{g_net_skin_listed};
};

static std::string built(int size)
{
    // Eight '#' bytes follow the size given to the builder; any overrun changes them. The result
    // is then read up to its terminator, so a size of 1 can only give "".
    std::string buffer((size_t)size + 8, '#');
    net_build_rider_info(&buffer[0], size);
    EXPECT_EQ(buffer.substr((size_t)size), std::string(8, '#')) << "nothing past the size";
    return std::string(buffer.c_str());
}

TEST_F(NetRiderInfo, FullFormUntilTheSevenFieldsNoLongerFit)
{
    // The null wheel skin must come out as an empty field between two bars, so the later fields
    // keep their positions.
    s_fields = {"CR250", "@skins/rider1.png", "@skins/bike1.png", nullptr, "@skins/head1.png", "42",
                "Ann"};
    EXPECT_EQ(built(NET_RIDER_INFO_SIZE),
              "CR250|@skins/rider1.png|@skins/bike1.png||@skins/head1.png\n42\nAnn");
    s_fields.name = "";
    EXPECT_EQ(built(NET_RIDER_INFO_SIZE),
              "CR250|@skins/rider1.png|@skins/bike1.png||@skins/head1.png\n42\n");

    // Field lengths adding up to 458, 459 and 460 against the update's 465 bytes (the six
    // fields before the name take 21).
    const struct {
        // The full form adds four bars, two newlines and a terminator, 7 bytes in all: 458 + 7 =
        // 465 just fits, while 459 needs 466 and falls back to the short form without skins.
        int name_len;
        int full;
    } cases[] = {{458 - 21, 1}, {459 - 21, 0}, {460 - 21, 0}};
    for (const auto &c : cases) {
        std::string name((size_t)c.name_len, 'n');
        // s_fields only borrows the name's characters, so the string must outlive the call to
        // built.
        s_fields = {"YZ125", "r1234", "b1234", "w1234", "", "7", name.c_str()};
        std::string text = built(NET_RIDER_INFO_UPDATE_SIZE);
        if (c.full) {
            EXPECT_EQ(text, "YZ125|r1234|b1234|w1234|\n7\n" + name);
            EXPECT_EQ(text.size(), 464u);
        } else {
            EXPECT_EQ(text, "YZ125\n7\n" + name) << c.name_len;
        }
    }
    // A short form that is itself too long is cut and still terminated.
    std::string name(600, 'x');
    s_fields = {"YZ125", "", "", "", "", "123", name.c_str()};
    std::string text = built(NET_RIDER_INFO_UPDATE_SIZE);
    // One byte goes to the terminator, leaving 464 characters: the 10 of "YZ125\n123\n" and the
    // first 454 of the name.
    EXPECT_EQ(text.size(), (size_t)NET_RIDER_INFO_UPDATE_SIZE - 1);
    EXPECT_EQ(text.compare(0, 10, "YZ125\n123\n"), 0);
}

TEST_F(NetRiderInfo, WithoutTheShellsFieldsEveryFieldIsEmpty)
{
    g_net_rider_fields_reader = nullptr;
    // With no reader the separators are still written, so a parser finds every field present and
    // empty.
    EXPECT_EQ(built(NET_RIDER_INFO_SIZE), "||||\n\n");
    EXPECT_EQ(built(1), "");
    net_build_rider_info(nullptr, 10); // no buffer: nothing to write, no crash
}

// The slot's tables hold `want` (a null text: the entry is null; the number is never null).
static void expect_tables(int slot, const NetRiderFields &want, const char *context)
{
    // Null and "" are different results: null means the text gave no usable value, "" that the
    // field was there but empty. A null is therefore matched only by a null, and strcmp never sees
    // one.
    auto same = [](const char *got, const char *wanted) {
        return wanted ? got && strcmp(got, wanted) == 0 : got == nullptr;
    };
    EXPECT_TRUE(same(g_net_rider_bike[slot], want.bike)) << context;
    EXPECT_TRUE(same(g_net_rider_skin[slot], want.rider_skin)) << context;
    EXPECT_TRUE(same(g_net_bike_skin[slot], want.bike_skin)) << context;
    EXPECT_TRUE(same(g_net_wheel_skin[slot], want.wheel_skin)) << context;
    EXPECT_TRUE(same(g_net_head_skin[slot], want.head_skin)) << context;
    EXPECT_STREQ(g_net_rider_number[slot], want.number) << context;
    EXPECT_TRUE(same(g_net_rider_name[slot], want.name)) << context;
}

TEST_F(NetRiderInfo, ParsedTextsFillTheSlotsTables)
{
    struct Case {
        const char *text;
        NetRiderFields want; // bike, rider, bike, wheel and head skins, number, name
    };
    // A field the text never reaches stays null, while one that is present but empty becomes "".
    // The third case shows the limits: parts after the fifth bar and lines after the name are
    // dropped, and the number "12345" is cut to "123".
    const Case cases[] = {
        {"KX450|@skins/r.png|@skins/b.png|@skins/w.png|@skins/h.png\n17\nBea",
         {"KX450", "@skins/r.png", "@skins/b.png", "@skins/w.png", "@skins/h.png", "17", "Bea"}},
        // Empty skins and an empty name.
        {"KX450|@skins/r.png||@skins/w.png|\n17\n",
         {"KX450", "@skins/r.png", "", "@skins/w.png", "", "17", ""}},
        {"RM125|||||extra|more\n12345\nCal\nignored", {"RM125", "", "", "", "", "123", "Cal"}},
        {"RM125\n9", {"RM125", nullptr, nullptr, nullptr, nullptr, "9", nullptr}},
        {"RM125", {"RM125", nullptr, nullptr, nullptr, nullptr, "", nullptr}},
        {"", {"", nullptr, nullptr, nullptr, nullptr, "", nullptr}},
        // Skins that are not entries of the local lists are file names we never open.
        {"CRF450|/dev/zero|../../etc/passwd|@skins/w.png|@other/h.png\n1\nDan",
         {"CRF450", nullptr, nullptr, "@skins/w.png", nullptr, "1", "Dan"}},
    };
    for (const Case &c : cases) {
        race_clear_net_riders();
        // The parser takes a writable char pointer, so it gets a copy rather than the literal. The
        // copy stays alive until the tables have been compared.
        std::string text = c.text;
        net_parse_rider_info(33, &text[0]);
        expect_tables(33, c.want, c.text);
        EXPECT_EQ(g_net_rider_bike[32], nullptr) << "other slots untouched";
    }
}

TEST_F(NetRiderInfo, ShortFormKeepsTheEarlierSkins)
{
    // The second text has no skin fields at all, so the bike, number and name are replaced while
    // the four skins from the first text stay.
    std::string full = "KX250|@skins/r.png|@skins/b.png|@skins/w.png|@skins/h.png\n5\nEve";
    net_parse_rider_info(0, &full[0]);
    std::string brief = "KX250F\n77\nEve2";
    net_parse_rider_info(0, &brief[0]);
    expect_tables(
        0, {"KX250F", "@skins/r.png", "@skins/b.png", "@skins/w.png", "@skins/h.png", "77", "Eve2"},
        "short form");
    race_clear_net_riders();
    expect_tables(0, {nullptr, nullptr, nullptr, nullptr, nullptr, "", nullptr},
                  "the next race's slate clears them");
}

TEST_F(NetRiderInfo, SlotsOutsideTheTableAreIgnored)
{
    // Just below the table, the first index past it, and one far beyond. The text must also come
    // back unchanged, so the slot has to be checked before the text is touched.
    for (int slot : {-1, (int)MAX_RIDERS, 1 << 30}) {
        std::string text = "KX250|a|b|c|d\n1\nX";
        net_parse_rider_info(slot, &text[0]);
        EXPECT_EQ(text, "KX250|a|b|c|d\n1\nX") << slot;
    }
    // The slot is valid here and only the text is null; the entry stays as SetUp cleared it.
    net_parse_rider_info(5, nullptr);
    EXPECT_EQ(g_net_rider_bike[5], nullptr);
}

TEST_F(NetRiderInfo, WithoutTheLocalSkinListsEverySkinFromTheServerIsTheDefault)
{
    // Without the hook no named skin can be confirmed, so the rider and wheel skins become null.
    // The empty bike skin needs no lookup and stays "", and the bike name is not subject to the
    // lists.
    g_net_skin_listed = nullptr;
    std::string text = "KX250|@skins/r.png||@skins/w.png|@skins/h.png\n5\nEve";
    net_parse_rider_info(9, &text[0]);
    EXPECT_EQ(g_net_rider_skin[9], nullptr);
    EXPECT_STREQ(g_net_bike_skin[9], "");
    EXPECT_EQ(g_net_wheel_skin[9], nullptr);
    EXPECT_STREQ(g_net_rider_bike[9], "KX250");
}

TEST_F(NetRiderInfo, TheBuiltTextParsesBackToTheSameFields)
{
    // All four skins carry the "@skins/" prefix that listed accepts; any other name would come
    // back null and break the round trip.
    s_fields = {"CR125",        "@skins/r.png", "@skins/b.png", "@skins/w.png",
                "@skins/h.png", "101",          "Fay Fast"};
    char text[NET_RIDER_INFO_SIZE];
    net_build_rider_info(text, sizeof text);
    net_parse_rider_info(159, text);
    expect_tables(159, s_fields, "round trip");
}

} // namespace
