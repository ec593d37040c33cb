// The route manager, the tide window and the AIS list on a real display over their real records,
// driven through their controls: what the buttons, lists and boxes decide, what each asks, and what
// it tells the main window.
#include <gtest/gtest.h>

#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/rc.h"
#include "base/tz.h"
#include "gps/ais.h"
#include "routes/records.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "ship/aistable.h"
#include "ship/shiploop.h"
#include "support/aisfeed.h"
#include "support/testutil.h"
#include "tides/tidemgr.h"
#include "ui/aislist.h"
#include "ui/routemgr.h"
#include "ui/tidemgr.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_navwindows"
#include "tests/ui/wxenv.h"
#include "tests/ui/wxsteps.h"

using namespace wxsteps;

namespace {

const tool_class_st kClasses[] = {
    {ID_WIN_ROUTE_MGR, "Route & Waypoint Manager", "Route Manager", -1, -1, 0, -1, mxToolFrameMake<RouteMgr>},
    {ID_WIN_TIDE_MGR, "Tides & Currents", nullptr, -1, -1, 0, -1, mxToolFrameMake<TideMgr>},
    {ID_WIN_AIS_LIST, "AIS Vessel List", nullptr, -1, -1, TOOL_F_KEYS, -1, mxToolFrameMake<AisList>},
};

// What the windows asked of the main window.
struct Host {
  std::vector<int> redraws;
  std::vector<std::pair<double, double>> centres;
  std::vector<wpoint_st *> forgotten;
  uint32_t flags = 0;
  static void Redraw(void *h, int reason) { ((Host *)h)->redraws.push_back(reason); }
  static void Recenter(void *h, double lon, double lat) { ((Host *)h)->centres.push_back({lon, lat}); }
  static void Forget(void *h, wpoint_st *w) { ((Host *)h)->forgotten.push_back(w); }
};

// A main window, the registry and the records the three windows read.
class NavWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    Shown().clear();
    Answer() = wxYES;
    mxToolMessageHook = Record;
    conf.lat_limit = 85;
    conf.gc_step = 5;
    conf.distance_unit = 1;
    conf.position_format = 2;
    conf.course_unit = 1;
    conf.ticks_per_second = 5;
    mgr = (rtwpmgr_st *)calloc(1, sizeof *mgr);
    ASSERT_EQ(RWPMgrInit(mgr, &conf), 0);
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
    ToolRegInit(&reg, nullptr, 0);
    ToolRegAddTable(&reg, kClasses, 3);
    recs.conf = &conf;
    recs.routes = mgr;
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    main->Destroy();
    Pump();
    if (loopReady) shipLoopFree(&loop);
    if (tableReady) commAisFree(&table);
    RWPMgrFree(mgr);
    free(mgr);
    mxToolMessageHook = nullptr;
  }
  RouteMgr *Routes() {
    RouteMgr *w = ToolRegOpenAs<RouteMgr>(&reg, ID_WIN_ROUTE_MGR, main, &recs);
    if (!w) return nullptr;
    rtmgr_host_st h{};
    h.host = &host;
    h.redraw = Host::Redraw;
    h.recenter = Host::Recenter;
    h.forget_waypoint = Host::Forget;
    h.menu_flags = &host.flags;
    w->SetHost(h);
    w->ToolShow(true);
    return w;
  }
  // The own-ship loop with an AIS table, the own ship at 54N 10E.
  void ShipLoop() {
    ASSERT_EQ(commAisInit(&table, &conf), 0);
    tableReady = true;
    ASSERT_EQ(shipLoopInit(&loop, mgr, &table, &conf), 0);
    loopReady = true;
    shipLoopClearFlags(&loop, SHIP_L_LOST | SHIP_L_STALE);
    shipViewLock(&loop.drawn);
    loop.drawn.lat = 54.0;
    loop.drawn.lon = 10.0;
    shipViewUnlock(&loop.drawn);
    recs.ship_loop = &loop;
    recs.ais_table = &table;
  }
  // A target heard at a position, as the exchange hands it to the table.
  void Target(uint32_t mmsi, double lat, double lon) { nvtest::AisFeedPosition(&table, mmsi, lat, lon, 0, AIS_V_POS, 0); }
  wpoint_st *Waypoint(const char *name, double lon, double lat) {
    wpoint_st *w = RWPMgrWaypointAdd(mgr, lon, lat);
    if (w) GWptSetText(w, 1, name);
    return w;
  }
  int Waypoints() {
    int w = 0, r, t;
    RWPMgrGetCounts(mgr, &w, &r, &t);
    return w;
  }
  // The names of the route list, the tag list and the waypoint list, top to bottom.
  std::vector<std::string> Rows(wxWindow *w, int id, int column = 0) {
    std::vector<std::string> out;
    if (wxListBox *b = dynamic_cast<wxListBox *>(w->FindWindow(id))) {
      for (unsigned i = 0; i < b->GetCount(); i++) out.push_back(std::string(b->GetString(i).utf8_str()));
      return out;
    }
    wxListCtrl *l = dynamic_cast<wxListCtrl *>(w->FindWindow(id));
    for (long i = 0; l && i < l->GetItemCount(); i++) out.push_back(Cell(w, id, i, column));
    return out;
  }
  bool Enabled(wxWindow *w, int id) { return w->FindWindow(id) && w->FindWindow(id)->IsEnabled(); }

  conf_st conf{};
  rtwpmgr_st *mgr = nullptr;
  ais_table_st table{};
  ship_loop_st loop{};
  bool tableReady = false, loopReady = false;
  Host host;
  wxFrame *main = nullptr;
  tool_reg_st reg;
  tool_records_st recs = {};
};

}  // namespace

