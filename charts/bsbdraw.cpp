// BSB/KAP chart loading, row decoding into runs, and drawing of a chart onto map tiles.
#include <cairo.h>
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <immintrin.h>
#define BSB_SSE2 1
#endif

#include "base/conf.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "charts/bsb.h"
#include "charts/kapwrite.h"
#include "charts/resample.h"
#include "charts/outline.h"

static const char *auxName(const bsb_chart_st *chart) { return chart && chart->name ? chart->name : ""; }

static uint32_t auxBE32(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// ---- Reused memory ----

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

// ---- Records ----

static void auxFreeLazy(bsb_chart_st *c);

// Frees the decoded rows, their run counts and their seek table, and the file of a lazy load.
static void auxFreeRows(bsb_chart_st *c) {
  // Rows of the load's blocks and of a lazy load's blocks go with them; packed rows one by one.
  if (c->rows && !c->run_pool[0] && !c->lazy)
    for (int i = 0; i < c->height; i++) free(c->rows[i]);
  free(c->rows);
  free(c->row_runs);
  for (int k = 0; k < BSB_RUN_POOLS; k++) {
    BSBBlockPut(c->run_pool[k], c->run_pool_bytes[k]);
    c->run_pool[k] = nullptr;
    c->run_pool_bytes[k] = 0;
  }
  BSBBlockPut(c->seek, c->seek_bytes);
  c->rows = nullptr;
  c->row_runs = nullptr;
  c->seek = nullptr;
  c->seek_bytes = 0;
  c->seek_per_row = 0;
  c->rows_loaded = 0;
  auxFreeLazy(c);
}

int BSBFree(bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  free(c->refs);
  auxFreeRows(c);
  GTLineFree(&c->ply);
  for (int k = 0; k < 2; k++) {
    GTLineFree(&c->part_poly[k]);
    GTLineFree(&c->view_poly[k]);
  }
  for (int s = 0; s < 4; s++) free(c->pal[s].entries);
  free(c->units);
  free(c->datum);
  memset(c, 0, sizeof *c);
  return 0;
}

int BSBStat(const bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  long runs = 0;
  for (int i = 0; i < c->rows_loaded; i++) runs += c->row_runs[i];
  rc_log_output(RC_LOG_DEBUG, "Stats for %s\n", auxName(c));
  rc_log_output(RC_LOG_DEBUG, "Total rows %d, rl elements %ld\n", c->rows_loaded, runs);
  rc_log_output(RC_LOG_DEBUG, "Size of bsb_rgbrl_st: %d\n", (int)sizeof(bsb_rgbrl_st));
  rc_log_output(RC_LOG_DEBUG, "Memory rgb rows: %ld Kb\n", runs * (long)sizeof(bsb_rgbrl_st) / 1024);
  return 0;
}

// ---- Bands on threads ----

static_assert(BSB_RUN_POOLS >= BSB_MAX_DRAW_THREADS, "a run pool per band");

// Bands run on workers that are started once and then wait for work: starting a thread for each
// band of every picture costs about as much as a small band. Each band of a call is a task queued
// for the workers; the caller runs its first band, then any of its tasks no worker has taken yet,
// and waits for the rest.
struct band_job_st;
struct band_task_st {
  void (*fn)(void *);
  void *item;
  band_job_st *job;
  band_task_st *next;
};
struct band_job_st {
  int pending;  // tasks not done (under the pool's lock)
};

static struct {
  pthread_mutex_t lock;
  pthread_cond_t work, done;
  band_task_st *head;  // queued tasks, oldest first
  int workers;         // workers started
} g_bands = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, nullptr, 0};

static void *auxBandWorker(void *) {
  pthread_mutex_lock(&g_bands.lock);
  for (;;) {
    while (!g_bands.head) pthread_cond_wait(&g_bands.work, &g_bands.lock);
    band_task_st *t = g_bands.head;
    g_bands.head = t->next;
    pthread_mutex_unlock(&g_bands.lock);
    t->fn(t->item);
    pthread_mutex_lock(&g_bands.lock);
    // The task lies on its caller's stack: not touched once its job may be seen done.
    if (--t->job->pending == 0) pthread_cond_broadcast(&g_bands.done);
  }
  return nullptr;
}

// Runs fn on each of the bands items (item k at items + k * size) on up to bands threads, this
// one included: item 0 here, the others on the workers, or here when no worker takes them (a
// worker that cannot be started leaves its share to this thread). Returns when every item is done.
static void auxRunBands(void (*fn)(void *), void *items, size_t size, int bands) {
  if (bands > BSB_MAX_DRAW_THREADS) bands = BSB_MAX_DRAW_THREADS;
  if (bands <= 1) {
    if (bands == 1) fn(items);
    return;
  }
  band_task_st task[BSB_MAX_DRAW_THREADS];
  band_job_st job = {bands - 1};
  pthread_mutex_lock(&g_bands.lock);
  while (g_bands.workers < bands - 1) {
    pthread_t t;
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      ok = pthread_create(&t, &attr, auxBandWorker, nullptr) == 0;
      pthread_attr_destroy(&attr);
    }
    if (!ok) break;
    g_bands.workers++;
  }
  band_task_st **tail = &g_bands.head;
  while (*tail) tail = &(*tail)->next;
  for (int k = 1; k < bands; k++) {
    task[k] = {fn, (char *)items + (size_t)k * size, &job, nullptr};
    *tail = &task[k];
    tail = &task[k].next;
  }
  pthread_cond_broadcast(&g_bands.work);
  pthread_mutex_unlock(&g_bands.lock);
  fn(items);
  pthread_mutex_lock(&g_bands.lock);
  for (;;) {
    // This call's tasks still queued run here.
    band_task_st **at = &g_bands.head;
    while (*at && (*at)->job != &job) at = &(*at)->next;
    if (!*at) break;
    band_task_st *t = *at;
    *at = t->next;
    pthread_mutex_unlock(&g_bands.lock);
    t->fn(t->item);
    pthread_mutex_lock(&g_bands.lock);
    job.pending--;
  }
  while (job.pending > 0) pthread_cond_wait(&g_bands.done, &g_bands.lock);
  pthread_mutex_unlock(&g_bands.lock);
}

// ---- Rows ----

// Rows of a lazy load: the file stays in memory and each row is decoded under the lock the
// first time it is drawn, then published through rows[] (release store, acquire load).
// A block of decoded rows' runs of a lazy load: this header, then the runs.
struct lazy_block_st {
  lazy_block_st *next;
  size_t bytes, used;  // the block's size and the bytes in use, this header included
};
#define BSB_LAZY_BLOCK ((size_t)1 << 20)

struct bsb_lazy_st {
  pthread_mutex_t lock;
  uint8_t *data;  // the whole file, a block of BSBBlockGet
  size_t length, data_bytes;
  uint64_t index_at;     // file offset of the row index
  lazy_block_st *blocks;  // the rows' runs, newest block first (under the lock)
};

static void auxFreeLazy(bsb_chart_st *c) {
  if (!c->lazy) return;
  pthread_mutex_destroy(&c->lazy->lock);
  BSBBlockPut(c->lazy->data, c->lazy->data_bytes);
  for (lazy_block_st *b = c->lazy->blocks, *next; b; b = next) {
    next = b->next;
    BSBBlockPut(b, b->bytes);
  }
  free(c->lazy);
  c->lazy = nullptr;
}

// Room for n runs in the blocks of a lazy load (the caller holds its lock): rows come and go with
// the chart, so they are carved from reused blocks rather than taken from the heap one by one.
// Null out of memory.
static bsb_rgbrl_st *auxLazyRoom(bsb_lazy_st *z, size_t n) {
  const size_t need = sizeof(bsb_rgbrl_st) * (n > 0 ? n : 1);
  lazy_block_st *b = z->blocks;
  if (!b || b->bytes - b->used < need) {
    size_t bytes = 0, want = sizeof(lazy_block_st) + need;
    b = (lazy_block_st *)BSBBlockGet(want > BSB_LAZY_BLOCK ? want : BSB_LAZY_BLOCK, &bytes);
    if (!b) return nullptr;
    b->next = z->blocks;
    b->bytes = bytes;
    b->used = sizeof(lazy_block_st);
    z->blocks = b;
  }
  bsb_rgbrl_st *r = (bsb_rgbrl_st *)((char *)b + b->used);
  b->used += need;
  return r;
}

