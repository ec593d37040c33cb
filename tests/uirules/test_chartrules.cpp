// The chart manager's list rules without a window: the rows of a package, row texts, sorting with marks, search and its
// beep, package order, the download page's rows by filter and the total size text.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/encdl.h"
#include "charts/grid.h"
#include "support/kapfile.h"
#include "support/testutil.h"
#include "uirules/chartrules.h"

namespace {

// Runs the list rules on real data instead of a window. The fixture writes four small chart files,
// registers them in a cell database and puts two of them in packages; its tests then pass row
// numbers to the ChartList functions and compare the names that come back. Several tests go on
// from the row order an earlier step left, so their steps cannot be swapped freely. The download
// page's rules need no files: a catalogue built in memory feeds the EncList functions.
class ChartRules : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts from a fresh database. The three structures are
  // zeroed before the first assertion because TearDown runs even when SetUp stops early. The tile
  // size, dpi and scale must be in the grid before S57GridScale, and that call comes before the
  // manager gets the grid.
  void SetUp() override {
    memset(&conf, 0, sizeof conf);
    memset(&grid, 0, sizeof grid);
    memset(&db, 0, sizeof db);
    conf.position_format = 1;
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    ASSERT_EQ(S57GridScale(&grid), 0);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
    // name, box, scale, package
    struct Spec {
      const char *name;
      double w, s, e, n;
      int scale;
      // Null leaves the cell without a package.
      const char *pkg;
    } specs[] = {
        {"bravo", -70.0, 41.0, -69.5, 41.5, 40000, "Zulu"},
        {"Alpha", -71.0, 42.0, -70.5, 42.5, 20000, nullptr},
        {"charlie", -69.0, 40.0, -68.5, 40.5, 20000, "alpha pack"},
        {"ALPINE", -72.0, 43.0, -71.5, 43.5, 80000, nullptr},
    };
    // The specs are picked to tell rules apart. Ignoring case, Alpha sorts before ALPINE (h before
    // i), while a byte comparison would put ALPINE first. Alpha and charlie share scale 20000,
    // which gives the sorts a tie.
    for (const Spec &s : specs) {
      std::string path = dir.file(std::string(s.name) + ".kap");
      ASSERT_TRUE(nvtest::WriteFile(path, nvtest::MercatorKap(s.name, s.w, s.s, s.e, s.n, s.scale)));
      ASSERT_EQ(CellMgrAddCell(&db, path.c_str(), 0, nullptr, nullptr, nullptr), 0) << s.name;
      // Adding a cell returns only a status, so its index is looked up by name.
      int i = CellMgrFindCell(&db, s.name, 0);
      ASSERT_GE(i, 0);
      if (s.pkg) {
        ASSERT_EQ(CellMgrPackageAddCell(&db, CellMgrGetCell(&db, i), s.pkg), 0);
      }
    }
    // Rows start in database order, as plain indexes with no mark set.
    for (int i = 0; i < CellMgrGetNumCells(&db); i++) rows.push_back((uint32_t)i);
  }
  void TearDown() override { CellMgrFree(&db); }

  // The buffer starts uninitialised, so a test that expects an empty text also checks that the
  // function writes the terminator.
  std::string Text(uint32_t row, int col) {
    char buf[256];
    ChartListText(&db, &conf, row, col, buf, sizeof buf);
    return buf;
  }
  // Masks the mark off before the lookup. Every row must belong to an existing cell, because the
  // result is dereferenced without a check.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (uint32_t r : rows) out.push_back(CellMgrGetCell(&db, (int)(r & CHARTROW_INDEX))->name);
    return out;
  }

  nvtest::TempDir dir;
  conf_st conf;
  grid_st grid;
  cell_mgr_st db;
  // Sorted and marked in place by the tests: the cell index in the CHARTROW_INDEX bits, a search
  // hit in CHARTROW_MARK.
  std::vector<uint32_t> rows;
};

