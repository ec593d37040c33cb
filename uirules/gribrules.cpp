// Window-free rules of the GRIB window: layers, units, step rows and stepping, point values, messages, the download's request.
#include "uirules/gribrules.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "base/gtime.h"
#include "base/rc.h"
#include "base/units.h"

// Control ids of the layer boxes (ui/gribmanager.h names them too).
const grib_layer_st gribLayers[GRIB_LAYER_COUNT] = {
    {15010, 1, "Wind Speed and Direction"},    {15011, 2, "Atmospheric Pressure (Isobars)"},
    {15036, 16, "Precipitation Rate (Rain)"},   {15012, 4, "Wave Height"},
    {15033, 8, "Wave Direction"},               {15040, 64, "Water Temperature"},
    {15041, 32, "Current Speed and Direction"},
};

// Hidden word keeps one bit per layer that is switched off, so unticking sets a bit and ticking
// clears it. With hidden 5, unticking id 15011 (bit 2) gives 7, and ticking it again gives 5.
// These layer bits are a different set from the content bits read by GribTypeText and
// GribPointTexts: 16 is rain here but temperature there, so the two words must not be mixed.
int GribLayerToggle(int hidden, int id, bool checked) {
  for (const grib_layer_st &l : gribLayers) {
    if (l.id != id) continue;
    return checked ? (hidden & ~l.bit) : (hidden | l.bit);
  }
  return hidden;
}

// ---- Units: per choice, the code of each entry and the default code. ----

struct unit_map_st {
  // Five slots hold at most four entries plus the closing null that callers of GribUnitEntries
  // rely on to find the end.
  const char *entries[5];
  int codes[4];  // code of entry index i
  int count;
  int fallback;  // code for an index outside the entries
};

// Row order must follow enum grib_unit_kind, because kind is used directly as the row index. In
// each row the fallback equals the code of entry 0, which matches the index 0 that GribUnitIndex
// gives for an unknown code.
static const unit_map_st unitMaps[GRIB_U_COUNT] = {
    {{"Knots", "MPH", "M/sec", "Km/h", nullptr}, {3, 2, 4, 1}, 4, 3},
    {{"hPa (mbar)", "inHg", "mmHg", nullptr}, {1, 2, 3}, 3, 1},
    {{"Fahrenheit", "Celsius", nullptr}, {2, 1}, 2, 2},
    {{"Inch/hr", "mm/hr", nullptr}, {2, 1}, 2, 2},
    {{"Feet", "Meters", nullptr}, {5, 4}, 2, 5},
};

// Codes do not follow the entry order: for speed, index 0 (Knots) gives 3 and index 3 (Km/h) gives
// 1. An index of -1, as from a choice without a selection, takes the fallback; an unknown kind
// gives 0, a code no row uses.
int GribUnitCode(int kind, int index) {
  if (kind < 0 || kind >= GRIB_U_COUNT) return 0;
  const unit_map_st &m = unitMaps[kind];
  return index >= 0 && index < m.count ? m.codes[index] : m.fallback;
}

// Inverse of GribUnitCode by a linear search: speed code 4 is found at index 2 (M/sec).
int GribUnitIndex(int kind, int code) {
  if (kind < 0 || kind >= GRIB_U_COUNT) return 0;
  const unit_map_st &m = unitMaps[kind];
  for (int i = 0; i < m.count; i++)
    if (m.codes[i] == code) return i;
  return 0;
}

const char *const *GribUnitEntries(int kind) {
  if (kind < 0 || kind >= GRIB_U_COUNT) return nullptr;
  return unitMaps[kind].entries;
}

// ---- Rows ----

void GribTypeText(int content, char *out, size_t size) {
  // Each word carries its own comma, so words can be appended without knowing which one is last. A
  // word is added when at least one of its bits is set, so wave height (4) and wave direction (8)
  // together still give a single "Wave,". Content 1 + 2 + 8 gives "Wind,Pressure,Wave".
  if (!out || size == 0) return;
  static const struct {
    int bits;
    const char *word;
  } words[] = {{1, "Wind,"}, {2, "Pressure,"}, {4 | 8, "Wave,"}, {16, "Temp.,"},
               {32, "Rain,"}, {128, "Water Temp.,"}, {64, "Current,"}};
  std::string s;
  for (const auto &w : words)
    if (content & w.bits) s += w.word;
  // Drops the comma after the last word; without content the string is empty and pop_back must not
  // run.
  if (s.size() >= 2) s.pop_back();
  snprintf(out, size, "%s", s.c_str());
}

