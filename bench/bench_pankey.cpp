// Benchmark of panning by key: the time from an arrow key event to the painted frame of the main window, 1920 x 1080 over raster charts with cached tiles, against a bare copy of one full frame to a window of the same size in the same run; prints the ratio. Needs a display (scripts/bench runs it under Xvfb).
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/panel.h>
#include <wx/utils.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "base/files.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "ui/mapbubble.h"
#include "ui/mapview.h"
#include "uirules/settings.h"
#include "benchcharts.h"
#include "ratio.h"

namespace {

const int W = 1920, H = 1080;
const double kLon = -70.45, kLat = 41.5;
std::string g_charts;
bool g_started;


void Pump() {
  for (int i = 0; i < 3; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// Counts the paint events of a window, ahead of its own handler.
struct PaintCounter {
  long paints = 0;
  void OnPaint(wxPaintEvent &event) {
    paints++;
    event.Skip();
  }
};

// The main window over four raster charts, started the way the program starts the view, with the
// on-chart labels and buttons shown; frames drawn in the background report back as in the program.
struct MainRig {
  mapViewFrame *f = nullptr;
  PaintCounter counter;
  bool ok = false;

  MainRig() {
    mapBubble::Initialize();
    f = new mapViewFrame("Nautiva bench", ID_MAPVIEW);
    ConfSetDefaults(f->conf, W, H, W, H);
    f->conf->chart_flags &= ~(CONF_CF_HIDE_SCALE | CONF_CF_NO_BUTTONS);
    f->conf->redraw_fn = sendRedrawNotify;
    f->canvas->Bind(wxEVT_PAINT, &PaintCounter::OnPaint, &counter);
    f->SetClientSize(W, H);
    f->Move(0, 0);
    f->Show();
    f->Layout();
    Pump();
    f->initSpinner();
    wxSize s = f->canvas->GetClientSize();
    f->clientWidth = f->conf->client_width = s.GetWidth();
    f->clientHeight = f->conf->client_height = s.GetHeight();
    f->grid->dpi = 110;
    f->grid->scale = 20000;
    f->grid->ref_lat = 30.0;
    S57GridScale(f->grid);
    f->setTileSize();
    CellMgrInit(f->cellMgr, f->conf, f->grid);
    if (g_charts.empty() || CellMgrAddDirectory(f->cellMgr, g_charts.c_str(), 0, nullptr, nullptr) != 0) return;
    if (LoaderInit(f->loader, f->cellMgr, f->grid, f->conf) != 0) return;
    f->view->width = f->clientWidth;
    f->view->height = f->clientHeight;
    f->view->tile_w = f->grid->tile_w;
    f->view->tile_h = f->grid->tile_h;
    if (S57ViewInit(f->view, f->loader) != 0) return;
    viewCenterLL2(f->view, 0, kLon, kLat, 0.5, 0.5);
    f->createUiOvl();
    f->updateInfoOvl();
    f->lastPointer = wxPoint(W / 2, H / 2);
    f->drawViewBG(0);
    ok = Settle();
  }
  ~MainRig() {
    if (!f) return;
    Settle();
    S57ViewFree(f->view);
    LoaderFree(f->loader);
    CellMgrFree(f->cellMgr);
    memset(f->view, 0, sizeof *f->view);
    f->Destroy();
    Pump();
  }
  // Waits until no frame is being drawn in the background; false after a minute.
  bool Settle() {
    for (int i = 0; i < 60000; i++) {
      Pump();
      if (!f->busy) return true;
      wxMilliSleep(1);
    }
    return false;
  }
};

MainRig *g_main;

wxKeyEvent ArrowKey(int code) {
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = code;
  key.SetEventObject(g_main->f->canvas);
  return key;
}

// An arrow key to the chart canvas, right and left in turn, until the frame it asked for is
// painted and the display has drawn it. The tiles around the view are loaded before timing.
void BM_PanKey(benchmark::State &state) {
  if (!g_main || !g_main->ok) {
    state.SkipWithError("main window not set up");
    return;
  }
  mapViewFrame *f = g_main->f;
  for (int i = 0; i < 40; i++) {  // every tile the pans reach, cached
    wxKeyEvent key = ArrowKey(i & 1 ? WXK_LEFT : WXK_RIGHT);
    f->canvas->GetEventHandler()->ProcessEvent(key);
    g_main->Settle();
  }
  long background = 0, n = 0;
  for (auto _ : state) {
    long before = g_main->counter.paints;
    wxKeyEvent key = ArrowKey(n++ & 1 ? WXK_LEFT : WXK_RIGHT);
    f->canvas->GetEventHandler()->ProcessEvent(key);
    if (g_main->counter.paints == before || f->busy) {
      background++;
      for (int k = 0; k < 100000 && (g_main->counter.paints == before || f->busy); k++) Pump();
    }
    f->canvas->Update();  // a round trip: the display has carried out the painting
  }
  state.counters["background"] = benchmark::Counter((double)background);
}

// The parts of the pan: 0 the frame composed from the cached tiles after the offset changed, 1 the
// composed frame copied and painted to the window (drawView), 2 the status refresh after the key.
void BM_PanKeyPart(benchmark::State &state) {
  if (!g_main || !g_main->ok) {
    state.SkipWithError("main window not set up");
    return;
  }
  mapViewFrame *f = g_main->f;
  long n = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      f->view->x_off += n++ & 1 ? -10 : 10;
      benchmark::DoNotOptimize(S57ViewDrawD(f->view, 2));
    } else if (state.range(0) == 1) {
      f->drawView(false);
      f->canvas->Update();
    } else {
      f->setStatusLL();
      f->canvas->Update();
    }
  }
  g_main->Settle();
}

// The peer: one full frame, already composed, painted into a window of the same size through the
// same kind of paint event and cairo context, and nothing else.
struct BareFrame : public wxFrame {
  wxPanel *panel;
  cairo_surface_t *image;
  long paints = 0;
  explicit BareFrame(cairo_surface_t *frame)
      : wxFrame(nullptr, wxID_ANY, "bare copy", wxDefaultPosition, wxDefaultSize), image(frame) {
    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(W, H), wxNO_BORDER);
    panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
    panel->Bind(wxEVT_PAINT, &BareFrame::OnPaint, this);
    SetClientSize(W, H);
  }
  void OnPaint(wxPaintEvent &) {
    wxPaintDC dc(panel);
    wxGraphicsContext *gc = dc.GetGraphicsContext();
    cairo_t *cr = gc ? (cairo_t *)gc->GetNativeContext() : nullptr;
    if (!cr) return;
    cairo_save(cr);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    paints++;
  }
};

