// Harmonic tide prediction: unit codes, offsets, a station's constituents and the level with its derivatives at any UTC time.
#include <initializer_list>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <tcd.h>

#include "base/gtime.h"
#include "base/rc.h"
#include "tides/tide.h"

// The two factors are reciprocals of each other (1 / 3.2808 = 0.304803706...), so a level taken to
// the other unit and back returns unchanged apart from rounding. Change them together.
#define FEET2METRES 0.30480370641307
#define METRES2FEET 3.2808

// Limits of what a database may hold; beyond them a record is malformed.
#define TD_MAX_SPEED_DEG_H 3600.0  // one turn in six minutes
// Node factors scale a constituent's amplitude for one year, so this also caps how far a single
// year can enlarge a term: at most 10 times the stored amplitude.
#define TD_MAX_NODE_FACTOR 10.0
#define TD_MAX_ANGLE 1.0e4
#define TD_MAX_AMPLITUDE 1.0e4

// Returns the unit code used throughout: 1 feet, 2 metres, 3 knots, 4 knots squared, 0 for unknown
// text and -1 for null. Only the start of the text is compared, ignoring case, and a 2 anywhere
// after a knots prefix selects the squared unit: "knots^2" gives 4, "kt" gives 3. The last metre
// test accepts whatever begins with m.
int auxTDGetUnits(const char *text) {
  if (!text) return -1;
  if (!strncasecmp(text, "knot", 4) || !strncasecmp(text, "kt", 2)) return strchr(text, '2') ? 4 : 3;
  if (!strncasecmp(text, "feet", 4) || !strncasecmp(text, "ft", 2)) return 1;
  if (!strncasecmp(text, "meter", 5) || !strncasecmp(text, "metre", 5) || !strncasecmp(text, "m", 1)) return 2;
  return 0;
}

// The marker for a missing offset is passed on as the marker in seconds, so it must be tested
// before the arithmetic. Division truncates toward zero and the remainder keeps the sign, so
// negative offsets work too: 130 gives 3600 + 1800 = 5400 and -130 gives -5400.
int32_t auxTDHHMM2Sec(int32_t hhmm) {
  if (hhmm == TD_HHMM_NONE) return TD_OFFSET_NONE;
  return (hhmm / 100) * 3600 + (hhmm % 100) * 60;
}

// Converts within one kind of quantity, feet with metres or knots with knots squared; a mixed pair
// such as feet to knots is refused and *out stays as it was. Squaring and rooting keep the sign,
// which is the direction of the current: -3 knots becomes -9 and returns to -3.
int auxTDUnitConvert(int from, double *out, int to, double value) {
  if (!out) return RC_BAD_ARGUMENT;
  // Equal codes come first, so even an unknown unit converts to itself.
  if (from == to) {
    *out = value;
  } else if (from == 1 && to == 2) {
    *out = value * FEET2METRES;
  } else if (from == 2 && to == 1) {
    *out = value * METRES2FEET;
  } else if (from == 3 && to == 4) {
    *out = value * fabs(value);
  } else if (from == 4 && to == 3) {
    *out = value < 0 ? -sqrt(-value) : sqrt(value);
  } else {
    return RC_BAD_ARGUMENT;
  }
  return 0;
}

// Sets the neutral offset: no delay, nothing added, a factor of one. The units field is left
// alone, so the caller must set it before auxTDSetOfftUnits reads it.
void auxTDOfftInit(tide_offset_st *offset) {
  if (!offset) return;
  offset->time = 0;
  offset->level_add = 0.0;
  offset->level_multiply = 1.0;
}

// Only level_add carries a unit; time is in seconds and level_multiply is a plain ratio. The
// result goes through a local, so a refused conversion leaves the offset whole, with its old value
// and old unit.
int auxTDSetOfftUnits(tide_offset_st *offset, int units) {
  if (!offset) return RC_BAD_ARGUMENT;
  double v;
  if (auxTDUnitConvert(offset->units, &v, units, offset->level_add)) return RC_BAD_ARGUMENT;
  offset->level_add = v;
  offset->units = units;
  return 0;
}

// Reduces a high and low pair to a single offset where one shift describes the whole curve; such
// an offset has the form TDSetupConst takes as its simple argument. RC_NOTHING means the pair has
// to stay a pair, and *out is then not written.
int auxTDOfftHard2EZ(const tide_offset_pair_st *pair, tide_offset_st *out) {
  if (!pair || !out) return RC_BAD_ARGUMENT;
  const tide_offset_st &lo = pair->low, &hi = pair->high;
  if (lo.time != hi.time || lo.level_add != hi.level_add || lo.level_multiply != hi.level_multiply ||
      lo.units != hi.units)
    return RC_NOTHING;
  // Slack is where the speed crosses zero, and adding to the level moves that crossing by an
  // amount that varies. A given slack time therefore fits only if it equals the common time and
  // nothing is added: high.time 1800 with flood_begins 1800 passes, with flood_begins 1200 it does
  // not.
  for (const int32_t slack : {pair->flood_begins, pair->ebb_begins})
    if (slack != TD_OFFSET_NONE && (slack != hi.time || hi.level_add != 0)) return RC_NOTHING;
  *out = hi;
  return 0;
}

