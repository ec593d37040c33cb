// Tests of unit conversion, the distance/speed/coordinate texts, coordinate parsing and bands.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "base/units.h"

// The degree sign in UTF-8, two bytes. As a literal of its own it also ends the hex escape, which
// would otherwise swallow digits that follow, as in "12" DEG "30".
#define DEG "\xc2\xb0"

namespace {

// Every pair of every family against the units' definitions in SI (the international
// nautical mile, yard and inch; standard mercury columns). The program's tables round some
// factors (3.2808 ft/m, 33.86 hPa/inHg, 1.33 hPa/mmHg), so the bound is 0.3 %: a swapped
// unit, an inverted or misplaced factor is far outside it. Converting there and back gives
// the value again.
TEST(Units, ConversionsAgreeWithTheDefinitions) {
  const struct {
    const char *family;
    // Arguments are the result, the target unit, the source unit and the value; the target comes
    // before the source.
    int (*fn)(double *, int, int, double);
    std::vector<double> si;  // SI value of one unit, by unit code from 1
  } families[] = {
      {"distance", DistanceConvert, {1852, 1609.344, 1000, 1, 0.3048}},
      {"speed", SpeedConvert, {1 / 3.6, 0.44704, 1852 / 3600.0, 1}},
      {"depth", DepthConvert, {1, 0.3048}},
      {"small distance", SmallDistanceConvert, {0.001, 0.0254}},
      {"pressure", PressureConvert, {100, 3386.389, 133.322387415}},
  };
  for (const auto &f : families) {
    int n = (int)f.si.size();
    for (int to = 1; to <= n; to++) {
      for (int from = 1; from <= n; from++) {
        for (double value : {1.0, 37.5}) {
          // A marker no conversion here can give, so a function that returns 0 without writing is
          // caught.
          double r = -12345, back = -12345;
          ASSERT_EQ(0, f.fn(&r, to, from, value)) << f.family << " " << to << "<-" << from;
          // From nautical miles (code 1) to statute miles (code 2): 1 * 1852 / 1609.344 = 1.1508.
          double want = value * f.si[from - 1] / f.si[to - 1];
          EXPECT_NEAR(r, want, 3e-3 * want) << f.family << " " << to << "<-" << from;
          ASSERT_EQ(0, f.fn(&back, from, to, r));
          // Much tighter than the bound above: a rounded factor cancels out when the way back uses
          // its exact inverse.
          EXPECT_NEAR(back, value, 1e-9 * value) << f.family << " " << from << "<-" << to << "<-" << from;
        }
      }
    }
  }
  for (double c : {-40.0, 0.0, 37.0, 100.0}) {
    double f = 0, back = 0;
    ASSERT_EQ(0, TempConvert(&f, 2, 1, c));
    // Code 1 is Celsius and 2 Fahrenheit. -40 is the same in both, and 0 shows the offset alone.
    EXPECT_NEAR(f, c * 9 / 5 + 32, 1e-9);
    ASSERT_EQ(0, TempConvert(&back, 1, 2, f));
    EXPECT_NEAR(back, c, 1e-9);
  }
  double r = 0;
  EXPECT_EQ(DistanceConvert(&r, 2, 2, 7.0), 0);
  EXPECT_EQ(r, 7.0);
  // The refused calls below share this marker: codes 0 and one past the last must return -1 and
  // leave the output alone.
  r = 99;
  EXPECT_EQ(DistanceConvert(&r, 6, 1, 7.0), -1);
  EXPECT_EQ(SpeedConvert(&r, 5, 1, 7.0), -1);
  EXPECT_EQ(DepthConvert(&r, 3, 1, 7.0), -1);
  EXPECT_EQ(SmallDistanceConvert(&r, 0, 1, 7.0), -1);
  EXPECT_EQ(PressureConvert(&r, 4, 1, 7.0), -1);
  EXPECT_EQ(TempConvert(&r, 3, 1, 7.0), -1);
  EXPECT_EQ(r, 99);
}

TEST(Units, DistanceAndSpeedTexts) {
  // The metres sit close to the switching points: 370 m is still given in feet, 371 m as 0.20NM.
  // Decimals shrink as the number grows, from 0.20 over 2.0 to 20. With flag 1 the metre and foot
  // units change to kilometres for long distances; an unknown unit gives the bare number.
  struct {
    int unit, flags;
    double metres;
    const char *text;
  } dist[] = {
      {1, 0, 370, "1214ft"},   {1, 0, 371, "0.20NM"},  {1, 0, 3704, "2.0NM"},
      {1, 0, 37040, "20NM"},   {2, 0, 321, "1053ft"},  {2, 0, 1609.344, "1.00Mi"},
      {3, 0, 999, "999m"},     {3, 0, 1500, "1.50Km"}, {4, 0, 12000, "12000m"},
      {4, 1, 12000, "12.0Km"}, {5, 0, 1000, "3281ft"}, {5, 1, 1852, "1.85Km"},
      {9, 0, 1.5, "1.50"},
  };
  char buf[32];
  for (auto &c : dist) {
    int n = Dist2String(buf, sizeof buf, c.unit, c.flags, c.metres);
    EXPECT_STREQ(buf, c.text) << c.unit << " " << c.metres;
    EXPECT_EQ(n, (int)strlen(c.text));
  }
  struct {
    int unit;
    // Input is always in km/h, whatever the unit of the text: 18.52 is 10 knots. Below 10 one
    // decimal is shown.
    double kmh;
    const char *text;
  } speed[] = {{3, 18.52, "10KTS"}, {3, 9.26, "5.0KTS"}, {1, 120, "120KMH"},
               {2, 16.09344, "10MPH"}, {4, 36, "10MSec"}, {4, 18, "5.0MSec"}, {7, 50, "0.0"}};
  for (auto &c : speed) {
    Speed2String(buf, sizeof buf, c.unit, 0, c.kmh);
    EXPECT_STREQ(buf, c.text) << c.unit << " " << c.kmh;
  }
  EXPECT_EQ(Dist2String(nullptr, 10, 1, 0, 5), -1);
  EXPECT_EQ(Dist2String(buf, 0, 1, 0, 5), -1);
  EXPECT_EQ(Speed2String(buf, 0, 1, 0, 5), -1);
  // Cut to the buffer, the needed length still returned.
  EXPECT_EQ(Dist2String(buf, 4, 4, 0, 12000), 6);
  EXPECT_STREQ(buf, "120");
}

TEST(Units, CoordinateTextForms) {
  struct {
    // In these cases flag 1 drops the blank before the seconds, 2 adds two decimals in styles 1
    // and 2, 4 leaves out zero seconds and minutes in style 3, and 8 turns values out of range
    // into dashes. Dashes take the positive letter whatever the sign.
    int style, flags;
    double lat;
    const char *text;
  } cases[] = {
      {1, 0, 12.5, "12.50000" DEG "N"},
      {1, 2, -12.5, "12.5000000" DEG "S"},
      {2, 0, 12.5, "12" DEG "30.000'N"},
      {2, 2, 12.5, "12" DEG "30.00000'N"},
      {2, 0, 12.9999994, "13" DEG "00.000'N"},              // minutes carry near 60
      {2, 0, 5 + 5.1239 / 60, "5" DEG "05.123'N"},           // cut, not rounded
      {2, 0, -0.5, "0" DEG "30.000'S"},
      {3, 0, 12.5, "12" DEG "30' 00.0\"N"},
      {3, 1, 12.5, "12" DEG "30'00.0\"N"},
      {3, 4, 12.5, "12" DEG "30'N"},
      {3, 4, 12.0, "12" DEG "N"},
      {3, 0, 12.0, "12" DEG "00' 00.0\"N"},
      {3, 0, 12 + 5 / 60.0 + 7.3 / 3600, "12" DEG "05' 07.3\"N"},
      {3, 0, 12 + 59 / 60.0 + 59.97 / 3600, "13" DEG "00' 00.0\"N"},  // seconds and minutes carry
      {4, 0, 12.5, "12.500000"},
      {4, 0, -12.5, "-12.500000"},
      {2, 8, 95, "--" DEG "--.---'N"},
      {2, 0, 95, "95" DEG "00.000'N"},
      {1, 8, -95, "-.-----" DEG "N"},
      {1, 10, 91, "-.-------" DEG "N"},
      {2, 10, 91, "--" DEG "--.-----'N"},
      {3, 8, 91, "--" DEG "--' --.-\"N"},
      {3, 9, 91, "--" DEG "--'--.-\"N"},
      {4, 8, 91, "-.------"},
  };
  char buf[64];
  for (auto &c : cases) {
    ASSERT_EQ(Lat2String(buf, sizeof buf, c.style, nullptr, c.flags, c.lat), 0) << c.text;
    EXPECT_STREQ(buf, c.text);
  }
  // Longitude letters and placeholders.
  Long2String(buf, sizeof buf, 1, nullptr, 0, -0.5);
  EXPECT_STREQ(buf, "0.50000" DEG "W");
  Long2String(buf, sizeof buf, 2, nullptr, 8, -181);
  EXPECT_STREQ(buf, "--" DEG "--.---'E");
  // The limits themselves are valid; only values beyond 180 turn into dashes.
  Long2String(buf, sizeof buf, 2, nullptr, 8, -180);
  EXPECT_STREQ(buf, "180" DEG "00.000'W");
  // Custom marks.
  coord_marks_st marks = {"d", "m", "s"};
  Lat2String2(buf, sizeof buf, 3, &marks, 0, 12.5);
  EXPECT_STREQ(buf, "12d30m 00.0sN");
  // The first text is for positive values, the second for negative ones.
  const char *hemi[2] = {"+", "-"};
  DD2String(buf, sizeof buf, 2, nullptr, hemi, 0, -1.25);
  EXPECT_STREQ(buf, "1" DEG "15.000'-");
  // Pairs: latitude first, two blanks.
  EXPECT_EQ(LL2String(buf, sizeof buf, 1, nullptr, 0, -0.5, 51.25), 0);
  EXPECT_STREQ(buf, "51.25000" DEG "N  0.50000" DEG "W");
  // Every valid text, placeholders included, fits 15 bytes with the default marks.
  for (int style = 1; style <= 4; style++)
    for (int flags : {0, 1, 2, 4, 8, 15})
      for (double v : {0.0, -89.99999999, 179.9999999, -179.5, 12.3456789, 190.0}) {
        Long2String(buf, sizeof buf, style, nullptr, flags | 8, v);
        // The two-byte degree sign is included: 179, the sign, 59', a blank, 59.9" and W make 15
        // bytes. The end mark needs one more.
        EXPECT_LE(strlen(buf), 15u) << buf;
      }
}

TEST(Units, CoordinateTextRefusesBadInput) {
  char buf[32] = "x";
  EXPECT_EQ(Lat2String(nullptr, 10, 1, nullptr, 0, 1), -1);
  EXPECT_EQ(Lat2String(buf, sizeof buf, 5, nullptr, 0, 1), -1);
  // The unknown style is refused even though flag 8 would allow dashes for 100.
  EXPECT_EQ(Lat2String(buf, sizeof buf, 0, nullptr, 8, 100), -1);
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    strcpy(buf, "x");
    // Flag 8 covers values out of range, not NaN or infinity. The buffer is emptied so that no old
    // text can be taken for a position.
    EXPECT_EQ(Lat2String(buf, sizeof buf, 2, nullptr, 8, bad), -1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LL2String(buf, sizeof buf, 1, nullptr, 0, bad, 10), -1);
    EXPECT_EQ(DD2String(buf, sizeof buf, 4, nullptr, nullptr, 0, bad), -1);
  }
  // A cut text still counts as written.
  EXPECT_EQ(Lat2String(buf, 4, 1, nullptr, 0, 12.5), 0);
  EXPECT_STREQ(buf, "12.");
}

