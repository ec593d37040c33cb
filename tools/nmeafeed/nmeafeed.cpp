// nv-nmeafeed [--derive] FILE | --actisense FILE | --port URL: one JSON object per input line
// (or Actisense frame, or line read from a live tcp:// or udp:// port) with the own-ship fields
// whose receive-table entry it updated, then {"ship": {...}} with every known field.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <string>

#include "base/emq.h"
#include "base/magvar.h"
#include "gps/calc.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmead.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/cport.h"

namespace {

// Adds one member to an object that is still being built in o. A string longer than the opening
// "{" already has a member, so a comma goes in first. The caller must therefore start with exactly
// "{": from "{", two calls give {"a": 1, "b": 2.
void num(std::string &o, const char *key, double v) {
  char b[64];
  // JSON has no form for NaN or infinity, so both become null. v != v is true for NaN alone, and
  // the two bounds catch the infinities.
  if (v != v || v > 1e308 || v < -1e308) snprintf(b, sizeof b, "\"%s\": null", key);
  else snprintf(b, sizeof b, "\"%s\": %.15g", key, v);
  if (o.size() > 1) o += ", ";
  o += b;
}

void inum(std::string &o, const char *key, long long v) {
  char b[64];
  snprintf(b, sizeof b, "\"%s\": %lld", key, v);
  if (o.size() > 1) o += ", ";
  o += b;
}

// Writes the satellites as one array member, with the same comma rule as num. With nsats at 0 the
// result is an empty array, not a missing key.
void sats(std::string &o, const ship_st *s) {
  if (o.size() > 1) o += ", ";
  o += "\"sats\": [";
  for (int i = 0; i < s->nsats; i++) {
    char b[128];
    snprintf(b, sizeof b, "%s{\"id\": %d, \"azimuth\": %d, \"elevation\": %d, \"snr\": %d}", i ? ", " : "",
             s->sats[i].id, s->sats[i].azimuth, s->sats[i].elevation, s->sats[i].snr);
    o += b;
  }
  o += "]";
}

// The ship_st fields of receive-table entry k.
void entry(std::string &o, const ship_st *s, int k) {
  // One entry can stand for several members: a position gives two and a time three. An entry
  // without a case adds nothing, which lets callers run k over the whole table.
  switch (k) {
    case SHIP_I_POS: num(o, "lat", s->lat); num(o, "lon", s->lon); break;
    case SHIP_I_SOG: num(o, "sog", s->sog); break;
    case SHIP_I_COG: num(o, "cog", s->cog); break;
    case SHIP_I_COGM: num(o, "cog_mag", s->cog_mag); break;
    case SHIP_I_VARRMC: num(o, "var_rmc", s->var_rmc); break;
    case SHIP_I_ALT: num(o, "altitude", s->altitude); break;
    case SHIP_I_HDG: num(o, "hdg", s->hdg); break;
    case SHIP_I_HDGM: num(o, "hdg_mag", s->hdg_mag); break;
    case SHIP_I_VARHDG: num(o, "var_hdg", s->var_hdg); break;
    case SHIP_I_DEVHDG: num(o, "dev_hdg", s->dev_hdg); break;
    case SHIP_I_STW: num(o, "stw", s->stw); break;
    case SHIP_I_ROT: num(o, "rot", s->rot); break;
    case SHIP_I_RUDDER: num(o, "rudder", s->rudder); break;
    case SHIP_I_RUDDERP: num(o, "rudder_port", s->rudder_port); break;
    case SHIP_I_DRIFT: num(o, "drift", s->drift); break;
    case SHIP_I_SET: num(o, "set", s->set); break;
    case SHIP_I_DBK: num(o, "dbk", s->dbk); break;
    case SHIP_I_DBT: num(o, "dbt", s->dbt); break;
    case SHIP_I_DBS: num(o, "dbs", s->dbs); break;
    case SHIP_I_AWS: num(o, "aws", s->aws); break;
    case SHIP_I_AWA: num(o, "awa", s->awa); break;
    case SHIP_I_TWS: num(o, "tws", s->tws); break;
    case SHIP_I_TWA: num(o, "twa", s->twa); break;
    case SHIP_I_TWD: num(o, "twd", s->twd); break;
    case SHIP_I_TWDM: num(o, "twd_mag", s->twd_mag); break;
    case SHIP_I_WTEMP: num(o, "water_temp", s->water_temp); break;
    case SHIP_I_TIME:
      inum(o, "utc", s->utc);
      inum(o, "day_sec", s->day_sec);
      inum(o, "msec", s->msec);
      break;
    case SHIP_I_SATS: sats(o, s); break;
    case SHIP_I_BTN: num(o, "btn", s->btn); break;
    case SHIP_I_VMG: num(o, "vmg", s->vmg); break;
    case SHIP_I_XTE: num(o, "xte", s->xte); break;
    case SHIP_I_DTN: num(o, "dtn", s->dtn); break;
    case SHIP_I_ETE: inum(o, "ete", s->ete); break;
    case SHIP_I_DTD: num(o, "dtd", s->dtd); break;
    case SHIP_I_TTD: inum(o, "ttd", s->ttd); break;
    case SHIP_I_ANCDIST: num(o, "anchor_dist", s->anchor_dist); break;
    case SHIP_I_ANCBRG: num(o, "anchor_brg", s->anchor_brg); break;
    default: break;
  }
}

int usage() {
  fprintf(stderr, "usage: nv-nmeafeed [--derive] (FILE | --actisense FILE | --port tcp://HOST:PORT | --port udp://HOST:PORT)\n");
  return 2;
}

// The port of a live source "tcp://HOST:PORT" or "udp://HOST:PORT". 0, or the exit status after
// telling why.
int live_port(const char *url, comm_port_st **live) {
  char host[256];
  int port = 0;
  bool tcp = strncmp(url, "tcp://", 6) == 0, udp = strncmp(url, "udp://", 6) == 0;
  const char *colon = strrchr(url + 6, ':');
  // The last colon splits host from port. The host must be shorter than the buffer, so at most 255
  // characters, to leave room for the terminator written below.
  if ((!tcp && !udp) || !colon || colon - (url + 6) >= (long)sizeof host) return usage();
  memcpy(host, url + 6, colon - (url + 6));
  host[colon - (url + 6)] = 0;
  port = atoi(colon + 1);
  struct in_addr a;
  // atoi gives 0 for text that does not start with a number, and the lower bound turns that away.
  // inet_pton takes numeric addresses only, so host names end here too and no name lookup is made.
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, host, &a) != 1) {
    fprintf(stderr, "nv-nmeafeed: %s: give a numeric IPv4 address and a port\n", url);
    return 2;
  }
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = (tcp ? COMM_PORT_TCPCLIENT : COMM_PORT_UDP) | COMM_PORT_IN | COMM_PORT_ADDR;
  // inet_pton has already stored the address in network byte order, so it is copied as it is. The
  // port number stays in host order.
  p->addr = a.s_addr;
  p->net_port = port;
  p->retry_delay = 1;
  p->connect_timeout = 2;
  *live = p;
  return 0;
}

