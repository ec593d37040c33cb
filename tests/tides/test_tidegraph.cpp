// Tests of the tide graph: hour steps by width, refusals and empty frames for degenerate sizes, ranges and stations, the cached graph under the cursor, the phase bands against clipping by the whole curve, and golden pictures of a tide and a current station compared with a tolerance.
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

// ---- Phase bands under the curve ----

// The plain way: the whole area between curve and zero row as clip, each band's columns filled
// through it.
void BandsByClip(cairo_t *cr, const conf_st *c, const std::vector<double> &rows, int first, double zero_y,
                 const std::vector<tdm_band_st> &bands, int h) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, first, zero_y);
  for (size_t i = 0; i < rows.size(); i++) cairo_line_to(cr, first + (int)i, rows[i]);
  cairo_line_to(cr, first + (int)rows.size() - 1, zero_y);
  cairo_close_path(cr);
  cairo_clip(cr);
  for (const tdm_band_st &b : bands) {
    if (b.x1 <= b.x0) continue;
    cairo_rectangle(cr, b.x0, 0, b.x1 - b.x0, h);
    const rgb_st &p = c->palette[b.id];
    cairo_set_source_rgba(cr, p.r, p.g, p.b, p.a);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

TEST(TideGraph, PhaseBandsMatchClippingEachBandByTheWholeCurveOffItsEdge) {
  // Palette entries 1 to 3: opaque, translucent, nearly clear; the background a mid grey.
  std::vector<rgb_st> pal(4);
  pal[1] = {1, 0.2f, 0.4f, 0.9f, 1.0f}, pal[2] = {2, 0.9f, 0.3f, 0.1f, 0.6f}, pal[3] = {3, 0.1f, 0.8f, 0.2f, 0.05f};
  conf_st conf{};
  conf.palette = pal.data();
  enum Shape { kSine, kRamps };  // ramps: straight runs and flat stretches, which the path merges
  struct Case {
    const char *what;
    int w, h;
    Shape shape;
    double amp, period;  // level in pixels round the zero row, period in columns
    int noise;           // pixels of pseudo-random jitter per column
    int band, overlap;   // band width in columns; columns shared by neighbours (the graph shares one), < 0 gaps
  } cases[] = {
      {"the graph's shape, crossing the zero row", 800, 300, kSine, 100, 190, 0, 47, 1},
      {"steeper than the surface", 800, 300, kSine, 400, 60, 0, 13, 1},
      {"one-column bands", 200, 120, kSine, 40, 37, 0, 1, 0},
      {"a jagged curve", 640, 240, kSine, 60, 300, 25, 9, 1},
      {"tiny surface, bands over its edges", 37, 11, kSine, 4, 9, 2, 25, 1},
      {"bands apart", 300, 200, kSine, 70, 80, 3, 20, -5},
      {"straight runs and flats", 400, 200, kRamps, 60, 50, 0, 7, 1},
      {"straight runs, bands of two", 120, 90, kRamps, 30, 16, 0, 2, 1},
  };
  for (const Case &c : cases) {
    cairo_surface_t *a = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.w, c.h);
    cairo_surface_t *b = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.w, c.h);
    cairo_t *ca = cairo_create(a), *cb = cairo_create(b);
    for (cairo_t *cr : {ca, cb}) {
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_paint(cr);
    }
    cairo_surface_flush(a);
    const uint32_t grey = viewrig::Pixel(a, 0, 0);
    const double zero = floor(c.h * 0.6);
    const int first = -10;
    std::vector<double> rows;
    unsigned seed = 12345;
    for (int x = first; x <= c.w + 10; x++) {
      seed = seed * 1103515245u + 12345u;
      const double j = c.noise ? (double)((seed >> 16) % (2 * c.noise + 1)) - c.noise : 0;
      const double ph = fmod(x - first, c.period) / c.period;  // 0 to 1 along a period
      const double v = c.shape == kSine ? sin(2 * M_PI * x / c.period)
                                        : ph < 0.25 ? 4 * ph : ph < 0.5 ? 1 : ph < 0.75 ? 3 - 8 * ph : -1;
      rows.push_back(zero - c.amp * v + j);
    }
    std::vector<tdm_band_st> bands;
    int id = 1;
    for (int x = -5; x < c.w + 10; x += c.band + (c.overlap < 0 ? -c.overlap : 0), id = id % 3 + 1)
      bands.push_back({x, x + c.band + (c.overlap > 0 ? c.overlap : 0), id});
    bands.push_back({c.w / 2, c.w / 2, 1});  // empty: nothing drawn
    ASSERT_EQ(0, auxTDMFillBands(ca, &conf, rows.data(), first, (int)rows.size(), zero, bands.data(),
                                 (int)bands.size(), c.h))
        << c.what;
    BandsByClip(cb, &conf, rows, first, zero, bands, c.h);
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    // The rasteriser's rounding of a pixel the curve crosses depends on the other edges in its row,
    // so those may differ by a few levels; every other pixel is the same.
    int differ = 0, far = 0, worst = 0, painted = 0;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) {
        const uint32_t p = viewrig::Pixel(a, x, y), q = viewrig::Pixel(b, x, y);
        painted += p != grey;
        if (p == q) continue;
        differ++;
        const double r0 = rows[x - first], r1 = rows[x + 1 - first];
        far += y < floor(fmin(r0, r1)) - 1 || y > ceil(fmax(r0, r1)) + 1;
        for (int k = 0; k < 32; k += 8) worst = std::max(worst, abs((int)((p >> k) & 255) - (int)((q >> k) & 255)));
      }
    EXPECT_EQ(0, far) << c.what << ": pixels off the curve that differ (of " << differ << ")";
    EXPECT_LE(worst, 16) << c.what;
    EXPECT_GT(painted, c.w * c.h / 8) << c.what;
    cairo_destroy(ca);
    cairo_destroy(cb);
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
  }
  // Refusals.
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
  cairo_t *cr = cairo_create(s);
  const double rows[3] = {2, 3, 4};
  const tdm_band_st one = {0, 5, 1};
  EXPECT_EQ(-1, auxTDMFillBands(nullptr, &conf, rows, 0, 3, 8, &one, 1, 10));
  EXPECT_EQ(-1, auxTDMFillBands(cr, nullptr, rows, 0, 3, 8, &one, 1, 10));
  EXPECT_EQ(-1, auxTDMFillBands(cr, &conf, nullptr, 0, 3, 8, &one, 1, 10));
  EXPECT_EQ(-1, auxTDMFillBands(cr, &conf, rows, 0, 1, 8, &one, 1, 10));
  EXPECT_EQ(-1, auxTDMFillBands(cr, &conf, rows, 0, 3, 8, nullptr, 1, 10));
  EXPECT_EQ(-1, auxTDMFillBands(cr, &conf, rows, 0, 3, 8, &one, 1, 0));
  EXPECT_EQ(0, auxTDMFillBands(cr, &conf, rows, 0, 3, 8, nullptr, 0, 10));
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
