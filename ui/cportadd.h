// The port editor: a new or an existing serial, network server, network client, file input or file output port, checked, added or applied with a restart.
#ifndef NAUTIVA_UI_CPORTADD_H
#define NAUTIVA_UI_CPORTADD_H

#include <wx/frame.h>
#include <wx/bookctrl.h>
#include <wx/timer.h>

#include <string>

#include "uirules/portrules.h"

class wxProgressDialog;
class commPortAdd;
struct comm_mgr_st;
struct comm_port_st;

#define ID_WIN_PORT_EDIT 11600
#define ID_CPORT_NAME 11601
#define ID_CPORT_ADD 11602
#define ID_CPORT_ACTIVATION 11603
#define ID_CPORT_BOOK 11605
#define ID_CPORT_PANEL 11624
#define ID_SIO_PANEL 11610
#define ID_SIO_PORT 11611
#define ID_SIO_IN 11612
#define ID_SIO_MUX 11613
#define ID_SIO_NMEA 11607
#define ID_SIO_SPEED 11614
#define ID_SIO_RETRY 11615
#define ID_SIO_IDLE 11616
#define ID_SIO_DETECT 11629
#define ID_SIO_ADVANCED 11633
#define ID_SIO_DATATYPE 11635
#define ID_NETS_PANEL 11710
#define ID_NETS_ADDR 11711
#define ID_NETS_PORT 11712
#define ID_NETS_IN 11713
#define ID_NETS_MUX 11714
#define ID_NETS_NMEA 11608
#define ID_NETS_PROTO 11715
#define ID_NETC_PANEL 11619
#define ID_NETC_ADDR 11620
#define ID_NETC_PORT 11621
#define ID_NETC_IN 11622
#define ID_NETC_MUX 11623
#define ID_NETC_NMEA 11628
#define ID_NETC_RETRY 11626
#define ID_NETC_CONNECT 11627
#define ID_NETC_PROTO 11632
#define ID_NETC_SEASMART 11634
#define ID_FIN_PANEL 11810
#define ID_FIN_FILE 11811
#define ID_FIN_SELECT 11812
#define ID_FIN_RATE 11813
#define ID_FIN_LOOP 11814
#define ID_FOUT_PANEL 11910
#define ID_FOUT_FILE 11911
#define ID_FOUT_SELECT 11912
#define ID_FOUT_LINES 11913
#define ID_FOUT_MINUTES 11914
#define ID_FOUT_OVERWRITE 11915
#define ID_FOUT_FLUSH 11916
#define ID_FOUT_MUX 11630
#define ID_FOUT_NMEA 11631

// Steps the editor's restart every 200 ms.
class RestartTimer : public wxTimer {
 public:
  explicit RestartTimer(commPortAdd *editor) : editor(editor) {}
  void Notify() override;

 private:
  commPortAdd *editor;
};

class commPortAdd : public wxFrame {
  wxDECLARE_CLASS(commPortAdd);
  wxDECLARE_EVENT_TABLE();

 public:
  commPortAdd();
  // ports: the port manager the editor adds to (not owned); conf_dir: the settings folder, where
  // no output file may go (may be null).
  commPortAdd(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos, const wxSize &size,
              long style, comm_mgr_st *ports, const char *conf_dir);
  ~commPortAdd() override;
  void Init();
  bool Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos, const wxSize &size,
              long style);
  void CreateControls();
  static bool ShowToolTips() { return true; }
  wxBitmap GetBitmapResource(const wxString &name);
  wxIcon GetIconResource(const wxString &name);

  // Fills the serial "Port:" list with the serial devices.
  void setComPorts();
  // A new port: the window stays as made.
  void newPort();
  // Edits an existing port of the manager; a kind without a page closes the editor.
  void getPortData(comm_port_st *port);
  // Writes the page shown into a record (fresh for a new port, the edited one otherwise).
  void setPortData(comm_port_st *port);
  // The checks of the page shown; false (after its message) when an entry is refused.
  bool verifyPortData();
  void UpdateSIODetect();
  void UpdateNetServer();
  void UpdateNetClient();
  void DelayModify();
  void RestartTimerNotify();

  // The open editor of a port id; null when none edits it (GUI thread).
  static commPortAdd *FindEditor(int id);
  // The id of the edited port; 0 for a new port.
  int EditedId() const { return form.edit ? form.edit_id : 0; }

  void OnCloseWindow(wxCloseEvent &event);
  void OnCportbookPageChanging(wxBookCtrlEvent &event);
  void OnSioDetectClick(wxCommandEvent &event);
  void OnSioAdvancedClick(wxCommandEvent &event);
  void OnNetProtoSelected(wxCommandEvent &event);
  void OnNetcProtoSelected(wxCommandEvent &event);
  void OnFileINSelectClick(wxCommandEvent &event);
  void OnFileOUTSelectClick(wxCommandEvent &event);
  void OnCancelClick(wxCommandEvent &event);
  void OnAddClick(wxCommandEvent &event);

 private:
  void FormToControls();
  void ControlsToForm();
  // The edited record as the manager still holds it; null when the port is gone.
  comm_port_st *LivePort();
  void EndRestart(port_restart_do what);
  void Tick();

  comm_mgr_st *ports;
  std::string confDir;
  comm_port_st *port;  // the edited record (the manager's), null for a new port
  port_form_st form;   // the controls, read when applied
  port_form_st shown;  // what the editor showed of the record
  RestartTimer *restartTimer;
  port_restart_st restart;
  wxProgressDialog *progress;
  bool inTick;
};

#endif
