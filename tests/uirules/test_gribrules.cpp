// GRIB window rules without a window: layer bits, unit choices, step rows, stepping and zoom, point texts, load messages.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "uirules/gribrules.h"

namespace {

TEST(GribLayers, BoxesFlipTheirOwnBitOnly) {
  int all = 0;
  for (const grib_layer_st &l : gribLayers) all |= l.bit;
  EXPECT_EQ(all, 127);  // seven distinct bits
  EXPECT_EQ(GribLayerToggle(0, 15011, false), 2);  // isobars hidden
  EXPECT_EQ(GribLayerToggle(2 | 32, 15011, true), 32);
  EXPECT_EQ(GribLayerToggle(0, 15036, false), 16);  // rain
  EXPECT_EQ(GribLayerToggle(0, 15041, false), 32);  // current
  EXPECT_EQ(GribLayerToggle(0, 15040, false), 64);  // water temperature
  EXPECT_EQ(GribLayerToggle(5, 99999, false), 5);
  // A saved 300 keeps its low 8 bits: 44 hides wave height, wave direction and current.
  int hidden = 300 & 0xff;
  for (const grib_layer_st &l : gribLayers) {
    bool shown = !(hidden & l.bit);
    bool expect = !(l.id == 15012 || l.id == 15033 || l.id == 15041);
    EXPECT_EQ(shown, expect) << l.label;
  }
}

TEST(GribUnits, ChoicesMapBothWays) {
  struct Case {
    int kind;
    int codes[5];    // code stored for index 0..3 and for index 9
    int indexes[7];  // index shown for codes 0..6
  } cases[] = {
      {GRIB_U_SPEED, {3, 2, 4, 1, 3}, {0, 3, 1, 0, 2, 0, 0}},
      {GRIB_U_PRESSURE, {1, 2, 3, 1, 1}, {0, 0, 1, 2, 0, 0, 0}},
      {GRIB_U_TEMP, {2, 1, 2, 2, 2}, {0, 1, 0, 0, 0, 0, 0}},
      {GRIB_U_RAIN, {2, 1, 2, 2, 2}, {0, 1, 0, 0, 0, 0, 0}},
      {GRIB_U_HEIGHT, {5, 4, 5, 5, 5}, {0, 0, 0, 0, 1, 0, 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind);
    for (int i = 0; i < 4; i++) EXPECT_EQ(GribUnitCode(k.kind, i), k.codes[i]) << i;
    EXPECT_EQ(GribUnitCode(k.kind, 9), k.codes[4]);
    EXPECT_EQ(GribUnitCode(k.kind, -1), k.codes[4]);
    for (int c = 0; c < 7; c++) EXPECT_EQ(GribUnitIndex(k.kind, c), k.indexes[c]) << c;
  }
  // A new installation's codes show the first entries.
  EXPECT_STREQ(GribUnitEntries(GRIB_U_SPEED)[GribUnitIndex(GRIB_U_SPEED, 3)], "Knots");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_PRESSURE)[GribUnitIndex(GRIB_U_PRESSURE, 1)], "hPa (mbar)");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_TEMP)[GribUnitIndex(GRIB_U_TEMP, 2)], "Fahrenheit");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_RAIN)[GribUnitIndex(GRIB_U_RAIN, 2)], "Inch/hr");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_HEIGHT)[GribUnitIndex(GRIB_U_HEIGHT, 5)], "Feet");
}

TEST(GribRows, TypeWordsInListOrder) {
  struct Case {
    int content;
    const char *text;
  } cases[] = {{0, ""},
               {8, "Wave"},
               {4 | 8, "Wave"},
               {1 | 2, "Wind,Pressure"},
               {255, "Wind,Pressure,Wave,Temp.,Rain,Water Temp.,Current"},
               {64 | 128, "Water Temp.,Current"},
               {256, ""}};
  for (const Case &k : cases) {
    char out[128];
    GribTypeText(k.content, out, sizeof out);
    EXPECT_STREQ(out, k.text) << k.content;
  }
}

