// Tests of the feature model: definitions that grow under existing features, typed setters and getters,
// value texts, list and date parsing, reference counting and geometry ownership.
#include <gtest/gtest.h>
#include <math.h>
#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

#include "s57/ogr_feature.h"

using namespace s57;

namespace {

// A definition with one field of each type the readers use, held by a test like the registrar holds it.
struct Defn {
  OGRFeatureDefn *d;
  // Takes the test's own reference before any feature exists, so the definition outlives the
  // features that share it. The order of the Add calls fixes the field indexes used by the enum
  // below.
  Defn() : d(new OGRFeatureDefn("DEPARE")) {
    d->Reference();
    Add("INT", OFTInteger, 0);
    Add("REAL", OFTReal, 0);
    Add("TEXT", OFTString, 0);
    Add("LIST", OFTIntegerList, 0);
    Add("WIDE", OFTReal, 11, 6);
    Add("WHEN", OFTDateTime, 0);
  }
  ~Defn() { d->Release(); }
  // The field definition is a local that ends with this call, so the feature definition has to
  // keep its own copy. A nonzero attl lets a test find the field by number through
  // GetFieldIndexByATTRL.
  void Add(const char *name, OGRFieldType t, int width, int precision = 0, int attl = 0) {
    OGRFieldDefn f(name, t);
    f.SetWidth(width);
    f.SetPrecision(precision);
    f.nATTL = attl;
    d->AddFieldDefn(&f);
  }
};

// Field indexes in the order the Defn constructor adds them. A field added or moved there needs
// the same change here; one added later by a test gets index 6.
enum { kInt, kReal, kText, kList, kWide, kWhen };

}  // namespace

TEST(Feature, FieldsAddedLaterReadUnsetUntilSet) {
  Defn def;
  OGRFeature f(def.d);
  // The feature was made when the definition had six fields, so it holds no value for the seventh.
  // Getters must answer with defaults here, not read past the feature's own values.
  def.Add("LATE", OFTIntegerList, 0, 0, 75);
  int late = def.d->GetFieldIndexByATTRL(75);
  ASSERT_EQ(6, late);
  EXPECT_FALSE(f.IsFieldSet(late));
  EXPECT_EQ(0, f.GetFieldAsInteger(late));
  EXPECT_STREQ("", f.GetFieldAsString(late));
  int n = -7;
  EXPECT_EQ(nullptr, f.GetFieldAsIntegerList(late, &n));
  EXPECT_EQ(-7, n);  // unset: count not written
  f.SetField(late, "1,3");
  ASSERT_TRUE(f.IsFieldSet(late));
  const int *list = f.GetFieldAsIntegerList(late, &n);
  ASSERT_EQ(2, n);
  EXPECT_EQ(1, list[0]);
  EXPECT_EQ(3, list[1]);
  EXPECT_EQ(-1, def.d->GetFieldIndexByATTRL(9999));
  EXPECT_EQ(-1, def.d->GetFieldIndex("depare"));  // the class name is not a field
  // Field names are matched without regard to case: "text" finds TEXT at index 2.
  EXPECT_EQ(kText, def.d->GetFieldIndex("text"));
}

