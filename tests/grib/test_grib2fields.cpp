// GRIB2 fields made by ecCodes' grib_filter and by g2c's encoder: values, statistics and names
// against ecCodes' own decoder, every packing, bitmaps, grids, several fields in one message,
// the grid values' missing-value rules, and damaged messages.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <grib2.h>
}

#include "grib/degrib2.h"
#include "grib/g2unpack.h"
#include "grib/meta.h"
#include "grib/mymapf.h"
#include "grib/myerror.h"
#include "grib/scan.h"
#include "grib/tendian.h"
#include "support/testutil.h"

namespace {

// Looks for ecCodes' command-line tools; the tests that build or check files with them are skipped
// when one of these is absent.
bool HaveEccodes() {
  return nvtest::HaveProgram("grib_filter") && nvtest::HaveProgram("grib_get_data") && nvtest::HaveProgram("grib_get");
}

const char kSamples[] = "/usr/share/eccodes/samples/";

// grib_filter rules on a sample; the rules write the file themselves.
bool Filter(const nvtest::TempDir &d, const std::string &sample, const std::string &rules) {
  std::string rf = d.file("rules");
  nvtest::WriteFile(rf, rules);
  std::string out;
  // The tool's error output is merged into out, so that a failure reports ecCodes' own message and
  // not just an exit code.
  int rc = nvtest::RunCommand("grib_filter " + nvtest::ShellQuote(rf) + " " + kSamples + sample + " 2>&1", &out);
  if (rc != 0) ADD_FAILURE() << out;
  return rc == 0;
}

// Owns the inventory of one file. The entries are copied member by member into the vector and the
// C array is freed at once, while what the entries point to lives until the destructor. Keep it in
// one place: a copy would free the same entries again.
struct Inv {
  std::vector<grib_inventory_st> e;
  int rc = 0;
  explicit Inv(const std::string &path) {
    grib_inventory_st *p = nullptr;
    uint32_t n = 0;
    int msg = 0;
    fflush(stdout);
    rc = GRIB2Inventory(path.c_str(), &p, &n, 0, &msg);
    e.assign(p, p + n);
    free(p);
    // errSprintf(nullptr) hands over the error text gathered so far. Taking it here keeps messages
    // from the inventory out of the err of the first field decoded afterwards.
    free(errSprintf(nullptr));
  }
  ~Inv() {
    for (auto &x : e) GRIB2InventoryFree(&x);
  }
};

// The outcome of decoding one field, with the metadata it owns. Copying is deleted because two
// objects would release the same metadata, so a vector of these is built at its full size and not
// grown element by element.
struct Decoded {
  int rc = 0;
  grib_meta_st meta;
  std::vector<double> grid;
  std::string err;
  Decoded() {
    memset(&meta, 0, sizeof meta);
    MetaInit(&meta);
  }
  ~Decoded() { MetaFree(&meta); }
  Decoded(const Decoded &) = delete;
};

// Decodes every entry of the file the way the program does: positioned on each message, or
// (inOrder) going on with the next field of the message still held.
void DecodeAll(const std::string &path, const std::vector<grib_inventory_st> &inv, std::vector<Decoded> *out,
               bool inOrder) {
  *out = std::vector<Decoded>(inv.size());
  FILE *fp = fopen(path.c_str(), "rb");
  ASSERT_TRUE(fp);
  grib_sections_st is;
  IS_Init(&is);
  double *g = nullptr;
  uint32_t len = 0;
  // Goes in and out of ReadGrib2Record: 1 on entry makes it read a new message, and 0 on return
  // means that the message held in the sections has further fields.
  int32_t end = 1;
  for (size_t i = 0; i < inv.size(); i++) {
    Decoded &d = (*out)[i];
    const grib_inventory_st &e = inv[i];
    // Going on is possible when the last read left fields over and this entry is the very next
    // field of the same message. Field 1 after field 0 of message 1 qualifies; field 0 of message
    // 2 does not and is looked up by its offset.
    bool held = inOrder && i > 0 && end == 0 && inv[i - 1].msg_num == e.msg_num && inv[i - 1].subg_num + 1 == e.subg_num;
    int cur = 0;
    if (!held) {
      end = 1;
      d.rc = FindGRIBMsg(fp, e.msg_num, e.offset, &cur);
      // An entry whose message cannot be found keeps its code and an empty grid, and the remaining
      // entries are still tried.
      if (d.rc != 0) continue;
    }
    // Latitude -100 lies outside the possible range and stands for no sub-grid, so the whole grid
    // comes back.
    double lw[2] = {-100, 0}, ur[2] = {-100, 0};
    fflush(stdout);
    d.rc = ReadGrib2Record(fp, 0, &g, &len, &d.meta, &is, e.subg_num, 0, 0, 4, 1, &end, lw, ur);
    // Taken after each record, so that err belongs to this field and the next one starts with no
    // text.
    char *m = errSprintf(nullptr);
    d.err = m ? m : "";
    free(m);
    // The buffer g is reused from field to field and may be longer than this grid, so nx x ny
    // values are copied and no more. The cast widens the product before it is formed.
    if (d.rc == 0) d.grid.assign(g, g + (size_t)d.meta.gds.nx * d.meta.gds.ny);
    // After a failure the held message is not to be relied on; the next entry finds its own
    // message again.
    if (d.rc != 0) end = 1;
  }
  free(g);
  IS_Free(&is);
  fclose(fp);
}

// One line of ecCodes' listing; v is NaN where ecCodes has no value.
struct Point {
  double lat, lon, v;
};

// grib_get_data of field n (1-based, counted over the fields of all messages: each starts with
// its own header line).
std::vector<Point> PeerValues(const std::string &path, int n) {
  std::string out;
  // Without -m the tool leaves missing points out, and the count could not be compared with the
  // grid's size. Nine significant digits are enough to tell any two floats apart.
  nvtest::RunCommand("grib_get_data -F '%.9g' -m 9999 " + nvtest::ShellQuote(path), &out);
  std::vector<Point> pts;
  std::istringstream in(out);
  std::string line;
  int field = 0;
  while (std::getline(in, line)) {
    if (line.find("Latitude") != std::string::npos) {
      field++;
      continue;
    }
    Point p;
    char v[64];
    // Header lines have already been counted, so field tells whose points these are; lines of
    // other fields and lines without three columns are passed over.
    if (field != n || sscanf(line.c_str(), "%lf %lf %63s", &p.lat, &p.lon, v) != 3) continue;
    p.v = strcmp(v, "9999") == 0 ? NAN : atof(v);
    pts.push_back(p);
  }
  return pts;
}

// min, max, average, numberOfMissing of field n as ecCodes gives them.
std::vector<double> PeerStats(const std::string &path, int n) {
  std::string out;
  nvtest::RunCommand("grib_get -F '%.9g' -p min,max,average,numberOfMissing " + nvtest::ShellQuote(path), &out);
  // A statistic that is not read stays NaN, which compares equal or near to nothing, so missing
  // tool output fails the test.
  std::vector<double> v(4, NAN);
  std::istringstream in(out);
  std::string line;
  // grib_get prints one line for each field, so line n belongs to field n.
  for (int i = 0; i < n && std::getline(in, line); i++)
    if (i == n - 1) sscanf(line.c_str(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]);
  return v;
}

double Lon360(double l) {
  // fmod keeps the sign of its first argument: -10 stays -10 and is then lifted to 350.
  l = fmod(l, 360);
  return l < 0 ? l + 360 : l;
}

// The allowed difference: a quarter of the packing unit, or 1.5 float ulps of the value.
double Tol(const grib_meta_st &m, double v) {
  // The unit is 2^esf x 10^-dsf, the step between two packed values. With esf 0 and dsf 2 it is
  // 0.01, which allows 0.0025. For large values or fine packing the float's own spacing is wider
  // and takes over; near 273 it is about 0.00003.
  double unit = ldexp(1.0, m.grid_attrib.esf) * pow(10.0, -m.grid_attrib.dsf);
  float f = (float)fabs(v);
  double ulp = (double)nextafterf(f, INFINITY) - f;
  return fmax(unit / 4, 1.5 * ulp);
}

bool Missing(const grib_attrib_st &a, double v) {
  // f_miss tells which markers count: none for 0, the primary for 1, both for 2. A value equal to
  // an unused marker is ordinary data.
  return (a.f_miss >= 1 && v == a.miss_pri) || (a.f_miss == 2 && v == a.miss_sec);
}

// Every point of field n (1-based) of the file equals ecCodes' value at its position, and so do
// the statistics.
void ExpectPeer(const std::string &path, int n, const Decoded &d, const std::string &what, double postol = 0.002) {
  ASSERT_EQ(0, d.rc) << what << ": " << d.err;
  std::vector<Point> peer = PeerValues(path, n);
  ASSERT_EQ(peer.size(), d.grid.size()) << what;
  // Points are paired by latitude and longitude and not by index, because the two decoders may
  // list the rows in different orders.
  map_param_st m;
  ASSERT_EQ(0, SetMapParamGDS(&m, &d.meta.gds)) << what;
  // A peer point can be matched once, so two grid points at the same place cannot both claim it
  // and hide a gap elsewhere.
  std::vector<bool> used(peer.size());
  size_t matched = 0, missing = 0, count = 0;
  double mn = INFINITY, mx = -INFINITY, sum = 0;
  for (uint32_t y = 1; y <= d.meta.gds.ny; y++) {
    for (uint32_t x = 1; x <= d.meta.gds.nx; x++) {
      double lat, lon;
      myCxy2ll(&m, x, y, &lat, &lon);
      // Map coordinates start at 1 and x runs fastest: x 3, y 2 on a grid 12 wide is element 14.
      double v = d.grid[(y - 1) * d.meta.gds.nx + (x - 1)];
      bool miss = Missing(d.meta.grid_attrib, v);
      if (miss) {
        missing++;
      } else {
        mn = fmin(mn, v);
        mx = fmax(mx, v);
        sum += v;
        count++;
      }
      for (size_t k = 0; k < peer.size(); k++) {
        const Point &p = peer[k];
        // Two longitudes on either side of 0 are close although their difference is nearly 360:
        // 359.999 against 0 gives 359.999, and the second test sees the 0.001 that really
        // separates them.
        double dl = fabs(Lon360(p.lon) - Lon360(lon));
        if (used[k] || fabs(p.lat - lat) >= postol || (dl >= postol && fabs(dl - 360) >= postol)) continue;
        used[k] = true;
        if (std::isnan(p.v))
          EXPECT_TRUE(miss) << what << " at " << x << "," << y;
        else
          EXPECT_NEAR(p.v, v, Tol(d.meta, p.v)) << what << " at " << x << "," << y;
        matched++;
        break;
      }
    }
  }
  // A grid point without a partner passes silently through the loop above; this count is what
  // catches it.
  EXPECT_EQ(peer.size(), matched) << what;
  std::vector<double> st = PeerStats(path, n);
  // The number of missing points is checked twice, once as found in the grid and once as the
  // decoder reports it.
  EXPECT_EQ(st[3], (double)missing) << what;
  EXPECT_EQ(st[3], (double)d.meta.grid_attrib.num_miss) << what;
  // With every point missing there are no extremes and no average to compare.
  if (count) {
    EXPECT_NEAR(st[0], mn, Tol(d.meta, st[0])) << what;
    EXPECT_NEAR(st[1], mx, Tol(d.meta, st[1])) << what;
    EXPECT_NEAR(st[2], sum / count, Tol(d.meta, st[2]) + fabs(st[2]) * 1e-7) << what;
    // The reported extremes must be those of the returned grid itself, so the packing tolerance
    // does not apply here.
    EXPECT_NEAR(mn, d.meta.grid_attrib.min_val, 1e-9) << what;
    EXPECT_NEAR(mx, d.meta.grid_attrib.max_val, 1e-9) << what;
  }
}

// 12 x 8 points at 5 degrees, 96 in all. Eleven steps east from 350 end at 45, so each row crosses
// the zero meridian, and seven steps south from 60 end at 25.
const char kGrid[] =
    "set centre=7; set Ni=12; set Nj=8; set iDirectionIncrementInDegrees=5;"
    "set jDirectionIncrementInDegrees=5; set latitudeOfFirstGridPointInDegrees=60;"
    "set longitudeOfFirstGridPointInDegrees=350; set latitudeOfLastGridPointInDegrees=25;"
    "set longitudeOfLastGridPointInDegrees=45;\n";

// n values with negatives and a curve; every `gap`-th is the missing 9999 when gap > 0.
std::string Values(int n, int gap, double base = -20.5, bool curve = true) {
  std::string s = "set values={";
  char b[32];
  for (int i = 0; i < n; i++) {
    // With the default base the values start at -20.5 and reach -7.9 at i = 10. Without the curve
    // they rise in even steps, which compresses better.
    double v = base + 1.37 * i - (curve ? 0.011 * i * i : 0);
    // The first gap falls on point 3: a gap of 10 marks points 3, 13 and so on to 93, ten of the
    // 96.
    if (gap > 0 && i % gap == 3) v = 9999;
    snprintf(b, sizeof b, "%s%.4f", i ? "," : "", v);
    s += b;
  }
  return s + "};\n";
}

// The rules' field written with simple packing, its decimal scaling (a "set
// decimalScaleFactor=D;" in the rules) and its packing then set by grib_set, which repacks it:
// ecCodes' filter ignores a decimal scale set before the values and cannot switch some packings.
bool MakePacked(const nvtest::TempDir &d, const std::string &sample, std::string rules, const std::string &packing,
                const std::string &out) {
  // -1 stands for no decimal scale in the rules. A scale of 0 is a real request and still goes
  // through grib_set.
  int decimal = -1;
  size_t at = rules.find("set decimalScaleFactor=");
  if (at != std::string::npos) {
    size_t end = rules.find(';', at) + 1;
    // atoi stops at the semicolon, and the whole statement is then cut from the rules so that the
    // filter does not see it.
    decimal = atoi(rules.c_str() + at + strlen("set decimalScaleFactor="));
    rules.erase(at, end - at);
  }
  std::string a = d.file("step1.grib2"), b = d.file("step2.grib2");
  if (!Filter(d, sample, rules + "write \"" + a + "\";\n")) return false;
  std::string msg;
  if (decimal >= 0) {
    // grib_set writes to a second file, which is renamed over the first because the packing step
    // below reads from there.
    if (nvtest::RunCommand("grib_set -s changeDecimalPrecision=" + std::to_string(decimal) + " " + a + " " + b + " 2>&1",
                           &msg) != 0 ||
        rename(b.c_str(), a.c_str()) != 0) {
      ADD_FAILURE() << msg;
      return false;
    }
  }
  std::string keys;
  // Rules that set tablesVersion themselves keep their value; other fields get version 2.
  if (rules.find("tablesVersion") == std::string::npos) keys = "tablesVersion=2";
  // The filter has already written simple packing, so that one needs no switch.
  if (!packing.empty() && packing != "grid_simple") keys += (keys.empty() ? "" : ",") + ("packingType=" + packing);
  if (keys.empty()) return rename(a.c_str(), out.c_str()) == 0;
  // -r makes grib_set pack the values again, which a change of packing type needs.
  int rc = nvtest::RunCommand("grib_set -r -s " + keys + " " + a + " " + nvtest::ShellQuote(out) + " 2>&1", &msg);
  if (rc != 0) ADD_FAILURE() << msg;
  return rc == 0;
}

std::string Bytes(const std::string &path) {
  std::string s;
  nvtest::ReadFile(path, &s);
  return s;
}

}  // namespace

