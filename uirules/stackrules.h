// Window-free rules of stacking: which top-level windows keep above the others while the program's
// modal dialogs come and go, and which one is raised last.
#ifndef NAUTIVA_UIRULES_STACKRULES_H
#define NAUTIVA_UIRULES_STACKRULES_H

// What to do to one top-level window; STACK_RAISE may come with the others.
#define STACK_LEAVE 0  // leave it as it is
#define STACK_DROP 1   // take its keep-above away (it would cover a modal dialog)
#define STACK_LIFT 2   // give it keep-above (back)
#define STACK_RAISE 4  // raise it after the others of its layer

// A top-level window as the stacking sees it.
struct stack_win_st {
  int wantsAbove;  // it asked to stay on top (instrument windows, Alarms, console, progress windows)
  int isAbove;     // it keeps above now
  int isModal;     // it is one of the modal dialogs that are up
  int topmost;     // it stays above the other stay-on-top windows (Alarms with Stay On Top)
};

// The action for a window when modalDepth modal dialogs are up (0: none). A window that wants to
// stay on top keeps above only while no modal dialog is up, so a dialog is never covered; a modal
// dialog keeps (or gets) what it asked for. A topmost window that keeps above is raised after the others,
// so it stays above the instrument windows.
int StackAction(const stack_win_st *w, int modalDepth);

#endif
