// Bit reading, error text, clock, names, scanning order and projections of the GRIB decoder.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <utility>

#include "grib/clock.h"
#include "grib/meta.h"
#include "grib/metaname.h"
#include "grib/mymapf.h"
#include "grib/myerror.h"
#include "grib/myutil.h"
#include "grib/scan.h"
#include "grib/tendian.h"
#include "support/testutil.h"

// Checks the decoder's helpers group by group, against fixed values, against each function's own
// inverse, or against an outside measure such as the date program or a finite difference. The
// pending error text outlives a single call, so tests that compare it first fetch and free what
// earlier calls left. The map tests zero a maparam and then call mkGeoid, stlmbr and stcm1p in
// that order before they convert points or vectors. Strings handed back through pointers are freed
// by the test that asked for them.
TEST(GribBits, ReadsFieldsAcrossBytesAndRefusesSmallDestinations) {
  const uint8_t src[] = {0xAB, 0xCD, 0xEF, 0x12, 0x34};
  // b counts the unread bits of the current byte, 8 for an untouched one, and used returns how
  // many bytes the caller must advance. Both carry the position from one read to the next.
  uint8_t b = 8;
  size_t used;
  uint32_t v = 0;
  const uint8_t *p = src;
  ASSERT_EQ(0, memBitRead(&v, 4, p, 4, &b, &used));
  EXPECT_EQ(0xAu, v);
  EXPECT_EQ(0u, used);
  EXPECT_EQ(4, b);
  p += used;
  // Crosses a byte border: the low half of 0xAB gives B and the high half of 0xCD gives C, so one
  // byte is finished and four bits of the next remain.
  ASSERT_EQ(0, memBitRead(&v, 4, p, 8, &b, &used));
  EXPECT_EQ(0xBCu, v);
  EXPECT_EQ(1u, used);
  p += used;
  // Using up the last bits of a byte reports it as used and sets b back to 8, so the position
  // never stays at zero unread bits.
  ASSERT_EQ(0, memBitRead(&v, 4, p, 4, &b, &used));
  EXPECT_EQ(0xDu, v);
  EXPECT_EQ(1u, used);
  EXPECT_EQ(8, b);
  // aligned 32 bits: the big-endian number
  b = 8;
  ASSERT_EQ(0, memBitRead(&v, 4, src, 32, &b, &used));
  EXPECT_EQ(0xABCDEF12u, v);
  EXPECT_EQ(4u, used);
  // 33 bits do not fit: nothing read, position unchanged
  v = 7;
  b = 5;
  EXPECT_EQ(1, memBitRead(&v, 4, src, 33, &b, &used));
  EXPECT_EQ(7u, v);
  EXPECT_EQ(5, b);
  // 12 bits from 3 unread bits: 3 + 8 + 1
  b = 3;
  ASSERT_EQ(0, memBitRead(&v, 4, src, 12, &b, &used));
  // The three parts are 0x600, 0x19A and 1, together 0x79B; one bit of 0xEF is taken, which leaves
  // 7.
  EXPECT_EQ(((0xABu & 7) << 9) | (0xCDu << 1) | (0xEFu >> 7), v);
  EXPECT_EQ(2u, used);
  EXPECT_EQ(7, b);
}

TEST(GribBits, WriteThenReadRoundTripsEveryWidth) {
  // Widths 1 to 32 add up to 528 bits, or 66 bytes, so the buffer has room to spare.
  uint8_t buf[80] = {0};  // 528 bits
  uint8_t f = 8;
  size_t done, at = 0;
  for (int w = 1; w <= 32; w++) {
    // The product is masked to w bits so that the value fits its field; the reading loop repeats
    // the same formula to know what to expect.
    uint32_t val = (uint32_t)((0x9E3779B9ull * w) & ((w == 32) ? 0xFFFFFFFFull : ((1ull << w) - 1)));
    ASSERT_EQ(0, memBitWrite(&val, 4, buf + at, (size_t)w, &f, &done));
    // The fields follow each other without alignment, so buf + at and f must move together, as p
    // and b do when reading.
    at += done;
  }
  uint8_t b = 8;
  const uint8_t *p = buf;
  for (int w = 1; w <= 32; w++) {
    uint32_t want = (uint32_t)((0x9E3779B9ull * w) & ((w == 32) ? 0xFFFFFFFFull : ((1ull << w) - 1)));
    uint32_t got = 0;
    size_t used;
    ASSERT_EQ(0, memBitRead(&got, 4, p, (size_t)w, &b, &used));
    p += used;
    EXPECT_EQ(want, got) << "width " << w;
  }
}

