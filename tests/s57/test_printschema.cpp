// The built-in object print schema and the attribute formatter: units, dates, enumerations,
// escaping and file links that never leave the cell's folder.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "base/units.h"
#include "s57/ogr_feature.h"
#include "s57/ogr_geometry.h"
#include "s57/printschema.h"
#include "s57fixture.h"

using namespace s57;
using namespace s57test;

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new VectorEnv);

// A feature of the class with every catalogue attribute as a field.
struct Obj {
  OGRFeatureDefn *defn;
  OGRFeature *f;
  explicit Obj(const char *acr) {
    int objl = pRegistrar->GetOBJL(acr);
    // The dynamic-attributes bit is cleared so that every attribute field exists from the start.
    // With the bit set the definition comes without them, and looking up an attribute by acronym
    // would find no field to set.
    defn = S57GenerateObjectClassDefn(pRegistrar, objl, S57M_PROGRAM_OPTIONS & ~S57M_DYNAMIC_ATTRIBUTES);
    f = new OGRFeature(defn);
    // The feature takes ownership of the point, so nothing here deletes it separately.
    f->SetGeometryDirectly(new OGRPoint(0.1, 0.9));
  }
  ~Obj() {
    // The feature is built on the definition, so it has to go before the definition is released.
    delete f;
    defn->Release();
  }
  int field(const char *acr) const { return defn->GetFieldIndex(acr); }
};

// Holds copies of the texts, so a result stays usable after the buffers it came from are gone.
struct Formatted {
  int rc;
  std::string name, value;
};

// Runs the formatter for one attribute, looked up by acronym. Both buffers start as "?", so a text
// that was never written shows up in a comparison instead of passing as empty. The value means
// something only when rc is 0.
Formatted Format(conf_st *conf, area_st *area, Obj &o, const char *acr, int html) {
  char name[64] = "?", value[512] = "?";
  Formatted r;
  r.rc = S57QueryField2String(conf, area, o.f, o.field(acr), name, sizeof name, value, sizeof value, html);
  r.name = name;
  r.value = value;
  return r;
}

TEST(PrintSchema, BuiltInDocument) {
  int entries = 0, attrs = 0;
  for (int i = 0; i < S57Schema.count; i++)
    if (S57Schema.objs[i]) {
      entries++;
      attrs += S57Schema.objs[i]->attr_count;
      // The array is indexed by object class code and has null slots in between. An entry must sit
      // in the slot of its own code, because direct lookups such as objs[75] rely on it.
      EXPECT_EQ(i, S57Schema.objs[i]->objl);
    }
  EXPECT_EQ(147, entries);
  EXPECT_GT(attrs, 900);
  s57_schema_obj_st *lights = S57Schema.objs[75];
  ASSERT_NE(nullptr, lights);
  EXPECT_EQ(6050, lights->prio);
  EXPECT_EQ(14, lights->attr_count);
  EXPECT_STREQ("Light", lights->title);
  EXPECT_STREQ("OBJNAM", lights->attrs[0].acronym);
  // Flags are compared for equality here, so an extra bit fails the test just as a missing one
  // does.
  EXPECT_EQ(SCHEMA_NONAME | SCHEMA_QUOTE | SCHEMA_ITAL, lights->attrs[0].flags);
  EXPECT_STREQ("TXTDSC", lights->attrs[13].acronym);
  EXPECT_EQ(SCHEMA_NONAME | SCHEMA_LINK, lights->attrs[13].flags);
  EXPECT_STREQ("More Info", lights->attrs[13].link);
  ASSERT_NE(nullptr, S57Schema.objs[42]);
  EXPECT_EQ(0, S57Schema.objs[42]->flags & SCHEMA_HAS_QUAL) << "DEPARE has no qualifier";
  EXPECT_EQ(3050, S57Schema.objs[42]->prio);
  s57_schema_obj_st *boylat = S57Schema.objs[17];
  ASSERT_NE(nullptr, boylat);
  EXPECT_EQ(6001, boylat->prio);
  // qual is an index into attrs and is used only after the flag says the class has a qualifier, so
  // this check must stop the test before the next line reads through it.
  ASSERT_TRUE(boylat->flags & SCHEMA_HAS_QUAL);
  EXPECT_STREQ("CATLAM", boylat->attrs[boylat->qual].acronym);
  s57_schema_obj_st *sbdare = S57Schema.objs[pRegistrar->GetOBJL("SBDARE")];
  ASSERT_NE(nullptr, sbdare);
  bool natsur = false;
  for (int i = 0; i < sbdare->attr_count; i++)
    if (!strcmp(sbdare->attrs[i].acronym, "NATSUR")) {
      // Records that the loop met NATSUR at all. Without it, a missing attribute would skip the
      // flag check and the test would still pass.
      natsur = true;
      EXPECT_EQ(SCHEMA_APPEND | SCHEMA_BLANK | SCHEMA_NAME1, sbdare->attrs[i].flags);
    }
  EXPECT_TRUE(natsur);
  // A class in the catalogue need not have a schema entry, so whoever indexes the array must
  // expect a null pointer.
  EXPECT_EQ(nullptr, S57Schema.objs[pRegistrar->GetOBJL("SOUNDG")]);
}

