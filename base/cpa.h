// Closest point of approach of two hulls, and the AIS code tables (countries, types, status).
#ifndef NAUTIVA_BASE_CPA_H
#define NAUTIVA_BASE_CPA_H

#include <stdint.h>

// One vessel. Dimensions are AIS A-D from the reference point (the position antenna); the
// callers fill defaults before the call (bow 20, stern 5, port = starboard = 0.2 x length).
struct cpa_vessel_st {
  double lon, lat;        // degrees
  double to_bow, to_stern, to_port, to_starboard;  // m
  double sog;             // km/h
  double cog;             // degrees
  double heading;         // degrees (callers put the course here when no heading is known)
  double rot;             // degrees per minute
  double bearing;         // out: rhumb-line bearing from the first vessel to this one, degrees
  double range;           // out: rhumb-line distance from the first vessel to this one, m
};

// One row of the country table.
struct iso_country_st {
  int32_t row;
  const char *alpha2;
  const char *alpha3;
  const char *name;
};

// 246 rows; row 0 is "Unknown", rows 241-245 island groups with their own MIDs.
extern const iso_country_st isoCountries[246];
// AIS ship and cargo type texts (0-99) and navigational status texts (0-15).
extern const char *const shipType[100];
extern const char *const shipStatus[16];

// Closest approach of the target (second) to the own ship (first), between their outlines
// enlarged by 10 % and turned to their headings (a square around the reference point while
// |rot| > 10), both moving straight on at their speed and course. Writes the target's bearing
// and range, then (for non-null pointers) the CPA in metres, the time to it in whole seconds
// (the first moment of contact on a collision course; 0 when the closest point is now or past)
// and the closest distance within the next 'horizon' seconds. 0; RC_BAD_ARGUMENT for a null vessel or a
// vessel value that is not finite (nothing written).
int SGeoCalcCPA(cpa_vessel_st *own, cpa_vessel_st *target, int32_t horizon, double *cpa,
                int32_t *tcpa, double *cpa_horizon);
// SGeoCalcCPA with the target's bearing (degrees) and range (m) from the own ship already known
// as LL2Rline gives them for the two positions: the same results, without working them out
// again. 0; RC_BAD_ARGUMENT as SGeoCalcCPA, or for a bearing or range that is not finite.
int SGeoCalcCPAKnownRange(cpa_vessel_st *own, cpa_vessel_st *target, double bearing, double range,
                          int32_t horizon, double *cpa, int32_t *tcpa, double *cpa_horizon);

// Row of isoCountries for an MMSI by its Maritime Identification Digits (those of the parent
// ship for craft 98MIDxxxx); 0 when the MID has no row.
int32_t mmsi2ISO(uint32_t mmsi);
// Constant texts (never freed); "" for codes outside 0-99 / 0-15.
const char *aisType2Str(int code);
const char *aisStatus2Str(int code);

#endif
