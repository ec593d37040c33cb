// Unit conversion, distance/speed/coordinate text, coordinate parsing and value bands.
#include "base/units.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/rc.h"

// Turns nautical values into other units and into text, and reads typed coordinates back into
// degrees. The conversion functions pick a factor by a pair of unit codes. Coordinate text runs
// from the Lat, Long and LL wrappers through auxAxis2String to DD2String, which splits degrees
// into minutes and seconds and pads them with auxDblTrunc. Parsing runs the other way: String2LL
// tries two plain numbers first, then hands the text to auxString2Axis once per axis. The carry
// limits in sEPS serve both DD2String and the deg2 splitters, and the shared tables are only read.
const double sEPS[8] = {0, 0.05, 0.005, 0.0005, 5e-05, 5e-06, 5e-07, 5e-08};

// Compass names, then the unit texts of the distance and speed formatters.
static const char *const kNames[] = {
    "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW",
    "NNW", "N", "NM", "Mi", "Km", "m", "ft", "KMH", "MPH", "KTS", "MSec"};
// Entry 16 repeats "N" because a bearing just below 360 rounds up to sector 16;
// auxCompass2Quadrant then needs no wrap-around.
const char *const arrComp2Quad[17] = {kNames[0],  kNames[1],  kNames[2],  kNames[3],  kNames[4],
                                      kNames[5],  kNames[6],  kNames[7],  kNames[8],  kNames[9],
                                      kNames[10], kNames[11], kNames[12], kNames[13], kNames[14],
                                      kNames[15], kNames[16]};
// Both unit tables are offsets into kNames, so adding or removing a name there shifts every unit
// text. Index 17 must stay "NM" and index 22 "KMH".
static const char *const *kDistUnit = kNames + 17;  // NM, Mi, Km, m, ft
static const char *const *kSpeedUnit = kNames + 22; // KMH, MPH, KTS, MSec

#define M2NM 0.0005399568034557236
#define M2MI 0.0006213711922373339
// FT2M is the reciprocal of the four-decimal M2FT, so metres to feet and back returns the start
// value up to rounding. Change the two together.
#define M2FT 3.2808
#define FT2M 0.30480370641307

// ---- Conversions

int DistanceConvert(double *result, int to, int from, double v) {
  // Equal codes copy the value before the table is consulted, so this succeeds even for a code the
  // table does not know.
  if (to == from) {
    *result = v;
    return 0;
  }
  double r;
  // The key holds the source code in the tens and the target code in the ones: 12 is NM to miles,
  // 21 miles to NM. This works only while unit codes are single digits.
  switch (from * 10 + to) {
    case 12: r = v * 1.1507794480235425; break;
    case 13: r = v * 1852 / 1000; break;
    case 14: r = v * 1852; break;
    case 15: r = v * 6076.1154793; break;
    case 21: r = v * 0.8689762419006479; break;
    case 23: r = v * 1609.344 / 1000; break;
    case 24: r = v * 1609.344; break;
    case 25: r = v * 5279.9357952; break;
    case 31: r = v * M2NM * 1000; break;
    case 32: r = v * M2MI * 1000; break;
    case 34: r = v * 1000; break;
    case 35: r = v * M2FT * 1000; break;
    case 41: r = v * M2NM; break;
    case 42: r = v * M2MI; break;
    case 43: r = v / 1000; break;
    case 45: r = v * M2FT; break;
    case 51: r = v * 0.0001645788338629807; break;
    case 52: r = v * 0.0001893962424522476; break;
    case 53: r = v * FT2M / 1000; break;
    case 54: r = v * FT2M; break;
    default: return RC_BAD_ARGUMENT;
  }
  *result = r;
  return 0;
}

