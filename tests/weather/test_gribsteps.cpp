// Time steps and grids of GRIB files made by grib_filter: pairing of wind components, steps and times, display units against grib_ls, missing values, edges and the point query.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <cairo/cairo.h>

#include "grib/myerror.h"
#include "gribfix.h"
#include "weather/gribmgr.h"

using gribfix::Field;
using gribfix::Grid;

namespace {

// Writes small GRIB files with chosen fields into a temporary directory, reads them back, and
// compares steps, grid points and contours with values worked out by hand or printed by grib_ls.
// Some tests drive the manager in process through a wrapper that ties its init and free to a
// scope; others run the command line tool and search its output. In process the order matters:
// load a file, which takes an inventory of its steps, then fetch a step and load it, and after
// that look at its points and contours. Every test skips itself when the ecCodes tools are absent.
struct Mgr {
  grib_mgr_st m{};
  Mgr() { GribMgrInit(&m, nullptr); }
  ~Mgr() { GribMgrFree(&m); }
  int Load(const std::string &path, int replace = 1) {
    fflush(stdout);
    // Replacing is the default, so a test that wants to add a second file to the steps already
    // held must pass 0.
    int rc = GribLoadFile(&m, path.c_str(), replace);
    // With a null format errSprintf hands over the pending error text, which the caller has to
    // free; the tests here go by the return code, so the text is dropped.
    free(errSprintf(nullptr));
    return rc;
  }
};

std::string Tool() { return nvtest::BinaryPath("tools/gribsteps/nv-gribsteps"); }

// Gives back what the tool writes to stdout and throws its stderr away, so a test that expects a
// failure has to pass status and look at it.
std::string RunTool(const std::string &args, int *status = nullptr) {
  std::string out;
  int rc = nvtest::RunCommand(Tool() + " " + args + " 2>/dev/null", &out);
  if (status) *status = rc;
  return out;
}

std::vector<std::string> Lines(const std::string &s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string l;
  // Empty lines are dropped, so the size of the result is the number of printed records.
  while (std::getline(in, l))
    if (!l.empty()) v.push_back(l);
  return v;
}

// Message number of a reference.
int Msg(int ref) { return ref >> 4; }

TEST(GribSteps, WindPairsWithTheComponentOfItsOwnLevelAndFallsBackOnlyWithoutOne) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  // Takes the level and forecast hour that the pairing depends on; the constant value v makes the
  // speed of a pair easy to foresee.
  auto F = [&](int param, const std::string &lvl, int p1, double v) {
    Field f{param};
    f.level = lvl, f.p1 = p1, f.grid = g, f.values = gribfix::Const(g, v);
    return f;
  };
  // Step 0: winds at 10 m and 850 hPa, the 850 hPa ones first. Step 6: a lone UGRD. Step 12: U at
  // 10 m with V only at 850 hPa (paired all the same).
  std::vector<Field> fs = {F(gribfix::UGRD, "850", 0, 20), F(gribfix::VGRD, "850", 0, 20), F(gribfix::UGRD, "10m", 0, 3),
                           F(gribfix::VGRD, "10m", 0, 4),  F(gribfix::UGRD, "10m", 6, 1),  F(gribfix::PRMSL, "sfc", 6, 101000),
                           F(gribfix::UGRD, "10m", 12, 2), F(gribfix::VGRD, "850", 12, 5)};
  const std::string path = d.file("w.grb");
  ASSERT_TRUE(gribfix::Make(d, fs, path));
  Mgr m;
  ASSERT_EQ(0, m.Load(path));
  // Eight messages make three steps, one for each forecast hour 0, 6 and 12.
  ASSERT_EQ(3, GribGetNumItems(&m.m));
  grib_item_st *s0 = GribGetItem(&m.m, 0), *s6 = GribGetItem(&m.m, 1), *s12 = GribGetItem(&m.m, 2);
  EXPECT_EQ(GRIB_WIND, s0->content);
  // The first UGRD in file order (850 hPa) wins the step, with its own level's V.
  EXPECT_EQ(1, Msg(s0->msg_wind_u));
  // Message numbers count from 1 in the order of fs, so U is the first field and V the second. The
  // 10 m pair, messages 3 and 4, is left unused.
  EXPECT_EQ(2, Msg(s0->msg_wind_v));
  EXPECT_EQ(GRIB_PRESSURE, s6->content);  // no V for the lone U
  EXPECT_EQ(GRIB_WIND, s12->content);
  EXPECT_EQ(7, Msg(s12->msg_wind_u));
  // U is at 10 m and this V at 850 hPa: a V of another level is taken when the step has none at
  // U's own level.
  EXPECT_EQ(8, Msg(s12->msg_wind_v));
  // An index equal to the number of steps gives null.
  EXPECT_EQ(nullptr, GribGetItem(&m.m, 3));

  // With the 10 m pair first, its speed is 5 m/s everywhere: never mixed with 850 hPa's 20.
  std::vector<Field> fs2 = {fs[2], fs[1], fs[0], fs[3]};
  const std::string p2 = d.file("w2.grb");
  ASSERT_TRUE(gribfix::Make(d, fs2, p2));
  Mgr m2;
  ASSERT_EQ(0, m2.Load(p2));
  ASSERT_EQ(1, GribGetNumItems(&m2.m));
  grib_item_st *it = GribGetItem(&m2.m, 0);
  EXPECT_EQ(1, Msg(it->msg_wind_u));
  // Message 2 is also a V of this step and comes earlier, but it lies at 850 hPa, so the search
  // has to go past it to message 4. Mixing the levels would give hypot(3, 20), about 20.2 m/s,
  // instead of hypot(3, 4) = 5.
  EXPECT_EQ(4, Msg(it->msg_wind_v));
  ASSERT_EQ(0, GribLoadItem(it));
  for (int i = 0; i < it->npoints; i++) ASSERT_NEAR(5.0, it->points[i].wind_speed, 1e-4);

