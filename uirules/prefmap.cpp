// Preferences controls <-> copies of the settings: check boxes on flag bits, choices on codes and bit groups, numbers with their conversions.
#include "uirules/prefmap.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "base/units.h"

namespace {

// Translates both ways between the settings copies and the dialog state, an array of numbers
// parallel to prefControls plus the contour field's own state. Row tables tie window ids to single
// bits, bit groups or codes, and PrefsFill and PrefsWrite walk the same tables, so one row serves
// both directions. A choice is held as its index in these text lists, so their order must match
// the order in the tables. The contour keeps text, unit, metres and validity together, and PrefsOk
// checks the validity before it writes anything.
const char *const eLights[] = {"Off", "On/Static", "On/Activate", nullptr};
const char *const eInfo[] = {"Standard", "Enchanced", nullptr};
const char *const eFeetMeters[] = {"Feet", "Meters", nullptr};
const char *const eDistance[] = {"Nautical Miles", "Statute Miles", "Kilometers", "Meters", nullptr};
const char *const ePosition[] = {"DD.DDDDDD DD.DDDDDD", "DD MM.MMM DD MM.MMM", "DD MM SS.S DD MM SS.S", nullptr};
const char *const eBearing[] = {"True", "Magnetic", nullptr};
const char *const eSpeed[] = {"Knots", "MPH", "Km/h", nullptr};
const char *const eZone[] = {"GMT", "Local Computer", nullptr};
const char *const eClock[] = {"12HR (AM/PM)", "24HR", nullptr};
const char *const eTemp[] = {"Fahrenheit", "Celsius", nullptr};
const char *const eRoute[] = {"Great Circle", "Rhumb Line", nullptr};
const char *const eLabels[] = {"All", "Current & Quick", "Current", "None", nullptr};
const char *const eTrack[] = {"On", "When Moving", "Off", nullptr};
const char *const eTrackMode[] = {"Adaptable", "Fixed Interval", nullptr};
const char *const eTimeSource[] = {"NMEA", "Operating System", nullptr};
const char *const eWind[] = {"STW/HDG", "SOG/COG/HDG", "SOG/COG", "External Data", nullptr};
const char *const eAp[] = {"Waypts/Routepts", "All (Incl. GC)", "Fixed Waypoint", nullptr};

// The flag words a control works on.
enum { W_CF, W_DF, W_SF, W_MF, W_ICF, W_NF };

// Returns a pointer so that reading and writing share one mapping; W_NF has no case of its own and
// is reached through the default.
uint32_t *auxWord(pref_values_st *v, int w) {
  switch (w) {
    case W_CF: return &v->conf.chart_flags;
    case W_DF: return &v->conf.display_flags;
    case W_SF: return &v->conf.show_flags;
    case W_MF: return &v->menuFlags;
    case W_ICF: return &v->instrumentFlags;
    default: return &v->nmea_flags;
  }
}

// The const_cast only lets the lookup be reused: the word is read and returned by value, and v is
// not changed.
uint32_t auxWordOf(const pref_values_st *v, int w) { return *auxWord(const_cast<pref_values_st *>(v), w); }

// A check box on one bit; ticked while the bit is set (onSet) or clear.
struct check_row {
  int id;
  int word;
  uint32_t bit;
  // False for bits that switch something off: 10002 is ticked while 0x100 is clear, and ticking it
  // clears that bit.
  bool onSet;
};
const check_row checks[] = {
    {10002, W_DF, 0x100, false},  {10039, W_CF, 0x40, false},   {10013, W_DF, 0x20, false},
    {10001, W_DF, 0x80, false},   {10057, W_CF, 0x800, false},  {10019, W_DF, 0x1000, false},
    {10046, W_CF, 0x100, false},  {10074, W_CF, 0x1000, false}, {10076, W_MF, 0x2000, false},
    {10075, W_MF, 0x1000, true},  {11922, W_ICF, 0x1, false},   {11934, W_ICF, 0x8, false},
    {11923, W_ICF, 0x2, false},   {10022, W_SF, 0x200, false},  {10051, W_SF, 0x8000, false},
    {10023, W_SF, 0x100, false},  {10047, W_SF, 0x800, false},  {10042, W_SF, 0x2000, false},
    {10043, W_SF, 0x4000, false}, {11937, W_NF, 0x40, true},    {11940, W_NF, 0x80, true},
};
const int checkCount = (int)(sizeof checks / sizeof checks[0]);

// A choice on a bit group: clears mask, then sets set[entry]; opens on the first test whose bit
// is set, else on fallback.
struct bits_row {
  int id;
  int word;
  uint32_t mask;
  // Each value must lie within mask, or a later write could not clear it again. Entries left out
  // of the initializer are 0.
  uint32_t set[4];
  // Tried in order, and the first hit wins. Unused places have bit 0 and are skipped.
  struct {
    uint32_t bit;
    int entry;
  } tests[3];
  int fallback;
};
// The order of tests matters where an entry sets two bits: entry 1 of 10041 writes 0x60000, which
// has both 0x20000 and 0x40000 set. Testing 0x20000 first brings it back as entry 1; the other
// order would open on entry 2.
const bits_row bitChoices[] = {
    {10070, W_MF, 0x800, {0x800, 0}, {{0x800, 0}}, 1},
    {10017, W_CF, 0x10, {0x10, 0}, {{0x10, 0}}, 1},
    {10041, W_CF, 0x70000, {0x10000, 0x60000, 0x40000, 0}, {{0x10000, 0}, {0x20000, 1}, {0x40000, 2}}, 3},
    {10052, W_CF, 0x600, {0, 0x400, 0x200}, {{0x200, 2}, {0x400, 1}}, 0},
    {10029, W_CF, 0x20, {0, 0x20}, {{0x20, 1}}, 0},
    {11924, W_NF, 0x1, {0x1, 0}, {{0x1, 0}}, 1},
    {11928, W_NF, 0x304, {0, 0x4, 0x100, 0x200}, {{0x200, 3}, {0x100, 2}, {0x4, 1}}, 0},
    {11936, W_NF, 0x30, {0, 0x10, 0x20}, {{0x10, 1}, {0x20, 2}}, 0},
};

// A choice on a code: entry e writes codes[e]; opens on the entry whose code the field holds,
// any other value on fallback.
enum { F_DU, F_HU, F_LU, F_PU, F_CU, F_SU, F_TZT, F_CLU, F_TU };
struct code_row {
  int id;
  int field;
  int32_t codes[4];
  // Needed because unused codes are 0, and 0 is also a real code in the row of F_TZT.
  int count;
  int fallback;
};
// Codes stand in the order of the entry texts, not by size: for 10008, entry 0 (Feet) is code 2
// and entry 1 (Meters) is code 1.
const code_row codeChoices[] = {
    {10008, F_DU, {2, 1}, 2, 0},          {10011, F_HU, {5, 4}, 2, 0}, {10012, F_LU, {1, 2, 3, 4}, 4, 0},
    {10010, F_PU, {1, 2, 3}, 3, 1},       {10015, F_CU, {1, 2}, 2, 0}, {10020, F_SU, {3, 2, 1}, 3, 0},
    {10038, F_TZT, {1, 0}, 2, 0},         {10040, F_CLU, {1, 2}, 2, 1}, {10014, F_TU, {2, 1}, 2, 0},
};

int32_t *auxField(pref_values_st *v, int f) {
  switch (f) {
    case F_DU: return &v->conf.depth_unit;
    case F_HU: return &v->conf.height_unit;
    case F_LU: return &v->conf.distance_unit;
    case F_PU: return &v->conf.position_format;
    case F_CU: return &v->conf.course_unit;
    case F_SU: return &v->conf.speed_unit;
    case F_TZT: return &v->conf.time_zone;
    case F_CLU: return &v->conf.clock_unit;
    default: return &v->nmea_TU;
  }
}

// The fallback of 5 keeps the divisions in PrefsFill from dividing by zero. PrefsWrite multiplies
// by the same rate, so whole seconds survive the round trip.
int auxTicks(const pref_values_st *v) { return v->conf.ticks_per_second > 0 ? v->conf.ticks_per_second : 5; }

// Expects lo not above hi.
int auxClamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A double truncated toward zero into an int, out-of-range and NaN values held at the ends.
int auxTrunc(double d, int lo, int hi) {
  // Written as a negation so that NaN, which fails every comparison, also ends at lo. Both checks
  // must precede the cast, which is undefined for values an int cannot hold.
  if (!(d >= lo)) return lo;
  if (d > hi) return hi;
  return (int)d;
}

}  // namespace

