// Tests of the bit-set, byte-order, hex, string and text-buffer helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/misc.h"

namespace {

TEST(BitSetTest, InitSetClearCopy) {
  bm_st a = {};
  ASSERT_EQ(0, bm_init(&a, 8));
  // The argument acts as the highest bit number to hold, so the byte count is n / 8 + 1: 8 gives 2
  // bytes, 0 gives 1 and 100 gives 13. All bits of the last byte are usable.
  EXPECT_EQ(2, a.nbytes);
  EXPECT_EQ(16, a.nbits);
  EXPECT_EQ(0, bm_bit_set(&a, 15));
  EXPECT_EQ(-1, bm_bit_set(&a, 16));
  EXPECT_EQ(-1, bm_bit_set(&a, -1));
  // Testing a bit outside the set gives 0, just like a clear bit, while setting or clearing one
  // gives -1. Only the latter two reveal a wrong index.
  EXPECT_EQ(0, bm_bit_isset(&a, -1));
  EXPECT_EQ(0, bm_bit_isset(&a, 16));
  EXPECT_EQ(1, bm_bit_isset(&a, 15));
  // Bit n sits in byte n / 8 under the mask 1 << (n % 8): 15 is 0x80 of byte 1, and bit 9 later
  // adds 0x02, making 0x82.
  EXPECT_EQ(0x80, a.bits[1]);
  EXPECT_EQ(0, bm_bit_set(&a, 0));
  EXPECT_EQ(0, bm_bit_set(&a, 9));
  EXPECT_EQ(0x01, a.bits[0]);
  EXPECT_EQ(0x82, a.bits[1]);
  EXPECT_EQ(0, bm_bit_clr(&a, 15));
  EXPECT_EQ(0, bm_bit_isset(&a, 15));
  EXPECT_EQ(-1, bm_bit_clr(&a, 16));

  bm_st b = {};
  ASSERT_EQ(0, bm_init(&b, 0));
  EXPECT_EQ(1, b.nbytes);
  ASSERT_EQ(0, bm_copy(&b, &a));  // grows to the source's size
  EXPECT_EQ(2, b.nbytes);
  EXPECT_EQ(16, b.nbits);
  EXPECT_EQ(1, bm_bit_isset(&b, 9));
  EXPECT_EQ(1, bm_bit_isset(&b, 0));

  bm_st big = {};
  ASSERT_EQ(0, bm_init(&big, 100));
  EXPECT_EQ(13, big.nbytes);
  // Bit 100 is in byte 12, past the 2 bytes of a, so it survives the copy only if nothing but the
  // source's bytes is overwritten.
  ASSERT_EQ(0, bm_bit_set(&big, 100));
  ASSERT_EQ(0, bm_copy(&big, &a));  // large enough: keeps its size and its other bytes
  EXPECT_EQ(13, big.nbytes);
  EXPECT_EQ(1, bm_bit_isset(&big, 9));
  EXPECT_EQ(1, bm_bit_isset(&big, 100));

  EXPECT_EQ(0, bm_clear(&a));
  EXPECT_EQ(0, bm_bit_isset(&a, 0));
  EXPECT_EQ(0, bm_free(&a));
  EXPECT_EQ(nullptr, a.bits);
  EXPECT_EQ(0, a.nbits);
  EXPECT_EQ(0, a.nbytes);
  EXPECT_EQ(-1, bm_clear(&a));
  EXPECT_EQ(0, bm_bit_isset(&a, 0));
  EXPECT_EQ(-1, bm_bit_set(&a, 0));
  EXPECT_EQ(-1, bm_init(nullptr, 8));
  EXPECT_EQ(-1, bm_init(&a, -1));
  EXPECT_EQ(-1, bm_init(&a, 40000));  // would not fit the 16-bit counts
  // The largest size accepted: 32759 / 8 + 1 is 4095 bytes or 32760 bits. One byte more would make
  // 32768 bits, above the signed 16-bit maximum of 32767.
  ASSERT_EQ(0, bm_init(&a, 32759));
  EXPECT_EQ(32760, a.nbits);
  EXPECT_EQ(0, bm_bit_set(&a, 32759));
  bm_free(&a);
  bm_free(&b);
  bm_free(&big);
}

TEST(ByteOrderTest, Reverses) {
  EXPECT_EQ(0x3412, bswap16(0x1234));
  EXPECT_EQ(0x78563412u, bswap32(0x12345678u));
  EXPECT_EQ(0xEFCDAB8967452301ull, bswap64(0x0123456789ABCDEFull));
  EXPECT_EQ(1.5f, bswapf(bswapf(1.5f)));
  EXPECT_EQ(-2.25, bswapd(bswapd(-2.25)));
  float f = 1.0f;  // 0x3F800000
  float r = bswapf(f);
  unsigned char b[4];
  // On a little-endian host 1.0f is stored as 00 00 80 3F, so its reversed form starts with 3F 80.
  // memcpy reads these bytes without accessing the float through another type.
  memcpy(b, &r, 4);
  EXPECT_EQ(0x3F, b[0]);
  EXPECT_EQ(0x80, b[1]);
}

TEST(NumberTextTest, DecimalAndHex) {
  struct Case {
    int32_t n;
    const char *dec, *hex;
  } cases[] = {
      {-120, "-120", "FFFFFF88"}, {0, "0", "0"}, {255, "255", "FF"},
      {INT32_MIN, "-2147483648", "80000000"}, {INT32_MAX, "2147483647", "7FFFFFFF"},
  };
  for (const Case &c : cases) {
    char text[12];
    // Both functions return the length without the terminator. The hex form shows the two's
    // complement bits without leading zeros: 255 is FF, -120 is FFFFFF88.
    EXPECT_EQ((int)strlen(c.dec), net_num2str(c.n, text));
    EXPECT_STREQ(c.dec, text);
    EXPECT_EQ((int)strlen(c.hex), net_num2hexstr(c.n, text));
    EXPECT_STREQ(c.hex, text);
  }
}

TEST(HexTest, Hex2BinForms) {
  const uint8_t want[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  for (const char *text : {"DEADbeef", "de:ad:be:ef", "\\xde\\xad\\xbe\\xef", "\\XDE\\xAD\\xbe\\xEF"}) {
    int size = 0;
    // Without a buffer the result is allocated, the caller frees it and size only receives the
    // byte count. A length of 0 or -1 takes the whole text.
    uint8_t *b = net_hex2bin(text, 0, nullptr, &size);
    ASSERT_NE(nullptr, b) << text;
    EXPECT_EQ(4, size) << text;
    EXPECT_EQ(0, memcmp(want, b, 4)) << text;
    free(b);
    uint8_t buf[4];
    // With a buffer, size is first read as its capacity, so it must be set before the call. 4 is
    // exactly enough here.
    size = 4;
    EXPECT_EQ(buf, net_hex2bin(text, -1, buf, &size)) << text;
    EXPECT_EQ(0, memcmp(want, buf, 4)) << text;
    size = 3;
    EXPECT_EQ(nullptr, net_hex2bin(text, 0, buf, &size)) << text;  // buffer too small
  }
  for (const char *bad : {"abc", "de:ad:bee", "zz", "de-ad", "0g", "\\xde\\xa", "de:ad:be:e", "\\xzz\\x00"}) {
    int size = 0;
    EXPECT_EQ(nullptr, net_hex2bin(bad, 0, nullptr, &size)) << bad;
  }
  int size = -1;
  uint8_t *b = net_hex2bin("0a0bff", 4, nullptr, &size);  // only the first 4 characters
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(2, size);
  EXPECT_EQ(0x0B, b[1]);
  free(b);
  // Empty text succeeds with 0 bytes. The pointer is still non-null and must be freed, so null is
  // left to mean failure.
  b = net_hex2bin("", 0, nullptr, &size);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0, size);
  free(b);
  EXPECT_EQ(nullptr, net_hex2bin(nullptr, 0, nullptr, &size));
}

TEST(HexTest, HostileLengthBeyondText) {
  // A length that runs past the text's end must not read beyond it.
  char *text = (char *)malloc(5);
  // Four characters and the terminator fill the 5-byte heap block exactly, so any read past the
  // terminator leaves the block, where a memory checker can notice it.
  memcpy(text, "\\xab", 5);
  int size = 0;
  EXPECT_EQ(nullptr, net_hex2bin(text, 8, nullptr, &size));
  EXPECT_EQ(nullptr, net_hex2bin(text, 12, nullptr, &size));
  uint8_t buf[2];
  EXPECT_EQ(nullptr, net_hex2bin(text, 0, buf, nullptr));  // a buffer needs its size
  free(text);
}

TEST(HexTest, Bin2Hex) {
  const uint8_t b[] = {0x0A, 0xFF, 0x00, 0x9c};
  char text[9];
  EXPECT_EQ(text, net_bin2hex(b, 2, text));
  EXPECT_STREQ("0AFF", text);
  char *h = net_bin2hex(b, 4, nullptr);
  ASSERT_NE(nullptr, h);
  EXPECT_STREQ("0AFF009C", h);
  free(h);
  h = net_bin2hex(b, 0, nullptr);
  ASSERT_NE(nullptr, h);
  EXPECT_STREQ("", h);
  free(h);
  EXPECT_EQ(nullptr, net_bin2hex(nullptr, 2, text));
  EXPECT_EQ(nullptr, net_bin2hex(b, -1, text));
  const uint8_t m1[] = {0x01, 0x10, 0x00}, m2[] = {0x02, 0x20, 0x01}, m3[] = {0x02, 0x10, 0x00};
  // The result is 1 when both arrays have a set bit in common within the first n bytes. The second
  // bytes of m1 and m3 share 0x10, but with n = 1 only 0x01 & 0x02 counts, which is 0.
  EXPECT_EQ(0, memisset(m1, m2, 3));
  EXPECT_EQ(1, memisset(m1, m3, 3));
  EXPECT_EQ(0, memisset(m1, m3, 1));
}

TEST(SearchTest, StrstrFamily) {
  struct Case {
    const char *h, *n;
    size_t length;
    int want_sens, want_case;  // offsets, -1 for none
  } cases[] = {
      {"chart.KAP", "KAP", 0, 6, 6},
      {"chart.KAP", "kap", (size_t)-1, -1, 6},
      {"chart.KAP", "", 0, 0, 0},
      {"", "", 0, 0, 0},
      {"", "a", 0, -1, -1},
      {"abcabd", "abd", 100, 3, 3},
      {"aaab", "aab", 0, 1, 1},
      {"abc", "abcd", 0, -1, -1},
  };
  // None of the lengths in the table cuts the search short. In aaab / aab a partial match fails at
  // offset 0, and the search must resume just one character on to match at 1.
  for (const Case &c : cases) {
    char *r = misc_strstr(c.h, c.n, c.length);
    EXPECT_EQ(c.want_sens, r ? (int)(r - c.h) : -1) << c.h << " / " << c.n;
    r = misc_strcasestr(c.h, c.n, c.length);
    EXPECT_EQ(c.want_case, r ? (int)(r - c.h) : -1) << c.h << " / " << c.n;
  }
  // Within the first n characters: the match must end inside them.
  const char *h = "xxHEADer";
  EXPECT_EQ(nullptr, misc_strnstr(h, "HEAD", 5, 0));
  EXPECT_EQ(h + 2, misc_strnstr(h, "HEAD", 6, 0));
  EXPECT_EQ(nullptr, misc_strncasestr(h, "head", 5, 0));
  EXPECT_EQ(h + 2, misc_strncasestr(h, "head", 6, 0));
  EXPECT_EQ(h + 2, misc_strncasestr(h, "header", 100, 0));
  EXPECT_EQ(nullptr, misc_strnstr(h, "xx", 1, 0));
  EXPECT_EQ(nullptr, misc_strstr(nullptr, "a", 0));

  const char bytes[] = {'a', 0, 'b', 0, 'c'};
  const char pat[] = {0, 'c'};
  EXPECT_EQ(bytes + 3, misc_memmem(bytes, 5, pat, 2));
  EXPECT_EQ(nullptr, misc_memmem(bytes, 4, pat, 2));
  EXPECT_EQ(nullptr, misc_memmem(bytes, 1, pat, 2));
  EXPECT_EQ(bytes, misc_memmem(bytes, 5, pat, 0));

  const char *t = "a:b";
  EXPECT_EQ(t + 1, misc_index(t, ':'));
  EXPECT_EQ(t + 3, misc_index(t, 0));
  EXPECT_EQ(nullptr, misc_index(t, 'z'));
}

TEST(SearchTest, BeginsEndsNumsuffix) {
  // A match returns the prefix length, 12 here. No match and an empty prefix both return 0, so a
  // caller cannot tell them apart.
  EXPECT_EQ(12, misc_strcasebegins("Content-Type: x", "content-type"));
  EXPECT_EQ(0, misc_strcasebegins("Content-Type: x", "content-length"));
  EXPECT_EQ(0, misc_strcasebegins("abc", ""));
  EXPECT_EQ(0, misc_strcasebegins("ab", "abc"));
  EXPECT_EQ(-1, misc_strcasebegins(nullptr, "a"));

  // As with strcmp, 0 means success: the text ends with the suffix. It must not be read as false.
  EXPECT_EQ(0, misc_strends("chart.KAP", ".kap", 1));
  EXPECT_NE(0, misc_strends("chart.KAP", ".kap", 0));
  EXPECT_EQ(0, misc_strends("chart.KAP", ".KAP", 0));
  EXPECT_EQ(-1, misc_strends("ap", ".kap", 1));
  EXPECT_EQ(-1, misc_strends(nullptr, ".kap", 1));
  EXPECT_EQ(0, misc_strends("x", "", 0));

  const char *none[] = {nullptr};
  const char *sfx[] = {".000", ".kap", nullptr};
  // A null entry ends the list. With no suffixes at all anything is accepted, even null text; with
  // some, null text gives -1.
  EXPECT_EQ(0, misc_strends_m("anything", none, 0));
  EXPECT_EQ(0, misc_strends_m(nullptr, none, 0));
  EXPECT_EQ(0, misc_strends_m("US5MA1AA.000", sfx, 0));
  EXPECT_EQ(0, misc_strends_m("chart.KAP", sfx, 1));
  EXPECT_NE(0, misc_strends_m("chart.KAP", sfx, 0));
  EXPECT_EQ(-1, misc_strends_m(nullptr, sfx, 0));

  // The result is the number after the dash plus one, 1 for the bare base name and 0 for no match.
  // So Route-3 gives 4 and Route-0 gives 1, while a number too large for an int is no match.
  struct Case {
    const char *base, *name;
    int nocase, want;
  } cases[] = {
      {"Route", "Route-3", 0, 4},   {"Route", "Route", 0, 1},     {"Route", "Route-", 0, 0},
      {"Route", "Route3", 0, 0},    {"Route", "Routes-3", 0, 0},  {"Route", "route-12", 1, 13},
      {"Route", "route-12", 0, 0},  {"Route", "Route-0", 0, 1},   {"Route", "Route-3a", 0, 0},
      {"Route", "Rou", 0, 0},       {"Route", "Route-99999999999", 0, 0}, {nullptr, "x", 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, misc_numsuffix(c.base, c.name, c.nocase)) << (c.name ? c.name : "null");
}

TEST(StringTest, CompareCopyNumbers) {
  char *d = misc_strdup("abc");
  EXPECT_STREQ("abc", d);
  free(d);
  EXPECT_EQ(nullptr, misc_strdup(nullptr));

  EXPECT_EQ(0, misc_strcmp0(nullptr, nullptr));
  EXPECT_EQ(1, misc_strcmp0("a", nullptr));
  EXPECT_EQ(-1, misc_strcmp0(nullptr, "a"));
  EXPECT_LT(misc_strcmp0("a", "b"), 0);
  EXPECT_EQ(0, misc_strcasecmp0("ABC", "abc"));
  EXPECT_EQ(1, misc_strcasecmp0("a", nullptr));
  EXPECT_GT(misc_strcasecmp0("b", "A"), 0);

  // Each string has its own limit, and 0 means no limit. So with 0 and 3 the text abcd is cut to
  // abc and equals the uncut abc, while with 0 and 0 it stays longer and greater.
  EXPECT_EQ(0, misc_strmaxcmp("abcdef", "abcxyz", 3, 3));
  EXPECT_LT(misc_strmaxcmp("abcdef", "abcxyz", 4, 4), 0);
  EXPECT_LT(misc_strmaxcmp("abc", "abcd", 0, 0), 0);
  EXPECT_EQ(0, misc_strmaxcmp("abc", "abcd", 0, 3));
  EXPECT_GT(misc_strmaxcmp("abcd", "abc", 4, 4), 0);
  EXPECT_EQ(0, misc_strmaxcasecmp("ABCdef", "abcXYZ", 3, 3));

  EXPECT_EQ(3u, misc_strnlen("abc", 10));
  EXPECT_EQ(2u, misc_strnlen("abc", 2));
  EXPECT_EQ(0u, misc_strnlen("abc", 0));
  EXPECT_EQ(0u, misc_strnlen(nullptr, 5));

  struct Num {
    const char *text;
    int n;
    long want;
  } nums[] = {{"  -42xyz", 10, -42}, {"+17", 3, 17}, {"12345", 3, 123}, {"abc", 3, 0},
              {"   9", 3, 0},        {"-", 1, 0},    {"7", 0, 0}};
  for (const Num &c : nums) EXPECT_EQ(c.want, misc_antol(c.text, c.n)) << c.text;
}

TEST(StringTest, TrimAndCase) {
  struct Case {
    const char *in;
    int all;
    const char *want;
  } chomps[] = {
      {"abc \t\r\n", 1, "abc"}, {"abc \t\r\n", 0, "abc \t"}, {"\r\n\r\n", 0, ""},
      {"", 1, ""},              {"a\nb\n", 0, "a\nb"},      {" \t", 1, ""},
  };
  for (const Case &c : chomps) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(buf, misc_chomp(buf, c.all));
    EXPECT_STREQ(c.want, buf) << c.in;
  }
  struct Lsp {
    const char *in, *want;
  } lsps[] = {{" \t a b ", "a b "}, {"x", "x"}, {"   ", ""}, {"", ""}, {"\n x", "\n x"}};
  for (const Lsp &c : lsps) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    // The remaining text moves to the front of the buffer and the same pointer comes back, so a
    // heap string trimmed this way can still be freed through it.
    EXPECT_EQ(buf, misc_rmlsp(buf));
    EXPECT_STREQ(c.want, buf) << c.in;
  }
  EXPECT_EQ(nullptr, misc_chomp(nullptr, 1));
  EXPECT_EQ(nullptr, misc_rmlsp(nullptr));

