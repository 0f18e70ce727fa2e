// The file system's naming layer: base directories, the file index of plain files and ".vok"
// archive members, renames, the user folder, the game-data digest and the archive writer.
//
// The file system's own allocations never take the fatal path: a path that cannot be made
// fails its operation, an entry that cannot be kept is dropped.
#include "engine/vfs/vfs.h"

#include <SDL2/SDL_misc.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/core/msg.h"
#include "engine/core/rmd160.h"

DynArray g_vfs_index = {nullptr, 0, 0, (int)sizeof(FileIndexEntry)};

static char *s_base_dirs[VFS_MAX_BASE_DIRS];
static int s_base_count;
static int s_base_built;
static int s_index_built;
static const char **s_name_list;
static const char *const EMPTY_LIST[1] = {nullptr};

// Directory scans go no deeper than this (symbolic links are not followed, so only
// unusual mounts could nest further).
static const int MAX_SCAN_DEPTH = 64;

// ---------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------

char *vfs_join_path(const char *a, const char *b)
{
    if (!a || !b)
        return nullptr;
    size_t la = strlen(a), lb = strlen(b);
    char *out = (char *)malloc(la + lb + 1);
    if (!out)
        return nullptr;
    size_t n = 0;
    for (const char *part : {a, b})
        for (const char *p = part; *p; p++) {
            char c = *p == '\\' ? '/' : *p;
            if (c == '/' && n > 0 && out[n - 1] == '/')
                continue;
            out[n++] = c;
        }
    out[n] = 0;
    return out;
}

char *vfs_clean_name(const char *rel)
{
    if (!rel)
        return nullptr;
    char *out = strdup(rel);
    if (!out)
        return nullptr;
    for (char *p = out; *p; p++)
        if (*p == '\\')
            *p = '/';
    if (out[0] == '/') {
        free(out);
        return nullptr;
    }
    for (const char *p = out; *p;) {
        const char *end = strchr(p, '/');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') {
            free(out);
            return nullptr;
        }
        p += len;
        if (*p == '/')
            p++;
    }
    return out;
}

void vfs_make_parent_dirs(const char *path)
{
    if (!path)
        return;
    size_t len = strlen(path);
    if (len >= PATH_MAX)
        return;
    char copy[PATH_MAX];
    memcpy(copy, path, len + 1);
    for (size_t i = 1; i < len; i++) {
        if (copy[i] != '/' || copy[i - 1] == '/')
            continue;
        copy[i] = 0;
        mkdir(copy, 0755);
        copy[i] = '/';
    }
}

static void add_base_dir(const std::string &dir)
{
    if (dir.empty() || s_base_count >= VFS_MAX_BASE_DIRS)
        return;
    char *joined = vfs_join_path(dir.c_str(), "/");
    if (joined)
        s_base_dirs[s_base_count++] = joined;
}

static void build_base_dirs()
{
    if (s_base_built)
        return;
    s_base_built = 1;
    // the user folder; XDG asks that a relative XDG_DATA_HOME be ignored
    const char *xdg = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (xdg && xdg[0] == '/')
        add_base_dir(std::string(xdg) + "/Kestrun/");
    else if (home && home[0] == '/')
        add_base_dir(std::string(home) + "/.local/share/Kestrun/");
    // KQ_HOME, or the program's folder; an empty KQ_HOME counts as not set (it would
    // otherwise name the root of the file system)
    const char *kq = getenv("KQ_HOME");
    if (kq && kq[0]) {
        add_base_dir(std::string(kq) + "/");
    } else {
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0 && n < (ssize_t)sizeof exe - 1) {
            exe[n] = 0;
            char *slash = strrchr(exe, '/');
            if (slash) {
                slash[1] = 0;
                add_base_dir(exe);
            }
        }
    }
}

const char *vfs_base_dir(int n)
{
    build_base_dirs();
    return n >= 0 && n < s_base_count ? s_base_dirs[n] : nullptr;
}

// ---------------------------------------------------------------------------------------
// Names and the index
// ---------------------------------------------------------------------------------------

