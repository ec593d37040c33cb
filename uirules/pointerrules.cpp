// Pointer state of the chart window without a window: presses, drags, clicks, double taps and wheel steps.
#include "uirules/pointerrules.h"

// A second tap counts as a double tap at most this long after the first tap's press (2.5 ticks:
// two whole ticks, 0.4 s) and below this squared distance from it (15 pixels).
#define DOUBLE_TAP_HALF_TICKS 5
#define DOUBLE_TAP_DIST2 226

void PointerInit(pointer_st *p) { *p = POINTER_INITIAL; }

void PointerPress(pointer_st *p, int x, int y, int32_t tick) {
  p->press_tick = tick;
  p->anchor_x = p->anchor_y = POINTER_NONE;
  p->press_x = x;
  p->press_y = y;
}

// The pointer lies farther than POINTER_CLICK_SLOP from the press (or there is no press).
static bool auxBeyondSlop(const pointer_st *p, int x, int y) {
  if (p->press_x == POINTER_NONE && p->press_y == POINTER_NONE) return true;
  int64_t ddx = (int64_t)p->press_x - x, ddy = (int64_t)p->press_y - y;
  return ddx * ddx + ddy * ddy > (int64_t)POINTER_CLICK_SLOP * POINTER_CLICK_SLOP;
}

int PointerDrag(pointer_st *p, int x, int y, int *dx, int *dy) {
  int moved = 0;
  if (p->anchor_x != POINTER_NONE || p->anchor_y != POINTER_NONE) {
    if (auxBeyondSlop(p, x, y)) p->dragged = 1;
    *dx = p->anchor_x - x;
    *dy = p->anchor_y - y;
    moved = 1;
  }
  p->anchor_x = x;
  p->anchor_y = y;
  return moved;
}

static bool auxDoubleTap(const pointer_st *p, int x, int y, int32_t tick) {
  if (p->prev_tick == POINTER_NONE) return false;
  if (2 * (int64_t)tick > 2 * (int64_t)p->prev_tick + DOUBLE_TAP_HALF_TICKS) return false;
  int64_t ddx = (int64_t)p->prev_x - x, ddy = (int64_t)p->prev_y - y;
  return ddx * ddx + ddy * ddy < DOUBLE_TAP_DIST2;
}

int PointerRelease(pointer_st *p, int x, int y, int32_t tick, int touch, int *ax, int *ay) {
  p->anchor_x = p->anchor_y = POINTER_NONE;
  *ax = x;
  *ay = y;
  int kind;
  if (!touch) {
    kind = p->dragged ? PR_DRAG_END : PR_CLICK;
    p->dragged = 0;
  } else if (auxDoubleTap(p, x, y, tick)) {
    p->dragged = 0;
    *ax = p->prev_x;
    *ay = p->prev_y;
    p->prev_x = p->prev_y = p->prev_tick = POINTER_NONE;
    p->press_x = p->press_y = p->press_tick = POINTER_NONE;
    return PR_DOUBLE_TAP;
  } else {
    kind = PR_TAP;
    p->dragged = 0;
  }
  p->prev_x = p->press_x;
  p->prev_y = p->press_y;
  p->prev_tick = p->press_tick;
  p->press_x = p->press_y = p->press_tick = POINTER_NONE;
  return kind;
}

int PointerWheel(pointer_st *p, int axis, int rotation, int delta) {
  if (delta <= 0) delta = 120;
  int32_t *sum = &p->wheel[axis == POINTER_WHEEL_HORIZONTAL ? 1 : 0];
  if ((rotation > 0 && *sum < 0) || (rotation < 0 && *sum > 0)) *sum = 0;
  int64_t s = (int64_t)*sum + rotation;
  int64_t steps = s / delta;  // whole steps towards zero; the remainder keeps its sign
  s -= steps * delta;
  *sum = (int32_t)s;
  if (steps > 1000) steps = 1000;
  if (steps < -1000) steps = -1000;
  return (int)steps;
}

void PointerWheelPan(int axis, int steps, int *dx, int *dy) {
  *dx = *dy = 0;
  if (axis == POINTER_WHEEL_HORIZONTAL)
    *dx = steps * POINTER_WHEEL_PAN;
  else
    *dy = -steps * POINTER_WHEEL_PAN;
}
