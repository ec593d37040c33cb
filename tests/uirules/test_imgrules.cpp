// Tests of the image windows' rules: typed limits and points, the point list, the image list's texts and sorting, download messages and progress, and the mosaic's installation.
#include <cairo.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/conf.h"
#include "charts/cellmgr.h"
#include "charts/grid.h"
#include "charts/mosaic.h"
#include "support/testutil.h"
#include "uirules/imgrules.h"

namespace {

struct coord_case {
  const char *text;
  bool lat;
  int rc;
  double value;  // when accepted
};

// Typed latitudes and longitudes: NaN and infinity pass every range check of a strtod reading,
// so they are refused by name; a text without digits reads as 0.
TEST(ImgRulesTest, TypedCoordinatesAcceptOnlyFiniteValuesInRange) {
  const coord_case cases[] = {
      {"12.5", true, 0, 12.5},     {"-90", true, 0, -90},       {"90", true, 0, 90},
      {"179.5", false, 0, 179.5},  {"-180", false, 0, -180},    {"", true, 0, 0},
      {"abc", false, 0, 0},        {"95", true, -1, 0},         {"-90.5", true, -1, 0},
      {"200", false, -1, 0},       {"nan", true, -1, 0},        {"NaN", false, -1, 0},
      {" -nan", true, -1, 0},      {"inf", true, -1, 0},        {"-inf", false, -1, 0},
      {"Infinity", false, -1, 0},  {"+INF", true, -1, 0},       {"nan(0x1)", false, -1, 0},
  };
  for (const coord_case &c : cases) {
    double v = 777;
    EXPECT_EQ(ImgReadCoord(c.text, c.lat, &v), c.rc) << c.text;
    if (c.rc == 0)
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    else
      EXPECT_EQ(v, 777) << c.text << ": refused text wrote a value";
  }
  double v = 0;
  EXPECT_EQ(ImgReadCoord(nullptr, true, &v), -1);
}

struct area_case {
  const char *lat_min, *lat_max, *lon_min, *lon_max;
  gt_envelope_st want;  // from the start area (1, 2, 3, 4)
};

// The four limits of an area: refused texts keep their edge, and reversed limits are exchanged.
TEST(ImgRulesTest, AreaLimitsKeepRefusedEdgesAndOrderTheBox) {
  const area_case cases[] = {
      {"20", "10", "3", "1", {1, 10, 3, 20}},          // both pairs reversed
      {"95", "-91", "200", "-181", {1, 2, 3, 4}},      // all out of range
      {"nan", "inf", "-nan", "infinity", {1, 2, 3, 4}},  // not finite
      {"", "", "", "", {0, 0, 0, 0}},                  // no numbers: all 0
      {"5", "6", "nan", "7", {1, 5, 7, 6}},
  };
  for (const area_case &c : cases) {
    gt_envelope_st a = {1, 2, 3, 4};
    ImgAreaRead(&a, c.lat_min, c.lat_max, c.lon_min, c.lon_max);
    EXPECT_DOUBLE_EQ(a.minx, c.want.minx) << c.lat_min << " " << c.lon_min;
    EXPECT_DOUBLE_EQ(a.miny, c.want.miny) << c.lat_min;
    EXPECT_DOUBLE_EQ(a.maxx, c.want.maxx) << c.lon_max;
    EXPECT_DOUBLE_EQ(a.maxy, c.want.maxy) << c.lat_max;
  }
  // Read and written back: the refused field shows the edge it kept.
  gt_envelope_st a = {1, 2, 3, 4};
  ImgAreaRead(&a, "95", nullptr, nullptr, nullptr);
  char t[4][64];
  ImgAreaTexts(&a, 1, t);
  double back = 0;
  ASSERT_EQ(ImgReadCoord(t[0], true, &back), 0) << t[0];
  EXPECT_NEAR(back, 2, 1e-6);
  // Editing one field re-reads all four: every coordinate style reads its own texts back.
  for (int style = 1; style <= 4; style++) {
    const gt_envelope_st area = {-123.25, -45.5, 7.75, 60.125};
    ImgAreaTexts(&area, style, t);
    gt_envelope_st again = {0, 0, 0, 0};
    ImgAreaRead(&again, t[0], t[1], t[2], t[3]);
    EXPECT_NEAR(again.minx, area.minx, 1e-3) << style << " " << t[2];
    EXPECT_NEAR(again.miny, area.miny, 1e-3) << style << " " << t[0];
    EXPECT_NEAR(again.maxx, area.maxx, 1e-3) << style << " " << t[3];
    EXPECT_NEAR(again.maxy, area.maxy, 1e-3) << style << " " << t[1];
  }

  gt_xy_st p = {5, -3}, q = {-2, 7};
  ImgAreaFromCorners(&a, &p, &q);
  EXPECT_EQ(a.minx, -2);
  EXPECT_EQ(a.maxx, 5);
  EXPECT_EQ(a.miny, -3);
  EXPECT_EQ(a.maxy, 7);
}

TEST(ImgRulesTest, PixelFieldsReadTheLeadingInteger) {
  const struct {
    const char *text;
    int want;
  } cases[] = {{"12.9", 12}, {"-7", -7}, {" +42px", 42}, {"abc", 0}, {"", 0},
               {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN}};
  for (const auto &c : cases) EXPECT_EQ(ImgReadPixel(c.text), c.want) << c.text;
  EXPECT_EQ(ImgReadPixel(nullptr), 0);
}

// The editor's list: "Add" appends, "Modify" stores in place, "Delete" closes the gap, and "OK"
// needs three points and answers OK only for a changed list.
TEST(ImgRulesTest, PointListEditsAndTheThreePointRule) {
  img_ref_list_st list = {nullptr, 0};
  EXPECT_EQ(ImgRefOkAnswer(&list, true), -1);
  img_ref_st p[3] = {{1, 50, 0, 0}, {2, 51, 10, 0}, {3, 52, 10, 10}};
  EXPECT_EQ(ImgRefPut(&list, -1, &p[0]), 0);
  EXPECT_EQ(ImgRefPut(&list, 5, &p[1]), 1);  // beyond the list: appended
  EXPECT_EQ(ImgRefOkAnswer(&list, true), -1) << "two points are refused";
  EXPECT_EQ(ImgRefPut(&list, -1, &p[2]), 2);
  EXPECT_EQ(ImgRefOkAnswer(&list, true), 1);
  EXPECT_EQ(ImgRefOkAnswer(&list, false), 0);

  img_ref_st m = {9, 9, 12.9, 3};
  EXPECT_EQ(ImgRefPut(&list, 1, &m), 1);
  EXPECT_EQ(list.count, 3);
  char buf[48];
  EXPECT_STREQ(ImgRefText(&list, 1, 1, 0, buf, sizeof buf), "1");
  EXPECT_STREQ(ImgRefText(&list, 1, 1, 1, buf, sizeof buf), "12");
  EXPECT_STRNE(ImgRefText(&list, 1, 1, 3, buf, sizeof buf), "");
  EXPECT_STREQ(ImgRefText(&list, 1, 3, 0, buf, sizeof buf), "");

  EXPECT_EQ(ImgRefRemove(&list, 0), 0);  // the others move forward
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.refs[0].lon, 9);
  EXPECT_EQ(list.refs[1].lon, 3);
  EXPECT_EQ(ImgRefRemove(&list, 2), -12);
  EXPECT_EQ(ImgRefRemove(&list, -1), -12);
  EXPECT_EQ(ImgRefOkAnswer(&list, true), -1);
  free(list.refs);
}

