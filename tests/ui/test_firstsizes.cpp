// First-open sizes on a real display: the Information window opens large enough for its pages
// (the object list's 350 pixels, the POI page's description) and within the screen; the Tides
// window's duration spinner shows both its buttons.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>

#include <stdlib.h>

#include <string>

#include "support/testutil.h"
#include "ui/infoframe.h"
#include "ui/tidemgr.h"
#include "uirules/settings.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_firstsizes"
#include "tests/ui/wxenv.h"

namespace {

void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// A tool window of a class opened through the registry with empty records, shown.
template <class T>
T *OpenShown(tool_reg_st *reg, mxWindowData *records, wxFrame *main, const tool_class_st &cls) {
  ToolRegInit(reg, records, WD_COUNT);
  if (ToolRegAdd(reg, &cls) != 0) return nullptr;
  tool_records_st recs = {};
  T *w = ToolRegOpenAs<T>(reg, cls.id, main, &recs);
  if (!w) return nullptr;
  w->ToolShow(true);
  for (int i = 0; i < 20; i++) Pump();
  return w;
}

// With NV_SHOT_DIR set, a picture of the screen as it is now, for a person to look at.
void Shot(const char *name) {
  const char *dirName = getenv("NV_SHOT_DIR");
  if (!dirName) return;
  for (int i = 0; i < 20; i++) Pump();
  nvtest::RunCommand(std::string("import -window root ") + dirName + "/" + name + ".png");
}

// A shown main window and the registry its tool windows are made through.
class FirstSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(800, 600));
    main->Show();
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    main->Destroy();
    Pump();
  }
  wxFrame *main = nullptr;
  mxWindowData records[WD_COUNT];
  tool_reg_st reg;
};

TEST_F(FirstSizes, InformationWindowFitsItsPagesOnTheScreen) {
  NEED_DISPLAY();
  infoFrame *w = OpenShown<infoFrame>(
      &reg, records, main, {ID_WIN_INFO, "Information", nullptr, -1, -1, 0, WD_INFO, mxToolFrameMake<infoFrame>});
  ASSERT_NE(w, nullptr);
  // The object list is 350 pixels wide: the window opens wide enough for it, not at the
  // description page's 200 x 150, and the POI page's description gets the same room.
  wxSize s = w->GetSize();
  EXPECT_GE(s.x, 360) << s.x << " x " << s.y;
  EXPECT_GE(s.y, 400) << s.x << " x " << s.y;
  wxRect area = wxDisplay(0u).GetClientArea();
  EXPECT_TRUE(area.Contains(w->GetRect())) << "the window is not whole on the screen";
  wxNotebook *book = wxDynamicCast(w->FindWindow(ID_IF_NOTEBOOK), wxNotebook);
  ASSERT_NE(book, nullptr);
  book->SetSelection(book->GetPageCount() - 1);  // "POI"
  Pump();
  wxWindow *poi = w->FindWindow(ID_IF_POIHTML);
  ASSERT_NE(poi, nullptr);
  EXPECT_GE(poi->GetSize().x, 300);
  EXPECT_GE(poi->GetSize().y, 250);
  Shot("info-first-open");
}

TEST_F(FirstSizes, TideDurationSpinnerShowsBothButtons) {
  NEED_DISPLAY();
  TideMgr *w = OpenShown<TideMgr>(
      &reg, records, main, {ID_WIN_TIDE_MGR, "Tides & Currents", nullptr, -1, -1, 0, WD_TIDES, mxToolFrameMake<TideMgr>});
  ASSERT_NE(w, nullptr);
  wxSpinCtrl *spin = wxDynamicCast(w->FindWindow(ID_TIDE_PERIOD), wxSpinCtrl);
  ASSERT_NE(spin, nullptr);
  // The toolkit's spin control is its text with "-" and "+" beside it: given less than it needs,
  // the "+" is cut off.
  EXPECT_GE(spin->GetSize().x, spin->GetBestSize().x);
  EXPECT_GE(spin->GetSize().x, 70);
  wxRect inWindow(w->ScreenToClient(spin->GetScreenPosition()), spin->GetSize());
  EXPECT_LE(inWindow.GetRight(), w->GetClientSize().x) << "the spinner runs out of the window";
  Shot("tides-first-open");
}

}  // namespace