// ---- Calendar arithmetic in UTC (proleptic Gregorian) ----

static int64_t year_start(int64_t y) { return misc_days_from_civil(y, 1, 1) * 86400; }

// Calendar year of a UTC time, found by integer arithmetic on years that begin in March, so that
// the leap day is the last day of its year. For t = 0 the shifted day is 719468, era 4, year of
// era 369, day 306 and month 1, giving 369 + 1600 + 1 = 1970.
static int64_t year_of(int64_t t) {
  // Rounds down for times before 1970 as well: t = -1 is day -1, where plain division would give
  // day 0 and so the wrong year.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  days += 719468;
  // An era is 400 years or 146097 days, after which the calendar repeats; the adjustment makes
  // this division round down for negative days too.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  return yoe + era * 400 + (m <= 2);
}

// ---- Constituents ----

static int finite_in(double v, double lo, double hi) { return isfinite(v) && v >= lo && v <= hi; }

// Fills one constituent from the library's tables for that index. The struct must come in zeroed,
// and on failure the arrays allocated so far stay attached to it: the caller releases them, as
// TDSetupConst does through TDFreeConstSet. The library's tables must hold at least num_years
// entries, since their length is not checked here.
int auxTDSetConst(tide_const_st *c, int index, int first_year, int num_years, double amplitude, double epoch) {
  if (!c || index < 0 || num_years <= 0) return RC_BAD_ARGUMENT;
  const double speed = get_speed(index);
  // NaN and infinity fail these tests as well, so they cannot spread into the sums.
  if (!finite_in(speed, 0.0, TD_MAX_SPEED_DEG_H) || !finite_in(amplitude, 0.0, TD_MAX_AMPLITUDE) ||
      !finite_in(epoch, -TD_MAX_ANGLE, TD_MAX_ANGLE))
    return RC_MALFORMED;
  const float *nf = get_node_factors(index), *eq = get_equilibriums(index);
  if (!nf || !eq) return RC_MALFORMED;
  c->node_factors = (double *)calloc(num_years, sizeof(double));
  c->equilibria = (double *)calloc(num_years, sizeof(double));
  if (!c->node_factors || !c->equilibria) return RC_NO_MEMORY;
  for (int y = 0; y < num_years; y++) {
    if (!finite_in(nf[y], 0.0, TD_MAX_NODE_FACTOR) || !finite_in(eq[y], -TD_MAX_ANGLE, TD_MAX_ANGLE))
      return RC_MALFORMED;
    c->node_factors[y] = nf[y];
    c->equilibria[y] = eq[y] * M_PI / 180.0;
  }
  c->first_year = first_year;
  c->num_years = num_years;
  c->last_year = first_year + num_years - 1;
  // Degrees per hour become radians per second: pi / 180 / 3600 = pi / 648000. A speed of 30
  // degrees per hour gives 1.4544e-4, one turn in 43200 seconds.
  c->speed = speed * M_PI / 648000.0;
  c->amplitude = amplitude;
  // The epoch is a lag, hence the minus sign: the full angle is speed x seconds + equilibrium -
  // epoch.
  c->phase = -epoch * M_PI / 180.0;
  return 0;
}

// Releases all arrays and zeroes the set, so a second call does no harm and year 0 again means
// that no year is loaded. The set must have been zeroed or set up before, as its pointers are
// freed as they stand.
int TDFreeConstSet(tide_const_set_st *set) {
  if (!set) return RC_BAD_ARGUMENT;
  for (int i = 0; set->consts && i < set->count; i++) {
    free(set->consts[i].node_factors);
    free(set->consts[i].equilibria);
  }
  free(set->consts);
  free(set->amp_year);
  free(set->arg_year);
  free(set->speeds);
  memset(set, 0, sizeof(*set));
  return 0;
}

