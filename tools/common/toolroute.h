// Choosing and following a route from a tool's command line (nv-render, nv-alarms).
#ifndef NAUTIVA_TOOLS_COMMON_TOOLROUTE_H
#define NAUTIVA_TOOLS_COMMON_TOOLROUTE_H

struct route_st;
struct rtwpmgr_st;

// The route named what, or numbered what (from 1) among the manager's routes; null when none.
route_st *ToolFindRoute(rtwpmgr_st *mgr, const char *what);
// Makes the route the navigation route, heading for its second point. The route manager's code.
int ToolFollowRoute(rtwpmgr_st *mgr, route_st *r);

#endif
