// Tests of the chart database: adding, replacing, finding and deleting cells, packages, image charts, the spatial index, reference counts and release passes.
#include <cairo.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/log.h"
#include "charts/cellmgr.h"
#include "base/conf.h"
#include "s57/navaid.h"
#include "s57/s57cell.h"
#include "s57/s57draw.h"
#include "s57/s57query.h"
#include "s57/txtcell.h"
#include "support/testutil.h"

namespace {

// A raster chart the reader can describe: Mercator, four reference points and a polygon over
// the box, and enough bytes after the header's end mark. Rows are not needed to describe it.
std::string KapText(const std::string &title, double west, double south, double east, double north) {
  // Latitude comes before longitude in the REF and PLY lines, and the corners run clockwise from
  // the north-west. With the default box, pixel 0,0 is 51,10 and pixel 100,100 is 50,11.
  char buf[2048];
  snprintf(buf, sizeof buf,
           "VER/3.0\r\n"
           "BSB/NA=%s,NU=1\r\n"
           "    RA=100,100,DU=254\r\n"
           "KNP/SC=50000,GD=WGS84,PR=MERCATOR,PP=0,PI=UNKNOWN,SK=0.0,UN=METERS,SD=MLLW\r\n"
           "IFM/3\r\n"
           "RGB/1,255,255,255\r\n"
           "REF/1,0,0,%.6f,%.6f\r\n"
           "REF/2,100,0,%.6f,%.6f\r\n"
           "REF/3,100,100,%.6f,%.6f\r\n"
           "REF/4,0,100,%.6f,%.6f\r\n"
           "PLY/1,%.6f,%.6f\r\n"
           "PLY/2,%.6f,%.6f\r\n"
           "PLY/3,%.6f,%.6f\r\n"
           "PLY/4,%.6f,%.6f\r\n",
           title.c_str(), north, west, north, east, south, east, south, west, north, west, north, east, south,
           east, south, west);
  std::string s = buf;
  // The explicit length keeps the zero byte in the middle, which would otherwise end the string.
  s += std::string("\x1a\x00\x03", 3);
  s += std::string(32, '\0');
  return s;
}

// The tests work on real files: Kap writes a chart to the temporary folder, Add passes it through
// the reader, and Find looks the record up again by name.
class CellMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The release test counts on this value: unreferenced data outlives two passes and goes in the
    // third.
    conf.cell_keep_passes = 2;
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    grid.ref_lat = 45;
    // Called once the fields above are set, because it works from them.
    S57GridScale(&grid);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
  }
  void TearDown() override { CellMgrFree(&db); }

  // Using a file name again rewrites the chart on disk, which is how the tests offer a newer
  // edition of the same chart.
  std::string Kap(const std::string &file, const std::string &title = "Chart", double west = 10, double south = 50,
                  double east = 11, double north = 51) {
    std::string p = dir.file(file);
    EXPECT_TRUE(nvtest::WriteFile(p, KapText(title, west, south, east, north)));
    return p;
  }
  // Without the replace bit in mode, a name that is already in the table is refused with -16.
  int Add(const std::string &path, int mode = 0, const cell_add_st *add = nullptr) {
    return CellMgrAddCell(&db, path.c_str(), mode, add, nullptr, nullptr);
  }
  // Gives null when the name is not found, because the negative result of the lookup is not a
  // valid index.
  area_info_st *Find(const char *name, uint32_t mask = 0) {
    return CellMgrGetCell(&db, CellMgrFindCell(&db, name, mask));
  }

  nvtest::TempDir dir;
  conf_st conf = {};
  grid_st grid = {};
  cell_mgr_st db = {};
};

int CountTreeItems(db_item_st *item, void *user) {
  (void)item;
  // Counts the items the search reports. Returning 0 lets the search go on, which the tests that
  // expect two items depend on.
  ++*(int *)user;
  return 0;
}

TEST_F(CellMgrTest, InitHoldsTheWorldMapAndBuildsTheSpatialIndex) {
  // The world map is kept apart from the cell table, which is why the number of cells below is
  // still 0.
  ASSERT_EQ(db.builtin_count, 1);
  area_info_st *world = &db.builtin[0];
  EXPECT_STREQ(world->name, "WORLD01");
  EXPECT_EQ(world->flags & CELL_TYPE_MASK, CELL_TYPE_TEXT);
  EXPECT_EQ(world->scale, 200000000);
  EXPECT_EQ(world->db, nullptr);
  ASSERT_NE(db.qtree, nullptr);
  int items = 0;
  // The order is west, south, east, north, so this envelope covers the whole world.
  gt_envelope_st all = {-180, -90, 180, 90};
  dbFindEnvelope(db.qtree, &all, CountTreeItems, &items);
  EXPECT_GE(items, 1);

  // A standing index is not replaced; it has to be freed first. Freeing it twice gives -12.
  EXPECT_EQ(CellMgrRebuildDb(&db), -16);
  EXPECT_EQ(CellMgrFreeDb(&db), 0);
  EXPECT_EQ(CellMgrFreeDb(&db), -12);
  EXPECT_EQ(CellMgrRebuildDb(&db), 0);

  EXPECT_EQ(CellMgrGetNumCells(&db), 0);
  EXPECT_EQ(CellMgrGetNumCells(nullptr), -1);
  EXPECT_EQ(CellMgrGetCell(&db, 0), nullptr);
  EXPECT_EQ(CellMgrGetCell(&db, -1), nullptr);
  // Cleared so that the refused call sees a defined struct. The init fails on the null argument,
  // so there is nothing to free afterwards.
  cell_mgr_st other = {};
  EXPECT_EQ(CellMgrInit(&other, nullptr, &grid), -1);
  EXPECT_EQ(CellMgrInit(nullptr, &conf, &grid), -1);
}

