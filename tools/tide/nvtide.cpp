// nv-tide: prints the levels and events of one station of a tide database as JSON lines, the way the program predicts them; draws its graph as PNG or writes its day table as HTML.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/conf.h"
#include "base/rc.h"
#include "base/tz.h"
#include "symbols/atlas.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "tides/tidedraw.h"
#include "tides/tidemgr.h"

// Checks the command line and the times before it loads anything, then loads the database, finds
// the station by name and loads its record. With --png or --html, main collects the output in
// memory and hands it to write_file; otherwise it prints a header line, the optional level samples
// and the events. Times travel as seconds since 1970 in UTC, read by parse_time and written by
// print_time. Once TDMInit has run, each way out of main goes through TDMFree.
static int usage(void) {
  fprintf(stderr,
          "usage: nv-tide DB STATION FROM TO [--step MIN]\n"
          "       nv-tide DB STATION FROM TO --png OUT.png --size W H [--mode 0|1|2]\n"
          "       nv-tide DB STATION FROM TO --html OUT.html --days N [--mode 0|1|2]\n"
          "   (times as YYYY-MM-DDTHH:MM:SSZ; mode 0 local, 1 GMT, 2 the station's zone)\n");
  return 2;
}

#define NVTIDE_MAX_SIDE 8192   // pixels
#define NVTIDE_MAX_RANGE (366LL * 86400)

// Reads a whole number in [lo, hi]; 0, or RC_BAD_ARGUMENT.
static int parse_int(const char *s, long lo, long hi, long *out) {
  char *end = nullptr;
  // strtol clamps a number too large for long, and the small limits the callers pass then refuse
  // it. An empty string would read as 0 with end at its terminator, so *s is tested by itself.
  const long v = strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return RC_BAD_ARGUMENT;
  *out = v;
  return 0;
}

struct out_opts {
  const char *png, *html;
  long w, h, mode, days;
};

// Reads the --png / --html options after the four fixed arguments. 0, or RC_BAD_ARGUMENT.
static int parse_out(int argc, char **argv, out_opts *o) {
  // Zero is a valid mode, so the default is set here; the other fields start zeroed by main, and
  // zero means not given.
  o->mode = 1;
  for (int i = 5; i < argc; i++) {
    if (!strcmp(argv[i], "--png") && i + 1 < argc) {
      o->png = argv[++i];
    } else if (!strcmp(argv[i], "--html") && i + 1 < argc) {
      o->html = argv[++i];
    } else if (!strcmp(argv[i], "--size") && i + 2 < argc) {
      if (parse_int(argv[i + 1], 10, NVTIDE_MAX_SIDE, &o->w) || parse_int(argv[i + 2], 10, NVTIDE_MAX_SIDE, &o->h)) return RC_BAD_ARGUMENT;
      i += 2;
    } else if (!strcmp(argv[i], "--mode") && i + 1 < argc) {
      if (parse_int(argv[++i], 0, 2, &o->mode)) return RC_BAD_ARGUMENT;
    } else if (!strcmp(argv[i], "--days") && i + 1 < argc) {
      if (parse_int(argv[++i], 1, 90, &o->days)) return RC_BAD_ARGUMENT;
    } else {
      return RC_BAD_ARGUMENT;
    }
  }
  // The two negations are equal when both files or neither were named, so exactly one output
  // passes.
  if (!o->png == !o->html) return RC_BAD_ARGUMENT;
  if (o->png && !(o->w && o->h)) return RC_BAD_ARGUMENT;
  if (o->html && !o->days) return RC_BAD_ARGUMENT;
  return 0;
}

// Writes data to path aside and renames it in place. 0, or RC_FILE.
static int write_file(const char *path, const void *data, size_t len) {
  char tmp[4096];
  // snprintf returns the length it needed, so 4096 or more means the name was cut and would point
  // at another file.
  if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) return RC_FILE;
  FILE *f = fopen(tmp, "wb");
  if (!f) return RC_FILE;
  const int ok = fwrite(data, 1, len, f) == len && fflush(f) == 0;
  // fclose stands first so that the file is closed whatever ok says. The rename runs only after a
  // complete write, so a failed write leaves an earlier file at path as it was.
  if (fclose(f) != 0 || !ok || rename(tmp, path) != 0) {
    remove(tmp);
    return RC_FILE;
  }
  return 0;
}

