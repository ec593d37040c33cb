// Weather files made by ecCodes' grib_filter: inventories against grib_ls, values against
// grib_get_data, positioning, damaged files and a seeded mutation loop.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "grib/clock.h"
#include "grib/degrib2.h"
#include "grib/mymapf.h"
#include "grib/metaprint.h"
#include "grib/myerror.h"
#include "support/testutil.h"

namespace {

// Each test asks this first and skips itself when it is false, so a machine without the ecCodes
// tools reports skips, not failures.
bool HaveEccodes() { return nvtest::HaveProgram("grib_filter") && nvtest::HaveProgram("grib_ls"); }

// Sample names are appended directly to this, so the trailing slash has to stay.
const char kSamples[] = "/usr/share/eccodes/samples/";

// Runs grib_filter with rules on a sample, writing out; true on success.
bool Make(const nvtest::TempDir &d, const std::string &sample, const std::string &rules, const std::string &out) {
  // The rules file has one fixed name per temporary directory, so each call overwrites the last
  // one. The write statement is appended after the caller's rules and so emits the message as they
  // left it. Rules may hold write statements of their own to the same path: within one grib_filter
  // run the messages are added to the file one after another, which is how tests get files of
  // several messages.
  std::string rf = d.file("rules");
  nvtest::WriteFile(rf, rules + "write \"" + out + "\";\n");
  return nvtest::RunCommand("grib_filter " + nvtest::ShellQuote(rf) + " " + kSamples + sample + " 2>&1") == 0;
}

// Scans a file when constructed and owns the resulting entries until it goes out of scope. The
// entries are shallow copies whose contents the destructor frees, so don't copy an Inv, and keep
// it alive as long as an entry taken from it is in use.
struct Inv {
  std::vector<grib_inventory_st> e;
  // What GRIB2Inventory returned: a message count, or a negative code on failure. A damaged last
  // message is counted too, so rc can be one more than e.size().
  int rc = 0;
  explicit Inv(const std::string &path) {
    grib_inventory_st *p = nullptr;
    uint32_t n = 0;
    int msg = 0;
    fflush(stdout);
    rc = GRIB2Inventory(path.c_str(), &p, &n, 0, &msg);
    // Only the array is released after this copy. What the entries point to now belongs to e. With
    // no entries, p is null and n is 0, which is an empty range.
    e.assign(p, p + n);
    free(p);
    // errSprintf(nullptr) hands over the error text gathered so far. Freeing it here keeps the
    // messages of an expected failure from leaking or running into the next call.
    free(errSprintf(nullptr));
  }
  ~Inv() {
    for (auto &x : e) GRIB2InventoryFree(&x);
  }
};

// Result of one decode. The grid is filled only when rc is 0. There is no destructor, so the
// caller must pass meta to MetaFree once done with it, after a failed decode too.
struct Decoded {
  int rc;
  grib_meta_st meta;
  std::vector<double> grid;
};

// Decodes entry e of path through the same positioning the program uses.
Decoded Decode(const std::string &path, const grib_inventory_st &e) {
  Decoded d;
  // The metadata is set up before anything can fail, which is what lets callers run MetaFree
  // whatever rc turns out to be.
  memset(&d.meta, 0, sizeof d.meta);
  MetaInit(&d.meta);
  FILE *fp = fopen(path.c_str(), "rb");
  int cur = 0;
  // A nonzero rc here skips the decoder, so d.rc holds the code of whichever step failed first.
  d.rc = FindGRIBMsg(fp, e.msg_num, e.offset, &cur);
  if (d.rc == 0) {
    grib_sections_st is;
    IS_Init(&is);
    double *g = nullptr;
    uint32_t len = 0;
    int32_t end = 1;
    double lw[2] = {-100, 0}, ur[2] = {-100, 0};
    d.rc = ReadGrib2Record(fp, 0, &g, &len, &d.meta, &is, e.subg_num, 0, 0, 4, 1, &end, lw, ur);
    // The dimensions in meta are read only after success. The count comes from nx * ny, not from
    // len, so that the grid has exactly one value per grid point.
    if (d.rc == 0) d.grid.assign(g, g + d.meta.gds.nx * d.meta.gds.ny);
    free(g);
    IS_Free(&is);
  }
  fclose(fp);
  free(errSprintf(nullptr));
  return d;
}

// One line of grib_get_data output. A missing point is kept with v set to NAN, so the number of
// points still equals the size of the grid.
struct Point {
  double lat, lon, v;
};

// grib_get_data of message n (1-based), missing points left out.
std::vector<Point> PeerValues(const std::string &path, int n) {
  std::string out;
  // The count key picks the message by its place in the file, and -m 9999 makes missing points
  // print as 9999.
  nvtest::RunCommand("grib_get_data -w count=" + std::to_string(n) + " -F '%.9g' -m 9999 " + nvtest::ShellQuote(path),
                     &out);
  std::vector<Point> pts;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    Point p;
    char v[64];
    // The column heading has no leading number, so it fails this parse and is skipped. The value
    // is read as text first so that the missing marker can be compared exactly.
    if (sscanf(line.c_str(), "%lf %lf %63s", &p.lat, &p.lon, v) != 3) continue;
    // A real value of 9999 would print the same way and be taken as missing, so test data must not
    // use it as an ordinary value.
    if (!strcmp(v, "9999")) p.v = NAN;
    else p.v = atof(v);
    pts.push_back(p);
  }
  return pts;
}