int SpeedConvert(double *result, int to, int from, double v) {
  if (to == from) {
    *result = v;
    return 0;
  }
  double r;
  // Same key scheme as DistanceConvert, with the speed codes. From 1 to 3, 18.52 km/h times M2NM
  // times 1000 gives 10 knots.
  switch (from * 10 + to) {
    case 12: r = v * M2MI * 1000; break;
    case 13: r = v * M2NM * 1000; break;
    case 14: r = v * 1000 / 3600; break;
    case 21: r = v * 1.609344; break;
    case 23: r = v * 0.8689762419006479; break;
    case 24: r = v * 0.44704; break;
    case 31: r = v * 1.852; break;
    case 32: r = v * 1.1507794480235425; break;
    case 34: r = v * 0.5144444444444445; break;
    case 41: r = v * 3.6; break;
    case 42: r = v * M2MI * 3600; break;
    case 43: r = v * M2NM * 3600; break;
    default: return RC_BAD_ARGUMENT;
  }
  *result = r;
  return 0;
}

int DepthConvert(double *result, int to, int from, double v) {
  if (to == from) {
    *result = v;
    return 0;
  }
  // Uses the same foot factors as the distance table, so 10 m gives 32.808 ft in both.
  if (from == 1 && to == 2) *result = v * M2FT;
  else if (from == 2 && to == 1) *result = v * FT2M;
  else return RC_BAD_ARGUMENT;
  return 0;
}

int SmallDistanceConvert(double *result, int to, int from, double v) {
  if (to == from) {
    *result = v;
    return 0;
  }
  // The two factors are reciprocals of each other, so a value converted there and back keeps its
  // size up to rounding.
  if (from == 1 && to == 2) *result = v * 0.0393700787;
  else if (from == 2 && to == 1) *result = v * 25.400000025908;
  else return RC_BAD_ARGUMENT;
  return 0;
}

int PressureConvert(double *result, int to, int from, double v) {
  if (to == from) {
    *result = v;
    return 0;
  }
  double r;
  switch (from * 10 + to) {
    case 12: r = v / 33.86; break;
    case 21: r = v * 33.86; break;
    case 13: r = v / 1.33; break;
    case 31: r = v * 1.33; break;
    // Inches of mercury reach millimetres as a pure length, through 39.3700787 inches per metre:
    // 30 inHg gives 762 mmHg.
    case 23: r = v / 39.3700787 * 1000; break;
    case 32: r = v / 1000 * 39.3700787; break;
    default: return RC_BAD_ARGUMENT;
  }
  *result = r;
  return 0;
}

int TempConvert(double *result, int to, int from, double v) {
  if (to == from) {
    *result = v;
    return 0;
  }
  // The product is formed from left to right in double, so 9 / 5 is never computed as an integer
  // division. 100 gives 900 / 5 + 32 = 212.
  if (from == 1 && to == 2) *result = v * 9 / 5 + 32;
  else if (from == 2 && to == 1) *result = (v - 32) * 5 / 9;
  else return RC_BAD_ARGUMENT;
  return 0;
}

// ---- Distance and speed texts

int Dist2String(char *buffer, size_t size, int unit, int flags, double m) {
  if (!buffer || size < 1) return RC_BAD_ARGUMENT;
  // These start values are also the result for an unknown unit code: the plain metre figure with
  // no unit text.
  double v = m;
  const char *u = "";
  switch (unit) {
    case 1:
      // The limit is 0.2 NM. 300 m prints as "984ft", while 926 m prints as "0.50NM".
      if (m < 370.40000000000003) v = m * M2FT, u = kDistUnit[4];
      else v = m * M2NM, u = kDistUnit[0];
      break;
    case 2:
      // Again 0.2 of the large unit, here the statute mile of 1609.344 m.
      if (m < 321.8688) v = m * M2FT, u = kDistUnit[4];
      else v = m * M2MI, u = kDistUnit[1];
      break;
    case 3:
      if (m < 1000) u = kDistUnit[3];
      else v = m / 1000, u = kDistUnit[2];
      break;
    case 4:
      // Without flag bit 0 metres stay metres at any length. With it, 12500 m becomes "12.5Km".
      if ((flags & 1) && m >= 10000) v = m / 1000, u = kDistUnit[2];
      else u = kDistUnit[3];
      break;
    case 5:
      // Feet switch to kilometres, not to miles, and do so from one nautical mile on: 2000 m
      // prints as "2.0Km" when bit 0 is set.
      if ((flags & 1) && m >= 1852) v = m / 1000, u = kDistUnit[2];
      else v = m * M2FT, u = kDistUnit[4];
      break;
    default:
      break;
  }
  // The number of decimals is chosen from the converted value before rounding, so 19.97 still
  // takes one decimal and prints as "20.0". Negative values fall in the first case and get two
  // decimals.
  const char *fmt = v < 2 ? "%.2f%s" : v < 20 ? "%.1f%s" : "%.0f%s";
  return snprintf(buffer, size, fmt, v, u);
}