  // Currents likewise: the surface U takes the surface V that comes after the deeper one.
  std::vector<Field> fs3 = {F(gribfix::UOGRD, "sfc", 0, 0.3), F(gribfix::VOGRD, "850", 0, 3), F(gribfix::VOGRD, "sfc", 0, 0.4)};
  const std::string p3 = d.file("c.grb");
  ASSERT_TRUE(gribfix::Make(d, fs3, p3));
  Mgr m3;
  ASSERT_EQ(0, m3.Load(p3));
  ASSERT_EQ(1, GribGetNumItems(&m3.m));
  it = GribGetItem(&m3.m, 0);
  EXPECT_EQ(GRIB_CURRENT, it->content);
  EXPECT_EQ(1, Msg(it->msg_cur_u));
  EXPECT_EQ(3, Msg(it->msg_cur_v));
  ASSERT_EQ(0, GribLoadItem(it));
  // The two surface components are 0.3 and 0.4, so the speed is 0.5; with the deeper V of 3 it
  // would be about 3.01.
  for (int i = 0; i < it->npoints; i++) ASSERT_NEAR(0.5, it->points[i].cur_speed, 1e-4);
}

TEST(GribSteps, StepsAcrossTheYearEndAndTwoReferenceTimesFromTheTool) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  // The time is written as hhmm, so 1800 is 18:00, and p1 is the forecast hour added to it.
  auto P = [&](long date, int time, int p1, double v) {
    Field f{gribfix::PRMSL};
    f.level = "sfc", f.date = date, f.time = time, f.p1 = p1, f.grid = g, f.values = gribfix::Const(g, v);
    return f;
  };
  // Two PRMSL for one step (the first wins), a step past midnight of the new year, and the same
  // valid time from a second reference time.
  std::vector<Field> fs = {P(20241231, 1800, 0, 100000), P(20241231, 1800, 0, 90000), P(20241231, 1800, 6, 100100),
                           P(20250101, 0, 0, 100200)};
  const std::string path = d.file("y.grb");
  ASSERT_TRUE(gribfix::Make(d, fs, path));
  std::vector<std::string> l = Lines(RunTool(nvtest::ShellQuote(path)));
  ASSERT_EQ(3u, l.size());
  // A reference holds the message number above its low four bits, so message 1 prints as 16,
  // message 3 as 48 and message 4 as 64. Message 2 would be 32; it is the second pressure of this
  // step and appears nowhere.
  EXPECT_EQ("{\"step\": 0, \"valid_time\": \"2024-12-31T18:00:00Z\", \"content\": 2, \"refs\": {\"pressure\": 16}}", l[0]);
  EXPECT_EQ("{\"step\": 1, \"valid_time\": \"2025-01-01T00:00:00Z\", \"content\": 2, \"refs\": {\"pressure\": 48}}", l[1]);
  // Same valid time as the step before, yet a step of its own: 18:00 plus 6 hours and 00:00 plus 0
  // hours meet at midnight but start from different reference times.
  EXPECT_EQ("{\"step\": 2, \"valid_time\": \"2025-01-01T00:00:00Z\", \"content\": 2, \"refs\": {\"pressure\": 64}}", l[2]);
  // The arguments of --point are step, latitude and longitude. The comma in the searched text ends
  // the number, so 1000.5 would not pass for 1000; the second message, had it won, would print
  // 900.
  std::string out = RunTool(nvtest::ShellQuote(path) + " --point 0 48 2");
  EXPECT_NE(std::string::npos, out.find("\"pressure\": 1000,")) << out;
}

