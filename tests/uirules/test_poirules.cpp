// Rules of the POI windows without a window: the list around the centre with its filter, distances and stable sort, the distance choice, the type rows, the review checks and the progress and message texts.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "poi/acclient.h"
#include "uirules/poirules.h"
#include "support/testutil.h"

using namespace nvtest;

namespace {

const int kDefault = 16;  // the default source

class PoiList : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&conf, 0, sizeof conf);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    conf.distance_unit = 1;
    conf.position_format = 2;
    memset(&m, 0, sizeof m);
    ASSERT_EQ(0, POIMgrInit(&m, &conf, dir.file("poi.db").c_str(), nullptr));
    if (!(m.flags & POI_MGR_READY)) {
      ASSERT_EQ(0, POIMgrInitData(&m));
    }
    ASSERT_EQ(0, POIListInit(&list));
  }
  void TearDown() override {
    POIListFree(&list);
    POIMgrFree(&m);
  }
  // POIs of the default source: {name, lat, lon, type name}.
  void Import(const std::vector<std::tuple<std::string, double, double, std::string>> &pois, int first_id = 1) {
    std::string d = "<gpx>\n";
    int id = first_id;
    for (auto &p : pois) {
      char pos[96];
      snprintf(pos, sizeof pos, "lat=\"%.6f\" lon=\"%.6f\"", std::get<1>(p), std::get<2>(p));
      d += std::string("<wpt ") + pos + "><name>" + std::get<0>(p) + "</name><extensions><wj:id>" +
           std::to_string(id++) + "</wj:id><wj:type>" + std::get<3>(p) + "</wj:type></extensions></wpt>\n";
    }
    ASSERT_EQ(0, POILoadStringXML(&m, (d + "</gpx>\n").c_str(), kDefault, nullptr, nullptr));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> r;
    char b[256];
    for (int i = 0; i < list.count; i++) {
      POIListCell(&list, &conf, i, 0, b, sizeof b);
      r.push_back(b);
    }
    return r;
  }
  TempDir dir;
  conf_st conf;
  poi_mgr_st m;
  poi_list_st list;
};

// Only POIs within one degree of the centre are loaded, whatever the radius; the radius, the
// source and the search text (without case) filter them; the rows come nearest first.
TEST_F(PoiList, GathersAroundTheCentreNearestFirst) {
  Import({std::make_tuple("Far Harbour", 43.9, -70.0, "Business:Marina"),
          std::make_tuple("Near Cove", 43.05, -70.0, "Navigation:Anchorage"),
          std::make_tuple("Mid Marina", 43.3, -70.0, "Business:Marina"),
          std::make_tuple("Beyond", 44.5, -70.0, "Business:Marina")});
  // Another source's POI at the centre is not listed.
  std::string other = "<gpx><extensions><wj:source>sio_source</wj:source></extensions><wpt lat=\"43\" lon=\"-70\">"
                      "<name>Elsewhere</name><extensions><wj:id>9</wj:id></extensions></wpt></gpx>";
  ASSERT_EQ(0, POILoadStringXML(&m, other.c_str(), -1, nullptr, nullptr));
  ASSERT_EQ(0, POIListLoad(&list, &m, -70.0, 43.0));
  EXPECT_EQ(4, list.cell.count);  // "Beyond" is 1.5 degrees away
  ASSERT_EQ(0, POIListBuild(&list, kDefault, 200000.0, -70.0, 43.0));
  POIListSort(&list, 4);
  EXPECT_EQ((std::vector<std::string>{"Near Cove", "Mid Marina", "Far Harbour"}), Names());
  // 30 NM: the far one drops out.
  ASSERT_EQ(0, POIListBuild(&list, kDefault, 30 * 1852.0, -70.0, 43.0));
  POIListSort(&list, -1);
  EXPECT_EQ((std::vector<std::string>{"Near Cove", "Mid Marina"}), Names());
  const struct {
    const char *search;
    int rows;
    int ret;
  } searches[] = {{"MARINA", 1, 0}, {"cove", 1, 0}, {"zzz", 0, 0}, {"", 2, 0}, {nullptr, 2, 1}};
  for (auto &s : searches) {
    SCOPED_TRACE(s.search ? s.search : "(none)");
    EXPECT_EQ(s.ret, POIListSetSearch(&list, s.search));
    ASSERT_EQ(0, POIListBuild(&list, kDefault, 30 * 1852.0, -70.0, 43.0));
    EXPECT_EQ(s.rows, list.count);
  }
  // A moved centre measures from there but lists only what was loaded around the old one.
  ASSERT_EQ(0, POIListBuild(&list, kDefault, 200000.0, -70.0, 44.6));
  POIListSort(&list, -1);
  EXPECT_EQ((std::vector<std::string>{"Far Harbour", "Mid Marina", "Near Cove"}), Names());
}

