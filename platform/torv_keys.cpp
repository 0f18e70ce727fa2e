// The keyboard: SDL scan codes to set-1 scan codes, key names (built-in and system), key and text
// events turned into the window's key codes and characters.
#include "platform/torv_input.h"

#include <SDL2/SDL.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

// ---------------------------------------------------------------------------------------------
// Scan codes
//
// One fixed table from SDL's (USB usage) scan codes to the set-1 codes with the extended bit, so
// a key has the same code on every layout and in every saved binding.

static const struct {
    SDL_Scancode sdl;
    int scan;
} SCAN_CODES[] = {
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_LEFT, 0x14B},
    {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x11C},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_KP_COMMA, 0x7E},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_APPLICATION, 0x15D},
    {SDL_SCANCODE_POWER, 0x15E},
    {SDL_SCANCODE_SLEEP, 0x15F},
    {SDL_SCANCODE_SYSREQ, 0x54},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67},
    {SDL_SCANCODE_F17, 0x68},
    {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6A},
    {SDL_SCANCODE_F20, 0x6B},
    {SDL_SCANCODE_F21, 0x6C},
    {SDL_SCANCODE_F22, 0x6D},
    {SDL_SCANCODE_F23, 0x6E},
    {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_LGUI, 0x15B},
    {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_RGUI, 0x15C},
    {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_AUDIOPREV, 0x110},
    {SDL_SCANCODE_AUDIOSTOP, 0x124},
    {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOMUTE, 0x120},
    {SDL_SCANCODE_VOLUMEUP, 0x130},
    {SDL_SCANCODE_VOLUMEDOWN, 0x12E},
    {SDL_SCANCODE_MEDIASELECT, 0x16D},
    {SDL_SCANCODE_MAIL, 0x16C},
    {SDL_SCANCODE_CALCULATOR, 0x121},
    {SDL_SCANCODE_COMPUTER, 0x16B},
    {SDL_SCANCODE_AC_SEARCH, 0x165},
    {SDL_SCANCODE_AC_HOME, 0x132},
    {SDL_SCANCODE_AC_BACK, 0x16A},
    {SDL_SCANCODE_AC_FORWARD, 0x169},
    {SDL_SCANCODE_AC_STOP, 0x168},
    {SDL_SCANCODE_AC_REFRESH, 0x167},
    {SDL_SCANCODE_AC_BOOKMARKS, 0x166},
};

int torv_scan_code_from_sdl(int sdl_scancode)
{
    static int table[SDL_NUM_SCANCODES];
    static int built;
    if (!built) {
        for (const auto &entry : SCAN_CODES)
            table[entry.sdl] = entry.scan;
        built = 1;
    }
    if (sdl_scancode <= 0 || sdl_scancode >= SDL_NUM_SCANCODES)
        return 0;
    return table[sdl_scancode];
}

// ---------------------------------------------------------------------------------------------
// Key names

static const struct {
    const char *name;
    int code;
} SPECIAL_NAMES[] = {
    {"Close", TORV_CODE_CLOSE},
    {"Mouse Left", TORV_CODE_MOUSE_LEFT},
    {"Mouse Middle", TORV_CODE_MOUSE_MIDDLE},
    {"Mouse Right", TORV_CODE_MOUSE_RIGHT},
};

