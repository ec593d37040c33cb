// Steps of the in-process window tests: pump the toolkit (to a deadline), click a button by id,
// type into a text box, as a person's clicks and typing arrive through the event handlers; the
// messages the windows show, recorded and answered (WindowTestLoop or mxToolMessageHook = recordMessage).
// Include after tests/ui/wxenv.h or tests/ui/wxrig.h.
#ifndef NAUTIVA_TESTS_UI_WXSTEPS_H
#define NAUTIVA_TESTS_UI_WXSTEPS_H

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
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

// The same steps by name, with check boxes and lists, and a second message record that keeps
// each message's style (mxToolMessageHook = wxsteps::Record).
namespace wxsteps {

using ::Click;
using ::Pump;
using ::PumpUntil;
using ::SetText;

// The messages the windows showed (through mxToolMessageHook) and the answer every one gets.
struct shown_st {
  std::string text, caption;
  long style;
};
inline std::vector<shown_st> &Shown() {
  static std::vector<shown_st> shown;
  return shown;
}
inline int &Answer() {
  static int answer = wxYES;
  return answer;
}
inline int Record(const wxString &text, const wxString &caption, long style) {
  Shown().push_back({std::string(text.utf8_str()), std::string(caption.utf8_str()), style});
  return Answer();
}

// Sets a check box as a click would and hands the window its event.
inline void Check(wxWindow *w, int id, bool on) {
  wxCheckBox *c = wxDynamicCast(w->FindWindow(id), wxCheckBox);
  ASSERT_NE(c, nullptr) << id;
  c->SetValue(on);
  wxCommandEvent ev(wxEVT_CHECKBOX, id);
  ev.SetEventObject(c);
  ev.SetInt(on ? 1 : 0);
  w->GetEventHandler()->ProcessEvent(ev);
}

// A list event of a row or column (-1) as the list control sends it.
inline void ListEvent(wxWindow *w, int id, wxEventType type, long row, int column = -1) {
  wxListCtrl *l = wxDynamicCast(w->FindWindow(id), wxListCtrl);
  ASSERT_NE(l, nullptr) << id;
  wxListEvent ev(type, id);
  ev.SetEventObject(l);
  ev.m_itemIndex = row;
  ev.m_col = column;
  l->GetEventHandler()->ProcessEvent(ev);
}

// Selects exactly the rows given, each as a click would (the selection event follows).
inline void SelectRows(wxWindow *w, int id, const std::vector<long> &rows) {
  wxListCtrl *l = wxDynamicCast(w->FindWindow(id), wxListCtrl);
  ASSERT_NE(l, nullptr) << id;
  for (long i = 0; i < l->GetItemCount(); i++) l->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  for (long r : rows) {
    l->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ListEvent(w, id, wxEVT_LIST_ITEM_SELECTED, r);
  }
}

inline std::string Cell(wxWindow *w, int id, long row, int column) {
  wxListCtrl *l = wxDynamicCast(w->FindWindow(id), wxListCtrl);
  return l ? std::string(l->GetItemText(row, column).utf8_str()) : std::string();
}

inline std::string Label(wxWindow *w, int id) {
  wxWindow *c = w->FindWindow(id);
  return c ? std::string(c->GetLabel().utf8_str()) : std::string();
}

}  // namespace wxsteps

#endif
