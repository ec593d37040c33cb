// Cycling of the instrument windows: which window comes forward, which goes, and toggling by index.
#include <gtest/gtest.h>

#include "uirules/cycle.h"

// Each step brings the next flagged window forward, hides the one that was forward and returns the
// new index, or -1 when there is nothing to change to. The state lives in the array alone, so
// successive calls go on from each other: 1, then 2, then round to 1 again, passing over window 0.
TEST(Cycle, OnlyWindowsWithTheCycleFlagTakeTurns) {
  cycle_item_st w[3] = {{false, false, false, false}, {true, false, false, false}, {true, false, false, false}};
  EXPECT_EQ(CycleFramesStep(w, 3), 1);
  EXPECT_TRUE(w[1].shown && w[1].mark && w[1].ontop);
  EXPECT_EQ(CycleFramesStep(w, 3), 2);
  EXPECT_TRUE(w[2].shown && w[2].mark);
  EXPECT_FALSE(w[1].shown || w[1].mark || w[1].ontop);
  EXPECT_EQ(CycleFramesStep(w, 3), 1);
  EXPECT_TRUE(w[1].shown);
  EXPECT_FALSE(w[2].shown);
  EXPECT_FALSE(w[0].shown || w[0].mark);
}

TEST(Cycle, AMarkedWindowThatLostItsFlagStays) {
  cycle_item_st w[3] = {{false, true, true, true}, {true, false, false, false}, {false, false, false, false}};
  // Window 0 is marked but not flagged, so the step neither hides it nor counts it as the one to
  // replace.
  EXPECT_EQ(CycleFramesStep(w, 3), 1);
  EXPECT_TRUE(w[0].shown && w[0].mark && w[0].ontop);
  EXPECT_TRUE(w[1].shown && w[1].mark);
}

TEST(Cycle, NothingToCycle) {
  cycle_item_st w[2] = {{false, false, true, false}, {false, false, false, false}};
  EXPECT_EQ(CycleFramesStep(w, 2), -1);
  EXPECT_EQ(CycleFramesStep(w, 0), -1);
  cycle_item_st one[1] = {{true, true, true, true}};
  EXPECT_EQ(CycleFramesStep(one, 1), -1);  // the only cycling window is already forward
  EXPECT_TRUE(one[0].shown);
}

TEST(Cycle, ToggleByIndex) {
  cycle_item_st w[3] = {};
  // Indexes past the end or negative change nothing.
  ToggleFrameStep(w, 3, 5);
  ToggleFrameStep(w, 3, -1);
  for (auto &x : w) EXPECT_FALSE(x.shown);
  ToggleFrameStep(w, 3, 1);
  EXPECT_TRUE(w[1].shown && w[1].ontop);
  ToggleFrameStep(w, 3, 1);
  EXPECT_FALSE(w[1].shown || w[1].ontop);
}
