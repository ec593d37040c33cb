// nv-alarms: the alarm display and the alarm settings fields without a window, driven from the command line.
//
//   nv-alarms replay [--set KEY=VALUE]... [--gpx FILE --follow NAME] [--alsa PCM] FEED
//   nv-alarms edit [--set KEY=VALUE]... EDITS
//
// replay: FEED holds NMEA 0183 lines (AIS included), replayed through the instrument side as the
// program gets them, five timer ticks per second of data with the clock from the data; --follow
// makes the instrument side follow a route of the GPX file (its name, or its number from 1).
// Each change of an alarm prints {"t", "alarm", "active", "status", "light", "raised"}, each
// sound request {"t", "sound"}; t is seconds of data since the first time in the feed. A line
// "#dismiss NAME" (arrival, depth, anchor, xte, cpa, data) presses that alarm's Dismiss. --alsa
// also plays the sounds on that ALSA PCM device.
// edit: one edit a line, "FIELD TEXT" or "FIELD unit CHOICE" with the window's labels (for
// example "Arrival Distance: 0.5", "Arrival Distance: unit Meters", "Transducer Offset: from
// Keel", "Arrival Notification: Chime", "Lat/Lon: 12.5 -70.25", "Ignore MMSI: 000012345",
// "TCPA: 9"); prints {"line", "key", "stored", "shown", "refused"} per line.
// --set sets an alarm setting by its settings key: LAF (0x hex allowed), LARD, LARU, LXTD,
// LXTU, LAND, LANU, LANLL=LON,LAT, LDPDR, LDPSO, LDPAL, LDPU, LDM=B,S,L,R, LDMU, LCPD, LCPU,
// LCPT, LCPIMMSI, PU, DT (the data time-out in seconds). Distances in metres.
// Bad input prints {"rc": CODE, "error": TEXT} with a negative code and exits with status 1.
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "base/rc.h"
#include "gps/ais.h"
#include "gps/calc.h"
#include "gps/cport.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmead.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/shipcom.h"
#include "routes/navroute.h"
#include "routes/rtwpmgr.h"
#include "routes/gpx.h"
#include "routes/rwpfile.h"
#include "ship/aistable.h"
#include "ship/shiploop.h"
#include "uirules/alarmsound.h"
#include "uirules/alarmvalues.h"
#include "uirules/alarmview.h"
#include "tools/common/toolroute.h"

// Runs the alarm logic from text input and prints JSON lines. Both commands start from one
// nmea_conf_st, filled with defaults and then changed by the --set options. The edit command
// applies each line to that struct through the field rules and keeps the shown texts in file
// statics. The replay command copies the struct into a replay_st, feeds each sentence to the
// instrument side and, whenever the data's clock moves on, runs timer ticks that carry the state
// through the exchange and the ship loop to the alarm view, whose changes are printed after each
// tick.
static int fail(int rc, const std::string &text) {
  std::string esc;
  for (char c : text) {
    if (c == '"' || c == '\\') esc += '\\';
    // Control characters are dropped here, whereas json() below writes them as escapes.
    if ((unsigned char)c < 0x20) continue;
    esc += c;
  }
  printf("{\"rc\": %d, \"error\": \"%s\"}\n", rc, esc.c_str());
  return 1;
}

static std::string json(const char *s) {
  std::string out = "\"";
  // Read as unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass through unchanged instead
  // of comparing as negative and being escaped as control characters.
  for (const unsigned char *p = (const unsigned char *)s; *p; p++) {
    if (*p == '"' || *p == '\\') out += '\\', out += (char)*p;
    else if (*p < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", *p);
      out += b;
    } else out += (char)*p;
  }
  return out + "\"";
}

// ---- --set

static bool read_double(const char *s, double *out) {
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // look like a failure. The later test also refuses empty text, anything left after the number,
  // and the words inf and nan, which strtod accepts.
  errno = 0;
  char *end = nullptr;
  double v = strtod(s, &end);
  if (end == s || *end || errno == ERANGE || !isfinite(v)) return false;
  *out = v;
  return true;
}

