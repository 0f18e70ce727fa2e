// Points series pages: the series list, a series' event page with its standings table, the grid
// of a series event and its start.
#include "shell/menu_race_series.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/util.h"
#include "engine/gfx/font.h"
#include "race/race_start.h"
#include "race/series.h"
#include "shell/cfg.h"
#include "shell/main.h"
#include "shell/menu.h"

// Draws the points series list and the page of one series, handles their keys, and works out a
// series' grid, standings and table cells. The selected index leads from the list to the event
// page, where events_done decides which event is next and which results count. With n riders in
// the roster, indices 0 to n - 1 are the roster and index n is the player, in the results, grid
// and standings alike. Starting an event builds its grid from the event before and uses the race
// start shared with the other race menus.
#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

// Gate indices from 0, in the order menu_series_grid hands them out: every second gate from 6 to
// 34. Riders beyond these 15 get the lowest free gates.
const int g_grid_order_small[MENU_GRID_ORDER_SMALL] = {6,  8,  10, 12, 14, 16, 18, 20,
                                                       22, 24, 26, 28, 30, 32, 34};
// Starts at gate 10 and alternates outwards, 9, 11, 8, 12 and so on down to 0, then runs from 20
// to 39. No gate may appear twice, because table entries are not checked against the gates already
// taken and the second rider would replace the first.
const int g_grid_order_large[MENU_GRID_ORDER_LARGE] = {
    10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,  17, 2,  18, 1,  19, 0,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

// Gives null when there is no list or the selection lies outside it, so callers must test the
// result before using it.
static SeriesInfo *selected_series(void)
{
    if (!g_series || g_series_selected < 0 || g_series_selected >= g_series_count)
        return nullptr;
    return &g_series[g_series_selected];
}

// Limits the stored count to 0..SERIES_MAX_RIDERS. Callers also use index n for the player, so
// their arrays need n + 1 entries.
static int roster_size(const SeriesInfo *s)
{
    return s->rider_count < 0
               ? 0
               : (s->rider_count > SERIES_MAX_RIDERS ? SERIES_MAX_RIDERS : s->rider_count);
}

// An event closes a round when its first rank earns points. An event without them is a plain one,
// whose places are shown with the round that follows.
static int is_round(const SeriesEvent *e)
{
    return e->round_points[0] != 0;
}

// --- series list ---------------------------------------------------------------------------------

enum { SL_BACK, SL_PREV, SL_FIRST, SL_NEXT = SL_FIRST + MENU_LIST_PAGE_ITEMS };

int g_series_page;
UiButton g_series_items[MENU_LIST_PAGE_ITEMS];

static UiButton sl_back = {"Back to Main Menu", NO_RECT};
static UiButton sl_prev = {"Prev Page", NO_RECT};
static UiButton sl_next = {"Next Page", NO_RECT};

const UiRect *const g_menu_series_rects[MENU_SERIES_ITEMS + 1] = {
    &sl_back.rect, &sl_prev.rect, MENU_LIST_RECTS(g_series_items), &sl_next.rect, nullptr};

static int series_count(void)
{
    return g_series ? g_series_count : 0;
}

// The series list of the program's lifetime; the labels follow the page.
static void series_fill(void)
{
    const int count = series_count();
    g_series_page = menu_list_clamp_page(g_series_page, count);
    // Filled by hand because the names are members of the series records, while menu_list_fill
    // wants an array of label pointers.
    for (int i = 0; i < MENU_LIST_PAGE_ITEMS; i++) {
        const int k = g_series_page * MENU_LIST_PAGE_ITEMS + i;
        g_series_items[i].label = k < count ? g_series[k].name : nullptr;
    }
}

// Refills at once, so that the buttons do not keep the labels of the page shown before.
void menu_series_page_reset(void)
{
    g_series_page = 0;
    series_fill();
}

// The fill comes first because it clamps the page, which is then compared with the first and last
// page. With 20 series or fewer, page 0 is also the last page and both page buttons are hidden.
void menu_draw_series(void)
{
    UiVec2 pen, scale;
    series_fill();
    const int last = menu_list_last_page(series_count());
    menu_begin_page("Points Series", &pen, &scale);
    ui_draw_button(&sl_back, g_menu_cursor == SL_BACK, pen, scale, g_menu_button_width, 0.0f);
    ui_translate(&pen, 0.33f, -2.0f);
    menu_draw_list(&sl_prev, g_series_items, &sl_next, SL_FIRST, pen, scale, 0, g_series_page == 0,
                   g_series_page == last);
    ui_end_screen();
}

void menu_key_series(int key)
{
    series_fill();
    const int last = menu_list_last_page(series_count());
    const int item = menu_list_move(key, SL_FIRST, menu_list_filled(series_count(), g_series_page),
                                    g_series_page == 0, g_series_page == last);
    if (item == SL_BACK) {
        if (ui_button_hit(&sl_back, key))
            menu_go_to(MENU_MAIN);
    } else if (item == SL_PREV || item == SL_NEXT) {
        if (ui_button_hit(item == SL_PREV ? &sl_prev : &sl_next, key)) {
            // The page may be one step outside the list here; series_fill clamps it before it
            // reads any name.
            g_series_page += item == SL_PREV ? -1 : 1;
            series_fill();
        }
    } else {
        UiButton *entry = &g_series_items[item - SL_FIRST];
        if (entry->label && ui_button_hit(entry, key)) {
            // On page 1, item 4 selects series 20 + 4 - 2 = 22. The event page takes its series
            // from this index.
            g_series_selected = g_series_page * MENU_LIST_PAGE_ITEMS + item - SL_FIRST;
            menu_go_to(MENU_SERIES_EVENT);
        }
    }
}

// --- grid and start ------------------------------------------------------------------------------

void menu_series_grid(const SeriesInfo *s, int requests[MAX_RIDERS])
{
    memset(requests, 0, sizeof(int) * MAX_RIDERS);
    const int n = roster_size(s);
    const int previous = s->events_done - 1;
    if (previous < 0 || previous >= s->event_count) {
        for (int i = 0; i < n; i++)
            requests[i] = RACE_REQ_NUMBER + s->numbers[i];
        requests[n] = RACE_REQ_PLAYER;
        return;
    }
    const int *places = s->events[previous].places;
    const int *order = n <= MENU_GRID_SMALL_RIDERS ? g_grid_order_small : g_grid_order_large;
    const int order_len =
        n <= MENU_GRID_SMALL_RIDERS ? MENU_GRID_ORDER_SMALL : MENU_GRID_ORDER_LARGE;
    int taken[MAX_RIDERS] = {};
    int used = 0;
    // The table's entries first, then the lowest gates it does not name.
    auto next_gate = [&]() {
        // Stays -1 when all gates are taken, and the caller then leaves the rider off the grid.
        int gate = -1;
        if (used < order_len)
            gate = order[used++];
        for (int g = 0; gate < 0 && g < MAX_RIDERS; g++)
            if (!taken[g])
                gate = g;
        if (gate >= 0)
            taken[gate] = 1;
        return gate;
    };
    // Places outside 0..n are pulled to the nearer end. The loop below visits only the places 0 to
    // n, so a rider with a place of n + 3 would otherwise get no gate.
    auto place_of = [&](int i) {
        const int p = places[i];
        return p < 0 ? 0 : (p > n ? n : p);
    };
    // Going through the places instead of sorting meets each rider exactly once. Riders who share
    // a place take their gates in roster order, the player after them.
    for (int p = n; p >= 0; p--) {
        for (int i = 0; i <= n; i++) {
            if (place_of(i) != p)
                continue;
            const int gate = next_gate();
            if (gate >= 0)
                requests[gate] = i < n ? RACE_REQ_NUMBER + s->numbers[i] : RACE_REQ_PLAYER;
        }
    }
}

// Returns 0 and starts nothing if no series is selected or its events are all done. The menu is
// not closed here; the callers do that first. events_done is left as it is.
int menu_start_series_event(void)
{
    SeriesInfo *s = selected_series();
    if (!s || s->events_done < 0 || s->events_done >= s->event_count)
        return 0;
    int requests[MAX_RIDERS];
    menu_series_grid(s, requests);
    const SeriesEvent *e = &s->events[s->events_done];
    // Race start takes no track argument, so the event's track is set through the shared track
    // choice beforehand. An index outside the track list leaves the current track chosen.
    if (e->track >= 0 && e->track < g_track_choice.count)
        g_track_choice.current = e->track;
    g_menu_race_ops.net_reset();
    g_menu_race_ops.race_start(requests, 0, g_record_choice.current, menu_race_ticks(e->minutes),
                               e->laps, s->skill);
    return 1;
}

// --- standings -----------------------------------------------------------------------------------

int menu_cmp_series_points(const void *a, const void *b)
{
    const SeriesStanding *x = (const SeriesStanding *)a, *y = (const SeriesStanding *)b;
    if (x->total != y->total)
        return x->total < y->total ? 1 : -1;
    if (x->latest_rank != y->latest_rank)
        return x->latest_rank > y->latest_rank ? 1 : -1;
    return x->rider > y->rider ? 1 : (x->rider < y->rider ? -1 : 0);
}

// A rank outside the table, such as -1, earns 0 points.
static int table_value(const int *table, int index)
{
    return index >= 0 && index < MAX_RIDERS ? table[index] : 0;
}

// `rows` needs n + 1 entries and is left unsorted, row i being rider i. Only finished rounds up to
// last_event count. If rank 0 earns 25 and rank 2 earns 20, a rider ranked 0 and then 2 gets a
// total of 45 and a latest_rank of 2. A last_event of -1 leaves all totals at 0.
void menu_series_standings(const SeriesInfo *s, int last_event, SeriesStanding *rows)
{
    const int n = roster_size(s);
    for (int i = 0; i <= n; i++)
        rows[i] = {i, 0, 0};
    for (int e = 0; e <= last_event && e < s->events_done && e < s->event_count; e++) {
        const SeriesEvent *ev = &s->events[e];
        if (!is_round(ev))
            continue;
        for (int i = 0; i <= n; i++) {
            rows[i].total += table_value(ev->round_points, ev->ranks[i]);
            rows[i].latest_rank = ev->ranks[i];
        }
    }
}

// Places and ranks are stored from 0 and shown from 1. Take events 0 and 1 as plain, event 2 as
// their round, places 0, 2 and 1, and 25 points: the finished round reads "25 (1-3-2)", and with
// only the first two events done it reads "- (1-3-)". A finished round without plain events shows
// its rank, as in "25 (1)", and one with nothing to show yet is "-".
void menu_series_cell(const SeriesInfo *s, int rider, int event, char *out, size_t size)
{
    const SeriesEvent *ev = &s->events[event];
    int m = 0;
    // Counts the plain events directly before this one, stopping at the previous round or at the
    // start of the series.
    while (event - m - 1 >= 0 && !is_round(&s->events[event - m - 1]))
        m++;
    // Places are shown for at most the two plain events before the round and for the round's
    // own, so that a round of many events still fits its column.
    const int first = event - (m > 2 ? 2 : m);
    const int done = event < s->events_done;
    std::string places;
    // Stopping at events_done keeps places of events not yet run out of the cell.
    for (int e = first; e <= event && e < s->events_done; e++) {
        char place[16];
        snprintf(place, sizeof place, "%s%d", places.empty() ? "" : "-",
                 s->events[e].places[rider] + 1);
        places += place;
    }
    const int points = table_value(ev->round_points, ev->ranks[rider]);
    if (done && m == 0)
        snprintf(out, size, "%d (%d)", points, ev->ranks[rider] + 1);
    else if (done)
        snprintf(out, size, "%d (%s)", points, places.c_str());
    else if (!places.empty())
        snprintf(out, size, "- (%s-)", places.c_str());
    else
        snprintf(out, size, "%s", "-");
}

// --- series event page ---------------------------------------------------------------------------

enum { SE_BACK, SE_ENTER, SE_PRACTICE, SE_RESET };

static UiButton se_back = {"Back to Points Series List", NO_RECT};
static UiButton se_enter = {"Enter Next Event", NO_RECT};
static UiButton se_practice = {"Practice Next Event", NO_RECT};
static UiButton se_reset = {"Reset Points", NO_RECT};

const UiRect *const g_menu_series_event_rects[MENU_SERIES_EVENT_ITEMS + 1] = {
    &se_back.rect, &se_enter.rect, &se_practice.rect, &se_reset.rect, nullptr};

static const float TABLE_WIDTH = 57.0f;

// One block of the standings table: the header and a row per rider for the rounds
// rounds[0..count-1] (event indices), totals counted up to the block's last round.
static void draw_standings_block(const SeriesInfo *s, const int *rounds, int first_round, int count)
{
    ui_fill_rect(0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, TABLE_WIDTH, 0.0f);
    font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3.0f, "No.");
    font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 6.0f, "Total");
    // Column c covers 6 + 6c to 12 + 6c. An eighth column ends at 54, and a ninth would end at 60,
    // past TABLE_WIDTH.
    for (int c = 0; c < count; c++) {
        char title[32];
        snprintf(title, sizeof title, "Rd %d", first_round + c + 1);
        font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, 6.0f + 6.0f * c, 12.0f + 6.0f * c, title);
    }
    const int n = roster_size(s);
    SeriesStanding rows[MAX_RIDERS];
    // A block without rounds has no last round to count up to, so -1 asks for standings with no
    // points.
    menu_series_standings(s, count > 0 ? rounds[count - 1] : -1, rows);
    util_heap_sort(rows, n + 1, (int)sizeof rows[0], menu_cmp_series_points);
    for (int r = 0; r <= n; r++) {
        // The moves down are not undone here, so the next block continues below the last row. The
        // caller's matrix push and pop takes them all back.
        glTranslatef(0.0f, -1.0f, 0.0f);
        if (r & 1)
            ui_fill_rect(1.0f, 1.0f, 1.0f, 0.25f, 0.0f, 1.0f, TABLE_WIDTH, 0.0f);
        const int rider = rows[r].rider;
        char text[MENU_STANDINGS_CELL_SIZE];
        // Index n is the player, who has no entry in the series' numbers; the number comes from
        // the player's own text field and is drawn in another colour.
        if (rider < n) {
            snprintf(text, sizeof text, "%d", s->numbers[rider]);
            font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3.0f, text);
        } else {
            font_draw_centered(0.75f, 0.75f, 1.0f, 1.0f, 0.0f, 3.0f, g_number_field.text);
        }
        snprintf(text, sizeof text, "%d", rows[r].total);
        font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 6.0f, text);
        for (int c = 0; c < count; c++) {
            menu_series_cell(s, rider, rounds[c], text, sizeof text);
            font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, 6.0f + 6.0f * c, 12.0f + 6.0f * c, text);
        }
    }
}