// Column clicks: the same column twice reverses, another starts ascending; equal keys keep their
// order (stable); the cells are the five texts.
TEST_F(PoiList, SortsByColumnStablyAndFormatsCells) {
  Import({std::make_tuple("bravo", 43.2, -70.0, "Business:Marina"),
          std::make_tuple("Alpha", 43.1, -70.0, "Navigation:Anchorage"),
          std::make_tuple("charlie", 43.3, -70.0, "Business:Marina"),
          std::make_tuple("alpha", 43.4, -70.0, "Business:Marina")});
  ASSERT_EQ(0, POIListLoad(&list, &m, -70.0, 43.0));
  ASSERT_EQ(0, POIListBuild(&list, kDefault, 1e6, -70.0, 43.0));
  const struct {
    int column;
    std::vector<std::string> names;
  } steps[] = {
      {4, {"Alpha", "bravo", "charlie", "alpha"}},
      {4, {"alpha", "charlie", "bravo", "Alpha"}},
      {0, {"alpha", "Alpha", "bravo", "charlie"}},  // equal names keep the previous order
      {0, {"charlie", "bravo", "alpha", "Alpha"}},
      {2, {"Alpha", "bravo", "charlie", "alpha"}},
      {1, {"bravo", "charlie", "alpha", "Alpha"}},  // marinas before the anchorage, in the last order
  };
  for (auto &s : steps) {
    SCOPED_TRACE(s.column);
    EXPECT_EQ(1, POIListSort(&list, s.column));
    EXPECT_EQ(s.names, Names());
  }
  char b[128];
  POIListSort(&list, 2);  // latitude ascending
  EXPECT_GT(POIListCell(&list, &conf, 0, 1, b, sizeof b), 0);
  EXPECT_STREQ("Anchorage", b);
  POIListCell(&list, &conf, 0, 2, b, sizeof b);
  EXPECT_NE(nullptr, strstr(b, "\xc2\xb0")) << b;
  EXPECT_NE(nullptr, strchr(b, 'N')) << b;
  POIListCell(&list, &conf, 0, 3, b, sizeof b);
  EXPECT_NE(nullptr, strchr(b, 'W')) << b;
  POIListCell(&list, &conf, 0, 4, b, sizeof b);
  EXPECT_STREQ("6.0NM", b);
  for (auto rc : {std::make_pair(0, 5), std::make_pair(4, 0), std::make_pair(-1, 0)}) {
    EXPECT_EQ(0, POIListCell(&list, &conf, rc.first, rc.second, b, sizeof b));
    EXPECT_STREQ("", b);
  }
}

TEST(PoiDistanceChoice, ItemsAndRadiiByUnit) {
  const struct {
    int unit;
    const char *first, *last;
    double last_m;
  } cases[] = {{1, "10 NM", "60 NM", 60 * 1852.0}, {5, "10 NM", "60 NM", 60 * 1852.0},
               {2, "10 Mi", "60 Mi", 60 * 1609.344}, {3, "10 Km", "100 Km", 100000.0}, {4, "10 Km", "100 Km", 100000.0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.unit);
    poi_list_st l;
    POIListInit(&l);
    char e[4][32];
    ASSERT_EQ(0, POIListDistanceChoice(&l, c.unit, e));
    EXPECT_STREQ(c.first, e[0]);
    EXPECT_STREQ(c.last, e[3]);
    EXPECT_NEAR(c.last_m, l.radius[3], 1.0);
  }
}

// Type rows: only present types, hidden ones unticked; a toggle twice changes nothing; unticking
// sets the hidden bit; a row whose type is no longer present is ignored.
TEST_F(PoiList, TypeRowsToggleAndApply) {
  poi_type_row_st *rows = nullptr;
  EXPECT_EQ(0, POITypeRows(&m, &rows, nullptr, 0));
  free(rows);
  Import({std::make_tuple("M", 43.1, -70.0, "Business:Marina"), std::make_tuple("A", 43.2, -70.0, "Navigation:Anchorage")});
  // Remapping rebuilds the tree, which marks the types present.
  ASSERT_EQ(0, POIRemapDataXML(&m, m.sources[kDefault], nullptr, nullptr));
  char names[40][128];
  int n = POITypeRows(&m, &rows, names, 40);
  ASSERT_EQ(2, n);
  EXPECT_STREQ(" Business:Marina", names[0]);
  EXPECT_EQ(1, rows[0].shown);
  EXPECT_EQ(1, POITypeRowToggle(&m, rows, n, 0));
  EXPECT_EQ(1, POITypeRowToggle(&m, rows, n, 0));
  EXPECT_EQ(0, POITypeRowsApply(&m, rows, n));
  EXPECT_EQ(0, POITypeRowToggle(&m, rows, n, 2));
  EXPECT_EQ(0, POITypeRowToggle(&m, rows, n, -1));
  EXPECT_EQ(1, POITypeRowToggle(&m, rows, n, 1));
  EXPECT_EQ(1, POITypeRowsApply(&m, rows, n));
  EXPECT_EQ(1, m.types[rows[1].type_index].flags & 1);
  m.types[rows[0].type_index].flags &= ~2;
  EXPECT_EQ(0, POITypeRowToggle(&m, rows, n, 0));
  free(rows);
}

