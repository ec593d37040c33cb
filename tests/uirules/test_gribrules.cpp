// GRIB window rules without a window: layer bits, unit choices, step rows, stepping and zoom, point texts, load messages, the download request.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/rc.h"
#include "uirules/gribrules.h"

namespace {

// The mask stores hidden layers, not shown ones: a set bit hides its layer. Passing false for an
// unticked box therefore sets the bit, and passing true clears it.
TEST(GribLayers, BoxesFlipTheirOwnBitOnly) {
  int all = 0;
  for (const grib_layer_st &l : gribLayers) all |= l.bit;
  EXPECT_EQ(all, 127);  // seven distinct bits
  EXPECT_EQ(GribLayerToggle(0, 15011, false), 2);  // isobars hidden
  // 2 | 32 is 34. Showing the isobars again takes out the 2 and must leave the 32 of another
  // hidden layer alone.
  EXPECT_EQ(GribLayerToggle(2 | 32, 15011, true), 32);
  EXPECT_EQ(GribLayerToggle(0, 15036, false), 16);  // rain
  EXPECT_EQ(GribLayerToggle(0, 15041, false), 32);  // current
  EXPECT_EQ(GribLayerToggle(0, 15040, false), 64);  // water temperature
  // An id that belongs to no layer returns the mask unchanged, here 5.
  EXPECT_EQ(GribLayerToggle(5, 99999, false), 5);
  // A saved 300 keeps its low 8 bits: 44 hides wave height, wave direction and current.
  int hidden = 300 & 0xff;
  for (const grib_layer_st &l : gribLayers) {
    // Negated because the bits mean hidden. 44 is 4 + 8 + 32, so exactly three of the seven layers
    // come out as not shown.
    bool shown = !(hidden & l.bit);
    bool expect = !(l.id == 15012 || l.id == 15033 || l.id == 15041);
    EXPECT_EQ(shown, expect) << l.label;
  }
}

// List positions and stored codes are different numberings, so each direction needs its own
// mapping. For speed, index 1 stores code 2 and index 3 stores code 1, and both codes lead back to
// the same index.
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
    // An index outside the list, above or below, gives the code of the first entry. A list control
    // without a selection can pass -1 and still store a usable unit.
    EXPECT_EQ(GribUnitCode(k.kind, -1), k.codes[4]);
    // Codes that the kind doesn't know, such as 0 or 6, show index 0, so a damaged setting still
    // selects an entry.
    for (int c = 0; c < 7; c++) EXPECT_EQ(GribUnitIndex(k.kind, c), k.indexes[c]) << c;
  }
  // A new installation's codes show the first entries.
  EXPECT_STREQ(GribUnitEntries(GRIB_U_SPEED)[GribUnitIndex(GRIB_U_SPEED, 3)], "Knots");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_PRESSURE)[GribUnitIndex(GRIB_U_PRESSURE, 1)], "hPa (mbar)");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_TEMP)[GribUnitIndex(GRIB_U_TEMP, 2)], "Fahrenheit");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_RAIN)[GribUnitIndex(GRIB_U_RAIN, 2)], "Inch/hr");
  EXPECT_STREQ(GribUnitEntries(GRIB_U_HEIGHT)[GribUnitIndex(GRIB_U_HEIGHT, 5)], "Feet");
}

// Bits 4 and 8, wave height and wave direction, share one word that must appear once even when
// both are set. Bits above 128 add nothing. These content bits are not the layer bits: current is
// 128 here but 32 in the layer mask.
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
  // Only the start is compared, because what follows the time depends on the zone text.
  EXPECT_EQ(std::string(out).substr(0, 22), "Tue 05-Mar-2024 12:30 ");
  conf.clock_unit = 1;
  GribTimeText(1709641800, &conf, out, sizeof out);
  // Clock unit 1 adds the half-day mark. Half past noon has to stay 12:30 PM and not turn into
  // 0:30.
  EXPECT_EQ(std::string(out).substr(0, 24), "Tue 05-Mar-2024 12:30 PM");
  EXPECT_NE(strchr(out, '['), nullptr);
}

