// Window-free side of the GRIB downloads: the service catalogue, the area request, the saved file's name, the transfer into the download folder, its messages and the saved-files list with its expiry.
#ifndef NAUTIVA_UIRULES_GRIBDL_H
#define NAUTIVA_UIRULES_GRIBDL_H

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

// The catalogue address "<scheme>://<host>/list.xml" into out from the service setting
// "[http://|https://]<host>[:port][/]" (no scheme: http). -1 when the host is empty, holds
// anything but letters, digits, '.', '-', ':', '[' and ']', or the address does not fit.
int GribCatalogUrl(const char *host, char *out, size_t size);

// A model's request prefix as the download uses it: with a service setting of the https scheme an
// "http://" prefix becomes "https://", so the data come over TLS as the catalogue did; otherwise
// the prefix unchanged. A heap copy (caller frees); null for a null prefix or no memory.
char *GribFollowScheme(const char *service, const char *prefix);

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

// Padding allowed after the last message: zero bytes and line ends, at most this many.
#define GRIB_PAD_MAX 4096

// One area download into folder. fields: the request's address, user agent, time-out.
struct grib_dl_st {
  const char *folder;       // the download folder
  const char *url;          // the full request address
  const char *user_agent;
  unsigned timeout_ms;      // receive time-out (0: ten minutes)
  int64_t max_bytes;        // largest reply (0: CONF_DL_GRIB_MB MiB)
  unsigned total_timeout_ms;  // the whole transfer (0: the HTTP client's default)
  const char *model, *grid, *period;  // keys for the fallback name
  time_t now;               // for the fallback name
  // Results (owned by the record; GribDownloadFree).
  char *final_path;         // the saved file, on success
  char *name;               // its file name
  char *server_text;        // the server's error body as plain text, cut (with -35), or null
};

// The check of a GRIB reply as its bytes arrive: whole GRIB messages (edition 1 or 2) one after
// the other from the first "GRIB" (within the first KiB), each of its stated length and ending in
// "7777", then at most GRIB_PAD_MAX bytes of padding (zero bytes, CR and LF) and nothing else. An
// edition 1 message of the large form (its length in other units) runs to the end, which must be
// "7777". The record is zero-filled by the caller (GribStreamInit).
struct grib_stream_st {
  int state;
  int64_t at;              // bytes seen
  unsigned char head[16];  // the message header being read
  int head_len;
  int64_t left;            // bytes of the current message still to come
  unsigned char tail[4];   // the last four bytes seen
  int64_t pad;             // padding bytes seen
  int messages;
  int rc;                  // the first refusal, kept
};
void GribStreamInit(grib_stream_st *s);
// Takes the next len bytes. 0 while they can belong to whole GRIB data; -17 once they cannot (and
// for every later call).
int GribStreamFeed(grib_stream_st *s, const void *data, size_t len);
// The end of the data: 0 when it was whole GRIB data with at least one message, else -17.
int GribStreamEnd(grib_stream_st *s);
// The check as an HTTP body check (user: a grib_stream_st); a null piece is the end.
int GribStreamCheck(const char *data, int len, void *user);

// Whether the file holds whole GRIB data as GribStreamFeed judges it. 0; -17 for none, a cut or
// damaged message or other bytes after the last; -18 unreadable; -1 for null.
int GribMessagesWhole(const char *path);

// Removes what a killed transfer leaves in the download folder ("download.grb.tmp" and the HTTP
// client's "download.grb.tmp.tmp"). Nothing for null.
void GribDownloadLeftovers(const char *folder);

// Removes the leftovers of a killed transfer, runs the transfer into "<folder>/download.grb.tmp"
// checking as it arrives that it is whole GRIB data within max_bytes and total_timeout_ms, then
// renames it over the final path "<folder>/<name>" (server name when safe, else the fallback).
// On any failure no temporary file is left and an older file of that name stays. 0; the HTTP
// client's code (-10: larger than max_bytes, or announced so; -13: a time-out); -17 when the
// reply is no whole GRIB data (refused as soon as it shows); -18 when the rename fails; -12 when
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

// The bytes received so far for the progress dialog's message, as " (12 KB)" or " (3.4 MB)", for
// the stages that carry data (6 and 7) once bytes have come; 0 and an empty text otherwise. 1 when
// a text was written.
int GribProgressBytes(int stage, int total, int done, char *out, size_t size);

// The note of the Download page while no GRIB download service is set: what to set, and where.
const char *GribServiceNotSetText(void);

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
