// Times: mode-aware conversions, inverse conversion by bit search, rounding, day steps,
// clock-change days, zone texts, display formatting and parsing of NMEA and XML times.
#include "base/gtime.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/rc.h"
#include "base/tz.h"

// misc_mktime repeats this choice of branch to decide when it can count in UTC rather than search,
// so a change to the fallback here has to be made there as well, or the two stop being inverses.
struct tm *anytime(const time_t *t, struct tm *out, int mode, int zone) {
  if (!t || !out) return NULL;
  if (mode == GT_MODE_LOCAL) return localtime_r(t, out);
  if (mode == GT_MODE_ZONE && tz_idok(zone)) return tz_time(t, out, zone);
  return gmtime_r(t, out);
}

// Lexicographic order of (year, month, day, hour, minute, second).
static int tm_cmp(const struct tm *a, const struct tm *b) {
  // Most significant field first, so the first difference decides. Weekday, day of year and the
  // daylight flag take no part, which lets callers change the six fields and leave the others
  // stale.
  const int av[6] = {a->tm_year, a->tm_mon, a->tm_mday, a->tm_hour, a->tm_min, a->tm_sec};
  const int bv[6] = {b->tm_year, b->tm_mon, b->tm_mday, b->tm_hour, b->tm_min, b->tm_sec};
  for (int i = 0; i < 6; i++)
    if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
  return 0;
}

// In UTC the fields' instant is counted, not searched: the search's answer for fields in range,
// GT_TIME_ERROR for others or outside -2^40 .. 2^40 - 1.
static time_t utc_mktime(const struct tm *w) {
  // The month has to pass here before it is used as an index into kDays below.
  if (w->tm_mon < 0 || w->tm_mon > 11 || w->tm_mday < 1 || w->tm_hour < 0 || w->tm_hour > 23 || w->tm_min < 0 ||
      w->tm_min > 59 || w->tm_sec < 0 || w->tm_sec > 59)
    return GT_TIME_ERROR;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Widened before the addition, so a tm_year near the int limit cannot overflow.
  const int64_t y = (int64_t)w->tm_year + 1900;
  const int leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  // For 29 February 2023 the limit is 28 + 0 and the date is refused; for 2024 it is 28 + 1 and
  // passes.
  if (w->tm_mday > kDays[w->tm_mon] + (w->tm_mon == 1 && leap)) return GT_TIME_ERROR;
  const int64_t t =
      misc_days_from_civil(y, w->tm_mon + 1, w->tm_mday) * 86400 + w->tm_hour * 3600 + w->tm_min * 60 + w->tm_sec;
  // The same range that the bit search in misc_mktime can reach, so both paths refuse the same
  // instants.
  if (t < -(INT64_C(1) << 40) || t >= (INT64_C(1) << 40)) return GT_TIME_ERROR;
  return (time_t)t;
}

// Inverts anytime by building the instant from its highest bit down, keeping a bit while the
// broken-down time is still before the wanted one. That takes at most 40 probes and needs no
// knowledge of the zone's rules.
time_t misc_mktime(const struct tm *want, int mode, int zone) {
  if (!want) return GT_TIME_ERROR;
  if (mode != GT_MODE_LOCAL && !(mode == GT_MODE_ZONE && tz_idok(zone))) return utc_mktime(want);
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  time_t t = 0;
  if (!anytime(&t, &tm, mode, zone)) return GT_TIME_ERROR;
  // A time before the epoch's local reading starts from -2^40, whose low 40 bits are zero, so
  // setting bit b adds 2^b for negative instants too.
  int64_t base = tm_cmp(want, &tm) < 0 ? -(INT64_C(1) << 40) : 0;
  for (int b = 39; b >= 0; b--) {
    time_t cand = (time_t)(base | (INT64_C(1) << b));
    // A candidate that cannot be converted leaves its bit clear, as if it were too late.
    if (!anytime(&cand, &tm, mode, zone)) continue;
    int c = tm_cmp(&tm, want);
    if (c < 0)
      base = cand;
    else if (c == 0)
      return cand;
  }
  // No candidate equals the starting base itself, so a wanted time of exactly 0 or -2^40 is
  // recognised here. A time inside a clock-change gap also ends here and fails the comparison.
  t = (time_t)base;
  if (anytime(&t, &tm, mode, zone) && tm_cmp(&tm, want) == 0) return t;
  return GT_TIME_ERROR;
}