TEST(GribErrorText, ContextLinesGoInFrontAndFetchClears) {
  // Drops text left by earlier calls, which would otherwise appear in the comparison. A fetch
  // hands the buffer to the caller, and free accepts the null of an empty one.
  free(errSprintf(nullptr));
  errSprintf("A\n");
  errSprintf("B\n");
  preErrSprintf("C\n");
  char *t = errSprintf(nullptr);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("C\nA\nB\n", t);
  free(t);
  // The first fetch emptied the buffer, so a second one returns null, not an empty string.
  EXPECT_EQ(nullptr, errSprintf(nullptr));
}

TEST(GribErrorText, PendingTextIsCappedWhenNobodyTakesIt) {
  free(errSprintf(nullptr));
  for (int i = 0; i < 100000; i++) errSprintf("line %d of a long failure\n", i);
  preErrSprintf("context\n");
  char *t = errSprintf(nullptr);
  ASSERT_NE(nullptr, t);
  // The 64 extra bytes leave room for what is added beyond the cap, such as the 8 bytes of the
  // context line put in front after the cap was reached.
  EXPECT_LE(strlen(t), (size_t)GRIB_ERR_CAP + 64);
  // The 17 characters are the context line with its newline (8) and the start of the first message
  // (9): the oldest lines survive the cap.
  EXPECT_EQ(0, strncmp(t, "context\nline 0 of", 17));
  // The bytes are a UTF-8 ellipsis on the end of a line, the mark that text was left out.
  EXPECT_NE(nullptr, strstr(t, "\xE2\x80\xA6\n"));
  free(t);
}

TEST(GribErrorText, FormattingDirectives) {
  // std::string copies each result, so s can be freed and reused before the comparison at the end.
  struct {
    std::string want;
    std::string got;
  } cases[4];
  char *s;
  mallocSprintf(&s, "%s=%d", "x", -3);
  cases[0] = {"x=-3", s};
  free(s);
  mallocSprintf(&s, "%5.1f%%", 2.5);
  cases[1] = {"  2.5%", s};
  free(s);
  // %S joins the strings with commas and finds the end of the list by the null entry.
  const char *list[] = {"a", "b", "c", nullptr};
  mallocSprintf(&s, "%S|%10s|%d", list, 7);  // %10s takes no argument
  cases[2] = {"a,b,c|10s|7", s};
  free(s);
  // A directive cut off by the end of the format prints its digits and reads no argument.
  mallocSprintf(&s, "ends in %12");
  cases[3] = {"ends in 12", s};
  free(s);
  for (auto &c : cases) EXPECT_EQ(c.want, c.got);
  // Arrays, not literals, because the trimming functions change the text in place.
  char t1[] = "  ab c \t", t2[] = "   ", t3[] = "Temp (K)  ", t4[] = "a--b---c";
  strTrim(t1);
  strTrim(t2);
  strTrimRight(t3, ' ');
  strCompact(t4, '-');
  EXPECT_STREQ("ab c", t1);
  EXPECT_STREQ("", t2);
  EXPECT_STREQ("Temp (K)", t3);
  EXPECT_STREQ("a-b-c", t4);
}

TEST(GribClock, DatesAgreeWithTheSystemDateTool) {
  // The expected values come from running the date program, so without it there is nothing to
  // compare with.
  if (!nvtest::HaveProgram("date")) GTEST_SKIP();
  // Leap days in 2000 and 1600, the day after February in 1900, which had no leap day, both sides
  // of the epoch, and years beyond the 32-bit range of seconds.
  const int dates[][3] = {{2000, 2, 29}, {1900, 3, 1}, {1970, 1, 1}, {1969, 12, 31}, {2100, 12, 31},
                          {2024, 3, 15}, {1600, 2, 29}, {2400, 1, 1}, {1583, 10, 20}, {2037, 6, 30}};
  for (auto &d : dates) {
    double t;
    Clock_ScanDate(&t, d[0], d[1], d[2]);
    char cmd[80];
    snprintf(cmd, sizeof cmd, "date -u -d '%04d-%02d-%02d 00:00:00' +%%s", d[0], d[1], d[2]);
    std::string out;
    ASSERT_EQ(0, nvtest::RunCommand(cmd, &out));
    EXPECT_EQ(atof(out.c_str()), t) << cmd;
    char txt[20];
    // 13 hours and 7 minutes after midnight must stay on the same day, also for the negative times
    // before 1970.
    Clock_Print(txt, 20, "%Y%m%d%H%M", t + 3600 * 13 + 60 * 7, 0);
    char want[20];
    snprintf(want, sizeof want, "%04d%02d%02d1307", d[0], d[1], d[2]);
    EXPECT_STREQ(want, txt);
  }
  double t;
  // 2001 has no 29 February. The refused date sets the time to 0, the same value as the epoch
  // itself.
  Clock_ScanDate(&t, 2001, 2, 29);
  EXPECT_EQ(0, t);
  struct {
    int32_t day;
    int32_t year;
    // Counted from 0: day 11016 is 29 February 2000, with 31 + 28 = 59 days of the year before it.
    // The last row goes back three cycles of 400 years, each 146097 days, from 1970 to 770.
    int doy;
  } yd[] = {{0, 1970, 0}, {-1, 1969, 364}, {11016, 2000, 59}, {11017, 2000, 60}, {-146097 * 3, 770, 0}};
  for (auto &c : yd) {
    int doy;
    int32_t y;
    Clock_Epoch2YearDay(c.day, &doy, &y);
    EXPECT_EQ(c.year, y) << c.day;
    EXPECT_EQ(c.doy, doy) << c.day;
  }
}