// One row's runs at its file offset: the row number bytes skipped, then runs until the row
// reaches the width (the run passing it cut there). With Store the runs go to work (room for
// cap runs; pieces of at most BSB_RUN_MASK pixels, the last one marked) and, when sk is given,
// the row's seek entries to sk; without, they are only counted. 0 with the run count (*count)
// and the largest colour index raised in *max_index; -12 when the file ends first; -13 for a run
// length of too many bytes or more runs than cap. A cut of more than 8 pixels is logged under
// name (a null name logs nothing) and noted in *overrun when given.
template <bool Store>
static int auxDecodeRow(const uint8_t *data, size_t length, uint64_t offset, int w, int depth, bsb_rgbrl_st *work,
                        int cap, int *count, int *max_index, const char *name, int *overrun = nullptr,
                        bsb_seek_st *sk = nullptr) {
  const int shift = 7 - depth;
  const unsigned low_mask = (1u << shift) - 1;
  const uint8_t *p = data + offset, *end = data + length;
  // Row number: bytes with bit 7 set, then one without.
  while (p < end && (*p & 0x80)) p++;
  if (p >= end) return -12;
  p++;
  int64_t x = 0;
  int n = 0, mx = *max_index;
  // Seek entries: the next one, and the first column of its stretch.
  int sb = 0;
  int64_t next = 0;
  // Stores one piece of at most BSB_RUN_MASK pixels at column x (room checked by the caller).
  auto put = [&](unsigned ci, unsigned piece) {
    if (sk && x + (int64_t)piece > next) {
      do {
        sk[sb++] = {n, (int32_t)x};
        next += (int64_t)1 << BSB_SEEK_SHIFT;
      } while (x + (int64_t)piece > next);
    }
    work[n].index = (uint8_t)ci;
    work[n].run = (uint16_t)piece;
    n++;
    x += piece;
  };
  auto cut = [&](uint64_t len) {
    if (x + (int64_t)len > w) {
      if (x + (int64_t)len - w > 8) {
        if (name) rc_log_output(RC_LOG_DEBUG, "BSB %s: line overrun\n", name);
        if (overrun) *overrun = 1;
      }
      len = (uint64_t)(w - x);
    }
    return len;
  };
  // Runs that cannot reach the end of the file (a run is at most 1 + BSB_MAX_RUN_BYTES bytes)
  // are read without bounds checks.
  const uint8_t *safe = end - p > BSB_MAX_RUN_BYTES + 2 ? end - (BSB_MAX_RUN_BYTES + 2) : p;
  if (!Store) {
    // Counting only: the largest index byte, and the run passing the width cut after the loop.
    unsigned top = 0;
    while (x < w && p < safe) {
      unsigned b = *p++;
      unsigned c7 = b & 0x7f;
      top = c7 > top ? c7 : top;
      uint64_t v = b & low_mask;
      if (b & 0x80) {
        int extra = 0;
        do {
          if (++extra > BSB_MAX_RUN_BYTES) return -13;
          b = *p++;
          v = (v << 7) | (b & 0x7f);
        } while (b & 0x80);
      }
      n++;
      if (v >= BSB_RUN_MASK) {
        // A run of several pieces, as stored: counted with the cut at the width.
        uint64_t len = v + 1;
        if (x + (int64_t)len > w) len = (uint64_t)(w - x);
        n += (int)((len + BSB_RUN_MASK - 1) / BSB_RUN_MASK) - 1;
      }
      x += (int64_t)v + 1;
    }
    if (x > w) {
      if (x - w > 8) {
        if (name) rc_log_output(RC_LOG_DEBUG, "BSB %s: line overrun\n", name);
        if (overrun) *overrun = 1;
      }
      x = w;
    }
    if ((int)(top >> shift) > mx) mx = (int)(top >> shift);
  }
  while (Store && x < w && p < safe) {
    unsigned b = *p++;
    unsigned ci = (b & 0x7f) >> shift;
    uint64_t v = b & low_mask;
    if (b & 0x80) {
      int extra = 0;
      do {
        if (++extra > BSB_MAX_RUN_BYTES) return -13;
        b = *p++;
        v = (v << 7) | (b & 0x7f);
      } while (b & 0x80);
    }
    uint64_t len = cut(v + 1);
    mx = (int)ci > mx ? (int)ci : mx;
    if (len <= BSB_RUN_MASK && n < cap) {
      put(ci, (unsigned)len);
      continue;
    }
    while (len > 0) {
      if (n >= cap) return -13;
      unsigned piece = len > BSB_RUN_MASK ? BSB_RUN_MASK : (unsigned)len;
      put(ci, piece);
      len -= piece;
    }
  }
  while (x < w) {
    if (p >= end) return -12;
    unsigned b = *p++;
    unsigned ci = (b & 0x7f) >> shift;
    uint64_t v = b & low_mask;
    int extra = 0;
    while (b & 0x80) {
      if (p >= end) return -12;
      if (++extra > BSB_MAX_RUN_BYTES) return -13;
      b = *p++;
      v = (v << 7) | (b & 0x7f);
    }
    if ((int)ci > mx) mx = (int)ci;
    if (Store) {
      uint64_t len = cut(v + 1);
      while (len > 0) {
        if (n >= cap) return -13;
        unsigned piece = len > BSB_RUN_MASK ? BSB_RUN_MASK : (unsigned)len;
        put(ci, piece);
        len -= piece;
      }
    } else {
      uint64_t len = v + 1;
      if (x + (int64_t)len > w) {
        if (name && x + (int64_t)len - w > 8) rc_log_output(RC_LOG_DEBUG, "BSB %s: line overrun\n", name);
        if (overrun && x + (int64_t)len - w > 8) *overrun = 1;
        len = (uint64_t)(w - x);
      }
      x += (int64_t)len;
      n += (int)((len + BSB_RUN_MASK - 1) / BSB_RUN_MASK);
    }
  }
  if (Store) work[n - 1].run |= BSB_RUN_LAST;
  *count = n;
  *max_index = mx;
  return 0;
}

// Checks every row as decoding does, in lazy mode only counting the runs; rows_loaded counts
// the rows that passed. When pool is given, the runs of every row are stored there instead
// (pool, cap and used grow as needed) with their first run in first_run. The file's row index
// and row faults are logged and give -17; -9 out of memory.
static int auxScanRows(bsb_chart_st *c, const uint8_t *data, size_t length, int *max_index, bsb_rgbrl_st **pool_p,
                       size_t *pool_bytes_p, size_t *cap_p, size_t *used_p, size_t *first_run) {
  const char *name = auxName(c);
  const int w = c->width, h = c->height, per_row = c->seek_per_row;
  const uint8_t *end = data + length;
  uint64_t index_at = length >= 4 ? auxBE32(end - 4) : (uint64_t)length;
  if (c->lazy) c->lazy->index_at = index_at;
  for (int i = 0; i < h; i++) {
    uint64_t entry = index_at + 4 * (uint64_t)i;
    if (entry + 4 > length) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid line index\n", name);
      return -17;
    }
    uint64_t offset = auxBE32(data + entry);
    if (offset >= length) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid line offset\n", name);
      return -17;
    }
    int n = 0, rc;
    if (pool_p) {
      size_t cap = *cap_p, used = *used_p;
      if (cap - used < (size_t)w + 1) {
        size_t grown_bytes = 0;
        bsb_rgbrl_st *g =
            (bsb_rgbrl_st *)BSBBlockGet(sizeof(bsb_rgbrl_st) * (cap + cap / 2 + (size_t)w + 1), &grown_bytes);
        if (!g) return -9;
        memcpy(g, *pool_p, sizeof(bsb_rgbrl_st) * used);
        BSBBlockPut(*pool_p, *pool_bytes_p);
        *pool_p = g;
        *pool_bytes_p = grown_bytes;
        *cap_p = grown_bytes / sizeof(bsb_rgbrl_st);
      }
      bsb_rgbrl_st *work = *pool_p + used;
      rc = auxDecodeRow<true>(data, length, offset, w, c->depth, work, w + 1, &n, max_index, name, nullptr,
                              c->seek + (size_t)i * (size_t)per_row);
      if (rc == 0) {
        first_run[i] = used;
        *used_p = used + (size_t)n;
      }
    } else {
      rc = auxDecodeRow<false>(data, length, offset, w, c->depth, nullptr, 0, &n, max_index, name);
    }
    if (rc == -12) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: data is truncated\n", name);
      return -17;
    }
    if (rc == -13) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: invalid run length\n", name);
      return -17;
    }
    c->row_runs[i] = n;
    c->rows_loaded = i + 1;
  }
  return 0;
}

// The outcome of checking one row of the file: 0; 1 a bad index entry, 2 a bad offset, 3 the file
// ends first, 4 a bad run length.
static int auxCheckRow(const bsb_chart_st *c, const uint8_t *data, size_t length, uint64_t index_at, int i, int *n,
                       int *max_index, int *overrun) {
  uint64_t entry = index_at + 4 * (uint64_t)i;
  if (entry + 4 > length) return 1;
  uint64_t offset = auxBE32(data + entry);
  if (offset >= length) return 2;
  int rc = auxDecodeRow<false>(data, length, offset, c->width, c->depth, nullptr, 0, n, max_index, nullptr, overrun);
  return rc == -12 ? 3 : rc == -13 ? 4 : 0;
}

// The first row of the file that fails the check (the height when every row passes).
static int auxFirstBadRow(const bsb_chart_st *c, const uint8_t *data, size_t length) {
  const uint64_t index_at = length >= 4 ? auxBE32(data + length - 4) : (uint64_t)length;
  int max_index = 0;
  for (int i = 0; i < c->height; i++) {
    int n = 0, over = 0;
    if (auxCheckRow(c, data, length, index_at, i, &n, &max_index, &over) != 0) return i;
  }
  return c->height;
}

// The bands of rows of a load: each checks (lazy) or decodes (eager) its rows in order up to the
// first failing one.
struct load_band_st {
  bsb_chart_st *c;
  const uint8_t *data;
  size_t length;
  uint64_t index_at;
  int y0, y1;
  int fail_row, fail, max_index;  // first failing row (y1 when none) and its outcome
  int rc;                         // -9 when the band's runs found no room
  uint8_t *overrun;               // per row of the chart
  // Decoding: the band's block of runs, its room and use, and each row's first run in it (per
  // row of the chart).
  bsb_rgbrl_st *pool;
  size_t pool_bytes, cap, used;
  size_t *first_run;
};

static void auxCheckBand(void *arg) {
  load_band_st *b = (load_band_st *)arg;
  b->fail_row = b->y1;
  for (int i = b->y0; i < b->y1; i++) {
    int n = 0, over = 0;
    int f = auxCheckRow(b->c, b->data, b->length, b->index_at, i, &n, &b->max_index, &over);
    if (f) {
      b->fail_row = i;
      b->fail = f;
      break;
    }
    b->c->row_runs[i] = n;
    b->overrun[i] = (uint8_t)over;
  }
}

// Decodes the band's rows into its block, which grows as needed (a row holds at most width runs),
// with their seek entries: one pass over the file's rows, as auxScanRows with a pool.
static void auxDecodeBand(void *arg) {
  load_band_st *b = (load_band_st *)arg;
  bsb_chart_st *c = b->c;
  const int w = c->width, per_row = c->seek_per_row;
  b->fail_row = b->y1;
  for (int i = b->y0; i < b->y1; i++) {
    uint64_t entry = b->index_at + 4 * (uint64_t)i;
    int f = 0, n = 0, over = 0;
    if (entry + 4 > b->length) f = 1;
    uint64_t offset = f ? 0 : auxBE32(b->data + entry);
    if (!f && offset >= b->length) f = 2;
    if (!f && b->cap - b->used < (size_t)w + 1) {
      size_t grown_bytes = 0;
      size_t want = b->cap + b->cap / 2 + (size_t)w + 1;
      bsb_rgbrl_st *g = (bsb_rgbrl_st *)BSBBlockGet(sizeof(bsb_rgbrl_st) * want, &grown_bytes);
      if (!g) {
        b->rc = RC_NO_MEMORY;
        b->fail_row = i;
        return;
      }
      if (b->used) memcpy(g, b->pool, sizeof(bsb_rgbrl_st) * b->used);
      BSBBlockPut(b->pool, b->pool_bytes);
      b->pool = g;
      b->pool_bytes = grown_bytes;
      b->cap = grown_bytes / sizeof(bsb_rgbrl_st);
    }
    if (!f) {
      int rc = auxDecodeRow<true>(b->data, b->length, offset, w, c->depth, b->pool + b->used, w + 1, &n,
                                  &b->max_index, nullptr, &over, c->seek + (size_t)i * (size_t)per_row);
      f = rc == -12 ? 3 : rc == -13 ? 4 : 0;
    }
    if (f) {
      b->fail_row = i;
      b->fail = f;
      return;
    }
    b->first_run[i] = b->used;
    b->used += (size_t)n;
    c->row_runs[i] = n;
    b->overrun[i] = (uint8_t)over;
  }
}