TEST(ImgRulesTest, DownloadMessagesAndProgress) {
  const struct {
    int rc;
    const char *text;
  } messages[] = {
      {0, nullptr},
      {-99, nullptr},
      {-40, "Unable to resolve download host."},
      {-19, "Network error while downloading image data."},
      {-18, "Unable to save image data."},
      {-14, "Unable to connect to download host."},
      {-10, "Maximum image size exceeded - select smaller area or zoom out."},
      {-35, "Download of Image data failed."},
      {-17, "Download of Image data failed."},
  };
  for (const auto &m : messages) {
    const char *t = ImgDownloadMessage(m.rc);
    if (!m.text)
      EXPECT_EQ(t, nullptr) << m.rc;
    else
      EXPECT_STREQ(t, m.text) << m.rc;
  }

  const struct {
    int stage, total, done;
    bool update;
    int value;
    const char *text;
  } steps[] = {
      {1, 4, 1, true, 25, "Downloading 1/4"}, {4, 4, 3, true, 75, "Downloading 3/4"},
      {3, 0, 0, true, 0, "Downloading"},      {2, -1, 5, true, 0, "Downloading"},
      {5, 4, 4, true, 100, "Saving"},         {6, 4, 4, true, 101, "Download Complete"},
      {7, 4, 4, false, 0, ""},                {0, 4, 4, false, 0, ""},
  };
  for (const auto &s : steps) {
    int v = -5;
    char msg[64] = "";
    EXPECT_EQ(ImgDownloadProgress(s.stage, s.total, s.done, &v, msg, sizeof msg), s.update) << s.stage;
    if (!s.update) continue;
    EXPECT_EQ(v, s.value) << s.stage;
    EXPECT_STREQ(msg, s.text) << s.stage;
  }
}

class ImgDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.tile_w = grid.tile_h = 256;
    grid.dpi = 96;
    grid.scale = 50000;
    grid.ref_lat = 45;
    S57GridScale(&grid);
    ASSERT_EQ(CellMgrInit(&db, &conf, &grid), 0);
  }
  void TearDown() override { CellMgrFree(&db); }
  // A w x h PNG; with refs, its reference file placing it over west..west+0.2, south..south+0.1.
  std::string Picture(const std::string &name, double west, double south, bool refs = true, int w = 20, int h = 10) {
    std::string png = dir.file(name);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    EXPECT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    if (refs) {
      char xml[512];
      snprintf(xml, sizeof xml,
               "<ref><refp x=\"0\" y=\"0\" lon=\"%.3f\" lat=\"%.3f\"/><refp x=\"%d\" y=\"0\" lon=\"%.3f\" lat=\"%.3f\"/>"
               "<refp x=\"%d\" y=\"%d\" lon=\"%.3f\" lat=\"%.3f\"/></ref>",
               west, south + 0.1, w, west + 0.2, south + 0.1, w, h, west + 0.2, south);
      EXPECT_TRUE(nvtest::WriteFile(png.substr(0, png.size() - 4) + ".xml", xml));
    }
    return png;
  }
  nvtest::TempDir dir;
  conf_st conf = {};
  grid_st grid = {};
  cell_mgr_st db = {};
};

