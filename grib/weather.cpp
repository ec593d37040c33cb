// NDFD weather keys: groups of coverage, weather, intensity, visibility and attributes.
#include "grib/weather.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "grib/myerror.h"

// Turns a weather key into table codes, English text and one simple number. ParseUglyString cuts
// the key at its separators and hands each field to UglyLookUp, which stores the matching table
// row in the ugly_string_st. Ugly2English then builds the texts and the intensity and hazard codes
// from those rows, and one of the NDFD_WxTable functions ranks the first two groups. The texts are
// on the heap until FreeUglyString releases them.
struct wx_row_st {
  const char *abrev, *name;
  int number;
};

// These are row positions in WxCode, because findRow returns an index that is stored as it is. A
// row added or moved there must be added or moved here too; the COV_ values depend on WxCover in
// the same way.
enum { WX_NOWX, WX_K, WX_BD, WX_BS, WX_H, WX_F, WX_L, WX_R, WX_RW, WX_A, WX_FR, WX_ZL, WX_ZR, WX_IP, WX_S, WX_SW,
       WX_T, WX_BN, WX_ZF, WX_IC, WX_IF, WX_VA, WX_ZY, WX_WP, WX_UNKNOWN };

static const wx_row_st WxCode[] = {
    {"<NoWx>", "No Weather", 0},       {"K", "Smoke", 1},          {"BD", "Blowing Dust", 2},
    {"BS", "Blowing Snow", 3},         {"H", "Haze", 4},           {"F", "Fog", 5},
    {"L", "Drizzle", 6},               {"R", "Rain", 7},           {"RW", "Rain Showers", 8},
    {"A", "Hail", 9},                  {"FR", "Frost", 10},        {"ZL", "Freezing Drizzle", 11},
    {"ZR", "Freezing Rain", 12},       {"IP", "Ice Pellets (sleet)", 13}, {"S", "Snow", 14},
    {"SW", "Snow Showers", 15},        {"T", "Thunderstorms", 16}, {"BN", "Blowing Sand", 17},
    {"ZF", "Freezing Fog", 18},        {"IC", "Ice Crystals", 19}, {"IF", "Ice Fog", 20},
    {"VA", "Volcanic Ash", 21},        {"ZY", "Freezing Spray", 22}, {"WP", "Water Spouts", 23},
    {"<unknown>", "Unknown Weather", 24},
};
enum { COV_NUM = 3, COV_WIDE = 4, COV_OCNL = 5, COV_LKLY = 8, COV_DEF = 9, COV_AREAS = 11, COV_PDS = 12,
       COV_FRQ = 13, COV_INTER = 14, COV_BRF = 15, COV_UNKNOWN = 16 };
