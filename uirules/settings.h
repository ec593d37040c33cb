// The settings record's defaults and the settings file "nautiva.xml": load, save and the instrument-link section.
#ifndef NAUTIVA_UIRULES_SETTINGS_H
#define NAUTIVA_UIRULES_SETTINGS_H

#include <mxml.h>
#include <stdint.h>

#include "base/conf.h"
#include "base/geom.h"
#include "uirules/windata.h"

struct grid_st;
struct comm_mgr_st;
struct nmea_conf_st;

// The eight tool windows whose rectangles the file keeps, in the order of their elements.
enum {
  WD_CHARTS = 0,  // "CWP" chart manager
  WD_INFO,        // "IWP" information window
  WD_GRIB,        // "GWP"
  WD_ROUTES,      // "RWP"
  WD_TIDES,       // "TWP"
  WD_POI,         // "PWP"
  WD_AIS,         // "SWP"
  WD_IMAGES,      // "IMWP"
  WD_COUNT
};
extern const char *const settingsWindowKeys[WD_COUNT];

#define SETTINGS_VERSION 2

// The main window's own values kept in the file.
struct settings_values_st {
  int32_t zoomIndex;            // "SC" 0..19
  double startLon, startLat;    // "LL"
  int32_t windowRect[4];        // "WP" x, y, w, h
  bool windowMaximized;         // "WP" max
  bool windowFullScreen;        // "WP" fs
  uint32_t menuFlags;           // "MF"
  gt_envelope_st gribArea;      // "GRIB" minx..maxy
  int32_t gribKeepDays;         // "GRIB" keep 1..14
  char gribService[256];        // "GRIB" host: host[:port] of the GRIB download service; empty: not set
  int32_t imageSource;          // "IDS" 1, 2 or 4
  uint32_t agreementVersion;    // "ELC" v
  unsigned long long agreementTime;  // "ELC" t
  int32_t backupWaypoints, backupRoutes, backupTracks;  // "BCNT"
  int32_t settingsVersion;      // "VER" of the file read
  // Instrument-link values of "CDialora".
  uint32_t instrumentFlags;     // "CF"
  int32_t hotKeyMode;           // "HM" 0..5
  int32_t instrumentPaletteIndex;  // "PA" 0..3
  int32_t dialWidth;            // "DW" 0..3
  int32_t cyclePeriod;          // "CPS", ticks
  char userGuideSite[256];      // "UG" site: the maker's web site, whose "/help/userguide" the Help menu opens; empty: none set
  char webMapSite[256];         // "GM" site: the web map service the information window's "GMap" opens
  char soundDevice[128];        // "SND" device: the ALSA PCM device of the alarm sounds; empty: none
  char aisInfoSite[256];        // "AISI" site: the ship-information page of the AIS list's MMSI link; "" none
  // "ITU" gm, bn, yh, yhp: the online imagery tile address templates (conf_st's gm_tile_url,
  // bn_tile_url, yh_tile_url, yh_param_url point here when set); empty until the settings name one.
  char tileUrls[4][512];
};

// The maker's web site until the settings name another (a placeholder host; the installation sets
// the real one).
#define SETTINGS_DEFAULT_SITE "https://www.nautiva.invalid"
// The web map service until the settings name another.
#define SETTINGS_DEFAULT_MAP_SITE "https://maps.google.com"
// The alarm sounds' PCM device until the settings name another.
#define SETTINGS_DEFAULT_SOUND_DEVICE "default"

// One settings file with everything it fills. The caller owns every pointer but tree, which the
// load creates and SettingsFree deletes.
struct settings_file_st {
  const char *path;             // the settings file
  const char *conf_dir;         // settings folder, for "dialora.xml"
  mxml_node_t *tree;            // the kept CMeridel element
  conf_st *conf;
  grid_st *grid;                // its scale follows "SC" (may be null)
  settings_values_st *values;
  mxWindowData *windows[WD_COUNT];  // may be null entries
  int window_open[WD_COUNT];    // the window exists and filled its record: the save writes it
  comm_mgr_st *ports;           // for the CDialora section (may be null: section skipped)
  nmea_conf_st *nmea;
  // The NMEA settings reader and writer; null means nmeaLoadConfig and nmeaSaveConfig.
  int (*load_nmea)(mxml_node_t *element, comm_mgr_st *ports, nmea_conf_st *nmea);
  int (*save_nmea)(mxml_node_t *element, comm_mgr_st *ports, nmea_conf_st *nmea);
  double centre_lon, centre_lat;  // written as "LL" by the save
  // Set by the load: the file existed but did not parse, held no CMeridel or could not be read;
  // it was kept under bad_path (empty when it could not be moved).
  int damaged;
  // Set by the load: the file's VER is above SETTINGS_VERSION; the save then writes nothing.
  int newer;
  char bad_path[1024];
};

