// Magnetic variation from the built-in World Magnetic Model (WMM-2025, degree and order 12).
#include "base/magvar.h"

#include <math.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "base/misc.h"

// The published coefficient file: header (epoch, model, date), then n m g h dg dh per line,
// ended by lines of nines.
static const char geomag_data[] =
#include "base/rc.h"
#include "base/wmm2025.inc"
    ;

#define GM_MAXDEG 12

float geomag_year = 2025.0f;

// Model state, written by geomag_init and read under geomag_lock.
static pthread_mutex_t geomag_lock = PTHREAD_MUTEX_INITIALIZER;
static int gm_loaded;
static double gm_epoch;
static double gm_g[GM_MAXDEG + 1][GM_MAXDEG + 1], gm_h[GM_MAXDEG + 1][GM_MAXDEG + 1];
static double gm_dg[GM_MAXDEG + 1][GM_MAXDEG + 1], gm_dh[GM_MAXDEG + 1][GM_MAXDEG + 1];
// Recursion factors of the Schmidt semi-normalised Legendre functions.
static double gm_k1[GM_MAXDEG + 1][GM_MAXDEG + 1], gm_k2[GM_MAXDEG + 1][GM_MAXDEG + 1];
static double gm_kd[GM_MAXDEG + 1];

// Ellipsoid (km) and the model's reference radius.
static const double kA = 6378.137, kB = 6356.7524, kRe = 6371.2;

// A locale-free decimal number at *p (blanks skipped); 0 when there is none.
static int auxReadNum(const char **p, double *out) {
  const char *q = *p;
  while (*q == ' ' || *q == '\t') q++;
  int neg = 0;
  if (*q == '-' || *q == '+') neg = *q++ == '-';
  if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) return 0;
  double v = 0, frac = 0, scale = 1;
  while (*q >= '0' && *q <= '9') v = v * 10 + (*q++ - '0');
  if (*q == '.') {
    q++;
    while (*q >= '0' && *q <= '9') {
      if (scale < 1e17) frac = frac * 10 + (*q - '0'), scale *= 10;
      q++;
    }
  }
  *out = neg ? -(v + frac / scale) : v + frac / scale;
  *p = q;
  return 1;
}

// Reads the coefficient text into the arrays; 0, or RC_MALFORMED when it is malformed.
static int auxLoad(const char *text) {
  memset(gm_g, 0, sizeof gm_g);
  memset(gm_h, 0, sizeof gm_h);
  memset(gm_dg, 0, sizeof gm_dg);
  memset(gm_dh, 0, sizeof gm_dh);
  const char *cursor = text;
  char line[81];
  if (misc_strgets(&cursor, line, sizeof line) <= 0) return RC_MALFORMED;
  const char *p = line;
  if (!auxReadNum(&p, &gm_epoch)) return RC_MALFORMED;
  int count = 0, ended = 0;
  while (misc_strgets(&cursor, line, sizeof line) > 0) {
    if (strncmp(line, "9999", 4) == 0) {
      ended = 1;
      break;
    }
    double f[6];
    p = line;
    int i = 0;
    while (i < 6 && auxReadNum(&p, &f[i])) i++;
    if (i < 6) continue;
    int n = (int)f[0], m = (int)f[1];
    if (n < 1 || n > GM_MAXDEG || m < 0 || m > n) continue;
    gm_g[n][m] = f[2];
    gm_h[n][m] = f[3];
    gm_dg[n][m] = f[4];
    gm_dh[n][m] = f[5];
    count++;
  }
  if (!ended || count == 0) return RC_MALFORMED;
  for (int n = 1; n <= GM_MAXDEG; n++) {
    for (int m = 0; m < n; m++) {
      double d = sqrt((double)(n * n - m * m));
      gm_k1[n][m] = (2 * n - 1) / d;
      gm_k2[n][m] = sqrt((double)((n - 1) * (n - 1) - m * m)) / d;
    }
  }
  for (int m = 2; m <= GM_MAXDEG; m++) gm_kd[m] = sqrt((2 * m - 1) / (2.0 * m));
  return 0;
}

