// Routes and route points: legs by rhumb line or great circle with date-line points, editing, copy, reversal.
#ifndef NAUTIVA_ROUTES_ROUTE_H
#define NAUTIVA_ROUTES_ROUTE_H

#include "routes/records.h"

// Empty route with copies of the texts, the manager and its settings; number 0. Null for a
// null manager or out of memory.
route_st *GRouteAlloc(rtwpmgr_st *mgr, uint32_t flags, const char *name, const char *desc);
// which 1 name, 2 description, 3 comment. 0; RC_BAD_ARGUMENT; RC_NO_MEMORY.
int GRouteSetText(route_st *route, int which, const char *text);
int GRouteFree(route_st *route);
// Frees every point, dropping the waypoints' references. Texts, flags and number stay.
int GRouteFreePoints(route_st *route);
void GRtpointFree(rtpoint_st *p);
// Copies every field and duplicates the comment; the links of dst are cleared. 0; RC_BAD_ARGUMENT;
// RC_NO_MEMORY.
int GRTPointCopy(rtpoint_st *dst, const rtpoint_st *src);
// Copy of src from its numbered point `from` (all for from < 0); shares no memory. Null on failure.
route_st *GRouteCopy(rtwpmgr_st *mgr, const route_st *src, int32_t number, const char *name, int32_t from);
// Node n of the node list, intermediate points counted; null outside.
rtpoint_st *GRouteGetPointByNum(const route_st *route, int n);
int GRouteGetNumPoints(const route_st *route);
int auxGRouteIsQuick(const route_st *route);

// New free point after numbered point `after` (-1: before the first). Its number; RC_BAD_ARGUMENT;
// RC_NO_MEMORY.
int GRouteInsertPointLL(route_st *route, int after, double lon, double lat);
int GRouteAppendPointLL(route_st *route, double lon, double lat);
// Links node p after the route's last node (its links overwritten); the caller numbers it and
// keeps points[] and count. Readers of files build their routes through it. Cannot fail.
void GRouteAppendPoint(route_st *route, rtpoint_st *p);
int GRoutePrependPointLL(route_st *route, double lon, double lat);
// 0; RC_BAD_ARGUMENT; RC_NOT_FOUND no point n; RC_NO_MEMORY.
int GRouteMovePointLL(route_st *route, int n, double lon, double lat);
int intGRouteDeletePoint(route_st *route, int n);
int GRouteDeletePoint(route_st *route, int n);
int GRouteDeletePoints(route_st *route, const int *numbers, int count);
// Makes numbered point n a waypoint point of the slot. 0; RC_BAD_ARGUMENT; RC_NOT_FOUND.
int GRoutePoint2WP(route_st *route, int n, int32_t slot);
void GRouteSavePoint(route_st *route, const rtpoint_st *p);
void GRouteRestorePoint(route_st *route, rtpoint_st *p);
int GRouteUpdateWPDraw(route_st *route);

int GRouteReverse(route_st *route);
// Renumbers from the node list and recomputes every leg's values. 0; RC_BAD_ARGUMENT; RC_NO_MEMORY.
int GRouteRecalcPoints(route_st *route);
// Variation and the values of the leg to next (none for null). 0; RC_BAD_ARGUMENT.
int GRouteRecalcPoint(rtpoint_st *p, const rtpoint_st *next);
int GRouteTransform(route_st *route, const trans_st *t);
int GRoutePointTransform(rtpoint_st *p, const trans_st *t);
int auxGRouteUpdateEnvelope(route_st *route);
int auxGRouteUpdateDistance(route_st *route);

// Leg-rule building blocks, also used by readers. Builds the chain of intermediate points of
// the leg a -> b (a's values set when set_values) into *first..*last. 0; RC_NO_MEMORY.
int GRouteGetIntermediatePointsDL(route_st *route, const rtpoint_st *a, const rtpoint_st *b, int set_values,
                                  rtpoint_st **first, rtpoint_st **last);
int GRouteGetIntermediatePointsGC(route_st *route, rtpoint_st *a, const rtpoint_st *b, rtpoint_st **first,
                                  rtpoint_st **last);

#endif
