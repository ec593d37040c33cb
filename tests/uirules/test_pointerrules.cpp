// Pointer state of the chart window: drags, clicks against drag ends, touch double taps by tick and
// distance, and wheel rotation summed to whole steps.
#include <gtest/gtest.h>

#include <vector>

#include "uirules/pointerrules.h"

namespace {

// One pointer event of a sequence: a left press, a motion with the button down, or a left release.
enum Op { PRESS, DRAG, RELEASE };
struct Ev {
  Op op;
  int x, y;
  int32_t tick;
};

struct Outcome {
  int kind;    // PR_* of the last release
  int ax, ay;  // where it acts
  int moves;   // drag events that moved the view
  int dx, dy;  // summed view movement
};

Outcome Play(const std::vector<Ev> &events, bool touch) {
  pointer_st p;
  PointerInit(&p);
  Outcome o = {-1, -1, -1, 0, 0, 0};
  for (const Ev &e : events) {
    if (e.op == PRESS) {
      PointerPress(&p, e.x, e.y, e.tick);
    } else if (e.op == DRAG) {
      int dx = 0, dy = 0;
      if (PointerDrag(&p, e.x, e.y, &dx, &dy)) {
        o.moves++;
        o.dx += dx;
        o.dy += dy;
      }
    } else {
      o.kind = PointerRelease(&p, e.x, e.y, e.tick, touch ? 1 : 0, &o.ax, &o.ay);
    }
  }
  return o;
}

TEST(PointerRules, DragMovesTheViewSoThatTheChartFollowsThePointer) {
  pointer_st p;
  PointerInit(&p);
  PointerPress(&p, 100, 100, 7);
  struct {
    int x, y;
    int moved, dx, dy;
  } steps[] = {
      {105, 102, 0, 0, 0},   // the first drag event after the press only sets the anchor
      {115, 102, 1, -10, 0},  // pointer 10 right: the visible area moves 10 left over the chart
      {115, 90, 1, 0, 12},    // pointer 12 up: the area moves down
      {-20, 300, 1, 135, -210},  // outside the window while the button is held
  };
  for (const auto &s : steps) {
    int dx = 99, dy = 99;
    int moved = PointerDrag(&p, s.x, s.y, &dx, &dy);
    EXPECT_EQ(moved, s.moved) << s.x << "," << s.y;
    if (moved) {
      EXPECT_EQ(dx, s.dx) << s.x << "," << s.y;
      EXPECT_EQ(dy, s.dy) << s.x << "," << s.y;
    }
    EXPECT_EQ(p.anchor_x, s.x);
    EXPECT_EQ(p.anchor_y, s.y);
  }
  EXPECT_EQ(p.dragged, 1);
  // A new press forgets the old anchor, even when no release came between (released outside).
  PointerPress(&p, 50, 50, 9);
  int dx, dy;
  EXPECT_EQ(PointerDrag(&p, 60, 60, &dx, &dy), 0);
}

TEST(PointerRules, MouseReleaseIsAClickUnlessTheViewWasDragged) {
  struct {
    const char *what;
    std::vector<Ev> events;
    int kind, moves;
  } cases[] = {
      {"press and release", {{PRESS, 10, 10, 0}, {RELEASE, 10, 10, 0}}, PR_CLICK, 0},
      {"release without a press", {{RELEASE, 10, 10, 0}}, PR_CLICK, 0},
      {"one drag event only sets the anchor", {{PRESS, 10, 10, 0}, {DRAG, 12, 10, 0}, {RELEASE, 12, 10, 0}},
       PR_CLICK, 0},
      {"a drag that moved", {{PRESS, 10, 10, 0}, {DRAG, 12, 10, 0}, {DRAG, 30, 10, 0}, {RELEASE, 30, 10, 1}},
       PR_DRAG_END, 1},
      // A click while the hand still moves the mouse: motions within 4 pixels of the press.
      {"jitter after the press", {{PRESS, 10, 10, 0}, {DRAG, 11, 10, 0}, {DRAG, 12, 11, 0}, {DRAG, 10, 10, 0},
                                  {DRAG, 14, 10, 0}, {RELEASE, 13, 13, 0}},
       PR_CLICK, 3},
      {"motions at the press point", {{PRESS, 10, 10, 0}, {DRAG, 10, 10, 0}, {DRAG, 10, 10, 0}, {RELEASE, 10, 10, 0}},
       PR_CLICK, 1},
      {"5 pixels away", {{PRESS, 10, 10, 0}, {DRAG, 11, 10, 0}, {DRAG, 15, 10, 0}, {RELEASE, 15, 10, 0}},
       PR_DRAG_END, 1},
      {"away and back", {{PRESS, 10, 10, 0}, {DRAG, 11, 10, 0}, {DRAG, 30, 10, 0}, {DRAG, 10, 10, 0},
                         {RELEASE, 10, 10, 0}},
       PR_DRAG_END, 2},
      {"the click after a drag", {{PRESS, 10, 10, 0}, {DRAG, 12, 10, 0}, {DRAG, 30, 10, 0}, {RELEASE, 30, 10, 1},
                                  {PRESS, 30, 10, 5}, {RELEASE, 30, 10, 5}},
       PR_CLICK, 1},
      // Mouse clicks are never double taps, however close: the toolkit's double click is used.
      {"two quick clicks", {{PRESS, 10, 10, 0}, {RELEASE, 10, 10, 0}, {PRESS, 10, 10, 1}, {RELEASE, 10, 10, 1}},
       PR_CLICK, 0},
  };
  for (const auto &c : cases) {
    Outcome o = Play(c.events, false);
    EXPECT_EQ(o.kind, c.kind) << c.what;
    EXPECT_EQ(o.moves, c.moves) << c.what;
    EXPECT_EQ(o.ax, c.events.back().x) << c.what;  // a click acts where it was released
  }
}

TEST(PointerRules, TouchDoubleTapByTicksAndDistanceFromTheFirstPress) {
  // First tap pressed at (200, 200) on tick 10 and released; then the second tap's press (none: the
  // toolkit may swallow it) and release, both on the tick given.
  struct {
    const char *what;
    bool secondPress;
    int px, py;  // second press
    int x, y;    // second release
    int32_t tick;
    int kind;
  } cases[] = {
      {"same point, same tick", true, 200, 200, 200, 200, 10, PR_DOUBLE_TAP},
      {"two ticks after the first press", true, 203, 198, 203, 198, 12, PR_DOUBLE_TAP},
      {"three ticks after", true, 200, 200, 200, 200, 13, PR_TAP},
      {"15 pixels away", true, 215, 200, 215, 200, 11, PR_DOUBLE_TAP},
      {"16 pixels away", true, 216, 200, 216, 200, 11, PR_TAP},
      {"10 and 11 pixels (221)", true, 210, 211, 210, 211, 11, PR_DOUBLE_TAP},
      {"11 and 11 pixels (242)", true, 189, 189, 189, 189, 11, PR_TAP},
      {"second press swallowed", false, 0, 0, 201, 201, 11, PR_DOUBLE_TAP},
      // The release's distance from the first press counts, not the second press's.
      {"second press far, release near", true, 400, 400, 205, 205, 11, PR_DOUBLE_TAP},
      {"second press near, release far", true, 200, 200, 300, 300, 11, PR_TAP},
  };
  for (const auto &c : cases) {
    std::vector<Ev> ev = {{PRESS, 200, 200, 10}, {RELEASE, 201, 200, 10}};
    if (c.secondPress) ev.push_back({PRESS, c.px, c.py, c.tick});
    ev.push_back({RELEASE, c.x, c.y, c.tick});
    Outcome o = Play(ev, true);
    EXPECT_EQ(o.kind, c.kind) << c.what;
    if (c.kind == PR_DOUBLE_TAP) {
      EXPECT_EQ(o.ax, 200) << c.what;  // acts at the first tap's point
      EXPECT_EQ(o.ay, 200) << c.what;
    } else {
      EXPECT_EQ(o.ax, c.x) << c.what;
    }
  }
}

TEST(PointerRules, TouchTapsPairOnlyOnce) {
  struct {
    const char *what;
    std::vector<Ev> events;
    int kind;
  } cases[] = {
      {"a single first tap", {{PRESS, 50, 50, 3}, {RELEASE, 50, 50, 3}}, PR_TAP},
      {"a tap with a moving drag is a tap", {{PRESS, 50, 50, 3}, {DRAG, 51, 50, 3}, {DRAG, 90, 50, 3},
                                             {RELEASE, 90, 50, 4}}, PR_TAP},
      // The third tap of three quick ones starts afresh: the double tap used up the first.
      {"third quick tap", {{PRESS, 50, 50, 3}, {RELEASE, 50, 50, 3}, {PRESS, 50, 50, 4}, {RELEASE, 50, 50, 4},
                           {PRESS, 50, 50, 4}, {RELEASE, 50, 50, 4}}, PR_TAP},
      {"fourth quick tap pairs with the third", {{PRESS, 50, 50, 3}, {RELEASE, 50, 50, 3}, {PRESS, 50, 50, 4},
                                                 {RELEASE, 50, 50, 4}, {PRESS, 50, 50, 4}, {RELEASE, 50, 50, 4},
                                                 {PRESS, 52, 50, 5}, {RELEASE, 52, 50, 5}}, PR_DOUBLE_TAP},
      // The later of two slow taps pairs with the tap right before it, not the first.
      {"slow then quick", {{PRESS, 10, 10, 0}, {RELEASE, 10, 10, 0}, {PRESS, 50, 50, 8}, {RELEASE, 50, 50, 8},
                           {PRESS, 50, 50, 9}, {RELEASE, 50, 50, 9}}, PR_DOUBLE_TAP},
  };
  for (const auto &c : cases) EXPECT_EQ(Play(c.events, true).kind, c.kind) << c.what;
}

TEST(PointerRules, ReleaseEndsThePressAndKeepsItAsThePrevious) {
  pointer_st p;
  PointerInit(&p);
  PointerPress(&p, 30, 40, 17);
  int dx, dy, ax, ay;
  PointerDrag(&p, 31, 40, &dx, &dy);
  PointerRelease(&p, 31, 40, 18, 1, &ax, &ay);
  EXPECT_EQ(p.anchor_x, POINTER_NONE);
  EXPECT_EQ(p.anchor_y, POINTER_NONE);
  EXPECT_EQ(p.press_x, POINTER_NONE);
  EXPECT_EQ(p.press_tick, POINTER_NONE);
  EXPECT_EQ(p.prev_x, 30);
  EXPECT_EQ(p.prev_y, 40);
  EXPECT_EQ(p.prev_tick, 17);
  EXPECT_EQ(p.dragged, 0);
  // The double tap clears both.
  PointerPress(&p, 30, 41, 18);
  EXPECT_EQ(PointerRelease(&p, 30, 41, 18, 1, &ax, &ay), PR_DOUBLE_TAP);
  EXPECT_EQ(p.prev_tick, POINTER_NONE);
  EXPECT_EQ(p.press_tick, POINTER_NONE);
}

TEST(PointerRules, WheelRotationIsSummedToWholeSteps) {
  struct Turn {
    int axis, rotation, delta;
    int steps;
  };
  const int V = POINTER_WHEEL_VERTICAL, H = POINTER_WHEEL_HORIZONTAL;
  struct {
    const char *what;
    std::vector<Turn> turns;
  } cases[] = {
      {"wheel notches", {{V, 120, 120, 1}, {V, 120, 120, 1}, {V, -120, 120, -1}}},
      {"a fast wheel sends several notches at once", {{V, 360, 120, 3}, {V, -240, 120, -2}}},
      {"trackpad fractions", {{V, 30, 120, 0}, {V, 30, 120, 0}, {V, 30, 120, 0}, {V, 30, 120, 1}, {V, 30, 120, 0}}},
      {"uneven fractions keep their remainder", {{V, 50, 120, 0}, {V, 50, 120, 0}, {V, 50, 120, 1}, {V, 100, 120, 1}}},
      {"a turn back starts afresh", {{V, 100, 120, 0}, {V, -20, 120, 0}, {V, -100, 120, -1}, {V, 119, 120, 0}}},
      {"axes are summed apart", {{V, 60, 120, 0}, {H, 60, 120, 0}, {V, 60, 120, 1}, {H, -60, 120, 0}, {H, -60, 120, -1}}},
      {"no delta counts as 120", {{V, 120, 0, 1}, {V, 60, -5, 0}, {V, 60, 0, 1}}},
      {"a finer step", {{V, 1, 1, 1}, {V, 3, 2, 1}, {V, 1, 2, 1}}},
      {"nothing turned", {{V, 0, 120, 0}}},
  };
  for (const auto &c : cases) {
    pointer_st p;
    PointerInit(&p);
    int k = 0;
    for (const Turn &t : c.turns) {
      EXPECT_EQ(PointerWheel(&p, t.axis, t.rotation, t.delta), t.steps) << c.what << " turn " << k;
      k++;
    }
  }
}

TEST(PointerRules, WheelPanDirections) {
  struct {
    int axis, steps, dx, dy;
  } cases[] = {
      {POINTER_WHEEL_VERTICAL, 1, 0, -POINTER_WHEEL_PAN},     // up: the area moves up, the chart down
      {POINTER_WHEEL_VERTICAL, -2, 0, 2 * POINTER_WHEEL_PAN},
      {POINTER_WHEEL_HORIZONTAL, 1, POINTER_WHEEL_PAN, 0},    // right: the area moves right
      {POINTER_WHEEL_HORIZONTAL, -3, -3 * POINTER_WHEEL_PAN, 0},
  };
  for (const auto &c : cases) {
    int dx = 7, dy = 7;
    PointerWheelPan(c.axis, c.steps, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << c.axis << " " << c.steps;
    EXPECT_EQ(dy, c.dy) << c.axis << " " << c.steps;
  }
}

}  // namespace
