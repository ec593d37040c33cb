// Tests of the chart folder import and the start-up update check on charts made by the KAP generator: new, changed and removed charts, the progress reports, cancelling, log lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "charts/bsb.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/cellsel.h"
#include "charts/grid.h"
#include "s57/s57cell.h"
#include "base/conf.h"
#include "support/testutil.h"

namespace {

// Chart files from the generator, made once per run: the same Mercator chart at two scales, and
// a polyconic chart that must be re-projected when it is added.
const std::string &Gen(const std::string &kind, int scale) {
  // Both statics live until the program ends. A std::map never moves its values when keys are
  // added, so a reference returned for "basic20000" stays valid after "basic50000" is made.
  static std::map<std::string, std::string> made;
  static nvtest::TempDir tmp;
  std::string key = kind + std::to_string(scale);
  // Indexing inserts an empty string for a new key, and empty means "not made yet". As long as the
  // entry stays empty after a failed run, the next call tries the generator again.
  std::string &out = made[key];
  if (out.empty()) {
    std::string path = tmp.file(key + ".kap");
    std::string cmd = std::string(nvtest::Python()) + " " + nvtest::ShellQuote(std::string(NV_TEST_TOOLS) + "/kapgen.py") +
                      " make " + kind + " " + nvtest::ShellQuote(path) + " name=GENCHART width=40 height=20 scale=" +
                      std::to_string(scale);
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be
    // used in a function that returns a reference.
    EXPECT_EQ(nvtest::RunCommand(cmd), 0) << cmd;
    EXPECT_TRUE(nvtest::ReadFile(path, &out));
  }
  return out;
}
const std::string &Kap(int scale) { return Gen("basic", scale); }

// Sets a file's modification time.
void SetMtime(const std::string &path, time_t t) {
  // The array holds access time, then modification time; both are set, with zero nanoseconds, so
  // the time can be compared exactly in whole seconds. A failing ASSERT here leaves only this
  // helper, not the calling test.
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// ---- Progress reports and log lines ----

struct Report {
  int kind;
  std::string path, name;
  int total, done;
  // Whether the spatial index existed at the moment of the report; the tests use it to see the
  // index dropped and rebuilt.
  bool index_present;
};

// Reached by the callback through the user pointer of the status structure. Nothing here resets
// itself between runs, so a test that imports or checks more than once clears the fields it looks
// at again.
struct Recorder {
  cell_mgr_st *db = nullptr;
  std::vector<Report> reports;
  // The default -1 never matches, since the count of file reports starts at 0, so by default
  // nothing is cancelled.
  int stop_at_file = -1;  // answer 1 to the kind-2 report with this number (counting from 0)
  int files = 0;
  // Goes false at the first report made under a lock and is never set back, so one check at the
  // end covers all reports so far.
  bool locks_free = true;
  int convert_answer = 0;  // answer to the raster reader's conversion reports
  int converts = 0;
};

int StatusCb(int kind, cell_status_st *status) {
  Recorder *r = (Recorder *)status->user;
  // The callback runs without any of the database's locks held.
  if (pthread_mutex_trylock(&r->db->list_lock) == 0)
    pthread_mutex_unlock(&r->db->list_lock);
  else
    r->locks_free = false;
  // trylock returns at once where a plain lock could block, so a lock still held shows up as a
  // failed expectation, not as a hanging test.
  if (pthread_mutex_trylock(&r->db->data_lock) == 0)
    pthread_mutex_unlock(&r->db->data_lock);
  else
    r->locks_free = false;
  // Conversion reports are only counted, not stored, so the expected sequences of kinds do not
  // depend on how many of them a re-projection makes.
  if (kind == CELL_STATUS_CONVERT) {
    r->converts++;
    return r->convert_answer;
  }
  // The texts are copied, with null turned into an empty string, so a stored report does not
  // change when the status structure is filled in again.
  r->reports.push_back({kind, status->path ? status->path : "", status->name ? status->name : "", status->total,
                        status->done, r->db->qtree != nullptr});
  // The number is compared before it is raised: with stop_at_file 1 the first file report compares
  // 0 and goes on, the second compares 1 and cancels.
  if (kind == CELL_STATUS_FILE) return r->files++ == r->stop_at_file ? 1 : 0;
  return 0;
}

// Global because the log callback receives only the text and no user pointer. It therefore
// outlives each test, and SetUp has to empty it.
std::vector<std::string> g_log;
void LogCb(const char *text) { g_log.push_back(text); }

std::vector<int> Kinds(const Recorder &r) {
  std::vector<int> k;
  for (const Report &x : r.reports) k.push_back(x.kind);
  return k;
}

// The test framework builds a new fixture object for each test, so the chart folder, database and
// recorder are not shared between tests.
class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are plain structures without initial values, so they are zeroed before use;
    // conf.chart_dir is null from here on unless a test sets it.
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    memset(&status, 0, sizeof status);
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    grid.ref_lat = 41.5;
    // Needs the tile size, resolution, scale and reference latitude set above, and runs before the
    // database is given the grid.
    ASSERT_EQ(S57GridScale(&grid), 0);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    rec.db = &db;
    status.user = &rec;
    g_log.clear();
    // As the chart installation progress window does.
    old_mask = rc_log_set_mask(7);
    rc_log_set_source(1);
    rc_log_set_fun(LogCb);
  }
  void TearDown() override {
    // The callback is taken out before the database is freed, so nothing logged while freeing
    // lands in g_log.
    rc_log_set_fun(nullptr);
    rc_log_set_source(0);
    rc_log_set_mask(old_mask);
    CellMgrFree(&db);
  }
  // Makes the parent folders first: for "sub/deeper/still/C1.kap" the last slash gives
  // "sub/deeper/still". An existing file is overwritten and gets the current time, so tests that
  // depend on times call SetMtime afterwards.
  std::string Put(const std::string &rel, const std::string &bytes) {
    std::string path = dir.file(rel);
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos) nvtest::RunCommand("mkdir -p " + nvtest::ShellQuote(dir.file(rel.substr(0, slash))));
    EXPECT_TRUE(nvtest::WriteFile(path, bytes)) << path;
    return path;
  }
  int Import(int mode) { return CellMgrAddDirectory(&db, dir.path().c_str(), mode, StatusCb, &status); }
  // The name is given without the file extension, and a chart that is not in the table comes out
  // as null. Fetch the pointer again after a replacing import or an update check, as a cell may
  // have been re-read.
  area_info_st *Cell(const char *name) { return CellMgrGetCell(&db, CellMgrFindCell(&db, name, 0)); }
  // Compares whole lines including the line break, so an expected count of 1 also rules out a line
  // logged twice.
  int Lines(const std::string &text) { return (int)std::count(g_log.begin(), g_log.end(), text); }
  // Counts the used slots, as an entry of the table can be null and cell_count alone may be too
  // high.
  int Cells() {
    int n = 0;
    for (int i = 0; i < db.cell_count; i++) n += db.cells[i] != nullptr;
    return n;
  }

  nvtest::TempDir dir;
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  cell_status_st status;
  Recorder rec;
  int old_mask = 0;
};

