// Settings file: every setting survives save and load, foreign sections survive, damaged files are kept, the value rules.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "base/files.h"
#include "base/xml.h"
#include "gps/nmeaconf.h"
#include "gps/cport.h"
#include "support/testutil.h"
#include "uirules/settings.h"
#include "uirules/winpos.h"

namespace {

// Holds the records a settings_file_st points at, together with a temporary folder for the file
// itself. `file` keeps raw pointers to its sibling members, so a Fixture has to stay where it was
// built: a copy would still point into the first one.
struct Fixture {
  nvtest::TempDir dir;
  // Built from `dir`, which must therefore stay declared above it. Reset hands out path.c_str(),
  // so the string must not change while `file` is in use.
  std::string path = dir.file("nautiva.xml");
  conf_st conf{};
  grid_st *grid = nullptr;
  settings_values_st values{};
  mxWindowData windows[WD_COUNT];
  comm_mgr_st ports{};
  nmea_conf_st nmea{};
  settings_file_st file{};

  // Reset comes last because it fills the defaults and wires up `file`. The 1440 by 900 screen
  // matters to the window position case in ValueRulesOfTheFile.
  Fixture() {
    mxSetScreenSize(1440, 900);
    commMgrInit(&ports, &nmea);
    nmeaConfSetDefaults(&nmea);
    Reset();
  }
  // The three strings are released with free(), so a test that sets one of them has to allocate it
  // with malloc or strdup.
  ~Fixture() {
    SettingsFree(&file);
    free(conf.tide_db_path);
    free(conf.enc_dir);
    free(conf.update_url);
    commMgrFree(&ports);
  }
  // Acts like a program restart: the values in memory go back to defaults while the files in the
  // folder stay, so a following SettingsLoad shows what really reached the disk. `ports` and
  // `nmea` are only linked in again, not set up anew.
  void Reset() {
    SettingsFree(&file);
    // The strings must go before the memset below wipes their pointers. On the first call, from
    // the constructor, they are null and free() does nothing.
    free(conf.tide_db_path);
    free(conf.enc_dir);
    free(conf.update_url);
    memset(&conf, 0, sizeof conf);
    ConfSetDefaults(&conf, 800, 600, 1440, 900);
    SettingsValuesDefaults(&values, 1440, 900);
    for (auto &w : windows) w = mxWindowData();
    // This also clears the results of an earlier load, such as damaged, newer and bad_path, and
    // the save_nmea hook. A test that wants its own hook must set it after Reset or LoadText.
    memset(&file, 0, sizeof file);
    file.path = path.c_str();
    file.conf_dir = dir.path().c_str();
    file.conf = &conf;
    file.values = &values;
    for (int i = 0; i < WD_COUNT; i++) file.windows[i] = &windows[i];
    file.ports = &ports;
    file.nmea = &nmea;
  }
  // Puts the text in place of the settings file, resets the records and returns the code of
  // SettingsLoad. The tests see 0 for a good file, -15 for a newer one and -17 for a damaged or
  // foreign one.
  int LoadText(const std::string &xml) {
    nvtest::WriteFile(path, xml);
    Reset();
    return SettingsLoad(&file);
  }
};

// Wraps the given elements in a complete settings file. Version 2 loads as current, 1 turns on the
// rules for older files and 3 counts as newer. The text has no line end, which the byte
// comparisons rely on.
std::string Doc(const std::string &cnautiva, int version = 2) {
  return "<?xml version=\"1.0\"?><CMeridel><VER value=\"" + std::to_string(version) + "\"/><CNautiva>" + cnautiva +
         "</CNautiva></CMeridel>";
}

}  // namespace