// The instrument windows' layout (the CFrameSet element of CDialora): handed to load when the
// settings are read, filled by save when they are written. Without the windows (tools and tests)
// the element last loaded is kept as text and written back unchanged; the dial windows put their
// own pair in place (ui/dialpane.cpp).
struct settings_frames_st {
  int (*load)(mxml_node_t *frameset);
  int (*save)(mxml_node_t *frameset);
};
extern settings_frames_st settingsFrames;
// The pair without the windows: keeps frameset as text; adds the kept element's children to
// frameset. 0; -1 for a null frameset on save.
int SettingsFramesKeep(mxml_node_t *frameset);
int SettingsFramesKept(mxml_node_t *frameset);

// Built-in defaults of the settings record for the given canvas and screen sizes (the palette
// and symbol set of index 0 when they are built).
void ConfSetDefaults(conf_st *conf, int client_w, int client_h, int display_w, int display_h);

// Built-in defaults of the main window's values for a screen of display_w x display_h.
void SettingsValuesDefaults(settings_values_st *values, int display_w, int display_h);

// Reads the file into file->tree and fills the records. A missing file gives an empty tree (-12);
// a file that does not parse, has no CMeridel or cannot be read is set aside (misc_keepaside:
// damaged, bad_path set) and gives an empty tree (-17), so the save at exit never overwrites it.
// A file of a newer version (VER above SETTINGS_VERSION) sets newer and gives -15 with nothing
// taken from it. 0 when read; -1 for a null argument; -9 when not even an empty tree can be made.
int SettingsLoad(settings_file_st *file);

// Writes everything into the tree only: what SettingsSave would write, no file touched. 0; -1
// without tree or path; -15 when the file read was of a newer version; -9 out of memory.
int SettingsFill(settings_file_st *file);

// SettingsFill, then the tree into "<path>.tmp", flushed and synced, renamed over path. 0; -1
// without tree or path; -15 when the file read was of a newer version (nothing written); -20 when
// the temporary file cannot be created; -18 when writing or the rename fails (the old file then
// stays as it was).
int SettingsSave(settings_file_st *file);

// The CDialora section: loaded from the tree, else from "dialora.xml", else from the built-in
// default. Result of the NMEA settings load, -17 when the section has no CNmea or "dialora.xml"
// does not parse, -1 when no section is found at all.
int SettingsLoadComm(settings_file_st *file);

// Rebuilds CDialora in the tree. The old section is replaced only when the new one is complete,
// so a failed NMEA settings write keeps what the file had. 0; -1 without tree; -9 out of memory
// or the NMEA writer's code.
int SettingsSaveComm(settings_file_st *file);

// Deletes the tree.
void SettingsFree(settings_file_st *file);

// The settings file written with the program's writer to a temporary file and renamed over path;
// the results of SettingsSave, -9 out of memory.
int SettingsWriteTree(mxml_node_t *tree, const char *path);

// The text the settings file holds for tree after its XML declaration line, as a new heap text
// (caller frees); null for a null tree or out of memory.
char *SettingsTreeText(mxml_node_t *tree);
// Writes the declaration and text (SettingsTreeText) as the file path, aside and renamed.
// SettingsSave's results.
int SettingsWriteText(const char *text, const char *path);
// A 64-bit fingerprint of a settings text; the key of the file at path is that of its text after
// the declaration (0 when it cannot be read).
uint64_t SettingsTextKey(const char *text);
uint64_t SettingsFileKey(const char *path);

// Removes "<path>.tmp" left by a save that was cut short (a file or link). 1 removed; 0 none
// there; -16 it is a folder (left alone); -18 it cannot be removed; -1 null path.
int SettingsRemoveLeftover(const char *path);

#endif
