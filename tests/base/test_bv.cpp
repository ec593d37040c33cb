// Tests of the typed binary record format: files, fields, sticky status, queue and socket streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/bv.h"
#include "support/memdir.h"
#include "support/testutil.h"

namespace {

// Checks the bv_st record stream over files, event queues and sockets, mostly by saving typed
// fields, closing the record with bv_write_record, then reading it with bv_read_record2 and
// loading the fields in the same order. Small helpers build expected files byte by byte, so the
// stored layout is tested apart from the reader. The Loop struct feeds hand-made bytes to the
// loads through a queue, and SaveFixture covers replacing an old file by renaming a new one. The
// last test feeds damaged and random input to the same readers. The queue tests need evtInit to
// have run, which this environment does once before the first test.
struct EmqEnv : ::testing::Environment {
  void SetUp() override { evtInit(); }
  void TearDown() override { evtCleanup(); }
};
// The initializer runs before main, so the environment is known before the tests start. googletest
// owns the object and deletes it.
const auto *env = ::testing::AddGlobalTestEnvironment(new EmqEnv);

std::string Hex(const std::string &s) {
  static const char *d = "0123456789ABCDEF";
  std::string out;
  // unsigned char matters here: with a signed char the byte 0xFA would be negative, and c >> 4
  // would index in front of the digit table.
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Takes ints so that values such as 0xFA can be listed without a cast; each is cut to one byte.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += (char)x;
  return s;
}

// Lowest byte first, as the format stores its words: 26 becomes 1A 00 00 00.
std::string U32(uint32_t v) { return Bytes({(int)(v & 255), (int)(v >> 8 & 255), (int)(v >> 16 & 255), (int)(v >> 24)}); }

// A file of the given magic holding records (each already with its length word).
std::string FileOf(uint32_t magic, const std::vector<std::string> &records, std::string tail = "") {
  std::string body;
  for (const auto &r : records) body += r;
  // The 16-byte header is the magic, four zero bytes, the record count and the offset where the
  // record data ends. The tail lies beyond that offset, so it can stand for an index or for stray
  // bytes.
  return U32(magic) + Bytes({0, 0, 0, 0}) + U32((uint32_t)records.size()) + U32(16 + (uint32_t)body.size()) +
         body + tail;
}

std::string Slurp(const std::string &path) {
  std::string s;
  // A failed read is only noted and the test goes on with what s holds, so callers that cut the
  // result check its size first where that matters.
  EXPECT_TRUE(nvtest::ReadFile(path, &s)) << path;
  return s;
}

TEST(BvFile, WorkedExampleByteForByte) {
  nvtest::TempDir dir;
  std::string path = dir.file("one.dat");
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), 0));
  ASSERT_EQ(0, bv_save_int32(&s, 10));
  ASSERT_EQ(0, bv_write_record(&s));
  ASSERT_EQ(0, bv_fclose2(&s, 1));
  // The header counts 1 record and puts the data end at 0x1A = 26: 16 for the header, 4 for the
  // length word and 6 for the record. The record is the tag 4 in two bytes and the value 10 in
  // four.
  std::string want = Bytes({0x10, 0x20, 0xFA, 0xBD, 0, 0, 0, 0, 1, 0, 0, 0, 0x1A, 0, 0, 0,  //
                            6, 0, 0, 0, 4, 0, 0x0A, 0, 0, 0});
  EXPECT_EQ(Hex(want), Hex(Slurp(path)));

  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  EXPECT_EQ(1u, s.count);
  EXPECT_EQ(26u, s.data_end);
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  int32_t v = 0;
  EXPECT_EQ(0, bv_load_int32(&s, &v));
  EXPECT_EQ(10, v);
  // Running out of records gives the same code as damaged data, so a reader that must tell them
  // apart has to compare with s.count.
  EXPECT_EQ(-17, bv_read_record2(&s, -1));  // the end of the records
  EXPECT_EQ(0, bv_fclose2(&s, 0));
}

