// Settings record of the main window: the fields the chart side reads, and the redraw callback.
#ifndef NAUTIVA_STUBS_CONF_H
#define NAUTIVA_STUBS_CONF_H

#include <stdint.h>

#include "base/httpconn.h"

struct rgb_st;
struct icon_set_st;

// The main window's redraw callback (sendRedrawNotify): no arguments, no result; it only posts
// an event, so any thread may call it, with no lock held.
typedef void (*conf_redraw_fn)(void);

// Chart flag word (key "CF").
#define CONF_CF_TILE_FRAMES 0x1u   // draw the tile frames
#define CONF_CF_HIDE_TIDES 0x40u   // tide and current stations hidden
#define CONF_CF_HIDE_SCALE 0x100u  // no scale bar and north rose

// Display flag word (key "DF").
#define CONF_DF_OUTLINE 0x1u       // every chart as its outline only; image charts hidden
#define CONF_DF_NO_OUTLINE 0x1000u // outline drawer draws nothing
#define CONF_DF_NO_NAMES 0x4000u   // outlines without names
#define CONF_DF_SKIP 0x8000u       // with 0x1: the chart transform skips every cell

// Chart type filter (key "CTF"): 0 all; raster charts need 0x4, all other cells 0x8.
#define CONF_CTF_RASTER 0x4
#define CONF_CTF_VECTOR 0x8

// The settings record. The main window allocates it zero-filled and sets every field.
struct conf_st {
  rgb_st *palette;            // chart palette in use (its entries, id order)
  icon_set_st *icons;         // chart symbol set of the same index
  int32_t palette_index;      // 0 day, 1 night, 2 traditional
  uint32_t chart_flags;       // "CF"
  int32_t cell_keep_passes;   // chart-data age in release passes (default 2)
  int32_t tile_age;           // in queue epochs (default 6)
  int32_t tile_data_age;      // in queue epochs (default 3)
  int32_t client_width, client_height;    // chart canvas in pixels
  int32_t display_width, display_height;  // screen in pixels
  uint32_t display_flags;     // "DF"
  int32_t chart_type_flags;   // "CTF"
  double lat_limit;           // degrees (85 unless set otherwise)
  int32_t distance_unit;      // distance unit code
  mcom_proxy_st proxy;        // HTTP proxy of every download
  conf_redraw_fn redraw_fn;   // sendRedrawNotify
  int32_t mosaic_max_tiles;   // largest number of tiles in an aerial mosaic (80 by default)
  char *enc_dir;              // "EDD": folder of chart downloads; must exist
  char *enc_list_dir;         // folder of cached chart download lists; never set, freed at shutdown
  char *chart_dir;            // converted-chart folder "cc" of the settings folder; null: no conversion
  uint32_t option_flags;      // option flag word: CONF_OF_GREAT_CIRCLE
  double gc_step;             // great-circle step in degrees of longitude (5 unless set)
  // Addresses of the outside services (heap texts or null). A null update service takes
  // CONF_DEFAULT_UPDATE_URL; a tile service without a template cannot be used.
  char *update_url;           // update service: its "sources.xml" lists the chart sources
  char *gm_tile_url;          // tile template "gm": server, x, y, zoom
  char *bn_tile_url;          // tile template "bn": server, quadkey, g
  char *yh_tile_url;          // tile template "yh": server, zoom, x, y, token, request id, app id
  char *yh_param_url;         // page of service "yh" that holds its access token
  char *gm_param_url;         // parameter file of service "gm" on the update service; null: not asked
};

// Option flag word.
#define CONF_OF_GREAT_CIRCLE 0x10u  // routes are made of great-circle legs

// Default update service (a placeholder host; the installation sets the real one, over https).
#define CONF_DEFAULT_UPDATE_URL "https://update.nautiva.invalid/charts"

#endif