int64_t misc_days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so the leap day falls at the end: January and February belong to
  // the year before.
  y -= m <= 2;
  // Rounds down for negative years, which plain division would not: -1 gives era -1 and year of
  // era 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months run from March = 0 to February = 11, and (153 * m + 2) / 5 gives the days before each:
  // 31 for April, 306 for January.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years and 719468 moves day 0 to 1970-01-01. For that date: era 4,
  // year of era 369, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

int misc_gettz_time(char *buf, int len, time_t t, int mode, int zone, unsigned flags) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  int offset = 0;
  if (anytime(&t, &tm, mode, zone)) {
    // The local fields are counted as though they were UTC, so the difference from t is the
    // offset: a clock one hour ahead gives 3600.
    int64_t local = misc_days_from_civil((int64_t)tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 +
                    tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    offset = (int)(local - (int64_t)t);
  }
  if (buf && len > 0) {
    if (mode == GT_MODE_ZONE && (flags & 1))
      snprintf(buf, (size_t)len, "%s", tz_name(zone));
    else if (offset == 0)
      snprintf(buf, (size_t)len, "GMT");
    else
      snprintf(buf, (size_t)len, "GMT%+d", offset / 3600);
  }
  return offset;
}

int misc_gettz(char *buf, int len, int mode, int zone, unsigned flags) {
  return misc_gettz_time(buf, len, time(NULL), mode, zone, flags);
}

time_t misc_timeround(time_t t, int hstep, int mstep, int sstep, int mode, int zone) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  if (!anytime(&t, &tm, mode, zone)) return GT_TIME_ERROR;
  // A step of 24 takes the whole hour away, since hour % 24 is the hour itself; a minute step of
  // 15 turns 47 into 45.
  if (hstep) tm.tm_hour -= tm.tm_hour % hstep;
  tm.tm_min = mstep ? tm.tm_min - tm.tm_min % mstep : 0;
  tm.tm_sec = sstep ? tm.tm_sec - tm.tm_sec % sstep : 0;
  return misc_mktime(&tm, mode, zone);
}

time_t misc_nextday(time_t t, int *hours, int mode, int zone) {
  struct tm day, tm;
  memset(&day, 0, sizeof day);
  memset(&tm, 0, sizeof tm);
  if (!anytime(&t, &day, mode, zone)) return GT_TIME_ERROR;
  int k;
  // Walks real hours until the day of month changes, because a day with a clock change does not
  // last 24 hours: from the start of a 25-hour day it takes 25 steps.
  for (k = 1; k <= 47; k++) {
    time_t s = t + (time_t)3600 * k;
    if (!anytime(&s, &tm, mode, zone)) return GT_TIME_ERROR;
    if (tm.tm_mday != day.tm_mday) break;
  }
  // Stored before the failure test, so the caller sees 48 when no step reached another day.
  if (hours) *hours = k;
  if (k > 47) return GT_TIME_ERROR;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  return misc_mktime(&tm, mode, zone);
}

int misc_isdaylight(time_t t, int *change, int mode, int zone) {
  if (change) *change = 0;
  if (mode == GT_MODE_UTC) return 0;
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  if (!anytime(&t, &tm, mode, zone)) return 0;
  int mday = tm.tm_mday;
  tm.tm_hour = 12;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  time_t noon = misc_mktime(&tm, mode, zone);
  if (noon == GT_TIME_ERROR) return 0;
  int c;
  // Looks for the fewest hours c for which c hours and one second before noon is another day.
  // Normally c is 12 (23:59:59); with an hour skipped in the morning it is 11 and the change +1,
  // with an hour repeated 13 and -1.
  for (c = 10; c <= 24; c++) {
    time_t probe = noon - ((time_t)c * 3600 + 1);
    struct tm p;
    memset(&p, 0, sizeof p);
    if (!anytime(&probe, &p, mode, zone)) return 0;
    if (p.tm_mday != mday) break;
  }
  if (change) *change = 12 - c;
  return c != 12;
}

void misc_tprint(time_t t, int mode, int zone) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  char buf[128];
  buf[0] = 0;
  if (anytime(&t, &tm, mode, zone)) strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm);
  printf("%s\n", buf);
}

