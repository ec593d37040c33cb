// Chart side of the own-ship record stream: the own-ship loop thread, its received and drawn
// pictures of the own ship, the writers of records to the instrument side and the timer step.
#ifndef NAUTIVA_SHIP_SHIPLOOP_H
#define NAUTIVA_SHIP_SHIPLOOP_H

#include <pthread.h>
#include <stdint.h>

#include "base/bv.h"
#include "base/misc.h"
#include "base/thr.h"
#include "base/trans.h"
#include "ship/shiptrack.h"

struct ais_table_st;
struct conf_st;
struct grid_st;
struct rtwpmgr_st;
struct shipcom_st;
struct view_st;
struct wpoint_st;

// ship_loop_st flags.
#define SHIP_L_CREATED 0x1
#define SHIP_L_RUNS 0x2
#define SHIP_L_REDRAW 0x10
#define SHIP_L_LOST 0x100
#define SHIP_L_STALE 0x200
#define SHIP_L_NO_CIRCLES 0x400
#define SHIP_L_MOVING_LAST 0x800
#define SHIP_L_ANCHOR 0x1000
#define SHIP_L_ROUTE 0x2000
#define SHIP_L_ANCHOR_EDIT 0x8000
#define SHIP_L_ON 0x10000
#define SHIP_L_AIS 0x20000
#define SHIP_L_INIT (1 << 29)

// Bearing-line flags of ship_view_st.
#define SHIP_BL_VALID 0x1
#define SHIP_BL_SPLIT 0x2
#define SHIP_BL_RECOMPUTE 0x4

// Anchor edit mode.
#define SHIP_AE_MOVE 0x1
#define SHIP_AE_RADIUS 0x2
#define SHIP_AE_SENT 0x10

// Validity bits of the picture (receive-table items of the instrument side).
#define SHIP_V_POS 1
#define SHIP_V_SOG 2
#define SHIP_V_COG 3
#define SHIP_V_HDG 7
#define SHIP_V_HDGM 8
#define SHIP_V_STW 11
#define SHIP_V_ROT 12
#define SHIP_V_DRIFT 15
#define SHIP_V_SET 16
#define SHIP_V_TIME 27
#define SHIP_V_ITEMS 39

// One picture of the own ship on the chart side.
struct ship_view_st {
  int32_t status;       // bit 0 stationary
  int32_t arrival_mode; // bit 0 arrival at the perpendicular
  double lat, lon;      // degrees, -1000.0 when not known
  double sog;           // km/h
  double cog;           // degrees true
  double hdg, hdg_mag;  // degrees
  double stw;           // km/h
  double rot;
  double drift;  // km/h
  double set;    // degrees true
  int64_t time;  // ship time, UTC seconds
  double magvar;           // west positive (drawn copy)
  double var_lon, var_lat; // where magvar was computed
  int32_t trans_version;   // grid epoch of trans
  trans_st trans;          // (longitude in radians, Mercator y) -> grid pixels
  double px, py;           // ship in grid pixels
  int32_t bline_flags;     // SHIP_BL_*
  int32_t route_version;
  int32_t active;  // -1 none
  int32_t bline_version;
  double active_lon, active_lat;
  double bline[4][2];  // pixel points of the bearing line
  double arrival_dist;    // metres
  double arrival_radius;  // pixels; 0 when too small to draw
  double arrival_brg;     // leg bearing plus 90 degrees
  rtwpmgr_st *routes;
  double anchor_lon, anchor_lat;  // -1000.0 when not set
  double anchor_px, anchor_py;
  double anchor_radius;     // metres
  double anchor_radius_px;  // computed at drawing time
  int32_t anchor_counter;
  double bow, stern, port, stbd;  // metres
  double cpa_dist;  // metres
  int32_t cpa_time; // seconds
  pthread_mutex_t mutex;
  int32_t locked;
  bm_st valid;  // SHIP_V_ITEMS bits
};

// Range-circle layout, recomputed by the drawing when one of its inputs changed.
struct ship_rings_st {
  double lat_band;
  int32_t unit;
  int32_t view_h;
  int32_t grid_version;
  double spacing;
  double label_sin, label_cos;
  int32_t count;
  char labels[4][32];
  struct px_runs_st *pic;  // the rings' picture (shipdraw), one malloc block
};

// Point of the followed route echoed by the instrument side.
struct ship_echo_point_st {
  double lon, lat;
  int32_t number;
  int32_t kind;
  char *name;  // owned
};

struct ship_loop_st {
  int32_t flags;  // SHIP_L_*; read and written atomically
  ship_view_st received;
  ship_view_st drawn;
  int32_t anchor_edit;  // SHIP_AE_*
  double edit_lon, edit_lat, edit_radius;
  int32_t edit_counter;
  ais_table_st *ais;
  shipcom_st *shipcom;  // set by the main window after shipLoopInit
  ship_rings_st rings;
  ship_track_st track;
  ship_echo_point_st *echo;
  int32_t echo_count, echo_active, echo_version;
  pthread_mutex_t echo_mutex;
  int32_t echo_locked;
  int32_t stop;
  int32_t thread_done;  // set by the thread right before its exit event
  thr_event_st exit_event;
  pthread_t thread;
  bv_st stream;             // reads the exchange's outbound queue (loop thread)
  bv_st wstream;            // writes the exchange's inbound queue (any writer, under wmutex)
  pthread_mutex_t wmutex;
  conf_st *conf;
  int32_t tick;            // current GUI tick (atomic)
  int32_t fix_tick;        // last ship record with a fresh position (atomic)
  int32_t change_tick;     // last course change of more than 3 degrees (atomic)
  double change_cog;
  int32_t redraw_tracks;   // the tracks need drawing again; cleared by the main window
};

