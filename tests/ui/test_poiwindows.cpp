// The POI windows on a real display: the POI list's source, search, rows and file loading, the review's panels by the POI's kind, the checks that refuse before anything is sent, and the account page that never shows a password.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/srchctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/conf.h"
#include "poi/acclient.h"
#include "support/testutil.h"
#include "ui/poiconfig.h"
#include "ui/poimgr.h"
#include "ui/poireview.h"
#include "ui/toolframe.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_poiwindows"
#include "tests/ui/wxenv.h"
#include "tests/ui/wxsteps.h"

using namespace nvtest;

namespace {

const int kAC = 1;        // the built-in community source
const int kDefault = 16;  // the default source

std::vector<std::string> texts;
int Record(const wxString &text, const wxString &, long) {
  texts.push_back(std::string(text.utf8_str()));
  return wxOK;
}

class PoiWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&conf, 0, sizeof conf);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    conf.distance_unit = 1;
    // A loopback port nothing listens on: a post that gets past the checks fails at once.
    snprintf(conf.ac_url, sizeof conf.ac_url, "https://127.0.0.1:1");
    snprintf(conf.ac_bulk_url, sizeof conf.ac_bulk_url, "https://127.0.0.1:1");
    memset(&m, 0, sizeof m);
    ASSERT_EQ(0, POIMgrInit(&m, &conf, dir.file("poi.db").c_str(), nullptr));
    if (!(m.flags & POI_MGR_READY)) {
      ASSERT_EQ(0, POIMgrInitData(&m));
    }
    ASSERT_TRUE(m.sources[kAC] && m.sources[kAC]->account);
    // A marina (overall rating), an anchorage (all ratings), a hazard (none) of the community
    // source and one POI of the default source.
    std::string d = "<gpx>\n";
    const char *types[3] = {"Business:Marina", "Navigation:Anchorage", "Navigation:Hazard:Rock"};
    for (int i = 0; i < 3; i++)
      d += "<wpt lat=\"44.1" + std::to_string(i) + "\" lon=\"-68.3\"><name>P" + std::to_string(10 + i) +
           "</name><extensions><wj:id>" + std::to_string(10 + i) + "</wj:id><wj:type>" + types[i] +
           "</wj:type></extensions></wpt>\n";
    ASSERT_EQ(0, POILoadStringXML(&m, (d + "</gpx>\n").c_str(), kAC, nullptr, nullptr));
    ASSERT_EQ(0, POILoadStringXML(&m,
                                  "<gpx><wpt lat=\"44.2\" lon=\"-68.3\"><name>Mine</name><extensions>"
                                  "<wj:id>20</wj:id><wj:type>Business:Marina</wj:type></extensions></wpt></gpx>",
                                  kDefault, nullptr, nullptr));
    texts.clear();
    mxToolMessageHook = Record;
  }
  void TearDown() override {
    mxToolMessageHook = nullptr;
    POIMgrFree(&m);
  }
  static void Set(wxWindow *dlg, int id, const char *text) {
    wxDynamicCast(dlg->FindWindow(id), wxTextCtrl)->ChangeValue(wxString::FromUTF8(text));
  }
  static void Choose(wxWindow *dlg, int id, int item) { wxDynamicCast(dlg->FindWindow(id), wxChoice)->SetSelection(item); }
  // Shows the dialog and, when POI_SHOTS names a folder, takes a screenshot of the screen.
  static void Shot(wxDialog *dlg, const char *name) {
    const char *folder = getenv("POI_SHOTS");
    if (!folder) return;
    dlg->Show();
    for (int i = 0; i < 20; i++) {
      wxTheApp->Yield(true);
      wxMilliSleep(50);
    }
    RunCommand(std::string("import -window root ") + ShellQuote(std::string(folder) + "/" + name + ".png"));
    dlg->Hide();
  }

  TempDir dir;
  conf_st conf;
  poi_mgr_st m;
};

