// Race menus: new race, list chooser, playback race and time trial pages.
#include "shell/menu_race.h"

#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/core/util.h"
#include "net/net.h"
#include "net/net_client.h"
#include "race/demo.h"
#include "race/race_start.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/main_loop.h"
#include "shell/main_options.h"
#include "shell/main_start.h"
#include "shell/menu.h"

// Draws the new race, list chooser, playback and time trial pages and handles their keys. Each
// page has one function that draws and one that takes a key, and both work on the global cursor,
// whose value is an item's number on the page. Long lists share helpers that clamp the page, fill
// 20 buttons and move the cursor past empty slots. A start closes the menu, resets the network and
// then hands the page's settings to race start. The chooser remembers the screen it was opened
// from and reports the picked index through a callback.
#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

// The initialiser is positional, so its order must match the fields of MenuRaceOps.
MenuRaceOps g_menu_race_ops = {race_start, net_reset};

// The extern declaration in the header gives this array external linkage; a const at file level
// would otherwise be private to this file.
const char MENU_PLAYBACK_RECORD_REFUSED[] =
    "Can't record and play from same file - recording disabled";

// The recording that a race against a recorded race would write (see race/demo.h).
static const char DEFAULT_DEMO_PATH[] = "@demos/default.kqdemo";
static const float LIST_WIDTH = 41.99667f;

// --- shared pieces -------------------------------------------------------------------------------

static void close_menu(void)
{
    g_menu_screen = MENU_NONE;
    g_menu_cursor = 0;
}

void menu_go_to(int screen)
{
    g_menu_screen = screen;
    // The cursor is an item number of the current page and pages differ in length, so an old value
    // could name the wrong item, or none, on the new screen.
    g_menu_cursor = 0;
}

// Without the test for 0, a key slot holding 0 would match a key of 0.
static int is_menu_key(int key, int slot)
{
    return key != 0 && key == g_menu_keys[slot];
}

// Keys that open the chooser on a track choice; the click is taken without a test of the mouse
// position, since the mouse has already moved the cursor onto the choice.
static int opens_chooser(int key)
{
    return is_menu_key(key, UI_MENU_KEY_ENTER) || is_menu_key(key, UI_MENU_KEY_KEYPAD_ENTER) ||
           key == UI_KEY_SPACE || is_menu_key(key, UI_MENU_KEY_CURSOR_LEFT);
}

// Enter, space and a left click list the tracks in the chooser, while left and right step through
// them in place. Other keys are dropped here and do not reach ui_choice_key.
static void track_choice_key(int key)
{
    if (opens_chooser(key))
        menu_open_chooser(&g_track_choice, menu_chooser_pick, "Choose Track");
    else if (is_menu_key(key, UI_MENU_KEY_LEFT) || is_menu_key(key, UI_MENU_KEY_RIGHT))
        ui_choice_key(&g_track_choice, key);
}

// The minutes become seconds and then ticks, and the cast drops a part tick. With a tick length of
// 0.25, 1.5 minutes are 90 seconds and give 360 ticks. The result has to fit an int, since
// converting a larger double is undefined.
int menu_race_ticks(double minutes)
{
    return (int)(minutes * 60.0 / g_tick_length);
}

// Rounds the number of pages up and takes one off, because pages count from 0. 40 entries give 59
// / 20 - 1 = 1 and 41 give 60 / 20 - 1 = 2. An empty list gives 19 / 20 - 1 = -1, which is raised
// to 0 so that there is still a page to show.
int menu_list_last_page(int count)
{
    const int last = (count + MENU_LIST_PAGE_ITEMS - 1) / MENU_LIST_PAGE_ITEMS - 1;
    return last < 0 ? 0 : last;
}

// Handles both a step past either end by the page buttons and a page number left over from a list
// that has become shorter.
int menu_list_clamp_page(int page, int count)
{
    const int last = menu_list_last_page(count);
    return page < 0 ? 0 : (page > last ? last : page);
}

// With 45 entries, page 2 has 45 - 40 = 5 left, and page 3 has -15 left, which counts as 0.
int menu_list_filled(int count, int page)
{
    const int left = count - page * MENU_LIST_PAGE_ITEMS;
    return left < 0 ? 0 : (left > MENU_LIST_PAGE_ITEMS ? MENU_LIST_PAGE_ITEMS : left);
}

