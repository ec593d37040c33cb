// A chart cell with its own settings, loaded through the raster reader as the chart database would.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/geom.h"
#include "charts/bsb.h"
#include "charts/records.h"
#include "base/conf.h"

// Bundles a zeroed cell with the settings and database pointer it refers to, frees what loading
// attaches to it, and lets a test load one chart after another into the same cell.
struct Cell {
  conf_st conf;
  area_info_st cell;
  char db = 0;
  explicit Cell(const char *name = nullptr) {
    memset(&conf, 0, sizeof conf);
    memset(&cell, 0, sizeof cell);
    cell.conf = &conf;
    cell.db = reinterpret_cast<cell_mgr_st *>(&db);
    cell.index = -1;
    if (name) strncpy(cell.name, name, 15);
  }
  ~Cell() {
    Drop();
    free(cell.path);
    free(cell.title);
    free(cell.conv_path);
    free(cell.envs);
    GTPolygonFree(&cell.cover);
  }
  void Drop() {
    if (cell.bsb) {
      BSBFree(cell.bsb);
      free(cell.bsb);
      cell.bsb = nullptr;
    }
  }
  int Load(const std::string &path, int flags) {
    // BSBCellLoad2 refuses a cell that still holds a chart with -16, so the old one goes first.
    Drop();
    return BSBCellLoad2(path.c_str(), &cell, flags, nullptr, nullptr);
  }
  bsb_chart_st *c() { return cell.bsb; }
};
