// Rows of a raster chart: decoding the file's rows into runs of colour indices, checking them,
// in bands on threads, and lazily on first use.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "base/log.h"
#include "base/rc.h"
#include "charts/bsbaux.h"

static uint32_t auxBE32(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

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

void auxFreeRows(bsb_chart_st *c) {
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

// The row decoder's own failures; its callers turn them into RC_MALFORMED or a row fault.
#define BSB_ROW_CUT_SHORT (-12)  // the file ends inside the row
#define BSB_ROW_BAD_RUN (-13)    // a run length of too many bytes, or more runs than room

// One row's runs at its file offset: the row number bytes skipped, then runs until the row
// reaches the width (the run passing it cut there). With Store the runs go to work (room for
// cap runs; pieces of at most BSB_RUN_MASK pixels, the last one marked) and, when sk is given,
// the row's seek entries to sk; without, they are only counted. 0 with the run count (*count)
// and the largest colour index raised in *max_index; BSB_ROW_CUT_SHORT when the file ends
// first; BSB_ROW_BAD_RUN for a run length of too many bytes or more runs than cap. A cut of
// more than 8 pixels is logged under name (a null name logs nothing) and noted in *overrun when
// given.
template <bool Store>
static int auxDecodeRow(const uint8_t *data, size_t length, uint64_t offset, int w, int depth, bsb_rgbrl_st *work,
                        int cap, int *count, int *max_index, const char *name, int *overrun = nullptr,
                        bsb_seek_st *sk = nullptr) {
  const int shift = 7 - depth;
  const unsigned low_mask = (1u << shift) - 1;
  const uint8_t *p = data + offset, *end = data + length;
  // Row number: bytes with bit 7 set, then one without.
  while (p < end && (*p & 0x80)) p++;
  if (p >= end) return BSB_ROW_CUT_SHORT;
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
        if (name) rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: line overrun\n", name);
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
          if (++extra > BSB_MAX_RUN_BYTES) return BSB_ROW_BAD_RUN;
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
        if (name) rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: line overrun\n", name);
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
        if (++extra > BSB_MAX_RUN_BYTES) return BSB_ROW_BAD_RUN;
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
      if (n >= cap) return BSB_ROW_BAD_RUN;
      unsigned piece = len > BSB_RUN_MASK ? BSB_RUN_MASK : (unsigned)len;
      put(ci, piece);
      len -= piece;
    }
  }
  while (x < w) {
    if (p >= end) return BSB_ROW_CUT_SHORT;
    unsigned b = *p++;
    unsigned ci = (b & 0x7f) >> shift;
    uint64_t v = b & low_mask;
    int extra = 0;
    while (b & 0x80) {
      if (p >= end) return BSB_ROW_CUT_SHORT;
      if (++extra > BSB_MAX_RUN_BYTES) return BSB_ROW_BAD_RUN;
      b = *p++;
      v = (v << 7) | (b & 0x7f);
    }
    if ((int)ci > mx) mx = (int)ci;
    if (Store) {
      uint64_t len = cut(v + 1);
      while (len > 0) {
        if (n >= cap) return BSB_ROW_BAD_RUN;
        unsigned piece = len > BSB_RUN_MASK ? BSB_RUN_MASK : (unsigned)len;
        put(ci, piece);
        len -= piece;
      }
    } else {
      uint64_t len = v + 1;
      if (x + (int64_t)len > w) {
        if (name && x + (int64_t)len - w > 8) rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: line overrun\n", name);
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
// and row faults are logged and give RC_MALFORMED; RC_NO_MEMORY out of memory.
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
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: invalid line index\n", name);
      return RC_MALFORMED;
    }
    uint64_t offset = auxBE32(data + entry);
    if (offset >= length) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: invalid line offset\n", name);
      return RC_MALFORMED;
    }
    int n = 0, rc;
    if (pool_p) {
      size_t cap = *cap_p, used = *used_p;
      if (cap - used < (size_t)w + 1) {
        size_t grown_bytes = 0;
        bsb_rgbrl_st *g =
            (bsb_rgbrl_st *)BSBBlockGet(sizeof(bsb_rgbrl_st) * (cap + cap / 2 + (size_t)w + 1), &grown_bytes);
        if (!g) return RC_NO_MEMORY;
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
    if (rc == BSB_ROW_CUT_SHORT) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: data is truncated\n", name);
      return RC_MALFORMED;
    }
    if (rc == BSB_ROW_BAD_RUN) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: invalid run length\n", name);
      return RC_MALFORMED;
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
  return rc == BSB_ROW_CUT_SHORT ? 3 : rc == BSB_ROW_BAD_RUN ? 4 : 0;
}

int auxFirstBadRow(const bsb_chart_st *c, const uint8_t *data, size_t length) {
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
  int rc;                         // RC_NO_MEMORY when the band's runs found no room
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
      f = rc == BSB_ROW_CUT_SHORT ? 3 : rc == BSB_ROW_BAD_RUN ? 4 : 0;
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
// RC_NO_MEMORY out of memory.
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
    if (overrun[i]) rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: line overrun\n", name);
  free(overrun);
  c->rows_loaded = fail_row;
  static const char *const what[] = {"", "invalid line index", "invalid line offset", "data is truncated",
                                     "invalid run length"};
  if (fail) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: %s\n", name, what[fail]);
    return RC_MALFORMED;
  }
  *max_index = mx;
  return 0;
}

// Allocates the row arrays and the seek table of the chart's size. 0; RC_MALFORMED / RC_TOO_LARGE
// for a size the header checks would refuse; RC_NO_MEMORY out of memory.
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

int auxLoadLazy(bsb_chart_st *c, uint8_t *data, size_t data_bytes, size_t length, int *largest) {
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