// Brings a longitude into 0 to 360. fmod keeps the sign, so -170 stays -170 and needs the added
// 360 to become 190, while 370 gives 10.
double Lon360(double l) {
  l = fmod(l, 360);
  return l < 0 ? l + 360 : l;
}

// Every peer point is found at its position in our grid with its value.
void ExpectSameValues(const std::string &path, const grib_inventory_st &e, double tol, double postol) {
  Decoded d = Decode(path, e);
  ASSERT_EQ(0, d.rc);
  std::vector<Point> peer = PeerValues(path, e.msg_num);
  // This holds only because PeerValues keeps missing points in its list.
  ASSERT_EQ(peer.size(), d.grid.size());
  map_param_st m;
  // The positions come from the projection built out of the decoded grid definition, so a wrong
  // corner, increment or cone shows up as unmatched points.
  ASSERT_EQ(0, SetMapParamGDS(&m, &d.meta.gds));
  size_t matched = 0;
  for (uint32_t y = 1; y <= d.meta.gds.ny; y++) {
    for (uint32_t x = 1; x <= d.meta.gds.nx; x++) {
      double lat, lon;
      myCxy2ll(&m, x, y, &lat, &lon);
      // x and y count from 1 and rows follow each other: with nx = 5, x = 3 and y = 2 read index
      // 7.
      double v = d.grid[(y - 1) * d.meta.gds.nx + (x - 1)];
      bool miss = d.meta.grid_attrib.f_miss && v == d.meta.grid_attrib.miss_pri;
      for (const Point &p : peer) {
        // Two longitudes on either side of 0 are close although their difference is not: 359.9999
        // and 0.0001 differ by 359.9998, and taking 360 off leaves 0.0002. That is why the test
        // below tries both forms.
        double dl = fabs(Lon360(p.lon) - Lon360(lon));
        if (fabs(p.lat - lat) < postol && (dl < postol || fabs(dl - 360) < postol)) {
          // The opposite case, a point missing here but present in the peer, fails in the other
          // branch, where the missing marker is far from the peer's value.
          if (std::isnan(p.v)) {
            EXPECT_TRUE(miss) << x << "," << y;
          } else {
            EXPECT_NEAR(p.v, v, tol) << x << "," << y;
          }
          // The break lets each grid point count at most once. As both lists have the same length,
          // a full count means that no grid point was left without a partner.
          matched++;
          break;
        }
      }
    }
  }
  EXPECT_EQ(peer.size(), matched);
  MetaFree(&d.meta);
}

// A grid of 5 by 4, so it takes 20 values. The corners added by a test must agree with the
// increments: 4 steps of 5 degrees make 20 degrees of longitude and 3 steps of 1 make 3 of
// latitude. Rules run in order, so a later set overrides one given here.
const char kGrid1[] =
    "set centre=7; set table2Version=2; set indicatorOfTypeOfLevel=105; set level=10;\n"
    "set dataDate=20240315; set dataTime=1200; set unitOfTimeRange=1; set P1=6;\n"
    "set Ni=5; set Nj=4; set iDirectionIncrementInDegrees=5; set jDirectionIncrementInDegrees=1;\n";

// Writes a rising series as a rule, so Values(3, 1, 0.5) lists 1, 1.5 and 2 with six decimals. n
// must equal the number of grid points. Callers put it last so that the values are packed with the
// grid and scaling already set.
std::string Values(int n, double base, double step) {
  std::string s = "set values={";
  for (int i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(base + step * i);
  return s + "};\n";
}

}  // namespace

TEST(GribFiles, Edition1GridsMatchThePeer) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  struct {
    const char *what, *rules;
    double tol;
  } cases[] = {
      {"across 180, north to south, decimal scaling",
       "set indicatorOfParameter=33; set latitudeOfFirstGridPointInDegrees=50;"
       "set longitudeOfFirstGridPointInDegrees=170; set latitudeOfLastGridPointInDegrees=47;"
       "set longitudeOfLastGridPointInDegrees=-170; set decimalScaleFactor=1; set bitsPerValue=12;",
       0.05 / 4},
      {"across 0, south to north",
       "set indicatorOfParameter=34; set jScansPositively=1; set latitudeOfFirstGridPointInDegrees=-10;"
       "set longitudeOfFirstGridPointInDegrees=350; set latitudeOfLastGridPointInDegrees=-7;"
       "set longitudeOfLastGridPointInDegrees=10; set bitsPerValue=16;",
       0.01},
      {"binary scaling of temperatures",
       "set indicatorOfParameter=11; set latitudeOfFirstGridPointInDegrees=60;"
       "set longitudeOfFirstGridPointInDegrees=0; set latitudeOfLastGridPointInDegrees=57;"
       "set longitudeOfLastGridPointInDegrees=20; set decimalScaleFactor=0; set bitsPerValue=5;",
       0.5},
  };
  int k = 0;
  for (auto &c : cases) {
    std::string f = d.file("m" + std::to_string(k++) + ".grib");
    // The data depend on the wording of the description: a case with "temperatures" in it gets
    // 270.3 to 296.33, the others -7.25 to 13.65, which crosses zero and so needs a negative
    // reference value. Rewording a description can change what is tested.
    std::string vals = strstr(c.what, "temperatures") ? Values(20, 270.3, 1.37) : Values(20, -7.25, 1.1);
    ASSERT_TRUE(Make(d, "GRIB1.tmpl", std::string(kGrid1) + c.rules + vals, f)) << c.what;
    Inv inv(f);
    ASSERT_EQ(1, inv.rc) << c.what;
    ASSERT_EQ(1u, inv.e.size());
    ExpectSameValues(f, inv.e[0], c.tol, 0.001);
  }
}

