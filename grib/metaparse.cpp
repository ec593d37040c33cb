// Life cycle of the meta data record and the time and sign readers shared by all formats.
#include "grib/meta.h"

#include <stdlib.h>
#include <string.h>

#include "grib/clock.h"
#include "grib/hazard.h"
#include "grib/weather.h"
#include "grib/myerror.h"

// Sets up, clears and releases the heap-owning part of a meta data record, and turns coded dates,
// time offsets and signed numbers into plain values. A record must pass through MetaInit before
// anything else touches it, because the release functions and the parser free whatever non-null
// pointers they find. After MetaFree the pointers are null again, so the record can be reused or
// freed twice. The time readers return 0 or GRIB_E_FAIL; only ParseTime leaves an error text.
void MetaInit(grib_meta_st *meta) {
  meta->pds2.sect2.sect2_kind = 0;
  meta->pds2.sect2.strings = nullptr;
  meta->pds2.sect2.valid = nullptr;
  meta->pds2.sect2.parsed = nullptr;
  meta->pds2.sect2.values = nullptr;
  meta->pds2.sect2.count = 0;
  meta->pds2.sect4.num_interval = 0;
  meta->pds2.sect4.intervals = nullptr;
  meta->pds2.sect4.num_bands = 0;
  meta->pds2.sect4.bands = nullptr;
  meta->element = meta->comment = meta->unit_name = nullptr;
  meta->level_short = meta->level_long = nullptr;
  meta->convert = 0;
}

// The element type behind `parsed` is known only from sect2_kind (1 weather, 3 hazard), so kind
// and count are reset last, after the elements have released their own memory.
void MetaSect2Free(grib_meta_st *meta) {
  grib_sect2_st *s = &meta->pds2.sect2;
  if (s->strings) {
    for (int32_t i = 0; i < s->count; i++) free(s->strings[i]);
  }
  if (s->parsed && s->sect2_kind == 1) {
    for (int32_t i = 0; i < s->count; i++) FreeUglyString(&((ugly_string_st *)s->parsed)[i]);
  } else if (s->parsed && s->sect2_kind == 3) {
    for (int32_t i = 0; i < s->count; i++) FreeHazardString(&((hazard_string_st *)s->parsed)[i]);
  }
  free(s->strings);
  free(s->valid);
  free(s->parsed);
  free(s->values);
  s->strings = nullptr;
  s->valid = nullptr;
  s->parsed = nullptr;
  s->values = nullptr;
  s->count = 0;
  s->max_len = 0;
  s->sect2_kind = 0;
}

void MetaFree(grib_meta_st *meta) {
  free(meta->pds2.sect4.bands);
  meta->pds2.sect4.bands = nullptr;
  meta->pds2.sect4.num_bands = 0;
  free(meta->pds2.sect4.intervals);
  meta->pds2.sect4.intervals = nullptr;
  meta->pds2.sect4.num_interval = 0;
  MetaSect2Free(meta);
  free(meta->unit_name);
  meta->unit_name = nullptr;
  meta->convert = 0;
  free(meta->comment);
  meta->comment = nullptr;
  free(meta->element);
  meta->element = nullptr;
  free(meta->level_short);
  meta->level_short = nullptr;
  free(meta->level_long);
  meta->level_long = nullptr;
}

// Hour 24 and second 60 pass. On failure *AnsTime is left untouched.
int ParseTime(double *AnsTime, int year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
              uint8_t second) {
  if (year < 1900 || year > 2100) {
    errSprintf("ParseTime:: year %d is out of range [1900..2100]\n", year);
    return GRIB_E_FAIL;
  }
  if (month < 1 || month > 12) {
    errSprintf("ParseTime:: month %d is out of range [1..12]\n", month);
    return GRIB_E_FAIL;
  }
  if (day < 1 || day > 31) {
    errSprintf("ParseTime:: day %d is out of range [1..31]\n", day);
    return GRIB_E_FAIL;
  }
  if (hour > 24) {
    errSprintf("ParseTime:: hour %d is out of range [0..24]\n", hour);
    return GRIB_E_FAIL;
  }
  if (minute > 59) {
    errSprintf("ParseTime:: minute %d is out of range [0..59]\n", minute);
    return GRIB_E_FAIL;
  }
  if (second > 60) {
    errSprintf("ParseTime:: second %d is out of range [0..60]\n", second);
    return GRIB_E_FAIL;
  }
  // Must come first: the time of day is added to its result, for example 23415 seconds for
  // 06:30:15.
  Clock_ScanDate(AnsTime, year, month, day);
  *AnsTime += hour * 3600.0 + minute * 60.0 + second;
  return 0;
}

// A zero in the table marks a unit without a fixed length, which fails with *ans 0. Here seconds
// are unit 254, not 13 as below.
int ParseSect4Time2secV1(int32_t time, int unit, double *ans) {
  static const int32_t unit2sec[] = {60, 3600, 86400, 0, 0, 0, 0, 0, 0, 0, 10800, 21600, 43200};
  if (unit >= 0 && unit < 13 && unit2sec[unit] != 0) {
    *ans = (double)time * unit2sec[unit];
    return 0;
  }
  if (unit == 254) {
    *ans = time;
    return 0;
  }
  *ans = 0;
  return GRIB_E_FAIL;
}

int ParseSect4Time2sec(double refTime, int32_t delt, int unit, double *ans) {
  static const int32_t unit2sec[] = {60, 3600, 86400, 0, 0, 0, 0, 0, 0, 0, 10800, 21600, 43200, 1};
  // Units 3 to 9 hold zero here and fall through: 3 to 7 go to the calendar, 8 and 9 fail.
  if (unit >= 0 && unit < 14 && unit2sec[unit] != 0) {
    *ans = (double)delt * unit2sec[unit];
    return 0;
  }
  // months, years, decades, normals (30 years) and centuries; an offset beyond a million years is
  // no time (the calendar sums would overflow)
  static const int32_t unit2months[] = {1, 12, 120, 360, 1200};
  if (unit >= 3 && unit <= 7) {
    // Two decades (unit 5) give 240 months, passed on as 20 years. The length in seconds depends
    // on refTime, hence the subtraction. The product needs 64 bits.
    int64_t months = (int64_t)delt * unit2months[unit - 3];
    if (months >= -12000000 && months <= 12000000) {
      *ans = (unit == 3 ? Clock_AddMonthYear(refTime, (int)months, 0)
                        : Clock_AddMonthYear(refTime, 0, (int)(months / 12))) - refTime;
      return 0;
    }
  }
  *ans = 0;
  return GRIB_E_FAIL;
}

// Accepts either sign convention by taking the reading of smaller magnitude: 0x80000005 and
// 0xFFFFFFFB both give -5. The missing marker -2147483647 passes unchanged.
int32_t sbit_2Comp_fourByte(int32_t data) {
  if (data == -2147483647 || data >= 0) return data;
  int32_t m = data & 0x7FFFFFFF;
  int32_t t = (int32_t)(0u - (uint32_t)data);
  return t < m ? data : -m;
}

// Same choice for one octet: 0x85 and 0xFB both give -5, and -127 stays as the missing marker.
int8_t sbit_2Comp_oneByte(int8_t data) {
  if (data == -127 || data >= 0) return data;
  int8_t m = (int8_t)(data & 0x7F);
  int8_t t = (int8_t)(uint8_t)(0u - (uint8_t)data);
  return m <= t ? (int8_t)-m : data;
}
