// Models: the ".zv" reader (two versions and the headerless legacy form, bone weights) and the
// cache of models by name with their "_lod" levels of detail and load generations.
//
// A ".zv" file is text read token by token: "ZV1", or "ZV2" with a bone count and one word, then
// part blocks back to back until one can't be read — shininess, alpha, r, g, b, vertex count N,
// triangle count T, N vertices (position, normal, u, v, and with bones one weight per bone) and
// T triangles of three vertex indices. A file without the magic holds one bare part: N, T,
// the vertices and the triangles.
//
// Race start changes g_model_generation and purges; g_debug_level (engine/core/util.h) adds log lines.
#pragma once

#include "engine/core/util.h"
#include "engine/gfx/mesh.h"

struct VfsStream;

enum {
    MODEL_MAX_BONES = MESH_MAX_BONES, // bones a model may weight its vertices to
    MODEL_MAX_COUNT = 1 << 24,        // most vertices or triangles of one part
    MODEL_WORD_SIZE = 1024,           // room for the word after the bone count
};

extern DynArray g_models;      // the first part of every cached model, in the order loaded
extern int g_model_generation; // the current load generation; race start changes it

// Reads a model file: the first part of its chain, or null when the file can't be opened, has an
// unknown version or an unreadable header, or its first part can't be read. Parts get their
// display lists as mesh_compile_list decides.
Mesh *model_read_file(const char *name);
// Reads one part block with `bone_count` weights per vertex and compiles it; null when the block
// can't be read completely (nothing of it stays allocated).
Mesh *model_read_mesh(VfsStream *stream, const char *name, int bone_count);
// CPU only: the same readers without display lists (tools, tests, checks of files).
Mesh *model_parse_file(const char *name);
Mesh *model_parse_mesh(VfsStream *stream, const char *name, int bone_count);

// The cached model of that name, or the model newly read with its levels of detail; null when it
// can't be read (nothing is cached then, so a later call looks again). Stamps the current
// generation.
Mesh *model_get(const char *name);
// Frees every cached model stamped neither 0 nor with the current generation.
void model_purge_unused(void);
// Frees a model with all its levels of detail, parts and display lists.
void model_free(Mesh *model);
