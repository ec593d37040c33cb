// An own-ship loop record set up by hand for the drawing and track tests: settings, a route
// manager, both ship pictures with their locks and validity bitmaps, no thread and no exchange.
#pragma once

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "base/conf.h"
#include "base/misc.h"
#include "routes/rtwpmgr.h"
#include "ship/shiploop.h"

struct LoopRig {
  conf_st *conf = nullptr;
  rtwpmgr_st *mgr = nullptr;
  ship_loop_st *loop = nullptr;

  explicit LoopRig(conf_st *settings = nullptr) {
    conf = settings ? settings : (conf_st *)calloc(1, sizeof(conf_st));
    own_conf = settings == nullptr;
    if (own_conf) {
      conf->ticks_per_second = 5;
      conf->track_level = 3;
      conf->track_ticks = 100;
      conf->track_save_points = 40;
      conf->track_save_ticks = 1500;
      conf->lat_limit = 85;
      conf->distance_unit = 1;
      conf->vector_minutes = 5;
    }
    mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    RWPMgrInit(mgr, conf);
    loop = (ship_loop_st *)calloc(1, sizeof(ship_loop_st));
    for (ship_view_st *v : {&loop->received, &loop->drawn}) {
      pthread_mutex_init(&v->mutex, nullptr);
      bm_init(&v->valid, SHIP_V_ITEMS);
      v->lat = v->lon = -1000.0;
      v->anchor_lat = v->anchor_lon = -1000.0;
      v->active = -1;
      v->routes = mgr;
    }
    loop->conf = conf;
    loop->flags = SHIP_L_ON;
  }
  ~LoopRig() {
    for (ship_view_st *v : {&loop->received, &loop->drawn}) {
      bm_free(&v->valid);
      pthread_mutex_destroy(&v->mutex);
    }
    free(loop->rings.pic);
    free(loop);
    RWPMgrFree(mgr);
    free(mgr);
    if (own_conf) free(conf);
  }
  LoopRig(const LoopRig &) = delete;
  LoopRig &operator=(const LoopRig &) = delete;

  // Puts a fix into a picture with its validity bits.
  static void Fix(ship_view_st *v, double lon, double lat, double sog, double cog, int64_t time) {
    v->lon = lon;
    v->lat = lat;
    v->sog = sog;
    v->cog = cog;
    v->time = time;
    bm_bit_set(&v->valid, SHIP_V_POS);
    bm_bit_set(&v->valid, SHIP_V_SOG);
    bm_bit_set(&v->valid, SHIP_V_COG);
    bm_bit_set(&v->valid, SHIP_V_TIME);
  }

 private:
  bool own_conf = false;
};
