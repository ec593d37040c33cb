// Benchmark: the inventory of a generated 500-message weather file, positioning on (and reading)
// each of its messages, decoding a global GRIB2 field in simple, complex (spatial differencing)
// and JPEG 2000 packing and the 50th field of a 50-field message, and the same field in GRIB1
// (both scanning directions, with a bitmap), against ecCodes in the same process.
#include <benchmark/benchmark.h>
#include <eccodes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <math.h>

#include <string>
#include <vector>

extern "C" {
#include <grib2.h>
}

#include "grib/degrib2.h"
#include "grib/meta.h"
#include "grib/myerror.h"
#include "ratio.h"

namespace {

// Both inventory benchmarks abort on any other count, so a reader that skips messages cannot look
// fast.
const int kMessages = 500;

// An unset or empty TMPDIR falls back to /tmp. The process id keeps simultaneous runs from sharing
// a file.
std::string BenchPath(const char *name) {
  const char *t = getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/nautiva-bench-" + std::to_string(getpid()) + "-" + name;
}

// 500 messages from ecCodes' samples, editions 1 and 2 alternating, 50 x 40 grids.
const std::string &File() {
  static std::string path;
  if (!path.empty()) return path;
  path = BenchPath("500.grib");
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) abort();
  // One value per grid point, 50 x 40, which has to agree with Ni and Nj below.
  std::vector<double> vals(2000);
  for (int i = 0; i < kMessages; i++) {
    codes_handle *h = codes_handle_new_from_samples(nullptr, i % 2 ? "GRIB2" : "GRIB1");
    if (!h) abort();
    codes_set_long(h, "centre", 7);
    codes_set_long(h, "Ni", 50);
    codes_set_long(h, "Nj", 40);
    codes_set_double(h, "iDirectionIncrementInDegrees", 0.5);
    codes_set_double(h, "jDirectionIncrementInDegrees", 0.5);
    codes_set_double(h, "latitudeOfFirstGridPointInDegrees", 60);
    codes_set_double(h, "longitudeOfFirstGridPointInDegrees", -20);
    // The last point follows from the first and the increments: 60 - 39 x 0.5 = 40.5 and -20 + 49
    // x 0.5 = 4.5. Change the grid size and these must change too.
    codes_set_double(h, "latitudeOfLastGridPointInDegrees", 40.5);
    codes_set_double(h, "longitudeOfLastGridPointInDegrees", 4.5);
    // Edition 1 stores P1 in one octet, so the step wraps at 240: message 498 gets 18. Edition 2
    // has room for the plain index.
    if (i % 2)
      codes_set_long(h, "forecastTime", i);
    else
      codes_set_long(h, "P1", i % 240);
    // Values run from 270.0 to 299.9 and shift with the message number, so neighbouring messages
    // differ. Point 1 of message 3 is 270 + 10 / 10 = 271.
    for (size_t k = 0; k < vals.size(); k++) vals[k] = 270 + (double)((k * 7 + i) % 300) / 10;
    codes_set_double_array(h, "values", vals.data(), vals.size());
    const void *msg;
    size_t len;
    // The bytes belong to the handle, so they are written out before it is deleted.
    codes_get_message(h, &msg, &len);
    fwrite(msg, 1, len, out);
    codes_handle_delete(h);
  }
  fclose(out);
  return path;
}

