// Growth of the shared growable array: 16 elements first, then doubling, with overflow checks.
#include "platform/torv_array.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Grows the block only when there is none yet or it is full, then fills the slot at count and
// raises count last, so a failed growth leaves the record and its old block untouched. Growth may
// move the block, so element pointers don't survive an append.
int torv_array_append(DynArray *array, const void *element)
{
    if (!array || array->elem_size <= 0 || array->count < 0 || array->capacity < 0)
        return 0;
    size_t element_size = (size_t)array->elem_size;
    if (!array->data || array->count >= array->capacity) {
        size_t capacity = !array->data || array->capacity < DYNARRAY_START_CAPACITY / 2
                              ? (size_t)DYNARRAY_START_CAPACITY
                              : (size_t)array->capacity * 2;
        // Capacity is stored as an int: doubling 1073741824 would give 2147483648, which is
        // refused here before realloc.
        if (capacity <= (size_t)array->count || capacity > (size_t)INT_MAX ||
            capacity > SIZE_MAX / element_size)
            return 0;
        void *data = realloc(array->data, capacity * element_size);
        if (!data)
            return 0;
        array->data = data;
        array->capacity = (int)capacity;
    }
    unsigned char *slot = (unsigned char *)array->data + (size_t)array->count * element_size;
    if (element)
        memcpy(slot, element, element_size);
    else
        memset(slot, 0, element_size);
    array->count++;
    return 1;
}
