// Download sources updated from a loopback HTTP server: ZIP files loaded in order, failures that keep what was stored, hostile archives, a document for another source, progress, and nv-poi update.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/net.h"
#include "base/tls.h"
#include "poi/poi.h"
#include "support/testutil.h"

using namespace nvtest;

namespace {

// Runs source downloads against a loopback HTTP server that serves small XML documents through its
// /zip/ paths. Each fixture test gets a new server and a new database; Update hands a list of
// paths to POIDLGetData, while Stages records the reported progress or cancels the run. Results
// are read back mostly with the sqlite3 command, so the checks see what reached the database file
// and not just the manager's memory. The remaining tests call the progress adapter and the
// settings reader directly, with no server.
const int kSio = 3;  // the built-in download source

// Each pair's number serves both as the id and as the digits after "43." in the latitude: {2,
// "A2"} becomes id 2 at 43.2. Names go in unescaped, so they must not contain markup characters.
std::string Doc(const char *source, long long ts, const std::vector<std::pair<int, std::string>> &pois) {
  std::string d = "<?xml version=\"1.0\"?><gpx><extensions><wj:source>" + std::string(source) +
                  "</wj:source><wj:ts_update>" + std::to_string(ts) + "</wj:ts_update></extensions>\n";
  for (auto &p : pois)
    d += "<wpt lat=\"43." + std::to_string(p.first) + "\" lon=\"-70.3\"><name>" + p.second +
         "</name><extensions><wj:id>" + std::to_string(p.first) + "</wj:id></extensions></wpt>\n";
  return d + "</gpx>\n";
}

class PoiDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net_init();
    ussl_init();
  }
  void SetUp() override {
    ASSERT_TRUE(WriteFile(www.file("a.xml"), Doc("sio_source", 1700000000, {{1, "A1"}, {2, "A2"}})));
    ASSERT_TRUE(WriteFile(www.file("b.xml"), Doc("sio_source", 1700000500, {{3, "B1"}})));
    ASSERT_TRUE(WriteFile(www.file("other.xml"), Doc("default_source", 1700000900, {{4, "Elsewhere"}})));
    port = FreePort();
    server.reset(new Process({Python(), SourcePath("tests/tools/httpserver.py"), std::to_string(port), www.path()}));
    // The server starts in a process of its own; without this wait the first request could arrive
    // before it listens.
    ASSERT_TRUE(WaitForPort(port));
    memset(&conf, 0, sizeof conf);
    memset(&m, 0, sizeof m);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    ASSERT_EQ(0, POIMgrInit(&m, &conf, db().c_str(), nullptr));
    if (!(m.flags & POI_MGR_READY)) {
      ASSERT_EQ(0, POIMgrInitData(&m));
    }
    ASSERT_TRUE(kSio < m.source_count && m.sources[kSio]);
  }
  void TearDown() override { POIMgrFree(&m); }
  std::string db() const { return dir.file("poi.db"); }
  std::string Url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // Runs an update of the download source over these paths.
  int Update(const std::vector<std::string> &paths, poi_notify_fn cb = nullptr, void *user = nullptr) {
    // The URL array has one extra zeroed slot that ends it, so an empty path list still gives a
    // valid array. The strings and the array are heap allocated because POIDLFree takes the list
    // apart, which the null checks after the run confirm.
    poi_dl_info_st list;
    memset(&list, 0, sizeof list);
    list.text = strdup("list");
    list.urls = (char **)calloc(paths.size() + 1, sizeof(char *));
    for (size_t i = 0; i < paths.size(); i++) list.urls[i] = strdup(Url(paths[i]).c_str());
    int rc = POIDLGetData(&m, m.sources[kSio], &list, cb, user);
    EXPECT_EQ(0, POIDLFree(&list));
    EXPECT_EQ(nullptr, list.urls);
    EXPECT_EQ(nullptr, list.text);
    return rc;
  }
  // Returns rows separated by newlines and columns by "|", with trailing newlines cut, so a query
  // without rows gives an empty string.
  std::string Sql(const std::string &q) {
    std::string out;
    RunCommand("sqlite3 " + ShellQuote(db()) + " " + ShellQuote(q), &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Members are destroyed in reverse order, so the server object goes before the folder it serves
  // from. TearDown has freed the manager by then, while conf, whose address it was given, still
  // exists.
  TempDir dir, www;
  int port = 0;
  std::unique_ptr<Process> server;
  conf_st conf;
  poi_mgr_st m;
};

struct Stages {
  std::vector<int> seen;
  int cancel_at = 0;
  static int Fn(int stage, int, int, void *user) {
    Stages *s = (Stages *)user;
    // Repeated reports of one stage collapse into one entry, as their number depends on how the
    // transfer is split up: 1, 3, 3, 3, 4 is kept as 1, 3, 4.
    if (s->seen.empty() || s->seen.back() != stage) s->seen.push_back(stage);
    return stage == s->cancel_at ? -99 : 0;
  }
};

}  // namespace