  char text[] = "Hello, Wörld 42!";
  EXPECT_EQ(0, misc_strntoupper(text, nullptr, -1));
  EXPECT_STREQ("HELLO, WöRLD 42!", text);
  char dst[8];
  // The filler makes an unwritten byte visible: the # after abc shows that nothing was stored past
  // the third character.
  memset(dst, '#', sizeof dst);
  EXPECT_EQ(0, misc_strntolower("ABCDEF", dst, 3));
  EXPECT_EQ(0, memcmp("abc#", dst, 4));  // exactly n characters: no terminator
  EXPECT_EQ(0, misc_strntolower("AB", dst, 5));
  EXPECT_STREQ("ab", dst);
  EXPECT_EQ(-1, misc_strntolower(nullptr, dst, 3));

  uint8_t a[3] = {0xFF, 0x0F, 0x00}, b[3] = {0x0F, 0x0F, 0x01};
  EXPECT_EQ(a, misc_memxor(a, b, 3));
  EXPECT_EQ(0xF0, a[0]);
  EXPECT_EQ(0x00, a[1]);
  EXPECT_EQ(0x01, a[2]);
}

TEST(LinesTest, StrgetsPieces) {
  const char *text = "ab\ncd";
  const char *cur = text;
  char line[64];
  // The count includes the newline, and the cursor moves behind it. After the last piece the
  // cursor becomes null, which the next call takes as the end and answers with 0, not as an error.
  EXPECT_EQ(3, misc_strgets(&cur, line, 64));
  EXPECT_STREQ("ab\n", line);
  EXPECT_EQ(text + 3, cur);
  EXPECT_EQ(2, misc_strgets(&cur, line, 64));
  EXPECT_STREQ("cd", line);
  EXPECT_EQ(nullptr, cur);
  EXPECT_EQ(0, misc_strgets(&cur, line, 64));

  // A long line comes in pieces of max - 1 characters.
  cur = "abcdefg\n\nz";
  std::vector<std::string> got;
  int n;
  while ((n = misc_strgets(&cur, line, 4)) > 0) got.push_back(line);
  std::vector<std::string> want = {"abc", "def", "g\n", "\n", "z"};
  EXPECT_EQ(want, got);
  EXPECT_EQ(-1, misc_strgets(nullptr, line, 4));
  cur = "x";
  EXPECT_EQ(-1, misc_strgets(&cur, nullptr, 4));

  astr_st buf = {};
  ASSERT_GT(misc_asprintf(&buf, "one;two;three"), 0);
  EXPECT_EQ(4, misc_stragets(&buf, line, 64, ';'));
  EXPECT_STREQ("one;", line);
  // A limit of 4 leaves room for 3 characters and the terminator. That is just the word two, so
  // its delimiter is returned alone by the next call.
  EXPECT_EQ(3, misc_stragets(&buf, line, 4, ';'));
  EXPECT_STREQ("two", line);
  EXPECT_EQ(1, misc_stragets(&buf, line, 64, ';'));
  EXPECT_STREQ(";", line);
  EXPECT_EQ(5, misc_stragets(&buf, line, 64, ';'));
  EXPECT_STREQ("three", line);
  strcpy(line, "keep");
  // At the end of the text the result is 0 and the line buffer is left alone. A buffer that was
  // never filled gives -1 instead.
  EXPECT_EQ(0, misc_stragets(&buf, line, 64, ';'));
  EXPECT_STREQ("keep", line);
  free(buf.text);
  astr_st empty = {};
  EXPECT_EQ(-1, misc_stragets(&empty, line, 64, ';'));
}

