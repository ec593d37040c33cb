// The pictures of the alarm lights drawn with cairo, without a window: off, two blink pictures and the chime picture of each alarm.
#ifndef NAUTIVA_UIRULES_ALARMPAINT_H
#define NAUTIVA_UIRULES_ALARMPAINT_H

#include <cairo.h>

#define ALARM_PIC_COUNT 21  // AlarmIcons entries; 0 is never drawn
#define ALARM_PIC_W 200
#define ALARM_PIC_H 50

// Picture kinds.
#define ALARM_PK_OFF 0
#define ALARM_PK_BLINK_A 1
#define ALARM_PK_BLINK_B 2
#define ALARM_PK_CHIME 3

// The caption and kind of AlarmIcons entry index; 0 and null caption for an index outside 1-20.
int AlarmPaintKind(int index, const char **caption);
// Draws entry index (1-20) into a new 200 x 50 ARGB32 surface the caller destroys; null for an
// index outside 1-20 or when the surface cannot be made. The caption uses font 15 of the shared
// fonts at size 28; without that font (or when its steps fail) the picture has no caption.
cairo_surface_t *AlarmPaintPicture(int index);
// The picture's frame and edge: kind 0 raised, 2 frame only, another value sunken. Returns 0.
int auxDraw3DBorder(cairo_t *cr, int kind);
// The caption centred on the picture in the colour given, with the caption font; nothing when
// the font is missing or unusable (the context stays usable). Returns 0.
int auxDrawText(cairo_t *cr, const char *text, double r, double g, double b, double a);

#endif
