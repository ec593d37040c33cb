// Harmonic tide prediction and the tide and current events of one station: constituents, offsets, the event cache and its walks.
#ifndef NAUTIVA_TIDES_TIDE_H
#define NAUTIVA_TIDES_TIDE_H

#include <stdint.h>

// Unit codes of levels and offsets.
#define TD_UNITS_UNKNOWN 0
#define TD_UNITS_FEET 1
#define TD_UNITS_METRES 2
#define TD_UNITS_KNOTS 3
#define TD_UNITS_KNOTS2 4

#define TD_TIME_NONE ((int64_t)2147483648LL)  // no time
#define TD_OFFSET_NONE 1000000000             // no time offset
#define TD_HHMM_NONE 2560                     // the database's "no offset"

// Station kind flags (tide_station_st.flags).
#define TD_ST_REFERENCE 0x1
#define TD_ST_SUBORDINATE 0x2
#define TD_ST_INTERPOLATED 0x4
#define TD_ST_TIDE 0x10
#define TD_ST_CURRENT 0x20
#define TD_ST_LOADED 0x100
#define TD_ST_INTERVAL 0x400
#define TD_ST_FILLING 0x800  // the event cache is being filled

// Event codes.
#define TD_EV_HIGH 1
#define TD_EV_LOW 2
#define TD_EV_SLACK_FLOOD 4
#define TD_EV_SLACK_EBB 8
#define TD_EV_DATUM_RISING 16
#define TD_EV_DATUM_FALLING 32
#define TD_EV_SUNRISE 256
#define TD_EV_SUNSET 512
#define TD_EV_MOONRISE 1024
#define TD_EV_MOONSET 2048

// Walk filters.
#define TD_FILTER_NOSKY 1
#define TD_FILTER_SKY 2
#define TD_FILTER_SUN 3
#define TD_FILTER_MOON 4
#define TD_FILTER_REFERENCE 0


// One set of level and time offsets.
struct tide_offset_st {
  int32_t time;           // seconds, or TD_OFFSET_NONE
  double level_add;       // in units
  double level_multiply;  // 1.0 for a database 0
  int32_t units;
};

// A subordinate station's low and high offsets with its slack offsets (seconds or TD_OFFSET_NONE).
struct tide_offset_pair_st {
  tide_offset_st low, high;
  int32_t flood_begins, ebb_begins;
};

// One harmonic constituent of a station.
struct tide_const_st {
  int32_t first_year, last_year, num_years;
  double speed;          // radians per second
  double amplitude;      // station level units
  double phase;          // radians
  double *node_factors;  // num_years, owned
  double *equilibria;    // num_years, radians, owned
};

// The constituents of a station with the tables of the loaded year.
struct tide_const_set_st {
  tide_const_st *consts;  // count, owned
  int32_t count;
  int32_t first_year, last_year, num_years;
  int32_t year;           // loaded year, 0 before the first evaluation
  int64_t epoch;          // 1 January 00:00 UTC of year
  int64_t next_epoch;     // 1 January 00:00 UTC of year + 1
  int32_t units;
  double datum;
  double *amp_year;       // count, owned: amplitude x node factor of year
  double *arg_year;       // count, owned: phase + equilibrium argument of year
  double *speeds;         // count, owned: the constituents' speeds side by side
  double max_amp;
  double bound[4];
  int32_t outside;        // set when a time outside the database's years was predicted with
                          // the nearest year's tables; cleared by the caller
};

// One predicted event; owned by its station's cache.
struct tide_event_st {
  int32_t kind;        // 0x10 tide, 0x20 current, 0 sky
  int32_t type;        // event code
  int32_t moon_phase;  // moonrise and moonset: phase index 0..7
  double level;        // constituent units, after offsets
  double display_level;  // metres (tide) or knots (current)
  int64_t time;        // UTC, after offsets
  double ref_level;
  int64_t ref_time;    // TD_TIME_NONE when none
};

