// Tests of text boxes: box size and placement, skipped lines, kept measurements, the symbol,
// and the text lock.
#include <gtest/gtest.h>

#include <math.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/conf.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/textbox.h"

namespace {

const std::string kResources = std::string(NV_BINARY_DIR) + "/resources";

// Fonts and palettes for the whole program run.
class TextEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(0, FontsInit(kResources.c_str()));
    ASSERT_EQ(0, PaletteInit());
  }
  void TearDown() override {
    PaletteFree();
    FontsFree();
  }
};
::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new TextEnv);

// A transparent surface with a context; Box() is the extent of every pixel drawn.
struct Canvas {
  int w, h;
  cairo_surface_t *s;
  cairo_t *cr;
  Canvas(int w_ = 700, int h_ = 200) : w(w_), h(h_) {
    s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(s);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  uint32_t At(int x, int y) {
    cairo_surface_flush(s);
    const unsigned char *d = cairo_image_surface_get_data(s);
    return *(const uint32_t *)(d + y * cairo_image_surface_get_stride(s) + 4 * x);
  }
  int Alpha(int x, int y) { return At(x, y) >> 24; }
  // Bounding box of pixels with alpha above the threshold: left, top, right and bottom
  // (exclusive). All zero when nothing is drawn.
  void Box(int *l, int *t, int *r, int *b, int threshold = 8) {
    *l = w, *t = h, *r = 0, *b = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (Alpha(x, y) > threshold) {
          if (x < *l) *l = x;
          if (y < *t) *t = y;
          if (x + 1 > *r) *r = x + 1;
          if (y + 1 > *b) *b = y + 1;
        }
    if (*r == 0) *l = *t = 0;
  }
  bool Blank() {
    int l, t, r, b;
    Box(&l, &t, &r, &b, 0);
    return r == 0;
  }
};

conf_st DayConf() {
  conf_st conf = {};
  conf.palette = Palettes.palettes[0];
  return conf;
}

// Ink extents of a text in font f at its configured size plus delta, measured here.
cairo_text_extents_t Ink(int f, const char *text, int delta = 0) {
  Canvas c(4, 4);
  cairo_set_scaled_font(c.cr, Fonts[f]);
  cairo_set_font_size(c.cr, confFonts[f].px + delta);
  cairo_text_extents_t e;
  cairo_text_extents(c.cr, text, &e);
  return e;
}

TEST(TextBox, OneLineBoxCornerBaselineAndMeasures) {
  Canvas c;
  conf_st conf = DayConf();
  txb_line_st line = {0, "Harbour 12", 0, 0, 0};
  ASSERT_EQ(0, TXBDraw2(c.cr, &conf, &line, 1, nullptr, 0, 100.7, 50.2, 0));
  const cairo_text_extents_t x = Ink(9, "X"), t = Ink(9, "Harbour 12");
  EXPECT_DOUBLE_EQ(x.height, line.height);
  EXPECT_DOUBLE_EQ(t.width, line.width);
  int l, top, r, b;
  c.Box(&l, &top, &r, &b);
  EXPECT_EQ(97, l);
  EXPECT_EQ(47, top);
  EXPECT_EQ((int)ceil(100 + line.width + 3), r);
  EXPECT_EQ((int)ceil(50 + 1.25 * line.height + 3), b);
  // The box is colour 29 (white at 0.7); the text, colour 27 (opaque black), sits on the
  // baseline 50 + height of "X": its lowest fully inked row is just above it.
  EXPECT_NEAR(0.7 * 255, c.Alpha(98, 48), 1.5);
  int lowest = -1;
  for (int y = 47; y < b; y++)
    for (int xx = 100; xx < r; xx++)
      if (c.Alpha(xx, y) == 255 && (c.At(xx, y) & 0xffffff) == 0) lowest = y;
  EXPECT_NEAR(50 + line.height, lowest + 1, 1.0);
}

TEST(TextBox, PlacementFlagsMoveTheBox) {
  struct Case {
    int flags;
    double x;
  };
  const Case cases[] = {{0, 300}, {TXB_END, 500}, {TXB_CENTRE, 300}, {TXB_CENTRE, 300.6}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.flags);
    Canvas c;
    conf_st conf = DayConf();
    txb_line_st lines[2] = {{0, "Pier", 0, 0, 0}, {0, "Depth 4.5 m", 0, 0, 0}};
    ASSERT_EQ(0, TXBDraw2(c.cr, &conf, lines, 2, nullptr, 0, k.x, 80, k.flags));
    const double w = lines[1].width;
    ASSERT_GT(w, lines[0].width);
    double left = floor(k.x) - 3;
    if (k.flags == TXB_END) left = floor(k.x) - w - 6;
    if (k.flags == TXB_CENTRE) left = floor(k.x) - w / 2 - 6;
    const double right = left + w + 6;
    // The box's edges: inked just inside, clear just outside.
    EXPECT_GT(c.Alpha((int)floor(left + 0.5), 85), 100);
    EXPECT_GT(c.Alpha((int)ceil(right - 0.5) - 1, 85), 100);
    EXPECT_LT(c.Alpha((int)floor(left + 0.5) - 1, 85), 8);
    EXPECT_LT(c.Alpha((int)ceil(right - 0.5), 85), 8);
    if (k.flags == TXB_END) {
      EXPECT_GT(c.Alpha(499, 85), 100);
      EXPECT_EQ(0, c.Alpha(500, 85));
    }
    if (k.flags == TXB_CENTRE) {
      EXPECT_NEAR(floor(k.x) - 3, (left + right) / 2, 1e-9);
    }
  }
}

