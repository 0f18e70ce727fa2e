// Skin lists: the skin textures of one family (rider body, helmet, a bike model, wheels) found
// in the game data, as "@" names with the short labels the setup menu shows for them.
#pragma once

#include "engine/core/util.h"

// Rebuilds two parallel lists of char* for the skins whose file base name starts with `prefix`:
// entry i of `names` is the "@" name of a skin texture (a trailing ".scram" removed) and entry
// i of `labels` its label (the base name without the prefix and ".png"). Entry 0 is the default
// skin: name null, label "default". Normal and specular maps ("_norm.png", "_spec.png") are
// never skins. Lists without storage are created; the texts are pooled and never freed.
void tex_list_skins(DynArray *names, DynArray *labels, const char *prefix);
