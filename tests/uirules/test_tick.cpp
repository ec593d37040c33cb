// The 200 ms tick: order of its steps with recording stand-ins, deferred compose, mode changes and the own-ship mutex.
#include <gtest/gtest.h>

#include <pthread.h>
#include <string.h>

#include <string>
#include <vector>

#include "charts/view.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "uirules/maptick.h"

namespace {

// Drives the two halves of a map tick, MapTickNMEA and MapTickMain, by calling them directly, so
// time here is a count of calls and no test waits for a clock. TickFixture builds the tick's state
// and puts recorders in place of its worker calls and hooks; they append lines through the shared
// calls pointer, and the tests compare that log with the expected order. Since calls points into
// the fixture, a recorder may run only while one is alive. Tests steer the outcome through
// viewResult, nestedLock and HookState::busy.
std::vector<std::string> *calls;
int viewResult;
bool nestedLock;
bool mutexHeldInside;

void Note(const std::string &s) { calls->push_back(s); }

int RecNmea(nmea_conf_st *) {
  Note("nmeaOnTimer");
  return 0;
}
int RecAis(nmea_conf_st *, ship_st *, ais_mgr_st *) {
  Note("aisOnTimer");
  return 0;
}
int RecShipStep(ship_loop_st *, grid_st *, view_st *, int tick, int, int boundary) {
  // The suffix marks a call with boundary set, so an expected "shipDoTimer 1" also states that
  // tick 1 is not a boundary.
  Note("shipDoTimer " + std::to_string(tick) + (boundary ? " s" : ""));
  return 0;
}
int RecCleanup(ais_table_st *, int all) {
  Note("commAisCleanup " + std::to_string(all));
  return 0;
}
int RecView(view_st *, int flags) {
  Note("frame " + std::to_string(flags));
  return viewResult;
}
int RecCache(loader_st *, int) {
  Note("cacheClear");
  return 0;
}

// Probes the mutex for HookInstruments from a second thread, because a recursive mutex would let
// its owner in again and prove nothing. The trylock result travels back as the thread's return
// value: zero becomes a null pointer and means the mutex was free. It is released at once, so the
// probe leaves it as found.
void *TryLock(void *arg) {
  ship_st *s = (ship_st *)arg;
  int rc = pthread_mutex_trylock(&s->mutex);
  if (rc == 0) pthread_mutex_unlock(&s->mutex);
  return (void *)(intptr_t)rc;
}

struct HookState {
  int busy = 0;
};

int HookBusy(void *u) { return ((HookState *)u)->busy; }
void HookSetBusy(void *, int on) { Note(on ? "busy on" : "busy off"); }
void HookDraw(void *) { Note("drawView"); }
void HookResize(void *) { Note("doResize"); }
void HookRescale(void *) { Note("rescaleView"); }
void HookToShip(void *, int request) { Note("transformToShip " + std::to_string(request)); }
void HookStatus(void *, const char *text) { Note(std::string("status ") + text); }
void HookCycle(void *) { Note("cycleFrames"); }
void HookInstruments(void *, ship_st *ship) {
  Note("instruments");
  EXPECT_EQ(ship->locked, 1);
  pthread_t t;
  pthread_create(&t, nullptr, TryLock, ship);
  void *rc = nullptr;
  // The join comes before rc is read and while the tick still holds the lock, so the answer is
  // about this point of the tick.
  pthread_join(t, &rc);
  mutexHeldInside = rc != nullptr;  // another thread cannot take it
  if (nestedLock) {
    // A handler that takes the own-ship mutex itself while the tick holds it.
    ShipGuiLock(ship);
    ShipGuiUnlock(ship);
    // Reached only if the nested lock call returned; a deadlock would hang the test rather than
    // fail it.
    Note("nested");
  }
}

struct TickFixture {
  std::vector<std::string> log;
  conf_st conf{};
  nmea_conf_st nmea{};
  ship_st ship{};
  ais_mgr_st ais{};
  ship_loop_st loop{};
  ais_table_st table{};
  view_st *view = nullptr;
  loader_st *loader = (loader_st *)1;  // never dereferenced by the recorders
  HookState state;
  maptick_st t{};

