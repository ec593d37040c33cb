// The built-in object catalogue against gdal-data's class and attribute tables, its lookups, and the
// class definitions made from it.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <string>
#include <vector>

#include "s57/ogr_feature.h"
#include "s57/s57catalog.h"

using namespace s57;

namespace {

// Rows of a gdal-data CSV file: quoted columns, commas inside quotes kept.
std::vector<std::vector<std::string>> ReadCsv(const char *path) {
  std::vector<std::vector<std::string>> rows;
  FILE *f = fopen(path, "r");
  // An unreadable file gives no rows, which the callers' row count check reports as missing data.
  if (!f) return rows;
  char line[8192];
  while (fgets(line, sizeof line, f)) {
    // Every line starts with one empty column, so even a blank line yields a row whose first
    // column can be read.
    std::vector<std::string> cols(1);
    bool quoted = false;
    for (char *p = line; *p && *p != '\n' && *p != '\r'; p++) {
      // Quotes only switch the state and are not kept. A line such as 7,"a, b",X gives the three
      // columns 7, then a, b with its comma, then X.
      if (*p == '"')
        quoted = !quoted;
      else if (*p == ',' && !quoted)
        cols.emplace_back();
      else
        cols.back().push_back(*p);
    }
    rows.push_back(cols);
  }
  fclose(f);
  return rows;
}

// One registrar is loaded for the whole suite and shared, so its tests must only read from it. The
// test that extends class definitions builds its own.
class Catalogue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reg = new S57ClassRegistrar();
    // Loading reports success as 1, not 0.
    ASSERT_EQ(reg->LoadInfo(nullptr, nullptr, 0, S57M_PROGRAM_OPTIONS), 1);
  }
  static void TearDownTestSuite() {
    delete reg;
    reg = nullptr;
  }
  static S57ClassRegistrar *reg;
};
S57ClassRegistrar *Catalogue::reg = nullptr;

TEST_F(Catalogue, ClassCodesAndAcronymsAgreeWithGdalData) {
  auto rows = ReadCsv("/usr/share/gdal/s57objectclasses.csv");
  ASSERT_GT(rows.size(), 100u) << "gdal-data's s57objectclasses.csv is missing";
  std::map<int, std::string> peer;
  // Only rows whose first column starts with a digit are taken, which skips the header line. The
  // cast keeps isdigit defined for bytes above 127.
  for (auto &r : rows)
    if (r.size() >= 3 && !r[0].empty() && isdigit((unsigned char)r[0][0])) peer[atoi(r[0].c_str())] = r[2];
  int classes = 0, aliases = 0, compared = 0;
  for (int c = 0; c < S57_MAX_CLASSES; c++) {
    // Aliases are counted before the class test because an alias code is not a class, so the next
    // line would skip it.
    if (reg->IsAlias(c)) aliases++;
    if (!reg->IsClass(c)) continue;
    classes++;
    auto it = peer.find(c);
    if (it == peer.end()) continue;  // the vendor classes are ours alone
    compared++;
    EXPECT_EQ(strcasecmp(it->second.c_str(), reg->GetAcronym(c)), 0) << "class " << c;
  }
  EXPECT_EQ(classes, 185);
  EXPECT_EQ(aliases, 30);
  // The exact number compared keeps the test from passing on a table that matches hardly anything:
  // 182 of the 185 classes have a counterpart, leaving three.
  EXPECT_EQ(compared, 182);
}

TEST_F(Catalogue, AttributeCodesAcronymsAndTypesAgreeWithGdalData) {
  auto rows = ReadCsv("/usr/share/gdal/s57attributes.csv");
  ASSERT_GT(rows.size(), 100u) << "gdal-data's s57attributes.csv is missing";
  std::map<int, std::vector<std::string>> peer;
  // When a code occurs twice, the first row is kept, while the class table above lets the last one
  // win.
  for (auto &r : rows)
    if (r.size() >= 5 && !r[0].empty() && isdigit((unsigned char)r[0][0]) && !peer.count(atoi(r[0].c_str())))
      peer[atoi(r[0].c_str())] = r;
  int attrs = 0, compared = 0;
  for (int a = 0; a < S57_MAX_ATTRIBUTES; a++) {
    const S57AttrInfo *info = reg->GetAttrInfo(a);
    // Attributes of class 'A' are left out of both the comparison and the total of 228.
    if (!info || info->attrClass == 'A') continue;
    attrs++;
    auto it = peer.find(a);
    if (it == peer.end()) continue;
    compared++;
    EXPECT_EQ(strcasecmp(it->second[2].c_str(), info->acronym), 0) << "attribute " << a;
    // The type letter is compared only for codes below 1000; above that only the acronyms have to
    // agree.
    if (a < 1000) {
      EXPECT_EQ(it->second[3], std::string(1, info->type)) << "attribute " << a;
    }
    // The round trip from code to acronym and back fails if another attribute with the same
    // acronym is found first.
    EXPECT_EQ(reg->FindAttrByAcronym(info->acronym), a);
  }
  EXPECT_EQ(attrs, 228);
  EXPECT_GT(compared, 200);
}

