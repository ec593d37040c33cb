// Own-ship drawing on the chart: hull or symbol, course, heading and set-and-drift lines, bearing
// line and arrival circle, range circles, the anchor and its swing circle, and anchor editing.
#ifndef NAUTIVA_SHIP_SHIPDRAW_H
#define NAUTIVA_SHIP_SHIPDRAW_H

#include "ship/shiploop.h"

// Own-ship display flags of the settings.
#define SHIP_SF_NO_CIRCLES 0x100u
#define SHIP_SF_NO_HEADING 0x200u
#define SHIP_SF_NOT_TO_SCALE 0x800u
#define SHIP_SF_NO_DRIFT 0x8000u

// Pointer hit radius of the anchor editing, pixels.
#define SHIP_HIT_RADIUS 15.0

// Draws the own ship onto the view's context. 0; RC_BAD_ARGUMENT missing record; RC_NOT_FOUND ship info off
// or data lost (nothing drawn).
int shipDraw(view_st *view, ship_loop_st *loop);
// *key := a mix of everything shipDraw reads from the loop, its drawn copy and the settings (the
// view's geometry left out), the drawn copy read under its mutex. 0; RC_BAD_ARGUMENT as shipDraw.
int shipDrawKey(view_st *view, ship_loop_st *loop, uint64_t *key);
// When the own ship's drawing is a picture that moves with it (no anchor, no bearing line; the
// range rings are brought up to date as shipDraw does): *shape := a mix of everything it shows but its place, (*x, *y) := the whole
// pixel of the view its origin lies at, *r := the reach of the picture from it; 0. Else
// RC_NOT_FOUND (RC_BAD_ARGUMENT for bad arguments).
int shipDrawPlace(view_st *view, ship_loop_st *loop, uint64_t *shape, int32_t *x, int32_t *y, int32_t *r);
// Draws that picture through view->cr with its origin at (x, y). 0; as shipDraw.
int shipDrawAt(view_st *view, ship_loop_st *loop, int32_t x, int32_t y);
#define SHIP_OVERLAY "ship"  // name of the own ship's row in the view's overlay table

// Registers the own ship with the frame composer (the live pass over the saved frame, a cached
// layer keyed by shipDrawKey). The loop must stay until the row is taken out
// (ViewOverlayUnregister with SHIP_OVERLAY). 0; RC_BAD_ARGUMENT for a null loop or view; the table's code.
int shipRegisterOverlay(ship_loop_st *loop, view_st *view);
// Recomputes the range-circle layout. 0; RC_BAD_ARGUMENT.
int shipUpdateCircle(view_st *view, ship_loop_st *loop);
// A label box centred on the screen point.
void drawCircleLabel(view_st *view, const char *text, double x, double y);
// Recomputes the bearing line when needed. 0; RC_NOT_FOUND (line invalid) without a usable navigation
// route or active point; RC_BAD_ARGUMENT.
int blineTrans(ship_view_st *ship, grid_st *grid);
// True when ship info is on and an anchor is shown (and, with editing, being edited).
int shipIsAnchored(ship_loop_st *loop, int editing);
// Activating click at window pixel (x, y): 1 used for the anchor, 0 not, RC_BAD_ARGUMENT missing records.
int shipAnchorActivateXY(ship_loop_st *loop, view_st *view, double x, double y);
// Pointer motion while editing: 0; RC_NOT_FOUND not editing or outside the chart's range.
int shipAnchorMoveXY(ship_loop_st *loop, view_st *view, double x, double y);
// Escape while editing: the edit is dropped. 0; RC_NOT_FOUND not editing.
int shipAnchorPause(ship_loop_st *loop);

#endif
