// The program's start-up and shutdown: every subsystem brought up in one fixed order, the track
// and recorded-race lists, the window, audio and physics world, the hooks the lower layers offer
// filled, a first race started when a track is known, the main loop run, and everything taken
// down again in a fixed order.
//
// Exit status: 0 after a normal shutdown (also after SIGINT or SIGTERM, which end the loop like
// the quit screen) and after --open-home; 1 when the start fails: no game data, a bad command
// line, no track, no window, or a window that never gives a drawable frame. Every failure says
// why on the standard error stream (and in the log once it is open).
#pragma once

#include <stdio.h>

enum { MAIN_LONG_NAME_MAX = 1023 }; // characters of a track's long name kept from its "desc"

// The recorded races found at start-up: file-index names, display names and their number.
extern char **g_demo_list_paths;
extern char **g_demo_list_names;
extern int g_demo_list_count;
extern int g_demo_list_page; // page of the playback list (0)

extern unsigned int g_gl_shader_capable; // fragment shaders and at least four texture units
extern unsigned int g_gl_fbo_capable;    // framebuffer objects

// The whole program (start-up, main loop, shutdown); the exit status.
int main_run(int argc, char **argv);

// The track list from index names: every name ending in "/terrain.hf", ".gz", ".scram" or
// ".gz.scram" gives its directory, in index order. The caller frees the array and its texts.
char **main_collect_track_dirs(const char *const *names, int *count);
// The first line of the directory's "desc" (at most MAIN_LONG_NAME_MAX characters), or a copy
// of the directory when the file cannot be opened. The caller frees it.
char *main_read_long_name(const char *dir);
// Sorts both arrays together by long name without regard to case (shorter first on a common
// start): an exchange sort of each position against every later one.
void main_sort_tracks(char **dirs, char **long_names, int count);
// Builds g_track_dirs, g_track_count, g_track_long_names and g_track_choice; 0 when none.
int main_build_track_list(void);
// The display name of a recorded race: after the last "/" up to the last "." ("" when that part
// is empty or starts with the "."). The caller frees it.
char *main_demo_display_name(const char *path);
// Builds the recorded-race list from the names under "demos/" ending in ".kqdemo".
void main_build_demo_list(void);
// The derived graphics settings from the configuration (detail, texture sizes, LOD, roost...).
void main_apply_derived_settings(void);
// Fills the hooks that the lower layers offer with the shell's functions.
void main_install_hooks(void);
