// The platform window with its OpenGL context, and the message box.
#pragma once

// The window record; opaque to the game, which keeps the pointer in g_window.
struct TorvWindow;

enum { TORV_MESSAGE_BOX_LIMIT = 1023 };  // characters of a message box text; the rest is cut

// Deletes the window's OpenGL context and destroys the window; null does nothing.
void torv_gl_window_destroy(TorvWindow *window);

// Formats the text (at most 1023 characters), writes title and text to the standard error
// stream and the log, and shows a modal box with an OK button unless TORV_OPTIONS holds
// "[messagebox:no]". Returns the button pressed (1, OK).
int torv_message_box(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));
