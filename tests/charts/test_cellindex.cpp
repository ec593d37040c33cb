// Tests of the chart index and image index files: round trips, every older version, newer versions refused, damaged files set aside, relative paths, failed saves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "base/bv.h"
#include "base/misc.h"
#include "charts/cellmgr.h"
#include "base/conf.h"
#include "support/testutil.h"

namespace {

// Tests that load or save go through Copy, because loading can rename the file it reads and saving
// writes over it; Bytes may read the stored file itself.
std::string Fixture(const std::string &name) { return nvtest::DataPath("cellindex/" + name); }

// SetUp and TearDown look after db alone. A second database, called d in the tests, is opened by
// hand with Open and must be freed by hand before it is opened again.
class CellIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(&db); }
  void TearDown() override { CellMgrFree(&db); }

  // The struct is cleared first because callers pass an uninitialised local or one whose old
  // contents were just freed. A failed assertion here ends Open, not the test that called it.
  void Open(cell_mgr_st *d) {
    memset(d, 0, sizeof *d);
    ASSERT_EQ(CellMgrInit(d, &conf, &grid), 0);
  }
  // A copy of a fixture in the temporary folder, so that nothing can touch the original.
  std::string Copy(const std::string &fixture, const std::string &as = "") {
    // An empty second argument keeps the fixture's own name. The checks do not end the helper, so
    // a fixture that cannot be read is reported by name and the path is still returned.
    std::string bytes;
    EXPECT_TRUE(nvtest::ReadFile(Fixture(fixture), &bytes)) << fixture;
    std::string p = dir.file(as.empty() ? fixture : as);
    EXPECT_TRUE(nvtest::WriteFile(p, bytes));
    return p;
  }
  std::string Bytes(const std::string &path) {
    std::string b;
    nvtest::ReadFile(path, &b);
    return b;
  }

  // The databases are given the addresses of conf and grid, so both have to outlive them. TearDown
  // frees db before any member is destroyed, the folder included.
  nvtest::TempDir dir;
  conf_st conf = {};
  grid_st grid = {};
  cell_mgr_st db = {};
};

// Compares what an index file carries, so run-time flags may differ. Strings that can be null go
// through misc_strcmp0, which counts two null pointers as equal.
void ExpectSameCell(const area_info_st *a, const area_info_st *b) {
  SCOPED_TRACE(a->name);
  EXPECT_STREQ(a->name, b->name);
  EXPECT_EQ(misc_strcmp0(a->package_name, b->package_name), 0);
  EXPECT_EQ(misc_strcmp0(a->path, b->path), 0);
  EXPECT_EQ(misc_strcmp0(a->title, b->title), 0);
  EXPECT_EQ(misc_strcmp0(a->conv_path, b->conv_path), 0);
  EXPECT_STREQ(a->alt_name, b->alt_name);
  EXPECT_EQ(a->update_count, b->update_count);
  EXPECT_EQ(a->file_time, b->file_time);
  EXPECT_EQ(a->issue_date, b->issue_date);
  EXPECT_EQ(a->flags & CELL_STORED_MASK, b->flags & CELL_STORED_MASK);
  // This bit lies outside the stored mask: the version tests see it set while the masked flags
  // stay 0x410. It therefore needs its own comparison.
  EXPECT_EQ(a->flags & CELL_COVER_KNOWN, b->flags & CELL_COVER_KNOWN);
  EXPECT_EQ(a->scale, b->scale);
  EXPECT_EQ(a->label_x, b->label_x);
  EXPECT_EQ(a->label_y, b->label_y);
  // A byte comparison without tolerance: the doubles have to come back bit for bit.
  EXPECT_EQ(memcmp(&a->env, &b->env, sizeof a->env), 0);
  // The counts are asserted, not just expected, because the loop below indexes both arrays by the
  // first one's count.
  ASSERT_EQ(a->env_count, b->env_count);
  for (int i = 0; i < a->env_count; i++) EXPECT_EQ(memcmp(&a->envs[i], &b->envs[i], sizeof a->envs[i]), 0);
  ASSERT_EQ(a->cover.count, b->cover.count);
  // A cell without holes may have no holes array at all, so its presence is compared first and its
  // entries are read only where it exists.
  EXPECT_EQ(a->cover.holes != nullptr, b->cover.holes != nullptr);
  for (int i = 0; i < a->cover.count; i++) {
    ASSERT_EQ(a->cover.rings[i].count, b->cover.rings[i].count);
    if (a->cover.holes) {
      EXPECT_EQ(a->cover.holes[i], b->cover.holes[i]);
    }
    for (int j = 0; j < a->cover.rings[i].count; j++) {
      EXPECT_EQ(a->cover.rings[i].points[j].x, b->cover.rings[i].points[j].x);
      EXPECT_EQ(a->cover.rings[i].points[j].y, b->cover.rings[i].points[j].y);
    }
  }
}