// The stored size of each field type, and its exact bytes.
TEST(BvFile, FieldEncodings) {
  struct Case {
    const char *name;
    int (*save)(bv_st *);
    // Each field starts with a 16-bit tag. Numbers follow it directly; strings, binaries and
    // arrays first have a 16-bit length. A string's length counts its zero byte, so "ab" stores 3,
    // the empty string 1 and a null string 0, which keeps the last two apart. An array's length
    // counts values, not bytes, and a null array stores 0 whatever count was passed.
    std::string bytes;
  } cases[] = {
      {"int32 -2", [](bv_st *s) { return bv_save_int32(s, -2); }, Bytes({4, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"uint32", [](bv_st *s) { return bv_save_uint32(s, 0x01020304u); }, Bytes({0x14, 0, 4, 3, 2, 1})},
      {"int64 -1", [](bv_st *s) { return bv_save_int64(s, -1); },
       Bytes({8, 0, 255, 255, 255, 255, 255, 255, 255, 255})},
      {"uint64", [](bv_st *s) { return bv_save_uint64(s, 0x0102030405060708ull); },
       Bytes({0x18, 0, 8, 7, 6, 5, 4, 3, 2, 1})},
      {"float 1", [](bv_st *s) { return bv_save_float(s, 1.0f); }, Bytes({0x40, 0, 0, 0, 0x80, 0x3F})},
      {"double 1", [](bv_st *s) { return bv_save_double(s, 1.0); },
       Bytes({0x20, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"string ab", [](bv_st *s) { return bv_save_str(s, "ab"); }, Bytes({1, 0x10, 3, 0, 'a', 'b', 0})},
      {"empty string", [](bv_st *s) { return bv_save_str(s, ""); }, Bytes({1, 0x10, 1, 0, 0})},
      {"null string", [](bv_st *s) { return bv_save_str(s, nullptr); }, Bytes({1, 0x10, 0, 0})},
      {"binary", [](bv_st *s) { return bv_save_bin(s, "\x01\x02", 2); }, Bytes({0x11, 0x10, 2, 0, 1, 2})},
      {"empty binary", [](bv_st *s) { return bv_save_bin(s, "", 0); }, Bytes({0x11, 0x10, 0, 0})},
      {"uint16 array",
       [](bv_st *s) {
         uint16_t v[2] = {1, 0x0203};
         return bv_save_arr_uint16(s, v, 2);
       },
       Bytes({0x12, 0x10, 2, 0, 1, 0, 3, 2})},
      {"null array", [](bv_st *s) { return bv_save_arr_uint16(s, nullptr, 5); }, Bytes({0x12, 0x10, 0, 0})},
  };
  nvtest::TempDir dir;
  for (const Case &c : cases) {
    std::string path = dir.file("f.dat");
    bv_st s = {};
    ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), 0));
    ASSERT_EQ(0, c.save(&s)) << c.name;
    ASSERT_EQ(0, bv_write_record(&s));
    ASSERT_EQ(0, bv_fclose2(&s, 0));
    // The length word of a record covers its fields but not itself.
    std::string rec = U32((uint32_t)c.bytes.size()) + c.bytes;
    EXPECT_EQ(Hex(FileOf(BV_MAGIC_2010, {rec})), Hex(Slurp(path))) << c.name;
  }
}

TEST(BvFile, EveryFieldTypeRoundTrips) {
  // The longest text that can be stored: with its zero byte it makes 65535, the largest 16-bit
  // length.
  const std::string long_text(65534, 'x');
  std::vector<uint8_t> big_bin(65535);
  // The factor makes neighbouring bytes differ, so data shifted by one place fails the comparison.
  for (size_t i = 0; i < big_bin.size(); i++) big_bin[i] = (uint8_t)(i * 7);
  std::vector<uint16_t> big_arr(65535);
  for (size_t i = 0; i < big_arr.size(); i++) big_arr[i] = (uint16_t)(i * 31);
  const int32_t i32[] = {0, 1, -1, INT32_MIN, INT32_MAX};
  const uint32_t u32[] = {0, 1, UINT32_MAX};
  const int64_t i64[] = {0, -1, INT64_MIN, INT64_MAX};
  const uint64_t u64[] = {0, UINT64_MAX, 0x8000000000000001ull};
  const float f32[] = {0.0f, -0.0f, 1.5f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::quiet_NaN()};
  const double f64[] = {0.0, -0.0, 3.141592653589793, -1e308, std::numeric_limits<double>::denorm_min(),
                        std::numeric_limits<double>::quiet_NaN()};
  const char *texts[] = {nullptr, "", "a", "Kiel Fjord \xc3\xa5", long_text.c_str()};

  nvtest::TempDir dir;
  std::string path = dir.file("all.dat");
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), 0));
  for (int32_t v : i32) bv_save_int32(&s, v);
  for (uint32_t v : u32) bv_save_uint32(&s, v);
  for (int64_t v : i64) bv_save_int64(&s, v);
  for (uint64_t v : u64) bv_save_uint64(&s, v);
  bv_write_record(&s);
  for (float v : f32) bv_save_float(&s, v);
  for (double v : f64) bv_save_double(&s, v);
  bv_write_record(&s);
  for (const char *t : texts) bv_save_str(&s, t);
  bv_write_record(&s);
  // The four fields add up to the length checked below: 4 + 65535 for the binary, 4 for the empty
  // one, 4 + 2 x 65535 for the array and 4 for the empty array make 196621.
  bv_save_bin(&s, big_bin.data(), 65535);
  bv_save_bin(&s, "", 0);
  bv_save_arr_uint16(&s, big_arr.data(), 65535);
  bv_save_arr_uint16(&s, nullptr, 0);
  bv_write_record(&s);  // 196621 bytes: longer than a 16-bit length word holds
  // The saves above are not checked one by one. A failed save stays in the status, so this single
  // test covers them.
  ASSERT_EQ(0, s.status);
  ASSERT_EQ(0, bv_fclose2(&s, 0));

  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  EXPECT_EQ(4u, s.count);
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  for (int32_t v : i32) {
    int32_t got;
    ASSERT_EQ(0, bv_load_int32(&s, &got));
    EXPECT_EQ(v, got);
  }
  for (uint32_t v : u32) {
    uint32_t got;
    ASSERT_EQ(0, bv_load_uint32(&s, &got));
    EXPECT_EQ(v, got);
  }
  for (int64_t v : i64) {
    int64_t got;
    ASSERT_EQ(0, bv_load_int64(&s, &got));
    EXPECT_EQ(v, got);
  }
  for (uint64_t v : u64) {
    uint64_t got;
    ASSERT_EQ(0, bv_load_uint64(&s, &got));
    EXPECT_EQ(v, got);
  }
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  for (float v : f32) {
    float got;
    ASSERT_EQ(0, bv_load_float(&s, &got));
    // The bits are compared, not the values: a NaN is unequal to itself, and -0.0 equals 0.0
    // although their bits differ.
    EXPECT_EQ(0, memcmp(&v, &got, 4)) << v;
  }
  for (double v : f64) {
    double got;
    ASSERT_EQ(0, bv_load_double(&s, &got));
    EXPECT_EQ(0, memcmp(&v, &got, 8)) << v;
  }
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  for (const char *t : texts) {
    // A start value that is neither null nor a result shows whether the load really sets the
    // pointer, also for the null string.
    char *heap = (char *)"unset";
    uint32_t len = 99;
    ASSERT_EQ(0, bv_load_str(&s, nullptr, &heap, &len));
    if (!t) {
      EXPECT_EQ(nullptr, heap);
      EXPECT_EQ(0u, len);
    } else {
      ASSERT_NE(nullptr, heap);
      EXPECT_EQ(std::string(t), std::string(heap));
      EXPECT_EQ(strlen(t), len);
    }
    free(heap);
  }
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  EXPECT_EQ(196621u, s.rlen);
  void *bin = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(0, bv_load_bin(&s, nullptr, &bin, &n));
  ASSERT_EQ(65535u, n);
  EXPECT_EQ(0, memcmp(big_bin.data(), bin, n));
  free(bin);
  bin = nullptr;
  ASSERT_EQ(0, bv_load_bin(&s, nullptr, &bin, &n));
  EXPECT_EQ(0u, n);
  EXPECT_NE(nullptr, bin);  // a new block also for no bytes
  free(bin);
  uint16_t *arr = nullptr;
  ASSERT_EQ(0, bv_load_arr_uint16(&s, nullptr, &arr, &n));
  ASSERT_EQ(65535u, n);
  // n counts values, and each takes two bytes.
  EXPECT_EQ(0, memcmp(big_arr.data(), arr, 2 * n));
  free(arr);
  // Points at something so that the load has to set it to null. An array without values gives
  // null, unlike the empty binary above, which gives a block.
  arr = (uint16_t *)&n;
  ASSERT_EQ(0, bv_load_arr_uint16(&s, nullptr, &arr, &n));
  EXPECT_EQ(nullptr, arr);
  EXPECT_EQ(0u, n);
  EXPECT_EQ(-17, bv_read_record2(&s, -1));
  bv_fclose2(&s, 0);
}

// A stream over a queue loop-back: records written are read back from the same queue.
struct Loop {
  emq_queue_st q;
  bv_st s = {};
  // A queue stream is not opened by a call: the flags and queues are set by hand on a zeroed
  // bv_st. With one queue for both directions, bv_write_record puts an event in and
  // bv_read_record2 takes the same one out.
  Loop() {
    evtQueueInit(&q);
    s.flags = BV_QUEUE | BV_READ | BV_WRITE;
    s.read_queue = &q;
    s.write_queue = &q;
  }
  ~Loop() {
    bv_free(&s);
    evtQueueFree(&q);
  }
  // Puts raw field bytes as one record to be read.
  void Put(const std::string &fields) {
    emq_event_st *e = evtGetFree();
    // The one extra byte keeps the size above zero for an empty record. Capacity and length are
    // 16-bit fields, so fields may hold at most 65534 bytes here.
    e->data = (uint8_t *)realloc(e->data, fields.size() + 1);
    memcpy(e->data, fields.data(), fields.size());
    e->length = (uint16_t)fields.size();
    e->capacity = (uint16_t)(fields.size() + 1);
    // The event now belongs to the queue and must not be touched again. Its length stands for the
    // record length, so the bytes carry no length word.
    evtSendTo(&q, e);
  }
};

TEST(BvFields, StringBuffersHeapsAndSizes) {
  Loop l;
  bv_save_str(&l.s, "abcd");
  bv_save_str(&l.s, nullptr);
  bv_save_str(&l.s, nullptr);
  bv_save_str(&l.s, "");
  ASSERT_EQ(0, bv_write_record(&l.s));
  ASSERT_EQ(0, bv_read_record2(&l.s, -1));
  char buf[8];
  memset(buf, '#', sizeof buf);
  // On the way in len is the room in the buffer. After -22 it is the room needed, zero byte
  // included, and after success the text length without it: 4 goes in, 5 comes back, and the
  // second try ends with 4.
  uint32_t len = 4;
  EXPECT_EQ(-22, bv_load_str(&l.s, buf, nullptr, &len));  // 'abcd' needs 5 bytes
  EXPECT_EQ(5u, len);
  // A buffer that is too small is no lasting failure: the status stays 0, the buffer is untouched
  // and the field remains next in line, so the caller can retry with more room.
  EXPECT_EQ(0, l.s.status);
  EXPECT_EQ('#', buf[0]);
  len = 5;
  EXPECT_EQ(0, bv_load_str(&l.s, buf, nullptr, &len));  // the same field again
  EXPECT_STREQ("abcd", buf);
  EXPECT_EQ(4u, len);
  len = sizeof buf;
  EXPECT_EQ(0, bv_load_str(&l.s, buf, nullptr, &len));  // null string into a buffer
  EXPECT_STREQ("", buf);
  EXPECT_EQ(0u, len);
  // The pointer starts out as buf to show that a null string sets it to null and does not just
  // leave it.
  char *heap = buf;
  EXPECT_EQ(0, bv_load_str(&l.s, nullptr, &heap, nullptr));  // null string into a heap copy
  EXPECT_EQ(nullptr, heap);
  heap = nullptr;
  len = 9;
  EXPECT_EQ(0, bv_load_str(&l.s, nullptr, &heap, &len));  // empty text
  ASSERT_NE(nullptr, heap);
  EXPECT_STREQ("", heap);
  EXPECT_EQ(0u, len);
  free(heap);
  // Missing outputs.
  EXPECT_EQ(-1, bv_load_str(&l.s, nullptr, nullptr, &len));
  // The four fields are used up by now. Getting -1 and not -17 shows that the arguments are
  // checked before the record is looked at.
  EXPECT_EQ(-1, bv_load_str(&l.s, buf, nullptr, nullptr));
  EXPECT_EQ(-1, bv_load_str(nullptr, buf, nullptr, &len));

  uint16_t vals[3] = {5, 6, 7};
  bv_save_bin(&l.s, "xyz", 3);
  bv_save_arr_uint16(&l.s, vals, 3);
  ASSERT_EQ(0, bv_write_record(&l.s));
  ASSERT_EQ(0, bv_read_record2(&l.s, -1));
  uint8_t b[4];
  // Binaries follow the same rule with len in bytes; the 3 returned with -22 is then used as it
  // stands for the second try.
  len = 2;
  EXPECT_EQ(-22, bv_load_bin(&l.s, b, nullptr, &len));
  EXPECT_EQ(3u, len);
  EXPECT_EQ(0, bv_load_bin(&l.s, b, nullptr, &len));
  EXPECT_EQ(0, memcmp(b, "xyz", 3));
  uint16_t a[3] = {0, 0, 0};
  // For arrays the room is given in values, so three uint16 need a count of 3, not 6.
  uint32_t count = 2;
  EXPECT_EQ(-22, bv_load_arr_uint16(&l.s, a, nullptr, &count));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(0, bv_load_arr_uint16(&l.s, a, nullptr, &count));
  EXPECT_EQ(0, memcmp(a, vals, sizeof vals));
}