TEST(GribSteps, WrapAroundAndZoomRule) {
  EXPECT_EQ(GribStepNext(2, 3), 0);
  EXPECT_EQ(GribStepNext(0, 3), 1);
  EXPECT_EQ(GribStepPrev(0, 3), 2);
  EXPECT_EQ(GribStepPrev(2, 3), 1);
  // With no steps there is nothing to select, so both directions return -1 rather than 0.
  EXPECT_EQ(GribStepNext(0, 0), -1);
  EXPECT_EQ(GribStepPrev(0, 0), -1);
  // Index 7 in a list of 3 is past the end. Stepping back lands on the last valid row, 2, instead
  // of 6.
  EXPECT_EQ(GribStepPrev(7, 3), 2);  // a stale index
  // Envelopes are west, south, east, north. A zoom needs an activated row, a hint above zero and a
  // scale below a tenth of the hint: 50000 is under 100000, while 100000 itself only redraws. The
  // centre is tested too: latitude 84 to 88 centres on 86, over the limit of 85 passed below, and
  // longitude 170 to 200 centres on 185, beyond 180.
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

// Returns the whole set by value, so a test can change the settings and ask again without touching
// texts it already holds.
Texts Show(const grib_item_st &item, const grib_point_st &p, const conf_st &conf) {
  Texts x;
  GribPointTexts(&item, &p, &conf, x.t);
  return x;
}

// Inputs are in metres per second, hPa, Celsius, metres and mm per hour. The fractions are picked
// so that cutting and rounding give different texts.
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
  // Wind and current directions are in radians, hence the division by 180/pi. Wave direction below
  // is already in degrees.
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
  // 10 m/s is 19.4 knots. 229.9 degrees is cut to 229, not rounded to 230.
  EXPECT_STREQ(x.t[GRIB_V_WIND], "19.4 Kts, 229\xc2\xb0T (SW)");
  // The current's direction is turned by half a circle: 225.5 - 180 is 45.5, shown as 45 and NE.
  // Wind and waves keep the direction they are given.
  EXPECT_STREQ(x.t[GRIB_V_CURRENT], "1.9 Kts, 45\xc2\xb0T (NE)");
  EXPECT_STREQ(x.t[GRIB_V_PRESSURE], "1012 hPa");
  // The literal is split because a hex escape takes in every hex digit that follows. Joined up,
  // the C would become part of the escape; the T in the directions is no hex digit and needs no
  // split.
  EXPECT_STREQ(x.t[GRIB_V_AIRTEMP], "21 \xc2\xb0" "C");
  // Cut toward zero: -1.5 gives -1, where rounding down would give -2.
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
  // Converted from the full 1012.7, not from the cut 1012, which would give 29.88.
  EXPECT_STREQ(x.t[GRIB_V_PRESSURE], "29.91 inHg");
  // 21.8 degrees Celsius is 71.24 Fahrenheit. Starting from the cut 21 would give 69.
  EXPECT_STREQ(x.t[GRIB_V_AIRTEMP], "71 \xc2\xb0" "F");
  // 2.25 m is about 7.4 ft, and feet are shown whole.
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
  // Filled with junk so that the call itself has to empty every text when there is no point.
  // Otherwise a label could keep the values of an earlier one.
  memset(&none, 'x', sizeof none);
  GribPointTexts(&item, nullptr, &conf, none.t);
  for (int i = 0; i < GRIB_V_COUNT; i++) EXPECT_STREQ(none.t[i], "");
}

TEST(GribMessages, LoadFailuresCarryTheDecodersFirstLines) {
  // The message is allocated and belongs to the caller, who frees it. Null and empty decoder text
  // both give the headline alone, and the file name is found after either kind of slash.
  char *m = GribLoadMessage("/home/u/grib/gfs.grb", nullptr);
  EXPECT_STREQ(m, "Unable to load GRIB file gfs.grb");
  free(m);
  m = GribLoadMessage("C:\\x\\y.grb", "");
  EXPECT_STREQ(m, "Unable to load GRIB file y.grb");
  free(m);
  std::string longLine(300, 'z');
  std::string text = "ERROR: inventory\n\n  section 4 length 99999 beyond the file\r\n" + longLine + "\nfourth\nfifth\n";
  m = GribLoadMessage("/a/b.grb", text.c_str());
  // Three non-empty lines are kept and the rest dropped. The blank line is skipped, leading spaces
  // stay, the carriage return becomes a space, and 300 characters are cut to 160.
  EXPECT_EQ(std::string(m), "Unable to load GRIB file b.grb\n\nERROR: inventory\n  section 4 length 99999 beyond the file \n" +
                                std::string(160, 'z'));
  free(m);
  m = GribStepMessage("bad message\n");
  EXPECT_STREQ(m, "Unable to read the GRIB data of this step.\n\nbad message");
  free(m);
  // The second argument is the fallback for a saved value out of range: 0 and 30 give 7, while 1
  // and 14 are kept.
  EXPECT_EQ(GribKeepDaysStart(0, 7), 7);
  EXPECT_EQ(GribKeepDaysStart(30, 7), 7);
  EXPECT_EQ(GribKeepDaysStart(14, 7), 14);
  EXPECT_EQ(GribKeepDaysStart(1, 7), 1);
}

