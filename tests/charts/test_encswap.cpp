// The chart install journal and the recovery at start: an install stopped at each of its steps is
// finished into the whole new chart folder with an index listing exactly its files, and staging
// leftovers go; journals that are malformed or name paths outside the download folder are refused.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/conf.h"
#include "base/files.h"
#include "base/misc.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "charts/encswap.h"
#include "charts/grid.h"
#include "support/kapfile.h"
#include "support/testutil.h"

namespace {

// Puts a chart folder into the state that an interrupted install leaves, runs ENCRecover on it and
// compares the files and the index with the expected set. Prepare lays out the old chart, the
// staged new one and the aside folder, WriteJournal describes the move, and the test then carries
// out the first steps by hand. Folder, IndexPaths and TopNames read the outcome from disk, the
// index through a newly opened db. The last test works on journal text alone, damaging a good one
// in a different way for each case. Kap's scale is what tells old bytes from new.
std::string Kap(const char *name, int scale) { return nvtest::MercatorKap(name, -70.1, 41.0, -69.9, 41.2, scale); }

// A journal of the H1 update: old BSB_ROOT/H1 {H1_1, H1_2}, new {H1_1 (another scale), H1_3}.
enc_swap_st H1Journal() {
  enc_swap_st j;
  // Leaves package at 0, which the text shows as "package 0". A malformed case further down
  // searches for exactly that.
  memset(&j, 0, sizeof j);
  // The strings are heap copies because ENCSwapFree releases them, and one test frees and replaces
  // the title.
  j.name = misc_strdup("H1");
  j.title = misc_strdup("Title of H1");
  j.issue_date = 1700000000;
  // The stage and aside names must match the folders that Prepare creates. Both are single names
  // directly inside the download folder.
  j.stage = misc_strdup(".encnew-T");
  j.aside = misc_strdup(".encold-T");
  j.source = misc_strdup("BSB_ROOT/H1");
  j.target = misc_strdup("BSB_ROOT/H1");
  j.dest = misc_strdup("");
  for (const char *f : {"BSB_ROOT/H1/H1_1.kap", "BSB_ROOT/H1/H1_3.kap"})
    j.files = misc_addstrlist(j.files, misc_strdup(f), &j.file_count);
  return j;
}

class EncSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path();
    edd = root + "/charts";
    // Lies outside the charts folder, so remove_all(edd) does not touch it and the tests unlink it
    // separately.
    index = root + "/zqindex.dat";
    ASSERT_EQ(misc_mkdir(nullptr, edd.c_str(), 0755), 0);
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    conf.enc_dir = (char *)edd.c_str();
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    grid.ref_lat = 41.5;
    ASSERT_EQ(S57GridScale(&grid), 0);
  }
  void Open(cell_mgr_st *db) {
    memset(db, 0, sizeof *db);
    ASSERT_EQ(CellMgrInit(db, &conf, &grid), 0);
    int rc = CellMgrLoad(db, index.c_str());
    // At the first Open in Prepare there is no index file yet, so -12 is accepted beside 0. An
    // ASSERT in a helper like this ends the helper and not the calling test.
    ASSERT_TRUE(rc == 0 || rc == -12) << rc;
  }
  // The installed old chart with its saved index; the new one unpacked in the stage, with a file
  // outside the chart folder; the empty aside folder.
  void Prepare() {
    std::string old = edd + "/BSB_ROOT/H1", fresh = edd + "/.encnew-T/BSB_ROOT/H1";
    ASSERT_EQ(misc_mkdir(nullptr, old.c_str(), 0755), 0);
    ASSERT_EQ(misc_mkdir(nullptr, fresh.c_str(), 0755), 0);
    // Must stay empty: the first install step renames the old chart folder onto it, and rename
    // replaces a folder only when that folder is empty.
    ASSERT_EQ(mkdir((edd + "/.encold-T").c_str(), 0700), 0);
    oldFiles = {{old + "/H1_1.kap", Kap("H1_1", 20000)}, {old + "/H1_2.kap", Kap("H1_2", 20000)}};
    // Keyed by the final path, not the staged one, so the list can be compared directly with
    // Folder(). H1_1 is in both sets with scales 20000 and 40000, H1_2 has to disappear and H1_3
    // has to appear.
    newFiles = {{old + "/H1_1.kap", Kap("H1_1", 40000)}, {old + "/H1_3.kap", Kap("H1_3", 40000)}};
    for (auto &f : oldFiles) ASSERT_TRUE(nvtest::WriteFile(f.first, f.second));
    // Puts the bytes under the stage, taking just the file name from the final path.
    for (auto &f : newFiles) ASSERT_TRUE(nvtest::WriteFile(fresh + "/" + misc_fname(f.first.c_str()), f.second));
    ASSERT_TRUE(nvtest::WriteFile(edd + "/.encnew-T/BSB_ROOT/index.txt", "list"));
    cell_mgr_st db;
    Open(&db);
    for (auto &f : oldFiles) ASSERT_EQ(CellMgrAddCell(&db, f.first.c_str(), 0, nullptr, nullptr, nullptr), 0);
    // The old chart must be in the saved index, since recovery starts from a db loaded from that
    // file.
    ASSERT_EQ(CellMgrSave(&db), 0);
    CellMgrFree(&db);
  }
  void WriteJournal() {
    enc_swap_st j = H1Journal();
    char *text = ENCSwapText(&j);
    ASSERT_NE(text, nullptr);
    // The file is named .encswap- plus the journal's own name, H1.
    ASSERT_EQ(misc_writefile((edd + "/.encswap-H1").c_str(), text, -1), 0);
    free(text);
    ENCSwapFree(&j);
  }
  // The chart folder's files with their bytes.
  std::vector<std::pair<std::string, std::string>> Folder() {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    // With the error code a missing folder yields an empty list instead of an exception, so the
    // comparison fails with a readable difference.
    for (auto &x : std::filesystem::directory_iterator(edd + "/BSB_ROOT/H1", ec)) {
      std::string bytes;
      nvtest::ReadFile(x.path().string(), &bytes);
      out.push_back({x.path().string(), bytes});
    }
    // Directory order is unspecified. The expected lists are already written in path order.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The paths the saved index lists, read by a fresh start.
  std::vector<std::string> IndexPaths() {
    cell_mgr_st db;
    Open(&db);
    std::vector<std::string> out;
    for (int i = 0; i < CellMgrGetNumCells(&db); i++) {
      area_info_st *c = CellMgrGetCell(&db, i);
      if (c) out.push_back(c->path);
    }
    CellMgrFree(&db);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> TopNames() {
    std::vector<std::string> out;
    // Names with a leading dot are listed too, so a forgotten stage, aside or journal shows up
    // here.
    for (auto &x : std::filesystem::directory_iterator(edd)) out.push_back(x.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> Paths(const std::vector<std::pair<std::string, std::string>> &files) {
    std::vector<std::string> out;
    for (auto &f : files) out.push_back(f.first);
    return out;
  }

  nvtest::TempDir dir;
  std::string root, edd, index;
  conf_st conf;
  grid_st grid;
  std::vector<std::pair<std::string, std::string>> oldFiles, newFiles;
};

// The steps of an install, each one the point where a kill stopped it.
void Rn(const std::string &a, const std::string &b) { ASSERT_EQ(rename(a.c_str(), b.c_str()), 0) << a; }

TEST_F(EncSwap, AnInstallStoppedAtAnyStepIsFinishedAtStart) {
  struct Case {
    const char *what;
    // The steps add up: a value of 3 does the first, second and third, then stops.
    int steps;  // how many of the install's steps were done
  } cases[] = {
      {"journal written, nothing moved", 0},
      {"old folder renamed aside", 1},
      {"new folder renamed in, the rest still staged", 2},
      {"the rest merged, aside and stage not yet removed", 3},
      {"every file in place, the index not saved", 4},
      {"the index saved, the journal not yet removed", 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder and no index, so nothing carries over from the case
    // before.
    std::filesystem::remove_all(edd);
    unlink(index.c_str());
    ASSERT_EQ(misc_mkdir(nullptr, edd.c_str(), 0755), 0);
    Prepare();
    WriteJournal();
    std::string s = edd + "/.encnew-T", a = edd + "/.encold-T";
    if (c.steps >= 1) Rn(edd + "/BSB_ROOT/H1", a);
    // Works only after step 1, because the target name is still taken by a folder with files in it
    // until then.
    if (c.steps >= 2) Rn(s + "/BSB_ROOT/H1", edd + "/BSB_ROOT/H1");
    if (c.steps >= 3) Rn(s + "/BSB_ROOT/index.txt", edd + "/BSB_ROOT/index.txt");
    if (c.steps >= 4) {
      // The aside folder now holds the old chart, so this removal is the point after which the old
      // files are gone.
      ASSERT_EQ(misc_rmdir(a.c_str()), 0);
      ASSERT_EQ(misc_rmdir(s.c_str()), 0);
    }
    if (c.steps >= 5) {
      cell_mgr_st db;
      Open(&db);
      std::vector<std::string> abs = Paths(newFiles);
      std::vector<char *> files;
      // The pointers lead into the strings of abs, which must stay alive and unchanged until
      // ENCAddFiles returns. The null pushed afterwards ends the list.
      for (std::string &p : abs) files.push_back(&p[0]);
      files.push_back(nullptr);
      // Uses the same title and date as the journal, so the saved index matches what the install
      // would have written.
      ASSERT_EQ(ENCAddFiles(&db, files.data(), (edd + "/BSB_ROOT/H1").c_str(), nullptr, "Title of H1", 1700000000,
                            nullptr, nullptr),
                0);
      ASSERT_EQ(CellMgrSave(&db), 0);
      CellMgrFree(&db);
    }
    // Leftovers of a download and of a save that a kill cut short.
    ASSERT_TRUE(nvtest::WriteFile(edd + "/enctmp-AbC123.zip", "PK"));
    ASSERT_TRUE(nvtest::WriteFile(edd + "/enctmp-AbC123.zip.tmp", "PK"));
    // Begins like a journal but is unfinished. It must be removed, not counted as a second install
    // or set aside as a bad one.
    ASSERT_TRUE(nvtest::WriteFile(edd + "/.encswap-H1.tmp", "nautiva-encswap 1\nname H1\n"));
    ASSERT_TRUE(nvtest::WriteFile(index + ".tmp", "half"));

    cell_mgr_st db;
    Open(&db);
    // One journal, one finished install. The result is 1 even after step 5, where the files and
    // the index were already complete.
    EXPECT_EQ(ENCRecover(&db, &conf), 1);
    EXPECT_EQ(CellMgrGetNumCells(&db), 2);
    EXPECT_NE(db.qtree, nullptr);
    area_info_st *h3 = CellMgrGetCell(&db, CellMgrFindCell(&db, "H1_3", 0));
    ASSERT_NE(h3, nullptr);
    // In the cases with 0 to 4 steps nothing has put this date into the index before, so it has to
    // come from the journal.
    EXPECT_EQ(h3->issue_date, 1700000000u);
    // Freed before IndexPaths opens its own db, so the paths checked below come from the saved
    // file and not from this one in memory.
    CellMgrFree(&db);
    EXPECT_EQ(Folder(), newFiles);
    EXPECT_EQ(IndexPaths(), Paths(newFiles));
    EXPECT_EQ(TopNames(), std::vector<std::string>{"BSB_ROOT"});
    EXPECT_TRUE(nvtest::FileExists(edd + "/BSB_ROOT/index.txt"));
    EXPECT_FALSE(nvtest::FileExists(index + ".tmp"));
  }
}

// Without a journal the install had not begun: the old chart stays, the leftovers go; a journal
// that cannot be read is kept aside and changes nothing.
TEST_F(EncSwap, WithoutAReadableJournalTheOldChartStaysAndLeftoversGo) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged journal" : "no journal");
    std::filesystem::remove_all(edd);
    unlink(index.c_str());
    ASSERT_EQ(misc_mkdir(nullptr, edd.c_str(), 0755), 0);
    Prepare();
    if (damaged) {
      // The stage name climbs out of the download folder and the text breaks off after it.
      ASSERT_TRUE(nvtest::WriteFile(edd + "/.encswap-H1", "nautiva-encswap 1\nname H1\nstage ../../x\n"));
    }
    ASSERT_TRUE(nvtest::WriteFile(edd + "/enctmp-AbC123.zip", "PK"));
    cell_mgr_st db;
    Open(&db);
    // The same -17 that ENCSwapParse returns for a refused text. With no journal there is nothing
    // to finish, hence 0.
    EXPECT_EQ(ENCRecover(&db, &conf), damaged ? -17 : 0);
    CellMgrFree(&db);
    EXPECT_EQ(Folder(), oldFiles);
    EXPECT_EQ(IndexPaths(), Paths(oldFiles));
    std::vector<std::string> want = {"BSB_ROOT"};
    // The dot sorts before the letter B. The stage and aside folders are absent from both lists,
    // so they go even when the journal is bad.
    if (damaged) want = {".encswap-H1.bad", "BSB_ROOT"};
    EXPECT_EQ(TopNames(), want);
  }
}

TEST(EncSwapJournal, ATextReadsBackAndMalformedOrEscapingJournalsAreRefused) {
  enc_swap_st j = H1Journal();
  free(j.title);
  // The line break would end the title's line and the percent sign starts an escape such as %2E,
  // so both must be escaped to read back unchanged.
  j.title = misc_strdup("Cape Cod\n100% \x01 bay");
  char *text = ENCSwapText(&j);
  ASSERT_NE(text, nullptr);
  enc_swap_st back;
  ASSERT_EQ(ENCSwapParse(text, &back), 0);
  EXPECT_STREQ(back.title, "Cape Cod\n100% \x01 bay");
  EXPECT_STREQ(back.target, "BSB_ROOT/H1");
  ASSERT_EQ(back.file_count, 2);
  EXPECT_STREQ(back.files[1], "BSB_ROOT/H1/H1_3.kap");
  ENCSwapFree(&back);
  // Copied before text is freed, as the cases below are all built from it.
  const std::string good = text;
  free(text);
  ENCSwapFree(&j);
  auto with = [&](const std::string &from, const std::string &to) {
    std::string t = good;
    size_t p = t.find(from);
    // Catches a pattern that no longer occurs. Without this check the unchanged good text would be
    // parsed and the case would fail for a misleading reason.
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) t.replace(p, from.size(), to);
    return t;
  };
  struct Case {
    const char *what;
    // Most rows change one spot. %2E%2E/x.kap decodes to ../x.kap, so paths must be checked after
    // decoding. The date 17x starts with digits, so reading just the leading number would wrongly
    // accept it.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"another magic", with("nautiva-encswap 1", "nautiva-encswap 2")},
      {"cut before its end", good.substr(0, good.size() - 4)},
      {"last line without break", good.substr(0, good.size() - 1)},
      {"text after the end", good + "file x.kap\n"},
      {"stage outside", with("stage .encnew-T", "stage ../.encnew-T")},
      {"stage without prefix", with("stage .encnew-T", "stage BSB_ROOT")},
      {"aside in a folder", with("aside .encold-T", "aside a/.encold-T")},
      {"target climbs out", with("target BSB_ROOT/H1", "target BSB_ROOT/../../H1")},
      {"target absolute", with("target BSB_ROOT/H1", "target /etc")},
      {"source without target", with("target BSB_ROOT/H1", "target ")},
      {"dest climbs out", with("dest ", "dest ..")},
      {"file climbs out", with("file BSB_ROOT/H1/H1_3.kap", "file ../x.kap")},
      {"escaped slash path", with("file BSB_ROOT/H1/H1_3.kap", "file %2E%2E/x.kap")},
      {"no files", with("file BSB_ROOT/H1/H1_1.kap\nfile BSB_ROOT/H1/H1_3.kap\n", "")},
      {"bad name", with("name H1", "name ../H1")},
      {"broken escape", with("title Cape Cod", "title %4")},
      {"zero byte escape", with("title ", "title %00")},
      {"key twice", with("name H1\n", "name H1\nname H2\n")},
      {"unknown key", with("name H1\n", "name H1\nowner x\n")},
      {"package not 0 or 1", with("package 0", "package 2")},
      {"date not a number", with("date 1700000000", "date 17x")},
  };
  for (const Case &c : cases) {
    // Left uninitialised on purpose of the check below: a null name after a refusal shows that the
    // parser itself cleared the struct, and there is nothing for the caller to free.
    enc_swap_st r;
    EXPECT_EQ(ENCSwapParse(c.text.c_str(), &r), -17) << c.what;
    EXPECT_EQ(r.name, nullptr) << c.what;
  }
}

}  // namespace
