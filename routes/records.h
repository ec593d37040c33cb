// Records of waypoints, tags, routes, route points, tracks and the route/waypoint/track manager.
#ifndef NAUTIVA_ROUTES_RECORDS_H
#define NAUTIVA_ROUTES_RECORDS_H

#include <pthread.h>
#include <stdint.h>

#include "base/geom.h"
#include "base/quadtree.h"
#include "base/sort.h"
#include "base/trans.h"

struct conf_st;
struct rtwpmgr_st;
struct wpoint_st;
struct wtag_st;

// ---- waypoints and tags ----

// Waypoint flags.
#define WPT_F_SAVED 0x1u     // position saved: an edit is in progress
#define WPT_F_KEEP 0x10u     // carried through the route file unchanged
#define WPT_F_DRAW 0x100u    // drawn on the chart
#define WPT_F_LOCKED 0x200u  // point of the navigation route; cannot be deleted
#define WPT_F_HELD 0x400u    // current waypoint that stays still
#define WPT_F_TARGET 0x800u  // the man-overboard waypoint
#define WPT_F_RECENT 0x1000u // carried "[Recent]" in the route file

// Tag flags.
#define WTAG_F_BUILTIN 0x1u
#define WTAG_F_FIXED 0x2u
#define WTAG_F_SHOWN 0x100u

// Link flags.
#define WLINK_F_REMOVE 0x1u  // removal staged
#define WLINK_F_ADD 0x2u     // addition staged

#define WTAG_BUCKETS 1024

// One use of a waypoint by a route point.
struct rtpoint_ref_st {
  int32_t route;  // route slot; 0 is the navigation route
  int32_t point;  // number of the route point
};

// The link between one waypoint and one tag; in the tag's member list and the waypoint's array.
struct wtag_link_st {
  wtag_link_st *next, *prev;
  uint32_t flags;  // WLINK_F_*
  wpoint_st *wpt;
  wtag_st *tag;
};

// One tag, owned by the manager's tag list.
struct wtag_st {
  uint32_t flags;  // WTAG_F_*
  char *name;      // trimmed name
  char *key;       // lower-case name, the hash key
  wtag_link_st *members;
  int32_t member_count;
  wtag_st *hnext, *hprev;  // hash bucket chain
  wtag_st *lnext, *lprev;  // the manager's tag list
  int32_t save_index;      // index in the route file while saving
};

// One waypoint, owned by its slot in the manager.
struct wpoint_st {
  double lon, lat;              // degrees
  double x, y;                  // view pixels
  double saved_lon, saved_lat;  // position before an edit; the index position while WPT_F_SAVED
  int32_t slot;
  uint32_t flags;  // WPT_F_*
  int32_t icon;    // symbol id 115 to 134
  int64_t ctime;   // creation, seconds since 1970
  int32_t stamp;   // projection stamp; 0 stale
  rtpoint_ref_st *refs;
  int32_t nrefs, refs_cap;
  wtag_link_st **links;
  int32_t nlinks, links_cap;
  rtwpmgr_st *mgr;
  char *name, *desc, *comment;  // owned, may be null
};

// ---- routes ----

// Kind word of a route point: low byte the kind, bits above leg and editing state.
#define RTP_WPT 0x1u       // waypoint point (numbered)
#define RTP_GC 0x2u        // intermediate great-circle point
#define RTP_DL 0x4u        // date-line point
#define RTP_FREE 0x8u      // free route point (numbered)
#define RTP_KIND_MASK 0xffu
#define RTP_EDIT 0x100u    // being edited on the chart
#define RTP_INSERTED 0x200u
#define RTP_GCLEG 0x400u   // the leg starting here is a great-circle leg
#define RTP_PAUSED 0x800u

// Route flags.
#define ROUTE_F_SHOWN 0x100u
#define ROUTE_F_NAV 0x200u

