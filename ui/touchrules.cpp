// The main window's touch menus without a window: lines and update rules.
#include "ui/touchrules.h"

#include <stdio.h>
#include <string.h>

#include "base/units.h"
#include "uirules/cmdids.h"
#include "uirules/zoom.h"

namespace {

// Builds the lines of the touch menus and applies the rules that tick, relabel, enable, insert or
// delete them, using only values the caller passes in. Most rules find a line again by its command
// id, so they still work after lines have moved; the zoom and quick-route checks go by line
// position. For the navigation and go-to menus the caller's state word records which touch variant
// is in place, so build and update must share the same word. TouchBuildComm empties its menu
// first; the other builders only append and need an empty one.
void add(menu_lines_st *ml, const char *text, const char *right, int id, int flags = 0, int key = 0, int mods = 0) {
  menuAppendLine(ml, wxString::FromUTF8(text), wxString::FromUTF8(right), id, flags, key, mods);
}

void separator(menu_lines_st *ml) { menuAppendLine(ml, wxString(), wxString(), -1, ML_SEPARATOR, 0, 0); }

// An id with no line is ignored, so rules may name lines that come and go, such as Navigate To
// MOB.
void enableId(menu_lines_st *ml, int id, bool on) {
  int i = menuGetLineById(ml, id);
  if (i >= 0) menuEnableLine(ml, i, on, false);
}

}  // namespace

// ---- zoom levels ----

void TouchBuildZoom(menu_lines_st *ml) {
  const char *above = nullptr;
  for (int n = numZoomLevels; n >= 1; n--) {
    char text[32];
    snprintf(text, sizeof(text), "1:%d", zoomLevels[n - 1]);
    const char *band = zoomLevel2Name(zoomLevels[n - 1]);
    // A band's name appears on its first line only and the lines after it show "-". A level
    // without a band shows nothing and makes the next name appear in full.
    bool same = above && band && strcmp(above, band) == 0;
    add(ml, text, same ? "-" : (band ? band : ""), ID_ZOOM_OUT + n, ML_TOGGLES);
    above = band;
  }
}

void TouchUpdateZoom(menu_lines_st *ml, int zoomIndex) {
  // Returns before any check is cleared, so a bad index leaves the menu as it was.
  if (zoomIndex < 0 || zoomIndex >= numZoomLevels) return;
  for (int i = 0; i < numZoomLevels; i++) menuCheckLine(ml, i, false);
  int line = numZoomLevels - 1 - zoomIndex;
  menuCheckLine(ml, line, true);
  menuSetSelection(ml, line);
}

// ---- chart popup ----

void TouchBuildPopup(menu_lines_st *ml) {
  // A submenu line carries the number of a touch menu as its id, not a command id.
  add(ml, "Zoom", "Z", TM_ZOOM, ML_SUBMENU, 'Z');
  add(ml, "Quick Routes", "Q", TM_QROUTES, ML_SUBMENU, 'Q');
  add(ml, "Go To", "", TM_GOTO, ML_SUBMENU);
  separator(ml);
  add(ml, "Navigate", "N", TM_NAV, ML_SUBMENU, 'N');
  separator(ml);
  // "Enter" and the Ctrl texts are only shown: no key is passed, so the line itself holds none.
  add(ml, "Edit Waypoint", "Enter", ID_WPT_EDIT);
  add(ml, "Tides & Currents", "Ctrl-T", ID_TIDE_MGR);
  add(ml, "Chart Information", "Ctrl-I", ID_INFO_WINDOW);
}

void TouchUpdatePopup(menu_lines_st *ml, bool chosenWpt, bool station) {
  enableId(ml, ID_WPT_EDIT, chosenWpt);
  enableId(ml, ID_TIDE_MGR, station);
}

// ---- navigation ----

namespace {
const char *navHere(bool touch) { return touch ? "Navigate To Mark" : "Navigate Here"; }
const char *navFrom(bool touch) { return touch ? "Navigate Route From Mark" : "Navigate Route From Here"; }
}  // namespace

void TouchBuildNav(menu_lines_st *ml, bool touch, unsigned *stateWord) {
  add(ml, navHere(touch), "", ID_NAV_MARK);
  add(ml, "Navigate To Waypoint", "", ID_NAV_WPT);
  add(ml, "Navigate Route", "", ID_NAV_ROUTE);
  add(ml, navFrom(touch), "", ID_NAV_ROUTE_FROM);
  separator(ml);
  add(ml, "Next Route Point", "", ID_NAV_NEXT);
  add(ml, "Previous Route Point", "", ID_NAV_PREV);
  separator(ml);
  add(ml, "Stop Navigation", "", ID_NAV_STOP);
  if (touch)
    *stateWord |= TM_STATE_NAV_TOUCH;
  else
    *stateWord &= ~TM_STATE_NAV_TOUCH;
}