TEST(Units, CoordinateTextRoundTrips) {
  // Largest error each form may carry: decimals rounded (styles 1, 4) or cut (styles 2, 3).
  struct {
    int style, flags;
    // Style 2 cuts after 0.001 minute, so the error can reach 1e-3 / 60 degrees; style 1 rounds at
    // five decimals, so at most half of the last one.
    double tol;
  } forms[] = {{1, 0, 0.5e-5},        {1, 2, 0.5e-7},      {2, 0, 1e-3 / 60},  {2, 2, 1e-5 / 60},
               {3, 0, 0.1 / 3600},    {3, 1, 0.1 / 3600},  {4, 0, 0.5e-6},     {1, 8, 0.5e-5},
               {2, 8 | 2, 1e-5 / 60}, {3, 8 | 1, 0.1 / 3600}};
  // 89.99999999 is shown as 90 degrees in the shorter forms, which must still be read back as a
  // valid latitude.
  const double lats[] = {0, 12.5, -12.5, 45.123456, -89.9999, 89.99999999, -0.0001, 60.0, -33.86};
  const double lons[] = {0, -0.5, 179.99999, -179.999, 45.333333, -122.4194, 5.0e-6, 180, -180};
  char lat_t[32], lon_t[32], pair[64];
  for (auto &f : forms) {
    for (double la : lats) {
      ASSERT_EQ(Lat2String(lat_t, sizeof lat_t, f.style, nullptr, f.flags, la), 0);
      // Far outside any coordinate, so a parser that reports success without writing fails the
      // check.
      double got = 1e9;
      ASSERT_EQ(String2Lat(lat_t, &got, nullptr), 0) << lat_t;
      EXPECT_NEAR(got, la, f.tol + 1e-12) << lat_t;
    }
    for (double lo : lons) {
      ASSERT_EQ(Long2String(lon_t, sizeof lon_t, f.style, nullptr, f.flags, lo), 0);
      double got = 1e9;
      ASSERT_EQ(String2Long(lon_t, &got, nullptr), 0) << lon_t;
      EXPECT_NEAR(got, lo, f.tol + 1e-12) << lon_t;
    }
    // Latitudes and longitudes are paired by position, so both lists must keep nine entries.
    for (int i = 0; i < 9; i++) {
      ASSERT_EQ(LL2String(pair, sizeof pair, f.style, nullptr, f.flags, lons[i], lats[i]), 0);
      double lo = 1e9, la = 1e9;
      ASSERT_EQ(String2LL(pair, &lo, &la), 0) << pair;
      EXPECT_NEAR(la, lats[i], f.tol + 1e-12) << pair;
      EXPECT_NEAR(lo, lons[i], f.tol + 1e-12) << pair;
    }
  }
  // Style 3 short form.
  Lat2String(lat_t, sizeof lat_t, 3, nullptr, 4, -12.5);
  double got = 0;
  ASSERT_EQ(String2Lat(lat_t, &got, nullptr), 0);
  EXPECT_DOUBLE_EQ(got, -12.5);
}

