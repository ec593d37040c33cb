// nv-aisdump FILE: one line per sentence, optionally preceded by a port name and a blank. Prints
// {"line", "port", "type", "mmsi", "target"} for every completed supported message; malformed
// lines print nothing and are counted on standard error.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "base/rc.h"
#include "gps/ais.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "tools/aisdump/numfmt.h"

namespace {

// Output is built in one buffer and written in large blocks.
struct Out {
  char *buf;
  size_t len, cap;
  FILE *f;
  bool failed;
};

void outFlush(Out *o) {
  if (o->len && fwrite(o->buf, 1, o->len, o->f) != o->len) o->failed = true;
  o->len = 0;
}

// Room for n more bytes: flushes when the buffer cannot take them.
char *outRoom(Out *o, size_t n) {
  if (o->len + n > o->cap) outFlush(o);
  return o->buf + o->len;
}

template <size_t N>
char *lit(char *p, const char (&s)[N]) {
  memcpy(p, s, N - 1);
  return p + N - 1;
}

char *num(char *p, double v, bool ok) { return ok ? numG10(p, v) : lit(p, "null"); }

// A JSON string of at most n characters (each may take two bytes).
char *str(char *p, const char *v, size_t n, bool ok) {
  if (!ok) return lit(p, "null");
  *p++ = '"';
  for (size_t i = 0; i < n && v[i]; i++) {
    if (v[i] == '"' || v[i] == '\\') *p++ = '\\';
    *p++ = v[i];
  }
  *p++ = '"';
  return p;
}

// The target record after a message, as one JSON object; p has room for kTargetMax bytes.
const size_t kTargetMax = 1024;
char *target(char *p, const ais_target_st *t) {
  uint32_t v = t->valid;
  bool st = v & AIS_V_STATIC;
  p = lit(p, "{\"mmsi\": ");
  p = numU64(p, t->mmsi);
  p = lit(p, ", \"name\": ");
  p = str(p, t->name, sizeof t->name, st);
  p = lit(p, ", \"callsign\": ");
  p = str(p, t->callsign, sizeof t->callsign, st);
  p = lit(p, ", \"imo\": ");
  p = st ? numU64(p, t->imo) : lit(p, "null");
  p = lit(p, ", \"status\": ");
  p = numI64(p, t->status);
  p = lit(p, ", \"shiptype\": ");
  p = st ? numI64(p, t->shiptype) : lit(p, "null");
  p = lit(p, ", \"lon\": ");
  p = num(p, t->lon, v & AIS_V_POS);
  p = lit(p, ", \"lat\": ");
  p = num(p, t->lat, v & AIS_V_POS);
  p = lit(p, ", \"sog\": ");
  p = num(p, t->sog, v & AIS_V_SOG);
  p = lit(p, ", \"cog\": ");
  p = num(p, t->cog, v & AIS_V_COG);
  p = lit(p, ", \"heading\": ");
  p = num(p, t->heading, v & AIS_V_HDG);
  p = lit(p, ", \"rot\": ");
  p = num(p, t->rot, v & AIS_V_ROT);
  p = lit(p, ", \"to_bow\": ");
  p = num(p, t->to_bow, st);
  p = lit(p, ", \"to_stern\": ");
  p = num(p, t->to_stern, st);
  p = lit(p, ", \"to_port\": ");
  p = num(p, t->to_port, st);
  p = lit(p, ", \"to_starboard\": ");
  p = num(p, t->to_starboard, st);
  p = lit(p, ", \"draught\": ");
  p = num(p, t->draught, st);
  p = (t->flags & AIS_F_CLASS_B) ? lit(p, ", \"class_b\": true") : lit(p, ", \"class_b\": false");
  p = lit(p, ", \"valid\": ");
  p = numU64(p, v);
  *p++ = '}';
  return p;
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
  Out out = {(char *)malloc(1 << 20), 0, 1 << 20, stdout, false};
  if (!out.buf) {
    fprintf(stderr, "nv-aisdump: out of memory\n");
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
    if (rc != 0 && rc != RC_INCOMPLETE) {
      bad++;
      continue;
    }
    if (rc != 0 || !vdm || mgr.done.nbits < 7) continue;
    int type = (int)aisBitsU(&mgr.done, 0, 6);
    if (!aisMinBits(type)) continue;
    uint32_t mmsi = aisBitsU(&mgr.done, 8, 30);
    // The port name is at most a line long, and each of its characters may take two bytes.
    char *p = outRoom(&out, 2 * line.size() + kTargetMax + 128), *p0 = p;
    p = lit(p, "{\"line\": ");
    p = numI64(p, line_no);
    p = lit(p, ", \"port\": ");
    p = str(p, port.c_str(), port.size(), !port.empty());
    p = lit(p, ", \"type\": ");
    p = numI64(p, type);
    p = lit(p, ", \"mmsi\": ");
    p = numU64(p, mmsi);
    p = lit(p, ", \"target\": ");
    aisLock(&mgr);
    ais_target_st *t = aisFindMMSI(&mgr, mmsi);
    p = t ? target(p, t) : lit(p, "null");
    aisUnlock(&mgr);
    p = lit(p, "}\n");
    out.len += (size_t)(p - p0);
  }
  outFlush(&out);
  free(out.buf);
  if (fflush(stdout) != 0 || out.failed) {
    fprintf(stderr, "nv-aisdump: cannot write the output\n");
    fclose(f);
    aisMgrFree(&mgr);
    shipFree(&ship);
    return 1;
  }
  fclose(f);
  fprintf(stderr, "nv-aisdump: %ld malformed lines\n", bad);
  aisMgrFree(&mgr);
  shipFree(&ship);
  return 0;
}
