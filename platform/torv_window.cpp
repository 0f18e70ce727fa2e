// The platform window and the message box, in their least form: no window is ever opened, and
// the box writes its text to the standard error stream and the log.
#include "platform/torv_window.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/torv_log.h"

struct TorvWindow {
    void *native_window;
    void *gl_context;
};

void torv_gl_window_destroy(TorvWindow *window)
{
    if (!window)
        return;
    if (window->gl_context)
        torv_log("Deleting OpenGL context\n");
    free(window);
}

int torv_message_box(const char *title, const char *format, ...)
{
    char text[TORV_MESSAGE_BOX_LIMIT + 9];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, TORV_MESSAGE_BOX_LIMIT + 1, format, ap);
    va_end(ap);
    // One line on stderr and in the log, whether or not the text brought its own newline.
    size_t n = strlen(text);
    const char *end = (n > 0 && text[n - 1] == '\n') ? "" : "\n";
    fprintf(stderr, "%s: %s%s", title ? title : "", text, end);
    torv_log("Message box \"%s\": %s%s", title ? title : "", text, end);
    return 1;
}
