// The image manager on a real display over a chart database of its own: adding with and without reference points, deleting, re-referencing, showing and the saved index.
#include <cairo.h>
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "support/testutil.h"
#include "ui/imgmgr.h"
#include "ui/imgrefedit.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_imgmanager"
#include "tests/ui/wxenv.h"

namespace {

std::vector<std::string> messages;
int answer = wxYES;
int recordMessage(const wxString &text, const wxString &caption, long) {
  messages.push_back(std::string(caption.utf8_str()) + ": " + std::string(text.utf8_str()));
  return answer;
}

void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// What the editor does for the user: the points it adds, the answer it gives.
int editorAnswer = wxID_CANCEL;
int editorRuns = 0;
int runEditor(ImageRef *dlg) {
  (void)dlg;
  editorRuns++;
  return editorAnswer;
}
std::string chosen;
wxString chooseFile(wxWindow *) { return wxString::FromUTF8(chosen); }

class ImageMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    messages.clear();
    answer = wxYES;
    editorRuns = 0;
    editorAnswer = wxID_CANCEL;
    mxToolMessageHook = recordMessage;
    ImageMgrFileHook = chooseFile;
    ImageRefModalHook = runEditor;
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    grid.ref_lat = 45;
    S57GridScale(&grid);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    db.images_path = strdup(dir.file("zqimages.dat").c_str());
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(600, 400));
    ToolRegInit(&reg, &record, 1);
    tool_class_st cls = {ID_WIN_IMAGE_MGR, "Image Manager", nullptr, -1, -1, 0, 0, mxToolFrameMake<ImageMgr>};
    ASSERT_EQ(ToolRegAdd(&reg, &cls), 0);
    recs.cells = &db;
    recs.conf = &conf;
    win = ToolRegOpenAs<ImageMgr>(&reg, ID_WIN_IMAGE_MGR, main, &recs);
    ASSERT_NE(win, nullptr);
    win->SetHost({this, [](void *t) { ((ImageMgrTest *)t)->refreshes++; },
                  [](void *t, double lon, double lat, int) {
                    ((ImageMgrTest *)t)->centre[0] = lon;
                    ((ImageMgrTest *)t)->centre[1] = lat;
                  }});
    win->ToolShow(true);
    Pump();
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    main->Destroy();
    Pump();
    CellMgrFree(&db);
    mxToolMessageHook = nullptr;
    ImageMgrFileHook = nullptr;
    ImageRefModalHook = nullptr;
  }
  // A w x h PNG; with refs, an XML beside it placing it over west..west+0.2, south..south+0.1
  // with that many points.
  std::string Picture(const std::string &name, double west, double south, int refs = 3) {
    std::string png = dir.file(name);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
    EXPECT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    if (refs) {
      const double pts[3][4] = {{0, 0, west, south + 0.1}, {20, 0, west + 0.2, south + 0.1}, {20, 10, west + 0.2, south}};
      std::string xml = "<ref>";
      for (int i = 0; i < refs; i++) {
        char p[160];
        snprintf(p, sizeof p, "<refp x=\"%g\" y=\"%g\" lon=\"%.3f\" lat=\"%.3f\"/>", pts[i][0], pts[i][1], pts[i][2],
                 pts[i][3]);
        xml += p;
      }
      EXPECT_TRUE(nvtest::WriteFile(png.substr(0, png.size() - 4) + ".xml", xml + "</ref>"));
    }
    return png;
  }
  void Press(int id) {
    wxCommandEvent ev(wxEVT_BUTTON, id);
    win->FindWindow(id)->GetEventHandler()->ProcessEvent(ev);
    Pump();
  }
  void Add(const std::string &path) {
    chosen = path;
    Press(ID_IMGMGR_ADD);
  }
  ImageListCtrl *List() { return wxDynamicCast(win->FindWindow(ID_IMGMGR_LIST), ImageListCtrl); }
  void Select(std::vector<long> rows) {
    for (long i = 0; i < List()->GetItemCount(); i++) List()->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    for (long r : rows) List()->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  std::string Row(long row, int column) { return std::string(List()->GetItemText(row, column).utf8_str()); }
  bool Changed() { return (db.flags & CELLMGR_IMAGES_CHANGED) != 0; }

  nvtest::TempDir dir;
  conf_st conf = {};
  grid_st grid = {};
  cell_mgr_st db = {};
  wxFrame *main = nullptr;
  mxWindowData record;
  tool_reg_st reg;
  tool_records_st recs = {};
  ImageMgr *win = nullptr;
  int refreshes = 0;
  double centre[2] = {0, 0};
};