// The tool's contour lines per level and its pictures of a step: a high of 1030 hPa over waves of 2 m.
TEST(GribSteps, ToolPrintsContoursPerLevelAndDrawsTheStep) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  g.ni = 9, g.nj = 7;  // 50N..44N, 0..8E
  Field p{gribfix::PRMSL}, w{gribfix::HTSGW};
  p.level = "sfc", p.grid = g;
  // The peak, 101000 + 2000 Pa = 1030 hPa, sits on the grid point 47N 4E. The lowest values are at
  // the corners, where the exponent is -(9 + 16) / 8 and the pressure about 1010.9 hPa.
  p.values = gribfix::Fill(g, [](double la, double lo) { return 101000 + 2000 * exp(-((la - 47) * (la - 47) + (lo - 4) * (lo - 4)) / 8); });
  w.level = "sfc", w.grid = g, w.values = gribfix::Const(g, 2.0);
  const std::string path = d.file("high.grb");
  ASSERT_TRUE(gribfix::Make(d, {p, w}, path));
  std::map<std::string, std::string> got;  // "kind level" -> the line
  std::vector<std::string> band;
  int isobars = 0, bands = 0;
  for (const std::string &l : Lines(RunTool(nvtest::ShellQuote(path) + " --contours 0"))) {
    const size_t k = l.find("\"kind\": \""), v = l.find("\"level\": ");
    ASSERT_TRUE(k != std::string::npos && v != std::string::npos) << l;
    // Both searched keys are 9 characters long, quotes, colon and space included, which is where
    // the 9s come from. The kind ends at its closing quote, the level at the next comma.
    const std::string kind = l.substr(k + 9, l.find('"', k + 9) - k - 9);
    const std::string level = l.substr(v + 9, l.find(',', v) - v - 9);
    got[kind + " " + level] = l;
    (kind == "isobar" ? isobars : bands)++;
    // The map sorts its keys as text, so the bands are also kept in printed order for the check by
    // position further down.
    if (kind == "band") band.push_back(l);
  }
  // That makes 968 to 1034 hPa. A level is printed even when no line crosses it, so the count does
  // not depend on the field.
  EXPECT_EQ(67, isobars);  // every hPa from 968
  EXPECT_EQ(12, bands);
  // A level that was not printed yields an empty string from the map, so the check fails with the
  // key in its message instead of throwing.
  auto has = [&](const std::string &key, const std::string &part) {
    EXPECT_NE(std::string::npos, got[key].find(part)) << key << ": " << got[key];
  };
  has("isobar 968", "\"lines\": 0, \"closed\": 0, \"points\": 0}");
  // This level lies about 2.4 degrees from the peak, inside the 3 degrees to the nearest edge, so
  // its line closes. 968 is below the whole field and 1031 above its peak, so those two have no
  // line.
  has("isobar 1020", "\"lines\": 1, \"closed\": 1, \"points\": ");
  has("isobar 1029", "\"lines\": 1, \"closed\": 1, \"points\": ");
  has("isobar 1031", "\"lines\": 0,");
  // A sea of 2 m: one ring round the grid up to the third level (1.83 m), nothing above.
  for (int k = 0; k < 4 && k < (int)band.size(); k++)
    EXPECT_NE(std::string::npos, band[k].find(k < 3 ? "\"lines\": 1, \"closed\": 1," : "\"lines\": 0,")) << band[k];

  auto picture = [&](const char *rotate) {
    // The angle is part of the file name, so the second picture does not overwrite the first,
    // which is still to be compared with it.
    const std::string out = d.file(std::string("p") + rotate + ".png");
    int st = 0;
    RunTool(nvtest::ShellQuote(path) + " --png 0 " + nvtest::ShellQuote(out) + " --size 320 240 --center 47 4 --scale 3000000 --rotate " + rotate, &st);
    EXPECT_EQ(0, st);
    return cairo_image_surface_create_from_png(out.c_str());
  };
  cairo_surface_t *a = picture("0"), *b = picture("90");
  // Cairo reports an unreadable PNG through the status of the surface it returns, not through a
  // null pointer, so the status has to be checked before the pixels are touched.
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(a));
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(b));
  EXPECT_EQ(320, cairo_image_surface_get_width(a));
  EXPECT_EQ(240, cairo_image_surface_get_height(a));
  int colours = 0, differ = 0;
  uint32_t last = 0;
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      const uint32_t pa = *(const uint32_t *)(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a) + x * 4);
      const uint32_t pb = *(const uint32_t *)(cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b) + x * 4);
      // Counts changes of colour from one pixel to the next in reading order, not distinct
      // colours; last runs on from the end of a row into the next.
      colours += pa != last, last = pa;
      differ += pa != pb;
    }
  EXPECT_GT(colours, 500);         // bands, isobars and labels, not one colour
  // The limit is a twentieth of the picture, 3840 pixels.
  EXPECT_GT(differ, 320 * 240 / 20);  // turning the view turns the picture
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
}

TEST(GribSteps, FailedInventoryKeepsTheStepsAndBadInputExitsNonZero) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  Field f{gribfix::PRMSL};
  f.level = "sfc", f.grid = g, f.values = gribfix::Const(g, 101300);
  const std::string path = d.file("p.grb");
  ASSERT_TRUE(gribfix::Make(d, {f}, path));
  const std::string junk = d.file("junk.grb");
  // 4000 bytes with no GRIB message among them: the file can be opened, but there is nothing in it
  // to take in.
  nvtest::WriteFile(junk, std::string(4000, 'x'));
  Mgr m;
  ASSERT_EQ(0, m.Load(path));
  // This load asks for replacement, yet the step loaded before must survive, as the count below
  // shows: old steps may go only once the new inventory has succeeded.
  EXPECT_EQ(-17, m.Load(junk));
  EXPECT_EQ(-17, m.Load(d.file("absent.grb")));
  EXPECT_EQ(1, GribGetNumItems(&m.m));
  EXPECT_EQ(-1, GribLoadFile(nullptr, path.c_str(), 1));
  EXPECT_EQ(-1, GribLoadFile(&m.m, nullptr, 1));
  // Adding a second file without replace appends its steps, even for the same times; the same
  // file again adds nothing.
  ASSERT_EQ(0, m.Load(path, 0));
  EXPECT_EQ(1, GribGetNumItems(&m.m));
  // The copy has the same bytes under another name and still adds its step, so a repeated file
  // cannot be recognised by its contents.
  const std::string copy = d.file("copy.grb");
  ASSERT_EQ(0, nvtest::RunCommand("cp " + nvtest::ShellQuote(path) + " " + nvtest::ShellQuote(copy)));
  ASSERT_EQ(0, m.Load(copy, 0));
  EXPECT_EQ(2, GribGetNumItems(&m.m));

  // In turn: a missing longitude, a step that is not a number, a negative step, a missing output
  // file and an unknown option.
  const char *bad[] = {"--point 0 48", "--point x 48 2", "--contours -1", "--png 0", "--frobnicate"};
  for (const char *a : bad) {
    int st = 0;
    RunTool(nvtest::ShellQuote(path) + " " + a, &st);
    EXPECT_NE(0, st) << a;
  }
  int st = 0;
  // The plain call has to succeed, otherwise the non-zero results around it would prove nothing
  // about the arguments.
  RunTool(nvtest::ShellQuote(path), &st);
  EXPECT_EQ(0, st);
  RunTool(nvtest::ShellQuote(junk), &st);
  EXPECT_NE(0, st);
  // The file has one step, so step 3 does not exist although the position is inside the grid.
  RunTool(nvtest::ShellQuote(path) + " --point 3 48 2", &st);
  EXPECT_NE(0, st);
  RunTool(nvtest::ShellQuote(path) + " --point 0 10 100", &st);  // outside the grid
  EXPECT_NE(0, st);
}

