// The reference point editor and the online imagery window on a real display: typed points and limits, the three-point rule, page changes and the posted commands.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "uirules/cmdids.h"
#include "ui/imgdownload.h"
#include "ui/imgrefedit.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_imgwindows"
#include "tests/ui/wxenv.h"

namespace {

struct shownMessage {
  std::string text, caption;
};
std::vector<shownMessage> messages;
int recordMessage(const wxString &text, const wxString &caption, long) {
  messages.push_back({std::string(text.utf8_str()), std::string(caption.utf8_str())});
  return wxOK;
}

void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

std::string Text(wxWindow *w, int id) {
  wxTextCtrl *t = wxDynamicCast(w->FindWindow(id), wxTextCtrl);
  return t ? std::string(t->GetValue().utf8_str()) : "<none>";
}
void Type(wxWindow *w, int id, const char *text) {
  wxTextCtrl *t = wxDynamicCast(w->FindWindow(id), wxTextCtrl);
  ASSERT_NE(t, nullptr) << id;
  t->SetValue(wxString::FromUTF8(text));  // a text event, as typing gives
}

class ImageRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    messages.clear();
    mxToolMessageHook = recordMessage;
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
    dlg = new ImageRef(main, ID_IMAGEREF, "Reference Points", wxDefaultPosition, wxSize(480, 250),
                       wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
  }
  void TearDown() override {
    if (!started) return;
    dlg->Destroy();
    main->Destroy();
    Pump();
    free(list.refs);
    mxToolMessageHook = nullptr;
  }
  // Fills the four point fields.
  void Fields(const char *x, const char *y, const char *lon, const char *lat) {
    Type(dlg, ID_IMAGEREF_X, x);
    Type(dlg, ID_IMAGEREF_Y, y);
    Type(dlg, ID_IMAGEREF_LON, lon);
    Type(dlg, ID_IMAGEREF_LAT, lat);
  }
  void Press(int id) {
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(dlg->FindWindow(id));
    dlg->FindWindow(id)->GetEventHandler()->ProcessEvent(ev);
  }
  wxListCtrl *Rows() { return wxDynamicCast(dlg->FindWindow(ID_IMAGEREF_LIST), wxListCtrl); }
  long Selected() { return Rows()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }
  void Select(long row) { Rows()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }
  wxFrame *main = nullptr;
  ImageRef *dlg = nullptr;
  img_ref_list_st list = {nullptr, 0};
};

// Points typed into the fields: the pixel fields read their leading integer, a latitude or
// longitude outside its range or not finite changes nothing, and "Modify" without a selected row
// appends.
TEST_F(ImageRefTest, TypedPointsAndRefusedCoordinates) {
  NEED_DISPLAY();
  dlg->SetData(&list, 640, 480, "/charts/pics/harbour.png");
  EXPECT_EQ(std::string(dlg->FindWindow(ID_IMAGEREF_SIZE)->GetLabel().utf8_str()), "640 x 480");
  EXPECT_EQ(std::string(dlg->FindWindow(ID_IMAGEREF_NAME)->GetLabel().utf8_str()), "harbour.png");
  EXPECT_FALSE(dlg->Modified());

  Fields("12.9", "abc", "1.5", "-2.25");
  Press(ID_IMAGEREF_ADD);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.refs[0].px, 12);
  EXPECT_EQ(list.refs[0].py, 0);
  EXPECT_DOUBLE_EQ(list.refs[0].lon, 1.5);
  EXPECT_DOUBLE_EQ(list.refs[0].lat, -2.25);
  EXPECT_TRUE(dlg->Modified());
  EXPECT_EQ(Rows()->GetItemCount(), 1);
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(std::string(Rows()->GetItemText(0, 0).utf8_str()), "0");
  EXPECT_EQ(Text(dlg, ID_IMAGEREF_X), "12");

  const struct {
    const char *lon, *lat;
    int refused;  // the field whose text is selected
  } bad[] = {
      {"1", "95", ID_IMAGEREF_LAT},   {"200", "1", ID_IMAGEREF_LON}, {"1", "nan", ID_IMAGEREF_LAT},
      {"-inf", "1", ID_IMAGEREF_LON}, {"NaN", "1", ID_IMAGEREF_LON}, {"1", "infinity", ID_IMAGEREF_LAT},
  };
  for (const auto &b : bad) {
    Fields("5", "6", b.lon, b.lat);
    Press(ID_IMAGEREF_ADD);
    EXPECT_EQ(list.count, 1) << b.lon << " " << b.lat;
    wxTextCtrl *field = wxDynamicCast(dlg->FindWindow(b.refused), wxTextCtrl);
    long from = 0, to = 0;
    field->GetSelection(&from, &to);
    EXPECT_EQ(from, 0) << b.lon << " " << b.lat;
    EXPECT_EQ(to, field->GetLastPosition()) << b.lon << " " << b.lat << ": the refused text is not selected";
  }
  EXPECT_DOUBLE_EQ(list.refs[0].lon, 1.5);

  // "Modify" on the selected row changes it; without a selection it appends.
  Select(0);
  Fields("7", "8", "3", "4");
  Press(ID_IMAGEREF_MODIFY);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.refs[0].px, 7);
  EXPECT_DOUBLE_EQ(list.refs[0].lat, 4);
  Rows()->SetItemState(0, 0, wxLIST_STATE_SELECTED);
  Fields("9", "10", "5", "6");
  Press(ID_IMAGEREF_MODIFY);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.refs[1].px, 9);
}

