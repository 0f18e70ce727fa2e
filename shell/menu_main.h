// The first menu screens: the main menu (the hub every other page is reached from, with the
// disclaimer that fades out in the tenth second of run time), the multiplayer page that connects
// to and leaves a race server and remembers the servers connected to, the console page over the
// message ring (its keys go to con_edit_line of shell/con.h), and the quit page. The dispatcher of shell/menu.h calls them.
#pragma once

#include "engine/ui/ui.h"

enum {
    MENU_MAIN_ITEMS = 9,        // "New Race" .. "Quit"
    MENU_MULTIPLAYER_ITEMS = 4, // back, connect, restart, the server field
    MENU_CONNECT_HOST_SIZE = 128,
};

extern UiButton g_menu_main_buttons[MENU_MAIN_ITEMS];
extern const UiRect *const g_menu_main_rects[MENU_MAIN_ITEMS + 1];
extern const UiRect *const g_menu_multiplayer_rects[MENU_MULTIPLAYER_ITEMS + 1];
extern const UiRect *const g_menu_console_rects[2];

extern int g_server_history_pos;                        // entry shown in the field, -1 typed
extern char g_connect_host_buf[MENU_CONNECT_HOST_SIZE]; // the host handed to the client

void menu_draw_main(void);
void menu_key_main(int key);
void menu_draw_multiplayer(void);
void menu_key_multiplayer(int key);
void menu_draw_console(void);
void menu_draw_quit(void);

// The disclaimer's alpha: clamp(10 - g_clock, 0, 1).
float menu_disclaimer_alpha(void);
// The text of row 0..49 of the console page: ring lines up to the newest (row 49) less the
// scroll, or the scroll marker in row 49 while the list is scrolled back.
const char *menu_console_line(int row);
extern const char MENU_SCROLL_MARKER[]; // "^    ^    ^    ^    ^"
// "Connect" while offline: remembers the field's text in the server history (unless empty or
// already the newest entry) and hands it to the client through g_net_connect_host.
void menu_server_connect(void);
// The history walk of the server field on "page up" and "page down"; other keys change nothing.
void menu_server_history_key(int key);
