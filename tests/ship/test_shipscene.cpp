// Whole overlay scenes through the frame composer's overlay pass: the own ship after a replayed
// passage with its recorded track, 200 AIS targets with one in CPA alarm, and the anchor circle.
// The pictures are written to ship-scenes/ in the build folder for looking at.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "charts/view.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "routes/track.h"
#include "ship/aisdraw.h"
#include "ship/aistable.h"
#include "ship/shipdraw.h"
#include "ship/shiptrack.h"
#include "ship/loop_rig.h"
#include "support/draw_rig.h"

namespace {

std::string Shot(const char *name) {
  std::string dir = std::string(NV_BINARY_DIR) + "/ship-scenes";
  mkdir(dir.c_str(), 0755);
  return dir + "/" + name;
}

int CountColour(cairo_surface_t *s, int id) {
  const rgb_st &c = Palettes.palettes[0][id];
  cairo_surface_flush(s);
  const unsigned char *d = cairo_image_surface_get_data(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s), n = 0;
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      uint32_t p = *(const uint32_t *)(d + (size_t)j * stride + (size_t)i * 4);
      if (abs((int)((p >> 16) & 0xff) - (int)lround(c.r * 255)) < 8 &&
          abs((int)((p >> 8) & 0xff) - (int)lround(c.g * 255)) < 8 && abs((int)(p & 0xff) - (int)lround(c.b * 255)) < 8)
        n++;
    }
  return n;
}

struct Scene {
  drawrig::Rig draw;
  LoopRig loop{&draw.conf};
  ais_table_st table{};
  Scene(int scale, double lon, double lat) : draw(1000, 700, scale, lon, lat) {
    commAisInit(&table, &draw.conf);
    loop.loop->ais = &table;
    aisRegisterOverlay(loop.loop, &draw.view);
    RWPMgrRegisterOverlay(loop.mgr, &draw.view, nullptr);
    shipRegisterOverlay(loop.loop, &draw.view);
    draw.conf.track_level = 3;
    draw.conf.ticks_per_second = 5;
    draw.conf.track_save_points = 40;
    draw.conf.track_save_ticks = 1500;
    draw.conf.track_ticks = 100;
  }
  ~Scene() { commAisFree(&table); }
  // Replays a passage through the track recording; the drawn copy gets the last fix.
  void Passage(double lon, double lat, double knots, double cog0, double turn_per_min, int seconds) {
    conf_st c{};
    c.ticks_per_second = 5;
    shipLoopInitTrackIntervals(&c);
    shipLoopUpdateTrackLevel(loop.loop, &draw.conf);
    double cog = cog0;
    int64_t t0 = 1780308000;
    for (int i = 0; i < seconds * 5; i++) {
      double d = knots * 1.852 / 3.6 * 0.2;
      lat += d * cos(cog * M_PI / 180) / 111120.0;
      lon += d * sin(cog * M_PI / 180) / (111120.0 * cos(lat * M_PI / 180));
      cog += turn_per_min / 300.0;
      loop.loop->tick = 100 + i;
      LoopRig::Fix(&loop.loop->received, lon, lat, knots * 1.852, fmod(cog + 360, 360), t0 + i / 5);
      shipDoTrack(loop.loop);
    }
    shipLoopFreeTrackIntervals();
    ship_view_st &s = loop.loop->drawn;
    LoopRig::Fix(&s, lon, lat, knots * 1.852, fmod(cog + 360, 360), t0 + seconds);
    s.hdg = fmod(cog + 8 + 360, 360);  // the current sets her off her heading
    s.stw = knots * 1.852 * 0.9;
    s.set = fmod(cog + 100, 360);
    s.drift = 2.5;
    bm_bit_set(&s.valid, SHIP_V_HDG);
    bm_bit_set(&s.valid, SHIP_V_STW);
    bm_bit_set(&s.valid, SHIP_V_SET);
    bm_bit_set(&s.valid, SHIP_V_DRIFT);
  }
  ais_ship_st *Target(uint32_t mmsi, double lon, double lat, double knots, double cog, uint32_t flags) {
    ais_ship_st *t = (ais_ship_st *)calloc(1, sizeof(ais_ship_st));
    t->mmsi = mmsi;
    t->lon = t->drawn_lon = lon;
    t->lat = t->drawn_lat = lat;
    t->sog = knots * 1.852;
    t->cog = t->heading = cog;
    t->flags = flags;
    t->valid = 0x2 | 0x4 | 0x8 | 0x10;
    t->pixel_version = -1;
    t->report_time = 1780308000;
    t->country = 1 + mmsi % 200;
    commAisLock(&table);
    commAisInsertMMSI(&table, mmsi, t);
    table.flags |= 1;
    commAisUnlock(&table);
    return t;
  }
  void Frame(const char *name) {
    draw.Begin();
    ViewDrawOverlays(&draw.view, VIEW_OVERLAYS_FRAME | VIEW_OVERLAYS_LIVE, 0);
    cairo_surface_flush(draw.surface);
    EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(draw.surface, Shot(name).c_str()));
  }
};

}  // namespace

