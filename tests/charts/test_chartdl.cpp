// nv-chartdl from outside against a loopback web server: sources, catalogues, installs into a
// settings folder, and hostile archives that must leave every file and the chart index as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "dl_rig.h"
#include "support/kapfile.h"
#include "support/testutil.h"

namespace {

std::string Tool() { return nvtest::BinaryPath("tools/chartdl/nv-chartdl"); }

// One catalogue entry with the archive it downloads.
struct Chart {
  std::string name;
  std::string members;  // JSON member list for mkzip.py; empty: the archive is written by hand
  long size = 0;        // listed size; 0: the archive's true size
  bool cancelled = false;
};

class ChartDlTool : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    srv = root + "/srv";
    conf = root + "/conf";
    edd = root + "/charts";
    for (const std::string &d : {srv, srv + "/data", srv + "/lists", srv + "/get", conf, edd, root + "/outside"})
      ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
    ASSERT_TRUE(nvtest::WriteFile(root + "/outside/victim.txt", "keep me"));
    // The download folder comes from the settings, as at start-up.
    ASSERT_TRUE(nvtest::WriteFile(conf + "/nautiva.xml", "<?xml version=\"1.0\"?>\n<CMeridel><CNautiva><EDD>" + edd +
                                                             "</EDD></CNautiva></CMeridel>\n"));
    port = nvtest::FreePort();
    server.reset(new nvtest::Process({nvtest::Python(), "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                                      "--directory", srv}));
    ASSERT_TRUE(nvtest::WaitForPort(port));
  }

  std::string Url(const std::string &rel) const { return "http://127.0.0.1:" + std::to_string(port) + rel; }
  std::string SourcesUrl() const { return Url("/data/sources.xml"); }

  void Zip(const std::string &path, const std::string &members) {
    std::string json = root + "/members.json";
    ASSERT_TRUE(nvtest::WriteFile(json, members));
    std::string cmd = std::string(nvtest::Python()) + " " + NV_TEST_TOOLS + "/mkzip.py " + nvtest::ShellQuote(path) +
                      " < " + nvtest::ShellQuote(json);
    ASSERT_EQ(nvtest::RunCommand(cmd), 0) << members;
    unlink(json.c_str());
  }
  std::string KapMember(const std::string &zipname, const std::string &chart) {
    std::string file = root + "/kap_" + chart;
    if (!nvtest::FileExists(file)) nvtest::WriteFile(file, nvtest::MercatorKap(chart.c_str(), -70.1, 41.0, -69.9, 41.2, 20000));
    return "{\"name\": \"" + zipname + "\", \"file\": \"" + file + "\"}";
  }
  long Size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : 0;
  }

  // Publishes the source list and one catalogue holding the charts; archives under srv/get.
  void Publish(const std::vector<Chart> &charts) {
    ASSERT_TRUE(nvtest::WriteFile(srv + "/data/sources.xml",
                                  "<?xml version=\"1.0\"?>\n<enc_sources>\n <esdesc><update_url>" + Url("/lists/rnc.zip") +
                                      "</update_url><name>Test RNC</name><short_name>rnc</short_name></esdesc>\n</enc_sources>\n"));
    std::string xml = "<?xml version=\"1.0\"?>\n<enc_list>\n";
    for (const Chart &c : charts) {
      std::string archive = srv + "/get/" + c.name + ".zip";
      if (!c.members.empty()) Zip(archive, c.members);
      long size = c.size ? c.size : Size(archive);
      xml += " <enc name=\"" + c.name + "\" type=\"BSB\"><url>" + Url("/get/" + c.name + ".zip") +
             "</url><box minx=\"-70.1\" maxx=\"-69.9\" miny=\"41.0\" maxy=\"41.2\"/><lname>Chart " + c.name +
             "</lname><date>2024-03-01T00:00:00Z</date><scale>20000</scale><size>" + std::to_string(size) +
             "</size><status cancel=\"" + (c.cancelled ? "1" : "0") + "\"/></enc>\n";
    }
    xml += "</enc_list>\n";
    ASSERT_TRUE(nvtest::WriteFile(root + "/rnc.xml", xml));
    Zip(srv + "/lists/rnc.zip", "[{\"name\": \"rnc.xml\", \"file\": \"" + root + "/rnc.xml\"}]");
  }

  // Runs the tool; its exit status, standard output in *out.
  int Run(const std::string &args, std::string *out) {
    return nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " " + args + " 2>" + nvtest::ShellQuote(root + "/stderr"), out);
  }
  std::string Install(const std::string &names) {
    return nvtest::ShellQuote(conf) + " install " + SourcesUrl() + " rnc " + names;
  }
  // Everything in the test tree but the server's folder, the kept chart lists (written again by
  // every listing, compared by content) and the tool's error output.
  std::map<std::string, std::string> Snap() {
    return dltest::Snapshot(root, {srv, conf + "/sources.xml", conf + "/rnc.xml", root + "/stderr"});
  }