TEST(Feature, SettersConvertByFieldType) {
  Defn def;
  OGRFeature f(def.d);
  // Reals are cut toward zero when stored in an Integer field: 2.9 becomes 2, and -2.9 below
  // becomes -2, not -3.
  f.SetField(kInt, 2.9);
  f.SetField(kReal, 7);
  f.SetField(kText, 0.5);
  EXPECT_EQ(2, f.GetFieldAsInteger(kInt));
  EXPECT_EQ(7.0, f.GetFieldAsDouble(kReal));
  EXPECT_STREQ("0.5", f.GetFieldAsString(kText));
  f.SetField(kInt, -2.9);
  EXPECT_EQ(-2, f.GetFieldAsInteger(kInt));
  // Text into numbers reads the leading number; text into the list parses it.
  f.SetField(kInt, "42abc");
  f.SetField(kReal, "3.25 m");
  EXPECT_EQ(42, f.GetFieldAsInteger(kInt));
  EXPECT_EQ(3.25, f.GetFieldAsDouble(kReal));
  // The number is stored as text in a String field, and the integer getter parses it back.
  f.SetField(kText, 17);
  EXPECT_EQ(17, f.GetFieldAsInteger(kText));
  // The unset marker written by the text setter makes -21121 read as unset.
  f.SetField(kInt, "-21121");
  EXPECT_FALSE(f.IsFieldSet(kInt));
  // The same number given as an integer counts as set, so whether a field reads as unset depends
  // on how it was written and not on the number alone.
  f.SetField(kInt, -21121);
  EXPECT_TRUE(f.IsFieldSet(kInt));
  // Non-finite or huge reals never reach an undefined integer conversion.
  f.SetField(kReal, NAN);
  EXPECT_EQ(0, f.GetFieldAsInteger(kReal));
  // Out-of-range reals are clamped to the nearest int limit: 1e300 gives the largest int and minus
  // infinity the smallest. The smallest is written as a subtraction because 2147483648 does not
  // fit an int.
  f.SetField(kReal, 1e300);
  EXPECT_EQ(2147483647, f.GetFieldAsInteger(kReal));
  f.SetField(kReal, -INFINITY);
  EXPECT_EQ(-2147483647 - 1, f.GetFieldAsInteger(kReal));
  f.SetField(kInt, 5);
  // Storing NaN in an Integer field is ignored and the 5 stays. This differs from reading a NaN
  // held by a Real field, which gives 0.
  f.SetField(kInt, NAN);
  EXPECT_EQ(5, f.GetFieldAsInteger(kInt));
  // Indexes without a field change nothing and read as unset.
  f.SetField(99, 1);
  f.SetField(-1, "x");
  EXPECT_EQ(0, f.GetFieldAsInteger(99));
  EXPECT_STREQ("", f.GetFieldAsString(-1));
}

TEST(Feature, ValueTexts) {
  Defn def;
  OGRFeature f(def.d);
  int three[] = {7, 8, 9};
  f.SetField(kList, 3, three);
  f.SetField(kReal, 0.5);
  f.SetField(kWide, 1.5);
  f.SetField(kInt, -12);
  // A list is shown as its count, a colon and the values.
  EXPECT_STREQ("(3:7,8,9)", f.GetFieldAsString(kList));
  EXPECT_STREQ("0.5", f.GetFieldAsString(kReal));
  // Width 11 and precision 6 apply: "1.500000" has 8 characters, so three spaces are put in front.
  // The REAL field has width 0 and gets no padding.
  EXPECT_STREQ("   1.500000", f.GetFieldAsString(kWide));
  EXPECT_STREQ("-12", f.GetFieldAsString(kInt));
  // A long list is cut with ",...)" within 80 bytes.
  std::vector<int> many(40, 123456);
  // In full this text would take 284 characters: 4 for "(40:", 240 digits, 39 commas and the
  // closing bracket.
  f.SetField(kList, static_cast<int>(many.size()), many.data());
  std::string s = f.GetFieldAsString(kList);
  EXPECT_LE(s.size(), 80u);
  EXPECT_EQ(",...)", s.substr(s.size() - 5));
  EXPECT_EQ("(40:123456,", s.substr(0, 11));
  // A String field returns its own text; other texts are replaced by the next call.
  f.SetField(kText, "Harbour");
  const char *own = f.GetFieldAsString(kText);
  f.GetFieldAsString(kInt);
  EXPECT_STREQ("Harbour", own);
  f.SetField(kWhen, "2012/5/7 13:04:05+02:30");
  EXPECT_STREQ("2012/05/07 13:04:05+0230", f.GetFieldAsString(kWhen));
}

