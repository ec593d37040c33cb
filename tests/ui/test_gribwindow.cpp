// The GRIB window on a real display: a forecast made by ecCodes is loaded, the Weather box shows
// the values at a point, and Clear (or loading another file) empties the box with the data; the
// steps stepped; layers and units into the settings; on the Download page a loopback catalogue,
// the request made of the choices and the area boxes, refused areas and replies, the saved files.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/net.h"
#include "base/tls.h"
#include "support/testutil.h"
#include "ui/gribmanager.h"
#include "uirules/settings.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_gribwindow"
#include "tests/ui/wxenv.h"
#include "tests/ui/wxsteps.h"

namespace {

const int kBox[] = {ID_GRIBMGR_WIND, ID_GRIBMGR_PRESSURE, ID_GRIBMGR_TEMP, ID_GRIBMGR_RAIN,
                    ID_GRIBMGR_WAVES, ID_GRIBMGR_WTEMP, ID_GRIBMGR_CURRENT};

int shownTimes;  // the step's time shown on the chart

// The i-th message shown as "caption: text".
std::string Told(size_t i) { return i < messages.size() ? messages[i].caption + ": " + messages[i].text : ""; }

// A choice's entry picked as a person does: the selection and its event.
void Choose(wxWindow *w, int id, int n) {
  wxChoice *c = wxDynamicCast(w->FindWindow(id), wxChoice);
  ASSERT_NE(c, nullptr) << id;
  c->SetSelection(n);
  wxCommandEvent ev(wxEVT_CHOICE, id);
  ev.SetEventObject(c);
  ev.SetInt(n);
  w->GetEventHandler()->ProcessEvent(ev);
}

// A check box set or cleared with its event.
void Check(wxWindow *w, int id, bool on) {
  wxCheckBox *b = wxDynamicCast(w->FindWindow(id), wxCheckBox);
  ASSERT_NE(b, nullptr) << id;
  b->SetValue(on);
  wxCommandEvent ev(wxEVT_CHECKBOX, id);
  ev.SetEventObject(b);
  ev.SetInt(on ? 1 : 0);
  w->GetEventHandler()->ProcessEvent(ev);
}

std::vector<std::string> Entries(wxWindow *w, int id) {
  std::vector<std::string> out;
  wxItemContainer *c = dynamic_cast<wxItemContainer *>(w->FindWindow(id));
  if (c)
    for (unsigned i = 0; i < c->GetCount(); i++) out.push_back(std::string(c->GetString(i).utf8_str()));
  return out;
}

std::string Chosen(wxWindow *w, int id) {
  wxItemContainer *c = dynamic_cast<wxItemContainer *>(w->FindWindow(id));
  return c ? std::string(c->GetStringSelection().utf8_str()) : "?";
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> out;
  DIR *d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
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
    mxToolMessageHook = recordMessage;
    messages.clear();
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
  EXPECT_EQ(messages.size(), 1u);  // the missing file is told
  EXPECT_EQ(BoxText(window), empty);
}

// Ending the window releases the forecast and its drawing at once, not when the toolkit deletes
// the window at idle: at shutdown the symbols it draws with go before that.
TEST_F(GribWindow, EndingTheWindowReleasesTheForecastAtOnce) {
  NEED_DISPLAY();
  window->LoadFile(forecast.c_str());
  ASSERT_GT(GribGetNumItems(window->gribMgr), 0);
  ToolRegDestroy(ID_WIN_GRIB_MGR);
  EXPECT_EQ(window->gribMgr, nullptr);
  window = nullptr;
  Pump();
}

TEST_F(GribWindow, StepsWrapAndLayersAndUnitsGoToTheSettings) {
  NEED_DISPLAY();
  grib_host_st h = {};
  shownTimes = 0;
  h.ovl_info = [](void *) { shownTimes++; };
  window->SetHost(h);
  window->LoadFile(forecast.c_str());
  int n = GribGetNumItems(window->gribMgr);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(window->gribMgr->current, 0);
  auto selected = [&] { return window->list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); };
  EXPECT_EQ(selected(), 0);
  // Forward past the last step and back past the first wrap round; the row follows.
  const int fwd[] = {1, 2, 0};
  for (int want : fwd) {
    window->GoFwd();
    EXPECT_EQ(window->gribMgr->current, want);
    EXPECT_EQ(selected(), want);
  }
  const int back[] = {2, 1};
  for (int want : back) {
    window->GoBack();
    EXPECT_EQ(window->gribMgr->current, want);
    EXPECT_EQ(selected(), want);
  }
  EXPECT_GE(shownTimes, 5);
  // Wind and pressure off, pressure on again: the hidden word in the settings.
  Check(window, ID_GRIBMGR_SHOW_WIND, false);
  Check(window, ID_GRIBMGR_SHOW_PRESSURE, false);
  EXPECT_EQ(conf.grib_hide, 1 | 2);
  Check(window, ID_GRIBMGR_SHOW_PRESSURE, true);
  EXPECT_EQ(conf.grib_hide, 1);
  // The units one entry down each.
  struct Unit {
    int id;
    int32_t conf_st::*field;
    int code;
  } units[] = {{ID_GRIBMGR_UNITS_WINDSPEED, &conf_st::wind_unit, 2},
               {ID_GRIBMGR_UNITS_PRESSURE, &conf_st::pressure_unit, 2},
               {ID_GRIBMGR_UNITS_TEMP, &conf_st::temp_unit, 1},
               {ID_GRIBMGR_UNITS_RAIN, &conf_st::rain_unit, 1},
               {ID_GRIBMGR_UNITS_WAVEH, &conf_st::wave_unit, 4}};
  for (const Unit &u : units) {
    Choose(window, u.id, 1);
    EXPECT_EQ(conf.*u.field, u.code) << u.id;
  }
  EXPECT_TRUE(messages.empty()) << Told(0);
}

