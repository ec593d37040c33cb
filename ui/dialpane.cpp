// Instrument panes and instrument windows: the grid of dials, the window list, and their settings.
#include "ui/dialpane.h"

#include <stdlib.h>
#include <string.h>

#include <wx/menu.h>
#include <wx/utils.h>

#include "base/rc.h"
#include "base/xml.h"
#include "uirules/cmdids.h"
#include "ui/nmeadials.h"
#include "ui/winstack.h"
#include "ui/wxmisc.h"
#include "uirules/settings.h"

// Shows instrument dials in a grid of cells inside top-level windows, feeds them ship data and
// carries their layout to and from the settings. A pane holds its dials twice: by cell in grid,
// for layout and saving, and packed in live, for the data and redraw loops; setDial and
// clearDialRow keep the two in step. The windows stand in the static frames list, where the
// position is also the number in the title. Closing a window just hides it; toBeShown remembers
// whether it should come back when all windows are shown again.
wxIMPLEMENT_DYNAMIC_CLASS(dialPane, wxPanel);
wxIMPLEMENT_DYNAMIC_CLASS(dialFrame, wxFrame);

wxBEGIN_EVENT_TABLE(dialPane, wxPanel)
  EVT_MOUSE_EVENTS(dialPane::OnMouse)
  EVT_KEY_DOWN(dialPane::OnChar)
wxEND_EVENT_TABLE()

enum { ID_DIAL_ONTOP = 1000, ID_DIAL_TRANSPARENT = 1001, ID_DIAL_SPARE1 = 1002, ID_DIAL_SPARE2 = 1003 };

// The wxID_CANCEL entry serves the Ctrl+W accelerator set in the constructor.
wxBEGIN_EVENT_TABLE(dialFrame, mxFrame)
  EVT_CLOSE(dialFrame::OnClose)
  EVT_SIZE(dialFrame::OnSize)
  EVT_MOVE(dialFrame::OnMove)
  EVT_MOUSE_EVENTS(dialFrame::OnMouse)
  EVT_MENU(ID_DIAL_ONTOP, dialFrame::OnOnTop)
  EVT_MENU(ID_DIAL_TRANSPARENT, dialFrame::OnTransparent)
  EVT_MENU(ID_DIAL_SPARE1, dialFrame::OnNothing)
  EVT_MENU(ID_DIAL_SPARE2, dialFrame::OnNothing)
  EVT_KEY_DOWN(dialFrame::OnChar)
  EVT_MENU(wxID_CANCEL, dialFrame::OnCancel)
wxEND_EVENT_TABLE()

// ---- Pane ----

dialPane::dialPane(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style)
    : wxPanel(parent, id, pos, size, style, "panel") {
  sizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer);
  for (int r = 0; r < DIAL_ROWS; r++) {
    rows[r] = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(rows[r], 0, wxEXPAND, 0);
  }
  setEmptyText();
}

void dialPane::setEmptyText() {
  // A set hint pointer means the text is already up, so repeated calls add no second one.
  if (hint) return;
  hint = new wxStaticText(this, wxID_ANY, "Ctrl+click to open configuration and add instruments to this panel.",
                          wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  // The first row holds no dial: it keeps proportion 0, and the text its own height at the top.
  rows[0]->Add(hint, 1, wxEXPAND, 0);
  sizer->GetItem(rows[0])->SetProportion(0);
  // Mouse events do not travel from a child to its parent by themselves, so without this a
  // Ctrl+click on the text would never reach the pane.
  hint->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent &e) {
    e.SetEventObject(this);
    OnMouse(e);
  });
  Layout();
  Refresh();
}

void dialPane::clearEmptyText() {
  if (!hint) return;
  hint->Destroy();
  hint = nullptr;
  // Row 0 carried the hint, so its items and its proportion are worked out anew from the dials.
  rebuildRow(0);
}

void dialPane::removeLive(baseDial *d) {
  for (int i = 0; i < count; i++) {
    if (live[i] != d) continue;
    // The last entry fills the gap, which keeps live packed but not in order: removing A from A,
    // B, C leaves C, B with count 2.
    live[i] = live[count - 1];
    live[--count] = nullptr;
    return;
  }
}