TEST_F(PoiDownload, FilesLoadInOrderThenRemapAndStoreTheTime) {
  Stages st;
  ASSERT_EQ(0, Update({"/zip/a.xml", "/zip/b.xml"}, Stages::Fn, &st));
  EXPECT_EQ("1|A1\n2|A2\n3|B1", Sql("select id, \"gpx_name\" from st3n0 order by id"));
  EXPECT_EQ("3", Sql("select count(*) from st3map"));
  // One row is left for the source, with the time of b.xml, the last file loaded and also the
  // newer one.
  EXPECT_EQ("3|1700000500", Sql("select * from st_dlinfo"));
  EXPECT_EQ(1700000500u, m.sources[kSio]->update_ts);
  // Per file: resolving, connecting, transfer, unpacking, loading, storing; then indexing once.
  std::vector<int> one = {1, 2, 3, 4, 5, 6};
  std::vector<int> want = one;
  want.insert(want.end(), one.begin(), one.end());
  want.push_back(7);
  EXPECT_EQ(want, st.seen);
  // The cell tree was rebuilt over them.
  double pt[2] = {-70.3, 43.2};
  // The point is longitude first, at the place of A2.
  EXPECT_NE(nullptr, POIGetCellByLL(&m, pt));
}

TEST_F(PoiDownload, FailuresKeepWhatWasStoredWithItsMapRows) {
  struct Case {
    const char *what;
    std::vector<std::string> paths;
    int rc;
    const char *stored;  // rows of st3n0 afterwards
  } cases[] = {
      {"second fetch fails", {"/zip/a.xml", "/notfound"}, -35, "1\n2"},
      {"second is not a ZIP", {"/zip/a.xml", "/ok"}, -17, "1\n2"},
      {"a ZIP member announced beyond the unpacker's limit", {"/zipclaim/300"}, -10, ""},
      {"a ZIP whose headers understate its member", {"/ziplie/40"}, -17, ""},
      {"a document for another source", {"/zip/other.xml"}, -17, ""},
      {"the transfer cancelled", {"/zip/a.xml"}, -99, ""},
  };
  for (const Case &c : cases) {
    // The cases share one database, so each starts by emptying the source.
    ASSERT_EQ(0, POIDBErase(&m, m.sources[kSio])) << c.what;
    EXPECT_EQ("3|0", Sql("select * from st_dlinfo")) << c.what << ": an erase stores the time 0";
    m.sources[kSio]->update_ts = 0;
    Stages st;
    // Just the case that expects -99 cancels, at stage 3, the transfer. The expected stages start
    // at 1, so 0 cancels nothing.
    st.cancel_at = c.rc == -99 ? 3 : 0;
    EXPECT_EQ(c.rc, Update(c.paths, Stages::Fn, &st)) << c.what;
    EXPECT_EQ(c.stored, Sql("select id from st3n0 order by id")) << c.what;
    // The map table must match even after a failure: when the second path fails, ids 1 and 2 from
    // a.xml still have to be indexed.
    EXPECT_EQ(c.stored, Sql("select id from st3map order by id")) << c.what << ": what is stored is drawn";
    // The time stays 0 even where a.xml was loaded, so a partial update is not recorded as a
    // finished one.
    EXPECT_EQ("3|0", Sql("select * from st_dlinfo")) << c.what;
    EXPECT_EQ("", Sql("select id from st16n0 where id = 4")) << c.what << ": nothing reaches the other source";
  }
}

TEST_F(PoiDownload, EmptyListRebuildsOnlyAndOtherSourcesAreRefused) {
  ASSERT_EQ(0, Update({"/zip/a.xml"}));
  // A successful delete prints nothing. With the map rows gone, the count of 2 below can come only
  // from the rebuild.
  ASSERT_EQ(0, Sql("delete from st3map").size());
  // An empty list brings no document time, so the value in memory is the one stored; 42 makes it
  // recognisable.
  m.sources[kSio]->update_ts = 42;
  EXPECT_EQ(0, Update({}));
  EXPECT_EQ("2", Sql("select count(*) from st3map"));
  EXPECT_EQ("3|42", Sql("select * from st_dlinfo"));
  poi_dl_info_st list;
  memset(&list, 0, sizeof list);
  EXPECT_EQ(-1, POIDLGetData(&m, m.sources[16], &list, nullptr, nullptr));
  EXPECT_EQ(-1, POIDLSaveTS(&m, m.sources[16]));
  EXPECT_EQ(-1, POIDLFree(nullptr));
}

