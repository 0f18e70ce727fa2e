// Message log: the log line, the ring of the last 1000 lines and the visible-line count.
#include "engine/core/msg.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "platform/torv_log.h"

double g_clock;
int g_msg_lines_setting = 5;

char g_msg_ring[MSG_RING_LINES][MSG_LINE_SIZE];
int g_msg_head;
int g_msg_visible;
double g_msg_show_until;

// Seconds a new message keeps the visible lines before the first one expires.
static const double MSG_FIRST_EXPIRY = 2.0;

void msg_print(const char *text)
{
    if (!text)
        text = "";
    // A coloured message is followed by the attribute reset, so the log's next line is plain.
    const char *suffix = strchr(text, 27) ? "\033[0m" : "";
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        torv_log("%s%s", text, suffix);
    else
        torv_log("%s%s\n", text, suffix);

    int slot = g_msg_head;
    if (slot < 0 || slot >= MSG_RING_LINES)
        slot = 0;
    g_msg_head = slot + 1 < MSG_RING_LINES ? slot + 1 : 0;
    memset(g_msg_ring[slot], 0, MSG_LINE_SIZE);
    memcpy(g_msg_ring[slot], text, n < MSG_LINE_SIZE - 1 ? n : MSG_LINE_SIZE - 1);

    if (g_msg_visible < g_msg_lines_setting)
        g_msg_visible++;
    g_msg_show_until = g_clock + MSG_FIRST_EXPIRY;
}

void msg_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list measure;
    va_copy(measure, ap);
    int n = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        va_end(ap);
        msg_print("");
        return;
    }
    std::vector<char> text((size_t)n + 1);
    vsnprintf(text.data(), text.size(), format, ap);
    va_end(ap);
    msg_print(text.data());
}

const char *msg_get_line(int age)
{
    if (age < 1 || age > MSG_RING_LINES)
        return nullptr;
    int head = g_msg_head >= 0 && g_msg_head < MSG_RING_LINES ? g_msg_head : 0;
    // Kept non-negative before the modulo: C++'s % of a negative number is negative.
    return g_msg_ring[(head - age + MSG_RING_LINES) % MSG_RING_LINES];
}

void msg_clear_ring(void)
{
    for (int i = 0; i < MSG_RING_LINES; i++)
        g_msg_ring[i][0] = 0;
}
