// Preferences controls and settings: every control through OK, a restart and Cancel; the encodings' edge cases; the contour text; what OK leaves alone.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>

#include "base/rc.h"
#include "base/units.h"
#include "support/testutil.h"
#include "uirules/prefmap.h"
#include "uirules/prefstore.h"

namespace {

// Drives the preferences the way a user would: PrefsFill turns copied settings into controls, a
// control is set by its id and a text, PrefsOk turns the controls back into values, and
// PrefStoreApply makes them live before they are saved to nautiva.xml. Cancel is simply the same
// path without the OK step. Results are read at both ends, from live fields in the store and from
// key text that xmllint pulls out of the file. Further tests run the encodings, the contour text
// and PrefsApply on hand-made records, and the last one runs nv-prefs as a separate process.
std::string Shown(const pref_ui_st &ui, int id) {
  char text[64] = "";
  EXPECT_EQ(PrefsControlText(&ui, PrefsControlIndex(id), text, sizeof text), 0) << id;
  return text;
}

// XPath string() gives an empty text for a node that does not exist, so a missing key comes back
// as "" and not as an error. Trailing newlines and blanks from xmllint are cut so the value can be
// compared exactly.
std::string Key(const std::string &file, const std::string &xpath) {
  std::string out;
  nvtest::RunCommand("xmllint --xpath " + nvtest::ShellQuote("string(" + xpath + ")") + " " + nvtest::ShellQuote(file),
                     &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// One run of the program over the folder: open, the dialog's copies and controls.
struct ProgramRun {
  pref_store_st store;
  pref_values_st copies;
  pref_ui_st ui;
  explicit ProgramRun(const std::string &dir) {
    // The first run of each test row opens an empty folder, so RC_NOT_FOUND is as good as success
    // here; the copies and controls are then filled from whatever the store holds.
    int rc = PrefStoreOpen(&store, dir.c_str());
    EXPECT_TRUE(rc == 0 || rc == RC_NOT_FOUND) << rc;
    PrefStoreCopies(&store, &copies);
    PrefsFill(&copies, &ui);
  }
  ~ProgramRun() { PrefStoreClose(&store); }
  // PrefsOk must come first, since it moves the control values into the copies that PrefStoreApply
  // hands to the store. A failed assertion leaves this method before anything is applied.
  void Ok() {
    ASSERT_EQ(PrefsOk(&ui, &copies), 0);
    PrefStoreApply(&store, &copies);
  }
  // Saving is kept apart from Ok so a run can save after a cancelled change and show that the file
  // still holds the old value.
  void Quit() { EXPECT_EQ(PrefStoreSave(&store), 0); }
};

typedef std::function<bool(const pref_store_st &)> live_fn;

// A control, the value set first and the one set before Cancel, the key that stores it with its
// value after the first (a flag bit when bit is not 0: set or clear), and the live field.
struct Row {
  int id;
  const char *first, *second;
  // A shorthand that the test loop expands to a full path; null marks a control whose value is not
  // kept in the file.
  const char *xpath;
  const char *key;  // exact text of the key, or null for a bit
  uint32_t bit;
  bool bitSet;
  live_fn live;
};

const char *const CN = "/CMeridel/CNautiva/";
const char *const NM = "/CMeridel/CDialora/CNmea/";

// Feet in metres as the program converts them.
double Feet(double ft) {
  // Going through DepthConvert keeps the program's own factor in the expected values: 10 feet
  // gives 3.048037 metres, not 3.048, and the stored key is compared as text.
  double m = 0;
  DepthConvert(&m, 1, 2, ft);
  return m;
}

// Wraps an expression over the store s in a lambda without captures, so each row can name its live
// field in place.
#define LIVE(expr) [](const pref_store_st &s) { return (expr); }

}  // namespace

TEST(PrefsSettings, EveryControlOkRestartAndCancel) {
  if (!nvtest::HaveProgram("xmllint")) GTEST_SKIP() << "no xmllint";
  std::string cn = CN, nm = NM, cd = "/CMeridel/CDialora/";
  // Several rows check an encoding, not a plain copy. Track level position 9 is stored as 8; 120
  // seconds stays 120 in the file but is 600 ticks live, at five ticks a second. Most ticked boxes
  // work inverted, so "false" is what sets their bit.
  const Row rows[] = {
      {10002, "false", "true", "DF", nullptr, 0x100, true, LIVE(s.conf.display_flags & 0x100)},
      {10039, "false", "true", "CF", nullptr, 0x40, true, LIVE(s.conf.chart_flags & 0x40)},
      {10013, "false", "true", "DF", nullptr, 0x20, true, LIVE(s.conf.display_flags & 0x20)},
      {10001, "false", "true", "DF", nullptr, 0x80, true, LIVE(s.conf.display_flags & 0x80)},
      {10057, "false", "true", "CF", nullptr, 0x800, true, LIVE(s.conf.chart_flags & 0x800)},
      {10019, "false", "true", "DF", nullptr, 0x1000, true, LIVE(s.conf.display_flags & 0x1000)},
      {10046, "false", "true", "CF", nullptr, 0x100, true, LIVE(s.conf.chart_flags & 0x100)},
      {10074, "false", "true", "CF", nullptr, 0x1000, true, LIVE(s.conf.chart_flags & 0x1000)},
      {10076, "false", "true", "MF", nullptr, 0x2000, true, LIVE(s.values.menuFlags & 0x2000)},
      {10075, "true", "false", "MF", nullptr, 0x1000, true, LIVE(s.values.menuFlags & 0x1000)},
      {11922, "false", "true", "@CF", nullptr, 0x1, true, LIVE(s.values.instrumentFlags & 0x1)},
      {11934, "false", "true", "@CF", nullptr, 0x8, true, LIVE(s.values.instrumentFlags & 0x8)},
      {11923, "false", "true", "@CF", nullptr, 0x2, true, LIVE(s.values.instrumentFlags & 0x2)},
      {10022, "false", "true", "SF", nullptr, 0x200, true, LIVE(s.conf.show_flags & 0x200)},
      {10051, "false", "true", "SF", nullptr, 0x8000, true, LIVE(s.conf.show_flags & 0x8000)},
      {10023, "false", "true", "SF", nullptr, 0x100, true, LIVE(s.conf.show_flags & 0x100)},
      {10047, "false", "true", "SF", nullptr, 0x800, true, LIVE(s.conf.show_flags & 0x800)},
      {10042, "false", "true", "SF", nullptr, 0x2000, true, LIVE(s.conf.show_flags & 0x2000)},
      {10043, "false", "true", "SF", nullptr, 0x4000, true, LIVE(s.conf.show_flags & 0x4000)},
      {11937, "true", "false", "NF", nullptr, 0x40, true, LIVE(nmeaGetNF(&s.nmea) & 0x40)},
      {11940, "true", "false", "NF", nullptr, 0x80, true, LIVE(nmeaGetNF(&s.nmea) & 0x80)},
      {10003, "Off", "On/Static", "CF", nullptr, 0x2000, true,
       LIVE((s.conf.display_flags & 0x40) && (s.conf.chart_flags & 0x2000))},
      {10070, "Standard", "Enchanced", "MF", nullptr, 0x800, true, LIVE(s.values.menuFlags & 0x800)},
      {10008, "Meters", "Feet", "UNITS/@DU", "1", 0, false, LIVE(s.conf.depth_unit == 1 && s.nmea.DU == 1)},
      {10011, "Meters", "Feet", "UNITS/@HU", "4", 0, false, LIVE(s.conf.height_unit == 4)},
      {10012, "Kilometers", "Meters", "UNITS/@LU", "3", 0, false, LIVE(s.conf.distance_unit == 3 && s.nmea.LU == 3)},
      {10010, "DD.DDDDDD DD.DDDDDD", "DD MM SS.S DD MM SS.S", "UNITS/@PU", "1", 0, false,
       LIVE(s.conf.position_format == 1)},
      {10015, "Magnetic", "True", "UNITS/@CU", "2", 0, false, LIVE(s.conf.course_unit == 2)},
      {10020, "Km/h", "MPH", "UNITS/@SU", "1", 0, false, LIVE(s.conf.speed_unit == 1)},
      {10038, "GMT", "Local Computer", "TIME_UNITS/@TZT", "1", 0, false, LIVE(s.conf.time_zone == 1)},
      {10040, "12HR (AM/PM)", "24HR", "TIME_UNITS/@CLU", "1", 0, false, LIVE(s.conf.clock_unit == 1)},
      {10014, "Fahrenheit", "Celsius", "TU", "2", 0, false, LIVE(s.nmea.TU == 2)},
      {10017, "Great Circle", "Rhumb Line", "CF", nullptr, 0x10, true, LIVE(s.conf.chart_flags & 0x10)},
      {10041, "All", "Current", "CF", nullptr, 0x10000, true,
       LIVE((s.conf.chart_flags & 0x70000) == 0x10000)},
      {10052, "Off", "When Moving", "CF", nullptr, 0x200, true, LIVE((s.conf.chart_flags & 0x600) == 0x200)},
      {10029, "Fixed Interval", "Adaptable", "CF", nullptr, 0x20, true, LIVE(s.conf.chart_flags & 0x20)},
      {11924, "Operating System", "NMEA", "NF", nullptr, 0x1, false, LIVE(!(nmeaGetNF(&s.nmea) & 0x1))},
      {11928, "External Data", "SOG/COG", "NF", nullptr, 0x200, true,
       LIVE((nmeaGetNF(&s.nmea) & 0x304) == 0x200)},
      {11936, "Fixed Waypoint", "All (Incl. GC)", "NF", nullptr, 0x20, true,
       LIVE((nmeaGetNF(&s.nmea) & 0x30) == 0x20)},
      {10048, "1", "-1", "SFA", "1", 0, false, LIVE(s.conf.sfa == 1)},
      {10069, "1", "0", "IFA", "1", 0, false, LIVE(s.conf.ifa == 1)},
      {11941, "3", "0", "@DW", "3", 0, false, LIVE(s.values.dialWidth == 3)},
      {10018, "7", "12", nullptr, nullptr, 0, false, LIVE(s.conf.gc_step == 7.0)},
      {10025, "9", "1", "STL", "8", 0, false, LIVE(s.conf.track_level == 8)},
      {10028, "120", "5", "STI", "120", 0, false, LIVE(s.conf.track_ticks == 600)},
      {10030, "7", "365", "STD", "7", 0, false, LIVE(s.conf.previous_tracks == 7)},
      {10055, "300", "10", "SRI", "300", 0, false, LIVE(s.conf.recenter_ticks == 1500)},
      {11926, "6", "0", "DLVC", "6", 0, false, LIVE(s.nmea.DLVC == 6)},
      {11931, "3", "1", "DLVH", "3", 0, false, LIVE(s.nmea.DLVH == 3)},
      {11932, "2", "5", "DLVW", "2", 0, false, LIVE(s.nmea.DLVW == 2)},
      {10004, "10", "20", "DC", "3.048037", 0, false, LIVE(fabs(s.conf.depth_contour - Feet(10)) < 1e-6)},
  };
  // Ties the table to the program's control count: a control added without a row here stops the
  // test.
  ASSERT_EQ(sizeof rows / sizeof rows[0], (size_t)PREF_CONTROL_COUNT);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.id);
    // Each row gets its own folder, so it starts from the defaults and not from the value an
    // earlier row saved.
    nvtest::TempDir dir;
    std::string file = dir.file("nautiva.xml");
    std::string xpath;
    if (r.xpath) {
      std::string x = r.xpath;
      // The leading @ is tested first because CF exists in two places: "@CF" becomes
      // /CMeridel/CDialora/CF/@value, while "CF" falls through to /CMeridel/CNautiva/CF/@value. A
      // name with a slash further in, such as "UNITS/@DU", already carries its attribute and needs
      // just the prefix.
      if (x[0] == '@') xpath = cd + x.substr(1) + "/@value";
      else if (x == "NF" || x == "TU" || x.rfind("DLV", 0) == 0) xpath = nm + x + "/@value";
      else if (x.find('/') != std::string::npos) xpath = cn + x;
      else xpath = cn + x + "/@value";
    }
    // A flag word also holds bits of other controls, so only the row's own bit is compared. The
    // check for an empty text matters where the bit should be clear: strtoul turns a missing key
    // into 0, which would pass as a cleared bit.
    auto keyHolds = [&]() {
      std::string k = Key(file, xpath);
      if (r.key) return k == r.key;
      uint32_t w = (uint32_t)strtoul(k.c_str(), nullptr, 10);
      return !k.empty() && ((w & r.bit) != 0) == r.bitSet;
    };
    std::string before;
    {
      ProgramRun a(dir.path());
      before = Shown(a.ui, r.id);
      // If the default already equalled the first value, the rest of the row would pass even with
      // a control that does nothing.
      ASSERT_NE(before, r.first) << "the first value must change the control";
      ASSERT_EQ(PrefsControlSet(&a.ui, r.id, r.first), 0);
      a.Ok();
      EXPECT_TRUE(r.live(a.store)) << "live field after OK";
      a.Quit();
    }
    // The contour is shown with two decimals after a restart, so "10" comes back as "10.00"; the
    // other controls show the text that was set.
    std::string shownAgain = r.id == 10004 ? "10.00" : r.first;
    {
      ProgramRun b(dir.path());
      // The point distance has no key in the file, so the second run shows the default from before
      // the change.
      if (r.id == 10018) EXPECT_EQ(Shown(b.ui, r.id), before) << "the point distance lasts only until exit";
      else EXPECT_EQ(Shown(b.ui, r.id), shownAgain) << "shown after a restart";
      if (r.xpath) {
        EXPECT_TRUE(keyHolds()) << xpath << " = " << Key(file, xpath);
      }
      // After the restart the live gc_step is the default again and not 7, so the Cancel checks
      // below, which expect the first value, cannot apply to this control.
      if (r.id == 10018) continue;
      // Changed again and cancelled: the live value stays, and so does the key after Quit.
      ASSERT_EQ(PrefsControlSet(&b.ui, r.id, r.second), 0);
      // Cancel is played by never calling Ok: the controls have changed, the store has not, and
      // the Quit that follows saves the store.
      EXPECT_TRUE(r.live(b.store)) << "live field after Cancel";
      b.Quit();
      if (r.xpath) {
        EXPECT_TRUE(keyHolds()) << xpath << " after Cancel = " << Key(file, xpath);
      }
    }
  }
}