// "+" makes a user route, typing names it; quick routes keep their texts and are never deleted;
// "-" asks with the count and deletes only on Yes.
TEST_F(NavWindows, RoutesPageAddRenameAndDelete) {
  NEED_DISPLAY();
  RouteMgr *w = Routes();
  ASSERT_NE(w, nullptr);
  std::vector<std::string> quick = {"  QR1", "  QR2", "  QR3", "  QR4"};
  EXPECT_EQ(Rows(w, ID_RTMGR_ROUTELIST), quick);
  Click(w, ID_RTMGR_ROUTEADD);
  ASSERT_EQ(Rows(w, ID_RTMGR_ROUTELIST).size(), 5u);
  EXPECT_TRUE(Enabled(w, ID_RTMGR_ROUTENAME));
  SetText(w, ID_RTMGR_ROUTENAME, "Harbour run");
  EXPECT_EQ(Rows(w, ID_RTMGR_ROUTELIST).back(), ">Harbour run");
  EXPECT_EQ(w->RouteChanged(), 1);
  // A quick route: shown, its texts locked; "-" neither asks nor deletes.
  SelectRows(w, ID_RTMGR_ROUTELIST, {0});
  EXPECT_EQ(w->SelectedRouteRow(), 0);
  EXPECT_FALSE(Enabled(w, ID_RTMGR_ROUTENAME));
  EXPECT_EQ(std::string(wxDynamicCast(w->FindWindow(ID_RTMGR_ROUTENAME), wxTextCtrl)->GetValue().utf8_str()), "QR1");
  Click(w, ID_RTMGR_ROUTEDEL);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Rows(w, ID_RTMGR_ROUTELIST).size(), 5u);
  // The user route with a quick one: only the user route is counted; No keeps it, Yes deletes it.
  SelectRows(w, ID_RTMGR_ROUTELIST, {2, 4});
  Answer() = wxNO;
  Click(w, ID_RTMGR_ROUTEDEL);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].text, "Delete 1 route(s)?");
  EXPECT_EQ(Shown()[0].caption, "Confirm");
  EXPECT_EQ(Rows(w, ID_RTMGR_ROUTELIST).size(), 5u);
  Answer() = wxYES;
  Click(w, ID_RTMGR_ROUTEDEL);
  EXPECT_EQ(Rows(w, ID_RTMGR_ROUTELIST), quick);
  EXPECT_FALSE(host.redraws.empty());
  // Save without a chosen route asks for one before any file dialog.
  SelectRows(w, ID_RTMGR_ROUTELIST, {});
  Shown().clear();
  Click(w, ID_RTMGR_ROUTESAVE);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].text, "Please select route(s) to save");
}

