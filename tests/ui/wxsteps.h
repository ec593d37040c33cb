// Steps of the in-process window tests: pump the toolkit (to a deadline), click a button by id,
// type into a text box, as a person's clicks and typing arrive through the event handlers; the
// messages the windows show, recorded and answered (WindowTestLoop or mxToolMessageHook = recordMessage).
// Include after tests/ui/wxenv.h or tests/ui/wxrig.h.
#ifndef NAUTIVA_TESTS_UI_WXSTEPS_H
#define NAUTIVA_TESTS_UI_WXSTEPS_H

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolframe.h"

namespace {

struct shownMessage {
  std::string text, caption;
};
std::vector<shownMessage> messages;
int answer = wxYES;
inline int recordMessage(const wxString &text, const wxString &caption, long) {
  messages.push_back({std::string(text.utf8_str()), std::string(caption.utf8_str())});
  return answer;
}

// For a test's life: the windows run under an event loop of the test's own, as under the
// program's (without one, a progress dialog makes a loop of its own and deletes it from within a
// yield on it), and their messages are recorded and answered with answer (yes at the start).
class WindowTestLoop {
 public:
  WindowTestLoop() : loop_(new wxGUIEventLoop), active_(loop_.get()) {
    messages.clear();
    answer = wxYES;
    mxToolMessageHook = recordMessage;
  }
  ~WindowTestLoop() { mxToolMessageHook = nullptr; }

 private:
  std::unique_ptr<wxGUIEventLoop> loop_;
  wxEventLoopActivator active_;
};

inline void Pump() {
  for (int i = 0; i < 5; i++) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
  }
}

// Pumps the toolkit until done() holds; false after 20 s.
template <class F>
bool PumpUntil(F done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump();
    usleep(10000);
  }
  return true;
}

inline void Click(wxWindow *w, int id) {
  wxCommandEvent ev(wxEVT_BUTTON, id);
  ev.SetEventObject(w->FindWindow(id));
  w->GetEventHandler()->ProcessEvent(ev);
}

inline void SetText(wxWindow *w, int id, const char *text) {
  wxTextCtrl *t = wxDynamicCast(w->FindWindow(id), wxTextCtrl);
  ASSERT_NE(t, nullptr) << id;
  t->SetValue(wxString::FromUTF8(text));
}

}  // namespace

#endif
