// nv-chartedit: runs a script of pointer operations of editing on the chart over the view and a GPX file, prints each result and saves the routes file.
//
//   nv-chartedit [--gpx IN.gpx] [--center LAT,LON] [--scale DENOMINATOR] [--size WxH] SCRIPT OUT.dat
//
// The view is set up as nv-render sets it (the built-in world map, default 0,0 at 1:50,000,000,
// 1024 x 768); the waypoints, routes and tracks of IN.gpx go into the route manager, every
// waypoint shown; the overlays are drawn once, so that projection stamps and pixel positions are
// current. Then SCRIPT runs, one operation a line, x and y in view pixels, OPTS and MODE decimal
// or 0x hex; blank lines and lines starting with '#' are skipped:
//   wpt-find X Y | wpt-activate X Y OPTS | wpt-move X Y | wpt-add X Y OPTS |
//   route-find X Y OPTS | route-activate X Y OPTS | route-add X Y | route-move X Y | mark X Y |
//   pause-wpt MODE | pause-route MODE | draw
// After each line one JSON line: {"line": N, "op": OP, "rc": R, "wpt": NAME|null, "wpt_state":
// "none"|"moving"|"held", "route": NUMBER|null, "point": N, "kind": K|null, "lon": X|null, "lat":
// Y|null, "mark": [LON, LAT]|null}. rc is the operation's result (null where it has none; for
// route-find the number of the point found, null for none); wpt names the waypoint found by
// wpt-find, else the current waypoint; route and point are the current route and point; kind,
// lon and lat are route-find's outputs, or the position of the waypoint wpt-find found. A bad
// line prints {"line": N, "error": TEXT} and the run goes on. At the end the routes file OUT.dat
// is saved (its tracks beside it as OUT.dat.tracks). Exit status 0; 1 for bad usage or a bad
// script line; 2 when a step fails.
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cairo.h>

#include <string>

#include "base/conf.h"
#include "base/files.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "routes/gpx.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "routes/rwpedit.h"
#include "routes/rwpfile.h"
#include "s57/s57cell.h"
#include "s57/s57kind.h"
#include "tools/common/toolview.h"

#define MAX_LINE 4096

static void usage(void) {
  fprintf(stderr,
          "usage: nv-chartedit [--gpx IN.gpx] [--center LAT,LON] [--scale DENOMINATOR] [--size WxH] SCRIPT OUT.dat\n");
}

static void json_str(const char *s) {
  putchar('"');
  for (const unsigned char *p = (const unsigned char *)(s ? s : ""); *p; p++) {
    if (*p == '"' || *p == '\\')
      printf("\\%c", *p);
    else if (*p < 0x20)
      printf("\\u%04x", *p);
    else
      putchar(*p);
  }
  putchar('"');
}

static void json_num(double v) {
  if (isfinite(v))
    printf("%.9f", v);
  else
    printf("null");
}

// Draws the overlays over the view's surface as a frame does: stamps and pixel positions follow.
static int draw_overlays(view_st *view, rtwpmgr_st *mgr) {
  if (!view->surface) return RC_BAD_ARGUMENT;
  S57ViewSetEnvelope(view);
  view->cr = cairo_create(view->surface);
  int rc = RWPMgrDraw(mgr, view);
  cairo_destroy(view->cr);
  view->cr = nullptr;
  return rc;
}