// Declination in degrees (east positive) at a geodetic position, altitude 0, decimal year t.
static double auxDeclination(double lat, double lon, double t) {
  double dt = t - gm_epoch;
  double rlat = lat * (M_PI / 180), rlon = lon * (M_PI / 180);
  double slat = sin(rlat), clat = cos(rlat);
  if (fabs(lat) == 90) clat = 0;
  double a2 = kA * kA, b2 = kB * kB, c2 = a2 - b2;
  double a4 = a2 * a2, b4 = b2 * b2, c4 = a4 - b4;
  // Geodetic to geocentric: radius r, cosine/sine of the colatitude, and the angle between the
  // two verticals (ca, sa) to turn the field back to the geodetic frame.
  double q2 = a2 - c2 * slat * slat;  // (a cos)^2 + (b sin)^2
  double qq = (a2 / b2) * (a2 / b2);
  double ct = slat / sqrt(qq * clat * clat + slat * slat);
  double st = sqrt(fmax(0.0, 1 - ct * ct));
  double r = sqrt((a4 - c4 * slat * slat) / q2);
  double d = sqrt(q2);
  double ca = d / r, sa = c2 * clat * slat / (r * d);

  // Legendre functions P, their derivatives dP/dtheta, and P / sin(theta) (finite at the
  // poles, where only the order-1 terms of the east component remain).
  double P[GM_MAXDEG + 1][GM_MAXDEG + 1] = {}, dP[GM_MAXDEG + 1][GM_MAXDEG + 1] = {};
  double Q[GM_MAXDEG + 1][GM_MAXDEG + 1] = {};
  P[0][0] = 1;
  for (int m = 1; m <= GM_MAXDEG; m++) {
    if (m == 1) {
      P[1][1] = st;
      dP[1][1] = ct;
      Q[1][1] = 1;
    } else {
      P[m][m] = gm_kd[m] * st * P[m - 1][m - 1];
      dP[m][m] = gm_kd[m] * (ct * P[m - 1][m - 1] + st * dP[m - 1][m - 1]);
      Q[m][m] = gm_kd[m] * st * Q[m - 1][m - 1];
    }
  }
  for (int m = 0; m < GM_MAXDEG; m++) {
    for (int n = m + 1; n <= GM_MAXDEG; n++) {
      double p2 = n - 2 >= m ? P[n - 2][m] : 0, d2 = n - 2 >= m ? dP[n - 2][m] : 0;
      double q2m = n - 2 >= m ? Q[n - 2][m] : 0;
      P[n][m] = gm_k1[n][m] * ct * P[n - 1][m] - gm_k2[n][m] * p2;
      dP[n][m] = gm_k1[n][m] * (ct * dP[n - 1][m] - st * P[n - 1][m]) - gm_k2[n][m] * d2;
      Q[n][m] = gm_k1[n][m] * ct * Q[n - 1][m] - gm_k2[n][m] * q2m;
    }
  }

  double cm[GM_MAXDEG + 1], sm[GM_MAXDEG + 1];
  for (int m = 0; m <= GM_MAXDEG; m++) cm[m] = cos(m * rlon), sm[m] = sin(m * rlon);
  double ar = kRe / r, arn = ar * ar;
  double br = 0, bt = 0, bp = 0;
  for (int n = 1; n <= GM_MAXDEG; n++) {
    arn *= ar;  // (a/r)^(n+2)
    for (int m = 0; m <= n; m++) {
      double g = gm_g[n][m] + dt * gm_dg[n][m];
      double h = gm_h[n][m] + dt * gm_dh[n][m];
      double s = g * cm[m] + h * sm[m];
      br += arn * (n + 1) * s * P[n][m];
      bt -= arn * s * dP[n][m];
      if (m > 0) bp += arn * m * (g * sm[m] - h * cm[m]) * Q[n][m];
    }
  }
  double bx = -bt * ca - br * sa;  // geodetic north
  double by = bp;                  // east
  return atan2(by, bx) * (180 / M_PI);
}

int geomag_init(void) {
  pthread_mutex_lock(&geomag_lock);
  int rc = auxLoad(geomag_data);
  gm_loaded = rc == 0;
  time_t now = time(nullptr);
  struct tm tmv;
  if (localtime_r(&now, &tmv)) geomag_year = (float)(tmv.tm_year + 1900 + tmv.tm_yday / 365.0);
  pthread_mutex_unlock(&geomag_lock);
  return rc;
}

int geomag_calc(double *variation, double lat, double lon) {
  if (!isfinite(lat) || !isfinite(lon) || lat > 90 || lat < -90) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&geomag_lock);
  if (!gm_loaded) {
    pthread_mutex_unlock(&geomag_lock);
    return RC_NOT_FOUND;
  }
  double dec = auxDeclination(lat, lon, geomag_year);
  pthread_mutex_unlock(&geomag_lock);
  if (variation) *variation = -dec;
  return 0;
}

void geomag_free(void) {
  pthread_mutex_lock(&geomag_lock);
  gm_loaded = 0;
  pthread_mutex_unlock(&geomag_lock);
}
