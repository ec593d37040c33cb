// The 200 ms tick of the main window: the instrument half and the chart half, with the window's actions as hooks.
#ifndef NAUTIVA_UIRULES_MAPTICK_H
#define NAUTIVA_UIRULES_MAPTICK_H

#include <stdint.h>

#include "base/conf.h"
#include "gps/ais.h"
#include "ship/aistable.h"
#include "gps/shipcom.h"
#include "ship/shiploop.h"

struct nmea_conf_st;
struct ship_st;

struct view_st;
struct grid_st;
struct loader_st;

// viewState bits.
#define VS_SHIP 0x1u           // own-ship mode
#define VS_AIS 0x2u            // AIS mode
#define VS_SELECT1 0x8u        // an area selection runs
#define VS_SELECT2 0x10u       // the selection takes the clicks
#define VS_USER_MOVED 0x40u    // following the own ship pauses
#define VS_RECENTER 0x80u      // recentre in this tick
#define VS_RECENTER_FIRST 0x100u  // recentre at the loop's first data
#define VS_STATUS 0x400u
#define VS_RESIZE 0x800u       // a resize is pending
#define VS_ZOOM 0x4000u        // a delayed zoom is pending

// Own-ship loop flag bits the tick reads.
#define SL_CHANGED 0x10
#define SL_LOST 0x100
#define SL_WAITING 0x200
#define SL_ANCHOR 0x1000
#define SL_ON 0x10000
#define SL_AIS 0x20000

// uiState bits the tick reads.
#define UI_SHIP_CONTROLS 0x100000u
#define UI_ANCHOR_BUTTON 0x1000u

// Calls into the subsystems; MapTickInit fills them with the real operations.
struct tick_calls_st {
  int (*nmeaOnTimer)(nmea_conf_st *conf);
  int (*aisOnTimer)(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *ais);
  int (*shipDoTimer)(ship_loop_st *loop, grid_st *grid, view_st *view, int tick, int seconds, int boundary);
  int (*commAisCleanup)(ais_table_st *table, int all);
  int (*viewDraw)(view_st *view, int flags);        // the frame request
  int (*cacheClear)(loader_st *loader, int all);
};

// What the tick asks of the window. Every hook may be null (nothing is done).
struct tick_hooks_st {
  void *user;
  int (*isBusy)(void *user);
  void (*setBusy)(void *user, int on);
  void (*drawView)(void *user);                  // show the composed frame
  void (*updateInfoOverlay)(void *user);
  void (*doResize)(void *user);                  // DoResize with redraw
  void (*rescaleView)(void *user);               // apply zoomIndex
  void (*clearZoomPreview)(void *user);
  void (*updateUiOnShip)(void *user);
  void (*updateUiAnchor)(void *user);
  void (*transformToShip)(void *user, int request);
  void (*statusText)(void *user, const char *text);
  void (*statusPosition)(void *user);
  void (*cycleFrames)(void *user);
  void (*processInstruments)(void *user, ship_st *ship);  // alarm window and instrument panes
};

struct maptick_st {
  int32_t tickCount, subTick, secondCount;
  int32_t lastMoveTick, resizeTick, rescaleTick;
  uint32_t viewState;
  uint32_t uiState;
  uint32_t instrumentFlags;   // bit 0x10: cycle the instrument windows
  int32_t cycleCounter, cyclePeriod;
  int32_t aisTickCounter;
  conf_st *conf;
  nmea_conf_st *nmea;
  ship_st *ship;
  ais_mgr_st *aisMgr;
  ship_loop_st *loop;
  ais_table_st *aisTable;
  view_st *view;
  grid_st *grid;
  loader_st *loader;
  tick_calls_st calls;
  tick_hooks_st hooks;
};

// Clears the record, keeps the pointers given and fills calls with the real operations.
void MapTickInit(maptick_st *tick);

// The instrument half (NMEATimerNotify): cycling, NMEA housekeeping, AIS housekeeping every fifth
// tick, then the alarm window and instrument panes under the own-ship mutex.
void MapTickNMEA(maptick_st *tick);

// The chart half (TimerNotify).
void MapTickMain(maptick_st *tick);

// Takes the own-ship mutex for a GUI handler. Nested calls on the GUI thread (a handler run from
// inside the tick's instrument update) only count, so the mutex is never taken twice.
void ShipGuiLock(ship_st *ship);
// Releases what ShipGuiLock took; the mutex is unlocked when the outermost holder releases it.
void ShipGuiUnlock(ship_st *ship);

#endif