// Builds a set from a record's amplitudes and epochs, keeping only constituents with a positive
// amplitude and folding the simple offset into them, so later sums need no offset step. Refused
// arguments leave the old set untouched; any failure after the release below leaves an empty one.
// No year is loaded yet: the derivative functions do that on demand.
int TDSetupConst(tide_const_set_st *set, int first_year, int num_years, int nconst, const float *amplitudes,
                 const float *epochs, double datum_offset, const tide_offset_st *simple, int units) {
  if (!set || !amplitudes || !epochs || !simple || nconst < 0 || nconst > MAX_CONSTITUENTS) return RC_BAD_ARGUMENT;
  if (num_years <= 0 || num_years > 10000 || !isfinite(datum_offset) || !isfinite(simple->level_add) ||
      !isfinite(simple->level_multiply))
    return RC_MALFORMED;
  TDFreeConstSet(set);
  int count = 0;
  for (int i = 0; i < nconst; i++) {
    if (!isfinite(amplitudes[i])) return RC_MALFORMED;
    if (amplitudes[i] > 0) count++;
  }
  // No positive amplitude is a valid case: the arrays stay null, the level is the datum alone and
  // the derivative functions return 0.
  if (count > 0) {
    set->consts = (tide_const_st *)calloc(count, sizeof(tide_const_st));
    set->amp_year = (double *)calloc(count, sizeof(double));
    set->arg_year = (double *)calloc(count, sizeof(double));
    set->speeds = (double *)calloc(count, sizeof(double));
    if (!set->consts || !set->amp_year || !set->arg_year || !set->speeds) {
      TDFreeConstSet(set);
      return RC_NO_MEMORY;
    }
  }
  // The count must be stored before the constituents are filled, because TDFreeConstSet walks by
  // it when one of them fails. Slots not reached yet are zero from calloc, so freeing them is
  // harmless.
  set->count = count;
  set->first_year = first_year;
  set->num_years = num_years;
  set->last_year = first_year + num_years - 1;
  set->units = units;
  for (int i = 0, k = 0; i < nconst; i++) {
    // This must select exactly what the counting loop selected, or k would run past the arrays.
    // The index i, not k, identifies the constituent in the library.
    if (!(amplitudes[i] > 0)) continue;
    int rc = auxTDSetConst(&set->consts[k++], i, first_year, num_years, amplitudes[i], epochs[i]);
    if (rc) {
      TDFreeConstSet(set);
      return rc;
    }
  }
  // The factor applies to the whole level, the addition only once, so it goes into the datum and
  // not into the amplitudes. With datum 2.0, factor 1.5 and addition 0.3 the new datum is 3.3.
  set->datum = datum_offset * simple->level_multiply + simple->level_add;
  for (int i = 0; i < count; i++) {
    tide_const_st *c = &set->consts[i];
    c->amplitude *= simple->level_multiply;
    // Delaying the curve by time seconds replaces s by s - time, which takes speed x time off the
    // phase. A time of 1800 puts each high water half an hour later.
    c->phase -= c->speed * simple->time;
    // The speeds are repeated in an array of their own so that the vector loops read them side by
    // side.
    set->speeds[i] = c->speed;
  }
  // Bounds the level and its first three derivatives. As a cosine never exceeds one, the sum of
  // amplitude x speed^n limits order n when the amplitudes are not negative; the largest such sum
  // over all years is kept. The bounds carry a tenth on top, max_amp does not.
  for (int n = 0; n < 4; n++) {
    double best = 0;
    for (int y = 0; y < num_years; y++) {
      double sum = 0;
      for (int i = 0; i < count; i++) sum += set->consts[i].amplitude * set->consts[i].node_factors[y] * pow(set->consts[i].speed, n);
      if (sum > best) best = sum;
    }
    if (n == 0) set->max_amp = best;
    set->bound[n] = 1.1 * best;
  }
  return 0;
}

// Loads one year: folds its node factors and equilibria into amp_year and arg_year, which the sums
// then read with seconds counted from epoch. This changes the set, so even evaluating a level
// writes to it and two threads must not share one set without a lock.
int intTDConstSetYear(tide_const_set_st *set, int year) {
  if (!set) return RC_BAD_ARGUMENT;
  if (year < set->first_year || year > set->last_year) return RC_MALFORMED;
  const int k = year - set->first_year;
  for (int i = 0; i < set->count; i++) {
    set->amp_year[i] = set->consts[i].amplitude * set->consts[i].node_factors[k];
    set->arg_year[i] = set->consts[i].phase + set->consts[i].equilibria[k];
  }
  set->year = year;
  set->epoch = year_start(year);
  set->next_epoch = year_start(year + 1);
  return 0;
}

// amp x cos(speed x s + arg), no branches: reduction by multiples of pi/2 and the classic kernel
// polynomials on [-pi/4, pi/4]; about 1e-15 relative for |x| below 1e8 (a constituent's angle over a
// year stays below 1e6). The multiple is floor(y + 0.5), that is the nearest integer less one where
// that lies above (adding and taking away 1.5 * 2^52 rounds to nearest).
// sn, cs := the sine and cosine of r, |r| <= pi / 4, by the kernel polynomials.
#define TD_SIN_COS                                                                                 \
  const double z = r * r;                                                                          \
  const double sn = r + r * z * (-1.66666666666666324348e-01 + z * (8.33333333332248946124e-03 +   \
                    z * (-1.98412698298579493134e-04 + z * (2.75573137070700676789e-06 +           \
                    z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));        \
  const double cs = 1.0 - 0.5 * z + z * z * (4.16666666666666019037e-02 +                          \
                    z * (-1.38888888888741095749e-03 + z * (2.48015872894767294178e-05 +           \
                    z * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 +           \
                    z * -1.13596475577881948265e-11)))));