TEST(BvFields, SkipFieldStepsOverEveryTag) {
  Loop l;
  uint16_t v[2] = {1, 2};
  bv_save_int32(&l.s, 1);
  bv_save_uint32(&l.s, 2);
  bv_save_int64(&l.s, 3);
  bv_save_uint64(&l.s, 4);
  bv_save_float(&l.s, 5);
  bv_save_double(&l.s, 6);
  bv_save_str(&l.s, "seven");
  bv_save_bin(&l.s, "8", 1);
  bv_save_arr_uint16(&l.s, v, 2);
  bv_save_int32(&l.s, 42);
  ASSERT_EQ(0, bv_write_record(&l.s));
  ASSERT_EQ(0, bv_read_record2(&l.s, -1));
  // Steps over the nine fields saved before the 42. A skip that got one stored size wrong would
  // make the load after the loop hit the wrong bytes.
  for (int i = 0; i < 9; i++) ASSERT_EQ(0, bv_load_skip_field(&l.s)) << i;
  int32_t x;
  EXPECT_EQ(0, bv_load_int32(&l.s, &x));
  EXPECT_EQ(42, x);
  EXPECT_EQ(-17, bv_load_skip_field(&l.s));  // past the record
  // The tag 0x9999 is not one of the stored types, so its size is unknown and nothing after it
  // could be found. The failed skip just before does not block this record, because a queue read
  // sets the status back.
  l.Put(Bytes({0x99, 0x99, 0, 0}));
  ASSERT_EQ(0, bv_read_record2(&l.s, -1));
  EXPECT_EQ(-17, bv_load_skip_field(&l.s));  // unknown tag
}

// Fields whose stored lengths do not fit the record, and strings without terminator.
TEST(BvFields, DamagedFieldsAreRefusedAndStringsStayTerminated) {
  struct Case {
    const char *name;
    std::string fields;
  } bad[] = {
      {"int32 cut", Bytes({4, 0, 1, 2, 3})},
      {"string past record", Bytes({1, 0x10, 9, 0, 'a', 0})},
      {"binary past record", Bytes({0x11, 0x10, 0xFF, 0xFF, 1})},
      {"array past record", Bytes({0x12, 0x10, 2, 0, 1, 0, 2})},
      {"tag cut", Bytes({1})},
  };
  for (const Case &c : bad) {
    Loop l;
    l.Put(c.fields);
    // The record itself is accepted, since its length is right. Only the loads compare a field's
    // own length with what is left: the string claims 9 bytes where 2 remain, the array 2 values,
    // or 4 bytes, where 3 remain.
    ASSERT_EQ(0, bv_read_record2(&l.s, -1));
    int32_t i;
    char *h = nullptr;
    void *b = nullptr;
    uint16_t *a = nullptr;
    uint32_t n;
    int rc;
    // The first byte is the low half of the tag and picks the load of the matching type. The
    // one-byte record has no whole tag, so it goes to the skip.
    switch (c.fields[0]) {
      case 4: rc = bv_load_int32(&l.s, &i); break;
      case 1: rc = c.fields.size() > 1 ? bv_load_str(&l.s, nullptr, &h, &n) : bv_load_skip_field(&l.s); break;
      case 0x11: rc = bv_load_bin(&l.s, nullptr, &b, &n); break;
      default: rc = bv_load_arr_uint16(&l.s, nullptr, &a, &n); break;
    }
    EXPECT_EQ(-17, rc) << c.name;
    // A refused field must not hand out a block, or the caller would have to free something after
    // an error.
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(nullptr, b);
    EXPECT_EQ(nullptr, a);
  }
  // A stored string without its zero byte still loads zero-terminated.
  Loop l;
  l.Put(Bytes({1, 0x10, 3, 0, 'a', 'b', 'c'}));
  l.Put(Bytes({1, 0x10, 3, 0, 'a', 'b', 'c'}));
  ASSERT_EQ(0, bv_read_record2(&l.s, -1));
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  // Exactly the stored length is enough room. The last stored byte is replaced by the zero, so 'a'
  // 'b' 'c' loads as "ab" with length 2, and the untouched 'Z' behind it shows that nothing is
  // written past the third byte.
  uint32_t len = 3;
  ASSERT_EQ(0, bv_load_str(&l.s, buf, nullptr, &len));
  EXPECT_EQ(2u, len);
  EXPECT_EQ(0, buf[2]);
  EXPECT_EQ('Z', buf[3]);
  ASSERT_EQ(0, bv_read_record2(&l.s, -1));
  char *heap = nullptr;
  ASSERT_EQ(0, bv_load_str(&l.s, nullptr, &heap, &len));
  EXPECT_STREQ("ab", heap);
  free(heap);
}

TEST(BvFile, StickyStatusAfterAFailedLoad) {
  nvtest::TempDir dir;
  std::string path = dir.file("s.dat");
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), 0));
  for (int i = 0; i < 3; i++) {
    bv_save_int32(&s, i);
    bv_write_record(&s);
  }
  ASSERT_EQ(0, bv_fclose2(&s, 0));
  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  // Two good records still follow this one, so the later failures come from the status and not
  // from the end of the file.
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  double d;
  int32_t v = 77;
  EXPECT_EQ(-17, bv_load_double(&s, &d));  // an int32 field
  EXPECT_EQ(-17, s.status);
  EXPECT_EQ(-17, bv_load_int32(&s, &v));  // the right type, but the failure sticks
  // A load that is held back leaves its output alone, so callers must test the code before they
  // use the value.
  EXPECT_EQ(77, v);
  EXPECT_EQ(-17, bv_read_record2(&s, -1));
  EXPECT_EQ(-17, bv_load_skip_field(&s));
  // Closing works in spite of the failed status, so a reader can close on each way out.
  EXPECT_EQ(0, bv_fclose2(&s, 0));
}