// Three models: a whole one, one without grids, one whose address is no web address.
const char kCatalogue[] =
    "<grib_list>"
    "<grib><name>GFS</name><mname>gfs</mname><url>http://svc.example/gfs?</url>"
    "<p k=\"3\" v=\"3 days\"/><p k=\"7\" v=\"7 days\"/><g k=\"1\" v=\"1.0\"/><g k=\"05\" v=\"0.5\"/></grib>"
    "<grib><name>Bare</name><mname>bare</mname><url>http://svc.example/bare?</url><p k=\"3\" v=\"3\"/></grib>"
    "<grib><name>Odd</name><mname>odd</mname><url>ftp://svc.example/odd?</url>"
    "<p k=\"3\" v=\"3\"/><g k=\"1\" v=\"1\"/></grib>"
    "</grib_list>";

TEST(GribDownload, RequestFromTheControlsOrItsRefusal) {
  grib_model_st *models = nullptr;
  int count = 0;
  ASSERT_EQ(GribCatalogParse(kCatalogue, &models, &count), 0);
  // Parsing accepts all three models, even those that can't be downloaded. Refusing them is left
  // to the request.
  ASSERT_EQ(count, 3);
  const gt_envelope_st area = {-10.4, 40, 5, 52}, flat = {-10, 40, 5, 40}, narrow = {5, 40, 5, 52};
  const char *tooSmall = "Selected area is too small, must be at least 1\xc2\xb0 by 1\xc2\xb0.";
  const char *noCatalogue = "GRIB catalog download failed - unable to download data.";
  const char *noGrid = "The chosen GRIB model offers no period or grid to download.";
  struct Case {
    const char *what;
    const char *folder;
    bool catalogue;
    const gt_envelope_st *area;
    // The count is passed separately from the parsed array, so a row can present an empty
    // catalogue. The other three are list positions, where -1 means no selection.
    int count, model, period, grid;
    const char *service;
    int rc;
    const char *message;  // the refusal, or the address made
  } cases[] = {
      {"chosen entries", "/g", true, &area, 3, 0, 1, 1, "svc.example", 0,
       "http://svc.example/gfs?minX=-10&maxX=5&minY=40&maxY=52&model=gfs&period=7&grid=05"},
      {"no selections: the first of each", "/g", true, &area, 3, -1, -1, -1, "svc.example", 0,
       "http://svc.example/gfs?minX=-10&maxX=5&minY=40&maxY=52&model=gfs&period=3&grid=1"},
      {"stale selections: the first of each", "/g", true, &area, 3, 7, 2, 9, "svc.example", 0,
       "http://svc.example/gfs?minX=-10&maxX=5&minY=40&maxY=52&model=gfs&period=3&grid=1"},
      {"a TLS service", "/g", true, &area, 3, 0, 0, 0, "https://svc.example", 0,
       "https://svc.example/gfs?minX=-10&maxX=5&minY=40&maxY=52&model=gfs&period=3&grid=1"},
      {"no folder: nothing told", nullptr, true, &area, 3, 0, 0, 0, "svc.example", RC_BAD_ARGUMENT, nullptr},
      {"no catalogue", "/g", false, &area, 3, 0, 0, 0, "svc.example", RC_BAD_ARGUMENT, noCatalogue},
      {"no catalogue before a flat area", "/g", false, &flat, 3, 0, 0, 0, "svc.example", RC_BAD_ARGUMENT,
       noCatalogue},
      {"no area", "/g", true, nullptr, 3, 0, 0, 0, "svc.example", RC_BAD_ARGUMENT, tooSmall},
      {"no height", "/g", true, &flat, 3, 0, 0, 0, "svc.example", RC_BAD_ARGUMENT, tooSmall},
      {"no width", "/g", true, &narrow, 3, 0, 0, 0, "svc.example", RC_BAD_ARGUMENT, tooSmall},
      {"an empty catalogue", "/g", true, &area, 0, 0, 0, 0, "svc.example", RC_BAD_ARGUMENT, noGrid},
      {"a model without grids", "/g", true, &area, 3, 1, 0, 0, "svc.example", RC_BAD_ARGUMENT, noGrid},
      {"a model of another scheme", "/g", true, &area, 3, 2, 0, 0, "svc.example", RC_BAD_ARGUMENT,
       "The GRIB model's address is not valid."},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    grib_dl_controls_st in = {k.folder, k.catalogue, k.area, models, k.count, k.model, k.period, k.grid, k.service};
    grib_dl_request_st req;
    // Junk in the request shows that the call sets every field checked below, including a null
    // message.
    memset(&req, 'x', sizeof req);
    ASSERT_EQ(GribDownloadRequest(&in, &req), k.rc);
    if (k.rc == 0) {
      EXPECT_STREQ(req.url, k.message);
      EXPECT_EQ(req.message, nullptr);
      // The request points into the model array, so the array must outlive it. Selections -1 and 7
      // also end up at the first model.
      EXPECT_EQ(req.model, &models[0]);
    } else if (k.message) {
      EXPECT_STREQ(req.message, k.message);
      EXPECT_STREQ(req.caption, "GRIB Download Error");
    } else {
      EXPECT_EQ(req.message, nullptr);
    }
  }
  // An address past the longest the service takes is refused, never cut.
  std::string longUrl = "http://svc.example/" + std::string(GRIB_URL_MAX, 'a') + "?";
  // The address is heap memory owned by the model. Its replacement must be too, because
  // GribModelsFree releases it at the end.
  free(models[0].url);
  models[0].url = strdup(longUrl.c_str());
  grib_dl_controls_st in = {"/g", true, &area, models, count, 0, 0, 0, "svc.example"};
  grib_dl_request_st req;
  EXPECT_EQ(GribDownloadRequest(&in, &req), RC_BAD_ARGUMENT);
  EXPECT_STREQ(req.message, "The GRIB download address is too long.");
  EXPECT_EQ(GribDownloadRequest(nullptr, &req), RC_BAD_ARGUMENT);
  // The request still held the text of the refusal before. Null controls must clear it, or the
  // caller would show an old error.
  EXPECT_EQ(req.message, nullptr);
  GribModelsFree(models, count);
}