TEST(GribRows, TimeInTheUsersClock) {
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.time_zone = 1;  // UTC
  conf.clock_unit = 2;
  char out[64];
  GribTimeText(1709641800, &conf, out, sizeof out);  // 2024-03-05 12:30 UTC
  EXPECT_EQ(std::string(out).substr(0, 22), "Tue 05-Mar-2024 12:30 ");
  conf.clock_unit = 1;
  GribTimeText(1709641800, &conf, out, sizeof out);
  EXPECT_EQ(std::string(out).substr(0, 24), "Tue 05-Mar-2024 12:30 PM");
  EXPECT_NE(strchr(out, '['), nullptr);
}

TEST(GribSteps, WrapAroundAndZoomRule) {
  EXPECT_EQ(GribStepNext(2, 3), 0);
  EXPECT_EQ(GribStepNext(0, 3), 1);
  EXPECT_EQ(GribStepPrev(0, 3), 2);
  EXPECT_EQ(GribStepPrev(2, 3), 1);
  EXPECT_EQ(GribStepNext(0, 0), -1);
  EXPECT_EQ(GribStepPrev(0, 0), -1);
  EXPECT_EQ(GribStepPrev(7, 3), 2);  // a stale index
  struct Case {
    gt_envelope_st env;
    double scale;
    int hint;
    bool activated;
    int action;
  } cases[] = {
      {{-10, 40, 10, 60}, 50000, 1000000, true, GRIB_VIEW_RESCALE},  // zoomed in beyond a tenth
      {{-10, 40, 10, 60}, 50000, 1000000, false, GRIB_VIEW_REDRAW},  // plain selection: no zoom
      {{-10, 40, 10, 60}, 100000, 1000000, true, GRIB_VIEW_REDRAW},
      {{-10, 84, 10, 88}, 100000, 1000000, true, GRIB_VIEW_NONE},  // centre beyond the limit
      {{170, 0, 200, 10}, 100000, 1000000, true, GRIB_VIEW_NONE},
      {{-10, 40, 10, 60}, 1, 0, true, GRIB_VIEW_REDRAW},  // pressure only: no hint
  };
  for (const Case &k : cases) EXPECT_EQ(GribActivateAction(&k.env, k.scale, k.hint, 85, k.activated), k.action);
}

struct Texts {
  char t[GRIB_V_COUNT][GRIB_VALUE_TEXT];
};

Texts Show(const grib_item_st &item, const grib_point_st &p, const conf_st &conf) {
  Texts x;
  GribPointTexts(&item, &p, &conf, x.t);
  return x;
}

