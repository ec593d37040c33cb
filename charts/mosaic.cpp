// Aerial-image mosaics: tile arithmetic, tile download and pasting, the mosaic file and its image-chart placement.
#include "charts/mosaic.h"

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "base/files.h"
#include "base/http.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/imgchart.h"
#include "charts/picture.h"
#include "base/conf.h"

// Mercator northing of a latitude on a sphere of radius 1: 0 at the equator, negative to the
// south, about pi at 85.05 degrees. It grows without bound towards the poles, so GMapCalc checks
// the latitudes before it calls this.
static double auxGMapMercY(double lat_deg) {
  double s = sin(lat_deg * M_PI / 180.0);
  return 0.5 * log((1 + s) / (1 - s));
}

// Turns an area into a zoom, a tile range and the exact bounds of that range. The bounds written
// to req are those of whole tiles, so they normally reach beyond the area asked for. On
// RC_MALFORMED the zoom may already have been replaced, while the tile range and bounds keep their
// former values.
int GMapCalc(gmap_req_st *req, const gt_envelope_st *area, conf_st *conf) {
  if (!req || !area || !conf) return RC_BAD_ARGUMENT;
  const double west = area->minx, south = area->miny, east = area->maxx, north = area->maxy;
  const double lim = conf->lat_limit > 0 ? conf->lat_limit : 85.0;
  // The tests are written as negated ranges so that a NaN coordinate, for which every comparison
  // is false, is rejected as well.
  if (!(west >= -180 && west <= 180 && east >= -180 && east <= 180)) return RC_MALFORMED;
  if (!(south >= -lim && south <= lim && north >= -lim && north <= lim)) return RC_MALFORMED;
  if (req->zoom < 0 || req->zoom > GMAP_MAX_ZOOM) return RC_MALFORMED;
  int zoom = req->zoom;
  // Zoom 0 asks for a choice: the smallest zoom at which the area's longer side has at least the
  // wanted pixels. Example with 256-pixel tiles: 90 degrees of longitude and want_w 1000 give p =
  // 636.6 pixels per radian, a world 4000 pixels wide, log2(15.6) = 3.97, so zoom 4.
  if (zoom == 0) {
    double dx = (east - west) * M_PI / 180.0;
    double dy = auxGMapMercY(north) - auxGMapMercY(south);
    if (dx == 0 || dy == 0) return RC_MALFORMED;
    double p;
    if (dx > dy)
      p = (req->want_w ? req->want_w : conf->client_width) / dx;
    else
      p = (req->want_h ? req->want_h : conf->client_height) / dy;
    double z = ceil(log2(2 * M_PI * p / GMAP_TILE));
    // This comparison also fails for NaN, which log2 yields when swapped corners make p negative,
    // and for the minus infinity of a zero size.
    if (!(z >= 0)) return RC_MALFORMED;  // a very large area for a small picture, or no size at all
    zoom = z > GMAP_MAX_ZOOM ? GMAP_MAX_ZOOM : (int)z;
    req->zoom = zoom;
  }
  // The lower zoom limit applies only where GMAP_BN really decides the service. GMapGetImage tests
  // GMAP_GM first, so with both flags set the general limit holds.
  if ((req->flags & GMAP_BN) && !(req->flags & GMAP_GM) && zoom > GMAP_BN_MAX_ZOOM) {
    zoom = GMAP_BN_MAX_ZOOM;
    req->zoom = zoom;
  }
  // The world at this zoom is a square of n by n tiles and s pixels a side, c is its centre and r
  // the sphere's radius in pixels. Pixel rows count downward from the north, hence the subtraction
  // of the northing from c.
  const double n = ldexp(1.0, zoom);
  const double s = GMAP_TILE * n, c = s / 2, r = s / (2 * M_PI);
  const double cw = west * M_PI / 180.0 * r + c;
  // One pixel is taken off so that an edge lying exactly on a tile boundary does not pull in the
  // next tile. With 256-pixel tiles at zoom 1, east = 0 gives 256 - 1 = 255 and stays in column 0.
  // For east = 180 it keeps the column at n - 1, within the limit tested below.
  const double ce = east * M_PI / 180.0 * r + c - 1;
  const double rn = c - auxGMapMercY(north) * r;
  const double rs = c - auxGMapMercY(south) * r - 1;
  const double tx0 = floor(cw / GMAP_TILE), tx1 = floor(ce / GMAP_TILE);
  const double ty0 = floor(rn / GMAP_TILE), ty1 = floor(rs / GMAP_TILE);
  // Catches latitudes that lie outside the square tile world, which ends near 85.05 degrees, when
  // the configured limit admits them.
  if (tx0 < 0 || ty0 < 0 || tx1 >= n || ty1 >= n) return RC_MALFORMED;
  if (tx1 < tx0 || ty1 < ty0) return RC_MALFORMED;  // west of east or south of north: no tile range
  req->tx0 = (int32_t)tx0;
  req->tx1 = (int32_t)tx1;
  req->ty0 = (int32_t)ty0;
  req->ty1 = (int32_t)ty1;
  // The pixel bounds are inclusive: east and south name the last pixel of the last tile, not the
  // boundary after it. The geographic bounds computed from them therefore belong to the positions
  // 0 and width - 1 that GMapImageRefs pairs them with.
  req->px_west = GMAP_TILE * tx0;
  req->px_north = GMAP_TILE * ty0;
  req->px_east = GMAP_TILE * tx1 + (GMAP_TILE - 1);
  req->px_south = GMAP_TILE * ty1 + (GMAP_TILE - 1);
  req->west = (req->px_west - c) / r * 180.0 / M_PI;
  req->east = (req->px_east - c) / r * 180.0 / M_PI;
  // asin(tanh(y)) is the inverse of auxGMapMercY, so a latitude converted to a pixel row and back
  // comes out unchanged apart from rounding.
  req->north = asin(tanh((c - req->px_north) / r)) * 180.0 / M_PI;
  req->south = asin(tanh((c - req->px_south) / r)) * 180.0 / M_PI;
  return 0;
}

