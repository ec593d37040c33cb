// The overlay scene that the overlay frame tests and the overlay benchmark draw: the settings,
// the chart symbol set, and AIS targets at pseudo-random places with vectors and some labels.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <functional>

#include "base/conf.h"
#include "routes/rwpdraw.h"
#include "ship/aisdraw.h"
#include "ship/aistable.h"
#include "ship/loop_rig.h"
#include "ship/shiploop.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/palette.h"

namespace ovlscene {

// The chart symbol set of the day palette, built once.
inline icon_set_st *Icons() {
  static icon_set_st *set = [] {
    S57IconsInit();
    icon_set_st *s = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    return S57IconSetInit(s, Palettes.palettes[0]) == 0 ? s : (icon_set_st *)nullptr;
  }();
  return set;
}

// Deterministic pseudo-random numbers in [0, 1).
struct Rand {
  uint64_t s;
  double operator()() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (double)(s >> 11) / 9007199254740992.0;
  }
};

// The drawing settings of the scene: symbols, knots, 5-minute vectors, true courses, the
// default route labels.
inline void Settings(conf_st *conf) {
  conf->icons = Icons();
  conf->speed_unit = 3;
  conf->vector_minutes = 5;
  conf->course_unit = 1;
  conf->display_flags |= RWP_LABEL_CURRENT | RWP_LABEL_QUICK;
}

// Starts the table with the settings and hangs it into the loop with AIS switched on.
inline void AttachAis(LoopRig *loop, ais_table_st *table, conf_st *conf) {
  commAisInit(table, conf);
  loop->loop->ais = table;
  loop->loop->flags |= SHIP_L_AIS;
}

// count targets with MMSIs from mmsi0, placed by place(u, v) from two random numbers, speeds
// sog0 + sog_span x a random number, random courses (heading alike), every sailing_every-th
// under sail and every label_every-th named by name_fmt and labelled (0: none).
struct Targets {
  uint32_t mmsi0;
  int count;
  double sog0, sog_span;
  int sailing_every, label_every;
  const char *name_fmt;
};

inline void AddTargets(ais_table_st *table, const Targets &spec, Rand &r,
                       const std::function<void(double u, double v, double *lon, double *lat)> &place) {
  for (int i = 0; i < spec.count; i++) {
    ais_ship_st *t = (ais_ship_st *)calloc(1, sizeof(ais_ship_st));
    t->mmsi = spec.mmsi0 + i;
    double u = r(), v = r();
    place(u, v, &t->lon, &t->lat);
    t->drawn_lon = t->lon;
    t->drawn_lat = t->lat;
    t->sog = spec.sog0 + spec.sog_span * r();
    t->cog = t->heading = 360 * r();
    t->valid = 0x2 | 0x4 | 0x8 | 0x10;
    t->flags = spec.sailing_every && i % spec.sailing_every == 0 ? 0x20 : 0;
    t->pixel_version = -1;
    t->report_time = 1780308000;
    if (spec.label_every && i % spec.label_every == 0) {
      snprintf(t->name, sizeof t->name, spec.name_fmt, i);
      t->local |= AIS_L_LABEL;
    }
    commAisInsertMMSI(table, t->mmsi, t);
  }
  table->flags |= 1;
}

}  // namespace ovlscene
