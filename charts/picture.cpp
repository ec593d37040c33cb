// JPEG (libjpeg) and PNG (cairo) pictures decoded into ARGB32 image surfaces, PNG writing (libpng); picture headers.
#include "charts/picture.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <vector>

#include <png.h>
#include <zlib.h>

#include <jpeglib.h>
// after jpeglib.h, whose configuration selects the message codes
#include <jerror.h>

#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/bsbaux.h"

namespace {

// libjpeg's standard error manager with a jump back on fatal errors and no printed messages.
// Warnings that mean picture content was lost (data ended early, damaged entropy data) are
// remembered, so the decoder can refuse the picture instead of returning a half-grey one.
struct jpeg_err_st {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int lost;
};

void auxJpegErrorExit(j_common_ptr cinfo) {
  jpeg_err_st *err = (jpeg_err_st *)cinfo->err;
  longjmp(err->jump, 1);
}

void auxJpegOutputMessage(j_common_ptr) {}

void auxJpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  jpeg_err_st *err = (jpeg_err_st *)cinfo->err;
  switch (err->pub.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      err->lost = 1;
      break;
    default:
      break;
  }
  err->pub.num_warnings++;
}

// Zero-fills the decoder record and attaches the error manager above.
static void auxJpegErrorInit(jpeg_decompress_struct *cinfo, jpeg_err_st *jerr) {
  memset(cinfo, 0, sizeof *cinfo);
  memset(jerr, 0, sizeof *jerr);
  cinfo->err = jpeg_std_error(&jerr->pub);
  jerr->pub.error_exit = auxJpegErrorExit;
  jerr->pub.output_message = auxJpegOutputMessage;
  jerr->pub.emit_message = auxJpegEmitMessage;
}

struct png_read_st {
  const unsigned char *data;
  size_t length;
  size_t pos;
};

cairo_status_t auxPngRead(void *closure, unsigned char *dst, unsigned int count) {
  png_read_st *src = (png_read_st *)closure;
  if (count > src->length - src->pos) return CAIRO_STATUS_READ_ERROR;
  memcpy(dst, src->data + src->pos, count);
  src->pos += count;
  return CAIRO_STATUS_SUCCESS;
}

// Reads up to n bytes; the count read (short at end of file) or -1 on a read error.
long auxReadFull(int fd, unsigned char *buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += (size_t)r;
  }
  return (long)got;
}

int auxStatJpeg(int fd, img_stat_st *out) {
  for (;;) {
    unsigned char head[4];
    long n = auxReadFull(fd, head, 4);
    if (n < 0) return RC_FILE;
    if (n < 4) return RC_MALFORMED;
    unsigned marker = (unsigned)head[0] << 8 | head[1];
    unsigned len = (unsigned)head[2] << 8 | head[3];
    if (marker < 0xFF00) return RC_MALFORMED;
    // Start-of-frame markers; 0xFFC4 (Huffman tables), 0xFFC8 (reserved) and 0xFFCC
    // (arithmetic conditioning) share the range but carry no frame header.
    if (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 &&
        marker != 0xFFCC) {
      unsigned char sof[6];
      n = auxReadFull(fd, sof, 6);
      if (n < 0) return RC_FILE;
      if (n < 6) return RC_MALFORMED;
      int32_t height = (int32_t)((unsigned)sof[1] << 8 | sof[2]);
      int32_t width = (int32_t)((unsigned)sof[3] << 8 | sof[4]);
      // A zero height (size given later by a DNL marker) is not decoded by the program.
      if (width == 0 || height == 0) return RC_MALFORMED;
      out->width = width;
      out->height = height;
      out->kind = IMG_KIND_JPEG;
      return 0;
    }
    // The length counts itself; less than 2 would not move forward.
    if (len < 2) return RC_MALFORMED;
    if (lseek(fd, (off_t)(len - 2), SEEK_CUR) < 0) return RC_FILE;
  }
}