int Speed2String(char *buffer, size_t size, int unit, int unused, double kmh) {
  (void)unused;
  if (!buffer || size < 1) return RC_BAD_ARGUMENT;
  double v;
  switch (unit) {
    case 1: v = kmh; break;
    case 2: v = kmh * M2MI * 1000; break;
    case 3: v = kmh * M2NM * 1000; break;
    case 4: v = kmh * 1000 / 3600; break;
    // An unknown unit prints "0.0" whatever the speed is, unlike Dist2String, which keeps the
    // value.
    default: return snprintf(buffer, size, "%.1f%s", 0.0, "");
  }
  // The switch lets only units 1 to 4 get here, which keeps the table index within its four
  // entries. 9.26 km/h in knots gives "5.0KTS".
  return snprintf(buffer, size, v < 10 ? "%.1f%s" : "%.0f%s", v, kSpeedUnit[unit - 1]);
}

// ---- Coordinate texts

char *auxDblTrunc(int idigits, int decimals, char *buffer, size_t size, double value) {
  if (!buffer || size < 1) return nullptr;
  // The four zeros supply the padding that is trimmed below. Printing six decimals first also
  // absorbs binary noise: 5.99999999999998 becomes 6.000000 before the cut, where a direct cut
  // would show 5.999. The callers in this file pass non-negative values.
  snprintf(buffer, size, "0000%f", value);
  char *dot = strchr(buffer, '.');
  if (!dot) return buffer;
  int k = (int)(dot - buffer);
  // s counts the integer digits from the first non-zero one to the point; it stays 0 when the
  // integer part is zero.
  int s = 0;
  for (int i = 0; i < k; i++) {
    if (buffer[i] >= '1' && buffer[i] <= '9') {
      s = k - i;
      break;
    }
  }
  int start = 0;
  // Keeps idigits digits, or more when the number needs them. For 7.58 with two digits, k is 5 and
  // s is 1, so the text starts at 3 and reads "07.58..."; 123.4 has s = 3 and loses no digit.
  if (k > idigits) start = k - (s > idigits ? s : idigits);
  if (decimals <= 0) {
    *dot = 0;
  } else {
    int have = (int)strlen(dot + 1);
    // The text can only be shortened, so asking for more than the six printed decimals adds none.
    if (decimals < have) dot[1 + decimals] = 0;
  }
  return buffer + start;
}

// The degree sign takes two bytes in UTF-8, and both count against the buffer sizes used here.
static const char kDefDeg[] = "\xc2\xb0";
static const char *const kLatHemi[2] = {"N", "S"};
static const char *const kLonHemi[2] = {"E", "W"};

// Each mark falls back to its default separately, so a caller may replace just one of them.
static void auxMarks(const coord_marks_st *marks, const char **deg, const char **min,
                     const char **sec) {
  *deg = (marks && marks->deg) ? marks->deg : kDefDeg;
  *min = (marks && marks->min) ? marks->min : "'";
  *sec = (marks && marks->sec) ? marks->sec : "\"";
}

