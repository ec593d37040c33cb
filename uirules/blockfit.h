// Bounds check of a pixel block inside a surface.
#ifndef NAUTIVA_UIRULES_BLOCKFIT_H
#define NAUTIVA_UIRULES_BLOCKFIT_H

// 1 when the w x h block at (x, y) lies inside a width x height surface (a block may end on the
// last column or row), else 0. Sizes of 0 or less do not fit.
int BitmapAreaFits(int x, int y, int w, int h, int width, int height);

// 1 when a link may be opened in the browser: an http or https address (any letter case).
int HtmlLinkAllowed(const char *url);

#endif