// Checks (pool null) or decodes every row in bands of rows on several threads, this one included;
// the same codes, logs and rows_loaded as going through the rows one after another (auxScanRows).
// Decoding leaves the bands' blocks of runs with the chart and points its good rows into them.
// -9 out of memory.
static int auxRowsBands(bsb_chart_st *c, const uint8_t *data, size_t length, int *max_index, int bands, bool decode) {
  const char *name = auxName(c);
  const int h = c->height;
  uint64_t index_at = length >= 4 ? auxBE32(data + length - 4) : (uint64_t)length;
  if (c->lazy) c->lazy->index_at = index_at;
  if (bands > BSB_MAX_DRAW_THREADS) bands = BSB_MAX_DRAW_THREADS;
  uint8_t *overrun = (uint8_t *)calloc((size_t)h, 1);
  size_t *first_run = decode ? (size_t *)malloc(sizeof(size_t) * (size_t)h) : nullptr;
  if (!overrun || (decode && !first_run)) {
    free(overrun);
    free(first_run);
    return RC_NO_MEMORY;
  }
  load_band_st band[BSB_MAX_DRAW_THREADS];
  int rc = 0;
  for (int k = 0; k < bands; k++) {
    band[k] = {};
    band[k].c = c;
    band[k].data = data;
    band[k].length = length;
    band[k].index_at = index_at;
    band[k].y0 = (int)((long long)h * k / bands);
    band[k].y1 = (int)((long long)h * (k + 1) / bands);
    band[k].max_index = *max_index;
    band[k].overrun = overrun;
    band[k].first_run = first_run;
    if (decode) {
      // Room for about the band's share of the file's runs (a run takes at least a byte).
      const int rows = band[k].y1 - band[k].y0;
      size_t want = (size_t)((double)length / 2 * rows / h) + (size_t)c->width + 16;
      band[k].pool = (bsb_rgbrl_st *)BSBBlockGet(sizeof(bsb_rgbrl_st) * want, &band[k].pool_bytes);
      if (!band[k].pool) rc = RC_NO_MEMORY;
      band[k].cap = band[k].pool_bytes / sizeof(bsb_rgbrl_st);
    }
  }
  if (rc == 0) auxRunBands(decode ? auxDecodeBand : auxCheckBand, band, sizeof band[0], bands);
  int fail_row = h, fail = 0, mx = *max_index;
  for (int k = 0; k < bands && rc == 0; k++) {
    if (band[k].rc) rc = band[k].rc;
    // Bands after a failing one do not count.
    if (fail || rc) break;
    if (band[k].max_index > mx) mx = band[k].max_index;
    if (band[k].fail) {
      fail_row = band[k].fail_row;
      fail = band[k].fail;
    }
  }
  if (decode) {
    for (int k = 0; k < bands; k++) {
      c->run_pool[k] = band[k].pool;
      c->run_pool_bytes[k] = band[k].pool_bytes;
    }
    for (int k = 0; k < bands && rc == 0; k++)
      for (int i = band[k].y0; i < band[k].y1 && i < fail_row; i++) c->rows[i] = band[k].pool + first_run[i];
  }
  free(first_run);
  if (rc != 0) {
    free(overrun);
    c->rows_loaded = 0;
    return rc;
  }
  for (int i = 0; i < fail_row; i++)
    if (overrun[i]) rc_log_output(RC_LOG_DEBUG, "BSB %s: line overrun\n", name);
  free(overrun);
  c->rows_loaded = fail_row;
  static const char *const what[] = {"", "invalid line index", "invalid line offset", "data is truncated",
                                     "invalid run length"};
  if (fail) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: %s\n", name, what[fail]);
    return -17;
  }
  *max_index = mx;
  return 0;
}

// Allocates the row arrays and the seek table of the chart's size. 0; -17 / -10 for a size the
// header checks would refuse; -9 out of memory.
static int auxAllocRows(bsb_chart_st *c) {
  const int w = c->width, h = c->height, depth = c->depth;
  if (w <= 0 || h <= 0 || depth < 1 || depth > 7) return RC_MALFORMED;
  if (w > BSB_MAX_SIDE || h > BSB_MAX_SIDE || (long long)w * h > BSB_MAX_PIXELS) return RC_TOO_LARGE;
  auxFreeRows(c);
  const int per_row = ((w - 1) >> BSB_SEEK_SHIFT) + 1;
  c->rows = (bsb_rgbrl_st **)calloc((size_t)h, sizeof(bsb_rgbrl_st *));
  c->row_runs = (int32_t *)calloc((size_t)h, sizeof(int32_t));
  c->seek = (bsb_seek_st *)BSBBlockGet(sizeof(bsb_seek_st) * (size_t)h * (size_t)per_row, &c->seek_bytes);
  if (!c->rows || !c->row_runs || !c->seek) {
    auxFreeRows(c);
    return RC_NO_MEMORY;
  }
  c->seek_per_row = per_row;
  return 0;
}

int BSBLoadData(area_info_st *cell, const uint8_t *data, size_t length, int *largest) {
  if (!cell || !cell->bsb || !data) return RC_BAD_ARGUMENT;
  bsb_chart_st *c = cell->bsb;
  int rc = auxAllocRows(c);
  if (rc != 0) return rc;
  int bands = BSBDrawThreads();
  if (bands > c->height / BSB_MIN_CHECK_ROWS) bands = c->height / BSB_MIN_CHECK_ROWS;
  if (bands > 1) {
    int max_index = 0;
    rc = auxRowsBands(c, data, length, &max_index, bands, true);
    if (rc == 0 && largest) *largest = max_index;
    return rc;
  }
  // Every row's runs go into one block, which grows as needed: a row holds at most w runs.
  const int h = c->height;
  size_t cap = length / 2 + (size_t)c->width + 16, used = 0;
  size_t *first_run = (size_t *)malloc(sizeof(size_t) * (size_t)h);
  size_t pool_bytes = 0;
  bsb_rgbrl_st *pool = (bsb_rgbrl_st *)BSBBlockGet(sizeof(bsb_rgbrl_st) * cap, &pool_bytes);
  if (pool) cap = pool_bytes / sizeof(bsb_rgbrl_st);
  if (!first_run || !pool) {
    free(first_run);
    BSBBlockPut(pool, pool_bytes);
    auxFreeRows(c);
    return RC_NO_MEMORY;
  }
  int max_index = 0;
  rc = auxScanRows(c, data, length, &max_index, &pool, &pool_bytes, &cap, &used, first_run);
  // The rows point into the block, which goes back for reuse when the rows are freed.
  c->run_pool[0] = pool;
  c->run_pool_bytes[0] = pool_bytes;
  for (int i = 0; i < c->rows_loaded; i++) c->rows[i] = pool + first_run[i];
  free(first_run);
  if (rc == 0 && largest) *largest = max_index;
  return rc;
}

// Checks every row of the file as BSBLoadData does and keeps the file (data, a block of
// data_bytes, always taken over) for decoding rows on first use. Its codes.
static int auxLoadLazy(bsb_chart_st *c, uint8_t *data, size_t data_bytes, size_t length, int *largest) {
  int rc = auxAllocRows(c);
  bsb_lazy_st *z = rc == 0 ? (bsb_lazy_st *)calloc(1, sizeof *z) : nullptr;
  if (rc == 0 && !z) rc = RC_NO_MEMORY;
  if (z && pthread_mutex_init(&z->lock, nullptr) != 0) {
    free(z);
    z = nullptr;
    rc = RC_NO_MEMORY;
  }
  if (rc != 0) {
    BSBBlockPut(data, data_bytes);
    return rc;
  }
  z->data = data;
  z->data_bytes = data_bytes;
  z->length = length;
  c->lazy = z;
  int max_index = 0, bands = BSBDrawThreads();
  if (bands > c->height / BSB_MIN_CHECK_ROWS) bands = c->height / BSB_MIN_CHECK_ROWS;
  if (bands > 1)
    rc = auxRowsBands(c, data, length, &max_index, bands, false);
  else
    rc = auxScanRows(c, data, length, &max_index, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc == 0 && largest) *largest = max_index;
  return rc;
}

