// Console: the input line of the console page with its history of entered lines, the scrolling of
// the page's message list, the command table that runs a line beginning with "/" or "\", and chat
// lines to the race server.
//
// A line is entered by con_execute; only a line it handled (result 1) goes into the history and
// leaves the input line. A command word the table does not know, chat refused by the rate limit
// and a command that needs a viewed bike when there is none give 0, so the text stays to be
// mended. Typed text is only ever an argument of a format, never the format itself.
//
// Chat goes through the reliable channel of the network client (net/net_reliable.h) as inner type
// CON_CHAT_INNER; the file upload of "sendfile" through g_con_send_file.
#pragma once

#include "engine/ui/ui.h"

enum {
    CON_LINE_LEN = 119,        // longest input line
    CON_SCROLL_MAX = 950,      // farthest the message list scrolls back
    CON_PAGE_LINES = 50,       // message lines the console page shows
    CON_HISTORY_LINES = 100,   // history entries, the edit line included
    CON_HISTORY_SIZE = 120,    // bytes of one history entry: a whole input line and its terminator
    CON_CHAT_INNER = 19,       // inner type of a chat message on the reliable channel
    CON_SETUP_NAME_MAX = 1015, // longest setup name; a longer one is cut
    CON_LISTFILES_SIZE = 1024, // bytes of one "listfiles" line
};

#define CON_CHAT_INTERVAL 2.0 // seconds a chat line must wait after the last one that passed

extern UiTextField g_console_field; // the input line: label "> ", CON_LINE_LEN characters
extern int g_console_scroll;        // lines the message list is scrolled back, 0..CON_SCROLL_MAX
// Entry 0 is the line being edited, entries 1.. the entered lines, newest first; every entry can
// be edited in place by walking to it.
extern char g_console_history[CON_HISTORY_LINES][CON_HISTORY_SIZE];
extern int g_console_history_count; // entries in use, 1..CON_HISTORY_LINES (1: the edit line)
extern int g_console_history_pos;   // entry shown in the input line, 0 = the edit line
extern double g_last_chat_time;     // g_clock of the last chat line that passed the rate limit

// The file upload of the network client for "sendfile", given the command text (the word
// "sendfile", white space and the file name): the network client's net_send_file. When null the
// command only says that it cannot send.
extern void (*g_con_send_file)(const char *command);

// One key press of the console page: "enter" / "keypad enter" run the line, "up" / "down" walk
// the history, "page up" / "page down" scroll the message list back and forward by a line; any
// other key edits the input line.
void con_edit_line(int key);
// Runs one entered line: a command after "/" or "\", else chat. 1 when handled, 0 when not.
int con_execute(const char *line);