// Each row writes the 96 points with one packing and compares value by value with ecCodes. drt is
// the data representation template the decoder must report: 0 simple, 2 complex, 3 complex with
// spatial differencing, 40 JPEG 2000, 41 PNG.
TEST(Grib2Fields, EveryPackingMatchesThePeerPointForPoint) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  struct {
    const char *what, *packing, *rules;
    int gap;
    int drt;
    bool curve = true;
  } cases[] = {
      {"simple, decimal scaling", "grid_simple", "set bitsPerValue=16; set decimalScaleFactor=2;", 0, 0},
      {"simple, binary scaling", "grid_simple", "set bitsPerValue=6; set decimalScaleFactor=0;", 0, 0},
      {"simple with a bitmap", "grid_simple", "set bitsPerValue=12; set decimalScaleFactor=1;", 7, 0},
      {"complex", "grid_complex", "set bitsPerValue=16; set decimalScaleFactor=2;", 0, 2},
      {"complex with a bitmap", "grid_complex", "set bitsPerValue=16; set decimalScaleFactor=2;", 5, 2},
      {"complex, spatial differencing", "grid_complex_spatial_differencing",
       "set bitsPerValue=16; set decimalScaleFactor=2;", 0, 3},
      {"JPEG 2000", "grid_jpeg", "set bitsPerValue=16; set decimalScaleFactor=2;", 0, 40},
      {"JPEG 2000 with a bitmap", "grid_jpeg", "set bitsPerValue=12; set decimalScaleFactor=1;", 6, 40},
      // ecCodes cannot write a PNG field larger than its simple packing: values that compress
      {"PNG", "grid_png", "set bitsPerValue=24;", 0, 41, false},
      {"PNG with a bitmap", "grid_png", "set bitsPerValue=12; set decimalScaleFactor=1;", 4, 41, false},
      {"south to north (scanning mode 64)", "grid_simple",
       "set jScansPositively=1; set latitudeOfFirstGridPointInDegrees=25; set latitudeOfLastGridPointInDegrees=60;"
       "set bitsPerValue=16; set decimalScaleFactor=2;",
       0, 0},
  };
  for (auto &c : cases) {
    std::string f = d.file("f.grib2");
    // These settings stand before the values in the rules, so that ecCodes codes each 9999 as a
    // gap in the bitmap and not as data.
    std::string bitmap = c.gap ? "set bitmapPresent=1; set missingValue=9999;" : "";
    ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl", std::string(kGrid) + c.rules + bitmap + Values(96, c.gap, -20.5, c.curve), c.packing, f))
        << c.what;
    Inv inv(f);
    ASSERT_EQ(1u, inv.e.size()) << c.what;
    std::vector<Decoded> dec;
    DecodeAll(f, inv.e, &dec, false);
    ExpectPeer(f, 1, dec[0], c.what);
    EXPECT_EQ(c.drt, dec[0].meta.grid_attrib.pack_type) << c.what;
    // The decoder hands rows back from south to north and reports mode 64 to match, also for the
    // fields stored north to south.
    EXPECT_EQ(64, dec[0].meta.gds.scan) << c.what;
    EXPECT_STREQ("TMP", dec[0].meta.element) << c.what;
    // A bitmap turns up as primary missing-value management, since the grid has no other way to
    // show an absent point.
    EXPECT_EQ(c.gap ? 1 : 0, dec[0].meta.grid_attrib.f_miss) << c.what;
  }
}