TEST_F(Catalogue, Lookups) {
  EXPECT_EQ(reg->GetOBJL("SOUNDG"), 129);
  // The lookup is case-sensitive, unlike the comparisons with gdal-data above.
  EXPECT_EQ(reg->GetOBJL("soundg"), -1);
  EXPECT_EQ(reg->FindClassByAcronym("$NVAID"), 22011);
  EXPECT_EQ(reg->IsAlias(17003), 1);
  // An alias only points to a real class: 17003 leads to 42, yet it is no class itself and has no
  // acronym. Several aliases may share a target, as 17030 and 17034 do with 34, and a real class
  // answers -1.
  EXPECT_EQ(reg->GetAlias(17003), 42);
  EXPECT_EQ(reg->IsClass(17003), 0);
  EXPECT_EQ(reg->GetAcronym(17003), nullptr);
  EXPECT_EQ(reg->GetAlias(17030), 34);
  EXPECT_EQ(reg->GetAlias(17034), 34);
  EXPECT_EQ(reg->GetAlias(42), -1);
  EXPECT_EQ(reg->IsClass(-1), 0);
  EXPECT_EQ(reg->IsClass(23000), 0);
  EXPECT_EQ(reg->FindAttrByAcronym("CATACH"), 8);
  EXPECT_STREQ(reg->GetDescription(22001), "Navionics Text");
  EXPECT_STREQ(reg->GetDescription(42), "Depth area");
  EXPECT_EQ(reg->GetClassCode(302), 'M');
  char **prims = reg->GetPrimitives(42);
  ASSERT_NE(prims, nullptr);
  EXPECT_STREQ(prims[0], "Line");
  EXPECT_STREQ(prims[1], "Area");
  // The list ends with a null pointer, which is how a caller finds its length.
  EXPECT_EQ(prims[2], nullptr);
  char **attrs = reg->GetAttributeList(42);
  ASSERT_NE(attrs, nullptr);
  EXPECT_STREQ(attrs[0], "DRVAL1");

  struct {
    int attr, value;
    const char *text;
  } values[] = {{75, 1, "white"}, {75, 13, "pink"}, {75, 14, nullptr}, {75, 0, nullptr},
                {109, 2, "IALA B"}, {109, 10, "other system"}, {-1, 1, nullptr}, {24999, 1, nullptr},
                {87, 1, nullptr}};
  // Values count from 1, so for attribute 75 with its 13 values both 0 and 14 give null. Attribute
  // codes out of range and attributes without a value list give null as well.
  for (auto &v : values) {
    // Starts at an impossible length, so the check below shows that the call really stored one.
    int len = -1;
    const char *t = reg->AttrGetValue(v.attr, v.value, &len);
    if (!v.text) {
      EXPECT_EQ(t, nullptr) << v.attr << "/" << v.value;
    } else {
      ASSERT_NE(t, nullptr) << v.attr << "/" << v.value;
      EXPECT_STREQ(t, v.text);
      EXPECT_EQ(len, (int)strlen(v.text));
    }
  }
}

TEST_F(Catalogue, ValueRowsHoldTheirNumberOfValues) {
  struct {
    const char *acronym;
    int values;
  } rows[] = {{"COLOUR", 13}, {"MARSYS", 10}, {"CATSPM", 56}, {"HORDAT", 131}, {"STATUS", 18}, {"CATNMK", 116}};
  for (auto &r : rows) {
    int a = reg->FindAttrByAcronym(r.acronym);
    ASSERT_GE(a, 0) << r.acronym;
    int len = 0;
    // The last value must exist and the one after it must not, which pins the length of the row
    // from both sides.
    EXPECT_NE(reg->AttrGetValue(a, r.values, &len), nullptr) << r.acronym;
    EXPECT_EQ(reg->AttrGetValue(a, r.values + 1, &len), nullptr) << r.acronym;
  }
}