// The buttons keep the label pointers without copying the text, so the strings must live as long
// as the page shows them. The page must not be negative, since only the upper end is tested. A
// null label array empties all the slots.
void menu_list_fill(UiButton *buttons, const char *const *labels, int count, int page)
{
    for (int i = 0; i < MENU_LIST_PAGE_ITEMS; i++) {
        const int k = page * MENU_LIST_PAGE_ITEMS + i;
        buttons[i].label = labels && k < count ? labels[k] : nullptr;
    }
}

// Takes the step the key asks for, then keeps walking while the cursor rests on something that
// cannot be chosen. With `first` 2, 5 entries and a hidden "Next Page", down from item 6 walks
// over the empty slots 7 to 21, turns round at 22 and comes back to 6.
int menu_list_move(int key, int first, int filled, int prev_hidden, int next_hidden)
{
    const int next = first + MENU_LIST_PAGE_ITEMS, prev = first - 1;
    int dir = 1, cursor = g_menu_cursor;
    if (is_menu_key(key, MENU_KEY_DOWN)) {
        cursor++;
    } else if (is_menu_key(key, MENU_KEY_UP)) {
        cursor--;
        dir = -1;
    }
    // Every pass moves the cursor one item; a walk over all items and back is the most it takes.
    for (int steps = 0; steps <= 2 * (next + 1); steps++) {
        if (cursor == next && next_hidden) {
            // Turning upwards brings the cursor back to the last filled slot, or to the items
            // above the list if no slot is filled.
            dir = -1;
            cursor--;
        } else if (cursor == prev && prev_hidden) {
            // Going down this lands on the first entry slot, going up on the item above the list.
            cursor += dir;
        } else if (cursor >= first + filled && cursor < next) {
            cursor += dir;
        } else {
            break;
        }
    }
    // The loop does not catch a step past the ends: up from item 0 gives -1 and down from "Next
    // Page" gives first + 21. The cursor stops at the end instead of wrapping round.
    if (cursor > next)
        cursor = next;
    if (cursor < 0)
        cursor = 0;
    g_menu_cursor = cursor;
    return cursor;
}

// An item that is not drawn has its rectangle cleared, because the page's rectangle list still
// points at it and would otherwise hold the place where it was last drawn.
static void draw_or_clear(UiButton *button, int shown, int item, UiVec2 pen, UiVec2 scale,
                          int alternate_pair)
{
    if (!shown || !button->label) {
        ui_rect_clear(&button->rect);
        return;
    }
    if (alternate_pair)
        ui_draw_button_ex(button, g_menu_cursor == item, pen, scale, LIST_WIDTH, 0.0f, 0);
    else
        ui_draw_button(button, g_menu_cursor == item, pen, scale, LIST_WIDTH, 0.0f);
}

// The pen is a copy and the matrix is pushed and popped, so the caller's position does not change.
// The pen steps down for undrawn rows too, which keeps the entries in place when "Prev Page" is
// hidden. The gap is three borders next to the page buttons and two between entries.
void menu_draw_list(UiButton *prev, UiButton *entries, UiButton *next, int first, UiVec2 pen,
                    UiVec2 scale, int alternate, int prev_hidden, int next_hidden)
{
    glPushMatrix();
    draw_or_clear(prev, !prev_hidden, first - 1, pen, scale, 0);
    ui_translate(&pen, 0.0f, -(1.0f + 3.0f * g_ui_border));
    for (int i = 0; i < MENU_LIST_PAGE_ITEMS; i++) {
        if (i > 0)
            ui_translate(&pen, 0.0f, -(1.0f + 2.0f * g_ui_border));
        draw_or_clear(&entries[i], 1, first + i, pen, scale, alternate && (i & 1));
    }
    ui_translate(&pen, 0.0f, -(1.0f + 3.0f * g_ui_border));
    draw_or_clear(next, !next_hidden, first + MENU_LIST_PAGE_ITEMS, pen, scale, 0);
    glPopMatrix();
}

