// Texts of the status fields and labels, and the on-chart overlay measures.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include "base/units.h"
#include "uirules/statustext.h"

namespace {

// Checks the wording of the status fields, the chart limits and the overlay sizes, mostly through
// tables of inputs and expected results. Position and distance texts are compared with what the
// shared unit formatters give for the same input, so those layouts are not spelled out here. Other
// texts are written as literals, with '@' standing for the degree sign until Deg replaces it.
const char *kDeg = "\xc2\xb0";

std::string Deg(const char *fmt) {
  std::string s(fmt);
  // The replacement holds no '@', so each pass removes one and the loop ends.
  size_t p;
  while ((p = s.find('@')) != std::string::npos) s.replace(p, 1, kDeg);
  return s;
}

TEST(StatusText, PositionFieldForPointerPositions) {
  // The minute and second marks are empty, so the reference text carries the degree sign alone, as
  // the field must.
  const coord_marks_st marks = {kDeg, "", ""};
  struct {
    double lon, lat;
    int style;
  } cases[] = {{-70.25, 41.5, 1}, {-70.25, 41.5, 2}, {151.2093, -33.8688, 3}, {0, 0, 2}, {179.99, -84.9, 2}};
  for (auto &c : cases) {
    char got[64], pair[64];
    // A size of 41 leaves room for 40 bytes and the terminator; the degree sign takes two of those
    // bytes in UTF-8.
    StatusPositionText(got, 41, c.style, c.lon, c.lat);
    ASSERT_EQ(LL2String2(pair, sizeof pair, c.style, &marks, 0, c.lon, c.lat), 0);
    EXPECT_EQ(std::string(got), " " + std::string(pair)) << c.lon << " " << c.lat;
    EXPECT_LE(strlen(got), 40u);
    EXPECT_EQ(strchr(got, '\''), nullptr) << got;  // degree sign only
    EXPECT_NE(strstr(got, kDeg), nullptr) << got;
  }
  // The buffer starts non-empty to prove that an unknown longitude or latitude clears it rather
  // than leaving the old position standing.
  char got[64] = "x";
  StatusPositionText(got, 41, 2, STATUS_UNKNOWN, 41.5);
  EXPECT_STREQ(got, "");
  strcpy(got, "x");
  StatusPositionText(got, 41, 2, -70.0, STATUS_UNKNOWN);
  EXPECT_STREQ(got, "");
}

TEST(StatusText, LatitudeAndLongitudeLabels) {
  char lat[64], lon[64];
  StatusLatText(lat, sizeof lat, 1, 41.5);
  StatusLonText(lon, sizeof lon, 1, -70.25);
  EXPECT_NE(strchr(lat, 'N'), nullptr) << lat;
  EXPECT_NE(strchr(lon, 'W'), nullptr) << lon;
  EXPECT_NE(strstr(lat, "41"), nullptr) << lat;
  EXPECT_NE(strstr(lon, "70"), nullptr) << lon;
  StatusLatText(lat, sizeof lat, 1, STATUS_UNKNOWN);
  StatusLonText(lon, sizeof lon, 1, STATUS_UNKNOWN);
  EXPECT_STREQ(lat, "");
  EXPECT_STREQ(lon, "");
}

TEST(StatusText, BearingRoundsWrapsAndAddsTheVariation) {
  struct {
    double course;
    int unit;
    double var;
    const char *want;
  } cases[] = {
      {359.6, 1, 0, "000@T"}, {355, 2, 10, "005@M"}, {0.4, 1, 0, "000@T"},   {12.5, 1, 0, "013@T"},
      {-5, 1, 0, "355@T"},    {90, 2, -3, "087@M"},  {180, 1, 25, "180@T"},  {10, 2, -20, "350@M"},
      {719.7, 1, 0, "000@T"}, {45, 2, 0, "045@M"},
  };
  // Unit 1 ignores the variation (180 with 25 stays 180), while unit 2 adds it before wrapping:
  // 355 + 10 = 365 gives 005, and 10 - 20 = -10 gives 350. Rounding must also come before the
  // final wrap, or 359.6 would read 360 instead of 000.
  for (auto &c : cases) {
    char got[32];
    StatusBearingText(got, sizeof got, c.course, c.unit, c.var);
    EXPECT_EQ(std::string(got), Deg(c.want)) << c.course << " " << c.unit << " " << c.var;
  }
}

TEST(StatusText, DistanceAndBearingFromTheShip) {
  struct {
    double shipLon, shipLat, lon, lat;
    int courseUnit;
    double var;
    const char *bearing;
    double metres;
  } cases[] = {
      {0, 0, 0, 1, 1, 0, "000@T", 111120.0},    // due north one degree: 60 NM
      {0, 0, 1, 0, 1, 0, "090@T", -1},          // due east on the equator
      {0, 0, 1, 0, 2, -3, "087@M", -1},
      {10, 50, 10, 49, 1, 0, "180@T", 111120.0},
      {-179.5, 0, 179.5, 0, 1, 0, "270@T", -1},  // across the date line, westward
  };
  // The date line row runs from -179.5 to 179.5, one degree westward; a plain longitude difference
  // of +359 would point east.
  for (auto &c : cases) {
    char dist[64], bearing[32], want[64];
    ASSERT_EQ(StatusShipTexts(dist, sizeof dist, bearing, sizeof bearing, 1, c.courseUnit, c.shipLon, c.shipLat,
                              c.var, c.lon, c.lat),
              0);
    EXPECT_EQ(std::string(bearing), Deg(c.bearing)) << c.lon << " " << c.lat;
    // A length of -1 marks rows where only the bearing is compared; the others are 60 x 1852 =
    // 111120 metres.
    if (c.metres > 0) {
      Dist2String(want, sizeof want, 1, 1, c.metres);
      EXPECT_STREQ(dist, want);
      EXPECT_NE(strstr(dist, "60"), nullptr) << dist;
    }
    EXPECT_STRNE(dist, "");
  }
  // On failure both texts must be emptied, not just the return code set.
  char dist[64] = "old", bearing[32] = "old";
  EXPECT_EQ(StatusShipTexts(dist, sizeof dist, bearing, sizeof bearing, 1, 1, 0, 0, 0, STATUS_UNKNOWN, 1), -1);
  EXPECT_STREQ(dist, "");
  EXPECT_STREQ(bearing, "");
  char field[64];
  StatusShipField(field, sizeof field, "1.5NM", Deg("090@T").c_str());
  EXPECT_EQ(std::string(field), Deg("1.5NM  090@T"));
}

TEST(StatusText, ScaleAndOrientationFields) {
  struct {
    int scale;
    const char *want;
  } scales[] = {{5000, " 1:5000 (harbor)"},
                {50000, " 1:50000 (approach)"},
                {200000, " 1:200000 (coastal)"},
                {500000, " 1:500000 (general)"}};
  for (auto &c : scales) {
    char got[32];
    StatusScaleText(got, sizeof got, c.scale);
    EXPECT_STREQ(got, c.want);
  }
  char got[32];
  // The largest int has ten digits, so the compared prefix is 15 characters; the category after
  // the bracket is left open.
  StatusScaleText(got, sizeof got, 2147483647);
  EXPECT_EQ(strncmp(got, " 1:2147483647 (", 15), 0) << got;
  struct {
    double rotation;
    const char *want;
  } courses[] = {{0, " North Up"}, {10, " Course 10@ Up"}, {350.4, " Course 350@ Up"}, {-10, " Course -10@ Up"}};
  // Unlike bearings, a negative rotation keeps its sign: -10 is not turned into 350.
  for (auto &c : courses) {
    char text[48];
    StatusCourseText(text, sizeof text, c.rotation);
    EXPECT_EQ(std::string(text), Deg(c.want)) << c.rotation;
  }
}

TEST(StatusText, PositionsOffTheChart) {
  struct {
    double lon, lat, limit;
    int off;
  } cases[] = {{0, 0, 0, 0},      {180, 0, 0, 0},     {-180, 0, 0, 0},   {180.01, 0, 0, 1}, {-181, 0, 0, 1},
               {0, 85, 0, 0},     {0, 85.1, 0, 1},    {0, -85.1, 0, 1},  {0, 75.5, 75, 1},  {0, -75, 75, 0},
               {NAN, 0, 0, 1},    {0, NAN, 0, 1}};
  // Both bounds are inclusive, and a limit of 0 selects 85 degrees of latitude. NaN compares false
  // with every number, so it needs a test that does not simply ask whether a bound is exceeded.
  for (auto &c : cases) EXPECT_EQ(StatusOffChart(c.lon, c.lat, c.limit), c.off) << c.lon << " " << c.lat;
}

TEST(OverlayMeasures, FromTheClientSize) {
  struct {
    int w, h, margin, zoom, ui, info, infoShip;
  } cases[] = {
      {1280, 800, 8, 35, 45, 128, 153}, {800, 600, 6, 30, 35, 110, 110}, {1000, 700, 6, 30, 40, 110, 120},
      {1200, 900, 7, 35, 45, 120, 144}, {600, 1100, 7, 33, 44, 110, 132}, {2560, 1600, 8, 35, 45, 160, 160},
      {0, 0, 6, 30, 35, 110, 110},
  };
  // The larger side decides: 600 x 1100 expects a zoom button of 33 and a UI button of 44, 3 and 4
  // percent of 1100. Small and zero sizes stop at the minimums, large ones at the maximums.
  for (auto &c : cases) {
    EXPECT_EQ(OvlMargin(c.w, c.h), c.margin) << c.w << "x" << c.h;
    EXPECT_EQ(OvlZoomButton(c.w, c.h), c.zoom) << c.w << "x" << c.h;
    EXPECT_EQ(OvlUiButton(c.w, c.h), c.ui) << c.w << "x" << c.h;
    EXPECT_EQ(OvlInfoWidth(c.w, c.h, false), c.info) << c.w << "x" << c.h;
    // With the ship shown the width is 12 percent instead of 10, within 110 to 160; 1280 gives
    // 153.6 and expects 153, so the fraction is dropped.
    EXPECT_EQ(OvlInfoWidth(c.w, c.h, true), c.infoShip) << c.w << "x" << c.h;
  }
  // Halves go away from zero; adding 0.5 and taking the floor would turn -5.5 into -5.
  EXPECT_EQ(OvlRound(5.5), 6);
  EXPECT_EQ(OvlRound(-5.5), -6);
  EXPECT_EQ(OvlRound(7.49), 7);
}

}  // namespace
