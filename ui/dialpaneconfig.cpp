// The instrument layout editor window: its controls, and handlers that work on the live instrument windows.
#include "ui/dialpaneconfig.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "uirules/cmdids.h"
#include "ui/dialpane.h"
#include "uirules/dialrules.h"
#include "ui/nmeadials.h"
#include "ui/wxmisc.h"

// Edits the live instrument windows directly: there is no working copy, and changes take effect at
// once. Row i of the list stands for dialFrame::frames[i], so the list is rebuilt after windows
// are added, deleted or renamed. Selecting a row leads to RefreshDialTable, which shows that
// window's cells or, with none selected, a hint in place of the editor. Picking a cell stores
// selRow and selCol and sets the choice to its dial; the Change button then puts the chosen dial
// into that cell. Adding, deleting and renaming also post an event to the main window.
wxIMPLEMENT_DYNAMIC_CLASS(dialPaneConfig, wxFrame);

wxBEGIN_EVENT_TABLE(dialPaneConfig, mxToolFrame)
  EVT_SIZE(dialPaneConfig::OnSize)
  EVT_LIST_ITEM_SELECTED(ID_DPANE_LIST, dialPaneConfig::OnDpaneListSelected)
  EVT_LIST_ITEM_DESELECTED(ID_DPANE_LIST, dialPaneConfig::OnDpaneListDeselected)
  EVT_LIST_END_LABEL_EDIT(ID_DPANE_LIST, dialPaneConfig::OnDpaneListEndLabelEdit)
  EVT_BUTTON(ID_DPANE_ADD, dialPaneConfig::OnDpaneAddClick)
  EVT_BUTTON(ID_DPANE_DELETE, dialPaneConfig::OnDpaneDeleteClick)
  EVT_GRID_SELECT_CELL(dialPaneConfig::OnSelectCell)
  EVT_BUTTON(ID_DPANE_CHANGE, dialPaneConfig::OnDialModifyClick)
  EVT_BUTTON(wxID_CLOSE, dialPaneConfig::OnCloseClick)
  EVT_MENU(wxID_CLOSE, dialPaneConfig::OnCloseClick)
wxEND_EVENT_TABLE()