// The waypoints page: a tag given to the selected rows with "+", the tag list keeping its choice by
// name, heading clicks sorting both ways, Delete asking with the count and telling the main window.
TEST_F(NavWindows, WaypointsPageTagsSortAndDelete) {
  NEED_DISPLAY();
  Waypoint("Kiel", 10.15, 54.33);
  Waypoint("Buoy", 10.35, 54.41);
  wpoint_st *fehm = Waypoint("Fehm", 11.10, 54.50);
  RouteMgr *w = Routes();
  ASSERT_NE(w, nullptr);
  w->RefreshWaypointTagList();
  w->RefreshWaypoints();
  EXPECT_EQ(Rows(w, ID_RTMGR_WPTLIST), (std::vector<std::string>{"Buoy", "Fehm", "Kiel"}));
  ListEvent(w, ID_RTMGR_WPTLIST, wxEVT_LIST_COL_CLICK, -1, 0);  // by name
  EXPECT_EQ(Rows(w, ID_RTMGR_WPTLIST), (std::vector<std::string>{"Buoy", "Fehm", "Kiel"}));
  ListEvent(w, ID_RTMGR_WPTLIST, wxEVT_LIST_COL_CLICK, -1, 0);  // again: the other way
  EXPECT_EQ(Rows(w, ID_RTMGR_WPTLIST), (std::vector<std::string>{"Kiel", "Fehm", "Buoy"}));
  ListEvent(w, ID_RTMGR_WPTLIST, wxEVT_LIST_COL_CLICK, -1, 2);  // by longitude
  EXPECT_EQ(Rows(w, ID_RTMGR_WPTLIST), (std::vector<std::string>{"Kiel", "Buoy", "Fehm"}));
  // "Kiel" and "Fehm" tagged "Harbour".
  SelectRows(w, ID_RTMGR_WPTLIST, {0, 2});
  wxDynamicCast(w->FindWindow(ID_RTMGR_TAGCOMBO), wxComboBox)->SetValue("Harbour");
  Click(w, ID_RTMGR_TAGADD);
  wtag_st *tag = GWTagFind(mgr, "Harbour");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(RwpTagSlots(mgr, "Harbour").size(), 2u);
  EXPECT_EQ(w->RouteChanged(), 1);
  // The tag chosen stays chosen across a refresh, whatever its letter case in the list.
  wxListBox *tags = wxDynamicCast(w->FindWindow(ID_RTMGR_TAGLIST), wxListBox);
  std::vector<std::string> tagRows = Rows(w, ID_RTMGR_TAGLIST);
  int at = (int)(std::find(tagRows.begin(), tagRows.end(), ">Harbour") - tagRows.begin());
  ASSERT_LT(at, (int)tagRows.size()) << tagRows.size();
  tags->SetSelection(at);
  wxCommandEvent pick(wxEVT_LISTBOX, ID_RTMGR_TAGLIST);
  w->GetEventHandler()->ProcessEvent(pick);
  EXPECT_EQ(Rows(w, ID_RTMGR_WPTLIST).size(), 2u);
  Waypoint("Later", 9.0, 54.0);
  w->RefreshWaypointTagList();
  EXPECT_EQ(std::string(tags->GetStringSelection().utf8_str()), ">Harbour");
  // Delete of the two: asked with the count, the main window forgets them first.
  SelectRows(w, ID_RTMGR_WPTLIST, {0, 1});
  Answer() = wxNO;
  Click(w, ID_RTMGR_WPTDEL);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].text, "Delete 2 waypoint(s)?");
  EXPECT_EQ(Waypoints(), 4);
  Answer() = wxYES;
  Click(w, ID_RTMGR_WPTDEL);
  EXPECT_EQ(Waypoints(), 2);
  EXPECT_EQ(host.forgotten.size(), 2u);
  EXPECT_NE(std::find(host.forgotten.begin(), host.forgotten.end(), fehm), host.forgotten.end());
}

