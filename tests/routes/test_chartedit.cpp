// Editing on the chart through nv-chartedit: tables of scripts for the waypoint and route point
// states, the mark, positions against the view's own conversion, legs against RhumbSolve, bad and
// hostile scripts.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

std::string Tool() { return nvtest::BinaryPath("tools/chartedit/nv-chartedit"); }
std::string Gpx() { return nvtest::BinaryPath("tools/gpx/nv-gpx"); }
const char *kView = " --center 40,-70 --scale 1000000 --size 800x600 ";

// The value of a key in one JSON line as text ("null", a number, a quoted name or an array).
std::string Field(const std::string &line, const std::string &key) {
  std::string k = "\"" + key + "\": ";
  size_t p = line.find(k);
  if (p == std::string::npos) return "";
  p += k.size();
  size_t e = p;
  int depth = 0;
  bool quoted = false;
  for (; e < line.size(); e++) {
    char c = line[e];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '[') depth++;
    if (c == ']') depth--;
    if (depth == 0 && (c == ',' || c == '}')) break;
  }
  return line.substr(p, e - p);
}

double Num(const std::string &line, const std::string &key) {
  std::string v = Field(line, key);
  return v.empty() || v == "null" ? NAN : atof(v.c_str());
}

struct Result {
  int status = -1;
  std::vector<std::string> lines;  // the tool's output, one JSON line each
  std::string dump;                // nv-gpx dump of the saved routes file
};

// Runs a script (lines joined) over an optional GPX text.
Result RunScript(nvtest::TempDir &dir, const std::vector<std::string> &script, const std::string &gpx = "",
              const std::string &view = kView) {
  Result r;
  std::string s;
  for (auto &l : script) s += l + "\n";
  nvtest::WriteFile(dir.file("s.txt"), s);
  std::string cmd = Tool() + view;
  if (!gpx.empty()) {
    nvtest::WriteFile(dir.file("in.gpx"), gpx);
    cmd += "--gpx " + dir.file("in.gpx") + " ";
  }
  std::string out;
  r.status = nvtest::RunCommand(cmd + dir.file("s.txt") + " " + dir.file("out.dat") + " 2>/dev/null", &out);
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) r.lines.push_back(l);
  nvtest::RunCommand(Gpx() + " dump " + dir.file("out.dat"), &r.dump);
  return r;
}

// The positions under view pixels, as the view converts them (the mark is set there each time).
std::vector<std::pair<double, double>> Positions(nvtest::TempDir &dir, const std::vector<std::pair<int, int>> &px) {
  std::vector<std::string> script;
  for (auto &p : px) script.push_back("mark " + std::to_string(p.first) + " " + std::to_string(p.second));
  Result r = RunScript(dir, script);
  std::vector<std::pair<double, double>> out;
  for (auto &l : r.lines) {
    std::string m = Field(l, "mark");
    double lon = NAN, lat = NAN;
    sscanf(m.c_str(), "[%lf, %lf]", &lon, &lat);
    out.push_back({lon, lat});
  }
  return out;
}

std::string GpxOf(const std::vector<std::pair<std::string, std::pair<double, double>>> &wpts) {
  std::string s = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  char buf[256];
  for (auto &w : wpts) {
    snprintf(buf, sizeof buf, "<wpt lat=\"%.9f\" lon=\"%.9f\"><name>%s</name></wpt>\n", w.second.second,
             w.second.first, w.first.c_str());
    s += buf;
  }
  return s + "</gpx>\n";
}

class ChartEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nvtest::FileExists(Tool()) || !nvtest::FileExists(Gpx())) GTEST_SKIP() << "nv-chartedit or nv-gpx not built";
    auto p = Positions(dir, {{200, 200}, {600, 200}});
    ASSERT_EQ(p.size(), 2u);
    gpx = GpxOf({{"A", p[0]}, {"B", p[1]}});
    a = p[0];
  }
  nvtest::TempDir dir;
  std::string gpx;
  std::pair<double, double> a;
};

