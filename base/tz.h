// The program's own time-zone database: zone names and compiled TZif data from "tz.dat".
#ifndef NAUTIVA_BASE_TZ_H
#define NAUTIVA_BASE_TZ_H

#include <stdint.h>
#include <time.h>

// Limits of one zone's data, as in the tz reference code.
#define TZ_MAX_TIMES 1200
#define TZ_MAX_TYPES 256
#define TZ_MAX_CHARS 50
#define TZ_MAX_LEAPS 50
// Largest accepted zone data in bytes.
#define TZ_MAX_DATA 41448
// Largest zone count of a database file.
#define TZ_MAX_ZONES 10000

// Loads the database file (records: int32 version <= 1, uint32 count <= 10000; then per zone a
// string name and binary TZif data). 0; RC_BAD_ARGUMENT null path; RC_EXISTS a database is already loaded; RC_MALFORMED
// damaged file (bad version or count, missing or malformed record); RC_NO_MEMORY out of memory; the record
// stream's code when the file cannot be opened. After a failure nothing is loaded.
// Call on the main thread before any conversion.
int tz_init(const char *path);

// Frees every zone and the database. 0; RC_NOT_FOUND when no database is loaded. Call while nothing
// converts.
int tz_free(void);

// Index of the first zone whose name equals name ignoring case (one leading ':' is skipped).
// RC_BAD_ARGUMENT for a null name; RC_NOT_FOUND when no database is loaded or no zone matches.
int tz_find(const char *name);

// The zone's name (owned by the database); "unknown" for a bad index or a zone without name.
const char *tz_name(int index);

// 1 when 0 <= index < the number of zones, else 0.
int tz_idok(int index);

// Parses the zone's data on first use. The index on success; RC_NOT_FOUND bad index or no database;
// RC_NO_MEMORY out of memory; RC_MALFORMED malformed zone data (the zone then stays unusable). Thread-safe.
int tz_load(int index);

// Converts *t into *out in the zone: seconds, minutes, hours, day of month, month, year, day of
// week, day of year and the daylight flag (the platform's offset and zone-name members are left
// alone). Returns out; null when the zone cannot be loaded or the instant cannot be
// represented. Thread-safe; takes no lock after the zone's first use.
struct tm *tz_time(const time_t *t, struct tm *out, int index);

// Gregorian leap days from year 0 through the end of year y.
int64_t leaps_thru_end_of(int64_t y);

#endif
