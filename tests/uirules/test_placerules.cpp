// Putting a window at its saved place without a window: moves elsewhere are answered by moving
// back a few times, for a few seconds counted from the first move (the mapping), even when the
// mapping comes long after the request to show the window; never seen moving, the watch ends.
#include <gtest/gtest.h>

#include <vector>

#include "uirules/placerules.h"

namespace {

struct Move {
  int x, y;
  int64_t at;  // ms after the show
  int back;    // the answer: 1 move back
};

TEST(PlaceRules, MovesElsewhereAreAnsweredFromTheMappingOn) {
  struct Case {
    const char *what;
    std::vector<Move> moves;
    int activeAfter;  // PlaceAskActive after the last move
  } cases[] = {
      {"placed where asked", {{420, 310, 50, 0}}, 0},
      {"placed elsewhere, then there", {{0, 0, 50, 1}, {420, 310, 80, 0}}, 0},
      // A busy program: mapped (and placed elsewhere by the window manager) 10 s after the show.
      {"mapped late", {{0, 0, 10000, 1}, {420, 310, 10100, 0}}, 0},
      {"mapped late, moved twice by the manager", {{0, 0, 10000, 1}, {5, 5, 10050, 1}, {420, 310, 10100, 0}}, 0},
      {"five tries at most", {{0, 0, 10, 1}, {0, 0, 20, 1}, {0, 0, 30, 1}, {0, 0, 40, 1}, {0, 0, 50, 1}, {0, 0, 60, 0}}, 0},
      {"the watch ends 4 s after the mapping", {{0, 0, 100, 1}, {0, 0, 4200, 0}}, 0},
      {"still watching", {{0, 0, 100, 1}}, 1},
      // Never seen moving (the manager kept the place): a move half a minute on is the user's.
      {"no move from the manager", {{0, 0, 31000, 0}}, 0},
  };
  for (const auto &c : cases) {
    place_ask_st a = {};
    PlaceAskStart(&a, 420, 310, 1000000);
    EXPECT_EQ(PlaceAskActive(&a, 1000000 + 20000), 1) << c.what << ": not mapped yet, still asking";
    int64_t last = 0;
    for (const Move &m : c.moves) {
      EXPECT_EQ(PlaceAskMoved(&a, m.x, m.y, 1000000 + m.at), m.back) << c.what << " at " << m.at;
      last = m.at;
    }
    EXPECT_EQ(PlaceAskActive(&a, 1000000 + last + 1), c.activeAfter) << c.what;
  }
  place_ask_st none = {};
  EXPECT_EQ(PlaceAskMoved(&none, 0, 0, 5), 0);
  EXPECT_EQ(PlaceAskActive(&none, 5), 0);
  place_ask_st stopped = {};
  PlaceAskStart(&stopped, 1, 2, 0);
  PlaceAskStop(&stopped);
  EXPECT_EQ(PlaceAskMoved(&stopped, 0, 0, 5), 0);
  EXPECT_EQ(PlaceAskActive(nullptr, 0), 0);
}

}  // namespace
