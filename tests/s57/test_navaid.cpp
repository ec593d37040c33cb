// The navigation-aid table of loaded cells written by GDAL's S-57 writer: light descriptions, short
// names, buoy and beacon symbols, and how objects at one position are gathered into records.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "s57/navaid.h"
#include "s57fixture.h"

using namespace s57test;

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new VectorEnv);

// Writes the point objects of the JSON list into a cell and loads it.
void LoadPoints(nvtest::TempDir &tmp, LoadedCell &lc, const std::string &json) {
  std::string path = tmp.file("P.000");
  ASSERT_EQ(0, RunGen("points " + nvtest::ShellQuote(path) + " " + nvtest::ShellQuote(json))) << json;
  ASSERT_EQ(0, lc.Load(path)) << json;
  ASSERT_NE(nullptr, lc.area());
  ASSERT_NE(nullptr, lc.area()->navaids);
}

// The record holding object index obj (its structure, landmark or a light); null when none.
const navaid_st *RecordOf(area_st *area, int obj) {
  navaid_table_st *t = area->navaids;
  for (int i = 0; i < t->count; i++) {
    const navaid_st *r = &t->records[i];
    if (r->structure == obj || r->landmark == obj) return r;
    for (int k = 0; k < r->light_count; k++)
      if (r->lights[k].object == obj) return r;
  }
  return nullptr;
}

// Index of the n-th object of class objl in reading order.
int ObjectOf(area_st *area, int objl, int n = 0) {
  for (int i = 0; i < area->count; i++)
    if (area->objects[i] && area->objects[i]->GetDefnRef()->GetOBJL() == objl && n-- == 0) return i;
  return -1;
}

TEST(NavaidTable, KindsOfClasses) {
  struct {
    int objl, kind;
  } cases[] = {{5, 1}, {9, 1}, {14, 1}, {19, 1}, {39, 2}, {58, 2}, {75, 2}, {101, 2}, {103, 2}, {113, 2},
               {144, 2}, {12, 4}, {71, 4}, {74, 4}, {76, 4}, {77, 4}, {125, 4}, {42, 0}, {159, 0}, {302, 0}, {0, 0}};
  for (const auto &c : cases) EXPECT_EQ(c.kind, NavaidType(c.objl)) << c.objl;
}

TEST(NavaidTable, LightDescriptionsForATableOfLights) {
  struct {
    const char *attrs;
    const char *desc;
  } cases[] = {
      {R"J("COLOUR":"1","LITCHR":2,"SIGGRP":"(2)","SIGPER":10)J", "[W Fl(2) 10s]"},
      {R"J("COLOUR":"1","LITCHR":2,"SIGGRP":"(1)","SIGPER":10)J", "[W Fl 10s]"},
      {R"J("COLOUR":"1","LITCHR":2,"SIGGRP":"()","SIGPER":10)J", "[W Fl 10s]"},
      {R"J("COLOUR":"1","LITCHR":2)J", "[W Fl]"},
      {R"J("COLOUR":"3","LITCHR":8,"SIGGRP":"(3)","SIGPER":12)J", "[R Occ(3) 12s]"},
      {R"J("COLOUR":"4","LITCHR":7,"SIGPER":6)J", "[G Iso 6s]"},
      {R"J("COLOUR":"6","LITCHR":4)J", "[Y QFl]"},
      {R"J("COLOUR":"3,4","LITCHR":5,"SIGPER":0.5)J", "[R VQFl 0s]"},
      {R"J("COLOUR":"5","LITCHR":1)J", "[F]"},
      {R"J("LITCHR":12,"SIGGRP":"(U)","SIGPER":15)J", "[Mo(U) 15s]"},
      {R"J("COLOUR":"1","LITCHR":26,"SIGGRP":"(6)+LFl","SIGPER":15)J", "[W VQFlLFl(6)+LFl 1"},
      {R"J("COLOUR":"1","LITCHR":17,"SIGPER":5)J", ""},
      {R"J("COLOUR":"1","SIGPER":5)J", ""},
      // A light of a category standing alone gets no description.
      {R"J("COLOUR":"1","LITCHR":2,"CATLIT":"1")J", ""},
  };
  std::string json = "[";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) json += std::string(i ? "," : "") + "{" + cases[i].attrs + "}";
  json += "]";
  nvtest::TempDir tmp;
  LoadedCell lc;
  LoadPoints(tmp, lc, json);
  area_st *area = lc.area();
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const navaid_st *r = RecordOf(area, ObjectOf(area, 75, (int)i));
    ASSERT_NE(nullptr, r) << cases[i].attrs;
    EXPECT_STREQ(cases[i].desc, r->desc) << cases[i].attrs;
    EXPECT_EQ((int)strlen(cases[i].desc), r->desc_len) << cases[i].attrs;
    EXPECT_EQ(NAVAID_KIND_CARRIED, r->kinds) << "a light standing alone";
    EXPECT_EQ(0, r->symbol);
    EXPECT_EQ(1, r->light_count);
  }
}

