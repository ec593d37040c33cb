// Stacking without a window: stay-on-top windows step down under modal dialogs and come back; the
// topmost one is raised after the others; a modal dialog keeps what it asked for.
#include <gtest/gtest.h>

#include "uirules/stackrules.h"

TEST(StackRules, StayOnTopStepsDownUnderModalDialogs) {
  struct Case {
    const char *what;
    stack_win_st w;  // wantsAbove, isAbove, isModal, topmost
    int depth, action;
  } cases[] = {
      {"instrument, no dialog", {1, 1, 0, 0}, 0, STACK_LEAVE},
      {"instrument under a dialog", {1, 1, 0, 0}, 1, STACK_DROP},
      {"instrument under two dialogs, already down", {1, 0, 0, 0}, 2, STACK_LEAVE},
      {"instrument after the last dialog", {1, 0, 0, 0}, 0, STACK_LIFT},
      {"ordinary window", {0, 0, 0, 0}, 1, STACK_LEAVE},
      {"a window that no longer wants it", {0, 1, 0, 0}, 0, STACK_DROP},
      {"the dialog itself on top", {1, 1, 1, 0}, 1, STACK_LEAVE},
      {"the dialog asked while another was up", {1, 0, 1, 0}, 2, STACK_LIFT},
      {"a plain dialog", {0, 0, 1, 0}, 1, STACK_LEAVE},
      {"Alarms on top, no dialog", {1, 1, 0, 1}, 0, STACK_RAISE},
      {"Alarms on top after a dialog", {1, 0, 0, 1}, 0, STACK_LIFT | STACK_RAISE},
      {"Alarms on top under a dialog", {1, 1, 0, 1}, 1, STACK_DROP},
      {"Alarms not on top", {0, 0, 0, 1}, 0, STACK_LEAVE},
  };
  for (const auto &c : cases) EXPECT_EQ(StackAction(&c.w, c.depth), c.action) << c.what;
  EXPECT_EQ(StackAction(nullptr, 0), STACK_LEAVE);
}