// grib_ls's value of each message at the point nearest (lat, lon).
std::vector<double> PeerAt(const std::string &path, double lat, double lon) {
  std::string out;
  char pos[64];
  // The trailing 1 asks grib_ls for the single nearest grid point, which is also what the tool's
  // point query picks.
  snprintf(pos, sizeof pos, "%g,%g,1", lat, lon);
  nvtest::RunCommand("grib_ls -l " + std::string(pos) + " -p count " + nvtest::ShellQuote(path), &out);
  std::vector<double> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int n;
    double x;
    // Rows of data hold the message count followed by the value. Headings and the closing summary
    // do not start with two numbers, so they fall through here.
    if (sscanf(line.c_str(), "%d %lf", &n, &x) == 2) v.push_back(x);
  }
  return v;
}

TEST(GribSteps, PointValuesInDisplayUnitsMatchTheDecoderOfEcCodes) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  // The grid spans 44N to 41N and 10W to 6W in steps of half a degree.
  g.ni = 9, g.nj = 7, g.lat1 = 44, g.lon1 = -10, g.dlat = 0.5, g.dlon = 0.5;
  auto F = [&](int param, const std::string &lvl, std::function<double(double, double)> fn) {
    Field f{param};
    f.level = lvl, f.grid = g, f.values = gribfix::Fill(g, fn);
    return f;
  };
  // The order matters: peer[0] to peer[9] below are these fields by position, so a field put in
  // between shifts the indices of all that follow.
  std::vector<Field> fs = {
      F(gribfix::UGRD, "10m", [](double la, double lo) { return 3 + 0.5 * la - lo; }),
      F(gribfix::VGRD, "10m", [](double la, double lo) { return -4 + 0.2 * lo * la / 40; }),
      F(gribfix::PRMSL, "sfc", [](double la, double lo) { return 101000 + 100 * la - 37 * lo; }),
      F(gribfix::TMP, "10m", [](double la, double) { return 290 - 0.3 * la; }),
      F(gribfix::WTMP, "sfc", [](double la, double lo) { return 285 + 0.1 * lo - 0.05 * la; }),
      F(gribfix::HTSGW, "sfc", [](double la, double lo) { return 1 + 0.1 * la + 0.05 * lo; }),
      F(gribfix::WVDIR, "sfc", [](double la, double lo) { return 200 + la - lo; }),
      F(gribfix::PRATE, "sfc", [](double la, double) { return 0.0001 * (la - 40); }),
      F(gribfix::UOGRD, "sfc", [](double, double lo) { return -0.3 + 0.01 * lo; }),
      F(gribfix::VOGRD, "sfc", [](double la, double) { return 0.4 - 0.005 * la; }),
  };
  const std::string path = d.file("all.grb");
  ASSERT_TRUE(gribfix::Make(d, fs, path));
  // The first two positions are grid points, one on the southern row and one the north-west
  // corner. The others lie between points: 41.2, -6.1 is nearest to 41, -6, and 43.6, -7.4 to
  // 43.5, -7.5.
  struct Case {
    double lat, lon;
  } cases[] = {{41.0, -8.0}, {44.0, -10.0}, {41.2, -6.1}, {43.6, -7.4}};
  for (const Case &c : cases) {
    std::vector<double> peer = PeerAt(path, c.lat, c.lon);
    ASSERT_EQ(10u, peer.size()) << c.lat << " " << c.lon;
    char args[96];
    snprintf(args, sizeof args, " --point 0 %g %g", c.lat, c.lon);
    std::string out = RunTool(nvtest::ShellQuote(path) + args);
    auto val = [&](const char *key) {
      size_t k = out.find(std::string("\"") + key + "\": ");
      EXPECT_NE(std::string::npos, k) << key << " in " << out;
      // The 4 skips the two quotes, the colon and the space around the key; atof then stops at the
      // first character after the number. A missing key gives NAN, which fails the comparison as
      // well.
      return k == std::string::npos ? NAN : atof(out.c_str() + k + strlen(key) + 4);
    };
    // Direction the wind or current comes from, degrees clockwise from north.
    auto from = [](double u, double v) {
      // Negating both components turns "blows towards" into "comes from", and passing u first
      // measures clockwise from north. For u = v = 3, atan2(-3, -3) is -135 degrees, which becomes
      // 225, the south-west.
      double a = atan2(-u, -v) * 180 / M_PI;
      return a < 0 ? a + 360 : a;
    };
    const double tol = 2e-3;
    EXPECT_NEAR(hypot(peer[0], peer[1]), val("wind_speed"), tol);
    EXPECT_NEAR(from(peer[0], peer[1]), val("wind_dir"), 0.01);
    EXPECT_NEAR(peer[2] / 100, val("pressure"), tol);
    EXPECT_NEAR(peer[3] - 273.15, val("air_temp"), tol);
    EXPECT_NEAR(peer[4] - 273.15, val("water_temp"), tol);
    EXPECT_NEAR(peer[5], val("wave_height"), tol);
    EXPECT_NEAR(peer[6], val("wave_dir"), tol);
    // The rate is per second in the file and per hour in the output. The factor 3600 enlarges
    // packing errors as well, hence the wider tolerance.
    EXPECT_NEAR(peer[7] * 3600, val("rain"), 0.02);
    EXPECT_NEAR(hypot(peer[8], peer[9]), val("current_speed"), tol);
    // The current is far slower than the wind here, so the same small error in a component turns
    // its direction further; the tolerance is five times that of the wind.
    EXPECT_NEAR(from(peer[8], peer[9]), val("current_dir"), 0.05);
    EXPECT_EQ(0, (int)val("missing"));
  }
}