// Sets the fields, saves, resets to defaults, loads and compares. A new setting needs a line in
// both halves, with a value other than its default, or a lost field would go unnoticed.
TEST(Settings, EverySettingSurvivesSaveAndLoad) {
  Fixture f;
  // A missing file gives -12 but leaves the record usable: the defaults are in place and
  // SettingsSave works afterwards.
  ASSERT_EQ(SettingsLoad(&f.file), -12);  // no file yet
  // Reset overwrites both records in place, so these references stay valid and show the loaded
  // values after the second SettingsLoad.
  conf_st &c = f.conf;
  settings_values_st &v = f.values;
  v.zoomIndex = 7;
  c.track_level = 5;
  // The file counts in units of five ticks: the STI case further down loads 30 as 150.
  c.track_ticks = 150;
  c.previous_tracks = 12;
  c.recenter_ticks = 100;
  v.menuFlags = 0x3040;
  // 0x60000 are the bits that loading a version 1 file adds (1 becomes 0x60001 in the CF case). In
  // a version 2 file they are stored and read like the other bits.
  c.chart_flags = 0x60000 | 0x2040;
  // Both bits lie within 0x11e0, which is what the DF case below keeps of 65535. A bit outside
  // that mask would be dropped on load.
  c.display_flags = 0x1020;
  c.show_flags = 0x1400;
  c.chart_type_flags = 8;
  c.sfa = -1;
  c.ifa = 1;
  c.depth_unit = 1;
  c.height_unit = 4;
  c.distance_unit = 3;
  c.position_format = 3;
  c.course_unit = 2;
  c.speed_unit = 2;
  c.wind_unit = 4;
  c.wave_unit = 4;
  c.pressure_unit = 3;
  c.temp_unit = 1;
  c.rain_unit = 1;
  c.time_zone = 1;
  c.tide_time_zone = 1;
  c.clock_unit = 1;
  c.palette_index = 2;
  c.depth_contour = 4.5;
  v.windowRect[0] = 100;
  v.windowRect[1] = 50;
  v.windowRect[2] = 900;
  v.windowRect[3] = 700;
  v.windowMaximized = true;
  v.windowFullScreen = false;
  // The order is minx, miny, maxx, maxy, as the checks below read it. The fractions are exact in
  // binary, so writing them as text loses nothing.
  v.gribArea = {-10.5, 40.25, 5.5, 55.75};
  c.grib_hide = 0x5;
  v.gribKeepDays = 7;
  v.imageSource = 4;
  c.proxy.flags = 1;
  snprintf(c.proxy.host, sizeof c.proxy.host, "proxy.local");
  // The port is held in network byte order, hence htons here and ntohs in the check.
  c.proxy.port = htons(3128);
  // strdup because Reset and the destructor free() the string. The blank inside the path must come
  // through the file unharmed.
  c.tide_db_path = strdup("/data/my tides.tcd");
  c.enc_dir = strdup("/data/enc");
  v.agreementVersion = 3000006;
  v.agreementTime = 1797000000ULL;
  v.backupWaypoints = 11;
  v.backupRoutes = 3;
  v.backupTracks = 4;
  v.instrumentFlags = 0x3;
  v.hotKeyMode = 4;
  v.instrumentPaletteIndex = 3;
  v.dialWidth = 2;
  v.cyclePeriod = 50;
  snprintf(v.soundDevice, sizeof v.soundDevice, "plughw:CARD=PCH,DEV=0");
  c.dl_grib_mb = 2;
  c.dl_chart_mb = 3;
  c.dl_timeout_s = 4;
  f.windows[WD_ROUTES].x = 10;
  f.windows[WD_ROUTES].y = 20;
  f.windows[WD_ROUTES].w = 300;
  f.windows[WD_ROUTES].h = 400;
  int widths[3] = {50, 60, 70};
  f.windows[WD_ROUTES].GetOrAddLC(1)->SetWidths(widths, 3);
  // Marks the window as opened, so that its data is written. A window without this mark keeps the
  // element the file already had, as the next test shows.
  f.file.window_open[WD_ROUTES] = 1;
  // The chart centre is saved from these two fields but comes back in values.startLon and
  // values.startLat, which the checks below read.
  f.file.centre_lon = 12.5;
  f.file.centre_lat = -33.25;
  ASSERT_EQ(SettingsSave(&f.file), 0);

  // A flat copy: its string pointers dangle once Reset frees the strings. That is why the two
  // paths are copied into std::string below, and `saved` is used for its flags only.
  conf_st saved = c;
  settings_values_st sv = v;
  std::string tide = c.tide_db_path, enc = c.enc_dir;
  // Without this the load could fail to read a field and the check would still pass on the value
  // left in memory.
  f.Reset();
  ASSERT_EQ(SettingsLoad(&f.file), 0);
  EXPECT_EQ(v.zoomIndex, 7);
  EXPECT_EQ(c.track_level, 5);
  EXPECT_EQ(c.track_ticks, 150);
  EXPECT_EQ(c.previous_tracks, 12);
  EXPECT_EQ(c.recenter_ticks, 100);
  EXPECT_EQ(v.menuFlags, sv.menuFlags);
  EXPECT_EQ(c.chart_flags, saved.chart_flags);
  EXPECT_EQ(c.display_flags, saved.display_flags);
  EXPECT_EQ(c.show_flags, saved.show_flags);
  EXPECT_EQ(c.chart_type_flags, 8);
  EXPECT_EQ(c.sfa, -1);
  EXPECT_EQ(c.ifa, 1);
  // Both arrays must keep the same order, since a failure names only the index: "unit 3" is
  // position_format.
  int got[] = {c.depth_unit, c.height_unit, c.distance_unit, c.position_format, c.course_unit, c.speed_unit,
               c.wind_unit, c.wave_unit, c.pressure_unit, c.temp_unit, c.rain_unit, c.time_zone, c.tide_time_zone,
               c.clock_unit, c.palette_index};
  int want[] = {1, 4, 3, 3, 2, 2, 4, 4, 3, 1, 1, 1, 1, 1, 2};
  for (size_t i = 0; i < sizeof got / sizeof got[0]; i++) EXPECT_EQ(got[i], want[i]) << "unit " << i;
  EXPECT_DOUBLE_EQ(c.depth_contour, 4.5);
  EXPECT_DOUBLE_EQ(v.startLon, 12.5);
  EXPECT_DOUBLE_EQ(v.startLat, -33.25);
  EXPECT_EQ(v.windowRect[0], 100);
  EXPECT_EQ(v.windowRect[1], 50);
  EXPECT_EQ(v.windowRect[2], 900);
  EXPECT_EQ(v.windowRect[3], 700);
  EXPECT_TRUE(v.windowMaximized);
  EXPECT_FALSE(v.windowFullScreen);
  EXPECT_DOUBLE_EQ(v.gribArea.minx, -10.5);
  EXPECT_DOUBLE_EQ(v.gribArea.miny, 40.25);
  EXPECT_DOUBLE_EQ(v.gribArea.maxx, 5.5);
  EXPECT_DOUBLE_EQ(v.gribArea.maxy, 55.75);
  EXPECT_EQ(c.grib_hide, 0x5);
  EXPECT_EQ(v.gribKeepDays, 7);
  EXPECT_EQ(v.imageSource, 4);
  EXPECT_EQ(c.proxy.flags, 1u);
  EXPECT_STREQ(c.proxy.host, "proxy.local");
  EXPECT_EQ(ntohs(c.proxy.port), 3128);
  // Stops the test on a null pointer, since comparing a std::string with null is undefined.
  ASSERT_NE(c.tide_db_path, nullptr);
  EXPECT_EQ(tide, c.tide_db_path);
  ASSERT_NE(c.enc_dir, nullptr);
  EXPECT_EQ(enc, c.enc_dir);
  EXPECT_EQ(v.agreementVersion, 3000006u);
  EXPECT_EQ(v.agreementTime, 1797000000ULL);
  EXPECT_EQ(v.backupWaypoints, 11);
  EXPECT_EQ(v.backupRoutes, 3);
  EXPECT_EQ(v.backupTracks, 4);
  EXPECT_EQ(v.instrumentFlags, 0x3u);
  EXPECT_EQ(v.hotKeyMode, 4);
  EXPECT_EQ(v.instrumentPaletteIndex, 3);
  EXPECT_EQ(v.dialWidth, 2);
  EXPECT_EQ(v.cyclePeriod, 50);
  EXPECT_STREQ(v.soundDevice, "plughw:CARD=PCH,DEV=0");
  EXPECT_EQ(c.dl_grib_mb, 2);
  EXPECT_EQ(c.dl_chart_mb, 3);
  EXPECT_EQ(c.dl_timeout_s, 4);
  mxWindowData &r = f.windows[WD_ROUTES];
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.w, 300);
  // Reset replaced the window records with empty ones, so a list found here was rebuilt from the
  // file with its three widths.
  ASSERT_NE(r.FindLC(1), nullptr);
  EXPECT_EQ(r.FindLC(1)->count, 3);
  EXPECT_EQ(r.FindLC(1)->widths[2], 70);
}

