// Tests of the separable raster resampler against a direct floating-point reference.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "charts/resample.h"

namespace {

// Deterministic test picture: smooth ramps plus pseudo-random noise, random alpha.
std::vector<uint32_t> MakePicture(int h, int w, uint32_t seed) {
  std::vector<uint32_t> px((size_t)h * w);
  uint32_t s = seed;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      s = s * 1664525u + 1013904223u;
      uint32_t noise = s >> 24;
      uint32_t r = (uint32_t)(x * 255 / (w > 1 ? w - 1 : 1));
      uint32_t g = (uint32_t)(y * 255 / (h > 1 ? h - 1 : 1));
      uint32_t b = noise;
      uint32_t a = (s >> 8) & 0xff;
      px[(size_t)y * w + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return px;
}

// The weight the resampler gives input index i for output index d, straight from the filter
// definition: tent (optionally sharpened) over the window the factor gives, normalised over the
// window's inputs.
std::vector<double> RefWeights(int d, int n, double s, bool sharp, int *lo_out) {
  double f = s < 1 ? s : 1;
  double h = s < 1 ? 1.0 / s : 1.0;
  if (2 * ceil(h) + 2 > 12) h = 5.0;
  double c = d / s;
  int lo = (int)std::max(0.0, floor(c - h));
  int hi = (int)std::min((double)(n - 1), ceil(c + h));
  std::vector<double> w;
  double sum = 0;
  for (int i = lo; i <= hi; i++) {
    double t = 1.0 - fabs((c - i) * f);
    if (t < 0) t = 0;
    if (sharp) t = std::min(1.0, t * (t < 0.5 ? 0.6 : 1.2));
    w.push_back(t);
    sum += t;
  }
  for (double &v : w) v /= sum;
  *lo_out = lo;
  return w;
}

// Reference output: the weighted average of the input colours over both windows, scaled by the
// fixed-point gain 1023 * 1023 / 2^20 the integer resampler has at full weight.
std::vector<uint32_t> RefScale(const std::vector<uint32_t> &in, int ih, int iw, int oh, int ow,
                               double hf, double vf, bool sharp) {
  const double gain = 1023.0 * 1023.0 / 1048576.0;
  std::vector<uint32_t> out((size_t)oh * ow);
  for (int y = 0; y < oh; y++) {
    int ylo;
    std::vector<double> wy = RefWeights(y, ih, vf, sharp, &ylo);
    for (int x = 0; x < ow; x++) {
      int xlo;
      std::vector<double> wx = RefWeights(x, iw, hf, sharp, &xlo);
      double acc[3] = {0, 0, 0};
      for (size_t k = 0; k < wy.size(); k++) {
        for (size_t j = 0; j < wx.size(); j++) {
          uint32_t p = in[(size_t)(ylo + k) * iw + xlo + j];
          double w = wy[k] * wx[j];
          acc[0] += w * ((p >> 16) & 0xff);
          acc[1] += w * ((p >> 8) & 0xff);
          acc[2] += w * (p & 0xff);
        }
      }
      uint32_t c[3];
      for (int i = 0; i < 3; i++) c[i] = (uint32_t)std::min(255.0, floor(acc[i] * gain + 0.5));
      out[(size_t)y * ow + x] = 0xff000000u | c[0] << 16 | c[1] << 8 | c[2];
    }
  }
  return out;
}

struct ShrinkCase {
  int ih, iw, oh, ow;
  double vf, hf;
};

TEST(Resample, ShrinkMatchesWeightedAverageAtSeveralFactors) {
  const ShrinkCase cases[] = {
      {100, 120, 50, 60, 0.5, 0.5},      // half
      {90, 90, 30, 30, 1.0 / 3, 1.0 / 3}, // third
      {100, 100, 37, 37, 0.37, 0.37},    // odd factor
      {80, 120, 20, 30, 0.25, 0.25},     // quarter
      {100, 130, 10, 13, 0.1, 0.1},      // past the 12-tap cap
      {64, 100, 45, 25, 0.7, 0.25},      // different factors per direction
      {40, 50, 40, 50, 1.0, 1.0},        // unchanged size
  };
  for (bool sharp : {false, true}) {
    for (const ShrinkCase &t : cases) {
      SCOPED_TRACE(testing::Message() << (sharp ? "bsb " : "bl ") << t.ih << "x" << t.iw
                                      << " -> " << t.oh << "x" << t.ow);
      std::vector<uint32_t> in = MakePicture(t.ih, t.iw, 12345u + t.ih);
      std::vector<uint32_t> out((size_t)t.oh * t.ow, 0x12345678u);
      int rc = sharp ? bscale_bl_bsb(in.data(), t.ih, t.iw, out.data(), t.oh, t.ow, t.hf, t.vf)
                     : bscale_bl(in.data(), t.ih, t.iw, out.data(), t.oh, t.ow, t.hf, t.vf);
      ASSERT_EQ(rc, 0);
      std::vector<uint32_t> ref = RefScale(in, t.ih, t.iw, t.oh, t.ow, t.hf, t.vf, sharp);
      // Each weight is truncated to a multiple of 1/1023 and the sums are shifted down, so the
      // result lies below the exact average by at most a level per weight in use (at most 11
      // per direction here), and never above it by more than rounding.
      int below = 0, above = 0;
      double total = 0;
      for (size_t i = 0; i < out.size(); i++) {
        ASSERT_EQ(out[i] >> 24, 255u) << "pixel " << i;
        for (int sh = 0; sh <= 16; sh += 8) {
          int a = (int)((out[i] >> sh) & 0xff), b = (int)((ref[i] >> sh) & 0xff);
          below = std::max(below, b - a);
          above = std::max(above, a - b);
          total += b - a;
        }
      }
      EXPECT_LE(above, 1);
      EXPECT_LE(below, 6);
      EXPECT_LT(total / (3.0 * out.size()), 2.5);
    }
  }
}

TEST(Resample, UnitFactorLosesOneLevelAtFullRange) {
  const uint32_t values[] = {0, 1, 2, 100, 128, 254, 255};
  const int n = (int)(sizeof(values) / sizeof(values[0]));
  std::vector<uint32_t> in(n * n), out(n * n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      in[y * n + x] = 0x00000000u | values[x] << 16 | values[y] << 8 | values[(x + y) % n];
  ASSERT_EQ(bscale_bl(in.data(), n, n, out.data(), n, n, 1.0, 1.0), 0);
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      uint32_t p = out[y * n + x];
      auto expect = [](uint32_t v) { return (v * 1023u * 1023u) >> 20; };
      EXPECT_EQ(p >> 24, 255u);
      EXPECT_EQ((p >> 16) & 0xff, expect(values[x]));
      EXPECT_EQ((p >> 8) & 0xff, expect(values[y]));
      EXPECT_EQ(p & 0xff, expect(values[(x + y) % n]));
    }
  }
  EXPECT_EQ((255u * 1023u * 1023u) >> 20, 254u);
}

TEST(Resample, WeightSetsForHalfAndTenthShrink) {
  bscale_st work;
  memset(&work, 0, sizeof(work));
  work.filter = filter_bilinear;
  work.support = 1.0;

  // 100 -> 50: half-width 2, 6 taps; d takes 2d - 1 .. 2d + 1 with tent weights 1/4, 1/2, 1/4.
  ASSERT_EQ(wset_calc(&work, 1, 100, 50, 0.5), 0);
  EXPECT_EQ(work.wh.taps, 6);
  EXPECT_EQ(work.wh.count, 50u);
  EXPECT_EQ(work.wh.ranges[0].first, 0u);
  EXPECT_EQ(work.wh.ranges[0].last, 1u);
  EXPECT_EQ(work.wh.weights[0], 682);  // 2/3
  EXPECT_EQ(work.wh.weights[1], 341);  // 1/3
  for (int d = 1; d < 50; d++) {
    const int32_t *w = work.wh.weights + d * 6;
    EXPECT_EQ(work.wh.ranges[d].first, (uint32_t)(2 * d - 1));
    EXPECT_EQ(work.wh.ranges[d].last, (uint32_t)(2 * d + 1));
    EXPECT_EQ(w[0], 255);
    EXPECT_EQ(w[1], 511);
    EXPECT_EQ(w[2], 255);
  }
  EXPECT_EQ(wset_free(&work, 1), 0);
  EXPECT_EQ(work.wh.weights, nullptr);
  EXPECT_EQ(work.wh.count, 0u);

  // 1000 -> 100: 22 taps would be needed; capped at 12 with a half-width of 5.
  ASSERT_EQ(wset_calc(&work, 0, 1000, 100, 0.1), 0);
  EXPECT_EQ(work.wv.taps, 12);
  for (int d = 1; d < 100; d++) {
    EXPECT_EQ(work.wv.ranges[d].first, (uint32_t)(10 * d - 5));
    EXPECT_EQ(work.wv.ranges[d].last, (uint32_t)(10 * d + 5));
    int32_t sum = 0;
    for (int k = 0; k < 11; k++) sum += work.wv.weights[d * 12 + k];
    EXPECT_GT(sum, 1023 - 11);
    EXPECT_LE(sum, 1023);
    EXPECT_GT(work.wv.weights[d * 12 + 5], work.wv.weights[d * 12 + 0]);  // centre heaviest
  }
  wset_free(&work, 0);

  // No outputs: an empty set.
  ASSERT_EQ(wset_calc(&work, 0, 10, 0, 0.5), 0);
  EXPECT_EQ(work.wv.count, 0u);
  EXPECT_EQ(work.wv.weights, nullptr);
}

TEST(Resample, FilterValues) {
  bscale_st work;
  memset(&work, 0, sizeof(work));
  work.support = 1.0;
  const struct {
    double x, tent, sharp;
  } cases[] = {
      {0.0, 1.0, 1.0},    {0.25, 0.75, 0.9},   {-0.25, 0.75, 0.9}, {0.5, 0.5, 0.6},
      {0.75, 0.25, 0.15}, {1.0, 0.0, 0.0},     {3.0, 0.0, 0.0},    {0.1, 0.9, 1.0},
  };
  for (const auto &c : cases) {
    EXPECT_NEAR(filter_bilinear(&work, c.x), c.tent, 1e-12) << c.x;
    EXPECT_NEAR(filter_bilinear_bsb(&work, c.x), c.sharp, 1e-12) << c.x;
  }
}

TEST(Resample, RefusedArgumentsWriteNothing) {
  std::vector<uint32_t> in = MakePicture(10, 10, 7);
  std::vector<uint32_t> out(25, 0xdeadbeefu);
  EXPECT_EQ(bscale_bl(nullptr, 10, 10, out.data(), 5, 5, 0.5, 0.5), -1);
  EXPECT_EQ(bscale_bl(in.data(), 10, 10, nullptr, 5, 5, 0.5, 0.5), -1);
  EXPECT_EQ(bscale_bl_bsb(nullptr, 10, 10, out.data(), 5, 5, 0.5, 0.5), -1);
  EXPECT_EQ(bscale_bl(in.data(), 10, 10, out.data(), 5, 5, 0.0, 0.5), -1);
  EXPECT_EQ(bscale_bl(in.data(), 10, 10, out.data(), 5, 5, 0.5, -1.0), -1);
  EXPECT_EQ(bscale_bl(in.data(), 10, 10, out.data(), 5, 5, NAN, 0.5), -1);
  EXPECT_EQ(bscale_bl(in.data(), 0, 10, out.data(), 5, 5, 0.5, 0.5), -1);
  EXPECT_EQ(bscale_bl(in.data(), 10, -3, out.data(), 5, 5, 0.5, 0.5), -1);
  for (uint32_t p : out) EXPECT_EQ(p, 0xdeadbeefu);

  bscale_st work;
  memset(&work, 0, sizeof(work));
  EXPECT_EQ(scale_all(&work, in.data(), 10, 10, out.data(), 5, 5, 0.5, 0.5), -1);  // no filter
  EXPECT_EQ(wset_calc(nullptr, 0, 10, 5, 0.5), -1);
  EXPECT_EQ(wset_calc(&work, 0, 10, 5, 0.5), -1);
  work.filter = filter_bilinear;
  work.support = 1.0;
  EXPECT_EQ(wset_calc(&work, 2, 10, 5, 0.5), -1);
  EXPECT_EQ(wset_free(nullptr, 0), -1);
  EXPECT_EQ(wset_free(&work, 2), -1);
}

// Factors that do not match the sizes, tiny factors and one-pixel pictures must stay inside the
// input (checked under AddressSanitizer).
TEST(Resample, HostileFactorsStayInsideInput) {
  const struct {
    int ih, iw, oh, ow;
    double vf, hf;
  } cases[] = {
      {10, 10, 30, 30, 0.5, 0.5},  // outputs far past what the factor reaches
      {10, 10, 4, 4, 3.0, 3.0},    // enlarging factor with a smaller output
      {1, 1, 3, 3, 1e-9, 1e-9},    // tiny factor
      {1, 7, 1, 2, 1.0, 0.3},      // single row
      {5, 5, 5, 5, 1e300, 1e-300}, // extreme factors
  };
  for (const auto &t : cases) {
    std::vector<uint32_t> in = MakePicture(t.ih, t.iw, 3);
    std::vector<uint32_t> out((size_t)t.oh * t.ow, 0);
    ASSERT_EQ(bscale_bl(in.data(), t.ih, t.iw, out.data(), t.oh, t.ow, t.hf, t.vf), 0);
    ASSERT_EQ(bscale_bl_bsb(in.data(), t.ih, t.iw, out.data(), t.oh, t.ow, t.hf, t.vf), 0);
    for (uint32_t p : out) EXPECT_EQ(p >> 24, 255u);
  }
}

}  // namespace

