// AIS target drawing and pointer selection: a table of clicks on a synthetic grid of targets,
// hull outlines, course vectors, the CPA alarm colour, labels, and positions that cannot be drawn.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "ship/aisdraw.h"
#include "ship/aistable.h"
#include "ship/loop_rig.h"
#include "support/draw_rig.h"

namespace {

struct AisRig {
  drawrig::Rig draw;
  LoopRig loop{&draw.conf};
  ais_table_st *table = nullptr;

  explicit AisRig(int scale, int w = 600, int h = 600) : draw(w, h, scale, 10.0, 54.0) {
    table = (ais_table_st *)calloc(1, sizeof(ais_table_st));
    commAisInit(table, &draw.conf);
    loop.loop->ais = table;
    loop.loop->flags |= SHIP_L_AIS;
  }
  ~AisRig() {
    commAisFree(table);
    free(table);
  }
  // A target at the window pixel (x, y) moving at knots on cog.
  ais_ship_st *Add(uint32_t mmsi, double x, double y, double knots = 0, double cog = 0, uint32_t flags = 0) {
    double lon, lat;
    S57GridBackCoord(&draw.grid, 0, &lon, &lat, draw.view.env.minx + x, draw.view.env.maxy - y);
    return AddLL(mmsi, lon, lat, knots, cog, flags);
  }
  ais_ship_st *AddLL(uint32_t mmsi, double lon, double lat, double knots = 0, double cog = 0, uint32_t flags = 0) {
    ais_ship_st *t = (ais_ship_st *)calloc(1, sizeof(ais_ship_st));
    t->mmsi = mmsi;
    t->lon = t->drawn_lon = lon;
    t->lat = t->drawn_lat = lat;
    t->sog = knots * 1.852;
    t->cog = cog;
    t->heading = cog;
    t->flags = flags;
    t->valid = 0x2 | 0x4 | 0x8;
    t->pixel_version = -1;
    commAisLock(table);
    commAisInsertMMSI(table, mmsi, t);
    table->flags |= 0x1;
    commAisUnlock(table);
    return t;
  }
  int Click(double x, double y, int toggle, uint32_t *mmsi) {
    return aisActivateXY(&draw.view, table, x, y, toggle, mmsi);
  }
};

// Pixels close to a palette colour in the box of half-size r around (x, y).
int ColourNear(const drawrig::Rig &rig, int id, double x, double y, int r) {
  const rgb_st &c = Palettes.palettes[0][id];
  cairo_surface_flush(rig.surface);
  const unsigned char *d = cairo_image_surface_get_data(rig.surface);
  int stride = cairo_image_surface_get_stride(rig.surface), n = 0;
  for (int j = (int)y - r; j <= (int)y + r; j++)
    for (int i = (int)x - r; i <= (int)x + r; i++) {
      if (i < 0 || j < 0 || i >= rig.view.width || j >= rig.view.height) continue;
      uint32_t p = *(const uint32_t *)(d + (size_t)j * stride + (size_t)i * 4);
      int R = (p >> 16) & 0xff, G = (p >> 8) & 0xff, B = p & 0xff;
      if (abs(R - (int)lround(c.r * 255)) < 12 && abs(G - (int)lround(c.g * 255)) < 12 &&
          abs(B - (int)lround(c.b * 255)) < 12)
        n++;
    }
  return n;
}

}  // namespace