TEST_F(ImgDbTest, ListTextsAndSorting) {
  ASSERT_EQ(CellMgrAddImage(&db, Picture("b.png", 5, 50).c_str(), nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(CellMgrAddImage(&db, Picture("A.png", 7, 40).c_str(), nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(CellMgrAddImage(&db, Picture("c.png", 6, 60).c_str(), nullptr, nullptr, nullptr, nullptr), 0);
  CellMgrGetImage(&db, 1)->note = strdup("zeta");
  CellMgrGetImage(&db, 2)->note = strdup("Alpha");
  char buf[80];
  EXPECT_STREQ(ImgListText(&db, 1, 0, IMG_COL_NAME, buf, sizeof buf), " b.png");
  EXPECT_STREQ(ImgListText(&db, 1, 0, IMG_COL_TYPE, buf, sizeof buf), "PNG");
  EXPECT_STREQ(ImgListText(&db, 1, 0, IMG_COL_STATUS, buf, sizeof buf), "On");  // the first became current
  EXPECT_STREQ(ImgListText(&db, 1, 1, IMG_COL_STATUS, buf, sizeof buf), "");
  EXPECT_STREQ(ImgListText(&db, 1, 0, IMG_COL_NOTE, buf, sizeof buf), "");
  EXPECT_EQ(strncmp(ImgListText(&db, 1, 0, IMG_COL_SCALE, buf, sizeof buf), "1:", 2), 0);
  EXPECT_NE(strstr(ImgListText(&db, 1, 0, IMG_COL_LAT, buf, sizeof buf), " - "), nullptr);
  EXPECT_STREQ(ImgListText(&db, 1, 9, IMG_COL_NAME, buf, sizeof buf), "") << "row beyond the images";
  CellMgrGetImage(&db, 1)->flags |= IMG_FILE_MISSING;
  EXPECT_STREQ(ImgListText(&db, 1, 1, IMG_COL_STATUS, buf, sizeof buf), "Missing");

  const struct {
    int column, desc;
    int32_t want[3];
  } sorts[] = {
      {IMG_COL_NAME, 0, {1, 0, 2}}, {IMG_COL_NAME, 1, {2, 0, 1}}, {IMG_COL_LAT, 0, {1, 0, 2}},
      {IMG_COL_LON, 0, {0, 2, 1}},  {IMG_COL_NOTE, 0, {0, 2, 1}}, {IMG_COL_NOTE, 1, {1, 2, 0}},
  };
  for (const auto &s : sorts) {
    int32_t rows[3] = {0, 1, 2};
    ASSERT_EQ(ImgSortRows(&db, rows, 3, s.column, s.desc), 0);
    EXPECT_EQ(std::vector<int32_t>(rows, rows + 3), std::vector<int32_t>(s.want, s.want + 3))
        << "column " << s.column << " desc " << s.desc;
  }
  int32_t rows[3] = {0, 1, 2};
  EXPECT_EQ(ImgSortRows(&db, rows, 3, IMG_COL_TYPE, 0), -1);
}

// Header clicks: the same header flips the direction; "Type" and "Status" do not sort but are
// remembered, so that the next click on the former header starts ascending; a reload re-applies.
TEST(ImgRulesTest, SortStateFollowsHeaderClicks) {
  img_sort_st s = {-1, 0};
  int use = -1;
  EXPECT_TRUE(ImgSortStep(&s, 0, false, &use));  // the new list: by name, ascending
  EXPECT_EQ(use, 0);
  EXPECT_EQ(s.desc, 0);
  EXPECT_TRUE(ImgSortStep(&s, 0, false, &use));
  EXPECT_EQ(s.desc, 1);
  EXPECT_TRUE(ImgSortStep(&s, 0, true, &use));  // reload: kept
  EXPECT_EQ(s.desc, 1);
  EXPECT_FALSE(ImgSortStep(&s, IMG_COL_TYPE, false, &use));
  EXPECT_EQ(s.column, IMG_COL_TYPE);
  EXPECT_TRUE(ImgSortStep(&s, 0, false, &use));
  EXPECT_EQ(s.desc, 0) << "back on the name header starts ascending";
  EXPECT_TRUE(ImgSortStep(&s, 3, false, &use));
  EXPECT_TRUE(ImgSortStep(&s, 0, true, &use));
  EXPECT_EQ(use, 3);
  img_sort_st none = {-1, 1};
  EXPECT_TRUE(ImgSortStep(&none, 2, true, &use));
  EXPECT_EQ(use, 2);
  EXPECT_EQ(none.column, -1) << "a reload without a remembered column remembers none";
}

// A made mosaic becomes the current image, owns its file, is clipped to the asked area and marks
// the image index changed; the same mosaic again replaces its record. A picture of the wrong size
// stays with the request and adds nothing.
TEST_F(ImgDbTest, MosaicInstallsAsTheCurrentImage) {
  ASSERT_EQ(CellMgrAddImage(&db, Picture("old.png", 5, 50).c_str(), nullptr, nullptr, nullptr, nullptr), 0);
  std::string path = Picture("gm_3_4_2_4_2.png", 0, 0, false, 512, 256);
  gt_envelope_st area = {10, 40, 20, 45};
  for (int round = 0; round < 2; round++) {
    gmap_req_st req = {};
    req.path = strdup(path.c_str());
    req.width = 512;
    req.height = 256;
    req.west = 0;
    req.east = 45;
    req.north = 60;
    req.south = 30;
    req.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 256);
    db.flags &= ~CELLMGR_IMAGES_CHANGED;
    int index = -5;
    ASSERT_EQ(ImgMosaicInstall(&db, &req, &area, &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(req.surface, nullptr) << "the record took the picture";
    img_info_st *img = CellMgrGetImage(&db, index);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(db.current_image, img);
    EXPECT_EQ(img->flags & (IMG_CLIP_OUTLINE | IMG_FILE_OWNED), IMG_CLIP_OUTLINE | IMG_FILE_OWNED);
    EXPECT_TRUE(db.flags & CELLMGR_IMAGES_CHANGED);
    ASSERT_EQ(img->outline.count, 4);
    EXPECT_EQ(img->outline.points[0].x, 10);
    EXPECT_EQ(img->outline.points[2].y, 45);
    EXPECT_EQ(CellMgrGetNumImages(&db), 2);
    GMapFreeImage(&req);
  }
  CellMgrReleaseImages(&db);

  gmap_req_st bad = {};
  bad.path = strdup(path.c_str());
  bad.width = 512;
  bad.height = 256;
  bad.east = 45;
  bad.north = 60;
  bad.south = 30;
  bad.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  img_info_st *before = db.current_image;
  db.flags &= ~CELLMGR_IMAGES_CHANGED;
  EXPECT_NE(ImgMosaicInstall(&db, &bad, &area, nullptr), 0);
  EXPECT_NE(bad.surface, nullptr) << "a failed install leaves the picture with the request";
  EXPECT_EQ(db.current_image, before);
  EXPECT_FALSE(db.flags & CELLMGR_IMAGES_CHANGED);
  GMapFreeImage(&bad);
}

}  // namespace
