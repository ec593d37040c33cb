// Separable raster resampler: fixed-point weights per output row and column, vertical then
// horizontal filtering.
#include "charts/resample.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"

double filter_bilinear(bscale_st *work, double x) {
  double r = work->support;
  double ax = fabs(x);
  double w = ax < r ? r - ax : 0.0;
  return w < r ? w : r;
}

double filter_bilinear_bsb(bscale_st *work, double x) {
  double r = work->support;
  double ax = fabs(x);
  double w = ax < r ? r - ax : 0.0;
  w *= w < 0.5 ? 0.6 : 1.2;
  return w < r ? w : r;
}

static wset_st *auxWset(bscale_st *work, int dir) {
  if (dir == 0) return &work->wv;
  if (dir == 1) return &work->wh;
  return nullptr;
}

int wset_free(bscale_st *work, int dir) {
  if (!work) return RC_BAD_ARGUMENT;
  wset_st *set = auxWset(work, dir);
  if (!set) return -1;
  free(set->weights);
  free(set->ranges);
  memset(set, 0, sizeof(*set));
  return 0;
}

int wset_calc(bscale_st *work, int dir, int in_size, int out_size, double factor) {
  if (!work || !work->filter) return RC_BAD_ARGUMENT;
  wset_st *set = auxWset(work, dir);
  if (!set) return -1;
  // factor must be a positive number (this also refuses NaN)
  if (in_size < 0 || out_size < 0 || !(factor > 0.0)) return -1;
  if (in_size == 0 && out_size > 0) return RC_BAD_ARGUMENT;
  wset_free(work, dir);
  if (out_size == 0) return 0;

  double r = work->support;
  double f = factor < 1.0 ? factor : 1.0;
  double h = factor < 1.0 ? r / factor : r;
  double taps_d = 2.0 * ceil(h) + 2.0;
  int taps;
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
    double c = d / factor;
    // Clamp in double before converting, so far-off positions cannot overflow; a position past
    // the input's end still gets an index inside the input.
    double lo_d = floor(c - h), hi_d = ceil(c + h);
    if (lo_d < 0) lo_d = 0;
    if (lo_d > last_in) lo_d = last_in;
    if (hi_d > last_in) hi_d = last_in;
    if (hi_d < lo_d) hi_d = lo_d;
    int lo = (int)lo_d, hi = (int)hi_d;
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
  uint32_t *buf = nullptr;
  if (rc == 0 && out_h > 0 && out_w > 0) {
    buf = (uint32_t *)malloc((size_t)in_w * 3 * sizeof(uint32_t));
    if (!buf) rc = RC_NO_MEMORY;
  }
  if (rc == 0 && buf) {
    const wset_st *wv = &work->wv, *wh = &work->wh;
    for (int y = 0; y < out_h; y++) {
      memset(buf, 0, (size_t)in_w * 3 * sizeof(uint32_t));
      const wset_range_st *ry = &wv->ranges[y];
      const int32_t *wy = wv->weights + (size_t)y * wv->taps;
      for (uint32_t k = ry->first; k <= ry->last; k++) {
        uint32_t w = (uint32_t)wy[k - ry->first];
        if (w == 0) continue;
        const uint32_t *row = in + (size_t)k * in_w;
        uint32_t *b = buf;
        for (int j = 0; j < in_w; j++, b += 3) {
          uint32_t p = row[j];
          b[0] += w * ((p >> 16) & 0xff);
          b[1] += w * ((p >> 8) & 0xff);
          b[2] += w * (p & 0xff);
        }
      }
      uint32_t *orow = out + (size_t)y * out_w;
      for (int x = 0; x < out_w; x++) {
        const wset_range_st *rx = &wh->ranges[x];
        const int32_t *wx = wh->weights + (size_t)x * wh->taps;
        uint32_t sr = 0, sg = 0, sb = 0;
        for (uint32_t j = rx->first; j <= rx->last; j++) {
          uint32_t w = (uint32_t)wx[j - rx->first];
          const uint32_t *b = buf + (size_t)j * 3;
          sr += w * b[0];
          sg += w * b[1];
          sb += w * b[2];
        }
        sr >>= 20;
        sg >>= 20;
        sb >>= 20;
        if (sr > 255) sr = 255;
        if (sg > 255) sg = 255;
        if (sb > 255) sb = 255;
        orow[x] = 0xff000000u | (sr << 16) | (sg << 8) | sb;
      }
    }
  }
  free(buf);
  wset_free(work, 0);
  wset_free(work, 1);
  return rc;
}

int bscale_bl(const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h, int out_w,
              double hfactor, double vfactor) {
  bscale_st work;
  memset(&work, 0, sizeof(work));
  work.filter = filter_bilinear;
  work.support = 1.0;
  return scale_all(&work, in, in_h, in_w, out, out_h, out_w, hfactor, vfactor);
}

int bscale_bl_bsb(const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h, int out_w,
                  double hfactor, double vfactor) {
  bscale_st work;
  memset(&work, 0, sizeof(work));
  work.filter = filter_bilinear_bsb;
  work.support = 1.0;
  return scale_all(&work, in, in_h, in_w, out, out_h, out_w, hfactor, vfactor);
}