TEST(NavaidTable, LightFlaresColoursSectorsAndRanges) {
  struct {
    const char *attrs;
    int flare, colour;
    unsigned flags;
    float start, end, range;
  } cases[] = {
      {R"J("COLOUR":"1","LITCHR":2)J", 97, 48, 0, 0, 0, 0.2f},
      {R"J("COLOUR":"3","LITCHR":2,"VALNMR":5)J", 95, 44, 0, 0, 0, 5},
      {R"J("COLOUR":"4","LITCHR":2,"SECTR1":10,"SECTR2":100,"VALNMR":8)J", 94, 45, NAVAID_LIGHT_SECTOR, 10, 100, 8},
      {R"J("COLOUR":"6","ORIENT":90,"VALNMR":3)J", 96, 46, NAVAID_LIGHT_SECTOR, 89.5f, 90.5f, 3},
      {R"J("COLOUR":"11","SECTR1":10)J", 96, 0, 0, 0, 0, 0.2f},
      {R"J("COLOUR":"1","SECTR1":200,"SECTR2":250,"LITVIS":"7")J", 97, 48, NAVAID_LIGHT_SECTOR | NAVAID_LIGHT_OBSCURED, 200, 250, 0.2f},
      {R"J("COLOUR":"1","LITVIS":"1,8")J", 97, 48, NAVAID_LIGHT_OBSCURED, 0, 0, 0.2f},
      {R"J("COLOUR":"1","CATLIT":"5,8")J", 98, 48, NAVAID_LIGHT_CATEGORY, 0, 0, 0.2f},
      {R"J("COLOUR":"1","CATLIT":"11")J", 98, 48, NAVAID_LIGHT_CATEGORY, 0, 0, 0.2f},
      {R"J("COLOUR":"1","CATLIT":"1")J", 97, 48, NAVAID_LIGHT_CATEGORY, 0, 0, 0.2f},
  };
  std::string json = "[";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) json += std::string(i ? "," : "") + "{" + cases[i].attrs + "}";
  json += "]";
  nvtest::TempDir tmp;
  LoadedCell lc;
  LoadPoints(tmp, lc, json);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const navaid_st *r = RecordOf(lc.area(), ObjectOf(lc.area(), 75, (int)i));
    ASSERT_NE(nullptr, r);
    const navaid_light_st &l = r->lights[0];
    EXPECT_EQ(cases[i].flare, l.flare) << cases[i].attrs;
    EXPECT_EQ(cases[i].colour, l.colour) << cases[i].attrs;
    EXPECT_EQ(cases[i].flags, l.flags) << cases[i].attrs;
    EXPECT_FLOAT_EQ(cases[i].range, l.range) << cases[i].attrs;
    bool sector = cases[i].flags & NAVAID_LIGHT_SECTOR;
    EXPECT_EQ(sector, (r->flags & NAVAID_HAS_SECTOR) != 0) << cases[i].attrs;
    EXPECT_FLOAT_EQ(sector ? cases[i].range : 0.0f, r->max_range) << cases[i].attrs;
    if (sector) {
      EXPECT_FLOAT_EQ(cases[i].start, l.sector_start) << cases[i].attrs;
      EXPECT_FLOAT_EQ(cases[i].end, l.sector_end) << cases[i].attrs;
    }
  }
}