TEST(Feature, IntegerListParsing) {
  // Spaces and commas both separate values, and empty parts after the first value are skipped, so
  // "1,,3," gives 1 and 3. Text that is empty or starts with a separator fails. A part without a
  // leading number still counts, as 0: "x,2" gives 0 and 2.
  struct {
    const char *text;
    int ok;
    std::vector<int> want;
  } cases[] = {
      {"1,,3,", 1, {1, 3}}, {"5 6,7", 1, {5, 6, 7}}, {" 1,2", 0, {}}, {",1", 0, {}},
      {"", 0, {}},          {"x,2", 1, {0, 2}},      {"12", 1, {12}},
  };
  for (auto &c : cases) {
    OGRField v;
    memset(&v, 0, sizeof v);
    ASSERT_EQ(c.ok, OGRParseIntegerList(c.text, &v)) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(c.want, std::vector<int>(v.IntegerList.paList, v.IntegerList.paList + v.IntegerList.nCount)) << c.text;
    // A successful parse hands the array to the caller, who must free it. Failed cases have
    // already left the loop body.
    free(v.IntegerList.paList);
  }
  // A failing parse leaves the field as it was.
  Defn def;
  OGRFeature f(def.d);
  f.SetField(kList, "4,5");
  f.SetField(kList, " 9");
  f.SetField(kList, "");
  int n = 0;
  const int *l = f.GetFieldAsIntegerList(kList, &n);
  ASSERT_EQ(2, n);
  EXPECT_EQ(4, l[0]);
}

