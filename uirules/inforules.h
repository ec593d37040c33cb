// Window-free rules of the point-information window and its small viewers: which links open what, texts cut at character boundaries, the rows of the charts at a point, the web-map address, address-form texts and picture limits.
#ifndef NAUTIVA_UIRULES_INFORULES_H
#define NAUTIVA_UIRULES_INFORULES_H

#include <stddef.h>
#include <stdint.h>

struct area_info_st;
struct cell_mgr_st;

// What a clicked link does.
#define INFO_LINK_REFUSED 0  // nothing opens (logged)
#define INFO_LINK_VIEWER 1   // a text viewer on the local file
#define INFO_LINK_BROWSER 2  // the default browser at the address

// The decision for a link of the objects' page: "file://" (any case) with a name ending in ".txt"
// (any case) opens a viewer, and *path points into target behind the 7-byte prefix, used as it
// stands; an address that BrowserUrlCheck accepts (http, https) opens the browser; anything else
// (other schemes, other files, null) is refused. *path is set only for a viewer (path may be null).
int InfoLinkDecide(const char *target, const char **path);

// 1 and *n := the page number when target reads "page" then a decimal number (what follows does
// not matter); 0 otherwise (null, no digits, a number beyond the int range).
int InfoPageLink(const char *target, int *n);

// Copies src into dst of size bytes (size >= 1), cut to at most size - 1 bytes but never inside a
// UTF-8 sequence: a cut sequence is dropped whole. Always terminates dst. Returns the bytes
// copied; 0 for a null argument or size 0 (dst then untouched unless size >= 1).
size_t InfoCutUtf8(char *dst, size_t size, const char *src);

// The position text of the list view: LL2String of the point with the style, "°" and no flags,
// cut at a character boundary into size bytes (the window's 32). 0; the formatter's error with dst
// emptied; -1 for a null dst or size 0.
int InfoPositionText(char *dst, size_t size, int style, double lon, double lat);

// One row of the "Charts" list.
struct info_chart_row_st {
  char mark[2];       // ">" for the queried cell, else " "
  char name[64];      // the cell's name, cut at a character boundary
  char scale[24];     // "1:%d"
  const char *format; // "BSB" or "S57"
  const char *status; // "Bad Data", "Missing", "Off" or ""
  int grey;           // 1 when the chart-type word lets this kind not be drawn
};

// Fills row for cell. queried is the cell index of the last object query, ctf the chart-type
// word ("CTF"; 0 draws every kind). Reads the cell's flag word once. -1 for a null argument.
int InfoChartRow(const area_info_st *cell, int queried, int32_t ctf, info_chart_row_st *row);

// Switches the cells at the given table indexes off (off = 1: not drawn) or on, and marks the
// chart index changed so it is written at exit. The flag words are changed under the database's
// list lock, which the tile loader holds while it reads them. Indexes naming no cell are skipped.
// Returns the number of cells changed; -1 for a null database.
int InfoCellsSetOff(cell_mgr_st *db, const int *indexes, int count, int off);

// The web-map address of the point: site (trailing slashes dropped), then
// "/maps?q=LAT+LON&iwloc=A" with six decimals, as a new heap text the caller frees; null when an
// argument is missing or not finite, memory runs out, or the address is not http or https.
char *InfoGmapUrl(const char *site, double lat, double lon);

// Removes every control character (bytes below 0x20 and 0x7F) from text in place, so that the
// settings file written from it loads again. Returns the number of bytes removed; 0 for null.
int AddrCleanText(char *text);

// Largest picture the image viewer decodes, in pixels each way, and the largest download.
#define IMG_MAX_SIDE 8192
#define IMG_MAX_BYTES (20 * 1024 * 1024)

// Checks the PNG signature and the IHDR header of the bytes before they are decoded: 0 when the
// picture has a width and height of 1 to IMG_MAX_SIDE; -17 when the bytes are no PNG or the
// picture is larger; -10 when there are more than IMG_MAX_BYTES; -1 for null data.
int ImgPngCheck(const unsigned char *data, long length);

#endif