// Every scanning direction, value width and a bitmap: the points read in runs along the
// scanning direction and the values a word at a time land where ecCodes puts them.
TEST(GribFiles, Edition1ScanningModesAndWidthsMatchThePeer) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  struct {
    // Flags for running west, running north and storing columns first. iNeg and jCons are never
    // set together here.
    int iNeg, jPos, jCons;
  } scans[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1}};
  std::string f = d.file("s.grib");
  for (auto &sc : scans) {
    // Widths on and off byte boundaries, up to a full 32-bit word. With 91 points, most of these
    // fields have values that straddle bytes.
    for (int bits : {1, 7, 8, 13, 16, 24, 31, 32}) {
      for (bool bitmap : {false, true}) {
        std::string vals = "set values={";
        for (int i = 0; i < 13 * 7; i++) {
          // With the bitmap, every fifth point from index 2 is missing, 18 of the 91. A row has 13
          // points, so the gaps shift from row to row and a mix-up of rows or columns can't go
          // unnoticed. The other values stay between 230 and 311, far from 9999.
          double v = bitmap && i % 5 == 2 ? 9999 : 270 + 40 * sin(i * 0.37) + (i % 3) * 0.41;
          vals += (i ? "," : "") + std::to_string(v);
        }
        vals += "};\n";
        // Must hold the longest rule text, the one with the bitmap keys. snprintf would silently
        // cut a longer one and lose its last settings. The corners swap with the flags: running
        // north goes from 10 to 16 and running west from 12 to 0.
        char rules[600];
        snprintf(rules, sizeof rules,
                 "set centre=7; set table2Version=2; set indicatorOfParameter=33; set indicatorOfTypeOfLevel=105;"
                 "set level=10; set Ni=13; set Nj=7; set iDirectionIncrementInDegrees=1;"
                 "set jDirectionIncrementInDegrees=1; set iScansNegatively=%d; set jScansPositively=%d;"
                 "set jPointsAreConsecutive=%d; set latitudeOfFirstGridPointInDegrees=%d;"
                 "set latitudeOfLastGridPointInDegrees=%d; set longitudeOfFirstGridPointInDegrees=%d;"
                 "set longitudeOfLastGridPointInDegrees=%d; set bitsPerValue=%d; set decimalScaleFactor=2;%s",
                 sc.iNeg, sc.jPos, sc.jCons, sc.jPos ? 10 : 16, sc.jPos ? 16 : 10, sc.iNeg ? 12 : 0, sc.iNeg ? 0 : 12,
                 bits, bitmap ? " set bitmapPresent=1; set missingValue=9999;" : "");
        // Drops the start, which is the same in every round, so that a failure shows the scan
        // flags and the width. The text has to be at least 180 characters long, or substr throws.
        std::string what = std::string(rules).substr(180);
        ASSERT_TRUE(Make(d, "GRIB1.tmpl", rules + vals, f)) << what;
        Inv inv(f);
        ASSERT_EQ(1u, inv.e.size()) << what;
        // ExpectSameValues reports only x and y, so the trace adds which combination failed.
        SCOPED_TRACE(what);
        // Both sides decode the same packed bytes, so the loss from packing is common to them.
        // That is why even 1-bit values can be held to 1e-4.
        ExpectSameValues(f, inv.e[0], 1e-4, 0.001);
      }
    }
  }
}