// "Upload": with nothing chosen it asks to choose; on No nothing is sent; on Yes without an own-ship
// loop every batch fails and that is told once; with the loop it is not.
TEST_F(NavWindows, UploadAsksThenSendsOrTellsTheFailure) {
  NEED_DISPLAY();
  for (int i = 0; i < 12; i++) Waypoint(("W" + std::to_string(10 + i)).c_str(), 10 + i * 0.01, 54);
  RouteMgr *w = Routes();
  ASSERT_NE(w, nullptr);
  w->RefreshWaypoints();
  SelectRows(w, ID_RTMGR_WPTLIST, {});
  Click(w, ID_RTMGR_WPTUPLOAD);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].text, "Please select waypoint(s) for upload to NMEA 0183 link");
  EXPECT_EQ(Shown()[0].caption, "Route Manager");
  EXPECT_EQ(Shown()[0].style, (long)(wxOK | wxICON_INFORMATION));
  std::vector<long> all;
  for (long i = 0; i < 12; i++) all.push_back(i);
  SelectRows(w, ID_RTMGR_WPTLIST, all);
  const struct {
    int answer;
    bool loop;
    std::vector<std::string> want;
  } cases[] = {
      {wxNO, false, {"Upload 12 waypoint(s) to NMEA 0183 link?"}},
      {wxYES, false, {"Upload 12 waypoint(s) to NMEA 0183 link?", "Error uploading waypoints to NMEA 0183 link"}},
      {wxYES, true, {"Upload 12 waypoint(s) to NMEA 0183 link?"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.answer == wxYES ? "yes" : "no") << (c.loop ? " with the loop" : ""));
    if (c.loop && !loopReady) {
      // The window takes its records when it is made.
      ToolRegDestroyAll();
      Pump();
      ShipLoop();
      w = Routes();
      ASSERT_NE(w, nullptr);
      w->RefreshWaypoints();
      SelectRows(w, ID_RTMGR_WPTLIST, all);
    }
    Shown().clear();
    Answer() = c.answer;
    Click(w, ID_RTMGR_WPTUPLOAD);
    std::vector<std::string> texts;
    for (auto &s : Shown()) texts.push_back(s.text);
    EXPECT_EQ(texts, c.want);
    EXPECT_EQ(Shown()[0].caption, "Confirm");
  }
}

// The tracks page: the track being recorded keeps its name; another is renamed by typing and
// deleted after the question.
TEST_F(NavWindows, TracksPageRenameAndDelete) {
  NEED_DISPLAY();
  for (const char *name : {"old", "older"}) {
    track_st *t = GTrackAlloc(mgr, name);
    RWPMgrLock(mgr);
    mgr->tracks = (track_st **)realloc(mgr->tracks, sizeof(track_st *) * (size_t)(mgr->ntracks + 1));
    mgr->tracks[mgr->ntracks++] = t;
    RWPMgrUnlock(mgr);
  }
  RouteMgr *w = Routes();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Rows(w, ID_RTMGR_TRACKLIST), (std::vector<std::string>{"  Current", "  old", "  older"}));
  SelectRows(w, ID_RTMGR_TRACKLIST, {0});
  EXPECT_EQ(w->SelectedTrack(), RWPMgrGetTrack(mgr, 0));
  EXPECT_FALSE(Enabled(w, ID_RTMGR_TRACKNAME));
  SelectRows(w, ID_RTMGR_TRACKLIST, {1});
  EXPECT_TRUE(Enabled(w, ID_RTMGR_TRACKNAME));
  SetText(w, ID_RTMGR_TRACKNAME, "Evening sail");
  EXPECT_STREQ(RWPMgrGetTrack(mgr, 1)->name, "Evening sail");
  EXPECT_EQ(w->TrackChanged(), 1);
  EXPECT_EQ(Rows(w, ID_RTMGR_TRACKLIST)[1], "  Evening sail");
  SelectRows(w, ID_RTMGR_TRACKLIST, {2});
  Click(w, ID_RTMGR_TRACKDEL);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].text, "Delete 1 track(s)?");
  EXPECT_EQ(Rows(w, ID_RTMGR_TRACKLIST), (std::vector<std::string>{"  Current", "  Evening sail"}));
  // "Transparent" sets and clears the main window's flag bit.
  Check(w, ID_RTMGR_TRANSPARENT, true);
  EXPECT_EQ(host.flags, RTMGR_MF_TRANSPARENT);
  Check(w, ID_RTMGR_TRANSPARENT, false);
  EXPECT_EQ(host.flags, 0u);
  // Closing saves the changed tracks (not the unchanged routes); a save that cannot be written (a
  // folder in the way of the file written aside) is told and the old file stays.
  nvtest::TempDir dir;
  const std::string tracks = dir.file("zqtracks.dat"), routes = dir.file("zqroutes.dat");
  mgr->track_path = strdup(tracks.c_str());
  mgr->route_path = strdup(routes.c_str());
  ASSERT_EQ(mkdir((tracks + ".tmp").c_str(), 0700), 0);
  w->Close(false);
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Shown()[1].text, "Error saving track data - changes will be lost");
  EXPECT_EQ(Shown()[1].caption, "Route Manager Error");
  EXPECT_FALSE(nvtest::FileExists(tracks));
  EXPECT_FALSE(w->IsShown());
  ASSERT_EQ(rmdir((tracks + ".tmp").c_str()), 0);
  w->Show();
  w->Close(false);
  EXPECT_EQ(Shown().size(), 2u);
  std::string saved;
  ASSERT_TRUE(nvtest::ReadFile(tracks, &saved));
  EXPECT_NE(saved.find("Evening sail"), std::string::npos);
  EXPECT_FALSE(nvtest::FileExists(routes));
}