TEST(BvFile, FailedSaveSticksAndLeavesABlankHeader) {
  struct Case {
    const char *name;
    int (*fail)(bv_st *);
    // -10 means too long for the 16-bit length: 65535 characters need 65536 with the zero byte. -1
    // is for bytes that are announced but passed as null. Both stick to the stream.
    int code;
  } cases[] = {
      {"string of 65535 characters",
       [](bv_st *s) { return bv_save_str(s, std::string(65535, 's').c_str()); }, -10},
      {"binary of 65536 bytes",
       [](bv_st *s) {
         std::vector<char> b(65536);
         return bv_save_bin(s, b.data(), 65536);
       },
       -10},
      {"array of 65536 values",
       [](bv_st *s) {
         std::vector<uint16_t> a(65536);
         return bv_save_arr_uint16(s, a.data(), 65536);
       },
       -10},
      {"binary without bytes", [](bv_st *s) { return bv_save_bin(s, nullptr, 3); }, -1},
  };
  nvtest::TempDir dir;
  for (const Case &c : cases) {
    std::string path = dir.file("x.dat");
    bv_st s = {};
    ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), 0));
    bv_save_int32(&s, 1);
    ASSERT_EQ(0, bv_write_record(&s));
    bv_save_int32(&s, 2);
    EXPECT_EQ(c.code, c.fail(&s)) << c.name;
    EXPECT_EQ(c.code, s.status) << c.name;
    EXPECT_EQ(c.code, bv_save_int32(&s, 3)) << c.name;
    EXPECT_EQ(c.code, bv_write_record(&s)) << c.name;
    // The close returns 0 although a save failed, so a writer must look at s.status itself or use
    // bv_fclose_rename, which returns the failure.
    EXPECT_EQ(0, bv_fclose2(&s, 0)) << c.name;
    std::string bytes = Slurp(path);
    ASSERT_GE(bytes.size(), 16u);
    // The header keeps its 16 zero bytes after a failure, although a good record was already
    // written, so a half-made file cannot pass for a complete one.
    EXPECT_EQ(std::string(16, '\0'), bytes.substr(0, 16)) << c.name;
    EXPECT_EQ(-17, bv_fopen_read(&s, path.c_str())) << c.name;  // every reader rejects it
    bv_fclose2(&s, 0);
  }
}

TEST(BvFile, EmptyRecordIsNotWritten) {
  nvtest::TempDir dir;
  std::string path = dir.file("e.dat");
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), 0));
  // Nothing has been saved since the last record, so there is nothing to write. The -12 does not
  // stick, and the next save works as usual.
  EXPECT_EQ(-12, bv_write_record(&s));
  bv_save_int32(&s, 10);
  EXPECT_EQ(0, bv_write_record(&s));
  EXPECT_EQ(-12, bv_write_record(&s));
  EXPECT_EQ(0, s.status);
  EXPECT_EQ(0, bv_fclose2(&s, 0));
  // 16 for the header, 4 for the length word and 6 for the int32: neither empty write left a byte
  // behind.
  EXPECT_EQ(26u, Slurp(path).size());
  // Direction and argument errors.
  EXPECT_EQ(-1, bv_fclose2(&s, 0));
  EXPECT_EQ(-1, bv_fclose2(nullptr, 0));
  EXPECT_EQ(-1, bv_fopen_write2(nullptr, path.c_str(), 0));
  EXPECT_EQ(-1, bv_fopen_read(&s, nullptr));
  // After the close the stream has no direction, so saving and reading are both refused with -1.
  EXPECT_EQ(-1, bv_save_int32(&s, 1));
  EXPECT_EQ(-1, bv_read_record2(&s, -1));
  EXPECT_EQ(-1, bv_ftell(nullptr));
  EXPECT_EQ(-18, bv_fopen_write2(&s, dir.file("no/such/dir").c_str(), 0));
}

TEST(BvFile, EmptyFileOpensAndEndsAtOnce) {
  nvtest::TempDir dir;
  std::string path = dir.file("empty.dat");
  ASSERT_TRUE(nvtest::WriteFile(path, FileOf(BV_MAGIC_2010, {})));
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  EXPECT_EQ(0u, s.count);
  // Without records the data ends where the header does.
  EXPECT_EQ(16u, s.data_end);
  EXPECT_EQ(-17, bv_read_record2(&s, -1));
  EXPECT_EQ(0, bv_fclose2(&s, 0));
}

// Hand-made fixture: 0xBDFA2009 with 16-bit length words, records {int32 10} and
// {string "hi", uint16 array [1, 2]}.
TEST(BvFile, Reads16BitLengthFormat) {
  std::string fixture = nvtest::DataPath("bv/v2009.bin");
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_read(&s, fixture.c_str()));
  // The caller does not choose the format: the opener takes it from the magic and sets the flags
  // to match.
  EXPECT_EQ(BV_READ | BV_LEN16, s.flags);
  EXPECT_EQ(2u, s.count);
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  int32_t v;
  ASSERT_EQ(0, bv_load_int32(&s, &v));
  EXPECT_EQ(10, v);
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  char text[8];
  uint32_t len = sizeof text;
  ASSERT_EQ(0, bv_load_str(&s, text, nullptr, &len));
  EXPECT_STREQ("hi", text);
  uint16_t a[4];
  uint32_t n = 4;
  ASSERT_EQ(0, bv_load_arr_uint16(&s, a, nullptr, &n));
  ASSERT_EQ(2u, n);
  EXPECT_EQ(1, a[0]);
  EXPECT_EQ(2, a[1]);
  EXPECT_EQ(-17, bv_read_record2(&s, -1));
  bv_fclose2(&s, 0);

  // The example record of the format, inline.
  nvtest::TempDir dir;
  std::string path = dir.file("short.dat");
  // The length word has two bytes in this format, so the record takes 2 + 6 = 8 bytes and the data
  // ends at 24.
  ASSERT_TRUE(nvtest::WriteFile(path, FileOf(BV_MAGIC_2009, {Bytes({6, 0, 4, 0, 0x0A, 0, 0, 0})})));
  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  ASSERT_EQ(0, bv_load_int32(&s, &v));
  EXPECT_EQ(10, v);
  bv_fclose2(&s, 0);
}

// Hand-made fixture: 0xBDFD2010 with records {int32 100}, {double 2.5}, {string "abc"} and
// the index 16, 26, 40 at the data end 52.
TEST(BvFile, IndexedFormatReadByIndexAndWritten) {
  std::string fixture = nvtest::DataPath("bv/indexed.bin");
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_read(&s, fixture.c_str()));
  EXPECT_EQ(BV_READ | BV_INDEXED, s.flags);
  EXPECT_EQ(3u, s.count);
  // An index entry is the offset of a record's length word. The int32 record takes 4 + 6 = 10
  // bytes, from 16 to 26, the double 4 + 10 = 14, up to 40, and the string 4 + 8 = 12, up to 52.
  EXPECT_EQ(52u, s.data_end);
  double d;
  int32_t v;
  char text[8];
  uint32_t len = sizeof text;
  ASSERT_EQ(0, bv_read_record2(&s, 2));
  ASSERT_EQ(0, bv_load_str(&s, text, nullptr, &len));
  EXPECT_STREQ("abc", text);
  ASSERT_EQ(0, bv_read_record2(&s, 0));
  ASSERT_EQ(0, bv_load_int32(&s, &v));
  EXPECT_EQ(100, v);
  ASSERT_EQ(0, bv_read_record2(&s, 1));
  ASSERT_EQ(0, bv_load_double(&s, &d));
  EXPECT_EQ(2.5, d);
  // Sequential reading goes on after the record just read.
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  // The earlier load left 3 in len, the length of "abc". That would be too little room for its 4
  // stored bytes, so the size is set again.
  len = sizeof text;
  ASSERT_EQ(0, bv_load_str(&s, text, nullptr, &len));
  EXPECT_EQ(-17, bv_read_record2(&s, -1));
  bv_fclose2(&s, 0);

  // Sequential reading right after the open starts at the first record.
  ASSERT_EQ(0, bv_fopen_read(&s, fixture.c_str()));
  ASSERT_EQ(0, bv_read_record2(&s, -1));
  ASSERT_EQ(0, bv_load_int32(&s, &v));
  EXPECT_EQ(100, v);
  // Indexes start at 0, so with three records the last one is 2.
  EXPECT_EQ(-17, bv_read_record2(&s, 3));  // past the count
  bv_fclose2(&s, 0);

  // A file without index refuses reads by index.
  ASSERT_EQ(0, bv_fopen_read(&s, nvtest::DataPath("bv/v2009.bin").c_str()));
  EXPECT_EQ(-17, bv_read_record2(&s, 0));
  bv_fclose2(&s, 0);

  // The writer's indexed option makes the same bytes.
  nvtest::TempDir dir;
  std::string path = dir.file("ix.dat");
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), BV_INDEXED | BV_READ));
  // Of the options asked for only the index is kept: BV_READ is dropped, and a file opened for
  // writing cannot be read through the same stream.
  EXPECT_EQ(BV_WRITE | BV_INDEXED, s.flags);
  bv_save_int32(&s, 100);
  bv_write_record(&s);
  bv_save_double(&s, 2.5);
  bv_write_record(&s);
  bv_save_str(&s, "abc");
  bv_write_record(&s);
  ASSERT_EQ(0, bv_fclose2(&s, 0));
  EXPECT_EQ(Hex(Slurp(fixture)), Hex(Slurp(path)));

  // An indexed file closed without records fails.
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), BV_INDEXED));
  EXPECT_EQ(-17, bv_fclose2(&s, 0));
}

