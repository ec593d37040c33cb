// Tests of the export: PNG and PDF files and their page size, charts drawn again in one piece, overlay order, what is left out, failed writes reported, graticule steps and spacing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "charts/export.h"
#include "charts/selector.h"
#include "view_rig.h"

using viewrig::Rig;

namespace {

bool MakeKap(const std::string &out, const std::string &opts) {
  std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(nvtest::SourcePath("tests/tools/kapgen.py")) +
                    " make basic " + nvtest::ShellQuote(out) + " " + opts;
  return nvtest::RunCommand(cmd) == 0;
}

// "W x H" of the first page as pdfinfo reports it, or "" when pdfinfo cannot read the file.
std::string PdfPageSize(const std::string &path) {
  std::string out;
  if (nvtest::RunCommand("pdfinfo " + nvtest::ShellQuote(path) + " 2>/dev/null", &out) != 0) return "";
  size_t p = out.find("Page size:");
  if (p == std::string::npos) return "";
  size_t a = out.find_first_not_of(' ', p + 10), e = out.find(" pts", a);
  return out.substr(a, e - a);
}

int CountAlpha(cairo_surface_t *s, bool opaque) {
  int n = 0;
  for (int y = 0; y < cairo_image_surface_get_height(s); y++)
    for (int x = 0; x < cairo_image_surface_get_width(s); x++) {
      uint32_t a = viewrig::Pixel(s, x, y) >> 24;
      n += opaque ? a == 255 : a == 0;
    }
  return n;
}

TEST(Export, PngAndPdfFilesWithThePageSizeOfTheView) {
  if (!nvtest::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  nvtest::TempDir dir;
  ASSERT_EQ(0, S57ViewDrawPDF(rig.view, dir.file("a.png").c_str(), VIEW_EXPORT_PNG));
  cairo_surface_t *png = cairo_image_surface_create_from_png(dir.file("a.png").c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(png));
  EXPECT_EQ(640, cairo_image_surface_get_width(png));
  EXPECT_EQ(480, cairo_image_surface_get_height(png));
  // No chart here: nothing clears the picture, so most of it stays transparent.
  EXPECT_GT(CountAlpha(png, false), 640 * 480 / 2);
  cairo_surface_destroy(png);
  for (int kind : {VIEW_EXPORT_PDF, VIEW_EXPORT_PDF_IMAGE}) {
    std::string path = dir.file("k" + std::to_string(kind) + ".pdf");
    ASSERT_EQ(0, S57ViewDrawPDF(rig.view, path.c_str(), kind));
    EXPECT_EQ("640 x 480", PdfPageSize(path)) << kind;
  }
}

TEST(Export, ChartsDrawnAgainInOnePiece) {
  nvtest::TempDir dir;
  std::string kap = dir.file("TESTKAP.KAP");
  ASSERT_TRUE(MakeKap(kap, "width=600 height=400 pattern=quads square=1"));
  // No loader thread: only the export draws, so its references can be counted.
  Rig rig(640, 480, 256, 256, 20000, false);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, LoaderInit(rig.loader, rig.db, rig.grid, rig.conf));
  LoaderShutdown(rig.loader);
  ASSERT_EQ(0, S57ViewInit(rig.view, rig.loader));
  CellMgrFreeDb(rig.db);
  ASSERT_EQ(0, CellMgrAddCell(rig.db, kap.c_str(), 0, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, CellMgrRebuildDb(rig.db));
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, S57ViewCheckAndMove(rig.view, 1, nullptr));
  std::string out = dir.file("chart.png");
  ASSERT_EQ(0, S57ViewDrawPDF(rig.view, out.c_str(), VIEW_EXPORT_PNG));
  cairo_surface_t *png = cairo_image_surface_create_from_png(out.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(png));
  // The chart covers the middle of the view: opaque chart pixels there.
  EXPECT_EQ(255u, viewrig::Pixel(png, 320, 240) >> 24);
  EXPECT_GT(CountAlpha(png, true), 640 * 480 / 4);
  cairo_surface_destroy(png);
  // The export holds no reference on the chart afterwards.
  area_info_st *cell = CellMgrGetCell(rig.db, 0);
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(0, cell->ref_count);
}

TEST(Export, OverlaysInOrderAndNoScaleRoseOrSelection) {
  Rig rig(640, 480, 256, 256);
  ASSERT_TRUE(rig.ok);
  view_st *v = rig.view;
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, S57ViewCheckAndMove(v, 1, nullptr));
  viewrig::Record(v, &viewrig::kAis);
  viewrig::Record(v, &viewrig::kRoutes);
  viewrig::Record(v, &viewrig::kShip);
  viewrig::Record(v, &viewrig::kGrib);
  viewrig::Record(v, &viewrig::kTides);
  viewrig::RecordPoi(v);
  v->flags |= VIEW_DRAGGING;  // the export draws the GRIB layer all the same
  ASSERT_EQ(0, SelectorActivate(v, nullptr, nullptr));
  ASSERT_EQ(0, SelectorClick(v, 100, 100));
  ASSERT_EQ(0, SelectorClick(v, 500, 400));
  // The frame the view holds.
  cairo_surface_t *frame = v->surface;
  cairo_t *cr = cairo_create(frame);
  cairo_set_source_rgb(cr, 1, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  nvtest::TempDir dir;
  OverlayLogStart();
  ASSERT_EQ(0, S57ViewDrawPDF(v, dir.file("o.png").c_str(), VIEW_EXPORT_PNG));
  OverlayLogStop();
  EXPECT_EQ("GribViewDraw,TDMDrawCurrentStation,POIDrawCurrent,aisDraw,RWPMgrDraw,shipDraw", viewrig::LoggedCalls());
  EXPECT_EQ(nullptr, v->cr);
  EXPECT_EQ(frame, v->surface);
  EXPECT_EQ(0xffff00ffu, viewrig::Pixel(frame, 10, 10));
  EXPECT_EQ(nullptr, v->rose_surface);  // the rose was never drawn
  cairo_surface_t *png = cairo_image_surface_create_from_png(dir.file("o.png").c_str());
  uint32_t sel = viewrig::Opaque(69);
  int near = 0;
  for (int x = 100; x <= 500; x++) near += viewrig::Near(sel, viewrig::Pixel(png, x, 100), 40);
  EXPECT_EQ(0, near);
  cairo_surface_destroy(png);
}

// An export that cannot be written in full (file size limit, as a full disk would) leaves the
// earlier file as it was and no temporary file.
TEST(Export, AFailedExportLeavesTheOldFile) {
  Rig rig(320, 240, 128, 128);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  nvtest::TempDir dir;
  std::string path = dir.file("map.out");
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  for (int kind : {VIEW_EXPORT_PNG, VIEW_EXPORT_PDF, VIEW_EXPORT_PDF_IMAGE}) {
    ASSERT_TRUE(nvtest::WriteFile(path, "precious"));
    struct rlimit small = old_limit;
    small.rlim_cur = 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int rc = S57ViewDrawPDF(rig.view, path.c_str(), kind);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old_limit));
    EXPECT_EQ(-18, rc) << kind;
    std::string got;
    ASSERT_TRUE(nvtest::ReadFile(path, &got));
    EXPECT_EQ("precious", got) << kind;
    EXPECT_FALSE(nvtest::FileExists(path + ".tmp")) << kind;
  }
  // A good export replaces the old file.
  ASSERT_EQ(0, S57ViewDrawPDF(rig.view, path.c_str(), VIEW_EXPORT_PNG));
  std::string got;
  ASSERT_TRUE(nvtest::ReadFile(path, &got));
  EXPECT_EQ("\x89PNG", got.substr(0, 4));
}

