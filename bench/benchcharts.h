// Raster charts for the view benchmarks, made by the test chart generator, and the build tree's
// resource folder.
#ifndef NAUTIVA_BENCH_BENCHCHARTS_H
#define NAUTIVA_BENCH_BENCHCHARTS_H

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace nvbench {

// A set of charts over the same waters: chart i covers west..east, south..north shifted by
// (dx x (i mod columns), dy x (i div columns)) degrees, at scale + 100 i, named name%02d in the
// file file%02d.KAP.
struct ChartSet {
  const char *tag;  // part of the temporary folder's name
  const char *file, *name;
  int count, columns, width, height;
  double west, east, south, north, dx, dy;
  int scale;
};

// Makes the charts into a new folder under /tmp: the folder, or "" when it cannot be made or a
// chart fails (the caller removes the folder with misc_rmdir).
inline std::string MakeCharts(const ChartSet &c) {
  std::string dir = std::string("/tmp/nv-bench-") + c.tag + "-XXXXXX";
  if (!mkdtemp(&dir[0])) return "";
  std::string gen = std::string(NV_SOURCE_DIR) + "/tests/tools/kapgen.py";
  for (int i = 0; i < c.count; i++) {
    double dx = c.dx * (i % c.columns), dy = c.dy * (i / c.columns);
    char cmd[1024];
    snprintf(cmd, sizeof(cmd),
             "/usr/bin/python3 %s make basic %s/%s%02d.KAP name=%s%02d seed=%d width=%d height=%d "
             "west=%.4f east=%.4f south=%.4f north=%.4f scale=%d",
             gen.c_str(), dir.c_str(), c.file, i, c.name, i, i + 1, c.width, c.height, c.west + dx, c.east + dx,
             c.south + dy, c.north + dy, c.scale + 100 * i);
    if (system(cmd) != 0) return "";
  }
  return dir;
}

// The twenty 1400 x 1000 charts the view and overlay benchmarks draw.
inline std::string MakeViewCharts(const char *tag) {
  return MakeCharts({tag, "C", "CH", 20, 5, 1400, 1000, -70.62, -70.30, 41.40, 41.60, 0.01, 0.006, 19000});
}

// The resource folder of the build tree: bench/<program> -> resources.
inline std::string ResourceDir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return "resources";
  exe[n] = 0;
  std::string p(exe);
  p = p.substr(0, p.rfind('/'));
  return p.substr(0, p.rfind('/')) + "/resources";
}

}  // namespace nvbench

#endif
