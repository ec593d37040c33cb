// Time-zone database: loads "tz.dat", parses TZif zone data on first use and converts times.
// Parsing and conversion follow the public-domain tz reference code, with the zone state passed
// in and the zone data taken from memory.
#include "base/tz.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/bv.h"
#include "base/rc.h"

// 400 Gregorian years of 31556952 seconds: the period after which the calendar repeats.
#define TZ_SECSPERREPEAT 12622780800LL
#define TZ_YEARSPERREPEAT 400
#define SECSPERDAY 86400
#define EPOCH_YEAR 1970
#define EPOCH_WDAY 4  // Thursday
#define TM_YEAR_BASE 1900
// Size of the fixed TZif header: 20 bytes, then six 4-byte counts at offsets 20 to 40.
#define TZ_HEADER 44

struct tz_ttinfo_st {
  int64_t utoff;  // UT offset in seconds
  int isdst;
  // Index into chars of the state, where the abbreviation runs up to its NUL.
  int desigidx;  // index of the abbreviation
  int ttisstd;
  int ttisut;
};

struct tz_lsinfo_st {
  int64_t trans;  // transition time
  // A running total, not the step of this record; timesub compares neighbours to learn whether a
  // second was inserted.
  int64_t corr;   // total correction
};

// One parsed zone. It is filled privately under the lock and not changed after tz_load publishes
// it, which is why conversions read it without locking.
struct tz_state_st {
  int leapcnt;
  int timecnt;
  int typecnt;
  int charcnt;
  // Set when the table's first (goback) or last (goahead) transition has an equivalent one exactly
  // 400 years away. Times beyond that end can then be shifted by whole cycles into the table.
  int goback;
  int goahead;
  // Transition times, searched by bisection in localsub2, so they must ascend; types[i] is the
  // local time type in force from ats[i] on.
  int64_t ats[TZ_MAX_TIMES];
  unsigned char types[TZ_MAX_TIMES];
  tz_ttinfo_st ttis[TZ_MAX_TYPES];
  char chars[512];
  tz_lsinfo_st lsis[TZ_MAX_LEAPS];
};

struct tz_zone_st {
  char *name;
  int size;
  unsigned char *data;
  // Null until the first successful tz_load of the zone.
  tz_state_st *state;  // published with release order once complete
};

// Non-null means the database is loaded; tz_init, tz_free and tz_find all decide by this pointer.
static tz_zone_st *tz_data_arr = NULL;
static int tz_data_num = 0;
// Serialises the first parse of zones. It exists only between tz_init and tz_free, and neither of
// those takes it, so they must not overlap other calls here.
static pthread_mutex_t tz_data_lock;

