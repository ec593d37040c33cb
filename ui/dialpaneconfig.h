// The instrument layout editor: adds, deletes and renames instrument windows and puts catalogue dials into their cells.
#ifndef NAUTIVA_UI_DIALPANECONFIG_H
#define NAUTIVA_UI_DIALPANECONFIG_H

#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/listctrl.h>

#include "ui/toolframe.h"

#define ID_DPANE_PANEL 11499
#define ID_DPANE_LIST 11401
#define ID_DPANE_ADD 11402
#define ID_DPANE_DELETE 11403
#define ID_DPANE_GRID 11404
#define ID_DPANE_CHOICE 11405
#define ID_DPANE_CHANGE 11406
#define ID_DPANE_TITLE 11407
#define ID_DPANE_GRIDPANEL 11408
#define ID_DPANE_EDIT 11409
#define ID_DPANE_HINT 11410

class dialPaneConfig : public mxToolFrame {
  wxDECLARE_DYNAMIC_CLASS(dialPaneConfig);
  wxDECLARE_EVENT_TABLE();

 public:
  dialPaneConfig() { Init(); }
  void Init() { cols = rows = 0, selCol = selRow = -1; }
  // Fills the dial choice from the catalogue.
  void InitList();
  // Rebuilds the window list; with refreshGrid also the grid.
  void RefreshList(bool refreshGrid);
  // Shows the selected window's cells (or the hint); resetSelection forgets the picked cell.
  void RefreshDialTable(bool resetSelection);
  static bool ShowToolTips() { return true; }

  void OnDpaneListSelected(wxListEvent &event);
  void OnDpaneListDeselected(wxListEvent &event);
  void OnDpaneListEndLabelEdit(wxListEvent &event);
  void OnDpaneAddClick(wxCommandEvent &event);
  void OnDpaneDeleteClick(wxCommandEvent &event);
  void OnSelectCell(wxGridEvent &event);
  void OnDialModifyClick(wxCommandEvent &event);
  void OnCloseClick(wxCommandEvent &event);
  void OnSize(wxSizeEvent &event);

  int cols, rows, selCol, selRow;

 protected:
  void CreateControls() override;

 private:
  long selectedEntry() const;
  void notifyMain();
  void sizeGrid();
};

#endif