static cairo_status_t png_chunk(void *closure, const unsigned char *data, unsigned int length) {
  std::string *s = (std::string *)closure;
  s->append((const char *)data, length);
  return CAIRO_STATUS_SUCCESS;
}

static int fail(int rc, const char *what) {
  fprintf(stderr, "%d: %s\n", rc, what);
  return 1;
}

// Counts days from 1970-01-01. The year is taken to begin in March, which puts the leap day at its
// end. For 1970-01-01, y becomes 1969, era 4, yoe 369 and doy 306, so 584388 + 134685 + 92 - 3 +
// 306 - 719468 = 0.
static int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Strict YYYY-MM-DDTHH:MM:SSZ; 0 and *t, or RC_BAD_ARGUMENT.
static int parse_time(const char *s, int64_t *t) {
  int y, mo, d, h, mi, se, n = 0;
  // sscanf returns 6 even if the final Z does not match, but then %n is not reached and n stays 0.
  if (strlen(s) != 20 || sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &se, &n) != 6 || n != 20)
    return RC_BAD_ARGUMENT;
  static const int mdays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes mdays. %2d also takes a sign, so a negative hour, minute
  // or second can get this far.
  if (mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0)
    return RC_BAD_ARGUMENT;
  if (mo == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return RC_BAD_ARGUMENT;
  *t = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
  return 0;
}

static void print_time(int64_t t) {
  // The division rounds down before 1970 too, so that sod stays in 0 to 86399: t = -1 gives day -1
  // and sod 86399, which is 23:59:59.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400), sod = t - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097, doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  // mp counts months from March as 0, so 10 and 11 are January and February and belong to the next
  // calendar year.
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  printf("\"%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ\"", (long long)y, (long long)m, (long long)d,
         (long long)(sod / 3600), (long long)(sod / 60 % 60), (long long)(sod % 60));
}

static void print_string(const char *s) {
  putchar('"');
  // Unsigned bytes keep UTF-8 text out of the control-character branch, where negative values
  // would compare below 0x20.
  for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
    if (*p == '"' || *p == '\\') printf("\\%c", *p);
    else if (*p < 0x20) printf("\\u%04x", *p);
    else putchar(*p);
  }
  putchar('"');
}