TEST(Grib2Fields, ConstantFieldsAreTheReferenceValue) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string same = "set values={";
  // With all 96 values equal ecCodes stores no bits per point in spite of the 16 asked for, and
  // the decoder has to fill the grid from the reference value alone.
  for (int i = 0; i < 96; i++) same += i ? ",273.15" : "273.15";
  same += "};\n";
  for (const char *packing : {"grid_simple", "grid_jpeg", "grid_png"}) {
    std::string f = d.file("c.grib2");
    ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl", std::string(kGrid) + "set decimalScaleFactor=2; set bitsPerValue=16;" + same,
                           packing, f));
    std::string bits;
    nvtest::RunCommand("grib_get -p bitsPerValue " + f, &bits);
    Inv inv(f);
    ASSERT_EQ(1u, inv.e.size());
    std::vector<Decoded> dec;
    DecodeAll(f, inv.e, &dec, false);
    ExpectPeer(f, 1, dec[0], packing);
    // Confirms that the input really is a field of 0 bits; otherwise the comparison above would
    // say nothing about constant fields.
    EXPECT_EQ(0, atoi(bits.c_str())) << packing;
  }
}

TEST(Grib2Fields, LambertAndPolarGridsMatchThePeer) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  struct {
    const char *sample, *rules;
    // proj is the expected grid template, 30 for Lambert conformal and 20 for polar stereographic.
    // n has to equal the grid's number of points, as that many values are written.
    int proj, n;
  } cases[] = {
      {"GRIB2.tmpl",
       "set gridDefinitionTemplateNumber=30; set Nx=12; set Ny=8; set latitudeOfFirstGridPointInDegrees=30;"
       "set longitudeOfFirstGridPointInDegrees=250; set LoVInDegrees=265; set LaDInDegrees=33;"
       "set Latin1InDegrees=33; set Latin2InDegrees=45; set DxInMetres=40000; set DyInMetres=40000;"
       "set shapeOfTheEarth=6; set bitsPerValue=16; set decimalScaleFactor=1;",
       30, 96},
      {"polar_stereographic_sfc_grib2.tmpl", "set bitsPerValue=12; set decimalScaleFactor=0;", 20, 496},
  };
  for (auto &c : cases) {
    std::string f = d.file("p.grib2");
    ASSERT_TRUE(Filter(d, c.sample, std::string("set tablesVersion=2; set centre=7;") + c.rules + Values(c.n, 0, 250) +
                                        "write \"" + f + "\";\n"));
    Inv inv(f);
    ASSERT_EQ(1u, inv.e.size()) << c.sample;
    std::vector<Decoded> dec;
    DecodeAll(f, inv.e, &dec, false);
    EXPECT_EQ(c.proj, dec[0].meta.gds.proj_type);
    // Positions on a projected grid are computed from the first point and the spacing, so the two
    // programs differ by more rounding than on a regular grid. 0.01 degrees is still far less than
    // Lambert's 40 km step, about 0.36 degrees of latitude.
    ExpectPeer(f, 1, dec[0], c.sample, 0.01);
  }
}

