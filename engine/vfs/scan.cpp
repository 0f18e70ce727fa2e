// Formatted input over streams: the pattern walk of stream_scanf and its integer and floating
// scanners, reading byte by byte through the stream's pushback.
#include "engine/vfs/scan.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// ---------------------------------------------------------------------------------------------
// Bytes: to peek is to look at the next byte without consuming it (it waits in the pushback),
// to take is to consume the byte just peeked.

static inline int scan_peek(VfsStream *s)
{
    return s->pushback >= 0 ? s->pushback : stream_peekc(s);
}

static inline void scan_take(VfsStream *s)
{
    if (s->pushback >= 0)
        s->pushback = -1;
    else
        stream_getc(s);
}

// Bytes consumed from the data so far; a byte waiting in the pushback is not consumed yet.
static inline int scan_consumed(const VfsStream *s)
{
    return s->pos - (s->pushback >= 0 ? 1 : 0);
}

// White space of the default locale, whatever locale the process runs in.
static inline bool scan_is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static void scan_skip_space(VfsStream *s)
{
    for (;;) {
        int c = scan_peek(s);
        if (c < 0 || !scan_is_space(c))
            return;
        scan_take(s);
    }
}

// Value of a digit in bases up to 36, or -1.
static inline int scan_digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

// The start of a number: false at the end of input; otherwise takes a "-" or "+" (one byte
// of the width) and tells whether it was "-".
static bool scan_take_sign(VfsStream *s, int *width, bool *negative)
{
    int c = scan_peek(s);
    if (c < 0)
        return false;
    *negative = c == '-';
    if (c == '-' || c == '+') {
        scan_take(s);
        (*width)--;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Integer scanner

int stream_scan_int(VfsStream *s, va_list *args, int base, int width, int flags)
{
    if (width <= 0)
        width = SCAN_DEFAULT_WIDTH;
    bool negative;
    if (!scan_take_sign(s, &width, &negative))
        return -1;
    bool digits = false;
    if (base == 0) {
        int c = width > 0 ? scan_peek(s) : -1;
        if (c >= '1' && c <= '9') {
            base = 10;
        } else if (c == '0') {
            // The 0 is a digit of an octal number until an x makes it a prefix.
            scan_take(s);
            width--;
            digits = true;
            base = 8;
            c = width > 0 ? scan_peek(s) : -1;
            if (c == 'x' || c == 'X') {
                scan_take(s);
                width--;
                base = 16;
                digits = false;
            }
        } else {
            return 0;
        }
    }
    // Unsigned arithmetic, so that an overlong number wraps in 32 bits instead of overflowing.
    uint32_t value = 0;
    while (width > 0) {
        int d = scan_digit_value(scan_peek(s));
        if (d < 0 || d >= base)
            break;
        value = value * (uint32_t)base + (uint32_t)d;
        scan_take(s);
        width--;
        digits = true;
    }
    if (!digits)
        return 0;
    if (negative)
        value = 0u - value;
    if (!(flags & SCAN_SUPPRESS)) {
        int32_t v = (int32_t)value;
        if (flags & SCAN_SHORT)
            *va_arg(*args, short *) = (short)(int16_t)(uint16_t)value;
        else if (flags & SCAN_LONGLONG)
            *va_arg(*args, long long *) = v;
        else if (flags & SCAN_LONG)
            *va_arg(*args, long *) = v;
        else
            *va_arg(*args, int *) = v;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Floating scanner

// Decimal exponents beyond this give infinity or zero for every mantissa the width allows, so
// longer exponents are held there instead of overflowing.
static const int64_t SCAN_EXPONENT_CAP = 100000;

// 10^k in extended precision, by the binary digits of k.
static long double scan_power_of_ten(int64_t k)
{
    static const long double big[] = {1e2048L, 1e1024L, 1e512L, 1e256L};
    static const double mid[] = {1e128, 1e64, 1e32, 1e16};
    static const float small[] = {1e8f, 1e4f, 1e2f, 1e1f};
    long double p = 1.0L;
    while (k > 4095) {
        p *= 1e4096L;
        k -= 4096;
    }
    for (int bit = 11; bit >= 0; bit--) {
        if (!(k & ((int64_t)1 << bit)))
            continue;
        if (bit >= 8)
            p *= big[11 - bit];
        else if (bit >= 4)
            p *= (long double)mid[7 - bit];
        else
            p *= (long double)small[3 - bit];
    }
    return p;
}

int stream_scan_float(VfsStream *s, va_list *args, int width, int flags)
{
    if (width <= 0)
        width = SCAN_DEFAULT_WIDTH;
    bool negative;
    if (!scan_take_sign(s, &width, &negative))
        return -1;
    long double mantissa = 0.0L;
    int64_t exponent = 0;
    int c = -1;
    bool digits = false, point = false;
    while (width > 0) {
        c = scan_peek(s);
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10.0L + (long double)(c - '0');
            if (point)
                exponent--;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        digits = true;
        scan_take(s);
        width--;
    }
    if (width > 0 && ((c = scan_peek(s)) == 'e' || c == 'E')) {
        scan_take(s);
        width--;
        bool exp_negative = false;
        c = width > 0 ? scan_peek(s) : -1;
        if (c == '-' || c == '+') {
            exp_negative = c == '-';
            scan_take(s);
            width--;
        }
        int64_t e = 0;
        while (width > 0 && (c = scan_peek(s)) >= '0' && c <= '9') {
            e = e * 10 + (c - '0');
            if (e > SCAN_EXPONENT_CAP)
                e = SCAN_EXPONENT_CAP;
            scan_take(s);
            width--;
        }
        exponent += exp_negative ? -e : e;
    }
    if (!digits)
        return 0;

    long double value = 0.0L;
    if (mantissa != 0.0L) {
        int64_t k = exponent < 0 ? -exponent : exponent;
        long double p = scan_power_of_ten(k);
        value = exponent >= 0 ? mantissa * p : mantissa * (1.0L / p);
    }
    if (negative)
        value = -value;

    // A value that does not fit the stored type is refused rather than stored as infinity.
    if (flags & SCAN_LONGLONG) {
        if (!isfinite(value))
            return 0;
        if (!(flags & SCAN_SUPPRESS))
            *va_arg(*args, long double *) = value;
    } else if (flags & SCAN_LONG) {
        double v = (double)value;
        if (!isfinite(v))
            return 0;
        if (!(flags & SCAN_SUPPRESS))
            *va_arg(*args, double *) = v;
    } else {
        float v = (float)value;
        if (!isfinite(v))
            return 0;
        if (!(flags & SCAN_SUPPRESS))
            *va_arg(*args, float *) = v;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Pattern walk

// The members of a "[" set, from the pattern text after the "[" (and after a leading "^").
// Pattern bytes count as signed values, so bytes above 0x7F are members of nothing. Returns
// the pattern position after the closing "]", or at the end of the pattern when there is none.
static const char *scan_parse_set(const char *p, bool member[128], bool *closed)
{
    for (int i = 0; i < 128; i++)
        member[i] = false;
    bool first = true;
    while (*p && (first || *p != ']')) {
        int lo = (signed char)p[0], hi = lo;
        if (p[1] == '-' && p[2] && p[2] != ']') {
            hi = (signed char)p[2];
            p += 3;
        } else {
            p += 1;
        }
        if (lo > hi) {
            int t = lo;
            lo = hi;
            hi = t;
        }
        for (int v = lo < 0 ? 0 : lo; v <= hi; v++)
            member[v] = true;
        first = false;
    }
    *closed = *p == ']';
    return *closed ? p + 1 : p;
}

int stream_vscanf(VfsStream *s, const char *pattern, va_list args_in)
{
    va_list args;
    va_copy(args, args_in);
    int result = 0;
    const int start = scan_consumed(s);
    const char *p = pattern;
    // What a conversion returns when the input ends before it.
#define SCAN_AT_END (result > 0 ? result : -1)
#define SCAN_RETURN(value)                                                                         \
    do {                                                                                           \
        int ret_ = (value);                                                                        \
        va_end(args);                                                                              \
        return ret_;                                                                               \
    } while (0)

    while (*p) {
        if (scan_is_space((unsigned char)*p)) {
            scan_skip_space(s);
            p++;
            continue;
        }
        if (*p != '%') {
            int c = scan_peek(s);
            if (c < 0 || c != (int)(signed char)*p)
                SCAN_RETURN(-1);
            scan_take(s);
            p++;
            continue;
        }

        // A conversion: width, "*" and size letters in any order, then its character.
        p++;
        int flags = 0;
        int width = 0;
        for (;; p++) {
            if (*p >= '0' && *p <= '9') {
                if (width < SCAN_DEFAULT_WIDTH)
                    width = width * 10 + (*p - '0');
            } else if (*p == '*') {
                flags |= SCAN_SUPPRESS;
            } else if (*p == 'h') {
                flags |= SCAN_SHORT;
            } else if (*p == 'l') {
                flags |= (flags & SCAN_LONG) ? SCAN_LONGLONG : SCAN_LONG;
            } else if (*p == 'L' || *p == 'q') {
                flags |= SCAN_LONGLONG;
            } else {
                break;
            }
        }
        if (width > SCAN_DEFAULT_WIDTH)
            width = SCAN_DEFAULT_WIDTH;
        if (width > 0)
            flags |= SCAN_HAS_WIDTH;
        const char conv = *p;
        const bool store = !(flags & SCAN_SUPPRESS);
        bool counts = true;

        switch (conv) {
        case '%': {
            int c = scan_peek(s);
            if (c != '%')
                SCAN_RETURN(-1);
            scan_take(s);
            counts = false;
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'f': {
            scan_skip_space(s);
            if (scan_peek(s) < 0)
                SCAN_RETURN(SCAN_AT_END);
            int r;
            if (conv == 'f') {
                r = stream_scan_float(s, &args, width, flags);
            } else {
                int base = conv == 'd' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
                r = stream_scan_int(s, &args, base, width, flags);
            }
            if (r < 0)
                SCAN_RETURN(SCAN_AT_END);
            if (r == 0)
                SCAN_RETURN(result);
            break;
        }
        case 's': {
            // Text is never stored without a bound.
            if (store && !(flags & SCAN_HAS_WIDTH))
                SCAN_RETURN(result);
            scan_skip_space(s);
            if (scan_peek(s) < 0)
                SCAN_RETURN(SCAN_AT_END);
            char *dst = store ? va_arg(args, char *) : nullptr;
            int n = width > 0 ? width : SCAN_DEFAULT_WIDTH;
            for (; n > 0; n--) {
                int c = scan_peek(s);
                if (c < 0 || scan_is_space(c))
                    break;
                if (dst)
                    *dst++ = (char)c;
                scan_take(s);
            }
            if (dst)
                *dst = 0;
            break;
        }
        case 'c': {
            char *dst = store ? va_arg(args, char *) : nullptr;
            int n = width > 0 ? width : 1;
            for (; n > 0; n--) {
                int c = scan_peek(s);
                if (c < 0)
                    SCAN_RETURN(SCAN_AT_END);
                if (dst)
                    *dst++ = (char)c;
                scan_take(s);
            }
            break;
        }
        case '[': {
            const char *q = p + 1;
            bool negate = false;
            if (*q == '^') {
                negate = true;
                q++;
            }
            bool member[128], closed;
            const char *after = scan_parse_set(q, member, &closed);
            if (store && !(flags & SCAN_HAS_WIDTH))
                SCAN_RETURN(result);
            if (scan_peek(s) < 0)
                SCAN_RETURN(SCAN_AT_END);
            char *dst = store ? va_arg(args, char *) : nullptr;
            int n = width > 0 ? width : SCAN_DEFAULT_WIDTH;
            int matched = 0;
            for (; n > 0; n--) {
                int c = scan_peek(s);
                if (c < 0)
                    break;
                bool in = c < 128 && member[c];
                if (in == negate)
                    break;
                if (dst)
                    *dst++ = (char)c;
                scan_take(s);
                matched++;
            }
            if (matched == 0)
                SCAN_RETURN(result);
            if (dst)
                *dst = 0;
            if (!closed)
                SCAN_RETURN(result);
            // Continue after the set; the loop's step below moves past the last byte read.
            p = after - 1;
            break;
        }
        case 'n': {
            int consumed = scan_consumed(s) - start;
            if (store) {
                if (flags & SCAN_SHORT)
                    *va_arg(args, short *) = (short)consumed;
                else
                    *va_arg(args, int *) = consumed;
            }
            counts = false;
            break;
        }
        default:
            // No such conversion, or the pattern ended after "%".
            SCAN_RETURN(result);
        }
        if (counts && store)
            result++;
        p++;
    }
    SCAN_RETURN(result);
#undef SCAN_AT_END
#undef SCAN_RETURN
}

int stream_scanf(VfsStream *s, const char *pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    int r = stream_vscanf(s, pattern, args);
    va_end(args);
    return r;
}

int stream_sscanf(const char *text, const char *pattern, ...)
{
    // A stream over the text: the scanner then behaves exactly as it does on a file.
    size_t length = strlen(text);
    if (length > (size_t)STREAM_NO_LIMIT - 1)
        length = (size_t)STREAM_NO_LIMIT - 1;
    // fmemopen wants at least one byte; the limit keeps the terminator out of the data
    FILE *f = fmemopen(const_cast<char *>(text), length + 1, "r");
    if (!f)
        return -1;
    VfsStream *s = (VfsStream *)calloc(1, sizeof(VfsStream));
    if (!s) {
        fclose(f);
        return -1;
    }
    s->file = f;
    s->limit = (int)length;
    s->pushback = -1;
    va_list args;
    va_start(args, pattern);
    int r = stream_vscanf(s, pattern, args);
    va_end(args);
    stream_close(s);
    return r;
}

int stream_read_int(VfsStream *s)
{
    int value = 0;
    return stream_scanf(s, "%d", &value) == 1 ? value : SCAN_NO_INT;
}

int stream_skip_comments(VfsStream *s)
{
    int count;
    do {
        count = 0;
        stream_scanf(s, " #%*[^\n]%n", &count);
    } while (count > 0);
    return 0;
}