TEST(PrintSchema, LoadingDocuments) {
  s57_schema_st s;
  // The record starts out all zero, and the same one goes through the refused loads below before
  // it takes the good document.
  memset(&s, 0, sizeof s);
  EXPECT_EQ(-1, S57ObjLoadSchemaXML(nullptr, nullptr, "<s57_schema/>"));
  EXPECT_EQ(-1, S57ObjLoadSchemaXML(&s, nullptr, nullptr));
  EXPECT_EQ(-17, S57ObjLoadSchemaXML(&s, nullptr, "<other><object l=\"LIGHTS\"/></other>"));
  EXPECT_EQ(-17, S57ObjLoadSchemaXML(&s, "/nonexistent/schema.xml", "not xml at all <<"));
  // Unknown classes and attr elements without "l" are skipped; a later entry of a class
  // replaces an earlier one; a later qualifier replaces an earlier one.
  const char *doc =
      "<s57_schema><rem>comment</rem>"
      "<object l=\"NOSUCH\" name=\"x\" prio=\"1\"><attr l=\"OBJNAM\"/></object>"
      "<object l=\"WRECKS\" name=\"Old\" prio=\"7\"/>"
      "<object l=\"WRECKS\" name=\"Wreck\" prio=\"5102\">"
      "<attr l=\"CATWRK\" qual=\"1\"/><attr name=\"no acronym\"/><attr l=\"WATLEV\" qual=\"1\" append=\"2\"/>"
      "<attr l=\"TXTDSC\" noname=\"1\" link=\"More Info\"/></object>"
      "<object l=\"DEPARE\"><attr l=\"DRVAL1\" name=\"Depth Min\" name1=\"1\" ital=\"1\" quote=\"1\"/></object>"
      "</s57_schema>";
  ASSERT_EQ(0, S57ObjLoadSchemaXML(&s, nullptr, doc));
  // The array ends just past the highest class code loaded: WRECKS is 159, which makes 160 slots,
  // nearly all of them null.
  ASSERT_EQ(160, s.count);
  int n = 0;
  for (int i = 0; i < s.count; i++) n += s.objs[i] != nullptr;
  // Four object elements leave two entries: NOSUCH is dropped, and the two WRECKS elements share
  // slot 159, where the later one wins.
  EXPECT_EQ(2, n);
  s57_schema_obj_st *w = s.objs[159];
  ASSERT_NE(nullptr, w);
  EXPECT_STREQ("Wreck", w->title);
  EXPECT_EQ(5102, w->prio);
  // The attr element without an acronym takes up no slot, so CATWRK, WATLEV and TXTDSC sit at 0, 1
  // and 2.
  ASSERT_EQ(3, w->attr_count);
  // CATWRK at index 0 claims the qualifier first, then WATLEV at index 1 takes it over.
  EXPECT_EQ(1, w->qual);
  // The value 2 for append sets two bits, SCHEMA_APPEND and SCHEMA_BLANK together.
  EXPECT_EQ(SCHEMA_QUAL | SCHEMA_APPEND | SCHEMA_BLANK, w->attrs[1].flags);
  EXPECT_EQ(-1, w->attrs[1].field);
  // A missing name leaves a null label, not an empty string. The same holds for the title of
  // DEPARE below, while its missing priority reads as 0.
  EXPECT_EQ(nullptr, w->attrs[2].label);
  s57_schema_obj_st *d = s.objs[42];
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(0, d->prio);
  EXPECT_EQ(nullptr, d->title);
  EXPECT_EQ(SCHEMA_NAME1 | SCHEMA_ITAL | SCHEMA_QUOTE, d->attrs[0].flags);
  EXPECT_EQ(0, S57FreeSchema(&s));
  // Freeing also clears the array pointer, so the record keeps no pointer to released memory.
  EXPECT_EQ(nullptr, s.objs);
  EXPECT_EQ(-1, S57FreeSchema(nullptr));
  EXPECT_EQ(-1, S57FreeOC(nullptr));
}

