// The settings as a start of the program reads them, edited as the preferences' OK does and saved as its Quit does; no window.
#ifndef NAUTIVA_UIRULES_PREFSTORE_H
#define NAUTIVA_UIRULES_PREFSTORE_H

#include "gps/cport.h"
#include "gps/nmeaconf.h"
#include "uirules/prefapply.h"
#include "uirules/prefmap.h"
#include "uirules/settings.h"

// The live records of one run over the settings file "<dir>/nautiva.xml". Zero-filled by its owner.
struct pref_store_st {
  char path[1024];
  char dir[1024];
  conf_st conf;
  nmea_conf_st nmea;
  comm_mgr_st ports;
  settings_values_st values;
  mxWindowData *windows;  // WD_COUNT records
  settings_file_st file;
};

// Sets the built-in defaults and reads the file as start-up does (units copied into the NMEA
// context). 0, or -12 when the file does not exist (defaults); the load's negative code when it
// was damaged or newer (-17, -15); RC_BAD_ARGUMENT for a null argument or a folder name too long.
// PrefStoreClose frees what it holds, also after a failure.
int PrefStoreOpen(pref_store_st *store, const char *dir);

// The copies the preferences dialog starts from.
void PrefStoreCopies(const pref_store_st *store, pref_values_st *copies);

// Takes the copies over as the main window does after OK (PrefsApply; units copied into the NMEA
// context). Never fails.
void PrefStoreApply(pref_store_st *store, const pref_values_st *copies);

// Writes the settings file as Quit does: SettingsSave's result.
int PrefStoreSave(pref_store_st *store);

// Frees the tree, the heap texts of the settings and the port list.
void PrefStoreClose(pref_store_st *store);

#endif
