// The decoder's calendar: day counts, dates, month arithmetic, formatted printing, US DST rule.
#include "grib/clock.h"
#include "grib/myerror.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Converts between seconds since 1970 and calendar dates, and prints and parses dates, month names
// and US time zones. Times are doubles; floor splits them into a day number and seconds of the
// day, which also works before 1970. The day number becomes a year and a zero-based day of the
// year, and that in turn a month and day; Clock_ScanDate goes the other way. Zones count hours
// west of Greenwich, so they are subtracted to get local time. The local zone and an optional
// fixed "now" are kept between calls.
static const char *const MonthName[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
static const char *const DayName[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
static const char *const Month3[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

static bool isLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The day returned is zero-based: day number 0 is 1970 and 0, and -1 is 1969 and 364, which is 31
// December.
void Clock_Epoch2YearDay(int32_t totDay, int *Day, int32_t *Yr) {
  int32_t year = 1970;
  // 146097 days make exactly 400 Gregorian years, so whole cycles go at once and the loops below
  // cover less than one.
  if (totDay > 146096 || totDay < -146096) {
    year += 400 * (totDay / 146097);
    totDay %= 146097;
  }
  if (totDay >= 0) {
    while (totDay > 365) {
      if (isLeap(year)) {
        // From a leap year on, four years take 366 + 3 * 365 = 1461 days, three 1096 and two 731.
        // The jump can't miss a century exception, since the next year divisible by 4 is at the
        // earliest the one landed on.
        if (totDay > 1460) {
          year += 4;
          totDay -= 1461;
        } else if (totDay > 1095) {
          year += 3;
          totDay -= 1096;
        } else if (totDay > 730) {
          year += 2;
          totDay -= 731;
        } else {
          year++;
          totDay -= 366;
        }
      } else {
        year++;
        totDay -= 365;
      }
    }
    // The loop lets 365 through because it is 31 December of a leap year; in a common year it is 1
    // January of the next.
    if (totDay == 365 && !isLeap(year)) {
      year++;
      totDay = 0;
    }
  } else {
    while (totDay < 0) {
      year--;
      totDay += isLeap(year) ? 366 : 365;
    }
  }
  *Day = (int)totDay;
  *Yr = year;
}

int Clock_MonthNum(int day, int32_t year) {
  if (day <= 30) return 1;
  // Days from 59 on move back by one, so 29 February (59) becomes 58, still February, and 1 March
  // (60) becomes 59, as in a common year.
  if (isLeap(year) && day >= 59) day -= 1;
  if (day < 59) return 2;
  if (day < 90) return 3;
  // 31 August is the one day the formula misses: (5 * 242 + 320) / 153 - 1 gives 9.
  if (day == 242) return 8;
  return (5 * day + 320) / 153 - 1;
}

// With f_tot 1 the result is the zero-based day of the year; otherwise it is the length of the
// month and day is ignored.
int Clock_NumDay(int month, int day, int32_t year, char f_tot) {
  if (f_tot == 1) {
    // The slope 153 / 5 follows the pattern of 30 and 31 day months from March on. 1 March of a
    // common year: (459 + 153) / 5 = 122, and 122 + 1 - 64 = 59.
    if (month > 2) {
      if (isLeap(year)) return (153 * month + 153) / 5 + day - 63;
      return (153 * month + 153) / 5 + day - 64;
    }
    return 31 * month + day - 32;
  }
  static const int ml[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && isLeap(year)) return 29;
  return ml[month - 1];
}

void Clock_ScanDate(double *clock, int32_t year, int mon, int day) {
  *clock = 0;
  // A date refused here or on the next line leaves *clock at 0, the same value as 1 January 1970.
  if (day >= 32 || mon < 1 || mon > 12) return;
  if (day > Clock_NumDay(mon, 1, year, 0)) return;
  int32_t totDay = Clock_NumDay(mon, day, year, 1);
  int64_t days = totDay;
  int32_t y = year;
  // Leap years repeat every 400 years, so distant years move by whole cycles: 2370 becomes 1970
  // plus 146097 days. That keeps the loops below under 400 turns.
  if (y < 1571 || y > 2369) {
    int32_t cycles = (y - 1970) / 400;
    days += (int64_t)cycles * 146097;
    y -= cycles * 400;
  }
  if (y >= 1970) {
    for (int32_t i = 1970; i < y; i++) days += isLeap(i) ? 366 : 365;
  } else {
    for (int32_t i = y; i < 1970; i++) days -= isLeap(i) ? 366 : 365;
  }
  *clock = (double)days * 86400.0;
}

// Day of the month and month of a day of the year.
static void dayToMonthDay(int doy, int32_t year, int *month, int *day) {
  int m = Clock_MonthNum(doy, year);
  *month = m;
  *day = doy - Clock_NumDay(m, 1, year, 1) + 1;
}

double Clock_AddMonthYear(double refTime, int incrMonth, int incrYear) {
  int32_t totDay = (int32_t)floor(refTime / 86400.0);
  double secs = refTime - (double)totDay * 86400.0;
  int doy;
  int32_t year;
  Clock_Epoch2YearDay(totDay, &doy, &year);
  int month, day;
  dayToMonthDay(doy, year, &month, &day);
  if (incrMonth != 0) {
    int m = month + incrMonth;
    // Months past December carry into the year: November + 3 gives m = 14, so one year on and
    // month 2.
    if (m >= 13) {
      year += (m - 13) / 12 + 1;
      month = (m - 13) % 12 + 1;
    } else if (m <= 0) {
      // Here m = 0 is December of the year before: January - 13 gives m = -12, so two years back
      // and month 12.
      year -= (-m) / 12 + 1;
      month = 12 - (-m) % 12;
    } else {
      month = m;
    }
  }
  year += incrYear;
  // The day is clamped after both month and year have moved, so 31 January + 1 month ends on 28 or
  // 29 February. Unclamped, Clock_ScanDate would refuse the date and return 0.
  int ml = Clock_NumDay(month, 1, year, 0);
  if (day > ml) day = ml;
  double t;
  Clock_ScanDate(&t, year, month, day);
  return t + secs;
}

int32_t Clock_GetTimeZone(void) {
  static int32_t timeZone = 9999;
  if (timeZone == 9999) {
    struct tm t;
    memset(&t, 0, sizeof t);
    // Local midnight of 2 January 1970 is read back as UTC: 05:00 on the 2nd gives 5, and 23:00 on
    // the 1st gives 23 - 24 = -1, an hour east. The result is cached, so a later change of TZ has
    // no effect.
    t.tm_year = 70;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_isdst = 0;
    time_t ans = mktime(&t);
    struct tm g;
    gmtime_r(&ans, &g);
    timeZone = g.tm_mday == 2 ? g.tm_hour : g.tm_hour - 24;
  }
  return timeZone;
}

// Start and end of US daylight time, seconds of a common year by weekday of 1 January.
static const int32_t start2006[] = {7869600, 7783200, 8301600, 8215200, 8128800, 8042400, 7956000};
// When 1 January is a Sunday, 26010000 is 301 days and one hour: 01:00 on 29 October. Ends are in
// standard time, hence one hour where the starts have two.
static const int32_t end2006[] = {26010000, 25923600, 25837200, 25750800, 25664400, 26182800, 26096400};
static const int32_t start2007[] = {6055200, 5968800, 5882400, 5796000, 5709600, 6228000, 6141600};
static const int32_t end2007[] = {26614800, 26528400, 26442000, 26355600, 26269200, 26787600, 26701200};

int Clock_IsDaylightSaving2(double l_clock, int32_t TimeZone) {
  double x = l_clock - TimeZone * 3600.0;
  int32_t totDay = (int32_t)floor(x / 86400.0);
  int day;
  int32_t year;
  Clock_Epoch2YearDay(totDay, &day, &year);
  double secOfYear = x - (double)(totDay - day) * 86400.0;
  // totDay - day is 1 January of the year, and + 4 stands for Thursday, the weekday of 1 January
  // 1970 with Sunday as 0. The remainder can be negative before 1970, so 7 is added.
  int first = (int)(((int64_t)totDay - day + 4) % 7);
  if (first < 0) first += 7;
  double start, end;
  bool leap = isLeap(year);
  if (year < 2007) {
    start = start2006[first];
    end = end2006[first];
    if (leap) {
      // After February a leap year's dates sit one day later in the count, so a table day can slip
      // out of its week. In a year starting on Thursday, day 297 is 25 October normally but 24
      // October in a leap year, and the last Sunday is a week later.
      if (first == 4) end += 604800;
      if (first == 1) start += 604800;
    }
  } else {
    start = start2007[first];
    end = end2007[first];
    // The same slip hits both limits: day 66 becomes 7 March, only the first Sunday, and day 304
    // becomes 31 October.
    if (leap && first == 4) {
      start += 604800;
      end += 604800;
    }
  }
  return (start <= secOfYear && secOfYear <= end) ? 1 : 0;
}

static const char *holiday(int32_t year, int month, int day, int wday) {
  int nth = (day - 1) / 7 + 1;
  if (month == 1 && day == 1) return "New Years Day";
  if (month == 1 && wday == 1 && nth == 3) return "Martin Luther King Jr Day";
  if (month == 2 && wday == 1 && nth == 3) return "Presidents Day";
  // A Monday is the last in May when a week later is past the 31st: 25 + 7 = 32.
  if (month == 5 && wday == 1 && day + 7 > 31) return "Memorial Day";
  if (month == 7 && day == 4) return "Independence Day";
  if (month == 9 && wday == 1 && nth == 1) return "Labor Day";
  if (month == 10 && wday == 1 && nth == 2) return "Columbus Day";
  if (month == 11 && day == 11) return "Veterans Day";
  if (month == 11 && wday == 4 && nth == 4) return "Thanksgiving Day";
  if (month == 12 && day == 25) return "Christmas Day";
  (void)year;
  return nullptr;
}

void Clock_FormatParse(char *buffer, size_t len, double sec, float floatSec, int32_t totDay, int32_t year,
                       int month, int day, char format) {
  // day is the zero-based day of the year and month must be the month it falls in, from 1 to 12,
  // because month indexes the name table unchecked.
  int dom = day - Clock_NumDay(month, 1, year, 1) + 1;
  int hour = (int)(sec / 3600);
  int min = (int)((sec - hour * 3600) / 60);
  int s = (int)(sec - hour * 3600 - min * 60);
  int wday = (int)(((int64_t)totDay + 4) % 7);
  if (wday < 0) wday += 7;
  int jan1 = (int)(((int64_t)totDay - day + 4) % 7);
  if (jan1 < 0) jan1 += 7;
  int h12 = hour % 12 == 0 ? 12 : hour % 12;
  switch (format) {
    case '%': snprintf(buffer, len, "%%"); break;
    case 'A': snprintf(buffer, len, "%s", DayName[wday]); break;
    case 'a': snprintf(buffer, len, "%.3s", DayName[wday]); break;
    case 'B': snprintf(buffer, len, "%s", MonthName[month - 1]); break;
    case 'b':
    case 'h': snprintf(buffer, len, "%.3s", MonthName[month - 1]); break;
    case 'D': snprintf(buffer, len, "%02d/%02d/%04ld", month, dom, (long)year); break;
    case 'd': snprintf(buffer, len, "%02d", dom); break;
    case 'e': snprintf(buffer, len, "%d", dom); break;
    case 'E': snprintf(buffer, len, "%2d", month); break;
    case 'f': snprintf(buffer, len, "%05.2f", s + (double)floatSec); break;
    case 'G': snprintf(buffer, len, "%2d", hour); break;
    case 'H': snprintf(buffer, len, "%02d", hour); break;
    case 'I': snprintf(buffer, len, "%02d", h12); break;
    case 'j': snprintf(buffer, len, "%03d", day + 1); break;
    case 'M': snprintf(buffer, len, "%02d", min); break;
    case 'm': snprintf(buffer, len, "%02d", month); break;
    case 'n': snprintf(buffer, len, "\n"); break;
    case 'p': snprintf(buffer, len, "%s", hour < 12 ? "AM" : "PM"); break;
    case 'R': snprintf(buffer, len, "%02d:%02d", hour, min); break;
    case 'r': snprintf(buffer, len, "%02d:%02d:%02d %s", h12, min, s, hour < 12 ? "AM" : "PM"); break;
    case 'S': snprintf(buffer, len, "%02d", s); break;
    case 'T': snprintf(buffer, len, "%02d:%02d:%02d", hour, min, s); break;
    case 't': snprintf(buffer, len, "\t"); break;
    case 'U': snprintf(buffer, len, "%02d", (day + jan1) / 7 + 1); break;
    case 'W':
      // Weeks start on Monday here. The test holds only when 1 January is itself a Sunday (jan1 0,
      // day 0), and that day gets 00.
      if (day < 1 - jan1)
        snprintf(buffer, len, "00");
      else
        snprintf(buffer, len, "%02d", (day - 1 + jan1) / 7 + 1);
      break;
    case 'v': {
      const char *h = holiday(year, month, dom, wday);
      snprintf(buffer, len, "%s", h ? h : DayName[wday]);
      break;
    }
    case 'w': snprintf(buffer, len, "%d", wday); break;
    case 'Y': snprintf(buffer, len, "%04ld", (long)year); break;
    case 'y': snprintf(buffer, len, "%02d", (int)(year % 100)); break;
    default: snprintf(buffer, len, "unknown %c", format); break;
  }
}

static void printAt(char *buffer, int n, const char *format, double clock) {
  if (n < 1) return;
  buffer[0] = '\0';
  if (!format || !*format) return;
  int32_t totDay = (int32_t)floor(clock / 86400.0);
  double sec = clock - (double)totDay * 86400.0;
  float floatSec = (float)(sec - floor(sec));
  int day;
  int32_t year;
  Clock_Epoch2YearDay(totDay, &day, &year);
  int month = Clock_MonthNum(day, year);
  int pos = 0;
  char piece[100];
  for (const char *f = format; *f && pos < n - 1; f++) {
    // A % at the very end has no letter after it and is copied as it stands.
    if (*f == '%' && f[1]) {
      f++;
      Clock_FormatParse(piece, sizeof piece, sec, floatSec, totDay, year, month, day, *f);
      for (char *p = piece; *p && pos < n - 1; p++) buffer[pos++] = *p;
    } else {
      buffer[pos++] = *f;
    }
  }
  buffer[pos] = '\0';
}

void Clock_Print(char *buffer, int n, const char *format, double clock, int8_t f_gmt) {
  if (f_gmt != 0) {
    clock -= Clock_GetTimeZone() * 3600.0;
    // Only f_gmt 1 adds daylight time; other non-zero values give standard time. The zone passed
    // is 0 because it has already been taken off clock.
    if (f_gmt == 1 && Clock_IsDaylightSaving2(clock, 0)) clock += 3600;
  }
  printAt(buffer, n, format, clock);
}

void Clock_Print2(char *buffer, int n, const char *format, double clock, int32_t zone, int8_t f_dayCheck) {
  clock -= zone * 3600.0;
  if (f_dayCheck && Clock_IsDaylightSaving2(clock, 0)) clock += 3600;
  printAt(buffer, n, format, clock);
}

void Clock_PrintDate(double clock, int32_t *year, int *month, int *day, int *hour, int *min, double *sec) {
  int32_t totDay = (int32_t)floor(clock / 86400.0);
  double s = clock - (double)totDay * 86400.0;
  int doy;
  Clock_Epoch2YearDay(totDay, &doy, year);
  dayToMonthDay(doy, *year, month, day);
  *hour = (int)(s / 3600);
  *min = (int)((s - *hour * 3600) / 60);
  *sec = s - *hour * 3600 - *min * 60;
}

static double fixedNow = 0;
static bool fixedSet = false;

// With f_set 0 the fixed time is copied out, or *clock is left alone when none was set. Nothing
// clears fixedSet, so after one set Clock_Seconds no longer follows the system clock.
void Clock_SetSeconds(double *clock, int8_t f_set) {
  if (f_set) {
    fixedNow = *clock;
    fixedSet = true;
  } else if (fixedSet) {
    *clock = fixedNow;
  }
}

double Clock_Seconds(void) { return fixedSet ? fixedNow : (double)time(nullptr); }

double Clock_Clicks(void) { return (double)clock(); }

static const char *const ZoneStd[] = {"EST", "CST", "MST", "PST", "YST"};
static const char *const ZoneDay[] = {"EDT", "CDT", "MDT", "PDT", "YDT"};

// ptr needs room for 4 bytes. A zone other than 0 or 5 to 9 gives an empty string and GRIB_E_FAIL.
int Clock_PrintZone2(char *ptr, int32_t TimeZone, char f_day) {
  if (TimeZone == 0) {
    strcpy(ptr, "UTC");
    return 0;
  }
  if (TimeZone >= 5 && TimeZone <= 9) {
    strcpy(ptr, f_day ? ZoneDay[TimeZone - 5] : ZoneStd[TimeZone - 5]);
    return 0;
  }
  ptr[0] = '\0';
  return GRIB_E_FAIL;
}

// A daylight name keeps its standard offset: EDT gives 5 with *f_day 1. Matching is
// case-sensitive, and on failure neither output is written.
int Clock_ScanZone2(const char *ptr, int32_t *TimeZone, char *f_day) {
  if (!strcmp(ptr, "UTC") || !strcmp(ptr, "GMT") || !strcmp(ptr, "Z")) {
    *TimeZone = 0;
    *f_day = 0;
    return 0;
  }
  for (int i = 0; i < 5; i++) {
    if (!strcmp(ptr, ZoneStd[i])) {
      *TimeZone = i + 5;
      *f_day = 0;
      return 0;
    }
    if (!strcmp(ptr, ZoneDay[i])) {
      *TimeZone = i + 5;
      *f_day = 1;
      return 0;
    }
  }
  return GRIB_E_FAIL;
}

// The input must be in capitals, as only the table's name is raised before comparing. The longest,
// SEPTEMBER, fits in up with its terminator.
int Clock_ScanMonth(const char *ptr) {
  for (int i = 0; i < 12; i++) {
    if (!strcmp(ptr, Month3[i])) return i + 1;
    char up[12];
    size_t k = 0;
    for (const char *p = MonthName[i]; *p; p++) up[k++] = (char)toupper((unsigned char)*p);
    up[k] = '\0';
    if (!strcmp(ptr, up)) return i + 1;
  }
  return -1;
}

void Clock_PrintMonth3(int mon, char *buffer, int buffLen) {
  if (mon >= 1 && mon <= 12 && buffLen > 0) snprintf(buffer, (size_t)buffLen, "%s", Month3[mon - 1]);
}

void Clock_PrintMonth(int mon, char *buffer, int buffLen) {
  if (mon >= 1 && mon <= 12 && buffLen > 0) snprintf(buffer, (size_t)buffLen, "%s", MonthName[mon - 1]);
}

int Clock_ScanDateNumber(double *clock, const char *buffer) {
  *clock = 0;
  size_t len = strlen(buffer);
  if (len != 4 && len != 6 && len != 8 && len != 10 && len != 12 && len != 14) return 1;
  for (size_t i = 0; i < len; i++)
    if (!isdigit((unsigned char)buffer[i])) return 1;
  // A field beyond the end of the string takes its default, so "2024" means 1 January 2024,
  // 00:00:00.
  auto part = [&](size_t at, size_t n, int def) {
    if (at + n > len) return def;
    int v = 0;
    for (size_t i = 0; i < n; i++) v = v * 10 + (buffer[at + i] - '0');
    return v;
  };
  int32_t year = part(0, 4, 1970);
  int mon = part(4, 2, 1), day = part(6, 2, 1), hour = part(8, 2, 0), min = part(10, 2, 0), sec = part(12, 2, 0);
  Clock_ScanDate(clock, year, mon, day);
  *clock += hour * 3600.0 + min * 60.0 + sec;
  return 0;
}

void Clock_PrintDateNumber(char *buffer, size_t len, double clock) {
  int32_t year;
  int month, day, hour, min;
  double sec;
  Clock_PrintDate(clock, &year, &month, &day, &hour, &min, &sec);
  // A full result needs 15 bytes, and the fraction of a second is dropped.
  snprintf(buffer, len, "%04ld%02d%02d%02d%02d%02d", (long)year, month, day, hour, min, (int)sec);
}

int Clock_ScanBuffDate(double *clock, const char *buffer) { return Clock_ScanDateNumber(clock, buffer); }

int Clock_PrintBuffDate(char *buffer, int len, double clock) {
  int32_t year;
  int month, day, hour, min;
  double sec;
  Clock_PrintDate(clock, &year, &month, &day, &hour, &min, &sec);
  // len counts digits without the terminator, so buffer must hold len + 1 bytes.
  size_t n = (size_t)len + 1;
  switch (len) {
    case 4: snprintf(buffer, n, "%04ld", (long)year); return 0;
    case 6: snprintf(buffer, n, "%04ld%02d", (long)year, month); return 0;
    case 8: snprintf(buffer, n, "%04ld%02d%02d", (long)year, month, day); return 0;
    case 10: snprintf(buffer, n, "%04ld%02d%02d%02d", (long)year, month, day, hour); return 0;
    case 12: snprintf(buffer, n, "%04ld%02d%02d%02d%02d", (long)year, month, day, hour, min); return 0;
    default:
      if (len >= 14) {
        snprintf(buffer, n, "%04ld%02d%02d%02d%02d%02.0f", (long)year, month, day, hour, min, sec);
        return 0;
      }
      myWarn(3, "Invalid date buffer length '%d'\n", len);
      return GRIB_E_FAIL;
  }
}