// The panels follow the kind; the three checks refuse in order with their texts and nothing
// is posted (the service address is a closed loopback port, so a post fails with another result).
TEST_F(PoiWindows, ReviewPanelsAndChecks) {
  NEED_DISPLAY();
  const struct {
    int32_t id;
    bool rating, details;
  } kinds[] = {{10, true, false}, {11, true, true}, {12, false, false}};
  for (auto &k : kinds) {
    SCOPED_TRACE(k.id);
    ASSERT_EQ(0, POIActivatePOI(&m, kAC, k.id, 0));
    PoiReview dlg(nullptr, ID_WIN_POI_REVIEW, "Edit Review", &m, nullptr);
    ASSERT_TRUE(dlg.review);
    EXPECT_EQ(k.rating, dlg.FindWindow(ID_POIREVIEW_RATING)->IsShown());
    EXPECT_EQ(k.details, dlg.FindWindow(ID_POIREVIEW_DETAILS)->IsShown());
    if (k.id == 12) Shot(&dlg, "review-hazard");
    if (k.id == 11) Shot(&dlg, "review-anchorage");
    texts.clear();
    Set(&dlg, ID_POIREVIEW_TITLE, "Nine lett");
    Set(&dlg, ID_POIREVIEW_TEXT, "Long enough text");
    EXPECT_EQ(1, dlg.DoUpdate());
    Set(&dlg, ID_POIREVIEW_TITLE, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");  // ten bytes
    int rc = dlg.DoUpdate();
    if (k.rating) {
      EXPECT_EQ(1, rc);
      Choose(&dlg, ID_POIREVIEW_OVERALL, 4);
      rc = dlg.DoUpdate();
      EXPECT_EQ(4, dlg.review->overall);
    }
    if (k.details) {
      EXPECT_EQ(1, rc);
      for (int id : {ID_POIREVIEW_CURRENT, ID_POIREVIEW_HOLDING, ID_POIREVIEW_WIND, ID_POIREVIEW_WAKE,
                     ID_POIREVIEW_SCENERY, ID_POIREVIEW_SHOPPING})
        Choose(&dlg, id, 3);
      rc = dlg.DoUpdate();
      EXPECT_EQ(3, dlg.review->shopping);
    }
    // Past the checks: the post itself fails at the closed port.
    EXPECT_NE(0, rc);
    EXPECT_NE(1, rc);
    std::vector<std::string> want = {"Review title and text must be at least 10 characters long"};
    if (k.rating) want.push_back("Please select overall rating value");
    if (k.details) want.push_back("Please select values for all ratings");
    ASSERT_GE(texts.size(), want.size());
    texts.resize(want.size());
    EXPECT_EQ(want, texts);
  }
}

// A POI of another source opens with empty fields and Update does nothing at all.
TEST_F(PoiWindows, ReviewOfAnotherSourceDoesNothing) {
  NEED_DISPLAY();
  ASSERT_EQ(0, POIActivatePOI(&m, kDefault, 20, 0));
  PoiReview dlg(nullptr, ID_WIN_POI_REVIEW, "Edit Review", &m, nullptr);
  EXPECT_EQ(nullptr, dlg.review);
  EXPECT_FALSE(dlg.FindWindow(ID_POIREVIEW_RATING)->IsShown());
  Set(&dlg, ID_POIREVIEW_TITLE, "short");
  EXPECT_EQ(2, dlg.DoUpdate());
  EXPECT_TRUE(texts.empty());
}

// The account page shows the user and the login but never a password, even one found in memory;
// the type list holds the present types, all ticked.
TEST_F(PoiWindows, SettingsAccountPageAndTypes) {
  NEED_DISPLAY();
  ASSERT_EQ(0, POIRemapDataXML(&m, m.sources[kAC], nullptr, nullptr));  // marks the types present
  ac_account_st *a = (ac_account_st *)m.sources[kAC]->account;
  a->user = strdup("skipper");
  a->usercode = strdup("UC-1");
  a->passwd = strdup("Secret");  // a stray value must not reach the field either
  PoiConfig dlg(nullptr, ID_WIN_POI_CONFIG, "POI Configuration", &m, &conf);
  dlg.SetSource(kAC);
  ASSERT_EQ(m.sources[kAC], dlg.source);
  dlg.SetSource(-1);
  dlg.SetSource(999);
  EXPECT_EQ(m.sources[kAC], dlg.source);
  dlg.InitSourceAC();
  auto text = [&](int id) { return std::string(wxDynamicCast(dlg.FindWindow(id), wxTextCtrl)->GetValue().utf8_str()); };
  EXPECT_EQ("skipper", text(ID_POICONF_AC_USER));
  EXPECT_EQ("", text(ID_POICONF_AC_PASSWD));
  EXPECT_EQ("skipper", std::string(wxDynamicCast(dlg.FindWindow(ID_POICONF_AC_LOGGED), wxStaticText)->GetLabel().utf8_str()));
  EXPECT_EQ(3, dlg.row_count);
  for (int i = 0; i < dlg.row_count; i++) EXPECT_EQ(1, dlg.rows[i].shown);
  Shot(&dlg, "settings");
  free(a->passwd);
  a->passwd = nullptr;
}

const tool_class_st kClasses[] = {{ID_WIN_POI_MGR, "POI", nullptr, -1, -1, 0, -1, mxToolFrameMake<PoiMgr>}};

// The POI window over the same manager, opened through the registry, centred on the POIs.
class PoiList : public PoiWindows {
 protected:
  void SetUp() override {
    PoiWindows::SetUp();
    if (!started || HasFatalFailure()) return;
    // Progress dialogs run under the program's event loop.
    loop.reset(new wxGUIEventLoop);
    active.reset(new wxEventLoopActivator(loop.get()));
    wxsteps::Shown().clear();
    mxToolMessageHook = Record;
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
    ToolRegInit(&reg, nullptr, 0);
    ToolRegAddTable(&reg, kClasses, 1);
    recs.poi = &m;
    recs.conf = &conf;
  }
  void TearDown() override {
    if (started) {
      ToolRegDestroyAll();
      main->Destroy();
      wxsteps::Pump();
      PoiMgr::pickFileHook = nullptr;
      active.reset();
      loop.reset();
    }
    PoiWindows::TearDown();
  }
  PoiMgr *Open() {
    PoiMgr *w = ToolRegOpenAs<PoiMgr>(&reg, ID_WIN_POI_MGR, main, &recs);
    if (!w) return nullptr;
    poi_host_st h{};
    h.host = this;
    h.redraw = [](void *t, int reason) { ((PoiList *)t)->redraws.push_back(reason); };
    h.recenter = [](void *t, double lon, double lat) { ((PoiList *)t)->centres.push_back({lon, lat}); };
    h.flags = &flags;
    w->SetHost(h);
    w->list.center_lon = -68.3;
    w->list.center_lat = 44.1;
    w->ToolShow(true);
    return w;
  }
  // Chooses the source of id in the source choice, as the user would.
  void Source(PoiMgr *w, int id) {
    int at = -1;
    for (int i = 0; i < w->source_count; i++)
      if (w->source_ids[i] == id) at = i;
    ASSERT_GE(at, 0) << id;
    wxDynamicCast(w->FindWindow(ID_POIMGR_SOURCE), wxChoice)->SetSelection(at);
    wxCommandEvent ev(wxEVT_CHOICE, ID_POIMGR_SOURCE);
    w->GetEventHandler()->ProcessEvent(ev);
  }
  void Search(PoiMgr *w, const char *text) {
    wxDynamicCast(w->FindWindow(ID_POIMGR_SEARCH), wxSearchCtrl)->SetValue(wxString::FromUTF8(text));
  }
  std::vector<std::string> Names(PoiMgr *w) {
    std::vector<std::string> out;
    for (int r = 0; r < w->list.count; r++) out.push_back(wxsteps::Cell(w, ID_POIMGR_LIST, r, 0));
    return out;
  }
  static int Record(const wxString &text, const wxString &caption, long style) {
    return wxsteps::Record(text, caption, style);
  }

  std::unique_ptr<wxGUIEventLoop> loop;
  std::unique_ptr<wxEventLoopActivator> active;
  wxFrame *main = nullptr;
  tool_reg_st reg;
  tool_records_st recs = {};
  std::vector<int> redraws;
  std::vector<std::pair<double, double>> centres;
  unsigned flags = 0;
};

// The source decides the rows and which of "Update" and "Load" shows; the search narrows the rows
// and rings when a longer text finds none; a chosen row lights its POI, an activated one centres
// the chart on it; "Transparent" keeps its bit in the main window's word.
TEST_F(PoiList, SourceSearchRowsAndButtons) {
  NEED_DISPLAY();
  PoiMgr *w = Open();
  ASSERT_NE(w, nullptr);
  Source(w, kAC);
  EXPECT_EQ(Names(w), (std::vector<std::string>{"P10", "P11", "P12"}));  // nearest first
  EXPECT_FALSE(w->FindWindow(ID_POIMGR_LOAD)->IsShown());
  EXPECT_FALSE(w->FindWindow(ID_POIMGR_UPDATE)->IsShown());
  Source(w, kDefault);
  EXPECT_EQ(Names(w), std::vector<std::string>{"Mine"});
  EXPECT_TRUE(w->FindWindow(ID_POIMGR_LOAD)->IsShown());
  Source(w, kAC);
  const struct {
    const char *text;
    std::vector<std::string> rows;
    int bells;
  } steps[] = {
      {"p1", {"P10", "P11", "P12"}, 0}, {"P11", {"P11"}, 0}, {"P11x", {}, 1}, {"P11xy", {}, 2},
      {"P11x", {}, 2},                  {"", {"P10", "P11", "P12"}, 2},
  };
  for (auto &s : steps) {
    Search(w, s.text);
    EXPECT_EQ(Names(w), s.rows) << s.text;
    EXPECT_EQ(w->bells, s.bells) << s.text;
  }
  wxsteps::ListEvent(w, ID_POIMGR_LIST, wxEVT_LIST_ITEM_SELECTED, 1);
  EXPECT_EQ(redraws, std::vector<int>{10});
  wxsteps::ListEvent(w, ID_POIMGR_LIST, wxEVT_LIST_ITEM_ACTIVATED, 2);
  ASSERT_EQ(centres.size(), 1u);
  EXPECT_NEAR(centres[0].second, 44.12, 1e-6);
  EXPECT_NEAR(centres[0].first, -68.3, 1e-6);
  wxsteps::ListEvent(w, ID_POIMGR_LIST, wxEVT_LIST_COL_CLICK, -1, 0);  // by name
  wxsteps::ListEvent(w, ID_POIMGR_LIST, wxEVT_LIST_COL_CLICK, -1, 0);  // again: Z to A
  EXPECT_EQ(Names(w), (std::vector<std::string>{"P12", "P11", "P10"}));
  wxsteps::Check(w, ID_POIMGR_TRANSPARENT, true);
  EXPECT_EQ(flags, POI_MF_TRANSPARENT);
  wxsteps::Check(w, ID_POIMGR_TRANSPARENT, false);
  EXPECT_EQ(flags, 0u);
}

// "Load": a POI file adds its rows and the chart is drawn again; a file that is not a document
// tells what failed and leaves the rows; no file chosen does nothing.
TEST_F(PoiList, LoadAddsRowsOrTellsWhy) {
  NEED_DISPLAY();
  PoiMgr *w = Open();
  ASSERT_NE(w, nullptr);
  Source(w, kDefault);
  static std::string pick;
  PoiMgr::pickFileHook = [](wxWindow *) { return wxString::FromUTF8(pick.c_str()); };
  pick = dir.file("harbour.gpx");
  WriteFile(pick,
            "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n"
            "<wpt lat=\"44.15\" lon=\"-68.3\"><name>Bravo</name><extensions><wj:id>31</wj:id>"
            "<wj:type>Business:Marina</wj:type></extensions></wpt>\n"
            "<wpt lat=\"44.25\" lon=\"-68.3\"><name>Alpha</name><extensions><wj:id>32</wj:id>"
            "<wj:type>Navigation:Anchorage</wj:type></extensions></wpt>\n</gpx>\n");
  wxsteps::Click(w, ID_POIMGR_LOAD);
  EXPECT_EQ(Names(w), (std::vector<std::string>{"Bravo", "Mine", "Alpha"}));
  EXPECT_EQ(redraws, std::vector<int>{11});
  EXPECT_TRUE(wxsteps::Shown().empty());
  pick = dir.file("notes.gpx");
  WriteFile(pick, "exported by hand\n<gpx version=\"1.1\">\n<wpt lat=\"44.1\" lon=\"-68.3\"><name>Late</name></wpt>\n</gpx>\n");
  wxsteps::Click(w, ID_POIMGR_LOAD);
  ASSERT_EQ(wxsteps::Shown().size(), 1u);
  EXPECT_EQ(wxsteps::Shown()[0].caption, "POI Load Error");
  EXPECT_EQ(wxsteps::Shown()[0].text.find("Unable to load POI file notes.gpx\n\n"), 0u) << wxsteps::Shown()[0].text;
  EXPECT_EQ(Names(w).size(), 3u);
  EXPECT_EQ(redraws.size(), 1u);
  pick.clear();
  wxsteps::Click(w, ID_POIMGR_LOAD);
  EXPECT_EQ(wxsteps::Shown().size(), 1u);
  EXPECT_EQ(Names(w).size(), 3u);
}

}  // namespace


