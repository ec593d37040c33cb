// Settings record of the whole program: display, chart, unit and timing settings, and the redraw callback.
#ifndef NAUTIVA_BASE_CONF_H
#define NAUTIVA_BASE_CONF_H

#include <stdint.h>

#include "base/httpconn.h"

struct rgb_st;
struct icon_set_st;

// The main window's redraw callback (sendRedrawNotify): no arguments, no result; it only posts
// an event, so any thread may call it, with no lock held.
typedef void (*conf_redraw_fn)(void);

// Chart flag word (key "CF").
#define CONF_CF_TILE_FRAMES 0x1u   // draw the tile frames
#define CONF_CF_GREAT_CIRCLE 0x10u // route legs follow great circles
#define CONF_CF_FIXED_TRACK 0x20u  // fixed track interval
#define CONF_CF_HIDE_TIDES 0x40u   // tide and current stations hidden
#define CONF_CF_HIDE_SCALE 0x100u  // no scale bar and north rose; the status bar shows instead
#define CONF_CF_NO_TRACK 0x200u    // track recording off
#define CONF_CF_NO_BUTTONS 0x1000u // on-chart buttons and touch overlay hidden
#define CONF_CF_NO_NAVAID 0x2000u  // navigation aids not offered to pointer presses

// Display flag word (key "DF").
#define CONF_DF_OUTLINE 0x1u       // every chart as its outline only; image charts hidden
#define CONF_DF_NO_OUTLINE 0x1000u // outline drawer draws nothing
#define CONF_DF_NO_NAMES 0x4000u   // outlines without names
#define CONF_DF_SKIP 0x8000u       // with 0x1: the chart transform skips every cell
#define CONF_DF_FILE_MASK 0x11e0u  // the bits taken from the settings file

// Own-ship display flags (key "SF").
#define CONF_SF_NORTH_UP 0x400u
#define CONF_SF_SHOW_AIS 0x1000u

// Chart type filter (key "CTF"): 0 all; raster charts need 0x4, all other cells 0x8.
#define CONF_CTF_RASTER 0x4
#define CONF_CTF_VECTOR 0x8

