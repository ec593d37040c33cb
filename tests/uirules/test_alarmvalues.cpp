// The alarm settings values without a window: typed limits into metres, stored values shown in
// their units, the unit and notification choices, the ignored MMSI and the anchor position.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "base/rc.h"
#include "gps/nmeaconf.h"
#include "uirules/alarmvalues.h"

namespace {

// Each test gets its own settings, zeroed and then given the defaults, so tests cannot affect one
// another. Shown gives a field's text as the dialog would display it in the currently chosen unit.
struct Values : ::testing::Test {
  nmea_conf_st c;
  void SetUp() override {
    memset(&c, 0, sizeof c);
    nmeaConfSetDefaults(&c);
  }
  std::string Shown(int f) {
    char t[64];
    // t starts uninitialised, so the call must end the string even when there is nothing to show,
    // as with an unknown unit.
    AlarmFieldShow(&c, f, t, sizeof t);
    return t;
  }
};

}  // namespace

// Values below 2 get two decimals, those below 10 get one, larger ones none. The choice is made
// before rounding, so 1.999 becomes "2.00" and 9.96 becomes "10.0". Negative numbers count as
// below 2, hence "-3.00".
TEST(AlarmValuesFormat, PrecisionFollowsTheSize) {
  struct {
    double v;
    const char *text;
  } cases[] = {{0, "0.00"}, {0.5, "0.50"}, {1.999, "2.00"}, {2, "2.0"}, {9.5, "9.5"}, {9.96, "10.0"}, {10, "10"},
               {15, "15"}, {926.4, "926"}, {-3, "-3.00"}, {NAN, "nan"}};
  for (auto &k : cases) {
    char t[32];
    AlarmFormatValue(k.v, t, sizeof t);
    EXPECT_STREQ(t, k.text) << k.v;
  }
}

TEST_F(Values, TypedLimitsAreStoredInMetresOrRefused) {
  // Codes belong to a kind of unit: feet are 2 for the depth but 5 for the anchor. A foot is
  // 1/3.2808 m, so 3280 ft is 999.76 m and passes, while 3285 ft is 1001.28 m and exceeds the 1000
  // m that a dimension may have. An empty text or a lone sign counts as 0.
  struct {
    int field;
    int unit;  // code of the field's unit
    const char *text;
    int result;
    double stored;  // metres afterwards (the value before is 0)
  } cases[] = {
      {ALARM_F_ARRIVAL, 1, "0.5", ALARM_READ_STORED, 926},
      {ALARM_F_ARRIVAL, 1, "0.50", ALARM_READ_STORED, 926},
      {ALARM_F_ARRIVAL, 1, " 12.", ALARM_READ_STORED, 22224},
      {ALARM_F_ARRIVAL, 4, "", ALARM_READ_STORED, 0},
      {ALARM_F_ARRIVAL, 4, "-", ALARM_READ_STORED, 0},
      {ALARM_F_ARRIVAL, 4, "+", ALARM_READ_STORED, 0},
      {ALARM_F_ARRIVAL, 4, "12a", ALARM_READ_REFUSED, 0},
      {ALARM_F_ARRIVAL, 4, "12 ", ALARM_READ_REFUSED, 0},
      {ALARM_F_ARRIVAL, 4, "-5", ALARM_READ_REFUSED, 0},  // a negative limit would switch its alarm off
      {ALARM_F_XTE, 4, "nan", ALARM_READ_REFUSED, 0},
      {ALARM_F_XTE, 4, "inf", ALARM_READ_REFUSED, 0},
      {ALARM_F_XTE, 4, "0x10", ALARM_READ_REFUSED, 0},
      {ALARM_F_XTE, 4, "1e999", ALARM_READ_REFUSED, 0},
      {ALARM_F_XTE, 4, "1e2", ALARM_READ_STORED, 100},
      {ALARM_F_ANCHOR, 5, "100", ALARM_READ_STORED, 30.480370641307},
      {ALARM_F_CPA, 3, "1.5", ALARM_READ_STORED, 1500},
      {ALARM_F_MINDEPTH, 2, "10", ALARM_READ_STORED, 3.0480370641307},
      {ALARM_F_DRAFT, 1, "-1", ALARM_READ_REFUSED, 0},
      {ALARM_F_BOW, 5, "3280", ALARM_READ_STORED, 999.7561570},
      {ALARM_F_BOW, 5, "3285", ALARM_READ_REFUSED, 0},
      {ALARM_F_STBD, 4, "1000", ALARM_READ_STORED, 1000},
      {ALARM_F_STBD, 4, "-", ALARM_READ_STORED, 0},
  };
  for (auto &k : cases) {
    // Starting again from the defaults keeps one row's unit and value out of the next.
    SetUp();
    *AlarmUnitCodePtr(&c, AlarmFields[k.field].unit) = k.unit;
    *AlarmFieldValue(&c, k.field) = 0;
    EXPECT_EQ(AlarmFieldRead(&c, k.field, k.text, 0), k.result) << AlarmFields[k.field].label << " " << k.text;
    // Refused rows expect the 0 set just before, so this also checks that a refusal writes
    // nothing.
    EXPECT_NEAR(*AlarmFieldValue(&c, k.field), k.stored, 1e-6) << AlarmFields[k.field].label << " " << k.text;
  }
  // A refused text leaves the value as it was.
  c.LARU = 1;
  ASSERT_EQ(AlarmFieldRead(&c, ALARM_F_ARRIVAL, "0.5", 0), ALARM_READ_STORED);
  EXPECT_EQ(AlarmFieldRead(&c, ALARM_F_ARRIVAL, "12a", 0), ALARM_READ_REFUSED);
  EXPECT_DOUBLE_EQ(c.LARD, 926);
  EXPECT_EQ(Shown(ALARM_F_ARRIVAL), "0.50");
  // A unit the conversion does not know (a damaged file): nothing stored, nothing shown.
  c.LARU = 9;
  // Without a known factor the number cannot be turned into metres, so the old 926 stays.
  EXPECT_EQ(AlarmFieldRead(&c, ALARM_F_ARRIVAL, "3", 0), ALARM_READ_REFUSED);
  EXPECT_DOUBLE_EQ(c.LARD, 926);
  EXPECT_EQ(Shown(ALARM_F_ARRIVAL), "");
  EXPECT_EQ(AlarmFieldRead(nullptr, ALARM_F_ARRIVAL, "3", 0), RC_BAD_ARGUMENT);
  // ALARM_F_COUNT is one past the last field. Misuse by the caller gives RC_BAD_ARGUMENT, distinct
  // from the refusal of a typed text.
  EXPECT_EQ(AlarmFieldRead(&c, ALARM_F_COUNT, "3", 0), RC_BAD_ARGUMENT);
}

