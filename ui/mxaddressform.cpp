// The address form: its fields and their round trip through the settings tree.
#include "ui/mxaddressform.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdlib.h>
#include <string.h>

#include "base/cpa.h"
#include "base/xml.h"
#include "uirules/inforules.h"
#include "ui/mapview.h"
#include "uirules/winids.h"

mxml_node_t *mxAddressForm::testRoot = nullptr;

namespace {

// The settings elements of the fields, in the order they are written.
const struct {
  // The same name is used to find and to create the element, so changing one here makes LoadConfig
  // miss values already stored under the old name.
  const char *element;
  int id;
} kFields[] = {{"FName", ID_ADDR_FNAME}, {"LName", ID_ADDR_LNAME}, {"Addr1", ID_ADDR_ADDR1},
               {"Addr2", ID_ADDR_ADDR2}, {"City", ID_ADDR_CITY},   {"State", ID_ADDR_STATE},
               {"Country", ID_ADDR_COUNTRY}, {"Zip", ID_ADDR_ZIP}, {"Phone", ID_ADDR_PHONE}};

// The direct child element of parent with the name, or null.
mxml_node_t *directChild(mxml_node_t *parent, const char *name) {
  // A parent without children ends the loop at once. Text nodes, such as white space between
  // elements, are skipped, and the first of several equal names wins.
  for (mxml_node_t *n = mxmlGetFirstChild(parent); n; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    const char *e = mxmlGetElement(n);
    if (e && !strcmp(e, name)) return n;
  }
  return nullptr;
}

}  // namespace

// Creation through the class information uses the default constructor, which runs only Init;
// Create must then follow to make the fields.
wxIMPLEMENT_DYNAMIC_CLASS(mxAddressForm, wxPanel);

wxBEGIN_EVENT_TABLE(mxAddressForm, wxPanel)
wxEND_EVENT_TABLE()

mxAddressForm::mxAddressForm() { Init(); }

mxAddressForm::mxAddressForm(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  // Init comes first because it clears mainWindow, which Create fills in.
  Init();
  Create(parent, id, pos, size, style);
}

void mxAddressForm::Init() { mainWindow = nullptr; }

bool mxAddressForm::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
  if (!wxPanel::Create(parent, id, pos, size, style, "panel")) return false;
  CreateControls();
  if (GetSizer()) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  // root() needs mainWindow before LoadConfig runs, and InitCountry must precede LoadConfig
  // because it blanks the country box and would wipe a loaded value. Both look up fields made by
  // CreateControls. The cast gives null if there is no such window, and the fields then stay empty
  // unless testRoot is set.
  mainWindow = dynamic_cast<mapViewFrame *>(wxWindow::FindWindowById(ID_WIN_MAIN));
  InitCountry();
  LoadConfig();
  return true;
}

