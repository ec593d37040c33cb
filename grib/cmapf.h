// Conformal map projection (Mercator, polar stereographic, Lambert) on an ellipsoidal earth.
#ifndef NAUTIVA_GRIB_CMAPF_H
#define NAUTIVA_GRIB_CMAPF_H

struct maparam {
  double eq_radius, pol_radius, eccen, gamma, ref_lon, x0, y0, crotate, srotate, grid_size_eq, np_warn, sp_warn;
};

// Earth: kind 0 (a, flattening), 1 (a, e), 2 (a, b), 3 (b, e), 4 check only. 0, or 1 invalid.
int mkGeoid(maparam *stcprm, int type, double a, double b);
// Tangent latitude of the cone cutting at both latitudes; 999 when the earth is invalid.
double eqvlat(maparam *stcprm, double lat1, double lat2);
// Sets the cone; 0, or 1 when the earth is invalid.
int stlmbr(maparam *stcprm, double reflat, double reflon);
// Anchors the grid; 0, 1 invalid earth, 2 cone not set.
int stcm1p(maparam *stcprm, double x1, double y1, double xlat1, double xlong1, double xlatg, double xlongg,
           double gridsz, double orient);
void cll2xy(const maparam *stcprm, double lat, double lon, double *x, double *y);
void cxy2ll(const maparam *stcprm, double x, double y, double *lat, double *lon);
void cnllxy(const maparam *stcprm, double lat, double lon, double *xi, double *eta);
void cnxyll(const maparam *stcprm, double xi, double eta, double *lat, double *lon);
double cl2ymr(const maparam *stcprm, double lat);
double cymr2l(const maparam *stcprm, double ymerc);
double cgszll(const maparam *stcprm, double lat, double lon);
double cperiodic(double x, double st_hi, double st_lo);
double log1pabovera(double a, double b);
double ymrcInvScale(const maparam *stcprm, double lat);
// Named earth models; 0, or 1 for an unknown name.
int useGeoid(maparam *stcprm, const char *name);

// A named earth: kind 0 (equatorial radius, flattening) or 2 (equatorial, polar radius), km.
struct geoid_st {
  const char *name;
  int type;
  double a, b;
};
constexpr int _GeoidCount = 15;
// "Known Geoids:" and the names on standard output.
void lsGeoid(void);
// The named earths; *count their number.
const geoid_st *infoGeoids(int *count);
// ymrcInvScale of a latitude given by its sine and cosine.
double ymrcInvScaleT(const maparam *stcprm, double sinlat, double coslat);

// Vector components at a point given by latitude/longitude (ll) or grid x/y (xy): compass
// (east, north) to grid (x, y) components (c2g) and back (g2c); for winds (w) latitudes beyond
// 89 and -89 take the pole's convention. The xy forms fall back to the ll forms at the cone's
// apex and, for winds, near the poles.
void cc2gll(const maparam *stcprm, double lat, double lon, double ue, double vn, double *ug, double *vg);
void cg2cll(const maparam *stcprm, double lat, double lon, double ug, double vg, double *ue, double *vn);
void cw2gll(const maparam *stcprm, double lat, double lon, double ue, double vn, double *ug, double *vg);
void cg2wll(const maparam *stcprm, double lat, double lon, double ug, double vg, double *ue, double *vn);
void cc2gxy(const maparam *stcprm, double x, double y, double ue, double vn, double *ug, double *vg);
void cg2cxy(const maparam *stcprm, double x, double y, double ug, double vg, double *ue, double *vn);
void cw2gxy(const maparam *stcprm, double x, double y, double ue, double vn, double *ug, double *vg);
void cg2wxy(const maparam *stcprm, double x, double y, double ug, double vg, double *ue, double *vn);

#endif
