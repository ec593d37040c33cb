// nv-mkpictures: paints the agreement picture (101 x 101) and the splash picture (500 x 300) as PNG files, and the About picture (155 x 230) as XPM source.
#include <cairo.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <vector>

// A compass rose of radius r at (cx, cy): a ring, eight points, north in red.
static void rose(cairo_t *cr, double cx, double cy, double r) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  // Line width, ring and points are all fractions of r, so the rose keeps its proportions at any
  // size.
  cairo_set_line_width(cr, r * 0.04);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.9);
  cairo_arc(cr, 0, 0, r * 0.78, 0, 2 * M_PI);
  cairo_stroke(cr);
  for (int i = 0; i < 8; i++) {
    // Even i are the four main points, odd i the shorter and thinner ones between them. For r 80
    // that is a length of 80 and half-width of 12.8 against 44 and 8.8.
    double len = i % 2 == 0 ? r : r * 0.55;
    double w = r * (i % 2 == 0 ? 0.16 : 0.11);
    cairo_save(cr);
    // In cairo y grows downwards and positive angles turn clockwise, so i 0 points up as north and
    // i 2 points right as east. The save and restore around it keep the turns from adding up.
    cairo_rotate(cr, i * M_PI / 4);
    // Each point is two triangles along its axis, the left one lighter and the right one darker,
    // which gives a folded look.
    for (int half = 0; half < 2; half++) {
      cairo_move_to(cr, 0, -len);
      cairo_line_to(cr, half ? w : -w, -w);
      cairo_line_to(cr, 0, 0);
      cairo_close_path(cr);
      if (i == 0) cairo_set_source_rgb(cr, half ? 0.75 : 0.9, 0.1, 0.1);
      else cairo_set_source_rgb(cr, half ? 0.7 : 0.95, half ? 0.72 : 0.95, half ? 0.75 : 0.92);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

static int eula_picture(const char *path) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 101, 101);
  cairo_t *cr = cairo_create(s);
  // The inner circle sits higher than the outer one (y 40 against 50.5), which moves the bright
  // spot towards the top.
  cairo_pattern_t *sea = cairo_pattern_create_radial(50.5, 40, 5, 50.5, 50.5, 50);
  cairo_pattern_add_color_stop_rgb(sea, 0, 0.16, 0.42, 0.66);
  cairo_pattern_add_color_stop_rgb(sea, 1, 0.04, 0.15, 0.33);
  // Only this disc is filled; a new ARGB32 surface starts out transparent, so the corners of the
  // picture stay see-through.
  cairo_arc(cr, 50.5, 50.5, 49, 0, 2 * M_PI);
  cairo_set_source(cr, sea);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so dropping ours here is correct even
  // before the context is destroyed.
  cairo_pattern_destroy(sea);
  rose(cr, 50.5, 50.5, 42);
  cairo_destroy(cr);
  int rc = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS ? 0 : 1;
  cairo_surface_destroy(s);
  return rc;
}

static int splash_picture(const char *path) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 500, 300);
  cairo_t *cr = cairo_create(s);
  cairo_pattern_t *sky = cairo_pattern_create_linear(0, 0, 0, 300);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.05, 0.18, 0.38);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.02, 0.08, 0.2);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  // Depth contours as soft waves.
  cairo_set_line_width(cr, 1.5);
  for (int k = 0; k < 6; k++) {
    // Lower waves are more opaque, from 0.18 at k 0 to 0.43 at k 5. The 40 * k below shifts each
    // wave sideways so that the crests do not line up.
    cairo_set_source_rgba(cr, 0.5, 0.75, 0.95, 0.18 + 0.05 * k);
    double y0 = 190 + k * 18;
    cairo_move_to(cr, 0, y0);
    for (int x = 0; x <= 500; x += 10) cairo_line_to(cr, x, y0 + 6 * sin((x + 40 * k) / 45.0));
    cairo_stroke(cr);
  }
  rose(cr, 110, 120, 80);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 44);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.93);
  cairo_move_to(cr, 215, 125);
  cairo_show_text(cr, "Nautiva KT");
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 17);
  cairo_set_source_rgb(cr, 0.75, 0.85, 0.95);
  cairo_move_to(cr, 218, 155);
  cairo_show_text(cr, "Marine chart plotter");
  cairo_set_font_size(cr, 12);
  cairo_move_to(cr, 218, 280);
  cairo_show_text(cr, "Starting...");
  cairo_destroy(cr);
  int rc = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS ? 0 : 1;
  cairo_surface_destroy(s);
  return rc;
}

