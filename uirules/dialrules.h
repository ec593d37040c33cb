// Window-free rules of the instrument dials: the catalogue, fixed-width number texts, units, and each dial's value and redraw rules.
#ifndef NAUTIVA_UIRULES_DIALRULES_H
#define NAUTIVA_UIRULES_DIALRULES_H

#include <stdint.h>

#include "uirules/dialdraw.h"

struct ship_st;
struct nmea_conf_st;
struct sat_st;

// Kinds of catalogue rows.
enum { DIAL_K_NONE = 0, DIAL_K_DIGITAL = 1, DIAL_K_ANALOG = 2, DIAL_K_SAT = 3 };

#define DIAL_CATALOGUE_ROWS 41

// One catalogue row without its maker (the window side adds that, ui/nmeadials.h).
struct dial_row_st {
  const char *name;  // "" for headers, null for the end row
  const char *info;
  int width;         // 10, 18 for the satellite dial, 0 for headers and the end row
  int kind;
};
extern const dial_row_st dialRows[DIAL_CATALOGUE_ROWS];

// The first row among 0-39 whose non-empty short name equals name ignoring ASCII case; -1 for
// null or no match (headers are never found).
int findDialByName(const char *name);
// Short name, description and width of a row; null, null and 0 outside 0-40.
const char *getDialName(int index);
const char *getDialInfo(int index);
int getDialWidth(int index);
// The kind of a row; DIAL_K_NONE outside 0-40 and for headers and the end row.
int getDialKind(int index);

// The layout editor's dial choice: entry 0 "<empty>", entry k catalogue row k - 1 (41 entries).
#define DIAL_CHOICE_ENTRIES 41
// The text of a choice entry ("POS - GPS Position (Lat/Lon)", a header's text, "<empty>") into
// text; 0, or RC_BAD_ARGUMENT outside 0-40.
int DialChoiceText(int entry, char *text, int len);
// The catalogue row a choice entry puts into a cell: -1 for "<empty>", DIAL_ROW_KEEP for a header
// or an entry outside 0-40 (nothing changes).
#define DIAL_ROW_KEEP (-2)
int DialChoiceRow(int entry);

// Formats value for a read-out into text (24 bytes at least): one decimal below the limit
// (clamped to 10-99), else whole with an unlit point inserted before the last digit. Returns the
// number of characters of the number before the point was inserted.
int auxRoundVal(double value, int limit, char *text);
// 1 when text has 1 to 12 digit cells (a read-out can show it), else 0.
int DialTextFits(const char *text);

// Conversions and unit texts from the stored units by the unit codes; an unknown code gives 0
// and "" (temperatures: Celsius and "C").
double DialSpeed(int SU, double kmh, const char **unit);
double DialDepth(int DU, double metres, const char **unit);
double DialDistance(int LU, double metres, const char **unit);  // with the small-distance switch
double DialTemp(int TU, double celsius, const char **unit);

// The satellites a dial shows, a copy of its own.
struct sat_copy_st {
  sat_st *sats;
  int count, capacity;
};
// Stores n satellites; 1 when they differ from the stored ones (count, or number, azimuth,
// elevation, ratio at a position), 0 when not, RC_NO_MEMORY when memory runs out (the old copy stays).
int SatCopyUpdate(sat_copy_st *copy, const sat_st *sats, int n);
void SatCopyFree(sat_copy_st *copy);

// What a dial draws after a change.
struct dial_out_st {
  int kind;                 // DIAL_K_*
  digiline_st lines[2];     // digital: count lines; analog: lines[0] when has_line
  int count;
  int has_line;
  char caption[32];
  double angle;             // analog needle
  int style;                // analog style bits
  int face;                 // AFACE_*
  const sat_st *sats;       // satellite dial: the dial's own copy
  int nsats;
  double value[2];          // shown values in the display unit
  int value_known[2];
  int nvalues;
};

// The state of one dial of any catalogue row.
struct dial_state_st {
  int index;
  int kind;
  double shown[2];
  int stale[2];
  int cmu;
  int next_point;
  int side;        // XTE
  int counter;     // TDAY unchanged calls
  int zone;        // zone offset, seconds
  char zone_text[16];
  int nogps, nofix;
  int ever;        // BTN: a bearing was shown
  sat_copy_st sats;
};

// Puts st into the initial state of catalogue row index (zone: the local zone offset in seconds,
// text "GMT" or "GMT%+d"). RC_BAD_ARGUMENT for a row without a dial.
int DialStateInit(dial_state_st *st, int index, int zone, const char *zone_text);
// Frees what st owns.
void DialStateFree(dial_state_st *st);
// The picture of the current state into out. 1 when there is a picture, 0 for the satellite dial
// before its first data.
int DialOutput(dial_state_st *st, const nmea_conf_st *conf, const dial_env_st *env, dial_out_st *out);
// Looks at the own-ship state (the caller holds its mutex) and, when the dial must redraw, fills
// out and returns 1; 0 when nothing changed, and 0 without looking when the state's lock marker
// is clear (the mutex is not held).
int DialProcess(dial_state_st *st, const ship_st *ship, const nmea_conf_st *conf, const dial_env_st *env,
                dial_out_st *out);

// The local zone offset in seconds now and its text ("GMT", "GMT%+d").
int DialLocalZone(char *text, int len);

#endif