TEST_F(Scan, ImportTakesChartFilesOfTheWholeTree) {
  Put("a.KAP", Kap(20000));
  Put("sub/b.cap", Kap(20000));
  Put("sub/deeper/still/C1.kap", Kap(20000));
  Put("US5CA01M.000", "not a cell");
  // The third character of "readme" is the letter a, while that of "US5CA01M" is the digit 5; only
  // the latter is taken as a chart file, even though its content is no cell.
  Put("readme.000", "no digit as third character");
  Put("notes.txt", "text");
  Put("x.kap.bak", Kap(20000));
  // Something that is not a regular file would block the reader: never taken.
  ASSERT_EQ(mkfifo(dir.file("pipe.kap").c_str(), 0644), 0);

  // Cleared first so that finding it set at the end proves that the import set it.
  db.flags &= ~CELLMGR_INDEX_CHANGED;
  ASSERT_EQ(Import(0), 0);
  EXPECT_TRUE(rec.locks_free);

  std::vector<std::string> seen;
  for (const Report &r : rec.reports)
    if (r.kind == CELL_STATUS_FILE) seen.push_back(r.name);
  // The order in which a folder is read is not fixed, so the names are sorted. Upper case sorts
  // before lower case, which puts C1 and US5CA01M ahead of a and b.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::string> want = {"C1.kap", "C1.kap", "US5CA01M.000", "US5CA01M.000",
                                         "a.KAP",  "a.KAP",  "b.cap",        "b.cap"};
  EXPECT_EQ(seen, want) << "each chart file reported before and after it is added";

  ASSERT_GE(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports.front().kind, CELL_STATUS_START);
  EXPECT_EQ(rec.reports.front().total, 4);
  EXPECT_TRUE(rec.reports.front().path.empty());
  const Report &end = rec.reports.back(), &index = rec.reports[rec.reports.size() - 2];
  EXPECT_EQ(index.kind, CELL_STATUS_INDEX);
  EXPECT_EQ(index.done, 4);
  EXPECT_FALSE(index.index_present) << "the spatial index is dropped during the import";
  EXPECT_EQ(end.kind, CELL_STATUS_END);
  EXPECT_EQ(end.total, 4);
  EXPECT_EQ(end.done, 4);
  EXPECT_TRUE(end.index_present) << "and rebuilt before the end";
  // The file that is not a cell is named as damaged after its reports; the others are file reports.
  std::vector<Report> files;
  // Skips the start report and the last two. Written as i + 2 < size because subtracting from an
  // unsigned size could wrap around. Here 12 reports leave indexes 1 to 9: eight file reports and
  // one damaged.
  for (size_t i = 1; i + 2 < rec.reports.size(); i++) {
    const Report &r = rec.reports[i];
    if (r.kind == CELL_STATUS_DAMAGED) {
      EXPECT_EQ(r.name, "US5CA01M.000");
      continue;
    }
    files.push_back(r);
  }
  EXPECT_EQ(files.size() + 4, rec.reports.size()) << "start, index, end and one damaged file";
  for (size_t i = 0; i < files.size(); i++) {
    const Report &r = files[i];
    EXPECT_EQ(r.kind, CELL_STATUS_FILE);
    // Both reports of a file carry the number of files finished before it: reports 0 and 1 say 0,
    // reports 2 and 3 say 1. The count moves on only with the next file.
    EXPECT_EQ(r.done, (int)i / 2);
    EXPECT_EQ(r.total, 4);
    EXPECT_EQ(r.path.substr(0, dir.path().size()), dir.path());
  }

  // One less than the done count of 4, because done counts files processed, including the one that
  // could not be added.
  EXPECT_EQ(Cells(), 3);
  EXPECT_TRUE(Cell("a") && Cell("b") && Cell("C1"));
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  EXPECT_EQ(Lines("CHARTS: cell a.KAP: added successfully\n"), 1);
  EXPECT_EQ(Lines("CHARTS: cell b.cap: added successfully\n"), 1);
  EXPECT_EQ(Lines("CHARTS: cell C1.kap: added successfully\n"), 1);
  EXPECT_EQ(Lines("CHARTS: cell US5CA01M.000: not added\n"), 1);
  // The charts are found by position once the index is back.
  int n = 0;
  // All three files hold the same chart, so one position inside it must return all of them. The
  // list belongs to the caller and is freed here.
  int *list = CellMgrGetLL(&db, &n, -70.45, 41.5);
  EXPECT_EQ(n, 3);
  free(list);
}

