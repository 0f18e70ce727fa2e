// Tests of the widget kit's input side: key and mouse tables of buttons, choices, sliders and
// text fields, the value setters and the screen mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/view.h"
#include "engine/ui/ui.h"
#include "tests/support/global_guard.h"

namespace {

// Menu key codes as the platform gives them (0x1000 + scan code), cursor in a known place.
enum {
    KEY_LEFT = 0x1000 + 0x14B,
    KEY_RIGHT = 0x1000 + 0x14D,
    KEY_ENTER = 0x1000 + 0x1C,
    KEY_PAD_ENTER = 0x1000 + 0x11C,
    KEY_MOUSE = 0x1000 + 0x300,
    // This code is in no slot that SetUp fills, so it stands for a platform key the widgets must
    // ignore.
    KEY_OTHER = 0x1000 + 0x3B,
};

// The guards are members, so they take hold of the key table and the cursor before SetUp
// overwrites them, anew for each test.
class UiKeys : public ::testing::Test {
  protected:
    GlobalGuard<decltype(g_menu_keys)> keys{g_menu_keys};
    GlobalGuard<int> cursor_x{g_cursor_x}, cursor_y{g_cursor_y};

    void SetUp() override
    {
        // Gives every slot a code of its own that differs from the KEY_ constants, so that only
        // the five slots set below answer to them.
        for (int i = 0; i < MENU_KEY_COUNT; i++)
            g_menu_keys[i] = 0x2000 + i;
        g_menu_keys[UI_MENU_KEY_LEFT] = KEY_LEFT;
        g_menu_keys[UI_MENU_KEY_RIGHT] = KEY_RIGHT;
        g_menu_keys[UI_MENU_KEY_ENTER] = KEY_ENTER;
        g_menu_keys[UI_MENU_KEY_KEYPAD_ENTER] = KEY_PAD_ENTER;
        g_menu_keys[UI_MENU_KEY_CURSOR_LEFT] = KEY_MOUSE;
        // Outside all rectangles used here, including those that start at column 0, so a test that
        // sets no cursor cannot hit one.
        cursor(-100, -100);
    }
    static void cursor(int x, int y)
    {
        g_cursor_x = x;
        g_cursor_y = y;
    }
};

// Left, top, right and bottom in window pixels, with y counted downwards.
const UiRect BOX = {100, 50, 200, 70};

// The border itself does not belong to a rectangle: column 100 is outside and 101 inside, 199 is
// inside and 200 outside, and the same goes for rows 50 and 70.
TEST_F(UiKeys, MouseInRectangles)
{
    const struct {
        int x, y, inside;
    } cases[] = {
        {150, 60, 1}, {101, 51, 1}, {199, 69, 1}, {100, 60, 0},
        {200, 60, 0}, {150, 50, 0}, {150, 70, 0}, {20, 60, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        cursor(c.x, c.y);
        EXPECT_EQ(ui_mouse_in_rect(&BOX), c.inside);
    }

    UiRect hidden;
    // A cleared rectangle has -1 on its sides, which leaves no room inside, so a widget that was
    // not drawn cannot be hit.
    ui_rect_clear(&hidden);
    EXPECT_EQ(hidden.left, -1);
    EXPECT_EQ(hidden.bottom, -1);
    UiRect second = {100, 70, 200, 90};
    // The list ends at the null pointer, and the result is a position in it. The cleared entry
    // still takes up position 0, which is why the second box is found as 2 and a miss has to be
    // -1.
    const UiRect *list[] = {&hidden, &BOX, &second, nullptr};
    cursor(150, 80);
    EXPECT_EQ(ui_rect_under_mouse(list), 2);
    cursor(150, 60);
    EXPECT_EQ(ui_rect_under_mouse(list), 1);
    cursor(0, 0);
    EXPECT_EQ(ui_rect_under_mouse(list), -1);
    const UiRect *empty[] = {nullptr};
    EXPECT_EQ(ui_rect_under_mouse(empty), -1);
}

TEST_F(UiKeys, ButtonHits)
{
    // Enter, keypad Enter and space press the button wherever the cursor is, while the mouse
    // button needs it inside the box. A drag over the button is not a press.
    UiButton button = {"Start", BOX};
    const struct {
        int key, x, y, hit;
    } cases[] = {
        {KEY_ENTER, 0, 0, 1},    {KEY_PAD_ENTER, 0, 0, 1},  {' ', 0, 0, 1},
        {KEY_MOUSE, 150, 60, 1}, {KEY_MOUSE, 250, 60, 0},   {KEY_LEFT, 150, 60, 0},
        {'a', 150, 60, 0},       {UI_KEY_DRAG, 150, 60, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " at " << c.x << "," << c.y);
        cursor(c.x, c.y);
        EXPECT_EQ(ui_button_hit(&button, c.key), c.hit);
    }
}

TEST_F(UiKeys, ChoiceSteps)
{
    const char *items[] = {"No", "Yes", "Front Only"};
    // Every accepted key steps forward except left, and both ends wrap. A current index past the
    // list goes to the first entry: 7 of 3 becomes 0, not 8 modulo 3 = 2. An empty list has to
    // keep its index, as there is no count to wrap by.
    const struct {
        const char *what;
        int count, current, key, x, after;
    } cases[] = {
        {"right wraps to the start", 3, 2, KEY_RIGHT, 0, 0},
        {"left", 3, 2, KEY_LEFT, 0, 1},
        {"left wraps to the end", 3, 0, KEY_LEFT, 0, 2},
        {"enter", 3, 0, KEY_ENTER, 0, 1},
        {"keypad enter", 3, 1, KEY_PAD_ENTER, 0, 2},
        {"space", 3, 1, ' ', 0, 2},
        {"click inside", 3, 0, KEY_MOUSE, 150, 1},
        {"click outside", 3, 0, KEY_MOUSE, 250, 0},
        {"other key", 3, 1, KEY_OTHER, 150, 1},
        {"index beyond the list wraps", 3, 7, KEY_RIGHT, 0, 0},
        {"empty list stays", 0, 0, KEY_RIGHT, 0, 0},
        {"empty list stays on left", 0, 0, KEY_LEFT, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UiChoice choice = {"Stop Wheelies", items, c.count, c.current, BOX};
        // Row 60 lies inside the box, so x alone decides whether a click counts; the key rows use
        // 0 to show that the cursor does not matter to them.
        cursor(c.x, 60);
        ui_choice_key(&choice, c.key);
        EXPECT_EQ(choice.current, c.after);
    }

    UiChoice choice = {"Stop Wheelies", items, 3, 1, BOX};
    EXPECT_EQ(ui_choice_select(&choice, "Front Only"), 1);
    EXPECT_EQ(choice.current, 2);
    // The text must match in letter case too; without a match the call returns 0 and the selection
    // stays.
    EXPECT_EQ(ui_choice_select(&choice, "yes"), 0);
    EXPECT_EQ(choice.current, 2);
}

TEST_F(UiKeys, SliderSteps)
{
    // Bar from column 100 to 200 inside a rectangle from 0 to 220.
    const UiRect rect = {0, 50, 220, 70};
    // A click or drag turns the cursor's share of the bar into a value on the step grid: column
    // 137 is 37 % of 0 to 10, so 3.7, which becomes 3.5. Ten pixels beside the bar still counts
    // and gives the end value, but twenty does not, even inside the rectangle. A zero step or a
    // bar without width leaves the value alone, as neither can be divided by.
    const struct {
        const char *what;
        double value, step, min, max;
        int bar_x1, key, x, y;
        double after;
    } cases[] = {
        {"right", 5, 0.5, 0, 10, 200, KEY_RIGHT, 0, 0, 5.5},
        {"left", 5, 0.5, 0, 10, 200, KEY_LEFT, 0, 0, 4.5},
        {"right at the end stays", 10, 0.5, 0, 10, 200, KEY_RIGHT, 0, 0, 10},
        {"left at the start stays", 0, 0.5, 0, 10, 200, KEY_LEFT, 0, 0, 0},
        {"click at 37 %", 0, 0.5, 0, 10, 200, KEY_MOUSE, 137, 60, 3.5},
        {"drag at 80 %", 0, 0.5, 0, 10, 200, UI_KEY_DRAG, 180, 60, 8},
        {"click 10 px left of the bar", 5, 0.5, 0, 10, 200, KEY_MOUSE, 90, 60, 0},
        {"click 10 px right of the bar", 5, 0.5, 0, 10, 200, KEY_MOUSE, 210, 60, 10},
        {"click 20 px left of the bar", 5, 0.5, 0, 10, 200, KEY_MOUSE, 80, 60, 5},
        {"click outside the rectangle", 5, 0.5, 0, 10, 200, KEY_MOUSE, 150, 80, 5},
        {"other key", 5, 0.5, 0, 10, 200, KEY_OTHER, 150, 60, 5},
        {"zero step", 5, 0, 0, 10, 200, KEY_MOUSE, 150, 60, 5},
        {"bar without width", 5, 0.5, 0, 10, 100, KEY_MOUSE, 100, 60, 5},
        {"min = max", 5, 1, 3, 3, 200, KEY_MOUSE, 150, 60, 3},
        {"single precision", 0, 0.1, 0, 1, 200, KEY_RIGHT, 0, 0, (double)0.1f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UiSlider slider = {"Volume", c.value, c.step, c.min, c.max, rect, 100, c.bar_x1};
        cursor(c.x, c.y);
        ui_slider_key(&slider, c.key);
        // Compared exactly, because values are kept at single precision: a step of 0.1 must give
        // 0.1f widened to double, not the double 0.1.
        EXPECT_EQ(slider.value, c.after);
    }
}

TEST_F(UiKeys, SliderText)
{
    // Numbers outside the range are cut to it, so 12 becomes 10 and -3 becomes 0, and text after
    // the number is ignored. What is no finite number is refused and leaves the 4; 1e50 counts as
    // such because it does not fit single precision.
    const struct {
        const char *text;
        int ok;
        double value;
    } cases[] = {
        {"abc", 0, 4}, {"12", 1, 10}, {"-3", 1, 0},  {" 2.5 ft", 1, 2.5}, {"0.1", 1, (double)0.1f},
        {"nan", 0, 4}, {"", 0, 4},    {"inf", 0, 4}, {"-infinity", 0, 4}, {"1e50", 0, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The step is 1, yet a typed 2.5 is kept: text is limited to the range but not moved onto
        // the step grid.
        UiSlider slider = {"Laps", 4, 1, 0, 10, BOX, 0, 0};
        EXPECT_EQ(ui_slider_set_text(&slider, c.text), c.ok);
        EXPECT_EQ(slider.value, c.value);
    }
}

// One text-field edit: the field's state before, a key, and the state after.
struct TextCase {
    const char *what;
    // Counts characters without the closing zero, so the buffer needs one byte more.
    int max_len;
    const char *text;
    // insert 1 pushes the following text to the right; 0 replaces the character at the caret,
    // which still works in a full field.
    int caret, insert;
    int key;
    const char *after;
    int caret_after;
};

TEST_F(UiKeys, TextFieldEditing)
{
    // Only printable ASCII is typed, so a tab and 0xE9 change nothing. A caret beyond the text is
    // first pulled back to its end, even when the key then has no effect: at 4 in "ab", delete
    // leaves the text but moves the caret to 2, and backspace removes the "b" and ends at 1.
    const TextCase cases[] = {
        {"insert at the start", 3, "12", 0, 1, '3', "312", 1},
        {"insert in the middle", 5, "ac", 1, 1, 'b', "abc", 2},
        {"full field refuses in insert mode", 3, "999", 1, 1, '1', "999", 1},
        {"full field refuses at the end", 3, "999", 3, 1, '1', "999", 3},
        {"overwrite", 3, "999", 1, 0, '1', "919", 2},
        {"overwrite at the end extends", 3, "99", 2, 0, '1', "991", 3},
        {"overwrite at max_len does nothing", 3, "999", 3, 0, '1', "999", 3},
        {"append in insert mode", 4, "ab", 2, 1, ' ', "ab ", 3},
        {"backspace", 5, "abc", 2, 1, UI_KEY_BACKSPACE, "ac", 1},
        {"backspace at the start", 5, "abc", 0, 1, UI_KEY_BACKSPACE, "abc", 0},
        {"delete", 5, "abc", 1, 1, UI_KEY_DELETE, "ac", 1},
        {"delete at the end", 5, "abc", 3, 1, UI_KEY_DELETE, "abc", 3},
        {"left", 5, "abc", 2, 1, KEY_LEFT, "abc", 1},
        {"left at the start", 5, "abc", 0, 1, KEY_LEFT, "abc", 0},
        {"right at the end", 5, "abc", 3, 1, KEY_RIGHT, "abc", 3},
        {"control character", 5, "abc", 1, 1, '\t', "abc", 1},
        {"byte above 127", 5, "abc", 1, 1, 0xE9, "abc", 1},
        {"other platform key", 5, "abc", 1, 1, KEY_OTHER, "abc", 1},
        {"caret beyond the text types at its end", 5, "ab", 4, 1, 'c', "abc", 3},
        {"caret beyond the text: delete does nothing", 5, "ab", 4, 1, UI_KEY_DELETE, "ab", 2},
        {"caret beyond the text: backspace", 5, "ab", 4, 1, UI_KEY_BACKSPACE, "a", 1},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer((size_t)c.max_len + 1, 0);
        UiTextField field = {"Name", c.max_len, buffer.data(), 0, c.insert, BOX};
        ui_text_set(&field, c.text);
        // Set after the text, because ui_text_set keeps the caret within the new text and would
        // turn the 4 of the last cases into 2 before the key arrives.
        field.caret = c.caret;
        ui_text_key(&field, c.key);
        EXPECT_STREQ(field.text, c.after);
        EXPECT_EQ(field.caret, c.caret_after);
        // The last byte of the buffer has to stay zero whatever the key did, or the text would
        // lose its end.
        EXPECT_EQ(buffer[(size_t)c.max_len], 0);
    }
}

TEST_F(UiKeys, TextSetCutsAndZeroFills)
{
    // Filled with "x" so that bytes the setter leaves untouched show up.
    std::vector<char> buffer(4, 'x');
    UiTextField field = {"Number", 3, buffer.data(), 3, 1, BOX};
    EXPECT_EQ(ui_text_set(&field, "12345"), 1);
    // The explicit length makes the comparison cover the zero bytes too. The text is cut to three
    // characters, and the call still returns 1.
    EXPECT_EQ(std::string(buffer.data(), 4), std::string("123\0", 4));
    EXPECT_EQ(ui_text_set(&field, "7"), 1);
    // The 2 and 3 of the earlier text must be gone, not merely hidden behind the first zero.
    EXPECT_EQ(std::string(buffer.data(), 4), std::string("7\0\0\0", 4));
    EXPECT_EQ(field.caret, 1) << "the caret stays within the new text";
}

// Window-wider-than-4:3, 4:3 and taller windows: where the screen's origin sits and how the pen
// and rectangles come out in window pixels.
TEST(UiScreen, Mapping)
{
    GlobalGuard<float> half_width(g_view_half_width), half_height(g_view_half_height);
    GlobalGuard<int> width(g_window_width), height(g_window_height);
    // The largest 4:3 area in the window is split into 6 units of height. At 320 x 180 that is 30
    // px per unit, so the 40 px bar adds 4/3 to the pen's x, and a unit is 1.125 / 6 = 0.1875 in
    // view space. In the square window the 30 px bar is one unit and lowers the pen from -2 to -3.
    const struct {
        const char *what;
        int w, h;
        float hw, hh;
        float pen_x, pen_y, scale, unit, origin_x, origin_y;
    } cases[] = {
        // 16:9 at 320 x 180: the 4:3 screen is 240 px wide with 40 px bars.
        {"16:9", 320, 180, 1.0f, 0.5625f, 1.0f + 4.0f / 3, -2.0f, 30.0f, 0.1875f, -0.75f, 0.5625f},
        {"4:3", 320, 240, 0.5f, 0.375f, 1.0f, -2.0f, 40.0f, 0.125f, -0.5f, 0.375f},
        // 1:1 at 240 x 240: a 180 px tall screen with 30 px bars above and below.
        {"square", 240, 240, 0.5f, 0.5f, 1.0f, -3.0f, 30.0f, 0.125f, -0.5f, 0.375f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The mapping takes the window and view sizes from these globals, so all four are set
        // before the call.
        g_window_width = c.w;
        g_window_height = c.h;
        g_view_half_width = c.hw;
        g_view_half_height = c.hh;
        float origin[3], unit;
        UiVec2 pen, scale;
        ui_screen_mapping(6.0f, 1.0f, -2.0f, origin, &unit, &pen, &scale);
        EXPECT_NEAR(pen.x, c.pen_x, 1e-5);
        EXPECT_NEAR(pen.y, c.pen_y, 1e-5);
        EXPECT_NEAR(scale.x, c.scale, 1e-4);
        // Negative because the pen's y grows upwards and window rows grow downwards: y -2 at 30 px
        // per unit is row 60.
        EXPECT_NEAR(scale.y, -c.scale, 1e-4);
        EXPECT_NEAR(unit, c.unit, 1e-6);
        EXPECT_NEAR(origin[0], c.origin_x, 1e-6);
        EXPECT_NEAR(origin[1], c.origin_y, 1e-6);
        EXPECT_EQ(origin[2], -1.0f);
    }
    // The 16:9 button right at the screen's left edge starts at the bar's width.
    g_window_width = 320;
    g_window_height = 180;
    g_view_half_width = 1.0f;
    g_view_half_height = 0.5625f;
    float origin[3], unit;
    UiVec2 pen, scale;
    ui_screen_mapping(6.0f, 0.0f, -1.0f, origin, &unit, &pen, &scale);
    // The casts cut off fractions, so a product just under 40 would already give 39. The button
    // reaches one unit up from the pen at -1, which makes its rows 0 to 30.
    EXPECT_EQ((int)(pen.x * scale.x), 40);
    EXPECT_EQ((int)((pen.y + 1) * scale.y), 0);
    EXPECT_EQ((int)(pen.y * scale.y), 30);
}

} // namespace
