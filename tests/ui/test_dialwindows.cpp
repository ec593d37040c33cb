// The instrument dials as toolkit windows: every dial class known to the toolkit's class information
// under its own name, over its panel kind; the pane's rows and the hint of an empty pane; the layout
// editor adding, filling, renaming and deleting instrument windows through its controls.
#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "gps/nmeaconf.h"
#include "support/testutil.h"
#include "symbols/fonts.h"
#include "ui/adial.h"
#include "ui/dialpane.h"
#include "ui/dialpaneconfig.h"
#include "uirules/dialrules.h"
#include "ui/digidial.h"
#include "ui/nmeadials.h"
#include "ui/satdial.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_dialwindows"
#include "tests/ui/wxenv.h"
#include "tests/ui/wxsteps.h"

namespace {

struct Panes {
  nmea_conf_st nmea;
  wxFrame *frame;
  Panes() {
    memset(&nmea, 0, sizeof nmea);
    nmeaConfSetDefaults(&nmea);
    FontsInit(NV_BINARY_DIR "/resources");
    frame = new wxFrame(nullptr, wxID_ANY, "dials", wxDefaultPosition, wxSize(600, 400));
  }
  ~Panes() {
    frame->Destroy();
    FontsFree();
  }
};

// The hint of an empty pane, or null.
wxStaticText *Hint(dialPane *pane) {
  for (wxWindow *w : pane->GetChildren())
    if (w->IsKindOf(wxCLASSINFO(wxStaticText))) return static_cast<wxStaticText *>(w);
  return nullptr;
}

}  // namespace

// Code may ask the toolkit what a dial is: each class by its own name, made by name too.
TEST(DialWindows, EveryDialClassIsKnownByItsName) {
  NEED_DISPLAY();
  Panes p;
  int classes = 0;
  for (int i = 0; i < DIAL_CATALOGUE_ROWS; i++) {
    if (!nmea_dials[i].create) continue;
    SCOPED_TRACE(nmea_dials[i].name);
    baseDial *d = makeDial(i, p.frame, -1, &p.nmea);
    ASSERT_NE(d, nullptr);
    wxWindow *panel = d->getPanel();
    std::string name = std::string("dial") + nmea_dials[i].name;
    wxClassInfo *info = wxClassInfo::FindClass(wxString(name));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(wxString(panel->GetClassInfo()->GetClassName()).utf8_str()), name);
    EXPECT_TRUE(panel->IsKindOf(info));
    // The panel kind the catalogue gives: the satellite view, a needle or the digits.
    const wxClassInfo *base = info->GetBaseClass1();
    ASSERT_NE(base, nullptr);
    // (IsKindOf, not wxDynamicCast: that casts down before it checks, which the sanitizer refuses)
    const char *kind = name == "dialGPSSAT" ? "satDial" : panel->IsKindOf(wxCLASSINFO(analogDial)) ? "analogDial" : "digiDial";
    EXPECT_EQ(std::string(wxString(base->GetClassName()).utf8_str()), kind);
    EXPECT_EQ(panel->IsKindOf(wxCLASSINFO(satDial)), name == "dialGPSSAT");
    EXPECT_NE(wxDynamicCast(panel, wxPanel), nullptr);
    EXPECT_TRUE(info->IsDynamic());
    wxObject *made = info->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(info));
    delete made;
    panel->Destroy();
    classes++;
  }
  EXPECT_EQ(classes, 32);
  wxWindow *other = p.frame;
  EXPECT_FALSE(other->IsKindOf(wxCLASSINFO(digiDial)));
}

