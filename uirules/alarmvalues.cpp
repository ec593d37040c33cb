// Alarm settings values: typed limits read into metres, stored values shown in their units, choices, MMSI and anchor position.
#include "uirules/alarmvalues.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "base/units.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

// Moves alarm settings between typed or shown texts and nmea_conf_st, where lengths are held in
// metres whatever unit is shown. AlarmFields and AlarmUnits are indexed by the ALARM_F_ and
// ALARM_U_ numbers, so their rows must keep that order; a field's unit column leads to the code
// that convert uses. The read functions store a value once it has passed its checks and leave the
// old one on refusal. Choices live as bits of one flag word, read by AlarmChoiceIndex and written
// by AlarmChoiceApply, which must agree on the bits.
const alarm_field_st AlarmFields[ALARM_F_COUNT] = {
    {"Arrival Distance:", "LARD", 11805, 0, ALARM_U_ARRIVAL, 0x400},
    {"XTE Distance:", "LXTD", 11817, 0, ALARM_U_XTE, 0},
    {"Anchor Swing Radius:", "LAND", 11815, 0, ALARM_U_ANCHOR, 0x100},
    {"Minimal CPA:", "LCPD", 11837, 0, ALARM_U_CPA, 0x200},
    {"Minimum Depth:", "LDPAL", 11808, 1, ALARM_U_DEPTH, 0},
    {"Vessel Draft:", "LDPDR", 11810, 1, ALARM_U_DEPTH, 0},
    {"Transducer Offset:", "LDPSO", 11812, 1, ALARM_U_DEPTH, 0},
    {"To bow:", "LDM.b", 11840, 0, ALARM_U_DIM, 0x200},
    {"To stern:", "LDM.s", 11841, 0, ALARM_U_DIM, 0x200},
    {"To port:", "LDM.l", 11842, 0, ALARM_U_DIM, 0x200},
    {"To stbd.:", "LDM.r", 11843, 0, ALARM_U_DIM, 0x200},
};

// The kind in the last column selects the mapping in AlarmUnitIndex and AlarmUnitCode. Fields may
// share a row: the four ship dimensions use one unit, as do the three depth values, so a new code
// changes how the whole group is shown and read.
const alarm_unit_st AlarmUnits[ALARM_U_COUNT] = {
    {"Arrival Distance:", "LARU", 11806, ALARM_UK_FIVE},  {"XTE Distance:", "LXTU", 11818, ALARM_UK_FIVE},
    {"Anchor Swing Radius:", "LANU", 11816, ALARM_UK_FEET_M}, {"Minimal CPA:", "LCPU", 11838, ALARM_UK_FIVE},
    {"Minimum Depth:", "LDPU", 11809, ALARM_UK_DEPTH},     {"My Ship Dimensions:", "LDMU", 11844, ALARM_UK_FEET_M},
};

// Position plus one is the distance code, so Kilometers at 2 has code 3; reordering the names
// would change the meaning of stored codes.
const char *const AlarmUnitNamesFive[5] = {"Nautical Miles", "Statute Miles", "Kilometers", "Meters", "Feet"};
const char *const AlarmUnitNamesTwo[2] = {"Feet", "Meters"};

const alarm_choice_st AlarmChoices[ALARM_C_COUNT] = {
    {"Arrival Notification:", 11803, 3, {"Chime", "Alarm", "None"}},
    {"Next on Arrival:", 11804, 3, {"Automatic", "Alarm Dismiss", "None"}},
    {"Arrival Mode:", 11850, 2, {"Distance (Circle)", "CPA (Perpendicular)", nullptr}},
    {"Lost Data Alarm:", 11856, 3, {"None", "Chime", "Alarm"}},
};

const char *const AlarmAnchorRefusedText =
    "The text is not a position. Enter a latitude and a longitude, such as 12.5 -70.25 or 12°30.0'N "
    "70°15.0'W.";

void AlarmFormatValue(double x, char *text, size_t size) {
  if (!text || !size) return;
  // The limits are tested before rounding: 1.999 shows as "2.00", 9.96 as "10.0" and 12.4 as "12".
  if (x < 2) snprintf(text, size, "%.2f", x);
  else if (x < 10) snprintf(text, size, "%.1f", x);
  else snprintf(text, size, "%.0f", x);
}

