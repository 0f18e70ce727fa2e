// The game's command line: the option matcher, the table of options in the order they are tried,
// and the values the program holds for the run that the options set.
//
// Options are long names with two dashes; a value follows either after "=" in the same argument
// or as the next argument ("--lock-fps=30" and "--lock-fps 30" are the same, "--lock-fps30" is a
// bad option). "--" ends the options: every later argument is a file. One file argument names a
// recorded race to play.
//
// Failure contract: every error writes one line to the error stream and makes the reader answer
// MAIN_OPTIONS_ERROR, which start-up turns into exit status 1. A value option without its value
// is an error (its "Bad arg for --X" line, or "--X needs a value"), except "--bikes", which takes
// anything and does nothing. Numbers that are not finite ("nan", "inf") and window sizes or depths
// below 1 are bad args. The argument vector is never logged: "--password" travels in it.
#pragma once

#include <stdio.h>

// What reading the command line asks of start-up.
enum {
    MAIN_OPTIONS_OK = 0,
    MAIN_OPTIONS_ERROR = 1,     // a message was written; exit with status 1
    MAIN_OPTIONS_OPEN_HOME = 2, // --open-home: open the user folder and exit with status 0
};

// The values the program holds for the run (defaults in brackets). The options that set
// settings read elsewhere write those globals directly; the ones whose readers hold no global
// of their own are kept here for start-up to hand on.
struct MainOptions {
    int colour_bits;               // --depth: colour depth of the window (16)
    int depth_bits;                // --zdepth: depth-buffer bits (16)
    const char *record_audio_path; // --record-audio: raw 8-bit stereo of every race tick (null)
    int record_video;              // --record-video: PPM frames on the standard output (0)
    int warp;                      // --warp: 100 steps per frame offline (0)
    double lock_fps;               // --lock-fps: frames per second offline, 0 = off (0)
    int nosound;                   // --nosound (0)
    int show_hud;                  // cleared by --hidden-hud (1)
    int show_paused;               // cleared by --hidden-pause (1)
    int glfinish;                  // --glfinish before every swap (0)
    float chase_center[3];         // --chase-center (0, 2.52, 0.52)
    const char *track_dir;         // --track: start a race on that track at once (null)
    const char *connect_host;      // --connect, without a leading "kestrun:" (null)
    const char *password;          // --password (null)
    double fake_lag;               // --fake-lag in seconds, 0..1 (0)
    int fake_loss;                 // --fake-loss in percent, 0..100 (0)
    int rotate_lineup;             // --rotate-lineup (0)
    int draw_render_stats;         // --draw-render-stats (0)
    int accurate_skip;             // --accurate-skip (0)
    int print_orientation;         // --print-orientation (0)
    const char *demo_path;         // the file argument: a recorded race to play (null)
};
extern MainOptions g_main_options;
// The defaults above.
extern const MainOptions MAIN_OPTIONS_DEFAULTS;

// The reader's place in the arguments after the program name.
struct MainOptionReader {
    int remaining;
    char **next;
    int ended; // "--" came
};

// 1 when the next argument is the option `name`, which is consumed. With a null `value` the
// option is a flag and must match exactly; otherwise it takes a value: *value is the text after
// "=" or the following argument, or null when the option is the last argument. "--" offered to a
// value option ends the options (consumed, no match).
int main_match_option(MainOptionReader *reader, const char *name, const char **value);

// Reads every argument after argv[0] into `options` and the settings globals; messages go to
// `err`. One of the MAIN_OPTIONS_ results; --open-home answers at once, whatever follows it.
int main_read_options(int argc, char **argv, MainOptions *options, FILE *err);
