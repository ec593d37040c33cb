// Reused memory of the raster chart reader: large blocks kept for the next chart, and picture
// surfaces on them.
#include <cairo.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "charts/bsb.h"

// Blocks below this size come cheaply from the heap; kept blocks are bounded in count and bytes.
#define BSB_KEEP_MIN ((size_t)256 << 10)
#define BSB_KEEP_COUNT 32
#define BSB_KEEP_BYTES ((size_t)128 << 20)

static pthread_mutex_t g_keep_lock = PTHREAD_MUTEX_INITIALIZER;
static struct {
  void *block;
  size_t size;
} g_keep[BSB_KEEP_COUNT];
static size_t g_keep_bytes;

void *BSBBlockGet(size_t bytes, size_t *size) {
  if (bytes == 0) bytes = 1;
  if (bytes >= BSB_KEEP_MIN) {
    // The smallest kept block that fits without wasting more than about its request.
    pthread_mutex_lock(&g_keep_lock);
    int best = -1;
    for (int i = 0; i < BSB_KEEP_COUNT; i++)
      if (g_keep[i].block && g_keep[i].size >= bytes && g_keep[i].size <= 2 * bytes &&
          (best < 0 || g_keep[i].size < g_keep[best].size))
        best = i;
    void *b = nullptr;
    if (best >= 0) {
      b = g_keep[best].block;
      *size = g_keep[best].size;
      g_keep_bytes -= g_keep[best].size;
      g_keep[best].block = nullptr;
    }
    pthread_mutex_unlock(&g_keep_lock);
    if (b) return b;
  }
  void *b = malloc(bytes);
  if (b) *size = bytes;
  return b;
}

void BSBBlockPut(void *block, size_t size) {
  if (!block) return;
  if (size >= BSB_KEEP_MIN && size <= BSB_KEEP_BYTES) {
    pthread_mutex_lock(&g_keep_lock);
    // Room is made by dropping the smallest kept blocks.
    while (g_keep_bytes + size > BSB_KEEP_BYTES) {
      int small = -1;
      for (int i = 0; i < BSB_KEEP_COUNT; i++)
        if (g_keep[i].block && (small < 0 || g_keep[i].size < g_keep[small].size)) small = i;
      if (small < 0 || g_keep[small].size >= size) break;
      free(g_keep[small].block);
      g_keep_bytes -= g_keep[small].size;
      g_keep[small].block = nullptr;
    }
    int slot = -1;
    for (int i = 0; i < BSB_KEEP_COUNT && slot < 0; i++)
      if (!g_keep[i].block) slot = i;
    if (slot >= 0 && g_keep_bytes + size <= BSB_KEEP_BYTES) {
      g_keep[slot].block = block;
      g_keep[slot].size = size;
      g_keep_bytes += size;
      block = nullptr;
    }
    pthread_mutex_unlock(&g_keep_lock);
  }
  free(block);
}

struct aux_surface_block_st {
  void *block;
  size_t size;
};

static const cairo_user_data_key_t g_surface_block_key = {0};

static void auxSurfaceBlockPut(void *data) {
  aux_surface_block_st *b = (aux_surface_block_st *)data;
  BSBBlockPut(b->block, b->size);
  free(b);
}

// An ARGB32 surface on a reused block, zero-filled when zero is set (else its words are left
// as they were, for a picture that is written whole).
static cairo_surface_t *auxSurfaceCreate(int w, int h, int zero) {
  int stride = w > 0 ? cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) : -1;
  if (w <= 0 || h <= 0 || stride <= 0) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  aux_surface_block_st *b = (aux_surface_block_st *)malloc(sizeof *b);
  size_t bytes = (size_t)stride * (size_t)h;
  void *block = b ? BSBBlockGet(bytes, &b->size) : nullptr;
  if (!block) {
    free(b);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  b->block = block;
  if (zero) memset(block, 0, bytes);
  cairo_surface_t *s = cairo_image_surface_create_for_data((unsigned char *)block, CAIRO_FORMAT_ARGB32, w, h, stride);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(s, &g_surface_block_key, b, auxSurfaceBlockPut) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    BSBBlockPut(block, b->size);
    free(b);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  return s;
}

cairo_surface_t *BSBSurfaceCreate(int w, int h) { return auxSurfaceCreate(w, h, 1); }

cairo_surface_t *BSBSurfaceCreateFor(int w, int h, int clear) { return auxSurfaceCreate(w, h, clear); }