// SettingsSave writes from the tree kept since the load, so elements it has no field for go back
// out. The test covers one unknown element inside CNautiva and one beside it.
TEST(Settings, ForeignSectionsAndUntouchedWindowsSurvive) {
  Fixture f;
  ASSERT_EQ(f.LoadText(Doc("<SC value=\"5\"/><IWP x=\"1\" y=\"2\" w=\"3\" h=\"4\" extra=\"keep\"/>"
                           "<Mystery a=\"1\"><Inner>text here</Inner></Mystery>") +
                       ""),
            0);
  // A section another subsystem wrote beside CNautiva.
  mxml_node_t *other = mxmlNewElement(f.file.tree, "COtherTool");
  mxmlElementSetAttr(other, "mode", "7");
  ASSERT_EQ(SettingsSave(&f.file), 0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_NE(text.find("<Mystery a=\"1\">"), std::string::npos) << text;
  EXPECT_NE(text.find("text here"), std::string::npos);
  EXPECT_NE(text.find("<COtherTool mode=\"7\""), std::string::npos);
  // The information window was never opened: its element stays as the file had it.
  EXPECT_NE(text.find("<IWP x=\"1\" y=\"2\" w=\"3\" h=\"4\" extra=\"keep\""), std::string::npos) << text;
  // Three blanks per level, one element per line.
  EXPECT_NE(text.find("\n   <CNautiva>\n      <SC value=\"5\" />"), std::string::npos) << text;
}

TEST(Settings, DamagedFileIsKeptAsBadAndNeverOverwritten) {
  Fixture f;
  // SC is still open when the CNautiva end tag comes, and CMeridel is never closed, so the parser
  // has to refuse the text.
  const std::string broken = "<CMeridel><CNautiva><SC value=\"3\"></CNautiva>";
  EXPECT_EQ(f.LoadText(broken), -17);
  EXPECT_EQ(f.file.damaged, 1);
  EXPECT_EQ(std::string(f.file.bad_path), f.path + ".bad");
  std::string kept;
  ASSERT_TRUE(nvtest::ReadFile(f.path + ".bad", &kept));
  EXPECT_EQ(kept, broken);
  // The damaged file was moved, not copied, which leaves its name free for the save below.
  EXPECT_FALSE(nvtest::FileExists(f.path));
  EXPECT_EQ(f.values.zoomIndex, 19);  // defaults
  // Saving is allowed after damage, unlike after a newer file, because the old content already
  // lies under its .bad name.
  ASSERT_EQ(SettingsSave(&f.file), 0);
  ASSERT_TRUE(nvtest::ReadFile(f.path + ".bad", &kept));
  EXPECT_EQ(kept, broken);
  // A second damaged file does not replace the first one kept.
  EXPECT_EQ(f.LoadText("<<<"), -17);
  EXPECT_EQ(std::string(f.file.bad_path), f.path + ".bad.1");
  ASSERT_TRUE(nvtest::ReadFile(f.path + ".bad", &kept));
  EXPECT_EQ(kept, broken);
}

// A file of a newer version gives -15 and is never written, byte for byte; an XML file that is no
// settings file, or a folder in its place, is kept aside like a damaged one.
TEST(Settings, NewerFileStaysAsItIsAndForeignFilesAreKeptAside) {
  Fixture f;
  // Version 3 is one above what Doc writes by default. The added line end and the FUTURE element
  // would expose a file that had been parsed and written again.
  const std::string newer = Doc("<SC value=\"4\"/><FUTURE x=\"1\"/>", 3) + "\n";
  EXPECT_EQ(f.LoadText(newer), -15);
  EXPECT_EQ(f.file.newer, 1);
  EXPECT_EQ(f.file.damaged, 0);
  EXPECT_EQ(f.values.zoomIndex, 19);  // nothing taken from it
  // The refusal comes from the state kept since the load, and it comes before a temporary file is
  // left behind, as the .tmp check below confirms.
  EXPECT_EQ(SettingsSave(&f.file), -15);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_EQ(text, newer);
  EXPECT_FALSE(nvtest::FileExists(f.path + ".tmp"));
  EXPECT_FALSE(nvtest::FileExists(f.path + ".bad"));

  // Well-formed XML, so it is the root element and not the syntax that makes it foreign.
  const std::string foreign = "<?xml version=\"1.0\"?><html><body>not settings</body></html>";
  EXPECT_EQ(f.LoadText(foreign), -17);
  EXPECT_EQ(f.file.damaged, 1);
  EXPECT_EQ(std::string(f.file.bad_path), f.path + ".bad");
  ASSERT_TRUE(nvtest::ReadFile(f.path + ".bad", &text));
  EXPECT_EQ(text, foreign);
  ASSERT_EQ(SettingsSave(&f.file), 0);  // defaults written anew; the kept file stays
  ASSERT_TRUE(nvtest::ReadFile(f.path + ".bad", &text));
  EXPECT_EQ(text, foreign);

  // The save above has just written a file here, and mkdir would fail while it exists.
  unlink(f.path.c_str());
  ASSERT_EQ(mkdir(f.path.c_str(), 0755), 0);
  f.Reset();
  EXPECT_EQ(SettingsLoad(&f.file), -17);
  EXPECT_EQ(f.file.damaged, 1);
  // The .bad name is still taken by the foreign file, so the folder goes to the next free one.
  EXPECT_EQ(std::string(f.file.bad_path), f.path + ".bad.1");
  EXPECT_EQ(misc_isdir(f.file.bad_path), 0);
  EXPECT_EQ(SettingsSave(&f.file), 0);
  EXPECT_TRUE(nvtest::ReadFile(f.path, &text));
}

TEST(Settings, ValueRulesOfTheFile) {
  // One row holds the elements inside CNautiva, the file version and the check to run. The values
  // are decimal in the file, while some checks use hex: 65535 for DF ends as 0x11e0.
  struct Case {
    const char *xml;
    int version;
    std::function<void(Fixture &)> check;
  } cases[] = {
      {"<SC value=\"25\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.values.zoomIndex, 19); }},
      {"<SC value=\"-3\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.values.zoomIndex, 0); }},
      {"<STI value=\"0\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.track_ticks, 100); }},
      {"<STI value=\"3601\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.track_ticks, 100); }},
      {"<STI value=\"30\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.track_ticks, 150); }},
      {"<IDS value=\"3\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.values.imageSource, 2); }},
      {"<IDS value=\"4\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.values.imageSource, 4); }},
      {"<DF value=\"65535\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.display_flags, 0x11e0u); }},
      {"<CF value=\"128\"/>", 1, [](Fixture &f) { EXPECT_EQ(f.conf.chart_flags, 0u); }},
      {"<CF value=\"1\"/>", 1, [](Fixture &f) { EXPECT_EQ(f.conf.chart_flags, 0x60001u); }},
      {"<CF value=\"1\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.chart_flags, 1u); }},
      {"<UNITS DU=\"3\" LU=\"4\" HU=\"6\"/>", 2,
       [](Fixture &f) {
         // DU 3 ends as 2 and HU 6 as 5, while LU 4 is accepted as it is: each unit has its own
         // range, so one limit cannot serve them all.
         EXPECT_EQ(f.conf.depth_unit, 2);
         EXPECT_EQ(f.conf.distance_unit, 4);
         EXPECT_EQ(f.conf.height_unit, 5);
       }},
      {"<DC value=\"abc\"/>", 2, [](Fixture &f) { EXPECT_DOUBLE_EQ(f.conf.depth_contour, 0.0); }},
      {"<DC value=\"10000\"/>", 2, [](Fixture &f) { EXPECT_DOUBLE_EQ(f.conf.depth_contour, 1.8); }},
      {"<MF value=\"64\"/><SF value=\"4096\"/>", 2,
       [](Fixture &f) {
         // 64 is 0x40 and 4096 is 0x1000. The two elements fill different records, menuFlags in
         // the values and show_flags in the conf.
         EXPECT_EQ(f.values.menuFlags, 0x40u);
         EXPECT_EQ(f.conf.show_flags, 0x1000u);
       }},
      {"<WP x=\"1500\" y=\"950\" w=\"800\" h=\"600\" max=\"1\"/>", 2,
       [](Fixture &f) {
         // The saved position lies off the 1440 by 900 screen. 640 is 1440 less the width of 800,
         // so the right edge just fits, and 10 plus the height of 600 stays above the bottom.
         EXPECT_EQ(f.values.windowRect[0], 640);
         EXPECT_EQ(f.values.windowRect[1], 10);
         // Moving the window does not lose its maximized state.
         EXPECT_TRUE(f.values.windowMaximized);
       }},
      {"<TDBF>  /tides/a b.tcd  </TDBF><EDD></EDD>", 2,
       [](Fixture &f) {
         // Blanks around the path are cut and the one inside stays. An empty element gives a null
         // pointer, not an empty string.
         ASSERT_NE(f.conf.tide_db_path, nullptr);
         EXPECT_STREQ(f.conf.tide_db_path, "/tides/a b.tcd");
         EXPECT_EQ(f.conf.enc_dir, nullptr);
       }},
      // the chart update service: only a web address replaces the built-in one
      {"<UPD url=\"http://127.0.0.1:8080/data/\"/>", 2,
       [](Fixture &f) {
         ASSERT_NE(f.conf.update_url, nullptr);
         EXPECT_STREQ(f.conf.update_url, "http://127.0.0.1:8080/data/");
       }},
      {"<UPD url=\"file:///etc/\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.update_url, nullptr); }},
      {"<UPD url=\"\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.update_url, nullptr); }},
      // download limits: sizes in MiB, the overall time-out in seconds; out of range keeps the default
      {"", 2,
       [](Fixture &f) {
         EXPECT_EQ(f.conf.update_url, nullptr);  // no built-in update service
         EXPECT_EQ(f.conf.dl_grib_mb, 300);
         EXPECT_EQ(f.conf.dl_chart_mb, 1024);
         EXPECT_EQ(f.conf.dl_timeout_s, 3600);
         // The setting is in seconds and the helper returns milliseconds: 3600 becomes 3600000.
         EXPECT_EQ(conf_dl_timeout_ms(&f.conf), 3600000u);
       }},
      {"<DL grib=\"0\" chart=\"-5\" timeout=\"604801\"/>", 2,
       [](Fixture &f) {
         // The three values are refused one by one, each falling back to its own default. 604801
         // is one second more than the 604800 accepted in the next case.
         EXPECT_EQ(f.conf.dl_grib_mb, 300);
         EXPECT_EQ(f.conf.dl_chart_mb, 1024);
         EXPECT_EQ(f.conf.dl_timeout_s, 3600);
       }},
      {"<DL grib=\"1\" chart=\"65536\" timeout=\"604800\"/>", 2,
       [](Fixture &f) {
         EXPECT_EQ(f.conf.dl_grib_mb, 1);
         EXPECT_EQ(f.conf.dl_chart_mb, 65536);
         // Seven days in milliseconds, 604800 times 1000, still fits in 32 bits.
         EXPECT_EQ(conf_dl_timeout_ms(&f.conf), 604800000u);
       }},
      {"<HTTP proxy_port=\"70000\"/>", 2, [](Fixture &f) { EXPECT_EQ(f.conf.proxy.port, 0); }},
      // a start position that is not a number or not on the globe keeps the default
      {"<LL x=\"nan\" y=\"inf\"/>", 2,
       [](Fixture &f) {
         EXPECT_EQ(f.values.startLon, 0);
         EXPECT_EQ(f.values.startLat, 0);
       }},
      {"<LL x=\"-nan\" y=\"-inf\"/>", 2,
       [](Fixture &f) {
         EXPECT_EQ(f.values.startLon, 0);
         EXPECT_EQ(f.values.startLat, 0);
       }},
      {"<LL x=\"180.5\" y=\"90.5\"/>", 2,
       [](Fixture &f) {
         EXPECT_EQ(f.values.startLon, 0);
         EXPECT_EQ(f.values.startLat, 0);
       }},
      {"<LL x=\"-180\" y=\"-90\"/>", 2,
       [](Fixture &f) {
         // The edges of the globe are valid positions, so the range test must include -180 and
         // -90.
         EXPECT_EQ(f.values.startLon, -180);
         EXPECT_EQ(f.values.startLat, -90);
       }},
      {"<GRIB minx=\"nan\" maxx=\"190\" miny=\"-inf\" maxy=\"10\"/>", 2,
       [](Fixture &f) {
         // Each edge is judged alone: nan and -inf become 0 while the two good numbers stay.
         // Longitude 190 is accepted here, although LL refuses 180.5.
         EXPECT_EQ(f.values.gribArea.minx, 0);
         EXPECT_EQ(f.values.gribArea.maxx, 190);
         EXPECT_EQ(f.values.gribArea.miny, 0);
         EXPECT_EQ(f.values.gribArea.maxy, 10);
       }},
      // the alarm sounds' device: "default" unless named; an empty name turns the sounds off
      {"<IDS value=\"2\"/>", 2, [](Fixture &f) { EXPECT_STREQ(f.values.soundDevice, "default"); }},
      {"<SND device=\"\"/>", 2, [](Fixture &f) { EXPECT_STREQ(f.values.soundDevice, ""); }},
      {"<SND device=\"hw:1,0\"/>", 2, [](Fixture &f) { EXPECT_STREQ(f.values.soundDevice, "hw:1,0"); }},
      {"<SND device=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"/>", 2,
       [](Fixture &f) { EXPECT_STREQ(f.values.soundDevice, "default"); }},  // longer than any kept name
  };
  for (auto &c : cases) {
    // The checks sit in lambdas far from this loop, so the trace adds the XML to a failure
    // message. It does not show the version, which matters for the two CF rows with value 1.
    SCOPED_TRACE(c.xml);
    // A new Fixture for each row gives it its own folder and defaults, so no value carries over
    // from the row before.
    Fixture f;
    // A failed load ends the whole test here, whereas a failed check lets the later rows run.
    ASSERT_EQ(f.LoadText(Doc(c.xml, c.version)), 0);
    c.check(f);
  }
}

// 300 characters go in and 255 stay, ended by a zero byte. The port is checked too, since cutting
// the host must not stop the rest of the element from being read.
TEST(Settings, LongProxyHostKeepsTheFirst255Characters) {
  Fixture f;
  std::string host(300, 'h');
  ASSERT_EQ(f.LoadText(Doc("<HTTP proxy_host=\"" + host + "\" proxy_port=\"8080\"/>")), 0);
  EXPECT_EQ(strlen(f.conf.proxy.host), 255u);
  EXPECT_EQ(ntohs(f.conf.proxy.port), 8080);
}

// The default area is all zeros, which counts as no area, so the four edges are left out of the
// element.
TEST(Settings, GribAreaOfZerosWritesOnlyFlagsAndKeep) {
  Fixture f;
  ASSERT_EQ(SettingsLoad(&f.file), -12);
  ASSERT_EQ(SettingsSave(&f.file), 0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_NE(text.find("<GRIB f=\"0\" keep=\"0\" />"), std::string::npos) << text;
  EXPECT_EQ(text.find("minx"), std::string::npos);
}

// With neither nautiva.xml nor dialora.xml in the folder, the save has no instrument section to
// carry over and writes a built-in one.
TEST(Settings, DefaultInstrumentSectionWithoutFileOrLegacyFile) {
  Fixture f;
  ASSERT_EQ(SettingsLoad(&f.file), -12);
  ASSERT_EQ(SettingsSave(&f.file), 0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_NE(text.find("<name>Default Serial</name>"), std::string::npos) << text;
  EXPECT_NE(text.find("autodetect=\"yes\""), std::string::npos);
  EXPECT_NE(text.find("name=\"Ship Info\""), std::string::npos);
  EXPECT_NE(text.find("name=\"Route Info\""), std::string::npos);
}

// When nautiva.xml is missing, dialora.xml in the same folder supplies the instrument settings.
// The result is still -12, and the next save moves the section into nautiva.xml.
TEST(Settings, LegacyDialoraFileIsReadAndABrokenOneGivesDefaults) {
  Fixture f;
  nvtest::WriteFile(f.dir.file("dialora.xml"),
                    "<CDialora><HM value=\"3\"/><CNmea><CPortManager ver=\"0\"><CPort id=\"9\"><name>Legacy</name>"
                    "</CPort></CPortManager></CNmea></CDialora>");
  ASSERT_EQ(SettingsLoad(&f.file), -12);
  EXPECT_EQ(f.values.hotKeyMode, 3);
  ASSERT_EQ(SettingsSave(&f.file), 0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_NE(text.find("<name>Legacy</name>"), std::string::npos) << text;

  Fixture g;
  nvtest::WriteFile(g.dir.file("dialora.xml"), "<CDialora><CNmea>");
  ASSERT_EQ(SettingsLoad(&g.file), -12);
  // SettingsLoad does not pass on the trouble with the legacy file. It shows only here, where the
  // instrument section is loaded by itself.
  EXPECT_EQ(SettingsLoadComm(&g.file), -17);
}

// Stands in for the instrument writer through the save_nmea hook: it adds nothing to the tree and
// reports failure.
static int FailingNmeaWriter(mxml_node_t *, comm_mgr_st *, nmea_conf_st *) { return -9; }

TEST(Settings, OutOfMemoryInTheInstrumentSectionKeepsTheOldSection) {
  Fixture f;
  ASSERT_EQ(f.LoadText("<CMeridel><VER value=\"2\"/><CNautiva/><CDialora><HM value=\"2\"/><CNmea><CPortManager "
                       "ver=\"0\"><CPort id=\"4\"><name>Kept Port</name></CPort></CPortManager></CNmea>"
                       "</CDialora></CMeridel>"),
            0);
  // Set after LoadText, because the Reset inside it clears the hook.
  f.file.save_nmea = FailingNmeaWriter;
  // The failed section does not fail the save. The section from the loaded file is written
  // instead, so the port is not lost.
  ASSERT_EQ(SettingsSave(&f.file), 0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_NE(text.find("<name>Kept Port</name>"), std::string::npos) << text;
  EXPECT_NE(text.find("<CDialora>"), std::string::npos);
}

// Runs twice: first with settingsFrames as it stands, where the loaded layout is written back
// unchanged, then with test functions linked in that take over the element.
TEST(Settings, InstrumentWindowLayoutIsWrittenBackWithoutTheWindows) {
  Fixture f;
  ASSERT_EQ(f.LoadText("<CMeridel><VER value=\"2\"/><CNautiva/><CDialora><CNmea/><CFrameSet>"
                       "<CDialFrame name=\"Bridge\" geometry=\"5:6:300:200:0:1\"><DialRow><Dial name=\"SOG\"/>"
                       "</DialRow></CDialFrame></CFrameSet></CDialora></CMeridel>"),
            0);
  ASSERT_EQ(SettingsSave(&f.file), 0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_NE(text.find("<CDialFrame name=\"Bridge\" geometry=\"5:6:300:200:0:1\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<Dial name=\"SOG\""), std::string::npos) << text;
  // The windows' own pair takes and gives the element once they are linked in.
  struct Restore {
    // settingsFrames is global, so the old pair is copied before the assignment below. The
    // destructor puts it back even when an ASSERT leaves the test early.
    settings_frames_st kept = settingsFrames;
    ~Restore() { settingsFrames = kept; }
  } restore;
  // Static, so that the lambdas can count without a capture; a lambda with a capture would not
  // convert to a plain function pointer.
  static int loaded, saved;
  // The comma operator counts the call and then returns 0 for success.
  settingsFrames = {[](mxml_node_t *) { return ++loaded, 0; },
                    [](mxml_node_t *set) { return ++saved, mxmlNewElement(set, "CDialFrame") ? 0 : -9; }};
  f.Reset();
  ASSERT_EQ(SettingsLoad(&f.file), 0);
  ASSERT_EQ(SettingsSave(&f.file), 0);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(saved, 1);
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  // Once a writer is linked in, its output replaces the kept layout and is not merged with it. The
  // test writer adds a frame without a name, so "Bridge" must be gone.
  EXPECT_EQ(text.find("Bridge"), std::string::npos) << text;
}

// A save writes to the path plus .tmp and puts that in place of the old file only at the end, so a
// failure on the way leaves the old settings readable.
TEST(Settings, SaveReplacesTheFileOnlyWhenComplete) {
  Fixture f;
  nvtest::WriteFile(f.path, Doc("<SC value=\"4\"/>"));
  f.Reset();
  ASSERT_EQ(SettingsLoad(&f.file), 0);
  // The temporary file's place is taken by a folder: the save fails and the old file stays.
  ASSERT_EQ(mkdir((f.path + ".tmp").c_str(), 0755), 0);
  // Differs from the 4 in the file, so the checks can tell the old content from the new.
  f.values.zoomIndex = 9;
  EXPECT_NE(SettingsSave(&f.file), 0);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_EQ(text, Doc("<SC value=\"4\"/>"));
  rmdir((f.path + ".tmp").c_str());
  // The same record saves normally once the folder is gone: a failed save keeps the changed value
  // and needs no new load.
  EXPECT_EQ(SettingsSave(&f.file), 0);
  ASSERT_TRUE(nvtest::ReadFile(f.path, &text));
  EXPECT_NE(text.find("<SC value=\"9\" />"), std::string::npos);
  EXPECT_FALSE(nvtest::FileExists(f.path + ".tmp"));
}

// The imagery tile addresses: read into the values and handed to the settings record, an
// over-long one ignored, written back on save.
TEST(Settings, TileAddressesReachTheSettingsRecordAndSurvive) {
  Fixture f;
  // 617 characters in all, more than the settings keep for an address.
  const std::string longUrl = "http://127.0.0.1/" + std::string(600, 'a');
  ASSERT_EQ(f.LoadText(Doc("<ITU gm=\"http://127.0.0.1:8/s%d/x=%d&amp;y=%d&amp;z=%d\" bn=\"" + longUrl +
                           "\" yhp=\"http://127.0.0.1:8/page\"/>")),
            0);
  ASSERT_NE(f.conf.gm_tile_url, nullptr);
  // The parser turns &amp; into &, while the %d marks stay as plain text.
  EXPECT_STREQ(f.conf.gm_tile_url, "http://127.0.0.1:8/s%d/x=%d&y=%d&z=%d");
  // Null for two different reasons: the bn address was too long, and the next one was not in the
  // file at all.
  EXPECT_EQ(f.conf.bn_tile_url, nullptr);
  EXPECT_EQ(f.conf.yh_tile_url, nullptr);
  ASSERT_NE(f.conf.yh_param_url, nullptr);
  EXPECT_STREQ(f.conf.yh_param_url, "http://127.0.0.1:8/page");
  ASSERT_EQ(SettingsSave(&f.file), 0);
  // The second round shows that the save escapes the & again; a bare one would break the XML.
  f.Reset();
  ASSERT_EQ(SettingsLoad(&f.file), 0);
  ASSERT_NE(f.conf.gm_tile_url, nullptr);
  EXPECT_STREQ(f.conf.gm_tile_url, "http://127.0.0.1:8/s%d/x=%d&y=%d&z=%d");
  EXPECT_EQ(f.conf.bn_tile_url, nullptr);
  EXPECT_STREQ(f.values.tileUrls[3], "http://127.0.0.1:8/page");
}
