// The main window's seven touch menus: building them, opening them, and the update rules fed from
// the state of routes, waypoints, the mark, the own ship and tide stations.
#include <stdio.h>

#include <wx/menu.h>

#include "routes/rtwpmgr.h"
#include "routes/rwpedit.h"
#include "tides/tidemgr.h"
#include "ui/dialpane.h"
#include "uirules/cmdids.h"
#include "uirules/menutable.h"
#include "ui/mapbubble.h"
#include "ui/mapmenu.h"
#include "ui/mapview.h"
#include "uirules/statustext.h"
#include "ui/touchrules.h"
#include "uirules/zoom.h"
#include "base/units.h"

namespace {

// Own-ship loop flags.
const int kShipLost = 0x100;
// liveShip needs this bit set and kShipLost clear, but the Live Ship check mark reads this bit
// alone. With flags 0x10100 the item stays ticked while lines that need live data are disabled.
const int kShipLive = 0x10000;
// "MF": touch controls.
const unsigned kTouchControls = 0x1000;

mapMenu *menu(int number) { return mapMenu::FindMenu(number); }

// Runs a rule on a menu's lines.
template <typename F>
void onLines(int number, F f) {
  // The menu is looked up on each call, so a rule for a menu that was not made is skipped. f runs
  // before the return, which lets callers capture locals by reference.
  mapMenu *m = menu(number);
  if (m) f(&m->ml);
}

void openHook(mapViewFrame *frame, int number, int x, int y) { frame->openTouchMenu(number, x, y); }

bool liveShip(ship_loop_st *loop) { return loop && (loop->flags & kShipLive) && !(loop->flags & kShipLost); }

// The current waypoint (counting a paused one), else a drawn waypoint at (x, y).
wpoint_st *candidateWaypoint(view_st *view, rtwpmgr_st *mgr, int x, int y) {
  if (!mgr) return nullptr;
  // A current waypoint wins wherever (x, y) is and is not tested for WPT_F_DRAW; only a waypoint
  // found at the point must be drawn.
  if (RWPMgrHasCurrentWaypoint(mgr, 1)) return mgr->cur_wpt;
  wpoint_st *w = RWPMgrWaypointFindXY(view, mgr, x, y);
  return (w && (w->flags & WPT_F_DRAW)) ? w : nullptr;
}

}  // namespace

// The ship menu is built here before the instrument names are gathered; updateDialMenu then fills
// dialNames and builds it again. The hook is set last, so it cannot open a menu that is still
// being built.
void mapViewFrame::createTouchMenus() {
  mapMenu::Initialize();
  createZoomMenu();
  createNavMenu();
  createGoMenu();
  createQRMenu();
  createPopupMenu();
  createMiscMenu();
  createCommMenu();
  updateDialMenu();
  updateZoomMenu();
  updateQRMenu();
  touchMenuHook = openHook;
}

// The hook goes first, so no menu can be opened through it while the menus are rolled back and
// destroyed.
void mapViewFrame::freeTouchMenus() {
  touchMenuHook = nullptr;
  mapMenu::Rollback(true);
  mapMenu::DestroyAll();
  // A submenu the menu bar never took is ours to free.
  if (zoomSubMenu && !zoomSubMenu->GetParent() && !zoomSubMenu->IsAttached()) delete zoomSubMenu;
  // createZoomMenu and updateZoomMenu test this pointer: null makes the first build a new submenu
  // and keeps the second off a freed one.
  zoomSubMenu = nullptr;
}

// The popup, miscellaneous and ship menus are refreshed here, just before they show. The
// navigation and go-to menus registered updateMenuCB for that, and zoom and quick routes change
// only through their own update methods.
void mapViewFrame::openTouchMenu(int number, int x, int y) {
  switch (number) {
    case TM_POPUP: updatePopupMenu(x, y); break;
    case TM_MISC: updateMiscMenu(); break;
    case TM_SHIP: updateCommMenu(); break;
    default: break;
  }
  mapMenu::PopupMenu(number, x, y, false, false);
}

