// NMEA 2000 input: framings, the PGN table and the PGN handlers.
#include "gps/n2k_parse.h"

#include <math.h>
#include <string.h>

#include "base/misc.h"
#include "base/rc.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/ais.h"

static const double kRad = 57.29577951308232;

int n2kParseActisense(const uint8_t *b, int length, nmea_items_st *rec) {
  if (!b || !rec) return RC_BAD_ARGUMENT;
  if (length < 4) return RC_MALFORMED;
  int minlen, src, start, countpos;
  uint32_t stamp = 0;
  switch (b[0]) {
    case 0x93: minlen = 14; start = 13; countpos = 12; break;
    case 0x94: minlen = 9; start = 8; countpos = 7; break;
    case 0x92: minlen = 10; start = 9; countpos = 8; break;
    default: return RC_MALFORMED;
  }
  if (length < minlen) return RC_MALFORMED;
  // The length byte counts what follows it up to the checksum byte; the data count byte must
  // match, and all bytes including the checksum sum to 0.
  if (b[1] != length - 3) return RC_MALFORMED;
  int n = length - minlen;
  if (b[countpos] != n) return RC_MALFORMED;
  unsigned sum = 0;
  for (int i = 0; i < length; i++) sum += b[i];
  if (sum & 0xFF) return RC_MALFORMED;
  src = b[0] == 0x94 ? 0 : b[7];
  if (b[0] == 0x93) stamp = (uint32_t)b[8] << 24 | (uint32_t)b[9] << 16 | (uint32_t)b[10] << 8 | b[11];
  int pgn = b[3] | b[4] << 8 | b[5] << 16;
  if (pgn < N2K_MIN_PGN || n <= 0) return RC_MALFORMED;
  if (n > 512) n = 512;
  rec->id = pgn;
  rec->talker = NMEA_TALKER_N2K + src;
  rec->stamp = stamp;
  memcpy(rec->data, b + start, n);
  rec->data_len = n;
  return 0;
}

int n2kParseActisenseASCII(const char *text, int length, nmea_items_st *rec) {
  if (!text || !rec) return RC_BAD_ARGUMENT;
  int n = length < 0 ? (int)strlen(text) : length;
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n')) n--;
  if (n < 4 || n > 511 || text[n - 1] != ']') return RC_MALFORMED;
  if ((text[0] != 'A' && text[0] != 'a') || (text[1] != 'S' && text[1] != 's') || text[2] != '[')
    return RC_MALFORMED;
  char hex[512];
  int h = n - 4;
  memcpy(hex, text + 3, h);
  hex[h] = 0;
  if (h == 0) return RC_MALFORMED;
  uint8_t buf[512];
  int size = sizeof buf;
  if (!net_hex2bin(hex, h, buf, &size)) return RC_MALFORMED;
  return n2kParseActisense(buf, size, rec);
}

// A hexadecimal field of 1 to maxdigits digits.
static bool int_hexfield(const char *t, int maxdigits, uint32_t *out) {
  uint32_t v = 0;
  int n = 0;
  for (; *t; t++, n++) {
    int c = *t, d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (n >= maxdigits) return false;
    v = v << 4 | (uint32_t)d;
  }
  if (n == 0) return false;
  *out = v;
  return true;
}

int n2kParseSeaSmart(nmea_items_st *rec) {
  if (!rec || rec->nfields != 5) return RC_BAD_ARGUMENT;
  uint32_t pgn, stamp, src;
  if (!int_hexfield(rec->fields[1], 6, &pgn) || !int_hexfield(rec->fields[2], 8, &stamp) ||
      !int_hexfield(rec->fields[3], 2, &src))
    return RC_MALFORMED;
  if (pgn < N2K_MIN_PGN) return RC_MALFORMED;
  int size = sizeof rec->data;
  const char *d = rec->fields[4];
  int len = (int)strlen(d);
  if (len == 0 || !net_hex2bin(d, len, rec->data, &size)) return RC_MALFORMED;
  rec->id = (int32_t)pgn;
  rec->talker = NMEA_TALKER_N2K + (int32_t)src;
  rec->stamp = stamp;
  rec->data_len = size;
  return 0;
}