namespace {

// Every kernel this CPU can run, the portable one first.
std::vector<int> Kernels() {
  std::vector<int> k;
  for (int id : {BSCALE_KERNEL_PORTABLE, BSCALE_KERNEL_AVX2})
    if (bscale_kernel_available(id)) k.push_back(id);
  return k;
}

struct KernelGuard {
  ~KernelGuard() { bscale_kernel_set(-1); }
};

}  // namespace

// The vectorised kernels must give the portable kernel's words exactly: widths around the vector
// sizes (odd ones too), factors from just below 1 past the taps cap, both filters, and pictures
// at full channel range so the sums reach their largest.
TEST(Resample, EveryKernelGivesThePortableWords) {
  KernelGuard guard;
  struct Case {
    int ih, iw, oh, ow;
  } const cases[] = {
      {37, 1, 19, 1}, {9, 7, 5, 3},       {33, 65, 17, 33},  {64, 130, 7, 9},   {100, 257, 9, 25},
      {50, 61, 49, 60}, {120, 300, 11, 31}, {31, 250, 30, 17}, {200, 23, 23, 11}, {16, 16, 16, 16},
  };
  for (int full : {0, 1}) {
    for (const Case &t : cases) {
      std::vector<uint32_t> in = MakePicture(t.ih, t.iw, 99u + (uint32_t)t.iw);
      if (full)
        for (size_t i = 0; i < in.size(); i++) in[i] = (i * 7919u) % 3 ? 0xffffffffu : 0xff00ff00u;
      double hf = (double)t.ow / t.iw, vf = (double)t.oh / t.ih;
      for (bool sharp : {false, true}) {
        std::vector<uint32_t> want;
        for (int k : Kernels()) {
          SCOPED_TRACE(testing::Message() << "kernel " << k << (sharp ? " bsb " : " bl ") << t.ih << "x" << t.iw
                                          << " -> " << t.oh << "x" << t.ow << (full ? " full range" : ""));
          ASSERT_EQ(0, bscale_kernel_set(k));
          std::vector<uint32_t> out((size_t)t.oh * t.ow, 0x12345678u);
          ASSERT_EQ(0, sharp ? bscale_bl_bsb(in.data(), t.ih, t.iw, out.data(), t.oh, t.ow, hf, vf)
                             : bscale_bl(in.data(), t.ih, t.iw, out.data(), t.oh, t.ow, hf, vf));
          if (want.empty())
            want = out;
          else
            EXPECT_EQ(want, out);
        }
      }
    }
  }
}