int auxStatPng(int fd, img_stat_st *out) {
  static const unsigned char kRest[6] = {0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  unsigned char b[27];  // file offsets 2 .. 28
  long n = auxReadFull(fd, b, sizeof(b));
  if (n < 0) return RC_FILE;
  if (n < (long)sizeof(b)) return RC_MALFORMED;
  if (memcmp(b, kRest, sizeof(kRest)) != 0) return RC_MALFORMED;
  if (memcmp(b + 10, "IHDR", 4) != 0) return RC_MALFORMED;
  uint32_t width = (uint32_t)b[14] << 24 | (uint32_t)b[15] << 16 | (uint32_t)b[16] << 8 | b[17];
  uint32_t height = (uint32_t)b[18] << 24 | (uint32_t)b[19] << 16 | (uint32_t)b[20] << 8 | b[21];
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return RC_MALFORMED;
  out->width = (int32_t)width;
  out->height = (int32_t)height;
  out->kind = IMG_KIND_PNG;
  return 0;
}

}  // namespace

cairo_surface_t *cairo_image_surface_create_from_jpeg_int(const char *path, const void *data,
                                                          long length) {
  if ((path == nullptr) == (data == nullptr)) return nullptr;
  if (data && length < 1) return nullptr;

  FILE *volatile fp = nullptr;
  if (path) {
    fp = fopen(path, "rb");
    if (!fp) return nullptr;
  }

  jpeg_decompress_struct cinfo;
  jpeg_err_st jerr;
  auxJpegErrorInit(&cinfo, &jerr);

  unsigned char *volatile row = nullptr;
  cairo_surface_t *volatile surface = nullptr;
  volatile bool ok = false;

  if (setjmp(jerr.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    if (fp)
      jpeg_stdio_src(&cinfo, fp);
    else
      jpeg_mem_src(&cinfo, (const unsigned char *)data, (unsigned long)length);
    jpeg_read_header(&cinfo, TRUE);
    // The declared size decides the cost of decompression (a progressive picture buffers
    // every coefficient at start): refuse before any of it is spent.
    JDIMENSION dw = cinfo.image_width, dh = cinfo.image_height;
    bool fits = cinfo.num_components == 3 && dw > 0 && dh > 0 && dw <= IMG_JPEG_MAX_SIDE &&
                dh <= IMG_JPEG_MAX_SIDE && (long long)dw * dh <= IMG_JPEG_MAX_PIXELS;
    if (!fits) longjmp(jerr.jump, 1);
    jpeg_start_decompress(&cinfo);

    JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    bool good = cinfo.output_components == 3 && !jerr.lost && w > 0 && h > 0 &&
                w == cinfo.image_width && h == cinfo.image_height && w <= INT_MAX / 4 &&
                h <= INT_MAX;
    if (good) {
      row = (unsigned char *)malloc((size_t)w * 3);
      surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (int)w, (int)h);
      good = row && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    }
    unsigned char *pixels = nullptr;
    int stride = 0;
    if (good) {
      cairo_surface_flush(surface);
      pixels = cairo_image_surface_get_data(surface);
      stride = cairo_image_surface_get_stride(surface);
      good = pixels && stride >= (int)(4 * w);
    }
    while (good && cinfo.output_scanline < h) {
      JSAMPROW rp = row;
      JDIMENSION y = cinfo.output_scanline;
      if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1 || jerr.lost) {
        good = false;
        break;
      }
      uint32_t *dst = (uint32_t *)(pixels + (size_t)y * (size_t)stride);
      const unsigned char *src = row;
      for (JDIMENSION x = 0; x < w; x++, src += 3)
        dst[x] = 0xff000000u | (uint32_t)src[0] << 16 | (uint32_t)src[1] << 8 | src[2];
    }
    if (good) {
      cairo_surface_mark_dirty(surface);
      jpeg_finish_decompress(&cinfo);
      ok = true;
    }
  }

  free(row);
  jpeg_destroy_decompress(&cinfo);
  if (fp) fclose(fp);
  if (!ok) {
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

cairo_surface_t *cairo_image_surface_create_from_jpeg(const char *path) {
  if (!path) return nullptr;
  return cairo_image_surface_create_from_jpeg_int(path, nullptr, 0);
}

cairo_surface_t *cairo_image_surface_create_from_jpeg_data(const void *data, long length) {
  if (!data) return nullptr;
  return cairo_image_surface_create_from_jpeg_int(nullptr, data, length);
}

cairo_surface_t *cairo_image_surface_create_from_png_data(const void *data, long length) {
  if (!data || length <= 0) return nullptr;
  png_read_st src;
  src.data = (const unsigned char *)data;
  src.length = (size_t)length;
  src.pos = 0;
  return cairo_image_surface_create_from_png_stream(auxPngRead, &src);
}

int misc_imgstat_data(const void *data, long length, img_stat_st *out) {
  if (!data || !out || length < 0) return RC_BAD_ARGUMENT;
  const unsigned char *b = (const unsigned char *)data;
  if (length < 2) return RC_MALFORMED;
  if (b[0] == 0x89 && b[1] == 0x50) {
    // The signature, then IHDR as the first chunk: its width and height at offsets 16 and 20.
    if (length < 24 || memcmp(b, "\x89PNG\r\n\x1a\n", 8) != 0 || memcmp(b + 12, "IHDR", 4) != 0)
      return RC_MALFORMED;
    uint32_t width = (uint32_t)b[16] << 24 | (uint32_t)b[17] << 16 | (uint32_t)b[18] << 8 | b[19];
    uint32_t height = (uint32_t)b[20] << 24 | (uint32_t)b[21] << 16 | (uint32_t)b[22] << 8 | b[23];
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return RC_MALFORMED;
    out->width = (int32_t)width;
    out->height = (int32_t)height;
    out->kind = IMG_KIND_PNG;
    return 0;
  }
  if (b[0] != 0xFF || b[1] != 0xD8) return RC_NOT_FOUND;
  // The decoder's own header reader, so that the size is the one it would decode.
  jpeg_decompress_struct cinfo;
  jpeg_err_st jerr;
  auxJpegErrorInit(&cinfo, &jerr);
  volatile int rc = RC_MALFORMED;
  if (setjmp(jerr.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, b, (unsigned long)length);
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && cinfo.image_width > 0 && cinfo.image_height > 0 &&
        cinfo.image_width <= INT32_MAX && cinfo.image_height <= INT32_MAX) {
      out->width = (int32_t)cinfo.image_width;
      out->height = (int32_t)cinfo.image_height;
      out->kind = IMG_KIND_JPEG;
      rc = 0;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return rc;
}

int misc_imgstat(const char *path, img_stat_st *out) {
  if (!path || !out) return RC_BAD_ARGUMENT;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RC_FILE;
  unsigned char sig[2];
  long n = auxReadFull(fd, sig, 2);
  int rc;
  if (n < 0)
    rc = RC_FILE;
  else if (n < 2)
    rc = RC_MALFORMED;
  else if (sig[0] == 0xFF && sig[1] == 0xD8)
    rc = auxStatJpeg(fd, out);
  else if (sig[0] == 0x89 && sig[1] == 0x50)
    rc = auxStatPng(fd, out);
  else
    rc = RC_NOT_FOUND;
  close(fd);
  return rc;
}

// ---- PNG writing ----
// The rows are filtered (Sub) and deflated in strips on the drawing threads. Each strip is a raw
// deflate stream primed with the 32 KiB of filtered rows before it and ended on a byte boundary
// without a final block, so that the strips in order make one zlib stream; its check value is
// combined from theirs.

namespace {

// True when every pixel of the ARGB32 rows has alpha 255.
bool opaque_rows(const unsigned char *data, int stride, int w, int h) {
  for (int y = 0; y < h; y++) {
    const uint32_t *row = (const uint32_t *)(data + (size_t)y * stride);
    uint32_t all = 0xff000000u;
    for (int x = 0; x < w; x++) all &= row[x];
    if (all != 0xff000000u) return false;
  }
  return true;
}

// One row of native-endian premultiplied 0xAARRGGBB pixels as RGB or straight RGBA bytes.
void pack_row(const uint32_t *src, int w, bool alpha, unsigned char *out) {
  for (int x = 0; x < w; x++) {
    const uint32_t p = src[x];
    unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (!alpha) {
      out[0] = (unsigned char)r, out[1] = (unsigned char)g, out[2] = (unsigned char)b;
      out += 3;
      continue;
    }
    const unsigned a = p >> 24;
    if (a == 0) {
      r = g = b = 0;
    } else if (a != 255) {
      r = (r * 255 + a / 2) / a, g = (g * 255 + a / 2) / a, b = (b * 255 + a / 2) / a;
    }
    out[0] = (unsigned char)r, out[1] = (unsigned char)g, out[2] = (unsigned char)b, out[3] = (unsigned char)a;
    out += 4;
  }
}

// One row as PNG stores it: the Sub filter's type byte, then each byte less the one a pixel before.
void filter_row(const uint32_t *src, int w, bool alpha, unsigned char *out) {
  out[0] = 1;
  pack_row(src, w, alpha, out + 1);
  const size_t bpp = alpha ? 4 : 3, n = (size_t)w * bpp;
  for (size_t i = n; i-- > bpp;) out[1 + i] = (unsigned char)(out[1 + i] - out[1 + i - bpp]);
}

struct png_strip_st {
  const unsigned char *data;
  int stride, w, r0, r1;  // rows r0 .. r1 - 1
  bool alpha, last;
  std::vector<unsigned char> out;
  uLong adler, len;  // of the strip's filtered rows
  int rc;
};

const size_t kStripBytes = 1 << 20;  // filtered rows a strip takes at most, about
const size_t kWindow = 32768;

void deflate_strip(void *item) {
  png_strip_st *s = (png_strip_st *)item;
  s->rc = RC_NO_MEMORY;
  const size_t rowb = 1 + (size_t)s->w * (s->alpha ? 4 : 3);
  int d0 = s->r0;  // the rows before that fill the window
  while (d0 > 0 && (size_t)(s->r0 - d0) * rowb < kWindow) d0--;
  const size_t before = (size_t)(s->r0 - d0) * rowb, n = (size_t)(s->r1 - s->r0) * rowb;
  z_stream z;
  memset(&z, 0, sizeof z);
  // As libpng deflates filtered rows: the default level, the filtered strategy.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return;
  try {
    std::vector<unsigned char> in(before + n);
    for (int y = d0; y < s->r1; y++)
      filter_row((const uint32_t *)(s->data + (size_t)y * s->stride), s->w, s->alpha, &in[(size_t)(y - d0) * rowb]);
    const size_t dict = before < kWindow ? before : kWindow;
    if (dict) deflateSetDictionary(&z, &in[before - dict], (uInt)dict);
    s->out.resize(deflateBound(&z, (uLong)n) + 16);
    s->adler = adler32(1L, &in[before], (uInt)n);
    s->len = (uLong)n;
    z.next_in = &in[before];
    z.avail_in = (uInt)n;
    z.next_out = s->out.data();
    z.avail_out = (uInt)s->out.size();
    const int r = deflate(&z, s->last ? Z_FINISH : Z_SYNC_FLUSH);
    if (s->last ? r == Z_STREAM_END : (r == Z_OK && z.avail_in == 0 && z.avail_out > 0)) {
      s->out.resize(s->out.size() - z.avail_out);
      s->rc = 0;
    }
  } catch (const std::bad_alloc &) {
  }
  deflateEnd(&z);
}

void put_be32(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

// A chunk of the type whose data is a then b.
bool put_chunk(FILE *f, const char *type, const unsigned char *a, size_t na, const unsigned char *b = nullptr,
               size_t nb = 0) {
  unsigned char head[8], tail[4];
  put_be32(head, (uint32_t)(na + nb));
  memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (na) crc = crc32(crc, a, (uInt)na);
  if (nb) crc = crc32(crc, b, (uInt)nb);
  put_be32(tail, (uint32_t)crc);
  return fwrite(head, 1, 8, f) == 8 && (!na || fwrite(a, 1, na, f) == na) && (!nb || fwrite(b, 1, nb, f) == nb) &&
         fwrite(tail, 1, 4, f) == 4;
}

}  // namespace

int PictureWritePng(cairo_surface_t *image, FILE *out) {
  if (!image || !out || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return RC_BAD_ARGUMENT;
  const cairo_format_t fmt = cairo_image_surface_get_format(image);
  if (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24) return RC_BAD_ARGUMENT;
  cairo_surface_flush(image);
  const unsigned char *data = cairo_image_surface_get_data(image);
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  if (!data || w <= 0 || h <= 0) return RC_BAD_ARGUMENT;
  const bool alpha = fmt == CAIRO_FORMAT_ARGB32 && !opaque_rows(data, stride, w, h);
  const size_t rowb = 1 + (size_t)w * (alpha ? 4 : 3);
  // Strips in waves of one a drawing thread, a wave's strips of one height, none over kStripBytes.
  const int bands = BSBDrawThreads() < h ? BSBDrawThreads() : h;
  const size_t per_wave = (size_t)bands * kStripBytes, total = rowb * (size_t)h;
  const size_t waves = (total + per_wave - 1) / per_wave;
  const size_t want = std::min((size_t)h, waves * (size_t)bands);
  const int rows = (int)(((size_t)h + want - 1) / want), strips = (h + rows - 1) / rows;

  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char ihdr[13];
  put_be32(ihdr, (uint32_t)w);
  put_be32(ihdr + 4, (uint32_t)h);
  ihdr[8] = 8;                  // bits a sample
  ihdr[9] = alpha ? 6 : 2;      // RGBA or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filters, no interlace
  bool written = fwrite(sig, 1, 8, out) == 8 && put_chunk(out, "IHDR", ihdr, 13);
  std::vector<png_strip_st> wave;
  try {
    wave.resize((size_t)bands);
  } catch (const std::bad_alloc &) {
    return RC_NO_MEMORY;
  }
  uLong adler = adler32(0L, nullptr, 0);
  for (int first = 0; first < strips && written; first += bands) {
    const int count = std::min(bands, strips - first);
    for (int k = 0; k < count; k++) {
      png_strip_st &s = wave[(size_t)k];
      s.data = data, s.stride = stride, s.w = w, s.alpha = alpha;
      s.r0 = (first + k) * rows;
      s.r1 = std::min(h, s.r0 + rows);
      s.last = first + k == strips - 1;
    }
    auxRunBands(deflate_strip, wave.data(), sizeof(png_strip_st), count);
    for (int k = 0; k < count && written; k++) {
      png_strip_st &s = wave[(size_t)k];
      if (s.rc) return s.rc;
      adler = adler32_combine(adler, s.adler, (z_off_t)s.len);
      // The zlib header (deflate, a 32 KiB window, the default level) before the first strip,
      // the check value after the last.
      static const unsigned char zhead[2] = {0x78, 0x9c};
      unsigned char check[4];
      put_be32(check, (uint32_t)adler);
      const bool head = first + k == 0;
      written = put_chunk(out, "IDAT", head ? zhead : nullptr, head ? 2 : 0, s.out.data(), s.out.size()) &&
                (!s.last || put_chunk(out, "IDAT", check, 4));
      std::vector<unsigned char>().swap(s.out);
    }
  }
  written = written && put_chunk(out, "IEND", nullptr, 0);
  return !written || ferror(out) ? RC_FILE : 0;
}