// Every row of the waypoint state table: the last line's result and the current waypoint after it.
TEST_F(ChartEdit, WaypointStates) {
  struct {
    const char *what;
    std::vector<std::string> script;
    const char *rc, *wpt, *state;
    int waypoints;  // in the saved file
  } rows[] = {
      {"selecting click on a drawn waypoint", {"wpt-activate 202 199 3"}, "1", "\"A\"", "held", 2},
      {"click on a drawn waypoint", {"wpt-activate 202 199 0"}, "1", "\"A\"", "moving", 2},
      {"click on free chart", {"wpt-activate 400 400 0"}, "1", "null", "none", 3},
      {"click on free chart, hold", {"wpt-activate 400 400 4"}, "1", "\"WPT002\"", "held", 3},
      {"click on free chart, pick only", {"wpt-activate 400 400 1"}, "0", "null", "none", 2},
      {"moving, pick-only click elsewhere", {"wpt-activate 200 200 0", "wpt-activate 400 400 1"}, "0", "\"A\"",
       "moving", 2},
      {"moving, pick-only click on itself", {"wpt-activate 200 200 0", "wpt-activate 201 200 1"}, "1", "null",
       "none", 2},
      {"moving, click with hold", {"wpt-activate 200 200 0", "wpt-move 300 300", "wpt-activate 300 300 4"}, "1",
       "\"A\"", "held", 2},
      {"moving, click", {"wpt-activate 200 200 0", "wpt-activate 300 300 0"}, "1", "null", "none", 2},
      {"held, selecting click on it", {"wpt-activate 200 200 3", "wpt-activate 200 200 3"}, "1", "null", "none", 2},
      {"held, click elsewhere", {"wpt-activate 200 200 3", "wpt-activate 400 400 0"}, "1", "null", "none", 3},
      {"held, selecting click on another", {"wpt-activate 200 200 3", "wpt-activate 600 200 3"}, "1", "\"B\"", "held",
       2},
      {"moving, cancel", {"wpt-activate 200 200 0", "wpt-move 300 300", "pause-wpt 1"}, "null", "null", "none", 2},
      {"ties: current wins", {"wpt-activate 200 200 3", "wpt-find 200 200"}, "null", "\"A\"", "held", 2},
      {"stale stamps are not hit", {"wpt-activate 200 200 0", "wpt-activate 400 400 0", "wpt-find 400 400"}, "null",
       "null", "none", 2},
      {"once drawn it is hit", {"wpt-activate 200 200 0", "wpt-activate 400 400 0", "draw", "wpt-find 400 400"},
       "null", "\"A\"", "none", 2},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    Result run = RunScript(dir, r.script, gpx);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), r.script.size());
    const std::string &last = run.lines.back();
    EXPECT_EQ(Field(last, "rc"), r.rc) << last;
    EXPECT_EQ(Field(last, "wpt"), r.wpt) << last;
    EXPECT_EQ(Field(last, "wpt_state"), std::string("\"") + r.state + "\"") << last;
    size_t n = 0;
    for (size_t p = run.dump.find("\"type\":\"waypoint\""); p != std::string::npos;
         p = run.dump.find("\"type\":\"waypoint\"", p + 1))
      n++;
    EXPECT_EQ((int)n, r.waypoints) << run.dump;
  }
  // A cancelled move leaves the waypoint where it was, to the digit.
  Result run = RunScript(dir, {"wpt-activate 200 200 0", "wpt-move 300 300", "pause-wpt 1"}, gpx);
  char want[64];
  snprintf(want, sizeof want, "\"name\":\"A\",\"lat\":%.7f,\"lon\":%.7f", a.second, a.first);
  EXPECT_NE(run.dump.find(want), std::string::npos) << run.dump;
}