  nvtest::TempDir dir;
  std::string root, srv, conf, edd;
  int port = 0;
  std::unique_ptr<nvtest::Process> server;
};

TEST_F(ChartDlTool, ListsSourcesAndCatalogueAndInstallsAChart) {
  Publish({{"H1", "[" + KapMember("BSB_ROOT/H1/H1_1.kap", "H1_1") + "]"},
           {"H2", "[" + KapMember("BSB_ROOT/H2/H2_1.kap", "H2_1") + "]", 0, true}});
  std::string out;
  ASSERT_EQ(Run(nvtest::ShellQuote(conf) + " sources " + SourcesUrl(), &out), 0);
  EXPECT_EQ(out, "{\"index\": 0, \"name\": \"Test RNC\", \"short_name\": \"rnc\"}\n");
  EXPECT_TRUE(nvtest::FileExists(conf + "/sources.xml"));  // kept in the settings folder
  ASSERT_EQ(Run(nvtest::ShellQuote(conf) + " catalogue " + SourcesUrl() + " rnc", &out), 0);
  long h1 = Size(srv + "/get/H1.zip");
  EXPECT_EQ(out, "{\"name\": \"H1\", \"scale\": 20000, \"size\": " + std::to_string(h1) +
                     ", \"date\": 1709251200, \"status\": \"Not Installed\"}\n"
                     "{\"name\": \"H2\", \"scale\": 20000, \"size\": " + std::to_string(Size(srv + "/get/H2.zip")) +
                     ", \"date\": 1709251200, \"status\": \"Canceled\"}\n");
  EXPECT_TRUE(nvtest::FileExists(conf + "/rnc.xml"));
  EXPECT_FALSE(nvtest::FileExists(edd + "/rnc.xml"));

  // A cancelled entry is never downloaded.
  EXPECT_EQ(Run(Install("H2"), &out), 1);
  EXPECT_EQ(out, "{\"rc\": -12}\n");

  ASSERT_EQ(Run(Install("H1"), &out), 0);
  EXPECT_EQ(out, "{\"name\": \"H1\", \"rc\": 0, \"files\": [\"" + edd + "/BSB_ROOT/H1/H1_1.kap\"]}\n"
                 "{\"cells\": 1, \"saved\": true}\n");
  // A fresh start reads the saved index; the catalogue now tells the chart is current.
  ASSERT_EQ(Run(nvtest::ShellQuote(conf) + " cells", &out), 0);
  EXPECT_NE(out.find("\"name\": \"H1_1\", \"path\": \"" + edd + "/BSB_ROOT/H1/H1_1.kap\""), std::string::npos) << out;
  ASSERT_EQ(Run(nvtest::ShellQuote(conf) + " catalogue " + SourcesUrl() + " 0", &out), 0);
  EXPECT_NE(out.find("\"name\": \"H1\", \"scale\": 20000, \"size\": " + std::to_string(h1) +
                     ", \"date\": 1709251200, \"status\": \"Current\""),
            std::string::npos)
      << out;
  // Installing it again replaces the chart in its slot.
  ASSERT_EQ(Run(Install("H1"), &out), 0);
  EXPECT_EQ(out, "{\"name\": \"H1\", \"rc\": 0, \"files\": [\"" + edd + "/BSB_ROOT/H1/H1_1.kap\"]}\n"
                 "{\"cells\": 1, \"saved\": true}\n");
}