TEST(ListsTest, AddAndFree) {
  int count = -1;
  // A null list starts a new one. The list takes over each string, so the test frees none of them
  // itself, and a null entry always follows the last one.
  char **list = misc_addstrlist(nullptr, misc_strdup("a"), &count);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1, count);
  EXPECT_STREQ("a", list[0]);
  EXPECT_EQ(nullptr, list[1]);
  list = misc_addstrlist(list, misc_strdup("b"), &count);
  EXPECT_EQ(2, count);
  // The list may move when it grows, so the returned pointer has to replace the old one. A
  // negative count, as below, also makes it count the entries.
  list = misc_addstrlist(list, misc_strdup("c"), nullptr);  // counted
  EXPECT_STREQ("c", list[2]);
  EXPECT_EQ(nullptr, list[3]);
  count = -5;
  list = misc_addstrlist(list, misc_strdup("d"), &count);
  EXPECT_EQ(4, count);
  EXPECT_STREQ("d", list[3]);
  EXPECT_EQ(0, misc_freestrlist(list));
  EXPECT_EQ(-1, misc_freestrlist(nullptr));
}

TEST(TextBufferTest, AsprintfGrowth) {
  astr_st b = {};
  EXPECT_EQ(5, misc_asprintf(&b, "%d", 12345));
  EXPECT_STREQ("12345", b.text);
  EXPECT_EQ(5, b.len);
  // Growth adds twice the new text plus one to the old capacity: 0 + 2 * 5 + 1 = 11. The return
  // value is the length added, not the total.
  EXPECT_EQ(11, b.cap);
  EXPECT_EQ(5, misc_asprintf(&b, "%s", "abcde"));  // fits: 10 + terminator = 11
  EXPECT_EQ(11, b.cap);
  EXPECT_EQ(1, misc_asprintf(&b, "x"));  // free room 1: grows to 11 + 2 + 1
  EXPECT_EQ(14, b.cap);
  EXPECT_STREQ("12345abcdex", b.text);
  EXPECT_EQ(0, misc_asprintf(&b, "%s", ""));
  EXPECT_EQ(-1, misc_asprintf(nullptr, "x"));
  EXPECT_EQ(-1, misc_asprintf(&b, nullptr));
  free(b.text);

  // Refused when the capacity would pass 65535: the buffer stays as it was.
  astr_st c = {};
  ASSERT_EQ(3, misc_asprintf(&c, "abc"));
  std::string big(40000, 'y');
  uint16_t cap = c.cap;
  // The capacity is 7 here, so the growth rule asks for 7 + 80000 + 1 = 80008, beyond 16 bits.
  EXPECT_EQ(-1, misc_asprintf(&c, "%s", big.c_str()));
  EXPECT_EQ(3, c.len);
  EXPECT_EQ(cap, c.cap);
  EXPECT_STREQ("abc", c.text);
  std::string fits(20000, 'z');
  EXPECT_EQ(20000, misc_asprintf(&c, "%s", fits.c_str()));
  EXPECT_EQ(20003u, strlen(c.text));
  // Room left but not enough: the partly formatted text must not show.
  std::string more(30000, 'w');
  // The text itself would need only 50004 bytes, but the growth rule decides: the capacity is
  // 40008, and 40008 + 60000 + 1 passes 65535.
  EXPECT_EQ(-1, misc_asprintf(&c, "%s", more.c_str()));
  EXPECT_EQ(20003u, strlen(c.text));
  free(c.text);

  astr32_st w = {};
  std::string huge(100000, 'h');
  EXPECT_EQ(100000, misc_asprintf32(&w, "%s", huge.c_str()));
  EXPECT_EQ(3, misc_asprintf32(&w, "%d", 123));
  EXPECT_EQ(100003, w.len);
  EXPECT_EQ(0, strcmp(w.text + 100000, "123"));
  free(w.text);

  char *m = misc_msprintf("%s-%03d", "n", 7);
  EXPECT_STREQ("n-007", m);
  free(m);
  EXPECT_EQ(nullptr, misc_msprintf(nullptr));
}