// One byte of a name as the index orders it: signed, ASCII capitals lowered (by hand, so
// that no byte outside the C library's domain reaches tolower).
static int name_byte(char c)
{
    int v = (signed char)c;
    return v >= 'A' && v <= 'Z' ? v + ('a' - 'A') : v;
}

int vfs_name_compare(const char *a, const char *b)
{
    for (;; a++, b++) {
        int x = name_byte(*a), y = name_byte(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!*a)
            return 0;
    }
}

static int vfs_entry_compare(const void *a, const void *b)
{
    const FileIndexEntry *x = (const FileIndexEntry *)a;
    const FileIndexEntry *y = (const FileIndexEntry *)b;
    int c = vfs_name_compare(x->name, y->name);
    if (c)
        return c;
    return (x->priority > y->priority) - (x->priority < y->priority);
}

static FileIndexEntry *entry_at(int n)
{
    return (FileIndexEntry *)util_array_at(&g_vfs_index, n);
}

const FileIndexEntry *vfs_index_entry(int n)
{
    vfs_build_index();
    return entry_at(n);
}

// A plain entry's name points into its path; a member's name is its own block.
static int entry_owns_path(const FileIndexEntry *e)
{
    size_t len = strlen(e->path);
    return e->name >= e->path && e->name <= e->path + len;
}

static void vfs_scan_dir(const char *dir, size_t base_len, int priority, int depth)
{
    if (depth > MAX_SCAN_DEPTH)
        return;
    DIR *d = opendir(dir);
    if (!d)
        return;
    size_t dir_len = strlen(dir);
    while (dir_len > 0 && dir[dir_len - 1] == '/')
        dir_len--;
    while (struct dirent *de = readdir(d)) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        size_t name_len = strlen(de->d_name);
        char *path = (char *)malloc(dir_len + 1 + name_len + 1);
        if (!path)
            break;
        memcpy(path, dir, dir_len);
        path[dir_len] = '/';
        memcpy(path + dir_len + 1, de->d_name, name_len + 1);
        struct stat st;
        int keep = 0;
        if (lstat(path, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                vfs_scan_dir(path, base_len, priority, depth + 1);
            } else {
                // a link counts when it leads to a regular file; links to folders are not
                // followed, so a link to an ancestor cannot make the scan recurse for ever
                if (S_ISLNK(st.st_mode) && stat(path, &st) != 0)
                    st.st_mode = 0;
                keep = S_ISREG(st.st_mode) && strlen(path) > base_len;
            }
        }
        if (keep) {
            FileIndexEntry e;
            e.path = path;
            e.name = path + base_len;
            e.offset = 0;
            e.size = st.st_size > INT_MAX ? INT_MAX : (int)st.st_size;
            e.priority = priority;
            keep = util_array_append(&g_vfs_index, &e);
        }
        if (!keep)
            free(path);
    }
    closedir(d);
}

// Reads one header line of an archive (at most 1023 bytes with its line feed); returns its
// length in bytes with the line feed, 0 at the end of the file, -1 for a line that is too
// long, holds a NUL byte or ends without a line feed.
static int read_archive_line(FILE *f, char line[1024])
{
    int n = 0;
    for (;;) {
        int c = getc(f);
        if (c == EOF)
            return n == 0 ? 0 : -1;
        if (c == 0 || n >= 1023)
            return -1;
        line[n++] = (char)c;
        if (c == '\n') {
            line[n] = 0;
            return n;
        }
    }
}

// Removes entries of `index` from `first` on that `drop` marks, keeping the order of the rest.
static void drop_members(DynArray *index, int first, const std::vector<char> &drop)
{
    FileIndexEntry *entries = (FileIndexEntry *)index->data;
    int out = first;
    for (int i = first; i < index->count; i++) {
        if (drop[i - first])
            free(entries[i].name);
        else
            entries[out++] = entries[i];
    }
    index->count = out;
}

enum { ARCHIVE_UNREADABLE = -1, ARCHIVE_DAMAGED = 0, ARCHIVE_READ = 1 };