TEST(GribClock, MonthArithmeticPrintingAndDaylightRule) {
  double t, u;
  Clock_ScanDate(&t, 2012, 1, 31);
  Clock_ScanDate(&u, 2012, 2, 29);
  // 31 January plus one month is cut to the last day of February, the 29th in 2012, and the 43200
  // seconds keep the time at noon.
  EXPECT_EQ(u + 43200, Clock_AddMonthYear(t + 43200, 1, 0));
  Clock_ScanDate(&t, 2011, 3, 15);
  Clock_ScanDate(&u, 2010, 12, 15);
  // Going back three months from March has to borrow a year.
  EXPECT_EQ(u, Clock_AddMonthYear(t, -3, 0));
  char buf[40];
  Clock_Print(buf, 20, "%Y%m%d%H%M", 951782400, 0);
  EXPECT_STREQ("200002290000", buf);
  // A size of 5 leaves four characters and the terminator, so the output is cut after the year.
  Clock_Print(buf, 5, "%Y%m%d%H%M", 951782400, 0);
  EXPECT_STREQ("2000", buf);
  Clock_ScanDate(&t, 2015, 11, 26);
  // %v gives the holiday's name if the date is one, else the weekday: the 26th is the fourth
  // Thursday of November 2015, the 19th only the third.
  Clock_Print(buf, 40, "%v", t, 0);
  EXPECT_STREQ("Thanksgiving Day", buf);
  Clock_ScanDate(&t, 2015, 11, 19);
  Clock_Print(buf, 40, "%v", t, 0);
  EXPECT_STREQ("Thursday", buf);
  // 2015: 8 March 02:00 to 1 November 01:00 local standard time (zone 5)
  Clock_ScanDate(&t, 2015, 3, 8);
  // t is midnight; adding 5 hours turns local standard time of zone 5 into UTC. One second before
  // 02:00 is still standard time, and the next check is the first second of daylight time.
  EXPECT_EQ(0, Clock_IsDaylightSaving2(t + 2 * 3600 - 1 + 5 * 3600, 5));
  EXPECT_EQ(1, Clock_IsDaylightSaving2(t + 2 * 3600 + 5 * 3600, 5));
  // The second Sunday of March moves from the 8th in 2015 to the 13th in 2016, so the day before
  // must still be standard time.
  Clock_ScanDate(&t, 2016, 3, 13);
  EXPECT_EQ(1, Clock_IsDaylightSaving2(t + 2 * 3600 + 5 * 3600, 5));
  EXPECT_EQ(0, Clock_IsDaylightSaving2(t - 86400 + 5 * 3600, 5));
  struct {
    const char *text;
    // Number of digits to print back, which has to match the precision of the text that was read.
    int len;
  } numbers[] = {{"2024", 4}, {"202403", 6}, {"20240315", 8}, {"2024031512", 10}, {"202403151207", 12},
                 {"20240315120759", 14}};
  for (auto &c : numbers) {
    ASSERT_EQ(0, Clock_ScanDateNumber(&t, c.text)) << c.text;
    char back[20];
    ASSERT_EQ(0, Clock_PrintBuffDate(back, c.len, t));
    EXPECT_STREQ(c.text, back);
  }
  // Five digits match none of the accepted forms, so the call fails and also clears t.
  EXPECT_EQ(1, Clock_ScanDateNumber(&t, "20240"));
  EXPECT_EQ(0, t);
  double s;
  // Unit 11 counts steps of six hours: 6 x 21600 = 129600 seconds.
  EXPECT_EQ(0, ParseSect4Time2sec(0, 6, 11, &s));
  EXPECT_EQ(129600, s);
  Clock_ScanDate(&t, 2023, 1, 31);
  Clock_ScanDate(&u, 2023, 2, 28);
  // One month (unit 3) from 31 January 2023 ends on 28 February, 28 days later. The seconds depend
  // on the reference time, so it is passed in.
  EXPECT_EQ(0, ParseSect4Time2sec(t, 1, 3, &s));
  EXPECT_EQ(u - t, s);
  // Decades, normals and centuries count years; offsets whose years or months leave the int
  // range (found by fuzzing: the products overflowed) are no time.
  Clock_ScanDate(&u, 2223, 1, 31);
  // 20 decades and 2 centuries are both 200 years, so both must reach the same date in 2223.
  for (auto [delt, unit] : {std::pair{20, 5}, {2, 7}}) {
    EXPECT_EQ(0, ParseSect4Time2sec(t, delt, unit, &s)) << unit;
    EXPECT_EQ(u - t, s) << unit;
  }
  // For instance 30000000 centuries are 3000000000 years, beyond the largest int of 2147483647. A
  // refused offset must also leave s at 0.
  for (auto [delt, unit] : {std::pair{INT32_MAX, 3}, {INT32_MIN, 4}, {-771751942, 5}, {100000000, 6}, {30000000, 7}}) {
    EXPECT_EQ(-1, ParseSect4Time2sec(t, delt, unit, &s)) << delt << " in unit " << unit;
    EXPECT_EQ(0, s);
  }
  // This form gets no reference time, and without one a month has no fixed length in seconds.
  EXPECT_EQ(-1, ParseSect4Time2secV1(1, 3, &s));
  EXPECT_EQ(-127, sbit_2Comp_oneByte((int8_t)0x81));
  // Both ways of storing a sign are understood: 0x82 is -2 as sign and magnitude, 0xFE is -2 in
  // two's complement. 0x80 and 0x81 keep their two's complement values.
  EXPECT_EQ(-2, sbit_2Comp_oneByte((int8_t)0x82));
  EXPECT_EQ(-2, sbit_2Comp_oneByte((int8_t)0xFE));
  EXPECT_EQ(-128, sbit_2Comp_oneByte((int8_t)0x80));
  EXPECT_EQ(-2, sbit_2Comp_fourByte((int32_t)0x80000002u));
  EXPECT_EQ(-2, sbit_2Comp_fourByte(-2));
}

