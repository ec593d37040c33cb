// nv-render: draws the chart view of a folder of charts through the program's export, with the north rose and scale bar, into a PNG or PDF file.
//
//   nv-render --charts DIR [--center LAT,LON] [--scale DENOMINATOR] [--rotate DEGREES]
//             [--size WxH] [--palette day|dusk|night|traditional] [--gpx FILE]
//             [--nmea FILE [--follow ROUTE]] OUT.png|OUT.pdf
//
// Sets up a chart database in a temporary settings folder (its chart index, image index and
// converted-chart folder "cc" live there), adds every chart file below DIR (folder import) and
// every PNG or JPEG picture with a reference file beside it as an image chart, puts the view on
// the centre (default: the middle of all charts) at the scale (default: the most detailed chart's
// scale) and rotation, draws the view's export picture, the rose and scale bar of the view over
// it, and writes OUT: a PNG picture, or a PDF page of W x H points holding the picture.
// Vector cells (".000") are drawn like raster charts; the built-in world map lies under all of
// them, and a folder without charts shows the world map alone (default 0,0 at 1:50,000,000).
// "dusk" is the traditional palette. --gpx draws the waypoints, routes and tracks of a GPX file
// over the charts (then --charts may be left out; the view's default centre and scale fit the
// file's content). Exit status 0 on success, 1 for bad usage, 2 when a step fails.
// --nmea replays a file of NMEA sentences (one a line, the clock following the data's time)
// through the instrument side, the ship-data exchange and the own-ship loop, five timer ticks per
// second of data, so that the own ship, its recorded track and the AIS targets are drawn as the
// program would show them at the end of the file; --follow names a route of the --gpx file (or
// its number, from 1) that the instrument side follows, sending APB, RMB, RTE and WPL, counted on
// standard error.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/magvar.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/export.h"
#include "charts/grid.h"
#include "charts/imgchart.h"
#include "charts/loader.h"
#include "charts/picture.h"
#include "charts/selector.h"
#include "charts/view.h"
#include "routes/gpx.h"
#include "routes/navroute.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpdraw.h"
#include "routes/track.h"
#include "base/conf.h"
#include "charts/celltype.h"
#include "s57/s57cell.h"
#include "s57/s57kind.h"
#include "ship/aisdraw.h"
#include "ship/shipdraw.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "gps/ais.h"
#include "ship/aistable.h"
#include "gps/cport.h"
#include "gps/calc.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmead.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/shipcom.h"
#include "ship/shiploop.h"
#include "tools/common/toolview.h"
#include "tools/common/toolroute.h"

static void usage(void) {
  fprintf(stderr,
          "usage: nv-render --charts DIR [--center LAT,LON] [--scale DENOMINATOR] [--rotate DEGREES]\n"
          "                 [--size WxH] [--palette day|dusk|night|traditional] [--gpx FILE]\n"
          "                 [--nmea FILE [--follow ROUTE]] OUT.png|OUT.pdf\n");
}

static bool ends_with(const char *s, const char *suffix) {
  size_t n = strlen(s), k = strlen(suffix);
  return n >= k && strcasecmp(s + n - k, suffix) == 0;
}

struct out_file_st {
  FILE *f;
  int failed;
};

