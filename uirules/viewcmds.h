// The decisions of the view, route, navigation and ship commands, without a window.
#ifndef NAUTIVA_UIRULES_VIEWCMDS_H
#define NAUTIVA_UIRULES_VIEWCMDS_H

#include <stdint.h>

// "SF" bits the commands change.
#define VC_SF_NORTH_UP 0x400u  // course up is off
#define VC_SF_SHOW_AIS 0x1000u

// The zoom index one level in (towards 0) or out (towards 19); the same index at the limit.
int ViewZoomStep(int index, int in);
// The zoom index that command 117..136 sets; -1 for any other id.
int ViewZoomLevelFor(int id);
// The rotation (whole degrees) that command 148 (-10), 149 (+10) or 150 (0) asks for, from the
// view's present rotation truncated to whole degrees. 0 for any other id.
int ViewRotationFor(int id, double rotation);

// The chart-type flags of command 214..216 (0 all, 4 raster, 8 vector); -1 for any other id.
int ViewChartTypeFor(int id);
// The chart palette index of command 217..219; -1 for 220 and any other id.
int ViewPaletteFor(int id);
// The instrument palette index of command 221..224; -1 for 225 and any other id.
int ViewDialPaletteFor(int id);
// 1 when a new value (>= 0) differs from the one in use, else 0: the command then does nothing.
int ViewChanges(int value, int current);

// What a hot key does.
enum view_hotkey_action {
  VH_NOTHING = 0,
  VH_TOGGLE_DIAL,  // param: instrument window 0..9
  VH_POST,         // param: the command to post
};
struct view_hotkey_st {
  int action;
  int param;
};
view_hotkey_st ViewHotKeyFor(long index);

// Keep course up (176) checked or not: changes "SF" and fills posts with the commands to post, in
// that order. Returns their number (1 or 2).
int ViewCourseUpPosts(int checked, uint32_t *show_flags, int posts[2]);

// Live ship mode (171): what the own-ship loop is told.
struct view_live_ship_st {
  int loop_on;        // shipLoopOnOff
  int ais_on;         // commAisOnOff
  int recentre_first; // set viewState 0x100
};
view_live_ship_st ViewLiveShipFor(int checked, uint32_t show_flags);

// ---- Navigation (205-213) ----

// The step that changes the navigation route.
enum view_nav_step {
  VN_NOTHING = 0,  // the route stays as it is
  VN_TO_MARK,      // GRouteNavP2P to the mark
  VN_TO_POINTER,   // GRouteNavP2P to the pointer's position
  VN_TO_WAYPOINT,  // GRouteNavP2Wpt to the chosen waypoint
  VN_ROUTE,        // GRouteNavRoute from the route's start
  VN_ROUTE_FROM,   // find a point or leg of the current route, then GRouteNavRoute from it
  VN_NEXT,         // GRouteNavNext +1
  VN_PREVIOUS,     // GRouteNavNext -1
  VN_MOB,          // GRouteNavMOB at the ship
  VN_TO_MOB,       // GRouteNavP2Wpt to the MOB waypoint
  VN_STOP,         // GRouteNavInit
};

struct view_nav_state_st {
  int touch;          // "MF" 0x1000: touch controls
  int mark;           // the manager has a mark
  int pointer_known;  // the pointer's last position lies on the chart
  int chosen_wpt;     // a chosen waypoint exists
  int current_route;  // the manager has a current route
  int mob;            // the manager has a MOB waypoint
  int ship_known;     // the own ship's received position is known
};

struct view_nav_plan_st {
  int step;        // view_nav_step
  int ending;      // compose a frame (reason 4), show it, then send or cancel the target
  int cancel;      // the ending cancels navigation output instead of sending the target
  int tick_rule;   // with viewState 0x40, lastMoveTick becomes the current tick
  int find_at_mark;  // VN_ROUTE_FROM: search at the mark's chart pixels (else at the pointer)
  int find_flags;    // VN_ROUTE_FROM: the search's flags (3 at the mark, 2 at the pointer)
  int mob_button;    // update the MOB button
  int refresh_routes;  // refresh the route manager's lists when it is visible
};

// The plan of navigation command id; a plan without ending and step VN_NOTHING means that nothing
// at all happens. A step that needs the own ship's position is dropped (nothing at all) while
// that position is not known, and a pointer position that is not known is never navigated to.
view_nav_plan_st ViewNavPlan(int id, const view_nav_state_st *state);

#endif