TEST_F(ChartRules, RowsOfThePackageChoice) {
  // Zulu already holds bravo from SetUp. Adding ALPINE afterwards makes it the newest member,
  // which is why it is listed first below.
  ASSERT_EQ(CellMgrPackageAddCell(&db, CellMgrGetCell(&db, CellMgrFindCell(&db, "ALPINE", 0)), "Zulu"), 0);
  struct Case {
    // 0 is "All" and a negative value is no choice. With a positive choice the package is found by
    // its text: choice 1 with "gone" gives no rows although packages exist.
    int choice;
    const char *package;
    std::vector<std::string> names;
  } cases[] = {
      {0, nullptr, {"bravo", "Alpha", "charlie", "ALPINE"}},  // "All": database order
      {0, "Zulu", {"bravo", "Alpha", "charlie", "ALPINE"}},   // "All" whatever its text
      {1, "alpha pack", {"charlie"}},
      {2, "Zulu", {"ALPINE", "bravo"}},  // member order: the newest first
      {2, "zulu", {"ALPINE", "bravo"}},  // names ignore case
      {1, "gone", {}},
      {1, nullptr, {}},
      {-1, "Zulu", {}},  // nothing chosen
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.choice) + " " + (k.package ? k.package : "(null)"));
    uint32_t stale = 0, *got = &stale;  // an output never read
    int n = -1;
    ASSERT_EQ(ChartListRows(&db, k.choice, k.package, &got, &n), 0);
    // Copied out first, since the array belongs to the caller and is freed at the end of the
    // round.
    rows.assign(got, got + n);
    EXPECT_EQ(Names(), k.names);
    // An empty result must replace the stale address with null. Otherwise free would be handed the
    // address of a local variable.
    EXPECT_EQ(got == nullptr, n == 0);
    free(got);
  }
  uint32_t *got = nullptr;
  int n = 0;
  EXPECT_EQ(ChartListRows(nullptr, 0, nullptr, &got, &n), RC_BAD_ARGUMENT);
  EXPECT_EQ(ChartListRows(&db, 0, nullptr, nullptr, &n), RC_BAD_ARGUMENT);
  // A zeroed manager that was never initialised counts as one with no cells, not as an error.
  cell_mgr_st empty;
  memset(&empty, 0, sizeof empty);
  uint32_t stale = 0;
  got = &stale;
  EXPECT_EQ(ChartListRows(&empty, 0, nullptr, &got, &n), 0);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(ChartRules, RowTextsFollowTheCellsFlags) {
  int i = CellMgrFindCell(&db, "bravo", 0);
  area_info_st *c = CellMgrGetCell(&db, i);
  EXPECT_EQ(Text(i, 0), " bravo");
  EXPECT_EQ(Text(i, 3), "1:40000");
  EXPECT_EQ(Text(i, 5), "BSB");
  EXPECT_EQ(Text(i, 7), "Zulu");
  EXPECT_EQ(Text(CellMgrFindCell(&db, "Alpha", 0), 7), "");
  // Only two parts of the position text are checked, the separator and the degree sign (bytes C2
  // B0 in UTF-8), so the exact number format is left open.
  EXPECT_NE(Text(i, 1).find(" - "), std::string::npos);
  EXPECT_NE(Text(i, 1).find("\xc2\xb0"), std::string::npos);
  struct Case {
    uint32_t flags;
    const char *status;
  } cases[] = {{0, ""}, {CELL_HIDDEN, "Off"}, {CELL_HIDDEN | CELL_FILE_MISSING, "Missing"},
               {CELL_HIDDEN | CELL_FILE_MISSING | CELL_LOAD_FAILED, "Bad Data"}};
  uint32_t saved = c->flags;
  for (const Case &k : cases) {
    // Replaces just the three status bits and keeps the cell's others. The cases pile the bits up
    // to show which wins: load failed over missing, missing over hidden.
    c->flags = (saved & ~(CELL_HIDDEN | CELL_FILE_MISSING | CELL_LOAD_FAILED)) | k.flags;
    EXPECT_EQ(Text(i, 6), k.status) << k.flags;
  }
  c->flags = saved;
  EXPECT_EQ(Text(9999, 0), "");  // no such cell
  EXPECT_EQ(Text(i, 8), "");     // no such column
}

