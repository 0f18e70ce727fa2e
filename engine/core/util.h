// Core utilities: the one fatal path, fail-fast allocation, the growable array, the name index
// beside a list of records, heap sort, the string pool, companion-file names and the
// working-set tuning that race start runs.
//
// The fatal path closes the shell's audio output and window, which it reaches only through the
// handles the shell registers in g_util_fatal_ops.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/torv_array.h"

struct TorvWindow;

// Verbosity: 0 (the default), 1 with --debug, 2 with --super-debug; extra log and message lines
// when not 0. The shell sets it from the command line.
extern int g_debug_level;

// Makes an empty array with room for 16 elements (a failed allocation is fatal).
void util_array_init(DynArray *array, int elem_size);
// Copies one element (zeros when `elem` is null) to the end; 1 on success, 0 with the array
// unchanged when it cannot grow. A zeroed record with only `elem_size` set grows on first use.
int util_array_append(DynArray *array, const void *elem);
// The element at `index`, or null when the index lies outside 0..count-1.
void *util_array_at(const DynArray *array, int index);
// Copies one element (zeros when `elem` is null) in at `index` (0..count), the later elements
// moving up by one; 1 on success, 0 with the array unchanged when it cannot grow or the index
// lies outside 0..count. `elem` must not point into the array (its block may move).
int util_array_insert(DynArray *array, int index, const void *elem);
// Takes out the element at `index`, the later elements moving down by one; nothing for an index
// outside 0..count-1.
void util_array_remove(DynArray *array, int index);
// Forgets every element and keeps the block.
void util_array_clear(DynArray *array);
// Frees the block and leaves an empty record of the same element size.
void util_array_free(DynArray *array);

// The one way the program gives up: the formatted text (at most 1023 characters) is logged,
// audio is closed, the window released, the box "Error" / text shown and the process ends
// with status 1. Outside text goes in an argument: util_fatal("%s", text).
[[noreturn]] void util_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Allocation that never returns null: on failure util_fatal("Out of virtual memory").
void *util_xmalloc(size_t size);
// That fatal path on its own, for callers whose own allocation failed.
[[noreturn]] void util_fatal_out_of_memory(void);

// A hash index kept beside a list of record pointers: it finds the first record, in list
// order, whose name equals a text ignoring ASCII letter case (bytes from 0x80 up compare as they
// are), which is what a scan of the list would find. Records appended to the list are taken in
// at the next lookup; after records were removed or moved, clear the index (it is rebuilt on
// the next lookup). A zeroed record is an empty index.
struct UtilNameIndex {
    int *slots;     // per slot a list index + 1, 0 when empty; null until the first lookup
    int slot_count; // a power of two, kept above twice the names held
    int names;      // distinct names held
    int indexed;    // list elements 0..indexed-1 have been taken in
};
// The name of one record of the list (the pointer the list holds).
typedef const char *(*UtilNameOf)(const void *record);
// The list index of the first record named `name` ignoring case, or -1.
int util_name_index_find(UtilNameIndex *index, const DynArray *list, UtilNameOf name_of,
                         const char *name);
// Forgets every name and frees the slots.
void util_name_index_clear(UtilNameIndex *index);
// 1 when two names are equal ignoring ASCII letter case.
int util_name_equal_nocase(const char *a, const char *b);

// In-place heap sort, not stable; compare(a, b) > 0 means a belongs after b.
void util_heap_sort(void *base, int count, int elem_size,
                    int (*compare)(const void *, const void *));

// Pooled read-only copy of `text`; equal texts give the same pointer for the whole run.
char *util_intern_string(const char *text);

// `text` with `old_suffix` replaced by `new_suffix` in a new block the caller frees, or null
// when the text does not end with `old_suffix` (case-sensitive).
char *util_replace_suffix(const char *text, const char *old_suffix, const char *new_suffix);

// Works out the process's working-set range from the physical memory size and logs it.
void util_tune_working_set(void);
// The same for a given physical memory size in bytes (the size is read in 64 bits).
void util_tune_working_set_for(uint64_t phys_bytes);

// The allocator behind util_xmalloc (malloc); tests put a failing one here.
extern void *(*g_util_malloc)(size_t size);

// The calls of the fatal path, in the order they are made (the platform library's by default),
// and the handles they release: the shell registers where it keeps its audio output and window,
// so the fatal path closes whatever is open at that moment. A null handle pointer, or one that
// points at null, is skipped.
struct UtilFatalOps {
    void (*audio_close)(void *audio);
    void (*window_destroy)(TorvWindow *window);
    int (*message_box)(const char *title, const char *format, ...);
    void **audio;
    TorvWindow **window;
};
extern UtilFatalOps g_util_fatal_ops;
