// The chart download run: selection sizes past 4 GiB, the download folder check, service texts,
// and the fetch-install loop's log, stops and index rebuild.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/encrun.h"
#include "charts/grid.h"
#include "dl_rig.h"
#include "support/kapfile.h"
#include "support/testutil.h"

namespace {

// Runs the chart download code on temporary folders and compares the results with known values.
// The plain tests cover the size total, the folder check and the message texts. The loop tests
// pack small charts into archives, serve them from a local FileServer and hand the entries to
// ENCRunDownload, which reports its steps to Observe. The recorded events are then checked
// together with the result codes, the run totals and the cells in db. The fake free-space function
// has no user argument, so its answers sit in globals that FreeSpaceHook sets before a check.
uint64_t fakeFreeKb = 0;
int fakeRc = 0;
int FakeFreeSpace(const char *, uint64_t *kb) {
  *kb = fakeFreeKb;
  return fakeRc;
}

struct FreeSpaceHook {
  FreeSpaceHook(uint64_t kb, int rc) {
    fakeFreeKb = kb;
    fakeRc = rc;
    ENCSetFreeSpaceFn(FakeFreeSpace);
  }
  // Takes the fake out when the scope ends, also when an ASSERT returns early, so later checks do
  // not see its numbers.
  ~FreeSpaceHook() { ENCSetFreeSpaceFn(nullptr); }
};

TEST(EncRun, SizesAddUpIn64BitsAndUnknownSizesAreNoted) {
  enc_entry_st a, b, c, d;
  for (enc_entry_st *e : {&a, &b, &c, &d}) memset(e, 0, sizeof *e);
  a.size = b.size = c.size = 0x7fffffff;  // three of 2 GiB: past the 32-bit range
  d.size = -5;
  enc_entry_st *three[] = {&a, nullptr, &b, &c};
  int unknown = 7;
  // The expected 6442450941 is above the 32-bit maximum of 4294967295, and the ull suffix keeps
  // the test's own product in 64 bits. The null at position 1 is passed over without counting as
  // unknown, and the 7 in unknown is overwritten with 0.
  EXPECT_EQ(ENCSumSizes(three, 4, &unknown), 3ull * 0x7fffffff);
  EXPECT_EQ(unknown, 0);
  enc_entry_st *neg[] = {&a, &d};
  // The -5 must not lower the total: it adds nothing and is counted as one unknown size.
  EXPECT_EQ(ENCSumSizes(neg, 2, &unknown), 0x7fffffffull);
  EXPECT_EQ(unknown, 1);
  d.size = 0;
  EXPECT_EQ(ENCSumSizes(neg, 2, &unknown), 0x7fffffffull);
  // A size of 0 is unknown too. The count is 1 again, not 2, because it starts afresh with each
  // call.
  EXPECT_EQ(unknown, 1);
  EXPECT_EQ(ENCSumSizes(nullptr, 3, &unknown), 0u);
}

TEST(EncRun, FolderCheckNeedsRoomForTheTotalAndATenthMore) {
  nvtest::TempDir dir;
  struct Case {
    const char *what;
    // Both are 64-bit. The total of 5ull << 32 has 32 zero low bits, so cut to 32 bits it would
    // read as nothing to fetch and fit anywhere. The required room is rounded down: 15 needs 16.5,
    // so 16 passes and 15 does not.
    uint64_t total_kb, free_kb;
    // An error from the free-space function has to come out unchanged, even in the last row, where
    // 100 KB would be enough for 10.
    int free_rc, want;
  } cases[] = {
      {"exactly 1.1 times", 1000, 1100, 0, 0},
      {"one kilobyte short", 1000, 1099, 0, RC_TOO_LARGE},
      {"1.1 times truncated", 15, 16, 0, 0},
      {"below the truncation", 15, 15, 0, RC_TOO_LARGE},
      {"over 4 TiB wanted", 5ull << 32, 0xFFFFFFFFull, 0, RC_TOO_LARGE},
      {"nothing to fetch", 0, 0, 0, 0},
      {"free space unreadable", 10, 100, RC_FILE, RC_FILE},
  };
  for (const Case &c : cases) {
    FreeSpaceHook hook(c.free_kb, c.free_rc);
    EXPECT_EQ(ENCCheckDLDir(dir.path().c_str(), c.total_kb), c.want) << c.what;
  }
  // No folder name at all gives RC_NOT_FOUND, while a name whose folder does not exist gives
  // RC_FILE.
  EXPECT_EQ(ENCCheckDLDir(nullptr, 0), RC_NOT_FOUND);
  EXPECT_EQ(ENCCheckDLDir("", 0), RC_NOT_FOUND);
  EXPECT_EQ(ENCCheckDLDir((dir.path() + "/missing").c_str(), 0), RC_FILE);
  // The test file leaves nothing behind and touches no file of a name it might pick.
  ASSERT_TRUE(nvtest::WriteFile(dir.file("x1234.txt"), "mine"));
  // The link's target does not exist, so a test that follows links would take this name for free.
  // The link has to survive all the same.
  ASSERT_EQ(symlink("/nonexistent", dir.file("x5678.txt").c_str()), 0);
  auto before = dltest::Snapshot(dir.path());
  // Repeated so that a leftover or a clash that depends on the chosen file name has more chances
  // to show in the snapshots.
  for (int i = 0; i < 50; i++) ASSERT_EQ(ENCCheckDLDir(dir.path().c_str(), 0), 0);
  EXPECT_EQ(dltest::SnapshotDiff(before, dltest::Snapshot(dir.path())), "");
}

TEST(EncRun, TextsOfFailuresAndOfTheService) {
  char buf[256];
  struct Case {
    int rc;
    const char *want;
  } cases[] = {
      {RC_UNRESOLVED, "Unable to resolve download host\n"},
      {RC_NETWORK, "Network error while downloading chart US5MA01M\n"},
      {RC_FILE, "Error saving downloaded chart US5MA01M\n"},
      {RC_CONNECT, "Unable to connect to download host\n"},
      {RC_MALFORMED, "Error downloading chart US5MA01M\n"},
  };
  // The two host failures give texts without the chart name, and RC_MALFORMED gets the general
  // download message.
  for (const Case &c : cases) {
    ENCFetchErrorText(c.rc, "US5MA01M", buf, sizeof buf);
    EXPECT_STREQ(buf, c.want);
  }
  struct Text {
    const char *in, *want;
    // Buffer size with the terminating zero included: 3 leaves room for "ab". With 6 there are
    // five usable bytes, and "Grü" takes four. The fifth could hold just half of the next
    // character, so it stays unused.
    int n;
  } texts[] = {
      {"Quota exceeded\r\n\x1b[2J%s%n\x07", "Quota exceeded [2J%s%n", 256},
      {"\n\n  padded \t ", "padded", 256},
      {"\x7f", "", 256},
      {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc", 6},  // never cut inside a character
      {"abc", "ab", 3},
      {nullptr, "", 256},
  };
  for (const Text &t : texts) {
    // buf still holds the previous row's text, so the rows expecting "" also show that an empty
    // result is written and terminated. In the first row the run of CR, LF and escape becomes one
    // space, and %s%n stays plain text.
    ENCServiceText(t.in, buf, t.n);
    EXPECT_STREQ(buf, t.want) << (t.in ? t.in : "(null)");
  }
}

struct Event {
  int step, number, count;
  // Copies, so the record stays valid after the callback's pointers are gone.
  std::string name, text;
};

struct Observer {
  std::vector<Event> events;
  // Charts are numbered from 1, so the default 0 cancels nothing.
  int cancel_fetched = 0;  // answer -99 to ENC_RUN_FETCHED of this chart number
};

int Observe(int step, int number, int count, enc_entry_st *e, const char *text, void *user) {
  Observer *o = (Observer *)user;
  // Recorded before the answer is chosen, so the step that gets cancelled is in the list as well.
  // A missing entry or text is stored as "".
  o->events.push_back({step, number, count, e && e->name ? e->name : "", text ? text : ""});
  return step == ENC_RUN_FETCHED && number == o->cancel_fetched ? RC_CANCELLED : 0;
}

class EncRunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    srv = root + "/srv";
    edd = root + "/charts";
    for (const std::string &d : {srv, edd}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    server.reset(new dltest::FileServer(srv, root + "/server.log"));
    ASSERT_TRUE(server->ok());
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    // Borrowed from edd, which must keep its buffer for as long as conf is in use.
    conf.enc_dir = (char *)edd.c_str();
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    // Needs the tile size, dpi and scale set above, and comes before the grid is handed to
    // CellMgrInit.
    ASSERT_EQ(S57GridScale(&grid), 0);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
  }
  void TearDown() override {
    for (enc_entry_st *e : made) {
      // The struct itself comes from calloc in Entry, so it is freed separately, after
      // ENCDescFree.
      ENCDescFree(e);
      free(e);
    }
    CellMgrFree(&db);
  }
  // A raster entry of that name whose archive holds its one chart (missing: no archive at all).
  enc_entry_st *Entry(const std::string &name, bool missing = false) {
    std::string kap = root + "/" + name + ".kap";
    std::string zip = srv + "/" + name + ".zip";
    if (!missing) {
      EXPECT_TRUE(nvtest::WriteFile(kap, nvtest::MercatorKap((name + "_1").c_str(), -70.1, 41.0, -69.9, 41.2, 20000)));
      // m.json is overwritten for each entry, which works because mkzip.py reads it before the
      // next one is made. For A1 the archive holds BSB_ROOT/A1/A1_1.kap.
      EXPECT_TRUE(nvtest::WriteFile(root + "/m.json", "[{\"name\": \"BSB_ROOT/" + name + "/" + name + "_1.kap\", \"file\": \"" +
                                                          kap + "\"}]"));
      EXPECT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + NV_TEST_TOOLS + "/mkzip.py " + zip + " < " +
                                   root + "/m.json"),
                0);
    }
    enc_entry_st *e = (enc_entry_st *)calloc(1, sizeof *e);
    e->name = misc_strdup(name.c_str());
    e->long_name = misc_strdup(name.c_str());
    e->url = misc_strdup(server->Url("/" + name + ".zip").c_str());
    e->flags = ENC_RASTER;
    struct stat st;
    // Has to follow the packing. Without an archive stat fails and the size is 0, which
    // ENCSumSizes counts as unknown.
    e->size = stat(zip.c_str(), &st) == 0 ? (int32_t)st.st_size : 0;
    e->cell = e->package = -1;
    e->box_count = 1;
    e->boxes[0] = {-70.1, 41.0, -69.9, 41.2};
    // The fixture owns the entry from here on, so tests must not free it.
    made.push_back(e);
    return e;
  }
  std::vector<int> Steps(const Observer &o) {
    std::vector<int> s;
    for (const Event &e : o.events) s.push_back(e.step);
    return s;
  }
  std::string Log(const Observer &o) {
    std::string s;
    for (const Event &e : o.events)
      if (e.step == ENC_RUN_LOG) s += e.text;
    return s;
  }

  nvtest::TempDir dir;
  std::string root, srv, edd;
  std::unique_ptr<dltest::FileServer> server;
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  std::vector<enc_entry_st *> made;
};