// Limits are converted from megabytes to bytes and from seconds to milliseconds. Zero and negative
// settings give 0, and so does 604801 seconds, one more than a week. 4096 MB is 4294967296 bytes,
// which no longer fits 32 bits, hence the 64-bit shift.
TEST(GribDownload, TransferTakesTheRequestAndTheSettings) {
  grib_model_st model;
  memset(&model, 0, sizeof model);
  char mname[] = "gfs";
  model.mname = mname;
  grib_dl_request_st req;
  memset(&req, 0, sizeof req);
  req.model = &model;
  req.period = "3";
  req.grid = "05";
  snprintf(req.url, sizeof req.url, "http://svc.example/x?a=1");
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  struct Case {
    int mb, timeout_s;
    int64_t max_bytes;
    unsigned total_ms;
  } cases[] = {{0, 0, 0, 0}, {300, 3600, (int64_t)300 << 20, 3600000u}, {-5, -1, 0, 0}, {4096, 604801, (int64_t)4096 << 20, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.mb);
    conf.dl_grib_mb = k.mb;
    conf.dl_timeout_s = k.timeout_s;
    grib_dl_st dl;
    memset(&dl, 'x', sizeof dl);
    GribDownloadSetup(&req, "/home/u/grib", &conf, 1709641800, &dl);
    EXPECT_STREQ(dl.folder, "/home/u/grib");
    // Compares pointers, not text: the transfer borrows the address from the request, which must
    // stay alive as long as the transfer does.
    EXPECT_EQ(dl.url, req.url);
    EXPECT_STREQ(dl.user_agent, GRIB_USER_AGENT);
    // This timeout is ten minutes in every row; the user's setting affects only the total time.
    EXPECT_EQ(dl.timeout_ms, 600000u);
    EXPECT_EQ(dl.max_bytes, k.max_bytes);
    EXPECT_EQ(dl.total_timeout_ms, k.total_ms);
    EXPECT_STREQ(dl.model, "gfs");
    EXPECT_STREQ(dl.period, "3");
    EXPECT_STREQ(dl.grid, "05");
    EXPECT_EQ(dl.now, 1709641800);
    // The three result fields start as null, so nothing left over is taken for a result of the
    // transfer.
    EXPECT_EQ(dl.final_path, nullptr);
    EXPECT_EQ(dl.name, nullptr);
    EXPECT_EQ(dl.server_text, nullptr);
  }
  grib_dl_st dl;
  // Without settings both limits are 0, as with zero settings.
  GribDownloadSetup(&req, "/g", nullptr, 0, &dl);
  EXPECT_EQ(dl.max_bytes, 0);
  EXPECT_EQ(dl.total_timeout_ms, 0u);

  // One .grb ending is removed, in upper or lower case. A name of nothing but the ending becomes
  // empty, x.grb.grb loses just the last one, and grb without a dot or .grib2 stays whole.
  struct Row {
    const char *name, *row;
  } rows[] = {{"gfs_area.grb", "gfs_area"}, {"GFS.GRB", "GFS"}, {"a.grib2", "a.grib2"}, {".grb", ""},
              {"grb", "grb"}, {"x.grb.grb", "x.grb"}};
  for (const Row &r : rows) {
    char *got = GribDownloadRowName(r.name);
    EXPECT_STREQ(got, r.row) << r.name;
    free(got);
  }
  // No name gives no row, and there is nothing to free.
  EXPECT_EQ(GribDownloadRowName(nullptr), nullptr);
}

}  // namespace