TEST(GribFiles, BitmapPolarAndLambertGridsMatchThePeer) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string f = d.file("bitmap.grib");
  ASSERT_TRUE(Make(d, "GRIB1.tmpl",
                   std::string(kGrid1) +
                       "set indicatorOfParameter=80; set latitudeOfFirstGridPointInDegrees=10;"
                       "set longitudeOfFirstGridPointInDegrees=100; set latitudeOfLastGridPointInDegrees=7;"
                       "set longitudeOfLastGridPointInDegrees=120; set bitmapPresent=1; set missingValue=9999;"
                       "set values={1,2,9999,4,5,6,7,8,9999,10,11,12,13,14,15,16,17,9999,19,20};",
                   f));
  Inv inv(f);
  ASSERT_EQ(1u, inv.e.size());
  Decoded dec = Decode(f, inv.e[0]);
  ASSERT_EQ(0, dec.rc);
  EXPECT_EQ(1, dec.meta.grid_attrib.f_miss);
  EXPECT_EQ(9999, dec.meta.grid_attrib.miss_pri);  // data 0 to 50 keep 9999 as the missing value
  // 9999 stands at the 3rd, 9th and 18th place of the list above.
  EXPECT_EQ(3, dec.meta.grid_attrib.num_miss);
  EXPECT_EQ(1, dec.meta.gds.is_sphere);
  EXPECT_EQ(6371.2, dec.meta.gds.maj_earth);  // NCEP's sphere for centre 7
  MetaFree(&dec.meta);
  ExpectSameValues(f, inv.e[0], 0.01, 0.001);

  std::string p = d.file("polar.grib");
  ASSERT_TRUE(Make(d, "polar_stereographic_sfc_grib1.tmpl",
                   "set centre=7; set table2Version=2; set indicatorOfParameter=11; set indicatorOfTypeOfLevel=105;"
                   "set level=2; set Nx=6; set Ny=5; set latitudeOfFirstGridPointInDegrees=40;"
                   "set longitudeOfFirstGridPointInDegrees=-120; set orientationOfTheGridInDegrees=-105;"
                   "set DxInMetres=50000; set DyInMetres=50000; set jScansPositively=1;" +
                       Values(30, 250, 1),
                   p));
  Inv pinv(p);
  ASSERT_EQ(1u, pinv.e.size());
  // The values 250 to 279 are all different, so a shifted or transposed grid fails. The wider
  // position tolerance is still tiny beside the 50 km spacing.
  ExpectSameValues(p, pinv.e[0], 0.01, 0.002);
  // Lambert conformal, tangent and secant cones
  for (const char *lat12 : {"set Latin1InDegrees=25; set Latin2InDegrees=25;", "set Latin1InDegrees=33; set Latin2InDegrees=45;"}) {
    std::string l = d.file("lambert.grib");
    // dataRepresentationType comes before the Lambert keys because changing it swaps the grid
    // section, and keys such as LoVInDegrees exist only afterwards.
    ASSERT_TRUE(Make(d, "GRIB1.tmpl",
                     std::string("set centre=7; set table2Version=2; set indicatorOfParameter=11;"
                                 "set indicatorOfTypeOfLevel=105; set level=2; set dataRepresentationType=3;"
                                 "set Nx=6; set Ny=5; set latitudeOfFirstGridPointInDegrees=30;"
                                 "set longitudeOfFirstGridPointInDegrees=-110; set LoVInDegrees=-95;"
                                 "set DxInMetres=40000; set DyInMetres=40000; set jScansPositively=1;") +
                         lat12 + Values(30, 250, 1),
                     l));
    Inv linv(l);
    ASSERT_EQ(1u, linv.e.size());
    ExpectSameValues(l, linv.e[0], 0.01, 0.002);
  }
}

