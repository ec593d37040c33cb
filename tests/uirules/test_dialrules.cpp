// The instrument dials without a window: read-out layout, number texts, the catalogue, each dial's
// value, threshold and staleness rules, layouts, and pane pictures in every palette.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "uirules/diallayout.h"
#include "uirules/dialpanedraw.h"
#include "uirules/dialrules.h"

namespace {

// The shared fonts of the build tree, as the program draws with them.
class FontsEnvironment : public ::testing::Environment {
 public:
  // A fatal failure here keeps gtest from running the tests at all, so a missing font directory
  // shows as one clear error instead of many wrong widths and pictures.
  void SetUp() override { ASSERT_EQ(FontsInit(NV_BINARY_DIR "/resources"), 0); }
  void TearDown() override { FontsFree(); }
};
// Registered while statics are initialised, before main can start the tests. gtest takes ownership
// of the object and deletes it, so nothing here may free it.
const ::testing::Environment *const fontsEnvironment = ::testing::AddGlobalTestEnvironment(new FontsEnvironment);

// ---- Read-out layout ----

TEST(DialLine, LayoutFillsTheWidthExactly) {
  // The text has four cells (blank, 1, 2, 3), and the point hangs on the cell before it, hence
  // marks[2]. With a slant of 0.19 the segment is 100 / (4 + 2 * 0.19 * 4.5) = 17.51, the gap 2 *
  // 0.19 * 17.51 = 6.65 and the thickness half the gap. No cairo context is needed because there
  // is no prefix letter.
  digiline_st l = {};
  strcpy(l.text, " 12.3");
  ASSERT_EQ(DDPrepareLine(nullptr, &l, 100, 0.19), 0);
  EXPECT_EQ(l.count, 4);
  EXPECT_NEAR(l.seg, 17.51, 0.01);
  EXPECT_NEAR(l.gap, 6.65, 0.01);
  EXPECT_NEAR(l.thick, 3.33, 0.01);
  EXPECT_EQ(l.unit_size, 10);
  EXPECT_NEAR(4 * l.seg + 3 * l.gap + 1.5 * l.gap, 100.0, 1e-9);
  EXPECT_EQ(l.marks[2], '.');
}

TEST(DialLine, CellLimitsAndMarks) {
  // Twelve cells are the most a line may have, and a text without a single cell is refused,
  // whether empty or made of marks. The marks ':', '|' and 'd' take room of their own; '.' and 'x'
  // do not. So "1:|d2" has two cells and three wide marks, giving 100 / (2 + 0.38 * 5.5) = 24.4.
  struct {
    const char *text;
    int rc, cells, wide;
  } cases[] = {
      {"888888888888", 0, 12, 0}, {"8888888888888", -1, 0, 0}, {"", -1, 0, 0},   {"...", -1, 0, 0},
      {"12:34", 0, 4, 1},         {"12|34", 0, 4, 1},          {"8x8", 0, 2, 0}, {"1:|d2", 0, 2, 3},
  };
  for (auto &c : cases) {
    digiline_st l = {};
    strcpy(l.text, c.text);
    EXPECT_EQ(DDPrepareLine(nullptr, &l, 100, 0.19), c.rc) << c.text;
    if (c.rc != 0) continue;
    EXPECT_EQ(l.count, c.cells) << c.text;
    // Each wide mark widens the layout budget by one cell's share.
    double D = 0.5 + c.cells + c.wide;
    EXPECT_NEAR(l.seg, 100 / (c.cells + 2 * 0.19 * D), 1e-9) << c.text;
  }
  // The clock swaps ':' and '|' while it runs. Both must cost the same width, or the digits would
  // jump at each swap.
  digiline_st a = {}, b = {};
  strcpy(a.text, "12:34");
  strcpy(b.text, "12|34");
  DDPrepareLine(nullptr, &a, 120, 0.25);
  DDPrepareLine(nullptr, &b, 120, 0.25);
  EXPECT_EQ(a.seg, b.seg);
  EXPECT_EQ(a.marks[1], ':');
  EXPECT_EQ(b.marks[1], '|');
  digiline_st last = {};
  strcpy(last.text, "1.:d");  // several marks after one cell: the last one stays
  DDPrepareLine(nullptr, &last, 100, 0.19);
  EXPECT_EQ(last.marks[0], 'd');
}

TEST(DialLine, PrefixesReserveTheLetterWidth) {
  // The tiny surface serves to supply a context for texts that begin with a letter; nothing drawn
  // on it is read back.
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t *cr = cairo_create(s);
  digiline_st n = {}, star = {}, w = {}, plain = {};
  strcpy(n.text, "N12");
  strcpy(star.text, "*12");
  strcpy(w.text, "W12");
  strcpy(plain.text, "12");
  DDPrepareLine(cr, &n, 90, 0.19);
  DDPrepareLine(cr, &star, 90, 0.19);
  DDPrepareLine(cr, &w, 90, 0.19);
  DDPrepareLine(cr, &plain, 90, 0.19);
  EXPECT_GT(n.w_width, 0);
  // A hemisphere letter and the '*' placeholder reserve the same width, so the digits stay put
  // when a value arrives or goes stale. W is set at 0.8 of the size of N, and a text without a
  // prefix leaves its digits the whole width.
  EXPECT_EQ(n.w_width, star.w_width);
  EXPECT_EQ(n.prefix[0], 'N');
  EXPECT_EQ(star.prefix[0], '*');
  EXPECT_DOUBLE_EQ(w.prefix_size, 0.8 * n.prefix_size);
  EXPECT_EQ(plain.prefix[0], 0);
  EXPECT_LT(n.seg, plain.seg);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

TEST(DialLine, SegmentMasks) {
  // The two tables run in step, thirteen characters against thirteen masks, so an addition to one
  // needs its partner at the same place in the other. The loop stops at the terminator, so the
  // final blank is tested too and must light nothing.
  const char *chars = "0123456789-F ";
  const int masks[] = {119, 36, 94, 110, 45, 107, 123, 38, 127, 111, 8, 27, 0};
  for (int i = 0; chars[i]; i++) EXPECT_EQ(DDSegmentMask(chars[i]), masks[i]) << chars[i];
}

// ---- Number texts ----

TEST(DialNumbers, AuxRoundValTable) {
  // An 'x' before the last digit means a whole number: "56x7" reads 567. Past the limit the tenths
  // are dropped from the display, so 45.6 with limit 30 becomes 46 and " 4x6". The rounding comes
  // first: 29.96 turns into 30 and leaves the decimal form, while 5 at limit 5 still keeps it.
  // Values such as 567.8 and -12.7 lose their fraction instead of rounding up. Positive numbers
  // below 100 start with a blank where a minus sign would stand.
  struct {
    double v;
    int limit;
    const char *text;
  } cases[] = {
      {5.44, 99, " 5.4"},  {12.345, 99, "12.3"}, {99.44, 99, " 9x9"},  {123.56, 99, "12x3"},
      {567.8, 99, "56x7"}, {29.96, 30, " 3x0"},  {45.6, 30, " 4x6"},   {12.345, 10, " 1x2"},
      {-3.25, 30, "-3.2"}, {-9.96, 30, "-10.0"}, {-12.7, 30, "-1x2"},  {99.5, 99, " 10x0"},
      {0.05, 30, " 0.1"},  {5, 5, " 5.0"},       {150, 200, "15x0"},
  };
  for (auto &c : cases) {
    char text[24];
    auxRoundVal(c.v, c.limit, text);
    EXPECT_STREQ(text, c.text) << c.v << " limit " << c.limit;
  }
}

TEST(DialNumbers, ValuesBeyondTheIntegerRangeAreNotConverted) {
  // The whole part of such a value has far more than 12 cells: the read-out cannot show it.
  for (double v : {3e12, -3e12, 1e300, -1e300}) {
    // Converting a double to an integer type that cannot hold it is undefined in C++, so such
    // values need their own path. 3e12 has thirteen digits, one more than the line can hold, and
    // DialTextFits has to refuse whatever text comes out.
    char text[24];
    auxRoundVal(v, 30, text);
    EXPECT_FALSE(DialTextFits(text)) << v << " gave " << text;
  }
  char text[24];
  auxRoundVal(NAN, 30, text);
  EXPECT_FALSE(DialTextFits(text));
  // Three thousand million is beyond a 32-bit int but has ten digits, so it must still be shown in
  // full.
  auxRoundVal(3e9, 30, text);
  EXPECT_STREQ(text, "300000000x0");
  auxRoundVal(-3e9, 30, text);
  EXPECT_STREQ(text, "-300000000x0");
}

// ---- Catalogue ----

TEST(DialCatalogue, Lookups) {
  EXPECT_EQ(findDialByName("sog"), 6);
  EXPECT_EQ(findDialByName("Sog"), 6);
  EXPECT_EQ(findDialByName("SOG"), 6);
  // Section headers carry an empty name, as row 0 shows, so an empty search text must be refused
  // up front and not match the first header.
  EXPECT_EQ(findDialByName(""), -1);
  EXPECT_EQ(findDialByName(nullptr), -1);
  EXPECT_EQ(findDialByName("NOPE"), -1);
  EXPECT_STREQ(getDialName(0), "");
  EXPECT_STREQ(getDialInfo(0), "---------- GPS & Position ----------");
  // Row 40 is the end mark with null texts and width 0. Indices outside the table on either side
  // answer in the same way, so a caller can test for null without knowing the size.
  EXPECT_EQ(getDialName(40), nullptr);
  EXPECT_EQ(getDialInfo(40), nullptr);
  EXPECT_EQ(getDialWidth(40), 0);
  for (int i : {41, -1}) {
    EXPECT_EQ(getDialName(i), nullptr);
    EXPECT_EQ(getDialInfo(i), nullptr);
    EXPECT_EQ(getDialWidth(i), 0);
  }
  EXPECT_EQ(getDialWidth(4), 18);
  // Looking each name up again must lead back to its own row, which proves that no two dials share
  // a name even when case is ignored. The 32 dials and 8 headers make up the 40 rows, so these
  // counts change with the catalogue.
  int dials = 0, headers = 0;
  for (int i = 0; i < 40; i++) {
    if (getDialKind(i) == DIAL_K_NONE) {
      headers++;
      EXPECT_EQ(strlen(getDialInfo(i)), 36u) << i;
      EXPECT_EQ(findDialByName(getDialInfo(i)), -1);
    } else {
      dials++;
      EXPECT_EQ(findDialByName(getDialName(i)), i);
    }
  }
  EXPECT_EQ(dials, 32);
  EXPECT_EQ(headers, 8);
}

TEST(DialCatalogue, EditorChoiceEntries) {
  char text[128];
  struct {
    int entry;
    const char *text;
    int row;
  } cases[] = {{0, "<empty>", -1},
               {1, "---------- GPS & Position ----------", -2},
               {2, "POS - GPS Position (Lat/Lon)", 1},
               {7, "SOG - Speed Over Ground (GPS)", 6},
               {22, "--------------- Wind ---------------", -2},
               {40, "ANCHOR - Anchor Distance/Angle (Analog)", 39}};
  for (auto &c : cases) {
    ASSERT_EQ(DialChoiceText(c.entry, text, sizeof text), 0);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(DialChoiceRow(c.entry), c.row) << c.entry;
  }
  EXPECT_EQ(DialChoiceText(41, text, sizeof text), -1);
  EXPECT_EQ(DialChoiceText(-1, text, sizeof text), -1);
  EXPECT_EQ(DialChoiceRow(41), -2);
  EXPECT_EQ(DialChoiceRow(-1), -2);
}

// ---- Dial rules ----

class DialRules : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&conf, 0, sizeof conf);
    nmeaConfSetDefaults(&conf);
    // The units are pinned after the defaults are loaded, so the expected texts do not depend on
    // them. With these, speeds come out in KTS, depths in M, distances in NM, bearings as True and
    // times in 24H.
    conf.SU = 3, conf.DU = 1, conf.LU = 1, conf.CU = 2, conf.CMU = 1, conf.TU = 1, conf.PU = 2;
    memset(&ship, 0, sizeof ship);
    ASSERT_EQ(shipInit(&ship, &conf), 0);
    // An item is fresh when its time stamp is at most a few seconds behind this clock. A stamp of
    // 0 is 1000 behind and so stale, and moving the clock on by 20 makes a fresh item stale as
    // well.
    ship.now = 1000;
    ship.timeout = 10;
  }
  void TearDown() override {
    // The fixture owns the states made by dial(). Their contents are released before the objects,
    // and the ship goes last.
    for (auto *d : dials) {
      DialStateFree(d);
      delete d;
    }
    shipFree(&ship);
  }
  dial_state_st *dial(const char *name, int zone = 0, const char *zoneText = "GMT") {
    auto *d = new dial_state_st;
    // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(DialStateInit(d, findDialByName(name), zone, zoneText), 0);
    dials.push_back(d);
    return d;
  }
  // The stamp is taken from the present clock, so an item has to be freshened again once a test
  // has moved the clock past the timeout.
  void fresh(int item) { ship.items[item].time = ship.now; }
  void stale(int item) { ship.items[item].time = 0; }
  // One feed under the mutex, as the timer does: true when the dial redraws.
  bool feed(dial_state_st *d) {
    // The result is kept until after the unlock, so that no path leaves the mutex held for the
    // next feed.
    shipLock(&ship);
    bool r = DialProcess(d, &ship, &conf, &env, &out) == 1;
    shipUnlock(&ship);
    return r;
  }
  // The picture after a feed; a change of units alone shows at the next redraw, so it is asked for.
  void show(dial_state_st *d) {
    if (!feed(d)) picture(d);
  }
  std::string text(int line = 0) { return out.lines[line].text; }
  std::string unit(int line = 0) { return out.lines[line].unit; }
  void picture(dial_state_st *d) { DialOutput(d, &conf, &env, &out); }

  nmea_conf_st conf;
  ship_st ship;
  // No palette is needed here, since these tests look at texts, units and angles and not at
  // colours.
  dial_env_st env = {nullptr, 0, 1, 0};
  // One output is shared by all dials of a test, so it holds the picture of whichever dial was
  // drawn last; check it before feeding another one.
  dial_out_st out;
  std::vector<dial_state_st *> dials;
};

