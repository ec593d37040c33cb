// Editing on the chart without a window: which object takes a click or press, what follows the
// pointer, edit-mode changes, the Escape chain and what Delete removes.
#include <gtest/gtest.h>

#include <string>

#include "uirules/editrules.h"

namespace {

// Drives the chart-editing rules with hand-made states and recording callbacks, and checks which
// callbacks ran in which order, what the result reports, and which view bits and ticks changed.
// State turns a mode and a letter string into the input, Fakes holds the scripted answers and the
// call log, and Ops binds a Fakes to the callback table given to EditActivateRW and
// EditActivateOther. Motion, Escape, Delete and mode changes are decided from the state alone, so
// their tests pass no callbacks. Table rows build a fresh state each time; only the repeated
// Escape test carries one state through several calls.
const uint32_t SEL1 = 0x08, SEL2 = 0x10, MOVED = 0x40, RECENTRE = 0x80;
const uint32_t WPT = EDIT_MODE_WAYPOINTS, RT = EDIT_MODE_ROUTES;
const int CTRL = EDIT_MOD_CTRL, SHIFT = EDIT_MOD_SHIFT, RAW = EDIT_MOD_RAW_CONTROL;

// Object states of a case, as letters: s waypoint selected (paused), w waypoint moving, p route
// point paused, r route point moving, a anchor set, A anchor circle active, t touch controls.
edit_state_st State(uint32_t viewState, uint32_t mode, const char *objects) {
  // Zeroed first, so a flag whose letter is absent is false. The four press inputs aisOffered,
  // navaidsOffered, tides and pois have no letter and stay false unless a test sets them.
  edit_state_st s = {};
  s.viewState = viewState;
  s.uiState = mode | 0x100000u;  // an unrelated bit that must survive
  // The two ticks start out different so that a copy shows: lastMoveTick reads 500 after the rule
  // takes over the current tick and stays 7 when it does not.
  s.tickCount = 500;
  s.lastMoveTick = 7;
  // Letters add up and only ever set flags, so their order does not matter: "sr" is a paused
  // selected waypoint together with a moving route point. A letter without a case is ignored
  // without an error.
  for (const char *c = objects; *c; c++) {
    switch (*c) {
      case 's': s.waypointSelected = true; break;
      // Moving implies selected, so both flags are set here. The same holds for r and A, which
      // keeps a row from describing a moving object that is not picked.
      case 'w': s.waypointSelected = s.waypointMoving = true; break;
      case 'p': s.routePoint = true; break;
      case 'r': s.routePoint = s.routePointMoving = true; break;
      case 'a': s.anchorSet = true; break;
      case 'A': s.anchorSet = s.anchorActive = true; break;
      case 't': s.touch = true; break;
    }
  }
  return s;
}

// Fake objects: every call is written down, each answers what the case says.
struct Fakes {
  // Names in call order, separated by single blanks. One string comparison therefore checks which
  // callbacks ran, how often and in what order; an empty string means none ran.
  std::string calls;
  int selector = 0, anchor = 0, mark = 0, waypoint = 0;
  // In the press chain 0 already counts as a hit, so the default has to be negative. With a
  // default of 0 a row that says nothing about tides would report a station.
  int ais = -12, navaid = -12, tide = -12, poi = -12;
  uint32_t mmsi = 0;
  void note(const std::string &c) { calls += (calls.empty() ? "" : " ") + c; }
};

// The lambdas capture nothing and so convert to plain function pointers; the Fakes reaches them
// through the user pointer. Only its address is stored, so it must outlive the returned table.
edit_ops_st Ops(Fakes *f) {
  edit_ops_st o = {};
  o.user = f;
  o.selectorClick = [](void *u) {
    ((Fakes *)u)->note("select");
    return ((Fakes *)u)->selector;
  };
  o.anchorActivate = [](void *u) {
    ((Fakes *)u)->note("anchor");
    return ((Fakes *)u)->anchor;
  };
  o.markActivate = [](void *u) {
    ((Fakes *)u)->note("mark");
    return ((Fakes *)u)->mark;
  };
  // The flags argument is logged after a colon, which lets the rows pin it: 0 for a Ctrl+click, 4
  // for a click in waypoint editing, 3 for a press.
  o.waypointActivate = [](void *u, int flags) {
    ((Fakes *)u)->note("wpt:" + std::to_string(flags));
    return ((Fakes *)u)->waypoint;
  };
  o.waypointRelease = [](void *u) { ((Fakes *)u)->note("release"); };
  // There is no answer to give, so a route step that is called counts as taken. The logged flags
  // are 1 for a Shift+click and 5 in route editing.
  o.routeActivate = [](void *u, int flags) { ((Fakes *)u)->note("route:" + std::to_string(flags)); };
  // The number is written whatever the answer is, so a rule that copies it without looking at the
  // answer is caught: with answer 0 and 366123456 written, the result must still carry 0.
  o.aisActivate = [](void *u, uint32_t *mmsi) {
    ((Fakes *)u)->note("ais");
    *mmsi = ((Fakes *)u)->mmsi;
    return ((Fakes *)u)->ais;
  };
  o.navaidActivate = [](void *u) {
    ((Fakes *)u)->note("navaid");
    return ((Fakes *)u)->navaid;
  };
  o.tideActivate = [](void *u) {
    ((Fakes *)u)->note("tide");
    return ((Fakes *)u)->tide;
  };
  o.poiActivate = [](void *u) {
    ((Fakes *)u)->note("poi");
    return ((Fakes *)u)->poi;
  };
  return o;
}

// The rows fix the order selection, anchor, mark, waypoint, route. Anchor and mark pass the click
// on unless they answer 1. An active selection takes the click whatever selectorClick answers: 0
// leaves both selection bits set for the next corner, 1 drops SEL2 and asks for the cursor to be
// cleared.
TEST(EditRules, ClickGoesToTheFirstObjectThatTakesIt) {
  struct Case {
    const char *name;
    // A selection takes clicks only while SEL1 and SEL2 are both set; with SEL1 alone the click
    // goes past it and selectorClick is not called.
    uint32_t viewState, mode;
    const char *objects;
    int mods;
    bool drag;
    int selector, anchor, mark;  // what those objects answer
    const char *calls;
    bool taken;
    int step;
    uint32_t viewAfter;  // 0x40 set means lastMoveTick follows the tick
    bool clearCursor;
  } cases[] = {
      // Area selection.
      {"selection first corner", SEL1 | SEL2, 0, "", 0, false, 0, 0, 0, "select", true, EDIT_SELECTION,
       SEL1 | SEL2 | MOVED, false},
      {"selection completed", SEL1 | SEL2, 0, "a", 0, false, 1, 1, 0, "select", true, EDIT_SELECTION, SEL1 | MOVED,
       true},
      {"selection passed by with Ctrl", SEL1 | SEL2, 0, "", CTRL, false, 1, 0, 0, "wpt:0", true, EDIT_WAYPOINT,
       SEL1 | SEL2 | MOVED, false},
      {"selection passed by with raw Control", SEL1 | SEL2, 0, "", RAW, false, 1, 0, 0, "", false, EDIT_NONE,
       SEL1 | SEL2, false},
      {"selection passed by with Shift", SEL1 | SEL2, 0, "", SHIFT, false, 1, 0, 0, "route:1", true, EDIT_ROUTE,
       SEL1 | SEL2 | MOVED, false},
      {"selection passed by while dragging", SEL1 | SEL2, 0, "", 0, true, 1, 0, 0, "", false, EDIT_NONE,
       SEL1 | SEL2, false},
      {"selection that takes no clicks", SEL1, 0, "", 0, false, 1, 0, 0, "", false, EDIT_NONE, SEL1, false},
      // Anchor circle.
      {"anchor picked", 0, 0, "a", 0, false, 0, 1, 0, "anchor", true, EDIT_ANCHOR, MOVED, false},
      {"anchor missed, nothing else", 0, 0, "a", 0, false, 0, 0, 0, "anchor", false, EDIT_NONE, 0, false},
      {"anchor not set", 0, 0, "", 0, false, 0, 1, 0, "", false, EDIT_NONE, 0, false},
      {"anchor passed by with Ctrl", 0, 0, "a", CTRL, false, 0, 1, 0, "wpt:0", true, EDIT_WAYPOINT, MOVED, false},
      {"anchor passed by in an edit mode", 0, WPT, "a", 0, false, 0, 1, 0, "wpt:4", true, EDIT_WAYPOINT, MOVED,
       false},
      {"anchor failing goes on", 0, 0, "at", 0, false, 0, -1, 1, "anchor mark", true, EDIT_MARK, 0, false},
      // Mark (touch controls): redraws without the user-moved bit, and the click goes on.
      {"double tap sets the mark", MOVED, 0, "t", 0, false, 0, 0, 1, "mark", true, EDIT_MARK, MOVED, false},
      {"double tap on nothing usable", 0, 0, "t", 0, false, 0, 0, 0, "mark", false, EDIT_NONE, 0, false},
      {"no mark without touch", 0, 0, "", 0, false, 0, 0, 1, "", false, EDIT_NONE, 0, false},
      {"no mark in an edit mode", 0, RT, "t", 0, false, 0, 0, 1, "route:5", true, EDIT_ROUTE, MOVED, false},
      {"no mark with Ctrl", 0, 0, "t", CTRL, false, 0, 0, 1, "wpt:0", true, EDIT_WAYPOINT, MOVED, false},
      {"no mark in waypoint editing", 0, WPT, "t", 0, false, 0, 0, 1, "wpt:4", true, EDIT_WAYPOINT, MOVED, false},
      // Waypoints.
      {"plain click selects nothing", 0, 0, "", 0, false, 0, 0, 0, "", false, EDIT_NONE, 0, false},
      {"Ctrl+click makes or picks", 0, 0, "", CTRL, false, 0, 0, 0, "wpt:0", true, EDIT_WAYPOINT, MOVED, false},
      {"waypoint editing holds", 0, WPT, "", 0, false, 0, 0, 0, "wpt:4", true, EDIT_WAYPOINT, MOVED, false},
      {"Ctrl in waypoint editing", 0, WPT, "w", CTRL, false, 0, 0, 0, "wpt:4", true, EDIT_WAYPOINT, MOVED, false},
      {"Ctrl+click while a route point moves", 0, 0, "r", CTRL, false, 0, 0, 0, "", false, EDIT_NONE, 0, false},
      {"Ctrl+click while a route point is paused", 0, 0, "p", CTRL, false, 0, 0, 0, "", false, EDIT_NONE, 0,
       false},
      {"Ctrl+click in route editing edits the route", 0, RT, "", CTRL, false, 0, 0, 0, "route:5", true, EDIT_ROUTE,
       MOVED, false},
      {"Ctrl+Shift prefers the waypoint", 0, 0, "", CTRL | SHIFT, false, 0, 0, 0, "wpt:0", true, EDIT_WAYPOINT,
       MOVED, false},
      {"Ctrl+Shift with a route point: the route", 0, 0, "p", CTRL | SHIFT, false, 0, 0, 0, "route:1", true,
       EDIT_ROUTE, MOVED, false},
      // Routes.
      {"Shift+click edits a route", 0, 0, "", SHIFT, false, 0, 0, 0, "route:1", true, EDIT_ROUTE, MOVED, false},
      {"route editing keeps points", 0, RT, "", 0, false, 0, 0, 0, "route:5", true, EDIT_ROUTE, MOVED, false},
      {"Shift+click releases a selected waypoint first", 0, 0, "s", SHIFT, false, 0, 0, 0, "release route:1", true,
       EDIT_ROUTE, MOVED, false},
      {"Shift+click while a waypoint moves", 0, 0, "w", SHIFT, false, 0, 0, 0, "", false, EDIT_NONE, 0, false},
      {"Shift in waypoint editing", 0, WPT, "", SHIFT, false, 0, 0, 0, "wpt:4", true, EDIT_WAYPOINT, MOVED, false},
      {"route point placed in route editing", 0, RT, "r", 0, false, 0, 0, 0, "route:5", true, EDIT_ROUTE, MOVED,
       false},
      {"anchor, mark and route in order", 0, 0, "at", SHIFT, false, 0, 0, 1, "route:1", true, EDIT_ROUTE, MOVED,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    edit_state_st s = State(c.viewState, c.mode, c.objects);
    Fakes f;
    f.selector = c.selector;
    f.anchor = c.anchor;
    f.mark = c.mark;
    edit_ops_st ops = Ops(&f);
    // The rule reports in two places: the result says who took the click, while the view bits and
    // lastMoveTick are changed in the state itself. Both have to be checked.
    edit_result_st r = EditActivateRW(&s, c.mods, c.drag, &ops);
    EXPECT_EQ(f.calls, c.calls);
    EXPECT_EQ(r.taken, c.taken);
    EXPECT_EQ(r.redraw, c.taken);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(s.viewState, c.viewAfter);
    EXPECT_EQ(r.clearCursor, c.clearCursor);
    // The tick is expected to follow only when this click set the bit. The row "double tap sets
    // the mark" starts and ends with 0x40, so moved is false and the tick has to stay 7 although
    // the click was taken.
    bool moved = (c.viewAfter & MOVED) && !(c.viewState & MOVED);
    EXPECT_EQ(s.lastMoveTick, moved ? 500 : 7);
  }
}

// The anchor is set, touch is on and no modifier is held, which is the path where the table above
// logs "anchor mark". Here both pointers are null, so each has to be checked before it is called.
TEST(EditRules, MissingAnchorAndMarkTakeNothing) {
  // Null calls stand for objects that do not exist.
  edit_ops_st none = {};
  // MOVED is set from the start, so the view bits could not reveal a wrongly recorded move; the
  // tick staying at 7 does.
  edit_state_st s = State(MOVED, 0, "at");
  edit_result_st r = EditActivateRW(&s, 0, false, &none);
  EXPECT_FALSE(r.taken);
  EXPECT_FALSE(r.redraw);
  EXPECT_EQ(s.lastMoveTick, 7);
}

// The decision rests on the moving and active flags, not on selection. The letters s and w differ
// only in waypointMoving, and only w turns the press away.
TEST(EditRules, PressIsOfferedOnlyWhileNothingFollowsThePointer) {
  struct {
    const char *objects;
    bool offered;
  } cases[] = {{"", true}, {"s", true}, {"p", true}, {"a", true}, {"w", false}, {"r", false}, {"A", false}};
  for (auto &c : cases) {
    edit_state_st s = State(0, 0, c.objects);
    EXPECT_EQ(EditPressActivates(&s), c.offered) << c.objects;
  }
}

// A press does not stop at its first hit as a click does: the waypoint and AIS steps run one after
// the other and the chain goes on behind them. Only aid, tide station and POI exclude each other,
// in that order, so one press can select a waypoint, return an AIS number and hit an aid.
TEST(EditRules, PressChainAndItsExclusions) {
  struct Case {
    const char *name;
    uint32_t mode;
    int mods;
    bool ais, navaids, tides, pois;  // offered / records exist
    // The waypoint answers 1 for a hit and 0 for none. For the other four a negative value is no
    // hit and 0 is one; AIS needs 1 before its number is passed on.
    int wpt, aisRc, navaid, tide, poi;
    uint32_t mmsi;
    const char *calls;
    bool taken, tideHit;
    uint32_t mmsiOut;
    // Names only the aid, tide or POI step. A press taken by the waypoint or by AIS alone reports
    // taken with EDIT_NONE, so step cannot be used to tell whether the press was taken.
    int step;
  } cases[] = {
      {"nothing hit", 0, 0, true, true, true, true, 0, -12, -12, -12, -12, 0, "wpt:3 ais navaid tide poi", false,
       false, 0, EDIT_NONE},
      {"waypoint selected, chain goes on", 0, 0, true, true, true, true, 1, -12, -12, -12, -12, 0,
       "wpt:3 ais navaid tide poi", true, false, 0, EDIT_NONE},
      {"waypoint, AIS and aid together", 0, 0, true, true, true, true, 1, 1, 0, 0, 0, 366123456,
       "wpt:3 ais navaid", true, false, 366123456, EDIT_NAVAID},
      {"AIS label switched off counts", 0, 0, true, true, true, true, 0, 0, -12, -12, -12, 366123456,
       "wpt:3 ais navaid tide poi", true, false, 0, EDIT_NONE},
      {"AIS not offered", 0, 0, false, true, true, true, 0, 1, -12, -12, -12, 1, "wpt:3 navaid tide poi", false,
       false, 0, EDIT_NONE},
      {"aid excludes tides and POI", 0, 0, true, true, true, true, 0, -12, 0, 0, 0, 0, "wpt:3 ais navaid", true,
       false, 0, EDIT_NAVAID},
      {"CF 0x2000: no aid, tides still", 0, 0, true, false, true, true, 0, -12, 0, 0, 0, 0, "wpt:3 ais tide", true,
       true, 0, EDIT_TIDE},
      {"CF 0x2000: POI still", 0, 0, true, false, true, true, 0, -12, 0, -12, 0, 0, "wpt:3 ais tide poi", true,
       false, 0, EDIT_POI},
      {"station excludes POI", 0, 0, true, true, true, true, 0, -12, -12, 0, 0, 0, "wpt:3 ais navaid tide", true,
       true, 0, EDIT_TIDE},
      {"no tide record", 0, 0, true, true, false, true, 0, -12, -12, 0, 0, 0, "wpt:3 ais navaid poi", true, false,
       0, EDIT_POI},
      {"no POI record", 0, 0, true, true, true, false, 0, -12, -12, -12, 0, 0, "wpt:3 ais navaid tide", false,
       false, 0, EDIT_NONE},
      {"aid failing is no hit", 0, 0, false, true, true, true, 0, 0, -1, -12, -12, 0, "wpt:3 navaid tide poi", false,
       false, 0, EDIT_NONE},
      {"no waypoint with Ctrl", 0, CTRL, false, true, false, false, 1, 0, -12, 0, 0, 0, "navaid", false, false, 0,
       EDIT_NONE},
      {"no waypoint with Shift", 0, SHIFT, false, true, false, false, 1, 0, 0, 0, 0, 0, "navaid", true, false, 0,
       EDIT_NAVAID},
      {"no waypoint in an edit mode", WPT, 0, false, false, false, false, 1, 0, 0, 0, 0, 0, "", false, false, 0,
       EDIT_NONE},
      {"route editing: AIS still", RT, 0, true, false, false, false, 1, 1, 0, 0, 0, 9, "ais", true, false, 9,
       EDIT_NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    edit_state_st s = State(0, c.mode, "");
    // These four gate the callbacks: where one is false its callback must not appear in the log,
    // even if the fake would answer with a hit.
    s.aisOffered = c.ais;
    s.navaidsOffered = c.navaids;
    s.tides = c.tides;
    s.pois = c.pois;
    Fakes f;
    f.waypoint = c.wpt;
    f.ais = c.aisRc;
    f.navaid = c.navaid;
    f.tide = c.tide;
    f.poi = c.poi;
    f.mmsi = c.mmsi;
    edit_ops_st ops = Ops(&f);
    edit_result_st r = EditActivateOther(&s, c.mods, &ops);
    EXPECT_EQ(f.calls, c.calls);
    EXPECT_EQ(r.taken, c.taken);
    EXPECT_EQ(r.redraw, c.taken);
    EXPECT_EQ(r.tideHit, c.tideHit);
    EXPECT_EQ(r.mmsi, c.mmsiOut);
    EXPECT_EQ(r.step, c.step);
  }
}

// The order is selection, anchor, waypoint, route point, and only what is moving counts: with "sr"
// the paused waypoint is passed over and the route point follows. SEL1 without SEL2 does not claim
// the motion either.
TEST(EditRules, PointerMotionMovesTheObjectBeingEdited) {
  struct {
    uint32_t viewState;
    const char *objects;
    int step;
  } cases[] = {
      {SEL1 | SEL2, "Awr", EDIT_SELECTION}, {SEL1, "Awr", EDIT_ANCHOR}, {0, "wr", EDIT_WAYPOINT},
      {0, "sr", EDIT_ROUTE},                {0, "sp", EDIT_NONE},       {MOVED, "a", EDIT_NONE},
  };
  for (auto &c : cases) {
    // Each row runs without and with the user-moved bit, because motion refreshes the tick only if
    // that bit is already set and some object follows the pointer. Motion never sets the bit
    // itself.
    for (uint32_t moved : {0u, MOVED}) {
      edit_state_st s = State(c.viewState | moved, 0, c.objects);
      EXPECT_EQ(EditMotion(&s), c.step) << c.objects;
      EXPECT_EQ(s.viewState, c.viewState | moved);
      EXPECT_EQ(s.lastMoveTick, (moved && c.step != EDIT_NONE) ? 500 : 7) << c.objects;
    }
  }
}

// EditModeChange only computes: it returns the new uiState, whether an Escape has to be run and
// with which arguments, and the two down flags. An Escape is due whenever the mode really changes;
// asking for the current mode again leaves the pending edit alone.
TEST(EditRules, EditModeTransitionsEndThePendingEdit) {
  struct {
    uint32_t from;
    int requested;
    bool esc, cancel, skipWaypoint;
    uint32_t to;
    // down33 is true exactly when the resulting mode is waypoint editing and down34 when it is
    // route editing, so they follow the outcome and not the request: 0x30 ends in waypoint editing
    // with down33 alone.
    bool down33, down34;
  } cases[] = {
      {0, 0, false, false, false, 0, false, false},
      {0, 0x10, true, true, true, WPT, true, false},     // entering from none cancels, keeps a selected waypoint
      {0, 0x20, true, true, false, RT, false, true},     // entering route editing cancels a moving waypoint
      {WPT, 0x10, false, false, false, WPT, true, false},
      {WPT, 0x20, true, false, false, RT, false, true},  // switching confirms
      {WPT, 0, true, false, false, 0, false, false},     // leaving confirms
      {RT, 0x10, true, false, true, WPT, true, false},   // route point confirmed, waypoint kept
      {RT, 0x20, false, false, false, RT, false, true},
      {RT, 0, true, false, false, 0, false, false},
      {0, 0x10 | 0x8 | 0x100, true, true, true, WPT, true, false},  // other bits of the request ignored
      {0, 0x30, true, true, true, WPT, true, false},                // never both modes at once
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.requested));
    // Two bits outside the edit modes are set, and both must come out unchanged next to the new
    // mode.
    uint32_t ui = c.from | 0x100000u | 0x1u;
    edit_mode_change_st m = EditModeChange(ui, c.requested);
    EXPECT_EQ(m.esc, c.esc);
    // cancel and skipWaypoint qualify the Escape, so they are compared only when one is due.
    if (c.esc) {
      EXPECT_EQ(m.cancel, c.cancel);
      EXPECT_EQ(m.skipWaypoint, c.skipWaypoint);
    }
    EXPECT_EQ(m.uiState, c.to | 0x100000u | 0x1u);
    EXPECT_EQ(m.down33, c.down33);
    EXPECT_EQ(m.down34, c.down34);
  }
}

// One call handles one step, in the order menu, selection, anchor, waypoint, route point,
// recentre. A paused waypoint or route point still takes the Escape, unlike pointer motion. The
// user-moved bit survives every step but the last, which trades it for the recentre bit.
TEST(EditRules, EscapeTakesOneStepAtATime) {
  struct {
    const char *name;
    uint32_t viewState;
    const char *objects;
    // menuClosed ends the call before anything else is looked at. skipWaypoint passes over the
    // waypoint even if selected, and a false resumeFollow keeps the view where the user moved it.
    bool menuClosed, skipWaypoint, resumeFollow;
    int step;
    // The selection step clears both selection bits, also when only SEL1 was set. The anchor,
    // waypoint and route steps leave the view bits as they were.
    uint32_t viewAfter;
  } cases[] = {
      {"open menu only closes", SEL1 | SEL2 | MOVED, "Awr", true, false, true, EDIT_MENU, SEL1 | SEL2 | MOVED},
      {"selection", SEL1 | SEL2 | MOVED, "Awr", false, false, true, EDIT_SELECTION, MOVED},
      {"selection without clicks", SEL1 | MOVED, "", false, false, true, EDIT_SELECTION, MOVED},
      {"anchor", MOVED, "Awr", false, false, true, EDIT_ANCHOR, MOVED},
      {"waypoint moving", MOVED, "wr", false, false, true, EDIT_WAYPOINT, MOVED},
      {"waypoint paused", MOVED, "sp", false, false, true, EDIT_WAYPOINT, MOVED},
      {"waypoint skipped", MOVED, "sp", false, true, true, EDIT_ROUTE, MOVED},
      {"route point", MOVED, "p", false, false, true, EDIT_ROUTE, MOVED},
      {"recentre", MOVED | RECENTRE, "", false, false, true, EDIT_RECENTER, RECENTRE},
      {"recentre pending only", MOVED, "", false, false, true, EDIT_RECENTER, RECENTRE},
      {"not moved: nothing", 0, "", false, false, true, EDIT_NONE, 0},
      {"no follow from the edit modes", MOVED, "s", false, true, false, EDIT_NONE, MOVED},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    edit_state_st s = State(c.viewState, 0, c.objects);
    EXPECT_EQ(EditEscStep(&s, c.menuClosed, c.skipWaypoint, c.resumeFollow), c.step);
    EXPECT_EQ(s.viewState, c.viewAfter);
  }
}

TEST(EditRules, RepeatedEscapeWalksTheChain) {
  // Selection active, a waypoint moving, the view moved by the user: three presses, three steps.
  edit_state_st s = State(SEL1 | SEL2 | MOVED, 0, "w");
  // There is one slot more than there are steps, so the last call shows that the chain ends in
  // EDIT_NONE and does not recentre again.
  int seen[4];
  for (int i = 0; i < 4; i++) {
    seen[i] = EditEscStep(&s, false, false, true);
    // While waypointSelected is set the waypoint step applies again, so the flags are cleared here
    // to let the third press reach the recentre step.
    if (seen[i] == EDIT_WAYPOINT) s.waypointSelected = s.waypointMoving = false;  // the manager let it go
  }
  EXPECT_EQ(seen[0], EDIT_SELECTION);
  EXPECT_EQ(seen[1], EDIT_WAYPOINT);
  EXPECT_EQ(seen[2], EDIT_RECENTER);
  EXPECT_EQ(seen[3], EDIT_NONE);
  EXPECT_EQ(s.viewState, RECENTRE);
}

// Outside waypoint editing only a moving waypoint is deleted; inside it a paused one is enough. A
// route point needs no movement, so "sp" removes the route point in mode 0 but the waypoint in
// waypoint editing.
TEST(EditRules, DeleteRemovesTheObjectBeingEdited) {
  struct {
    uint32_t mode;
    const char *objects;
    int step;
  } cases[] = {
      {0, "w", EDIT_WAYPOINT},   {0, "s", EDIT_NONE},     {0, "sp", EDIT_ROUTE},   {WPT, "s", EDIT_WAYPOINT},
      {WPT, "sp", EDIT_WAYPOINT}, {RT, "s", EDIT_NONE},   {RT, "sr", EDIT_ROUTE},  {0, "r", EDIT_ROUTE},
      {0, "", EDIT_NONE},         {WPT, "", EDIT_NONE},   {0, "wp", EDIT_WAYPOINT},
  };
  for (auto &c : cases) {
    edit_state_st s = State(0, c.mode, c.objects);
    EXPECT_EQ(EditDeleteStep(&s), c.step) << c.mode << " " << c.objects;
  }
}

}  // namespace
