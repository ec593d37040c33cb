// Stand-in for the tide manager calls of the main window's start-up and shutdown.
#ifndef NAUTIVA_STUBS_MAIN_TIDES_H
#define NAUTIVA_STUBS_MAIN_TIDES_H

#include "base/conf.h"
#include "stubs/overlays.h"

// Stands for tides/ tidemgr: TDMInit, TDMLoad, TDMFree. No database is opened.
int TDMInit(tide_mgr_st *tides, conf_st *conf, const char *default_path);
int TDMLoad(tide_mgr_st *tides);
int TDMFree(tide_mgr_st *tides, int all);
// Stands for the station pick at a window pixel: 0 when a station was hit (never here), else -12.
int TDMActivateXY(view_st *view, tide_mgr_st *tides, int x, int y);
// Stands for making station number the current one: 0, -1 without a record.
int TDMActivateId(tide_mgr_st *tides, int number);

#endif
