// Pointer state of the chart window without a window: presses, drags, clicks, double taps and wheel steps.
#ifndef NAUTIVA_UIRULES_POINTERRULES_H
#define NAUTIVA_UIRULES_POINTERRULES_H

#include <stdint.h>

#define POINTER_NONE (-1)

// Positions are window pixels, ticks those of the 200 ms timer; -1 marks what is not there.
struct pointer_st {
  int32_t anchor_x, anchor_y;            // position of the previous drag event; -1, -1: no drag
  int32_t press_x, press_y, press_tick;  // the current left press
  int32_t prev_x, prev_y, prev_tick;     // the press before it, kept for double taps
  int32_t dragged;                       // the view was dragged since the press
  int32_t wheel[2];                      // rotation of each wheel axis not yet a whole step
};

#define POINTER_INITIAL {-1, -1, -1, -1, -1, -1, -1, -1, 0, {0, 0}}

// What a left release was.
enum pointer_release_en {
  PR_DRAG_END = 0,    // it ended a drag: no click
  PR_CLICK = 1,       // mouse: a click to offer to the objects on the chart
  PR_TAP = 2,         // touch: a single tap, which activates nothing
  PR_DOUBLE_TAP = 3,  // touch: the second tap of a double tap, acting at the first tap's point
};

// Wheel axes, as the toolkit numbers them.
#define POINTER_WHEEL_VERTICAL 0
#define POINTER_WHEEL_HORIZONTAL 1

// Pixels the view moves for one whole wheel step when the wheel pans.
#define POINTER_WHEEL_PAN 50

// Puts the record into its initial state: no drag, no press, nothing summed. Cannot fail.
void PointerInit(pointer_st *p);

// A left press at (x, y) on the tick: the press is noted and any drag ends. Cannot fail.
void PointerPress(pointer_st *p, int x, int y, int32_t tick);

// Pixels the pointer may wander from the press before the release ends a drag instead of being a
// click: a hand that moves the mouse and clicks at once still clicks.
#define POINTER_CLICK_SLOP 4

// A motion with a button down at (x, y). The first after a press only sets the anchor and returns 0;
// later ones give the offset to move the view by in *dx, *dy (the chart follows the pointer) and
// return 1, and set the dragged flag once the pointer is more than POINTER_CLICK_SLOP pixels from
// the press. The anchor becomes (x, y) either way.
int PointerDrag(pointer_st *p, int x, int y, int *dx, int *dy);

// A left release at (x, y) on the tick, with touch controls on or off. Returns what it was
// (PR_*); for PR_DOUBLE_TAP, *ax, *ay is the first tap's point, where the double tap acts,
// otherwise the release's own position. Afterwards no press is current; the press becomes the
// previous press unless it completed a double tap. Cannot fail.
int PointerRelease(pointer_st *p, int x, int y, int32_t tick, int touch, int *ax, int *ay);

// The whole wheel steps one wheel event completes: the rotation (a fraction of a step from a
// trackpad, or delta per notch from a wheel) is added to what the axis kept; the whole steps are
// taken out and returned, positive away from the user (up) or to the right. A turn against the
// direction kept starts afresh. delta is the rotation of one step; 120 when not positive.
int PointerWheel(pointer_st *p, int axis, int rotation, int delta);

// The view offset a wheel pan of `steps` whole steps moves by: up and right move the visible area
// up and right over the chart.
void PointerWheelPan(int axis, int steps, int *dx, int *dy);

#endif
