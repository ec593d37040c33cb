// The AIS list window: every AIS target with distance, bearing, CPA and TCPA, and one target's details.
#ifndef NAUTIVA_UI_AISLIST_H
#define NAUTIVA_UI_AISLIST_H

#include <stdint.h>

#include <wx/listctrl.h>
#include <wx/timer.h>

#include <vector>

#include "uirules/aisrows.h"
#include "ui/toolframe.h"
#include "uirules/winids.h"

struct ais_entry_st;
class wxHtmlLinkEvent;

#define ID_AISL_LIST 15301
#define ID_AISL_HTML 15302
#define ID_AISL_TRANSPARENT 15303
#define ID_AISL_REFRESH 15304
#define ID_AISL_AUTOREFRESH 15305
#define ID_AISL_PANEL 15306

// Window-flag bits of the main window's "MF" word.
#define AIS_MF_TRANSPARENT 0x80u
#define AIS_MF_AUTOREFRESH 0x100u
// The automatic refresh period.
#define AIS_REFRESH_MS 10000

// What the AIS list asks of the main window. Any call may be null.
struct ais_list_host_st {
  void *host;
  void (*recenter)(void *host, double lon, double lat);
  uint32_t *menu_flags;  // the "MF" word
  const char *site;      // the ship-information page ("" or null: no link)
};

class AisList;

// The virtual list of the snapshot's rows.
class AisListCtrl : public wxListCtrl {
 public:
  AisListCtrl(AisList *owner, wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style);
  wxString OnGetItemText(long row, long column) const override;
  wxListItemAttr *OnGetItemAttr(long row) const override;

 private:
  AisList *list;
  mutable wxListItemAttr red, blue;
};

class AisTimer : public wxTimer {
 public:
  explicit AisTimer(AisList *owner) : list(owner) {}
  void Notify() override;

 private:
  AisList *list;
};

class AisList : public mxToolFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  AisList();
  ~AisList() override;
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  void SetHost(const ais_list_host_st &h);

  // Takes a new snapshot and re-sorts it.
  void RefreshList();
  // Sorts by a column (-1: the current one); keep: a refresh, not a heading click.
  void SortByCol(int column, bool keep);
  // Selects and shows the target's row and remembers it.
  void SetMMSI(uint32_t mmsi);
  uint32_t GetMMSI() const { return mmsi; }
  bool Show(bool show = true) override;
  bool ToolShow(bool show) override { return Show(show); }
  void makeTransparent(bool on);

  // The snapshot entry of a row, null outside.
  const ais_entry_st *Row(long row) const;
  int Count() const { return count; }
  double MagVar() const { return magvar; }
  const ais_sort_st &Sort() const { return sort; }

  void OnAisListSelected(wxListEvent &event);
  void OnAisListItemActivated(wxListEvent &event);
  void OnAisListColLeftClick(wxListEvent &event);
  void OnAisTransparentClick(wxCommandEvent &event);
  void OnAisAutorefreshClick(wxCommandEvent &event);
  void OnAisRefreshClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnCloseWindow(wxCloseEvent &event);
  void OnLink(wxHtmlLinkEvent &event);

 protected:
  void CreateControls() override;

 private:
  void showDetails(uint32_t mmsi);
  void setFlag(uint32_t bit, bool on);

  ais_list_host_st host;
  ais_entry_st *snapshot;
  std::vector<int32_t> rows;
  int count;
  ais_sort_st sort;
  uint32_t mmsi;
  double magvar;  // the own ship's, read at the refresh
  AisTimer *timer;
};

#endif