// Summing rows of four-word sums: every kernel against the formula, at the largest sums the
// weights allow, for every tap count up to the cap and lengths around the vector sizes.
TEST(Resample, RowSumsFollowTheFormulaInEveryKernel) {
  KernelGuard guard;
  uint32_t s = 7;
  auto next = [&s] { return s = s * 1664525u + 1013904223u; };
  for (int taps = 0; taps <= WSET_MAX_TAPS; taps++) {
    for (int n : {1, 7, 8, 9, 15, 16, 17, 31, 100}) {
      std::vector<std::vector<uint32_t>> lanes((size_t)taps, std::vector<uint32_t>(4 * (size_t)n));
      std::vector<const uint32_t *> rows;
      std::vector<uint32_t> w((size_t)taps);
      uint32_t left = 1023;
      for (int k = 0; k < taps; k++) {
        w[k] = k + 1 == taps ? left : next() % (left + 1);
        left -= w[k];
        for (auto &v : lanes[k]) v = next() % 2 ? 1023u * 255u : next() % (1023u * 255u + 1);
        rows.push_back(lanes[k].data());
      }
      std::vector<uint32_t> want((size_t)n);
      for (int x = 0; x < n; x++) {
        uint32_t c[3];
        for (int ch = 0; ch < 3; ch++) {
          uint64_t sum = 0;
          for (int k = 0; k < taps; k++) sum += (uint64_t)w[k] * lanes[k][4 * (size_t)x + ch];
          c[ch] = (uint32_t)std::min<uint64_t>(255, sum >> 20);
        }
        want[x] = 0xff000000u | c[2] << 16 | c[1] << 8 | c[0];
      }
      for (int k : Kernels()) {
        SCOPED_TRACE(testing::Message() << "kernel " << k << " taps " << taps << " n " << n);
        ASSERT_EQ(0, bscale_kernel_set(k));
        std::vector<uint32_t> out((size_t)n + 1, 0x12345678u);
        bscale_vsum4(rows.data(), w.data(), taps, n, out.data());
        EXPECT_EQ(0x12345678u, out[n]) << "written past the end";
        out.pop_back();
        EXPECT_EQ(want, out);
      }
    }
  }
}

TEST(Resample, UnknownKernelIsRefused) {
  KernelGuard guard;
  EXPECT_EQ(-1, bscale_kernel_set(7));
  EXPECT_EQ(-1, bscale_kernel_set(-3));
  EXPECT_EQ(0, bscale_kernel_available(7));
}
