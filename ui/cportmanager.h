// The port manager window: every port with its id, kind, name and state; add, configure, start, stop and delete.
#ifndef NAUTIVA_UI_CPORTMANAGER_H
#define NAUTIVA_UI_CPORTMANAGER_H

#include "ui/toolframe.h"

#define ID_CPORT_LIST 11501
#define ID_CPORT_ADDBTN 11502
#define ID_CPORT_ONOFF 11503
#define ID_CPORT_DELETE 11504
#define ID_CPORT_CONFIG 11505
#define ID_CPORT_MGR_PANEL 11506

class wxListCtrl;
class wxListEvent;
struct comm_port_st;

class comPortManager : public mxToolFrame {
  wxDECLARE_DYNAMIC_CLASS(comPortManager);
  wxDECLARE_EVENT_TABLE();

 public:
  comPortManager() { Init(); }
  void Init();
  bool Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records);
  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);

  void InitList();
  // Rebuilds the list from the port manager; the selection follows the port id.
  void RefreshPorts();
  // The port id of a row (0 when its text holds none).
  int GetPortID(long row);
  void SetONOFFButton(long row);

  void OnCportListSelected(wxListEvent &event);
  void OnCportListItemActivated(wxListEvent &event);
  void OnCportAddClick(wxCommandEvent &event);
  void OnCportDeleteClick(wxCommandEvent &event);
  void OnCportConfigClick(wxCommandEvent &event);
  void OnCportOnoffClick(wxCommandEvent &event);
  void OnCloseClick(wxCommandEvent &event);

 protected:
  void CreateControls() override;

 private:
  wxListCtrl *List();
  long SelectedRow();
  // Opens an editor (a new port for null) with this window as parent.
  void OpenEditor(comm_port_st *port);
};

#endif