TEST(PoiDownloadProgress, StagesOffsetsAndCancel) {
  struct Call {
    int stage, total, done;
  };
  std::vector<Call> calls;
  auto cb = [](int stage, int total, int done, void *user) {
    ((std::vector<Call> *)user)->push_back({stage, total, done});
    return stage == 3 && done == 60 ? -99 : 0;
  };
  // The last two values are an offset and an overall total, applied when flags is 1: 10 of 100 is
  // then reported as 1010 of 5000. With flags 0 it stays 10 of 100. Incoming stages 6 and 7 both
  // reach the callback as 3.
  poi_dl_notify_st s = {0, cb, &calls, 1000, 5000};
  EXPECT_EQ(0, POIDLNotifyFun(1, 0, 0, &s));
  EXPECT_EQ(0, POIDLNotifyFun(2, 0, 0, &s));
  EXPECT_EQ(0, POIDLNotifyFun(6, 100, 10, &s));
  EXPECT_EQ(-99, POIDLNotifyFun(7, 100, 60, &s));
  s.flags = 1;
  EXPECT_EQ(0, POIDLNotifyFun(6, 100, 10, &s));
  ASSERT_EQ(5u, calls.size());
  int want[5][3] = {{1, 0, 0}, {2, 0, 0}, {3, 100, 10}, {3, 100, 60}, {3, 5000, 1010}};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(want[i][0], calls[i].stage) << i;
    EXPECT_EQ(want[i][1], calls[i].total) << i;
    EXPECT_EQ(want[i][2], calls[i].done) << i;
  }
  // Without a record there is no callback to ask, and the result is 0, which lets the work go on.
  EXPECT_EQ(0, POIDLNotifyFun(3, 1, 1, nullptr));
}

TEST_F(PoiDownload, ToolUpdate) {
  std::string tool = BinaryPath("tools/poi/nv-poi");
  if (!FileExists(tool)) GTEST_SKIP() << "nv-poi not built";
  // The tool gets a folder of its own, apart from the database the fixture's manager has open.
  TempDir d;
  std::string cmd = ShellQuote(tool) + " " + ShellQuote(d.path()) + " update ";
  std::string out;
  EXPECT_EQ(0, RunCommand(cmd + "sio_source " + Url("/zip/a.xml") + " " + Url("/zip/b.xml"), &out));
  EXPECT_EQ("{\"rc\": 0, \"source\": 3, \"update_ts\": 1700000500}\n", out);
  // The source can be given by number as well as by name. A failed update shows in both the exit
  // status and the printed rc, here the same -35 as for a failed fetch above.
  EXPECT_NE(0, RunCommand(cmd + "3 " + Url("/zip/a.xml") + " " + Url("/notfound"), &out));
  EXPECT_EQ("{\"rc\": -35}\n", out);
  EXPECT_NE(0, RunCommand(cmd + "default_source " + Url("/zip/a.xml"), &out));
  EXPECT_EQ("{\"rc\": -1}\n", out);
}

// The settings' download list: none by default, one entry a blank-separated word, a text too long
// for the record leaves the old one.
TEST(PoiDownloadSetting, ListFromTheSettingsElement) {
  const struct {
    const char *doc;
    std::vector<std::string> urls;
  } cases[] = {
      {"<CNautiva/>", {}},
      {"<CNautiva><PDL urls=\"\"/></CNautiva>", {}},
      {"<CNautiva><PDL urls=\"http://127.0.0.1:1/a.zip\"/></CNautiva>", {"http://127.0.0.1:1/a.zip"}},
      {"<CNautiva><PDL urls=\"  https://h/a.zip \t https://h/b.zip \"/></CNautiva>", {"https://h/a.zip", "https://h/b.zip"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.doc);
    conf_st conf;
    memset(&conf, 0, sizeof conf);
    mxml_node_t *tree = mxmlLoadString(nullptr, c.doc, MXML_OPAQUE_CALLBACK);
    ASSERT_TRUE(tree);
    EXPECT_EQ(0, POIDLConfRead(&conf, tree));
    // The tree is deleted before the list is built, so the URLs must come from the copy in conf.
    mxmlDelete(tree);
    poi_dl_info_st list;
    memset(&list, 0, sizeof list);
    ASSERT_EQ(0, POIDLConfList(&conf, &list));
    // With no URLs the array must still exist and hold just its null end, or the loop below would
    // have nothing to walk.
    ASSERT_TRUE(list.urls);
    std::vector<std::string> got;
    for (char **u = list.urls; *u; u++) got.push_back(*u);
    EXPECT_EQ(c.urls, got);
    POIDLFree(&list);
  }
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  snprintf(conf.poi_dl_urls, sizeof conf.poi_dl_urls, "https://h/kept.zip");
  // As many characters as the field has bytes, so the text misses fitting by its terminator alone.
  std::string doc = "<CNautiva><PDL urls=\"" + std::string(sizeof conf.poi_dl_urls, 'u') + "\"/></CNautiva>";
  mxml_node_t *tree = mxmlLoadString(nullptr, doc.c_str(), MXML_OPAQUE_CALLBACK);
  ASSERT_TRUE(tree);
  POIDLConfRead(&conf, tree);
  mxmlDelete(tree);
  EXPECT_STREQ("https://h/kept.zip", conf.poi_dl_urls);
  EXPECT_EQ(-1, POIDLConfList(nullptr, nullptr));
}