static const int mon_lengths[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                       {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
static const int year_lengths[2] = {365, 366};

static int isleap(int64_t y) { return (y % 4) == 0 && ((y % 100) != 0 || (y % 400) == 0); }

// Only differences of this count matter. The negative branch mirrors the argument because C++
// division truncates toward zero: the count is 0 for year 0 and -1 for year -1, so the difference
// of 1 marks year 0 as leap.
int64_t leaps_thru_end_of(int64_t y) {
  return y >= 0 ? y / 4 - y / 100 + y / 400 : -1 - leaps_thru_end_of(-1 - y);
}

// ---- database ----

static void tz_release_all(void) {
  if (tz_data_arr) {
    for (int i = 0; i < tz_data_num; i++) {
      free(tz_data_arr[i].name);
      free(tz_data_arr[i].data);
      free(tz_data_arr[i].state);
    }
    free(tz_data_arr);
  }
  tz_data_arr = NULL;
  tz_data_num = 0;
  pthread_mutex_destroy(&tz_data_lock);
}

int tz_init(const char *path) {
  if (!path) return RC_BAD_ARGUMENT;
  // A loaded database is not replaced; tz_free has to come first.
  if (tz_data_arr) return RC_EXISTS;
  pthread_mutex_init(&tz_data_lock, NULL);

  bv_st bv;
  memset(&bv, 0, sizeof bv);
  int rc = bv_fopen_read(&bv, path);
  if (rc) {
    bv_fclose2(&bv, 0);
    pthread_mutex_destroy(&tz_data_lock);
    return rc;
  }
  int32_t version = 0;
  uint32_t count = 0;
  rc = bv_read_record2(&bv, -1);
  if (!rc) rc = bv_load_int32(&bv, &version);
  if (!rc) rc = bv_load_uint32(&bv, &count);
  if (!rc && (version > 1 || count > TZ_MAX_ZONES)) rc = RC_MALFORMED;
  if (!rc) {
    // One spare entry keeps the allocation non-empty for a count of 0, so the pointer still says
    // "loaded".
    tz_data_arr = (tz_zone_st *)calloc((size_t)count + 1, sizeof(tz_zone_st));
    if (!tz_data_arr) rc = RC_NO_MEMORY;
  }
  for (uint32_t i = 0; !rc && i < count; i++) {
    tz_zone_st *z = &tz_data_arr[tz_data_num];
    rc = bv_read_record2(&bv, -1);
    if (!rc) rc = bv_load_str(&bv, NULL, &z->name, NULL);
    if (!rc) {
      void *bytes = NULL;
      uint32_t n = 0;
      rc = bv_load_bin(&bv, NULL, &bytes, &n);
      z->data = (unsigned char *)bytes;
      z->size = (int)n;
    }
    // Counted even when reading the entry failed, so that tz_release_all also frees a name or data
    // block already stored in it.
    tz_data_num++;
    if (!rc && bv.status) rc = bv.status;
  }
  bv_fclose2(&bv, 0);
  if (rc) {
    // tz_release_all destroys the mutex itself; without an array only the mutex needs undoing.
    if (tz_data_arr)
      tz_release_all();
    else
      pthread_mutex_destroy(&tz_data_lock);
    return rc;
  }
  return 0;
}

int tz_free(void) {
  if (!tz_data_arr) return RC_NOT_FOUND;
  tz_release_all();
  return 0;
}

// Returns the index that the other calls take. One leading ':' is skipped, case is ignored, and
// the first match wins.
int tz_find(const char *name) {
  if (!name) return RC_BAD_ARGUMENT;
  if (!tz_data_arr) return RC_NOT_FOUND;
  if (*name == ':') name++;
  for (int i = 0; i < tz_data_num; i++)
    if (tz_data_arr[i].name && strcasecmp(tz_data_arr[i].name, name) == 0) return i;
  return RC_NOT_FOUND;
}

const char *tz_name(int index) {
  if (!tz_idok(index) || !tz_data_arr[index].name) return "unknown";
  return tz_data_arr[index].name;
}

// With no database the count is 0, so every index is refused and tz_name does not touch the null
// array.
int tz_idok(int index) { return index >= 0 && index < tz_data_num; }

// ---- TZif parsing ----

static int64_t detzcode(const unsigned char *p) {
  uint32_t v = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
  return (int32_t)v;
}

static int64_t detzcode64(const unsigned char *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
  return (int64_t)v;
}

// Compares what the types mean, not their numbers, because a file may hold the same type twice.
// Abbreviations are compared as text for the same reason.
static int typesequiv(const tz_state_st *sp, int a, int b) {
  if (a < 0 || a >= sp->typecnt || b < 0 || b >= sp->typecnt) return 0;
  const tz_ttinfo_st *ap = &sp->ttis[a];
  const tz_ttinfo_st *bp = &sp->ttis[b];
  return ap->utoff == bp->utoff && ap->isdst == bp->isdst && ap->ttisstd == bp->ttisstd &&
         ap->ttisut == bp->ttisut && strcmp(&sp->chars[ap->desigidx], &sp->chars[bp->desigidx]) == 0;
}

// One header and data block with times of stored bytes; *used := the bytes taken. 0 or RC_MALFORMED.
static int tz_parse_block(tz_state_st *sp, const unsigned char *buf, long nread, int stored, long *used) {
  if (nread < TZ_HEADER) return RC_MALFORMED;
  int64_t ttisutcnt = detzcode(buf + 20);
  int64_t ttisstdcnt = detzcode(buf + 24);
  int64_t leapcnt = detzcode(buf + 28);
  int64_t timecnt = detzcode(buf + 32);
  int64_t typecnt = detzcode(buf + 36);
  int64_t charcnt = detzcode(buf + 40);
  // These limits protect the fixed arrays of the state and keep the size sum below small. At least
  // one type is required because localsub2 falls back to type 0. The two indicator counts must be
  // absent or match the types one to one.
  if (leapcnt < 0 || leapcnt > TZ_MAX_LEAPS || typecnt < 1 || typecnt > TZ_MAX_TYPES || timecnt < 0 ||
      timecnt > TZ_MAX_TIMES || charcnt < 0 || charcnt > TZ_MAX_CHARS ||
      (ttisstdcnt != typecnt && ttisstdcnt != 0) || (ttisutcnt != typecnt && ttisutcnt != 0))
    return RC_MALFORMED;
  // Per entry: a transition takes its time plus one type byte, a type 6 bytes, a leap record its
  // time plus a 4-byte correction. With 8-byte times that is 9, 6 and 12. Once this fits, the
  // reads below need no bounds checks of their own.
  int64_t need = timecnt * (stored + 1) + typecnt * 6 + charcnt + leapcnt * (stored + 4) + ttisstdcnt + ttisutcnt;
  if (nread - TZ_HEADER < need) return RC_MALFORMED;

  const unsigned char *p = buf + TZ_HEADER;
  sp->leapcnt = (int)leapcnt;
  sp->timecnt = (int)timecnt;
  sp->typecnt = (int)typecnt;
  sp->charcnt = (int)charcnt;
  for (int i = 0; i < sp->timecnt; i++) {
    sp->ats[i] = stored == 4 ? detzcode(p) : detzcode64(p);
    p += stored;
  }
  for (int i = 0; i < sp->timecnt; i++) {
    sp->types[i] = *p++;
    // Later code indexes ttis with this value unchecked.
    if (sp->types[i] >= sp->typecnt) return RC_MALFORMED;
  }
  for (int i = 0; i < sp->typecnt; i++) {
    tz_ttinfo_st *tt = &sp->ttis[i];
    tt->utoff = detzcode(p);
    p += 4;
    tt->isdst = *p++;
    if (tt->isdst != 0 && tt->isdst != 1) return RC_MALFORMED;
    tt->desigidx = *p++;
    // Equality is allowed: the index then points at the terminator written below and reads as an
    // empty abbreviation.
    if (tt->desigidx > sp->charcnt) return RC_MALFORMED;
  }
  for (int i = 0; i < sp->charcnt; i++) sp->chars[i] = (char)*p++;
  // Ends the last abbreviation even if the file does not, so strcmp stays inside the array.
  sp->chars[sp->charcnt] = 0;
  for (int i = 0; i < sp->leapcnt; i++) {
    sp->lsis[i].trans = stored == 4 ? detzcode(p) : detzcode64(p);
    p += stored;
    sp->lsis[i].corr = detzcode(p);
    p += 4;
  }
  for (int i = 0; i < sp->typecnt; i++) {
    if (ttisstdcnt == 0) {
      sp->ttis[i].ttisstd = 0;
    } else {
      sp->ttis[i].ttisstd = *p++;
      if (sp->ttis[i].ttisstd != 0 && sp->ttis[i].ttisstd != 1) return RC_MALFORMED;
    }
  }
  for (int i = 0; i < sp->typecnt; i++) {
    if (ttisutcnt == 0) {
      sp->ttis[i].ttisut = 0;
    } else {
      sp->ttis[i].ttisut = *p++;
      if (sp->ttis[i].ttisut != 0 && sp->ttis[i].ttisut != 1) return RC_MALFORMED;
    }
  }
  // Out-of-order times: keep the table up to the greater time.
  for (int i = 0; i < sp->timecnt - 2; i++) {
    if (sp->ats[i] > sp->ats[i + 1]) {
      sp->timecnt = i + 1;
      break;
    }
  }
  *used = (long)(p - buf);
  return 0;
}

// 1 when later lies exactly one 400-year cycle after earlier. The distance is taken in
// unsigned arithmetic: times of opposite extremes would overflow a signed subtraction.
static int auxOneCycleApart(int64_t later, int64_t earlier) {
  return later > earlier && (uint64_t)later - (uint64_t)earlier == (uint64_t)TZ_SECSPERREPEAT;
}

static int tz_parse(tz_state_st *sp, const unsigned char *data, long size) {
  long used = 0;
  // The first block is parsed even when a second follows, because only its counts tell where the
  // second one starts.
  if (tz_parse_block(sp, data, size, 4, &used)) return RC_MALFORMED;
  if (data[4] != 0) {
    // Version 2 and later: a second block with 64-bit times replaces the first.
    long used2 = 0;
    // Clears everything from the 32-bit block, so no entry of a longer first table lingers behind
    // the second.
    memset(sp, 0, sizeof *sp);
    if (tz_parse_block(sp, data + used, size - used, 8, &used2)) return RC_MALFORMED;
  }
  if (sp->timecnt > 1) {
    for (int i = 1; i < sp->timecnt; i++) {
      // Compares every later transition with the first; the loop below does the same backwards
      // from the last.
      if (typesequiv(sp, sp->types[i], sp->types[0]) && auxOneCycleApart(sp->ats[i], sp->ats[0])) {
        sp->goback = 1;
        break;
      }
    }
    int last = sp->timecnt - 1;
    for (int i = sp->timecnt - 2; i >= 0; i--) {
      if (typesequiv(sp, sp->types[last], sp->types[i]) && auxOneCycleApart(sp->ats[last], sp->ats[i])) {
        sp->goahead = 1;
        break;
      }
    }
  }
  return 0;
}

int tz_load(int index) {
  if (index < 0 || !tz_data_arr || index >= tz_data_num) return RC_NOT_FOUND;
  tz_zone_st *z = &tz_data_arr[index];
  // Fast path without the lock. The acquire load pairs with the release store below, so a thread
  // that sees the pointer also sees the finished tables.
  if (__atomic_load_n(&z->state, __ATOMIC_ACQUIRE)) return index;
  pthread_mutex_lock(&tz_data_lock);
  // Checked again because another thread may have parsed the zone while this one waited for the
  // lock.
  if (__atomic_load_n(&z->state, __ATOMIC_ACQUIRE)) {
    pthread_mutex_unlock(&tz_data_lock);
    return index;
  }
  // Success returns the index itself, so callers must test for a negative result, not for
  // non-zero.
  int rc = index;
  tz_state_st *sp = (tz_state_st *)calloc(1, sizeof *sp);
  if (!sp) {
    rc = RC_NO_MEMORY;
  } else if (z->size <= 0 || z->size > TZ_MAX_DATA || !z->data) {
    rc = RC_MALFORMED;
  } else {
    // The parse buffer: room for the data and a margin, so no read passes its end.
    unsigned char *buf = (unsigned char *)calloc(1, TZ_MAX_DATA);
    if (!buf) {
      rc = RC_NO_MEMORY;
    } else {
      memcpy(buf, z->data, (size_t)z->size);
      if (tz_parse(sp, buf, z->size)) rc = RC_MALFORMED;
      free(buf);
    }
  }
  // A failed parse is not remembered: state stays null and the next call tries again.
  if (rc < 0)
    free(sp);
  else
    __atomic_store_n(&z->state, sp, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&tz_data_lock);
  return rc;
}

// ---- conversion ----

static int increment_overflow(int *ip, int64_t j) {
  int64_t v = (int64_t)*ip + j;
  if (v < INT32_MIN || v > INT32_MAX) return 1;
  *ip = (int)v;
  return 0;
}

// Breaks a time down into calendar fields after adding offset and taking off leap seconds. A null
// sp means no leap seconds. Returns null when the year does not fit an int.
static struct tm *timesub(const int64_t *timep, int64_t offset, const tz_state_st *sp, struct tm *tmp) {
  int64_t corr = 0;
  int hit = 0;
  int i = sp ? sp->leapcnt : 0;
  // Searches from the newest leap record down; the first one not after the time carries the total
  // correction that applies.
  while (--i >= 0) {
    const tz_lsinfo_st *lp = &sp->lsis[i];
    if (*timep >= lp->trans) {
      if (*timep == lp->trans) {
        // The time is an inserted second if the total grew here. The correction already includes
        // it, so the clock would show 59 again; adding hit to tm_sec makes it 60. The loop below
        // counts insertions in directly consecutive seconds.
        hit = (i == 0 && lp->corr > 0) || (i > 0 && lp->corr > sp->lsis[i - 1].corr);
        if (hit) {
          while (i > 0 && sp->lsis[i].trans == sp->lsis[i - 1].trans + 1 &&
                 sp->lsis[i].corr == sp->lsis[i - 1].corr + 1) {
            hit++;
            i--;
          }
        }
      }
      corr = lp->corr;
      break;
    }
  }
  int y = EPOCH_YEAR;
  int64_t tdays = *timep / SECSPERDAY;
  int64_t rem = *timep - tdays * SECSPERDAY;
  // Jumps by estimated years until tdays lies within year y. Dividing by 366 never overshoots
  // going forward: 20000 days give 54 years, so y = 2024, and 20000 - 54 * 365 - 13 leap days
  // leaves day 277, and the loop ends.
  while (tdays < 0 || tdays >= year_lengths[isleap(y)]) {
    int64_t tdelta = tdays / 366;
    if (tdelta < INT32_MIN || tdelta > INT32_MAX) return NULL;
    int idelta = (int)tdelta;
    // Less than 366 days from the target the estimate is 0; a step of one year keeps the loop
    // moving.
    if (idelta == 0) idelta = tdays < 0 ? -1 : 1;
    int newy = y;
    if (increment_overflow(&newy, idelta)) return NULL;
    int64_t leapdays = leaps_thru_end_of((int64_t)newy - 1) - leaps_thru_end_of((int64_t)y - 1);
    tdays -= ((int64_t)newy - y) * 365;
    tdays -= leapdays;
    y = newy;
  }
  int64_t idays = tdays;
  // Applied after the year search, so the result may leave the day or even the year; the loops
  // below carry it over. Time -1 in UTC has rem = -1, which becomes 86399 on day -1, then day 364
  // of 1969.
  rem += offset - corr;
  while (rem < 0) {
    rem += SECSPERDAY;
    idays--;
  }
  while (rem >= SECSPERDAY) {
    rem -= SECSPERDAY;
    idays++;
  }
  while (idays < 0) {
    if (increment_overflow(&y, -1)) return NULL;
    idays += year_lengths[isleap(y)];
  }
  while (idays >= year_lengths[isleap(y)]) {
    idays -= year_lengths[isleap(y)];
    if (increment_overflow(&y, 1)) return NULL;
  }
  int year = y;
  if (increment_overflow(&year, -TM_YEAR_BASE)) return NULL;
  tmp->tm_year = year;
  tmp->tm_yday = (int)idays;
  // 365 % 7 is 1, so each year moves the weekday by one and each leap day by one more. For day 364
  // of 1969: 4 - 1 + 0 + 364 = 367, and 367 % 7 = 3, Wednesday.
  int64_t wday = EPOCH_WDAY + (((int64_t)y - EPOCH_YEAR) % 7) * (365 % 7) + leaps_thru_end_of((int64_t)y - 1) -
                 leaps_thru_end_of(EPOCH_YEAR - 1) + idays;
  wday %= 7;
  if (wday < 0) wday += 7;
  tmp->tm_wday = (int)wday;
  tmp->tm_hour = (int)(rem / 3600);
  rem %= 3600;
  tmp->tm_min = (int)(rem / 60);
  tmp->tm_sec = (int)(rem % 60) + hit;
  const int *ip = mon_lengths[isleap(y)];
  // idays is below the year's length here, so the walk stops by December. Day 59 of a common year
  // loses 31 and 28, leaving 0 in month 2: March 1.
  for (tmp->tm_mon = 0; idays >= ip[tmp->tm_mon]; tmp->tm_mon++) idays -= ip[tmp->tm_mon];
  tmp->tm_mday = (int)idays + 1;
  tmp->tm_isdst = 0;
  return tmp;
}

// Picks the local time type in force at t and lets timesub do the calendar work. A time beyond a
// repeating end of the table is first moved into it, converted there, and given its real year
// back.
static struct tm *localsub2(const tz_state_st *sp, int64_t t, struct tm *tmp) {
  if (sp->timecnt > 0 && ((sp->goback && t < sp->ats[0]) || (sp->goahead && t > sp->ats[sp->timecnt - 1]))) {
    int before = t < sp->ats[0];
    // The distance in unsigned arithmetic: both ends may lie far apart in int64.
    uint64_t seconds = before ? (uint64_t)sp->ats[0] - (uint64_t)t : (uint64_t)t - (uint64_t)sp->ats[sp->timecnt - 1];
    // Rounds up to whole cycles: exactly one period outside needs 1, one second more needs 2.
    uint64_t cycles = (seconds - 1) / (uint64_t)TZ_SECSPERREPEAT + 1;
    // 128 bits, because the rounded-up shift can exceed the range of int64.
    unsigned __int128 shift = (unsigned __int128)cycles * (uint64_t)TZ_SECSPERREPEAT;
    __int128 newt = before ? (__int128)t + (__int128)shift : (__int128)t - (__int128)shift;
    // The shifted time must be inside the table; this also means the recursive call cannot shift
    // again.
    if (newt < sp->ats[0] || newt > sp->ats[sp->timecnt - 1]) return NULL;
    struct tm *r = localsub2(sp, (int64_t)newt, tmp);
    if (r) {
      __int128 newy = tmp->tm_year;
      __int128 dy = (__int128)cycles * TZ_YEARSPERREPEAT;
      // Only the year needs correcting: 400 years are 146097 days, exactly 20871 weeks, so weekday
      // and date repeat.
      newy = before ? newy - dy : newy + dy;
      if (newy < INT32_MIN || newy > INT32_MAX) return NULL;
      tmp->tm_year = (int)newy;
    }
    return r;
  }
  int i;
  // Before the first transition no entry applies: the first type that is not daylight time is
  // used, or type 0 if all are.
  if (sp->timecnt == 0 || t < sp->ats[0]) {
    i = 0;
    while (sp->ttis[i].isdst) {
      if (++i >= sp->typecnt) {
        i = 0;
        break;
      }
    }
  } else {
    // Finds the first index from 1 up whose time is after t; the entry before it rules. With times
    // 10, 20, 30 and t = 20, lo ends at 2 and types[1] is taken, so a transition counts from its
    // own second.
    int lo = 1, hi = sp->timecnt;
    while (lo < hi) {
      int mid = (lo + hi) >> 1;
      if (t < sp->ats[mid])
        hi = mid;
      else
        lo = mid + 1;
    }
    i = sp->types[lo - 1];
  }
  const tz_ttinfo_st *tt = &sp->ttis[i];
  struct tm *r = timesub(&t, tt->utoff, sp, tmp);
  // Replaces the 0 that timesub stored, since only the chosen type knows about daylight time.
  if (r) tmp->tm_isdst = tt->isdst;
  return r;
}

struct tm *tz_time(const time_t *t, struct tm *out, int index) {
  if (!t || !out) return NULL;
  // Parses the zone on first use and also rejects a bad index, so the array access below is in
  // range.
  if (tz_load(index) < 0) return NULL;
  const tz_state_st *sp = __atomic_load_n(&tz_data_arr[index].state, __ATOMIC_ACQUIRE);
  if (!sp) return NULL;
  // Work on a copy so that a failed conversion leaves the output untouched.
  struct tm tmp = *out;
  if (!localsub2(sp, (int64_t)*t, &tmp)) return NULL;
  // Copied field by field: members of struct tm beyond these nine, which some platforms add, keep
  // the caller's values.
  out->tm_sec = tmp.tm_sec;
  out->tm_min = tmp.tm_min;
  out->tm_hour = tmp.tm_hour;
  out->tm_mday = tmp.tm_mday;
  out->tm_mon = tmp.tm_mon;
  out->tm_year = tmp.tm_year;
  out->tm_wday = tmp.tm_wday;
  out->tm_yday = tmp.tm_yday;
  out->tm_isdst = tmp.tm_isdst;
  return out;
}