namespace {

// A message of several fields written with g2c's encoder: simple, complex, spatial differencing of
// orders 1 and 2 (with and without a bitmap); north to south like most model output.
std::string EncodeFields(const std::vector<std::vector<float>> &fields, const std::vector<int> &drts,
                         const std::vector<int> &orders, const std::vector<bool> &bitmaps) {
  // g2c's encoder is not told the size of the buffer, so it has to be large enough for the whole
  // message from the start.
  std::vector<unsigned char> buf(200000);
  g2int s0[2] = {0, 2};
  g2int s1[13] = {7, 0, 2, 1, 1, 2024, 3, 15, 12, 0, 0, 0, 1};
  if (g2_create(buf.data(), s0, s1) < 0) return "";
  g2int igds[5] = {0, 96, 0, 0, 0};
  // Angles are in millionths of a degree: 60000000 is 60 degrees. The last entry, scanning mode 0,
  // puts the northern row first.
  g2int gt[19] = {6, 0, 0, 0, 0, 0, 0, 12, 8, 0, 0, 60000000, 350000000, 48, 25000000, 45000000, 5000000, 5000000, 0};
  if (g2_addgrid(buf.data(), igds, gt, nullptr, 0) < 0) return "";
  for (size_t k = 0; k < fields.size(); k++) {
    // The forecast time is 3k hours, so each field of a message can be picked out by it: 0, 3, 6,
    // 9 and 12 for five fields.
    g2int pt[15] = {0, 0, 2, 0, 96, 0, 0, 1, (g2int)(3 * k), 103, 0, 10, 255, 0, 0};
    // The third entry is the decimal scale, 2, and the seventeenth the order of spatial
    // differencing, which matters for template 3.
    g2int dt[18] = {0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, orders[k], 0};
    std::vector<g2int> bm(96, 1);
    // In a bitmap 0 marks an absent point: 0, 9, 18 and so on to 90, eleven of the 96.
    for (int i = 0; i < 96; i += 9) bm[i] = 0;
    std::vector<float> f = fields[k];
    // Indicator 0 says that a bitmap follows, 255 that there is none and the pointer may be null.
    if (g2_addfield(buf.data(), 0, pt, nullptr, 0, drts[k], dt, f.data(), 96, bitmaps[k] ? 0 : 255,
                    bitmaps[k] ? bm.data() : nullptr) < 0)
      return "";
  }
  g2int n = g2_gribend(buf.data());
  if (n < 0) return "";
  return std::string((const char *)buf.data(), (size_t)n);
}

}  // namespace

TEST(Grib2Fields, SeveralFieldsInOneMessageAndSpatialDifferencingOfBothOrders) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::vector<std::vector<float>> fields;
  for (int k = 0; k < 5; k++) {
    std::vector<float> v(96);
    for (int i = 0; i < 96; i++) v[i] = (float)(-3.5 + 0.25 * k + sin(i * 0.3 + k) * 12 + i * 0.05);
    // a flat stretch and a steady slope: groups of one value (no bits of their own)
    for (int i = 30; i < 60; i++) v[i] = 5.0f;
    // The slope rises by 1 a point, so within it the first differences are all 1 and the second
    // all 0; either order meets stretches without any variation.
    for (int i = 60; i < 80; i++) v[i] = 5.0f + (float)(i - 60);
    fields.push_back(v);
  }
  std::vector<int> drts = {0, 3, 3, 3, 2}, orders = {0, 1, 2, 2, 0};
  std::vector<bool> bitmaps = {false, false, false, true, true};
  std::string msg = EncodeFields(fields, drts, orders, bitmaps);
  ASSERT_FALSE(msg.empty());
  std::string f = d.file("multi.grib2");
  nvtest::WriteFile(f, msg + msg);  // two messages of five fields
  std::string out;
  // Asks ecCodes whether the encoder really wrote the order wanted. Both messages answer, one line
  // each, and atoi reads the first; 3 hours picks field 1 and 6 hours field 2.
  nvtest::RunCommand("grib_get -p orderOfSpatialDifferencing -w forecastTime=3 " + f, &out);
  EXPECT_EQ(1, atoi(out.c_str()));
  nvtest::RunCommand("grib_get -p orderOfSpatialDifferencing -w forecastTime=6 " + f, &out);
  EXPECT_EQ(2, atoi(out.c_str()));
  Inv inv(f);
  ASSERT_EQ(10u, inv.e.size());
  std::vector<Decoded> alone, inOrder;
  DecodeAll(f, inv.e, &alone, false);
  // The second pass keeps the message between fields and the first looks it up anew for each, so
  // comparing the two tests the held state of the sections.
  DecodeAll(f, inv.e, &inOrder, true);
  for (size_t i = 0; i < inv.e.size(); i++) {
    std::string what = "field " + std::to_string(i);
    ExpectPeer(f, (int)i + 1, alone[i], what);
    EXPECT_EQ(drts[i % 5], alone[i].meta.grid_attrib.pack_type) << what;
    // The message is repeated, so entry 7 is field 2 of the second one: 6 hours, or 21600 seconds.
    EXPECT_EQ(3.0 * 3600 * (i % 5), alone[i].meta.pds2.sect4.fore_sec) << what;
    // going on with the held message gives the same as reading it again for each field
    ASSERT_EQ(0, inOrder[i].rc) << what;
    EXPECT_EQ(alone[i].grid, inOrder[i].grid) << what;
    EXPECT_EQ(alone[i].meta.grid_attrib.num_miss, inOrder[i].meta.grid_attrib.num_miss) << what;
  }
  // a field past the message's last one is refused by the unpacker
  FILE *fp = fopen(f.c_str(), "rb");
  grib_sections_st is;
  IS_Init(&is);
  Decoded past;
  double *g = nullptr;
  uint32_t len = 0;
  int32_t end = 1;
  double lw[2] = {-100, 0}, ur[2] = {-100, 0};
  // Fields count from 0, so 5 asks for a sixth field of a message that has five.
  EXPECT_EQ(-3, ReadGrib2Record(fp, 0, &g, &len, &past.meta, &is, 5, 0, 0, 4, 1, &end, lw, ur));
  char *m = errSprintf(nullptr);
  EXPECT_NE(nullptr, strstr(m ? m : "", "ERROR: Unpack library error code (0 2)"));
  free(m);
  free(g);
  IS_Free(&is);
  fclose(fp);
}

