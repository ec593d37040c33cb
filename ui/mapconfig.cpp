// The main window's settings file: the records it fills and the values it writes back.
#include "charts/grid.h"
#include "ui/mapview.h"
#include "ui/wxmisc.h"

#include <wx/msgdlg.h>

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
  SettingsLoad(&settings);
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

void mapViewFrame::saveConfigFile() {
  if (!settings.tree || !settingsPath) return;
  double lon = 0, lat = 0;
  if (view && viewGetLL(view, clientWidth / 2.0, clientHeight / 2.0, &lon, &lat, 0) != 0) lon = lat = 0;
  lon = S57GridWrapLon(lon);  // a centre across the date line
  settings.centre_lon = lon;
  settings.centre_lat = lat;
  fillToolWindowData();
  SettingsSave(&settings);
}