void BM_BareFrameCopy(benchmark::State &state) {
  if (!g_main || !g_main->ok || !g_main->f->view->surface) {
    state.SkipWithError("no frame to copy");
    return;
  }
  // The main window's last frame, so that both sides paint the same pixels.
  cairo_surface_t *frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t *cr = cairo_create(frame);
  cairo_set_source_surface(cr, g_main->f->view->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_main->f->Hide();
  BareFrame *bare = new BareFrame(frame);
  bare->Move(0, 0);
  bare->Show();
  Pump();
  for (int i = 0; i < 5; i++) {
    bare->panel->Refresh(false);
    bare->panel->Update();
  }
  long missed = 0;
  for (auto _ : state) {
    long before = bare->paints;
    bare->panel->Refresh(false);
    bare->panel->Update();
    for (int k = 0; k < 100000 && bare->paints == before; k++) {
      missed++;
      Pump();
    }
    bare->panel->Update();
  }
  state.counters["late"] = benchmark::Counter((double)missed);
  bare->Destroy();
  Pump();
  cairo_surface_destroy(frame);
  g_main->f->Show();
  Pump();
}

BENCHMARK(BM_PanKey)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PanKeyPart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareFrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "bench_pankey: no display (run it under xvfb-run -a)\n");
    return 0;
  }
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;
  char name[] = "bench_pankey";
  char *wx_argv[] = {name, nullptr};
  g_started = wxEntryStart(wx_argc, wx_argv) && wxTheApp->CallOnInit();
  if (!g_started) {
    fprintf(stderr, "bench_pankey: the toolkit did not start\n");
    return 1;
  }
  PaletteInit();
  FontsInit(nvbench::ResourceDir().c_str());
  g_charts = nvbench::MakeCharts({"pankey", "P", "PK", 4, 2, 1800, 1200, -70.62, -70.28, 41.38, 41.61, 0.02, 0.01, 19000});
  if (g_charts.empty()) fprintf(stderr, "charts cannot be made (kapgen)\n");
  g_main = new MainRig();
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  rep.Report("pan key to painted frame, 1920 x 1080, cached tiles", "BM_PanKey", "BM_BareFrameCopy",
             "a bare copy of one full frame to the window", "under 16 ms, at most 3");
  delete g_main;
  FontsFree();
  PaletteFree();
  wxTheApp->OnExit();
  wxEntryCleanup();
  if (!g_charts.empty()) misc_rmdir(g_charts.c_str());
  return 0;
}