// The processing loop's side: the settings, the own ship and the clock of the data.
struct feeder_st {
  nmea_conf_st *conf;
  ship_st *ship;
  nmea_items_st *rec;
  bool derive;
  // The update count of each table entry just before the current event. An entry whose count
  // differs afterwards was set by that event.
  int32_t counts[SHIP_ITEMS];
  int64_t data_now = 1;  // seconds of the data; 1 until the data gives a time
  long line_no = 0;
};

// One event as the processing loop takes it; prints the line's result and what it set.
void feed(feeder_st &f, emq_event_st &ev) {
  nmea_conf_st &conf = *f.conf;
  ship_st &ship = *f.ship;
  nmea_items_st &rec = *f.rec;
  // Counts every event fed, including those that fail below. feed_port also watches this number to
  // tell whether input is still arriving.
  f.line_no++;
  shipLock(&ship);
  // The two clocks are set together before parsing, so that the parsers and the ship work from the
  // time of the data and not from that of the computer.
  ship.now = conf.now = f.data_now;
  for (int k = 0; k < SHIP_ITEMS; k++) f.counts[k] = ship.items[k].count;
  shipUnlock(&ship);
  // rec is reused for every event. Without clearing, items of the previous line could be taken for
  // items of this one.
  nmeaItemsClear(&rec);
  int rc = nmeaProcessEvent(&ev, &rec);
  if (rc == 0) {
    shipLock(&ship);
    // The masked value is compared with the whole constant, so a talker that shares only some of
    // its bits still goes to nmeaParse.
    if ((rec.talker & NMEA_TALKER_N2K) == NMEA_TALKER_N2K) rc = n2kParse(&conf, &ship, &rec);
    else rc = nmeaParse(&conf, &ship, &rec);
    // The clock follows the data: a line that moves the time on is stamped with its own time.
    if (ship.utc != SHIP_NO_TIME && ship.items[SHIP_I_TIME].count > 0 && ship.utc > f.data_now) {
      // The clock only moves forward. With data_now at 1, a line with time 1000 sets it to 1000,
      // and a later line with time 990 leaves it there. The entries this event touched were parsed
      // under the old clock, so they are stamped again below.
      f.data_now = ship.utc;
      ship.now = conf.now = f.data_now;
      for (int k = 0; k < SHIP_ITEMS; k++)
        if (ship.items[k].count != f.counts[k]) ship.items[k].time = f.data_now;
    }
    // Derived values are worked out before the counts are compared again, so they show up in the
    // "set" of the line that caused them.
    if (f.derive && !(rec.ctl & 0x1)) nmeaCalc(&conf);
    shipUnlock(&ship);
    if (f.derive) nmeaOnTimerAt(&conf, f.data_now);
  }
  std::string set = "{";
  shipLock(&ship);
  // Runs even when rc is not 0, so every event fed gives exactly one output line.
  for (int k = 0; k < SHIP_ITEMS; k++)
    if (ship.items[k].count != f.counts[k]) entry(set, &ship, k);
  shipUnlock(&ship);
  set += "}";
  printf("{\"line\": %ld, \"rc\": %d, \"set\": %s}\n", f.line_no, rc, set.c_str());
}