// Near this size doubles are whole numbers apart, so the addition itself drops the fraction. It
// relies on rounding to nearest and on the compiler not reordering the operations; options such as
// -ffast-math could cancel the pair and break the reduction.
#define TD_ROUND 6755399441055744.0
// Also the size of the stack buffer in intTDDerivative, so a call to terms0 from there may not
// pass more terms than this.
#define TD_TERMS_CHUNK 64
// Pi/2 is subtracted in two parts so that the digits lost in the first product are restored by the
// second. For x = 3: y = 2.41, k = 2, r = -0.1416 and q = 2, so the result is -cos(r) = -0.98999.
// For k = 3, q is -1 and the sine is taken unsigned.
#define TD_TERMS0_BODY                                                                             \
  _Pragma("omp simd") for (int i = 0; i < m; i++) {                                                \
    const double x = sp[i] * s + arg[i];                                                           \
    const double y = x * 0.63661977236758134308 + 0.5;                                             \
    double k = (y + TD_ROUND) - TD_ROUND;                                                          \
    k -= (double)__builtin_isgreater(k, y); /* quiet: no control flow */                           \
    const double r = (x - k * 1.57079632673412561417e+00) - k * 6.07710050650619224932e-11;        \
    TD_SIN_COS                                                                                     \
    const double q = k - 4.0 * ((k * 0.25 + TD_ROUND) - TD_ROUND); /* quadrant, -2 to 2 */         \
    /* cs, -sn, -cs or sn by quadrant, picked and signed on the bits (a select of values */        \
    /* computed in one branch only would stop the vector loop) */                                  \
    uint64_t cb, sb;                                                                               \
    memcpy(&cb, &cs, 8), memcpy(&sb, &sn, 8);                                                      \
    const uint64_t odd = -(uint64_t)((q == 1.0) | (q == -1.0));                                    \
    const uint64_t neg = (uint64_t)((q == 1.0) | (q == 2.0) | (q == -2.0)) << 63;                  \
    const uint64_t vb = ((sb & odd) | (cb & ~odd)) ^ neg;                                          \
    double cv;                                                                                     \
    memcpy(&cv, &vb, 8);                                                                           \
    term[i] = amp[i] * cv;                                                                         \
  }

static void terms0_plain(const double *amp, const double *arg, const double *sp, int m, double s, double *term) {
  TD_TERMS0_BODY
}

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The same body compiled for AVX2. It may run only after the processor check in terms0, since
// other machines would stop on an illegal instruction.
__attribute__((target("avx2"))) static void terms0_wide(const double *amp, const double *arg, const double *sp, int m,
                                                        double s, double *term) {
  TD_TERMS0_BODY
}
#endif

static void terms0(const double *amp, const double *arg, const double *sp, int m, double s, double *term) {
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  static const int wide = __builtin_cpu_supports("avx2");
  if (wide) return terms0_wide(amp, arg, sp, m, s, term);
#endif
  terms0_plain(amp, arg, sp, m, s, term);
}

// The nth time derivative of the loaded year's harmonic sum, s seconds after its epoch, without
// the datum. A year must have been loaded with intTDConstSetYear. Each differentiation brings out
// a factor of speed and turns the cosine by a quarter, which gives the signs below; results are
// per second to the power n.
double intTDDerivative(const tide_const_set_st *set, double s, int n) {
  const double *amp = set->amp_year, *arg = set->arg_year, *sp = set->speeds;
  const int count = set->count;
  double sum = 0;
  switch (n) {
    case 0:
      // The terms in vector lanes, summed in order as a plain loop would.
      for (int i0 = 0; i0 < count; i0 += TD_TERMS_CHUNK) {
        // The last chunk takes the remainder: 150 constituents run as 64, 64 and 22.
        const int m = count - i0 < TD_TERMS_CHUNK ? count - i0 : TD_TERMS_CHUNK;
        double term[TD_TERMS_CHUNK];
        terms0(amp + i0, arg + i0, sp + i0, m, s, term);
        for (int i = 0; i < m; i++) sum += term[i];
      }
      break;
    case 1:
      for (int i = 0; i < count; i++) sum -= amp[i] * sp[i] * sin(sp[i] * s + arg[i]);
      break;
    case 2:
      for (int i = 0; i < count; i++) sum -= amp[i] * sp[i] * sp[i] * cos(sp[i] * s + arg[i]);
      break;
    case 3:
      for (int i = 0; i < count; i++) sum += amp[i] * sp[i] * sp[i] * sp[i] * sin(sp[i] * s + arg[i]);
      break;
    // The general form of the cases above: the nth derivative of cos(x) is cos(x + n pi / 2),
    // times speed^n.
    default:
      for (int i = 0; i < count; i++) sum += amp[i] * pow(sp[i], n) * cos(sp[i] * s + n * M_PI / 2 + arg[i]);
  }
  return sum;
}

