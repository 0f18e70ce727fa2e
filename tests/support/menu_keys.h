// Test support: platform key codes for the twelve menu keys, none of them a character that a text
// field takes, so a test can tell menu keys from typing.
#pragma once

#include "engine/ui/ui.h"

// In the order of g_menu_keys.
enum TestMenuKey {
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

// Gives every menu key its test code.
inline void test_set_menu_keys(void)
{
    for (int i = 0; i < MENU_KEY_COUNT; i++)
        g_menu_keys[i] = K_UP + i;
}
