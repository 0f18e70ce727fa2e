// The platform library's log file, TORV_OPTIONS settings, last-error text, clock and sleep.
#include "platform/torv_log.h"

#include <errno.h>
#include <limits.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

static const char LOG_NAMING_PREFIX[] = "TORV_LOGFILE=";
static const char LOG_NAMING_FORMAT[] = "TORV_LOGFILE=%s";
static const char LOG_BANNER[] = "TORV 0.31\n";
static const char LOG_COMMAND = 0x13;
static const int OPTION_NAME_LIMIT = 60;

// The game, audio and window threads all log; one lock covers the opening, the flags, and each
// prefix together with its text.
static std::mutex s_log_lock;
static FILE *s_log_file;
static int s_log_started;
static int s_log_flush = 1;
static std::atomic<const char *> s_last_error{"Unknown"};

// ---------------------------------------------------------------------------------------------
// Clock

int64_t torv_time_ms(void)
{
    // Time since boot, suspend included, in whole milliseconds (64 bits never wrap).
    struct timespec ts;
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int torv_time_get(int *seconds, int *microseconds)
{
    int64_t ms = torv_time_ms();
    if (seconds)
        *seconds = (int)(ms / 1000);
    if (microseconds)
        *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

static void sleep_ms(int64_t ms)
{
    struct timespec left;
    left.tv_sec = (time_t)(ms / 1000);
    left.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

void torv_sleep(int seconds, int microseconds)
{
    int64_t start_ms = torv_time_ms();
    int64_t wait_us = (int64_t)seconds * 1000000 + microseconds;
    if (wait_us <= 0)
        return;
    // Sleep to a millisecond short of the deadline, then yield until the clock reaches it.
    int64_t ms = wait_us / 1000;
    sleep_ms(ms < 2 ? ms : ms - 1);
    int64_t deadline_us = start_ms * 1000 + wait_us;
    while (torv_time_ms() * 1000 < deadline_us)
        sched_yield();
}

// ---------------------------------------------------------------------------------------------
// Log file

int torv_log_format_prefix(char *buf, size_t size, int seconds, int microseconds)
{
    return snprintf(buf, size, "[%d:%02d:%02d.%02d] ", seconds / 3600, seconds / 60 % 60,
                    seconds % 60, microseconds / 10000);
}

// Writes prefix and text; the lock is held.
static void write_line_locked(const char *format, va_list ap)
{
    if (!s_log_file)
        return;
    int seconds, microseconds;
    torv_time_get(&seconds, &microseconds);
    char prefix[64];
    torv_log_format_prefix(prefix, sizeof prefix, seconds, microseconds);
    fputs(prefix, s_log_file);
    vfprintf(s_log_file, format, ap);
    if (s_log_flush) {
        fflush(s_log_file);
        fdatasync(fileno(s_log_file));
    }
}

static void write_locked(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void write_locked(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    write_line_locked(format, ap);
    va_end(ap);
}

static int starts_with(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Decides the file on the first call; `named` is the name a naming call gave, or null. The
// lock is held.
static void open_locked(const char *named)
{
    const char *name = getenv("TORV_LOGFILE");
    const char *flags = getenv("TORV_LOGFILE_FLAGS");
    if (name && !*name)
        name = nullptr;
    if (!name)
        name = named;
    s_log_started = 1;
    if (!name || !*name)
        return;
    const char *mode = "w";
    if (starts_with(name, ">>")) {
        name += 2;
        mode = "a";
    } else if (name[0] == '>') {
        name += 1;
    }
    if (flags && *flags)
        mode = flags;
    if (!*name)
        return;
    s_log_file = fopen(name, mode);
    if (!s_log_file)
        return;
    write_locked("Logfile \"%s\" opened\n", name);
    write_locked("%s", LOG_BANNER);
}

void torv_log(const char *format, ...)
{
    std::lock_guard<std::mutex> hold(s_log_lock);
    if (!format) {
        if (s_log_file)
            fclose(s_log_file);
        s_log_file = nullptr;
        s_log_started = 1;
        return;
    }
    va_list ap;
    va_start(ap, format);
    // A naming text carries its file name either as the argument of "TORV_LOGFILE=%s" or
    // literally after the "="; a literal name is never read as a format.
    int naming = starts_with(format, LOG_NAMING_PREFIX);
    int name_in_argument = naming && strcmp(format, LOG_NAMING_FORMAT) == 0;
    if (!s_log_started) {
        const char *named = nullptr;
        if (name_in_argument) {
            va_list copy;
            va_copy(copy, ap);
            named = va_arg(copy, const char *);
            va_end(copy);
        } else if (naming) {
            named = format + strlen(LOG_NAMING_PREFIX);
        }
        open_locked(named);
        if (naming) {
            va_end(ap);
            return;
        }
    }
    if (format[0] == LOG_COMMAND) {
        if (strcmp(format + 1, "FLUSH") == 0)
            s_log_flush = 1;
        else if (strcmp(format + 1, "NOFLUSH") == 0)
            s_log_flush = 0;
    } else if (naming && !name_in_argument) {
        // A later naming text is an ordinary line, written as it stands.
        write_locked("%s", format);
    } else {
        write_line_locked(format, ap);
    }
    va_end(ap);
}

void torv_set_error(const char *text)
{
    torv_log("Error: %s\n", text ? text : "(null)");
    s_last_error.store(text ? text : "Unknown");
}

const char *torv_last_error(void)
{
    return s_last_error.load();
}

// ---------------------------------------------------------------------------------------------
// Options

// The value of TORV_OPTIONS, read once; an empty text when the variable is not set.
static const char *options_text(void)
{
    static const char *text = [] {
        const char *env = getenv("TORV_OPTIONS");
        const char *copy = env ? strdup(env) : nullptr;
        return copy ? copy : "";
    }();
    return text;
}

// The text right after the first "[name:" (the name cut at 60 characters), or null.
static const char *option_value(const char *options, const char *name)
{
    if (!options || !name)
        return nullptr;
    char pattern[OPTION_NAME_LIMIT + 4];
    snprintf(pattern, sizeof pattern, "[%.60s:", name);
    const char *at = strstr(options, pattern);
    return at ? at + strlen(pattern) : nullptr;
}

int torv_option_bool_in(const char *options, const char *name, int default_value)
{
    const char *v = option_value(options, name);
    if (!v)
        return default_value;
    if (starts_with(v, "yes]") || starts_with(v, "on]"))
        return 1;
    if (starts_with(v, "no]") || starts_with(v, "off]"))
        return 0;
    torv_log("unrecognized setting for %s\n", name);
    return default_value;
}

int torv_option_int_in(const char *options, const char *name, int default_value)
{
    const char *v = option_value(options, name);
    if (!v)
        return default_value;
    int negative = 0;
    if (*v == '+' || *v == '-')
        negative = *v++ == '-';
    if (*v < '0' || *v > '9') {
        torv_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    // Digits are gathered in 64 bits; a value outside int is as unreadable as no number.
    int64_t limit = negative ? -(int64_t)INT_MIN : (int64_t)INT_MAX;
    int64_t value = 0;
    for (; *v >= '0' && *v <= '9'; v++) {
        value = value * 10 + (*v - '0');
        if (value > limit) {
            torv_log("unrecognized setting for %s\n", name);
            return default_value;
        }
    }
    return (int)(negative ? -value : value);
}

int torv_option_bool(const char *name, int default_value)
{
    return torv_option_bool_in(options_text(), name, default_value);
}

int torv_option_int(const char *name, int default_value)
{
    return torv_option_int_in(options_text(), name, default_value);
}
