// What every tool window shows the window registry: its id, showing, its remembered geometry, and how it is made.
#ifndef NAUTIVA_UIRULES_TOOLWIN_H
#define NAUTIVA_UIRULES_TOOLWIN_H

#include <algorithm>
#include <vector>

class wxWindow;
class mxWindowData;
struct conf_st;
struct view_st;
struct grid_st;
struct loader_st;
struct cell_mgr_st;
struct enc_mgr_st;
struct rtwpmgr_st;
struct tide_mgr_st;
struct poi_mgr_st;
struct nmea_conf_st;
struct ship_st;
struct comm_mgr_st;
struct ais_mgr_st;
struct ais_table_st;
struct ship_loop_st;
struct shipcom_st;

// The main window's records a tool window is handed when it is made. The main window owns every
// one of them for the whole run; any may be null (its subsystem is not set up).
struct tool_records_st {
  conf_st *conf;
  view_st *view;
  grid_st *grid;
  loader_st *loader;
  cell_mgr_st *cells;
  enc_mgr_st *chart_downloads;
  rtwpmgr_st *routes;
  tide_mgr_st *tides;
  poi_mgr_st *poi;
  nmea_conf_st *nmea;
  ship_st *ship;
  comm_mgr_st *ports;
  ais_mgr_st *ais;
  ais_table_st *ais_table;
  ship_loop_st *ship_loop;
  shipcom_st *ship_com;
  const char *conf_path;  // the per-user settings folder
  const char *app_path;   // the resource folder
};

class toolWindow;
inline std::vector<toolWindow *> &toolWindowLive() {
  static std::vector<toolWindow *> live;
  return live;
}

// A tool window as the registry sees it; every live one is on one list (GUI thread only), so
// windows find each other by id whoever made them.
class toolWindow {
 public:
  toolWindow() { toolWindowLive().push_back(this); }
  virtual ~toolWindow() { ToolForget(); }
  toolWindow(const toolWindow &) = delete;
  toolWindow &operator=(const toolWindow &) = delete;

  // Shows or hides the window; true when that changed its state.
  virtual bool ToolShow(bool show) = 0;
  virtual bool ToolIsShown() const = 0;
  // Centres the window on the screen.
  virtual void ToolCentre() = 0;
  // Takes the main window's remembered geometry record (kept for the window's life) and applies it.
  virtual void ToolSetData(mxWindowData *data) = 0;
  // Writes its geometry into the record it took; false when it took none or keeps no geometry.
  virtual bool ToolGetData() { return false; }
  // Ends the window; it is no longer found from this call on.
  virtual void ToolDestroy() = 0;

  // Takes the window off the live list (idempotent).
  void ToolForget() {
    std::vector<toolWindow *> &live = toolWindowLive();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }

  int toolId = 0;  // the fixed window id
};

// Style and placement flags of a tool window class.
#define TOOL_F_FIXED 0x1         // the tool style without resize border
#define TOOL_F_KEYS 0x2          // receives all keys
#define TOOL_F_FRAME 0x4         // the toolkit's default frame style instead of the tool style
#define TOOL_F_CENTRE 0x8        // centred on the screen when made
#define TOOL_F_PLAIN_TITLE 0x10  // the title does not pass through the translation lookup

struct tool_class_st;
// Makes the window of a class with the main window as parent, not shown; null on failure.
typedef toolWindow *(*tool_make_fn)(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);

// One tool window class of the registry.
struct tool_class_st {
  int id;             // the fixed window id (uirules/winids.h)
  const char *title;  // window title
  const char *name;   // names the window in message captions ("Route Manager"); null: the title
  int width, height;  // initial size; -1 for the toolkit's default
  unsigned flags;     // TOOL_F_*
  int record;         // the main window's remembered geometry record it takes; -1 none
  tool_make_fn make;
};

#endif