TEST(GribPoint, TextsInTheChosenUnits) {
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.wind_unit = 3;
  conf.pressure_unit = 1;
  conf.temp_unit = 1;
  conf.wave_unit = 4;
  conf.rain_unit = 1;
  grib_item_st item;
  memset(&item, 0, sizeof item);
  item.content = 255;
  grib_point_st p;
  memset(&p, 0, sizeof p);
  p.wind_speed = 10;
  p.wind_dir = (float)(229.9 / 57.29577951308232);
  p.cur_speed = 1;
  p.cur_dir = (float)(225.5 / 57.29577951308232);
  p.pressure = 1012.7f;
  p.air_temp = 21.8f;
  p.water_temp = -1.5f;
  p.wave_ht = 2.25f;
  p.wave_dir = 270.6f;
  p.rain = 0.25f;
  Texts x = Show(item, p, conf);
  EXPECT_STREQ(x.t[GRIB_V_WIND], "19.4 Kts, 229\xc2\xb0T (SW)");
  EXPECT_STREQ(x.t[GRIB_V_CURRENT], "1.9 Kts, 45\xc2\xb0T (NE)");
  EXPECT_STREQ(x.t[GRIB_V_PRESSURE], "1012 hPa");
  EXPECT_STREQ(x.t[GRIB_V_AIRTEMP], "21 \xc2\xb0" "C");
  EXPECT_STREQ(x.t[GRIB_V_WATERTEMP], "-1 \xc2\xb0" "C");
  EXPECT_STREQ(x.t[GRIB_V_WAVES], "2.2 m, 270\xc2\xb0T (W)");
  EXPECT_STREQ(x.t[GRIB_V_RAIN], "0.25 mm/hr (drizzle)");

  conf.wind_unit = 1;
  conf.pressure_unit = 2;
  conf.temp_unit = 2;
  conf.wave_unit = 5;
  conf.rain_unit = 2;
  p.rain = 100;
  x = Show(item, p, conf);
  EXPECT_STREQ(x.t[GRIB_V_WIND], "36.0 Km/h, 229\xc2\xb0T (SW)");
  EXPECT_STREQ(x.t[GRIB_V_PRESSURE], "29.91 inHg");
  EXPECT_STREQ(x.t[GRIB_V_AIRTEMP], "71 \xc2\xb0" "F");
  EXPECT_STREQ(x.t[GRIB_V_WAVES], "7 ft, 270\xc2\xb0T (W)");
  EXPECT_EQ(std::string(x.t[GRIB_V_RAIN]).substr(0, 5), "3.94 ");
  EXPECT_NE(strstr(x.t[GRIB_V_RAIN], "Inch/hr (intense thunderstorm)"), nullptr);
  conf.pressure_unit = 3;
  EXPECT_STREQ(Show(item, p, conf).t[GRIB_V_PRESSURE], "761 mmHg");

  // Missing values and absent quantities leave their labels empty; a missing wave direction
  // shows the height alone.
  p.missing = 1 | 8;
  item.content = 255 & ~2;
  x = Show(item, p, conf);
  EXPECT_STREQ(x.t[GRIB_V_WIND], "");
  EXPECT_STREQ(x.t[GRIB_V_PRESSURE], "");
  EXPECT_STREQ(x.t[GRIB_V_WAVES], "7 ft");
  conf.wave_unit = 4;
  EXPECT_STREQ(Show(item, p, conf).t[GRIB_V_WAVES], "2.2 m");
  item.content = 4;  // height without direction in the step
  p.missing = 0;
  EXPECT_STREQ(Show(item, p, conf).t[GRIB_V_WAVES], "2.2 m");

  Texts none;
  memset(&none, 'x', sizeof none);
  GribPointTexts(&item, nullptr, &conf, none.t);
  for (int i = 0; i < GRIB_V_COUNT; i++) EXPECT_STREQ(none.t[i], "");
}

TEST(GribMessages, LoadFailuresCarryTheDecodersFirstLines) {
  char *m = GribLoadMessage("/home/u/grib/gfs.grb", nullptr);
  EXPECT_STREQ(m, "Unable to load GRIB file gfs.grb");
  free(m);
  m = GribLoadMessage("C:\\x\\y.grb", "");
  EXPECT_STREQ(m, "Unable to load GRIB file y.grb");
  free(m);
  std::string longLine(300, 'z');
  std::string text = "ERROR: inventory\n\n  section 4 length 99999 beyond the file\r\n" + longLine + "\nfourth\nfifth\n";
  m = GribLoadMessage("/a/b.grb", text.c_str());
  EXPECT_EQ(std::string(m), "Unable to load GRIB file b.grb\n\nERROR: inventory\n  section 4 length 99999 beyond the file \n" +
                                std::string(160, 'z'));
  free(m);
  m = GribStepMessage("bad message\n");
  EXPECT_STREQ(m, "Unable to read the GRIB data of this step.\n\nbad message");
  free(m);
  EXPECT_EQ(GribKeepDaysStart(0, 7), 7);
  EXPECT_EQ(GribKeepDaysStart(30, 7), 7);
  EXPECT_EQ(GribKeepDaysStart(14, 7), 14);
  EXPECT_EQ(GribKeepDaysStart(1, 7), 1);
}

}  // namespace