// A smooth step from 0 at x = -1 to 1 at x = 1, through 0.5 at x = 0, and its first two
// derivatives by x. Both derivatives vanish at the ends, so the blended curve joins the plain
// years without a jump in level, slope or curvature. Beyond the ends the step is constant.
double intTDBlendWeight(int order, double x) {
  if (fabs(x) >= 1) return order == 0 ? (x > 0 ? 1.0 : 0.0) : 0.0;
  const double x2 = x * x;
  switch (order) {
    case 0: return 0.5 + (x / 16) * (15 - 10 * x2 + 3 * x2 * x2);
    case 1: return (15.0 / 16) * (x2 - 1) * (x2 - 1);
    case 2: return (15.0 / 4) * (x2 * x - x);
    default: return 0;
  }
}

// Blends years y and y + 1 at t with parameter x (-1 all y, +1 all y + 1).
static double blend_tide(tide_const_set_st *set, int64_t t, int y, double x, int n) {
  // Room for orders 0 to 2, so n must not exceed 2; TDDerivative checks this before calling.
  double L[3], R[3];
  // Loading a year recomputes every constituent, so starting with the loaded one saves a load.
  // Afterwards the other year is the loaded one, and set->epoch has moved with it.
  const int first = set->year == y + 1 ? y + 1 : y;  // the loaded one first
  for (int pass = 0; pass < 2; pass++) {
    const int yy = pass == 0 ? first : (first == y ? y + 1 : y);
    if (set->year != yy) intTDConstSetYear(set, yy);
    double *out = yy == y ? L : R;
    // Each year counts from its own epoch, so the seconds may run past the end of year y or be
    // negative for year y + 1.
    for (int k = 0; k <= n; k++) out[k] = intTDDerivative(set, (double)(t - set->epoch), k);
  }
  static const double binom[3][3] = {{1, 0, 0}, {1, 1, 0}, {1, 2, 1}};
  // The blend is L + w (R - L), differentiated by the product rule. As x is time / 3600, each
  // derivative of w brings a division by 3600. For n = 1 this is L' + w (R' - L') + w' / 3600 (R -
  // L).
  double r = L[n];
  for (int k = 0; k <= n; k++) r += binom[n][k] * intTDBlendWeight(k, x) / pow(3600.0, k) * (R[n - k] - L[n - k]);
  return r;
}

// The sums of orders 0 to 2 of the loaded year at s seconds after its epoch, from one sine and
// cosine per constituent.
// The three sums in one pass, written without branches so that the compiler runs several
// constituents per instruction; the same kernel polynomials as TD_TERMS0_BODY. Adding and taking
// away 1.5 * 2^52 rounds to the nearest integer.
#define TD_SUMS012_BODY                                                                            \
  double d0 = 0, d1 = 0, d2 = 0;                                                                   \
  _Pragma("omp simd reduction(+ : d0, d1, d2)") for (int i = 0; i < count; i++) {                 \
    const double w = sp[i], x = w * s + arg[i];                                                    \
    const double k = (x * 0.63661977236758134308 + TD_ROUND) - TD_ROUND;                            \
    const double r = (x - k * 1.57079632673412561417e+00) - k * 6.07710050650619224932e-11;        \
    TD_SIN_COS                                                                                     \
    const double q = k - 4.0 * ((k * 0.25 + TD_ROUND) - TD_ROUND); /* quadrant, -2 to 2 */          \
    const bool odd = (q == 1.0) | (q == -1.0);                                                     \
    double sv = odd ? cs : sn, cv = odd ? sn : cs;                                                 \
    sv = ((q == 2.0) | (q == -2.0) | (q == -1.0)) ? -sv : sv;                                      \
    cv = ((q == 1.0) | (q == 2.0) | (q == -2.0)) ? -cv : cv;                                       \
    const double a = amp[i];                                                                       \
    d0 += a * cv;                                                                                  \
    d1 -= a * w * sv;                                                                              \
    d2 -= a * w * w * cv;                                                                          \
  }                                                                                                \
  out[0] = d0, out[1] = d1, out[2] = d2;

// Gives the same three sums as cases 0 to 2 of intTDDerivative, with the sine and cosine of each
// angle computed once: order 1 takes -a w sin, order 2 takes -a w^2 cos.
static void sums012_plain(const double *amp, const double *arg, const double *sp, int count, double s,
                          double out[3]) {
  TD_SUMS012_BODY
}

#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TD_SUMS012_WIDE 1
// Four constituents at a time where the processor has the wide registers (no fused multiply-add,
// so every machine gets the same figures).
__attribute__((target("avx2"))) static void sums012_wide(const double *amp, const double *arg, const double *sp,
                                                         int count, double s, double out[3]) {
  TD_SUMS012_BODY
}
#endif