void dialPane::rebuildRow(int row) {
  wxBoxSizer *rs = rows[row];
  for (int c = 0; c < DIAL_COLS; c++)
    if (grid[c][row]) grid[c][row]->getPanel()->Hide();
  // Clear(false) detaches the panels without destroying them; they are added again below in column
  // order.
  rs->Clear(false);
  int n = 0;
  for (int c = 0; c < DIAL_COLS; c++) {
    baseDial *d = grid[c][row];
    if (!d) continue;
    // The dial's width serves as its share of the row, not as pixels.
    rs->Add(d->getPanel(), d->width, wxEXPAND, 0);
    d->getPanel()->Show();
    n++;
  }
  // Rows with fewer dials get a larger share of the height: one dial gives 120 / 2 = 60, five give
  // 120 / 6 = 20. An empty row gets 0 and takes no spare space.
  sizer->GetItem(rs)->SetProportion(n ? 120 / (n + 1) : 0);
  rs->Layout();
  sizer->Layout();
  Refresh();
}

int dialPane::setDial(int index, int row, int col) {
  if (row < 0 || row >= DIAL_ROWS || col < 0 || col >= DIAL_COLS) return RC_BAD_ARGUMENT;
  clearEmptyText();
  baseDial *old = grid[col][row];
  if (old) {
    // Asking for the dial already in the cell keeps the existing one, with its state.
    if (index != -1 && index == old->index) return 0;
    // The dial must leave both live and grid before its panel is destroyed, because processData
    // walks live and rebuildRow calls getPanel on what grid holds.
    removeLive(old);
    grid[col][row] = nullptr;
    old->getPanel()->Destroy();
  }
  int rc = 0;
  if (index != -1) {
    baseDial *d = makeDial(index, this, wxID_ANY, nmea);
    if (d) grid[col][row] = d;
    else rc = RC_BAD_ARGUMENT;
    // Cannot overflow: live has one slot per cell, and the cell's former dial was taken out above.
    if (d) live[count++] = d;
  }
  rebuildRow(row);
  // Emptying the last cell, or failing to make the first dial, brings the hint back.
  if (count == 0) setEmptyText();
  return rc;
}

// Leaves the row's proportion and the hint as they were; clearDials resets them after the call.
int dialPane::clearDialRow(int row) {
  if (row < 0 || row >= DIAL_ROWS) return RC_BAD_ARGUMENT;
  for (int c = 0; c < DIAL_COLS; c++) {
    baseDial *d = grid[c][row];
    if (!d) continue;
    grid[c][row] = nullptr;
    removeLive(d);
    d->getPanel()->Destroy();
  }
  return 0;
}

void dialPane::clearDials() {
  for (int r = 0; r < DIAL_ROWS; r++) {
    clearDialRow(r);
    rows[r]->Clear(false);
    sizer->GetItem(rows[r])->SetProportion(0);
  }
  setEmptyText();
}

void dialPane::processData(ship_st *ship) {
  for (int i = 0; i < count; i++) live[i]->processData(ship);
}

void dialPane::showSettings() {
  for (int i = 0; i < count; i++) live[i]->showSettings();
}

// The indices swap here: cells is ordered by row first, grid by column first.
void dialPane::getCells(int cells[DIAL_ROWS][DIAL_COLS]) const {
  for (int r = 0; r < DIAL_ROWS; r++)
    for (int c = 0; c < DIAL_COLS; c++) cells[r][c] = grid[c][r] ? grid[c][r]->index : -1;
}

void dialPane::confSave(mxml_node_t *frame) {
  int cells[DIAL_ROWS][DIAL_COLS];
  getCells(cells);
  DialLayoutCellsSave(cells, frame);
}

void dialPane::confLoad(mxml_node_t *frame) {
  if (!frame || mxmlGetType(frame) != MXML_ELEMENT) return;
  clearDials();
  int cells[DIAL_ROWS][DIAL_COLS];
  DialLayoutCellsLoad(cells, frame);
  for (int r = 0; r < DIAL_ROWS; r++)
    for (int c = 0; c < DIAL_COLS; c++)
      if (cells[r][c] >= 0) setDial(cells[r][c], r, c);
}