// Only metres are stored; changing the unit alters the factor used for display and must leave the
// stored limit untouched.
TEST_F(Values, UnitChangesShowTheSameMetres) {
  c.LARU = 1;
  AlarmFieldRead(&c, ALARM_F_ARRIVAL, "0.5", 0);
  c.LARU = AlarmUnitCode(ALARM_UK_FIVE, 3);  // "Meters"
  EXPECT_EQ(Shown(ALARM_F_ARRIVAL), "926");
  c.LARU = AlarmUnitCode(ALARM_UK_FIVE, 0);
  EXPECT_EQ(Shown(ALARM_F_ARRIVAL), "0.50");
  EXPECT_DOUBLE_EQ(c.LARD, 926);
  c.LARD = 1852;
  EXPECT_EQ(Shown(ALARM_F_ARRIVAL), "1.00");
  // Index and code of every kind, both ways.
  struct {
    // The position in the list is not always the code's order: for the depth, code 2 comes first
    // and code 1 second.
    int kind, code, index;
  } map[] = {{ALARM_UK_FIVE, 1, 0}, {ALARM_UK_FIVE, 5, 4}, {ALARM_UK_DEPTH, 1, 1}, {ALARM_UK_DEPTH, 2, 0},
             {ALARM_UK_FEET_M, 4, 1}, {ALARM_UK_FEET_M, 5, 0}};
  for (auto &m : map) {
    EXPECT_EQ(AlarmUnitIndex(m.kind, m.code), m.index);
    EXPECT_EQ(AlarmUnitCode(m.kind, m.index), m.code);
  }
  // An unknown code falls back to the first entry, so the list still has something selected. The
  // other way round, an index outside the list gives -1, which is not a unit code.
  EXPECT_EQ(AlarmUnitIndex(ALARM_UK_FIVE, 7), 0);
  EXPECT_EQ(AlarmUnitIndex(ALARM_UK_DEPTH, 3), 0);
  EXPECT_EQ(AlarmUnitCode(ALARM_UK_FIVE, 5), -1);
  EXPECT_EQ(AlarmUnitCode(ALARM_UK_DEPTH, -1), -1);
  // The dimensions in metres after "Meters".
  c.LDMU = 5;
  // 30 ft / 3.2808 is 9.144 m, shown below as "9.1".
  AlarmFieldRead(&c, ALARM_F_BOW, "30", 0);
  c.LDMU = AlarmUnitCode(ALARM_UK_FEET_M, 1);
  EXPECT_EQ(c.LDMU, 4);
  EXPECT_EQ(Shown(ALARM_F_BOW), "9.1");
}

