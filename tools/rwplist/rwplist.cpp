// nv-rwplist: the route manager's rows of a route file as JSON lines, in the order the window shows them.
//   nv-rwplist [--units FILE] routes IN.dat             {"row", "slot", "text"}
//   nv-rwplist [--units FILE] points IN.dat SLOT        {"row", "data", "cells": [8]}
//   nv-rwplist [--units FILE] tags IN.dat               {"row", "text", "name"}
//   nv-rwplist [--units FILE] waypoints IN.dat TAG [COL [desc]]   {"row", "cells": [4]}
//   nv-rwplist [--units FILE] tracks IN.dat             {"row", "text", "distance", "time"}
//   nv-rwplist [--units FILE] trackpoints IN.dat INDEX  {"distance", "time"}, then {"row", "index", "cells": [5]}
// The track file is IN.dat.tracks (as nv-gpx import writes it). COL is a header clicked once
// ("desc": twice). Failures print the negative code and exit with status 1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/magvar.h"
#include "routes/records.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "tools/common/jsonout.h"
#include "tools/common/toolunits.h"
#include "uirules/rwprows.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: nv-rwplist [--units FILE] routes|tags|tracks IN.dat\n"
          "       nv-rwplist [--units FILE] points IN.dat SLOT\n"
          "       nv-rwplist [--units FILE] waypoints IN.dat TAG [COL [desc]]\n"
          "       nv-rwplist [--units FILE] trackpoints IN.dat INDEX\n");
  printf("-1\n");
  return 2;
}

int fail(const char *what, int rc) {
  fprintf(stderr, "nv-rwplist: %s: %d\n", what, rc);
  printf("%d\n", rc);
  return 1;
}

// A whole decimal number; false for anything else.
bool number(const char *s, long *out) {
  if (!s || !*s) return false;
  char *end = nullptr;
  long v = strtol(s, &end, 10);
  if (*end) return false;
  *out = v;
  return true;
}

std::string cells(const std::string *c, int n) {
  std::string s = "[";
  for (int i = 0; i < n; i++) s += (i ? ", " : "") + ToolJsonStr(c[i]);
  return s + "]";
}

}  // namespace

