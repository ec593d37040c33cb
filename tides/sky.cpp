// Sun and moon: a low-precision sun, the classic lunar series with a topocentric correction, risings and settings by secant search.
#include "tides/sky.h"

#include <math.h>
#include <stdint.h>

// Finds when the sun or moon crosses the horizon by evaluating its altitude at trial times. A time
// becomes a Julian date, then sidereal time and the body's right ascension and declination, then
// an altitude; the search steers on that altitude and turns the result back into seconds. Searches
// read the moon from a per-thread table of interpolated places, while single altitude queries sum
// the full series. Observer terms are worked out once per call and handed down, so they must be
// filled before any altitude is asked for. The moon's phase comes from a mean cycle and uses none
// of this.
#define SKY_TIME_NONE ((int64_t)2147483648LL)
#define D2R (M_PI / 180.0)

double SKYTime2JD(int64_t t) { return (double)t / 86400.0 + 2440587.5; }
// The cast drops the fraction of a second. A double near today's Julian dates resolves about 40
// microseconds.
int64_t SKYJD2Time(double jd) { return (int64_t)((jd - 2440587.5) * 86400.0); }

// floor keeps the result in 0 up to 1 for negative input too: frac(-0.25) is 0.75, and likewise
// rev(-30) is 330.
static double frac(double x) { return x - floor(x); }
static double rev(double deg) { return deg - 360.0 * floor(deg / 360.0); }

// Steps are five years except the last, 1990 to 1994, so interpolation must divide by the actual
// gap between neighbours.
static const double etYears[20] = {1900, 1905, 1910, 1915, 1920, 1925, 1930, 1935, 1940, 1945,
                                   1950, 1955, 1960, 1965, 1970, 1975, 1980, 1985, 1990, 1994};
static const double etDeltas[20] = {-2.72, 3.86,  10.46, 17.2,  21.16, 23.62, 24.02, 23.93, 24.33, 26.77,
                                    29.15, 31.07, 33.15, 35.73, 40.18, 45.48, 50.54, 54.34, 56.86, 59.98};

// Terms of the lunar series: multiples of D, M, M', F and the coefficient (degrees).
struct lunar_term {
  // Multiples must stay within -4 .. 4, the range of lunar_multiples, and m within -2 .. 2,
  // because its absolute value indexes the three powers of E.
  signed char d, m, mp, f;
  double c;
};

// Summed with sines, in degrees, and added to the mean longitude.
static const lunar_term lon_terms[] = {
    {0, 0, 1, 0, 6.288750},    {2, 0, -1, 0, 1.274018},  {2, 0, 0, 0, 0.658309},   {0, 0, 2, 0, 0.213616},
    {0, 1, 0, 0, -0.185596},   {0, 0, 0, 2, -0.114336},  {2, 0, -2, 0, 0.058793},  {2, -1, -1, 0, 0.057212},
    {2, 0, 1, 0, 0.053320},    {2, -1, 0, 0, 0.045874},  {0, -1, 1, 0, 0.041024},  {1, 0, 0, 0, -0.034718},
    {0, 1, 1, 0, -0.030465},   {2, 0, 0, -2, 0.015326},  {0, 0, 1, 2, -0.012528},  {0, 0, -1, 2, -0.010980},
    {4, 0, -1, 0, 0.010674},   {0, 0, 3, 0, 0.010034},   {4, 0, -2, 0, 0.008548},  {2, 1, -1, 0, -0.007910},
    {2, 1, 0, 0, -0.006783},   {-1, 0, 1, 0, 0.005162},  {1, 1, 0, 0, 0.005000},   {2, -1, 1, 0, 0.004049},
    {2, 0, 2, 0, 0.003996},    {4, 0, 0, 0, 0.003862},   {2, 0, -3, 0, 0.003665},  {0, -1, 2, 0, 0.002695},
    {-2, 0, 1, -2, 0.002602},  {2, -1, -2, 0, 0.002396}, {1, 0, 1, 0, -0.002349},  {2, -2, 0, 0, 0.002249},
    {0, 1, 2, 0, -0.002125},   {0, 2, 0, 0, -0.002079},  {2, -2, -1, 0, 0.002059}, {2, 0, 1, -2, -0.001773},
    {2, 0, 0, 2, -0.001595},   {4, -1, -1, 0, 0.001220}, {0, 0, 2, 2, -0.001110},  {-3, 0, 1, 0, 0.000892},
    {2, 1, 1, 0, -0.000811},   {4, -1, -2, 0, 0.000761}, {0, -2, 1, 0, 0.000717},  {-2, -2, 1, 0, 0.000704},
    {2, 1, -2, 0, 0.000693},   {2, -1, 0, -2, 0.000598}, {4, 0, 1, 0, 0.000550},   {0, 0, 4, 0, 0.000538},
    {4, -1, 0, 0, 0.000521},   {-1, 0, 2, 0, 0.000486},
};