TEST(Export, FailedWritesAreReported) {
  Rig rig(320, 240, 128, 128);
  ASSERT_TRUE(rig.ok);
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  nvtest::TempDir dir;
  for (int kind : {VIEW_EXPORT_PNG, VIEW_EXPORT_PDF, VIEW_EXPORT_PDF_IMAGE}) {
    EXPECT_EQ(-18, S57ViewDrawPDF(rig.view, "/dev/full", kind)) << kind;
    EXPECT_EQ(-18, S57ViewDrawPDF(rig.view, dir.file("missing/x.out").c_str(), kind)) << kind;
    // A folder in place of the file.
    EXPECT_EQ(-18, S57ViewDrawPDF(rig.view, dir.path().c_str(), kind)) << kind;
  }
  EXPECT_EQ(nullptr, rig.view->cr);
  // Refused arguments create nothing.
  std::string p = dir.file("k3.png");
  EXPECT_EQ(-1, S57ViewDrawPDF(rig.view, p.c_str(), 3));
  EXPECT_EQ(-1, S57ViewDrawPDF(rig.view, p.c_str(), -1));
  EXPECT_FALSE(nvtest::FileExists(p));
  EXPECT_EQ(-1, S57ViewDrawPDF(rig.view, nullptr, 0));
  EXPECT_EQ(-1, S57ViewDrawPDF(nullptr, p.c_str(), 0));
  S57ViewFreeData(rig.view, 1);
  EXPECT_EQ(-1, S57ViewDrawPDF(rig.view, p.c_str(), 0));
  EXPECT_FALSE(nvtest::FileExists(p));
}