TEST(PrintSchema, DocumentFromAFileComesFirst) {
  nvtest::TempDir tmp;
  std::string path = tmp.file("schema.xml");
  ASSERT_TRUE(nvtest::WriteFile(path, "<s57_schema><object l=\"LIGHTS\" prio=\"9\"/></s57_schema>"));
  s57_schema_st s;
  memset(&s, 0, sizeof s);
  ASSERT_EQ(0, S57ObjLoadSchemaXML(&s, path.c_str(), "<s57_schema><object l=\"DEPARE\"/></s57_schema>"));
  // These 76 slots come from LIGHTS (75) in the file. The text names only DEPARE (42), which would
  // end the array at 43.
  ASSERT_EQ(76, s.count);
  EXPECT_EQ(9, s.objs[75]->prio);
  S57FreeSchema(&s);
}

TEST(AttributeText, NumbersUnitsAndEnumerations) {
  conf_st conf;
  DefaultConf(&conf);
  area_st area;
  memset(&area, 0, sizeof area);
  // The cell's units stay fixed through this test and only those in conf change, so the same
  // stored 3.0 comes out first as "3.0m" and later as "10ft".
  area.depth_unit = 1;
  area.distance_unit = 4;
  area.path = "/charts/US5XX01M/US5XX01M.000";

  Obj fog("FOGSIG");
  struct {
    int v, html;
    const char *text;
  } freq[] = {{999, 1, "999Hz"}, {1500, 1, "1.50KHz"}, {2000000, 1, "2.00MHz"}, {1500, 0, "1500"}};
  // The unit steps up with the size: 999 stays in Hz, and 1500 is divided by 1000 and shown with
  // two decimals as 1.50KHz. In text mode the same 1500 is returned as the bare number.
  for (const auto &c : freq) {
    fog.f->SetField(fog.field("SIGFRQ"), c.v);
    Formatted r = Format(&conf, &area, fog, "SIGFRQ", c.html);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(c.text, r.value);
  }

  Obj light("LIGHTS");
  light.f->SetField(light.field("ORIENT"), 45.4);
  // The angle is rounded to whole degrees, 45.4 to 45, and the degree sign is written as its two
  // UTF-8 bytes.
  EXPECT_EQ("45\xc2\xb0 True", Format(&conf, &area, light, "ORIENT", 1).value);
  light.f->SetField(light.field("SIGPER"), 10.0);
  EXPECT_EQ("10s", Format(&conf, &area, light, "SIGPER", 1).value);
  light.f->SetField(light.field("LITCHR"), 2);
  Formatted litchr = Format(&conf, &area, light, "LITCHR", 1);
  EXPECT_EQ(0, litchr.rc);
  // The expected wording is read from the catalogue, so the test does not depend on the exact text
  // of a value.
  EXPECT_EQ(pRegistrar->AttrGetValue(pRegistrar->FindAttrByAcronym("LITCHR"), 2, nullptr), litchr.value);
  EXPECT_EQ(pRegistrar->GetAttrInfo(pRegistrar->FindAttrByAcronym("LITCHR"))->name, litchr.name);
  int colours[2] = {3, 1};
  light.f->SetField(light.field("COLOUR"), 2, colours);
  std::string red = pRegistrar->AttrGetValue(pRegistrar->FindAttrByAcronym("COLOUR"), 3, nullptr);
  std::string white = pRegistrar->AttrGetValue(pRegistrar->FindAttrByAcronym("COLOUR"), 1, nullptr);
  // A list keeps the order of the field, here 3 before 1, and is joined with a comma and a space.
  EXPECT_EQ(red + ", " + white, Format(&conf, &area, light, "COLOUR", 1).value);
  light.f->SetField(light.field("VALNMR"), 15.0);
  char nm[32];
  // The stored range is in nautical miles, so it is turned into metres (15 * 1852 = 27780) before
  // the shared distance formatter writes it in the configured unit.
  Dist2String(nm, sizeof nm, conf.distance_unit, 0, 15.0 * 1852.0);
  EXPECT_EQ(nm, Format(&conf, &area, light, "VALNMR", 1).value);
  EXPECT_NE(std::string::npos, std::string(nm).find("NM")) << nm;

  Obj wreck("WRECKS");
  wreck.f->SetField(wreck.field("VALSOU"), 3.0);
  EXPECT_EQ("3.0m", Format(&conf, &area, wreck, "VALSOU", 1).value);
  conf.depth_unit = 2;
  EXPECT_EQ("10ft", Format(&conf, &area, wreck, "VALSOU", 1).value);  // 9.84 ft: the fraction passes 0.65
  conf.depth_unit = 1;
  wreck.f->SetField(wreck.field("HEIGHT"), 12.0);
  // Text mode still converts a height and adds its unit, unlike the frequency above, which loses
  // its unit there.
  EXPECT_EQ("12.0m", Format(&conf, &area, wreck, "HEIGHT", 0).value);
  conf.height_unit = 5;
  // 12 m is 39.37 ft, shown as 39.
  EXPECT_EQ("39ft", Format(&conf, &area, wreck, "HEIGHT", 0).value);
  conf.height_unit = 4;
  EXPECT_EQ(-12, Format(&conf, &area, wreck, "EXPSOU", 1).rc) << "unset";

  Obj cur("CURENT");
  cur.f->SetField(cur.field("CURVEL"), 2.5);
  EXPECT_EQ("2.50KTS", Format(&conf, &area, cur, "CURVEL", 1).value);

  EXPECT_EQ(-1, S57QueryField2String(nullptr, &area, wreck.f, 0, nullptr, 0, nullptr, 0, 1));
  char v[4];
  // One byte holds only the terminator, so this size is refused as a bad argument (-1), whereas a
  // field that cannot be formatted gives -12.
  EXPECT_EQ(-1, S57QueryField2String(&conf, &area, wreck.f, wreck.field("VALSOU"), nullptr, 0, v, 1, 1));
  EXPECT_EQ(-12, S57QueryField2String(&conf, &area, wreck.f, 9999, nullptr, 0, v, sizeof v, 1));
  EXPECT_EQ(-12, S57QueryField2String(&conf, &area, wreck.f, wreck.field("RCID"), nullptr, 0, v, sizeof v, 1))
      << "record fields carry no attribute code";
}