// One field packed by C_pkGrib2 over g2c's encoder reads back equal, through the decoder and
// through ecCodes; each failing step gives its own code.
TEST(Grib2Fields, PackedFieldsReadBackEqual) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  struct {
    const char *what;
    int drt;
    bool bitmap, local;
  } cases[] = {
      {"simple packing", 0, false, false},
      {"simple packing with local data", 0, false, true},
      {"complex packing with a bitmap", 2, true, false},
      {"spatial differencing with a bitmap and local data", 3, true, true},
  };
  std::vector<float> v(96);
  // Rounded to hundredths, which decimal scale 2 can hold, so packing adds no loss of its own and
  // the comparison below can be as tight as 0.0001.
  for (int i = 0; i < 96; i++) v[i] = (float)(round((12.5 + 8 * sin(i * 0.4) - i * 0.07) * 100) / 100);
  std::vector<g2int> bm(96, 1);
  for (int i = 0; i < 96; i += 7) bm[i] = 0;
  for (auto &c : cases) {
    std::vector<unsigned char> buf(200000);
    g2int s0[2] = {0, 2};
    g2int s1[13] = {7, 0, 2, 1, 1, 2024, 3, 15, 12, 0, 0, 0, 1};
    unsigned char local[] = "nautiva local data";
    g2int igds[5] = {0, 96, 0, 0, 0};
    g2int gt[19] = {6, 0, 0, 0, 0, 0, 0, 12, 8, 0, 0, 60000000, 350000000, 48, 25000000, 45000000,
                    5000000, 5000000, 0};
    g2int pt[15] = {0, 0, 2, 0, 96, 0, 0, 1, 6, 103, 0, 10, 255, 0, 0};
    g2int dt[18] = {0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    std::vector<float> f = v;
    // Unlike g2c's own calls this one is told the size of the buffer. It returns the length of the
    // message, or a negative code that names the step that failed.
    int64_t n = C_pkGrib2(buf.data(), buf.size(), s0, s1, c.local ? local : nullptr, c.local ? sizeof local : 0,
                          igds, gt, nullptr, 0, 0, pt, nullptr, 0, c.drt, dt, f.data(), 96, c.bitmap ? 0 : 255,
                          c.bitmap ? bm.data() : nullptr);
    ASSERT_GT(n, 0) << c.what;
    std::string file = d.file("p.grib2");
    nvtest::WriteFile(file, std::string((const char *)buf.data(), (size_t)n));
    std::string out;
    nvtest::RunCommand("grib_get -p forecastTime " + file, &out);
    EXPECT_EQ(6, atoi(out.c_str())) << c.what;
    if (c.local) {
      nvtest::RunCommand("grib_get -p section2Length " + file, &out);
      // Section 2 is a header of 5 bytes and then the data: 18 characters and the terminator make
      // 24.
      EXPECT_EQ(5 + (int)sizeof local, atoi(out.c_str())) << c.what;
    }
    Inv inv(file);
    ASSERT_EQ(1u, inv.e.size()) << c.what;
    std::vector<Decoded> dec;
    DecodeAll(file, inv.e, &dec, false);
    ExpectPeer(file, 1, dec[0], c.what);
    EXPECT_EQ(c.drt, dec[0].meta.grid_attrib.pack_type) << c.what;
    // north to south rows come back south to north
    size_t bad = 0;
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 12; x++) {
        // Row 0 of the decoded grid is row 7 of the input, so its first point is input element 84.
        int i = (7 - y) * 12 + x;
        double got = dec[0].grid[y * 12 + x];
        // A point masked by the bitmap must hold the primary missing value exactly; every other
        // point must be within 0.0001 of what was packed.
        if (c.bitmap && !bm[i] ? got != dec[0].meta.grid_attrib.miss_pri : fabs(got - v[i]) > 1e-4) bad++;
      }
    }
    EXPECT_EQ(0u, bad) << c.what;
  }
  // each failing step: a buffer short of the worst case, section 0 of another edition, an
  // unknown grid template, an unknown product template; the end of a message without a field
  struct {
    const char *what;
    size_t room;
    g2int edition, gdt, pdt;
    // The code tells the steps apart: -1 for the buffer or section 0, -3 for the grid, -4 for the
    // field.
    int64_t rc;
  } steps[] = {
      {"a buffer too small", 1000, 2, 0, 0, -1},
      {"edition 1 in section 0", 200000, 1, 0, 0, -1},
      {"grid template 9999", 200000, 2, 9999, 0, -3},
      {"product template 9999", 200000, 2, 0, 9999, -4},
  };
  for (auto &c : steps) {
    std::vector<unsigned char> buf(c.room);
    g2int s0[2] = {0, c.edition};
    g2int s1[13] = {7, 0, 2, 1, 1, 2024, 3, 15, 12, 0, 0, 0, 1};
    g2int igds[5] = {0, 96, 0, 0, c.gdt};
    g2int gt[19] = {6, 0, 0, 0, 0, 0, 0, 12, 8, 0, 0, 60000000, 350000000, 48, 25000000, 45000000,
                    5000000, 5000000, 0};
    g2int pt[15] = {0, 0, 2, 0, 96, 0, 0, 1, 6, 103, 0, 10, 255, 0, 0};
    g2int dt[18] = {0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    std::vector<float> f = v;
    EXPECT_EQ(c.rc, C_pkGrib2(buf.data(), buf.size(), s0, s1, nullptr, 0, igds, gt, nullptr, 0, c.pdt, pt, nullptr,
                              0, 0, dt, f.data(), 96, 255, nullptr))
        << c.what;
  }
}

TEST(Grib2Fields, RefusedFieldsSayWhy) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  struct {
    const char *what, *packing, *rules, *text;
    int rc;
  } cases[] = {
      {"CCSDS packing", "grid_ccsds", "", "Un-supported Packing? 42", -4},
      {"an ellipsoidal earth", "", "set shapeOfTheEarth=5;", "Driver Filter: Can only handle spheres.", -4},
      {"a missing master table version", "", "set tablesVersion=255;", "Master table version is missing (255)", -4},
  };
  for (auto &c : cases) {
    std::string f = d.file("r.grib2");
    // MakePacked adds tablesVersion=2 only if the rules do not name it, so the row with version
    // 255 reaches the decoder unchanged. An empty packing leaves the field simply packed.
    ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl", std::string(kGrid) + "set bitsPerValue=12;" + Values(96, 0) + c.rules,
                           c.packing, f))
        << c.what;
    Inv inv(f);
    ASSERT_EQ(1u, inv.e.size()) << c.what;
    std::vector<Decoded> dec;
    DecodeAll(f, inv.e, &dec, false);
    EXPECT_EQ(c.rc, dec[0].rc) << c.what;
    // The text comes from the decoder's error buffer, which DecodeAll empties after each field, so
    // it explains this refusal.
    EXPECT_NE(std::string::npos, dec[0].err.find(c.text)) << c.what << ": " << dec[0].err;
  }
}

