// Window-free rules of the instrument dials: catalogue, fixed-width number texts, units and the value and redraw rules of each dial.
#include "uirules/dialrules.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/gtime.h"
#include "base/rc.h"
#include "base/units.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

// Holds the dial catalogue and turns ship values into the texts, angles and captions that dials
// show. DialStateInit starts a dial as stale or without data. DialProcess then compares fresh ship
// values with those last shown, through the follow helpers, and on a visible change calls
// DialOutput, which builds the output from the state and the unit settings. Because the state
// keeps values in the ship's units, a unit is applied only at output. A row's position in the
// catalogue is the dial's identity throughout, and rows with an empty name are headings.
const dial_row_st dialRows[DIAL_CATALOGUE_ROWS] = {
    {"", "---------- GPS & Position ----------", 0, DIAL_K_NONE},
    {"POS", "GPS Position (Lat/Lon)", 10, DIAL_K_DIGITAL},
    {"TDAY", "Time of Day", 10, DIAL_K_DIGITAL},
    {"ODO", "Odometer (ODO)", 10, DIAL_K_DIGITAL},
    {"GPSSAT", "GPS Satellite Status", 18, DIAL_K_SAT},
    {"", "---------- Course & Speed ----------", 0, DIAL_K_NONE},
    {"SOG", "Speed Over Ground (GPS)", 10, DIAL_K_DIGITAL},
    {"COG", "Course Over Ground", 10, DIAL_K_DIGITAL},
    {"COGA", "Course/Speed Over Ground (Analog)", 10, DIAL_K_ANALOG},
    {"STW", "Speed Through Water", 10, DIAL_K_DIGITAL},
    {"HDG", "Heading", 10, DIAL_K_DIGITAL},
    {"HDGA", "Heading/Speed Through Water (Analog)", 10, DIAL_K_ANALOG},
    {"SDD", "Set & Drift Direction (Analog)", 10, DIAL_K_ANALOG},
    {"SDA", "Set & Drift Angle (Analog)", 10, DIAL_K_ANALOG},
    {"", "----------- Vessel Info ------------", 0, DIAL_K_NONE},
    {"ROT", "Rate of turn", 10, DIAL_K_DIGITAL},
    {"RDA", "Rudder angle", 10, DIAL_K_ANALOG},
    {"", "--------------- Depth --------------", 0, DIAL_K_NONE},
    {"DBS", "Depth Below Surface (DBS)", 10, DIAL_K_DIGITAL},
    {"DBT", "Depth Below Transducer (DBT)", 10, DIAL_K_DIGITAL},
    {"DBK", "Depth Below Keel (DBK)", 10, DIAL_K_DIGITAL},
    {"", "--------------- Wind ---------------", 0, DIAL_K_NONE},
    {"AWA", "Apparent Wind", 10, DIAL_K_ANALOG},
    {"TWA", "True Wind", 10, DIAL_K_ANALOG},
    {"TWD", "True Wind Direction", 10, DIAL_K_ANALOG},
    {"", "------------ Navigation ------------", 0, DIAL_K_NONE},
    {"VMG", "Speed Made Good (VMG)", 10, DIAL_K_DIGITAL},
    {"BTN", "Bearing To Next", 10, DIAL_K_DIGITAL},
    {"BTNA", "Bearing To Next (Analog)", 10, DIAL_K_ANALOG},
    {"XTE", "Cross Track Error (XTE)", 10, DIAL_K_DIGITAL},
    {"DTN", "Distance To Next (DTN)", 10, DIAL_K_DIGITAL},
    {"ETEN", "Estimated Time To Next (ETE NEXT)", 10, DIAL_K_DIGITAL},
    {"ETAN", "Estimated Arrival To Next (ETA NEXT)", 10, DIAL_K_DIGITAL},
    {"DTD", "Distance To Destination (DTD)", 10, DIAL_K_DIGITAL},
    {"ETED", "Estimated Time To Dest. (ETE DEST)", 10, DIAL_K_DIGITAL},
    {"ETAD", "Estimated Arrival To Dest. (ETA DEST)", 10, DIAL_K_DIGITAL},
    {"", "------------ Environment -----------", 0, DIAL_K_NONE},
    {"WTEMP", "Water Temperature", 10, DIAL_K_DIGITAL},
    {"", "------------- Anchorage ------------", 0, DIAL_K_NONE},
    {"ANCHOR", "Anchor Distance/Angle (Analog)", 10, DIAL_K_ANALOG},
    {nullptr, nullptr, 0, DIAL_K_NONE},
};

// Catalogue rows by name.
enum {
  // These numbers are positions in dialRows, so inserting or moving a row there means renumbering
  // here. The gaps, such as 5 and 14, are the heading rows.
  D_POS = 1, D_TDAY = 2, D_ODO = 3, D_GPSSAT = 4, D_SOG = 6, D_COG = 7, D_COGA = 8, D_STW = 9, D_HDG = 10,
  D_HDGA = 11, D_SDD = 12, D_SDA = 13, D_ROT = 15, D_RDA = 16, D_DBS = 18, D_DBT = 19, D_DBK = 20, D_AWA = 22,
  D_TWA = 23, D_TWD = 24, D_VMG = 26, D_BTN = 27, D_BTNA = 28, D_XTE = 29, D_DTN = 30, D_ETEN = 31, D_ETAN = 32,
  D_DTD = 33, D_ETED = 34, D_ETAD = 35, D_WTEMP = 37, D_ANCHOR = 39
};

int findDialByName(const char *name) {
  if (!name) return -1;
  // The loop stops before the closing null row. Headings are skipped by their empty name, so
  // searching for an empty string gives -1.
  for (int i = 0; i < DIAL_CATALOGUE_ROWS - 1; i++)
    if (dialRows[i].name && dialRows[i].name[0] && strcasecmp(dialRows[i].name, name) == 0) return i;
  return -1;
}

// The unsigned cast turns a negative index into a very large one, so a single comparison rejects
// both ends. An empty cell's -1 therefore gives no name, width 0 and kind DIAL_K_NONE.
const char *getDialName(int index) { return (unsigned)index < DIAL_CATALOGUE_ROWS ? dialRows[index].name : nullptr; }
const char *getDialInfo(int index) { return (unsigned)index < DIAL_CATALOGUE_ROWS ? dialRows[index].info : nullptr; }
int getDialWidth(int index) { return (unsigned)index < DIAL_CATALOGUE_ROWS ? dialRows[index].width : 0; }
int getDialKind(int index) { return (unsigned)index < DIAL_CATALOGUE_ROWS ? dialRows[index].kind : DIAL_K_NONE; }