void menu_draw_series_event(void)
{
    const SeriesInfo *s = selected_series();
    UiVec2 pen, scale;
    const float row = menu_row_height();
    menu_begin_page(s ? s->name : "", &pen, &scale);
    UiButton *buttons[MENU_SERIES_EVENT_ITEMS] = {&se_back, &se_enter, &se_practice, &se_reset};
    for (int i = 0; i < MENU_SERIES_EVENT_ITEMS; i++) {
        if (i > 0)
            ui_translate(&pen, 0.0f, -row);
        if (i == SE_ENTER)
            menu_draw_start_button(buttons[i], g_menu_cursor == i, pen, scale);
        else
            ui_draw_button(buttons[i], g_menu_cursor == i, pen, scale, g_menu_button_width, 0.0f);
    }
    // The buttons, with the way back to the list, are drawn even without a valid series. The
    // screen has to be ended on this path too.
    if (!s) {
        ui_end_screen();
        return;
    }
    ui_translate(&pen, 2.333f, -2.0f);
    char line[1024];
    // Once all events are done there is no event at index events_done, so the line names the
    // series instead.
    if (s->events_done < s->event_count)
        snprintf(line, sizeof line, "Next Event: %.900s", s->events[s->events_done].name);
    else
        snprintf(line, sizeof line, "%.900s Final Standings", s->name);
    ui_fill_rect(0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 1.0f + g_ui_border, 38.0f, 1.0f + g_ui_border - row);
    font_draw_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 38.0f, line);
    ui_translate(&pen, 0.0f, -row);

    std::vector<int> rounds;
    for (int e = 0; e < s->event_count; e++)
        if (is_round(&s->events[e]))
            rounds.push_back(e);
    glPushMatrix();
    // At two thirds, the table's width of 57 becomes 38, the width of the box behind the line
    // above.
    glScalef(2.0f / 3.0f, 2.0f / 3.0f, 1.0f);
    size_t start = 0;
    // The body runs once even if the series has no rounds, which still gives a table of riders
    // with totals of 0. `start` is also the number of rounds already shown, so the round titles
    // carry on from block to block.
    do {
        const int count = (int)std::min<size_t>(MENU_STANDINGS_BLOCK, rounds.size() - start);
        draw_standings_block(s, rounds.data() + start, (int)start, count);
        start += (size_t)count;
        glTranslatef(0.0f, -1.5f, 0.0f);
    } while (start < rounds.size());
    glPopMatrix();
    ui_end_screen();
}