TEST(GribNames, ElementsFromProductNumbers) {
  struct {
    uint16_t center, sub;
    int disc, templat, cat, num;
    // Length of the period in hours, which some names take as a suffix: 6 turns APCP into APCP06.
    int32_t len;
    uint8_t probType;
    // Threshold of a probability. For precipitation it appears in inches: 0.254 mm is 0.01 in.,
    // and 2.54 mm gives the suffix 010.
    double upper;
    int8_t pct;
    uint8_t gen;
    // A null comment means that only the element name is compared.
    const char *elem, *comment;
  } cases[] = {
      {7, 0, 0, 0, 2, 2, 0, 0, 0, 0, 2, "UGRD", "u-component of wind [m/s]"},
      {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, "T", "Temperature [K]"},
      {7, 0, 0, 8, 1, 8, 6, 0, 0, 0, 2, "APCP06", nullptr},
      {7, 14, 0, 8, 1, 8, 6, 0, 0, 0, 2, "QPF06", nullptr},
      {8, 0, 0, 8, 1, 8, 6, 0, 0, 0, 2, "QPF", nullptr},
      {7, 0, 0, 8, 1, 7, 6, 0, 0, 0, 2, "PRATE", nullptr},
      {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, "TMPERR", "Temperature error [K]"},
      {8, 0, 0, 5, 1, 8, 12, 1, 0.254, 0, 2, "PoP12", "12 hr Prob of Precip > 0.01 In. [%]"},
      {8, 0, 0, 5, 1, 8, 12, 1, 2.54, 0, 2, "PoP12-010", nullptr},
      {98, 0, 0, 5, 0, 0, 0, 1, 300, 0, 2, "ProbTMP", "Prob of Temperature > 300 K [%]"},
      {7, 0, 0, 6, 0, 0, 0, 0, 0, 10, 2, "TMP10", "Temperature Percentile(10) [K]"},
      {98, 0, 10, 0, 4, 0, 0, 0, 0, 0, 2, "unknown", "(prodType 10, cat 4, subcat 0) [-]"},
      {7, 0, 10, 0, 0, 3, 0, 0, 0, 0, 2, "HTSGW", nullptr},
      {7, 0, 10, 0, 1, 2, 0, 0, 0, 0, 2, "UOGRD", nullptr},
      {7, 0, 10, 0, 3, 0, 0, 0, 0, 0, 2, "WTMP", nullptr},
      {7, 0, 0, 0, 3, 1, 0, 0, 0, 0, 2, "PRMSL", "Pressure reduced to MSL [Pa]"},
      // NCEP's local parameters, also those past the first rows of the table
      {7, 0, 0, 0, 1, 192, 0, 0, 0, 0, 2, "CRAIN", nullptr},
      {7, 0, 0, 0, 1, 221, 0, 0, 0, 0, 2, "ARAIN", "Liquid precipitation (rainfall) [kg/(m^2)]"},
      {7, 0, 0, 0, 0, 204, 0, 0, 0, 0, 2, "TCHP", "Tropical Cyclone Heat Potential [J/(m^2*K)]"},
      {7, 0, 10, 0, 3, 194, 0, 0, 0, 0, 2, "ELEV", nullptr},
  };
  for (auto &c : cases) {
    char *n, *cm, *u;
    int conv;
    ParseElemName(c.center, c.sub, c.disc, c.templat, c.cat, c.num, c.len, 1, 255, 0, c.probType, 0, c.upper, &n,
                  &cm, &u, &conv, c.pct, c.gen, 1, 0, 0, 0);
    EXPECT_STREQ(c.elem, n);
    if (c.comment) {
      EXPECT_STREQ(c.comment, cm) << c.elem;
    }
    free(n);
    free(cm);
    free(u);
  }
  double m, b;
  // The factor and offset belong to value * m + b, so 300 K becomes 300 * 1.8 - 459.67 = 80.33 F.
  char unit[] = "[K]";
  char *nu;
  EXPECT_EQ(0, ComputeUnit(1, unit, 1, &m, &b, &nu));
  EXPECT_STREQ("[F]", nu);
  EXPECT_EQ(1.8, m);
  EXPECT_EQ(-459.67, b);
  free(nu);
  EXPECT_EQ(0, ComputeUnit(1, unit, 2, &m, &b, &nu));
  EXPECT_EQ(-273.15, b);
  free(nu);
  // A return of 1 must still set nu: the pointer from the call before has already been freed, and
  // the free below would release it twice.
  EXPECT_EQ(1, ComputeUnit(1, unit, 0, &m, &b, &nu));
  free(nu);
}