TEST_F(DialRules, FedOnlyUnderTheMutex) {
  dial_state_st *d = dial("SOG");
  ship.sog = 18.52;
  fresh(SHIP_I_SOG);
  // The value is fresh and would redraw, so the 0 comes from the missing lock alone. The ship
  // keeps speed in km/h: 18.52 / 1.852 = 10.0 knots.
  EXPECT_EQ(DialProcess(d, &ship, &conf, &env, &out), 0);
  EXPECT_TRUE(feed(d));
  EXPECT_EQ(text(), "10.0");
}

TEST_F(DialRules, SpeedStaleAndBack) {
  dial_state_st *d = dial("SOG");
  picture(d);
  EXPECT_EQ(text(), "--x-");
  EXPECT_EQ(unit(), "KTS");
  EXPECT_STREQ(out.caption, "SOG");
  EXPECT_FALSE(feed(d));  // never set: no redraw
  ship.sog = 18.52;
  fresh(SHIP_I_SOG);
  EXPECT_TRUE(feed(d));
  EXPECT_EQ(text(), "10.0");
  // Going stale draws the dashes once; further stale feeds draw nothing. The first fresh value
  // afterwards must redraw even though it lies just 0.02 km/h from the one shown before, or the
  // dashes would stay.
  ship.now += 20;
  EXPECT_TRUE(feed(d));
  EXPECT_EQ(text(), "--x-");
  EXPECT_EQ(unit(), "KTS");
  EXPECT_FALSE(feed(d));
  ship.sog = 18.5;
  fresh(SHIP_I_SOG);
  EXPECT_TRUE(feed(d));
  EXPECT_EQ(text(), "10.0");
  struct {
    double kmh;
    const char *text;
  } cases[] = {{185.2, "10x0"}, {99.4 * 1.852, " 9x9"}, {99.5 * 1.852, " 10x0"}};
  for (auto &c : cases) {
    ship.sog = c.kmh;
    ASSERT_TRUE(feed(d));
    EXPECT_EQ(text(), c.text) << c.kmh;
  }
}