TEST(Units, ParsesTypedCoordinates) {
  struct {
    const char *text;
    double lat;
    // Counted in bytes, so the degree sign takes two: in the third case the parse stops after N,
    // at 2 + 2 + 2 + 1 = 7, where the longitude can be read next.
    size_t end;  // characters consumed
  } lats[] = {
      {"12" DEG "30.5'S", -(12 + 30.5 / 60), 10},
      {"S 12 30", -12.5, 7},
      {"12" DEG "30N 045" DEG "20E", 12.5, 7},
      {"12.5 30 S", 12.5, 9},  // the digit after a decimal value ends the parse
      {"-12 30", -12.5, 6},
      {"n12.25", 12.25, 6},
      {"12 30 15s", -(12.5 + 15 / 3600.0), 9},
      {"12 W", 12, 3},  // an other-axis letter ends before itself
      {"12 30 -5", 12.5, 6},
  };
  for (auto &c : lats) {
    double v = 1e9;
    const char *end = nullptr;
    // A sign or letter applies to the whole value, so "-12 30" is -12.5 and not -11.5. In "12 30
    // 15s" the s means south, not seconds.
    ASSERT_EQ(String2Lat(c.text, &v, &end), 0) << c.text;
    EXPECT_NEAR(v, c.lat, 1e-12) << c.text;
    EXPECT_EQ((size_t)(end - c.text), c.end) << c.text;
  }
  double v = 0;
  EXPECT_EQ(String2Long("W 045" DEG "20'", &v, nullptr), 0);
  EXPECT_NEAR(v, -(45 + 20 / 60.0), 1e-12);
  EXPECT_EQ(String2Long("179 59.9 e", &v, nullptr), 0);
  EXPECT_NEAR(v, 179 + 59.9 / 60, 1e-12);
  EXPECT_EQ(String2Lat("12 30", nullptr, nullptr), 0);  // null outputs allowed

  // Two plain numbers are latitude and longitude, so "12 30" gives 12 and 30 here, while
  // String2Lat reads the same text as 12.5. With letters or a third number the values are read as
  // degrees and minutes.
  struct {
    const char *text;
    double lat, lon;
  } pairs[] = {
      {"12" DEG "30N 045" DEG "20E", 12.5, 45 + 20 / 60.0},
      {"12 30", 12, 30},
      {"48.5 -123.25", 48.5, -123.25},
      {"  -33.86\t151.2 ", -33.86, 151.2},
      {"N 12 30 W 45 20", 12.5, -(45 + 20 / 60.0)},
      {"12 30.5 N 045 20 E", 12 + 30.5 / 60, 45 + 20 / 60.0},  // not a plain pair
      {"51" DEG "15.000'N  0" DEG "30.000'W", 51.25, -0.5},
  };
  for (auto &c : pairs) {
    double lo = 1e9, la = 1e9;
    ASSERT_EQ(String2LL(c.text, &lo, &la), 0) << c.text;
    EXPECT_NEAR(la, c.lat, 1e-12) << c.text;
    EXPECT_NEAR(lo, c.lon, 1e-12) << c.text;
  }
}

