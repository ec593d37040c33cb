// Navigation route: the route in slot 0 built point to point, to a waypoint, along a route, from the instruments, man overboard.
#ifndef NAUTIVA_ROUTES_NAVROUTE_H
#define NAUTIVA_ROUTES_NAVROUTE_H

#include "routes/records.h"

// One point of the route the instrument side follows, as the own-ship side reads it.
struct navcomm_point_st {
  double lon, lat;
  int32_t kind;    // low four bits: 1 waypoint, 2 great-circle, 4 date-line, 8 route point
  int32_t number;
  const char *name;  // the waypoint's name, or null / empty
};

// The followed route echoed back by the instrument side.
struct navcomm_route_st {
  int32_t count;
  int32_t active;   // node index of the target
  int32_t version;
  const navcomm_point_st *points;
};

// The navigation route with its points freed, or null (null manager, no memory).
route_st *GRouteNavInit(rtwpmgr_st *mgr);
// Positions are {longitude, latitude}. 0; RC_BAD_ARGUMENT; RC_NO_MEMORY.
int GRouteNavP2P(rtwpmgr_st *mgr, const double from[2], const double to[2]);
int GRouteNavP2Wpt(rtwpmgr_st *mgr, const double from[2], wpoint_st *wpt);
int GRouteNavRoute(rtwpmgr_st *mgr, route_st *route, rtpoint_st *point, int on_leg, double own_lon, double own_lat,
                   double leg_lon, double leg_lat);
// 0; RC_BAD_ARGUMENT; RC_NO_MEMORY; RC_MALFORMED a point of another kind.
int GRouteNavComm(rtwpmgr_st *mgr, const navcomm_route_st *rec);
// 0; RC_BAD_ARGUMENT; RC_NOT_FOUND.
int GRouteNavNext(rtwpmgr_st *mgr, int direction);
// 0; RC_BAD_ARGUMENT; RC_NO_MEMORY; RC_EXISTS a man-overboard point is active.
int GRouteNavMOB(rtwpmgr_st *mgr, const double pos[2]);

#endif