int DD2String(char *buffer, size_t size, int style, const coord_marks_st *marks,
              const char *const *hemi, int flags, double value) {
  if (!buffer || style < 1 || style > 4) return RC_BAD_ARGUMENT;
  if (!isfinite(value)) {
    if (size > 0) buffer[0] = 0;
    return RC_BAD_ARGUMENT;
  }
  const char *dm, *mm, *sm;
  auxMarks(marks, &dm, &mm, &sm);
  const char *pos = (hemi && hemi[0]) ? hemi[0] : "N";
  const char *neg = (hemi && hemi[1]) ? hemi[1] : "S";
  // The sign survives only in this letter for styles 1 to 3, which print the absolute value.
  // Negative zero compares equal to zero and gets the positive letter.
  const char *letter = value >= 0 ? pos : neg;
  double a = fabs(value);
  char scratch[20];
  if (style == 1) {
    snprintf(buffer, size, (flags & COORD_F_MOREDEC) ? "%1.7f%s%s" : "%1.5f%s%s", a, dm, letter);
  } else if (style == 2) {
    // n is both the number of minute decimals printed and the index of the matching carry limit.
    int n = (flags & COORD_F_MOREDEC) ? 5 : 3;
    double d = floor(a);
    double m = (a - d) * 60;
    // Carries before printing, as auxDblTrunc would otherwise show a full 60: 11.9999999999 has
    // 59.999999994 minutes, which would read 11°60.000' and now reads 12°00.000'.
    if (fabs(m - 60) < sEPS[n]) {
      m = 0;
      d += 1;
    }
    const char *mt = auxDblTrunc(2, n, scratch, sizeof scratch, m);
    snprintf(buffer, size, "%1.0f%s%s%s%s", d, dm, mt, mm, letter);
  } else if (style == 3) {
    double d = floor(a);
    double fm = (a - d) * 60;
    double m = floor(fm);
    double s = (fm - m) * 60;
    // The limit is half of the single decimal printed. 11.99999 splits into 11, 59 and 59.964; the
    // seconds carry into the minutes and those into the degrees, giving 12°00' 00.0".
    if (fabs(s - 60) < 0.05) {
      s = 0;
      m += 1;
      if (m == 60) {
        m = 0;
        d += 1;
      }
    }
    // With COORD_F_SHORT, 12.5 prints as 12°30'N and 12 as 12°N. The minutes are dropped only when
    // the seconds were dropped too.
    if ((flags & COORD_F_SHORT) && s < 0.1) {
      if (m != 0) {
        const char *mt = auxDblTrunc(2, 0, scratch, sizeof scratch, m);
        snprintf(buffer, size, "%1.0f%s%s%s%s", d, dm, mt, mm, letter);
      } else {
        snprintf(buffer, size, "%1.0f%s%s", d, dm, letter);
      }
    } else {
      // auxDblTrunc returns a pointer into the buffer it was given, so minutes and seconds need
      // separate buffers until both are printed.
      char mbuf[20];
      const char *mt = auxDblTrunc(2, 0, mbuf, sizeof mbuf, m);
      const char *st = auxDblTrunc(2, 1, scratch, sizeof scratch, s);
      snprintf(buffer, size, "%1.0f%s%s%s%s%s%s%s", d, dm, mt, mm,
               (flags & COORD_F_NOBLANK) ? "" : " ", st, sm, letter);
    }
  } else {
    // Style 4 prints the signed value itself, without marks, letter or any effect of the flags.
    snprintf(buffer, size, "%1.6f", value);
  }
  return 0;
}

// Placeholder text of an out-of-range coordinate (always the positive letter).
static int auxPlaceholder(char *buffer, size_t size, int style, const coord_marks_st *marks,
                          int flags, const char *letter) {
  const char *dm, *mm, *sm;
  auxMarks(marks, &dm, &mm, &sm);
  int more = flags & COORD_F_MOREDEC;
  // The dashes follow the digit layout of the same style in DD2String, so a change of decimals
  // there has to be repeated here.
  switch (style) {
    case 1: snprintf(buffer, size, more ? "-.-------%s%s" : "-.-----%s%s", dm, letter); break;
    case 2:
      snprintf(buffer, size, more ? "--%s--.-----%s%s" : "--%s--.---%s%s", dm, mm, letter);
      break;
    case 3:
      snprintf(buffer, size, "--%s--%s%s--.-%s%s", dm, mm, (flags & COORD_F_NOBLANK) ? "" : " ",
               sm, letter);
      break;
    default: snprintf(buffer, size, "-.------"); break;
  }
  return 0;
}