// Master tables only add entries: a field of any master version from 1 up, or of a local
// version the decoder has no table for, decodes as the peer does; a local parameter keeps the
// unknown name it gets under local version 1.
TEST(Grib2Fields, EveryMasterAndLocalTableVersionDecodes) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string base = d.file("base.grib2");
  ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl",
                         std::string(kGrid) + "set bitsPerValue=16; set decimalScaleFactor=2;" + Values(96, 0),
                         "grid_simple", base));
  std::string local = d.file("local.grib2");
  std::string out;
  // Parameter numbers from 192 to 254 are left to the centres, so 200 has a meaning only through a
  // local table.
  ASSERT_EQ(0, nvtest::RunCommand("grib_set -s centre=98,localTablesVersion=1,parameterNumber=200 " + base + " " +
                                      local + " 2>&1",
                                  &out))
      << out;
  std::string localName;
  {
    Inv inv(local);
    ASSERT_EQ(1u, inv.e.size());
    std::vector<Decoded> dec;
    DecodeAll(local, inv.e, &dec, false);
    ASSERT_EQ(0, dec[0].rc) << dec[0].err;
    // Copied into a string because the metadata is released when this block ends, and the name is
    // needed for the rows below.
    localName = dec[0].meta.element;
  }
  struct {
    const char *what, *from, *keys;
    // The version numbers the message must carry after grib_set. A row that does not name the
    // master version keeps the 2 that MakePacked wrote.
    int master, localv;
  } cases[] = {
      {"master 4 (ecCodes' default)", "base", "tablesVersion=4", 4, 0},
      {"master 27", "base", "tablesVersion=27", 27, 0},
      {"master 30", "base", "tablesVersion=30", 30, 0},
      {"local version 2", "base", "localTablesVersion=2", 2, 2},
      {"a local parameter under local version 2", "local", "tablesVersion=30,localTablesVersion=2", 30, 2},
  };
  for (auto &c : cases) {
    std::string f = d.file("v.grib2");
    std::string from = std::string(c.from) == "base" ? base : local;
    ASSERT_EQ(0, nvtest::RunCommand("grib_set -s " + std::string(c.keys) + " " + from + " " + f + " 2>&1", &out))
        << c.what << ": " << out;
    nvtest::RunCommand("grib_get -p tablesVersion,localTablesVersion " + f, &out);
    // The tool ends its line with blanks and a newline, which are cut off before the comparison.
    EXPECT_EQ(std::to_string(c.master) + " " + std::to_string(c.localv), out.substr(0, out.find_last_not_of(" \n") + 1))
        << c.what;
    Inv inv(f);
    ASSERT_EQ(1u, inv.e.size()) << c.what;
    std::vector<Decoded> dec;
    DecodeAll(f, inv.e, &dec, false);
    ExpectPeer(f, 1, dec[0], c.what);
    EXPECT_EQ(c.master, dec[0].meta.pds2.master_version) << c.what;
    EXPECT_EQ(c.localv, dec[0].meta.pds2.local_version) << c.what;
    if (from == local) {
      EXPECT_EQ(localName, dec[0].meta.element ? dec[0].meta.element : "") << c.what;
    } else {
      EXPECT_STREQ("TMP", dec[0].meta.element) << c.what;
    }
  }
}

namespace {

// Finds a section by walking the message: section 0 takes 16 bytes, and each later one starts with
// a length of 4 bytes, high byte first, and then its number. Returns npos when the walk runs off
// the end.
size_t SectionAt(const std::string &m, int num) {
  size_t at = 16;
  while (at + 5 <= m.size() && (uint8_t)m[at + 4] != num) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise turn negative
    // and spoil the upper bits.
    uint32_t l = ((uint8_t)m[at] << 24) | ((uint8_t)m[at + 1] << 16) | ((uint8_t)m[at + 2] << 8) | (uint8_t)m[at + 3];
    // A section cannot be shorter than its own 5-byte header, and a length of 0 would keep the
    // walk on the same spot for ever.
    if (l < 5) return std::string::npos;
    at += l;
  }
  return at + 5 <= m.size() ? at : std::string::npos;
}

// Overwrites four bytes in GRIB's order, high byte first; the message keeps its size, so the
// offsets found earlier stay valid.
void Put32(std::string *m, size_t at, uint32_t v) {
  (*m)[at] = (char)(v >> 24);
  (*m)[at + 1] = (char)(v >> 16);
  (*m)[at + 2] = (char)(v >> 8);
  (*m)[at + 3] = (char)v;
}

}  // namespace

TEST(Grib2Fields, DamagedMessagesAreRefusedAndTheirNeighboursStillDecode) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string a = d.file("a.grib2"), b = d.file("b.grib2");
  ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl", std::string(kGrid) + "set bitsPerValue=16; set decimalScaleFactor=2;" +
                         Values(96, 0), "grid_simple", a));
  ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl",
                         std::string(kGrid) + "set bitsPerValue=16; set decimalScaleFactor=2;"
                             "set bitmapPresent=1; set missingValue=9999;" + Values(96, 5),
                         "grid_complex", b));
  const std::string good = Bytes(a), other = Bytes(b);
  std::vector<Decoded> ref;
  {
    std::string f = d.file("ref.grib2");
    nvtest::WriteFile(f, good + other);
    Inv inv(f);
    ASSERT_EQ(2u, inv.e.size());
    DecodeAll(f, inv.e, &ref, false);
    ASSERT_EQ(0, ref[0].rc);
    ASSERT_EQ(0, ref[1].rc);
  }
  // Each offset is the start of a section in an intact message, so an octet numbered n in the
  // GRIB2 tables is at offset n - 1 from it.
  size_t s3 = SectionAt(good, 3), s5 = SectionAt(good, 5), s7 = SectionAt(good, 7);
  size_t o5 = SectionAt(other, 5), o7 = SectionAt(other, 7);
  ASSERT_NE(std::string::npos, s7);
  ASSERT_NE(std::string::npos, o7);
  struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"section 1 of length 0", good},
      {"section 3 of length 4", good},
      {"section 3 far too long", good},
      {"section 5 of length 0", good},
      {"section 7 past the message", good},
      {"more bits per value than section 7 holds", good},
      {"more points than the decoder accepts", good},
      {"Ni x Nj wrapping to the point count in 32 bits", good},
      {"Ni x Nj disagreeing with the point count", good},
      {"a missing end marker", good},
      {"complex groups longer than the data", other},
      {"a bitmap marking fewer points than values", other},
  };
  // The changes go by position and have to stay in step with the table above. Section 1 starts at
  // byte 16, right after section 0.
  Put32(&cases[0].bytes, 16, 0);
  Put32(&cases[1].bytes, s3, 4);
  Put32(&cases[2].bytes, s3, 0x7FFFFFF0u);
  Put32(&cases[3].bytes, s5, 0);
  Put32(&cases[4].bytes, s7, 0x10000);
  // Octet 20 holds the bits per value. 96 values of 30 bits would take 360 bytes, while section 7
  // was written for 16 bits, 192 bytes.
  cases[5].bytes[s5 + 19] = 30;
  Put32(&cases[6].bytes, s3 + 6, 0xFFFFFFF0u);
  Put32(&cases[7].bytes, s3 + 30, 65536 * 2);  // 131072 x 32768 = 2^32: 0 in 32 bits
  Put32(&cases[7].bytes, s3 + 34, 32768);
  // 12 x 9 makes 108 points against the 96 that section 3 still states.
  Put32(&cases[8].bytes, s3 + 34, 9);
  cases[9].bytes.replace(cases[9].bytes.size() - 4, 4, "7778");
  cases[10].bytes[o5 + 46] = 20;  // group lengths of 20 bits
  // The first byte of the bitmap covers points 0 to 7, of which only point 3 was missing. Clearing
  // it leaves 70 points marked present for 77 packed values.
  cases[11].bytes[SectionAt(other, 6) + 6] = 0;
  std::string f = d.file("bad.grib2");
  for (auto &c : cases) {
    // the damaged message between two intact ones, each read at its own offset
    nvtest::WriteFile(f, good + c.bytes + other);
    // The entries are made by hand so that the third message is read from its true offset,
    // whatever the inventory makes of the damaged one before it.
    std::vector<grib_inventory_st> at(3);
    for (int i = 0; i < 3; i++) {
      memset(&at[i], 0, sizeof at[i]);
      at[i].msg_num = (uint16_t)(i + 1);
    }
    at[1].offset = (int32_t)good.size();
    at[2].offset = (int32_t)(good.size() + c.bytes.size());
    std::vector<Decoded> dec;
    DecodeAll(f, at, &dec, false);
    EXPECT_EQ(0, dec[0].rc) << c.what;
    EXPECT_EQ(ref[0].grid, dec[0].grid) << c.what;
    EXPECT_NE(0, dec[1].rc) << c.what;
    EXPECT_EQ(0, dec[2].rc) << c.what;
    EXPECT_EQ(ref[1].grid, dec[2].grid) << c.what;
    // the inventory lists the intact message before it, whatever it makes of the damage
    Inv inv(f);
    ASSERT_GE(inv.e.size(), 1u) << c.what;
    EXPECT_EQ(0, inv.e[0].offset) << c.what;
  }
  // cuts anywhere in the last message: the intact ones before it decode exactly
  std::string seed = good + other + good;
  // The first length leaves nothing of the third message and each further one adds 7 bytes, so
  // cuts fall inside headers, sections and packed data alike.
  for (size_t len = good.size() + other.size(); len < seed.size(); len += 7) {
    nvtest::WriteFile(f, seed.substr(0, len));
    Inv inv(f);
    std::vector<Decoded> dec;
    DecodeAll(f, inv.e, &dec, false);
    ASSERT_GE(dec.size(), 2u);
    EXPECT_EQ(ref[0].grid, dec[0].grid);
    EXPECT_EQ(ref[1].grid, dec[1].grid);
    // Whether the cut message is listed at all is left open, but if it is, decoding it has to
    // fail.
    for (size_t i = 2; i < dec.size(); i++) EXPECT_NE(0, dec[i].rc) << len;
  }
  // a total length beyond the file and an unknown edition
  std::string longer = good;
  // Bytes 12 to 15 are the lower half of the 8-byte total length in section 0; byte 7, changed
  // below, is the edition.
  Put32(&longer, 12, (uint32_t)good.size() + 100000);
  std::string ed3 = good;
  ed3[7] = 3;
  for (const std::string &bad : {longer, ed3}) {
    nvtest::WriteFile(f, good + other + bad);
    Inv inv(f);
    std::vector<Decoded> dec;
    DecodeAll(f, inv.e, &dec, false);
    ASSERT_GE(dec.size(), 2u);
    EXPECT_EQ(ref[0].grid, dec[0].grid);
    EXPECT_EQ(ref[1].grid, dec[1].grid);
  }
}

