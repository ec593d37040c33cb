// Navigation mathematics: Mercator ordinate, rhumb lines, great circles and search boxes.
#include "base/navmath.h"

#include <math.h>

#include "base/rc.h"

#define NAV_E_2 0.04090959542131094
#define NAV_M_PER_DEG 111120.0

static inline int auxFinite(double a, double b, double c, double d) {
  return isfinite(a) && isfinite(b) && isfinite(c) && isfinite(d);
}

static inline double auxClamp1(double v) { return v > 1 ? 1 : v < -1 ? -1 : v; }

// At the poles tan(90 degrees) is large but finite in doubles while tan(0) is 0, whose logarithm
// is -inf: the south pole takes the north pole's ordinate negated, beyond a pole the pole's.
double latD2M_NEW(double lat) {
  if (lat <= -90) return -latD2M_NEW(90);
  if (lat > 90) lat = 90;
  double phi = lat * NAV_DEG2RAD;
  double es = NAV_WGS84_E * sin(phi);
  return log(tan(M_PI / 4 + phi / 2) * pow((1 - es) / (1 + es), NAV_E_2));
}

double latD2M_WGS84(double lat) {
  if (lat <= -90) return -latD2M_WGS84(90);
  if (lat > 90) lat = 90;
  double es = NAV_WGS84_E * sin(lat * NAV_DEG2RAD);
  return log(tan((lat / 2 + 45) * NAV_DEG2RAD) / pow((1 + es) / (1 - es), NAV_E_2));
}

double latM2D_NEW(double psi) {
  double chi = M_PI / 2 - 2 * atan(1 / exp(psi));
  double phi = chi + 0.003356551468879694 * sin(2 * chi) + 6.57187271079536e-06 * sin(4 * chi) +
               1.764564338702e-08 * sin(6 * chi) + 5.328478445e-11 * sin(8 * chi);
  return phi * NAV_RAD2DEG;
}

double lat2Scale(double lat) {
  double s = sin(lat * NAV_DEG2RAD);
  return cos(lat * NAV_DEG2RAD) / sqrt(1 - NAV_WGS84_E2 * s * s);
}

// lon2 - lon1 the short way round.
static double auxDLon(double lon1, double lon2) {
  double d = lon2 - lon1;
  if (fabs(d) > 180) d = d > 0 ? d - 360 : d + 360;
  return d;
}

int LLWantDL(double *dlon, double lon1, double lon2) {
  double d = auxDLon(lon1, lon2);
  if (dlon) *dlon = d;
  return (lon1 < lon2 && d < 0) || (lon1 > lon2 && d > 0);
}

int LL2Rline(double *course, double *dist, double *xlon, double *xlat, double lon1, double lat1,
             double lon2, double lat2) {
  if (!auxFinite(lon1, lat1, lon2, lat2)) return RC_BAD_ARGUMENT;
  return LL2RlinePsi(course, dist, xlon, xlat, lon1, lat1, latD2M_NEW(lat1), lon2, lat2, latD2M_NEW(lat2));
}

int LL2RlinePsi(double *course, double *dist, double *xlon, double *xlat, double lon1, double lat1,
                double psi1, double lon2, double lat2, double psi2) {
  if (!auxFinite(lon1, lat1, lon2, lat2)) return RC_BAD_ARGUMENT;
  double dlon = auxDLon(lon1, lon2);
  double dlr = dlon * NAV_DEG2RAD;
  double dpsi = psi2 - psi1;
  double c = 0, nm;
  if (dpsi != 0) {
    if (course) {
      c = atan2(dlr, dpsi) * NAV_RAD2DEG;
      if (c < 0) c += 360;
    }
    // |dlat * 60 / cos(course)|, with cos(course) = dpsi / hypot(dlr, dpsi): no loss of
    // precision for courses near east or west.
    nm = fabs((lat2 - lat1) * 60 * hypot(dlr, dpsi) / dpsi);
  } else {
    c = dlon >= 0 ? 90 : 270;
    // The same point: no cosine needed for a distance of 0.
    nm = dlon == 0 ? 0 : fabs(cos(lat1 * NAV_DEG2RAD) * dlon * 60);
  }
  double cx = 0, cy = 0;
  int west = lon1 < lon2 && dlon < 0, east = lon1 > lon2 && dlon > 0;
  if (west || east) {
    cx = 180;
    if (dpsi == 0) {
      cy = lat1;
    } else {
      double span = ((west ? -180 : 180) - lon1) * NAV_DEG2RAD;  // longitude to the line
      cy = latM2D_NEW(psi1 + span * dpsi / dlr);                  // span / tan(course)
    }
  }
  if (course) *course = c;
  if (dist) *dist = nm * 1852;
  if (xlon) *xlon = cx;
  if (xlat) *xlat = cy;
  return 0;
}