static int auxAxis2String(char *buffer, size_t size, int style, const coord_marks_st *marks,
                          int flags, double v, double limit, const char *const *hemi) {
  if (!buffer || style < 1 || style > 4) return RC_BAD_ARGUMENT;
  // The limits themselves count as in range. Without the flag an out-of-range value is formatted
  // like any other, and a non-finite one goes on to DD2String to be refused there.
  if (isfinite(v) && (flags & COORD_F_PLACEHOLDER) && (v > limit || v < -limit))
    return auxPlaceholder(buffer, size, style, marks, flags, hemi[0]);
  return DD2String(buffer, size, style, marks, hemi, flags, v);
}

int Lat2String2(char *buffer, size_t size, int style, const coord_marks_st *marks, int flags,
                double lat) {
  return auxAxis2String(buffer, size, style, marks, flags, lat, 90, kLatHemi);
}

int Long2String2(char *buffer, size_t size, int style, const coord_marks_st *marks, int flags,
                 double lon) {
  return auxAxis2String(buffer, size, style, marks, flags, lon, 180, kLonHemi);
}

int Lat2String(char *buffer, size_t size, int style, const char *degmark, int flags, double lat) {
  coord_marks_st marks = {degmark, nullptr, nullptr};
  return Lat2String2(buffer, size, style, &marks, flags, lat);
}

int Long2String(char *buffer, size_t size, int style, const char *degmark, int flags,
                double lon) {
  coord_marks_st marks = {degmark, nullptr, nullptr};
  return Long2String2(buffer, size, style, &marks, flags, lon);
}

int LL2String2(char *buffer, size_t size, int style, const coord_marks_st *marks, int flags,
               double lon, double lat) {
  if (!buffer) return RC_BAD_ARGUMENT;
  // Each half is formed in 24 bytes, so long custom marks shorten a half even if the caller's
  // buffer has room. The caller's buffer is not touched until both halves have succeeded.
  char a[24], b[24];
  int rc = Lat2String2(a, sizeof a, style, marks, flags, lat);
  if (rc) return rc;
  rc = Long2String2(b, sizeof b, style, marks, flags, lon);
  if (rc) return rc;
  snprintf(buffer, size, "%s  %s", a, b);
  return 0;
}

int LL2String(char *buffer, size_t size, int style, const char *degmark, int flags, double lon,
              double lat) {
  coord_marks_st marks = {degmark, nullptr, nullptr};
  return LL2String2(buffer, size, style, &marks, flags, lon, lat);
}

// ---- Parsing

// Reads digits with an optional decimal point, locale-free. Returns the characters used, 0 when
// the text does not start with a digit; *dot tells whether a point was read.
static int auxReadNumber(const char *p, double *value, int *dot) {
  const char *q = p;
  double v = 0;
  *dot = 0;
  // A leading sign or point is refused, so ".5" reads as no number. *value is then left unset and
  // callers must test the count first.
  if (*q < '0' || *q > '9') return 0;
  while (*q >= '0' && *q <= '9') v = v * 10 + (*q++ - '0');
  if (*q == '.') {
    *dot = 1;
    q++;
    double scale = 1;
    double frac = 0;
    // Accumulate the decimals as an integer and divide once, so short fractions round once.
    while (*q >= '0' && *q <= '9') {
      // Digits beyond the 17th decimal are consumed but not added. "12.25" collects frac = 25 and
      // scale = 100, which adds 0.25.
      if (scale < 1e17) {
        frac = frac * 10 + (*q - '0');
        scale *= 10;
      }
      q++;
    }
    v += frac / scale;
  }
  *value = v;
  return (int)(q - p);
}