namespace {

// Erase in the settings asks first; No keeps the source's POIs, Yes erases them and the list
// refreshed from the database shows none.
TEST_F(PoiList, EraseAsksThenEmptiesTheSource) {
  NEED_DISPLAY();
  PoiMgr *w = Open();
  ASSERT_NE(w, nullptr);
  Source(w, kDefault);
  ASSERT_EQ(Names(w).size(), 1u);
  PoiConfig dlg(w, ID_WIN_POI_CONFIG, "POI Configuration", &m, &conf);
  dlg.SetSource(kDefault);
  wxsteps::Answer() = wxNO;
  wxsteps::Click(&dlg, ID_POICONF_ERASE);
  ASSERT_EQ(wxsteps::Shown().size(), 1u);
  EXPECT_EQ(wxsteps::Shown()[0].caption, "Confirm");
  EXPECT_FALSE(dlg.changed);
  wxsteps::Click(w, ID_POIMGR_REFRESH);
  EXPECT_EQ(Names(w).size(), 1u);
  wxsteps::Answer() = wxYES;
  wxsteps::Click(&dlg, ID_POICONF_ERASE);
  EXPECT_TRUE(dlg.changed);
  wxsteps::Click(w, ID_POIMGR_REFRESH);
  EXPECT_TRUE(Names(w).empty());
  Source(w, kAC);
  EXPECT_EQ(Names(w).size(), 3u);  // the other source keeps its POIs
}

}  // namespace
