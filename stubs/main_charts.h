// Stand-in for the chart download manager that the main window sets up and releases.
#ifndef NAUTIVA_STUBS_MAIN_CHARTS_H
#define NAUTIVA_STUBS_MAIN_CHARTS_H

#include "base/conf.h"
#include "charts/cellmgr.h"

// Chart download manager (download sources and their chart lists).
struct enc_mgr_st {
  cell_mgr_st *cells;
  conf_st *conf;
};

// Stands for charts/ encmgr: ENCMgrInit, ENCMgrFree. No source list is read.
int ENCMgrInit(enc_mgr_st *mgr, cell_mgr_st *cells, conf_st *conf);
int ENCMgrFree(enc_mgr_st *mgr);

#endif