TEST(NavaidTable, ShortNamesOfBuoys) {
  struct {
    const char *name, *short_name;
  } cases[] = {{"Buoy No 5", "No5"},        {"Red Nun 2", "RedNun2"},     {"Harbour", ""},
               {"A-3", "A-3"},              {"12345", ""},                {"12 34 56 78", "12345678"},
               {"12 34 56 789", ""},        {"Port \\\"B\\\" 7", "B7"},   {"West-12", "12"},
               {"G 1", "G1"},               {"12 34 56 78\\\"", ""}};
  std::string json = "[";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    json += std::string(i ? "," : "") + R"J({"_cls":"BOYLAT","COLOUR":"4","OBJNAM":")J" + cases[i].name + "\"}";
  json += "]";
  nvtest::TempDir tmp;
  LoadedCell lc;
  LoadPoints(tmp, lc, json);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const navaid_st *r = RecordOf(lc.area(), ObjectOf(lc.area(), 17, (int)i));
    ASSERT_NE(nullptr, r) << cases[i].name;
    EXPECT_STREQ(cases[i].short_name, r->short_name) << cases[i].name;
    EXPECT_EQ((int)strlen(cases[i].short_name), r->short_name_len) << cases[i].name;
  }
}

TEST(NavaidTable, BuoyAndBeaconSymbols) {
  // The cell's buoyage system is IALA B (M_NSYS); MARSYS 1 on an object overrides it.
  struct {
    const char *attrs;
    int symbol;
  } cases[] = {
      {R"J("_cls":"BOYLAT","BOYSHP":1,"COLOUR":"4")J", 63},
      {R"J("_cls":"BOYLAT","BOYSHP":2,"COLOUR":"3")J", 62},
      {R"J("_cls":"BOYLAT","BOYSHP":1,"COLOUR":"4,3")J", 65},
      {R"J("_cls":"BOYLAT","BOYSHP":2,"COLOUR":"3,4,3")J", 64},
      {R"J("_cls":"BOYLAT","BOYSHP":4,"COLOUR":"4")J", 58},
      {R"J("_cls":"BOYLAT","BOYSHP":4,"COLOUR":"3")J", 59},
      {R"J("_cls":"BOYLAT","BOYSHP":4,"COLOUR":"4","MARSYS":1)J", 63},
      {R"J("_cls":"BOYLAT","BOYSHP":4,"COLOUR":"3","MARSYS":1)J", 62},
      {R"J("_cls":"BOYLAT","CATLAM":1)J", 58},
      {R"J("_cls":"BOYLAT","CATLAM":1,"MARSYS":1)J", 62},
      {R"J("_cls":"BOYLAT","CATLAM":9)J", 72},
      {R"J("_cls":"BOYCAR","CATCAM":3)J", 68},
      {R"J("_cls":"BOYCAR","CATCAM":7)J", 0},
      {R"J("_cls":"BOYSPP","BOYSHP":5)J", 74},
      {R"J("_cls":"BOYSPP","BOYSHP":7)J", 75},
      {R"J("_cls":"BOYSPP","BOYSHP":3)J", 73},
      {R"J("_cls":"BOYSPP")J", 72},
      {R"J("_cls":"BOYSAW")J", 70},
      {R"J("_cls":"BOYISD")J", 71},
      {R"J("_cls":"BOYINB")J", 72},
      {R"J("_cls":"BCNCAR","CATCAM":4)J", 93},
      {R"J("_cls":"BCNLAT","COLOUR":"4")J", 77},
      {R"J("_cls":"BCNLAT","COLOUR":"3,4","BCNSHP":3)J", 88},
      {R"J("_cls":"BCNLAT","CATLAM":2,"MARSYS":1)J", 77},
      {R"J("_cls":"BCNLAT","CATLAM":2)J", 78},
      {R"J("_cls":"BCNLAT","CATLAM":3,"BCNSHP":4,"MARSYS":1)J", 88},
      {R"J("_cls":"BCNLAT")J", 83},
      {R"J("_cls":"BCNSPP","BCNSHP":4)J", 89},
      {R"J("_cls":"BCNSPP","BCNSHP":1)J", 83},
      {R"J("_cls":"BCNISD")J", 82},
      {R"J("_cls":"BCNSAW")J", 81},
  };
  std::string json = R"J([{"_cls":"M_NSYS","MARSYS":2})J";
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) json += std::string(",{") + cases[i].attrs + "}";
  json += "]";
  nvtest::TempDir tmp;
  LoadedCell lc;
  LoadPoints(tmp, lc, json);
  area_st *area = lc.area();
  EXPECT_EQ(2, area->marsys);
  // Objects start after the data-set record and the coverage.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    int obj = -1;
    for (int k = 0, n = 0; k < area->count; k++)
      if (NavaidType(area->objects[k]->GetDefnRef()->GetOBJL()) == NAVAID_KIND_STRUCTURE && n++ == (int)i) obj = k;
    const navaid_st *r = RecordOf(area, obj);
    ASSERT_NE(nullptr, r) << cases[i].attrs;
    EXPECT_EQ(cases[i].symbol, r->symbol) << cases[i].attrs;
    EXPECT_EQ(NAVAID_KIND_STRUCTURE, r->kinds);
  }
}

