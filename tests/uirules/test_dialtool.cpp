// nv-dials: a generated NMEA file replayed through the instrument core drives the dials to what
// pynmea2 reads from it; the catalogue listing; pane pictures per palette; bad input.
#include <gtest/gtest.h>
#include <cairo.h>

#include <string>

#include "support/testutil.h"
#include "symbols/palette.h"

namespace {

std::string Tool() { return nvtest::BinaryPath("tools/dials/nv-dials"); }

TEST(DialTool, ReplayMatchesPynmea2) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-dials not built";
  // A missing Python module skips the test, as it says nothing about the dials. This must come
  // before the replay, where the same lack would look like a failure.
  if (nvtest::RunCommand(std::string(NV_PYTHON) + " -c 'import pynmea2' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-nmea2 is not installed";
  nvtest::TempDir dir;
  std::string log;
  int rc = nvtest::RunCommand(std::string(NV_PYTHON) + " " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/dialfeed.py")) +
                                  " " + nvtest::ShellQuote(Tool()) + " " + nvtest::ShellQuote(dir.path()) + " 2>&1",
                              &log);
  EXPECT_EQ(rc, 0) << log;
  // The exit status alone is not enough: the script must also report at least one passed check, so
  // a run that compared nothing cannot succeed.
  EXPECT_NE(log.find("ok "), std::string::npos) << log;
}

TEST(DialTool, CatalogueRows) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-dials not built";
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " catalogue", &out), 0);
  int rows = 0;
  // Stepping one character past each match lets the next search move on; without it the loop would
  // find the same row for ever. The 41 rows are the 40 of the catalogue and its end mark, printed
  // with null texts.
  for (size_t at = 0; (at = out.find("{\"index\": ", at)) != std::string::npos; at++) rows++;
  EXPECT_EQ(rows, 41);
  EXPECT_NE(out.find("{\"index\": 4, \"name\": \"GPSSAT\", \"info\": \"GPS Satellite Status\", \"width\": 18}"),
            std::string::npos);
  EXPECT_NE(out.find("{\"index\": 40, \"name\": null, \"info\": null, \"width\": 0}"), std::string::npos);
}

TEST(DialTool, RenderEachPalette) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-dials not built";
  nvtest::TempDir dir;
  std::string layout = dir.file("l.xml"), state = dir.file("s.json");
  ASSERT_TRUE(nvtest::WriteFile(layout,
                                "<CFrameSet><CDialFrame><DialRow><Dial name=\"SOG\"/><Dial name=\"COGA\"/></DialRow>"
                                "</CDialFrame></CFrameSet>"));
  ASSERT_TRUE(nvtest::WriteFile(state, "{\"sog\": 18.52, \"cog\": 90}"));
  // The tool draws in its own process, so this one loads the palettes for itself to have colours
  // to compare with.
  ASSERT_EQ(PaletteCOMInit(), 0);
  for (int p = 0; p < 4; p++) {
    std::string png = dir.file("p" + std::to_string(p) + ".png");
    std::string log;
    ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " render --size 400x200 --palette " + std::to_string(p) + " " +
                                     nvtest::ShellQuote(layout) + " " + nvtest::ShellQuote(state) + " " +
                                     nvtest::ShellQuote(png) + " 2>&1",
                                 &log),
              0)
        << log;
    // Cairo returns a surface object even when the file cannot be read, so the status has to be
    // asked before the pixels are touched.
    cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 400);
    const unsigned char *d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    auto at = [&](int x, int y) { return *(const uint32_t *)(d + y * stride + 4 * x); };
    const rgb_st *pal = PalettesCOM.palettes[p];
    // The alpha byte is left out, so the check works whether or not the picture was stored with
    // one. Adding 0.5 rounds the palette value, and 2 steps of difference are allowed in each
    // channel.
    auto close = [](uint32_t px, const rgb_st &c) {
      int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
      return abs(r - (int)(c.r * 255 + 0.5)) <= 2 && abs(g - (int)(c.g * 255 + 0.5)) <= 2 &&
             abs(b - (int)(c.b * 255 + 0.5)) <= 2;
    };
    EXPECT_TRUE(close(at(0, 100), pal[2])) << "border, palette " << p;
    EXPECT_TRUE(close(at(8, 8), pal[1])) << "background, palette " << p;
    // The needle of the course dial points right (90 degrees) from the centre of its half.
    EXPECT_TRUE(close(at(300 + 50, 100), pal[4])) << "needle, palette " << p;
    cairo_surface_destroy(s);
  }
  PaletteCOMFree();
}

TEST(DialTool, BadInputFails) {
  if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-dials not built";
  nvtest::TempDir dir;
  std::string layout = dir.file("l.xml"), bad = dir.file("bad.json"), feed = dir.file("f.nmea");
  ASSERT_TRUE(nvtest::WriteFile(layout, "<CFrameSet><CDialFrame><DialRow><Dial name=\"SOG\"/></DialRow></CDialFrame></CFrameSet>"));
  ASSERT_TRUE(nvtest::WriteFile(bad, "{\"sog\": \"fast\"}"));
  ASSERT_TRUE(nvtest::WriteFile(feed, "$GPRMC,garbage\n"));
  const std::string t = nvtest::ShellQuote(Tool());
  // Each of these must end with a status other than 0 and say something. They cover a unit list
  // that is too short, files that do not exist, a text where a number belongs, a palette and a
  // window out of range, and an unknown command.
  const std::string cases[] = {
      t + " values --units 3,1,1 " + layout + " " + feed,
      t + " values " + dir.file("missing.xml") + " " + feed,
      t + " values " + layout + " " + dir.file("missing.nmea"),
      t + " render " + layout + " " + bad + " " + dir.file("o.png"),
      t + " render --palette 4 " + layout + " " + bad + " " + dir.file("o.png"),
      t + " render --window 3 " + layout + " " + bad + " " + dir.file("o.png"),
      t + " frobnicate",
  };
  for (const std::string &c : cases) {
    std::string log;
    // Both output streams are joined, so a message counts wherever the tool prints it.
    EXPECT_NE(nvtest::RunCommand(c + " 2>&1", &log), 0) << c;
    EXPECT_FALSE(log.empty()) << c;
  }
  std::string out;
  // A garbled sentence in the feed is no error, unlike a feed that cannot be opened: the replay
  // goes on to its end and still prints the final values.
  EXPECT_EQ(nvtest::RunCommand(t + " values " + layout + " " + feed, &out), 0);
  EXPECT_NE(out.find("\"final\": true"), std::string::npos) << out;
}

}  // namespace
