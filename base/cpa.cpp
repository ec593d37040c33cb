// Closest point of approach of two hulls, and the AIS code tables (countries, types, status).
#include "base/cpa.h"

#include <math.h>
#include <stddef.h>

#include "base/navmath.h"
#include "base/rc.h"

// ---- Hull geometry

struct cpa_pt {
  // The same type holds corners in a vessel's own frame, then metres east and north, then the
  // frame turned along the relative motion, and finally differences between corners. Which frame
  // applies depends on how far SGeoCalcCPAKnownRange has got.
  double x, y;
};

// Outline of a vessel in its own frame (x to starboard, y forward), enlarged by 10 %; a square
// of half-side 1.1 x length while the heading turns too fast to trust.
static void auxOutline(const cpa_vessel_st *v, cpa_pt out[4]) {
  // The sign of the turn is ignored, and exactly 10 still gives the true outline. With 100 m to
  // the bow, 20 to the stern and 10 to each side, the box runs from -11 to 11 across and from -22
  // to 110 along. The reference point stays at the origin, so the enlargement grows outward from
  // it.
  if (fabs(v->rot) <= 10) {
    double l = -1.1 * v->to_port, r = 1.1 * v->to_starboard;
    double b = -1.1 * v->to_stern, f = 1.1 * v->to_bow;
    out[0] = {l, b};
    out[1] = {l, f};
    out[2] = {r, f};
    out[3] = {r, b};
  } else {
    // The square is centred on the reference point, so it reaches at least s in every direction
    // whatever heading it is turned by afterwards. For the 120 m vessel above, s is 132.
    double s = 1.1 * (v->to_bow + v->to_stern);
    out[0] = {-s, -s};
    out[1] = {-s, s};
    out[2] = {s, s};
    out[3] = {s, -s};
  }
}

// Turns the points by the angle whose cosine and sine are c and s (clockwise for a positive
// angle, as headings turn).
static void auxRotate(cpa_pt *p, int n, double c, double s) {
  for (int i = 0; i < n; i++) {
    // Both coordinates are copied first because the new x is stored before the new y is computed
    // from the old x.
    double x = p[i].x, y = p[i].y;
    p[i].x = c * x + s * y;
    p[i].y = -s * x + c * y;
  }
}