double *AlarmFieldValue(nmea_conf_st *conf, int field) {
  switch (field) {
    case ALARM_F_ARRIVAL: return &conf->LARD;
    case ALARM_F_XTE: return &conf->LXTD;
    case ALARM_F_ANCHOR: return &conf->LAND;
    case ALARM_F_CPA: return &conf->LCPD;
    case ALARM_F_MINDEPTH: return &conf->LDPAL;
    case ALARM_F_DRAFT: return &conf->LDPDR;
    case ALARM_F_OFFSET: return &conf->LDPSO;
    case ALARM_F_BOW: return &conf->dim_bow;
    case ALARM_F_STERN: return &conf->dim_stern;
    case ALARM_F_PORT: return &conf->dim_port;
    case ALARM_F_STBD: return &conf->dim_stbd;
    default: return nullptr;
  }
}

int32_t *AlarmUnitCodePtr(nmea_conf_st *conf, int unit) {
  switch (unit) {
    case ALARM_U_ARRIVAL: return &conf->LARU;
    case ALARM_U_XTE: return &conf->LXTU;
    case ALARM_U_ANCHOR: return &conf->LANU;
    case ALARM_U_CPA: return &conf->LCPU;
    case ALARM_U_DEPTH: return &conf->LDPU;
    case ALARM_U_DIM: return &conf->LDMU;
    default: return nullptr;
  }
}

// Metres into the field's unit (to_metres 0) or back; 0, or RC_BAD_ARGUMENT for a code outside the table.
static int convert(const alarm_field_st *f, int code, double value, int to_metres, double *out) {
  // The two tables number their units differently: metres are code 1 among depths and 4 among
  // distances.
  if (f->depth) {
    if (code < 1 || code > 2) return RC_BAD_ARGUMENT;
    return to_metres ? DepthConvert(out, 1, code, value) : DepthConvert(out, code, 1, value);
  }
  if (code < 1 || code > 5) return RC_BAD_ARGUMENT;
  return to_metres ? DistanceConvert(out, 4, code, value) : DistanceConvert(out, code, 4, value);
}

int AlarmFieldShow(const nmea_conf_st *conf, int field, char *text, size_t size) {
  if (!text || !size) return RC_BAD_ARGUMENT;
  text[0] = 0;
  if (!conf || field < 0 || field >= ALARM_F_COUNT) return RC_BAD_ARGUMENT;
  const alarm_field_st *f = &AlarmFields[field];
  nmea_conf_st *c = (nmea_conf_st *)conf;
  double v = *AlarmFieldValue(c, field), shown;
  // The sign of the offset holds the keel choice and is not part of the length, so it is not
  // shown.
  if (field == ALARM_F_OFFSET) v = fabs(v);
  if (convert(f, *AlarmUnitCodePtr(c, f->unit), v, 0, &shown) != 0) return RC_BAD_ARGUMENT;
  AlarmFormatValue(shown, text, size);
  return RC_OK;
}

// A decimal number as typed: blanks first, then sign, digits, one point and an exponent, and
// nothing after; finite and within a double's range. False otherwise.
static bool read_number(const char *text, double *out) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  for (const char *q = p; *q; q++)
    if (!isdigit((unsigned char)*q) && !strchr("+-.eE", *q)) return false;  // no hex, "nan" or "inf"
  if (!*p) return false;
  errno = 0;
  char *end = nullptr;
  double v = strtod(p, &end);
  // The end check refuses text that strtod reads in part, such as "1.2.3" or "5-2"; ERANGE also
  // refuses numbers too small for a double, such as 1e-400.
  if (end == p || *end || errno == ERANGE || !isfinite(v)) return false;
  *out = v;
  return true;
}

