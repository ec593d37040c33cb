// The main window on a real display: commands reaching their handlers, status bar fields,
// on-chart overlays, the busy state, wait cursor and the preferences and waypoint operations.
#include <gtest/gtest.h>

#include "ui/toolframe.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "base/bv.h"
#include "base/emq.h"
#include "base/log.h"
#include "routes/navroute.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "gps/nmeaconf.h"
#include "gps/shipcom.h"
#include "poi/poi.h"
#include "ui/aboutlicense.h"
#include "ui/infoframe.h"
#include "ui/poimgr.h"
#include "routes/rwpdraw.h"
#include "routes/rwpedit.h"
#include "ui/wptedit.h"
#include "ui/prefdialog.h"
#include "support/toolstub.h"
#include "ui/aislist.h"
#include "ui/routemgr.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "tides/tidemgr.h"
#include "ui/tidemgr.h"
#include "ui/alarmframe.h"
#include "ui/commterm.h"
#include "ui/gribmanager.h"
#include "uirules/cmdtable.h"
#include "ui/dialpane.h"
#include "ui/euladialog.h"
#include "ui/fileprogress.h"
#include "ui/mapbubble.h"
#include "ui/mapview.h"
#include "uirules/settings.h"
#include "ui/spinner.h"
#include "uirules/statustext.h"
#include "ui/wxmisc.h"
#include "uirules/zoom.h"
#include "tests/ui/demowin.h"
#include "support/testutil.h"

#define WXRIG_PROGRAM "test_ui_mainframe"
#include "tests/ui/wxrig.h"

namespace {

// Draws the routes, waypoints and the mark over the view's surface, as the next frame does, so
// that their pixel positions are those of the present projection.
void DrawRoutes(view_st *view, rtwpmgr_st *mgr) {
  ASSERT_NE(view->surface, nullptr);
  S57ViewSetEnvelope(view);
  view->cr = cairo_create(view->surface);
  EXPECT_EQ(RWPMgrDraw(mgr, view), 0);
  cairo_destroy(view->cr);
  view->cr = nullptr;
}

// A main window whose start-up did not run: the records exist zero-filled, the settings hold
// their defaults, the canvas is 800 x 600.
class MainFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    assertions.clear();
    f = WxrigMainWindow();
    f->initSpinner();
    // The About dialog closes at once instead of waiting for the user.
    aboutDialog::modalHook = [](aboutDialog *dlg) {
      dlg->doClose();
      return 0;
    };
    CmdTraceClear(&cmdTrace);
  }
  void TearDown() override {
    if (!started) return;
    if (f) {
      f->shipLoop = nullptr;
      f->Destroy();
    }
    Pump();
    EXPECT_TRUE(assertions.empty()) << assertions[0];
  }
  void Pump() { WxrigPump(); }
  void Post(int id, long integer = 0, void *data = nullptr) {
    wxCommandEvent ev(wxEVT_MENU, id);
    ev.SetInt((int)integer);
    ev.SetClientData(data);
    wxPostEvent(f, ev);
  }
  wxString Field(int n) { return f->statusBar ? f->statusBar->GetStatusText(n) : wxString("<none>"); }
  mapBubble *B(int id) { return mapBubble::GetBubble(id, nullptr, nullptr, false, 0); }
  mapViewFrame *f = nullptr;
};

// Every id of the command table, as the menus, keys, buttons and callbacks post it.
namespace {

// Answers every message box at once and keeps its text.
class messageCatcher : public wxModalDialogHook {
 public:
  std::vector<std::string> texts;

 protected:
  int Enter(wxDialog *dialog) override {
    wxMessageDialog *m = wxDynamicCast(dialog, wxMessageDialog);
    if (!m) return wxID_NONE;
    texts.push_back(std::string((m->GetTitle() + "|" + m->GetMessage()).utf8_str()));
    return wxID_OK;
  }
};

}  // namespace

TEST_F(MainFrame, EveryCommandReachesItsHandler) {
  NEED_DISPLAY();
  std::vector<int> ids;
  for (int id = 101; id <= 241; id++)
    if (id != 103 && id != 170) ids.push_back(id);
  ids.push_back(5014);
  f->values.menuFlags |= 0x40;  // the tide disclaimer was accepted: no modal dialog waits
  prefDialog::runHook = [](prefDialog *) { return (int)wxID_CANCEL; };  // nor the preferences
  messageCatcher messages;  // nor a message box (the user guide without an address says so)
  messages.Register();
  int before = 0;
  for (int id : ids) {
    Post(id, id == 199 ? 7 : 0);
    Pump();
    int h = -1, got = -1;
    long v = -1;
    ASSERT_GT(cmdTrace.count, before) << "id " << id << " reached no handler";
    // The handler noted it; commands it posts in turn come after it.
    bool found = false;
    for (int back = 0; CmdTraceGet(&cmdTrace, back, &h, &got, &v) == 0 && back < cmdTrace.count - before; back++)
      if (got == id) {
        found = true;
        EXPECT_EQ(h, CmdHandlerOf(id)) << "id " << id << " reached " << CmdHandlerName(h);
        if (id == 199) {
          EXPECT_EQ(v, 7);
        }
      }
    EXPECT_TRUE(found) << "id " << id;
    before = cmdTrace.count;
  }
  // The NMEA event is its own event type.
  commEvent ev(wxEVT_COMM_EVENT, ID_COMM_EVENT);
  wxPostEvent(f, ev);
  Pump();
  int h, id;
  ASSERT_EQ(CmdTraceGet(&cmdTrace, 0, &h, &id, nullptr), 0);
  EXPECT_EQ(h, CMD_H_NMEAMSG);
  EXPECT_EQ(id, 170);
  // Quit, on a window whose start-up never ran, closes it.
  Post(ID_QUIT);
  Pump();
  ASSERT_EQ(CmdTraceGet(&cmdTrace, 0, &h, &id, nullptr), 0);
  EXPECT_EQ(h, CMD_H_QUIT);
  f = nullptr;
  prefDialog::runHook = nullptr;
}

// The close box asks first: No keeps the window shown and running, Yes runs the Quit command.
TEST_F(MainFrame, CloseBoxAsksNoKeepsTheWindowYesQuits) {
  NEED_DISPLAY();
  static std::vector<std::string> asked;
  static int answer;
  asked.clear();
  mxToolMessageHook = [](const wxString &text, const wxString &, long style) {
    EXPECT_TRUE(style & wxYES_NO);
    asked.push_back(text.ToStdString());
    return answer;
  };
  auto quits = [] {
    int h = -1, id = -1;
    long v = 0;
    for (int back = 0; CmdTraceGet(&cmdTrace, back, &h, &id, &v) == 0; back++)
      if (h == CMD_H_QUIT) return true;
    return false;
  };
  answer = wxNO;
  EXPECT_FALSE(f->Close());
  Pump();
  EXPECT_EQ(asked, std::vector<std::string>{"Quit Nautiva?"});
  EXPECT_TRUE(f->IsShown());
  EXPECT_FALSE(quits());
  EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(f));
  answer = wxYES;
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(quits());
  // A start-up that never finished has nothing to save: Quit only ends the window.
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(f) || f->IsBeingDeleted());
  mxToolMessageHook = nullptr;
  Pump();
  f = nullptr;
}

// The settings file follows the changes a few checks (seconds) after they stop, at the latest
// after a while however they go on; an idle program writes nothing; a failed save is told once.
TEST_F(MainFrame, SettingsAreSavedShortlyAfterEachChange) {
  NEED_DISPLAY();
  nvtest::TempDir dir;
  std::string path = dir.file("nautiva.xml");
  f->settingsPath = strdup(path.c_str());
  settings_file_st &sf = f->settings;
  sf.path = f->settingsPath;
  sf.conf = f->conf;
  sf.grid = f->grid;
  sf.values = &f->values;
  for (int i = 0; i < WD_COUNT; i++) sf.windows[i] = &f->windowData[i];
  ASSERT_EQ(SettingsLoad(&sf), -12);
  f->initDone = true;
  static std::vector<std::string> told;
  told.clear();
  void (*oldBox)(const char *) = mapSaveErrorBox;
  mapSaveErrorBox = [](const char *text) { told.push_back(text); };
  auto inode = [&] {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_ino : 0L;
  };
  // Checks until the file holds want (or n checks); how many it took.
  auto checksUntil = [&](const char *want, int n) {
    for (int i = 1; i <= n; i++) {
      f->settingsAutosave();
      std::string text;
      if (nvtest::ReadFile(path, &text) && text.find(want) != std::string::npos) return i;
    }
    return -1;
  };
  // No file yet: written once the settings held still.
  EXPECT_EQ(checksUntil("<CNautiva>", 30), SETTINGS_AUTOSAVE_QUIET + 1);
  long ino = inode();
  for (int i = 0; i < 3 * SETTINGS_AUTOSAVE_MOST; i++) f->settingsAutosave();
  EXPECT_EQ(inode(), ino) << "an idle program wrote the file again";
  // A preference changed once.
  f->conf->depth_unit = 1;
  EXPECT_EQ(checksUntil("DU=\"1\"", 30), SETTINGS_AUTOSAVE_QUIET + 1);
  // Changes at every check: saved at the latest after SETTINGS_AUTOSAVE_MOST checks.
  int n = 0;
  for (; n < 3 * SETTINGS_AUTOSAVE_MOST; n++) {
    f->conf->depth_contour = 2.0 + n;
    f->settingsAutosave();
    char want[64];
    snprintf(want, sizeof want, "<DC value=\"%f\"", f->conf->depth_contour);
    std::string text;
    nvtest::ReadFile(path, &text);
    if (text.find(want) != std::string::npos) break;
  }
  EXPECT_EQ(n + 1, SETTINGS_AUTOSAVE_MOST);
  // The temporary name taken by a folder: every save fails, the old file stays, told once.
  for (int i = 0; i < 5; i++) f->settingsAutosave();
  std::string before;
  ASSERT_TRUE(nvtest::ReadFile(path, &before));
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  f->conf->depth_unit = 2;
  for (int i = 0; i < 4 * SETTINGS_AUTOSAVE_MOST; i++) f->settingsAutosave();
  Pump();
  std::string after;
  ASSERT_TRUE(nvtest::ReadFile(path, &after));
  EXPECT_EQ(after, before);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("Settings could not be saved"), std::string::npos) << told[0];
  // Writable again: the next try saves; a later failure is told again.
  rmdir((path + ".tmp").c_str());
  EXPECT_GT(checksUntil("DU=\"2\"", SETTINGS_AUTOSAVE_MOST + 1), 0);
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  f->conf->depth_unit = 0;
  for (int i = 0; i < 2 * SETTINGS_AUTOSAVE_MOST; i++) f->settingsAutosave();
  Pump();
  EXPECT_EQ(told.size(), 2u);
  rmdir((path + ".tmp").c_str());
  // At the next start a leftover temporary file goes; a folder in its place stays.
  ASSERT_TRUE(nvtest::WriteFile(path + ".tmp", "<CMeridel><CNa"));
  EXPECT_EQ(SettingsRemoveLeftover(path.c_str()), 1);
  EXPECT_FALSE(nvtest::FileExists(path + ".tmp"));
  EXPECT_EQ(SettingsRemoveLeftover(path.c_str()), 0);
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  EXPECT_EQ(SettingsRemoveLeftover(path.c_str()), -16);
  rmdir((path + ".tmp").c_str());
  mapSaveErrorBox = oldBox;
  f->initDone = false;
}