// Decodes row y of a lazy load (checked at load) and publishes it. Rows decode outside the
// lock into room taken under it, so threads decode different rows at once; the first to publish
// a row wins (the room of a row decoded twice at once stays unused). Null out of memory.
static const bsb_rgbrl_st *auxDecodeLazy(const bsb_chart_st *c, int y) {
  bsb_lazy_st *z = c->lazy;
  const int n = c->row_runs[y], per_row = c->seek_per_row;
  bsb_seek_st sk[(BSB_MAX_SIDE >> BSB_SEEK_SHIFT) + 2];
  if (per_row > (int)(sizeof sk / sizeof sk[0])) return nullptr;
  pthread_mutex_lock(&z->lock);
  bsb_rgbrl_st *r = __atomic_load_n(&c->rows[y], __ATOMIC_RELAXED);
  bsb_rgbrl_st *runs = r ? nullptr : auxLazyRoom(z, (size_t)n);
  pthread_mutex_unlock(&z->lock);
  if (r || !runs) return r;
  uint64_t offset = auxBE32(z->data + z->index_at + 4 * (uint64_t)y);
  int got = 0, mx = 0;
  bool ok = auxDecodeRow<true>(z->data, z->length, offset, c->width, c->depth, runs, n, &got, &mx, nullptr, nullptr,
                               sk) == 0 &&
            got == n;
  pthread_mutex_lock(&z->lock);
  r = __atomic_load_n(&c->rows[y], __ATOMIC_RELAXED);
  if (!r && ok) {
    memcpy(c->seek + (size_t)y * (size_t)per_row, sk, sizeof(bsb_seek_st) * (size_t)per_row);
    r = runs;
    __atomic_store_n(&c->rows[y], r, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&z->lock);
  return r;
}

const bsb_rgbrl_st *BSBRowRuns(const bsb_chart_st *c, int y, int *count) {
  if (!c || !c->rows || y < 0 || y >= c->rows_loaded) return nullptr;
  const bsb_rgbrl_st *r = __atomic_load_n(&c->rows[y], __ATOMIC_ACQUIRE);
  if (!r && c->lazy) r = auxDecodeLazy(c, y);
  if (r && count) *count = c->row_runs[y];
  return r;
}

int BSBFetchRowIDX(int row, int first, int last, uint8_t *buffer, const bsb_chart_st *c) {
  if (!c || !buffer || !c->rows || row < 0 || row >= c->rows_loaded) return RC_BAD_ARGUMENT;
  if (first < 0) first = 0;
  if (last >= c->width) last = c->width - 1;
  int n = 0;
  const bsb_rgbrl_st *r = BSBRowRuns(c, row, &n);
  if (!r) return RC_NO_MEMORY;
  long x = 0;
  for (int i = 0; i < n && x <= last; i++) {
    long len = r[i].run & BSB_RUN_MASK;
    long a = x > first ? x : first, b = x + len - 1 < last ? x + len - 1 : last;
    if (a <= b) memset(buffer + a, r[i].index, (size_t)(b - a + 1));
    x += len;
  }
  return 0;
}

int BSBPackRow(const uint8_t *indices, bsb_rgbrl_st **runs, int *count, const bsb_chart_st *c) {
  if (!indices || !runs || !c || c->width <= 0) return RC_BAD_ARGUMENT;
  bsb_rgbrl_st *out = nullptr;
  int n = 0, cap = 0;
  for (int x = 0; x < c->width; x++) {
    if (n > 0 && out[n - 1].index == indices[x] && (out[n - 1].run & BSB_RUN_MASK) < BSB_RUN_MASK) {
      out[n - 1].run++;
      continue;
    }
    if (n == cap) {
      bsb_rgbrl_st *g = (bsb_rgbrl_st *)realloc(out, sizeof(bsb_rgbrl_st) * (size_t)(cap + 1024));
      if (!g) {
        free(out);
        return RC_NO_MEMORY;
      }
      memset(g + cap, 0, sizeof(bsb_rgbrl_st) * 1024);
      out = g;
      cap += 1024;
    }
    out[n].index = indices[x];
    out[n].run = 1;
    n++;
  }
  out[n - 1].run |= BSB_RUN_LAST;
  *runs = out;
  if (count) *count = n;
  return 0;
}

// ---- Loading ----

// Bytes of the file a thread reads at load, at least.
#define BSB_MIN_READ_BYTES ((size_t)1 << 20)

// One piece of a file read on a drawing thread: bytes at .. at + bytes - 1 into buf + at.
struct read_band_st {
  int fd;
  uint8_t *buf;
  size_t at, bytes;
  size_t got;  // bytes read before the end of the file or an error
};

static void auxReadBand(void *arg) {
  read_band_st *b = (read_band_st *)arg;
  b->got = 0;
  while (b->got < b->bytes) {
    ssize_t n = pread(b->fd, b->buf + b->at + b->got, b->bytes - b->got, (off_t)(b->at + b->got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    b->got += (size_t)n;
  }
}

// Reads the whole file into a reused block (*data, *block_size), given back with BSBBlockPut: a
// large file in pieces on up to BSBDrawThreads() threads (this one included), as copying from the
// system's file cache goes at the pace of one CPU.
static int auxReadFile(const char *path, uint8_t **data, size_t *block_size, size_t *length, uint64_t *mtime,
                       const char *name) {
  struct stat st;
  if (stat(path, &st) != 0) return RC_FILE;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RC_FILE;
  size_t size = (size_t)st.st_size;
  uint8_t *buf = (uint8_t *)BSBBlockGet(size ? size : 1, block_size);
  if (!buf) {
    close(fd);
    return RC_NO_MEMORY;
  }
  int bands = BSBDrawThreads();
  if ((size_t)bands > size / BSB_MIN_READ_BYTES) bands = (int)(size / BSB_MIN_READ_BYTES);
  if (bands > BSB_MAX_DRAW_THREADS) bands = BSB_MAX_DRAW_THREADS;
  if (bands < 1) bands = 1;
  read_band_st band[BSB_MAX_DRAW_THREADS];
  for (int k = 0; k < bands; k++) {
    const size_t a = size * (size_t)k / (size_t)bands, e = size * (size_t)(k + 1) / (size_t)bands;
    band[k] = {fd, buf, a, e - a, 0};
  }
  auxRunBands(auxReadBand, band, sizeof band[0], bands);
  close(fd);
  size_t got = 0;
  for (int k = 0; k < bands; k++) got += band[k].got;
  if (got != size) {
    BSBBlockPut(buf, *block_size);
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: error reading chart file\n", name);
    return RC_FILE;
  }
  *data = buf;
  *length = size;
  *mtime = (uint64_t)st.st_mtime;
  return 0;
}

// Whether a screen of the cell's view takes at least half of the chart's rows: the rows of
// tiles of the chart canvas (one more than fill it, as the view lays them out) in chart rows.
// Checking every row and then decoding most of them costs more than decoding all at once.
static int auxScreenTakesMostRows(const area_info_st *cell) {
  const bsb_chart_st *c = cell->bsb;
  const grid_st *g = cell->grid;
  const conf_st *conf = cell->conf;
  if (!c || !g || !conf || !(g->px_per_rad > 0) || g->tile_h <= 0 || conf->client_height <= 0) return 0;
  const trans_st *m = &c->merc2pix[0];
  double shrink = hypot(m->d, m->e) / g->px_per_rad;
  double view_rows = (double)((conf->client_height + g->tile_h - 1) / g->tile_h + 1) * g->tile_h;
  return isfinite(shrink) && shrink * view_rows >= c->height / 2.0;
}

// Decodes the rows, re-projects the chart and writes the copy into the converted-chart folder;
// the cell then points at the copy.
static int auxReproject(area_info_st *cell, const uint8_t *data, size_t length, cell_status_fn fn,
                        cell_status_st *status) {
  bsb_chart_st *c = cell->bsb;
  const char *name = auxName(c);
  if ((long long)c->width * c->height > BSB_MAX_REPROJECT_PIXELS) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: too large to re-project\n", name);
    return RC_TOO_LARGE;
  }
  int largest = 0;
  int rc = BSBLoadData(cell, data, length, &largest);
  if (rc != 0) return rc;
  char *file = nullptr;
  rc = BSBConvertedPath(cell->conf, cell->name, &file);
  if (rc != 0) return rc;
  bsb_chart_st *out = nullptr;
  rc = BSBReproject(c, &out, fn, status);
  if (rc == 0) {
    rc_log_output(RC_LOG_DEBUG, "BSB %s: re-projection complete, will save\n", name);
    rc = BSBCellSave(out, file);
  }
  if (out) {
    BSBFree(out);
    free(out);
  }
  if (rc == 0) {
    free(cell->conv_path);
    cell->conv_path = file;
    file = nullptr;
    cell->flags |= CELL_CONVERTED;
  }
  free(file);
  return rc;
}

int BSBCellLoad2(const char *path, area_info_st *cell, int load_flags, cell_status_fn status_fn,
                 cell_status_st *status) {
  if ((status_fn && !status) || !path || !cell || !cell->db) return RC_BAD_ARGUMENT;
  if (cell->bsb) return RC_EXISTS;
  if (status) {
    status->path = path;
    status->name = cell->name;
  }
  bsb_chart_st *c = (bsb_chart_st *)calloc(1, sizeof *c);
  if (!c) return RC_NO_MEMORY;
  cell->bsb = c;
  if (load_flags & BSB_LOAD_ADD) {
    if (!cell->path) cell->path = misc_strdup(path);
    if (!cell->name[0]) BSBCellPath2Name(path, nullptr, cell->name, 16);
  }
  c->name = cell->name;
  c->width = c->height = c->depth = c->version = -1;
  c->parts = 1;

  const char *file = path;
  if ((load_flags & BSB_LOAD_SHOW) && !(load_flags & BSB_LOAD_ADD) && (cell->flags & CELL_CONVERTED)) {
    if (!cell->conv_path) return RC_FILE;
    file = cell->conv_path;
  }
  uint8_t *data = nullptr;
  size_t length = 0;
  uint64_t mtime = 0;
  char *header = nullptr;
  size_t header_length = 0;
  char **records = nullptr;
  int count = 0;
  size_t data_bytes = 0;
  int rc = auxReadFile(file, &data, &data_bytes, &length, &mtime, c->name);
  if (rc == 0) rc = BSBLoadHeaders(cell, data, length, &header, &header_length, load_flags);
  if (rc == 0) {
    records = BSBParseHeaders(header, &count);
    rc = !records ? -9 : (count == 0 ? -17 : 0);
  }
  if (rc == 0) rc = BSBProcessHeaders(cell, records, count, load_flags);
  if (rc == 0) rc = auxBSBCheckHeaders(c);
  if (rc == 0) {
    auxBSBCheckMeridian(c);
    cell->scale = c->scale;
    cell->flags |= CELL_TYPE_BSB;
    rc = BSBCalcEnv(c);
    if (rc == 0) {
      if (load_flags & (BSB_LOAD_ADD | BSB_LOAD_REPROJECT)) cell->file_time = mtime;
    } else if (rc == -50 && (load_flags & (BSB_LOAD_ADD | BSB_LOAD_REPROJECT))) {
      cell->file_time = mtime;
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "BSB %s: will re-project chart\n", c->name);
      rc = auxReproject(cell, data, length, status_fn, status);
    } else if (rc == -50) {
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "BSB %s: need to re-project\n", c->name);
    } else if (rc != -9) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: unable to georeference\n", c->name);
      rc = -17;
    }
  }
  if (rc == 0 && (load_flags & BSB_LOAD_ADD)) {
    gt_envelope_st *envs = (gt_envelope_st *)calloc((size_t)c->parts, sizeof(gt_envelope_st));
    if (!envs) {
      rc = -9;
    } else {
      cell->env = {0, 0, 0, 0};
      for (int k = 0; k < c->parts; k++) {
        const gt_envelope_st *b = &c->part_box[k];
        envs[k].minx = b->minx * NAV_RAD2DEG;
        envs[k].maxx = b->maxx * NAV_RAD2DEG;
        envs[k].miny = asin(tanh(b->miny)) * NAV_RAD2DEG;
        envs[k].maxy = asin(tanh(b->maxy)) * NAV_RAD2DEG;
      }
      free(cell->envs);
      cell->envs = envs;
      cell->env_count = c->parts;
      cell->env = envs[0];
      // A file cut short keeps its header: the chart is indexed, marked as damaged.
      if (!(cell->flags & CELL_CONVERTED) && auxFirstBadRow(c, data, length) < c->height) {
        rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "BSB %s: data is truncated\n", c->name);
        cell->flags |= CELL_DAMAGED;
      }
    }
  } else if (rc == 0 && (load_flags & BSB_LOAD_SHOW)) {
    int largest = 0;
    if ((load_flags & BSB_LOAD_LAZY) && auxScreenTakesMostRows(cell))
      load_flags &= ~BSB_LOAD_LAZY;
    if (load_flags & BSB_LOAD_LAZY) {
      rc = auxLoadLazy(c, data, data_bytes, length, &largest);
      data = nullptr;  // kept by the chart
    } else {
      rc = BSBLoadData(cell, data, length, &largest);
    }
    if (rc == 0) rc = BSBResizePalettes(c, largest);
    if (rc == 0) rc = BSBMakeNightPalette(c);
    if (rc == 0) rc = BSBSetRows(c, cell->conf, 1);
  }
  BSBBlockPut(data, data_bytes);
  free(header);
  if (records) misc_freestrlist(records);
  return rc;
}