// Adapts the progress calls of one HTTP transfer to the caller's callback. Transfer stages other
// than 1 and 2 become 3, which keeps them apart from the stages 4 to 6 that GMapGetImage reports
// itself. The byte counts are replaced by the tile count and current tile, and the callback's
// result goes back unchanged.
int GMapNotifyFun(int stage, int total, int done, void *record) {
  (void)total;
  (void)done;
  gmap_notify_st *n = (gmap_notify_st *)record;
  if (!n || !n->fn) return 0;
  int s = stage == 1 ? 1 : stage == 2 ? 2 : 3;
  return n->fn(s, n->tiles, n->tile, n->user);
}

// Frees what the request owns, its path and its surface reference, and clears the rest. The folder
// pointer is cleared without being freed, so its memory stays the caller's. A second call finds
// null pointers and frees nothing.
int GMapFreeImage(gmap_req_st *req) {
  if (!req) return RC_BAD_ARGUMENT;
  free(req->path);
  if (req->surface) cairo_surface_destroy(req->surface);
  memset(req, 0, sizeof *req);
  return 0;
}

// Fills a URL template whose placeholders must be exactly the conversions in kinds ('d' a
// number, 's' a text), in order; "%%" is a percent sign. 0; RC_UNSUPPORTED when the template does not fit.
static int auxGMapFormat(const char *tmpl, const char *kinds, const long *nums, const char *const *texts,
                         std::string *out) {
  // Numbers and texts have separate counters, so with kinds "dsd" the template takes nums[0],
  // texts[0] and nums[1]. The kinds string alone fixes the order in which they are accepted.
  out->clear();
  int ni = 0, si = 0;
  const char *k = kinds;
  for (const char *p = tmpl; *p; p++) {
    if (*p != '%') {
      *out += *p;
      continue;
    }
    // A lone percent sign at the end of the template moves p onto the terminator. That matches no
    // case below and returns at once, before the loop could step past the end of the string.
    p++;
    if (*p == '%') {
      *out += '%';
    } else if (*p == 'd' && *k == 'd') {
      *out += std::to_string(nums[ni++]);
      k++;
    } else if (*p == 's' && *k == 's') {
      *out += texts[si++];
      k++;
    } else {
      return RC_UNSUPPORTED;
    }
  }
  // Kinds left over mean that the template has too few placeholders. Too many are caught in the
  // loop, where the exhausted kinds string matches neither 'd' nor 's'.
  return *k ? RC_UNSUPPORTED : 0;
}

// 1 when text may stand in a URL query unchanged (unreserved characters only).
static int auxGMapUrlSafe(const char *t) {
  for (; *t; t++) {
    char c = *t;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_' || c == '.' || c == '~'))
      return 0;
  }
  return 1;
}

// The text after marker plus a double quote up to the next double quote, when at most max
// characters and URL-safe; else empty.
static std::string auxGMapScrape(const char *page, const char *marker, size_t max) {
  // With the marker token: the text searched for is token:" and a page holding token:"abc" yields
  // abc. Only the first occurrence counts; when its value is unfit, later ones are not tried.
  std::string m = std::string(marker) + "\"";
  const char *p = strstr(page, m.c_str());
  if (!p) return "";
  p += m.size();
  const char *e = strchr(p, '"');
  if (!e || (size_t)(e - p) > max) return "";
  std::string v(p, (size_t)(e - p));
  return auxGMapUrlSafe(v.c_str()) ? v : "";
}

// Runs one download into memory. The request only borrows url and headers, so they must live until
// the call returns. It is cleared first, which discards what an earlier use left in it; callers
// therefore run http_req_free after each fetch, whatever the status.
static int auxGMapFetch(conf_st *conf, const char *url, const char *const *headers, int nheaders,
                        unsigned io_ms, unsigned connect_ms, gmap_notify_st *notify, http_req_st *req) {
  memset(req, 0, sizeof *req);
  req->flags = HTTP_REQ_MEMORY;
  req->url = url;
  req->headers = headers;
  req->nheaders = nheaders;
  req->io_timeout_ms = io_ms;
  req->connect_timeout_ms = connect_ms;
  req->total_timeout_ms = conf_dl_timeout_ms(conf);
  return http_get_file(req, &conf->proxy, notify->fn ? GMapNotifyFun : nullptr, notify);
}

// The tile's quadkey: z digits, the k-th from the left 2 * row bit (z - k) + column bit (z - k).
static std::string auxGMapQuadkey(int x, int y, int z) {
  // Example: column 3 (binary 011), row 5 (binary 101) at zoom 3 gives the digits 2 + 0, 0 + 1 and
  // 2 + 1, so "213".
  std::string q;
  for (int k = 1; k <= z; k++) {
    int b = z - k;
    q += (char)('0' + 2 * ((y >> b) & 1) + ((x >> b) & 1));
  }
  return q;
}