TEST(TextBox, NullTextsTakeNoRoomAndAllNullDrawsNothing) {
  conf_st conf = DayConf();
  Canvas a, b;
  txb_line_st two[2] = {{0, "Marina", 0, 0, 0}, {0, "VHF 9", 0, 0, 0}};
  txb_line_st gaps[4] = {{0, nullptr, 0, 0, 0}, {0, "Marina", 0, 0, 0}, {0, nullptr, 0, 0, 0},
                         {0, "VHF 9", 0, 0, 0}};
  ASSERT_EQ(0, TXBDraw2(a.cr, &conf, two, 2, nullptr, 0, 40, 40, 0));
  ASSERT_EQ(0, TXBDraw2(b.cr, &conf, gaps, 4, nullptr, 0, 40, 40, 0));
  int al, at, ar, ab, bl, bt, br, bb;
  a.Box(&al, &at, &ar, &ab);
  b.Box(&bl, &bt, &br, &bb);
  EXPECT_EQ(al, bl);
  EXPECT_EQ(at, bt);
  EXPECT_EQ(ar, br);
  EXPECT_EQ(ab, bb);
  EXPECT_EQ(0, gaps[0].height);

  Canvas n;
  txb_line_st none[2] = {{0, nullptr, 0, 0, 0}, {1, nullptr, 2, 0, 0}};
  EXPECT_EQ(-1, TXBDraw2(n.cr, &conf, none, 2, nullptr, 0, 40, 40, 0));
  EXPECT_TRUE(n.Blank());
}

TEST(TextBox, BadArgumentsDrawNothing) {
  conf_st conf = DayConf();
  conf_st empty = {};
  Canvas c;
  txb_line_st line = {0, "A", 0, 0, 0};
  EXPECT_EQ(-1, TXBDraw2(c.cr, &conf, &line, 0, nullptr, 0, 10, 10, 0));
  EXPECT_EQ(-1, TXBDraw2(c.cr, &conf, &line, -3, nullptr, 0, 10, 10, 0));
  EXPECT_EQ(-1, TXBDraw2(nullptr, &conf, &line, 1, nullptr, 0, 10, 10, 0));
  EXPECT_EQ(-1, TXBDraw2(c.cr, nullptr, &line, 1, nullptr, 0, 10, 10, 0));
  EXPECT_EQ(-1, TXBDraw2(c.cr, &conf, nullptr, 1, nullptr, 0, 10, 10, 0));
  EXPECT_EQ(-1, TXBDraw2(c.cr, &empty, &line, 1, nullptr, 0, 10, 10, 0));
  EXPECT_TRUE(c.Blank());
}