  TickFixture() {
    calls = &log;
    // These globals outlive a fixture, so a test sets its own values after constructing one.
    viewResult = 0;
    nestedLock = false;
    // The pan tests count these four ticks, and the follow test counts the 300 of recenter_ticks.
    conf.redraw_delay = 4;
    conf.recenter_ticks = 300;
    conf.course_up_ticks = 25;
    shipInit(&ship, &nmea);
    view = (view_st *)calloc(1, sizeof(view_st));
    pthread_mutex_init(&view->lock, nullptr);
    t.conf = &conf;
    t.nmea = &nmea;
    t.ship = &ship;
    t.aisMgr = &ais;
    t.loop = &loop;
    t.aisTable = &table;
    t.view = view;
    t.loader = loader;
    MapTickInit(&t);
    // Set after MapTickInit so that nothing it stores can replace the recorders.
    t.calls = {RecNmea, RecAis, RecShipStep, RecCleanup, RecView, RecCache};
    t.hooks.user = &state;
    t.hooks.isBusy = HookBusy;
    t.hooks.setBusy = HookSetBusy;
    t.hooks.drawView = HookDraw;
    t.hooks.doResize = HookResize;
    t.hooks.rescaleView = HookRescale;
    t.hooks.transformToShip = HookToShip;
    t.hooks.statusText = HookStatus;
    t.hooks.cycleFrames = HookCycle;
    t.hooks.processInstruments = HookInstruments;
  }
  ~TickFixture() {
    shipFree(&ship);
    pthread_mutex_destroy(&view->lock);
    free(view);
  }
  void Tick() {
    MapTickNMEA(&t);
    MapTickMain(&t);
  }
  // Leaves the state as after a user's pan: the view is dragging and the move is dated to the
  // current tick, from which the redraw delay is counted.
  void Drag() {
    view->flags |= VIEW_DRAGGING;
    t.viewState |= VS_USER_MOVED;
    t.lastMoveTick = t.tickCount;
  }
  bool Has(const std::string &s) const {
    for (auto &x : log)
      if (x == s) return true;
    return false;
  }
};

}  // namespace

// Of five ticks only the fifth calls aisOnTimer, and it does so between the NMEA step and the
// instruments.
TEST(Tick, InstrumentHalfRunsInOrderUnderTheShipMutex) {
  TickFixture f;
  for (int i = 0; i < 5; i++) MapTickNMEA(&f.t);
  std::vector<std::string> want = {"nmeaOnTimer", "instruments", "nmeaOnTimer", "instruments",
                                   "nmeaOnTimer", "instruments", "nmeaOnTimer", "instruments",
                                   "nmeaOnTimer", "aisOnTimer",  "instruments"};
  EXPECT_EQ(f.log, want);
  EXPECT_TRUE(mutexHeldInside);
  EXPECT_EQ(f.ship.locked, 0);
  EXPECT_EQ(pthread_mutex_trylock(&f.ship.mutex), 0);
  pthread_mutex_unlock(&f.ship.mutex);
}

TEST(Tick, AHandlerTakingTheShipMutexInsideTheTickDoesNotDeadlock) {
  TickFixture f;
  nestedLock = true;
  MapTickNMEA(&f.t);
  EXPECT_TRUE(f.Has("nested"));
  EXPECT_EQ(f.ship.locked, 0);
  EXPECT_EQ(pthread_mutex_trylock(&f.ship.mutex), 0);  // released exactly once
  pthread_mutex_unlock(&f.ship.mutex);
}

TEST(Tick, CyclingStepsEveryPeriod) {
  TickFixture f;
  f.t.instrumentFlags = 0x10;
  // Seven ticks hold two whole periods of 3 with one tick left over, hence two steps.
  f.t.cyclePeriod = 3;
  for (int i = 0; i < 7; i++) MapTickNMEA(&f.t);
  int cycles = 0;
  for (auto &s : f.log) cycles += s == "cycleFrames";
  EXPECT_EQ(cycles, 2);
}