void dialPaneConfig::CreateControls() {
  wxBoxSizer *frameBox = new wxBoxSizer(wxHORIZONTAL);
  SetSizer(frameBox);
  wxPanel *main = new wxPanel(this, ID_DPANE_PANEL, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  frameBox->Add(main, 1, wxEXPAND, 0);
  wxBoxSizer *mainBox = new wxBoxSizer(wxHORIZONTAL);
  main->SetSizer(mainBox);

  wxBoxSizer *left = new wxBoxSizer(wxVERTICAL);
  mainBox->Add(left, 0, wxEXPAND | wxALL, 5);
  wxListCtrl *list = new wxListCtrl(main, ID_DPANE_LIST, wxDefaultPosition, wxSize(100, -1),
                                    wxLC_LIST | wxLC_EDIT_LABELS | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
  left->Add(list, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *buttons = new wxBoxSizer(wxHORIZONTAL);
  left->Add(buttons, 0, wxALL, 0);
  buttons->Add(new wxButton(main, ID_DPANE_ADD, _("Add")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(main, ID_DPANE_DELETE, _("Delete")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  wxBoxSizer *right = new wxBoxSizer(wxVERTICAL);
  mainBox->Add(right, 1, wxEXPAND | wxALL, 5);
  wxStaticBoxSizer *box = new wxStaticBoxSizer(new wxStaticBox(main, wxID_ANY, _("Instrument Layout")), wxVERTICAL);
  right->Add(box, 1, wxEXPAND | wxALL, 5);
  wxPanel *edit = new wxPanel(main, ID_DPANE_EDIT, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  box->Add(edit, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *editBox = new wxBoxSizer(wxVERTICAL);
  edit->SetSizer(editBox);
  wxBoxSizer *nameRow = new wxBoxSizer(wxHORIZONTAL);
  editBox->Add(nameRow, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, 5);
  nameRow->Add(new wxStaticText(edit, wxID_STATIC, _("Name:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  nameRow->Add(new wxStaticText(edit, ID_DPANE_TITLE, wxEmptyString), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxPanel *gridPanel = new wxPanel(edit, ID_DPANE_GRIDPANEL, wxDefaultPosition, wxSize(-1, 180),
                                   wxTAB_TRAVERSAL | wxBORDER_NONE);
  editBox->Add(gridPanel, 1, wxEXPAND | wxFIXED_MINSIZE | wxALL, 5);
  wxGrid *grid = new wxGrid(gridPanel, ID_DPANE_GRID, wxDefaultPosition, wxSize(-1, 200), wxBORDER_NONE);
  // The same 4 rows and 5 columns as the pane's grid; RefreshDialTable and sizeGrid repeat these
  // numbers, so they have to change together.
  grid->CreateGrid(4, 5, wxGrid::wxGridSelectCells);
  grid->SetRowLabelSize(0);
  grid->SetColLabelSize(0);
  wxBoxSizer *gridBox = new wxBoxSizer(wxVERTICAL);
  gridPanel->SetSizer(gridBox);
  gridBox->Add(grid, 1, wxEXPAND, 0);
  wxBoxSizer *changeRow = new wxBoxSizer(wxHORIZONTAL);
  editBox->Add(changeRow, 0, wxALL, 5);
  wxArrayString placeholder;
  // Gives the choice a usable width while the sizers work out the window's minimum size below;
  // InitList then replaces it with the real entries.
  placeholder.Add(wxString('X', 38));
  changeRow->Add(new wxChoice(edit, ID_DPANE_CHOICE, wxDefaultPosition, wxDefaultSize, placeholder), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
  changeRow->Add(new wxButton(edit, ID_DPANE_CHANGE, _("Change")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  wxPanel *hint = new wxPanel(main, ID_DPANE_HINT, wxDefaultPosition, wxSize(400, 250), wxTAB_TRAVERSAL | wxBORDER_NONE);
  // The hint and the edit panel share one box and take turns. Hidden here, the hint adds nothing
  // to the minimum size.
  hint->Hide();
  box->Add(hint, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer *hintBox = new wxBoxSizer(wxVERTICAL);
  hint->SetSizer(hintBox);
  hintBox->AddStretchSpacer();
  hintBox->Add(new wxStaticText(hint, wxID_STATIC, _("Select or add instrument panel to edit. ")), 0,
               wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  hintBox->AddStretchSpacer();
  wxBoxSizer *closeRow = new wxBoxSizer(wxHORIZONTAL);
  right->Add(closeRow, 0, wxEXPAND | wxALL, 0);
  closeRow->AddStretchSpacer();
  closeRow->Add(new wxButton(main, wxID_CLOSE, _("&Close")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Until these are set, sizeGrid returns early, so size events that come during construction do
  // no harm.
  cols = 5;
  rows = 4;

  // Has to run after the controls are added, as it takes the minimum size from the sizers.
  GetSizer()->SetSizeHints(this);
  CentreOnParent(wxBOTH);
  wxAcceleratorEntry keys[1];
  keys[0].Set(wxACCEL_CTRL, (int)'W', wxID_CLOSE);
  wxAcceleratorTable table(1, keys);
  SetAcceleratorTable(table);
  InitList();
  RefreshList(true);
}

void dialPaneConfig::InitList() {
  wxChoice *choice = wxDynamicCast(FindWindow(ID_DPANE_CHOICE), wxChoice);
  if (!choice) return;
  choice->Clear();
  char text[128];
  // Entries go in by rising number because the handlers work with positions in this control:
  // OnDialModifyClick hands the position to DialChoiceRow.
  for (int e = 0; e < DIAL_CHOICE_ENTRIES; e++)
    if (DialChoiceText(e, text, sizeof text) == 0) choice->Append(wxString::FromUTF8(text));
}

// Gives the list row, which is also the index into dialFrame::frames, or -1 with no selection or
// no list.
long dialPaneConfig::selectedEntry() const {
  wxListCtrl *list = wxDynamicCast(FindWindow(ID_DPANE_LIST), wxListCtrl);
  return list ? list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

void dialPaneConfig::notifyMain() {
  if (!dialFrame::mainWindow) return;
  // Posted rather than called, so the main window handles it after the current handler is done.
  wxCommandEvent ev(wxEVT_MENU, ID_DIALS_MENU2);
  wxPostEvent(dialFrame::mainWindow, ev);
}

void dialPaneConfig::RefreshList(bool refreshGrid) {
  wxListCtrl *list = wxDynamicCast(FindWindow(ID_DPANE_LIST), wxListCtrl);
  if (!list) return;
  // Read before the items are deleted, which loses the selection.
  long was = selectedEntry();
  list->DeleteAllItems();
  for (int i = 0; i < dialFrame::frameCount; i++) list->InsertItem(i, dialFrame::frames[i]->frameName());
  // The same position is selected again, or the first one if none was. After deleting the last of
  // three windows, was is 2 but two rows remain, so nothing is selected and the hint appears.
  long want = was < 0 ? 0 : was;
  // Setting the state raises the selected event, whose handler refreshes the grid; the else branch
  // has no such event and must refresh by itself.
  if (want < list->GetItemCount()) list->SetItemState(want, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  else RefreshDialTable(true);
  if (refreshGrid) RefreshDialTable(false);
}

void dialPaneConfig::sizeGrid() {
  wxGrid *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid);
  wxWindow *panel = FindWindow(ID_DPANE_GRIDPANEL);
  if (!grid || !panel || !cols || !rows) return;
  wxSize s = panel->GetSize();
  grid->SetSize(s);
  // Two pixels less than an even share, so that the cells fit without scrolling: a panel of 500 by
  // 180 gives columns of 98 and rows of 43. Passing true also resizes the existing cells.
  grid->SetDefaultColSize(s.x / 5 - 2, true);
  grid->SetDefaultRowSize(s.y / 4 - 2, true);
  grid->ForceRefresh();
}

void dialPaneConfig::RefreshDialTable(bool resetSelection) {
  wxGrid *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid);
  if (!grid) return;
  sizeGrid();
  long entry = selectedEntry();
  // A missing or outdated selection gives null, which blanks the cells below and brings up the
  // hint.
  dialFrame *f = entry >= 0 && entry < dialFrame::frameCount ? dialFrame::frames[entry] : nullptr;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 5; c++) {
      baseDial *d = f ? f->pane()->cell(r, c) : nullptr;
      grid->SetCellValue(r, c, d && d->name ? wxString::FromUTF8(d->name) : wxString());
      // Cells cannot be typed into; dials are changed through the choice and its button.
      grid->SetReadOnly(r, c, true);
      grid->SetCellAlignment(r, c, wxALIGN_CENTRE, wxALIGN_CENTRE);
      if (resetSelection) grid->SetCellBackgroundColour(r, c, *wxWHITE);
    }
  if (wxStaticText *t = wxDynamicCast(FindWindow(ID_DPANE_TITLE), wxStaticText)) t->SetLabel(f ? mxLabel(f->title) : wxString());
  // Goes together with the white background above: a forgotten cell must not stay highlighted.
  if (resetSelection) selCol = selRow = -1;
  grid->ForceRefresh();
  wxWindow *edit = FindWindow(ID_DPANE_EDIT), *hint = FindWindow(ID_DPANE_HINT);
  // Swapping the two panels is held back from the screen until Thaw, to avoid flicker.
  Freeze();
  if (edit && hint) {
    if (!f) {
      hint->SetSize(edit->GetSize());
      edit->Hide();
      hint->Show();
    } else {
      hint->Hide();
      edit->Show();
    }
  }
  Layout();
  Thaw();
}

void dialPaneConfig::OnDpaneListSelected(wxListEvent &) { RefreshDialTable(true); }
// Deselecting without a new selection leaves selectedEntry at -1, so this shows the hint.
void dialPaneConfig::OnDpaneListDeselected(wxListEvent &) { RefreshDialTable(true); }

void dialPaneConfig::OnDpaneListEndLabelEdit(wxListEvent &event) {
  long i = event.GetIndex();
  // A cancelled edit falls back to the present name, which makes the rename below change nothing.
  wxString name = event.IsEditCancelled() && i >= 0 && i < dialFrame::frameCount ? dialFrame::frames[i]->frameName()
                                                                                 : event.GetLabel();
  dialFrame::dialRenameFrame((int)i, name);
  // The list is still finishing the label edit here; rebuilding it now would delete the item being
  // edited.
  CallAfter([this]() { RefreshList(false); });
  notifyMain();
}

void dialPaneConfig::OnDpaneAddClick(wxCommandEvent &) {
  dialFrame::dialAddFrame();
  // The new window is at the end of the list, but a selection made earlier stays where it was.
  RefreshList(true);
  notifyMain();
}

void dialPaneConfig::OnDpaneDeleteClick(wxCommandEvent &) {
  long i = selectedEntry();
  if (i < 0) return;
  // Later windows move down by one, so the rebuilt list selects the one that took the deleted
  // window's place.
  dialFrame::dialDeleteFrame((int)i);
  RefreshList(true);
  notifyMain();
}

void dialPaneConfig::OnSelectCell(wxGridEvent &event) {
  wxGrid *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid);
  if (!grid) return;
  // Clears the highlight of the former cell before the new position overwrites it. The values are
  // -1 after a reset, hence the range check.
  if (selCol >= 0 && selRow >= 0 && selCol < cols && selRow < rows) grid->SetCellBackgroundColour(selRow, selCol, *wxWHITE);
  selCol = event.GetCol();
  selRow = event.GetRow();
  if (selCol >= 0 && selRow >= 0 && selCol < cols && selRow < rows) {
    grid->SetCellBackgroundColour(selRow, selCol, *wxLIGHT_GREY);
    int k = findDialByName(grid->GetCellValue(selRow, selCol).mb_str());
    // Choice positions are one above the catalogue rows: a result of 3 selects entry 4, and -1
    // selects entry 0.
    if (wxChoice *choice = wxDynamicCast(FindWindow(ID_DPANE_CHOICE), wxChoice)) choice->SetSelection(k + 1);
    grid->ForceRefresh();
  }
  event.Skip();
}

void dialPaneConfig::OnDialModifyClick(wxCommandEvent &) {
  long i = selectedEntry();
  wxChoice *choice = wxDynamicCast(FindWindow(ID_DPANE_CHOICE), wxChoice);
  if (i < 0 || i >= dialFrame::frameCount || !choice) return;
  int row = DialChoiceRow(choice->GetSelection());
  // This entry stands for no change, so the cell keeps its dial.
  if (row == DIAL_ROW_KEEP) return;
  // With no cell picked both values are -1, which setDial refuses before it changes anything.
  dialFrame::frames[i]->pane()->setDial(row, selRow, selCol);
  // False keeps the picked cell and its highlight, so another dial can be tried in it right away.
  RefreshDialTable(false);
}

// Hides the editor; the next opening can use the same controls.
void dialPaneConfig::OnCloseClick(wxCommandEvent &) { Show(false); }

void dialPaneConfig::OnSize(wxSizeEvent &event) {
  event.Skip();
  // The sizers lay out the panel after this handler, so the grid is fitted later, when the panel
  // has its new size.
  CallAfter([this]() { sizeGrid(); });
}