TEST(AttributeText, PeriodicDates) {
  conf_st conf;
  DefaultConf(&conf);
  Obj buoy("BOYLAT");
  struct {
    const char *in;
    int rc;
    const char *out;
  } cases[] = {{"--04", 0, "Apr"},        {"--0415", 0, "Apr 15"},    {"20120305", 0, "2012 Mar 5"},
               {"--13", -12, ""},         {"19000101x", -12, ""},     {"--0432", -12, ""},
               {"18991231", -12, ""},     {"2101", -12, ""},          {"--1200", -12, ""},
               {"xx0415", -12, ""},       {"21000101", 0, "2100 Jan 1"}};
  // Refused inputs include month 13, day 32, day 0, a character after the date and a year of 1899,
  // while 2100 is still accepted. "20120305" becomes "2012 Mar 5", with no leading zero on the
  // day.
  for (const auto &c : cases) {
    buoy.f->SetField(buoy.field("PERSTA"), c.in);
    // Dates are formatted without an area, so null is passed for it.
    Formatted r = Format(&conf, nullptr, buoy, "PERSTA", 1);
    EXPECT_EQ(c.rc, r.rc) << c.in;
    if (c.rc == 0) {
      EXPECT_EQ(c.out, r.value) << c.in;
    }
  }
  buoy.f->SetField(buoy.field("PERSTA"), "--04");
  EXPECT_EQ("--04", Format(&conf, nullptr, buoy, "PERSTA", 0).value) << "text mode keeps the text";
}

