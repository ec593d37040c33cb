// Tests of the point-information window's rules: link decisions of every scheme and case, page links, UTF-8-safe cutting, chart rows, the web-map address, address texts and picture limits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/hash.h"
#include "charts/cellmgr.h"
#include "charts/records.h"
#include "uirules/inforules.h"

namespace {

TEST(InfoLinks, EverySchemeCaseAndSuffix) {
  struct Case {
    const char *target;
    int action;
    const char *path;
  } cases[] = {
      {"file:///tmp/notes.txt", INFO_LINK_VIEWER, "/tmp/notes.txt"},
      {"FILE:///tmp/Notes.TXT", INFO_LINK_VIEWER, "/tmp/Notes.TXT"},
      {"File:///cells/A%20B.Txt", INFO_LINK_VIEWER, "/cells/A%20B.Txt"},  // used as it stands
      {"file:///tmp/notes.txt.bak", INFO_LINK_REFUSED, nullptr},
      {"file:///etc/passwd", INFO_LINK_REFUSED, nullptr},
      {"file://.txt", INFO_LINK_VIEWER, ".txt"},
      {"file://", INFO_LINK_REFUSED, nullptr},
      {"http://example.org/a.txt", INFO_LINK_BROWSER, nullptr},
      {"HTTPS://Example.org/x?y=1", INFO_LINK_BROWSER, nullptr},
      {"javascript:alert(1)", INFO_LINK_REFUSED, nullptr},
      {"JavaScript:alert(1).txt", INFO_LINK_REFUSED, nullptr},
      {"ftp://example.org/a.txt", INFO_LINK_REFUSED, nullptr},
      {"mailto:a@b.c", INFO_LINK_REFUSED, nullptr},
      {"/tmp/notes.txt", INFO_LINK_REFUSED, nullptr},
      {"http://", INFO_LINK_REFUSED, nullptr},
      {"http://a b/", INFO_LINK_REFUSED, nullptr},
      {"https://x.org/\n--flag", INFO_LINK_REFUSED, nullptr},
      {"", INFO_LINK_REFUSED, nullptr},
  };
  for (const Case &c : cases) {
    // The marker shows whether the call wrote to the pointer: only a viewer link may set it, so
    // browser and refused links must leave the caller's value alone.
    const char *path = "untouched";
    EXPECT_EQ(InfoLinkDecide(c.target, &path), c.action) << c.target;
    EXPECT_STREQ(path, c.path ? c.path : "untouched") << c.target;
  }
  EXPECT_EQ(InfoLinkDecide(nullptr, nullptr), INFO_LINK_REFUSED);
}

// The number must follow a lowercase "page" at the very start, and text after the digits does not
// matter: "page3.htm#x" gives 3. A number too large for an int is refused, and a refused link
// leaves n at -1.
TEST(InfoLinks, PageLinks) {
  struct Case {
    const char *target;
    int ok, n;
  } cases[] = {{"page0.html", 1, 0},   {"page2.html", 1, 2},  {"page12", 1, 12},
               {"page3.htm#x", 1, 3},  {"page.html", 0, -1},  {"Page1.html", 0, -1},
               {"xpage1.html", 0, -1}, {"page-1.html", 0, -1}, {"page99999999999.html", 0, -1},
               {"http://page1.html", 0, -1}};
  for (const Case &c : cases) {
    int n = -1;
    EXPECT_EQ(InfoPageLink(c.target, &n), c.ok) << c.target;
    EXPECT_EQ(n, c.n) << c.target;
  }
  EXPECT_EQ(InfoPageLink(nullptr, nullptr), 0);
}

// The size includes the closing zero byte. "abc°" takes 5 bytes of text, so a size of 5 has room
// for only 4; the first half of "°" would fit, but the whole character is dropped and "abc"
// remains.
TEST(InfoCut, NeverInsideACharacter) {
  struct Case {
    const char *src;
    size_t size;
    const char *want;
  } cases[] = {
      {"abc", 32, "abc"},
      {"abcdef", 4, "abc"},
      {"ab\xC2\xB0", 5, "ab\xC2\xB0"},   // "°" fits whole
      {"abc\xC2\xB0", 5, "abc"},          // "°" would be cut: dropped
      {"a\xE2\x82\xAC" "b", 3, "a"},      // "€" of three bytes
      {"a\xE2\x82\xAC" "b", 4, "a"},
      {"a\xE2\x82\xAC" "b", 5, "a\xE2\x82\xAC"},
      {"\xF0\x9F\x8C\x8A" "x", 4, ""},    // a four-byte character at the start
      {"", 1, ""},
      {"abc", 1, ""},
  };
  for (const Case &c : cases) {
    char buf[64];
    // Filled with a visible letter so that a forgotten closing zero makes the comparison fail
    // instead of passing on a byte that was zero by chance.
    memset(buf, 'Z', sizeof buf);
    size_t n = InfoCutUtf8(buf, c.size, c.src);
    EXPECT_STREQ(buf, c.want) << c.src << " into " << c.size;
    EXPECT_EQ(n, strlen(c.want));
  }
  // A null source still ends the buffer, even one of a single byte, while a null buffer just
  // reports length 0.
  char one[1];
  EXPECT_EQ(InfoCutUtf8(one, sizeof one, nullptr), 0u);
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(InfoCutUtf8(nullptr, 8, "x"), 0u);
}

TEST(InfoCut, PositionTextFitsThirtyTwoBytesWhole) {
  // Degrees, minutes and seconds run past 31 bytes: the cut must leave valid UTF-8.
  for (int style = 1; style <= 3; style++) {
    char buf[32];
    ASSERT_EQ(InfoPositionText(buf, sizeof buf, style, -179.999999, -84.999999), 0) << style;
    EXPECT_LT(strlen(buf), sizeof buf);
    std::string s(buf);
    EXPECT_EQ(misc_utf8_validate(buf, -1, nullptr), 0) << style << ": " << s;
    // Without a degree sign the text would be plain ASCII, and the validity check above would
    // prove nothing about the cut.
    EXPECT_NE(s.find("\xC2\xB0"), std::string::npos) << s;
  }
  char buf[32];
  // An unknown style fails but still leaves an empty string, so the buffer can be shown whatever
  // the result.
  EXPECT_NE(InfoPositionText(buf, sizeof buf, 9, 0, 0), 0);
  EXPECT_STREQ(buf, "");
}

area_info_st Cell(const char *name, uint32_t flags, int index, int scale) {
  area_info_st c;
  memset(&c, 0, sizeof c);
  snprintf(c.name, sizeof c.name, "%s", name);
  c.flags = flags;
  c.index = index;
  c.scale = scale;
  return c;
}

// When several flags are set, "Bad Data" wins over "Missing", and "Missing" over "Off". The grey
// bits depend on the format: 0x8 greys a BSB row but not an S57 one, 0x4 greys an S57 row, and a
// BSB row with both bits (0xC) is not grey.
TEST(InfoChartRows, StatusFormatMarkAndGrey) {
  struct Case {
    uint32_t flags;
    int32_t ctf;
    const char *format, *status;
    int grey;
  } cases[] = {
      {CELL_TYPE_S57, 0, "S57", "", 0},
      {CELL_TYPE_BSB, 0, "BSB", "", 0},
      {CELL_TYPE_S57 | CELL_HIDDEN, 0, "S57", "Off", 0},
      {CELL_TYPE_BSB | CELL_HIDDEN | CELL_LOAD_FAILED, 0, "BSB", "Bad Data", 0},
      {CELL_TYPE_S57 | CELL_HIDDEN | CELL_FILE_MISSING, 0, "S57", "Missing", 0},
      {CELL_TYPE_S57 | CELL_FILE_MISSING | CELL_LOAD_FAILED, 0, "S57", "Bad Data", 0},
      {CELL_TYPE_BSB, 0x8, "BSB", "", 1},
      {CELL_TYPE_S57, 0x8, "S57", "", 0},
      {CELL_TYPE_S57, 0x4, "S57", "", 1},
      {CELL_TYPE_BSB, 0xC, "BSB", "", 0},
  };
  for (const Case &c : cases) {
    area_info_st cell = Cell("US5MA11M", c.flags, 3, 40000);
    info_chart_row_st row;
    // The second argument is compared with the cell's own index, here 3: an equal value gives the
    // ">" mark, and 4 below gives a blank.
    ASSERT_EQ(InfoChartRow(&cell, 3, c.ctf, &row), 0);
    EXPECT_STREQ(row.format, c.format) << std::hex << c.flags;
    EXPECT_STREQ(row.status, c.status) << std::hex << c.flags;
    EXPECT_EQ(row.grey, c.grey) << std::hex << c.flags << " ctf " << c.ctf;
    EXPECT_STREQ(row.mark, ">");
    EXPECT_STREQ(row.scale, "1:40000");
    EXPECT_STREQ(row.name, "US5MA11M");
    ASSERT_EQ(InfoChartRow(&cell, 4, c.ctf, &row), 0);
    EXPECT_STREQ(row.mark, " ");
  }
  info_chart_row_st row;
  EXPECT_EQ(InfoChartRow(nullptr, 0, 0, &row), -1);
}

// The cells live on the stack and the manager is only zeroed, not initialised, so the test creates
// and destroys the mutex itself and must not call CellMgrFree.
TEST(InfoChartRows, SwitchingOffUnderTheListLock) {
  cell_mgr_st db;
  memset(&db, 0, sizeof db);
  pthread_mutex_init(&db.list_lock, nullptr);
  area_info_st a = Cell("A", CELL_TYPE_S57, 0, 1), b = Cell("B", CELL_TYPE_BSB | CELL_LOAD_FAILED, 1, 1);
  area_info_st *cells[3] = {&a, &b, nullptr};
  db.cells = cells;
  db.cell_count = 3;
  // Slots 0 and 1 hold cells, slot 2 is null, 7 lies beyond the count of 3 and -1 is negative, so
  // just two changes are counted.
  int which[] = {0, 1, 2, 7, -1};
  EXPECT_EQ(InfoCellsSetOff(&db, which, 5, 1), 2) << "gaps and bad indexes are skipped";
  EXPECT_TRUE(a.flags & CELL_HIDDEN);
  EXPECT_TRUE(b.flags & CELL_HIDDEN);
  EXPECT_TRUE(b.flags & CELL_LOAD_FAILED) << "other bits stay";
  EXPECT_TRUE(db.flags & 0x40u) << "the chart index is written at exit";
  // The lock is released again.
  EXPECT_EQ(pthread_mutex_trylock(&db.list_lock), 0);
  // The successful trylock took the mutex, so it has to be given back before the list is used
  // again and before the mutex is destroyed.
  pthread_mutex_unlock(&db.list_lock);
  // A count of 1 limits the call to index 0, which is why the second cell stays hidden.
  EXPECT_EQ(InfoCellsSetOff(&db, which, 1, 0), 1);
  EXPECT_FALSE(a.flags & CELL_HIDDEN);
  EXPECT_TRUE(b.flags & CELL_HIDDEN);
  EXPECT_EQ(InfoCellsSetOff(nullptr, which, 1, 0), -1);
  pthread_mutex_destroy(&db.list_lock);
}

// The result is allocated and the caller frees it. The base's closing slash is not doubled, and
// the "+" parts latitude from longitude, so a negative longitude reads "+-10.500000".
TEST(InfoGmap, AddressOfThePointOnlyOverTheWeb) {
  char *url = InfoGmapUrl("https://maps.example.org/", 54.25, -10.5);
  ASSERT_TRUE(url);
  EXPECT_STREQ(url, "https://maps.example.org/maps?q=54.250000+-10.500000&iwloc=A");
  free(url);
  EXPECT_EQ(InfoGmapUrl("file:///etc", 1, 2), nullptr);
  EXPECT_EQ(InfoGmapUrl("javascript:x", 1, 2), nullptr);
  EXPECT_EQ(InfoGmapUrl("", 1, 2), nullptr);
  EXPECT_EQ(InfoGmapUrl(nullptr, 1, 2), nullptr);
  // 0.0 / 0.0 yields NaN, which must be refused even though the base address is acceptable.
  EXPECT_EQ(InfoGmapUrl("https://m.example.org", 0.0 / 0.0, 2), nullptr);
}

// Bytes below 0x20 and 0x7F go, and the count of removed bytes is returned. UTF-8 bytes such as C3
// A5 must stay, though they are negative where char is signed and would fall under a plain "less
// than 0x20" test.
TEST(AddressText, ControlCharactersRemoved) {
  struct Case {
    const char *in, *out;
    int removed;
  } cases[] = {{"Main Street 5", "Main Street 5", 0},
               {"line\none\r", "lineone", 2},
               {"\x01\x02tab\there\x7F", "tabhere", 4},
               {"Sk\xC3\xA5ne", "Sk\xC3\xA5ne", 0},
               {"", "", 0}};
  for (const Case &c : cases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(AddrCleanText(buf), c.removed) << c.in;
    EXPECT_STREQ(buf, c.out);
  }
  EXPECT_EQ(AddrCleanText(nullptr), 0);
}

// Builds the first 33 bytes of a PNG. The explicit lengths are needed because the pieces hold zero
// bytes, which would otherwise end the string early. Width and height go high byte first: 8193
// becomes 00 00 20 01.
std::string PngHeader(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (uint32_t v : {w, h}) {
    s += (char)(v >> 24);
    s += (char)(v >> 16);
    s += (char)(v >> 8);
    s += (char)v;
  }
  s += std::string("\x08\x06\0\0\0", 5);
  s += std::string(4, '\0');  // CRC (the decoder checks it)
  return s;
}

// 8192 is the largest side accepted, and zero is refused. 0xFFFFFFFF guards the unsigned reading:
// taken as a signed int it would be -1 and slip under an upper limit.
TEST(ImageLimits, SizesAndSignature) {
  struct Case {
    uint32_t w, h;
    int rc;
  } cases[] = {{1, 1, 0}, {8192, 8192, 0}, {8193, 10, -17}, {10, 8193, -17}, {0, 5, -17}, {0xFFFFFFFFu, 1, -17}};
  for (const Case &c : cases) {
    std::string png = PngHeader(c.w, c.h);
    EXPECT_EQ(ImgPngCheck((const unsigned char *)png.data(), (long)png.size()), c.rc) << c.w << "x" << c.h;
  }
  std::string gif = "GIF89a" + std::string(40, '\0');
  EXPECT_EQ(ImgPngCheck((const unsigned char *)gif.data(), (long)gif.size()), -17);
  std::string png = PngHeader(5, 5);
  // Twenty bytes hold the signature, the chunk head and the width, but end just before the height.
  EXPECT_EQ(ImgPngCheck((const unsigned char *)png.data(), 20), -17) << "cut short";
  // The buffer is far shorter than the length passed, so the byte limit has to be decided from the
  // length alone, before any read that relies on it.
  EXPECT_EQ(ImgPngCheck((const unsigned char *)png.data(), IMG_MAX_BYTES + 1L), -10);
  EXPECT_EQ(ImgPngCheck(nullptr, 10), -1);
}

}  // namespace
