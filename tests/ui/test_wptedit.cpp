// The waypoint editor: its field rules without a window (position texts read or refused, the lock
// read at Save, the tag order) and the real dialog driven through its controls.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "base/rc.h"
#include "routes/navroute.h"
#include "routes/rtwpmgr.h"
#include "routes/waypoint.h"
#include "ui/mapview.h"
#include "ui/toolframe.h"
#include "ui/wptedit.h"
#include "uirules/wptrules.h"

#define WXRIG_PROGRAM "test_ui_wptedit"
#include "tests/ui/wxrig.h"

namespace {

struct Mgr {
  conf_st conf{};
  rtwpmgr_st *m = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  Mgr() {
    conf.lat_limit = 75;
    conf.gc_step = 5;
    RWPMgrInit(m, &conf);
  }
  ~Mgr() {
    RWPMgrFree(m);
    free(m);
  }
};

TEST(WptRules, PositionTextsReadOrRefused) {
  struct {
    const char *text;
    bool lat_ok, lon_ok;
    double value;  // when read
  } rows[] = {
      {"45.5", true, true, 45.5},
      {"-12.25", true, true, -12.25},
      {"41\xc2\xb0 15.000' N", true, false, 41.25},
      {"70\xc2\xb0 30.000' W", false, true, -70.5},
      {"  10  ", true, true, 10},
      {"abc", false, false, 0},
      {"", false, false, 0},
      {"   ", false, false, 0},
      {"nan", false, false, 0},
      {"NaN", false, false, 0},
      {"inf", false, false, 0},
      {"-Infinity", false, false, 0},
      {"1e400", false, false, 0},
      {"90.0001", false, true, 90.0001},
      {"-180.5", false, false, 0},
      {"180", false, true, 180},
      {"12 30 N 5", false, false, 0},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.text);
    double lat = 777, lon = 777;
    EXPECT_EQ(WptRuleReadLat(r.text, &lat) == 0, r.lat_ok);
    EXPECT_EQ(WptRuleReadLon(r.text, &lon) == 0, r.lon_ok);
    EXPECT_NEAR(lat, r.lat_ok ? r.value : 777, 1e-9);
    EXPECT_NEAR(lon, r.lon_ok ? r.value : 777, 1e-9);
  }
  EXPECT_NE(WptRuleReadLat(nullptr, nullptr), 0);
  EXPECT_NE(strstr(WptRuleRefusal(WPT_FIELD_LAT), "latitude"), nullptr);
  EXPECT_NE(strstr(WptRuleRefusal(WPT_FIELD_LON), "longitude"), nullptr);
}