int Rline2LL(double *lon2, double *lat2, double *xlon, double *xlat, double lon1, double lat1,
             double course, double dist) {
  if (!auxFinite(lon1, lat1, course, dist)) return RC_BAD_ARGUMENT;
  int along_parallel = course == 90 || course == 270;
  double la, lo;
  double cr = course * NAV_DEG2RAD;
  if (along_parallel) {
    la = lat1;
    double dl = dist / (cos(lat1 * NAV_DEG2RAD) * NAV_M_PER_DEG);
    lo = course == 90 ? lon1 + dl : lon1 - dl;
  } else {
    la = lat1 + cos(cr) * dist / NAV_M_PER_DEG;
    lo = lon1 + (latD2M_NEW(la) - latD2M_NEW(lat1)) * tan(cr) * NAV_RAD2DEG;
  }
  // Along a parallel at a pole or for an absurd distance the longitude runs out of doubles.
  if (!isfinite(la) || !isfinite(lo)) return RC_BAD_ARGUMENT;
  double cx = 0, cy = 0;
  if (lo > 180 || lo < -180) {
    double edge = lo > 180 ? 180 : -180;
    lo = remainder(lo, 360);
    cx = 180;
    cy = along_parallel ? lat1
                        : latM2D_NEW(latD2M_NEW(lat1) + (edge - lon1) * NAV_DEG2RAD / tan(cr));
  }
  if (lon2) *lon2 = lo;
  if (lat2) *lat2 = la;
  if (xlon) *xlon = cx;
  if (xlat) *xlat = cy;
  return 0;
}

int LL2GCvals(double *course, double *dist, double *node, double *vertex, double lon1,
              double lat1, double lon2, double lat2) {
  if (!auxFinite(lon1, lat1, lon2, lat2)) return RC_BAD_ARGUMENT;
  if (lon1 == lon2) return LL2Rline(course, dist, nullptr, nullptr, lon1, lat1, lon2, lat2);
  double dl = auxDLon(lon1, lon2) * NAV_DEG2RAD;
  double p1 = lat1 * NAV_DEG2RAD, p2 = lat2 * NAV_DEG2RAD;
  // Central angle acos(cos dl cos p1 cos p2 + sin p1 sin p2) and initial course
  // acos((sin p2 - cos s sin p1) / (sin s cos p1)), 2 pi minus it going west, both taken through
  // atan2 of the same quantities: acos loses half the digits near 0 and 180 degrees.
  double ny = cos(p2) * sin(dl);
  double nx = cos(p1) * sin(p2) - sin(p1) * cos(p2) * cos(dl);
  double sigma = atan2(hypot(ny, nx), sin(p1) * sin(p2) + cos(p1) * cos(p2) * cos(dl));
  if (dist) *dist = sigma * NAV_RAD2DEG * 60 * 1852;
  if (sigma * NAV_RAD2DEG >= 180) {
    if (course) *course = 0;
    if (node) *node = 0;
    if (vertex) *vertex = -1;
    return RC_NOT_FOUND;
  }
  double A;
  if (cos(p1) == 0 || (nx == 0 && ny == 0)) {
    // A start at a pole, or the same point: the course is along the meridian.
    A = p1 > 0 ? M_PI : 0;
  } else {
    A = atan2(ny, nx);
    if (A < 0) A += 2 * M_PI;
  }
  if (course) *course = A * NAV_RAD2DEG;
  double pv = acos(auxClamp1(sin(A) * cos(p1)));
  // A circle through the poles is a meridian; rounding keeps its vertex a hair below 90 degrees
  // (sin of a course of 180 is not 0 in doubles), where the tangent would be meaningless.
  double v = fabs(pv * NAV_RAD2DEG - 90) < 1e-9 ? -1 : fabs(tan(pv));
  double tA = tan(A);
  double m = atan(sin(p1) * tA);
  if (tA < 0) m += M_PI;
  double l1 = lon1 * NAV_DEG2RAD;
  if (l1 < 0) l1 += 2 * M_PI;
  double nd = l1 - m;
  if (nd < 0) nd += 2 * M_PI;
  if (nd > 2 * M_PI) nd -= 2 * M_PI;
  if (node) *node = nd;
  if (vertex) *vertex = v;
  return 0;
}

int LL2GCLat(double *lat, double node, double vertex, double lon) {
  if (!isfinite(node) || !isfinite(vertex) || !isfinite(lon)) return RC_BAD_ARGUMENT;
  if (lon < 0) lon += 360;
  double x = lon * NAV_DEG2RAD - node;
  if (x < 0) x += 2 * M_PI;
  if (lat) *lat = atan(sin(x) * vertex) * NAV_RAD2DEG;
  return 0;
}

int Dist2Envelope(gt_envelope_st *box, gt_envelope_st *box2, double lon, double lat,
                  double radius) {
  if (!box || !box2) return RC_BAD_ARGUMENT;
  if (!isfinite(lon) || !isfinite(lat) || !isfinite(radius)) return RC_BAD_ARGUMENT;
  double r = radius / 1852;
  double h = r / 60;
  double w = r / (60 * cos(lat * NAV_DEG2RAD));
  box->minx = lon - w;
  box->miny = lat - h;
  box->maxx = lon + w;
  box->maxy = lat + h;
  box2->minx = box2->miny = box2->maxx = box2->maxy = 0;
  if (box->minx < -180) {
    box2->minx = box->minx + 360;
    box2->miny = box->miny;
    box2->maxx = 180;
    box2->maxy = box->maxy;
    box->minx = -180;
  } else if (box->maxx > 180) {
    box2->minx = -180;
    box2->miny = box->miny;
    box2->maxx = box->maxx - 360;
    box2->maxy = box->maxy;
    box->maxx = 180;
  }
  return 0;
}