TEST(GribNames, LevelTexts) {
  struct {
    uint8_t type;
    double v1;
    // Says whether v2 is in use; with 1 the name shows both bounds of the layer, as in 0-0.1-DBLL.
    int snd;
    double v2;
    const char *want;
  } cases[] = {{103, 2, 0, 0, "2-HTGL"},      {1, 0, 0, 0, "0-SFC"},      {106, 0, 1, 0.1, "0-0.1-DBLL"},
               {12, 0, 0, 0, "0-RESERVED(12)"}, {101, 0, 0, 0, "0-MSL"},   {255, 0, 0, 0, "0-MISSING(255)"},
               {103, 10, 0, 0, "10-HTGL"},     {100, 100000, 0, 0, "100000-ISBL"}, {200, 0, 0, 0, "0-EATM"}};
  for (auto &c : cases) {
    char *s = nullptr, *l = nullptr;
    ParseLevelName(7, 0, c.type, c.v1, (int8_t)c.snd, c.v2, &s, &l);
    EXPECT_STREQ(c.want, s);
    free(s);
    free(l);
  }
  char *s = nullptr, *l = nullptr;
  // The long text adds the unit in brackets and the description in quotes to the short name.
  ParseLevelName(7, 0, 103, 10, 0, 0, &s, &l);
  EXPECT_STREQ("10[m] HTGL=\"Specified height level above ground\"", l);
  free(s);
  free(l);
}

TEST(GribGeometry, ScanningOrder) {
  struct {
    uint8_t scan;
    // i counts from 0, x and y from 1. With scan 0 on a 3 by 2 grid the first stored value lies at
    // y = 2, so rows run towards smaller y; with 0x10 the second row runs backwards and index 3
    // lands on x = 3.
    int32_t nx, ny, i, x, y;
  } cases[] = {{0, 3, 2, 0, 1, 2}, {0, 3, 2, 3, 1, 1}, {0x10, 3, 2, 3, 3, 1}, {0x60, 3, 2, 1, 1, 2},
               {64, 3, 2, 4, 2, 2}, {0x80, 3, 2, 0, 3, 2}, {0xC0, 3, 2, 0, 3, 1}};
  for (auto &c : cases) {
    int32_t x, y, back;
    ScanIndex2XY(c.i, &x, &y, c.scan, c.nx, c.ny);
    EXPECT_EQ(c.x, x) << (int)c.scan << " " << c.i;
    EXPECT_EQ(c.y, y) << (int)c.scan << " " << c.i;
    // Feeds the computed x and y back in, so the two functions must be exact inverses for each
    // scan mode.
    XY2ScanIndex(&back, x, y, c.scan, c.nx, c.ny);
    EXPECT_EQ(c.i, back);
  }
}

