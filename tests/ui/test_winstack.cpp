// The stacking on a real display: stay-on-top windows lose keep-above while a modal dialog or a
// file dialog is up (nested ones too) and get it back after the last; a stay-on-top asked for
// meanwhile waits; the dialog itself keeps what it asked for.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/winstack.h"
#include "ui/wxmisc.h"

#define WXENV_PROGRAM "test_ui_winstack"
#include "tests/ui/wxenv.h"

namespace {

// The file dialog keeps its settings in memory, never in a session service the test lacks.
const int memorySettings = setenv("GSETTINGS_BACKEND", "memory", 1);

void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

bool Above(wxWindow *w) { return (w->GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0; }

// Runs a dialog modally; inside its modal loop `inside` runs once, then the dialog ends.
template <class D>
void RunModal(D *dlg, std::function<void()> inside) {
  bool ran = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    if (ran || !dlg->IsModal()) return;  // a slow display maps the dialog late
    ran = true;
    inside();
    dlg->EndModal(wxID_CANCEL);
  });
  timer.Start(20);
  dlg->ShowModal();
  timer.Stop();
  EXPECT_TRUE(ran);
}

class WinStack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!started) return;
    WinStackInstall();
    main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(400, 300));
    dial = new wxFrame(main, wxID_ANY, "instrument", wxPoint(20, 20), wxSize(200, 150));
    alarms = new wxFrame(main, wxID_ANY, "Alarms", wxPoint(60, 60), wxSize(200, 150));
    progress = new wxFrame(main, wxID_ANY, "progress", wxPoint(90, 90), wxSize(200, 80),
                           wxCAPTION | wxSTAY_ON_TOP);
    mxWindowSetOnTop(dial, true);
    mxWindowSetOnTop(alarms, true);
    WinStackSetTopmost(alarms, true);
    for (wxFrame *f : {main, dial, alarms, progress}) f->Show();
    Pump();
  }
  void TearDown() override {
    if (!started) return;
    for (wxFrame *f : {progress, alarms, dial, main}) f->Destroy();
    Pump();
    WinStackUninstall();
  }
  wxFrame *main = nullptr, *dial = nullptr, *alarms = nullptr, *progress = nullptr;
};

TEST_F(WinStack, StayOnTopStepsDownUnderADialogAndComesBack) {
  NEED_DISPLAY();
  ASSERT_TRUE(Above(dial));
  ASSERT_TRUE(Above(alarms));
  wxDialog *dlg = new wxDialog(main, wxID_ANY, "Add Port", wxDefaultPosition, wxSize(300, 200));
  RunModal(dlg, [&] {
    EXPECT_EQ(WinStackModalDepth(), 1);
    EXPECT_FALSE(Above(dial)) << "the instrument window covers the dialog";
    EXPECT_FALSE(Above(alarms));
    EXPECT_FALSE(Above(progress)) << "a window made with the style covers the dialog";
  });
  EXPECT_EQ(WinStackModalDepth(), 0);
  EXPECT_TRUE(Above(dial));
  EXPECT_TRUE(Above(alarms));
  EXPECT_TRUE(Above(progress));
  dlg->Destroy();
}

TEST_F(WinStack, NestedDialogsAndAStayOnTopAskedMeanwhile) {
  NEED_DISPLAY();
  wxDialog *outer = new wxDialog(main, wxID_ANY, "Preferences", wxDefaultPosition, wxSize(300, 200));
  wxFrame *late = new wxFrame(main, wxID_ANY, "late", wxPoint(120, 120), wxSize(100, 100));
  late->Show();
  RunModal(outer, [&] {
    // An instrument window asks to stay on top while the dialog is up: it waits.
    mxWindowSetOnTop(late, true);
    EXPECT_FALSE(Above(late));
    wxDialog *inner = new wxDialog(outer, wxID_ANY, "Confirm", wxDefaultPosition, wxSize(200, 100));
    // The inner dialog asks to stay on top itself (as the agreement does): it gets it.
    mxWindowSetOnTop(inner, true);
    RunModal(inner, [&] {
      EXPECT_EQ(WinStackModalDepth(), 2);
      EXPECT_TRUE(Above(inner));
      EXPECT_FALSE(Above(dial));
    });
    inner->Destroy();
    EXPECT_EQ(WinStackModalDepth(), 1);
    EXPECT_FALSE(Above(dial)) << "back on top while the outer dialog is still up";
    EXPECT_FALSE(Above(late));
  });
  EXPECT_TRUE(Above(dial));
  EXPECT_TRUE(Above(late));
  // Stay On Top taken away is taken away at once.
  mxWindowSetOnTop(late, false);
  EXPECT_FALSE(Above(late));
  outer->Destroy();
  late->Destroy();
  Pump();
}

TEST_F(WinStack, FileDialogsToo) {
  NEED_DISPLAY();
  wxFileDialog *dlg = new wxFileDialog(main, "Select output file", wxEmptyString, wxEmptyString,
                                       "PDF Document (*.pdf)|*.pdf", wxFD_SAVE);
  RunModal(dlg, [&] {
    EXPECT_GE(WinStackModalDepth(), 1);
    EXPECT_FALSE(Above(dial));
    EXPECT_FALSE(Above(alarms));
  });
  EXPECT_EQ(WinStackModalDepth(), 0);
  EXPECT_TRUE(Above(dial));
  dlg->Destroy();
}

TEST_F(WinStack, AWindowEndedUnderADialogIsForgotten) {
  NEED_DISPLAY();
  wxFrame *gone = new wxFrame(main, wxID_ANY, "gone", wxPoint(10, 10), wxSize(100, 100));
  mxWindowSetOnTop(gone, true);
  gone->Show();
  wxDialog *dlg = new wxDialog(main, wxID_ANY, "Dialog", wxDefaultPosition, wxSize(200, 100));
  RunModal(dlg, [&] {
    delete gone;  // ended while held down: the end of the dialog must not touch it
  });
  EXPECT_TRUE(Above(dial));
  dlg->Destroy();
}

}  // namespace