// Entry 0 is the empty choice and entry n stands for catalogue row n - 1. Entry 2 thus reads "POS
// - GPS Position (Lat/Lon)", while entry 1 shows just its heading text.
int DialChoiceText(int entry, char *text, int len) {
  if (entry < 0 || entry >= DIAL_CHOICE_ENTRIES || !text || len < 1) return RC_BAD_ARGUMENT;
  if (entry == 0) {
    snprintf(text, len, "%s", "<empty>");
    return 0;
  }
  const char *name = getDialName(entry - 1), *info = getDialInfo(entry - 1);
  if (name && name[0]) snprintf(text, len, "%s%s%s", name, info ? " - " : "", info ? info : "");
  else snprintf(text, len, "%s", info ? info : "");
  return 0;
}

// Inverse of the numbering in DialChoiceText: entry 2 gives row 1 and entry 0 gives -1 for an
// empty cell. Headings and entries out of range give DIAL_ROW_KEEP, so they are not taken for a
// dial.
int DialChoiceRow(int entry) {
  if (entry == 0) return -1;
  if (entry < 0 || entry >= DIAL_CHOICE_ENTRIES) return DIAL_ROW_KEEP;
  const char *name = getDialName(entry - 1);
  return name && name[0] ? entry - 1 : DIAL_ROW_KEEP;
}

// ---- Number texts and units ----

// Copies src into dst of n bytes, cut to fit.
static void cutCopy(char *dst, size_t n, const char *src) {
  size_t k = strlen(src);
  // One byte is kept for the terminator, so n must be at least 1.
  if (k >= n) k = n - 1;
  memcpy(dst, src, k);
  dst[k] = 0;
}

// Puts an 'x' before the last character: "123" becomes "12x3". Text with no room for one more
// character in a 24-byte buffer stays as it is.
static void insertPoint(char *text) {
  size_t n = strlen(text);
  if (n == 0 || n + 1 >= 24) return;
  text[n + 1] = 0;
  text[n] = text[n - 1];
  text[n - 1] = 'x';
}

// The whole part of v cut toward zero, without converting outside the integer range.
static void wholePart(double v, char *text) {
  // The largest double prints as 309 digits with "%.0f", so it fits here before being cut to the
  // 24-byte text.
  char big[400];
  if (v > INT_MIN && v < INT_MAX) snprintf(big, sizeof big, "%d", (int)v);
  else snprintf(big, sizeof big, "%.0f", trunc(v));
  cutCopy(text, 24, big);
}

// Writes a number in the fixed-width form of the read-outs; text must hold 24 bytes. The value is
// rounded to tenths before a branch is chosen, so 9.96 is handled as 10 and prints "10.0" under
// limit 30. The result is the length without the inserted 'x'.
int auxRoundVal(double value, int limit, char *text) {
  double v = floor(value * 10 + 0.5) / 10;
  bool insert = false;
  // NaN and infinity give an empty text, which DialTextFits rejects, so numberText puts the stale
  // text in its place.
  if (!isfinite(v)) {
    snprintf(text, 24, "%s", "");
    return 0;
  }
  if (v >= 100) {
    // From 100 up the fraction is cut, not rounded: 123.7 gives "123" and then "12x3".
    wholePart(v, text);
    insert = true;
  } else {
    // The limit is where decimals stop, held between 10 and 99. With limit 30, 25.3 stays "25.3"
    // and 45.3 becomes " 45", then " 4x5".
    int m = limit < 10 ? 10 : limit > 99 ? 99 : limit;
    if (v >= m) {
      snprintf(text, 24, " %d", (int)floor(v + 0.5));
      insert = true;
    } else if (v >= 10) {
      snprintf(text, 24, "%.1f", v);
    } else if (v >= 0) {
      snprintf(text, 24, " %.1f", v);
    } else if (v >= -10) {
      snprintf(text, 24, "%.1f", v);
    } else {
      // Below -10 there is no decimal either: -12.7 is cut to "-12" and becomes "-1x2".
      wholePart(v, text);
      insert = true;
    }
  }
  // Measured before the insertion, so the 'x' does not count.
  int n = (int)strlen(text);
  if (insert) insertPoint(text);
  return n;
}

int DialTextFits(const char *text) {
  int cells = 0;
  const char *p = text;
  // One leading letter or sign takes no digit cell. The test of *p comes first because strchr
  // would also find the terminating zero of its list.
  if (*p && strchr("ELNPRSW<>X*", *p)) p++;
  // Points, 'x' and 'd' are passed over without using a cell: "12.3" needs three. An empty text
  // has none and does not fit.
  for (; *p; p++)
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == 'F' || *p == ' ') cells++;
  return cells >= 1 && cells <= 12;
}

double DialSpeed(int SU, double kmh, const char **unit) {
  static const char *const units[5] = {"", "KMH", "MPH", "KTS", "MSec"};
  double r = 0;
  // A failed conversion or a unit number outside 1 to 4 gives 0. Outside that range the unit text
  // is empty as well.
  if (SpeedConvert(&r, SU, 1, kmh) != 0 || SU < 1 || SU > 4) r = 0;
  *unit = SU >= 1 && SU <= 4 ? units[SU] : "";
  return r;
}

// Depth unit 1 keeps metres and 2 gives feet, so 10 m becomes 32.808. Other numbers give 0 and an
// empty unit.
double DialDepth(int DU, double metres, const char **unit) {
  double r = 0;
  if (DU == 1) r = metres;
  else if (DU == 2) r = metres * 3.2808;
  *unit = DU == 1 ? "M" : DU == 2 ? "Ft" : "";
  return r;
}

double DialDistance(int LU, double m, const char **unit) {
  switch (LU) {
    case 1:
      // The switch to feet is at 0.2 nautical miles, 0.2 x 1852 = 370.4 m: 300 m shows as 984.24
      // ft and 926 m as 0.5 NM. The comma expression sets the unit before the number is returned.
      if (m < 370.4) return *unit = "ft", m * 3.2808;
      return *unit = "NM", m / 1852;
    case 2:
      // The same 0.2 rule for statute miles: 0.2 x 1609.344 = 321.8688 m.
      if (m < 321.8688) return *unit = "ft", m * 3.2808;
      return *unit = "Mi", m / 1609.344;
    case 3:
      if (m < 1000) return *unit = "m", m;
      return *unit = "Km", m / 1000;
    // Unit 4 stays in metres at any distance, unlike unit 3, which changes to kilometres at 1000
    // m.
    case 4: return *unit = "m", m;
    default: return *unit = "", 0;
  }
}

double DialTemp(int TU, double c, const char **unit) {
  // Only unit 2 is Fahrenheit, so 20 degrees becomes 68; any other number falls back to Celsius.
  if (TU == 2) return *unit = "F", c * 9 / 5 + 32;
  return *unit = "C", c;
}

