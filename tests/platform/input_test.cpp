// Tests of input without a window on screen: the event queue and its fetching, key names and
// codes, aliases, keyboard and text translation, device names and ids, virtual joysticks and
// the mouse device.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/torv.h"
#include "tests/support/child_log.h"
#include "tests/support/gl_window.h"
#include "tests/support/input_events.h"

namespace {

// A window record with no native window: its queue, lock and input side are real.
struct BareWindow {
    TorvWindow *window;
    BareWindow()
    {
        // Zeroed memory stands for an empty queue and an empty device list, so tests that never
        // open the input side can still push events or hang their own devices on the window.
        window = (TorvWindow *)calloc(1, sizeof(TorvWindow));
        window->event_lock = torv_mutex_create();
    }
    ~BareWindow()
    {
        // The input side is closed while the lock and the record still exist. This also runs for
        // windows whose input side was never opened, and for one that a test has already closed.
        torv_input_window_close(window);
        torv_mutex_close(window->event_lock);
        free(window);
    }
};

// An SDL virtual joystick, attached before the input side is built; `handle` sets its state.
struct VirtualStick {
    // Stays -1 when nothing was attached; the tests assert on it and the destructor then has
    // nothing to detach.
    int index = -1;
    SDL_Joystick *handle = nullptr;
    VirtualStick(int axes, int buttons)
    {
        // No window has the focus in these tests, and SDL holds back joystick input from a program
        // in the background unless this hint is set.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return;
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, 0);
    }
    // Call this after the constructor has given a valid index. The handle is closed by the
    // destructor, apart from any other opening of the same joystick, since SDL counts the
    // openings.
    void take() { handle = SDL_JoystickOpen(index); }
    ~VirtualStick()
    {
        // The order matters: the handle is closed first, then the device is detached, and the
        // subsystem that owns both goes last.
        if (handle)
            SDL_JoystickClose(handle);
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
};

// Folds the found flag and the code into one number, so that a table can write -1 for a name that
// leads to no key.
int code_of(TorvWindow *window, const char *name)
{
    int code = -1;
    return torv_key_code_from_name(window, &code, name) ? code : -1;
}

} // namespace

// --- the queue ---------------------------------------------------------------------------------

TEST(InputQueue, FetchUntilLeavesLaterEventsQueued)
{
    BareWindow bare;
    TorvWindow *w = bare.window;
    // Pushed out of time order on purpose: 0x1011 at 20.0 s is older than 0x1010 at 20.5 s and has
    // to come out first.
    torv_window_push_event(w, 0x1010, 1, 20, 500000);
    torv_window_push_event(w, 0x1011, 0, 20, 0);
    torv_window_push_event(w, 0x1012, 1, 21, 0);
    int code = 0, pressed = 0;
    // Earlier than the oldest: nothing, and nothing taken.
    EXPECT_EQ(torv_event_next_until(w, &code, &pressed, 19, 999999), 0);
    // A fetch that finds nothing early enough must leave the queue as it was.
    EXPECT_EQ(w->events.count, 3);
    // Up to 20.5 s: the two oldest in time order, then nothing.
    ASSERT_EQ(torv_event_next_until(w, &code, &pressed, 20, 500000), 1);
    EXPECT_EQ(code, 0x1011);
    EXPECT_EQ(pressed, 0);
    // The limit is inclusive: the event stamped exactly 20.5 s is still handed out for a limit of
    // 20.5 s.
    ASSERT_EQ(torv_event_next_until(w, &code, &pressed, 20, 500000), 1);
    EXPECT_EQ(code, 0x1010);
    // This limit is one microsecond short of the remaining event at 21.0 s.
    EXPECT_EQ(torv_event_next_until(w, &code, &pressed, 20, 999999), 0);
    // Starts at -1 because the expected value is 0; a fetch that forgot to write it would
    // otherwise pass.
    int seconds = 0, microseconds = -1;
    ASSERT_EQ(torv_event_next_stamped(w, &code, &pressed, &seconds, &microseconds), 1);
    EXPECT_EQ(code, 0x1012);
    EXPECT_EQ(seconds, 21);
    EXPECT_EQ(microseconds, 0);
    EXPECT_EQ(torv_event_next_stamped(w, &code, &pressed, nullptr, nullptr), 0);
}

TEST(InputQueue, FullQueueKeepsAReleaseAtTheCostOfTheOldestPress)
{
    static TorvEventQueue queue;
    // Full: a held key's press first, then 255 characters.
    torv_event_push(&queue, 0x101E, 1, 1, 0);
    // Starts at 1 because the press above already holds one place. The stamps climb from 1.001 s,
    // which leaves that press the oldest event.
    for (int i = 1; i < TORV_EVENT_QUEUE_SIZE; i++)
        torv_event_push(&queue, 'a', 1, 1, i * 1000);
    torv_event_push(&queue, 0x1030, 1, 2, 0); // a press: dropped
    torv_event_push(&queue, 0x101E, 0, 2, 0); // a release: kept
    ASSERT_EQ(queue.count, TORV_EVENT_QUEUE_SIZE);
    // Draining the whole queue shows both ends: which event was given up at the front and which
    // one was kept at the back.
    std::vector<InputEvent> events;
    int code, pressed;
    while (torv_event_pop(&queue, &code, &pressed, nullptr, nullptr))
        events.push_back({code, pressed});
    ASSERT_EQ(events.size(), (size_t)TORV_EVENT_QUEUE_SIZE);
    // The press of 0x101E at 1.0 s made room, so a character now comes first. Losing that press
    // does less harm than losing its release, which would leave the key looking held.
    EXPECT_EQ(events.front(), (InputEvent{'a', 1}));
    EXPECT_EQ(events.back(), (InputEvent{0x101E, 0}));

    // A queue of releases only has no press to give up: the new release is dropped.
    for (int i = 0; i < TORV_EVENT_QUEUE_SIZE + 1; i++)
        torv_event_push(&queue, (uint32_t)(0x1000 + i), 0, 3, 0);
    // The drained queue is used again here, filled with one release more than it holds.
    EXPECT_EQ(queue.count, TORV_EVENT_QUEUE_SIZE);
    ASSERT_EQ(torv_event_pop(&queue, &code, &pressed, nullptr, nullptr), 1);
    // The oldest release is still at the head, so nothing was pushed out to make room for the last
    // one.
    EXPECT_EQ(code, 0x1000);
}