// The encodings' corner cases, through the controls' opening and OK.
TEST(PrefsSettings, StoredValuesOpenAsTheControlsShowThemAndComeBackEncoded) {
  struct {
    const char *what;
    // Puts the unusual value into the copies before the controls open; it runs after the defaults
    // below, so it may replace them.
    void (*stored)(pref_values_st *);
    int id;
    const char *shown;
    // Judges the copies after an OK with no control touched. It shows what merely opening and
    // confirming does to a value, such as 62 ticks turning into 12 seconds and then 60 ticks.
    std::function<bool(const pref_values_st &)> written;
  } cases[] = {
      {"distance in feet opens as nautical miles, written as 1", [](pref_values_st *v) { v->conf.distance_unit = 5; },
       10012, "Nautical Miles", [](const pref_values_st &v) { return v.conf.distance_unit == 1; }},
      {"only the quick-route bit opens as Current & Quick, written with both",
       [](pref_values_st *v) { v->conf.chart_flags = 0x20000 | 0x1; }, 10041, "Current & Quick",
       [](const pref_values_st &v) { return v.conf.chart_flags == (0x60000u | 0x1); }},
      {"sectors with CF 0x2000 clear open On/Activate whatever DF 0x40 holds; OK clears DF 0x40",
       [](pref_values_st *v) {
         // 0x4000 belongs to none of the controls in the table and has to survive, which is why
         // the result is compared with exactly 0x4000 once 0x40 is cleared.
         v->conf.chart_flags = 0;
         v->conf.display_flags = 0x40 | 0x4000;
       },
       10003, "On/Activate",
       [](const pref_values_st &v) {
         return v.conf.display_flags == 0x4000 && !(v.conf.chart_flags & 0x2000);
       }},
      {"sectors CF 0x2000 and DF 0x40 open Off", [](pref_values_st *v) {
         // Off needs both bits together; with 0x2000 clear the same 0x40 would open as
         // On/Activate, as in the case before.
         v->conf.chart_flags = 0x2000;
         v->conf.display_flags = 0x40;
       },
       10003, "Off", [](const pref_values_st &v) { return (v.conf.display_flags & 0x40) && (v.conf.chart_flags & 0x2000); }},
      {"recentring 62 ticks opens as 12 s, written as 60 ticks", [](pref_values_st *v) { v->conf.recenter_ticks = 62; },
       10055, "12", [](const pref_values_st &v) { return v.conf.recenter_ticks == 60; }},
      {"point distance 5.7 opens as 5, written as 5.0", [](pref_values_st *v) { v->conf.gc_step = 5.7; }, 10018, "5",
       [](const pref_values_st &v) { return v.conf.gc_step == 5.0; }},
      {"track level 0 opens at position 1", [](pref_values_st *v) { v->conf.track_level = 0; }, 10025, "1",
       [](const pref_values_st &v) { return v.conf.track_level == 0; }},
      {"track level 8 opens at position 9", [](pref_values_st *v) { v->conf.track_level = 8; }, 10025, "9",
       [](const pref_values_st &v) { return v.conf.track_level == 8; }},
      {"save interval 0 ticks opens at the spin control's least, 1 s", [](pref_values_st *v) { v->conf.track_ticks = 0; },
       10028, "1", [](const pref_values_st &v) { return v.conf.track_ticks == 5; }},
      {"speed code 4 opens as Knots, written as 3", [](pref_values_st *v) { v->conf.speed_unit = 4; }, 10020, "Knots",
       [](const pref_values_st &v) { return v.conf.speed_unit == 3; }},
      {"true wind with 0x4 and 0x100 opens as SOG/COG, written with 0x100 alone",
       [](pref_values_st *v) { v->nmea_flags = 0x104; }, 11928, "SOG/COG",
       [](const pref_values_st &v) { return (v.nmea_flags & 0x304) == 0x100; }},
      {"autopilot off keeps the choice's bits", [](pref_values_st *v) { v->nmea_flags = 0x20; }, 11936,
       "Fixed Waypoint", [](const pref_values_st &v) { return (v.nmea_flags & 0x70) == 0x20; }},
      {"bits no control owns are carried through", [](pref_values_st *v) {
         // 0x2000 does belong to the sector choice. It is set here with 0x40 clear in
         // display_flags, a pair that OK writes back unchanged, so the whole words can be
         // compared.
         v->conf.chart_flags = 0x2000 | 0x1 | 0x80000;
         v->conf.display_flags = 0x1 | 0x8000;
         v->conf.show_flags = 0x400 | 0x1000;
         v->menuFlags = 0x1 | 0x40;
         v->instrumentFlags = 0x10 | 0x4;
         v->nmea_flags = 0x100000 | 0x8;
       },
       10002, "true", [](const pref_values_st &v) {
         // Whole words are compared, not single bits, so a control that sets a bit it should leave
         // alone fails too. Control 10002 shows "true" because its bit, 0x100, is clear.
         return v.conf.chart_flags == (0x2000u | 0x1 | 0x80000) && v.conf.display_flags == (0x1u | 0x8000) &&
                v.conf.show_flags == (0x400u | 0x1000) && v.menuFlags == (0x1u | 0x40) &&
                v.instrumentFlags == (0x10u | 0x4) && v.nmea_flags == (0x100000u | 0x8);
       }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    pref_values_st v;
    memset(&v, 0, sizeof v);
    // The second-based controls divide and multiply by this rate: 62 ticks / 5 shows 12, and the
    // least interval of 1 second is written as 5 ticks.
    v.conf.ticks_per_second = 5;
    v.conf.depth_unit = 1;
    v.conf.chart_flags = 0x2000;
    v.conf.track_ticks = 100;
    v.conf.recenter_ticks = 300;
    v.conf.gc_step = 5;
    c.stored(&v);
    pref_ui_st ui;
    PrefsFill(&v, &ui);
    EXPECT_EQ(Shown(ui, c.id), c.shown);
    // The same copies go in and come out, so OK has the original words at hand and can keep the
    // bits it does not own.
    ASSERT_EQ(PrefsOk(&ui, &v), 0);
    EXPECT_TRUE(c.written(v));
  }
}

TEST(PrefsSettings, ContourTextUnitsAndRefusal) {
  pref_values_st v;
  memset(&v, 0, sizeof v);
  v.conf.depth_unit = 2;
  v.conf.depth_contour = Feet(6.0);
  pref_ui_st ui;
  PrefsFill(&v, &ui);
  EXPECT_EQ(std::string(ui.contourText), "6.00");
  EXPECT_EQ(ui.contourUnit, 2);
  // To metres: shown 1.83, the stored contour unchanged; the unit shown already changes nothing.
  double stored = ui.contourMetres;
  // 6 feet is about 1.8288 metres and shows as 1.83. Only the text and unit change; contourMetres
  // keeps its full precision, so switching units back and forth adds no rounding error.
  PrefsContourUnit(&ui, 1);
  EXPECT_EQ(std::string(ui.contourText), "1.83");
  EXPECT_EQ(ui.contourMetres, stored);
  PrefsContourUnit(&ui, 1);
  EXPECT_EQ(std::string(ui.contourText), "1.83");
  ASSERT_EQ(PrefsOk(&ui, &v), 0);
  // OK after a mere unit change must write the stored metres and not the rounded 1.83 on screen,
  // or each visit to the dialog would shift the contour a little.
  EXPECT_EQ(v.conf.depth_contour, stored);
  // Typed texts, in feet and in metres.
  struct {
    // The number at the start of the text counts and trailing characters are ignored, so "2.5x"
    // reads as 2.5. Refused are texts without a number, nan, infinity, negative values and 1e999,
    // which overflows a double. "-0" passes because it is not less than zero.
    const char *text;
    int unit;
    int rc;
    double metres;
  } texts[] = {
      {"2.5x", 2, RC_OK, Feet(2.5)}, {"2.5x", 1, RC_OK, 2.5}, {"10", 1, RC_OK, 10}, {" 3", 1, RC_OK, 3},
      {"0", 2, RC_OK, 0},               {"abc", 1, RC_MALFORMED, 0}, {"", 1, RC_MALFORMED, 0},
      {"nan", 1, RC_MALFORMED, 0},      {"inf", 2, RC_MALFORMED, 0}, {"-1", 1, RC_MALFORMED, 0},
      {"1e999", 1, RC_MALFORMED, 0},    {"-0", 1, RC_OK, 0},
  };
  for (auto &t : texts) {
    SCOPED_TRACE(t.text);
    // Starts at a value no case expects, so the refused texts also prove that the output is set to
    // 0 and not left as it was.
    double m = -5;
    EXPECT_EQ(PrefsContourRead(t.text, t.unit, &m), t.rc);
    EXPECT_NEAR(m, t.metres, 1e-9);
    pref_values_st w = v;
    // 4.0 and sfa 0 are the values a refusal must leave in place.
    w.conf.depth_contour = 4.0;
    w.conf.sfa = 0;
    pref_ui_st u;
    PrefsFill(&w, &u);
    // Set directly and not through PrefsContourUnit, which would convert the contour on show; the
    // typed text that follows is meant to be read in this unit.
    u.contourUnit = t.unit;
    PrefsContourEdited(&u, t.text);
    // Changes a second control, so a refused contour can be seen to hold back the whole dialog and
    // not just its own field.
    u.value[PrefsControlIndex(10048)] = 1;
    int rc = PrefsOk(&u, &w);
    EXPECT_EQ(rc, t.rc == RC_OK ? 0 : RC_MALFORMED);
    // A refused text takes nothing over: neither the contour nor any other control.
    if (rc != 0) EXPECT_TRUE(w.conf.depth_contour == 4.0 && w.conf.sfa == 0);
    else EXPECT_NEAR(w.conf.depth_contour, t.metres, 1e-9);
  }
  // The field keeps six characters.
  pref_ui_st u;
  PrefsFill(&v, &u);
  PrefsContourEdited(&u, "1234567");
  EXPECT_EQ(std::string(u.contourText), "123456");
  // The same seven characters are treated differently by the two ways in: editing the field cuts
  // them to six, while setting the control by text refuses them.
  EXPECT_EQ(PrefsControlSet(&u, 10004, "1234567"), RC_MALFORMED);
}

TEST(PrefsSettings, ControlTextsAreRefusedWhenTheControlCannotTakeThem) {
  pref_values_st v;
  memset(&v, 0, sizeof v);
  pref_ui_st ui;
  PrefsFill(&v, &ui);
  // Kept to show after all the refused texts that not one of them changed a control, even partly.
  pref_ui_st before = ui;
  struct {
    int id;
    // The texts probe each kind of limit: a word other than true or false, a choice the list does
    // not offer, numbers outside the range (0 and 21 for 10018, -2 for 10048), an empty text and
    // trailing characters. Unlike the contour, 10030 does not accept "7x". An unknown id gives
    // RC_NOT_FOUND, not RC_MALFORMED.
    const char *text;
    int rc;
  } cases[] = {
      {10002, "yes", RC_MALFORMED}, {10012, "Feet", RC_MALFORMED}, {10018, "21", RC_MALFORMED},
      {10018, "0", RC_MALFORMED},   {10048, "-2", RC_MALFORMED},   {10030, "7x", RC_MALFORMED},
      {10030, "", RC_MALFORMED},    {10004, "nan", RC_MALFORMED},  {4242, "1", RC_NOT_FOUND},
      {10005, "Meters", RC_NOT_FOUND},
  };
  for (auto &c : cases) EXPECT_EQ(PrefsControlSet(&ui, c.id, c.text), c.rc) << c.id << " " << c.text;
  EXPECT_EQ(memcmp(&ui, &before, sizeof ui), 0);
  EXPECT_EQ(PrefsControlSet(nullptr, 10002, "true"), RC_BAD_ARGUMENT);
  // PREF_CONTROL_COUNT is one past the last index.
  EXPECT_EQ(PrefsControlText(&ui, PREF_CONTROL_COUNT, nullptr, 0), RC_BAD_ARGUMENT);
}

// OK takes over the NMEA word's dialog bits only, and never writes the settings' heap texts.
TEST(PrefsSettings, OkLeavesTheInstrumentBitsAndTheSharedTextsAlone) {
  // Static arrays give the texts fixed addresses, so the test can compare the pointers themselves
  // and not just what they spell.
  static char encDir[] = "/charts/enc", tideDb[] = "/tides/my.tcd";
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.ticks_per_second = 5;
  conf.enc_dir = encDir;
  conf.tide_db_path = tideDb;
  nmea_conf_st nmea;
  memset(&nmea, 0, sizeof nmea);
  nmeaSetNF(&nmea, 0x1);
  settings_values_st values;
  memset(&values, 0, sizeof values);
  pref_values_st copies;
  memset(&copies, 0, sizeof copies);
  copies.conf = conf;
  copies.nmea_flags = 0x1;
  pref_ui_st ui;
  PrefsFill(&copies, &ui);
  // These two controls add 0x40 and 0x100 to the copy's 0x1, so OK leaves 0x141 in
  // copies.nmea_flags.
  ASSERT_EQ(PrefsControlSet(&ui, 11937, "true"), 0);
  ASSERT_EQ(PrefsControlSet(&ui, 11928, "SOG/COG"), 0);
  ASSERT_EQ(PrefsOk(&ui, &copies), 0);
  EXPECT_EQ(copies.conf.enc_dir, encDir);
  // While the dialog was open the instrument side set its console bit and a bit of its own.
  nmeaSetNF(&nmea, 0x1 | 0x100000 | 0x8);
  copies.conf.enc_dir = nullptr;  // a copy's pointer is never taken over
  pref_effect_st e;
  PrefsApply(&copies, &conf, &nmea, &values, &e);
  // The result merges both sides: 0x1, 0x40 and 0x100 come from the copy, while 0x100000 and 0x8,
  // set in the live word after the copy was made, stay. Writing the copy's word whole would lose
  // them.
  EXPECT_EQ((uint32_t)nmeaGetNF(&nmea), 0x1u | 0x100000 | 0x8 | 0x40 | 0x100);
  EXPECT_EQ(conf.enc_dir, encDir);
  EXPECT_STREQ(conf.enc_dir, "/charts/enc");
  EXPECT_EQ(conf.tide_db_path, tideDb);
  // Unticking clears only the dialog's bits.
  copies.nmea_flags = 0;
  PrefsApply(&copies, &conf, &nmea, &values, &e);
  // The copy now says 0, which clears 0x1, 0x40 and 0x100 and still may not touch the two
  // instrument bits.
  EXPECT_EQ((uint32_t)nmeaGetNF(&nmea), 0x100000u | 0x8);
}

// The tool: one JSON line per control in table order; set as OK does and saved; bad input refused.
TEST(PrefsTool, ShowSetAndRefuse) {
  std::string tool = nvtest::BinaryPath("tools/prefs/nv-prefs");
  if (!nvtest::FileExists(tool)) GTEST_SKIP() << "no nv-prefs";
  nvtest::TempDir dir;
  std::string d = nvtest::ShellQuote(dir.path()), out;
  ASSERT_EQ(nvtest::RunCommand(tool + " " + d + " show", &out), 0);
  std::vector<std::string> lines;
  // Takes only lines that end in a newline; text after the last newline would be dropped, and the
  // count below would then come out short.
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), (size_t)PREF_CONTROL_COUNT);
  EXPECT_EQ(lines[0], "{\"id\": 10002, \"label\": \"Navigation objects\", \"value\": true}");
  EXPECT_EQ(lines[14], "{\"id\": 10051, \"label\": \"Show set & drift vector (when available)\", \"value\": true}");
  EXPECT_EQ(lines[37], "{\"id\": 11928, \"label\": \"Calculate \\\"true\\\" wind:\", \"value\": \"STW/HDG\"}");
  EXPECT_EQ(lines[50], "{\"id\": 10004, \"label\": \"Depth contour:\", \"value\": 5.91}");
  // Several controls in one call, saved together: position 1 of the track level is stored as 0,
  // and 2.5x is read as 2.5 feet, stored as 0.762009 metres.
  ASSERT_EQ(nvtest::RunCommand(tool + " " + d + " set '10041=Current & Quick' 10025=1 10004=2.5x 10002=false", &out), 0);
  std::string file = dir.file("nautiva.xml");
  EXPECT_EQ(strtoul(Key(file, "/CMeridel/CNautiva/CF/@value").c_str(), nullptr, 10) & 0x70000, 0x60000u);
  EXPECT_EQ(Key(file, "/CMeridel/CNautiva/STL/@value"), "0");
  EXPECT_EQ(Key(file, "/CMeridel/CNautiva/DC/@value"), "0.762009");
  // A new process, so these values can only have come from the saved file.
  ASSERT_EQ(nvtest::RunCommand(tool + " " + d + " show", &out), 0);
  EXPECT_NE(out.find("{\"id\": 10004, \"label\": \"Depth contour:\", \"value\": 2.50}"), std::string::npos);
  EXPECT_NE(out.find("{\"id\": 10002, \"label\": \"Navigation objects\", \"value\": false}"), std::string::npos);
  std::string before;
  ASSERT_TRUE(nvtest::ReadFile(file, &before));
  struct {
    // The last entry pairs a good setting with a bad one: the good one must not be saved either,
    // which the comparison of the file before and after shows.
    const char *args, *code;
  } bad[] = {{"set 10004=nan", "-17"}, {"set 10004=abc", "-17"}, {"set 10012=Feet", "-17"},
             {"set 99999=1", "-12"},   {"set 10030", "-1"},     {"set", "-1"},
             {"frob", "-1"},           {"set 10002=true 10018=99", "-17"}};
  for (auto &b : bad) {
    // A refusal exits with status 1 and prints just the error code on standard output; messages on
    // standard error are dropped so the comparison is exact.
    EXPECT_EQ(nvtest::RunCommand(tool + " " + d + " " + b.args + " 2>/dev/null", &out), 1) << b.args;
    EXPECT_EQ(out, std::string(b.code) + "\n") << b.args;
  }
  std::string after;
  ASSERT_TRUE(nvtest::ReadFile(file, &after));
  EXPECT_EQ(after, before) << "a refused set saved nothing";
}