// Works on the loaded year and blends nothing, so the caller must keep to times more than an hour
// from the year's ends, as TDDerivatives012 does.
static void sums012(const tide_const_set_st *set, double s, double out[3]) {
#ifdef TD_SUMS012_WIDE
  static const int wide = __builtin_cpu_supports("avx2");
  if (wide) return sums012_wide(set->amp_year, set->arg_year, set->speeds, set->count, s, out);
#endif
  sums012_plain(set->amp_year, set->arg_year, set->speeds, set->count, s, out);
}

// ---- The year table ----

// Cosines and sines of x[0 .. n): the kernel of the sums, without the sums.
#define TD_SINCOS_BODY                                                                             \
  _Pragma("omp simd") for (int i = 0; i < n; i++) {                                                \
    const double xi = x[i];                                                                        \
    const double k = (xi * 0.63661977236758134308 + TD_ROUND) - TD_ROUND;                          \
    const double r = (xi - k * 1.57079632673412561417e+00) - k * 6.07710050650619224932e-11;       \
    TD_SIN_COS                                                                                     \
    const double q = k - 4.0 * ((k * 0.25 + TD_ROUND) - TD_ROUND);                                 \
    const bool odd = (q == 1.0) | (q == -1.0);                                                     \
    double sv = odd ? cs : sn, cv = odd ? sn : cs;                                                 \
    sv = ((q == 2.0) | (q == -2.0) | (q == -1.0)) ? -sv : sv;                                      \
    cv = ((q == 1.0) | (q == 2.0) | (q == -2.0)) ? -cv : cv;                                       \
    c[i] = cv, s[i] = sv;                                                                          \
  }

// The sums from the three rows: amplitude x (cos, sin) at the coarse step, rotated by the middle
// and the fine step.
#define TD_TABLE_SUMS_BODY                                                                         \
  double d0 = 0, d1 = 0, d2 = 0;                                                                   \
  _Pragma("omp simd reduction(+ : d0, d1, d2)") for (int i = 0; i < n; i++) {                      \
    const double c1 = gc[i] * mc[i] - gs[i] * ms[i], s1 = gs[i] * mc[i] + gc[i] * ms[i];           \
    const double cv = c1 * fc[i] - s1 * fs[i], sv = s1 * fc[i] + c1 * fs[i];                       \
    d0 += cv;                                                                                      \
    d1 -= w[i] * sv;                                                                               \
    d2 -= w2[i] * cv;                                                                              \
  }                                                                                                \
  out[0] = d0, out[1] = d1, out[2] = d2;

static void sincos_plain(const double *x, int n, double *c, double *s) { TD_SINCOS_BODY }

// Adds angles by the rule for cos(a + b) and sin(a + b), applied twice, so no trigonometric
// function is evaluated per call. The amplitude is already in gc and gs; the middle and fine rows
// are pure rotations.
static void table_sums_plain(const double *gc, const double *gs, const double *mc, const double *ms, const double *fc,
                             const double *fs, const double *w, const double *w2, int n, double out[3]) {
  TD_TABLE_SUMS_BODY
}

#ifdef TD_SUMS012_WIDE
__attribute__((target("avx2"))) static void sincos_wide(const double *x, int n, double *c, double *s) { TD_SINCOS_BODY }

__attribute__((target("avx2"))) static void table_sums_wide(const double *gc, const double *gs, const double *mc,
                                                            const double *ms, const double *fc, const double *fs,
                                                            const double *w, const double *w2, int n, double out[3]) {
  TD_TABLE_SUMS_BODY
}
#endif

// The outputs must not overlap x, because the loop is declared free of dependencies between
// elements.
static void sincos_n(const double *x, int n, double *c, double *s) {
#ifdef TD_SUMS012_WIDE
  static const int wide = __builtin_cpu_supports("avx2");
  if (wide) return sincos_wide(x, n, c, s);
#endif
  sincos_plain(x, n, c, s);
}

// A time splits into three digits: s = 1000000 is coarse row 15 (983040), middle row 66 (16896)
// and fine row 64. The coarse step must stay the product of the middle rows and the fine step, or
// lookups would run outside the middle rows.
#define TD_TABLE_FINE 256     // seconds in a middle step, and fine rows
#define TD_TABLE_MID 256      // middle rows
#define TD_TABLE_COARSE 65536 // seconds in a coarse step
// A table costs about what ten days of searching do (a thousand sums); over less than a month
// of its year it hardly pays.
#define TD_TABLE_MIN_SPAN (30LL * 86400)