// A failed fetch (the server answers 404) on the second of three charts: the first and the third
// are installed and saved, and the run fails.
TEST_F(ChartDlTool, AFailedFetchLetsTheOtherChartsBeInstalled) {
  Publish({{"A1", "[" + KapMember("BSB_ROOT/A1/A1_1.kap", "A1_1") + "]"},
           {"A2", "[" + KapMember("BSB_ROOT/A2/A2_1.kap", "A2_1") + "]"},
           {"A3", "[" + KapMember("BSB_ROOT/A3/A3_1.kap", "A3_1") + "]"}});
  unlink((srv + "/get/A2.zip").c_str());  // the server answers 404
  std::string out;
  EXPECT_EQ(Run(Install("A1 A2 A3"), &out), 1);
  EXPECT_EQ(out, "{\"name\": \"A1\", \"rc\": 0, \"files\": [\"" + edd + "/BSB_ROOT/A1/A1_1.kap\"]}\n"
                 "{\"name\": \"A2\", \"rc\": -35, \"files\": []}\n"
                 "{\"name\": \"A3\", \"rc\": 0, \"files\": [\"" + edd + "/BSB_ROOT/A3/A3_1.kap\"]}\n"
                 "{\"cells\": 2, \"saved\": true}\n");
  EXPECT_FALSE(nvtest::FileExists(edd + "/BSB_ROOT/A2"));
  ASSERT_EQ(Run(nvtest::ShellQuote(conf) + " cells", &out), 0);
  EXPECT_NE(out.find("\"A1_1\""), std::string::npos);
  EXPECT_EQ(out.find("\"A2_1\""), std::string::npos);
  EXPECT_NE(out.find("\"A3_1\""), std::string::npos);
}

// The folder check: no folder, a folder that is a file, and a test file that never touches
// existing files of any name.
TEST_F(ChartDlTool, TheDownloadFolderIsCheckedBeforeAnyFetch) {
  Publish({{"H1", "[" + KapMember("BSB_ROOT/H1/H1_1.kap", "H1_1") + "]"}});
  std::string out;
  ASSERT_TRUE(nvtest::WriteFile(root + "/plainfile", "not a folder"));
  ASSERT_TRUE(nvtest::WriteFile(conf + "/nautiva.xml", "<?xml version=\"1.0\"?>\n<CMeridel><CNautiva></CNautiva></CMeridel>\n"));
  EXPECT_EQ(Run(Install("H1"), &out), 1);
  EXPECT_EQ(out, "{\"rc\": -12}\n");
  EXPECT_EQ(Run(nvtest::ShellQuote(conf) + " --edd " + nvtest::ShellQuote(root + "/plainfile") + " install " +
                    SourcesUrl() + " rnc H1",
                &out),
            1);
  EXPECT_EQ(out, "{\"rc\": -20}\n");
  // Files named like test files, and a link among them, stay as they were.
  for (int i = 0; i < 20; i++) ASSERT_TRUE(nvtest::WriteFile(edd + "/x" + std::to_string(i) + ".txt", "mine"));
  ASSERT_EQ(symlink((root + "/outside/victim.txt").c_str(), (edd + "/x99.txt").c_str()), 0);
  auto before = dltest::Snapshot(edd);
  ASSERT_EQ(Run(nvtest::ShellQuote(conf) + " --edd " + nvtest::ShellQuote(edd) + " install " + SourcesUrl() + " rnc H1", &out), 0)
      << out;
  auto after = dltest::Snapshot(edd, {edd + "/BSB_ROOT"});
  EXPECT_EQ(dltest::SnapshotDiff(before, after), "");
  std::string victim;
  ASSERT_TRUE(nvtest::ReadFile(root + "/outside/victim.txt", &victim));
  EXPECT_EQ(victim, "keep me");
}