TEST(Tick, APanIsComposedExactlyFourTicksLater) {
  TickFixture f;
  f.Drag();
  for (int i = 0; i < 3; i++) MapTickMain(&f.t);
  EXPECT_TRUE(f.log.empty());
  MapTickMain(&f.t);
  EXPECT_EQ(f.log, (std::vector<std::string>{"frame 10", "drawView"}));
  EXPECT_FALSE(f.view->flags & VIEW_DRAGGING);
  f.log.clear();
  // Ten more quiet ticks show that the compose uses up its request instead of repeating.
  for (int i = 0; i < 10; i++) MapTickMain(&f.t);
  EXPECT_TRUE(f.log.empty());
}

TEST(Tick, APanWhileBusyWaitsUntilFourTicksAfterTheBusyState) {
  TickFixture f;
  f.Drag();
  f.state.busy = 1;
  // Six busy ticks outlast the delay of 4, yet nothing is composed. The wait then starts afresh:
  // ticks 7 to 9 stay silent and tick 10 composes.
  for (int i = 0; i < 6; i++) MapTickMain(&f.t);
  EXPECT_TRUE(f.log.empty());
  f.state.busy = 0;
  for (int i = 0; i < 3; i++) MapTickMain(&f.t);
  EXPECT_TRUE(f.log.empty());
  MapTickMain(&f.t);
  EXPECT_TRUE(f.Has("frame 10"));
}

TEST(Tick, UnfinishedComposeTurnsTheBusyStateOn) {
  TickFixture f;
  // A negative result stands for a compose that has not finished; the log then has "busy on" where
  // drawView would be.
  viewResult = -12;
  f.Drag();
  for (int i = 0; i < 4; i++) MapTickMain(&f.t);
  EXPECT_EQ(f.log, (std::vector<std::string>{"frame 10", "busy on"}));
}

TEST(Tick, WithoutShipOrAisTheShipStepsNeverRun) {
  TickFixture f;
  for (int i = 0; i < 30; i++) MapTickMain(&f.t);
  for (auto &s : f.log) EXPECT_EQ(s.find("shipDoTimer"), std::string::npos);
  // Thirty ticks of 200 ms are 6 s: seconds are counted, one per five ticks, even with the ship
  // steps off.
  EXPECT_EQ(f.t.secondCount, 6);
}

TEST(Tick, OwnShipOnRecentresAtOnceAndAisOffClearsTargetsInTheSameTick) {
  TickFixture f;
  f.loop.flags = SL_ON | SL_AIS;
  MapTickMain(&f.t);
  EXPECT_TRUE(f.t.viewState & VS_SHIP);
  EXPECT_TRUE(f.t.viewState & VS_AIS);
  EXPECT_EQ(f.log, (std::vector<std::string>{"shipDoTimer 1", "transformToShip 0", "frame 2", "drawView"}));
  // The recentre that came with the mode change is served and cleared within the same tick.
  EXPECT_FALSE(f.t.viewState & VS_RECENTER);
  f.log.clear();
  f.loop.flags = SL_ON;
  MapTickMain(&f.t);
  // A fatal check, since the next lines index the log.
  ASSERT_GE(f.log.size(), 2u);
  EXPECT_EQ(f.log[0], "commAisCleanup 1");
  EXPECT_EQ(f.log[1], "frame 4");
  EXPECT_FALSE(f.t.viewState & VS_AIS);
}

TEST(Tick, FollowingResumesAfterTheRecentreInterval) {
  TickFixture f;
  f.loop.flags = SL_ON;
  f.loop.change_tick = -1000;
  MapTickMain(&f.t);  // own-ship mode on
  f.view->flags &= ~VIEW_DRAGGING;
  f.t.viewState |= VS_USER_MOVED;
  f.t.lastMoveTick = f.t.tickCount;
  f.log.clear();
  // The move is dated tick 1, so silence lasts through tick 300, and tick 301, the 300th after the
  // move, recentres.
  for (int i = 0; i < 299; i++) MapTickMain(&f.t);
  EXPECT_FALSE(f.Has("transformToShip 0"));
  MapTickMain(&f.t);
  EXPECT_TRUE(f.Has("transformToShip 0"));
  EXPECT_FALSE(f.t.viewState & VS_USER_MOVED);
}