TEST(TextBufferTest, Astrncpy) {
  astr_st b = {};
  EXPECT_EQ(3, misc_astrncpy(&b, "abcdef", 3));
  EXPECT_STREQ("abc", b.text);
  EXPECT_EQ(3, b.len);
  EXPECT_EQ(7, b.cap);  // 0 + 2 * 3 + 1
  EXPECT_EQ(3, misc_astrncpy(&b, "xyz", -1));
  EXPECT_STREQ("abcxyz", b.text);
  EXPECT_EQ(6, b.len);
  // A shorter text is padded with zero bytes, as strncpy does.
  EXPECT_EQ(4, misc_astrncpy(&b, "q", 4));
  // The length counts the padding, so it is 10 although strlen would stop at 7. Bytes 7 to 9 are
  // padding and byte 10 is the terminator.
  EXPECT_EQ(10, b.len);
  EXPECT_EQ('q', b.text[6]);
  EXPECT_EQ(0, b.text[7]);
  EXPECT_EQ(0, b.text[10]);
  EXPECT_EQ(-1, misc_astrncpy(&b, nullptr, 1));
  EXPECT_EQ(-1, misc_astrncpy(nullptr, "a", 1));
  free(b.text);

  // The 16-bit counts: a total of 65535 bytes or more is refused.
  astr_st c = {};
  std::string big(40000, 'a');
  // Growing by 2 * n + 1 would ask for 80001 bytes, yet this call succeeds. Unlike misc_asprintf,
  // the limit here is on the text itself, not on the spare room.
  EXPECT_EQ(40000, misc_astrncpy(&c, big.c_str(), -1));
  EXPECT_EQ(-1, misc_astrncpy(&c, big.c_str(), -1));
  EXPECT_EQ(40000, c.len);
  // 40000 + 25534 is 65534, and the terminator makes 65535, the largest 16-bit value. One more
  // character is therefore refused below.
  EXPECT_EQ(25534, misc_astrncpy(&c, big.c_str(), 25534));
  EXPECT_EQ(65534, c.len);
  EXPECT_EQ(65534u, strlen(c.text));
  EXPECT_EQ(-1, misc_astrncpy(&c, "a", 1));
  free(c.text);
}

TEST(SocketTest, SendwOverSocketPair) {
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  EXPECT_EQ(5, misc_sendw(sv[0], "hello", 5, 1000));
  char got[8] = {};
  ASSERT_EQ(5, read(sv[1], got, sizeof got));
  EXPECT_STREQ("hello", got);
  EXPECT_EQ(-1, misc_sendw(-1, "x", 1, 10));
  EXPECT_EQ(-1, misc_sendw(sv[0], nullptr, 1, 10));
  close(sv[1]);
  // The other end must be closed first for this send to fail. A SIGPIPE would by default end the
  // whole test process, so the failure has to come back as a code, distinct from the -1 for bad
  // arguments.
  EXPECT_EQ(-18, misc_sendw(sv[0], "x", 1, 100));  // peer gone, no SIGPIPE
  close(sv[0]);
}

}  // namespace