int BSBCellGetCover(area_info_st *cell) {
  if (!cell || !cell->bsb) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_COVER_KNOWN) return RC_EXISTS;
  bsb_chart_st *c = cell->bsb;
  GTPolygonFree(&cell->cover);
  for (int k = 0; k < c->parts && k < 2; k++) {
    int rc = GTPolygonAddRing(&cell->cover, &c->part_poly[k], 0, 0);
    if (rc != 0) {
      GTPolygonFree(&cell->cover);
      return rc;
    }
  }
  cell->flags |= CELL_COVER_KNOWN;
  return 0;
}

// ---- Drawing ----

int BSBGridTransform(bsb_chart_st *c, grid_st *grid, conf_st *conf) {
  if (!c || !grid) return RC_BAD_ARGUMENT;
  if (conf && c->pal_mode != conf->palette_index) BSBSetRows(c, conf, 0);
  trans_st t;
  S57Grid2Transform(grid, &t);
  for (int k = 0; k < c->parts && k < 2; k++) {
    const gt_line_st *src = &c->part_poly[k];
    gt_line_st *dst = &c->view_poly[k];
    if (src->count <= 0) continue;
    if (dst->count != src->count || !dst->points) {
      gt_xy_st *pts = (gt_xy_st *)malloc(sizeof(gt_xy_st) * (size_t)src->count);
      if (!pts) return RC_NO_MEMORY;
      GTLineFree(dst);
      dst->points = pts;
      dst->count = src->count;
    }
    for (int i = 0; i < src->count; i++) {
      dst->points[i] = src->points[i];
      TransApplyPoint(&t, &dst->points[i]);
    }
    GTLineSetEnvelope(dst);
  }
  return 0;
}

// The run of row y holding column x0, found through the seek table when there is one, and the
// column where that run starts (*run_x). The row's run count when no run holds it.
static inline int auxSeek(const bsb_chart_st *c, int y, const bsb_rgbrl_st *r, int n, int x0, int *run_x) {
  int i = 0, x = 0;
  if (c->seek && x0 >= 0) {
    int b = x0 >> BSB_SEEK_SHIFT;
    if (b >= c->seek_per_row) b = c->seek_per_row - 1;
    const bsb_seek_st *sk = &c->seek[(size_t)y * (size_t)c->seek_per_row + (size_t)b];
    i = sk->run;
    x = sk->x;
  }
  while (i < n) {
    int len = r[i].run & BSB_RUN_MASK;
    if (x + len > x0) break;
    x += len;
    i++;
  }
  *run_x = x;
  return i;
}

static inline uint32_t auxColour(const bsb_palette_st *pal, unsigned index) {
  return (int)index < pal->capacity ? pal->entries[index] : 0;
}

// Expands rows wy0 .. wy0 + wh - 1, columns wx0 .. wx0 + ww - 1 of the chart into dst (rows of
// stride words) as palette colours of the chosen slot; undecoded rows stay as they are, or are
// cleared to 0 when clear is set.
static void auxExpand(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, uint32_t *dst, size_t stride,
                      int clear) {
  const bsb_palette_st *pal = &c->pal[c->pal_sel];
  const int wx1 = wx0 + ww;
  for (int y = wy0; y < wy0 + wh; y++) {
    uint32_t *out = dst + (size_t)(y - wy0) * stride - wx0;
    int n = 0;
    const bsb_rgbrl_st *r = y < c->rows_loaded ? BSBRowRuns(c, y, &n) : nullptr;
    if (!r) {
      if (clear) memset(out + wx0, 0, sizeof(uint32_t) * (size_t)ww);
      continue;
    }
    int x;
    for (int i = auxSeek(c, y, r, n, wx0, &x); i < n && x < wx1; i++) {
      int len = r[i].run & BSB_RUN_MASK;
      int a = x > wx0 ? x : wx0, b = x + len < wx1 ? x + len : wx1;
      if (a < b) {
        uint32_t colour = auxColour(pal, r[i].index);
        for (int p = a; p < b; p++) out[p] = colour;
      }
      x += len;
    }
  }
}

// ---- Shrinking ----

static int g_draw_threads;  // 0: chosen from the CPUs this process may use

int BSBSetDrawThreads(int n) {
  if (n < 0 || n > BSB_MAX_DRAW_THREADS) return RC_BAD_ARGUMENT;
  __atomic_store_n(&g_draw_threads, n, __ATOMIC_RELAXED);
  return 0;
}

int BSBDrawThreads(void) {
  int n = __atomic_load_n(&g_draw_threads, __ATOMIC_RELAXED);
  if (n > 0) return n;
  cpu_set_t set;
  CPU_ZERO(&set);
  n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  if (n < 1) n = 1;
  return n < BSB_DEFAULT_DRAW_THREADS ? n : BSB_DEFAULT_DRAW_THREADS;
}

// What the bands of one shrinking share: the window, the weights, and per output column its
// first and last chart column, the prefix sums of its weights and their total.
struct shrink_st {
  const bsb_chart_st *c;
  int wx0, wy0, iw;
  uint32_t *out;
  size_t stride;
  const wset_st *wv, *wh;
  const uint32_t *pre, *wsum;
  const int *col_a, *col_b;
  const uint32_t *colours;  // per colour index: B, G, R, 0 (0 beyond the palette)
  // The vector filter of the colour changes (auxFilterRowEdges), when edges is set: chart
  // columns pa .. pe - 1 feed the columns; a colour change at chart column q (pa < q < pe) weighs
  // on at most `reach` columns from first_col[q - pa] on, through suffix[16 x + q - col_a[x]]
  // (clamped to 15, which is 0). Columns iw .. iw + room - 1 (room = reach + 1, for pairs of
  // columns) are room that the filter writes.
  bool edges;
  int pa, pe, reach, room;
  const int32_t *first_col;  // pe - pa entries
  const int32_t *first_at;   // per chart column q of pa .. pe, the first column whose taps start at q or later
  const int32_t *suffix;     // 16 per column and room column: the weights from tap d on, for 0 < d < taps
  const int *col_a_room;     // col_a and, for the room columns, a column far right of every chart column
  const uint32_t *wsum4;     // per column its weight total, four times
};

// One chart row k of the window filtered across: four words (B, G, R, 0) for every output column.
// A run covering all of a column's taps weighs its colour by their sum.
static void auxFilterRow(const shrink_st *j, int k, uint32_t *hs) {
  const bsb_chart_st *c = j->c;
  const int iw = j->iw, ht = j->wh->taps;
  const int *col_a = j->col_a, *col_b = j->col_b;
  const int y = j->wy0 + k;
  int n = 0;
  const bsb_rgbrl_st *r = y < c->height ? BSBRowRuns(c, y, &n) : nullptr;
  if (!r) {
    memset(hs, 0, sizeof(uint32_t) * 4 * (size_t)iw);
    return;
  }
  const bsb_palette_st *pal = &c->pal[c->pal_sel];
  int rx = 0, i = auxSeek(c, y, r, n, col_a[0], &rx), x = 0;
  while (x < iw) {
    const int a = col_a[x];
    if (a < rx) i = auxSeek(c, y, r, n, a, &rx);
    while (i < n && rx + (int)(r[i].run & BSB_RUN_MASK) <= a) rx += r[i++].run & BSB_RUN_MASK;
    if (i >= n) {
      memset(hs + 4 * (size_t)x, 0, 4 * sizeof(uint32_t));
      x++;
      continue;
    }
    int end = rx + (int)(r[i].run & BSB_RUN_MASK);
    const uint32_t e = auxColour(pal, r[i].index), er = (e >> 16) & 0xff, eg = (e >> 8) & 0xff, eb = e & 0xff;
    // Every output column whose taps all lie in this run.
    while (x < iw && col_b[x] < end && col_a[x] >= rx) {
      const uint32_t ws = j->wsum[x];
      uint32_t *h = hs + 4 * (size_t)x;
      h[0] = ws * eb;
      h[1] = ws * eg;
      h[2] = ws * er;
      h[3] = 0;
      x++;
    }
    if (x >= iw || col_a[x] < rx || col_a[x] >= end) continue;
    // Column x starts in this run and ends in a later one: the weight of each piece.
    const int b = col_b[x];
    const uint32_t *p = j->pre + (size_t)x * (ht + 1);
    const int first = col_a[x];
    uint32_t sr = 0, sg = 0, sb = 0;
    int from = first, jr = i;
    while (from <= b && jr < n) {
      int to = end - 1 < b ? end - 1 : b;
      uint32_t ej = auxColour(pal, r[jr].index), ws = p[to - first + 1] - p[from - first];
      sr += ws * ((ej >> 16) & 0xff);
      sg += ws * ((ej >> 8) & 0xff);
      sb += ws * (ej & 0xff);
      from = end;
      if (++jr < n) end += r[jr].run & BSB_RUN_MASK;
    }
    uint32_t *h = hs + 4 * (size_t)x;
    h[0] = sb;
    h[1] = sg;
    h[2] = sr;
    h[3] = 0;
    x++;
  }
}

