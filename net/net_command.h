// What the reliable channel carries besides the rider info and the console's chat lines
// (shell/con.h queues those): chat from the server, the server's commands, the other riders' gate
// times from the server, and file upload from the user's "outgoing" folder (net/net_reliable.h
// moves the messages).
//
// Everything from the server is checked before use: timing entries are bounded by the payload,
// their slots and pass indices by the tables they index, numbers by ranges the race can live
// with. An upload is started only by the player's "sendfile"; the server can only grant or deny
// it, and the grant ends with the connection (net_reset).
#pragma once

#include <stdio.h>

enum {
    NET_INNER_INFO = 3,     // client: own rider-info text
    NET_INNER_CHAT = 19,    // both: a chat line
    NET_INNER_TIMING = 21,  // client: own gate pass; server: gate times of others
    NET_INNER_COMMAND = 24, // client: upload commands; server: a server command
    NET_UPLOAD_PART = 256,  // file bytes per "sendpart -" message
    NET_UPLOAD_NAME_SIZE = 1024,
    NET_TIMING_HEADER = 8,      // race id, count
    NET_TIMING_ENTRY = 12,      // slot, pass index, tick
    NET_TIMING_PASS_CAP = 65536 // pass indices from the server at or above this are refused
};

// --- upload state (net_reset clears it) --------------------------------------------------------
extern FILE *g_upload_stream;                    // the file being sent, null = none
extern int g_upload_ready;                       // the server answered "sendready"
extern double g_upload_next_time;                // earliest g_clock of the next part
extern char g_upload_name[NET_UPLOAD_NAME_SIZE]; // "namefile " + name once the file is open

// Runs one server command text (terminated): "no_arcade", "off_course_bias F",
// "off_course_scale F", "knockout N...", "sendready", "senddenied"; anything else is ignored.
void net_server_command(const char *text);
// Applies a server timing message: `payload` starts at the inner-type byte and holds `length`
// bytes. Only the current race's entries for other riders with a bike are taken.
void net_apply_timing(const unsigned char *payload, int length);

// The console's "sendfile NAME" line: checks the name, opens "outgoing/NAME" in the user folder
// (a regular file only) and asks the server to take it.
void net_send_file(const char *line);
// One upload step (net_tick): the next part of a granted upload, at most one every 0.25 s and
// only once the previous part was acknowledged; at the end, the "namefile" command.
void net_upload_step(void);
// Closes an open upload and forgets the server's grant (the network reset).
void net_upload_reset(void);
