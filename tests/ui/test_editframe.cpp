// Editing on the chart through the real main window: clicks making, picking and placing
// waypoints, route points, the mark, the Escape chain, Delete and the edit-mode buttons.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "charts/selector.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "routes/rwpedit.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "uirules/cmdtable.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"
#include "ui/routemgr.h"
#include "uirules/settings.h"

#define WXRIG_PROGRAM "test_ui_editframe"
#include "tests/ui/wxrig.h"

namespace {

const int kEsc = 27, kDelete = 127;

// A main window whose start-up did not run, with a chart view over an empty chart database
// centred on (-70.5, 41.25) at 1:100,000, the route manager set up and the on-chart buttons made.
class EditFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    assertions.clear();
    f = WxrigMainWindow();
    WxrigStartChartView(f);
    if (HasFatalFailure()) return;
    ASSERT_EQ(RWPMgrInit(f->rwpMgr, f->conf), 0);
    ASSERT_EQ(RWPMgrRegisterOverlay(f->rwpMgr, f->view, nullptr), 0);
    f->initSpinner();
    f->createUiOvl();
    f->initDone = true;
    viewReady = true;
    CmdTraceClear(&cmdTrace);
  }
  void TearDown() override {
    if (!started) return;
    if (viewReady) {
      f->initDone = false;
      if (f->routeMgrWindow) {
        f->routeMgrWindow->ToolDestroy();
        Pump();
      }
      f->routeMgrWindow = nullptr;
      WxrigFreeChartView(f);
      RWPMgrFree(f->rwpMgr);
    }
    routes = nullptr;
    f->Destroy();
    Pump();
    EXPECT_TRUE(assertions.empty()) << assertions[0];
  }
  void Pump() { WxrigPump(); }
  // A click (left button released) at (x, y) with the modifiers, as the pointer handler hands it on.
  bool Click(int x, int y, bool ctrl = false, bool shift = false) {
    wxMouseEvent ev(wxEVT_LEFT_UP);
    ev.SetControlDown(ctrl);
    ev.SetRawControlDown(ctrl);
    ev.SetShiftDown(shift);
    f->lastPointer = wxPoint(x, y);
    return f->DoActivateRW(ev);
  }
  void Press(int x, int y) {
    wxMouseEvent ev(wxEVT_LEFT_DOWN);
    f->lastPointer = wxPoint(x, y);
    f->DoActivateOther(ev);
  }
  void Hover(int x, int y) {
    f->lastPointer = wxPoint(x, y);
    f->DoMotion();
  }
  void Key(int code) {
    wxKeyEvent ev(wxEVT_KEY_DOWN);
    ev.m_keyCode = code;
    f->OnKeyDown(ev);
  }
  // A press and release of an on-chart button at its centre.
  void PressButton(int id) {
    mapBubble *b = B(id);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->shown) << id;
    int x = b->x + b->width / 2, y = b->y + b->height / 2;
    ASSERT_TRUE(mapBubble::OnPointer(mbLeftDown, x, y, true));
    mapBubble::OnPointer(mbLeftUp, x, y, false);
    Pump();
  }
  int Waypoints() {
    int w = 0, r, t;
    RWPMgrGetCounts(f->rwpMgr, &w, &r, &t);
    return w;
  }
  void LL(int x, int y, double *lon, double *lat) { ASSERT_EQ(viewGetLL(f->view, x, y, lon, lat, 0), 0); }
  wpoint_st *Only() {
    for (int i = 0; i < f->rwpMgr->nwpts; i++)
      if (f->rwpMgr->wpts[i]) return f->rwpMgr->wpts[i];
    return nullptr;
  }
  uint32_t Mode() { return f->tick.uiState & 0x30u; }
  mapBubble *B(int id) { return mapBubble::GetBubble(id, nullptr, nullptr, false, 0); }
  // The route manager as its menu command opens it.
  RouteMgr *OpenRouteMgr() {
    wxCommandEvent cmd(wxEVT_MENU, ID_ROUTE_MGR);
    f->OnRouteManager(cmd);
    routes = f->routeMgrWindow;
    return routes;
  }
  // Rows of the route manager's waypoint list ("[Recent]" until another tag is chosen).
  int WaypointRows() {
    WaypointListCtrl *w = routes ? wxDynamicCast(routes->FindWindow(ID_RTMGR_WPTLIST), WaypointListCtrl) : nullptr;
    return w ? w->RowCount() : -1;
  }
  mapViewFrame *f = nullptr;
  RouteMgr *routes = nullptr;
  bool viewReady = false;
};