// The button takes its colours from globals, so all four are saved, replaced for this one call and
// put back. A colour left unrestored would carry over to the buttons drawn later.
void menu_draw_start_button(UiButton *button, int highlighted, UiVec2 pen, UiVec2 scale)
{
    const UiColor box = g_ui_color_box, text = g_ui_color_text;
    const UiColor box_hot = g_ui_color_box_hot, text_hot = g_ui_color_text_hot;
    g_ui_color_box = g_menu_color_start_box;
    g_ui_color_text = g_menu_color_start_text;
    g_ui_color_box_hot = g_menu_color_start_box_hot;
    g_ui_color_text_hot = g_menu_color_start_text_hot;
    ui_draw_button(button, highlighted, pen, scale, g_menu_button_width, 0.0f);
    g_ui_color_box = box;
    g_ui_color_text = text;
    g_ui_color_box_hot = box_hot;
    g_ui_color_text_hot = text_hot;
}

// --- new race ------------------------------------------------------------------------------------

enum {
    NR_BACK,
    NR_START,
    NR_TRACK,
    NR_RECORD,
    NR_SKILL,
    NR_MINUTES,
    NR_LAPS,
    NR_FIRST_GATE,
    NR_LAST = MENU_NEW_RACE_ITEMS - 1,
};

static UiButton nr_back = {"Back to Main Menu", NO_RECT};
static UiButton nr_start = {"Start", NO_RECT};

// The table holds addresses, so a rectangle changed by drawing is seen without rebuilding it. The
// extra place in the array is for the closing null.
const UiRect *const g_menu_new_race_rects[MENU_NEW_RACE_ITEMS + 1] = {
    &nr_back.rect,
    &nr_start.rect,
    &g_track_choice.rect,
    &g_record_choice.rect,
    &g_skill_choice.rect,
    &g_minutes_slider.rect,
    &g_laps_slider.rect,
    &g_slot_choices[0].rect,
    &g_slot_choices[1].rect,
    &g_slot_choices[2].rect,
    &g_slot_choices[3].rect,
    &g_slot_choices[4].rect,
    &g_slot_choices[5].rect,
    &g_slot_choices[6].rect,
    &g_slot_choices[7].rect,
    &g_slot_choices[8].rect,
    &g_slot_choices[9].rect,
    &g_slot_choices[10].rect,
    &g_slot_choices[11].rect,
    &g_slot_choices[12].rect,
    &g_slot_choices[13].rect,
    &g_slot_choices[14].rect,
    &g_slot_choices[15].rect,
    &g_slot_choices[16].rect,
    &g_slot_choices[17].rect,
    &g_slot_choices[18].rect,
    &g_slot_choices[19].rect,
    &g_slot_choices[20].rect,
    &g_slot_choices[21].rect,
    &g_slot_choices[22].rect,
    &g_slot_choices[23].rect,
    &g_slot_choices[24].rect,
    &g_slot_choices[25].rect,
    &g_slot_choices[26].rect,
    &g_slot_choices[27].rect,
    &g_slot_choices[28].rect,
    &g_slot_choices[29].rect,
    &g_slot_choices[30].rect,
    &g_slot_choices[31].rect,
    &g_slot_choices[32].rect,
    &g_slot_choices[33].rect,
    &g_slot_choices[34].rect,
    &g_slot_choices[35].rect,
    &g_slot_choices[36].rect,
    &g_slot_choices[37].rect,
    &g_slot_choices[38].rect,
    &g_slot_choices[39].rect,
    nullptr,
};