// The settings record. The main window allocates it zero-filled and sets every field
// (ConfSetDefaults in uirules/settings.h gives the built-in values).
struct conf_st {
  rgb_st *palette;            // chart palette in use (its entries, id order)
  icon_set_st *icons;         // chart symbol set of the same index
  int32_t palette_index;      // "PA": 0 day, 1 night, 2 traditional
  uint32_t chart_flags;       // "CF"
  int32_t cell_keep_passes;   // chart-data age in release passes (default 2)
  int32_t tile_age;           // in queue epochs (default 6)
  int32_t tile_data_age;      // in queue epochs (default 3)
  int32_t client_width, client_height;    // chart canvas in pixels
  int32_t display_width, display_height;  // screen in pixels
  uint32_t display_flags;     // "DF"
  uint32_t show_flags;        // "SF"
  int32_t chart_type_flags;   // "CTF"
  double depth_contour;       // "DC": safety depth in metres
  double lat_limit;           // degrees (75 by default)
  int32_t touch_1, touch_2, touch_3, touch_4, touch_5;  // pointer tolerances in pixels
  int32_t sfa;                // "SFA": sounding font adjustment -1..1
  int32_t ifa;                // "IFA": information font step 0..1
  int32_t poi_cell_max;       // POI quadtree cell capacity
  int32_t poi_cell_depth;     // POI quadtree depth
  int32_t depth_unit;         // "DU": 1 metres, 2 feet
  int32_t distance_unit;      // "LU": 1 nm, 2 statute miles, 3 km, 4 m
  int32_t height_unit;        // "HU": 4 metres, 5 feet
  int32_t position_format;    // "PU": 1 decimal degrees, 2 degrees and minutes, 3 d m s
  int32_t course_unit;        // "CU": 1 true, 2 magnetic
  int32_t speed_unit;         // "SU": 1 km/h, 2 mph, 3 knots
  int32_t wind_unit;          // "WSU": 1 km/h, 2 mph, 3 knots, 4 m/s
  int32_t wave_unit;          // "WHU": 4 metres, 5 feet
  int32_t pressure_unit;      // "WPU": 1 hPa, 2 inHg, 3 mmHg
  int32_t temp_unit;          // "WTU": 1 Celsius, 2 Fahrenheit
  int32_t rain_unit;          // "WRU": 1 mm/h, 2 in/h
  int32_t clock_unit;         // "CLU": 1 12-hour, 2 24-hour
  int32_t time_zone;          // "TZT": 0 local, 1 GMT
  int32_t tide_time_zone;     // "TDZT": 0 local, 1 GMT, 2 the station's zone
  int32_t ticks_per_second;   // 5
  int32_t redraw_delay;       // ticks after a view move before composing again
  int32_t recenter_ticks;     // "SRI" (file: seconds)
  int32_t ship_fresh_ticks;
  int32_t ship_lost_ticks;
  int32_t course_up_ticks;
  int32_t vector_minutes;
  int32_t track_ticks;        // "STI" (file: seconds)
  int32_t track_level;        // "STL": 0..8
  int32_t track_save_ticks;
  int32_t track_save_points;
  int32_t previous_tracks;    // "STD": 0..365
  int32_t ais_timeout;        // seconds (720 when 0)
  mcom_proxy_st proxy;        // "HTTP": HTTP proxy of every download
  char *tide_db_path;         // "TDBF": tide database chosen by the user; owned
  uint8_t grib_hide;          // "GRIB" f: hidden GRIB layers
  conf_redraw_fn redraw_fn;   // sendRedrawNotify
  int32_t mosaic_max_tiles;   // largest number of tiles in an aerial mosaic (80 by default)
  char *enc_dir;              // "EDD": folder of chart downloads; must exist
  char *enc_list_dir;         // folder of cached chart download lists; never set, freed at shutdown
  char *chart_dir;            // converted-chart folder "cc" of the settings folder; null: no conversion
  uint32_t option_flags;      // option flag word: CONF_OF_GREAT_CIRCLE
  double gc_step;             // great-circle step in degrees of longitude (5 unless set)
  // Addresses of the outside services (heap texts or null). Without an update service the chart
  // sources cannot be fetched; a tile service without a template cannot be used.
  char *update_url;           // "UPD" url: update service; its "sources.xml" lists the chart sources
  char *gm_tile_url;          // tile template "gm": server, x, y, zoom
  char *bn_tile_url;          // tile template "bn": server, quadkey, g
  char *yh_tile_url;          // tile template "yh": server, zoom, x, y, token, request id, app id
  char *yh_param_url;         // page of service "yh" that holds its access token
  char *gm_param_url;         // parameter file of service "gm" on the update service; null: not asked
  int32_t hit_radius;         // pointer tolerance of editing on the chart in pixels (15 when 0 or less)
  // Community POI service ("ACS"): service and bulk-download hosts (base URLs with scheme), the
  // login's third field and the community source's key; empty: the built-in values.
  char ac_url[256], ac_bulk_url[256], ac_login_s[64], ac_key[64];
  // Data URLs of the download source's Update ("PDL" urls, separated by blanks); empty: none.
  char poi_dl_urls[1024];
  // Download limits ("DL"): a GRIB reply, and a chart archive whose list gives no size, are
  // refused beyond their ceiling; every transfer ends at the overall time-out (besides the
  // receive time-out of each wait).
  int32_t dl_grib_mb;         // "DL" grib: largest GRIB download in MiB (CONF_DL_GRIB_MB)
  int32_t dl_chart_mb;        // "DL" chart: largest chart archive without a listed size (CONF_DL_CHART_MB)
  int32_t dl_timeout_s;       // "DL" timeout: overall time-out of a transfer in seconds (CONF_DL_TIMEOUT_S)
};

// Defaults of the download limits.
#define CONF_DL_GRIB_MB 300
#define CONF_DL_CHART_MB 1024
#define CONF_DL_TIMEOUT_S 3600
#define CONF_DL_TIMEOUT_MAX_S 604800

// The overall time-out of a transfer in milliseconds for http_req_st's total_timeout_ms: the
// setting, or 0 (the HTTP client's default) when none is set or it is out of range.
static inline unsigned conf_dl_timeout_ms(const conf_st *conf) {
  if (!conf || conf->dl_timeout_s <= 0 || conf->dl_timeout_s > CONF_DL_TIMEOUT_MAX_S) return 0;
  return (unsigned)conf->dl_timeout_s * 1000u;
}

// Option flag word.
#define CONF_OF_GREAT_CIRCLE 0x10u  // routes are made of great-circle legs

#endif