TEST(Feature, DateParsing) {
  // tz is 100 plus the offset in quarter hours, and 0 when the text names no zone: +02:30 is 10
  // quarters, giving 110, and -0130 is minus 6, giving 94. Two-digit years go to either century:
  // 99 is 1999 and 05 is 2005. A time alone leaves the date at zero, but a time alone with a zone
  // fails, as do month 13 and hour 24.
  struct {
    const char *text;
    int ok, year, month, day, hour, minute, second, tz;
  } cases[] = {
      {"2012/5/7 13:04:05+02:30", 1, 2012, 5, 7, 13, 4, 5, 110},
      {"99-12-31", 1, 1999, 12, 31, 0, 0, 0, 0},
      {"05-1-2", 1, 2005, 1, 2, 0, 0, 0, 0},
      {"13:04:05", 1, 0, 0, 0, 13, 4, 5, 0},
      {"13:04:05-02", 0, 0, 0, 0, 0, 0, 0, 0},
      {"2012/13/01", 0, 0, 0, 0, 0, 0, 0, 0},
      {"2012/1/1 24:00:00", 0, 0, 0, 0, 0, 0, 0, 0},
      {"2012/1/1 10:00:00-0130", 1, 2012, 1, 1, 10, 0, 0, 94},
      {"2012/1/1 10:00:00+5", 1, 2012, 1, 1, 10, 0, 0, 120},
      {"noon", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (auto &c : cases) {
    OGRField v;
    // v starts uninitialised, so its parts may be read only after a successful parse.
    ASSERT_EQ(c.ok, OGRParseDate(c.text, &v, 0)) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(c.year, v.Date.Year) << c.text;
    EXPECT_EQ(c.month, v.Date.Month) << c.text;
    EXPECT_EQ(c.day, v.Date.Day) << c.text;
    EXPECT_EQ(c.hour, v.Date.Hour) << c.text;
    EXPECT_EQ(c.minute, v.Date.Minute) << c.text;
    EXPECT_EQ(c.second, v.Date.Second) << c.text;
    EXPECT_EQ(c.tz, v.Date.TZFlag) << c.text;
  }
}

TEST(Feature, RawSlotCopiesOwnTheirValues) {
  Defn def;
  OGRFeature a(def.d), b(def.d);
  a.SetField(kText, "buoy");
  a.SetField(kList, "1,2,3");
  // The copy must duplicate the text and the list. If b shared a's pointers, the two changes to a
  // below would show in b or leave it with freed memory.
  b.SetField(kText, a.GetRawFieldRef(kText));
  b.SetField(kList, a.GetRawFieldRef(kList));
  a.SetField(kText, "changed");
  a.SetField(kList, "9");
  EXPECT_STREQ("buoy", b.GetFieldAsString(kText));
  EXPECT_STREQ("(3:1,2,3)", b.GetFieldAsString(kList));
  // An unset source copies as unset.
  OGRFeature c(def.d);
  // b still holds "buoy" here, so copying an unset value has to clear the target and not just skip
  // it.
  b.SetField(kText, c.GetRawFieldRef(kText));
  EXPECT_FALSE(b.IsFieldSet(kText));
}

TEST(FeatureDefn, ReferenceCountingKeepsSharedDefinitions) {
  OGRFeatureDefn *d = new OGRFeatureDefn("BOYLAT");
  d->Reference();  // the registrar's
  OGRFeature *f = new OGRFeature(d);
  // The feature adds its own reference to the one taken above, making 2, and destroying the
  // feature gives back only that one.
  EXPECT_EQ(2, d->GetReferenceCount());
  OGRFeature::DestroyFeature(f);
  EXPECT_EQ(1, d->GetReferenceCount());
  EXPECT_STREQ("BOYLAT", d->GetName());  // still alive
  OGRFeature::DestroyFeature(nullptr);
  d->Release();  // gone; leak checkers see it freed
}

TEST(Feature, GeometryOwnership) {
  Defn def;
  OGRFeature f(def.d);
  OGRPoint p(1, 2);
  // SetGeometry stores a copy, since p is a local that the feature may not delete.
  // SetGeometryDirectly below takes over the pointer itself, so the test does not delete that
  // point.
  EXPECT_EQ(OGRERR_NONE, f.SetGeometry(&p));
  ASSERT_NE(nullptr, f.GetGeometryRef());
  EXPECT_NE(&p, f.GetGeometryRef());
  f.SetGeometryDirectly(new OGRPoint(3, 4, 5));
  EXPECT_EQ(wkbPoint25D, f.GetGeometryRef()->getGeometryType());
  EXPECT_EQ(OGRERR_NONE, f.SetFID(17));
  // The clone carries the id and geometry along with the fields, and belongs to the test until
  // DestroyFeature.
  OGRFeature *c = f.Clone();
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(17, c->GetFID());
  EXPECT_TRUE(c->Equal(&f));
  OGRFeature::DestroyFeature(c);
  f.SetGeometry(nullptr);
  EXPECT_EQ(nullptr, f.GetGeometryRef());
}

TEST(FieldDefn, TypeNamesAndCopies) {
  EXPECT_STREQ("IntegerList", OGRFieldDefn::GetFieldTypeName(OFTIntegerList));
  EXPECT_STREQ("(unknown)", OGRFieldDefn::GetFieldTypeName(static_cast<OGRFieldType>(42)));
  // OGRFieldType2Str answers "Unknown" even for OFTStringList, a valid type, while
  // GetFieldTypeName uses "(unknown)" for values outside the enum.
  EXPECT_STREQ("Unknown", OGRFieldType2Str(OFTStringList));
  EXPECT_STREQ("DateTime", OGRFieldType2Str(OFTDateTime));
  OGRFieldDefn a("DRVAL1", OFTReal);
  a.SetWidth(11);
  a.nATTL = 87;
  OGRFieldDefn b(a);
  EXPECT_STREQ("DRVAL1", b.GetNameRef());
  EXPECT_EQ(11, b.GetWidth());
  EXPECT_EQ(87, b.nATTL);
  b.Set("X", OFTString, 3, 1, OJRight);
  EXPECT_STREQ("X", b.GetNameRef());
  EXPECT_EQ(OFTString, b.GetType());
}

TEST(Feature, NumbersAndTextsIgnoreADecimalCommaLocale) {
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8"};
  bool ok = false;
  // Installations spell the locale name differently; the first one accepted wins and the rest are
  // not tried. Under it the C library expects a comma, so a plain strtod would read "3.25" as 3.
  for (const char *n : names) ok = ok || setlocale(LC_NUMERIC, n) != nullptr;
  if (!ok) GTEST_SKIP() << "no decimal-comma locale installed";
  Defn def;
  OGRFeature f(def.d);
  f.SetField(kReal, "3.25");
  f.SetField(kText, "0.5");
  double real = f.GetFieldAsDouble(kReal), text = f.GetFieldAsDouble(kText);
  std::string shown = f.GetFieldAsString(kReal);
  f.SetField(kText, 1.5);
  std::string stored = f.GetFieldAsString(kText);
  OGRPoint p(0.5, 1);
  char *wkt = nullptr;
  p.exportToWkt(&wkt);
  std::string pointText = wkt ? wkt : "";
  OGRFree(wkt);
  // The locale belongs to the whole process, so it is set back before the checks; the results were
  // copied out while the comma was in force.
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(3.25, real);
  EXPECT_EQ(0.5, text);
  EXPECT_EQ("3.25", shown);
  EXPECT_EQ("1.5", stored);
  EXPECT_EQ("POINT (0.5 1.0)", pointText);
}
