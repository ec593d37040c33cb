// The alarm light bitmaps: each picture of uirules/alarmpaint.* converted once into a bitmap with alpha.
#include "ui/alarmicons.h"

#include <wx/bitmap.h>

#include "uirules/alarmpaint.h"
#include "ui/wxmisc.h"

wxBitmap *AlarmIcons[21];

static void make(int index) {
  delete AlarmIcons[index];
  AlarmIcons[index] = nullptr;
  cairo_surface_t *s = AlarmPaintPicture(index);
  if (!s) return;
  AlarmIcons[index] = CairoSurface2Bitmap(s, true);
  cairo_surface_destroy(s);
}

// Off, blink A, blink B, then chime where the alarm has one.
static int draw(int off, int a, int b, int chime) {
  make(off);
  make(a);
  make(b);
  if (chime) make(chime);
  return 0;
}

int AlarmIconsArrival(void) { return draw(1, 3, 4, 2); }
int AlarmIconsDepth(void) { return draw(5, 6, 7, 0); }
int AlarmIconsAnchor(void) { return draw(8, 9, 10, 0); }
int AlarmIconsXTE(void) { return draw(11, 12, 13, 0); }
int AlarmIconsCPA(void) { return draw(14, 15, 16, 0); }
int AlarmIconsData(void) { return draw(17, 19, 20, 18); }

int AlarmIconsInit(void) {
  AlarmIconsFree();  // a second call replaces the pictures
  AlarmIconsArrival();
  AlarmIconsDepth();
  AlarmIconsAnchor();
  AlarmIconsXTE();
  AlarmIconsCPA();
  AlarmIconsData();
  return 0;
}

int AlarmIconsFree(void) {
  for (wxBitmap *&b : AlarmIcons) {
    delete b;
    b = nullptr;
  }
  return 0;
}
