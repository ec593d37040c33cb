// Band fills swept into the frame beside cairo's layered fills of the same rings: nested rings, holes, either orientation, rings across the target's edges, translucent colours, night alpha, clips of rectangles, fractional envelopes, points not finite or far off; what it costs, and which targets it takes.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "base/rc.h"
#include "support/draw_rig.h"
#include "weather/bandfill.h"

namespace {

const int kW = 160, kH = 120;

struct Pt {
  double x, y;
};
typedef std::vector<Pt> Poly;

struct Level {
  std::vector<Poly> rings;
  double r, g, b, a;
};

struct Rect {
  int x, y, w, h;
};

struct Bands {
  std::vector<Level> levels;
  double ex0 = -10, ey0 = -10, ex1 = kW + 10, ey1 = kH + 10;  // the envelope the fills are clipped to
  double alpha = 0.8;
  std::vector<Rect> clip;  // the frame's clip; none when empty
};

struct Env {
  double x0, y0, x1, y1;
};

Bands Of(std::vector<Level> levels, double alpha = 0.8, std::vector<Rect> clip = {}, Env env = {-10, -10, kW + 10, kH + 10}) {
  Bands b;
  b.levels = levels;
  b.alpha = alpha;
  b.clip = clip;
  b.ex0 = env.x0, b.ey0 = env.y0, b.ex1 = env.x1, b.ey1 = env.y1;
  return b;
}

Poly Circle(double cx, double cy, double r, int n = 48, bool reverse = false) {
  Poly p;
  for (int i = 0; i < n; i++) {
    const double a = 2 * M_PI * (reverse ? n - i : i) / n;
    p.push_back({cx + r * cos(a), cy + r * sin(a) * 0.8});
  }
  return p;
}

cairo_surface_t *Background() { return drawrig::Ground(CAIRO_FORMAT_ARGB32, kW, kH); }

void ClipTo(cairo_t *cr, const Bands &b) {
  for (const Rect &r : b.clip) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  if (!b.clip.empty()) cairo_clip(cr);
}

// The layered way: every level filled even-odd onto a clear layer clipped to the envelope, the
// layer painted with the alpha.
cairo_surface_t *Layered(const Bands &b) {
  cairo_surface_t *frame = Background();
  cairo_surface_t *layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t *cr = cairo_create(layer);
  cairo_rectangle(cr, b.ex0, b.ey0, b.ex1 - b.ex0, b.ey1 - b.ey0);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  for (const Level &l : b.levels) {
    cairo_new_path(cr);
    for (const Poly &ring : l.rings) {
      bool pen = false;
      for (const Pt &p : ring) {
        if (!(isfinite(p.x) && isfinite(p.y))) continue;
        if (!pen) cairo_move_to(cr, p.x, p.y);
        else cairo_line_to(cr, p.x, p.y);
        pen = true;
      }
      cairo_close_path(cr);
    }
    cairo_set_source_rgba(cr, l.r, l.g, l.b, l.a);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cr = cairo_create(frame);
  ClipTo(cr, b);
  cairo_set_source_surface(cr, layer, 0, 0);
  cairo_paint_with_alpha(cr, b.alpha);
  cairo_destroy(cr);
  cairo_surface_destroy(layer);
  cairo_surface_flush(frame);
  return frame;
}

// The same rings swept straight into the frame.
cairo_surface_t *Swept(bf_fill_st *fill, const Bands &b) {
  cairo_surface_t *frame = Background();
  cairo_t *cr = cairo_create(frame);
  ClipTo(cr, b);
  EXPECT_TRUE(bfCanLay(cr));
  EXPECT_EQ(RC_OK, bfBegin(fill, kW, kH, b.ex0, b.ey0, b.ex1, b.ey1));
  for (const Level &l : b.levels) {
    bfLevel(fill, l.r, l.g, l.b, l.a);
    for (const Poly &ring : l.rings) {
      bfMove(fill, ring[0].x, ring[0].y);
      for (size_t i = 1; i < ring.size(); i++) bfLine(fill, ring[i].x, ring[i].y);
      bfClose(fill);
    }
  }
  bfLay(fill, cr, b.alpha);
  cairo_destroy(cr);
  cairo_surface_flush(frame);
  return frame;
}

uint32_t Px(cairo_surface_t *s, int x, int y) {
  return *(const uint32_t *)(cairo_image_surface_get_data(s) + (size_t)y * cairo_image_surface_get_stride(s) + x * 4);
}

int Apart(uint32_t a, uint32_t b) {
  int m = 0;
  for (int s = 0; s < 32; s += 8) m = std::max(m, abs((int)(a >> s & 255) - (int)(b >> s & 255)));
  return m;
}

// Pixels within a pixel of an edge: of a ring (its finite points) or of the envelope.
std::vector<char> EdgePixels(const Bands &b) {
  std::vector<char> edge(kW * kH, 0);
  auto mark = [&](double ax, double ay, double bx, double by) {
    const double len = hypot(bx - ax, by - ay);
    const int n = (int)std::min(1e6, len * 8) + 1;
    for (int i = 0; i <= n; i++) {
      const double x = ax + (bx - ax) * i / n, y = ay + (by - ay) * i / n;
      for (int v = (int)floor(y) - 1; v <= (int)floor(y) + 1; v++)
        for (int u = (int)floor(x) - 1; u <= (int)floor(x) + 1; u++)
          if (u >= 0 && u < kW && v >= 0 && v < kH) edge[v * kW + u] = 1;
    }
  };
  for (const Level &l : b.levels)
    for (const Poly &ring : l.rings) {
      Poly p;
      for (const Pt &q : ring)
        if (isfinite(q.x) && isfinite(q.y)) p.push_back(q);
      for (size_t i = 0; i < p.size(); i++) {
        // Only the part near the target matters: the edge is cut to a margin round it first.
        double ax = p[i].x, ay = p[i].y, cx = p[(i + 1) % p.size()].x, cy = p[(i + 1) % p.size()].y;
        double t0 = 0, t1 = 1;
        const double d[4] = {-(cx - ax), cx - ax, -(cy - ay), cy - ay}, q[4] = {ax + 5, kW + 5 - ax, ay + 5, kH + 5 - ay};
        bool in = true;
        for (int k = 0; k < 4 && in; k++) {
          if (d[k] == 0) {
            in = q[k] >= 0;
            continue;
          }
          const double r = q[k] / d[k];
          if (d[k] < 0) t0 = std::max(t0, r);
          else t1 = std::min(t1, r);
          in = t0 <= t1;
        }
        if (in) mark(ax + t0 * (cx - ax), ay + t0 * (cy - ay), ax + t1 * (cx - ax), ay + t1 * (cy - ay));
      }
    }
  mark(b.ex0, b.ey0, b.ex1, b.ey0), mark(b.ex1, b.ey0, b.ex1, b.ey1);
  mark(b.ex1, b.ey1, b.ex0, b.ey1), mark(b.ex0, b.ey1, b.ex0, b.ey0);
  return edge;
}

}  // namespace

// Away from edges a pixel is what cairo's fills and paint make of it, bit for bit. On edges the
// sweep takes the exact area, cairo samples 15 sub-rows where a row holds a vertex: each level
// within some 8 levels, two levels sharing an edge within 24, under a level on average. Where
// two edges of one level cross a pixel the sweep folds their summed area rather than the area
// of its even-odd part: such pixels (the spike's edges across its ring) may be 64 levels off,
// and where a ring lies on itself many times over only the pixels off its edges are kept to.
TEST(BandFill, MatchesCairosLayeredFills) {
  const double nan = NAN, inf = INFINITY;
  // A spike to a point three million pixels off; cairo's fixed point loses it, so cairo draws
  // the spike cut off some ten thousand pixels out along its two edges.
  Poly far_point = Circle(80, 60, 40, 24), far_cut = far_point;
  const Pt tip = {3e6, -2e6}, p5 = far_point[5], p7 = far_point[7];
  const double s = 1e4 / hypot(tip.x - p5.x, tip.y - p5.y);
  far_point[6] = tip;
  far_cut[6] = {p5.x + s * (tip.x - p5.x), p5.y + s * (tip.y - p5.y)};
  far_cut.insert(far_cut.begin() + 7, {p7.x + s * (tip.x - p7.x), p7.y + s * (tip.y - p7.y)});
  Poly broken = Circle(70, 55, 35, 24), unbroken;
  broken[3] = {nan, 10}, broken[9] = {20, inf}, broken[15] = {-inf, nan};
  Poly crossing = Circle(150, 10, 60, 64);
  // One ring 20,001 times over: a winding of 20,001, beyond what the sums hold, fills it once.
  const std::vector<Poly> many(20001, Circle(80, 60, 40, 24));
  const struct Case {
    const char *name;
    Bands b;
    Bands ref;      // what cairo draws alike, when not b
    int edge_most;  // levels an edge pixel may be off
  } cases[] = {
      {"nested rings",
       Of({{{Circle(80, 60, 70)}, 0.9, 0.2, 0.1, 1},
           {{Circle(78, 58, 50)}, 0.2, 0.8, 0.3, 1},
           {{Circle(75, 57, 30)}, 0.1, 0.3, 0.9, 1},
           {{Circle(74, 56, 12, 12)}, 1, 1, 0.2, 1}}),
       Bands(), 24},
      {"holes of missing data in every level",
       Of({{{Circle(80, 60, 70), Circle(40, 50, 10, 16)}, 0.9, 0.2, 0.1, 1},
           {{Circle(80, 60, 45), Circle(40, 50, 10, 16), Circle(95, 65, 8, 16)}, 0.2, 0.8, 0.3, 1}}),
       Bands(), 24},
      {"rings of either orientation",
       Of({{{Circle(80, 60, 70, 48, true), Circle(40, 50, 10, 16)}, 0.9, 0.2, 0.1, 1},
           {{Circle(85, 60, 40, 40), Circle(90, 60, 15, 20, true)}, 0.2, 0.8, 0.3, 1}}),
       Bands(), 24},
      {"rings across the target's edges",
       Of({{{crossing}, 0.3, 0.6, 0.9, 1}, {{Circle(-10, 110, 50)}, 0.8, 0.5, 0.1, 1}}), Bands(), 24},
      {"translucent colours",
       Of({{{Circle(80, 60, 70)}, 0.9, 0.2, 0.1, 0.55},
           {{Circle(78, 58, 50)}, 0.2, 0.8, 0.3, 0.3},
           {{Circle(75, 57, 30)}, 0.1, 0.3, 0.9, 0.8}}),
       Bands(), 24},
      {"night alpha", Of({{{Circle(80, 60, 70)}, 0.9, 0.2, 0.1, 1}, {{Circle(78, 58, 50)}, 0.2, 0.8, 0.3, 0.7}}, 0.4),
       Bands(), 24},
      {"rain's night alpha", Of({{{Circle(80, 60, 70)}, 0.4, 0.2, 0.9, 0.9}}, 0.6), Bands(), 24},
      {"a clip of several rectangles",
       Of({{{Circle(80, 60, 70)}, 0.9, 0.2, 0.1, 1}, {{Circle(78, 58, 50)}, 0.2, 0.8, 0.3, 0.6}}, 0.8,
          {{0, 0, 50, 40}, {70, 20, 60, 30}, {10, 80, 150, 40}}),
       Bands(), 24},
      {"a fractional envelope",
       Of({{{Circle(80, 60, 90)}, 0.9, 0.2, 0.1, 1}, {{Circle(78, 58, 50)}, 0.2, 0.8, 0.3, 0.8}}, 0.8, {},
          {12.3, 7.75, 141.6, 100.4}),
       Bands(), 24},
      {"a ring on the envelope's sides",
       Of({{{{{12.3, 7.75}, {141.6, 7.75}, {141.6, 100.4}, {12.3, 100.4}}}, 0.9, 0.2, 0.1, 1}}, 0.8, {},
          {12.3, 7.75, 141.6, 100.4}),
       Bands(), 24},
      {"points not finite", Of({{{broken}, 0.9, 0.2, 0.1, 1}}), Bands(), 24},
      {"a ring 20,001 times over", Of({{many, 0.9, 0.2, 0.1, 1}}), Of({{{Circle(80, 60, 40, 24)}, 0.9, 0.2, 0.1, 1}}), 255},
      {"a point far off", Of({{{far_point}, 0.9, 0.2, 0.1, 1}, {{Circle(60, 60, 20)}, 0.2, 0.8, 0.3, 1}}),
       Of({{{far_cut}, 0.9, 0.2, 0.1, 1}, {{Circle(60, 60, 20)}, 0.2, 0.8, 0.3, 1}}), 64},
  };
  bf_fill_st fill;
  for (const Case &c : cases) {
    const Bands &ref = c.ref.levels.empty() ? c.b : c.ref;
    cairo_surface_t *want = Layered(ref), *got = Swept(&fill, c.b);
    const std::vector<char> edge = EdgePixels(ref);
    cairo_surface_t *under = Background();
    int interior = 0, wrong = 0, edge_max = 0, inked = 0, edges = 0;
    long edge_sum = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const uint32_t a = Px(want, x, y), g = Px(got, x, y);
        if (edge[y * kW + x]) {
          edge_max = std::max(edge_max, Apart(a, g));
          edge_sum += Apart(a, g), edges++;
        } else {
          interior++;
          wrong += a != g;
        }
        inked += a != Px(under, x, y);
      }
    EXPECT_GT(interior, kW * kH / 3) << c.name;
    EXPECT_GT(inked, kW * kH / 8) << c.name;
    EXPECT_EQ(0, wrong) << c.name;
    EXPECT_LE(edge_max, c.edge_most) << c.name;
    if (c.edge_most < 255) {
      EXPECT_LT((double)edge_sum / edges, 0.75) << c.name;
    }
    cairo_surface_destroy(under);
    cairo_surface_destroy(want);
    cairo_surface_destroy(got);
  }
}