// One whole number of the line (decimal or 0x hex, within int32); false when there is none.
static bool next_int(char **p, int *out) {
  char *s = *p;
  while (*s == ' ' || *s == '\t') s++;
  if (!*s) return false;
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(s, &end, 0);
  if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX || (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n'))
    return false;
  *out = (int)v;
  *p = end;
  return true;
}

static bool at_end(char *p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  return *p == 0;
}

struct op_st {
  const char *name;
  int args;  // whole numbers after the name
};

static const op_st kOps[] = {
    {"wpt-find", 2},   {"wpt-activate", 3},   {"wpt-move", 2},  {"wpt-add", 3},  {"route-find", 3},
    {"route-activate", 3}, {"route-add", 2}, {"route-move", 2}, {"mark", 2},     {"pause-wpt", 1},
    {"pause-route", 1}, {"draw", 0},
};

// Runs one operation; prints its JSON line.
static void run_op(view_st *view, rtwpmgr_st *mgr, int line, const char *op, const int *a) {
  bool has_rc = false;
  long long rc = 0;
  wpoint_st *found = nullptr;
  int kind = -1;
  double lon = NAN, lat = NAN;
  bool found_op = false;
  if (!strcmp(op, "wpt-find")) {
    found_op = true;
    found = RWPMgrWaypointFindXY(view, mgr, a[0], a[1]);
    if (found) lon = found->lon, lat = found->lat;
  } else if (!strcmp(op, "wpt-activate")) {
    has_rc = true, rc = RWPMgrWaypointActivateXY(view, mgr, a[0], a[1], a[2]);
  } else if (!strcmp(op, "wpt-move")) {
    RWPMgrWaypointMoveXY(view, mgr, a[0], a[1]);
  } else if (!strcmp(op, "wpt-add")) {
    has_rc = true, rc = RWPMgrWaypointAddXY(view, mgr, a[0], a[1], a[2]);
  } else if (!strcmp(op, "route-find")) {
    rtpoint_st *p = RWPMgrRouteFindXY(view, mgr, a[0], a[1], &kind, &lon, &lat, a[2]);
    if (p) has_rc = true, rc = p->number;
    else kind = -1, lon = lat = NAN;
  } else if (!strcmp(op, "route-activate")) {
    RWPMgrRouteActivateXY(view, mgr, a[0], a[1], a[2]);
  } else if (!strcmp(op, "route-add")) {
    RWPMgrRouteAddXY(view, mgr, a[0], a[1]);
  } else if (!strcmp(op, "route-move")) {
    RWPMgrRouteMoveXY(view, mgr, a[0], a[1]);
  } else if (!strcmp(op, "mark")) {
    has_rc = true, rc = RWPMgrMarkActivateXY(view, mgr, a[0], a[1]);
  } else if (!strcmp(op, "pause-wpt")) {
    RWPMgrWaypointPause(mgr, a[0]);
  } else if (!strcmp(op, "pause-route")) {
    RWPMgrRoutePause(mgr, a[0]);
  } else if (!strcmp(op, "draw")) {
    has_rc = true, rc = draw_overlays(view, mgr);
  }
  printf("{\"line\": %d, \"op\": ", line);
  json_str(op);
  printf(", \"rc\": ");
  if (has_rc)
    printf("%lld", rc);
  else
    printf("null");
  wpoint_st *w = found_op ? found : mgr->cur_wpt;
  printf(", \"wpt\": ");
  if (w)
    json_str(w->name);
  else
    printf("null");
  const char *state = !mgr->cur_wpt ? "none" : (mgr->cur_wpt->flags & WPT_F_HELD) ? "held" : "moving";
  printf(", \"wpt_state\": \"%s\", \"route\": ", state);
  if (mgr->cur_route)
    printf("%d", mgr->cur_route->number);
  else
    printf("null");
  printf(", \"point\": %d, \"kind\": ", mgr->cur_point);
  if (kind >= 0)
    printf("%d", kind);
  else
    printf("null");
  printf(", \"lon\": ");
  json_num(lon);
  printf(", \"lat\": ");
  json_num(lat);
  printf(", \"mark\": ");
  if (mgr->mark_flags & RWP_MARK_SET) {
    printf("[");
    json_num(mgr->mark_lon);
    printf(", ");
    json_num(mgr->mark_lat);
    printf("]");
  } else {
    printf("null");
  }
  printf("}\n");
}

static void bad_line(int line, const char *text) {
  printf("{\"line\": %d, \"error\": ", line);
  json_str(text);
  printf("}\n");
}

// Runs the script; the number of bad lines, or RC_BAD_ARGUMENT when it cannot be read.
static int run_script(view_st *view, rtwpmgr_st *mgr, const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return RC_BAD_ARGUMENT;
  char buf[MAX_LINE + 2];
  int line = 0, bad = 0;
  while (fgets(buf, sizeof buf, f)) {
    line++;
    size_t n = strlen(buf);
    if (n > MAX_LINE && buf[n - 1] != '\n') {
      // Too long: the rest of the line is skipped.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
      bad_line(line, "line too long"), bad++;
      continue;
    }
    char *p = buf;
    while (*p == ' ' || *p == '\t') p++;
    if (at_end(p) || *p == '#') continue;
    char *q = p;
    while (*q && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n') q++;
    std::string op(p, (size_t)(q - p));
    const op_st *o = nullptr;
    for (const op_st &k : kOps)
      if (op == k.name) o = &k;
    if (!o) {
      bad_line(line, "unknown operation"), bad++;
      continue;
    }
    int a[3] = {0, 0, 0};
    bool ok = true;
    for (int i = 0; i < o->args && ok; i++) ok = next_int(&q, &a[i]);
    if (!ok || !at_end(q)) {
      bad_line(line, "bad arguments"), bad++;
      continue;
    }
    run_op(view, mgr, line, o->name, a);
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  fflush(stdout);
  return failed ? RC_BAD_ARGUMENT : bad;
}

int main(int argc, char **argv) {
  const char *gpx = nullptr, *script = nullptr, *out = nullptr;
  double lat = 0, lon = 0;
  int scale = TOOL_VIEW_SCALE, width = TOOL_VIEW_WIDTH, height = TOOL_VIEW_HEIGHT;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    bool more = i + 1 < argc;
    if (!strcmp(a, "--gpx") && more) {
      gpx = argv[++i];
    } else if (!strcmp(a, "--center") && more) {
      if (sscanf(argv[++i], "%lf,%lf", &lat, &lon) != 2 || !isfinite(lat) || !isfinite(lon) || fabs(lat) > 90 ||
          fabs(lon) > 180)
        return usage(), 1;
    } else if (!strcmp(a, "--scale") && more) {
      scale = atoi(argv[++i]);
      if (scale <= 0) return usage(), 1;
    } else if (!strcmp(a, "--size") && more) {
      if (sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 20000 ||
          height > 20000)
        return usage(), 1;
    } else if (a[0] == '-' || (script && out)) {
      return usage(), 1;
    } else if (!script) {
      script = a;
    } else {
      out = a;
    }
  }
  if (!script || !out) return usage(), 1;

  char tmpl[] = "/tmp/nv-chartedit-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("nv-chartedit: temporary settings folder");
    return 2;
  }
  std::string home = tmpl;
  int status = 2, bad = 0, rc;
  conf_st *conf = (conf_st *)calloc(1, sizeof(conf_st));
  grid_st *grid = (grid_st *)calloc(1, sizeof(grid_st));
  cell_mgr_st *db = (cell_mgr_st *)calloc(1, sizeof(cell_mgr_st));
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  rtwpmgr_st *mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  icon_set_st *icons = nullptr;
  bool s57 = false, mgr_init = false, started = false;
  if (!conf || !grid || !db || !loader || !view || !mgr) {
    fprintf(stderr, "nv-chartedit: no memory\n");
    goto done;
  }
  if (S57Init(NV_RESOURCE_DIR) != 0) {
    fprintf(stderr, "nv-chartedit: palettes, fonts, symbols or the vector chart tables cannot be set up (resources %s)\n",
            NV_RESOURCE_DIR);
    goto done;
  }
  s57 = true;
  if (ToolViewSettings(conf, grid, &icons, 0, width, height, nullptr) != 0) {
    fprintf(stderr, "nv-chartedit: no memory for the settings\n");
    goto done;
  }
  conf->display_flags |= RWP_LABEL_ALL;
  if (RWPMgrInit(mgr, conf) != 0) {
    fprintf(stderr, "nv-chartedit: no memory for the routes\n");
    goto done;
  }
  mgr_init = true;
  if (gpx) {
    int skipped = 0;
    rc = RWPMgrLoadFile2(mgr, gpx, RWP_FILE_ROUTES_GPX, &skipped);
    if (rc <= 0) {
      fprintf(stderr, "nv-chartedit: %s cannot be read as GPX (%d)\n", gpx, rc);
      goto done;
    }
    for (int i = 0; i < mgr->nwpts; i++)
      if (mgr->wpts[i]) mgr->wpts[i]->flags |= WPT_F_DRAW;
    fprintf(stderr, "nv-chartedit: %s: %d waypoints, %d routes (%d entries without a position)\n", gpx, mgr->nwpts,
            mgr->nroutes, skipped);
  }
  S57RegisterChartKind();
  CellMgrInit(db, conf, grid);  // the world map alone
  if (ToolViewStart("nv-chartedit", loader, view, db, grid, conf, width, height) != 0) goto done;
  started = true;
  RWPMgrRegisterOverlay(mgr, view, loader);
  rc = viewTransformCenterLL2(view, scale, 0, 1, 0, VIEW_DRAW_NOWAIT, lon, lat, 0.5, 0.5);
  if (rc != 0 && rc != RC_NOT_FOUND && rc != RC_PROTECTED) {
    fprintf(stderr, "nv-chartedit: the view cannot be moved (%d)\n", rc);
    goto done;
  }
  if (draw_overlays(view, mgr) != 0) {
    fprintf(stderr, "nv-chartedit: the overlays cannot be drawn\n");
    goto done;
  }
  bad = run_script(view, mgr, script);
  if (bad < 0) {
    fprintf(stderr, "nv-chartedit: %s cannot be read\n", script);
    goto done;
  }
  mgr->route_path = strdup(out);
  mgr->track_path = strdup((std::string(out) + ".tracks").c_str());
  if (!mgr->route_path || !mgr->track_path || (rc = RWPMgrSave(mgr)) != 0 || (rc = RWPMgrSaveTracks(mgr)) != 0) {
    fprintf(stderr, "nv-chartedit: %s cannot be saved\n", out);
    goto done;
  }
  status = bad ? 1 : 0;

done:
  if (started) {
    ViewOverlayUnregister(view, RWP_OVERLAY);
    LoaderOverlayUnregister(loader, RWP_OVERLAY);
  }
  if (conf && grid && db && loader && view) ToolViewFree(view, loader, db, conf, icons);
  if (mgr_init) RWPMgrFree(mgr);
  free(mgr);
  free(view);
  free(loader);
  free(db);
  free(grid);
  free(conf);
  if (s57) S57Cleanup();
  misc_rmdir(home.c_str());
  return status;
}