int hms2daySec(const char *text, int *ms) {
  if (!text || strlen(text) < 6) return 0;
  const char *s = text;
  // The digits are weighted by place: "123456" gives 43200 + 2040 + 56 = 45296.
  int v = 36000 * (s[0] - '0') + 3600 * (s[1] - '0') + 600 * (s[2] - '0') + 60 * (s[3] - '0') +
          10 * (s[4] - '0') + (s[5] - '0');
  if (ms) {
    // floor(1000 * fraction) from the digits themselves, so neither rounding nor the locale's
    // decimal mark can change it.
    int m = 0;
    if (strlen(text) >= 8 && s[6] == '.') {
      int scale = 100;
      // Digits past the third are dropped and missing ones count as zero: ".5" gives 500, ".1239"
      // gives 123.
      for (const char *p = s + 7; *p >= '0' && *p <= '9' && scale > 0; p++, scale /= 10) m += (*p - '0') * scale;
    }
    *ms = m;
  }
  return v;
}

int daySec2hms(int secs, int *hours, int *minutes, int *seconds) {
  if (secs < 0 || secs > 86400) return RC_BAD_ARGUMENT;
  if (hours) *hours = secs / 3600;
  if (minutes) *minutes = secs % 3600 / 60;
  if (seconds) *seconds = secs % 60;
  return 0;
}

time_t ymdhms2epochSec(const char *date, const char *time) {
  if (!date || !time || strlen(date) < 6 || strlen(time) < 6) return GT_TIME_ERROR;
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  int yy = 10 * (date[4] - '0') + (date[5] - '0');
  tm.tm_mday = 10 * (date[0] - '0') + (date[1] - '0');
  tm.tm_mon = 10 * (date[2] - '0') + (date[3] - '0') - 1;
  // 94 becomes 1994 and 70 becomes 2070; tm_year then counts from 1900.
  tm.tm_year = (yy > 70 ? 1900 + yy : 2000 + yy) - 1900;
  tm.tm_hour = 10 * (time[0] - '0') + (time[1] - '0');
  tm.tm_min = 10 * (time[2] - '0') + (time[3] - '0');
  tm.tm_sec = 10 * (time[4] - '0') + (time[5] - '0');
  return misc_mktime(&tm, GT_MODE_UTC, 0);
}

static int is_date_sep(char c) { return c == ' ' || c == '-' || c == '/'; }