// Pastes one decoded tile at (x, y) of the mosaic.
static void auxGMapPaste(cairo_surface_t *mosaic, cairo_t *cr, cairo_surface_t *tile, int x, int y) {
  // A tile in the mosaic's own format is copied row by row, which is exact and needs no drawing.
  // The copy has no bounds check of its own: the tile must be GMAP_TILE square, as
  // auxGMapPasteBody verifies, and lie wholly inside the mosaic.
  if (cairo_image_surface_get_format(tile) == CAIRO_FORMAT_ARGB32) {
    cairo_surface_flush(tile);
    const unsigned char *src = cairo_image_surface_get_data(tile);
    int ss = cairo_image_surface_get_stride(tile);
    unsigned char *dst = cairo_image_surface_get_data(mosaic);
    int ds = cairo_image_surface_get_stride(mosaic);
    for (int row = 0; row < GMAP_TILE; row++)
      memcpy(dst + (size_t)(y + row) * ds + (size_t)x * 4, src + (size_t)row * ss, GMAP_TILE * 4);
    return;
  }
  cairo_save(cr);
  // SOURCE replaces the pixels instead of blending. A tile without an alpha channel thus lands
  // opaque on the transparent mosaic.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, tile, x, y);
  cairo_rectangle(cr, x, y, GMAP_TILE, GMAP_TILE);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_flush(mosaic);
}

// Decodes a JPEG or PNG body; null when it is neither or broken.
static cairo_surface_t *auxGMapDecode(const char *body, int len) {
  // The kind of picture is told by its leading bytes, not by what the server declares. An error
  // page sent in place of a tile therefore ends as null and is counted as missing.
  const unsigned char *b = (const unsigned char *)body;
  if (len >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return cairo_image_surface_create_from_jpeg_data(body, len);
  if (len >= 8 && memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) {
    cairo_surface_t *s = cairo_image_surface_create_from_png_data(body, len);
    if (s && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
    if (s) cairo_surface_destroy(s);
  }
  return nullptr;
}

// The pixels of a mosaic surface: an anonymous mapping (zero-filled, so transparent) in large
// pages where the system offers them; a mosaic of hundreds of tiles is touched page by page.
struct gmap_pixels_st {
  // The whole mapping as mmap returned it. The pixels start at an aligned address inside it, so
  // the surface's data pointer cannot be used to unmap it.
  void *map;
  size_t len;
};
// cairo identifies user data by the address of the key; its content is of no importance.
static const cairo_user_data_key_t gmap_pixels_key = {0};

// Runs when the last reference to the surface goes. The mapping therefore lives on after the
// request has passed the surface to another holder.
static void auxGMapPixelsFree(void *data) {
  gmap_pixels_st *px = (gmap_pixels_st *)data;
  munmap(px->map, px->len);
  free(px);
}

// A transparent ARGB32 surface of w x h that owns its pixels; an error surface when memory runs out.
static cairo_surface_t *auxGMapSurface(int w, int h) {
  const size_t huge = 2u << 20;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  gmap_pixels_st *px = (gmap_pixels_st *)calloc(1, sizeof *px);
  if (stride <= 0 || !px) {
    free(px);
    // A negative size makes cairo return an error surface rather than null, so callers have only
    // the surface status to test.
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
  }
  size_t need = (size_t)stride * (size_t)h;
  // One large page more than needed is mapped, so the start can be rounded up to a 2 MiB boundary
  // and the pixels still fit. A mapping at 0x7f0000123000 starts its pixels at 0x7f0000200000,
  // which uses up 0xdd000 of the spare 0x200000 bytes.
  px->len = need + huge;
  px->map = mmap(nullptr, px->len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (px->map == MAP_FAILED) {
    free(px);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
  }
  unsigned char *start = (unsigned char *)(((uintptr_t)px->map + huge - 1) & ~(uintptr_t)(huge - 1));
  // The result is ignored because this is only a hint: without large pages the same memory works
  // in ordinary ones.
  madvise(start, need, MADV_HUGEPAGE);
  cairo_surface_t *s = cairo_image_surface_create_for_data(start, CAIRO_FORMAT_ARGB32, w, h, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &gmap_pixels_key, px, auxGMapPixelsFree) != CAIRO_STATUS_SUCCESS) {
    // The free callback is not attached on this path, so the mapping is released by hand, and only
    // after the surface that points into it is gone.
    cairo_surface_destroy(s);
    auxGMapPixelsFree(px);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -1, -1);
  }
  return s;
}

// One horizontal strip of a PNG picture, compressed on its own thread into a raw deflate
// stream that ends on a byte boundary, so the strips join into one zlib stream.
struct gmap_strip_st {
  const unsigned char *data;  // the surface's pixels
  // The strip covers the rows y0 up to but not including y1. The field last marks the one strip
  // that ends the deflate stream.
  int stride, width, y0, y1, channels, last;
  unsigned char *out;         // compressed bytes (malloc'ed)
  size_t len, cap;
  uLong adler;                // adler-32 of the strip's filtered rows
  int rc;
};

// Feeds the pending input to deflate and appends the output to the strip's buffer, which starts at
// 1 MiB and doubles. When growing fails the old buffer stays in st->out, where auxGMapPngWrite
// frees it.
static int auxGMapStripPut(gmap_strip_st *st, z_stream *z, int flush) {
  int zr;
  do {
    if (st->cap - st->len < 65536) {
      size_t cap = st->cap ? st->cap * 2 : 1u << 20;
      unsigned char *g = (unsigned char *)realloc(st->out, cap);
      if (!g) return RC_NO_MEMORY;
      st->out = g;
      st->cap = cap;
    }
    // The output position is computed anew in each pass because realloc may have moved the buffer.
    // Output space left over after deflate means that the input is used up and the flush is done;
    // only Z_FINISH must also see the stream end.
    z->next_out = st->out + st->len;
    z->avail_out = (uInt)(st->cap - st->len);
    zr = deflate(z, flush);
    st->len = st->cap - z->avail_out;
    if (zr == Z_STREAM_ERROR) return RC_NO_MEMORY;
  } while (z->avail_out == 0 || (flush == Z_FINISH && zr != Z_STREAM_END));
  return 0;
}

// Filters (type 1, "sub") and compresses the rows y0 .. y1 - 1, colours unpremultiplied.
static void auxGMapStrip(gmap_strip_st *st) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // Raw deflate carries no checksum, so the strip keeps its own over the uncompressed filtered
  // rows. auxGMapPngWrite joins these into the one the zlib trailer needs.
  st->adler = adler32(0, nullptr, 0);
  // Negative window bits select raw deflate without header and trailer, which may occur only once
  // around all strips. Level 1 is the fastest compression. Each strip starts with an empty history
  // and so does not depend on the one before it.
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    st->rc = RC_NO_MEMORY;
    return;
  }
  const int ch = st->channels;
  // Each row is preceded by one byte that names its filter, hence the extra byte.
  size_t rowbytes = (size_t)st->width * ch + 1;
  unsigned char *pix = (unsigned char *)malloc(rowbytes);
  unsigned char *line = (unsigned char *)malloc(rowbytes);
  if (!pix || !line) st->rc = RC_NO_MEMORY;
  for (int y = st->y0; y < st->y1 && !st->rc; y++) {
    const uint32_t *row = (const uint32_t *)(st->data + (size_t)y * st->stride);
    unsigned char *o = pix;
    for (int x = 0; x < st->width; x++) {
      uint32_t p = row[x];
      unsigned a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // cairo stores colours multiplied by alpha, PNG wants them plain. With alpha 128 a stored
      // red of 64 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 is left out because it would divide
      // by zero.
      if (ch == 4 && a && a != 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      *o++ = (unsigned char)r;
      *o++ = (unsigned char)g;
      *o++ = (unsigned char)b;
      if (ch == 4) *o++ = (unsigned char)a;
    }
    // The "sub" filter stores each byte as its difference from the same channel one pixel to the
    // left, modulo 256. The RGB pixels 10 20 30 and 12 19 30 become 10 20 30 2 255 0. The
    // differences need the unfiltered neighbour, which is why pix and line are separate buffers.
    line[0] = 1;
    for (int i = 0; i < ch; i++) line[1 + i] = pix[i];
    for (size_t i = (size_t)ch; i < rowbytes - 1; i++) line[1 + i] = (unsigned char)(pix[i] - pix[i - ch]);
    st->adler = adler32(st->adler, line, (uInt)rowbytes);
    z.next_in = line;
    z.avail_in = (uInt)rowbytes;
    st->rc = auxGMapStripPut(st, &z, Z_NO_FLUSH);
  }
  // A sync flush ends on a byte boundary without marking the stream as finished, so the next strip
  // can follow directly. Only the last strip may set the end mark, as a reader would stop there.
  if (!st->rc) st->rc = auxGMapStripPut(st, &z, st->last ? Z_FINISH : Z_SYNC_FLUSH);
  deflateEnd(&z);
  free(pix);
  free(line);
}

