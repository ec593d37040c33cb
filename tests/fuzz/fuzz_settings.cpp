// Fuzz target: the settings file read with every section's reader (the main window's values, the
// chart settings, the ports, the instrument section, the tool windows).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fuzz/fuzz.h"
#include "gps/cport.h"
#include "gps/nmeaconf.h"
#include "support/testutil.h"
#include "uirules/settings.h"
#include "uirules/winpos.h"

// Writes the input as the settings file in a folder made once per process, fills each target
// record with defaults, and has SettingsLoad read the file over them. The settings_file_st record
// only gathers pointers to those targets, so they must all stay alive until SettingsFree. The
// checks then look at the loaded values, which must be usable whatever the file held.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string dir = [] {
    char t[64];  // in memory where the system has such a folder: the writer's flushes cost nothing
    snprintf(t, sizeof t, "%s/nvfuzz-settings-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    // Static because the exit handler captures nothing and still needs the name.
    static std::string d = mkdtemp(t) ? t : "";
    atexit([] {
      std::error_code ec;
      if (!d.empty()) std::filesystem::remove_all(d, ec);
    });
    // On failure /tmp is used but d stays empty, so the exit handler does not delete /tmp.
    return d.empty() ? std::string("/tmp") : d;
  }();
  std::string path = dir + "/nautiva.xml";
  std::error_code ec;
  // Clears a leftover of an earlier input, so each one starts with the settings file alone.
  std::filesystem::remove(path + ".bad", ec);
  nvtest::WriteFile(path, std::string((const char *)data, size));
  mxSetScreenSize(1440, 900);
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  ConfSetDefaults(&conf, 800, 600, 1440, 900);
  settings_values_st values{};
  SettingsValuesDefaults(&values, 1440, 900);
  mxWindowData *windows = new mxWindowData[WD_COUNT];
  comm_mgr_st ports{};
  nmea_conf_st nmea{};
  commMgrInit(&ports, &nmea);
  nmeaConfSetDefaults(&nmea);
  settings_file_st file{};
  file.path = path.c_str();
  file.conf_dir = dir.c_str();
  file.conf = &conf;
  file.values = &values;
  for (int i = 0; i < WD_COUNT; i++) file.windows[i] = &windows[i];
  file.ports = &ports;
  file.nmea = &nmea;
  SettingsLoad(&file);
  // A NaN fails here too, as it compares false with any limit.
  NVFuzzCheck(fabs(values.startLat) <= 90 && fabs(values.startLon) <= 180, "the start position is on the globe");
  // Only finite numbers are asked for; neither range nor order of the edges is checked.
  NVFuzzCheck(isfinite(values.gribArea.minx) && isfinite(values.gribArea.maxx) && isfinite(values.gribArea.miny) &&
                  isfinite(values.gribArea.maxy),
              "the download area is made of numbers");
  // Comes before the records that file points to are released.
  SettingsFree(&file);
  free(conf.tide_db_path);
  free(conf.enc_dir);
  commMgrFree(&ports);
  delete[] windows;
  return 0;
}
