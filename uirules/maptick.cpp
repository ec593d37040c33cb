// The 200 ms tick of the main window.
#include "uirules/maptick.h"

#include <string.h>

#include "charts/loader.h"
#include "charts/view.h"
#include "gps/nmead.h"
#include "gps/ship.h"

// Runs the main window's periodic work on one maptick_st. MapTickInit must come first, as it
// resets the counters and fills in the subsystem calls; after that MapTickNMEA does the instrument
// and AIS upkeep and MapTickMain the chart steps, whose order matters because later steps use bits
// set by earlier ones. Deferred work waits as a viewState bit with a tick number until enough
// ticks have passed. The own-ship loop's words are read atomically, view flags are cleared under
// the view's lock, and the instrument hook runs under a mutex that nests within a thread.
static int auxViewDraw(view_st *view, int flags) { return S57ViewDrawD(view, flags); }
static int auxCacheClear(loader_st *loader, int all) { return LoaderCacheClear2(loader, all); }

static void auxViewClear(view_st *view, uint32_t bits) {
  // Clearing bits is a read and a write; the lock keeps a change made by another holder in between
  // from being lost.
  pthread_mutex_lock(&view->lock);
  view->flags &= ~bits;
  pthread_mutex_unlock(&view->lock);
}

void MapTickInit(maptick_st *t) {
  if (!t) return;
  t->tickCount = t->subTick = t->secondCount = 0;
  t->lastMoveTick = t->resizeTick = t->rescaleTick = 0;
  t->viewState = 0;
  t->uiState = 0;
  t->cycleCounter = 0;
  // The old value is read here, so the record must be zeroed or filled in before the call. 25
  // ticks of 200 ms are 5 seconds.
  if (t->cyclePeriod <= 0) t->cyclePeriod = 25;
  t->aisTickCounter = 0;
  t->calls.nmeaOnTimer = nmeaOnTimer;
  t->calls.aisOnTimer = aisOnTimer;
  t->calls.shipDoTimer = shipDoTimer;
  t->calls.commAisCleanup = commAisCleanup;
  t->calls.viewDraw = auxViewDraw;
  t->calls.cacheClear = auxCacheClear;
}

// GUI-thread nesting depth of the own-ship mutex.
static thread_local int ship_gui_depth;

void ShipGuiLock(ship_st *ship) {
  if (!ship) return;
  // The depth belongs to the thread, not to a ship, so nested calls must name the same ship: an
  // inner call for another one would only count and leave that mutex untaken.
  if (ship_gui_depth++ > 0) return;
  pthread_mutex_lock(&ship->mutex);
  ship->locked = 1;
}

void ShipGuiUnlock(ship_st *ship) {
  if (!ship || ship_gui_depth <= 0) return;
  if (--ship_gui_depth > 0) return;
  // Cleared before the unlock, as it is set after the lock, so the field changes only while the
  // mutex is held.
  ship->locked = 0;
  pthread_mutex_unlock(&ship->mutex);
}