TEST(BvFile, RecordsAcrossTheReadChunksComeBackWhole) {
  // Records of many sizes, some larger than the 64 KiB read chunk, so that records start,
  // end and lie across chunk boundaries; read in order and then by index out of order.
  nvtest::TempDir dir;
  std::string path = dir.file("chunks.dat");
  std::vector<uint32_t> sizes;
  // Gives 300 sizes below 9000, the first of them 0, so a record with an empty binary is tested
  // too.
  for (uint32_t n = 0; n < 300; n++) sizes.push_back((n * 7919u) % 9000u);
  sizes.insert(sizes.begin() + 40, 70000);
  sizes.insert(sizes.begin() + 41, 65531);
  sizes.push_back(140000);
  // The content depends on the record number and on the place within it, so bytes from another
  // offset show up as a difference.
  auto bytes = [](size_t i, uint32_t n) {
    std::string b(n, '\0');
    for (uint32_t k = 0; k < n; k++) b[k] = (char)(i * 31 + k * 7);
    return b;
  };
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), BV_INDEXED));
  for (size_t i = 0; i < sizes.size(); i++) {
    std::string b = bytes(i, sizes[i]);
    bv_save_int32(&s, (int32_t)i);
    // A binary field holds at most 65535 bytes: larger records take several.
    for (uint32_t at = 0; at == 0 || at < sizes[i]; at += 60000)
      bv_save_bin(&s, b.data() + at, std::min<uint32_t>(60000, sizes[i] - at));
    bv_save_double(&s, i / 4.0);
    ASSERT_EQ(0, bv_write_record(&s));
  }
  ASSERT_EQ(0, bv_fclose2(&s, 0));
  auto check = [&](size_t i) {
    int32_t v = -1;
    double d = -1;
    ASSERT_EQ(0, bv_load_int32(&s, &v));
    EXPECT_EQ((int32_t)i, v);
    std::string got;
    // Has to go in the same steps as the writer, because each load returns one stored field.
    for (uint32_t at = 0; at == 0 || at < sizes[i]; at += 60000) {
      void *heap = nullptr;
      uint32_t len = 0;
      ASSERT_EQ(0, bv_load_bin(&s, nullptr, &heap, &len)) << i;
      got.append((const char *)heap, len);
      free(heap);
    }
    // A plain comparison under EXPECT_TRUE keeps up to 140000 raw bytes out of the failure
    // message.
    EXPECT_TRUE(bytes(i, sizes[i]) == got) << i;
    ASSERT_EQ(0, bv_load_double(&s, &d));
    EXPECT_EQ(i / 4.0, d);
  };
  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  for (size_t i = 0; i < sizes.size(); i++) {
    ASSERT_EQ(0, bv_read_record2(&s, -1)) << i;
    check(i);
  }
  EXPECT_NE(0, bv_read_record2(&s, -1));
  bv_fclose2(&s, 0);
  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  for (size_t k = 0; k < sizes.size(); k++) {
    // 97 and the 303 records have no common factor, so k x 97 modulo 303 meets each record once in
    // a scattered order: 0, 97, 194, 291, 85 and so on.
    size_t i = (k * 97) % sizes.size();
    ASSERT_EQ(0, bv_read_record2(&s, (int)i)) << i;
    check(i);
  }
  bv_fclose2(&s, 0);
}

TEST(BvFile, IndexGrowsPastItsSteps) {
  nvtest::TempDir dir;
  std::string path = dir.file("many.dat");
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, path.c_str(), BV_INDEXED));
  for (int i = 0; i < 250; i++) {
    bv_save_int32(&s, i * 3);
    ASSERT_EQ(0, bv_write_record(&s));
  }
  // 250 entries do not fit in 110 or 210, so the capacity ends at 110 + 100 + 100 = 310.
  EXPECT_EQ(310, s.index_cap);  // 10 by 10 up to 110, then by 100
  ASSERT_EQ(0, bv_fclose2(&s, 0));
  ASSERT_EQ(0, bv_fopen_read(&s, path.c_str()));
  // Picks the last record, the first and two between them, on both sides of the place where the
  // step changes.
  for (int i : {249, 0, 123, 17}) {
    int32_t v;
    ASSERT_EQ(0, bv_read_record2(&s, i));
    ASSERT_EQ(0, bv_load_int32(&s, &v));
    EXPECT_EQ(i * 3, v);
  }
  bv_fclose2(&s, 0);
}

// Headers that every reader refuses; the file is left as it was.
TEST(BvFile, DamagedOrNewerFilesAreRefusedAndLeftUntouched) {
  std::string good = FileOf(BV_MAGIC_2010, {U32(6) + Bytes({4, 0, 10, 0, 0, 0})});
  // What a writer leaves when it fails: the records are there, but the header is still zero.
  std::string blank = std::string(16, '\0') + good.substr(16);
  std::string newer = good;
  newer[0] = 0x11;  // 0xBDFA2011, a format this build does not know
  // One record needs an index entry of 4 bytes, and fewer follow the data end here.
  std::string indexed_bad = FileOf(BV_MAGIC_INDEXED, {U32(6) + Bytes({4, 0, 10, 0, 0, 0})}, "\x10\0\0");
  struct Case {
    const char *name;
    std::string bytes;
    // -18 means that the 16 header bytes could not be read. A file with a full header that is
    // wrong, or does not fit the file size, gives -17: good has 26 bytes, so 25 or 27 do not match
    // its data end.
    int code;
  } cases[] = {
      {"blank header", blank, -17},
      {"newer container", newer, -17},
      {"bytes appended", good + "x", -17},
      {"cut short", good.substr(0, 25), -17},
      {"index cut short", indexed_bad, -17},
      {"shorter than a header", good.substr(0, 15), -18},
      {"empty", "", -18},
  };
  nvtest::TempDir dir;
  for (const Case &c : cases) {
    std::string path = dir.file("bad.dat");
    ASSERT_TRUE(nvtest::WriteFile(path, c.bytes));
    bv_st s = {};
    EXPECT_EQ(c.code, bv_fopen_read(&s, path.c_str())) << c.name;
    EXPECT_EQ(c.code, s.status) << c.name;
    // The failed open leaves the stream closed, so reading is an argument error and does not
    // repeat the open's code.
    EXPECT_EQ(-1, bv_read_record2(&s, -1)) << c.name;
    bv_fclose2(&s, 0);  // safe after a failed open
    EXPECT_EQ(Hex(c.bytes), Hex(Slurp(path))) << c.name;
  }
  bv_st s = {};
  // A missing file has a code of its own, -12, so an owner can tell a first start from a file it
  // cannot read.
  EXPECT_EQ(-12, bv_fopen_read(&s, dir.file("missing.dat").c_str()));
  EXPECT_FALSE(nvtest::FileExists(dir.file("missing.dat")));
}

// The writers' convention: write "<name>.tmp", rename it over the old file on success.
struct SaveFixture : ::testing::Test {
  // Members are initialized in the order they are declared: path needs dir, and tmp needs path.
  nvtest::TempDir dir;
  std::string path = dir.file("zqindex.dat");
  std::string tmp = path + ".tmp";
  std::string old_bytes;

  void SetUp() override {
    bv_st s = {};
    ASSERT_EQ(0, bv_fopen_write2(&s, tmp.c_str(), 0));
    bv_save_int32(&s, 10);  // version record
    bv_write_record(&s);
    bv_save_str(&s, "old chart");
    bv_write_record(&s);
    ASSERT_EQ(0, bv_fclose_rename(&s, tmp.c_str(), path.c_str(), 1));
    EXPECT_FALSE(nvtest::FileExists(tmp));
    // Kept so that the failure tests can show the old file unchanged to the last byte.
    old_bytes = Slurp(path);
  }