#ifdef BSB_SSE2
// The vector filter of one chart row k (AVX2): with C(j) the colour of chart column j (B, G, R, 0
// in lanes) and a and n a column's first chart column and tap count, the column's sums
//   sum over t < n of w[t] C(a + t) = wsum C(a) + sum over 0 < d < n of suffix[d] (C(a + d) - C(a + d - 1)),
// where suffix[d] is the sum of w[t] over t >= d. C changes only where a run starts, so a row
// costs one term per column and, per run start inside the window, one term for each of the few
// columns whose taps cover it. Every product and the sums are the exact integers of the
// resampler (taken modulo 2^32 on the way, the result fits), so the words are the same. The
// colour index at each column's first tap goes to ib (iw + 64 bytes).
__attribute__((target("avx2"))) static void auxFilterRowEdges(const shrink_st *j, int k, uint32_t *hs, uint8_t *ib) {
  const bsb_chart_st *c = j->c;
  const int iw = j->iw, pa = j->pa, pe = j->pe, reach = j->reach, room = j->room;
  __m128i *h = (__m128i *)hs;
  const int y = j->wy0 + k;
  int n = 0;
  const bsb_rgbrl_st *r = y < c->height ? BSBRowRuns(c, y, &n) : nullptr;
  int rx = 0, i0 = r ? auxSeek(c, y, r, n, pa, &rx) : 0;
  if (!r || i0 >= n) {
    memset(hs, 0, sizeof(uint32_t) * 4 * (size_t)(iw + room));
    return;
  }
  // The colour index at every column's first tap: a run covers the columns from the first one
  // starting in it to the first one starting after it. One store of 32 columns, and more only
  // for a run of more columns, so the loop rarely turns; a run's stores past its columns are
  // overwritten by the runs after it (the last one's fall into the room after the columns).
  const int32_t *first_at = j->first_at;
  int x = rx;
  for (int i = i0; i < n && x < pe; i++) {
    const int len = r[i].run & BSB_RUN_MASK;
    const int from = first_at[(x > pa ? x : pa) - pa], to = first_at[(x + len < pe ? x + len : pe) - pa];
    const __m256i v = _mm256_set1_epi8((char)r[i].index);
    _mm256_storeu_si256((__m256i *)(ib + from), v);
    for (int q = from + 32; q < to; q += 32) _mm256_storeu_si256((__m256i *)(ib + q), v);
    x += len;
  }
  // Each column's colour at its first tap, weighed by all its taps: two columns at a time.
  const __m128i *colours = (const __m128i *)j->colours, *wsum4 = (const __m128i *)j->wsum4;
  const int *col_a = j->col_a_room;
  int cx = 0;
  for (; cx + 2 <= iw; cx += 2) {
    const __m256i e = _mm256_setr_m128i(_mm_loadu_si128(colours + ib[cx]), _mm_loadu_si128(colours + ib[cx + 1]));
    _mm256_storeu_si256((__m256i *)(h + cx), _mm256_madd_epi16(e, _mm256_loadu_si256((const __m256i *)(wsum4 + cx))));
  }
  if (cx < iw) _mm_storeu_si128(h + cx, _mm_madd_epi16(_mm_loadu_si128(colours + ib[cx]), _mm_loadu_si128(wsum4 + cx)));
  for (cx = iw; cx < iw + room; cx++) _mm_storeu_si128(h + cx, _mm_setzero_si128());
  // Each colour change inside the window: the difference (channels of -255 .. 255, whose low 16
  // bits the multiply-add takes as signed, the weight's high half being 0) times the suffix
  // weight of every column it falls in, two columns at a time (the second of the last pair may be
  // one it does not fall in: weight 0).
  const int32_t *suffix = j->suffix, *first_col = j->first_col;
  unsigned prev = r[i0].index;
  x = rx + (r[i0].run & BSB_RUN_MASK);
  for (int i = i0 + 1; i < n && x < pe; x += r[i].run & BSB_RUN_MASK, i++) {
    const unsigned idx = r[i].index;
    if (idx == prev) continue;
    const __m128i d = _mm_sub_epi32(_mm_loadu_si128(colours + idx), _mm_loadu_si128(colours + prev));
    const __m256i d2 = _mm256_broadcastsi128_si256(d);
    prev = idx;
    const int f = first_col[x - pa];
    for (int t = 0; t < reach; t += 2) {
      const int c0 = f + t;
      unsigned t0 = (unsigned)(x - col_a[c0]), t1 = (unsigned)(x - col_a[c0 + 1]);
      t0 = t0 < 15 ? t0 : 15;
      t1 = t1 < 15 ? t1 : 15;
      const __m256i w = _mm256_setr_m128i(_mm_set1_epi32(suffix[16 * (size_t)c0 + t0]),
                                          _mm_set1_epi32(suffix[16 * (size_t)c0 + 16 + t1]));
      __m256i *hp = (__m256i *)(h + c0);
      _mm256_storeu_si256(hp, _mm256_add_epi32(_mm256_loadu_si256(hp), _mm256_madd_epi16(d2, w)));
    }
  }
}
#endif

// Output rows d0 .. d1 - 1: every chart row their vertical weights name is filtered across once
// into a slot, and each output row sums its slots. 0; -9 out of memory.
static int auxShrinkRows(const shrink_st *j, int d0, int d1) {
  const wset_st *wv = j->wv;
  const int vt = wv->taps;
  const size_t n4 = 4 * (size_t)(j->iw + (j->edges ? j->room : 0));
  const size_t ib_bytes = j->edges ? (size_t)j->iw + 64 : 0;
  size_t cache_bytes = 0;
  uint32_t *cache = (uint32_t *)BSBBlockGet(sizeof(uint32_t) * n4 * (size_t)vt + ib_bytes, &cache_bytes);
  if (!cache) return RC_NO_MEMORY;
  uint8_t *ib = (uint8_t *)(cache + n4 * (size_t)vt);
  int slot_row[WSET_MAX_TAPS];
  for (int k = 0; k < vt; k++) slot_row[k] = -1;
  const uint32_t *rows[WSET_MAX_TAPS];
  uint32_t ws[WSET_MAX_TAPS];
  for (int d = d0; d < d1; d++) {
    const wset_range_st *ry = &wv->ranges[d];
    const int32_t *wy = wv->weights + (size_t)d * vt;
    int taps = 0;
    for (uint32_t k = ry->first; k <= ry->last; k++) {
      uint32_t w = (uint32_t)wy[k - ry->first];
      if (w == 0) continue;
      // A row's taps never span more rows than there are slots, so its rows never share one.
      int slot = (int)(k % (uint32_t)vt);
      uint32_t *hs = cache + (size_t)slot * n4;
      if (slot_row[slot] != (int)k) {
#ifdef BSB_SSE2
        if (j->edges)
          auxFilterRowEdges(j, (int)k, hs, ib);
        else
#endif
          auxFilterRow(j, (int)k, hs);
        slot_row[slot] = (int)k;
      }
      rows[taps] = hs;
      ws[taps++] = w;
    }
    bscale_vsum4(rows, ws, taps, j->iw, j->out + (size_t)d * j->stride);
  }
  BSBBlockPut(cache, cache_bytes);
  return 0;
}

struct shrink_band_st {
  const shrink_st *job;
  int d0, d1, rc;
};

static void auxShrinkBand(void *arg) {
  shrink_band_st *b = (shrink_band_st *)arg;
  b->rc = auxShrinkRows(b->job, b->d0, b->d1);
}

#ifdef BSB_SSE2
// The tables of the vector filter of colour changes (see shrink_st), in one block (*block of
// *block_bytes). Leaves j->edges 0 when the columns' first chart columns do not grow left to
// right; -9 out of memory.
static int auxEdgeTables(shrink_st *j, const wset_st *whz, void **block, size_t *block_bytes) {
  const int iw = j->iw, ht = whz->taps;
  const int *col_a = j->col_a, *col_b = j->col_b;
  j->edges = false;
  for (int x = 1; x < iw; x++)
    if (col_a[x] < col_a[x - 1]) return 0;
  int pe = col_b[0] + 1;
  for (int x = 1; x < iw; x++) pe = col_b[x] + 1 > pe ? col_b[x] + 1 : pe;
  const int pa = col_a[0], span = pe - pa;
  // For every chart column q, the first column whose range reaches it (the first whose largest
  // last column so far does) and the first column starting at or after it; the most columns
  // between the two is the reach of a colour change.
  int32_t *first_col = (int32_t *)malloc(sizeof(int32_t) * (2 * (size_t)span + 1));
  if (!first_col) return RC_NO_MEMORY;
  int32_t *first_at = first_col + span;
  int reach = 1, fx = 0, ax = 0, top = col_b[0];
  for (int q = pa; q <= pe; q++) {
    while (ax < iw && col_a[ax] < q) ax++;
    first_at[q - pa] = ax;
    if (q == pe) break;
    while (top < q) top = col_b[++fx] > top ? col_b[fx] : top;
    first_col[q - pa] = fx;
    if (ax - fx > reach) reach = ax - fx;
  }
  const size_t cols = (size_t)iw + (size_t)reach + 1;
  const size_t suffix_words = 16 * cols, wsum_words = 4 * (size_t)iw, col_words = cols;
  const size_t bytes = sizeof(int32_t) * (suffix_words + wsum_words + col_words);
  uint8_t *b = (uint8_t *)BSBBlockGet(bytes, block_bytes);
  if (!b) {
    free(first_col);
    return RC_NO_MEMORY;
  }
  int32_t *suffix = (int32_t *)b;
  uint32_t *wsum4 = (uint32_t *)(suffix + suffix_words);
  int *col_room = (int *)(wsum4 + wsum_words);
  memset(suffix, 0, sizeof(int32_t) * suffix_words);
  for (int x = 0; x < iw; x++) {
    const int32_t *wx = whz->weights + (size_t)x * ht;
    const int taps = col_b[x] - col_a[x] + 1;
    int32_t sum = 0;
    for (int t = taps - 1; t >= 1; t--) {
      sum += wx[t];
      suffix[16 * (size_t)x + t] = sum;
    }
    for (int l = 0; l < 4; l++) wsum4[4 * (size_t)x + l] = j->wsum[x];
    col_room[x] = col_a[x];
  }
  // Room columns: every colour change lies left of them, so their taps are past the table (0).
  for (size_t x = (size_t)iw; x < cols; x++) col_room[x] = INT32_MAX / 2;
  j->pa = pa;
  j->pe = pe;
  j->reach = reach;
  j->room = reach + 1;
  j->first_col = first_col;
  j->first_at = first_at;
  j->suffix = suffix;
  j->wsum4 = wsum4;
  j->col_a_room = col_room;
  j->edges = true;
  *block = b;
  return 0;
}
#endif