// ---- life cycle ----
// Clears the record, builds the program's table of track intervals once (an existing one is
// kept), links the settings, the route manager (into both pictures) and the AIS table, creates
// the mutexes, the exit event and both validity bitmaps, the drawn picture's magnetic variation
// at 0/0 and the track level, and marks the record initialised (lost and stale). The caller
// links the exchange (shipcom) afterwards. 0; RC_BAD_ARGUMENT null loop or settings; RC_NO_MEMORY.
int shipLoopInit(ship_loop_st *loop, rtwpmgr_st *routes, ais_table_st *ais, conf_st *conf);
// Starts the loop thread. 0; RC_BAD_ARGUMENT null or a thread that cannot be created; RC_NOT_FOUND not
// initialised; RC_EXISTS while a thread runs.
int shipLoopStart(ship_loop_st *loop);
// Stops the thread (waiting up to 4 s for its exit event), then clears the anchor edit, the
// live-ship and AIS flags and sets lost and stale. 0; RC_BAD_ARGUMENT null; RC_NOT_FOUND not initialised;
// RC_TIMEOUT when the thread did not end (the record then stays as it was).
int shipLoopStop(ship_loop_st *loop);
// Stops as shipLoopStop, then frees the echoed route, the track intervals, the bitmaps and the
// streams, destroys the locks and clears the record. 0; RC_BAD_ARGUMENT null; RC_NOT_FOUND not initialised;
// RC_TIMEOUT when the thread did not end: nothing is freed and the record must be kept alive.
int shipLoopFree(ship_loop_st *loop);

// ---- writers (GUI thread) ----
// Each composes one record on the stream to the instrument side and writes it; without a
// linked exchange nothing is sent and the result is 0.
// Record 2 from the navigation route. 0; RC_BAD_ARGUMENT null loop or no route manager; RC_NOT_FOUND no
// navigation route; RC_TOO_LARGE the route is too long for one record (nothing sent).
int shipNavWrite(ship_loop_st *loop);
// Record 3 (stop following). 0 (a failed write is logged); RC_BAD_ARGUMENT null.
int shipNavCancel(ship_loop_st *loop);
// Record 7 with on, then sets or clears the live-ship flag. 0 (a failed write is logged); RC_BAD_ARGUMENT
// null.
int shipLoopOnOff(ship_loop_st *loop, int on);
// Record 9 with each waypoint's longitude, latitude and name (the caller keeps the
// waypoints). 0 (a failed write is logged); RC_BAD_ARGUMENT null loop, a negative count or null list;
// RC_MALFORMED for more than 10,000 waypoints or a missing one (nothing sent).
int shipLoopWptWrite(ship_loop_st *loop, wpoint_st **wpts, int count);
// Record 12: mode 2 sends the edited anchor's position, radius and counter, other modes zeros.
// 0 (a failed write is logged); RC_BAD_ARGUMENT null.
int shipLoopAnchorSet(ship_loop_st *loop, int mode);

// ---- readers (loop thread); each returns the stream's status, RC_BAD_ARGUMENT for null ----
// Record 1 into the received picture under its mutex; a new known position counts as a fresh
// fix at the current tick.
int shipLoopRead(ship_loop_st *loop, bv_st *stream);
// Record 8 into the received picture under its mutex.
int shipLoopReadInfo(ship_loop_st *loop, bv_st *stream);
// Record 4 into the echoed route under its mutex, replacing the previous one (which is dropped
// also when the record fails); RC_MALFORMED for more than 10,000 points, RC_NO_MEMORY.
int shipLoopNavBackRead(ship_loop_st *loop, bv_st *stream);

// Reads and applies every record waiting, on the caller's thread (replays; never while the
// thread runs). The number of records; RC_BAD_ARGUMENT without an exchange.
int shipLoopDrain(ship_loop_st *loop);

// ---- timer step (GUI thread) ----
// One tick: clears the redraw flag; while the live ship is on, the change check, the echoed
// route handed to the route manager when it has no navigation route, and the track recording;
// then the AIS change check and, every 8 seconds, the AIS clean-up. 0; RC_BAD_ARGUMENT null loop.
int shipDoTimer(ship_loop_st *loop, grid_st *grid, view_st *view, int tick, int seconds, int second_started);
// The freshness and change check: stale and lost by the age of the last fresh fix, otherwise
// the received picture copied into the drawn one with the redraw flag where it changed
// visibly. 0; RC_BAD_ARGUMENT null loop or no settings.
int shipCheckMods(ship_loop_st *loop, grid_st *grid, int tick);
// Takes the grid's transform when its epoch changed and computes the ship's and the anchor's
// grid pixels where their positions are known. 0; RC_BAD_ARGUMENT null.
int shipTrans(ship_view_st *ship, grid_st *grid);

// The drawn copy's position (degrees) and the remembered course (degrees) for recentring, under
// the drawn copy's mutex. 0; RC_BAD_ARGUMENT null loop; RC_NOT_FOUND no known position.
int shipLoopGetPos(ship_loop_st *loop, double *lon, double *lat, double *course);

// Take and release the picture's mutex, setting and clearing the lock-held marker. Neither can
// fail; ship must not be null and the unlock must follow this thread's lock.
void shipViewLock(ship_view_st *ship);
void shipViewUnlock(ship_view_st *ship);
// Atomic accessors of the flag word: read, set bits, clear bits. They never fail; loop must not
// be null.
int32_t shipLoopFlags(const ship_loop_st *loop);
void shipLoopSetFlags(ship_loop_st *loop, int32_t bits);
void shipLoopClearFlags(ship_loop_st *loop, int32_t bits);

#endif
