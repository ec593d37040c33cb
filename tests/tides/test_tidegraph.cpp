// Tests of the tide graph: hour steps by width, refusals and empty frames for degenerate sizes, ranges and stations, the cached graph under the cursor, and golden pictures of a tide and a current station compared with a tolerance.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/tz.h"
#include "charts/view_rig.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/palette.h"
#include "tides/tidedraw.h"
#include "tides/tidefixture.h"

namespace {

icon_set_st *Icons() {
  static icon_set_st *set = [] {
    PaletteInit();
    S57IconsInit();
    icon_set_st *s = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    return S57IconSetInit(s, Palettes.palettes[0]) == 0 ? s : (icon_set_st *)nullptr;
  }();
  return set;
}

const int64_t kJune1 = 1780272000;  // 2026-06-01 00:00 UTC

struct Graph : tidefix::Manager {
  Graph() : tidefix::Manager(tidefix::BuiltinDb()) {
    viewrig::FontsUp();
    conf.palette = (Icons(), Palettes.palettes[0]);
    conf.icons = Icons();
    mgr.now_override = kJune1 + 15 * 3600;
  }
  tide_station_st *Use(const char *name, int w, int h) {
    mgr.graph_width = w, mgr.graph_height = h;
    const int i = tidefix::FindStation(&mgr, name);
    if (i < 0 || TDMActivateId(&mgr, i)) return nullptr;
    return TDMGetCurrent(&mgr);
  }
  uint32_t At(int x, int y) { return viewrig::Pixel(mgr.image, x, y); }
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> v;
    for (int y = 0; y < mgr.graph_height; y++)
      for (int x = 0; x < mgr.graph_width; x++) v.push_back(At(x, y));
    return v;
  }
  // Pixels of the palette colour (within a small tolerance).
  int Count(int id) {
    const uint32_t c = viewrig::Opaque(id);
    int n = 0;
    for (uint32_t p : Pixels()) n += viewrig::Near(p, c, 3);
    return n;
  }
};

const char *kTide = "Portland, Casco Bay, Maine";
const char *kCurrent = "Baltimore Harbor Approach (off Sandy Point), Maryland Current";

TEST(TideGraph, HourLinesThinOutWithTheHoursPerPixel) {
  Graph g;
  ASSERT_EQ(0, g.rc);
  ASSERT_NE(nullptr, g.Use(kTide, 600, 300));
  struct Case {
    int days, step;
  } cases[] = {{1, 2}, {2, 6}, {3, 12}};
  for (const Case &c : cases) {
    EXPECT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + c.days * 86400, 0, TDM_DRAW_NOCURSOR));
    EXPECT_EQ(c.step, g.mgr.hour_step) << c.days;
    // The scale runs from 80 pixels' worth before the first shown hour to 20 after the last.
    const double q = (c.days * 86400.0 + 10800) / 600;
    EXPECT_EQ(kJune1 - (int64_t)(80 * q), g.mgr.t_left);
  }
}

TEST(TideGraph, DegenerateSizesRangesAndStationsAreRefused) {
  Graph g;
  ASSERT_EQ(0, g.rc);
  ASSERT_NE(nullptr, g.Use(kTide, 600, 300));
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 86400, 0, 0));
  struct Case {
    int w, h;
    int64_t from, to;
    int rc;
  } cases[] = {{9, 300, kJune1, kJune1 + 86400, -17},
               {300, 9, kJune1, kJune1 + 86400, -17},
               {0, 0, kJune1, kJune1 + 86400, -17},
               {600, 300, kJune1 + 86400, kJune1, -17}};
  for (const Case &c : cases) {
    g.mgr.graph_width = c.w, g.mgr.graph_height = c.h;
    EXPECT_EQ(c.rc, TDMDraw(&g.mgr, c.from, c.to, 0, 0)) << c.w << "x" << c.h;
  }
  g.mgr.graph_width = 600, g.mgr.graph_height = 300;
  EXPECT_EQ(-1, TDMDraw(nullptr, kJune1, kJune1 + 86400, 0, 0));
  // Without a current station the image goes.
  ASSERT_NE(nullptr, g.mgr.image);
  TDMClearCurrent(&g.mgr);
  EXPECT_EQ(-12, TDMDraw(&g.mgr, kJune1, kJune1 + 86400, 0, 0));
  EXPECT_EQ(nullptr, g.mgr.image);
}

