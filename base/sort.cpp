// Sorting: Bentley-McIlroy quicksort, McIlroy natural merge sort, and object sets.
#include "base/sort.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"

namespace {

typedef unsigned char uchar;

// ---------------------------------------------------------------- quicksort

// Exchanges n bytes at a and b, eight at a time when words is set (n is then a multiple of 8).
inline void aux_swap(uchar *a, uchar *b, size_t n, bool words) {
  if (words) {
    for (size_t i = 0; i < n; i += 8) {
      uint64_t x, y;
      memcpy(&x, a + i, 8);
      memcpy(&y, b + i, 8);
      memcpy(a + i, &y, 8);
      memcpy(b + i, &x, 8);
    }
  } else {
    for (size_t i = 0; i < n; i++) {
      uchar t = a[i];
      a[i] = b[i];
      b[i] = t;
    }
  }
}

inline uchar *aux_med3(uchar *a, uchar *b, uchar *c, misc_cmp_fn cmp, void *ctx) {
  if (cmp(a, b, ctx) < 0) {
    if (cmp(b, c, ctx) < 0) return b;
    return cmp(a, c, ctx) < 0 ? c : a;
  }
  if (cmp(b, c, ctx) > 0) return b;
  return cmp(a, c, ctx) > 0 ? c : a;
}

void aux_qsort(uchar *a, size_t n, size_t es, misc_cmp_fn cmp, void *ctx, bool words) {
  if (n < 7) {
    for (size_t i = 1; i < n; i++)
      for (size_t j = i; j > 0 && cmp(a + (j - 1) * es, a + j * es, ctx) > 0; j--)
        aux_swap(a + (j - 1) * es, a + j * es, es, words);
    return;
  }
  uchar *pm = a + (n / 2) * es;
  if (n > 7) {
    uchar *pl = a;
    uchar *pn = a + (n - 1) * es;
    if (n > 40) {
      size_t d = (n / 8) * es;
      pl = aux_med3(pl, pl + d, pl + 2 * d, cmp, ctx);
      pm = aux_med3(pm - d, pm, pm + d, cmp, ctx);
      pn = aux_med3(pn - 2 * d, pn - d, pn, cmp, ctx);
    }
    pm = aux_med3(pl, pm, pn, cmp, ctx);
  }

  // A single 8-byte word is held aside; anything else is moved to the front.
  uint64_t word;
  const uchar *pv;
  if (es == 8 && words) {
    memcpy(&word, pm, 8);
    pv = reinterpret_cast<const uchar *>(&word);
  } else {
    aux_swap(a, pm, es, words);
    pv = a;
  }

  // Positions in elements: [0,pa) and (pd,n-1] equal the pivot, [pa,pb) smaller, (pc,pd] greater.
  ptrdiff_t pa = 0, pb = 0, pc = (ptrdiff_t)n - 1, pd = (ptrdiff_t)n - 1;
  for (;;) {
    int r;
    while (pb <= pc && (r = cmp(a + pb * es, pv, ctx)) <= 0) {
      if (r == 0) {
        aux_swap(a + pa * es, a + pb * es, es, words);
        pa++;
      }
      pb++;
    }
    while (pb <= pc && (r = cmp(a + pc * es, pv, ctx)) >= 0) {
      if (r == 0) {
        aux_swap(a + pc * es, a + pd * es, es, words);
        pd--;
      }
      pc--;
    }
    if (pb > pc) break;
    aux_swap(a + pb * es, a + pc * es, es, words);
    pb++;
    pc--;
  }

  ptrdiff_t nn = (ptrdiff_t)n;
  ptrdiff_t r = pa < pb - pa ? pa : pb - pa;
  if (r > 0) aux_swap(a, a + (pb - r) * es, (size_t)r * es, words);
  r = (pd - pc) < (nn - 1 - pd) ? (pd - pc) : (nn - 1 - pd);
  if (r > 0) aux_swap(a + pb * es, a + (nn - r) * es, (size_t)r * es, words);

  if ((r = pb - pa) > 1) aux_qsort(a, (size_t)r, es, cmp, ctx, words);
  if ((r = pd - pc) > 1) aux_qsort(a + (nn - r) * es, (size_t)r, es, cmp, ctx, words);
}

// ---------------------------------------------------------------- merge sort
// Run boundaries live as pointers in the array that does not hold the data: one per run, at the
// run's start rounded up to 8 bytes. Runs hold at least two elements of at least 4 bytes, so the
// slots of different runs never overlap.

static_assert(sizeof(uchar *) <= 8, "run links need at most 8 bytes");

inline uchar *aux_slot(uchar *p) {
  uintptr_t u = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<uchar *>((u + 7) & ~static_cast<uintptr_t>(7));
}
inline uchar *aux_getlink(uchar *p) {
  uchar *v;
  memcpy(&v, aux_slot(p), sizeof v);
  return v;
}
inline void aux_setlink(uchar *p, uchar *v) { memcpy(aux_slot(p), &v, sizeof v); }

void aux_insertion(uchar *a, size_t n, size_t size, misc_cmp_fn cmp, void *ctx) {
  for (size_t k = 1; k < n; k++)
    for (uchar *t = a + k * size; t > a; t -= size) {
      uchar *u = t - size;
      if (cmp(u, t, ctx) <= 0) break;
      aux_swap(u, t, size, false);
    }
}

// Reverses the elements from bot to top inclusive.
void aux_reverse(uchar *bot, uchar *top, size_t size) {
  while (bot < top) {
    aux_swap(bot, top, size, false);
    bot += size;
    top -= size;
  }
}

// First pass: cuts list1 into sorted runs and links them in list2.
void aux_setup(uchar *list1, uchar *list2, size_t n, size_t size, misc_cmp_fn cmp, void *ctx) {
  const size_t size2 = size * 2;
  if (n <= 5) {
    aux_insertion(list1, n, size, cmp, ctx);
    aux_setlink(list2, list2 + n * size);
    return;
  }
  // The last 4 (odd count: 5) elements form one run; the rest is scanned in pairs.
  size_t tail = 4 + (n & 1);
  aux_insertion(list1 + (n - tail) * size, tail, size, cmp, ctx);
  uchar *last = list1 + size * (n - tail);
  aux_setlink(list2 + (last - list1), list2 + n * size);

  uchar *p2 = list2;
  uchar *f1 = list1;
  bool sense = cmp(f1, f1 + size, ctx) > 0;
  for (; f1 < last; sense = !sense) {
    size_t length = 2;
    uchar *f2;
    for (f2 = f1 + size2; f2 < last; f2 += size2) {
      if ((cmp(f2, f2 + size, ctx) > 0) != sense) break;
      length += 2;
    }
    if (length < 16) {
      // Short stretch: every pair is a run.
      do {
        uchar *next = f1 + size2 - list1 + list2;
        aux_setlink(p2, next);
        p2 = next;
        if (sense) aux_swap(f1, f1 + size, size, false);
      } while ((f1 += size2) < f2);
    } else {
      // Long stretch: maximal natural runs; strictly descending ones are reversed.
      uchar *end = f2;
      for (f2 = f1 + size2; f2 < end; f2 += size2) {
        if ((cmp(f2 - size, f2, ctx) > 0) != sense) {
          uchar *next = f2 - list1 + list2;
          aux_setlink(p2, next);
          p2 = next;
          if (sense) aux_reverse(f1, f2 - size, size);
          f1 = f2;
        }
      }
      if (sense) aux_reverse(f1, f2 - size, size);
      f1 = f2;
      uchar *next;
      if (f2 < last || cmp(f2 - size, f2, ctx) > 0)
        next = f2 - list1 + list2;
      else
        next = list2 + n * size;  // runs on into the tail run
      aux_setlink(p2, next);
      p2 = next;
    }
  }
}

// Finds the end of the winner's stretch starting at b (a winner) before t: the first element e
// with cmp(q, e) <= sense, or t. Probes 1, 2, 4 ... elements ahead, then halves. Clears *big when
// the first probe already fails.
uchar *aux_gallop(uchar *q, uchar *b, uchar *t, int sense, size_t size, misc_cmp_fn cmp, void *ctx,
                  bool *big) {
  for (size_t i = size;; i <<= 1) {
    uchar *p = b + i;
    if (p >= t) {
      p = t - size;
      if (p > b && cmp(q, p, ctx) <= sense)
        t = p;
      else
        b = p;
      break;
    }
    if (cmp(q, p, ctx) <= sense) {
      t = p;
      if (i == size) *big = false;
      break;
    }
    b = p;
  }
  while ((size_t)(t - b) > size) {
    uchar *p = b + (((size_t)(t - b) / size) >> 1) * size;
    if (cmp(q, p, ctx) <= sense)
      t = p;
    else
      b = p;
  }
  return t;
}

// Merges [f1,l1) and [f2,l2) into out; on equal keys the first run goes first.
void aux_merge(uchar *f1, uchar *l1, uchar *f2, uchar *l2, uchar *out, size_t size, misc_cmp_fn cmp,
               void *ctx) {
  bool big = false;
  while (f1 < l1 && f2 < l2) {
    // The winner's stretch runs while cmp(q, e) > sense; q is the other run's head.
    uchar *q, *b, *t;
    int sense;
    bool first;
    if (cmp(f1, f2, ctx) <= 0) {
      q = f2, b = f1, t = l1, sense = -1, first = true;
    } else {
      q = f1, b = f2, t = l2, sense = 0, first = false;
    }
    uchar *e;
    if (!big) {
      int taken = 1;
      e = b + size;
      while (e < t && cmp(q, e, ctx) > sense) {
        e += size;
        if (++taken == 6) {
          big = true;
          break;
        }
      }
      if (big) e = aux_gallop(q, e - size, t, sense, size, cmp, ctx, &big);
    } else {
      e = aux_gallop(q, b, t, sense, size, cmp, ctx, &big);
    }
    // The stretch, then the other run's head, which sorts before e.
    size_t n = (size_t)(e - b);
    memcpy(out, b, n);
    out += n;
    memcpy(out, q, size);
    out += size;
    if (first) {
      f1 = e;
      f2 += size;
    } else {
      f2 = e;
      f1 += size;
    }
  }
  if (f1 < l1) memcpy(out, f1, (size_t)(l1 - f1));
  if (f2 < l2) memcpy(out, f2, (size_t)(l2 - f2));
}

inline size_t aux_growth(const obj_set_st *set) {
  if (set->flags & 0x2) return set->capacity > 0 ? (size_t)set->capacity : 4;
  size_t step = set->flags >> 8;
  return step ? step : 4;
}

}  // namespace