void GribTimeText(int64_t valid_time, const conf_st *conf, char *out, size_t size) {
  if (!out || size == 0) return;
  // Without settings the text uses zone mode 0 and clock unit 2.
  int mode = conf ? conf->time_zone : 0;
  int clock = conf ? conf->clock_unit : 2;
  // The length handed on is capped at 64 even when the caller's buffer is larger.
  Time2String(out, (int)(size < 64 ? size : 64), 0, (time_t)valid_time, mode, 0, clock, 2);
}

// A current of -1 (no step yet) leads to step 0, and the last step wraps: 4 of 5 goes to 0. A
// current beyond the count, left from a longer list, also restarts at 0.
int GribStepNext(int current, int count) {
  if (count <= 0) return -1;
  int i = current + 1;
  return i >= count || i < 0 ? 0 : i;
}

// Both "at the first step" and "outside the list" are mapped to count before the subtraction, so
// they land on the last step: with 5 steps, 0, -1 and 9 all give 4.
int GribStepPrev(int current, int count) {
  if (count <= 0) return -1;
  int i = current;
  if (i <= 0 || i > count) i = count;
  return i - 1;
}

int GribActivateAction(const gt_envelope_st *env, double scale, int scale_hint, double lat_limit, bool activated) {
  if (!env) return GRIB_VIEW_NONE;
  double L = lat_limit > 0 ? lat_limit : 85;
  double lon = (env->minx + env->maxx) / 2, lat = (env->miny + env->maxy) / 2;
  // Written as a negated "inside" test so that a NaN centre, for which every comparison is false,
  // also ends in GRIB_VIEW_NONE.
  if (!(lon <= 180 && lon >= -180 && lat <= L && lat >= -L)) return GRIB_VIEW_NONE;
  // Rescaling needs both an explicit activation and a view zoomed in to under a tenth of the
  // hint's denominator. With a hint of 1000000, a view at 1:50000 is rescaled and one at 1:200000
  // is only redrawn. Plain stepping never changes the zoom.
  if (scale >= 0.1 * scale_hint || !activated) return GRIB_VIEW_REDRAW;
  return GRIB_VIEW_RESCALE;
}

// ---- Point values ----

const char *GribSpeedUnitName(int code) {
  switch (code) {
    case 1: return "Km/h";
    case 2: return "MPH";
    case 4: return "M/sec";
    default: return "Kts";
  }
}

static const char kDeg[] = "\xc2\xb0";

// Takes a speed in unit 4 (M/sec) and a direction in degrees; out must hold GRIB_VALUE_TEXT bytes.
// The printed degrees are truncated, 359.9 showing as 359, while the quadrant is taken from the
// full value.
static void int_speed(char *out, double speed, double dir_deg, int unit) {
  double v = speed;
  SpeedConvert(&v, unit, 4, speed);
  snprintf(out, GRIB_VALUE_TEXT, "%.1f %s, %d%sT (%s)", v, GribSpeedUnitName(unit), (int)dir_deg, kDeg,
           auxCompass2Quadrant(dir_deg));
}

// The source is Celsius (code 1). The cast cuts towards zero, so 21.9 shows as 21 and -0.5 as 0.
static void int_temp(char *out, double celsius, int unit) {
  double t = celsius;
  TempConvert(&t, unit, 1, celsius);
  snprintf(out, GRIB_VALUE_TEXT, "%d %s%s", (int)t, kDeg, unit == 1 ? "C" : "F");
}

