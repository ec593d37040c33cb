// nv-gribsteps: lists the time steps of a GRIB file as JSON lines, or one step's point values, contour counts or overlay picture.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "base/conf.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"
#include "grib/myerror.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "weather/gribmgr.h"

// Loads the file into a GRIB manager, which gives the list of time steps, and for the other modes
// makes one step current, loads its data and prints or draws it. The order matters: the step
// number can be checked only once the file is loaded, and the point, contour and picture code work
// on the step that main has loaded. Results go to standard output as JSON lines or to a PNG file,
// messages to standard error. Bad arguments end with exit code 2, failures after that with 1.
static int usage() {
  fprintf(stderr,
          "usage: nv-gribsteps FILE\n"
          "       nv-gribsteps FILE --point STEP LAT LON\n"
          "       nv-gribsteps FILE --contours STEP\n"
          "       nv-gribsteps FILE --png STEP OUT.png [--size W H] [--center LAT LON] [--scale S] [--rotate DEG]\n"
          "                    [--palette 0|1|2] [--hide BITS]\n");
  return 2;
}

// Accepts the string only if all of it is a finite number: an empty string, trailing characters as
// in "12x", a range error, "inf" and "nan" are refused. On refusal *out keeps its old value.
static bool num(const char *s, double *out) {
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // look like a failure.
  errno = 0;
  double v = strtod(s, &end);
  if (!*s || *end || errno || !isfinite(v)) return false;
  *out = v;
  return true;
}

// The same strictness for whole decimal numbers; "0x10" is refused because base 10 parsing stops
// at the x.
static bool integer(const char *s, long *out) {
  char *end = nullptr;
  errno = 0;
  long v = strtol(s, &end, 10);
  if (!*s || *end || errno) return false;
  *out = v;
  return true;
}

static void print_error(const char *what, int rc) {
  char *text = errSprintf(nullptr);
  fprintf(stderr, "nv-gribsteps: %s (%d)%s%s", what, rc, text ? "\n" : "\n", text ? text : "");
  free(text);
}

static void iso_time(int64_t t, char *buf, size_t size) {
  time_t tt = (time_t)t;
  struct tm tm;
  // A time that cannot be broken down or formatted is written as the plain number of seconds, so
  // the buffer always holds a string.
  if (!gmtime_r(&tt, &tm) || !strftime(buf, size, "%Y-%m-%dT%H:%M:%SZ", &tm)) snprintf(buf, size, "%lld", (long long)t);
}

static void list_steps(grib_mgr_st *mgr) {
  for (int i = 0; i < mgr->count; i++) {
    const grib_item_st *it = &mgr->items[i];
    char vt[40];
    iso_time(it->valid_time, vt, sizeof vt);
    std::string refs;
    // Puts the separator before every entry but the first, which keeps the object valid whichever
    // fields the step has.
    auto add = [&](const char *name, const std::string &v) {
      if (!refs.empty()) refs += ", ";
      refs += std::string("\"") + name + "\": " + v;
    };
    const int c = it->content;
    // The content bits decide which message numbers are shown; wind and current are vectors and
    // give a pair, u before v.
    if (c & GRIB_WIND) add("wind", "[" + std::to_string(it->msg_wind_u) + ", " + std::to_string(it->msg_wind_v) + "]");
    if (c & GRIB_PRESSURE) add("pressure", std::to_string(it->msg_pressure));
    if (c & GRIB_WAVE_HT) add("wave_height", std::to_string(it->msg_waveht));
    if (c & GRIB_WAVE_DIR) add("wave_dir", std::to_string(it->msg_wavedir));
    if (c & GRIB_AIR_TEMP) add("air_temp", std::to_string(it->msg_airtemp));
    if (c & GRIB_RAIN) add("rain", std::to_string(it->msg_rain));
    if (c & GRIB_CURRENT) add("current", "[" + std::to_string(it->msg_cur_u) + ", " + std::to_string(it->msg_cur_v) + "]");
    if (c & GRIB_WATER_TEMP) add("water_temp", std::to_string(it->msg_wtemp));
    printf("{\"step\": %d, \"valid_time\": \"%s\", \"content\": %d, \"refs\": {%s}}\n", i, vt, c, refs.c_str());
  }
}