// Rings reaching far off cost only the rows and cells they have on the target: a ring a million
// pixels tall or wide, or wholly beside the target, costs no more than a ring of its part there.
TEST(BandFill, FarRingsCostOnlyTheirPartOnTheTarget) {
  const struct Case {
    const char *name;
    Poly ring;
    int64_t most;  // rows of edges and cells looked at
  } cases[] = {
      {"a million pixels tall", {{40, -1e6}, {90, -1e6}, {90, 1e6}, {40, 1e6}}, 4 * kH},  // 2 edges, 2 cells a row
      {"a million pixels wide", {{-1e6, 30}, {1e6, 30}, {1e6, 70}, {-1e6, 70}}, 4 * 40 + 8},  // on the sides
      {"a slanted sliver across", {{-1e6, -1e6 + 50}, {1e6, 1e6 + 50}, {1e6, 1e6 + 60}, {-1e6, -1e6 + 60}}, 4 * kH},
      {"wholly beside the target", {{-2e6, 10}, {-1e6, 10}, {-1e6, 90}, {-2e6, 90}}, 2 * kH},  // moved onto the side
      {"wholly above the target", {{10, -2e6}, {90, -2e6}, {90, -1e6}, {10, -1e6}}, 0},
  };
  bf_fill_st fill;
  cairo_surface_t *frame = Background();
  cairo_t *cr = cairo_create(frame);
  for (const Case &c : cases) {
    ASSERT_EQ(RC_OK, bfBegin(&fill, kW, kH, -1e9, -1e9, 1e9, 1e9));
    bfLevel(&fill, 0.9, 0.2, 0.1, 1);
    bfMove(&fill, c.ring[0].x, c.ring[0].y);
    for (size_t i = 1; i < c.ring.size(); i++) bfLine(&fill, c.ring[i].x, c.ring[i].y);
    bfLay(&fill, cr, 0.8);
    EXPECT_LE(fill.visited, c.most) << c.name;
    EXPECT_LE((int64_t)fill.edges.size(), 8) << c.name;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(frame);
}

// The sweep writes only plain ARGB32 images with a clip of whole pixels; anything else is left
// to cairo's fills, and bfLay leaves such a target untouched.
TEST(BandFill, TakesOnlyPlainImagesWithWholePixelClips) {
  enum Kind { PLAIN, CLIP_RECTS, RGB24, A8, SCALED, MOVED, OFFSET, ROUND_CLIP, HALF_PIXEL_CLIP, ADD, RECORDING };
  const struct Case {
    const char *name;
    Kind kind;
    bool takes;
  } cases[] = {
      {"a plain image", PLAIN, true},
      {"a clip of whole-pixel rectangles", CLIP_RECTS, true},
      {"no alpha channel", RGB24, false},
      {"an alpha-only image", A8, false},
      {"a scaled matrix", SCALED, false},
      {"a translated matrix", MOVED, false},
      {"a device offset", OFFSET, false},
      {"a round clip", ROUND_CLIP, false},
      {"a clip of half pixels", HALF_PIXEL_CLIP, false},
      {"another operator", ADD, false},
      {"a recording surface", RECORDING, false},
  };
  for (const Case &c : cases) {
    const cairo_format_t format = c.kind == RGB24 ? CAIRO_FORMAT_RGB24 : c.kind == A8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t *s = c.kind == RECORDING ? cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)
                                             : cairo_image_surface_create(format, kW, kH);
    if (c.kind == OFFSET) cairo_surface_set_device_offset(s, 3, 0);
    cairo_t *cr = cairo_create(s);
    if (c.kind == CLIP_RECTS) cairo_rectangle(cr, 0, 0, 40, 40), cairo_rectangle(cr, 60, 50, 30, 20), cairo_clip(cr);
    if (c.kind == SCALED) cairo_scale(cr, 2, 2);
    if (c.kind == MOVED) cairo_translate(cr, 0.5, 0);
    if (c.kind == ROUND_CLIP) cairo_arc(cr, 80, 60, 30, 0, 2 * M_PI), cairo_clip(cr);
    if (c.kind == HALF_PIXEL_CLIP) cairo_rectangle(cr, 10.5, 10, 50, 50), cairo_clip(cr);
    if (c.kind == ADD) cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    EXPECT_EQ(c.takes, bfCanLay(cr)) << c.name;
    bf_fill_st fill;
    ASSERT_EQ(RC_OK, bfBegin(&fill, kW, kH, 0, 0, kW, kH));
    bfLevel(&fill, 0.9, 0.2, 0.1, 1);
    bfMove(&fill, 10, 10), bfLine(&fill, 150, 10), bfLine(&fill, 150, 110), bfLine(&fill, 10, 110);
    bfLay(&fill, cr, 0.8);
    cairo_destroy(cr);
    if (c.kind != RECORDING) {
      cairo_surface_flush(s);
      const unsigned char *d = cairo_image_surface_get_data(s);
      const int bpp = format == CAIRO_FORMAT_A8 ? 1 : 4;
      bool painted = false;
      for (int y = 0; y < kH && !painted; y++)
        for (int i = 0; i < kW * bpp; i++) painted |= d[(size_t)y * cairo_image_surface_get_stride(s) + i] != 0;
      EXPECT_EQ(c.takes, painted) << c.name;
    }
    cairo_surface_destroy(s);
  }
}
