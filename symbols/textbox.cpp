// Text boxes: a filled box of text lines in the label fonts, with an optional symbol at its left.
#include "symbols/textbox.h"

#include <math.h>
#include <pthread.h>

#include "base/rc.h"
#include "base/conf.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

// Lays out and paints a padded box of text lines on a cairo context. Both public entry points run
// txb_draw and differ only in whether a stack is passed. It measures lines that have no cached
// size, sums them into a box, shifts the box for the placement flags, lets the stack push it down,
// then paints fill, text and symbol in that order. The caller's lines carry the measured sizes
// from one call to the next, and the stack carries the boxes placed so far.
enum { TXB_FONT = 9, TXB_FONT_BOLD = 10, TXB_FILL = 29, TXB_TEXT = 27 };

// Selects the line's font when it differs from font 9 as configured or when an earlier line
// changed the font; returns the updated "font changed" state.
static int txb_select_font(cairo_t *cr, const txb_line_st *line, int changed) {
  int bold = (line->flags & TXB_LINE_BOLD) != 0;
  // Returning 0 leaves the context's font alone, so callers select font 9 before their first line.
  // Once a line has changed the font the state stays 1, and later plain lines set font 9 again.
  if (!line->size_delta && !bold && !changed) return 0;
  int f = bold ? TXB_FONT_BOLD : TXB_FONT;
  cairo_set_scaled_font(cr, Fonts[f]);
  cairo_set_font_size(cr, confFonts[f].px + line->size_delta);
  return 1;
}

static void txb_set_colour(cairo_t *cr, const rgb_st *c) {
  cairo_set_source_rgba(cr, c->r, c->g, c->b, c->a);
}

void TXBStackClear(txb_stack_st *stack) {
  if (stack) stack->count = 0;
}

void TXBStackPlace(txb_stack_st *stack, double left, double *top, double w, double h) {
  if (!stack || !top) return;
  const double right = left + w;
  // Each pass moves the box below one box it meets; it can meet each at most once going down.
  for (int pass = 0; pass <= stack->count; pass++) {
    int moved = 0;
    for (int i = 0; i < stack->count; i++) {
      // Strict comparisons let boxes touch without meeting. A box at top 10, height 20, over one
      // spanning 5 to 25 moves to 27.
      if (left < stack->right[i] && right > stack->left[i] && *top < stack->bottom[i] && *top + h > stack->top[i]) {
        *top = stack->bottom[i] + 2;
        moved = 1;
      }
    }
    if (!moved) break;
  }
  if (stack->count >= TXB_STACK_MAX) return;
  int k = stack->count++;
  stack->left[k] = left, stack->top[k] = *top, stack->right[k] = right, stack->bottom[k] = *top + h;
}

static int txb_draw(txb_stack_st *stack, cairo_t *cr, conf_st *conf, txb_line_st *lines, int count, icon_set_st *set,
                    int32_t icon, double x, double y, int flags);

int TXBDraw2(cairo_t *cr, conf_st *conf, txb_line_st *lines, int count, icon_set_st *set,
             int32_t icon, double x, double y, int flags) {
  return txb_draw(nullptr, cr, conf, lines, count, set, icon, x, y, flags);
}

int TXBDrawStacked(txb_stack_st *stack, cairo_t *cr, conf_st *conf, txb_line_st *lines, int count,
                   icon_set_st *set, int32_t icon, double x, double y, int flags) {
  return txb_draw(stack, cr, conf, lines, count, set, icon, x, y, flags);
}

static int txb_draw(txb_stack_st *stack, cairo_t *cr, conf_st *conf, txb_line_st *lines, int count, icon_set_st *set,
                    int32_t icon, double x, double y, int flags) {
  if (count <= 0 || !cr || !conf || !lines) return RC_BAD_ARGUMENT;
  const rgb_st *palette = conf->palette;
  if (!palette || !Fonts) return RC_BAD_ARGUMENT;
  double x0 = floor(x), y0 = floor(y);
  cairo_set_scaled_font(cr, Fonts[TXB_FONT]);

  pthread_mutex_lock(&text_lock);
  int changed = 0;
  for (int i = 0; i < count; i++) {
    txb_line_st *line = &lines[i];
    if (!line->text || (line->height != 0 && line->width != 0)) continue;
    changed = txb_select_font(cr, line, changed);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "X", &ext);
    line->height = ext.height;
    cairo_text_extents(cr, line->text, &ext);
    line->width = ext.width;
    // The ink width leaves out a leading space, so the width of a "|" is added to make room for
    // it.
    if (line->text[0] == ' ') {
      cairo_text_extents(cr, "|", &ext);
      line->width += ext.width;
    }
  }
  pthread_mutex_unlock(&text_lock);

  double h = 0, w = 0;
  int with_text = 0;
  for (int i = 0; i < count; i++) {
    if (!lines[i].text) continue;
    with_text++;
    // Matches the drawing steps below: one height down to the baseline, a quarter as gap. Two
    // lines of height 8 give 20, with baselines at y0 + 8 and y0 + 18.
    h += 1.25 * lines[i].height;
    if (lines[i].width > w) w = lines[i].width;
  }
  if (!with_text) return RC_BAD_ARGUMENT;

  double iw = 0;
  if (set) {
    if (icon <= 0 || icon >= set->count) return RC_BAD_ARGUMENT;
    iw = set->cell_width;
    w += iw;
    if (h < set->cell_height) h = set->cell_height;
  }

  // TXB_CENTRE wins when both flags are set. With TXB_END and w = 40, x0 moves left by 43 and the
  // 3 pixel frame ends exactly at x.
  if (flags & TXB_CENTRE)
    x0 -= w / 2 + 3;
  else if (flags & TXB_END)
    x0 -= w + 3;
  // The stack holds outer boxes, so the 3 pixel frame is added before placing and taken off the
  // result.
  if (stack) {
    double top = y0 - 3;
    TXBStackPlace(stack, x0 - 3, &top, w + 6, h + 6);
    y0 = top + 3;
  }

  cairo_new_path(cr);
  cairo_rectangle(cr, x0 - 3, y0 - 3, w + 6, h + 6);
  txb_set_colour(cr, &palette[TXB_FILL]);
  cairo_fill(cr);

  txb_set_colour(cr, &palette[TXB_TEXT]);
  // Measuring may have left another font or size selected.
  cairo_set_scaled_font(cr, Fonts[TXB_FONT]);
  double ty = y0;
  changed = 0;
  for (int i = 0; i < count; i++) {
    const txb_line_st *line = &lines[i];
    if (!line->text) continue;
    double baseline = ty + line->height;
    double tx = (line->flags & TXB_LINE_RIGHT) ? x0 + w - line->width : x0 + iw;
    pthread_mutex_lock(&text_lock);
    changed = txb_select_font(cr, line, changed);
    cairo_move_to(cr, tx, baseline);
    cairo_show_text(cr, line->text);
    pthread_mutex_unlock(&text_lock);
    ty = baseline + 0.25 * line->height;
  }
  cairo_new_path(cr);

  if (set) S57IconDraw(cr, x0 + iw / 2, trunc(y0 + h / 2), set, icon);
  return 0;
}