TEST_F(DialRules, SlowDriftAddsUpPastTheThreshold) {
  dial_state_st *d = dial("STW");
  fresh(SHIP_I_STW);
  ship.stw = 10;
  ASSERT_TRUE(feed(d));
  // Changes are measured from the last drawn value and not from the last fed one. A drift of 0.10
  // km/h is too small and 0.15 is enough, so every third step of 0.05 redraws. Measured between
  // feeds, no step would ever pass and the dial would lag without end.
  std::vector<int> redraws;
  for (int i = 1; i <= 9; i++) {
    ship.stw = 10 + 0.05 * i;
    if (feed(d)) redraws.push_back(i);
  }
  EXPECT_EQ(redraws, (std::vector<int>{3, 6, 9}));
}

TEST_F(DialRules, DepthsInMetresAndFeet) {
  dial_state_st *d = dial("DBS");
  fresh(SHIP_I_DBS);
  struct {
    int DU;
    double m;
    const char *text, *unit;
  } cases[] = {{2, 2.0, " 6.6", "Ft"}, {2, 3.2, " 1x1", "Ft"}, {1, 3.2, " 3.2", "M"}, {1, 31.7, " 3x2", "M"},
               {7, 5.0, " 0.0", ""}};
  for (auto &c : cases) {
    conf.DU = c.DU;
    ship.dbs = c.m;
    show(d);
    EXPECT_EQ(text(), c.text) << c.m;
    EXPECT_EQ(unit(), c.unit) << c.m;
  }
  // A shallow reading after a stale period is shown, not left as dashes.
  dial_state_st *k = dial("DBK");
  conf.DU = 1;
  ship.dbk = 0.05;
  fresh(SHIP_I_DBK);
  ASSERT_TRUE(feed(k));
  EXPECT_EQ(text(), " 0.1");
}

