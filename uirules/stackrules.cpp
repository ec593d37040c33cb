// Window-free rules of stacking.
#include "uirules/stackrules.h"

int StackAction(const stack_win_st *w, int modalDepth) {
  if (!w) return STACK_LEAVE;
  // A modal dialog keeps (or gets) what it asked for: it is the newest window.
  if (w->isModal) return w->wantsAbove && !w->isAbove ? STACK_LIFT : STACK_LEAVE;
  const bool above = w->wantsAbove && modalDepth <= 0;
  int action = STACK_LEAVE;
  if (above && !w->isAbove) action = STACK_LIFT;
  else if (!above && w->isAbove) action = STACK_DROP;
  if (above && w->topmost) action |= STACK_RAISE;
  return action;
}
