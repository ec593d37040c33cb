// The tool-window base on a real display, with the tests' own window: made through the registry,
// geometry and list widths to and from its record, hidden on close, message captions.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/utils.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/ui/demowin.h"
#include "uirules/toolreg.h"
#include "uirules/windata.h"

#define WXENV_PROGRAM "test_ui_toolframe"
#include "tests/ui/wxenv.h"

namespace {

struct shownMessage {
  std::string text, caption;
  long style;
};
std::vector<shownMessage> messages;
int answer = wxYES;
int recordMessage(const wxString &text, const wxString &caption, long style) {
  messages.push_back({std::string(text.utf8_str()), std::string(caption.utf8_str()), style});
  return answer;
}

void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// Pumps until the condition holds or about ms milliseconds pass (a slow, sanitized program maps
// windows late).
template <class F>
bool PumpUntil(F done, int ms = 10000) {
  for (int i = 0; i < ms / 10 && !done(); i++) {
    Pump();
    wxMilliSleep(10);
  }
  return done();
}

class ToolFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    messages.clear();
    answer = wxYES;
    mxToolMessageHook = recordMessage;
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
    ToolRegInit(&reg, &record, 1);
    tool_class_st cls = DemoToolClass();
    ASSERT_EQ(ToolRegAdd(&reg, &cls), 0);
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    main->Destroy();
    Pump();
    mxToolMessageHook = nullptr;
  }
  demoToolWindow *Open() { return ToolRegOpenAs<demoToolWindow>(&reg, ID_WIN_DEMO, main, &recs); }
  wxFrame *main = nullptr;
  mxWindowData record;
  tool_reg_st reg;
  tool_records_st recs = {};
};

TEST(ToolFrameStyle, FlagsGiveTheToolStyles) {
  const long tool = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT |
                    wxFRAME_NO_TASKBAR | wxTAB_TRAVERSAL;
  struct {
    unsigned flags;
    long style;
  } cases[] = {
      {0, tool},
      {TOOL_F_CENTRE | TOOL_F_PLAIN_TITLE, tool},  // placement and title flags leave the style
      {TOOL_F_FIXED, tool & ~(long)wxRESIZE_BORDER},
      {TOOL_F_KEYS, tool | wxWANTS_CHARS},
      {TOOL_F_FRAME, wxDEFAULT_FRAME_STYLE},
  };
  for (auto &c : cases) EXPECT_EQ(mxToolFrame::StyleOf(c.flags), c.style) << c.flags;
}

TEST_F(ToolFrame, TakesItsRecordWhenMadeAndWritesItBack) {
  NEED_DISPLAY();
  record.x = 140;
  record.y = 160;
  record.w = 420;
  record.h = 260;
  int widths[] = {150, 2};  // a width below 5 comes back visible
  record.GetOrAddLC(0)->SetWidths(widths, 2);
  recs.conf_path = "/tmp/somewhere";
  demoToolWindow *w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetId(), ID_WIN_DEMO);
  EXPECT_EQ(w->GetTitle(), "Demo Tool");
  EXPECT_EQ(w->GetParent(), main);
  EXPECT_STREQ(w->records().conf_path, "/tmp/somewhere");
  EXPECT_FALSE(w->IsShown());
  EXPECT_EQ(w->GetPosition(), wxPoint(140, 160));
  EXPECT_EQ(w->GetSize(), wxSize(420, 260));
  ASSERT_NE(w->List(), nullptr);
  EXPECT_EQ(w->List()->GetColumnWidth(0), 150);
  EXPECT_EQ(w->List()->GetColumnWidth(1), 5);
  // Shown, changed by the user, then the settings are written.
  w->ToolShow(true);
  Pump();
  w->List()->SetColumnWidth(1, 70);
  w->SetSize(200, 210, 380, 240);
  Pump();
  int filled[1] = {0};
  EXPECT_EQ(ToolRegFillRecords(&reg, filled), 1);
  EXPECT_EQ(filled[0], 1);
  EXPECT_EQ(record.w, 380);
  EXPECT_EQ(record.h, 240);
  ASSERT_NE(record.FindLC(0), nullptr);
  ASSERT_EQ(record.FindLC(0)->count, 2);
  EXPECT_EQ(record.FindLC(0)->widths[0], 150);
  EXPECT_EQ(record.FindLC(0)->widths[1], 70);
}

TEST_F(ToolFrame, AWindowNeverSavedIsSizedByItsClass) {
  NEED_DISPLAY();
  demoToolWindow *w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetSize(), wxSize(320, 220));
  EXPECT_EQ(w->List()->GetColumnWidth(0), 120);
}

TEST_F(ToolFrame, ClosingHidesOnlyAForcedCloseEndsIt) {
  NEED_DISPLAY();
  demoToolWindow *w = Open();
  ASSERT_NE(w, nullptr);
  w->ToolShow(true);
  Pump();
  EXPECT_FALSE(w->Close());  // refused: the window hides instead
  // Without a window manager the toolkit may show a new frame late, once its wait for the frame's
  // extents ends, even when it was hidden meanwhile: a refused close then hides it again.
  bool hidden = PumpUntil([&] { return !w->IsShown(); }, 2000);
  for (int i = 0; i < 3 && !hidden; i++) {
    EXPECT_FALSE(w->Close());
    hidden = PumpUntil([&] { return !w->IsShown(); }, 2000);
  }
  EXPECT_TRUE(hidden);
  EXPECT_EQ(ToolRegFind(ID_WIN_DEMO), w);
  EXPECT_EQ(Open(), w);  // shown again, not made again
  w->Close(true);
  EXPECT_EQ(ToolRegFind(ID_WIN_DEMO), nullptr);
  Pump();
  demoToolWindow *again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ToolRegFind(ID_WIN_DEMO), again);
}

TEST_F(ToolFrame, MessagesAreCaptionedWithTheWindowsName) {
  NEED_DISPLAY();
  demoToolWindow *w = Open();
  ASSERT_NE(w, nullptr);
  wxListEvent ev(wxEVT_LIST_ITEM_ACTIVATED, ID_DEMO_LIST);
  ev.m_itemIndex = 1;
  ev.SetEventObject(w->List());
  w->List()->GetEventHandler()->ProcessEvent(ev);
  EXPECT_EQ(w->activations, 1);
  answer = wxNO;
  EXPECT_FALSE(w->AskConfirm("Delete all?"));
  answer = wxYES;
  EXPECT_TRUE(w->AskConfirm("Delete all?"));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].caption, "Demo Error");
  EXPECT_EQ(messages[0].text, "Row 1 has no details.");  // line ends become blanks
  EXPECT_TRUE(messages[0].style & wxICON_ERROR);
  EXPECT_EQ(messages[1].caption, "Confirm");
  EXPECT_TRUE((messages[1].style & wxYES_NO) == wxYES_NO);
  // A class without a name: the title names it.
  ToolRegDestroyAll();
  Pump();
  ToolRegInit(&reg, &record, 1);
  tool_class_st cls = DemoToolClass();
  cls.name = nullptr;
  ASSERT_EQ(ToolRegAdd(&reg, &cls), 0);
  w = Open();
  ASSERT_NE(w, nullptr);
  w->ShowError(nullptr);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[3].caption, "Demo Tool Error");
  EXPECT_EQ(messages[3].text, "");
}

}  // namespace