TEST_F(ChartRules, SortingKeepsTiesAndTogglesTheDirection) {
  // Column -1 means no header has been clicked yet.
  list_sort_st st = {-1, 0};
  int desc = 0;
  // A reload before any click sorts by name without recording it.
  EXPECT_EQ(ChartListSortColumn(&st, 0, true, &desc), 0);
  // Still -1, so the click on column 3 below counts as the first one and starts ascending.
  EXPECT_EQ(st.column, -1);
  ASSERT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 0, desc), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "ALPINE", "bravo", "charlie"}));
  // Scale twice: descending; equal scales keep their previous order both ways (stable).
  EXPECT_EQ(ChartListSortColumn(&st, 3, false, &desc), 3);
  EXPECT_EQ(desc, 0);
  ASSERT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 3, desc), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "charlie", "bravo", "ALPINE"}));
  EXPECT_EQ(ChartListSortColumn(&st, 3, false, &desc), 3);
  EXPECT_EQ(desc, 1);
  ASSERT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 3, desc), 0);
  // Simply reversing the ascending result would put charlie before Alpha. The tie keeps its order,
  // so the descending sort has to compare the other way round, not flip the list.
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALPINE", "bravo", "Alpha", "charlie"}));
  // Another column starts ascending; a kept sort re-applies it.
  EXPECT_EQ(ChartListSortColumn(&st, 0, false, &desc), 0);
  EXPECT_EQ(desc, 0);
  // With the keep argument true the passed column 5 is ignored and the recorded column 0 comes
  // back.
  EXPECT_EQ(ChartListSortColumn(&st, 5, true, &desc), 0);
  // Packages: cells without one first ascending, last descending.
  ASSERT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 7, 0), 0);
  // The rows were last ordered ALPINE, bravo, Alpha, charlie. ALPINE and Alpha have no package and
  // keep that order, then "alpha pack" precedes "Zulu".
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALPINE", "Alpha", "charlie", "bravo"}));
  ASSERT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 7, 1), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"bravo", "charlie", "ALPINE", "Alpha"}));
  // Format and Status have no comparison: the rows stay.
  std::vector<std::string> before = Names();
  // 1 means the column cannot be sorted, as distinct from 0 for sorted rows.
  EXPECT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 5, 0), 1);
  EXPECT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 6, 1), 1);
  EXPECT_EQ(Names(), before);
  // Marks travel with their rows.
  rows[0] |= CHARTROW_MARK;
  // The mark shares a word with the index, so the sort has to mask it off to find the cell and
  // still move the whole word.
  ASSERT_EQ(ChartListSortRows(&db, rows.data(), (int)rows.size(), 0, 0), 0);
  EXPECT_EQ(Names()[2], "bravo");
  EXPECT_TRUE(rows[2] & CHARTROW_MARK);
}

TEST_F(ChartRules, SearchMarksMatchesIgnoringCaseAndBeepsOnlyWhenTypingPastThem) {
  int first = 0;
  // The rows are bravo, Alpha, charlie, ALPINE here, so the two hits are rows 1 and 3 and the
  // first hit is 1.
  EXPECT_EQ(ChartListSearch(&db, rows.data(), (int)rows.size(), 0, "alp", &first), 2);
  EXPECT_EQ(Names()[first], "Alpha");
  int marked = 0;
  for (uint32_t r : rows) marked += (r & CHARTROW_MARK) != 0;
  EXPECT_EQ(marked, 2);
  // Titles: a cell without one is searched by its name.
  EXPECT_EQ(ChartListSearch(&db, rows.data(), (int)rows.size(), 1, "CHAR", &first), 1);
  // An empty text clears every mark.
  EXPECT_EQ(ChartListSearch(&db, rows.data(), (int)rows.size(), 0, "", &first), 0);
  // With no hits there is no first row, and -1 says so.
  EXPECT_EQ(first, -1);
  for (uint32_t r : rows) EXPECT_FALSE(r & CHARTROW_MARK);
  // A row without a cell is left alone.
  std::vector<uint32_t> odd = {9999 | CHARTROW_MARK};
  EXPECT_EQ(ChartListSearch(&db, odd.data(), 1, 0, "", &first), 0);
  EXPECT_TRUE(odd[0] & CHARTROW_MARK);
  struct Beep {
    int matches;
    // The text length now and before the edit. Going from 3 to 4 characters without a match beeps;
    // deleting back from 4 to 3, or an unchanged length, stays quiet.
    size_t len, prev;
    bool want;
  } beeps[] = {{0, 4, 3, true}, {0, 3, 4, false}, {1, 4, 3, false}, {0, 0, 0, false}, {0, 3, 3, false}};
  for (const Beep &b : beeps) EXPECT_EQ(ChartListSearchBeeps(b.matches, b.len, b.prev), b.want) << b.len;
}