void mxAddressForm::CreateControls() {
  wxBoxSizer *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  // Six rows of two cells, filled left to right, are used up exactly below; another row needs the
  // first number raised.
  wxFlexGridSizer *grid = new wxFlexGridSizer(6, 2, 0, 0);
  grid->AddGrowableCol(1);
  top->Add(grid, 0, 0, 0);
  const int label = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;
  const int field = wxALIGN_CENTER_VERTICAL | wxALL;
  auto text = [this](int id, int width) { return new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, wxSize(width, -1)); };

  grid->Add(new wxStaticText(this, wxID_STATIC, _("First Name:")), 0, label, 5);
  wxBoxSizer *names = new wxBoxSizer(wxHORIZONTAL);
  grid->Add(names, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
  names->Add(text(ID_ADDR_FNAME, -1), 1, field, 5);
  names->Add(new wxStaticText(this, wxID_STATIC, _("Last Name:")), 0, field, 5);
  names->Add(text(ID_ADDR_LNAME, -1), 2, field, 5);

  grid->Add(new wxStaticText(this, wxID_STATIC, _("Address:")), 0, label, 5);
  grid->Add(text(ID_ADDR_ADDR1, -1), 0, wxEXPAND | field, 5);
  // An empty spacer takes the label cell of the second address line; without it that field would
  // land in the label column and every later cell would shift.
  grid->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
  grid->Add(text(ID_ADDR_ADDR2, -1), 0, wxEXPAND | field, 5);

  grid->Add(new wxStaticText(this, wxID_STATIC, _("City:")), 0, label, 5);
  wxBoxSizer *city = new wxBoxSizer(wxHORIZONTAL);
  grid->Add(city, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
  city->Add(text(ID_ADDR_CITY, -1), 0, field, 5);
  city->Add(new wxStaticText(this, wxID_STATIC, _("State:")), 0, field, 5);
  city->Add(text(ID_ADDR_STATE, -1), 0, field, 5);
  city->Add(new wxStaticText(this, wxID_STATIC, _("ZIP/Postal Code:")), 0, field, 5);
  city->Add(text(ID_ADDR_ZIP, 60), 0, field, 5);

  grid->Add(new wxStaticText(this, wxID_STATIC, _("Country:")), 0, label, 5);
  // Without a read-only style the box takes free text, so a stored country missing from the list
  // can still be shown.
  grid->Add(new wxComboBox(this, ID_ADDR_COUNTRY, wxEmptyString, wxDefaultPosition, wxSize(200, -1), 0, nullptr,
                           wxCB_DROPDOWN),
            0, field, 5);
  grid->Add(new wxStaticText(this, wxID_STATIC, _("Phone:")), 0, label, 5);
  grid->Add(text(ID_ADDR_PHONE, 200), 0, field, 5);
}

void mxAddressForm::InitCountry() {
  wxComboBox *box = wxDynamicCast(FindWindow(ID_ADDR_COUNTRY), wxComboBox);
  if (!box) return;
  // The bound is fixed, so isoCountries must hold at least 246 entries.
  for (int i = 0; i < 246; i++) box->Append(wxString::FromUTF8(isoCountries[i].name));
  box->SetSelection(wxNOT_FOUND);
  box->ChangeValue(wxEmptyString);
}

mxml_node_t *mxAddressForm::root() const {
  if (testRoot) return testRoot;
  return mainWindow ? mainWindow->settings.tree : nullptr;
}

void mxAddressForm::LoadConfig() {
  mxml_node_t *r = root();
  if (!r) return;
  mxml_node_t *info = directChild(r, "CUserInfo");
  if (!info) return;
  for (const auto &f : kFields) {
    mxml_node_t *e = directChild(info, f.element);
    if (!e) continue;
    char *text = mxmlGetNodeText(e);
    if (!text) continue;
    // value keeps its own copy, so the buffer can be freed at once, whether or not a matching
    // field is found below.
    wxString value = wxString::FromUTF8(text);
    free(text);
    wxWindow *w = FindWindow(f.id);
    // Text fields and combo boxes share the text entry; the toolkit's own class test takes a combo
    // box for a text control.
    if (wxTextEntry *t = dynamic_cast<wxTextEntry *>(w)) t->ChangeValue(value);
  }
}

void mxAddressForm::SaveConfig() {
  mxml_node_t *r = root();
  if (!r) return;
  // Direct children only (the library helper would find a CUserInfo anywhere below).
  mxml_node_t *info = directChild(r, "CUserInfo");
  // Made only when absent, so repeated saves reuse the element. This changes the tree in memory;
  // writing the settings file is not done here.
  if (!info) info = mxmlNewElement(r, "CUserInfo");
  if (!info) return;
  for (const auto &f : kFields) {
    mxml_node_t *e = directChild(info, f.element);
    if (!e) e = mxmlNewElement(info, f.element);
    if (!e) continue;
    wxWindow *w = FindWindow(f.id);
    wxString value;
    if (wxTextEntry *t = dynamic_cast<wxTextEntry *>(w)) value = t->GetValue();
    // A private copy is needed because utf8_str() gives a constant buffer, while AddrCleanText
    // edits the characters in place. An empty field is written as well, which replaces an earlier
    // stored value.
    char *text = strdup(value.utf8_str());
    if (!text) continue;
    AddrCleanText(text);  // a control character would keep the settings file from loading again
    mxmlSetNodeText(e, 0, text);
    free(text);
  }
}

wxBitmap mxAddressForm::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon mxAddressForm::GetIconResource(const wxString &) { return wxNullIcon; }
