// The file system's naming layer: base directories, the file index of plain files and ".vok"
// archive members, renames, the user folder and the start-up check of the game data.
//
// Base directories, in order: the user folder ($XDG_DATA_HOME/Kestrun/, by default
// ~/.local/share/Kestrun/), then $KQ_HOME/ or, when KQ_HOME is not set, the program's folder.
// Names are case-sensitive on Linux: direct probes of a base directory find a file only with
// its exact name, while the index (built once) finds names without regard to ASCII case, so a
// file created after the index was built is found only under its exact name.
//
// Calls against the subsystem order: none (the log and messages are the platform's and the
// engine's own).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/util.h"

// One indexed file or archive member.
struct FileIndexEntry {
    char *path;   // the physical file holding the data (members share their archive's string)
    char *name;   // relative to the base directory, "/" between parts, letter case as found
    int offset;   // of the data within the physical file (0 for plain files)
    int size;     // data size in bytes (plain files: at indexing time)
    int priority; // plain files: base directory; members: base directory count + archive rank
};

// One member for the archive writer.
struct VfsPackMember {
    const char *name;
    const void *data;
    size_t size;
};

enum {
    VFS_MAX_BASE_DIRS = 2,
    VFS_GAME_DATA_CHECK_BYTES = 1 << 20, // how much of "zzzz.vok" the start-up check digests
};

// The file index, sorted by name without regard to case, then by priority; built once.
extern DynArray g_vfs_index;

// The expected RIPEMD-160 of the first MiB of "zzzz.vok" as 40 hexadecimal digits. The
// program that calls vfs_init defines it (the game from a source file generated at build
// time with "vokpack digest"; tests with their own value).
extern const char g_vfs_game_data_digest[];

// Joins two texts, turning "\" into "/" and collapsing runs of "/"; null when either is null
// or memory runs out. The caller frees the result.
char *vfs_join_path(const char *a, const char *b);
// Base directory n (ending in "/"), or null; builds the list on first use.
const char *vfs_base_dir(int n);
// Makes every parent directory of a path (not its last component); failures are ignored.
void vfs_make_parent_dirs(const char *path);
// Builds the index and the name list on the first call only; 1, or 0 when the name list
// could not be allocated.
int vfs_build_index(void);
// Position of the first entry whose name equals `name` without regard to case, or -1.
int vfs_index_find(const char *name);
// Entry n of the index, or null.
const FileIndexEntry *vfs_index_entry(int n);
// Compares names position by position as signed bytes with ASCII capitals lowered.
int vfs_name_compare(const char *a, const char *b);
// The distinct index names (equal without regard to case count once), null-terminated;
// never null (empty when the index could not be listed).
const char *const *vfs_list_files(void);
// Writes entry n as "name -> path", cut to size - 1 characters; 1, or 0 for no such entry.
int vfs_describe_entry(int n, char *buffer, int size);
// The relative part of an "@" name as the file system uses it: backslashes turned into "/"; null when
// it starts with "/" or holds a ".." component (or memory runs out). The caller frees it.
char *vfs_clean_name(const char *rel);
// Renames a file ("@" names are in base directory 0); never replaces an existing file.
// 1 on success, 0 on failure.
int vfs_rename(const char *old_name, const char *new_name);
// Creates the user folder and shows it in the desktop's file manager (without waiting).
void vfs_open_user_folder(void);
// The file:// URL of a folder path, percent-encoded; the caller frees it (null without memory).
char *vfs_folder_url(const char *path);
// Start-up: creates the user folder, names the log file in it and checks the game data;
// 1 when an intact "zzzz.vok" was found.
int vfs_init(void);
// 1 when the file is an archive the index can read: its header lists members up to the "-"
// line (members whose data lies past the end of the file are allowed, the index leaves them
// out); 0 for a file that is missing or holds anything else.
int vfs_is_archive(const char *path);
// RIPEMD-160 of the first MiB of a file (all of it when shorter); 1, or 0 when it can't be read.
int vfs_digest_game_data(const char *path, uint8_t digest[20]);
// Writes a ".vok" archive holding the members in byte order of their names (so the same
// members always give the same bytes), through a temporary file renamed into place.
// 1 on success; 0 for a bad or repeated name, sizes past 2^31 - 1 in all, or a write error.
int vfs_pack_archive(const char *path, const VfsPackMember *members, int count);
// Forgets the base directories, the index and the name list; the next use rebuilds them
// (for tests, which point the base directories elsewhere between cases).
void vfs_reset(void);