TEST(GribFiles, InventoryMatchesGribLs) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string a = d.file("a.grib"), b = d.file("b.grib"), all = d.file("all.grib");
  ASSERT_TRUE(Make(d, "GRIB1.tmpl",
                   std::string(kGrid1) + "set indicatorOfParameter=2; set indicatorOfTypeOfLevel=102; set level=0;"
                                         "set P1=12;",
                   a));
  // Three messages in one run: two by the write statements inside the rules and the last by the
  // one Make appends. Settings carry over, so the third still has parameter category 0, surface
  // type 1 and a forecast time of 30 hours. With the message in a, that makes four.
  ASSERT_TRUE(Make(d, "GRIB2.tmpl",
                   "set centre=7; set discipline=0; set parameterCategory=2; set parameterNumber=3;"
                   "set typeOfFirstFixedSurface=103; set scaleFactorOfFirstFixedSurface=0;"
                   "set scaledValueOfFirstFixedSurface=10; set dataDate=20231231; set dataTime=1800;"
                   "set forecastTime=9; write \"" + b + "\"; set discipline=10; set parameterCategory=0;"
                   "set parameterNumber=3; set typeOfFirstFixedSurface=1; set forecastTime=30; write \"" + b +
                   "\"; set discipline=0; set parameterNumber=0; set scaleFactorOfFirstFixedSurface=MISSING;"
                   "set scaledValueOfFirstFixedSurface=MISSING;",  // all octets set: a missing value, level 0
                   b));
  std::string bytes, x;
  nvtest::ReadFile(a, &bytes);
  nvtest::ReadFile(b, &x);
  nvtest::WriteFile(all, bytes + std::string(10, 'x') + x);  // 10 stray bytes between messages
  Inv inv(all);
  ASSERT_EQ(4, inv.rc);
  ASSERT_EQ(4u, inv.e.size());
  std::string out;
  nvtest::RunCommand("grib_ls -p shortName,typeOfLevel,level,dataDate,dataTime,stepRange,validityDate,validityTime "
                     + nvtest::ShellQuote(all),
                     &out);
  // Peer names to the names expected here. Mean sea level pressure is listed under both of the
  // short names ecCodes may give it.
  const std::map<std::string, std::string> names = {
      {"prmsl", "PRMSL"}, {"msl", "PRMSL"}, {"10v", "VGRD"}, {"swh", "HTSGW"}, {"t", "TMP"}};
  const std::map<std::string, std::string> levels = {
      {"meanSea", "MSL"}, {"heightAboveGround", "HTGL"}, {"surface", "SFC"}};
  std::istringstream in(out);
  std::string line;
  size_t i = 0;
  while (std::getline(in, line) && i < inv.e.size()) {
    char sn[32], tl[32], step[16];
    long lev, dd, dt, vd, vt;
    // Headings and the closing summary don't parse into eight fields and are passed over without
    // advancing i, which keeps rows and entries in step.
    if (sscanf(line.c_str(), "%31s %31s %ld %ld %ld %15s %ld %ld", sn, tl, &lev, &dd, &dt, step, &vd, &vt) != 8)
      continue;
    const grib_inventory_st &e = inv.e[i++];
    ASSERT_TRUE(names.count(sn)) << sn;
    EXPECT_EQ(names.at(sn), e.element);
    // The level is the number, a dash and the short name of the surface, such as "10-HTGL".
    EXPECT_EQ(std::to_string(lev) + "-" + levels.at(tl), e.level_short);
    char r[20], v[20];
    Clock_Print(r, 20, "%Y%m%d%H%M", e.ref_time, 0);
    Clock_Print(v, 20, "%Y%m%d%H%M", e.valid_time, 0);
    char want[20];
    // The padding matters because grib_ls prints times without leading zeros. The second message,
    // 18:00 on 2023-12-31 plus 9 hours, is valid at date 20240101 and time 300, which becomes
    // 202401010300.
    snprintf(want, sizeof want, "%08ld%04ld", dd, dt);
    EXPECT_STREQ(want, r);
    snprintf(want, sizeof want, "%08ld%04ld", vd, vt);
    EXPECT_STREQ(want, v);
    // The step is in hours: 12 must give 43200 seconds.
    EXPECT_EQ(atof(step) * 3600, e.fore_sec);
  }
  // Without this check, rows that failed to parse would just leave entries uncompared.
  EXPECT_EQ(4u, i);
  // the second message's entry starts where the first ends; its offset skips the stray bytes
  EXPECT_EQ((int32_t)bytes.size(), inv.e[1].start);
  EXPECT_EQ((int32_t)bytes.size() + 10, inv.e[1].offset);
  // positioning on each message goes straight to its header
  FILE *fp = fopen(all.c_str(), "rb");
  for (auto &e : inv.e) {
    int cur = 0;
    ASSERT_EQ(0, FindGRIBMsg(fp, e.msg_num, e.offset, &cur));
    char h[4];
    ASSERT_EQ(4u, fread(h, 1, 4, fp));
    EXPECT_EQ(0, memcmp(h, "GRIB", 4));
  }
  fclose(fp);
}