// The common reader of String2Lat / String2Long. pos/neg: own letters (upper case); other: the
// other axis's letters (upper case).
static int auxString2Axis(const char *text, double *out, const char **endp, char pos, char neg,
                          char other1, char other2, double limit) {
  if (!text) return RC_BAD_ARGUMENT;
  // DEG and MIN mean that another part may follow; DEC means the last part was read, either
  // because it had a decimal point or because it was the third. That bounds nparts to the three
  // entries of part.
  enum { START, DEG, MIN, DEC } state = START;
  double part[3] = {0, 0, 0};
  int nparts = 0;
  int negative = 0;
  const char *p = text;
  const char *end = nullptr;
  while (!end) {
    char c = *p;
    if (!c) {
      end = p;
      break;
    }
    char u = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    int digit = c >= '0' && c <= '9';
    if (state == START) {
      // Before the first number a minus or the negative letter sets the sign, and everything else
      // is skipped, including the other axis's letters. This lets String2Long start on the "E" of
      // "N 12 E 13".
      if (c == '-' || u == neg) {
        negative = 1;
        p++;
      } else if (digit) {
        int dot;
        p += auxReadNumber(p, &part[nparts++], &dot);
        state = dot ? DEC : DEG;
      } else {
        p++;
      }
      continue;
    }
    if (digit) {
      if (state == DEC) {
        // A number after the last part belongs to nothing, so the rest of the text is used up.
        // String2LL then finds no longitude in it and fails.
        end = p + strlen(p);
        break;
      }
      int dot;
      p += auxReadNumber(p, &part[nparts++], &dot);
      state = (state == MIN || dot) ? DEC : MIN;
    } else if (u == pos) {
      end = p + 1;
    } else if (u == neg) {
      negative = 1;
      end = p + 1;
    } else if (u == other1 || u == other2 || c == '-') {
      // The end stays on the letter or minus so that the next reader sees it: in "S12 W13" the
      // latitude stops at "W", which then makes the longitude negative.
      end = p;
    } else {
      p++;
    }
  }
  if (nparts == 0) return RC_BAD_ARGUMENT;
  // 12 30 36 gives 12 + 0.5 + 0.01 = 12.51.
  double v = part[0] + part[1] / 60 + part[2] / 3600;
  if (negative) v = -v;
  if (!isfinite(v) || v > limit || v < -limit) return RC_BAD_ARGUMENT;
  if (out) *out = v;
  if (endp) *endp = end;
  return 0;
}

int String2Lat(const char *text, double *lat, const char **end) {
  return auxString2Axis(text, lat, end, 'N', 'S', 'E', 'W', 90);
}

int String2Long(const char *text, double *lon, const char **end) {
  return auxString2Axis(text, lon, end, 'E', 'W', 'N', 'S', 180);
}

static const char *auxSkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// A signed plain number ("-" then digits); characters used, 0 when there is none.
static int auxReadSigned(const char *p, double *v) {
  // neg is 0 or 1 and doubles as the number of characters to step over.
  int neg = *p == '-';
  int dot;
  int n = auxReadNumber(p + neg, v, &dot);
  if (!n) return 0;
  if (neg) *v = -*v;
  return n + neg;
}

int String2LL(const char *text, double *lon, double *lat) {
  if (!text || !lon || !lat) return RC_BAD_ARGUMENT;
  const char *p = auxSkipBlanks(text);
  double a, b;
  int n = auxReadSigned(p, &a);
  if (n) {
    const char *q = auxSkipBlanks(p + n);
    int m = auxReadSigned(q, &b);
    // A pair of plain numbers only when nothing but blanks follows the second one; otherwise
    // the text has hemisphere letters or marks and goes to the axis readers.
    if (m && (q[m] == 0 || *auxSkipBlanks(q + m) == 0)) {
      // Two plain numbers that are out of range end the parse here; they are not tried again as
      // one coordinate in parts.
      if (!isfinite(a) || !isfinite(b) || a > 90 || a < -90 || b > 180 || b < -180) return RC_BAD_ARGUMENT;
      *lat = a;
      *lon = b;
      return 0;
    }
  }
  // Both values are held back until the second has been read. "12 30 N 45 E" comes here because
  // text follows the 30, and gives 12.5 and 45.
  double la, lo;
  const char *end = nullptr;
  if (String2Lat(text, &la, &end) != 0) return RC_BAD_ARGUMENT;
  if (String2Long(end, &lo, nullptr) != 0) return RC_BAD_ARGUMENT;
  *lat = la;
  *lon = lo;
  return 0;
}