// Summed with sines. Each term holds an odd multiple of F, so the sum changes sign when F alone
// moves by 180 degrees.
static const lunar_term lat_terms[] = {
    {0, 0, 0, 1, 5.128189},    {0, 0, 1, 1, 0.280606},   {0, 0, 1, -1, 0.277693},  {2, 0, 0, -1, 0.173238},
    {2, 0, -1, 1, 0.055413},   {2, 0, -1, -1, 0.046272}, {2, 0, 0, 1, 0.032573},   {0, 0, 2, 1, 0.017198},
    {2, 0, 1, -1, 0.009267},   {0, 0, 2, -1, 0.008823},  {2, -1, 0, -1, 0.008247}, {2, 0, -2, -1, 0.004323},
    {2, 0, 1, 1, 0.004200},    {-2, -1, 0, 1, 0.003372}, {2, -1, -1, 1, 0.002472}, {2, -1, 0, 1, 0.002222},
    {2, -1, -1, -1, 0.002072}, {0, -1, 1, 1, 0.001877},  {4, 0, -1, -1, 0.001828}, {0, 1, 0, 1, -0.001803},
    {0, 0, 0, 3, -0.001750},   {0, -1, 1, -1, 0.001570}, {1, 0, 0, 1, -0.001487},  {0, 1, 1, 1, -0.001481},
    {0, -1, -1, 1, 0.001417},  {0, -1, 0, 1, 0.001350},  {-1, 0, 0, 1, 0.001330},  {0, 0, 3, 1, 0.001106},
    {4, 0, 0, -1, 0.001020},   {4, 0, -1, 1, 0.000833},  {0, 0, 1, -3, 0.000781},  {4, 0, -2, 1, 0.000670},
    {2, 0, 0, -3, 0.000606},   {2, 0, 2, -1, 0.000597},  {2, -1, 1, -1, 0.000492}, {-2, 0, 2, -1, 0.000450},
    {0, 0, 3, -1, 0.000439},   {2, 0, 2, 1, 0.000423},   {2, 0, -3, -1, 0.000422}, {2, 1, -1, 1, -0.000367},
    {2, 1, 0, 1, -0.000353},   {4, 0, 0, 1, 0.000331},   {2, -1, 1, 1, 0.000317},  {2, -2, 0, -1, 0.000306},
    {0, 0, 1, 3, -0.000283},
};

