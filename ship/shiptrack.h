// Own-ship track recording: adds points to the current track by time, distance, speed and course rules.
#ifndef NAUTIVA_SHIP_SHIPTRACK_H
#define NAUTIVA_SHIP_SHIPTRACK_H

#include <stdint.h>

struct conf_st;
struct ship_loop_st;

// Track word bits.
#define SHIP_TRACK_P1 0x1u   // the first line point is known
#define SHIP_TRACK_P2 0x2u   // the second line point is known
#define SHIP_TRACK_NEW 0x4u  // a new track was started (read and cleared by the main window)

// Chart flag: record only while the ship moves.
#define SHIP_TRACK_WHEN_MOVING 0x400u

#define SHIP_TRACK_LEVELS 9

// Recording state, kept in the own-ship loop record as its member `track`.
struct ship_track_st {
  uint32_t word;            // SHIP_TRACK_*
  int32_t last_tick;        // GUI tick of the last recorded point
  double last_cog;          // degrees
  double last_sog;          // km/h
  double p1x, p1y;          // first line point: longitude in radians, Mercator y
  double p2x, p2y;          // second line point
  int32_t last_save_tick;
  int32_t since_save;       // points since the last save
  int32_t level;            // level in use, 0..8
  int64_t last_fix_time;    // ship time of the last fix the recording saw
  int32_t min_ticks, max_ticks;
};

// Builds the program's interval table from the settings' ticks per second. 0; RC_EXISTS when it
// exists already; RC_NO_MEMORY when memory runs out; RC_BAD_ARGUMENT without settings.
int shipLoopInitTrackIntervals(const conf_st *conf);
// Frees the interval table (a later build is allowed again).
void shipLoopFreeTrackIntervals(void);
// Takes the level from the settings, clamped to 0..8, with its intervals. 0; RC_BAD_ARGUMENT.
int shipLoopUpdateTrackLevel(ship_loop_st *loop, const conf_st *conf);
// Forgets both line points and the moving last point. 0; RC_BAD_ARGUMENT without settings or route manager.
int shipResetTrack(ship_loop_st *loop);
// The recording step, once per tick on the GUI thread. 0; RC_NOT_FOUND when nothing can be recorded
// (ship info off, data lost, ship time not fresh); RC_BAD_ARGUMENT without settings, route manager or
// current track.
int shipDoTrack(ship_loop_st *loop);

#endif