// Typing 1.5 with distance code 3 (kilometres) stores 1500. An empty text stores 0, while blanks
// alone are refused and leave the value as it was.
int AlarmFieldRead(nmea_conf_st *conf, int field, const char *text, int keel) {
  if (!conf || !text || field < 0 || field >= ALARM_F_COUNT) return RC_BAD_ARGUMENT;
  const alarm_field_st *f = &AlarmFields[field];
  double *slot = AlarmFieldValue(conf, field);
  int code = *AlarmUnitCodePtr(conf, f->unit);
  if (field == ALARM_F_OFFSET) {
    // A lone sign does not count as zero for the offset; it goes on to read_number and is refused.
    if (!*text) {
      *slot = 0;
      return ALARM_READ_STORED;
    }
  } else if (!*text || !strcmp(text, "-") || !strcmp(text, "+")) {
    *slot = 0;  // still typing
    return ALARM_READ_STORED;
  }
  double v, m;
  if (!read_number(text, &v) || convert(f, code, v, 1, &m) != 0 || !isfinite(m)) return ALARM_READ_REFUSED;
  if (field == ALARM_F_OFFSET) {
    // The typed sign is dropped and the keel choice sets it: "-2" in metres stores 2 with keel 0
    // and -2 with keel 1.
    m = fabs(m);
    *slot = keel ? -m : m;
    return ALARM_READ_STORED;
  }
  if (m < 0) return ALARM_READ_REFUSED;  // a negative limit would switch its alarm off unseen
  // The limit applies to metres after conversion: 3000 ft is about 914 m and passes, 4000 ft is
  // about 1219 m and does not.
  if (f->unit == ALARM_U_DIM && m > 1000) return ALARM_READ_REFUSED;
  *slot = m;
  return ALARM_READ_STORED;
}

void AlarmOffsetFrom(nmea_conf_st *conf, int keel) {
  if (!conf) return;
  double a = fabs(conf->LDPSO);
  conf->LDPSO = keel ? -a : a;
}

// An offset of zero reads as not keel even after AlarmOffsetFrom stored -0.0, because -0.0 is not
// below zero.
int AlarmOffsetIsKeel(const nmea_conf_st *conf) { return conf && conf->LDPSO < 0 ? 1 : 0; }

int AlarmUnitIndex(int kind, int code) {
  if (kind == ALARM_UK_FIVE) return code >= 2 && code <= 5 ? code - 1 : 0;
  if (kind == ALARM_UK_DEPTH) return code == 1 ? 1 : 0;
  return code == 4 ? 1 : 0;
}

// Reverses AlarmUnitIndex for valid indexes. The two-entry lists have feet at 0 and metres at 1,
// which are codes 2 and 1 for depths but 5 and 4 for lengths.
int AlarmUnitCode(int kind, int index) {
  if (kind == ALARM_UK_FIVE) return index >= 0 && index <= 4 ? index + 1 : -1;
  if (index < 0 || index > 1) return -1;
  if (kind == ALARM_UK_DEPTH) return index == 1 ? 1 : 2;
  return index == 1 ? 4 : 5;
}

int AlarmChoiceIndex(int choice, int32_t laf) {
  switch (choice) {
    // Chime is stored with the arrival bit set as well, so the chime bit has to be tested first;
    // the lost data choice works the same way.
    case ALARM_C_NOTIFY: return (laf & NMEA_LAF_CHIME) ? 0 : (laf & NMEA_LAF_ARRIVAL) ? 1 : 2;
    case ALARM_C_NEXT: return (laf & NMEA_LAF_NEXT_DISMISS) ? 1 : (laf & NMEA_LAF_NEXT_NONE) ? 2 : 0;
    case ALARM_C_MODE: return (laf & NMEA_LAF_PERPENDICULAR) ? 1 : 0;
    case ALARM_C_DATA: return (laf & NMEA_LAF_LOST_CHIME) ? 1 : (laf & NMEA_LAF_LOSTDATA) ? 2 : 0;
    default: return 0;
  }
}