TEST_F(DialRules, BearingsWholeDegreesAndCompassUnit) {
  dial_state_st *d = dial("COG");
  // 359.6 rounds to 360, which has to read 000. In magnetic mode the course comes from its own
  // field, cog_mag, while the bearing to the next waypoint is computed: 350 + 15 = 365, shown as
  // 005. The waypoint number joins the caption once the bearing is fresh.
  ship.cog = 359.6;
  ship.cog_mag = 10.2;
  fresh(SHIP_I_COG);
  fresh(SHIP_I_COGM);
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "000d");
  EXPECT_EQ(unit(), "True");
  EXPECT_FALSE(feed(d));
  conf.CMU = 2;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "010d");
  EXPECT_EQ(unit(), "Mag.");
  dial_state_st *b = dial("BTN");
  picture(b);
  EXPECT_STREQ(out.caption, "BTN");
  ship.btn = 350;
  ship.variation = 15;
  ship.nav_active = 3;
  fresh(SHIP_I_BTN);
  ASSERT_TRUE(feed(b));
  EXPECT_EQ(text(), "005d");
  EXPECT_EQ(unit(), "Mag.");
  EXPECT_STREQ(out.caption, "BTN [3]");
}

TEST_F(DialRules, CrossTrackSideChangeRedrawsTheCue) {
  dial_state_st *d = dial("XTE");
  fresh(SHIP_I_XTE);
  // The sign picks the triangle and the size picks the number: 2.5 m is 8.2 ft and 12.5 m is 41
  // ft, shown without tenths.
  ship.xte = -2.5;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "> 8.2");
  EXPECT_EQ(unit(), "ft");
  ship.xte = -12.5;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "> 4x1");
  // Crossing the leg keeps the error's size but must turn the steering triangle round.
  ship.xte = 12.5;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "< 4x1");
  // A tenth of a metre more on the same side is below the threshold, so nothing is redrawn. An
  // error too large to show reads X0FF, which differs from the dashes of a stale one.
  ship.xte = 12.6;
  EXPECT_FALSE(feed(d));
  ship.xte = 200000;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "X0FF");
  ship.now += 20;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "X--x-");
}