void dialPane::OnMouse(wxMouseEvent &event) {
  if (event.LeftDown() && event.ControlDown() && dialFrame::mainWindow) {
    // The hint's promise: Ctrl+click opens the instrument layout editor of the main window.
    wxCommandEvent open(wxEVT_MENU, ID_DIAL_LAYOUT);
    wxPostEvent(dialFrame::mainWindow, open);
    return;
  }
  // Lets the event climb up to four parents, which is how a right click on the pane reaches the
  // window's popup menu in dialFrame::OnMouse.
  event.ResumePropagation(4);
  event.Skip();
}

void dialPane::OnChar(wxKeyEvent &event) {
  event.ResumePropagation(4);
  event.Skip();
}

// ---- Windows ----

wxWindow *dialFrame::mainWindow = nullptr;
nmea_conf_st *dialFrame::nmeaConf = nullptr;
// Follows the last dialShow call, not the state of single windows.
bool dialFrame::all_hidden = true;
// Entries 0 to frameCount - 1 are set, without gaps; the loops below use them without a null
// check.
dialFrame *dialFrame::frames[DIAL_MAX_FRAMES] = {};
int dialFrame::frameCount = 0;

static const long kDialFrameStyle =
    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxFRAME_NO_TASKBAR | wxCLIP_CHILDREN;

dialFrame::dialFrame(wxWindow *parent, wxWindowID id, const wxString &n, int number, const wxPoint &pos,
                     const wxSize &size, long style) {
  Create(parent, id, n, pos, size, style, "frame");
  changeTitle(n, number);
  dpane = new dialPane(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
  wxAcceleratorEntry keys[1];
  // Ctrl+W is sent as wxID_CANCEL, whose handler hides the window.
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CANCEL);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  if (!IsMaximized()) remember();
}

// Records the normal rectangle for saving. Callers check IsMaximized first, or the maximized size
// would replace the one to restore.
void dialFrame::remember() {
  GetSize(&rw, &rh);
  // Not while the window is still being put at its saved place.
  if (!askingPlace()) GetPosition(&rx, &ry);
}

bool dialFrame::askingPlace() const { return PlaceAskActive(&asked, wxGetLocalTimeMillis().GetValue()) != 0; }

void dialFrame::showAtPlace() {
  // Read before the Show call, which changes it: a window already on screen is not moved.
  bool mapped = IsShown();
  wxFrame::Show(true);
  if (mapped || !placeSaved) return;
  // The saved place is used for one show; later shows do not pull the window back from where the
  // user put it.
  placeSaved = false;
  PlaceAskStart(&asked, asked.x, asked.y, wxGetLocalTimeMillis().GetValue());
  Move(asked.x, asked.y);
}

bool dialFrame::Show(bool show) {
  // Notes the wish itself, which is what dialConfSave writes and dialShow goes by.
  toBeShown = show;
  if (!show) return wxFrame::Show(false);
  bool was = IsShown();
  showAtPlace();
  return !was;
}

void dialFrame::OnMove(wxMoveEvent &event) {
  event.Skip();
  if (IsMaximized()) return;
  int x, y;
  GetPosition(&x, &y);
  // Placed elsewhere by the window manager: asked again, the saved place kept meanwhile.
  if (!PlaceAskMoved(&asked, x, y, wxGetLocalTimeMillis().GetValue())) return;
  // The move waits until this handler has returned, and the state is checked again because the
  // window may have been hidden or maximized by then.
  CallAfter([this] {
    if (IsShown() && !IsMaximized()) Move(asked.x, asked.y);
  });
}

void dialFrame::changeTitle(const wxString &n, int number) {
  // The bare name is kept apart from the title, so "[2] Wind" is saved as "Wind" and can be
  // renumbered.
  name = n;
  title = wxString::Format("[%d] ", number) + n;
  SetTitle(title);
}

void dialFrame::setOnTop(bool on) {
  mxWindowSetOnTop(this, on);
  onTop = on;
}