static void *auxGMapStripThread(void *arg) {
  auxGMapStrip((gmap_strip_st *)arg);
  return nullptr;
}

// Writes one PNG chunk. 0; RC_FILE.
static int auxGMapChunk(FILE *f, const char *type, const unsigned char *data, size_t len) {
  // Length and checksum are stored with the highest byte first. The checksum covers the type and
  // the data but not the length, so it starts at head + 4.
  unsigned char head[8] = {(unsigned char)(len >> 24), (unsigned char)(len >> 16), (unsigned char)(len >> 8),
                           (unsigned char)len, (unsigned char)type[0], (unsigned char)type[1],
                           (unsigned char)type[2], (unsigned char)type[3]};
  uLong crc = crc32(0, head + 4, 4);
  if (len) crc = crc32(crc, data, (uInt)len);
  unsigned char tail[4] = {(unsigned char)(crc >> 24), (unsigned char)(crc >> 16), (unsigned char)(crc >> 8),
                           (unsigned char)crc};
  if (fwrite(head, 1, 8, f) != 8 || (len && fwrite(data, 1, len, f) != len) || fwrite(tail, 1, 4, f) != 4) return RC_FILE;
  return 0;
}

#define GMAP_PNG_THREADS 4

// Writes an ARGB32 surface as PNG to the open file: RGB when every pixel is opaque, else RGBA
// (colours unpremultiplied), fast compression in strips on up to GMAP_PNG_THREADS threads (a
// mosaic is large and photographic). 0; RC_FILE; RC_NO_MEMORY.
static int auxGMapPngWrite(cairo_surface_t *s, FILE *f) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  if (!data || w <= 0 || h <= 0) return RC_FILE;
  // This must be settled before any strip starts, since all strips and the picture header have to
  // agree on the number of channels.
  int opaque = 1;
  for (int y = 0; y < h && opaque; y++) {
    const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
    for (int x = 0; x < w; x++)
      if ((row[x] >> 24) != 0xff) {
        opaque = 0;
        break;
      }
  }
  // A strip gets at least 128 rows unless the picture itself is lower. 1026 rows give 8, cut to 4
  // strips of 257 rows, the last one holding the remaining 255.
  int n = h / 128;
  if (n < 1) n = 1;
  if (n > GMAP_PNG_THREADS) n = GMAP_PNG_THREADS;
  gmap_strip_st strips[GMAP_PNG_THREADS];
  pthread_t threads[GMAP_PNG_THREADS];
  int started[GMAP_PNG_THREADS] = {0};
  memset(strips, 0, sizeof strips);
  const int per = (h + n - 1) / n;
  for (int i = 0; i < n; i++) {
    gmap_strip_st *st = &strips[i];
    st->data = data;
    st->stride = stride;
    st->width = w;
    st->y0 = i * per;
    st->y1 = (i + 1) * per < h ? (i + 1) * per : h;
    st->channels = opaque ? 3 : 4;
    st->last = i == n - 1;
    // The last strip runs here; a thread that cannot start is done here as well.
    if (i < n - 1 && pthread_create(&threads[i], nullptr, auxGMapStripThread, st) == 0) started[i] = 1;
  }
  // Counting down runs the last strip first, while the started threads work on the others. Strips
  // whose thread could not be created follow on this thread.
  for (int i = n - 1; i >= 0; i--)
    if (!started[i]) auxGMapStrip(&strips[i]);
  for (int i = 0; i < n; i++)
    if (started[i]) pthread_join(threads[i], nullptr);
  int rc = 0;
  uLong adler = adler32(0, nullptr, 0);
  for (int i = 0; i < n; i++) {
    if (strips[i].rc && !rc) rc = strips[i].rc;
    // Joining checksums needs the uncompressed length of the strip, filter bytes included: 257
    // rows of 1024 RGB pixels are 257 * 3073 = 789761 bytes.
    size_t rows_len = (size_t)(strips[i].y1 - strips[i].y0) * ((size_t)w * strips[i].channels + 1);
    adler = adler32_combine(adler, strips[i].adler, (z_off_t)rows_len);
  }
  if (!rc) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char ihdr[13] = {(unsigned char)(w >> 24), (unsigned char)(w >> 16), (unsigned char)(w >> 8),
                              (unsigned char)w, (unsigned char)(h >> 24), (unsigned char)(h >> 16),
                              (unsigned char)(h >> 8), (unsigned char)h, 8, (unsigned char)(opaque ? 2 : 6), 0, 0, 0};
    // The zlib header, written once before the strips; together with them and the checksum in
    // ztail it forms a single zlib stream. PNG readers join the data of consecutive IDAT chunks,
    // so the pieces may be cut anywhere.
    static const unsigned char zhead[2] = {0x78, 0x01};
    unsigned char ztail[4] = {(unsigned char)(adler >> 24), (unsigned char)(adler >> 16), (unsigned char)(adler >> 8),
                              (unsigned char)adler};
    rc = fwrite(sig, 1, 8, f) == 8 ? 0 : RC_FILE;
    if (!rc) rc = auxGMapChunk(f, "IHDR", ihdr, 13);
    if (!rc) rc = auxGMapChunk(f, "IDAT", zhead, 2);
    for (int i = 0; i < n && !rc; i++)
      for (size_t off = 0; off < strips[i].len && !rc; off += (size_t)1 << 24) {
        // Long strips are cut into chunks of at most 16 MiB, so 40 MiB are written as 16, 16 and
        // 8. This keeps each length well inside the chunk's four-byte field.
        size_t piece = strips[i].len - off < ((size_t)1 << 24) ? strips[i].len - off : ((size_t)1 << 24);
        rc = auxGMapChunk(f, "IDAT", strips[i].out + off, piece);
      }
    if (!rc) rc = auxGMapChunk(f, "IDAT", ztail, 4);
    if (!rc) rc = auxGMapChunk(f, "IEND", nullptr, 0);
  }
  for (int i = 0; i < n; i++) free(strips[i].out);
  return rc;
}

