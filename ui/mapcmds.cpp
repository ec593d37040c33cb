// The main window's command handlers and the chart canvas's event forwarding.
#include <wx/menu.h>

#include "base/log.h"
#include "routes/navroute.h"
#include "routes/rtwpmgr.h"
#include "ship/aistable.h"
#include "routes/rwpedit.h"
#include "ui/dialpane.h"
#include "symbols/atlas.h"
#include "symbols/palette.h"
#include "ui/alarmframe.h"
#include "ui/gribmanager.h"
#include "uirules/cmdtable.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"
#include "ui/routemgr.h"
#include "ui/spinner.h"
#include "uirules/statustext.h"
#include "uirules/viewcmds.h"
#include "uirules/zoom.h"

// ---- The canvas ----

wxBEGIN_EVENT_TABLE(mousePanel, wxPanel)
  EVT_SIZE(mousePanel::OnSize)
  EVT_MOVE(mousePanel::OnMove)
  EVT_KEY_DOWN(mousePanel::OnKeyDown)
  EVT_MOUSE_EVENTS(mousePanel::OnMouse)
wxEND_EVENT_TABLE()

void mousePanel::OnSize(wxSizeEvent &event) { event.Skip(); }

// Nothing is recorded until the frame is flagged as shown. After that the screen position is
// refreshed on every move, while the stored window rectangle follows only under the conditions
// further down.
void mousePanel::OnMove(wxMoveEvent &) {
  if (!frame->shown) return;
  frame->screenPos = frame->GetScreenPosition();
  wxPoint p = frame->GetPosition();  // as the main window's move handler keeps it
  // Only a place the window holds in its normal state is kept, so a maximised or full-screen
  // position never overwrites it. While askingPlace() is true, a move counts only if it ends
  // exactly at askedPos. Width and height are left alone here.
  if (!frame->IsMaximized() && !frame->fullScreen && (!frame->askingPlace() || p == frame->askedPos)) {
    frame->values.windowRect[0] = p.x;
    frame->values.windowRect[1] = p.y;
  }
}

void mousePanel::OnKeyDown(wxKeyEvent &event) { frame->OnKeyDown(event); }

void mousePanel::OnMouse(wxMouseEvent &event) { frame->OnMouse(event); }

// ---- Set-up of this part of the window ----

void mapViewFrame::initFrameParts() {
  touchMenuHook = nullptr;
  cursor = nullptr;
  cursorId = -1;
  cursorDepth = 0;
  statusBar = nullptr;
  statusCursor = false;
  // Both coordinates start as unknown, and OnNav treats the pointer as known only when neither
  // holds this value.
  pointerLon = pointerLat = STATUS_UNKNOWN;
  gribData = nullptr;
  spinner = nullptr;
  mapBusyTimer = nullptr;
  registerToolWindows();
}

// Counterpart of initFrameParts. The timer is stopped before it is deleted, and the pointers and
// the depth handled here end as null or zero, so a repeated pass over them does nothing.
void mapViewFrame::freeFrameParts() {
  freeToolWindows();
  mapBubble::DestroyAll();
  if (mapBusyTimer) {
    mapBusyTimer->Stop();
    delete mapBusyTimer;
    mapBusyTimer = nullptr;
  }
  freeSpinner();
  // wxWidgets counts nested busy cursors, so one end call is made per level still open; a depth of
  // 2 takes two calls. This comes before the frame's own cursor object is deleted.
  while (cursorDepth > 0) {
    wxEndBusyCursor();
    cursorDepth--;
  }
  delete cursor;
  cursor = nullptr;
}

// Records the handler, the command id and one value. A non-zero extra long wins, otherwise the int
// is taken: extra long 0 with int 1 is noted as 1.
static void auxNote(int handler, wxCommandEvent &event) {
  CmdTraceNote(&cmdTrace, handler, event.GetId(), event.GetExtraLong() ? event.GetExtraLong() : event.GetInt());
}

// The queue takes ownership of the new event, so it is not deleted here. The command runs later
// from the event loop, after the current handler has returned.
static void auxPost(wxEvtHandler *to, int id) { wxQueueEvent(to, new wxCommandEvent(wxEVT_MENU, id)); }

namespace {
const unsigned kTouchControls = 0x1000;  // "MF"
}

