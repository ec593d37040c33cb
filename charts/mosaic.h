// Aerial-image mosaics: the Web Mercator tile range of an area, fetching and pasting the tiles into one PNG picture, and its placement as an image chart.
#ifndef NAUTIVA_CHARTS_MOSAIC_H
#define NAUTIVA_CHARTS_MOSAIC_H

#include <cairo.h>
#include <stdint.h>

#include "base/geom.h"
#include "base/httpconn.h"
#include "charts/records.h"

struct conf_st;
struct cell_mgr_st;

// ---- gmap_req_st.flags ----
#define GMAP_GM 0x1u    // service "gm"
#define GMAP_BN 0x2u    // service "bn" (at most zoom 17)
#define GMAP_YH 0x4u    // service "yh"
#define GMAP_KEEP 0x10u // keep the mosaic's surface in the request

#define GMAP_TILE 256      // tile side in pixels
#define GMAP_MAX_ZOOM 19
#define GMAP_BN_MAX_ZOOM 17
#define GMAP_DEFAULT_MAX_TILES 80

// One mosaic request, zero-filled by the caller, released with GMapFreeImage.
struct gmap_req_st {
  uint32_t flags;
  const char *folder;   // input: folder of the mosaics (not owned)
  char *path;           // result: the mosaic file (owned)
  int32_t zoom;         // input: 1..19 or 0 for automatic; result: the zoom used
  double west, south, east, north;                  // result: box in degrees
  double px_west, px_north, px_east, px_south;      // result: box in world pixels
  int32_t tx0, ty0, tx1, ty1;                       // result: tile range, inclusive
  int32_t width, height;                            // result: mosaic size in pixels
  int32_t want_w, want_h;  // input: wanted picture size across the area; 0: the view's
  int32_t g;               // random 0..439 per request (service "bn")
  int32_t server;          // tile server counter
  cairo_surface_t *surface;  // result: the mosaic when kept or reused (owned)
  int32_t missing;         // result: tiles refused by the server or not decodable
  int32_t skipped;         // result: tiles of another size than 256 x 256, not pasted
};

// Context of GMapNotifyFun.
struct gmap_notify_st {
  http_notify_fn fn;
  void *user;
  int32_t tiles;  // number of tiles
  int32_t tile;   // current tile number, from 1
};

// Tile arithmetic: fills zoom (when 0), the boxes and the tile range. 0; RC_MALFORMED area out of range,
// zoom outside 0..19, no extent (automatic zoom) or tiles outside the world; RC_BAD_ARGUMENT null argument.
int GMapCalc(gmap_req_st *req, const gt_envelope_st *area, conf_st *conf);

// Makes the mosaic, or reuses the file of the same service, zoom and tile range. A mosaic is
// written only when every tile arrived and was pasted; otherwise missing / skipped count the
// holes, nothing is written and path stays unset. 0; RC_BAD_ARGUMENT; GMapCalc's codes; RC_FILE no folder or
// the file cannot be written; RC_TOO_LARGE too many tiles; RC_NO_MEMORY; RC_UNSUPPORTED no tile address for the service, or
// the access token of "yh" is not found on its page; RC_SERVER_STATUS a tile was refused (missing > 0);
// RC_MALFORMED a tile could not be decoded or had another size; the HTTP client's code when a transfer
// fails; RC_CANCELLED (or the callback's value) when cancelled. A reused mosaic gives the status of the
// service's parameter request.
int GMapGetImage(gmap_req_st *req, const gt_envelope_st *area, conf_st *conf, http_notify_fn fn, void *user);

// HTTP progress adapter (record: gmap_notify_st): stage 1 -> 1, 2 -> 2, any other -> 3, with the
// tile count and number. The callback's answer; 0 without record or callback.
int GMapNotifyFun(int stage, int total, int done, void *record);

// Frees path and surface and clears the request. 0; RC_BAD_ARGUMENT for null.
int GMapFreeImage(gmap_req_st *req);

// The four reference points of a made mosaic: (west, south) at (0, height - 1), (west, north)
// at (0, 0), (east, north) at (width - 1, 0), (east, south) at (width - 1, height - 1); the
// east and south edges are those of the last pixel. 0; RC_BAD_ARGUMENT for null or an empty request.
int GMapImageRefs(const gmap_req_st *req, img_ref_st refs[4]);

// Registers the made mosaic as an image chart clipped to the requested area's outline and hands
// the kept surface (if any) to the database. *index (optional) := its slot. 0; RC_BAD_ARGUMENT; the
// database's code.
int GMapAddImage(cell_mgr_st *db, gmap_req_st *req, const gt_envelope_st *area, int *index);

#endif