TEST(Tick, TrackRedrawRequestIsServedOnce) {
  TickFixture f;
  f.loop.flags = SL_ON;
  f.loop.change_tick = -1000;
  MapTickMain(&f.t);
  f.log.clear();
  f.loop.redraw_tracks = 1;
  MapTickMain(&f.t);
  // The cache is emptied before the frame is composed, and the two status texts enclose the whole
  // work.
  std::vector<std::string> want = {"shipDoTimer 2", "status Rendering tracks...", "cacheClear", "frame 1",
                                   "drawView", "status Ready"};
  EXPECT_EQ(f.log, want);
  EXPECT_EQ(f.loop.redraw_tracks, 0);
}

TEST(Tick, ResizeAndZoomWaitForQuiet) {
  TickFixture f;
  f.t.viewState |= VS_RESIZE;
  f.t.resizeTick = 0;
  f.t.viewState |= VS_ZOOM;
  f.t.rescaleTick = 2;  // applied once rescaleTick + 1 has passed
  // A change dated tick n is applied on tick n + 2: the resize of tick 0 on tick 2, the zoom of
  // tick 2 on tick 4.
  MapTickMain(&f.t);
  EXPECT_TRUE(f.log.empty());
  MapTickMain(&f.t);
  EXPECT_EQ(f.log, (std::vector<std::string>{"doResize"}));
  f.log.clear();
  MapTickMain(&f.t);
  EXPECT_TRUE(f.log.empty());
  MapTickMain(&f.t);
  EXPECT_EQ(f.log, (std::vector<std::string>{"rescaleView"}));
}

// The own-ship loop thread writes its flags while the GUI thread ticks.
static void *Toggler(void *arg) {
  ship_loop_st *loop = (ship_loop_st *)arg;
  for (int i = 0; i < 20000; i++) {
    // Even passes turn AIS on and odd ones turn it off. The last pass is 19999, so the final word
    // is SL_ON alone, which the test relies on after the join; an odd number of passes would break
    // that.
    __atomic_store_n(&loop->flags, (i & 1) ? SL_ON : (SL_ON | SL_AIS | SL_CHANGED), __ATOMIC_RELEASE);
    __atomic_store_n(&loop->change_tick, i, __ATOMIC_RELEASE);
  }
  return nullptr;
}

TEST(Tick, LoopFlagsWrittenByAnotherThreadAreReadAtomically) {
  TickFixture f;
  pthread_t t;
  pthread_create(&t, nullptr, Toggler, &f.loop);
  for (int i = 0; i < 2000; i++) {
    // No mode is checked during the race, because either word may be the one read; the checks wait
    // for the join.
    MapTickMain(&f.t);
    if (f.log.size() > 1000) f.log.clear();
  }
  pthread_join(t, nullptr);
  // The last word the thread wrote: own ship on, AIS off.
  f.log.clear();
  MapTickMain(&f.t);
  EXPECT_TRUE(f.t.viewState & VS_SHIP);
  EXPECT_FALSE(f.t.viewState & VS_AIS);
  // A course change with AIS on, from the other thread: both modes, and the view follows.
  pthread_create(&t, nullptr, [](void *arg) -> void * {
    __atomic_store_n(&((ship_loop_st *)arg)->flags, SL_ON | SL_AIS | SL_CHANGED, __ATOMIC_RELEASE);
    return nullptr;
  }, &f.loop);
  // Joined before the tick, so the result does not depend on timing.
  pthread_join(t, nullptr);
  f.log.clear();
  MapTickMain(&f.t);
  EXPECT_TRUE(f.t.viewState & VS_SHIP);
  EXPECT_TRUE(f.t.viewState & VS_AIS);
  EXPECT_TRUE(f.Has("transformToShip 0"));
}