TEST(TideGraph, MoreDaysThanFitAndAFlatStationGiveAnEmptyFrameWithItsAxes) {
  Graph g;
  ASSERT_EQ(0, g.rc);
  tide_station_st *st = g.Use(kTide, 100, 300);
  ASSERT_NE(nullptr, st);
  // 60 days in 100 pixels, and a year: drawn at once, without curve, fills or night.
  for (int days : {60, 366}) {
    EXPECT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + days * 86400LL, 0, TDM_DRAW_NOCURSOR)) << days;
    ASSERT_NE(nullptr, g.mgr.image);
    EXPECT_EQ(100 * 300, g.Count(106) + g.Count(27) + (int)0) << days;
  }
  // A station without range: the curve would divide by zero; the frame keeps its time axis and
  // a zero line across the middle.
  g.mgr.graph_width = 600;
  st->harm.max_amp = 0;
  st->harm.datum = 0;
  EXPECT_EQ(-17, TDMDraw(&g.mgr, kJune1, kJune1 + 2 * 86400, 0, TDM_DRAW_NOCURSOR));
  ASSERT_NE(nullptr, g.mgr.image);
  EXPECT_EQ(0, g.Count(108) + g.Count(109) + g.Count(110));
  EXPECT_TRUE(viewrig::Near(g.At(300, 150), viewrig::Opaque(27), 3));
  EXPECT_GT(g.Count(107), 0);  // night still shows where the sun is down
  // The cursor on it stays on the zero line.
  EXPECT_EQ(-17, TDMDraw(&g.mgr, kJune1, kJune1 + 2 * 86400, 300, TDM_DRAW_CURSOR));
}

TEST(TideGraph, TheCursorIsDrawnOverTheCachedGraph) {
  Graph g;
  ASSERT_EQ(0, g.rc);
  ASSERT_NE(nullptr, g.Use(kTide, 600, 300));
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 2 * 86400, 0, TDM_DRAW_NOCURSOR));
  const std::vector<uint32_t> plain = g.Pixels();
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 2 * 86400, 300, TDM_DRAW_CURSOR | TDM_DRAW_REUSE));
  EXPECT_EQ(300 * g.mgr.secs_per_px + g.mgr.t_left, (double)g.mgr.cursor_time);
  EXPECT_EQ(0, memcmp(plain.data(), g.mgr.pixels, plain.size() * 4));  // the copy stays without cursor
  const std::vector<uint32_t> cursor = g.Pixels();
  int changed = 0;
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 600; x++) {
      const bool d = plain[(size_t)y * 600 + x] != cursor[(size_t)y * 600 + x];
      changed += d;
    }
  EXPECT_GT(changed, 300);
  EXPECT_GT(g.Count(24), 20);  // the cursor's marker
  // The cursor stays for a reuse without a new position, and goes with flag 4.
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 2 * 86400, 0, TDM_DRAW_REUSE));
  EXPECT_EQ(cursor, g.Pixels());
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 2 * 86400, 0, TDM_DRAW_REUSE | TDM_DRAW_NOCURSOR));
  EXPECT_EQ(plain, g.Pixels());
  // Another palette draws anew even when reuse is allowed.
  g.conf.palette = Palettes.palettes[1];
  g.conf.palette_index = 1;
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 2 * 86400, 0, TDM_DRAW_REUSE));
  EXPECT_NE(plain, g.Pixels());
}

TEST(TideGraph, TextBoxRefusesMissingArguments) {
  Graph g;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  cairo_t *cr = cairo_create(s);
  EXPECT_EQ(-1, auxTDMDrawTextBox(nullptr, cr, "00", 0, 0, 20, 10, 10));
  EXPECT_EQ(-1, auxTDMDrawTextBox(&g.mgr, nullptr, "00", 0, 0, 20, 10, 10));
  EXPECT_EQ(-1, auxTDMDrawTextBox(&g.mgr, cr, nullptr, 0, 0, 20, 10, 10));
  EXPECT_EQ(0, auxTDMDrawTextBox(&g.mgr, cr, "00", 0, 0, 20, 10, 10));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// ---- Golden pictures ----

// Share of pixels that differ by more than 48 in a channel: text and anti-aliasing may move a
// little between font versions, the picture may not.
double Distance(cairo_surface_t *a, cairo_surface_t *b) {
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return 1;
  int n = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) n += !viewrig::Near(viewrig::Pixel(a, x, y), viewrig::Pixel(b, x, y), 48);
  return (double)n / (w * h);
}