// The settings and the gates are drawn on two separate screens. The second ui_begin_screen sets
// the pen and scale afresh, so no position carries over from the first.
void menu_draw_new_race(void)
{
    UiVec2 pen, scale;
    const float row = menu_row_height();
    menu_begin_page("New Race", &pen, &scale);
    glPushMatrix();
    ui_draw_button(&nr_back, g_menu_cursor == NR_BACK, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.0f, -row);
    menu_draw_start_button(&nr_start, g_menu_cursor == NR_START, pen, scale);
    // Goes back up one row as well as to the right, so that the settings column starts level with
    // the back button.
    ui_translate(&pen, g_menu_button_width + 0.5f, row);
    // What is left of a width of 128 / 3 beside the button column and four borders.
    const float width = 128.0f / 3.0f - g_menu_button_width - 4.0f * g_ui_border;
    const float split = 0.375f;
    ui_draw_choice(&g_track_choice, g_menu_cursor == NR_TRACK, pen, scale, width, 0.0f, split);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_choice(&g_record_choice, g_menu_cursor == NR_RECORD, pen, scale, width, 0.0f, split);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_choice(&g_skill_choice, g_menu_cursor == NR_SKILL, pen, scale, width, 0.0f, split);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_slider(&g_minutes_slider, g_menu_cursor == NR_MINUTES, pen, scale, width, 0.0f, split);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_slider(&g_laps_slider, g_menu_cursor == NR_LAPS, pen, scale, width, 0.0f, split);
    glPopMatrix();
    ui_end_screen();

    // The forty gates in two columns of twenty on a screen of their own.
    ui_begin_screen(42.0f, 14.0f / 3.0f, 20.0f * row - 41.0f, &pen, &scale);
    for (int column = 0; column < 2; column++) {
        glPushMatrix();
        // Each column moves its own copy of the pen inside its own matrix push, so the second
        // column starts at the top again. Gate index 25 is column 1, row 5.
        UiVec2 at = pen;
        ui_translate(&at, 28.0f * (float)column, 0.0f);
        for (int r = 0; r < 20; r++) {
            const int gate = column * 20 + r;
            ui_draw_choice(&g_slot_choices[gate], g_menu_cursor == NR_FIRST_GATE + gate, at, scale,
                           56.0f / 3.0f, 0.0f, 0.33f);
            ui_translate(&at, 0.0f, -row);
        }
        glPopMatrix();
    }
    ui_end_screen();
}

void menu_rotate_lineup(int rotation)
{
    // In C++ the remainder of a negative number is negative, so MAX_RIDERS is added before the
    // second remainder. For -1 the shift becomes 159, which moves entry 0 to slot 159 and entry 1
    // to slot 0.
    const int shift = (rotation % MAX_RIDERS + MAX_RIDERS) % MAX_RIDERS;
    // Turned in a second array, since writing in place would overwrite entries that have not moved
    // yet.
    int turned[MAX_RIDERS];
    for (int i = 0; i < MAX_RIDERS; i++)
        turned[(i + shift) % MAX_RIDERS] = g_slot_requests[i];
    memcpy(g_slot_requests, turned, sizeof turned);
    for (int i = 0; i < CFG_SLOT_COUNT; i++) {
        const int request = g_slot_requests[i];
        // A request that is not an item of this gate's choice shows as item 0. The request itself
        // stays in g_slot_requests, but the next start from this page fills that array from the
        // choices again.
        g_slot_choices[i].current = request >= 0 && request < g_slot_choices[i].count ? request : 0;
    }
}

// The gate choices are the source of the lineup: g_slot_requests is filled from them here, with 0
// for the slots past the gates. That is why menu_rotate_lineup has to update the choices too, or
// its turn would be lost at the next start.
void menu_start_new_race(void)
{
    close_menu();
    for (int i = 0; i < MAX_RIDERS; i++)
        g_slot_requests[i] = i < CFG_SLOT_COUNT ? g_slot_choices[i].current : 0;
    g_menu_race_ops.net_reset();
    g_menu_race_ops.race_start(g_slot_requests, 0, g_record_choice.current,
                               menu_race_ticks(g_minutes_slider.value), (int)g_laps_slider.value,
                               g_skill_choice.current);
    // Turned only after race start was given the lineup, so the change is for the next race. A
    // rotation of 1 moves the entry of Gate 1 to Gate 2.
    menu_rotate_lineup(g_main_options.rotate_lineup);
}

// The cursor moves first and the same key then goes to the item it lands on.
void menu_key_new_race(int key)
{
    const int item = menu_move_cursor(key, NR_LAST);
    switch (item) {
    case NR_BACK:
        if (ui_button_hit(&nr_back, key))
            menu_go_to(MENU_MAIN);
        break;
    case NR_START:
        if (ui_button_hit(&nr_start, key))
            menu_start_new_race();
        break;
    case NR_TRACK:
        track_choice_key(key);
        break;
    case NR_RECORD:
        ui_choice_key(&g_record_choice, key);
        break;
    case NR_SKILL:
        ui_choice_key(&g_skill_choice, key);
        break;
    case NR_MINUTES:
        ui_slider_key(&g_minutes_slider, key);
        break;
    case NR_LAPS:
        ui_slider_key(&g_laps_slider, key);
        break;
    default:
        // Items 7 to 46 give gate choices 0 to 39. A cursor outside the page's range would index
        // outside the array, so the limit given to menu_move_cursor must stay in step with the
        // gate count.
        ui_choice_key(&g_slot_choices[item - NR_FIRST_GATE], key);
        break;
    }
}

