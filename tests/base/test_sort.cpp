// Tests of the quicksort, the stable merge sort and object sets.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/sort.h"

namespace {

// A record with a key and its input position; sorts compare the key only.
template <size_t N>
struct Rec {
  int32_t key;
  // Comparators ignore this field, so after a sort it shows whether equal keys changed places and
  // whether a record was lost or doubled.
  int32_t seq;
  // Sets the record size. The int32_t members keep that size a multiple of 4, so N = 4 gives 12
  // bytes and N = 21 gives 32.
  char pad[N];
};

// Compares without subtracting, because random keys span the whole int32_t range and a difference
// could overflow. A non-null context must point to a long, which counts the calls.
template <typename T>
int CmpKey(const void *a, const void *b, void *ctx) {
  const T *x = static_cast<const T *>(a), *y = static_cast<const T *>(b);
  if (ctx) ++*static_cast<long *>(ctx);
  return x->key < y->key ? -1 : (x->key > y->key ? 1 : 0);
}

int CmpInt32(const void *a, const void *b, void *) {
  int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CmpInt64(const void *a, const void *b, void *) {
  // Copies the values out because the elements may lie at odd addresses, where reading through an
  // int64_t pointer is undefined.
  int64_t x, y;
  memcpy(&x, a, 8);
  memcpy(&y, b, 8);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Descending or ascending by the context.
int CmpIntDir(const void *a, const void *b, void *ctx) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  int r = x < y ? -1 : (x > y ? 1 : 0);
  // A nonzero int behind the context reverses the order. The context is read without a null check,
  // so it must be given.
  return *static_cast<int *>(ctx) ? -r : r;
}

enum Shape { kRandom, kFewKeys, kSorted, kReverse, kEqual, kOrganPipe, kSawtooth, kAlmostSorted };

// Keys come from the caller's generator, so the data of one case depends on all draws before it.
// Adding a shape or count changes the later cases too.
std::vector<int32_t> MakeKeys(Shape shape, size_t n, std::mt19937 &rng) {
  std::vector<int32_t> k(n);
  for (size_t i = 0; i < n; i++) {
    switch (shape) {
      case kRandom: k[i] = (int32_t)rng(); break;
      case kFewKeys: k[i] = (int32_t)(rng() % 5); break;
      case kSorted: k[i] = (int32_t)i; break;
      case kReverse: k[i] = (int32_t)(n - i); break;
      case kEqual: k[i] = 7; break;
      // Rises to the middle and falls again: n = 6 gives 0, 1, 2, 3, 2, 1.
      case kOrganPipe: k[i] = (int32_t)(i < n / 2 ? i : n - i); break;
      case kSawtooth: k[i] = (int32_t)(i % 17); break;
      // Raises about one key in ten by 0 to 49, which leaves a few elements out of place in a
      // rising run.
      case kAlmostSorted: k[i] = (int32_t)i + (rng() % 10 == 0 ? (int32_t)(rng() % 50) : 0); break;
    }
  }
  return k;
}

// Starts with the empty array, for which data() may be null, so both sorts must accept a null base
// with a count of 0.
const size_t kCounts[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 16, 17, 31, 40, 41, 42, 100, 257, 1000, 4099};
const Shape kShapes[] = {kRandom, kFewKeys, kSorted, kReverse, kEqual, kOrganPipe, kSawtooth, kAlmostSorted};

// Sorts records of one size with both sorts and checks them against the standard library.
template <size_t N>
void CheckAgainstStd(std::mt19937 &rng) {
  using R = Rec<N>;
  for (Shape shape : kShapes) {
    for (size_t n : kCounts) {
      SCOPED_TRACE("record size " + std::to_string(sizeof(R)) + " shape " + std::to_string(shape) +
                   " n " + std::to_string(n));
      std::vector<int32_t> keys = MakeKeys(shape, n, rng);
      std::vector<R> in(n);
      for (size_t i = 0; i < n; i++) {
        // Clears the padding too, so that whole records have defined contents.
        memset(&in[i], 0, sizeof(R));
        in[i].key = keys[i];
        in[i].seq = (int32_t)i;
      }
      auto less = [](const R &a, const R &b) { return a.key < b.key; };

      std::vector<R> stable = in;
      std::stable_sort(stable.begin(), stable.end(), less);
      std::vector<R> m = in;
      // A failed ASSERT leaves only this function; the calling test still goes on to the next
      // record size.
      ASSERT_EQ(0, misc_mergesort(m.data(), n, sizeof(R), CmpKey<R>, nullptr));
      for (size_t i = 0; i < n; i++) {
        ASSERT_EQ(stable[i].key, m[i].key) << i;
        ASSERT_EQ(stable[i].seq, m[i].seq) << i;  // equal keys keep their input order
      }

      std::vector<R> plain = in;
      std::sort(plain.begin(), plain.end(), less);
      std::vector<R> q = in;
      ASSERT_EQ(0, misc_quicksort(q.data(), n, sizeof(R), CmpKey<R>, nullptr));
      // Quicksort promises no order among equal keys, so only the keys are compared with the
      // library's result.
      for (size_t i = 0; i < n; i++) ASSERT_EQ(plain[i].key, q[i].key) << i;
      // Same multiset of records: every input position exactly once.
      std::vector<int32_t> seqs;
      for (const R &r : q) seqs.push_back(r.seq);
      std::sort(seqs.begin(), seqs.end());
      for (size_t i = 0; i < n; i++) ASSERT_EQ((int32_t)i, seqs[i]);
      // Looks up the original key by position, which catches a record whose key and position were
      // moved apart. The check above would miss that.
      for (const R &r : q) ASSERT_EQ(keys[(size_t)r.seq], r.key);
    }
  }
}

// Record sizes cover word-wise (multiples of 8) and byte-wise element moves.
TEST(SortFuzz, QuickAndMergeMatchStdOnRandomData) {
  std::mt19937 rng(20240611u);
  CheckAgainstStd<0>(rng);   // 8 bytes: the pivot is held in a word
  CheckAgainstStd<4>(rng);   // 12 bytes
  CheckAgainstStd<8>(rng);   // 16 bytes
  CheckAgainstStd<1>(rng);   // 9 bytes
  CheckAgainstStd<21>(rng);  // 29 bytes
}

// Arrays not aligned to a word: both sorts must still move whole elements correctly.
TEST(SortFuzz, UnalignedArrays) {
  std::mt19937 rng(77u);
  for (size_t n : {2u, 6u, 7u, 50u, 333u, 2000u}) {
    std::vector<unsigned char> raw(n * 8 + 3);
    // Vector storage is aligned, so one byte further on is an odd address. The n * 8 bytes used
    // from there end two bytes before the end of the buffer.
    unsigned char *base = raw.data() + 1;  // odd address
    std::vector<int64_t> ref(n);
    for (size_t i = 0; i < n; i++) {
      ref[i] = (int64_t)(rng() % 1000) - 500;
      memcpy(base + i * 8, &ref[i], 8);
    }
    // The reference is sorted only after its values were copied out, so the array under test still
    // has the random order.
    std::sort(ref.begin(), ref.end());
    ASSERT_EQ(0, misc_quicksort(base, n, 8, CmpInt64, nullptr));
    for (size_t i = 0; i < n; i++) {
      int64_t v;
      memcpy(&v, base + i * 8, 8);
      ASSERT_EQ(ref[i], v) << "quick n " << n << " i " << i;
    }
    // Shuffle again and merge sort at the same odd address.
    std::vector<int64_t> shuf = ref;
    std::shuffle(shuf.begin(), shuf.end(), rng);
    for (size_t i = 0; i < n; i++) memcpy(base + i * 8, &shuf[i], 8);
    ASSERT_EQ(0, misc_mergesort(base, n, 8, CmpInt64, nullptr));
    for (size_t i = 0; i < n; i++) {
      int64_t v;
      memcpy(&v, base + i * 8, 8);
      ASSERT_EQ(ref[i], v) << "merge n " << n << " i " << i;
    }
  }
}

// Four-byte elements are the smallest the merge sort takes; five bytes at an odd address.
TEST(SortFuzz, MergeSortSmallElements) {
  std::mt19937 rng(5u);
  for (size_t n : {1u, 4u, 5u, 6u, 7u, 33u, 1001u}) {
    std::vector<int32_t> v(n);
    for (auto &x : v) x = (int32_t)(rng() % 100);
    std::vector<int32_t> ref = v;
    // Equal integers cannot be told apart, so this half checks order only. The 5-byte records
    // below check stability.
    std::stable_sort(ref.begin(), ref.end());
    ASSERT_EQ(0, misc_mergesort(v.data(), n, 4, CmpInt32, nullptr));
    EXPECT_EQ(ref, v) << n;

    // 5-byte records: key byte, then a 4-byte position.
    std::vector<unsigned char> raw(n * 5 + 1);
    unsigned char *base = raw.data() + 1;
    for (size_t i = 0; i < n; i++) {
      // With only four different keys, five or more records are sure to contain equal ones.
      base[i * 5] = (unsigned char)(rng() % 4);
      uint32_t s = (uint32_t)i;
      memcpy(base + i * 5 + 1, &s, 4);
    }
    ASSERT_EQ(0, misc_mergesort(base, n, 5,
                                [](const void *a, const void *b, void *) {
                                  return (int)*static_cast<const unsigned char *>(a) -
                                         (int)*static_cast<const unsigned char *>(b);
                                },
                                nullptr));
    for (size_t i = 1; i < n; i++) {
      unsigned char k0 = base[(i - 1) * 5], k1 = base[i * 5];
      uint32_t s0, s1;
      memcpy(&s0, base + (i - 1) * 5 + 1, 4);
      memcpy(&s1, base + i * 5 + 1, 4);
      // Among equal keys the position must strictly rise, which also rules out a record that
      // appears twice.
      ASSERT_TRUE(k0 < k1 || (k0 == k1 && s0 < s1)) << "n " << n << " i " << i;
    }
  }
}

TEST(MergeSort, RefusesElementsUnderFourBytes) {
  unsigned char a[6] = {5, 4, 3, 2, 1, 0};
  for (size_t size : {1u, 2u, 3u}) {
    // Cleared on each round, so that EINVAL is known to come from this call.
    errno = 0;
    // The counts 6, 3 and 2 each cover the six bytes. The comparator reads 8 bytes per element,
    // more than the array has, so the size must be refused before any comparison.
    EXPECT_EQ(-1, misc_mergesort(a, 6 / size, size, CmpInt64, nullptr));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(0, memcmp(a, "\5\4\3\2\1\0", 6));
  }
  EXPECT_EQ(0, misc_mergesort(nullptr, 0, 8, CmpInt64, nullptr));
}

TEST(Sort, ContextReachesComparator) {
  int desc = 1;
  int v[50];
  // 37 and 50 share no factor, so this is a permutation of 0 to 49 and the sorted value at i is
  // known without a reference sort.
  for (int i = 0; i < 50; i++) v[i] = (i * 37) % 50;
  ASSERT_EQ(0, misc_quicksort(v, 50, sizeof(int), CmpIntDir, &desc));
  for (int i = 0; i < 50; i++) EXPECT_EQ(49 - i, v[i]);
  desc = 0;
  // Starts from the descending result of the quicksort, so the merge sort has to reverse the whole
  // array.
  ASSERT_EQ(0, misc_mergesort(v, 50, sizeof(int), CmpIntDir, &desc));
  for (int i = 0; i < 50; i++) EXPECT_EQ(i, v[i]);
}

// Equal keys end the quicksort after one split; the work stays linear.
TEST(QuickSort, AllEqualNeedsOneSplit) {
  using R = Rec<4>;
  for (size_t n : {7u, 41u, 1000u, 100000u}) {
    std::vector<R> v(n);
    for (size_t i = 0; i < n; i++) v[i] = R{3, (int32_t)i, {}};
    long calls = 0;
    ASSERT_EQ(0, misc_quicksort(v.data(), n, sizeof(R), CmpKey<R>, &calls));
    // For 100000 records the limit is 100020 calls, while a sort that kept splitting would need
    // well over a million. The small constant leaves room for choosing the pivot.
    EXPECT_LE(calls, (long)n + 20) << n;
  }
}

// ---------------------------------------------------------------- object sets

struct Item {
  int key;
  // Holds the insertion number in the order tests, to tell items with equal keys apart.
  int tag;
};

// The program's convention: the new element's key minus the stored one.
int ItemInsertCmp(const void *stored, const void *fresh, void *) {
  // Positive means that the new element belongs after the stored one, the reverse of the usual
  // sign for these arguments. The subtraction is fine only for small keys such as those used here.
  return static_cast<const Item *>(fresh)->key - static_cast<const Item *>(stored)->key;
}
int ItemFindCmp(const void *stored, const void *key, void *) {
  // Same sign rule as for inserting, but the second argument points to a bare int and not to an
  // Item.
  return *static_cast<const int *>(key) - static_cast<const Item *>(stored)->key;
}

// An all-zero set is a valid empty one. The destructor releases the array even when a failed
// ASSERT leaves the test early.
struct SetGuard {
  obj_set_st s;
  SetGuard() { memset(&s, 0, sizeof s); }
  ~SetGuard() { free(s.items); }
};

TEST(ObjSet, GrowthFollowsFlags) {
  // A full set grows by 4 without flags, by 16 with 0x1000 and by 2 with 0x0200, while 0x2 doubles
  // it. Plain and doubling growth both go 4, 8 and part only at the ninth allocation, with 12
  // against 16, so those rows need nine entries.
  struct Case {
    uint16_t flags;
    std::vector<int> caps;  // capacity after each of the allocations 1, 2, ...
  } cases[] = {
      {0, {4, 4, 4, 4, 8, 8, 8, 8, 12}},
      {0x1000, {16, 16, 16}},
      {0x0200, {2, 2, 4, 4, 6}},
      {0x2, {4, 4, 4, 4, 8, 8, 8, 8, 16}},
  };
  for (const Case &c : cases) {
    SetGuard g;
    g.s.flags = c.flags;
    for (size_t i = 0; i < c.caps.size(); i++) {
      Item *slot = static_cast<Item *>(obj_set_alloc(&g.s, sizeof(Item)));
      ASSERT_NE(nullptr, slot);
      // The array is read afresh from the set each time, since growth may move it and make earlier
      // slot pointers stale.
      EXPECT_EQ(static_cast<Item *>(g.s.items) + i, slot);
      EXPECT_EQ(0, slot->key);
      EXPECT_EQ(0, slot->tag);
      slot->key = 100 + (int)i;
      EXPECT_EQ(c.caps[i], g.s.capacity) << "flags " << c.flags << " alloc " << i + 1;
      EXPECT_EQ((int)i + 1, g.s.count);
      EXPECT_EQ((int)i + 1, g.s.max_count);
    }
    // Unused slots stay zero.
    const Item *items = static_cast<const Item *>(g.s.items);
    for (int i = g.s.count; i < g.s.capacity; i++) EXPECT_EQ(0, items[i].key);
  }
}

TEST(ObjSet, InsertKeepsOrderAndPutsEqualsAfter) {
  SetGuard g;
  g.s.insert_cmp = ItemInsertCmp;
  const Item in[] = {{5, 0}, {1, 1}, {9, 2}, {5, 3}, {0, 4}, {9, 5}, {5, 6}, {3, 7}};
  for (const Item &it : in) ASSERT_EQ(0, obj_set_insert(&g.s, sizeof(Item), &it, nullptr));
  // The three fives keep tags 0, 3, 6 and the two nines keep 2, 5, which is the order in which
  // they were inserted.
  const Item want[] = {{0, 4}, {1, 1}, {3, 7}, {5, 0}, {5, 3}, {5, 6}, {9, 2}, {9, 5}};
  ASSERT_EQ(8, g.s.count);
  EXPECT_EQ(8, g.s.capacity);
  const Item *items = static_cast<const Item *>(g.s.items);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(want[i].key, items[i].key) << i;
    EXPECT_EQ(want[i].tag, items[i].tag) << i;
  }
}

TEST(ObjSet, FindTable) {
  struct Case {
    std::vector<int> keys;  // inserted in this order
    int key;
    bool present;
  } cases[] = {
      {{}, 3, false},
      {{3}, 3, true},
      {{3}, 4, false},
      {{1, 2, 3, 4}, 4, true},
      {{1, 2, 3, 4}, 0, false},
      {{4, 2, 3, 1, 5}, 5, true},
      {{4, 2, 3, 1, 5}, 1, true},
      {{10, 20, 30, 40, 50, 60, 70, 80, 90}, 55, false},
      {{10, 20, 30, 40, 50, 60, 70, 80, 90}, 10, true},
      {{10, 20, 30, 40, 50, 60, 70, 80, 90}, 90, true},
      {{10, 20, 30, 40, 50, 60, 70, 80, 90}, 95, false},
  };
  for (const Case &c : cases) {
    SetGuard g;
    g.s.insert_cmp = ItemInsertCmp;
    g.s.find_cmp = ItemFindCmp;
    for (int k : c.keys) {
      Item it{k, 0};
      ASSERT_EQ(0, obj_set_insert(&g.s, sizeof(Item), &it, nullptr));
    }
    int r = obj_set_find(&g.s, sizeof(Item), &c.key, nullptr);
    if (c.present) {
      ASSERT_GE(r, 0) << c.key;
      // With duplicates, any matching index is acceptable, so the test compares the key found
      // there and not the index.
      EXPECT_EQ(c.key, static_cast<const Item *>(g.s.items)[r].key);
    } else {
      EXPECT_EQ(-12, r) << c.key;
    }
  }
  // A large set with duplicates: every key is found, absent ones are not.
  SetGuard g;
  g.s.insert_cmp = ItemInsertCmp;
  g.s.find_cmp = ItemFindCmp;
  g.s.flags = 0x2;
  std::mt19937 rng(9u);
  for (int i = 0; i < 3000; i++) {
    // Keys are even, from 0 to 1998, so every odd key in the search below must be absent, as must
    // -1 and 2000, just outside the range.
    Item it{(int)(rng() % 1000) * 2, i};
    ASSERT_EQ(0, obj_set_insert(&g.s, sizeof(Item), &it, nullptr));
  }
  // Taken after the last insert, because an insert may move the array.
  const Item *items = static_cast<const Item *>(g.s.items);
  for (int i = 1; i < g.s.count; i++) ASSERT_LE(items[i - 1].key, items[i].key);
  for (int k = -1; k <= 2001; k++) {
    int r = obj_set_find(&g.s, sizeof(Item), &k, nullptr);
    // A plain scan decides what the search should report, independently of the order of the items.
    bool any = std::any_of(items, items + g.s.count, [k](const Item &x) { return x.key == k; });
    if (any) {
      ASSERT_GE(r, 0) << k;
      ASSERT_EQ(k, items[r].key);
    } else {
      ASSERT_EQ(-12, r) << k;
    }
  }
}

TEST(ObjSet, DeleteShiftsAndClearsLastSlot) {
  SetGuard g;
  g.s.insert_cmp = ItemInsertCmp;
  for (int k : {1, 2, 3, 4, 5}) {
    Item it{k, k * 10};
    ASSERT_EQ(0, obj_set_insert(&g.s, sizeof(Item), &it, nullptr));
  }
  ASSERT_EQ(8, g.s.capacity);
  // Index 1 holds key 2. Keys 3, 4 and 5 move down one place, and slot 4, now unused, is cleared.
  ASSERT_EQ(0, obj_set_delete(&g.s, sizeof(Item), 1));
  const Item *items = static_cast<const Item *>(g.s.items);
  int want[] = {1, 3, 4, 5};
  for (int i = 0; i < 4; i++) EXPECT_EQ(want[i], items[i].key);
  EXPECT_EQ(0, items[4].key);
  EXPECT_EQ(0, items[4].tag);
  ASSERT_EQ(0, obj_set_delete(&g.s, sizeof(Item), 3));  // the last one
  EXPECT_EQ(0, items[3].key);
  EXPECT_EQ(3, g.s.count);
  EXPECT_EQ(8, g.s.capacity);
  // max_count is a high-water mark: deletion leaves it at 5, and refilling to 4 items does not
  // raise it.
  EXPECT_EQ(5, g.s.max_count);
  // A slot reused after deletion comes back zero-filled.
  Item *slot = static_cast<Item *>(obj_set_alloc(&g.s, sizeof(Item)));
  // Deletion kept the capacity of 8, so the new slot is the old index 3 in the same array, and the
  // pointer taken earlier is still good.
  ASSERT_EQ(items + 3, slot);
  EXPECT_EQ(0, slot->key);
  EXPECT_EQ(5, g.s.max_count);
  // Indexes outside the set are refused and change nothing.
  EXPECT_EQ(-1, obj_set_delete(&g.s, sizeof(Item), 4));
  EXPECT_EQ(-1, obj_set_delete(&g.s, sizeof(Item), -1));
  EXPECT_EQ(4, g.s.count);
}

TEST(ObjSet, MissingComparatorsAndFailedGrowth) {
  SetGuard g;
  Item it{1, 1};
  int key = 1;
  EXPECT_EQ(-1, obj_set_insert(&g.s, sizeof(Item), &it, nullptr));
  EXPECT_EQ(-1, obj_set_find(&g.s, sizeof(Item), &key, nullptr));
  // The missing comparator is noticed before anything is allocated, so the set stays empty.
  EXPECT_EQ(0, g.s.count);
  EXPECT_EQ(nullptr, g.s.items);

  // A set that cannot grow any further: insert gives -9 and leaves the set as it was.
  obj_set_st big;
  // Not held in a SetGuard, because its array lies on the stack and must not be passed to free.
  memset(&big, 0, sizeof big);
  Item dummy[1];
  big.items = dummy;
  // The set claims to be full at INT32_MAX - 1, so growing by 16 would overflow the int capacity.
  // Only one Item really exists, so insert has to fail on growth before it compares with stored
  // items, or it would read far outside the array.
  big.capacity = big.count = big.max_count = INT32_MAX - 1;
  big.flags = 0x1000;
  big.insert_cmp = ItemInsertCmp;
  EXPECT_EQ(-9, obj_set_insert(&big, sizeof(Item), &it, nullptr));
  EXPECT_EQ(nullptr, obj_set_alloc(&big, sizeof(Item)));
  EXPECT_EQ(dummy, big.items);
  EXPECT_EQ(INT32_MAX - 1, big.capacity);
  EXPECT_EQ(INT32_MAX - 1, big.count);
}

}  // namespace
