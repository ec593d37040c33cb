// Separable raster resampler: tent and sharpened-tent filters over 32-bit ARGB pixels.
#ifndef NAUTIVA_CHARTS_RESAMPLE_H
#define NAUTIVA_CHARTS_RESAMPLE_H

#include <stdint.h>

// Range of input indices that contribute to one output index.
struct wset_range_st {
  uint32_t first;
  uint32_t last;
};

// Weights of one direction. A weight of 1023 stands for 1.0; the weights of output index d
// start at d * taps and belong to the input indices ranges[d].first .. ranges[d].last.
struct wset_st {
  int32_t *weights;       // count * taps
  wset_range_st *ranges;  // count
  uint32_t count;         // output indices
  int32_t taps;           // room for weights per output index, at most 12
};

struct bscale_st;
// A filter: weight for a distance x in output pixels.
typedef double (*bscale_filter_fn)(bscale_st *work, double x);

// Work record of one resampling: vertical and horizontal weights, the filter, its support radius.
struct bscale_st {
  wset_st wv;
  wset_st wh;
  bscale_filter_fn filter;
  double support;
};

#define WSET_MAX_TAPS 12

// Tent filter r - |x| (0 outside the support r), capped at r.
double filter_bilinear(bscale_st *work, double x);
// Sharpened tent for palette charts: the tent weight times 0.6 below 0.5, else times 1.2,
// capped at r.
double filter_bilinear_bsb(bscale_st *work, double x);

// Resamples in (in_h rows of in_w pixels, tightly packed ARGB32 words) into out (out_h rows of
// out_w pixels) with the tent filter. A factor is output size over input size (below 1 when
// shrinking). Output alpha is always 255. Returns 0; RC_BAD_ARGUMENT for a null pointer, a negative size, an
// empty input with a non-empty output or a factor that is not positive; RC_NO_MEMORY out of memory.
// Nothing is written on failure.
int bscale_bl(const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h, int out_w,
              double hfactor, double vfactor);
// The same with filter_bilinear_bsb.
int bscale_bl_bsb(const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h, int out_w,
                  double hfactor, double vfactor);

// The separable resampling with the work record's filter and support: computes both weight
// sets, resamples, and frees the weight sets and its buffer before returning, also on failure.
// Results as bscale_bl; RC_BAD_ARGUMENT also for a null record or filter.
int scale_all(bscale_st *work, const uint32_t *in, int in_h, int in_w, uint32_t *out, int out_h,
              int out_w, double hfactor, double vfactor);

// Fills the weights of one direction (0 vertical, 1 horizontal) for in_size inputs, out_size
// outputs and the factor; any previous set of that direction is freed first. Returns 0 (an
// output size of 0 gives an empty set); RC_BAD_ARGUMENT for a null record or filter, a bad direction, a
// negative size, in_size 0 with outputs, or a factor that is not positive; RC_NO_MEMORY out of memory
// (the set is left empty). Free the set with wset_free.
int wset_calc(bscale_st *work, int dir, int in_size, int out_size, double factor);

// Frees one direction's weights and ranges and empties it. 0; RC_BAD_ARGUMENT for a null record or a bad
// direction.
int wset_free(bscale_st *work, int dir);

// Row summing of four-word pixel sums: out[x] = 0xff000000 | R << 16 | G << 8 | B where, for
// lanes c of 0 (B), 1 (G) and 2 (R), the channel is min(255, (sum over k below taps of
// w[k] * rows[k][4 x + c]) >> 20); lane 3 is not read into the result. The sums must fit in 32
// bits (weights at most 1023 summing to at most 1023, lane values at most 1023 * 255 do).
void bscale_vsum4(const uint32_t *const *rows, const uint32_t *w, int taps, int n, uint32_t *out);

// Kernels behind bscale_vsum4 and the resampler's passes: the portable one, and one for CPUs with
// AVX2. All give the same words.
#define BSCALE_KERNEL_PORTABLE 0
#define BSCALE_KERNEL_AVX2 1
// 1 when the kernel can run on this CPU, else 0.
int bscale_kernel_available(int kernel);
// Chooses the kernel for the whole process (the best available one is the default; RC_BAD_ARGUMENT returns to
// it). 0; RC_BAD_ARGUMENT for an unknown kernel or one this CPU cannot run.
int bscale_kernel_set(int kernel);
// The kernel in use.
int bscale_kernel(void);

#endif