TEST_F(Scan, ImportAgainAddsOnlyNewCharts) {
  Put("a.kap", Kap(20000));
  Put("b.kap", Kap(20000));
  ASSERT_EQ(Import(0), 0);
  ASSERT_EQ(Cells(), 2);
  g_log.clear();
  Put("sub/new1.kap", Kap(20000));
  ASSERT_EQ(Import(0), 0);
  EXPECT_EQ(Cells(), 3);
  EXPECT_EQ(Lines("CHARTS: cell a.kap: skipped, already installed\n"), 1);
  EXPECT_EQ(Lines("CHARTS: cell b.kap: skipped, already installed\n"), 1);
  EXPECT_EQ(Lines("CHARTS: cell new1.kap: added successfully\n"), 1);
  // Two skipped and one added: no other line may be logged.
  EXPECT_EQ(g_log.size(), 3u);
  // With replacing allowed the same files replace the cells in their slots.
  area_info_st *a = Cell("a");
  // The slot number is kept instead of the pointer, since replacing may put another structure into
  // the slot.
  int slot = a->index;
  g_log.clear();
  ASSERT_EQ(Import(CELLMGR_ADD_REPLACE), 0);
  EXPECT_EQ(Cells(), 3);
  EXPECT_EQ(Cell("a")->index, slot);
  EXPECT_EQ(Lines("CHARTS: cell a.kap: added successfully\n"), 1);
}

