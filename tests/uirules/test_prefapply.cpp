// Preferences changes: what each changed value calls for, and that the values are copied.
#include <gtest/gtest.h>

#include <string.h>

#include "gps/nmeaconf.h"
#include "uirules/prefapply.h"
#include "uirules/settings.h"

namespace {

// Checks PrefsApply, which writes a dialog's edited copy over the live configuration, NMEA and
// settings records and reports in a pref_effect_st what the changes call for. The fixture starts
// with the copy equal to the live records, so a case that edits one value sees that value's
// effects alone. The table test compares the redraw level and the set of effect flags, then checks
// that the live records now match the copy. Separate tests cover the pointer tolerances and calls
// with null records.
struct Live {
  conf_st conf;
  nmea_conf_st nmea;
  settings_values_st values;
  pref_values_st edited;
  Live() {
    memset(&conf, 0, sizeof conf);
    memset(&nmea, 0, sizeof nmea);
    memset(&values, 0, sizeof values);
    conf.position_format = 2;
    conf.distance_unit = 1;
    conf.depth_unit = 1;
    conf.speed_unit = 3;
    conf.course_unit = 1;
    conf.clock_unit = 2;
    // With 0x100 already set, the toggling cases go both ways: ^= 0x100 clears a bit, ^= 0x1000
    // sets one, and ^= 0x900 does both at once, leaving 0x800.
    conf.chart_flags = 0x100;
    nmea.TU = 1;
    values.menuFlags = 0x1000;
    memset(&edited, 0, sizeof edited);
    edited.conf = conf;
    edited.nmea_TU = nmea.TU;
    edited.menuFlags = values.menuFlags;
  }
  pref_effect_st Apply() {
    pref_effect_st e;
    PrefsApply(&edited, &conf, &nmea, &values, &e);
    return e;
  }
};

enum { INFO = 1, DIALS = 2, GRIB = 4, TIDE = 8, TOUCH = 16, STATUS = 32, PANEL = 64 };

// Folds the separate flags into one number so a case demands the exact set: a flag too many fails
// just as a missing one does.
int Bits(const pref_effect_st &e) {
  return (e.infoOverlay ? INFO : 0) | (e.dials ? DIALS : 0) | (e.gribText ? GRIB : 0) | (e.tideDistance ? TIDE : 0) |
         (e.touchChanged ? TOUCH : 0) | (e.statusSize ? STATUS : 0) | (e.infoPanel ? PANEL : 0);
}

TEST(PrefsApply, EachChangedValueAndWhatItNeeds) {
  struct {
    const char *what;
    void (*edit)(pref_values_st *);
    int refresh, bits;
  } cases[] = {
      {"nothing", [](pref_values_st *) {}, PREF_REFRESH_NONE, 0},
      {"speed unit", [](pref_values_st *p) { p->conf.speed_unit = 1; }, PREF_REFRESH_NONE, DIALS},
      {"depth unit", [](pref_values_st *p) { p->conf.depth_unit = 2; }, PREF_REFRESH_FULL, DIALS},
      {"height unit", [](pref_values_st *p) { p->conf.height_unit = 5; }, PREF_REFRESH_FULL, DIALS},
      {"position format", [](pref_values_st *p) { p->conf.position_format = 1; }, PREF_REFRESH_OVERLAY,
       INFO | DIALS},
      {"distance unit", [](pref_values_st *p) { p->conf.distance_unit = 3; }, PREF_REFRESH_OVERLAY,
       INFO | DIALS | TIDE},
      {"course unit", [](pref_values_st *p) { p->conf.course_unit = 2; }, PREF_REFRESH_NONE, INFO | DIALS},
      {"time zone", [](pref_values_st *p) { p->conf.time_zone = 1; }, PREF_REFRESH_NONE, DIALS},
      {"clock", [](pref_values_st *p) { p->conf.clock_unit = 1; }, PREF_REFRESH_NONE, INFO | DIALS | GRIB},
      {"NMEA time unit", [](pref_values_st *p) { p->nmea_TU = 2; }, PREF_REFRESH_NONE, DIALS},
      {"safety depth", [](pref_values_st *p) { p->conf.depth_contour = 12.5; }, PREF_REFRESH_FULL, 0},
      {"display flags", [](pref_values_st *p) { p->conf.display_flags = 0x1; }, PREF_REFRESH_FULL, 0},
      {"ship flags", [](pref_values_st *p) { p->conf.show_flags = 0x400; }, PREF_REFRESH_OVERLAY, 0},
      {"chart flag 0x40", [](pref_values_st *p) { p->conf.chart_flags ^= 0x40; }, PREF_REFRESH_FULL, 0},
      {"chart flag 0x2000", [](pref_values_st *p) { p->conf.chart_flags ^= 0x2000; }, PREF_REFRESH_FULL, 0},
      {"chart flag 0x1", [](pref_values_st *p) { p->conf.chart_flags ^= 0x1; }, PREF_REFRESH_OVERLAY, 0},
      {"chart flag 0x100", [](pref_values_st *p) { p->conf.chart_flags ^= 0x100; }, PREF_REFRESH_OVERLAY,
       INFO | STATUS},
      {"chart flag 0x1000", [](pref_values_st *p) { p->conf.chart_flags ^= 0x1000; }, PREF_REFRESH_OVERLAY,
       INFO | STATUS},
      {"chart flags 0x800 and 0x100", [](pref_values_st *p) { p->conf.chart_flags ^= 0x900; },
       PREF_REFRESH_FULL, INFO | STATUS},
      {"sounding font", [](pref_values_st *p) { p->conf.sfa = 1; }, PREF_REFRESH_FULL, 0},
      {"previous tracks", [](pref_values_st *p) { p->conf.previous_tracks = 7; }, PREF_REFRESH_FULL, 0},
      {"copied only", [](pref_values_st *p) {
         // None of these values may trigger a redraw or a flag. What the case proves is the
         // copying, checked after the call for the whole conf_st and for the NMEA and settings
         // fields by name.
         p->conf.ifa = 1;
         p->conf.gc_step = 2.5;
         p->conf.track_level = 4;
         p->conf.track_ticks = 50;
         p->conf.recenter_ticks = 25;
         p->DLVC = 9;
         p->dialWidth = 2;
         p->cyclePeriod = 40;
       },
       PREF_REFRESH_NONE, 0},
      {"touch controls off", [](pref_values_st *p) { p->menuFlags = 0; }, PREF_REFRESH_OVERLAY, TOUCH},
      {"information panel", [](pref_values_st *p) { p->menuFlags |= 0x800; }, PREF_REFRESH_NONE, PANEL},
      {"instrument flags", [](pref_values_st *p) { p->instrumentFlags = 0x10; }, PREF_REFRESH_NONE, DIALS},
      {"full wins over overlay", [](pref_values_st *p) {
         // show_flags and position_format alone would each ask for an overlay refresh, depth_unit
         // for a full one. The stronger level is reported once, while the flags add up: INFO comes
         // from the position format, DIALS from both units.
         p->conf.show_flags = 0x400;
         p->conf.depth_unit = 2;
         p->conf.position_format = 3;
       },
       PREF_REFRESH_FULL, INFO | DIALS},
  };
  for (auto &c : cases) {
    // A fresh fixture per case, because Apply changes the live records and would leave the next
    // case a different starting point.
    Live l;
    c.edit(&l.edited);
    pref_effect_st e = l.Apply();
    EXPECT_EQ(e.refresh, c.refresh) << c.what;
    EXPECT_EQ(Bits(e), c.bits) << c.what;
    // Every edited value is now live.
    EXPECT_EQ(memcmp(&l.conf, &l.edited.conf, sizeof l.conf), 0) << c.what;
    EXPECT_EQ(l.nmea.TU, l.edited.nmea_TU) << c.what;
    EXPECT_EQ(l.nmea.DLVC, l.edited.DLVC) << c.what;
    EXPECT_EQ(l.values.menuFlags, l.edited.menuFlags) << c.what;
    EXPECT_EQ(l.values.dialWidth, l.edited.dialWidth) << c.what;
    EXPECT_EQ(l.values.cyclePeriod, l.edited.cyclePeriod) << c.what;
    EXPECT_EQ(l.values.instrumentFlags, l.edited.instrumentFlags) << c.what;
  }
}

TEST(PrefsApply, PointerTolerancesForTouchAndMouse) {
  conf_st c;
  memset(&c, 0, sizeof c);
  PrefsTouchPixels(&c, true);
  int32_t touch[5] = {c.touch_1, c.touch_2, c.touch_3, c.touch_4, c.touch_5};
  // Each touch tolerance is wider than its mouse counterpart below, for example 12 against 10 for
  // touch_1 and 20 against 15 for touch_2.
  const int32_t wantTouch[5] = {12, 20, 15, 20, 15};
  EXPECT_EQ(memcmp(touch, wantTouch, sizeof touch), 0);
  PrefsTouchPixels(&c, false);
  int32_t mouse[5] = {c.touch_1, c.touch_2, c.touch_3, c.touch_4, c.touch_5};
  const int32_t wantMouse[5] = {10, 15, 10, 15, 10};
  EXPECT_EQ(memcmp(mouse, wantMouse, sizeof mouse), 0);
  // Nothing to compare here: the call passes by returning without touching the null record.
  PrefsTouchPixels(nullptr, true);
}

TEST(PrefsApply, NullRecordsAreSkipped) {
  Live l;
  l.edited.conf.depth_unit = 2;
  // Left uninitialised on purpose: the expected PREF_REFRESH_NONE can hold only if PrefsApply
  // fills the effect even when it has no live record to compare with. The edited depth unit would
  // otherwise call for a full refresh.
  pref_effect_st e;
  PrefsApply(&l.edited, nullptr, nullptr, nullptr, &e);
  EXPECT_EQ(e.refresh, PREF_REFRESH_NONE);
  PrefsApply(nullptr, &l.conf, &l.nmea, &l.values, &e);
  // The copy asked for depth unit 2, but with the copy itself null the live record keeps 1.
  EXPECT_EQ(l.conf.depth_unit, 1);
}

}  // namespace
