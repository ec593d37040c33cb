// The busy spinner's ten frames, painted with cairo in the chart palette, and their timing.
#ifndef NAUTIVA_UIRULES_SPINFRAMES_H
#define NAUTIVA_UIRULES_SPINFRAMES_H

#include <cairo.h>

struct rgb_st;

#define SPINNER_FRAMES 10

// Diameter of the spinner for a display: min(max(trunc(0.1 * larger side), 100), 150).
int SpinnerDiameter(int displayW, int displayH);
// The frame shown at that many milliseconds into a second (0..9).
int SpinnerFrameAt(int ms);
// Alpha of arc j in frame k: 0.3 + 0.06 (9 - a), a = (k - 9 + j) mod 10.
double SpinnerArcAlpha(int k, int j);
// Paints frame k (b x b pixels, b = d + 10) into a new ARGB32 surface: a rounded square in
// back at alpha 0.5 and ten arcs in fore. Null when the surface cannot be made. Caller owns it.
cairo_surface_t *SpinnerPaintFrame(int k, int d, const rgb_st *back, const rgb_st *fore);

#endif
