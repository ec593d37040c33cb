// The review and settings dialogs on a real display: the review's panels by the POI's kind, the checks that refuse before anything is sent, and the account page that never shows a password.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "poi/acclient.h"
#include "support/testutil.h"
#include "ui/poiconfig.h"
#include "ui/poireview.h"
#include "ui/toolframe.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_poiwindows"
#include "tests/ui/wxenv.h"

using namespace nvtest;

namespace {

const int kAC = 1;        // the built-in community source
const int kDefault = 16;  // the default source

std::vector<std::string> messages;
int Record(const wxString &text, const wxString &, long) {
  messages.push_back(std::string(text.utf8_str()));
  return wxOK;
}

class PoiWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&conf, 0, sizeof conf);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    conf.distance_unit = 1;
    // A loopback port nothing listens on: a post that gets past the checks fails at once.
    snprintf(conf.ac_url, sizeof conf.ac_url, "https://127.0.0.1:1");
    snprintf(conf.ac_bulk_url, sizeof conf.ac_bulk_url, "https://127.0.0.1:1");
    memset(&m, 0, sizeof m);
    ASSERT_EQ(0, POIMgrInit(&m, &conf, dir.file("poi.db").c_str(), nullptr));
    if (!(m.flags & POI_MGR_READY)) {
      ASSERT_EQ(0, POIMgrInitData(&m));
    }
    ASSERT_TRUE(m.sources[kAC] && m.sources[kAC]->account);
    // A marina (overall rating), an anchorage (all ratings), a hazard (none) of the community
    // source and one POI of the default source.
    std::string d = "<gpx>\n";
    const char *types[3] = {"Business:Marina", "Navigation:Anchorage", "Navigation:Hazard:Rock"};
    for (int i = 0; i < 3; i++)
      d += "<wpt lat=\"44.1" + std::to_string(i) + "\" lon=\"-68.3\"><name>P" + std::to_string(10 + i) +
           "</name><extensions><wj:id>" + std::to_string(10 + i) + "</wj:id><wj:type>" + types[i] +
           "</wj:type></extensions></wpt>\n";
    ASSERT_EQ(0, POILoadStringXML(&m, (d + "</gpx>\n").c_str(), kAC, nullptr, nullptr));
    ASSERT_EQ(0, POILoadStringXML(&m,
                                  "<gpx><wpt lat=\"44.2\" lon=\"-68.3\"><name>Mine</name><extensions>"
                                  "<wj:id>20</wj:id><wj:type>Business:Marina</wj:type></extensions></wpt></gpx>",
                                  kDefault, nullptr, nullptr));
    messages.clear();
    mxToolMessageHook = Record;
  }
  void TearDown() override {
    mxToolMessageHook = nullptr;
    POIMgrFree(&m);
  }
  static void Set(wxWindow *dlg, int id, const char *text) {
    wxDynamicCast(dlg->FindWindow(id), wxTextCtrl)->ChangeValue(wxString::FromUTF8(text));
  }
  static void Choose(wxWindow *dlg, int id, int item) { wxDynamicCast(dlg->FindWindow(id), wxChoice)->SetSelection(item); }
  // Shows the dialog and, when POI_SHOTS names a folder, takes a screenshot of the screen.
  static void Shot(wxDialog *dlg, const char *name) {
    const char *folder = getenv("POI_SHOTS");
    if (!folder) return;
    dlg->Show();
    for (int i = 0; i < 20; i++) {
      wxTheApp->Yield(true);
      wxMilliSleep(50);
    }
    RunCommand(std::string("import -window root ") + ShellQuote(std::string(folder) + "/" + name + ".png"));
    dlg->Hide();
  }

  TempDir dir;
  conf_st conf;
  poi_mgr_st m;
};

