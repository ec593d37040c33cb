// Sorting: an engineered quicksort, a stable natural merge sort, and growable object sets kept in comparator order.
#ifndef NAUTIVA_BASE_SORT_H
#define NAUTIVA_BASE_SORT_H

#include <stddef.h>
#include <stdint.h>

// Comparator: negative when a sorts before b, 0 when equal, positive after. context is passed
// through unchanged from the sort or search call.
typedef int (*misc_cmp_fn)(const void *a, const void *b, void *context);

// A growable array of fixed-size elements. The owner zero-fills it, sets flags and the
// comparators it needs, passes the same element size to every call, and frees items with free().
// Slots count .. capacity-1 hold zeros.
struct obj_set_st {
  int32_t capacity;        // element slots allocated in items
  int32_t count;           // elements in use (slots 0 .. count-1)
  int32_t max_count;       // largest count ever reached
  uint16_t flags;          // 0x2: double on growth (4 when empty); else high byte = slots per growth, 0 = 4
  misc_cmp_fn insert_cmp;  // obj_set_insert: (element in set, new element, context)
  misc_cmp_fn find_cmp;    // obj_set_find: (element in set, key, context)
  void *items;             // capacity * size bytes, from malloc
};

// Sorts count elements of size bytes at base in place (not stable). Always returns 0.
int misc_quicksort(void *base, size_t count, size_t size, misc_cmp_fn compare, void *context);

// Sorts count elements of size bytes at base in place, keeping equal elements in their order.
// 0 on success; RC_BAD_ARGUMENT with errno EINVAL when size < 4; RC_BAD_ARGUMENT when the work buffer cannot be allocated.
// On failure the array is untouched. count 0 returns 0 at once.
int misc_mergesort(void *base, size_t count, size_t size, misc_cmp_fn compare, void *context);

// Appends one zero-filled slot and returns its address (index count - 1), valid until the next
// growth. Null when the set cannot grow; the set is then unchanged.
void *obj_set_alloc(obj_set_st *set, size_t size);

// Copies size bytes of element into the set before the first stored element e for which
// insert_cmp(e, element, context) < 0 (at the end when none): equal elements stay before it.
// 0; RC_BAD_ARGUMENT when set, element or insert_cmp is null; RC_NO_MEMORY when the set cannot grow (set untouched).
int obj_set_insert(obj_set_st *set, size_t size, const void *element, void *context);

// Binary search (down to a window of four, then a linear scan) over a set kept in insert order:
// the index of an element for which find_cmp(element, key, context) is 0; RC_NOT_FOUND when there is none;
// RC_BAD_ARGUMENT when set or find_cmp is null.
int obj_set_find(obj_set_st *set, size_t size, const void *key, void *context);

// Removes the element at index, moving the later ones down and zero-filling the freed last slot;
// capacity and max_count stay. 0; RC_BAD_ARGUMENT for a null set or an index outside 0 .. count-1.
int obj_set_delete(obj_set_st *set, size_t size, int index);

#endif