TEST_F(DialRules, DistancesWithTheSmallDistanceSwitch) {
  fresh(SHIP_I_DTN);
  ship.nav_active = 2;
  struct {
    int LU;
    double m;
    // Below 0.2 of a nautical or statute mile, and below one kilometre, the dial changes to feet
    // or metres. 0.2 NM is 370.4 m, so that distance still reads in NM while 370.3 m gives 1214
    // ft.
    const char *text, *unit;
  } cases[] = {{1, 1852, " 1.0", "NM"},   {1, 370, "121x3", "ft"}, {1, 370.4, " 0.2", "NM"}, {1, 370.3, "121x4", "ft"},
               {2, 321.0, "105x3", "ft"}, {3, 999, "99x9", "m"},   {3, 1500, " 1.5", "Km"}, {4, 45, " 4x5", "m"}};
  for (auto &c : cases) {
    // A new dial for each case, because 370.4 and 370.3 lie too close together for one dial to be
    // sure to redraw.
    dial_state_st *d = dial("DTN");
    conf.LU = c.LU;
    ship.dtn = c.m;
    ASSERT_TRUE(feed(d));
    EXPECT_EQ(text(), c.text) << c.m;
    EXPECT_EQ(unit(), c.unit) << c.m;
    EXPECT_STREQ(out.caption, "DTN [2]");
  }
  dial_state_st *a = dial("ANCHOR");
  conf.LU = 1;
  ship.anchor_dist = 45;
  fresh(SHIP_I_ANCDIST);
  ASSERT_TRUE(feed(a));
  EXPECT_EQ(text(), "14x7");
  EXPECT_EQ(unit(), "ft");
  dial_state_st *o = dial("ODO");
  picture(o);
  EXPECT_EQ(text(), "--x-");
  // Half a metre is not enough to replace the dashes. No time stamp is set for the log, so its
  // value alone decides: 1852 * 3.5 m is 3.5 NM.
  ship.odo = 0.5;
  EXPECT_FALSE(feed(o));
  ship.odo = 1852 * 3.5;
  ASSERT_TRUE(feed(o));
  EXPECT_EQ(text(), " 3.5");
}

TEST_F(DialRules, TimesToGoAndArrivals) {
  dial_state_st *d = dial("ETEN");
  fresh(SHIP_I_ETE);
  struct {
    int s;
    const char *text, *unit;
  } cases[] = {{600, "10:00", "M:S"}, {601, "00:10", "H:M"}, {172801, "2:00:00", "D:H:M"}};
  for (auto &c : cases) {
    ship.ete = c.s;
    ASSERT_TRUE(feed(d));
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(unit(), c.unit);
  }
  dial_state_st *a = dial("ETAN", 3600, "GMT+1");
  picture(a);
  EXPECT_STREQ(out.caption, "ETA NEXT (GMT+1)");
  fresh(SHIP_I_ETE);
  fresh(SHIP_I_TIME);
  ship.day_sec = 22 * 3600 + 50 * 60;  // 23:50 local
  // Twenty minutes after 23:50 is ten past midnight, so the unit carries the day count. The zone
  // offset must be added before the day is worked out: in GMT the arrival at 23:10 is still today.
  ship.ete = 20 * 60;
  ASSERT_TRUE(feed(a));
  EXPECT_EQ(text(), "00:10");
  EXPECT_EQ(unit(), "[+1D] 24H");
  // Ten seconds of change are tolerated and eleven redraw. The later step of 11 is there to force
  // a redraw, so that the change to the 12-hour form becomes visible.
  ship.ete += 10;
  EXPECT_FALSE(feed(a));
  ship.ete += 1;
  EXPECT_TRUE(feed(a));
  conf.CU = 1;
  ship.ete += 11;
  ASSERT_TRUE(feed(a));
  EXPECT_EQ(unit(), "[+1D] AM");
}