// One route point.
struct rtpoint_st {
  double lon, lat;
  double x, y;
  int32_t number;      // index among the numbered points; -1 for intermediate points
  double course;       // true, of the leg starting here
  double course_mag;
  double dist;         // metres
  double var;          // added to a true course gives the magnetic one
  double var_lon, var_lat;
  int32_t wpt_slot;    // linked waypoint of a waypoint point; -1 otherwise
  uint32_t kind;
  char *comment;
  rtpoint_st *next, *prev;
};

// One route.
struct route_st {
  rtpoint_st **points;  // numbered points; element i has number i
  int32_t points_cap;
  rtpoint_st *head, *tail;  // all nodes
  int32_t count;            // numbered points
  double saved_lon, saved_lat;
  uint32_t flags;  // ROUTE_F_*; 0x1 and 0x2 carried through the file
  int32_t number;  // slot in the manager
  char *name, *desc, *comment;
  int32_t name_len, name_cap, desc_len, desc_cap, comment_len, comment_cap;
  gt_envelope_st env, env2;
  double distance;     // metres, sum of the legs
  int32_t nav_target;  // node index navigated to; -1 none
  int32_t version;
  int32_t stamp;
  trans_st trans;
  route_st *dnext, *dprev;  // the manager's display list
  rtwpmgr_st *mgr;
  conf_st *conf;
  struct px_runs_st *line_pic;  // the line's picture (rwpdraw), one malloc block
};

// ---- tracks ----

#define TP_DL 0x04u
#define TP_LAST 0x08u
#define TP_REC 0x10u
#define TP_BREAK 0x20u
#define TP_KIND_MASK 0xffu

// One track point.
struct tpoint_st {
  double lon, lat;
  double x, y;
  uint32_t flags;  // low byte the kind
  int64_t time;    // seconds since 1970, 0 none
  char *desc;
};

// Boxes of the drawn legs of a track in grid pixels, per block of TRACK_BLOCK points and per
// group of TRACK_BLOCK blocks, so that a tile walks only the points near it.
#define TRACK_BLOCK 64
struct track_index_st {
  gt_envelope_st *blocks;  // minx > maxx: no drawn leg ends in the block
  gt_envelope_st *groups;
  int32_t nblocks, blocks_cap;
  int32_t ngroups, groups_cap;
  int32_t points;  // points covered when the boxes were made
  int32_t stamp;   // grid change counter of the boxes; 0 none
};

// One track.
struct track_st {
  obj_set_st points;  // of tpoint_st
  gt_envelope_st env;          // degrees, recorded points
  gt_envelope_st penv, penv2;  // view pixels
  char *name;
  int32_t name_len, name_cap;
  double distance;
  double dist_before;  // distance up to the point before the last
  int64_t first_time, last_time;
  trans_st trans;
  int32_t stamp;  // projection stamp; 0 stale
  track_index_st index;
  rtwpmgr_st *mgr;
  conf_st *conf;
};

// ---- the manager ----

#define RWP_MARK_SET 0x1u

// Everything the user keeps of waypoints, routes and tracks. Allocated zero-filled by its owner.
struct rtwpmgr_st {
  db_node_st wpt_index;  // waypoints by position, depth 10, key = slot
  wpoint_st *cur_wpt;
  wpoint_st **wpts;
  int32_t nwpts;
  wpoint_st *target;
  wtag_st *buckets[WTAG_BUCKETS];
  wtag_st *tags;
  double mark_lon, mark_lat;
  double mark_x, mark_y;
  uint32_t mark_flags;
  uint32_t mark_stamp;
  route_st *cur_route;
  int32_t cur_point;
  int32_t active_qr;
  route_st **routes;
  int32_t nroutes;
  track_st **tracks;
  int32_t ntracks;
  pthread_mutex_t lock;  // guards the track array and the stored tracks
  int32_t locked;        // lock-held marker
  pthread_mutex_t file_lock;  // one writer of the route and track files (and their ".tmp") at a time
  route_st *display;
  conf_st *conf;
  char *route_path;
  char *track_path;
  int32_t file_version;
  // Files of a newer version found by the last loads: never written over (bit 1 routes, 2 tracks).
  uint32_t newer_files;
};

#endif