// The position of a row is also the index of its state in pref_ui_st::value, so rows and
// PREF_CONTROL_COUNT must change together. For a choice, min and max are the first and last entry
// index.
const pref_control_st prefControls[PREF_CONTROL_COUNT] = {
    {10002, PREF_CHECK, "Navigation objects", 0, 1, nullptr},
    {10039, PREF_CHECK, "Tide Stations", 0, 1, nullptr},
    {10013, PREF_CHECK, "Light descriptions", 0, 1, nullptr},
    {10001, PREF_CHECK, "Information objects", 0, 1, nullptr},
    {10057, PREF_CHECK, "Points Of Interest", 0, 1, nullptr},
    {10019, PREF_CHECK, "Chart contours", 0, 1, nullptr},
    {10046, PREF_CHECK, "Information and scale overlay", 0, 1, nullptr},
    {10074, PREF_CHECK, "Touchscreen UI overlay", 0, 1, nullptr},
    {10076, PREF_CHECK, "Mouse wheel zoom", 0, 1, nullptr},
    {10075, PREF_CHECK, "Touchcreen controls", 0, 1, nullptr},
    {11922, PREF_CHECK, "Emulated LCD bars", 0, 1, nullptr},
    {11934, PREF_CHECK, "Ship outline", 0, 1, nullptr},
    {11923, PREF_CHECK, "Blinking clock seconds", 0, 1, nullptr},
    {10022, PREF_CHECK, "Show ship heading (when available)", 0, 1, nullptr},
    {10051, PREF_CHECK, "Show set && drift vector (when available)", 0, 1, nullptr},
    {10023, PREF_CHECK, "Show range circles", 0, 1, nullptr},
    {10047, PREF_CHECK, "Draw ship to scale (when dimensions available)", 0, 1, nullptr},
    {10042, PREF_CHECK, "Show stationary vessels", 0, 1, nullptr},
    {10043, PREF_CHECK, "Draw vessels to scale (when available)", 0, 1, nullptr},
    {11937, PREF_CHECK, "Send autopilot", 0, 1, nullptr},
    {11940, PREF_CHECK, "Send active route", 0, 1, nullptr},
    {10003, PREF_CHOICE, "Light Sectors:", 0, 2, eLights},
    {10070, PREF_CHOICE, "Chart Information:", 0, 1, eInfo},
    {10008, PREF_CHOICE, "Depth:", 0, 1, eFeetMeters},
    {10011, PREF_CHOICE, "Height:", 0, 1, eFeetMeters},
    {10012, PREF_CHOICE, "Distance:", 0, 3, eDistance},
    {10010, PREF_CHOICE, "Position:", 0, 2, ePosition},
    {10015, PREF_CHOICE, "Bearings:", 0, 1, eBearing},
    {10020, PREF_CHOICE, "Speed:", 0, 2, eSpeed},
    {10038, PREF_CHOICE, "Time Zone:", 0, 1, eZone},
    {10040, PREF_CHOICE, "Clock:", 0, 1, eClock},
    {10014, PREF_CHOICE, "Temperature:", 0, 1, eTemp},
    {10017, PREF_CHOICE, "Route type:", 0, 1, eRoute},
    {10041, PREF_CHOICE, "Label routes:", 0, 3, eLabels},
    {10052, PREF_CHOICE, "Track:", 0, 2, eTrack},
    {10029, PREF_CHOICE, "Track mode:", 0, 1, eTrackMode},
    {11924, PREF_CHOICE, "Time source:", 0, 1, eTimeSource},
    {11928, PREF_CHOICE, "Calculate \"true\" wind:", 0, 3, eWind},
    {11936, PREF_CHOICE, "Send autopilot", 0, 2, eAp},
    {10048, PREF_SLIDER, "Soundings font:", -1, 1, nullptr},
    {10069, PREF_SLIDER, "Information Font:", 0, 1, nullptr},
    {11941, PREF_SLIDER, "Digit font weight:", 0, 3, nullptr},
    {10018, PREF_SPIN, "GC point distance (deg.):", 1, 20, nullptr},
    {10025, PREF_SLIDER, "More Often", 1, 9, nullptr},
    {10028, PREF_SPIN, "Track save interval (sec.):", 1, 3600, nullptr},
    {10030, PREF_SPIN, "Show previous tracks:", 0, 365, nullptr},
    {10055, PREF_SPIN, "Recenter on ship (sec.):", 10, 600, nullptr},
    {11926, PREF_SLIDER, "Course/Speed: Off", 0, 6, nullptr},
    {11931, PREF_SLIDER, "Heading: Off", 0, 6, nullptr},
    {11932, PREF_SLIDER, "Wind: Off", 0, 6, nullptr},
    {10004, PREF_CONTOUR, "Depth contour:", 0, 0, nullptr},
};

