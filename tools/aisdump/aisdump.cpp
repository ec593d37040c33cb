// nv-aisdump FILE: one line per sentence, optionally preceded by a port name and a blank. Prints
// {"line", "port", "type", "mmsi", "target"} for every completed supported message; malformed
// lines print nothing and are counted on standard error.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "ship/ais.h"
#include "ship/nmea_parse.h"
#include "ship/nmeaconf.h"
#include "ship/ship.h"

namespace {

void key(std::string &o, const char *k) {
  if (o.size() > 1) o += ", ";
  o += '"';
  o += k;
  o += "\": ";
}

void str(std::string &o, const char *k, const char *v, bool ok) {
  key(o, k);
  if (!ok) {
    o += "null";
    return;
  }
  o += '"';
  for (const char *p = v; *p; p++) {
    if (*p == '"' || *p == '\\') o += '\\';
    o += *p;
  }
  o += '"';
}

void num(std::string &o, const char *k, double v, bool ok) {
  key(o, k);
  char b[64];
  if (ok) snprintf(b, sizeof b, "%.10g", v);
  else snprintf(b, sizeof b, "null");
  o += b;
}

std::string target(const ais_target_st *t) {
  std::string o = "{";
  uint32_t v = t->valid;
  bool st = v & AIS_V_STATIC;
  num(o, "mmsi", t->mmsi, true);
  str(o, "name", t->name, st);
  str(o, "callsign", t->callsign, st);
  num(o, "imo", t->imo, st);
  num(o, "status", t->status, true);
  num(o, "shiptype", t->shiptype, st);
  num(o, "lon", t->lon, v & AIS_V_POS);
  num(o, "lat", t->lat, v & AIS_V_POS);
  num(o, "sog", t->sog, v & AIS_V_SOG);
  num(o, "cog", t->cog, v & AIS_V_COG);
  num(o, "heading", t->heading, v & AIS_V_HDG);
  num(o, "rot", t->rot, v & AIS_V_ROT);
  num(o, "to_bow", t->to_bow, st);
  num(o, "to_stern", t->to_stern, st);
  num(o, "to_port", t->to_port, st);
  num(o, "to_starboard", t->to_starboard, st);
  num(o, "draught", t->draught, st);
  key(o, "class_b");
  o += (t->flags & AIS_F_CLASS_B) ? "true" : "false";
  num(o, "valid", v, true);
  o += "}";
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: nv-aisdump FILE\n");
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "nv-aisdump: cannot open %s\n", argv[1]);
    return 1;
  }
  static nmea_conf_st conf;
  static ship_st ship;
  static ais_mgr_st mgr;
  static nmea_items_st rec;
  nmeaConfSetDefaults(&conf);
  conf.now = conf.cur_time = 1;
  if (shipInit(&ship, &conf) != 0 || aisMgrInit(&mgr, &conf) != 0) {
    fprintf(stderr, "nv-aisdump: cannot set up\n");
    return 1;
  }
  std::map<std::string, int> ports;
  std::string line;
  char buf[4096];
  long line_no = 0, bad = 0;
  while (fgets(buf, sizeof buf, f)) {
    line = buf;
    // A line longer than the buffer is read on to its end and counted as malformed.
    bool cut = !line.empty() && line.back() != '\n' && !feof(f);
    while (cut && fgets(buf, sizeof buf, f)) cut = buf[strlen(buf) - 1] != '\n';
    line_no++;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (cut || line.size() > 1024) {
      bad++;
      continue;
    }
    std::string port = "";
    size_t start = 0;
    if (line[0] != '!' && line[0] != '$') {
      size_t sp = line.find(' ');
      if (sp == std::string::npos) {
        bad++;
        continue;
      }
      port = line.substr(0, sp);
      start = sp + 1;
    }
    auto it = ports.find(port);
    int source = it != ports.end() ? it->second : (ports[port] = (int)ports.size());
    const char *s = line.c_str() + start;
    int len = (int)(line.size() - start);
    nmeaItemsClear(&rec);
    if (nmeaCheckSum(s, len, 0) != 0 || nmea2Items(s, len, source, &rec) != 0) {
      bad++;
      continue;
    }
    bool vdm = strcmp(rec.formatter, "VDM") == 0;
    shipLock(&ship);
    int rc = nmeaParse(&conf, &ship, &rec);
    shipUnlock(&ship);
    if (rc != 0 && rc != -4) {
      bad++;
      continue;
    }
    if (rc != 0 || !vdm || mgr.done.nbits < 7) continue;
    int type = (int)aisBitsU(&mgr.done, 0, 6);
    if (!aisMinBits(type)) continue;
    uint32_t mmsi = aisBitsU(&mgr.done, 8, 30);
    aisLock(&mgr);
    ais_target_st *t = aisFindMMSI(&mgr, mmsi);
    std::string tj = t ? target(t) : "null";
    aisUnlock(&mgr);
    std::string pj;
    str(pj, "port", port.c_str(), !port.empty());
    printf("{\"line\": %ld, %s, \"type\": %d, \"mmsi\": %u, \"target\": %s}\n", line_no,
           pj.c_str(), type, mmsi, tj.c_str());
  }
  fclose(f);
  fprintf(stderr, "nv-aisdump: %ld malformed lines\n", bad);
  aisMgrFree(&mgr);
  shipFree(&ship);
  return 0;
}