TEST_F(Scan, ImportWithoutChartFilesReportsOnlyTheEnd) {
  Put("readme.txt", "nothing");
  EXPECT_EQ(Import(0), -12);
  EXPECT_EQ(Kinds(rec), std::vector<int>{CELL_STATUS_END});
  EXPECT_TRUE(db.qtree != nullptr) << "the spatial index is left alone";
  rec.reports.clear();
  // A folder that does not exist gives the same result as one without charts, including the end
  // report.
  EXPECT_EQ(CellMgrAddDirectory(&db, dir.file("missing").c_str(), 0, StatusCb, &status), -12);
  EXPECT_EQ(Kinds(rec), std::vector<int>{CELL_STATUS_END});
  // Running without a callback is allowed and still gives -12; a callback without a status
  // structure, a null path or a null database is refused with -1.
  EXPECT_EQ(CellMgrAddDirectory(&db, dir.path().c_str(), 0, nullptr, nullptr), -12);
  EXPECT_EQ(CellMgrAddDirectory(&db, dir.path().c_str(), 0, StatusCb, nullptr), -1);
  EXPECT_EQ(CellMgrAddDirectory(&db, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(CellMgrAddDirectory(nullptr, dir.path().c_str(), 0, nullptr, nullptr), -1);
}

TEST_F(Scan, CancelledImportKeepsWhatWasAddedAndRebuildsTheIndex) {
  Put("a.kap", Kap(20000));
  Put("b.kap", Kap(20000));
  Put("c.kap", Kap(20000));
  // Two file reports per chart make the numbers: stopping at 1 comes after the first chart and at
  // 2 before the second, so both leave one chart added. The case -1 runs through all three.
  struct Case {
    int stop_at;  // kind-2 report answered with 1
    int added;
    int done;
  };
  // Report 0 comes before the first file, report 1 after it.
  const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {-1, 3, 3}};
  for (const Case &c : cases) {
    // Each case needs an empty database, or charts left from the case before would be skipped as
    // already installed. The address stays the same, so the recorder's pointer remains good.
    CellMgrFree(&db);
    memset(&db, 0, sizeof db);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    rec.reports.clear();
    rec.files = 0;
    rec.stop_at_file = c.stop_at;
    // Cancelling is not an error: the result is 0, as for a full import.
    EXPECT_EQ(Import(0), 0);
    EXPECT_EQ(Cells(), c.added) << "stop at " << c.stop_at;
    ASSERT_GE(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports[rec.reports.size() - 2].kind, CELL_STATUS_INDEX);
    EXPECT_EQ(rec.reports[rec.reports.size() - 2].done, c.done) << "stop at " << c.stop_at;
    EXPECT_EQ(rec.reports.back().kind, CELL_STATUS_END);
    EXPECT_TRUE(db.qtree != nullptr);
  }
}

TEST_F(Scan, CancelledConversionEndsTheImport) {
  nvtest::TempDir converted;
  conf.chart_dir = (char *)converted.path().c_str();
  Put("p1.kap", Gen("poly", 20000));
  Put("sub/m1.kap", Kap(20000));
  // This answer to a conversion report stops the re-projection, and the import with it.
  rec.convert_answer = -99;
  ASSERT_EQ(Import(0), 0);
  EXPECT_GT(rec.converts, 0);
  EXPECT_TRUE(rec.locks_free);
  EXPECT_FALSE(Cell("p1"));
  // A cancelled chart is neither added nor failed, so no result line may name it.
  for (const std::string &line : g_log) EXPECT_EQ(line.find("CHARTS: cell p1.kap"), std::string::npos) << line;
  // Nothing is processed after the cancelled file.
  std::string last;
  // The other chart may come before or after p1 depending on the folder order; in both cases the
  // last file report must belong to p1.
  for (const Report &r : rec.reports)
    if (r.kind == CELL_STATUS_FILE) last = r.name;
  EXPECT_EQ(last, "p1.kap");
  EXPECT_EQ(rec.reports.back().kind, CELL_STATUS_END);
  EXPECT_TRUE(db.qtree != nullptr);

  // Let through, the chart is re-projected and added.
  g_log.clear();
  rec.convert_answer = 0;
  ASSERT_EQ(Import(0), 0);
  ASSERT_TRUE(Cell("p1"));
  EXPECT_TRUE(Cell("p1")->flags & CELL_CONVERTED);
  EXPECT_EQ(Lines("CHARTS: cell p1.kap: added successfully\n"), 1);
  // The folder object is local to this test and is gone before TearDown frees the database, so the
  // pointer into its path is removed.
  conf.chart_dir = nullptr;
}

TEST_F(Scan, UpdateCheckFindsChangedAndRemovedCharts) {
  std::string pa = Put("a.kap", Kap(20000)), pb = Put("b.kap", Kap(20000)), pc = Put("c.kap", Kap(20000));
  // Well in the past, so that the later times t0 + 10 and t0 + 20 differ from it and none depends
  // on how fast the test runs.
  const time_t t0 = time(nullptr) - 1000;
  for (const std::string &p : {pa, pb, pc}) SetMtime(p, t0);
  ASSERT_EQ(Import(0), 0);
  // Set by hand, not read from the file, so it can only survive the re-read if the update check
  // carries it over.
  ASSERT_EQ(CellMgrPackageAddCell(&db, Cell("a"), "PKG"), 0);
  const int slot_a = Cell("a")->index, slot_b = Cell("b")->index, slot_c = Cell("c")->index;
  ASSERT_EQ(Cell("c")->scale, 20000);

  // Nothing changed: only the end is reported.
  rec.reports.clear();
  db.flags &= ~CELLMGR_INDEX_CHANGED;
  ASSERT_EQ(CellMgrGetMods(&db, StatusCb, &status), 0);
  EXPECT_EQ(Kinds(rec), std::vector<int>{CELL_STATUS_END});
  EXPECT_FALSE(db.flags & CELLMGR_INDEX_CHANGED);

  // a touched, c rewritten at another scale, b removed.
  SetMtime(pa, t0 + 10);
  ASSERT_TRUE(nvtest::WriteFile(pc, Kap(50000)));
  SetMtime(pc, t0 + 20);
  ASSERT_EQ(unlink(pb.c_str()), 0);
  rec.reports.clear();
  ASSERT_EQ(CellMgrGetMods(&db, StatusCb, &status), 0);
  EXPECT_TRUE(rec.locks_free);
  // Unlike the import, the check makes one report per file, before it is read. The removed chart b
  // gets none and is not in the total of 2.
  EXPECT_EQ(Kinds(rec), (std::vector<int>{CELL_STATUS_START, CELL_STATUS_FILE, CELL_STATUS_FILE, CELL_STATUS_INDEX,
                                           CELL_STATUS_END}));
  EXPECT_EQ(rec.reports[0].total, 2);
  // In table order.
  const bool a_first = slot_a < slot_c;
  EXPECT_EQ(rec.reports[1].path, a_first ? pa : pc);
  EXPECT_EQ(rec.reports[1].name, a_first ? "a" : "c");
  EXPECT_EQ(rec.reports[1].done, 0);
  EXPECT_FALSE(rec.reports[1].index_present);
  EXPECT_EQ(rec.reports[2].path, a_first ? pc : pa);
  EXPECT_EQ(rec.reports[2].done, 1);
  EXPECT_EQ(rec.reports[3].done, 2);
  EXPECT_TRUE(rec.reports[4].index_present);
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);

  area_info_st *a = Cell("a"), *b = Cell("b"), *c = Cell("c");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->index, slot_a) << "re-read into its slot";
  EXPECT_EQ((uint64_t)a->file_time, (uint64_t)(t0 + 10));
  ASSERT_TRUE(a->package);
  EXPECT_STREQ(a->package->name, "PKG") << "and its package";
  EXPECT_STREQ(a->title, "GENCHART") << "a raster chart takes its title from the file again";
  EXPECT_EQ(c->index, slot_c);
  EXPECT_EQ(c->scale, 50000) << "the changed file was read";
  EXPECT_EQ(b->index, slot_b) << "a removed chart stays in the table";
  EXPECT_TRUE(b->flags & CELL_FILE_MISSING);
  EXPECT_FALSE(b->flags & CELL_HIDDEN);
  EXPECT_EQ(Cells(), 3);

  // b back with its old time: the missing flag goes, nothing is re-read.
  Put("b.kap", Kap(20000));
  SetMtime(pb, t0);
  // Kept to compare addresses afterwards: the same pointer, together with the lone end report,
  // shows that the cell was not re-read.
  area_info_st *b_before = b;
  rec.reports.clear();
  ASSERT_EQ(CellMgrGetMods(&db, StatusCb, &status), 0);
  EXPECT_EQ(Kinds(rec), std::vector<int>{CELL_STATUS_END});
  EXPECT_FALSE(Cell("b")->flags & CELL_FILE_MISSING);
  EXPECT_EQ(Cell("b"), b_before);

  // A changed file that cannot be read any more leaves the old cell hidden and marked failed.
  ASSERT_TRUE(nvtest::WriteFile(pc, "damaged"));
  // The check goes by the file time, so the damaged content needs a new one to be looked at.
  SetMtime(pc, t0 + 30);
  ASSERT_EQ(CellMgrGetMods(&db, nullptr, nullptr), 0);
  c = Cell("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->index, slot_c);
  EXPECT_EQ(c->flags & (CELL_HIDDEN | CELL_LOAD_FAILED), CELL_HIDDEN | CELL_LOAD_FAILED);
  // The scale still comes from the last good read, so the old cell was not overwritten by the
  // failed one.
  EXPECT_EQ(c->scale, 50000);
  EXPECT_TRUE(db.qtree != nullptr);
}

