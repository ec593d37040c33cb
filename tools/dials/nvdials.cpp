// nv-dials values|render|catalogue: the instrument dials fed from an NMEA file, drawn from a state, or listed, with no display.
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mxml.h>

#include <string>
#include <vector>

#include "base/emq.h"
#include "base/magvar.h"
#include "base/xml.h"
#include "gps/calc.h"
#include "gps/cport.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmead.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "uirules/diallayout.h"
#include "uirules/dialpanedraw.h"
#include "uirules/dialrules.h"

namespace {

// Runs the instrument dials without a display, in one of three commands. One command builds a dial
// for each occupied layout cell, passes an NMEA file line by line through the parser, the
// calculations and the timer, and prints a JSON line when a dial reports a change. Another fills a
// ship record from a small JSON state file and paints one layout window to a PNG. The third lists
// the dial catalogue. The first two share the layout loader, and in both the ship record is locked
// while the dials read it.
int usage() {
  fprintf(stderr,
          "usage: nv-dials values [--units SU,DU,LU,CU,CMU,TU,PU] LAYOUT.xml FEED.nmea\n"
          "       nv-dials render [--window N] [--size WxH] [--palette 0-3] LAYOUT.xml STATE.json OUT.png\n"
          "       nv-dials catalogue\n");
  return 2;
}

void jstr(std::string &o, const char *s) {
  o += '"';
  // A null s gives an empty JSON string, not null; callers that need null test for it themselves.
  for (; s && *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\') o += '\\', o += (char)c;
    else if (c < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    } else o += (char)c;
  }
  o += '"';
}

void jnum(std::string &o, double v, bool known) {
  char b[64];
  // v != v holds just for NaN, which JSON cannot express, so it becomes null like an unknown
  // value.
  if (!known || v != v) snprintf(b, sizeof b, "null");
  else snprintf(b, sizeof b, "%.10g", v);
  o += b;
}

// Loads the CFrameSet element of a file (the root itself or the first one inside it).
mxml_node_t *loadFrameSet(const char *path, mxml_node_t **doc) {
  // *doc stays as it was when the file cannot be opened, so callers set it to null first.
  FILE *f = fopen(path, "r");
  if (!f) return nullptr;
  *doc = mxmlLoadFileWhole(f, MXML_OPAQUE_CALLBACK);
  fclose(f);
  if (!*doc) return nullptr;
  if (mxmlGetType(*doc) == MXML_ELEMENT && strcmp(mxmlGetElement(*doc), "CFrameSet") == 0) return *doc;
  // The result points into *doc, so the tree must outlive its use. A null result can still leave a
  // tree in *doc that the caller has to delete.
  return mxmlFindElement(*doc, *doc, "CFrameSet", nullptr, nullptr, MXML_DESCEND);
}

// A dial's state together with its place in the layout; window, row and col serve to identify it
// in the output.
struct live_dial {
  int window, row, col;
  dial_state_st st;
};

void printDial(const live_dial &d, const dial_out_st &o, long line, bool final) {
  std::string s = "{";
  if (final) s += "\"final\": true, ";
  char b[128];
  snprintf(b, sizeof b, "\"line\": %ld, \"window\": %d, \"cell\": [%d, %d], \"dial\": ", line, d.window, d.row, d.col);
  s += b;
  jstr(s, getDialName(d.st.index));
  s += ", \"lines\": [";
  // An analog dial takes its number of text lines from has_line, the other kinds from count.
  int n = o.kind == DIAL_K_ANALOG ? o.has_line : o.count;
  for (int i = 0; i < n; i++) {
    s += i ? ", {\"text\": " : "{\"text\": ";
    jstr(s, o.lines[i].text);
    s += ", \"unit\": ";
    jstr(s, o.lines[i].unit);
    s += "}";
  }
  s += "], \"caption\": ";
  jstr(s, o.caption);
  s += ", \"angle\": ";
  // Kinds other than analog have no needle angle here and print null.
  jnum(s, o.angle, o.kind == DIAL_K_ANALOG);
  s += ", \"value\": ";
  if (o.kind == DIAL_K_SAT) {
    jnum(s, o.nsats, true);
  } else if (o.nvalues == 2) {
    // Each of the two values turns null on its own, so a pair can read [12.5, null].
    s += "[";
    jnum(s, o.value[0], o.value_known[0]);
    s += ", ";
    jnum(s, o.value[1], o.value_known[1]);
    s += "]";
  } else {
    // With no value at all nvalues is not 1, and the field prints null.
    jnum(s, o.value[0], o.nvalues == 1 && o.value_known[0]);
  }
  s += "}";
  printf("%s\n", s.c_str());
}

int parseUnits(const char *text, nmea_conf_st *conf) {
  int v[7];
  char extra;
  // extra catches anything after the seventh number: "3,1,1,2,1,1,2" converts 7 items and passes,
  // while "3,1,1,2,1,1,2x" converts 8 and is refused. conf is written only after this test, so a
  // bad list changes nothing.
  if (sscanf(text, "%d,%d,%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &extra) != 7) return -1;
  conf->SU = v[0], conf->DU = v[1], conf->LU = v[2], conf->CU = v[3], conf->CMU = v[4], conf->TU = v[5], conf->PU = v[6];
  return 0;
}

int cmdValues(int argc, char **argv) {
  const char *units = nullptr, *layoutPath = nullptr, *feedPath = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--units") == 0 && i + 1 < argc) units = argv[++i];
    else if (!layoutPath) layoutPath = argv[i];
    else if (!feedPath) feedPath = argv[i];
    else return usage();
  }
  if (!layoutPath || !feedPath) return usage();
  static nmea_conf_st conf;
  static comm_mgr_st mgr;
  static ship_st ship;
  nmeaConfSetDefaults(&conf);
  // The tool's own unit codes, set ahead of --units so that the option replaces all seven.
  conf.SU = 3, conf.DU = 1, conf.LU = 1, conf.CU = 2, conf.CMU = 1, conf.TU = 1, conf.PU = 2;
  if (units && parseUnits(units, &conf) != 0) {
    fprintf(stderr, "nv-dials: --units takes seven codes SU,DU,LU,CU,CMU,TU,PU\n");
    return 2;
  }
  conf.DLVC = conf.DLVH = conf.DLVW = 0;  // damping off
  mxml_node_t *doc = nullptr;
  mxml_node_t *set = loadFrameSet(layoutPath, &doc);
  static dial_layout_st layout;
  if (!set || DialLayoutLoad(&layout, set) != 0) {
    fprintf(stderr, "nv-dials: %s holds no CFrameSet element\n", layoutPath);
    if (doc) mxmlDelete(doc);
    return 1;
  }
  mxmlDelete(doc);
  FILE *f = fopen(feedPath, "rb");
  if (!f) {
    fprintf(stderr, "nv-dials: cannot open %s\n", feedPath);
    return 1;
  }
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  fclose(f);
  if (nmeaInit(&mgr, &conf) != 0 || shipInit(&ship, &conf) != 0) {
    fprintf(stderr, "nv-dials: cannot set up the instrument core\n");
    return 1;
  }
  geomag_init();
  char zone[16];
  int offset = DialLocalZone(zone, sizeof zone);
  dial_env_st env;
  DialEnvFetch(&env);
  std::vector<live_dial> dials;
  for (int w = 0; w < layout.count; w++)
    for (int r = 0; r < DIAL_ROWS; r++)
      for (int c = 0; c < DIAL_COLS; c++) {
        int index = layout.frames[w].cells[r][c];
        // A cell without a dial kind gets no state and never appears in the output.
        if (getDialKind(index) == DIAL_K_NONE) continue;
        live_dial d;
        d.window = w, d.row = r, d.col = c;
        DialStateInit(&d.st, index, offset, zone);
        dials.push_back(d);
      }
  dial_out_st out;
  for (live_dial &d : dials)
    if (DialOutput(&d.st, &conf, &env, &out)) printDial(d, out, 0, false);

  static nmea_items_st rec;
  emq_event_st ev;
  memset(&ev, 0, sizeof ev);
  int32_t counts[SHIP_ITEMS];
  // The replay clock starts at 1 and moves only forward, to a later ship.utc found in the data;
  // the computer's time plays no part in it.
  int64_t data_now = 1;
  long line_no = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    // The newline stays with its line, and a last line without one ends at the end of the data:
    // "ab\ncd" gives pieces of 3 and 2 bytes.
    size_t next = end == std::string::npos ? data.size() : end + 1;
    size_t full = next - pos;
    // Length and capacity are stored in 16 bits, so 65000 plus the closing zero must fit. The rest
    // of a longer line is dropped, because pos moves on to next, past the whole line.
    if (full > 65000) full = 65000;
    // The buffer is reused from line to line and replaced only when too small; the extra byte
    // holds the zero that ends the text.
    if (ev.capacity < full + 1) {
      free(ev.data);
      ev.data = (uint8_t *)malloc(full + 1);
      if (!ev.data) return 1;
      ev.capacity = (uint16_t)(full + 1);
    }
    memcpy(ev.data, data.data() + pos, full);
    ev.data[full] = 0;
    ev.length = (uint16_t)full;
    ev.options = EMQ_OPT_TEXT;
    ev.kind = NMEA_EVT_DATA;
    ev.source = 1;
    pos = next;
    line_no++;
    shipLock(&ship);
    ship.now = conf.now = data_now;
    // Item counts before parsing, compared afterwards to find the items this line updated.
    for (int k = 0; k < SHIP_ITEMS; k++) counts[k] = ship.items[k].count;
    shipUnlock(&ship);
    nmeaItemsClear(&rec);
    // A line refused here is not parsed, but the timer and the dials below still run for it.
    if (nmeaProcessEvent(&ev, &rec) == 0) {
      shipLock(&ship);
      // Every bit of the N2K mask must be set in the talker, not just some of them.
      if ((rec.talker & NMEA_TALKER_N2K) == NMEA_TALKER_N2K) n2kParse(&conf, &ship, &rec);
      else nmeaParse(&conf, &ship, &rec);
      // The clock follows the data, as the feed tool does.
      if (ship.utc != SHIP_NO_TIME && ship.items[SHIP_I_TIME].count > 0 && ship.utc > data_now) {
        // When a line moves the clock, the items it updated are stamped with the new time. If the
        // clock goes from 1000 to 1005, an item whose count changed gets 1005, and items this line
        // did not touch keep their older time.
        data_now = ship.utc;
        ship.now = conf.now = data_now;
        for (int k = 0; k < SHIP_ITEMS; k++)
          if (ship.items[k].count != counts[k]) ship.items[k].time = data_now;
      }
      // The derived values are worked out after parsing and under the same lock, unless bit 0 of
      // rec.ctl is set.
      if (!(rec.ctl & 0x1)) nmeaCalc(&conf);
      shipUnlock(&ship);
    }
    nmeaOnTimerAt(&conf, data_now);
    // The dials read the own ship only under its mutex, as the main window's timer feeds them.
    shipLock(&ship);
    // out is shared by the dials, so each one is printed before the next overwrites it.
    for (live_dial &d : dials)
      if (DialProcess(&d.st, &ship, &conf, &env, &out)) printDial(d, out, line_no, false);
    shipUnlock(&ship);
  }
  for (live_dial &d : dials) {
    // The result is ignored on purpose of the closing record: it is printed whether or not the
    // dial has changed.
    DialOutput(&d.st, &conf, &env, &out);
    printDial(d, out, line_no, true);
    DialStateFree(&d.st);
  }
  free(ev.data);
  shipFree(&ship);
  nmeaCleanupWait(&mgr, 0);
  return 0;
}

// ---- render ----

struct field_st {
  const char *name;
  // A pointer to member, so one loop in readState can store into whichever ship field the name
  // selects.
  double ship_st::*value;
  // The ship items to stamp when the field is given; -1 stands for none.
  int item, item2;
};
// The names accepted for fractional fields. lat and lon each stamp two items; variation and odo
// stamp none. The whole-number fields are listed in readState.
const field_st kFields[] = {
    {"lat", &ship_st::lat, SHIP_I_POS, SHIP_I_POSMSG}, {"lon", &ship_st::lon, SHIP_I_POS, SHIP_I_POSMSG},
    {"sog", &ship_st::sog, SHIP_I_SOG, -1},           {"cog", &ship_st::cog, SHIP_I_COG, -1},
    {"cog_mag", &ship_st::cog_mag, SHIP_I_COGM, -1},  {"hdg", &ship_st::hdg, SHIP_I_HDG, -1},
    {"hdg_mag", &ship_st::hdg_mag, SHIP_I_HDGM, -1},  {"stw", &ship_st::stw, SHIP_I_STW, -1},
    {"rot", &ship_st::rot, SHIP_I_ROT, -1},           {"rudder", &ship_st::rudder, SHIP_I_RUDDER, -1},
    {"drift", &ship_st::drift, SHIP_I_DRIFT, -1},     {"set", &ship_st::set, SHIP_I_SET, -1},
    {"dbk", &ship_st::dbk, SHIP_I_DBK, -1},           {"dbt", &ship_st::dbt, SHIP_I_DBT, -1},
    {"dbs", &ship_st::dbs, SHIP_I_DBS, -1},           {"aws", &ship_st::aws, SHIP_I_AWS, -1},
    {"awa", &ship_st::awa, SHIP_I_AWA, -1},           {"tws", &ship_st::tws, SHIP_I_TWS, -1},
    {"twa", &ship_st::twa, SHIP_I_TWA, -1},           {"twd", &ship_st::twd, SHIP_I_TWD, -1},
    {"twd_mag", &ship_st::twd_mag, SHIP_I_TWDM, -1},  {"water_temp", &ship_st::water_temp, SHIP_I_WTEMP, -1},
    {"btn", &ship_st::btn, SHIP_I_BTN, -1},           {"vmg", &ship_st::vmg, SHIP_I_VMG, -1},
    {"xte", &ship_st::xte, SHIP_I_XTE, -1},           {"dtn", &ship_st::dtn, SHIP_I_DTN, -1},
    {"dtd", &ship_st::dtd, SHIP_I_DTD, -1},           {"anchor_dist", &ship_st::anchor_dist, SHIP_I_ANCDIST, -1},
    {"anchor_brg", &ship_st::anchor_brg, SHIP_I_ANCBRG, -1}, {"variation", &ship_st::variation, -1, -1},
    {"odo", &ship_st::odo, -1, -1},
};

// A small reader of the state file: one object of numbers by field name, "sats" a list of
// objects. -17 for anything else.
struct reader {
  const char *p, *end;
  void ws() {
    while (p < end && isspace((unsigned char)*p)) p++;
  }
  // Skips blanks and consumes c only on a match, so a caller can try one character and then
  // another at the same place.
  bool lit(char c) {
    ws();
    if (p < end && *p == c) return p++, true;
    return false;
  }
  // Reads a quoted name up to the next quote; a backslash has no special meaning. A name longer
  // than n - 1 characters is cut but read to its end, so parsing continues in the right place.
  bool key(char *out, size_t n) {
    if (!lit('"')) return false;
    size_t k = 0;
    while (p < end && *p != '"') {
      if (k + 1 < n) out[k++] = *p;
      p++;
    }
    out[k] = 0;
    return lit('"');
  }
  bool number(double *v) {
    ws();
    char *e;
    // strtod needs text ending in zero, so at most 64 of the remaining bytes are copied for it.
    std::string tmp(p, (size_t)(end - p) < 64 ? (size_t)(end - p) : 64);
    *v = strtod(tmp.c_str(), &e);
    if (e == tmp.c_str()) return false;
    p += e - tmp.c_str();
    // strtod also accepts "nan" and "inf"; these comparisons refuse both.
    return *v == *v && *v < 1e300 && *v > -1e300;
  }
};

// Returns 0, -2 when the file cannot be opened, or -17 for bad content. Fields go into ship as
// they are read, so after a failure the record may be partly filled and should be discarded.
// ship->now must be set beforehand, since it becomes the time of every item given.
int readState(const char *path, ship_st *ship, std::vector<sat_st> &sats) {
  FILE *f = fopen(path, "rb");
  if (!f) return -2;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
  fclose(f);
  reader r{text.data(), text.data() + text.size()};
  if (!r.lit('{')) return -17;
  // An empty object is valid and leaves the ship as it was set up.
  if (r.lit('}')) return 0;
  do {
    char k[64];
    if (!r.key(k, sizeof k) || !r.lit(':')) return -17;
    if (strcmp(k, "sats") == 0) {
      if (!r.lit('[')) return -17;
      // In a do loop, continue goes to the closing condition, so the comma after an empty list is
      // still consumed.
      if (r.lit(']')) continue;
      do {
        sat_st s = {};
        if (!r.lit('{')) return -17;
        do {
          char sk[32];
          double v;
          if (!r.key(sk, sizeof sk) || !r.lit(':') || !r.number(&v)) return -17;
          // Other satellite keys are read and ignored, unlike unknown top-level fields, which fail
          // the file.
          if (strcmp(sk, "id") == 0) s.id = (int)v;
          else if (strcmp(sk, "azimuth") == 0) s.azimuth = (int)v;
          else if (strcmp(sk, "elevation") == 0) s.elevation = (int)v;
          else if (strcmp(sk, "snr") == 0) s.snr = (int)v;
        } while (r.lit(','));
        // At most 64 satellites are accepted; a 65th makes the file invalid.
        if (!r.lit('}') || sats.size() >= 64) return -17;
        sats.push_back(s);
      } while (r.lit(','));
      if (!r.lit(']')) return -17;
      ship->items[SHIP_I_SATS].time = ship->now;
      continue;
    }
    double v;
    if (!r.number(&v)) return -17;
    bool known = false;
    for (const field_st &fd : kFields) {
      if (strcmp(fd.name, k) != 0) continue;
      ship->*fd.value = v;
      if (fd.item >= 0) ship->items[fd.item].time = ship->now;
      if (fd.item2 >= 0) ship->items[fd.item2].time = ship->now;
      known = true;
    }
    // Three parallel arrays: entry i gives the name, the field and the item to stamp, so they must
    // keep the same order. Values lose their fraction, 12.9 becoming 12.
    const char *ints[] = {"day_sec", "ete", "ttd", "nav_active"};
    int32_t ship_st::*intFields[] = {&ship_st::day_sec, &ship_st::ete, &ship_st::ttd, &ship_st::nav_active};
    int intItems[] = {SHIP_I_TIME, SHIP_I_ETE, SHIP_I_TTD, -1};
    for (int i = 0; i < 4; i++)
      if (strcmp(k, ints[i]) == 0) {
        ship->*intFields[i] = (int32_t)v;
        if (intItems[i] >= 0) ship->items[intItems[i]].time = ship->now;
        known = true;
      }
    // A misspelt name stops the run instead of quietly leaving a dial without its value.
    if (!known) {
      fprintf(stderr, "nv-dials: %s: unknown field \"%s\"\n", path, k);
      return -17;
    }
  } while (r.lit(','));
  return r.lit('}') ? 0 : -17;
}

// Checks the arguments and the layout first, then reads the state, sets up palettes and fonts, and
// draws a single tick into an image surface.
int cmdRender(int argc, char **argv) {
  int window = 0, width = 1000, height = 800, palette = 0;
  const char *paths[3] = {};
  int np = 0;
  for (int i = 2; i < argc; i++) {
    char extra;
    if (strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
      if (sscanf(argv[++i], "%d%c", &window, &extra) != 1 || window < 0) return usage();
    } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      // As in parseUnits, extra refuses trailing text: "800x600" converts 2 items, "800x600x"
      // converts 3.
      if (sscanf(argv[++i], "%dx%d%c", &width, &height, &extra) != 2 || width < 1 || height < 1 || width > 8000 ||
          height > 8000)
        return usage();
    } else if (strcmp(argv[i], "--palette") == 0 && i + 1 < argc) {
      if (sscanf(argv[++i], "%d%c", &palette, &extra) != 1 || palette < 0 || palette > 3) return usage();
    } else if (np < 3) {
      paths[np++] = argv[i];
    } else {
      return usage();
    }
  }
  if (np != 3) return usage();
  mxml_node_t *doc = nullptr;
  mxml_node_t *set = loadFrameSet(paths[0], &doc);
  static dial_layout_st layout;
  int rc = set ? DialLayoutLoad(&layout, set) : -1;
  if (doc) mxmlDelete(doc);
  // Windows count from 0, so a layout of two accepts 0 and 1, and an empty one fails even for the
  // default.
  if (rc != 0 || window >= layout.count) {
    fprintf(stderr, "nv-dials: %s has no window %d\n", paths[0], window);
    return 1;
  }
  static nmea_conf_st conf;
  static ship_st ship;
  nmeaConfSetDefaults(&conf);
  conf.SU = 3, conf.DU = 1, conf.LU = 1, conf.CU = 2, conf.CMU = 1, conf.TU = 1, conf.PU = 2;
  if (shipInit(&ship, &conf) != 0) return 1;
  // A fixed time, set before readState stamps the items with it, so that given values have an age
  // of zero when drawn.
  ship.now = 1000000;
  std::vector<sat_st> sats;
  rc = readState(paths[1], &ship, sats);
  if (rc != 0) {
    fprintf(stderr, "nv-dials: %s is not a state file (%d)\n", paths[1], rc);
    shipFree(&ship);
    return 1;
  }
  if (!sats.empty()) {
    ship.sats = (sat_st *)malloc(sats.size() * sizeof(sat_st));
    memcpy(ship.sats, sats.data(), sats.size() * sizeof(sat_st));
    ship.nsats = (int32_t)sats.size();
  }
  if (PaletteCOMInit() != 0 || FontsInit(NV_RESOURCE_DIR) != 0) {
    fprintf(stderr, "nv-dials: palettes or fonts cannot be set up (resources %s)\n", NV_RESOURCE_DIR);
    shipFree(&ship);
    return 1;
  }
  // Points into the palettes set up just above, so it cannot be built earlier.
  dial_env_st env = {PalettesCOM.palettes[palette], palette, 1, 0};
  char zone[16];
  int offset = DialLocalZone(zone, sizeof zone);
  static dial_pane_draw_st pane;
  cairo_surface_t *out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // The pane must be set up, then ticked to take in the ship's values, and only then copied to the
  // surface.
  rc = DialPaneDrawInit(&pane, layout.frames[window].cells, width, height, &conf, &env, offset, zone);
  if (rc == 0) {
    shipLock(&ship);
    DialPaneDrawTick(&pane, &ship, &conf, &env);
    shipUnlock(&ship);
    DialPaneDrawBlit(&pane, out);
    rc = cairo_surface_write_to_png(out, paths[2]) == CAIRO_STATUS_SUCCESS ? 0 : -1;
    if (rc != 0) fprintf(stderr, "nv-dials: cannot write %s\n", paths[2]);
  }
  DialPaneDrawFree(&pane);
  cairo_surface_destroy(out);
  shipFree(&ship);
  // Fonts and palettes go last, after the pane that was drawn with them.
  FontsFree();
  PaletteCOMFree();
  return rc == 0 ? 0 : 1;
}

int cmdCatalogue() {
  for (int i = 0; i < DIAL_CATALOGUE_ROWS; i++) {
    std::string s = "{\"index\": " + std::to_string(i) + ", \"name\": ";
    // Tested here because jstr would turn a missing name into an empty string; a row without one
    // prints null.
    if (getDialName(i)) jstr(s, getDialName(i));
    else s += "null";
    s += ", \"info\": ";
    if (getDialInfo(i)) jstr(s, getDialInfo(i));
    else s += "null";
    s += ", \"width\": " + std::to_string(getDialWidth(i)) + "}";
    printf("%s\n", s.c_str());
  }
  return 0;
}

}  // namespace

// values and render check their own arguments from argv[2] on. The exit status is 2 for wrong
// usage, 1 for a failure and 0 otherwise.
int main(int argc, char **argv) {
  if (argc < 2) return usage();
  if (strcmp(argv[1], "values") == 0) return cmdValues(argc, argv);
  if (strcmp(argv[1], "render") == 0) return cmdRender(argc, argv);
  if (strcmp(argv[1], "catalogue") == 0 && argc == 2) return cmdCatalogue();
  return usage();
}