// Brings the dial's own satellite list up to date and returns 1 when it differs from before, 0
// when it is the same, or RC_NO_MEMORY. Callers test for exactly 1, so a failed allocation does
// not count as a change.
int SatCopyUpdate(sat_copy_st *copy, const sat_st *sats, int n) {
  if (n < 0) n = 0;
  int changed = n != copy->count;
  // Entries are compared only when the counts match, which keeps i inside the old list. This has
  // to happen before the copy below overwrites that list.
  for (int i = 0; !changed && i < n; i++) {
    const sat_st &a = sats[i], &b = copy->sats[i];
    if (a.id != b.id || a.azimuth != b.azimuth || a.elevation != b.elevation || a.snr != b.snr) changed = 1;
  }
  if (n > copy->capacity) {
    // The result goes to a separate pointer, so on failure the old list and its count remain
    // valid. The buffer only grows, and a shorter list reuses it.
    sat_st *grown = (sat_st *)realloc(copy->sats, (size_t)n * sizeof *grown);
    if (!grown) return RC_NO_MEMORY;
    copy->sats = grown;
    copy->capacity = n;
  }
  // The guard matters because callers pass a null list with a count of 0.
  if (n > 0) memcpy(copy->sats, sats, (size_t)n * sizeof *sats);
  copy->count = n;
  return changed;
}

void SatCopyFree(sat_copy_st *copy) {
  free(copy->sats);
  // Zeroing the record makes a second call free a null pointer, which does nothing.
  memset(copy, 0, sizeof *copy);
}

int DialLocalZone(char *text, int len) { return misc_gettz(text, len, GT_MODE_LOCAL, 0, 0); }

// ---- Dial states ----

