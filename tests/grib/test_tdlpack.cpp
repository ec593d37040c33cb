// TDLPACK records written by a small writer from the record layout, read back through the
// inventory and the reader: placement, scaling, missing values, second order, damaged records.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "grib/degrib2.h"
#include "grib/myerror.h"
#include "grib/tdlpack.h"
#include "grib/tdlp_writer.h"
#include "support/testutil.h"

namespace {

using namespace tdlpw;

struct Read {
  int rc;
  grib_meta_st meta;
  std::vector<double> grid;
  std::string err;
};

Read Decode(const std::string &path) {
  Read out;
  memset(&out.meta, 0, sizeof out.meta);
  MetaInit(&out.meta);
  FILE *fp = fopen(path.c_str(), "rb");
  grib_sections_st is;
  IS_Init(&is);
  double *g = nullptr;
  uint32_t n = 0;
  int32_t end = 1;
  double lw[2] = {-100, 0}, ur[2] = {-100, 0};
  free(errSprintf(nullptr));
  out.rc = ReadGrib2Record(fp, 0, &g, &n, &out.meta, &is, 0, 0, 0, 4, 1, &end, lw, ur);
  if (out.rc == 0) out.grid.assign(g, g + out.meta.gds.nx * out.meta.gds.ny);
  char *e = errSprintf(nullptr);
  if (e) out.err = e;
  free(e);
  free(g);
  IS_Free(&is);
  fclose(fp);
  return out;
}

}  // namespace

TEST(Tdlpack, FirstOrderValuesLieBoustrophedonInScanMode64) {
  nvtest::TempDir d;
  Rec r;
  r.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  std::string f = d.file("a.tdlp");
  nvtest::WriteFile(f, Write(r) + Write(r));
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int msg = 0;
  ASSERT_EQ(2, GRIB2Inventory(f.c_str(), &inv, &n, 0, &msg));
  ASSERT_EQ(2u, n);
  EXPECT_EQ(-1, inv[0].grib_version);
  EXPECT_STREQ("TEMPERATURE", inv[0].element);
  EXPECT_STREQ("[DEG F]", inv[0].unit_name);
  EXPECT_STREQ("700020000", inv[0].level_short);
  EXPECT_EQ(21600, inv[0].fore_sec);
  EXPECT_EQ(inv[0].ref_time + 21600, inv[0].valid_time);
  EXPECT_EQ(0, inv[1].start - (int32_t)Write(r).size());
  double ref = -1;
  EXPECT_EQ(0, GRIB2RefTime(f.c_str(), &ref));
  EXPECT_EQ(inv[0].ref_time, ref);
  for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
  free(inv);
  Read rd = Decode(f);
  ASSERT_EQ(0, rd.rc) << rd.err;
  // raw k at the positions 0, 1, 2, 5, 4, 3; value (raw + 10) / 10
  const double want[6] = {1.0, 1.1, 1.2, 1.5, 1.4, 1.3};
  ASSERT_EQ(6u, rd.grid.size());
  for (int i = 0; i < 6; i++) EXPECT_NEAR(want[i], rd.grid[i], 1e-12) << i;
  EXPECT_EQ(30, rd.meta.gds.proj_type);
  EXPECT_EQ(64, rd.meta.gds.scan);
  EXPECT_NEAR(260, rd.meta.gds.lon1, 1e-9);
  EXPECT_NEAR(50000, rd.meta.gds.dx, 1e-9);
  EXPECT_NEAR(1.0, rd.meta.grid_attrib.min_val, 1e-12);
  EXPECT_NEAR(1.5, rd.meta.grid_attrib.max_val, 1e-12);
  EXPECT_EQ(0, rd.meta.grid_attrib.num_miss);
  MetaFree(&rd.meta);
}

TEST(Tdlpack, MissingValuesSecondOrderAndSectionOneFields) {
  nvtest::TempDir d;
  std::string f = d.file("m.tdlp");
  struct {
    const char *what;
    Rec r;
    std::vector<double> want;  // NAN: missing
  } cases[3];
  cases[0].what = "primary missing: all-ones raw and a width-0 group of minimum 0";
  cases[0].r.flags = 8 | 2;
  cases[0].r.missPri = 9999;
  cases[0].r.dsf = 0;
  cases[0].r.overallMin = 0;
  cases[0].r.groups = {{0, 3, {7, 1, 2}}, {0, 0, {0, 0}}, {5, 0, {0}}};
  cases[0].want = {NAN, 1, 2, 5, NAN, NAN};
  cases[1].what = "both missing values: a width-1 group holds only missing points";
  cases[1].r.flags = 8 | 2 | 1;
  cases[1].r.missPri = 9999;
  cases[1].r.missSec = 9998;
  cases[1].r.dsf = 0;
  cases[1].r.overallMin = 0;
  cases[1].r.groups = {{0, 1, {1, 0}}, {3, 2, {0, 1, 3, 2}}};
  cases[1].want = {NAN, NAN, 3, NAN, NAN, 4};
  cases[2].what = "second order differences, first point missing";
  cases[2].r.flags = 8 | 4 | 2;
  cases[2].r.missPri = 9999;
  cases[2].r.dsf = 0;
  cases[2].r.overallMin = 0;
  cases[2].r.firstVal = 100;
  cases[2].r.firstDiff = 5;
  cases[2].r.groups = {{0, 2, {3, 0, 0, 1, 2, 0}}};
  // stream: missing, 100, 105, 105+5+1=111, 111+6+2=119, 119+8+0=127; rows 2 reversed
  cases[2].want = {NAN, 100, 105, 127, 119, 111};
  for (auto &c : cases) {
    nvtest::WriteFile(f, Write(c.r));
    Read rd = Decode(f);
    ASSERT_EQ(0, rd.rc) << c.what << ": " << rd.err;
    for (size_t i = 0; i < c.want.size(); i++) {
      if (std::isnan(c.want[i])) {
        EXPECT_TRUE(rd.grid[i] == rd.meta.grid_attrib.miss_pri || rd.grid[i] == rd.meta.grid_attrib.miss_sec)
            << c.what << " " << i;
      } else {
        EXPECT_NEAR(c.want[i], rd.grid[i], 1e-9) << c.what << " " << i;
      }
    }
    MetaFree(&rd.meta);
  }
  // projection hours that disagree with ttt: ttt wins; ID4 threshold; decimal scale sign
  Rec r;
  r.projHr = 12;
  r.ttt = 6;
  r.projMin = 30;
  r.id4 = 1234560000u;
  r.dsf = -2;
  r.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  nvtest::WriteFile(f, Write(r));
  Read rd = Decode(f);
  ASSERT_EQ(0, rd.rc) << rd.err;
  EXPECT_EQ(21600 + 1800, rd.meta.pds_tdlp.project);
  EXPECT_NEAR(-0.2345e-10, rd.meta.pds_tdlp.thresh, 1e-20);
  EXPECT_EQ(-2, rd.meta.grid_attrib.dsf);
  EXPECT_NEAR(1000, rd.grid[0], 1e-9);
  MetaFree(&rd.meta);
}

