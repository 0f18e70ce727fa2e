// The player's rider-info text and the parsing of the server's rider infos into the rider tables.
#include "net/net_rider.h"

#include <stdio.h>
#include <string.h>

#include "engine/core/util.h"

void (*g_net_rider_fields_reader)(NetRiderFields *fields);
int (*g_net_skin_listed)(int kind, const char *skin);

static const char *or_empty(const char *text)
{
    return text ? text : "";
}

void net_build_rider_info(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    NetRiderFields f = {};
    if (g_net_rider_fields_reader)
        g_net_rider_fields_reader(&f);
    const char *bike = or_empty(f.bike), *number = or_empty(f.number), *name = or_empty(f.name);
    const char *rider_skin = or_empty(f.rider_skin), *bike_skin = or_empty(f.bike_skin);
    const char *wheel_skin = or_empty(f.wheel_skin), *head_skin = or_empty(f.head_skin);
    size_t total = strlen(bike) + strlen(rider_skin) + strlen(bike_skin) + strlen(wheel_skin) +
                   strlen(head_skin) + strlen(number) + strlen(name) + 6;
    if (total < (size_t)size)
        snprintf(buffer, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", bike, rider_skin, bike_skin,
                 wheel_skin, head_skin, number, name);
    else
        snprintf(buffer, (size_t)size, "%s\n%s\n%s", bike, number, name);
}

// A skin the server names, as it may be stored: empty stays empty (the default skin), a name of
// our own skin lists is kept, anything else becomes null (the default skin as well).
static const char *checked_skin(int kind, const char *skin)
{
    if (!skin[0])
        return util_intern_string(skin);
    if (g_net_skin_listed && g_net_skin_listed(kind, skin))
        return util_intern_string(skin);
    return nullptr;
}

void net_parse_rider_info(int slot, char *text)
{
    if (slot < 0 || slot >= MAX_RIDERS || !text)
        return;
    char *line_end = strchr(text, '\n');
    if (line_end) {
        *line_end = 0;
        char *number = line_end + 1;
        char *number_end = strchr(number, '\n');
        if (number_end)
            *number_end = 0;
        snprintf(g_net_rider_number[slot], sizeof g_net_rider_number[slot], "%.*s",
                 (int)NET_NUMBER_CHARS, number);
        if (number_end) {
            char *name = number_end + 1;
            char *name_end = strchr(name, '\n');
            if (name_end)
                *name_end = 0;
            g_net_rider_name[slot] = util_intern_string(name);
        }
    }

    // Bike model, then the four skins in the order the text gives them.
    char *fields[5];
    int count = 0;
    char *p = text;
    fields[count++] = p;
    while (count < 5 && (p = strchr(p, '|')) != nullptr) {
        *p++ = 0;
        fields[count++] = p;
    }
    if (count == 5) {
        char *end = strchr(fields[4], '|');
        if (end)
            *end = 0;
    }
    g_net_rider_bike[slot] = util_intern_string(fields[0]);
    const char **skins[4] = {&g_net_rider_skin[slot], &g_net_bike_skin[slot],
                             &g_net_wheel_skin[slot], &g_net_head_skin[slot]};
    const int kinds[4] = {NET_SKIN_RIDER, NET_SKIN_BIKE, NET_SKIN_WHEEL, NET_SKIN_HEAD};
    for (int i = 1; i < count; i++)
        *skins[i - 1] = checked_skin(kinds[i - 1], fields[i]);
}
