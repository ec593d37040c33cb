// nv-aislist: the AIS list's rows for a file of AIS sentences, as JSON lines.
//   nv-aislist [--units FILE] [--ship LAT,LON,SOG,COG] [--sort COL] [--desc] [--at UTC]
//              [--select MMSI] [--site URL] FILE.nmea
// The sentences are fed as nv-aisdump feeds them (one a line, optionally after a port name and a
// blank); the targets then cross to the chart side's table, whose snapshot gives one row per
// target in list order: {"row", "mmsi", "cells": [7], "colour": "red"|"blue"|null}. SOG is in
// knots, --at the reception time (seconds since 1970 or an ISO time), COL 0-6 (a heading click;
// --desc flips it), --site the ship-information page. --select prints the target's detail HTML
// as {"html": TEXT}. Failures print the negative code and exit with status 1.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/bv.h"
#include "base/gtime.h"
#include "base/magvar.h"
#include "gps/ais.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "ship/aistable.h"
#include "ship/shiploop.h"
#include "tools/common/jsonout.h"
#include "tools/common/toolunits.h"
#include "uirules/aisrows.h"

namespace {

// Turns the arguments into one pass from sentences to rows. The instrument side parses the
// sentences, a temporary record file carries its targets into the chart side's table, and the rows
// are formatted from entries fetched through the ship loop, ordered by a separate list of indexes.
// The reception time goes into the instrument side's settings before the feed, and the own ship
// into the loop before the entries are fetched. Rows and detail HTML gather in one string written
// at the end, so a failure before that prints its code alone on standard output.
int usage() {
  fprintf(stderr,
          "usage: nv-aislist [--units FILE] [--ship LAT,LON,SOG,COG] [--sort COL] [--desc] [--at UTC]\n"
          "                  [--select MMSI] [--site URL] FILE.nmea\n");
  printf("-1\n");
  return 2;
}

// Returns 1 so that main can end with "return fail(...)"; the text goes to standard error and the
// bare code to standard output.
int fail(const char *what, int rc) {
  fprintf(stderr, "nv-aislist: %s: %d\n", what, rc);
  printf("%d\n", rc);
  return 1;
}

// strtod stops at the first character it cannot use, which has to be a comma after each of the
// first three numbers and the end of the text after the fourth. "54.5,10.2,6,90" gives 54.5, 10.2,
// 6 and 90. On failure v may be partly filled.
bool parseShip(const char *s, double v[4]) {
  if (!s) return false;
  char *end = nullptr;
  for (int i = 0; i < 4; i++) {
    v[i] = strtod(s, &end);
    if (end == s || !isfinite(v[i])) return false;
    if (i < 3 && *end != ',') return false;
    // Steps over the comma. After the fourth number s is not read again; the final check looks at
    // end instead.
    s = end + 1;
  }
  return *end == 0 && fabs(v[0]) <= 90 && fabs(v[1]) <= 180 && v[2] >= 0 && v[2] < 1000;
}

// Leaves *out alone on failure, so the caller's default stays and --at can try a second format.
// For a number too large for long long, strtoll returns the nearest limit of the type, which the
// ranges used here refuse.
bool parseLong(const char *s, long long lo, long long hi, long long *out) {
  if (!s || !*s) return false;
  char *end = nullptr;
  long long v = strtoll(s, &end, 10);
  if (*end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Feeds the file's sentences into the instrument side. 0, or a negative code.
int feed(const char *path, nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, long *bad) {
  FILE *f = fopen(path, "rb");
  if (!f) return -12;
  static nmea_items_st rec;
  std::map<std::string, int> ports;
  char buf[4096];
  while (fgets(buf, sizeof buf, f)) {
    std::string line = buf;
    // No newline means that the buffer was too short, unless the file ended there. The rest is
    // read and dropped so that it is not taken for a line of its own.
    bool cut = !line.empty() && line.back() != '\n' && !feof(f);
    while (cut && fgets(buf, sizeof buf, f)) cut = buf[strlen(buf) - 1] != '\n';
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (cut || line.size() > 1024) {
      (*bad)++;
      continue;
    }
    std::string port;
    size_t start = 0;
    if (line[0] != '!' && line[0] != '$') {
      size_t sp = line.find(' ');
      if (sp == std::string::npos) {
        (*bad)++;
        continue;
      }
      port = line.substr(0, sp);
      start = sp + 1;
    }
    auto it = ports.find(port);
    // From C++17 on the right side is evaluated before ports[port] adds the entry, so the first
    // port gets 0 and the next new one 1. Sentences without a port share the number of the empty
    // name.
    int source = it != ports.end() ? it->second : (ports[port] = (int)ports.size());
    const char *s = line.c_str() + start;
    int len = (int)(line.size() - start);
    nmeaItemsClear(&rec);
    if (nmeaCheckSum(s, len, 0) != 0 || nmea2Items(s, len, source, &rec) != 0) {
      (*bad)++;
      continue;
    }
    shipLock(ship);
    int rc = nmeaParse(conf, ship, &rec);
    shipUnlock(ship);
    if (rc != 0 && rc != -4) (*bad)++;
  }
  // fgets returns null at the end and on a read error alike; ferror tells them apart and has to be
  // asked before fclose.
  bool err = ferror(f) != 0;
  fclose(f);
  (void)mgr;
  return err ? -18 : 0;
}

// The instrument side's targets into the chart side's table, through a record file as the
// exchange writes them. 0, or a negative code.
int cross(ais_mgr_st *mgr, ais_table_st *table) {
  const char *dir = getenv("TMPDIR");
  std::string tmp = std::string(dir && *dir ? dir : "/tmp") + "/nv-aislist-XXXXXX";
  // mkstemp replaces the X characters in place, so tmp holds the real name from here on. The
  // descriptor is closed at once because the record functions open the file by its path.
  int fd = mkstemp(&tmp[0]);
  if (fd < 0) return -20;
  close(fd);
  bv_st s;
  memset(&s, 0, sizeof s);
  int rc = bv_fopen_write2(&s, tmp.c_str(), 0);
  if (rc == 0) {
    aisWriteInitial(mgr, &s);
    // The result of closing becomes rc, so a file that could not be completed is not read back.
    rc = bv_fclose2(&s, 0);
  }
  if (rc == 0) {
    memset(&s, 0, sizeof s);
    rc = bv_fopen_read(&s, tmp.c_str());
    if (rc == 0) {
      while (bv_read_record2(&s, -1) == 0) {
        int32_t type;
        // A record of another type, or one whose type cannot be loaded, ends the loop with rc
        // still 0; an error from commAisRead is kept and returned.
        if (bv_load_int32(&s, &type) != 0 || type != 5) break;
        if ((rc = commAisRead(table, &s)) != 0) break;
      }
      bv_fclose2(&s, 0);
    }
  }
  unlink(tmp.c_str());
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  const char *units = nullptr, *shipArg = nullptr, *site = nullptr, *path = nullptr;
  long long sortCol = -1, at = 1, select = -1;
  bool desc = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    // An option that lacks its value matches none of the branches that need one and ends in the
    // usage text through the '-' test.
    bool more = i + 1 < argc;
    if (strcmp(a, "--units") == 0 && more) units = argv[++i];
    else if (strcmp(a, "--ship") == 0 && more) shipArg = argv[++i];
    else if (strcmp(a, "--site") == 0 && more) site = argv[++i];
    else if (strcmp(a, "--desc") == 0) desc = true;
    else if (strcmp(a, "--sort") == 0 && more) {
      if (!parseLong(argv[++i], 0, AIS_COLUMNS - 1, &sortCol)) return usage();
    } else if (strcmp(a, "--select") == 0 && more) {
      if (!parseLong(argv[++i], 0, 999999999, &select)) return usage();
    } else if (strcmp(a, "--at") == 0 && more) {
      const char *t = argv[++i];
      // Text such as an ISO time fails here at its first non-digit and is then tried as a date.
      if (!parseLong(t, 1, 253402300799LL, &at)) {
        time_t v = xmltime2ts(t, nullptr);
        if (v <= 0) return usage();
        at = (long long)v;
      }
    } else if (a[0] == '-' || path) {
      return usage();
    } else {
      path = a;
    }
  }
  if (!path) return usage();
  double own[4] = {0, 0, 0, 0};
  if (shipArg && !parseShip(shipArg, own)) return usage();

  static conf_st conf;
  int rc = ToolLoadUnits(&conf, units);
  if (rc != 0) return fail("units", rc);
  geomag_init();
  static nmea_conf_st nconf;
  static ship_st ship;
  static ais_mgr_st mgr;
  nmeaConfSetDefaults(&nconf);
  nconf.now = nconf.cur_time = at;
  if (shipInit(&ship, &nconf) != 0 || aisMgrInit(&mgr, &nconf) != 0) return fail("init", -9);
  long bad = 0;
  rc = feed(path, &nconf, &ship, &mgr, &bad);
  if (rc != 0) return fail("read", rc);

  static ais_table_st table;
  static ship_loop_st loop;
  if (commAisInit(&table, &conf) != 0 || shipLoopInit(&loop, nullptr, &table, &conf) != 0) return fail("init", -9);
  rc = cross(&mgr, &table);
  if (rc != 0) return fail("exchange", rc);
  double magvar = 0;
  if (shipArg) {
    ship_view_st *d = &loop.drawn;
    shipViewLock(d);
    d->lat = own[0];
    d->lon = own[1];
    // Knots to km/h: 6 becomes 11.112.
    d->sog = own[2] * 1.852;
    d->cog = own[3];
    d->cpa_dist = nconf.LCPD;
    d->cpa_time = nconf.LCPT;
    bm_bit_set(&d->valid, SHIP_V_POS);
    bm_bit_set(&d->valid, SHIP_V_SOG);
    bm_bit_set(&d->valid, SHIP_V_COG);
    if (geomag_calc(&magvar, own[0], own[1]) == 0) d->magvar = magvar;
    // When geomag_calc fails, the view keeps the value it had, and the cells are formatted with
    // that one.
    magvar = d->magvar;
    shipViewUnlock(d);
    shipLoopClearFlags(&loop, SHIP_L_LOST | SHIP_L_STALE);
  }

  int count = 0;
  ais_entry_st *entries = aisGetShips(&loop, &count);
  // The sort moves these indexes while the entries stay in place, so row r shows entries[rows[r]].
  std::vector<int32_t> rows((size_t)count);
  for (int i = 0; i < count; i++) rows[(size_t)i] = i;
  ais_sort_st state = {2, 0};
  if (sortCol >= 0) AisSortChoose(&state, (int)sortCol, false);
  // Flips the direction already in force, be it the starting one or the one AisSortChoose has set.
  if (desc) state.desc = !state.desc;
  if (count > 1 && AisSortRows(entries, rows.data(), count, &state) != 0) return fail("sort", -9);
  std::string out;
  for (int r = 0; r < count; r++) {
    const ais_entry_st *e = &entries[rows[(size_t)r]];
    char head[96];
    snprintf(head, sizeof head, "{\"row\": %d, \"mmsi\": %u, \"cells\": [", r, e->mmsi);
    out += head;
    for (int c = 0; c < AIS_COLUMNS; c++) out += (c ? ", " : "") + ToolJsonStr(AisCellText(&conf, e, c, magvar));
    int colour = AisRowColour(e);
    out += colour == AIS_ROW_RED ? "], \"colour\": \"red\"}\n" : colour == AIS_ROW_BLUE ? "], \"colour\": \"blue\"}\n"
                                                                                         : "], \"colour\": null}\n";
  }
  free(entries);
  if (select >= 0) {
    ais_ship_st copy;
    bool found = false;
    commAisLock(&table);
    ais_ship_st *t = commAisFindMMSI(&table, (uint32_t)select);
    if (t) {
      // Copied under the lock, so the HTML can be built after unlocking without a pointer into the
      // table. With no such target a null goes to AisDetailHtml and the line is still printed.
      copy = *t;
      found = true;
    }
    commAisUnlock(&table);
    out += "{\"html\": " + ToolJsonStr(AisDetailHtml(&conf, found ? &copy : nullptr, site)) + "}\n";
  }
  int status = 0;
  if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0) status = fail("write", -18);
  fprintf(stderr, "nv-aislist: %d targets, %ld malformed lines\n", count, bad);
  shipLoopFree(&loop);
  commAisFree(&table);
  aisMgrFree(&mgr);
  shipFree(&ship);
  return status;
}