// The own ship after a replayed passage: hull symbol, course and heading lines with minute marks,
// set and drift, range circles with labels, and the recorded track behind her.
TEST(ShipScene, OwnShipWithTrackAndRangeCircles) {
  Scene sc(50000, 10.03, 54.0);
  sc.Passage(9.98, 53.985, 6, 60, 6, 900);
  EXPECT_GT(GTrackGetNumPoints(RWPMgrGetTrack(sc.loop.mgr, 0)), 6);
  sc.draw.Centre(sc.loop.loop->drawn.lon - 0.01, sc.loop.loop->drawn.lat - 0.004);
  sc.Frame("ownship.png");
  EXPECT_GT(CountColour(sc.draw.surface, 92), 20) << "course line";
  EXPECT_GT(CountColour(sc.draw.surface, 93), 20) << "heading line";
  EXPECT_GT(CountColour(sc.draw.surface, 88), 0) << "current track";
}

// 200 AIS targets with vectors, a few labelled, one in CPA alarm.
TEST(ShipScene, TwoHundredAisTargets) {
  Scene sc(50000, 10.0, 54.0);
  sc.loop.loop->flags |= SHIP_L_AIS;
  LoopRig::Fix(&sc.loop.loop->drawn, 10.0, 54.0, 11, 10, 1780308000);
  for (int i = 0; i < 200; i++) {
    double lon = 9.93 + 0.14 * ((i * 37) % 200) / 200.0, lat = 53.975 + 0.05 * ((i * 53) % 200) / 200.0;
    uint32_t flags = i % 7 == 0 ? 0x20 : i % 11 == 0 ? 0x10 : 0;
    ais_ship_st *t = sc.Target(211000000 + i, lon, lat, i % 11 == 0 ? 0 : 4 + i % 14, (i * 47) % 360, flags);
    if (i % 40 == 3) {
      snprintf(t->name, sizeof t->name, "VESSEL %d", i);
      t->local |= AIS_L_LABEL;
    }
    if (i == 100) {
      t->flags |= 0x1000;
      t->to_bow = 600;
      t->to_stern = 120;
      t->to_port = t->to_starboard = 20;
      t->valid |= 0x1;
      snprintf(t->name, sizeof t->name, "%s", "CPA ALARM");
      t->local |= AIS_L_LABEL;
    }
  }
  sc.Frame("ais200.png");
  EXPECT_GT(CountColour(sc.draw.surface, 102), 50) << "the target in CPA alarm";
  EXPECT_GT(CountColour(sc.draw.surface, 99), 200) << "ordinary targets";
}

// The anchor and its swing circle, the ship swinging inside it.
TEST(ShipScene, AnchorCircle) {
  Scene sc(10000, 10.0, 54.0);
  ship_view_st &s = sc.loop.loop->drawn;
  LoopRig::Fix(&s, 10.0008, 54.0007, 0.2, 200, 1780308000);
  s.anchor_lon = 10.0;
  s.anchor_lat = 54.0;
  s.anchor_radius = 150;
  s.bow = 10;
  s.stern = 2;
  sc.loop.loop->flags |= SHIP_L_ANCHOR;
  sc.Frame("anchor.png");
  EXPECT_GT(CountColour(sc.draw.surface, 97), 200) << "the swing circle";
}
