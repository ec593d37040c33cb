// The CNmea settings element: ranges, defaults for missing keys, masks, and a save/load round trip.
#include <gtest/gtest.h>

#include "gps/nmeaconf.h"
#include "gps/cport.h"

namespace {

// Owns the parsed tree for the length of a test. The constructor doesn't check the parse, so a
// test must assert root before using it. Copying a Doc would delete the same tree twice.
struct Doc {
  mxml_node_t *root;
  explicit Doc(const char *xml) { root = mxmlLoadString(nullptr, xml, MXML_OPAQUE_CALLBACK); }
  ~Doc() { mxmlDelete(root); }
};

}  // namespace

TEST(NmeaConfig, LoadKeepsOrDefaultsByKey) {
  Doc d("<CNmea><NF value=\"65537\"/><DLVC value=\"7\"/><DLVH value=\"-1\"/><DLVW value=\"3\"/>"
        "<DU value=\"3\"/><LAF value=\"8191\"/><LDM b=\"1200\" s=\"5\" l=\"1.5\" r=\"2\"/>"
        "<LANLL x=\"200\" y=\"45.5\"/><LARD value=\"-3\"/><LXTD value=\"40junk\"/><LDPSO value=\"-1.5\"/>"
        "<deep><LDPAL value=\"9\"/></deep><CPortManager ver=\"4\"/></CNmea>");
  ASSERT_TRUE(d.root);
  mxml_node_t *cnmea = d.root;
  ASSERT_STREQ(mxmlGetElement(cnmea), "CNmea");
  nmea_conf_st c{};
  comm_mgr_st m{};
  nmeaConfSetDefaults(&c);
  commMgrInit(&m, &c);
  // These four start from known values so that the checks can tell a kept setting from a rewritten
  // one: DU stays 1 when its key is refused, while HU, whose key is absent, goes from 4 to 5.
  c.DU = 1;
  c.HU = 4;
  c.dim_bow = 7;
  c.anchor_lon = 3;
  ASSERT_EQ(nmeaLoadConfig(cnmea, &m, &c), 0);
  // 65537 is 0x10001, so only bit 0 is left.
  EXPECT_EQ(c.NF, 1);      // low 16 bits
  EXPECT_EQ(c.DLVC, 4);    // 7 out of range
  EXPECT_EQ(c.DLVH, 0);    // -1 out of range
  EXPECT_EQ(c.DLVW, 3);
  EXPECT_EQ(c.DU, 1);      // 3 out of range: unchanged
  EXPECT_EQ(c.HU, 5);      // missing: its default
  // 8191 is 0x1FFF; the mask drops bit 12.
  EXPECT_EQ(c.LAF, 0xFFF);
  // The attributes of LDM are judged one by one: a refused b leaves the old 7 and doesn't stop s,
  // l and r from being taken.
  EXPECT_EQ(c.dim_bow, 7); // 1200 out of range
  EXPECT_EQ(c.dim_stern, 5);
  EXPECT_EQ(c.dim_port, 1.5);
  EXPECT_EQ(c.dim_stbd, 2);
  // The same holds for LANLL: x=200 is refused and the old 3 stays, while y is still read.
  EXPECT_EQ(c.anchor_lon, 3);
  EXPECT_EQ(c.anchor_lat, 45.5);
  EXPECT_EQ(c.LARD, 30.0);
  EXPECT_EQ(c.LXTD, 40.0);  // the leading number counts
  EXPECT_EQ(c.LDPSO, -1.5);
  EXPECT_EQ(c.LDPAL, 0.0);  // only direct children are read
  EXPECT_EQ(c.LCPIMMSI, 0xFFFFFFFFu);
  EXPECT_EQ(m.version, 4);
  commMgrFree(&m);
  EXPECT_EQ(nmeaLoadConfig(nullptr, &m, &c), -1);
}

TEST(NmeaConfig, SaveThenLoadGivesTheSameSettings) {
  nmea_conf_st c{};
  comm_mgr_st m{};
  nmeaConfSetDefaults(&c);
  commMgrInit(&m, &c);
  // Both masks carry one bit too many: the saved text must be 0x205 = 517 here and 0xF0F = 3855
  // for LAF.
  c.NF = 0x100000 | 0x205;
  c.LAF = 0x1F0F;
  c.LAND = 45.25;
  c.anchor_lon = -70.123456;
  c.anchor_lat = 41.5;
  c.dim_bow = 10;
  c.dim_stern = 2.5;
  c.LCPIMMSI = 211000001;
  c.LDPSO = -0.75;
  c.DLVW = 2;
  mxml_node_t *root = mxmlNewElement(nullptr, "CNmea");
  ASSERT_EQ(nmeaSaveConfig(root, &m, &c), 0);
  EXPECT_STREQ(mxmlElementGetAttr(mxmlFindElement(root, root, "NF", nullptr, nullptr, MXML_DESCEND), "value"), "517");
  EXPECT_STREQ(mxmlElementGetAttr(mxmlFindElement(root, root, "LAF", nullptr, nullptr, MXML_DESCEND), "value"), "3855");
  // The walk takes direct children in turn, so a missing, extra or swapped element before
  // CPortManager fails at the first name that differs.
  const char *order[] = {"NF", "DLVC", "DLVH", "DLVW", "DU", "HU", "LU", "PU", "SU", "CU", "CMU", "TU", "LAF", "LANU",
                         "LAND", "LANLL", "LARU", "LARD", "LXTU", "LXTD", "LDPU", "LDPDR", "LDPSO", "LDPAL", "LCPU",
                         "LCPD", "LCPT", "LCPIMMSI", "LDMU", "LDM", "CPortManager"};
  mxml_node_t *n = mxmlGetFirstChild(root);
  for (const char *name : order) {
    ASSERT_TRUE(n) << name;
    EXPECT_STREQ(mxmlGetElement(n), name);
    n = mxmlGetNextSibling(n);
  }
  // Loading into a fresh record means that no value can be left over from c.
  nmea_conf_st back{};
  nmeaConfSetDefaults(&back);
  ASSERT_EQ(nmeaLoadConfig(root, &m, &back), 0);
  EXPECT_EQ(back.NF, 0x205);
  EXPECT_EQ(back.LAF, 0xF0F);
  EXPECT_EQ(back.LAND, 45.25);
  EXPECT_NEAR(back.anchor_lon, -70.123456, 1e-9);
  EXPECT_EQ(back.anchor_lat, 41.5);
  EXPECT_EQ(back.dim_stern, 2.5);
  EXPECT_EQ(back.LCPIMMSI, 211000001u);
  EXPECT_EQ(back.LDPSO, -0.75);
  EXPECT_EQ(back.DLVW, 2);
  mxmlDelete(root);
  commMgrFree(&m);
}