TEST(Graticule, StepTable) {
  struct Case {
    double target, step;
  } cases[] = {
      {0.15, 10 / 60.0},           // 900 pixels showing 0.45 degrees
      {50, 30},                    // 200 degrees at 1200 pixels: none larger, the largest
      {0, 1 / 3600.0},             // the first entry
      {1.0, 1.5},                  // strictly larger
      {1 / 60.0, 1.5 / 60},        // one minute, twice in the table: the next larger
      {HUGE_VAL, 30},              // a view narrower than 300 pixels
      {NAN, 30},
  };
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(c.step, ViewGridStep(c.target)) << c.target;
}

// Columns of the row where the picture is not transparent, as runs [first, last].
std::vector<std::pair<int, int>> InkRuns(cairo_surface_t *s, int y) {
  std::vector<std::pair<int, int>> runs;
  int w = cairo_image_surface_get_width(s);
  for (int x = 0; x < w; x++) {
    if ((viewrig::Pixel(s, x, y) >> 24) == 0) continue;
    if (!runs.empty() && runs.back().second == x - 1)
      runs.back().second = x;
    else
      runs.push_back({x, x});
  }
  return runs;
}

TEST(Graticule, MeridiansEveryTenMinutesOnNineHundredPixels) {
  // A scale at which 900 pixels show 0.45 degrees of longitude.
  grid_st g{};
  g.dpi = 110;
  g.ref_lat = 30;
  g.scale = 100000;
  S57GridScale(&g);
  double want = 900 / (0.45 * M_PI / 180);
  int scale = (int)lround(100000 * g.px_per_rad / want);
  Rig rig(900, 600, 300, 300, scale);
  ASSERT_TRUE(rig.ok);
  ASSERT_TRUE(viewrig::FontsUp());
  ASSERT_EQ(0, rig.Centre(-70.45, 41.5));
  ASSERT_EQ(0, S57ViewCheckAndMove(rig.view, 1, nullptr));
  nvtest::TempDir dir;
  ASSERT_EQ(0, S57ViewDrawPDF(rig.view, dir.file("g.png").c_str(), VIEW_EXPORT_PNG));
  cairo_surface_t *png = cairo_image_surface_create_from_png(dir.file("g.png").c_str());
  // A row crossed by meridians only.
  std::vector<std::pair<int, int>> runs;
  for (int y = 100; y < 500; y++) {
    runs = InkRuns(png, y);
    if (runs.size() >= 2 && runs.size() <= 3 && runs[0].second - runs[0].first < 3) break;
  }
  ASSERT_GE(runs.size(), 2u);
  double spacing = 900 * (10 / 60.0) / 0.45;
  for (size_t k = 1; k < runs.size(); k++) EXPECT_NEAR(spacing, runs[k].first - runs[k - 1].first, 2.0);
  // Each line falls at a whole ten minutes of longitude.
  double lon, lat;
  viewGetLL(rig.view, runs[0].second, 300, &lon, &lat, 0);
  EXPECT_NEAR(0, remainder(lon * 6, 1.0), 0.01) << lon;
  // The labels on the top row are text boxes: ink near the top of each meridian.
  int top = 0;
  for (int y = 0; y < 30; y++) top += (int)InkRuns(png, y).size();
  EXPECT_GT(top, 10);
  cairo_surface_destroy(png);
}

TEST(Graticule, DrawsOnlyWithAContext) {
  Rig rig(320, 240, 128, 128);
  ASSERT_TRUE(rig.ok);
  EXPECT_EQ(-1, ViewDrawGrid(rig.view));
  EXPECT_EQ(-1, ViewDrawGrid(nullptr));
  // Rotated and near the pole the lines stay within the latitude limit and the call succeeds.
  viewTransformCenterLL2(rig.view, 5000000, 33, 1, 0, VIEW_DRAW_NOWAIT, 170, 84, 0, 0);
  S57ViewCheckAndMove(rig.view, 1, nullptr);
  rig.view->cr = cairo_create(rig.view->surface);
  EXPECT_EQ(0, ViewDrawGrid(rig.view));
  cairo_destroy(rig.view->cr);
  rig.view->cr = nullptr;
}

}  // namespace