// Builds the table for the year containing t, cut to from .. to. It reads the constituents
// directly and leaves the set's loaded year alone. The table must come in zeroed or from an
// earlier call, since it is released first. After any failure rows is 0, so intTDYearTableSums
// declines and the caller has to sum another way.
int intTDYearTableInit(tide_year_table_st *tab, const tide_const_set_st *set, int64_t t, int64_t from, int64_t to) {
  if (!tab || !set) return RC_BAD_ARGUMENT;
  intTDYearTableFree(tab);
  const int64_t year = year_of(t), epoch = year_start(year), next = year_start(year + 1);
  // Stored before the checks, so the bounds of the year tried are known even when no table is
  // built.
  tab->epoch = epoch, tab->next_epoch = next;
  if (set->count == 0 || year < set->first_year || year > set->last_year) return RC_MALFORMED;
  const int n = set->count, k = (int)(year - set->first_year);
  if (from < epoch) from = epoch;
  if (to > next) to = next;
  if (to - from < TD_TABLE_MIN_SPAN) return RC_NOTHING;
  // Both ends round down and both rows are kept, so partly used coarse steps are covered. A full
  // year of 365 days ends in row 481 and needs 482 rows.
  const int64_t g0 = (from - epoch) / TD_TABLE_COARSE, g1 = (to - epoch) / TD_TABLE_COARSE;
  const int rows = (int)(g1 - g0 + 1);
  // One block for three runs of n: the speeds, their squares and the scratch angles.
  tab->w = (double *)malloc((size_t)n * 3 * sizeof(double));
  tab->coarse = (double *)malloc((size_t)rows * 2 * n * sizeof(double));
  tab->mid = (double *)malloc((size_t)TD_TABLE_MID * 2 * n * sizeof(double));
  tab->fine = (double *)malloc((size_t)TD_TABLE_FINE * 2 * n * sizeof(double));
  if (!tab->w || !tab->coarse || !tab->mid || !tab->fine) {
    intTDYearTableFree(tab);
    // The release zeroed the whole struct, so the year's bounds are put back.
    tab->epoch = epoch, tab->next_epoch = next;
    return RC_NO_MEMORY;
  }
  double *x = tab->w + 2 * n;  // scratch for the angles
  tab->w2 = tab->w + n;
  for (int i = 0; i < n; i++) tab->w[i] = set->consts[i].speed, tab->w2[i] = tab->w[i] * tab->w[i];
  // Only the coarse rows include phase, equilibrium and amplitude. Each row holds n cosines
  // followed by n sines.
  for (int r = 0; r < rows; r++) {
    double *c = tab->coarse + (size_t)r * 2 * n, *sn = c + n;
    const double sec = (double)((g0 + r) * TD_TABLE_COARSE);
    for (int i = 0; i < n; i++) x[i] = tab->w[i] * sec + (set->consts[i].phase + set->consts[i].equilibria[k]);
    sincos_n(x, n, c, sn);
    for (int i = 0; i < n; i++) {
      const double a = set->consts[i].amplitude * set->consts[i].node_factors[k];
      c[i] *= a, sn[i] *= a;
    }
  }
  for (int r = 0; r < TD_TABLE_MID; r++) {
    for (int i = 0; i < n; i++) x[i] = tab->w[i] * (double)(r * TD_TABLE_FINE);
    sincos_n(x, n, tab->mid + (size_t)r * 2 * n, tab->mid + (size_t)r * 2 * n + n);
  }
  for (int r = 0; r < TD_TABLE_FINE; r++) {
    for (int i = 0; i < n; i++) x[i] = tab->w[i] * (double)r;
    sincos_n(x, n, tab->fine + (size_t)r * 2 * n, tab->fine + (size_t)r * 2 * n + n);
  }
  tab->year = (int32_t)year, tab->count = n;
  tab->epoch = epoch, tab->next_epoch = next;
  // The first row starts at a whole coarse step, so the table may begin earlier than was asked
  // for.
  tab->from = epoch + g0 * TD_TABLE_COARSE;
  tab->to = to;
  tab->first_row = (int32_t)g0, tab->rows = rows;
  return 0;
}

void intTDYearTableFree(tide_year_table_st *tab) {
  if (!tab) return;
  free(tab->w);
  free(tab->coarse);
  free(tab->mid);
  free(tab->fine);
  memset(tab, 0, sizeof(*tab));
}

