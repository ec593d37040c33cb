// The chart window's key table.
#include "uirules/keytable.h"

#include "uirules/cmdids.h"

namespace {

// Toolkit key codes.
enum {
  // Letters and signs have no entry because MapKeyLookup compares them as characters. Some pad
  // keys appear under two codes, such as K_PAD1 and K_PAD_END, and the lookup must list both to
  // give them the same action.
  K_BACK = 8, K_RETURN = 13, K_ESCAPE = 27, K_SPACE = 32, K_DELETE = 127,
  K_LEFT = 314, K_UP = 315, K_RIGHT = 316, K_DOWN = 317,
  K_PAD0 = 324, K_PAD1 = 325, K_PAD3 = 327,
  K_PAD_LEFT = 376, K_PAD_UP = 377, K_PAD_RIGHT = 378, K_PAD_DOWN = 379,
  K_PAD_PAGEDOWN = 381, K_PAD_END = 382, K_PAD_INSERT = 384,
  K_PAD_ADD = 388, K_PAD_SUBTRACT = 390,
};

const int kZoomLast = 19;

key_result_st make(int action, int param = 0, int dx = 0, int dy = 0) { return key_result_st{action, param, dx, dy}; }

// Letters that post a command whatever the modifiers.
int postedBy(int letter) {
  // 0 stands for no command, which lets MapKeyLookup test the id directly and fall through to
  // KA_SKIP.
  switch (letter) {
    case 'G': return ID_GOTO_POS;
    case 'H': return ID_DIALS_ALL;
    case 'N': return ID_MENU_NAV;
    case 'Q': return ID_MENU_QROUTES;
    case 'S': return ID_FOLLOW_SHIP;
    case 'W': return ID_CENTER_WPT;
    case 'Z': return ID_MENU_ZOOM;
    default: return 0;
  }
}

}  // namespace

// The switch settles keys with conditions or actions of their own; only codes it does not list go
// on to postedBy. A null state counts as zoom index 0, no selected waypoint and no touch controls.
key_result_st MapKeyLookup(int code, int modifiers, const key_state_st *state) {
  key_state_st none = {0, false, false};
  const key_state_st &st = state ? *state : none;
  // An exact comparison: Shift alone pans by 50 pixels, but Shift with another modifier pans by
  // 10.
  const int step = modifiers == KM_SHIFT ? 50 : 10;
  const bool control = (modifiers & KM_CONTROL) != 0;
  // Must come before the switch, whose letter cases are capitals only: 'g' (103) becomes 'G' (71).
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  switch (code) {
    case K_BACK:
    case K_DELETE: return make(KA_DELETE);
    case K_RETURN:
      if (modifiers == KM_ALT) return make(KA_FULL_SCREEN);
      if (modifiers == 0 && st.waypointSelected) return make(KA_EDIT_WAYPOINT);
      return make(KA_NOTHING);
    case K_ESCAPE: return make(KA_ESCAPE);
    case K_SPACE: return make(KA_WAYPOINT_AT_SHIP);
    case '+':
    case '=':
    // Zooming in lowers the index: 5 gives 4, and 0 gives KA_NOTHING.
    case K_PAD_ADD: return st.zoomIndex > 0 ? make(KA_ZOOM, st.zoomIndex - 1) : make(KA_NOTHING);
    case '-':
    case K_PAD_SUBTRACT: return st.zoomIndex < kZoomLast ? make(KA_ZOOM, st.zoomIndex + 1) : make(KA_NOTHING);
    case ',':
    case '<':
    case K_PAD1:
    case K_PAD_END: return make(KA_ROTATE, 10);
    case '.':
    case '>':
    case K_PAD3:
    case K_PAD_PAGEDOWN: return make(KA_ROTATE, -10);
    case '0':
    case K_PAD0:
    case K_PAD_INSERT: return make(KA_NORTH_UP);
    case 'A': return modifiers == 0 ? make(KA_POST, ID_ALARMS) : make(KA_NOTHING);
    // Listed so that the key yields KA_NOTHING; without this case it would reach KA_SKIP and go to
    // the toolkit.
    case 'B': return make(KA_NOTHING);
    case 'C': return modifiers == KM_ALT ? make(KA_QROUTES_CLEAR) : make(KA_ROUTE_CLEAR);
    case 'M': return st.touchControls ? make(KA_POST, ID_CENTER_MARK) : make(KA_NOTHING);
    case 'R': return make(KA_ROUTE_REVERSE);
    // Control turns left and right into symbol steps, while up and down pan whatever the
    // modifiers.
    case K_LEFT:
    case K_PAD_LEFT: return control ? make(KA_SYMBOL, -1) : make(KA_PAN, 0, -step, 0);
    case K_RIGHT:
    case K_PAD_RIGHT: return control ? make(KA_SYMBOL, 1) : make(KA_PAN, 0, step, 0);
    case K_UP:
    case K_PAD_UP: return make(KA_PAN, 0, 0, -step);
    case K_DOWN:
    case K_PAD_DOWN: return make(KA_PAN, 0, 0, step);
    default: break;
  }
  if (int id = postedBy(code)) return make(KA_POST, id);
  return make(KA_SKIP);
}

int MapKeySymbolStep(int s, int dir) {
  // s must already lie in 115..134. Forward, 133 gives 134 and 134 wraps to 115; backward, 116
  // gives 115 and 115 wraps to 134.
  if (dir > 0) return s <= 133 ? s + 1 : 115;
  return s >= 116 ? s - 1 : 134;
}