// Fills four doubles. The sign has its own entry because -0.5 has zero degrees and would lose it:
// the result is -1, 0, 30, 0. Seconds are carried but not rounded, and the range check on decimals
// also bounds the sEPS index.
int deg2dms(double *r, int decimals, double value) {
  if (!r || decimals < 0 || decimals > 7 || !isfinite(value)) return RC_BAD_ARGUMENT;
  double a = fabs(value);
  double d = floor(a);
  double fm = (a - d) * 60;
  double m = floor(fm);
  double s = (fm - m) * 60;
  if (fabs(s - 60) < sEPS[decimals]) {
    s = 0;
    m += 1;
    if (m == 60) {
      m = 0;
      d += 1;
    }
  }
  r[0] = value >= 0 ? 1.0 : -1.0;
  r[1] = d;
  r[2] = m;
  r[3] = s;
  return 0;
}

int deg2dm(double *r, int decimals, double value) {
  if (!r || decimals < 0 || decimals > 7 || !isfinite(value)) return RC_BAD_ARGUMENT;
  double a = fabs(value);
  double d = floor(a);
  double m = (a - d) * 60;
  // With two decimals, 5.99999 has 59.9994 minutes, within 0.005 of 60, so the result is 6 degrees
  // and 0 minutes.
  if (fabs(m - 60) < sEPS[decimals]) {
    m = 0;
    d += 1;
  }
  r[0] = value >= 0 ? 1.0 : -1.0;
  r[1] = d;
  r[2] = m;
  return 0;
}

// ---- Bands

const char *auxCompass2Quadrant(double bearing) {
  // Adding half a sector centres each name on its bearing: 100 gives 4.94, so entry 4, "E"; 355
  // gives 16.28, so entry 16, "N".
  double i = floor(bearing / 22.5 + 0.5);
  // Written as a negated range so that NaN is refused as well, before the cast to int.
  if (!(i >= 0 && i <= 16)) return "";
  return arrComp2Quad[(int)i];
}

int auxKts2Beaufort(double kn) {
  // Each entry is the highest speed of its force, itself included: 10.5 knots is force 3 and 10.6
  // is force 4. NaN fails every comparison and returns 12.
  static const double bounds[] = {1, 2.5, 6.5, 10.5, 15.5, 20.5, 26.5, 33.5, 40.5, 47.5, 55.5, 63.5};
  for (int f = 0; f < 12; f++)
    if (kn <= bounds[f]) return f;
  return 12;
}

const char *zoomLevel2Name(double scale) {
  // The limits must rise from test to test, as the first match wins. A value on a limit takes the
  // next name, so 20000 is "approach".
  if (scale < 20000) return "harbor";
  if (scale < 100000) return "approach";
  if (scale < 250000) return "coastal";
  if (scale < 1000000) return "general";
  if (scale < 32000000) return "overview";
  return "world";
}

const char *rainMMHr2Name(double r) {
  // Same scheme as zoomLevel2Name: exactly 4 mm/h is already "moderate rain".
  if (r < 0.25) return "dry";
  if (r < 1) return "drizzle";
  if (r < 4) return "light rain";
  if (r < 16) return "moderate rain";
  if (r < 35) return "heavy rain";
  if (r < 100) return "thunderstorm";
  return "intense thunderstorm";
}

double auxDepthFeetRound(double depth) {
  double f = floor(depth);
  // 12.6 stays 12 and 12.7 becomes 13. Below zero floor goes down first, so -3.2 gives -4, and its
  // fraction of 0.8 brings it back to -3.
  if (depth - f > 0.65) f += 1;
  return f;
}