// Every hostile archive fails with a negative code and changes nothing: no file outside or inside
// the download folder written, changed or deleted, the chart index byte for byte as before; then a
// good archive still installs.
TEST_F(ChartDlTool, HostileArchivesChangeNothing) {
  ASSERT_EQ(symlink((root + "/outside").c_str(), (edd + "/LNK").c_str()), 0);
  const std::string o = root + "/outside";
  std::vector<Chart> charts = {
      {"H1", "[" + KapMember("BSB_ROOT/H1/H1_1.kap", "H1_1") + "]"},
      {"DD1", "[" + KapMember("BSB_ROOT/DD1/DD1_1.kap", "DD1_1") + ", " + KapMember("../../outside/DD1_2.kap", "DD1_2") + "]"},
      {"AB1", "[" + KapMember("BSB_ROOT/AB1/AB1_1.kap", "AB1_1") + ", " + KapMember(o + "/AB1_2.kap", "AB1_2") + "]"},
      {"BS1", "[" + KapMember("BSB_ROOT\\\\BS1\\\\BS1_1.kap", "BS1_1") + "]"},
      {"BS2", "[" + KapMember("BSB_ROOT/BS2/BS2_1.kap", "BS2_1") + ", " + KapMember("..\\\\..\\\\outside\\\\BS2_2.kap", "BS2_2") + "]"},
      {"SL1", "[" + KapMember("BSB_ROOT/SL1/SL1_1.kap", "SL1_1") + ", {\"name\": \"BSB_ROOT/SL1/out\", \"link\": \"" + o + "\"}]"},
      {"SL2", "[{\"name\": \"BSB_ROOT/SL2/SL2_1.kap\", \"link\": \"" + o + "/victim.txt\"}]"},
      {"LK1", "[" + KapMember("LNK/LK1/LK1_1.kap", "LK1_1") + "]"},
      {"BM1", "[{\"name\": \"BSB_ROOT/BM1/BM1_1.kap\", \"zeros_mib\": 2048}]"},
      {"BM2", "[{\"name\": \"BSB_ROOT/BM2/BM2_1.kap\", \"zeros_mib\": 2048, \"declared\": 40000}]"},
      {"WS1", "[" + KapMember("BSB_ROOT/WS1/WS1_1.kap", "WS1_1") + "]", 999},
      {"HT1", ""},
      {"TR1", ""},
  };
  Publish(charts);
  ASSERT_TRUE(nvtest::WriteFile(srv + "/get/HT1.zip", "<!DOCTYPE html><html><body>Please sign in</body></html>\n"));
  std::string good;
  Zip(root + "/tr.zip", "[" + KapMember("BSB_ROOT/TR1/TR1_1.kap", "TR1_1") + "]");
  ASSERT_TRUE(nvtest::ReadFile(root + "/tr.zip", &good));
  unlink((root + "/tr.zip").c_str());
  ASSERT_TRUE(nvtest::WriteFile(srv + "/get/TR1.zip", good.substr(0, good.size() * 2 / 3)));
  Publish(charts);  // listed sizes of the hand-made archives

  // A chart installed first, so that there is an index to keep.
  std::string out;
  ASSERT_EQ(Run(Install("H1"), &out), 0) << out;
  const std::string index = conf + "/zqindex.dat";
  ASSERT_EQ(nvtest::RunCommand("cp -p " + index + " " + root + "/index.copy"), 0);
  std::string lists_before;
  ASSERT_TRUE(nvtest::ReadFile(conf + "/rnc.xml", &lists_before));

  for (size_t i = 1; i < charts.size(); i++) {
    const std::string &name = charts[i].name;
    auto before = Snap();
    EXPECT_EQ(Run(Install(name), &out), 1) << name << ": " << out;
    // The bomb is refused for its size before anything inflates; the rest as malformed or refused.
    int want = name == "BM1" ? -10 : -17;
    EXPECT_EQ(out, "{\"name\": \"" + name + "\", \"rc\": " + std::to_string(want) +
                       ", \"files\": []}\n{\"cells\": 1, \"saved\": false}\n")
        << name;
    EXPECT_EQ(dltest::SnapshotDiff(before, Snap()), "") << name;
    EXPECT_EQ(nvtest::RunCommand("cmp -s " + index + " " + root + "/index.copy"), 0) << name;
    std::string lists;
    ASSERT_TRUE(nvtest::ReadFile(conf + "/rnc.xml", &lists));
    EXPECT_EQ(lists, lists_before) << name;
  }
  // A good archive still installs, and a fresh start lists both charts.
  charts.push_back({"G1", "[" + KapMember("BSB_ROOT/G1/G1_1.kap", "G1_1") + "]"});
  Publish(charts);
  ASSERT_EQ(Run(Install("G1"), &out), 0) << out;
  EXPECT_NE(out.find("{\"cells\": 2, \"saved\": true}"), std::string::npos) << out;
  ASSERT_EQ(Run(nvtest::ShellQuote(conf) + " cells", &out), 0);
  EXPECT_NE(out.find("\"G1_1\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"H1_1\""), std::string::npos) << out;
  std::string victim;
  ASSERT_TRUE(nvtest::ReadFile(root + "/outside/victim.txt", &victim));
  EXPECT_EQ(victim, "keep me");
}