// The offset is one number in metres whose sign holds the reference: negative from the keel,
// positive from the waterline. The typed number gives only the size, and the last argument of the
// read, 1 for keel, gives the sign.
TEST_F(Values, TransducerOffsetTakesItsSignFromTheReference) {
  c.LDPU = 2;
  ASSERT_EQ(AlarmFieldRead(&c, ALARM_F_OFFSET, "5", 1), ALARM_READ_STORED);  // "Keel"
  EXPECT_NEAR(c.LDPSO, -1.524, 1e-3);
  EXPECT_EQ(AlarmOffsetIsKeel(&c), 1);
  // Switching the reference flips the sign of the stored value, so the user need not type the
  // number again.
  AlarmOffsetFrom(&c, 0);  // "Waterline"
  EXPECT_NEAR(c.LDPSO, 1.524, 1e-3);
  // Unlike the limits, the offset does not take a lone sign as 0; only an empty text does that.
  EXPECT_EQ(AlarmFieldRead(&c, ALARM_F_OFFSET, "-", 0), ALARM_READ_REFUSED);
  EXPECT_EQ(AlarmFieldRead(&c, ALARM_F_OFFSET, "-2", 1), ALARM_READ_STORED);  // the sign is the reference's
  EXPECT_LT(c.LDPSO, 0);
  c.LDPSO = -0.5;
  // 0.5 m * 3.2808 is 1.64 ft, shown without the sign because the reference choice already tells
  // it.
  EXPECT_EQ(Shown(ALARM_F_OFFSET), "1.64");
  c.LDPSO = 0.5;
  EXPECT_EQ(Shown(ALARM_F_OFFSET), "1.64");
  EXPECT_EQ(AlarmOffsetIsKeel(&c), 0);
  ASSERT_EQ(AlarmFieldRead(&c, ALARM_F_OFFSET, "", 1), ALARM_READ_STORED);
  EXPECT_EQ(c.LDPSO, 0);
  EXPECT_EQ(AlarmOffsetIsKeel(&c), 0);  // 0 shows "Waterline"
}

// The number is padded to nine digits when shown, so 12345 appears as "000012345". All bits set
// stands for no ignored ship and is shown as an empty text. Ten digits are refused even where they
// would fit into 32 bits, as 1234567890 does.
TEST_F(Values, IgnoredMmsiHasAtMostNineDigits) {
  struct {
    const char *text;
    int result;
    uint32_t stored;
    const char *shown;
  } cases[] = {
      {" 227006760 \t", ALARM_READ_STORED, 227006760u, "227006760"},
      {"000012345", ALARM_READ_STORED, 12345u, "000012345"},
      {" 22700676x ", ALARM_READ_REFUSED, 4321u, "000004321"},
      {"4294967296", ALARM_READ_REFUSED, 4321u, "000004321"},  // would wrap to 0
      {"1234567890", ALARM_READ_REFUSED, 4321u, "000004321"},
      {"-5", ALARM_READ_REFUSED, 4321u, "000004321"},
      {"", ALARM_READ_STORED, 0xFFFFFFFFu, ""},
      {" \t", ALARM_READ_STORED, 0xFFFFFFFFu, ""},
  };
  for (auto &k : cases) {
    // A known number to start from: a refused row must still show it, as "000004321".
    c.LCPIMMSI = 4321;
    EXPECT_EQ(AlarmMMSIRead(&c, k.text), k.result) << k.text;
    EXPECT_EQ(c.LCPIMMSI, k.stored) << k.text;
    char t[16];
    AlarmMMSIShow(&c, t, sizeof t);
    EXPECT_STREQ(t, k.shown) << k.text;
  }
}