TEST(GribSteps, ConstantFieldsKeepTheirValueWhateverTheDecimalScale) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  // GRIB stores a value multiplied by 10 to the power of this scale. If a constant field skipped
  // the division, scale 2 would print 101300 hPa instead of 1013.
  for (int dsf : {0, 1, 2}) {
    Field p{gribfix::PRMSL};
    p.level = "sfc", p.grid = g, p.values = gribfix::Const(g, 101300), p.dsf = dsf;
    const std::string path = d.file("c" + std::to_string(dsf) + ".grb");
    ASSERT_TRUE(gribfix::Make(d, {p}, path));
    std::string out = RunTool(nvtest::ShellQuote(path) + " --point 0 48 2");
    EXPECT_NE(std::string::npos, out.find("\"pressure\": 1013,")) << dsf << ": " << out;
  }
}

// A step of one field of ni x nj points read through the manager.
struct OneField {
  // Members are destroyed in reverse order, so the directory, declared first, outlives the manager
  // that read a file from it.
  nvtest::TempDir d;
  Mgr m;
  // Points into m, which owns the step; it must not be freed here or used after this object is
  // gone.
  grib_item_st *it = nullptr;
  // Writes the fields, takes the inventory and reads the first step. Several fields of one time
  // land in that one step; fields of other times would be left unread. False means that one of
  // these stages failed.
  bool Make(std::vector<Field> fs) {
    if (!gribfix::Make(d, fs, d.file("f.grb"))) return false;
    if (m.Load(d.file("f.grb")) != 0 || GribGetNumItems(&m.m) < 1) return false;
    it = GribGetItem(&m.m, 0);
    fflush(stdout);
    int rc = GribLoadItem(it);
    free(errSprintf(nullptr));
    return rc == 0;
  }
};

TEST(GribGrid, WindDirectionsComeFromWhereTheWindBlowsFrom) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  Grid g;
  g.ni = 4, g.nj = 2;
  // From the north, the east, calm; from the south-west.
  Field u{gribfix::UGRD}, v{gribfix::VGRD};
  u.grid = v.grid = g;
  u.values = {0, -5, 0, 3, 0, 0, 0, 0};
  v.values = {-5, 0, 0, 3, 0, 0, 0, 0};
  OneField f;
  ASSERT_TRUE(f.Make({u, v}));
  // File row 0 is the north row: grid row 1.
  const grib_point_st *p = f.it->points + 4;
  // North may come out as 0 or as a hair below a full turn; adding a little before fmod brings
  // both close to 0.
  EXPECT_NEAR(0.0, fmod(p[0].wind_dir + 1e-6, 2 * M_PI), 1e-5);
  EXPECT_NEAR(5.0, p[0].wind_speed, 1e-4);
  EXPECT_NEAR(M_PI / 2, p[1].wind_dir, 1e-6);
  EXPECT_EQ(0.0f, p[2].wind_speed);
  // Calm has no direction of its own and gets the same value as an east wind, so only the speed
  // tells the two apart.
  EXPECT_NEAR(M_PI / 2, p[2].wind_dir, 1e-6);
  EXPECT_NEAR(225.0, p[3].wind_dir * 180 / M_PI, 1e-3);
  for (int i = 0; i < f.it->npoints; i++) {
    EXPECT_GE(f.it->points[i].wind_dir, 0.0f);
    // The bound is cast to float because the field is one: a direction just under a full turn that
    // rounded up to this float would break the half-open range.
    EXPECT_LT(f.it->points[i].wind_dir, (float)(2 * M_PI));
  }
}

TEST(GribGrid, MissingValuesAndShorterWaveGridsSetTheMissingBits) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  Grid g;
  g.ni = 3, g.nj = 5;
  Field t{gribfix::TMP};
  t.grid = g;
  t.values = {280, 9999, 281, 282, 283, 284, 285, 286, 9999, 288, 289, 290, 291, 292, 293};
  t.missing = 9999;
  // Waves on the three middle rows only.
  Grid w = g;
  // Starting one degree further south with three rows leaves out the first and the last row of the
  // temperature grid.
  w.nj = 3, w.lat1 = g.lat1 - 1;
  Field h{gribfix::HTSGW};
  h.level = "sfc", h.grid = w, h.values = gribfix::Const(w, 2.5);
  OneField f;
  ASSERT_TRUE(f.Make({t, h}));
  ASSERT_EQ(3, f.it->nx);
  // The step keeps the five rows of the temperature grid; the shorter wave grid is fitted into it
  // by position.
  ASSERT_EQ(5, f.it->ny);
  int tmiss = 0;
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 3; c++) {
      const grib_point_st &p = f.it->points[r * 3 + c];
      const bool edge = r == 0 || r == 4;
      EXPECT_EQ(edge, (p.missing & GRIB_WAVE_HT) != 0) << r << "," << c;
      if (!edge) {
        EXPECT_NEAR(2.5, p.wave_ht, 1e-4);
      }
      // The file runs from north to south and the grid from south to north, so grid row r is file
      // row 4 - r. For r = 4, c = 0 that is the first value, 280 K or 6.85 degrees Celsius.
      if (p.missing & GRIB_AIR_TEMP) tmiss++;
      else EXPECT_NEAR(t.values[(4 - r) * 3 + c] - 273.15, p.air_temp, 1e-3);
    }
  EXPECT_EQ(2, tmiss);
  EXPECT_TRUE(f.it->points[4 * 3 + 1].missing & GRIB_AIR_TEMP);  // file row 0 is the north row
  // The second hole is index 8 of the values, file row 2 and column 2; the middle row stays in
  // place when the rows are turned over.
  EXPECT_TRUE(f.it->points[2 * 3 + 2].missing & GRIB_AIR_TEMP);
}