static cairo_status_t out_write(void *closure, const unsigned char *data, unsigned int length) {
  out_file_st *o = (out_file_st *)closure;
  if (o->failed || fwrite(data, 1, length, o->f) != length) {
    o->failed = 1;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Writes the picture to path as PNG or as a PDF page of its size in points. 0 or RC_FILE.
static int write_picture(cairo_surface_t *pic, const char *path, bool pdf) {
  out_file_st o = {fopen(path, "wb"), 0};
  if (!o.f) return RC_FILE;
  cairo_status_t st;
  if (!pdf) {
    st = PictureWritePng(pic, o.f) == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  } else {
    cairo_surface_t *doc = cairo_pdf_surface_create_for_stream(out_write, &o, cairo_image_surface_get_width(pic),
                                                               cairo_image_surface_get_height(pic));
    cairo_t *cr = cairo_create(doc);
    cairo_set_source_surface(cr, pic, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_finish(doc);
    st = cairo_surface_status(doc);
    cairo_surface_destroy(doc);
  }
  bool bad = st != CAIRO_STATUS_SUCCESS || o.failed || fflush(o.f) != 0 || ferror(o.f);
  if (fclose(o.f) != 0) bad = true;
  return bad ? RC_FILE : 0;
}

// Adds every picture below dir that has a reference file beside it; returns how many.
static int add_images(cell_mgr_st *db, const char *dir) {
  static const char *const suffixes[] = {".png", ".jpg", ".jpeg", nullptr};
  char **list = nullptr;
  int count = 0, added = 0;
  if (misc_findfiles(dir, &list, &count, suffixes, nullptr, 0) != 0 && !list) return 0;
  for (int i = 0; list && list[i]; i++) {
    img_ref_list_st refs = {nullptr, 0};
    gt_line_st outline{};
    if (ImgLoadRefs(list[i], &refs, &outline) != 0) continue;
    free(refs.refs);
    int rc = CellMgrAddImage(db, list[i], nullptr, nullptr, nullptr, nullptr);
    if (rc == 0)
      added++;
    else
      fprintf(stderr, "nv-render: image %s not added (%d)\n", list[i], rc);
  }
  for (int i = 0; list && list[i]; i++) free(list[i]);
  free(list);
  return added;
}

static void merge_lon_lat(gt_envelope_st *box, double lon, double lat) {
  if (!isfinite(lon) || !isfinite(lat) || fabs(lat) > 90 || fabs(lon) > 360) return;
  if (lon < box->minx) box->minx = lon;
  if (lon > box->maxx) box->maxx = lon;
  if (lat < box->miny) box->miny = lat;
  if (lat > box->maxy) box->maxy = lat;
}

// Loads the GPX file into a new route manager and marks every waypoint to be drawn; box gets the
// content's extent (longitudes in 0..360 when the content lies across the date line). 0 or 2.
static int load_gpx(conf_st *conf, const char *path, rtwpmgr_st **out, gt_envelope_st *box) {
  rtwpmgr_st *mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  if (!mgr || RWPMgrInit(mgr, conf) != 0) {
    free(mgr);
    fprintf(stderr, "nv-render: no memory for the routes\n");
    return 2;
  }
  *out = mgr;
  int skipped = 0;
  int rc = RWPMgrLoadFile2(mgr, path, RWP_FILE_ROUTES_GPX, &skipped);
  if (rc <= 0) {
    fprintf(stderr, "nv-render: %s cannot be read as GPX (%d)\n", path, rc);
    return 2;
  }
  std::vector<double> lons, lats;
  for (int i = 0; i < mgr->nwpts; i++) {
    wpoint_st *w = mgr->wpts[i];
    if (!w) continue;
    w->flags |= WPT_F_DRAW;
    lons.push_back(w->lon), lats.push_back(w->lat);
  }
  for (int i = 0; i < mgr->nroutes; i++)
    for (rtpoint_st *p = mgr->routes[i] ? mgr->routes[i]->head : nullptr; p; p = p->next)
      lons.push_back(p->lon), lats.push_back(p->lat);
  for (int i = 0; i < mgr->ntracks; i++)
    for (int k = 0; k < GTrackGetNumPoints(mgr->tracks[i]); k++) {
      tpoint_st *p = GTrackGetPoint(mgr->tracks[i], k);
      if ((p->flags & TP_KIND_MASK) == TP_BREAK) continue;
      lons.push_back(p->lon), lats.push_back(p->lat);
    }
  gt_envelope_st plain = *box, east = *box;
  for (size_t i = 0; i < lons.size(); i++) {
    merge_lon_lat(&plain, lons[i], lats[i]);
    merge_lon_lat(&east, lons[i] < 0 ? lons[i] + 360 : lons[i], lats[i]);
  }
  *box = (east.maxx - east.minx) < (plain.maxx - plain.minx) ? east : plain;
  fprintf(stderr, "nv-render: %s: %d waypoints, %d routes, %d tracks (%d entries without a position)\n", path,
          mgr->nwpts, mgr->nroutes, mgr->ntracks, skipped);
  return 0;
}

// ---- NMEA replay (--nmea, --follow)

// The instrument side, the exchange and the chart side's loop, driven tick by tick.
struct replay_st {
  nmea_conf_st nconf;
  comm_mgr_st ports;
  ship_st ship;
  ais_mgr_st ais;
  shipcom_st exchange;
  ais_table_st table;
  ship_loop_st loop;
  bool up;
  int counts[4];  // APB, RMB, RTE, WPL sent
  int64_t now;    // data time at the end
  int tick;       // next tick
};

static int replay_setup(replay_st *rp, conf_st *conf, rtwpmgr_st *routes) {
  nmeaConfSetDefaults(&rp->nconf);
  if (nmeaInit(&rp->ports, &rp->nconf) != 0 || shipInit(&rp->ship, &rp->nconf) != 0 ||
      aisMgrInit(&rp->ais, &rp->nconf) != 0 || shipComInit(&rp->exchange, &rp->nconf) != 0 ||
      commAisInit(&rp->table, conf) != 0 || shipLoopInit(&rp->loop, routes, &rp->table, conf) != 0)
    return 2;
  rp->loop.shipcom = &rp->exchange;
  rp->up = true;
  return 0;
}

static void replay_free(replay_st *rp) {
  if (!rp->up) return;
  shipLoopFree(&rp->loop);
  commAisFree(&rp->table);
  shipComFree(&rp->exchange);
  aisMgrFree(&rp->ais);
  nmeaSetStop(&rp->nconf, 1);
  nmeaCleanupWait(&rp->ports, 0);
  shipFree(&rp->ship);
  rp->up = false;
}

// One 200 ms tick of the main window: instrument timer step, exchange pass, loop records, loop
// timer step. Program output is counted and dropped.
static void replay_tick(replay_st *rp, grid_st *grid, view_st *view, int64_t now, int tick) {
  nmeaOnTimerAt(&rp->nconf, now);
  while (emq_event_st *e = evtPop(oneQueue)) {
    static const char *kinds[4] = {"APB,", "RMB,", "RTE,", "WPL,"};
    if ((e->kind & NMEA_EVT_OWN) && e->length > 7)
      for (int k = 0; k < 4; k++)
        if (!memcmp(e->data + 3, kinds[k], 4)) rp->counts[k]++;
    evtReleaseFree(e);
  }
  if (tick % 5 == 0) aisOnTimer(&rp->nconf, &rp->ship, &rp->ais);  // every fifth tick, as the main window
  shipComStep(&rp->exchange);
  shipLoopDrain(&rp->loop);
  int tps = rp->nconf.ticks_per_sec > 0 ? rp->nconf.ticks_per_sec : 5;
  shipDoTimer(&rp->loop, grid, view, tick, tick / tps, tick % tps == 0);
}

// Replays the file; box grows by every own-ship position. 0 or 2.
static int replay_file(replay_st *rp, const char *path, grid_st *grid, view_st *view, gt_envelope_st *box) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "nv-render: cannot open %s\n", path);
    return 2;
  }
  int tps = rp->nconf.ticks_per_sec > 0 ? rp->nconf.ticks_per_sec : 5;
  nmea_items_st *rec = (nmea_items_st *)calloc(1, sizeof *rec);
  if (!rec) {
    fclose(f);
    return 2;
  }
  int64_t now = 0;
  int tick = 1, lines = 0, refused = 0;
  char buf[4096];
  emq_event_st ev;
  memset(&ev, 0, sizeof ev);
  // The chart side switches the live ship and AIS on as the main window does.
  shipLoopOnOff(&rp->loop, 1);
  commAisOnOff(&rp->loop, 1);
  if (RWPMgrGetRoute(rp->loop.received.routes, 0)) shipNavWrite(&rp->loop);
  while (fgets(buf, sizeof buf, f)) {
    size_t n = strlen(buf);
    while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    if (!n) continue;
    lines++;
    std::string line = std::string(buf) + "\r\n";
    ev.data = (uint8_t *)line.data();
    ev.length = (uint16_t)line.size();
    ev.capacity = (uint16_t)line.size();
    ev.options = 0;
    ev.kind = NMEA_EVT_DATA;
    ev.source = 1;
    nmeaItemsClear(rec);
    shipLock(&rp->ship);
    if (now) rp->ship.now = rp->nconf.now = now;
    shipUnlock(&rp->ship);
    if (nmeaProcessEvent(&ev, rec) != 0) {
      refused++;
      continue;
    }
    shipLock(&rp->ship);
    int32_t counts[SHIP_ITEMS];
    for (int k = 0; k < SHIP_ITEMS; k++) counts[k] = rp->ship.items[k].count;
    if ((rec->talker & NMEA_TALKER_N2K) == NMEA_TALKER_N2K) n2kParse(&rp->nconf, &rp->ship, rec);
    else nmeaParse(&rp->nconf, &rp->ship, rec);
    int64_t t = rp->ship.utc != SHIP_NO_TIME && rp->ship.items[SHIP_I_TIME].count > 0 ? rp->ship.utc : 0;
    if (!(rec->ctl & 0x1)) nmeaCalc(&rp->nconf);
    if (t > now) {
      // The clock follows the data; what this line set carries its time.
      for (int k = 0; k < SHIP_ITEMS; k++)
        if (rp->ship.items[k].count != counts[k]) rp->ship.items[k].time = t;
    }
    double lat = rp->ship.lat, lon = rp->ship.lon;
    shipUnlock(&rp->ship);
    if (lat > -999 && lon > -999) merge_lon_lat(box, lon, lat);
    if (t > now) {
      int64_t secs = now ? t - now : 1;
      if (secs > 3600) secs = 3600;
      for (int64_t s2 = 0; s2 < secs; s2++)
        for (int k = 0; k < tps; k++) replay_tick(rp, grid, view, t - secs + 1 + s2, tick++);
      now = t;
    }
  }
  fclose(f);
  free(rec);
  for (int k = 0; k < tps; k++) replay_tick(rp, grid, view, now, tick++);
  rp->now = now;
  rp->tick = tick;
  int nt = 0;
  commAisLock(&rp->table);
  for (ais_ship_st *a = rp->table.list; a; a = a->list.next) nt++;
  commAisUnlock(&rp->table);
  int32_t lf = shipLoopFlags(&rp->loop);
  fprintf(stderr,
          "nv-render: %s: %d lines (%d refused), %d s of data; own ship %s; %d AIS targets; sent %d APB, %d RMB, "
          "%d RTE, %d WPL\n",
          path, lines, refused, tick / tps, (lf & SHIP_L_LOST) ? "lost" : (lf & SHIP_L_STALE) ? "stale" : "fresh", nt,
          rp->counts[0], rp->counts[1], rp->counts[2], rp->counts[3]);
  return 0;
}