// Deleting keeps the selection on the row that moved into place; the last row leaves none.
TEST_F(ImageRefTest, DeleteKeepsTheSelectedPosition) {
  NEED_DISPLAY();
  dlg->SetData(&list, 10, 10, nullptr);
  const char *lons[] = {"1", "2", "3"};
  for (const char *lon : lons) {
    Fields("1", "1", lon, "0");
    Press(ID_IMAGEREF_ADD);
  }
  ASSERT_EQ(list.count, 3);
  Select(1);
  Press(ID_IMAGEREF_DELETE);
  ASSERT_EQ(list.count, 2);
  EXPECT_DOUBLE_EQ(list.refs[1].lon, 3);
  EXPECT_EQ(Selected(), 1);
  Press(ID_IMAGEREF_DELETE);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(Selected(), -1);
  Press(ID_IMAGEREF_DELETE);  // nothing selected: nothing deleted
  EXPECT_EQ(list.count, 1);
}

// "OK" with two points shows the three-point message and stays; with a third it ends with OK;
// an unchanged full list ends with the cancel id.
TEST_F(ImageRefTest, OkNeedsThreePointsAndAChange) {
  NEED_DISPLAY();
  dlg->SetData(&list, 100, 100, "a.png");
  int afterTwo = -1;
  dlg->CallAfter([&] {
    Fields("0", "0", "1", "1");
    Press(ID_IMAGEREF_ADD);
    Fields("100", "0", "2", "1");
    Press(ID_IMAGEREF_ADD);
    Press(wxID_OK);
    afterTwo = dlg->IsModal() ? 1 : 0;
    Fields("100", "100", "2", "0");
    Press(ID_IMAGEREF_ADD);
    Press(wxID_OK);
  });
  EXPECT_EQ(dlg->ShowModal(), wxID_OK);
  EXPECT_EQ(afterTwo, 1) << "two points ended the editor";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Must have at least 3 reference points.");
  EXPECT_EQ(messages[0].caption, "Image Manager Error");
  EXPECT_EQ(list.count, 3);

  // The same points again in a fresh editor, nothing changed.
  ImageRef *again = new ImageRef(main, ID_IMAGEREF, "Reference Points", wxDefaultPosition, wxSize(480, 250),
                                 wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
  again->SetData(&list, 100, 100, "a.png");
  again->CallAfter([again] {
    wxCommandEvent ev(wxEVT_BUTTON, wxID_OK);
    again->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ev);
  });
  EXPECT_EQ(again->ShowModal(), wxID_CANCEL);
  again->Destroy();
  EXPECT_EQ(messages.size(), 1u);
}

class ImageDLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    posted.clear();
    ends = 0;
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(600, 400));
    main->Bind(wxEVT_MENU, [this](wxCommandEvent &e) { posted.push_back(e.GetId()); });
    ToolRegInit(&reg, nullptr, 0);
    tool_class_st cls = {ID_WIN_IMAGE_DL, "Download", "Image Download", -1, -1, TOOL_F_FIXED, -1,
                         mxToolFrameMake<ImageDL>};
    ASSERT_EQ(ToolRegAdd(&reg, &cls), 0);
    win = ToolRegOpenAs<ImageDL>(&reg, ID_WIN_IMAGE_DL, main, &recs);
    ASSERT_NE(win, nullptr);
    win->SetHost({this, main, &imageArea, &encArea, &service, [](void *t) { ((ImageDLTest *)t)->ends++; }});
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    main->Destroy();
    Pump();
  }
  void Press(int id) {
    wxCommandEvent ev(wxEVT_BUTTON, id);
    win->FindWindow(id)->GetEventHandler()->ProcessEvent(ev);
    Pump();
  }
  wxNotebook *Book() { return wxDynamicCast(win->FindWindow(ID_IMAGEDL_BOOK), wxNotebook); }
  std::string Choice() {
    wxChoice *c = wxDynamicCast(win->FindWindow(ID_IMAGEDL_SOURCE), wxChoice);
    return c ? std::string(c->GetStringSelection().utf8_str()) : "<none>";
  }
  wxFrame *main = nullptr;
  tool_reg_st reg;
  tool_records_st recs = {};
  ImageDL *win = nullptr;
  gt_envelope_st imageArea = {0, 0, 0, 0}, encArea = {0, 0, 0, 0};
  int32_t service = 2;
  std::vector<int> posted;
  int ends = 0;
};