TEST(GribGrid, GlobalGridWrapsAtTheDateLineAndOneColumnGridsGetAScale) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  // In the first case columns 0 to 360 cover 0 to 180 degrees, so column 361, at 180.5, is the
  // first past the date line; the width is 719 * 0.5 = 359.5. The second starts at 180, which is
  // reported as -180, and has no wrap. The third has no width, and its hint follows the latitude
  // spacing: 0.25 gives 3000000 where 0.5 gives 6000000.
  struct Case {
    int ni, nj;
    double lon1, dlon, dlat;
    int wrap;
    double width, west;
    int hint;  // 0: positive
  } cases[] = {
      {720, 3, 0, 0.5, 0.5, 361, 359.5, 0, 6000000},
      {5, 3, 180, 1, 1, 0, 4, -180, 12000000},
      {1, 4, 10, 1, 0.25, 0, 0, 10, 3000000},
  };
  for (const Case &c : cases) {
    Grid g;
    g.ni = c.ni, g.nj = c.nj, g.lat1 = 40, g.lon1 = c.lon1, g.dlon = c.dlon, g.dlat = c.dlat;
    Field u{gribfix::UGRD}, v{gribfix::VGRD};
    u.grid = v.grid = g;
    u.values = gribfix::Const(g, 1);
    v.values = gribfix::Const(g, 1);
    OneField f;
    ASSERT_TRUE(f.Make({u, v})) << c.ni;
    EXPECT_EQ(c.wrap, f.it->wrap_col) << c.ni;
    EXPECT_NEAR(c.width, f.it->width, 1e-6) << c.ni;
    EXPECT_NEAR(c.west, f.it->west, 1e-6) << c.ni;
    EXPECT_NEAR(c.hint, f.it->scale_hint, 2) << c.ni;
  }
}

// A grid round the globe closes between its last column and its first: isobars and bands go on
// across that cell, and the point query there finds the nearer of the two columns.
TEST(GribGrid, AGridRoundTheGlobeClosesBetweenItsLastAndFirstColumns) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  Grid g;
  g.ni = 720, g.nj = 9, g.lat1 = 44, g.lon1 = 0, g.dlon = 0.5, g.dlat = 0.5;
  Field p{gribfix::PRMSL}, w{gribfix::HTSGW};
  p.level = w.level = "sfc";
  p.grid = w.grid = g;
  // At longitude 0 the pressure runs from 1000.8 hPa at 40N to 1006.8 at 44N, so the isobars 1001
  // to 1006 have to cross the closing cell.
  p.values = gribfix::Fill(g, [](double la, double lo) { return 100000 + 150 * (la - 40) + 80 * cos(lo * M_PI / 180); });
  w.values = gribfix::Fill(g, [](double la, double lo) { return 1.5 + 0.4 * (la - 40) + 0.2 * sin(lo * M_PI / 90); });
  OneField f;
  ASSERT_TRUE(f.Make({p, w}));
  ASSERT_TRUE(GribItemGlobal(f.it));
  const double west = -0.5 * M_PI / 180;  // the last column; the first is at 0
  // Points of lines (or rings) in the middle of the closing cell, away from both its sides.
  auto inside = [&](const cr_contour_st &res, bool rings) {
    int n = 0;
    // Counts points from 0.1 to 0.4 degrees west of longitude 0. Lines that merely stop at the
    // first or last column have none there, so points in this strip show that the cell itself was
    // traced.
    for (int k = 0; k < res.count; k++)
      for (const cr_line_st *l = res.levels[k].lines.first; l; l = l->next)
        if (!rings || (l->flags & CR_LINE_CLOSED))
          for (int i = 0; i < l->points.count; i++) n += l->points.pts[i].x > 0.8 * west && l->points.pts[i].x < 0.2 * west;
    return n;
  };
  EXPECT_GE(inside(f.it->isobars, false), 8);  // every isobar goes on through it
  EXPECT_GE(inside(f.it->waves, true), 8);     // and the bands fill it
  // The two columns beside the gap are at -0.5 and 0, so the change falls at -0.25: -0.2 belongs
  // to column 0 and -0.3 to column 719. Whole turns do not matter: 359.8 and -360.2 are the same
  // place as -0.2.
  struct Case {
    double lon;
    int col;
  } cases[] = {{-0.2, 0}, {359.8, 0}, {-0.3, 719}, {359.7, 719}, {-360.2, 0}, {0.2, 0}, {180.1, 360}};
  for (const Case &c : cases) {
    // The call takes longitude before latitude, the reverse of the tool's --point.
    const grib_point_st *pt = GribGetPoint(&f.m.m, c.lon, 42);
    ASSERT_NE(nullptr, pt) << c.lon;
    EXPECT_EQ(c.col, (int)((pt - f.it->points) % 720)) << c.lon;
  }
}

