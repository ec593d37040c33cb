// Decoder clock: seconds since 1970 UTC (doubles) to and from dates, month arithmetic, printing.
#ifndef NAUTIVA_GRIB_CLOCK_H
#define NAUTIVA_GRIB_CLOCK_H

#include <stddef.h>
#include <stdint.h>

#include "grib/griberr.h"

// Year and day of the year (0 = 1 January) of a day count since 1970-01-01.
void Clock_Epoch2YearDay(int32_t totDay, int *Day, int32_t *Yr);
// Month 1-12 of a day of the year.
int Clock_MonthNum(int day, int32_t year);
// Day of the year of a date (f_tot 1) or the days of the month (f_tot 0).
int Clock_NumDay(int month, int day, int32_t year, char f_tot);
// 00:00 UTC of the date; 0 for a day >= 32, a month outside 1-12 or a day past the month.
void Clock_ScanDate(double *clock, int32_t year, int mon, int day);
// The time months and years later (either may be negative), same time of day.
double Clock_AddMonthYear(double refTime, int incrMonth, int incrYear);
// Writes at most n characters of the format and a NUL; f_gmt 0 UTC, 1 local with DST, 2 local standard.
void Clock_Print(char *buffer, int n, const char *format, double clock, int8_t f_gmt);
// As Clock_Print for a zone hours west of UTC, adding an hour with f_dayCheck when DST is in force.
void Clock_Print2(char *buffer, int n, const char *format, double clock, int32_t zone, int8_t f_dayCheck);
// Expansion of one format letter.
void Clock_FormatParse(char *buffer, size_t len, double sec, float floatSec, int32_t totDay, int32_t year,
                       int month, int day, char format);
// 1 when US daylight time is in force at the time for a zone that many hours west of UTC.
int Clock_IsDaylightSaving2(double l_clock, int32_t TimeZone);
// Local zone in hours west of UTC, computed once.
int32_t Clock_GetTimeZone(void);
// Calendar parts of a time.
void Clock_PrintDate(double clock, int32_t *year, int *month, int *day, int *hour, int *min, double *sec);
// Fixed "now": with f_set stores *clock; Clock_Seconds returns it when set, else the system time.
void Clock_SetSeconds(double *clock, int8_t f_set);
double Clock_Seconds(void);
// Processor time of the process in clock ticks (CLOCKS_PER_SEC a second).
double Clock_Clicks(void);
// "UTC", "EST"/"EDT" ... "YST"/"YDT" for zones 0, 5-9; 0, or GRIB_E_FAIL
// with "".
int Clock_PrintZone2(char *ptr, int32_t TimeZone, char f_day);
int Clock_ScanZone2(const char *ptr, int32_t *TimeZone, char *f_day);
// 1-12 for "JAN"/"JANUARY" ... (upper case), else -1.
int Clock_ScanMonth(const char *ptr);
void Clock_PrintMonth3(int mon, char *buffer, int buffLen);
void Clock_PrintMonth(int mon, char *buffer, int buffLen);
// YYYY[MM[DD[HH[MM[SS]]]]] to UTC; 0, or 1 with time 0 for another length.
int Clock_ScanDateNumber(double *clock, const char *buffer);
void Clock_PrintDateNumber(char *buffer, size_t len, double clock);
// As Clock_ScanDateNumber.
int Clock_ScanBuffDate(double *clock, const char *buffer);
// The first len digits (4, 6, 8, 10, 12, 14 or more) of YYYYMMDDHHMMSS into buffer (len + 1
// bytes); 0, or GRIB_E_FAIL with a warning for another length.
int Clock_PrintBuffDate(char *buffer, int len, double clock);

#endif