TEST_F(EditFrame, CtrlClickMakesAWaypointAndPicksItUpForTheNextClick) {
  NEED_DISPLAY();
  RouteMgr *rm = OpenRouteMgr();
  // A plain click takes nothing and makes nothing.
  EXPECT_FALSE(Click(300, 200));
  EXPECT_EQ(Waypoints(), 0);
  EXPECT_FALSE(f->tick.viewState & VS_USER_MOVED);
  // Ctrl+click on free chart: a waypoint there, not selected.
  f->tick.tickCount = 40;
  EXPECT_TRUE(Click(300, 200, true));
  ASSERT_EQ(Waypoints(), 1);
  wpoint_st *w = Only();
  double lon, lat;
  LL(300, 200, &lon, &lat);
  EXPECT_NEAR(w->lon, lon, 1e-9);
  EXPECT_NEAR(w->lat, lat, 1e-9);
  EXPECT_FALSE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 1));
  EXPECT_TRUE(f->tick.viewState & VS_USER_MOVED);
  EXPECT_EQ(f->tick.lastMoveTick, 40);
  ASSERT_NE(rm, nullptr);
  EXPECT_EQ(WaypointRows(), 1);
  // Ctrl+click on it picks it up; it follows the pointer; the next click places it.
  EXPECT_TRUE(Click(303, 198, true));
  EXPECT_EQ(f->rwpMgr->cur_wpt, w);
  EXPECT_TRUE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 0));
  f->tick.tickCount = 47;
  Hover(420, 330);
  EXPECT_EQ(f->tick.lastMoveTick, 47);  // the user moved the view: the move keeps following paused
  LL(420, 330, &lon, &lat);
  EXPECT_NEAR(w->lon, lon, 1e-9);
  EXPECT_NEAR(w->lat, lat, 1e-9);
  EXPECT_TRUE(Click(500, 100, true));
  LL(500, 100, &lon, &lat);
  EXPECT_NEAR(w->lon, lon, 1e-9);
  EXPECT_NEAR(w->lat, lat, 1e-9);
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  EXPECT_EQ(Waypoints(), 1);
  // Nothing follows the pointer any more.
  Hover(10, 10);
  EXPECT_NEAR(w->lon, lon, 1e-9);
  EXPECT_NEAR(w->lat, lat, 1e-9);
}

TEST_F(EditFrame, PressSelectsAndReleasesAWaypointWithoutMakingOne) {
  NEED_DISPLAY();
  Press(200, 200);
  EXPECT_EQ(Waypoints(), 0);
  ASSERT_TRUE(Click(200, 200, true));
  wpoint_st *w = Only();
  Press(205, 195);
  EXPECT_EQ(f->rwpMgr->cur_wpt, w);
  EXPECT_TRUE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 1));
  EXPECT_FALSE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 0));  // paused, not moving
  Press(205, 195);
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  // In an edit mode the press leaves waypoints alone.
  PressButton(32);
  PressButton(33);
  Press(205, 195);
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  EXPECT_EQ(Waypoints(), 1);
}

TEST_F(EditFrame, EscapeCancelsSelectionThenWaypointMoveThenRecentres) {
  NEED_DISPLAY();
  ASSERT_TRUE(Click(300, 200, true));
  wpoint_st *w = Only();
  double lon0 = w->lon, lat0 = w->lat;
  ASSERT_TRUE(Click(300, 200, true));  // picked up
  Hover(450, 350);
  ASSERT_NE(w->lon, lon0);
  ASSERT_EQ(SelectorActivate(f->view, nullptr, nullptr), 0);
  f->tick.viewState |= VS_SELECT1 | VS_SELECT2 | VS_USER_MOVED;
  f->StartCursor(wxCURSOR_WAIT);
  Key(kEsc);
  EXPECT_EQ(f->view->sel_state, 0u);
  EXPECT_FALSE(f->tick.viewState & (VS_SELECT1 | VS_SELECT2));
  EXPECT_EQ(f->cursorId, -1);
  EXPECT_TRUE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 0));  // still moving
  EXPECT_TRUE(f->tick.viewState & VS_USER_MOVED);
  Key(kEsc);
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  EXPECT_EQ(w->lon, lon0);  // cancelled: back where it was picked up
  EXPECT_EQ(w->lat, lat0);
  EXPECT_TRUE(f->tick.viewState & VS_USER_MOVED);
  EXPECT_FALSE(f->tick.viewState & VS_RECENTER);
  Key(kEsc);
  EXPECT_FALSE(f->tick.viewState & VS_USER_MOVED);
  EXPECT_TRUE(f->tick.viewState & VS_RECENTER);
  // The escape button does the same as the key.
  f->tick.viewState = VS_USER_MOVED;
  wxCommandEvent esc(wxEVT_MENU, ID_UI_ESC);
  wxPostEvent(f, esc);
  Pump();
  EXPECT_EQ(f->tick.viewState, (uint32_t)VS_RECENTER);
}