// The window over a loopback GRIB service of two models, a download folder and an area.
class GribDownloadWindow : public GribWindow {
 protected:
  void SetUp() override {
    if (!started) return;
    GribWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The progress dialogs run under an event loop of the test's own, as under the program's.
    loop.reset(new wxGUIEventLoop);
    active.reset(new wxEventLoopActivator(loop.get()));
    net_init();
    ussl_init();
    root = dir.file("service");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_TRUE(nvtest::ReadFile(forecast, &reply));
    ASSERT_TRUE(nvtest::WriteFile(root + "/reply.grb", reply));
    port = nvtest::FreePort();
    std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/gribdl/ok/";
    ASSERT_TRUE(nvtest::WriteFile(
        root + "/list.xml",
        "<?xml version=\"1.0\"?>\n<grib_list>\n"
        " <grib><name>Loopback GFS</name><mname>gfs</mname><url>" + prefix + "gfs_area.grb?</url>"
        "<p k=\"3\" v=\"3 days\"/><p k=\"7\" v=\"7 days\"/><g k=\"1\" v=\"1.0 deg\"/><g k=\"05\" v=\"0.5 deg\"/></grib>\n"
        " <grib><name>Loopback ICON</name><mname>icon</mname><url>" + prefix + "icon_area.grb?</url>"
        "<p k=\"2\" v=\"2 days\"/><g k=\"25\" v=\"0.25 deg\"/></grib>\n</grib_list>\n"));
    server.reset(new nvtest::Process(
        {nvtest::Python(), nvtest::SourcePath("tests/tools/httpserver.py"), std::to_string(port), root}));
    ASSERT_TRUE(nvtest::WaitForPort(port));
    service = "127.0.0.1:" + std::to_string(port);
    area = {-5, 43, -3, 45};
    keep = 7;
    grib_host_st h = {};
    h.area = &area;
    h.keep_days = &keep;
    h.service = service.c_str();
    window->SetHost(h);
    folder = dir.file("grib");
    window->SetDownloadPath(folder.c_str());
  }
  void TearDown() override {
    server.reset();
    GribWindow::TearDown();
    active.reset();
    loop.reset();
  }
  // The Download page shown: the catalogue fetched.
  void OpenDownloadPage() {
    wxNotebook *book = wxDynamicCast(window->FindWindow(ID_GRIBMGR_BOOK), wxNotebook);
    ASSERT_NE(book, nullptr);
    book->SetSelection(2);
    ASSERT_TRUE(PumpUntil([&] { return (window->listLoaded & 1) != 0; })) << Told(0);
  }
  void Area(const char *minLat, const char *maxLat, const char *minLon, const char *maxLon) {
    SetText(window, ID_GRIBMGR_MINLAT, minLat);
    SetText(window, ID_GRIBMGR_MAXLAT, maxLat);
    SetText(window, ID_GRIBMGR_MINLON, minLon);
    SetText(window, ID_GRIBMGR_MAXLON, maxLon);
  }
  std::string Query() {
    std::string q;
    nvtest::ReadFile(root + "/last-query.txt", &q);
    while (!q.empty() && (q.back() == '\n' || q.back() == '\r')) q.pop_back();
    return q;
  }
  std::string Saved(const char *name) {
    std::string b;
    nvtest::ReadFile(folder + "/" + name, &b);
    return b;
  }