TEST_F(MainFrame, InertIdsChangeNothing) {
  NEED_DISPLAY();
  for (int id : {137, 140, 147, 163, 164, 220, 225}) {
    uint32_t ui = f->tick.uiState, vs = f->tick.viewState;
    int zoom = f->values.zoomIndex, pal = f->conf->palette_index;
    bool full = f->fullScreen;
    int n = cmdTrace.count;
    Post(id);
    Pump();
    EXPECT_EQ(cmdTrace.count, n + 1) << id;
    EXPECT_EQ(f->tick.uiState, ui) << id;
    EXPECT_EQ(f->tick.viewState, vs) << id;
    EXPECT_EQ(f->values.zoomIndex, zoom) << id;
    EXPECT_EQ(f->conf->palette_index, pal) << id;
    EXPECT_EQ(f->fullScreen, full) << id;
  }
}

TEST_F(MainFrame, FullScreenCommandWithoutMenuItemRaisesNoAssertion) {
  NEED_DISPLAY();
  // A menu bar that holds other items but none for command 154.
  wxMenuBar *bar = new wxMenuBar();
  wxMenu *menu = new wxMenu();
  menu->AppendCheckItem(ID_COURSE_UP, "Course Up");
  bar->Append(menu, "Ship");
  f->SetMenuBar(bar);
  Post(ID_FULL_SCREEN, 1);
  Post(ID_FULL_SCREEN, 0);
  Pump();
  EXPECT_TRUE(assertions.empty()) << (assertions.empty() ? "" : assertions[0]);
  int h;
  ASSERT_EQ(CmdTraceGet(&cmdTrace, 0, &h, nullptr, nullptr), 0);
  EXPECT_EQ(h, CMD_H_FULLSCREEN);
  // Without any menu bar as well.
  f->SetMenuBar(nullptr);
  delete bar;
  Post(ID_FULL_SCREEN, 1);
  Pump();
  EXPECT_TRUE(assertions.empty());
}

struct MenuOpen {
  int number, x, y;
};
std::vector<MenuOpen> opened;
void RecordMenu(mapViewFrame *, int number, int x, int y) { opened.push_back({number, x, y}); }

TEST_F(MainFrame, TouchMenusOpenAtTheButtonOrAtThePointer) {
  NEED_DISPLAY();
  f->touchMenuHook = RecordMenu;
  f->lastPointer = wxPoint(33, 44);
  struct {
    int id, number;
  } cases[] = {{108, 1}, {109, 3}, {110, 2}, {111, 5}, {112, 6}, {113, 7}, {114, 4}};
  int centre[2] = {500, 20};
  for (auto &c : cases) {
    opened.clear();
    Post(c.id);
    Pump();
    ASSERT_EQ(opened.size(), 1u) << c.id;
    EXPECT_EQ(opened[0].number, c.number);
    EXPECT_EQ(opened[0].x, 33);
    EXPECT_EQ(opened[0].y, 44);
    opened.clear();
    Post(c.id, 0, centre);
    Pump();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].number, c.number);
    EXPECT_EQ(opened[0].x, 500);
    EXPECT_EQ(opened[0].y, 20);
  }
  // The right mouse button posts 110 without a position: the menu opens at the press.
  opened.clear();
  wxMouseEvent right(wxEVT_RIGHT_DOWN);
  right.m_x = 120;
  right.m_y = 130;
  f->canvas->GetEventHandler()->ProcessEvent(right);
  Pump();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].number, 2);
  EXPECT_EQ(opened[0].x, 120);
  EXPECT_EQ(opened[0].y, 130);
}

TEST_F(MainFrame, PostedCommandsRunInTheOrderPosted) {
  NEED_DISPLAY();
  Post(ID_COURSE_UP, 0);  // course up off: posts north up, then follow the ship
  Post(ID_ZOOM_IN);
  Pump();
  std::vector<int> order;
  for (int back = cmdTrace.count - 1; back >= 0; back--) {
    int id;
    if (CmdTraceGet(&cmdTrace, back, nullptr, &id, nullptr) == 0) order.push_back(id);
  }
  EXPECT_EQ(order, (std::vector<int>{176, 115, 150, 177}));
}

TEST_F(MainFrame, StatusBarFieldsForScalesAndOrientations) {
  NEED_DISPLAY();
  EXPECT_EQ(f->statusBar, nullptr);
  f->conf->chart_flags |= CONF_CF_HIDE_SCALE;
  f->updateStatusBar();
  ASSERT_NE(f->statusBar, nullptr);
  EXPECT_EQ(f->GetStatusBar(), f->statusBar);
  EXPECT_EQ(f->statusBar->GetFieldsCount(), 6);
  EXPECT_EQ(f->statusBar->GetStatusWidth(0), 0);
  EXPECT_EQ(Field(4), " North Up");
  EXPECT_EQ(Field(5), "");
  struct {
    int scale;
    const char *text;
  } scales[] = {{8000, " 1:8000 (harbor)"}, {64000, " 1:64000 (approach)"}, {4000000, " 1:4000000 ("}};
  for (auto &s : scales) {
    f->grid->scale = s.scale;
    f->setStatusScale();
    EXPECT_TRUE(Field(3).StartsWith(s.text)) << Field(3);
  }
  struct {
    double rotation;
    const char *text;
  } courses[] = {{0, " North Up"}, {30, " Course 30\xc2\xb0 Up"}, {275, " Course 275\xc2\xb0 Up"}};
  for (auto &c : courses) {
    f->grid->rotation = c.rotation;
    f->setStatusCourse();
    EXPECT_EQ(Field(4), wxString::FromUTF8(c.text));
  }
  f->setStatusText("Loading charts", false);
  EXPECT_EQ(Field(5), "Loading charts");
  // Overlay on: the bar goes away but stays for the next showing.
  wxStatusBar *kept = f->statusBar;
  f->conf->chart_flags &= ~CONF_CF_HIDE_SCALE;
  f->updateStatusBar();
  EXPECT_EQ(f->GetStatusBar(), nullptr);
  EXPECT_EQ(f->statusBar, kept);
  f->grid->rotation = 90;
  f->setStatusCourse();  // no bar: nothing written
  f->conf->chart_flags |= CONF_CF_HIDE_SCALE;
  f->updateStatusBar();
  EXPECT_EQ(f->statusBar, kept);
  EXPECT_EQ(Field(4), wxString::FromUTF8(" Course 275\xc2\xb0 Up"));
}

TEST_F(MainFrame, BusyStateShowsWorkingAndReady) {
  NEED_DISPLAY();
  f->conf->chart_flags |= CONF_CF_HIDE_SCALE;
  f->updateStatusBar();
  ASSERT_NE(f->spinner, nullptr);
  EXPECT_EQ(f->spinner->diameter, 144);
  EXPECT_EQ(f->spinner->box, 154);
  EXPECT_EQ(f->spinner->count, 10);
  // Not busy before: "Ready" is still written.
  f->setStatusText("x", false);
  f->setBusy(false);
  EXPECT_EQ(Field(5), "Ready");
  f->setBusy(true);
  EXPECT_TRUE(f->busy);
  EXPECT_TRUE(f->mapBusyTimer->IsRunning());
  EXPECT_EQ(f->mapBusyTimer->GetInterval(), 100);
  EXPECT_EQ(Field(5), "Working...");
  EXPECT_EQ(f->cursorId, (int)wxCURSOR_WATCH);
  f->setBusy(true);  // not counted
  f->setBusy(false);
  EXPECT_FALSE(f->busy);
  EXPECT_FALSE(f->mapBusyTimer->IsRunning());
  EXPECT_EQ(Field(5), "Ready");
  EXPECT_EQ(f->cursorId, -1);
  EXPECT_EQ(f->cursorDepth, 0);
}

TEST_F(MainFrame, WaitCursorRunsOneIdAtATime) {
  NEED_DISPLAY();
  f->StartCursor(wxCURSOR_WATCH);
  EXPECT_EQ(f->cursorId, (int)wxCURSOR_WATCH);
  EXPECT_EQ(f->cursorDepth, 1);
  EXPECT_TRUE(wxIsBusy());
  f->StartCursor(wxCURSOR_HAND);  // a second id keeps the first
  EXPECT_EQ(f->cursorId, (int)wxCURSOR_WATCH);
  EXPECT_EQ(f->cursorDepth, 1);
  f->ClearCursor(wxCURSOR_HAND);  // not the active one: nothing
  EXPECT_EQ(f->cursorId, (int)wxCURSOR_WATCH);
  f->StartCursor(-1);  // re-apply: the same id, one level
  EXPECT_EQ(f->cursorId, (int)wxCURSOR_WATCH);
  EXPECT_EQ(f->cursorDepth, 1);
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  f->canvas->GetEventHandler()->ProcessEvent(enter);
  EXPECT_EQ(f->cursorDepth, 1);
  f->ClearCursor(-1);
  EXPECT_EQ(f->cursorId, -1);
  EXPECT_EQ(f->cursorDepth, 0);
  EXPECT_FALSE(wxIsBusy());
  f->StartCursor(-1);  // nothing active: nothing
  EXPECT_EQ(f->cursorId, -1);
  f->ClearCursor(-1);
  EXPECT_EQ(f->cursorDepth, 0);
}

TEST_F(MainFrame, InformationLabelsAndZoomStackLayout) {
  NEED_DISPLAY();
  f->createUiOvl();
  f->updateInfoOvl();
  int m = OvlRound(OvlInfoWidth(800, 600, false) * 0.05);  // 6
  mapBubble *b1 = B(1), *b2 = B(2), *b3 = B(3), *b4 = B(4);
  ASSERT_TRUE(b1 && b2 && b3 && b4);
  EXPECT_TRUE(b1->shown);
  EXPECT_TRUE(b2->shown);
  EXPECT_FALSE(b3->shown);
  EXPECT_FALSE(b4->shown);
  EXPECT_EQ(b1->x, m);
  EXPECT_EQ(b1->y, m);
  EXPECT_EQ(b2->x, m);
  EXPECT_EQ(b2->y, m + OvlRound(1.2 * b1->height + 1));
  int top = m + OvlRound(2.4 * b1->height + 2);
  // The zoom stack: plus, twenty slices from the most detailed scale down, minus; no gaps.
  mapBubble *plus = B(6), *minus = B(5);
  ASSERT_TRUE(plus && minus);
  EXPECT_EQ(plus->x, m);
  EXPECT_EQ(plus->y, top + 2 * m);
  EXPECT_EQ(plus->width, 30);
  EXPECT_EQ(plus->height, 24);
  int y = plus->y + plus->height;
  for (int id = 10; id <= 29; id++) {
    ASSERT_NE(B(id), nullptr) << id;
    EXPECT_EQ(B(id)->y, y) << id;
    EXPECT_EQ(B(id)->height, 9) << id;
    EXPECT_EQ(B(id)->command, ID_ZOOM_LEVEL + id - 10);
    EXPECT_TRUE(B(id)->shown);
    y += B(id)->height;
  }
  EXPECT_EQ(minus->y, y);
  EXPECT_EQ(plus->command, ID_ZOOM_IN);
  EXPECT_EQ(minus->command, ID_ZOOM_OUT);
  // Zoom index 19 presses the lowest slice only.
  f->values.zoomIndex = 19;
  f->updateZoomOvlLevel();
  EXPECT_TRUE(B(29)->isDown());
  f->values.zoomIndex = 3;
  f->updateZoomOvlLevel();
  EXPECT_TRUE(B(13)->isDown());
  EXPECT_FALSE(B(29)->isDown());
  // With the ship shown the labels widen and carry distance and bearing.
  f->tick.viewState |= VS_STATUS;
  int narrow = b1->width;
  f->updateInfoOvl();
  EXPECT_TRUE(b3->shown);
  EXPECT_TRUE(b4->shown);
  EXPECT_GT(b1->width, narrow);
  EXPECT_EQ(b4->x, m);
  EXPECT_EQ(b3->x + b3->width, OvlRound(1.05 * b1->width));
  EXPECT_EQ(plus->y, m + OvlRound(3.6 * b1->height + 3) + 2 * m);
  // Information overlay off: labels hidden, the zoom stack at the top.
  f->conf->chart_flags |= CONF_CF_HIDE_SCALE;
  f->updateInfoOvl();
  for (int id = 1; id <= 4; id++) EXPECT_FALSE(B(id)->shown) << id;
  EXPECT_EQ(plus->y, OvlMargin(800, 600) * 3);
  // Touch overlay off: zoom control and touch buttons hidden.
  f->conf->chart_flags |= CONF_CF_NO_BUTTONS;
  f->updateInfoOvl();
  EXPECT_FALSE(plus->shown);
  EXPECT_FALSE(B(10)->shown);
  EXPECT_FALSE(B(32)->shown);
}