static const wx_row_st WxCover[] = {
    {"<NoCov>", "No Coverage/Probability", 0}, {"Iso", "Isolated", 1},      {"Sct", "Scattered", 2},
    {"Num", "Numerous", 3},                    {"Wide", "Widespread", 4},   {"Ocnl", "Occasional", 5},
    {"SChc", "Slight Chance of", 6},           {"Chc", "Chance of", 7},     {"Lkly", "Likely", 8},
    {"Def", "Definite", 9},                    {"Patchy", "Patchy", 10},    {"Areas", "Areas of", 11},
    {"Pds", "Periods of", 12},                 {"Frq", "Frequent", 13},     {"Inter", "Intermittent", 14},
    {"Brf", "Brief", 15},                      {"<unknown>", "Unknown Coverage", 16},
};
static const wx_row_st WxIntens[] = {
    {"<NoInten>", "No Intensity", 0}, {"--", "Very Light", 1}, {"-", "Light", 2},
    {"m", "Moderate", 3},             {"+", "Heavy", 4},       {"<unknown>", "Unknown Intensity", 5},
};
// Here the name column is a number in 32nds of a mile, which UglyLookUp converts with atoi: 1/2SM
// gives 16. 255 stands for no visibility.
static const wx_row_st WxVisib[] = {
    {"<NoVis>", "255", 0}, {"0SM", "0", 1},      {"1/4SM", "8", 2},   {"1/2SM", "16", 3}, {"3/4SM", "24", 4},
    {"1SM", "32", 5},      {"11/2SM", "48", 6},  {"2SM", "64", 7},    {"21/2SM", "80", 8}, {"3SM", "96", 9},
    {"4SM", "128", 10},    {"5SM", "160", 11},   {"6SM", "192", 12},  {"P6SM", "224", 13},
    {"<unknown>", "Unknown Visibility", 255},
};
// Numbers above 250 mark entries that are not hazards; two rows share 255, so only the row index
// tells them apart.
static const wx_row_st WxAttrib[] = {
    {"", "None", 0},
    {"FL", "Frequent Lightning", 1},
    {"GW", "Gusty Winds", 2},
    {"HvyRn", "Heavy Rain", 3},
    {"DmgW", "Damaging Wind", 4},
    {"SmA", "Small Hail", 5},
    {"LgA", "Large Hail", 6},
    {"OLA", "Outlying Areas", 7},
    {"OBO", "on Bridges and Overpasses", 8},
    {"OGA", "On Grassy Areas", 9},
    {"Dry", "dry", 10},
    {"TOR", "Tornado", 11},
    {"Primary", "Highest Ranking", 254},
    {"Mention", "Include Unconditionally", 253},
    {"OR", "or", 255},
    {"MX", "mixture", 255},
    {"<unknown>", "Unknown Hazard", 12},
};
#define NROWS(t) (int)(sizeof(t) / sizeof((t)[0]))

static int findRow(const wx_row_st *t, int n, const char *w) {
  for (int i = 0; i < n; i++)
    if (!strcmp(t[i].abrev, w)) return i;
  return -1;
}

int UglyLookUp(ugly_string_st *ugly, char *data, uint8_t word, uint8_t place, uint8_t attNum) {
  if (place > 4 || word >= NUM_UGLY_WORD) return GRIB_E_FAIL;
  int r;
  switch (place) {
    case 0:
      if (!*data) {
        ugly->cover[word] = 0;
        return 0;
      }
      r = findRow(WxCover, NROWS(WxCover), data);
      if (r < 0) {
        // An unknown coverage is noted but does not fail the key, unlike the other fields, so
        // errors can hold text although the parse returns 0.
        ugly->cover[word] = COV_UNKNOWN;
        reallocSprintf(&ugly->errors, "No '%s' in WxCover ", data);
        return 0;
      }
      ugly->cover[word] = (uint8_t)r;
      return 0;
    case 1:
      if (!*data) {
        ugly->wx[word] = 0;
        return 0;
      }
      r = findRow(WxCode, NROWS(WxCode), data);
      if (r < 0) {
        reallocSprintf(&ugly->errors, "No '%s' in WxCode ", data);
        return GRIB_E_FAIL;
      }
      ugly->wx[word] = (uint8_t)r;
      return 0;
    case 2:
      if (!*data) {
        ugly->intens[word] = 0;
        return 0;
      }
      r = findRow(WxIntens, NROWS(WxIntens), data);
      if (r < 0) {
        reallocSprintf(&ugly->errors, "No '%s' in WxIntens ", data);
        return GRIB_E_FAIL;
      }
      ugly->intens[word] = (uint8_t)r;
      return 0;
    case 3: {
      if (!*data) {
        ugly->vis[word] = 0;
        return 0;
      }
      r = findRow(WxVisib, NROWS(WxVisib), data);
      if (r < 0) {
        reallocSprintf(&ugly->errors, "No '%s' in WxVisib ", data);
        return GRIB_E_FAIL;
      }
      int v = atoi(WxVisib[r].name);
      ugly->vis[word] = (uint8_t)v;
      // minVis starts at 0, which no visibility could undercut, so the first group sets it
      // outright and later ones can only lower it.
      if (word == 0 || ugly->vis[word] < ugly->minVis) ugly->minVis = ugly->vis[word];
      return 0;
    }
    default:
      r = findRow(WxAttrib, NROWS(WxAttrib), data);
      if (r < 0) {
        reallocSprintf(&ugly->errors, "No '%s' in WxAttrib ", data);
        return GRIB_E_FAIL;
      }
      // Attributes beyond the array are still looked up, so an unknown one fails the key, but they
      // are not stored.
      if (attNum < NUM_UGLY_ATTRIB) ugly->attrib[word][attNum] = (uint8_t)r;
      return 0;
  }
}