TEST(Units, HostileCoordinateTextIsRefused) {
  const char *bad_lat[] = {"", "   ", "abc", "N", "S-", "--" DEG "--.---'N", "95N", "-90.5",
                           "nan", "inf", "-"};
  for (const char *t : bad_lat) {
    double v = 777;
    const char *end = t;
    EXPECT_EQ(String2Lat(t, &v, &end), -1) << t;
    // On failure neither the value nor the end pointer may change.
    EXPECT_EQ(v, 777) << t;
    EXPECT_EQ(end, t) << t;
  }
  EXPECT_EQ(String2Long("181E", nullptr, nullptr), -1);
  EXPECT_EQ(String2Lat(nullptr, nullptr, nullptr), -1);
  // 400 digits exceed the range of a double.
  std::string huge(400, '9');
  EXPECT_EQ(String2Lat(huge.c_str(), nullptr, nullptr), -1);
  double hlo = 0, hla = 0;
  EXPECT_EQ(String2LL((huge + " " + huge).c_str(), &hlo, &hla), -1);

  const char *bad_pos[] = {"", "-", "- -", "hello", "12.5N", "12" DEG "30'N", "12 30 xyz",
                           "95 10", "10 190", "12N 200E", "--" DEG "--.---'N  --" DEG "--.---'E",
                           "nan nan", "12 -"};
  for (const char *t : bad_pos) {
    // Two different markers, so swapped or partly written outputs show up, for example when only
    // the longitude of "10 190" is bad.
    double lo = 777, la = 888;
    EXPECT_EQ(String2LL(t, &lo, &la), -1) << t;
    EXPECT_EQ(lo, 777) << t;
    EXPECT_EQ(la, 888) << t;
  }
  double lo, la;
  EXPECT_EQ(String2LL(nullptr, &lo, &la), -1);
  EXPECT_EQ(String2LL("1 2", nullptr, &la), -1);
  EXPECT_EQ(String2LL("1 2", &lo, nullptr), -1);
  // Long junk never reads past the text.
  std::string junk;
  // The values stay within 1 to 255, so no zero byte ends the text early. The result does not
  // matter; the call only has to return.
  for (int i = 0; i < 2000; i++) junk += (char)(1 + (i * 37) % 255);
  String2LL(junk.c_str(), &lo, &la);
}

