// NDFD weather and hazard keys: groups, English wording, errors and simple codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "grib/hazard.h"
#include "grib/weather.h"

TEST(NdfdWeather, KeysParseIntoGroupsWordsAndCodes) {
  struct {
    const char *key;
    int rc;
    int groups;
    const char *english0;
    int simple;
    const char *errors;
  } cases[] = {
      {"", 0, 1, "No Weather", 0, nullptr},
      {"<NoCov>:<NoWx>:<NoInten>:<NoVis>:", 0, 1, "No Weather", 0, nullptr},
      {"Chc:R:-:<NoVis>:", 0, 1, "Chance of Light Rain", 2, nullptr},
      {"Lkly:R:+:<NoVis>:", 0, 1, "Likely Heavy Rain", 1103, nullptr},
      {"Chc:R:-:<NoVis>:^Chc:T:<NoInten>:<NoVis>:", 0, 2, "Chance of Light Rain", 181, nullptr},
      {"Xyz:R:-:<NoVis>:", 0, 1, "Unknown Coverage Light Rain", 2, "No 'Xyz' in WxCover "},
      {"Chc:Q:-:<NoVis>:", -1, 1, nullptr, 0, "No 'Q' in WxCode (C) 'Chc:Q:-:<NoVis>:'\n"},
      {"Chc:R:-:<NoVis>:^^^^^", -1, 0, nullptr, 0, "(B) 'Chc:R:-:<NoVis>:^^^^^'\n"},
      {"Chc:T:<NoInten>:<NoVis>:Bogus", -1, 1, nullptr, 25, "No 'Bogus' in WxAttrib (E) 'Chc:T:<NoInten>:<NoVis>:Bogus'\n"},
  };
  for (auto &c : cases) {
    // The parser takes a writable string, so it gets a copy of the literal; comparing the two
    // afterwards shows that any cuts it made in the key were undone.
    std::string key = c.key;
    ugly_string_st u;
    memset(&u, 0, sizeof u);
    EXPECT_EQ(c.rc, ParseUglyString(&u, &key[0], 4)) << c.key;
    EXPECT_EQ(c.key, key);  // restored
    EXPECT_EQ(c.groups, u.numValid) << c.key;
    // A null wording in the table means that the row makes no claim about the English text.
    if (c.english0) {
      ASSERT_NE(nullptr, u.english[0]);
      EXPECT_STREQ(c.english0, u.english[0]);
    }
    // The simple code is compared just for keys that parse; in rows with -1 the column is ignored.
    if (c.rc == 0) {
      EXPECT_EQ(c.simple, u.SimpleCode) << c.key;
    }
    if (c.errors)
      EXPECT_STREQ(c.errors, u.errors) << c.key;
    else
      EXPECT_EQ(nullptr, u.errors) << c.key;
    // Failing keys are released too, since their error text hangs on the same struct.
    FreeUglyString(&u);
  }
}

TEST(NdfdWeather, AttributesAndVisibility) {
  char k1[] = "Chc:T:<NoInten>:<NoVis>:HvyRn,DmgW,GW";
  ugly_string_st u;
  memset(&u, 0, sizeof u);
  ASSERT_EQ(0, ParseUglyString(&u, k1, 4));
  EXPECT_EQ(3, u.attrib[0][0]);
  EXPECT_EQ(4, u.attrib[0][1]);
  EXPECT_EQ(2, u.attrib[0][2]);
  // The code holds the attribute numbers in ascending order, two decimal digits each: 3, 4, 2
  // become 02 03 04, read as 20304.
  EXPECT_EQ(20304, u.HazCode[0]);
  FreeUglyString(&u);
  char k2[] = "Wide:S:--:1/4SM:^Chc:S:-:<NoVis>:";
  ASSERT_EQ(0, ParseUglyString(&u, k2, 4));
  EXPECT_EQ(8, u.vis[0]);
  // 255 stands for <NoVis>, so the minimum over both groups remains the 8 of the first.
  EXPECT_EQ(255, u.vis[1]);
  EXPECT_EQ(8, u.minVis);
  FreeUglyString(&u);
  // a sixth attribute stays out of the group's five slots
  char k3[] = "Chc:T:-:<NoVis>:FL,GW,HvyRn,DmgW,SmA,LgA";
  ASSERT_EQ(0, ParseUglyString(&u, k3, 4));
  EXPECT_EQ(5, u.attrib[0][4]);
  // The key has one group, so the second group's first slot must still be 0. That slot follows
  // attrib[0][4] directly in memory, where a sixth number written without a bound would land.
  EXPECT_EQ(0, u.attrib[1][0]);
  FreeUglyString(&u);
}

// Keys that are not recognised come back as their own text, or drop out when another hazard is
// valid: HW.Q^GL.W counts one hazard. Repeated hazards are kept, and of the seven in the long key
// five are counted. With flag 0 the wording is still filled in while the simple code is 0.
TEST(NdfdHazard, KeysRankTheirMostImportantHazard) {
  struct {
    const char *key;
    int flag;
    int count;
    const char *e0, *e1;
    int simple;
  } cases[] = {
      {"<None>", 1, 1, "<None>", nullptr, 0},
      {"HW.W^GL.Y", 1, 2, "High Wind Warning", "Gale Advisory", 28},
      {"SC.Y^TO.A", 1, 2, "Small Craft Advisory", "Tornado Watch", 46},
      {"XX.W", 1, 1, "XX.W", nullptr, 0},
      {"HW.Q^GL.W", 1, 1, "Gale Warning", nullptr, 53},
      {"FA.S", 1, 1, "Areal Flood Statement", nullptr, 0},
      {"HW.W", 0, 1, "High Wind Warning", nullptr, 0},
      {"SC.Y^SC.Y^SC.Y^SC.Y^SC.Y^HW.W^GL.W", 1, 5, "Small Craft Advisory", "Small Craft Advisory", 93},
      {"HW.^.W^HW", 1, 1, "HW.^.W^HW", nullptr, 0},
  };
  for (auto &c : cases) {
    std::string key = c.key;
    hazard_string_st h;
    memset(&h, 0, sizeof h);
    ParseHazardString(&h, &key[0], c.flag);
    EXPECT_EQ(c.count, h.numValid) << c.key;
    ASSERT_NE(nullptr, h.english[0]);
    EXPECT_STREQ(c.e0, h.english[0]) << c.key;
    // Rows with a single hazard leave e1 null, and the second wording is then not looked at.
    if (c.e1) {
      EXPECT_STREQ(c.e1, h.english[1]) << c.key;
    }
    EXPECT_EQ(c.simple, h.SimpleCode) << c.key;
    FreeHazardString(&h);
    // Freeing also resets the count, the first hazard and its text pointer, so nothing in the
    // struct still refers to released memory.
    EXPECT_EQ(0, h.numValid);
    EXPECT_EQ(HAZ_NONE, h.haz[0]);
    EXPECT_EQ(nullptr, h.english[0]);
  }
}
