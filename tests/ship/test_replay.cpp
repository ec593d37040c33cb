// nv-render --nmea: a generated passage replayed through the instrument side, the exchange and
// the own-ship loop, following a GPX route, drawn at the own ship's last position.
#include <gtest/gtest.h>
#include <cairo.h>

#include <sstream>
#include <string>

#include "support/testutil.h"

namespace {

// The last RMC position of the file, in degrees.
bool LastFix(const std::string &nmea, double *lat, double *lon) {
  std::istringstream in(nmea);
  bool got = false;
  for (std::string l; std::getline(in, l);) {
    if (l.compare(0, 7, "$GPRMC,") != 0) continue;
    int la, lo;
    double lam, lom;
    char ns, ew;
    if (sscanf(l.c_str(), "$GPRMC,%*[^,],A,%2d%lf,%c,%3d%lf,%c", &la, &lam, &ns, &lo, &lom, &ew) != 6) continue;
    *lat = (la + lam / 60) * (ns == 'S' ? -1 : 1);
    *lon = (lo + lom / 60) * (ew == 'W' ? -1 : 1);
    got = true;
  }
  return got;
}

}  // namespace

TEST(RenderReplay, PassageFollowingARouteWithTargets) {
  std::string tool = nvtest::BinaryPath("tools/render/nv-render");
  if (!nvtest::FileExists(tool)) GTEST_SKIP() << "nv-render not built";
  nvtest::TempDir dir;
  std::string nmea = dir.file("p.nmea"), gpx = dir.file("p.gpx"), png = dir.file("out.png");
  ASSERT_EQ(nvtest::RunCommand(std::string(NV_PYTHON) + " " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/passage.py")) +
                               " " + nvtest::ShellQuote(nmea) + " " + nvtest::ShellQuote(gpx) + " 300 12"),
            0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(nmea, &text));
  double lat = 0, lon = 0;
  ASSERT_TRUE(LastFix(text, &lat, &lon));
  char centre[64];
  snprintf(centre, sizeof centre, "%.6f,%.6f", lat, lon);
  std::string cmd = nvtest::ShellQuote(tool) + " --gpx " + nvtest::ShellQuote(gpx) + " --nmea " + nvtest::ShellQuote(nmea) +
                    " --follow Passage --center " + centre + " --scale 10000 --size 400x300 " + nvtest::ShellQuote(png);
  std::string log;
  ASSERT_EQ(nvtest::RunCommand(cmd + " 2>&1", &log), 0) << log;
  EXPECT_NE(log.find("own ship fresh"), std::string::npos) << log;
  EXPECT_NE(log.find("12 AIS targets"), std::string::npos) << log;
  int apb = 0, rmb = 0, rte = 0, wpl = 0;
  size_t at = log.find("sent ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(sscanf(log.c_str() + at, "sent %d APB, %d RMB, %d RTE, %d WPL", &apb, &rmb, &rte, &wpl), 4) << log;
  // One autopilot pair a second; RTE and the four WPL alternate.
  EXPECT_GE(apb, 295);
  EXPECT_LE(apb, 305);
  EXPECT_EQ(apb, rmb);
  EXPECT_GE(rte, 140);
  EXPECT_NEAR(wpl, 4 * rte, 8);
  cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(s));
  EXPECT_EQ(400, cairo_image_surface_get_width(s));
  // The own ship's hull at the centre: not the empty background.
  cairo_surface_flush(s);
  const unsigned char *px = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  uint32_t bg = *(const uint32_t *)(px + 5 * stride + 200 * 4);  // top edge, away from the labels
  int differ = 0;
  for (int y = 145; y <= 155; y++)
    for (int x = 195; x <= 205; x++) differ += *(const uint32_t *)(px + y * stride + x * 4) != bg;
  EXPECT_GT(differ, 20);
  cairo_surface_destroy(s);
  // A route that is not in the file, and --follow without a GPX file.
  EXPECT_NE(nvtest::RunCommand(nvtest::ShellQuote(tool) + " --gpx " + nvtest::ShellQuote(gpx) + " --nmea " +
                               nvtest::ShellQuote(nmea) + " --follow Nowhere " + nvtest::ShellQuote(png) + " 2>/dev/null"),
            0);
  EXPECT_NE(nvtest::RunCommand(nvtest::ShellQuote(tool) + " --nmea " + nvtest::ShellQuote(nmea) + " --follow Passage " +
                               nvtest::ShellQuote(png) + " 2>/dev/null"),
            0);
}