// The AIS list: the targets listed, a heading sorting both ways, a chosen row's details, an
// activated row recentring the chart on the target, the two boxes setting their flag bits.
TEST_F(NavWindows, AisListSortSelectActivate) {
  NEED_DISPLAY();
  ShipLoop();
  if (HasFatalFailure()) return;
  Target(211000001, 54.002, 10.0);  // about 220 m
  Target(211000002, 54.08, 10.05);  // about 9.5 km
  Target(211000003, 54.4, 10.6);    // about 58 km
  AisList *w = ToolRegOpenAs<AisList>(&reg, ID_WIN_AIS_LIST, main, &recs);
  ASSERT_NE(w, nullptr);
  ais_list_host_st h{};
  h.host = &host;
  h.recenter = Host::Recenter;
  h.menu_flags = &host.flags;
  w->SetHost(h);
  w->ToolShow(true);
  ASSERT_EQ(w->Count(), 3);
  const std::vector<std::string> near = {"211000001", "211000002", "211000003"};
  const std::vector<std::string> far(near.rbegin(), near.rend());
  ListEvent(w, ID_AISL_LIST, wxEVT_LIST_COL_CLICK, -1, 3);  // "Distance"
  EXPECT_EQ(Rows(w, ID_AISL_LIST), near);
  ListEvent(w, ID_AISL_LIST, wxEVT_LIST_COL_CLICK, -1, 3);
  EXPECT_EQ(Rows(w, ID_AISL_LIST), far);
  // A new target heard: Refresh keeps the sort.
  Target(211000004, 54.2, 10.0);
  Click(w, ID_AISL_REFRESH);
  ASSERT_EQ(w->Count(), 4);
  EXPECT_EQ(Rows(w, ID_AISL_LIST)[1], "211000004");
  // The nearest (last row) chosen: its details; activated: the chart goes there.
  wxHtmlWindow *html = wxDynamicCast(w->FindWindow(ID_AISL_HTML), wxHtmlWindow);
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->ToText().Find("211000001"), wxNOT_FOUND);
  SelectRows(w, ID_AISL_LIST, {3});
  EXPECT_EQ(w->GetMMSI(), 211000001u);
  EXPECT_NE(html->ToText().Find("211000001"), wxNOT_FOUND) << html->ToText();
  ListEvent(w, ID_AISL_LIST, wxEVT_LIST_ITEM_ACTIVATED, 3);
  ASSERT_EQ(host.centres.size(), 1u);
  EXPECT_NEAR(host.centres[0].first, 10.0, 1e-4);
  EXPECT_NEAR(host.centres[0].second, 54.002, 1e-4);
  Check(w, ID_AISL_TRANSPARENT, true);
  Check(w, ID_AISL_AUTOREFRESH, true);
  EXPECT_EQ(host.flags, AIS_MF_TRANSPARENT | AIS_MF_AUTOREFRESH);
  Check(w, ID_AISL_TRANSPARENT, false);
  EXPECT_EQ(host.flags, AIS_MF_AUTOREFRESH);
}