// Summed with cosines, unlike the other two tables, and added to the constant 0.950724 degrees.
static const lunar_term par_terms[] = {
    {0, 0, 1, 0, 0.051818},   {2, 0, -1, 0, 0.009531},  {2, 0, 0, 0, 0.007843},   {0, 0, 2, 0, 0.002824},
    {2, 0, 1, 0, 0.000857},   {2, -1, 0, 0, 0.000533},  {2, -1, -1, 0, 0.000401}, {0, -1, 1, 0, 0.000320},
    {1, 0, 0, 0, -0.000271},  {0, 1, 1, 0, -0.000264},  {0, 0, -1, 2, -0.000198}, {0, 0, 3, 0, 0.000173},
    {4, 0, -1, 0, 0.000167},  {0, 1, 0, 0, -0.000111},  {4, 0, -2, 0, 0.000103},  {-2, 0, 2, 0, -0.000084},
    {2, 1, 0, 0, -0.000083},  {2, 0, 2, 0, 0.000079},   {4, 0, 0, 0, 0.000072},   {2, -1, 1, 0, 0.000064},
    {2, 1, -1, 0, -0.000063}, {1, 1, 0, 0, 0.000041},   {0, -1, 2, 0, 0.000035},  {-2, 0, 3, 0, -0.000033},
    {1, 0, 1, 0, -0.000030},  {-2, 0, 0, 2, -0.000029}, {0, 1, 2, 0, -0.000029},  {2, -2, 0, 0, 0.000026},
    {-2, 0, 1, 2, -0.000023}, {4, -1, -1, 0, 0.000019},
};

// Cosines and sines of the multiples -4 .. 4 of the four arguments, by angle addition from one
// cosine and sine each: the series need no trigonometric call of their own.
struct lunar_multiples {
  double c[4][9], s[4][9];  // [argument D, M, M', F][multiple + 4]
};

static void lunar_multiples_of(lunar_multiples *lm, const double arg_deg[4]) {
  for (int k = 0; k < 4; k++) {
    // The pointers sit on the middle of the nine entries, so c[-4] to c[4] are valid indexes.
    double *c = lm->c[k] + 4, *s = lm->s[k] + 4;
    c[0] = 1, s[0] = 0;
    c[1] = cos(arg_deg[k] * D2R), s[1] = sin(arg_deg[k] * D2R);
    for (int n = 2; n <= 4; n++) c[n] = c[n - 1] * c[1] - s[n - 1] * s[1], s[n] = s[n - 1] * c[1] + c[n - 1] * s[1];
    // Cosine is even and sine is odd, so negative multiples need only a sign change.
    for (int n = 1; n <= 4; n++) c[-n] = c[n], s[-n] = -s[n];
  }
}

// Sums coefficient times sine, or times cosine when the flag is set, of each term's combined
// angle. The angle is built by multiplying unit complex numbers taken from lm, which must be
// filled first.
static double series(const lunar_term *t, int n, const lunar_multiples *lm, const double e_power[3], int cosine) {
  double sum = 0;
  for (int i = 0; i < n; i++) {
    // e^(i a) for a = d D + m M + m' M' + f F, one factor per argument.
    const lunar_term &u = t[i];
    // The + 4 maps a multiple to its array slot: d = 2 reads slot 6, and mp = -1 in the next line
    // reads slot 3.
    const double cd = lm->c[0][u.d + 4], sd = lm->s[0][u.d + 4], cm = lm->c[1][u.m + 4], sm = lm->s[1][u.m + 4];
    const double cp = lm->c[2][u.mp + 4], sp = lm->s[2][u.mp + 4], cf = lm->c[3][u.f + 4], sf = lm->s[3][u.f + 4];
    const double c1 = cd * cm - sd * sm, s1 = sd * cm + cd * sm;
    const double c2 = c1 * cp - s1 * sp, s2 = s1 * cp + c1 * sp;
    // Only the wanted half of the last product is computed.
    const double v = cosine ? c2 * cf - s2 * sf : s2 * cf + c2 * sf;
    // A term with m = -2 is scaled by E squared, one with m = 0 by 1.
    sum += u.c * e_power[u.m < 0 ? -u.m : u.m] * v;
  }
  return sum;
}

