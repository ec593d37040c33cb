// Tests of the ISO 8211 reader: tag and label ids, format controls and value decoding, text by lexical
// level, module opening, records, field access, editing, clones and the record index, a real cell
// compared with GDAL's reading of it, and hostile files that must fail cleanly.
#include <gtest/gtest.h>
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cpl_string.h"
#include "s57/iso8211.h"
#include "s57/ogr_geometry.h"
#include "s57/s57reader.h"
#include "tests/support/testutil.h"

using namespace s57;

namespace {

// Both are one-character strings rather than chars, so that + with a literal builds a std::string.
// 0x1F (UT) ends a variable-length value and separates the parts of a field definition; 0x1E (FT)
// ends a field and also the directory.
const std::string UT(1, '\x1f'), FT(1, '\x1e');

// Writes v in decimal with leading zeros: Num(42, 5) gives "00042". The width is a minimum, so a
// number with more digits comes out longer and shifts the bytes behind it. Callers therefore keep
// lengths and positions within the digits that the leader announces.
std::string Num(long v, int width) {
  char buf[32];
  snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

// Appends the low byte first, so Le(258, 2) gives 02 01, and bits above the requested bytes are
// dropped. A negative number passed as uint32_t arrives in two's complement, which is what the
// signed formats expect. bytes may be at most 4, because a shift by 32 or more is undefined.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; i++) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// One field definition of the DDR, the record that opens a file. controls is nine characters long,
// matching the 09 in the DDR leader that Record writes. array lists the subfield labels separated
// by '!', and a leading '*' marks a group that repeats until the field ends. format gives the
// matching subfield formats in parentheses.
struct FieldDef {
  std::string tag, controls, name, array, format;
};

// A record: leader, directory and field area. Each field's bytes must end with its terminator.
std::string Record(const std::vector<std::pair<std::string, std::string>> &fields, bool ddr, char iden = 'D') {
  std::string dir, area;
  for (auto &f : fields) {
    // A directory entry is tag, length and position. The digit counts must agree with the end of
    // the leader: 3404 means 3 digits of length, 4 of position and a tag of 4 characters, and 5504
    // means 5, 5 and 4. The position counts from the start of the field area, so it is taken
    // before this field's bytes are appended.
    dir += f.first + Num(f.second.size(), ddr ? 3 : 5) + Num(area.size(), ddr ? 4 : 5);
    area += f.second;
  }
  // The terminator belongs to the directory and so counts towards the start of the field area. A
  // data record with two fields has 2 * 14 + 1 = 29 directory bytes, and its field area starts at
  // 24 + 29 = 53.
  dir += FT;
  long start = 24 + dir.size();
  long len = start + area.size();
  // The leader must come to exactly 24 bytes: 5 digits of record length, 7 characters, 5 digits of
  // field area start and 7 more characters. The tests that damage single bytes count on these
  // offsets. With five digits, a record built here has to stay below 100,000 bytes.
  std::string leader = Num(len, 5);
  if (ddr)
    leader += std::string("3LE1 09") + Num(start, 5) + " ! 3404";
  else
    leader += std::string(" ") + iden + "     " + Num(start, 5) + "   5504";
  // iden lands at byte 6 of the leader: 'D' for an ordinary data record, 'R' for one whose leader
  // and directory also serve the records after it.
  return leader + dir + area;
}

// Builds the opening record from the definitions in the order given. Field 0000 comes first and
// carries just its controls and a title; each other field is controls, name, UT, labels, UT,
// format and FT.
std::string Ddr(const std::vector<FieldDef> &defs) {
  std::vector<std::pair<std::string, std::string>> fields;
  fields.push_back({"0000", "0000;&   " + std::string("test module") + FT});
  for (auto &s : defs) fields.push_back({s.tag, s.controls + s.name + UT + s.array + UT + s.format + FT});
  return Record(fields, true);
}

// The field definitions of an S-57 cell that the tests use.
std::vector<FieldDef> S57Defs() {
  // Tests reach into this list by position: index 4 is ATTF and index 6 is SG2D, and the leader
  // test expects 0001 to be the second directory entry, right behind 0000. Inserting or reordering
  // entries would make those tests change the wrong definition.
  return {
      {"0001", "0100;&   ", "ISO 8211 Record Identifier", "", "(b12)"},
      {"DSID", "1600;&   ", "Data set identification field", "RCNM!RCID!EXPP!INTU!DSNM!EDTN!UPDN",
       "(b11,b14,2b11,3A)"},
      {"DSSI", "1600;&   ", "Data set structure information field", "DSTR!AALL!NALL!NOMR", "(3b11,b14)"},
      {"FRID", "1600;&   ", "Feature record identifier field", "RCNM!RCID!PRIM!GRUP!OBJL!RVER!RUIN",
       "(b11,b14,2b11,2b12,b11)"},
      {"ATTF", "2600;&   ", "Feature record attribute field", "*ATTL!ATVL", "(b12,A)"},
      {"NATF", "2600;&   ", "Feature record national attribute field", "*ATTL!ATVL", "(b12,A)"},
      {"SG2D", "2500;&   ", "2-D coordinate field", "*YCOO!XCOO", "(2b24)"},
      {"VRPT", "2600;&   ", "Vector record pointer field", "*NAME!ORNT!USAG!TOPI!MASK", "(B(40),4b11)"},
  };
}

// Follows the FRID format (b11,b14,2b11,2b12,b11): 1 + 4 + 1 + 1 + 2 + 2 + 1 = 12 bytes and the
// terminator. rcid and objl are the values that tests read back; the rest is constant.
std::string Frid(int rcid, int objl) {
  return Le(100, 1) + Le(rcid, 4) + Le(1, 1) + Le(2, 1) + Le(objl, 2) + Le(1, 2) + Le(1, 1) + FT;
}

// Each pair becomes a two-byte code, the text and a UT, so {87, "5"} gives 57 00 35 1F. An empty
// value keeps its UT, otherwise the next code would be read as its text. One FT closes the whole
// field.
std::string Attf(const std::vector<std::pair<int, std::string>> &attrs) {
  std::string s;
  for (auto &a : attrs) s += Le(a.first, 2) + a.second + UT;
  return s + FT;
}

// A file in a temporary directory together with the module that reads it. The order of the members
// matters: path is built from dir, and since members are destroyed in reverse, module goes before
// the directory that holds its file. The constructor just writes the bytes, which lets a test
// check that Open fails, or open the same file twice.
struct ModuleFile {
  nvtest::TempDir dir;
  std::string path;
  DDFModule module;
  explicit ModuleFile(const std::string &bytes) : path(dir.file("m.000")) { nvtest::WriteFile(path, bytes); }
  int Open() { return module.Open(path.c_str()); }
};

// Reads every record; returns how many were read (and stops at a safe cap).
int ReadAll(DDFModule *m) {
  int n = 0;
  while (n < 100000 && m->ReadRecord()) n++;
  // The count runs from the module's current position, so records already read are not included
  // unless the caller rewinds first.
  return n;
}

}  // namespace

// The lookup ignores case and looks at four characters, so FRIDX still finds FRID. An id is not
// proof of a tag: DDOM and DDSI both give 7, and DSHT gives the 9 that belongs to DSSI. Zero
// stands for a tag without an id.
TEST(Iso8211Ids, FieldIdsOfTags) {
  struct {
    const char *tag;
    int id;
  } cases[] = {{"0000", 1}, {"0001", 2}, {"VRPT", 22}, {"vrpt", 22}, {"FRID", 13}, {"SG3D", 18}, {"ATTF", 4},
               {"DSHT", 9}, {"DSRC", 14}, {"CATX", 11}, {"DDOM", 7}, {"DDSI", 7},  {"DDRF", 19}, {"DSPR", 0},
               {"DSAC", 0}, {"ARCC", 0},  {"EL2D", 0},  {"CT2D", 0},  {"DDDF", 0},  {"DDDR", 0}, {"DDSC", 0},
               {"ABC", 0},  {"    ", 0},  {"FRIDX", 13}};
  for (auto &c : cases) EXPECT_EQ(c.id, DDFFieldDefn::GetFieldIDByName(c.tag)) << c.tag;
  EXPECT_EQ(0, DDFFieldDefn::GetFieldIDByName(nullptr));
  // The string ends after "FR", but a 'D' lies behind the zero byte. A lookup that took four bytes
  // without looking for the end would read past the end of the C string.
  EXPECT_EQ(0, DDFFieldDefn::GetFieldIDByName(std::string("FR\0D", 4).c_str()));
  // Counts the filled entries of the lookup table, so a tag added or lost there shows up even if
  // the cases above do not name it.
  int nonzero = 0;
  for (int v : ddf_fname_hash) nonzero += v != 0;
  EXPECT_EQ(22, nonzero);
}

// Labels are matched more strictly than tags: "XCOO " with its trailing blank finds nothing,
// whereas a fifth character after a tag is ignored. Case makes no difference here either.
TEST(Iso8211Ids, SubfieldIdsOfLabels) {
  struct {
    const char *label;
    int id;
  } cases[] = {{"AALL", 1}, {"xcoo", 69}, {"YCOO", 70}, {"OBJL", 45}, {"RCID", 53}, {"XCOO ", 0}, {"", 0}, {"ZZZZ", 0}};
  for (auto &c : cases) EXPECT_EQ(c.id, DDFSubfieldDefn::GetSubfieldIDByName(c.label)) << c.label;
  EXPECT_EQ(0, DDFSubfieldDefn::GetSubfieldIDByName(nullptr));
  // Every label finds its own id, upper or lower case; one letter off finds none.
  for (int id = 1; id <= 70; id++) {
    std::string label = ddf_subfield_names[id], lower = label;
    // tolower is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(id, DDFSubfieldDefn::GetSubfieldIDByName(label.c_str())) << label;
    EXPECT_EQ(id, DDFSubfieldDefn::GetSubfieldIDByName(lower.c_str())) << lower;
    std::string off = label;
    // Moves the last letter up by one, so XCOO becomes XCOP. 'Z' turns into '@', which is not a
    // letter. The changed label can happen to be another real one, so the table is searched first
    // and such a label is skipped.
    off[3] = off[3] == 'Z' ? '@' : static_cast<char>(off[3] + 1);
    bool taken = false;
    for (int k = 1; k <= 70; k++) taken = taken || off == ddf_subfield_names[k];
    if (!taken) {
      EXPECT_EQ(0, DDFSubfieldDefn::GetSubfieldIDByName(off.c_str())) << off;
    }
    // A label's first three letters must not match either, although they agree with the entry as
    // far as they go.
    EXPECT_EQ(0, DDFSubfieldDefn::GetSubfieldIDByName(label.substr(0, 3).c_str())) << label;
  }
  // Setting a label trims trailing blanks before the lookup.
  DDFSubfieldDefn sf;
  sf.SetName("XCOO  ");
  EXPECT_STREQ("XCOO", sf.GetName());
  EXPECT_EQ(DDF_SF_XCOO, sf.GetSubfieldID());
  // Trimming stops at the first character, so a name of nothing but blanks keeps one blank and
  // does not become empty.
  sf.SetName("   ");
  EXPECT_STREQ(" ", sf.GetName());
}

// In the digit forms, the first digit picks the kind of number and the second the width in bytes:
// b24 is a signed integer of 4 bytes, b48 a floating value of 8. In the parenthesised B forms the
// number counts bits: B(40) is 5 bytes and stays a byte string, while B(16) fits an integer. A
// text format without a width, or with width 0, is variable.
TEST(Iso8211Format, SubfieldFormats) {
  struct {
    const char *format;
    int ok;
    DDFDataType type;
    int binary, width, variable;
  } cases[] = {
      {"b24", 1, DDFInt, 2, 4, 0},           {"B(40)", 1, DDFBinaryString, 2, 5, 0}, {"b11", 1, DDFInt, 1, 1, 0},
      {"A(3)", 1, DDFString, 0, 3, 0},       {"A", 1, DDFString, 0, 0, 1},           {"R(4)", 1, DDFFloat, 0, 4, 0},
      {"I(5)", 1, DDFInt, 0, 5, 0},          {"b48", 1, DDFFloat, 4, 8, 0},          {"B(16)", 1, DDFInt, 2, 2, 0},
      {"A(0)", 1, DDFString, 0, 0, 1},       {"X(2)", 0, DDFString, 0, 0, 0},        {"b", 0, DDFString, 0, 0, 0},
      {"b9", 0, DDFString, 0, 0, 0},         {"", 0, DDFString, 0, 0, 0},
  };
  for (auto &c : cases) {
    DDFSubfieldDefn sf;
    ASSERT_EQ(c.ok, sf.SetFormat(c.format)) << c.format;
    // For a rejected format the return value is all that is checked; the other columns of those
    // rows are fillers.
    if (!c.ok) continue;
    EXPECT_EQ(c.type, sf.GetType()) << c.format;
    EXPECT_EQ(c.binary, static_cast<int>(sf.GetBinaryFormat())) << c.format;
    EXPECT_EQ(c.width, sf.GetWidth()) << c.format;
    EXPECT_EQ(c.variable, sf.IsVariable()) << c.format;
  }
}

// Scanning stops at the width or at the end of the string: "12345" with width 3 gives 123, and "7"
// with width 5 gives 7. 'F' has code 70 and '0' has 48, so "F" counts as 22 and "1F" as 10 + 22 =
// 32. Twenty nines come back as eighteen, a value that fits a 64-bit long, so overlong numbers do
// not overflow.
TEST(Iso8211Format, ScanIntAndFetchVariable) {
  struct {
    const char *text;
    int width;
    long want;
  } cases[] = {{"-0012", 5, -12}, {"00024", 5, 24}, {"12345", 3, 123}, {"7", 5, 7}, {"00000000000000000000000000000000099", 0, 0},
               // Letters count as what they lie from '0' (the leader checks reject them where it matters).
               {"F", 1, 22}, {"1F", 2, 32}, {"-", 1, 0}, {"123456789", 9, 123456789}, {"1234567890", 10, 1234567890},
               {"99999999999999999999", 20, 999999999999999999L}, {"-999999999", 10, -999999999}};
  for (auto &c : cases) EXPECT_EQ(c.want, DDFScanInt(c.text, c.width)) << c.text;
  int used = 0;
  std::string s = "NAME" + UT + "rest";
  // The value comes back as an allocated, zero-terminated copy that the caller frees. used counts
  // the delimiter as well: four letters and one UT make 5, which is the distance to the next
  // value.
  char *v = DDFFetchVariable(s.data(), static_cast<int>(s.size()), 0x1f, 0x1e, &used);
  EXPECT_STREQ("NAME", v);
  EXPECT_EQ(5, used);
  VSIFree(v);
  v = DDFFetchVariable("abc", 3, 0x1f, 0x1e, &used);  // no delimiter: n - 1 bytes
  EXPECT_STREQ("ab", v);
  EXPECT_EQ(2, used);
  VSIFree(v);
}

TEST(Iso8211Format, ValueLengthsAndExtraction) {
  DDFSubfieldDefn text;
  text.SetFormat("A");
  // length is the value alone and consumed adds its terminator. With "abc" and no terminator,
  // consumed is 4 although 3 bytes were given, so a caller that steps forward by it must still
  // compare with what remains. Empty input consumes nothing.
  struct {
    std::string data;
    int length, consumed;
  } cases[] = {
      {"abc" + UT + "x", 3, 4}, {UT + "x", 0, 1}, {"ab" + FT, 2, 3}, {"abc", 3, 4}, {"", 0, 0},
  };
  for (auto &c : cases) {
    int used = -1;
    EXPECT_EQ(c.length, text.GetDataLength(c.data.data(), static_cast<int>(c.data.size()), &used)) << c.data;
    EXPECT_EQ(c.consumed, used) << c.data;
  }
  DDFSubfieldDefn fixed;
  fixed.SetFormat("A(4)");
  int used = 0;
  // A fixed width is cut to the bytes that are there: A(4) on "ab" gives 2. With enough data it
  // stops at its width and needs no terminator.
  EXPECT_EQ(2, fixed.GetDataLength("ab", 2, &used));
  EXPECT_EQ(2, used);
  EXPECT_STREQ("abcd", fixed.ExtractStringData("abcdef", 6, &used));
  EXPECT_EQ(4, used);

  // A small b reads the low byte first and a capital B the high byte first, so 00 00 01 02 as B24
  // is 258. An unsigned 4000000000 does not fit an int and wraps to -294967296, while the float
  // keeps it whole. With too few bytes the result is 0 and nothing is consumed; b13 has no
  // decoding but still consumes its 3 bytes, so the subfield behind it keeps its place.
  struct {
    const char *format;
    std::string bytes;
    int want;
    double wantFloat;
    int consumed;
  } ints[] = {
      {"b24", Le(0xfffffffe, 4), -2, -2, 4},       {"B24", std::string("\x00\x00\x01\x02", 4), 258, 258, 4},
      {"b14", Le(4000000000u, 4), static_cast<int>(4000000000u), 4000000000.0, 4},
      {"b12", Le(0xffff, 2), 65535, 65535, 2},     {"b22", Le(0xffff, 2), -1, -1, 2},
      {"b11", "\xff", 255, 255, 1},                {"b21", "\xff", -1, -1, 1},
      {"b24", Le(0x80000000u, 4) + "xy", -2147483647 - 1, -2147483648.0, 4},
      {"b14", Le(0x01020304, 4) + "xy", 0x01020304, 0x01020304, 4},
      {"b(32)", Le(0xfffffff0u, 4), -16, -16, 4},  {"B(32)", std::string("\xff\xff\xff\xf0", 4), -16, -16, 4},
      {"B(16)", std::string("\x01\x02", 2), 258, 258, 2},
      {"I(3)", "042", 42, 42, 3},                  {"R(5)", "2.500", 2, 2.5, 5},
      {"b24", Le(5, 2), 0, 0, 0},                  // too few bytes
      {"b12", "\x05", 0, 0, 0},                    // too few bytes
      {"b13", Le(5, 3), 0, 0, 3},                  // no such width
  };
  for (auto &c : ints) {
    DDFSubfieldDefn sf;
    ASSERT_TRUE(sf.SetFormat(c.format));
    int n = static_cast<int>(c.bytes.size());
    // Starting from -1 shows that the call itself wrote the count, also where that count is 0.
    int usedInt = -1, usedFloat = -1;
    EXPECT_EQ(c.want, sf.ExtractIntData(c.bytes.data(), n, &usedInt)) << c.format;
    EXPECT_EQ(c.wantFloat, sf.ExtractFloatData(c.bytes.data(), n, &usedFloat)) << c.format;
    EXPECT_EQ(c.consumed, usedInt) << c.format;
    EXPECT_EQ(c.consumed, usedFloat) << c.format;
    // The caller may pass no pointer for the count when it does not need it.
    EXPECT_EQ(c.want, sf.ExtractIntData(c.bytes.data(), n, nullptr)) << c.format;
  }
  // A definition given a new format decodes by the new one.
  DDFSubfieldDefn again;
  // The second format must clear the binary setting of the first. If that stayed behind, the
  // characters "1234" would be read as the four-byte integer 875770417.
  ASSERT_TRUE(again.SetFormat("b24"));
  ASSERT_TRUE(again.SetFormat("I(4)"));
  EXPECT_EQ(1234, again.ExtractIntData("1234", 4, &used));
  EXPECT_EQ(4, used);
  // Floating binaries: non-finite and huge values never reach an undefined integer conversion.
  DDFSubfieldDefn d;
  d.SetFormat("b48");
  // Fractions are cut towards zero, so -2.75 gives -2. NaN becomes 0, and values beyond the int
  // range become the nearest end of it. Casting such doubles to int directly would be undefined.
  struct {
    double v;
    int want;
  } reals[] = {{2.75, 2}, {-2.75, -2}, {NAN, 0}, {INFINITY, 2147483647}, {-1e300, -2147483647 - 1}};
  for (auto &c : reals) {
    char raw[8];
    memcpy(raw, &c.v, 8);
    EXPECT_EQ(c.want, d.ExtractIntData(raw, 8, &used)) << c.v;
    EXPECT_EQ(8, used);
  }
}

// Whether a text value is one or two bytes per character follows the lexical level, never its first byte.
TEST(Iso8211Format, TextLengthFollowsLexicalLevel) {
  // A new definition starts at level 1, one byte per character.
  DDFSubfieldDefn sf;
  sf.SetFormat("A");
  EXPECT_EQ(1, sf.GetLexicalLevel());
  // The first byte has its high bit set, which must not be taken as a sign of two-byte text. Seven
  // characters and the UT make the 8 bytes consumed.
  std::string latin1 = "\xd6resund" + UT + FT;  // "Öresund" in Latin-1
  int used = 0;
  EXPECT_STREQ("\xd6resund", sf.ExtractStringData(latin1.data(), static_cast<int>(latin1.size()), &used));
  EXPECT_EQ(8, used);
  std::string high = "\x85\x41" + UT + std::string(1, '\0') + FT;  // level 1: stops at the first 0x1F
  EXPECT_EQ(2, sf.GetDataLength(high.data(), static_cast<int>(high.size()), &used));
  EXPECT_EQ(3, used);

  // At level 2 the value is read in pairs of bytes, and 1F 00 ends it. The same bytes 85 41 1F 00
  // 1E that consumed 3 at level 1 now consume 5: the text, the two-byte terminator and the field
  // terminator right behind it.
  sf.SetLexicalLevel(2);
  EXPECT_EQ(2, sf.GetDataLength(high.data(), static_cast<int>(high.size()), &used));
  EXPECT_EQ(5, used);  // 0x1F 0x00 and the field terminator
  // Here another value follows the terminator instead of the field's end, so 4 bytes of text and 2
  // of terminator give 6, and the 'C' is left for the next read.
  std::string ucs2 = std::string("A\0B\0", 4) + UT + std::string(1, '\0') + std::string("C\0", 2);
  EXPECT_EQ(4, sf.GetDataLength(ucs2.data(), static_cast<int>(ucs2.size()), &used));
  EXPECT_EQ(6, used);
  // A 0x1F that is the high byte of a character does not end the value.
  std::string odd = std::string("\x1f\x01", 2) + UT + std::string(1, '\0');
  EXPECT_EQ(2, sf.GetDataLength(odd.data(), static_cast<int>(odd.size()), &used));
  std::string empty = UT + std::string(1, '\0') + "x";
  EXPECT_EQ(0, sf.GetDataLength(empty.data(), static_cast<int>(empty.size()), &used));
  EXPECT_EQ(2, used);
}

TEST(Iso8211Module, FormatExpansionAndDefinitionSlots) {
  std::vector<FieldDef> defs = S57Defs();
  // The repeat counts unfold into one subfield each: 2b14 becomes b14, b14, and 2(b11,b12) becomes
  // b11, b12, b11, b12, which together with A(8) gives seven.
  defs.push_back({"DSPM", "1600;&   ", "params", "RCNM!RCID!HDAT!VDAT!SDAT!CSCL!DUNI", "(A(8),2b14,2(b11,b12))"});
  defs.push_back({"DSPR", "1600;&   ", "projection", "PROJ!PRP1", "(A,A)"});       // unknown tag: dropped
  defs.push_back({"NATF", "2600;&   ", "broken", "*ATTL!ATVL", "(b12,A"});         // no ')': dropped
  defs.push_back({"DSHT", "1600;&   ", "history", "RCNM!RCID", "(b11,b14)"});      // takes the DSSI slot
  ModuleFile f(Ddr(defs));
  // Of the thirteen definitions in the file, DSPR and the second NATF are dropped and DSHT shares
  // a slot with DSSI, which leaves ten.
  ASSERT_EQ(1, f.Open());
  // Ten slots filled (the control field 0000 too), counted alike before and after any definition was asked for.
  EXPECT_EQ(10, f.module.GetFieldCount());
  // Opening the same module again must start from a clean table. This time a definition is fetched
  // before the count is taken.
  ASSERT_EQ(1, f.Open());
  EXPECT_STREQ("DSHT", f.module.GetField(DDF_FID_DSSI)->GetName());
  EXPECT_EQ(10, f.module.GetFieldCount());
  // 0 is the id of an unknown tag, so it must not lead to a definition.
  EXPECT_EQ(nullptr, f.module.GetField(0));
  DDFFieldDefn *dspm = f.module.FindFieldDefnByID(DDF_FID_DSPM);
  ASSERT_NE(nullptr, dspm);
  const char *formats[] = {"A(8)", "b14", "b14", "b11", "b12", "b11", "b12"};
  ASSERT_EQ(7, dspm->GetSubfieldCount());
  for (int i = 0; i < 7; i++) EXPECT_STREQ(formats[i], dspm->GetSubfield(i)->GetFormat()) << i;
  // The fixed width is the sum of the subfields, 22 bytes here. A single variable subfield makes
  // it 0, as checked for ATTF below, because instances then have no common length.
  EXPECT_EQ(8 + 4 + 4 + 1 + 2 + 1 + 2, dspm->GetFixedWidth());
  EXPECT_EQ(dsc_vector, dspm->GetDataStructCode());
  EXPECT_STREQ("DSHT", f.module.FindFieldDefnByID(DDF_FID_DSSI)->GetName());
  ASSERT_NE(nullptr, f.module.FindFieldDefnByID(DDF_FID_NATF));
  // The description is that of the first NATF: a later definition that cannot be parsed does not
  // push out the good one before it.
  EXPECT_STREQ("Feature record national attribute field", f.module.FindFieldDefnByID(DDF_FID_NATF)->GetDescription());
  EXPECT_EQ(nullptr, f.module.FindFieldDefnByID(0));
  EXPECT_EQ(nullptr, f.module.FindFieldDefnByID(23));
  EXPECT_EQ(nullptr, f.module.FindFieldDefnByID(DDF_FID_SG3D));
  DDFFieldDefn *attf = f.module.FindFieldDefnByID(DDF_FID_ATTF);
  EXPECT_TRUE(attf->IsRepeating());
  EXPECT_EQ(0, attf->GetFixedWidth());
  EXPECT_EQ(DDF_SF_ATVL, attf->FindSubfieldDefnByID(DDF_SF_ATVL)->GetSubfieldID());
  EXPECT_EQ(nullptr, attf->FindSubfieldDefnByID(DDF_SF_XCOO));
  int size = 0;
  // The default is one instance with all values zero or empty, without a field terminator, in
  // memory that the caller frees. Two b24 coordinates give 8 zero bytes. For ATTF it is a zero
  // code and an empty text, which still needs its UT.
  char *def = f.module.FindFieldDefnByID(DDF_FID_SG2D)->GetDefaultValue(&size);
  ASSERT_NE(nullptr, def);
  EXPECT_EQ(std::string(8, '\0'), std::string(def, size));
  VSIFree(def);
  def = attf->GetDefaultValue(&size);
  EXPECT_EQ(std::string(2, '\0') + UT, std::string(def, size));
  VSIFree(def);
}

// Each case changes one byte of a DDR that opens well. The offsets follow the leader: 0 to 4 hold
// the record length, 5 to 9 single codes, 10 and 11 the field control length, 12 to 16 the field
// area start, and 20, 21 and 23 the digit counts of field length, position and tag.
TEST(Iso8211Module, LeaderChecks) {
  std::string good = Ddr(S57Defs());
  struct {
    const char *name;
    int offset;
    char byte;
  } cases[] = {{"DEL byte", 9, '\x7f'}, {"byte above 127", 17, '\xa0'}, {"lower-case l", 6, 'l'},
               {"interchange level", 5, '4'}, {"version", 8, '2'}, {"size of field tag 0", 23, '0'},
               {"field control length 0", 10, '0'},
               // sizes that are not digits: 'F' would read as 22
               {"size of field length F", 20, 'F'}, {"size of field position F", 21, 'F'},
               {"size of field tag F", 23, 'F'}, {"size of field length blank", 20, ' '},
               {"record length not digits", 2, 'x'}, {"field area start not digits", 14, ':'}};
  for (auto &c : cases) {
    std::string bad = good;
    bad[c.offset] = c.byte;
    // The field control length is 09, so writing '0' at offset 10 changes nothing by itself.
    // Clearing offset 11 as well makes it 00.
    if (c.offset == 10) bad[11] = '0';
    ModuleFile f(bad);
    EXPECT_EQ(0, f.Open()) << c.name;
  }
  ModuleFile ok(good);
  EXPECT_EQ(1, ok.Open());
  // A directory entry whose length or position is not digits names no field; the others stay.
  for (int at : {24 + 4 + 4 * 3 + 1, 24 + 4 + 4 * 3 + 3 + 2}) {  // the second entry's length, position
    // In the DDR an entry has 4 + 3 + 4 = 11 characters, so the second one starts at 24 + 11 = 35.
    // The two offsets are 41, the last digit of its length, and 45, the last digit of its
    // position.
    std::string bad = good;
    bad[at] = '~';
    ModuleFile f(bad);
    ASSERT_EQ(1, f.Open()) << at;
    EXPECT_EQ(nullptr, f.module.FindFieldDefnByID(DDF_FID_0001)) << at;
    EXPECT_NE(nullptr, f.module.FindFieldDefnByID(DDF_FID_DSID)) << at;
  }
  // Sizes of field length and position read as 22, and an entry whose length and position read as
  // 5.7e18 each: their sum went past the largest long and passed the bounds check.
  {
    // With a tag of 4 characters and 22 digits for each number, the single entry takes 48
    // characters. The leader and the rest of the record are consistent, so the refusal can come
    // from the entry's numbers.
    std::string dir = "0001" + std::string("5764607523034234879999") + "5764607523034234879999" + FT,
                area = "0000;&   x" + FT;
    std::string bad = Num(24 + dir.size() + area.size(), 5) + "3LE1 09" + Num(24 + dir.size(), 5) + " ! FF04";
    ModuleFile f(bad + dir + area);
    EXPECT_EQ(0, f.Open());
  }
  // 20 bytes are less than the 24 of a leader. The case after it has a whole leader, but the
  // record is 5 bytes shorter than that leader says.
  ModuleFile shortFile(good.substr(0, 20));
  EXPECT_EQ(0, shortFile.Open());
  ModuleFile shortDdr(good.substr(0, good.size() - 5));
  EXPECT_EQ(0, shortDdr.Open());
  DDFModule missing;
  EXPECT_EQ(0, missing.Open("/nonexistent/m.000"));
  // Reading from a module whose Open failed gives null.
  EXPECT_EQ(nullptr, missing.ReadRecord());
}

TEST(Iso8211Record, FieldsValuesAndRepeatCounts) {
  // Two instances of 8 bytes and the terminator. The instance count has to leave the terminator
  // out: 16 / 8 = 2.
  std::string sg2d = Le(10, 4) + Le(20, 4) + Le(static_cast<uint32_t>(-30), 4) + Le(40, 4) + FT;  // 17 bytes
  // The pointer's name is one byte of record kind and four of record id. The four one-byte values
  // after it are 1 in this field and 2 in the next, which shows from a value read which of the two
  // fields it came from.
  std::string vrpt1 = Le(120, 1) + Le(7, 4) + std::string(4, '\x01') + FT;
  std::string vrpt2 = Le(120, 1) + Le(8, 4) + std::string(4, '\x02') + FT;
  std::string file = Ddr(S57Defs()) +
                     Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(17, 42)},
                             {"ATTF", Attf({{87, "5"}, {75, "1,3"}, {116, ""}})}},
                            false) +
                     Record({{"0001", Le(2, 2) + FT}, {"SG2D", sg2d}, {"VRPT", vrpt1}, {"VRPT", vrpt2}}, false);
  ModuleFile f(file);
  ASSERT_EQ(1, f.Open());
  DDFRecord *r = f.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  ASSERT_EQ(3, r->GetFieldCount());
  int ok = 0;
  EXPECT_EQ(17, r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0, &ok));
  EXPECT_EQ(1, ok);
  EXPECT_EQ(42, r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_OBJL, 0));
  // FRID has no XCOO, so the result is 0 with ok cleared. That flag is how a caller tells a
  // missing subfield from one whose value is 0.
  EXPECT_EQ(0, r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_XCOO, 0, &ok));
  EXPECT_EQ(0, ok);
  EXPECT_EQ(nullptr, r->GetStringSubfield(DDF_FID_SG2D, 0, DDF_SF_XCOO, 0, &ok));
  EXPECT_EQ(0, ok);
  DDFField *attf = r->FindFieldByID(DDF_FID_ATTF);
  ASSERT_NE(nullptr, attf);
  EXPECT_EQ(3, attf->GetRepeatCount());
  EXPECT_STREQ("1,3", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 1));
  // The third attribute is present but empty, so it reads as an empty string and not as null.
  EXPECT_STREQ("", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 2));
  EXPECT_EQ(116, r->GetIntSubfield(DDF_FID_ATTF, 0, DDF_SF_ATTL, 2));
  int size = 0;
  const char *inst = attf->GetInstanceData(1, &size);
  // An instance runs from its code to its own UT and does not take in the field terminator.
  EXPECT_EQ(Le(75, 2) + "1,3" + UT, std::string(inst, size));
  EXPECT_EQ(nullptr, attf->GetInstanceData(3, &size));
  // A negative instance gives null, as one past the last does.
  EXPECT_EQ(nullptr, attf->GetSubfieldData(attf->GetFieldDefn()->GetSubfield(0), nullptr, -1));

  r = f.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  DDFField *sg = r->FindFieldByID(DDF_FID_SG2D);
  EXPECT_EQ(17, sg->GetDataSize());
  EXPECT_EQ(2, sg->GetRepeatCount());
  EXPECT_EQ(-30, r->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_YCOO, 1));
  EXPECT_EQ(40, r->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_XCOO, 1));
  // The second argument counts fields with the same id within the record, from 0. The last
  // GetIntSubfield argument counts instances inside one field.
  ASSERT_NE(nullptr, r->FindFieldByID(DDF_FID_VRPT, 1));
  EXPECT_EQ(nullptr, r->FindFieldByID(DDF_FID_VRPT, 2));
  EXPECT_EQ(2, r->GetIntSubfield(DDF_FID_VRPT, 1, DDF_SF_ORNT, 0));
  const char *name = r->FindFieldByID(DDF_FID_VRPT, 1)->GetSubfieldData(
      f.module.FindFieldDefnByID(DDF_FID_VRPT)->FindSubfieldDefnByID(DDF_SF_NAME), nullptr, 0);
  // Byte 0 of the name is the record kind, so byte 1 is the low byte of the record id, 8 for the
  // second pointer.
  EXPECT_EQ(8, name[1]);
  EXPECT_EQ(nullptr, f.module.ReadRecord());
  // Rewind starts over at the first data record.
  f.module.Rewind();
  // The module had already reached its end, so this also shows that the end of the file is
  // forgotten on Rewind.
  EXPECT_EQ(2, ReadAll(&f.module));
}