TEST_F(Values, ChoicesSetAndShowTheirLafBits) {
  // Each choice may change only its own bits. NOTIFY owns 0x81, so its last entry turns 0xfff into
  // 0xf7e; NEXT is a two-bit field under 0x300, MODE is 0x400 and DATA owns 0x820. DATA index 3 is
  // past its list and must leave the word as it was.
  struct {
    int choice, index;
    int32_t before, after;
  } cases[] = {
      {ALARM_C_NOTIFY, 0, 0, 0x81},      {ALARM_C_NOTIFY, 1, 0x81, 0x1},    {ALARM_C_NOTIFY, 2, 0xfff, 0xf7e},
      {ALARM_C_NEXT, 0, 0x300, 0},       {ALARM_C_NEXT, 1, 0x200, 0x100},  {ALARM_C_NEXT, 2, 0x100, 0x200},
      {ALARM_C_MODE, 1, 0, 0x400},       {ALARM_C_MODE, 0, 0x401, 0x1},    {ALARM_C_DATA, 1, 0, 0x820},
      {ALARM_C_DATA, 2, 0x820, 0x20},    {ALARM_C_DATA, 0, 0x820, 0},      {ALARM_C_DATA, 3, 0x20, 0x20},
  };
  for (auto &k : cases) {
    int32_t laf = AlarmChoiceApply(k.choice, k.index, k.before);
    EXPECT_EQ(laf, k.after) << AlarmChoices[k.choice].label << " " << k.index;
    // An index past the list set nothing, so there is nothing to read back for it.
    if (k.index < AlarmChoices[k.choice].count) {
      EXPECT_EQ(AlarmChoiceIndex(k.choice, laf), k.index);
    }
  }
}

TEST_F(Values, AnchorPositionIsReadStrictlyAndShownWhileTheAlarmIsOn) {
  char lat[42], lon[42];
  // A valid position is set first, so the empty texts below can only come from the alarm being
  // off.
  c.anchor_lon = 10;
  c.anchor_lat = 20;
  EXPECT_EQ(AlarmAnchorShow(&c, lat, lon, sizeof lat), 0);  // alarm off: empty, "Set" disabled
  EXPECT_STREQ(lat, "");
  c.LAF |= NMEA_LAF_ANCHOR;
  // -1000 lies outside both coordinate ranges and so can mark a position that is not known.
  c.anchor_lon = c.anchor_lat = -1000.0;
  EXPECT_EQ(AlarmAnchorShow(&c, lat, lon, sizeof lat), 1);  // not known yet: empty, "Set" enabled
  EXPECT_STREQ(lon, "");
  char def[42];
  AlarmAnchorDefault(&c, def, sizeof def);
  EXPECT_NE(strstr(def, "0"), nullptr);
  // Latitude comes first, in signed decimal degrees.
  ASSERT_EQ(AlarmAnchorRead(&c, "12.5 -70.25"), RC_OK);
  EXPECT_DOUBLE_EQ(c.anchor_lat, 12.5);
  EXPECT_DOUBLE_EQ(c.anchor_lon, -70.25);
  EXPECT_EQ(AlarmAnchorShow(&c, lat, lon, sizeof lat), 1);
  EXPECT_NE(strstr(lat, "12"), nullptr);
  EXPECT_NE(strstr(lat, "°"), nullptr);
  EXPECT_NE(strstr(lon, "70"), nullptr);
  // A typo, an empty text, one coordinate or one out of range: refused, the anchor stays.
  for (const char *bad : {"", "hello", "12.5", "95 10", "10 200", "nan nan"}) {
    EXPECT_EQ(AlarmAnchorRead(&c, bad), RC_MALFORMED) << bad;
    // Both coordinates are checked because a half-done read would show here: "10 200" has a usable
    // latitude, yet 12.5 must stay.
    EXPECT_DOUBLE_EQ(c.anchor_lat, 12.5) << bad;
    EXPECT_DOUBLE_EQ(c.anchor_lon, -70.25) << bad;
  }
  // The dialog's own default text reads back as the same position.
  AlarmAnchorDefault(&c, def, sizeof def);
  ASSERT_EQ(AlarmAnchorRead(&c, def), RC_OK) << def;
  // The default text is rounded, so it reads back only to within 0.0001 degree, about 11 m of
  // latitude.
  EXPECT_NEAR(c.anchor_lat, 12.5, 1e-4);
  EXPECT_NEAR(c.anchor_lon, -70.25, 1e-4);
}