int PrefsControlIndex(int id) {
  for (int i = 0; i < PREF_CONTROL_COUNT; i++)
    if (prefControls[i].id == id) return i;
  return -1;
}

// The index is not checked, so id must be present in prefControls; a new row in one of the tables
// above needs its control there too.
static int &auxAt(pref_ui_st *ui, int id) { return ui->value[PrefsControlIndex(id)]; }
static int auxGet(const pref_ui_st *ui, int id) { return ui->value[PrefsControlIndex(id)]; }

void PrefsFill(const pref_values_st *v, pref_ui_st *ui) {
  // Zeroed first, so null settings leave every control at 0 and the contour marked invalid.
  memset(ui, 0, sizeof *ui);
  if (!v) return;
  for (int i = 0; i < checkCount; i++) {
    bool set = (auxWordOf(v, checks[i].word) & checks[i].bit) != 0;
    auxAt(ui, checks[i].id) = set == checks[i].onSet;
  }
  uint32_t cf = v->conf.chart_flags, df = v->conf.display_flags;
  // One choice spread over two words: without 0x2000 in the chart flags it is Off whatever 0x40
  // says; with it, 0x40 in the display flags picks On/Static over On/Activate.
  auxAt(ui, 10003) = !(cf & 0x2000) ? 2 : (df & 0x40) ? 0 : 1;
  for (const bits_row &r : bitChoices) {
    uint32_t w = auxWordOf(v, r.word);
    int e = r.fallback;
    for (auto &t : r.tests)
      if (t.bit && (w & t.bit)) {
        e = t.entry;
        break;
      }
    auxAt(ui, r.id) = e;
  }
  for (const code_row &r : codeChoices) {
    int32_t code = *auxField(const_cast<pref_values_st *>(v), r.field);
    // Starts on the fallback, which an unknown code keeps: a position code of 9 opens on entry 1.
    int e = r.fallback;
    for (int k = 0; k < r.count; k++)
      if (k != r.fallback && r.codes[k] == code) e = k;
    auxAt(ui, r.id) = e;
  }
  int tps = auxTicks(v);
  auxAt(ui, 10048) = auxClamp(v->conf.sfa, -1, 1);
  auxAt(ui, 10069) = auxClamp(v->conf.ifa, 0, 1);
  auxAt(ui, 11941) = auxClamp(v->dialWidth, 0, 3);
  // The fraction is dropped for display: a step of 2.7 shows as 2.
  auxAt(ui, 10018) = auxTrunc(v->conf.gc_step, 1, 20);
  // The slider runs from 1 to 9 while the stored level runs from 0 to 8; PrefsWrite takes the 1
  // off again.
  auxAt(ui, 10025) = auxClamp(v->conf.track_level, 0, 8) + 1;
  // Integer division drops the remainder: at 5 ticks per second, 52 ticks show as 10 seconds.
  auxAt(ui, 10028) = auxClamp(v->conf.track_ticks / tps, 1, 3600);
  auxAt(ui, 10030) = auxClamp(v->conf.previous_tracks, 0, 365);
  auxAt(ui, 10055) = auxClamp(v->conf.recenter_ticks / tps, 10, 600);
  auxAt(ui, 11926) = auxClamp(v->DLVC, 0, 6);
  auxAt(ui, 11931) = auxClamp(v->DLVH, 0, 6);
  auxAt(ui, 11932) = auxClamp(v->DLVW, 0, 6);
  ui->contourUnit = v->conf.depth_unit == 1 ? 1 : 2;
  PrefsContourFormat(v->conf.depth_contour, ui->contourUnit, ui->contourText, sizeof ui->contourText);
  // Kept at full precision beside the rounded text, so OK without an edit writes back the exact
  // contour and not its two-decimal form.
  ui->contourMetres = v->conf.depth_contour;
  // A stored contour that is negative or not finite opens as invalid, and PrefsOk refuses until
  // the field is corrected.
  ui->contourValid = isfinite(v->conf.depth_contour) && v->conf.depth_contour >= 0;
  // The same bit as check box 11937, which PrefsControlSet follows when the box changes.
  ui->apChoiceEnabled = (v->nmea_flags & 0x40) != 0;
}