TEST(Iso8211Record, ShortLengthIsCompletedUpToTheTerminatorUnknownTagFails) {
  std::string rec = Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(5, 42)}}, false);
  // Rewrites the five digits of the record length to 2 less than the truth. The bytes left out are
  // the last value of FRID and its terminator, which the reader must fetch by reading on.
  std::string shortRec = Num(std::stol(rec.substr(0, 5)) - 2, 5) + rec.substr(5);
  std::vector<FieldDef> defs = S57Defs();
  defs.push_back({"DSPR", "1600;&   ", "projection", "PROJ", "(A)"});
  std::string dspr = Record({{"0001", Le(2, 2) + FT}, {"DSPR", "x" + UT + FT}}, false);
  // Because DSPR has no id, its definition is dropped on opening, and the third record then holds
  // a field that nothing describes. The good record behind it is there to show that reading does
  // not skip over the bad one.
  ModuleFile f(Ddr(defs) + shortRec + rec + dspr + rec);
  ASSERT_EQ(1, f.Open());
  DDFRecord *r = f.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(5, r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0));
  // This record reads properly only if the completed one before it ended at its real end and not
  // at the length in its leader.
  ASSERT_NE(nullptr, f.module.ReadRecord());
  EXPECT_EQ(nullptr, f.module.ReadRecord());  // the DSPR record ends reading
}