// What Save writes: a refused text changes nothing at all; an unchanged text is not read again
// (full precision kept); a lock that arrived meanwhile keeps the position; a target keeps its icon.
TEST(WptRules, SaveWritesOrRefusesWhole) {
  Mgr g;
  wpoint_st *w = RWPMgrWaypointAdd(g.m, -70.123456789, 41.987654321);
  ASSERT_NE(w, nullptr);
  GWptSetText(w, 1, "Old");
  GWptSavePos(w);
  char lat[32], lon[32];
  WptRuleFormatPosition(&g.conf, w, lat, lon, sizeof lat);
  struct {
    const char *what, *lat, *lon;
    bool lat_changed, lon_changed;
    int rc, bad;
    double want_lon, want_lat;
  } rows[] = {
      {"unchanged texts", lat, lon, false, false, 0, 0, -70.123456789, 41.987654321},
      {"latitude of letters", "abc", lon, true, false, RC_MALFORMED, WPT_FIELD_LAT, -70.123456789, 41.987654321},
      {"empty longitude", lat, "", false, true, RC_MALFORMED, WPT_FIELD_LON, -70.123456789, 41.987654321},
      {"NaN latitude", "nan", lon, true, false, RC_MALFORMED, WPT_FIELD_LAT, -70.123456789, 41.987654321},
      {"latitude beyond the pole", "91", lon, true, false, RC_MALFORMED, WPT_FIELD_LAT, -70.123456789, 41.987654321},
      {"a new latitude only", "42.5", lon, true, false, 0, 0, -70.123456789, 42.5},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    wpt_fields_st f = {"New", "d", "c", r.lat, r.lon, r.lat_changed, r.lon_changed, 120};
    int bad = -1;
    bool kept = true;
    EXPECT_EQ(WptRuleSave(g.m, w, &f, &bad, &kept), r.rc);
    EXPECT_EQ(bad, r.bad);
    EXPECT_FALSE(kept);
    EXPECT_EQ(w->lon, r.want_lon);
    EXPECT_EQ(w->lat, r.want_lat);
    EXPECT_STREQ(w->name, r.rc == 0 ? "New" : "Old");
    EXPECT_EQ(w->icon, r.rc == 0 ? 120 : 115);
    GWptSetText(w, 1, "Old");
    w->icon = 115;
  }
  // The waypoint is filed under its new position.
  EXPECT_FALSE(w->flags & WPT_F_SAVED);
  EXPECT_EQ(RWPMgrWaypointFindLL(g.m, nullptr, w->lon, w->lat), w);
  // The navigation route took the waypoint while the window was open: its position stays.
  double from[2] = {-70.0, 41.0};
  ASSERT_EQ(GRouteNavP2Wpt(g.m, from, w), 0);
  ASSERT_TRUE(w->flags & WPT_F_LOCKED);
  EXPECT_FALSE(WptRulePositionEditable(w));
  wpt_fields_st f = {"", nullptr, nullptr, "10", "10", true, true, 130};
  int bad = -1;
  bool kept = false;
  EXPECT_EQ(WptRuleSave(g.m, w, &f, &bad, &kept), 0);
  EXPECT_TRUE(kept);
  EXPECT_EQ(w->lat, 42.5);
  EXPECT_STREQ(w->name, "") << "an empty text, not no text";
  EXPECT_EQ(w->icon, 130);
  // A target shows 135 and keeps its own icon.
  w->flags |= WPT_F_TARGET;
  EXPECT_EQ(WptRuleShownIcon(w), 135);
  f.lat_changed = f.lon_changed = false;
  f.icon = 116;
  EXPECT_EQ(WptRuleSave(g.m, w, &f, &bad, &kept), 0);
  EXPECT_EQ(w->icon, 130);
  EXPECT_EQ(WptRuleSave(nullptr, w, &f, &bad, &kept), -1);
}

TEST(WptRules, TagOrderAndListing) {
  Mgr g;
  wpoint_st *w = RWPMgrWaypointAdd(g.m, 1, 1);
  ASSERT_NE(w, nullptr);
  for (const char *t : {"zulu", "Alpha", "mike"}) ASSERT_NE(GWTagAlloc(g.m, t), nullptr);
  ASSERT_EQ(GWptAddTag(g.m, w, "mike", 0), 0);
  ASSERT_EQ(GWptAddTag(g.m, w, "zulu", 1), 0);     // staged addition: listed
  ASSERT_EQ(GWptRemoveTag(g.m, w, "mike", 1), 0);  // staged removal: not listed
  std::vector<wtag_st *> order;
  std::vector<bool> listed;
  WptRuleTagOrder(g.m, w, &order, &listed);
  std::vector<std::string> names, shown;
  for (size_t i = 0; i < order.size(); i++) {
    names.push_back(order[i]->name);
    if (listed[i]) shown.push_back(order[i]->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"[Recent]", "[All]", "Alpha", "mike", "zulu"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"[Recent]", "[All]", "zulu"}));
}

// The real dialog under the main window: loading, a refused Save that keeps it open and the
// waypoint unchanged, a Save, tags added then cancelled, the lock read at Save.
class WptEditWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    f = WxrigMainWindow();
    ASSERT_EQ(RWPMgrInit(f->rwpMgr, f->conf), 0);
    messages.clear();
    mxToolMessageHook = [](const wxString &text, const wxString &, long) {
      messages.push_back(std::string(text.utf8_str()));
      return (int)wxOK;
    };
  }
  void TearDown() override {
    if (!started) return;
    mxToolMessageHook = nullptr;
    if (dlg) dlg->Destroy();
    RWPMgrFree(f->rwpMgr);
    f->Destroy();
    WxrigPump();
  }
  WptEdit *Open(wpoint_st *w) {
    dlg = new WptEdit(f, ID_WIN_WPT_EDIT, "View Waypoint", wxDefaultPosition, wxSize(400, 500),
                      wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    dlg->setWaypoint(w);
    dlg->SetReturnCode(0);
    return dlg;
  }
  wxTextCtrl *Text(int id) { return wxDynamicCast(dlg->FindWindow(id), wxTextCtrl); }
  void Press(int id) {
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(dlg->FindWindow(id));
    dlg->GetEventHandler()->ProcessEvent(ev);
  }
  mapViewFrame *f = nullptr;
  WptEdit *dlg = nullptr;
  static std::vector<std::string> messages;
};
std::vector<std::string> WptEditWindow::messages;