// Appends the members of one archive to `index` with the given priority. A bad archive (a
// header that ends early, a line without its line feed, a member line without a number, a
// negative size, offsets past 2^31 - 1, or a listing that cannot be held) adds nothing and is
// ARCHIVE_DAMAGED; a member whose data lies past the end of the archive file is left out.
static int vfs_read_archive_into(DynArray *index, char *path, int priority)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return ARCHIVE_UNREADABLE;
    struct stat st;
    long long file_size = fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0;
    int first = index->count;
    long long header_len = 0;
    int ended = 0, bad = 0;
    char line[1024];
    while (!bad) {
        int n = read_archive_line(f, line);
        if (n <= 0) {
            bad = 1; // the end of the file, or a bad line, before "-"
            break;
        }
        header_len += n;
        if (strcmp(line, "-\n") == 0) {
            ended = 1;
            break;
        }
        char *end;
        errno = 0;
        long size = strtol(line, &end, 10);
        if (end == line || errno == ERANGE || size < 0 || size > INT_MAX) {
            bad = 1;
            break;
        }
        // one separator byte, then the name up to the line feed with runs of "/" collapsed
        const char *src = *end == '\n' ? end : end + 1;
        char *name = (char *)malloc(strlen(src) + 1);
        if (!name) {
            bad = 1;
            break;
        }
        size_t k = 0;
        for (; *src && *src != '\n'; src++)
            if (!(*src == '/' && k > 0 && name[k - 1] == '/'))
                name[k++] = *src;
        name[k] = 0;
        FileIndexEntry e = {path, name, 0, (int)size, priority};
        if (!util_array_append(index, &e)) {
            free(name);
            bad = 1;
        }
    }
    fclose(f);
    int count = index->count - first;
    std::vector<char> drop;
    if (!bad && ended) {
        drop.assign((size_t)count, 0);
        long long offset = header_len;
        for (int i = 0; i < count && !bad; i++) {
            FileIndexEntry *e = (FileIndexEntry *)index->data + first + i;
            if (offset > INT_MAX || offset + e->size > INT_MAX) {
                bad = 1;
                break;
            }
            e->offset = (int)offset;
            offset += e->size;
            drop[i] = offset > file_size;
        }
    }
    if (bad || !ended)
        drop.assign((size_t)count, 1);
    drop_members(index, first, drop);
    return bad || !ended ? ARCHIVE_DAMAGED : ARCHIVE_READ;
}

// The index's reading of an archive: a damaged one is passed over with one line in the log, so
// that a missing texture or model later can be traced to it.
static void vfs_read_archive(char *path, int priority)
{
    if (vfs_read_archive_into(&g_vfs_index, path, priority) == ARCHIVE_DAMAGED)
        msg_printf("Warning: damaged archive '%.900s' passed over", path);
}

int vfs_is_archive(const char *path)
{
    if (!path)
        return 0;
    DynArray members = {nullptr, 0, 0, (int)sizeof(FileIndexEntry)};
    int read = vfs_read_archive_into(&members, (char *)path, 0);
    for (int i = 0; i < members.count; i++)
        free(((FileIndexEntry *)members.data)[i].name);
    util_array_free(&members);
    return read == ARCHIVE_READ;
}

static int ends_with_vok(const char *name)
{
    size_t n = strlen(name);
    return n > 4 && vfs_name_compare(name + n - 4, ".vok") == 0;
}

