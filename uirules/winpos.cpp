// Window rectangles pulled back onto the screen.
#include "uirules/winpos.h"

// Pulls window rectangles back onto the screen, correcting the size before the position because
// the position tests depend on it. The size kept here serves mxCheckWindowPosition; the other two
// checks get their area from the caller.
static int screen_w = 1024, screen_h = 768;

void mxSetScreenSize(int width, int height) {
  if (width > 0) screen_w = width;
  if (height > 0) screen_h = height;
}

void mxGetScreenSize(int *width, int *height) {
  if (width) *width = screen_w;
  if (height) *height = screen_h;
}

void mxCheckWindowPositionWH(int *rect, int sw, int sh) {
  if (!rect) return;
  if (rect[0] == -1 && rect[1] == -1 && rect[2] == -1 && rect[3] == -1) return;
  int &x = rect[0], &y = rect[1], &w = rect[2], &h = rect[3];
  if (w <= 4) w = 5;
  if (h <= 4) h = 5;
  if (w > 3 * sw) w = sw;
  if (h > 3 * sh) h = sh;
  if (x + w <= 4) x = 0;
  // At least 5 pixels must show: on a 1024-wide screen, x 1020 with w 300 becomes 724.
  if (x > sw - 5) x = sw - w;
  if (y > sh || y + h < 0) y = 10;
}

void mxFitWindowOnScreen(int *rect, int ax, int ay, int aw, int ah) {
  if (!rect || aw <= 0 || ah <= 0 || (rect[0] == -1 && rect[1] == -1)) return;
  int &x = rect[0], &y = rect[1], &w = rect[2], &h = rect[3];
  if (w > aw) w = aw;
  if (h > ah) h = ah;
  // The size already fits the area, so the later left-edge test cannot push the right edge out
  // again.
  if (x > ax + aw - w) x = ax + aw - w;
  if (x < ax) x = ax;
  if (y > ay + ah - h) y = ay + ah - h;
  if (y < ay) y = ay;
}

void mxCheckWindowPosition(int *rect) { mxCheckWindowPositionWH(rect, screen_w, screen_h); }