int main(int argc, char **argv) {
  if (argc < 5) return usage();
  long step = 0;
  out_opts out = {};
  const bool drawing = argc > 5 && strcmp(argv[5], "--step");
  if (drawing) {
    if (parse_out(argc, argv, &out)) return usage();
  } else if (argc != 5 && argc != 7) {
    return usage();
  } else if (argc == 7) {
    char *end = nullptr;
    step = strtol(argv[6], &end, 10);
    if (strcmp(argv[5], "--step") || !*argv[6] || *end || step <= 0 || step > 1000000) return usage();
  }
  int64_t from, to;
  if (parse_time(argv[3], &from) || parse_time(argv[4], &to)) return fail(RC_BAD_ARGUMENT, "bad time");
  if (from >= to) return fail(RC_BAD_ARGUMENT, "FROM is not before TO");
  if (drawing && to - from > NVTIDE_MAX_RANGE) return fail(RC_BAD_ARGUMENT, "the range is longer than a year");
  conf_st conf = {};
  conf.depth_unit = 1;
  conf.speed_unit = 3;
  conf.clock_unit = 2;
  conf.lat_limit = 85;
  conf.tide_time_zone = (int32_t)out.mode;
  icon_set_st *icons = nullptr;  // the symbol set frees its own record
  if (drawing) {
    tz_init(NV_RESOURCE_DIR "/tz/tz.dat");  // without it the station's zone reads as UTC
    if (PaletteInit() != 0 || (out.png && FontsInit(NV_RESOURCE_DIR) != 0)) return fail(RC_FILE, "the drawing resources cannot be set up");
    conf.palette = Palettes.palettes[0];
    // Symbols are optional: if a step fails, conf.icons stays null and the drawing goes on.
    if (out.png && S57IconsInit() == 0 && (icons = (icon_set_st *)calloc(1, sizeof *icons)) != nullptr) {
      if (S57IconSetInit(icons, conf.palette) == 0) conf.icons = icons;
      else free(icons);
    }
  }
  tide_mgr_st mgr;
  TDMInit(&mgr, drawing ? &conf : nullptr, argv[1]);
  int rc = TDMLoad(&mgr);
  if (rc) {
    TDMFree(&mgr, 1);
    return fail(rc, "the database cannot be used");
  }
  int index = -1;
  // Entries with zero flags are passed over; the name must match exactly, and the first match
  // wins.
  for (int i = 0; i < mgr.num_stations && index < 0; i++)
    if (mgr.stations[i].flags && !strcmp(mgr.stations[i].name, argv[2])) index = i;
  if (index < 0) {
    TDMFree(&mgr, 1);
    return fail(RC_NOT_FOUND, "no such station");
  }
  if ((rc = TDMLoadRecord(&mgr, index)) != 0) {
    TDMFree(&mgr, 1);
    return fail(rc, "the station cannot be predicted");
  }
  tide_station_st *st = TDMGetCurrent(&mgr);
  if (drawing) {
    std::string bytes;
    if (out.png) {
      mgr.graph_width = (int32_t)out.w;
      mgr.graph_height = (int32_t)out.h;
      rc = TDMDraw(&mgr, from, to, 0, TDM_DRAW_NOCURSOR);
      // The PNG is encoded into memory first, so write_file starts only once the whole image
      // exists.
      if (rc == 0 && cairo_surface_write_to_png_stream(mgr.image, png_chunk, &bytes) != CAIRO_STATUS_SUCCESS) rc = RC_NO_MEMORY;
    } else {
      char *html = TDMGetHtml(&mgr, from, (int)out.days);
      if (html) bytes = html;
      rc = html ? 0 : RC_NOT_FOUND;
      free(html);
    }
    if (rc == 0) rc = write_file(out.png ? out.png : out.html, bytes.data(), bytes.size());
    // The manager goes first because it was given conf, which points to the icons and a palette;
    // the palettes go last.
    TDMFree(&mgr, 1);
    if (conf.icons) S57IconSetFree(conf.icons);
    S57IconsFree();
    FontsFree();
    tz_free();
    PaletteFree();
    return rc ? fail(rc, out.png ? "the graph cannot be drawn" : "the day table cannot be made") : 0;
  }
  static const char *const units[5] = {"unknown", "feet", "metres", "knots", "knots^2"};
  const int u = st->harm.units >= 0 && st->harm.units <= 4 ? st->harm.units : 0;
  printf("{\"station\": ");
  print_string(st->name);
  printf(", \"index\": %d, \"kind\": \"%s\", \"subordinate\": %s, \"units\": \"%s\", \"lat\": %.5f, \"lon\": %.5f}\n",
         st->record, (st->flags & TD_ST_CURRENT) ? "current" : "tide", (st->flags & TD_ST_SUBORDINATE) ? "true" : "false",
         units[u], st->lat, st->lon);
  if (step > 0) {
    // TO itself is excluded: one hour with a step of 30 gives samples at minutes 0 and 30.
    for (int64_t t = from; t < to; t += step * 60) {
      printf("{\"t\": ");
      print_time(t);
      printf(", \"level\": %.5f, \"display\": %.5f}\n", intTDGetTideLevel(st, t, 0), TDGetTideLevel(st, t));
    }
  }
  if ((rc = TDGetTideEvents(st, from, to)) != 0) {
    TDMFree(&mgr, 1);
    return fail(rc, "the events cannot be computed");
  }
  for (int i = 0; i < st->num_events; i++) {
    const tide_event_st *ev = st->events[i];
    // The same half-open range holds for events, so one exactly at TO is left to a run that starts
    // there.
    if (ev->time < from || ev->time >= to) continue;
    printf("{\"t\": ");
    print_time(ev->time);
    printf(", \"code\": %d, \"name\": \"%s\"", ev->type, auxTDEventType2Str(ev));
    // Types with a bit of 0xf00 print no level; those with a bit of 0xc00 print the moon phase
    // instead.
    if (ev->type & 0xf00) {
      if (ev->type & 0xc00) printf(", \"phase\": %d", ev->moon_phase);
    } else {
      printf(", \"level\": %.5f, \"display\": %.5f", ev->level, ev->display_level);
    }
    printf("}\n");
  }
  TDMFree(&mgr, 1);
  return 0;
}