TEST(Units, DegreeSplits) {
  double r[4];
  // The result is the sign, then degrees, minutes and seconds without sign. The second argument is
  // the number of decimals the last part is rounded for.
  ASSERT_EQ(deg2dms(r, 1, -12.5), 0);
  EXPECT_EQ(r[0], -1.0);
  EXPECT_EQ(r[1], 12);
  EXPECT_EQ(r[2], 30);
  EXPECT_NEAR(r[3], 0, 1e-9);
  // 59.97 seconds round to 60.0 at one decimal, which makes minute 60 and so degree 13.
  ASSERT_EQ(deg2dms(r, 1, 12 + 59 / 60.0 + 59.97 / 3600), 0);  // carries into the degrees
  EXPECT_EQ(r[1], 13);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 0);
  // 0.9999994 degrees are 59.999964 minutes, which is 60.000 at three decimals and therefore
  // carries.
  ASSERT_EQ(deg2dm(r, 3, 12.9999994), 0);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[1], 13);
  EXPECT_EQ(r[2], 0);
  ASSERT_EQ(deg2dm(r, 5, 12.9999994), 0);  // 59.99996 minutes stay at 5 decimals
  EXPECT_EQ(r[1], 12);
  EXPECT_NEAR(r[2], 59.999964, 1e-6);
  EXPECT_EQ(deg2dm(r, 8, 1), -1);
  EXPECT_EQ(deg2dm(r, -1, 1), -1);
  EXPECT_EQ(deg2dms(nullptr, 1, 1), -1);
  EXPECT_EQ(deg2dms(r, 1, NAN), -1);

  char b[32];
  // The first number is the least count of digits before the point, filled with zeros, and the
  // second the decimals, which are cut: 5.1239 becomes 05.123. A longer whole part is kept, as in
  // 123.4.
  EXPECT_STREQ(auxDblTrunc(2, 3, b, sizeof b, 5.1239), "05.123");
  EXPECT_STREQ(auxDblTrunc(2, 0, b, sizeof b, 7), "07");
  EXPECT_STREQ(auxDblTrunc(2, 1, b, sizeof b, 123.45), "123.4");
  EXPECT_STREQ(auxDblTrunc(3, 2, b, sizeof b, 0.5), "000.50");
  EXPECT_EQ(auxDblTrunc(2, 1, nullptr, 10, 1), nullptr);
}