void dialFrame::setTransparent(bool on) {
  // Opacity runs from 0 to 255, so 200 is about 78 percent opaque.
  SetTransparent(on ? 200 : 255);
  transparent = on;
}

static dialFrame *newFrame(const wxString &name, int number) {
  dialFrame *f = new dialFrame(dialFrame::mainWindow, wxID_ANY, name, number, wxDefaultPosition, wxDefaultSize,
                               kDialFrameStyle);
  // Must come before the first setDial, which hands the pane's configuration to the dials it
  // makes.
  f->pane()->setConfig(dialFrame::nmeaConf);
  return f;
}

void dialFrame::dialAddFrame() {
  // With the list full the request is dropped without a message.
  if (frameCount >= DIAL_MAX_FRAMES) return;
  dialFrame *f = newFrame("Instruments", frameCount);
  frames[frameCount++] = f;
  f->Show(true);
  WinStackRaiseTopmost();
  dialUpdateList();
}

void dialFrame::dialDeleteFrame(int number) {
  if (number < 0 || number >= frameCount) return;
  frames[number]->Destroy();
  // Closes the gap so that numbers stay consecutive: deleting 1 of 0, 1, 2 moves window 2 to 1,
  // and dialUpdateList then retitles it "[1]".
  for (int i = number; i < frameCount - 1; i++) frames[i] = frames[i + 1];
  frames[--frameCount] = nullptr;
  dialUpdateList();
}

void dialFrame::dialRenameFrame(int number, const wxString &n) {
  if (number < 0 || number >= frameCount) return;
  frames[number]->changeTitle(n, number);
}

void dialFrame::dialUpdateList() {
  for (int i = 0; i < frameCount; i++) frames[i]->changeTitle(frames[i]->name, i);
  if (mainWindow) {
    wxCommandEvent ev(wxEVT_MENU, ID_DIALS_MENU);
    wxPostEvent(mainWindow, ev);
  }
}

void dialFrame::dialShow(bool show) {
  for (int i = 0; i < frameCount; i++) {
    if (show && frames[i]->toBeShown) frames[i]->showAtPlace();
    else if (!show && frames[i]->IsShown()) frames[i]->wxFrame::Show(false);
  }
  all_hidden = !show;
  if (show) WinStackRaiseTopmost();  // the Alarms window with Stay On Top stays above them
}

void dialFrame::dialClose() {
  for (int i = 0; i < frameCount; i++) {
    frames[i]->Show(false);
    // Close without force can be vetoed, so OnClose keeps the window alive and in the list.
    frames[i]->Close();
  }
}

void dialFrame::dialRefresh() {
  for (int i = 0; i < frameCount; i++) {
    frames[i]->dpane->showSettings();
    frames[i]->Refresh();
  }
}

void dialFrame::dialProcess(ship_st *ship) {
  for (int i = 0; i < frameCount; i++) frames[i]->dpane->processData(ship);
}

void dialFrame::dialDestroyAll() {
  for (int i = 0; i < frameCount; i++) {
    frames[i]->Destroy();
    frames[i] = nullptr;
  }
  frameCount = 0;
}

// Without the main window (settings read and written by tools and tests) no window is made: the
// CFrameSet element last loaded is kept as text and written back unchanged.
int dialFrame::dialConfSave(mxml_node_t *frameset) {
  if (!frameset) return RC_BAD_ARGUMENT;
  if (!mainWindow) return SettingsFramesKept(frameset);
  static dial_layout_st layout;
  // The static struct still holds the previous save, so count and the unused entries have to start
  // from zero.
  memset(&layout, 0, sizeof layout);
  for (int i = 0; i < frameCount; i++) {
    dialFrame *f = frames[i];
    dial_frame_conf_st *fc = &layout.frames[layout.count++];
    snprintf(fc->name, sizeof fc->name, "%s", (const char *)f->name.utf8_str());
    // A maximized window keeps its last normal rectangle, to which it can return after the next
    // load.
    if (!f->IsMaximized()) f->remember();
    // Order is x, y, width, height, maximized, hidden. The last is the reverse of toBeShown, so 0
    // means shown.
    int v[6] = {f->rx, f->ry, f->rw, f->rh, f->IsMaximized() ? 1 : 0, f->toBeShown ? 0 : 1};
    memcpy(fc->geometry, v, sizeof v);
    fc->has_geometry = 1;
    fc->transparent = f->transparent;
    fc->ontop = f->onTop;
    fc->cycle = f->cycle;
    f->dpane->getCells(fc->cells);
  }
  return DialLayoutSave(&layout, frameset);
}

