// Stacking of the program's top-level windows around its modal dialogs.
#include "ui/winstack.h"

#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <vector>

#include "uirules/stackrules.h"

namespace {

typedef std::vector<wxWeakRef<wxWindow>> windowList;

windowList wants;    // windows that asked to stay on top
windowList topmost;  // of those, the ones kept above the others
std::vector<wxDialog *> modals;

bool has(const windowList &list, const wxWindow *w) {
  for (const auto &r : list)
    if (r.get() == w) return true;
  return false;
}

void add(windowList &list, wxWindow *w) {
  if (!has(list, w)) list.push_back(w);
}

void remove(windowList &list, const wxWindow *w) {
  list.erase(std::remove_if(list.begin(), list.end(), [w](const wxWeakRef<wxWindow> &r) { return !r || r.get() == w; }),
             list.end());
}

bool isModal(const wxWindow *w) { return std::find(modals.begin(), modals.end(), w) != modals.end(); }

void setAbove(wxWindow *w, bool above) {
  long style = w->GetWindowStyleFlag();
  w->SetWindowStyleFlag(above ? style | wxSTAY_ON_TOP : style & ~(long)wxSTAY_ON_TOP);
  w->Refresh();
}

// Brings every top-level window in line with the rules; raises the topmost ones last when
// another window came up into their layer (or always when asked).
void apply(bool raiseTopmost) {
  std::vector<wxWindow *> raise;
  bool lifted = false;
  for (wxWindow *w : wxTopLevelWindows) {
    if (!w || w->IsBeingDeleted()) continue;
    stack_win_st s;
    s.isAbove = (w->GetWindowStyleFlag() & wxSTAY_ON_TOP) != 0;
    s.isModal = isModal(w) ? 1 : 0;
    // A window made with the style (progress windows) wants it as one that asked for it.
    if (s.isAbove && !s.isModal) add(wants, w);
    s.wantsAbove = has(wants, w) ? 1 : 0;
    s.topmost = has(topmost, w) ? 1 : 0;
    int action = StackAction(&s, (int)modals.size());
    if (action & STACK_DROP) setAbove(w, false);
    if (action & STACK_LIFT) {
      setAbove(w, true);
      lifted = lifted || !s.topmost;
    }
    if ((action & STACK_RAISE) && w->IsShown()) raise.push_back(w);
  }
  if (lifted || raiseTopmost)
    for (wxWindow *w : raise) w->Raise();
}

class stackHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog *dialog) override {
    modals.push_back(dialog);
    apply(false);
    return wxID_NONE;
  }
  void Exit(wxDialog *dialog) override {
    auto it = std::find(modals.rbegin(), modals.rend(), dialog);
    if (it != modals.rend()) modals.erase(std::next(it).base());
    apply(false);
  }
};

stackHook *hook;

}  // namespace

void WinStackInstall() {
  if (hook) return;
  hook = new stackHook();
  hook->Register();
}

void WinStackUninstall() {
  delete hook;  // unregisters itself
  hook = nullptr;
  modals.clear();
}

int WinStackModalDepth() { return (int)modals.size(); }

void WinStackWant(wxWindow *window, bool onTop) {
  if (!window) return;
  if (onTop) {
    add(wants, window);
  } else {
    remove(wants, window);
    remove(topmost, window);
    if (window->GetWindowStyleFlag() & wxSTAY_ON_TOP) setAbove(window, false);
  }
  apply(false);
}

void WinStackSetTopmost(wxWindow *window, bool on) {
  if (!window) return;
  if (on) add(topmost, window);
  else remove(topmost, window);
  apply(on);
}

void WinStackRaiseTopmost() { apply(true); }