TEST_F(CellMgrTest, AddedChartKeepsOnlyItsDescription) {
  ASSERT_EQ(Add(Kap("US5CA01M.kap", "Bay Approach")), 0);
  ASSERT_EQ(CellMgrGetNumCells(&db), 1);
  area_info_st *c = CellMgrGetCell(&db, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->name, "US5CA01M");
  EXPECT_STREQ(c->title, "Bay Approach");
  EXPECT_EQ(c->flags & CELL_TYPE_MASK, CELL_TYPE_BSB);
  EXPECT_TRUE(c->flags & CELL_COVER_KNOWN);
  EXPECT_EQ(c->env_count, 1);
  // The corners pass through text with six decimals and the reader's own arithmetic, hence the
  // tolerance.
  EXPECT_NEAR(c->env.minx, 10, 1e-6);
  EXPECT_NEAR(c->env.maxy, 51, 1e-6);
  // Adding a chart reads the file for its description and lets the reader's data go again; it is
  // not kept in the record.
  EXPECT_EQ(c->bsb, nullptr);
  EXPECT_EQ(c->trans_epoch, 0u);
  EXPECT_EQ(c->index, 0);
  EXPECT_EQ(c->db, &db);
  EXPECT_NE(c->file_time, 0u);
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  // The spatial index is the caller's to rebuild.
  CellMgrFreeDb(&db);
  ASSERT_EQ(CellMgrRebuildDb(&db), 0);
  int items = 0;
  // A small box inside the chart's area of 10 to 11 east and 50 to 51 north.
  gt_envelope_st box = {10.2, 50.2, 10.3, 50.3};
  dbFindEnvelope(db.qtree, &box, CountTreeItems, &items);
  EXPECT_GE(items, 2);  // the world map and the chart
}

TEST_F(CellMgrTest, NamesAreFoundInAnyLetterCase) {
  ASSERT_EQ(Add(Kap("Us5Ca01m.kap")), 0);
  ASSERT_EQ(Add(Kap("abc123.kap")), 0);
  struct {
    const char *name;
    int index;
  } cases[] = {{"Us5Ca01m", 0}, {"US5CA01M", 0}, {"us5ca01m", 0}, {"uS5cA01M", 0},
               {"ABC123", 1},   {"abc123", 1},   {"AbC123", 1},   {"abc12", -12}};
  // The last row checks that a mere beginning of a name does not match.
  for (auto &k : cases) EXPECT_EQ(CellMgrFindCell(&db, k.name, 0), k.index) << k.name;
  EXPECT_EQ(CellMgrNameHash("US5CA01M"), CellMgrNameHash("us5ca01m"));
  // A case variant of an existing name is the same chart.
  EXPECT_EQ(Add(Kap("ABC123.KAP")), -16);
  // Type masks: the raster chart is found with 0x4 and with no type, not as a vector cell.
  EXPECT_EQ(CellMgrFindCell(&db, "abc123", CELL_TYPE_BSB), 1);
  // A type that does not fit gives the same -12 as an unknown name.
  EXPECT_EQ(CellMgrFindCell(&db, "abc123", CELL_TYPE_S57), -12);
  EXPECT_EQ(CellMgrFindCell(&db, nullptr, 0), -1);
}

