// Tide and current events: extrema, slacks and datum crossings by root finding, subordinate offsets and interpolation, sun and moon events, the per-station cache and its walks.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "tides/sky.h"
#include "tides/tide.h"

#define FEET2METRES 0.30480370641307
#define TD_SEARCH_LIMIT (30LL * 86400)  // an extremum search gives up after this long

// Sun events use the bits in 0x300 and moon events those in 0xc00, as passes() splits them; this
// mask is the two together.
static int is_sky(int type) { return (type & 0xf00) != 0; }

const char *auxTDEventType2Str(const tide_event_st *ev) {
  if (!ev) return "Unknown";
  const int current = ev->kind == TD_ST_CURRENT;
  switch (ev->type) {
    case TD_EV_HIGH: return current ? "Max Flood" : "High Tide";
    case TD_EV_LOW: return current ? "Max Ebb" : "Low Tide";
    case TD_EV_SLACK_FLOOD: return "Slack, Flood Begins";
    case TD_EV_SLACK_EBB: return "Slack, Ebb Begins";
    case TD_EV_DATUM_RISING: return "Tide At Datum, Rising";
    case TD_EV_DATUM_FALLING: return "Tide At Datum, Falling";
    case TD_EV_SUNRISE: return "Sunrise";
    case TD_EV_SUNSET: return "Sunset";
    case TD_EV_MOONRISE: return "Moonrise";
    case TD_EV_MOONSET: return "Moonset";
    default: return "Unknown";
  }
}

// Highs and lows count whatever the offsets. A slack counts only if the station has its own time
// offset for it; without one its time is interpolated from its neighbours, so it must not serve as
// an end point for interpolation itself.
int intTDIsReferenceEvent(const tide_station_st *st, const tide_event_st *ev) {
  if (!st || !ev) return 0;
  switch (ev->type) {
    case TD_EV_HIGH:
    case TD_EV_LOW: return 1;
    case TD_EV_SLACK_FLOOD: return st->flood_begins != TD_OFFSET_NONE;
    case TD_EV_SLACK_EBB: return st->ebb_begins != TD_OFFSET_NONE;
    default: return 0;
  }
}

// Any filter value without a case of its own falls through to the reference test.
static int passes(const tide_station_st *st, const tide_event_st *ev, int filter) {
  switch (filter) {
    case TD_FILTER_NOSKY: return !is_sky(ev->type);
    case TD_FILTER_SKY: return is_sky(ev->type);
    case TD_FILTER_SUN: return (ev->type & 0x300) != 0;
    case TD_FILTER_MOON: return (ev->type & 0xc00) != 0;
    default: return intTDIsReferenceEvent(st, ev);
  }
}

// ---- The cache: a time-sorted array, one event per second ----