TEST(TextBox, MeasurementsAreKeptUntilCleared) {
  conf_st conf = DayConf();
  txb_line_st line = {0, "Buoy", 0, 0, 0};
  Canvas a;
  ASSERT_EQ(0, TXBDraw2(a.cr, &conf, &line, 1, nullptr, 0, 20, 20, 0));
  const double h = line.height, w = line.width;
  // A kept measurement is used as it stands: a wider stored width makes a wider box.
  line.width = 150;
  Canvas b;
  ASSERT_EQ(0, TXBDraw2(b.cr, &conf, &line, 1, nullptr, 0, 20, 20, 0));
  EXPECT_EQ(150, line.width);
  EXPECT_EQ(h, line.height);
  int l, t, r, bt;
  b.Box(&l, &t, &r, &bt);
  EXPECT_EQ(20 + 150 + 3, r);
  // Cleared, the line is measured again.
  line.width = 0;
  Canvas c;
  ASSERT_EQ(0, TXBDraw2(c.cr, &conf, &line, 1, nullptr, 0, 20, 20, 0));
  EXPECT_DOUBLE_EQ(w, line.width);
}

TEST(TextBox, BoldSizeDeltaAndLeadingBlankMeasures) {
  conf_st conf = DayConf();
  Canvas c;
  txb_line_st lines[4] = {
      {0, "Plain", 0, 0, 0},
      {TXB_LINE_BOLD, "Bold", 0, 0, 0},
      {0, "Larger", 3, 0, 0},
      {0, " Indent", 0, 0, 0},
  };
  ASSERT_EQ(0, TXBDraw2(c.cr, &conf, lines, 4, nullptr, 0, 30, 30, 0));
  EXPECT_DOUBLE_EQ(Ink(9, "Plain").width, lines[0].width);
  EXPECT_DOUBLE_EQ(Ink(10, "Bold").width, lines[1].width);
  EXPECT_DOUBLE_EQ(Ink(10, "X").height, lines[1].height);
  EXPECT_DOUBLE_EQ(Ink(9, "Larger", 3).width, lines[2].width);
  EXPECT_DOUBLE_EQ(Ink(9, "X", 3).height, lines[2].height);
  EXPECT_DOUBLE_EQ(Ink(9, " Indent").width + Ink(9, "|").width, lines[3].width);
}

TEST(TextBox, RightAlignedLineEndsAtTheColumnEdge) {
  conf_st conf = DayConf();
  Canvas left, right;
  txb_line_st a[2] = {{0, "A long first line", 0, 0, 0}, {0, "ab", 0, 0, 0}};
  txb_line_st b[2] = {{0, "A long first line", 0, 0, 0}, {TXB_LINE_RIGHT, "ab", 0, 0, 0}};
  ASSERT_EQ(0, TXBDraw2(left.cr, &conf, a, 2, nullptr, 0, 20, 20, 0));
  ASSERT_EQ(0, TXBDraw2(right.cr, &conf, b, 2, nullptr, 0, 20, 20, 0));
  // Leftmost and rightmost text pixel of the second line's band.
  auto band = [](Canvas &c, int y0, int y1, int *l, int *r) {
    *l = c.w, *r = -1;
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < c.w; x++)
        if (c.Alpha(x, y) > 240) {
          if (x < *l) *l = x;
          if (x > *r) *r = x;
        }
  };
  const int y0 = (int)ceil(20 + 1.25 * a[0].height), y1 = (int)(20 + 2.5 * a[0].height);
  int ll, lr, rl, rr;
  band(left, y0, y1, &ll, &lr);
  band(right, y0, y1, &rl, &rr);
  EXPECT_NEAR(20, ll, 2);
  EXPECT_NEAR(20 + a[0].width, rr, 2);
  EXPECT_GT(rl, ll + 20);
}

