// Formatted input over streams: the scanf-style reader every text file is read with.
//
// The reader goes byte by byte through the stream's one-byte pushback, so the byte that stops a
// conversion, or a literal that does not match, is left unread for the next call. Results: the
// number of assigned conversions, or -1 when a literal of the pattern does not match or the input
// ends before the first conversion; callers compare the result with the count they expect.
//
// Conversions: %d %i %o %x %X %f %s %c %[set] %n %%, with a width, "*" (assign nothing) and the
// size letters h, l, ll, L, q. There is no %u, %e, %g or %p.
// - %s and %[ that store must carry a width no larger than their buffer less one ("%15s" into
//   char[16]); a storing string conversion without a width is refused (the call returns there).
// - Integers wrap in 32 bits; "h" stores a short, none an int, "l" a long and "ll", "L" or "q" a
//   long long (the 32-bit value sign-extended).
// - %f stores a float, "l" a double, "ll", "L" or "q" a long double. A number too large for the
//   stored type (infinite once rounded) is no number: the conversion fails and nothing is stored.
#pragma once

#include <stdarg.h>

#include "engine/vfs/stream.h"

enum {
    SCAN_DEFAULT_WIDTH = 1000000,  // width of a conversion that gives none
    SCAN_NO_INT = (int)0x80000000, // stream_read_int when no number could be read
};

// Flags of one conversion.
enum {
    SCAN_SUPPRESS = 1,  // "*": convert, assign nothing
    SCAN_SHORT = 2,     // "h"
    SCAN_LONG = 4,      // "l"
    SCAN_LONGLONG = 8,  // "ll", "L", "q"
    SCAN_HAS_WIDTH = 16 // a width was given
};

int stream_scanf(VfsStream *s, const char *pattern, ...) __attribute__((format(scanf, 2, 3)));
int stream_vscanf(VfsStream *s, const char *pattern, va_list args);
// The same reading over a text in memory, up to its terminator (a line that stream_gets read,
// for files whose entries end with their line): same conversions, same results.
int stream_sscanf(const char *text, const char *pattern, ...) __attribute__((format(scanf, 2, 3)));

// The conversion steps of stream_scanf, storing through the next pointer of `args` unless
// SCAN_SUPPRESS: 1 converted, 0 no number (bytes taken stay taken), -1 end of input at the start.
// The integer base is 0 (from the prefix, as %i), 8, 10 or 16.
int stream_scan_int(VfsStream *s, va_list *args, int base, int width, int flags);
int stream_scan_float(VfsStream *s, va_list *args, int width, int flags);

// The next "%d" value, or SCAN_NO_INT when none could be read.
int stream_read_int(VfsStream *s);
// Skips white space and lines starting with "#"; returns 0.
int stream_skip_comments(VfsStream *s);