int vfs_build_index(void)
{
    if (s_index_built)
        return s_name_list != nullptr;
    s_index_built = 1;
    build_base_dirs();
    g_vfs_index.elem_size = (int)sizeof(FileIndexEntry);
    for (int n = 0; n < s_base_count; n++)
        vfs_scan_dir(s_base_dirs[n], strlen(s_base_dirs[n]), n, 0);
    util_heap_sort(g_vfs_index.data, g_vfs_index.count, g_vfs_index.elem_size, vfs_entry_compare);

    int k = s_base_count;
    int plain_count = g_vfs_index.count;
    for (int i = 0; i < plain_count; i++) {
        FileIndexEntry *e = entry_at(i);
        if (!ends_with_vok(e->name))
            continue;
        vfs_read_archive(e->path, k); // entries past plain_count may move; e is not used after
        k++;
    }
    util_heap_sort(g_vfs_index.data, g_vfs_index.count, g_vfs_index.elem_size, vfs_entry_compare);

    int distinct = 0;
    for (int i = 0; i < g_vfs_index.count; i++)
        if (i == 0 || vfs_name_compare(entry_at(i)->name, entry_at(i - 1)->name) != 0)
            distinct++;
    s_name_list = (const char **)malloc(((size_t)distinct + 1) * sizeof(char *));
    if (!s_name_list)
        return 0;
    int n = 0;
    for (int i = 0; i < g_vfs_index.count; i++)
        if (n == 0 || vfs_name_compare(entry_at(i)->name, s_name_list[n - 1]) != 0)
            s_name_list[n++] = entry_at(i)->name;
    s_name_list[n] = nullptr;
    return 1;
}

int vfs_index_find(const char *name)
{
    vfs_build_index();
    int count = g_vfs_index.count;
    if (count == 0 || !name)
        return -1;
    int lo = 0, hi = count;
    while (lo + 1 < hi) {
        int mid = lo + (hi - lo) / 2;
        if (vfs_name_compare(name, entry_at(mid)->name) > 0)
            lo = mid;
        else
            hi = mid;
    }
    if (vfs_name_compare(name, entry_at(lo)->name) > 0)
        lo++;
    return lo < count && vfs_name_compare(name, entry_at(lo)->name) == 0 ? lo : -1;
}

const char *const *vfs_list_files(void)
{
    vfs_build_index();
    return s_name_list ? s_name_list : EMPTY_LIST;
}

int vfs_describe_entry(int n, char *buffer, int size)
{
    const FileIndexEntry *e = vfs_index_entry(n);
    if (!e || !buffer || size < 1)
        return 0;
    snprintf(buffer, (size_t)size, "%s -> %s", e->name, e->path);
    return 1;
}

void vfs_reset(void)
{
    // members share their archive's path string: tell owners apart before freeing any
    std::vector<char> owns((size_t)g_vfs_index.count);
    for (int i = 0; i < g_vfs_index.count; i++)
        owns[i] = (char)entry_owns_path(entry_at(i));
    for (int i = 0; i < g_vfs_index.count; i++)
        free(owns[i] ? entry_at(i)->path : entry_at(i)->name);
    util_array_free(&g_vfs_index);
    g_vfs_index.elem_size = (int)sizeof(FileIndexEntry);
    free(s_name_list);
    s_name_list = nullptr;
    s_index_built = 0;
    for (int i = 0; i < s_base_count; i++) {
        free(s_base_dirs[i]);
        s_base_dirs[i] = nullptr;
    }
    s_base_count = 0;
    s_base_built = 0;
}

// ---------------------------------------------------------------------------------------
// Renames and the user folder
// ---------------------------------------------------------------------------------------

// The physical path of a name: "@" names in base directory 0. Empty when there is none.
static std::string rename_path(const char *name)
{
    if (name[0] != '@')
        return name;
    const char *dir = vfs_base_dir(0);
    char *rel = vfs_clean_name(name + 1);
    std::string path = dir && rel ? std::string(dir) + rel : std::string();
    free(rel);
    return path;
}

int vfs_rename(const char *old_name, const char *new_name)
{
    if (!old_name || !new_name)
        return 0;
    std::string from = rename_path(old_name), to = rename_path(new_name);
    if (from.empty() || to.empty() || from.size() >= PATH_MAX || to.size() >= PATH_MAX)
        return 0;
    // like the rename of the system the game was made for, never replace an existing file
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EINVAL && errno != ENOSYS)
        return 0;
    // a file system without the no-replace flag: link the new name, then drop the old one
    if (link(from.c_str(), to.c_str()) != 0)
        return 0;
    unlink(from.c_str());
    return 1;
}