// Shrinks the window as bscale_bl_bsb shrinks its expansion, straight from the runs, in bands of
// output rows on up to BSBDrawThreads() threads (this one included); returns when all are done.
// The integer sums are the resampler's, only in another order, so the words are the same.
static int auxShrink(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy, uint32_t *out,
                     int iw, int ih, size_t stride) {
  bscale_st work;
  memset(&work, 0, sizeof work);
  work.filter = filter_bilinear_bsb;
  work.support = 1.0;
  int rc = wset_calc(&work, 0, wh, ih, 1 / sy);
  if (rc == 0) rc = wset_calc(&work, 1, ww, iw, 1 / sx);
  const wset_st *whz = &work.wh;
  const int ht = whz->taps;
  uint32_t *pre = nullptr, *wsum = nullptr;
  int *col_a = nullptr;
  size_t pre_bytes = 0, edge_bytes = 0;
  void *edge_block = nullptr;
  shrink_st job;
  memset(&job, 0, sizeof job);
  if (rc == 0) {
    pre = (uint32_t *)BSBBlockGet(sizeof(uint32_t) * (size_t)iw * (size_t)(ht + 1), &pre_bytes);
    col_a = (int *)malloc(sizeof(int) * 2 * (size_t)iw);
    wsum = (uint32_t *)malloc(sizeof(uint32_t) * (size_t)iw);
    if (!pre || !col_a || !wsum) rc = RC_NO_MEMORY;
  }
  uint32_t colours[256 * 4];
  if (rc == 0) {
    int *col_b = col_a + iw;
    for (int x = 0; x < iw; x++) {
      uint32_t *p = pre + (size_t)x * (ht + 1);
      const int32_t *wx = whz->weights + (size_t)x * ht;
      p[0] = 0;
      for (int k = 0; k < ht; k++) p[k + 1] = p[k] + (uint32_t)wx[k];
      col_a[x] = wx0 + (int)whz->ranges[x].first;
      col_b[x] = wx0 + (int)whz->ranges[x].last;
      wsum[x] = p[whz->ranges[x].last - whz->ranges[x].first + 1];
    }
    const bsb_palette_st *pal = &c->pal[c->pal_sel];
    for (int k = 0; k < 256; k++) {
      uint32_t e = auxColour(pal, (unsigned)k);
      colours[4 * k] = e & 0xff;
      colours[4 * k + 1] = (e >> 8) & 0xff;
      colours[4 * k + 2] = (e >> 16) & 0xff;
      colours[4 * k + 3] = 0;
    }
    job.c = c;
    job.wx0 = wx0;
    job.wy0 = wy0;
    job.iw = iw;
    job.out = out;
    job.stride = stride;
    job.wv = &work.wv;
    job.wh = whz;
    job.pre = pre;
    job.wsum = wsum;
    job.col_a = col_a;
    job.col_b = col_b;
    job.colours = colours;
#ifdef BSB_SSE2
    // The vector filter goes with the resampler's vector kernel; the portable one with its own.
    if (bscale_kernel() == BSCALE_KERNEL_AVX2) rc = auxEdgeTables(&job, whz, &edge_block, &edge_bytes);
#endif
  }
  if (rc == 0) {
    // Bands of at least BSB_MIN_BAND_ROWS output rows; each band filters the few chart rows it
    // shares with the next one again.
    int bands = BSBDrawThreads();
    if (bands > ih / BSB_MIN_BAND_ROWS) bands = ih / BSB_MIN_BAND_ROWS;
    if (bands < 1) bands = 1;
    shrink_band_st band[BSB_MAX_DRAW_THREADS];
    for (int k = 0; k < bands; k++)
      band[k] = {&job, (int)((long long)ih * k / bands), (int)((long long)ih * (k + 1) / bands), 0};
    auxRunBands(auxShrinkBand, band, sizeof band[0], bands);
    for (int k = 0; k < bands && rc == 0; k++) rc = band[k].rc;
  }
  free((void *)job.first_col);
  BSBBlockPut(edge_block, edge_bytes);
  BSBBlockPut(pre, pre_bytes);
  free(col_a);
  free(wsum);
  wset_free(&work, 0);
  wset_free(&work, 1);
  return rc;
}

// Rows of a picture at scale 1 that a thread expands, at least: a row costs about as much as
// writing its words (and decoding it after a lazy load), far less than handing a band to a worker.
#define BSB_MIN_EXPAND_ROWS 128

struct expand_band_st {
  const bsb_chart_st *c;
  int wx0, wy0, ww, wh;
  uint32_t *dst;
  size_t stride;
  int clear;
};

static void auxExpandBand(void *arg) {
  const expand_band_st *b = (const expand_band_st *)arg;
  auxExpand(b->c, b->wx0, b->wy0, b->ww, b->wh, b->dst, b->stride, b->clear);
}

// auxExpand in bands of rows on up to BSBDrawThreads() threads (this one included); rows of a
// lazy load are decoded by the band that draws them. Returns when all are done.
static void auxExpandBands(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, uint32_t *dst, size_t stride,
                           int clear) {
  int bands = BSBDrawThreads();
  if (bands > wh / BSB_MIN_EXPAND_ROWS) bands = wh / BSB_MIN_EXPAND_ROWS;
  if (bands <= 1) {
    auxExpand(c, wx0, wy0, ww, wh, dst, stride, clear);
    return;
  }
  expand_band_st band[BSB_MAX_DRAW_THREADS];
  for (int k = 0; k < bands; k++) {
    const int y0 = (int)((long long)wh * k / bands), y1 = (int)((long long)wh * (k + 1) / bands);
    band[k] = {c, wx0, wy0 + y0, ww, y1 - y0, dst + (size_t)y0 * stride, stride, clear};
  }
  auxRunBands(auxExpandBand, band, sizeof band[0], bands);
}

// BSBDrawWindow; with clear, words of undecoded rows are cleared rather than left.
static int auxDrawWindow(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy, uint32_t *out,
                         int iw, int ih, size_t stride, int clear) {
  if (!c || !out || !c->rows || ww <= 0 || wh <= 0 || iw <= 0 || ih <= 0 || (size_t)iw > stride) return RC_BAD_ARGUMENT;
  if (wx0 < 0 || wy0 < 0 || wx0 > c->width - ww || wy0 > c->height - wh) return RC_BAD_ARGUMENT;
  if (c->pal_sel < 0 || c->pal_sel > 3) return RC_BAD_ARGUMENT;
  if (sx == 1 && sy == 1) {
    if (iw != ww || ih != wh) return RC_BAD_ARGUMENT;
    auxExpandBands(c, wx0, wy0, ww, wh, out, stride, clear);
    return 0;
  }
  if (!(sx > 0) || !(sy > 0)) return RC_BAD_ARGUMENT;
  return auxShrink(c, wx0, wy0, ww, wh, sx, sy, out, iw, ih, stride);
}

int BSBDrawWindow(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy, uint32_t *out,
                  int iw, int ih, size_t stride) {
  return auxDrawWindow(c, wx0, wy0, ww, wh, sx, sy, out, iw, ih, stride, 0);
}

int BSBPatternFilter(const trans_st *t, int shrunk_aligned) {
  if (shrunk_aligned) return CAIRO_FILTER_FAST;
  // Without rotation, at scale 1 (within 1%) or enlarging up to twice, there is nothing to smooth
  // away: bilinear sampling looks as the sharp kernel does, at a fraction of its cost.
  const double eps = 1e-9;
  if (!t || !(fabs(t->b) <= eps && fabs(t->d) <= eps)) return CAIRO_FILTER_BEST;
  const double ax = fabs(t->a), ay = fabs(t->e);
  if (ax >= 0.5 && ay >= 0.5 && ax <= 1.01 && ay <= 1.01) return CAIRO_FILTER_GOOD;
  return CAIRO_FILTER_BEST;
}

// Fills the ring (tile user space: x, -y of the grid plane) with the pattern through cx.
static void auxFillRing(cairo_t *cx, cairo_pattern_t *pattern, const gt_xy_st *pts, int npts) {
  cairo_set_operator(cx, CAIRO_OPERATOR_OVER);
  cairo_new_path(cx);
  for (int j = 0; j < npts; j++) {
    if (j == 0)
      cairo_move_to(cx, pts[j].x, -pts[j].y);
    else
      cairo_line_to(cx, pts[j].x, -pts[j].y);
  }
  cairo_close_path(cx);
  cairo_set_source(cx, pattern);
  cairo_fill(cx);
}

// Tile rows a thread paints a chart picture onto, at least.
#define BSB_MIN_FILL_ROWS 64

// One band of a tile that a chart picture is painted onto: the rows y0 .. y1 - 1 and, when
// y2 < y3, also y2 .. y3 - 1. Each band wraps the tile's and the picture's pixels in surfaces of
// its own (cairo objects are not shared between threads), with the tile's device offset and the
// same pattern matrix and filter, and writes only its rows. cairo rounds the picture's matrix
// around the middle of the rows it paints, so every band lies around the tile's middle row: two
// blocks of rows at the same distance above and below it, or one block around it. Each pixel is
// then sampled as when the whole tile is painted at once.
struct fill_band_st {
  unsigned char *dst;  // the tile's pixels
  int dw, dh, dstride;
  double ox, oy;  // the tile's device offset
  unsigned char *src;  // the picture's pixels
  int sw, sh, sstride;
  cairo_matrix_t cm;
  cairo_filter_t filter;
  const gt_xy_st *pts;
  int npts;
  int y0, y1, y2, y3;  // device rows of the band
};

static void auxFillBand(void *arg) {
  const fill_band_st *b = (const fill_band_st *)arg;
  cairo_surface_t *dst = cairo_image_surface_create_for_data(b->dst, CAIRO_FORMAT_ARGB32, b->dw, b->dh, b->dstride);
  cairo_surface_t *src = cairo_image_surface_create_for_data(b->src, CAIRO_FORMAT_ARGB32, b->sw, b->sh, b->sstride);
  cairo_surface_set_device_offset(dst, b->ox, b->oy);
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(src);
  cairo_pattern_set_matrix(pattern, &b->cm);
  cairo_pattern_set_filter(pattern, b->filter);
  cairo_t *cx = cairo_create(dst);
  cairo_rectangle(cx, -b->ox, b->y0 - b->oy, b->dw, b->y1 - b->y0);
  if (b->y2 < b->y3) cairo_rectangle(cx, -b->ox, b->y2 - b->oy, b->dw, b->y3 - b->y2);
  cairo_clip(cx);
  auxFillRing(cx, pattern, b->pts, b->npts);
  cairo_destroy(cx);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
}