// Input cut by the port layer: Actisense frames of the file's data, or lines of the live port.
// 0, or 1 when the port cannot be set up.
int feed_port(feeder_st &f, comm_mgr_st *mgr, comm_port_st *live, const char *path, const std::string &data) {
  comm_port_st *p = live;
  if (!p) {
    p = (comm_port_st *)calloc(1, sizeof *p);
    p->flags = COMM_PORT_FILE | COMM_PORT_ACTISENSE;
    p->path = strdup(path);
  }
  if (commMgrAddPort(mgr, p) != 0) {
    fprintf(stderr, "nv-nmeafeed: cannot set up the port\n");
    return 1;
  }
  // Empties the queue. Each popped event is released whether or not it was fed. Events without
  // data, or with length 0, are dropped and take no line number.
  auto drain = [&]() {
    while (emq_event_st *e = evtPop(oneQueue)) {
      if ((e->kind & NMEA_EVT_DATA) && e->length > 0) feed(f, *e);
      evtReleaseFree(e);
    }
  };
  if (!live) {
    // The same pb goes into every call, so what it holds carries over from one chunk to the next.
    // It must not be reset inside the loop.
    port_buf_st pb{};
    // Cuts the data into pieces of at most 4096 bytes: 10000 bytes go in as 4096, 4096 and 1808.
    // Draining after each piece keeps the queue from filling with the whole file.
    for (size_t at = 0; at < data.size(); at += 4096) {
      size_t k = data.size() - at < 4096 ? data.size() - at : 4096;
      portProcessEvents(p, &pb, (const uint8_t *)data.data() + at, (int)k, 0);
      drain();
    }
    portBufFree(&pb);
  } else {
    commMgrPortStart(mgr, p->id);
    // Reads until a TCP peer closes after sending, or 2 s pass without input.
    bool was_running = false;
    // Counts turns in a row without a fed line. 200 turns of 10 ms make up the 2 s, and a single
    // line sets the count back to 0.
    int idle = 0;
    while (idle < 200) {
      long before = f.line_no;
      drain();
      idle = f.line_no == before ? idle + 1 : 0;
      int st = commPortStateGet(p);
      // Set for client ports only, and only once they have run. While a connection is still being
      // made the port is not running either, and that must not end the loop; the idle limit covers
      // a peer that never answers.
      if (st == COMM_STATE_RUNNING && live->flags & COMM_PORT_CLIENT) was_running = true;
      if (was_running && st != COMM_STATE_RUNNING) break;
      if (st == COMM_STATE_OFF) break;
      usleep(10000);
    }
    commMgrPortStop(mgr, p->id);
    // Events may have been queued between the last drain in the loop and the stop, so the queue is
    // emptied once more.
    drain();
  }
  return 0;
}

