// The alarm settings values without a window: reading typed limits, showing stored ones in their units, the unit and notification choices, the ignored MMSI, the TCPA and the anchor position.
#ifndef NAUTIVA_UIRULES_ALARMVALUES_H
#define NAUTIVA_UIRULES_ALARMVALUES_H

#include <stddef.h>
#include <stdint.h>

struct nmea_conf_st;

// The distance and depth fields.
enum {
  ALARM_F_ARRIVAL, ALARM_F_XTE, ALARM_F_ANCHOR, ALARM_F_CPA, ALARM_F_MINDEPTH, ALARM_F_DRAFT,
  ALARM_F_OFFSET, ALARM_F_BOW, ALARM_F_STERN, ALARM_F_PORT, ALARM_F_STBD, ALARM_F_COUNT
};

// The unit choices.
enum { ALARM_U_ARRIVAL, ALARM_U_XTE, ALARM_U_ANCHOR, ALARM_U_CPA, ALARM_U_DEPTH, ALARM_U_DIM, ALARM_U_COUNT };

// Kinds of unit choice.
#define ALARM_UK_FIVE 0    // "Nautical Miles" ... "Feet": index + 1 is the distance code
#define ALARM_UK_DEPTH 1   // "Feet", "Meters": depth codes 2, 1
#define ALARM_UK_FEET_M 2  // "Feet", "Meters": distance codes 5, 4

struct alarm_field_st {
  const char *label;  // the field's label
  const char *key;    // its settings key ("LDM.b" for a dimension)
  int32_t text_id;    // its text control
  int32_t depth;      // 1: a depth (DepthConvert), else a distance (DistanceConvert)
  int32_t unit;       // ALARM_U_* of the choice that serves it
  int32_t change;     // the own-ship change bit its edits set; 0 none
};
extern const alarm_field_st AlarmFields[ALARM_F_COUNT];

struct alarm_unit_st {
  const char *label;  // the field whose unit it is (its label)
  const char *key;    // settings key of the code
  int32_t choice_id;  // its choice control
  int32_t kind;       // ALARM_UK_*
};
extern const alarm_unit_st AlarmUnits[ALARM_U_COUNT];

// The entries of the unit choices by kind.
extern const char *const AlarmUnitNamesFive[5];
extern const char *const AlarmUnitNamesTwo[2];

// A value for a text field: "%.2f" below 2, "%.1f" below 10, "%.0f" otherwise. Cannot fail.
void AlarmFormatValue(double value, char *text, size_t size);

// The stored metres of a field, and its unit code.
double *AlarmFieldValue(nmea_conf_st *conf, int field);
int32_t *AlarmUnitCodePtr(nmea_conf_st *conf, int unit);

// Writes field's stored value in its unit into text (the transducer offset without its sign).
// 0; RC_BAD_ARGUMENT for a bad field or a unit code the conversion does not know (text empty).
int AlarmFieldShow(const nmea_conf_st *conf, int field, char *text, size_t size);

#define ALARM_READ_STORED 0   // the setting took the text (the field stays as typed)
#define ALARM_READ_REFUSED 1  // the setting is unchanged and the field shows the stored value again

// Reads a typed text into a field's setting. Empty, "-" or "+" stores 0 (the transducer offset:
// only empty); a decimal number (blanks before it, nothing after it, "." as the point, finite,
// not hex) is converted from its unit into metres and stored; a negative limit is refused (the
// transducer offset takes its sign from keel: 1 for "Keel", 0 for "Waterline"); a dimension
// outside 0 to 1000 m is refused. ALARM_READ_STORED or ALARM_READ_REFUSED; RC_BAD_ARGUMENT.
int AlarmFieldRead(nmea_conf_st *conf, int field, const char *text, int keel);
// The transducer offset's reference choice: re-signs the stored offset (negative for keel).
void AlarmOffsetFrom(nmea_conf_st *conf, int keel);
// 1 when the stored offset shows "Keel" (below 0).
int AlarmOffsetIsKeel(const nmea_conf_st *conf);

// Choice index of a unit code, and code of an index (kind ALARM_UK_*); -1 for an index the
// kind does not have.
int AlarmUnitIndex(int kind, int code);
int AlarmUnitCode(int kind, int index);

// The LAF choices.
enum { ALARM_C_NOTIFY, ALARM_C_NEXT, ALARM_C_MODE, ALARM_C_DATA, ALARM_C_COUNT };
struct alarm_choice_st {
  const char *label;
  int32_t choice_id;
  int32_t count;
  const char *entries[3];
};
extern const alarm_choice_st AlarmChoices[ALARM_C_COUNT];
// The entry a LAF word selects.
int AlarmChoiceIndex(int choice, int32_t laf);
// The LAF word after choosing an entry; laf unchanged for a bad choice or index.
int32_t AlarmChoiceApply(int choice, int index, int32_t laf);

// Reads the "Ignore MMSI:" text: blanks around it dropped; empty stores none (0xFFFFFFFF);
// one to nine digits store the number; anything else is refused. ALARM_READ_*, RC_BAD_ARGUMENT.
int AlarmMMSIRead(nmea_conf_st *conf, const char *text);
// The field's text: nine digits with leading zeros, or empty for none.
void AlarmMMSIShow(const nmea_conf_st *conf, char *text, size_t size);

// The anchor position fields: latitude and longitude in the coordinate style PU with "°" while
// the anchor alarm is on and the position is known, else both empty. Returns 1 when "Set" is
// enabled (the anchor alarm is on).
int AlarmAnchorShow(const nmea_conf_st *conf, char *lat, char *lon, size_t size);
// The default text of the anchor dialog: "latitude  longitude", an unknown coordinate as 0.
void AlarmAnchorDefault(const nmea_conf_st *conf, char *text, size_t size);
// Reads a typed anchor position (a latitude then a longitude in range). 0 and stored;
// RC_MALFORMED for a text that is not such a position (the anchor stays); RC_BAD_ARGUMENT.
int AlarmAnchorRead(nmea_conf_st *conf, const char *text);

// The message shown when a typed anchor position is refused.
extern const char *const AlarmAnchorRefusedText;

#endif
