// The main window's settings file: the records it fills and the values it writes back.
#include "charts/grid.h"
#include "ui/mapview.h"
#include "base/rc.h"
#include "ui/toolframe.h"
#include "uirules/dataload.h"
#include "ui/wxmisc.h"

#include <wx/msgdlg.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

void mapViewFrame::loadConfigFile() {
  if (!settingsPath) return;
  SettingsFree(&settings);
  settings.path = settingsPath;
  settings.conf_dir = confPath;
  settings.conf = conf;
  settings.grid = grid;
  settings.values = &values;
  for (int i = 0; i < WD_COUNT; i++) {
    settings.windows[i] = &windowData[i];
    settings.window_open[i] = 0;
  }
  settings.ports = portMgr;
  settings.nmea = nmeaConf;
  SettingsRemoveLeftover(settingsPath);  // of a save cut short
  if (SettingsLoad(&settings) == RC_UNSUPPORTED) {
    // Written by a newer version: end before anything is saved over it.
    data_load_st load;
    memset(&load, 0, sizeof load);
    load.rc = RC_UNSUPPORTED;
    load.action = DATA_LOAD_NEWER;
    char text[600];
    const char *caption = nullptr;
    DataFileMessage(&load, "Settings", text, sizeof text, &caption);
    splashTimer.Close(true);
    mxMessage(nullptr, wxString::FromUTF8(text), caption, wxOK | wxICON_ERROR);
    fflush(nullptr);
    _exit(1);
  }
  if (settings.damaged) {
    splashTimer.Close(true);
    wxString text = settings.bad_path[0]
                        ? wxString::Format("The settings file %s cannot be read. It was kept as %s; Nautiva starts "
                                           "with its default settings.",
                                           settingsPath, settings.bad_path)
                        : wxString::Format("The settings file %s cannot be read; Nautiva starts with its default "
                                           "settings.",
                                           settingsPath);
    mxMessage(nullptr, text, "Settings Error", wxOK | wxICON_WARNING);
  }
}

// The centre of the view and the tool windows' places into the settings record, as a save takes them.
static void auxSettingsPrepare(mapViewFrame *f) {
  double lon = 0, lat = 0;
  if (f->view && viewGetLL(f->view, f->clientWidth / 2.0, f->clientHeight / 2.0, &lon, &lat, 0) != 0) lon = lat = 0;
  lon = S57GridWrapLon(lon);  // a centre across the date line
  f->settings.centre_lon = lon;
  f->settings.centre_lat = lat;
  f->fillToolWindowData();
}

int mapViewFrame::saveConfigFile() {
  if (!settings.tree || !settingsPath) return RC_BAD_ARGUMENT;
  auxSettingsPrepare(this);
  int rc = SettingsSave(&settings);
  if (rc == 0) AutosaveTake(&settingsSave, SettingsFileKey(settingsPath));
  return rc;
}

// Whatever changed a setting (ports, alarm limits, preferences, instrument layouts, the view,
// window places...), it changes the text the file would hold: that text's key drives the save.
void mapViewFrame::settingsAutosave() {
  if (!initDone || !settings.tree || !settingsPath || settings.newer) return;
  auxSettingsPrepare(this);
  if (SettingsFill(&settings) != 0) return;
  char *text = SettingsTreeText(settings.tree);
  if (!text) return;
  uint64_t key = SettingsTextKey(text);
  if (!settingsSave.started) AutosaveTake(&settingsSave, SettingsFileKey(settingsPath));
  if (AutosaveDue(&settingsSave, key, SETTINGS_AUTOSAVE_QUIET, SETTINGS_AUTOSAVE_MOST) == 1) {
    errno = 0;
    int rc = SettingsWriteText(text, settingsPath);
    data_save_st save = {"Settings", settingsPath, rc, rc != 0 ? errno : 0};
    // Told once; tried again later, and the exit save reports it again.
    if (AutosaveDone(&settingsSave, key, rc, SETTINGS_AUTOSAVE_MOST) == 1) {
      char message[1500];
      if (DataSaveMessage(&save, 1, message, sizeof message) > 0) {
        std::string told = message;
        CallAfter([told] { mapSaveErrorBox(told.c_str()); });  // outside the tick, which goes on
      }
    }
  }
  free(text);
}