TEST_F(EncRunLoop, InstallsInOrderLogsAndRebuildsTheIndex) {
  enc_entry_st *list[] = {Entry("A1"), nullptr, Entry("A2")};
  Observer o;
  int32_t rcs[3];
  enc_run_st run;
  memset(&run, 0, sizeof run);
  run.rcs = rcs;
  // Cleared first, so finding the flag set afterwards proves that this run set it.
  db.flags &= ~CELLMGR_INDEX_CHANGED;
  ASSERT_EQ(ENCRunDownload(&db, list, 3, &conf, nullptr, nullptr, Observe, &o, &run), 0);
  EXPECT_EQ(run.added, 2);
  // Counts list positions including the gap, unlike added, which counts installed charts.
  EXPECT_EQ(run.reached, 3);
  EXPECT_EQ(rcs[0], 0);
  EXPECT_EQ(rcs[1], RC_INCOMPLETE);  // an empty position is skipped
  EXPECT_EQ(rcs[2], 0);
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  EXPECT_NE(db.qtree, nullptr);
  EXPECT_EQ(Log(o), "A1: download complete\nA1: successfully added\nA2: download complete\nA2: successfully added\n");
  // Four events for each chart, none for the null position, and a single index step after the last
  // chart. That makes events[4] the start of A2.
  std::vector<int> want = {ENC_RUN_START, ENC_RUN_LOG, ENC_RUN_FETCHED, ENC_RUN_LOG, ENC_RUN_START, ENC_RUN_LOG,
                           ENC_RUN_FETCHED, ENC_RUN_LOG, ENC_RUN_INDEX, ENC_RUN_END};
  EXPECT_EQ(Steps(o), want);
  EXPECT_EQ(o.events[4].number, 3);  // numbered by position, the gap counted
  EXPECT_EQ(o.events[4].count, 3);
  EXPECT_GE(CellMgrFindCell(&db, "A2_1", 0), 0);
  EXPECT_EQ(ENCRunDownload(&db, list, 0, &conf, nullptr, nullptr, nullptr, nullptr, nullptr), RC_BAD_ARGUMENT);
}