namespace {

// An item is still fresh when its age equals the timeout exactly: time 1000 with timeout 500 is
// fresh up to and including now = 1500.
bool fresh(const ship_st *s, int k) { return s->items[k].time + (int64_t)s->timeout >= s->now; }

// The common rule for one value against its shown value: 1 when the dial must redraw.
int follow(double *shown, int *stale, bool isFresh, double v, double thr, bool atLeast, bool reset) {
  // Going stale asks for one redraw to put up the dashes; further stale calls return 0 until data
  // comes back.
  if (!isFresh) {
    if (*stale) return 0;
    *stale = 1;
    if (reset) *shown = 0;
    return 1;
  }
  // The first value after a stale period is taken whatever its size, since there is no shown value
  // to measure it against.
  if (*stale) {
    *stale = 0;
    *shown = v;
    return 1;
  }
  // The difference is taken from the value on display, not from the previous input, so slow drift
  // adds up. With a threshold of 0.1 and 5.0 shown, 5.06 is ignored but a following 5.12 redraws.
  double d = fabs(v - *shown);
  if (atLeast ? d >= thr : d > thr) {
    *shown = v;
    return 1;
  }
  return 0;
}

// The same for an angle measured the shorter way around the circle.
int followAngle(double *shown, int *stale, bool isFresh, double v, double thr, bool atLeast, bool reset) {
  // Staleness changes need no circular arithmetic, so follow handles them.
  if (!isFresh || *stale) return follow(shown, stale, isFresh, v, thr, atLeast, reset);
  // The difference is brought into 0 to 360 and checked at both ends. From 359.8 to 0.1 it is 0.3,
  // below a threshold of 0.5; from 359 to 1 it is 2 and passes.
  double d = fmod(v - *shown, 360.0);
  if (d < 0) d += 360;
  bool pass = atLeast ? (d >= thr && d <= 360 - thr) : (d > thr && d < 360 - thr);
  if (pass) *shown = v;
  return pass ? 1 : 0;
}

int wholeDeg(double v) {
  // Rounding comes before the wrap, so 359.6 becomes 360 and then 0. The remainder keeps its sign
  // in C++, so -0.6 gives -1 and the next line makes it 359.
  long n = (long)floor(v + 0.5) % 360;
  if (n < 0) n += 360;
  return (int)n;
}

// Whole-number values (bearings, times): any change, and both staleness changes.
int followWhole(double *shown, int *stale, bool isFresh, double v, bool reset, double resetTo) {
  // The value is not looked at while stale, so callers may pass a placeholder. Times reset the
  // shown value to -1, while bearings keep their last one.
  if (!isFresh) {
    if (*stale) return 0;
    *stale = 1;
    if (reset) *shown = resetTo;
    return 1;
  }
  if (*stale || v != *shown) {
    *stale = 0;
    *shown = v;
    return 1;
  }
  return 0;
}

void setLine(digiline_st *l, const char *text, const char *unit) {
  // Clearing the whole line also wipes its label and flags, so those must be set after this call.
  memset(l, 0, sizeof *l);
  snprintf(l->text, sizeof l->text, "%s", text);
  snprintf(l->unit, sizeof l->unit, "%s", unit);
}

// A number text, or the stale text when a read-out cannot show it.
void numberText(char *text, double v, int limit, const char *staleText) {
  // Covers values that are not finite, whose text is empty, as well as texts needing more than 12
  // cells.
  auxRoundVal(v, limit, text);
  if (!DialTextFits(text)) snprintf(text, 24, "%s", staleText);
}

// Shifts a UTC second of day by the zone in seconds and wraps it once either way, which is enough
// for offsets up to one day. 23:00 is 82800; with zone 7200 it becomes 90000 and then 3600, or
// 01:00.
int dayLocal(int day, int zone) {
  int t = day + zone;
  if (t >= 86400) t -= 86400;
  if (t < 0) t += 86400;
  return t;
}

// Hours and minutes of r with the clock unit; 12-hour hours from 13:00 minus 12.
void clockText(int r, int CU, char *text, char sep, const char **unit) {
  int h = r / 3600, m = r / 60 % 60;
  if (CU == 1) {
    // 46800 is 13:00:00, so 45000 stays 12:30. Nothing is added after midnight: 1800 reads 00:30
    // AM.
    if (r > 46799) h -= 12;
    *unit = r < 43200 ? "AM" : "PM";
  } else {
    *unit = "24H";
  }
  snprintf(text, 24, "%02d%c%02d", h, sep, m);
}

// Describes one analog dial: which ship item turns the needle, which one feeds the value line, and
// how face and caption are chosen. With angleItemMag at -1, a magnetic setting still reads the
// true item.
struct analog_def_st {
  int index;
  int face, style;
  int angleItem, angleItemMag;  // -1 none
  // Is -1 for the rudder, which has no value line. DialProcess and DialOutput branch off for D_RDA
  // before using it, because fresh would index the item array with it.
  int valueItem;
  const char *label;
  int flags;
  const char *capT, *capM;  // capM null: no compass unit
  // Selects distance units and a coarser redraw threshold for the value line in place of speed.
  bool distance;
};

// Every catalogue row of kind DIAL_K_ANALOG needs an entry here, since analogOutput uses the
// lookup result directly.
const analog_def_st kAnalog[] = {
    {D_COGA, AFACE_COMPASS, 0, SHIP_I_COG, SHIP_I_COGM, SHIP_I_SOG, "SOG", 6, "COG[T]", "COG[M]", false},
    {D_HDGA, AFACE_COMPASS, 0, SHIP_I_HDG, SHIP_I_HDGM, SHIP_I_STW, "STW", 6, "HDG[T]", "HDG[M]", false},
    {D_SDD, AFACE_COMPASS, 0, SHIP_I_SET, -1, SHIP_I_DRIFT, "DRIFT", 6, "SET[T]", "SET[M]", false},
    {D_TWD, AFACE_COMPASS, 0, SHIP_I_TWD, SHIP_I_TWDM, SHIP_I_TWS, "", 2, "Wind[T]", "Wind[M]", false},
    {D_BTNA, AFACE_COMPASS, 0, SHIP_I_BTN, -1, SHIP_I_VMG, "VMG", 6, "BTN[T]", "BTN[M]", false},
    {D_AWA, AFACE_DEFAULT, 2, SHIP_I_AWA, -1, SHIP_I_AWS, "", 0, "Wind[A]", nullptr, false},
    {D_TWA, AFACE_DEFAULT, 2, SHIP_I_TWA, -1, SHIP_I_TWS, "", 0, "Wind[T]", nullptr, false},
    {D_SDA, AFACE_RELATIVE, 2, SHIP_I_SET, -1, SHIP_I_DRIFT, "DRIFT", 6, "SET[A]", nullptr, false},
    {D_ANCHOR, AFACE_DEFAULT, 2, SHIP_I_ANCBRG, -1, SHIP_I_ANCDIST, "", 0, "Anchor", nullptr, true},
    {D_RDA, AFACE_RUDDER, 2, SHIP_I_RUDDER, -1, -1, "", 0, "Rudder", nullptr, false},
};

const analog_def_st *analogDef(int index) {
  for (const analog_def_st &d : kAnalog)
    if (d.index == index) return &d;
  return nullptr;
}

// Reads the ship field that belongs to an item number. Items without a single number, such as
// SHIP_I_POS, and -1 give 0.
double shipValue(const ship_st *s, int item) {
  switch (item) {
    case SHIP_I_SOG: return s->sog;
    case SHIP_I_COG: return s->cog;
    case SHIP_I_COGM: return s->cog_mag;
    case SHIP_I_HDG: return s->hdg;
    case SHIP_I_HDGM: return s->hdg_mag;
    case SHIP_I_STW: return s->stw;
    case SHIP_I_ROT: return s->rot;
    case SHIP_I_RUDDER: return s->rudder;
    case SHIP_I_DRIFT: return s->drift;
    case SHIP_I_SET: return s->set;
    case SHIP_I_DBK: return s->dbk;
    case SHIP_I_DBT: return s->dbt;
    case SHIP_I_DBS: return s->dbs;
    case SHIP_I_AWS: return s->aws;
    case SHIP_I_AWA: return s->awa;
    case SHIP_I_TWS: return s->tws;
    case SHIP_I_TWA: return s->twa;
    case SHIP_I_TWD: return s->twd;
    case SHIP_I_TWDM: return s->twd_mag;
    case SHIP_I_WTEMP: return s->water_temp;
    case SHIP_I_TIME: return s->day_sec;
    case SHIP_I_BTN: return s->btn;
    case SHIP_I_VMG: return s->vmg;
    case SHIP_I_XTE: return s->xte;
    case SHIP_I_DTN: return s->dtn;
    case SHIP_I_ETE: return s->ete;
    case SHIP_I_DTD: return s->dtd;
    case SHIP_I_TTD: return s->ttd;
    case SHIP_I_ANCDIST: return s->anchor_dist;
    case SHIP_I_ANCBRG: return s->anchor_brg;
    default: return 0;
  }
}

// Item and caption of the single-value digital dials.
struct digital_def_st {
  int index;
  // Is -1 for the odometer, whose case in DialProcess works without a freshness test.
  int item;
  const char *caption;
};
// The arrival dials share their item with the time-to-go dials, because an arrival time is worked
// out from the time to go and the time of day. Each digital catalogue row has its entry, on which
// the direct lookups in DialProcess depend.
const digital_def_st kDigital[] = {
    {D_SOG, SHIP_I_SOG, "SOG"},         {D_STW, SHIP_I_STW, "STW"},         {D_VMG, SHIP_I_VMG, "VMG"},
    {D_DBS, SHIP_I_DBS, "Depth (DBS)"}, {D_DBT, SHIP_I_DBT, "Depth (DBT)"}, {D_DBK, SHIP_I_DBK, "Depth (DBK)"},
    {D_COG, SHIP_I_COG, "COG"},         {D_HDG, SHIP_I_HDG, "HDG"},         {D_BTN, SHIP_I_BTN, "BTN"},
    {D_DTN, SHIP_I_DTN, "DTN"},         {D_DTD, SHIP_I_DTD, "DTD"},         {D_XTE, SHIP_I_XTE, "XTE"},
    {D_ODO, -1, "ODO"},                 {D_ETEN, SHIP_I_ETE, "ETE NEXT"},   {D_ETED, SHIP_I_TTD, "ETE DEST"},
    {D_ETAN, SHIP_I_ETE, "ETA NEXT"},   {D_ETAD, SHIP_I_TTD, "ETA DEST"},   {D_TDAY, SHIP_I_TIME, "Clock"},
    {D_ROT, SHIP_I_ROT, "ROT"},         {D_WTEMP, SHIP_I_WTEMP, "WTEMP"},   {D_POS, SHIP_I_POS, "Position"},
};
const digital_def_st *digitalDef(int index) {
  for (const digital_def_st &d : kDigital)
    if (d.index == index) return &d;
  return nullptr;
}

// 2 means magnetic; without settings the dials show true bearings.
int cmuOf(const nmea_conf_st *c) { return c ? c->CMU : 1; }

void outValue(dial_out_st *o, int i, bool known, double v) {
  // The number is stored even when it is unknown, so readers must check value_known first.
  o->value[i] = v;
  o->value_known[i] = known ? 1 : 0;
  if (o->nvalues < i + 1) o->nvalues = i + 1;
}

void posTexts(const dial_state_st *st, const nmea_conf_st *conf, dial_out_st *o) {
  int PU = conf ? conf->PU : 2;
  char lat[24] = "", lon[24] = "";
  double la = st->shown[0], lo = st->shown[1], r[4];
  // Without position messages the lines show dashes in the layout of the chosen format. With
  // messages but no fix, the shown coordinates are zeros and the caption "No Fix" tells them from
  // a real position.
  if (st->nogps) {
    if (PU == 2) snprintf(lat, 24, "* --d--.---m"), snprintf(lon, 24, "*---d--.---m");
    else if (PU == 3) snprintf(lat, 24, "* --d--m--s"), snprintf(lon, 24, "*---d--m--s");
    else if (PU == 1 || PU == 4) snprintf(lat, 24, "* --.-----d"), snprintf(lon, 24, "*---.-----d");
  } else if (PU == 2) {
    // Minutes below 10 get their zero by hand, since "%.3f" does not pad: 54.0875 degrees is
    // printed as "N 54d05.250m". Latitude has a space where longitude has its third degree digit,
    // so both lines align.
    if (deg2dm(r, 3, la) == 0)
      snprintf(lat, 24, "%c %02dd%s%.3fm", r[0] >= 0 ? 'N' : 'S', (int)r[1], r[2] < 10 ? "0" : "", r[2]);
    if (deg2dm(r, 3, lo) == 0)
      snprintf(lon, 24, "%c%03dd%s%.3fm", r[0] >= 0 ? 'E' : 'W', (int)r[1], r[2] < 10 ? "0" : "", r[2]);
  } else if (PU == 3) {
    if (deg2dms(r, 0, la) == 0)
      snprintf(lat, 24, "%c %02dd%02dm%02ds", r[0] >= 0 ? 'N' : 'S', (int)r[1], (int)r[2], (int)r[3]);
    if (deg2dms(r, 0, lo) == 0)
      snprintf(lon, 24, "%c%03dd%02dm%02ds", r[0] >= 0 ? 'E' : 'W', (int)r[1], (int)r[2], (int)r[3]);
  } else if (PU == 1 || PU == 4) {
    double a = fabs(la), b = fabs(lo);
    // Decimal degrees are padded the same way: 5.5 reads "N 05.50000d" as latitude and
    // "E005.50000d" as longitude.
    snprintf(lat, 24, "%c %s%.5fd", la > 0 ? 'N' : 'S', a < 10 ? "0" : "", a);
    snprintf(lon, 24, "%c%s%.5fd", lo > 0 ? 'E' : 'W', b < 10 ? "00" : b < 100 ? "0" : "", b);
  }
  setLine(&o->lines[0], lat, "Lat");
  setLine(&o->lines[1], lon, "Lon");
  o->count = 2;
  snprintf(o->caption, sizeof o->caption, "%s", st->nogps ? "No GPS Data" : st->nofix ? "No Fix" : "Position");
  // Both coordinates are unknown unless messages and a fix are present.
  outValue(o, 0, !st->nogps && !st->nofix, la);
  outValue(o, 1, !st->nogps && !st->nofix, lo);
}

void timeToGo(int s, char *text, const char **unit) {
  // The format coarsens with length: 600 s is "10:00" in minutes and seconds, 601 s is "00:10" in
  // hours and minutes, and past 48 hours days appear, so 172860 s gives "2:00:01".
  if (s <= 600) {
    snprintf(text, 24, "%02d:%02d", s / 60, s % 60);
    *unit = "M:S";
  } else if (s <= 172800) {
    snprintf(text, 24, "%02d:%02d", s / 3600, s / 60 % 60);
    *unit = "H:M";
  } else {
    snprintf(text, 24, "%d:%02d:%02d", s / 86400, s / 3600 % 24, s / 60 % 60);
    *unit = "D:H:M";
  }
}

// The units a dial shows its values in: the instrument settings, or their defaults.
struct dial_units_st {
  int SU, DU, LU, CU, TU, CMU;
};

dial_units_st unitsOf(const nmea_conf_st *conf) {
  // Without settings the dials use knots, metres, nautical miles, the 24-hour clock, Celsius and
  // true bearings.
  if (!conf) return {3, 1, 1, 2, 1, cmuOf(conf)};
  return {conf->SU, conf->DU, conf->LU, conf->CU, conf->TU, cmuOf(conf)};
}

// The value lines of a digital dial, the position and the satellite view.
void digitalLines(const dial_state_st *st, const dial_units_st &u, const nmea_conf_st *conf, const dial_env_st *env,
                  dial_out_st *o) {
  int SU = u.SU, DU = u.DU, LU = u.LU, CU = u.CU, TU = u.TU, CMU = u.CMU;
  char text[24];
  const char *unit = "";
  bool stale = st->stale[0] != 0;
  switch (st->index) {
    case D_SOG: case D_STW: case D_VMG: {
      // The conversion runs for stale dials too, because it supplies the unit printed beside the
      // dashes.
      double v = DialSpeed(SU, st->shown[0], &unit);
      if (stale) snprintf(text, 24, "--x-");
      else numberText(text, v, 99, "--x-");
      setLine(&o->lines[0], text, unit);
      outValue(o, 0, !stale, v);
      break;
    }
    case D_DBS: case D_DBT: case D_DBK: {
      double v = DialDepth(DU, st->shown[0], &unit);
      if (stale) snprintf(text, 24, "--x-");
      else numberText(text, v, DU == 2 ? 10 : 30, "--x-");
      // Decimals end at 10 in feet but at 30 in metres: 15 m reads "15.0", while in feet the same
      // depth is 49.2 and reads " 4x9".
      setLine(&o->lines[0], text, unit);
      outValue(o, 0, !stale, v);
      break;
    }
    case D_COG: case D_HDG: case D_BTN:
      if (stale) snprintf(text, 24, "---d");
      else snprintf(text, 24, "%03dd", (int)st->shown[0]);
      setLine(&o->lines[0], text, CMU == 2 ? "Mag." : "True");
      outValue(o, 0, !stale, st->shown[0]);
      break;
    case D_DTN: case D_DTD: case D_ODO: {
      double v = DialDistance(LU, st->shown[0], &unit);
      // Only this dial rounds the number itself, so the value in the output is also in tenths:
      // 2.3456 is stored as 2.3.
      if (st->index == D_DTN) v = floor(v * 10 + 0.5) / 10;
      if (stale) snprintf(text, 24, "--x-");
      else numberText(text, v, 30, "--x-");
      setLine(&o->lines[0], text, unit);
      outValue(o, 0, !stale, v);
      break;
    }
    case D_XTE: {
      double v = DialDistance(LU, st->shown[0], &unit);
      if (stale) {
        snprintf(text, 24, "X--x-");
      } else if (st->shown[0] > 185200) {
        // Above 185200 m, which is 100 nautical miles, a fixed text replaces the number.
        snprintf(text, 24, "X0FF");
      } else {
        char num[24];
        numberText(num, v, 30, "--x-");
        // The shown value is a magnitude, so the side comes from its own field: '>' for a negative
        // error and '<' for zero or a positive one. DialTextFits accepts these marks as a leading
        // sign.
        text[0] = st->side < 0 ? '>' : st->side > 0 ? '<' : 'X';
        cutCopy(text + 1, 23, num);
      }
      setLine(&o->lines[0], text, unit);
      // Puts the sign back for users of the raw value.
      outValue(o, 0, !stale, st->side < 0 ? -v : v);
      break;
    }
    case D_ETEN: case D_ETED:
      if (stale) snprintf(text, 24, "--|--"), unit = "";
      else timeToGo((int)st->shown[0], text, &unit);
      setLine(&o->lines[0], text, unit);
      outValue(o, 0, !stale, st->shown[0]);
      break;
    case D_ETAN: case D_ETAD: {
      // This u hides the units parameter of the same name, so from here on units must come from
      // the locals copied at the top.
      char u[12] = "";
      if (stale) {
        snprintf(text, 24, "--|--");
      } else {
        // Arrival is the local time of day plus the time to go. From 23:00 local (82800) with 7200
        // s left, t is 90000, so d is 1 and r is 3600: the text is "01:00" and the unit "[+1D]
        // 24H" on a 24-hour clock.
        long t = dayLocal((int)st->shown[1], st->zone) + (long)st->shown[0];
        long d = t / 86400, r = t % 86400;
        // Division rounds toward zero, so a negative time needs the day borrowed back to keep r
        // within one day.
        if (r < 0) r += 86400, d--;
        clockText((int)r, CU, text, ':', &unit);
        char b[64];
        snprintf(b, sizeof b, "[+%ldD] %s", d, unit);
        // The day count goes in front of the clock unit only from the next day on, and cutCopy
        // keeps it to 11 characters.
        if (d >= 1) cutCopy(u, sizeof u, b);
        else snprintf(u, sizeof u, "%s", unit);
      }
      setLine(&o->lines[0], text, u);
      outValue(o, 0, !stale, st->shown[0]);
      outValue(o, 1, !stale, st->shown[1]);
      break;
    }
    case D_TDAY:
      // Tests the -1 marker, not staleness, because DialProcess also writes -1 while the time is
      // fresh to blank a stopped clock.
      if (st->shown[0] < 0) {
        setLine(&o->lines[0], "--|--", "");
        outValue(o, 0, false, -1);
      } else {
        int r = dayLocal((int)st->shown[0], st->zone);
        bool steady = env && (env->CF & 2);
        // The separator alternates with the parity of the second, so the clock blinks as it runs,
        // unless bit 2 of CF asks for a steady colon.
        clockText(r, CU, text, steady ? ':' : (r % 2 ? ':' : '|'), &unit);
        setLine(&o->lines[0], text, unit);
        outValue(o, 0, true, st->shown[0]);
      }
      break;
    case D_ROT: {
      int n = (int)st->shown[0];
      if (stale) snprintf(text, 24, "*---");
      else snprintf(text, 24, "%s%03d", n > 0 ? "R" : n < 0 ? "L" : "*", abs(n));
      setLine(&o->lines[0], text, "Deg/Min");
      outValue(o, 0, !stale, n);
      break;
    }
    case D_WTEMP: {
      double v = DialTemp(TU, st->shown[0], &unit);
      if (stale) {
        snprintf(text, 24, "---d");
      } else {
        double f = floor(v + 0.5);
        // The range test also fails for NaN, so the conversion to int sees only values it can
        // hold; the rest show as 0.
        int n = f > -1e6 && f < 1e6 ? (int)f : 0;
        // Pads the number to three places: "  5", " 25", " -5" and "-12".
        const char *pad = n < -9 ? "" : n < 0 ? " " : n <= 9 ? "  " : n <= 99 ? " " : "";
        snprintf(text, 24, "%s%dd", pad, n);
      }
      setLine(&o->lines[0], text, unit);
      outValue(o, 0, !stale, v);
      break;
    }
    case D_POS: posTexts(st, conf, o); break;
    case D_GPSSAT:
      // The output borrows the state's list without copying it. The pointer holds until the
      // state's next satellite update or DialStateFree.
      o->sats = st->sats.sats;
      o->nsats = st->sats.count;
      o->count = 0;
      break;
    default: break;
  }
}

// The caption of a digital dial: its name, with the next waypoint or the time zone where it has one.
void digitalCaption(const dial_state_st *st, const digital_def_st *dd, dial_out_st *o) {
  bool stale = st->stale[0] != 0;
  // The waypoint number is the one saved when the bearing was last redrawn, so caption and figure
  // belong together. It appears only once a bearing has been received.
  if (st->index == D_BTN && !stale && st->ever) snprintf(o->caption, sizeof o->caption, "BTN [%d]", st->next_point);
  else if (st->index == D_DTN && !stale) snprintf(o->caption, sizeof o->caption, "DTN [%d]", st->next_point);
  else if (st->index == D_ETAN || st->index == D_ETAD) snprintf(o->caption, sizeof o->caption, "%s (%s)", dd->caption, st->zone_text);
  else if (st->index == D_TDAY) snprintf(o->caption, sizeof o->caption, "Clock (%s)", st->zone_text);
  else snprintf(o->caption, sizeof o->caption, "%s", dd->caption);
}

// The face, needle and value line of an analog dial.
void analogOutput(const dial_state_st *st, const dial_units_st &u, dial_out_st *o) {
  int SU = u.SU, LU = u.LU, CMU = u.CMU;
  char text[24];
  const char *unit = "";
  const analog_def_st *ad = analogDef(st->index);
  o->face = ad->face;
  o->style = ad->style;
  o->count = 0;
  // A dial without a magnetic caption keeps its one caption whatever the compass setting.
  snprintf(o->caption, sizeof o->caption, "%s", ad->capM && CMU == 2 ? ad->capM : ad->capT);
  if (st->index == D_RDA) {
    // The rudder needle is stored as 180 - 2 x rudder, so 180 is amidships and is also the resting
    // place when stale. The next line undoes this: rudder 10 is stored as 160, and (180 - 160) / 2
    // is 10.
    o->angle = st->stale[1] ? 180 : st->shown[1];
    outValue(o, 0, !st->stale[1], (180 - st->shown[1]) / 2);
  } else {
    o->angle = st->stale[1] ? 0 : st->shown[1];
    double v = ad->distance ? DialDistance(LU, st->shown[0], &unit) : DialSpeed(SU, st->shown[0], &unit);
    if (st->stale[0]) snprintf(text, 24, "--x-");
    else numberText(text, v, ad->distance ? 30 : 99, "--x-");
    setLine(&o->lines[0], text, unit);
    // Label and flags follow setLine, which would have cleared them.
    snprintf(o->lines[0].label, sizeof o->lines[0].label, "%s", ad->label);
    o->lines[0].flags = ad->flags;
    o->has_line = 1;
    outValue(o, 0, !st->stale[0], v);
    outValue(o, 1, !st->stale[1], st->shown[1]);
  }
}

}  // namespace

