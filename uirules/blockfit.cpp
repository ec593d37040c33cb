// Bounds check of a pixel block, and the links the HTML notice opens.
#include "uirules/blockfit.h"

#include <strings.h>

int BitmapAreaFits(int x, int y, int w, int h, int width, int height) {
  if (x < 0 || y < 0 || w <= 0 || h <= 0) return 0;
  // 64-bit sums: x + w cannot overflow.
  return (long long)x + w <= width && (long long)y + h <= height;
}

int HtmlLinkAllowed(const char *url) {
  if (!url) return 0;
  return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}
