// The GRIB window on a real display: a forecast made by ecCodes is loaded, the Weather box shows
// the values at a point, and Clear (or loading another file) empties the box with the data.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <stdlib.h>

#include <string>

#include "base/conf.h"
#include "support/testutil.h"
#include "ui/gribmanager.h"
#include "uirules/settings.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_gribwindow"
#include "tests/ui/wxenv.h"

namespace {

const int kBox[] = {ID_GRIBMGR_WIND, ID_GRIBMGR_PRESSURE, ID_GRIBMGR_TEMP, ID_GRIBMGR_RAIN,
                    ID_GRIBMGR_WAVES, ID_GRIBMGR_WTEMP, ID_GRIBMGR_CURRENT};

void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

int messages;
int answer(const wxString &, const wxString &, long) {
  messages++;
  return wxOK;
}

// With NV_SHOT_DIR set, a picture of the screen as it is now, for a person to look at.
void Shot(const char *name) {
  const char *dirName = getenv("NV_SHOT_DIR");
  if (!dirName) return;
  for (int i = 0; i < 20; i++) Pump();
  nvtest::RunCommand(std::string("import -window root ") + dirName + "/" + name + ".png");
}

// The Weather box's value texts, joined by "|".
std::string BoxText(GribManager *w) {
  std::string all;
  for (int id : kBox) {
    wxStaticText *t = wxDynamicCast(w->FindWindow(id), wxStaticText);
    all += t ? std::string(t->GetLabel().utf8_str()) : "?";
    all += "|";
  }
  return all;
}

class GribWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    if (!nvtest::HaveProgram("grib_filter")) GTEST_SKIP() << "no ecCodes";
    forecast = dir.file("forecast.grb");
    ASSERT_EQ(nvtest::RunCommand("bash " + nvtest::SourcePath("tests/tools/mkgrib.sh") + " " + forecast +
                                 " >/dev/null 2>&1"),
              0);
    conf.wind_unit = 3;
    conf.pressure_unit = 1;
    conf.temp_unit = 2;
    mxToolMessageHook = answer;
    messages = 0;
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
    ToolRegInit(&reg, records, WD_COUNT);
    tool_class_st cls = {ID_WIN_GRIB_MGR, "Grib Manager", "GRIB Manager", 360, 550, 0, WD_GRIB,
                         mxToolFrameMake<GribManager>};
    ASSERT_EQ(ToolRegAdd(&reg, &cls), 0);
    recs.conf = &conf;
    window = ToolRegOpenAs<GribManager>(&reg, ID_WIN_GRIB_MGR, main, &recs);
    ASSERT_NE(window, nullptr);
    window->ToolShow(true);
    Pump();
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    if (main) main->Destroy();
    Pump();
    mxToolMessageHook = nullptr;
  }
  nvtest::TempDir dir;
  std::string forecast;
  conf_st conf = {};
  wxFrame *main = nullptr;
  mxWindowData records[WD_COUNT];
  tool_reg_st reg;
  tool_records_st recs = {};
  GribManager *window = nullptr;
};

TEST_F(GribWindow, ClearEmptiesTheWeatherBoxWithTheData) {
  NEED_DISPLAY();
  const std::string empty = "|||||||";
  window->LoadFile(forecast.c_str());
  ASSERT_GT(GribGetNumItems(window->gribMgr), 0);
  window->PointInfo(-4.0, 43.0);
  Pump();
  std::string shown = BoxText(window);
  ASSERT_NE(shown, empty) << "no point values after loading";
  EXPECT_EQ(shown.find("?"), std::string::npos);
  Shot("grib-values");
  // Clear: no data, no old values.
  window->ClearGrib();
  Pump();
  EXPECT_EQ(GribGetNumItems(window->gribMgr), 0);
  EXPECT_EQ(BoxText(window), empty);
  Shot("grib-cleared");
  // Values shown, then another file loaded: the old file's values go.
  window->LoadFile(forecast.c_str());
  window->PointInfo(-4.0, 43.0);
  ASSERT_NE(BoxText(window), empty);
  window->LoadFile(dir.file("none.grb").c_str());
  EXPECT_EQ(messages, 1);  // the missing file is told
  EXPECT_EQ(BoxText(window), empty);
}

}  // namespace