int DialStateInit(dial_state_st *st, int index, int zone, const char *zone_text) {
  // Overwrites the record without freeing it, so a state that already holds satellites must go
  // through DialStateFree first.
  memset(st, 0, sizeof *st);
  int kind = getDialKind(index);
  if (kind == DIAL_K_NONE) return RC_BAD_ARGUMENT;
  st->index = index;
  st->kind = kind;
  st->zone = zone;
  snprintf(st->zone_text, sizeof st->zone_text, "%s", zone_text ? zone_text : "GMT");
  // Matches the default of cmuOf, so a compass dial set to magnetic sees a change, and redraws, on
  // its first DialProcess call.
  st->cmu = 1;
  // Starting stale lets the first fresh value through without a threshold.
  st->stale[0] = st->stale[1] = 1;
  switch (index) {
    case D_COG: case D_HDG: case D_BTN: case D_TDAY: case D_ETEN: case D_ETED: case D_ETAN: case D_ETAD:
      // -1 marks that no time or bearing has been received yet.
      st->shown[0] = st->shown[1] = -1;
      break;
    case D_POS: st->nogps = st->nofix = 1; break;
    // The satellite view starts as not stale with ever at 0, a pair by which DialOutput recognises
    // that nothing has been received.
    case D_GPSSAT: st->stale[0] = st->stale[1] = 0; break;
    default:
      if (kind == DIAL_K_ANALOG) st->shown[0] = st->shown[1] = -1;
      break;
  }
  return 0;
}

