// The platform library's log file, its TORV_OPTIONS settings, its last-error text and the
// clock and sleep of the main loop.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Writes one time-stamped text to the log file ("[h:mm:ss.hh] " and the formatted text; no
// newline is added). Safe to call from any thread: prefix and text are written under one lock.
// The first call opens the file: the one named by TORV_LOGFILE, else the one a first naming
// call gives, torv_log("TORV_LOGFILE=%s", name) or a text "TORV_LOGFILE=name" (whose name is
// taken literally, never as a format). ">>name" appends, ">name" or a bare name writes a new
// file; TORV_LOGFILE_FLAGS replaces the open mode.
// 0x13 "FLUSH" / 0x13 "NOFLUSH" switch flushing after every line on or off. Null closes the log
// for good. Outside text goes in an argument: torv_log("%s", text).
void torv_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Logs "Error: %s\n" and keeps the text (not copied) as the last error.
void torv_set_error(const char *text);
// The last error, "Unknown" before any.
const char *torv_last_error(void);

// Looks a setting up in TORV_OPTIONS ("[name:value]" entries; the first occurrence counts).
// Booleans read "yes]"/"on]" as 1 and "no]"/"off]" as 0; integers read a decimal number with an
// optional sign. Anything else logs "unrecognized setting for <name>" and gives the default.
int torv_option_bool(const char *name, int default_value);
int torv_option_int(const char *name, int default_value);
// The same lookups over a given options text.
int torv_option_bool_in(const char *options, const char *name, int default_value);
int torv_option_int_in(const char *options, const char *name, int default_value);

// Time since the system started: whole seconds and microseconds (a multiple of 1000). Always 1.
int torv_time_get(int *seconds, int *microseconds);
// The same clock as one 64-bit count of milliseconds.
int64_t torv_time_ms(void);
// Returns once at least that much time has passed on the clock of torv_time_get.
void torv_sleep(int seconds, int microseconds);

// Writes the log prefix "[%d:%02d:%02d.%02d] " for a time; returns what snprintf returns.
int torv_log_format_prefix(char *buf, size_t size, int seconds, int microseconds);