TEST_F(DialRules, ClockTwelveHourAndStoppedClock) {
  dial_state_st *d = dial("TDAY");
  picture(d);
  EXPECT_EQ(text(), "--|--");
  EXPECT_STREQ(out.caption, "Clock (GMT)");
  conf.CU = 1;
  fresh(SHIP_I_TIME);
  struct {
    int sec;
    const char *text, *unit;
  } cases[] = {{30 * 60, "00|30", "AM"}, {12 * 3600 + 30 * 60 + 1, "12:30", "PM"}, {13 * 3600 + 5 * 60, "01|05", "PM"}};
  for (auto &c : cases) {
    ship.day_sec = c.sec;
    ASSERT_TRUE(feed(d));
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(unit(), c.unit);
  }
  env.CF = 2;
  ship.day_sec += 2;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "01:05");
  // The ship's clock does not move here, so the item stays fresh and age cannot bring up the
  // dashes. They come from feeding the same time of day over and over: nineteen feeds draw
  // nothing, the twentieth draws dashes and the next one brings the time back.
  for (int i = 1; i < 20; i++) EXPECT_FALSE(feed(d)) << i;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "--|--");
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "01:05");
}

TEST_F(DialRules, RateOfTurnAndWaterTemperature) {
  dial_state_st *d = dial("ROT");
  fresh(SHIP_I_ROT);
  ship.rot = -4.6;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "L005");
  // 1.8 away from the drawn -4.6 is too little, 2.4 is enough. The letter gives the side, and a
  // rate that rounds to zero shows '*' in its place.
  ship.rot = -6.4;
  EXPECT_FALSE(feed(d));
  ship.rot = -7;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "L007");
  ship.rot = 0.2;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(), "*000");
  dial_state_st *w = dial("WTEMP");
  conf.TU = 2;
  fresh(SHIP_I_WTEMP);
  // 18.4 C is 65.1 F. The redraw threshold is applied to the Celsius value: 0.19 is ignored and
  // 0.2 redraws.
  ship.water_temp = 18.4;
  ASSERT_TRUE(feed(w));
  EXPECT_EQ(text(), " 65d");
  EXPECT_EQ(unit(), "F");
  ship.water_temp = 18.59;
  EXPECT_FALSE(feed(w));
  ship.water_temp = 18.6;
  EXPECT_TRUE(feed(w));
}

TEST_F(DialRules, PositionNoGpsAndNoFix) {
  dial_state_st *d = dial("POS");
  picture(d);
  EXPECT_EQ(text(0), "* --d--.---m");
  EXPECT_STREQ(out.caption, "No GPS Data");
  conf.PU = 1;
  // Two stamps tell the states apart. Neither fresh means no GPS data; messages without a position
  // mean no fix, drawn as zeros; both fresh give the position.
  fresh(SHIP_I_POSMSG);
  fresh(SHIP_I_POS);
  ship.lat = 5.5, ship.lon = -0.5;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(0), "N 05.50000d");
  EXPECT_EQ(text(1), "W000.50000d");
  EXPECT_STREQ(out.caption, "Position");
  stale(SHIP_I_POS);
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(0), "S 00.00000d");
  EXPECT_EQ(text(1), "W000.00000d");
  EXPECT_STREQ(out.caption, "No Fix");
  conf.PU = 2;
  fresh(SHIP_I_POS);
  // The fraction of a degree becomes minutes: 0.11872 * 60 = 7.123 and 0.075 * 60 = 4.500.
  // Latitude has two degree digits after a blank and longitude three, so both lines keep the same
  // number of cells.
  ship.lat = 48.11872, ship.lon = 11.075;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(text(0), "N 48d07.123m");
  EXPECT_EQ(text(1), "E011d04.500m");
}

TEST_F(DialRules, AnalogNeedlesAndThresholds) {
  dial_state_st *d = dial("COGA");
  picture(d);
  EXPECT_EQ(out.angle, 0);
  EXPECT_EQ(text(), "--x-");
  fresh(SHIP_I_COG);
  struct {
    double angle;
    bool redraw;
  } steps[] = {{359.8, true}, {0.1, false}, {1.0, true}, {10.0, true}, {9.8, false}, {9.4, true}};
  for (auto &s : steps) {
    ship.cog = s.angle;
    EXPECT_EQ(feed(d), s.redraw) << s.angle;
  }
  EXPECT_DOUBLE_EQ(out.angle, 9.4);
  EXPECT_STREQ(out.caption, "COG[T]");
  EXPECT_EQ(text(), "--x-");  // the speed is still stale
  dial_state_st *a = dial("AWA");
  fresh(SHIP_I_AWA);
  // Angles to port are negative in the ship and become 360 - 30 = 330 on the dial. The rudder
  // needle hangs at 180 and moves two degrees for each degree of rudder, against its sign: 180 - 2
  // * 10 = 160. Stale data puts it back in the middle.
  ship.awa = -30;
  ASSERT_TRUE(feed(a));
  EXPECT_DOUBLE_EQ(out.angle, 330);
  EXPECT_EQ(out.style, 2);
  dial_state_st *r = dial("RDA");
  picture(r);
  EXPECT_EQ(out.angle, 180);
  EXPECT_EQ(out.has_line, 0);
  fresh(SHIP_I_RUDDER);
  ship.rudder = 10;
  ASSERT_TRUE(feed(r));
  EXPECT_DOUBLE_EQ(out.angle, 160);
  ship.rudder = 10.4;
  EXPECT_FALSE(feed(r));
  ship.rudder = 10.5;
  EXPECT_TRUE(feed(r));
  stale(SHIP_I_RUDDER);
  ASSERT_TRUE(feed(r));
  EXPECT_EQ(out.angle, 180);
}

