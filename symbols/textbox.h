// Text boxes: a filled box of text lines in the label fonts, with an optional symbol at its left.
#pragma once

#include <cairo.h>
#include <stdint.h>

struct conf_st;
struct icon_set_st;

#define TXB_LINE_BOLD 0x1   // font 10 instead of font 9
#define TXB_LINE_RIGHT 0x2  // right-aligned in the text column

#define TXB_CENTRE 0x1  // centre the box on x (its centre lies 3 pixels left of x)
#define TXB_END 0x2     // end the box at x; neither flag: start it at x

// One line of a text box. The caller owns the lines; height and width are measured by the
// first drawing and reused while both are non-zero (clear them to have a line measured again).
struct txb_line_st {
  int32_t flags;       // TXB_LINE_BOLD, TXB_LINE_RIGHT
  const char *text;    // null: the line is skipped
  int32_t size_delta;  // added to the font's pixel size; 0 keeps the font as configured
  double height;       // ink height of "X" in the line's font
  double width;        // ink width of the line
};

// The label boxes drawn into one frame so far, so that the labels of different overlays at one
// place are stacked rather than drawn over each other. Zero-filled: empty.
#define TXB_STACK_MAX 32
struct txb_stack_st {
  int32_t count;
  double left[TXB_STACK_MAX], top[TXB_STACK_MAX], right[TXB_STACK_MAX], bottom[TXB_STACK_MAX];
};

// Empties the stack (a new frame). Null is ignored.
void TXBStackClear(txb_stack_st *stack);
// Places a box (left, *top, width w, height h, its frame included): while it meets a box of the
// stack it moves down to 2 pixels below that box; then it joins the stack (a full stack places
// without adding). *top := the top it gets. Null stack: the box stays.
void TXBStackPlace(txb_stack_st *stack, double left, double *top, double w, double h);

// Draws a box of lines with its top-left text corner at (floor(x), floor(y)) (or centred on /
// ending at x by the placement flags), filled with colour 29 of the settings' chart palette
// and the text in colour 27, both at their own opacity; with an atlas, symbol icon is drawn
// at the left of the text column, centred in the box's height. Takes text_lock around
// measuring and showing text; needs the fonts set up (FontsInit). Returns 0; RC_BAD_ARGUMENT when count
// is not positive, cr, conf or lines is null, the settings have no palette, the fonts are not
// set up, no line has a text, or an atlas is given and icon is not a valid id of it (then
// nothing is drawn, though the lines may be measured).
int TXBDraw2(cairo_t *cr, conf_st *conf, txb_line_st *lines, int count, icon_set_st *set,
             int32_t icon, double x, double y, int flags);
// TXBDraw2 with the box placed on the stack first (moved down below the boxes already there).
int TXBDrawStacked(txb_stack_st *stack, cairo_t *cr, conf_st *conf, txb_line_st *lines, int count,
                   icon_set_st *set, int32_t icon, double x, double y, int flags);