TEST_F(CellMgrTest, ReplacingKeepsSlotAndPackage) {
  cell_add_st add = {"Bay Pack", "Offered title", 77};
  // Takes slot 0, so that the chart under test sits in slot 1 and keeping its slot can be told
  // from landing in the first one.
  ASSERT_EQ(Add(Kap("first.kap"), 0, nullptr), 0);
  ASSERT_EQ(Add(Kap("chart1.kap", "Old"), 0, &add), 0);
  area_info_st *old = Find("chart1");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->index, 1);
  EXPECT_STREQ(old->package_name, "Bay Pack");
  EXPECT_EQ(old->issue_date, 77u);
  // A raster chart's title is its own unless it has none from the file: here the offered one.
  EXPECT_STREQ(old->title, "Offered title");

  EXPECT_EQ(Add(dir.file("chart1.kap")), -16);
  // The file is rewritten first and then added without any offered data, so the title must come
  // from the file and the package from the old record.
  Kap("chart1.kap", "New");
  ASSERT_EQ(Add(dir.file("chart1.kap"), CELLMGR_ADD_REPLACE), 0);
  EXPECT_EQ(CellMgrGetNumCells(&db), 2);
  area_info_st *now = CellMgrGetCell(&db, 1);
  ASSERT_NE(now, nullptr);
  EXPECT_STREQ(now->title, "New");
  EXPECT_EQ(now->index, 1);
  EXPECT_STREQ(now->package_name, "Bay Pack");
  EXPECT_EQ(Find("CHART1"), now);
  int *cells = nullptr, count = 0;
  // The array belongs to the caller. A count of 1 shows that the new record took over the old
  // one's membership and did not add a second entry.
  ASSERT_EQ(CellMgrPackageGetCells(&db, "bay pack", &cells, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(cells[0], 1);
  free(cells);
  EXPECT_EQ(db.deleted, nullptr);  // the unreferenced old record was freed
}

TEST_F(CellMgrTest, ReplacingAHeldCellDefersItsRelease) {
  ASSERT_EQ(Add(Kap("held.kap", "Old")), 0);
  area_info_st *old = Find("held");
  // The reference stands for a user of the old record, who must be able to go on reading it after
  // the replacement.
  ASSERT_EQ(CellInfoRefUp(old), 0);
  ASSERT_EQ(Add(Kap("held.kap", "New"), CELLMGR_ADD_REPLACE), 0);
  area_info_st *now = Find("held");
  ASSERT_NE(now, old);
  EXPECT_EQ(db.deleted, old);
  // The slot now belongs to the new record, so the old one no longer has an index.
  EXPECT_EQ(old->index, -1);
  EXPECT_STREQ(old->title, "Old");  // still readable for its holder
  // The call succeeds without freeing anything, because the only record on the list is still
  // referenced.
  EXPECT_EQ(CellMgrFreeCells(&db), 0);
  EXPECT_EQ(db.deleted, old);
  // With the last reference gone the next FreeCells releases the record, so the pointer must not
  // be used after that.
  ASSERT_EQ(CellInfoRefDown(old), 0);
  EXPECT_EQ(CellMgrFreeCells(&db), 0);
  EXPECT_EQ(db.deleted, nullptr);
  // The reference had also put the old record on the loaded list; freeing it has to take it off
  // there too.
  EXPECT_EQ(db.loaded, nullptr);
}

TEST_F(CellMgrTest, FailedReadsMarkTheCellToReplace) {
  ASSERT_EQ(Add(Kap("mark1.kap")), 0);
  ASSERT_EQ(Add(Kap("mark2.kap")), 0);
  // A vector file of the same name matches the raster chart; the vector reader cannot read it.
  std::string vec = dir.file("MARK1.000");
  ASSERT_TRUE(nvtest::WriteFile(vec, "not a cell"));
  EXPECT_EQ(Add(vec), -16);
  // The stem MARK1 matches mark1, so this asks to replace the raster chart with a file that cannot
  // be read. The attempt fails, and the old record stays and is marked.
  int rc = Add(vec, CELLMGR_ADD_REPLACE | CELLMGR_ADD_MARK);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -9);
  area_info_st *c = Find("mark1");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->flags & (CELL_HIDDEN | CELL_LOAD_FAILED), CELL_HIDDEN | CELL_LOAD_FAILED);
  EXPECT_FALSE(c->flags & CELL_FILE_MISSING);

  // A missing file marks the chart missing; without the mark bit nothing changes.
  std::string gone = dir.file("mark2.kap");
  // Removes the file behind a chart that is in the table, so the later add fails to open it and
  // gives -18.
  ASSERT_EQ(unlink(gone.c_str()), 0);
  EXPECT_EQ(Add(gone, CELLMGR_ADD_REPLACE), -18);
  EXPECT_FALSE(Find("mark2")->flags & CELL_HIDDEN);
  EXPECT_EQ(Add(gone, CELLMGR_ADD_REPLACE | CELLMGR_ADD_MARK), -18);
  EXPECT_EQ(Find("mark2")->flags & (CELL_HIDDEN | CELL_FILE_MISSING), CELL_HIDDEN | CELL_FILE_MISSING);
  // Neither failed replacement may cost a record or add one.
  EXPECT_EQ(CellMgrGetNumCells(&db), 2);

  // Files that cannot be named are refused before anything is read.
  EXPECT_EQ(Add(dir.file("readme.txt")), -17);
  EXPECT_EQ(CellMgrAddCell(&db, nullptr, 0, nullptr, nullptr, nullptr), -1);
}

