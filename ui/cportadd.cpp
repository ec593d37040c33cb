// The port editor: five pages of controls mapped onto a port record, checked, then added, written or applied with a restart.
#include "ui/cportadd.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/choicebk.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "base/log.h"
#include "base/misc.h"
#include "gps/cport.h"
#include "ui/cportmanager.h"
#include "ui/cportsioadv.h"
#include "uirules/testseams.h"
#include "ui/toolframe.h"
#include "ui/wxmisc.h"

// Edits one port through a form record that stands between the port and the controls: getPortData
// fills form and controls from a port, and setPortData reads the controls back and writes them to
// a port. Without getPortData the editor makes a new port, and Add hands it to the port manager.
// With it the editor changes an existing port: a stopped one is written at once, while a running
// one is first stopped, then written and started again by a timer that steps a small state
// machine. The port manager's lock is held while a port it already owns is written.
wxIMPLEMENT_CLASS(commPortAdd, wxFrame);

wxBEGIN_EVENT_TABLE(commPortAdd, wxFrame)
  EVT_CLOSE(commPortAdd::OnCloseWindow)
  EVT_CHOICEBOOK_PAGE_CHANGING(ID_CPORT_BOOK, commPortAdd::OnCportbookPageChanging)
  EVT_CHECKBOX(ID_SIO_DETECT, commPortAdd::OnSioDetectClick)
  EVT_BUTTON(ID_SIO_ADVANCED, commPortAdd::OnSioAdvancedClick)
  EVT_CHOICE(ID_NETS_PROTO, commPortAdd::OnNetProtoSelected)
  EVT_CHOICE(ID_NETC_PROTO, commPortAdd::OnNetcProtoSelected)
  EVT_BUTTON(ID_FIN_SELECT, commPortAdd::OnFileINSelectClick)
  EVT_BUTTON(ID_FOUT_SELECT, commPortAdd::OnFileOUTSelectClick)
  EVT_BUTTON(wxID_CANCEL, commPortAdd::OnCancelClick)
  EVT_BUTTON(ID_CPORT_ADD, commPortAdd::OnAddClick)
wxEND_EVENT_TABLE()

