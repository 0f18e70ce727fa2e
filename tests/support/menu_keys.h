// Test support: the platform key codes that the menu tests give the twelve menu keys, in the
// order of g_menu_keys; none of them is a character that a text field takes.
#pragma once

#include "engine/ui/ui.h"

enum {
    K_UP = 0x1001,
    K_DOWN,
    K_LEFT,
    K_RIGHT,
    K_ENTER,
    K_KP_ENTER,
    K_ESC,
    K_PAUSE,
    K_MOUSE,
    K_MOUSE_RIGHT,
    K_PAGE_UP,
    K_PAGE_DOWN,
};

// Gives the menu keys the codes above (guard g_menu_keys around it).
inline void test_set_menu_keys(void)
{
    for (int i = 0; i < MENU_KEY_COUNT; i++)
        g_menu_keys[i] = K_UP + i;
}