static bool read_long(const char *s, long *out) {
  errno = 0;
  char *end = nullptr;
  // Base 0 takes the notation from the prefix: 0x1F is 31, and a leading 0 means octal, so 010 is
  // 8.
  long v = strtol(s, &end, 0);
  if (end == s || *end || errno == ERANGE) return false;
  *out = v;
  return true;
}

// Tries the integer keys, the real keys, LCPIMMSI and last the keys with number lists. Returns 0,
// RC_BAD_ARGUMENT without a '=', RC_MALFORMED for a bad value, or RC_NOT_FOUND. A value that fails
// leaves the setting as it was.
static int set_key(nmea_conf_st *c, const char *arg) {
  const char *eq = strchr(arg, '=');
  if (!eq) return RC_BAD_ARGUMENT;
  std::string key(arg, eq - arg);
  const char *v = eq + 1;
  struct ikey { const char *k; int32_t *f; long lo, hi; };
  // Each row points straight into c and carries the limits of its value. A new integer setting
  // needs a row here and no other code, as long as its limits fit in 32 bits.
  const ikey ints[] = {{"LAF", &c->LAF, 0, 0xFFF},  {"LARU", &c->LARU, 1, 5}, {"LXTU", &c->LXTU, 1, 5},
                       {"LANU", &c->LANU, 4, 5},    {"LDPU", &c->LDPU, 1, 2}, {"LDMU", &c->LDMU, 4, 5},
                       {"LCPU", &c->LCPU, 1, 5},    {"LCPT", &c->LCPT, 0, 0x7FFFFFFF}, {"PU", &c->PU, 1, 3},
                       {"DT", &c->data_timeout, 1, 3600}};
  for (const ikey &k : ints)
    if (key == k.k) {
      long n;
      // The range is checked while the value is still a long, so the cast below cannot cut it.
      if (!read_long(v, &n) || n < k.lo || n > k.hi) return RC_MALFORMED;
      *k.f = (int32_t)n;
      return 0;
    }
  struct dkey { const char *k; double *f; };
  const dkey reals[] = {{"LARD", &c->LARD}, {"LXTD", &c->LXTD}, {"LAND", &c->LAND}, {"LDPDR", &c->LDPDR},
                        {"LDPSO", &c->LDPSO}, {"LDPAL", &c->LDPAL}, {"LCPD", &c->LCPD}};
  for (const dkey &k : reals)
    if (key == k.k) {
      double d;
      // The transducer offset alone may be negative, because its sign tells which reference it is
      // measured from.
      if (!read_double(v, &d) || (key != "LDPSO" && d < 0)) return RC_MALFORMED;
      *k.f = d;
      return 0;
    }
  if (key == "LCPIMMSI") {
    long n;
    if (!read_long(v, &n) || n < -1 || n > 999999999) return RC_MALFORMED;
    // -1 is stored as 0xFFFFFFFF, the value that the edit command reports as -1 again.
    c->LCPIMMSI = (uint32_t)n;
    return 0;
  }
  std::vector<double> parts;
  std::string rest(v);
  size_t at = 0;
  // Splits at the commas and reads each piece: "5,20,2,3" gives four numbers, while "5,,2" fails
  // on the empty piece. The key is looked at after this, so an unknown key with text for its value
  // returns RC_MALFORMED, not RC_NOT_FOUND.
  while (true) {
    size_t comma = rest.find(',', at);
    double d;
    if (!read_double(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at).c_str(), &d))
      return RC_MALFORMED;
    parts.push_back(d);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (key == "LANLL") {
    // Longitude comes first: "10.2,54.5" is 10.2 east, 54.5 north.
    if (parts.size() != 2 || fabs(parts[0]) > 180 || fabs(parts[1]) > 90) return RC_MALFORMED;
    c->anchor_lon = parts[0];
    c->anchor_lat = parts[1];
    return 0;
  }
  if (key == "LDM") {
    if (parts.size() != 4) return RC_MALFORMED;
    for (double d : parts)
      if (d < 0 || d > 1000) return RC_MALFORMED;
    c->dim_bow = parts[0], c->dim_stern = parts[1], c->dim_port = parts[2], c->dim_stbd = parts[3];
    return 0;
  }
  return RC_NOT_FOUND;
}