// Geocentric ecliptic longitude, latitude and horizontal parallax of the moon (degrees).
static void moon_position(double jde, double *lambda, double *beta, double *parallax) {
  // Centuries count from Julian date 2415020.0 here, whereas altitude counts its own from
  // 2451545.0; the two must not be mixed.
  const double T = (jde - 2415020.0) / 36525.0, T2 = T * T, T3 = T2 * T;
  double Lp = 270.434164 + 481267.8831 * T - 0.001133 * T2 + 0.0000019 * T3;
  double M = 358.475833 + 35999.0498 * T - 0.000150 * T2 - 0.0000033 * T3;
  double Mp = 296.104608 + 477198.8491 * T + 0.009192 * T2 + 0.0000144 * T3;
  double D = 350.737486 + 445267.1142 * T - 0.001436 * T2 + 0.0000019 * T3;
  double F = 11.250889 + 483202.0251 * T - 0.003211 * T2 - 0.0000003 * T3;
  double Om = 259.183275 - 1934.142 * T + 0.002078 * T2 + 0.0000022 * T3;
  // Later corrections and the series are added after this reduction, so the returned longitude can
  // fall slightly outside 0 .. 360. Callers must allow for that.
  Lp = rev(Lp), M = rev(M), Mp = rev(Mp), D = rev(D), F = rev(F), Om = rev(Om);
  const double s1 = sin((51.2 + 20.2 * T) * D2R);
  const double s2 = 0.003964 * sin((346.56 + 132.87 * T - 0.0091731 * T2) * D2R);
  const double sOm = sin(Om * D2R);
  Lp += 0.000233 * s1 + s2 + 0.001964 * sOm;
  M += -0.001778 * s1;
  Mp += 0.000817 * s1 + s2 + 0.002541 * sOm;
  D += 0.002011 * s1 + s2 + 0.001964 * sOm;
  const double om2 = (Om + 275.05 - 2.3 * T) * D2R;
  F += s2 - 0.024691 * sOm - 0.004328 * sin(om2);
  // E is 1 at T = 0 and 0.99749748 at T = 1.
  const double E = 1 - 0.002495 * T - 0.00000752 * T2;
  lunar_multiples lm;
  const double args[4] = {D, M, Mp, F};
  lunar_multiples_of(&lm, args);
  const double e_power[3] = {1, E, E * E};  // the terms of M and 2 M carry E and E^2
  *lambda = Lp + series(lon_terms, sizeof lon_terms / sizeof *lon_terms, &lm, e_power, 0);
  const double B = series(lat_terms, sizeof lat_terms / sizeof *lat_terms, &lm, e_power, 0);
  *beta = B * (1 - 0.0004664 * cos(Om * D2R) - 0.0000754 * cos(om2));
  *parallax = 0.950724 + series(par_terms, sizeof par_terms / sizeof *par_terms, &lm, e_power, 1);
}

// Seconds to add to universal time to get the time scale the lunar series runs on.
static double delta_t(double jd) {
  const double y = (jd - 2415019.5) / 365.25 + 1900;
  if (y >= 1900 && y < 1994) {
    // The largest index is 18, from 93 / 5 in 1993, which leaves i + 1 inside the tables. For y =
    // 1992 the result is 56.86 + 3.12 * 2 / 4 = 58.42 seconds.
    int i = (int)((floor(y) - 1900) / 5);
    if (i > 18) i = 18;
    return etDeltas[i] + (etDeltas[i + 1] - etDeltas[i]) * (y - etYears[i]) / (etYears[i + 1] - etYears[i]);
  }
  // From 1994 on (and, as our choice, outside 1900..2100) the linear rule.
  return (jd - 2436935.4) * 0.002164 + 33.15;
}

// The moon's place at nodes two hours apart, kept per thread, interpolated linearly: the search
// evaluates many nearby times (the interpolation error stays below 0.001 degrees).
struct moon_node {
  // Node number: the node lies at Julian date n / 12.
  int64_t n;
  double lam, bet, par;
};

