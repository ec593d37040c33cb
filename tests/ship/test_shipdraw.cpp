// Own-ship drawing: course-line length and marks by scale, symbol or hull by size, the range-circle
// layout, the anchor circle, positions that cannot be drawn, and anchor editing with the pointer.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ship/shipdraw.h"
#include "ship/loop_rig.h"
#include "support/draw_rig.h"

namespace {

struct ShipRig {
  drawrig::Rig draw;
  LoopRig loop{&draw.conf};
  ShipRig(int scale, double knots, double cog, int w = 600, int h = 600) : draw(w, h, scale, 10.0, 54.0) {
    LoopRig::Fix(&loop.loop->drawn, 10.0, 54.0, knots * 1.852, cog, 1780308000);
    loop.loop->drawn.routes = nullptr;
  }
  int Draw() {
    draw.Begin();
    return shipDraw(&draw.view, loop.loop);
  }
  // Whether the pixel at distance d from the ship's screen point along the screen angle of cog
  // (degrees clockwise from up) is painted, looking one pixel to each side.
  bool AlongPainted(double cog, double d) {
    double x, y;
    draw.Screen(10.0, 54.0, &x, &y);
    x = floor(x + 0.5) + d * sin(cog * M_PI / 180);
    y = floor(y + 0.5) - d * cos(cog * M_PI / 180);
    return draw.PaintedNear(x, y, 1) > 0;
  }
};

int Colour(const drawrig::Rig &rig, int id) {
  const rgb_st &c = Palettes.palettes[0][id];
  cairo_surface_flush(rig.surface);
  const unsigned char *d = cairo_image_surface_get_data(rig.surface);
  int stride = cairo_image_surface_get_stride(rig.surface), n = 0;
  for (int j = 0; j < rig.view.height; j++)
    for (int i = 0; i < rig.view.width; i++) {
      uint32_t p = *(const uint32_t *)(d + (size_t)j * stride + (size_t)i * 4);
      int R = (p >> 16) & 0xff, G = (p >> 8) & 0xff, B = p & 0xff;
      if (abs(R - (int)lround(c.r * 255)) < 6 && abs(G - (int)lround(c.g * 255)) < 6 &&
          abs(B - (int)lround(c.b * 255)) < 6)
        n++;
    }
  return n;
}

}  // namespace

// The course line: 6 knots at 1:50,000 shows 5 minutes of run (926 m, about 80 px) with marks; at
// 1:32,000,000 every vector is 80 px; a slow ship gets 80 px without marks.
TEST(ShipDraw, CourseLineByScale) {
  struct Case {
    int scale;
    double knots;
    double painted_at, clear_at;  // pixels along the course
  };
  const Case cases[] = {
      {50000, 6, 70, 95},       // 926 m * 0.0866 px/m = 80 px
      {50000, 12, 150, 175},    // 160 px
      {100000, 12, 150, 175},   // twice the vector time at half the pixels: 160 px
      {32000000, 20, 75, 95},   // 80 px
      {50000, 1, 75, 95},       // shorter than 80 px: 80 px
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    ShipRig rig(c.scale, c.knots, 90);
    rig.draw.conf.show_flags |= SHIP_SF_NO_CIRCLES;
    ASSERT_EQ(0, rig.Draw());
    EXPECT_TRUE(rig.AlongPainted(90, c.painted_at) || rig.AlongPainted(90, c.painted_at - 4));
    EXPECT_FALSE(rig.AlongPainted(90, c.clear_at));
  }
}

// A 10 m ship at 30 px is drawn as the symbol, at 41 px as a hull (fill colour 90).
TEST(ShipDraw, SymbolOrHull) {
  double ppm = 110 / 0.0254;  // pixels per metre at 1:1
  for (int want_px : {30, 41}) {
    SCOPED_TRACE(want_px);
    ShipRig rig((int)lround(ppm * 10 / want_px), 0, 45);
    rig.draw.conf.show_flags |= SHIP_SF_NO_CIRCLES;
    rig.loop.loop->drawn.bow = 8;
    rig.loop.loop->drawn.stern = 2;
    ASSERT_EQ(0, rig.Draw());
    // The symbol reaches 14 px astern of the position; the hull only its stern distance (8 px).
    EXPECT_EQ(want_px <= 40, rig.AlongPainted(225, 12));
    EXPECT_GT(Colour(rig.draw, 90), 50);
  }
}