TEST_F(MainFrame, TouchButtonColumnAndSetCycle) {
  NEED_DISPLAY();
  f->createUiOvl();
  EXPECT_EQ(B(43), nullptr);
  int m = OvlMargin(800, 600), s = OvlUiButton(800, 600);
  mapBubble *b32 = B(32);
  ASSERT_NE(b32, nullptr);
  EXPECT_TRUE(b32->shown);
  EXPECT_EQ(b32->x, 800 - m - s);
  EXPECT_EQ(b32->y, m);
  EXPECT_EQ(b32->width, s);
  EXPECT_EQ(B(33)->y, B(40)->y);  // both sets in the same places
  EXPECT_EQ(B(34)->y, B(33)->y + m + B(33)->height);
  EXPECT_TRUE(B(44)->isDisabled());
  EXPECT_TRUE(B(45)->isDisabled());
  struct {
    uint32_t bits;
    bool edit, nav;
  } steps[] = {{0x1, true, false}, {0x2, false, true}, {0x0, false, false}, {0x1, true, false}};
  B(33)->setDown(true);  // waypoint edit mode on
  for (auto &st : steps) {
    Post(ID_UI_BUTTONS);
    Pump();
    EXPECT_EQ(f->tick.uiState & 0x3u, st.bits);
    for (int id = 33; id <= 39; id++) EXPECT_EQ(B(id)->shown, st.edit) << id;
    for (int id = 40; id <= 45; id++)
      if (B(id)) {
        EXPECT_EQ(B(id)->shown, st.nav) << id;
      }
    if (st.bits == 0x2) {
      EXPECT_FALSE(B(33)->isDown());  // leaving the edit set left the mode
    }
  }
  // The GRIB bar: a row of four near the bottom, the time label four buttons wide.
  int g = (int)(0.8 * s);
  EXPECT_EQ(B(46)->y, 600 - 5 * m - g);
  EXPECT_EQ(B(47)->width, 4 * s);
  EXPECT_EQ(B(47)->x, B(46)->x + B(46)->width + m);
  f->showGRIBOvl(true);
  for (int id = 46; id <= 49; id++) EXPECT_TRUE(B(id)->shown);
  f->showGRIBOvl(false);
  f->conf->chart_flags |= CONF_CF_NO_BUTTONS;
  f->showGRIBOvl(true);
  for (int id = 46; id <= 49; id++) EXPECT_FALSE(B(id)->shown);
}

TEST_F(MainFrame, AnchorAndMobButtonsFollowTheShip) {
  NEED_DISPLAY();
  f->createUiOvl();
  ship_loop_st loop;
  memset(&loop, 0, sizeof loop);
  f->shipLoop = &loop;
  struct {
    int32_t flags;
    bool enabled, down;
    int command;
    bool valid;
  } steps[] = {
      {0x1000, false, false, ID_ANCHOR_SET, false},             // loop off: disabled
      {0x10000 | 0x1000, true, true, ID_ANCHOR_CLEAR, true},    // valid with the alarm set
      {0x10000, true, false, ID_ANCHOR_SET, true},              // alarm cleared
      {0x10000 | 0x1000, true, true, ID_ANCHOR_CLEAR, true},
      {0x10000 | 0x1000 | 0x100, false, false, ID_ANCHOR_CLEAR, false},  // data lost: disabled, up
  };
  for (auto &st : steps) {
    loop.flags = st.flags;
    f->updateUiOnShip();
    EXPECT_EQ(!B(44)->isDisabled(), st.enabled) << std::hex << st.flags;
    EXPECT_EQ(B(44)->isDown(), st.down) << std::hex << st.flags;
    EXPECT_EQ(B(44)->command, st.command) << std::hex << st.flags;
    EXPECT_EQ((f->tick.uiState & 0x1000u) != 0, st.down);
    EXPECT_EQ((f->tick.uiState & 0x100000u) != 0, st.valid);
    EXPECT_EQ(!B(45)->isDisabled(), st.enabled);
    EXPECT_EQ(B(45)->command, ID_MOB);
  }
}

TEST_F(MainFrame, PreferencesCancelOkAndTouchMark) {
  NEED_DISPLAY();
  f->values.menuFlags = 0x1000;
  f->updateTouchPixels();
  EXPECT_EQ(f->conf->touch_1, 12);
  RWPMgrInit(f->rwpMgr, f->conf);
  f->rwpMgr->mark_flags |= RWP_MARK_SET;
  conf_st before = *f->conf;
  // The real dialog, answered for the user: Cancel first.
  static int shown;
  static int answer;
  static int newDepth;
  shown = 0;
  answer = wxID_CANCEL;
  prefDialog::runHook = [](prefDialog *d) {
    shown++;
    if (answer == wxID_OK) {
      pref_ui_st ui = d->ui;
      d->ReadControls(&ui);
      ui.value[PrefsControlIndex(10008)] = newDepth == 1 ? 1 : 0;  // "Depth:"
      ui.value[PrefsControlIndex(10075)] = 0;                     // "Touchcreen controls" off
      EXPECT_EQ(PrefsOk(&ui, &d->values), 0);
    }
    return answer;
  };
  Post(ID_PREFS);
  Pump();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(memcmp(&before, f->conf, sizeof before), 0);
  // OK with touch controls off and the depth unit changed.
  newDepth = f->conf->depth_unit == 1 ? 2 : 1;
  answer = wxID_OK;
  Post(ID_PREFS);
  Pump();
  prefDialog::runHook = nullptr;
  pref_values_st edited;
  edited.conf.depth_unit = newDepth;
  EXPECT_EQ(f->conf->depth_unit, edited.conf.depth_unit);
  EXPECT_EQ(f->nmeaConf->DU, edited.conf.depth_unit);  // units copied to the instrument link
  EXPECT_EQ(f->values.menuFlags, 0u);
  int32_t tol[5] = {f->conf->touch_1, f->conf->touch_2, f->conf->touch_3, f->conf->touch_4, f->conf->touch_5};
  EXPECT_EQ(std::vector<int32_t>(tol, tol + 5), (std::vector<int32_t>{10, 15, 10, 15, 10}));
  EXPECT_EQ(f->rwpMgr->mark_flags & RWP_MARK_SET, 0u);
  RWPMgrFree(f->rwpMgr);
}

TEST_F(MainFrame, InformationWindowAboutAndWaypoints) {
  NEED_DISPLAY();
  f->lastPress = wxPoint(210, 220);
  EXPECT_EQ(ToolRegFind(ID_WIN_INFO), nullptr);
  f->DoPointInfo();  // no window: nothing
  EXPECT_EQ(ToolRegFind(ID_WIN_INFO), nullptr);
  Post(ID_INFO_WINDOW);
  Pump();
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->IsShown());
  EXPECT_EQ(info->GetParent(), f);
  int about = aboutDialog::opened;
  static wxString aboutTitle;
  aboutDialog::modalHook = [](aboutDialog *dlg) {
    aboutTitle = dlg->GetTitle();
    dlg->doClose();
    return 0;
  };
  Post(ID_ABOUT);
  Pump();
  EXPECT_EQ(aboutDialog::opened, about + 1);
  EXPECT_EQ(aboutTitle, "About Nautiva KT");
  EXPECT_EQ(wxWindow::FindWindowById(ID_WIN_ABOUT), nullptr) << "the dialog ends itself";
  // Waypoint at the ship: not while the position is lost, made with the flag symbol otherwise.
  RWPMgrInit(f->rwpMgr, f->conf);
  ship_loop_st loop;
  memset(&loop, 0, sizeof loop);
  loop.drawn.lon = -70.5;
  loop.drawn.lat = 41.25;
  f->shipLoop = &loop;
  struct {
    int32_t flags;
    int made;
  } cases[] = {{0, 0}, {0x10000 | 0x100, 0}, {0x10000, 1}};
  for (auto &c : cases) {
    loop.flags = c.flags;
    int nw0 = 0, nr, nt;
    RWPMgrGetCounts(f->rwpMgr, &nw0, &nr, &nt);
    Post(ID_WPT_AT_SHIP);
    Pump();
    int nw = 0;
    RWPMgrGetCounts(f->rwpMgr, &nw, &nr, &nt);
    EXPECT_EQ(nw - nw0, c.made) << std::hex << c.flags;
  }
  wpoint_st *w = f->rwpMgr->cur_wpt;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->icon, 123);
  static int edits;
  static wpoint_st *shown;
  edits = 0;
  shown = nullptr;
  WptEditModalHook = [](WptEdit *dlg) {
    edits++;
    shown = dlg->waypoint();
    return (int)wxID_CANCEL;
  };
  f->DoEditWaypoint(nullptr);
  EXPECT_EQ(edits, 0);
  f->DoEditWaypoint(w);
  WptEditModalHook = nullptr;
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(shown, w);
  EXPECT_TRUE(f->tick.viewState & VS_USER_MOVED);
  f->shipLoop = nullptr;
  RWPMgrFree(f->rwpMgr);
}


// Two hand-made sources whose POIs share an id; each POI has an "Info" page (phone) and a
// "Harbour" page (berths).
struct PoiSources {
  conf_st conf;
  poi_schema_attr_st attrs[3];
  int32_t info_ids[1] = {1}, harbour_ids[1] = {2};
  poi_oc_subgroup_st subs[2];
  poi_oc_group_st groups[2];
  poi_oc_st oc;
  poi_source src[2];
  poi_source *slots[2];
  poi_attr_st values[2][2];
  poi_record_st recs[2];
  poi_st poi[2];
  poi_mgr_st mgr;

  PoiSources() {
    memset(this, 0, sizeof *this);
    info_ids[0] = 1;
    harbour_ids[0] = 2;
    attrs[1] = {1, 0, (char *)"phone", (char *)"Phone", nullptr, nullptr, nullptr, POI_AT_STR, 0, 0, 0, 0, {0, 0, 0}, 0, nullptr, 0};
    attrs[2] = {2, 0, (char *)"berths", (char *)"Berths", nullptr, nullptr, nullptr, POI_AT_STR, 0, 0, 0, 0, {0, 0, 0}, 0, nullptr, 0};
    subs[0] = {(char *)"Contact", info_ids, 1, 0};
    subs[1] = {(char *)"Moorings", harbour_ids, 1, 0};
    groups[0] = {(char *)"Info", nullptr, &subs[0], 1};
    groups[1] = {(char *)"Harbour", nullptr, &subs[1], 1};
    oc.name = (char *)"marina";
    oc.groups = groups;
    oc.group_count = 2;
    static const char *names[2] = {"Alpha Bay", "Beta Cove"}, *phones[2] = {"555 0100", "555 0200"},
                      *berths[2] = {"40 berths", "12 berths"};
    for (int i = 0; i < 2; i++) {
      src[i].name = (char *)(i ? "b" : "a");
      src[i].attrs = attrs;
      src[i].attr_count = 3;
      src[i].ocs = &oc;
      src[i].oc_count = 1;
      slots[i] = &src[i];
      values[i][0] = {1, POI_AT_STR, {(char *)phones[i]}, 0};
      values[i][1] = {2, POI_AT_STR, {(char *)berths[i]}, 0};
      recs[i] = {0, 0, values[i], 2};
      poi[i].name = (char *)names[i];
      poi[i].id = 7;  // ids are counted per source
      poi[i].source = (int16_t)i;
      poi[i].type = 0x010100;
      poi[i].records = &recs[i];
      poi[i].record_count = 1;
    }
    mgr.conf = &conf;
    mgr.sources = slots;
    mgr.source_count = 2;
  }
};

