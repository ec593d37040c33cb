// Stand-ins for the About, information and waypoint windows the main window opens,
// and for the route manager's man-overboard waypoint; no window is made.
#ifndef NAUTIVA_STUBS_MAIN_DIALOGS_H
#define NAUTIVA_STUBS_MAIN_DIALOGS_H

#include <stdint.h>

#include "ui/toolwin.h"

struct wpoint_st;
struct rtwpmgr_st;

#define DIALOG_OK 5100
#define DIALOG_CANCEL 5101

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

// Stands for ui/ WptEdit (window id 13900, caption "View Waypoint", 400 x 500).
class WptEdit {
 public:
  WptEdit(void *parent, int id, const char *caption, int w, int h);
  void SetWaypoint(wpoint_st *w);
  int ShowModal();
  void Destroy();
  static int opened;
  static wpoint_st *last;
  wpoint_st *wpt;
};

// Stands for the route manager's man-overboard waypoint (null while none exists).
wpoint_st *RWPMgrMOBWaypoint(rtwpmgr_st *mgr);

#endif