// Range circles: an 800 px view in nautical miles at 1:50,000 rounds 150 px to 1 NM, four rings;
// zoomed out until a ring exceeds 100 NM the rings are suppressed; an anchor hides them.
TEST(ShipDraw, RangeCircleLayout) {
  ShipRig rig(50000, 5, 0, 800, 800);
  ASSERT_EQ(0, rig.Draw());
  ship_rings_st &r = rig.loop.loop->rings;
  EXPECT_EQ(4, r.count);
  EXPECT_STREQ("1.00NM", r.labels[0]);
  EXPECT_STREQ("4.00NM", r.labels[3]);
  EXPECT_NEAR(1852 * 110 / 0.0254 / 50000, r.spacing, 2);
  EXPECT_EQ(0, shipLoopFlags(rig.loop.loop) & SHIP_L_NO_CIRCLES);
  EXPECT_TRUE(rig.AlongPainted(90, r.spacing) || rig.AlongPainted(90, r.spacing + 1));

  // Kilometres at a large scale: metres.
  rig.draw.conf.distance_unit = 3;
  rig.draw.Rescale(2000, 10.0, 54.0);
  rig.Draw();
  EXPECT_NE(std::string::npos, std::string(r.labels[0]).find("m"));

  rig.draw.conf.distance_unit = 1;
  rig.draw.Rescale(200000000, 10.0, 54.0);
  rig.Draw();
  EXPECT_NE(0, shipLoopFlags(rig.loop.loop) & SHIP_L_NO_CIRCLES);
}

// The range rings laid from their picture straight into a plain image are what cairo strokes
// itself (into a group, which makes the drawing go through cairo), over one translucent ground:
// rings inside the view and cut by its edges, the ship moved by pixels (the picture kept) and the
// rings changed with the scale. The view's outermost pixels are left out: where the view's edge
// cuts a line cairo's coverage of the last pixel differs from the uncut line's.
TEST(ShipDraw, LaidRingsAreWhatCairoDraws) {
  ShipRig rig(50000, 5, 30, 900, 700);
  auto draw = [&](bool through_cairo) {
    return drawrig::OverGround(rig.draw, through_cairo, [&] { EXPECT_EQ(0, shipDraw(&rig.draw.view, rig.loop.loop)); });
  };
  struct Step {
    const char *name;
    double dx, dy;  // view moved, pixels
    int scale;
  };
  const Step steps[] = {{"cut by the edges", 0, 0, 50000},  {"again", 0, 0, 50000},
                        {"moved by pixels", 3, -2, 50000},  {"moved by a fraction", 0.5, 0.25, 50000},
                        {"inside the view", 0, 0, 150000}};
  for (const Step &st : steps) {
    SCOPED_TRACE(st.name);
    if (st.scale != rig.draw.grid.scale) rig.draw.Rescale(st.scale, 10.0, 54.0);
    rig.draw.view.env.minx += st.dx, rig.draw.view.env.maxx += st.dx;
    rig.draw.view.env.miny += st.dy, rig.draw.view.env.maxy += st.dy;
    const std::vector<unsigned char> laid = draw(false), cairo = draw(true);
    int worst = 0, differ = 0;
    drawrig::FrameDiff(rig.draw, laid, cairo, 1, &worst, &differ);
    EXPECT_LE(worst, 1);
    EXPECT_LE(differ, 16);
    EXPECT_GT(Colour(rig.draw, 27), 1000) << "no rings drawn";
  }
}

// The anchor circle in colour 97, no range circles while an anchor is shown.
TEST(ShipDraw, AnchorCircle) {
  ShipRig rig(25000, 0, 0);
  ship_view_st &s = rig.loop.loop->drawn;
  s.anchor_lon = 10.0;
  s.anchor_lat = 54.0005;
  s.anchor_radius = 300;  // 52 px at 1:25,000
  rig.loop.loop->flags |= SHIP_L_ANCHOR;
  ASSERT_EQ(0, rig.Draw());
  EXPECT_GT(Colour(rig.draw, 97), 100);
  double sp = rig.loop.loop->rings.spacing;
  ASSERT_GT(sp, 60);
  EXPECT_FALSE(rig.AlongPainted(270, sp)) << "a range circle while anchored";
  rig.loop.loop->flags &= ~SHIP_L_ANCHOR;
  rig.Draw();
  EXPECT_TRUE(rig.AlongPainted(270, sp) || rig.AlongPainted(270, sp + 1));
}

// Nothing is drawn for an absent or not finite position, while ship info is off or the data lost.
TEST(ShipDraw, NothingDrawnWithoutAUsablePosition) {
  struct Case {
    const char *name;
    double lon, lat;
    int32_t set, clear;
  };
  const Case cases[] = {
      {"absent", -1000, -1000, 0, 0},
      {"latitude nan", 10, NAN, 0, 0},
      {"longitude inf", INFINITY, 54, 0, 0},
      {"lost", 10, 54, SHIP_L_LOST, 0},
      {"off", 10, 54, 0, SHIP_L_ON},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ShipRig rig(50000, 6, 90);
    rig.loop.loop->drawn.lon = c.lon;
    rig.loop.loop->drawn.lat = c.lat;
    rig.loop.loop->flags = (rig.loop.loop->flags | c.set) & ~c.clear;
    EXPECT_EQ(-12, rig.Draw());
    EXPECT_EQ(0, rig.draw.PaintedAll());
  }
  ShipRig rig(50000, 6, 90);
  EXPECT_EQ(-1, shipDraw(nullptr, rig.loop.loop));
  EXPECT_EQ(-1, shipDraw(&rig.draw.view, nullptr));
}

