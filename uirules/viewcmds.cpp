// The decisions of the view, route, navigation and ship commands.
#include "uirules/viewcmds.h"

#include <math.h>

#include "uirules/cmdids.h"
#include "uirules/zoom.h"

// Turns command ids and the present state into plain values or small plans for the caller to carry
// out; the one thing changed here is the caller's show flags, in ViewCourseUpPosts. The palette,
// zoom and chart-type lookups answer -1 for a foreign id, and ViewChanges reads a negative value
// as nothing to do, so their results can go straight to it. ViewNavPlan tests what a navigation
// step needs before it builds the plan.
int ViewZoomStep(int index, int in) {
  if (in) return index > 0 ? index - 1 : index;
  return index < numZoomLevels - 1 ? index + 1 : index;
}

int ViewZoomLevelFor(int id) {
  return id >= ID_ZOOM_LEVEL && id <= ID_ZOOM_LEVEL_LAST ? id - ID_ZOOM_LEVEL : -1;
}

int ViewRotationFor(int id, double rotation) {
  // NaN and infinity cannot be cast to int, so they count as 0. The cast cuts towards zero: 12.9
  // becomes 12 and clockwise gives 2. The result is not wrapped, so 5 gives -5.
  int r = isfinite(rotation) ? (int)rotation : 0;
  switch (id) {
    case ID_ROTATE_CW: return r - 10;
    case ID_ROTATE_CCW: return r + 10;
    default: return 0;
  }
}

// The flag is the id's offset times 4, so the three ids must stay consecutive: offset 2 gives 8.
int ViewChartTypeFor(int id) { return id >= ID_CTYPE_ALL && id <= ID_CTYPE_VECTOR ? (id - ID_CTYPE_ALL) * 4 : -1; }

int ViewPaletteFor(int id) { return id >= ID_PALETTE_DAY && id <= ID_PALETTE_TRAD ? id - ID_PALETTE_DAY : -1; }

int ViewDialPaletteFor(int id) {
  return id >= ID_DIAL_PALETTE_DAY_BLUE && id <= ID_DIAL_PALETTE_DAY_WHITE ? id - ID_DIAL_PALETTE_DAY_BLUE : -1;
}

int ViewChanges(int value, int current) { return value >= 0 && value != current ? 1 : 0; }

view_hotkey_st ViewHotKeyFor(long index) {
  if (index >= 0 && index <= 9) return {VH_TOGGLE_DIAL, (int)index};
  if (index == 10) return {VH_POST, ID_ALARMS};
  return {VH_NOTHING, 0};
}

int ViewCourseUpPosts(int checked, uint32_t *show_flags, int posts[2]) {
  if (checked) {
    *show_flags &= ~VC_SF_NORTH_UP;
    // posts[1] is left unwritten here, so the caller must read no more entries than the returned
    // count.
    posts[0] = ID_FOLLOW_SHIP;
    return 1;
  }
  // North up first, so the chart is turned before it is recentred on the ship.
  *show_flags |= VC_SF_NORTH_UP;
  posts[0] = ID_NORTH_UP;
  posts[1] = ID_FOLLOW_SHIP;
  return 2;
}

view_live_ship_st ViewLiveShipFor(int checked, uint32_t show_flags) {
  // AIS follows its show flag only while the mode is on; switching the mode off asks for AIS off
  // whatever the flag says.
  if (checked) return {1, (show_flags & VC_SF_SHOW_AIS) ? 1 : 0, 1};
  return {0, 0, 0};
}

namespace {

view_nav_plan_st nothing() { return view_nav_plan_st{}; }

view_nav_plan_st step(int s, int tick_rule) {
  view_nav_plan_st p = {};
  p.step = s;
  p.ending = 1;
  p.tick_rule = tick_rule;
  return p;
}

// Differs from nothing() in the ending: the route stays, but the frame and the target output still
// run.
view_nav_plan_st endingOnly() { return step(VN_NOTHING, 0); }

}  // namespace

view_nav_plan_st ViewNavPlan(int id, const view_nav_state_st *s) {
  if (!s) return nothing();
  switch (id) {
    case ID_NAV_MARK:
      if (!s->ship_known) return nothing();
      // With touch controls the mark takes the pointer's place as the destination.
      if (s->touch) return s->mark ? step(VN_TO_MARK, 1) : endingOnly();
      return s->pointer_known ? step(VN_TO_POINTER, 1) : endingOnly();
    case ID_NAV_WPT:
      if (!s->chosen_wpt || !s->ship_known) return nothing();
      return step(VN_TO_WAYPOINT, 1);
    case ID_NAV_ROUTE:
      if (!s->current_route || !s->ship_known) return nothing();
      return step(VN_ROUTE, 1);
    case ID_NAV_ROUTE_FROM: {
      if (!s->current_route || !s->ship_known) return nothing();
      if (s->touch && !s->mark) return endingOnly();
      view_nav_plan_st p = step(VN_ROUTE_FROM, 1);
      p.find_at_mark = s->touch;
      p.find_flags = s->touch ? 3 : 2;
      return p;
    }
    // Moving along the route needs no ship position, and neither does stopping.
    case ID_NAV_NEXT: return step(VN_NEXT, 0);
    case ID_NAV_PREV: return step(VN_PREVIOUS, 0);
    case ID_MOB: {
      if (!s->ship_known) return nothing();
      view_nav_plan_st p = step(VN_MOB, 1);
      p.mob_button = 1;
      p.refresh_routes = 1;
      return p;
    }
    case ID_NAV_MOB:
      if (!s->mob || !s->ship_known) return nothing();
      return step(VN_TO_MOB, 1);
    case ID_NAV_STOP: {
      view_nav_plan_st p = step(VN_STOP, 0);
      p.cancel = 1;
      p.mob_button = 1;
      return p;
    }
    default: return nothing();
  }
}
