// The main window's command routing table and command trace.
#include "uirules/cmdtable.h"

#include <string.h>

#include "uirules/cmdids.h"

// Maps command ids to handler numbers by searching a table of id ranges, and records commands in a
// ring buffer. A number found by CmdHandlerOf can be turned into text by CmdHandlerName.
// CmdTraceNote overwrites the oldest entry once the buffer is full, and CmdTraceGet counts back
// from the newest. The trace functions work on whichever trace they are given and take no lock;
// cmdTrace is the shared instance.
cmd_trace_st cmdTrace;

struct cmd_row_st {
  // Both bounds are inclusive, so a single command has first equal to last.
  int first, last, handler;
};

// The event table's rows; no two overlap.
static const cmd_row_st cmdRows[] = {
    {ID_QUIT, ID_QUIT, CMD_H_QUIT},
    {ID_MAP_VIEW, ID_MAP_VIEW, CMD_H_MAPVIEW},
    {ID_CHART_LIST, ID_CHART_LIST, CMD_H_CHARTLIST},
    {ID_HELP, ID_HELP, CMD_H_HELP},
    {ID_ROUTE_MGR, ID_ROUTE_MGR, CMD_H_ROUTEMGR},
    {ID_GRIB_MGR, ID_GRIB_MGR, CMD_H_GRIBMGR},
    {ID_EXPORT_PDF, ID_EXPORT_PDF, CMD_H_EXPORTPDF},
    {ID_ABOUT, ID_ABOUT, CMD_H_ABOUT},
    {ID_PREFS, ID_PREFS, CMD_H_PREFS},
    {ID_INFO_WINDOW, ID_INFO_WINDOW, CMD_H_INFOWINDOW},
    {ID_FULL_SCREEN, ID_FULL_SCREEN, CMD_H_FULLSCREEN},
    {ID_MENU_FIRST, ID_MENU_LAST, CMD_H_MENU},
    {ID_VIEW_FIRST, ID_VIEW_LAST, CMD_H_VIEW},
    {ID_ROUTE_FIRST, ID_ROUTE_LAST, CMD_H_ROUTE},
    {ID_UI_FIRST, ID_UI_LAST, CMD_H_UI},
    {ID_GRIB_FIRST, ID_GRIB_LAST, CMD_H_GRIB},
    {ID_POI_MGR, ID_POI_MGR, CMD_H_POI},
    {ID_TIDE_MGR, ID_TIDE_MGR, CMD_H_TIDE},
    {ID_AIS_FIRST, ID_AIS_LAST, CMD_H_AIS},
    {ID_COMM_FIRST, ID_COMM_LAST, CMD_H_COMM},
    {ID_NAV_FIRST, ID_NAV_LAST, CMD_H_NAV},
    {ID_DIALS_FIRST, ID_DIALS_LAST, CMD_H_COMMDIALS},
    {ID_UI_EVENT, ID_UI_EVENT_LAST, CMD_H_COMMCMD},
    {ID_ANCHOR_SET, ID_ANCHOR_CLEAR, CMD_H_COMMANCHOR},
    {ID_COMM_EVENT, ID_COMM_EVENT, CMD_H_NMEAMSG},
    {ID_HOT_KEY, ID_HOT_KEY, CMD_H_HOTKEY},
    {ID_CTYPE_FIRST, ID_CTYPE_LAST, CMD_H_CTYPE},
    {ID_PALETTE_FIRST, ID_PALETTE_LAST, CMD_H_PALETTE},
    {ID_DIAL_PALETTE_FIRST, ID_DIAL_PALETTE_LAST, CMD_H_COMMPALETTE},
    {ID_IMAGE_FIRST, ID_IMAGE_LAST, CMD_H_IMAGEDOWNLOAD},
    {ID_REDRAW_CHECK, ID_REDRAW_CHECK, CMD_H_CHECKREDRAW},
};

// Indexed by the handler value, so the order must follow enum cmd_handler exactly; a handler added
// there without a name here shifts or empties entries.
static const char *const cmdNames[CMD_H_COUNT] = {
    "",          "OnQuit",      "OnMapView",     "OnChartList",   "OnHelp",         "OnRouteManager",
    "OnGribMgr", "OnExportPDF", "OnAbout",       "OnPrefs",       "OnInfoWindow",   "OnFullScreen",
    "OnMenu",    "OnView",      "OnRoute",       "OnUi",          "OnGRIB",         "OnPOI",
    "OnTide",    "OnAis",       "OnComm",        "OnNav",         "OnCommDials",    "OnCommCmd",
    "OnCommAnchor", "OnNMEAMsg", "OnHotKey",     "OnCtype",       "OnPalette",      "OnCommPalette",
    "OnImageDownload", "OnCheckRedrawEvent",
};

int CmdHandlerOf(int id) {
  // The ranges are disjoint, so row order does not affect the result: 120 falls in 115..153 and
  // gives CMD_H_VIEW, while 103 is in no row.
  for (const cmd_row_st &r : cmdRows)
    if (id >= r.first && id <= r.last) return r.handler;
  return CMD_H_NONE;
}

const char *CmdHandlerName(int handler) {
  if (handler < 0 || handler >= CMD_H_COUNT) return "";
  return cmdNames[handler];
}

int CmdIsInert(int id) {
  // CmdHandlerOf still returns a handler for these ids, since their ranges span them.
  return (id >= 137 && id <= 147) || id == 163 || id == 164 || id == 220 || id == 225;
}

void CmdTraceClear(cmd_trace_st *trace) { memset(trace, 0, sizeof *trace); }

void CmdTraceNote(cmd_trace_st *trace, int handler, int id, long integer) {
  // With 70 entries written, the next goes to slot 70 % 64 = 6, replacing the oldest.
  int i = trace->count % CMD_TRACE_SIZE;
  trace->handler[i] = handler;
  trace->id[i] = id;
  trace->integer[i] = integer;
  trace->count++;
}

int CmdTraceGet(const cmd_trace_st *trace, int back, int *handler, int *id, long *integer) {
  int kept = trace->count < CMD_TRACE_SIZE ? trace->count : CMD_TRACE_SIZE;
  if (back < 0 || back >= kept) return -1;
  // back is below kept, which never exceeds count, so the dividend cannot be negative. With count
  // 70, back 0 reads slot 5 and back 63 reads slot 6.
  int i = (trace->count - 1 - back) % CMD_TRACE_SIZE;
  if (handler) *handler = trace->handler[i];
  if (id) *id = trace->id[i];
  if (integer) *integer = trace->integer[i];
  return 0;
}
