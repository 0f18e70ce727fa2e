// Main menu, multiplayer, console and quit screens.
#include "shell/menu_main.h"

#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include "bike/coll_world.h"
#include "engine/core/msg.h"
#include "engine/gfx/font.h"
#include "engine/gfx/view.h"
#include "net/net.h"
#include "race/race_net.h"
#include "shell/cfg.h"
#include "shell/con.h"
#include "shell/main.h"
#include "shell/menu.h"

// Draws and handles four screens, three of which are laid out on a virtual screen with a moving
// pen. Key functions first move the shared cursor, then offer the same key to the item now under
// it; changing screen means setting g_menu_screen and resetting the cursor. The multiplayer page
// doesn't open connections itself: it leaves a host pointer or a new phase for the network client
// to act on. The console page shows a window onto the message ring, counted back from its head.
#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

// --- main menu -------------------------------------------------------------------------------

UiButton g_menu_main_buttons[MENU_MAIN_ITEMS] = {
    {"New Race", NO_RECT},
    {"Playback Race", NO_RECT},
    {"Points Series", NO_RECT},
    {"Time Trial", NO_RECT},
    {"Multiplayer", NO_RECT},
    {"Bike Setup", NO_RECT},
    {"Graphics/Sound Setup", NO_RECT},
    {"Customize Controls", NO_RECT},
    {"Quit", NO_RECT},
};
// Parallel to g_menu_main_buttons: item 4, "Multiplayer", opens the fifth target. Reordering the
// buttons means reordering this table too.
static const int MAIN_TARGETS[MENU_MAIN_ITEMS] = {
    MENU_NEW_RACE,   MENU_PLAYBACK, MENU_SERIES,   MENU_TIME_TRIAL, MENU_MULTIPLAYER,
    MENU_BIKE_SETUP, MENU_GRAPHICS, MENU_CONTROLS, MENU_QUIT,
};
const UiRect *const g_menu_main_rects[MENU_MAIN_ITEMS + 1] = {
    &g_menu_main_buttons[0].rect, &g_menu_main_buttons[1].rect,
    &g_menu_main_buttons[2].rect, &g_menu_main_buttons[3].rect,
    &g_menu_main_buttons[4].rect, &g_menu_main_buttons[5].rect,
    &g_menu_main_buttons[6].rect, &g_menu_main_buttons[7].rect,
    &g_menu_main_buttons[8].rect, nullptr,
};

float menu_disclaimer_alpha(void)
{
    // Opaque until the clock reaches 9, then falling evenly: 9.4 gives 0.6, and 10 or later gives
    // 0.
    const double a = 10.0 - g_clock;
    return a < 0.0 ? 0.0f : (a > 1.0 ? 1.0f : (float)a);
}

void menu_draw_main(void)
{
    menu_draw_backdrop();
    UiVec2 pen, scale;
    ui_begin_screen(32.0f, 0.0f, -4.5f, &pen, &scale);
    for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
        ui_draw_button(&g_menu_main_buttons[i], i == g_menu_cursor, pen, scale, g_menu_button_width,
                       0.0f);
        ui_translate(&pen, 0.0f, -menu_row_height());
    }
    ui_end_screen();

    const float alpha = menu_disclaimer_alpha();
    // The height test also protects the division below. Returning here is balanced because the
    // button screen has already been ended.
    if (alpha <= 0.0f || g_view_half_height <= 0.0f)
        return;
    // Width of the whole view in units of a 40-unit-high screen, about 71 at 16:9, so the text is
    // centred at any window shape.
    const float width = 40.0f * g_view_half_width / g_view_half_height;
    ui_begin_screen_fit_height(40.0f);
    glTranslatef(0.0f, -37.0f, 0.0f);
    font_draw_centered(1.0f, 1.0f, 1.0f, alpha, 0.0f, width,
                       "Although this software depicts real objects and places, it is not");
    glTranslatef(0.0f, -1.0f, 0.0f);
    font_draw_centered(1.0f, 1.0f, 1.0f, alpha, 0.0f, width,
                       "endorsed by or affiliated with any of the subjects depicted.");
    ui_end_screen();
}

