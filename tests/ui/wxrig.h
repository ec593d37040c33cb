// Shared set-up of the test programs that build a real main window: the toolkit starts once per
// program when a display exists, its assertions are recorded, the palettes are loaded; the main
// window and its chart view are made and freed as the tests need them.
// Define WXRIG_PROGRAM (the program's name) before including it, in one file of the program.
#ifndef NAUTIVA_TESTS_UI_WXRIG_H
#define NAUTIVA_TESTS_UI_WXRIG_H

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "symbols/fonts.h"
#include "s57/navaid.h"
#include "symbols/palette.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"
#include "uirules/settings.h"

// Sanitizer builds: the toolkit's own libraries keep caches until exit; only our leaks count.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgdk-3.so\nleak:libgtk-3.so\n";
}

namespace {

bool started;
std::vector<std::string> assertions;

void RecordAssert(const wxString &file, int line, const wxString &func, const wxString &cond, const wxString &msg) {
  assertions.push_back(std::string(file.utf8_str()) + ":" + std::to_string(line) + " " +
                       std::string(func.utf8_str()) + " " + std::string(cond.utf8_str()) + " " +
                       std::string(msg.utf8_str()));
}

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!getenv("DISPLAY")) return;
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    wxApp::SetInstance(new wxApp());
    static int argc = 1;
    static char name[] = WXRIG_PROGRAM;
    static char *argv[] = {name, nullptr};
    started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    if (started) {
      wxSetAssertHandler(RecordAssert);
      wxInitAllImageHandlers();
      PaletteInit();
    }
  }
  void TearDown() override {
    if (started) {
      mapMenu::DestroyAll();
      wxTheApp->ProcessIdle();
      PaletteFree();
      wxTheApp->OnExit();
      wxEntryCleanup();
    }
  }
};

const ::testing::Environment *env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

inline void WxrigPump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// A main window whose start-up did not run: the records exist zero-filled, the settings hold
// their defaults with the on-chart scale and buttons on, the canvas is 800 x 600.
inline mapViewFrame *WxrigMainWindow() {
  mapBubble::Initialize();
  mapViewFrame *f = new mapViewFrame("Nautiva test", ID_MAPVIEW);
  ConfSetDefaults(f->conf, 800, 600, 1440, 900);
  f->conf->chart_flags &= ~(CONF_CF_HIDE_SCALE | CONF_CF_NO_BUTTONS);
  f->SetClientSize(800, 600);
  f->Show();
  f->Layout();
  WxrigPump();
  return f;
}

// A working chart view in the window over an empty chart database, centred on (-70.5, 41.25) at
// 1:100,000. The caller checks HasFatalFailure() after it.
inline void WxrigStartChartView(mapViewFrame *f) {
  ASSERT_EQ(FontsInit((std::string(NV_BINARY_DIR) + "/resources").c_str()), 0);
  wxSize s = f->canvas->GetClientSize();
  f->clientWidth = f->conf->client_width = s.GetWidth();
  f->clientHeight = f->conf->client_height = s.GetHeight();
  f->grid->dpi = 110;
  f->grid->scale = 100000;
  f->grid->ref_lat = 30.0;
  S57GridScale(f->grid);
  f->setTileSize();
  CellMgrInit(f->cellMgr, f->conf, f->grid);
  ASSERT_EQ(LoaderInit(f->loader, f->cellMgr, f->grid, f->conf), 0);
  f->view->width = f->clientWidth;
  f->view->height = f->clientHeight;
  f->view->tile_w = f->grid->tile_w;
  f->view->tile_h = f->grid->tile_h;
  ASSERT_EQ(S57ViewInit(f->view, f->loader), 0);
  ASSERT_EQ(NavaidRegisterOverlay(f->view), 0);
  viewCenterLL2(f->view, 0, -70.5, 41.25, 0.5, 0.5);
}

inline void WxrigFreeChartView(mapViewFrame *f) {
  S57ViewFree(f->view);
  LoaderFree(f->loader);
  CellMgrFree(f->cellMgr);
  memset(f->view, 0, sizeof *f->view);
  FontsFree();
}

}  // namespace

#define NEED_DISPLAY() \
  if (!started) GTEST_SKIP() << "no display"

#endif
