// Weather test fixtures: GRIB edition 1 files written by ecCodes' grib_filter from its sample, field by field.
#pragma once

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace gribfix {

inline bool HaveEccodes() { return nvtest::HaveProgram("grib_filter") && nvtest::HaveProgram("grib_ls"); }

// NCEP parameter numbers of table 2.
enum Param { UGRD = 33, VGRD = 34, PRMSL = 2, TMP = 11, WTMP = 80, HTSGW = 100, WVDIR = 101, PRATE = 59, UOGRD = 49, VOGRD = 50 };

// A regular latitude/longitude grid, first row north.
struct Grid {
  int ni = 5, nj = 4;
  double lat1 = 50, lon1 = 0, dlat = 1, dlon = 1;
  std::string rules() const {
    char b[512];
    snprintf(b, sizeof b,
             "set Ni=%d; set Nj=%d; set latitudeOfFirstGridPointInDegrees=%g; set longitudeOfFirstGridPointInDegrees=%g;"
             "set latitudeOfLastGridPointInDegrees=%g; set longitudeOfLastGridPointInDegrees=%g;"
             "set iDirectionIncrementInDegrees=%g; set jDirectionIncrementInDegrees=%g;\n",
             ni, nj, lat1, lon1, lat1 - (nj - 1) * dlat, fmod(lon1 + (ni - 1) * dlon, 360.0), dlon, dlat);
    return b;
  }
  double lat(int j) const { return lat1 - j * dlat; }  // j from the first (north) row
  double lon(int i) const { return lon1 + i * dlon; }
};

// One message: parameter, level ("sfc" mean sea level, "10m", "850"), times, values in file order.
struct Field {
  explicit Field(int p) : param(p) {}
  int param;
  std::string level = "10m";
  long date = 20240315;
  int time = 1200;
  int p1 = 0;
  std::vector<double> values;
  Grid grid;
  double missing = 0;  // non-zero: values equal to it are missing (bitmap)
  int dsf = -1;        // decimal scale factor; -1: 0 for a constant field, else 2
};

// Values of f(lat, lon) over the grid, in file order.
inline std::vector<double> Fill(const Grid &g, const std::function<double(double, double)> &f) {
  std::vector<double> v;
  for (int j = 0; j < g.nj; j++)
    for (int i = 0; i < g.ni; i++) v.push_back(f(g.lat(j), g.lon(i)));
  return v;
}

inline std::string Rules(const std::vector<Field> &fields, const std::string &out) {
  std::string r;
  for (const Field &f : fields) {
    r += "set centre=7; set table2Version=2; set unitOfTimeRange=1;";
    r += "set dataDate=" + std::to_string(f.date) + "; set dataTime=" + std::to_string(f.time) +
         "; set P1=" + std::to_string(f.p1) + ";\n";
    r += f.grid.rules();
    if (f.level == "sfc") r += "set indicatorOfTypeOfLevel=102; set level=0;";
    else if (f.level == "10m") r += "set indicatorOfTypeOfLevel=105; set level=10;";
    else r += "set indicatorOfTypeOfLevel=100; set level=" + f.level + ";";
    // Constant fields without decimal scaling: their packing keeps no bits, only the reference value.
    bool constant = true;
    for (size_t k = 1; k < f.values.size(); k++)
      if (f.values[k] != f.values[0] && f.values[k] != f.missing) constant = false;
    r += "set indicatorOfParameter=" + std::to_string(f.param) + "; set decimalScaleFactor=" + (f.dsf >= 0 ? std::to_string(f.dsf) : constant ? "0" : "2") +
         "; set bitsPerValue=24;";
    if (f.missing != 0) {
      char m[64];
      snprintf(m, sizeof m, "set bitmapPresent=1; set missingValue=%.9g;", f.missing);
      r += m;
    }
    r += "set values={";
    for (size_t k = 0; k < f.values.size(); k++) {
      char b[64];
      snprintf(b, sizeof b, "%s%.9g", k ? "," : "", f.values[k]);
      r += b;
    }
    r += "};\nwrite \"" + out + "\";\n";
  }
  return r;
}

// Writes the fields into out with grib_filter; true on success.
inline bool Make(const nvtest::TempDir &d, const std::vector<Field> &fields, const std::string &out) {
  const std::string rf = d.file("rules");
  nvtest::WriteFile(rf, Rules(fields, out));
  return nvtest::RunCommand("grib_filter " + nvtest::ShellQuote(rf) + " /usr/share/eccodes/samples/GRIB1.tmpl 2>&1") == 0;
}

inline std::vector<double> Const(const Grid &g, double v) { return std::vector<double>((size_t)g.ni * g.nj, v); }

}  // namespace gribfix