void Ugly2English(ugly_string_st *ugly) {
  for (int j = 0; j < ugly->numValid && j < NUM_UGLY_WORD; j++) {
    // The text grows by repeated reallocSprintf calls, so the old one must go first. Sct, RW and -
    // become "Scattered Light Rain Showers".
    free(ugly->english[j]);
    ugly->english[j] = nullptr;
    if (ugly->cover[j]) reallocSprintf(&ugly->english[j], "%s ", WxCover[ugly->cover[j]].name);
    if (ugly->intens[j]) reallocSprintf(&ugly->english[j], "%s ", WxIntens[ugly->intens[j]].name);
    reallocSprintf(&ugly->english[j], "%s", WxCode[ugly->wx[j]].name);
    int w = WxCode[ugly->wx[j]].number;
    // Each weather type owns six consecutive codes, one per intensity row. Light rain showers give
    // 6 * 8 - 5 + 2 = 45; the highest, 144, still fits a byte.
    ugly->wx_inten[j] = (uint8_t)(w == 0 ? 0 : 6 * w - 5 + WxIntens[ugly->intens[j]].number);
    int a[NUM_UGLY_ATTRIB];
    for (int k = 0; k < NUM_UGLY_ATTRIB; k++) {
      int n = WxAttrib[ugly->attrib[j][k]].number;
      a[k] = n > 250 ? 0 : n;
    }
    // Sorting makes the code independent of the order of the attributes in the key.
    for (int x = 1; x < NUM_UGLY_ATTRIB; x++)
      for (int y = x; y > 0 && a[y - 1] > a[y]; y--) {
        int t = a[y];
        a[y] = a[y - 1];
        a[y - 1] = t;
      }
    // Two decimal digits per attribute, zeros in front: FL and GW give 102. With 12 as the highest
    // number the sum stays within a 32-bit int.
    ugly->HazCode[j] = a[0] * 100000000 + a[1] * 1000000 + a[2] * 10000 + a[3] * 100 + a[4];
  }
}

// Lists the types that can combine with a second group, fog and thunderstorms included. It must
// match the rows with a two value of 100 or more and the tens switch in NDFD_WxTable4.
static bool isPrecip(int wx) {
  return wx == WX_F || wx == WX_L || wx == WX_R || wx == WX_RW || wx == WX_ZL || wx == WX_ZR || wx == WX_IP ||
         wx == WX_S || wx == WX_SW || wx == WX_T;
}

// Takes a row of WxIntens: both light grades give 1, heavy 2, and the rest, moderate included, 0.
static int intensClass(int i) { return (i == 1 || i == 2) ? 1 : i == 4 ? 2 : 0; }

static bool wideCover(int c) {
  return c == COV_NUM || c == COV_WIDE || c == COV_OCNL || c == COV_LKLY || c == COV_DEF || c == COV_AREAS ||
         c == COV_PDS || c == COV_FRQ || c == COV_INTER || c == COV_BRF;
}