TEST_F(Scan, UpdateCheckCanBeStopped) {
  std::string pa = Put("a.kap", Kap(20000)), pb = Put("b.kap", Kap(20000));
  const time_t t0 = time(nullptr) - 1000;
  SetMtime(pa, t0);
  SetMtime(pb, t0);
  ASSERT_EQ(Import(0), 0);
  SetMtime(pa, t0 + 5);
  SetMtime(pb, t0 + 5);
  area_info_st *a = Cell("a");
  rec.reports.clear();
  rec.files = 0;
  rec.stop_at_file = 0;
  ASSERT_EQ(CellMgrGetMods(&db, StatusCb, &status), 0);
  // Stopping before the first file still brings the index and end reports, because the index was
  // already dropped and has to be rebuilt.
  EXPECT_EQ(Kinds(rec), (std::vector<int>{CELL_STATUS_START, CELL_STATUS_FILE, CELL_STATUS_INDEX, CELL_STATUS_END}));
  EXPECT_EQ(rec.reports[2].done, 0);
  EXPECT_EQ(Cell("a"), a) << "nothing re-read";
  // The stored time stays old, so both files still count as changed at a later check.
  EXPECT_EQ((uint64_t)a->file_time, (uint64_t)t0);
  EXPECT_TRUE(db.qtree != nullptr);

  EXPECT_EQ(CellMgrGetMods(&db, StatusCb, nullptr), -1);
  EXPECT_EQ(CellMgrGetMods(nullptr, nullptr, nullptr), -1);
}

