// The growable array record shared by every subsystem, and the one routine that grows it.
#pragma once

// Room for `capacity` elements of `elem_size` bytes at `data`, `count` of them in use. A zeroed
// record with only `elem_size` set starts at 16 elements on its first append; after that the
// capacity doubles when full, and an element whose growth fails is simply not added.
struct DynArray {
    void *data;
    int capacity;
    int count;
    int elem_size;
};

enum { DYNARRAY_START_CAPACITY = 16 };

// Appends one element (zeros when `element` is null); 1 on success, 0 with the array unchanged
// when it cannot grow.
int torv_array_append(DynArray *array, const void *element);