namespace {

// nv-render draws a folder of charts through the export, with rose and scale bar.
TEST(RenderTool, PngAndPdfOfAChartFolder) {
  std::string tool = nvtest::BinaryPath("tools/render/nv-render");
  if (!nvtest::FileExists(tool)) GTEST_SKIP() << "nv-render not built";
  if (!nvtest::HaveProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  nvtest::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("charts").c_str(), 0755));
  ASSERT_TRUE(MakeKap(dir.file("charts/TESTKAP.KAP"), "width=600 height=400 pattern=quads square=1"));
  std::string png = dir.file("out.png"), pdf = dir.file("out.pdf");
  std::string base = nvtest::ShellQuote(tool) + " --charts " + nvtest::ShellQuote(dir.file("charts")) +
                     " --size 500x300 --scale 30000 --rotate 10 --palette night ";
  ASSERT_EQ(0, nvtest::RunCommand(base + nvtest::ShellQuote(png) + " 2>/dev/null"));
  cairo_surface_t *s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(s));
  EXPECT_EQ(500, cairo_image_surface_get_width(s));
  EXPECT_EQ(300, cairo_image_surface_get_height(s));
  EXPECT_EQ(255u, viewrig::Pixel(s, 250, 150) >> 24);  // the chart at the centre
  cairo_surface_destroy(s);
  ASSERT_EQ(0, nvtest::RunCommand(base + nvtest::ShellQuote(pdf) + " 2>/dev/null"));
  EXPECT_EQ("500 x 300", PdfPageSize(pdf));
  // Bad usage and a failed write.
  EXPECT_NE(0, nvtest::RunCommand(nvtest::ShellQuote(tool) + " --charts x out.gif 2>/dev/null"));
  EXPECT_NE(0, nvtest::RunCommand(base + nvtest::ShellQuote(dir.file("missing/out.png")) + " 2>/dev/null"));
}

}  // namespace

namespace {

// A chart across the date line fills the view on both sides of it, whichever side the view's
// centre is on, also turned.
TEST(RenderTool, ChartsGoOnAcrossTheDateLine) {
  std::string tool = nvtest::BinaryPath("tools/render/nv-render");
  if (!nvtest::FileExists(tool)) GTEST_SKIP() << "nv-render not built";
  nvtest::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("charts").c_str(), 0755));
  ASSERT_TRUE(MakeKap(dir.file("charts/DL180.KAP"), "west=179.0 east=181.0 south=-17.2 north=-16.5 width=800 height=300"));
  auto render = [&](const char *centre, int rotate, const char *name) {
    std::string png = dir.file(name);
    std::string cmd = nvtest::ShellQuote(tool) + " --charts " + nvtest::ShellQuote(dir.file("charts")) +
                      " --size 600x300 --scale 30000 --center " + centre + " --rotate " + std::to_string(rotate) +
                      " " + nvtest::ShellQuote(png) + " 2>/dev/null";
    EXPECT_EQ(0, nvtest::RunCommand(cmd)) << cmd;
    return cairo_image_surface_create_from_png(png.c_str());
  };
  // Away from every chart: the background.
  cairo_surface_t *empty = render("-16.85,170", 0, "empty.png");
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(empty));
  const uint32_t bg = viewrig::Pixel(empty, 300, 100);
  cairo_surface_destroy(empty);
  struct Case {
    const char *centre;
    int rotate;
  } cases[] = {{"-16.85,179.995", 0}, {"-16.85,180.005", 0}, {"-16.85,-179.99", 0}, {"-16.85,-180", 30},
               {"-16.85,179.999", -45}};
  for (const Case &c : cases) {
    cairo_surface_t *s = render(c.centre, c.rotate, "out.png");
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(s));
    for (int x : {150, 300, 450})
      EXPECT_NE(bg, viewrig::Pixel(s, x, 100)) << c.centre << " rotated " << c.rotate << ", x " << x;
    cairo_surface_destroy(s);
  }
}

}  // namespace
