// The chart manager on a real display over a chart database of raster charts: its rows and
// packages, the package list's choice, search and sort carrying the selection, packages made and
// left, charts switched off and on, cells and folders added through the chooser, removal after
// its question, and the index saved on closing.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/srchctrl.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "charts/grid.h"
#include "support/kapfile.h"
#include "support/testutil.h"
#include "ui/chartlist.h"
#include "uirules/settings.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_chartwindow"
#include "tests/ui/wxenv.h"
#include "tests/ui/wxsteps.h"

namespace {

// What the window asked of the main window, and the path the chooser gives.
struct hostLog {
  int redraws = 0, focus = 0;
  std::string chosen[2];  // a cell (0), a folder (1); empty: cancelled
  int asked[2] = {0, 0};
};

class ChartWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    steps.reset(new WindowTestLoop);
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    memset(&dl, 0, sizeof dl);
    charts = dir.file("charts");
    ASSERT_EQ(mkdir(charts.c_str(), 0755), 0);
    conf.enc_dir = (char *)charts.c_str();
    conf.position_format = 1;
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    ASSERT_EQ(S57GridScale(&grid), 0);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    ASSERT_EQ(ENCMgrInit(&dl, &db, &conf), 0);
    // Three charts in database order; the harbour chart has the largest scale.
    struct Spec {
      const char *name;
      double w, s, e, n;
      int scale;
    } specs[] = {{"NVCHART1", 10.1, 54.1, 10.4, 54.4, 100000},
                 {"NVCOAST3", 9.5, 53.5, 10.0, 54.0, 250000},
                 {"NVHARB2", 10.5, 54.5, 10.6, 54.6, 20000}};
    for (const Spec &s : specs) ASSERT_EQ(AddChart(dir.path(), s.name, s.w, s.s, s.e, s.n, s.scale), 0) << s.name;
    host.user = &log;
    host.redraw = [](void *u) { static_cast<hostLog *>(u)->redraws++; };
    host.focus_main = [](void *u) { static_cast<hostLog *>(u)->focus++; };
    host.choose = [](void *u, int what, char *buf, int n) {
      hostLog *l = static_cast<hostLog *>(u);
      l->asked[what]++;
      if (l->chosen[what].empty()) return false;
      snprintf(buf, n, "%s", l->chosen[what].c_str());
      return true;
    };
    ChartList::host = &host;
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
    ToolRegInit(&reg, records, WD_COUNT);
    tool_class_st cls = {ID_WIN_CHART_LIST, "Chart Manager", nullptr, -1, -1, 0, WD_CHARTS, mxToolFrameMake<ChartList>};
    ASSERT_EQ(ToolRegAdd(&reg, &cls), 0);
    recs.conf = &conf;
    recs.grid = &grid;
    recs.cells = &db;
    recs.chart_downloads = &dl;
    window = ToolRegOpenAs<ChartList>(&reg, ID_WIN_CHART_LIST, main, &recs);
    ASSERT_NE(window, nullptr);
    window->ToolShow(true);
    Pump();
    list = wxDynamicCast(window->FindWindow(ID_CHARTLIST_LIST), ChartListCtrl);
    packages = wxDynamicCast(window->FindWindow(ID_CHARTLIST_PACKAGES), wxListBox);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(packages, nullptr);
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    if (main) main->Destroy();
    Pump();
    ChartList::host = nullptr;
    ENCMgrFree(&dl);
    CellMgrFree(&db);
    steps.reset();
  }
  int AddChart(const std::string &folder, const char *name, double w, double s, double e, double n, int scale) {
    std::string path = folder + "/" + name + ".kap";
    if (!nvtest::WriteFile(path, nvtest::MercatorKap(name, w, s, e, n, scale))) return -1;
    return CellMgrAddCell(&db, path.c_str(), 0, nullptr, nullptr, nullptr);
  }
  // The cell names of the rows as shown.
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (long i = 0; i < list->GetItemCount(); i++) {
      std::string t(list->GetItemText(i, 0).utf8_str());
      out.push_back(t.substr(t.find_first_not_of(' ')));
    }
    return out;
  }
  std::string Cell(long row, int col) { return std::string(list->GetItemText(row, col).utf8_str()); }
  std::vector<std::string> Selected() {
    std::vector<std::string> out;
    std::vector<std::string> all = Rows();
    for (long i = -1; (i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;) out.push_back(all[i]);
    return out;
  }
  void Select(std::vector<std::string> names) {
    std::vector<std::string> all = Rows();
    for (size_t i = 0; i < all.size(); i++) {
      bool on = false;
      for (const std::string &n : names) on = on || n == all[i];
      list->SetItemState((long)i, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
  }
  std::vector<std::string> Packages() {
    std::vector<std::string> out;
    for (unsigned i = 0; i < packages->GetCount(); i++) out.push_back(std::string(packages->GetString(i).utf8_str()));
    return out;
  }
  void ChoosePackage(int n) {
    packages->SetSelection(n);
    wxCommandEvent ev(wxEVT_LISTBOX, ID_CHARTLIST_PACKAGES);
    ev.SetEventObject(packages);
    ev.SetInt(n);
    window->GetEventHandler()->ProcessEvent(ev);
  }
  void Search(const char *text) {
    wxSearchCtrl *s = wxDynamicCast(window->FindWindow(ID_CHARTLIST_SEARCH), wxSearchCtrl);
    ASSERT_NE(s, nullptr);
    s->SetValue(text);  // its text event runs the search
    Pump();
  }
  void SortBy(int column) {
    wxListEvent ev(wxEVT_LIST_COL_CLICK, ID_CHARTLIST_LIST);
    ev.SetEventObject(list);
    ev.m_col = column;
    list->GetEventHandler()->ProcessEvent(ev);
  }
  void Package(const char *name, int button) {
    wxComboBox *names = wxDynamicCast(window->FindWindow(ID_CHARTLIST_PKGNAME), wxComboBox);
    ASSERT_NE(names, nullptr);
    names->SetValue(name);
    Click(window, button);
  }
  area_info_st *Find(const char *name) { return CellMgrGetCell(&db, CellMgrFindCell(&db, name, 0)); }

  nvtest::TempDir dir;
  std::string charts;
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  enc_mgr_st dl;
  hostLog log;
  chart_host_st host = {};
  wxFrame *main = nullptr;
  mxWindowData records[WD_COUNT];
  tool_reg_st reg;
  tool_records_st recs = {};
  ChartList *window = nullptr;
  ChartListCtrl *list = nullptr;
  wxListBox *packages = nullptr;
  std::unique_ptr<WindowTestLoop> steps;
};

TEST_F(ChartWindow, RowsFollowThePackageChoiceSearchAndSort) {
  NEED_DISPLAY();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"NVCHART1", "NVCOAST3", "NVHARB2"}));
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(Cell(2, 3), "1:20000");
  EXPECT_EQ(Cell(2, 5), "BSB");
  EXPECT_EQ(Packages(), (std::vector<std::string>{"All"}));
  // The search selects what holds the text, ignoring case; the match stays selected as it grows.
  struct Typed {
    const char *text;
    std::vector<std::string> selected;
  } typed[] = {{"h", {"NVCHART1", "NVHARB2"}}, {"ha", {"NVCHART1", "NVHARB2"}}, {"harb", {"NVHARB2"}}, {"", {}},
               {"nv", {"NVCHART1", "NVCOAST3", "NVHARB2"}}, {"HARB", {"NVHARB2"}}};
  for (const Typed &t : typed) {
    Search(t.text);
    EXPECT_EQ(Selected(), t.selected) << t.text;
  }
  // Sorting by scale puts the harbour chart first, still selected; again: the other way round.
  SortBy(3);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"NVHARB2", "NVCHART1", "NVCOAST3"}));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"NVHARB2"}));
  SortBy(3);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"NVCOAST3", "NVCHART1", "NVHARB2"}));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"NVHARB2"}));
  // Two rows into "Harbour": the package is offered; its rows are its members; "All" all again,
  // in the kept sort.
  Select({"NVHARB2", "NVCHART1"});
  Package("Harbour", ID_CHARTLIST_PKGADD);
  EXPECT_EQ(Packages(), (std::vector<std::string>{"All", "Harbour"}));
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  EXPECT_EQ(Cell(0, 7), "");
  EXPECT_EQ(Cell(1, 7), "Harbour");
  ChoosePackage(1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"NVCHART1", "NVHARB2"}));
  EXPECT_TRUE(Selected().empty());
  ChoosePackage(0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"NVCOAST3", "NVCHART1", "NVHARB2"}));
  // Out of the package from within it: the package goes, "All" is chosen.
  ChoosePackage(1);
  Select({"NVCHART1", "NVHARB2"});
  Click(window, ID_CHARTLIST_PKGDEL);
  EXPECT_EQ(Packages(), (std::vector<std::string>{"All"}));
  EXPECT_EQ(packages->GetSelection(), 0);
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_TRUE(messages.empty()) << messages[0].text;
}