void PrefsWrite(const pref_ui_st *ui, pref_values_st *v) {
  if (!ui || !v) return;
  for (int i = 0; i < checkCount; i++) {
    uint32_t *w = auxWord(v, checks[i].word);
    bool ticked = auxGet(ui, checks[i].id) != 0;
    // The reverse of the test in PrefsFill: the bit is set when the tick agrees with onSet and
    // cleared otherwise.
    if (ticked == checks[i].onSet) *w |= checks[i].bit;
    else *w &= ~checks[i].bit;
  }
  int lights = auxGet(ui, 10003);
  // Any choice but On/Static clears 0x40, Off included.
  v->conf.display_flags = lights == 0 ? v->conf.display_flags | 0x40 : v->conf.display_flags & ~0x40u;
  v->conf.chart_flags = lights == 2 ? v->conf.chart_flags & ~0x2000u : v->conf.chart_flags | 0x2000;
  for (const bits_row &r : bitChoices) {
    uint32_t *w = auxWord(v, r.word);
    // Clamped to the four places of set, so a stray state cannot index past the array.
    int e = auxClamp(auxGet(ui, r.id), 0, 3);
    *w = (*w & ~r.mask) | r.set[e];
  }
  for (const code_row &r : codeChoices) {
    int e = auxClamp(auxGet(ui, r.id), 0, r.count - 1);
    *auxField(v, r.field) = r.codes[e];
  }
  int tps = auxTicks(v);
  // The numbers from here on are mostly stored as they stand, so they must already be within their
  // control's range, as PrefsFill and PrefsControlSet leave them.
  v->conf.sfa = auxGet(ui, 10048);
  v->conf.ifa = auxGet(ui, 10069);
  v->dialWidth = auxGet(ui, 11941);
  v->conf.gc_step = (double)auxGet(ui, 10018);
  v->conf.track_level = auxClamp(auxGet(ui, 10025) - 1, 0, 8);
  v->conf.track_ticks = auxGet(ui, 10028) * tps;
  v->conf.previous_tracks = auxGet(ui, 10030);
  v->conf.recenter_ticks = auxGet(ui, 10055) * tps;
  v->DLVC = auxGet(ui, 11926);
  v->DLVH = auxGet(ui, 11931);
  v->DLVW = auxGet(ui, 11932);
}

