// Skin lists built from the names of the file index.
#include "engine/image/tex_skins.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/vfs/vfs.h"

static bool tex_ends_with(const char *text, size_t len, const char *suffix)
{
    size_t n = strlen(suffix);
    return len >= n && memcmp(text + len - n, suffix, n) == 0;
}

// Whether a name is a skin texture (a ".png" or ".png.scram" that is no normal or specular
// map), and the length of the name without that extension.
static bool tex_skin_stem(const char *name, size_t *stem)
{
    size_t len = strlen(name);
    if (tex_ends_with(name, len, ".png.scram")) {
        *stem = len - strlen(".png.scram");
        return !tex_ends_with(name, len, "_norm.png.scram") &&
               !tex_ends_with(name, len, "_spec.png.scram");
    }
    if (tex_ends_with(name, len, ".png")) {
        *stem = len - strlen(".png");
        return !tex_ends_with(name, len, "_norm.png") && !tex_ends_with(name, len, "_spec.png");
    }
    return false;
}

// Appends to both lists or to neither, so that entry i always names the skin of label i.
static void tex_append_skin(DynArray *names, DynArray *labels, const char *name, const char *label)
{
    if (!util_array_append(names, &name))
        return;
    if (!util_array_append(labels, &label))
        names->count--;
}

void tex_list_skins(DynArray *names, DynArray *labels, const char *prefix)
{
    if (!names->data)
        util_array_init(names, (int)sizeof(char *));
    if (!labels->data)
        util_array_init(labels, (int)sizeof(char *));
    util_array_clear(names);
    util_array_clear(labels);

    tex_append_skin(names, labels, nullptr, util_intern_string("default"));
    if (!prefix)
        return;
    const size_t prefix_len = strlen(prefix);

    const char *const *files = vfs_list_files();
    for (size_t i = 0; files && files[i]; i++) {
        const char *file = files[i];
        size_t stem;
        if (!tex_skin_stem(file, &stem))
            continue;
        const char *slash = strrchr(file, '/');
        const char *base = slash ? slash + 1 : file;
        size_t base_offset = (size_t)(base - file);
        if (stem < base_offset + prefix_len || strncmp(base, prefix, prefix_len) != 0)
            continue;

        // "@" and the indexed name without ".scram": the stream layer finds the scrambled
        // form through its fallback.
        size_t len = strlen(file);
        if (tex_ends_with(file, len, ".scram"))
            len -= strlen(".scram");
        char *scratch = (char *)util_xmalloc(len + 2);
        snprintf(scratch, len + 2, "@%.*s", (int)len, file);
        const char *name = util_intern_string(scratch);
        size_t label_len = stem - base_offset - prefix_len;
        memcpy(scratch, base + prefix_len, label_len);
        scratch[label_len] = 0;
        const char *label = util_intern_string(scratch);
        free(scratch);
        tex_append_skin(names, labels, name, label);
    }
}