  std::unique_ptr<wxGUIEventLoop> loop;
  std::unique_ptr<wxEventLoopActivator> active;
  std::unique_ptr<nvtest::Process> server;
  std::string root, reply, service, folder;
  int port = 0;
  gt_envelope_st area;
  int32_t keep = 7;
};

TEST_F(GribDownloadWindow, RequestIsMadeOfTheChoicesAndTheAreaBoxes) {
  NEED_DISPLAY();
  OpenDownloadPage();
  EXPECT_EQ(Entries(window, ID_GRIBMGR_MODEL), (std::vector<std::string>{"Loopback GFS", "Loopback ICON"}));
  EXPECT_EQ(Entries(window, ID_GRIBMGR_PERIOD), (std::vector<std::string>{"3 days", "7 days"}));
  EXPECT_EQ(Entries(window, ID_GRIBMGR_GRID), (std::vector<std::string>{"1.0 deg", "0.5 deg"}));
  // The boxes show the host's area.
  wxTextCtrl *minLat = wxDynamicCast(window->FindWindow(ID_GRIBMGR_MINLAT), wxTextCtrl);
  ASSERT_NE(minLat, nullptr);
  EXPECT_EQ(std::string(minLat->GetValue().utf8_str()), "N43\xc2\xb0");
  struct Case {
    const char *what;
    int model, period, grid;
    const char *box[4];  // min lat, max lat, min lon, max lon
    const char *query, *file, *period_shown;
  } cases[] = {
      {"the second period and grid", 0, 1, 1, {"N40\xc2\xb0", "N52\xc2\xb0", "W10\xc2\xb0", "E05\xc2\xb0"},
       "minX=-10&maxX=5&minY=40&maxY=52&model=gfs&period=7&grid=05", "gfs_area.grb", "7 days"},
      // Limits typed the wrong way round are put in order.
      {"the other model: its only period and grid", 1, 0, 0, {"N52\xc2\xb0", "N40\xc2\xb0", "E05\xc2\xb0", "W10\xc2\xb0"},
       "minX=-10&maxX=5&minY=40&maxY=52&model=icon&period=2&grid=25", "icon_area.grb", "2 days"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Choose(window, ID_GRIBMGR_MODEL, k.model);
    if (k.model == 0) {
      Choose(window, ID_GRIBMGR_PERIOD, k.period);
      Choose(window, ID_GRIBMGR_GRID, k.grid);
    }
    EXPECT_EQ(Chosen(window, ID_GRIBMGR_PERIOD), k.period_shown);
    Area(k.box[0], k.box[1], k.box[2], k.box[3]);
    Click(window, ID_GRIBMGR_AREA_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return !Saved(k.file).empty(); }));
    EXPECT_TRUE(messages.empty()) << Told(0);
    std::string q = Query();
    ASSERT_GE(q.size(), strlen(k.query));
    EXPECT_EQ(q.substr(q.size() - strlen(k.query)), k.query);
    EXPECT_EQ(Saved(k.file), reply);
    // Listed and selected without ".grb", and its steps loaded.
    std::string row(k.file, strlen(k.file) - 4);
    EXPECT_EQ(Chosen(window, ID_GRIBMGR_DLLIST), row);
    EXPECT_EQ(GribGetNumItems(window->gribMgr), 3);
    EXPECT_EQ(area.minx, -10);
    EXPECT_EQ(area.maxy, 52);
  }
  EXPECT_EQ(Entries(window, ID_GRIBMGR_DLLIST), (std::vector<std::string>{"gfs_area", "icon_area"}));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"gfs_area.grb", "icon_area.grb"}));
  // Cleared, then loaded again from the saved files' list.
  window->ClearGrib();
  ASSERT_EQ(GribGetNumItems(window->gribMgr), 0);
  wxListBox *saved = wxDynamicCast(window->FindWindow(ID_GRIBMGR_DLLIST), wxListBox);
  ASSERT_NE(saved, nullptr);
  saved->SetSelection(0);
  Click(window, ID_GRIBMGR_LOADDL);
  EXPECT_EQ(GribGetNumItems(window->gribMgr), 3);
  EXPECT_TRUE(messages.empty()) << Told(0);
}