// A record that packs fewer values than its grid has points (flag 16 allows it) leaves the rest
// missing: never what the caller's buffer held before (found by fuzzing: a NaN of an earlier grid).
TEST(Tdlpack, FewerValuesThanPointsLeaveTheRestMissing) {
  nvtest::TempDir d;
  std::string f = d.file("few.tdlp");
  for (bool missing : {false, true}) {
    Rec r;
    r.flags = 8 | 16 | (missing ? 2 : 0);
    r.missPri = 9997;
    r.groups = {{0, 4, {1, 2, 3}}};
    nvtest::WriteFile(f, Write(r));
    FILE *fp = fopen(f.c_str(), "rb");
    ASSERT_TRUE(fp);
    grib_meta_st meta;
    memset(&meta, 0, sizeof meta);
    MetaInit(&meta);
    grib_sections_st is;
    IS_Init(&is);
    uint32_t n = 6;
    double *g = (double *)malloc(n * sizeof(double));
    for (uint32_t i = 0; i < n; i++) g[i] = NAN;  // an earlier grid
    int32_t end = 1;
    double lw[2] = {-100, 0}, ur[2] = {-100, 0};
    ASSERT_EQ(0, ReadGrib2Record(fp, 0, &g, &n, &meta, &is, 0, 0, 0, 4, 1, &end, lw, ur));
    free(errSprintf(nullptr));
    // row 0 from the west, row 1 from the east: the three values, then three missing points
    const double want[6] = {1.1, 1.2, 1.3, missing ? 9997.0 : 9999.0, missing ? 9997.0 : 9999.0,
                            missing ? 9997.0 : 9999.0};
    for (int i = 0; i < 6; i++) EXPECT_NEAR(want[i], g[i], 1e-9) << i << (missing ? " with" : " without") << " a missing value";
    free(g);
    IS_Free(&is);
    MetaFree(&meta);
    fclose(fp);
  }
}

TEST(Tdlpack, DamagedRecordsAreRefusedWithinTheirBytes) {
  nvtest::TempDir d;
  std::string f = d.file("bad.tdlp");
  Rec wide;
  wide.groupBitsWidth = 6;
  wide.groups = {{0, 40, {0, 1, 2, 3, 4, 5}}};
  Rec counts;
  counts.count = 5;
  counts.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  Rec simple;
  simple.flags = 0;
  simple.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  Rec mercator;
  mercator.proj = 9;
  mercator.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  struct {
    const char *what;
    std::string bytes;
    int rc;
  } cases[] = {
      {"group width above 31", Write(wide), -1},
      {"value count disagrees with the grid", Write(counts), -1},
      {"simple packing", Write(simple), -1},
      {"unknown projection", Write(mercator), -1},
  };
  for (auto &c : cases) {
    nvtest::WriteFile(f, c.bytes);
    Read rd = Decode(f);
    EXPECT_EQ(c.rc, rd.rc) << c.what;
    EXPECT_NE(std::string::npos, rd.err.find("ReadTDLPRecord")) << c.what << ": " << rd.err;
    MetaFree(&rd.meta);
  }
  // every truncation and a seeded mutation loop: codes, never a crash or an over-read
  Rec r;
  r.flags = 8 | 4 | 2;
  r.missPri = 9999;
  r.firstVal = 100;
  r.firstDiff = 5;
  r.groups = {{0, 2, {3, 0, 0, 1, 2, 0}}, {2, 3, {1, 2}}};
  r.nx = 4;
  std::string seed = Write(r);
  for (size_t len = 0; len < seed.size(); len++) {
    nvtest::WriteFile(f, seed.substr(0, len));
    grib_inventory_st *inv = nullptr;
    uint32_t n = 0;
    int msg = 0;
    GRIB2Inventory(f.c_str(), &inv, &n, 0, &msg);
    for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
    free(inv);
    if (len >= 8) {
      Read rd = Decode(f);
      EXPECT_NE(0, rd.rc) << len;
      MetaFree(&rd.meta);
    }
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; round++) {
    std::string m = seed;
    for (int k = 0; k < 1 + (int)(rng() % 4); k++) m[8 + rng() % (m.size() - 8)] = (char)rng();
    nvtest::WriteFile(f, m);
    Read rd = Decode(f);
    MetaFree(&rd.meta);
  }
}