TEST_F(ChartWindow, SwitchesAddsAndRemovesCharts) {
  NEED_DISPLAY();
  // Off and On: the cell's flag, its status text, a new chart frame each.
  Select({"NVCHART1"});
  Click(window, ID_CHARTLIST_CELLOFF);
  EXPECT_TRUE(Find("NVCHART1")->flags & CELL_HIDDEN);
  EXPECT_FALSE(Find("NVHARB2")->flags & CELL_HIDDEN);
  EXPECT_EQ(Cell(0, 6), "Off");
  EXPECT_EQ(log.redraws, 1);
  Click(window, ID_CHARTLIST_CELLON);
  EXPECT_FALSE(Find("NVCHART1")->flags & CELL_HIDDEN);
  EXPECT_EQ(Cell(0, 6), "");
  EXPECT_EQ(log.redraws, 2);
  // Nothing selected: nothing switched, nothing redrawn.
  Select({});
  Click(window, ID_CHARTLIST_CELLOFF);
  EXPECT_EQ(log.redraws, 2);

  // A folder of two charts, one in a sub-folder: both listed. A folder without charts is told.
  std::string more = dir.file("more"), sub = more + "/sub", none = dir.file("none");
  for (const std::string &d : {more, sub, none}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  ASSERT_TRUE(nvtest::WriteFile(more + "/NVADD4.kap", nvtest::MercatorKap("NVADD4", 11.1, 55.1, 11.4, 55.4, 50000)));
  ASSERT_TRUE(nvtest::WriteFile(sub + "/NVADD5.kap", nvtest::MercatorKap("NVADD5", 12.1, 56.1, 12.4, 56.4, 60000)));
  Click(window, ID_CHARTLIST_ADDDIR);  // the chooser cancelled
  EXPECT_EQ(log.asked[1], 1);
  EXPECT_EQ(Rows().size(), 3u);
  log.chosen[1] = none;
  Click(window, ID_CHARTLIST_ADDDIR);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "No compatible ENC or BSB cells found in directory " + none);
  EXPECT_EQ(messages[0].caption, "Chart Manager");
  messages.clear();
  log.chosen[1] = more;
  Click(window, ID_CHARTLIST_ADDDIR);
  std::vector<std::string> rows = Rows();
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "NVADD5"), rows.end());
  EXPECT_TRUE(messages.empty()) << messages[0].text;

  // One cell through "Add Cell"; a file that is no chart is told by its name.
  std::string one = dir.file("NVONE6.kap"), junk = dir.file("junk.kap");
  ASSERT_TRUE(nvtest::WriteFile(one, nvtest::MercatorKap("NVONE6", 13.1, 57.1, 13.4, 57.4, 30000)));
  ASSERT_TRUE(nvtest::WriteFile(junk, "no chart\n"));
  log.chosen[0] = one;
  Click(window, ID_CHARTLIST_ADDCELL);
  EXPECT_EQ(Rows().size(), 6u);
  EXPECT_NE(Find("NVONE6"), nullptr);
  EXPECT_TRUE(messages.empty()) << messages[0].text;
  log.chosen[0] = junk;
  Click(window, ID_CHARTLIST_ADDCELL);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Unable to add cell junk.kap");
  EXPECT_EQ(messages[0].caption, "Chart Manager Error");
  EXPECT_EQ(Rows().size(), 6u);

  // Removal asks first: "No" keeps the cells, "Yes" removes them.
  messages.clear();
  Select({"NVCOAST3", "NVADD4"});
  answer = wxNO;
  Click(window, ID_CHARTLIST_DELETE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Confirm removal of 2 cells?");
  EXPECT_EQ(messages[0].caption, "Confirm");
  EXPECT_EQ(Rows().size(), 6u);
  answer = wxYES;
  Click(window, ID_CHARTLIST_DELETE);
  rows = Rows();
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "NVCOAST3"), rows.end());
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "NVADD4"), rows.end());
  EXPECT_EQ(Find("NVCOAST3"), nullptr);
}

TEST_F(ChartWindow, ClosingSavesAChangedIndexOrTellsItCannot) {
  NEED_DISPLAY();
  // No index file to write to: the changes are told lost; the window hides, the main window
  // takes the focus.
  db.flags |= CELLMGR_INDEX_CHANGED;
  window->Close(false);
  Pump();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Error saving chart index - changes will be lost.");
  EXPECT_EQ(messages[0].caption, "Chart Manager Error");
  EXPECT_FALSE(window->IsShown());
  EXPECT_EQ(log.focus, 1);
  // Unchanged: nothing written, nothing told.
  messages.clear();
  db.flags &= ~CELLMGR_INDEX_CHANGED;
  window->ToolShow(true);
  window->Close(false);
  Pump();
  EXPECT_TRUE(messages.empty()) << messages[0].text;
  EXPECT_EQ(log.focus, 2);
}

}  // namespace