// The "POI" tab shows the pages of the main window's current POI, follows a change of the current
// POI (also to another source's POI of the same id), turns pages by their tab links, and shows the
// blank page when no POI is current.
TEST_F(MainFrame, InformationWindowShowsTheCurrentPoisPages) {
  NEED_DISPLAY();
  PoiSources p;
  f->poiMgr = &p.mgr;
  Post(ID_INFO_WINDOW);
  Pump();
  infoFrame *info = dynamic_cast<infoFrame *>(ToolRegFind(ID_WIN_INFO));
  ASSERT_NE(info, nullptr);
  wxHtmlWindow *html = wxDynamicCast(info->FindWindow(ID_IF_POIHTML), wxHtmlWindow);
  ASSERT_NE(html, nullptr);
  auto shown = [&] { return std::string(html->ToText().utf8_str()); };
  auto follow = [&](const char *href) {
    wxHtmlLinkInfo link(href);
    wxHtmlLinkEvent ev(ID_IF_POIHTML, link);
    info->OnPOILink(ev);
  };
  struct {
    int current;  // -1: none
    bool force, keep;
    const char *link;  // followed after SetPOI; null: none
    const char *has, *lacks;
  } steps[] = {
      {0, false, false, nullptr, "Alpha Bay", "Beta Cove"},
      {0, false, false, nullptr, "555 0100", "40 berths"},   // the first page
      {0, false, false, "page1.html", "40 berths", "555 0100"},
      {0, false, false, nullptr, "40 berths", "555 0100"},   // the same POI: the page stays
      {0, true, true, nullptr, "40 berths", "555 0100"},     // reloaded, the page kept
      {0, false, false, "page9.html", "40 berths", "555 0100"},  // no such page: nothing changes
      {0, true, false, nullptr, "555 0100", "40 berths"},    // reloaded from the first page
      {1, false, false, nullptr, "Beta Cove", "Alpha Bay"},  // another source, the same id
      {-1, false, false, nullptr, "", "Beta Cove"},
  };
  int n = 0;
  for (auto &s : steps) {
    p.mgr.current = s.current >= 0 ? &p.poi[s.current] : nullptr;
    info->SetPOI(s.force, s.keep);
    if (s.link) follow(s.link);
    std::string text = shown();
    EXPECT_NE(text.find(s.has), std::string::npos) << "step " << n << ": " << text;
    EXPECT_EQ(text.find(s.lacks), std::string::npos) << "step " << n << ": " << text;
    n++;
  }
  f->poiMgr = nullptr;
}
}  // namespace

namespace {

// What the X server shows at the canvas point (x, y), as 0xRRGGBB; the toolkit's screen context
// does not read back what a paint drew, so the server's picture is taken as a screenshot would.
unsigned ScreenPixel(wxWindow *canvas, int x, int y, wxImage *keep = nullptr) {
  wxPoint p = canvas->ClientToScreen(wxPoint(0, 0));
  wxSize s = canvas->GetClientSize();
  char path[] = "/tmp/nv-shot-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0xffffffffu;
  close(fd);
  std::string cmd = "import -window root -crop " + std::to_string(s.GetWidth()) + "x" + std::to_string(s.GetHeight()) +
                    "+" + std::to_string(p.x) + "+" + std::to_string(p.y) + " png:" + path;
  wxImage img;
  if (system(cmd.c_str()) == 0) img.LoadFile(path, wxBITMAP_TYPE_PNG);
  unlink(path);
  if (!img.IsOk() || x >= img.GetWidth() || y >= img.GetHeight()) return 0xffffffffu;
  if (keep) *keep = img;
  return ((unsigned)img.GetRed(x, y) << 16) | ((unsigned)img.GetGreen(x, y) << 8) | img.GetBlue(x, y);
}

// The canvas shows a finished chart frame of one colour.
void FillScreenSurface(mapViewFrame *f, double r, double g, double b) {
  wxSize s = f->canvas->GetClientSize();
  f->clientWidth = s.GetWidth();
  f->clientHeight = s.GetHeight();
  if (f->screenSurface) cairo_surface_destroy(f->screenSurface);
  f->screenSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.GetWidth(), s.GetHeight());
  cairo_t *cr = cairo_create(f->screenSurface);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
}

unsigned Px(const wxImage &img, int x, int y) {
  if (!img.IsOk() || x >= img.GetWidth() || y >= img.GetHeight()) return 0xffffffffu;
  return ((unsigned)img.GetRed(x, y) << 16) | ((unsigned)img.GetGreen(x, y) << 8) | img.GetBlue(x, y);
}

TEST_F(MainFrame, SpinnerIsPaintedOverTheChartWhileBusy) {
  NEED_DISPLAY();
  // The pixels are read off the screen: no instrument or tool window left open by an earlier test
  // may lie over the chart.
  dialFrame::dialShow(false);
  for (toolWindow *w : std::vector<toolWindow *>(toolWindowLive())) w->ToolShow(false);
  Pump();
  FillScreenSurface(f, 0, 0.5, 0);
  f->drawView(false);
  Pump();
  wxSize s = f->canvas->GetClientSize();
  int cx = s.GetWidth() / 2, cy = s.GetHeight() / 2;
  int b = f->spinner->box, d = f->spinner->diameter;
  int bx = (s.GetWidth() - b) / 2, by = (s.GetHeight() - b) / 2;
  // The middle of an arc: 288 degrees clockwise from the +x axis (the top is a gap between arcs).
  int ax = bx + b / 2 + (int)lround(0.4 * d * cos(288 * M_PI / 180));
  int ay = by + b / 2 + (int)lround(0.4 * d * sin(288 * M_PI / 180));
  const unsigned green = 0x008000 & 0xf0f0f0;
  wxImage idle;
  for (int i = 0; i < 100; i++) {  // the chart reaches the screen once the toolkit painted it
    ScreenPixel(f->canvas, 0, 0, &idle);
    if ((Px(idle, cx, cy) & 0xf0f0f0) == green) break;
    Pump();
    wxMilliSleep(50);
  }
  EXPECT_EQ(Px(idle, cx, cy) & 0xf0f0f0, green);
  f->setBusy(true);
  Pump();
  wxImage shot1, shot2;
  // a slow (sanitized) program paints the spinner a little later, and the window may show
  // unpainted for a moment: read until the spinner shows over the chart, at most 5 s
  for (int i = 0; i < 100; i++) {
    ScreenPixel(f->canvas, 0, 0, &shot1);
    if ((Px(shot1, cx, cy) & 0xf0f0f0) != green && (Px(shot1, bx - 3, cy) & 0xf0f0f0) == green) break;
    Pump();
    wxMilliSleep(50);
  }
  const char *dir = getenv("NV_SHOT_DIR");
  if (dir) shot1.SaveFile(std::string(dir) + "/spinner.png", wxBITMAP_TYPE_PNG);
  // Inside the translucent square the chart is darkened; an arc differs again.
  EXPECT_NE(Px(shot1, cx, cy) & 0xf0f0f0, green);
  EXPECT_NE(Px(shot1, ax, ay), Px(shot1, cx, cy));
  // Outside the box the chart stays as it was.
  EXPECT_EQ(Px(shot1, bx - 3, cy) & 0xf0f0f0, green);
  // The timer draws the next frames: the arc's brightness changes while busy.
  bool changed = false;
  for (int i = 0; i < 4 && !changed; i++) {
    wxMilliSleep(130);
    Pump();
    ScreenPixel(f->canvas, 0, 0, &shot2);
    changed = Px(shot2, ax, ay) != Px(shot1, ax, ay);
  }
  EXPECT_TRUE(changed);
  f->setBusy(false);
  f->drawView(false);
  // The chart comes back once the toolkit has painted it: read the screen until then (at most 10 s).
  wxImage after;
  for (int i = 0; i < 200; i++) {
    Pump();
    ScreenPixel(f->canvas, 0, 0, &after);
    if ((Px(after, cx, cy) & 0xf0f0f0) == green) break;
    wxMilliSleep(50);
  }
  EXPECT_EQ(Px(after, cx, cy) & 0xf0f0f0, green);
}

}  // namespace

namespace {

// Presses a button of the modal dialog with window id dialog, from inside its modal loop; notes
// whether the dialog was there and what its labels said.
struct DialogPress {
  int seen = 0;
  std::string title, second;
};
void PressInDialog(wxWindow *poster, int dialog, int button, DialogPress *out) {
  poster->CallAfter([dialog, button, out]() {
    wxWindow *d = wxWindow::FindWindowById(dialog);
    if (!d) return;
    out->seen++;
    wxWindow *t = d->FindWindow(ID_LICENSE_TITLE), *l = d->FindWindow(ID_LICENSE_LABEL);
    if (t) out->title = std::string(t->GetLabel().utf8_str());
    if (l) out->second = std::string(l->GetLabel().utf8_str());
    wxCommandEvent ev(wxEVT_BUTTON, button);
    ev.SetEventObject(d->FindWindow(button));
    d->FindWindow(button)->GetEventHandler()->ProcessEvent(ev);
  });
}

}  // namespace

TEST_F(MainFrame, ToolWindowsAreMadeOnceAndShownAgain) {
  NEED_DISPLAY();
  char folder[] = "/tmp/nv-conf";
  char *savedConf = confPath;
  confPath = folder;
  // The chart manager is found by its id, also when another window made it.
  toolWindowStub *other = new toolWindowStub(nullptr, 13000, "made elsewhere", 0, 0);
  for (int round = 0; round < 2; round++)
    for (int id : {ID_CHART_LIST, ID_ROUTE_MGR, ID_GRIB_MGR, ID_PORT_MGR, ID_NMEA_TERM, ID_DIAL_LAYOUT}) Post(id);
  Pump();
  EXPECT_EQ(ToolRegFind(13000), other);
  EXPECT_EQ(other->showCount, 2);
  // Each opened under its fixed id, of its class.
  RouteMgr *routes = ToolRegFindAs<RouteMgr>(13100);
  ASSERT_NE(routes, nullptr);
  EXPECT_EQ(routes->GetTitle(), "Route & Waypoint Manager");
  EXPECT_TRUE(routes->ToolGetData());
  EXPECT_TRUE(routes->IsShown());
  wxListCtrl *routeList = wxDynamicCast(routes->FindWindow(ID_RTMGR_ROUTELIST), wxListCtrl);
  ASSERT_NE(routeList, nullptr);
  EXPECT_EQ(routeList->GetItemCount(), (int)RwpRouteOrder(f->rwpMgr).size());
  // The GRIB window: one window with one manager, which the chart view and the GRIB bar share.
  GribManager *grib = ToolRegFindAs<GribManager>(15000);
  ASSERT_NE(grib, nullptr);
  EXPECT_EQ(grib->GetId(), 15000);
  EXPECT_EQ(grib->GetTitle(), "Grib Manager");
  EXPECT_GE(grib->GetSize().GetWidth(), 360);
  EXPECT_GE(grib->GetSize().GetHeight(), 550);
  EXPECT_STREQ(grib->downloadPath, "/tmp/nv-conf/grib");
  EXPECT_TRUE(grib->IsShown());
  ASSERT_NE(f->gribData, nullptr);
  EXPECT_EQ(f->gribData, grib->gribMgr);
  mxToolFrame *ports = dynamic_cast<mxToolFrame *>(ToolRegFind(11500));
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->GetTitle(), "Port Manager");
  EXPECT_TRUE(ports->IsShown());
  // The instrument layout editor is a real window now: made once, shown again.
  mxToolFrame *layout = dynamic_cast<mxToolFrame *>(ToolRegFind(11400));
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetTitle(), "Instrument Layout");
  EXPECT_TRUE(layout->IsShown());
  // The console opened on top with its monitor bit set; hidden and minimised, it is shown and
  // restored.
  commTerm *console = ToolRegFindAs<commTerm>(19000);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->GetId(), 19000);
  EXPECT_EQ(console->GetTitle(), "NMEA Terminal");
  EXPECT_TRUE(console->GetWindowStyleFlag() & wxSTAY_ON_TOP);
  EXPECT_TRUE(nmeaGetNF(f->nmeaConf) & 0x100000);
  console->Show(false);
  console->Iconize(true);
  Post(ID_NMEA_TERM);
  Pump();
  EXPECT_TRUE(console->IsShown());
  EXPECT_FALSE(console->IsIconized());
  // POI manager and AIS list only with their records.
  Post(ID_POI_MGR);
  Post(ID_AIS_LIST);
  Pump();
  EXPECT_EQ(ToolRegFind(15800), nullptr);
  EXPECT_EQ(ToolRegFind(15300), nullptr);
  // An empty POI manager: no sources, no database.
  static poi_mgr_st noPois;
  memset(&noPois, 0, sizeof noPois);
  f->poiMgr = &noPois;
  f->aisTable = (ais_table_st *)f->shipCom;  // any record: the AIS list only looks for one
  for (int round = 0; round < 2; round++) {
    Post(ID_POI_MGR);
    Post(ID_AIS_LIST);
  }
  Pump();
  PoiMgr *pois = ToolRegFindAs<PoiMgr>(15800);
  ASSERT_NE(pois, nullptr);
  EXPECT_EQ(pois->GetId(), 15800);
  EXPECT_EQ(pois->GetTitle(), "POI");
  EXPECT_TRUE(pois->IsShown());
  AisList *ais = ToolRegFindAs<AisList>(15300);
  ASSERT_NE(ais, nullptr);
  EXPECT_EQ(ais->GetTitle(), "AIS Vessel List");
  EXPECT_TRUE(ais->ToolGetData());
  EXPECT_TRUE(ais->IsShown());
  EXPECT_EQ(ais->Count(), 0);
  f->poiMgr = nullptr;
  f->aisTable = nullptr;
  confPath = savedConf;
}

