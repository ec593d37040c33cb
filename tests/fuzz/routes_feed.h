// The fuzz targets of the route side: the input written to a file of the process's own scratch
// folder and read by the importer or the record-file readers into a fresh manager; seeds made
// by the program's own writers; the rules what was read keeps.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz.h"
#include "fuzz/scratch.h"
#include "routes/gpx.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwp_fixture.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "support/testutil.h"

namespace nvfuzz {

// Everything the manager holds is on the globe and every track length is a number.
inline void CheckManager(rtwpmgr_st *mgr) {
  for (int i = 0; i < mgr->nwpts; i++) {
    wpoint_st *w = mgr->wpts[i];
    if (w) NVFuzzCheck(fabs(w->lat) <= 90 && fabs(w->lon) <= 180, "a waypoint is on the globe");
  }
  for (int i = 0; i < mgr->nroutes; i++) {
    route_st *r = mgr->routes[i];
    for (rtpoint_st *p = r ? r->head : nullptr; p; p = p->next)
      NVFuzzCheck(fabs(p->lat) <= 90 && fabs(p->lon) <= 180, "a route point is on the globe");
  }
  for (int i = 0; i < RWPMgrGetNumTracks(mgr); i++) {
    track_st *t = RWPMgrGetTrack(mgr, i);
    if (t) NVFuzzCheck(isfinite(t->distance) && isfinite(t->dist_before), "a track length is a number");
  }
}

// A manager with tagged waypoints, a route across the date line through one of them and a track.
inline void FillManager(rtwpmgr_st *mgr) {
  wpoint_st *a = RWPMgrWaypointAdd(mgr, 175, 10), *b = RWPMgrWaypointAdd(mgr, -175, 12);
  RWPMgrWaypointAdd(mgr, 180, -90);
  GWptAddTag(mgr, a, "Fuel", 0);
  GWptSetText(a, 1, "Alpha & <Omega>");
  int s = RWPMgrAddRoute(mgr);
  route_st *r = RWPMgrGetRoute(mgr, s);
  GRouteAppendPointLL(r, a->lon, a->lat);
  GRouteAppendPointLL(r, b->lon, b->lat);
  GRouteAppendPointLL(r, -170, 14);
  GRoutePoint2WP(r, 0, a->slot);
  GWptAddRP(a, s, 0);
  track_st *t = RWPMgrGetTrack(mgr, 0);
  for (int i = 0; i < 6; i++) GTrackAppendPoint(t, TP_REC, 1700000000 + i * 60, 179.8 + i * 0.1 - (i > 1 ? 360 : 0), 5 + i);
}

// The bytes of a file the manager's writer makes (write is given the manager and a path).
template <typename W>
std::string Written(const char *name, W write) {
  RwpFixture f(true);
  FillManager(f.mgr);
  std::string p = Scratch() + "/" + name, bytes;
  write(f.mgr, p);
  nvtest::ReadFile(p, &bytes);
  return bytes;
}

}  // namespace nvfuzz
