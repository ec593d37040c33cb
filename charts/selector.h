// Area selector of the chart view, the north rose and the scale bar.
#ifndef NAUTIVA_CHARTS_SELECTOR_H
#define NAUTIVA_CHARTS_SELECTOR_H

#include "charts/view.h"

// ---- Area selector. All return RC_BAD_ARGUMENT for a null view. ----

// Starts a selection with a callback and its user data; the corners keep their old values.
// RC_EXISTS when a selection is already active.
int SelectorActivate(view_st *view, selector_fn fn, void *user);

// Ends any selection (sel_state 0). 0 also when none is active.
int SelectorCancel(view_st *view);

// Pointer motion: the clamped position under the pixel becomes the second corner and the
// callback hears it with complete 0. RC_BAD_ARGUMENT without settings or when the position cannot be read;
// RC_NOT_FOUND when no selection is active; RC_EXISTS when it is complete.
int SelectorMove(view_st *view, double px, double py);

// A click: sets both corners (first click, complete 0) or the second corner (second click,
// complete 1 and SEL_COMPLETE). Results as SelectorMove.
int SelectorClick(view_st *view, double px, double py);

// Strokes the selection rectangle through the view's drawing context. RC_NOT_FOUND when no selection is
// active; 0 without drawing before the first click; RC_BAD_ARGUMENT without drawing context, grid or palette.
int SelectorDraw(view_st *view);

// ---- Scale bar and north rose ----

// Recomputes the scale bar for the view's centre when the grid epoch, the latitude (by more
// than 1 degree) or the distance unit changed. RC_NOT_FOUND with SCALE_NO_BAR set when the centre lies
// beyond the latitude limit; RC_BAD_ARGUMENT without grid or settings.
int S57ViewUpdateScale(view_st *view);

// Draws the rose picture unless the one kept was drawn for the same rotation, palette index and
// style. RC_NO_MEMORY when the picture cannot be created; RC_BAD_ARGUMENT without grid or settings.
int S57ViewInitRose(view_st *view);

// Destroys the rose picture and its pattern. RC_BAD_ARGUMENT for a null view.
int S57ViewFreeRose(view_st *view);

// Draws the rose, the bar and their texts onto the frame through the view's drawing context.
// 0; RC_BAD_ARGUMENT for a null view or one without drawing context, grid or settings.
int S57ViewDrawInfoScale(view_st *view);

// The label, pixel length and unit of a scale bar for a target of metres at latitude lat
// (degrees) on the grid, for the distance unit code unit; the rule of S57ViewUpdateScale.
// text gets at most size - 1 characters. 0; RC_BAD_ARGUMENT for a null argument.
int S57ScaleBarCompute(const grid_st *grid, int unit, double lat, double metres, char *text,
                       int size, double *bar_px, int *bar_unit);

#endif