TEST_F(CellMgrTest, KnownPoorCellsAreHiddenOnlyWhenVector) {
  area_info_st c = {};
  struct {
    const char *name;
    uint32_t type;
    int poor;
  } cases[] = {{"US3DE01M", CELL_TYPE_S57, 1}, {"us3de01m", CELL_TYPE_S57, 1}, {"XUS3De01", 0, 1},
               {"US3DE01M", CELL_TYPE_BSB, 0}, {"US3DE02M", CELL_TYPE_S57, 0}};
  // The match ignores case and may start inside the name, as XUS3De01 shows. A cell with no type
  // bits counts as vector; one with the raster type does not.
  for (auto &k : cases) {
    strcpy(c.name, k.name);
    c.flags = k.type;
    EXPECT_EQ(auxCellMgrKnownPoorCell(&c), k.poor) << k.name;
  }
  EXPECT_EQ(auxCellMgrKnownPoorCell(nullptr), -1);
  // The same rule seen through a real add: a raster chart with a listed name stays visible.
  ASSERT_EQ(Add(Kap("US3DE01M.kap")), 0);
  EXPECT_FALSE(Find("US3DE01M")->flags & CELL_HIDDEN);
}

TEST_F(CellMgrTest, DeletingLeavesGapsUntilCompaction) {
  cell_add_st pack = {"P", nullptr, 0};
  for (const char *n : {"d0.kap", "d1.kap", "d2.kap", "d3.kap"}) ASSERT_EQ(Add(Kap(n), 0, &pack), 0);
  area_info_st *d1 = Find("d1"), *d2 = Find("d2");
  // Of the two cells to be deleted only this one is held. The other is freed at once, so its
  // pointer is not used after the delete, while this one moves to the deleted list.
  ASSERT_EQ(CellInfoRefUp(d2), 0);
  ASSERT_EQ(CellMgrDeleteCell(&db, d1), 0);
  ASSERT_EQ(CellMgrDeleteCell(&db, d2), 0);
  EXPECT_EQ(CellMgrGetCell(&db, 1), nullptr);
  EXPECT_EQ(CellMgrGetCell(&db, 2), nullptr);
  EXPECT_EQ(CellMgrFindCell(&db, "d1", 0), -12);
  EXPECT_EQ(CellMgrFindCell(&db, "d2", 0), -12);
  EXPECT_EQ(db.deleted, d2);
  EXPECT_EQ(d2->package, nullptr);
  // The count is the number of slots, gaps included, so loops over the table have to expect null
  // entries.
  EXPECT_EQ(CellMgrGetNumCells(&db), 4);

  ASSERT_EQ(CellMgrCompact(&db), 0);
  ASSERT_EQ(CellMgrGetNumCells(&db), 2);
  EXPECT_STREQ(CellMgrGetCell(&db, 0)->name, "d0");
  EXPECT_STREQ(CellMgrGetCell(&db, 1)->name, "d3");
  // Compaction moves d3 from slot 3 to slot 1, so its own index, the lookup by name and the
  // package's list must all follow.
  EXPECT_EQ(CellMgrGetCell(&db, 1)->index, 1);
  EXPECT_EQ(CellMgrFindCell(&db, "D3", 0), 1);
  int *cells = nullptr, count = 0;
  ASSERT_EQ(CellMgrPackageGetCells(&db, "p", &cells, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(cells[0], 1);  // most recently added first
  EXPECT_EQ(cells[1], 0);
  free(cells);

  ASSERT_EQ(CellInfoRefDown(d2), 0);
  ASSERT_EQ(CellMgrFreeCells(&db), 0);
  EXPECT_EQ(db.deleted, nullptr);
  EXPECT_EQ(CellMgrDeleteCell(&db, nullptr), -1);
}

TEST_F(CellMgrTest, DeletingRemovesTheConvertedCopy) {
  ASSERT_EQ(Add(Kap("conv.kap")), 0);
  area_info_st *c = Find("conv");
  std::string copy = dir.file("conv-copy.kap");
  ASSERT_TRUE(nvtest::WriteFile(copy, "copy"));
  // A heap copy, since the record owns this string. Path and flag are set together, as for a cell
  // whose converted copy the database made.
  c->conv_path = strdup(copy.c_str());
  c->flags |= CELL_CONVERTED;
  ASSERT_EQ(CellMgrDeleteCell(&db, c), 0);
  EXPECT_FALSE(nvtest::FileExists(copy));
}

TEST_F(CellMgrTest, PackagesGroupAndFindMembers) {
  // A package whose first member is raster and second vector: members are listed newest first.
  ASSERT_EQ(Add(Kap("pkv.kap")), 0);
  ASSERT_EQ(Add(Kap("pkr.kap")), 0);
  area_info_st *v = Find("pkv"), *r = Find("pkr");
  v->flags = (v->flags & ~CELL_TYPE_MASK) | CELL_TYPE_S57;  // stand in for a vector cell
  // The vector cell is added first, so the raster cell heads the list and the lookups below can
  // tell filtering by type from taking the first member.
  ASSERT_EQ(CellMgrPackageAddCell(&db, v, "Mixed"), 0);
  ASSERT_EQ(CellMgrPackageAddCell(&db, r, "Mixed"), 0);
  int p = CellMgrFindPackage(&db, "MIXED");
  ASSERT_GE(p, 0);
  EXPECT_EQ(CellMgrPackageFind(&db, "mixed"), CellMgrGetPackage(&db, p));
  EXPECT_EQ(CellMgrFindFirstCellPackage(&db, p, CELL_TYPE_S57), v->index);
  EXPECT_EQ(CellMgrFindFirstCellPackage(&db, p, 0), r->index);
  EXPECT_EQ(CellMgrFindFirstCellPackage(&db, p, CELL_TYPE_RSV8), r->index);  // none matches: first member
  EXPECT_EQ(CellMgrFindFirstCellPackage(&db, p + 1, 0), -12);

  int n = 0;
  int *all = CellMgrFindAllCellsPackage(&db, p, &n, 0);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(all[0], r->index);
  EXPECT_EQ(all[1], v->index);
  // The array ends with -1, which the count of 2 leaves out. The caller frees it.
  EXPECT_EQ(all[2], -1);
  free(all);
  int *bsb = CellMgrFindAllCellsPackage(&db, p, &n, CELL_TYPE_BSB);
  ASSERT_NE(bsb, nullptr);
  EXPECT_EQ(n, 1);
  free(bsb);
  // With no matching member the result is null, not an empty array, so there is nothing to free.
  EXPECT_EQ(CellMgrFindAllCellsPackage(&db, p, &n, CELL_TYPE_RSV2), nullptr);

  // Moving a cell to another package; the emptied one goes at compaction.
  ASSERT_EQ(CellMgrPackageAddCell(&db, r, "Other"), 0);
  ASSERT_EQ(CellMgrPackageDeleteCell(&db, v), 0);
  EXPECT_EQ(CellMgrPackageDeleteCell(&db, v), -12);
  EXPECT_EQ(CellMgrGetNumPackages(&db), 2);
  int *cells = nullptr, count = 0;
  // An empty package is no longer found by name although it still fills a slot, which is why the
  // count above is 2.
  EXPECT_EQ(CellMgrPackageGetCells(&db, "Mixed", &cells, &count), -12);
  ASSERT_EQ(CellMgrCompact(&db), 0);
  ASSERT_EQ(CellMgrGetNumPackages(&db), 1);
  EXPECT_STREQ(CellMgrGetPackage(&db, 0)->name, "Other");
  EXPECT_EQ(CellMgrGetPackage(&db, 0)->index, 0);
  EXPECT_EQ(CellMgrFindPackage(&db, "mixed"), -12);
  EXPECT_EQ(CellMgrFindPackage(&db, "OTHER"), 0);
}

// The log hook is a plain function without a user argument, so the lines go through this pointer.
// It must point to a live vector for as long as the hook is set.
std::vector<std::string> *g_log_lines;
void CaptureLog(const char *text) { g_log_lines->push_back(text); }

TEST_F(CellMgrTest, ReferenceCountsNeverGoBelowZero) {
  ASSERT_EQ(Add(Kap("refc.kap")), 0);
  area_info_st *c = Find("refc");
  // Puts the cell on the loaded list without counting a reference, so a release pass can see it.
  EXPECT_EQ(CellInfoRef0(c), 0);
  EXPECT_EQ(db.loaded, c);
  EXPECT_EQ(c->ref_count, 0);
  EXPECT_EQ(CellInfoRefUp(c), 0);
  EXPECT_EQ(CellInfoRefUp(c), 0);
  EXPECT_EQ(c->ref_count, 2);
  EXPECT_EQ(c->loaded.next, nullptr);  // on the loaded list once

  std::vector<std::string> lines;
  g_log_lines = &lines;
  // The mask is opened for debug messages so that the warning reaches the hook, and is restored
  // afterwards for the other tests.
  int old_mask = rc_log_set_mask(RC_LOG_DEBUG);
  rc_log_set_fun(CaptureLog);
  // Three releases for two references: the third leaves the count at 0 and writes the one line
  // checked below.
  EXPECT_EQ(CellInfoRefDown(c), 0);
  EXPECT_EQ(CellInfoRefDown(c), 0);
  EXPECT_EQ(CellInfoRefDown(c), 0);
  rc_log_set_fun(nullptr);
  rc_log_set_mask(old_mask);
  EXPECT_EQ(c->ref_count, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "CHARTS: cell refc: info refcount going below 0\n");

  // Built-in cells have no database.
  EXPECT_EQ(CellInfoRefUp(&db.builtin[0]), -1);
  EXPECT_EQ(CellInfoRefDown(&db.builtin[0]), -1);
  EXPECT_EQ(CellInfoRefUp(nullptr), -1);
  // A text cell inside a database takes no reference.
  area_info_st text = {};
  text.db = &db;
  text.flags = CELL_TYPE_TEXT;
  EXPECT_EQ(CellInfoRefUp(&text), 0);
  EXPECT_EQ(text.ref_count, 0);
  EXPECT_EQ(text.loaded.prev_link, nullptr);
}

TEST_F(CellMgrTest, ReleasePassesDropDataByAge) {
  ASSERT_EQ(Add(Kap("age.kap")), 0);
  ASSERT_EQ(Add(Kap("keep.kap")), 0);
  area_info_st *c = Find("age"), *k = Find("keep");
  // Allocated on the heap because the release pass disposes of it. Together with trans_epoch it
  // shows whether the pass dropped the loaded data.
  c->s57 = (area_st *)calloc(1, sizeof(area_st));  // loaded data to watch
  c->trans_epoch = 5;
  k->s57 = (area_st *)calloc(1, sizeof(area_st));
  ASSERT_EQ(CellInfoRefUp(c), 0);
  ASSERT_EQ(CellInfoRefUp(k), 0);
  ASSERT_EQ(CellMgrReleaseCells(&db, 0), 0);  // pass p: both seen referenced
  int p = db.release_pass;
  // A pass stamps each cell it sees referenced with its own number, and the age is counted from
  // that stamp.
  EXPECT_EQ(c->release_stamp, p);
  ASSERT_EQ(CellInfoRefDown(c), 0);
  ASSERT_EQ(CellMgrReleaseCells(&db, 0), 0);  // p + 1
  ASSERT_EQ(CellMgrReleaseCells(&db, 0), 0);  // p + 2
  EXPECT_NE(c->s57, nullptr);
  EXPECT_EQ(db.release_pass, p + 2);
  // With two passes to keep, the data stamped at p is still there at p + 2, where the age is 2,
  // and goes at p + 3, where it is 3.
  ASSERT_EQ(CellMgrReleaseCells(&db, 0), 0);  // p + 3 drops it
  EXPECT_EQ(c->s57, nullptr);
  EXPECT_EQ(c->trans_epoch, 0u);
  // A null back link means that the cell is off the loaded list.
  EXPECT_EQ(c->loaded.prev_link, nullptr);
  EXPECT_NE(k->s57, nullptr);  // still held
  // The held cell was stamped again in each pass, so its age never grows while somebody holds it.
  EXPECT_EQ(k->release_stamp, p + 3);

  ASSERT_EQ(CellInfoRefDown(k), 0);
  // The second argument skips the age test, so data without a reference goes in the first pass.
  ASSERT_EQ(CellMgrReleaseCells(&db, 1), 0);  // all: dropped at once
  EXPECT_EQ(k->s57, nullptr);
  EXPECT_EQ(db.loaded, nullptr);

  cell_mgr_st bare = {};
  EXPECT_EQ(CellMgrReleaseCells(&bare, 0), -1);
}

// ---- Image charts ----

class CellMgrImageTest : public CellMgrTest {
 protected:
  // A 20 x 10 PNG with three reference points in the XML file beside it.
  std::string Picture(const std::string &stem) {
    // The XML file shares the picture's stem, which is how it is found. Its points map pixels 0 to
    // 20 across to longitudes 5.0 to 5.2.
    std::string png = dir.file(stem + ".png");
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
    EXPECT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    EXPECT_TRUE(nvtest::WriteFile(dir.file(stem + ".xml"),
                                  "<ref><refp x=\"0\" y=\"0\" lon=\"5.0\" lat=\"50.1\"/>"
                                  "<refp x=\"20\" y=\"0\" lon=\"5.2\" lat=\"50.1\"/>"
                                  "<refp x=\"20\" y=\"10\" lon=\"5.2\" lat=\"50.0\"/></ref>"));
    return png;
  }
  int AddImage(const std::string &path, int *index = nullptr, cairo_surface_t *surface = nullptr) {
    return CellMgrAddImage(&db, path.c_str(), nullptr, nullptr, index, surface);
  }
};

TEST_F(CellMgrImageTest, AddingAndReplacingImages) {
  std::string a = Picture("a"), b = Picture("b");
  // Neither value is a possible index, so the checks below show that the calls really wrote one.
  int ia = -5, ib = -5;
  ASSERT_EQ(AddImage(a, &ia), 0);
  ASSERT_EQ(AddImage(b, &ib), 0);
  EXPECT_EQ(ia, 0);
  EXPECT_EQ(ib, 1);
  ASSERT_EQ(CellMgrGetNumImages(&db), 2);
  img_info_st *first = CellMgrGetImage(&db, 0);
  EXPECT_EQ(db.current_image, first);  // the first image became current
  EXPECT_EQ(first->ref_count, 3);
  EXPECT_EQ(first->width, 20);
  EXPECT_EQ(first->surface, nullptr);
  EXPECT_EQ(first->db, &db);
  EXPECT_NEAR(first->box.minx, 5.0, 1e-6);

  // Given reference points replace the reference file's.
  img_ref_st refs[3] = {{6.0, 51.1, 0, 0}, {6.2, 51.1, 20, 0}, {6.2, 51.0, 20, 10}};
  img_ref_list_st list = {refs, 3};
  // Set by hand to follow who owns the file through the replacement.
  first->flags |= IMG_FILE_OWNED;
  int ir = -5;
  // No replace bit exists here: adding a path that is already in the table replaces that image in
  // its slot.
  ASSERT_EQ(CellMgrAddImage(&db, a.c_str(), &list, nullptr, &ir, nullptr), 0);
  EXPECT_EQ(ir, 0);
  img_info_st *now = CellMgrGetImage(&db, 0);
  ASSERT_NE(now, first);
  EXPECT_NEAR(now->box.minx, 6.0, 1e-6);
  EXPECT_EQ(db.current_image, now);
  EXPECT_TRUE(now->flags & IMG_FILE_OWNED);
  // The old record loses its claim on the file. If it kept it, releasing the record would delete
  // the picture that the new one uses.
  EXPECT_EQ(first->flags & (IMG_DELETED | IMG_FILE_OWNED), IMG_DELETED);
  EXPECT_EQ(first->index, -1);
  EXPECT_EQ(db.image_release, first);
  ASSERT_EQ(CellMgrReleaseImages(&db), 0);
  EXPECT_EQ(db.image_release, nullptr);
  EXPECT_TRUE(nvtest::FileExists(a));  // the file passed to the new record

  EXPECT_EQ(AddImage(dir.file("none.png")), -18);
  EXPECT_EQ(CellMgrGetNumImages(&db), 2);
  EXPECT_EQ(CellMgrAddImage(&db, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(CellMgrImageTest, TheCallerKeepsASurfaceThatIsRefused) {
  std::string a = Picture("s");
  // The size differs from the 20 x 10 picture, which is why the surface is refused.
  cairo_surface_t *wrong = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 7, 7);
  EXPECT_NE(AddImage(a, nullptr, wrong), 0);
  EXPECT_EQ(CellMgrGetNumImages(&db), 0);
  // One reference means that the database kept none of its own, so the destroy below is the last
  // one.
  EXPECT_EQ(cairo_surface_get_reference_count(wrong), 1u);
  cairo_surface_destroy(wrong);  // still ours

  cairo_surface_t *right = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
  ASSERT_EQ(AddImage(a, nullptr, right), 0);
  // After success the surface belongs to the image record, so the test must not destroy it.
  EXPECT_EQ(CellMgrGetImage(&db, 0)->surface, right);  // adopted
}

TEST_F(CellMgrImageTest, DeletingAndCurrentImage) {
  std::string a = Picture("da"), b = Picture("db"), c = Picture("dc");
  ASSERT_EQ(AddImage(a), 0);
  ASSERT_EQ(AddImage(b), 0);
  ASSERT_EQ(AddImage(c), 0);
  img_info_st *ia = CellMgrGetImage(&db, 0), *ib = CellMgrGetImage(&db, 1), *ic = CellMgrGetImage(&db, 2);

  // With three images the valid arguments are 0 to 2, and -1 for no image; the values just outside
  // are refused and change nothing.
  EXPECT_EQ(CellMgrSetCurrentImage(&db, 3), -12);
  EXPECT_EQ(CellMgrSetCurrentImage(&db, -2), -12);
  ASSERT_EQ(CellMgrSetCurrentImage(&db, 1), 0);
  EXPECT_EQ(db.current_image, ib);
  EXPECT_EQ(db.image_release, ia);  // the former current image may drop its picture
  ASSERT_EQ(CellMgrSetCurrentImage(&db, -1), 0);
  EXPECT_EQ(db.current_image, nullptr);
  // An image whose file is missing may be chosen without an error, but the current image then
  // stays null.
  ic->flags |= IMG_FILE_MISSING;
  ASSERT_EQ(CellMgrSetCurrentImage(&db, 2), 0);
  EXPECT_EQ(db.current_image, nullptr);
  ASSERT_EQ(CellMgrReleaseImages(&db), 0);
  EXPECT_EQ(db.image_release, nullptr);
  ASSERT_EQ(CellMgrSetCurrentImage(&db, 1), 0);

  // A held image waits on the release list; its owned file goes with it.
  ib->flags |= IMG_FILE_OWNED;
  // The reference keeps both the record and its owned file through the first release pass; the
  // pass after the reference is dropped removes them.
  ASSERT_EQ(ImgInfoRefUp(ib), 0);
  ASSERT_EQ(CellMgrDeleteImage(&db, ib), 0);
  EXPECT_EQ(CellMgrGetImage(&db, 1), nullptr);
  EXPECT_EQ(db.current_image, nullptr);
  EXPECT_EQ(ib->flags & IMG_DELETED, IMG_DELETED);
  ASSERT_EQ(CellMgrReleaseImages(&db), 0);
  EXPECT_TRUE(nvtest::FileExists(b));
  ASSERT_EQ(ImgInfoRefDown(ib), 0);
  ASSERT_EQ(CellMgrReleaseImages(&db), 0);
  EXPECT_FALSE(nvtest::FileExists(b));
  EXPECT_EQ(db.image_release, nullptr);

  // An unheld image goes at once; a record not in the table is left alone.
  ASSERT_EQ(CellMgrDeleteImage(&db, ia), 0);
  EXPECT_TRUE(nvtest::FileExists(a));  // not owned
  img_info_st stray = {};
  // The record is on the stack and in no table, so the call must neither free it nor report an
  // error.
  EXPECT_EQ(CellMgrDeleteImage(&db, &stray), 0);
  ASSERT_EQ(CellMgrCompactImages(&db), 0);
  ASSERT_EQ(CellMgrGetNumImages(&db), 1);
  EXPECT_EQ(CellMgrGetImage(&db, 0), ic);
  // Compaction closes both gaps, so the image moves from slot 2 to slot 0 and its index follows.
  EXPECT_EQ(ic->index, 0);

  std::vector<std::string> lines;
  g_log_lines = &lines;
  int old_mask = rc_log_set_mask(RC_LOG_DEBUG);
  rc_log_set_fun(CaptureLog);
  EXPECT_EQ(ImgInfoRefDown(ic), 0);
  rc_log_set_fun(nullptr);
  rc_log_set_mask(old_mask);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "CHARTS: image " + c + ": info refcount going below 0\n");
  // For images use_count counts the holders, while ref_count is the number of reference points; in
  // cells ref_count counts the holders.
  EXPECT_EQ(ic->use_count, 0);
  EXPECT_EQ(ImgInfoRefUp(&stray), -1);
}

// ---- Threads ----

struct holder_args_st {
  // Shared by the two threads of the test. The flags are atomic because one thread writes each of
  // them while the other reads it.
  cell_mgr_st *db;
  std::atomic<int> stop;
  std::atomic<int> rounds;
};

// What the tile loader does: under the list lock take references on every cell in the table, then
// work on the held cells without it, drop the references and run a release pass.
void *HolderThread(void *arg) {
  holder_args_st *a = (holder_args_st *)arg;
  std::vector<area_info_st *> held;
  while (!a->stop) {
    // The references have to be taken under the lock. Otherwise the other thread could replace and
    // free a record between reading its pointer and counting the reference.
    pthread_mutex_lock(&a->db->list_lock);
    for (int i = 0; i < a->db->cell_count; i++) {
      area_info_st *c = a->db->cells[i];
      // Slots can be null, and only cells whose reference was really taken are remembered, so each
      // one is released exactly once below.
      if (c && CellInfoRefUp(c) == 0) held.push_back(c);
    }
    pthread_mutex_unlock(&a->db->list_lock);
    for (area_info_st *c : held) {
      // The volatile target forces a real read, so a record freed too early can show up in a
      // memory checker.
      volatile char first = c->name[0];  // the record must stay readable while held
      (void)first;
      CellInfoRefDown(c);
    }
    // Once the references are dropped the records may be freed by either thread, so the pointers
    // must not be kept for the next round.
    held.clear();
    CellMgrReleaseCells(a->db, 0);
    CellMgrFreeCells(a->db);
    // Counted at the end of a full round, so the main thread knows that references, release pass
    // and freeing have all run.
    a->rounds++;
  }
  return nullptr;
}

TEST_F(CellMgrTest, HeldCellsSurviveChangesFromAnotherThread) {
  std::string p = Kap("busy.kap");
  ASSERT_EQ(Add(p), 0);
  // The thread works on this local struct, so it has to be joined before the test returns.
  holder_args_st args;
  args.db = &db;
  args.stop = 0;
  args.rounds = 0;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, HolderThread, &args), 0);
  // Replaced again and again until the holder has gone round a few times while it happened (on a
  // busy machine the thread may start late).
  for (int i = 0; i < 200 || args.rounds < 5; i++) {
    // Each replacement moves the old record out of the table; if the thread holds it at that
    // moment, it waits on the deleted list.
    ASSERT_EQ(Add(p, CELLMGR_ADD_REPLACE), 0);
    // Now and then the table itself is compacted, so its entries also move between the thread's
    // rounds.
    if (i % 10 == 0) CellMgrCompact(&db);
    // After 200 replacements the loop is only waiting for the thread, so it gives up the processor
    // for a millisecond each time.
    if (i >= 200) usleep(1000);
  }
  args.stop = 1;
  pthread_join(t, nullptr);
  // After the join nobody holds a record, so one last call has to empty the deleted list.
  CellMgrFreeCells(&db);
  EXPECT_EQ(db.deleted, nullptr);
  EXPECT_EQ(CellMgrFindCell(&db, "busy", 0), 0);
  EXPECT_GT(args.rounds, 0);
}

}  // namespace