// JSON has no NaN or infinity, so those become null just like a value marked absent.
static std::string value(bool ok, double v) {
  if (!ok || !isfinite(v)) return "null";
  char b[64];
  snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// Reads the manager's current step, so main must have set and loaded it. The lookup takes
// longitude first, the reverse of this function's own order.
static int print_point(grib_mgr_st *mgr, double lat, double lon) {
  const grib_point_st *p = GribGetPoint(mgr, lon, lat);
  if (!p) {
    fprintf(stderr, "nv-gribsteps: no grid point at %g %g (%d)\n", lat, lon, RC_NOT_FOUND);
    return 1;
  }
  const int content = mgr->items[mgr->current].content;
  // A quantity is missing if the point says so or if the step does not carry it at all. With
  // content 0x0F and p->missing 0x01 the result is 0xF1: the upper four bits come from the step,
  // the lowest from the point.
  const int miss = (p->missing | (~content & 0xff)) & 0xff;
  auto has = [&](int bit) { return !(miss & bit); };
  // Only the wind and current directions are multiplied by this; wave_dir is printed as it is
  // held.
  const double deg = 180.0 / M_PI;
  printf("{\"wind_speed\": %s, \"wind_dir\": %s, \"pressure\": %s, \"wave_height\": %s, \"wave_dir\": %s, "
         "\"air_temp\": %s, \"water_temp\": %s, \"rain\": %s, \"current_speed\": %s, \"current_dir\": %s, "
         "\"missing\": %d}\n",
         value(has(GRIB_WIND), p->wind_speed).c_str(), value(has(GRIB_WIND), p->wind_dir * deg).c_str(),
         value(has(GRIB_PRESSURE), p->pressure).c_str(), value(has(GRIB_WAVE_HT), p->wave_ht).c_str(),
         value(has(GRIB_WAVE_DIR), p->wave_dir).c_str(), value(has(GRIB_AIR_TEMP), p->air_temp).c_str(),
         value(has(GRIB_WATER_TEMP), p->water_temp).c_str(), value(has(GRIB_RAIN), p->rain).c_str(),
         value(has(GRIB_CURRENT), p->cur_speed).c_str(), value(has(GRIB_CURRENT), p->cur_dir * deg).c_str(), miss);
  return 0;
}

// Prints one line per level, also for a level without any lines, where the three counts are 0. The
// contours belong to the step and are only read here.
static void print_contours(const cr_contour_st *res, const char *kind) {
  for (int k = 0; k < res->count; k++) {
    int lines = 0, closed = 0, points = 0;
    for (const cr_line_st *l = res->levels[k].lines.first; l; l = l->next) {
      lines++;
      if (l->flags & CR_LINE_CLOSED) closed++;
      points += l->points.count;
    }
    printf("{\"kind\": \"%s\", \"level\": %s, \"lines\": %d, \"closed\": %d, \"points\": %d}\n", kind,
           value(true, res->levels[k].value).c_str(), lines, closed, points);
  }
}

// The defaults double as "not given" marks: scale 0 falls back to the step's hint, centred false
// to the middle of its area, and hide -1 leaves the manager's hidden bits alone.
struct png_opts {
  const char *out = nullptr;
  int w = 1024, h = 768;
  double lat = 0, lon = 0;
  bool centred = false;
  double scale = 0, rotate = 0;
  int palette = 0;
  long hide = -1;
};

static int draw_png(grib_mgr_st *mgr, conf_st *conf, const png_opts &o) {
  grib_item_st *it = &mgr->items[mgr->current];
  grid_st grid;
  memset(&grid, 0, sizeof grid);
  grid.tile_w = grid.tile_h = 256;
  grid.dpi = 110;
  double lat = o.lat, lon = o.lon;
  if (!o.centred) lat = 0.5 * (it->env.miny + it->env.maxy), lon = 0.5 * (it->env.minx + it->env.maxx);
  grid.ref_lat = lat;
  grid.rotation = o.rotate;
  // An explicit scale wins, then the step's own hint, then 1:10000000. The option check caps the
  // scale at 1e9, which fits the 32-bit field.
  grid.scale = o.scale > 0 ? (int32_t)o.scale : (it->scale_hint > 0 ? it->scale_hint : 10000000);
  // The scale, reference latitude and rotation must be in place before this call, and the
  // coordinate conversion below relies on its result.
  if (S57GridScale(&grid) != 0) return RC_BAD_ARGUMENT;
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  if (!loader || !view) {
    free(loader);
    free(view);
    return RC_NO_MEMORY;
  }
  // The loader borrows the grid from this stack frame, so neither loader nor view may outlive the
  // function.
  loader->grid = &grid;
  loader->conf = conf;
  loader->grid_epoch = 1;
  double gx = 0, gy = 0;
  S57GridCoord2Grid(&grid, 0, &gx, &gy, lon, lat);
  view->width = o.w;
  view->height = o.h;
  view->loader = loader;
  view->conf = conf;
  // The view spans the picture size around the centre in grid units: with width 1024 and gx 5000
  // it runs from 4488 to 5512.
  view->env = {gx - o.w / 2.0, gy - o.h / 2.0, gx + o.w / 2.0, gy + o.h / 2.0};
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, o.w, o.h);
  LoaderPaintBackground(s, conf);
  view->cr = cairo_create(s);
  int rc = GribViewDraw(view, mgr);
  cairo_destroy(view->cr);
  cairo_surface_flush(s);
  // Nothing is written after a failed drawing, so its error code is kept and no half-drawn picture
  // is left behind.
  if (rc == 0 && cairo_surface_write_to_png(s, o.out) != CAIRO_STATUS_SUCCESS) rc = RC_FILE;
  cairo_surface_destroy(s);
  free(loader);
  free(view);
  return rc;
}

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  const char *path = argv[1];
  enum { LIST, POINT, CONTOURS, PNG } mode = LIST;
  long step = 0;
  double plat = 0, plon = 0;
  png_opts po;
  for (int i = 2; i < argc; i++) {
    const std::string a = argv[i];
    // Tells whether n values follow the option. With argc 6 and i 2, --point may read arguments 3
    // to 5. An option short of values fails its branch and ends in the usage message.
    auto need = [&](int n) { return i + n < argc; };
    if (a == "--point" && need(3)) {
      mode = POINT;
      if (!integer(argv[i + 1], &step) || !num(argv[i + 2], &plat) || !num(argv[i + 3], &plon)) return usage();
      i += 3;
    } else if (a == "--contours" && need(1)) {
      mode = CONTOURS;
      if (!integer(argv[++i], &step)) return usage();
    } else if (a == "--png" && need(2)) {
      mode = PNG;
      if (!integer(argv[i + 1], &step)) return usage();
      po.out = argv[i + 2];
      i += 2;
    } else if (a == "--size" && need(2)) {
      long w, h;
      if (!integer(argv[i + 1], &w) || !integer(argv[i + 2], &h) || w < 1 || h < 1 || w > 8192 || h > 8192) return usage();
      po.w = (int)w, po.h = (int)h;
      i += 2;
    } else if (a == "--center" && need(2)) {
      if (!num(argv[i + 1], &po.lat) || !num(argv[i + 2], &po.lon) || fabs(po.lat) > 85 || fabs(po.lon) > 180)
        return usage();
      po.centred = true;
      i += 2;
    } else if (a == "--scale" && need(1)) {
      if (!num(argv[++i], &po.scale) || po.scale < 100 || po.scale > 1e9) return usage();
    } else if (a == "--rotate" && need(1)) {
      if (!num(argv[++i], &po.rotate)) return usage();
    } else if (a == "--palette" && need(1)) {
      long p;
      if (!integer(argv[++i], &p) || p < 0 || p > 2) return usage();
      po.palette = (int)p;
    } else if (a == "--hide" && need(1)) {
      if (!integer(argv[++i], &po.hide) || po.hide < 0 || po.hide > 127) return usage();
    } else {
      return usage();
    }
  }
  int rc = 0;
  conf_st *conf = (conf_st *)calloc(1, sizeof(conf_st));
  grib_mgr_st *mgr = (grib_mgr_st *)calloc(1, sizeof(grib_mgr_st));
  if (!conf || !mgr) {
    fprintf(stderr, "nv-gribsteps: out of memory\n");
    return 1;
  }
  conf->lat_limit = 85.0;
  conf->pressure_unit = 1;
  conf->palette_index = po.palette;
  if (mode == PNG) {
    if (PaletteInit() != 0 || FontsInit(NV_RESOURCE_DIR) != 0 || S57IconsInit() != 0) {
      fprintf(stderr, "nv-gribsteps: palettes, fonts or symbols cannot be set up (resources %s)\n", NV_RESOURCE_DIR);
      return 1;
    }
    conf->palette = Palettes.palettes[po.palette];
    conf->icons = Icons[po.palette];
  }
  GribMgrInit(mgr, mode == PNG ? conf : nullptr);
  // Set here for every mode, because the init call is given null unless a picture is drawn.
  mgr->conf = conf;
  fflush(stdout);
  rc = GribLoadFile(mgr, path, 1);
  if (rc != 0) {
    print_error("cannot read the file", rc);
  } else if (mode == LIST) {
    // Valid steps run from 0 to count - 1. The check comes before step is narrowed to int and used
    // as an index.
    list_steps(mgr);
  } else if (step < 0 || step >= mgr->count) {
    fprintf(stderr, "nv-gribsteps: no step %ld (the file has %d) (%d)\n", step, mgr->count, RC_NOT_FOUND);
    rc = RC_NOT_FOUND;
  } else {
    mgr->current = (int)step;
    grib_item_st *it = &mgr->items[step];
    fflush(stdout);
    rc = GribLoadItem(it);
    if (rc != 0) {
      print_error("cannot read the step", rc);
    } else if (mode == POINT) {
      // print_point has already written its message, so only the code is passed on.
      rc = print_point(mgr, plat, plon) ? RC_NOT_FOUND : 0;
    } else if (mode == CONTOURS) {
      // Only the contour sets of quantities present in the step are printed. Wave height, rain and
      // water temperature share the kind "band", and their order here is what tells them apart in
      // the output.
      if (it->content & GRIB_PRESSURE) print_contours(&it->isobars, "isobar");
      if (it->content & GRIB_WAVE_HT) print_contours(&it->waves, "band");
      if (it->content & GRIB_RAIN) print_contours(&it->rain, "band");
      if (it->content & GRIB_WATER_TEMP) print_contours(&it->wtemp, "band");
    } else {
      if (po.hide >= 0) mgr->hidden = (int)po.hide;
      rc = draw_png(mgr, conf, po);
      if (rc != 0) print_error("cannot draw the step", rc);
    }
  }
  // The manager goes first, while the conf it points to and the icons and palettes that conf
  // refers to still exist.
  GribMgrFree(mgr);
  free(mgr);
  if (mode == PNG) {
    S57IconsFree();
    FontsFree();
    PaletteFree();
  }
  free(conf);
  return rc == 0 ? 0 : 1;
}