TEST(NavaidTable, ObjectsAtOnePositionGatherIntoRecords) {
  nvtest::TempDir tmp;
  LoadedCell lc;
  // Position 0: buoy, landmark, light. Position 1: two buoys. Position 2: buoy and seven lights.
  // Position 3: a light of a category, then its buoy (the light is folded again). Position 4: buoy
  // with two lights, topmark, fog signal, radar transponder.
  LoadPoints(tmp, lc, R"J([
    {"_cls":"BOYLAT","_at":0,"COLOUR":"4","OBJNAM":"No 1"},
    {"_cls":"LNDMRK","_at":0,"CATLMK":17},
    {"_at":0,"COLOUR":"1","LITCHR":2,"SIGPER":4},
    {"_cls":"BOYLAT","_at":1,"COLOUR":"4","OBJNAM":"A 1"},
    {"_cls":"BOYLAT","_at":1,"COLOUR":"3","OBJNAM":"A 2"},
    {"_cls":"BOYSAW","_at":2},
    {"_at":2,"COLOUR":"1"},{"_at":2,"COLOUR":"3"},{"_at":2,"COLOUR":"4"},{"_at":2,"COLOUR":"6"},
    {"_at":2,"COLOUR":"1"},{"_at":2,"COLOUR":"3"},{"_at":2,"COLOUR":"4"},
    {"_at":3,"COLOUR":"1","LITCHR":2,"SIGGRP":"(2)","SIGPER":10,"CATLIT":"1"},
    {"_cls":"BOYSPP","_at":3,"OBJNAM":"Q 9"},
    {"_cls":"BOYCAR","_at":4,"CATCAM":1},
    {"_at":4,"COLOUR":"1","LITCHR":2,"SIGPER":4},
    {"_at":4,"COLOUR":"3","LITCHR":2,"SIGPER":4},
    {"_cls":"TOPMAR","_at":4,"TOPSHP":13},
    {"_cls":"FOGSIG","_at":4},
    {"_cls":"RTPBCN","_at":4}
  ])J");
  area_st *area = lc.area();
  navaid_table_st *t = area->navaids;

  // Position 0: the landmark starts its own record (flags 1) and the light joins it, the record
  // created last; the buoy keeps its record and its short name.
  int buoy0 = ObjectOf(area, 17, 0), lmk = ObjectOf(area, 74, 0), light0 = ObjectOf(area, 75, 0);
  const navaid_st *rb = RecordOf(area, buoy0), *rl = RecordOf(area, lmk);
  ASSERT_TRUE(rb && rl);
  EXPECT_NE(rb, rl);
  EXPECT_EQ(0u, rb->flags);
  EXPECT_STREQ("No1", rb->short_name);
  EXPECT_EQ(NAVAID_SHARED, rl->flags);
  EXPECT_EQ(rl, RecordOf(area, light0));
  EXPECT_EQ(NAVAID_KIND_LANDMARK | NAVAID_KIND_CARRIED, rl->kinds);
  EXPECT_EQ(0, rb->light_count);

  // Position 1: two records; the second has flags 3 and no short name.
  const navaid_st *a1 = RecordOf(area, ObjectOf(area, 17, 1)), *a2 = RecordOf(area, ObjectOf(area, 17, 2));
  ASSERT_TRUE(a1 && a2);
  EXPECT_NE(a1, a2);
  EXPECT_EQ(0u, a1->flags);
  EXPECT_EQ(NAVAID_SHARED | NAVAID_SECOND, a2->flags);
  EXPECT_STREQ("A1", a1->short_name);
  EXPECT_STREQ("", a2->short_name);

  // Position 2: six lights kept, the seventh ignored; several lights give no description.
  const navaid_st *r7 = RecordOf(area, ObjectOf(area, 18, 0));
  ASSERT_NE(nullptr, r7);
  EXPECT_EQ(6, r7->light_count);
  EXPECT_EQ(nullptr, RecordOf(area, ObjectOf(area, 75, 1 + 6)));
  EXPECT_STREQ("", r7->desc);
  EXPECT_EQ(70, r7->symbol);

  // Position 3: the light came first with a category; with its buoy it is folded again and gets
  // its description, and the category marks are gone.
  const navaid_st *rq = RecordOf(area, ObjectOf(area, 19, 0));
  ASSERT_NE(nullptr, rq);
  EXPECT_EQ(1, rq->light_count);
  EXPECT_EQ(ObjectOf(area, 75, 8), rq->lights[0].object);
  EXPECT_STREQ("[W Fl(2) 10s]", rq->desc);
  EXPECT_EQ(0u, rq->flags & NAVAID_CAT_LIGHT);
  EXPECT_EQ(0u, rq->lights[0].flags & NAVAID_LIGHT_CATEGORY);
  EXPECT_STREQ("Q9", rq->short_name);
  EXPECT_EQ(NAVAID_KIND_STRUCTURE | NAVAID_KIND_CARRIED, rq->kinds);

  // Position 4: the buoy with its lights in order and its other aids.
  const navaid_st *rc = RecordOf(area, ObjectOf(area, 14, 0));
  ASSERT_NE(nullptr, rc);
  EXPECT_EQ(66, rc->symbol);
  EXPECT_EQ(2, rc->light_count);
  EXPECT_EQ(ObjectOf(area, 75, 9), rc->lights[0].object);
  EXPECT_EQ(ObjectOf(area, 75, 10), rc->lights[1].object);
  EXPECT_STREQ("", rc->desc);
  EXPECT_EQ(ObjectOf(area, 144, 0), rc->topmar);
  EXPECT_EQ(ObjectOf(area, 58, 0), rc->fogsig);
  EXPECT_EQ(ObjectOf(area, 103, 0), rc->rtpbcn);
  EXPECT_EQ(0, rc->radrfl);

  // Positions in Mercator radians and the cell of every record.
  for (int i = 0; i < t->count; i++) {
    const navaid_st &r = t->records[i];
    EXPECT_EQ(&lc.cell, r.cell);
    EXPECT_NEAR(r.lon * M_PI / 180, r.mx, 1e-12);
    double phi = r.lat * M_PI / 180;
    EXPECT_NEAR(atanh(sin(phi)), r.my, 1e-12);
  }
  EXPECT_EQ(7, t->count);
}