// The built-in names, in the order they are searched (the first entry of a scan code names it).
static const struct {
    const char *name;
    int scan;
} BUILTIN_NAMES[] = {
    {"Esc", 0x01},        {"0", 0x0B},           {"1", 0x02},         {"2", 0x03},
    {"3", 0x04},          {"4", 0x05},           {"5", 0x06},         {"6", 0x07},
    {"7", 0x08},          {"8", 0x09},           {"9", 0x0A},         {"A", 0x1E},
    {"B", 0x30},          {"C", 0x2E},           {"D", 0x20},         {"E", 0x12},
    {"F", 0x21},          {"G", 0x22},           {"H", 0x23},         {"I", 0x17},
    {"J", 0x24},          {"K", 0x25},           {"L", 0x26},         {"M", 0x32},
    {"N", 0x31},          {"O", 0x18},           {"P", 0x19},         {"Q", 0x10},
    {"R", 0x13},          {"S", 0x1F},           {"T", 0x14},         {"U", 0x16},
    {"V", 0x2F},          {"W", 0x11},           {"X", 0x2D},         {"Y", 0x15},
    {"Z", 0x2C},          {"-", 0x0C},           {"=", 0x0D},         {"[", 0x1A},
    {"]", 0x1B},          {";", 0x27},           {"'", 0x28},         {"`", 0x29},
    {"\\", 0x2B},         {",", 0x33},           {".", 0x34},         {"/", 0x35},
    {"Backspace", 0x0E},  {"Tab", 0x0F},         {"Enter", 0x1C},     {"Left Ctrl", 0x1D},
    {"Left Shift", 0x2A}, {"Right Shift", 0x36}, {"Space", 0x39},     {" ", 0x39},
    {"Caps Lock", 0x3A},  {"Right Ctrl", 0x11D}, {"Insert", 0x152},   {"Delete", 0x153},
    {"Home", 0x147},      {"End", 0x14F},        {"Page Up", 0x149},  {"Page Down", 0x151},
    {"Up", 0x148},        {"Down", 0x150},       {"Left", 0x14B},     {"Right", 0x14D},
    {"F1", 0x3B},         {"F2", 0x3C},          {"F3", 0x3D},        {"F4", 0x3E},
    {"F5", 0x3F},         {"F6", 0x40},          {"F7", 0x41},        {"F8", 0x42},
    {"F9", 0x43},         {"F10", 0x44},         {"F11", 0x57},       {"F12", 0x58},
    {"Pause", 0x45},      {"Num Lock", 0x145},   {"Keypad /", 0x135}, {"Keypad *", 0x37},
    {"Keypad -", 0x4A},   {"Keypad 7", 0x47},    {"Keypad 8", 0x48},  {"Keypad 9", 0x49},
    {"Keypad +", 0x4E},   {"Keypad 4", 0x4B},    {"Keypad 5", 0x4C},  {"Keypad 6", 0x4D},
    {"Keypad 1", 0x4F},   {"Keypad 2", 0x50},    {"Keypad 3", 0x51},  {"Keypad Enter", 0x11C},
    {"Keypad 0", 0x52},   {"Keypad .", 0x53},
};
static_assert(sizeof BUILTIN_NAMES / sizeof BUILTIN_NAMES[0] == 98,
              "the built-in key names are 98");

// The system's names of the keys. They are fixed English texts, given only to keys the built-in
// table lacks and never equal (even loosely) to a built-in name, so a saved binding means the same
// key whatever the keyboard layout; every other key is named by the built-in table.
static const struct {
    int scan;
    const char *name;
} SYSTEM_NAMES[] = {
    {0x38, "Alt"},
    {0x138, "Right Alt"},
    {0x46, "Scroll Lock"},
    {0x137, "Print Screen"},
    {0x54, "Sys Req"},
    {0x15B, "Left Windows"},
    {0x15C, "Right Windows"},
    {0x15D, "Application"},
    {0x59, "Keypad ="},
    {0x7E, "Keypad ,"},
    {0x64, "F13"},
    {0x65, "F14"},
    {0x66, "F15"},
    {0x67, "F16"},
    {0x68, "F17"},
    {0x69, "F18"},
    {0x6A, "F19"},
    {0x6B, "F20"},
    {0x6C, "F21"},
    {0x6D, "F22"},
    {0x6E, "F23"},
    {0x76, "F24"},
};

// The 512 pooled system names, read once; "" where the system has none.
static const char *const *system_key_names(void)
{
    static const char *names[TORV_SCAN_CODES];
    static int read;
    if (!read) {
        const char *empty = torv_intern_string("");
        for (int s = 0; s < TORV_SCAN_CODES; s++)
            names[s] = empty ? empty : "";
        for (const auto &entry : SYSTEM_NAMES) {
            const char *pooled = torv_intern_string(entry.name);
            if (pooled)
                names[entry.scan] = pooled;
        }
        read = 1;
    }
    return names;
}

static int loose_char(unsigned char c)
{
    if (c == '_' || isspace(c))
        return ' ';
    return tolower(c);
}