void DialStateFree(dial_state_st *st) {
  if (st) SatCopyFree(&st->sats);
}

int DialOutput(dial_state_st *st, const nmea_conf_st *conf, const dial_env_st *env, dial_out_st *o) {
  // The whole output is rebuilt each time, so no line or value of an earlier picture survives.
  memset(o, 0, sizeof *o);
  o->kind = st->kind;
  o->count = 1;
  dial_units_st u = unitsOf(conf);
  // Runs for each kind of dial; an analog index matches no case there and leaves its lines to
  // analogOutput.
  digitalLines(st, u, conf, env, o);
  const digital_def_st *dd = digitalDef(st->index);
  // The position caption depends on the fix and is already written by posTexts.
  if (dd && st->kind == DIAL_K_DIGITAL && st->index != D_POS) digitalCaption(st, dd, o);
  if (st->kind == DIAL_K_ANALOG) analogOutput(st, u, o);
  // Returns 0 only for a satellite view that has had no data, so the pane draws no first picture
  // for it.
  return st->index == D_GPSSAT && !o->nsats && !st->stale[0] && !st->ever ? 0 : 1;
}

namespace {

// The position read-out follows the fix and the position messages: 1 when it is to be redrawn.
int positionFollow(dial_state_st *st, const ship_st *s) {
  int redraw = 0;
  // Two separate conditions are tracked: whether position messages arrive, and below, whether they
  // carry a fix. Either change alone redraws.
  if (!fresh(s, SHIP_I_POSMSG)) {
    if (!st->nogps) st->nogps = 1, redraw = 1;
  } else if (st->nogps) {
    st->nogps = 0, redraw = 1;
  }
  if (fresh(s, SHIP_I_POS)) {
    if (st->nofix) st->nofix = 0, st->shown[0] = st->shown[1] = 0, redraw = 1;
    // 0.00001 degrees is about 1.1 m of latitude, so smaller movement does not redraw.
    if (fabs(s->lat - st->shown[0]) > 0.00001 || fabs(s->lon - st->shown[1]) > 0.00001) {
      st->shown[0] = s->lat;
      st->shown[1] = s->lon;
      redraw = 1;
    }
  } else if (!st->nofix) {
    st->nofix = 1, st->shown[0] = st->shown[1] = 0, redraw = 1;
  }
  return redraw;
}

// An analog dial follows its needle's angle and its value: 1 when it is to be redrawn.
int analogFollow(dial_state_st *st, const ship_st *s, const analog_def_st *ad, int CMU, bool cmuChanged) {
  if (st->index == D_RDA) {
    bool f = fresh(s, SHIP_I_RUDDER);
    // The factor 2 makes the threshold of 1 mean half a degree of rudder: from 5 to 5.5 the stored
    // angle goes from 170 to 169 and redraws.
    return followAngle(&st->shown[1], &st->stale[1], f, 180 - 2 * s->rudder, 1, true, false);
  }
  int redraw = 0;
  int item = ad->angleItem;
  double a = shipValue(s, item);
  bool af;
  // Item and value change together, so the freshness read next is that of the channel actually
  // shown.
  if (CMU == 2 && ad->angleItemMag >= 0) item = ad->angleItemMag, a = shipValue(s, item);
  af = fresh(s, item);
  // The set direction has no magnetic item, so the variation is added to the true value.
  if (st->index == D_SDD && CMU == 2) a += s->variation;
  // Wind angles to one side arrive negative: -30 becomes 330.
  if (st->index == D_AWA || st->index == D_TWA) a = a < 0 ? a + 360 : a;
  // The set angle is relative to the bow, so it is only as fresh as both the set and the heading.
  if (st->index == D_SDA) af = af && fresh(s, SHIP_I_HDG), a = s->set - s->hdg;
  if (st->index == D_BTNA) {
    double b = s->btn + (CMU == 2 ? s->variation : 0);
    // The bearing follows whole degrees, as the digital bearing dial does, so any change of the
    // rounded value moves the needle.
    redraw |= followWhole(&st->shown[1], &st->stale[1], af, af ? wholeDeg(b) : 0, false, 0);
  } else {
    redraw |= followAngle(&st->shown[1], &st->stale[1], af, a, 0.5, false, st->index == D_ANCHOR);
  }
  int vi = ad->valueItem;
  // Angle and value are joined with |=, so both followers run and update their state even when the
  // first already asks for a redraw. The threshold is 1 for the anchor distance and 0.1 for
  // speeds.
  redraw |= follow(&st->shown[0], &st->stale[0], fresh(s, vi), shipValue(s, vi), ad->distance ? 1 : 0.1, false,
                   false);
  if (ad->capM) {
    // The caption differs between true and magnetic, so a changed setting redraws even with a
    // steady or stale needle.
    if (cmuChanged) redraw = 1;
    st->cmu = CMU;
  }
  return redraw;
}

}  // namespace