TEST_F(EditFrame, EditButtonsSwitchModesAndEndThePendingEdit) {
  NEED_DISPLAY();
  // Without the buttons shown nothing can be pressed; the mode starts as none.
  EXPECT_EQ(Mode(), 0u);
  PressButton(32);  // the edit set
  ASSERT_TRUE(B(33)->shown);
  // A waypoint being moved when route editing is entered from no mode is cancelled.
  ASSERT_TRUE(Click(300, 200, true));
  wpoint_st *w = Only();
  double lon0 = w->lon;
  ASSERT_TRUE(Click(300, 200, true));
  Hover(360, 260);
  PressButton(34);
  EXPECT_EQ(Mode(), 0x20u);
  EXPECT_TRUE(B(34)->isDown());
  EXPECT_FALSE(B(33)->isDown());
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  EXPECT_EQ(w->lon, lon0);
  // Route editing: clicks append points that stay selected; the route information shows.
  EXPECT_TRUE(Click(100, 100));
  EXPECT_TRUE(Click(200, 150));
  route_st *r = RWPMgrGetCurrentRoute(f->rwpMgr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 2);
  // The first click fixes the start and a moving end; the second drops the end, which stays paused.
  EXPECT_TRUE(r->points[1]->kind & RTP_PAUSED);
  EXPECT_FALSE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 0));
  EXPECT_TRUE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1));
  EXPECT_TRUE(auxViewFlags(f->view) & VIEW_ROUTE_INFO);
  // Switching to waypoint editing confirms the route point: it stays and is no longer current.
  PressButton(33);
  EXPECT_EQ(Mode(), 0x10u);
  EXPECT_TRUE(B(33)->isDown());
  EXPECT_FALSE(B(34)->isDown());
  EXPECT_FALSE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1));
  EXPECT_EQ(r->count, 2);
  // Waypoint editing: a click makes a waypoint that stays selected and paused.
  EXPECT_TRUE(Click(600, 400));
  EXPECT_EQ(Waypoints(), 2);
  EXPECT_TRUE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 1));
  EXPECT_FALSE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 0));
  {
    mapBubble::UpdateAll();
    f->drawView(false);
    Pump();
    wxPoint p = f->canvas->ClientToScreen(wxPoint(0, 0));
    const char *dir = getenv("NV_SHOT_DIR");
    if (dir) {
      std::string path = std::string(dir) + "/edit-modes.png";
      std::string cmd = "import -window root -crop 800x600+" + std::to_string(p.x) + "+" + std::to_string(p.y) +
                        " png:" + path;
      EXPECT_EQ(system(cmd.c_str()), 0);
    }
  }
  // Its own button released: no mode, both buttons up, the selected waypoint confirmed.
  PressButton(33);
  EXPECT_EQ(Mode(), 0u);
  EXPECT_FALSE(B(33)->isDown());
  EXPECT_FALSE(B(34)->isDown());
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  // Leaving the edit set leaves the mode.
  PressButton(34);
  EXPECT_EQ(Mode(), 0x20u);
  PressButton(32);
  EXPECT_FALSE(B(33)->shown);
  EXPECT_EQ(Mode(), 0u);
  EXPECT_FALSE(B(34)->isDown());
}

TEST_F(EditFrame, OpenTouchMenuClosesFirstButDoesNotKeepAnEditAcrossModes) {
  NEED_DISPLAY();
  f->createTouchMenus();
  PressButton(32);
  PressButton(34);
  ASSERT_TRUE(Click(100, 100));
  ASSERT_TRUE(Click(200, 100));
  route_st *r = RWPMgrGetCurrentRoute(f->rwpMgr);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1));
  // Escape with a touch menu open only closes the menu.
  f->openTouchMenu(4, 600, 300);
  Pump();
  Key(kEsc);
  EXPECT_FALSE(mapMenu::Rollback(false));  // nothing left open
  EXPECT_TRUE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1));
  // A mode button pressed while a menu is open closes it and still confirms the route point.
  f->openTouchMenu(4, 600, 300);
  Pump();
  PressButton(33);
  EXPECT_EQ(Mode(), 0x10u);
  EXPECT_FALSE(mapMenu::Rollback(false));
  EXPECT_FALSE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1));
  EXPECT_EQ(r->count, 2);
  // Waypoint editing works from here: a click makes a waypoint.
  EXPECT_TRUE(Click(400, 400));
  EXPECT_EQ(Waypoints(), 1);
  f->freeTouchMenus();
}

TEST_F(EditFrame, EditModeNeedsBothButtons) {
  NEED_DISPLAY();
  mapBubble::DestroyAll();
  mapBubble::Initialize();
  f->DoEditMode(0x10);
  EXPECT_EQ(Mode(), 0u);
  wxCommandEvent cmd(wxEVT_MENU, ID_UI_WPT_EDIT);
  wxPostEvent(f, cmd);
  Pump();
  EXPECT_EQ(Mode(), 0u);
}

