// Window rectangles pulled back onto the screen, with the screen size the GUI reports.
#ifndef NAUTIVA_UIRULES_WINPOS_H
#define NAUTIVA_UIRULES_WINPOS_H

// Sets the screen size the checks use (the GUI sets it at start; 1024 x 768 until then).
void mxSetScreenSize(int width, int height);
void mxGetScreenSize(int *width, int *height);

// Corrects rect {x, y, w, h} in place for a screen of sw x sh pixels: widths and heights of 4 or
// less become 5, ones above three screens become one screen; a window left of the screen moves to
// x 0, one right of it to sw - w; a window below the screen or above it moves to y 10. A null
// rectangle or one of four -1 values is left alone.
void mxCheckWindowPositionWH(int *rect, int sw, int sh);

// Keeps rect {x, y, w, h} whole on the screen area {ax, ay, aw, ah} (the display without its
// panels): a width or height larger than the area becomes the area's, then x goes into
// ax..ax + aw - w and y into ay..ay + ah - h. A null rectangle, an empty area or x and y both -1
// (never saved: centred) is left alone.
void mxFitWindowOnScreen(int *rect, int ax, int ay, int aw, int ah);

// mxCheckWindowPositionWH with the screen size set by mxSetScreenSize.
void mxCheckWindowPosition(int *rect);

#endif
