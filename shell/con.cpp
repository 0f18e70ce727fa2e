// Console: the input line and the scrolling of the console page's message list.
#include "shell/con.h"

#include "shell/menu.h"

static char con_line[CON_LINE_LEN + 1];
UiTextField g_console_field = {"> ", CON_LINE_LEN, con_line, 0, 1, {-1, -1, -1, -1}};
int g_console_scroll;

void con_edit_line(int key)
{
    if (key == g_menu_keys[MENU_KEY_PAGE_UP]) {
        if (g_console_scroll < CON_SCROLL_MAX)
            g_console_scroll++;
    } else if (key == g_menu_keys[MENU_KEY_PAGE_DOWN]) {
        if (g_console_scroll > 0)
            g_console_scroll--;
    } else {
        ui_text_key(&g_console_field, key);
    }
}