namespace {

std::string Db() { return nvtest::BinaryPath("resources/tides/tides.tcd"); }

class TideWindow : public NavWindows {
 protected:
  void SetUp() override {
    NavWindows::SetUp();
    if (!started || HasFatalFailure()) return;
    tz_init(nvtest::BinaryPath("resources/tz/tz.dat").c_str());
    conf.depth_unit = 1;
    conf.speed_unit = 3;
    conf.tide_time_zone = 1;
    TDMInit(&tides, &conf, Db().c_str());
    ASSERT_EQ(TDMLoad(&tides), 0);
    recs.tides = &tides;
  }
  void TearDown() override {
    NavWindows::TearDown();
    if (started) TDMFree(&tides, 1);
    free(conf.tide_db_path);
  }
  TideMgr *Open() {
    TideMgr *w = ToolRegOpenAs<TideMgr>(&reg, ID_WIN_TIDE_MGR, main, &recs);
    if (!w) return nullptr;
    tide_host_st h{};
    h.host = &host;
    h.redraw = Host::Redraw;
    h.recenter = Host::Recenter;
    w->SetHost(h);
    w->Show(true);
    return w;
  }
  // The first list row that names a station.
  long StationRow(TideMgr *w) {
    for (int r = 0; r < w->list.station_count; r++)
      if (TideListStation(&w->list, &tides, r) >= 0) return r;
    return -1;
  }
  tide_mgr_st tides{};
  nvtest::TempDir dir;
};

}  // namespace

// A station activated in the list is shown on the Data page and the chart marks it (once); the day
// table replaces the graph; a note about years beyond the database is told once and only when the
// Data page shows it; without a station the page empties and the chart drops the mark.
TEST_F(TideWindow, StationShownOnceAndClearedAgain) {
  NEED_DISPLAY();
  TideMgr *w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Label(w, ID_TIDE_TITLE), "");
  long row = StationRow(w);
  ASSERT_GE(row, 0);
  ListEvent(w, ID_TIDEDB_LIST, wxEVT_LIST_ITEM_ACTIVATED, row);
  tide_station_st *st = TDMGetCurrent(&tides);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(w->last_station, st->index);
  EXPECT_EQ(host.redraws, std::vector<int>{0});
  ASSERT_EQ(host.centres.size(), 1u);
  EXPECT_EQ(host.centres[0].first, st->lon);
  EXPECT_NE(Label(w, ID_TIDE_TITLE).find(st->name), std::string::npos) << Label(w, ID_TIDE_TITLE);
  EXPECT_FALSE(w->graph_reset);  // the graph was drawn for the new station
  // The same station again: the chart is left alone.
  w->SetStation(false, true);
  EXPECT_EQ(host.redraws.size(), 1u);
  // "Text": the day table.
  wxChoice *view = wxDynamicCast(w->FindWindow(ID_TIDE_VIEWTYPE), wxChoice);
  ASSERT_NE(view, nullptr);
  view->SetSelection(1);
  wxCommandEvent chosen(wxEVT_CHOICE, ID_TIDE_VIEWTYPE);
  w->GetEventHandler()->ProcessEvent(chosen);
  wxHtmlWindow *html = wxDynamicCast(w->FindWindow(ID_TIDE_HTML), wxHtmlWindow);
  ASSERT_NE(html, nullptr);
  EXPECT_FALSE(html->ToText().IsEmpty());
  EXPECT_TRUE(w->flags & TIDE_TEXT);
  // Beyond the database's years: not while the list page is up, then once on the Data page.
  const std::string note = "beyond the database's years";
  wxNotebook *book = wxDynamicCast(w->FindWindow(ID_TIDE_BOOK), wxNotebook);
  book->ChangeSelection(1);
  st->harm.outside = 1;
  w->SetStation(false, false);
  EXPECT_EQ(st->harm.outside, 1);
  book->ChangeSelection(0);
  w->SetStation(false, false);
  EXPECT_EQ(st->harm.outside, 0);
  EXPECT_NE(Label(w, ID_TIDE_TZLABEL).find(note), std::string::npos) << Label(w, ID_TIDE_TZLABEL);
  w->SetStation(false, false);
  EXPECT_EQ(Label(w, ID_TIDE_TZLABEL).find(note), std::string::npos);
  // No station: emptied; the chart redrawn only where it may be.
  TDMClearCurrent(&tides);
  w->SetStation(false, false);
  EXPECT_EQ(host.redraws.size(), 1u);
  EXPECT_EQ(w->last_station, -1);
  EXPECT_EQ(Label(w, ID_TIDE_TITLE), "");
  TDMActivateId(&tides, st->index);
  w->SetStation(false, false);
  TDMClearCurrent(&tides);
  w->SetStation(false, true);
  EXPECT_EQ(host.redraws, (std::vector<int>{0, 0}));
}