// The command line.
struct render_opts_st {
  const char *charts = nullptr, *out = nullptr, *palette = "day", *gpx = nullptr;
  const char *nmea = nullptr, *follow = nullptr;
  double lat = 0, lon = 0;
  bool have_centre = false;
  int scale = 0, rotate = 0, width = 1024, height = 768;
  int pal = -1;  // the palette's index
  bool pdf = false;
};

// Reads the options and the output path. False for a command line to refuse (usage, exit 1).
static bool parse_opts(int argc, char **argv, render_opts_st *o) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    bool more = i + 1 < argc;
    if (!strcmp(a, "--charts") && more) {
      o->charts = argv[++i];
    } else if (!strcmp(a, "--center") && more) {
      if (sscanf(argv[++i], "%lf,%lf", &o->lat, &o->lon) != 2) return false;
      o->have_centre = true;
    } else if (!strcmp(a, "--scale") && more) {
      o->scale = atoi(argv[++i]);
      if (o->scale <= 0) return false;
    } else if (!strcmp(a, "--rotate") && more) {
      o->rotate = atoi(argv[++i]);
    } else if (!strcmp(a, "--size") && more) {
      if (sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2 || o->width <= 0 || o->height <= 0 ||
          o->width > 20000 || o->height > 20000)
        return false;
    } else if (!strcmp(a, "--palette") && more) {
      o->palette = argv[++i];
    } else if (!strcmp(a, "--gpx") && more) {
      o->gpx = argv[++i];
    } else if (!strcmp(a, "--nmea") && more) {
      o->nmea = argv[++i];
    } else if (!strcmp(a, "--follow") && more) {
      o->follow = argv[++i];
    } else if (a[0] == '-' || o->out) {
      return false;
    } else {
      o->out = a;
    }
  }
  const char *palette = o->palette;
  o->pal = !strcmp(palette, "day") ? 0 : !strcmp(palette, "night") ? 1
           : (!strcmp(palette, "dusk") || !strcmp(palette, "traditional")) ? 2 : -1;
  o->pdf = o->out && ends_with(o->out, ".pdf");
  if ((!o->charts && !o->gpx && !o->nmea) || !o->out || o->pal < 0 || !(o->pdf || ends_with(o->out, ".png")))
    return false;
  if (o->follow && (!o->nmea || !o->gpx)) return false;
  return true;
}

