// Window-free rules of the GRIB window: layer boxes, unit choices, time-step rows, stepping and zoom, point value texts, load messages, the area download's request.
#ifndef NAUTIVA_UIRULES_GRIBRULES_H
#define NAUTIVA_UIRULES_GRIBRULES_H

#include <stddef.h>
#include <stdint.h>

#include <time.h>

#include "base/conf.h"
#include "uirules/gribdl.h"
#include "weather/gribmgr.h"

// ---- Layers ----

// One layer box of the Options page: its control id, the hidden bit, its label.
struct grib_layer_st {
  int id;
  int bit;
  const char *label;
};
#define GRIB_LAYER_COUNT 7
// The boxes in page order.
extern const grib_layer_st gribLayers[GRIB_LAYER_COUNT];
// The hidden word after a box changed: its bit cleared when the box is now set, else set.
// Unknown ids leave the word as it is.
int GribLayerToggle(int hidden, int id, bool checked);

// ---- Units ----

enum grib_unit_kind { GRIB_U_SPEED = 0, GRIB_U_PRESSURE, GRIB_U_TEMP, GRIB_U_RAIN, GRIB_U_HEIGHT, GRIB_U_COUNT };
// The unit code stored for a choice's entry index (any index outside the entries gives the
// default code of the first entry's rule).
int GribUnitCode(int kind, int index);
// The entry index shown for a stored code (0 for codes the choice does not offer).
int GribUnitIndex(int kind, int code);
// The entries of a unit choice, null-terminated.
const char *const *GribUnitEntries(int kind);

// ---- Time-step rows ----

// The "Type" column: the quantity words of content joined by commas, in the list's order.
void GribTypeText(int content, char *out, size_t size);
// The "Date/Time" column: the valid time in the settings' zone mode and clock.
void GribTimeText(int64_t valid_time, const conf_st *conf, char *out, size_t size);

// Next and previous step with wrap-around; -1 without steps.
int GribStepNext(int current, int count);
int GribStepPrev(int current, int count);

// What activating a step does to the chart.
enum grib_view_action {
  GRIB_VIEW_NONE = 0,  // the step's centre lies off the chart: nothing redrawn, no time shown
  GRIB_VIEW_REDRAW,    // compose and show a new frame
  GRIB_VIEW_RESCALE,   // zoom out to the step's scale hint
};
// env: the step's extent; scale: the view's denominator; lat_limit: the settings' limit (85 when
// 0 or less); activated: an explicit activation (double click, Enter, a new load).
int GribActivateAction(const gt_envelope_st *env, double scale, int scale_hint, double lat_limit, bool activated);

// ---- Point values ----

// The seven value labels of the Weather page.
enum grib_value_label {
  GRIB_V_WIND = 0,
  GRIB_V_CURRENT,
  GRIB_V_PRESSURE,
  GRIB_V_AIRTEMP,
  GRIB_V_WATERTEMP,
  GRIB_V_WAVES,
  GRIB_V_RAIN,
  GRIB_V_COUNT
};
#define GRIB_VALUE_TEXT 128
// The label texts (UTF-8) of a point of a step in the settings' GRIB units; all empty when item
// or point is null, one empty where the step lacks the quantity or the point misses it.
void GribPointTexts(const grib_item_st *item, const grib_point_st *point, const conf_st *conf,
                    char out[GRIB_V_COUNT][GRIB_VALUE_TEXT]);
// The name of a wind or current speed unit code ("Kts" for unknown codes).
const char *GribSpeedUnitName(int code);

// ---- Messages ----

// "Unable to load GRIB file <name>" and, when the decoder explained it, a blank line and the
// first three lines of its text (each cut to 160 bytes). Caller frees; null without memory.
char *GribLoadMessage(const char *path, const char *decoder_text);
// "No forecast time steps in GRIB file <name>." and the decoder's lines, for a file that loads
// but holds no quantity the window shows.
char *GribNoStepMessage(const char *path, const char *decoder_text);
// The same for a step whose grid cannot be read: "Unable to read the GRIB data of this step."
char *GribStepMessage(const char *decoder_text);

// The keep days the window starts with: the stored value when it lies in 1 to 14, else the
// spinner's value.
int GribKeepDaysStart(int stored, int spinner);

// ---- The area download ----

// The user agent of the catalogue fetch and the area download.
#define GRIB_USER_AGENT "Nautiva/3.0.6"

// What the Download button finds: the window's state and its controls' values.
struct grib_dl_controls_st {
  const char *folder;            // the download folder, or null
  bool catalogue;                // the catalogue was fetched
  const gt_envelope_st *area;    // the download area (degrees), or null
  const grib_model_st *models;   // the catalogue's models
  int count;
  int model, period, grid;       // the three choices' selections (-1: none)
  const char *service;           // the service setting
};

// The request the controls make, or why there is none.
struct grib_dl_request_st {
  const grib_model_st *model;      // the chosen model (out of range: the first)
  const char *period, *grid;       // the chosen keys (out of range: the first)
  char url[GRIB_URL_MAX + 1];      // the request address
  const char *message, *caption;   // the refusal to tell, or null
};

// 0 with the request; RC_BAD_ARGUMENT refused, with a message unless the folder is not set: no
// catalogue, an area without width or height, a model without address, key, period or grid, an
// address that is not valid or too long.
int GribDownloadRequest(const grib_dl_controls_st *in, grib_dl_request_st *out);

// The transfer of a request into folder (dl zero-filled first, pointing into req): ten minutes'
// receive time-out, the settings' size limit and overall time-out (conf may be null), now for the
// fallback name.
void GribDownloadSetup(const grib_dl_request_st *req, const char *folder, const conf_st *conf, time_t now,
                       grib_dl_st *dl);

// The saved-files row of a downloaded file's name: without a final ".grb" (any case). Caller
// frees; null for null or no memory.
char *GribDownloadRowName(const char *name);

#endif