// Writes the surface as XPM source (the array wj_about_xpm) of at most max_colours colours, two
// characters a pixel: colours are cut to 3 bits a channel, the most frequent kept, the others
// drawn in the nearest kept one.
static int write_xpm(cairo_surface_t *s, const char *path, int max_colours) {
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char *data = cairo_image_surface_get_data(s);
  // Keeps the top 3 bits of red, green and blue as a number from 0 to 511; the top byte of the
  // pixel is ignored. 0xFF8040 gives 7, 4 and 2, so 7 * 64 + 4 * 8 + 2 = 482.
  auto cut = [](uint32_t px) { return (int)(((px >> 21) & 7) << 6 | ((px >> 13) & 7) << 3 | ((px >> 5) & 7)); };
  std::vector<int> pixel((size_t)w * h);
  std::map<int, int> count;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t px;
      // Rows are addressed by the stride, which may be larger than 4 * w. Reading a whole 32-bit
      // word matches cairo's native-endian pixel layout.
      memcpy(&px, data + (size_t)y * stride + 4 * x, 4);
      pixel[(size_t)y * w + x] = cut(px);
      count[cut(px)]++;
    }
  std::vector<std::pair<int, int>> order;
  // The negated count makes the plain ascending sort put the most frequent colour first; equal
  // counts are ordered by the lower colour number, so the same picture gives the same palette.
  for (auto &e : count) order.push_back({-e.second, e.first});
  std::sort(order.begin(), order.end());
  if ((int)order.size() > max_colours) order.resize((size_t)max_colours);
  std::map<int, int> slot;  // cut colour -> palette entry
  for (size_t i = 0; i < order.size(); i++) slot[order[i].second] = (int)i;
  // Spreads a 3-bit level over 0 to 255, with 7 giving 255 and 4 giving 145.
  auto rgb = [](int c, int shift) { return ((c >> shift) & 7) * 255 / 7; };
  // Gives the colours that did not make the palette the entry with the smallest squared RGB
  // distance. On a tie the earlier, more frequent entry wins, because the comparison is strict.
  // Afterwards every colour in the picture has a slot, which the pixel loop below relies on.
  for (auto &e : count) {
    if (slot.count(e.first)) continue;
    int best = 0, bestd = 1 << 30;
    for (size_t i = 0; i < order.size(); i++) {
      int d = 0;
      for (int sh = 0; sh <= 6; sh += 3) {
        int v = rgb(e.first, sh) - rgb(order[i].second, sh);
        d += v * v;
      }
      if (d < bestd) bestd = d, best = (int)i;
    }
    slot[e.first] = best;
  }
  static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Leaves out the terminating zero, giving 62 characters. Two of them reach 3844 entries, more
  // than the 512 possible cut colours; entry 70 is written as "bi" (70 / 62 = 1, 70 % 62 = 8).
  // None of the characters needs escaping in a C string.
  const int nc = (int)sizeof chars - 1;
  FILE *fp = fopen(path, "w");
  if (!fp) return 1;
  fprintf(fp, "/* XPM */\n// The About picture, painted by nv-mkpictures.\nstatic const char *const wj_about_xpm[] = {\n");
  fprintf(fp, "\"%d %d %d 2\",\n", w, h, (int)order.size());
  for (size_t i = 0; i < order.size(); i++)
    fprintf(fp, "\"%c%c c #%02X%02X%02X\",\n", chars[i / nc], chars[i % nc], rgb(order[i].second, 6),
            rgb(order[i].second, 3), rgb(order[i].second, 0));
  for (int y = 0; y < h; y++) {
    fputc('"', fp);
    for (int x = 0; x < w; x++) {
      int k = slot[pixel[(size_t)y * w + x]];
      fputc(chars[k / nc], fp);
      fputc(chars[k % nc], fp);
    }
    // The last row closes the array instead of adding a comma.
    fprintf(fp, "\"%s\n", y + 1 < h ? "," : "};");
  }
  // Buffered output may reach the disk only now, so a failure here counts as a failed write.
  return fclose(fp) == 0 ? 0 : 1;
}

static int about_picture(const char *path) {
  // Without alpha, since the XPM palette written here has opaque colours only.
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 155, 230);
  cairo_t *cr = cairo_create(s);
  cairo_pattern_t *sea = cairo_pattern_create_linear(0, 0, 0, 230);
  cairo_pattern_add_color_stop_rgb(sea, 0, 0.08, 0.24, 0.46);
  cairo_pattern_add_color_stop_rgb(sea, 1, 0.02, 0.08, 0.2);
  cairo_set_source(cr, sea);
  cairo_paint(cr);
  cairo_pattern_destroy(sea);
  cairo_set_line_width(cr, 1.2);
  for (int k = 0; k < 5; k++) {
    cairo_set_source_rgb(cr, 0.3 + 0.06 * k, 0.5 + 0.05 * k, 0.7 + 0.04 * k);
    double y0 = 150 + k * 14;
    cairo_move_to(cr, 0, y0);
    for (int x = 0; x <= 155; x += 5) cairo_line_to(cr, x, y0 + 4 * sin((x + 30 * k) / 20.0));
    cairo_stroke(cr);
  }
  rose(cr, 77.5, 78, 62);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 22);
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.93);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "Nautiva", &ext);
  // Centres the visible ink rather than the text origin: with a width of 95 and a bearing of 2 the
  // origin is 30 - 2 = 28.
  cairo_move_to(cr, (155 - ext.width) / 2 - ext.x_bearing, 222);
  cairo_show_text(cr, "Nautiva");
  cairo_destroy(cr);
  int rc = write_xpm(s, path, 115);
  cairo_surface_destroy(s);
  return rc;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: nv-mkpictures EULA.png SPLASH.png [ABOUT.xpm]\n");
    return 2;
  }
  if (argc == 4 && about_picture(argv[3]) != 0) {
    fprintf(stderr, "nv-mkpictures: the About picture cannot be written\n");
    return 1;
  }
  // The splash picture is not attempted if the agreement picture fails; files already written stay
  // in place.
  if (eula_picture(argv[1]) != 0 || splash_picture(argv[2]) != 0) {
    fprintf(stderr, "nv-mkpictures: a picture cannot be written\n");
    return 1;
  }
  return 0;
}