// The own ship's settings as the main window has them by default, the route manager when the
// GPX file gave none, the route to follow and the instrument side. False after telling why.
static bool setup_nmea(conf_st *conf, const render_opts_st &o, rtwpmgr_st **routes, replay_st **replay) {
  int rc;
  conf->ticks_per_second = 5;
  conf->ship_fresh_ticks = 20;
  conf->ship_lost_ticks = 80;
  conf->vector_minutes = 5;
  conf->track_level = 3;
  conf->track_ticks = 100;
  conf->track_save_points = 40;
  conf->track_save_ticks = 1500;
  conf->show_flags |= CONF_SF_SHOW_AIS;
  if (!*routes) {
    *routes = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
    if (!*routes || RWPMgrInit(*routes, conf) != 0) {
      fprintf(stderr, "nv-render: no memory for the routes\n");
      return false;
    }
  }
  if (o.follow) {
    route_st *r = ToolFindRoute(*routes, o.follow);
    if (!r) {
      fprintf(stderr, "nv-render: no route %s in %s\n", o.follow, o.gpx);
      return false;
    }
    if ((rc = ToolFollowRoute(*routes, r)) != 0) {
      fprintf(stderr, "nv-render: route %s cannot be followed (%d)\n", o.follow, rc);
      return false;
    }
  }
  *replay = (replay_st *)calloc(1, sizeof(replay_st));
  if (!*replay || replay_setup(*replay, conf, *routes) != 0) {
    fprintf(stderr, "nv-render: the instrument side cannot be set up\n");
    return false;
  }
  if (o.follow) nmeaSetNF(&(*replay)->nconf, nmeaGetNF(&(*replay)->nconf) | NMEA_NF_SEND_AP | NMEA_NF_SEND_RTE);
  return true;
}