// A 5 x 5 grid of targets 40 pixels apart and a table of clicks around them.
TEST(AisSelect, TableOfClicksOnAGrid) {
  AisRig rig(50000);
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 5; i++) rig.Add(100000000 + 10 * j + i, 200 + 40 * i, 200 + 40 * j);
  struct Click {
    const char *name;
    double x, y;
    int toggle;
    int want_rc;
    uint32_t want_mmsi;
  };
  const Click clicks[] = {
      {"on a target", 200, 200, 1, 1, 100000000},
      {"again: label off", 200, 200, 1, 0, 100000000},
      {"12 px right", 292, 240, 1, 1, 100000012},
      {"12 px below", 240, 292, 1, 1, 100000021},
      {"13 px away misses", 253, 280, 1, -12, 0},
      {"10 px left of a target", 310, 320, 1, 1, 100000033},
      {"diagonal 8,8", 328, 368, 1, 1, 100000043},
      {"no toggle", 360, 360, 0, 0, 100000044},
      {"outside the grid", 50, 50, 1, -12, 0},
  };
  for (const Click &c : clicks) {
    SCOPED_TRACE(c.name);
    uint32_t mmsi = 0;
    EXPECT_EQ(c.want_rc, rig.Click(c.x, c.y, c.toggle, &mmsi));
    if (c.want_rc >= 0) {
      EXPECT_EQ(c.want_mmsi, mmsi);
    }
  }
  // The label flag follows the toggles.
  commAisLock(rig.table);
  ais_ship_st *t = commAisFindMMSI(rig.table, 100000000);
  ais_ship_st *u = commAisFindMMSI(rig.table, 100000044);
  commAisUnlock(rig.table);
  EXPECT_EQ(0u, t->local & AIS_L_LABEL);
  EXPECT_EQ(0u, u->local & AIS_L_LABEL);
  EXPECT_EQ(-1, aisActivateXY(nullptr, rig.table, 0, 0, 1, nullptr));
  EXPECT_EQ(-1, aisActivateXY(&rig.draw.view, nullptr, 0, 0, 1, nullptr));
}

// Selection finds what the drawing leaves out (the ignored vessel, stationary targets hidden by
// the setting), skips stationary targets at 1:1,000,000, takes a click inside a large hull outline
// before a nearer symbol, and never finds targets without a usable position.
TEST(AisSelect, OutlinesHiddenTargetsAndBadPositions) {
  AisRig rig(10000);
  // A 200 m ship at 1:10,000 is drawn as an outline.
  ais_ship_st *big = rig.Add(211000001, 300, 300, 0, 90);
  big->to_bow = 150;
  big->to_stern = 50;
  big->to_port = 15;
  big->to_starboard = 15;
  big->valid |= 0x1 | 0x10;
  rig.Add(211000002, 330, 311);  // a symbol just off the hull's side
  rig.draw.Begin();
  ASSERT_EQ(0, aisDraw(&rig.draw.view, rig.loop.loop));
  ASSERT_NE(0u, big->local & AIS_L_OUTLINE);
  uint32_t mmsi = 0;
  // Inside the hull: 11 px from the small target's symbol, 30 px from the big one's reference.
  EXPECT_EQ(1, rig.Click(330, 300, 1, &mmsi));
  EXPECT_EQ(211000001u, mmsi);

  ais_ship_st *ignored = rig.Add(211000003, 100, 100, 0, 0, 0x2000);
  ais_ship_st *stat = rig.Add(211000004, 100, 500, 0, 0, 0x10);
  rig.draw.conf.display_flags |= AIS_DF_HIDE_STATIONARY;
  EXPECT_EQ(1, rig.Click(102, 100, 1, &mmsi));
  EXPECT_EQ(ignored->mmsi, mmsi);
  EXPECT_EQ(1, rig.Click(100, 502, 1, &mmsi));
  EXPECT_EQ(stat->mmsi, mmsi);

  // Positions that are absent or not finite are never found.
  ais_ship_st *absent = rig.Add(211000005, 500, 100);
  absent->lon = absent->drawn_lon = -1000;
  absent->lat = absent->drawn_lat = -1000;
  ais_ship_st *nan = rig.Add(211000006, 500, 500);
  nan->drawn_lat = NAN;
  nan->lat = NAN;
  nan->pixel_version = -1;
  ais_ship_st *nopos = rig.Add(211000007, 300, 100);
  nopos->valid &= ~0x2u;
  EXPECT_EQ(-12, rig.Click(500, 100, 1, &mmsi));
  EXPECT_EQ(-12, rig.Click(500, 500, 1, &mmsi));
  EXPECT_EQ(-12, rig.Click(300, 100, 1, &mmsi));

  // At 1:1,000,000 stationary targets are not offered.
  AisRig small(1000000);
  small.Add(211000008, 300, 300, 0, 0, 0x10);
  EXPECT_EQ(-12, small.Click(300, 300, 1, &mmsi));
}