TEST(GribGrid, PointQueryFindsTheNearestPointOrNothing) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  Grid g;
  g.ni = 5, g.nj = 4, g.lat1 = 10, g.lon1 = 20, g.dlat = 0.5, g.dlon = 0.5;
  Field p{gribfix::PRMSL};
  p.level = "sfc", p.grid = g;
  p.values = gribfix::Fill(g, [](double la, double lo) { return 100000 + 100 * (lo - 20) + 1000 * (la - 8.5); });
  OneField f;
  ASSERT_TRUE(f.Make({p}));
  grib_mgr_st *m = &f.m.m;
  // The value names the point found: 1000 hPa plus 1 per degree east of 20 plus 10 per degree
  // north of 8.5. For 21.26, 9.24 the nearest point is 21.5, 9.0, giving 1000 + 1.5 + 5 = 1006.5.
  // East of the last column at 22, 22.1 still finds it and 22.3 does not; 19.85, west of the first
  // column, finds nothing.
  struct Case {
    double lon, lat;
    double hpa;  // 0: no point
  } cases[] = {{22.1, 9.0, 1007}, {22.3, 9.0, 0}, {20.0, 8.5, 1000}, {20.15, 10.1, 1015}, {19.85, 10.0, 0}, {21.26, 9.24, 1006.5}, {21, 7.0, 0}};
  for (const Case &c : cases) {
    const grib_point_st *pt = GribGetPoint(m, c.lon, c.lat);
    if (c.hpa == 0) {
      EXPECT_EQ(nullptr, pt) << c.lon << " " << c.lat;
      continue;
    }
    ASSERT_NE(nullptr, pt) << c.lon << " " << c.lat;
    EXPECT_NEAR(c.hpa, pt->pressure, 1e-3) << c.lon << " " << c.lat;
  }
  // The manager holds one step, index 0, so the current step now lies past the end and the query
  // must give nothing.
  m->current = 1;
  EXPECT_EQ(nullptr, GribGetPoint(m, 21, 9));
  EXPECT_EQ(nullptr, GribGetPoint(nullptr, 21, 9));
}

TEST(GribGrid, AStepThatCannotBeReadIsReportedOnceAndThenLeftOut) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  Field p{gribfix::PRMSL};
  p.level = "sfc", p.grid = g, p.values = gribfix::Const(g, 101000);
  Field p2 = p;
  p2.p1 = 6;
  const std::string path = d.file("s.grb");
  ASSERT_TRUE(gribfix::Make(d, {p, p2}, path));
  Mgr m;
  ASSERT_EQ(0, m.Load(path));
  ASSERT_EQ(2, GribGetNumItems(&m.m));
  // The file shrinks to its first message after the inventory: the second step's message is gone.
  std::string bytes;
  ASSERT_TRUE(nvtest::ReadFile(path, &bytes));
  // The two messages differ in the forecast hour alone and so have equal length, which makes half
  // of the file exactly the first message.
  nvtest::WriteFile(path, bytes.substr(0, bytes.size() / 2));
  grib_item_st *it = GribGetItem(&m.m, 1);
  fflush(stdout);
  EXPECT_EQ(-17, GribLoadItem(it));
  char *text = errSprintf(nullptr);
  ASSERT_NE(nullptr, text);
  free(text);
  // The step remembers its error code, so later code can leave it out without trying the file
  // again.
  EXPECT_EQ(-17, it->failed);
  EXPECT_EQ(0, GribLoadItem(GribGetItem(&m.m, 0)));
  // -16 means already read, not failed; a caller that loads steps on demand has to tell it from
  // -17.
  EXPECT_EQ(-16, GribLoadItem(GribGetItem(&m.m, 0)));  // read once
}

TEST(GribContours, MissingPressureMakesNoIsobar) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  Grid g;
  g.ni = 9, g.nj = 7;
  Field p{gribfix::PRMSL};
  p.level = "sfc", p.grid = g, p.missing = 9999;
  // The field runs from about 1004.5 to 1008.1 hPa. Had the hole been contoured as a number, its
  // 9999 Pa would pull a bundle of rings around it at levels down to 968, which the lower bound
  // below catches.
  p.values = gribfix::Fill(g, [](double la, double lo) { return 101000 + 37 * lo - 11 * la + 0.5; });
  p.values[3 * 9 + 4] = 9999;  // a hole in the middle
  OneField f;
  ASSERT_TRUE(f.Make({p}));
  const cr_contour_st &iso = f.it->isobars;
  ASSERT_EQ(67, iso.count);
  int lines = 0;
  for (int k = 0; k < iso.count; k++) {
    const double lv = iso.levels[k].value;
    for (const cr_line_st *l = iso.levels[k].lines.first; l; l = l->next) {
      lines++;
      EXPECT_GT(lv, 1004.0) << "a ring around the missing point at " << lv;
      EXPECT_LT(lv, 1014.0);
    }
  }
  // Without this the loop would also pass if no isobar had been drawn at all.
  EXPECT_GT(lines, 0);
}

