// The alarm light pictures: fixed colours, frame or raised edge, and the caption in font 15;
// without the font a picture has no caption and drawing goes on.
#include <gtest/gtest.h>
#include <cairo.h>

#include "symbols/fonts.h"
#include "uirules/alarmpaint.h"

namespace {

struct Rgb {
  int r, g, b;
};

// Drawing has to be flushed before the pixel memory is read. Rows are a stride apart, which may be
// more than width * 4, and ARGB32 keeps a pixel as one native 32-bit word, so the shifts work in
// either byte order.
Rgb Pixel(cairo_surface_t *s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  uint32_t p = *(const uint32_t *)(d + y * cairo_image_surface_get_stride(s) + x * 4);
  return {(int)((p >> 16) & 0xff), (int)((p >> 8) & 0xff), (int)(p & 0xff)};
}

// The 3 levels of slack take up rounding when cairo turns colour fractions into bytes.
bool Near(Rgb a, Rgb b) { return abs(a.r - b.r) <= 3 && abs(a.g - b.g) <= 3 && abs(a.b - b.b) <= 3; }

// Pixels of the caption's band that differ from the background.
int CaptionPixels(cairo_surface_t *s, Rgb back) {
  // The band from 12 to 187 across and 12 to 37 down stays clear of the frame and the edge, so
  // what differs from the background there is caption.
  int n = 0;
  for (int y = 12; y < 38; y++)
    for (int x = 12; x < 188; x++) n += !Near(Pixel(s, x, y), back);
  return n;
}

}  // namespace

TEST(AlarmPaint, EveryEntryHasItsKindCaptionAndColours) {
  ASSERT_EQ(FontsInit(NV_BINARY_DIR "/resources"), 0);
  // Indexed by what AlarmPaintKind returns, so the order has to follow the ALARM_PK_ values.
  const Rgb back[4] = {{153, 153, 153}, {255, 0, 0}, {255, 0, 0}, {229, 153, 51}};
  const char *caption;
  // Pictures run from 1 to 20; 0 and 21 lie just outside.
  EXPECT_EQ(AlarmPaintPicture(0), nullptr);
  EXPECT_EQ(AlarmPaintPicture(21), nullptr);
  EXPECT_EQ(AlarmPaintKind(0, &caption), 0);
  EXPECT_EQ(caption, nullptr);
  struct {
    int index, kind;
    const char *caption;
  } table[] = {{1, ALARM_PK_OFF, "ARRIVAL"},    {2, ALARM_PK_CHIME, "ARRIVAL"},  {3, ALARM_PK_BLINK_A, "ARRIVAL"},
               {4, ALARM_PK_BLINK_B, "ARRIVAL"}, {7, ALARM_PK_BLINK_B, "DEPTH"},  {8, ALARM_PK_OFF, "ANCHOR"},
               {12, ALARM_PK_BLINK_A, "OFF TRACK"}, {16, ALARM_PK_BLINK_B, "TOO CLOSE"}, {17, ALARM_PK_OFF, "NO DATA"},
               {18, ALARM_PK_CHIME, "NO DATA"}, {20, ALARM_PK_BLINK_B, "NO DATA"}};
  for (auto &t : table) {
    EXPECT_EQ(AlarmPaintKind(t.index, &caption), t.kind) << t.index;
    EXPECT_STREQ(caption, t.caption) << t.index;
  }
  for (int i = 1; i <= 20; i++) {
    cairo_surface_t *s = AlarmPaintPicture(i);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(cairo_image_surface_get_width(s), 200);
    EXPECT_EQ(cairo_image_surface_get_height(s), 50);
    int kind = AlarmPaintKind(i, nullptr);
    EXPECT_TRUE(Near(Pixel(s, 10, 25), back[kind])) << i;
    EXPECT_TRUE(Near(Pixel(s, 0, 0), Rgb{0, 0, 0})) << i;  // the black frame
    if (kind != ALARM_PK_OFF) {
      // Raised: light on the top and left, dark on the bottom and right.
      Rgb top = Pixel(s, 100, 4), bottom = Pixel(s, 100, 46);
      EXPECT_GT(top.r + top.g + top.b, bottom.r + bottom.g + bottom.b) << i;
    }
    EXPECT_GT(CaptionPixels(s, back[kind]), 100) << i;
    cairo_surface_destroy(s);
  }
  // Blink A's caption is light, blink B's dark.
  cairo_surface_t *a = AlarmPaintPicture(6), *b = AlarmPaintPicture(7);
  // Both pictures have a red background with no green in it, so green above 100 can come only from
  // a light caption.
  int la = 0, lb = 0;
  for (int y = 12; y < 38; y++)
    for (int x = 12; x < 188; x++) {
      Rgb pa = Pixel(a, x, y), pb = Pixel(b, x, y);
      la += pa.g > 100;
      lb += pb.g > 100;
    }
  EXPECT_GT(la, 100);
  EXPECT_EQ(lb, 0);
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  // The next test asserts that Fonts is null, so the font has to be released here.
  FontsFree();
}

TEST(AlarmPaint, WithoutTheFontThePictureHasNoCaptionAndTheContextStaysUsable) {
  ASSERT_EQ(Fonts, nullptr);
  cairo_surface_t *s = AlarmPaintPicture(3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CaptionPixels(s, Rgb{255, 0, 0}), 0);
  cairo_surface_destroy(s);
  cairo_surface_t *t = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 50);
  cairo_t *cr = cairo_create(t);
  // Cairo keeps the first error in the context and ignores drawing after it, so a missing font
  // must not leave one behind: the border drawn next would silently fail to appear.
  EXPECT_EQ(auxDrawText(cr, "ARRIVAL", 1, 1, 1, 1), 0);
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(auxDraw3DBorder(cr, 1), 0);  // sunken: dark top, light bottom
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  Rgb top = Pixel(t, 100, 4), bottom = Pixel(t, 100, 46);
  EXPECT_LT(top.r + top.g + top.b, bottom.r + bottom.g + bottom.b);
  cairo_destroy(cr);
  cairo_surface_destroy(t);
}