// Drawing: the CPA alarm target is red, vectors appear at 1:50,000 and not at 1:250,000, labels
// are drawn beside the target, absent and not finite positions are not drawn, AIS off draws nothing.
TEST(AisDraw, VectorsAlarmLabelsAndBadPositions) {
  {
    AisRig rig(50000);
    // 12 knots at 1:50,000: 5 minutes is 1852 m, about 160 pixels at 110 dpi.
    rig.Add(230000001, 150, 300, 12, 90);
    ais_ship_st *alarm = rig.Add(230000002, 450, 150, 0, 0, 0x1000);
    alarm->to_bow = 400;
    alarm->to_stern = 100;
    alarm->valid |= 0x1;
    ais_ship_st *labelled = rig.Add(230000003, 300, 450, 0, 0);
    snprintf(labelled->name, sizeof labelled->name, "%s", "NORDIC STAR");
    labelled->local |= AIS_L_LABEL;
    ais_ship_st *absent = rig.Add(230000004, 520, 80);
    absent->lon = absent->drawn_lon = -1000;
    absent->lat = absent->drawn_lat = -1000;
    ais_ship_st *nan = rig.Add(230000005, 80, 80);
    nan->drawn_lon = NAN;
    rig.draw.Begin();
    ASSERT_EQ(0, aisDraw(&rig.draw.view, rig.loop.loop));
    EXPECT_GT(ColourNear(rig.draw, 92, 260, 300, 2), 0) << "no course vector";
    EXPECT_GT(ColourNear(rig.draw, 102, 450, 150, 8), 10) << "the CPA alarm target is not red";
    EXPECT_GT(rig.draw.PaintedNear(360, 460, 20), 50) << "no label";
    EXPECT_EQ(0, rig.draw.PaintedNear(520, 80, 12)) << "an absent position was drawn";
    EXPECT_EQ(0, rig.draw.PaintedNear(80, 80, 12)) << "a position that is not a number was drawn";
    // The outline and the alarm state are kept for the selection.
    EXPECT_NE(0u, alarm->local & AIS_L_OUTLINE);
  }
  {
    AisRig rig(250000);
    rig.Add(230000011, 150, 300, 12, 90);
    rig.draw.Begin();
    aisDraw(&rig.draw.view, rig.loop.loop);
    EXPECT_EQ(0, ColourNear(rig.draw, 92, 200, 300, 3)) << "a vector at 1:250,000";
    EXPECT_GT(rig.draw.PaintedNear(150, 300, 8), 0) << "the symbol";
  }
  {
    AisRig rig(50000);
    rig.Add(230000021, 300, 300, 12, 90);
    rig.loop.loop->flags &= ~SHIP_L_AIS;
    rig.draw.Begin();
    EXPECT_EQ(0, aisDraw(&rig.draw.view, rig.loop.loop));
    EXPECT_EQ(0, rig.draw.PaintedAll());
    rig.loop.loop->ais = nullptr;
    EXPECT_EQ(-1, aisDraw(&rig.draw.view, rig.loop.loop));
  }
}