  // An owner's loader: version record first, versions above 10 refused with -15.
  int LoadVersion(const std::string &p, int32_t *version) {
    bv_st s = {};
    int rc = bv_fopen_read(&s, p.c_str());
    // Each step runs only when the one before succeeded, and rc keeps the first failure. The close
    // comes after the chain, so it also runs when the open failed.
    if (rc == 0) rc = bv_read_record2(&s, -1);
    if (rc == 0) rc = bv_load_int32(&s, version);
    // The -15 comes from this loader and not from the stream: the container can be read, but its
    // owner does not know the contents. The version is already stored, so the caller can still
    // report it.
    if (rc == 0 && *version > 10) rc = -15;
    bv_fclose2(&s, 0);
    return rc;
  }
};

TEST_F(SaveFixture, SuccessReplacesTheOldFile) {
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, tmp.c_str(), 0));
  bv_save_int32(&s, 10);
  bv_write_record(&s);
  bv_save_str(&s, "new chart");
  bv_write_record(&s);
  // Closes the stream and then renames tmp over path, so a reader finds either the whole old file
  // or the whole new one.
  EXPECT_EQ(0, bv_fclose_rename(&s, tmp.c_str(), path.c_str(), 0));
  EXPECT_FALSE(nvtest::FileExists(tmp));
  int32_t version = 0;
  EXPECT_EQ(0, LoadVersion(path, &version));
  EXPECT_EQ(10, version);
  EXPECT_NE(std::string::npos, Slurp(path).find("new chart"));
}

TEST_F(SaveFixture, FailingRecordLeavesOldFileAndTemporaryFile) {
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, tmp.c_str(), 0));
  bv_save_int32(&s, 10);
  bv_write_record(&s);
  bv_save_str(&s, std::string(70000, 'n').c_str());  // too long for its length word
  bv_write_record(&s);
  EXPECT_EQ(-10, s.status);
  // Returns the failed save's code and skips the rename. A plain bv_fclose2 would have returned 0
  // here.
  EXPECT_EQ(-10, bv_fclose_rename(&s, tmp.c_str(), path.c_str(), 0));
  EXPECT_EQ(Hex(old_bytes), Hex(Slurp(path)));
  ASSERT_TRUE(nvtest::FileExists(tmp));
  EXPECT_EQ(std::string(16, '\0'), Slurp(tmp).substr(0, 16));
}

TEST_F(SaveFixture, WriteErrorMidFileLeavesOldFileAndTemporaryFile) {
  // A child process whose files may not grow past 4 KiB: the writes fail part-way.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that the stream can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {4096, 4096};
    // The limit holds for the child only, so the parent can go on writing files.
    setrlimit(RLIMIT_FSIZE, &rl);
    bv_st s = {};
    if (bv_fopen_write2(&s, tmp.c_str(), 0) != 0) _exit(1);
    // A record takes 4 + 6 + 28 = 38 bytes, so 100000 of them, 3.8 MB, go far beyond the 4096
    // allowed. The loop ends as soon as the status shows the error.
    for (int i = 0; i < 100000 && s.status == 0; i++) {
      bv_save_int32(&s, i);
      bv_save_str(&s, "a record of a few bytes");
      bv_write_record(&s);
    }
    int rc = bv_fclose_rename(&s, tmp.c_str(), path.c_str(), 0);
    // _exit skips destructors and exit handlers, which would otherwise run in the child as well as
    // in the parent. The code tells the parent what happened: 0 as expected, 1 no file, 2 another
    // result.
    _exit(rc == -18 ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(Hex(old_bytes), Hex(Slurp(path)));
  ASSERT_TRUE(nvtest::FileExists(tmp));
  int32_t version;
  // The limited file is still there, but it must not load as a short yet valid one.
  EXPECT_EQ(-17, LoadVersion(tmp, &version));
}

TEST_F(SaveFixture, FailedRenameKeepsTheOldFile) {
  // A temporary file on another file system cannot be renamed: the old file must survive.
  std::string other = "/dev/shm/nvtest-bv-" + std::to_string(getpid()) + ".tmp";
  struct stat a, b;
  // rename works only within one file system, so the test needs two devices and is skipped where
  // both folders lie on the same one.
  if (stat("/dev/shm", &b) != 0 || stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, other.c_str(), 0));
  bv_save_int32(&s, 10);
  bv_write_record(&s);
  EXPECT_EQ(-18, bv_fclose_rename(&s, other.c_str(), path.c_str(), 0));
  EXPECT_EQ(Hex(old_bytes), Hex(Slurp(path)));
  // The failed rename leaves the temporary file behind, outside the test's own folder, so it is
  // removed by hand.
  unlink(other.c_str());
}

TEST_F(SaveFixture, NewerVersionIsRefusedAndLeftUntouched) {
  bv_st s = {};
  ASSERT_EQ(0, bv_fopen_write2(&s, tmp.c_str(), 0));
  bv_save_int32(&s, 11);
  bv_write_record(&s);
  ASSERT_EQ(0, bv_fclose_rename(&s, tmp.c_str(), path.c_str(), 0));
  std::string before = Slurp(path);
  int32_t version = 0;
  EXPECT_EQ(-15, LoadVersion(path, &version));
  // The number is loaded before it is refused, so a message can name it.
  EXPECT_EQ(11, version);
  EXPECT_EQ(Hex(before), Hex(Slurp(path)));
}

TEST(BvQueue, EmptyQueueThenOneRecord) {
  emq_queue_st a2b, b2a;
  evtQueueInit(&a2b);
  evtQueueInit(&b2a);
  bv_st a = {}, b = {};
  a.flags = b.flags = BV_QUEUE | BV_READ | BV_WRITE;
  // The queues are crossed: what a writes b reads, and the other way round.
  a.write_queue = b.read_queue = &a2b;
  a.read_queue = b.write_queue = &b2a;
  // An empty queue gives -30 and leaves the status at 0: there is nothing yet, and asking again
  // later is fine.
  EXPECT_EQ(-30, bv_read_record2(&b, -1));
  EXPECT_EQ(0, b.status);
  bv_save_int32(&a, 7);
  bv_save_int32(&a, 0);
  ASSERT_EQ(0, bv_write_record(&a));
  // The first write took both values into one record, so nothing is left to send.
  EXPECT_EQ(-12, bv_write_record(&a));
  ASSERT_EQ(0, bv_read_record2(&b, -1));
  int32_t x = -1, y = -1;
  EXPECT_EQ(0, bv_load_int32(&b, &x));
  EXPECT_EQ(0, bv_load_int32(&b, &y));
  EXPECT_EQ(7, x);
  EXPECT_EQ(0, y);
  EXPECT_EQ(-30, bv_read_record2(&b, -1));

  // A failed load holds back the saves until the next queue read or write.
  bv_save_str(&b, "reply");
  ASSERT_EQ(0, bv_write_record(&b));
  ASSERT_EQ(0, bv_read_record2(&a, -1));
  double d;
  EXPECT_EQ(-17, bv_load_double(&a, &d));
  EXPECT_EQ(-17, bv_save_int32(&a, 1));
  EXPECT_EQ(-30, bv_read_record2(&a, -1));  // the status is set back first
  EXPECT_EQ(0, bv_save_int32(&a, 1));

  // A record must fit an event's 16-bit length; a longer one is refused, not cut.
  bv_st c = {};
  c.flags = BV_QUEUE | BV_READ | BV_WRITE;
  c.write_queue = c.read_queue = &a2b;
  std::vector<char> big(40000, 'q');
  // Each binary fits its own length word, but together they make 2 x (4 + 40000) = 80008 bytes,
  // more than the 65535 an event can describe. So it is the write that fails and not the saves.
  bv_save_bin(&c, big.data(), 40000);
  bv_save_bin(&c, big.data(), 40000);
  EXPECT_EQ(-10, bv_write_record(&c));
  // The empty queue proves that no part of the refused record was sent.
  EXPECT_EQ(-30, bv_read_record2(&c, -1));
  bv_save_int32(&c, 5);
  EXPECT_EQ(0, bv_write_record(&c));  // the refused record is not carried into the next
  ASSERT_EQ(0, bv_read_record2(&c, -1));
  // Only the tag and value of the 5, which is 2 + 4 bytes.
  EXPECT_EQ(6u, c.rlen);

  // An event without data.
  evtSendTo(&a2b, evtGetFree());
  // An event with no bytes is taken from the queue but gives -12, which sets it apart from an
  // empty queue.
  EXPECT_EQ(-12, bv_read_record2(&b, -1));
  bv_st none = {};
  none.flags = BV_QUEUE | BV_READ | BV_WRITE;
  EXPECT_EQ(-1, bv_read_record2(&none, -1));  // no read queue
  bv_save_int32(&none, 1);
  EXPECT_EQ(-1, bv_write_record(&none));  // no write queue
  bv_free(&none);

  bv_free(&a);
  bv_free(&b);
  bv_free(&c);
  evtQueueFree(&a2b);
  evtQueueFree(&b2a);
}