// False means the view was not ready and nothing was drawn. True says only that both drawing calls
// were made, because the result of S57ViewDrawD is not passed on.
bool mapViewFrame::composeAndShow(int flags) {
  if (!initDone || !view) return false;
  S57ViewDrawD(view, flags);
  drawView(false);
  return true;
}

// Longitude and latitude are copied under one lock so that they belong to the same fix, and are
// checked after it is released. The range test is written in the positive, so a NaN fails it too.
// On false, pos is left untouched.
bool mapViewFrame::shipPosition(double pos[2]) {
  if (!shipLoop) return false;
  shipViewLock(&shipLoop->received);
  double lon = shipLoop->received.lon, lat = shipLoop->received.lat;
  shipViewUnlock(&shipLoop->received);
  if (!(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90)) return false;
  pos[0] = lon;
  pos[1] = lat;
  return true;
}

// OnMapView, OnChartList, OnHelp, OnRouteManager, OnGribMgr, OnPOI, OnTide, OnAbout, OnPrefs,
// OnInfoWindow and OnFullScreen live in maptools.cpp, OnExportPDF in mapexport.cpp,
// OnImageDownload in mapimages.cpp.

void mapViewFrame::OnMenu(wxCommandEvent &event) {
  auxNote(CMD_H_MENU, event);
  static const int numbers[] = {1, 3, 2, 5, 6, 7, 4};  // 108..114
  // The id must lie within the seven menu ids, since it indexes the table directly. For example
  // 110 gives index 2 and so menu number 2, while 109 gives index 1 and number 3.
  int number = numbers[event.GetId() - ID_MENU_FIRST];
  // Client data, when present, is read as two ints, x then y, the form of a bubble's centre field;
  // it must still be alive when this runs. Without it the menu opens at the last pointer position.
  const int *at = (const int *)event.GetClientData();
  int x = at ? at[0] : lastPointer.x, y = at ? at[1] : lastPointer.y;
  if (touchMenuHook) touchMenuHook(this, number, x, y);
}

void mapViewFrame::OnView(wxCommandEvent &event) {
  auxNote(CMD_H_VIEW, event);
  int id = event.GetId();
  // Skip lets wxWidgets go on looking for another handler for these ids. Nothing below runs for
  // them, the status and zoom menu updates included.
  if (id >= 137 && id <= 147) {
    event.Skip();
    return;
  }
  if (!initDone || !view) return;
  // A level of zero or more marks a command that picks a zoom level directly; a negative one
  // leaves the id to the later branches. The step commands are tested first, so they never use
  // this value.
  int level = ViewZoomLevelFor(id);
  if (id == ID_ZOOM_IN || id == ID_ZOOM_OUT) {
    DoZoom(id == ID_ZOOM_IN, false, 0);  // deferred: quick steps end in one rescale
  } else if (level >= 0) {
    values.zoomIndex = level;
    drawView(false);
    rescaleView(0, false);
  } else if (id == ID_ROTATE_CW || id == ID_ROTATE_CCW || id == ID_NORTH_UP) {
    // Without a grid the current rotation counts as 0, and the new angle is worked out from that.
    rotateByKey(ViewRotationFor(id, grid ? grid->rotation : 0));
  } else if (id == ID_CENTER_MARK) {
    if ((values.menuFlags & kTouchControls) && rwpMgr && (rwpMgr->mark_flags & RWP_MARK_SET))
      recenterViewLL(rwpMgr->mark_lon, rwpMgr->mark_lat, 0, false, 0, false);
  } else if (id == ID_CENTER_WPT) {
    if (rwpMgr && RWPMgrHasCurrentWaypoint(rwpMgr, 1) && rwpMgr->cur_wpt)
      recenterViewLL(rwpMgr->cur_wpt->lon, rwpMgr->cur_wpt->lat, 0, false, 0, false);
  } else if (id == ID_GOTO_POS) {
    relocateView();
  }
  // Reached by every id that got past the early returns, even when its branch had no mark or
  // waypoint to centre on.
  setStatusLL();
  updateZoomMenu();
}