// ---- Older versions ----

TEST_F(CellIndexTest, EveryOlderVersionReads) {
  // Each version gets a database of its own, since loading appends to the table and the count of
  // two would otherwise grow from round to round.
  for (int v = 1; v <= 10; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    cell_mgr_st d;
    Open(&d);
    std::string path = Copy("index_v" + std::to_string(v) + ".dat");
    ASSERT_EQ(CellMgrLoad(&d, path.c_str()), 0);
    // This holds the version found in the file, not the one a later save would write.
    EXPECT_EQ(d.index_version, v);
    ASSERT_EQ(CellMgrGetNumCells(&d), 2);
    EXPECT_NE(d.qtree, nullptr);
    // The lower-case name also checks that lookup ignores letter case. A failed lookup passes a
    // negative index on, and the assertions below catch the null pointer that comes back.
    area_info_st *a = CellMgrGetCell(&d, CellMgrFindCell(&d, "us5ca01m", 0));
    area_info_st *b = CellMgrGetCell(&d, CellMgrFindCell(&d, "12345_1", 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->index, 0);
    // The back pointer has to name the database that was loaded into; taking a reference on a cell
    // without one fails with -1.
    EXPECT_EQ(a->db, &d);
    // Present in every version.
    EXPECT_STREQ(a->path, "/charts/US5CA01M.000");
    EXPECT_STREQ(a->title, "Title A");
    EXPECT_EQ(a->update_count, 3);
    EXPECT_EQ(a->file_time, 1234567890u);
    EXPECT_EQ(a->scale, 20000);
    ASSERT_EQ(a->env_count, 2);
    EXPECT_EQ(a->env.minx, -122.5);
    EXPECT_EQ(a->env.maxx, -121.0);
    EXPECT_EQ(a->env.miny, 36.0);
    EXPECT_EQ(a->env.maxy, 37.5);
    // Flags from version 2; before version 9 a cell without the raster bit is a vector cell.
    uint32_t stored_a = v >= 2 ? 0x410u : 0u, stored_b = v >= 2 ? 0x204u : 0u;
    // Version 1 gives 0 for both cells, version 2 and later 0x410 and 0x204. Only the second value
    // has the raster bit 0x4, so the first cell counts as a vector cell.
    EXPECT_EQ(a->flags & CELL_STORED_MASK, stored_a);
    EXPECT_EQ(b->flags & CELL_STORED_MASK, stored_b);
    // Each condition names the version in which a field first appears; before it the field reads
    // as zero, empty or null. At version 3, for example, the label is 1.5, 2.5 while the issue
    // date is still 0.
    EXPECT_EQ(a->label_x, v >= 3 ? 1.5 : 0.0);
    EXPECT_EQ(a->label_y, v >= 3 ? 2.5 : 0.0);
    EXPECT_EQ(a->issue_date, v >= 4 ? 987654321u : 0u);
    EXPECT_STREQ(a->alt_name, v >= 5 ? "ALT_A" : "");
    EXPECT_EQ(misc_strcmp0(b->conv_path, v >= 6 ? "/cc/12/12345_1.kap" : nullptr), 0);
    // From version 7 the coverage is in the file. The first cell has two rings, the second of them
    // a hole; the other cell has one ring and a null holes array, so readers must test that
    // pointer.
    if (v >= 7) {
      EXPECT_TRUE(a->flags & CELL_COVER_KNOWN);
      ASSERT_EQ(a->cover.count, 2);
      ASSERT_NE(a->cover.holes, nullptr);
      EXPECT_EQ(a->cover.holes[0], 0);
      EXPECT_EQ(a->cover.holes[1], 1);
      EXPECT_EQ(a->cover.rings[1].count, 3);
      EXPECT_EQ(a->cover.rings[1].points[2].x, -2.05);
      ASSERT_EQ(b->cover.count, 1);
      EXPECT_EQ(b->cover.holes, nullptr);
    } else {
      EXPECT_FALSE(a->flags & CELL_COVER_KNOWN);
      EXPECT_EQ(a->cover.count, 0);
    }
    // Packages start with version 8. Older files leave the package table empty and the name null,
    // not an empty string.
    if (v >= 8) {
      EXPECT_STREQ(a->package_name, "Pack A");
      EXPECT_EQ(CellMgrFindPackage(&d, "pack a"), 0);
      EXPECT_EQ(CellMgrFindFirstCellPackage(&d, 0, 0), a->index);
    } else {
      EXPECT_EQ(a->package_name, nullptr);
      EXPECT_EQ(CellMgrGetNumPackages(&d), 0);
    }
    EXPECT_EQ(b->package, nullptr);
    // Reading an older version does not count as a change, so loading alone does not flag the
    // index for rewriting.
    EXPECT_EQ(d.flags & CELLMGR_INDEX_CHANGED, 0u);
    CellMgrFree(&d);
  }
}

TEST_F(CellIndexTest, NewerVersionsAreRefusedUntouched) {
  struct {
    const char *fixture;
    int images;
  } cases[] = {{"index_v11.dat", 0}, {"images_v3.dat", 1}};
  // Both versions are one above the newest that can be read, 10 for charts and 2 for images. One
  // database serves both cases because a refused file leaves nothing in it.
  for (auto &k : cases) {
    SCOPED_TRACE(k.fixture);
    std::string path = Copy(k.fixture);
    std::string before = Bytes(path);
    int rc = k.images ? CellMgrLoadImages(&db, path.c_str()) : CellMgrLoad(&db, path.c_str());
    EXPECT_EQ(rc, -15);
    EXPECT_EQ(Bytes(path), before);
    // A newer file is not treated as damaged, so it must not be renamed the way the damaged files
    // further down are.
    EXPECT_FALSE(nvtest::FileExists(path + ".bad"));
    EXPECT_EQ(CellMgrGetNumCells(&db), 0);
    EXPECT_EQ(CellMgrGetNumImages(&db), 0);
    // With a flag set here, a later save could replace the newer file by an empty index.
    EXPECT_EQ(db.flags & (CELLMGR_INDEX_CHANGED | CELLMGR_IMAGES_CHANGED), 0u);
  }
}

TEST_F(CellIndexTest, EveryImageIndexVersionReads) {
  // Image index versions start at 0, chart index versions at 1.
  for (int v = 0; v <= 2; v++) {
    SCOPED_TRACE("version " + std::to_string(v));
    cell_mgr_st d;
    Open(&d);
    std::string path = Copy("images_v" + std::to_string(v) + ".dat");
    ASSERT_EQ(CellMgrLoadImages(&d, path.c_str()), 0);
    EXPECT_EQ(d.images_version, v);
    ASSERT_EQ(CellMgrGetNumImages(&d), 2);
    img_info_st *a = CellMgrGetImage(&d, 0), *b = CellMgrGetImage(&d, 1);
    EXPECT_STREQ(a->path, "/images/harbour.png");
    EXPECT_STREQ(a->file_name, "harbour.png");
    EXPECT_STREQ(a->note, "Harbour");
    EXPECT_EQ(a->scale, 12000);
    // The whole flag word is compared, so a loaded image must carry no bits beyond these two.
    EXPECT_EQ(a->flags, IMG_CLIP_OUTLINE | IMG_FILE_OWNED);
    EXPECT_EQ(a->box.minx, -5.0);
    EXPECT_EQ(a->box.maxy, 48.1);
    // The Mercator box is derived from the latitudes, hence the tolerance; the plain box above is
    // compared exactly.
    EXPECT_NEAR(a->merc_box.miny, S57GridLat2Merc(48.0), 1e-12);
    ASSERT_EQ(a->ref_count, 3);
    // Stored as pixel x, pixel y, longitude, latitude.
    EXPECT_EQ(a->refs[1].px, 100);
    EXPECT_EQ(a->refs[1].py, 0);
    EXPECT_EQ(a->refs[1].lon, -4.9);
    EXPECT_EQ(a->refs[1].lat, 48.1);
    ASSERT_EQ(a->outline.count, 3);
    // The outline's box has to match the extent of its three points, here 48.0 at the south and
    // -4.9 at the east.
    EXPECT_EQ(a->outline_box.maxx, -4.9);
    EXPECT_EQ(a->outline_box.miny, 48.0);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(a->db, &d);
    // Loading the index does not read the picture.
    EXPECT_EQ(a->surface, nullptr);
    EXPECT_EQ(b->note, nullptr);
    EXPECT_EQ(b->outline.count, 0);
    EXPECT_EQ(b->index, 1);
    CellMgrFree(&d);
  }
}

// ---- Round trips ----

TEST_F(CellIndexTest, ChartIndexRoundTrips) {
  std::string src = Copy("index_v10.dat");
  ASSERT_EQ(CellMgrLoad(&db, src.c_str()), 0);
  area_info_st *a = CellMgrGetCell(&db, 0), *b = CellMgrGetCell(&db, 1);
  // The hidden bit belongs to the stored flags and has to survive, while the missing-file bit has
  // to disappear; the two checks after loading tell them apart.
  a->flags |= CELL_FILE_MISSING | CELL_HIDDEN;  // run-time bits above the stored mask are dropped
  free(b->title);
  b->title = nullptr;  // the name stands in for a missing title

  std::string out = dir.file("zqindex.dat");
  // The load set this path to the source copy, and the database owns the string. It is freed and
  // replaced by a heap copy so that the save goes to a new file.
  free(db.index_path);
  db.index_path = strdup(out.c_str());
  // Set by hand so that the check after the save can see it being cleared.
  db.flags |= CELLMGR_INDEX_CHANGED;
  ASSERT_EQ(CellMgrSave(&db), 0);
  EXPECT_EQ(db.flags & CELLMGR_INDEX_CHANGED, 0u);
  // A save writes to the .tmp name and renames it at the end, so nothing may be left under that
  // name after success.
  EXPECT_FALSE(nvtest::FileExists(out + ".tmp"));

  cell_mgr_st d;
  Open(&d);
  ASSERT_EQ(CellMgrLoad(&d, out.c_str()), 0);
  ASSERT_EQ(CellMgrGetNumCells(&d), 2);
  area_info_st *a2 = CellMgrGetCell(&d, 0), *b2 = CellMgrGetCell(&d, 1);
  EXPECT_EQ(a2->flags & CELL_FILE_MISSING, 0u);
  EXPECT_TRUE(a2->flags & CELL_HIDDEN);
  a->flags &= ~CELL_FILE_MISSING;
  EXPECT_STREQ(b2->title, "12345_1");
  // The writer stored the name as title, so the source cell gets the same text before the
  // comparison. The old pointer is null and needs no free.
  b->title = strdup("12345_1");
  ExpectSameCell(a, a2);
  ExpectSameCell(b, b2);
  EXPECT_EQ(CellMgrFindPackage(&d, "PACK A"), 0);

  // Saving the read index again gives the same bytes.
  ASSERT_EQ(CellMgrSave(&d), 0);
  // Taken before the second load. That load doubles the table to 2 + 2 = 4 cells, and saving in
  // that state would write all four.
  std::string first = Bytes(out);
  ASSERT_EQ(CellMgrLoad(&d, out.c_str()), 0);  // appends the same cells
  EXPECT_EQ(CellMgrGetNumCells(&d), 4);
  CellMgrFree(&d);
  // A fresh database is needed here, so that the next save writes two cells again and can be
  // compared with the first bytes.
  Open(&d);
  ASSERT_EQ(CellMgrLoad(&d, out.c_str()), 0);
  ASSERT_EQ(CellMgrSave(&d), 0);
  EXPECT_EQ(Bytes(out), first);
  CellMgrFree(&d);
}

TEST_F(CellIndexTest, EmptyDatabaseWritesOnlyTheHeader) {
  std::string out = dir.file("empty.dat");
  EXPECT_EQ(CellMgrSave(&db), -1);  // no path yet
  EXPECT_EQ(CellMgrLoad(&db, out.c_str()), -12);
  // The load fails with -12 and still keeps the path, which is what lets the save below create the
  // file.
  EXPECT_EQ(db.index_path != nullptr, true);  // remembered also for a missing file
  ASSERT_EQ(CellMgrSave(&db), 0);
  // The second save finds a file already under the final name and has to replace it.
  ASSERT_EQ(CellMgrSave(&db), 0);
  EXPECT_FALSE(nvtest::FileExists(out + ".tmp"));
  bv_st s = {};
  ASSERT_EQ(bv_fopen_read(&s, out.c_str()), 0);
  // Read at record level: one record means that the version header was written and no cell
  // followed it.
  EXPECT_EQ(s.count, 1u);
  int32_t v = 0;
  // A record must be read before its fields can be loaded from it.
  ASSERT_EQ(bv_read_record2(&s, -1), 0);
  ASSERT_EQ(bv_load_int32(&s, &v), 0);
  EXPECT_EQ(v, 10);
  bv_fclose2(&s, 0);
  cell_mgr_st d;
  Open(&d);
  EXPECT_EQ(CellMgrLoad(&d, out.c_str()), 0);
  EXPECT_EQ(CellMgrGetNumCells(&d), 0);
  EXPECT_EQ(d.index_version, 10);
  CellMgrFree(&d);

  std::string images = dir.file("images.dat");
  // The image index has a path of its own. The chart index path set above does not help, so this
  // save fails with -1.
  EXPECT_EQ(CellMgrSaveImages(&db), -1);
  EXPECT_EQ(CellMgrLoadImages(&db, images.c_str()), -12);
  ASSERT_EQ(CellMgrSaveImages(&db), 0);
  Open(&d);
  EXPECT_EQ(CellMgrLoadImages(&d, images.c_str()), 0);
  EXPECT_EQ(CellMgrGetNumImages(&d), 0);
  EXPECT_EQ(d.images_version, 2);
  CellMgrFree(&d);
}

TEST_F(CellIndexTest, GapsAreSkippedWhenSaving) {
  std::string src = Copy("index_v10.dat");
  ASSERT_EQ(CellMgrLoad(&db, src.c_str()), 0);
  // Deleting empties slot 0 without moving the other cell. The file is written without the gap, so
  // the remaining cell comes back at index 0.
  ASSERT_EQ(CellMgrDeleteCell(&db, CellMgrGetCell(&db, 0)), 0);
  ASSERT_EQ(CellMgrGetCell(&db, 0), nullptr);
  ASSERT_EQ(CellMgrSave(&db), 0);
  cell_mgr_st d;
  Open(&d);
  ASSERT_EQ(CellMgrLoad(&d, src.c_str()), 0);
  ASSERT_EQ(CellMgrGetNumCells(&d), 1);
  EXPECT_STREQ(CellMgrGetCell(&d, 0)->name, "12345_1");
  CellMgrFree(&d);

  // The image table is separate from the cells, so the same database can be used for the second
  // half.
  std::string isrc = Copy("images_v2.dat");
  ASSERT_EQ(CellMgrLoadImages(&db, isrc.c_str()), 0);
  ASSERT_EQ(CellMgrDeleteImage(&db, CellMgrGetImage(&db, 0)), 0);
  ASSERT_EQ(CellMgrSaveImages(&db), 0);
  Open(&d);
  ASSERT_EQ(CellMgrLoadImages(&d, isrc.c_str()), 0);
  ASSERT_EQ(CellMgrGetNumImages(&d), 1);
  EXPECT_STREQ(CellMgrGetImage(&d, 0)->path, "/images/bay.jpg");
  CellMgrFree(&d);
}

TEST_F(CellIndexTest, ImageIndexRoundTrips) {
  // Starts from the oldest image version, so the test also covers the upgrade: version 0 is read
  // and version 2 is written.
  std::string src = Copy("images_v0.dat");
  ASSERT_EQ(CellMgrLoadImages(&db, src.c_str()), 0);
  img_info_st *a = CellMgrGetImage(&db, 0);
  a->flags |= IMG_FILE_MISSING;  // not stored
  std::string out = dir.file("zqimages.dat");
  free(db.images_path);
  db.images_path = strdup(out.c_str());
  db.flags |= CELLMGR_IMAGES_CHANGED;
  ASSERT_EQ(CellMgrSaveImages(&db), 0);
  EXPECT_EQ(db.flags & CELLMGR_IMAGES_CHANGED, 0u);
  EXPECT_FALSE(nvtest::FileExists(out + ".tmp"));
  cell_mgr_st d;
  Open(&d);
  ASSERT_EQ(CellMgrLoadImages(&d, out.c_str()), 0);
  EXPECT_EQ(d.images_version, 2);
  ASSERT_EQ(CellMgrGetNumImages(&d), 2);
  for (int i = 0; i < 2; i++) {
    img_info_st *x = CellMgrGetImage(&db, i), *y = CellMgrGetImage(&d, i);
    SCOPED_TRACE(x->path);
    EXPECT_STREQ(x->path, y->path);
    EXPECT_EQ(misc_strcmp0(x->note, y->note), 0);
    EXPECT_EQ(x->scale, y->scale);
    // Only the source side is masked. The loaded flags are compared whole, which shows that the
    // missing-file bit did not reach the file.
    EXPECT_EQ(x->flags & IMG_STORED_MASK, y->flags);
    EXPECT_EQ(memcmp(&x->box, &y->box, sizeof x->box), 0);
    ASSERT_EQ(x->ref_count, y->ref_count);
    EXPECT_EQ(memcmp(x->refs, y->refs, sizeof(img_ref_st) * (size_t)x->ref_count), 0);
    ASSERT_EQ(x->outline.count, y->outline.count);
    for (int j = 0; j < x->outline.count; j++) {
      EXPECT_EQ(x->outline.points[j].x, y->outline.points[j].x);
      EXPECT_EQ(x->outline.points[j].y, y->outline.points[j].y);
    }
  }
  CellMgrFree(&d);
}

TEST_F(CellIndexTest, RelativePathsJoinTheBaseFolder) {
  std::string src = Copy("index_v10.dat");
  ASSERT_EQ(CellMgrLoad(&db, src.c_str()), 0);
  area_info_st *a = CellMgrGetCell(&db, 0), *b = CellMgrGetCell(&db, 1);
  // These strings are owned by the cell, so each is freed and replaced by a heap copy that
  // CellMgrFree can release.
  free(a->path);
  a->path = strdup("/base/sub/a.000");
  free(b->conv_path);
  b->conv_path = strdup("/elsewhere/b.kap");  // outside the base: kept as it is
  // The flag and the base folder are both set before saving. A path below the base then loses the
  // prefix: /base/sub/a.000 is stored as sub/a.000.
  db.flags |= CELLMGR_RELATIVE;
  db.base_path = strdup("/base");
  ASSERT_EQ(CellMgrSave(&db), 0);

  // The file is read at record level, because loading it with the same base would join the paths
  // again and hide what was stored.
  bv_st s = {};
  ASSERT_EQ(bv_fopen_read(&s, src.c_str()), 0);
  ASSERT_EQ(bv_read_record2(&s, -1), 0);  // header
  ASSERT_EQ(bv_read_record2(&s, -1), 0);
  char *name = nullptr, *package = nullptr, *path = nullptr;
  // Fields have to be loaded in the order they were written: name, package, path. Each string is a
  // new allocation that the test frees.
  bv_load_str(&s, nullptr, &name, nullptr);
  bv_load_str(&s, nullptr, &package, nullptr);
  bv_load_str(&s, nullptr, &path, nullptr);
  EXPECT_STREQ(path, "sub/a.000");
  free(name);
  free(package);
  free(path);
  bv_fclose2(&s, 0);

  cell_mgr_st d;
  Open(&d);
  // Set before the load, since the stored path is relative and has to be joined to the base as it
  // is read.
  d.flags |= CELLMGR_RELATIVE;
  d.base_path = strdup("/base");
  ASSERT_EQ(CellMgrLoad(&d, src.c_str()), 0);
  EXPECT_STREQ(CellMgrGetCell(&d, 0)->path, "/base/sub/a.000");
  EXPECT_STREQ(CellMgrGetCell(&d, 1)->conv_path, "/elsewhere/b.kap");
  // This path was never under the base, so it has to pass through both save and load unchanged.
  EXPECT_STREQ(CellMgrGetCell(&d, 1)->path, "/charts/12345_1.kap");
  CellMgrFree(&d);
}

// ---- Failed saves ----

TEST_F(CellIndexTest, AFailedSaveLeavesTheOldIndex) {
  std::string src = Copy("index_v10.dat", "zqindex.dat");
  ASSERT_EQ(CellMgrLoad(&db, src.c_str()), 0);
  std::string before = Bytes(src);
  db.flags |= CELLMGR_INDEX_CHANGED;

  // The final name is taken by a folder: the rename fails, the temporary file stays.
  std::string blocked = dir.file("blocked");
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  // A regular file cannot be renamed over a folder, so the save gets as far as its last step and
  // fails there.
  ASSERT_TRUE(nvtest::WriteFile(blocked + "/x", "x"));
  free(db.index_path);
  db.index_path = strdup(blocked.c_str());
  EXPECT_EQ(CellMgrSave(&db), -18);
  // The flag must stay set after a failure, or the unsaved changes would no longer be known to
  // need writing.
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  EXPECT_TRUE(nvtest::FileExists(blocked + ".tmp"));

  // The temporary file cannot be created.
  free(db.index_path);
  // The parent folder does not exist, so creating the .tmp file fails already at the start of the
  // save.
  db.index_path = strdup(dir.file("missing/zqindex.dat").c_str());
  EXPECT_EQ(CellMgrSave(&db), -18);
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  EXPECT_EQ(Bytes(src), before);
}

// ---- Damaged files ----

// Writes an index of three cells whose middle record is damaged: its name is too long to be a
// chart name, but its path names a chart file that can be read again.
std::string DamagedIndex(cell_mgr_st *db, const std::string &path, const std::string &chart) {
  bv_st s = {};
  EXPECT_EQ(bv_fopen_write2(&s, path.c_str(), 0), 0);
  // The header is a record holding just the version number. Without it the cells that follow would
  // not be read as a version 10 index.
  bv_save_int32(&s, 10);
  bv_write_record(&s);
  // CellInfoSave closes the record itself, so no bv_write_record follows it. The struct lives on
  // the stack and borrows its path from a literal, so it must not be freed as a cell.
  area_info_st c = {};
  strcpy(c.name, "FIRST01");
  c.path = (char *)"/charts/FIRST01.000";
  EXPECT_EQ(CellInfoSave(db, &s, &c), 0);
  // Only the first three fields are written, in the usual order, and then the record ends. The
  // chart's path is therefore still readable although the rest of the cell is not.
  bv_save_str(&s, "A_NAME_FAR_TOO_LONG");
  bv_save_str(&s, nullptr);
  bv_save_str(&s, chart.c_str());
  bv_write_record(&s);
  strcpy(c.name, "THIRD01");
  c.path = (char *)"/charts/THIRD01.000";
  EXPECT_EQ(CellInfoSave(db, &s, &c), 0);
  EXPECT_EQ(bv_fclose2(&s, 0), 0);
  return path;
}

TEST_F(CellIndexTest, HostileDamagedIndexIsSetAsideAndItsChartsReadAgain) {
  std::string chart = dir.file("REREAD1.kap");
  // The same chart text the database tests use.
  std::string kap =
      "VER/3.0\r\nBSB/NA=Again,NU=1\r\n    RA=100,100,DU=254\r\n"
      "KNP/SC=50000,GD=WGS84,PR=MERCATOR,PP=0,SK=0.0,UN=METERS,SD=MLLW\r\nIFM/3\r\nRGB/1,255,255,255\r\n"
      "REF/1,0,0,51,10\r\nREF/2,100,0,51,11\r\nREF/3,100,100,50,11\r\nREF/4,0,100,50,10\r\n"
      "PLY/1,51,10\r\nPLY/2,51,11\r\nPLY/3,50,11\r\nPLY/4,50,10\r\n";
  // The length 3 is given because the bytes contain a zero; without it the string would end after
  // the first byte.
  kap += std::string("\x1a\x00\x03", 3) + std::string(32, '\0');
  ASSERT_TRUE(nvtest::WriteFile(chart, kap));
  std::string path = DamagedIndex(&db, dir.file("zqindex.dat"), chart);
  std::string before = Bytes(path);

  // The return value reports the damage although the table was filled, so a caller must not take
  // -17 to mean that nothing was loaded.
  EXPECT_EQ(CellMgrLoad(&db, path.c_str()), -17);
  // Nothing is dropped silently: the file is kept aside, every readable record and the chart of
  // the damaged one are in the table, and the next save writes them all.
  EXPECT_FALSE(nvtest::FileExists(path));
  EXPECT_EQ(Bytes(path + ".bad"), before);
  // Two readable records and one chart read again from its file: 1 + 1 + 1 = 3.
  EXPECT_EQ(CellMgrGetNumCells(&db), 3);
  EXPECT_GE(CellMgrFindCell(&db, "FIRST01", 0), 0);
  EXPECT_GE(CellMgrFindCell(&db, "third01", 0), 0);
  EXPECT_GE(CellMgrFindCell(&db, "REREAD1", CELL_TYPE_BSB), 0);
  EXPECT_TRUE(db.flags & CELLMGR_INDEX_CHANGED);
  EXPECT_NE(db.qtree, nullptr);
  // The database still holds the original path, which the renaming left free, so this writes a new
  // index there; loading it below returns 0.
  ASSERT_EQ(CellMgrSave(&db), 0);
  cell_mgr_st d;
  Open(&d);
  EXPECT_EQ(CellMgrLoad(&d, path.c_str()), 0);
  EXPECT_EQ(CellMgrGetNumCells(&d), 3);
  CellMgrFree(&d);
}

TEST_F(CellIndexTest, HostileTruncatedIndexesAreSetAside) {
  struct {
    const char *fixture;
    int images;
  } cases[] = {{"index_v10.dat", 0}, {"index_v1.dat", 0}, {"images_v2.dat", 1}};
  for (auto &k : cases) {
    SCOPED_TRACE(k.fixture);
    // The stored fixture is only read here; the shortened bytes go to a file in the temporary
    // folder.
    std::string bytes = Bytes(Fixture(k.fixture));
    std::string path = dir.file(std::string("cut_") + k.fixture);
    // Seven bytes are missing from the end, so the file no longer ends with a complete record.
    ASSERT_TRUE(nvtest::WriteFile(path, bytes.substr(0, bytes.size() - 7)));
    // A copy kept at an earlier start stays as it is; this one takes the next name.
    ASSERT_TRUE(nvtest::WriteFile(path + ".bad", "older damage"));
    cell_mgr_st d;
    Open(&d);
    int rc = k.images ? CellMgrLoadImages(&d, path.c_str()) : CellMgrLoad(&d, path.c_str());
    EXPECT_EQ(rc, -17);
    EXPECT_FALSE(nvtest::FileExists(path));
    EXPECT_EQ(Bytes(path + ".bad"), "older damage");
    EXPECT_EQ(Bytes(path + ".bad.1"), bytes.substr(0, bytes.size() - 7));
    // The database remembers the name actually used, here the one with .1, so that a caller can
    // report where the damaged file went.
    EXPECT_EQ(std::string(d.kept_path), path + ".bad.1");
    EXPECT_TRUE(d.flags & (k.images ? CELLMGR_IMAGES_CHANGED : CELLMGR_INDEX_CHANGED));
    CellMgrFree(&d);
  }
}

// Puts an int32 into the field at offset (its tag first) of a copy of the fixture.
std::string Patch32(std::string bytes, size_t offset, int32_t value) {
  // The tag takes two bytes, so a field at offset 120 has its value in bytes 122 to 125. The
  // string is taken by value, so the caller's bytes stay as they were.
  memcpy(&bytes[offset + 2], &value, 4);
  return bytes;
}

TEST_F(CellIndexTest, HostileCountsAreRefusedWithoutAllocating) {
  // Offsets of the counts in the version-10 fixture: the envelope count of the first cell record
  // follows its scalar fields; found by scanning for the int32 tag with the value 2.
  std::string bytes = Bytes(Fixture("index_v10.dat"));
  size_t env_at = std::string::npos;
  // Looks for the tag bytes 04 00 followed by the value 2. The test for i above 100 passes over
  // earlier matches, and the loop bound keeps all six bytes inside the data.
  for (size_t i = 16; i + 6 <= bytes.size(); i++) {
    int32_t v;
    memcpy(&v, &bytes[i + 2], 4);
    if (bytes[i] == 0x04 && bytes[i + 1] == 0 && v == 2 && i > 100) {
      env_at = i;
      break;
    }
  }
  ASSERT_NE(env_at, std::string::npos);
  // A negative count, the largest int32, and a smaller one that would still ask for a large array.
  for (int32_t bad : {-1, 0x7fffffff, 1000000}) {
    SCOPED_TRACE(bad);
    std::string path = dir.file("count.dat");
    ASSERT_TRUE(nvtest::WriteFile(path, Patch32(bytes, env_at, bad)));
    cell_mgr_st d;
    Open(&d);
    EXPECT_EQ(CellMgrLoad(&d, path.c_str()), -17);
    // A bad count costs only its own record. The reader goes on with the next one, so one of the
    // two cells remains.
    EXPECT_EQ(CellMgrGetNumCells(&d), 1);  // the second cell is read past the damaged first
    CellMgrFree(&d);
  }
}

// Damaged copies of one fixture: the first changed byte of round r lies in the r-th of kRounds
// equal stretches after the header, so that every part of the file is hit; up to three more land
// anywhere.
class CellIndexFuzz : public CellIndexTest, public ::testing::WithParamInterface<const char *> {
 protected:
  // Both the number of rounds and the number of stretches, so each stretch is hit by exactly one
  // round's first change.
  static const int kRounds = 60;
};

TEST_P(CellIndexFuzz, DamagedIndexesNeverCrash) {
  const char *f = GetParam();
  const std::string whole = Bytes(Fixture(f));
  // Guarantees at least 61 bytes after the header, so that body / kRounds is at least 1 and the
  // modulus below never divides by zero.
  ASSERT_GT(whole.size(), 16u + kRounds);
  // The seed is fixed and the generator's sequence is laid down by the standard, so a failing
  // round can be repeated.
  std::mt19937 rng(20240611);
  const size_t body = whole.size() - 16;
  for (int round = 0; round < kRounds; round++) {
    std::string bytes = whole;
    // With a body of 600 bytes, round 2 changes a byte between 36 and 45: 16 + 20 plus 0 to 9. The
    // new value may happen to equal the old one, so a round can leave the file intact.
    bytes[16 + body * round / kRounds + rng() % (body / kRounds)] = (char)(rng() & 0xff);
    int more = (int)(rng() % 4);
    for (int i = 0; i < more; i++) bytes[16 + rng() % body] = (char)(rng() & 0xff);
    std::string path = dir.file("fuzz.dat");
    ASSERT_TRUE(nvtest::WriteFile(path, bytes));
    cell_mgr_st d;
    Open(&d);
    int rc = strncmp(f, "images", 6) == 0 ? CellMgrLoadImages(&d, path.c_str()) : CellMgrLoad(&d, path.c_str());
    // The code depends on which bytes were hit, so any of the known results is accepted, success
    // included.
    EXPECT_TRUE(rc == 0 || rc == -17 || rc == -18 || rc == -15 || rc == -16) << rc << " round " << round;
    // Whatever was read can be written and read back.
    free(d.index_path);
    // Both paths are replaced, although only one kind of index was loaded, because both saves
    // below need one. Freeing a null path does nothing.
    d.index_path = strdup(dir.file("fuzz_out.dat").c_str());
    free(d.images_path);
    d.images_path = strdup(dir.file("fuzz_img.dat").c_str());
    EXPECT_EQ(CellMgrSave(&d), 0) << round;
    EXPECT_EQ(CellMgrSaveImages(&d), 0) << round;
    CellMgrFree(&d);
    // Both files are removed after each round, so that the next damaged copy can take the plain
    // .bad name again.
    unlink(path.c_str());
    unlink((path + ".bad").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CellIndexFuzz,
                         ::testing::Values("index_v10.dat", "index_v7.dat", "index_v1.dat", "images_v2.dat",
                                           "images_v0.dat"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           std::string n = p.param;
                           // Test names may not contain a dot, so the extension is cut off:
                           // index_v10.dat becomes index_v10.
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
