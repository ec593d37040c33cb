// A context, port manager and own ship for the instrument tests, with a clock the test sets and
// helpers that feed one line as the processing loop does.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/emq.h"
#include "support/testutil.h"
#include "gps/calc.h"
#include "gps/n2k_parse.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/shipnav.h"
#include "gps/cport.h"

// The folder holding @canboat/canboatjs from npm, installed once for every build tree of the
// user (the release and sanitizer builds share it) in the user's cache folder. Tests of several
// programs run at once, so the install runs under a lock. Empty when npm failed; the log of the
// failure goes to *log.
inline std::string CanboatModule(std::string *log) {
  const char *cache = getenv("XDG_CACHE_HOME"), *home = getenv("HOME");
  std::string mod = cache && *cache ? std::string(cache) : home && *home ? std::string(home) + "/.cache" : "";
  mod = mod.empty() ? nvtest::BinaryPath("tests/gps/npm-canboat") : mod + "/nautiva-tests/npm-canboat";
  std::string q = nvtest::ShellQuote(mod);
  int rc = nvtest::RunCommand("mkdir -p " + q + " && cd " + q +
                                  " && flock .install-lock sh -c '[ -f node_modules/@canboat/canboatjs/package.json ] || "
                                  "npm install --prefer-offline --no-audit --no-fund --silent @canboat/canboatjs' 2>&1",
                              log);
  return rc == 0 ? mod : std::string();
}

struct ShipRig {
  nmea_conf_st conf;
  comm_mgr_st mgr;
  ship_st ship;
  nmea_items_st rec;
  int64_t clock = 1700000000;

  explicit ShipRig(int nf = 1) {
    memset(&conf, 0, sizeof conf);
    memset(&mgr, 0, sizeof mgr);
    memset(&ship, 0, sizeof ship);
    nmeaConfSetDefaults(&conf);
    conf.NF = nf;
    nmeaCmdPrioInit();
    shipInit(&ship, &conf);
    conf.port_mgr = &mgr;
    at(clock);
  }
  ~ShipRig() { shipFree(&ship); }

  void at(int64_t t) {
    clock = t;
    ship.now = t;
    conf.now = t;
  }
  void later(int64_t s) { at(clock + s); }

  // The input step and the parser (and with derive the derivation pass); returns the first
  // failing result.
  int feed(const std::string &line, int port = 1, bool derive = false, uint32_t extra_flags = 0) {
    emq_event_st ev;
    memset(&ev, 0, sizeof ev);
    ev.capacity = (uint16_t)(line.size() + 1);
    ev.data = (uint8_t *)malloc(ev.capacity);
    memcpy(ev.data, line.data(), line.size());
    ev.data[line.size()] = 0;
    ev.length = (uint16_t)line.size();
    ev.options = EMQ_OPT_TEXT;
    ev.kind = NMEA_EVT_DATA | extra_flags;
    ev.source = port;
    nmeaItemsClear(&rec);
    int rc = nmeaProcessEvent(&ev, &rec);
    last_text.assign((const char *)ev.data, ev.length);
    last_kind = ev.kind;
    free(ev.data);
    if (rc) return rc;
    return parse(derive);
  }
  int parse(bool derive) {
    int rc = (rec.talker & NMEA_TALKER_N2K) == NMEA_TALKER_N2K ? n2kParse(&conf, &ship, &rec)
                                                                : nmeaParse(&conf, &ship, &rec);
    if (derive && !(rec.ctl & 1)) nmeaCalc(&conf);
    return rc;
  }
  // A binary Actisense frame as a serial port posts it.
  int feedActisense(const std::string &bytes, bool derive = false) {
    emq_event_st ev;
    memset(&ev, 0, sizeof ev);
    ev.capacity = (uint16_t)(bytes.size() + 1);
    ev.data = (uint8_t *)malloc(ev.capacity);
    memcpy(ev.data, bytes.data(), bytes.size());
    ev.length = (uint16_t)bytes.size();
    ev.kind = NMEA_EVT_DATA | NMEA_EVT_ACTISENSE;
    ev.source = 1;
    nmeaItemsClear(&rec);
    int rc = nmeaProcessEvent(&ev, &rec);
    free(ev.data);
    if (rc) return rc;
    return parse(derive);
  }
  bool fresh(int k) const { return shipItemFresh(&ship, k) != 0; }

  std::string last_text;
  uint32_t last_kind = 0;
};

// "$" + body + "*" + checksum.
inline std::string Sentence(const std::string &body) {
  char cs[8];
  snprintf(cs, sizeof cs, "*%02X", nmeaSum(body.c_str()));
  return "$" + body + cs;
}

// The fields of one receive-table entry as "key=value" words, the way the peer script reads them.
inline void Fields(const ship_st *s, int k, std::string &o) {
  char b[96];
  auto put = [&](const char *key, double v) {
    snprintf(b, sizeof b, " %s=%.12g", key, v);
    o += b;
  };
  switch (k) {
    case SHIP_I_POS: put("lat", s->lat); put("lon", s->lon); break;
    case SHIP_I_SOG: put("sog", s->sog); break;
    case SHIP_I_COG: put("cog", s->cog); break;
    case SHIP_I_COGM: put("cog_mag", s->cog_mag); break;
    case SHIP_I_VARRMC: put("var_rmc", s->var_rmc); break;
    case SHIP_I_ALT: put("altitude", s->altitude); break;
    case SHIP_I_HDG: put("hdg", s->hdg); break;
    case SHIP_I_HDGM: put("hdg_mag", s->hdg_mag); break;
    case SHIP_I_VARHDG: put("var_hdg", s->var_hdg); break;
    case SHIP_I_DEVHDG: put("dev_hdg", s->dev_hdg); break;
    case SHIP_I_STW: put("stw", s->stw); break;
    case SHIP_I_ROT: put("rot", s->rot); break;
    case SHIP_I_RUDDER: put("rudder", s->rudder); break;
    case SHIP_I_RUDDERP: put("rudder_port", s->rudder_port); break;
    case SHIP_I_DBK: put("dbk", s->dbk); break;
    case SHIP_I_DBT: put("dbt", s->dbt); break;
    case SHIP_I_DBS: put("dbs", s->dbs); break;
    case SHIP_I_AWS: put("aws", s->aws); break;
    case SHIP_I_AWA: put("awa", s->awa); break;
    case SHIP_I_TWS: put("tws", s->tws); break;
    case SHIP_I_TWA: put("twa", s->twa); break;
    case SHIP_I_TWD: put("twd", s->twd); break;
    case SHIP_I_TWDM: put("twd_mag", s->twd_mag); break;
    case SHIP_I_WTEMP: put("water_temp", s->water_temp); break;
    case SHIP_I_TIME:
      snprintf(b, sizeof b, " utc=%lld day_sec=%d msec=%d", (long long)s->utc, s->day_sec, s->msec);
      o += b;
      break;
    case SHIP_I_SATS:
      o += " sats=";
      for (int i = 0; i < s->nsats; i++) {
        snprintf(b, sizeof b, "%s%d:%d:%d:%d", i ? "/" : "", s->sats[i].id, s->sats[i].azimuth, s->sats[i].elevation,
                 s->sats[i].snr);
        o += b;
      }
      break;
    default: break;
  }
}