TEST(Iso8211Record, LexicalLevelsReachTheAttributeFields) {
  // Attribute 301 with a text of two bytes per character: 4E 00 6F 00, ended by 1F 00 and then the
  // field terminator.
  std::string natf = Le(301, 2) + std::string("N\0o\0", 4) + UT + std::string(1, '\0') + FT;
  std::string file = Ddr(S57Defs()) + Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(1, 75)},
                                               {"ATTF", Attf({{116, "K\xf8" "benhavn"}})}, {"NATF", natf}},
                                              false);
  ModuleFile f(file);
  ASSERT_EQ(1, f.Open());
  // The first level is for ATTF and the second for NATF. The levels are set on the definitions of
  // the open module, before the record is read; other fields such as FRID stay at level 1.
  f.module.SetLexicalLevels(1, 2);
  DDFRecord *r = f.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  // The literal is split because 'b' and 'e' are hex digits, and unsplit they would be taken into
  // the \xf8 escape.
  EXPECT_STREQ("K\xf8" "benhavn", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 0));
  DDFField *nf = r->FindFieldByID(DDF_FID_NATF);
  EXPECT_EQ(1, nf->GetRepeatCount());
  int remaining = 0;
  DDFSubfieldDefn *atvl = nf->GetFieldDefn()->FindSubfieldDefnByID(DDF_SF_ATVL);
  const char *data = nf->GetSubfieldData(atvl, &remaining, 0);
  EXPECT_EQ(4, atvl->GetDataLength(data, remaining, nullptr));
  EXPECT_EQ(1, f.module.FindFieldDefnByID(DDF_FID_FRID)->GetSubfield(0)->GetLexicalLevel());
}