void menu_key_series_event(int key)
{
    const int item = menu_move_cursor(key, SE_RESET);
    SeriesInfo *s = selected_series();
    switch (item) {
    case SE_BACK:
        if (ui_button_hit(&se_back, key))
            menu_go_to(MENU_SERIES);
        break;
    case SE_ENTER:
        // The series being raced already has its event under way; entering it again would
        // start the same event over without recording it.
        if (s && ui_button_hit(&se_enter, key) && g_series_racing != g_series_selected) {
            g_menu_screen = MENU_NONE;
            g_menu_cursor = 0;
            // The series and event being raced are noted only if the start went ahead; events_done
            // is the index of the event just entered.
            if (menu_start_series_event()) {
                g_series_racing = g_series_selected;
                g_series_event_racing = s->events_done;
            }
        }
        break;
    case SE_PRACTICE:
        if (s && ui_button_hit(&se_practice, key)) {
            g_menu_screen = MENU_NONE;
            g_menu_cursor = 0;
            // The same start as entering, but the series and event being raced are not set, which
            // is the only difference between the two buttons' starts.
            menu_start_series_event();
        }
        break;
    case SE_RESET:
        // Only the counter goes back to 0. The stored ranks and places remain, but the grid,
        // standings and cells show no result at or past events_done, so the series begins again
        // from the roster order.
        if (s && ui_button_hit(&se_reset, key))
            s->events_done = 0;
        break;
    }
}
