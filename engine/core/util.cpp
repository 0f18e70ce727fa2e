// Core utilities: the fatal path, fail-fast allocation, the growable array, the name index,
// heap sort, the string pool, companion-file names and the working-set tuning.
#include "engine/core/util.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/torv.h"

int g_debug_level;

void *(*g_util_malloc)(size_t size) = malloc;

UtilFatalOps g_util_fatal_ops = {torv_audio_close, torv_gl_window_destroy, torv_message_box,
                                 nullptr, nullptr};

// ---------------------------------------------------------------------------------------------
// The fatal path and allocation

void util_fatal(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    if (vsnprintf(text, sizeof text, format ? format : "", args) < 0)
        text[0] = 0;
    va_end(args);
    torv_log("%s\n", text);
    // Sound and the fullscreen window go first, so that the box can be seen and nothing keeps
    // playing behind it; the shell's handles stay set, the process ends anyway.
    if (g_util_fatal_ops.audio && *g_util_fatal_ops.audio)
        g_util_fatal_ops.audio_close(*g_util_fatal_ops.audio);
    if (g_util_fatal_ops.window && *g_util_fatal_ops.window)
        g_util_fatal_ops.window_destroy(*g_util_fatal_ops.window);
    g_util_fatal_ops.message_box("Error", "%s", text);
    exit(1);
}

void util_fatal_out_of_memory(void)
{
    util_fatal("Out of virtual memory");
}

void *util_xmalloc(size_t size)
{
    // A zero-byte request still gets a block of its own, so that null always means failure.
    void *p = g_util_malloc(size ? size : 1);
    if (!p)
        util_fatal_out_of_memory();
    return p;
}

// ---------------------------------------------------------------------------------------------
// Growable array

void util_array_init(DynArray *array, int elem_size)
{
    array->elem_size = elem_size > 0 ? elem_size : 1;
    array->count = 0;
    array->capacity = DYNARRAY_START_CAPACITY;
    array->data = util_xmalloc((size_t)DYNARRAY_START_CAPACITY * (size_t)array->elem_size);
}

int util_array_append(DynArray *array, const void *elem)
{
    return torv_array_append(array, elem);
}

void *util_array_at(const DynArray *array, int index)
{
    if (!array || !array->data || index < 0 || index >= array->count)
        return nullptr;
    return (char *)array->data + (size_t)index * (size_t)array->elem_size;
}

int util_array_insert(DynArray *array, int index, const void *elem)
{
    const int count = array->data ? array->count : 0;
    if (index < 0 || index > count || !util_array_append(array, elem))
        return 0;
    char *data = (char *)array->data;
    const size_t size = (size_t)array->elem_size;
    char *at = data + (size_t)index * size;
    memmove(at + size, at, (size_t)(count - index) * size);
    if (elem)
        memcpy(at, elem, size);
    else
        memset(at, 0, size);
    return 1;
}

void util_array_remove(DynArray *array, int index)
{
    char *at = (char *)util_array_at(array, index);
    if (!at)
        return;
    const size_t size = (size_t)array->elem_size;
    memmove(at, at + size, (size_t)(array->count - 1 - index) * size);
    array->count--;
}

void util_array_clear(DynArray *array)
{
    array->count = 0;
}

void util_array_free(DynArray *array)
{
    free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}

// ---------------------------------------------------------------------------------------------
// Name index

static unsigned char util_fold_byte(char c)
{
    unsigned char v = (unsigned char)c;
    return v >= 'A' && v <= 'Z' ? (unsigned char)(v - 'A' + 'a') : v;
}

int util_name_equal_nocase(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (util_fold_byte(*a) != util_fold_byte(*b))
            return 0;
        if (!*a)
            return 1;
    }
}

// FNV-1a over the folded bytes, so names equal ignoring case share a hash.
static uint32_t util_name_hash(const char *name)
{
    uint32_t h = 2166136261u;
    for (; *name; name++)
        h = (h ^ util_fold_byte(*name)) * 16777619u;
    return h;
}

static const char *util_list_name(const DynArray *list, UtilNameOf name_of, int i)
{
    return name_of(((void *const *)list->data)[i]);
}

// The slot holding `name`, or the empty slot where it would go.
static int util_name_slot(const UtilNameIndex *index, const DynArray *list, UtilNameOf name_of,
                          const char *name)
{
    int mask = index->slot_count - 1;
    for (int s = (int)(util_name_hash(name) & (uint32_t)mask);; s = (s + 1) & mask) {
        int held = index->slots[s];
        if (!held || util_name_equal_nocase(util_list_name(list, name_of, held - 1), name))
            return s;
    }
}

static void util_name_index_grow(UtilNameIndex *index, const DynArray *list, UtilNameOf name_of)
{
    int *old = index->slots;
    int old_count = index->slot_count;
    int count = old_count ? old_count : 64;
    while (count / 2 <= index->names + 1) {
        if (count > INT_MAX / 2 / (int)sizeof(int))
            util_fatal_out_of_memory();
        count *= 2;
    }
    index->slots = (int *)util_xmalloc((size_t)count * sizeof(int));
    memset(index->slots, 0, (size_t)count * sizeof(int));
    index->slot_count = count;
    for (int s = 0; s < old_count; s++)
        if (old[s])
            index->slots[util_name_slot(index, list, name_of,
                                        util_list_name(list, name_of, old[s] - 1))] = old[s];
    free(old);
}