// Index of the first event with time >= t.
static int lower_bound(const tide_station_st *st, int64_t t) {
  // Events before lo are earlier than t and those from hi on are not, so an empty array or a t
  // past the last event gives num_events. Callers must check the index before using it.
  int lo = 0, hi = st->num_events;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (st->events[mid]->time < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Inserts ev, or frees it when its second is taken. 0 inserted, 1 dropped, RC_NO_MEMORY out of memory
// (freed).
static int insert_event(tide_station_st *st, tide_event_st *ev) {
  // The event already in the cache wins its second, so what is inserted first decides. Ownership
  // of ev passes to this function whatever it returns; callers must not touch ev afterwards unless
  // the result is 0.
  const int i = lower_bound(st, ev->time);
  if (i < st->num_events && st->events[i]->time == ev->time) {
    free(ev);
    return 1;
  }
  if (st->num_events == st->cap_events) {
    const int cap = st->cap_events ? st->cap_events * 2 : 256;
    // On failure the old array is still valid and still the station's; only the new event is lost.
    tide_event_st **grown = (tide_event_st **)realloc(st->events, cap * sizeof(*grown));
    if (!grown) {
      free(ev);
      return RC_NO_MEMORY;
    }
    st->events = grown;
    st->cap_events = cap;
  }
  memmove(st->events + i + 1, st->events + i, (st->num_events - i) * sizeof(*st->events));
  st->events[i] = ev;
  st->num_events++;
  // These two bounds cover sky events as well as tide events. fill() uses them as anchors when one
  // end of the requested window is left open.
  if (st->first_event_time == TD_TIME_NONE || ev->time < st->first_event_time) st->first_event_time = ev->time;
  if (st->last_event_time == TD_TIME_NONE || ev->time > st->last_event_time) st->last_event_time = ev->time;
  return 0;
}

// Inserts when the time lies in [from, to], else frees.
static int insert_in(tide_station_st *st, tide_event_st *ev, int64_t from, int64_t to) {
  if (ev->time < from || ev->time > to) {
    free(ev);
    return 1;
  }
  return insert_event(st, ev);
}

// Every event pointer handed out by the walks below dangles after this. The interval flag goes
// too, so the next interpolated level picks its pair from the new events instead of the discarded
// ones.
int TDFreeEvents(tide_station_st *st) {
  if (!st) return RC_BAD_ARGUMENT;
  for (int i = 0; i < st->num_events; i++) free(st->events[i]);
  free(st->events);
  st->events = nullptr;
  st->num_events = st->cap_events = 0;
  st->first_event_time = st->last_event_time = TD_TIME_NONE;
  st->flags &= ~TD_ST_INTERVAL;
  return 0;
}

// With one event per second, the time leads to the single candidate, and comparing pointers then
// tells the cached event from a mere copy. An event that is not in the cache gives -1.
static int index_of(const tide_station_st *st, const tide_event_st *ev) {
  const int i = lower_bound(st, ev->time);
  return i < st->num_events && st->events[i] == ev ? i : -1;
}

tide_event_st *auxTDGetNextEvent(tide_station_st *st, const tide_event_st *ev, int filter) {
  if (!st || !ev) return nullptr;
  const int i = index_of(st, ev);
  if (i < 0) return nullptr;
  for (int k = i + 1; k < st->num_events; k++)
    if (passes(st, st->events[k], filter)) return st->events[k];
  return nullptr;
}

// An event not in the cache needs no test here: index -1 starts the loop at -2, which ends it at
// once with null.
tide_event_st *auxTDGetPrevEvent(tide_station_st *st, const tide_event_st *ev, int filter) {
  if (!st || !ev) return nullptr;
  const int i = index_of(st, ev);
  for (int k = i - 1; k >= 0; k--)
    if (passes(st, st->events[k], filter)) return st->events[k];
  return nullptr;
}

tide_event_st *auxTDGetNextTSEvent(tide_station_st *st, int64_t t, int filter) {
  if (!st) return nullptr;
  for (int k = lower_bound(st, t); k < st->num_events; k++)
    if (passes(st, st->events[k], filter)) return st->events[k];
  return nullptr;
}

tide_event_st *auxTDGetPrevTSEvent(tide_station_st *st, int64_t t, int filter) {
  if (!st) return nullptr;
  // The first event at or after t + 1 has as its predecessor the last event at or before t. An
  // event exactly at t is thus found by this walk and by auxTDGetNextTSEvent alike.
  for (int k = lower_bound(st, t + 1) - 1; k >= 0; k--)
    if (passes(st, st->events[k], filter)) return st->events[k];
  return nullptr;
}

tide_event_st *auxTDGetFirstEvent(tide_station_st *st, int filter) {
  if (!st) return nullptr;
  for (int k = 0; k < st->num_events; k++)
    if (passes(st, st->events[k], filter)) return st->events[k];
  return nullptr;
}

tide_event_st *auxTDGetLastEvent(tide_station_st *st, int filter) {
  if (!st) return nullptr;
  for (int k = st->num_events - 1; k >= 0; k--)
    if (passes(st, st->events[k], filter)) return st->events[k];
  return nullptr;
}

// ---- Levels ----

static double display_of(const tide_station_st *st, double level) {
  const int u = st->harm.units;
  if (st->flags & TD_ST_TIDE) {
    if (u == TD_UNITS_FEET) return level * FEET2METRES;
    if (u == TD_UNITS_METRES) return level;
  } else if (st->flags & TD_ST_CURRENT) {
    // Squared knots carry the direction in their sign, so the root is taken of the magnitude and
    // the sign put back: -4 becomes -2. Levels inside the cache logic stay in the unconverted
    // unit; only this function's result is for display.
    if (u == TD_UNITS_KNOTS2) return level < 0 ? -sqrt(-level) : sqrt(level);
    if (u == TD_UNITS_KNOTS) return level;
  }
  return 0;
}

static double ref_level(tide_station_st *st, int64_t t) { return TDDerivative(&st->harm, t, 0) + st->harm.datum; }

// The level at t between two reference events a and b of a station with interpolated offsets:
// the reference curve mapped from the pair's reference levels onto their station levels.
static double interp_between(tide_station_st *st, int64_t ta, int64_t tb, const double level[2], const int64_t ref_time[2],
                             const double ref_lev[2], int64_t t) {
  // The fraction p of the station interval is carried over to the reference interval, and the
  // reference level there is scaled onto the station's range. With station times 0 and 20000,
  // reference times 1000 and 23000 and t = 5000, p is 0.25 and tr is 6500. If the curve reads 3
  // there, reference levels 1 and 5 and station levels 2 and 4 give 2 + 2 * 2 / 4 = 3. Equal
  // reference levels would divide by zero, hence the straight line below.
  const double p = tb != ta ? (double)(t - ta) / (double)(tb - ta) : 0.0;
  const double l0 = level[0], l1 = level[1], r0 = ref_lev[0], r1 = ref_lev[1];
  if (r0 != r1) {
    const int64_t tr = ref_time[0] + (int64_t)(p * (double)(ref_time[1] - ref_time[0]));
    const double v = ref_level(st, tr);
    return l0 + (v - r0) * (l1 - l0) / (r1 - r0);
  }
  return l0 + p * (l1 - l0);
}

static double interpolated_level(tide_station_st *st, int64_t t) {
  // The last pair is kept, so a run of calls along one stretch of the curve does not search the
  // cache each time. The interval is half open: at ival_end the next pair takes over.
  if (!((st->flags & TD_ST_INTERVAL) && st->ival_start <= t && t < st->ival_end)) {
    int64_t lo = t - 86400, hi = t + 86400;
    tide_event_st *a = nullptr, *b = nullptr;
    for (int tries = 0; tries < 3; tries++) {
      const tide_event_st *f = auxTDGetFirstEvent(st, TD_FILTER_REFERENCE);
      const tide_event_st *l = auxTDGetLastEvent(st, TD_FILTER_REFERENCE);
      // Each try widens the window by a day on the side where the cache has no reference event
      // beyond t, and fill() adds another day at both ends. If three tries yield no pair with
      // reference times, the level is 0.
      if (!f || f->time > t) lo -= 86400;
      if (!l || l->time <= t) hi += 86400;
      // While the cache is being filled the events around t are used as they are.
      if (!(st->flags & TD_ST_FILLING) && TDGetTideEvents(st, lo, hi) < 0) return 0.0;
      a = auxTDGetPrevTSEvent(st, t, TD_FILTER_REFERENCE);
      b = a ? auxTDGetNextEvent(st, a, TD_FILTER_REFERENCE) : nullptr;
      if ((a && b) || (st->flags & TD_ST_FILLING)) break;
    }
    if (!a || !b || a->ref_time == TD_TIME_NONE || b->ref_time == TD_TIME_NONE) return 0.0;
    // Values are copied rather than the event pointers, so the interval does not depend on the
    // lifetime of the events.
    st->ival_start = a->time, st->ival_end = b->time;
    st->ival_level[0] = a->level, st->ival_level[1] = b->level;
    st->ival_ref_time[0] = a->ref_time, st->ival_ref_time[1] = b->ref_time;
    st->ival_ref_level[0] = a->ref_level, st->ival_ref_level[1] = b->ref_level;
    st->flags |= TD_ST_INTERVAL;
  }
  return interp_between(st, st->ival_start, st->ival_end, st->ival_level, st->ival_ref_time, st->ival_ref_level, t);
}

// A nonzero plain skips the offset mapping and reads the reference curve at t, even for a station
// with interpolated offsets. The result is in the station's own unit; TDGetTideLevel converts it.
double intTDGetTideLevel(tide_station_st *st, int64_t t, int plain) {
  if (!st) return 0.0;
  if ((st->flags & TD_ST_INTERPOLATED) && !plain) return interpolated_level(st, t);
  return ref_level(st, t);
}

double TDGetTideLevel(tide_station_st *st, int64_t t) {
  if (!st) return 0.0;
  return display_of(st, intTDGetTideLevel(st, t, 0));
}

// ---- Root finding ----

int64_t auxTDFindZero(td_zero_fn fn, void *user, int64_t tl, int64_t tr) {
  // Newton steps guarded by bisection. The caller must supply a bracket with opposite signs at its
  // ends, which is not checked here. The result is an exact zero, or the right end of a bracket at
  // most 15 s long, so it may lie up to 15 s after the root.
  double fl, fr, d;
  fn(user, tl, &fl, &d);
  fn(user, tr, &fr, &d);
  if (tr - tl <= 15) return tr;
  // Flipping the sign makes the function g = s * f run from negative at tl to positive at tr, so
  // the loop handles only a rising root. The bracket keeps gl < 0 < gr throughout.
  const double s = fl > 0 ? -1.0 : 1.0;
  double gl = s * fl, gr = s * fr;
  int have_t = 0;
  int64_t t = 0;
  double gt = 0, dgt = 0, h = 0;
  while (tr - tl > 15) {
    // There is no derivative before the first midpoint, so the loop starts by bisecting. Later it
    // bisects whenever the last step left |g| above h, which after a Newton step means that |g|
    // was not at least halved.
    int bisect = !have_t || fabs(gt) > h;
    if (!bisect) {
      // True when the Newton step would reach or pass the end of the bracket, and also when the
      // slope is zero or negative, since the left side is positive. The division by dgt below
      // therefore sees a positive slope only.
      if (gt > 0) bisect = gt / (double)(t - tl) >= dgt;
      else bisect = -gt / (double)(tr - t) >= dgt;
    }
    if (!bisect) {
      const double q = -gt / dgt;
      int64_t step = (int64_t)llround(q);
      // Close to the root Newton would creep up from one side and the bracket would stay wide.
      // Stretching the step to 15 s carries it over: with g < 0 at t and q = 4, the step becomes
      // 15, g turns positive there, and the bracket is exactly 15 s long, which ends the loop.
      if (step > -15 && step < 15) step = gt < 0 ? 15 : -15;
      const int64_t nt = t + step;
      if (nt <= tl || nt >= tr) {
        bisect = 1;  // the rounding or the minimum step left the bracket
      } else {
        t = nt;
        h = fabs(gt) / 2;
      }
    }
    if (bisect) {
      t = tl + (tr - tl) / 2;
      h = gr > -gl ? gr : -gl;
    }
    double f, df;
    fn(user, t, &f, &df);
    have_t = 1;
    gt = s * f;
    if (gt == 0) return t;
    if (gt > 0) tr = t, gr = gt;
    else tl = t, gl = gt;
    dgt = s * df;
  }
  return tr;
}

// What the searches evaluate the curve with: the year tables over a long window, and the last few
// results (a search asks again for the ends the one before it found).
#define TD_MEMO 4
// State of one search, shared by the steps from one extremum to the next and the crossings between
// them. If use_table is set, it must be released with eval_free().
struct td_eval {
  tide_station_st *st;
  int use_table;
  int64_t from, to;  // the window the tables cover
  tide_year_table_st table;
  int64_t memo_t[TD_MEMO];
  double memo_d[TD_MEMO][3];
  int memo_next;
};

static void eval_init(td_eval *e, tide_station_st *st, int use_table, int64_t from, int64_t to) {
  memset(e, 0, sizeof(*e));
  e->st = st, e->use_table = use_table, e->from = from, e->to = to;
  // The cleared slots would otherwise match t = 0, a valid time, and return zeros for it.
  for (int k = 0; k < TD_MEMO; k++) e->memo_t[k] = INT64_MIN;
}

static void eval_free(td_eval *e) { intTDYearTableFree(&e->table); }

// Orders 0, 1 and 2 at t, as TDDerivatives012 gives them.
static void eval012(td_eval *e, int64_t t, double d[3]) {
  for (int k = 0; k < TD_MEMO; k++)
    if (e->memo_t[k] == t) {
      d[0] = e->memo_d[k][0], d[1] = e->memo_d[k][1], d[2] = e->memo_d[k][2];
      return;
    }
  int done = 0;
  if (e->use_table) {
    done = intTDYearTableSums(&e->table, t, d);
    // A year not tried yet: a table when the window holds enough of it.
    if (!done && !(t >= e->table.epoch && t < e->table.next_epoch) &&
        intTDYearTableInit(&e->table, &e->st->harm, t, e->from, e->to) == 0)
      done = intTDYearTableSums(&e->table, t, d);
  }
  if (!done) TDDerivatives012(&e->st->harm, t, d);
  const int k = e->memo_next;
  e->memo_next = (k + 1) % TD_MEMO;
  e->memo_t[k] = t;
  e->memo_d[k][0] = d[0], e->memo_d[k][1] = d[1], e->memo_d[k][2] = d[2];
}

// Passed as the user pointer of auxTDFindZero. The extremum function ignores target.
struct zero_ctx {
  td_eval *ev;
  double target;
};

// First derivative and its derivative: zero at an extremum.
static void auxTDMinMaxZero(void *user, int64_t t, double *f, double *df) {
  zero_ctx *c = (zero_ctx *)user;
  double d[3];
  eval012(c->ev, t, d);
  *f = d[1];
  *df = d[2];
}

// Level less target and its derivative: zero at a crossing.
static void auxTDLevelZero(void *user, int64_t t, double *f, double *df) {
  zero_ctx *c = (zero_ctx *)user;
  double d[3];
  eval012(c->ev, t, d);
  *f = d[0] + c->ev->st->harm.datum - c->target;
  *df = d[1];
}

// Longest step h after which the signed first derivative, now -a < 0 with slope b, cannot have
// reached zero: -a + b h + B3 h^2 / 2 < 0 for |third derivative| <= B3.
static double safe_step(double a, double b, double B3) {
  // The positive root of the quadratic is (q - b) / B3. For b > 0 that subtracts two nearly equal
  // numbers when a is small, so the equivalent 2a / (b + q) is used. With a = 4, B3 = 2 and b = 3,
  // q is 5 and h is 8 / 8 = 1; with b = -3, h is (5 + 3) / 2 = 4.
  const double q = sqrt(b * b + 2 * B3 * a);
  return b > 0 ? 2 * a / (b + q) : (q - b) / B3;
}

// Returns the first extremum after t as a new event owned by the caller, with its time still on
// the reference curve; auxTDFinishEvent() must follow. Null means no constituents, bounds that are
// not positive, no extremum within the search limit, or no memory.
static tide_event_st *next_min_max(td_eval *e, int64_t t) {
  tide_station_st *st = e->st;
  if (!st || st->harm.count == 0 || !(st->harm.bound[2] > 0) || !(st->harm.bound[3] > 0)) return nullptr;
  const int64_t limit = t + TD_SEARCH_LIMIT;
  tide_const_set_st *h = &st->harm;
  double d[3];
  // A slope of exactly zero does not tell which way the curve is heading, so the start moves on
  // until it does. This also steps off an extremum that the preceding search returned.
  eval012(e, t, d);
  while (d[1] == 0 && t < limit) t += 15, eval012(e, t, d);
  if (d[1] == 0) return nullptr;
  tide_event_st *ev = (tide_event_st *)calloc(1, sizeof(tide_event_st));
  if (!ev) return nullptr;
  ev->kind = (st->flags & TD_ST_TIDE) ? TD_ST_TIDE : TD_ST_CURRENT;
  double sign;
  // A falling curve leads to a low, a rising one to a high. The sign makes the slope negative up
  // to the extremum in both cases, so the loop below needs one test only.
  if (d[1] < 0) ev->type = TD_EV_LOW, sign = 1;
  else ev->type = TD_EV_HIGH, sign = -1;
  // Jump ahead in steps that the bound on the third derivative keeps short of the extremum; the
  // 15 s minimum steps over it once it is that near.
  int64_t t2;
  for (;;) {
    const double sd1 = sign * d[1], sd2 = sign * d[2];
    double j = safe_step(-sd1, sd2, h->bound[3]);
    // Written as a negation so that a NaN is capped to a day as well.
    if (!(j < 86400)) j = 86400;
    int64_t jump = (int64_t)j;
    if (jump < 15) jump = 15;
    t2 = t + jump;
    eval012(e, t2, d);
    while (d[1] == 0 && t2 < limit) t2 += 15, eval012(e, t2, d);
    if (t2 >= limit) {
      free(ev);
      return nullptr;
    }
    // While the slope keeps its sign, t follows. Once it has changed, t and t2 bracket the
    // extremum for the root finder.
    if (sign * d[1] < 0) {
      t = t2;
      continue;
    }
    break;
  }
  zero_ctx c = {e, 0};
  ev->time = auxTDFindZero(auxTDMinMaxZero, &c, t, t2);
  ev->ref_time = TD_TIME_NONE;
  return ev;
}

// With the year tables off nothing is allocated in e, so there is no eval_free() here.
tide_event_st *auxTDNextMinMax(tide_station_st *st, int64_t t) {
  td_eval e;
  eval_init(&e, st, 0, 0, 0);
  return next_min_max(&e, t);
}

// The two times may come in either order. TD_TIME_NONE means equal values at both ends or no
// change of sign; rising may have been written even then, so it counts only with a valid time.
static int64_t find_level_crossing(td_eval *e, int64_t t1, int64_t t2, int *rising, double target) {
  const int64_t tl = t1 < t2 ? t1 : t2, tr = t1 < t2 ? t2 : t1;
  zero_ctx c = {e, target};
  double fl, fr, d;
  auxTDLevelZero(&c, tl, &fl, &d);
  auxTDLevelZero(&c, tr, &fr, &d);
  if (fl == fr) return TD_TIME_NONE;
  // Ends 3 and -2 give up = 0 and are negated to -3 and 2, which passes the test below. Ends 1 and
  // 3 give up = 1 and fail it. An end exactly on the target is returned directly, without a
  // search.
  const int up = fl < 0 || fr > 0;
  if (rising) *rising = up;
  if (!up) fl = -fl, fr = -fr;
  if (fl == 0) return tl;
  if (fr == 0) return tr;
  if (!(fl < 0 && 0 < fr)) return TD_TIME_NONE;
  return auxTDFindZero(auxTDLevelZero, &c, tl, tr);
}

int64_t auxTDFindLevelCrossing(tide_station_st *st, int64_t t1, int64_t t2, int *rising, double target) {
  if (!st) return TD_TIME_NONE;
  td_eval e;
  eval_init(&e, st, 0, 0, 0);
  return find_level_crossing(&e, t1, t2, rising, target);
}

// ---- Finishing events ----

static void apply(tide_event_st *ev, double ref, int32_t dt, const tide_offset_st *o) {
  // A missing time offset counts as zero. The level is scaled first and then shifted.
  ev->time += dt == TD_OFFSET_NONE ? 0 : dt;
  ev->level = ref * o->level_multiply + o->level_add;
}

// Expects ev->time on the reference curve and, for a station with interpolated offsets, moves it
// to the station's own time. It must run once per event: a second call would add the offset again.
int auxTDFinishEvent(tide_station_st *st, tide_event_st *ev) {
  if (!st || !ev) return RC_BAD_ARGUMENT;
  if (is_sky(ev->type)) {
    ev->level = ev->ref_level = 0;
    ev->ref_time = TD_TIME_NONE;
    return 0;
  }
  const int interp = (st->flags & TD_ST_INTERPOLATED) != 0, current = (st->flags & TD_ST_CURRENT) != 0;
  const int type = ev->type;
  const int like_datum = type == TD_EV_DATUM_RISING || type == TD_EV_DATUM_FALLING ||
                         (type == TD_EV_SLACK_FLOOD && st->flood_begins == TD_OFFSET_NONE) ||
                         (type == TD_EV_SLACK_EBB && st->ebb_begins == TD_OFFSET_NONE);
  if (!interp || like_datum) {
    // Exactly one type bit from high to falling datum is accepted; the and with type - 1 rejects
    // combinations.
    if (type < TD_EV_HIGH || type > TD_EV_DATUM_FALLING || (type & (type - 1))) return RC_BAD_ARGUMENT;
    ev->ref_level = 0;
    ev->ref_time = TD_TIME_NONE;
    ev->level = intTDGetTideLevel(st, ev->time, 0);
  } else {
    const double ref = ref_level(st, ev->time);
    // Both reference values must be stored before apply() changes time and level, because later
    // interpolation maps through them.
    ev->ref_time = ev->time;
    ev->ref_level = ev->level = ref;
    switch (type) {
      case TD_EV_HIGH:
        // A flood maximum below zero is still water running in the ebb direction, so it takes the
        // ebb's offsets. The case below mirrors this for an ebb maximum above zero.
        if (current && ref < 0) apply(ev, ref, st->ebb_begins != TD_OFFSET_NONE ? st->ebb_begins : st->low.time, &st->low);
        else apply(ev, ref, st->high.time, &st->high);
        break;
      case TD_EV_LOW:
        if (current && ref > 0)
          apply(ev, ref, st->flood_begins != TD_OFFSET_NONE ? st->flood_begins : st->high.time, &st->high);
        else apply(ev, ref, st->low.time, &st->low);
        break;
      case TD_EV_SLACK_FLOOD: ev->time += st->flood_begins; break;
      case TD_EV_SLACK_EBB: ev->time += st->ebb_begins; break;
      default: return RC_BAD_ARGUMENT;
    }
  }
  ev->display_level = display_of(st, ev->level);
  return 0;
}

// ---- Producers ----

static tide_event_st *new_event(int kind, int type, int64_t t) {
  tide_event_st *ev = (tide_event_st *)calloc(1, sizeof(tide_event_st));
  if (ev) ev->kind = kind, ev->type = type, ev->time = t, ev->ref_time = TD_TIME_NONE;
  return ev;
}

static int reference_events(td_eval *e, int64_t from, int64_t to, int64_t start, int64_t end);

static int intTDGetTideReferenceEvents(tide_station_st *st, int64_t from, int64_t to) {
  const int interp = (st->flags & TD_ST_INTERPOLATED) != 0;
  // A station event happens at the reference time plus an offset between min and max, so the
  // reference window has to be wider. With from = 100000, to = 200000 and offsets from -600 to
  // 1800, the search covers 98200 to 200600.
  const int64_t start = from - (interp ? st->max_time_offset : 0), end = to - (interp ? st->min_time_offset : 0);
  if (start >= end) return 0;
  // The search runs a little past end, to the extremum after it.
  td_eval e;
  eval_init(&e, st, 1, start, end + 86400);
  const int rc = reference_events(&e, from, to, start, end);
  eval_free(&e);
  return rc;
}

// Walks from extremum to extremum and looks for a zero crossing in each stretch between them.
// Times a and rt stay on the reference curve, while from and to are station times and decide what
// is kept.
static int reference_events(td_eval *e, int64_t from, int64_t to, int64_t start, int64_t end) {
  tide_station_st *st = e->st;
  const int interp = (st->flags & TD_ST_INTERPOLATED) != 0, current = (st->flags & TD_ST_CURRENT) != 0;
  int64_t a = start;
  for (;;) {
    tide_event_st *ev = next_min_max(e, a);
    if (!ev) return st->harm.count == 0 ? 0 : RC_BAD_ARGUMENT;
    // Saved before finishing shifts ev->time; the next search and the crossing search need the
    // unshifted time.
    const int64_t rt = ev->time;
    auxTDFinishEvent(st, ev);
    tide_event_st *cross = nullptr;
    int want = 0, ctype = 0;
    if (current) {
      // The slack ahead of a flood maximum begins the flood, and the one ahead of an ebb maximum
      // begins the ebb. Where an interpolated station has no offset for it,
      // intTDGetTideInterpolatedEvents() supplies the slack later.
      const int32_t slack = ev->type == TD_EV_HIGH ? st->flood_begins : st->ebb_begins;
      want = !interp || slack != TD_OFFSET_NONE;
    } else {
      want = !interp;
    }
    if (want) {
      int rising = 0;
      const int64_t c = find_level_crossing(e, a, rt, &rising, 0.0);
      if (c != TD_TIME_NONE) {
        if (current) ctype = rising ? TD_EV_SLACK_FLOOD : TD_EV_SLACK_EBB;
        else ctype = rising ? TD_EV_DATUM_RISING : TD_EV_DATUM_FALLING;
        cross = new_event(current ? TD_ST_CURRENT : TD_ST_TIDE, ctype, c);
        if (!cross) {
          free(ev);
          return RC_NO_MEMORY;
        }
        auxTDFinishEvent(st, cross);
      }
    }
    int rc = insert_in(st, ev, from, to);
    // insert_in() has already freed ev on failure, so only the crossing remains to be released. A
    // positive result merely means the event was dropped.
    if (rc < 0) {
      free(cross);
      return rc;
    }
    if (cross && (rc = insert_in(st, cross, from, to)) < 0) return rc;
    // Tested after inserting, so the stretch that runs across end still yields its crossing.
    if (rt > end) return 0;
    a = rt;
  }
}

// Adds the crossings that the reference pass left out, by finding where the interpolated curve
// between two neighbouring reference events passes zero. It reads those events from the cache, so
// they must be there first.
static int intTDGetTideInterpolatedEvents(tide_station_st *st, int64_t from, int64_t to) {
  if (!(st->flags & TD_ST_INTERPOLATED)) return 0;
  const int current = (st->flags & TD_ST_CURRENT) != 0;
  if (current && st->flood_begins != TD_OFFSET_NONE && st->ebb_begins != TD_OFFSET_NONE) return 0;
  // Starting from the event before the window catches a crossing between it and the first event
  // inside.
  tide_event_st *e = auxTDGetPrevTSEvent(st, from, TD_FILTER_REFERENCE);
  if (!e) e = auxTDGetNextTSEvent(st, from, TD_FILTER_REFERENCE);
  // Collected first: inserting moves the cache under the walk.
  tide_event_st **made = nullptr;
  int nmade = 0, cap = 0, rc = 0;
  while (e && e->time <= to) {
    tide_event_st *next = auxTDGetNextEvent(st, e, TD_FILTER_REFERENCE);
    if (!next) break;
    int use;
    if (current)
      use = ((e->type == TD_EV_HIGH && st->ebb_begins == TD_OFFSET_NONE) ||
             (e->type == TD_EV_LOW && st->flood_begins == TD_OFFSET_NONE)) &&
            e->level != next->level;
    else
      use = (e->level > 0 && next->level < 0) || (e->level < 0 && next->level > 0);
    if (use && e->ref_time != TD_TIME_NONE && next->ref_time != TD_TIME_NONE) {
      // Inverts the level mapping: r is the reference level that becomes 0 at the station. Station
      // levels 2 and -1 with reference levels 5 and -1 give (-2) * (-6) / (-3) + 5 = 1.
      const double r = (0 - e->level) * (next->ref_level - e->ref_level) / (next->level - e->level) + e->ref_level;
      int rising = 0;
      const int64_t c = auxTDFindLevelCrossing(st, e->ref_time, next->ref_time, &rising, r);
      if (c != TD_TIME_NONE && next->ref_time != e->ref_time) {
        // The crossing keeps its fraction of the interval when moved from reference time to
        // station time, the reverse of what interp_between() does.
        const int64_t t = e->time + (int64_t)((double)(c - e->ref_time) / (double)(next->ref_time - e->ref_time) *
                                              (double)(next->time - e->time));
        tide_event_st *ev = new_event(current ? TD_ST_CURRENT : TD_ST_TIDE,
                                      current ? (rising ? TD_EV_SLACK_FLOOD : TD_EV_SLACK_EBB)
                                              : (rising ? TD_EV_DATUM_RISING : TD_EV_DATUM_FALLING),
                                      t);
        if (!ev) {
          rc = RC_NO_MEMORY;
          break;
        }
        // The interpolated level between the pair (the cache is not consulted while it grows).
        const double lv[2] = {e->level, next->level}, rl[2] = {e->ref_level, next->ref_level};
        const int64_t rt[2] = {e->ref_time, next->ref_time};
        ev->level = interp_between(st, e->time, next->time, lv, rt, rl, t);
        ev->display_level = display_of(st, ev->level);
        if (nmade == cap) {
          cap = cap ? cap * 2 : 64;
          tide_event_st **g = (tide_event_st **)realloc(made, cap * sizeof(*g));
          if (!g) {
            free(ev);
            rc = RC_NO_MEMORY;
            break;
          }
          made = g;
        }
        made[nmade++] = ev;
      }
    }
    e = next;
  }
  // Inserting hands each event to the cache. After an error, here or in the walk above, the
  // remaining ones are freed instead.
  for (int i = 0; i < nmade; i++) {
    if (rc < 0) {
      free(made[i]);
      continue;
    }
    const int r = insert_in(st, made[i], from, to);
    if (r < 0) rc = r;
  }
  free(made);
  return rc;
}

static int intTDGetSkyEvents(tide_station_st *st, int64_t from, int64_t to) {
  for (int body = SKY_SUN; body <= SKY_MOON; body++) {
    int64_t t = from;
    for (;;) {
      int rising = 0;
      const int64_t e = intSKYGetNextEvent(t, &rising, body, st->lon, st->lat, to);
      // Unlike the tide events, one exactly at to is left out. The last test ends the loop if the
      // search does not advance.
      if (e == TD_TIME_NONE || e >= to || e <= t) break;
      if (e >= from) {
        const int type = body == SKY_SUN ? (rising ? TD_EV_SUNRISE : TD_EV_SUNSET)
                                         : (rising ? TD_EV_MOONRISE : TD_EV_MOONSET);
        tide_event_st *ev = new_event(0, type, e);
        if (!ev) return RC_NO_MEMORY;
        if (body == SKY_MOON) ev->moon_phase = SKYMoonPhase(e);
        auxTDFinishEvent(st, ev);
        const int rc = insert_event(st, ev);
        if (rc < 0) return rc;
      }
      t = e;
    }
  }
  return 0;
}

static int compute(tide_station_st *st, int64_t from, int64_t to) {
  // The order matters: the interpolated pass needs the reference events in the cache, and because
  // the first event keeps its second, a tide event wins over a sun or moon event at the same time.
  int rc = intTDGetTideReferenceEvents(st, from, to);
  if (rc >= 0) rc = intTDGetTideInterpolatedEvents(st, from, to);
  if (rc >= 0) rc = intTDGetSkyEvents(st, from, to);
  return rc < 0 ? rc : 0;
}

static int fill(tide_station_st *st, int64_t from, int64_t to);

// The flag makes a nested call fail instead of changing the cache during a fill, and
// interpolated_level() checks it to work with what is there. Events may be freed here, so pointers
// from earlier walks must be fetched again.
int TDGetTideEvents(tide_station_st *st, int64_t from, int64_t to) {
  if (!st) return RC_BAD_ARGUMENT;
  if (st->flags & TD_ST_FILLING) return RC_BAD_ARGUMENT;  // no filling from inside a fill
  st->flags |= TD_ST_FILLING;
  const int rc = fill(st, from, to);
  st->flags &= ~TD_ST_FILLING;
  return rc;
}

static int fill(tide_station_st *st, int64_t from, int64_t to) {
  int64_t f, t;
  // An open start continues from just before the last cached event, an open end stops just after
  // the first. With an empty cache there is nothing to anchor to and the request is refused. Given
  // ends are widened by a day each.
  if (from == TD_TIME_NONE) f = st->last_event_time == TD_TIME_NONE ? TD_TIME_NONE : st->last_event_time - 60;
  else f = from - 86400;
  if (to == TD_TIME_NONE) t = st->first_event_time == TD_TIME_NONE ? TD_TIME_NONE : st->first_event_time + 60;
  else t = to + 86400;
  if (f == TD_TIME_NONE || t == TD_TIME_NONE || f >= t) return RC_BAD_ARGUMENT;
  // A window of more than a few years is no request a sailor makes; it would only cost time.
  if (t - f > 3700LL * 86400) return RC_BAD_ARGUMENT;
  const tide_event_st *F = auxTDGetFirstEvent(st, TD_FILTER_REFERENCE);
  const tide_event_st *L = auxTDGetLastEvent(st, TD_FILTER_REFERENCE);
  if (!F || !L) return compute(st, f, t);
  // Copied because F and L dangle once TDFreeEvents() has run.
  const int64_t Ft = F->time, Lt = L->time;
  // The first term places f before, within or after the cached reference events, the second does
  // so for t. A start before them and an end among them give 16 + 2 = 18, so only the front is
  // computed. As f < t and Ft <= Lt, the sums 33, 65 and 66 cannot occur.
  const int cls = (f < Ft ? 16 : f <= Lt ? 32 : 64) + (t < Ft ? 1 : t <= Lt ? 2 : 4);
  switch (cls) {
    case 17:
      // A gap shorter than a week is filled so that the cache stays continuous; from seven days on
      // it is cheaper to drop the old events and start afresh.
      if (Ft - t > 604799) {
        TDFreeEvents(st);
        return compute(st, f, t);
      }
      // Stopping a minute short avoids finding the first cached event again: a new search can land
      // some seconds away from it, and only an identical second counts as a duplicate. The minute
      // after Lt serves the same purpose.
      return compute(st, f, Ft - 60);
    case 18: return compute(st, f, Ft - 60);
    case 20: return compute(st, f, t);
    case 34: return 0;
    case 36: return compute(st, Lt + 60, t);
    case 68:
      if (f - Lt > 604799) {
        TDFreeEvents(st);
        return compute(st, f, t);
      }
      return compute(st, Lt + 60, t);
    default: return RC_BAD_ARGUMENT;
  }
}