TEST_F(Scan, UpdateCheckVerifiesImageCharts) {
  std::string png = dir.file("pic.png");
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  // Position data beside the picture under the same base name, written before the image is added.
  // Pixels 0 to 16 span longitude 1 to 1.1 and latitude 2 down to 1.9.
  Put("pic.xml",
      "<ref><refp x=\"0\" y=\"0\" lon=\"1\" lat=\"2\"/><refp x=\"16\" y=\"0\" lon=\"1.1\" lat=\"2\"/>"
      "<refp x=\"16\" y=\"16\" lon=\"1.1\" lat=\"1.9\"/></ref>");
  int index = -1;
  ASSERT_EQ(CellMgrAddImage(&db, png.c_str(), nullptr, nullptr, &index, nullptr), 0);
  img_info_st *img = CellMgrGetImage(&db, index);
  ASSERT_EQ(unlink(png.c_str()), 0);
  ASSERT_EQ(CellMgrGetMods(&db, nullptr, nullptr), 0);
  EXPECT_TRUE(img->flags & IMG_FILE_MISSING);
  s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  // Writing the picture again is enough to clear the missing flag; the image is not added a second
  // time and the same structure is read.
  ASSERT_EQ(CellMgrGetMods(&db, nullptr, nullptr), 0);
  EXPECT_FALSE(img->flags & IMG_FILE_MISSING);
}

}  // namespace