int util_name_index_find(UtilNameIndex *index, const DynArray *list, UtilNameOf name_of,
                         const char *name)
{
    if (!name || !list->data || list->count <= 0)
        return -1;
    if (index->indexed > list->count)
        util_name_index_clear(index); // the list shrank behind the index's back
    // Taken in list order, so a name met again keeps the slot of its first record.
    for (; index->indexed < list->count; index->indexed++) {
        if (!index->slots || index->names + 1 > index->slot_count / 2)
            util_name_index_grow(index, list, name_of);
        const char *added = util_list_name(list, name_of, index->indexed);
        int s = util_name_slot(index, list, name_of, added);
        if (!index->slots[s]) {
            index->slots[s] = index->indexed + 1;
            index->names++;
        }
    }
    int held = index->slots[util_name_slot(index, list, name_of, name)];
    return held ? held - 1 : -1;
}

void util_name_index_clear(UtilNameIndex *index)
{
    free(index->slots);
    index->slots = nullptr;
    index->slot_count = 0;
    index->names = 0;
    index->indexed = 0;
}

// ---------------------------------------------------------------------------------------------
// Heap sort

static void swap_bytes(char *a, char *b, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Sift-down of position p within the first n elements (positions in 64 bits, so 2p + 2 never
// overflows whatever the count).
static void sift_down(char *base, size_t size, int64_t p, int64_t n,
                      int (*compare)(const void *, const void *))
{
    int64_t c = 2 * p + 1;
    while (c < n) {
        if (c + 1 < n && compare(base + (size_t)(c + 1) * size, base + (size_t)c * size) > 0)
            c = c + 1;
        if (compare(base + (size_t)c * size, base + (size_t)p * size) <= 0)
            break;
        swap_bytes(base + (size_t)c * size, base + (size_t)p * size, size);
        p = c;
        c = 2 * p + 1;
    }
}

void util_heap_sort(void *base, int count, int elem_size,
                    int (*compare)(const void *, const void *))
{
    if (!base || count < 2 || elem_size <= 0 || !compare)
        return;
    char *b = (char *)base;
    size_t size = (size_t)elem_size;
    for (int64_t i = count / 2 - 1; i >= 0; i--)
        sift_down(b, size, i, count, compare);
    for (int64_t n = count; n > 0;) {
        n--;
        swap_bytes(b, b + (size_t)n * size, size);
        sift_down(b, size, 0, n, compare);
    }
}

// ---------------------------------------------------------------------------------------------
// String pool

static DynArray s_string_pool;

char *util_intern_string(const char *text)
{
    if (!text)
        text = "";
    if (!s_string_pool.data)
        util_array_init(&s_string_pool, (int)sizeof(char *));
    char **entries = (char **)s_string_pool.data;
    for (int i = 0; i < s_string_pool.count; i++)
        if (strcmp(entries[i], text) == 0)
            return entries[i];
    size_t n = strlen(text);
    char *copy = (char *)util_xmalloc(n + 1);
    memcpy(copy, text, n + 1);
    // When the pool cannot grow the copy is handed out unpooled.
    util_array_append(&s_string_pool, &copy);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Companion-file names

char *util_replace_suffix(const char *text, const char *old_suffix, const char *new_suffix)
{
    if (!text || !old_suffix || !new_suffix)
        return nullptr;
    size_t text_len = strlen(text);
    size_t old_len = strlen(old_suffix);
    if (old_len > text_len)
        return nullptr;
    size_t k = text_len - old_len;
    if (memcmp(text + k, old_suffix, old_len) != 0)
        return nullptr;
    size_t new_len = strlen(new_suffix);
    if (new_len > SIZE_MAX - 1 - k)
        util_fatal_out_of_memory();
    char *out = (char *)util_xmalloc(k + new_len + 1);
    memcpy(out, text, k);
    memcpy(out + k, new_suffix, new_len + 1);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Working set

static const uint64_t MIB = 1024u * 1024u;

void util_tune_working_set_for(uint64_t phys)
{
    if (phys < 64 * MIB) {
        torv_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    // The range is worked out in 64 bits and capped at 2 GiB before it is narrowed, so 4 GiB
    // or more of memory does not wrap around to a small number.
    if (phys > 2048 * MIB)
        phys = 2048 * MIB;
    uint64_t max = phys - 32 * MIB;
    uint64_t min = max < 1024 * MIB ? max : 1024 * MIB;
    torv_log("Setting working set range to %u - %u\n", (unsigned)min, (unsigned)max);
    // Linux keeps no per-process working-set range to set (it ignores RLIMIT_RSS), so the
    // update cannot be made; say so rather than claim it succeeded.
    torv_log("Working set update failed\n");
}

void util_tune_working_set(void)
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    uint64_t phys = 0;
    if (pages > 0 && page_size > 0) {
        if ((uint64_t)pages > UINT64_MAX / (uint64_t)page_size)
            phys = UINT64_MAX;
        else
            phys = (uint64_t)pages * (uint64_t)page_size;
    }
    util_tune_working_set_for(phys);
}