// ---- edit

static void print_edit(int line, const char *key, const std::string &stored, const char *shown, bool refused) {
  printf("{\"line\": %d, \"key\": %s, \"stored\": %s, \"shown\": %s, \"refused\": %s}\n", line, json(key).c_str(),
         stored.c_str(), json(shown).c_str(), refused ? "true" : "false");
}

// Ten significant digits are enough to write a nine-digit MMSI in full, without an exponent.
static std::string num(double v) {
  char b[64];
  snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// Fills rest on a match alone: "Arrival Distance: 0.5" with the label "Arrival Distance:" leaves
// "0.5". This is a plain prefix test, so a caller that needs a whole word has to check what
// follows.
static bool starts(const std::string &s, const char *label, std::string *rest) {
  size_t n = strlen(label);
  if (s.compare(0, n, label) != 0) return false;
  *rest = s.substr(n);
  if (!rest->empty() && (*rest)[0] == ' ') rest->erase(0, 1);  // the one blank after the label
  return true;
}

// The match is exact, case included; -1 means that no entry has this text.
static int choose(const char *const *names, int n, const std::string &want) {
  for (int i = 0; i < n; i++)
    if (want == names[i]) return i;
  return -1;
}

// The transducer offset's reference choice as the window shows it: from the stored sign, then
// as chosen.
static int offset_keel;
// What each distance and depth field shows, as in the window.
static std::string texts[ALARM_F_COUNT];

// Fields can share one unit setting, so a change of unit has to renew the text of each field that
// uses it.
static void show_fields_of_unit(nmea_conf_st *c, int unit) {
  char t[128];
  for (int f = 0; f < ALARM_F_COUNT; f++)
    if (AlarmFields[f].unit == unit) {
      AlarmFieldShow(c, f, t, sizeof t);
      texts[f] = t;
    }
}

// The first label that matches decides, in the order fields, MMSI, TCPA, position, choices, check
// boxes. A value that the field rules refuse is a normal result, printed with "refused" true and
// returning 0; 1 is returned for a line that cannot be understood.
static int edit_line(nmea_conf_st *c, int line, const std::string &s) {
  std::string rest;
  char shown[128];
  for (int f = 0; f < ALARM_F_COUNT; f++) {
    const alarm_field_st *fl = &AlarmFields[f];
    if (!starts(s, fl->label, &rest)) continue;
    const alarm_unit_st *u = &AlarmUnits[fl->unit];
    std::string what;
    // The second half of the test keeps a text such as "unitMeters" from passing as a unit choice.
    // A bare "unit" gets through with an empty choice, which the name lookup then has to find.
    if (starts(rest, "unit", &what) && (rest == "unit" || rest.compare(0, 5, "unit ") == 0)) {
      int idx = u->kind == ALARM_UK_FIVE ? choose(AlarmUnitNamesFive, 5, what) : choose(AlarmUnitNamesTwo, 2, what);
      // The list position is not what gets stored: AlarmUnitCode turns it into the settings code
      // for this kind of unit.
      if (idx < 0) return fail(RC_MALFORMED, "line " + std::to_string(line) + ": no unit " + what);
      *AlarmUnitCodePtr(c, fl->unit) = AlarmUnitCode(u->kind, idx);
      show_fields_of_unit(c, fl->unit);
      print_edit(line, u->key, num(*AlarmUnitCodePtr(c, fl->unit)), texts[f].c_str(), false);
      return 0;
    }
    if (f == ALARM_F_OFFSET && (rest == "from Keel" || rest == "from Waterline")) {
      offset_keel = rest == "from Keel";
      // The new reference is applied to the stored offset at once, while the text shown stays as
      // it was.
      AlarmOffsetFrom(c, offset_keel);
      print_edit(line, fl->key, num(c->LDPSO), texts[f].c_str(), false);
      return 0;
    }
    int rc = AlarmFieldRead(c, f, rest.c_str(), offset_keel);
    if (rc == ALARM_READ_REFUSED) {
      // A refused text is replaced by the stored value, and for the offset the reference is read
      // back from its sign as well. An accepted text stays as typed, so "shown" may differ in form
      // from "stored".
      AlarmFieldShow(c, f, shown, sizeof shown);
      if (f == ALARM_F_OFFSET) offset_keel = AlarmOffsetIsKeel(c);
      texts[f] = shown;
    } else {
      texts[f] = rest;
    }
    print_edit(line, fl->key, num(*AlarmFieldValue(c, f)), texts[f].c_str(), rc == ALARM_READ_REFUSED);
    return 0;
  }
  if (starts(s, "Ignore MMSI:", &rest)) {
    int rc = AlarmMMSIRead(c, rest.c_str());
    // An accepted number stays as typed, leading zeros included. After a refusal, or when no MMSI
    // is set, the text comes from the settings instead.
    if (rc == ALARM_READ_REFUSED || c->LCPIMMSI == 0xFFFFFFFFu) AlarmMMSIShow(c, shown, sizeof shown);
    else snprintf(shown, sizeof shown, "%s", rest.c_str());
    print_edit(line, "LCPIMMSI", c->LCPIMMSI == 0xFFFFFFFFu ? "-1" : num(c->LCPIMMSI), shown, rc == ALARM_READ_REFUSED);
    return 0;
  }
  if (starts(s, "TCPA:", &rest)) {
    long m;
    if (!read_long(rest.c_str(), &m) || m < 1 || m > 60)
      return fail(RC_MALFORMED, "line " + std::to_string(line) + ": TCPA is 1 to 60 minutes");
    // Typed in minutes and stored in seconds: 9 becomes 540.
    c->LCPT = (int32_t)m * 60;
    snprintf(shown, sizeof shown, "%d", c->LCPT / 60);
    print_edit(line, "LCPT", num(c->LCPT), shown, false);
    return 0;
  }
  if (starts(s, "Lat/Lon:", &rest)) {
    int rc = AlarmAnchorRead(c, rest.c_str());
    char lat[42], lon[42];
    AlarmAnchorShow(c, lat, lon, sizeof lat);
    snprintf(shown, sizeof shown, "%s  %s", lat, lon);
    // "stored" has the longitude first, as --set LANLL takes it, while "shown" has the latitude
    // first. Both are read back from the settings, so after a refusal they give the old position.
    print_edit(line, "LANLL", "[" + num(c->anchor_lon) + ", " + num(c->anchor_lat) + "]", shown, rc != 0);
    return 0;
  }
  for (int i = 0; i < ALARM_C_COUNT; i++) {
    if (!starts(s, AlarmChoices[i].label, &rest)) continue;
    int idx = choose(AlarmChoices[i].entries, AlarmChoices[i].count, rest);
    if (idx < 0) return fail(RC_MALFORMED, "line " + std::to_string(line) + ": no entry " + rest);
    // Applying the choice returns a new LAF made from the old one. The entry printed next is
    // worked out from that result, not from the typed text.
    c->LAF = AlarmChoiceApply(i, idx, c->LAF);
    print_edit(line, "LAF", num(c->LAF), AlarmChoices[i].entries[AlarmChoiceIndex(i, c->LAF)], false);
    return 0;
  }
  struct box { const char *label; int bit; };
  const box boxes[] = {{"Minimum Depth Alarm", NMEA_LAF_DEPTH}, {"Anchor Alarm", NMEA_LAF_ANCHOR},
                       {"XTE Alarm", NMEA_LAF_XTE}, {"CPA/Proximity Alarm", NMEA_LAF_CPA}};
  for (const box &b : boxes) {
    // Anything but "on" or "off" after the label counts as no match and ends in the RC_NOT_FOUND
    // error below.
    if (!starts(s, b.label, &rest) || (rest != "on" && rest != "off")) continue;
    if (rest == "on") c->LAF |= b.bit;
    else c->LAF &= ~b.bit;
    // Switching the anchor alarm either way drops the anchor position; -1000 lies outside the
    // range that LANLL accepts. A "Lat/Lon:" line therefore has to come after this one to last.
    if (b.bit == NMEA_LAF_ANCHOR) c->anchor_lon = c->anchor_lat = -1000.0;
    print_edit(line, "LAF", num(c->LAF), rest.c_str(), false);
    return 0;
  }
  return fail(RC_NOT_FOUND, "line " + std::to_string(line) + ": no field in \"" + s + "\"");
}

static int run_edit(nmea_conf_st *c, const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return fail(RC_FILE, std::string("cannot open ") + path);
  char buf[1024];
  int line = 0, status = 0;
  // Taken from the settings after --set has been applied, so a negative or positive LDPSO given
  // there decides the starting reference.
  offset_keel = AlarmOffsetIsKeel(c);
  for (int u = 0; u < ALARM_U_COUNT; u++) show_fields_of_unit(c, u);
  while (fgets(buf, sizeof buf, f)) {
    line++;
    size_t n = strlen(buf);
    while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    // Empty lines are skipped but counted, so the printed numbers match those of an editor.
    if (!n) continue;
    // A bad line sets the exit status, and the lines after it are still applied.
    if (edit_line(c, line, buf) != 0) status = 1;
  }
  fclose(f);
  return status;
}

// ---- replay

struct replay_st {
  conf_st conf;
  rtwpmgr_st routes;
  nmea_conf_st nconf;
  comm_mgr_st ports;
  ship_st ship;
  ais_mgr_st ais;
  shipcom_st exchange;
  ais_table_st table;
  ship_loop_st loop;
  alarm_player_st player;
  alarm_view_st view;
  // First time seen in the feed, and the zero point of each printed "t"; 0 until a sentence has
  // brought a time.
  int64_t t0;
  // How many of the player's sound requests have been printed already; report() goes on from here.
  int requests;
  // Tell the cleanup in replay_main which parts were set up.
  bool up, routes_up;
};

// Prints the alarms that changed in the last tick and the new sound requests.
static void report(replay_st *rp, int64_t now) {
  long t = (long)(now - rp->t0);
  for (int k = 0; k < ALARM_V_COUNT; k++) {
    uint32_t ch = rp->view.changes[k];
    // Changes of other kinds are passed over; a line appears for a new state or a new status text.
    if (!(ch & (ALARM_CH_STATE | ALARM_CH_STATUS))) continue;
    printf("{\"t\": %ld, \"alarm\": \"%s\", \"active\": %s, \"status\": %s, \"light\": \"%s\", \"raised\": %s}\n", t,
           AlarmKinds[k].name, rp->view.active[k] ? "true" : "false", json(rp->view.status[k]).c_str(),
           AlarmViewStateName(rp->view.state[k]), (rp->view.raisedBy & (1u << k)) ? "true" : "false");
  }
  int n = AlarmPlayerRequestCount(&rp->player);
  for (; rp->requests < n; rp->requests++) {
    char req[80];
    if (AlarmPlayerRequest(&rp->player, rp->requests, req, sizeof req) != 0) continue;
    // Keeps the first word of the request and cuts off what follows the blank.
    char *sp = strchr(req, ' ');
    if (sp) *sp = 0;
    printf("{\"t\": %ld, \"sound\": \"%s\"}\n", t, req);
  }
}

// One timer tick, in the order in which the data travels: instrument timers, AIS targets,
// exchange, chart side, alarm view. Moving the view ahead of the drain would let it judge the
// state of the tick before. The caller must not hold the ship's lock, since it is taken here.
static void tick(replay_st *rp, int64_t now, int n) {
  nmeaOnTimerAt(&rp->nconf, now);
  while (emq_event_st *e = evtPop(oneQueue)) evtReleaseFree(e);  // program output is dropped
  // n counts the ticks of the whole run from 1, so with five ticks a second this runs once per
  // second of data, on ticks 5, 10, 15 and so on.
  if (n % 5 == 0) aisOnTimer(&rp->nconf, &rp->ship, &rp->ais);
  shipComStep(&rp->exchange);
  shipLoopDrain(&rp->loop);
  shipLock(&rp->ship);
  AlarmViewTick(&rp->view, &rp->ship, rp->nconf.LAF);
  shipUnlock(&rp->ship);
  report(rp, now);
}

static int run_replay(replay_st *rp, const char *feed) {
  FILE *f = fopen(feed, "rb");
  if (!f) return fail(RC_FILE, std::string("cannot open ") + feed);
  nmea_items_st *rec = (nmea_items_st *)calloc(1, sizeof *rec);
  if (!rec) {
    fclose(f);
    return fail(RC_NO_MEMORY, "no memory");
  }
  // tps has to agree with ticks_per_second in replay_main and with the 5 in tick().
  int tps = 5, n = 1;
  int64_t now = 0;
  char buf[4096];
  emq_event_st ev;
  memset(&ev, 0, sizeof ev);
  shipLoopOnOff(&rp->loop, 1);
  commAisOnOff(&rp->loop, 1);
  if (RWPMgrGetRoute(rp->loop.received.routes, 0)) shipNavWrite(&rp->loop);
  while (fgets(buf, sizeof buf, f)) {
    size_t len = strlen(buf);
    while (len && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = 0;
    if (!len) continue;
    // This sets the request flag and no more; the next tick acts on it. A name that matches no
    // alarm is passed over in silence.
    if (!strncmp(buf, "#dismiss ", 9)) {
      // The user presses "Dismiss" on that alarm.
      for (int k = 0; k < ALARM_V_COUNT; k++)
        if (!strcmp(buf + 9, AlarmKinds[k].name)) {
          shipLock(&rp->ship);
          ((ship_alarm_st *)AlarmViewRecord(&rp->ship, k))->flags |= ALARM_DISMISS_ASK;
          shipUnlock(&rp->ship);
        }
      continue;
    }
    // The line end was stripped above and is put back as CR LF, so files with either kind of line
    // end look the same to the parser. ev.data points into this string, which lasts for this turn
    // of the loop.
    std::string line = std::string(buf) + "\r\n";
    ev.data = (uint8_t *)line.data();
    ev.length = ev.capacity = (uint16_t)line.size();
    ev.options = 0;
    ev.kind = NMEA_EVT_DATA;
    ev.source = 1;
    nmeaItemsClear(rec);
    shipLock(&rp->ship);
    // The parser sees the time of the data instead of the computer's clock. Before the first time
    // in the feed there is nothing to set.
    if (now) rp->ship.now = rp->nconf.now = now;
    shipUnlock(&rp->ship);
    if (nmeaProcessEvent(&ev, rec) != 0) continue;
    shipLock(&rp->ship);
    // The counts before parsing show afterwards which items this sentence has updated.
    int32_t counts[SHIP_ITEMS];
    for (int k = 0; k < SHIP_ITEMS; k++) counts[k] = rp->ship.items[k].count;
    if ((rec->talker & NMEA_TALKER_N2K) == NMEA_TALKER_N2K) n2kParse(&rp->nconf, &rp->ship, rec);
    else nmeaParse(&rp->nconf, &rp->ship, rec);
    // 0 stands for no usable time yet; it can never be later than now, so no ticks follow.
    int64_t t = rp->ship.utc != SHIP_NO_TIME && rp->ship.items[SHIP_I_TIME].count > 0 ? rp->ship.utc : 0;
    if (!(rec->ctl & 0x1)) nmeaCalc(&rp->nconf);
    // The sentence was parsed with the clock still at the previous time. When it brings a later
    // one, the items it updated are stamped with that, or they would look older than they are.
    if (t > now)
      for (int k = 0; k < SHIP_ITEMS; k++)
        if (rp->ship.items[k].count != counts[k]) rp->ship.items[k].time = t;
    shipUnlock(&rp->ship);
    // Time moves forward only: a repeated or earlier time runs no ticks. The lock is released
    // before this because tick() takes it.
    if (t > now) {
      if (!rp->t0) rp->t0 = t;
      // The first time counts as one second. After that each second passed is played: from 100 to
      // 103 there are five ticks each at 101, 102 and 103. A gap of more than an hour plays its
      // last 3600 seconds, which bounds the work for one line.
      int64_t secs = now ? t - now : 1;
      if (secs > 3600) secs = 3600;
      for (int64_t s = 0; s < secs; s++)
        for (int k = 0; k < tps; k++) tick(rp, t - secs + 1 + s, n++);
      now = t;
    }
  }
  fclose(f);
  free(rec);
  // One more second at the last time, so that sentences after the last clock change still reach
  // the alarms.
  for (int k = 0; k < tps; k++) tick(rp, now, n++);
  fflush(stdout);
  return 0;
}

static int replay_main(nmea_conf_st *preset, const char *gpx, const char *follow, const char *alsa,
                       const char *feed) {
  // The zeroed memory matters: up and routes_up must be false for the cleanup, and t0 and requests
  // must start at 0.
  replay_st *rp = (replay_st *)calloc(1, sizeof *rp);
  if (!rp) return fail(RC_NO_MEMORY, "no memory");
  // Declared ahead of the first goto, as conf is below: C++ does not allow a jump to done past an
  // initialised variable in the same scope.
  int status = 1;
  conf_st *conf = &rp->conf;
  conf->ticks_per_second = 5;
  // At five ticks a second, 20 ticks are 4 seconds and 80 are 16.
  conf->ship_fresh_ticks = 20;
  conf->ship_lost_ticks = 80;
  conf->vector_minutes = 5;
  if (RWPMgrInit(&rp->routes, conf) != 0) {
    free(rp);
    return fail(RC_NO_MEMORY, "no memory for the routes");
  }
  rp->routes_up = true;
  if (gpx) {
    int skipped = 0;
    int rc = RWPMgrLoadFile2(&rp->routes, gpx, RWP_FILE_ROUTES_GPX, &skipped);
    // A count of 0 is an error too, reported as RC_MALFORMED because there is no negative code to
    // pass on.
    if (rc <= 0) {
      status = fail(rc < 0 ? rc : RC_MALFORMED, std::string(gpx) + " cannot be read as GPX");
      goto done;
    }
  }
  // The route is chosen before shipLoopInit receives the route manager, so it is already being
  // followed when the replay starts.
  if (follow) {
    route_st *r = ToolFindRoute(&rp->routes, follow);
    int rc = r ? ToolFollowRoute(&rp->routes, r) : RC_NOT_FOUND;
    if (rc != 0) {
      status = fail(rc, std::string("route ") + follow + " cannot be followed");
      goto done;
    }
  }
  rp->nconf = *preset;
  if (nmeaInit(&rp->ports, &rp->nconf) != 0 || shipInit(&rp->ship, &rp->nconf) != 0 ||
      aisMgrInit(&rp->ais, &rp->nconf) != 0 || shipComInit(&rp->exchange, &rp->nconf) != 0 ||
      commAisInit(&rp->table, conf) != 0 || shipLoopInit(&rp->loop, &rp->routes, &rp->table, conf) != 0) {
    status = fail(RC_NO_MEMORY, "the instrument side cannot be set up");
    goto done;
  }
  rp->loop.shipcom = &rp->exchange;
  rp->up = true;
  rp->nconf.LCPIMMSI = preset->LCPIMMSI;  // the settings come after the set-up, as in the program
  // Added to the flags already set, so that output for the autopilot and the route is switched on
  // without losing the others.
  if (follow) nmeaSetNF(&rp->nconf, nmeaGetNF(&rp->nconf) | NMEA_NF_SEND_AP | NMEA_NF_SEND_RTE);
  // The view is given the player's address, so the player is set up first and freed last.
  AlarmPlayerInit(&rp->player, alsa, 1);
  AlarmViewInit(&rp->view, &rp->player);
  AlarmViewLoadSounds(&rp->view, NV_RESOURCE_DIR);
  rp->view.viewsReady = 1;
  status = run_replay(rp, feed);
  AlarmViewFree(&rp->view);
  AlarmPlayerFree(&rp->player);
done:
  // Takes the parts down roughly in the reverse order of their set-up. The stop request has to
  // come before nmeaCleanupWait, and rp itself goes last because all of them live inside it.
  if (rp->up) {
    shipLoopFree(&rp->loop);
    commAisFree(&rp->table);
    shipComFree(&rp->exchange);
    aisMgrFree(&rp->ais);
    nmeaSetStop(&rp->nconf, 1);
    nmeaCleanupWait(&rp->ports, 0);
    shipFree(&rp->ship);
  }
  if (rp->routes_up) RWPMgrFree(&rp->routes);
  free(rp);
  return status;
}

static void usage(void) {
  fprintf(stderr,
          "usage: nv-alarms replay [--set KEY=VALUE]... [--gpx FILE --follow NAME] [--alsa PCM] FEED\n"
          "       nv-alarms edit [--set KEY=VALUE]... EDITS\n");
}

int main(int argc, char **argv) {
  // The comma runs usage() first and then returns the value of fail(), so the help goes to
  // standard error and the JSON error to standard output.
  if (argc < 3) return usage(), fail(RC_BAD_ARGUMENT, "usage");
  bool replay = !strcmp(argv[1], "replay");
  if (!replay && strcmp(argv[1], "edit")) return usage(), fail(RC_BAD_ARGUMENT, std::string("no command ") + argv[1]);
  nmea_conf_st conf;
  memset(&conf, 0, sizeof conf);
  nmeaConfSetDefaults(&conf);
  const char *gpx = nullptr, *follow = nullptr, *alsa = nullptr, *input = nullptr;
  for (int i = 2; i < argc; i++) {
    const char *a = argv[i];
    bool more = i + 1 < argc;
    if (!strcmp(a, "--set") && more) {
      // Settings are applied as they are met, so a later --set of the same key wins. i has moved
      // on to the value by then, which is why the error text prints argv[i].
      int rc = set_key(&conf, argv[++i]);
      if (rc != 0) return fail(rc, std::string("bad setting ") + argv[i]);
    } else if (replay && !strcmp(a, "--gpx") && more) {
      gpx = argv[++i];
    } else if (replay && !strcmp(a, "--follow") && more) {
      follow = argv[++i];
    } else if (replay && !strcmp(a, "--alsa") && more) {
      alsa = argv[++i];
    } else if (!input && a[0] != '-') {
      input = a;
    } else {
      return usage(), fail(RC_BAD_ARGUMENT, std::string("bad argument ") + a);
    }
  }
  // --gpx may stand alone, but --follow needs a file to find its route in.
  if (!input || (follow && !gpx)) return usage(), fail(RC_BAD_ARGUMENT, "usage");
  return replay ? replay_main(&conf, gpx, follow, alsa, input) : run_edit(&conf, input);
}
