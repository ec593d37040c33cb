// The port manager window: the list of ports and their states, and the buttons that act on the selected port.
#include "ui/cportmanager.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/sysopt.h>

#include <stdio.h>
#include <stdlib.h>

#include "gps/cport.h"
#include "ui/cportadd.h"
#include "uirules/testseams.h"
#include "uirules/portrules.h"
#include "ui/winstack.h"
#include "ui/wxmisc.h"

// Lists the ports of the manager found in records().ports and turns clicks into calls on that
// manager. The port id in column 0 ties a row to its port: the start/stop, configure and delete
// handlers take the selected row, read its id and look the record up again instead of keeping a
// pointer. RefreshPorts rebuilds the rows from the manager, so it follows a start, a stop request
// or a deletion. Adding and configuring are left to a separate editor frame, which gets the same
// manager.
wxIMPLEMENT_DYNAMIC_CLASS(comPortManager, wxFrame);

wxBEGIN_EVENT_TABLE(comPortManager, mxToolFrame)
  EVT_LIST_ITEM_SELECTED(ID_CPORT_LIST, comPortManager::OnCportListSelected)
  EVT_LIST_ITEM_ACTIVATED(ID_CPORT_LIST, comPortManager::OnCportListItemActivated)
  EVT_BUTTON(ID_CPORT_ADDBTN, comPortManager::OnCportAddClick)
  EVT_BUTTON(ID_CPORT_DELETE, comPortManager::OnCportDeleteClick)
  EVT_BUTTON(ID_CPORT_CONFIG, comPortManager::OnCportConfigClick)
  EVT_BUTTON(ID_CPORT_ONOFF, comPortManager::OnCportOnoffClick)
  EVT_BUTTON(wxID_CLOSE, comPortManager::OnCloseClick)
  EVT_MENU(wxID_CLOSE, comPortManager::OnCloseClick)
wxEND_EVENT_TABLE()

namespace {

// Test seam: every rebuilt list, a row a line, in one note.
void cpmNoteList(wxListCtrl *l) {
  // The text is put together only when a log or a hook will take it, so a normal refresh skips the
  // work.
  if (!l || (TestSeams().portsLog.empty() && !TestSeamPortsHook)) return;
  wxString note = wxString::Format("list %d", l->GetItemCount());
  for (long r = 0; r < l->GetItemCount(); r++)
    note << "\nrow " << l->GetItemText(r, 0) << '|' << l->GetItemText(r, 1) << '|' << l->GetItemText(r, 2) << '|'
         << l->GetItemText(r, 3);
  // The note goes through "%s" because a port name may hold a percent sign, which would otherwise
  // be read as a format.
  TestSeamPortsNote("%s", (const char *)note.utf8_str());
}

}  // namespace

// wxWidgets reads this option when a list control is made, so it is set from the constructor,
// before CreateControls runs. It picks the generic list on macOS.
void comPortManager::Init() { wxSystemOptions::SetOption("mac.listctrl.always_use_generic", 1); }

bool comPortManager::Create(wxWindow *parent, const tool_class_st *cls, const tool_records_st *records) {
  if (!mxToolFrame::Create(parent, cls, records)) return false;
  CentreOnParent(wxBOTH);
  wxAcceleratorEntry keys[1];
  // An accelerator arrives as a menu command, which is why the event table maps wxID_CLOSE with
  // EVT_MENU as well as EVT_BUTTON.
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CLOSE);
  SetAcceleratorTable(wxAcceleratorTable(1, keys));
  // Comes after the base Create because InitList finds the list by its window id and does nothing
  // when there is none.
  InitList();
  return true;
}