int misc_quicksort(void *base, size_t count, size_t size, misc_cmp_fn compare, void *context) {
  if (count < 2 || size == 0) return 0;
  if (!base || !compare) return RC_BAD_ARGUMENT;
  bool words = (reinterpret_cast<uintptr_t>(base) % 8) == 0 && size % 8 == 0;
  aux_qsort(static_cast<uchar *>(base), count, size, compare, context, words);
  return 0;
}

int misc_mergesort(void *base, size_t count, size_t size, misc_cmp_fn compare, void *context) {
  if (size < 4) {
    errno = EINVAL;
    return RC_BAD_ARGUMENT;
  }
  if (count == 0) return 0;
  if (!base || !compare || count > (SIZE_MAX - 8) / size) {
    errno = EINVAL;
    return RC_BAD_ARGUMENT;
  }
  uchar *list2 = static_cast<uchar *>(malloc(count * size + 8));
  if (!list2) return RC_BAD_ARGUMENT;
  uchar *list1 = static_cast<uchar *>(base);
  aux_setup(list1, list2, count, size, compare, context);
  uchar *last = list2 + count * size;
  while (aux_getlink(list2) != last) {
    uchar *l2 = list1;
    uchar *p1 = list1;
    uchar *out = list2;
    uchar *p2 = list2;
    while (p2 != last) {
      p2 = aux_getlink(p2);
      uchar *f1 = l2;
      uchar *l1 = list1 + (p2 - list2);
      uchar *f2 = l1;
      if (p2 != last) p2 = aux_getlink(p2);
      l2 = list1 + (p2 - list2);
      aux_merge(f1, l1, f2, l2, out, size, compare, context);
      out += l2 - f1;
      // list1's copy of this pair is spent: it now holds the merged run's link.
      aux_setlink(p1, l2);
      p1 = l2;
    }
    uchar *tmp = list1;
    list1 = list2;
    list2 = tmp;
    last = list2 + count * size;
  }
  if (list2 == base) {
    memcpy(list2, list1, count * size);
    list2 = list1;
  }
  free(list2);
  return 0;
}

