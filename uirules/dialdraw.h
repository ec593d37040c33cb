// Window-free drawing of the instrument dials: seven-segment read-out lines, the analog face and needle, the satellite view.
#ifndef NAUTIVA_UIRULES_DIALDRAW_H
#define NAUTIVA_UIRULES_DIALDRAW_H

#include <cairo.h>
#include <stdint.h>

struct rgb_st;
struct sat_st;

// The instrument settings every render reads: the palette in use and its index ("PA"), the
// digit weight index ("DW", 0-3) and the instrument flag word ("CF": 1 hides unlit segments,
// 2 steady clock colon, 8 no ship outline).
struct dial_env_st {
  rgb_st *palette;
  int32_t PA;
  int32_t DW;
  uint32_t CF;
};

// Fills env with the current settings; the main window points it at its own settings. The
// default gives PalettesCOM's palette 0 (null before PaletteCOMInit), DW 1 and CF 0.
extern void (*DialEnvFetch)(dial_env_st *env);

// Ratio of segment thickness to segment length by digit weight index 0-3.
extern const double digilineWeights[4];

// One seven-segment read-out line: the caller fills text, unit, label and flags; DDPrepareLine
// fills the rest.
struct digiline_st {
  char text[24];
  char unit[12];
  char label[12];
  char digits[12];
  char marks[12];
  char prefix[4];
  int count;
  int unit_size;
  double seg;
  double gap;
  double width;
  double thick;
  double prefix_size;
  double w_width;
  int flags;  // 2: unit and label above the digits; 4: draw the label
};

// The segment mask of a drawable character ('0'-'9', '-', 'F'); 0 for every other one.
int DDSegmentMask(char c);

// One segment in colour 2 (lit) or 3, unless unlit and CF flag 1 is set.
void DDDrawNumberBarV(cairo_t *cr, const dial_env_st *env, double x, double y, double length, double thick, int lit);
void DDDrawNumberBarH(cairo_t *cr, const dial_env_st *env, double x, double y, double length, double thick, int lit);
// One digit cell, top-left at (x, y), size high and size/2 wide.
void DDDrawDigit(cairo_t *cr, const dial_env_st *env, double x, double y, double size, double thick, char c);
// One mark ('.', 'x', ':', '|', 'd', 'm', 's') centred on x for a cell whose top is y.
void DDDrawDot(cairo_t *cr, const dial_env_st *env, double x, double y, double size, double thick, char mark);
// The two cross-track steering triangles; '>' lights the right-pointing one, '<' the left one.
void DDDrawXTE(cairo_t *cr, const dial_env_st *env, int x, int y, int height, int width, char prefix);
// Parses line->text and lays the line out for width and weight. 0; -1 for no cell or more than
// 12 cells. cr is used to measure the prefix letter and may be null (no prefix room then).
int DDPrepareLine(cairo_t *cr, digiline_st *line, double width, double weight);
// Draws a prepared line whose area starts at (x0, y0).
void DDDrawLine(cairo_t *cr, const dial_env_st *env, const digiline_st *line, double x0, double y0);

// Selects font id (14 or 15) of the shared fonts at size on cr; the toolkit-free "sans" face
// when the shared fonts are not loaded.
void DDSelectFont(cairo_t *cr, int id, double size);

// Renders a digital dial (count lines and an optional caption) into surface. 0; -1 when the
// surface is missing or empty or a line cannot be prepared (the surface is left untouched).
int DDRenderDigital(cairo_surface_t *surface, const dial_env_st *env, digiline_st *lines, int count,
                    const char *caption);

// One tick of an analog face.
struct atick_st {
  int flags;  // 0 none; 2 major, else 4 short, else plain
  char label[6];
};

// Faces of the analog dials.
enum { AFACE_DEFAULT = 0, AFACE_COMPASS = 1, AFACE_RELATIVE = 2, AFACE_RUDDER = 3 };
// The port and starboard sectors (an angle 0 means no sector) and the tick at dial angle a for a
// face kind and dial width.
void AFaceSectors(int face, int *port1, int *port2, int *stbd1, int *stbd2);
void AFaceTick(int face, int a, double width, atick_st *tick);

// Draws the analog face (style flag 2: ship outline unless CF flag 8) of a face kind into
// surface. 0; -1 without a surface.
int ADrawFace(cairo_surface_t *surface, const dial_env_st *env, int face, int style);
// One needle from the centre (cx, cy) at dial angle a, length L, half width W; outline width lw.
void ADrawArrow(cairo_t *cr, const dial_env_st *env, double cx, double cy, double a, double L, double W, double lw);
// Paints face onto display and draws the read-out line (or none), the caption and the needle at
// angle. 0; -1 when a surface is missing or the sizes differ.
int ARenderAnalog(cairo_surface_t *display, cairo_surface_t *face, const dial_env_st *env, double angle, int style,
                  digiline_st *line, const char *caption);

// Renders the satellite view of n satellites into surface. 0; -1 without a surface.
int SRenderSat(cairo_surface_t *surface, const dial_env_st *env, const sat_st *sats, int n);

#endif