// Works on a clone and follows one chain of edits, so each expectation rests on the state that the
// edits before it left. Fields are looked up again after an edit because it changes the record's
// data. ATTF stands behind SG2D, so reading it shows whether the following fields were moved
// correctly.
TEST(Iso8211Record, EditingInstances) {
  std::string sg2d = Le(1, 4) + Le(2, 4) + Le(3, 4) + Le(4, 4) + FT;
  std::string file = Ddr(S57Defs()) +
                     Record({{"0001", Le(1, 2) + FT}, {"SG2D", sg2d}, {"ATTF", Attf({{87, "5"}, {88, "10"}})}}, false);
  ModuleFile f(file);
  ASSERT_EQ(1, f.Open());
  DDFRecord *read = f.module.ReadRecord();
  ASSERT_NE(nullptr, read);
  DDFRecord *r = read->Clone();
  ASSERT_NE(nullptr, r);
  DDFField *sg = r->FindFieldByID(DDF_FID_SG2D);
  std::string p = Le(9, 4) + Le(9, 4);
  // An instance number equal to the count, here 2, appends. Anything larger is refused, as the try
  // with 3 shows further down, when the count is 2 again.
  ASSERT_EQ(1, r->SetFieldRaw(sg, 2, p.data(), 8));  // append
  sg = r->FindFieldByID(DDF_FID_SG2D);
  EXPECT_EQ(3, sg->GetRepeatCount());
  EXPECT_EQ(9, r->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_XCOO, 2));
  // Null data of size 0 removes the instance and closes the gap: (1,2), (3,4), (9,9) becomes
  // (3,4), (9,9), so the first YCOO is 3.
  ASSERT_EQ(1, r->SetFieldRaw(sg, 0, nullptr, 0));  // delete the first
  EXPECT_EQ(2, r->FindFieldByID(DDF_FID_SG2D)->GetRepeatCount());
  EXPECT_EQ(3, r->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_YCOO, 0));
  EXPECT_EQ(0, r->SetFieldRaw(r->FindFieldByID(DDF_FID_SG2D), 3, p.data(), 8));  // beyond the count
  EXPECT_EQ(0, r->SetFieldRaw(read->FindFieldByID(DDF_FID_SG2D), 0, p.data(), 8));  // another record's field
  // The field after the edited one moved along and still reads.
  EXPECT_STREQ("10", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 1));
  // Replacing a variable instance with a longer one.
  std::string attr = Le(87, 2) + "12.5" + UT;
  DDFField *attf = r->FindFieldByID(DDF_FID_ATTF);
  ASSERT_EQ(1, r->SetFieldRaw(attf, 0, attr.data(), static_cast<int>(attr.size())));
  EXPECT_STREQ("12.5", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 0));
  EXPECT_STREQ("10", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 1));
  // A new field holds one default instance, which can be deleted at once.
  DDFField *vr = r->AddField(f.module.FindFieldDefnByID(DDF_FID_VRPT));
  ASSERT_NE(nullptr, vr);
  EXPECT_EQ(1, vr->GetRepeatCount());
  // The default pointer has 5 + 4 = 9 bytes, and the field terminator makes 10. Once the instance
  // is deleted just the terminator is left: size 1 and a count of 0.
  EXPECT_EQ(9 + 1, vr->GetDataSize());
  ASSERT_EQ(1, r->SetFieldRaw(vr, 0, nullptr, 0));
  vr = r->FindFieldByID(DDF_FID_VRPT);
  EXPECT_EQ(1, vr->GetDataSize());
  EXPECT_EQ(0, vr->GetRepeatCount());
  EXPECT_STREQ("12.5", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 0));
  std::string ptr = Le(130, 1) + Le(77, 4) + std::string(4, '\x01');
  // With a count of 0, instance 0 is the append position, so a field that was emptied can be
  // filled again.
  ASSERT_EQ(1, r->SetFieldRaw(vr, 0, ptr.data(), 9));
  EXPECT_EQ(1, r->FindFieldByID(DDF_FID_VRPT)->GetRepeatCount());
  // The size includes the terminator: 9 bytes leave room for one 8-byte instance. This time the
  // field shrinks, and the attributes behind it must follow.
  EXPECT_EQ(1, r->ResizeField(r->FindFieldByID(DDF_FID_SG2D), 9));
  EXPECT_EQ(1, r->FindFieldByID(DDF_FID_SG2D)->GetRepeatCount());
  EXPECT_STREQ("12.5", r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 0));
  delete r;
}

TEST(Iso8211Record, ClonesMoveBetweenModules) {
  std::string rec = Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(9, 42)}, {"SG2D", Le(1, 4) + Le(2, 4) + FT}}, false);
  ModuleFile base(Ddr(S57Defs()) + rec);
  std::vector<FieldDef> noSg = S57Defs();
  // Index 6 is SG2D, a field the record has. A module without its definition cannot take the
  // record, so CloneOn gives null.
  noSg.erase(noSg.begin() + 6);
  ModuleFile lacking(Ddr(noSg) + rec);
  ModuleFile update(Ddr(S57Defs()) + rec);
  ASSERT_EQ(1, base.Open());
  ASSERT_EQ(1, lacking.Open());
  ASSERT_EQ(1, update.Open());
  DDFRecord *r = update.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  DDFRecord *c = r->Clone();
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(nullptr, c->CloneOn(&lacking.module));
  DDFRecord *moved = c->CloneOn(&base.module);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ(&base.module, moved->GetModule());
  update.module.Close();  // frees c, not the moved clone
  // The moved clone must use the definitions of its new module. Those of the update module went
  // away with the Close above, and a pointer to them would dangle.
  EXPECT_EQ(base.module.FindFieldDefnByID(DDF_FID_FRID), moved->FindFieldByID(DDF_FID_FRID)->GetFieldDefn());
  EXPECT_EQ(9, moved->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0));
  base.module.Close();  // frees the moved clone
}

// Kept records look at the module's one copy of the file: an edit of one, whatever its kind, changes
// that record alone, never a sibling kept from the same bytes nor the record read again.
TEST(Iso8211Record, EditsOfKeptRecordsStayTheirOwn) {
  std::string sg2d = Le(1, 4) + Le(2, 4) + Le(3, 4) + Le(4, 4) + FT;
  std::string file = Ddr(S57Defs()) + Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(17, 42)}, {"SG2D", sg2d},
                                               {"ATTF", Attf({{87, "5"}})}},
                                              false);
  struct {
    const char *what;
    // A plain function pointer is enough since none of the lambdas captures anything. Each returns
    // whether its edit succeeded, so a refused edit is not mistaken for one that left the siblings
    // alone.
    bool (*edit)(DDFRecord *r);
    int ycoo0, rcid;  // what the edited record reads afterwards
  } cases[] = {
      {"replace an instance",
       [](DDFRecord *r) {
         std::string p = Le(8, 4) + Le(9, 4);
         return r->SetFieldRaw(r->FindFieldByID(DDF_FID_SG2D), 0, p.data(), 8) == 1;
       },
       8, 17},
      {"delete an instance", [](DDFRecord *r) { return r->SetFieldRaw(r->FindFieldByID(DDF_FID_SG2D), 0, nullptr, 0) == 1; },
       3, 17},
      {"resize a field", [](DDFRecord *r) { return r->ResizeField(r->FindFieldByID(DDF_FID_SG2D), 9) == 1; }, 1, 17},
      {"add a field", [](DDFRecord *r) { return r->AddField(r->GetModule()->FindFieldDefnByID(DDF_FID_VRPT)) != nullptr; },
       1, 17},
      {"write in place",
       [](DDFRecord *r) {
         // Before writing through a pointer into the data, the record needs bytes of its own.
         // Without this step the write would land in the module's copy of the file and show in the
         // sibling as well.
         if (!r->OwnData()) return false;
         DDFField *f = r->FindFieldByID(DDF_FID_FRID);
         const char *p = f->GetSubfieldData(f->GetFieldDefn()->FindSubfieldDefnByID(DDF_SF_RCID));
         // Changes the low byte of the record id. The id is 17, so its other three bytes are 0 and
         // the new id is exactly 99.
         const_cast<char *>(p)[0] = 99;
         return true;
       },
       1, 99},
  };
  for (auto &c : cases) {
    // A new module for each kind of edit, so that one case cannot hide or cause a failure in the
    // next.
    ModuleFile f(file);
    ASSERT_EQ(1, f.Open());
    DDFRecord *read = f.module.ReadRecord();
    ASSERT_NE(nullptr, read);
    DDFRecord *edited = read->Clone(), *sibling = read->Clone();
    ASSERT_TRUE(edited && sibling);
    ASSERT_TRUE(c.edit(edited)) << c.what;
    EXPECT_EQ(c.ycoo0, edited->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_YCOO, 0)) << c.what;
    EXPECT_EQ(c.rcid, edited->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0)) << c.what;
    EXPECT_STREQ("5", edited->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 0)) << c.what;
    // A clone of the edited record copies its new bytes.
    DDFRecord *again = edited->Clone();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(c.rcid, again->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0)) << c.what;
    // The sibling was cloned before the edit, and read is the module's own current record. Both
    // share the file's bytes, so both must still have the original values and both instances.
    for (DDFRecord *r : {sibling, read}) {
      EXPECT_EQ(1, r->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_YCOO, 0)) << c.what;
      EXPECT_EQ(17, r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0)) << c.what;
      EXPECT_EQ(2, r->FindFieldByID(DDF_FID_SG2D)->GetRepeatCount()) << c.what;
    }
    // Reading the record again goes back to the module's copy of the file, which would reveal an
    // edit that had written there.
    f.module.Rewind();
    read = f.module.ReadRecord();
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(17, read->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0)) << c.what;
    EXPECT_EQ(sg2d, std::string(read->FindFieldByID(DDF_FID_SG2D)->GetData(), sg2d.size())) << c.what;
    f.module.Close();  // frees the clones before the bytes they look at
  }
}

// A taken record is kept as it was read while the module reads on into a new one.
TEST(Iso8211Record, TakenRecordsOutliveTheNextRead) {
  std::string file = Ddr(S57Defs());
  // Records 1 to 3 carry the ids 11 to 13 and the classes 41 to 43, so a kept record that was
  // overwritten by a later read shows up by its numbers.
  for (int id = 1; id <= 3; id++) file += Record({{"0001", Le(id, 2) + FT}, {"FRID", Frid(10 + id, 40 + id)}}, false);
  ModuleFile f(file);
  ASSERT_EQ(1, f.Open());
  EXPECT_EQ(nullptr, f.module.TakeRecord());  // nothing read yet
  std::vector<DDFRecord *> taken;
  while (f.module.ReadRecord()) {
    DDFRecord *r = f.module.TakeRecord();
    ASSERT_NE(nullptr, r);
    // A taken record counts as a clone: the caller may delete it, and otherwise the module frees
    // it.
    EXPECT_EQ(1, r->IsClone());
    taken.push_back(r);
  }
  ASSERT_EQ(3u, taken.size());
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(11 + i, taken[i]->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0)) << i;
    EXPECT_EQ(41 + i, taken[i]->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_OBJL, 0)) << i;
  }
  delete taken[1];  // a kept record may go early; the module frees the others
  f.module.Rewind();
  // Taking records and deleting one must not disturb the module, which reads all three again from
  // the start.
  EXPECT_EQ(3, ReadAll(&f.module));
}