char *vfs_folder_url(const char *path)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char *p = (const unsigned char *)path; *p; p++) {
        if (isalnum(*p) || strchr("/-._~", *p)) {
            url += (char)*p;
        } else {
            url += '%';
            url += HEX[*p >> 4];
            url += HEX[*p & 15];
        }
    }
    return strdup(url.c_str());
}

void vfs_open_user_folder(void)
{
    const char *dir = vfs_base_dir(0);
    if (!dir)
        return;
    vfs_make_parent_dirs(dir);
    std::string folder(dir);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // without a desktop there is nothing to show it in (and the opener would fall back to
    // a text browser on the terminal): the folder is made and that is all
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return;
    char *url = vfs_folder_url(folder.c_str());
    if (url)
        SDL_OpenURL(url); // starts the desktop's opener and does not wait for it
    free(url);
}

// ---------------------------------------------------------------------------------------
// The game-data digest and the archive writer
// ---------------------------------------------------------------------------------------

int vfs_digest_game_data(const char *path, uint8_t digest[20])
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return 0;
    }
    RmdContext ctx;
    rmd160_init(&ctx);
    unsigned char buf[256];
    size_t total = 0, got;
    while (total < VFS_GAME_DATA_CHECK_BYTES && (got = fread(buf, 1, sizeof buf, f)) > 0) {
        if (got > VFS_GAME_DATA_CHECK_BYTES - total)
            got = VFS_GAME_DATA_CHECK_BYTES - total;
        rmd160_update(&ctx, buf, got);
        total += got;
    }
    int ok = !ferror(f);
    fclose(f);
    rmd160_final(&ctx);
    memcpy(digest, ctx.digest, 20);
    return ok;
}

// A member name the archive can hold and the index finds again: not empty, no control
// bytes (a line feed would end it), no leading "/", no run of "/", no "." or ".." part.
static int pack_name_ok(const char *name)
{
    if (!name || !name[0] || name[0] == '/')
        return 0;
    for (const char *p = name; *p; p++)
        if ((unsigned char)*p < 0x20 || (p[0] == '/' && p[1] == '/') || (*p == '/' && !p[1]))
            return 0;
    char *clean = vfs_clean_name(name);
    int ok = clean && strcmp(clean, name) == 0;
    free(clean);
    for (const char *p = name; ok && *p;) {
        size_t len = strcspn(p, "/");
        if (len == 1 && p[0] == '.')
            ok = 0;
        p += len + (p[len] == '/');
    }
    return ok;
}

int vfs_pack_archive(const char *path, const VfsPackMember *members, int count)
{
    if (!path || count < 0 || (count > 0 && !members))
        return 0;
    std::vector<const VfsPackMember *> order;
    for (int i = 0; i < count; i++) {
        if (!pack_name_ok(members[i].name) || members[i].size > (size_t)INT_MAX ||
            (members[i].size && !members[i].data))
            return 0;
        order.push_back(&members[i]);
    }
    // index order, ties of letter case broken by bytes: the same members always give the same
    // archive, and names equal without regard to case end up side by side
    std::sort(order.begin(), order.end(), [](const VfsPackMember *a, const VfsPackMember *b) {
        int c = vfs_name_compare(a->name, b->name);
        return c ? c < 0 : strcmp(a->name, b->name) < 0;
    });
    std::string header;
    for (size_t i = 0; i < order.size(); i++) {
        if (i > 0 && vfs_name_compare(order[i]->name, order[i - 1]->name) == 0)
            return 0; // names equal without regard to case would shadow each other
        header += std::to_string(order[i]->size) + " " + order[i]->name + "\n";
    }
    header += "-\n";
    size_t total = header.size();
    for (const VfsPackMember *m : order) {
        total += m->size;
        if (total > (size_t)INT_MAX)
            return 0;
    }
    std::string temp = std::string(path) + ".tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
        return 0;
    int ok = fwrite(header.data(), 1, header.size(), f) == header.size();
    for (const VfsPackMember *m : order)
        if (ok && m->size)
            ok = fwrite(m->data, 1, m->size, f) == m->size;
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), path) == 0;
    if (!ok)
        remove(temp.c_str());
    return ok;
}
