// Rider-info texts: the player's description for the race server, and the server's descriptions
// of the riders, parsed into the network rider tables (race/race_net.h).
//
// The text is "bike|rider skin|bike skin|wheel skin|head skin\nnumber\nname" (an absent skin is
// written empty), or "bike\nnumber\nname" when the full form would not fit. The player's own
// fields come from the settings of the game shell, which reaches this module only through the
// hooks below (the shell sits above the client).
#pragma once

#include "race/race_net.h"

enum {
    NET_RIDER_INFO_SIZE = 982,        // room for the text in the info packet (1023 bytes in all)
    NET_RIDER_INFO_UPDATE_SIZE = 465, // room for it in a reliable info update
};

// The player's seven rider fields as the menus hold them; a null field is written empty.
struct NetRiderFields {
    const char *bike; // bike model
    const char *rider_skin;
    const char *bike_skin;
    const char *wheel_skin;
    const char *head_skin;
    const char *number;
    const char *name;
};

// Fills the player's fields; the game shell installs it at start-up. While it is null every field
// is empty.
extern void (*g_net_rider_fields_reader)(NetRiderFields *fields);

// The local skin lists, by kind.
enum NetSkinKind { NET_SKIN_RIDER = 0, NET_SKIN_BIKE = 1, NET_SKIN_WHEEL = 2, NET_SKIN_HEAD = 3 };

// 1 when `skin` is an entry of the local skin list of that kind; the game shell installs it at
// start-up. Skins from the server become texture file names, so a name that is not one of ours is
// never stored: the rider gets the default skin. While the hook is null every non-empty skin from
// the server is refused that way.
extern int (*g_net_skin_listed)(int kind, const char *skin);

// Writes the player's rider-info text into `buffer` (always terminated): the full form when its
// seven fields plus their six separators are shorter than `size`, else the short form, cut to fit
// when even that is too long.
void net_build_rider_info(char *buffer, int size);

// Fills the rider tables of `slot` (0..159; any other slot is ignored) from a rider-info text,
// which is cut apart in place. A second line sets the race number (its first 3 characters), a
// third the name; the first line gives the bike model and, as far as present, the rider, bike,
// wheel and head skins. Entries for fields the text does not hold keep their values.
void net_parse_rider_info(int slot, char *text);
