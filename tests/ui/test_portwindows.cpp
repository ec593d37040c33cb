// The port windows on a real display over a real port manager: the list, one editor per port, refused entries, a restart that never blocks, the console's lines and its monitor bit.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choicebk.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/emq.h"
#include "gps/cport.h"
#include "gps/nmeaconf.h"
#include "support/testutil.h"
#include "ui/commterm.h"
#include "ui/cportadd.h"
#include "ui/cportmanager.h"
#include "uirules/toolreg.h"
#include "uirules/winids.h"

#define WXENV_PROGRAM "test_ui_portwindows"
#include "tests/ui/wxenv.h"
#include "tests/ui/wxsteps.h"

namespace {

const tool_class_st kClasses[] = {
    {ID_WIN_PORT_MGR, "Port Manager", nullptr, 500, 300, TOOL_F_FIXED | TOOL_F_CENTRE, -1,
     mxToolFrameMake<comPortManager>},
    {ID_WIN_NMEA_TERM, "NMEA Terminal", nullptr, 700, 400, TOOL_F_FRAME | TOOL_F_PLAIN_TITLE, -1,
     mxToolFrameMake<commTerm>},
};

class PortWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    steps.reset(new WindowTestLoop);
    memset(&nmea, 0, sizeof nmea);
    commMgrInit(&mgr, &nmea);
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(300, 200));
    ToolRegInit(&reg, nullptr, 0);
    ToolRegAddTable(&reg, kClasses, 2);
    recs.ports = &mgr;
    recs.nmea = &nmea;
    confDir = settingsDir.path();
    recs.conf_path = confDir.c_str();
  }
  void TearDown() override {
    if (!started) return;
    ToolRegDestroyAll();
    main->Destroy();
    Pump();
    commMgrAllPortsCtl(&mgr, 2);
    commMgrFree(&mgr);
    steps.reset();
  }
  // A file output port (it runs until stopped); returns its id.
  int AddRecorder(const char *name) {
    comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
    p->flags = COMM_PORT_FILE | COMM_PORT_OUTMUX;
    p->path = strdup(dir.file(std::string("rec") + std::to_string(++files) + ".nmea").c_str());
    p->name = name ? strdup(name) : nullptr;
    EXPECT_EQ(commMgrAddPort(&mgr, p), 0);
    return p->id;
  }
  comPortManager *Manager() {
    comPortManager *m = ToolRegOpenAs<comPortManager>(&reg, ID_WIN_PORT_MGR, main, &recs);
    if (m) m->ToolShow(true);
    return m;
  }
  wxListCtrl *List(comPortManager *m) { return wxDynamicCast(m->FindWindow(ID_CPORT_LIST), wxListCtrl); }
  std::string Cell(comPortManager *m, long row, int col) { return std::string(List(m)->GetItemText(row, col).utf8_str()); }
  void Select(comPortManager *m, long row) { List(m)->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }
  commPortAdd *NewEditor(comPortManager *m) {
    Click(m, ID_CPORT_ADDBTN);
    for (wxWindow *w : m->GetChildren())
      if (w->IsKindOf(wxCLASSINFO(commPortAdd)) && static_cast<commPortAdd *>(w)->EditedId() == 0)
        return static_cast<commPortAdd *>(w);
    return nullptr;
  }

  nvtest::TempDir dir, settingsDir;
  std::string confDir;
  int files = 0;
  nmea_conf_st nmea;
  comm_mgr_st mgr;
  wxFrame *main = nullptr;
  tool_reg_st reg;
  tool_records_st recs = {};
  std::unique_ptr<WindowTestLoop> steps;
};

}  // namespace