int PrefsContourRead(const char *text, int unit, double *metres) {
  if (!text || !metres || (unit != 1 && unit != 2)) return RC_BAD_ARGUMENT;
  *metres = 0;
  char *end = nullptr;
  errno = 0;
  double d = strtod(text, &end);
  // Empty text leaves end at text, and a number too large for a double comes back infinite; both
  // are refused.
  if (end == text || !isfinite(d) || d < 0) return RC_MALFORMED;
  double m = d;
  DepthConvert(&m, 1, unit, d);
  // Checked again because the conversion itself can overflow a very large number.
  if (!isfinite(m)) return RC_MALFORMED;
  *metres = m;
  return RC_OK;
}

void PrefsContourFormat(double metres, int unit, char *out, size_t size) {
  if (!out || size == 0) return;
  double shown = metres;
  DepthConvert(&shown, unit, 1, metres);
  snprintf(out, size, "%0.2f", shown);
}

void PrefsContourEdited(pref_ui_st *ui, const char *text) {
  if (!ui) return;
  // The size of 7 is six characters and the terminator, though the buffer is larger.
  snprintf(ui->contourText, 7, "%s", text ? text : "");
  // Refused text leaves 0 metres behind, so contourValid is what tells it from a real contour of
  // 0.
  ui->contourValid = PrefsContourRead(ui->contourText, ui->contourUnit, &ui->contourMetres) == RC_OK;
}