void menu_key_main(int key)
{
    // The result is clamped to the item range, so it can index both the buttons and the targets.
    const int item = menu_move_cursor(key, MENU_MAIN_ITEMS - 1);
    if (!ui_button_hit(&g_menu_main_buttons[item], key))
        return;
    g_menu_screen = MAIN_TARGETS[item];
    // The new page has its own item list, in which the old index would highlight an unrelated item
    // or none.
    g_menu_cursor = 0;
    // The quit page would take the very key that opened it, or a drag, as its answer: it waits
    // until the main loop clears the block after its next mouse step.
    if (g_menu_screen == MENU_QUIT)
        g_menu_key_block = 1;
}

// --- multiplayer -----------------------------------------------------------------------------

enum { MP_BACK, MP_CONNECT, MP_RESTART, MP_SERVER };

static UiButton mp_back = {"Back to Main Menu", NO_RECT};
static UiButton mp_connect = {"Connect", NO_RECT};
static UiButton mp_restart = {"Request Restart", NO_RECT};
// Listed in the order of the MP_ constants, since hover stores an index of this list as the cursor
// and the key function switches on those constants.
const UiRect *const g_menu_multiplayer_rects[MENU_MULTIPLAYER_ITEMS + 1] = {
    &mp_back.rect, &mp_connect.rect, &mp_restart.rect, &g_server_field.rect, nullptr};

int g_server_history_pos = -1;
char g_connect_host_buf[MENU_CONNECT_HOST_SIZE];

// An open socket alone isn't enough, because it is also open during the handshake and while
// disconnecting.
static int mp_racing(void)
{
    return g_net_socket != -1 && g_net_phase == NET_PHASE_RACING;
}

// The rider table of the server's race: a header and one row per slot with a rider.
static void mp_draw_riders(void)
{
    // The first four columns are centred between x0 and x1; the name is drawn from its x0 instead.
    static const struct {
        float x0, x1;
        const char *title;
    } COLUMNS[] = {
        {0.5f, 4.0f, "Slot"},   {4.0f, 8.0f, "Ping"},   {8.0f, 12.0f, "No."},
        {12.0f, 20.0f, "Bike"}, {20.0f, 39.5f, "Name"},
    };
    ui_fill_rect(0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 1.0f, 39.5f, 0.0f);
    for (const auto &c : COLUMNS)
        font_draw_shadow_centered(1.0f, 1.0f, 1.0f, 1.0f, c.x0, c.x1, c.title);
    int row = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        const int state = g_net_slot_state[slot];
        if (state != NET_SLOT_PLAYER && state != NET_SLOT_REMOTE)
            continue;
        // These moves add up from row to row; the matrix push and pop in menu_draw_multiplayer
        // undo them.
        glTranslatef(0.0f, -1.0f, 0.0f);
        // Counts drawn rows, not slots, so the stripes alternate across empty slots: with riders
        // in slots 0, 3 and 4, only slot 3 is shaded.
        if (row++ & 1)
            ui_fill_rect(1.0f, 1.0f, 1.0f, 0.25f, 0.5f, 1.0f, 39.5f, 0.0f);
        char slot_text[16], ping_text[16];
        snprintf(slot_text, sizeof slot_text, "%d", slot);
        // The ping is held in ticks, so 5 ticks with a tick length of 0.01 show as 50; fractions
        // are cut off.
        snprintf(ping_text, sizeof ping_text, "%d",
                 (int)(g_net_ping[slot] * g_tick_length * 1000.0));
        // Bike and name may be null for an occupied slot and are then drawn as empty text.
        const char *bike = g_net_rider_bike[slot] ? g_net_rider_bike[slot] : "";
        const char *name = g_net_rider_name[slot] ? g_net_rider_name[slot] : "";
        const char *texts[4] = {slot_text, ping_text, g_net_rider_number[slot], bike};
        for (int c = 0; c < 4; c++)
            font_draw_shadow_centered(1.0f, 1.0f, 1.0f, 1.0f, COLUMNS[c].x0, COLUMNS[c].x1,
                                      texts[c]);
        glPushMatrix();
        glTranslatef(COLUMNS[4].x0, 0.0f, 0.0f);
        font_draw_shadow_rgba(1.0f, 1.0f, 1.0f, 1.0f, name);
        glPopMatrix();
    }
}