// Takes the angle in radians. At 90 degrees c is 0 and s is 1, so a bow point (0, 1) becomes (1,
// 0): forward turns into east, as a heading of 090 requires.
static void auxRotate(cpa_pt *p, int n, double angle) { auxRotate(p, n, cos(angle), sin(angle)); }

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, negative to the right, 0 when the three are in line. For (0,0), (1,0), (0,1) it is 1.
// The hull construction relies on this sign.
static double auxCross(cpa_pt o, cpa_pt a, cpa_pt b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Convex hull (counter-clockwise, no repeated point) of n <= 16 points; returns its size.
static int auxHull(cpa_pt *p, int n, cpa_pt *h) {
  // Insertion sort in place, so the caller's array comes back reordered. Equal points end up side
  // by side, which lets the chain loops below drop them.
  for (int i = 1; i < n; i++) {  // sort by x, then y
    cpa_pt v = p[i];
    int j = i - 1;
    while (j >= 0 && (p[j].x > v.x || (p[j].x == v.x && p[j].y > v.y))) {
      p[j + 1] = p[j];
      j--;
    }
    p[j + 1] = v;
  }
  int k = 0;
  // First pass, left to right, builds the lower chain. A point is dropped again when the next one
  // does not turn strictly left, so corners in the middle of a straight side and duplicates
  // disappear as well.
  for (int i = 0; i < n; i++) {
    while (k >= 2 && auxCross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  // Second pass, right to left, adds the upper chain and ends on the first point again. The bound
  // lo keeps it from removing points of the finished lower chain. Because of the closing point, h
  // needs room for n + 1 points until the count is reduced.
  for (int i = n - 2, lo = k + 1; i >= 0; i--) {
    while (k >= lo && auxCross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  if (k > 1) k--;  // the last point repeats the first
  // When all input points coincide, the two passes leave the same point twice; it is reduced to
  // one so that auxHullDist takes its single-point path. Points in one line leave a hull of 2, the
  // ends of the segment.
  if (k == 2 && h[0].x == h[1].x && h[0].y == h[1].y) k = 1;
  return k;
}

// One hull edge from (ax, ay) by (dx, dy); inv is 1 / its squared length (0 for a point).
struct cpa_edge {
  // Kept per edge so that the repeated distance queries against one hull need no division.
  double ax, ay, dx, dy, inv;
};

// Edge i runs from corner i to the next one, and the last edge closes the ring back to corner 0. A
// hull of 2 points gives the same segment twice, once in each direction. e needs room for k
// entries.
static void auxEdges(const cpa_pt *h, int k, cpa_edge *e) {
  for (int i = 0; i < k; i++) {
    cpa_pt a = h[i], b = h[i + 1 < k ? i + 1 : 0];
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    // With inv 0 the projection in auxHullDist becomes 0, so an edge without length is measured
    // from its start point instead of dividing by zero.
    e[i] = {a.x, a.y, dx, dy, l2 > 0 ? 1 / l2 : 0};
  }
}

// Distance from a point to the convex hull (0 inside or on it), by its edges.
static double auxHullDist(const cpa_pt *h, const cpa_edge *e, int k, cpa_pt p) {
  if (k == 1) return hypot(p.x - h[0].x, p.y - h[0].y);
  // A hull of 2 points has no interior. Without this condition a point on the extended line beyond
  // its ends, such as (5,0) for the segment (0,0) to (1,0), would pass both side tests and get
  // distance 0.
  int inside = k >= 3;
  double best = INFINITY;
  for (int i = 0; i < k; i++) {
    double px = p.x - e[i].ax, py = p.y - e[i].ay;
    // The hull runs counter-clockwise, so its interior is to the left of each edge; a negative
    // cross product on one edge is enough to put the point outside. Zero, a point on the edge
    // line, does not.
    if (e[i].dx * py - e[i].dy * px < 0) inside = 0;
    // t is the position of the foot of the perpendicular along the edge, 0 at its start and 1 at
    // its end; clamping moves a foot beyond the ends to the nearer corner. For the edge from (0,0)
    // by (4,0) and the point (5,3), t is 20/16 = 1.25, cut to 1, and the squared distance is 1 + 9
    // = 10.
    double t = (px * e[i].dx + py * e[i].dy) * e[i].inv;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    double ex = px - t * e[i].dx, ey = py - t * e[i].dy;
    // Squared distances are compared, and the root is taken once at the end.
    double d = ex * ex + ey * ey;
    if (d < best) best = d;
  }
  return inside ? 0 : sqrt(best);
}

// The part [lo, hi] of the y axis (x = 0) inside the hull; 0 when the hull misses it.
static int auxHullOnAxis(const cpa_pt *h, int k, double *lo, double *hi) {
  // The values of lo and hi are infinite until a corner or edge meets the axis, so they mean
  // something only when the result is 1.
  int found = 0;
  *lo = INFINITY;
  *hi = -INFINITY;
  for (int i = 0; i < k; i++) {
    cpa_pt a = h[i], b = h[(i + 1) % k];
    double ys[2];
    int n = 0;
    // Corners exactly on the axis are taken as they are. The crossing test below needs strictly
    // opposite signs, so it never applies together with these two cases: ys holds at most 2 values
    // and b.x - a.x cannot be 0 in the division. An edge from (-2,1) to (2,5) crosses at 1 + 4 * 2
    // / 4 = 3.
    if (a.x == 0) ys[n++] = a.y;
    if (b.x == 0) ys[n++] = b.y;
    if ((a.x < 0 && b.x > 0) || (a.x > 0 && b.x < 0)) ys[n++] = a.y + (b.y - a.y) * (0 - a.x) / (b.x - a.x);
    for (int j = 0; j < n; j++) {
      found = 1;
      if (ys[j] < *lo) *lo = ys[j];
      if (ys[j] > *hi) *hi = ys[j];
    }
  }
  return found;
}

// Whole seconds of a run of s metres at v km/h, cut as the integer conversion does.
static int32_t auxSeconds(double s, double v) {
  // Dividing km/h by 3.6 gives metres per second, hence the factor: 1000 m at 20 km/h take 180 s.
  // v must not be 0; callers get here only with relative motion.
  double t = 3.6 * s / v;
  // A very slow relative motion can give a time beyond the range of int32_t, where the conversion
  // would be undefined, so the result stops at INT32_MAX. Otherwise the fraction is dropped: 860.4
  // becomes 860.
  if (t >= 2147483647.0) return INT32_MAX;
  return (int32_t)t;
}

// A single NaN would make the comparisons in the hull sort and the distance search fail without
// notice and lead to a meaningless result, so every number used from a vessel is checked before
// the calculation starts.
static int auxFinite(const cpa_vessel_st *v) {
  const double f[] = {v->lon, v->lat, v->to_bow, v->to_stern, v->to_port, v->to_starboard,
                      v->sog, v->cog, v->heading, v->rot};
  for (double x : f)
    if (!isfinite(x)) return 0;
  return 1;
}

int SGeoCalcCPA(cpa_vessel_st *own, cpa_vessel_st *target, int32_t horizon, double *cpa,
                int32_t *tcpa, double *cpa_horizon) {
  // Checked here as well as in the called function because the positions are read through both
  // pointers first.
  if (!own || !target) return RC_BAD_ARGUMENT;
  double bearing, range;
  // The positions go in as own, then target, because the calculation places the target at this
  // bearing and range from the own vessel.
  if (LL2Rline(&bearing, &range, nullptr, nullptr, own->lon, own->lat, target->lon, target->lat))
    return RC_BAD_ARGUMENT;
  return SGeoCalcCPAKnownRange(own, target, bearing, range, horizon, cpa, tcpa, cpa_horizon);
}

int SGeoCalcCPAKnownRange(cpa_vessel_st *own, cpa_vessel_st *target, double bearing, double range,
                          int32_t horizon, double *cpa, int32_t *tcpa, double *cpa_horizon) {
  // All input is checked before anything is written, so a rejected call leaves the target and the
  // outputs as they were.
  if (!own || !target || !auxFinite(own) || !auxFinite(target) || !isfinite(bearing) || !isfinite(range))
    return RC_BAD_ARGUMENT;
  // The target record is also an output: it keeps the bearing and range used, even if the caller
  // passes no result pointers.
  target->bearing = bearing;
  target->range = range;

  // Both outlines in metres east and north of the own reference point.
  cpa_pt p[4], q[4];
  auxOutline(own, p);
  auxOutline(target, q);
  // Each outline is turned by its heading while its reference point is still at the origin.
  // Shifting the target first would swing it around the own vessel.
  auxRotate(p, 4, own->heading * NAV_DEG2RAD);
  auxRotate(q, 4, target->heading * NAV_DEG2RAD);
  double br = bearing * NAV_DEG2RAD;
  // Bearings count clockwise from north, so the sine gives the east part and the cosine the north
  // part: bearing 90 and range 1000 put the target about 1000 m east. The plane is treated as
  // flat.
  double ex = range * sin(br), ny = range * cos(br);
  for (cpa_pt &c : q) {
    c.x += ex;
    c.y += ny;
  }
  // Relative motion of the target, km/h; turn the frame so that it runs along +y.
  double vx = target->sog * sin(target->cog * NAV_DEG2RAD) - own->sog * sin(own->cog * NAV_DEG2RAD);
  // Subtracting the own velocity lets the own vessel stand still while the target does all the
  // moving. Two vessels at 10 km/h meeting head on give a relative speed of 20.
  double vy = target->sog * cos(target->cog * NAV_DEG2RAD) - own->sog * cos(own->cog * NAV_DEG2RAD);
  double v = 0;
  // Equal course and speed cancel to zero motion. There is then no direction to turn to, and v
  // stays 0, which selects the constant-distance case below.
  if (vx != 0 || vy != 0) {
    // Turned back by the direction of the relative motion, atan2(vx, vy).
    v = hypot(vx, vy);
    // This turn takes (vx, vy) to (0, v). With vx 3 and vy 4, c is 0.8 and s is -0.6: x becomes
    // 0.8 * 3 - 0.6 * 4 = 0 and y becomes 0.6 * 3 + 0.8 * 4 = 5. Both outlines turn about the same
    // origin, so the distance between them does not change.
    auxRotate(p, 4, vy / v, -vx / v);
    auxRotate(q, 4, vy / v, -vx / v);
  }
  // The outlines are s metres of relative run apart by the distance of the point (0, s) to the
  // set of differences own - target, a convex polygon.
  cpa_pt d[16], h[17];
  // After s metres the target's corners are at q + (0, s), and the outlines touch where p = q +
  // (0, s), that is where p - q = (0, s). Combining all 4 x 4 corner pairs is enough, because the
  // hull of these differences is the difference of the two convex outlines.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) d[4 * i + j] = {p[i].x - q[j].x, p[i].y - q[j].y};
  // Take the 120 m vessel twice, bow to bow, with 5000 m between the reference points. The
  // differences then span -22 to 22 across and 4780 to 5044 along the run, and 4780 m is the gap
  // left between the enlarged bows.
  int k = auxHull(d, 16, h);
  cpa_edge e[16];
  auxEdges(h, k, e);

  double c, ch;
  int32_t t = 0;
  double lo, hi;
  // Without relative motion the distance never changes, so the present one serves for both results
  // and the time stays 0.
  if (v == 0) {
    c = ch = auxHullDist(h, e, k, {0, 0});
  } else if (auxHullOnAxis(h, k, &lo, &hi) && hi >= 0) {
    // Collision course: contact after lo metres of relative run (now when lo <= 0).
    c = 0;
    // hi >= 0 is already known here, so lo <= 0 means that the origin lies in the hull and the
    // outlines touch or overlap now. A hull met by the axis only behind the start (hi < 0) is a
    // past contact and goes to the last branch.
    if (lo <= 0) {
      ch = 0;
    } else {
      // In the head-on example lo is 4780 and v is 20, so t = 3.6 * 4780 / 20 = 860.4, cut to 860
      // s.
      t = auxSeconds(lo, v);
      double sh = horizon > 0 ? horizon * v / 3.6 : 0;
      // Contact within the horizon makes the least distance 0. Otherwise the target is still
      // closing when the horizon ends, so the distance there is the least so far: with 600 s, sh
      // is 3333.3 m and about 1446.7 m remain. A horizon of 0 or less gives the present distance.
      ch = t <= horizon ? 0 : auxHullDist(h, e, k, {0, sh});
    }
  } else {
    // Passing clear: the distance along the run is convex, least at the start or where the run
    // passes a corner of the polygon; the earliest such place counts.
    double best_s = 0, best = auxHullDist(h, e, k, {0, 0});
    for (int i = 0; i < k; i++) {
      // Corners at or behind the start belong to a part of the run already over; the start itself
      // is the initial best.
      if (h[i].y <= 0) continue;
      double dist = auxHullDist(h, e, k, {0, h[i].y});
      // A hull side parallel to the motion gives two corners the same distance except for
      // rounding. The tolerance of 1e-9 treats them as equal and the smaller run wins: with
      // corners at 4780 and 5044, both 30 m off the axis, best_s becomes 4780. The start, with
      // best_s 0, keeps every tie.
      if (dist < best - 1e-9 || (dist <= best + 1e-9 && h[i].y < best_s)) {
        best = dist;
        best_s = h[i].y;
      }
    }
    c = best;
    t = best_s > 0 ? auxSeconds(best_s, v) : 0;
    double sh = horizon > 0 ? horizon * v / 3.6 : 0;
    // Before the closest point the distance does not increase, so a horizon ending earlier has its
    // least value at its end. Once the horizon takes in t, the overall least distance c applies.
    ch = t > horizon ? auxHullDist(h, e, k, {0, sh}) : c;
  }
  // Each output is optional; a null pointer skips it.
  if (cpa) *cpa = c;
  if (tcpa) *tcpa = t;
  if (cpa_horizon) *cpa_horizon = ch;
  return 0;
}

// ---- AIS code tables

const char *const shipStatus[16] = {
    "Under way using engine",
    "At anchor",
    "Not under command",
    "Restricted maneuverability",
    "Constrained by her draft",
    "Moored",
    "Aground",
    "Engaged in Fishing",
    "Under way sailing",
    "Reserved for future amendment of Navigational Status for HSC",
    "Reserved for future amendment of Navigational Status for WIG",
    "Reserved for future use",
    "Reserved for future use",
    "Reserved for future use",
    "Reserved for future use",
    "Not defined ",
};

// The index is the ship type code itself, so entries must keep their places and reserved codes
// need their own rows.
const char *const shipType[100] = {
    "Not available",  // 0
    "Reserved for future use",  // 1
    "Reserved for future use",  // 2
    "Reserved for future use",  // 3
    "Reserved for future use",  // 4
    "Reserved for future use",  // 5
    "Reserved for future use",  // 6
    "Reserved for future use",  // 7
    "Reserved for future use",  // 8
    "Reserved for future use",  // 9
    "Reserved for future use",  // 10
    "Reserved for future use",  // 11
    "Reserved for future use",  // 12
    "Reserved for future use",  // 13
    "Reserved for future use",  // 14
    "Reserved for future use",  // 15
    "Reserved for future use",  // 16
    "Reserved for future use",  // 17
    "Reserved for future use",  // 18
    "Reserved for future use",  // 19
    "Wing in ground (WIG), all ships of this type",  // 20
    "Wing in ground (WIG), Hazardous category A",  // 21
    "Wing in ground (WIG), Hazardous category B",  // 22
    "Wing in ground (WIG), Hazardous category C",  // 23
    "Wing in ground (WIG), Hazardous category D",  // 24
    "Wing in ground (WIG), Reserved for future use",  // 25
    "Wing in ground (WIG), Reserved for future use",  // 26
    "Wing in ground (WIG), Reserved for future use",  // 27
    "Wing in ground (WIG), Reserved for future use",  // 28
    "Wing in ground (WIG), Reserved for future use",  // 29
    "Fishing",  // 30
    "Towing",  // 31
    "Towing, length exceeds 200m or breadth exceeds 25m",  // 32
    "Dredging or underwater ops",  // 33
    "Diving ops",  // 34
    "Military ops",  // 35
    "Sailing",  // 36
    "Pleasure Craft",  // 37
    "Reserved",  // 38
    "Reserved",  // 39
    "High speed craft (HSC), all ships of this type",  // 40
    "High speed craft (HSC), Hazardous category A",  // 41
    "High speed craft (HSC), Hazardous category B",  // 42
    "High speed craft (HSC), Hazardous category C",  // 43
    "High speed craft (HSC), Hazardous category D",  // 44
    "High speed craft (HSC), Reserved for future use",  // 45
    "High speed craft (HSC), Reserved for future use",  // 46
    "High speed craft (HSC), Reserved for future use",  // 47
    "High speed craft (HSC), Reserved for future use",  // 48
    "High speed craft (HSC), No additional information",  // 49
    "Pilot Vessel",  // 50
    "Search and Rescue vessel",  // 51
    "Tug",  // 52
    "Port Tender",  // 53
    "Anti-pollution equipment",  // 54
    "Law Enforcement",  // 55
    "Spare - Local Vessel",  // 56
    "Spare - Local Vessel",  // 57
    "Medical Transport",  // 58
    "Ship according to RR Resolution No. 18",  // 59
    "Passenger, all ships of this type",  // 60
    "Passenger, Hazardous category A",  // 61
    "Passenger, Hazardous category B",  // 62
    "Passenger, Hazardous category C",  // 63
    "Passenger, Hazardous category D",  // 64
    "Passenger, Reserved for future use",  // 65
    "Passenger, Reserved for future use",  // 66
    "Passenger, Reserved for future use",  // 67
    "Passenger, Reserved for future use",  // 68
    "Passenger, No additional information",  // 69
    "Cargo, all ships of this type",  // 70
    "Cargo, Hazardous category A",  // 71
    "Cargo, Hazardous category B",  // 72
    "Cargo, Hazardous category C",  // 73
    "Cargo, Hazardous category D",  // 74
    "Cargo, Reserved for future use",  // 75
    "Cargo, Reserved for future use",  // 76
    "Cargo, Reserved for future use",  // 77
    "Cargo, Reserved for future use",  // 78
    "Cargo, No additional information",  // 79
    "Tanker, all ships of this type",  // 80
    "Tanker, Hazardous category A",  // 81
    "Tanker, Hazardous category B",  // 82
    "Tanker, Hazardous category C",  // 83
    "Tanker, Hazardous category D",  // 84
    "Tanker, Reserved for future use",  // 85
    "Tanker, Reserved for future use",  // 86
    "Tanker, Reserved for future use",  // 87
    "Tanker, Reserved for future use",  // 88
    "Tanker, No additional information",  // 89
    "Other Type, all ships of this type",  // 90
    "Other Type, Hazardous category A",  // 91
    "Other Type, Hazardous category B",  // 92
    "Other Type, Hazardous category C",  // 93
    "Other Type, Hazardous category D",  // 94
    "Other Type, Reserved for future use",  // 95
    "Other Type, Reserved for future use",  // 96
    "Other Type, Reserved for future use",  // 97
    "Other Type, Reserved for future use",  // 98
    "Other Type, no additional information",  // 99
};

// The first field repeats the row number, and kMid refers to rows by that number: inserting or
// reordering rows would assign wrong countries. Row 0 is the answer for an unknown country. Rows
// 241 to 245 are territories listed apart for their own MIDs; as "MP" stands in rows 161 and 242,
// the two-letter code does not identify a row.
const iso_country_st isoCountries[246] = {
    {0, "xx", "XXX", "Unknown"},
    {1, "AF", "AFG", "Afghanistan"},
    {2, "AL", "ALB", "Albania"},
    {3, "DZ", "DZA", "Algeria"},
    {4, "AS", "ASM", "American Samoa"},
    {5, "AD", "AND", "Andorra"},
    {6, "AO", "AGO", "Angola"},
    {7, "AI", "AIA", "Anguilla"},
    {8, "AQ", "ATA", "Antarctica"},
    {9, "AG", "ATG", "Antigua and Barbuda"},
    {10, "AR", "ARG", "Argentina"},
    {11, "AM", "ARM", "Armenia"},
    {12, "AW", "ABW", "Aruba"},
    {13, "AU", "AUS", "Australia"},
    {14, "AT", "AUT", "Austria"},
    {15, "AZ", "AZE", "Azerbaijan"},
    {16, "BS", "BHS", "Bahamas"},
    {17, "BH", "BHR", "Bahrain"},
    {18, "BD", "BGD", "Bangladesh"},
    {19, "BB", "BRB", "Barbados"},
    {20, "BY", "BLR", "Belarus"},
    {21, "BE", "BEL", "Belgium"},
    {22, "BZ", "BLZ", "Belize"},
    {23, "BJ", "BEN", "Benin"},
    {24, "BM", "BMU", "Bermuda"},
    {25, "BT", "BTN", "Bhutan"},
    {26, "BO", "BOL", "Bolivia"},
    {27, "BA", "BIH", "Bosnia and Herzegovina"},
    {28, "BW", "BWA", "Botswana"},
    {29, "BV", "BVT", "Bouvet Island"},
    {30, "BR", "BRA", "Brazil"},
    {31, "IO", "IOT", "Chagos Archipelago"},
    {32, "VG", "VGB", "British Virgin Islands"},
    {33, "BN", "BRN", "Brunei"},
    {34, "BG", "BGR", "Bulgaria"},
    {35, "BF", "BFA", "Burkina Faso"},
    {36, "BI", "BDI", "Burundi"},
    {37, "KH", "KHM", "Cambodia"},
    {38, "CM", "CMR", "Cameroon"},
    {39, "CA", "CAN", "Canada"},
    {40, "CV", "CPV", "Cape Verde"},
    {41, "KY", "CYM", "Cayman Islands"},
    {42, "CF", "CAF", "Central African Republic"},
    {43, "TD", "TCD", "Chad"},
    {44, "CL", "CHL", "Chile"},
    {45, "CN", "CHN", "China"},
    {46, "CX", "CXR", "Christmas Island"},
    {47, "CC", "CCK", "Cocos (Keeling) Islands"},
    {48, "CO", "COL", "Colombia"},
    {49, "KM", "COM", "Comoros"},
    {50, "CD", "COD", "Congo, DR"},
    {51, "CG", "COG", "Congo"},
    {52, "CK", "COK", "Cook Islands"},
    {53, "CR", "CRI", "Costa Rica"},
    {54, "CI", "CIV", "Cote D'Ivoire"},
    {55, "CU", "CUB", "Cuba"},
    {56, "CY", "CYP", "Cyprus"},
    {57, "CZ", "CZE", "Czech Republic"},
    {58, "DK", "DNK", "Denmark"},
    {59, "DJ", "DJI", "Djibouti"},
    {60, "DM", "DMA", "Dominica"},
    {61, "DO", "DOM", "Dominican Republic"},
    {62, "EC", "ECU", "Ecuador"},
    {63, "EG", "EGY", "Egypt"},
    {64, "SV", "SLV", "El Salvador"},
    {65, "GQ", "GNQ", "Equatorial Guinea"},
    {66, "ER", "ERI", "Eritrea"},
    {67, "EE", "EST", "Estonia"},
    {68, "ET", "ETH", "Ethiopia"},
    {69, "FO", "FRO", "Faeroe Islands"},
    {70, "FK", "FLK", "Falkland Islands"},
    {71, "FJ", "FJI", "Fiji"},
    {72, "FI", "FIN", "Finland"},
    {73, "FR", "FRA", "France"},
    {74, "GF", "GUF", "French Guiana"},
    {75, "PF", "PYF", "French Polynesia"},
    {76, "TF", "ATF", "French Southern Territories"},
    {77, "GA", "GAB", "Gabon"},
    {78, "GM", "GMB", "Gambia"},
    {79, "GE", "GEO", "Georgia"},
    {80, "DE", "DEU", "Germany"},
    {81, "GH", "GHA", "Ghana"},
    {82, "GI", "GIB", "Gibraltar"},
    {83, "GR", "GRC", "Greece"},
    {84, "GL", "GRL", "Greenland"},
    {85, "GD", "GRD", "Grenada"},
    {86, "GP", "GLP", "Guadaloupe"},
    {87, "GU", "GUM", "Guam"},
    {88, "GT", "GTM", "Guatemala"},
    {89, "GN", "GIN", "Guinea"},
    {90, "GW", "GNB", "Guinea-Bissau"},
    {91, "GY", "GUY", "Guyana"},
    {92, "HT", "HTI", "Haiti"},
    {93, "HM", "HMD", "Heard and McDonald Islands"},
    {94, "VA", "VAT", "Holy See"},
    {95, "HN", "HND", "Honduras"},
    {96, "HK", "HKG", "Hong Kong"},
    {97, "HR", "HRV", "Croatia"},
    {98, "HU", "HUN", "Hungary"},
    {99, "IS", "ISL", "Iceland"},
    {100, "IN", "IND", "India"},
    {101, "ID", "IDN", "Indonesia"},
    {102, "IR", "IRN", "Iran"},
    {103, "IQ", "IRQ", "Iraq"},
    {104, "IE", "IRL", "Ireland"},
    {105, "IL", "ISR", "Israel"},
    {106, "IT", "ITA", "Italy"},
    {107, "JM", "JAM", "Jamaica"},
    {108, "JP", "JPN", "Japan"},
    {109, "JO", "JOR", "Jordan"},
    {110, "KZ", "KAZ", "Kazakhstan"},
    {111, "KE", "KEN", "Kenya"},
    {112, "KI", "KIR", "Kiribati"},
    {113, "KP", "PRK", "Korea, North"},
    {114, "KR", "KOR", "Korea, South"},
    {115, "KW", "KWT", "Kuwait"},
    {116, "KG", "KGZ", "Kyrgyz Republic"},
    {117, "LA", "LAO", "Laos"},
    {118, "LV", "LVA", "Latvia"},
    {119, "LB", "LBN", "Lebanon"},
    {120, "LS", "LSO", "Lesotho"},
    {121, "LR", "LBR", "Liberia"},
    {122, "LY", "LBY", "Libya"},
    {123, "LI", "LIE", "Liechtenstein"},
    {124, "LT", "LTU", "Lithuania"},
    {125, "LU", "LUX", "Luxembourg"},
    {126, "MO", "MAC", "Macao"},
    {127, "MK", "MKD", "Macedonia"},
    {128, "MG", "MDG", "Madagascar"},
    {129, "MW", "MWI", "Malawi"},
    {130, "MY", "MYS", "Malaysia"},
    {131, "MV", "MDV", "Maldives"},
    {132, "ML", "MLI", "Mali"},
    {133, "MT", "MLT", "Malta"},
    {134, "MH", "MHL", "Marshall Islands"},
    {135, "MQ", "MTQ", "Martinique"},
    {136, "MR", "MRT", "Mauritania"},
    {137, "MU", "MUS", "Mauritius"},
    {138, "YT", "MYT", "Mayotte"},
    {139, "MX", "MEX", "Mexico"},
    {140, "FM", "FSM", "Micronesia"},
    {141, "MD", "MDA", "Moldova"},
    {142, "MC", "MCO", "Monaco"},
    {143, "MN", "MNG", "Mongolia"},
    {144, "ME", "MNE", "Montenegro"},
    {145, "MS", "MSR", "Montserrat"},
    {146, "MA", "MAR", "Morocco"},
    {147, "MZ", "MOZ", "Mozambique"},
    {148, "MM", "MMR", "Myanmar"},
    {149, "NA", "NAM", "Namibia"},
    {150, "NR", "NRU", "Nauru"},
    {151, "NP", "NPL", "Nepal"},
    {152, "AN", "ANT", "Netherlands Antilles"},
    {153, "NL", "NLD", "Netherlands"},
    {154, "NC", "NCL", "New Caledonia"},
    {155, "NZ", "NZL", "New Zealand"},
    {156, "NI", "NIC", "Nicaragua"},
    {157, "NE", "NER", "Niger"},
    {158, "NG", "NGA", "Nigeria"},
    {159, "NU", "NIU", "Niue"},
    {160, "NF", "NFK", "Norfolk Island"},
    {161, "MP", "MNP", "Northern Mariana Islands"},
    {162, "NO", "NOR", "Norway"},
    {163, "OM", "OMN", "Oman"},
    {164, "PK", "PAK", "Pakistan"},
    {165, "PW", "PLW", "Palau"},
    {166, "PS", "PSE", "Palestinian Territory"},
    {167, "PA", "PAN", "Panama"},
    {168, "PG", "PNG", "Papua New Guinea"},
    {169, "PY", "PRY", "Paraguay"},
    {170, "PE", "PER", "Peru"},
    {171, "PH", "PHL", "Philippines"},
    {172, "PN", "PCN", "Pitcairn Island"},
    {173, "PL", "POL", "Poland"},
    {174, "PT", "PRT", "Portugal"},
    {175, "PR", "PRI", "Puerto Rico"},
    {176, "QA", "QAT", "Qatar"},
    {177, "RE", "REU", "Reunion"},
    {178, "RO", "ROU", "Romania"},
    {179, "RU", "RUS", "Russia"},
    {180, "RW", "RWA", "Rwanda"},
    {181, "SH", "SHN", "St. Helena"},
    {182, "KN", "KNA", "St. Kitts and Nevis"},
    {183, "LC", "LCA", "St. Lucia"},
    {184, "PM", "SPM", "St. Pierre and Miquelon"},
    {185, "VC", "VCT", "St. Vincent and the Grenadines"},
    {186, "WS", "WSM", "Samoa"},
    {187, "SM", "SMR", "San Marino"},
    {188, "ST", "STP", "Sao Tome and Principe"},
    {189, "SA", "SAU", "Saudi Arabia"},
    {190, "SN", "SEN", "Senegal"},
    {191, "RS", "SRB", "Serbia"},
    {192, "SC", "SYC", "Seychelles"},
    {193, "SL", "SLE", "Sierra Leone"},
    {194, "SG", "SGP", "Singapore"},
    {195, "SK", "SVK", "Slovakia"},
    {196, "SI", "SVN", "Slovenia"},
    {197, "SB", "SLB", "Solomon Islands"},
    {198, "SO", "SOM", "Somalia"},
    {199, "ZA", "ZAF", "South Africa"},
    {200, "GS", "SGS", "Sandwich Islands"},
    {201, "ES", "ESP", "Spain"},
    {202, "LK", "LKA", "Sri Lanka"},
    {203, "SD", "SDN", "Sudan"},
    {204, "SR", "SUR", "Suriname"},
    {205, "SJ", "SJM", "Svalbard"},
    {206, "SZ", "SWZ", "Swaziland"},
    {207, "SE", "SWE", "Sweden"},
    {208, "CH", "CHE", "Switzerland"},
    {209, "SY", "SYR", "Syria"},
    {210, "TW", "TWN", "Taiwan"},
    {211, "TJ", "TJK", "Tajikistan"},
    {212, "TZ", "TZA", "Tanzania"},
    {213, "TH", "THA", "Thailand"},
    {214, "TL", "TLS", "Timor-Leste"},
    {215, "TG", "TGO", "Togo"},
    {216, "TK", "TKL", "Tokelau"},
    {217, "TO", "TON", "Tonga"},
    {218, "TT", "TTO", "Trinidad and Tobago"},
    {219, "TN", "TUN", "Tunisia"},
    {220, "TR", "TUR", "Turkey"},
    {221, "TM", "TKM", "Turkmenistan"},
    {222, "TC", "TCA", "Turks and Caicos Islands"},
    {223, "TV", "TUV", "Tuvalu"},
    {224, "VI", "VIR", "US Virgin Islands"},
    {225, "UG", "UGA", "Uganda"},
    {226, "UA", "UKR", "Ukraine"},
    {227, "AE", "ARE", "United Arab Emirates"},
    {228, "GB", "GBR", "United Kingdom"},
    {229, "UM", "UMI", "United States Minor Outlying Islands"},
    {230, "US", "USA", "United States"},
    {231, "UY", "URY", "Uruguay"},
    {232, "UZ", "UZB", "Uzbekistan"},
    {233, "VU", "VUT", "Vanuatu"},
    {234, "VE", "VEN", "Venezuela"},
    {235, "VN", "VNM", "Vietnam"},
    {236, "WF", "WLF", "Wallis and Futuna Islands"},
    {237, "EH", "ESH", "Western Sahara"},
    {238, "YE", "YEM", "Yemen"},
    {239, "ZM", "ZMB", "Zambia"},
    {240, "ZW", "ZWE", "Zimbabwe"},
    {241, "AP", "APT", "Azores"},
    {242, "MP", "MPT", "Madeira"},
    {243, "FA", "FAR", "Faroe Islands"},
    {244, "FG", "FGD", "Guadeloupe"},
    {245, "UE", "UCE", "Ascension Island"},
};

// Maritime Identification Digits and their rows in isoCountries, by MID.
static const struct {
  // Must ascend without repeats, since mmsi2ISO finds entries by binary search.
  int16_t mid;
  // Several MIDs may share a row: 338 and 366 to 369 all lead to row 230, the United States.
  int16_t row;
} kMid[] = {
    {201, 2}, {202, 5}, {203, 14}, {204, 241}, {205, 21}, {206, 20}, {207, 34}, {208, 94},
    {209, 56}, {210, 56}, {211, 80}, {212, 56}, {213, 79}, {214, 141}, {215, 133}, {216, 11},
    {218, 80}, {219, 58}, {220, 58}, {224, 201}, {225, 201}, {226, 73}, {227, 73}, {228, 73},
    {230, 72}, {231, 243}, {232, 228}, {233, 228}, {234, 228}, {235, 228}, {236, 82}, {237, 83},
    {238, 97}, {239, 83}, {240, 83}, {241, 83}, {242, 146}, {243, 98}, {244, 153}, {245, 153},
    {246, 153}, {247, 106}, {248, 133}, {249, 133}, {250, 104}, {251, 99}, {252, 123}, {253, 125},
    {254, 142}, {255, 242}, {256, 133}, {257, 162}, {258, 162}, {259, 162}, {261, 173}, {262, 144},
    {263, 174}, {264, 178}, {265, 207}, {266, 207}, {267, 195}, {268, 187}, {269, 208}, {270, 57},
    {271, 220}, {272, 226}, {273, 179}, {274, 127}, {275, 118}, {276, 67}, {277, 124}, {278, 196},
    {279, 191}, {301, 7}, {303, 230}, {304, 9}, {305, 9}, {306, 152}, {307, 12}, {308, 16},
    {309, 16}, {310, 24}, {311, 16}, {312, 22}, {314, 19}, {316, 39}, {319, 41}, {321, 53},
    {323, 55}, {325, 60}, {327, 61}, {329, 244}, {330, 85}, {331, 84}, {332, 88}, {334, 95},
    {336, 92}, {338, 230}, {339, 107}, {341, 182}, {343, 183}, {345, 139}, {347, 135}, {348, 145},
    {350, 156}, {351, 167}, {352, 167}, {353, 167}, {354, 167}, {355, 167}, {356, 167}, {357, 167},
    {358, 175}, {359, 64}, {361, 184}, {362, 218}, {364, 222}, {366, 230}, {367, 230}, {368, 230},
    {369, 230}, {370, 167}, {371, 167}, {372, 167}, {375, 185}, {376, 185}, {377, 185}, {378, 32},
    {379, 224}, {401, 1}, {403, 189}, {405, 18}, {408, 17}, {410, 25}, {412, 45}, {413, 45},
    {416, 210}, {417, 202}, {419, 100}, {422, 102}, {423, 15}, {425, 103}, {428, 105}, {431, 108},
    {432, 108}, {434, 221}, {436, 110}, {437, 232}, {438, 109}, {440, 114}, {441, 114}, {443, 166},
    {445, 113}, {447, 115}, {450, 119}, {451, 116}, {453, 45}, {455, 131}, {457, 143}, {459, 151},
    {461, 163}, {463, 164}, {466, 176}, {468, 209}, {470, 227}, {473, 238}, {475, 238}, {477, 96},
    {478, 27}, {503, 13}, {506, 148}, {508, 33}, {510, 140}, {511, 165}, {512, 155}, {514, 37},
    {515, 37}, {516, 46}, {518, 52}, {520, 71}, {523, 47}, {525, 101}, {529, 112}, {531, 117},
    {533, 130}, {536, 161}, {538, 134}, {540, 154}, {542, 159}, {544, 150}, {546, 75}, {548, 171},
    {553, 168}, {555, 172}, {557, 197}, {559, 4}, {561, 186}, {563, 194}, {564, 194}, {565, 194},
    {567, 213}, {570, 217}, {572, 223}, {574, 235}, {576, 233}, {578, 236}, {601, 199}, {603, 6},
    {605, 3}, {608, 245}, {609, 36}, {610, 23}, {611, 28}, {612, 42}, {613, 38}, {615, 51},
    {616, 49}, {617, 40}, {619, 54}, {621, 59}, {622, 63}, {624, 68}, {625, 66}, {626, 77},
    {627, 81}, {629, 78}, {630, 90}, {631, 65}, {632, 89}, {633, 35}, {634, 111}, {636, 121},
    {637, 121}, {642, 122}, {644, 120}, {645, 137}, {647, 128}, {649, 132}, {650, 147}, {654, 136},
    {655, 129}, {656, 157}, {657, 158}, {659, 149}, {660, 177}, {661, 180}, {662, 203}, {663, 190},
    {664, 192}, {665, 181}, {666, 198}, {667, 193}, {668, 188}, {669, 206}, {670, 43}, {671, 215},
    {672, 219}, {674, 212}, {675, 225}, {676, 50}, {677, 212}, {678, 239}, {679, 240}, {701, 10},
    {710, 30}, {720, 26}, {725, 44}, {730, 48}, {735, 62}, {740, 70}, {745, 74}, {750, 91},
    {755, 169}, {760, 170}, {765, 204}, {770, 231}, {775, 234},
};

// Returns a row of isoCountries, which can be used as an index without a check because failures
// give row 0.
int32_t mmsi2ISO(uint32_t mmsi) {
  // An ordinary number begins with its MID: 366000000 / 1000000 = 366. Numbers from 980000000 to
  // 989999999 carry it after the leading 98: 983660000 / 10000 = 98366, less 98000 is 366.
  uint32_t mid = (mmsi >= 980000000u && mmsi <= 989999999u) ? mmsi / 10000 - 98000 : mmsi / 1000000;
  // 201 and 775 are the first and last entries of kMid. Other number forms fall out here: one
  // starting with 111 gives 111, one starting with 99 gives at least 990, and both return 0.
  if (mid < 201 || mid > 775) return 0;
  size_t lo = 0, hi = sizeof kMid / sizeof kMid[0];
  while (lo < hi) {
    size_t m = (lo + hi) / 2;
    // Narrows the half-open range [lo, hi) to the first entry whose MID is not below the one
    // sought.
    if ((uint32_t)kMid[m].mid < mid) lo = m + 1;
    else hi = m;
  }
  // The search also stops at a neighbour when the MID is not listed, so equality must be tested:
  // 217 ends at the entry for 218 and gives 0.
  return (lo < sizeof kMid / sizeof kMid[0] && (uint32_t)kMid[lo].mid == mid) ? kMid[lo].row : 0;
}

// A code outside the table gives an empty text rather than null, so the result can be printed
// directly. The text is static and must not be freed.
const char *aisType2Str(int code) { return code >= 0 && code < 100 ? shipType[code] : ""; }

// Follows the same rule as aisType2Str; code 15 is inside the table and gives its "Not defined "
// entry, not the empty text.
const char *aisStatus2Str(int code) { return code >= 0 && code < 16 ? shipStatus[code] : ""; }