void mapViewFrame::updateMenuCB(int number, void *user) {
  mapViewFrame *f = (mapViewFrame *)user;
  if (number == TM_NAV)
    f->updateNavMenu();
  else if (number == TM_GOTO)
    f->updateGoMenu();
}

// ---- zoom levels ----

void mapViewFrame::createZoomMenu() {
  if (!zoomSubMenu) {
    zoomSubMenu = new wxMenu();
    for (int k = 0; k < numZoomLevels; k++) {
      const char *band = zoomLevel2Name(zoomLevels[k]);
      // The id offset is the level's index, which updateZoomMenu relies on when it ticks items.
      // The touch menu's lines count from ID_ZOOM_OUT + 1 instead.
      zoomSubMenu->AppendCheckItem(ID_ZOOM_LEVEL + k, wxString::Format("1:%d (%s)", zoomLevels[k], band ? band : ""),
                                   "Set Map Scale");
    }
  }
  // TouchBuildZoom only appends, so an existing menu must not be built again or its lines would
  // double.
  if (!menu(TM_ZOOM)) {
    mapMenu *m = mapMenu::GetMenu(TM_ZOOM, true, this, -1, conf);
    if (m) TouchBuildZoom(&m->ml);
  }
}

void mapViewFrame::updateZoomMenu() {
  int k = values.zoomIndex;
  // An index outside the table unticks every item here, while TouchUpdateZoom returns early and
  // keeps its old check.
  if (zoomSubMenu)
    for (int i = 0; i < numZoomLevels; i++) zoomSubMenu->Check(ID_ZOOM_LEVEL + i, i == k);
  onLines(TM_ZOOM, [k](menu_lines_st *ml) { TouchUpdateZoom(ml, k); });
  updateZoomOvlLevel();
}

// ---- quick routes ----

void mapViewFrame::createQRMenu() {
  if (!rwpMgr || menu(TM_QROUTES)) return;
  mapMenu *m = mapMenu::GetMenu(TM_QROUTES, true, this, -1, conf);
  if (!m) return;
  const char *names[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int slot = 1; slot <= 4; slot++) {
    route_st *r = RWPMgrGetRoute(rwpMgr, slot);
    // A route without a description gives an empty string and still gets a line; a missing route
    // stays null and gets none.
    if (r) names[slot - 1] = r->desc ? r->desc : "";
  }
  TouchBuildQR(&m->ml, names);
}

void mapViewFrame::updateQRMenu() {
  if (!rwpMgr) return;
  int slot = rwpMgr->active_qr;
  onLines(TM_QROUTES, [slot](menu_lines_st *ml) { TouchUpdateQR(ml, slot); });
}

// ---- navigation ----

void mapViewFrame::createNavMenu() {
  mapMenu *m = mapMenu::GetMenu(TM_NAV, true, this, -1, conf);
  if (!m) return;
  // touchMenuState records which labels were written, so that updateNavMenu can tell when the
  // touch setting has changed since.
  TouchBuildNav(&m->ml, (values.menuFlags & kTouchControls) != 0, &touchMenuState);
  m->menuSetUpdateFun(updateMenuCB, this);
}

void mapViewFrame::updateNavMenu() {
  // All flags start false, so without a route manager the lines that need a route, mark or
  // waypoint end up disabled.
  touch_state_st s = {};
  s.live = liveShip(shipLoop);
  s.touch = (values.menuFlags & kTouchControls) != 0;
  if (rwpMgr) {
    s.mark = (rwpMgr->mark_flags & RWP_MARK_SET) != 0;
    s.mob = rwpMgr->target != nullptr;
    s.currentRoute = RWPMgrGetCurrentRoute(rwpMgr) != nullptr;
    route_st *nav = RWPMgrGetRoute(rwpMgr, 0);
    s.navRoutePoints = nav && nav->count > 0;
    int kind = 0;
    // With touch controls the route is tested at the mark, and only if one is set; otherwise at
    // the last pointer position.
    if (s.touch)
      s.routeHit = s.mark && RWPMgrRouteFindXY(view, rwpMgr, (int)rwpMgr->mark_x, (int)rwpMgr->mark_y, &kind, nullptr,
                                               nullptr, 3) != nullptr;
    else
      s.routeHit = RWPMgrRouteFindXY(view, rwpMgr, lastPointer.x, lastPointer.y, &kind, nullptr, nullptr, 2) != nullptr;
  }
  s.pointerKnown = pointerLon != STATUS_UNKNOWN && pointerLat != STATUS_UNKNOWN;
  // The candidate becomes the chosen waypoint only where the rule reads it (live, no MOB).
  if (s.live && !s.mob) {
    // A null result also clears an earlier choice. When the ship is not live or a MOB is set, the
    // earlier choice is left as it was.
    chosenWaypoint = candidateWaypoint(view, rwpMgr, lastPointer.x, lastPointer.y);
    s.candidateWpt = chosenWaypoint != nullptr;
  }
  onLines(TM_NAV, [&](menu_lines_st *ml) { TouchUpdateNav(ml, &s, &touchMenuState); });
}