// Default centre and scale from the charts, or the GPX file's content fitted into the view.
static void default_view(cell_mgr_st *db, const grid_st *grid, const gt_envelope_st &gpx_box, render_opts_st *o) {
  const int cells = CellMgrGetNumCells(db);
  gt_envelope_st all = {0, 0, 0, 0};
  int finest = 0;
  for (int i = 0; i < cells; i++) {
    area_info_st *c = CellMgrGetCell(db, i);
    if (!c) continue;
    EnvelopeMergeEnvelope(&all, &c->env);
    if (c->scale > 0 && (finest == 0 || c->scale < finest)) finest = c->scale;
  }
  for (int i = 0; i < CellMgrGetNumImages(db); i++) {
    img_info_st *im = CellMgrGetImage(db, i);
    if (!im) continue;
    EnvelopeMergeEnvelope(&all, &im->box);
    if (im->scale > 0 && (finest == 0 || im->scale < finest)) finest = im->scale;
  }
  if (!o->charts && gpx_box.minx <= gpx_box.maxx) {
    // Fit the file's content into the view.
    double mid = (gpx_box.miny + gpx_box.maxy) / 2;
    double mx = (gpx_box.maxx - gpx_box.minx) * 111320 * cos(mid * M_PI / 180);
    double my = (gpx_box.maxy - gpx_box.miny) * 111320;
    double px_per_m = grid->dpi / 0.0254;
    double fit = 1.2 * px_per_m * (mx / o->width > my / o->height ? mx / o->width : my / o->height);
    if (!o->have_centre) {
      o->lon = (gpx_box.minx + gpx_box.maxx) / 2;
      if (o->lon > 180) o->lon -= 360;
      o->lat = mid;
    }
    if (!o->scale) o->scale = fit > 2000 ? (int)fit : 2000;
  }
  if (!o->have_centre && o->charts) {
    o->lon = (all.minx + all.maxx) / 2;
    o->lat = (all.miny + all.maxy) / 2;
  }
  if (!o->scale) o->scale = finest > 0 ? finest : 50000000;
}