// --- names -------------------------------------------------------------------------------------

TEST(KeyNames, NamesResolveToTheirCodes)
{
    BareWindow bare;
    ASSERT_EQ(torv_input_window_open(bare.window), 1);
    // A key's code is 0x1000 plus its scan code, so "0x1ff" gives 0x11FF, the highest, and "0x200"
    // is out of range. A number needs at least one digit and nothing but hex digits after the
    // "0x". Letter case does not matter and an underscore may stand for a space, but the gap
    // between two words may not be left out.
    struct Case {
        const char *name;
        int code; // -1: no key
    } cases[] = {
        {"Space", 0x1039},
        {"space", 0x1039},
        {" ", 0x1039},
        {"0x1ff", 0x11FF},
        {"0x200", -1},
        {"0x", -1},
        {"0x1g", -1},
        {"Esc", 0x1001},
        {"0", 0x100B},
        {"A", 0x101E},
        {"M", 0x1032},
        {"Z", 0x102C},
        {"a", 0x101E},
        {"\\", 0x102B},
        {"`", 0x1029},
        {"left_shift", 0x102A},
        {"LEFT SHIFT", 0x102A},
        {"LeftShift", -1},
        {"Right Ctrl", 0x111D},
        {"keypad enter", 0x111C},
        {"Keypad *", 0x1037},
        {"Num Lock", 0x1145},
        {"F11", 0x1057},
        {"F13", 0x1064},
        {"Alt", 0x1038},
        {"Right Alt", 0x1138},
        {"Print Screen", 0x1137},
        {"Close", 0xDEAD},
        {"Mouse Left", 0x2000},
        {"Mouse Right", 0x2002},
        {"cursor-middle", 0x2001},
        {"Nonsense", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(code_of(bare.window, c.name), c.code) << '"' << c.name << '"';
}

TEST(KeyNames, EveryKeyCodeIsNamedAndTheNameReadsBack)
{
    // No system name may shadow a built-in one, exactly or loosely: each name leads back to
    // the code it came from.
    for (int scan = 0; scan < TORV_SCAN_CODES; scan++) {
        // Every scan code must have some name; the ones without a word for them get their number,
        // as 0x100 does in the table below.
        const char *name = torv_key_name_of_scan(scan);
        ASSERT_NE(name, nullptr);
        int code = 0;
        // The name is read back through the lookup that takes no window, so no device can help to
        // resolve it.
        ASSERT_EQ(torv_key_code_lookup(name, &code), 1) << name;
        EXPECT_EQ(code, TORV_CODE_KEY + scan) << name;
    }
    // A character code such as 'A' is no key and has no name, nor has 0x2003, one past the last
    // cursor button, 0x2002.
    struct Case {
        int code;
        const char *name; // null: no name
    } cases[] = {
        {0x1039, "Space"}, {0x101C, "Enter"}, {0x1038, "Alt"},
        {0x1100, "0x100"}, {0xDEAD, "Close"}, {0x2001, "Mouse Middle"},
        {'A', nullptr},    {0, nullptr},      {0x2003, nullptr},
    };
    for (const Case &c : cases) {
        // These codes belong to no device, so their names have to be found without a window.
        const char *name = torv_key_name_from_code(nullptr, c.code);
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << c.code;
        } else {
            EXPECT_STREQ(name, c.name) << c.code;
        }
    }
    // Compares addresses, not text: asking twice for the same code must return the same string.
    EXPECT_EQ(torv_key_name_from_code(nullptr, 0x1100), torv_key_name_from_code(nullptr, 0x1100));
}

TEST(KeyNames, LooseComparison)
{
    // Space, tab and underscore count as equal and letter case is ignored, but no character may be
    // missing or left over. A trailing space or a name that is only the beginning of the other
    // makes them differ.
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"left_shift", "Left Shift", true},   {"LEFT SHIFT", "Left Shift", true},
        {"left\tshift", "Left Shift", true},  {"LeftShift", "Left Shift", false},
        {"Left Shift ", "Left Shift", false}, {"", "", true},
        {"Left", "Left Shift", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(torv_name_compare_loose(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
}

TEST(KeyNames, SecondAliasIsRefusedAndLogged)
{
    // The alias calls take no window, so what they add is shared by the whole process; in a child,
    // "my-brake" cannot reach the other tests. Each check has its own exit code, which tells which
    // one failed.
    std::string log = run_in_child_with_log("alias", [] {
        BareWindow bare;
        torv_input_window_open(bare.window);
        // Opening the window has already defined "mouse-x", so this is the second definition: it
        // must return 0 and leave the first target in place, as the next check shows.
        if (torv_alias_add("mouse-x", "Joystick1.axis[1]") != 0)
            exit(2);
        if (strcmp(torv_alias_lookup("mouse-x"), "Mouse.axis[0]") != 0)
            exit(3);
        // Sticks only (the default): no "Mouse" device, so its alias opens nothing.
        if (torv_axis_open(bare.window, "mouse-x") != nullptr)
            exit(4);
        // A new name is accepted with 1 and resolves in two steps: "my-brake" to "Keypad 0", and
        // that to 0x1052.
        if (torv_alias_add("my-brake", "Keypad 0") != 1 ||
            code_of(bare.window, "my-brake") != 0x1052)
            exit(5);
    });
    EXPECT_NE(log.find("Second alias for 'mouse-x' ('Joystick1.axis[1]') ignored\n"),
              std::string::npos)
        << log;
}

TEST(KeyNames, PooledStringsAreSharedAndSorted)
{
    // The texts live in buffers of their own, so a pooled pointer can be told from the caller's.
    // "pool-b" goes in before "pool-a" to make the second land ahead of the first in sorted order.
    std::string a = "pool-b", b = "pool-a";
    const char *first = torv_intern_string(a.c_str());
    const char *second = torv_intern_string(b.c_str());
    ASSERT_NE(first, nullptr);
    // The pool must hand back a copy, because the caller's buffer may be gone long before the name
    // is.
    EXPECT_NE(first, a.c_str());
    // Asked for again from a different address, so the match has to be made by the text.
    EXPECT_EQ(torv_intern_string("pool-b"), first);
    EXPECT_EQ(torv_intern_string("pool-a"), second);
    // Adding "pool-a" in front must leave earlier pointers and their contents untouched.
    EXPECT_STREQ(first, "pool-b");
    // Null is passed through as null rather than being pooled.
    EXPECT_EQ(torv_intern_string(nullptr), nullptr);
}

// --- keyboard ----------------------------------------------------------------------------------

TEST(KeyTranslate, KeysAndTheCharactersTheyType)
{
    // A plain letter gives only its key code, since its character arrives later as a text event.
    // Backspace, Tab, Enter, Esc and Ctrl with a letter give the character themselves, right after
    // the code: Ctrl+A gives 0x101E and then 1, the letter's place in the alphabet. Alt
    // combinations, F10 and the Alt keys themselves give nothing.
    struct Case {
        const char *what;
        SDL_Scancode scancode;
        SDL_Keycode sym;
        Uint16 mod;
        int down;
        std::vector<InputEvent> events;
    } cases[] = {
        {"a", SDL_SCANCODE_A, SDLK_a, 0, 1, {{0x101E, 1}}},
        {"a up", SDL_SCANCODE_A, SDLK_a, 0, 0, {{0x101E, 0}}},
        {"shift a", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, 1, {{0x101E, 1}}},
        {"up", SDL_SCANCODE_UP, SDLK_UP, 0, 1, {{0x1148, 1}}},
        {"keypad /", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0, 1, {{0x1135, 1}}},
        {"backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 1, {{0x100E, 1}, {8, 1}}},
        {"ctrl backspace",
         SDL_SCANCODE_BACKSPACE,
         SDLK_BACKSPACE,
         KMOD_LCTRL,
         1,
         {{0x100E, 1}, {127, 1}}},
        {"tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, 1, {{0x100F, 1}, {9, 1}}},
        {"enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 1, {{0x101C, 1}, {13, 1}}},
        {"keypad enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 1, {{0x111C, 1}, {13, 1}}},
        {"ctrl enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RCTRL, 1, {{0x101C, 1}, {10, 1}}},
        {"esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 1, {{0x1001, 1}, {27, 1}}},
        {"ctrl a", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 1, {{0x101E, 1}, {1, 1}}},
        // The letter comes from the layout, the code from the position (Z of a QWERTZ layout).
        {"ctrl z qwertz", SDL_SCANCODE_Y, SDLK_z, KMOD_LCTRL, 1, {{0x1015, 1}, {26, 1}}},
        {"alt x", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, 1, {}},
        {"alt x up", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, 0, {}},
        {"f10", SDL_SCANCODE_F10, SDLK_F10, 0, 1, {}},
        {"f10 up", SDL_SCANCODE_F10, SDLK_F10, 0, 0, {}},
        {"alt", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, 1, {}},
        {"right alt up", SDL_SCANCODE_RALT, SDLK_RALT, 0, 0, {}},
        {"unknown key", SDL_SCANCODE_UNKNOWN, 0, 0, 1, {}},
    };
    for (const Case &c : cases) {
        // The translator remembers which presses it has delivered. Without a reset, a press from
        // an earlier case could let a release through that this case expects to be swallowed.
        torv_key_translate_reset();
        TorvKeyOutput out = torv_key_translate(c.scancode, c.sym, c.mod, c.down);
        std::vector<InputEvent> got;
        // Only the first `count` entries of the two arrays hold output.
        for (int i = 0; i < out.count; i++)
            got.push_back({out.code[i], out.pressed[i]});
        EXPECT_EQ(got, c.events) << c.what;
    }
}

TEST(KeyTranslate, ReleaseOfADeliveredPressSurvivesAlt)
{
    torv_key_translate_reset();
    // This press is delivered without Alt. Its release must then arrive even though Alt is down by
    // that time, or the game would go on seeing W as held.
    EXPECT_EQ(torv_key_translate(SDL_SCANCODE_W, SDLK_w, 0, 1).count, 1);
    TorvKeyOutput up = torv_key_translate(SDL_SCANCODE_W, SDLK_w, KMOD_LALT, 0);
    ASSERT_EQ(up.count, 1);
    EXPECT_EQ(up.code[0], 0x1011);
    EXPECT_EQ(up.pressed[0], 0);
    // Pressed and let go again under Alt: neither reaches the game.
    EXPECT_EQ(torv_key_translate(SDL_SCANCODE_W, SDLK_w, KMOD_LALT, 1).count, 0);
    // The first release has cleared the memory of the delivered press, so this one is swallowed
    // together with its own press.
    EXPECT_EQ(torv_key_translate(SDL_SCANCODE_W, SDLK_w, KMOD_LALT, 0).count, 0);
}

TEST(KeyTranslate, TextBecomesWindows1252)
{
    // Each character becomes one byte of the code page: C5 B8 decodes to 5 * 64 + 0x38 = 0x178,
    // which is 0x9F there. What is malformed or has no place in the code page is left out, and the
    // text after it still comes through.
    struct Case {
        const char *utf8;
        std::vector<unsigned char> chars;
    } cases[] = {
        {"a", {'a'}},
        {"\xC3\xA9", {0xE9}},                   // e acute
        {"\xE2\x82\xAC", {0x80}},               // euro sign
        {"\xC5\xB8\xE2\x84\xA2", {0x9F, 0x99}}, // Y diaeresis, trade mark
        {"\xC2\xA0~", {0xA0, '~'}},
        {"\xE6\x97\xA5x", {'x'}}, // outside the code page
        {"\x7F\t", {}},           // control characters come from the keys
        {"\xC0\xAF"
         "b",
         {'b'}}, // overlong
        {"\xED\xA0\x80"
         "c",
         {'c'}},      // surrogate
        {"\xC3", {}}, // cut short
        {"\x80"
         "d",
         {'d'}},
    };
    for (const Case &c : cases) {
        unsigned char out[32];
        // The return value is the number of bytes written, and it alone marks the end of the
        // output.
        int n = torv_text_to_cp1252(c.utf8, out, (int)sizeof out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.chars) << c.utf8;
    }
    unsigned char two[2];
    // Text that does not fit is cut. The two characters fill the array completely, so there is no
    // room for a terminator and none may be written.
    EXPECT_EQ(torv_text_to_cp1252("abc", two, 2), 2);
}

TEST(KeyTranslate, SdlEventsReachTheQueueOnThePlatformClock)
{
    BareWindow bare;
    TorvWindow *w = bare.window;
    torv_key_translate_reset();
    SDL_Event key = {};
    key.type = SDL_KEYDOWN;
    // Sets the key press 40 ms into the past on SDL's count; the handler has to carry that over to
    // the platform's clock.
    key.key.timestamp = SDL_GetTicks() - 40;
    key.key.keysym.scancode = SDL_SCANCODE_TAB;
    key.key.keysym.sym = SDLK_TAB;
    key.key.repeat = 1; // auto-repeat counts as a press
    // The clock is read on both sides of the call, which brackets the moment the event was
    // handled.
    int64_t before = torv_time_ms();
    ASSERT_EQ(torv_input_handle_event(w, &key), 1);
    int64_t after = torv_time_ms();
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    strcpy(text.text.text, "q");
    ASSERT_EQ(torv_input_handle_event(w, &text), 1);
    // Typed with Ctrl held: no text.
    key.key.timestamp = 0;
    // Ctrl+Q gives the key code 0x1010 and the character 17, Q being the seventeenth letter. The
    // text event that follows carries no modifiers of its own, so it can be refused only by what
    // the key event before it said.
    key.key.keysym.mod = KMOD_LCTRL;
    key.key.keysym.scancode = SDL_SCANCODE_Q;
    key.key.keysym.sym = SDLK_q;
    torv_input_handle_event(w, &key);
    torv_input_handle_event(w, &text);

    std::vector<InputEvent> events;
    int code, pressed, seconds, microseconds;
    int64_t first_ms = -1;
    while (torv_event_next_stamped(w, &code, &pressed, &seconds, &microseconds)) {
        // Only the first event's stamp is kept, the one that came from Tab; -1 means that none has
        // been read yet.
        if (first_ms < 0)
            first_ms = (int64_t)seconds * 1000 + microseconds / 1000;
        events.push_back({code, pressed});
    }
    // Tab gives its code and character 9, the first text gives 'q', and Ctrl+Q gives its code and
    // 17. The second text adds nothing.
    std::vector<InputEvent> expected = {{0x100F, 1}, {9, 1}, {'q', 1}, {0x1010, 1}, {17, 1}};
    EXPECT_EQ(events, expected);
    // Stamped when the key went down by SDL's count, on the platform's clock, never ahead of it.
    EXPECT_LE(first_ms, after);
    // The lower bound is loose: a whole second leaves ample room for the 40 ms and for the
    // rounding between the two clocks.
    EXPECT_GE(first_ms, before - 1000);
}

TEST(KeyTranslate, EventsLeftWaitingLongKeepTheirOrder)
{
    // After a long stall SDL hands over old events: a press and its release must still come out
    // in the order they happened, however old they are.
    BareWindow bare;
    TorvWindow *w = bare.window;
    torv_key_translate_reset();
    // Each pair is a press and its release. The first pair lies on either side of 600 s and the
    // second on either side of 60 s, so a limit on age at one of those points would treat the two
    // halves differently.
    struct {
        Uint32 age_ms;
        int down;
    } keys[] = {{601000, 1}, {599000, 0}, {61000, 1}, {59000, 0}, {1000, 1}, {0, 0}};
    for (auto &k : keys) {
        SDL_Event key = {};
        key.type = k.down ? SDL_KEYDOWN : SDL_KEYUP;
        // When SDL's count is still below the age, the unsigned subtraction wraps round: a count
        // of 500 less 1000 gives 4294966796. Subtracting that from the count again still yields
        // 1000.
        key.key.timestamp = SDL_GetTicks() - k.age_ms;
        // Keeps 0 out of the timestamps at the cost of one millisecond of age.
        if (key.key.timestamp == 0)
            key.key.timestamp = 1;
        key.key.keysym.scancode = SDL_SCANCODE_UP;
        key.key.keysym.sym = SDLK_UP;
        ASSERT_EQ(torv_input_handle_event(w, &key), 1);
    }
    std::vector<InputEvent> events;
    int code, pressed;
    while (torv_event_next(w, &code, &pressed))
        events.push_back({code, pressed});
    // The code is the same throughout, so the pressed flag alone shows the order. One swapped pair
    // would put a release ahead of its press and leave the key held.
    std::vector<InputEvent> expected = {{0x1148, 1}, {0x1148, 0}, {0x1148, 1},
                                        {0x1148, 0}, {0x1148, 1}, {0x1148, 0}};
    EXPECT_EQ(events, expected);
}

TEST(KeyTranslate, AStampNeverGoesBelowTheOneBefore)
{
    // SDL's count and the platform's tick over at different moments, so an event handed over
    // after another can work out a millisecond older; it must still come out after it.
    BareWindow bare;
    torv_key_translate_reset();
    SDL_GetTicks();
    SDL_Delay(20); // SDL's count starts at its first use
    // After the wait the count is at least 20, so taking 5 from it below cannot wrap.
    Uint32 ticks = SDL_GetTicks();
    // The press is handed over first with a stamp of ticks - 2, the release second with ticks - 5.
    // Sorted by those stamps the release would be 3 ms older and come out first, so the handler
    // has to raise it to the press's stamp or later.
    for (int down = 1; down >= 0; down--) {
        SDL_Event key = {};
        key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        key.key.timestamp = ticks - (down ? 2 : 5);
        key.key.keysym.scancode = SDL_SCANCODE_UP;
        ASSERT_EQ(torv_input_handle_event(bare.window, &key), 1);
    }
    EXPECT_EQ(input_drain(bare.window), (std::vector<InputEvent>{{0x1148, 1}, {0x1148, 0}}));
}

// One SDL event of a synthetic sequence: a key going down or up, or a text event.
struct SdlStep {
    // A TEXT step uses nothing but `text`; DOWN and UP use the key fields and leave `text` null.
    enum { DOWN, UP, TEXT } kind;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    const char *text;
};

// `mod` is the modifier state the event itself carries, so each step of a sequence has to spell
// out what is held at that moment.
SdlStep down(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod)
{
    return {SdlStep::DOWN, scancode, sym, mod, nullptr};
}
SdlStep up(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod)
{
    return {SdlStep::UP, scancode, sym, mod, nullptr};
}
SdlStep text(const char *utf8)
{
    return {SdlStep::TEXT, SDL_SCANCODE_UNKNOWN, 0, 0, utf8};
}

// What SDL gives under X11 for a key typed with AltGr or Right Alt (both arrive as Right Alt)
// or with Left Alt, and the text it reports: the Alt key, the key, the text, the releases.
std::vector<SdlStep> with_alt(SDL_Scancode alt, SDL_Scancode key, SDL_Keycode sym, const char *utf8)
{
    Uint16 mod = alt == SDL_SCANCODE_RALT ? KMOD_RALT : KMOD_LALT;
    SDL_Keycode alt_sym = alt == SDL_SCANCODE_RALT ? SDLK_RALT : SDLK_LALT;
    // The Alt key's own release carries no modifier, because Alt is no longer held when SDL
    // reports it. The typed key's release still carries it.
    return {down(alt, alt_sym, mod), down(key, sym, mod), text(utf8), up(key, sym, mod),
            up(alt, alt_sym, 0)};
}

TEST(KeyTranslate, AltGrCharactersArriveAndAltCombinationsDoNot)
{
    const SDL_Scancode RALT = SDL_SCANCODE_RALT, LALT = SDL_SCANCODE_LALT;
    const Uint16 R = KMOD_RALT;
    // A key pressed with Right Alt is held back until its text arrives. If the text differs from
    // the key's own character, as "@" does for Q, it was AltGr: the press is delivered and then
    // the character. If it is the same, as "a" or a shifted "A" for A, it was an Alt combination
    // and nothing is delivered. Left Alt, or Ctrl along with Right Alt, gives nothing whatever the
    // text is.
    struct Case {
        const char *what;
        std::vector<SdlStep> steps;
        // A release appears only where its press was delivered: Q let go after AltGr still gives
        // 0x1010 with 0. A release that comes before the text ends the wait, so the late "@"
        // delivers neither key nor character.
        std::vector<InputEvent> events;
    } cases[] = {
        {"German AltGr+q types @",
         with_alt(RALT, SDL_SCANCODE_Q, SDLK_q, "@"),
         {{0x1010, 1}, {0x40, 1}, {0x1010, 0}}},
        {"German AltGr+e types the euro sign",
         with_alt(RALT, SDL_SCANCODE_E, SDLK_e, "\xE2\x82\xAC"),
         {{0x1012, 1}, {0x80, 1}, {0x1012, 0}}},
        {"German AltGr+7 types {",
         with_alt(RALT, SDL_SCANCODE_7, SDLK_7, "{"),
         {{0x1008, 1}, {0x7B, 1}, {0x1008, 0}}},
        {"US Right Alt+a is an Alt combination", with_alt(RALT, SDL_SCANCODE_A, SDLK_a, "a"), {}},
        {"US Right Alt+Shift+a too",
         {down(RALT, SDLK_RALT, R), down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, R | KMOD_LSHIFT),
          down(SDL_SCANCODE_A, SDLK_a, R | KMOD_LSHIFT), text("A"),
          up(SDL_SCANCODE_A, SDLK_a, R | KMOD_LSHIFT), up(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, R),
          up(RALT, SDLK_RALT, 0)},
         {}},
        {"US Right Alt+keypad 7 too", with_alt(RALT, SDL_SCANCODE_KP_7, SDLK_KP_7, "7"), {}},
        {"Left Alt+a", with_alt(LALT, SDL_SCANCODE_A, SDLK_a, "a"), {}},
        {"Left Alt with a text that differs", with_alt(LALT, SDL_SCANCODE_Q, SDLK_q, "@"), {}},
        {"Ctrl with AltGr",
         {down(SDL_SCANCODE_Q, SDLK_q, R | KMOD_LCTRL), text("@"),
          up(SDL_SCANCODE_Q, SDLK_q, R | KMOD_LCTRL)},
         {}},
        {"AltGr let go before the key",
         {down(RALT, SDLK_RALT, R), down(SDL_SCANCODE_Q, SDLK_q, R), text("@"),
          up(RALT, SDLK_RALT, 0), up(SDL_SCANCODE_Q, SDLK_q, 0)},
         {{0x1010, 1}, {0x40, 1}, {0x1010, 0}}},
        {"AltGr+q held repeats press and character",
         {down(SDL_SCANCODE_Q, SDLK_q, R), text("@"), down(SDL_SCANCODE_Q, SDLK_q, R), text("@"),
          up(SDL_SCANCODE_Q, SDLK_q, R)},
         {{0x1010, 1}, {0x40, 1}, {0x1010, 1}, {0x40, 1}, {0x1010, 0}}},
        {"a text with several characters gives those of the code page in order",
         {down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT),
          text("\xC3\xA9\xE2\x82\xAC\xE6\x97\xA5x")},
         {{0x102A, 1}, {0xE9, 1}, {0x80, 1}, {'x', 1}}},
        {"the same through AltGr",
         {down(SDL_SCANCODE_Q, SDLK_q, R), text("@\xE6\x97\xA5\xC2\xB5"),
          up(SDL_SCANCODE_Q, SDLK_q, R)},
         {{0x1010, 1}, {0x40, 1}, {0xB5, 1}, {0x1010, 0}}},
        {"a text without its key-down is no AltGr character",
         {down(SDL_SCANCODE_Q, SDLK_q, R), up(SDL_SCANCODE_Q, SDLK_q, R), text("@")},
         {}},
    };
    for (const Case &c : cases) {
        // Each case gets an empty queue and a reset translator, so a key held back or left down at
        // the end of one sequence cannot change the next.
        BareWindow bare;
        torv_key_translate_reset();
        for (const SdlStep &step : c.steps) {
            SDL_Event e = {};
            if (step.kind == SdlStep::TEXT) {
                e.type = SDL_TEXTINPUT;
                // The text goes into the fixed array inside the SDL event, so the copy is bounded
                // by its size.
                snprintf(e.text.text, sizeof e.text.text, "%s", step.text);
            } else {
                e.type = step.kind == SdlStep::DOWN ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.keysym.scancode = step.scancode;
                e.key.keysym.sym = step.sym;
                e.key.keysym.mod = step.mod;
            }
            // The handler returns 1 for each key and text event, including those it swallows; what
            // reached the game is judged from the queue afterwards.
            ASSERT_EQ(torv_input_handle_event(bare.window, &e), 1) << c.what;
        }
        EXPECT_EQ(input_drain(bare.window), c.events) << c.what;
    }
}

// --- devices -----------------------------------------------------------------------------------

TEST(InputDevices, NamesAreCleanedCutAndNumbered)
{
    BareWindow bare;
    TorvWindow *w = bare.window;
    // Longer than a device name may be, to test the cut at 63 characters.
    std::string long_name(70, 'x');
    // The order of the rows matters, because each kept device takes its name away from the rows
    // after it. Spaces and dots are dropped, so "Joystick 1" and "Joy stick.1" both become
    // "Joystick1"; with two of those kept, the third is given "#3".
    struct Case {
        const char *raw;
        const char *name;
        bool add; // keep a device of that name for the following cases
    } cases[] = {
        {"Joystick 1", "Joystick1", true},     {"Joystick 1", "Joystick1#2", true},
        {"Joy stick.1", "Joystick1#3", false}, {"Pad v2.0 Pro", "Padv20Pro", false},
        {long_name.c_str(), nullptr, true},    {long_name.c_str(), nullptr, false},
    };
    std::vector<TorvInputDevice *> added;
    for (const Case &c : cases) {
        char out[TORV_DEVICE_NAME_LIMIT + 1];
        torv_device_name_make(w, c.raw, out);
        if (c.name) {
            EXPECT_STREQ(out, c.name);
        }
        EXPECT_LE(strlen(out), (size_t)TORV_DEVICE_NAME_LIMIT);
        if (c.add) {
            // A bare device with just a name and a place in the list, which is what the naming has
            // to look through for duplicates.
            TorvInputDevice *device = (TorvInputDevice *)calloc(1, sizeof(TorvInputDevice));
            memcpy(device->name_text, out, sizeof out);
            // The name points into the device's own buffer, so it lives exactly as long as the
            // device.
            device->name = device->name_text;
            device->next = w->devices;
            w->devices = device;
            added.push_back(device);
        }
    }
    // The last device kept is the one with the long name, cut from 70 characters to 63.
    EXPECT_EQ(std::string(added.back()->name_text), std::string(63, 'x'));
    char numbered[TORV_DEVICE_NAME_LIMIT + 1];
    torv_device_name_make(w, long_name.c_str(), numbered);
    // The number has to fit within the limit too: 61 characters and the two of "#2" make 63.
    // Cutting after the number was added would lose it and leave a duplicate.
    EXPECT_EQ(std::string(numbered), std::string(61, 'x') + "#2");
    // The test made these devices and frees them itself, so they are taken off the list before the
    // window's destructor closes the input side.
    w->devices = nullptr;
    for (TorvInputDevice *device : added)
        free(device);
}

TEST(InputDevices, IdsComeFromTheNameAndStayInBits16To30)
{
    BareWindow bare;
    TorvWindow *w = bare.window;
    // "ab": odd sum 'b', even sum 'a': (98 * 256 + 97) mod 32768 = 25185.
    EXPECT_EQ(torv_device_id_make(w, "ab"), 25185 << 16);
    // Bytes of 0x80 and more count negative; the id stays a positive 15-bit number.
    EXPECT_EQ(torv_device_id_make(w, "\xff\xff"), 32511 << 16);
    int utf8 = torv_device_id_make(w, "Contr\xc3\xb4leur sans fil");
    EXPECT_GT(utf8, 0);
    // The low 16 bits stay clear because a button's code is the device's id with the button number
    // put in there; the top bit stays clear so that the codes are positive.
    EXPECT_EQ(utf8 & 0x8000FFFF, 0);
    // An id in use is stepped past; the empty name's id 0 is never given out.
    TorvInputDevice taken = {};
    taken.id = 25185 << 16;
    snprintf(taken.name_text, sizeof taken.name_text, "ab");
    taken.name = taken.name_text;
    w->devices = &taken;
    // The name still works out to 25185, which the device on the list holds, so the next number is
    // given.
    EXPECT_EQ(torv_device_id_make(w, "ab"), 25186 << 16);
    // Both sums of an empty name are 0, and stepping past 0 gives 1.
    EXPECT_EQ(torv_device_id_make(w, ""), 1 << 16);
    // The device lives on the stack, so it must be off the list before the window is closed.
    w->devices = nullptr;
}

TEST(InputDevices, VirtualJoystickButtonsAndAxesByName)
{
    std::string log_path = test_log_path();
    // Declared before the window so that it is destroyed after it: the input side lets go of the
    // joystick before the joystick is detached.
    VirtualStick stick(2, 4);
    ASSERT_GE(stick.index, 0) << SDL_GetError();
    BareWindow bare;
    TorvWindow *w = bare.window;
    ASSERT_EQ(torv_input_window_open(w), 1);
    stick.take();
    ASSERT_NE(stick.handle, nullptr);
    // Names count from 1 and SDL's indexes from 0, so index 0 is "Joystick1".
    std::string name = "Joystick" + std::to_string(stick.index + 1);
    ASSERT_NE(torv_device_find(w, name.c_str()), nullptr) << test_log_read();

    // Both written forms of a button, its name back, and the limits.
    int code = code_of(w, (name + " button 3").c_str());
    // A device's id starts at bit 16, so its button codes lie above those of keys, characters and
    // cursor buttons.
    ASSERT_GT(code, 0xFFFF);
    EXPECT_EQ(code_of(w, (name + ".key[3]").c_str()), code);
    EXPECT_STREQ(torv_key_name_from_code(w, code), (name + " button 3").c_str());
    // Four buttons are numbered 0 to 3, so 4 is already one too many.
    EXPECT_EQ(code_of(w, (name + " button 4").c_str()), -1);
    // The bracket must be closed; a name that is cut short is refused instead of being read as far
    // as it goes.
    EXPECT_EQ(code_of(w, (name + ".key[3").c_str()), -1);
    EXPECT_EQ(code_of(w, "Joystick9.key[0]"), -1);
    // The letter a stands for the first joystick, so the alias can be checked only when this stick
    // is that one. Its buttons count from 1: "joystick-a-2" is button 1, the same device's code
    // with 1 in the low byte.
    if (stick.index == 0) {
        EXPECT_EQ(code_of(w, "joystick-a-2"), (code & ~0xFF) | 1);
    }

    // A press and a release arrive by that code once the buttons are polled.
    input_drain(w);
    SDL_JoystickSetVirtualButton(stick.handle, 3, SDL_PRESSED);
    EXPECT_EQ(input_drain(w), (std::vector<InputEvent>{{code, 1}}));
    SDL_JoystickSetVirtualButton(stick.handle, 3, SDL_RELEASED);
    EXPECT_EQ(input_drain(w), (std::vector<InputEvent>{{code, 0}}));

    // Axes: announced by name, opened by either form, read at both ends of the range.
    const char *const *names = torv_axis_names_get(w);
    std::vector<std::string> announced;
    // The list of names ends with a null pointer.
    for (int i = 0; names[i]; i++)
        announced.push_back(names[i]);
    EXPECT_EQ(announced, (std::vector<std::string>{name + " axis 0", name + " axis 1"}));
    TorvAxis *axis = torv_axis_open(w, (name + ".axis[1]").c_str());
    ASSERT_NE(axis, nullptr);
    // Two axes are numbered 0 and 1, so opening axis 2 gives null.
    EXPECT_EQ(torv_axis_open(w, (name + " axis 2").c_str()), nullptr);
    // SDL's range is lopsided, from -32768 to 32767, yet both ends have to read as the same
    // distance from 0.
    SDL_JoystickSetVirtualAxis(stick.handle, 1, 32767);
    EXPECT_EQ(torv_axis_read(axis), TORV_AXIS_MAX);
    SDL_JoystickSetVirtualAxis(stick.handle, 1, -32768);
    EXPECT_EQ(torv_axis_read(axis), -TORV_AXIS_MAX);
    // Fetched while the axis is still open, because the count is checked again after the axis is
    // closed.
    TorvInputDevice *device = axis->device;
    EXPECT_EQ(device->axis_references, 1);
    torv_axis_close(axis);
    EXPECT_EQ(device->axis_references, 0);

    // Closed by hand to check the list and the log. The window's destructor closes it once more,
    // so a second close has to find nothing left to do.
    torv_input_window_close(w);
    EXPECT_EQ(w->devices, nullptr);
    EXPECT_EQ(test_log_count("Killing " + name + "\n"), 1);
    EXPECT_EQ(test_log_count("Adding axis \"" + name + " axis 1\"\n"), 1);
}

TEST(InputDevices, EmptyJoystickIsSkippedAndBigOnesAreCut)
{
    test_log_path();
    // The empty joystick is attached first, so it comes ahead of the big one in SDL's list.
    VirtualStick empty(0, 0);
    VirtualStick big(2, 600);
    ASSERT_GE(big.index, 0) << SDL_GetError();
    BareWindow bare;
    TorvWindow *w = bare.window;
    ASSERT_EQ(torv_input_window_open(w), 1);
    EXPECT_EQ(test_log_count("Ignoring Dunsel device\n"), 1);
    EXPECT_EQ(test_log_count("Wow! This thing has a lot of buttons!\n"), 1);
    // The empty device takes no name: the big one is the next joystick in the list.
    std::string name = "Joystick" + std::to_string(big.index);
    TorvInputDevice *device = torv_device_find(w, name.c_str());
    ASSERT_NE(device, nullptr) << test_log_read();
    EXPECT_EQ(device->button_count, TORV_DEVICE_BUTTON_LIMIT);

    // Buttons above 255 have no name either way, so binding capture never takes button 300 for
    // button 44.
    EXPECT_EQ(code_of(w, (name + " button 256").c_str()), -1);
    // The code of button 0 has nothing in its low bits, so the other buttons' codes can be built
    // from it with an OR.
    int button_0 = code_of(w, (name + " button 0").c_str());
    ASSERT_GT(button_0, 0);
    EXPECT_STREQ(torv_key_name_from_code(w, button_0 | 44), (name + " button 44").c_str());
    // 300 is 256 + 44, so a lookup that kept only the low byte would wrongly answer with button
    // 44.
    EXPECT_EQ(torv_key_name_from_code(w, button_0 | 300), nullptr);
}

TEST(InputDevices, CursorAndMouseDevices)
{
    // The options are set through the environment, which belongs to the whole process, so the
    // child keeps them away from the other tests.
    std::string log = run_in_child_with_log("mouse", [] {
        setenv("TORV_OPTIONS", "[messagebox:no][dinputsticksonly:off]", 1);
        BareWindow bare;
        TorvWindow *w = bare.window;
        torv_input_window_open(w);
        TorvAxis *x = torv_axis_open(w, "mouse-x");
        TorvAxis *wheel = torv_axis_open(w, "Mouse axis 2");
        if (!x || !wheel)
            exit(2);
        SDL_Event motion = {};
        motion.type = SDL_MOUSEMOTION;
        // Movements add up until they are read: 5 and then -2 make the 3 expected below, and
        // reading sets the sum back to 0.
        motion.motion.xrel = 5;
        torv_input_handle_event(w, &motion);
        motion.motion.xrel = -2;
        torv_input_handle_event(w, &motion);
        SDL_Event turn = {};
        turn.type = SDL_MOUSEWHEEL;
        // One notch of the wheel towards the user, which the axis reports as a whole negative
        // TORV_WHEEL_NOTCH.
        turn.wheel.y = -1;
        torv_input_handle_event(w, &turn);
        // Movement since the last read, then nothing.
        if (torv_axis_read(x) != 3 || torv_axis_read(x) != 0)
            exit(3);
        if (torv_axis_read(wheel) != -TORV_WHEEL_NOTCH)
            exit(4);
        torv_axis_close(x);
        torv_axis_close(wheel);
        // The relative axes announce no names; the cursor's axes open without a native window
        // and read 0 there.
        if (torv_axis_names_get(w)[0] != nullptr)
            exit(5);
        TorvAxis *cursor = torv_axis_open(w, "cursor-y");
        if (!cursor || torv_axis_read(cursor) != 0)
            exit(6);
        torv_axis_close(cursor);
        // The mouse device numbers its middle button 2, and the code is that number put into the
        // device's id. The cursor's middle button is a different code, 0x2001.
        if (code_of(w, "mouse-middle") != (torv_device_find(w, "Mouse")->id | 2))
            exit(7);
    });
    EXPECT_NE(log.find("DirectInput roll call...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("axis 0 is relative\n"), std::string::npos) << log;
    // This line is logged when the child's window is destroyed at the end of the lambda. The early
    // exits would skip it, since exit() runs no destructors of local objects.
    EXPECT_NE(log.find("Closing input devices\n"), std::string::npos) << log;
}

TEST(InputDevices, SwitchedOffRollCallAddsNoDeviceAliases)
{
    std::string log = run_in_child_with_log("off", [] {
        setenv("TORV_OPTIONS", "[messagebox:no][dinput:no]", 1);
        BareWindow bare;
        torv_input_window_open(bare.window);
        // A name that is no alias comes back unchanged, which is how a missing alias shows here.
        if (strcmp(torv_alias_lookup("joystick-a-x"), "joystick-a-x") != 0)
            exit(2);
        // The cursor's aliases do not depend on the roll call, so they must be there even when it
        // is switched off.
        if (strcmp(torv_alias_lookup("cursor-x"), "cursor.axis[0]") != 0)
            exit(3);
        // The cursor has to be found and be alone on the list. Finding it first also makes sure
        // that the list has a head before its `next` is read.
        if (!torv_device_find(bare.window, "cursor") || bare.window->devices->next)
            exit(4);
    });
    EXPECT_NE(log.find("DirectInput disabled\n"), std::string::npos) << log;
}