TEST(GribGeometry, LatLonGridsAcrossTheDateLine) {
  grib_gds_st g;
  memset(&g, 0, sizeof g);
  g.proj_type = 0;
  g.nx = 720;
  g.ny = 361;
  g.num_pts = 720 * 361;
  g.lat1 = -90;
  g.lat2 = 90;
  g.lon1 = 0;
  g.lon2 = 359.5;
  g.dx = g.dy = 0.5;
  g.scan = 64;
  map_param_st m;
  ASSERT_EQ(0, GDSValid(&g));
  ASSERT_EQ(0, SetMapParamGDS(&m, &g));
  double lat, lon;
  // Column 361 is 360 steps of 0.5 degrees from 0, exactly on the date line, where 180 and -180
  // name the same meridian; hence the fabs. The next column must come out as -179.5.
  myCxy2ll(&m, 361, 1, &lat, &lon);
  EXPECT_NEAR(180, fabs(lon), 1e-9);
  myCxy2ll(&m, 362, 1, &lat, &lon);
  EXPECT_NEAR(-179.5, lon, 1e-9);
  // West is now numerically greater than east. The western edge has to become -10 so that the
  // range runs upwards across Greenwich.
  g.lon1 = 350;
  g.lon2 = 10;
  SetMapParamGDS(&m, &g);
  EXPECT_EQ(-10, m.lon_w);
  EXPECT_EQ(10, m.lon_e);
  // 10 x 11 is 110 points, not 100, so the grid is refused for its count.
  g.num_pts = 100;
  g.nx = 10;
  g.ny = 11;
  EXPECT_EQ(-1, GDSValid(&g));
  // Discards the message of the refusal above, so that the text fetched later comes from the
  // projection type.
  free(errSprintf(nullptr));
  // The count now agrees with nx and ny, which leaves the projection type as the cause of the
  // failure.
  g.num_pts = 110;
  g.proj_type = 40;
  EXPECT_EQ(-1, GDSValid(&g));
  char *t = errSprintf(nullptr);
  EXPECT_NE(nullptr, strstr(t, "template type 40"));
  free(t);
}

TEST(GribProjection, ConformalRoundTripsAndEdgeValues) {
  // The range includes its lower end but not its upper one: 190 wraps to -170, and 180 itself to
  // -180.
  EXPECT_EQ(-170, cperiodic(190, -180, 180));
  EXPECT_EQ(-180, cperiodic(-180, -180, 180));
  EXPECT_EQ(-180, cperiodic(180, -180, 180));
  maparam p;
  memset(&p, 0, sizeof p);
  ASSERT_EQ(0, mkGeoid(&p, 0, 6371.2, 0));
  EXPECT_NEAR(25, eqvlat(&p, 25, 25), 1e-9);
  EXPECT_NEAR(45.69, eqvlat(&p, 30, 60), 0.01);
  // Parallels at equal distance on both sides of the equator give 0, the Mercator case.
  EXPECT_NEAR(0, eqvlat(&p, -30, 30), 1e-12);
  // Has to run before the first stlmbr below, as it checks that the grid cannot be set while p has
  // no cone.
  EXPECT_EQ(2, stcm1p(&p, 1, 1, 0, 0, 0, 0, 10, 0));  // cone not set
  // Works on a copy, so that p keeps its sphere for the tests that follow; the refused radii must
  // leave the copy unchanged too.
  maparam q = p;
  EXPECT_EQ(1, mkGeoid(&q, 2, 6000, 7000));
  EXPECT_EQ(p.eq_radius, q.eq_radius);
  // 0 gives Mercator, 90 polar stereographic, and the two between give Lambert cones.
  const double tan_lats[] = {0, 25, 60, 90};
  for (double tl : tan_lats) {
    ASSERT_EQ(0, stlmbr(&p, tl, -95));
    ASSERT_EQ(0, stcm1p(&p, 1, 1, 20, -120, 25, -95, 12.0, 0));
    const double pts[][2] = {{20, -120}, {35, -95.5}, {35, -96.36}, {35, -96.35}, {50, -70}, {30, -90}};
    for (auto &pt : pts) {
      double x, y, lat, lon;
      cll2xy(&p, pt[0], pt[1], &x, &y);
      cxy2ll(&p, x, y, &lat, &lon);
      EXPECT_NEAR(pt[0], lat, 1e-9) << tl;
      EXPECT_NEAR(pt[1], lon, 1e-9) << tl;
    }
  }
  ASSERT_EQ(0, stlmbr(&p, 90, -105));
  double xi, eta, lat, lon;
  cnllxy(&p, 90, 0, &xi, &eta);
  cnxyll(&p, xi, eta, &lat, &lon);
  EXPECT_EQ(90, lat);
  // The pole went in with longitude 0 and returns with 180: all meridians meet there, so callers
  // must not expect their own longitude back.
  EXPECT_EQ(180, lon);
}

namespace {

// Unit grid direction of a small step east (dlat 0) or north (dlon 0) from a point.
void GridDirection(const maparam *p, double lat, double lon, double dlat, double dlon, double *gx, double *gy) {
  double x0, y0, x1, y1;
  // Steps the same distance to both sides of the point, so that the curvature of the grid lines
  // cancels to first order.
  cll2xy(p, lat - dlat, lon - dlon, &x0, &y0);
  cll2xy(p, lat + dlat, lon + dlon, &x1, &y1);
  // Dividing by the length leaves only the direction, without the local scale. The two points must
  // differ on the grid, so an eastward step at a pole will not do.
  double n = hypot(x1 - x0, y1 - y0);
  *gx = (x1 - x0) / n;
  *gy = (y1 - y0) / n;
}

}  // namespace

