// Which handler of the main window takes each command id, and a trace of the commands handled.
#ifndef NAUTIVA_UIRULES_CMDTABLE_H
#define NAUTIVA_UIRULES_CMDTABLE_H

// The main window's command handlers, one per row of its event table.
enum cmd_handler {
  CMD_H_NONE = 0,
  CMD_H_QUIT,
  CMD_H_MAPVIEW,
  CMD_H_CHARTLIST,
  CMD_H_HELP,
  CMD_H_ROUTEMGR,
  CMD_H_GRIBMGR,
  CMD_H_EXPORTPDF,
  CMD_H_ABOUT,
  CMD_H_PREFS,
  CMD_H_INFOWINDOW,
  CMD_H_FULLSCREEN,
  CMD_H_MENU,
  CMD_H_VIEW,
  CMD_H_ROUTE,
  CMD_H_UI,
  CMD_H_GRIB,
  CMD_H_POI,
  CMD_H_TIDE,
  CMD_H_AIS,
  CMD_H_COMM,
  CMD_H_NAV,
  CMD_H_COMMDIALS,
  CMD_H_COMMCMD,
  CMD_H_COMMANCHOR,
  CMD_H_NMEAMSG,
  CMD_H_HOTKEY,
  CMD_H_CTYPE,
  CMD_H_PALETTE,
  CMD_H_COMMPALETTE,
  CMD_H_IMAGEDOWNLOAD,
  CMD_H_CHECKREDRAW,
  CMD_H_COUNT
};

// The handler bound to a command id (the NMEA event's id 170 included); CMD_H_NONE for an id
// no row binds.
int CmdHandlerOf(int id);
// The handler's name as the event table spells it ("OnView"); "" for an unknown value.
const char *CmdHandlerName(int handler);
// 1 for the ids inside bound ranges that do nothing (137-147, 163, 164, 220, 225), else 0.
int CmdIsInert(int id);

// The last commands the handlers took, oldest first; the GUI thread writes it.
#define CMD_TRACE_SIZE 64
struct cmd_trace_st {
  int count;  // entries written since the last clear (may exceed the size)
  int handler[CMD_TRACE_SIZE];
  int id[CMD_TRACE_SIZE];
  long integer[CMD_TRACE_SIZE];
};

extern cmd_trace_st cmdTrace;

void CmdTraceClear(cmd_trace_st *trace);
void CmdTraceNote(cmd_trace_st *trace, int handler, int id, long integer);
// Entry i counted from the newest (0); 0 when it exists, -1 otherwise.
int CmdTraceGet(const cmd_trace_st *trace, int back, int *handler, int *id, long *integer);

#endif