// A picture whose XML holds three points is added without the editor and, with no image current,
// becomes current and is drawn; the next one is only listed. Two points, or a file that is no
// picture, give "Error loading image."; a picture without points opens the editor, and anything but
// OK there adds nothing.
TEST_F(ImageMgrTest, AddPlacesPicturesByTheirPointsOrTheEditor) {
  NEED_DISPLAY();
  Add(Picture("b.png", 5, 50));
  EXPECT_EQ(editorRuns, 0);
  ASSERT_EQ(List()->GetItemCount(), 1);
  EXPECT_EQ(Row(0, 6), "On");
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(Changed());
  Add(Picture("a.png", 7, 40));
  ASSERT_EQ(List()->GetItemCount(), 2);
  EXPECT_EQ(refreshes, 1) << "a second picture redrew the chart";
  EXPECT_NE(Row(0, 0).find("a.png"), std::string::npos) << "the list is sorted by name";
  EXPECT_EQ(Row(1, 6), "On");

  // Fewer than three points in the XML: the editor opens (on an empty list) and, cancelled, adds
  // nothing.
  Add(Picture("two.png", 1, 1, 2));
  EXPECT_EQ(editorRuns, 1);
  std::string garbage = dir.file("x.png");
  ASSERT_TRUE(nvtest::WriteFile(garbage, "no picture"));
  Add(garbage);
  EXPECT_EQ(messages, std::vector<std::string>({"Image Manager Error: Error loading image."}));
  EXPECT_EQ(List()->GetItemCount(), 2);

  Add(Picture("bare.png", 1, 1, 0));
  EXPECT_EQ(editorRuns, 2);
  EXPECT_EQ(List()->GetItemCount(), 2);
  chosen.clear();
  Press(ID_IMGMGR_ADD);  // the file dialog cancelled
  EXPECT_EQ(List()->GetItemCount(), 2);
  EXPECT_EQ(messages.size(), 1u);
}

// "Refer." needs exactly one selected row and adds nothing when the editor ends without OK;
// "Show" takes the focused row, "Clear" drops the current image, activation centres the chart.
TEST_F(ImageMgrTest, ReferShowClearAndActivate) {
  NEED_DISPLAY();
  Add(Picture("a.png", 5, 50));
  Add(Picture("b.png", 7, 40));
  db.flags &= ~CELLMGR_IMAGES_CHANGED;
  Select({});
  Press(ID_IMGMGR_REF);
  Select({0, 1});
  Press(ID_IMGMGR_REF);
  EXPECT_EQ(editorRuns, 0);
  Select({1});
  Press(ID_IMGMGR_REF);
  EXPECT_EQ(editorRuns, 1);
  EXPECT_FALSE(Changed()) << "an unchanged editor marked the index";
  EXPECT_EQ(List()->GetItemCount(), 2);

  int before = refreshes;
  List()->SetItemState(1, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  Press(ID_IMGMGR_SELECT);
  EXPECT_EQ(Row(1, 6), "On");
  EXPECT_EQ(Row(0, 6), "");
  Press(ID_IMGMGR_CLEAR);
  EXPECT_EQ(Row(1, 6), "");
  EXPECT_EQ(db.current_image, nullptr);
  EXPECT_EQ(refreshes, before + 2);
  win->Activate(1);
  EXPECT_NEAR(centre[0], 7.1, 1e-6);
  EXPECT_NEAR(centre[1], 40.05, 1e-6);
  EXPECT_EQ(Row(1, 6), "On");
}

// Deleting asks first; deleting the current image redraws, others only reload. Closing saves the
// index when it changed; a failed save says so and keeps the change marked.
TEST_F(ImageMgrTest, DeleteAsksAndCloseSavesTheIndex) {
  NEED_DISPLAY();
  Add(Picture("a.png", 5, 50));
  Add(Picture("b.png", 7, 40));
  Add(Picture("c.png", 9, 30));
  int before = refreshes;
  Select({1, 2});
  answer = wxNO;
  Press(ID_IMGMGR_DELETE);
  EXPECT_EQ(List()->GetItemCount(), 3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Confirm: Confirm removal of 2 images?");
  answer = wxYES;
  Select({1, 2});
  Press(ID_IMGMGR_DELETE);
  ASSERT_EQ(List()->GetItemCount(), 1);
  EXPECT_EQ(Row(0, 6), "On");
  EXPECT_EQ(refreshes, before) << "deleting images that were not current redrew the chart";
  Select({0});
  Press(ID_IMGMGR_DELETE);
  EXPECT_EQ(List()->GetItemCount(), 0);
  EXPECT_EQ(refreshes, before + 1);
  Press(ID_IMGMGR_DELETE);  // no rows: no question
  EXPECT_EQ(messages.size(), 3u);

  Add(Picture("d.png", 1, 1));
  ASSERT_TRUE(Changed());
  win->Close(false);
  Pump();
  EXPECT_FALSE(win->IsShown());
  EXPECT_FALSE(Changed());
  std::string saved;
  ASSERT_TRUE(nvtest::ReadFile(dir.file("zqimages.dat"), &saved));
  EXPECT_NE(saved.find("d.png"), std::string::npos);

  free(db.images_path);
  db.images_path = strdup(dir.file("gone/zqimages.dat").c_str());
  Add(Picture("e.png", 2, 2));
  messages.clear();
  win->ToolShow(true);
  Pump();
  ASSERT_TRUE(win->IsShown());
  win->Close(false);
  Pump();
  EXPECT_EQ(messages, std::vector<std::string>({"Image Manager Error: Error saving image index - changes will be lost."}));
  EXPECT_TRUE(Changed());
  // Without a window manager the toolkit may show a new frame late, once its wait for the frame's
  // extents ends, even when it was hidden meanwhile: a refused close then hides it again.
  auto hiddenSoon = [&] {
    for (int i = 0; i < 200 && win->IsShown(); i++) {
      Pump();
      wxMilliSleep(10);
    }
    return !win->IsShown();
  };
  bool hidden = hiddenSoon();
  for (int i = 0; i < 3 && !hidden; i++) {
    win->Close(false);
    hidden = hiddenSoon();
  }
  EXPECT_TRUE(hidden);
}

}  // namespace