int main(int argc, char **argv) {
  const char *units = nullptr;
  int a = 1;
  if (a + 1 < argc && strcmp(argv[a], "--units") == 0) {
    units = argv[a + 1];
    a += 2;
  }
  if (argc - a < 2) return usage();
  const char *cmd = argv[a], *in = argv[a + 1];
  std::vector<const char *> rest(argv + a + 2, argv + argc);
  static conf_st conf;
  int rc = ToolLoadUnits(&conf, units);
  if (rc != 0) return fail("units", rc);
  geomag_init();
  rtwpmgr_st *mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  if (!mgr || RWPMgrInit(mgr, &conf) != 0) {
    free(mgr);
    return fail("init", -9);
  }
  rc = RWPMgrLoad(mgr, in);
  if (rc == 0) {
    std::string t = std::string(in) + ".tracks";
    int rt = RWPMgrLoadTracks(mgr, t.c_str());
    if (rt != 0 && rt != -12) rc = rt;
  }
  if (rc != 0) {
    RWPMgrFree(mgr);
    free(mgr);
    return fail("load", rc);
  }
  int status = 0;
  if (strcmp(cmd, "routes") == 0 && rest.empty()) {
    std::vector<int> order = RwpRouteOrder(mgr);
    for (size_t i = 0; i < order.size(); i++)
      printf("{\"row\": %zu, \"slot\": %d, \"text\": %s}\n", i, order[i],
             ToolJsonStr(RwpRouteRowText(RWPMgrGetRoute(mgr, order[i]))).c_str());
  } else if (strcmp(cmd, "points") == 0 && rest.size() == 1) {
    long slot = 0;
    route_st *r = number(rest[0], &slot) && slot >= 0 && slot < 1000000 ? RWPMgrGetRoute(mgr, (int)slot) : nullptr;
    if (!r) {
      status = fail("no such route", -12);
    } else {
      int row = 0;
      for (rtpoint_st *p = r->head; p; p = p->next, row++) {
        std::string c[8];
        long data = 0;
        RwpRoutePointCells(mgr, &conf, r, p, c, &data);
        printf("{\"row\": %d, \"data\": %ld, \"cells\": %s}\n", row, data, cells(c, 8).c_str());
      }
      printf("{\"distance\": %s}\n", ToolJsonStr(RwpRouteDistance(&conf, r)).c_str());
    }
  } else if (strcmp(cmd, "tags") == 0 && rest.empty()) {
    std::vector<wtag_st *> tags = RwpTagOrder(mgr);
    for (size_t i = 0; i < tags.size(); i++)
      printf("{\"row\": %zu, \"text\": %s, \"name\": %s}\n", i, ToolJsonStr(RwpTagEntry(tags[i])).c_str(),
             ToolJsonStr(tags[i]->name ? tags[i]->name : "").c_str());
  } else if (strcmp(cmd, "waypoints") == 0 && rest.size() >= 1 && rest.size() <= 3) {
    long col = -1;
    bool desc = rest.size() == 3 && strcmp(rest[2], "desc") == 0;
    if ((rest.size() >= 2 && (!number(rest[1], &col) || col < 0 || col > 3)) || (rest.size() == 3 && !desc)) {
      status = fail("column", -1);
    } else {
      std::vector<uint32_t> slots = RwpTagSlots(mgr, rest[0]);
      rwp_wsort_st state = {-1, 0};
      int use = RwpWptSortColumn(&state, 0, true);  // a refresh: by name until a header is clicked
      if (col >= 0) use = RwpWptSortColumn(&state, (int)col, false);
      if (desc) use = RwpWptSortColumn(&state, (int)col, false);
      if (use >= 0) RwpWptSort(mgr, slots.data(), (int)slots.size(), use, state.desc);
      for (size_t i = 0; i < slots.size(); i++) {
        std::string c[4];
        RwpWptCells(mgr, &conf, slots[i], c);
        printf("{\"row\": %zu, \"cells\": %s}\n", i, cells(c, 4).c_str());
      }
    }
  } else if (strcmp(cmd, "tracks") == 0 && rest.empty()) {
    int n = RWPMgrGetNumTracks(mgr);
    for (int i = 0; i < n; i++) {
      track_st *t = RWPMgrGetTrack(mgr, i);
      if (!t) continue;
      printf("{\"row\": %d, \"text\": %s, \"distance\": %s, \"time\": %s}\n", i, ToolJsonStr(RwpTrackRowText(t)).c_str(),
             ToolJsonStr(RwpTrackDistance(&conf, t)).c_str(), ToolJsonStr(RwpTrackTime(t)).c_str());
    }
  } else if (strcmp(cmd, "trackpoints") == 0 && rest.size() == 1) {
    long index = 0;
    track_st *t = number(rest[0], &index) && index >= 0 && index < 100000000 ? RWPMgrGetTrack(mgr, (int)index) : nullptr;
    if (!t) {
      status = fail("no such track", -12);
    } else {
      printf("{\"distance\": %s, \"time\": %s}\n", ToolJsonStr(RwpTrackDistance(&conf, t)).c_str(),
             ToolJsonStr(RwpTrackTime(t)).c_str());
      std::vector<int32_t> idx = RwpTrackPointIndexes(t);
      for (size_t i = 0; i < idx.size(); i++) {
        std::string c[5];
        RwpTrackPointCells(&conf, t, idx[i], c);
        printf("{\"row\": %zu, \"index\": %d, \"cells\": %s}\n", i, idx[i], cells(c, 5).c_str());
      }
    }
  } else {
    RWPMgrFree(mgr);
    free(mgr);
    return usage();
  }
  if (fflush(stdout) != 0) status = fail("write", -18);
  RWPMgrFree(mgr);
  free(mgr);
  return status;
}
