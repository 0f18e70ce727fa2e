// The scene export: "track.pov" with the statue meshes, the statue and billboard unions and the
// ground height field of the loaded track.
#include "editor/editor_export.h"

#include <string.h>

#include <string>
#include <vector>

#include "bike/particle.h"
#include "editor/editor.h"
#include "engine/core/msg.h"
#include "engine/gfx/mesh.h"
#include "engine/image/tex.h"
#include "engine/vfs/stream.h"
#include "race/track.h"
#include "race/track_objects.h"
#include "terrain/terrain.h"

// Writes the loaded track as declarations for a ray tracer, all into one stream whose closing
// decides whether the export succeeded. The mesh pass must run before the statue pass: it fills a
// table pairing model names with the identifiers they were declared under, and the statue pass
// looks its references up there. Billboards and the ground need no table, since a billboard names
// its macro straight from its texture.
static int pov_is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

static std::string pov_identifier(const char *name)
{
    if (!name)
        name = "";
    if (*name == '@')
        name++;
    // The slash itself is kept and turns into the leading "_", so the digit rule below matters
    // just for names without a folder: "9a.png" and "x/9a.png" both give "_9a".
    const char *start = strrchr(name, '/');
    if (!start)
        start = name;
    // Searching from `start` keeps a dot in a folder name from cutting the word: "a.b/c" gives
    // "_c".
    const char *end = strrchr(start, '.');
    if (!end)
        end = start + strlen(start);
    std::string id;
    if (start < end && *start >= '0' && *start <= '9')
        id += '_';
    for (const char *p = start; p < end; p++)
        id += pov_is_alnum(*p) ? *p : '_';
    // an empty word would leave "#declare  = " or "object { }" behind
    if (id.empty())
        id = "_";
    return id;
}

void editor_pov_identifier(VfsStream *s, const char *name)
{
    for (char c : pov_identifier(name))
        stream_putc(s, (unsigned char)c);
}

// A file name inside a quoted scene string: the quote and the escape character escaped, control
// bytes (which no string may hold) written as "_".
static void pov_write_quoted(VfsStream *s, const char *text)
{
    stream_putc(s, '"');
    for (const char *p = text; *p; p++) {
        // Unsigned, so that bytes from 0x80 up are not negative and taken for control bytes; they
        // pass unchanged.
        unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\')
            stream_putc(s, '\\');
        stream_putc(s, c < 0x20 || c == 0x7f ? '_' : c);
    }
    stream_putc(s, '"');
}

// One declared mesh: the model name and the identifier it was declared under.
struct PovMesh {
    // Borrowed from the mesh, not copied, so the table must not outlive the models.
    const char *name;
    std::string id;
};

static const char *pov_model_name(const Statue *st)
{
    // Never null, so callers can hand the result straight to strcmp.
    const char *name = st->model ? mesh_name(st->model) : nullptr;
    return name ? name : "";
}

static const PovMesh *pov_find_mesh(const std::vector<PovMesh> &meshes, const char *name)
{
    // The result points into the vector and goes stale at the next push_back; the statue pass
    // searches when the table is complete.
    for (const PovMesh &m : meshes) {
        if (strcmp(m.name, name) == 0)
            return &m;
    }
    return nullptr;
}

static int pov_id_taken(const std::vector<PovMesh> &meshes, const std::string &id)
{
    for (const PovMesh &m : meshes) {
        if (m.id == id)
            return 1;
    }
    return 0;
}

// The mesh declarations, one per distinct model name in statue order; a name whose identifier an
// earlier one already took gets the first free number appended.
static void pov_write_meshes(VfsStream *s, std::vector<PovMesh> &meshes)
{
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, i);
        if (!st->model || pov_find_mesh(meshes, pov_model_name(st)))
            continue;
        // "a-b.zv" and "a_b.zv" both reduce to "a_b": the first keeps it, the second becomes
        // "a_b_2", or "a_b_3" if a model already holds that.
        std::string base = pov_identifier(pov_model_name(st)), id = base;
        for (int n = 2; pov_id_taken(meshes, id); n++)
            id = base + "_" + std::to_string(n);
        meshes.push_back(PovMesh{pov_model_name(st), id});
        stream_printf(s, "#declare %s = ", id.c_str());
        mesh_write_pov(st->model, s);
    }
}

