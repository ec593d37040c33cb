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
#include "grib/metaprint.h"
#include "grib/myerror.h"
#include "grib/tdlpack.h"
#include "grib/tdlp_writer.h"
#include "support/testutil.h"

namespace {

using namespace tdlpw;

// Result of decoding one record. The grid is empty unless rc is 0, while meta is initialised in
// either case and belongs to the caller, who must pass it to MetaFree.
struct Read {
  int rc;
  grib_meta_st meta;
  std::vector<double> grid;
  std::string err;
};

// Reads the record at offset 0 of the file. The grid pointer starts null with size 0, so the
// reader allocates the buffer; its values are copied out before it is freed.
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
  // Error text accumulates across calls; dropping the old text here makes err belong to this
  // record alone.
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
  // A group is its minimum, its width in bits and its raw values: here minimum 0, 4 bits and six
  // values for a grid of 3 x 2.
  r.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  std::string f = d.file("a.tdlp");
  // Two equal records make the inventory step over the first to find the second, whose start must
  // equal the length of one record.
  nvtest::WriteFile(f, Write(r) + Write(r));
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int msg = 0;
  ASSERT_EQ(2, GRIB2Inventory(f.c_str(), &inv, &n, 0, &msg));
  ASSERT_EQ(2u, n);
  // TDLPACK messages are told apart from GRIB ones in the inventory by version -1.
  EXPECT_EQ(-1, inv[0].grib_version);
  EXPECT_STREQ("TEMPERATURE", inv[0].element);
  EXPECT_STREQ("[DEG F]", inv[0].unit_name);
  EXPECT_STREQ("700020000", inv[0].level_short);
  // 21600 seconds are the 6 forecast hours, and the valid time is the reference time plus these.
  EXPECT_EQ(21600, inv[0].fore_sec);
  EXPECT_EQ(inv[0].ref_time + 21600, inv[0].valid_time);
  EXPECT_EQ(0, inv[1].start - (int32_t)Write(r).size());
  // Starts at -1 so that a call which returns 0 without storing a time would be noticed.
  double ref = -1;
  EXPECT_EQ(0, GRIB2RefTime(f.c_str(), &ref));
  EXPECT_EQ(inv[0].ref_time, ref);
  // The entries own memory of their own, which has to go before the array that holds them.
  for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
  free(inv);
  Read rd = Decode(f);
  ASSERT_EQ(0, rd.rc) << rd.err;
  // raw k at the positions 0, 1, 2, 5, 4, 3; value (raw + 10) / 10
  const double want[6] = {1.0, 1.1, 1.2, 1.5, 1.4, 1.3};
  ASSERT_EQ(6u, rd.grid.size());
  // For example, the fourth raw value, 3, opens the reversed second row and so lands at index 5 as
  // (3 + 10) / 10 = 1.3.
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
  // In 3 bits the all-ones code is 7, so the first point is missing. The stream reads missing, 1,
  // 2, missing, missing, 5; with the second row reversed, the 5 moves to index 3.
  cases[0].r.groups = {{0, 3, {7, 1, 2}}, {0, 0, {0, 0}}, {5, 0, {0}}};
  cases[0].want = {NAN, 1, 2, 5, NAN, NAN};
  cases[1].what = "both missing values: a width-1 group holds only missing points";
  cases[1].r.flags = 8 | 2 | 1;
  cases[1].r.missPri = 9999;
  cases[1].r.missSec = 9998;
  cases[1].r.dsf = 0;
  cases[1].r.overallMin = 0;
  // With two missing values the top code of a width is the primary one and the code below it the
  // secondary one. At width 1 these are 1 and 0, which leaves no code for data. At width 2 they
  // are 3 and 2, so raw 0 and 1 become 3 + 0 = 3 and 3 + 1 = 4.
  cases[1].r.groups = {{0, 1, {1, 0}}, {3, 2, {0, 1, 3, 2}}};
  cases[1].want = {NAN, NAN, 3, NAN, NAN, 4};
  cases[2].what = "second order differences, first point missing";
  cases[2].r.flags = 8 | 4 | 2;
  cases[2].r.missPri = 9999;
  cases[2].r.dsf = 0;
  cases[2].r.overallMin = 0;
  cases[2].r.firstVal = 100;
  cases[2].r.firstDiff = 5;
  // Raw 3 is the all-ones code of 2 bits. The two zeros after it sit at the points that firstVal
  // and firstDiff supply, and 1, 2, 0 are the second differences, each added to the running first
  // difference.
  cases[2].r.groups = {{0, 2, {3, 0, 0, 1, 2, 0}}};
  // stream: missing, 100, 105, 105+5+1=111, 111+6+2=119, 119+8+0=127; rows 2 reversed
  cases[2].want = {NAN, 100, 105, 127, 119, 111};
  for (auto &c : cases) {
    nvtest::WriteFile(f, Write(c.r));
    Read rd = Decode(f);
    ASSERT_EQ(0, rd.rc) << c.what << ": " << rd.err;
    for (size_t i = 0; i < c.want.size(); i++) {
      if (std::isnan(c.want[i])) {
        // Either missing value is accepted here, so this check tells missing from present but not
        // primary from secondary.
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
  // The expected projection is 6 hours from ttt plus the 30 minutes, 21600 + 1800 seconds; the 12
  // hours have no effect.
  r.projHr = 12;
  r.ttt = 6;
  r.projMin = 30;
  // Read by digits: the leading 1 makes the threshold negative, 2345 is the fraction 0.2345, and
  // 60 gives the power of ten -10.
  r.id4 = 1234560000u;
  // A negative decimal scale multiplies: raw 0 plus the overall minimum 10, divided by 10^-2,
  // gives 1000.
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
    // Bit 2 announces a primary missing value. With it the unfilled points must take the record's
    // own 9997, without it the value 9999.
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
    // The buffer and its size go in by address and the buffer is freed afterwards, so it must come
    // from malloc. Its 6 values are the full grid of 3 x 2.
    double *g = (double *)malloc(n * sizeof(double));
    // A NaN that survives fails the comparison below, because no comparison with NaN holds.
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
  // Six bits are needed for the width field to carry 40 at all; five bits would end at 31.
  wide.groupBitsWidth = 6;
  wide.groups = {{0, 40, {0, 1, 2, 3, 4, 5}}};
  Rec counts;
  // Six values are packed but five are announced, and flag 16, which would allow fewer values than
  // points, is not set.
  counts.count = 5;
  counts.groups = {{0, 4, {0, 1, 2, 3, 4, 5}}};
  Rec simple;
  // Without bit 8 the record claims simple packing, which the reader refuses.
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
    // Decode initialises meta before it reads, so releasing it is right after a refusal as well.
    MetaFree(&rd.meta);
  }
  // every truncation and a seeded mutation loop: codes, never a crash or an over-read
  Rec r;
  r.flags = 8 | 4 | 2;
  r.missPri = 9999;
  r.firstVal = 100;
  r.firstDiff = 5;
  r.groups = {{0, 2, {3, 0, 0, 1, 2, 0}}, {2, 3, {1, 2}}};
  // The 4 x 2 grid has 8 points, matching the six and two values of the groups, so the unchanged
  // record is consistent and each failure below comes from the damage.
  r.nx = 4;
  std::string seed = Write(r);
  // The length stops one short of the full record, so every prefix is incomplete. The inventory's
  // result is not checked, as it has only to return and leave a list that can be freed.
  for (size_t len = 0; len < seed.size(); len++) {
    nvtest::WriteFile(f, seed.substr(0, len));
    grib_inventory_st *inv = nullptr;
    uint32_t n = 0;
    int msg = 0;
    GRIB2Inventory(f.c_str(), &inv, &n, 0, &msg);
    for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
    free(inv);
    // Prefixes under 8 bytes go to the inventory alone; from 8 bytes on the reader must report an
    // error as well.
    if (len >= 8) {
      Read rd = Decode(f);
      EXPECT_NE(0, rd.rc) << len;
      MetaFree(&rd.meta);
    }
  }
  // A fixed seed gives the same 3000 records on every run, so a failing one can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; round++) {
    std::string m = seed;
    // One to four bytes change, since the bound is drawn again on each pass. The first 8 bytes are
    // spared so that the damage reaches the fields and data behind them. No code is expected,
    // because a changed byte may still leave a readable record.
    for (int k = 0; k < 1 + (int)(rng() % 4); k++) m[8 + rng() % (m.size() - 8)] = (char)rng();
    nvtest::WriteFile(f, m);
    Read rd = Decode(f);
    MetaFree(&rd.meta);
  }
}

namespace {

// A product definition the writer takes: the fields ReadTDLPSect1 fills, from the ID words.
tdlp_pds_st Product(int ttt, const char *text) {
  tdlp_pds_st p;
  memset(&p, 0, sizeof p);
  ParseTime(&p.ref_time, 2024, 3, 15, 12, 30, 0);
  p.ID1 = 222050508;  // CCC 222, FFF 50, B 5, DD 8
  p.ID2 = 100020010;  // V 1, LLLL 2, UUUU 10
  // The lowest three digits of ID3 carry ttt, so both are set from the same argument.
  p.ID3 = 204000000 + ttt;
  p.ID4 = 1234560000;
  p.ttt = ttt;
  // The projection is ttt in hours plus 15 minutes: 22500 seconds for 6 hours. The writer checks
  // the hours against ttt, as the refused cases show.
  p.project = ttt * 3600 + 15 * 60;
  p.procNum = 7;
  p.seqNum = 3;
  snprintf(p.Descriptor, sizeof p.Descriptor, "%s", text);
  return p;
}

grib_gds_st Grid(int proj, uint32_t nx, uint32_t ny) {
  grib_gds_st g;
  memset(&g, 0, sizeof g);
  g.proj_type = (uint8_t)proj;
  g.nx = nx;
  g.ny = ny;
  // Angles have at most four decimals and the mesh length three, in line with the tolerances of
  // 1e-4 and 1e-3 used when these fields are read back.
  g.lat1 = 20.1917;
  g.lon1 = 238.4456;
  g.orient_lon = 265;
  g.dx = g.dy = 5079.406;
  g.mesh_lat = 25;
  return g;
}

}  // namespace

TEST(Tdlpack, WrittenRecordsReadBackEqual) {
  nvtest::TempDir d;
  std::string f = d.file("w.tdlp");
  std::mt19937 rng(11);
  struct {
    const char *what;
    int proj;
    uint32_t nx, ny;
    int16_t dsf, bsf;
    uint8_t f_miss;
    double missPri, missSec;
    int kind;  // 0 smooth, 1 constant, 2 noise
  } cases[] = {
      {"Lambert, smooth, tenths", 30, 7, 5, 1, 0, 0, 0, 0, 0},
      {"polar stereographic, primary missing", 20, 9, 4, 2, 0, 1, 9999, 0, 0},
      {"Mercator, both missing values", 10, 6, 6, 1, 0, 2, 9999, 9998, 0},
      {"binary scaling, negative values", 30, 5, 5, 0, 1, 0, 0, 0, 0},
      {"a constant field with a primary missing value", 30, 4, 3, 0, 0, 1, 9999, 0, 1},
      {"a constant field with both missing values", 30, 4, 3, 0, 0, 2, 9999, 9998, 1},
      {"one point", 20, 1, 1, 0, 0, 0, 0, 0, 1},
      {"noise over many groups", 30, 300, 220, 1, 0, 1, 9999, 0, 2},
  };
  for (auto &c : cases) {
    size_t n = (size_t)c.nx * c.ny;
    std::vector<double> in(n);
    // Smallest step the scaling can store: 0.1 for a decimal scale of 1, 0.5 for a binary scale of
    // 1. The data are whole multiples of it, so packing loses nothing and the comparison can be
    // tight.
    double unit = pow(10.0, -c.dsf) * pow(2.0, -c.bsf);
    for (size_t i = 0; i < n; i++) {
      long q = c.kind == 1 ? 42 : c.kind == 2 ? (long)(rng() % 4000) - 2000 : (long)(300 * sin(i * 0.2) - 40 + i % 7);
      in[i] = q * unit;
      if (c.f_miss >= 1 && i % 5 == 1) in[i] = c.missPri;
      // Runs after the primary value is set and so wins where both patterns meet, first at i = 31
      // (31 % 5 = 1, 31 % 7 = 3).
      if (c.f_miss == 2 && i % 7 == 3) in[i] = c.missSec;
    }
    grib_gds_st g = Grid(c.proj, c.nx, c.ny);
    tdlp_pds_st p = Product(6, "TEMPERATURE (DEG F)");
    FILE *fp = fopen(f.c_str(), "wb");
    ASSERT_EQ(0, WriteTDLPRecord(fp, in.data(), (uint32_t)n, &g, &p, c.dsf, c.bsf, c.f_miss, c.missPri, c.missSec))
        << c.what;
    fclose(fp);
    Read rd = Decode(f);
    ASSERT_EQ(0, rd.rc) << c.what << ": " << rd.err;
    ASSERT_EQ(n, rd.grid.size()) << c.what;
    // Deviations are counted, not asserted one by one, so that a broken case among the 66000 noise
    // points yields one message. The tolerance is relative, with 1e-9 as its floor for small
    // values.
    size_t bad = 0;
    for (size_t i = 0; i < n; i++)
      if (fabs(in[i] - rd.grid[i]) > 1e-9 * fmax(1, fabs(in[i]))) bad++;
    EXPECT_EQ(0u, bad) << c.what;
    EXPECT_EQ(c.f_miss, rd.meta.grid_attrib.f_miss) << c.what;
    EXPECT_EQ(3, rd.meta.grid_attrib.pack_type) << c.what;
    EXPECT_EQ(c.proj, rd.meta.gds.proj_type) << c.what;
    EXPECT_NEAR(g.lat1, rd.meta.gds.lat1, 1e-4) << c.what;
    EXPECT_NEAR(g.lon1, rd.meta.gds.lon1, 1e-4) << c.what;
    EXPECT_NEAR(g.orient_lon, rd.meta.gds.orient_lon, 1e-4) << c.what;
    EXPECT_NEAR(g.dx, rd.meta.gds.dx, 1e-3) << c.what;
    EXPECT_NEAR(g.mesh_lat, rd.meta.gds.mesh_lat, 1e-4) << c.what;
    const tdlp_pds_st &q = rd.meta.pds_tdlp;
    EXPECT_EQ(p.ref_time, q.ref_time) << c.what;
    EXPECT_EQ(p.ID1, q.ID1) << c.what;
    EXPECT_EQ(p.ID2, q.ID2) << c.what;
    EXPECT_EQ(p.ID3, q.ID3) << c.what;
    EXPECT_EQ(p.ID4, q.ID4) << c.what;
    EXPECT_EQ(p.project, q.project) << c.what;
    EXPECT_EQ(p.procNum, q.procNum) << c.what;
    EXPECT_EQ(p.seqNum, q.seqNum) << c.what;
    // The unit in brackets is split off the plain-language text, leaving the bare element name.
    EXPECT_STREQ("TEMPERATURE", rd.meta.element) << c.what;
    EXPECT_EQ(c.dsf, rd.meta.grid_attrib.dsf) << c.what;
    // The binary scale comes back in the field called esf.
    EXPECT_EQ(c.bsf, rd.meta.grid_attrib.esf) << c.what;
    MetaFree(&rd.meta);
  }
  // what the writer refuses, leaving the file empty
  struct {
    const char *what;
    int proj, ttt;
    const char *text;
    uint8_t f_miss;
    double missSec;
  } refused[] = {
      {"a plain-language text over 32 bytes", 30, 6, "A PLAIN LANGUAGE TEXT OF 33 BYTES", 0, 0},
      {"a projection other than ttt", 30, 7, "TEMPERATURE", 0, 0},
      {"a secondary missing value of 0", 30, 6, "TEMPERATURE", 2, 0},
      {"a latitude/longitude grid", 0, 6, "TEMPERATURE", 0, 0},
  };
  std::vector<double> in(12, 1.0);
  for (auto &c : refused) {
    grib_gds_st g = Grid(c.proj, 4, 3);
    tdlp_pds_st p = Product(6, "");
    // Copies at most 32 bytes and a terminator; the 33-byte text then has its last byte put over
    // that terminator.
    snprintf(p.Descriptor, sizeof p.Descriptor, "%.32s", c.text);
    if (strlen(c.text) > 32) memcpy(p.Descriptor, c.text, 33);  // no room for the terminator
    // The projection stays at 6 hours and 15 minutes from Product, so the row with ttt 7
    // contradicts it.
    p.ttt = c.ttt;
    FILE *fp = fopen(f.c_str(), "wb");
    // Old error text is dropped, so the check for a message below can be met by this refusal
    // alone.
    free(errSprintf(nullptr));
    EXPECT_EQ(-1, WriteTDLPRecord(fp, in.data(), 12, &g, &p, 0, 0, c.f_miss, 9999, c.missSec)) << c.what;
    // The position counts buffered bytes too, so 0 proves that the refusal came before the first
    // write.
    EXPECT_EQ(0L, ftell(fp)) << c.what;
    fclose(fp);
    char *e = errSprintf(nullptr);
    EXPECT_NE(nullptr, e) << c.what;
    free(e);
  }
}

// Kind 0 marks a value, 1 a primary and 2 a secondary missing point; the numbers in v under
// missing points are ignored. A group needs codes for its range plus one for each missing value in
// use: a range of 3 with a primary value needs five codes, hence 3 bits. Width 0 at the overall
// minimum means missing, so a real value there takes 1 bit, or 2 bits when both missing values are
// in use.
TEST(Tdlpack, GroupsAreAsWideAsTheirValuesAndMissingCodesNeed) {
  struct {
    const char *what;
    std::vector<int32_t> v;
    std::vector<uint8_t> kind;
    uint8_t f_miss;
    // Least length of a group, which the last one may fall short of when the points run out, as in
    // the final row.
    uint32_t minLen;
    // Expected groups as minimum, width in bits and number of points.
    std::vector<tdlp_group_st> want;
  } cases[] = {
      {"a constant run needs no bits", {5, 5, 5, 5}, {0, 0, 0, 0}, 0, 1, {{5, 0, 4}}},
      {"a wider value starts a new group", {0, 1, 0, 1, 40, 41}, {0, 0, 0, 0, 0, 0}, 0, 2,
       {{0, 1, 4}, {40, 1, 2}}},
      {"short groups grow to their least length", {0, 100, 0}, {0, 0, 0}, 0, 3, {{0, 7, 3}}},
      // width 0 with the overall minimum would read as missing under a primary value
      {"a constant run at the minimum, primary missing", {3, 3, 3}, {0, 0, 0}, 1, 1, {{3, 1, 3}}},
      {"a constant run above the minimum, primary missing", {3, 9, 9}, {0, 0, 0}, 1, 1, {{3, 1, 1}, {9, 0, 2}}},
      {"missing points take the all-ones code", {0, 0, 3, 0}, {0, 1, 0, 0}, 1, 4, {{0, 3, 4}}},
      {"only missing points", {0, 0, 7, 0}, {1, 1, 0, 1}, 1, 2, {{7, 0, 2}, {7, 1, 2}}},
      {"both missing values leave two codes free", {0, 1, 0}, {0, 0, 2}, 2, 3, {{0, 2, 3}}},
      {"secondary points only", {0, 0, 4}, {2, 1, 0}, 2, 2, {{4, 1, 2}, {4, 2, 1}}},
  };
  for (auto &c : cases) {
    tdlp_group_st *g = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(0, GroupIt(c.v.data(), c.kind.data(), (uint32_t)c.v.size(), c.f_miss, c.minLen, &g, &n)) << c.what;
    ASSERT_EQ(c.want.size(), n) << c.what;
    for (uint32_t i = 0; i < n; i++) {
      EXPECT_EQ(c.want[i].min, g[i].min) << c.what << " group " << i;
      EXPECT_EQ(c.want[i].bit, g[i].bit) << c.what << " group " << i;
      EXPECT_EQ(c.want[i].num, g[i].num) << c.what << " group " << i;
    }
    free(g);
  }
  // a long alternating stream still fits the 16-bit group count
  std::vector<int32_t> v(1000000);
  // Runs of three equal values alternate between 0 and 1000, about 333,000 runs in all. One group
  // for each would far exceed 65535, so even with a least length of 1 the runs have to be merged.
  for (size_t i = 0; i < v.size(); i++) v[i] = (i / 3) % 2 ? 1000 : 0;
  std::vector<uint8_t> kind(v.size(), 0);
  tdlp_group_st *g = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(0, GroupIt(v.data(), kind.data(), (uint32_t)v.size(), 0, 1, &g, &n));
  EXPECT_LE(n, 65535u);
  // The group lengths must add up to the input, which shows that merging neither drops nor repeats
  // points.
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; i++) total += g[i].num;
  EXPECT_EQ(v.size(), total);
  free(g);
}

