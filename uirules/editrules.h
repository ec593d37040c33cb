// Window-free rules of editing on the chart: which object takes a click or press, pointer moves, edit modes, Escape and Delete.
#ifndef NAUTIVA_UIRULES_EDITRULES_H
#define NAUTIVA_UIRULES_EDITRULES_H

#include <stdint.h>

// Edit mode bits of uiState; at most one is set.
#define EDIT_MODE_WAYPOINTS 0x10u
#define EDIT_MODE_ROUTES 0x20u
#define EDIT_MODE_MASK 0x30u

// Modifier keys of a pointer event.
#define EDIT_MOD_CTRL 0x1
#define EDIT_MOD_SHIFT 0x2
#define EDIT_MOD_RAW_CONTROL 0x4  // the real Control key where Ctrl is another key

// Flags handed to the waypoint and route activation.
#define EDIT_WPT_PICK_ONLY 0x1
#define EDIT_WPT_SELECT 0x2
#define EDIT_WPT_HOLD 0x4
#define EDIT_RT_START 0x1
#define EDIT_RT_KEEP 0x4

// The objects and actions the rules name.
enum edit_step {
  EDIT_NONE = 0,
  EDIT_SELECTION,  // the area selection
  EDIT_ANCHOR,     // the anchor circle
  EDIT_MARK,
  EDIT_WAYPOINT,
  EDIT_ROUTE,
  EDIT_AIS,
  EDIT_NAVAID,
  EDIT_TIDE,
  EDIT_POI,
  EDIT_MENU,       // an open touch menu was closed
  EDIT_RECENTER,   // recentre on the own ship at the next tick
};

// What the rules read of the window and its objects. viewState and lastMoveTick are written back.
struct edit_state_st {
  uint32_t viewState;  // VS_SELECT1 0x08, VS_SELECT2 0x10, VS_USER_MOVED 0x40, VS_RECENTER 0x80
  int32_t tickCount, lastMoveTick;
  uint32_t uiState;       // the edit mode bits
  bool touch;             // touch controls ("MF" 0x1000)
  bool anchorSet;         // an anchor alarm is set
  bool anchorActive;      // the anchor circle follows the pointer
  bool waypointSelected;  // the manager has a current waypoint, moving or paused
  bool waypointMoving;    // ... that is not paused
  bool routePoint;        // the current route has a current point, moving or paused
  bool routePointMoving;  // ... that moves
  bool aisOffered;        // AIS on in the own-ship loop and the target table takes presses
  bool navaidsOffered;    // "CF" 0x2000 clear
  bool tides, pois;       // the tide and POI manager records exist
};

// The calls the rules make on the chart's objects; every one may be null (it takes nothing).
struct edit_ops_st {
  void *user;
  int (*selectorClick)(void *user);                  // 1 when the selection is now complete
  int (*anchorActivate)(void *user);                 // above 0: the circle took the click
  int (*markActivate)(void *user);                   // above 0: the mark was set or removed
  int (*waypointActivate)(void *user, int flags);    // above 0: a waypoint was selected, made or placed
  void (*waypointRelease)(void *user);               // a selected waypoint is let go (cancel)
  void (*routeActivate)(void *user, int flags);      // the route edit at the click and what follows it
  int (*aisActivate)(void *user, uint32_t *mmsi);    // 0 or more: the table changed; above 0 a target selected
  int (*navaidActivate)(void *user);                 // 0: an aid was hit
  int (*tideActivate)(void *user);                   // 0: a station was hit
  int (*poiActivate)(void *user);                    // 0: a point was hit
};

struct edit_result_st {
  bool taken;        // something took the click or press
  bool redraw;       // compose a frame and show it
  bool clearCursor;  // end every wait cursor
  int step;          // the step that ended the click (EDIT_NONE when none)
  bool tideHit;      // a tide station was hit
  uint32_t mmsi;     // the AIS target selected by the press, 0 for none
};

// A click at the pointer, offered in turn to the area selection, the anchor circle, the mark, the
// waypoints and the routes; the first that takes it ends it. dragMotion: the event is a motion
// with a button down. Sets 0x40 and lastMoveTick where the click moved things. Cannot fail.
edit_result_st EditActivateRW(edit_state_st *s, int modifiers, bool dragMotion, const edit_ops_st *ops);

// True when a left press may be offered to the objects (no waypoint or route point moving, the
// anchor circle not active).
bool EditPressActivates(const edit_state_st *s);

// A left press offered to waypoints (selection only), AIS targets, navigation aids, tide stations
// and POI; AIS targets and waypoints never stop the chain, aids, stations and POI exclude each
// other in that order. Cannot fail.
edit_result_st EditActivateOther(const edit_state_st *s, int modifiers, const edit_ops_st *ops);

// What follows the pointer when it moves with no button down: EDIT_SELECTION, EDIT_ANCHOR,
// EDIT_WAYPOINT, EDIT_ROUTE or EDIT_NONE. With a step, lastMoveTick follows the tick while 0x40
// is set.
int EditMotion(edit_state_st *s);

// A change of the edit mode to mode & 0x30.
struct edit_mode_change_st {
  bool esc;  // end the pending edit first, as Escape does (cancel, skipWaypoint), without recentring;
             // closing an open touch menu does not stop it there
  bool cancel, skipWaypoint;
  uint32_t uiState;  // with the new mode bits
  bool down33, down34;  // the waypoint and route edit buttons afterwards
};
edit_mode_change_st EditModeChange(uint32_t uiState, int mode);

// The step Escape takes: EDIT_MENU when a touch menu was just closed, else the area selection,
// the anchor circle, the waypoint (unless skipWaypoint), the route point, EDIT_RECENTER (with
// resumeFollow and 0x40 set) or EDIT_NONE. Clears the selection bits for EDIT_SELECTION and
// makes the recentre pending for EDIT_RECENTER.
int EditEscStep(edit_state_st *s, bool menuClosed, bool skipWaypoint, bool resumeFollow);

// What Delete removes: EDIT_WAYPOINT (a moving waypoint, or a paused one in waypoint editing),
// EDIT_ROUTE (the current route point) or EDIT_NONE.
int EditDeleteStep(const edit_state_st *s);

#endif