int n2kCmdPrioCmp(const ship_st *ship, const nmea_items_st *rec, int k) {
  const nmea_item_st *e = &ship->items[k];
  if (e->id != rec->id) return rec->id < e->id ? 1 : -1;
  if (rec->talker != e->talker) return rec->talker > e->talker ? 1 : -1;
  return 0;
}

// ---- Field readers; the not-available, out-of-range and reserved codes are the top three
// values of each field type.

static inline uint16_t u16(const uint8_t *d, int i) { return (uint16_t)(d[i] | d[i + 1] << 8); }
static inline int16_t s16(const uint8_t *d, int i) { return (int16_t)u16(d, i); }
static inline uint32_t u32(const uint8_t *d, int i) {
  return (uint32_t)d[i] | (uint32_t)d[i + 1] << 8 | (uint32_t)d[i + 2] << 16 | (uint32_t)d[i + 3] << 24;
}
static inline int32_t s32(const uint8_t *d, int i) { return (int32_t)u32(d, i); }
static inline bool na_u16(uint16_t v) { return v >= 0xFFFD; }
static inline bool na_s16(int16_t v) { return v >= 0x7FFD; }
static inline bool na_u32(uint32_t v) { return v >= 0xFFFFFFFDu; }
static inline bool na_s32(int32_t v) { return v >= 0x7FFFFFFD; }

namespace {
struct H {
  nmea_conf_st *conf;
  ship_st *ship;
  nmea_items_st *rec;
  bool accept(int k) const { return nmeaAccept(ship, rec, k) != 0; }
  void mark(int k) const { shipItemSet(ship, k, rec->source, rec->id, rec->talker); }
  void put(int k, double *field, double v) const {
    if (!accept(k)) return;
    *field = v;
    mark(k);
  }
};
}  // namespace

// The fn of a row of n2kPgnArr, the data length already accepted.
#define BODY(name)                                                          \
  static int name(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) { \
    H h{conf, ship, rec};                                                   \
    const uint8_t *d = rec->data;                                           \
    (void)d;

BODY(int_heading)  // 127250 vessel heading
  uint16_t head = u16(d, 1);
  int16_t dev = s16(d, 3);
  int ref = d[7] & 3;
  if (na_u16(head)) return 0;
  double hd = head * 1e-4 * kRad;
  double dv = na_s16(dev) ? 0.0 : dev * 1e-4 * kRad;
  if (ref == 0) h.put(SHIP_I_HDG, &ship->hdg, hd);
  else if (ref == 1 || ref == 3) h.put(SHIP_I_HDGM, &ship->hdg_mag, shipAngle360(hd + dv));
  return 0;
}

BODY(int_turn_rate)  // 127251 rate of turn
  int32_t r = s32(d, 1);
  if (!na_s32(r)) h.put(SHIP_I_ROT, &ship->rot, r * 3.125e-8 * kRad * 60.0);
  return 0;
}

BODY(int_water_speed)  // 128259 speed through water
  uint16_t v = u16(d, 1);
  if (!na_u16(v)) h.put(SHIP_I_STW, &ship->stw, v * 0.036);
  return 0;
}

BODY(int_depth)  // 128267 water depth
  uint32_t v = u32(d, 1);
  if (!na_u32(v)) h.put(SHIP_I_DBT, &ship->dbt, v * 0.01);
  return 0;
}

BODY(int_position)  // 129025 position
  h.mark(SHIP_I_POSMSG);
  int32_t la = s32(d, 0), lo = s32(d, 4);
  double lat = la * 1e-7, lon = lo * 1e-7;
  if (na_s32(la) || na_s32(lo) || fabs(lat) > 90.0 || fabs(lon) > 180.0) return 0;
  if (!h.accept(SHIP_I_POS)) return 0;
  ship->lat = lat;
  ship->lon = lon;
  h.mark(SHIP_I_POS);
  return 0;
}