TEST_F(MainFrame, AlarmWindowByCommandAndHotKeys) {
  NEED_DISPLAY();
  Post(ID_ALARMS);  // no alarm window yet: nothing
  Pump();
  nmea_conf_st nconf;
  memset(&nconf, 0, sizeof nconf);
  nmeaConfSetDefaults(&nconf);
  tool_class_st cls = {11830, "Alarms", nullptr, -1, -1, TOOL_F_FIXED, -1, mxToolFrameMake<alarmFrame>};
  tool_records_st records;
  memset(&records, 0, sizeof records);
  records.nmea = &nconf;
  alarmFrame *alarms = dynamic_cast<alarmFrame *>(mxToolFrameMake<alarmFrame>(f, &cls, &records));
  ASSERT_NE(alarms, nullptr);
  EXPECT_EQ(ToolRegFind(11830), alarms);  // the main window finds it by its id
  wxCheckBox *onTop = wxDynamicCast(alarms->FindWindow(11824), wxCheckBox);
  wxCheckBox *anchor = wxDynamicCast(alarms->FindWindow(11814), wxCheckBox);
  ASSERT_TRUE(onTop && anchor);
  Post(ID_HOT_KEY, 11);
  Pump();
  EXPECT_FALSE(alarms->IsShown());
  Post(ID_HOT_KEY, 10);  // posts 172
  Pump();
  EXPECT_TRUE(alarms->IsShown());
  EXPECT_TRUE(onTop->GetValue());
  int h, id;
  ASSERT_EQ(CmdTraceGet(&cmdTrace, 0, &h, &id, nullptr), 0);
  EXPECT_EQ(id, ID_ALARMS);
  // Already shown: nothing.
  alarms->SetOnTop(false, false);
  Post(ID_ALARMS);
  Pump();
  EXPECT_FALSE(onTop->GetValue());
  // The anchor moved elsewhere (UI event code 1), and the instrument colours.
  nconf.LAF |= NMEA_LAF_ANCHOR;
  EXPECT_FALSE(anchor->GetValue());
  Post(ID_UI_EVENT + 1);
  Post(ID_UI_EVENT + 2);
  Post(ID_DIAL_PALETTE_NIGHT_RED);
  Post(ID_DIAL_PALETTE_NIGHT_RED);
  Post(ID_DIAL_PALETTE_LAST);
  Pump();
  EXPECT_TRUE(anchor->GetValue());
  EXPECT_EQ(f->values.instrumentPaletteIndex, 2);
  EXPECT_EQ(f->instrumentPalette, PalettesCOM.palettes[2]);
  alarms->ToolDestroy();
  Pump();
}

// Every tool window command makes its window through the registry under its fixed id; a window
// class registered by someone else opens the same way and hands its geometry to the record the
// settings file writes.
TEST_F(MainFrame, ToolCommandsGoThroughTheRegistry) {
  NEED_DISPLAY();
  f->values.menuFlags |= 0x40;
  static poi_mgr_st noPois;  // an empty POI manager: no sources, no database
  memset(&noPois, 0, sizeof noPois);
  f->poiMgr = &noPois;
  f->aisTable = (ais_table_st *)f->shipCom;  // any record: the AIS list only looks for one
  struct {
    int command, window;
  } cases[] = {{ID_CHART_LIST, ID_WIN_CHART_LIST}, {ID_ROUTE_MGR, ID_WIN_ROUTE_MGR}, {ID_GRIB_MGR, ID_WIN_GRIB_MGR},
               {ID_POI_MGR, ID_WIN_POI_MGR},       {ID_AIS_LIST, ID_WIN_AIS_LIST},   {ID_PORT_MGR, ID_WIN_PORT_MGR},
               {ID_NMEA_TERM, ID_WIN_NMEA_TERM},   {ID_DIAL_LAYOUT, ID_WIN_DIAL_LAYOUT},
               {ID_INFO_WINDOW, ID_WIN_INFO}};
  for (auto &c : cases) {
    ASSERT_NE(ToolRegClass(&f->tools, c.window), nullptr) << c.window;
    EXPECT_EQ(ToolRegFind(c.window), nullptr) << c.window;
    Post(c.command);
    Pump();
    toolWindow *w = ToolRegFind(c.window);
    ASSERT_NE(w, nullptr) << c.command;
    EXPECT_TRUE(w->ToolIsShown()) << c.command;
  }
  EXPECT_NE(ToolRegClass(&f->tools, ID_WIN_TIDE_MGR), nullptr);
  EXPECT_NE(ToolRegClass(&f->tools, ID_WIN_ALARMS), nullptr);
  // Only the windows with a geometry record are marked for writing.
  f->fillToolWindowData();
  const std::set<int> real = {WD_INFO, WD_ROUTES, WD_AIS, WD_GRIB, WD_POI, WD_CHARTS};
  for (int i = 0; i < WD_COUNT; i++) EXPECT_EQ(f->settings.window_open[i], real.count(i) ? 1 : 0) << i;
  // A real tool window with a record: opened, moved, and its record filled before the save.
  tool_class_st cls = DemoToolClass();
  cls.record = WD_IMAGES;
  ASSERT_EQ(ToolRegAdd(&f->tools, &cls), 0);
  f->windowData[WD_IMAGES].x = 50;
  f->windowData[WD_IMAGES].y = 60;
  tool_records_st r = f->toolRecords();
  demoToolWindow *demo = ToolRegOpenAs<demoToolWindow>(&f->tools, ID_WIN_DEMO, f, &r);
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(demo->records().routes, f->rwpMgr);
  EXPECT_EQ(demo->GetPosition(), wxPoint(50, 60));
  demo->SetSize(90, 100, 300, 200);
  f->fillToolWindowData();
  EXPECT_EQ(f->settings.window_open[WD_IMAGES], 1);
  EXPECT_EQ(f->windowData[WD_IMAGES].w, 300);
  EXPECT_EQ(f->windowData[WD_IMAGES].h, 200);
  ASSERT_NE(f->windowData[WD_IMAGES].FindLC(0), nullptr);
  EXPECT_EQ(f->windowData[WD_IMAGES].FindLC(0)->count, 2);
  f->poiMgr = nullptr;
  f->aisTable = nullptr;
}

TEST_F(MainFrame, TideDisclaimerDeclinedThenAccepted) {
  NEED_DISPLAY();
  f->values.menuFlags = 0x1000;
  DialogPress first, second, third;
  Post(ID_TIDE_MGR);
  PressInDialog(f, ID_LICENSEDIALOG, ID_LICENSE_DECLINE, &first);
  Pump();
  EXPECT_EQ(first.seen, 1);
  EXPECT_EQ(first.title, "Thank you for choosing Meridel Ostrela.");
  EXPECT_EQ(first.second, "TIDE DISPLAY IS ONLY FOR INFORMATION PURPOSES!");
  EXPECT_EQ(f->values.menuFlags, 0x1000u);
  EXPECT_EQ(ToolRegFind(15500), nullptr);
  // Shown again, accepted: remembered, and the window opens on the chosen station.
  f->chosenTideStation = 3;
  Post(ID_TIDE_MGR);
  PressInDialog(f, ID_LICENSEDIALOG, ID_LICENSE_ACCEPT, &second);
  Pump();
  EXPECT_EQ(second.seen, 1);
  EXPECT_EQ(f->values.menuFlags, 0x1040u);
  TideMgr *w = ToolRegFindAs<TideMgr>(15500);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetId(), 15500);
  EXPECT_EQ(w->GetTitle(), "Tides & Currents");
  EXPECT_TRUE(w->IsShown());
  EXPECT_TRUE(w->flags & TIDE_READY);
  // The chosen station is the current one and the window shows it.
  if (TDMGetStation(f->tideMgr, 3) && TDMGetStation(f->tideMgr, 3)->flags) {
    EXPECT_EQ(f->tideMgr->current, 3);
    EXPECT_EQ(w->last_station, 3);
  }
  // Never shown again; the same window.
  w->Hide();
  Post(ID_TIDE_MGR);
  PressInDialog(f, ID_LICENSEDIALOG, ID_LICENSE_DECLINE, &third);
  Pump();
  EXPECT_EQ(third.seen, 0);
  EXPECT_EQ(ToolRegFind(15500), w);
  EXPECT_TRUE(w->IsShown());
}