// GRIB1 parameters of other centres name from the centre's own table, chosen by centre and
// table version; a centre or version without one falls back to the international table.
TEST(GribFiles, Edition1ParametersOfOtherCentres) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  struct {
    int centre, sub, version, param;
    const char *element, *comment;
    bool peer;  // ecCodes names it the same
  } cases[] = {
      {98, 0, 128, 130, "T", "Temperature [K]", true},
      {98, 0, 128, 167, "2T", "2 metre temperature [K]", true},
      {98, 0, 128, 11, "UDVW", "U component of divergent wind [m/s]", true},  // below 128 too
      {98, 0, 140, 229, "SWH", "Significant height of combined wind waves and swell [m]", true},
      {98, 0, 140, 232, "MWP", "Mean wave period [s]", true},
      {98, 0, 129, 130, "TGRD", "Temperature gradient [K]", true},
      {98, 0, 131, 61, "TPG5", "Total precipitation of at least 5 mm [%]", true},
      {98, 0, 150, 130, "OCS", "Ocean salinity [psu]", true},
      {98, 0, 160, 167, "2T", "2 metre temperature [K]", true},
      {98, 0, 170, 130, "T", "Temperature [K]", true},
      {98, 0, 180, 167, "2T", "2 metre temperature [K]", true},
      {98, 0, 130, 1, "var1", "undefined [-]", false},  // a number the table leaves out
      {46, 0, 254, 11, "TEMP", "ABSOLUTE TEMPERATURE [K]", false},
      {46, 0, 254, 61, "PREC", "TOTAL PRECIPITATION [Kg/m2/day]", false},
      {78, 0, 2, 11, "T", "Temperature [K]", false},
      {78, 0, 2, 61, "TOT_PREC", "Total Precipitation (Accumulation) [kg/(m^2)]", false},
      {78, 0, 201, 61, "CLW_CON", "specific cloud water content, convective cloud [kg/kg]", false},
      {78, 0, 202, 61, "LAI", "Leaf area index [-]", false},
      {78, 0, 203, 61, "T_SEA_C", "Water temperature in C [C]", false},
      // the international table: a version without a table, another centre, NCEP as before
      {98, 0, 3, 11, "TMP", "Temperature [K]", false},
      {46, 0, 2, 11, "TMP", "Temperature [K]", false},
      {78, 0, 204, 11, "TMP", "Temperature [K]", false},
      {200, 0, 3, 130, "var130", "undefined [-]", false},
      {7, 0, 2, 11, "TMP", "Temperature [K]", false},
  };
  for (auto &c : cases) {
    char rules[256];
    snprintf(rules, sizeof rules,
             "set centre=%d; set subCentre=%d; set table2Version=%d; set indicatorOfParameter=%d;", c.centre, c.sub,
             c.version, c.param);
    std::string what = rules, f = d.file("c.grib");
    // These rules follow kGrid1 and so replace its centre 7 and table version 2.
    ASSERT_TRUE(Make(d, "GRIB1.tmpl", std::string(kGrid1) + rules + Values(20, 1, 0.5), f)) << what;
    Inv inv(f);
    ASSERT_EQ(1u, inv.e.size()) << what;
    EXPECT_STREQ(c.element, inv.e[0].element) << what;
    EXPECT_STREQ(c.comment, inv.e[0].comment) << what;
    if (c.peer) {
      std::string out;
      nvtest::RunCommand("grib_get -p shortName " + f, &out);
      // ecCodes short names may be in lower case, so the two are compared in upper case. The
      // expected text ends in a newline because grib_get prints one.
      for (auto &ch : out) ch = (char)toupper((unsigned char)ch);
      EXPECT_EQ(std::string(c.element) + "\n", out) << what;
    }
    // The name is checked a second time through the full decode, as the inventory and the decoder
    // each report their own.
    Decoded dec = Decode(f, inv.e[0]);
    // Copied before MetaFree releases the original. A failed decode or an absent name gives an
    // empty string, which matches no case.
    std::string element = dec.rc == 0 && dec.meta.element ? dec.meta.element : "";
    MetaFree(&dec.meta);
    EXPECT_EQ(0, dec.rc) << what;
    EXPECT_EQ(c.element, element) << what;
  }
}

TEST(GribFiles, ReferenceTimeIsTheEarliestOfTheFile) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string a = d.file("a.grib"), b = d.file("b.grib"), c = d.file("c.grib"), all = d.file("all.grib");
  ASSERT_TRUE(Make(d, "GRIB2.tmpl", "set dataDate=20231231; set dataTime=1800;", a));
  ASSERT_TRUE(Make(d, "GRIB1.tmpl", std::string(kGrid1) + "set dataDate=20230105; set dataTime=600;", b));
  ASSERT_TRUE(Make(d, "GRIB2.tmpl", "set dataDate=20240101; set dataTime=0;", c));
  std::string x, y, z;
  nvtest::ReadFile(a, &x);
  nvtest::ReadFile(b, &y);
  nvtest::ReadFile(c, &z);
  // The earliest date sits in the middle, so taking the first or the last message would both give
  // a wrong answer.
  nvtest::WriteFile(all, x + y + z);
  double t = 0;
  fflush(stdout);
  ASSERT_EQ(0, GRIB2RefTime(all.c_str(), &t));
  EXPECT_EQ(1672898400.0, t);  // date -u -d '2023-01-05 06:00' +%s
  // damage after good messages ends the scan with the earliest so far; nothing at all is -2
  nvtest::WriteFile(all, z + x + "GRIB" + std::string(40, '\x01'));
  ASSERT_EQ(0, GRIB2RefTime(all.c_str(), &t));
  EXPECT_EQ(1704045600.0, t);  // 2023-12-31 18:00
  // Bytes without any message give -2, and a file that can't be opened gives -1.
  nvtest::WriteFile(all, std::string(500, 'x'));
  EXPECT_EQ(-2, GRIB2RefTime(all.c_str(), &t));
  EXPECT_EQ(-1, GRIB2RefTime(d.file("none.grib").c_str(), &t));
  free(errSprintf(nullptr));
}

