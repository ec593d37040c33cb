// Test oracle for tide levels: the harmonic constants as tcd-utils' restore_tide_db writes them, parsed and summed independently of the library.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace oracle {

struct Station {
  std::string name;
  double meridian_hours = 0;  // hours east of Greenwich
  double datum = 0;
  std::string units;
  std::vector<double> amp, epoch;  // per constituent, degrees
};

struct Db {
  std::vector<std::string> names;
  std::vector<double> speed;                 // degrees per hour
  int first_year = 0, num_years = 0;
  std::vector<std::vector<double>> eq, nf;   // [constituent][year]
  std::map<std::string, Station> stations;
};

inline bool IsComment(const std::string &l) { return l.empty() || l[0] == '#'; }

// Reads the harmonics text of restore_tide_db. False when it is not as expected.
inline bool Parse(const std::string &text, Db *db) {
  std::istringstream in(text);
  std::string line;
  auto next = [&](std::string *out) {
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!IsComment(line)) {
        *out = line;
        return true;
      }
    }
    return false;
  };
  std::string l;
  if (!next(&l)) return false;
  const int n = atoi(l.c_str());
  for (int i = 0; i < n; i++) {
    if (!next(&l)) return false;
    std::istringstream ls(l);
    std::string name;
    double sp;
    ls >> name >> sp;
    db->names.push_back(name);
    db->speed.push_back(sp);
  }
  if (!next(&l)) return false;
  db->first_year = atoi(l.c_str());
  for (auto *table : {&db->eq, &db->nf}) {
    if (!next(&l)) return false;
    db->num_years = atoi(l.c_str());
    table->assign(n, {});
    for (int i = 0; i < n; i++) {
      if (!next(&l)) return false;  // the constituent's name
      while ((int)(*table)[i].size() < db->num_years) {
        if (!next(&l)) return false;
        std::istringstream ls(l);
        double v;
        while (ls >> v) (*table)[i].push_back(v);
      }
    }
    if (!next(&l) || l != "*END*") return false;
  }
  while (next(&l)) {
    Station st;
    st.name = l;
    if (!next(&l)) return false;
    int h = 0, m = 0;
    const bool neg = l[0] == '-';
    if (sscanf(l.c_str() + (neg ? 1 : 0), "%d:%d", &h, &m) != 2) return false;
    st.meridian_hours = (neg ? -1 : 1) * (h + m / 60.0);
    if (!next(&l)) return false;
    std::istringstream ds(l);
    ds >> st.datum >> st.units;
    for (int i = 0; i < n; i++) {
      if (!next(&l)) return false;
      std::istringstream cs(l);
      std::string name;
      double a = 0, e = 0;
      cs >> name >> a >> e;
      st.amp.push_back(a);
      st.epoch.push_back(e);
    }
    db->stations[st.name] = st;
  }
  return true;
}

// Runs restore_tide_db on a database and parses its text. False on any failure.
inline bool Load(const std::string &tcd, const nvtest::TempDir &dir, Db *db) {
  const std::string base = dir.file("restored");
  if (nvtest::RunCommand("restore_tide_db " + nvtest::ShellQuote(tcd) + " " + nvtest::ShellQuote(base) +
                         " >/dev/null 2>&1") != 0)
    return false;
  std::string text;
  return nvtest::ReadFile(base + ".txt", &text) && Parse(text, db);
}

inline long long YearStart(int y) {
  long long days = 0;
  for (int k = 1970; k < y; k++) days += (k % 4 == 0 && k % 100 != 0) || k % 400 == 0 ? 366 : 365;
  for (int k = y; k < 1970; k++) days -= (k % 4 == 0 && k % 100 != 0) || k % 400 == 0 ? 366 : 365;
  return days * 86400;
}

inline int YearOf(long long t) {
  int y = 1970;
  while (YearStart(y + 1) <= t) y++;
  while (YearStart(y) > t) y--;
  return y;
}

// Level (order 0) or its n-th derivative per second at UTC t with the tables of year y.
inline double Level(const Db &db, const Station &st, long long t, int y, int n = 0) {
  const int k = y - db.first_year;
  const double hours = (t - YearStart(y)) / 3600.0 + st.meridian_hours;
  double sum = n == 0 ? st.datum : 0;
  for (size_t i = 0; i < st.amp.size(); i++) {
    if (!(st.amp[i] > 0)) continue;
    const double w = db.speed[i] * M_PI / 180.0 / 3600.0;  // radians per second
    const double arg = db.speed[i] * hours * M_PI / 180.0 + (db.eq[i][k] - st.epoch[i]) * M_PI / 180.0;
    sum += st.amp[i] * db.nf[i][k] * pow(w, n) * cos(arg + n * M_PI / 2);
  }
  return sum;
}

inline double Level(const Db &db, const Station &st, long long t) { return Level(db, st, t, YearOf(t)); }

// Extrema in [from, to): times where the first derivative changes sign, refined by bisection to a
// second. Each entry is {time, +1 for a maximum, -1 for a minimum}.
inline std::vector<std::pair<long long, int>> Extrema(const Db &db, const Station &st, long long from, long long to) {
  std::vector<std::pair<long long, int>> out;
  auto d1 = [&](long long t) { return Level(db, st, t, YearOf(t), 1); };
  double prev = d1(from);
  for (long long t = from + 300; t < to; t += 300) {
    const double cur = d1(t);
    if ((prev > 0) != (cur > 0)) {
      long long a = t - 300, b = t;
      while (b - a > 1) {
        const long long m = (a + b) / 2;
        if ((d1(m) > 0) == (prev > 0)) a = m;
        else b = m;
      }
      out.push_back({b, prev > 0 ? 1 : -1});
    }
    prev = cur;
  }
  return out;
}

}  // namespace oracle
