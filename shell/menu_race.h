// The race menus: the new race page, the list chooser that the track and bike choices open, the
// playback page that replays a recorded race or races against it, and the time trial page. The
// points series pages are in shell/menu_race_series.h. The dispatcher of shell/menu.h calls the
// draw and key functions.
//
// Every page that starts a race resets the network connection, closes the menu and then calls
// race start, both through g_menu_race_ops so that the tests can see the arguments.
//
// The paged lists (chooser, recorded races, series) show 20 entries a page between a "Prev Page"
// and a "Next Page" button; on the last page the cursor never rests on an empty slot.
#pragma once

#include "engine/ui/ui.h"
#include "race/race.h"

enum {
    MENU_LIST_PAGE_ITEMS = 20,
    MENU_NEW_RACE_ITEMS = 47,  // back, start, track, record, skill, minutes, laps, 40 gates
    MENU_CHOOSER_ITEMS = 23,   // cancel, prev, 20 entries, next
    MENU_PLAYBACK_ITEMS = 24,  // back, mode, prev, 20 entries, next
    MENU_TIME_TRIAL_ITEMS = 5, // back, start, track, ghost fade, backing up aborts
    MENU_RACE_SLOT_GATES = 40, // slot choices "Gate 1".."Gate 40"
    MENU_SLOT_HUMAN = 1,       // "Human" of the slot choices
};

// Race start and the network reset as the pages call them (race_start and net_reset).
struct MenuRaceOps {
    void (*race_start)(const int *requests, int play, int record, int race_ticks, int laps,
                       int skill);
    void (*net_reset)(void);
};
extern MenuRaceOps g_menu_race_ops;

// List chooser state: the choice whose items are listed, the callback given the picked index,
// the screen to return to (-1 before the first opening), the page shown, its title and the
// buttons of the page's entries (a null label is an empty slot).
extern UiChoice *g_chooser_choice;
extern void (*g_chooser_callback)(int item);
extern int g_chooser_return_screen;
extern int g_chooser_page;
extern const char *g_chooser_title;
extern UiButton g_chooser_items[MENU_LIST_PAGE_ITEMS];

extern UiButton g_demo_list_buttons[MENU_LIST_PAGE_ITEMS]; // entries of the playback page

extern const UiRect *const g_menu_new_race_rects[MENU_NEW_RACE_ITEMS + 1];
extern const UiRect *const g_menu_chooser_rects[MENU_CHOOSER_ITEMS + 1];
extern const UiRect *const g_menu_playback_rects[MENU_PLAYBACK_ITEMS + 1];
extern const UiRect *const g_menu_time_trial_rects[MENU_TIME_TRIAL_ITEMS + 1];

extern const char MENU_PLAYBACK_RECORD_REFUSED[]; // "Can't record and play from same file - ..."

void menu_draw_new_race(void);
void menu_key_new_race(int key);
void menu_draw_chooser(void);
void menu_key_chooser(int key);
void menu_draw_playback(void);
void menu_key_playback(int key);
void menu_draw_time_trial(void);
void menu_key_time_trial(int key);

// Opens the chooser over the current screen on page 0 for the choice.
void menu_open_chooser(UiChoice *choice, void (*callback)(int item), const char *title);
// Chooser callback: the picked index becomes the current item of g_chooser_choice.
void menu_chooser_pick(int item);
// The bike choice's chooser callback: another bike becomes current, its skins are listed again
// ("Bike Graphics" on its first item) and the rider info is to be resent.
void menu_bike_chosen(int item);

// The rectangles of a page's 20 entry buttons, in order, for a page's rectangle list.
#define MENU_LIST_RECTS(list)                                                                      \
    &list[0].rect, &list[1].rect, &list[2].rect, &list[3].rect, &list[4].rect, &list[5].rect,      \
        &list[6].rect, &list[7].rect, &list[8].rect, &list[9].rect, &list[10].rect,                \
        &list[11].rect, &list[12].rect, &list[13].rect, &list[14].rect, &list[15].rect,            \
        &list[16].rect, &list[17].rect, &list[18].rect, &list[19].rect

// Shows another screen with the cursor on its first item.
void menu_go_to(int screen);
// The last page of a list of `count` entries: (count + 19) / 20 - 1, at least 0.
int menu_list_last_page(int count);
// The page clamped to 0..the last page of a list of `count` entries.
int menu_list_clamp_page(int page, int count);
// Entries shown on a page: 20 on every page but the last.
int menu_list_filled(int count, int page);
// Labels of one page of a list: entry page x 20 + i for each button, null beyond the count.
void menu_list_fill(UiButton *buttons, const char *const *labels, int count, int page);
// The cursor rule of a paged list whose entry slots start at item `first`, with "Prev Page" at
// first - 1 and "Next Page" at first + 20: "down" and "up" move the cursor (any other key counts
// as down); a cursor on an empty slot (`filled` entries on this page), a hidden "Prev Page" or a
// hidden "Next Page" goes on in its direction, turning back upwards at a hidden "Next Page"; then
// it is clamped to 0..first + 20. Returns the new cursor, also stored in g_menu_cursor.
int menu_list_move(int key, int first, int filled, int prev_hidden, int next_hidden);
// Draws the "Prev Page", entry and "Next Page" rows of a paged list at the pen, 41.99667 wide;
// `alternate` gives odd entries the other list colour pair. Hidden page buttons and empty slots
// are not drawn and have their rectangles cleared.
void menu_draw_list(UiButton *prev, UiButton *entries, UiButton *next, int first, UiVec2 pen,
                    UiVec2 scale, int alternate, int prev_hidden, int next_hidden);
// A "Start" button in the green colours.
void menu_draw_start_button(UiButton *button, int highlighted, UiVec2 pen, UiVec2 scale);
// Race ticks of a race `minutes` long: trunc(minutes x 60 / tick length); 0 is no time limit.
int menu_race_ticks(double minutes);
// The new race page's "Start" with the current settings (see the page's key rule).
void menu_start_new_race(void);
// Turns g_slot_requests by `rotation` slots (any integer: entry i moves to (i + rotation) mod
// 160 taken as a true modulo) and gives the gate choices the new entries 0..39.
void menu_rotate_lineup(int rotation);
// Starts replaying recorded race k of the list (alone or raced against, as "Playback Mode" says).
void menu_start_playback(int k);