// A leader that asks to keep its directory: each later record is only the bytes of its fields.
TEST(Iso8211Record, ReusedDirectoryReadsTheFollowingFieldAreas) {
  std::string first = Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(5, 42)}}, false, 'R');
  // These two have no leader and no directory. Each is 3 + 13 = 16 bytes, the same layout as the
  // first record, because the lengths and positions are those of the first directory. The last
  // piece in the file has 4 of the 16 bytes.
  std::string area2 = Le(2, 2) + FT + Frid(6, 43), area3 = Le(3, 2) + FT + Frid(7, 44);
  ModuleFile f(Ddr(S57Defs()) + first + area2 + area3 + area3.substr(0, 4));
  ASSERT_EQ(1, f.Open());
  DDFRecord *kept[3] = {};
  for (int i = 0; i < 3; i++) {
    DDFRecord *r = f.module.ReadRecord();
    ASSERT_NE(nullptr, r) << i;
    EXPECT_EQ(5 + i, r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0)) << i;
    EXPECT_EQ(42 + i, r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_OBJL, 0)) << i;
    // Records 0 and 2 are taken and record 1 is cloned. Taking a record must leave the module the
    // directory that it needs for the next field area.
    kept[i] = i % 2 ? r->Clone() : f.module.TakeRecord();
    ASSERT_NE(nullptr, kept[i]) << i;
  }
  EXPECT_EQ(nullptr, f.module.ReadRecord());  // the last area is cut short
  for (int i = 0; i < 3; i++) EXPECT_EQ(5 + i, kept[i]->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0)) << i;
}

// A cell of one node (isolated node 1) with its coordinate field laid out as given, and a sounding
// feature pointing at it.
std::string NodeCell(const std::string &tag, const std::string &array, const std::string &format,
                     const std::string &coordinates) {
  // The standard SG2D definition is removed first, so the coordinate field passed in is the one
  // that the reader finds, whether it is SG2D with another layout or SG3D.
  std::vector<FieldDef> defs = S57Defs();
  defs.erase(std::remove_if(defs.begin(), defs.end(), [](const FieldDef &d) { return d.tag == "SG2D"; }), defs.end());
  defs.push_back({"VRID", "1600;&   ", "Vector record identifier field", "RCNM!RCID!RVER!RUIN", "(b11,b14,b12,b11)"});
  defs.push_back({"FSPT", "2600;&   ", "Feature to spatial record pointer field", "*NAME!ORNT!USAG!MASK",
                  "(B(40),3b11)"});
  defs.push_back({tag, "2500;&   ", "coordinate field", array, format});
  // Kind 110 is an isolated node and its id is 1. The feature's pointer below repeats both in its
  // five-byte name, which is how the reader gets from the feature to the node.
  std::string vrid = Le(110, 1) + Le(1, 4) + Le(1, 2) + Le(1, 1) + FT;
  std::string fspt = Le(110, 1) + Le(1, 4) + Le(255, 1) + Le(255, 1) + Le(255, 1) + FT;
  // The node comes first and the feature second. The sounding test reads two records to reach the
  // feature, so this order must stay.
  return Ddr(defs) + Record({{"0001", Le(1, 2) + FT}, {"VRID", vrid}, {tag, coordinates + FT}}, false) +
         Record({{"0001", Le(2, 2) + FT}, {"FRID", Frid(7, 129)}, {"FSPT", fspt}}, false);
}

// Four bytes for each number, low byte first; negative numbers go in as two's complement.
std::string Ints(const std::vector<int32_t> &v) {
  std::string s;
  for (int32_t x : v) s += Le(static_cast<uint32_t>(x), 4);
  return s;
}

// Coordinates of nodes and soundings read alike whether their layout takes the direct way (32-bit
// integers in the order YCOO, XCOO, VE3D) or the general decoder.
TEST(ReaderPoints, EveryCoordinateLayoutReadsItsValues) {
  // The cell has no DSPM, and coordinates come out divided by 1,000,000: 54321000 reads as 54.321.
  // The tables list the stored order, mostly y before x, while the expected values are x and then
  // y. Read as unsigned, -1 is 4294967295 and gives 4294.967295. If x is cut short it reads as 0
  // and y still counts; of two pairs in a node, the first is used.
  struct {
    const char *what, *tag, *array, *format;
    std::string bytes;
    bool found;
    double x, y;
  } nodes[] = {
      {"signed integers", "SG2D", "*YCOO!XCOO", "(2b24)", Ints({54321000, -1020000}), true, -1.02, 54.321},
      {"two nodes' worth", "SG2D", "*YCOO!XCOO", "(2b24)", Ints({2000000, 3000000, 7, 8}), true, 3, 2},
      {"unsigned integers", "SG2D", "*YCOO!XCOO", "(2b14)", Ints({-1, 5000000}), true, 5, 4294.967295},
      {"x stored first", "SG2D", "*XCOO!YCOO", "(2b24)", Ints({1500000, 2500000}), true, 1.5, 2.5},
      {"a coordinate cut short", "SG2D", "*YCOO!XCOO", "(2b24)", Ints({4000000}) + "\x01", true, 0, 4},
      {"text numbers", "SG2D", "*YCOO!XCOO", "(2R(8))", "00300000" "00100000", true, 0.1, 0.3},
      {"three dimensions", "SG3D", "*YCOO!XCOO!VE3D", "(3b24)", Ints({1000000, 2000000, 55}), true, 2, 1},
      {"no coordinates", "SG2D", "*YCOO!XCOO", "(2b24)", "", false, 0, 0},
  };
  for (auto &c : nodes) {
    nvtest::TempDir dir;
    std::string path = dir.file("N.000");
    nvtest::WriteFile(path, NodeCell(c.tag, c.array, c.format, c.bytes));
    S57Reader r(path.c_str());
    ASSERT_EQ(1, r.Open(0)) << c.what;
    ASSERT_EQ(1, r.Ingest()) << c.what;
    // Values that no case expects, so a coordinate left unwritten is noticed.
    double x = -99, y = -99, z = -99;
    ASSERT_EQ(c.found ? 1 : 0, r.FetchPoint(RCNM_VI, 1, &x, &y, &z)) << c.what;
    if (!c.found) continue;
    EXPECT_DOUBLE_EQ(c.x, x) << c.what;
    EXPECT_DOUBLE_EQ(c.y, y) << c.what;
  }

  // Soundings: y, x, depth in tenths of a metre; a triple cut short ends them.
  struct {
    // Each sounding is y, x and depth: 1000000, 2000000, 55 becomes x 2, y 1 and depth 5.5. The
    // cut case has two of three numbers for its second sounding and drops it whole, unlike a node,
    // where a missing x reads as 0.
    const char *what, *format;
    std::string bytes;
    std::vector<std::array<double, 3>> want;
  } soundings[] = {
      {"signed integers", "(3b24)", Ints({1000000, 2000000, 55, -3000000, 4000000, -12}), {{2, 1, 5.5}, {4, -3, -1.2}}},
      {"cut short", "(3b24)", Ints({1000000, 2000000, 55, 7, 8}), {{2, 1, 5.5}}},
      {"unsigned integers", "(3b14)", Ints({1000000, -1, 20}), {{4294.967295, 1, 2}}},
      {"none", "(3b24)", "", {}},
  };
  OGRFeatureDefn *defn = new OGRFeatureDefn("SOUNDG");
  // The test holds a reference of its own, so the definition stays alive while the features of
  // each round come and go. It is given back at the end.
  defn->Reference();
  for (auto &c : soundings) {
    nvtest::TempDir dir;
    std::string path = dir.file("S.000");
    nvtest::WriteFile(path, NodeCell("SG3D", "*YCOO!XCOO!VE3D", c.format, c.bytes));
    S57Reader r(path.c_str());
    ASSERT_EQ(1, r.Open(0)) << c.what;
    ASSERT_EQ(1, r.Ingest()) << c.what;
    DDFModule m;
    ASSERT_EQ(1, m.Open(path.c_str()));
    // Passes over the node record. The feature is read through a second module on the same file,
    // apart from the reader that holds the ingested records.
    m.ReadRecord();
    DDFRecord *feature = m.ReadRecord();
    ASSERT_NE(nullptr, feature) << c.what;
    OGRFeature asPoints(defn), asLine(defn);
    r.AssembleSoundingGeometry(feature, &asPoints);
    r.AssembleSoundingGeometryLine(feature, &asLine);
    auto *mp = static_cast<OGRMultiPoint *>(asPoints.GetGeometryRef());
    auto *line = static_cast<OGRLineString *>(asLine.GetGeometryRef());
    // Even without any sounding both geometries must exist, with a count of 0.
    ASSERT_TRUE(mp && line) << c.what;
    ASSERT_EQ(static_cast<int>(c.want.size()), mp->getNumGeometries()) << c.what;
    ASSERT_EQ(static_cast<int>(c.want.size()), line->getNumPoints()) << c.what;
    for (size_t i = 0; i < c.want.size(); i++) {
      auto *p = static_cast<OGRPoint *>(mp->getGeometryRef(static_cast<int>(i)));
      EXPECT_DOUBLE_EQ(c.want[i][0], p->getX()) << c.what << " " << i;
      EXPECT_DOUBLE_EQ(c.want[i][1], p->getY()) << c.what << " " << i;
      EXPECT_DOUBLE_EQ(c.want[i][2], p->getZ()) << c.what << " " << i;
      EXPECT_DOUBLE_EQ(c.want[i][0], line->getX(static_cast<int>(i))) << c.what << " " << i;
      EXPECT_DOUBLE_EQ(c.want[i][1], line->getY(static_cast<int>(i))) << c.what << " " << i;
      EXPECT_DOUBLE_EQ(c.want[i][2], line->getZ(static_cast<int>(i))) << c.what << " " << i;
    }
  }
  defn->Release();
}

// Several subfields read in one walk give what reading each on its own gives, whatever the layout.
TEST(Iso8211Record, SubfieldsReadTogetherAsOneByOne) {
  // The layouts include a field that ends in the middle of a value, a label used twice, text
  // before the numbers and a field with no data. The test does not fix the values themselves; it
  // requires the joint read to agree with the single reads.
  struct {
    const char *what, *array, *format;
    std::string bytes;
  } cases[] = {
      {"identifier", "RCNM!RCID!PRIM!GRUP!OBJL!RVER!RUIN", "(b11,b14,2b11,2b12,b11)",
       Le(100, 1) + Le(77, 4) + Le(3, 1) + Le(2, 1) + Le(42, 2) + Le(5, 2) + Le(1, 1) + FT},
      {"cut short", "RCNM!RCID!PRIM!GRUP!OBJL!RVER!RUIN", "(b11,b14,2b11,2b12,b11)", Le(100, 1) + Le(77, 3) + FT},
      {"an id twice", "RCNM!RCID!OBJL!RCID", "(b11,b14,b12,b14)", Le(100, 1) + Le(7, 4) + Le(42, 2) + Le(9, 4) + FT},
      {"text first", "AGEN!FIDN!FIDS", "(A,I(5),b12)", "abc" + UT + "00123" + Le(65535, 2) + FT},
      {"text cut short", "AGEN!FIDN!FIDS", "(A,I(5),b12)", "abc" + FT},
      {"empty", "RCNM!RCID", "(b11,b14)", FT},
  };
  // The order differs from the order in the field, RCID is asked for twice, and XCOO is in none of
  // the layouts. The joint read must fill each place on its own.
  const int ids[] = {DDF_SF_OBJL, DDF_SF_RCID, DDF_SF_PRIM, DDF_SF_RUIN, DDF_SF_RCNM, DDF_SF_AGEN,
                     DDF_SF_FIDN, DDF_SF_FIDS, DDF_SF_XCOO, DDF_SF_RCID};
  const int n = sizeof ids / sizeof ids[0];
  for (auto &c : cases) {
    std::vector<FieldDef> defs = S57Defs();
    defs.erase(std::remove_if(defs.begin(), defs.end(), [](const FieldDef &d) { return d.tag == "FRID"; }), defs.end());
    defs.push_back({"FRID", "1600;&   ", "record identifier", c.array, c.format});
    ModuleFile f(Ddr(defs) + Record({{"0001", Le(1, 2) + FT}, {"FRID", c.bytes}}, false));
    ASSERT_EQ(1, f.Open()) << c.what;
    DDFRecord *r = f.module.ReadRecord();
    ASSERT_NE(nullptr, r) << c.what;
    int together[n];
    r->GetIntSubfields(DDF_FID_FRID, ids, n, together);
    for (int k = 0; k < n; k++) EXPECT_EQ(r->GetIntSubfield(DDF_FID_FRID, 0, ids[k], 0), together[k]) << c.what << " " << k;
    // together still holds the numbers of the previous call, so the zeros show that a missing
    // field clears each entry.
    r->GetIntSubfields(DDF_FID_FOID, ids, n, together);  // no such field
    for (int k = 0; k < n; k++) EXPECT_EQ(0, together[k]) << c.what << " " << k;
  }
}