TEST_F(MainFrame, UserGuideOpensTheSettingsSiteWithoutAShell) {
  NEED_DISPLAY();
  char tmpl[] = "/tmp/nv-guide-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, out = dir + "/args", opener = dir + "/xdg-open";
  FILE *s = fopen(opener.c_str(), "w");
  ASSERT_NE(s, nullptr);
  fprintf(s, "#!/bin/sh\nprintf '%%s\\n' \"$@\" > %s.tmp\nmv %s.tmp %s\n", out.c_str(), out.c_str(), out.c_str());
  fclose(s);
  chmod(opener.c_str(), 0755);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  struct {
    const char *site, *want;
  } cases[] = {
      {"https://www.nautiva.invalid", "https://www.nautiva.invalid/help/userguide\n"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/help/userguide\n"},
      {"file:///etc", nullptr},  // refused: nothing starts
  };
  EXPECT_STREQ(f->values.userGuideSite, "");  // no built-in address
  for (auto &c : cases) {
    snprintf(f->values.userGuideSite, sizeof f->values.userGuideSite, "%s", c.site);
    Post(ID_HELP);
    Pump();
    std::string got;
    for (int i = 0; i < 500 && c.want; i++) {
      FILE *r = fopen(out.c_str(), "r");
      if (r) {
        char buf[256] = "";
        size_t n = fread(buf, 1, sizeof buf - 1, r);
        fclose(r);
        got.assign(buf, n);
        break;
      }
      usleep(10000);
    }
    if (c.want) EXPECT_EQ(got, c.want) << c.site;
    else EXPECT_NE(access(out.c_str(), F_OK), 0) << c.site;
    unlink(out.c_str());
  }
  setenv("PATH", oldPath.c_str(), 1);
  unlink(opener.c_str());
  rmdir(dir.c_str());
}

TEST_F(MainFrame, UserGuideWithoutAnAddressSaysWhereToSetIt) {
  NEED_DISPLAY();
  messageCatcher catcher;
  catcher.Register();
  f->values.userGuideSite[0] = 0;
  Post(ID_HELP);
  Pump();
  ASSERT_EQ(catcher.texts.size(), 1u);
  const std::string &t = catcher.texts[0];
  EXPECT_EQ(t.find("User Guide|No user guide address is set."), 0u) << t;
  EXPECT_NE(t.find("<UG site=\"https://...\"/>"), std::string::npos) << t;
  EXPECT_NE(t.find("nautiva.xml"), std::string::npos) << t;
  catcher.Unregister();
}

namespace {

// The same window with a working chart view over an empty chart database, centred on
// (-70.5, 41.25) at 1:100,000.
class MainFrameView : public MainFrame {
 protected:
  void SetUp() override {
    MainFrame::SetUp();
    if (!started) return;
    WxrigStartChartView(f);
    if (HasFatalFailure()) return;
    memset(&loop, 0, sizeof loop);
    loop.drawn.lon = -70.6;
    loop.drawn.lat = 41.2;
    f->shipLoop = &loop;
    viewReady = true;
  }
  void TearDown() override {
    if (started && viewReady) {
      f->shipLoop = nullptr;
      WxrigFreeChartView(f);
    }
    MainFrame::TearDown();
  }
  // Moves the pointer as the mouse handler does: the position handed back is stored.
  void PointerAt(int x, int y) {
    f->lastPointer = wxPoint(x, y);
    double lon = 0, lat = 0;
    f->setStatusLL(&lon, &lat);
    f->pointerLon = lon;
    f->pointerLat = lat;
    f->setStatusLL();
  }
  ship_loop_st loop;
  bool viewReady = false;
};

TEST_F(MainFrameView, StatusFieldsForPointerPositions) {
  NEED_DISPLAY();
  f->conf->chart_flags |= CONF_CF_HIDE_SCALE;
  f->conf->position_format = 2;
  f->conf->distance_unit = 1;
  f->conf->course_unit = 1;
  f->updateStatusBar();
  ASSERT_NE(f->statusBar, nullptr);
  struct {
    int x, y;
  } points[] = {{400, 300}, {0, 0}, {799, 599}, {123, 456}};
  for (auto &p : points) {
    for (int32_t ship : {0, 0x10000, 0x10000 | 0x100}) {
      loop.flags = ship;
      PointerAt(p.x, p.y);
      double lon, lat;
      viewGetLL(f->view, p.x, p.y, &lon, &lat, 0);
      EXPECT_NEAR(f->pointerLon, lon, 1e-9);
      EXPECT_NEAR(f->pointerLat, lat, 1e-9);
      EXPECT_NEAR(lat, 41.25, 0.2);  // about 8 NM across the window at this scale
      char want[64];
      StatusPositionText(want, 41, 2, lon, lat);
      EXPECT_EQ(Field(1), wxString::FromUTF8(want)) << p.x << "," << p.y;
      if (ship == 0x10000) {
        char dist[64], bearing[32], pair[100];
        StatusShipTexts(dist, sizeof dist, bearing, sizeof bearing, 1, 1, loop.drawn.lon, loop.drawn.lat, 0, lon, lat);
        StatusShipField(pair, sizeof pair, dist, bearing);
        EXPECT_EQ(Field(2), wxString::FromUTF8(pair)) << p.x << "," << p.y;
        EXPECT_TRUE(f->tick.viewState & VS_STATUS);
      } else {
        EXPECT_EQ(Field(2), " ") << std::hex << ship;  // no ship, or its position lost: no stale distance
        EXPECT_FALSE(f->tick.viewState & VS_STATUS);
      }
    }
  }
  // Off the charted latitudes: both fields blank, and the caller is told the position is unknown.
  viewCenterLL2(f->view, 0, -70.5, 84.99, 0.5, 0.5);
  loop.flags = 0x10000;
  f->lastPointer = wxPoint(400, 0);
  double lon = 0, lat = 0;
  f->setStatusLL(&lon, &lat);
  EXPECT_EQ(lon, STATUS_UNKNOWN);
  EXPECT_EQ(lat, STATUS_UNKNOWN);
  EXPECT_EQ(Field(1), " ");
  EXPECT_EQ(Field(2), " ");
}

// A view reaching across the date line: positions west of 180 degrees on the screen are east
// longitudes, shown in the status bar and the labels; a click there picks the waypoint and sets
// the mark at longitudes within -180..180.
TEST_F(MainFrameView, PositionsAndPicksAcrossTheDateLine) {
  NEED_DISPLAY();
  f->conf->chart_flags |= CONF_CF_HIDE_SCALE;
  f->conf->position_format = 2;
  viewCenterLL2(f->view, 0, -179.99, 41.25, 0.5, 0.5);
  f->updateStatusBar();
  ASSERT_NE(f->statusBar, nullptr);
  // The pixel column of a longitude (unwrapped), from two pointer positions.
  double l0, l1, lat;
  viewGetLL(f->view, 0, 300, &l0, &lat, 0);
  viewGetLL(f->view, 800, 300, &l1, &lat, 0);
  ASSERT_LT(l0, -180.0) << "the view does not reach across the date line";
  auto column = [&](double lon) { return (int)lround((lon - l0) / (l1 - l0) * 800); };
  for (double east : {179.95, 179.995}) {
    SCOPED_TRACE(east);
    int x = column(east - 360);
    PointerAt(x, 300);
    EXPECT_NEAR(f->pointerLon, east, 0.002);
    char want[64];
    StatusPositionText(want, 41, 2, f->pointerLon, f->pointerLat);
    EXPECT_NE(Field(1), " ");
    EXPECT_EQ(Field(1), wxString::FromUTF8(want));
  }
  RWPMgrInit(f->rwpMgr, f->conf);
  wpoint_st *w = RWPMgrWaypointAdd(f->rwpMgr, 179.95, lat);
  ASSERT_NE(w, nullptr);
  w->flags |= WPT_F_DRAW;
  DrawRoutes(f->view, f->rwpMgr);  // only what is drawn in this projection is hit
  EXPECT_EQ(1, RWPMgrWaypointActivateXY(f->view, f->rwpMgr, column(179.95 - 360) + 3, 300, 1));
  EXPECT_EQ(f->rwpMgr->cur_wpt, w);
  RWPMgrSetCurrentWaypoint(f->rwpMgr, nullptr, 0);
  EXPECT_EQ(1, RWPMgrMarkActivateXY(f->view, f->rwpMgr, column(179.97 - 360), 300));
  EXPECT_NEAR(f->rwpMgr->mark_lon, 179.97, 0.002);
  // Once drawn, a second click on it removes it again.
  DrawRoutes(f->view, f->rwpMgr);
  EXPECT_EQ(1, RWPMgrMarkActivateXY(f->view, f->rwpMgr, column(179.97 - 360) + 2, 300));
  EXPECT_EQ(f->rwpMgr->mark_flags & RWP_MARK_SET, 0u);
  RWPMgrFree(f->rwpMgr);
}

// The chart scan's progress window: a damaged chart named in its log keeps the window open, the
// log shown, until the user closes it; a scan without damage closes it at the end.
TEST_F(MainFrame, ChartScanWindowStaysOpenForDamagedCharts) {
  NEED_DISPLAY();
  auto progressWindows = [] {
    std::vector<FileProgress *> found;
    for (wxWindow *w : wxTopLevelWindows) {
      if (w->IsBeingDeleted() || w->GetId() != ID_FPROG) continue;
      FileProgress *p = dynamic_cast<FileProgress *>(w);
      if (p) found.push_back(p);
    }
    return found;
  };
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    cell_status_st status = {};
    status.user = f;
    status.total = 1;
    cellUpdateStatusCB(CELL_STATUS_START, &status);
    ASSERT_NE(CUProgress, nullptr);
    status.path = "/charts/cut.kap";
    status.name = "cut.kap";
    cellUpdateStatusCB(CELL_STATUS_FILE, &status);
    if (damaged) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS,
                    "CHARTS: cell cut.kap: rows are missing, kept as damaged: /charts/cut.kap\n");
      cellUpdateStatusCB(CELL_STATUS_DAMAGED, &status);
    }
    status.path = status.name = nullptr;
    cellUpdateStatusCB(CELL_STATUS_END, &status);
    EXPECT_EQ(CUProgress, nullptr);
    Pump();
    std::vector<FileProgress *> open = progressWindows();
    ASSERT_EQ(open.size(), damaged ? 1u : 0u);
    if (!damaged) continue;
    FileProgress *p = open[0];
    EXPECT_TRUE(p->IsShown());
    EXPECT_TRUE(p->LogShown());
    EXPECT_TRUE(p->Finished());
    wxTextCtrl *log = wxDynamicCast(p->FindWindow(ID_FPROG_LOG), wxTextCtrl);
    ASSERT_NE(log, nullptr);
    EXPECT_NE(log->GetValue().Find("CHARTS: cell cut.kap: rows are missing"), wxNOT_FOUND) << log->GetValue();
    EXPECT_NE(log->GetValue().Find("kept as damaged: /charts/cut.kap"), wxNOT_FOUND);
    // Close, as the user does.
    wxCommandEvent close(wxEVT_BUTTON, ID_FPROG_CANCEL);
    p->GetEventHandler()->ProcessEvent(close);
    Pump();
    EXPECT_TRUE(progressWindows().empty());
  }
}

// "Main Chart View" shows and raises the window and leaves the chart where the user moved it.
TEST_F(MainFrameView, MainChartViewOnlyShowsTheWindow) {
  NEED_DISPLAY();
  f->initDone = true;
  f->values.startLon = 10.0;
  f->values.startLat = 54.0;
  viewCenterLL2(f->view, 0, -70.25, 41.1, 0.5, 0.5);
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    if (hidden) f->Show(false);
    Post(ID_MAP_VIEW);
    Pump();
    EXPECT_TRUE(f->IsShown());
    double lon, lat;
    viewGetLL(f->view, f->clientWidth / 2.0, f->clientHeight / 2.0, &lon, &lat, 0);
    EXPECT_NEAR(lon, -70.25, 1e-3);
    EXPECT_NEAR(lat, 41.1, 1e-3);
  }
  f->initDone = false;
}

TEST_F(MainFrameView, LabelsFollowThePointerAndTheShip) {
  NEED_DISPLAY();
  f->conf->position_format = 2;
  f->createUiOvl();
  f->updateInfoOvl();
  loop.flags = 0;
  PointerAt(200, 150);
  char lat[64], lon[64];
  StatusLatText(lat, sizeof lat, 2, f->pointerLat);
  StatusLonText(lon, sizeof lon, 2, f->pointerLon);
  EXPECT_EQ(B(1)->text, wxString::FromUTF8(lat));
  EXPECT_EQ(B(2)->text, wxString::FromUTF8(lon));
  EXPECT_FALSE(B(3)->shown);
  int narrow = B(1)->width;
  // The ship becomes valid: one new layout, wider labels, distance and bearing shown.
  loop.flags = 0x10000;
  PointerAt(210, 160);
  EXPECT_TRUE(f->tick.viewState & VS_STATUS);
  EXPECT_TRUE(B(3)->shown);
  EXPECT_TRUE(B(4)->shown);
  EXPECT_GT(B(1)->width, narrow);
  EXPECT_NE(B(3)->text, "");
  EXPECT_NE(B(4)->text, "");
  // The pointer lies beyond the charted latitudes: the position is unknown, the labels and
  // distances go empty.
  viewCenterLL2(f->view, 0, -70.5, 84.99, 0.5, 0.5);
  f->lastPointer = wxPoint(210, 0);
  f->setStatusLL();
  EXPECT_EQ(f->pointerLon, STATUS_UNKNOWN);
  EXPECT_EQ(f->pointerLat, STATUS_UNKNOWN);
  EXPECT_EQ(B(1)->text, "");
  EXPECT_EQ(B(2)->text, "");
  EXPECT_EQ(B(3)->text, "");
  EXPECT_EQ(B(4)->text, "");
  // The ship's data is lost: bearing and distance hidden again.
  viewCenterLL2(f->view, 0, -70.5, 41.25, 0.5, 0.5);
  loop.flags = 0x10000 | 0x100;
  PointerAt(220, 170);
  EXPECT_FALSE(f->tick.viewState & VS_STATUS);
  EXPECT_FALSE(B(3)->shown);
  EXPECT_FALSE(B(4)->shown);
  EXPECT_EQ(B(1)->width, narrow);
}