TEST(NavaidTable, InitFreeAndGrowth) {
  area_st area;
  memset(&area, 0, sizeof area);
  EXPECT_EQ(-1, NavaidsCellInit(nullptr, 3));
  EXPECT_EQ(-1, NavaidsCellFree(&area));
  ASSERT_EQ(0, NavaidsCellInit(&area, 0));
  ASSERT_NE(nullptr, area.navaids);
  EXPECT_EQ(0, area.navaids->capacity);
  EXPECT_EQ(-1, area.navaids->last);
  for (int b : area.navaids->buckets) ASSERT_EQ(-1, b);
  EXPECT_EQ(0, NavaidsCellFree(&area));
  EXPECT_EQ(nullptr, area.navaids);
  EXPECT_EQ(-1, NavaidAdd(nullptr, 1));
  EXPECT_EQ(-1, NavaidAddObj(nullptr, nullptr, 1));
}

TEST(NavaidTable, TableGrowsPastItsSizingAndKeepsItsChains) {
  // A table created with no records still takes every aid: the chains link by index, so finding
  // a record by position keeps working after the array moved.
  nvtest::TempDir tmp;
  LoadedCell lc;
  std::string json = "[";
  for (int i = 0; i < 40; i++) json += std::string(i ? "," : "") + R"J({"_cls":"BOYSAW","_at":)J" + std::to_string(i) + "}";
  for (int i = 0; i < 40; i++) json += R"J(,{"_at":)J" + std::to_string(i) + R"J(,"COLOUR":"1","LITCHR":2})J";
  json += "]";
  LoadPoints(tmp, lc, json);
  area_st *area = lc.area();
  NavaidsCellFree(area);
  ASSERT_EQ(0, NavaidsCellInit(area, 0));
  for (int i = 0; i < area->count; i++) NavaidAdd(&lc.cell, i);
  navaid_table_st *t = area->navaids;
  ASSERT_EQ(40, t->count);
  for (int i = 0; i < t->count; i++) {
    EXPECT_EQ(1, t->records[i].light_count) << i;
    EXPECT_STREQ("[W Fl]", t->records[i].desc) << i;
  }
  // Refused objects: not a point (the coverage area), a class without kind.
  int cov = ObjectOf(area, 302, 0);
  EXPECT_EQ(-1, NavaidAdd(&lc.cell, cov));
  EXPECT_EQ(-1, NavaidAdd(&lc.cell, area->count));
}

}  // namespace
