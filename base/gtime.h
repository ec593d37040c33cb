// Times: conversions between epoch seconds and broken-down time in local time, UTC or a zone of
// the time-zone database, zone texts, display formatting and parsing of NMEA and XML time texts.
#ifndef NAUTIVA_BASE_GTIME_H
#define NAUTIVA_BASE_GTIME_H

#include <stdint.h>
#include <time.h>

// Time modes: 0 the system's local time, 2 a zone of the time-zone database (by index); every
// other mode, and mode 2 with an index outside the database, is UTC.
#define GT_MODE_LOCAL 0
#define GT_MODE_UTC 1
#define GT_MODE_ZONE 2

// The error value of the time conversions: 2147483648 as a positive time value.
#define GT_TIME_ERROR ((time_t)2147483648LL)

// Converts *t in the mode into *out. Returns out; null when the conversion yields nothing.
struct tm *anytime(const time_t *t, struct tm *out, int mode, int zone);

// The instant whose broken-down time in the mode has the wanted year, month, day of month,
// hour, minute and second (no normalisation: fields must be in range). GT_TIME_ERROR when there
// is none (an impossible date, a local time skipped by a clock change), for a null pointer or an
// instant outside -2^40 .. 2^40 - 1. A local time that occurs twice gives either instant.
time_t misc_mktime(const struct tm *want, int mode, int zone);

// Offset of the mode at t from UTC in seconds (positive east). With a buffer also writes the
// zone text cut to len: the zone's name for mode 2 with flag bit 0; else "GMT" for offset 0,
// "GMT%+d" with whole hours truncated toward zero otherwise. When t cannot be converted the
// offset is taken as 0.
int misc_gettz_time(char *buf, int len, time_t t, int mode, int zone, unsigned flags);
// misc_gettz_time for the current time.
int misc_gettz(char *buf, int len, int mode, int zone, unsigned flags);

// t truncated in the mode: a non-zero step lowers its field to a multiple of the step; a zero
// hour step keeps the hour, zero minute or second steps set the field to 0 (24, 0, 0 gives the
// start of the day). GT_TIME_ERROR when t cannot be converted or the result does not exist.
time_t misc_timeround(time_t t, int hstep, int mstep, int sstep, int mode, int zone);

// Start of the day after t's day in the mode; *hours (optional) := the whole-hour steps from t
// that first reach the next day (1 to 47; 48 if none did). GT_TIME_ERROR when that midnight does
// not exist in the zone or t cannot be converted.
time_t misc_nextday(time_t t, int *hours, int mode, int zone);

// 1 when t's day in the mode has a clock change between its start and its noon, else 0;
// *change (optional) := +1 clock moved forward, -1 moved back, 0 none. Mode 1 always gives 0.
int misc_isdaylight(time_t t, int *change, int mode, int zone);

// Debugging aid: writes t as "%Y-%m-%d %H:%M:%S %z" and a line end on standard output.
void misc_tprint(time_t t, int mode, int zone);

// Seconds of the day of an NMEA time hhmmss[.fff]; *ms (optional) := the milliseconds of a
// fraction after the sixth character (0 without one). 0 for a null or short text (*ms untouched).
int hms2daySec(const char *text, int *ms);

// Splits seconds of day (0 to 86400) into hours, minutes, seconds (each optional). 0; RC_BAD_ARGUMENT outside
// the range (nothing written).
int daySec2hms(int secs, int *hours, int *minutes, int *seconds);

// Days from 1970-01-01 to the civil date y-m-d of the proleptic Gregorian calendar (negative
// before 1970). Any year, m from 1 to 12; a day past the month's end counts on into the next.
// Cannot fail.
int64_t misc_days_from_civil(int64_t y, int64_t m, int64_t d);

// UTC instant of an NMEA date ddmmyy and time hhmmss (yy > 70 is 19yy, else 20yy).
// GT_TIME_ERROR for a null or short text or fields that name no time.
time_t ymdhms2epochSec(const char *date, const char *time);

// UTC instant of a date (yyyy-mm-dd, mm/dd/yyyy, dd-mm-yyyy) optionally followed by a blank or
// 'T' and hh:mm:ss with 'Z', am/pm or a +hh[:mm] offset. *end (optional) := where reading
// stopped after a time, null for a date alone or a failure. 0 for a text that is no such date or
// names no existing time.
time_t xmltime2ts(const char *text, char **end);

// Formats t for display into buf (cut to len). what: 1 date, 2 time with zone, 3 time, 4 date
// and time, other values date and time with zone. clock12 == 1 gives the 12-hour clock. flags:
// 1 seconds, 2 weekday in the date, 4 the database zone's name as zone text, 8 numeric date
// "%Y.%m.%d", 0x10 no zone text. 0; RC_BAD_ARGUMENT for a null buffer. A time that cannot be converted
// gives an empty text.
int Time2String(char *buf, int len, unsigned what, time_t t, int mode, int zone, int clock12, unsigned flags);

#endif
