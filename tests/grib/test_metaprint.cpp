// The meta data printer's lines, value frequencies and centre names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "grib/metaprint.h"
#include "grib/myerror.h"

namespace {

// Kind 11 with null names takes no new line: it returns the text gathered so far as a heap string
// that the caller frees, or null when there is none. The copy has to be made before free, and null
// becomes an empty string so that callers can compare it directly.
std::string Take() {
  char *t = Print(nullptr, nullptr, 11);
  std::string s = t ? t : "";
  free(t);
  return s;
}

TEST(MetaPrint, LinesByKindCollectedUntilHandedOver) {
  // The printer keeps its text between calls, so lines left by other tests in the same process are
  // dropped first.
  Take();
  Print("Sec", "a", 0, 42L);
  Print("Sec", "b", 1, -3L, "neg");
  Print("Sec", "c", 2, 7L, "seven", "u");
  Print("Sec", "d", 3, "text");
  Print("Sec", "e", 4, 1.5);
  Print("Sec", "f", 5, 2.25, "m");
  Print("Sec", "g", 6, 1500.0);
  Print("Sec", "h", 7, 0.5, "x");
  Print("Sec", "i", 8, 0.125);
  Print("Sec", "j", 9, 1e20, "big");
  Print("Sec", "k", 10, "t", "u");
  Print("Sec", "l", 12);
  EXPECT_EQ(
      "Sec | a | 42\n"
      "Sec | b | -3 (neg)\n"
      "Sec | c | 7 (seven [u])\n"
      "Sec | d | text\n"
      "Sec | e | 1.500000\n"
      "Sec | f | 2.250000 (m)\n"
      "Sec | g | 1.500000e+03\n"
      "Sec | h | 5.000000e-01 (x)\n"
      "Sec | i | 0.125\n"
      "Sec | j | 1e+20 (big)\n"
      "Sec | k | t (u)\n"
      "ERROR: Invalid Print option '12'\n",
      Take());
  EXPECT_EQ(nullptr, Print(nullptr, nullptr, 11));  // handing over empties it
}

TEST(MetaPrint, FrequenciesOfRoundedValuesAscending) {
  // With one decimal, 2.04 joins 2.0 and 1.04 joins 1.0, which gives both a count of 2.
  const double g[] = {2.04, 1.0, 2.0, -0.5, 1.04, 9.0};
  char *out = nullptr;
  EXPECT_EQ(0, FreqPrint(&out, g, 6, 5, 1, 1,
                         "Temp"));  // the sixth value lies outside 5 x 1
  ASSERT_NE(nullptr, out);
  EXPECT_STREQ("Temp | count\n-0.5 | 1\n1.0 | 2\n2.0 | 2\n", out);
  free(out);
  out = nullptr;
  // The return value is the refused point count: 3 x 4 = 12 exceeds the 6 values, and -3 x 2 = -6
  // is negative. The output pointer stays null in both calls, so there is nothing to free.
  EXPECT_EQ(12, FreqPrint(&out, g, 6, 3, 4, 0,
                          "x"));  // more than the grid holds: nothing written
  EXPECT_EQ(-6, FreqPrint(&out, g, 6, -3, 2, 0, "x"));
  EXPECT_EQ(nullptr, out);
}

TEST(MetaPrint, CentreNamesAndUnsupportedGrids) {
  EXPECT_STREQ("US National Weather Service - NCEP (WMC)", centerLookup(7));
  EXPECT_STREQ("European Centre for Medium-Range Weather Forecasts", centerLookup(98));
  EXPECT_EQ(nullptr, centerLookup(65535));
  grib_gds_st gds;
  memset(&gds, 0, sizeof gds);
  gds.proj_type = 99;
  char *out = nullptr;
  EXPECT_EQ(-1, MetaPrintGDS(&gds, 2, &out));
  free(out);
  // As with kind 11 of Print, a null format hands over the collected error text, which the caller
  // frees.
  char *err = errSprintf(nullptr);
  ASSERT_NE(nullptr, err);
  EXPECT_NE(nullptr, strstr(err, "Print error Section 3"));
  EXPECT_NE(nullptr, strstr(err, "Un-supported Map Projection 99"));
  free(err);
  gds.proj_type = 30;
  gds.nx = 4;
  EXPECT_EQ(0, MetaPrintGDS(&gds, 2, &out));
  ASSERT_NE(nullptr, out);
  EXPECT_NE(nullptr, strstr(out, "Section 3 | Projection Type | 30 (Lambert Conformal)\n"));
  EXPECT_NE(nullptr, strstr(out, "Section 3 | Nx (Number of points on parallel) | 4\n"));
  free(out);
}

}  // namespace