// Subfields found by their fixed place are found where walking the subfields before them finds
// them, for every length the field may be cut to, instance and layout.
TEST(Iso8211Record, SubfieldsByPlaceAsByWalking) {
  // The layouts cover a fixed record, a repeating fixed pair, a variable text between fixed values
  // and a repeating group with text. In the third, FIDS lies behind the text, so its offset
  // depends on the data and cannot be fixed.
  struct {
    const char *array, *format;
    std::string bytes;
  } layouts[] = {
      {"RCNM!RCID!PRIM!GRUP!OBJL!RVER!RUIN", "(b11,b14,2b11,2b12,b11)",
       Le(100, 1) + Le(77, 4) + Le(3, 1) + Le(2, 1) + Le(42, 2) + Le(5, 2) + Le(1, 1)},
      {"*YCOO!XCOO", "(2b24)", Le(1, 4) + Le(2, 4) + Le(3, 4) + Le(4, 4)},
      {"AGEN!FIDN!FIDS", "(I(2),A,b12)", "07" + std::string("text") + UT + Le(9, 2)},
      {"*ATTL!ATVL", "(b12,A)", Le(87, 2) + "5" + UT + Le(88, 2) + "10" + UT},
  };
  for (auto &l : layouts) {
    // Tries each length from an empty field to the full one. With the first layout a cut of 3 ends
    // inside RCID, which takes bytes 1 to 4, so the edges of each value are met.
    for (size_t cut = 0; cut <= l.bytes.size(); cut++) {
      std::vector<FieldDef> defs = S57Defs();
      defs.erase(std::remove_if(defs.begin(), defs.end(), [](const FieldDef &d) { return d.tag == "FRID"; }),
                 defs.end());
      defs.push_back({"FRID", l.array[0] == '*' ? "2600;&   " : "1600;&   ", "field", l.array, l.format});
      std::string file = Ddr(defs) + Record({{"0001", Le(1, 2) + FT}, {"FRID", l.bytes.substr(0, cut) + FT}}, false);
      ModuleFile byPlace(file), byWalk(file);
      ASSERT_EQ(1, byPlace.Open());
      ASSERT_EQ(1, byWalk.Open());
      DDFFieldDefn *walked = byWalk.module.FindFieldDefnByID(DDF_FID_FRID);
      // Clears the stored place of each subfield in the second module, so lookups there have to
      // walk. This comes before its record is read and leaves the first module alone.
      for (int i = 0; i < walked->GetSubfieldCount(); i++) walked->GetSubfield(i)->SetPlace(-1, -1);
      DDFRecord *a = byPlace.module.ReadRecord(), *b = byWalk.module.ReadRecord();
      ASSERT_TRUE(a && b) << l.array << " " << cut;
      DDFField *fa = a->FindFieldByID(DDF_FID_FRID), *fb = b->FindFieldByID(DDF_FID_FRID);
      for (int i = 0; i < walked->GetSubfieldCount(); i++) {
        // No layout holds more than two instances, so instance 2 asks beyond the end in each of
        // them.
        for (int instance = 0; instance < 3; instance++) {
          int ra = -1, rb = -1;
          const char *pa = fa->GetSubfieldData(fa->GetFieldDefn()->GetSubfield(i), &ra, instance);
          const char *pb = fb->GetSubfieldData(fb->GetFieldDefn()->GetSubfield(i), &rb, instance);
          ASSERT_EQ(pa == nullptr, pb == nullptr) << l.array << " cut " << cut << " subfield " << i << " instance " << instance;
          if (!pa) continue;
          // The two records lie in different buffers, so the offsets from the field's start are
          // compared and not the pointers.
          EXPECT_EQ(pa - fa->GetData(), pb - fb->GetData()) << l.array << " cut " << cut << " subfield " << i;
          EXPECT_EQ(ra, rb) << l.array << " cut " << cut << " subfield " << i;
        }
      }
      // A subfield of another field is never found in this one.
      DDFFieldDefn *other = byPlace.module.FindFieldDefnByID(DDF_FID_DSID);
      EXPECT_EQ(nullptr, fa->GetSubfieldData(other->GetSubfield(0), nullptr, 0));
    }
  }
}

// An area's rings do not depend on the areas assembled before it, also where an edge's vertices stop
// reading part way (they stay at 0, 0).
TEST(ReaderAreas, RingsDoNotDependOnTheAreasBefore) {
  std::vector<FieldDef> defs = S57Defs();
  defs.erase(std::remove_if(defs.begin(), defs.end(), [](const FieldDef &d) { return d.tag == "SG2D"; }), defs.end());
  defs.push_back({"VRID", "1600;&   ", "Vector record identifier field", "RCNM!RCID!RVER!RUIN", "(b11,b14,b12,b11)"});
  defs.push_back({"FSPT", "2600;&   ", "Feature to spatial record pointer field", "*NAME!ORNT!USAG!MASK",
                  "(B(40),3b11)"});
  defs.push_back({"SG2D", "2500;&   ", "2-D coordinate field", "*YCOO!XCOO", "(2R(12))"});
  // Pads each number with blanks on the left to the 12 characters of R(12). A longer string would
  // make the size_t subtraction wrap, so the inputs must stay within 12.
  auto text = [](const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += std::string(12 - x.size(), ' ') + x;
    return s + FT;
  };
  // The numbers alternate y and x, so four vertices need eight strings. Kind 130 marks an edge.
  auto edge = [&](int rcid, const std::vector<std::string> &yx) {
    return Record({{"0001", Le(rcid, 2) + FT}, {"VRID", Le(130, 1) + Le(rcid, 4) + Le(1, 2) + Le(1, 1) + FT},
                   {"SG2D", text(yx)}},
                  false);
  };
  // A feature of primitive 3, an area, whose boundary is the one edge it points to. Each edge ends
  // where it starts, so a single edge forms a closed ring.
  auto area = [&](int rcid, int edgeId) {
    std::string frid = Le(100, 1) + Le(rcid, 4) + Le(3, 1) + Le(2, 1) + Le(42, 2) + Le(1, 2) + Le(1, 1) + FT;
    std::string fspt = Le(130, 1) + Le(edgeId, 4) + Le(1, 1) + Le(1, 1) + Le(255, 1) + FT;
    return Record({{"0001", Le(100 + rcid, 2) + FT}, {"FRID", frid}, {"FSPT", fspt}}, false);
  };
  // Edge 1: a ring of eight vertices. Edge 2: its second vertex is not a number, so the reading of
  // its vertices stops there. Edge 3: a ring of four.
  std::string cell = Ddr(defs) +
                     edge(1, {"1000000", "1000000", "1000000", "3000000", "3000000", "3000000", "3000000", "2000000",
                              "2000000", "1500000", "2500000", "1200000", "2000000", "1000000", "1000000", "1000000"}) +
                     edge(2, {"5000000", "5000000", "nan", "6000000", "6000000", "6000000", "5000000", "5000000"}) +
                     edge(3, {"7000000", "7000000", "7000000", "8000000", "8000000", "8000000", "7000000", "7000000"}) +
                     area(1, 1) + area(2, 2) + area(3, 3);
  nvtest::TempDir dir;
  std::string path = dir.file("A.000");
  nvtest::WriteFile(path, cell);
  DDFModule m;
  ASSERT_EQ(1, m.Open(path.c_str()));
  std::vector<DDFRecord *> areas;
  while (DDFRecord *r = m.ReadRecord())
    if (r->FindFieldByID(DDF_FID_FRID)) areas.push_back(m.TakeRecord());
  ASSERT_EQ(3u, areas.size());
  OGRFeatureDefn *defn = new OGRFeatureDefn("DEPARE");
  defn->Reference();
  // The rings of each area assembled alone, by a reader of its own.
  std::vector<std::string> alone;
  for (DDFRecord *a : areas) {
    // The reader is new for each area, so nothing left from an earlier area can reach these
    // results, and they serve as the reference for the runs below.
    S57Reader r(path.c_str());
    ASSERT_EQ(1, r.Open(0));
    ASSERT_EQ(1, r.Ingest());
    OGRFeature f(defn);
    r.AssembleAreaGeometry(a, &f);
    char *wkt = nullptr;
    ASSERT_NE(nullptr, f.GetGeometryRef());
    // exportToWkt allocates the text, and the caller frees it. The text is copied into a string
    // before that.
    f.GetGeometryRef()->exportToWkt(&wkt);
    alone.push_back(wkt);
    CPLFree(wkt);
  }
  // Confirms that edge 2 really stops part way and leaves vertices at 0 0. Without that, the
  // comparison below would not touch the case it is meant for.
  EXPECT_NE(std::string::npos, alone[1].find("0 0")) << alone[1];
  // Then in one reader, in every order.
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
  // In the order 0, 1, 2 the ring of eight vertices comes just before the one that stops reading.
  // If the vertices were kept between calls and not reset, those of edge 1 would appear where 0 0
  // is expected.
  for (const auto &order : orders) {
    S57Reader r(path.c_str());
    ASSERT_EQ(1, r.Open(0));
    ASSERT_EQ(1, r.Ingest());
    for (int k : order) {
      OGRFeature f(defn);
      r.AssembleAreaGeometry(areas[k], &f);
      char *wkt = nullptr;
      ASSERT_NE(nullptr, f.GetGeometryRef());
      f.GetGeometryRef()->exportToWkt(&wkt);
      EXPECT_EQ(alone[k], wkt) << "area " << k + 1 << " after " << order[0] + 1;
      CPLFree(wkt);
    }
  }
  defn->Release();
}

// Opened for a look at its first records, a module sees the file as ending after the prefix.
TEST(Iso8211Module, PrefixEndsTheFileEarly) {
  std::string ddr = Ddr(S57Defs());
  std::string first = Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(1, 42)}}, false);
  std::string second = Record({{"0001", Le(2, 2) + FT}, {"FRID", Frid(2, 42)}}, false);
  ModuleFile f(ddr + first + second);
  // The prefix ends 10 bytes into the second record, less than its leader. The first record is
  // whole and reads; the second then counts as cut off.
  ASSERT_EQ(1, f.module.Open(f.path.c_str(), 0, static_cast<long>(ddr.size() + first.size() + 10)));
  EXPECT_EQ(ddr.size() + first.size() + 10, f.module.GetFileSize());
  ASSERT_NE(nullptr, f.module.ReadRecord());
  EXPECT_EQ(nullptr, f.module.ReadRecord());
  // Opening again without a prefix lifts the limit: the same module now sees both records.
  ASSERT_EQ(1, f.module.Open(f.path.c_str()));
  EXPECT_EQ(2, ReadAll(&f.module));
  EXPECT_EQ(0, f.module.Open(f.path.c_str(), 0, static_cast<long>(ddr.size() - 1)));  // the DDR cut short
}

