// Stand-in for the POI manager calls of the main window's start-up and shutdown.
#ifndef NAUTIVA_STUBS_MAIN_POI_H
#define NAUTIVA_STUBS_MAIN_POI_H

#include "base/conf.h"
#include "stubs/overlays.h"

// Stands for poi/ poimgr: POIMgrInit, POIMgrFree. No source or database is opened.
int POIMgrInit(poi_mgr_st *pois, conf_st *conf, const char *db_path, const char *source_path);
int POIMgrFree(poi_mgr_st *pois);
// Stands for the POI pick at a window pixel: 0 when a point was hit (never here), else -12.
int POIActivateXY(view_st *view, poi_mgr_st *pois, int x, int y);

#endif