// Starts the tool with args, output to /dev/null; its process id (-1 when it cannot start).
pid_t Spawn(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// An update of an installed chart killed (SIGKILL) at random moments of the install, 200 times;
// after each kill a start of the tool (`cells`) must find the chart folder holding the whole old or
// the whole new version, an index listing exactly the chart files on disk, and no staging file.
// Each round installs the other version, so that every round is an update: version A holds H1_1 and
// H1_2, version B another H1_1 and H1_3 (it drops one chart and brings one), each with filler files
// that make the unpacking, the syncs and the swap a good part of the run. Four lanes (settings and
// download folders of their own) run side by side, 50 kills each.
TEST_F(ChartDlTool, AnUpdateKilledAtRandomMomentsLeavesTheWholeOldOrTheWholeNewChart) {
  typedef std::map<std::string, std::string> Files;  // name in the chart folder -> bytes
  Files version[2];
  for (int v = 0; v < 2; v++) {
    std::string members = "[";
    for (const std::string &c : {std::string("H1_1"), std::string(v == 0 ? "H1_2" : "H1_3")}) {
      std::string bytes = nvtest::MercatorKap(c.c_str(), -70.1, 41.0, -69.9, 41.2, v == 0 ? 20000 : 40000);
      std::string file = root + "/v" + std::to_string(v) + "_" + c + ".kap";
      ASSERT_TRUE(nvtest::WriteFile(file, bytes));
      version[v][c + ".kap"] = bytes;
      members += "{\"name\": \"BSB_ROOT/H1/" + c + ".kap\", \"file\": \"" + file + "\"}, ";
    }
    for (int k = 0; k < 40; k++) {
      std::string text, esc;
      for (int r = 0; r < 400; r++) text += "version " + std::to_string(v) + " note " + std::to_string(k * 1000 + r) + "\n";
      for (char ch : text) esc += ch == '\n' ? std::string("\\n") : std::string(1, ch);
      std::string name = "notes" + std::to_string(k) + ".txt";
      version[v][name] = text;
      members += "{\"name\": \"BSB_ROOT/H1/" + name + "\", \"text\": \"" + esc + "\"}" + (k < 39 ? ", " : "");
    }
    Zip(srv + "/get/H1v" + std::to_string(v) + ".zip", members + "]");
  }
  std::string catalogue[2];
  for (int v = 0; v < 2; v++) {
    std::string archive = "/get/H1v" + std::to_string(v) + ".zip";
    std::string xml = "<?xml version=\"1.0\"?>\n<enc_list>\n <enc name=\"H1\" type=\"BSB\"><url>" + Url(archive) +
                      "</url><box minx=\"-70.1\" maxx=\"-69.9\" miny=\"41.0\" maxy=\"41.2\"/><lname>Chart H1</lname>"
                      "<date>2024-0" + std::to_string(3 + v) + "-01T00:00:00Z</date><scale>20000</scale><size>" +
                      std::to_string(Size(srv + archive)) + "</size></enc>\n</enc_list>\n";
    ASSERT_TRUE(nvtest::WriteFile(root + "/rnc.xml", xml));
    Zip(root + "/rnc.zip", "[{\"name\": \"rnc.xml\", \"file\": \"" + root + "/rnc.xml\"}]");
    ASSERT_TRUE(nvtest::ReadFile(root + "/rnc.zip", &catalogue[v]));
  }

  struct Lane {
    std::string conf, edd, sources, list;
    int kills = 0, rounds = 0, olds = 0, news = 0, midway = 0, journals = 0;
    int mixed = 0, unlisted = 0, leftover = 0;  // rounds with each fault
    long span_us = 0;
    std::vector<std::string> faults;            // the first few, word for word
  };
  const int lanes = 4, kills_per_lane = 50;
  std::vector<Lane> lane(lanes);
  for (int l = 0; l < lanes; l++) {
    Lane &L = lane[l];
    std::string n = std::to_string(l);
    L.conf = root + "/conf" + n;
    L.edd = root + "/charts" + n;
    L.list = srv + "/lists/rnc" + n + ".zip";
    L.sources = Url("/data/sources" + n + ".xml");
    ASSERT_EQ(mkdir(L.conf.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(L.edd.c_str(), 0755), 0);
    ASSERT_TRUE(nvtest::WriteFile(L.conf + "/nautiva.xml", "<?xml version=\"1.0\"?>\n<CMeridel><CNautiva><EDD>" + L.edd +
                                                               "</EDD></CNautiva></CMeridel>\n"));
    ASSERT_TRUE(nvtest::WriteFile(srv + "/data/sources" + n + ".xml",
                                  "<?xml version=\"1.0\"?>\n<enc_sources>\n <esdesc><update_url>" +
                                      Url("/lists/rnc" + n + ".zip") +
                                      "</update_url><name>Test RNC</name><short_name>rnc</short_name></esdesc>\n</enc_sources>\n"));
  }
  auto publish = [&](const Lane &L, int v) {
    return nvtest::WriteFile(L.list + ".tmp", catalogue[v]) && rename((L.list + ".tmp").c_str(), L.list.c_str()) == 0;
  };
  auto run = [&](const Lane &L, const std::string &args, std::string *out) {
    return nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " " + nvtest::ShellQuote(L.conf) + " " + args + " 2>/dev/null", out);
  };
  // Which version the chart folder holds whole: 0, 1, or -1 (mixed, missing or empty).
  auto whole = [&](const Lane &L) {
    Files now;
    std::error_code ec;
    for (auto &x : std::filesystem::directory_iterator(L.edd + "/BSB_ROOT/H1", ec)) {
      std::string bytes;
      nvtest::ReadFile(x.path().string(), &bytes);
      now[x.path().filename().string()] = bytes;
    }
    for (int v = 0; v < 2; v++)
      if (now == version[v]) return v;
    return -1;
  };
  auto staging = [&](const Lane &L) {
    std::vector<std::string> left;
    for (auto &x : std::filesystem::directory_iterator(L.edd)) {
      std::string n = x.path().filename().string();
      for (const char *p : {".encnew-", ".encold-", ".encswap-", "enctmp-"})
        if (n.compare(0, strlen(p), p) == 0) left.push_back(n);
    }
    if (nvtest::FileExists(L.conf + "/zqindex.dat.tmp")) left.push_back("zqindex.dat.tmp");
    return left;
  };
  auto kaps = [&](const Lane &L) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(L.edd, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".kap") out.insert(it->path().string());
    return out;
  };
  // The paths the index lists, as a start reads them (the start finishes or clears what a kill left).
  auto listed = [&](const Lane &L, std::string *out) {
    std::set<std::string> paths;
    if (run(L, "cells", out) != 0) return paths;
    size_t p = 0;
    while ((p = out->find("\"path\": \"", p)) != std::string::npos) {
      p += 9;
      paths.insert(out->substr(p, out->find('"', p) - p));
    }
    return paths;
  };

  const unsigned seed = (unsigned)time(nullptr);
  auto work = [&](int l) {
    Lane &L = lane[l];
    // Version A installed, then an unkilled update to B timed, the lanes side by side as in the
    // rounds: the kills fall anywhere in that span.
    std::string out;
    if (!publish(L, 0) || run(L, "install " + L.sources + " rnc H1", &out) != 0 || whole(L) != 0 || !publish(L, 1)) {
      L.faults.push_back("lane " + std::to_string(l) + ": version A does not install: " + out);
      return;
    }
    auto t0 = std::chrono::steady_clock::now();
    if (run(L, "install " + L.sources + " rnc H1", &out) != 0 || whole(L) != 1) {
      L.faults.push_back("lane " + std::to_string(l) + ": version B does not install: " + out);
      return;
    }
    L.span_us = (long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    std::mt19937 rng(seed + (unsigned)l);
    int state = 1;
    const std::vector<std::string> args = {Tool(), L.conf, "install", L.sources, "rnc", "H1"};
    auto fault = [&](int *counter, const std::string &what) {
      (*counter)++;
      if (L.faults.size() < 5) L.faults.push_back(what);
    };
    while (L.kills < kills_per_lane && L.rounds < 3 * kills_per_lane) {
      std::string where = "lane " + std::to_string(l) + " round " + std::to_string(L.rounds) + ": ";
      L.rounds++;
      if (!publish(L, 1 - state)) {
        L.faults.push_back(where + "the catalogue cannot be published");
        break;
      }
      pid_t pid = Spawn(args);
      if (pid <= 0) {
        L.faults.push_back(where + "the tool does not start");
        break;
      }
      // A third of the kills anywhere in the run, the rest in its last 40 %, where the unpacking,
      // the swap and the index save are (the start of the program and the fetches come first).
      long from = rng() % 3 ? L.span_us * 6 / 10 : 0;
      long us = std::uniform_int_distribution<long>(from, L.span_us)(rng);
      struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
      nanosleep(&ts, nullptr);
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      bool killed = WIFSIGNALED(status);
      if (killed) L.kills++;
      else L.span_us = L.span_us * 9 / 10;  // it ran through: the next kills come earlier
      std::vector<std::string> before = staging(L);
      if (!before.empty()) L.midway++;
      for (const std::string &n : before) L.journals += n.compare(0, 9, ".encswap-") == 0;
      std::set<std::string> paths = listed(L, &out);
      int now = whole(L);
      if (now < 0) fault(&L.mixed, where + "the chart folder is neither the old nor the new version");
      if (paths != kaps(L)) fault(&L.unlisted, where + "the index does not list the chart files on disk: " + out);
      std::vector<std::string> left = staging(L);
      if (!left.empty()) fault(&L.leftover, where + "left behind: " + left[0]);
      if (killed && now == state) L.olds++;
      else if (killed && now >= 0) L.news++;
      if (now >= 0) state = now;
    }
  };
  std::vector<std::thread> threads;
  for (int l = 0; l < lanes; l++) threads.emplace_back(work, l);
  for (std::thread &t : threads) t.join();
  int kills = 0, rounds = 0, olds = 0, news = 0, midway = 0, journals = 0, mixed = 0, unlisted = 0, leftover = 0;
  for (const Lane &L : lane) {
    mixed += L.mixed;
    unlisted += L.unlisted;
    leftover += L.leftover;
    for (const std::string &f : L.faults) ADD_FAILURE() << f << " (seed " << seed << ")";
    kills += L.kills;
    rounds += L.rounds;
    olds += L.olds;
    news += L.news;
    midway += L.midway;
    journals += L.journals;
  }
  EXPECT_EQ(kills, lanes * kills_per_lane);
  printf("%d kills in %d rounds (the others ran through): old %d, new %d; %d found mid-install (%d of them with a journal); faults: %d mixed or "
         "empty folders, %d indexes not listing the files, %d with staging left; seed %u\n",
         kills, rounds, olds, news, midway, journals, mixed, unlisted, leftover, seed);
  RecordProperty("kills", kills);
  RecordProperty("old", olds);
  RecordProperty("new", news);
  RecordProperty("midway", midway);
}

TEST_F(ChartDlTool, BadCommandsAndUnknownNamesFailWithACode) {
  Publish({{"H1", "[" + KapMember("BSB_ROOT/H1/H1_1.kap", "H1_1") + "]"}});
  struct Case {
    std::string args, want;
  } cases[] = {
      {"", "{\"rc\": -1}\n"},
      {nvtest::ShellQuote(conf) + " frobnicate", "{\"rc\": -1}\n"},
      {nvtest::ShellQuote(conf) + " install " + SourcesUrl() + " rnc", "{\"rc\": -1}\n"},
      {nvtest::ShellQuote(conf) + " catalogue " + SourcesUrl() + " nosuch", "{\"rc\": -12}\n"},
      {nvtest::ShellQuote(conf) + " catalogue " + SourcesUrl() + " 7", "{\"rc\": -12}\n"},
      {Install("NOSUCH"), "{\"rc\": -12}\n"},
      {nvtest::ShellQuote(conf) + " sources " + Url("/data/missing.xml"), "{\"rc\": -35}\n"},
      {nvtest::ShellQuote(conf) + " sources http://127.0.0.1:" + std::to_string(nvtest::FreePort()) + "/x",
       "{\"rc\": -14}\n"},
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.args, &out), 1) << c.args;
    EXPECT_EQ(out, c.want) << c.args;
  }
}

}  // namespace