// A cell's edition and update number are read from its first record even where that record is too
// long to give its length in the leader.
TEST(Updates, FoundBesideABaseWithAHugeFirstRecord) {
  nvtest::TempDir dir;
  // The bytes of a DSID field in the order of its format: kind, id, two one-byte codes, then name,
  // edition and update number as texts. The edition is "2" in both files, so the update belongs to
  // the base.
  auto dsid = [](const std::string &name, const char *updn) {
    return Le(10, 1) + Le(1, 4) + Le(1, 1) + Le(1, 1) + name + UT + "2" + UT + updn + UT + FT;
  };
  // Length unknown (00000) and six-digit field positions: the first record runs past 200,000 bytes.
  std::vector<std::pair<std::string, std::string>> fields = {{"0001", Le(1, 2) + FT}};
  // Each of these fields has 7 + 90001 + 2 + 2 + 1 = 90013 bytes. The last one starts at 3 + 2 *
  // 90013 = 180029, which needs the six position digits, and the record is longer than five digits
  // can say.
  for (int i = 0; i < 3; i++) fields.push_back({"DSID", dsid(std::string(90000, 'N'), "0")});
  std::string dir6, area;
  for (auto &fl : fields) {
    dir6 += fl.first + Num(fl.second.size(), 5) + Num(area.size(), 6);
    area += fl.second;
  }
  dir6 += FT;
  // Written by hand because Record has fixed digit counts: 00000 stands for the unknown length,
  // and 5604 announces 5 digits of length, 6 of position and a tag of 4.
  std::string base = Ddr(S57Defs()) + Num(0, 5) + " D     " + Num(24 + dir6.size(), 5) + "   5604" + dir6 + area;
  ASSERT_GT(base.size(), 200000u);
  nvtest::WriteFile(dir.file("H.000"), base);
  nvtest::WriteFile(dir.file("H.001"), Ddr(S57Defs()) + Record({{"0001", Le(1, 2) + FT}, {"DSID", dsid("H", "1")}}, false));
  char **list = S57Reader::FindUpdates(dir.file("H.000").c_str());
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(dir.file("H.001"), list[0]);
  // The list ends with a null pointer, so this also checks that nothing but H.001 was found.
  EXPECT_EQ(nullptr, list[1]);
  CSLDestroy(list);
}

// Lookups find each id's own record whether the ids run on without gaps, with gaps, repeat, are
// negative, or came in after the index was sorted.
TEST(Iso8211RecordIndex, LookupsFindEveryIdsRecord) {
  ModuleFile f(Ddr(S57Defs()) + Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(1, 42)}}, false));
  ASSERT_EQ(1, f.Open());
  DDFRecord *r = f.module.ReadRecord();
  // Ids that follow each other without a gap could be found by subtracting the first id; gaps and
  // repeats break that. The later ids are added after lookups have taken place, so whatever the
  // index prepared for the first set must be renewed.
  struct {
    const char *what;
    std::vector<int> ids;  // in the order added
    std::vector<int> later;  // added after the first lookups
  } cases[] = {
      {"one run", {1, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"a run from 100", {100, 101, 102, 103, 104}, {105, 99}},
      {"gaps", {1, 2, 4, 5, 9, 10, 11}, {3, 12}},
      {"an id twice", {1, 2, 3, 3, 4, 5}, {6}},
      {"a run cut short", {2, 3, 4, 5, 6, 7}, {1}},
      {"negative ids", {-3, -2, -1, 0, 1}, {-4}},
      {"shuffled", {5, 1, 4, 2, 3, 8, 6, 7}, {}},
      {"sparse", {10, 20, 30, 40, 50, 60}, {25}},
  };
  for (auto &c : cases) {
    DDFRecordIndex index;
    // The plain model to compare with. A repeated id has several records here, and the check
    // accepts any of them, since which one is returned is left open.
    std::multimap<int, DDFRecord *> byId;
    auto add = [&](int id) {
      DDFRecord *k = r->Clone();
      ASSERT_NE(nullptr, k);
      byId.insert({id, k});
      ASSERT_EQ(1, index.AddRecord(id, k));
    };
    auto check = [&]() {
      for (auto &e : byId) {
        DDFRecord *found = index.FindRecord(e.first);
        auto range = byId.equal_range(e.first);
        bool ok = false;
        for (auto it = range.first; it != range.second; ++it) ok = ok || it->second == found;
        EXPECT_TRUE(ok) << c.what << " id " << e.first;
      }
      // Asks for each id in the gaps and for three on either side. For the ids 10 to 60 in steps
      // of 10 that is 7 to 63, so a lookup that lands on a neighbour is caught.
      for (int id = byId.begin()->first - 3; id <= byId.rbegin()->first + 3; id++) {
        if (!byId.count(id)) {
          EXPECT_EQ(nullptr, index.FindRecord(id)) << c.what << " id " << id;
        }
      }
      for (int missing : {-100000, 1000000}) EXPECT_EQ(nullptr, index.FindRecord(missing)) << c.what;
    };
    for (int id : c.ids) add(id);
    check();
    for (int id : c.later) add(id);
    check();
    index.Clear();  // the module frees the clones
  }
}

TEST(Iso8211RecordIndex, SortsOnLookupAndDeletesOnRemove) {
  ModuleFile f(Ddr(S57Defs()) + Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(1, 42)}}, false));
  ASSERT_EQ(1, f.Open());
  DDFRecord *r = f.module.ReadRecord();
  DDFRecordIndex index;
  std::map<int, DDFRecord *> byId;
  // Added out of order, so positions mean something only after sorting: once a lookup has run,
  // position 0 is id 3 and position 2 is id 7.
  for (int id : {7, 3, 5}) {
    byId[id] = r->Clone();
    ASSERT_EQ(1, index.AddRecord(id, byId[id]));
  }
  EXPECT_EQ(3, index.GetCount());
  EXPECT_EQ(byId[5], index.FindRecord(5));
  EXPECT_EQ(byId[3], index.GetByIndex(0));
  EXPECT_EQ(byId[7], index.GetByIndex(2));
  EXPECT_EQ(nullptr, index.GetByIndex(3));
  EXPECT_EQ(nullptr, index.FindRecord(4));
  int cached = 0;
  // Any pointer will do as client information; here it is the address of a local variable, and the
  // same address must come back.
  index.SetClientInfoByIndex(1, &cached);
  EXPECT_EQ(&cached, index.GetClientInfoByIndex(1));
  EXPECT_EQ(nullptr, index.GetClientInfoByIndex(-1));
  // Removing also deletes the record, so byId[3] must not be used afterwards. The remaining
  // entries move up, and id 5 is then at position 0.
  EXPECT_EQ(1, index.RemoveRecord(3));
  EXPECT_EQ(0, index.RemoveRecord(3));
  EXPECT_EQ(2, index.GetCount());
  EXPECT_EQ(byId[5], index.GetByIndex(0));
  index.Clear();
  EXPECT_EQ(0, index.GetCount());
  // Many clones removed in random order, some moved to another module; the modules free the rest.
  ModuleFile other(Ddr(S57Defs()));
  ASSERT_EQ(1, other.Open());
  std::vector<int> ids;
  for (int id = 0; id < 3000; id++) {
    DDFRecord *c = r->Clone();
    ASSERT_NE(nullptr, c);
    // One in seven clones is moved, 429 of the 3000. CloneOn makes a new record on the other
    // module, so the one it came from is deleted here.
    if (id % 7 == 0) {
      DDFRecord *moved = c->CloneOn(&other.module);
      ASSERT_NE(nullptr, moved);
      delete c;
      c = moved;
    }
    index.AddRecord(id, c);
    ids.push_back(id);
  }
  std::mt19937 rng(3);
  std::shuffle(ids.begin(), ids.end(), rng);
  // Removes 1500 records of both modules in shuffled order. Each removal deletes a clone that its
  // module would otherwise free itself, so the module has to drop it from its own keeping.
  for (size_t k = 0; k < ids.size() / 2; k++) EXPECT_EQ(1, index.RemoveRecord(ids[k]));
  EXPECT_EQ(1500, index.GetCount());
  for (size_t k = ids.size() / 2; k < ids.size(); k++) ASSERT_NE(nullptr, index.FindRecord(ids[k]));
  // The index is emptied before the other module closes and frees its clones, so it holds no
  // pointers to deleted records.
  index.Clear();
  other.module.Close();
}

// A cell written by GDAL's S57 writer, read record by record; the vector records' ids and coordinates and
// the feature records' ids and classes agree with GDAL's reading of the same cell.
TEST(Iso8211Peer, RecordsOfARealCellMatchGdal) {
  std::string cell = nvtest::DataPath("s57/C.000");
  ASSERT_TRUE(nvtest::FileExists(cell));
  // The script prints one line for each object, with a letter for its kind: N for nodes, E for
  // edges, D for the data set and F for features. The loop over the module's records must print
  // the same letters, fields and twelve decimals, because the lines are compared as text.
  std::string script =
      "import sys\n"
      "from osgeo import ogr\n"
      "ds = ogr.Open(sys.argv[1])\n"
      "for i in range(ds.GetLayerCount()):\n"
      "  l = ds.GetLayer(i)\n"
      "  for f in l:\n"
      "    n = l.GetName()\n"
      "    g = f.GetGeometryRef()\n"
      "    if n in ('IsolatedNode', 'ConnectedNode'):\n"
      "      p = g.GetGeometryRef(0) if g.GetGeometryCount() else g\n"
      "      print('N %d %d %.12f %.12f' % (f.GetField('RCNM'), f.GetField('RCID'), p.GetX(), p.GetY()))\n"
      "    elif n == 'Edge':\n"
      "      print('E %d %d' % (f.GetField('RCID'), g.GetPointCount()))\n"
      "    elif n == 'DSID':\n"
      "      print('D %s' % f.GetField('DSID_DSNM'))\n"
      "    elif n != 'Face':\n"
      "      print('F %d %d' % (f.GetField('RCID'), f.GetField('OBJL')))\n";
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("peer.py"), script));
  std::string out;
  // RETURN_PRIMITIVES makes GDAL offer nodes and edges as layers of their own; without it there
  // would be no N or E lines to compare. The test needs a Python that has the osgeo module.
  ASSERT_EQ(0, nvtest::RunCommand("OGR_S57_OPTIONS=RETURN_PRIMITIVES=ON " + std::string(nvtest::Python()) + " " +
                                      dir.file("peer.py") + " " + nvtest::ShellQuote(cell),
                                  &out));
  // GDAL goes layer by layer and the module record by record, so the order differs. A multiset
  // ignores the order and still counts lines that occur more than once.
  std::multiset<std::string> want;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) want.insert(line);
  // An empty or nearly empty output would make the comparison say little, so it fails here.
  ASSERT_GT(want.size(), 10u);

  DDFModule m;
  ASSERT_EQ(1, m.Open(cell.c_str()));
  std::multiset<std::string> got;
  // The factor that divides stored coordinates. 1e7 holds until a DSPM record supplies the cell's
  // own, so that record has to come before the nodes for their lines to match.
  double comf = 1e7;
  char buf[128];
  for (DDFRecord *r; (r = m.ReadRecord());) {
    // Field 0 is the record identifier 0001, and the field behind it tells what kind of record
    // this is.
    DDFField *key = r->GetField(1);
    ASSERT_NE(nullptr, key);
    switch (key->GetFieldDefn()->GetFieldID()) {
      case DDF_FID_DSID:
        got.insert(std::string("D ") + r->GetStringSubfield(DDF_FID_DSID, 0, DDF_SF_DSNM, 0));
        break;
      case DDF_FID_DSPM: comf = r->GetIntSubfield(DDF_FID_DSPM, 0, DDF_SF_COMF, 0); break;
      case DDF_FID_FRID:
        snprintf(buf, sizeof buf, "F %d %d", r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0),
                 r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_OBJL, 0));
        got.insert(buf);
        break;
      case DDF_FID_VRID: {
        int rcnm = r->GetIntSubfield(DDF_FID_VRID, 0, DDF_SF_RCNM, 0);
        int rcid = r->GetIntSubfield(DDF_FID_VRID, 0, DDF_SF_RCID, 0);
        // Nodes that carry soundings keep them in SG3D. Instance 0 is read, just as the script
        // takes the first point of a geometry with several parts.
        int sgField = r->FindFieldByID(DDF_FID_SG2D) ? DDF_FID_SG2D : DDF_FID_SG3D;
        if (rcnm == 110 || rcnm == 120) {
          snprintf(buf, sizeof buf, "N %d %d %.12f %.12f", rcnm, rcid,
                   r->GetIntSubfield(sgField, 0, DDF_SF_XCOO, 0) / comf,
                   r->GetIntSubfield(sgField, 0, DDF_SF_YCOO, 0) / comf);
          got.insert(buf);
        } else if (rcnm == 130) {
          DDFField *sg = r->FindFieldByID(DDF_FID_SG2D);
          // An edge without SG2D has no vertices of its own and counts as 0.
          snprintf(buf, sizeof buf, "E %d %d", rcid, sg ? sg->GetRepeatCount() : 0);
          got.insert(buf);
        }
        break;
      }
      default: break;
    }
  }
  EXPECT_EQ(want, got);
}

