// Separable raster resampler: fixed-point weights per output row and column, vertical then
// horizontal filtering.
#include "charts/resample.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Scales ARGB pictures with a separable filter in integer arithmetic. wset_calc turns a filter
// function into a range of input indices and integer weights for each output position, scale_all
// runs each needed input row through the horizontal kernel, and bscale_vsum4 adds the weighted
// rows into pixels. Both kernels exist in portable and AVX2 form with identical results, and the
// choice is held in g_kernel. Input alpha is ignored and output is opaque.
#define BSCALE_X86 1
#endif

#include "base/rc.h"

// ---- Kernels ----

static void vsum4Portable(const uint32_t *const *rows, const uint32_t *w, int taps, int n, uint32_t *out) {
  for (int x = 0; x < n; x++) {
    uint32_t s0 = 0, s1 = 0, s2 = 0;
    for (int k = 0; k < taps; k++) {
      const uint32_t *p = rows[k] + 4 * (size_t)x;
      s0 += w[k] * p[0];
      s1 += w[k] * p[1];
      s2 += w[k] * p[2];
    }
    // Both passes scale by up to 1023, and 1023 * 1023 is just under 2^20, so the shift undoes
    // them together: 255 * 1023 * 1023 = 266864895 fits 32 bits and becomes 254. The clamps matter
    // only for larger weights handed to bscale_vsum4 directly.
    s0 >>= 20;
    s1 >>= 20;
    s2 >>= 20;
    if (s0 > 255) s0 = 255;
    if (s1 > 255) s1 = 255;
    if (s2 > 255) s2 = 255;
    out[x] = 0xff000000u | (s2 << 16) | (s1 << 8) | s0;
  }
}

// Horizontal pass of one ARGB row into four-word sums (B, G, R, 0) per output column.
static void hpassPortable(const uint32_t *row, const wset_st *wh, uint32_t *hs) {
  for (uint32_t x = 0; x < wh->count; x++) {
    const wset_range_st *rx = &wh->ranges[x];
    // Every column owns taps weight slots, of which only the first last - first + 1 are used; last
    // is inclusive.
    const int32_t *wx = wh->weights + (size_t)x * wh->taps;
    uint32_t sr = 0, sg = 0, sb = 0;
    for (uint32_t j = rx->first; j <= rx->last; j++) {
      uint32_t w = (uint32_t)wx[j - rx->first], p = row[j];
      sr += w * ((p >> 16) & 0xff);
      sg += w * ((p >> 8) & 0xff);
      sb += w * (p & 0xff);
    }
    uint32_t *h = hs + 4 * (size_t)x;
    h[0] = sb;
    h[1] = sg;
    h[2] = sr;
    h[3] = 0;
  }
}

#ifdef BSCALE_X86
// Callable only after bscale_kernel_available has confirmed AVX2, since the target attribute
// allows such instructions whatever the CPU.
__attribute__((target("avx2"))) static void vsum4Avx2(const uint32_t *const *rows, const uint32_t *w, int taps,
                                                      int n, uint32_t *out) {
  const __m256i alpha = _mm256_set1_epi32((int)0xff000000u);
  // After the two packs the low half holds columns 0, 2, 4, 6 and the high half 1, 3, 5, 7; taking
  // elements 0, 4, 1, 5 and so on gives 0 to 7 in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (int k = 0; k < taps; k++) {
      const __m256i wk = _mm256_set1_epi32((int)w[k]);
      const __m256i *p = (const __m256i *)(rows[k] + 4 * (size_t)x);
      a0 = _mm256_add_epi32(a0, _mm256_mullo_epi32(_mm256_loadu_si256(p), wk));
      a1 = _mm256_add_epi32(a1, _mm256_mullo_epi32(_mm256_loadu_si256(p + 1), wk));
      a2 = _mm256_add_epi32(a2, _mm256_mullo_epi32(_mm256_loadu_si256(p + 2), wk));
      a3 = _mm256_add_epi32(a3, _mm256_mullo_epi32(_mm256_loadu_si256(p + 3), wk));
    }
    // Columns 0|1, 2|3, 4|5, 6|7 in the halves; packing keeps halves apart, the permute restores
    // the column order.
    __m256i p01 = _mm256_packs_epi32(_mm256_srli_epi32(a0, 20), _mm256_srli_epi32(a1, 20));
    // A logical shift by 20 leaves at most 4095, so the signed pack to 16 bits loses nothing, and
    // the unsigned pack to 8 bits then clamps at 255 as the portable code does.
    __m256i p23 = _mm256_packs_epi32(_mm256_srli_epi32(a2, 20), _mm256_srli_epi32(a3, 20));
    __m256i b = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), order);
    _mm256_storeu_si256((__m256i *)(out + x), _mm256_or_si256(b, alpha));
  }
  // The upper register halves are cleared before any other code runs (the compiler leaves them
  // dirty on the way through the portable tail): SSE code after them would pay for every
  // instruction on some CPUs.
  _mm256_zeroupper();
  if (x < n) {
    const uint32_t *rest[WSET_MAX_TAPS];
    // The last n % 8 columns go to the portable kernel through row pointers moved on by four words
    // a column. The fixed array is why taps must not exceed WSET_MAX_TAPS.
    for (int k = 0; k < taps; k++) rest[k] = rows[k] + 4 * (size_t)x;
    vsum4Portable(rest, w, taps, n - x, out + x);
  }
}