TEST(Grib2Fields, MutatedMessagesNeverCrashOrOverread) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string seed;
  // The seed is four messages in a row, one for each packing and all with a bitmap, so a changed
  // byte can land in any of the unpackers.
  for (const char *p : {"grid_simple", "grid_complex_spatial_differencing", "grid_jpeg", "grid_png"}) {
    std::string f = d.file("s.grib2");
    ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl",
                           std::string(kGrid) + "set bitsPerValue=12; set decimalScaleFactor=1;" +
                               "set bitmapPresent=1; set missingValue=9999;" + Values(96, 8, -20.5, false),
                           p, f));
    seed += Bytes(f);
  }
  // A fixed seed gives the same changes in each run, so a failing round can be repeated.
  std::mt19937 rng(20261218);
  std::string f = d.file("m.grib2");
  int decoded = 0;
  for (int round = 0; round < 1500; round++) {
    std::string m = seed;
    int flips = 1 + (int)(rng() % 4);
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
    std::vector<Decoded> dec;
    // Odd rounds go on with the held message where they can and even rounds look up each one, so
    // both ways of reading meet damaged input.
    DecodeAll(f, inv.e, &dec, round % 2 == 1);
    for (auto &x : dec) {
      if (x.rc != 0) continue;
      decoded++;
      // Missing points are marked by a value and not by NaN, so a NaN in a field reported as
      // decoded is an error.
      for (double v : x.grid) ASSERT_FALSE(std::isnan(v));
    }
  }
  // Guards against a test that passes because everything was refused: the rounds offer about 6000
  // fields, and more than 1000 must decode.
  EXPECT_GT(decoded, 1000);
}

TEST(Grib2Fields, TheToolDecodesGrib2InBoundedMemory) {
  if (!HaveEccodes()) GTEST_SKIP() << "ecCodes tools missing";
  nvtest::TempDir d;
  std::string a = d.file("a.grib2");
  ASSERT_TRUE(MakePacked(d, "GRIB2.tmpl",
                         std::string(kGrid) + "set bitsPerValue=16; set decimalScaleFactor=2;" +
                             "set bitmapPresent=1; set missingValue=9999;" + Values(96, 10),
                         "grid_jpeg", a));
  std::string good = Bytes(a);
  // a message that claims the decoder's largest grid with almost no data
  std::string huge = good;
  size_t s3 = SectionAt(huge, 3);
  // The point count, Ni and Nj are changed together, because a count that disagrees with the grid
  // is refused for that reason alone.
  Put32(&huge, s3 + 6, GRIB_MAX_POINTS);
  Put32(&huge, s3 + 30, GRIB_MAX_POINTS / 10);
  Put32(&huge, s3 + 34, 10);
  std::string f = d.file("t.grib2");
  nvtest::WriteFile(f, good + huge + good);
  const std::string tool = nvtest::BinaryPath("tools/gribdump/nv-gribdump");
  std::string out;
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;  // the address checker reserves more address space than any limit allows
#else
  const std::string limit = nvtest::AddressCap(200000);
#endif
  // The cap is a piece of shell, so it runs in the same bash as the tool and applies to it. Error
  // output is dropped to leave one result line for each message. The expected exit status is 1
  // because one message fails.
  int rc = nvtest::RunCommand("bash -c '" + limit + tool + " " + f + "' 2>/dev/null", &out);
  EXPECT_EQ(1, rc) << out;
  std::istringstream in(out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(3u, lines.size()) << out;
  // The messages on either side of the oversized one must be reported in full; their 10 missing
  // points are the gaps 3, 13 and so on to 93.
  for (int i : {0, 2}) {
    for (const char *key : {"\"discipline\": 0", "\"category\": 0", "\"number\": 0", "\"level_type\": 1",
                            "\"level_value\": 0", "\"grid\": {\"proj\": \"latlon\", \"nx\": 12, \"ny\": 8",
                            "\"packing\": 40", "\"points\": 96", "\"missing\": 10", "\"rc\": 0"})
      EXPECT_NE(std::string::npos, lines[i].find(key)) << key << " in " << lines[i];
  }
  EXPECT_NE(std::string::npos, lines[1].find("\"rc\": -2")) << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("\"error\": \"Inside ReadGrib2Record.. Calling FindSectLen\"")) << lines[1];
  // --values: one line a point, missing points named, after a header line
  nvtest::RunCommand(tool + " --values " + a, &out);
  size_t n = 0, miss = 0;
  std::istringstream vin(out);
  while (std::getline(vin, line)) {
    if (line[0] == '#') continue;
    n++;
    miss += line.find("missing") != std::string::npos;
  }
  // All points are listed, the missing ones included, so the total is the grid's 96.
  EXPECT_EQ(96u, n);
  EXPECT_EQ(10u, miss);
}