// One station of a tide database.
struct tide_station_st {
  int32_t flags;
  int32_t index, record;
  double lon, lat;
  double lon_rad, merc_y;
  double screen_x, screen_y;  // view pixel plane, written by the GUI thread only
  uint32_t screen_stamp;
  double ebb_dir, flood_dir;
  int32_t min_time_offset, max_time_offset;
  int32_t units, ref_units;
  tide_offset_st simple, low, high;
  int32_t flood_begins, ebb_begins;
  tide_const_set_st harm;
  // The event cache: events sorted by time, one per second.
  tide_event_st **events;
  int32_t num_events, cap_events;
  int64_t first_event_time, last_event_time;
  // The interpolation interval between two reference events.
  int64_t ival_start, ival_end;
  double ival_level[2];
  int64_t ival_ref_time[2];
  double ival_ref_level[2];
  int32_t zone_offset, ref_zone_offset;
  char tz_name[21];
  int32_t tz_id;
  char name[101];
  char *legalese;
};

// ---- Units and offsets ----

// Unit code of a database level-unit text; -1 for no text.
int auxTDGetUnits(const char *text);
// Seconds of a HHMM offset; TD_OFFSET_NONE for 2560.
int32_t auxTDHHMM2Sec(int32_t hhmm);
// Converts value from unit code from to code to into *out. 0; RC_BAD_ARGUMENT for another pair or no out.
int auxTDUnitConvert(int from, double *out, int to, double value);
// Time 0, add 0.0, multiply 1.0; units untouched.
void auxTDOfftInit(tide_offset_st *offset);
// Converts the offset's level_add into units. 0; RC_BAD_ARGUMENT when no conversion applies.
int auxTDSetOfftUnits(tide_offset_st *offset, int units);
// Turns a low/high pair into one simple offset (the high side) when both sides have the same time,
// add, multiplier and units and each slack offset is none or the time offset with a zero add.
// 0; RC_BAD_ARGUMENT missing argument; RC_NOTHING when the pair is not simple (out untouched).
int auxTDOfftHard2EZ(const tide_offset_pair_st *pair, tide_offset_st *out);

// ---- Constituents ----

// Fills constituent from database constituent index, the year range first_year .. + num_years,
// amplitude and epoch (degrees) of the station record. 0; RC_BAD_ARGUMENT missing argument; RC_NO_MEMORY out
// of memory; RC_MALFORMED when the database's speed, node factors or equilibrium arguments are out of range.
int auxTDSetConst(tide_const_st *c, int index, int first_year, int num_years, double amplitude, double epoch);
// Sets up set from the amplitudes and epochs of one record (count entries, database order),
// folding in the simple offset and datum. 0; RC_BAD_ARGUMENT missing argument; RC_NO_MEMORY;
// RC_MALFORMED values out of range (the set is then empty).
int TDSetupConst(tide_const_set_st *set, int first_year, int num_years, int nconst, const float *amplitudes,
                 const float *epochs, double datum_offset, const tide_offset_st *simple, int units);
// Loads the tables of year. 0; RC_BAD_ARGUMENT no set; RC_MALFORMED year outside the database (nothing
// changes).
int intTDConstSetYear(tide_const_set_st *set, int year);
// n-th time derivative (n 0..3) of the harmonic part at UTC t (without datum); -1.0 for no set.
// Years outside the database take the nearest year's tables and set set->outside.
double TDDerivative(tide_const_set_st *set, int64_t t, int n);
// Orders 0, 1 and 2 at t at once, as TDDerivative gives them (out[0] without datum).
void TDDerivatives012(tide_const_set_st *set, int64_t t, double out[3]);
// The plain sum of order n of the loaded year at s seconds after its epoch.
double intTDDerivative(const tide_const_set_st *set, double s, int n);
// Blend weight (order 0) or its derivatives (1, 2) at x.
double intTDBlendWeight(int order, double x);
// Frees the set's arrays and zeroes it. 0; RC_BAD_ARGUMENT no set.
int TDFreeConstSet(tide_const_set_st *set);
// Lowest and highest level the station can show, metres or knots; 0 for no station.
double TDMinLevel(const tide_station_st *st);
double TDMaxLevel(const tide_station_st *st);