// The vectors and symbols laid from their pictures straight into a plain image are what cairo
// draws itself (into a group, which makes the drawing go through cairo): targets at many
// courses and speeds, some with vectors running off the view, under sail, stationary and in
// CPA alarm, over one translucent ground, bit for bit but for a channel off by one at a few
// pixels; drawn a second time from the kept pictures and after the targets moved by a pixel, the
// same.
TEST(AisDraw, LaidPicturesAreWhatCairoDraws) {
  AisRig rig(50000);
  for (int i = 0; i < 40; i++) {
    const uint32_t flags = i % 7 == 0 ? 0x20 : i % 11 == 0 ? 0x10 : i % 13 == 0 ? 0x1000 : 0;
    rig.Add(250000000 + i, 15 + 14.5 * i, 40 + (i * 137) % 520, 2 + (i * 5) % 24, i * 23.7, flags);
  }
  auto draw = [&](bool through_cairo) {
    return drawrig::OverGround(rig.draw, through_cairo, [&] { EXPECT_EQ(0, aisDraw(&rig.draw.view, rig.loop.loop)); });
  };
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    if (round == 2) {
      commAisLock(rig.table);
      for (ais_ship_st *t = rig.table->list; t; t = t->list.next) {
        double x, y;
        rig.draw.Screen(t->drawn_lon, t->drawn_lat, &x, &y);
        S57GridBackCoord(&rig.draw.grid, 0, &t->drawn_lon, &t->drawn_lat, rig.draw.view.env.minx + x + 1,
                         rig.draw.view.env.maxy - y - 1);
        t->lon = t->drawn_lon, t->lat = t->drawn_lat;
        t->pixel_version = -1;
      }
      commAisUnlock(rig.table);
    }
    const std::vector<unsigned char> laid = draw(false), cairo = draw(true);
    // Channels off by one at a few pixels at most: cairo's own sums along a row of a path. A
    // border of the view is left out: where the view's edge cuts a mark cairo's coverage of the
    // pixels next to the edge, up to the mark's width and antialiasing, differs from the uncut
    // mark's.
    int worst = 0, differ = 0;
    drawrig::FrameDiff(rig.draw, laid, cairo, 8, &worst, &differ);
    EXPECT_LE(worst, 1);
    EXPECT_LE(differ, 8);
    EXPECT_GT(ColourNear(rig.draw, 92, 0, 0, 600), 500) << "no vectors drawn";
  }
}

// Views centred on the date line and either side of it: targets east and west of 180 degrees are
// drawn where they lie and a click on each selects it.
TEST(AisDraw, TargetsAcrossTheDateLineAreDrawnAndPicked) {
  const double lons[] = {179.8, 179.95, -179.95, -179.8};
  for (double centre : {180.0, -179.5, 179.5}) {
    SCOPED_TRACE(centre);
    AisRig rig(1000000);
    rig.draw.Centre(centre, 54.0);
    for (int i = 0; i < 4; i++) rig.AddLL(230000100 + i, lons[i], 54.0);
    rig.draw.Begin();
    ASSERT_EQ(0, aisDraw(&rig.draw.view, rig.loop.loop));
    for (int i = 0; i < 4; i++) {
      double x, y;
      rig.draw.ScreenNear(lons[i], 54.0, &x, &y);
      ASSERT_TRUE(rig.draw.OnView(x, y, 20)) << lons[i];
      EXPECT_GT(rig.draw.PaintedNear(x, y, 5), 0) << "target at " << lons[i];
      uint32_t mmsi = 0;
      EXPECT_EQ(0, rig.Click(x + 2, y + 1, 0, &mmsi)) << lons[i];
      EXPECT_EQ(230000100u + i, mmsi) << lons[i];
    }
  }
}

// The drawing on the view renderer's thread while the loop thread adds and moves targets and the
// GUI thread selects them: all under the table's mutex.
TEST(AisDrawThreads, DrawingWhileTargetsChange) {
  AisRig rig(50000);
  for (int i = 0; i < 50; i++) rig.Add(240000000 + i, 50 + 10 * i, 300, 8, i * 7);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread drawer([&] {
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 600);
    view_st v = rig.draw.view;
    v.surface = s;
    v.cr = cairo_create(s);
    while (!stop.load()) {
      aisDraw(&v, rig.loop.loop);
      frames++;
    }
    cairo_destroy(v.cr);
    cairo_surface_destroy(s);
  });
  for (int i = 0; i < 200; i++) {
    commAisLock(rig.table);
    for (ais_ship_st *t = rig.table->list; t; t = t->list.next) {
      t->drawn_lat += 0.00001;
      t->pixel_version = -1;
    }
    commAisUnlock(rig.table);
    if (i % 20 == 0) rig.Add(241000000 + i, 300, 100 + i, 5, 90);
    uint32_t mmsi;
    rig.Click(50 + 10 * (i % 50), 300, 1, &mmsi);
  }
  while (frames.load() < 5) std::this_thread::yield();
  stop = true;
  drawer.join();
  SUCCEED();
}