// Every row of the route point table, the mark, and the clamped appends.
TEST_F(ChartEdit, RoutePointStatesAndTheMark) {
  struct {
    const char *what;
    std::vector<std::string> script;
    const char *route, *point;
    const char *legs;  // a piece of the saved route's dump, or null
  } rows[] = {
      {"free chart: a fixed start and a moving end", {"route-activate 100 400 1"}, "1", "1", "\"points\":2"},
      {"moving end, click with pause", {"route-activate 100 400 1", "route-move 300 400", "route-activate 300 400 5"},
       "1", "1", "\"points\":2"},
      {"moving last point, click: the next end",
       {"route-activate 100 400 1", "route-move 300 400", "route-activate 300 400 1"}, "1", "2", "\"points\":3"},
      {"pause, then a free-chart click appends",
       {"route-activate 100 400 5", "route-move 300 400", "route-activate 300 400 5", "route-activate 500 400 5"}, "1",
       "2", "\"points\":3"},
      {"click on a point picks it",
       {"route-activate 100 400 5", "route-move 300 400", "route-activate 300 400 5", "draw",
        "route-activate 101 401 5"},
       "1", "0", "\"points\":2"},
      {"click on a leg inserts",
       {"route-activate 100 400 5", "route-move 300 400", "route-activate 300 400 5", "draw",
        "route-activate 200 405 5"},
       "1", "1", "\"points\":3"},
      {"cancel deletes the inserted point",
       {"route-activate 100 400 5", "route-move 300 400", "route-activate 300 400 5", "draw",
        "route-activate 200 405 5", "pause-route 1"},
       "1", "-1", "\"points\":2"},
      {"a dropped point is linked to the waypoint under it",
       {"route-activate 100 400 5", "route-move 600 200", "route-activate 601 201 5", "route-add 700 500"}, "1", "2",
       "\"points\":3"},
      {"clamped appends", {"route-add 400 -100000", "route-add 400 100000", "route-add 410 100000"}, "1", "3",
       "\"lat\":85.0000000"},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    Result run = RunScript(dir, r.script, gpx);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), r.script.size());
    EXPECT_EQ(Field(run.lines.back(), "route"), r.route) << run.lines.back();
    EXPECT_EQ(Field(run.lines.back(), "point"), r.point) << run.lines.back();
    if (r.legs) {
      EXPECT_NE(run.dump.find(r.legs), std::string::npos) << run.dump;
    }
  }
  // Linked: the second point stands exactly on B.
  auto b = Positions(dir, {{600, 200}})[0];
  Result run = RunScript(dir, {"route-activate 100 400 5", "route-move 600 200", "route-activate 601 201 5",
                            "route-add 700 500"},
                      gpx);
  char want[96];
  snprintf(want, sizeof want, "{\"from\":1,\"lat\":%.7f,\"lon\":%.7f", b.second, b.first);
  EXPECT_NE(run.dump.find(want), std::string::npos) << run.dump;
  // The mark: set, moved while its pixel is stale, cleared once drawn, set again off it.
  run = RunScript(dir, {"mark 300 300", "mark 302 300", "draw", "mark 304 301", "mark 304 301"});
  ASSERT_EQ(run.lines.size(), 5u);
  auto p = Positions(dir, {{302, 300}, {304, 301}});
  EXPECT_NEAR(Num(run.lines[1], "rc"), 1, 0);
  std::string moved = Field(run.lines[1], "mark");
  double lon = NAN, lat = NAN;
  sscanf(moved.c_str(), "[%lf, %lf]", &lon, &lat);
  EXPECT_DOUBLE_EQ(lon, p[0].first);
  EXPECT_EQ(Field(run.lines[3], "mark"), "null");
  EXPECT_NE(Field(run.lines[4], "mark"), "null");
}

// A route built click by click: its points stand where the view converts the clicked pixels, and
// its legs' courses and distances are the rhumb lines GeographicLib computes.
TEST_F(ChartEdit, BuiltLegsMatchTheViewAndRhumbSolve) {
  if (!nvtest::HaveProgram("RhumbSolve")) GTEST_SKIP() << "RhumbSolve (geographiclib-tools) missing";
  std::vector<std::pair<int, int>> px = {{80, 500}, {250, 120}, {420, 480}, {700, 90}, {760, 560}};
  std::vector<std::string> script;
  for (auto &q : px) {
    std::string at = std::to_string(q.first) + " " + std::to_string(q.second);
    script.push_back("route-move " + at);
    script.push_back("route-activate " + at + " 1");
  }
  Result run = RunScript(dir, script);
  ASSERT_EQ(run.status, 0);
  auto pos = Positions(dir, px);
  // The dump lists each leg with its start: every clicked point starts one (the end moves on).
  for (size_t i = 0; i < px.size(); i++) {
    SCOPED_TRACE(i);
    char from[64];
    snprintf(from, sizeof from, "{\"from\":%zu,", i);
    size_t at = run.dump.find(from);
    ASSERT_NE(at, std::string::npos) << run.dump;
    double lat = NAN, lon = NAN, course = NAN, dist = NAN;
    ASSERT_EQ(sscanf(run.dump.c_str() + at, "{\"from\":%*d,\"lat\":%lf,\"lon\":%lf,\"course\":%lf,\"distance\":%lf", &lat,
                     &lon, &course, &dist),
              4);
    EXPECT_NEAR(lat, pos[i].second, 1e-7);
    EXPECT_NEAR(lon, pos[i].first, 1e-7);
    if (i + 1 == px.size()) break;  // the last leg runs to the moving end
    char cmd[160];
    snprintf(cmd, sizeof cmd, "echo %.9f %.9f %.9f %.9f | RhumbSolve -i", pos[i].second, pos[i].first,
             pos[i + 1].second, pos[i + 1].first);
    std::string out;
    ASSERT_EQ(nvtest::RunCommand(cmd, &out), 0);
    double azi = NAN, s12 = NAN;
    ASSERT_EQ(sscanf(out.c_str(), "%lf %lf", &azi, &s12), 2) << out;
    if (azi < 0) azi += 360;
    EXPECT_NEAR(course, azi, 0.5) << out;
    EXPECT_NEAR(dist, s12, s12 * 0.005) << out;
  }
}