TEST(PoiReviewRules, ChecksInOrder) {
  const std::string ten = "0123456789", nine = "012345678", two_byte = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  const struct {
    int kind;
    std::string title, text;
    int overall, details;
    const char *message;
  } cases[] = {
      {0, nine, ten, 0, 0, "Review title and text must be at least 10 characters long"},
      {0, ten, nine, 0, 0, "Review title and text must be at least 10 characters long"},
      {0, ten, ten, 0, 0, nullptr},
      {0, two_byte, ten, 0, 0, nullptr},  // counted in UTF-8 bytes
      {1, ten, ten, 0, 0, "Please select overall rating value"},
      {1, ten, ten, 3, 0, nullptr},
      {3, ten, ten, 3, 0, "Please select values for all ratings"},
      {3, ten, ten, 3, 2, nullptr},
      {3, nine, ten, 0, 0, "Review title and text must be at least 10 characters long"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.title + "/" + std::to_string(c.kind));
    ac_review_st r;
    memset(&r, 0, sizeof r);
    r.kind = c.kind;
    r.title = (char *)c.title.c_str();
    r.text = (char *)c.text.c_str();
    r.overall = c.overall;
    r.current = r.holding = r.wind = r.wake = r.scenery = r.shopping = c.details;
    const char *m = POIReviewCheck(&r);
    if (c.message) EXPECT_STREQ(c.message, m);
    else EXPECT_EQ(nullptr, m);
  }
}

TEST(PoiProgress, StagesAndMessages) {
  char b[128];
  int v = 0;
  const struct {
    int kind, stage, total, done, value;
    const char *text;
  } cases[] = {
      {0, 1, 0, 0, 0, "Resolving"},       {0, 3, 200, 50, 25, "Downloading"}, {1, 3, 0, 0, 50, "Sending"},
      {1, 4, 0, 0, 100, "Processing"},    {0, 8, 0, 0, 101, "Download Complete"},
      {2, 6, 40, 10, 25, "Storing data 10/40"}, {2, 6, 0, 0, 0, "Storing data"}, {2, 7, 0, 0, 101, "Indexing data"},
      {2, 8, 0, 0, 102, "Processing data"}, {3, 3, 0, 0, -1, "Downloading"}, {3, 3, 10, 20, 100, "Downloading"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(nullptr, POIProgressText(c.kind, c.stage, c.total, c.done, &v, b, sizeof b));
    EXPECT_STREQ(c.text, b);
    EXPECT_EQ(c.value, v);
  }
  EXPECT_EQ(nullptr, POIProgressText(0, 6, 0, 0, &v, b, sizeof b));
  EXPECT_EQ(nullptr, POIProgressText(2, 3, 0, 0, &v, b, sizeof b));
  const struct {
    int kind, rc;
    const char *reason, *text;
  } msgs[] = {
      {0, -14, nullptr, "Unable to connect to ActiveCaptain host"},
      {1, -40, "x", "Unable to connect to ActiveCaptain host"},
      {0, -21, nullptr, "Authentication failed. Please check your user name and password"},
      {0, -17, nullptr, "ActiveCaptain authentication failed"},
      {1, -17, "Too\x07 many\nreviews\x1b", "Too many reviews"},
      {1, -12, nullptr, "ActiveCaptain update failed"},
  };
  for (auto &mm : msgs) {
    SCOPED_TRACE(mm.text);
    ASSERT_NE(nullptr, POIServiceMessage(mm.kind, mm.rc, mm.reason, b, sizeof b));
    EXPECT_STREQ(mm.text, b);
  }
  EXPECT_EQ(nullptr, POIServiceMessage(0, -99, nullptr, b, sizeof b));
  EXPECT_EQ(nullptr, POIServiceMessage(1, 0, nullptr, b, sizeof b));
}

}  // namespace