// Feeds one dial and returns 1 when its picture changed. Only then is out rewritten; otherwise it
// keeps the previous output, which the pane holds on to.
int DialProcess(dial_state_st *st, const ship_st *s, const nmea_conf_st *conf, const dial_env_st *env,
                dial_out_st *out) {
  // Fed only under the own-ship mutex: an unlocked state may be half written by the NMEA loop.
  if (!st || !s || !s->items || !s->locked) return 0;
  int CMU = cmuOf(conf);
  int redraw = 0;
  bool cmuChanged = CMU != st->cmu;
  switch (st->index) {
    case D_SOG: case D_STW: case D_VMG: case D_DBS: case D_DBT: case D_DBK: {
      int item = digitalDef(st->index)->item;
      // The threshold applies to the ship's units before conversion, so changing the speed or
      // depth unit does not change how often the dial redraws.
      redraw = follow(&st->shown[0], &st->stale[0], fresh(s, item), shipValue(s, item), 0.1, false, true);
      break;
    }
    case D_COG: case D_HDG: case D_BTN: {
      int item = digitalDef(st->index)->item;
      double v = shipValue(s, item);
      if (CMU == 2 && st->index == D_COG) item = SHIP_I_COGM, v = s->cog_mag;
      if (CMU == 2 && st->index == D_HDG) item = SHIP_I_HDGM, v = s->hdg_mag;
      // The bearing has no magnetic item, so the variation is added and freshness still comes from
      // the true bearing.
      if (CMU == 2 && st->index == D_BTN) v = s->btn + s->variation;
      bool f = fresh(s, item);
      // Rounding is done only for fresh data; the 0 is a placeholder that followWhole ignores.
      redraw = followWhole(&st->shown[0], &st->stale[0], f, f ? wholeDeg(v) : 0, false, 0);
      // Must come after the follow step, which updates the stale flag tested here.
      if (redraw && !st->stale[0] && st->index == D_BTN) st->next_point = s->nav_active, st->ever = 1;
      if (cmuChanged) redraw = 1;
      st->cmu = CMU;
      break;
    }
    case D_DTN: case D_DTD:
      redraw = follow(&st->shown[0], &st->stale[0], fresh(s, digitalDef(st->index)->item),
                      shipValue(s, digitalDef(st->index)->item), 0.3, false, true);
      if (redraw && !st->stale[0] && st->index == D_DTN) st->next_point = s->nav_active;
      break;
    case D_XTE: {
      bool f = fresh(s, SHIP_I_XTE);
      int side = s->xte < 0 ? -1 : 1;
      // The side is part of what the read-out shows: a crossing of the leg redraws the cue.
      if (f && !st->stale[0] && side != st->side) {
        st->shown[0] = fabs(s->xte);
        st->side = side;
        redraw = 1;
      } else {
        redraw = follow(&st->shown[0], &st->stale[0], f, fabs(s->xte), 0.3, false, true);
        // The side is stored only with a redraw, so it matches the figure on display; 0 stands for
        // no data.
        if (redraw) st->side = st->stale[0] ? 0 : side;
      }
      break;
    }
    case D_ODO:
      // The odometer starts stale at 0, so dashes remain until it passes 1 m. From then on no step
      // here makes it stale again.
      if (fabs(s->odo - st->shown[0]) > 1) {
        st->shown[0] = s->odo;
        st->stale[0] = 0;
        redraw = 1;
      }
      break;
    case D_ETEN: case D_ETED: {
      int item = digitalDef(st->index)->item;
      // Any change in the time to go redraws, and going stale stores -1.
      redraw = followWhole(&st->shown[0], &st->stale[0], fresh(s, item), shipValue(s, item), true, -1);
      break;
    }
    case D_ETAN: case D_ETAD: {
      int item = digitalDef(st->index)->item;
      // An arrival time needs both the time to go and a current clock, so losing either one shows
      // dashes.
      bool f = fresh(s, item) && fresh(s, SHIP_I_TIME);
      double ete = shipValue(s, item), day = s->day_sec;
      if (!f) {
        if (!st->stale[0]) {
          st->stale[0] = 1;
          st->shown[0] = st->shown[1] = -1;
          redraw = 1;
        }
      } else if (st->stale[0] || fabs(ete - st->shown[0]) > 10 || fabs(day - st->shown[1]) > 10) {
        // Reached after staleness or when either part has moved more than 10 s from its shown
        // value. Both are stored together, so the arrival is computed from one moment.
        st->stale[0] = 0;
        st->shown[0] = ete;
        st->shown[1] = day;
        redraw = 1;
      }
      break;
    }
    case D_TDAY:
      if (!fresh(s, SHIP_I_TIME)) {
        if (!st->stale[0]) {
          st->stale[0] = 1;
          st->shown[0] = -1;
          redraw = 1;
        }
      } else if (st->stale[0] || s->day_sec != st->shown[0]) {
        st->stale[0] = 0;
        st->shown[0] = s->day_sec;
        // Counts calls, not seconds, in which a fresh time stays the same; a new time starts the
        // count again.
        st->counter = 0;
        redraw = 1;
      } else if (++st->counter >= 20) {
        // A clock that stopped advancing shows dashes for one call.
        st->counter = 0;
        // -1 differs from a real second of day, so the next call takes the branch above and shows
        // the time again.
        st->shown[0] = -1;
        redraw = 1;
      }
      break;
    case D_ROT: {
      bool f = fresh(s, SHIP_I_ROT);
      double n = f ? (double)lround(s->rot) : 0;
      // With atLeast set, a change of exactly 2 counts: from 5 shown, 6 is ignored and 7 redraws.
      redraw = follow(&st->shown[0], &st->stale[0], f, n, 2, true, true);
      break;
    }
    case D_WTEMP:
      // Without a reset, the last temperature stays in the state, and the output marks it unknown
      // while stale.
      redraw = follow(&st->shown[0], &st->stale[0], fresh(s, SHIP_I_WTEMP), s->water_temp, 0.2, true, false);
      break;
    case D_POS:
      redraw = positionFollow(st, s);
      break;
    case D_GPSSAT:
      if (fresh(s, SHIP_I_SATS)) {
        st->stale[0] = 0;
        st->ever = 1;
        // A null satellite list counts as empty, whatever nsats says.
        redraw = SatCopyUpdate(&st->sats, s->sats, s->sats ? s->nsats : 0) == 1;
      } else if (!st->stale[0]) {
        // Losing the data empties the list, which redraws only if it still held satellites.
        st->stale[0] = 1;
        st->ever = 1;
        redraw = SatCopyUpdate(&st->sats, nullptr, 0) == 1;
      }
      break;
    default: {
      const analog_def_st *ad = analogDef(st->index);
      // An index that belongs to no dial, such as 0 in the zeroed state of an empty cell, ends
      // here without touching out.
      if (!ad) return 0;
      redraw = analogFollow(st, s, ad, CMU, cmuChanged);
      break;
    }
  }
  if (!redraw) return 0;
  DialOutput(st, conf, env, out);
  return 1;
}
