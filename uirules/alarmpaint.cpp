// Alarm light pictures: background, frame or raised edge, and the centred caption, drawn with cairo.
#include "uirules/alarmpaint.h"

#include <stddef.h>

#include "symbols/fonts.h"

// Turns an alarm light's entry number into a finished picture. AlarmPaintPicture asks
// AlarmPaintKind for the caption and kind, fills a new surface with that kind's background, then
// draws the frame and the caption, in that order because each step paints over the last. The kind
// number also indexes the colour tables, so the two must change together. The caption font comes
// from the shared Fonts table, which must be loaded beforehand if captions are wanted.
#define CAPTION_FONT 15
#define CAPTION_SIZE 28

static const char *const captions[7] = {nullptr, "ARRIVAL", "DEPTH", "ANCHOR", "OFF TRACK", "TOO CLOSE", "NO DATA"};

// Entry 9, for example, gives alarm 3 and so ANCHOR, with kind ALARM_PK_BLINK_A. The 0 returned
// for a bad index equals ALARM_PK_OFF, so callers must test the caption for null to tell the two
// apart.
int AlarmPaintKind(int index, const char **caption) {
  // Entries 1-4 arrival (off, chime, blink A, blink B), 5-16 three each, 17-20 lost data like arrival.
  static const signed char alarm[21] = {0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 6};
  static const signed char kind[21] = {0, ALARM_PK_OFF, ALARM_PK_CHIME, ALARM_PK_BLINK_A, ALARM_PK_BLINK_B,
                                       ALARM_PK_OFF, ALARM_PK_BLINK_A, ALARM_PK_BLINK_B, ALARM_PK_OFF,
                                       ALARM_PK_BLINK_A, ALARM_PK_BLINK_B, ALARM_PK_OFF, ALARM_PK_BLINK_A,
                                       ALARM_PK_BLINK_B, ALARM_PK_OFF, ALARM_PK_BLINK_A, ALARM_PK_BLINK_B,
                                       ALARM_PK_OFF, ALARM_PK_CHIME, ALARM_PK_BLINK_A, ALARM_PK_BLINK_B};
  if (index < 1 || index > 20) {
    if (caption) *caption = nullptr;
    return 0;
  }
  if (caption) *caption = captions[alarm[index]];
  return kind[index];
}

int auxDraw3DBorder(cairo_t *cr, int kind) {
  // Half of the 5 wide line falls outside the picture, which leaves a frame of 2.5 pixels.
  cairo_set_line_width(cr, 5);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, ALARM_PIC_W, 0);
  cairo_line_to(cr, ALARM_PIC_W, ALARM_PIC_H);
  cairo_line_to(cr, 0, ALARM_PIC_H);
  cairo_close_path(cr);
  cairo_stroke(cr);
  if (kind == 2) return 0;
  // Lower-right half: dark for a raised edge.
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, 0, 50);
  cairo_line_to(cr, 10, 40);
  cairo_line_to(cr, 190, 10);
  cairo_line_to(cr, 200, 0);
  cairo_line_to(cr, 200, 50);
  cairo_close_path(cr);
  // The clip cuts the picture from bottom left to top right, so the dark and light strokes meet in
  // a bevelled corner. cairo_clip intersects with the current clip, so it has to be reset before
  // the other half is drawn.
  cairo_clip(cr);
  // At 3 wide and centred on 46 the stroke covers 44.5 to 47.5, ending where the frame begins.
  cairo_move_to(cr, 0, 46);
  cairo_line_to(cr, 196, 46);
  cairo_line_to(cr, 196, 0);
  if (kind == 0) cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  else cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_reset_clip(cr);
  // Upper-left half: light for a raised edge.
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, 0, 50);
  cairo_line_to(cr, 10, 40);
  cairo_line_to(cr, 190, 10);
  cairo_line_to(cr, 200, 0);
  cairo_line_to(cr, 0, 0);
  cairo_close_path(cr);
  cairo_clip(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 3);
  cairo_move_to(cr, 4, 50);
  cairo_line_to(cr, 4, 4);
  cairo_line_to(cr, 200, 4);
  if (kind == 0) cairo_set_source_rgba(cr, 1, 1, 1, 1);
  else cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_stroke(cr);
  cairo_reset_clip(cr);
  return 0;
}

int auxDrawText(cairo_t *cr, const char *text, double r, double g, double b, double a) {
  if (!text || !Fonts || !Fonts[CAPTION_FONT] || cairo_scaled_font_status(Fonts[CAPTION_FONT]) != CAIRO_STATUS_SUCCESS ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return 0;
  // Drawn on a group so that a failed text step leaves the picture's context as it was.
  cairo_save(cr);
  cairo_push_group(cr);
  cairo_set_scaled_font(cr, Fonts[CAPTION_FONT]);
  // Must follow cairo_set_scaled_font, which would replace the size with the font's own.
  cairo_set_font_size(cr, CAPTION_SIZE);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text, &ext);
  cairo_set_source_rgba(cr, r, g, b, a);
  // cairo places text by its baseline: a caption 120 wide and 20 high starts at x 40 with its
  // baseline at y 35.
  cairo_move_to(cr, (ALARM_PIC_W - ext.width) / 2, (ALARM_PIC_H + ext.height) / 2);
  cairo_show_text(cr, text);
  cairo_pattern_t *group = cairo_pop_group(cr);
  if (cairo_pattern_status(group) == CAIRO_STATUS_SUCCESS) {
    cairo_set_source(cr, group);
    cairo_paint(cr);
  }
  cairo_pattern_destroy(group);
  cairo_restore(cr);
  return 0;
}

cairo_surface_t *AlarmPaintPicture(int index) {
  const char *caption;
  int kind = AlarmPaintKind(index, &caption);
  if (!caption) return nullptr;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ALARM_PIC_W, ALARM_PIC_H);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_t *cr = cairo_create(s);
  // Both blink kinds share the red background; the caption changing between white and
  // half-transparent black makes the blink.
  static const double back[4][4] = {{0.6, 0.6, 0.6, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0.9, 0.6, 0.2, 1}};
  static const double ink[4][4] = {{0.8, 0.8, 0.8, 1}, {1, 1, 1, 0.9}, {0, 0, 0, 0.5}, {1, 1, 1, 1}};
  cairo_set_source_rgba(cr, back[kind][0], back[kind][1], back[kind][2], back[kind][3]);
  cairo_paint(cr);
  auxDraw3DBorder(cr, kind == ALARM_PK_OFF ? 2 : 0);
  auxDrawText(cr, caption, ink[kind][0], ink[kind][1], ink[kind][2], ink[kind][3]);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}