void menu_draw_multiplayer(void)
{
    UiVec2 pen, scale;
    menu_begin_page("Multiplayer", &pen, &scale);
    // Set on every draw, so the label follows the socket even when the connection ends without a
    // key press here.
    mp_connect.label = g_net_socket == -1 ? "Connect" : "Disconnect";
    UiButton *buttons[3] = {&mp_back, &mp_connect, &mp_restart};
    for (int i = 0; i < 3; i++) {
        ui_draw_button(buttons[i], g_menu_cursor == i, pen, scale, g_menu_button_width, 0.0f);
        ui_translate(&pen, 0.0f, -menu_row_height());
    }
    ui_translate(&pen, 16.0f / 3.0f, -1.5f);
    ui_draw_text_field(&g_server_field, g_menu_cursor == MP_SERVER, pen, scale, 32.0f, 0.0f,
                       0.1875f);
    if (mp_racing()) {
        glPushMatrix();
        // Takes back the field's shift of 16/3 and leaves the table 4/3 from the page's left edge.
        glTranslatef(4.0f / 3.0f - 16.0f / 3.0f, -2.375f, 0.0f);
        mp_draw_riders();
        glPopMatrix();
    }
    ui_end_screen();
}

void menu_server_connect(void)
{
    const char *text = g_server_field.text;
    // Only the newest entry is compared, so connecting to A, B and A again keeps A twice.
    if (text[0] && strcmp(text, g_server_history[0]) != 0) {
        // The ranges overlap, hence memmove. It must run before entry 0 is overwritten; the oldest
        // entry drops off the end.
        memmove(g_server_history[1], g_server_history[0],
                sizeof g_server_history[0] * (CFG_SERVER_HISTORY - 1));
        snprintf(g_server_history[0], sizeof g_server_history[0], "%s", text);
        g_server_history_pos = -1;
    }
    // The client gets a pointer to this static copy, so later typing in the field doesn't change
    // the host. Text longer than 127 characters is cut.
    snprintf(g_connect_host_buf, sizeof g_connect_host_buf, "%s", text);
    g_net_connect_host = g_connect_host_buf;
}

// Position 0 is the newest entry. With A and B stored and A in the field at position -1, "page up"
// reaches 0, skips to 1 and shows B; the next one finds entry 2 empty and stays at 1.
void menu_server_history_key(int key)
{
    int pos = g_server_history_pos;
    if (key == g_menu_keys[MENU_KEY_PAGE_UP]) {
        pos = pos + 1 < CFG_SERVER_HISTORY - 1 ? pos + 1 : CFG_SERVER_HISTORY - 1;
        // Without this skip the first press after connecting would replace the text with itself
        // and seem to do nothing.
        if (pos == 0 && strcmp(g_server_history[0], g_server_field.text) == 0)
            pos = 1;
        // An empty entry marks the end of the filled ones, so the step is taken back and the field
        // left alone.
        if (!g_server_history[pos][0])
            pos--;
        else
            ui_text_set(&g_server_field, g_server_history[pos]);
    } else if (key == g_menu_keys[MENU_KEY_PAGE_DOWN]) {
        if (pos > 0) {
            pos--;
            ui_text_set(&g_server_field, g_server_history[pos]);
        } else if (pos == 0) {
            // Back at the typed state, but the field keeps the text of entry 0; the text typed
            // before the walk isn't restored.
            pos = -1;
        }
    } else {
        return;
    }
    g_server_history_pos = pos;
    // A recalled entry can be shorter than the text it replaces, so a caret beyond its end is
    // pulled back.
    const int len = (int)strlen(g_server_field.text);
    if (g_server_field.caret > len)
        g_server_field.caret = len;
}

static void mp_close_menu(void)
{
    g_menu_screen = MENU_NONE;
    g_menu_cursor = 0;
}

