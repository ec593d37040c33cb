// A context, port manager and own ship for the instrument tests, with a clock the test sets and
// helpers that feed one line as the processing loop does.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/emq.h"
#include "ship/calc.h"
#include "ship/n2k_parse.h"
#include "ship/nmea_parse.h"
#include "ship/nmeaconf.h"
#include "ship/ship.h"
#include "ship/shipnav.h"
#include "stubs/ports.h"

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