// The low three bits of n pick the slot, so neighbouring nodes never evict each other, but nodes
// 12 and 20 share slot 4. The reference is good only until this thread asks for another node in
// the same slot. Places are geocentric, so searches for different observers can share them.
static const moon_node &node_at(int64_t n) {
  // INT64_MIN marks an empty slot. Being per thread, the table needs no lock.
  static thread_local moon_node cache[8] = {{INT64_MIN, 0, 0, 0}, {INT64_MIN, 0, 0, 0}, {INT64_MIN, 0, 0, 0},
                                            {INT64_MIN, 0, 0, 0}, {INT64_MIN, 0, 0, 0}, {INT64_MIN, 0, 0, 0},
                                            {INT64_MIN, 0, 0, 0}, {INT64_MIN, 0, 0, 0}};
  moon_node &c = cache[n & 7];
  if (c.n != n) {
    c.n = n;
    moon_position((double)n / 12.0, &c.lam, &c.bet, &c.par);
  }
  return c;
}

static void moon_interpolated(double jde, double *lam, double *bet, double *par) {
  const double x = jde * 12.0;
  const int64_t n = (int64_t)floor(x);
  const double f = x - (double)n;
  // Both nodes are copied, so the values do not depend on what happens to the slots later.
  const moon_node a = node_at(n), b = node_at(n + 1);
  double dl = b.lam - a.lam;
  // Takes the short way round the circle. From 359.5 to 0.6 the raw difference is -358.9, which
  // becomes 1.1; without this the longitude would sweep backwards through the whole circle.
  dl -= 360.0 * floor(dl / 360.0 + 0.5);
  *lam = a.lam + f * dl;
  *bet = a.bet + f * (b.bet - a.bet);
  *par = a.par + f * (b.par - a.par);
}

// What altitude needs of the observer, worked out once for a search.
struct sky_place {
  double lat, lon_hours_west;
  double phi, sin_phi, cos_phi;
  double geo_xy, geo_z;  // the observer's place off the earth's axis and along it, earth radii
};

// Places the observer on a flattened earth. At the equator geo_xy is 1, and at a pole geo_z is
// 0.99664719, the polar radius; the second constant is the square of the first.
static void place_of(sky_place *p, double lat, double lon_hours_west) {
  p->lat = lat, p->lon_hours_west = lon_hours_west;
  p->phi = lat * D2R;
  p->sin_phi = sin(p->phi), p->cos_phi = cos(p->phi);
  const double sp = 0.9966471868221031 * p->sin_phi;
  const double k = 1.0 / sqrt(sp * sp + p->cos_phi * p->cos_phi);
  p->geo_xy = k * p->cos_phi;
  p->geo_z = 0.993305615000412 * k * p->sin_phi;
}

// A nonzero fast lets the moon come from the interpolated nodes; it makes no difference for the
// sun.
static double altitude(int body, double jd, const sky_place *p, int fast);

double intSKYAltitude(int body, double jd, double lat, double lon_hours_west) {
  sky_place p;
  place_of(&p, lat, lon_hours_west);
  return altitude(body, jd, &p, 0);
}