void GribPointTexts(const grib_item_st *item, const grib_point_st *p, const conf_st *conf,
                    char out[GRIB_V_COUNT][GRIB_VALUE_TEXT]) {
  // All labels are emptied before the null check, so a caller can show the array whatever happens,
  // and a skipped quantity leaves no old text.
  for (int i = 0; i < GRIB_V_COUNT; i++) out[i][0] = 0;
  if (!item || !p) return;
  int speedUnit = conf ? conf->wind_unit : 3;
  int pressUnit = conf ? conf->pressure_unit : 1;
  int tempUnit = conf ? conf->temp_unit : 2;
  int heightUnit = conf ? conf->wave_unit : 5;
  int rainUnit = conf ? conf->rain_unit : 2;
  // A quantity needs its bit in the step's content and no such bit in the point's missing word.
  // The same bit numbers serve both words.
  auto has = [&](int bit) { return (item->content & bit) && !(p->missing & bit); };
  if (has(1)) int_speed(out[GRIB_V_WIND], p->wind_speed, p->wind_dir * 57.29577951308232, speedUnit);
  if (has(64)) {
    // Converts radians to degrees, turns the direction round by 180 and wraps it into 0 to 360. A
    // cur_dir of 3.5 is about 200.5 degrees, becomes 380.5 and ends as 20.5; floor also handles
    // negative angles.
    double d = p->cur_dir * 57.29577951308232 + 180;
    d -= 360 * floor(d / 360);
    int_speed(out[GRIB_V_CURRENT], p->cur_speed, d, speedUnit);
  }
  if (has(2)) {
    double v = p->pressure;
    PressureConvert(&v, pressUnit, 1, p->pressure);
    // Inches of mercury need decimals to show a change (29.92), while hPa and mmHg are cut to
    // whole numbers, 1013.7 giving 1013.
    if (pressUnit == 2) snprintf(out[GRIB_V_PRESSURE], GRIB_VALUE_TEXT, "%.2f %s", v, "inHg");
    else snprintf(out[GRIB_V_PRESSURE], GRIB_VALUE_TEXT, "%d %s", (int)v, pressUnit == 3 ? "mmHg" : "hPa");
  }
  if (has(16)) int_temp(out[GRIB_V_AIRTEMP], p->air_temp, tempUnit);
  if (has(128)) int_temp(out[GRIB_V_WATERTEMP], p->water_temp, tempUnit);
  if (has(4)) {
    double h = p->wave_ht;
    DistanceConvert(&h, heightUnit, 4, p->wave_ht);
    const char *u = heightUnit == 4 ? "m" : "ft";
    char *o = out[GRIB_V_WAVES];
    // Direction only extends a height text, so a point with direction but no height shows nothing.
    // Metres keep one decimal and feet are cut to whole numbers.
    if (has(8)) {
      double d = p->wave_dir;
      if (heightUnit == 4)
        snprintf(o, GRIB_VALUE_TEXT, "%.1f %s, %d%sT (%s)", h, u, (int)d, kDeg, auxCompass2Quadrant(d));
      else
        snprintf(o, GRIB_VALUE_TEXT, "%d %s, %d%sT (%s)", (int)h, u, (int)d, kDeg, auxCompass2Quadrant(d));
    } else if (heightUnit == 4) {
      snprintf(o, GRIB_VALUE_TEXT, "%.1f %s", h, u);
    } else {
      snprintf(o, GRIB_VALUE_TEXT, "%d %s", (int)h, u);
    }
  }
  if (has(32)) {
    double r = p->rain;
    SmallDistanceConvert(&r, rainUnit, 1, p->rain);
    // The rate's name comes from the unconverted mm/hr value, so it stays the same whichever unit
    // is chosen.
    snprintf(out[GRIB_V_RAIN], GRIB_VALUE_TEXT, "%.2f %s (%s)", r, rainUnit == 1 ? "mm/hr" : "Inch/hr",
             rainMMHr2Name(p->rain));
  }
}

// ---- Messages ----

static void int_explain(std::string *s, const char *text) {
  if (!text || !*text) return;
  std::string lines;
  int n = 0;
  for (const char *p = text; *p && n < 3;) {
    const char *e = strchr(p, '\n');
    size_t len = e ? (size_t)(e - p) : strlen(p);
    std::string line(p, len);
    for (char &c : line)
      if ((unsigned char)c < 0x20) c = ' ';
    if (line.size() > 160) {
      // Byte line[cut] is the first one dropped. While it is a UTF-8 continuation byte the cut
      // moves back, so a character straddling byte 160 goes as a whole rather than leaving half a
      // sequence.
      size_t cut = 160;
      while (cut > 0 && ((unsigned char)line[cut] & 0xc0) == 0x80) cut--;
      line.resize(cut);
    }
    if (line.find_first_not_of(' ') != std::string::npos) {
      lines += "\n" + line;
      n++;
    }
    // Skips the newline only when there was one; after the last line p must stop on the
    // terminator, not beyond it.
    p += len + (e ? 1 : 0);
  }
  if (!lines.empty()) *s += "\n" + lines;
}

// Accepts both separators. A path ending in one has no name after it, so the whole path is
// returned. The result points into path and must not be freed.
static const char *int_name(const char *path) {
  const char *name = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  return *name ? name : path;
}

char *GribLoadMessage(const char *path, const char *decoder_text) {
  std::string s = "Unable to load GRIB file ";
  if (path) s += int_name(path);
  int_explain(&s, decoder_text);
  return strdup(s.c_str());
}