TEST_F(DialRules, SatellitesRedrawOnlyWhenTheyChange) {
  dial_state_st *d = dial("GPSSAT");
  EXPECT_EQ(DialOutput(d, &conf, &env, &out), 0);
  sat_st sats[2] = {{7, 90, 0, 40, 1}, {12, 200, 90, 0, 1}};
  ship.sats = sats;
  ship.nsats = 2;
  fresh(SHIP_I_SATS);
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(out.nsats, 2);
  EXPECT_FALSE(feed(d));
  // The same satellites in another order count as a change.
  std::swap(sats[0], sats[1]);
  EXPECT_TRUE(feed(d));
  ship.now += 20;
  ASSERT_TRUE(feed(d));
  EXPECT_EQ(out.nsats, 0);
  EXPECT_FALSE(feed(d));
  // The array lives on this test's stack, so the ship must let go of it before TearDown passes the
  // ship to shipFree.
  ship.sats = nullptr;
  ship.nsats = 0;
}

// ---- Layouts ----

TEST(DialLayout, RoundTripKeepsEmptyCellsAndLimits) {
  std::string xml = "<CFrameSet>";
  // The input exceeds the limits on purpose: more frames, and a sixth dial in each row, than a
  // layout keeps. It also mixes upper and lower case, an unknown dial name and a flag that is
  // neither yes nor no.
  for (int w = 0; w < 11; w++) {
    xml += "<CDialFrame name=\"W" + std::to_string(w) + "\" geometry=\"1:2:300:200:0:" + (w == 1 ? "1" : "0") +
           "\" ontop=\"YES\" cycle=\"yes\" transparent=\"maybe\">";
    for (int r = 0; r < 6; r++)
      xml += "<DialRow><Dial name=\"sog\"/><Dial/><Dial name=\"Cog\"/><Dial name=\"gone\"/><Dial name=\"DBT\"/>"
             "<Dial name=\"XTE\"/></DialRow>";
    xml += "</CDialFrame>";
  }
  xml += "<CDialFrame geometry=\"1:2:3:4:5\"/></CFrameSet>";
  mxml_node_t *doc = mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK);
  ASSERT_NE(doc, nullptr);
  // Static storage starts out zeroed, which lets the memcmp below compare whole layouts, unused
  // frames included.
  static dial_layout_st layout, again;
  ASSERT_EQ(DialLayoutLoad(&layout, doc), 0);
  mxmlDelete(doc);
  ASSERT_EQ(layout.count, 10);
  // The unknown name becomes an empty cell and keeps its column, so the DBT after it does not move
  // to the left. On saving, it turns into a bare Dial element and the other names take the
  // catalogue's spelling.
  const int row[5] = {6, -1, 7, -1, 19};
  for (int r = 0; r < DIAL_ROWS; r++)
    for (int c = 0; c < DIAL_COLS; c++) EXPECT_EQ(layout.frames[3].cells[r][c], row[c]);
  EXPECT_TRUE(layout.frames[0].ontop);
  EXPECT_TRUE(layout.frames[0].cycle);
  EXPECT_FALSE(layout.frames[0].transparent);
  EXPECT_EQ(layout.frames[1].geometry[5], 1);
  mxml_node_t *set = mxmlNewElement(MXML_NO_PARENT, "CFrameSet");
  ASSERT_EQ(DialLayoutSave(&layout, set), 0);
  char *saved = mxmlSaveAllocString(set, MXML_NO_CALLBACK);
  for (char *c = saved; *c; c++)
    if (*c == '\n') *c = ' ';  // the writer wraps long lines
  EXPECT_NE(strstr(saved, "<DialRow><Dial name=\"SOG\" /><Dial /><Dial name=\"COG\" /><Dial /><Dial name=\"DBT\" /></DialRow>"),
            nullptr)
      << saved;
  ASSERT_EQ(DialLayoutLoad(&again, set), 0);
  EXPECT_EQ(memcmp(&layout, &again, sizeof layout), 0);
  free(saved);
  mxmlDelete(set);
  mxml_node_t *text = mxmlNewOpaque(MXML_NO_PARENT, "x");
  EXPECT_EQ(DialLayoutLoad(&layout, text), -1);
  mxmlDelete(text);
  // Six numbers make a geometry. With five it is ignored, but the frame itself is kept and gets
  // the default name.
  mxml_node_t *five = mxmlLoadString(nullptr, "<CFrameSet><CDialFrame geometry=\"1:2:3:4:5\"/></CFrameSet>",
                                     MXML_OPAQUE_CALLBACK);
  ASSERT_EQ(DialLayoutLoad(&layout, five), 0);
  EXPECT_EQ(layout.frames[0].has_geometry, 0);
  EXPECT_STREQ(layout.frames[0].name, "Instruments");
  mxmlDelete(five);
}

