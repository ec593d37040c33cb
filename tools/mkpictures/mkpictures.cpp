// nv-mkpictures: paints the agreement picture (101 x 101) and the splash picture (500 x 300) as PNG files.
#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

// A compass rose of radius r at (cx, cy): a ring, eight points, north in red.
static void rose(cairo_t *cr, double cx, double cy, double r) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_set_line_width(cr, r * 0.04);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.9);
  cairo_arc(cr, 0, 0, r * 0.78, 0, 2 * M_PI);
  cairo_stroke(cr);
  for (int i = 0; i < 8; i++) {
    double len = i % 2 == 0 ? r : r * 0.55;
    double w = r * (i % 2 == 0 ? 0.16 : 0.11);
    cairo_save(cr);
    cairo_rotate(cr, i * M_PI / 4);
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
  cairo_pattern_t *sea = cairo_pattern_create_radial(50.5, 40, 5, 50.5, 50.5, 50);
  cairo_pattern_add_color_stop_rgb(sea, 0, 0.16, 0.42, 0.66);
  cairo_pattern_add_color_stop_rgb(sea, 1, 0.04, 0.15, 0.33);
  cairo_arc(cr, 50.5, 50.5, 49, 0, 2 * M_PI);
  cairo_set_source(cr, sea);
  cairo_fill(cr);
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

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: nv-mkpictures EULA.png SPLASH.png\n");
    return 2;
  }
  if (eula_picture(argv[1]) != 0 || splash_picture(argv[2]) != 0) {
    fprintf(stderr, "nv-mkpictures: a picture cannot be written\n");
    return 1;
  }
  return 0;
}