TEST_F(EditFrame, DeleteRemovesAMovingWaypointOrTheRoutePoint) {
  NEED_DISPLAY();
  RouteMgr *rm = OpenRouteMgr();
  ASSERT_TRUE(Click(300, 200, true));
  // Selected by a press (paused) outside waypoint editing: Delete leaves it.
  Press(300, 200);
  ASSERT_TRUE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 1));
  Key(kDelete);
  EXPECT_EQ(Waypoints(), 1);
  Press(300, 200);  // released
  // Picked up (moving): Delete removes it and the route manager lists anew.
  ASSERT_TRUE(Click(300, 200, true));
  ASSERT_TRUE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 0));
  ASSERT_NE(rm, nullptr);
  EXPECT_EQ(WaypointRows(), 1);
  Key(kDelete);
  EXPECT_EQ(Waypoints(), 0);
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  EXPECT_EQ(WaypointRows(), 0);
  // A route point selected in route editing: the Delete button removes it.
  PressButton(32);
  PressButton(34);
  ASSERT_TRUE(Click(100, 100));
  ASSERT_TRUE(Click(200, 100));
  ASSERT_TRUE(Click(300, 100));
  route_st *r = RWPMgrGetCurrentRoute(f->rwpMgr);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, 3);
  PressButton(36);
  EXPECT_EQ(r->count, 2);
  EXPECT_FALSE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 1));
  // Nothing selected: Backspace does nothing.
  Key(8);
  EXPECT_EQ(r->count, 2);
}

TEST_F(EditFrame, ShiftClickReleasesTheSelectedWaypointAndBuildsAQuickRoute) {
  NEED_DISPLAY();
  ASSERT_TRUE(Click(300, 200, true));
  Press(300, 200);
  ASSERT_TRUE(RWPMgrHasCurrentWaypoint(f->rwpMgr, 1));
  f->view->flags |= VIEW_ROUTE_INFO;
  EXPECT_TRUE(Click(100, 400, false, true));
  EXPECT_EQ(f->rwpMgr->cur_wpt, nullptr);
  route_st *r = RWPMgrGetCurrentRoute(f->rwpMgr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, RWPMgrGetRoute(f->rwpMgr, 1));
  EXPECT_EQ(r->count, 2);  // a fixed start and a moving end
  // The next click drops the end and appends a new moving end: the route grows click by click.
  EXPECT_TRUE(Click(150, 400, false, true));
  EXPECT_EQ(r->count, 3);
  EXPECT_TRUE(RWPMgrRouteHasCurrentPoint(f->rwpMgr, 0));
  EXPECT_EQ(f->rwpMgr->cur_point, 2);
  EXPECT_TRUE(auxViewFlags(f->view) & VIEW_ROUTE_INFO);  // a point being edited
  // Clearing the route ("C", button 37) deselects it and the quick route loses its points.
  PressButton(32);
  PressButton(37);
  EXPECT_EQ(RWPMgrGetCurrentRoute(f->rwpMgr), nullptr);
  EXPECT_EQ(r->count, 0);
}

TEST_F(EditFrame, DoubleTapSetsAndRemovesTheMarkWithTouchControls) {
  NEED_DISPLAY();
  EXPECT_FALSE(Click(400, 300));  // mouse: no mark
  EXPECT_EQ(RWPMgrHasMark(f->rwpMgr), 0);
  f->values.menuFlags |= 0x1000;
  EXPECT_TRUE(Click(400, 300));
  EXPECT_EQ(RWPMgrHasMark(f->rwpMgr), 1);
  EXPECT_FALSE(f->tick.viewState & VS_USER_MOVED);  // setting the mark does not stop following
  double lon, lat;
  LL(400, 300, &lon, &lat);
  EXPECT_NEAR(f->rwpMgr->mark_lon, lon, 1e-9);
  EXPECT_NEAR(f->rwpMgr->mark_lat, lat, 1e-9);
  EXPECT_TRUE(Click(410, 305));  // within the hit radius
  EXPECT_EQ(RWPMgrHasMark(f->rwpMgr), 0);
  EXPECT_TRUE(Click(500, 300));
  EXPECT_TRUE(Click(600, 300));  // elsewhere: the mark moves
  EXPECT_EQ(RWPMgrHasMark(f->rwpMgr), 1);
  LL(600, 300, &lon, &lat);
  EXPECT_NEAR(f->rwpMgr->mark_lon, lon, 1e-9);
  // Beyond the latitude limit nothing takes the click: the caller recentres instead.
  viewCenterLL2(f->view, 0, -70.5, 84.9, 0.5, 0.5);
  EXPECT_FALSE(Click(400, 0));
}

}  // namespace