// --- list chooser --------------------------------------------------------------------------------

enum { CH_CANCEL, CH_PREV, CH_FIRST, CH_NEXT = CH_FIRST + MENU_LIST_PAGE_ITEMS };

UiChoice *g_chooser_choice;
void (*g_chooser_callback)(int item);
int g_chooser_return_screen = -1;
int g_chooser_page;
const char *g_chooser_title = "";
UiButton g_chooser_items[MENU_LIST_PAGE_ITEMS];

static UiButton ch_cancel = {"Cancel", NO_RECT};
static UiButton ch_prev = {"Prev Page", NO_RECT};
static UiButton ch_next = {"Next Page", NO_RECT};

const UiRect *const g_menu_chooser_rects[MENU_CHOOSER_ITEMS + 1] = {
    &ch_cancel.rect, &ch_prev.rect, MENU_LIST_RECTS(g_chooser_items), &ch_next.rect, nullptr};

// A choice without an item array counts as empty whatever its count says, so no index into a null
// array is formed.
static int chooser_count(void)
{
    return g_chooser_choice && g_chooser_choice->items ? g_chooser_choice->count : 0;
}

static void chooser_fill(void)
{
    menu_list_fill(g_chooser_items, g_chooser_choice ? g_chooser_choice->items : nullptr,
                   chooser_count(), g_chooser_page);
}

// The current screen has to be noted before menu_go_to replaces it. The choice and the title are
// kept as pointers and must stay valid while the chooser is open; a null title becomes an empty
// one.
void menu_open_chooser(UiChoice *choice, void (*callback)(int item), const char *title)
{
    g_chooser_return_screen = g_menu_screen;
    g_chooser_choice = choice;
    g_chooser_callback = callback;
    g_chooser_title = title ? title : "";
    g_chooser_page = 0;
    chooser_fill();
    menu_go_to(MENU_CHOOSER);
}

// Works on the choice given to menu_open_chooser, which is still set when the callback runs. An
// index outside its items changes nothing.
void menu_chooser_pick(int item)
{
    if (g_chooser_choice && item >= 0 && item < g_chooser_choice->count)
        g_chooser_choice->current = item;
}

// Draws the labels as they were when the chooser was opened or its page last turned; unlike the
// playback page, it does not fill them again.
void menu_draw_chooser(void)
{
    UiVec2 pen, scale;
    menu_begin_page(g_chooser_title, &pen, &scale);
    ui_draw_button(&ch_cancel, g_menu_cursor == CH_CANCEL, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.33f, -2.0f);
    menu_draw_list(&ch_prev, g_chooser_items, &ch_next, CH_FIRST, pen, scale, 1, 0, 0);
    ui_end_screen();
}

void menu_key_chooser(int key)
{
    const int count = chooser_count();
    const int item = menu_list_move(key, CH_FIRST, menu_list_filled(count, g_chooser_page), 0, 0);
    if (item == CH_CANCEL) {
        if (ui_button_hit(&ch_cancel, key))
            menu_go_to(g_chooser_return_screen);
    } else if (item == CH_PREV || item == CH_NEXT) {
        if (ui_button_hit(item == CH_PREV ? &ch_prev : &ch_next, key)) {
            g_chooser_page =
                menu_list_clamp_page(g_chooser_page + (item == CH_PREV ? -1 : 1), count);
            chooser_fill();
        }
    } else {
        UiButton *entry = &g_chooser_items[item - CH_FIRST];
        // On page 2, item 5 is entry 2 * 20 + 5 - 2 = 43.
        const int picked = g_chooser_page * MENU_LIST_PAGE_ITEMS + item - CH_FIRST;
        // The labels date from the last fill while the count is read at each key, so the index is
        // tested against the count as well as the label.
        if (entry->label && picked < count && ui_button_hit(entry, key)) {
            // The screen is restored before the callback runs, so a callback that goes to another
            // screen is not overruled. The index was worked out earlier and does not depend on the
            // cursor, which is reset here.
            menu_go_to(g_chooser_return_screen);
            if (g_chooser_callback)
                g_chooser_callback(picked);
        }
    }
}