// ---- go to ----

void mapViewFrame::createGoMenu() {
  mapMenu *m = mapMenu::GetMenu(TM_GOTO, true, this, -1, conf);
  if (!m) return;
  TouchBuildGo(&m->ml, (values.menuFlags & kTouchControls) != 0, &touchMenuState);
  m->menuSetUpdateFun(updateMenuCB, this);
}

void mapViewFrame::updateGoMenu() {
  touch_state_st s = {};
  s.live = liveShip(shipLoop);
  s.touch = (values.menuFlags & kTouchControls) != 0;
  s.mark = rwpMgr && (rwpMgr->mark_flags & RWP_MARK_SET);
  s.currentWpt = rwpMgr && RWPMgrHasCurrentWaypoint(rwpMgr, 1);
  onLines(TM_GOTO, [&](menu_lines_st *ml) { TouchUpdateGo(ml, &s, &touchMenuState); });
}

// ---- chart popup and miscellaneous ----

void mapViewFrame::createPopupMenu() {
  mapMenu *m = mapMenu::GetMenu(TM_POPUP, true, this, -1, conf);
  // Built only while empty, so a second call does not append the same lines again.
  if (m && m->ml.count == 0) TouchBuildPopup(&m->ml);
}

void mapViewFrame::updatePopupMenu(int x, int y) {
  // Both choices are replaced at each opening, so nothing chosen earlier survives when no waypoint
  // or station is found.
  chosenWaypoint = candidateWaypoint(view, rwpMgr, x, y);
  chosenTideStation = -1;
  if (!(conf->chart_flags & CONF_CF_HIDE_TIDES) && tideMgr) {
    tide_station_st *cur = TDMGetCurrent(tideMgr);
    // The current station wins over one at (x, y). Any negative search result becomes -1, the
    // value for no station.
    int id = cur ? cur->index : TDMStationFindXY(view, tideMgr, x, y);
    chosenTideStation = id < 0 ? -1 : id;
  }
  bool wpt = chosenWaypoint != nullptr, station = chosenTideStation >= 0;
  onLines(TM_POPUP, [=](menu_lines_st *ml) { TouchUpdatePopup(ml, wpt, station); });
}

void mapViewFrame::createMiscMenu() {
  mapMenu *m = mapMenu::GetMenu(TM_MISC, true, this, -1, conf);
  if (m && m->ml.count == 0) TouchBuildMisc(&m->ml);
}

void mapViewFrame::updateMiscMenu() {
  bool current = rwpMgr && RWPMgrHasCurrentWaypoint(rwpMgr, 1);
  // Without a current waypoint the earlier choice stays, unlike in the popup menu, but the Edit
  // Waypoint line is then disabled.
  if (current) chosenWaypoint = rwpMgr->cur_wpt;
  int id = -1;
  if (!(conf->chart_flags & CONF_CF_HIDE_TIDES) && tideMgr && TDMGetCurrent(tideMgr)) id = TDMGetCurrent(tideMgr)->index;
  chosenTideStation = id < 0 ? -1 : id;
  bool station = chosenTideStation >= 0;
  onLines(TM_MISC, [=](menu_lines_st *ml) { TouchUpdateMisc(ml, current, station); });
}