// Fits the passage (and the GPX content) into the view; the scale only when none was given.
static void fit_passage(const grid_st *grid, gt_envelope_st b, gt_envelope_st g, bool user_scale,
                        render_opts_st *o) {
  if (g.minx > 180) g.minx -= 360, g.maxx -= 360;  // the GPX box in 0..360 east of 180
  if (g.minx <= g.maxx && g.maxx <= 180) EnvelopeMergeEnvelope(&b, &g);
  double mid = (b.miny + b.maxy) / 2;
  double mx = (b.maxx - b.minx) * 111320 * cos(mid * M_PI / 180);
  double my = (b.maxy - b.miny) * 111320;
  double fit = 1.3 * (grid->dpi / 0.0254) * (mx / o->width > my / o->height ? mx / o->width : my / o->height);
  o->lon = (b.minx + b.maxx) / 2;
  o->lat = mid;
  if (!user_scale) o->scale = fit > 5000 ? (int)fit : 5000;
}

int main(int argc, char **argv) {
  render_opts_st o;
  if (!parse_opts(argc, argv, &o)) return usage(), 1;
  const char *charts = o.charts, *out = o.out, *gpx = o.gpx, *nmea = o.nmea;
  const int pal = o.pal, width = o.width, height = o.height;
  const bool pdf = o.pdf, scale_given = o.scale > 0, have_centre = o.have_centre;

  char tmpl[] = "/tmp/nv-render-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("nv-render: temporary settings folder");
    return 2;
  }
  std::string home = tmpl;
  std::string cc = home + "/cc";
  mkdir(cc.c_str(), 0755);

  int status = 2;
  conf_st *conf = (conf_st *)calloc(1, sizeof(conf_st));
  grid_st *grid = (grid_st *)calloc(1, sizeof(grid_st));
  cell_mgr_st *db = (cell_mgr_st *)calloc(1, sizeof(cell_mgr_st));
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  cairo_surface_t *pic = nullptr;
  int rc, cells, images;
  rtwpmgr_st *routes = nullptr;
  replay_st *replay = nullptr;
  gt_envelope_st nmea_box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool user_scale = false;
  icon_set_st *icons = nullptr;
  gt_envelope_st gpx_box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  // Only what drawing in the chosen palette needs; the magnetic model for the own ship.
  if (S57InitDrawing(NV_RESOURCE_DIR, pal) != 0 || (nmea && geomag_init() != 0)) {
    fprintf(stderr, "nv-render: palettes, fonts, symbols or the vector chart tables cannot be set up (resources %s)\n",
            NV_RESOURCE_DIR);
    goto done;
  }
  if (ToolViewSettings(conf, grid, &icons, pal, width, height, cc.c_str()) != 0) {
    fprintf(stderr, "nv-render: no memory for the settings\n");
    goto done;
  }
  conf->display_flags |= RWP_LABEL_ALL;

  if (gpx && (rc = load_gpx(conf, gpx, &routes, &gpx_box)) != 0) goto done;
  if (nmea && !setup_nmea(conf, o, &routes, &replay)) goto done;

  BSBRegisterChartKind();
  S57RegisterChartKind();
  CellMgrInit(db, conf, grid);  // without the world map's data the database still works
  CellMgrLoad(db, (home + "/zqindex.dat").c_str());
  CellMgrLoadImages(db, (home + "/zqimages.dat").c_str());
  rc = charts ? CellMgrAddDirectory(db, charts, 0, nullptr, nullptr) : RC_NOT_FOUND;
  images = charts ? add_images(db, charts) : 0;
  cells = CellMgrGetNumCells(db);
  if (rc != 0 && images == 0 && charts) fprintf(stderr, "nv-render: no charts found in %s (%d): the world map alone\n", charts, rc);
  default_view(db, grid, gpx_box, &o);
  fprintf(stderr, "nv-render: %d chart cells, %d image charts; centre %.5f,%.5f at 1:%d, rotation %d\n", cells,
          CellMgrGetNumImages(db), o.lat, o.lon, o.scale, o.rotate);
  CellMgrSave(db);
  CellMgrSaveImages(db);

  if (ToolViewStart("nv-render", loader, view, db, grid, conf, width, height) != 0) goto done;
  RWPMgrRegisterOverlay(routes, view, loader);
  if (replay) {
    user_scale = scale_given;
    aisRegisterOverlay(&replay->loop, view);
    shipRegisterOverlay(&replay->loop, view);
    if ((rc = replay_file(replay, nmea, grid, view, &nmea_box)) != 0) goto done;
    if (!charts && !have_centre && nmea_box.minx <= nmea_box.maxx) fit_passage(grid, nmea_box, gpx_box, user_scale, &o);
  }
  rc = viewTransformCenterLL2(view, o.scale, o.rotate, 1, 0, VIEW_DRAW_NOWAIT, o.lon, o.lat, 0.5, 0.5);
  if (rc != 0 && rc != RC_NOT_FOUND && rc != RC_PROTECTED) {
    fprintf(stderr, "nv-render: the view cannot be moved (%d)\n", rc);
    goto done;
  }
  if (replay) {
    // A second of timer ticks on the final view: the drawn picture follows the grid.
    for (int k = 0; k < 5; k++) replay_tick(replay, grid, view, replay->now, replay->tick++);
  }
  // The picture is drawn whole: the tiles the view asked for are not needed.
  LoaderResetTodo(loader);
  if ((rc = S57ViewDrawImage(view, &pic)) != 0) {
    fprintf(stderr, "nv-render: export failed (%d)\n", rc);
    goto done;
  }
  // The rose and the scale bar of the view over the exported picture.
  view->cr = cairo_create(pic);
  S57ViewDrawInfoScale(view);
  cairo_destroy(view->cr);
  view->cr = nullptr;
  if (write_picture(pic, out, pdf) != 0) {
    fprintf(stderr, "nv-render: %s cannot be written\n", out);
    goto done;
  }
  status = 0;

done:
  if (pic) cairo_surface_destroy(pic);
  if (view) ViewOverlayUnregister(view, AIS_OVERLAY), ViewOverlayUnregister(view, SHIP_OVERLAY);
  if (replay) replay_free(replay);
  free(replay);
  ToolViewFree(view, loader, db, conf, icons);
  free(view);
  free(loader);
  free(db);
  free(grid);
  free(conf);
  if (routes) {
    RWPMgrFree(routes);
    free(routes);
  }
  S57Cleanup();
  misc_rmdir(home.c_str());
  return status;
}