TEST(AttributeText, TextsAreEscapedAndLinksStayInTheCellFolder) {
  conf_st conf;
  DefaultConf(&conf);
  area_st area;
  memset(&area, 0, sizeof area);
  area.path = "/charts/US5XX01M/US5XX01M.000";
  Obj w("WRECKS");
  w.f->SetField(w.field("TXTDSC"), "ABC.TXT");
  // The link is built from the folder part of area.path and the attribute's value: the cell's own
  // file name is replaced by ABC.TXT.
  EXPECT_EQ("file:///charts/US5XX01M/ABC.TXT", Format(&conf, &area, w, "TXTDSC", 1).value);
  // Any path in the value would leave the folder: no link.
  for (const char *bad : {"../../etc/passwd", "/etc/passwd", "sub/ABC.TXT", "..", ".", "C:\\x.txt",
                          "http://example.invalid/x", "a\\b.txt"}) {
    w.f->SetField(w.field("TXTDSC"), bad);
    // The whole value is refused, not cut down to its last part: "sub/ABC.TXT" does not turn into
    // a link to ABC.TXT.
    EXPECT_EQ(-12, Format(&conf, &area, w, "TXTDSC", 1).rc) << bad;
  }
  // A bare name with markup characters is escaped inside the link.
  w.f->SetField(w.field("TXTDSC"), "a\"b<c>&.txt");
  EXPECT_EQ("file:///charts/US5XX01M/a&quot;b&lt;c&gt;&amp;.txt", Format(&conf, &area, w, "TXTDSC", 1).value);
  // Texts: Latin-1 to UTF-8, escaped in HTML, plain in text mode.
  w.f->SetField(w.field("OBJNAM"), "<b>\"K\xe5re\" & Co</b>");
  // The text grows on the way: the single Latin-1 byte e5 becomes the two bytes c3 a5, and each
  // markup character becomes an entity. Buffers must be sized for the result, not for the stored
  // text.
  EXPECT_EQ("&lt;b&gt;&quot;K\xc3\xa5re&quot; &amp; Co&lt;/b&gt;", Format(&conf, &area, w, "OBJNAM", 1).value);
  EXPECT_EQ("<b>\"K\xc3\xa5re\" & Co</b>", Format(&conf, &area, w, "OBJNAM", 0).value);
  w.f->SetField(w.field("NTXTDS"), "<script>x</script>");
  EXPECT_EQ("&lt;script&gt;x&lt;/script&gt;", Format(&conf, &area, w, "NTXTDS", 1).value);
  w.f->SetField(w.field("OBJNAM"), "");
  // A field set to an empty string is reported like an unset one.
  EXPECT_EQ(-12, Format(&conf, &area, w, "OBJNAM", 1).rc);
  EXPECT_EQ(1, S57IsBareFileName("NOTES.TXT"));
  EXPECT_EQ(0, S57IsBareFileName(""));
  EXPECT_EQ(0, S57IsBareFileName("x\ny"));
}

TEST(AttributeText, RealListGivesAnEmptyText) {
  // A list of reals exists only as a field type; build a definition holding one.
  OGRFeatureDefn *defn = new OGRFeatureDefn("TEST");
  defn->Reference();
  OGRFieldDefn fd("VALS", OFTRealList);
  // The field needs an attribute code, because fields without one are refused with -12 before
  // their type matters.
  fd.SetATTL(pRegistrar->FindAttrByAcronym("VALSOU"));
  defn->AddFieldDefn(&fd);
  OGRFeature *f = new OGRFeature(defn);
  double v[2] = {1.5, 2.5};
  f->SetField(0, 2, v);
  conf_st conf;
  DefaultConf(&conf);
  char value[64] = "x";
  // The call succeeds with an empty text, unlike the empty string field above. The buffer starts
  // as "x", so the check that follows proves it was written.
  EXPECT_EQ(0, S57QueryField2String(&conf, nullptr, f, 0, nullptr, 0, value, sizeof value, 1));
  EXPECT_STREQ("", value);
  delete f;
  defn->Release();
}

}  // namespace