// An empty pane shows the hint in a row of proportion 0; rows with dials get 120 / (n + 1); the hint
// goes with the first dial and comes back when the pane is emptied.
TEST(DialWindows, RowProportionsAndTheHint) {
  NEED_DISPLAY();
  Panes p;
  dialPane *pane = new dialPane(p.frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
  pane->setConfig(&p.nmea);
  wxSizer *sizer = pane->GetSizer();
  ASSERT_NE(sizer, nullptr);
  ASSERT_EQ(sizer->GetItemCount(), (size_t)DIAL_ROWS);
  auto proportion = [&](int row) { return sizer->GetItem((size_t)row)->GetProportion(); };
  ASSERT_NE(Hint(pane), nullptr);
  for (int r = 0; r < DIAL_ROWS; r++) EXPECT_EQ(proportion(r), 0) << r;
  int sog = -1, cog = -1, dbt = -1;
  for (int i = 0; i < DIAL_CATALOGUE_ROWS; i++) {
    if (!nmea_dials[i].name) continue;
    if (!strcmp(nmea_dials[i].name, "SOG")) sog = i;
    if (!strcmp(nmea_dials[i].name, "COG")) cog = i;
    if (!strcmp(nmea_dials[i].name, "DBT")) dbt = i;
  }
  ASSERT_GE(sog, 0);
  ASSERT_EQ(pane->setDial(sog, 1, 0), 0);
  EXPECT_EQ(Hint(pane), nullptr);
  EXPECT_EQ(proportion(0), 0);
  EXPECT_EQ(proportion(1), 60);
  ASSERT_EQ(pane->setDial(cog, 1, 3), 0);
  ASSERT_EQ(pane->setDial(dbt, 3, 4), 0);
  EXPECT_EQ(proportion(1), 40);
  EXPECT_EQ(proportion(3), 60);
  pane->clearDials();
  EXPECT_NE(Hint(pane), nullptr);
  for (int r = 0; r < DIAL_ROWS; r++) EXPECT_EQ(proportion(r), 0) << r;
  EXPECT_EQ(pane->liveCount(), 0);
}

// An instrument window not shown yet (at the first start it waits behind the agreement) draws
// nothing on the screen: a dial's picture reaches the screen only inside its shown window.
TEST(DialWindows, AHiddenWindowPaintsNothingOnTheScreen) {
  NEED_DISPLAY();
  if (!nvtest::HaveProgram("import") || !nvtest::HaveProgram("convert")) GTEST_SKIP() << "no ImageMagick";
  Panes p;
  p.frame->SetPosition(wxPoint(0, 0));
  wxPanel *panel = new wxPanel(p.frame, wxID_ANY, wxPoint(0, 0), wxSize(120, 120));
  panel->SetSize(120, 120);
  cairo_surface_t *red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120);
  cairo_t *cr = cairo_create(red);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  for (int i = 0; i < 5; i++) wxTheApp->Yield(true);
  dialBlit(panel, red);
  wxTheApp->Yield(true);
  // The red of the surface anywhere in the screen's top left corner?
  std::string out;
  nvtest::TempDir dir;
  std::string shot = dir.file("screen.png");
  ASSERT_EQ(nvtest::RunCommand("import -window root " + shot), 0);
  ASSERT_EQ(nvtest::RunCommand("convert " + shot + " -crop 200x200+0+0 +repage -fill black +opaque 'rgb(255,0,0)' "
                               "-format '%[fx:mean]' info:",
                               &out),
            0);
  EXPECT_LT(atof(out.c_str()), 0.01) << "the hidden window's dial was painted on the screen";
  cairo_surface_destroy(red);
}