void menu_key_multiplayer(int key)
{
    switch (menu_move_cursor(key, MENU_MULTIPLAYER_ITEMS - 1)) {
    case MP_BACK:
        if (ui_button_hit(&mp_back, key)) {
            g_menu_screen = MENU_MAIN;
            g_menu_cursor = 0;
        }
        break;
    case MP_CONNECT:
        if (!ui_button_hit(&mp_connect, key))
            break;
        // Past the handshake the server is told through the phase change. During the handshake the
        // connection is just reset locally. With no socket, the host is handed over and the menu
        // closes; the other two cases leave the page open.
        if (g_net_socket != -1 && g_net_phase != NET_PHASE_HELLO) {
            g_net_phase = NET_PHASE_DISCONNECTING; // the client's step sends the disconnect
        } else if (g_net_socket != -1) {
            msg_print("Disconnected\n");
            net_reset();
        } else {
            menu_server_connect();
            mp_close_menu();
        }
        break;
    case MP_RESTART:
        if (!ui_button_hit(&mp_restart, key))
            break;
        // Outside a race nothing is sent, but the menu closes all the same.
        if (mp_racing()) {
            if (net_send_restart_request() >= 0)
                msg_print("Requesting restart\n");
            else if (g_udp_error)
                msg_printf("sendto error (%.100s)", g_udp_error);
        }
        mp_close_menu();
        break;
    // The cursor is clamped to 0..3, so this is the server field. Both functions see the key; the
    // history one acts only on the two page keys.
    default:
        menu_server_history_key(key);
        ui_text_key(&g_server_field, key);
        break;
    }
}

// --- console ---------------------------------------------------------------------------------

const UiRect *const g_menu_console_rects[2] = {&g_console_field.rect, nullptr};
const char MENU_SCROLL_MARKER[] = "^    ^    ^    ^    ^";

const char *menu_console_line(int row)
{
    if (row == CON_PAGE_LINES - 1 && g_console_scroll > 0)
        return MENU_SCROLL_MARKER;
    // The head is one past the newest line, so the bottom row without scroll is head - 1. With a
    // head of 120 and a scroll of 10, row 48 gives 120 + 48 - 10 - 50 = 108.
    int line = (g_msg_head + row - g_console_scroll - CON_PAGE_LINES) % MSG_RING_LINES;
    // The remainder keeps the sign of a negative dividend, as when the head is 3 and row 0 gives
    // -47, so one ring length is added.
    if (line < 0)
        line += MSG_RING_LINES;
    return g_msg_ring[line];
}

void menu_draw_console(void)
{
    const float w = g_view_half_width, h = g_view_half_height;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    ui_fill_rect(0.0f, 0.0f, 0.0f, 0.75f, -w, h, w, -h);
    glPopMatrix();

    // The width is 53 * 4/3, that of a 4:3 view on the 53-unit-high screen opened below.
    const float left = 0.67f, width = 70.0f + 2.0f / 3.0f;
    UiVec2 pen, scale;
    ui_begin_screen(53.0f, left, -1.0f, &pen, &scale);
    for (int i = 0; i < CON_PAGE_LINES; i++) {
        // The same test as in menu_console_line, repeated because the marker is centred while
        // message lines start at the left.
        if (i == CON_PAGE_LINES - 1 && g_console_scroll > 0)
            font_draw_shadow_centered(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, width, MENU_SCROLL_MARKER);
        else
            font_draw_shadow_rgba(0.75f, 0.75f, 0.75f, 1.0f, menu_console_line(i));
        ui_translate(&pen, 0.0f, -1.0f);
    }
    ui_translate(&pen, -left, -3.0f * g_ui_border);
    // The last factor times the width is 0.67, the left margin again, so it has to change along
    // with either of them.
    ui_draw_text_field(&g_console_field, g_menu_cursor == 0, pen, scale, width, 0.0f, 0.009481132f);
    ui_end_screen();
}

// --- quit ------------------------------------------------------------------------------------

void menu_draw_quit(void)
{
    menu_draw_backdrop();
    UiVec2 pen, scale;
    // 50/3 is half the width of a 25-unit-high screen at 4:3, so text centred between -12.5 and
    // 12.5 sits in its middle.
    ui_begin_screen(25.0f, 50.0f / 3.0f, -10.0f, &pen, &scale);
    font_draw_shadow_centered(1.0f, 1.0f, 1.0f, 1.0f, -12.5f, 12.5f, "Kestrun");
    glTranslatef(0.0f, -4.0f, 0.0f);
    font_draw_shadow_centered(1.0f, 1.0f, 1.0f, 1.0f, -12.5f, 12.5f,
                              "Press any key to exit or ESC to keep playing");
    ui_end_screen();
}