BODY(int_cog_sog)  // 129026 COG and SOG
  int ref = d[1] & 3;
  if (ref > 1) return 0;
  uint16_t c = u16(d, 2), s = u16(d, 4);
  if (!na_u16(c)) {
    double deg = c * 1e-4 * kRad;
    if (ref == 1) h.put(SHIP_I_COGM, &ship->cog_mag, deg);
    else h.put(SHIP_I_COG, &ship->cog, deg);
  }
  if (!na_u16(s)) h.put(SHIP_I_SOG, &ship->sog, s * 0.036);
  return 0;
}

BODY(int_time)  // 129033 time and date
  if (!(nmeaGetNF(conf) & NMEA_NF_NMEA_TIME) || !h.accept(SHIP_I_TIME)) return 0;
  uint32_t t = u32(d, 2);
  if (na_u32(t) || t >= 864000000u) return 0;
  nmeaSetDayTime(ship, rec, (int)(t / 10000), (int)(t % 10000) / 10);
  return 0;
}

BODY(int_satellites)  // 129540 satellites in view
  if (!h.accept(SHIP_I_SATS)) return 0;
  int n = d[2];
  int avail = rec->data_len - 3;
  if (avail < 12 * n) return RC_MALFORMED;
  for (int off = 3; off + 12 <= rec->data_len; off += 12) {
    const uint8_t *s = d + off;
    int16_t el = s16(s, 1);
    uint16_t az = u16(s, 3);
    int16_t sn = s16(s, 5);
    if (na_s16(el) || na_u16(az)) continue;
    double snr = na_s16(sn) ? 0.0 : sn * 0.01;
    if (snr < 0) snr = 0;
    if (snr > 100) snr = 100;
    shipSatUpdate(ship, s[0], (int)lround(az * 1e-4 * kRad), (int)lround(el * 1e-4 * kRad), (int)snr);
  }
  shipSatReset(ship);
  h.mark(SHIP_I_SATS);
  return 0;
}

// Wind speed (0.01 m/s), angle (0.0001 rad) and reference, shared by 130306 and 130323. The
// reference is three bits: 4 (true, water referenced) is an angle off the bow like 3.
static void int_wind(const H &h, uint16_t speed, uint16_t angle, int ref) {
  ship_st *ship = h.ship;
  bool have_s = !na_u16(speed), have_a = !na_u16(angle);
  double kmh = speed * 0.036, deg = angle * 1e-4 * kRad;
  if (ref == 2) {
    if (have_a) h.put(SHIP_I_AWA, &ship->awa, deg > 180.0 ? deg - 360.0 : deg);
    if (have_s) h.put(SHIP_I_AWS, &ship->aws, kmh);
    return;
  }
  if (!(nmeaGetNF(h.conf) & NMEA_NF_TW_EXTERNAL)) return;
  if (ref > 4) return;
  if (have_a) {
    if (ref == 0) h.put(SHIP_I_TWD, &ship->twd, deg);
    else if (ref == 1) h.put(SHIP_I_TWDM, &ship->twd_mag, deg);
    else h.put(SHIP_I_TWA, &ship->twa, deg > 180.0 ? deg - 360.0 : deg);
  }
  if (have_s) h.put(SHIP_I_TWS, &ship->tws, kmh);
}

BODY(int_wind_data)  // 130306 wind data
  int_wind(h, u16(d, 1), u16(d, 3), d[5] & 7);
  return 0;
}

BODY(int_temperature)  // 130312 temperature
  if (d[2] != 0) return 0;
  uint16_t t = u16(d, 3);
  if (!na_u16(t)) h.put(SHIP_I_WTEMP, &ship->water_temp, t * 0.01 - 273.15);
  return 0;
}

BODY(int_meteo)  // 130323 meteorological station
  int_wind(h, u16(d, 15), u16(d, 17), d[19] & 7);
  return 0;
}

#undef BODY

// The length rules: exactly n data bytes, or at least n.
#define N2K_EXACT(n) n, n
#define N2K_AT_LEAST(n) n, N2K_MAX_DATA