TEST_F(PortWindows, ListFollowsThePortIdAndDeleteAsksOrRefuses) {
  NEED_DISPLAY();
  AddRecorder("Log A");
  AddRecorder(nullptr);
  int third = AddRecorder("Log C");
  comPortManager *m = Manager();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(List(m)->GetItemCount(), 3);
  EXPECT_EQ(Cell(m, 1, 2), "Port 2");
  EXPECT_EQ(Cell(m, 1, 1), "File Output");
  EXPECT_EQ(Cell(m, 2, 3), "Off");
  Select(m, 2);
  Pump();
  // Delete of an Off port asks; No keeps it, Yes deletes it.
  answer = wxNO;
  Click(m, ID_CPORT_DELETE);
  EXPECT_NE(commMgrGetPort(&mgr, third), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Confirm");
  // The first port deleted: the selection stays on port 3, now row 1.
  Select(m, 0);
  answer = wxYES;
  Click(m, ID_CPORT_DELETE);
  EXPECT_EQ(commMgrGetPort(&mgr, 1), nullptr);
  Select(m, 1);
  m->RefreshPorts();
  EXPECT_EQ(Cell(m, List(m)->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0), "3");
  // A running port: the on/off button reads "Stop"; Delete warns.
  ASSERT_EQ(commMgrPortStart(&mgr, third), 0);
  ASSERT_TRUE(PumpUntil([&] { return commMgrGetState(&mgr, third) == COMM_STATE_RUNNING; }));
  m->RefreshPorts();
  EXPECT_EQ(std::string(m->FindWindow(ID_CPORT_ONOFF)->GetLabel().utf8_str()), "Stop");
  messages.clear();
  Click(m, ID_CPORT_DELETE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Please turn off port before deletion.");
  EXPECT_EQ(messages[0].caption, "Port Manager Notice");
  // Stop asks the thread to end and returns at once; the list follows.
  Click(m, ID_CPORT_ONOFF);
  ASSERT_TRUE(PumpUntil([&] { return commMgrPortStopped(&mgr, third) == 0; }));
  EXPECT_EQ(commMgrGetState(&mgr, third), COMM_STATE_OFF);
}

TEST_F(PortWindows, OneEditorPerPortAndDeleteWaitsForIt) {
  NEED_DISPLAY();
  int id = AddRecorder("Log");
  comPortManager *m = Manager();
  Select(m, 0);
  Click(m, ID_CPORT_CONFIG);
  commPortAdd *e = commPortAdd::FindEditor(id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->FindWindow(ID_CPORT_ADD)->GetLabel().utf8_str()), "Apply");
  wxChoicebook *book = wxDynamicCast(e->FindWindow(ID_CPORT_BOOK), wxChoicebook);
  EXPECT_EQ(book->GetSelection(), PORT_PAGE_FILEOUT);
  EXPECT_FALSE(book->GetChoiceCtrl()->IsEnabled());
  book->SetSelection(0);
  EXPECT_EQ(book->GetSelection(), PORT_PAGE_FILEOUT) << "the kind of a port cannot change";
  Click(m, ID_CPORT_CONFIG);
  int editors = 0;
  for (wxWindow *w : m->GetChildren())
    if (w->IsKindOf(wxCLASSINFO(commPortAdd))) editors++;
  EXPECT_EQ(editors, 1);
  Click(m, ID_CPORT_DELETE);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, "Port Manager Notice");
  EXPECT_NE(commMgrGetPort(&mgr, id), nullptr) << "the editor's record is not freed";
  // Untouched values are kept by "Apply" of an Off port; the editor closes.
  comm_port_st *p = commMgrGetPort(&mgr, id);
  p->max_duration = 90;
  Click(e, ID_CPORT_ADD);
  Pump();
  EXPECT_EQ(commPortAdd::FindEditor(id), nullptr);
  EXPECT_STREQ(p->name, "Log");
  EXPECT_EQ(commMgrGetState(&mgr, id), COMM_STATE_OFF) << "an edit of an Off port does not start it";
}

TEST_F(PortWindows, RefusedEntriesAddNothingAndANewPortStarts) {
  NEED_DISPLAY();
  comPortManager *m = Manager();
  commPortAdd *e = NewEditor(m);
  ASSERT_NE(e, nullptr);
  wxChoicebook *book = wxDynamicCast(e->FindWindow(ID_CPORT_BOOK), wxChoicebook);
  book->SetSelection(PORT_PAGE_SERVER);
  SetText(e, ID_NETS_ADDR, "300.1.1.1");
  Click(e, ID_CPORT_ADD);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Invalid IP address value. Enter valid IP address in quad-dotted notation.");
  EXPECT_EQ(messages[0].caption, "Port Setttings Error");
  EXPECT_EQ(commMgrGetNumPorts(&mgr), 0);
  EXPECT_TRUE(e->IsShown()) << "the editor stays open";
  // A file output on automatic activation is added and started; the list shows it.
  book->SetSelection(PORT_PAGE_FILEOUT);
  std::string out = nvtest::TempDir().path() + "-out.nmea";
  SetText(e, ID_FOUT_FILE, out.c_str());
  SetText(e, ID_CPORT_NAME, "Recorder");
  wxChoice *act = wxDynamicCast(e->FindWindow(ID_CPORT_ACTIVATION), wxChoice);
  act->SetSelection(1);
  Click(e, ID_CPORT_ADD);
  Pump();
  ASSERT_NE(commMgrGetPort(&mgr, 1), nullptr);
  EXPECT_STREQ(commMgrGetPort(&mgr, 1)->name, "Recorder");
  ASSERT_TRUE(PumpUntil([&] { return commMgrGetState(&mgr, 1) == COMM_STATE_RUNNING; }));
  m->RefreshPorts();
  EXPECT_EQ(Cell(m, 0, 2), "Recorder");
  unlink(out.c_str());
}