void TouchUpdateNav(menu_lines_st *ml, const touch_state_st *s, unsigned *stateWord) {
  int mob = menuGetLineById(ml, ID_NAV_MOB);
  if (s->mob && mob < 0)
    menuInsertLine(ml, 0, "Navigate To MOB", "", ID_NAV_MOB, 0, 0, 0);
  else if (!s->mob && mob >= 0)
    menuDeleteLine(ml, mob);

  bool shown = (*stateWord & TM_STATE_NAV_TOUCH) != 0;
  // Labels are rewritten only when the touch setting differs from the recorded one. The ids stay
  // the same, and the enabling below then reaches the new lines in the same call.
  if (shown != s->touch) {
    int i = menuGetLineById(ml, ID_NAV_MARK);
    if (i >= 0) menuReplaceLine(ml, i, wxString::FromUTF8(navHere(s->touch)), "", ID_NAV_MARK, 0, 0, 0);
    i = menuGetLineById(ml, ID_NAV_ROUTE_FROM);
    if (i >= 0) menuReplaceLine(ml, i, wxString::FromUTF8(navFrom(s->touch)), "", ID_NAV_ROUTE_FROM, 0, 0, 0);
    if (s->touch)
      *stateWord |= TM_STATE_NAV_TOUCH;
    else
      *stateWord &= ~TM_STATE_NAV_TOUCH;
  }

  bool free = s->live && !s->mob;  // live, no man overboard
  // With a MOB set this is the only line these rules can enable, and it too needs live ship data.
  enableId(ml, ID_NAV_MOB, s->live && s->mob);
  enableId(ml, ID_NAV_MARK, free && (s->touch ? s->mark : s->pointerKnown));
  enableId(ml, ID_NAV_WPT, free && s->candidateWpt);
  enableId(ml, ID_NAV_ROUTE, free && s->currentRoute);
  enableId(ml, ID_NAV_ROUTE_FROM, free && s->routeHit);
  enableId(ml, ID_NAV_NEXT, free && s->navRoutePoints);
  enableId(ml, ID_NAV_PREV, free && s->navRoutePoints);
}

// ---- quick routes ----

void TouchBuildQR(menu_lines_st *ml, const char *const names[4]) {
  // The id follows the slot number, not the line: slot 3 has ID_ROUTE_REVERSE + 3 even when slot 2
  // is missing.
  for (int slot = 1; slot <= 4; slot++)
    if (names[slot - 1]) add(ml, names[slot - 1], "", ID_ROUTE_REVERSE + slot, ML_TOGGLES);
  separator(ml);
  // Shares the letter C with Clear Current Route; only the Alt modifier tells them apart.
  add(ml, "Clear Quick Routes", "Alt-C", ID_QROUTES_CLEAR, 0, 'C', ML_MOD_ALT);
  add(ml, "Clear Current Route", "C", ID_ROUTE_CLEAR, 0, 'C', 0);
  add(ml, "Reverse Current Route", "R", ID_ROUTE_REVERSE, 0, 'R', 0);
}

void TouchUpdateQR(menu_lines_st *ml, int slot) {
  // Cleared before the range test, so a slot outside 1..4 leaves these lines unticked and the
  // selection unchanged.
  for (int i = 0; i < 4; i++) menuCheckLine(ml, i, false);
  if (slot < 1 || slot > 4) return;
  menuCheckLine(ml, slot - 1, true);
  menuSetSelection(ml, slot - 1);
}

// ---- miscellaneous ----

void TouchBuildMisc(menu_lines_st *ml) {
  add(ml, "Edit Waypoint", "Enter", ID_WPT_EDIT);
  add(ml, "Tides & Currents", "Ctrl-T", ID_TIDE_MGR);
  add(ml, "Chart Information", "Ctrl-I", ID_INFO_WINDOW);
}

void TouchUpdateMisc(menu_lines_st *ml, bool currentWpt, bool station) {
  enableId(ml, ID_WPT_EDIT, currentWpt);
  enableId(ml, ID_TIDE_MGR, station);
}

// ---- go to ----

void TouchBuildGo(menu_lines_st *ml, bool touch, unsigned *stateWord) {
  add(ml, "Go To Coordinates", "G", ID_GOTO_POS, 0, 'G');
  add(ml, "Go To Ship", "S", ID_FOLLOW_SHIP, 0, 'S');
  if (touch) add(ml, "Go To Mark", "M", ID_CENTER_MARK);
  add(ml, "Go To Waypoint", "W", ID_CENTER_WPT);
  separator(ml);
  add(ml, "Drop Waypoint", "Space", ID_WPT_AT_SHIP, 0, ' ');
  if (touch)
    *stateWord |= TM_STATE_GO_MARK;
  else
    *stateWord &= ~TM_STATE_GO_MARK;
}

void TouchUpdateGo(menu_lines_st *ml, const touch_state_st *s, unsigned *stateWord) {
  int mark = menuGetLineById(ml, ID_CENTER_MARK);
  // Appended at the end, after Drop Waypoint; enabling finds it by id wherever it stands.
  if (s->touch && mark < 0)
    add(ml, "Go To Mark", "M", ID_CENTER_MARK);
  else if (!s->touch && mark >= 0)
    menuDeleteLine(ml, mark);
  if (s->touch)
    *stateWord |= TM_STATE_GO_MARK;
  else
    *stateWord &= ~TM_STATE_GO_MARK;

  // Centring on a waypoint needs no live ship, while the two ship lines below do.
  enableId(ml, ID_CENTER_WPT, s->currentWpt);
  enableId(ml, ID_FOLLOW_SHIP, s->live);
  enableId(ml, ID_WPT_AT_SHIP, s->live);
  if (s->touch) enableId(ml, ID_CENTER_MARK, s->mark);
}

// ---- ship and instruments ----

void TouchBuildComm(menu_lines_st *ml, const char *const *names, int count) {
  // The instrument list can change, so the menu is built from nothing. This loses the Live Ship
  // check, and TouchSetLiveShip has to follow.
  menuDeleteAll(ml);
  add(ml, "Live Ship Mode", "", ID_LIVE_SHIP, ML_TOGGLES);
  separator(ml);
  // A null name still gets a blank line, which keeps ID_DIAL + i matched to the index in names.
  for (int i = 0; i < count; i++) add(ml, names[i] ? names[i] : "", "", ID_DIAL + i);
  separator(ml);
  add(ml, "Alarms & Settings", "A", ID_ALARMS);
}

void TouchSetLiveShip(menu_lines_st *ml, bool on) {
  int i = menuGetLineById(ml, ID_LIVE_SHIP);
  if (i >= 0) menuCheckLine(ml, i, on);
}