// A depth dial made before the units were read (as at start-up) takes the depth unit once the
// dials are drawn again with the settings of now; its value stays unknown until data comes.
TEST(DialWindows, DepthDialTakesTheUnitChosenAfterItWasMade) {
  NEED_DISPLAY();
  Panes p;
  dialPane *pane = new dialPane(p.frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
  pane->setConfig(&p.nmea);
  int dbt = -1;
  for (int i = 0; i < DIAL_CATALOGUE_ROWS; i++)
    if (nmea_dials[i].name && !strcmp(nmea_dials[i].name, "DBT")) dbt = i;
  ASSERT_GE(dbt, 0);
  struct {
    int DU;
    const char *unit;
  } cases[] = {{2, "Ft"}, {1, "M"}, {2, "Ft"}};
  p.nmea.DU = cases[0].DU;
  ASSERT_EQ(pane->setDial(dbt, 0, 0), 0);
  digiDial *d = nullptr;
  for (wxWindow *w : pane->GetChildren())
    if (w->IsKindOf(wxCLASSINFO(digiDial))) d = static_cast<digiDial *>(w);
  ASSERT_NE(d, nullptr);
  for (auto &c : cases) {
    p.nmea.DU = c.DU;
    pane->showSettings();
    ASSERT_GE(d->used, 1);
    EXPECT_STREQ(d->lines[0].unit, c.unit) << "DU " << c.DU;
  }
}

namespace {

const tool_class_st kLayout[] = {{ID_WIN_DIAL_LAYOUT, "Instrument Layout", nullptr, -1, -1,
                                  TOOL_F_FIXED | TOOL_F_CENTRE, -1, mxToolFrameMake<dialPaneConfig>}};

// The layout editor over the instrument windows of the panes' settings, none at first.
struct Layout : Panes {
  tool_reg_st reg;
  tool_records_st recs = {};
  dialPaneConfig *ed = nullptr;
  Layout() {
    dialFrame::dialDestroyAll();
    dialFrame::nmeaConf = &nmea;
    ToolRegInit(&reg, nullptr, 0);
    ToolRegAddTable(&reg, kLayout, 1);
    ed = ToolRegOpenAs<dialPaneConfig>(&reg, ID_WIN_DIAL_LAYOUT, frame, &recs);
    if (ed) ed->ToolShow(true);
  }
  ~Layout() {
    ToolRegDestroyAll();
    dialFrame::dialDestroyAll();
    dialFrame::nmeaConf = nullptr;
    wxsteps::Pump();
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> out;
    for (int i = 0; i < dialFrame::frameCount; i++) out.push_back(std::string(dialFrame::frames[i]->GetTitle().utf8_str()));
    return out;
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    wxListCtrl *l = wxDynamicCast(ed->FindWindow(ID_DPANE_LIST), wxListCtrl);
    for (long i = 0; l && i < l->GetItemCount(); i++) out.push_back(std::string(l->GetItemText(i).utf8_str()));
    return out;
  }
  bool Editing() { return ed->FindWindow(ID_DPANE_EDIT)->IsShown() && !ed->FindWindow(ID_DPANE_HINT)->IsShown(); }
  void PickCell(int row, int col) {
    wxGrid *g = wxDynamicCast(ed->FindWindow(ID_DPANE_GRID), wxGrid);
    wxGridEvent ev(ID_DPANE_GRID, wxEVT_GRID_SELECT_CELL, g, row, col);
    ed->GetEventHandler()->ProcessEvent(ev);
  }
  std::string CellText(int row, int col) {
    return std::string(wxDynamicCast(ed->FindWindow(ID_DPANE_GRID), wxGrid)->GetCellValue(row, col).utf8_str());
  }
  void Rename(long row, const char *name, bool cancelled) {
    wxListEvent ev(wxEVT_LIST_END_LABEL_EDIT, ID_DPANE_LIST);
    ev.SetEventObject(ed->FindWindow(ID_DPANE_LIST));
    ev.m_itemIndex = row;
    ev.m_item.SetText(wxString::FromUTF8(name));
    ev.SetEditCanceled(cancelled);
    ed->GetEventHandler()->ProcessEvent(ev);
    wxsteps::Pump();  // the list is rebuilt after the edit ends
  }
};

}  // namespace

// Without windows the editor shows its hint; "Add" makes "[n] Instruments" and edits the first;
// a cell picked and a catalogue dial chosen, "Change" puts the dial there; a rename keeps the
// number, a cancelled one the name; "Delete" renumbers the windows after it.
TEST(DialWindows, LayoutEditorAddFillRenameDelete) {
  NEED_DISPLAY();
  Layout l;
  ASSERT_NE(l.ed, nullptr);
  EXPECT_FALSE(l.Editing());
  wxsteps::Click(l.ed, ID_DPANE_CHANGE);  // nothing to change yet
  EXPECT_EQ(dialFrame::frameCount, 0);
  wxsteps::Click(l.ed, ID_DPANE_ADD);
  wxsteps::Click(l.ed, ID_DPANE_ADD);
  EXPECT_EQ(l.Titles(), (std::vector<std::string>{"[0] Instruments", "[1] Instruments"}));
  EXPECT_EQ(l.Rows(), (std::vector<std::string>{"Instruments", "Instruments"}));
  EXPECT_TRUE(l.Editing());
  EXPECT_EQ(wxsteps::Label(l.ed, ID_DPANE_TITLE), "[0] Instruments");
  // SOG into the second window's top left cell.
  wxsteps::SelectRows(l.ed, ID_DPANE_LIST, {1});
  EXPECT_EQ(wxsteps::Label(l.ed, ID_DPANE_TITLE), "[1] Instruments");
  l.PickCell(0, 0);
  EXPECT_EQ(l.ed->selRow, 0);
  EXPECT_EQ(l.ed->selCol, 0);
  wxChoice *choice = wxDynamicCast(l.ed->FindWindow(ID_DPANE_CHOICE), wxChoice);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->GetSelection(), 0);  // an empty cell: "<empty>"
  int sog = choice->FindString("SOG", false);
  for (unsigned i = 0; sog == wxNOT_FOUND && i < choice->GetCount(); i++)
    if (choice->GetString(i).StartsWith("SOG - ")) sog = (int)i;
  ASSERT_NE(sog, wxNOT_FOUND);
  choice->SetSelection(sog);
  wxsteps::Click(l.ed, ID_DPANE_CHANGE);
  baseDial *d = dialFrame::frames[1]->pane()->cell(0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "SOG");
  EXPECT_EQ(l.CellText(0, 0), "SOG");
  EXPECT_EQ(dialFrame::frames[0]->pane()->cell(0, 0), nullptr);
  // Picking the cell again shows its dial in the choice; a header entry is not put anywhere.
  l.PickCell(1, 1);
  l.PickCell(0, 0);
  EXPECT_EQ(choice->GetSelection(), sog);
  int header = -1;
  for (int e = 0; e < (int)choice->GetCount() && header < 0; e++)
    if (DialChoiceRow(e) == -2) header = e;
  ASSERT_GE(header, 0);
  choice->SetSelection(header);
  wxsteps::Click(l.ed, ID_DPANE_CHANGE);
  EXPECT_EQ(l.CellText(0, 0), "SOG");
  // Renamed; a cancelled rename keeps the name.
  l.Rename(1, "Engine", false);
  EXPECT_EQ(l.Titles()[1], "[1] Engine");
  l.Rename(1, "Other", true);
  EXPECT_EQ(l.Titles()[1], "[1] Engine");
  EXPECT_EQ(l.Rows()[1], "Engine");
  // The first deleted: "Engine" becomes [0] and keeps its dial.
  wxsteps::SelectRows(l.ed, ID_DPANE_LIST, {0});
  wxsteps::Click(l.ed, ID_DPANE_DELETE);
  EXPECT_EQ(l.Titles(), std::vector<std::string>{"[0] Engine"});
  EXPECT_EQ(dialFrame::frames[0]->pane()->cell(0, 0), d);
  wxsteps::SelectRows(l.ed, ID_DPANE_LIST, {0});
  wxsteps::Click(l.ed, ID_DPANE_DELETE);
  EXPECT_EQ(dialFrame::frameCount, 0);
  EXPECT_FALSE(l.Editing());
}