// Writes the surface as PNG beside path and renames it into place. 0; RC_FILE; RC_NO_MEMORY.
static int auxGMapWrite(cairo_surface_t *s, const char *path) {
  char *tmp = misc_mkfname(nullptr, path, "tmp");
  if (!tmp) return RC_NO_MEMORY;
  unlink(tmp);
  cairo_surface_flush(s);
  int rc = RC_FILE;
  FILE *f = fopen(tmp, "wb");
  if (f) {
    rc = auxGMapPngWrite(s, f);
    // Buffered bytes may reach the disk only on closing, so a full disk can first show here. The
    // file is renamed only after this check, and a failed write leaves an existing file at path as
    // it was.
    if (fclose(f) != 0 && !rc) rc = RC_FILE;
  }
  if (!rc && misc_rename_sync(tmp, path) != 0) rc = RC_FILE;
  if (rc) unlink(tmp);
  free(tmp);
  return rc;
}

// Decodes and pastes the tiles on a thread of its own while the next tile is on its way: one
// tile body waits at a time. Only the worker touches the mosaic's pixels until it is joined.
struct gmap_paste_st {
  // The lock guards the waiting body with its place, and stop. Both sides wait on the one
  // condition variable, the worker for a body and the downloader for an empty slot, so each change
  // is broadcast.
  pthread_mutex_t lock;
  pthread_cond_t cond;
  cairo_surface_t *mosaic;
  char *body;     // the waiting tile body (malloc'ed), or null
  int len, x, y;  // its length and place in the mosaic
  int stop;       // no more tiles
  int missing;    // bodies that did not decode
  int skipped;    // tiles of another size
};