namespace {

// The open editors, for one editor per port (GUI thread only).
std::vector<commPortAdd *> &cpaOpenEditors() {
  // Create adds an editor once its window exists; OnCloseWindow and the destructor both take it
  // out, so the list holds no pointer to a deleted editor.
  static std::vector<commPortAdd *> editors;
  return editors;
}

// Test seam: the restart's steps.
void cpaNote(const char *what) { TestSeamPortsNote("restart %s", what); }

void cpaError(wxWindow *parent, const char *text, const char *caption) {
  mxMessageUTF8(parent, text, caption, wxOK | wxICON_ERROR);
}

wxString cpaFromField(const char *text) { return wxString::FromUTF8(text); }

// A value that doesn't fit is cut to cap - 1 bytes of UTF-8, and the field is always terminated.
void cpaToField(char *field, size_t cap, const wxString &value) {
  snprintf(field, cap, "%s", (const char *)value.utf8_str());
}

// The items keep the order of the table, since the form stores a choice as the index of its item.
wxArrayString cpaItems(const char *const *texts, int n) {
  wxArrayString a;
  for (int i = 0; i < n; i++) a.Add(wxGetTranslation(texts[i]));
  return a;
}

wxSlider *cpaSlider(wxWindow *parent, int id, int value, int lo, int hi) {
  return new wxSlider(parent, id, value, lo, hi, wxDefaultPosition, wxDefaultSize,
                      wxSL_HORIZONTAL | wxSL_AUTOTICKS | wxSL_LABELS);
}

// A titled "Direction" box with the given boxes.
wxStaticBoxSizer *cpaDirectionBox(wxWindow *page, int in, int mux, int nmea) {
  wxStaticBoxSizer *box = new wxStaticBoxSizer(new wxStaticBox(page, wxID_ANY, _("Direction")), wxHORIZONTAL);
  // An id of 0 leaves the "Input" box out, as the file output page needs.
  if (in) box->Add(new wxCheckBox(page, in, _("Input")), 0, wxALL, 5);
  box->Add(new wxCheckBox(page, mux, _("Mux Out")), 0, wxALL, 5);
  box->Add(new wxCheckBox(page, nmea, _("NMEA Out")), 0, wxALL, 5);
  return box;
}

// A row of an address field and its port field.
wxBoxSizer *cpaAddressRow(wxWindow *page, int addr, int port, const char *value, const char *portValue) {
  wxBoxSizer *row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(page, wxID_STATIC, _("IP address:port")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxTextCtrl(page, addr, cpaFromField(value)), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(new wxStaticText(page, wxID_STATIC, ":"), 0, wxALIGN_CENTER_VERTICAL, 0);
  wxTextCtrl *p = new wxTextCtrl(page, port, cpaFromField(portValue), wxDefaultPosition, wxSize(60, -1));
  // Five characters are enough for the highest port number, 65535.
  p->SetMaxLength(5);
  row->Add(p, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  return row;
}

}  // namespace

void RestartTimer::Notify() {
  if (editor) editor->RestartTimerNotify();
}

commPortAdd::commPortAdd() { Init(); }

// Init comes first because CreateControls fills the controls from the form's defaults, and
// setComPorts comes last because it needs the finished combo box. A null conf_dir is kept as an
// empty string, which verifyPortData turns back into null.
commPortAdd::commPortAdd(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                         const wxSize &size, long style, comm_mgr_st *mgr, const char *conf_dir) {
  Init();
  ports = mgr;
  confDir = conf_dir ? conf_dir : "";
  Create(parent, id, title, pos, size, style);
  setComPorts();
}

// Covers an editor that is deleted without a close event, for example together with its parent.
// After OnCloseWindow the erase finds nothing and changes nothing.
commPortAdd::~commPortAdd() {
  if (restartTimer) {
    restartTimer->Stop();
    delete restartTimer;
  }
  std::vector<commPortAdd *> &e = cpaOpenEditors();
  e.erase(std::remove(e.begin(), e.end(), this), e.end());
}

// A null port marks the editor as one for a new port; getPortData sets it for an edit. The zeroed
// restart record has to read as PORT_RESTART_IDLE, because OnAddClick does nothing in any other
// stage.
void commPortAdd::Init() {
  ports = nullptr;
  port = nullptr;
  PortFormDefaults(&form);
  memset(&shown, 0, sizeof shown);
  restartTimer = nullptr;
  inTick = false;
  memset(&restart, 0, sizeof restart);
  progress = nullptr;
}

bool commPortAdd::Create(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos,
                         const wxSize &size, long style) {
  // Keeps the command events of these controls from travelling on to the parent window, whose
  // handlers could otherwise react to the same ids.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  if (!wxFrame::Create(parent, id, title, pos, size, style, "frame")) return false;
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  cpaOpenEditors().push_back(this);
  return true;
}

// The name, the activation and the buttons sit on the outer panel, since they apply to every kind
// of port; the book's pages hold what differs.
void commPortAdd::CreateControls() {
  wxBoxSizer *outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  wxPanel *panel = new wxPanel(this, ID_CPORT_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  outer->Add(panel, 1, wxEXPAND, 0);
  wxBoxSizer *col = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(col);

  wxBoxSizer *nameRow = new wxBoxSizer(wxHORIZONTAL);
  col->Add(nameRow, 0, wxEXPAND | wxALL, 5);
  nameRow->Add(new wxStaticText(panel, wxID_STATIC, _("Visible Name:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  nameRow->Add(new wxTextCtrl(panel, ID_CPORT_NAME, wxEmptyString), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // The page index is the port's kind: ControlsToForm stores the selection in form.page, and
  // getPortData selects the page by it and compares it with the PORT_PAGE_ values. The order of
  // the AddPage calls must therefore keep matching those values.
  wxChoicebook *book = new wxChoicebook(panel, ID_CPORT_BOOK);
  col->Add(book, 1, wxEXPAND | wxALL, 5);

  // Page 0: serial line.
  wxPanel *sio = new wxPanel(book, ID_SIO_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSIMPLE_BORDER);
  wxBoxSizer *s = new wxBoxSizer(wxVERTICAL);
  sio->SetSizer(s);
  wxBoxSizer *r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(new wxStaticText(sio, wxID_STATIC, _("Port:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r->Add(new wxComboBox(sio, ID_SIO_PORT, wxEmptyString, wxDefaultPosition, wxSize(200, -1)), 1,
         wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r->Add(new wxCheckBox(sio, ID_SIO_DETECT, _("Autodetect")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(new wxStaticText(sio, wxID_STATIC, _("Data Type:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxChoice *dt = new wxChoice(sio, ID_SIO_DATATYPE, wxDefaultPosition, wxDefaultSize, cpaItems(portDataTypeItems, 2));
  r->Add(dt, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(cpaDirectionBox(sio, ID_SIO_IN, ID_SIO_MUX, ID_SIO_NMEA), 0, wxALL, 5);
  wxStaticBoxSizer *speedBox = new wxStaticBoxSizer(new wxStaticBox(sio, wxID_ANY, _("Speed")), wxHORIZONTAL);
  wxArrayString speeds;
  // form.speed_item is the index into portSpeeds and not the speed itself, so the list must be
  // filled in table order with no entry left out.
  for (int i = 0; i < portSpeedCount; i++) speeds.Add(wxString::Format("%d", portSpeeds[i]));
  speedBox->Add(new wxChoice(sio, ID_SIO_SPEED, wxDefaultPosition, wxDefaultSize, speeds), 0, wxALL, 5);
  r->Add(speedBox, 0, wxALL, 5);
  r->Add(new wxButton(sio, ID_SIO_ADVANCED, _("Advanced")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxFlexGridSizer *grid = new wxFlexGridSizer(2, 2, 0, 0);
  // The column of the sliders takes the spare width, and the labels keep theirs.
  grid->AddGrowableCol(1);
  s->Add(grid, 0, wxEXPAND, 0);
  grid->Add(new wxStaticText(sio, wxID_STATIC, _("Retry delay (sec.):")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(cpaSlider(sio, ID_SIO_RETRY, 20, 1, 300), 1, wxEXPAND | wxALL, 5);
  grid->Add(new wxStaticText(sio, wxID_STATIC, _("Idle timeout (sec):")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(cpaSlider(sio, ID_SIO_IDLE, 30, 5, 300), 1, wxEXPAND | wxALL, 5);
  book->AddPage(sio, _("Serial Port"));

  // Page 1: network server.
  wxPanel *nets = new wxPanel(book, ID_NETS_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSIMPLE_BORDER);
  s = new wxBoxSizer(wxVERTICAL);
  nets->SetSizer(s);
  s->Add(cpaAddressRow(nets, ID_NETS_ADDR, ID_NETS_PORT, form.v_addr, form.v_port), 0, wxEXPAND, 0);
  r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(cpaDirectionBox(nets, ID_NETS_IN, ID_NETS_MUX, ID_NETS_NMEA), 0, wxALL, 5);
  wxStaticBoxSizer *proto = new wxStaticBoxSizer(new wxStaticBox(nets, wxID_ANY, _("Protocol")), wxHORIZONTAL);
  proto->Add(new wxChoice(nets, ID_NETS_PROTO, wxDefaultPosition, wxDefaultSize, cpaItems(portProtocolItems, 2)), 0,
             wxALL, 5);
  r->Add(proto, 0, wxALL, 5);
  book->AddPage(nets, _("Network Server"));

  // Page 2: network client.
  wxPanel *netc = new wxPanel(book, ID_NETC_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSIMPLE_BORDER);
  s = new wxBoxSizer(wxVERTICAL);
  netc->SetSizer(s);
  s->Add(cpaAddressRow(netc, ID_NETC_ADDR, ID_NETC_PORT, form.c_addr, form.c_port), 0, wxEXPAND, 0);
  s->Add(new wxCheckBox(netc, ID_NETC_SEASMART, _("Autodetect SeaSmart")), 0, wxALL, 5);
  r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(cpaDirectionBox(netc, ID_NETC_IN, ID_NETC_MUX, ID_NETC_NMEA), 0, wxALL, 5);
  proto = new wxStaticBoxSizer(new wxStaticBox(netc, wxID_ANY, _("Protocol")), wxHORIZONTAL);
  proto->Add(new wxChoice(netc, ID_NETC_PROTO, wxDefaultPosition, wxDefaultSize, cpaItems(portProtocolItems, 2)), 0,
             wxALL, 5);
  r->Add(proto, 0, wxALL, 5);
  grid = new wxFlexGridSizer(2, 2, 0, 0);
  grid->AddGrowableCol(1);
  s->Add(grid, 0, wxEXPAND, 0);
  grid->Add(new wxStaticText(netc, wxID_STATIC, _("Retry delay (sec.):")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(cpaSlider(netc, ID_NETC_RETRY, 30, 1, 300), 1, wxEXPAND | wxALL, 5);
  grid->Add(new wxStaticText(netc, wxID_STATIC, _("Connect timeout:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(cpaSlider(netc, ID_NETC_CONNECT, 10, 1, 120), 1, wxEXPAND | wxALL, 5);
  book->AddPage(netc, _("Network Client"));

  // Page 3: file input.
  wxPanel *fin = new wxPanel(book, ID_FIN_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSIMPLE_BORDER);
  s = new wxBoxSizer(wxVERTICAL);
  fin->SetSizer(s);
  r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(new wxStaticText(fin, wxID_STATIC, _("File:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r->Add(new wxTextCtrl(fin, ID_FIN_FILE, wxEmptyString), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r->Add(new wxButton(fin, ID_FIN_SELECT, _("Select")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(new wxStaticText(fin, wxID_STATIC, _("Read messages per second:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r->Add(new wxSpinCtrl(fin, ID_FIN_RATE, "10", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 1000000, 10),
         0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  s->Add(new wxCheckBox(fin, ID_FIN_LOOP, _("Loop over file data")), 0, wxALL, 5);
  book->AddPage(fin, _("File Input"));

  // Page 4: file output.
  wxPanel *fout = new wxPanel(book, ID_FOUT_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxSIMPLE_BORDER);
  s = new wxBoxSizer(wxVERTICAL);
  fout->SetSizer(s);
  r = new wxBoxSizer(wxHORIZONTAL);
  s->Add(r, 0, wxEXPAND, 0);
  r->Add(new wxStaticText(fout, wxID_STATIC, _("File:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r->Add(new wxTextCtrl(fout, ID_FOUT_FILE, wxEmptyString), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  r->Add(new wxButton(fout, ID_FOUT_SELECT, _("Select")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  s->Add(cpaDirectionBox(fout, 0, ID_FOUT_MUX, ID_FOUT_NMEA), 0, wxALL, 5);
  s->Add(new wxCheckBox(fout, ID_FOUT_OVERWRITE, _("Overwrite existing file")), 0, wxALL, 5);
  s->Add(new wxCheckBox(fout, ID_FOUT_FLUSH, _("Flush after every message\n")), 0, wxALL, 5);
  grid = new wxFlexGridSizer(2, 2, 0, 0);
  grid->AddGrowableCol(1);
  s->Add(grid, 0, wxEXPAND, 0);
  grid->Add(new wxStaticText(fout, wxID_STATIC, _("Max. NMEA messages:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(new wxSpinCtrl(fout, ID_FOUT_LINES, "0", wxDefaultPosition, wxSize(80, -1), wxSP_ARROW_KEYS, 0, 1000000, 0),
            0, wxALL, 5);
  grid->Add(new wxStaticText(fout, wxID_STATIC, _("Max. duration (min.):")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(new wxSpinCtrl(fout, ID_FOUT_MINUTES, "0", wxDefaultPosition, wxSize(80, -1), wxSP_ARROW_KEYS, 0, 100000, 0),
            0, wxALL, 5);
  book->AddPage(fout, _("File Output"));

  wxBoxSizer *act = new wxBoxSizer(wxHORIZONTAL);
  col->Add(act, 0, wxEXPAND | wxALL, 5);
  act->Add(new wxStaticText(panel, wxID_STATIC, _("Activation:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  act->Add(new wxChoice(panel, ID_CPORT_ACTIVATION, wxDefaultPosition, wxDefaultSize, cpaItems(portActivationItems, 3)), 0,
           wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  col->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(5, 5, 1, wxALL, 0);
  buttons->Add(new wxButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
  // getPortData changes this label to "Apply" when the editor works on an existing port.
  buttons->Add(new wxButton(panel, ID_CPORT_ADD, _("Add")), 0, wxALL, 5);
  // Has to come last: FormToControls looks controls up by id and skips what it doesn't find, so a
  // control made after it would keep its own start value.
  FormToControls();
}

// ---- the controls and the form ----

template <class T>
static T *cpaCtl(wxWindow *w, int id) {
  // FindWindow searches the whole tree below the window, so controls on hidden pages are found
  // too, and an id may be used once across the pages. The result is null when there is no such
  // window or it is of another class, which is why callers test it.
  return wxDynamicCast(w->FindWindow(id), T);
}

// The mirror of ControlsToForm: a new field needs a line in both. The book's page is not set here
// but in getPortData, and the advanced serial settings have no control in this window.
void commPortAdd::FormToControls() {
  // Set without change events.
  auto text = [&](int id, const char *v) {
    if (wxTextCtrl *t = cpaCtl<wxTextCtrl>(this, id)) t->ChangeValue(cpaFromField(v));
  };
  auto box = [&](int id, bool v) {
    if (wxCheckBox *c = cpaCtl<wxCheckBox>(this, id)) c->SetValue(v);
  };
  auto choice = [&](int id, int v) {
    if (wxChoice *c = cpaCtl<wxChoice>(this, id)) c->SetSelection(v);
  };
  auto slide = [&](int id, int v) {
    if (wxSlider *c = cpaCtl<wxSlider>(this, id)) c->SetValue(v);
  };
  auto spin = [&](int id, int v) {
    if (wxSpinCtrl *c = cpaCtl<wxSpinCtrl>(this, id)) c->SetValue(v);
  };
  text(ID_CPORT_NAME, form.name);
  choice(ID_CPORT_ACTIVATION, form.activation);
  if (wxComboBox *c = cpaCtl<wxComboBox>(this, ID_SIO_PORT)) c->ChangeValue(cpaFromField(form.device));
  box(ID_SIO_DETECT, form.autodetect);
  choice(ID_SIO_DATATYPE, form.datatype);
  box(ID_SIO_IN, form.s_in);
  box(ID_SIO_MUX, form.s_mux);
  box(ID_SIO_NMEA, form.s_nmea);
  choice(ID_SIO_SPEED, form.speed_item);
  slide(ID_SIO_RETRY, form.s_retry);
  slide(ID_SIO_IDLE, form.s_idle);
  text(ID_NETS_ADDR, form.v_addr);
  text(ID_NETS_PORT, form.v_port);
  box(ID_NETS_IN, form.v_in);
  box(ID_NETS_MUX, form.v_mux);
  box(ID_NETS_NMEA, form.v_nmea);
  choice(ID_NETS_PROTO, form.v_proto);
  text(ID_NETC_ADDR, form.c_addr);
  text(ID_NETC_PORT, form.c_port);
  box(ID_NETC_SEASMART, form.seasmart);
  box(ID_NETC_IN, form.c_in);
  box(ID_NETC_MUX, form.c_mux);
  box(ID_NETC_NMEA, form.c_nmea);
  choice(ID_NETC_PROTO, form.c_proto);
  slide(ID_NETC_RETRY, form.c_retry);
  slide(ID_NETC_CONNECT, form.c_connect);
  text(ID_FIN_FILE, form.i_file);
  spin(ID_FIN_RATE, form.i_rate);
  box(ID_FIN_LOOP, form.i_loop);
  text(ID_FOUT_FILE, form.o_file);
  box(ID_FOUT_MUX, form.o_mux);
  box(ID_FOUT_NMEA, form.o_nmea);
  box(ID_FOUT_OVERWRITE, form.o_overwrite);
  box(ID_FOUT_FLUSH, form.o_flush);
  spin(ID_FOUT_LINES, form.o_lines);
  spin(ID_FOUT_MINUTES, form.o_minutes);
}

// Reads the controls of all five pages, not just the chosen one; form.page tells which of them
// counts. A control that isn't found leaves its field as it was. form.adv isn't touched, so
// settings made in the advanced dialog survive.
void commPortAdd::ControlsToForm() {
  auto text = [&](int id, char *field, size_t cap) {
    if (wxTextCtrl *t = cpaCtl<wxTextCtrl>(this, id)) cpaToField(field, cap, t->GetValue());
  };
  auto box = [&](int id, bool *v) {
    if (wxCheckBox *c = cpaCtl<wxCheckBox>(this, id)) *v = c->GetValue();
  };
  auto choice = [&](int id, int *v) {
    wxChoice *c = cpaCtl<wxChoice>(this, id);
    // With nothing selected GetSelection gives -1; the form then keeps its earlier value instead
    // of taking an invalid index.
    if (c && c->GetSelection() >= 0) *v = c->GetSelection();
  };
  auto slide = [&](int id, int *v) {
    if (wxSlider *c = cpaCtl<wxSlider>(this, id)) *v = c->GetValue();
  };
  auto spin = [&](int id, int *v) {
    if (wxSpinCtrl *c = cpaCtl<wxSpinCtrl>(this, id)) *v = c->GetValue();
  };
  if (wxChoicebook *b = cpaCtl<wxChoicebook>(this, ID_CPORT_BOOK)) form.page = b->GetSelection();
  text(ID_CPORT_NAME, form.name, sizeof form.name);
  choice(ID_CPORT_ACTIVATION, &form.activation);
  if (wxComboBox *c = cpaCtl<wxComboBox>(this, ID_SIO_PORT)) cpaToField(form.device, sizeof form.device, c->GetValue());
  box(ID_SIO_DETECT, &form.autodetect);
  choice(ID_SIO_DATATYPE, &form.datatype);
  box(ID_SIO_IN, &form.s_in);
  box(ID_SIO_MUX, &form.s_mux);
  box(ID_SIO_NMEA, &form.s_nmea);
  choice(ID_SIO_SPEED, &form.speed_item);
  slide(ID_SIO_RETRY, &form.s_retry);
  slide(ID_SIO_IDLE, &form.s_idle);
  text(ID_NETS_ADDR, form.v_addr, sizeof form.v_addr);
  text(ID_NETS_PORT, form.v_port, sizeof form.v_port);
  box(ID_NETS_IN, &form.v_in);
  box(ID_NETS_MUX, &form.v_mux);
  box(ID_NETS_NMEA, &form.v_nmea);
  choice(ID_NETS_PROTO, &form.v_proto);
  text(ID_NETC_ADDR, form.c_addr, sizeof form.c_addr);
  text(ID_NETC_PORT, form.c_port, sizeof form.c_port);
  box(ID_NETC_SEASMART, &form.seasmart);
  box(ID_NETC_IN, &form.c_in);
  box(ID_NETC_MUX, &form.c_mux);
  box(ID_NETC_NMEA, &form.c_nmea);
  choice(ID_NETC_PROTO, &form.c_proto);
  slide(ID_NETC_RETRY, &form.c_retry);
  slide(ID_NETC_CONNECT, &form.c_connect);
  text(ID_FIN_FILE, form.i_file, sizeof form.i_file);
  spin(ID_FIN_RATE, &form.i_rate);
  box(ID_FIN_LOOP, &form.i_loop);
  text(ID_FOUT_FILE, form.o_file, sizeof form.o_file);
  box(ID_FOUT_MUX, &form.o_mux);
  box(ID_FOUT_NMEA, &form.o_nmea);
  box(ID_FOUT_OVERWRITE, &form.o_overwrite);
  box(ID_FOUT_FLUSH, &form.o_flush);
  spin(ID_FOUT_LINES, &form.o_lines);
  spin(ID_FOUT_MINUTES, &form.o_minutes);
}

// ---- the Part's operations ----

void commPortAdd::setComPorts() {
  // The list ends with a null pointer and belongs to this function, so it is freed on both paths,
  // also when the combo box is missing. The names are offered as suggestions: the combo box still
  // takes a typed device.
  wxComboBox *c = cpaCtl<wxComboBox>(this, ID_SIO_PORT);
  char **list = comPortList();
  if (!c || !list) {
    if (list) misc_freestrlist(list);
    return;
  }
  for (char **p = list; *p; p++) c->Append(wxString::FromUTF8(*p));
  misc_freestrlist(list);
}

// Nothing to do: Init has already put the defaults for a new port into the form.
void commPortAdd::newPort() {}

// Switches the editor from adding to editing. The record is read into a local form first, so a
// port that can't be read leaves the current form alone and port null, and the editor closes. The
// snapshot in shown is kept for the later check and write of the edit.
void commPortAdd::getPortData(comm_port_st *p) {
  if (!p) return;
  port_form_st f;
  if (PortFormFromPort(&f, &shown, p) != 0) {
    Close(false);
    return;
  }
  form = f;  // with the advanced settings of the record
  port = p;
  if (wxButton *b = cpaCtl<wxButton>(this, ID_CPORT_ADD)) b->SetLabel("Apply");
  FormToControls();
  wxChoicebook *book = cpaCtl<wxChoicebook>(this, ID_CPORT_BOOK);
  if (book) {
    // ChangeSelection sends no page events. SetSelection would, and OnCportbookPageChanging would
    // veto the change because port is already set. The disabled choice then keeps the user on this
    // page, as an edit can't change the kind of port.
    book->ChangeSelection(form.page);
    book->GetChoiceCtrl()->Enable(false);
  }
  // The enabling rules depend on values just put into the controls, so they run after
  // FormToControls.
  if (form.page == PORT_PAGE_SERIAL) UpdateSIODetect();
  if (form.page == PORT_PAGE_SERVER) UpdateNetServer();
  if (form.page == PORT_PAGE_CLIENT) UpdateNetClient();
}

// Reads the controls afresh, so a restart writes what they hold at the moment of writing, not at
// the click on Apply. The snapshot is passed for an edit and null for a new port. A failed write
// is logged and not reported to the caller. For a port the manager already owns, the caller must
// hold its mutex.
void commPortAdd::setPortData(comm_port_st *p) {
  if (!p) return;
  ControlsToForm();
  int rc = PortFormToPort(&form, port ? &shown : nullptr, p);
  if (rc != 0) rc_log_output(RC_LOG_ERROR, "UI: ports: the edit of port %s was not written (%d).\n", form.name, rc);
}

// Two gates in order: a refusal shows its message and ends the attempt, and after that a question
// may need an answer. Anything but Yes returns false, and the editor stays open with its entries.
bool commPortAdd::verifyPortData() {
  ControlsToForm();
  port_refusal_st r = PortFormVerify(&form, port ? &shown : nullptr, confDir.empty() ? nullptr : confDir.c_str());
  if (r.text) {
    cpaError(this, r.text, r.caption);
    return false;
  }
  char question[1200];
  if (PortFormAskReplace(&form, question, sizeof question))
    return mxMessageUTF8(this, question, "Confirm", wxYES_NO | wxICON_QUESTION) == wxYES;
  return true;
}

// Autodetect takes over the speed, the device and the data type, so ticking it greys out these
// three. A missing check box counts as not ticked.
void commPortAdd::UpdateSIODetect() {
  wxCheckBox *d = cpaCtl<wxCheckBox>(this, ID_SIO_DETECT);
  bool on = !(d && d->GetValue());
  for (int id : {ID_SIO_SPEED, ID_SIO_PORT, ID_SIO_DATATYPE})
    if (wxWindow *w = FindWindow(id)) w->Enable(on);
}

void commPortAdd::UpdateNetServer() {
  wxChoice *c = cpaCtl<wxChoice>(this, ID_NETS_PROTO);
  // Compares the text shown in the choice, not its index, so a translated item must still read
  // "TCP" in some mix of upper and lower case. With another protocol both output boxes are greyed
  // out but keep their ticks.
  bool tcp = c && c->GetStringSelection().CmpNoCase("TCP") == 0;
  for (int id : {ID_NETS_MUX, ID_NETS_NMEA})
    if (wxWindow *w = FindWindow(id)) w->Enable(tcp);
}

// Here it is the input, the SeaSmart detection and the connect timeout that need TCP; the two
// output boxes stay usable with either protocol.
void commPortAdd::UpdateNetClient() {
  wxChoice *c = cpaCtl<wxChoice>(this, ID_NETC_PROTO);
  bool tcp = c && c->GetStringSelection().CmpNoCase("TCP") == 0;
  for (int id : {ID_NETC_IN, ID_NETC_SEASMART, ID_NETC_CONNECT})
    if (wxWindow *w = FindWindow(id)) w->Enable(tcp);
}

// Lets a caller find the editor already open for a port. Ids of 0 or below match nothing, and an
// editor waiting for its deletion is passed over.
commPortAdd *commPortAdd::FindEditor(int id) {
  if (id <= 0) return nullptr;
  for (commPortAdd *e : cpaOpenEditors())
    if (e->EditedId() == id && !e->IsBeingDeleted()) return e;
  return nullptr;
}

// The stored pointer is compared and never followed, since the port may have been removed while
// the editor was open. A port that is gone, or another record under the same id, gives null;
// callers must use the result rather than port.
comm_port_st *commPortAdd::LivePort() {
  if (!port) return nullptr;
  comm_port_st *p = commMgrGetPort(ports, form.edit_id);
  return p == port ? p : nullptr;
}

// ---- events ----

void commPortAdd::OnCloseWindow(wxCloseEvent &) {
  // Destroy deletes a frame later, at idle time, so the timer is stopped now to keep ticks from
  // reaching a closing editor. For the same reason it leaves the list of open editors before
  // Destroy.
  if (restartTimer) restartTimer->Stop();
  if (comPortManager *m = wxDynamicCast(GetParent(), comPortManager)) m->RefreshPorts();
  std::vector<commPortAdd *> &e = cpaOpenEditors();
  e.erase(std::remove(e.begin(), e.end(), this), e.end());
  Destroy();
}

void commPortAdd::OnCportbookPageChanging(wxBookCtrlEvent &event) {
  // The page stands for the port's kind, which is fixed once the port exists. A new port may still
  // move between pages.
  if (port) event.Veto();
}

void commPortAdd::OnSioDetectClick(wxCommandEvent &) { UpdateSIODetect(); }

void commPortAdd::OnSioAdvancedClick(wxCommandEvent &) {
  advSioDialog *d = new advSioDialog(this, ID_WIN_SIO_ADV, _("Advanced Settings"), wxDefaultPosition, wxSize(400, -1),
                                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  // The dialog gets the form's own advanced settings, not a copy made here, so what it stores
  // there goes to the port with the next setPortData.
  d->SetConf(&form.adv);
  d->ShowModal();
  d->Destroy();
}

void commPortAdd::OnNetProtoSelected(wxCommandEvent &) { UpdateNetServer(); }

void commPortAdd::OnNetcProtoSelected(wxCommandEvent &) { UpdateNetClient(); }

void commPortAdd::OnFileINSelectClick(wxCommandEvent &) {
  wxFileDialog d(this, "Select NMEA input file", wxEmptyString, wxEmptyString, wxEmptyString,
                 wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (d.ShowModal() != wxID_OK) return;
  if (wxTextCtrl *t = cpaCtl<wxTextCtrl>(this, ID_FIN_FILE)) t->SetValue(d.GetPath());
}

void commPortAdd::OnFileOUTSelectClick(wxCommandEvent &) {
  // Unlike the input dialog this one accepts a name that doesn't exist yet. It has no overwrite
  // prompt of its own either; a question before the write can come from verifyPortData.
  wxFileDialog d(this, "Select NMEA output file", wxEmptyString, wxEmptyString, wxEmptyString, wxFD_SAVE);
  if (d.ShowModal() != wxID_OK) return;
  if (wxTextCtrl *t = cpaCtl<wxTextCtrl>(this, ID_FOUT_FILE)) t->SetValue(d.GetPath());
}

void commPortAdd::OnCancelClick(wxCommandEvent &) { Close(false); }

void commPortAdd::OnAddClick(wxCommandEvent &) {
  // While a restart runs, a second click must not start another one or write the port early.
  if (restart.stage != PORT_RESTART_IDLE) return;
  // 1.
  if (!verifyPortData()) return;
  // 2. An edit: the port is found again by its id; a port that is gone takes no edit.
  if (form.edit) {
    comm_port_st *p = LivePort();
    if (!p) {
      cpaError(this, "Internal error - changes will be lost.", "Edit Port Error");
      Close(false);
      return;
    }
    // Writing at once needs both: the state is off and commMgrPortStopped returns 0, which means
    // stopped. A port that is off but not yet fully stopped still goes through the restart.
    if (commMgrGetState(ports, form.edit_id) != COMM_STATE_OFF || commMgrPortStopped(ports, form.edit_id) != 0) {
      DelayModify();
      return;
    }
    // Written under the manager's lock: the NMEA loop reads the ports' flags under it.
    pthread_mutex_lock(&ports->mutex);
    setPortData(p);
    pthread_mutex_unlock(&ports->mutex);
    Close(false);
    return;
  }
  // 3. A new port.
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  if (!p) {
    Close(false);
    return;
  }
  setPortData(p);
  // On success the manager keeps the record and it must not be freed here. On failure, or without
  // a manager, it still belongs to this function and is freed.
  if (!ports || commMgrAddPort(ports, p) != 0) {
    commPortFree(p);
    cpaError(this, "Failed to add port.", "Add Port Error");
    Close(false);
    return;
  }
  // The start comes after the port was added, since it goes by the id in the manager. A port with
  // COMM_PORT_START_OFF is added but stays off.
  if (!(p->flags & COMM_PORT_START_OFF)) commMgrPortStart(ports, p->id);
  Close(false);
}

// Starts the restart and returns at once; the write and the new start happen later in Tick. The
// timer object is made on first use and deleted by the destructor.
void commPortAdd::DelayModify() {
  if (!form.edit || !port) return;
  // The stop is only asked for: the timer watches the port, and the GUI thread never waits.
  commMgrPortStopRequest(ports, form.edit_id);
  if (!restartTimer) restartTimer = new RestartTimer(this);
  PortRestartBegin(&restart, (int64_t)time(nullptr));
  // Without wxPD_AUTO_HIDE, an Update that reaches the maximum makes the dialog wait for the user,
  // so restart.step has to stay below 101. Being modal, the dialog also keeps the user from
  // changing the controls before they are read again for the write.
  progress = new wxProgressDialog("Restarting Port", "Stopping", 101, this, wxPD_APP_MODAL);
  cpaNote("shown");
  mxWindowSetOnTop(progress, true);
  progress->CentreOnScreen(wxBOTH);
  // Five ticks a second. The first comes after 200 ms, when the dialog is up and the stop has been
  // asked for.
  restartTimer->Start(200);
}

void commPortAdd::RestartTimerNotify() {
  // The progress dialog's Update dispatches events, this timer's among them: one tick at a time.
  if (!form.edit || !port || restart.stage == PORT_RESTART_IDLE || inTick) return;
  inTick = true;
  Tick();
  // Still valid after a Tick that ended in Close, because the frame is deleted later and not
  // inside Close.
  inTick = false;
}

void commPortAdd::Tick() {
  // Looked up again on each tick, since the port can disappear between two of them. That ends the
  // restart as a failed stop, without touching the record.
  comm_port_st *p = LivePort();
  if (!p) {
    EndRestart(PR_FAIL_STOP);
    return;
  }
  int state = commMgrGetState(ports, form.edit_id);
  bool stopped = commMgrPortStopped(ports, form.edit_id) == 0;
  // PortRestartStep decides from the state, the stopped flag and the clock in seconds; this
  // function just carries out its answer. A normal run gives PR_WAIT while the port stops,
  // PR_WRITE_START once, PR_WAIT while it comes up, and then a result that ends the restart.
  port_restart_do what = PortRestartStep(&restart, state, stopped, (int64_t)time(nullptr));
  switch (what) {
    case PR_WAIT:
      if (progress) progress->Update(restart.step, restart.stage == PORT_RESTART_STOPPING ? "Stopping" : "Restarting");
      return;
    case PR_WRITE_START:
      // The port has stopped, but its record is still in the manager, so the write needs the lock.
      // The lock covers the write alone and is released before the port is started.
      pthread_mutex_lock(&ports->mutex);
      setPortData(p);
      pthread_mutex_unlock(&ports->mutex);
      commMgrPortStart(ports, form.edit_id);
      if (progress) progress->Update(restart.step, "Restarting");
      return;
    // Success and each kind of failure both end here; EndRestart tells them apart by the message.
    default: EndRestart(what); return;
  }
}

void commPortAdd::EndRestart(port_restart_do what) {
  // The message box below runs its own event loop. The timer is stopped and the progress dialog
  // removed before it opens, so no tick comes in and no second modal window stays in front of the
  // message.
  if (restartTimer) restartTimer->Stop();
  if (progress) {
    progress->Destroy();
    progress = nullptr;
  }
  restart.stage = PORT_RESTART_IDLE;
  // A null text means the restart succeeded. The editor closes in either case, so after a failure
  // the user has to open the port again to retry.
  const char *text = PortRestartMessage(what);
  cpaNote(text ? "failed" : "done");
  if (text) cpaError(this, text, "Edit Port Error");
  Close(false);
}

wxBitmap commPortAdd::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon commPortAdd::GetIconResource(const wxString &) { return wxNullIcon; }
