// Copying the values the preferences dialog changed into the live records, and what each change needs.
#ifndef NAUTIVA_UIRULES_PREFAPPLY_H
#define NAUTIVA_UIRULES_PREFAPPLY_H

#include <stdint.h>

#include "base/conf.h"

struct nmea_conf_st;
struct settings_values_st;

// The copies the preferences dialog edits: the settings record (its heap texts shared with the
// live record: never freed or written through a copy), the NMEA values it edits and three values
// of the main window.
struct pref_values_st {
  conf_st conf;               // units, flags and the other settings of the record
  int32_t nmea_TU;            // NMEA temperature unit
  uint32_t nmea_flags;        // NMEA flag word; only PREF_NF_OWNED is taken over
  int32_t DLVC, DLVH, DLVW;   // damping levels
  uint32_t menuFlags;         // "MF"
  uint32_t instrumentFlags;   // "CF" of the instrument link
  int32_t dialWidth;          // "DW"
  int32_t cyclePeriod;        // "CPS"
};

// The bits of the NMEA flag word the preferences own; the instrument side owns the others.
#define PREF_NF_OWNED 0x3F5u

enum { PREF_REFRESH_NONE = 0, PREF_REFRESH_OVERLAY = 1, PREF_REFRESH_FULL = 2 };

// What the changed values call for.
struct pref_effect_st {
  int refresh;        // PREF_REFRESH_*
  bool infoOverlay;   // the information overlay is laid out again
  bool dials;         // the instrument windows are refreshed
  bool gribText;      // the GRIB bar's time text is written again
  bool tideDistance;  // the tide window's distance choice is rebuilt
  bool touchChanged;  // "MF" bit 0x1000 changed: new pointer tolerances
  bool statusSize;    // "CF" bits 0x1100 changed: status bar and client size
  bool infoPanel;     // "MF" bit 0x800 changed: the information window's panel is rebuilt
};

// Compares edited with the live values, copies every changed one into conf, nmea and values and
// fills effect; of the NMEA flag word only the PREF_NF_OWNED bits, in one atomic step. No pointer
// field of conf is written. Never fails; null live records are skipped.
void PrefsApply(const pref_values_st *edited, conf_st *conf, nmea_conf_st *nmea, settings_values_st *values,
                pref_effect_st *effect);

// The five pointer tolerances for touch controls on or off.
void PrefsTouchPixels(conf_st *conf, bool touch);

#endif