int32_t AlarmChoiceApply(int choice, int index, int32_t laf) {
  static const int32_t clear[ALARM_C_COUNT] = {NMEA_LAF_ARRIVAL | NMEA_LAF_CHIME, NMEA_LAF_NEXT_MASK,
                                               NMEA_LAF_PERPENDICULAR, NMEA_LAF_LOSTDATA | NMEA_LAF_LOST_CHIME};
  static const int32_t set[ALARM_C_COUNT][3] = {
      {NMEA_LAF_ARRIVAL | NMEA_LAF_CHIME, NMEA_LAF_ARRIVAL, 0},
      {0, NMEA_LAF_NEXT_DISMISS, NMEA_LAF_NEXT_NONE},
      {0, NMEA_LAF_PERPENDICULAR, 0},
      {0, NMEA_LAF_LOSTDATA | NMEA_LAF_LOST_CHIME, NMEA_LAF_LOSTDATA},
  };
  if (choice < 0 || choice >= ALARM_C_COUNT || index < 0 || index >= AlarmChoices[choice].count) return laf;
  // The choice's old bits are cleared before the new ones are set: going from Chime to Alarm drops
  // the chime bit and keeps the arrival bit. Bits outside the mask stay.
  return (laf & ~clear[choice]) | set[choice][index];
}

int AlarmMMSIRead(nmea_conf_st *conf, const char *text) {
  if (!conf || !text) return RC_BAD_ARGUMENT;
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  size_t n = strlen(p);
  while (n && strchr(" \t\r\n", p[n - 1])) n--;
  if (!n) {
    conf->LCPIMMSI = 0xFFFFFFFFu;
    return ALARM_READ_STORED;
  }
  // Nine digits reach 999999999 at most, which also keeps a typed number clear of 0xFFFFFFFF, the
  // mark for no MMSI.
  if (n > 9) return ALARM_READ_REFUSED;  // an MMSI has nine digits; more would wrap
  uint32_t v = 0;
  for (size_t i = 0; i < n; i++) {
    if (!isdigit((unsigned char)p[i])) return ALARM_READ_REFUSED;
    v = v * 10 + (uint32_t)(p[i] - '0');
  }
  conf->LCPIMMSI = v;
  return ALARM_READ_STORED;
}

void AlarmMMSIShow(const nmea_conf_st *conf, char *text, size_t size) {
  if (!text || !size) return;
  text[0] = 0;
  // Padding to nine digits restores leading zeros lost in the number: 1234567 shows as 001234567.
  if (conf && conf->LCPIMMSI != 0xFFFFFFFFu) snprintf(text, size, "%09u", conf->LCPIMMSI);
}

static const coord_marks_st degree_marks = {"°", nullptr, nullptr};

int AlarmAnchorShow(const nmea_conf_st *conf, char *lat, char *lon, size_t size) {
  if (!lat || !lon || !size) return 0;
  lat[0] = lon[0] = 0;
  if (!conf || !(conf->LAF & NMEA_LAF_ANCHOR)) return 0;
  // -1000 lies outside the range of a coordinate and marks a position not yet set. The result is
  // still 1, as the anchor flag is on, with both texts empty.
  if (conf->anchor_lon == -1000.0 || conf->anchor_lat == -1000.0) return 1;
  Lat2String2(lat, size, conf->PU, &degree_marks, 0, conf->anchor_lat);
  Long2String2(lon, size, conf->PU, &degree_marks, 0, conf->anchor_lon);
  return 1;
}

void AlarmAnchorDefault(const nmea_conf_st *conf, char *text, size_t size) {
  if (!text || !size) return;
  text[0] = 0;
  if (!conf) return;
  double lon = conf->anchor_lon == -1000.0 ? 0 : conf->anchor_lon;
  double lat = conf->anchor_lat == -1000.0 ? 0 : conf->anchor_lat;
  LL2String2(text, size, conf->PU, &degree_marks, 0, lon, lat);
}

int AlarmAnchorRead(nmea_conf_st *conf, const char *text) {
  if (!conf || !text) return RC_BAD_ARGUMENT;
  double lon, lat;
  // The finite tests are needed because NaN passes both range comparisons. Parsing into locals
  // means that a refused text changes neither coordinate.
  if (String2LL(text, &lon, &lat) != 0 || !isfinite(lon) || !isfinite(lat) || fabs(lat) > 90 || fabs(lon) > 180)
    return RC_MALFORMED;
  conf->anchor_lon = lon;
  conf->anchor_lat = lat;
  return RC_OK;
}