TEST(GribProjection, VectorsTurnWithTheGridAtEveryPoint) {
  struct {
    const char *what;
    // lonG is separate from refLon so that a grid can be set up away from its own reference
    // meridian, as with 25 against 10 in the fourth row.
    double tanLat, refLon, orient, lonG;
  } grids[] = {
      {"Mercator", 0, -95, 0, -95},
      {"Lambert 25", 25, -95, 0, -95},
      {"Lambert 25, grid turned 30 degrees", 25, -95, 30, -95},
      {"Lambert 40 anchored off its meridian", 40, 10, 0, 25},
      {"north polar stereographic", 90, -105, 0, -105},
      {"south polar stereographic", -90, 0, -20, 0},
      {"southern Lambert", -35, 140, 0, 140},
  };
  const double pts[][2] = {{20, -120}, {35, -95}, {50, -70}, {60, 30}, {-40, 150}, {-70, 10}, {10, 179}};
  for (auto &g : grids) {
    maparam p;
    memset(&p, 0, sizeof p);
    ASSERT_EQ(0, mkGeoid(&p, 0, 6378.137, 1.0 / 298.257223563));
    ASSERT_EQ(0, stlmbr(&p, g.tanLat, g.refLon));
    ASSERT_EQ(0, stcm1p(&p, 1, 1, 30, g.refLon, g.tanLat == 0 ? 0 : g.tanLat, g.lonG, 20, g.orient));
    for (auto &pt : pts) {
      double lat = pt[0], lon = pt[1];
      if ((g.tanLat == 90 && lat < -30) || (g.tanLat == -90 && lat > 30)) continue;  // far side of the pole
      std::string what = std::string(g.what) + " at " + std::to_string(lat) + "," + std::to_string(lon);
      double ex, ey, nx, ny;
      // The grid directions of east and north are measured from positions alone, which makes them
      // independent of the vector functions under test.
      GridDirection(&p, lat, lon, 0, 1e-5, &ex, &ey);
      GridDirection(&p, lat, lon, 1e-5, 0, &nx, &ny);
      const double vecs[][2] = {{1, 0}, {0, 1}, {3, -4}};
      for (auto &v : vecs) {
        // The expected vector is the east part times the east direction plus the north part times
        // the north direction; for (3, -4) that is 3e - 4n.
        double wantX = v[0] * ex + v[1] * nx, wantY = v[0] * ey + v[1] * ny;
        double ug, vg, ue, vn;
        cc2gll(&p, lat, lon, v[0], v[1], &ug, &vg);
        // Looser than the 1e-12 used for the return trip, because the expected value comes from a
        // finite difference.
        EXPECT_NEAR(wantX, ug, 1e-6) << what;
        EXPECT_NEAR(wantY, vg, 1e-6) << what;
        cg2cll(&p, lat, lon, ug, vg, &ue, &vn);
        EXPECT_NEAR(v[0], ue, 1e-12) << what;
        EXPECT_NEAR(v[1], vn, 1e-12) << what;
        // winds away from the poles turn the same; the grid forms agree with the point forms
        double wu, wv;
        cw2gll(&p, lat, lon, v[0], v[1], &wu, &wv);
        EXPECT_NEAR(ug, wu, 1e-12) << what;
        EXPECT_NEAR(vg, wv, 1e-12) << what;
        double x, y;
        // The grid forms take a position in x and y, so they have to find the latitude and
        // longitude again; their tolerance of 1e-9 allows for that.
        cll2xy(&p, lat, lon, &x, &y);
        cc2gxy(&p, x, y, v[0], v[1], &wu, &wv);
        EXPECT_NEAR(ug, wu, 1e-9) << what;
        EXPECT_NEAR(vg, wv, 1e-9) << what;
        cw2gxy(&p, x, y, v[0], v[1], &wu, &wv);
        EXPECT_NEAR(ug, wu, 1e-9) << what;
        EXPECT_NEAR(vg, wv, 1e-9) << what;
        cg2cxy(&p, x, y, ug, vg, &ue, &vn);
        EXPECT_NEAR(v[0], ue, 1e-9) << what;
        EXPECT_NEAR(v[1], vn, 1e-9) << what;
        cg2wxy(&p, x, y, ug, vg, &ue, &vn);
        EXPECT_NEAR(v[0], ue, 1e-9) << what;
        EXPECT_NEAR(v[1], vn, 1e-9) << what;
        cg2wll(&p, lat, lon, ug, vg, &ue, &vn);
        EXPECT_NEAR(v[0], ue, 1e-12) << what;
        EXPECT_NEAR(v[1], vn, 1e-12) << what;
      }
    }
  }
  // at a pole of a polar grid a wind keeps its grid components whatever longitude names the
  // point, and the grid forms (near the pole and at the apex itself) take the pole's convention
  struct {
    double tanLat, refLon, lat;
  } poles[] = {{90, -105, 89.5}, {90, -105, 90}, {-90, 20, -89.5}, {-90, 20, -90}};
  for (auto &c : poles) {
    maparam p;
    memset(&p, 0, sizeof p);
    ASSERT_EQ(0, mkGeoid(&p, 0, 6371.2, 0));
    ASSERT_EQ(0, stlmbr(&p, c.tanLat, c.refLon));
    // The anchor latitude lies in the same hemisphere as the pole of the grid.
    ASSERT_EQ(0, stcm1p(&p, 1, 1, c.tanLat > 0 ? 60 : -60, c.refLon, c.tanLat, c.refLon, 20, 0));
    double u0, v0;
    // Longitude 0 supplies the reference that the four longitudes below must reproduce.
    cw2gll(&p, c.lat, 0, 3, -4, &u0, &v0);
    for (double lon : {-170.0, -45.0, 10.0, 135.0}) {
      double ug, vg, ue, vn;
      cw2gll(&p, c.lat, lon, 3, -4, &ug, &vg);
      EXPECT_NEAR(u0, ug, 1e-9) << c.lat << " " << lon;
      EXPECT_NEAR(v0, vg, 1e-9) << c.lat << " " << lon;
      cg2wll(&p, c.lat, lon, ug, vg, &ue, &vn);
      EXPECT_NEAR(3, ue, 1e-9) << c.lat << " " << lon;
      EXPECT_NEAR(-4, vn, 1e-9) << c.lat << " " << lon;
      double x, y;
      cll2xy(&p, c.lat, lon, &x, &y);
      cw2gxy(&p, x, y, 3, -4, &ug, &vg);
      EXPECT_NEAR(u0, ug, 1e-6) << c.lat << " " << lon;
      EXPECT_NEAR(v0, vg, 1e-6) << c.lat << " " << lon;
      // Takes the reference components, not those just computed, so an error in the call before
      // cannot cancel out here.
      cg2wxy(&p, x, y, u0, v0, &ue, &vn);
      EXPECT_NEAR(3, ue, 1e-6) << c.lat << " " << lon;
      EXPECT_NEAR(-4, vn, 1e-6) << c.lat << " " << lon;
    }
  }
}