// ---- Pane pictures ----

uint32_t pixel(cairo_surface_t *s, int x, int y) {
  // Cairo may hold back drawing, so the surface is flushed before its memory is read. The stride
  // is in bytes and can be wider than the row of pixels.
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  return *(const uint32_t *)(d + y * cairo_image_surface_get_stride(s) + 4 * x);
}

uint32_t argb(const rgb_st &c) {
  // Opaque colours as cairo stores them (premultiplied, 0xAARRGGBB).
  auto b = [](float v) { return (uint32_t)lround(v * 255); };
  return 0xff000000u | b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

bool near(uint32_t a, uint32_t b) {
  // Each of the four channels may differ by 2, which allows for rounding when colours are
  // converted and blended.
  for (int k = 0; k < 32; k += 8)
    if (abs((int)((a >> k) & 0xff) - (int)((b >> k) & 0xff)) > 2) return false;
  return true;
}

TEST(DialPane, PalettesAtKnownPlaces) {
  ASSERT_EQ(PaletteCOMInit(), 0);
  nmea_conf_st conf;
  nmeaConfSetDefaults(&conf);
  int cells[DIAL_ROWS][DIAL_COLS];
  for (auto &r : cells)
    for (int &c : r) c = -1;
  // Widths follow the catalogue: 560 * 10 / 28 = 200 for SOG and 560 * 18 / 28 = 360 for GPSSAT.
  // Heights are 400 * 40 / 100 = 160 and 400 * 60 / 100 = 240.
  cells[0][0] = findDialByName("SOG");
  cells[0][1] = findDialByName("GPSSAT");
  cells[1][0] = findDialByName("AWA");
  for (int p = 0; p < 4; p++) {
    rgb_st *pal = PalettesCOM.palettes[p];
    dial_env_st env = {pal, p, 1, 0};
    static dial_pane_draw_st pane;
    ASSERT_EQ(DialPaneDrawInit(&pane, cells, 560, 400, &conf, &env, 0, "GMT"), 0);
    // Row 0 holds two dials (proportion 40), row 1 one (60); widths 10:18 in row 0.
    EXPECT_EQ(pane.cells[0][0].w, 200);
    EXPECT_EQ(pane.cells[0][1].w, 360);
    EXPECT_EQ(pane.cells[0][0].h, 160);
    EXPECT_EQ(pane.cells[1][0].h, 240);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 400);
    DialPaneDrawBlit(&pane, s);
    EXPECT_TRUE(near(pixel(s, 0, 0), argb(pal[2]))) << "border, palette " << p;
    EXPECT_TRUE(near(pixel(s, 10, 10), argb(pal[1]))) << "background, palette " << p;
    // The starboard sector of the wind dial at 75 degrees, the port one at 285 (the face is as wide
    // as the dial, so its top and bottom lie outside a wide cell).
    const dial_pane_cell_st &w = pane.cells[1][0];
    // For a cell 560 wide, lw is 6.6, R is 263.2 and rs 218.4, a radius inside the coloured ring.
    // At 75 degrees that is about 57 pixels above the centre, within the half height of 120.
    double lw = w.w / 100.0 + 1, R = 0.47 * w.w, rs = R - (2.8 * lw + 0.1 * R);
    int sx = (int)lround(w.x + w.w / 2.0 + rs * sin(75 * M_PI / 180)), sy = (int)lround(w.y + w.h / 2.0 - rs * cos(75 * M_PI / 180));
    int px = (int)lround(w.x + w.w / 2.0 - rs * sin(75 * M_PI / 180));
    uint32_t stbd = pixel(s, sx, sy), port = pixel(s, px, sy);
    // Comparing green with red, and not with a fixed colour, lets one check serve all four
    // palettes.
    EXPECT_GT((stbd >> 8) & 0xff, (stbd >> 16) & 0xff) << "green on starboard, palette " << p;
    EXPECT_GT((port >> 16) & 0xff, (port >> 8) & 0xff) << "red on port, palette " << p;
    cairo_surface_destroy(s);
    DialPaneDrawFree(&pane);
  }
  PaletteCOMFree();
}

}  // namespace