// Picking the bike that is already current returns early, so its skins are not listed again and
// the chosen graphics stay. The new index is stored before the skins are listed, so that the
// listing is made for the new bike.
void menu_bike_chosen(int item)
{
    if (item == g_bike_choice.current || item < 0 || item >= g_bike_choice.count)
        return;
    g_bike_choice.current = item;
    cfg_list_bike_skins();
    g_net_info_dirty = 1;
}

// --- playback race -------------------------------------------------------------------------------

enum { PB_BACK, PB_MODE, PB_PREV, PB_FIRST, PB_NEXT = PB_FIRST + MENU_LIST_PAGE_ITEMS };
enum { PB_RACE_AGAINST = 1 }; // item of "Playback Mode"

UiButton g_demo_list_buttons[MENU_LIST_PAGE_ITEMS];

static UiButton pb_back = {"Back to Main Menu", NO_RECT};
static UiButton pb_prev = {"Prev Page", NO_RECT};
static UiButton pb_next = {"Next Page", NO_RECT};

const UiRect *const g_menu_playback_rects[MENU_PLAYBACK_ITEMS + 1] = {
    &pb_back.rect, &g_playback_mode_choice.rect,
    &pb_prev.rect, MENU_LIST_RECTS(g_demo_list_buttons),
    &pb_next.rect, nullptr};

// The labels follow the page and the list as they are now, so a list rebuilt at start-up needs
// no call from its builder.
static void demo_list_fill(void)
{
    // Clamped before the fill, which does not check the page itself; a rebuilt list may have fewer
    // pages than the one last shown.
    g_demo_list_page = menu_list_clamp_page(g_demo_list_page, g_demo_list_count);
    menu_list_fill(g_demo_list_buttons, g_demo_list_names, g_demo_list_count, g_demo_list_page);
}

void menu_draw_playback(void)
{
    UiVec2 pen, scale;
    demo_list_fill();
    menu_begin_page("Playback Race", &pen, &scale);
    ui_draw_button(&pb_back, g_menu_cursor == PB_BACK, pen, scale, g_menu_button_width, 0.0f);
    // The mode choice is placed with a copy of the pen inside a pushed matrix, so the list below
    // is still laid out from the back button's position.
    glPushMatrix();
    UiVec2 at = pen;
    ui_translate(&at, 21.99333f, 0.0f);
    ui_draw_choice(&g_playback_mode_choice, g_menu_cursor == PB_MODE, at, scale, 20.33333f, 0.0f,
                   0.5f);
    glPopMatrix();
    ui_translate(&pen, 0.33f, -2.0f);
    menu_draw_list(&pb_prev, g_demo_list_buttons, &pb_next, PB_FIRST, pen, scale, 1, 0, 0);
    ui_end_screen();
}

// Plays with 0 race ticks, which is no time limit, and 10 laps. When racing against the recording,
// the player takes the slot of the first gate set to "Human", or slot 0 if there is none: with
// "Human" at indices 2 and 5 it is slot 2. Recording is possible only in that mode. An index
// outside the list or a missing path returns with the menu still open.
void menu_start_playback(int k)
{
    if (k < 0 || k >= g_demo_list_count || !g_demo_list_paths || !g_demo_list_paths[k])
        return;
    int requests[MAX_RIDERS] = {}; // every slot the next rider of the recorded race
    int record = 0;
    // Two more than the text: the leading "@" and the closing null.
    const size_t size = strlen(g_demo_list_paths[k]) + 2;
    char *path = (char *)util_xmalloc(size);
    snprintf(path, size, "@%s", g_demo_list_paths[k]);
    if (g_playback_mode_choice.current == PB_RACE_AGAINST) {
        int player = 0;
        for (int i = 0; i < CFG_SLOT_COUNT; i++) {
            if (g_slot_choices[i].current == MENU_SLOT_HUMAN) {
                player = i;
                break;
            }
        }
        requests[player] = RACE_REQ_PLAYER;
        record = g_record_choice.current;
        // The comparison needs the name with its "@", the form DEFAULT_DEMO_PATH has, so it comes
        // after the path is built. Only the recording is given up; the race still starts.
        if (record && strcmp(path, DEFAULT_DEMO_PATH) == 0) {
            msg_print(MENU_PLAYBACK_RECORD_REFUSED);
            record = 0;
        }
    }
    // The global borrows this buffer for the length of the race start call. It is set back to null
    // before the buffer is freed so that it does not dangle, and race start must not keep the
    // pointer.
    g_demo_play_path = path;
    close_menu();
    g_menu_race_ops.net_reset();
    g_menu_race_ops.race_start(requests, 1, record, 0, 10, g_skill_choice.current);
    g_demo_play_path = nullptr;
    free(path);
}