TEST(ClassDefinitions, ShapeFollowsOptions) {
  // A separate registrar, because the update calls at the end add fields to its definitions and
  // would otherwise change what the shared one holds.
  S57ClassRegistrar reg;
  reg.LoadInfo(nullptr, nullptr, 0, S57M_PROGRAM_OPTIONS);
  OGRFeatureDefn *snd = reg.papoDefns[129];
  ASSERT_NE(snd, nullptr);
  EXPECT_STREQ(snd->GetName(), "SOUNDG");
  // This is the line string type, 2, with the high bit that marks a third dimension. The casts
  // keep that bit from being compared as a sign.
  EXPECT_EQ((unsigned)snd->GetGeomType(), 0x80000002u);
  EXPECT_EQ(snd->GetFieldCount(), 8);
  EXPECT_EQ(snd->GetOBJL(), 129);
  EXPECT_STREQ(reg.papoDefns[0]->GetName(), "DSID");
  EXPECT_EQ(reg.papoDefns[0]->GetFieldCount(), 36);
  // Depth areas may be lines or areas, as the primitives list shows, so no single geometry type
  // fits. Class 305 gets a definite polygon.
  EXPECT_EQ(reg.papoDefns[42]->GetGeomType(), wkbUnknown);
  EXPECT_EQ(reg.papoDefns[305]->GetGeomType(), wkbPolygon);
  EXPECT_EQ(reg.papoDefns[17003], nullptr);
  EXPECT_EQ(reg.papoDefns[999], nullptr);

  struct {
    int options;
    unsigned geom;
    bool withAttrs;
  } cases[] = {{0, 4u, true}, {S57M_SPLIT_MULTIPOINT, 0x80000001u, true}, {S57M_DYNAMIC_ATTRIBUTES, 4u, false}};
  // Without options soundings are a multipoint (4). Splitting makes each one a point with depth, 1
  // plus the high bit. Dynamic attributes keep the multipoint but leave out the attribute fields.
  for (auto &c : cases) {
    OGRFeatureDefn *d = S57GenerateObjectClassDefn(&reg, 129, c.options);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ((unsigned)d->GetGeomType(), c.geom) << c.options;
    EXPECT_EQ(d->GetFieldIndex("TECSOU") >= 0, c.withAttrs) << c.options;
    if (c.withAttrs) {
      EXPECT_EQ(d->GetFieldIndexByATTRL(156), d->GetFieldIndex("TECSOU"));
    }
    // A generated definition belongs to the caller, unlike those in papoDefns.
    d->Release();
  }
  OGRFeatureDefn *linked = S57GenerateObjectClassDefn(&reg, 42, S57M_LNAM_REFS | S57M_RETURN_LINKAGES | S57M_DYNAMIC_ATTRIBUTES);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->GetFieldCount(), 16);
  EXPECT_EQ(linked->GetFieldIndex("MASK"), 15);
  linked->Release();
  EXPECT_EQ(S57GenerateObjectClassDefn(&reg, 17003, 0), nullptr);

  OGRFeatureDefn *lights = S57UpdateObjectClassDefn(&reg, 75, 75, S57M_PARSE_INTEGERLIST);
  // The update extends the registrar's own definition in place and returns that same pointer, so
  // it is not released here. The two 75s differ: the first is the class LIGHTS, the second the
  // attribute COLOUR.
  ASSERT_EQ(lights, reg.papoDefns[75]);
  int i = lights->GetFieldIndexByATTRL(75);
  // New attribute fields go behind the eight record fields, the same eight that SOUNDG has on its
  // own.
  ASSERT_GE(i, 8);
  EXPECT_EQ(lights->GetFieldDefn(i)->GetType(), OFTIntegerList);
  EXPECT_STREQ(lights->GetFieldDefn(i)->GetNameRef(), "COLOUR");
  OGRFeatureDefn *buoy = S57UpdateObjectClassDefn(&reg, 17, 75, 0);
  ASSERT_NE(buoy, nullptr);
  // Without the integer list option the same attribute becomes a string field, so code that reads
  // COLOUR has to check the type of the field.
  EXPECT_EQ(buoy->GetFieldDefn(buoy->GetFieldIndexByATTRL(75))->GetType(), OFTString);
  EXPECT_EQ(S57UpdateObjectClassDefn(&reg, 17003, 75, 0), nullptr);
  EXPECT_EQ(S57UpdateObjectClassDefn(&reg, 17, -1, 0), nullptr);
}

}  // namespace
