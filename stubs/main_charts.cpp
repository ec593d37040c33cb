// Stand-in for the chart download manager: no download sources.
#include "stubs/main_charts.h"

int ENCMgrInit(enc_mgr_st *mgr, cell_mgr_st *cells, conf_st *conf) {
  if (!mgr || !cells || !conf) return -1;
  mgr->cells = cells;
  mgr->conf = conf;
  return 0;
}

int ENCMgrFree(enc_mgr_st *mgr) {
  if (!mgr) return -1;
  mgr->cells = nullptr;
  mgr->conf = nullptr;
  return 0;
}