// As hpassPortable: two taps at a time, each pixel's four channels in four lanes.
__attribute__((target("avx2"))) static void hpassAvx2(const uint32_t *row, const wset_st *wh, uint32_t *hs) {
  // Clears the alpha sum, so the fourth word is 0 as in the portable pass.
  const __m128i keep = _mm_setr_epi32(-1, -1, -1, 0);
  for (uint32_t x = 0; x < wh->count; x++) {
    const wset_range_st *rx = &wh->ranges[x];
    const int32_t *wx = wh->weights + (size_t)x * wh->taps;
    const uint32_t *p = row + rx->first;
    const int n = (int)(rx->last - rx->first) + 1;
    __m256i acc = _mm256_setzero_si256();
    int j = 0;
    for (; j + 2 <= n; j += 2) {
      // Loads exactly two pixels, so nothing beyond rx->last is read; an odd last tap is handled
      // on its own below.
      __m256i px = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(p + j)));
      __m256i wv = _mm256_setr_m128i(_mm_set1_epi32(wx[j]), _mm_set1_epi32(wx[j + 1]));
      acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(px, wv));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    if (j < n) {
      __m128i px = _mm_cvtepu8_epi32(_mm_cvtsi32_si128((int)p[j]));
      s = _mm_add_epi32(s, _mm_mullo_epi32(px, _mm_set1_epi32(wx[j])));
    }
    _mm_storeu_si128((__m128i *)(hs + 4 * (size_t)x), _mm_and_si128(s, keep));
  }
}
#endif

int bscale_kernel_available(int kernel) {
  if (kernel == BSCALE_KERNEL_PORTABLE) return 1;
#ifdef BSCALE_X86
  // The answer depends on the running CPU, not only on the build.
  if (kernel == BSCALE_KERNEL_AVX2) return __builtin_cpu_supports("avx2") ? 1 : 0;
#endif
  return 0;
}

static int g_kernel = -2;  // RC_BUSY not chosen yet

static int auxKernel() {
  int k = __atomic_load_n(&g_kernel, __ATOMIC_RELAXED);
  if (k == -2) {
    k = bscale_kernel_available(BSCALE_KERNEL_AVX2) ? BSCALE_KERNEL_AVX2 : BSCALE_KERNEL_PORTABLE;
    // Relaxed order is enough: threads meeting in the first call compute the same value, and no
    // other data is published with it.
    __atomic_store_n(&g_kernel, k, __ATOMIC_RELAXED);
  }
  return k;
}

int bscale_kernel(void) { return auxKernel(); }

int bscale_kernel_set(int kernel) {
  // -1 returns to automatic choice, made again at the next use.
  if (kernel == -1) {
    __atomic_store_n(&g_kernel, -2, __ATOMIC_RELAXED);
    return 0;
  }
  // A refused kernel leaves the current choice in place.
  if (!bscale_kernel_available(kernel)) return RC_BAD_ARGUMENT;
  __atomic_store_n(&g_kernel, kernel, __ATOMIC_RELAXED);
  return 0;
}

void bscale_vsum4(const uint32_t *const *rows, const uint32_t *w, int taps, int n, uint32_t *out) {
#ifdef BSCALE_X86
  // Each entry of rows must hold four words for each of the n columns.
  if (auxKernel() == BSCALE_KERNEL_AVX2) {
    vsum4Avx2(rows, w, taps, n, out);
    return;
  }
#endif
  vsum4Portable(rows, w, taps, n, out);
}

static void auxHpass(const uint32_t *row, const wset_st *wh, uint32_t *hs) {
#ifdef BSCALE_X86
  if (auxKernel() == BSCALE_KERNEL_AVX2) {
    hpassAvx2(row, wh, hs);
    return;
  }
#endif
  hpassPortable(row, wh, hs);
}

