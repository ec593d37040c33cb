// Instrument panes (a 4 x 5 grid of dials) and the instrument windows with their class-wide list.
#ifndef NAUTIVA_UI_DIALPANE_H
#define NAUTIVA_UI_DIALPANE_H

#include <mxml.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "uirules/diallayout.h"
#include "ui/mxframe.h"
#include "uirules/placerules.h"

class baseDial;
struct nmea_conf_st;
struct ship_st;

class dialPane : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(dialPane);
  wxDECLARE_EVENT_TABLE();

 public:
  dialPane() {}
  dialPane(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  void setConfig(nmea_conf_st *conf) { nmea = conf; }
  // Puts a new dial of catalogue row index into a cell (-1 empties it). 0; RC_BAD_ARGUMENT for a cell outside
  // the grid or a dial that cannot be made (the cell stays empty).
  int setDial(int index, int row, int col);
  // Destroys the five dials of a row without a new layout. 0; RC_BAD_ARGUMENT outside 0-3.
  int clearDialRow(int row);
  // Destroys every dial and shows the hint.
  void clearDials();
  // Feeds every live dial; the caller holds the own-ship mutex.
  void processData(ship_st *ship);
  // Every dial draws its values again with the settings of now.
  void showSettings();
  // The catalogue index of each cell (-1 empty).
  void getCells(int cells[DIAL_ROWS][DIAL_COLS]) const;
  void confSave(mxml_node_t *frame);
  void confLoad(mxml_node_t *frame);
  void setEmptyText();
  void clearEmptyText();
  int liveCount() const { return count; }
  baseDial *cell(int row, int col) const { return grid[col][row]; }

  void OnMouse(wxMouseEvent &event);
  void OnChar(wxKeyEvent &event);

 private:
  void removeLive(baseDial *d);
  void rebuildRow(int row);

  baseDial *grid[DIAL_COLS][DIAL_ROWS] = {};
  baseDial *live[DIAL_ROWS * DIAL_COLS] = {};
  nmea_conf_st *nmea = nullptr;
  int count = 0;
  wxBoxSizer *sizer = nullptr;
  wxBoxSizer *rows[DIAL_ROWS] = {};
  wxStaticText *hint = nullptr;
};

class dialFrame : public mxFrame {
  wxDECLARE_DYNAMIC_CLASS(dialFrame);
  wxDECLARE_EVENT_TABLE();

 public:
  dialFrame() {}
  dialFrame(wxWindow *parent, wxWindowID id, const wxString &name, int number, const wxPoint &pos,
            const wxSize &size, long style);
  bool Show(bool show = true) override;
  void changeTitle(const wxString &name, int number);
  void setOnTop(bool on);
  void setTransparent(bool on);
  dialPane *pane() const { return dpane; }
  const wxString &frameName() const { return name; }
  bool markedShown() const { return toBeShown; }

  // The main window and the context new windows take; set by the main window before any list
  // operation. Without a main window dialConfLoad makes no window and dialConfSave writes the
  // element last loaded back unchanged.
  static wxWindow *mainWindow;
  static nmea_conf_st *nmeaConf;
  static bool all_hidden;
  static dialFrame *frames[DIAL_MAX_FRAMES];
  static int frameCount;

  static void dialAddFrame();
  static void dialDeleteFrame(int number);
  static void dialRenameFrame(int number, const wxString &name);
  static void dialUpdateList();
  static void dialShow(bool show);
  static void dialClose();
  // Every dial drawn again with the settings of now (units, palette), then painted.
  static void dialRefresh();
  // Feeds every window's pane; the caller holds the own-ship mutex.
  static void dialProcess(ship_st *ship);
  static int dialConfSave(mxml_node_t *frameset);
  static int dialConfLoad(mxml_node_t *frameset);
  // Destroys every window (end of the run and tests).
  static void dialDestroyAll();

  void OnClose(wxCloseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnMove(wxMoveEvent &event);
  void OnMouse(wxMouseEvent &event);
  void OnOnTop(wxCommandEvent &event);
  void OnTransparent(wxCommandEvent &event);
  void OnNothing(wxCommandEvent &event) { event.Skip(false); }
  void OnChar(wxKeyEvent &event);
  void OnCancel(wxCommandEvent &event);

  wxString name, title;
  dialPane *dpane = nullptr;
  bool transparent = false, onTop = false;
  int rw = -1, rh = -1, rx = -1, ry = -1;
  bool cycle = false, current = false, toBeShown = false;

 private:
  void remember();
  // Shows the window and moves it to its saved place: a place asked for before the window was
  // mapped is not kept by every window manager, so the move handler asks again (uirules/placerules.h)
  // until the window is there.
  void showAtPlace();
  bool askingPlace() const;

  place_ask_st asked = {};
  bool placeSaved = false;  // a saved place to ask for at the next show
};

#endif
