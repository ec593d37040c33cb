// Stand-in for the POI manager: no points of interest.
#include "stubs/main_poi.h"

int POIMgrInit(poi_mgr_st *pois, conf_st *conf, const char *, const char *) {
  if (!pois || !conf) return -1;
  pois->conf = conf;
  pois->flags |= POI_MGR_INIT;
  return 0;
}

int POIMgrFree(poi_mgr_st *pois) {
  if (!pois) return -1;
  pois->flags = 0;
  return 0;
}
int POIActivateXY(view_st *view, poi_mgr_st *pois, int, int) { return view && pois ? -12 : -1; }