TEST(GribFiles, MetaPrintDescribesDecodedMessages) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string a = d.file("a.grib"), b = d.file("b.grib");
  ASSERT_TRUE(Make(d, "GRIB2.tmpl",
                   "set tablesVersion=2; set centre=7; set discipline=0; set parameterCategory=2; set parameterNumber=2;",
                   a));
  ASSERT_TRUE(Make(d, "GRIB1.tmpl", kGrid1, b));
  for (const std::string &f : {a, b}) {
    Inv inv(f);
    ASSERT_EQ(1u, inv.e.size());
    Decoded dec = Decode(f, inv.e[0]);
    ASSERT_EQ(0, dec.rc);
    std::string ni;
    // The expected width comes from the file itself, since the edition 2 sample keeps its own grid
    // size.
    nvtest::RunCommand("grib_get -p Ni " + nvtest::ShellQuote(f), &ni);
    char *text = nullptr;
    ASSERT_EQ(0, MetaPrint(&dec.meta, &text));
    ASSERT_NE(nullptr, text);
    std::string t = text;
    free(text);
    // The label of the grid section differs by edition: "Section 3" for edition 2 and "GDS" for
    // edition 1.
    const char *sec = f == a ? "Section 3" : "GDS";
    // The newline at the end is part of the match, so an expected 16 can't be satisfied by 160.
    EXPECT_NE(std::string::npos, t.find(std::string(sec) + " | Nx (Number of points on parallel) | " +
                                        std::to_string(atol(ni.c_str())) + "\n")) << t;
    EXPECT_NE(std::string::npos, t.find("Product | Element | " + std::string(dec.meta.element))) << t;
    if (f == a) {
      EXPECT_NE(std::string::npos, t.find("Originating center | 7 (US National Weather Service - NCEP (WMC))"));
    }
    MetaFree(&dec.meta);
  }
}

TEST(GribFiles, SearchLimitsAndDamagedFiles) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string a = d.file("a.grib");
  // The file gets two messages of equal length, differing in forecast time. Later parts rely on
  // that: an intact copy adds 2 entries, and half its size is exactly one message.
  ASSERT_TRUE(Make(d, "GRIB2.tmpl", "set centre=7; write \"" + a + "\"; set forecastTime=6;", a));
  std::string msg;
  nvtest::ReadFile(a, &msg);
  // rc counts the damaged message that ended the scan and entries does not, hence 3 against 2 for
  // trailing garbage. The z cases pin the search limit: 292 stray bytes before the first message
  // are accepted and 293 are not, while a .tar name allows 1000.
  struct {
    std::string name, bytes;
    int rc;
    size_t entries;
  } cases[] = {
      {"empty.grib", "", 0, 0},
      {"short.grib", "GRIB\x00", -2, 0},
      {"at292.grib", std::string(292, 'z') + msg, 2, 2},
      {"at293.grib", std::string(293, 'z') + msg, -2, 0},
      {"at1000.tar", std::string(1000, 'z') + msg, 2, 2},
      {"edition3.grib", "GRIB\x00\x00\x10\x03" + msg, 2, 2},
      {"trailing.grib", msg + "GRIB\x01garbage garbage", 3, 2},
      {"truncated.grib", msg.substr(0, msg.size() - 20), 2, 1},  // trailing damage: the entries found stay
      {"garbage.grib", "GRIB\x00\x00\x00\x02\xff\xff\xff\xff\xff\xff\xff\xff", -2, 0},
  };
  for (auto &c : cases) {
    std::string f = d.file(c.name);
    nvtest::WriteFile(f, c.bytes);
    Inv inv(f);
    EXPECT_EQ(c.rc, inv.rc) << c.name;
    EXPECT_EQ(c.entries, inv.e.size()) << c.name;
  }
  // a file named .tar may start 1000 bytes in; every message is positioned on by its offset
  {
    std::string f = d.file("late.tar");
    nvtest::WriteFile(f, std::string(1000, 'z') + msg + std::string(500, 'q') + msg);
    Inv inv(f);
    ASSERT_EQ(4u, inv.e.size());
    FILE *fp = fopen(f.c_str(), "rb");
    for (auto &e : inv.e) {
      int cur = 0;
      ASSERT_EQ(0, FindGRIBMsg(fp, e.msg_num, e.offset, &cur)) << e.msg_num;
      // The offset is that of the header itself, past any stray bytes.
      EXPECT_EQ(e.offset, ftell(fp));
    }
    // without an offset the same unlimited search walks there from the start
    rewind(fp);
    int cur = 0;
    // With -1 for the offset, the search passes over two messages and stops right behind the
    // second, before the 500 stray bytes. ReadSECT0 below then skips and counts them.
    EXPECT_EQ(0, FindGRIBMsg(fp, 3, -1, &cur));
    EXPECT_EQ(3, cur);
    char h[4];
    uint32_t sect0[4], len, stray;
    int version;
    char *scratch = nullptr;
    ASSERT_EQ(0, ReadSECT0(fp, &scratch, &stray, -1, sect0, &len, &version));
    EXPECT_EQ(500u, stray);
    free(scratch);
    (void)h;
    fclose(fp);
    free(errSprintf(nullptr));
  }
  // a section 4 shorter than its template is malformed, never read beyond
  {
    std::string m = msg.substr(0, msg.size() / 2);  // the first of the two messages
    // Section 0 of an edition 2 message has 16 octets. Each later section starts with its length
    // in 4 octets, high octet first, and then its number, so adding the length leads to the next
    // one. The casts keep octets above 127 from turning negative.
    size_t at = 16;
    while (at + 5 <= m.size() && (uint8_t)m[at + 4] != 4)
      at += ((uint8_t)m[at] << 24) | ((uint8_t)m[at + 1] << 16) | ((uint8_t)m[at + 2] << 8) | (uint8_t)m[at + 3];
    // Makes sure that the walk stopped at section 4 and did not run off the end, before an octet
    // is changed.
    ASSERT_LT(at + 9, m.size());
    m[at + 8] = 9;  // template 4.9 needs 66 octets; the section has 34
    std::string f = d.file("short4.grib");
    nvtest::WriteFile(f, m);
    Inv inv(f);
    EXPECT_EQ(-7, inv.rc);
  }
  // section lengths below 5 or past the message: malformed at once
  size_t s1 = 16;
  // A section needs 5 octets for its length and number, so 0 and 4 are too short, and a length of
  // 0 would keep a walk in place for good. The third value is positive as a signed number but far
  // past the message.
  for (uint32_t bad : {0u, 4u, 0x7FFFFFF0u}) {
    std::string m = msg;
    m[s1] = (char)(bad >> 24);
    m[s1 + 1] = (char)(bad >> 16);
    m[s1 + 2] = (char)(bad >> 8);
    m[s1 + 3] = (char)bad;
    std::string f = d.file("sect.grib");
    // Intact messages follow, yet the damage in the first one still has to end the scan with -4.
    nvtest::WriteFile(f, m + msg);
    Inv inv(f);
    EXPECT_EQ(-4, inv.rc) << bad;
  }
}

