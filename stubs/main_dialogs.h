// Stand-ins for the preferences window the main window opens,
// and for the route manager's man-overboard waypoint; no window is made.
#ifndef NAUTIVA_STUBS_MAIN_DIALOGS_H
#define NAUTIVA_STUBS_MAIN_DIALOGS_H

#include <stdint.h>

#include "base/conf.h"

struct wpoint_st;
struct rtwpmgr_st;

#define DIALOG_OK 5100
#define DIALOG_CANCEL 5101

// The values the preferences dialog edits, as the dialog hands them back.
struct pref_values_st {
  conf_st conf;               // units, flags and the other settings of the record
  int32_t nmea_TU;            // NMEA time unit
  uint32_t nmea_flags;        // NMEA flag word
  int32_t DLVC, DLVH, DLVW;   // damping levels
  uint32_t menuFlags;         // "MF"
  uint32_t instrumentFlags;   // "CF" of the instrument link
  int32_t dialWidth;          // "DW"
  int32_t cyclePeriod;        // "CPS"
};

// Stands for ui/ prefDialog (window id 10000, caption "Preferences"). The dialog starts with the
// live values; ShowModal answers nextResult and, for OK, hands back edited when it is set.
class prefDialog {
 public:
  prefDialog(void *parent, int id, const char *caption, const pref_values_st *live);
  int ShowModal();
  void Destroy();
  pref_values_st values;
  static int nextResult;              // DIALOG_CANCEL unless a caller sets it
  static const pref_values_st *edited;  // the values an OK hands back (null: unchanged)
  static int opened;                  // dialogs shown so far
};

// Stands for the route manager's man-overboard waypoint (null while none exists).
wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *mgr);

#endif
