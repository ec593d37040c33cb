// Stand-ins for the preferences, About and information windows the main window opens,
// and for the route manager's man-overboard waypoint; no window is made.
#ifndef NAUTIVA_STUBS_MAIN_DIALOGS_H
#define NAUTIVA_STUBS_MAIN_DIALOGS_H

#include <stdint.h>

#include "base/conf.h"
#include "ui/toolwin.h"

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

// Stands for ui/ aboutDialog (window id 11000, caption "About Nautiva").
class aboutDialog {
 public:
  aboutDialog(void *parent, int id, const char *caption);
  int ShowModal();
  void Destroy();
  static int opened;
};

// Stands for ui/ infoFrame (window id 12000, caption "Information"): at most one exists. Its
// remembered geometry record is taken as its rectangle.
class infoFrame : public toolWindow {
 public:
  infoFrame(void *parent, int id, const char *caption);
  ~infoFrame() override;
  bool ToolShow(bool show) override;
  bool ToolIsShown() const override { return shown; }
  void ToolCentre() override {}
  void ToolSetData(mxWindowData *data) override;
  void ToolDestroy() override { delete this; }
  static infoFrame *Find(int id);  // the window with that id, or null
  void Show(bool show);
  bool IsShown() const { return shown; }
  void SetInfo(int x, int y);
  void UpdateInfoPanel();
  void SetRect(int x, int y, int w, int h);
  int id;
  bool shown;
  int infoX, infoY;   // position of the last SetInfo
  int setCount;       // SetInfo calls
  int panelBuilds;    // UpdateInfoPanel calls
  int rect[4];
  static infoFrame *window;
};

// Stands for the route manager's man-overboard waypoint (null while none exists).
wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *mgr);

#endif