// "Apply" on a running port: the GUI thread goes on at once; the edit reaches the record once the
// port's thread has ended, and the port comes back.
TEST_F(PortWindows, RestartOfARunningPortNeverBlocks) {
  NEED_DISPLAY();
  int id = AddRecorder("Old");
  ASSERT_EQ(commMgrPortStart(&mgr, id), 0);
  ASSERT_TRUE(PumpUntil([&] { return commMgrGetState(&mgr, id) == COMM_STATE_RUNNING; }));
  comPortManager *m = Manager();
  const size_t windows = wxTopLevelWindows.GetCount();
  Select(m, 0);
  Click(m, ID_CPORT_CONFIG);
  commPortAdd *e = commPortAdd::FindEditor(id);
  ASSERT_NE(e, nullptr);
  SetText(e, ID_CPORT_NAME, "New");
  auto before = std::chrono::steady_clock::now();
  Click(e, ID_CPORT_ADD);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "no wait for the thread";
  ASSERT_TRUE(PumpUntil([&] { return commPortAdd::FindEditor(id) == nullptr; }));
  EXPECT_TRUE(messages.empty()) << messages[0].text;
  EXPECT_STREQ(commMgrGetPort(&mgr, id)->name, "New");
  ASSERT_TRUE(PumpUntil([&] { return commMgrGetState(&mgr, id) == COMM_STATE_RUNNING; }));
  // The editor and its progress dialog are gone for good, not only closed, before the frames
  // they disabled go in the tear-down.
  ASSERT_TRUE(PumpUntil([&] { return wxTopLevelWindows.GetCount() == windows; }));
}

TEST_F(PortWindows, ConsoleKeepsThe49NewestLinesAndItsBit) {
  NEED_DISPLAY();
  AddRecorder("A");
  commTerm *t = ToolRegOpenAs<commTerm>(&reg, ID_WIN_NMEA_TERM, main, &recs);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(nmeaGetNF(&nmea) & NMEA_NF_CONSOLE);
  t->ToolShow(true);
  Pump();
  emq_event_st e;
  memset(&e, 0, sizeof e);
  char line[64];
  e.kind = 0x1;
  e.data = (uint8_t *)line;
  for (int i = 0; i < 120; i++) {
    snprintf(line, sizeof line, "$GPRMC,%d\r\n", i);
    e.length = (uint16_t)strlen(line);
    t->AppendLine(&e);
  }
  ASSERT_TRUE(PumpUntil([&] { return t->LineCount() == 49; }));
  wxTextCtrl *text = wxDynamicCast(t->FindWindow(ID_TERM_TEXT), wxTextCtrl);
  std::string all(text->GetValue().utf8_str());
  EXPECT_EQ(all.find("$GPRMC,70\n"), std::string::npos);
  EXPECT_EQ(all.substr(0, 11), "\n$GPRMC,71\n");
  EXPECT_EQ(all.substr(all.size() - 11), "\n$GPRMC,119");
  // "Pause" pressed: the bit goes off, and opening the console again keeps it off.
  wxToggleButton *pause = wxDynamicCast(t->FindWindow(ID_TERM_PAUSE), wxToggleButton);
  pause->SetValue(true);
  wxCommandEvent ev(wxEVT_TOGGLEBUTTON, ID_TERM_PAUSE);
  t->GetEventHandler()->ProcessEvent(ev);
  EXPECT_FALSE(nmeaGetNF(&nmea) & NMEA_NF_CONSOLE);
  t->SetNMEA(true);
  EXPECT_FALSE(nmeaGetNF(&nmea) & NMEA_NF_CONSOLE);
  pause->SetValue(false);
  t->GetEventHandler()->ProcessEvent(ev);
  EXPECT_TRUE(nmeaGetNF(&nmea) & NMEA_NF_CONSOLE);
  // A port added later is offered once the console is shown again.
  AddRecorder("B");
  t->ToolShow(false);
  t->ToolShow(true);
  wxChoice *ports = wxDynamicCast(t->FindWindow(ID_TERM_PORT), wxChoice);
  EXPECT_EQ(ports->GetCount(), 3u);
  EXPECT_EQ(std::string(ports->GetString(2).utf8_str()), "B");
  // Closing clears the bit. Without a window manager the toolkit may take the late map of the
  // window shown just above for a show: closed again until it stays hidden.
  ASSERT_TRUE(PumpUntil([&] {
    if (t->IsShown()) t->Close();
    Pump();
    return !t->IsShown();
  }));
  EXPECT_FALSE(nmeaGetNF(&nmea) & NMEA_NF_CONSOLE);
  EXPECT_FALSE(t->IsShown());
}