// A failed fetch is told with one message and the others are still tried; a cancel after the first
// unpacking stops the loop, but the chart already swapped in is in the index (the index lists the
// files on disk), and nothing after it is fetched; every run rebuilds the spatial index.
TEST_F(EncRunLoop, AFailedFetchLetsTheOthersBeTriedAndACancelStopsTheLoop) {
  {
    enc_entry_st *list[] = {Entry("B1"), Entry("B2", true), Entry("B3")};
    Observer o;
    int32_t rcs[3];
    enc_run_st run;
    memset(&run, 0, sizeof run);
    run.rcs = rcs;
    // The failure of B2 is the result of the whole run although B1 and B3 were installed.
    EXPECT_EQ(ENCRunDownload(&db, list, 3, &conf, nullptr, nullptr, Observe, &o, &run), RC_SERVER_STATUS);
    EXPECT_EQ(run.added, 2);
    EXPECT_EQ(run.fetch_failed, 1);
    EXPECT_EQ(run.stop_rc, RC_SERVER_STATUS);
    EXPECT_EQ(run.reached, 3);
    EXPECT_EQ(rcs[1], RC_SERVER_STATUS);
    EXPECT_EQ(list[1]->failure, ENC_FAIL_FETCH);
    EXPECT_EQ(rcs[2], 0);
    EXPECT_NE(db.qtree, nullptr);
    // The failure text goes to the log as well as to the one ENC_RUN_ERROR event counted below.
    EXPECT_EQ(Log(o), "B1: download complete\nB1: successfully added\nError downloading chart B2\n"
                      "B3: download complete\nB3: successfully added\n");
    int errors = 0;
    for (const Event &e : o.events) errors += e.step == ENC_RUN_ERROR;
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Steps(o).back(), ENC_RUN_END);
    EXPECT_GE(CellMgrFindCell(&db, "B3_1", 0), 0);
  }
  {
    enc_entry_st *list[] = {Entry("C1"), Entry("C2")};
    Observer o;
    o.cancel_fetched = 1;
    enc_run_st run;
    memset(&run, 0, sizeof run);
    // db still holds the charts of the first block, so the check compares with this count plus
    // one.
    int cells = CellMgrGetNumCells(&db);
    server->ClearLog();
    EXPECT_EQ(ENCRunDownload(&db, list, 2, &conf, nullptr, nullptr, Observe, &o, &run), RC_CANCELLED);
    EXPECT_EQ(run.added, 1);
    EXPECT_EQ(CellMgrGetNumCells(&db), cells + 1);
    EXPECT_GE(CellMgrFindCell(&db, "C1_1", 0), 0);
    EXPECT_EQ(list[0]->journal, nullptr);  // the install ended
    EXPECT_NE(db.qtree, nullptr);
    for (const Event &e : o.events) EXPECT_NE(e.step, ENC_RUN_ERROR);
    EXPECT_EQ(Log(o), "C1: download complete\nC1: successfully added\n");
    std::vector<std::string> asked = server->Requests();
    // C2 has an archive on the server, so the missing request comes from the cancel and not from a
    // failed fetch.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "/C2.zip"), 0);
  }
}

}  // namespace
