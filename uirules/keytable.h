// The chart window's key table: a key code and modifier set to a view change, editing operation or command.
#ifndef NAUTIVA_UIRULES_KEYTABLE_H
#define NAUTIVA_UIRULES_KEYTABLE_H

// Modifier bits of a key event.
#define KM_ALT 1
#define KM_CONTROL 2
#define KM_SHIFT 4
#define KM_META 8
#define KM_RAW_CONTROL 16

enum key_action {
  KA_SKIP = 0,       // not in the table: the toolkit sees the key
  KA_NOTHING,        // in the table, but its condition does not hold (or the key does nothing)
  KA_DELETE,
  KA_FULL_SCREEN,
  KA_EDIT_WAYPOINT,
  KA_ESCAPE,
  KA_WAYPOINT_AT_SHIP,
  KA_ZOOM,           // param: the new zoom index
  KA_ROTATE,         // param: degrees added to the rotation (+10 counter-clockwise, -10 clockwise)
  KA_NORTH_UP,
  KA_POST,           // param: the command id posted
  KA_QROUTES_CLEAR,
  KA_ROUTE_CLEAR,
  KA_ROUTE_REVERSE,
  KA_SYMBOL,         // param: +1 next, -1 previous waypoint symbol
  KA_PAN,            // dx, dy: view offset change in pixels
};

// What the table's conditions read.
struct key_state_st {
  int zoomIndex;          // 0..19
  bool waypointSelected;  // the manager has a selected waypoint, moving or paused
  bool touchControls;     // menu flags bit 0x1000
};

struct key_result_st {
  int action;  // key_action
  int param;
  int dx, dy;
};

// Looks a key-down up. Letters are taken in either case. Cannot fail; KA_SKIP for keys not in the table.
key_result_st MapKeyLookup(int code, int modifiers, const key_state_st *state);

// The next (dir > 0) or previous waypoint symbol of s among 115..134, wrapping.
int MapKeySymbolStep(int s, int dir);

#endif