void mapViewFrame::OnRoute(wxCommandEvent &event) {
  auxNote(CMD_H_ROUTE, event);
  if (!rwpMgr) return;
  int id = event.GetId();
  switch (id) {
    case ID_ROUTE_CLEAR: DoRouteClear(); break;
    case ID_ROUTE_REVERSE: DoRouteReverse(); break;
    case ID_QROUTES_CLEAR: DoQuickRouteClear(); break;
    case ID_WPT_EDIT: DoEditWaypoint(chosenWaypoint); break;
    case ID_WPT_AT_SHIP: DoSetWaypointAtShip(); break;
    default:
      if (id >= ID_QROUTE && id <= ID_QROUTE_LAST) {
        // Routes are numbered from 1 here, so ID_QROUTE itself selects route 1 and ID_QROUTE + 4
        // selects route 5.
        RWPMgrSetCurrentRoute(rwpMgr, id - ID_QROUTE + 1, -1);
        composeAndShow(VIEW_DRAW_TOP);
        updateQRMenu();
        if (RouteMgr *w = ToolRegShownAs<RouteMgr>(ID_WIN_ROUTE_MGR)) w->RefreshRouteList(true);
      }
      break;  // 163, 164: nothing
  }
}

void mapViewFrame::OnGRIB(wxCommandEvent &event) {
  auxNote(CMD_H_GRIB, event);
  GribManager *w = ToolRegFindAs<GribManager>(ID_WIN_GRIB_MGR);
  if (!w) return;
  switch (event.GetId()) {
    case ID_GRIB_PREV: w->GoBack(); break;
    case ID_GRIB_NEXT: w->GoFwd(); break;
    case ID_GRIB_CLOSE: w->ClearGrib(); break;
    default: break;
  }
}

void mapViewFrame::OnAis(wxCommandEvent &event) {
  auxNote(CMD_H_AIS, event);
  if (!aisTable) return;
  int id = event.GetId();
  if (id == ID_AIS_LIST) {
    openAisList();
    return;
  }
  if (id == ID_AIS_SHOW) {
    bool on = event.GetInt() != 0;
    if (on) conf->show_flags |= VC_SF_SHOW_AIS;
    else conf->show_flags &= ~VC_SF_SHOW_AIS;
    if (shipLoop && (shipLoopFlags(shipLoop) & SHIP_L_ON)) commAisOnOff(shipLoop, on ? 1 : 0);
    // Switching on ends here without a redraw. Switching off, and the label command, go on to the
    // redraw below so that what was removed leaves the chart.
    if (on) return;
  } else {
    aisClearLabels(aisTable);
  }
  composeAndShow(0);  // the targets or their labels go at once
}

void mapViewFrame::OnComm(wxCommandEvent &event) {
  auxNote(CMD_H_COMM, event);
  int id = event.GetId();
  switch (id) {
    case ID_LIVE_SHIP: {
      if (!shipLoop) break;
      // The plan is worked out in one go from the wanted state and the show flags, then applied:
      // the ship loop first, AIS after it, and the menu items and on-chart controls last.
      view_live_ship_st plan = ViewLiveShipFor(event.GetInt() != 0, conf->show_flags);
      shipLoopOnOff(shipLoop, plan.loop_on);
      commAisOnOff(shipLoop, plan.ais_on);
      if (plan.recentre_first) tick.viewState |= VS_RECENTER_FIRST;
      updateLiveShipMenuItems();
      updateUiOnShip();
      break;
    }
    case ID_ALARMS: openAlarms(); break;
    case ID_PORT_MGR: openPortManager(); break;
    case ID_NMEA_TERM: openConsole(); break;
    case ID_DIALS_MENU: updateDialMenu(); break;
    case ID_COURSE_UP: {
      int posts[2];
      // The flags are passed by address, so the call can change them as well as fill in the
      // commands to send. The array has room for two, which is the most n may be.
      int n = ViewCourseUpPosts(event.GetInt() != 0, &conf->show_flags, posts);
      for (int i = 0; i < n; i++) auxPost(this, posts[i]);
      break;
    }
    case ID_FOLLOW_SHIP:
      // Clearing the user-moved bit goes together with the recentre request. OnNav tests the same
      // bit before it restarts the move tick.
      tick.viewState &= ~VS_USER_MOVED;
      tick.viewState |= VS_RECENTER;
      break;
    default: break;
  }
}