TEST_F(MainFrameView, ZoomCommandsSetTheLevelAndPressItsSlice) {
  NEED_DISPLAY();
  f->createUiOvl();
  f->updateInfoOvl();
  f->initDone = true;  // the view commands act on the view
  for (int k : {0, 7, 8, 12, 19, 3}) {
    Post(ID_ZOOM_LEVEL + k);
    Pump();
    EXPECT_EQ(f->values.zoomIndex, k);
    EXPECT_EQ(f->grid->scale, zoomLevels[k]) << k;
    EXPECT_TRUE(B(10 + k)->isDown()) << k;
  }
  // Zoom in and out are deferred: the index, the pressed slice and the preview scale change at
  // once, the view's scale at the tick after next, once for any number of steps.
  f->setTickHooks();
  f->tick.conf = f->conf;
  Post(ID_ZOOM_IN);
  Pump();
  EXPECT_EQ(f->values.zoomIndex, 2);
  EXPECT_TRUE(B(12)->isDown());
  EXPECT_EQ(f->grid->scale, zoomLevels[3]);
  EXPECT_TRUE(f->view->scale_flags & SCALE_PENDING);
  EXPECT_EQ(f->view->pending_scale, zoomLevels[2]);
  for (int i = 0; i < 3; i++) Post(ID_ZOOM_OUT);
  Pump();
  EXPECT_EQ(f->values.zoomIndex, 5);
  EXPECT_TRUE(B(15)->isDown());
  EXPECT_EQ(f->view->pending_scale, zoomLevels[5]);
  EXPECT_TRUE(f->tick.viewState & VS_ZOOM);
  MapTickMain(&f->tick);
  EXPECT_EQ(f->grid->scale, zoomLevels[3]);  // not yet
  MapTickMain(&f->tick);
  EXPECT_EQ(f->grid->scale, zoomLevels[5]);
  EXPECT_FALSE(f->tick.viewState & VS_ZOOM);
  EXPECT_FALSE(f->view->scale_flags & SCALE_PENDING);
  // At the ends of the table nothing changes, and no rescale waits.
  Post(ID_ZOOM_LEVEL + 19);
  Post(ID_ZOOM_OUT);
  Pump();
  EXPECT_EQ(f->values.zoomIndex, 19);
  EXPECT_FALSE(f->tick.viewState & VS_ZOOM);
  EXPECT_TRUE(B(29)->isDown());
  Post(ID_ZOOM_LEVEL);
  Post(ID_ZOOM_IN);
  Pump();
  EXPECT_EQ(f->values.zoomIndex, 0);
  EXPECT_FALSE(f->tick.viewState & VS_ZOOM);
  EXPECT_EQ(f->grid->scale, 1000);
  f->initDone = false;
}


// The records the chart side sent to the instrument side, oldest first: record type and its
// first whole number (0 when it has none).
struct SentRecord {
  int32_t type, first;
};

class MainFrameShip : public MainFrameView {
 protected:
  void SetUp() override {
    MainFrameView::SetUp();
    if (!started) return;
    ASSERT_EQ(evtQueueInit(&com.inbound), 0);
    pthread_mutex_init(&loop.wmutex, nullptr);
    pthread_mutex_init(&loop.received.mutex, nullptr);
    pthread_mutex_init(&loop.drawn.mutex, nullptr);
    loop.shipcom = &com;
    loop.received.lon = -70.6;
    loop.received.lat = 41.2;
    loop.received.routes = f->rwpMgr;
    ASSERT_EQ(RWPMgrInit(f->rwpMgr, f->conf), 0);
    mgrReady = true;
    f->aisTable = (ais_table_st *)&com;  // any record: the AIS commands only look for one
    f->initDone = true;
  }
  void TearDown() override {
    if (started && mgrReady) {
      f->initDone = false;
      f->aisTable = nullptr;
      RWPMgrFree(f->rwpMgr);
      memset(f->rwpMgr, 0, sizeof *f->rwpMgr);
      bv_free(&loop.wstream);
      evtQueueFree(&com.inbound);
    }
    MainFrameView::TearDown();
  }
  std::vector<SentRecord> Sent() {
    std::vector<SentRecord> out;
    bv_st r{};
    r.flags = BV_QUEUE | BV_READ;
    r.read_queue = &com.inbound;
    while (bv_read_record2(&r, -1) == 0) {
      SentRecord rec = {0, 0};
      bv_load_int32(&r, &rec.type);
      if (bv_load_int32(&r, &rec.first) != 0) rec.first = 0;
      r.status = 0;
      out.push_back(rec);
    }
    bv_free(&r);
    return out;
  }
  std::vector<int32_t> SentTypes() {
    std::vector<int32_t> t;
    for (auto &r : Sent()) t.push_back(r.type);
    return t;
  }
  route_st *Nav() { return RWPMgrGetRoute(f->rwpMgr, 0); }
  // Window pixel -> position.
  void LL(int x, int y, double *lon, double *lat) { ASSERT_EQ(viewGetLL(f->view, x, y, lon, lat, 0), 0); }
  shipcom_st com{};
  bool mgrReady = false;
};

TEST_F(MainFrameShip, LiveShipSendsTheOnOffAndAisRecords) {
  NEED_DISPLAY();
  struct {
    uint32_t sf;
    int checked;
    std::vector<int32_t> firsts;  // ship on/off, then AIS on/off
    int32_t flags;
  } steps[] = {
      {0x1000, 1, {1, 1}, 0x10000 | 0x20000},
      {0x1000, 0, {0, 0}, 0},
      {0, 1, {1, 0}, 0x10000},
  };
  for (auto &st : steps) {
    f->conf->show_flags = st.sf;
    f->tick.viewState = 0;
    Post(ID_LIVE_SHIP, st.checked);
    Pump();
    std::vector<SentRecord> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, SHREC_SHIP_ONOFF);
    EXPECT_EQ(sent[0].first, st.firsts[0]);
    EXPECT_EQ(sent[1].type, SHREC_AIS_ONOFF);
    EXPECT_EQ(sent[1].first, st.firsts[1]);
    EXPECT_EQ(shipLoopFlags(&loop) & (0x10000 | 0x20000), st.flags);
    EXPECT_EQ((f->tick.viewState & VS_RECENTER_FIRST) != 0, st.checked != 0);
  }
  // Showing AIS targets switches reception only while the loop is on.
  Post(ID_AIS_SHOW, 0);
  Pump();
  EXPECT_EQ(f->conf->show_flags & 0x1000u, 0u);
  std::vector<SentRecord> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, SHREC_AIS_ONOFF);
  EXPECT_EQ(sent[0].first, 0);
  EXPECT_EQ(shipLoopFlags(&loop) & 0x20000, 0);
  Post(ID_LIVE_SHIP, 0);
  Post(ID_AIS_SHOW, 1);
  Pump();
  EXPECT_EQ(f->conf->show_flags & 0x1000u, 0x1000u);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_SHIP_ONOFF, SHREC_AIS_ONOFF}));  // only the switch-off
  // The anchor alarm.
  Post(ID_ANCHOR_SET);
  Post(ID_ANCHOR_CLEAR);
  Pump();
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, SHREC_ANCHOR);
  EXPECT_EQ(sent[0].first, 1);
  EXPECT_EQ(sent[1].first, 0);
}

TEST_F(MainFrameShip, CourseUpAndGoToTheShip) {
  NEED_DISPLAY();
  f->conf->show_flags = 0x400;
  f->tick.viewState = VS_USER_MOVED;
  Post(ID_COURSE_UP, 1);
  Pump();
  EXPECT_EQ(f->conf->show_flags, 0u);
  EXPECT_EQ(f->tick.viewState & (VS_USER_MOVED | VS_RECENTER), VS_RECENTER);
  std::vector<int> order;
  for (int back = 1; back >= 0; back--) {
    int id;
    ASSERT_EQ(CmdTraceGet(&cmdTrace, back, nullptr, &id, nullptr), 0);
    order.push_back(id);
  }
  EXPECT_EQ(order, (std::vector<int>{ID_COURSE_UP, ID_FOLLOW_SHIP}));
  // Off: north up runs before the recentring.
  f->transformView(f->view, 0, 30, true, false);
  ASSERT_EQ((int)f->grid->rotation, 30);
  f->tick.viewState = VS_USER_MOVED;
  Post(ID_COURSE_UP, 0);
  Pump();
  EXPECT_EQ(f->conf->show_flags, 0x400u);
  EXPECT_EQ((int)f->grid->rotation, 0);
  EXPECT_EQ(f->tick.viewState & (VS_USER_MOVED | VS_RECENTER), VS_RECENTER);
}