// The file's lines, each posted as a port posts it: text with its line end and a terminator.
void feed_lines(feeder_st &f, const std::string &data, emq_event_st &ev) {
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    // A last line without a line end is still fed, with the end of the data as its limit.
    size_t next = end == std::string::npos ? data.size() : end + 1;
    size_t full = next - pos;
    // length and capacity are 16-bit, and full + 1 must fit too. Of a line of 70000 bytes the
    // first 65000 are fed and the other 5000 skipped, because pos moves on to next.
    if (full > 65000) full = 65000;
    // The buffer only grows and is reused from line to line. Its old content is not needed, hence
    // free and malloc instead of realloc. main zeroes ev before the first call and frees the
    // buffer after the last.
    if (ev.capacity < full + 1) {
      free(ev.data);
      ev.data = (uint8_t *)malloc(full + 1);
      ev.capacity = (uint16_t)(full + 1);
    }
    memcpy(ev.data, data.data() + pos, full);
    // The terminator is not part of length: "ab" with a newline has length 3 and needs capacity 4.
    ev.data[full] = 0;
    ev.length = (uint16_t)full;
    ev.options = EMQ_OPT_TEXT;
    ev.kind = NMEA_EVT_DATA;
    ev.source = 1;
    pos = next;

    feed(f, ev);
  }
}

// The own ship's state at the end as one JSON line.
void print_ship(ship_st &ship) {
  std::string all = "{";
  shipLock(&ship);
  for (int k = 0; k < SHIP_ITEMS; k++)
    if (ship.items[k].count > 0) entry(all, &ship, k);
  // These fields are printed from their own values, not from an update count, so a zero is taken
  // as not known and left out.
  if (ship.fix_quality) inum(all, "fix_quality", ship.fix_quality);
  if (ship.fix_mode) inum(all, "fix_mode", ship.fix_mode);
  if (ship.pdop != 0) num(all, "pdop", ship.pdop);
  if (ship.hdop != 0) num(all, "hdop", ship.hdop);
  if (ship.vdop != 0) num(all, "vdop", ship.vdop);
  // Only visible ASCII is printed, 0x21 to 0x7E. A quote or backslash would break the JSON string
  // and is shown as a question mark.
  if (ship.mode > 0x20 && ship.mode < 0x7F) {
    char b[32];
    snprintf(b, sizeof b, "%s\"mode\": \"%c\"", all.size() > 1 ? ", " : "", ship.mode == '"' || ship.mode == '\\' ? '?' : ship.mode);
    all += b;
  }
  if (ship.var_time != 0) num(all, "variation", ship.variation);
  if (ship.odo != 0) num(all, "odo", ship.odo);
  shipUnlock(&ship);
  all += "}";
  printf("{\"ship\": %s}\n", all.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  bool derive = false, actisense = false;
  const char *path = nullptr, *url = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--derive") == 0) derive = true;
    else if (strcmp(argv[i], "--actisense") == 0 && i + 1 < argc && !path) {
      actisense = true;
      path = argv[++i];
    } else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc && !url) url = argv[++i];
    else if (!path) path = argv[i];
    else return usage();
  }
  // True when both or neither are given: exactly one of a file and a live port must be named.
  if (!path == !url) return usage();
  comm_port_st *live = nullptr;
  if (url) {
    int st = live_port(url, &live);
    if (st) return st;
  }
  std::string data;
  if (path) {
    // Binary mode keeps every byte as it is in the file, which Actisense frames need.
    FILE *f = fopen(path, "rb");
    if (!f) {
      fprintf(stderr, "nv-nmeafeed: cannot open %s\n", path);
      return 1;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
  }

  static nmea_conf_st conf;
  static comm_mgr_st mgr;
  static ship_st ship;
  // The defaults must be in place before nmeaInit and shipInit, which both take conf.
  nmeaConfSetDefaults(&conf);
  if (nmeaInit(&mgr, &conf) != 0 || shipInit(&ship, &conf) != 0) {
    fprintf(stderr, "nv-nmeafeed: cannot set up\n");
    return 1;
  }
  geomag_init();
  static nmea_items_st rec;
  emq_event_st ev;
  memset(&ev, 0, sizeof ev);
  // The braces fill the members up to counts, which starts at zero. data_now and line_no keep the
  // initial values from their declarations.
  feeder_st f{&conf, &ship, &rec, derive, {}};
  if (actisense || live) {
    if (feed_port(f, &mgr, live, path, data) != 0) return 1;
  } else {
    feed_lines(f, data, ev);
  }
  print_ship(ship);
  free(ev.data);
  shipFree(&ship);
  nmeaCleanupWait(&mgr, 0);
  return 0;
}
