// nv-render: draws the chart view of a folder of charts through the program's export, with the north rose and scale bar, into a PNG or PDF file.
//
//   nv-render --charts DIR [--center LAT,LON] [--scale DENOMINATOR] [--rotate DEGREES]
//             [--size WxH] [--palette day|dusk|night|traditional] OUT.png|OUT.pdf
//
// Sets up a chart database in a temporary settings folder (its chart index, image index and
// converted-chart folder "cc" live there), adds every chart file below DIR (folder import) and
// every PNG or JPEG picture with a reference file beside it as an image chart, puts the view on
// the centre (default: the middle of all charts) at the scale (default: the most detailed chart's
// scale) and rotation, exports the view as a picture, draws the rose and scale bar of the view
// over it and writes OUT: a PNG picture, or a PDF page of W x H points holding the picture.
// Vector cells (".000") are drawn like raster charts; the built-in world map lies under all of
// them, and a folder without charts shows the world map alone (default 0,0 at 1:50,000,000).
// "dusk" is the traditional palette. Exit status 0 on success, 1 for bad usage, 2 when a step
// fails.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <string>

#include "base/files.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/cellscan.h"
#include "charts/export.h"
#include "charts/grid.h"
#include "charts/imgchart.h"
#include "charts/loader.h"
#include "charts/selector.h"
#include "charts/view.h"
#include "base/conf.h"
#include "s57/s57cell.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

static void usage(void) {
  fprintf(stderr,
          "usage: nv-render --charts DIR [--center LAT,LON] [--scale DENOMINATOR] [--rotate DEGREES]\n"
          "                 [--size WxH] [--palette day|dusk|night|traditional] OUT.png|OUT.pdf\n");
}

static bool ends_with(const char *s, const char *suffix) {
  size_t n = strlen(s), k = strlen(suffix);
  return n >= k && strcasecmp(s + n - k, suffix) == 0;
}

struct out_file_st {
  FILE *f;
  int failed;
};