// Ranks the first two groups only, and the second only if isPrecip accepts it. Definite heavy rain
// with light thunderstorms gives 100 + 80 + 3 * 1 + 2 + 1100 = 1285.
int NDFD_WxTable4(const ugly_string_st *ugly) {
  bool two = ugly->numValid >= 2 && isPrecip(ugly->wx[1]);
  int w0 = ugly->wx[0];
  int tens = 0;
  if (two) {
    switch (ugly->wx[1]) {
      case WX_R: tens = 0; break;
      case WX_RW: tens = 10; break;
      case WX_L: tens = 20; break;
      case WX_ZL: tens = 30; break;
      case WX_ZR: tens = 40; break;
      case WX_IP: tens = 50; break;
      case WX_SW: tens = 60; break;
      case WX_S: tens = 70; break;
      case WX_T: tens = 80; break;
      case WX_F: tens = 90; break;
      default: break;
    }
  }
  // Single bases of the combining types lie 3 apart, leaving room for the three intensity classes.
  // Pair bases lie 100 apart: tens for the second type, units for both intensities, at most 8.
  static const struct {
    int wx, one, two;
  } base[] = {{WX_R, 1, 100},   {WX_RW, 4, 200}, {WX_L, 7, 300},  {WX_ZL, 10, 400}, {WX_ZR, 13, 500},
              {WX_IP, 16, 600}, {WX_SW, 19, 700}, {WX_S, 22, 800}, {WX_T, 25, 900},  {WX_F, 28, 1000},
              {WX_K, 31, 31},   {WX_BS, 32, 32},  {WX_BD, 33, 33}, {WX_ZF, 34, 34},  {WX_IF, 35, 35},
              {WX_IC, 36, 36},  {WX_BN, 37, 37},  {WX_ZY, 38, 38}, {WX_VA, 39, 39},  {WX_WP, 40, 40},
              {WX_H, 41, 41}};
  int code = 0;
  for (const auto &b : base) {
    if (b.wx == w0) {
      code = two ? (b.two >= 100 ? b.two + tens : b.two) : b.one;
      break;
    }
  }
  if (isPrecip(w0)) code += 3 * (two ? intensClass(ugly->intens[1]) : 0) + intensClass(ugly->intens[0]);
  // The highest code before this step is 1000 + 90 + 8 = 1098, so adding 1100 cannot collide with
  // a code for narrow coverage.
  if (wideCover(ugly->cover[0]) || (two && wideCover(ugly->cover[1]))) code += 1100;
  return code;
}

// Versions 1 to 3 keep their telling codes and otherwise follow version 4's ranking.
int NDFD_WxTable1(const ugly_string_st *ugly) {
  switch (ugly->wx[0]) {
    case WX_K: return 56;
    case WX_H: return 55;
    case WX_F: return 54;
    case WX_BS: return 57;
    case WX_BD: return 58;
    default: return NDFD_WxTable4(ugly);
  }
}

// For the listed types the second group and the coverage play no part; only fog looks at its
// intensity, where row 4 is heavy.
int NDFD_WxTable2(const ugly_string_st *ugly) {
  switch (ugly->wx[0]) {
    case WX_K: return 120;
    case WX_BS: return 121;
    case WX_BD: return 122;
    case WX_H: return 119;
    case WX_F: return ugly->intens[0] == 4 ? 118 : 117;
    default: return NDFD_WxTable4(ugly);
  }
}

int NDFD_WxTable3(const ugly_string_st *ugly) { return NDFD_WxTable2(ugly); }