// Decodes one body and pastes it at (x, y); counts what cannot be pasted.
static void auxGMapPasteBody(gmap_paste_st *p, cairo_t *cr, const char *body, int len, int x, int y,
                             int *missing, int *skipped) {
  // The header's size first: a few bytes may declare a picture of hundreds of megabytes.
  img_stat_st st;
  if (misc_imgstat_data(body, len, &st) == 0 && (st.width != GMAP_TILE || st.height != GMAP_TILE)) {
    (*skipped)++;
    return;
  }
  cairo_surface_t *tile = auxGMapDecode(body, len);
  if (!tile) {
    (*missing)++;
    return;
  }
  // The size is tested again on the decoded picture, since the header check lets a body through
  // when it cannot read its size. auxGMapPaste relies on this.
  if (cairo_image_surface_get_width(tile) != GMAP_TILE || cairo_image_surface_get_height(tile) != GMAP_TILE)
    (*skipped)++;
  else
    auxGMapPaste(p->mosaic, cr, tile, x, y);
  cairo_surface_destroy(tile);
}

static void *auxGMapPasteThread(void *arg) {
  gmap_paste_st *p = (gmap_paste_st *)arg;
  cairo_t *cr = cairo_create(p->mosaic);
  int missing = 0, skipped = 0;
  pthread_mutex_lock(&p->lock);
  for (;;) {
    while (!p->body && !p->stop) pthread_cond_wait(&p->cond, &p->lock);
    // Reached without a body only when stop is set. A body handed over just before stop is thus
    // still pasted before the thread ends.
    if (!p->body) break;
    char *body = p->body;
    int len = p->len, x = p->x, y = p->y;
    // The slot is emptied before decoding starts, so the downloader can leave the next tile
    // meanwhile. At most one body waits while another is being pasted.
    p->body = nullptr;
    pthread_cond_broadcast(&p->cond);
    pthread_mutex_unlock(&p->lock);
    auxGMapPasteBody(p, cr, body, len, x, y, &missing, &skipped);
    free(body);
    pthread_mutex_lock(&p->lock);
  }
  p->missing = missing;
  p->skipped = skipped;
  pthread_mutex_unlock(&p->lock);
  cairo_destroy(cr);
  return nullptr;
}

// Hands a body to the worker (waiting while the previous one is still waiting).
static void auxGMapPastePut(gmap_paste_st *p, char *body, int len, int x, int y) {
  // Ownership of the body passes to the worker, which frees it after pasting. Waiting for an empty
  // slot holds back the downloads when decoding is slower, so bodies do not pile up in memory.
  pthread_mutex_lock(&p->lock);
  while (p->body) pthread_cond_wait(&p->cond, &p->lock);
  p->body = body;
  p->len = len;
  p->x = x;
  p->y = y;
  pthread_cond_broadcast(&p->cond);
  pthread_mutex_unlock(&p->lock);
}