double filter_bilinear(bscale_st *work, double x) {
  double r = work->support;
  double ax = fabs(x);
  // A triangle with its peak at 0: with support 1, a distance of 0.25 weighs 0.75.
  double w = ax < r ? r - ax : 0.0;
  return w < r ? w : r;
}

double filter_bilinear_bsb(bscale_st *work, double x) {
  double r = work->support;
  double ax = fabs(x);
  double w = ax < r ? r - ax : 0.0;
  // Sharpens the triangle by favouring the nearer pixel: distances 0.25 and 0.75 give 0.9 and 0.15
  // instead of 0.75 and 0.25. A distance of 0.1 gives 1.08, cut to the support of 1 below.
  w *= w < 0.5 ? 0.6 : 1.2;
  return w < r ? w : r;
}

static wset_st *auxWset(bscale_st *work, int dir) {
  // Direction 0 is the vertical set (rows), 1 the horizontal one (columns).
  if (dir == 0) return &work->wv;
  if (dir == 1) return &work->wh;
  return nullptr;
}

int wset_free(bscale_st *work, int dir) {
  if (!work) return RC_BAD_ARGUMENT;
  wset_st *set = auxWset(work, dir);
  if (!set) return RC_BAD_ARGUMENT;
  free(set->weights);
  free(set->ranges);
  // Zeroing the pointers makes a second call harmless, which wset_calc and scale_all rely on.
  memset(set, 0, sizeof(*set));
  return 0;
}

int wset_calc(bscale_st *work, int dir, int in_size, int out_size, double factor) {
  if (!work || !work->filter) return RC_BAD_ARGUMENT;
  wset_st *set = auxWset(work, dir);
  if (!set) return RC_BAD_ARGUMENT;
  // factor must be a positive number (this also refuses NaN)
  if (in_size < 0 || out_size < 0 || !(factor > 0.0)) return RC_BAD_ARGUMENT;
  if (in_size == 0 && out_size > 0) return RC_BAD_ARGUMENT;
  // Runs after the argument checks, so a refused call keeps the old set, while a later failure
  // leaves it empty.
  wset_free(work, dir);
  if (out_size == 0) return 0;

  double r = work->support;
  double f = factor < 1.0 ? factor : 1.0;
  // Shrinking widens the filter so that every input pixel under it counts: factor 0.25 with
  // support 1 reaches 4 pixels each side and needs 10 taps. Enlarging keeps the plain support.
  double h = factor < 1.0 ? r / factor : r;
  double taps_d = 2.0 * ceil(h) + 2.0;
  int taps;
  // Written as a negation so that an infinite or NaN tap count is also caught before the
  // conversion to int.
  if (!(taps_d <= WSET_MAX_TAPS)) {
    taps = WSET_MAX_TAPS;
    h = 5.0;
  } else {
    taps = (int)taps_d;
  }

  int32_t *weights = (int32_t *)calloc((size_t)out_size * (size_t)taps, sizeof(int32_t));
  wset_range_st *ranges = (wset_range_st *)calloc((size_t)out_size, sizeof(wset_range_st));
  if (!weights || !ranges) {
    free(weights);
    free(ranges);
    return RC_NO_MEMORY;
  }

  double tmp[WSET_MAX_TAPS];
  int last_in = in_size - 1;
  for (int d = 0; d < out_size; d++) {
    // Output position d sits at input position d / factor: position 3 at factor 2 is centred on
    // 1.5.
    double c = d / factor;
    // Clamp in double before converting, so far-off positions cannot overflow; a position past
    // the input's end still gets an index inside the input.
    double lo_d = floor(c - h), hi_d = ceil(c + h);
    if (lo_d < 0) lo_d = 0;
    if (lo_d > last_in) lo_d = last_in;
    if (hi_d > last_in) hi_d = last_in;
    if (hi_d < lo_d) hi_d = lo_d;
    int lo = (int)lo_d, hi = (int)hi_d;
    // The window must fit the taps slots, or the writes to tmp and wd would run over.
    while (hi - lo + 1 > taps) {
      if (lo < last_in / 2)
        lo++;
      else
        hi--;
    }

    int first = lo, last = hi, k = 0;
    bool started = false;
    double sum = 0.0;
    for (int i = lo; i <= hi; i++) {
      double w = work->filter(work, (c - i) * f);
      // Only the unbroken run of positive weights is kept. Centred on 1.5 with support 1, the
      // window 0 to 3 weighs 0, 0.5, 0.5, 0, so first is 1 and last is 2.
      if (w > 0.0) {
        if (!started) {
          started = true;
          first = i;
        }
        tmp[k++] = w * f;
        sum += w * f;
      } else if (started) {
        last = i - 1;
        break;
      }
    }
    // A position too far past the input's end meets no positive weight; one zero weight keeps its
    // range valid, and the pixel comes out opaque black.
    if (!started) {
      first = last = lo;
      tmp[0] = 0.0;
      k = 1;
    }
    ranges[d].first = (uint32_t)first;
    ranges[d].last = (uint32_t)last;
    int32_t *wd = weights + (size_t)d * taps;
    for (int j = 0; j < k; j++) {
      double w = sum > 0.0 ? tmp[j] / sum : tmp[j];
      // Truncating keeps the sum of a position's weights at or below 1023, which the 20-bit shift
      // in the kernels counts on; two equal halves become 511 each.
      wd[j] = (int32_t)(w * 1023.0);
    }
  }
  set->weights = weights;
  set->ranges = ranges;
  set->count = (uint32_t)out_size;
  set->taps = taps;
  return 0;
}