// Compares the graph with tests/data/tides/NAME; NV_UPDATE_GOLDEN=1 writes it instead.
void Golden(Graph &g, const char *name) {
  const std::string path = nvtest::SourcePath(std::string("tests/data/tides/") + name);
  if (getenv("NV_UPDATE_GOLDEN")) {
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(g.mgr.image, path.c_str()));
    return;
  }
  cairo_surface_t *want = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(want)) << path;
  EXPECT_LT(Distance(want, g.mgr.image), 0.015) << name;
  cairo_surface_destroy(want);
}

TEST(TideGraphGolden, TideStationWithNightMoonPhasesAndCursor) {
  Graph g;
  ASSERT_EQ(0, g.rc);
  ASSERT_NE(nullptr, g.Use(kTide, 800, 300));
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 3 * 86400, 400, TDM_DRAW_CURSOR));
  // What the picture must hold, whatever the fonts: night, both phase fills, the moon band, the
  // present-time marker and the cursor.
  EXPECT_GT(g.Count(107), 10000);
  EXPECT_GT(g.Count(108), 5000);
  EXPECT_GT(g.Count(109), 5000);
  EXPECT_GT(g.Count(71), 20);
  EXPECT_GT(g.Count(24), 20);
  Golden(g, "graph_tide.png");
}

TEST(TideGraphGolden, CurrentStationWithFloodAndEbb) {
  Graph g;
  ASSERT_EQ(0, g.rc);
  ASSERT_NE(nullptr, g.Use(kCurrent, 600, 300));
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 86400, 0, TDM_DRAW_NOCURSOR));
  EXPECT_GT(g.Count(108), 3000);
  EXPECT_GT(g.Count(109), 3000);
  EXPECT_EQ(0, g.Count(110));  // red is for tides below datum only
  ASSERT_EQ(0, TDMDraw(&g.mgr, kJune1, kJune1 + 86400, 300, TDM_DRAW_CURSOR | TDM_DRAW_REUSE));
  Golden(g, "graph_current.png");
}

// ---- nv-tide ----

TEST(NvTideDrawing, WritesTheGraphAndTheDayTableAndFailsLoudly) {
  const std::string tool = nvtest::BinaryPath("tools/tide/nv-tide");
  const std::string db = nvtest::ShellQuote(tidefix::BuiltinDb());
  nvtest::TempDir dir;
  const std::string png = dir.file("graph.png"), html = dir.file("day.html");
  const std::string range = " 'Portland, Casco Bay, Maine' 2026-06-01T00:00:00Z 2026-06-03T00:00:00Z";
  ASSERT_EQ(0, nvtest::RunCommand(tool + " " + db + range + " --png " + nvtest::ShellQuote(png) + " --size 640 240 --mode 2"));
  cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(s));
  EXPECT_EQ(640, cairo_image_surface_get_width(s));
  EXPECT_EQ(240, cairo_image_surface_get_height(s));
  cairo_surface_destroy(s);
  ASSERT_EQ(0, nvtest::RunCommand(tool + " " + db + range + " --html " + nvtest::ShellQuote(html) + " --days 3"));
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(html, &text));
  EXPECT_EQ(0u, text.find("<html>"));
  EXPECT_NE(std::string::npos, text.find("June 03, 2026"));
  EXPECT_NE(std::string::npos, text.find("&gt;High Tide:"));
  // Every failure is an exit status other than 0, and nothing is written.
  const std::string out = nvtest::ShellQuote(dir.file("x.png"));
  const std::string cases[] = {
      db + range + " --png " + out + " --size 9 240",
      db + range + " --png " + out,
      db + range + " --png " + out + " --size 640 240 --mode 3",
      db + range + " --html " + out + " --days 0",
      db + range + " --png " + out + " --html " + out + " --size 640 240",
      db + " 'No Such Station' 2026-06-01T00:00:00Z 2026-06-03T00:00:00Z --png " + out + " --size 640 240",
      db + " 'Portland, Casco Bay, Maine' 2026-06-01T00:00:00Z 2028-06-03T00:00:00Z --png " + out + " --size 640 240",
      db + range + " --png " + nvtest::ShellQuote(dir.file("no/such/dir/x.png")) + " --size 640 240",
  };
  for (const std::string &c : cases) {
    EXPECT_NE(0, nvtest::RunCommand(tool + " " + c + " 2>/dev/null")) << c;
    EXPECT_FALSE(nvtest::FileExists(dir.file("x.png"))) << c;
  }
}

}  // namespace
