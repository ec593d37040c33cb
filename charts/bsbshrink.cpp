// Shrinking a window of a raster chart straight from its runs: the resampler's filter, with a
// vector form over the colour changes, in bands of output rows.
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <immintrin.h>
#define BSB_SSE2 1
#endif

#include "base/rc.h"
#include "charts/bsbaux.h"
#include "charts/resample.h"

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
// into a slot, and each output row sums its slots. 0; RC_NO_MEMORY out of memory.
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
// right; RC_NO_MEMORY out of memory.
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

int auxShrink(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy, uint32_t *out, int iw,
              int ih, size_t stride) {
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