TEST_F(ChartRules, PackagesAreOrderedByNameIgnoringCaseAndCellsCentreOnTheirLabelOrBox) {
  int n = 0;
  // Returns indexes into db.packages in display order, in an array the caller frees. A byte
  // comparison would put "Zulu" first, because capitals precede small letters.
  int32_t *order = ChartListPackageOrder(&db, &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(db.packages[order[0]]->name, "alpha pack");
  EXPECT_STREQ(db.packages[order[1]]->name, "Zulu");
  free(order);
  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  // West, south, east, north: the centre is (10 + 12) / 2 = 11 and (20 + 24) / 2 = 22.
  cell.env = {10, 20, 12, 24};
  double lon, lat;
  ChartListCellCentre(&cell, &lon, &lat);
  EXPECT_DOUBLE_EQ(lon, 11);
  EXPECT_DOUBLE_EQ(lat, 22);
  cell.label_x = 10.5;  // one coordinate 0: the box still
  ChartListCellCentre(&cell, &lon, &lat);
  EXPECT_DOUBLE_EQ(lon, 11);
  // Both label coordinates are now nonzero, so the label replaces the box centre.
  cell.label_y = 23;
  ChartListCellCentre(&cell, &lon, &lat);
  EXPECT_DOUBLE_EQ(lon, 10.5);
  EXPECT_DOUBLE_EQ(lat, 23);
}

// A catalogue made in memory: a loaded list over the entries it owns.
struct Catalogue {
  enc_list_st list;
  // Owns the entries; the list only borrows this vector's storage.
  std::vector<enc_entry_st *> entries;
  Catalogue() { memset(&list, 0, sizeof list); }
  ~Catalogue() {
    for (enc_entry_st *e : entries) {
      // Releases what the entry holds; the entry itself came from calloc and is freed separately.
      ENCDescFree(e);
      free(e);
    }
  }
  // Returns a pointer that stays valid through later adds, because the vector stores pointers and
  // not the entries themselves.
  enc_entry_st *Add(const char *name, uint32_t flags, gt_envelope_st box, int32_t size = 1000) {
    enc_entry_st *e = (enc_entry_st *)calloc(1, sizeof *e);
    e->name = misc_strdup(name);
    e->flags = flags;
    e->size = size;
    e->box_count = 1;
    e->boxes[0] = box;
    // Not linked to a cell or package. The 0 left by calloc would be a valid index.
    e->cell = e->package = -1;
    entries.push_back(e);
    // Set again after each add, since push_back may move the vector's storage.
    list.entries = entries.data();
    list.count = (int)entries.size();
    list.flags = ENC_LIST_LOADED;
    return e;
  }
};

std::vector<std::string> EntryNames(enc_entry_st **rows, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(rows[i]->name);
  return out;
}

TEST(EncListRules, RowsByFilterLeaveOutCancelledChartsThatAreNotInstalled) {
  Catalogue cat;
  cat.Add("NEAR", 0, {-1, -1, 1, 1});
  cat.Add("FAR", 0, {50, 50, 51, 51});
  cat.Add("GONE", ENC_WITHDRAWN, {-1, -1, 1, 1});
  cat.Add("TOUCH", 0, {1, 1, 2, 2});
  enc_entry_st **rows = nullptr;
  int n = 0;
  ASSERT_EQ(EncListCollect(&cat.list, nullptr, ENCFILTER_ALL, nullptr, &rows, &n), 0);
  EXPECT_EQ(EntryNames(rows, n), (std::vector<std::string>{"NEAR", "FAR", "TOUCH"}));
  // Only the array is the caller's; the entries stay with the catalogue.
  free(rows);
  // No area chosen yet: the all-zero box, so only boxes around latitude 0, longitude 0.
  ASSERT_EQ(EncListCollect(&cat.list, nullptr, ENCFILTER_AREA, nullptr, &rows, &n), 0);
  // TOUCH starts at 1, 1 and so does not reach the point 0, 0.
  EXPECT_EQ(EntryNames(rows, n), (std::vector<std::string>{"NEAR"}));
  free(rows);
  gt_envelope_st edge = {0.5, 0.5, 1, 1};  // touches TOUCH at its corner
  ASSERT_EQ(EncListCollect(&cat.list, nullptr, ENCFILTER_AREA, &edge, &rows, &n), 0);
  EXPECT_EQ(EntryNames(rows, n), (std::vector<std::string>{"NEAR", "TOUCH"}));
  free(rows);
  gt_envelope_st none = {100, 10, 101, 11};
  ASSERT_EQ(EncListCollect(&cat.list, nullptr, ENCFILTER_AREA, &none, &rows, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rows, nullptr);
  cat.list.flags = 0;
  // Without the loaded flag the entries are not listed at all, even though they are still there.
  EXPECT_EQ(EncListCollect(&cat.list, nullptr, ENCFILTER_ALL, nullptr, &rows, &n), -12);
}

TEST(EncListRules, TextsColoursAndStatusOrder) {
  Catalogue cat;
  enc_entry_st *a = cat.Add("NOTINST", 0, {0, 0, 1, 1}, 0);
  enc_entry_st *b = cat.Add("CURRENT", ENC_INSTALLED | ENC_CURRENT, {0, 0, 1, 1}, 2048);
  enc_entry_st *c = cat.Add("OLD", ENC_INSTALLED | ENC_OUTDATED, {0, 0, 1, 1});
  // Carries the current flag as well, to show that a withdrawn chart is reported as canceled all
  // the same.
  enc_entry_st *d = cat.Add("CANCEL", ENC_INSTALLED | ENC_WITHDRAWN | ENC_CURRENT, {0, 0, 1, 1});
  char buf[160];
  struct Case {
    enc_entry_st *e;
    int col;
    const char *want;
  } cases[] = {{a, 0, " NOTINST"}, {a, 1, ""},        {a, 2, "NOTINST"},         {a, 3, ""},
               {a, 4, ""},         {b, 4, "2 Kb"},    {a, 5, "Not Installed"},   {b, 5, "Current"},
               {c, 5, "Out Of Date"}, {d, 5, "Canceled"}, {a, 6, ""}};
  for (const Case &k : cases) {
    EncListText(k.e, nullptr, k.col, buf, sizeof buf);
    EXPECT_STREQ(buf, k.want) << k.e->name << " " << k.col;
  }
  // The scale was 0 until now, which shows as an empty text, as for the first entry above.
  b->scale = 20000;
  EncListText(b, nullptr, 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "1:20000");
  // 0 is not installed, 2 is installed and current, 1 is installed but out of date or withdrawn.
  EXPECT_EQ(EncListColour(a), 0);
  EXPECT_EQ(EncListColour(b), 2);
  EXPECT_EQ(EncListColour(c), 1);
  EXPECT_EQ(EncListColour(d), 1);
  enc_entry_st *rows[] = {d, c, b, a};
  ASSERT_EQ(EncListSortRows(rows, 4, 5, 0), 0);
  // Ordered by state, not by the shown words: alphabetically "Canceled" would come first.
  EXPECT_EQ(EntryNames(rows, 4), (std::vector<std::string>{"NOTINST", "CURRENT", "OLD", "CANCEL"}));
  ASSERT_EQ(EncListSortRows(rows, 4, 5, 1), 0);
  EXPECT_EQ(EntryNames(rows, 4), (std::vector<std::string>{"CANCEL", "OLD", "CURRENT", "NOTINST"}));
  EXPECT_EQ(EncListSortRows(rows, 4, 6, 0), 1);
}

TEST(EncListRules, TotalSizeText) {
  struct Case {
    // In bytes. Up to 1024 whole Kb the text is in Kb: 1049599 / 1024 cuts to 1024, while 1049600
    // is 1025 Kb and turns to Mb. Up to 10240 Kb there is one decimal; 10486784 is 10241 Kb and
    // drops it. A 32-bit sum would turn 5 GiB into 1024 Mb.
    uint64_t sum;
    // No selection gives an empty text whatever the sum, and one chart of unknown size makes the
    // whole total unknown.
    int unknown, selected;
    const char *want;
  } cases[] = {
      {5000, 0, 0, ""},
      {5000, 1, 1, "unknown"},
      {1049599, 0, 1, "1024 Kb"},
      {1049600, 0, 1, "1.0 Mb"},
      {10486783, 0, 1, "10.0 Mb"},
      {10486784, 0, 1, "10 Mb"},
      {5ull << 30, 0, 1, "5120 Mb"},  // past 4 GiB: no wrap
  };
  char buf[64];
  for (const Case &c : cases) {
    EncTotalText(c.sum, c.unknown, c.selected, buf, sizeof buf);
    EXPECT_STREQ(buf, c.want) << c.sum;
  }
}

}  // namespace