// Bad lines are told and the run goes on (exit status 1); huge and negative pixels, 10,000 appends to
// one route and 50,000 waypoints under one pixel end normally.
TEST_F(ChartEdit, BadAndHostileScripts) {
  Result run = RunScript(dir, {"fly 1 2", "wpt-add 1 x 0", "mark 1", "route-add 99999999999 0", "draw 1",
                            "wpt-find 10 10"});
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.lines.size(), 6u);
  for (int i = 0; i < 5; i++) EXPECT_NE(Field(run.lines[i], "error"), "") << run.lines[i];
  EXPECT_EQ(Field(run.lines[5], "op"), "\"wpt-find\"");
  std::vector<std::string> hostile;
  for (const char *xy : {"2147483647 2147483647", "-2147483648 -2147483648", "0 -2147483648", "-2147483648 300"})
    for (const char *op : {"wpt-activate %s 0", "wpt-add %s 4", "wpt-move %s", "route-activate %s 5", "route-move %s",
                           "route-find %s 0", "mark %s", "route-add %s", "wpt-find %s"}) {
      char buf[96];
      snprintf(buf, sizeof buf, op, xy);
      hostile.push_back(buf);
    }
  hostile.push_back("draw");
  run = RunScript(dir, hostile, gpx);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines.size(), hostile.size());
  for (auto &l : run.lines) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
  // Bytes of no script at all (seeded, so a failure repeats): every line is told or run, none crashes.
  std::string junk;
  unsigned seed = 12345;
  for (int i = 0; i < 20000; i++) {
    seed = seed * 1103515245u + 12345u;
    junk += (char)((seed >> 16) & 0xff);
  }
  junk += "\nroute-add 10 10\n" + std::string(9000, 'x') + "\nwpt-find 1 1";
  nvtest::WriteFile(dir.file("junk.txt"), junk);
  std::string out;
  int st = nvtest::RunCommand(Tool() + kView + dir.file("junk.txt") + " " + dir.file("junk.dat") + " 2>/dev/null", &out);
  EXPECT_EQ(st, 1);
  EXPECT_NE(out.find("\"op\": \"route-add\""), std::string::npos);
  EXPECT_NE(out.find("\"error\": \"line too long\""), std::string::npos);
  EXPECT_NE(out.find("\"op\": \"wpt-find\""), std::string::npos);
  // 10,000 appends to one route.
  std::vector<std::string> many;
  for (int i = 0; i < 10000; i++) many.push_back("route-add " + std::to_string(100 + i % 600) + " " + std::to_string(100 + (i * 7) % 400));
  run = RunScript(dir, many);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.dump.find("\"points\":10001"), std::string::npos) << run.dump.substr(0, 200);
  // 50,000 waypoints under one pixel (5,000 in a sanitized tree, where every run of the tool is
  // many times slower).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const int piled = 5000;
#else
  const int piled = 50000;
#endif
  std::vector<std::pair<std::string, std::pair<double, double>>> pile;
  for (int i = 0; i < piled; i++) pile.push_back({"P" + std::to_string(i), a});
  run = RunScript(dir, {"wpt-find 200 200", "wpt-find 500 500", "wpt-activate 200 200 3", "wpt-activate 500 500 0"},
                  GpxOf(pile));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_NE(Field(run.lines[0], "wpt"), "null");
  EXPECT_EQ(Field(run.lines[1], "wpt"), "null");
  EXPECT_EQ(Field(run.lines[2], "wpt_state"), "\"held\"");
}

}  // namespace