int GMapGetImage(gmap_req_st *req, const gt_envelope_st *area, conf_st *conf, http_notify_fn fn, void *user) {
  if (!req || !area || !conf || !req->folder) return RC_BAD_ARGUMENT;
  int rc = GMapCalc(req, area, conf);
  if (rc) return rc;
  if (misc_isdir(req->folder) != 0) return RC_FILE;
  // Drawn once for each request, so all its tiles carry the same number; it fills the second
  // number of the GMAP_BN address.
  req->g = (int32_t)(random() % 440);
  req->missing = req->skipped = 0;
  const long cols = req->tx1 - req->tx0 + 1, rows = req->ty1 - req->ty0 + 1;
  const long ntiles = cols * rows;
  const int max = conf->mosaic_max_tiles > 0 ? conf->mosaic_max_tiles : GMAP_DEFAULT_MAX_TILES;
  if (ntiles > max) return RC_TOO_LARGE;
  req->width = (int32_t)(GMAP_TILE * cols);
  req->height = (int32_t)(GMAP_TILE * rows);

  const char *service = "img";
  // A null template is no error yet: a mosaic already stored in the folder can still be used
  // without it.
  const char *tmpl = nullptr;
  // The placeholders the template must hold, in order. They have to match the way nums and texts
  // are filled in the tile loop.
  const char *kinds = "";
  if (req->flags & GMAP_GM) {
    service = "gm";
    tmpl = conf->gm_tile_url;
    kinds = "dddd";
  } else if (req->flags & GMAP_BN) {
    service = "bn";
    tmpl = conf->bn_tile_url;
    kinds = "dsd";
  } else if (req->flags & GMAP_YH) {
    service = "yh";
    tmpl = conf->yh_tile_url;
    kinds = "ddddsss";
  }

  gmap_notify_st notify = {fn, user, (int32_t)ntiles, 0};
  http_req_st hr;
  int status = 0;  // result of the last request made
  std::string token, request_id, app_id;
  if (req->flags & GMAP_GM) {
    if (conf->gm_param_url) {
      // Nothing is read from this answer. Only a cancelled request ends the work; after another
      // failure the tiles are still tried.
      status = auxGMapFetch(conf, conf->gm_param_url, nullptr, 0, 3000, 2000, &notify, &hr);
      http_req_free(&hr);
      if (status == RC_CANCELLED) return status;
    }
  } else if (req->flags & GMAP_YH) {
    static const char *const accept[] = {"Accept: text/html"};
    if (!conf->yh_param_url) {
      status = RC_UNSUPPORTED;
    } else {
      status = auxGMapFetch(conf, conf->yh_param_url, accept, 1, 3000, 2000, &notify, &hr);
      if (status == RC_CANCELLED) {
        http_req_free(&hr);
        return status;
      }
      if (!status) {
        // The body is not terminated: only its bytes are searched.
        const std::string body(hr.body ? hr.body : "", hr.body ? (size_t)hr.body_len : 0);
        const char *page = body.c_str();
        token = auxGMapScrape(page, "token:", 40);
        if (!token.empty()) request_id = auxGMapScrape(page, "requestid:", 30);
        if (!request_id.empty()) app_id = auxGMapScrape(page, "nokiaappid:", 40);
        if (token.empty()) {
          // The page changed: no tile could be had without it.
          rc_log_output(RC_LOG_WARNING, "Mosaic: no access token on the service page\n");
          status = RC_UNSUPPORTED;
        }
      }
    }
    http_req_free(&hr);
  }

  req->path = nullptr;
  // The name is made of the service, zoom and tile range, not of the area. Two areas that round to
  // the same tiles therefore share one file.
  char *path = misc_msprintf("%s%c%s_%d_%d_%d_%d_%d.png", req->folder, '/', service, req->zoom, req->tx0, req->ty0,
                             req->tx1, req->ty1);
  if (!path) return RC_NO_MEMORY;
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
    cairo_surface_t *old = cairo_image_surface_create_from_png(path);
    // The stored file is taken only when it decodes and has the expected size; otherwise the
    // mosaic is downloaded again and written over it.
    if (cairo_surface_status(old) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_width(old) == req->width &&
        cairo_image_surface_get_height(old) == req->height) {
      if (cairo_image_surface_get_format(old) != CAIRO_FORMAT_ARGB32) {
        // cairo reads an opaque mosaic back without alpha; image charts take ARGB32.
        cairo_surface_t *argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, req->width, req->height);
        cairo_t *cr = cairo_create(argb);
        cairo_set_source_surface(cr, old, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(old);
        old = argb;
        if (cairo_surface_status(old) != CAIRO_STATUS_SUCCESS) {
          cairo_surface_destroy(old);
          free(path);
          return RC_NO_MEMORY;
        }
      }
      if (fn) fn(6, 0, 0, user);
      req->path = path;
      if (req->surface) cairo_surface_destroy(req->surface);
      req->surface = old;
      // Returns the status of the parameter request, if one was made. It can be non-zero although
      // path and surface have been set.
      return status;
    }
    cairo_surface_destroy(old);
  }
  // Tested only after the search for a stored file, which needs no token. From here on tiles must
  // be downloaded, and that cannot work without one.
  if (status && (req->flags & GMAP_YH)) {
    free(path);
    return status;
  }
  if (!tmpl) {
    free(path);
    return RC_UNSUPPORTED;
  }

  cairo_surface_t *mosaic = auxGMapSurface(req->width, req->height);
  if (cairo_surface_status(mosaic) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mosaic);
    free(path);
    return RC_NO_MEMORY;
  }
  cairo_surface_flush(mosaic);
  gmap_paste_st paste;
  memset(&paste, 0, sizeof paste);
  paste.mosaic = mosaic;
  pthread_mutex_init(&paste.lock, nullptr);
  pthread_cond_init(&paste.cond, nullptr);
  pthread_t worker;
  const int threaded = pthread_create(&worker, nullptr, auxGMapPasteThread, &paste) == 0;
  // Without a worker this thread pastes each tile itself and needs its own drawing context.
  cairo_t *cr = threaded ? nullptr : cairo_create(mosaic);
  int refused = 0;
  int tileno = 0;
  rc = 0;
  std::string url;
  for (int x = req->tx0; x <= req->tx1 && !rc; x++) {
    for (int y = req->ty0; y <= req->ty1 && !rc; y++) {
      tileno++;
      notify.tile = tileno;
      std::string quadkey;
      long nums[4];
      const char *texts[3];
      if (req->flags & GMAP_GM) {
        nums[0] = req->server;
        nums[1] = x;
        nums[2] = y;
        nums[3] = req->zoom;
        // The server number goes round and stays in the request, so a later call continues where
        // this one ended. It spreads the tiles over the servers 0 to 3.
        req->server = (req->server + 1) % 4;
      } else if (req->flags & GMAP_BN) {
        quadkey = auxGMapQuadkey(x, y, req->zoom);
        nums[0] = req->server;
        texts[0] = quadkey.c_str();
        nums[1] = req->g;
        req->server = (req->server + 1) % 8;
      } else {
        // This service counts its servers from 1, so a zero-filled request starts at 1 and then
        // goes 2, 3, 1.
        if (req->server == 0) req->server = 1;
        nums[0] = req->server;
        nums[1] = req->zoom;
        nums[2] = x;
        nums[3] = y;
        texts[0] = token.c_str();
        texts[1] = request_id.c_str();
        texts[2] = app_id.c_str();
        req->server = req->server % 3 + 1;
      }
      rc = auxGMapFormat(tmpl, kinds, nums, texts, &url);
      if (rc) {
        rc_log_output(RC_LOG_WARNING, "Mosaic: the %s tile address does not fit the service\n", service);
        break;
      }
      status = auxGMapFetch(conf, url.c_str(), nullptr, 0, 30000, 10000, &notify, &hr);
      // A tile refused by the server is counted and the others are still fetched. Other failures,
      // cancelling included, end both loops.
      if (status == RC_SERVER_STATUS) {
        req->missing++;
        refused = 1;
        http_req_free(&hr);
        continue;
      }
      if (status) {
        rc = status;
        http_req_free(&hr);
        break;
      }
      if (fn) fn(4, (int)ntiles, tileno, user);
      // The place is relative to the first tile of the range: with 256-pixel tiles, tx0 = 5 and x
      // = 7 give 512.
      const int px = GMAP_TILE * (x - req->tx0), py = GMAP_TILE * (y - req->ty0);
      if (threaded && hr.body) {
        auxGMapPastePut(&paste, hr.body, hr.body_len, px, py);
        hr.body = nullptr;  // the worker frees it
      } else {
        auxGMapPasteBody(&paste, cr, hr.body, hr.body_len, px, py, &req->missing, &req->skipped);
      }
      http_req_free(&hr);
    }
  }
  // Needed after a failed download too: the worker must have ended before the mosaic, lock and
  // condition it uses are destroyed. Its counts are added only after the join, when they are
  // final.
  if (threaded) {
    pthread_mutex_lock(&paste.lock);
    paste.stop = 1;
    pthread_cond_broadcast(&paste.cond);
    pthread_mutex_unlock(&paste.lock);
    pthread_join(worker, nullptr);
    req->missing += paste.missing;
    req->skipped += paste.skipped;
  } else {
    cairo_destroy(cr);
  }
  pthread_cond_destroy(&paste.cond);
  pthread_mutex_destroy(&paste.lock);
  if (!rc) {
    // The pixels were written behind cairo's back, so it has to be told before the surface is used
    // further.
    cairo_surface_mark_dirty(mosaic);
    if (req->missing || req->skipped) {
      // A mosaic with holes is not stored: a later request would reuse it as complete.
      rc_log_output(RC_LOG_WARNING, "Mosaic: %d of %ld tiles missing, %d of another size\n", req->missing, ntiles,
                    req->skipped);
      rc = refused ? RC_SERVER_STATUS : RC_MALFORMED;
    } else {
      if (fn) fn(5, (int)ntiles, (int)ntiles, user);
      rc = auxGMapWrite(mosaic, path);
      if (!rc) {
        if (fn) fn(6, (int)ntiles, (int)ntiles, user);
        req->path = path;
        // The path now belongs to the request; clearing it keeps the free at the end from
        // releasing it.
        path = nullptr;
        rc = status;
      }
    }
    // The surface is handed over even when holes or a failed write made rc non-zero, but not after
    // a download that broke off. Without the flag a new mosaic remains only as a file, whereas a
    // reused one comes with its surface regardless.
    if (req->flags & GMAP_KEEP) {
      if (req->surface) cairo_surface_destroy(req->surface);
      req->surface = mosaic;
      mosaic = nullptr;
    }
  }
  if (mosaic) cairo_surface_destroy(mosaic);
  free(path);
  return rc;
}

