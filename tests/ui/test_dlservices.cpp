// The download pages in process while no download service is set (none is built in): the GRIB page's note and the chart page's message say which setting to set and where.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "ui/encdownload.h"
#include "uirules/gribdl.h"
#include "ui/gribmanager.h"
#include "uirules/settings.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_dlservices"
#include "tests/ui/wxenv.h"

namespace {

std::vector<std::string> messages;
// Stands in for the message box: each message is kept as "caption: text" and wxOK is returned at
// once, so a test never waits for someone to press the button.
int recordMessage(const wxString &text, const wxString &caption, long) {
  messages.push_back(std::string(caption.utf8_str()) + ": " + std::string(text.utf8_str()));
  return wxOK;
}

// Several rounds, because handling one event can queue another. Yield(true) makes a nested call
// return quietly instead of asserting.
void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// The label as one line: the page wraps it at blanks.
std::string OneLine(const wxString &label) {
  std::string s(label.utf8_str());
  // Swaps byte for byte, so "a\nb" becomes "a b". This is sound in UTF-8, where a newline byte
  // never occurs inside a longer character.
  for (char &c : s)
    if (c == '\n') c = ' ';
  return s;
}

TEST(DownloadServices, GribPageNamesTheSettingUntilAServiceIsSet) {
  NEED_DISPLAY();
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  ConfSetDefaults(&conf, 800, 600, 1280, 800);
  wxFrame *main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(600, 400));
  mxWindowData record;
  tool_reg_st reg;
  ToolRegInit(&reg, &record, 1);
  tool_class_st cls = {ID_WIN_GRIB_MGR, "Grib Manager", nullptr, 360, 550, 0, 0, mxToolFrameMake<GribManager>};
  ASSERT_EQ(ToolRegAdd(&reg, &cls), 0);
  tool_records_st recs = {};
  recs.conf = &conf;
  GribManager *win = ToolRegOpenAs<GribManager>(&reg, ID_WIN_GRIB_MGR, main, &recs);
  ASSERT_NE(win, nullptr);
  // The order matters, as all cases run on the same window: the set service must clear the note
  // left by the first case, and the null one must bring it back. Null and empty count alike as not
  // set.
  struct Case {
    const char *service;
    std::string note;
  } cases[] = {
      {"", GribServiceNotSetText()},
      {"https://grib.example.org", ""},
      {nullptr, GribServiceNotSetText()},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.service ? k.service : "(null)");
    grib_host_st h;
    memset(&h, 0, sizeof h);
    h.service = k.service;
    win->SetHost(h);
    Pump();
    wxStaticText *note = dynamic_cast<wxStaticText *>(win->FindWindow("serviceNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(OneLine(note->GetLabel()), k.note);
  }
  // The loop only compares the note with this same function's text, so the setting's name is
  // checked here separately.
  EXPECT_NE(std::string(GribServiceNotSetText()).find("<GRIB host="), std::string::npos);
  ToolRegDestroyAll();
  main->Destroy();
  Pump();
}

TEST(DownloadServices, ChartPageNamesTheSettingAndFetchesNothing) {
  NEED_DISPLAY();
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  ConfSetDefaults(&conf, 800, 600, 1280, 800);
  cell_mgr_st db;
  memset(&db, 0, sizeof db);
  enc_mgr_st mgr;
  memset(&mgr, 0, sizeof mgr);
  ASSERT_EQ(ENCMgrInit(&mgr, &db, &conf), 0);
  messages.clear();
  // Hooked before the page exists, so a message raised while it is being created would also count
  // towards the single one expected.
  mxToolMessageHook = recordMessage;
  wxFrame *frame = new wxFrame(nullptr, wxID_ANY, "charts", wxPoint(0, 0), wxSize(900, 500));
  EncDownload *page = new EncDownload();
  ASSERT_TRUE(page->Create(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, &db, &mgr, &conf));
  frame->Show();
  Pump();
  page->SetSources(true);
  Pump();
  // Fatal on a mismatch, since messages[0] is read next.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::string("Chart Index Error: ") + ENCServiceNotSetText());
  EXPECT_NE(messages[0].find("<UPD url="), std::string::npos);
  EXPECT_EQ(mgr.count, 0);
  // Destroy() on a frame defers the deletion, so Pump() has to run before ENCMgrFree: the page, a
  // child of the frame, was given pointers to mgr, db and conf.
  frame->Destroy();
  Pump();
  mxToolMessageHook = nullptr;
  ENCMgrFree(&mgr);
}

}  // namespace