TEST(Grib2Grid, MissingValuesBitmapsAndOrder) {
  // scanning mode 0 (rows north to south): the last unpacked row comes first
  {
    int32_t raw[6];
    float v[6] = {1, 2, 3, 4, 5, 6};
    // ParseGrid receives floats in an integer buffer. memcpy moves the bit patterns; an assignment
    // would convert the numbers.
    memcpy(raw, v, sizeof raw);
    grib_attrib_st a;
    memset(&a, 0, sizeof a);
    double *g = nullptr;
    uint32_t len = 0;
    ParseGrid(&a, &g, &len, 3, 2, 0, raw, 0, nullptr, 1, 0, 0, 0, nullptr, 0, 1, 1, 3, 2);
    std::vector<double> got(g, g + 6);
    EXPECT_EQ((std::vector<double>{4, 5, 6, 1, 2, 3}), got);
    EXPECT_EQ(1, a.has_min_max);
    EXPECT_EQ(1, a.min_val);
    EXPECT_EQ(6, a.max_val);
    free(g);
  }
  struct {
    const char *what;
    // The marking as the message declares it: 0 none, 1 primary, 2 primary and secondary.
    uint8_t f_miss;
    double pri, sec;
    std::vector<float> vals;
    std::vector<int32_t> bits;  // empty: no bitmap
    // The primary marker after the call. In the first row the data run from -5 to 10 and a marker
    // of 0 would look like data, so it becomes 11, one above the maximum; 9999 lies outside 0 to
    // 20 and stays.
    double newPri, mn, mx;
    int32_t miss;
    std::vector<double> out;
  } cases[] = {
      {"primary missing inside the data moves above it", 1, 0, 0, {-5, 0, 10, 0}, {}, 11, -5, 10, 2, {-5, 11, 10, 11}},
      {"markers outside the data stay", 2, 9999, 9998, {0, 9998, 20, 9999}, {}, 9999, 0, 20, 2, {0, 9998, 20, 9999}},
      {"a bitmap without missing values marks 9999", 0, 0, 0, {3, 0, 7, 5}, {1, 0, 1, 1}, 9999, 3, 7, 1, {3, 9999, 7, 5}},
      // with missing-value management and a bitmap the extremes are those of the points present
      {"bitmap and missing management", 1, 9999, 0, {3, 9999, 7, 0}, {1, 1, 1, 0}, 9999, 3, 7, 2, {3, 9999, 7, 9999}},
  };
  for (auto &c : cases) {
    int32_t raw[4];
    memcpy(raw, c.vals.data(), sizeof raw);
    grib_attrib_st a;
    memset(&a, 0, sizeof a);
    a.f_miss = c.f_miss;
    a.miss_pri = c.pri;
    a.miss_sec = c.sec;
    double *g = nullptr;
    uint32_t len = 0;
    // Mode 64 stores rows south to north, the order of the result, so out can be read against vals
    // place by place.
    ParseGrid(&a, &g, &len, 2, 2, 64, raw, c.bits.empty() ? 0 : 1, c.bits.empty() ? nullptr : c.bits.data(), 1, 0, 0,
              0, nullptr, 0, 1, 1, 2, 2);
    EXPECT_EQ(c.out, std::vector<double>(g, g + 4)) << c.what;
    EXPECT_EQ(c.newPri, a.miss_pri) << c.what;
    EXPECT_EQ(c.mn, a.min_val) << c.what;
    EXPECT_EQ(c.mx, a.max_val) << c.what;
    EXPECT_EQ(c.miss, a.num_miss) << c.what;
    free(g);
  }
  // a sub-grid reaching past the grid gets the missing value there; a weather table entry that
  // is not understood becomes missing, one that is becomes marked used
  {
    int32_t raw[4];
    float v[4] = {0, 1, 1, 0};
    memcpy(raw, v, sizeof raw);
    grib_attrib_st a;
    memset(&a, 0, sizeof a);
    a.f_miss = 1;
    a.miss_pri = 9999;
    // One entry for each index of the weather table: 0 is not understood, 1 is, and a grid value
    // of 0 or 1 selects the entry.
    uint8_t marks[2] = {0, 1};
    double *g = nullptr;
    uint32_t len = 0;
    ParseGrid(&a, &g, &len, 2, 2, 64, raw, 0, nullptr, 1, 0, 1, 2, marks, 1, 1, 1, 3, 2);
    // The 2 x 2 data are read into 3 x 2. Index 0 becomes missing at two points and the third
    // column lies outside at two more, which makes the 4 missing counted below.
    EXPECT_EQ((std::vector<double>{9999, 1, 9999, 1, 9999, 9999}), std::vector<double>(g, g + 6));
    EXPECT_EQ(4, a.num_miss);
    EXPECT_EQ(2, marks[1]);
    free(g);
  }
}

TEST(Grib2Grid, EveryScanningModePlacesPointsAsTheScanIndexSays) {
  // a 5 x 3 grid (odd lengths show boustrophedon and column runs), plain and with a missing value
  const uint32_t nx = 5, ny = 3;
  // The scanning flags in use are the upper four bits, so steps of 16 give all sixteen
  // combinations.
  for (int scan = 0; scan < 256; scan += 16) {
    for (uint8_t fm : {0, 1}) {
      int32_t raw[15];
      for (int i = 0; i < 15; i++) {
        // Point 7 would be 1, well inside the range, so making it missing leaves the expected
        // extremes the same in both passes.
        float f = fm && i == 7 ? 9999.0f : (float)(i * 3 - 20);
        memcpy(&raw[i], &f, 4);
      }
      grib_attrib_st a;
      memset(&a, 0, sizeof a);
      a.f_miss = fm;
      a.miss_pri = 9999;
      double *g = nullptr;
      uint32_t len = 0;
      ParseGrid(&a, &g, &len, nx, ny, scan, raw, 0, nullptr, 2, 1, 0, 0, nullptr, 0, 1, 1, nx, ny);
      ASSERT_NE(nullptr, g);
      for (int i = 0; i < 15; i++) {
        int32_t x, y;
        ScanIndex2XY(i, &x, &y, (uint8_t)scan, nx, ny);
        // The 2 and 1 passed to ParseGrid are the factor and offset of the unit conversion, which
        // data go through and the missing marker does not.
        double want = fm && i == 7 ? 9999 : (i * 3 - 20) * 2 + 1;
        EXPECT_EQ(want, g[(y - 1) * nx + (x - 1)]) << "scan " << scan << " point " << i << " missing " << (int)fm;
      }
      // Converted extremes: the first point gives -20 x 2 + 1 = -39 and the last 22 x 2 + 1 = 45.
      EXPECT_EQ(-39, a.min_val) << scan;
      EXPECT_EQ(45, a.max_val) << scan;
      free(g);
    }
  }
}