// Cosines and sines of a year's constituents at whole seconds t - epoch = 65536 g + 256 m + f,
// so that a search over many times of the year sums them with no trigonometric call. Zero-filled
// by its owner.
struct tide_year_table_st {
  int32_t year, count;
  int64_t epoch, next_epoch;  // of year
  int64_t from, to;           // the times the coarse rows cover
  int32_t first_row, rows;
  double *coarse;  // rows x (count cosines, count sines), times amplitude x node factor, owned
  double *mid;     // 256 x (count cosines, count sines) of speed x 256 m, owned
  double *fine;    // 256 x (count cosines, count sines) of speed x f, owned
  double *w, *w2;  // count speeds and their squares (one allocation with scratch), owned
};

// Builds tab for the year of t, covering [from, to] within that year. 0; RC_BAD_ARGUMENT missing
// argument; RC_MALFORMED no constituents or a year outside the database; RC_NOTHING when [from,
// to] holds less than 30 days of the year; RC_NO_MEMORY. On failure tab is empty but for epoch and
// next_epoch, the year's bounds (zero for RC_BAD_ARGUMENT).
int intTDYearTableInit(tide_year_table_st *tab, const tide_const_set_st *set, int64_t t, int64_t from, int64_t to);
// Frees the arrays and zeroes tab; null is fine.
void intTDYearTableFree(tide_year_table_st *tab);
// Orders 0, 1 and 2 at t as TDDerivatives012 gives them, to rounding: 1 with out filled, or 0 when
// t lies outside the covered times or within an hour of the year's ends (where years blend).
int intTDYearTableSums(const tide_year_table_st *tab, int64_t t, double out[3]);

// ---- Events ----

// Name of an event code ("Unknown" for others); never empty.
const char *auxTDEventType2Str(const tide_event_st *ev);
// Fills the cache so that it covers [from - 86400, to + 86400]. 0; RC_BAD_ARGUMENT empty or reversed window
// or an impossible cache state; RC_NO_MEMORY out of memory (events found so far stay cached).
int TDGetTideEvents(tide_station_st *st, int64_t from, int64_t to);
// Level at t in metres (tide) or knots (current).
double TDGetTideLevel(tide_station_st *st, int64_t t);
// Level at t in the constituents' units; plain 1 skips the interpolation.
double intTDGetTideLevel(tide_station_st *st, int64_t t, int plain);
// Walks over the cache: the in-order neighbour, the first event at or after t, the last at or
// before t, the first and the last that pass the filter; null when none.
tide_event_st *auxTDGetNextEvent(tide_station_st *st, const tide_event_st *ev, int filter);
tide_event_st *auxTDGetPrevEvent(tide_station_st *st, const tide_event_st *ev, int filter);
tide_event_st *auxTDGetNextTSEvent(tide_station_st *st, int64_t t, int filter);
tide_event_st *auxTDGetPrevTSEvent(tide_station_st *st, int64_t t, int filter);
tide_event_st *auxTDGetFirstEvent(tide_station_st *st, int filter);
tide_event_st *auxTDGetLastEvent(tide_station_st *st, int filter);
// Applies the offsets and fills the levels. 0; RC_BAD_ARGUMENT unknown code or missing argument.
int auxTDFinishEvent(tide_station_st *st, tide_event_st *ev);
// Frees every cached event. 0; RC_BAD_ARGUMENT no station.
int TDFreeEvents(tide_station_st *st);
// True for an event that bounds the cache and anchors the interpolation.
int intTDIsReferenceEvent(const tide_station_st *st, const tide_event_st *ev);

// Function whose zero the root finder seeks: *f and *df at t; user is the caller's.
typedef void (*td_zero_fn)(void *user, int64_t t, double *f, double *df);
// Safeguarded Newton and bisection to a 15 s bracket on [tl, tr] whose ends have opposite
// signs; every trial lies inside [tl, tr]. Returns the time found.
int64_t auxTDFindZero(td_zero_fn fn, void *user, int64_t tl, int64_t tr);
// Next extremum after t (a new event, the caller owns it); null when none within 30 days or
// out of memory.
tide_event_st *auxTDNextMinMax(tide_station_st *st, int64_t t);
// Crossing of target on the constituents' curve between t1 and t2; TD_TIME_NONE when none.
int64_t auxTDFindLevelCrossing(tide_station_st *st, int64_t t1, int64_t t2, int *rising, double target);

#endif
