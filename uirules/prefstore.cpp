// Settings read, edited and saved as a run of the program does, for the preferences tool and tests.
#include "uirules/prefstore.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"
#include "uirules/winpos.h"

// Keeps the settings of one run without a window. PrefStoreOpen sets defaults, points the file
// record at the store's own members and loads; PrefStoreCopies hands out values to edit,
// PrefStoreApply merges them back through PrefsApply, and PrefStoreSave writes the file. The units
// exist in both the settings and the NMEA record, so they are copied across after loading and
// after each apply.
static void auxCopyUnits(pref_store_st *s) {
  s->nmea.DU = s->conf.depth_unit;
  s->nmea.LU = s->conf.distance_unit;
  s->nmea.HU = s->conf.height_unit;
  s->nmea.PU = s->conf.position_format;
  s->nmea.SU = s->conf.speed_unit;
  s->nmea.CU = s->conf.clock_unit;
  s->nmea.CMU = s->conf.course_unit;
}

int PrefStoreOpen(pref_store_st *s, const char *dir) {
  if (!s || !dir) return RC_BAD_ARGUMENT;
  memset(s, 0, sizeof *s);
  // snprintf returns the length it wanted to write, so a result at or above the buffer size means
  // the name was cut.
  if (snprintf(s->dir, sizeof s->dir, "%s", dir) >= (int)sizeof s->dir ||
      snprintf(s->path, sizeof s->path, "%s/nautiva.xml", dir) >= (int)sizeof s->path)
    return RC_BAD_ARGUMENT;
  s->windows = new mxWindowData[WD_COUNT];
  mxSetScreenSize(1440, 900);
  ConfSetDefaults(&s->conf, 800, 600, 1440, 900);
  SettingsValuesDefaults(&s->values, 1440, 900);
  s->values.cyclePeriod = 25;
  commMgrInit(&s->ports, &s->nmea);
  nmeaConfSetDefaults(&s->nmea);
  s->nmea.data_timeout = 5;
  s->nmea.ais_timeout = 2;
  s->nmea.LDMU = 1;
  settings_file_st *f = &s->file;
  f->path = s->path;
  f->conf_dir = s->dir;
  f->conf = &s->conf;
  f->values = &s->values;
  for (int i = 0; i < WD_COUNT; i++) f->windows[i] = &s->windows[i];
  f->ports = &s->ports;
  f->nmea = &s->nmea;
  // The result is only passed on: the units are copied and 0x10 is cleared even when loading
  // fails.
  int rc = SettingsLoad(f);
  auxCopyUnits(s);
  s->values.instrumentFlags &= ~0x10u;
  return rc;
}

void PrefStoreCopies(const pref_store_st *s, pref_values_st *v) {
  memset(v, 0, sizeof *v);
  v->conf = s->conf;
  v->nmea_TU = s->nmea.TU;
  v->nmea_flags = (uint32_t)nmeaGetNF(&s->nmea);
  v->DLVC = s->nmea.DLVC;
  v->DLVH = s->nmea.DLVH;
  v->DLVW = s->nmea.DLVW;
  v->menuFlags = s->values.menuFlags;
  v->instrumentFlags = s->values.instrumentFlags;
  v->dialWidth = s->values.dialWidth;
  v->cyclePeriod = s->values.cyclePeriod;
}

void PrefStoreApply(pref_store_st *s, const pref_values_st *v) {
  pref_effect_st e;
  // The effect is dropped, since there is no window to refresh.
  PrefsApply(v, &s->conf, &s->nmea, &s->values, &e);
  auxCopyUnits(s);
}

int PrefStoreSave(pref_store_st *s) { return SettingsSave(&s->file); }

void PrefStoreClose(pref_store_st *s) {
  if (!s) return;
  SettingsFree(&s->file);
  free(s->conf.tide_db_path);
  free(s->conf.enc_dir);
  free(s->conf.chart_dir);
  // Cleared so that the record keeps no pointers to freed text.
  s->conf.tide_db_path = s->conf.enc_dir = s->conf.chart_dir = nullptr;
  free(s->conf.update_url);
  s->conf.update_url = nullptr;
  commMgrFree(&s->ports);
  delete[] s->windows;
  s->windows = nullptr;
}
