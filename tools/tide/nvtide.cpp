// nv-tide: prints the levels and events of one station of a tide database as JSON lines, the way the program predicts them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "tides/tidemgr.h"

static int usage(void) {
  fprintf(stderr, "usage: nv-tide DB STATION FROM TO [--step MIN]   (times as YYYY-MM-DDTHH:MM:SSZ)\n");
  return 2;
}

static int fail(int rc, const char *what) {
  fprintf(stderr, "%d: %s\n", rc, what);
  return 1;
}

static int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// Strict YYYY-MM-DDTHH:MM:SSZ; 0 and *t, or -1.
static int parse_time(const char *s, int64_t *t) {
  int y, mo, d, h, mi, se, n = 0;
  if (strlen(s) != 20 || sscanf(s, "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &se, &n) != 6 || n != 20)
    return -1;
  static const int mdays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0)
    return -1;
  if (mo == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return -1;
  *t = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
  return 0;
}

static void print_time(int64_t t) {
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400), sod = t - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097, doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
  printf("\"%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ\"", (long long)y, (long long)m, (long long)d,
         (long long)(sod / 3600), (long long)(sod / 60 % 60), (long long)(sod % 60));
}

static void print_string(const char *s) {
  putchar('"');
  for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
    if (*p == '"' || *p == '\\') printf("\\%c", *p);
    else if (*p < 0x20) printf("\\u%04x", *p);
    else putchar(*p);
  }
  putchar('"');
}

int main(int argc, char **argv) {
  if (argc != 5 && argc != 7) return usage();
  long step = 0;
  if (argc == 7) {
    char *end = nullptr;
    step = strtol(argv[6], &end, 10);
    if (strcmp(argv[5], "--step") || !*argv[6] || *end || step <= 0 || step > 1000000) return usage();
  }
  int64_t from, to;
  if (parse_time(argv[3], &from) || parse_time(argv[4], &to)) return fail(RC_BAD_ARGUMENT, "bad time");
  if (from >= to) return fail(RC_BAD_ARGUMENT, "FROM is not before TO");
  tide_mgr_st mgr;
  TDMInit(&mgr, nullptr, argv[1]);
  int rc = TDMLoad(&mgr);
  if (rc) {
    TDMFree(&mgr, 1);
    return fail(rc, "the database cannot be used");
  }
  int index = -1;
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
  static const char *const units[5] = {"unknown", "feet", "metres", "knots", "knots^2"};
  const int u = st->harm.units >= 0 && st->harm.units <= 4 ? st->harm.units : 0;
  printf("{\"station\": ");
  print_string(st->name);
  printf(", \"index\": %d, \"kind\": \"%s\", \"subordinate\": %s, \"units\": \"%s\", \"lat\": %.5f, \"lon\": %.5f}\n",
         st->record, (st->flags & TD_ST_CURRENT) ? "current" : "tide", (st->flags & TD_ST_SUBORDINATE) ? "true" : "false",
         units[u], st->lat, st->lon);
  if (step > 0) {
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
    if (ev->time < from || ev->time >= to) continue;
    printf("{\"t\": ");
    print_time(ev->time);
    printf(", \"code\": %d, \"name\": \"%s\"", ev->type, auxTDEventType2Str(ev));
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