// One row per handled PGN, in ascending order for n2kPgnRow's search by halves.
const n2k_pgn_row_st n2kPgnArr[N2K_PGN_ROWS] = {
    {127250, N2K_EXACT(8), 0, int_heading},
    {127251, N2K_EXACT(8), 0, int_turn_rate},
    {128259, N2K_EXACT(8), 0, int_water_speed},
    {128267, N2K_EXACT(8), 0, int_depth},
    {129025, N2K_EXACT(8), 0, int_position},
    {129026, N2K_EXACT(8), 0, int_cog_sog},
    {129033, N2K_EXACT(8), 0, int_time},
    {129038, N2K_AT_LEAST(27), N2K_ROW_AIS, aisN2kPositionA},
    {129039, N2K_AT_LEAST(26), N2K_ROW_AIS, aisN2kPositionB},
    // The message is 54 bytes long; the fields read end with the name at byte 51.
    {129040, N2K_AT_LEAST(52), N2K_ROW_AIS, aisN2kExtendedB},
    {129540, N2K_AT_LEAST(3), 0, int_satellites},
    {129794, N2K_AT_LEAST(75), N2K_ROW_AIS, aisN2kStaticA},
    {129809, N2K_AT_LEAST(25), N2K_ROW_AIS, aisN2kStaticBPartA},
    {129810, N2K_AT_LEAST(33), N2K_ROW_AIS, aisN2kStaticBPartB},
    {130306, N2K_EXACT(8), 0, int_wind_data},
    {130312, N2K_EXACT(8), 0, int_temperature},
    {130323, N2K_AT_LEAST(26), 0, int_meteo},
};

#undef N2K_EXACT
#undef N2K_AT_LEAST

const n2k_pgn_row_st *n2kPgnRow(int32_t pgn) {
  int lo = 0, hi = N2K_PGN_ROWS;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (n2kPgnArr[mid].pgn < pgn) lo = mid + 1;
    else hi = mid;
  }
  return lo < N2K_PGN_ROWS && n2kPgnArr[lo].pgn == pgn ? &n2kPgnArr[lo] : nullptr;
}

int n2kPgnRun(const n2k_pgn_row_st *row, nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!row || !conf || !ship || !rec) return RC_BAD_ARGUMENT;
  bool ais = row->flags & N2K_ROW_AIS;
  if (ais && !conf->ais_mgr) return RC_BAD_ARGUMENT;
  if (rec->data_len < row->min_len || rec->data_len > row->max_len) return RC_MALFORMED;
  if (ais) rec->ctl |= 0x1;
  return row->fn(conf, ship, rec);
}

int n2kParse(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!conf || !ship || !rec) return RC_BAD_ARGUMENT;
  if ((rec->talker & NMEA_TALKER_N2K) != NMEA_TALKER_N2K) return RC_MALFORMED;
  ship->last_id = 0;
  const n2k_pgn_row_st *row = n2kPgnRow(rec->id);
  return row ? n2kPgnRun(row, conf, ship, rec) : RC_OK;
}

// The named handlers of the header and of gps/ais.h: each runs its PGN's row.
#define NAMED(name, pgn)                                          \
  int name(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) { \
    return n2kPgnRun(n2kPgnRow(pgn), conf, ship, rec);              \
  }
NAMED(pgn01F112, 127250)
NAMED(pgn01F113, 127251)
NAMED(pgn01F503, 128259)
NAMED(pgn01F50B, 128267)
NAMED(pgn01F801, 129025)
NAMED(pgn01F802, 129026)
NAMED(pgn01F809, 129033)
NAMED(pgn01F80E, 129038)
NAMED(pgn01F80F, 129039)
NAMED(pgn01F810, 129040)
NAMED(pgn01FA04, 129540)
NAMED(pgn01FB02, 129794)
NAMED(pgn01FB11, 129809)
NAMED(pgn01FB12, 129810)
NAMED(pgn01FD02, 130306)
NAMED(pgn01FD08, 130312)
NAMED(pgn01FD13, 130323)
#undef NAMED