TEST_F(GribDownloadWindow, RefusedAreasAndRepliesAskNothingAndKeepWhatIsSaved) {
  NEED_DISPLAY();
  // Before the catalogue: nothing to ask of.
  Click(window, ID_GRIBMGR_AREA_DOWNLOAD);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(Told(0), "GRIB Download Error: GRIB catalog download failed - unable to download data.");
  OpenDownloadPage();
  struct Flat {
    const char *what;
    const char *box[4];
  } areas[] = {
      {"one latitude", {"N43\xc2\xb0", "N43\xc2\xb0", "W05\xc2\xb0", "W03\xc2\xb0"}},
      {"one longitude", {"N43\xc2\xb0", "N45\xc2\xb0", "W04\xc2\xb0", "W04\xc2\xb0"}},
      {"a half degree high: one whole degree", {"N43.2", "N43.4", "W05\xc2\xb0", "W03\xc2\xb0"}},
  };
  for (const Flat &k : areas) {
    SCOPED_TRACE(k.what);
    messages.clear();
    Area(k.box[0], k.box[1], k.box[2], k.box[3]);
    Click(window, ID_GRIBMGR_AREA_DOWNLOAD);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Told(0), "GRIB Download Error: Selected area is too small, must be at least 1\xc2\xb0 by 1\xc2\xb0.");
    EXPECT_EQ(Query(), "");  // nothing asked of the service
    EXPECT_TRUE(Names(folder).empty());
  }
  // A good download, then replies refused as they arrive: cut, and padded with a MiB of zeros.
  messages.clear();
  Area("N43\xc2\xb0", "N45\xc2\xb0", "W05\xc2\xb0", "W03\xc2\xb0");
  Click(window, ID_GRIBMGR_AREA_DOWNLOAD);
  ASSERT_TRUE(PumpUntil([&] { return !Saved("gfs_area.grb").empty(); }));
  ASSERT_TRUE(messages.empty()) << Told(0);
  struct Reply {
    const char *what;
    std::string bytes;
  } replies[] = {{"a cut reply", reply.substr(0, reply.size() - 100)},
                 {"a reply padded with zeros", reply + std::string(1 << 20, '\0')}};
  for (const Reply &r : replies) {
    SCOPED_TRACE(r.what);
    messages.clear();
    ASSERT_TRUE(nvtest::WriteFile(root + "/reply.grb", r.bytes));
    Click(window, ID_GRIBMGR_AREA_DOWNLOAD);
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(Told(0).rfind("GRIB Download Error: ", 0), 0u) << Told(0);
    EXPECT_EQ(Saved("gfs_area.grb"), reply);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"gfs_area.grb"}));
    EXPECT_EQ(GribGetNumItems(window->gribMgr), 3);
    EXPECT_EQ(Entries(window, ID_GRIBMGR_DLLIST), (std::vector<std::string>{"gfs_area"}));
  }
}

}  // namespace