TEST(GribProjection, NamedEarthsAndTheScaleBySineAndCosine) {
  int n = 0;
  const geoid_st *g = infoGeoids(&n);
  ASSERT_EQ(15, n);
  EXPECT_STREQ("WGS84", g[0].name);
  EXPECT_STREQ("SphereGRIB2", g[14].name);
  // Built from the table itself, so the listing has to print the same names in the same order.
  std::string want = "Known Geoids:\n";
  for (int i = 0; i < n; i++) want += std::string(g[i].name) + "\n";
  testing::internal::CaptureStdout();
  lsGeoid();
  EXPECT_EQ(want, testing::internal::GetCapturedStdout());
  maparam p;
  memset(&p, 0, sizeof p);
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(0, useGeoid(&p, g[i].name)) << g[i].name;
    for (double lat : {-90.0, -45.0, 0.0, 12.5, 60.0, 89.0}) {
      double r = lat * M_PI / 180;
      // One form takes the latitude and the other its sine and cosine; they must agree even at
      // -90, where the cosine all but vanishes.
      EXPECT_NEAR(ymrcInvScale(&p, lat), ymrcInvScaleT(&p, sin(r), cos(r)), 1e-15) << g[i].name << " " << lat;
    }
  }
  // Relies on the loop above having left p with the last entry, whose equatorial radius is
  // 6371.229 km.
  EXPECT_NEAR(6367.47, p.eq_radius - 3.759, 1e-9);  // the last row set: SphereGRIB2
  EXPECT_EQ(0, useGeoid(&p, "wgs84"));              // case does not matter
  // One minus polar over equatorial radius is the flattening, so this shows that the lower-case
  // name replaced the sphere.
  EXPECT_NEAR(1.0 / 298.257223563, 1 - p.pol_radius / p.eq_radius, 1e-12);
}

TEST(GribClock, ClicksCountTheProcessorTimeOfTheProcess) {
  // the process's own processor time, in the ticks clock() counts: bracketed by clock() and
  // advancing only with work done
  double before = Clock_Clicks();
  clock_t c0 = clock();
  // volatile keeps the compiler from removing the loop, which burns processor time until clock()
  // moves on by at least one tick.
  volatile double sink = 0;
  while (clock() == c0) sink = sink + 1;
  clock_t c1 = clock();
  double after = Clock_Clicks();
  clock_t c2 = clock();
  // The readings were taken in the order before, c0, c1, after, c2, so they must not decrease.
  // Between before and after the increase is strict, because the loop waited for a tick.
  EXPECT_LE(before, (double)c0);
  EXPECT_LT(before, after);
  EXPECT_LE((double)c1, after);
  EXPECT_LE(after, (double)c2);
}