int torv_name_compare_loose(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a;
    const unsigned char *q = (const unsigned char *)b;
    for (;; p++, q++) {
        int x = *p ? loose_char(*p) : 0;
        int y = *q ? loose_char(*q) : 0;
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

static int names_equal(const char *a, const char *b, int loose)
{
    return loose ? torv_name_compare_loose(a, b) == 0 : strcmp(a, b) == 0;
}

// "0x" and hex digits only, up to 0x1ff.
static int scan_from_hex_name(const char *name, int *scan)
{
    if (name[0] != '0' || name[1] != 'x' || !name[2])
        return 0;
    int value = 0;
    for (const char *p = name + 2; *p; p++) {
        if (!isxdigit((unsigned char)*p))
            return 0;
        value = value * 16 +
                (isdigit((unsigned char)*p) ? *p - '0' : tolower((unsigned char)*p) - 'a' + 10);
        if (value >= TORV_SCAN_CODES)
            return 0;
    }
    *scan = value;
    return 1;
}

int torv_key_code_lookup(const char *name, int *code)
{
    if (!name)
        return 0;
    const char *const *system = system_key_names();
    for (int loose = 0; loose < 2; loose++) {
        for (const auto &entry : SPECIAL_NAMES) {
            if (names_equal(name, entry.name, loose)) {
                *code = entry.code;
                return 1;
            }
        }
        for (int s = 0; s < TORV_SCAN_CODES; s++) {
            if (names_equal(name, system[s], loose)) {
                *code = TORV_CODE_KEY + s;
                return 1;
            }
        }
        for (const auto &entry : BUILTIN_NAMES) {
            if (names_equal(name, entry.name, loose)) {
                *code = TORV_CODE_KEY + entry.scan;
                return 1;
            }
        }
    }
    int scan = 0;
    if (scan_from_hex_name(name, &scan)) {
        *code = TORV_CODE_KEY + scan;
        return 1;
    }
    return 0;
}

const char *torv_key_name_of_scan(int scan)
{
    if (scan < 0 || scan >= TORV_SCAN_CODES)
        return nullptr;
    const char *system = system_key_names()[scan];
    if (system[0])
        return system;
    for (const auto &entry : BUILTIN_NAMES) {
        if (entry.scan == scan)
            return entry.name;
    }
    char text[16];
    snprintf(text, sizeof text, "0x%x", scan);
    return torv_intern_string(text);
}

const char *torv_special_key_name(int code)
{
    for (const auto &entry : SPECIAL_NAMES) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Key events

enum {
    SCAN_F10 = 0x44,
    SCAN_LEFT_ALT = 0x38,
    SCAN_RIGHT_ALT = 0x138,
    CHAR_BACKSPACE = 8,
    CHAR_TAB = 9,
    CHAR_LINE_FEED = 10,
    CHAR_RETURN = 13,
    CHAR_ESCAPE = 27,
    CHAR_DELETE = 127,
};

// Which keys' presses were delivered, so that their releases always are.
static unsigned char s_key_delivered[TORV_SCAN_CODES];

// Under X11 the AltGr key of a layout with a third level (ISO_Level3_Shift) and the Right Alt
// key of a layout without one both arrive as Right Alt. A key pressed with Right Alt alone
// therefore waits here for the text that follows its key-down: a character other than the one
// the key types by itself means AltGr, as on Windows, where AltGr is Ctrl+Alt and the key and
// its character arrive as ordinary messages; the same character means a real Alt combination.
static struct {
    int scan; // 0: no press waits
    int sym;  // what the key types by itself (SDL's key symbol of the layout)
} s_altgr_press;

void torv_key_translate_reset(void)
{
    memset(s_key_delivered, 0, sizeof s_key_delivered);
    s_altgr_press.scan = 0;
}

// Right Alt held without Left Alt and Ctrl: AltGr on layouts that have it.
static int altgr_candidate(int mod)
{
    return (mod & KMOD_RALT) && !(mod & (KMOD_LALT | KMOD_CTRL));
}

// The character a key-down types by itself, as text input never gives it: 0 for none.
static int control_character(int sdl_scancode, int sym, int mod)
{
    int ctrl = (mod & KMOD_CTRL) != 0;
    switch (sdl_scancode) {
    case SDL_SCANCODE_BACKSPACE:
        return ctrl ? CHAR_DELETE : CHAR_BACKSPACE;
    case SDL_SCANCODE_TAB:
        return ctrl ? 0 : CHAR_TAB;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return ctrl ? CHAR_LINE_FEED : CHAR_RETURN;
    case SDL_SCANCODE_ESCAPE:
        return CHAR_ESCAPE;
    }
    // Ctrl with a letter of the layout (not its position) gives 1..26.
    if (ctrl && sym >= 'a' && sym <= 'z')
        return sym - 'a' + 1;
    return 0;
}

TorvKeyOutput torv_key_translate(int sdl_scancode, int sym, int mod, int down)
{
    TorvKeyOutput out = {};
    s_altgr_press.scan = 0;
    int scan = torv_scan_code_from_sdl(sdl_scancode);
    if (!scan)
        return out;
    int alt_held = (mod & KMOD_ALT) != 0;
    // F10 and the Alt keys are the system's keys and never reach the game; nor does anything
    // pressed while Alt is held, unless its text shows the Alt to be AltGr.
    int system_key = scan == SCAN_F10 || scan == SCAN_LEFT_ALT || scan == SCAN_RIGHT_ALT;
    if (down) {
        if (!system_key && altgr_candidate(mod)) {
            s_altgr_press.scan = scan;
            s_altgr_press.sym = sym;
            return out;
        }
        if (system_key || alt_held)
            return out;
        s_key_delivered[scan] = 1;
        out.code[out.count] = TORV_CODE_KEY + scan;
        out.pressed[out.count++] = 1;
        int c = control_character(sdl_scancode, sym, mod);
        if (c) {
            out.code[out.count] = c;
            out.pressed[out.count++] = 1;
        }
        return out;
    }
    if (s_key_delivered[scan] || (!system_key && !alt_held)) {
        s_key_delivered[scan] = 0;
        out.code[out.count] = TORV_CODE_KEY + scan;
        out.pressed[out.count++] = 0;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Text

// Windows-1252 bytes 0x80..0x9f and the characters they stand for (0: unused byte).
static const uint16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

static int cp1252_from_code_point(uint32_t cp)
{
    if (cp >= 0x20 && cp < 0x7f)
        return (int)cp;
    if (cp >= 0xa0 && cp <= 0xff)
        return (int)cp;
    for (int i = 0; i < 32; i++) {
        if (CP1252_HIGH[i] && CP1252_HIGH[i] == cp)
            return 0x80 + i;
    }
    return 0;
}

// Decodes one UTF-8 sequence at *p, advancing past it; 0xFFFFFFFF for a bad sequence (one byte
// skipped).
static uint32_t utf8_next(const unsigned char **p)
{
    const unsigned char *s = *p;
    unsigned char lead = s[0];
    int length;
    uint32_t cp;
    if (lead < 0x80) {
        *p = s + 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        *p = s + 1;
        return 0xFFFFFFFFu;
    }
    for (int i = 1; i < length; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *p = s + 1;
            return 0xFFFFFFFFu;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    static const uint32_t SHORTEST[5] = {0, 0, 0x80, 0x800, 0x10000};
    *p = s + length;
    if (cp < SHORTEST[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFFFFFFu;
    return cp;
}

// The upper-case form of a lower-case letter of the code page's range (a key symbol), else c.
static uint32_t upper_letter(uint32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return c - 0x20;
    return c == 0xFF ? 0x178 : c;
}

// Whether the text is what the waiting key types by itself (with or without Shift or Caps Lock
// for a letter): one code point equal to its symbol or to the symbol's upper case. Keys without a
// character symbol (the keypad's, and keys the layout leaves without one) have no third level.
static int text_is_plain_key(const char *utf8, int sym)
{
    if (sym <= 0 || (sym & SDLK_SCANCODE_MASK))
        return 1;
    const unsigned char *p = (const unsigned char *)utf8;
    uint32_t cp = utf8_next(&p);
    if (*p)
        return 0;
    return cp == (uint32_t)sym || cp == upper_letter((uint32_t)sym);
}

TorvTextOutput torv_key_text(const char *utf8, int mod)
{
    TorvTextOutput out = {};
    int scan = s_altgr_press.scan;
    s_altgr_press.scan = 0;
    if (!utf8 || !utf8[0])
        return out;
    if (mod & (KMOD_ALT | KMOD_CTRL)) {
        if (!scan || !altgr_candidate(mod) || text_is_plain_key(utf8, s_altgr_press.sym))
            return out;
        s_key_delivered[scan] = 1;
        out.key = TORV_CODE_KEY + scan;
    }
    out.count = torv_text_to_cp1252(utf8, out.chars, (int)sizeof out.chars);
    return out;
}

int torv_text_to_cp1252(const char *utf8, unsigned char *out, int size)
{
    int n = 0;
    if (!utf8)
        return 0;
    const unsigned char *p = (const unsigned char *)utf8;
    while (*p && n < size) {
        int c = cp1252_from_code_point(utf8_next(&p));
        if (c)
            out[n++] = (unsigned char)c;
    }
    return n;
}