// Records carried over a pair of queues between two threads: the far end answers each
// record with the value doubled and the text upper-cased.
struct Channel {
  emq_queue_st a2b, b2a;
  // Written by the test and read by the far thread, hence atomic. answered needs no such care:
  // only the far thread changes it, and the test looks at it after waiting for exited.
  std::atomic<int> stop{0};
  thr_event_st exited;
  int answered = 0;
};

static void *echo_end(void *p) {
  auto *ch = (Channel *)p;
  bv_st s = {};
  s.flags = BV_QUEUE | BV_READ | BV_WRITE;
  s.read_queue = &ch->a2b;
  s.write_queue = &ch->b2a;
  while (!ch->stop) {
    int rc = bv_read_record2(&s, -1);
    if (rc == -30) {
      // Sleeps until a record arrives or 100 ms have passed, then goes back to test stop, so the
      // thread also ends if no wake-up comes.
      thr_event_timedwait_ms(&ch->a2b.event, 100);
      continue;
    }
    int32_t v;
    char *text = nullptr;
    double d;
    // The loads must follow the order of the saves, and || stops at the first that fails.
    if (bv_load_int32(&s, &v) || bv_load_str(&s, nullptr, &text, nullptr) || bv_load_double(&s, &d)) break;
    for (char *c = text; c && *c; c++) *c = (char)toupper(*c);
    bv_save_int32(&s, v * 2);
    bv_save_str(&s, text);
    bv_save_double(&s, -d);
    // Can go before the record is written, because the save has already copied the text into it.
    free(text);
    if (bv_write_record(&s) == 0) ch->answered++;
  }
  bv_free(&s);
  // Set as the last step, after the stream has been freed, so the test may then release the
  // queues.
  thr_event_set(&ch->exited);
  return nullptr;
}

TEST(BvQueue, RecordsCarriedBetweenThreads) {
  Channel ch;
  evtQueueInit(&ch.a2b);
  evtQueueInit(&ch.b2a);
  thr_event_init(&ch.exited);
  pthread_t t;
  ASSERT_EQ(0, thr_create(&t, echo_end, &ch));
  bv_st s = {};
  s.flags = BV_QUEUE | BV_READ | BV_WRITE;
  s.read_queue = &ch.b2a;
  s.write_queue = &ch.a2b;
  const int kRecords = 2000;
  int sent = 0, got = 0, idle = 0;
  while (got < kRecords && idle < 100) {
    // Sending comes first until 50 records are unanswered; then the loop reads. The limit keeps
    // the queues short while both threads stay busy.
    if (sent < kRecords && sent - got < 50) {
      bv_save_int32(&s, sent);
      bv_save_str(&s, ("record " + std::to_string(sent)).c_str());
      bv_save_double(&s, sent + 0.25);
      ASSERT_EQ(0, bv_write_record(&s));
      sent++;
      continue;
    }
    int rc = bv_read_record2(&s, -1);
    if (rc == -30) {
      // Only waits that run out are counted, so 100 of them, about 10 s without an answer, end the
      // loop and the check of got then fails.
      if (thr_event_timedwait_ms(&ch.b2a.event, 100) != 0) idle++;
      continue;
    }
    ASSERT_EQ(0, rc);
    int32_t v;
    char text[32];
    uint32_t len = sizeof text;
    double d;
    ASSERT_EQ(0, bv_load_int32(&s, &v));
    ASSERT_EQ(0, bv_load_str(&s, text, nullptr, &len));
    ASSERT_EQ(0, bv_load_double(&s, &d));
    // Answers come back in the order sent, so got is also the number of the record expected: for 3
    // that is 6, "RECORD 3" and -3.25. Quarters are exact in binary, so the doubles can be
    // compared directly.
    EXPECT_EQ(2 * got, v);
    EXPECT_EQ("RECORD " + std::to_string(got), std::string(text));
    EXPECT_EQ(-(got + 0.25), d);
    got++;
  }
  EXPECT_EQ(kRecords, got);
  // stop is set before the event: a thread woken first could still see 0 and wait once more.
  ch.stop = 1;
  thr_event_set(&ch.a2b.event);
  EXPECT_EQ(0, thr_event_timedwait(&ch.exited, 10));
  thr_destroy(&t);
  EXPECT_EQ(kRecords, ch.answered);
  bv_free(&s);
  thr_event_destroy(&ch.exited);
  evtQueueFree(&ch.a2b);
  evtQueueFree(&ch.b2a);
}

