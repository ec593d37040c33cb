// The main window's settings file: the records it fills and the values it writes back.
#include "charts/grid.h"
#include "ui/mapview.h"
#include "ui/dataload.h"
#include "ui/wxmisc.h"

#include <wx/msgdlg.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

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
  if (SettingsLoad(&settings) == -15) {
    // Written by a newer version: end before anything is saved over it.
    data_load_st load;
    memset(&load, 0, sizeof load);
    load.rc = -15;
    load.action = DATA_LOAD_NEWER;
    char text[600];
    const char *caption = nullptr;
    DataFileMessage(&load, "Settings", text, sizeof text, &caption);
    splashTimer.Close(true);
    wxMessageBox(wxString::FromUTF8(text), caption, wxOK | wxICON_ERROR);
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
    wxMessageBox(text, "Settings Error", wxOK | wxICON_WARNING);
  }
}

int mapViewFrame::saveConfigFile() {
  if (!settings.tree || !settingsPath) return -1;
  double lon = 0, lat = 0;
  if (view && viewGetLL(view, clientWidth / 2.0, clientHeight / 2.0, &lon, &lat, 0) != 0) lon = lat = 0;
  lon = S57GridWrapLon(lon);  // a centre across the date line
  settings.centre_lon = lon;
  settings.centre_lat = lat;
  fillToolWindowData();
  return SettingsSave(&settings);
}