// Each entry owns memory of its own, so the entries are released before the array. This clean-up
// is timed, just as the peer's handle deletions are.
void BM_OursInventory(benchmark::State &state) {
  const std::string &f = File();
  for (auto _ : state) {
    grib_inventory_st *inv = nullptr;
    uint32_t n = 0;
    int msg = 0;
    if (GRIB2Inventory(f.c_str(), &inv, &n, 0, &msg) != kMessages) abort();
    for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
    free(inv);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Decodes the keys for name, level, reference time, step and validity time of each message, so
// that ecCodes also does the work of an inventory and not merely a walk through the file.
void BM_EccodesInventory(benchmark::State &state) {
  const std::string &f = File();
  for (auto _ : state) {
    FILE *fp = fopen(f.c_str(), "rb");
    int err = 0, n = 0;
    codes_handle *h;
    while ((h = codes_handle_new_from_file(nullptr, fp, PRODUCT_GRIB, &err)) != nullptr) {
      char name[64];
      size_t len;
      long date, time, level;
      // len carries the buffer size in and the string length out, so it is set again before every
      // string.
      len = sizeof name;
      codes_get_string(h, "shortName", name, &len);
      len = sizeof name;
      codes_get_string(h, "typeOfLevel", name, &len);
      codes_get_long(h, "level", &level);
      codes_get_long(h, "dataDate", &date);
      codes_get_long(h, "dataTime", &time);
      len = sizeof name;
      codes_get_string(h, "stepRange", name, &len);
      codes_get_long(h, "validityDate", &date);
      codes_get_long(h, "validityTime", &time);
      codes_handle_delete(h);
      n++;
    }
    fclose(fp);
    // The loop ends on a null handle both at the end of the file and on an error; the count tells
    // them apart.
    if (n != kMessages) abort();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

struct Entry {
  int msg;
  long offset;
};

// Finds where each message starts, using the program's own inventory. Both positioning benchmarks
// call it before their timed loop, so they visit the same places and its cost is not counted.
std::vector<Entry> Offsets() {
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int msg = 0;
  GRIB2Inventory(File().c_str(), &inv, &n, 0, &msg);
  std::vector<Entry> out;
  for (uint32_t i = 0; i < n; i++) {
    // The numbers are copied out before the entry is freed.
    out.push_back({inv[i].msg_num, inv[i].offset});
    GRIB2InventoryFree(&inv[i]);
  }
  free(inv);
  return out;
}

// Positions on every message, last first, and reads it whole.
void BM_OursPosition(benchmark::State &state) {
  std::vector<Entry> e = Offsets();
  FILE *fp = fopen(File().c_str(), "rb");
  std::vector<char> buf;
  char *scratch = nullptr;
  for (auto _ : state) {
    // The test comes before the decrement, so the body sees size - 1 down to 0 and the unsigned
    // index does not wrap inside it. Going backwards forces a real reposition for each message, as
    // reading on would never arrive at the next one.
    for (size_t i = e.size(); i-- > 0;) {
      int cur = 0;
      if (FindGRIBMsg(fp, e[i].msg, e[i].offset, &cur) != 0) abort();
      uint32_t stray, sect0[4], len;
      int version;
      if (ReadSECT0(fp, &scratch, &stray, -1, sect0, &len, &version) != 0) abort();
      // Section 0 has already been read at this point. It takes 16 octets in edition 2 and 8 in
      // edition 1, and len counts the whole message, so only len - head bytes remain.
      size_t head = version == 2 ? 16 : 8;
      buf.resize(len);
      if (fread(buf.data() + head, 1, len - head, fp) != len - head) abort();
    }
  }
  // ReadSECT0 gets the address of this pointer and may allocate through it; one buffer serves all
  // the calls.
  free(scratch);
  fclose(fp);
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_EccodesPosition(benchmark::State &state) {
  std::vector<Entry> e = Offsets();
  FILE *fp = fopen(File().c_str(), "rb");
  for (auto _ : state) {
    for (size_t i = e.size(); i-- > 0;) {
      // The offset leads straight to the message, and creating the handle reads it whole, which
      // matches the fread on the other side.
      fseek(fp, e[i].offset, SEEK_SET);
      int err = 0;
      codes_handle *h = codes_handle_new_from_file(nullptr, fp, PRODUCT_GRIB, &err);
      if (!h) abort();
      codes_handle_delete(h);
    }
  }
  fclose(fp);
  state.SetItemsProcessed(state.iterations() * kMessages);
}


// A global 0.5 degree field (720 x 361, north to south) of pressure-like values.
const int kNi = 720, kNj = 361, kFields = 50;

// Row by row, with i running fastest. The parameter k shifts the phase of the large wave, so the
// fields of a message differ. The values stay within 1537 of 101325.
std::vector<double> GlobalValues(int k) {
  std::vector<double> v((size_t)kNi * kNj);
  for (int j = 0; j < kNj; j++)
    for (int i = 0; i < kNi; i++)
      v[(size_t)j * kNi + i] = 101325 + 1500 * sin(i * 0.031 + k) * cos(j * 0.043) + 37 * sin(i * 0.7 + j * 0.3);
  return v;
}

// ecCodes writes the simple and JPEG 2000 fields.
std::string EccodesField(const char *packing) {
  codes_handle *h = codes_handle_new_from_samples(nullptr, "GRIB2");
  if (!h) abort();
  codes_set_long(h, "tablesVersion", 2);
  codes_set_long(h, "centre", 7);
  codes_set_long(h, "Ni", kNi);
  codes_set_long(h, "Nj", kNj);
  codes_set_double(h, "iDirectionIncrementInDegrees", 0.5);
  codes_set_double(h, "jDirectionIncrementInDegrees", 0.5);
  codes_set_double(h, "latitudeOfFirstGridPointInDegrees", 90);
  codes_set_double(h, "longitudeOfFirstGridPointInDegrees", 0);
  codes_set_double(h, "latitudeOfLastGridPointInDegrees", -90);
  codes_set_double(h, "longitudeOfLastGridPointInDegrees", 359.5);
  codes_set_long(h, "bitsPerValue", 16);
  std::vector<double> v = GlobalValues(0);
  codes_set_double_array(h, "values", v.data(), v.size());
  size_t len = strlen(packing);
  // The values are set first and the change of packing then re-encodes them. For grid_simple the
  // packing is left as it is. After this, len is reused for the message size.
  if (strcmp(packing, "grid_simple") != 0 && codes_set_string(h, "packingType", packing, &len) != 0) abort();
  const void *msg;
  codes_get_message(h, &msg, &len);
  // Copies the message, because its memory goes away with the handle.
  std::string out((const char *)msg, len);
  codes_handle_delete(h);
  return out;
}

// g2c writes spatial differencing of order 2 (ecCodes writes only order 0) and the message of
// 50 fields.
std::string G2cMessage(int fields, int drt) {
  size_t n = (size_t)kNi * kNj;
  // g2c is not told the buffer size, so it must be ample. Sixteen-bit values need 2 bytes each and
  // get 3, plus 100000 bytes for the headers: 879760 bytes for one field of 259920 points.
  std::vector<unsigned char> buf(n * 3 * fields + 100000);
  g2int s0[2] = {0, 2};
  g2int s1[13] = {7, 0, 2, 1, 1, 2024, 3, 15, 12, 0, 0, 0, 1};
  g2_create(buf.data(), s0, s1);
  g2int igds[5] = {0, (g2int)n, 0, 0, 0};
  // Angles are in millionths of a degree: 90000000 is 90 degrees, 500000 is the 0.5 degree step,
  // and 359500000 is the last of 720 columns.
  g2int gt[19] = {6, 0, 0, 0, 0, 0, 0, kNi, kNj, 0, 0, 90000000, 0, 48, -90000000, 359500000, 500000, 500000, 0};
  g2_addgrid(buf.data(), igds, gt, nullptr, 0);
  for (int k = 0; k < fields; k++) {
    // The forecast time grows by 3 hours per field, so each field has its own: the 50th, k = 49,
    // is at 147 hours.
    g2int pt[15] = {3, 1, 2, 0, 96, 0, 0, 1, (g2int)(3 * k), 101, 0, 0, 255, 0, 0};
    // Entry 3 asks for 16 bits a value, as in the ecCodes fields. The 2 near the end is the order
    // of spatial differencing, which only template 3 uses.
    g2int dt[18] = {0, 0, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    std::vector<double> d = GlobalValues(k);
    std::vector<float> f(d.begin(), d.end());
    // The 255 says that no bitmap follows, hence the null pointer after it.
    if (g2_addfield(buf.data(), 0, pt, nullptr, 0, drt, dt, f.data(), (g2int)n, 255, nullptr) < 0) abort();
  }
  // Closes the message and returns its total length; only that part of the oversized buffer is
  // kept.
  g2int len = g2_gribend(buf.data());
  if (len <= 0) abort();
  return std::string((const char *)buf.data(), (size_t)len);
}

// ecCodes writes the GRIB1 fields: north to south (its default scanning), south to north, and
// north to south with every 11th point missing (a bitmap).
std::string EccodesGrib1(bool southFirst, bool bitmap) {
  codes_handle *h = codes_handle_new_from_samples(nullptr, "GRIB1");
  if (!h) abort();
  codes_set_long(h, "centre", 7);
  codes_set_long(h, "Ni", kNi);
  codes_set_long(h, "Nj", kNj);
  codes_set_double(h, "iDirectionIncrementInDegrees", 0.5);
  codes_set_double(h, "jDirectionIncrementInDegrees", 0.5);
  codes_set_long(h, "jScansPositively", southFirst ? 1 : 0);
  codes_set_double(h, "latitudeOfFirstGridPointInDegrees", southFirst ? -90 : 90);
  codes_set_double(h, "longitudeOfFirstGridPointInDegrees", 0);
  codes_set_double(h, "latitudeOfLastGridPointInDegrees", southFirst ? 90 : -90);
  codes_set_double(h, "longitudeOfLastGridPointInDegrees", 359.5);
  codes_set_long(h, "bitsPerValue", 16);
  std::vector<double> v = GlobalValues(0);
  if (bitmap) {
    codes_set_long(h, "bitmapPresent", 1);
    // The marker has to be known before the values are set, as the encoder recognises missing
    // points by comparing with it. 9999 is far below the real values, which start near 99800.
    codes_set_double(h, "missingValue", 9999);
    // Marks indexes 0, 11, 22 and so on up to 259919, which makes 23630 missing points.
    for (size_t i = 0; i < v.size(); i += 11) v[i] = 9999;
  }
  codes_set_double_array(h, "values", v.data(), v.size());
  const void *msg;
  size_t len;
  codes_get_message(h, &msg, &len);
  std::string out((const char *)msg, len);
  codes_handle_delete(h);
  return out;
}

// Builds each test message on first use and keeps it. The decoding benchmarks call this ahead of
// their timed loop, so encoding is never measured. The numbers 0 to 6 are the benchmark arguments,
// and main's report lines rely on the same numbering.
const std::string &Field(int which) {
  static std::string f[7];
  if (f[which].empty()) {
    switch (which) {
      case 0: f[0] = EccodesField("grid_simple"); break;
      case 1: f[1] = G2cMessage(1, 3); break;
      case 2: f[2] = EccodesField("grid_jpeg"); break;
      case 3: f[3] = G2cMessage(kFields, 0); break;
      case 4: f[4] = EccodesGrib1(false, false); break;
      case 5: f[5] = EccodesGrib1(true, false); break;
      default: f[6] = EccodesGrib1(false, true); break;
    }
  }
  return f[which];
}

// Decodes field `field` of the message in memory with the program's reader; the grid's sum.
double OursDecode(const std::string &msg, int field, grib_sections_st *is, double **grid, uint32_t *len) {
  // The reader expects a FILE, so the message is opened as a memory stream. That keeps the disk
  // out of the measurement, as on the ecCodes side, which also decodes from memory.
  FILE *fp = fmemopen((void *)msg.data(), msg.size(), "rb");
  grib_meta_st meta;
  memset(&meta, 0, sizeof meta);
  MetaInit(&meta);
  int32_t end = 1;
  double lw[2] = {-100, 0}, ur[2] = {-100, 0};
  fflush(stdout);
  if (ReadGrib2Record(fp, 0, grid, len, &meta, is, field, 0, 0, 4, 1, &end, lw, ur) != 0) abort();
  // Adds just the first and last values. That gives the caller a result to hold on to without
  // timing another pass over the grid.
  double sum = (*grid)[0] + (*grid)[(size_t)kNi * kNj - 1];
  MetaFree(&meta);
  fclose(fp);
  return sum;
}

void BM_OursDecode(benchmark::State &state) {
  const std::string &msg = Field((int)state.range(0));
  // Fields count from 0, so the 50th is number 49; the other messages hold a single field.
  int field = state.range(0) == 3 ? kFields - 1 : 0;
  grib_sections_st is;
  IS_Init(&is);
  double *grid = nullptr;
  uint32_t len = 0;
  // The section buffers, the grid and its length live outside the loop and are handed to every
  // call, so the reader can keep its memory between iterations. They are released after the
  // timing.
  for (auto _ : state) benchmark::DoNotOptimize(OursDecode(msg, field, &is, &grid, &len));
  free(grid);
  IS_Free(&is);
  state.SetItemsProcessed(state.iterations() * kNi * kNj);
}

void BM_EccodesDecode(benchmark::State &state) {
  const std::string &msg = Field((int)state.range(0));
  std::vector<double> v((size_t)kNi * kNj);
  codes_context *ctx = codes_context_get_default();
  for (auto _ : state) {
    codes_handle *h = nullptr;
    if (state.range(0) == 3) {
      // the fields of a message one after the other, as ecCodes reaches the 50th
      codes_grib_multi_support_on(ctx);
      // Each call moves data and left past what it has consumed, so both start afresh in every
      // iteration.
      void *data = (void *)msg.data();
      size_t left = msg.size();
      int err = 0;
      for (int k = 0; k < kFields; k++) {
        // Drops the previous field's handle. The last one survives the loop and is decoded below.
        if (h) codes_handle_delete(h);
        h = codes_grib_handle_new_from_multi_message(ctx, &data, &left, &err);
        if (!h) abort();
      }
      // The setting belongs to the shared default context, so it is switched off again before the
      // other messages are read.
      codes_grib_multi_support_off(ctx);
    } else {
      // This handle refers to the caller's bytes without copying them, which works because Field
      // keeps its strings for the whole run.
      h = codes_handle_new_from_message(ctx, msg.data(), msg.size());
    }
    if (!h) abort();
    // n is the capacity going in and the number of values coming out.
    size_t n = v.size();
    if (codes_get_double_array(h, "values", v.data(), &n) != 0) abort();
    benchmark::DoNotOptimize(v[0] + v[n - 1]);
    codes_handle_delete(h);
  }
  state.SetItemsProcessed(state.iterations() * kNi * kNj);
}

BENCHMARK(BM_OursInventory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccodesInventory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccodesPosition)->Unit(benchmark::kMillisecond);
// Registers one benchmark per message, named BM_OursDecode/0 to BM_OursDecode/6. The report looks
// the results up by these names.
BENCHMARK(BM_OursDecode)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EccodesDecode)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Leaves on a mistyped option before the file is generated, so nothing is left behind.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Builds the message file now, outside any benchmark.
  File();
  // the inventory's warnings would interleave with the report
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\n%d messages (editions 1 and 2) of 50 x 40 points in %s\n", kMessages, File().c_str());
  rep.Report("inventory", "BM_OursInventory", "BM_EccodesInventory", "ecCodes", "not slower: at most 1");
  rep.Report("positioning on every message", "BM_OursPosition", "BM_EccodesPosition", "ecCodes",
             "not slower: at most 1");
  printf("\nA global 0.5 degree field, %d x %d points\n", kNi, kNj);
  rep.Report("decoding, simple packing", "BM_OursDecode/0", "BM_EccodesDecode/0", "ecCodes", "faster: below 1");
  rep.Report("decoding, complex packing with spatial differencing", "BM_OursDecode/1", "BM_EccodesDecode/1", "ecCodes",
             "faster: below 1");
  rep.Report("decoding, JPEG 2000", "BM_OursDecode/2", "BM_EccodesDecode/2", "ecCodes", "at most 1.2");
  rep.Report("decoding the 50th field of 50", "BM_OursDecode/3", "BM_EccodesDecode/3", "ecCodes", "faster: below 1");
  printf("\nThe same field in GRIB1, 16 bits a value\n");
  rep.Report("decoding GRIB1, north to south", "BM_OursDecode/4", "BM_EccodesDecode/4", "ecCodes", "faster: below 1");
  rep.Report("decoding GRIB1, south to north", "BM_OursDecode/5", "BM_EccodesDecode/5", "ecCodes", "faster: below 1");
  rep.Report("decoding GRIB1 with a bitmap", "BM_OursDecode/6", "BM_EccodesDecode/6", "ecCodes", "faster: below 1");
  // Removed only after the last use; the benchmarks open it again on every run.
  unlink(File().c_str());
  benchmark::Shutdown();
  return 0;
}