// The panels follow the kind; the three checks refuse in order with their messages and nothing
// is posted (the service address is a closed loopback port, so a post fails with another result).
TEST_F(PoiWindows, ReviewPanelsAndChecks) {
  NEED_DISPLAY();
  const struct {
    int32_t id;
    bool rating, details;
  } kinds[] = {{10, true, false}, {11, true, true}, {12, false, false}};
  for (auto &k : kinds) {
    SCOPED_TRACE(k.id);
    ASSERT_EQ(0, POIActivatePOI(&m, kAC, k.id, 0));
    PoiReview dlg(nullptr, ID_WIN_POI_REVIEW, "Edit Review", &m, nullptr);
    ASSERT_TRUE(dlg.review);
    EXPECT_EQ(k.rating, dlg.FindWindow(ID_POIREVIEW_RATING)->IsShown());
    EXPECT_EQ(k.details, dlg.FindWindow(ID_POIREVIEW_DETAILS)->IsShown());
    if (k.id == 12) Shot(&dlg, "review-hazard");
    if (k.id == 11) Shot(&dlg, "review-anchorage");
    messages.clear();
    Set(&dlg, ID_POIREVIEW_TITLE, "Nine lett");
    Set(&dlg, ID_POIREVIEW_TEXT, "Long enough text");
    EXPECT_EQ(1, dlg.DoUpdate());
    Set(&dlg, ID_POIREVIEW_TITLE, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");  // ten bytes
    int rc = dlg.DoUpdate();
    if (k.rating) {
      EXPECT_EQ(1, rc);
      Choose(&dlg, ID_POIREVIEW_OVERALL, 4);
      rc = dlg.DoUpdate();
      EXPECT_EQ(4, dlg.review->overall);
    }
    if (k.details) {
      EXPECT_EQ(1, rc);
      for (int id : {ID_POIREVIEW_CURRENT, ID_POIREVIEW_HOLDING, ID_POIREVIEW_WIND, ID_POIREVIEW_WAKE,
                     ID_POIREVIEW_SCENERY, ID_POIREVIEW_SHOPPING})
        Choose(&dlg, id, 3);
      rc = dlg.DoUpdate();
      EXPECT_EQ(3, dlg.review->shopping);
    }
    // Past the checks: the post itself fails at the closed port.
    EXPECT_NE(0, rc);
    EXPECT_NE(1, rc);
    std::vector<std::string> want = {"Review title and text must be at least 10 characters long"};
    if (k.rating) want.push_back("Please select overall rating value");
    if (k.details) want.push_back("Please select values for all ratings");
    ASSERT_GE(messages.size(), want.size());
    messages.resize(want.size());
    EXPECT_EQ(want, messages);
  }
}

// A POI of another source opens with empty fields and Update does nothing at all.
TEST_F(PoiWindows, ReviewOfAnotherSourceDoesNothing) {
  NEED_DISPLAY();
  ASSERT_EQ(0, POIActivatePOI(&m, kDefault, 20, 0));
  PoiReview dlg(nullptr, ID_WIN_POI_REVIEW, "Edit Review", &m, nullptr);
  EXPECT_EQ(nullptr, dlg.review);
  EXPECT_FALSE(dlg.FindWindow(ID_POIREVIEW_RATING)->IsShown());
  Set(&dlg, ID_POIREVIEW_TITLE, "short");
  EXPECT_EQ(2, dlg.DoUpdate());
  EXPECT_TRUE(messages.empty());
}

// The account page shows the user and the login but never a password, even one found in memory;
// the type list holds the present types, all ticked.
TEST_F(PoiWindows, SettingsAccountPageAndTypes) {
  NEED_DISPLAY();
  ASSERT_EQ(0, POIRemapDataXML(&m, m.sources[kAC], nullptr, nullptr));  // marks the types present
  ac_account_st *a = (ac_account_st *)m.sources[kAC]->account;
  a->user = strdup("skipper");
  a->usercode = strdup("UC-1");
  a->passwd = strdup("Secret");  // a stray value must not reach the field either
  PoiConfig dlg(nullptr, ID_WIN_POI_CONFIG, "POI Configuration", &m, &conf);
  dlg.SetSource(kAC);
  ASSERT_EQ(m.sources[kAC], dlg.source);
  dlg.SetSource(-1);
  dlg.SetSource(999);
  EXPECT_EQ(m.sources[kAC], dlg.source);
  dlg.InitSourceAC();
  auto text = [&](int id) { return std::string(wxDynamicCast(dlg.FindWindow(id), wxTextCtrl)->GetValue().utf8_str()); };
  EXPECT_EQ("skipper", text(ID_POICONF_AC_USER));
  EXPECT_EQ("", text(ID_POICONF_AC_PASSWD));
  EXPECT_EQ("skipper", std::string(wxDynamicCast(dlg.FindWindow(ID_POICONF_AC_LOGGED), wxStaticText)->GetLabel().utf8_str()));
  EXPECT_EQ(3, dlg.row_count);
  for (int i = 0; i < dlg.row_count; i++) EXPECT_EQ(1, dlg.rows[i].shown);
  Shot(&dlg, "settings");
  free(a->passwd);
  a->passwd = nullptr;
}

}  // namespace