int scale_all(bscale_st *work, const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h,
              int out_w, double hfactor, double vfactor) {
  if (!work || !work->filter || !in || !out) return RC_BAD_ARGUMENT;
  int rc = wset_calc(work, 0, in_h, out_h, vfactor);
  if (rc == 0) rc = wset_calc(work, 1, in_w, out_w, hfactor);
  // Each input row filtered across once into four-word sums, kept in as many slots as a row's
  // taps span; each output row then sums its slots. The integer sums are those of filtering down
  // first, in another order.
  const int vt = work->wv.taps;
  uint32_t *buf = nullptr;
  int *slot_row = nullptr;
  // With an empty output buf stays null, and the call succeeds without writing.
  if (rc == 0 && out_h > 0 && out_w > 0) {
    buf = (uint32_t *)malloc((size_t)out_w * 4 * sizeof(uint32_t) * (size_t)vt);
    slot_row = (int *)malloc(sizeof(int) * (size_t)vt);
    if (!buf || !slot_row) rc = RC_NO_MEMORY;
  }
  if (rc == 0 && buf) {
    const wset_st *wv = &work->wv, *wh = &work->wh;
    const size_t n4 = (size_t)out_w * 4;
    // -1 matches no input row, so each slot is filled before its first use.
    for (int k = 0; k < vt; k++) slot_row[k] = -1;
    const uint32_t *rows[WSET_MAX_TAPS];
    uint32_t ws[WSET_MAX_TAPS];
    for (int y = 0; y < out_h; y++) {
      const wset_range_st *ry = &wv->ranges[y];
      const int32_t *wy = wv->weights + (size_t)y * vt;
      int taps = 0;
      for (uint32_t k = ry->first; k <= ry->last; k++) {
        uint32_t w = (uint32_t)wy[k - ry->first];
        if (w == 0) continue;
        // The taps of one output row never span more rows than there are slots.
        int slot = (int)(k % (uint32_t)vt);
        uint32_t *hs = buf + (size_t)slot * n4;
        // A row already filtered for an earlier output row is reused. With 4 slots, input rows 1
        // and 5 share slot 1, and row 5 replaces row 1 only once it is needed.
        if (slot_row[slot] != (int)k) {
          auxHpass(in + (size_t)k * in_w, wh, hs);
          slot_row[slot] = (int)k;
        }
        rows[taps] = hs;
        ws[taps++] = w;
      }
      // If all weights were zero, taps is 0 and the row is filled with opaque black.
      bscale_vsum4(rows, ws, taps, out_w, out + (size_t)y * out_w);
    }
  }
  free(slot_row);
  free(buf);
  // Reached on failure too, so work never keeps tables after the call.
  wset_free(work, 0);
  wset_free(work, 1);
  return rc;
}

int bscale_bl(const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h, int out_w,
              double hfactor, double vfactor) {
  bscale_st work;
  // Needed because wset_calc frees whatever pointers the sets already hold.
  memset(&work, 0, sizeof(work));
  work.filter = filter_bilinear;
  work.support = 1.0;
  return scale_all(&work, in, in_h, in_w, out, out_h, out_w, hfactor, vfactor);
}

int bscale_bl_bsb(const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h, int out_w,
                  double hfactor, double vfactor) {
  bscale_st work;
  memset(&work, 0, sizeof(work));
  // The only difference from bscale_bl: a quarter of the way between two pixels the weights are
  // 876 and 146 instead of 767 and 255.
  work.filter = filter_bilinear_bsb;
  work.support = 1.0;
  return scale_all(&work, in, in_h, in_w, out, out_h, out_w, hfactor, vfactor);
}