char *GribNoStepMessage(const char *path, const char *decoder_text) {
  std::string s = "No forecast time steps in GRIB file ";
  s += path ? int_name(path) : "";
  s += ".";
  int_explain(&s, decoder_text);
  return strdup(s.c_str());
}

char *GribStepMessage(const char *decoder_text) {
  std::string s = "Unable to read the GRIB data of this step.";
  int_explain(&s, decoder_text);
  return strdup(s.c_str());
}

int GribKeepDaysStart(int stored, int spinner) { return stored >= 1 && stored <= 14 ? stored : spinner; }

// ---- The area download ----

static int int_refuse(grib_dl_request_st *out, const char *message) {
  out->message = message;
  out->caption = message ? "GRIB Download Error" : nullptr;
  return RC_BAD_ARGUMENT;
}

int GribDownloadRequest(const grib_dl_controls_st *in, grib_dl_request_st *out) {
  if (!out) return RC_BAD_ARGUMENT;
  // Cleared first, so a refused request holds no leftovers from an earlier one.
  memset(out, 0, sizeof *out);
  if (!in || !in->folder) return int_refuse(out, nullptr);
  if (!in->catalogue) return int_refuse(out, "GRIB catalog download failed - unable to download data.");
  const gt_envelope_st *a = in->area;
  if (!a || a->maxx == a->minx || a->maxy == a->miny)
    return int_refuse(out, "Selected area is too small, must be at least 1\xc2\xb0 by 1\xc2\xb0.");
  int m = in->model >= 0 && in->model < in->count ? in->model : 0;
  // With an empty catalogue m is 0 and not below count, so g stays null and the next check
  // refuses.
  const grib_model_st *g = in->models && m < in->count ? &in->models[m] : nullptr;
  // The request needs one model, period and grid.
  if (!g || !g->url || !g->mname || g->periods.count == 0 || g->grids.count == 0)
    return int_refuse(out, "The chosen GRIB model offers no period or grid to download.");
  int ps = in->period >= 0 && in->period < g->periods.count ? in->period : 0;
  int gs = in->grid >= 0 && in->grid < g->grids.count ? in->grid : 0;
  // Model, period and grid are borrowed from the catalogue, which must outlive the request. They
  // stay filled in when the address is refused below, so the return code decides, not these
  // fields.
  out->model = g;
  out->period = g->periods.items[ps].key;
  out->grid = g->grids.items[gs].key;
  char *prefix = GribFollowScheme(in->service, g->url);
  int rc = prefix ? GribRequestUrl(prefix, (int)a->minx, (int)a->maxx, (int)a->miny, (int)a->maxy, g->mname,
                                   out->period, out->grid, out->url, sizeof out->url)
                  : RC_NO_MEMORY;
  free(prefix);
  if (rc != 0)
    return int_refuse(out, rc == RC_TOO_LARGE ? "The GRIB download address is too long."
                                              : "The GRIB model's address is not valid.");
  return 0;
}

void GribDownloadSetup(const grib_dl_request_st *req, const char *folder, const conf_st *conf, time_t now,
                       grib_dl_st *dl) {
  // Nothing is copied: url points into req and folder is the caller's string, so both must stay
  // alive and unchanged until the transfer ends.
  if (!dl) return;
  memset(dl, 0, sizeof *dl);
  if (!req) return;
  dl->folder = folder;
  dl->url = req->url;
  dl->user_agent = GRIB_USER_AGENT;
  dl->timeout_ms = 600000;
  dl->model = req->model ? req->model->mname : nullptr;
  dl->grid = req->grid;
  dl->period = req->period;
  dl->now = now;
  // Megabytes to bytes; 5 gives 5242880. Widening before the shift keeps 2048 MB and more from
  // overflowing an int. Without a positive setting max_bytes stays 0.
  if (conf && conf->dl_grib_mb > 0) dl->max_bytes = (int64_t)conf->dl_grib_mb << 20;
  dl->total_timeout_ms = conf_dl_timeout_ms(conf);
}

char *GribDownloadRowName(const char *name) {
  if (!name) return nullptr;
  char *row = strdup(name);
  if (!row) return nullptr;
  size_t n = strlen(row);
  // The length test keeps row + n - 4 from pointing before the string. "wind.GRB" becomes "wind";
  // a name without the ending is copied unchanged.
  if (n >= 4 && strcasecmp(row + n - 4, ".grb") == 0) row[n - 4] = 0;
  return row;
}