TEST(Tdlpack, ProductPrintNamesEveryCode) {
  tdlp_pds_st p = Product(6, "TEMPERATURE (DEG F)");
  struct {
    int B, DD, V, T, Oper, I, S;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0,
       {"PDS-TDLP | ID1-B | 0 (Continuous field)", "PDS-TDLP | ID1-DD | 0 (Independent of model)",
        "PDS-TDLP | ID2-V | 0 (No vertical processing)", "PDS-TDLP | ID3-T | 0 (No nolinear tranform)",
        "PDS-TDLP | ID3-Oper | 0 (No time operator)", "PDS-TDLP | ID4-I | 0 (No interpolation)",
        "PDS-TDLP | ID4-S | 0 (No smoothing)"}},
      {1, 6, 1, 1, 1, 1, 1,
       {"| 1 (Point Binary - cumulative from above)", "| 6 (NGM model)", "| 1 (Difference Levels (UUUU - LLLL))",
        "| 1 (Square transform)", "| 1 (Mean (Var 1, Var 2))", "| 1 (Bi-quadratic interpolation)",
        "| 1 (5-point smoothing)"}},
      {2, 7, 2, 2, 2, 2, 2,
       {"| 2 (Point Binary - cumulative from below)", "| 7 (Eta model)", "| 2 (Sum Levels (UUUU + LLLL))",
        "| 2 (Square root tranform)", "| 2 (Difference (Var 1 - Var 2))", "| 2 (Bi-linear interpolation)",
        "| 2 (9-point smoothing)"}},
      {3, 8, 3, 3, 3, 3, 3,
       {"| 3 (Point Binary - discrete)", "| 8 (AVN model)", "| 3 (Mean Levels (UUUU + LLLL) / 2.)",
        "ID3-T | 3 (Unknown)", "| 3 (Maximum (Var 1, Var 2))", "| 3 (Special interpolation for QPF)",
        "| 3 (25-point smoothing)"}},
      {5, 9, 4, 0, 4, 4, 4,
       {"| 5 (Grid Binary - )", "| 9 (MRF model)", "ID2-V | 4 (Unknown)", "| 4 (Minimum (Var 1, Var 2))",
        "ID4-I | 4 (Unknown)", "| 4 (81-point smoothing)"}},
      {4, 79, 0, 0, 5, 0, 5, {"ID1-B | 4 (Unknown)", "| 79 (NDFD forecast)", "| 5 (Mean (Var 1, Var 2))",
                              "| 5 (168-point smoothing)"}},
      {0, 80, 0, 0, 6, 0, 6, {"| 80 (MOS AEV forecast)", "| 6 (Difference (Var 2 - Var 1))", "ID4-S | 6 (Unknown)"}},
      {0, 81, 0, 0, 7, 0, 0, {"| 81 (Local AEV Firecasts)", "| 7 (Maximum (Var 1, Var 2))"}},
      {0, 82, 0, 0, 8, 0, 0, {"| 82 (Obs matching AEV Forecasts)", "| 8 (Minimum (Var 1, Var 2))"}},
      {0, 83, 0, 0, 9, 0, 0, {"ID1-DD | 83 (Unknown)", "ID3-Oper | 9 (Unknown)"}},
  };
  for (auto &c : cases) {
    // Just the split-out fields change; the ID words keep the numbers from Product, so the printed
    // meanings must come from these fields.
    p.B = c.B, p.DD = c.DD, p.V = c.V, p.T = c.T, p.Oper = c.Oper, p.I = c.I, p.S = c.S;
    PrintPDS_TDLP(&p);
    // Handing the text over also empties the printer, so each case searches its own lines and not
    // those of the case before.
    char *out = Print(nullptr, nullptr, 11);
    std::string text = out ? out : "";
    free(out);
    // The newline pins the end of the line, so trailing text would fail. Fragments for unknown
    // codes include the label, because "(Unknown)" alone would not tell which field printed it.
    for (auto &l : c.lines) EXPECT_NE(std::string::npos, text.find(l + "\n")) << l << "\n" << text;
    EXPECT_NE(std::string::npos, text.find("PDS-TDLP | Reference Time | 03/15/2024 12:30:00\n")) << text;
    EXPECT_NE(std::string::npos, text.find("PDS-TDLP | Plain Language | TEMPERATURE (DEG F)\n")) << text;
    // The threshold line is checked for its presence and not for its number.
    EXPECT_NE(std::string::npos, text.find("PDS-TDLP | ID4-thresh | ")) << text;
  }
}