// The key must be writable: each separator is briefly replaced by a terminator and then put back.
// Old text pointers are overwritten, not freed, so call FreeUglyString before using the same
// struct again.
int ParseUglyString(ugly_string_st *ugly, char *wxData, int simpleVer) {
  ugly->numValid = 0;
  ugly->minVis = 0;
  ugly->SimpleCode = 0;
  ugly->errors = nullptr;
  for (int j = 0; j < NUM_UGLY_WORD; j++) {
    ugly->wx[j] = ugly->cover[j] = ugly->intens[j] = 0;
    ugly->vis[j] = 255;
    for (int k = 0; k < NUM_UGLY_ATTRIB; k++) ugly->attrib[j][k] = 0;
    ugly->english[j] = nullptr;
    ugly->wx_inten[j] = 0;
    ugly->HazCode[j] = 0;
  }
  uint8_t word = 0, place = 0, attNum = 0;
  int result = 0;
  char *start = wxData;
  const char *note = nullptr;
  bool zeroGroups = false;
  for (char *p = wxData;; p++) {
    char c = *p;
    // A comma separates only attributes; in earlier fields it stays part of the text.
    if (c == ',' && place == 4) {
      *p = '\0';
      int r = UglyLookUp(ugly, start, word, place, attNum);
      *p = c;
      if (r) {
        note = "(D) '%s'\n";
        break;
      }
      attNum++;
      start = p + 1;
    } else if (c == ':') {
      *p = '\0';
      int r = UglyLookUp(ugly, start, word, place, attNum);
      *p = c;
      if (r) {
        note = "(C) '%s'\n";
        break;
      }
      // A fifth colon takes place to 5, which UglyLookUp rejects at the next field.
      place++;
      attNum = 0;
      start = p + 1;
    } else if (c == '^') {
      *p = '\0';
      int r = UglyLookUp(ugly, start, word, place, attNum);
      *p = c;
      if (r) {
        note = "(A) '%s'\n";
        break;
      }
      word++;
      place = 0;
      attNum = 0;
      start = p + 1;
      // One separator too many discards all groups, and stopping here keeps word inside the
      // arrays.
      if (word >= NUM_UGLY_WORD) {
        note = "(B) '%s'\n";
        zeroGroups = true;
        break;
      }
    } else if (c == '\0') {
      int r = UglyLookUp(ugly, start, word, place, attNum);
      if (r) note = "(E) '%s'\n";
      break;
    }
  }
  if (note) {
    reallocSprintf(&ugly->errors, note, wxData);
    result = GRIB_E_FAIL;
  }
  // After other failures the group that failed is still counted, and its texts and codes are built
  // from what was stored so far.
  ugly->numValid = zeroGroups ? 0 : (uint8_t)(word + 1);
  Ugly2English(ugly);
  switch (simpleVer) {
    case 1: ugly->SimpleCode = NDFD_WxTable1(ugly); break;
    case 2: ugly->SimpleCode = NDFD_WxTable2(ugly); break;
    case 3: ugly->SimpleCode = NDFD_WxTable3(ugly); break;
    default: ugly->SimpleCode = NDFD_WxTable4(ugly); break;
  }
  return result;
}

void FreeUglyString(ugly_string_st *ugly) {
  // Covers all slots whatever numValid says, and the null pointers make a second call harmless.
  for (int j = 0; j < NUM_UGLY_WORD; j++) {
    free(ugly->english[j]);
    ugly->english[j] = nullptr;
  }
  free(ugly->errors);
  ugly->errors = nullptr;
}

void PrintUglyString(const ugly_string_st *ugly) {
  printf("numValid %d\n", ugly->numValid);
  for (int j = 0; j < ugly->numValid; j++) {
    printf("Wx=%d, Cov=%d, inten=%d, vis=%d, attrib=%d,%d,%d,%d,%d\n", ugly->wx[j], ugly->cover[j], ugly->intens[j],
           ugly->vis[j], ugly->attrib[j][0], ugly->attrib[j][1], ugly->attrib[j][2], ugly->attrib[j][3],
           ugly->attrib[j][4]);
    // Converts to miles, so 48 prints as 1.5; 9999 stands for no visibility.
    double vis = ugly->vis[j] == 255 ? 9999 : ugly->vis[j] / 32.0;
    printf("Wx=%s, Cov=%s, intens=%s, vis=%f, attrib=%s,%s,%s,%s,%s\n", WxCode[ugly->wx[j]].name,
           WxCover[ugly->cover[j]].name, WxIntens[ugly->intens[j]].name, vis, WxAttrib[ugly->attrib[j][0]].name,
           WxAttrib[ugly->attrib[j][1]].name, WxAttrib[ugly->attrib[j][2]].name, WxAttrib[ugly->attrib[j][3]].name,
           WxAttrib[ugly->attrib[j][4]].name);
  }
  printf("\n");
}