// A one-symbol atlas: id 1 is a 20 x 30 red block anchored at its centre, in 24 x 40 cells.
struct Atlas {
  icon_set_st *set;
  Atlas() {
    set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    EXPECT_EQ(0, S57IconSetSetup(set, Palettes.palettes[0], 3, 24, 40, 3, 1));
    icon_entry_st *e = S57IconPlace(set, 1, 20, 30, 10, 15);
    EXPECT_NE(nullptr, e);
    cairo_set_source_rgb(set->cr, 1, 0, 0);
    cairo_rectangle(set->cr, e->x, e->y, e->w, e->h);
    cairo_fill(set->cr);
    EXPECT_EQ(0, S57IconSetFinish(set));
  }
  ~Atlas() { S57IconSetFree(set); }
};

TEST(TextBox, SymbolWidensTheBoxAndSitsAtItsLeft) {
  conf_st conf = DayConf();
  Atlas atlas;
  Canvas c;
  txb_line_st line = {0, "Tide", 0, 0, 0};
  ASSERT_EQ(0, TXBDraw2(c.cr, &conf, &line, 1, atlas.set, 1, 50, 60, 0));
  int l, t, r, b;
  c.Box(&l, &t, &r, &b);
  EXPECT_EQ(47, l);
  EXPECT_EQ(57, t);
  EXPECT_EQ((int)ceil(50 + 24 + line.width + 3), r);
  EXPECT_EQ(60 + 40 + 3, b);  // the symbol cell is taller than the line
  // The symbol is centred at (50 + 12, 60 + 20): its block spans 52..72 by 65..95.
  auto red = [&](int x, int y) { return (c.At(x, y) & 0xffffff) == 0xff0000; };
  EXPECT_TRUE(red(52, 65));
  EXPECT_TRUE(red(71, 94));
  EXPECT_FALSE(red(51, 80));
  EXPECT_FALSE(red(72, 80));
  EXPECT_FALSE(red(62, 64));
  EXPECT_FALSE(red(62, 95));
}

TEST(TextBox, InvalidSymbolIndexMeasuresButDrawsNothing) {
  conf_st conf = DayConf();
  Atlas atlas;
  for (int icon : {0, -1, 3, 99}) {
    SCOPED_TRACE(icon);
    Canvas c;
    txb_line_st line = {0, "Tide", 0, 0, 0};
    EXPECT_EQ(-1, TXBDraw2(c.cr, &conf, &line, 1, atlas.set, icon, 50, 60, 0));
    EXPECT_GT(line.height, 0);
    EXPECT_GT(line.width, 0);
    EXPECT_TRUE(c.Blank());
  }
}

TEST(TextBox, DrawerWaitsForTheTextLock) {
  conf_st conf = DayConf();
  // Fresh lines wait to be measured; measured lines wait to be shown.
  for (double measured : {0.0, 12.0}) {
    SCOPED_TRACE(measured);
    Canvas c;
    txb_line_st line = {0, "Locked", 0, measured, measured};
    std::atomic<bool> done(false);
    std::atomic<int> rc(99);
    ASSERT_EQ(0, pthread_mutex_lock(&text_lock));
    std::thread drawer([&] {
      rc = TXBDraw2(c.cr, &conf, &line, 1, nullptr, 0, 10, 10, 0);
      done = true;
    });
    usleep(200 * 1000);
    EXPECT_FALSE(done.load());
    pthread_mutex_unlock(&text_lock);
    drawer.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(0, rc.load());
    EXPECT_GT(line.width, 0);
    EXPECT_FALSE(c.Blank());
  }
}

}  // namespace