// The fill also clamps the page, so it has to come before the page is used for the cursor move and
// for the index of the picked race.
void menu_key_playback(int key)
{
    demo_list_fill();
    const int count = g_demo_list_count;
    const int item = menu_list_move(key, PB_FIRST, menu_list_filled(count, g_demo_list_page), 0, 0);
    if (item == PB_BACK) {
        if (ui_button_hit(&pb_back, key))
            menu_go_to(MENU_MAIN);
    } else if (item == PB_MODE) {
        ui_choice_key(&g_playback_mode_choice, key);
    } else if (item == PB_PREV || item == PB_NEXT) {
        if (ui_button_hit(item == PB_PREV ? &pb_prev : &pb_next, key)) {
            g_demo_list_page =
                menu_list_clamp_page(g_demo_list_page + (item == PB_PREV ? -1 : 1), count);
            demo_list_fill();
        }
    } else {
        UiButton *entry = &g_demo_list_buttons[item - PB_FIRST];
        // On page 1, item 5 is race 20 + 5 - 3 = 22.
        if (entry->label && ui_button_hit(entry, key))
            menu_start_playback(g_demo_list_page * MENU_LIST_PAGE_ITEMS + item - PB_FIRST);
    }
}

// --- time trial ----------------------------------------------------------------------------------

enum { TT_BACK, TT_START, TT_TRACK, TT_GHOST_FADE, TT_ABORT };

static UiButton tt_back = {"Back to Main Menu", NO_RECT};
static UiButton tt_start = {"Start", NO_RECT};

const UiRect *const g_menu_time_trial_rects[MENU_TIME_TRIAL_ITEMS + 1] = {
    &tt_back.rect,
    &tt_start.rect,
    &g_track_choice.rect,
    &g_ghost_fade_slider.rect,
    &g_time_trial_abort_choice.rect,
    nullptr};

void menu_draw_time_trial(void)
{
    UiVec2 pen, scale;
    const float row = menu_row_height();
    menu_begin_page("Time Trial", &pen, &scale);
    ui_draw_button(&tt_back, g_menu_cursor == TT_BACK, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.0f, -row);
    menu_draw_start_button(&tt_start, g_menu_cursor == TT_START, pen, scale);
    ui_translate(&pen, 0.33f, -(row + 1.0f));
    ui_draw_choice(&g_track_choice, g_menu_cursor == TT_TRACK, pen, scale, LIST_WIDTH, 0.0f, 0.4f);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_slider(&g_ghost_fade_slider, g_menu_cursor == TT_GHOST_FADE, pen, scale, LIST_WIDTH,
                   0.0f, 0.4f);
    ui_translate(&pen, 0.0f, -row);
    ui_draw_choice(&g_time_trial_abort_choice, g_menu_cursor == TT_ABORT, pen, scale, LIST_WIDTH,
                   0.0f, 0.4f);
    ui_end_screen();
}

void menu_key_time_trial(int key)
{
    switch (menu_move_cursor(key, TT_ABORT)) {
    case TT_BACK:
        if (ui_button_hit(&tt_back, key))
            menu_go_to(MENU_MAIN);
        break;
    case TT_START:
        if (ui_button_hit(&tt_start, key)) {
            close_menu();
            g_menu_race_ops.net_reset();
            // Passes no request list, no playback, no recording, 0 ticks for no time limit and
            // 1000 laps. The skill is the one set on the new race page.
            g_menu_race_ops.race_start(nullptr, 0, 0, 0, 1000, g_skill_choice.current);
        }
        break;
    case TT_TRACK:
        // This is the same choice object as on the new race page, so a track picked on either page
        // shows on both.
        track_choice_key(key);
        break;
    case TT_GHOST_FADE:
        ui_slider_key(&g_ghost_fade_slider, key);
        break;
    case TT_ABORT:
        ui_choice_key(&g_time_trial_abort_choice, key);
        break;
    }
}