int GMapImageRefs(const gmap_req_st *req, img_ref_st refs[4]) {
  if (!req || !refs || req->width <= 0 || req->height <= 0) return RC_BAD_ARGUMENT;
  // The bounds belong to the outermost pixels, so the references use the last index, not the size:
  // 512 by 768 pixels give 511 and 767. Row 0 is the northern edge.
  const double r = req->width - 1, b = req->height - 1;
  refs[0] = {req->west, req->south, 0, b};
  refs[1] = {req->west, req->north, 0, 0};
  refs[2] = {req->east, req->north, r, 0};
  refs[3] = {req->east, req->south, r, b};
  return 0;
}

// Places a finished mosaic in the chart database. The references describe the whole tile range,
// while the outline is the smaller area the user asked for, with its corners in the same order.
int GMapAddImage(cell_mgr_st *db, gmap_req_st *req, const gt_envelope_st *area, int *index) {
  if (!db || !req || !area || !req->path) return RC_BAD_ARGUMENT;
  img_ref_st refs[4];
  if (GMapImageRefs(req, refs) != 0) return RC_BAD_ARGUMENT;
  img_ref_list_st list = {refs, 4};
  gt_xy_st corners[4] = {{area->minx, area->miny}, {area->minx, area->maxy}, {area->maxx, area->maxy},
                         {area->maxx, area->miny}};
  gt_line_st outline;
  memset(&outline, 0, sizeof outline);
  outline.count = 4;
  outline.points = corners;
  outline.envelope = *area;
  int slot = -1;
  // When this fails the surface stays with the request, so GMapFreeImage still releases it.
  int rc = CellMgrAddImage(db, req->path, &list, &outline, &slot, req->surface);
  if (rc) return rc;
  req->surface = nullptr;  // the database holds it now
  img_info_st *img = CellMgrGetImage(db, slot);
  if (img) {
    // The image is already in the database at this point, so its flags are changed under the list
    // lock.
    pthread_mutex_lock(&db->list_lock);
    img->flags |= IMG_CLIP_OUTLINE;
    pthread_mutex_unlock(&db->list_lock);
  }
  if (index) *index = slot;
  return 0;
}