TEST(Units, Bands) {
  struct {
    double b;
    const char *name;
  } comp[] = {{355, "N"}, {11.24, "N"}, {11.25, "NNE"}, {-20, ""}, {-11.25, "N"}, {371.24, "N"},
              {371.25, ""}, {180, "S"}, {247.5, "WSW"}, {NAN, ""}};
  for (auto &c : comp) EXPECT_STREQ(auxCompass2Quadrant(c.b), c.name) << c.b;
  struct {
    double kn;
    int force;
  } bf[] = {{0, 0}, {1.0, 0}, {1.01, 1}, {2.5, 1}, {2.6, 2}, {33.5, 7}, {63.5, 11}, {63.6, 12}};
  for (auto &c : bf) EXPECT_EQ(auxKts2Beaufort(c.kn), c.force) << c.kn;
  // Here the limit belongs to the next band: 19999 is harbor, 20000 approach. The rain bands work
  // the same way.
  EXPECT_STREQ(zoomLevel2Name(19999), "harbor");
  EXPECT_STREQ(zoomLevel2Name(20000), "approach");
  EXPECT_STREQ(zoomLevel2Name(249999), "coastal");
  EXPECT_STREQ(zoomLevel2Name(999999), "general");
  EXPECT_STREQ(zoomLevel2Name(31999999), "overview");
  EXPECT_STREQ(zoomLevel2Name(32000000), "world");
  EXPECT_STREQ(rainMMHr2Name(0.2), "dry");
  EXPECT_STREQ(rainMMHr2Name(0.25), "drizzle");
  EXPECT_STREQ(rainMMHr2Name(3.9), "light rain");
  EXPECT_STREQ(rainMMHr2Name(4), "moderate rain");
  EXPECT_STREQ(rainMMHr2Name(34), "heavy rain");
  EXPECT_STREQ(rainMMHr2Name(99), "thunderstorm");
  EXPECT_STREQ(rainMMHr2Name(100), "intense thunderstorm");
  // Rounding up starts between .6 and .7, not at one half.
  EXPECT_EQ(auxDepthFeetRound(10.6), 10);
  EXPECT_EQ(auxDepthFeetRound(10.7), 11);
  EXPECT_EQ(auxDepthFeetRound(10.0), 10);
  // A bearing of 355 is 15.8 sectors from north, which rounds to 16, so the table needs N at that
  // index too.
  EXPECT_STREQ(arrComp2Quad[16], "N");
}

}  // namespace
