// A manager with its settings for the route tests, freed when it goes out of scope.
#pragma once

#include <stdlib.h>

#include "routes/records.h"
#include "routes/rtwpmgr.h"
#include "base/conf.h"

struct RwpFixture {
  conf_st conf{};
  rtwpmgr_st *mgr = nullptr;
  explicit RwpFixture(bool great_circle = false) {
    conf.lat_limit = 75;
    conf.gc_step = 5;
    conf.option_flags = great_circle ? CONF_OF_GREAT_CIRCLE : 0;
    mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    RWPMgrInit(mgr, &conf);
  }
  ~RwpFixture() {
    RWPMgrFree(mgr);
    free(mgr);
  }
  RwpFixture(const RwpFixture &) = delete;
  RwpFixture &operator=(const RwpFixture &) = delete;
};
