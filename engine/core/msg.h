// Message log: every recoverable problem or event goes to the log file, into a ring of the
// last 1000 lines (the console page) and onto the screen (the newest few lines).
//
// The shell writes the game clock and the configured line count; the log only reads them.
#pragma once

enum {
    MSG_RING_LINES = 1000, // lines kept in the ring
    MSG_LINE_SIZE = 128,   // bytes per ring line: up to 127 characters and the terminator
};

extern double g_clock;          // game run time in seconds, the sum of the stepped frame times (0
                                // at start); the shell advances it every frame, drawn or not
extern int g_msg_lines_setting; // "message_lines": most message lines shown (5, 0 and up)

extern char g_msg_ring[MSG_RING_LINES][MSG_LINE_SIZE];
extern int g_msg_head;          // slot the next message overwrites; the newest is head - 1
extern int g_msg_visible;       // how many of the newest messages the screen shows
extern double g_msg_show_until; // g_clock time of the next expiry step of the visible lines

// Reports one finished text (it may hold ANSI colour escapes; a trailing newline is optional).
void msg_print(const char *text);
// Formats, then reports the result as msg_print does; outside text belongs in an argument.
void msg_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The ring line `age` messages back (1 = the newest, up to 1000), or null outside that range.
const char *msg_get_line(int age);
// Empties every ring line (start-up).
void msg_clear_ring(void);