TEST_F(MainFrameShip, NavigationCommandsDriveTheNavigationRoute) {
  NEED_DISPLAY();
  rtwpmgr_st *m = f->rwpMgr;
  // 205 with the mouse: from the ship to the pointer.
  PointerAt(600, 100);
  Post(ID_NAV_MARK);
  Pump();
  ASSERT_NE(Nav(), nullptr);
  ASSERT_EQ(Nav()->count, 2);
  EXPECT_NEAR(Nav()->points[0]->lon, -70.6, 1e-9);
  EXPECT_NEAR(Nav()->points[0]->lat, 41.2, 1e-9);
  EXPECT_NEAR(Nav()->points[1]->lon, f->pointerLon, 1e-9);
  EXPECT_NEAR(Nav()->points[1]->lat, f->pointerLat, 1e-9);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_FOLLOW}));
  // 205 with touch controls and no mark: the route stays, the target is sent again.
  f->values.menuFlags |= 0x1000;
  Post(ID_NAV_MARK);
  Pump();
  EXPECT_EQ(Nav()->count, 2);
  EXPECT_NEAR(Nav()->points[1]->lon, f->pointerLon, 1e-9);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_FOLLOW}));
  // With the mark.
  m->mark_flags |= RWP_MARK_SET;
  m->mark_lon = -70.4;
  m->mark_lat = 41.3;
  Post(ID_NAV_MARK);
  Pump();
  ASSERT_EQ(Nav()->count, 2);
  EXPECT_NEAR(Nav()->points[1]->lon, -70.4, 1e-9);
  EXPECT_NEAR(Nav()->points[1]->lat, 41.3, 1e-9);
  Sent();
  f->values.menuFlags &= ~0x1000u;
  m->mark_flags = 0;
  // 206 without a chosen waypoint and 207, 208 without a current route: nothing at all.
  for (int id : {ID_NAV_WPT, ID_NAV_ROUTE, ID_NAV_ROUTE_FROM, ID_NAV_MOB}) {
    Post(id);
    Pump();
    EXPECT_TRUE(Sent().empty()) << id;
    EXPECT_NEAR(Nav()->points[1]->lon, -70.4, 1e-9) << id;
  }
  // 206 to the chosen waypoint.
  wpoint_st *w = RWPMgrWaypointAdd(m, -70.45, 41.22);
  ASSERT_NE(w, nullptr);
  f->chosenWaypoint = w;
  Post(ID_NAV_WPT);
  Pump();
  ASSERT_EQ(Nav()->count, 2);
  EXPECT_EQ(Nav()->points[1]->wpt_slot, w->slot);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_FOLLOW}));
  // A route across the window through three pixels; 207 follows it from its start.
  int xs[3] = {200, 400, 600};
  int slot = RWPMgrAddRoute(m);
  ASSERT_GE(slot, 5);
  route_st *r = RWPMgrGetRoute(m, slot);
  for (int x : xs) {
    double lon, lat;
    LL(x, 300, &lon, &lat);
    ASSERT_GE(GRouteAppendPointLL(r, lon, lat), 0);
  }
  RWPMgrSetCurrentRoute(m, slot, -1);
  ASSERT_EQ(RWPMgrGetCurrentRoute(m), r);
  DrawRoutes(f->view, m);  // pixel positions as the next frame has them
  Post(ID_NAV_ROUTE);
  Pump();
  ASSERT_EQ(Nav()->count, 4);  // the ship, then the route's three points
  EXPECT_NEAR(Nav()->points[1]->lon, r->points[0]->lon, 1e-9);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_FOLLOW}));
  // 208 at the pointer: on the middle point, on the second leg, and off the route.
  struct {
    int x, y;
    int count;  // points of the navigation route; 0: unchanged, nothing sent
  } from[] = {{400, 302, 3}, {500, 305, 3}, {400, 420, 0}, {100, 300, 0}};
  for (auto &c : from) {
    int before = Nav()->count;
    f->lastPointer = wxPoint(c.x, c.y);
    Post(ID_NAV_ROUTE_FROM);
    Pump();
    if (c.count == 0) {
      EXPECT_EQ(Nav()->count, before) << c.x << "," << c.y;
      EXPECT_TRUE(Sent().empty()) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(Nav()->count, c.count) << c.x << "," << c.y;
      EXPECT_NEAR(Nav()->points[c.count - 1]->lon, r->points[2]->lon, 1e-9);
      // From the point itself, or from the foot of the pointer on the leg.
      double lon1 = Nav()->points[1]->lon;
      if (c.x == 400) EXPECT_NEAR(lon1, r->points[1]->lon, 1e-9);
      else EXPECT_TRUE(lon1 > r->points[1]->lon && lon1 < r->points[2]->lon) << lon1;
      EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_FOLLOW})) << c.x << "," << c.y;
    }
  }
  // 209, 210 step the target.
  Post(ID_NAV_ROUTE);
  Pump();
  int32_t t0 = Nav()->nav_target;
  Post(ID_NAV_NEXT);
  Pump();
  EXPECT_GT(Nav()->nav_target, t0);
  Post(ID_NAV_PREV);
  Pump();
  EXPECT_EQ(Nav()->nav_target, t0);
  Sent();
  // 211 twice: one MOB waypoint, navigated to; 212 goes back to it; 213 stops and cancels.
  f->tick.viewState |= VS_USER_MOVED;
  f->tick.tickCount = 77;
  Post(ID_MOB);
  Post(ID_MOB);
  Pump();
  ASSERT_NE(m->target, nullptr);
  wpoint_st *mob = m->target;
  int mobs = 0, nw = 0, nr = 0, nt = 0;
  RWPMgrGetCounts(m, &nw, &nr, &nt);
  for (int i = 0; i < m->nwpts; i++)
    if (m->wpts[i] && m->wpts[i]->name && strcmp(m->wpts[i]->name, "MOB") == 0) mobs++;
  EXPECT_EQ(mobs, 1);
  EXPECT_EQ(f->tick.lastMoveTick, 77);
  ASSERT_EQ(Nav()->count, 2);
  EXPECT_EQ(Nav()->points[1]->wpt_slot, mob->slot);
  EXPECT_NEAR(mob->lon, -70.6, 1e-9);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_FOLLOW, SHREC_FOLLOW}));
  Post(ID_NAV_MOB);
  Pump();
  ASSERT_EQ(Nav()->count, 2);
  EXPECT_EQ(Nav()->points[1]->wpt_slot, mob->slot);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_FOLLOW}));
  Post(ID_NAV_STOP);
  Pump();
  EXPECT_EQ(Nav()->count, 0);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{SHREC_CANCEL}));
  Post(ID_NAV_ROUTE);
  Pump();
  ASSERT_EQ(Nav()->count, 4);
  // No ship position: the commands that start from the ship do nothing.
  shipViewLock(&loop.received);
  loop.received.lon = loop.received.lat = -1000;
  shipViewUnlock(&loop.received);
  Sent();
  Post(ID_NAV_WPT);
  Pump();
  EXPECT_EQ(Nav()->count, 4);
  EXPECT_TRUE(Sent().empty());
}

// Button 45 follows the route manager's man-overboard waypoint: down with "stop navigation" after
// a MOB, up with "man overboard" again once navigation stops.
TEST_F(MainFrameShip, MobButtonDownAfterManOverboardUpAfterStop) {
  NEED_DISPLAY();
  f->createUiOvl();
  loop.flags = 0x10000;  // own ship on, data fresh
  struct {
    int command;  // posted; 0: only the tick's update
    bool mob, down;
    int next;  // the button's command afterwards
  } steps[] = {
      {0, false, false, ID_MOB},
      {ID_MOB, true, true, ID_NAV_STOP},
      {0, true, true, ID_NAV_STOP},  // the tick keeps it down
      {ID_NAV_STOP, false, false, ID_MOB},
      {0, false, false, ID_MOB},
  };
  for (auto &st : steps) {
    if (st.command) {
      Post(st.command);
      Pump();
    }
    f->updateUiOnShip();
    EXPECT_EQ(f->rwpMgr->target != nullptr, st.mob) << st.command;
    EXPECT_FALSE(B(45)->isDisabled()) << st.command;
    EXPECT_EQ(B(45)->isDown(), st.down) << st.command;
    EXPECT_EQ(B(45)->command, st.next) << st.command;
    EXPECT_EQ((f->tick.uiState & 0x2000u) != 0, st.down) << st.command;
  }
}

TEST_F(MainFrameShip, QuickRoutesChartTypesAndPalettes) {
  NEED_DISPLAY();
  f->createTouchMenus();
  Post(ID_ROUTE_MGR);
  Pump();
  RouteMgr *routes = ToolRegFindAs<RouteMgr>(13100);
  ASSERT_NE(routes, nullptr);
  wxListCtrl *routeList = wxDynamicCast(routes->FindWindow(ID_RTMGR_ROUTELIST), wxListCtrl);
  ASSERT_NE(routeList, nullptr);
  for (int q = 1; q <= 4; q++) {
    Post(ID_QROUTE + q - 1);
    Pump();
    EXPECT_EQ(RWPMgrGetCurrentRoute(f->rwpMgr), RWPMgrGetRoute(f->rwpMgr, q)) << q;
    EXPECT_EQ(f->rwpMgr->active_qr, q);
    // The route manager lists anew: the row of the current route is selected.
    long row = routeList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    ASSERT_GE(row, 0) << q;
    EXPECT_EQ(routeList->GetItemText(row), wxString::Format("  QR%d", q));
  }
  // Chart types: a change clears the tile cache and says so; the type in use changes nothing.
  f->createStatusBar();
  int epoch = f->loader->queue_epoch;
  Post(ID_CTYPE_RASTER);
  Pump();
  EXPECT_EQ(f->conf->chart_type_flags, 4);
  EXPECT_NE(f->loader->queue_epoch, epoch);
  epoch = f->loader->queue_epoch;
  Post(ID_CTYPE_RASTER);
  Pump();
  EXPECT_EQ(f->loader->queue_epoch, epoch);
  // The palette in use does not clear the cache; another one does, and ends "Ready".
  Post(ID_PALETTE_DAY);
  Pump();
  EXPECT_EQ(f->loader->queue_epoch, epoch);
  Post(ID_PALETTE_NIGHT);
  Pump();
  EXPECT_NE(f->loader->queue_epoch, epoch);
  EXPECT_EQ(f->conf->palette_index, 1);
  EXPECT_EQ(f->conf->palette, Palettes.palettes[1]);
  EXPECT_EQ(Field(5), "Ready");
  EXPECT_FALSE(f->statusCursor);
  Post(ID_PALETTE_DAY);
  Pump();
  EXPECT_EQ(f->conf->palette_index, 0);
  f->freeTouchMenus();
}


TEST_F(MainFrameShip, RotationAndCentringCommands) {
  NEED_DISPLAY();
  // 149 turns counter-clockwise (+10), 148 clockwise (-10), as the "," and "." keys; 150 north up.
  Post(ID_ROTATE_CCW);
  Pump();
  EXPECT_EQ((int)f->grid->rotation, 10);
  Post(ID_ROTATE_CW);
  Post(ID_ROTATE_CW);
  Pump();
  EXPECT_EQ(((int)f->grid->rotation + 360) % 360, 350);
  Post(ID_NORTH_UP);
  Pump();
  EXPECT_EQ((int)f->grid->rotation, 0);
  // 151 only with touch controls and a mark; 152 only with a current waypoint.
  double lon, lat;
  f->rwpMgr->mark_flags |= RWP_MARK_SET;
  f->rwpMgr->mark_lon = -70.45;
  f->rwpMgr->mark_lat = 41.28;
  Post(ID_CENTER_MARK);
  Pump();
  LL(f->clientWidth / 2, f->clientHeight / 2, &lon, &lat);
  EXPECT_NEAR(lon, -70.5, 1e-3);  // touch controls off: unchanged
  f->values.menuFlags |= 0x1000;
  Post(ID_CENTER_MARK);
  Pump();
  LL(f->clientWidth / 2, f->clientHeight / 2, &lon, &lat);
  EXPECT_NEAR(lon, -70.45, 1e-3);
  EXPECT_NEAR(lat, 41.28, 1e-3);
  wpoint_st *w = RWPMgrWaypointAdd(f->rwpMgr, -70.55, 41.21);
  ASSERT_NE(w, nullptr);
  Post(ID_CENTER_WPT);
  Pump();
  LL(f->clientWidth / 2, f->clientHeight / 2, &lon, &lat);
  EXPECT_NEAR(lon, -70.45, 1e-3);  // no current waypoint: unchanged
  ASSERT_GE(RWPMgrSetCurrentWaypoint(f->rwpMgr, w, 2), 0);
  Post(ID_CENTER_WPT);
  Pump();
  LL(f->clientWidth / 2, f->clientHeight / 2, &lon, &lat);
  EXPECT_NEAR(lon, -70.55, 1e-3);
  EXPECT_NEAR(lat, 41.21, 1e-3);
}

// A click on the start-up window closes it through the toolkit; the timer, asked to close it
// after that, leaves it to the toolkit both while it waits for deletion and once it is gone.
TEST(Splash, TimerAfterAClickClosedTheWindowDestroysNothingAgain) {
  NEED_DISPLAY();
  assertions.clear();
  wxBitmap pic(60, 40);
  SplashTimer timer;
  timer.splash = new wxSplashScreen(pic, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_NO_TIMEOUT, 0, nullptr, wxID_ANY);
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(timer.splash->GetSplashWindow());
  timer.splash->GetSplashWindow()->GetEventHandler()->ProcessEvent(click);
  ASSERT_TRUE(timer.splash);
  EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(timer.splash));
  timer.minSeconds = 0;
  timer.Close(false);
  timer.Notify();  // the first tick after the request may close it
  WxrigPump();
  EXPECT_FALSE(timer.splash);
  timer.Notify();
  WxrigPump();
  EXPECT_TRUE(assertions.empty()) << assertions[0];
}

}  // namespace