void mapViewFrame::OnNav(wxCommandEvent &event) {
  auxNote(CMD_H_NAV, event);
  if (!rwpMgr) return;
  // Stays 0, 0 when the position is unknown; shipPosition writes it only on success. The plan is
  // given ship_known so that it can take this into account.
  double ship[2] = {0, 0};
  view_nav_state_st st = {};
  st.touch = (values.menuFlags & kTouchControls) != 0;
  st.mark = (rwpMgr->mark_flags & RWP_MARK_SET) != 0;
  st.pointer_known = pointerLon != STATUS_UNKNOWN && pointerLat != STATUS_UNKNOWN;
  st.chosen_wpt = chosenWaypoint != nullptr;
  st.current_route = RWPMgrGetCurrentRoute(rwpMgr) != nullptr;
  st.mob = rwpMgr->target != nullptr;
  st.ship_known = shipPosition(ship);
  view_nav_plan_st plan = ViewNavPlan(event.GetId(), &st);
  // A plan with no step but with ending set does not stop here: it passes through the default case
  // and still gets the refresh, the redraw and the message to the ship loop.
  if (plan.step == VN_NOTHING && !plan.ending) {
    if (!st.ship_known && event.GetId() != ID_NAV_NEXT && event.GetId() != ID_NAV_PREV)
      rc_log_output(RC_LOG_WARNING, "UI: navigation command %d: the own ship's position is not known", event.GetId());
    return;
  }
  switch (plan.step) {
    case VN_TO_MARK: {
      double to[2] = {rwpMgr->mark_lon, rwpMgr->mark_lat};
      GRouteNavP2P(rwpMgr, ship, to);
      break;
    }
    case VN_TO_POINTER: {
      double to[2] = {pointerLon, pointerLat};
      GRouteNavP2P(rwpMgr, ship, to);
      break;
    }
    case VN_TO_WAYPOINT: GRouteNavP2Wpt(rwpMgr, ship, chosenWaypoint); break;
    case VN_ROUTE: GRouteNavRoute(rwpMgr, RWPMgrGetCurrentRoute(rwpMgr), nullptr, 0, ship[0], ship[1], 0, 0); break;
    case VN_ROUTE_FROM: {
      // The search starts at the mark's screen position or at the last pointer position, as the
      // plan says. The leg and both distances it fills in are handed on to GRouteNavRoute with the
      // point found.
      int x = plan.find_at_mark ? (int)rwpMgr->mark_x : lastPointer.x;
      int y = plan.find_at_mark ? (int)rwpMgr->mark_y : lastPointer.y;
      int leg = 0;
      double d1 = 0, d2 = 0;
      rtpoint_st *found = RWPMgrRouteFindXY(view, rwpMgr, x, y, &leg, &d1, &d2, plan.find_flags);
      if (!found) return;  // not on the current route: nothing at all
      GRouteNavRoute(rwpMgr, RWPMgrGetCurrentRoute(rwpMgr), found, leg, ship[0], ship[1], d1, d2);
      break;
    }
    case VN_NEXT: GRouteNavNext(rwpMgr, 1); break;
    case VN_PREVIOUS: GRouteNavNext(rwpMgr, -1); break;
    case VN_MOB: GRouteNavMOB(rwpMgr, ship); break;
    case VN_TO_MOB: GRouteNavP2Wpt(rwpMgr, ship, rwpMgr->target); break;
    case VN_STOP: GRouteNavInit(rwpMgr); break;
    default: break;
  }
  // The tick is renewed only while the user has moved the chart away; otherwise lastMoveTick keeps
  // its value.
  if (plan.tick_rule && (tick.viewState & VS_USER_MOVED)) tick.lastMoveTick = tick.tickCount;
  if (plan.mob_button) updateUiMOB();
  RouteMgr *routes = plan.refresh_routes ? ToolRegShownAs<RouteMgr>(ID_WIN_ROUTE_MGR) : nullptr;
  if (routes) {
    routes->RefreshRouteList(true);
    routes->RefreshWaypoints();
  }
  composeAndShow(VIEW_DRAW_TOP);
  if (!shipLoop) return;
  if (plan.cancel) shipNavCancel(shipLoop);
  else shipNavWrite(shipLoop);
}

