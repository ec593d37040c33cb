// nv-chartdl from outside against a loopback web server: sources, catalogues, installs into a
// settings folder, and hostile archives that must leave every file and the chart index as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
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