// Damaged chart files found by the import and by the update check are named in the log: a raster
// chart cut short is indexed and marked as damaged, a vector cell cut short is left out; good
// files pass without a word.
TEST_F(Scan, DamagedChartsAreNamedInTheLog) {
  // Set up before the import because this test reads real vector cells; the matching S57FreeLoad
  // comes at the end.
  ASSERT_EQ(0, S57InitLoad());
  const std::string &kap = Kap(20000);
  // This byte ends the text header of a KAP file. The cut copy keeps the whole header and half of
  // what follows: with a header of 100 bytes in a file of 300, it is cut at 200.
  size_t header = kap.find('\x1a');
  ASSERT_NE(header, std::string::npos);
  std::string vec;
  ASSERT_TRUE(nvtest::ReadFile(nvtest::DataPath("s57/C.000"), &vec));
  struct Case {
    const char *file, *name;
    std::string bytes;
    bool added, damaged;
  };
  const Case cases[] = {
      {"good.kap", "GOOD", kap, true, false},
      {"cut.kap", "CUT", kap.substr(0, header + (kap.size() - header) / 2), true, true},
      {"US5GOOD1.000", "US5GOOD1", vec, true, false},
      {"US5CUT01.000", "US5CUT01", vec.substr(0, vec.size() / 2), false, true},
  };
  for (const Case &c : cases) Put(c.file, c.bytes);
  ASSERT_EQ(0, Import(0));
  int damaged_reports = 0;
  for (const Report &r : rec.reports) damaged_reports += r.kind == CELL_STATUS_DAMAGED;
  EXPECT_EQ(2, damaged_reports);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir.file(c.file);
    area_info_st *cell = nullptr;
    // Searched by file path, so a chart that was left out simply leaves the pointer null.
    for (int i = 0; i < db.cell_count; i++)
      if (db.cells[i] && db.cells[i]->path && path == db.cells[i]->path) cell = db.cells[i];
    EXPECT_EQ(c.added, cell != nullptr);
    if (cell) {
      EXPECT_EQ(c.damaged, (cell->flags & CELL_DAMAGED) != 0);
    }
    int named = 0;
    // The lines for added charts give only the file name, while the damage lines also give the
    // full path, so counting the path counts the damage lines alone.
    for (const std::string &line : g_log) named += line.find(path) != std::string::npos;
    EXPECT_EQ(c.damaged ? 1 : 0, named);
  }
  EXPECT_EQ(1, Lines("CHARTS: cell cut.kap: rows are missing, kept as damaged: " + dir.file("cut.kap") + "\n"));
  EXPECT_EQ(1, Lines("CHARTS: cell US5CUT01.000: damaged or unreadable, left out: " + dir.file("US5CUT01.000") + "\n"));
  // The update check: the good raster chart replaced by a cut copy is marked and named.
  g_log.clear();
  rec.reports.clear();
  std::string good = dir.file("good.kap");
  ASSERT_TRUE(nvtest::WriteFile(good, cases[1].bytes));
  // The file was written moments after the import and could carry the same second; a time ahead of
  // now makes sure it counts as changed.
  SetMtime(good, time(nullptr) + 100);
  ASSERT_EQ(0, CellMgrGetMods(&db, StatusCb, &status));
  area_info_st *cell = Cell("GOOD");
  ASSERT_NE(cell, nullptr);
  EXPECT_NE(0u, cell->flags & CELL_DAMAGED);
  EXPECT_EQ(1, Lines("CHARTS: cell good.kap: rows are missing, kept as damaged: " + good + "\n"));
  S57FreeLoad();
}