int dialFrame::dialConfLoad(mxml_node_t *frameset) {
  static dial_layout_st layout;
  // Parsed before dialDestroyAll, so a layout that cannot be read leaves the present windows
  // alone.
  if (DialLayoutLoad(&layout, frameset) != 0) return RC_BAD_ARGUMENT;
  if (!mainWindow) return SettingsFramesKeep(frameset);
  dialDestroyAll();
  for (int i = 0; i < layout.count; i++) {
    const dial_frame_conf_st *fc = &layout.frames[i];
    dialFrame *f = newFrame(wxString::FromUTF8(fc->name), i);
    frames[i] = f;
    for (int r = 0; r < DIAL_ROWS; r++)
      for (int c = 0; c < DIAL_COLS; c++)
        if (fc->cells[r][c] >= 0) f->dpane->setDial(fc->cells[r][c], r, c);
    if (fc->has_geometry) {
      int rect[4] = {fc->geometry[0], fc->geometry[1], fc->geometry[2], fc->geometry[3]};
      mxCheckWindowPositionWx(rect);
      f->rx = rect[0], f->ry = rect[1], f->rw = rect[2], f->rh = rect[3];
      f->SetSize(rect[0], rect[1], rect[2], rect[3]);
      f->asked.x = rect[0], f->asked.y = rect[1];
      // A maximized window has no place to ask for; the others are moved to theirs at their first
      // show.
      f->placeSaved = fc->geometry[4] == 0;
      if (fc->geometry[4]) f->Maximize(true);
      // Just marks the window; dialShow(true) puts it on screen.
      f->toBeShown = fc->geometry[5] == 0;
    } else {
      f->toBeShown = true;
    }
    if (fc->transparent) f->setTransparent(true);
    if (fc->ontop) f->setOnTop(true);
    f->cycle = fc->cycle != 0;
  }
  // Set last: until here frameCount is 0 from dialDestroyAll, so the loops over the list pass by
  // windows still being built.
  frameCount = layout.count;
  return 0;
}

// The settings file hands the instrument windows' layout to the windows.
[[maybe_unused]] static const bool framesHooked =
    (settingsFrames = {dialFrame::dialConfLoad, dialFrame::dialConfSave}, true);

void dialFrame::OnClose(wxCloseEvent &event) {
  // Hides instead of destroying, so the dials and the list entry survive; the veto tells the
  // caller that the window stays.
  Show(false);
  if (event.CanVeto()) event.Veto();
}

void dialFrame::OnSize(wxSizeEvent &event) {
  if (!IsMaximized()) remember();
  event.Skip();
}

void dialFrame::OnMouse(wxMouseEvent &event) {
  if (!event.RightDown()) {
    event.Skip();
    return;
  }
  wxMenu menu;
  menu.AppendCheckItem(ID_DIAL_ONTOP, "Stay On &Top", "Keep this window on top");
  menu.AppendCheckItem(ID_DIAL_TRANSPARENT, "Trans&parent", "Make this window transparent");
  menu.Check(ID_DIAL_ONTOP, onTop);
  menu.Check(ID_DIAL_TRANSPARENT, transparent);
  // Taken from the screen position, since an event passed up from the pane has coordinates
  // relative to the pane.
  PopupMenu(&menu, ScreenToClient(wxGetMousePosition()));
}

void dialFrame::OnOnTop(wxCommandEvent &event) { setOnTop(event.IsChecked()); }
void dialFrame::OnTransparent(wxCommandEvent &event) { setTransparent(event.IsChecked()); }
void dialFrame::OnChar(wxKeyEvent &event) { event.Skip(); }
void dialFrame::OnCancel(wxCommandEvent &) { Show(false); }
