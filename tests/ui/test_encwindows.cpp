// The chart download page on a real display against a loopback chart service: selected charts of
// which some fail are each told with their reason while the progress window is up, the others are
// still fetched and installed, and a summary tells what was installed and what was not.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/misc.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "charts/grid.h"
#include "support/kapfile.h"
#include "support/testutil.h"
#include "tests/charts/dl_rig.h"
#include "ui/encdownload.h"
#include "ui/fileprogress.h"
#include "ui/toolframe.h"

#define WXENV_PROGRAM "test_ui_encwindows"
#include "tests/ui/wxenv.h"

namespace {

struct shownMessage {
  std::string text, caption;
  bool over_progress;  // the progress window was shown when the message came
};
std::vector<shownMessage> messages;
int recordMessage(const wxString &text, const wxString &caption, long) {
  wxWindow *p = wxWindow::FindWindowById(ID_FPROG);
  messages.push_back({std::string(text.utf8_str()), std::string(caption.utf8_str()), p && p->IsShown()});
  return wxOK;
}

void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

class EncWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    loop.reset(new wxGUIEventLoop);
    active.reset(new wxEventLoopActivator(loop.get()));
    messages.clear();
    mxToolMessageHook = recordMessage;
    root = dir.path();
    srv = root + "/srv";
    edd = root + "/charts";
    for (const std::string &d : {srv, srv + "/data", srv + "/lists", srv + "/get", edd}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    server.reset(new dltest::FileServer(srv, root + "/server.log"));
    ASSERT_TRUE(server->ok());
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    memset(&mgr, 0, sizeof mgr);
    url = server->Url("/data/");
    conf.update_url = (char *)url.c_str();
    conf.enc_dir = (char *)edd.c_str();
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    grid.ref_lat = 41.5;
    ASSERT_EQ(S57GridScale(&grid), 0);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    ASSERT_EQ(ENCMgrInit(&mgr, &db, &conf), 0);
    frame = new wxFrame(nullptr, wxID_ANY, "Chart Manager", wxPoint(0, 0), wxSize(900, 500));
    page = new EncDownload();
    ASSERT_TRUE(page->Create(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, &db, &mgr, &conf));
    frame->Show();
    Pump();
  }
  void TearDown() override {
    if (!started) return;
    if (frame) frame->Destroy();
    Pump();
    ENCMgrFree(&mgr);
    CellMgrFree(&db);
    mxToolMessageHook = nullptr;
    active.reset();
    loop.reset();
  }
  void Zip(const std::string &path, const std::string &members) {
    ASSERT_TRUE(nvtest::WriteFile(root + "/m.json", members));
    ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + NV_TEST_TOOLS + "/mkzip.py " + path + " < " +
                                 root + "/m.json"),
              0);
  }
  long Size(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long)st.st_size : 0;
  }
  // The service: its source list and one catalogue of the charts; a chart with an archive of its
  // own, one whose "archive" is a web page, and one the server does not have.
  void Publish() {
    std::string kap = root + "/NVOK2_1.kap";
    ASSERT_TRUE(nvtest::WriteFile(kap, nvtest::MercatorKap("NVOK2_1", -70.1, 41.0, -69.9, 41.2, 20000)));
    Zip(srv + "/get/NVOK2.zip", "[{\"name\": \"BSB_ROOT/NVOK2/NVOK2_1.kap\", \"file\": \"" + kap + "\"}]");
    ASSERT_TRUE(nvtest::WriteFile(srv + "/get/NVBAD1.zip", "<html><body>Please sign in</body></html>\n"));
    std::string xml = "<?xml version=\"1.0\"?>\n<enc_list>\n";
    for (std::string n : {"NVBAD1", "NVMISS3", "NVOK2"}) {
      long size = Size(srv + "/get/" + n + ".zip");
      xml += " <enc name=\"" + n + "\" type=\"BSB\"><url>" + server->Url("/get/" + n + ".zip") +
             "</url><box minx=\"-70.1\" maxx=\"-69.9\" miny=\"41.0\" maxy=\"41.2\"/><lname>Chart " + n +
             "</lname><date>2024-03-01T00:00:00Z</date><scale>20000</scale><size>" + std::to_string(size ? size : 1000) +
             "</size></enc>\n";
    }
    ASSERT_TRUE(nvtest::WriteFile(root + "/rnc.xml", xml + "</enc_list>\n"));
    Zip(srv + "/lists/rnc.zip", "[{\"name\": \"rnc.xml\", \"file\": \"" + root + "/rnc.xml\"}]");
    ASSERT_TRUE(nvtest::WriteFile(srv + "/data/sources.xml",
                                  "<?xml version=\"1.0\"?>\n<enc_sources>\n <esdesc><update_url>" +
                                      server->Url("/lists/rnc.zip") +
                                      "</update_url><name>Test RNC</name><short_name>rnc</short_name></esdesc>\n</enc_sources>\n"));
  }
  void Click(int id) {
    wxCommandEvent ev(wxEVT_BUTTON, id);
    ev.SetEventObject(page->FindWindow(id));
    page->GetEventHandler()->ProcessEvent(ev);
  }

  nvtest::TempDir dir;
  std::string root, srv, edd, url;
  std::unique_ptr<dltest::FileServer> server;
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  enc_mgr_st mgr;
  wxFrame *frame = nullptr;
  EncDownload *page = nullptr;
  std::unique_ptr<wxGUIEventLoop> loop;
  std::unique_ptr<wxEventLoopActivator> active;
};

}  // namespace

TEST_F(EncWindows, FailedChartsAreToldWithTheirReasonAndTheOthersStillInstall) {
  NEED_DISPLAY();
  Publish();
  page->SetSources(true);
  page->SetFilter(ENCFILTER_ALL);
  Pump();
  EncListCtrl *list = page->List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_TRUE(messages.empty()) << messages[0].text;
  // By name: NVBAD1, NVMISS3, NVOK2; all three selected, so the good one comes after two failures.
  for (long i = 0; i < 3; i++) list->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  Pump();
  Click(ID_ENCLIST_DOWNLOAD);
  Pump();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text,
            "Error downloading chart NVBAD1: the download is not a chart archive, is damaged, or holds names, links or "
            "charts that are refused (-17)");
  EXPECT_EQ(messages[1].text,
            "Error downloading chart NVMISS3: the server answered with an error: it does not have the chart or refused "
            "it (-35)");
  EXPECT_EQ(messages[2].text,
            "Some of the charts could not be downloaded\nInstalled: NVOK2\nNot installed: NVBAD1 (the download is not "
            "a chart archive, is damaged, or holds names, links or charts that are refused), NVMISS3 (the server "
            "answered with an error: it does not have the chart or refused it)");
  for (const shownMessage &m : messages) {
    EXPECT_EQ(m.caption, "Chart Download Error");
    EXPECT_TRUE(m.over_progress) << m.text;  // told while the progress window is up, above it
  }
  // The chart after the failures is installed, in the index, and listed as current; the progress
  // window is gone.
  EXPECT_TRUE(nvtest::FileExists(edd + "/BSB_ROOT/NVOK2/NVOK2_1.kap"));
  EXPECT_GE(CellMgrFindCell(&db, "NVOK2_1", 0), 0);
  EXPECT_EQ(std::string(list->GetItemText(2, 5).utf8_str()), "Current");
  EXPECT_EQ(std::string(list->GetItemText(0, 5).utf8_str()), "Not Installed");
  EXPECT_EQ(wxWindow::FindWindowById(ID_FPROG), nullptr);
  std::vector<std::string> asked = server->Requests();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/get/NVOK2.zip"), 1);
}