// ---- ship and instruments ----

void mapViewFrame::createCommMenu() {
  mapMenu *m = mapMenu::GetMenu(TM_SHIP, true, this, -1, conf);
  if (!m) return;
  // Hidden first because TouchBuildComm empties the menu and fills it again.
  m->Hide();
  TouchBuildComm(&m->ml, dialNames, dialCount);
}

void mapViewFrame::updateCommMenu() {
  // The rebuild drops the Live Ship check mark, so it has to be set again afterwards.
  createCommMenu();
  updateLiveShipMenuItems();
}

void mapViewFrame::updateLiveShipMenuItems() {
  bool on = shipLoop && (shipLoop->flags & kShipLive);
  onLines(TM_SHIP, [on](menu_lines_st *ml) { TouchSetLiveShip(ml, on); });
  // The toolkit's Check expects the item to exist, hence the search first.
  if (shipMenu && shipMenu->FindItem(ID_LIVE_SHIP)) shipMenu->Check(ID_LIVE_SHIP, on);
}

void mapViewFrame::updateDialMenu() {
  // Static because dialNames keeps pointers into it, and createCommMenu reads them again each time
  // the ship menu is opened.
  static char names[DIAL_MAX_FRAMES][128];
  dialCount = dialFrame::frameCount;
  for (int i = 0; i < dialCount; i++) {
    snprintf(names[i], sizeof names[i], "%s", (const char *)dialFrame::frames[i]->frameName().utf8_str());
    dialNames[i] = names[i];
  }
  // Destroy deletes an item together with its submenu, so the old colours menu goes too and a new
  // one is made below.
  if (dialsMenu) {
    while (dialsMenu->GetMenuItemCount() > 0) dialsMenu->Destroy(dialsMenu->FindItemByPosition(0));
    for (int i = 0; i < dialCount; i++) {
      wxString name = wxString::FromUTF8(dialNames[i] ? dialNames[i] : "");
      // The toolkit takes a single & as a mnemonic mark: "Wind & Depth" must be given as "Wind &&
      // Depth" to show as written.
      name.Replace("&", "&&");
      dialsMenu->Append(ID_DIAL + i, name + wxString::Format("\tShift-Alt-%d", i), wxEmptyString, wxITEM_NORMAL);
    }
    wxMenu *colours = new wxMenu();
    colours->AppendRadioItem(ID_DIAL_PALETTE_DAY_BLUE, "Day Blue");
    colours->AppendRadioItem(ID_DIAL_PALETTE_DAY_WHITE, "Day White");
    colours->AppendRadioItem(ID_DIAL_PALETTE_NIGHT_BLUE, "Night Blue");
    colours->AppendRadioItem(ID_DIAL_PALETTE_NIGHT_RED, "Night Red");
    // The palette index does not follow the menu's order: index 1 ticks Night Blue, the third
    // item, and index 3 ticks Day White, the second.
    static const int byIndex[4] = {ID_DIAL_PALETTE_DAY_BLUE, ID_DIAL_PALETTE_NIGHT_BLUE, ID_DIAL_PALETTE_NIGHT_RED,
                                   ID_DIAL_PALETTE_DAY_WHITE};
    int index = values.instrumentPaletteIndex;
    if (index >= 0 && index < 4) colours->Check(byIndex[index], true);
    menu_item_st tail[8];
    int n = MenuInstrumentsTail(tail, 8);
    for (int i = 0; i < n; i++) {
      wxString text = wxString::FromUTF8(tail[i].text);
      if (tail[i].kind == MI_SEPARATOR)
        dialsMenu->AppendSeparator();
      else if (tail[i].kind == MI_SUBMENU)
        dialsMenu->AppendSubMenu(colours, text);
      else
        dialsMenu->Append(tail[i].id, text);
    }
  }
  // Must follow the loop that fills dialNames and dialCount, since the ship menu's instrument
  // lines are made from them.
  createCommMenu();
  updateLiveShipMenuItems();
}