// Whether the ring (tile user space) covers every pixel of a w x h surface whole: in device
// space (moved by the device offset) it is a rectangle with sides along the axes, around the
// surface. Only then do bands paint what painting at once does: cairo smooths the ring's edges
// within a pixel otherwise when a band clips them.
static bool auxRingCovers(const gt_xy_st *pts, int npts, double ox, double oy, int w, int h) {
  if (npts < 4) return false;
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (int j = 0; j < npts; j++) {
    lx = fmin(lx, pts[j].x + ox);
    hx = fmax(hx, pts[j].x + ox);
    ly = fmin(ly, -pts[j].y + oy);
    hy = fmax(hy, -pts[j].y + oy);
  }
  if (!(lx <= 0 && ly <= 0 && hx >= w && hy >= h)) return false;
  // Every side on a side of the box, and the area of the box: the ring goes round it once.
  double area = 0;
  for (int j = 0; j < npts; j++) {
    const gt_xy_st &p = pts[j], &q = pts[(j + 1) % npts];
    double px = p.x + ox, py = -p.y + oy, qx = q.x + ox, qy = -q.y + oy;
    bool side = (px == qx && (px == lx || px == hx)) || (py == qy && (py == ly || py == hy));
    if (!side) return false;
    area += px * qy - qx * py;
  }
  return fabs(fabs(area) / 2 - (hx - lx) * (hy - ly)) <= 1e-9 * (hx - lx) * (hy - ly);
}

// Paints the picture img through the matrix and filter into the ring on the tile's surface: in
// bands of rows on up to BSBDrawThreads() threads (this one included) when the tile is an ARGB32
// image without device scale that the ring covers whole, else at once. Returns when all are done.
static void auxFillTile(tile_st *tile, cairo_surface_t *img, const cairo_matrix_t *cm, cairo_filter_t filter,
                        const gt_xy_st *pts, int npts) {
  cairo_surface_t *ts = tile->surface;
  int bands = BSBDrawThreads();
  const bool image = cairo_surface_get_type(ts) == CAIRO_SURFACE_TYPE_IMAGE &&
                     cairo_image_surface_get_format(ts) == CAIRO_FORMAT_ARGB32;
  double ox = 0, oy = 0;
  int ry0 = 0, ry1 = 0;
  double scale_x = 1, scale_y = 1;
  if (image) cairo_surface_get_device_scale(ts, &scale_x, &scale_y);
  if (image && bands > 1 && scale_x == 1 && scale_y == 1) {
    cairo_surface_get_device_offset(ts, &ox, &oy);
    const int w = cairo_image_surface_get_width(ts), h = cairo_image_surface_get_height(ts);
    if (auxRingCovers(pts, npts, ox, oy, w, h)) ry1 = h;
  }
  if (bands > (ry1 - ry0) / BSB_MIN_FILL_ROWS) bands = (ry1 - ry0) / BSB_MIN_FILL_ROWS;
  if (bands > BSB_MAX_DRAW_THREADS) bands = BSB_MAX_DRAW_THREADS;
  if (bands <= 1) {
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(img);
    cairo_pattern_set_matrix(pattern, cm);
    cairo_pattern_set_filter(pattern, filter);
    cairo_t *cx = cairo_create(ts);
    auxFillRing(cx, pattern, pts, npts);
    cairo_destroy(cx);
    cairo_pattern_destroy(pattern);
    return;
  }
  cairo_surface_flush(ts);
  fill_band_st band[BSB_MAX_DRAW_THREADS];
  fill_band_st b;
  b.dst = cairo_image_surface_get_data(ts);
  b.dw = cairo_image_surface_get_width(ts);
  b.dh = cairo_image_surface_get_height(ts);
  b.dstride = cairo_image_surface_get_stride(ts);
  b.ox = ox;
  b.oy = oy;
  b.src = cairo_image_surface_get_data(img);
  b.sw = cairo_image_surface_get_width(img);
  b.sh = cairo_image_surface_get_height(img);
  b.sstride = cairo_image_surface_get_stride(img);
  b.cm = *cm;
  b.filter = filter;
  b.pts = pts;
  b.npts = npts;
  // Band k takes the rows from a_k to a_k+1 off both ends of the ring's rows; the last one the
  // block left between.
  const int half = (ry1 - ry0) / 2;
  for (int k = 0; k < bands; k++) {
    const int a = (int)((long long)half * k / bands), e = (int)((long long)half * (k + 1) / bands);
    band[k] = b;
    band[k].y0 = ry0 + a;
    if (k < bands - 1) {
      band[k].y1 = ry0 + e;
      band[k].y2 = ry1 - e;
      band[k].y3 = ry1 - a;
    } else {
      band[k].y1 = ry1 - a;
      band[k].y2 = band[k].y3 = 0;
    }
  }
  auxRunBands(auxFillBand, band, sizeof band[0], bands);
  cairo_surface_mark_dirty(ts);
}

// Draws part k of the chart inside the clip ring (grid plane) for the Mercator box b.
static int auxDrawPart(tile_st *tile, area_info_st *cell, int k, const gt_envelope_st *box) {
  bsb_chart_st *c = cell->bsb;
  grid_st *grid = cell->grid;
  gt_envelope_st tb = {tile->x0 - 10, tile->y0 - 10, tile->x1 + 10, tile->y1 + 10};
  gt_line_st ring;
  memset(&ring, 0, sizeof ring);
  gt_xy_st corners[4] = {{tb.minx, tb.miny}, {tb.maxx, tb.miny}, {tb.maxx, tb.maxy}, {tb.minx, tb.maxy}};
  const gt_xy_st *pts = corners;
  int npts = 4;
  if (c->view_poly[k].count > 0) {
    int rc = GTClipRing2Box(&c->view_poly[k], &ring, &tb);
    if (rc == -12) return 0;
    if (rc != 0) return rc;
    pts = ring.points;
    npts = ring.count;
  }
  if (c->pal_mode != cell->conf->palette_index) BSBSetRows(c, cell->conf, 0);

  // Chart pixel window of the box, with a small margin.
  double mx = (box->maxx - box->minx) / 200, my = (box->maxy - box->miny) / 100;
  gt_xy_st bc[4] = {{box->minx - mx, box->miny - my},
                    {box->maxx + mx, box->miny - my},
                    {box->maxx + mx, box->maxy + my},
                    {box->minx - mx, box->maxy + my}};
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (int j = 0; j < 4; j++) {
    TransApplyPoint(&c->merc2pix[k], &bc[j]);
    lx = fmin(lx, bc[j].x);
    ly = fmin(ly, bc[j].y);
    hx = fmax(hx, bc[j].x);
    hy = fmax(hy, bc[j].y);
  }
  int rc = 0;
  if (!(isfinite(lx) && isfinite(ly) && isfinite(hx) && isfinite(hy))) {
    GTLineFree(&ring);
    return 0;
  }
  auto clampd = [](double v, double hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  int wx0 = (int)clampd(floor(lx), c->width), wx1 = (int)clampd(ceil(hx), c->width);
  int wy0 = (int)clampd(floor(ly), c->height), wy1 = (int)clampd(ceil(hy), c->height);
  int ww = wx1 - wx0, wh = wy1 - wy0;
  if (ww <= 0 || wh <= 0) {
    GTLineFree(&ring);
    return 0;
  }

  // Chart pixels per view pixel along the chart's own axes.
  const double g = grid->px_per_rad;
  const trans_st *m = &c->merc2pix[k];
  double sx = hypot(m->a, m->b) / g, sy = hypot(m->d, m->e) / g;
  if (!(sx >= 1.05)) sx = 1;
  if (!(sy >= 1.05)) sy = 1;
  int shrink = sx > 1 || sy > 1;
  int iw = ww, ih = wh;
  if (shrink) {
    iw = (int)lround(ww / sx);
    ih = (int)lround(wh / sy);
    if (iw < 1) iw = 1;
    if (ih < 1) ih = 1;
  }

  // The picture is written whole, undecoded rows as transparent words: no clearing first.
  cairo_surface_t *img = auxSurfaceCreate(iw, ih, 0);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    GTLineFree(&ring);
    return RC_NO_MEMORY;
  }
  cairo_surface_flush(img);
  uint32_t *pix = (uint32_t *)cairo_image_surface_get_data(img);
  size_t stride = (size_t)cairo_image_surface_get_stride(img) / 4;
  rc = auxDrawWindow(c, wx0, wy0, ww, wh, shrink ? sx : 1, shrink ? sy : 1, pix, iw, ih, stride, 1);
  if (rc != 0) {
    cairo_surface_destroy(img);
    GTLineFree(&ring);
    return rc;
  }
  cairo_surface_mark_dirty(img);
  S57TileFitSurface(tile);

  // Tile user space (gx, -gy) -> grid plane -> Mercator plane -> chart pixel -> image pixel.
  double r = grid->rotation_rad, cr = cos(r), sr = sin(r);
  trans_st u = {cr / g, -sr / g, 0, -sr / g, -cr / g, 0};
  trans_st s = {1 / sx, 0, -wx0 / sx, 0, 1 / sy, -wy0 / sy};
  trans_st t;
  TransMul(&t, m, &u);
  TransMul(&t, &s, &t);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, t.a, t.d, t.b, t.e, t.c, t.f);
  long rot = lround(grid->rotation) % 360, skew = lround(c->skew) % 360;
  auxFillTile(tile, img, &cm, (cairo_filter_t)BSBPatternFilter(&t, shrink && rot == skew), pts, npts);
  cairo_surface_destroy(img);
  GTLineFree(&ring);
  return 0;
}

int BSBTileDraw(tile_st *tile, area_info_st *cell, gt_envelope_st *box) {
  if (!tile || !tile->surface || !cell || !cell->conf || !cell->grid) return RC_BAD_ARGUMENT;
  bsb_chart_st *c = cell->bsb;
  uint32_t df = cell->conf->display_flags;
  if (!c || ((df | (uint32_t)cell->scale_flags) & 0x1))
    return S57TileDrawOutline(tile, cell, c ? df | (uint32_t)cell->scale_flags : df);
  const gt_envelope_st *b = box ? box : &tile->env;
  // Every part that meets the box is drawn: a chart across the date line can show both.
  for (int k = 0; k < c->parts && k < 2; k++) {
    if (!EnvelopeIntersects(&c->part_box[k], b)) continue;
    int rc = auxDrawPart(tile, cell, k, b);
    if (rc != 0) return rc;
  }
  return 0;
}
