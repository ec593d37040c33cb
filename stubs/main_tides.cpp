// Stand-in for the tide manager: no stations.
#include "stubs/main_tides.h"

// Answers from the arguments alone: -1 when a required pointer is null, -12 from the load and the
// chart pick, otherwise 0.
int TDMInit(tide_mgr_st *tides, conf_st *conf, const char *) { return tides && conf ? 0 : -1; }
int TDMLoad(tide_mgr_st *tides) { return tides ? -12 : -1; }
int TDMFree(tide_mgr_st *tides, int) { return tides ? 0 : -1; }
int TDMActivateXY(view_st *view, tide_mgr_st *tides, int, int) { return view && tides ? -12 : -1; }
int TDMActivateId(tide_mgr_st *tides, int) { return tides ? 0 : -1; }