// ---- Hostile files: each fails cleanly, quickly and without a large allocation.

TEST(Iso8211Hostile, RecordWithoutFieldTerminatorAtTheEnd) {
  std::string rec = Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(5, 42)}}, false);
  // The length in the leader remains correct, so the missing terminator at the end is the one
  // thing wrong.
  std::string bad = rec.substr(0, rec.size() - 1) + "x";  // last byte no terminator, nothing follows
  ModuleFile f(Ddr(S57Defs()) + rec + bad);
  ASSERT_EQ(1, f.Open());
  EXPECT_EQ(1, ReadAll(&f.module));
  // The same with a long tail of non-terminator bytes: read on to the end, then refused.
  ModuleFile g(Ddr(S57Defs()) + bad + std::string(300000, 'y'));
  ASSERT_EQ(1, g.Open());
  EXPECT_EQ(0, ReadAll(&g.module));
}

TEST(Iso8211Hostile, FormatsThatExpandWithoutBound) {
  // The counts multiply: the first format would give 99999 * 2 = 199,998 subfields, and the second
  // 9999 to the fourth power, about 10 to the 16th. The others have a repeat count of twenty
  // digits, deep nesting and an unbalanced parenthesis.
  const char *formats[] = {"(99999(A,A))", "(9999(9999(9999(A))))", "(99999999999999999999A)",
                           "(((((((((((((((((((((((((((((((((((((A)))))))))))))))))))))))))))))))))))))", "((A)"};
  for (const char *fmt : formats) {
    std::vector<FieldDef> defs = S57Defs();
    defs[4].format = fmt;  // ATTF
    std::string file = Ddr(defs) + Record({{"0001", Le(1, 2) + FT}, {"ATTF", Attf({{1, "a"}})}}, false) +
                       Record({{"0001", Le(2, 2) + FT}, {"FRID", Frid(5, 42)}}, false);
    ModuleFile f(file);
    // A bad format costs the field its definition, but the file still opens.
    ASSERT_EQ(1, f.Open()) << fmt;
    EXPECT_EQ(nullptr, f.module.FindFieldDefnByID(DDF_FID_ATTF)) << fmt;
    EXPECT_EQ(0, ReadAll(&f.module)) << fmt;  // the record holding the dropped field fails
  }
}

TEST(Iso8211Hostile, SubfieldsThatConsumeNoBytes) {
  std::vector<FieldDef> defs = S57Defs();
  // With a width of 0 a walk does not move forward, so a count that waits for the end of the data
  // would not finish. One instance is reported, and asking for instance 1000000 gives null.
  defs[4].format = "(b10,b10)";  // ATTF of two zero-width binaries
  std::string file = Ddr(defs) + Record({{"0001", Le(1, 2) + FT}, {"ATTF", std::string(50, 'z') + FT}}, false);
  ModuleFile f(file);
  ASSERT_EQ(1, f.Open());
  DDFRecord *r = f.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  DDFField *attf = r->FindFieldByID(DDF_FID_ATTF);
  EXPECT_EQ(1, attf->GetRepeatCount());
  EXPECT_EQ(nullptr, attf->GetSubfieldData(attf->GetFieldDefn()->GetSubfield(0), nullptr, 1000000));
  EXPECT_EQ(0, r->GetIntSubfield(DDF_FID_ATTF, 0, DDF_SF_ATTL, 0));
  // A variable subfield at the end of its data consumes nothing either; counting still ends.
  std::vector<FieldDef> v = S57Defs();
  v[4].format = "(A,A)";
  // ATTF is the single byte "a" with no terminator, and FRID follows directly. The count must end
  // within the field's own byte and not run on into FRID.
  ModuleFile g(Ddr(v) + Record({{"0001", Le(1, 2) + FT}, {"ATTF", std::string("a")}, {"FRID", Frid(1, 2)}}, false));
  ASSERT_EQ(1, g.Open());
  r = g.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, r->FindFieldByID(DDF_FID_ATTF)->GetRepeatCount());
}

TEST(Iso8211Hostile, RecordLengthsAndOffsets) {
  std::string ddr = Ddr(S57Defs());
  std::string rec = Record({{"0001", Le(1, 2) + FT}, {"FRID", Frid(5, 42)}}, false);
  // Each case is placed behind a good DDR, so Open succeeds and the first data record has to be
  // refused. substr(5) keeps all but the length, the 19 characters from 5 on complete the leader,
  // and bytes 12 to 16 are the field area start.
  struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"length under 24", "00010" + rec.substr(5)},
      {"length 24", "00024" + rec.substr(5)},
      {"length beyond the file", "99999" + rec.substr(5)},
      {"field area start under 24", rec.substr(0, 12) + "00010" + rec.substr(17)},
      {"field area start beyond the record", rec.substr(0, 12) + "90000" + rec.substr(17)},
      {"size of field tag not a digit", rec.substr(0, 23) + "x" + rec.substr(24)},
      {"field outside the record", [&] {
         std::string b = rec;
         // In a data record an entry is 4 + 5 + 5 = 14 characters, so the length of the second
         // entry begins at 24 + 14 + 4 = 42.
         size_t at = 24 + 14 + 4;  // second entry's length
         b.replace(at, 5, "99999");
         return b;
       }()},
      {"unknown length with a directory that never ends", "00000" + rec.substr(5, 19) + std::string(5000, 'F')},
      {"unknown length with a field beyond the file", "00000" + rec.substr(5, 19) + "FRID9999900000" + FT},
  };
  for (auto &c : cases) {
    ModuleFile f(ddr + c.bytes);
    ASSERT_EQ(1, f.Open()) << c.name;
    EXPECT_EQ(0, ReadAll(&f.module)) << c.name;
  }
  // A reused header whose field area is empty must not repeat for ever.
  ModuleFile reuse(ddr + "00000 R     00024   5504" + FT + std::string(100, 'q'));
  ASSERT_EQ(1, reuse.Open());
  EXPECT_LE(ReadAll(&reuse.module), 1);
  // A DDR whose length exceeds the file, and one under 24.
  ModuleFile big("99999" + ddr.substr(5));
  EXPECT_EQ(0, big.Open());
  ModuleFile tiny("00012" + ddr.substr(5));
  EXPECT_EQ(0, tiny.Open());
}

TEST(Iso8211Hostile, HugeCountsStayBoundedByTheData) {
  // A DSID text field of nothing but data and a long ATTF of one-byte instances.
  std::string attf;
  // Each instance is 3 bytes, 60,001 with the terminator, which five digits can still express.
  // Some codes contain terminator bytes: 31 is stored as 1F 00. A fixed-width subfield must
  // therefore be stepped over by its width and not searched for a terminator.
  for (int i = 0; i < 20000; i++) attf += Le(i, 2) + UT;
  attf += FT;
  ModuleFile f(Ddr(S57Defs()) + Record({{"0001", Le(1, 2) + FT}, {"ATTF", attf}}, false));
  ASSERT_EQ(1, f.Open());
  DDFRecord *r = f.module.ReadRecord();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(20000, r->FindFieldByID(DDF_FID_ATTF)->GetRepeatCount());
  // Instances are numbered 0 to 19999, so these lie beyond the end. The largest int checks that a
  // computation on the number does not overflow, and that the walk stops where the data does.
  EXPECT_EQ(nullptr, r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 20001));
  EXPECT_EQ(nullptr, r->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, 2147483647));
  EXPECT_EQ(nullptr, r->FindFieldByID(DDF_FID_ATTF)->GetInstanceData(2147483647, nullptr));
  // A fixed-width field asked for an instance far beyond its end.
  ModuleFile g(Ddr(S57Defs()) + Record({{"0001", Le(1, 2) + FT}, {"SG2D", Le(1, 4) + Le(2, 4) + FT}}, false));
  ASSERT_EQ(1, g.Open());
  r = g.module.ReadRecord();
  // Instance 1000000000 times 8 bytes is 8,000,000,000, more than a 32-bit int holds. A wrapped
  // offset could fall back inside the field, so the range has to be checked without it.
  EXPECT_EQ(0, r->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_XCOO, 1000000000));
  EXPECT_EQ(0, r->GetIntSubfield(DDF_FID_SG2D, 0, DDF_SF_XCOO, 2147483647));
}

TEST(Iso8211Hostile, TruncationsAndByteFlipsOfARealCell) {
  std::string cell;
  ASSERT_TRUE(nvtest::ReadFile(nvtest::DataPath("s57/C.000"), &cell));
  // The variants live in the virtual file layer's memory files.
  const char *path = "/vsimem/iso8211_hostile.000";
  std::string bytes;
  auto exercise = [&](const std::string &variant) {
    // The memory file refers to the buffer in bytes and does not copy it. The old file is
    // therefore removed before the string is given new contents, which may move its storage.
    VSIUnlink(path);
    bytes = variant;  // outlives the module that reads it
    // FALSE leaves the buffer in the test's hands. Closing the handle keeps the file in the
    // virtual layer, where Open then finds it by its path.
    VSILFILE *mem = VSIFileFromMemBuffer(path, reinterpret_cast<GByte *>(&bytes[0]), bytes.size(), FALSE);
    ASSERT_NE(nullptr, mem);
    VSIFCloseL(mem);
    DDFModule m;
    // A refusal to open is a proper outcome. The test sets no expectation on the values either: it
    // is passed by finishing without a crash or a hang.
    if (!m.Open(path)) return;
    // Declared after the module, so it is destroyed first and its pointers to clones are gone
    // before the module frees them.
    DDFRecordIndex index;
    int n = 0;
    for (DDFRecord *r; n < 10000 && (r = m.ReadRecord()); n++) {
      for (int i = 0; i < r->GetFieldCount(); i++) {
        DDFField *fld = r->GetField(i);
        int repeat = fld->GetRepeatCount();
        // The limits of 50 instances here and 10000 records above keep each variant quick, as
        // thousands of them are run.
        for (int k = 0; k < repeat && k < 50; k++) {
          int size = 0;
          fld->GetInstanceData(k, &size);
          for (int s = 0; s < fld->GetFieldDefn()->GetSubfieldCount(); s++) {
            DDFSubfieldDefn *sf = fld->GetFieldDefn()->GetSubfield(s);
            int remaining = 0;
            const char *d = fld->GetSubfieldData(sf, &remaining, k);
            if (d) sf->ExtractStringData(d, remaining, nullptr);
            if (d) sf->ExtractFloatData(d, remaining, nullptr);
          }
        }
      }
      // Clones each third record and overwrites the first instance of its last field, so editing
      // also meets damaged data. The result is ignored because the edit may rightly be refused.
      if (n % 3 == 0) {
        DDFRecord *c = r->Clone();
        if (c) {
          index.AddRecord(n, c);
          DDFField *last = c->GetField(c->GetFieldCount() - 1);
          if (last) c->SetFieldRaw(last, 0, "abcd", 4);
        }
      }
    }
  };
  // Runs each length from an empty file to one byte short of the whole, so the file ends once at
  // each of its bytes.
  for (size_t cut = 0; cut < cell.size(); cut += 1) exercise(cell.substr(0, cut));
  // A fixed seed gives the same variants on each run, so a failure can be repeated.
  std::mt19937 rng(8211);
  for (int round = 0; round < 3000; round++) {
    std::string flipped = cell;
    // Changes one to four bytes. A new byte may equal the old one and two may hit the same place,
    // so now and then fewer differ.
    int flips = 1 + rng() % 4;
    for (int k = 0; k < flips; k++) flipped[rng() % flipped.size()] = static_cast<char>(rng());
    exercise(flipped);
  }
  VSIUnlink(path);
}