void *obj_set_alloc(obj_set_st *set, size_t size) {
  if (!set || size == 0) return nullptr;
  if (set->count < 0 || set->count > set->capacity) return nullptr;
  uchar *items = static_cast<uchar *>(set->items);
  if (set->count == set->capacity) {
    size_t grow = aux_growth(set);
    size_t cap = (size_t)set->capacity + grow;
    if (cap > INT32_MAX || cap > SIZE_MAX / size) return nullptr;
    uchar *n = static_cast<uchar *>(realloc(items, cap * size));
    if (!n) return nullptr;
    memset(n + (size_t)set->capacity * size, 0, grow * size);
    set->items = items = n;
    set->capacity = (int32_t)cap;
  } else {
    memset(items + (size_t)set->count * size, 0, size);
  }
  uchar *slot = items + (size_t)set->count * size;
  set->count++;
  if (set->count > set->max_count) set->max_count = set->count;
  return slot;
}

int obj_set_insert(obj_set_st *set, size_t size, const void *element, void *context) {
  if (!set || !element || !set->insert_cmp) return RC_BAD_ARGUMENT;
  if (!obj_set_alloc(set, size)) return RC_NO_MEMORY;
  uchar *items = static_cast<uchar *>(set->items);
  int last = set->count - 1;
  int at = 0;
  while (at < last && set->insert_cmp(items + (size_t)at * size, element, context) >= 0) at++;
  if (at < last)
    memmove(items + (size_t)(at + 1) * size, items + (size_t)at * size, (size_t)(last - at) * size);
  memcpy(items + (size_t)at * size, element, size);
  return 0;
}

int obj_set_find(obj_set_st *set, size_t size, const void *key, void *context) {
  if (!set || !set->find_cmp) return RC_BAD_ARGUMENT;
  if (set->count <= 0 || !set->items) return RC_NOT_FOUND;
  const uchar *items = static_cast<const uchar *>(set->items);
  int lo = 0, hi = set->count - 1;
  while (hi - lo >= 4) {
    int mid = (lo + hi) / 2;
    if (set->find_cmp(items + (size_t)mid * size, key, context) < 0)
      hi = mid;
    else
      lo = mid;
  }
  for (int i = lo; i <= hi; i++)
    if (set->find_cmp(items + (size_t)i * size, key, context) == 0) return i;
  return RC_NOT_FOUND;
}

int obj_set_delete(obj_set_st *set, size_t size, int index) {
  if (!set || index < 0 || index >= set->count || !set->items) return RC_BAD_ARGUMENT;
  uchar *items = static_cast<uchar *>(set->items);
  int last = set->count - 1;
  if (index < last)
    memmove(items + (size_t)index * size, items + (size_t)(index + 1) * size,
            (size_t)(last - index) * size);
  memset(items + (size_t)last * size, 0, size);
  set->count--;
  return 0;
}