void mapViewFrame::OnCommDials(wxCommandEvent &event) {
  auxNote(CMD_H_COMMDIALS, event);
  int id = event.GetId();
  // Dials are counted from 0, so ID_DIAL toggles dial 0 and ID_DIAL + 3 toggles dial 3.
  if (id >= ID_DIAL && id <= ID_DIAL_LAST) ToggleDialFrame(id - ID_DIAL);
  else if (id == ID_DIALS_MENU2) updateDialMenu();
  else if (id == ID_DIALS_ALL) dialFrame::dialShow(dialFrame::all_hidden);
  else if (id == ID_DIAL_LAYOUT) openDialLayout();
}

void mapViewFrame::OnCommCmd(wxCommandEvent &event) {
  auxNote(CMD_H_COMMCMD, event);
  // Code 1: the anchor position changed.
  if (event.GetId() != ID_UI_EVENT + 1) return;
  if (alarmFrame *w = ToolRegFindAs<alarmFrame>(ID_WIN_ALARMS)) w->updateAnchor();
}

void mapViewFrame::OnCommAnchor(wxCommandEvent &event) {
  auxNote(CMD_H_COMMANCHOR, event);
  if (shipLoop) shipLoopAnchorSet(shipLoop, event.GetId() == ID_ANCHOR_SET ? 1 : 0);
}

void mapViewFrame::OnHotKey(wxCommandEvent &event) {
  auxNote(CMD_H_HOTKEY, event);
  view_hotkey_st k = ViewHotKeyFor(event.GetInt());
  if (k.action == VH_TOGGLE_DIAL) ToggleDialFrame(k.param);
  else if (k.action == VH_POST) auxPost(this, k.param);
}

void mapViewFrame::OnCtype(wxCommandEvent &event) {
  auxNote(CMD_H_CTYPE, event);
  int value = ViewChartTypeFor(event.GetId());
  if (!conf || !ViewChanges(value, conf->chart_type_flags)) return;
  // The choice is stored before the check for a ready view, so a command that comes too early
  // still takes effect in the settings, only without a redraw.
  conf->chart_type_flags = value;
  setStatusText("Selecting chart types...", false);
  if (!initDone || !view || !loader) return;
  LoaderCacheClear2(loader, 0);
  // A non-zero result leaves the window marked busy and the chart is not shown from here. Zero
  // means it can be shown at once.
  if (S57ViewDrawD(view, 11) != 0) setBusy(true);
  else drawView(false);
}

void mapViewFrame::OnPalette(wxCommandEvent &event) {
  auxNote(CMD_H_PALETTE, event);
  int index = ViewPaletteFor(event.GetId());
  if (!conf || !ViewChanges(index, conf->palette_index)) return;
  // 1.
  conf->palette_index = index;
  // Palette and icons must be switched before step 2, because the bubbles and the other parts
  // there are painted again from the current colours.
  conf->palette = Palettes.palettes[index];
  conf->icons = Icons[index];
  // 2. The touch menus, the overlays, the on-chart buttons and the spinner in the new colours.
  mapMenu::RedrawAll();
  updateInfoOvl();
  mapBubble::UpdateAll();
  initSpinner();
  // 3.-5.
  setStatusText("Changing palette...", true);
  if (initDone && view && loader) {
    LoaderCacheClear2(loader, 0);
    S57ViewDrawD(view, VIEW_DRAW_FORCE);
    drawView(false);
  }
  setStatusText("Ready", false);
}

void mapViewFrame::OnCommPalette(wxCommandEvent &event) {
  auxNote(CMD_H_COMMPALETTE, event);
  int index = ViewDialPaletteFor(event.GetId());
  if (!ViewChanges(index, values.instrumentPaletteIndex)) return;
  values.instrumentPaletteIndex = index;
  // The global palette is replaced before dialRefresh so that the dials redraw with the new one.
  // The alarm window gets the index itself, and only if it exists.
  instrumentPalette = PalettesCOM.palettes[index];
  dialFrame::dialRefresh();
  if (alarmFrame *w = ToolRegFindAs<alarmFrame>(ID_WIN_ALARMS)) w->SetInfoIcons(index);
}

// OnKeyDown lives in mapkeys.cpp, OnMouse in mappointer.cpp.
