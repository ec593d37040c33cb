// Window-free side of the GRIB downloads: the service catalogue, the area request, the saved file's name, the transfer into the download folder, its messages and the saved-files list with its expiry.
#ifndef NAUTIVA_UI_GRIBDL_H
#define NAUTIVA_UI_GRIBDL_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "base/http.h"
#include "base/log.h"

// One model of the download catalogue; owned by its array (GribModelsFree).
struct grib_model_st {
  char *name;        // display name, or null
  char *mname;       // model key sent as "model", or null
  char *url;         // request address prefix, or null
  keyval_st periods;  // (k, v) of the <p> elements in document order
  keyval_st grids;    // (k, v) of the <g> elements in document order
};

#define GRIB_URL_MAX 511      // longest request address
#define GRIB_SERVER_TEXT 300  // longest server message shown

// Parses a catalogue document. *models (zero-filled array, caller frees with GribModelsFree) and
// *count are set on success; a grib_list without grib elements gives 0 models and a null array.
// 0; -1 for null arguments; -17 when the text is not whole XML (cut short included) or has no
// top-level grib_list; -9.
int GribCatalogParse(const char *text, grib_model_st **models, int *count);

// Frees each model's texts and lists, then the array. Nothing for null.
void GribModelsFree(grib_model_st *models, int count);

// The catalogue address "http://<host>/list.xml" into out. -1 when the host is empty, holds
// anything but letters, digits, '.', '-', ':', '[' and ']', or the address does not fit.
int GribCatalogUrl(const char *host, char *out, size_t size);

// The area request: the model's prefix followed by
// "minX=..&maxX=..&minY=..&maxY=..&model=..&period=..&grid=.." with the three keys
// percent-encoded. The prefix must begin "http://" or "https://" and hold no blank or control
// character. 0; -1 for null arguments or a bad prefix; -10 when the address passes
// GRIB_URL_MAX characters or size (out then holds the empty text, never a cut address).
int GribRequestUrl(const char *prefix, int minx, int maxx, int miny, int maxy, const char *model,
                   const char *period, const char *grid, char *out, size_t size);

// The server's file name kept for the saved file: its last component (after the last '/' or '\')
// when that is made only of [A-Za-z0-9._-], does not begin with '.', ends in ".grb" (any case)
// and has at most 200 characters; else null. Caller frees.
char *GribSafeFileName(const char *suggested);

// "<model>_<grid>_YYYYMMDD_<period>.grb" with the UTC date of now; a key that is not a plain
// file-name word ([A-Za-z0-9._-]) is written as "x". Caller frees; null without memory.
char *GribDefaultFileName(const char *model, const char *grid, time_t now, const char *period);

// One area download into folder. fields: the request's address, user agent, time-out.
struct grib_dl_st {
  const char *folder;       // the download folder
  const char *url;          // the full request address
  const char *user_agent;
  unsigned timeout_ms;      // receive time-out (0: ten minutes)
  const char *model, *grid, *period;  // keys for the fallback name
  time_t now;               // for the fallback name
  // Results (owned by the record; GribDownloadFree).
  char *final_path;         // the saved file, on success
  char *name;               // its file name
  char *server_text;        // the server's error body as plain text, cut (with -35), or null
};

// Whether the file holds whole GRIB messages (edition 1 or 2) one after the other from its first
// "GRIB" (within its first KiB), each ending in "7777"; bytes after the last that do not begin
// "GRIB" are padding. 0; -17 for none, a cut or damaged message; -18 unreadable; -1 for null.
int GribMessagesWhole(const char *path);

// Runs the transfer into "<folder>/download.grb.tmp", checks it holds whole GRIB messages, then
// renames it over the final path "<folder>/<name>" (server name when safe, else the fallback).
// On any failure no temporary file is left and an older file of that name stays. 0; the HTTP
// client's code; -17 when the reply is no whole GRIB data; -18 when the rename fails; -12 when
// the transfer succeeded but nothing was saved; -1 for bad arguments.
int GribDownloadRun(grib_dl_st *dl, mcom_proxy_st *proxy, http_notify_fn notify, void *user);
// Frees the results. Nothing for null.
void GribDownloadFree(grib_dl_st *dl);

// The message of a failed area download (rc from GribDownloadRun), and its caption; null text
// for a cancel (-99) or success. server_text: the body for -35.
const char *GribDownloadMessage(int rc, const char *server_text, const char **caption);
// The same for the catalogue fetch (rc 0 with bad_list: the reply is not a catalogue).
const char *GribCatalogMessage(int rc, const char *server_text, int bad_list, const char **caption);

// A server's error body as plain text for a message: tags (<...>) and control characters but
// line ends become blanks, runs of blanks one, no blank at a line end; cut at GRIB_SERVER_TEXT bytes on a UTF-8
// boundary with "..." added. Null for an empty result or null. Caller frees.
char *GribServerText(const char *body, int len);

// The progress of a GRIB transfer: the bar value and message for a callback's stage, total and
// done; *running is the value kept between calls of stages that give no total. Null message for
// a stage outside 1 to 7 (the dialog is then left alone).
const char *GribProgressStep(int stage, int total, int done, int *running, int *value);

// The saved-files list of the download folder: every regular file ending in ".grb" (any case)
// in it and its subfolders, never following symbolic links. With expire, files modified before
// now - keep_days days are deleted and not listed. rows: heap list of bare names (without folder
// and ".grb"), null-terminated, free with misc_freestrlist; *selected: the last row equal to
// last (any case), else -1. 0; -1 for null arguments; -9.
int GribSavedRefresh(const char *folder, int expire, int keep_days, time_t now, const char *last,
                     char ***rows, int *count, int *selected);

// The row name of a path: the last four characters dropped, then everything up to the last '/'
// (or, without one, the last '\'). Caller frees.
char *GribSavedRowName(const char *path);

// ---- The download area ----

// A box's text "%c%02d°": N/S for latitudes (lat != 0), E/W for longitudes, of a whole degree.
void GribAreaText(char *out, size_t size, double value, int lat);
// Rounds the four limits to whole degrees (halves up).
void GribAreaRound(double *minx, double *miny, double *maxx, double *maxy);
// Reads the four box texts (null or unparsable or out of range: that limit is kept), then puts
// the limits in order. Latitudes -85..85, longitudes -180..180.
void GribAreaRead(const char *minLat, const char *maxLat, const char *minLon, const char *maxLon, double *minx,
                  double *miny, double *maxx, double *maxy);

#endif