// The own ship and its anchor east of the date line, seen from a view west of it: both drawn, the
// anchor taken by a click, and a move across the line gives a longitude within -180..180.
TEST(ShipDraw, ShipAndAnchorAcrossTheDateLine) {
  for (double centre : {-179.98, 180.0, 179.98}) {
    SCOPED_TRACE(centre);
    ShipRig rig(100000, 0, 0);
    ship_loop_st *loop = rig.loop.loop;
    for (ship_view_st *v : {&loop->drawn, &loop->received}) {
      v->lon = 179.97;
      v->lat = 54.0;
      v->anchor_lon = -179.97;
      v->anchor_lat = 54.0;
      v->anchor_radius = 600;
    }
    loop->flags |= SHIP_L_ANCHOR;
    rig.draw.Centre(centre, 54.0);
    ASSERT_EQ(0, rig.Draw());
    double sx, sy, ax, ay;
    rig.draw.ScreenNear(179.97, 54.0, &sx, &sy);
    rig.draw.ScreenNear(-179.97, 54.0, &ax, &ay);
    ASSERT_TRUE(rig.draw.OnView(sx, sy, 10));
    ASSERT_TRUE(rig.draw.OnView(ax, ay, 10));
    EXPECT_GT(rig.draw.PaintedNear(sx, sy, 6), 0) << "the own ship";
    EXPECT_GT(Colour(rig.draw, 97), 100) << "the anchor circle";
    loop->anchor_edit = 0;
    loop->flags &= ~SHIP_L_ANCHOR_EDIT;
    ASSERT_EQ(1, shipAnchorActivateXY(loop, &rig.draw.view, ax + 3, ay + 3));
    EXPECT_EQ(SHIP_AE_MOVE, loop->anchor_edit);
    double mx, my;
    rig.draw.ScreenNear(179.99, 54.0, &mx, &my);
    ASSERT_EQ(0, shipAnchorMoveXY(loop, &rig.draw.view, mx, my));
    EXPECT_NEAR(179.99, loop->edit_lon, 1e-3);
  }
}

// Anchor editing with the pointer: a click on the anchor starts moving it and motion moves the
// edited position; escape puts the anchor back; a click on the circle changes the radius, at most
// 100 nautical miles; clicks elsewhere are not used.
TEST(ShipDraw, AnchorEditingByPointer) {
  ShipRig rig(25000, 0, 0);
  ship_loop_st *loop = rig.loop.loop;
  for (ship_view_st *v : {&loop->drawn, &loop->received}) {
    v->anchor_lon = 10.0;
    v->anchor_lat = 54.0;
    v->anchor_radius = 300;
  }
  loop->flags |= SHIP_L_ANCHOR;
  rig.Draw();
  double ax, ay;
  rig.draw.Screen(10.0, 54.0, &ax, &ay);
  double rpx = loop->drawn.anchor_radius_px;
  ASSERT_GT(rpx, 40);
  struct Click {
    const char *name;
    double dx, dy;
    int want;
    int mode;
  };
  const Click clicks[] = {
      {"on the anchor", 5, 5, 1, SHIP_AE_MOVE},
      {"on the circle", rpx + 10, 0, 1, SHIP_AE_RADIUS},
      {"inside, off the anchor", rpx / 2, 0, 0, 0},
      {"outside the circle", rpx + 20, 0, 0, 0},
  };
  for (const Click &c : clicks) {
    SCOPED_TRACE(c.name);
    loop->anchor_edit = 0;
    loop->flags &= ~SHIP_L_ANCHOR_EDIT;
    EXPECT_EQ(c.want, shipAnchorActivateXY(loop, &rig.draw.view, ax + c.dx, ay + c.dy));
    EXPECT_EQ(c.mode, loop->anchor_edit);
    if (c.mode) {
      EXPECT_EQ(1, shipIsAnchored(loop, 1));
    }
  }
  // Move, then escape.
  loop->anchor_edit = 0;
  loop->flags &= ~SHIP_L_ANCHOR_EDIT;
  ASSERT_EQ(1, shipAnchorActivateXY(loop, &rig.draw.view, ax, ay));
  ASSERT_EQ(0, shipAnchorMoveXY(loop, &rig.draw.view, ax + 100, ay));
  EXPECT_GT(loop->edit_lon, 10.0);
  EXPECT_EQ(0, shipAnchorPause(loop));
  EXPECT_EQ(0, shipIsAnchored(loop, 1));
  EXPECT_DOUBLE_EQ(10.0, loop->drawn.anchor_lon);
  EXPECT_EQ(-12, shipAnchorPause(loop));
  EXPECT_EQ(-12, shipAnchorMoveXY(loop, &rig.draw.view, ax, ay));
  // Radius dragged far out stops at 185,200 m.
  ASSERT_EQ(1, shipAnchorActivateXY(loop, &rig.draw.view, ax + rpx, ay));
  rig.draw.Rescale(20000000, 10.0, 54.0);
  rig.draw.Screen(10.0, 54.0, &ax, &ay);
  ASSERT_EQ(0, shipAnchorMoveXY(loop, &rig.draw.view, ax + 290, ay));
  EXPECT_DOUBLE_EQ(185200.0, loop->edit_radius);
  // Beyond the latitude limit the motion is refused.
  EXPECT_EQ(-12, shipAnchorMoveXY(loop, &rig.draw.view, ax, -100000));
}
