// Tests of the chart records: type masks, the cached latitude factor and the settings record.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/navmath.h"
#include "charts/grid.h"
#include "charts/records.h"
#include "base/conf.h"
#include "base/http.h"

namespace {

TEST(Records, TypeMaskMatching) {
  const struct {
    uint32_t flags, mask;
    int match;
  } cases[] = {
      {CELL_TYPE_BSB, 0, 1},                            // mask 0: any type
      {CELL_TYPE_S57 | CELL_HIDDEN, 0x100, 1},          // low five bits 0: any type
      {0, 0xffffffe0u, 1},                              // likewise, whatever the high bits
      {CELL_TYPE_BSB, CELL_TYPE_BSB, 1},
      {CELL_TYPE_BSB, CELL_TYPE_S57, 0},
      {CELL_TYPE_S57, CELL_TYPE_BSB | CELL_TYPE_S57, 1},
      {CELL_TYPE_TEXT, CELL_TYPE_S57, 0},
      {CELL_TYPE_RSV8, CELL_TYPE_RSV8, 1},              // reserved bits compare like the others
      {CELL_TYPE_RSV2 | CELL_TYPE_BSB, CELL_TYPE_RSV2, 1},
      {0, CELL_TYPE_BSB, 0},                            // untyped record, typed mask
      {CELL_HIDDEN | CELL_TYPE_BSB, CELL_HIDDEN | CELL_TYPE_S57, 0},  // only type bits count
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.match, CellTypeMatch(c.flags, c.mask)) << std::hex << c.flags << " " << c.mask;
}

TEST(Records, LatitudeFactorIsComputedOnceAndKept) {
  grid_st g;
  memset(&g, 0, sizeof g);
  g.ref_lat = 30;
  area_info_st *cell = (area_info_st *)calloc(1, sizeof *cell);
  cell->env = {10, 50, 12, 56};
  // No grid yet: nothing known, nothing stored.
  EXPECT_EQ(0.0, CellInfoLatFactor(cell));
  EXPECT_EQ(0.0, cell->lat_factor);
  cell->grid = &g;
  double f = CellInfoLatFactor(cell);
  EXPECT_DOUBLE_EQ(lat2Scale(30) / lat2Scale(53), f);
  EXPECT_EQ(f, cell->lat_factor);
  // Later calls reuse the kept value even when the inputs change.
  cell->env = {0, -10, 1, -9};
  g.ref_lat = 0;
  EXPECT_EQ(f, CellInfoLatFactor(cell));
  // A cell at its grid's reference latitude has factor 1.
  cell->lat_factor = 0;
  cell->env = {0, -2, 1, 2};
  EXPECT_DOUBLE_EQ(1.0, CellInfoLatFactor(cell));
  EXPECT_EQ(0.0, CellInfoLatFactor(nullptr));
  free(cell);
}

TEST(Records, ImageLatitudeFactorUsesTheBox) {
  grid_st g;
  memset(&g, 0, sizeof g);
  g.ref_lat = 30;
  img_info_st *img = (img_info_st *)calloc(1, sizeof *img);
  img->box = {-5, 60, -4, 62};
  EXPECT_EQ(0.0, ImgInfoLatFactor(img));
  img->grid = &g;
  double f = ImgInfoLatFactor(img);
  EXPECT_DOUBLE_EQ(lat2Scale(30) / lat2Scale(61), f);
  img->box = {0, 0, 1, 1};
  EXPECT_EQ(f, ImgInfoLatFactor(img));
  EXPECT_EQ(0.0, ImgInfoLatFactor(nullptr));
  free(img);
}

// The settings record and the TLS layer (whose library has a struct conf_st of its own) meet in
// one source file, as in the chart downloads: this compiles only while tls.h keeps OpenSSL out.
TEST(Records, SettingsRecordBesideTheTlsLayer) {
  conf_st *conf = (conf_st *)calloc(1, sizeof *conf);
  mcom_proxy_st *proxy = &conf->proxy;
  EXPECT_EQ(0u, proxy->flags);
  area_info_st cell = {};
  cell.conf = conf;
  cell.conf->display_flags = CONF_DF_OUTLINE;
  EXPECT_EQ(CONF_DF_OUTLINE, conf->display_flags);
  free(conf);
}

}  // namespace