// The service choice follows the main window's code both ways; both pages show the areas.
TEST_F(ImageDLTest, ShowWritesTheAreasAndTheService) {
  NEED_DISPLAY();
  const struct {
    int32_t code;
    const char *entry;
  } codes[] = {{2, "Bing"}, {1, "GMaps"}, {4, "Yahoo"}, {7, "Bing"}};
  for (const auto &c : codes) {
    service = c.code;
    win->ToolShow(true);
    EXPECT_EQ(Choice(), c.entry) << c.code;
  }
  EXPECT_EQ(Text(win, ID_IMAGEDL_LATMIN), Text(win, ID_ENCDL_LATMAX));
  EXPECT_NE(Text(win, ID_IMAGEDL_LATMIN), "");
  wxChoice *choice = wxDynamicCast(win->FindWindow(ID_IMAGEDL_SOURCE), wxChoice);
  const int codeOf[] = {2, 1, 4};
  for (int entry = 0; entry < 3; entry++) {
    choice->SetSelection(entry);
    wxCommandEvent ev(wxEVT_CHOICE, ID_IMAGEDL_SOURCE);
    ev.SetInt(entry);
    choice->GetEventHandler()->ProcessEvent(ev);
    EXPECT_EQ(service, codeOf[entry]) << entry;
  }
}

// Typed limits are read on "Download": reversed ones are ordered, refused ones ("95", "nan")
// keep their edge and show it again; then the download command is posted.
TEST_F(ImageDLTest, DownloadReadsTheTypedLimits) {
  NEED_DISPLAY();
  imageArea = {3, 4, 5, 6};
  win->ToolShow(true);
  Pump();
  const std::string west = Text(win, ID_IMAGEDL_LONMIN);
  Type(win, ID_IMAGEDL_LATMIN, "20");
  Type(win, ID_IMAGEDL_LATMAX, "10");
  Type(win, ID_IMAGEDL_LONMIN, "nan");
  Type(win, ID_IMAGEDL_LONMAX, "200");
  Press(ID_IMAGEDL_DOWNLOAD);
  EXPECT_DOUBLE_EQ(imageArea.miny, 10);
  EXPECT_DOUBLE_EQ(imageArea.maxy, 20);
  EXPECT_DOUBLE_EQ(imageArea.minx, 3);
  EXPECT_DOUBLE_EQ(imageArea.maxx, 5);
  EXPECT_EQ(Text(win, ID_IMAGEDL_LONMIN), west);
  EXPECT_EQ(Text(win, ID_IMAGEDL_LATMIN).find("10"), 0u) << Text(win, ID_IMAGEDL_LATMIN);
  EXPECT_EQ(posted, std::vector<int>({ID_IMAGE_AREA_DOWNLOAD}));

  // Not typed since: the area as the selection wrote it is downloaded.
  imageArea = {-1, -2, 1, 2};
  win->SetImageArea();
  imageArea = {7, 8, 9, 10};
  Press(ID_IMAGEDL_DOWNLOAD);
  EXPECT_DOUBLE_EQ(imageArea.minx, 7);

  // "Find Charts" reads the chart page the same way.
  Type(win, ID_ENCDL_LATMIN, "inf");
  Type(win, ID_ENCDL_LATMAX, "30");
  Press(ID_ENCDL_FINDCHARTS);
  EXPECT_DOUBLE_EQ(encArea.maxy, 30);
  EXPECT_DOUBLE_EQ(encArea.miny, 0);
  Press(ID_IMAGEDL_SELECT);
  Press(ID_ENCDL_SELECT);
  EXPECT_EQ(posted, std::vector<int>({ID_IMAGE_AREA_DOWNLOAD, ID_IMAGE_AREA_DOWNLOAD, ID_CHART_AREA_END,
                                      ID_IMAGE_AREA_START, ID_CHART_AREA_START}));
}

// A page change carries the area typed on the page left to the other one, only while shown;
// closing ends a running selection and hides the window.
TEST_F(ImageDLTest, PageChangeCarriesTheAreaAndCloseHides) {
  NEED_DISPLAY();
  win->ToolShow(true);
  Pump();
  Book()->SetSelection(1);  // "Image"
  Pump();
  Type(win, ID_IMAGEDL_LATMIN, "11");
  Type(win, ID_IMAGEDL_LATMAX, "12");
  Book()->SetSelection(0);  // "Charts"
  Pump();
  EXPECT_DOUBLE_EQ(imageArea.miny, 11);
  EXPECT_DOUBLE_EQ(encArea.miny, 11);
  EXPECT_DOUBLE_EQ(encArea.maxy, 12);
  EXPECT_EQ(Text(win, ID_ENCDL_LATMIN), Text(win, ID_IMAGEDL_LATMIN));

  win->Close(false);
  Pump();
  EXPECT_FALSE(win->IsShown());
  EXPECT_EQ(ends, 1);
  // Hidden: a page change reads nothing.
  Type(win, ID_ENCDL_LATMIN, "40");
  Book()->SetSelection(1);
  Pump();
  EXPECT_DOUBLE_EQ(encArea.miny, 11);
}

}  // namespace
