// The points series pages of the race menus: the paged list of series and the page of one series
// with its next event, its standings table and the buttons that enter or practise the next event
// or start the series over. The dispatcher of shell/menu.h calls the draw and key functions; the
// series themselves and their standings files are race/series.h's.
//
// Grid of an event: the first event puts the roster riders on the gates in roster order and the
// player behind them; a later one fills the gates of a grid-order table (the small one for at
// most 14 roster riders) from the previous event's last finisher to its winner. Places read from
// the standings file are taken as 0..n (n the roster size), so no rider drops out of the grid;
// riders beyond a table's 40 entries take the free gates from 40 on, in order.
#pragma once

#include <stddef.h>

#include "engine/ui/ui.h"
#include "race/race.h"
#include "shell/menu_race.h"

struct SeriesInfo;

enum {
    MENU_SERIES_ITEMS = 23,       // back, prev, 20 series, next
    MENU_SERIES_EVENT_ITEMS = 4,  // back, enter, practice, reset
    MENU_GRID_ORDER_SMALL = 15,   // entries of g_grid_order_small
    MENU_GRID_ORDER_LARGE = 40,   // entries of g_grid_order_large
    MENU_GRID_SMALL_RIDERS = 14,  // roster riders up to which the small order is used
    MENU_STANDINGS_BLOCK = 8,     // rounds per block of the standings table
    MENU_STANDINGS_CELL_SIZE = 64 // bytes of a standings cell text
};

// One row of the standings table.
struct SeriesStanding {
    int rider;       // 0..n-1 roster riders, n the player
    int total;       // series points up to the block's last round
    int latest_rank; // 0-based ranking in the latest counted round (0 before any)
};

extern const int g_grid_order_small[MENU_GRID_ORDER_SMALL];
extern const int g_grid_order_large[MENU_GRID_ORDER_LARGE];

extern int g_series_page;                             // page of the series list (0)
extern UiButton g_series_items[MENU_LIST_PAGE_ITEMS]; // labels: the series names of the page

extern const UiRect *const g_menu_series_rects[MENU_SERIES_ITEMS + 1];
extern const UiRect *const g_menu_series_event_rects[MENU_SERIES_EVENT_ITEMS + 1];

void menu_draw_series(void);
void menu_key_series(int key);
void menu_draw_series_event(void);
void menu_key_series_event(int key);

// What series_load_all calls through g_series_page_reset: page 0 with the first series' names.
void menu_series_page_reset(void);
// Starts the next event of the selected series; 0 (nothing started) when none is left.
int menu_start_series_event(void);
// The slot requests of the series' next event (see the header); every other entry 0.
void menu_series_grid(const SeriesInfo *series, int requests[MAX_RIDERS]);
// Order of standings rows for util_heap_sort: the higher total first; equal totals by the lower
// latest round ranking, then by rider index so that the table does not shuffle between frames.
int menu_cmp_series_points(const void *a, const void *b);
// The n + 1 rows (in rider order, unsorted) with every completed round up to event `last_event`.
void menu_series_standings(const SeriesInfo *series, int last_event, SeriesStanding *rows);
// The table cell of `rider` for the round that event `event` ends: "%d (%d)" (round points,
// ranking) after a round of one event; after one or two plain events as well the places of those
// and of the round's event, "%d (%d-%d)" or "%d (%d-%d-%d)" (after more, the last three); a round
// not yet run "-", or "- (%d-)" and so on with the places of its plain events already run.
void menu_series_cell(const SeriesInfo *series, int rider, int event, char *out, size_t size);