TEST(GribFiles, TruncationAndMutationNeverCrashOrOverread) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string a = d.file("a.grib"), b = d.file("b.grib");
  ASSERT_TRUE(Make(d, "GRIB1.tmpl",
                   std::string(kGrid1) + "set indicatorOfParameter=33; set bitmapPresent=1;" +
                       "set missingValue=9999; set values={1,2,9999,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20};",
                   a));
  ASSERT_TRUE(Make(d, "GRIB2.tmpl", "set centre=7;", b));
  std::string g1, g2;
  nvtest::ReadFile(a, &g1);
  nvtest::ReadFile(b, &g2);
  std::string seed = g1 + g2 + g1;
  std::string f = d.file("cut.grib");
  // Tries every prefix, from an empty file to the whole seed, so a cut falls at each byte of both
  // editions. Nothing is asserted inside: a crash or a hang is the failure.
  for (size_t len = 0; len <= seed.size(); len++) {
    nvtest::WriteFile(f, seed.substr(0, len));
    Inv inv(f);
    for (auto &e : inv.e) {
      // Only edition 1 entries are decoded here; edition 2 messages go through the inventory
      // alone.
      if (e.grib_version != 1 || !e.element) continue;
      Decoded dd = Decode(f, e);
      MetaFree(&dd.meta);
    }
  }
  // a point count that overflows 32 bits is refused before anything is allocated
  std::string big = g1;
  // An edition 1 message has 8 octets in section 0, and the next section begins with its own
  // length in 3 octets. A length of 28 puts the grid section at 36.
  uint32_t gds = 8 + ((uint8_t)big[8] << 16 | (uint8_t)big[9] << 8 | (uint8_t)big[10]);
  // Octets 7 to 10 of the grid section hold the two dimensions, 2 octets each. Both become 65535,
  // and their product 4294836225 is about twice the largest signed 32-bit number.
  big[gds + 6] = big[gds + 7] = big[gds + 8] = big[gds + 9] = (char)0xFF;
  nvtest::WriteFile(f, big + g1);
  {
    Inv inv(f);
    // The inventory still lists both messages, so the bad dimensions are left for the decoder to
    // refuse.
    ASSERT_EQ(2u, inv.e.size());
    Decoded bad = Decode(f, inv.e[0]);
    EXPECT_EQ(-1, bad.rc);
    MetaFree(&bad.meta);
    Decoded good = Decode(f, inv.e[1]);  // the intact message after it still decodes
    EXPECT_EQ(0, good.rc);
    MetaFree(&good.meta);
  }
  // The seed is fixed and the standard defines this generator's sequence, so a failing round comes
  // back on the next run. Plain remainders keep that true, as the library's distributions may
  // differ between platforms.
  std::mt19937 rng(20240315);
  int decoded = 0;
  for (int round = 0; round < 3000; round++) {
    std::string m = seed;
    // One to six bytes change per round, few enough that many messages stay readable. Setting
    // bytes to 0xFF or 0 makes extreme lengths and counts likelier than random bytes would.
    int flips = 1 + (int)(rng() % 6);
    for (int k = 0; k < flips; k++) {
      size_t at = rng() % m.size();
      switch (rng() % 3) {
        case 0: m[at] = (char)rng(); break;
        case 1: m[at] = (char)0xFF; break;
        default: m[at] = 0; break;
      }
    }
    nvtest::WriteFile(f, m);
    Inv inv(f);
    for (auto &e : inv.e) {
      if (e.grib_version != 1) continue;
      Decoded dd = Decode(f, e);
      if (dd.rc == 0) decoded++;
      MetaFree(&dd.meta);
    }
  }
  // Guards the loop itself: if nearly every mutation were turned away early, the decoder would
  // hardly run and the rounds would prove little.
  EXPECT_GT(decoded, 100);
}