void comPortManager::CreateControls() {
  wxBoxSizer *outer = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(outer);
  wxPanel *panel = new wxPanel(this, ID_CPORT_MGR_PANEL, wxDefaultPosition, wxDefaultSize,
                               wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
  outer->Add(panel, 1, wxEXPAND, 0);
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(col);
  // Single selection lets SelectedRow stop at the first selected row it finds.
  wxListCtrl *list = new wxListCtrl(panel, ID_CPORT_LIST, wxDefaultPosition, wxSize(400, 200),
                                    wxLC_REPORT | wxLC_SINGLE_SEL);
  col->Add(list, 1, wxEXPAND, 0);
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  col->Add(row, 0, wxEXPAND, 0);
  row->Add(new wxButton(panel, ID_CPORT_ADDBTN, _("Add")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(panel, ID_CPORT_DELETE, _("Delete")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(panel, ID_CPORT_CONFIG, _("Configure")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(panel, ID_CPORT_ONOFF, _("Start")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxButton(panel, wxID_CLOSE, _("&Close")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

wxListCtrl *comPortManager::List() { return wxDynamicCast(FindWindow(ID_CPORT_LIST), wxListCtrl); }

// Gives -1 both when no row is selected and when there is no list, so callers need one test only.
long comPortManager::SelectedRow() {
  wxListCtrl *l = List();
  return l ? l->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

void comPortManager::InitList() {
  wxListCtrl *l = List();
  if (!l) return;
  l->InsertColumn(0, "ID", wxLIST_FORMAT_LEFT, 30);
  l->InsertColumn(1, "Type", wxLIST_FORMAT_LEFT, 100);
  l->InsertColumn(2, "Name", wxLIST_FORMAT_LEFT, 180);
  l->InsertColumn(3, "State", wxLIST_FORMAT_LEFT, 90);
  RefreshPorts();
}

void comPortManager::RefreshPorts() {
  // 1.-3.
  wxListCtrl *l = List();
  if (!l) return;
  comm_mgr_st *mgr = records().ports;
  int n = commMgrGetNumPorts(mgr);
  long sel = SelectedRow();
  // The selection is remembered by id because row numbers shift. With ports 0, 1 and 3, port 3 is
  // in row 2; once port 1 is gone it is in row 1, and keep = 3 still finds it.
  int keep = sel >= 0 ? GetPortID(sel) : -1;
  l->DeleteAllItems();
  // 4.
  long found = -1;
  for (int i = 0; i < n; i++) {
    comm_port_st *p = commMgrGetPort(mgr, i);
    // Slots without a port are skipped, so a row number can be lower than the id it shows. New
    // rows are therefore appended at the item count, not at i.
    if (!p) continue;
    long row = l->InsertItem(l->GetItemCount(), wxString::Format("%d", i));
    // The flags are read in one atomic load, as they may change meanwhile; relaxed order is enough
    // for a single value shown as text.
    l->SetItem(row, 1, PortKindText(__atomic_load_n(&p->flags, __ATOMIC_RELAXED)));
    l->SetItem(row, 2, p->name ? wxString::FromUTF8(p->name) : wxString::Format("Port %d", i));
    l->SetItem(row, 3, wxString::FromUTF8(commPortState2Name(commMgrGetState(mgr, i))));
    // Column 0 shows the slot index while this compares the record's id, so restoring the
    // selection rests on the two being equal.
    if (p->id == keep) found = row;
  }
  // 5.
  if (found >= 0) l->SetItemState(found, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  cpmNoteList(l);
}

int comPortManager::GetPortID(long row) {
  wxListCtrl *l = List();
  if (!l || row < 0) return 0;
  // Text without a number gives 0, as do a missing list and a negative row. Since 0 is also the
  // first slot, RefreshPorts and the button handlers test the row before they call this.
  return atoi(l->GetItemText(row, 0).utf8_str());
}

void comPortManager::SetONOFFButton(long row) {
  int state = commMgrGetState(records().ports, GetPortID(row));
  // A state of zero or below leaves the button with the label it had.
  if (state <= 0) return;
  const char *label = PortOnOffLabel(state);
  wxButton *b = wxDynamicCast(FindWindow(ID_CPORT_ONOFF), wxButton);
  if (label && b) b->SetLabel(mxLabel(label));
}

void comPortManager::OnCportListSelected(wxListEvent &event) { SetONOFFButton(event.GetIndex()); }

void comPortManager::OnCportListItemActivated(wxListEvent &) {
  wxCommandEvent click(wxEVT_BUTTON, ID_CPORT_CONFIG);
  // The click is queued, not handled here, so the editor opens after the list has finished its own
  // event. The queue takes ownership of the clone.
  wxQueueEvent(this, click.Clone());
}

void comPortManager::OpenEditor(comm_port_st *port) {
  commPortAdd *e = new commPortAdd(this, ID_WIN_PORT_EDIT, _("Add Port"), wxDefaultPosition, wxDefaultSize,
                                   wxCAPTION | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT, records().ports,
                                   records().conf_path);
  if (port) e->getPortData(port);
  else e->newPort();
  // Loading a port can close the editor. A frame is destroyed later, not at once, so it can still
  // be asked here, but it must not be shown.
  if (e->IsBeingDeleted()) return;
  // Above the instrument windows, which stay on top; under its own message boxes (ui/winstack.h).
  mxWindowSetOnTop(e, true);
  WinStackSetTopmost(e, true);
  e->Show(true);
  e->SetFocus();
}

void comPortManager::OnCportAddClick(wxCommandEvent &) { OpenEditor(nullptr); }

void comPortManager::OnCportConfigClick(wxCommandEvent &) {
  long row = SelectedRow();
  if (row < 0) return;
  int id = GetPortID(row);
  comm_port_st *p = commMgrGetPort(records().ports, id);
  // The port may have gone since the list was built.
  if (!p) return;
  // One editor per port: a second "Configure" brings the open one up.
  if (commPortAdd *open = commPortAdd::FindEditor(id)) {
    open->Raise();
    open->SetFocus();
    return;
  }
  OpenEditor(p);
}

void comPortManager::OnCportOnoffClick(wxCommandEvent &) {
  // 1.-2.
  long row = SelectedRow();
  // Without a selection the id is -1, not the 0 from GetPortID, which would name the first slot.
  int id = row >= 0 ? GetPortID(row) : -1;
  comm_mgr_st *mgr = records().ports;
  if (!commMgrGetPort(mgr, id)) return;
  int state = commMgrGetState(mgr, id);
  if (!PortOnOffActs(state)) return;
  // 3. The stop is only asked for: the port's state change refreshes the list when it ends.
  wxButton *b = wxDynamicCast(FindWindow(ID_CPORT_ONOFF), wxButton);
  // The label shown, not the state, picks between starting and stopping. A "Start" click on a port
  // that is no longer off does nothing.
  if (b && b->GetLabel() == "Start") {
    if (state != COMM_STATE_OFF) return;
    commMgrPortStart(mgr, id);
  } else {
    commMgrPortStopRequest(mgr, id);
  }
  // 4.
  RefreshPorts();
}

void comPortManager::OnCportDeleteClick(wxCommandEvent &) {
  long row = SelectedRow();
  if (row < 0) return;
  int id = GetPortID(row);
  comm_mgr_st *mgr = records().ports;
  if (!commMgrGetPort(mgr, id)) return;
  // An editor holds the record: it is not freed under it.
  if (commPortAdd::FindEditor(id)) {
    mxMessageUTF8(this, "Please close the port's editor before deletion.", "Port Manager Notice",
                  wxOK | wxICON_WARNING);
    return;
  }
  // Off, and its thread has ended (a stop that was only asked for may still be finishing).
  if (commMgrGetState(mgr, id) == COMM_STATE_OFF && commMgrPortStopped(mgr, id) == 0) {
    // Asked last, once no editor is open and the port is known to have stopped.
    if (!AskConfirm("Confirm deletion of port?")) return;
    commMgrDeletePort(mgr, id);
    RefreshPorts();
    return;
  }
  mxMessageUTF8(this, "Please turn off port before deletion.", "Port Manager Notice", wxOK | wxICON_WARNING);
}

void comPortManager::OnCloseClick(wxCommandEvent &) { ToolShow(false); }

wxBitmap comPortManager::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon comPortManager::GetIconResource(const wxString &) { return wxNullIcon; }
