// The fuzz targets of the instrument input: lines or frames fed as the NMEA loop feeds port
// events (the input step, the parser, the derivation pass), one second apart, with an AIS
// manager; then the rules every stored value keeps.
#pragma once

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/fuzz.h"
#include "gps/ais.h"
#include "gps/shiprig.h"

namespace nvfuzz {

struct NmeaFeed : ShipRig {
  ais_mgr_st ais;
  NmeaFeed() { aisMgrInit(&ais, &conf); }
  ~NmeaFeed() { aisMgrFree(&ais); }

  // One port event of kind flags from port with the bytes, as the loop handles it.
  void event(const std::string &bytes, uint32_t flags, int port) {
    if (bytes.empty() || bytes.size() > 4000) return;
    emq_event_st ev;
    memset(&ev, 0, sizeof ev);
    ev.capacity = (uint16_t)(bytes.size() + 1);
    ev.data = (uint8_t *)malloc(ev.capacity);
    memcpy(ev.data, bytes.data(), bytes.size());
    ev.data[bytes.size()] = 0;
    ev.length = (uint16_t)bytes.size();
    ev.options = (flags & NMEA_EVT_ACTISENSE) ? 0 : EMQ_OPT_TEXT;
    ev.kind = NMEA_EVT_DATA | flags;
    ev.source = port;
    nmeaItemsClear(&rec);
    if (nmeaProcessEvent(&ev, &rec) == 0) parse(true);
    free(ev.data);
    later(1);
    check();
  }

  // Text lines; with two_ports a line that starts with '2' comes from port 2 (the '2' dropped).
  void lines(const uint8_t *data, size_t size, bool two_ports) {
    std::string in((const char *)data, size);
    size_t at = 0;
    while (at < in.size()) {
      size_t end = in.find('\n', at);
      std::string line = in.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
      at = end == std::string::npos ? in.size() : end + 1;
      int port = 1;
      if (two_ports && !line.empty() && line[0] == '2') {
        port = 2;
        line.erase(0, 1);
      }
      event(line, 0, port);
    }
    aisOnTimer(&conf, &ship, &ais);
    later(3600);
    aisOnTimer(&conf, &ship, &ais);
  }

  // Every fresh value of the own ship and every AIS target's is a number, positions on the globe.
  void check() {
    for (int k = 0; k <= SHIP_I_SETTINGS; k++) {
      if (!fresh(k) || k == SHIP_I_TIME || k == SHIP_I_SATS) continue;
      std::string o;
      Fields(&ship, k, o);
      NVFuzzCheck(o.find("nan") == std::string::npos && o.find("inf") == std::string::npos,
                  "a fresh own-ship value is a number");
    }
    if (fresh(SHIP_I_POS))
      NVFuzzCheck(fabs(ship.lat) <= 90 && fabs(ship.lon) <= 180, "the own position is on the globe");
    for (ais_target_st *t = ais.list; t; t = t->list.next) {
      NVFuzzCheck(!isnan(t->lat) && !isnan(t->lon) && !isnan(t->sog) && !isnan(t->cog) && !isnan(t->heading),
                  "AIS values are numbers");
      NVFuzzCheck(t->lat == -1000 || fabs(t->lat) <= 91, "an AIS latitude is absent or on the globe");
    }
  }
};

}  // namespace nvfuzz