static cairo_status_t out_write(void *closure, const unsigned char *data, unsigned int length) {
  out_file_st *o = (out_file_st *)closure;
  if (o->failed || fwrite(data, 1, length, o->f) != length) {
    o->failed = 1;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Writes the picture to path as PNG or as a PDF page of its size in points. 0 or -18.
static int write_picture(cairo_surface_t *pic, const char *path, bool pdf) {
  out_file_st o = {fopen(path, "wb"), 0};
  if (!o.f) return RC_FILE;
  cairo_status_t st;
  if (!pdf) {
    st = cairo_surface_write_to_png_stream(pic, out_write, &o);
  } else {
    cairo_surface_t *doc = cairo_pdf_surface_create_for_stream(out_write, &o, cairo_image_surface_get_width(pic),
                                                               cairo_image_surface_get_height(pic));
    cairo_t *cr = cairo_create(doc);
    cairo_set_source_surface(cr, pic, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_finish(doc);
    st = cairo_surface_status(doc);
    cairo_surface_destroy(doc);
  }
  bool bad = st != CAIRO_STATUS_SUCCESS || o.failed || fflush(o.f) != 0 || ferror(o.f);
  if (fclose(o.f) != 0) bad = true;
  return bad ? RC_FILE : 0;
}

// Adds every picture below dir that has a reference file beside it; returns how many.
static int add_images(cell_mgr_st *db, const char *dir) {
  static const char *const suffixes[] = {".png", ".jpg", ".jpeg", nullptr};
  char **list = nullptr;
  int count = 0, added = 0;
  if (misc_findfiles(dir, &list, &count, suffixes, nullptr, 0) != 0 && !list) return 0;
  for (int i = 0; list && list[i]; i++) {
    img_ref_list_st refs = {nullptr, 0};
    gt_line_st outline{};
    if (ImgLoadRefs(list[i], &refs, &outline) != 0) continue;
    free(refs.refs);
    int rc = CellMgrAddImage(db, list[i], nullptr, nullptr, nullptr, nullptr);
    if (rc == 0)
      added++;
    else
      fprintf(stderr, "nv-render: image %s not added (%d)\n", list[i], rc);
  }
  for (int i = 0; list && list[i]; i++) free(list[i]);
  free(list);
  return added;
}

int main(int argc, char **argv) {
  const char *charts = nullptr, *out = nullptr, *palette = "day";
  double lat = 0, lon = 0;
  bool have_centre = false;
  int scale = 0, rotate = 0, width = 1024, height = 768;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    bool more = i + 1 < argc;
    if (!strcmp(a, "--charts") && more) {
      charts = argv[++i];
    } else if (!strcmp(a, "--center") && more) {
      if (sscanf(argv[++i], "%lf,%lf", &lat, &lon) != 2) return usage(), 1;
      have_centre = true;
    } else if (!strcmp(a, "--scale") && more) {
      scale = atoi(argv[++i]);
      if (scale <= 0) return usage(), 1;
    } else if (!strcmp(a, "--rotate") && more) {
      rotate = atoi(argv[++i]);
    } else if (!strcmp(a, "--size") && more) {
      if (sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || width > 20000 ||
          height > 20000)
        return usage(), 1;
    } else if (!strcmp(a, "--palette") && more) {
      palette = argv[++i];
    } else if (a[0] == '-' || out) {
      return usage(), 1;
    } else {
      out = a;
    }
  }
  int pal = !strcmp(palette, "day") ? 0 : !strcmp(palette, "night") ? 1
            : (!strcmp(palette, "dusk") || !strcmp(palette, "traditional")) ? 2 : -1;
  bool pdf = out && ends_with(out, ".pdf");
  if (!charts || !out || pal < 0 || !(pdf || ends_with(out, ".png"))) return usage(), 1;

  char tmpl[] = "/tmp/nv-render-XXXXXX";
  if (!mkdtemp(tmpl)) {
    perror("nv-render: temporary settings folder");
    return 2;
  }
  std::string home = tmpl;
  std::string cc = home + "/cc";
  mkdir(cc.c_str(), 0755);

  int status = 2;
  conf_st *conf = (conf_st *)calloc(1, sizeof(conf_st));
  grid_st *grid = (grid_st *)calloc(1, sizeof(grid_st));
  cell_mgr_st *db = (cell_mgr_st *)calloc(1, sizeof(cell_mgr_st));
  loader_st *loader = (loader_st *)calloc(1, sizeof(loader_st));
  view_st *view = (view_st *)calloc(1, sizeof(view_st));
  cairo_surface_t *pic = nullptr;
  std::string shot = home + "/export.png";
  int rc, cells, images;
  if (S57Init(NV_RESOURCE_DIR) != 0) {
    fprintf(stderr, "nv-render: palettes, fonts, symbols or the vector chart tables cannot be set up (resources %s)\n",
            NV_RESOURCE_DIR);
    goto done;
  }
  conf->palette_index = pal;
  conf->palette = Palettes.palettes[pal];
  conf->icons = Icons[pal];
  conf->depth_contour = 5.0;  // safety depth in metres
  conf->depth_unit = 1;
  conf->height_unit = 4;
  conf->tile_age = 6;
  conf->tile_data_age = 3;
  conf->cell_keep_passes = 2;
  conf->client_width = conf->display_width = width;
  conf->client_height = conf->display_height = height;
  conf->lat_limit = 85.0;
  conf->distance_unit = 1;
  conf->chart_dir = strdup(cc.c_str());
  grid->tile_w = width < 400 ? 200 : width / 2;
  grid->tile_h = height < 400 ? 200 : height / 2;
  grid->dpi = 110;
  grid->ref_lat = 30.0;
  grid->scale = 100000;
  S57GridScale(grid);

  CellMgrInit(db, conf, grid);  // without the world map's data the database still works
  CellMgrLoad(db, (home + "/zqindex.dat").c_str());
  CellMgrLoadImages(db, (home + "/zqimages.dat").c_str());
  rc = CellMgrAddDirectory(db, charts, 0, nullptr, nullptr);
  images = add_images(db, charts);
  cells = CellMgrGetNumCells(db);
  if (rc != 0 && images == 0) fprintf(stderr, "nv-render: no charts found in %s (%d): the world map alone\n", charts, rc);
  {
    // Default centre and scale from the charts.
    gt_envelope_st all = {0, 0, 0, 0};
    int finest = 0;
    for (int i = 0; i < cells; i++) {
      area_info_st *c = CellMgrGetCell(db, i);
      if (!c) continue;
      EnvelopeMergeEnvelope(&all, &c->env);
      if (c->scale > 0 && (finest == 0 || c->scale < finest)) finest = c->scale;
    }
    for (int i = 0; i < CellMgrGetNumImages(db); i++) {
      img_info_st *im = CellMgrGetImage(db, i);
      if (!im) continue;
      EnvelopeMergeEnvelope(&all, &im->box);
      if (im->scale > 0 && (finest == 0 || im->scale < finest)) finest = im->scale;
    }
    if (!have_centre) {
      lon = (all.minx + all.maxx) / 2;
      lat = (all.miny + all.maxy) / 2;
    }
    if (!scale) scale = finest > 0 ? finest : 50000000;
  }
  fprintf(stderr, "nv-render: %d chart cells, %d image charts; centre %.5f,%.5f at 1:%d, rotation %d\n", cells,
          CellMgrGetNumImages(db), lat, lon, scale, rotate);
  CellMgrSave(db);
  CellMgrSaveImages(db);

  if (LoaderInit(loader, db, grid, conf) != 0) {
    fprintf(stderr, "nv-render: the tile loader cannot start\n");
    goto done;
  }
  view->width = width;
  view->height = height;
  if ((rc = S57ViewInit(view, loader)) != 0) {
    fprintf(stderr, "nv-render: the view cannot be set up (%d)\n", rc);
    goto done;
  }
  rc = viewTransformCenterLL2(view, scale, rotate, 1, 0, VIEW_DRAW_NOWAIT, lon, lat, 0.5, 0.5);
  if (rc != 0 && rc != -12 && rc != -23) {
    fprintf(stderr, "nv-render: the view cannot be moved (%d)\n", rc);
    goto done;
  }
  if ((rc = S57ViewDrawPDF(view, shot.c_str(), VIEW_EXPORT_PNG)) != 0) {
    fprintf(stderr, "nv-render: export failed (%d)\n", rc);
    goto done;
  }
  pic = cairo_image_surface_create_from_png(shot.c_str());
  if (cairo_surface_status(pic) != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "nv-render: the exported picture cannot be read\n");
    goto done;
  }
  // The rose and the scale bar of the view over the exported picture.
  view->cr = cairo_create(pic);
  S57ViewDrawInfoScale(view);
  cairo_destroy(view->cr);
  view->cr = nullptr;
  if (write_picture(pic, out, pdf) != 0) {
    fprintf(stderr, "nv-render: %s cannot be written\n", out);
    goto done;
  }
  status = 0;

done:
  if (pic) cairo_surface_destroy(pic);
  S57ViewFree(view);
  LoaderFree(loader);
  CellMgrFree(db);
  free(conf->chart_dir);
  free(view);
  free(loader);
  free(db);
  free(grid);
  free(conf);
  S57Cleanup();
  misc_rmdir(home.c_str());
  return status;
}