// The Data page's choices: the time-zone choice stores its mode and relabels the zone; a day chosen
// in the calendar stops following the clock and shows that day; "Now" follows it again.
TEST_F(TideWindow, TimeZoneDayAndNow) {
  NEED_DISPLAY();
  TideMgr *w = Open();
  ASSERT_NE(w, nullptr);
  long row = StationRow(w);
  ASSERT_GE(row, 0);
  ListEvent(w, ID_TIDEDB_LIST, wxEVT_LIST_ITEM_ACTIVATED, row);
  wxChoice *zone = wxDynamicCast(w->FindWindow(ID_TIDE_TIMEZONE), wxChoice);
  ASSERT_NE(zone, nullptr);
  const struct {
    int position, mode;
    const char *label;
  } zones[] = {{0, 1, "Timezone: GMT"}, {2, 2, "Timezone: "}, {1, 0, "Timezone: "}};
  for (auto &z : zones) {
    zone->SetSelection(z.position);
    wxCommandEvent ev(wxEVT_CHOICE, ID_TIDE_TIMEZONE);
    w->GetEventHandler()->ProcessEvent(ev);
    EXPECT_EQ(conf.tide_time_zone, z.mode) << z.position;
    EXPECT_EQ(Label(w, ID_TIDE_TZLABEL).find(z.label), 0u) << Label(w, ID_TIDE_TZLABEL);
    if (z.mode == 2) {
      EXPECT_NE(Label(w, ID_TIDE_TZLABEL).find(" [GMT"), std::string::npos) << Label(w, ID_TIDE_TZLABEL);
    }
  }
  EXPECT_TRUE(w->flags & TIDE_FOLLOW);
  // A day ten days ahead (in GMT, so that the day starts at a whole day's seconds).
  zone->SetSelection(0);
  wxCommandEvent gmt(wxEVT_CHOICE, ID_TIDE_TIMEZONE);
  w->GetEventHandler()->ProcessEvent(gmt);
  const int64_t before = w->start_time;
  wxDateTime day = wxDateTime::Now() + wxDateSpan::Days(10);
  wxCalendarEvent picked(w->FindWindow(ID_TIDE_CALENDAR), day, wxEVT_CALENDAR_SEL_CHANGED);
  w->GetEventHandler()->ProcessEvent(picked);
  EXPECT_FALSE(w->flags & TIDE_FOLLOW);
  EXPECT_NEAR((double)(w->start_time - before), 10 * 86400.0, 86400.0);
  EXPECT_EQ(w->end_time - w->start_time, (int64_t)w->days * 86400);
  Click(w, ID_TIDE_NOW);
  EXPECT_TRUE(w->flags & TIDE_FOLLOW);
  EXPECT_EQ(w->start_time, before);
}

// The station list page: a heading sorts the rows both ways; a damaged database chosen is told and
// leaves the database, the setting and the rows as they were.
TEST_F(TideWindow, ListSortAndRefusedDatabase) {
  NEED_DISPLAY();
  TideMgr *w = Open();
  ASSERT_NE(w, nullptr);
  const int rows = w->list.station_count;
  ASSERT_GT(rows, 10);
  auto names = [&] {
    std::vector<std::string> out;
    for (int r = 0; r < 10; r++) out.push_back(Cell(w, ID_TIDEDB_LIST, r, 0));
    return out;
  };
  ListEvent(w, ID_TIDEDB_LIST, wxEVT_LIST_COL_CLICK, -1, 0);
  std::vector<std::string> up = names();
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end(), [](const std::string &a, const std::string &b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  })) << up[0] << " " << up[1];
  ListEvent(w, ID_TIDEDB_LIST, wxEVT_LIST_COL_CLICK, -1, 0);
  EXPECT_NE(names(), up);
  EXPECT_GE(strcasecmp(names()[0].c_str(), up.back().c_str()), 0);
  static std::string pick;
  pick = dir.file("damaged.tcd");
  nvtest::WriteFile(pick, "[damaged header\n");
  TideMgr::pickFileHook = [](wxWindow *) { return wxString::FromUTF8(pick.c_str()); };
  Click(w, ID_TIDEDB_FILE);
  TideMgr::pickFileHook = nullptr;
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].caption, "Tide Database Error");
  EXPECT_EQ(Shown()[0].text, TideDbMessage(RC_MALFORMED));
  EXPECT_EQ(conf.tide_db_path, nullptr);
  EXPECT_EQ(w->list.station_count, rows);
}