// Any body other than SKY_SUN is treated as the moon. Gives the geometric altitude of the centre
// in degrees, without refraction; the event search allows for the horizon by aiming at
// SKY_HORIZON.
static double altitude(int body, double jd, const sky_place *p, int fast) {
  // Finds the midnight before jd, since Julian days begin at noon. For 2451545.75 the first try is
  // 2451544.5, 1.25 days back, so it moves to 2451545.5 and f is 0.25.
  double jd0 = trunc(jd) - 0.5;
  if (jd - jd0 >= 1) jd0 += 1;
  const double f = jd - jd0;
  const double T0 = (jd0 - 2451545.0) / 36525.0;
  const double th0 = (24110.54841 + 8640184.812866 * T0 + 0.093104 * T0 * T0 - 6.2e-6 * T0 * T0 * T0) / 86400.0;
  // Local sidereal time in turns: the elapsed part of the day at the sidereal rate, less the west
  // longitude, plus the value at midnight. Whole turns are dropped from th0 first.
  const double s = f * 1.0027379093 - p->lon_hours_west / 24.0 + frac(th0);
  double lst = frac(s) * 24.0;
  if (lst < 0) lst += 24;
  double ra, dec;
  if (body == SKY_SUN) {
    const double n = jd - 2451545.0;
    const double L = 280.46 + 0.9856474 * n, g = (357.528 + 0.9856003 * n) * D2R;
    const double lam = (L + 1.915 * sin(g) + 0.02 * sin(2 * g)) * D2R;
    const double eps = (23.439 - 4e-7 * n) * D2R;
    const double sin_lam = sin(lam);
    // atan2 keeps the quadrant, which a plain arctangent of the ratio would lose.
    ra = atan2(cos(eps) * sin_lam, cos(lam));
    if (ra < 0) ra += 2 * M_PI;
    dec = asin(sin(eps) * sin_lam);
  } else {
    // The lunar series wants its own time scale, so delta_t is added in days, plus a further fixed
    // 45 seconds.
    const double jde = jd + delta_t(jd) / 86400.0 + 0.0005208333333333333;
    double lam, bet, par;
    if (fast) moon_interpolated(jde, &lam, &bet, &par);
    else moon_position(jde, &lam, &bet, &par);
    const double Tp = (jde - 2451545.0) / 36525.0;
    const double eps = (23.439291 - 0.0130042 * Tp - 1.6e-7 * Tp * Tp) * D2R;
    lam *= D2R, bet *= D2R;
    // Horizontal parallax gives the distance in earth radii: 0.950724 degrees is about 60.3.
    const double dist = 1.0 / sin(par * D2R);
    // Geocentric equatorial rectangular coordinates in earth radii.
    const double cos_bet = cos(bet), cos_eps = cos(eps), sin_eps = sin(eps);
    const double xe = cos_bet * cos(lam), ye = cos_bet * sin(lam), ze = sin(bet);
    // Turns the ecliptic direction about the x axis by the obliquity to reach equatorial axes,
    // scaled to the true distance so that the observer's place can be subtracted.
    double x = dist * xe, y = dist * (ye * cos_eps - ze * sin_eps), z = dist * (ye * sin_eps + ze * cos_eps);
    const double lr = lst * M_PI / 12.0;
    // Moves the origin from the earth's centre to the observer, who stands at the angle of local
    // sidereal time. The moon is near enough for this to shift it by up to about a degree, so
    // right ascension and declination must be taken afterwards.
    x -= p->geo_xy * cos(lr);
    y -= p->geo_xy * sin(lr);
    z -= p->geo_z;
    const double r = sqrt(x * x + y * y + z * z);
    ra = atan2(y, x);
    if (ra < 0) ra += 2 * M_PI;
    dec = asin(z / r);
  }
  // The hour angle may lie outside one turn; only its cosine is used.
  const double H = lst * M_PI / 12.0 - ra;
  return asin(p->sin_phi * sin(dec) + p->cos_phi * cos(dec) * cos(H)) / D2R;
}