static void pov_write_statues(VfsStream *s, const std::vector<PovMesh> &meshes)
{
    stream_puts(s, "#declare statues = union {\n");
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *st = (const Statue *)util_array_at(&g_statues, i);
        // The same test as in the mesh pass, so each statue written here has its mesh declared.
        if (!st->model)
            continue;
        const PovMesh *mesh = pov_find_mesh(meshes, pov_model_name(st));
        stream_printf(s, "\tobject {\n\t\t%s\n", mesh ? mesh->id.c_str() : "_");
        const char *texture = st->texture ? tex_name((unsigned)st->texture) : nullptr;
        if (texture) {
            // The length test keeps `texture + n - 4` inside the string; any other ending counts
            // as png.
            size_t n = strlen(texture);
            const char *type = n > 4 && strcmp(texture + n - 4, ".ppm") == 0 ? "ppm" : "png";
            stream_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s ", type);
            pov_write_quoted(s, texture[0] == '@' ? texture + 1 : texture);
            stream_puts(s, "} } scale <1,-1,1> }\n");
        }
        // Written transposed: the scene's matrix takes the image of the x axis first, here r[0],
        // r[3], r[6]. The translation follows, so the statue turns about its own origin.
        const float *r = st->orientation;
        stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1],
                      r[4], r[7], r[2], r[5], r[8]);
        stream_printf(s, "\t\ttranslate <%f,%f,%f>\n", st->x, st->y, st->z);
        stream_puts(s, "\t}\n");
    }
    stream_puts(s, "}\n");
}

static void pov_write_billboards(VfsStream *s)
{
    stream_puts(s, "#declare billboards = union {\n");
    for (int i = 0; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)util_array_at(&g_billboards, i);
        const char *texture = b->texture ? tex_name((unsigned)b->texture) : nullptr;
        if (!texture)
            continue;
        stream_puts(s, "object {\n\t");
        editor_pov_identifier(s, texture);
        stream_printf(s, "()\n\ttranslate <%f,%f,%f>\n}\n", b->x, b->y, b->z);
    }
    stream_puts(s, "}\n");
}

static void pov_write_ground(VfsStream *s, const Terrain *t)
{
    // Mirroring z maps 0..1 to -1..0 and the translation brings it back to 0..1, so the image's
    // rows run the other way.
    stream_puts(s, "#declare ground = height_field {\n\tpng \"terrain.png\"\n"
                   "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n");
    // Heights 0..1 are stretched, then lifted: with a minimum of -2 and a maximum of 6 they become
    // 0..8, then -2..6.
    stream_printf(s, "\tscale <%f,%f,%f>\n", t->world_size, t->max_height - t->min_height,
                  t->world_size);
    stream_printf(s, "\ttranslate <0,%f,0>\n}\n", t->min_height);
}

int editor_export_pov(void)
{
    const Terrain *t = g_terrain;
    VfsStream *s = t ? track_open_for_save("/track.pov", "Can't open 'track.pov'\n") : nullptr;
    if (!s) {
        // the export used to stay silent here while the key showed success
        if (!t)
            msg_print("Can't open 'track.pov'\n");
        g_editor.status = "Can't open 'track.pov'";
        return 0;
    }
    // Without statues the name `statues` is not declared at all, while `billboards` is declared
    // even when empty.
    if (g_statues.count > 0) {
        std::vector<PovMesh> meshes;
        pov_write_meshes(s, meshes);
        pov_write_statues(s, meshes);
    }
    pov_write_billboards(s);
    pov_write_ground(s, t);
    // No write above is checked, so a failed one has to show up here.
    if (!stream_close(s)) {
        msg_print("Can't save 'track.pov'\n");
        g_editor.status = "Can't save 'track.pov'";
        return 0;
    }
    g_editor.status = "Pov!";
    return 1;
}