TEST(BvSocket, FramedRecordsBlockingAndPartial) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  bv_st w = {}, r = {};
  w.flags = BV_SOCKET | BV_WRITE;
  w.sock = sv[0];
  r.flags = BV_SOCKET | BV_READ;
  r.sock = sv[1];
  bv_save_int32(&w, 10);
  ASSERT_EQ(0, bv_write_record(&w));
  std::string frame(16, '\0');
  // MSG_PEEK leaves the bytes in the socket, so the stream can read the same record afterwards.
  ASSERT_EQ(16, recv(sv[1], &frame[0], 16, MSG_PEEK));
  // A socket record has no file header. It starts with the magic 0xBDFA2009 and four zero bytes,
  // then a 16-bit length of 6 and the field: 8 + 2 + 6 = 16 bytes.
  EXPECT_EQ(Hex(Bytes({0x09, 0x20, 0xFA, 0xBD, 0, 0, 0, 0, 6, 0, 4, 0, 10, 0, 0, 0})), Hex(frame));
  ASSERT_EQ(0, bv_read_record2(&r, -1));
  int32_t v;
  ASSERT_EQ(0, bv_load_int32(&r, &v));
  EXPECT_EQ(10, v);

  // Non-blocking: a record that arrives in pieces.
  r.flags |= BV_NONBLOCK;
  // -4 means that no whole record is there yet. It is not kept as a failure, so the caller simply
  // calls again.
  EXPECT_EQ(-4, bv_read_record2(&r, -1));
  std::string rec = Bytes({0x09, 0x20, 0xFA, 0xBD, 0, 0, 0, 0, 6, 0, 4, 0, 42, 0, 0, 0});
  // The 7 bytes end inside the 10-byte frame head, the next 6 end 3 bytes into the field, and the
  // last 3 complete it.
  ASSERT_EQ(7, send(sv[0], rec.data(), 7, 0));
  EXPECT_EQ(-4, bv_read_record2(&r, -1));
  ASSERT_EQ(6, send(sv[0], rec.data() + 7, 6, 0));
  EXPECT_EQ(-4, bv_read_record2(&r, -1));
  // The bytes read so far stay in the stream between the calls, and this flag marks that. It is
  // cleared once the record is whole.
  EXPECT_TRUE(r.flags & BV_PARTIAL);
  ASSERT_EQ(3, send(sv[0], rec.data() + 13, 3, 0));
  ASSERT_EQ(0, bv_read_record2(&r, -1));
  ASSERT_EQ(0, bv_load_int32(&r, &v));
  EXPECT_EQ(42, v);
  EXPECT_FALSE(r.flags & BV_PARTIAL);

  // Another magic, then a closed peer.
  std::string bad = Bytes({0x10, 0x20, 0xFA, 0xBD, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(10, send(sv[0], bad.data(), 10, 0));
  EXPECT_EQ(-17, bv_read_record2(&r, -1));
  close(sv[0]);
  // A closed peer has its own code, -11. It also shows that the -17 before did not stick, as it
  // would have in a file.
  EXPECT_EQ(-11, bv_read_record2(&r, -1));
  // Records beyond the 16-bit frame length are refused.
  std::vector<char> big(40000);
  bv_save_bin(&w, big.data(), 40000);
  bv_save_bin(&w, big.data(), 40000);
  // The socket is closed already, so -10 shows that the length is checked before anything is sent.
  EXPECT_EQ(-10, bv_write_record(&w));
  bv_free(&w);
  bv_free(&r);
  close(sv[1]);
}

// Reads a file through every path a reader can take; returns the final (negative) code.
int ReadAll(const std::string &path, std::mt19937 &rng) {
  bv_st s = {};
  int rc = bv_fopen_read(&s, path.c_str());
  // Limits the number of records read. If the limit were reached rc would still be 0, and the
  // callers, which expect a negative code, would report it.
  int guard = 0;
  while (rc == 0 && guard++ < 100000) {
    // For an indexed file about half the reads use a random index. Adding 2 to the count also
    // gives the first two indexes past the end, and avoids a division by zero when the count is 0.
    int idx = (s.flags & BV_INDEXED) && (rng() & 1) ? (int)(rng() % (s.count + 2)) : -1;
    rc = bv_read_record2(&s, idx);
    if (rc != 0) break;
    int lrc = 0;
    while (lrc == 0) {
      switch (rng() % 6) {
        case 0: {
          char buf[8];
          // 0 to 8, so never more than buf holds.
          uint32_t len = rng() % 9;
          lrc = bv_load_str(&s, buf, nullptr, &len);
          if (lrc == 0) {
            EXPECT_LT(strlen(buf), sizeof buf);
          }
          // -22 leaves the field in place, so it is stepped over to keep the loop moving.
          if (lrc == -22) lrc = bv_load_skip_field(&s);
          break;
        }
        case 1: {
          char *h = nullptr;
          uint32_t len;
          lrc = bv_load_str(&s, nullptr, &h, &len);
          if (h) {
            // Damaged text may hold a zero byte in the middle, so strlen can be shorter than the
            // stored length but not longer.
            EXPECT_GE(len, strlen(h));
          }
          free(h);
          break;
        }
        case 2: {
          void *h = nullptr;
          lrc = bv_load_bin(&s, nullptr, &h, nullptr);
          free(h);
          break;
        }
        case 3: {
          uint16_t *h = nullptr;
          uint32_t n;
          lrc = bv_load_arr_uint16(&s, nullptr, &h, &n);
          free(h);
          break;
        }
        case 4: {
          int32_t v;
          lrc = bv_load_int32(&s, &v);
          break;
        }
        default:
          lrc = bv_load_skip_field(&s);
      }
    }
    // A failed load sticks to the stream. Taking over the status ends the outer loop and returns
    // that code.
    rc = s.status;
  }
  bv_fclose2(&s, 0);
  return rc;
}

TEST(BvFuzz, TruncatedAndRandomFilesGiveANegativeCode) {
  // A valid file with every field type, in the 32-bit and the indexed format.
  std::unique_ptr<nvtest::TempDir> mem = nvtest::MemTempDir();
  const nvtest::TempDir &dir = *mem;
  std::vector<std::string> seeds;
  for (int flags : {0, BV_INDEXED}) {
    std::string p = dir.file("seed.dat");
    bv_st s = {};
    ASSERT_EQ(0, bv_fopen_write2(&s, p.c_str(), flags));
    for (int i = 0; i < 6; i++) {
      uint16_t arr[3] = {1, 2, 3};
      bv_save_int32(&s, i);
      // Alternates between text and null, so the seed holds strings with and without bytes.
      bv_save_str(&s, i % 2 ? "text" : nullptr);
      bv_save_bin(&s, "bin", 3);
      bv_save_arr_uint16(&s, arr, 3);
      bv_save_double(&s, i * 0.5);
      bv_write_record(&s);
    }
    ASSERT_EQ(0, bv_fclose2(&s, 0));
    seeds.push_back(Slurp(p));
  }
  std::string v2009;
  ASSERT_TRUE(nvtest::ReadFile(nvtest::DataPath("bv/v2009.bin"), &v2009));
  seeds.push_back(v2009);

  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  std::string path = dir.file("fuzz.dat");
  int runs = 0;
  for (const std::string &seed : seeds) {
    // Every truncation, with the header's data end as written and as patched to fit.
    for (size_t cut = 0; cut <= seed.size(); cut++) {
      std::string t = seed.substr(0, cut);
      for (int patch = 0; patch < 2; patch++) {
        // Writes the cut size into the data end at offset 12. Without this the open refuses the
        // cut file by its size, and the record reader would never see it. The uncut file must end
        // in a negative code too, since running out of records gives -17.
        if (patch && t.size() >= 16) {
          uint32_t end = (uint32_t)t.size();
          memcpy(&t[12], &end, 4);
        }
        ASSERT_TRUE(nvtest::WriteFile(path, t));
        EXPECT_LT(ReadAll(path, rng), 0) << "cut " << cut;
        runs++;
      }
    }
    // Random byte changes behind a header that still fits the file.
    for (int i = 0; i < 3000; i++) {
      std::string t = seed;
      int flips = 1 + rng() % 8;
      // Starts at 16, so the changes hit the records and any index but leave the header alone.
      for (int k = 0; k < flips; k++) t[16 + rng() % (t.size() - 16)] = (char)rng();
      // The new size lies between 16 and the old one, so the header stays whole.
      if (rng() % 4 == 0) t.resize(16 + rng() % (t.size() - 15));
      // The third byte is 0xFD only in the indexed magic. There the index follows the records, so
      // the data end is not the file size and stays as it was.
      if ((rng() & 1) && (uint8_t)t[2] != 0xFD) {
        uint32_t end = (uint32_t)t.size();
        memcpy(&t[12], &end, 4);
      }
      ASSERT_TRUE(nvtest::WriteFile(path, t));
      EXPECT_LT(ReadAll(path, rng), 0);
      runs++;
    }
  }
  // Wholly random files, some with a valid magic and data end.
  const uint32_t magics[] = {BV_MAGIC_2009, BV_MAGIC_2010, BV_MAGIC_INDEXED, 0};
  for (int i = 0; i < 2000; i++) {
    std::string t(rng() % 200, '\0');
    for (char &c : t) c = (char)rng();
    if (t.size() >= 16) {
      uint32_t m = magics[rng() % 4], end = (uint32_t)t.size();
      // The entry 0 keeps the random magic.
      if (m) memcpy(&t[0], &m, 4);
      if (m == BV_MAGIC_INDEXED) {
        // The count is chosen so that its index fits behind the header. With 100 bytes it is at
        // most 84 / 4 = 21, which puts the data end at 100 - 84 = 16.
        uint32_t count = rng() % ((t.size() - 16) / 4 + 1);
        end = (uint32_t)t.size() - 4 * count;
        memcpy(&t[8], &count, 4);
      }
      memcpy(&t[12], &end, 4);
    }
    ASSERT_TRUE(nvtest::WriteFile(path, t));
    EXPECT_LT(ReadAll(path, rng), 0);
    runs++;
  }
  // Random record bytes straight into the loads, through a queue stream.
  for (int i = 0; i < 3000; i++) {
    Loop l;
    std::string rec(1 + rng() % 64, '\0');
    for (char &c : rec) c = (char)rng();
    // Half of the records get a known tag, because random bytes would seldom form one and the
    // loads would stop at once.
    if (rng() & 1) {
      static const uint16_t tags[] = {4, 0x14, 8, 0x18, 0x40, 0x20, 0x1001, 0x1011, 0x1012};
      uint16_t tag = tags[rng() % 9];
      if (rec.size() >= 2) memcpy(&rec[0], &tag, 2);
    }
    l.Put(rec);
    // Any bytes make a record, so the read succeeds and it is up to the loads to refuse them.
    ASSERT_EQ(0, bv_read_record2(&l.s, -1));
    int rc = 0, guard = 0;
    // No stored field is shorter than 4 bytes, so 64 bytes hold at most 16. Reaching 100 would
    // mean a load that succeeds without moving on, and then rc stays 0 and the check below fails.
    while (rc == 0 && guard++ < 100) {
      char *h = nullptr;
      rc = rng() & 1 ? bv_load_skip_field(&l.s) : bv_load_str(&l.s, nullptr, &h, nullptr);
      free(h);
    }
    EXPECT_LT(rc, 0);
  }
  // The fixed loops alone give 3 x 3000 + 2000 = 11000 runs, and the cuts add more. A lower number
  // means that a loop was left early.
  EXPECT_GT(runs, 10000);
}

}  // namespace