void PrefsContourUnit(pref_ui_st *ui, int unit) {
  if (!ui || (unit != 1 && unit != 2) || unit == ui->contourUnit) return;
  // Converts the number in the field, not the stored metres: 10.00 metres becomes 32.81 feet while
  // contourMetres stays 10.
  double d = strtod(ui->contourText, nullptr), shown = d;
  if (!isfinite(d)) d = 0;
  DepthConvert(&shown, unit, ui->contourUnit, d);
  snprintf(ui->contourText, sizeof ui->contourText, "%0.2f", shown);
  // Text without a number counts as 0 and is replaced by 0.00, so the field becomes valid; a
  // negative number stays invalid.
  ui->contourValid = isfinite(ui->contourMetres) && ui->contourMetres >= 0 && isfinite(shown) && shown >= 0;
  // Set last, because the conversion above still needs the old unit.
  ui->contourUnit = unit;
}

int PrefsOk(const pref_ui_st *ui, pref_values_st *v) {
  if (!ui || !v) return RC_BAD_ARGUMENT;
  // Tested before the first write, so a refusal leaves the copies untouched.
  if (!ui->contourValid) return RC_MALFORMED;
  v->conf.depth_contour = ui->contourMetres;
  PrefsWrite(ui, v);
  return RC_OK;
}

int PrefsControlText(const pref_ui_st *ui, int index, char *out, size_t size) {
  if (!ui || !out || size == 0 || index < 0 || index >= PREF_CONTROL_COUNT) return RC_BAD_ARGUMENT;
  const pref_control_st &c = prefControls[index];
  int v = ui->value[index];
  switch (c.kind) {
    case PREF_CHECK: snprintf(out, size, "%s", v ? "true" : "false"); break;
    // Clamped so that a stray state still names an existing entry.
    case PREF_CHOICE: snprintf(out, size, "%s", c.entries[auxClamp(v, c.min, c.max)]); break;
    case PREF_CONTOUR: snprintf(out, size, "%s", ui->contourText); break;
    default: snprintf(out, size, "%d", v); break;
  }
  return RC_OK;
}

int PrefsControlSet(pref_ui_st *ui, int id, const char *text) {
  if (!ui || !text) return RC_BAD_ARGUMENT;
  int i = PrefsControlIndex(id);
  if (i < 0) return RC_NOT_FOUND;
  const pref_control_st &c = prefControls[i];
  switch (c.kind) {
    case PREF_CHECK:
      if (!strcmp(text, "true") || !strcmp(text, "1")) ui->value[i] = 1;
      else if (!strcmp(text, "false") || !strcmp(text, "0")) ui->value[i] = 0;
      else return RC_MALFORMED;
      if (id == 11937) ui->apChoiceEnabled = ui->value[i] != 0;
      return RC_OK;
    case PREF_CHOICE:
      // The match is exact, case included, and the position found becomes the state.
      for (int k = 0; c.entries[k]; k++)
        if (!strcmp(c.entries[k], text)) {
          ui->value[i] = k;
          return RC_OK;
        }
      return RC_MALFORMED;
    case PREF_CONTOUR: {
      double m;
      // Longer text is refused here, where PrefsContourEdited would cut it. The trial result goes
      // into m, so a failure leaves ui unchanged.
      if (strlen(text) > 6 || PrefsContourRead(text, ui->contourUnit, &m) != RC_OK) return RC_MALFORMED;
      PrefsContourEdited(ui, text);
      return RC_OK;
    }
    default: {
      char *end = nullptr;
      // strtol sets errno on overflow but does not clear it on success, so an old value would make
      // a good number fail.
      errno = 0;
      long n = strtol(text, &end, 10);
      if (end == text || *end || errno || n < c.min || n > c.max) return RC_MALFORMED;
      ui->value[i] = (int)n;
      return RC_OK;
    }
  }
}