// Returns 1 with the three sums in out, or 0 with out untouched when t is not covered. The hour at
// each end of the year is left out because TDDerivative blends neighbouring years there, while the
// table knows one year only.
int intTDYearTableSums(const tide_year_table_st *tab, int64_t t, double out[3]) {
  if (!tab || !tab->rows || t < tab->from || t > tab->to || t - tab->epoch <= 3600 || tab->next_epoch - t <= 3600)
    return 0;
  const int64_t s = t - tab->epoch;
  const int n = tab->count;
  const int64_t g = s / TD_TABLE_COARSE - tab->first_row, rest = s % TD_TABLE_COARSE;
  if (g < 0 || g >= tab->rows) return 0;
  const double *gc = tab->coarse + (size_t)g * 2 * n, *mc = tab->mid + (size_t)(rest / TD_TABLE_FINE) * 2 * n,
               *fc = tab->fine + (size_t)(rest % TD_TABLE_FINE) * 2 * n;
#ifdef TD_SUMS012_WIDE
  static const int wide = __builtin_cpu_supports("avx2");
  if (wide) {
    table_sums_wide(gc, gc + n, mc, mc + n, fc, fc + n, tab->w, tab->w2, n, out);
    return 1;
  }
#endif
  table_sums_plain(gc, gc + n, mc, mc + n, fc, fc + n, tab->w, tab->w2, n, out);
  return 1;
}

// Level and first two derivatives in one pass when the right year is loaded and t is clear of the
// blending hours. Otherwise it asks TDDerivative for each order, which also loads the year, so
// following calls in that year can take the short way.
void TDDerivatives012(tide_const_set_st *set, int64_t t, double out[3]) {
  if (!set || !out) return;
  if (set->count == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const int64_t y = (set->year && t >= set->epoch && t < set->next_epoch) ? set->year : year_of(t);
  const int inside = y >= set->first_year && y <= set->last_year;
  // These strict comparisons complement the <= 3600 tests in TDDerivative; changing one side alone
  // would leave a step in the curve near New Year.
  if (inside && y == set->year && t - set->epoch > 3600 && set->next_epoch - t > 3600) {
    sums012(set, (double)(t - set->epoch), out);
    return;
  }
  for (int n = 0; n < 3; n++) out[n] = TDDerivative(set, t, n);
}

double TDDerivative(tide_const_set_st *set, int64_t t, int n) {
  if (!set || n < 0) return -1.0;
  if (set->count == 0) return 0.0;
  // Kept in 64 bits until the range test has passed, as a distant time can give a year too large
  // for an int.
  int64_t y = (set->year && t >= set->epoch && t < set->next_epoch) ? set->year : year_of(t);
  // The flag stays set once raised here; TDSetupConst clears it when it rebuilds the set. Seconds
  // simply run on beyond the nearest year.
  if (y < set->first_year || y > set->last_year) {
    // Outside the database: the nearest year's tables, no blending.
    set->outside = 1;
    const int near = y < set->first_year ? set->first_year : set->last_year;
    if (set->year != near) intTDConstSetYear(set, near);
    return intTDDerivative(set, (double)(t - set->epoch), n);
  }
  if (set->year != y) intTDConstSetYear(set, (int)y);
  // The first hour of a year is the second half of the blend, x from 0 to 1. Half an hour in, x =
  // 0.5 and the new year weighs about 0.896. The database's first year has no predecessor and is
  // not blended.
  if (t - set->epoch <= 3600 && y > set->first_year) {
    if (n > 2) return -1.0;
    return blend_tide(set, t, (int)y - 1, (double)(t - year_start(y)) / 3600.0, n);
  }
  // The last hour is the first half of the same blend, x from -1 to just below 0; at midnight the
  // branch above takes over with both years at one half.
  if (set->next_epoch - t <= 3600 && y < set->last_year) {
    if (n > 2) return -1.0;
    return blend_tide(set, t, (int)y, (double)(t - year_start(y + 1)) / 3600.0, n);
  }
  return intTDDerivative(set, (double)(t - set->epoch), n);
}

// Brings a level to metres for a tide station or to knots for a current station, the units
// TDMUserValue expects. Other units pass through unchanged.
static double display_convert(const tide_station_st *st, double v) {
  if ((st->flags & TD_ST_TIDE) && st->harm.units == TD_UNITS_FEET) return v * FEET2METRES;
  if ((st->flags & TD_ST_CURRENT) && st->harm.units == TD_UNITS_KNOTS2) return v < 0 ? -sqrt(-v) : sqrt(v);
  return v;
}

// An upper limit from the summed amplitudes, not a level that need occur. Offsets of an
// interpolated station are applied before the conversion, because the root from knots squared is
// not linear. Datum 5 and max_amp 4 in feet give 9 ft, or 2.743 m.
double TDMaxLevel(const tide_station_st *st) {
  if (!st) return 0;
  double v = st->harm.datum + st->harm.max_amp;
  if (st->flags & TD_ST_INTERPOLATED) v = v * st->high.level_multiply + st->high.level_add;
  return display_convert(st, v);
}

// The counterpart with the low offsets. For a current with datum 0 and max_amp 9 knots squared,
// the result is -3 knots.
double TDMinLevel(const tide_station_st *st) {
  if (!st) return 0;
  double v = st->harm.datum - st->harm.max_amp;
  if (st->flags & TD_ST_INTERPOLATED) v = v * st->low.level_multiply + st->low.level_add;
  return display_convert(st, v);
}