// Reads three numbers, settles their order, then reads an optional time and suffix. As 0 is both
// the failure value and the epoch, a caller that passes a text with a time can tell them apart by
// *end, which stays null on failure.
time_t xmltime2ts(const char *text, char **end) {
  if (end) *end = NULL;
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ') p++;
  if (!*p) return 0;

  long n[3];
  char sep0 = 0;
  for (int i = 0; i < 3; i++) {
    char *e;
    n[i] = strtol(p, &e, 10);
    if (e == p) return 0;
    p = e;
    if (i < 2) {
      if (!is_date_sep(*p)) return 0;
      if (i == 0) sep0 = *p;
      // The separator must be stepped over, or strtol would take a '-' as a sign and read "-03" as
      // month -3.
      p++;
    }
  }
  if (*p != 0 && *p != ' ' && *p != 'T' && *p != 't') return 0;

  long year, month, day;
  // The size of the first number is tested before the separator, so 2024/03/05 is year first,
  // while 03/05/2024 is 5 March and 03-05-2024 is 3 May.
  if (n[0] > 1000) {
    year = n[0], month = n[1], day = n[2];
  } else if (sep0 == '/') {
    month = n[0], day = n[1], year = n[2];
  } else {
    day = n[0], month = n[1], year = n[2];
  }
  // Bounds the values before they are narrowed to int. Day 31 passes for any month here;
  // misc_mktime refuses the dates that do not exist.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1000 || year > 3000) return 0;

  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = (int)year - 1900;
  tm.tm_mon = (int)month - 1;
  tm.tm_mday = (int)day;
  if (*p == 0) {
    time_t t = misc_mktime(&tm, GT_MODE_UTC, 0);
    return t == GT_TIME_ERROR ? 0 : t;
  }

  while (*p && !(*p >= '0' && *p <= '9')) p++;
  if (!*p) return 0;
  long hms[3];
  for (int i = 0; i < 3; i++) {
    char *e;
    hms[i] = strtol(p, &e, 10);
    if (e == p) return 0;
    p = e;
    if (i < 2) {
      if (*p != ':') return 0;
      p++;
    }
  }
  if (hms[0] < 0 || hms[0] > 99 || hms[1] < 0 || hms[1] > 99 || hms[2] < 0 || hms[2] > 99) return 0;
  while (*p == ' ') p++;
  long off_h = 0, off_m = 0;
  if (*p == 'Z' || *p == 'z') {
    p++;
  } else if (strncasecmp(p, "am", 2) == 0 || strncasecmp(p, "pm", 2) == 0) {
    int pm = (p[0] == 'p' || p[0] == 'P');
    if (pm) {
      // 12 pm stays 12 and 12 am becomes 0; 1 pm becomes 13.
      if (hms[0] != 12) hms[0] += 12;
    } else if (hms[0] == 12) {
      hms[0] = 0;
    }
    p += 2;
  } else if (*p == '+' || *p == '-') {
    int neg = *p == '-';
    char *e;
    off_h = strtol(p, &e, 10);
    if (e != p) {
      p = e;
      if (*p == ':' && p[1]) {
        const char *q = p + 1;
        long m = strtol(q, &e, 10);
        if (e != q) {
          // The minutes take their sign from the text, not from off_h, since "-00:30" reads as
          // hour 0 and loses it.
          off_m = neg ? -labs(m) : labs(m);
          p = e;
        }
      }
    }
    // Guards the arithmetic below; no real offset comes near.
    if (labs(off_h) > 1000000 || labs(off_m) > 1000000) return 0;
  }
  tm.tm_hour = (int)hms[0];
  tm.tm_min = (int)hms[1];
  tm.tm_sec = (int)hms[2];
  time_t t = misc_mktime(&tm, GT_MODE_UTC, 0);
  // Fields that name no existing time (hour 24, 31 April) read as no time at all.
  if (t == GT_TIME_ERROR) return 0;
  if (end) *end = (char *)p;
  // An offset east of UTC is subtracted: 12:00:00+02:00 is 10:00:00 UTC.
  return t - (time_t)(off_h * 3600 + off_m * 60);
}

int Time2String(char *buf, int len, unsigned what, time_t t, int mode, int zone, int clock12, unsigned flags) {
  if (!buf) return RC_BAD_ARGUMENT;
  if (len <= 0) return 0;
  char ztext[64];
  ztext[0] = 0;
  // The zone text is taken at t, not at the current time, so its offset fits the moment shown.
  // Flag 4 is shifted down to bit 0, where misc_gettz_time expects the name request.
  if (!(flags & 0x10)) misc_gettz_time(ztext, sizeof ztext, t, mode, zone, (flags >> 2) & 1);
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  if (!anytime(&t, &tm, mode, zone)) {
    buf[0] = 0;
    return 0;
  }
  const char *date = (flags & 8) ? "%Y.%m.%d" : (flags & 2) ? "%a %d-%b-%Y" : "%d-%b-%Y";
  const char *tod = clock12 == 1 ? ((flags & 1) ? "%I:%M:%S %p" : "%I:%M %p") : ((flags & 1) ? "%H:%M:%S" : "%H:%M");
  char pattern[64];
  int zone_suffix;
  switch (what) {
    case 1:
      snprintf(pattern, sizeof pattern, "%s", date);
      zone_suffix = 0;
      break;
    case 2:
      snprintf(pattern, sizeof pattern, "%s", tod);
      zone_suffix = 1;
      break;
    case 3:
      snprintf(pattern, sizeof pattern, "%s", tod);
      zone_suffix = 0;
      break;
    case 4:
      snprintf(pattern, sizeof pattern, "%s %s", date, tod);
      zone_suffix = 0;
      break;
    default:
      snprintf(pattern, sizeof pattern, "%s %s", date, tod);
      zone_suffix = 1;
      break;
  }
  char text[128];
  size_t n = strftime(text, sizeof text, pattern, &tm);
  // strftime returns 0 and leaves the buffer's contents unspecified when the text does not fit;
  // ending the string at n then makes it empty.
  text[n < sizeof text ? n : sizeof text - 1] = 0;
  if (zone_suffix && !(flags & 0x10))
    snprintf(buf, (size_t)len, "%s [%s]", text, ztext);
  else
    snprintf(buf, (size_t)len, "%s", text);
  return 0;
}
