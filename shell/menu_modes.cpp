// The video-mode list built at start-up from the platform's display modes.
#include "shell/menu_modes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/core/util.h"
#include "platform/torv_display.h"
#include "shell/cfg.h"

int (*g_video_mode_sizes)[2];
// The item texts: one block of names, so the choice's item list can point into it.
static char **s_mode_names;

void menu_free_video_modes(void)
{
    if (s_mode_names)
        for (int i = 2; i < g_video_mode_choice.count; i++)
            free(s_mode_names[i]);
    free(s_mode_names);
    free(g_video_mode_sizes);
    s_mode_names = nullptr;
    g_video_mode_sizes = nullptr;
    g_video_mode_choice.items = nullptr;
    g_video_mode_choice.count = 0;
}

void menu_build_video_modes_from(const TorvDisplayMode *modes)
{
    int current = g_video_mode_choice.current;
    menu_free_video_modes();
    int n = 2;
    for (int i = 0; modes && modes[i].width; i++)
        n += modes[i].bits == modes[0].bits;
    // Separate arrays sized by their own element types: the names need room of their own
    // whatever the pointer size.
    s_mode_names = (char **)util_xmalloc(sizeof(char *) * (size_t)n);
    g_video_mode_sizes = (int(*)[2])util_xmalloc(sizeof(int[2]) * (size_t)n);
    s_mode_names[0] = (char *)"Default Fullscreen";
    s_mode_names[1] = (char *)"Windowed";
    memset(g_video_mode_sizes, 0, sizeof(int[2]) * 2);
    int k = 2;
    for (int i = 0; modes && modes[i].width; i++) {
        if (modes[i].bits != modes[0].bits)
            continue;
        char text[32];
        snprintf(text, sizeof text, "%dx%d", modes[i].width, modes[i].height);
        s_mode_names[k] = (char *)util_xmalloc(strlen(text) + 1);
        memcpy(s_mode_names[k], text, strlen(text) + 1);
        g_video_mode_sizes[k][0] = modes[i].width;
        g_video_mode_sizes[k][1] = modes[i].height;
        k++;
    }
    g_video_mode_choice.items = (const char *const *)s_mode_names;
    g_video_mode_choice.count = n;
    g_video_mode_choice.current = current >= 0 && current < n ? current : 0;
}

void menu_build_video_modes(void)
{
    menu_build_video_modes_from(torv_display_modes_get());
}