// The do-while makes a call a single statement, usable in an if without braces. The ## drops the
// comma when a hook takes only the user pointer. t is evaluated several times, so pass a plain
// variable.
#define HOOK(t, name, ...) \
  do {                      \
    if ((t)->hooks.name) (t)->hooks.name((t)->hooks.user, ##__VA_ARGS__); \
  } while (0)

void MapTickNMEA(maptick_st *t) {
  if (!t) return;
  if (t->instrumentFlags & 0x10) {
    if (++t->cycleCounter >= t->cyclePeriod) {
      t->cycleCounter = 0;
      HOOK(t, cycleFrames);
    }
  }
  if (t->nmea && t->calls.nmeaOnTimer) t->calls.nmeaOnTimer(t->nmea);
  // Counts 1, 2, 3, 4, 0, so AIS upkeep runs on the fifth call, once a second. The count advances
  // even when there is no nmea.
  t->aisTickCounter = (t->aisTickCounter + 1) % 5;
  if (t->aisTickCounter == 0 && t->nmea && t->calls.aisOnTimer) t->calls.aisOnTimer(t->nmea, t->ship, t->aisMgr);
  if (t->ship) {
    ShipGuiLock(t->ship);
    HOOK(t, processInstruments, t->ship);
    ShipGuiUnlock(t->ship);
  }
}

static int auxBusy(maptick_st *t) { return t->hooks.isBusy ? t->hooks.isBusy(t->hooks.user) : 0; }

// A frame request: busy on a non-zero result, painted on zero. 1 when painted.
static int auxFrame(maptick_st *t, int flags, bool busy_on_fail) {
  // A missing viewDraw counts as a failed frame, so drawView is not called.
  int rc = t->calls.viewDraw ? t->calls.viewDraw(t->view, flags) : -1;
  if (rc == 0) {
    HOOK(t, drawView);
    return 1;
  }
  if (busy_on_fail) HOOK(t, setBusy, 1);
  return 0;
}

void MapTickMain(maptick_st *t) {
  if (!t) return;
  // Without settings the defaults are 0.8, 60 and 5 seconds, at 200 ms a tick.
  int redraw_delay = t->conf ? t->conf->redraw_delay : 4;
  int recenter_ticks = t->conf ? t->conf->recenter_ticks : 300;
  int course_up_ticks = t->conf ? t->conf->course_up_ticks : 25;
  // 1. Clock.
  t->tickCount++;
  t->subTick = (t->subTick + 1) % 5;
  bool boundary = t->subTick == 0;
  if (boundary) t->secondCount++;
  bool painted = false;
  // 2. Deferred compose.
  if (auxBusy(t)) {
    // Moved along on every busy tick, so the delay starts when the busy state ends: last busy at
    // tick 100 with a delay of 4 composes at tick 104. Step 7 measures from the same field, so
    // being busy also puts off recentring.
    t->lastMoveTick = t->tickCount;
  } else if (t->view && t->tickCount == t->lastMoveTick + redraw_delay &&
             (auxViewFlags(t->view) & VIEW_DRAGGING)) {
    auxViewClear(t->view, VIEW_DRAGGING);
    if (auxFrame(t, 10, true)) painted = true;
  }
  // 3. Pending resize.
  if ((t->viewState & VS_RESIZE) && t->tickCount >= t->resizeTick + 2) {
    HOOK(t, updateInfoOverlay);
    // Cleared before doResize runs, so a resize requested from inside the hook stays pending. The
    // zoom below follows the same order.
    t->viewState &= ~VS_RESIZE;
    HOOK(t, doResize);
  }
  // 4. Pending zoom.
  if ((t->viewState & VS_ZOOM) && t->tickCount > t->rescaleTick + 1) {
    HOOK(t, clearZoomPreview);
    t->viewState &= ~VS_ZOOM;
    HOOK(t, rescaleView);
  }
  // 5. Mode changes; the loop's flags are read once, as one atomic word.
  int32_t lf = t->loop ? __atomic_load_n(&t->loop->flags, __ATOMIC_ACQUIRE) : 0;
  bool ship_on = (lf & SL_ON) != 0, ais_on = (lf & SL_AIS) != 0;
  bool overlay = false;
  if ((t->viewState & VS_SHIP) && !ship_on) {
    t->viewState &= ~VS_SHIP;
    overlay = true;
  }
  if ((t->viewState & VS_AIS) && !ais_on) {
    // Runs once, in the tick where AIS mode ends, and before the frame request that follows.
    if (t->calls.commAisCleanup && t->aisTable) t->calls.commAisCleanup(t->aisTable, 1);
    t->viewState &= ~VS_AIS;
    overlay = true;
  }
  // One frame serves both modes when they end in the same tick.
  if (overlay && auxFrame(t, 4, false)) painted = true;
  // VS_RECENTER set here makes follow true further down, so the view can go to the ship in the
  // same tick.
  if (!(t->viewState & VS_SHIP) && ship_on) t->viewState |= VS_SHIP | VS_RECENTER;
  if (!(t->viewState & VS_AIS) && ais_on) t->viewState |= VS_AIS;
  // 6.
  if (!(t->viewState & (VS_SHIP | VS_AIS))) return;
  // 7.
  if ((t->viewState & VS_USER_MOVED) && t->tickCount >= t->lastMoveTick + recenter_ticks) {
    // Following resumes by itself: last moved at tick 1000 with recenter_ticks at 300, the pause
    // ends at tick 1300.
    t->viewState &= ~VS_USER_MOVED;
    t->viewState |= VS_RECENTER;
  }
  // 8. On-chart controls.
  if (((lf & SL_LOST) != 0) == ((t->uiState & UI_SHIP_CONTROLS) != 0)) HOOK(t, updateUiOnShip);
  if (((lf & SL_ANCHOR) != 0) != ((t->uiState & UI_ANCHOR_BUTTON) != 0)) HOOK(t, updateUiAnchor);
  // 9. The chart-side own-ship step.
  if (t->loop && t->calls.shipDoTimer)
    t->calls.shipDoTimer(t->loop, t->grid, t->view, t->tickCount, t->secondCount, boundary ? 1 : 0);
  // Read again so that the steps below act on the state shipDoTimer left behind, not on the one
  // from step 5.
  lf = t->loop ? __atomic_load_n(&t->loop->flags, __ATOMIC_ACQUIRE) : 0;
  int32_t change_tick = t->loop ? __atomic_load_n(&t->loop->change_tick, __ATOMIC_ACQUIRE) : 0;
  // 10.
  if (!(lf & SL_WAITING) && (t->viewState & VS_RECENTER_FIRST)) {
    t->viewState &= ~VS_RECENTER_FIRST;
    t->viewState |= VS_RECENTER;
  }
  // 11.
  bool follow = (t->viewState & VS_RECENTER) || t->tickCount == change_tick + course_up_ticks || (lf & SL_CHANGED);
  // 12. Track redraw.
  if (t->loop && __atomic_load_n(&t->loop->redraw_tracks, __ATOMIC_ACQUIRE)) {
    HOOK(t, statusText, "Rendering tracks...");
    if (t->calls.cacheClear && t->loader) t->calls.cacheClear(t->loader, 0);
    if (t->calls.viewDraw && t->calls.viewDraw(t->view, 1) == 0) HOOK(t, drawView);
    HOOK(t, statusText, "Ready");
    __atomic_store_n(&t->loop->redraw_tracks, 0, __ATOMIC_RELEASE);
    // Set whatever viewDraw returned. It keeps the paused branch of step 13 from requesting a
    // second frame; a followed ship still gets its own.
    painted = true;
  }
  // 13. Following.
  if (follow) {
    // While following, the view is moved to the ship before the frame is requested. While paused
    // it stays put and is only repainted, unless this tick already painted or a drag is waiting
    // for the deferred compose.
    if (!(t->viewState & VS_USER_MOVED)) {
      HOOK(t, transformToShip, 0);
      auxFrame(t, 2, false);
      HOOK(t, statusPosition);
    } else if (!painted && t->view && !(auxViewFlags(t->view) & VIEW_DRAGGING)) {
      auxFrame(t, 2, true);
    }
  }
  // 14.
  t->viewState &= ~VS_RECENTER;
}
