// Console: the input line of the console page and how far its message list is scrolled back, and
// the page's key handling.
//
// Only the editing and the scrolling of the message list are here so far; entering a line (the
// command table and chat) and walking the history of entered lines come with the console
// commands.
#pragma once

#include "engine/ui/ui.h"

enum {
    CON_LINE_LEN = 119,   // longest input line
    CON_SCROLL_MAX = 950, // farthest the message list scrolls back
    CON_PAGE_LINES = 50,  // message lines the console page shows
};

extern UiTextField g_console_field; // the input line: label "> ", CON_LINE_LEN characters
extern int g_console_scroll;        // lines the message list is scrolled back, 0..CON_SCROLL_MAX

// One key press of the console page: "page up" / "page down" scroll the message list back and
// forward by a line; any other key edits the input line.
void con_edit_line(int key);