TEST(GribContours, ProjectedGridsAreTracedInGridIndexSpace) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  const int nx = 20, ny = 16;
  // A bowl with its bottom between the four middle points, so the isobars are circles in grid
  // positions whatever the projection does to them on the map.
  auto value = [](double i, double j) { return 1000 + 0.5 * ((i - 9.5) * (i - 9.5) + (j - 7.5) * (j - 7.5)); };
  std::string vals;
  for (int j = 0; j < ny; j++)
    for (int i = 0; i < nx; i++) vals += (vals.empty() ? "" : ",") + std::to_string(value(i, j) * 100);
  const std::string path = d.file("lambert.grb");
  for (const char *proj :
       {"set dataRepresentationType=3; set latitudeOfFirstGridPointInDegrees=30; set longitudeOfFirstGridPointInDegrees=-110;"
        "set LoVInDegrees=-95; set Latin1InDegrees=33; set Latin2InDegrees=45;",
        "POLAR"}) {
    // POLAR is a mark and not a rule: it selects the other grid settings and the other sample file
    // below.
    const bool polar = !strcmp(proj, "POLAR");
    // Scanning j upwards makes the first row of values the grid's row 0, so value(i, j) needs no
    // turning over here, unlike the latitude and longitude grids above.
    std::string rules = std::string("set centre=7; set table2Version=2; set indicatorOfParameter=2; set indicatorOfTypeOfLevel=102;"
                                    "set level=0; set Nx=") +
                        std::to_string(nx) + "; set Ny=" + std::to_string(ny) + ";" +
                        (polar ? "set latitudeOfFirstGridPointInDegrees=55; set longitudeOfFirstGridPointInDegrees=-120;"
                                 "set orientationOfTheGridInDegrees=-105;"
                               : proj) +
                        "set DxInMetres=60000; set DyInMetres=60000; set jScansPositively=1; set decimalScaleFactor=2;"
                        "set bitsPerValue=24; set values={" + vals + "};\nwrite \"" + path + "\";\n";
    nvtest::WriteFile(d.file("rules"), rules);
    const char *tmpl = polar ? "polar_stereographic_sfc_grib1.tmpl" : "GRIB1.tmpl";
    ASSERT_EQ(0, nvtest::RunCommand("grib_filter " + nvtest::ShellQuote(d.file("rules")) + " /usr/share/eccodes/samples/" + tmpl +
                                    " 2>&1"));
    Mgr m;
    ASSERT_EQ(0, m.Load(path));
    ASSERT_EQ(1, GribGetNumItems(&m.m));
    grib_item_st *it = GribGetItem(&m.m, 0);
    fflush(stdout);
    ASSERT_EQ(0, GribLoadItem(it));
    EXPECT_EQ(1, it->projected);
    int rings = 0, points = 0;
    for (int k = 0; k < it->isobars.count; k++) {
      const double lv = it->isobars.levels[k].value;
      for (const cr_line_st *l = it->isobars.levels[k].lines.first; l; l = l->next) {
        rings += (l->flags & CR_LINE_CLOSED) != 0;
        for (const cr_point_st *p = l->points.pts; p < l->points.pts + l->points.count; p++) {
          // Back from the plane of longitude and Mercator ordinate to grid positions.
          const double lat = asin(tanh(p->y)) * 180 / M_PI, lon = p->x * 180 / M_PI;
          double gx, gy;
          myCll2xy(&it->map, lat, lon, &gx, &gy);
          // myCll2xy counts positions from 1 and value() from 0, hence the - 1. Straight
          // interpolation between two neighbouring points misses this bowl by up to 0.125 hPa
          // along a cell edge and 0.25 inside a cell, which the tolerance has to cover.
          ASSERT_NEAR(lv, value(gx - 1, gy - 1), 0.35) << proj << " level " << lv;
          points++;
        }
      }
    }
    // The lowest points hold 1000.25, so 1000 has no ring. The middle of the first and last rows
    // holds 1000 + 0.5 * (0.25 + 56.25) = 1028.25, so 1028 still closes and 1029 runs off the
    // grid.
    EXPECT_EQ(28, rings) << proj;  // levels 1001 to 1028 close inside the 16 rows
    EXPECT_GT(points, 400) << proj;
  }
}

TEST(GribSteps, DamagedFilesNeverCrashTheStepsOrTheirGrids) {
  if (!gribfix::HaveEccodes()) GTEST_SKIP() << "no ecCodes tools";
  nvtest::TempDir d;
  Grid g;
  g.ni = 7, g.nj = 5;
  auto F = [&](int param, const std::string &lvl, int p1) {
    Field f{param};
    f.level = lvl, f.p1 = p1, f.grid = g;
    f.values = gribfix::Fill(g, [&](double la, double lo) { return 100 + param + la * 3 - lo + p1; });
    return f;
  };
  std::vector<Field> fs = {F(gribfix::UGRD, "10m", 0), F(gribfix::VGRD, "10m", 0), F(gribfix::PRMSL, "sfc", 0),
                           F(gribfix::HTSGW, "sfc", 0), F(gribfix::WTMP, "sfc", 6), F(gribfix::PRATE, "sfc", 6),
                           F(gribfix::UOGRD, "sfc", 6), F(gribfix::VOGRD, "sfc", 6)};
  const std::string good = d.file("good.grb"), bad = d.file("bad.grb");
  ASSERT_TRUE(gribfix::Make(d, fs, good));
  std::string bytes;
  ASSERT_TRUE(nvtest::ReadFile(good, &bytes));
  // The fixed seed repeats the same damage in each run, so a crash can be reproduced.
  std::mt19937 rng(20241231);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Sanitizer builds run much slower, so they get fewer rounds.
  const int runs = 60;
#else
  const int runs = 300;
#endif
  for (int k = 0; k < runs; k++) {
    std::string b = bytes;
    // One to eight bytes are overwritten, and about one file in four is also cut, possibly down to
    // nothing.
    const int flips = 1 + (int)(rng() % 8);
    for (int i = 0; i < flips; i++) b[rng() % b.size()] = (char)(rng() & 0xff);
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    nvtest::WriteFile(bad, b);
    Mgr m;
    fflush(stdout);
    // Refusing a damaged file is a proper result. The test compares no values: it fails by a crash
    // or a sanitizer report.
    if (m.Load(bad) != 0) continue;
    for (int i = 0; i < GribGetNumItems(&m.m); i++) {
      grib_item_st *it = GribGetItem(&m.m, i);
      // The result is ignored on purpose: a step that fails to load still goes through the point
      // query below, which has to cope with it.
      GribLoadItem(it);
      free(errSprintf(nullptr));
      // The query looks in the current step, so it has to be moved along with the loop.
      m.m.current = i;
      GribGetPoint(&m.m, 2, 48);
    }
  }
}

}  // namespace