// Label boxes of different overlays at one place: each one placed moves below those it meets.
TEST(TextBoxStack, BoxesThatMeetAreStackedDownward) {
  struct Box {
    double left, top, w, h;
    double placed;  // the top it gets
  };
  struct Case {
    const char *what;
    std::vector<Box> boxes;
  } cases[] = {
      {"one box stays", {{10, 10, 50, 20, 10}}},
      {"apart side by side", {{10, 10, 50, 20, 10}, {70, 10, 50, 20, 10}}},
      {"touching edges do not meet", {{10, 10, 50, 20, 10}, {60, 10, 50, 20, 10}, {10, 30, 50, 20, 30}}},
      {"same place: below, 2 pixels apart", {{10, 10, 50, 20, 10}, {10, 10, 50, 20, 32}}},
      {"overlapping a little", {{10, 10, 50, 20, 10}, {40, 25, 50, 20, 32}}},
      {"three at one place", {{10, 10, 50, 20, 10}, {12, 12, 50, 20, 32}, {8, 9, 50, 20, 54}}},
      // Moved below the second, the third then meets the first, placed lower down: below both.
      {"a chain", {{10, 40, 50, 20, 40}, {100, 10, 50, 20, 10}, {40, 15, 80, 20, 62}}},
  };
  for (const auto &c : cases) {
    txb_stack_st stack = {};
    for (const Box &b : c.boxes) {
      double top = b.top;
      TXBStackPlace(&stack, b.left, &top, b.w, b.h);
      EXPECT_DOUBLE_EQ(b.placed, top) << c.what;
    }
    EXPECT_EQ((int)c.boxes.size(), stack.count) << c.what;
  }
  // Cleared for a new frame: the first box stays again.
  txb_stack_st stack = {};
  double top = 10;
  TXBStackPlace(&stack, 10, &top, 50, 20);
  TXBStackClear(&stack);
  top = 10;
  TXBStackPlace(&stack, 10, &top, 50, 20);
  EXPECT_EQ(10, top);
  // Full: placed, not added; null stack: the box stays.
  for (int i = 0; i < TXB_STACK_MAX + 3; i++) {
    top = 0;
    TXBStackPlace(&stack, 1000 + 100.0 * i, &top, 50, 20);
  }
  EXPECT_EQ(TXB_STACK_MAX, stack.count);
  top = 7;
  TXBStackPlace(nullptr, 0, &top, 5, 5);
  EXPECT_EQ(7, top);
}

// A tide station's label and a POI's label drawn at one place in one frame: the second box lies
// below the first, no pixel row shared.
TEST(TextBoxStack, TwoLabelsAtOnePlaceAreBothReadable) {
  Canvas c(400, 200);
  conf_st conf = DayConf();
  txb_stack_st stack = {};
  txb_line_st tide[2] = {{TXB_LINE_BOLD, "Newport, RI", 0, 0, 0}, {0, "High 10:42  1.2 m", 0, 0, 0}};
  txb_line_st poi[2] = {{0, "Marina Bay", 1, 0, 0}, {0, "Fuel, water", 0, 0, 0}};
  ASSERT_EQ(0, TXBDrawStacked(&stack, c.cr, &conf, tide, 2, nullptr, 0, 100, 40, 0));
  int l1, t1, r1, b1;
  c.Box(&l1, &t1, &r1, &b1);
  ASSERT_EQ(0, TXBDrawStacked(&stack, c.cr, &conf, poi, 2, nullptr, 0, 104, 44, 0));
  ASSERT_EQ(2, stack.count);
  EXPECT_GE(stack.top[1], stack.bottom[0] + 2);
  // Below the first box's bottom only the second box is drawn, from its own top on.
  int inked = 0;
  for (int y = b1; y < (int)stack.top[1] - 1; y++)
    for (int x = 0; x < c.w; x++) inked += c.Alpha(x, y) > 8;
  EXPECT_EQ(0, inked) << "the boxes touch";
  int l2, t2, r2, b2;
  c.Box(&l2, &t2, &r2, &b2);
  EXPECT_GT(b2, b1 + 20) << "the second box was not drawn below the first";
  if (const char *d = getenv("NV_SHOT_DIR")) cairo_surface_write_to_png(c.s, (std::string(d) + "/labels-stacked.png").c_str());
}