TEST_F(WptEditWindow, RefusedSaveKeepsTheWaypointAndTheWindow) {
  NEED_DISPLAY();
  wpoint_st *w = RWPMgrWaypointAdd(f->rwpMgr, -70.123456789, 41.987654321);
  ASSERT_NE(w, nullptr);
  Open(w);
  EXPECT_EQ(Text(ID_WPE_NAME)->GetValue(), "WPT000");
  EXPECT_TRUE(Text(ID_WPE_LAT)->IsEditable());
  EXPECT_EQ(dlg->iconId(), 115);
  Text(ID_WPE_NAME)->SetValue("Renamed");
  Text(ID_WPE_LAT)->SetValue("abc");
  Press(ID_WPE_SAVE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("latitude"), std::string::npos);
  EXPECT_EQ(dlg->GetReturnCode(), 0) << "the window stays open";
  EXPECT_STREQ(w->name, "WPT000");
  EXPECT_EQ(w->lat, 41.987654321);
  // Name changed, position untouched: the waypoint keeps its full precision.
  dlg->setWaypoint(w);
  Text(ID_WPE_NAME)->SetValue("Renamed");
  Press(ID_WPE_SAVE);
  EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
  EXPECT_STREQ(w->name, "Renamed");
  EXPECT_EQ(w->lat, 41.987654321);
  EXPECT_EQ(w->lon, -70.123456789);
}

// A waypoint being moved on the chart when the editor opens keeps the position it is filed under:
// cancelling the move on the chart afterwards puts it back and the index still finds it.
TEST_F(WptEditWindow, ChartMoveUnderwayKeepsItsFiledPosition) {
  NEED_DISPLAY();
  wpoint_st *w = RWPMgrWaypointAdd(f->rwpMgr, -70.5, 41.25);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(RWPMgrSetCurrentWaypoint(f->rwpMgr, w, 0), 0);
  ASSERT_EQ(GWptMove(f->rwpMgr, w, -70.4, 41.3), 0);
  Open(w);
  EXPECT_EQ(w->saved_lon, -70.5);
  Press(wxID_CLOSE);
  RWPMgrWaypointPause(f->rwpMgr, 1);
  EXPECT_EQ(w->lon, -70.5);
  EXPECT_EQ(RWPMgrWaypointFindLL(f->rwpMgr, nullptr, -70.5, 41.25), w);
}

TEST_F(WptEditWindow, TagAddedThenCancelledIsGoneAndTheLockIsReadAtSave) {
  NEED_DISPLAY();
  wpoint_st *w = RWPMgrWaypointAdd(f->rwpMgr, -70.5, 41.25);
  ASSERT_NE(w, nullptr);
  Open(w);
  wxComboBox *combo = wxDynamicCast(dlg->FindWindow(ID_WPE_TAGCOMBO), wxComboBox);
  wxListBox *list = wxDynamicCast(dlg->FindWindow(ID_WPE_TAGLIST), wxListBox);
  ASSERT_TRUE(combo && list);
  combo->SetValue("Harbour");
  Press(ID_WPE_TAGADD);
  EXPECT_NE(list->FindString("Harbour"), wxNOT_FOUND);
  EXPECT_NE(GWTagFind(f->rwpMgr, "Harbour"), nullptr) << "made at once";
  Press(wxID_CLOSE);
  EXPECT_EQ(dlg->GetReturnCode(), wxID_CANCEL);
  for (int i = 0; i < w->nlinks; i++) EXPECT_STRNE(w->links[i]->tag->name, "Harbour");
  // Opened again; while it is open the navigation route takes the waypoint: Save keeps its place.
  dlg->Destroy();
  Open(w);
  Text(ID_WPE_LAT)->SetValue("10");
  double from[2] = {-70.0, 41.0};
  ASSERT_EQ(GRouteNavP2Wpt(f->rwpMgr, from, w), 0);
  Press(ID_WPE_SAVE);
  EXPECT_EQ(w->lat, 41.25);
  EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("navigation route"), std::string::npos);
  // Loaded again after the Save: the position texts are read-only now.
  EXPECT_FALSE(Text(ID_WPE_LAT)->IsEditable());
}

}  // namespace