// Tries a secant search from a new guess every four hours and accepts the first that settles on a
// crossing of the wanted direction, after the start and before limit. *rising is written only on
// success.
int64_t intSKYGetNextEvent(int64_t t, int *rising, int body, double lon, double lat, int64_t limit) {
  if (!isfinite(lon) || !isfinite(lat)) return SKY_TIME_NONE;
  sky_place p;
  // Degrees east become hours west: 30 east gives -2.
  place_of(&p, lat, -lon / 15.0);
  // Results at or before this start are rejected, so passing a returned event back in as t moves
  // on to the next one.
  const double j0 = SKYTime2JD(t) + 15.0 / 86400.0;
  const double h0 = altitude(body, j0, &p, 1);
  // A body below the horizon can only rise next and one above can only set, so the starting
  // altitude fixes the kind of event for the whole search.
  const int want_rise = h0 < SKY_HORIZON;
  const double jlimit = SKYTime2JD(limit);
  for (double g = j0; g < jlimit; g += 1.0 / 6.0) {
    // The first step of 0.004 days, about 346 seconds, exceeds the 15 second tolerance, so at
    // least one step is always taken and h gets a value at o.
    double o = g, h = g == j0 ? h0 : altitude(body, g, &p, 1), r = 0.004;
    int converged = 0;
    for (int i = 0; i < 12; i++) {
      // Tested before stepping, so the last small correction is not applied to o. With twelve
      // passes, at most eleven steps can lead to acceptance.
      if (fabs(r) < 15.0 / 86400.0) {
        converged = 1;
        break;
      }
      o += r;
      // Gives up on a guess that runs more than half a day away; the next guess starts four hours
      // later.
      if (fabs(o - g) > 0.5) break;
      const double a = altitude(body, o, &p, 1);
      const double slope = (a - h) / r;
      // A flat stretch gives the secant no direction and would divide by zero.
      if (slope == 0) break;
      // Aims at altitude -0.83, so the number must match SKY_HORIZON. If the altitude went from -3
      // to -2 over 0.004 days, the slope is 250 degrees a day and the next step 1.17 / 250 =
      // 0.00468 days.
      r = -(a + 0.83) / slope;
      h = a;
    }
    if (!converged || o < 0 || o <= j0) continue;
    // h is the altitude at o: the search stops only after a step.
    const int up = h > altitude(body, o - 1.0 / 86400.0, &p, 1);
    if (up != want_rise) continue;
    const int64_t e = SKYJD2Time(o);
    if (e >= limit) break;
    if (rising) *rising = want_rise;
    return e;
  }
  // Reached when no crossing comes before limit, as in a long polar day or night.
  return SKY_TIME_NONE;
}

int64_t SKYGetNextSunEvent(int64_t t, int *rising, double lon, double lat) {
  // 400 days is more than a year, so the search outlasts a polar day or night.
  return intSKYGetNextEvent(t, rising, SKY_SUN, lon, lat, t + 400LL * 86400);
}

int64_t SKYGetNextMoonEvent(int64_t t, int *rising, double lon, double lat) {
  return intSKYGetNextEvent(t, rising, SKY_MOON, lon, lat, t + 400LL * 86400);
}

// Uses 0 degrees, not SKY_HORIZON, so at the moment of a returned sunrise, near -0.83, this still
// gives 0.
int SKYSunIsUp(int64_t t, double lat, double lon) { return intSKYAltitude(SKY_SUN, SKYTime2JD(t), lat, -lon / 15.0) > 0; }

int SKYMoonIsUp(int64_t t, double lat, double lon) {
  return intSKYAltitude(SKY_MOON, SKYTime2JD(t), lat, -lon / 15.0) > 0;
}

// Measures the age in days since a reference new moon, modulo the mean month; floor keeps it
// positive for earlier times too. Half a cycle gives 14.765, first below 16.61096, hence index 4,
// the full moon.
int SKYMoonPhase(int64_t t) {
  static const double bounds[8] = {1.84566, 5.53699, 9.22831, 12.91963, 16.61096, 20.30228, 23.99361, 27.68493};
  const double p = (SKYTime2JD(t) - 2451550.1) / 29.530588853;
  const double age = (p - floor(p)) * 29.53;
  for (int i = 0; i < 8; i++)
    if (age < bounds[i]) return i;
  // Ages from 27.68493 up belong to the new moon again: its span is centred on age 0 and so is
  // split across both ends of the cycle.
  return 0;
}

const char *SKYMoonPhase2Str(int index) {
  // The order must match the bounds in SKYMoonPhase. The strings are static, so callers must not
  // free them.
  static const char *const names[8] = {"New Moon",  "Waxing Crescent", "First Quarter", "Waxing Gibbous",
                                       "Full Moon", "Waning Gibbous",  "Last Quarter",  "Waning Crescent"};
  return index >= 0 && index < 8 ? names[index] : "unknown";
}
