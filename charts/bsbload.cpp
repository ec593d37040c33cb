// Loading a raster chart: reading the file, its headers and rows into the chart record, the
// re-projection of a chart that needs it, and freeing the record.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/conf.h"
#include "base/log.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "charts/bsbaux.h"
#include "charts/kapwrite.h"

int BSBFree(bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  free(c->refs);
  auxFreeRows(c);
  GTLineFree(&c->ply);
  for (int k = 0; k < 2; k++) {
    GTLineFree(&c->part_poly[k]);
    GTLineFree(&c->view_poly[k]);
  }
  for (int s = 0; s < 4; s++) free(c->pal[s].entries);
  free(c->units);
  free(c->datum);
  memset(c, 0, sizeof *c);
  return 0;
}

int BSBStat(const bsb_chart_st *c) {
  if (!c) return RC_BAD_ARGUMENT;
  long runs = 0;
  for (int i = 0; i < c->rows_loaded; i++) runs += c->row_runs[i];
  const char *name = auxName(c);
  rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: stats\n", name);
  rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: total rows %d, rl elements %ld\n", name, c->rows_loaded, runs);
  rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: size of bsb_rgbrl_st: %d\n", name, (int)sizeof(bsb_rgbrl_st));
  rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: memory rgb rows: %ld Kb\n", name,
                runs * (long)sizeof(bsb_rgbrl_st) / 1024);
  return 0;
}

// Bytes of the file a thread reads at load, at least.
#define BSB_MIN_READ_BYTES ((size_t)1 << 20)

// One piece of a file read on a drawing thread: bytes at .. at + bytes - 1 into buf + at.
struct read_band_st {
  int fd;
  uint8_t *buf;
  size_t at, bytes;
  size_t got;  // bytes read before the end of the file or an error
};

static void auxReadBand(void *arg) {
  read_band_st *b = (read_band_st *)arg;
  b->got = 0;
  while (b->got < b->bytes) {
    ssize_t n = pread(b->fd, b->buf + b->at + b->got, b->bytes - b->got, (off_t)(b->at + b->got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    b->got += (size_t)n;
  }
}

// Reads the whole file into a reused block (*data, *block_size), given back with BSBBlockPut: a
// large file in pieces on up to BSBDrawThreads() threads (this one included), as copying from the
// system's file cache goes at the pace of one CPU.
static int auxReadFile(const char *path, uint8_t **data, size_t *block_size, size_t *length, uint64_t *mtime,
                       const char *name) {
  struct stat st;
  if (stat(path, &st) != 0) return RC_FILE;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RC_FILE;
  size_t size = (size_t)st.st_size;
  uint8_t *buf = (uint8_t *)BSBBlockGet(size ? size : 1, block_size);
  if (!buf) {
    close(fd);
    return RC_NO_MEMORY;
  }
  int bands = BSBDrawThreads();
  if ((size_t)bands > size / BSB_MIN_READ_BYTES) bands = (int)(size / BSB_MIN_READ_BYTES);
  if (bands > BSB_MAX_DRAW_THREADS) bands = BSB_MAX_DRAW_THREADS;
  if (bands < 1) bands = 1;
  read_band_st band[BSB_MAX_DRAW_THREADS];
  for (int k = 0; k < bands; k++) {
    const size_t a = size * (size_t)k / (size_t)bands, e = size * (size_t)(k + 1) / (size_t)bands;
    band[k] = {fd, buf, a, e - a, 0};
  }
  auxRunBands(auxReadBand, band, sizeof band[0], bands);
  close(fd);
  size_t got = 0;
  for (int k = 0; k < bands; k++) got += band[k].got;
  if (got != size) {
    BSBBlockPut(buf, *block_size);
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: error reading chart file\n", name);
    return RC_FILE;
  }
  *data = buf;
  *length = size;
  *mtime = (uint64_t)st.st_mtime;
  return 0;
}

// Whether a screen of the cell's view takes at least half of the chart's rows: the rows of
// tiles of the chart canvas (one more than fill it, as the view lays them out) in chart rows.
// Checking every row and then decoding most of them costs more than decoding all at once.
static int auxScreenTakesMostRows(const area_info_st *cell) {
  const bsb_chart_st *c = cell->bsb;
  const grid_st *g = cell->grid;
  const conf_st *conf = cell->conf;
  if (!c || !g || !conf || !(g->px_per_rad > 0) || g->tile_h <= 0 || conf->client_height <= 0) return 0;
  const trans_st *m = &c->merc2pix[0];
  double shrink = hypot(m->d, m->e) / g->px_per_rad;
  double view_rows = (double)((conf->client_height + g->tile_h - 1) / g->tile_h + 1) * g->tile_h;
  return isfinite(shrink) && shrink * view_rows >= c->height / 2.0;
}

// Decodes the rows, re-projects the chart and writes the copy into the converted-chart folder;
// the cell then points at the copy.
static int auxReproject(area_info_st *cell, const uint8_t *data, size_t length, cell_status_fn fn,
                        cell_status_st *status) {
  bsb_chart_st *c = cell->bsb;
  const char *name = auxName(c);
  if ((long long)c->width * c->height > BSB_MAX_REPROJECT_PIXELS) {
    rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: too large to re-project\n", name);
    return RC_TOO_LARGE;
  }
  int largest = 0;
  int rc = BSBLoadData(cell, data, length, &largest);
  if (rc != 0) return rc;
  char *file = nullptr;
  rc = BSBConvertedPath(cell->conf, cell->name, &file);
  if (rc != 0) return rc;
  bsb_chart_st *out = nullptr;
  rc = BSBReproject(c, &out, fn, status);
  if (rc == 0) {
    rc_log_output(RC_LOG_DEBUG, "CHARTS: BSB %s: re-projection complete, will save\n", name);
    rc = BSBCellSave(out, file);
  }
  if (out) {
    BSBFree(out);
    free(out);
  }
  if (rc == 0) {
    free(cell->conv_path);
    cell->conv_path = file;
    file = nullptr;
    cell->flags |= CELL_CONVERTED;
  }
  free(file);
  return rc;
}

int BSBCellLoad2(const char *path, area_info_st *cell, int load_flags, cell_status_fn status_fn,
                 cell_status_st *status) {
  if ((status_fn && !status) || !path || !cell || !cell->db) return RC_BAD_ARGUMENT;
  if (cell->bsb) return RC_EXISTS;
  if (status) {
    status->path = path;
    status->name = cell->name;
  }
  bsb_chart_st *c = (bsb_chart_st *)calloc(1, sizeof *c);
  if (!c) return RC_NO_MEMORY;
  cell->bsb = c;
  if (load_flags & BSB_LOAD_ADD) {
    if (!cell->path) cell->path = misc_strdup(path);
    if (!cell->name[0]) BSBCellPath2Name(path, nullptr, cell->name, 16);
  }
  c->name = cell->name;
  c->width = c->height = c->depth = c->version = -1;
  c->parts = 1;

  const char *file = path;
  if ((load_flags & BSB_LOAD_SHOW) && !(load_flags & BSB_LOAD_ADD) && (cell->flags & CELL_CONVERTED)) {
    if (!cell->conv_path) return RC_FILE;
    file = cell->conv_path;
  }
  uint8_t *data = nullptr;
  size_t length = 0;
  uint64_t mtime = 0;
  char *header = nullptr;
  size_t header_length = 0;
  char **records = nullptr;
  int count = 0;
  size_t data_bytes = 0;
  int rc = auxReadFile(file, &data, &data_bytes, &length, &mtime, c->name);
  if (rc == 0) rc = BSBLoadHeaders(cell, data, length, &header, &header_length, load_flags);
  if (rc == 0) {
    records = BSBParseHeaders(header, &count);
    rc = !records ? RC_NO_MEMORY : (count == 0 ? RC_MALFORMED : 0);
  }
  if (rc == 0) rc = BSBProcessHeaders(cell, records, count, load_flags);
  if (rc == 0) rc = auxBSBCheckHeaders(c);
  if (rc == 0) {
    auxBSBCheckMeridian(c);
    cell->scale = c->scale;
    cell->flags |= CELL_TYPE_BSB;
    rc = BSBCalcEnv(c);
    if (rc == 0) {
      if (load_flags & (BSB_LOAD_ADD | BSB_LOAD_REPROJECT)) cell->file_time = mtime;
    } else if (rc == RC_REPROJECT && (load_flags & (BSB_LOAD_ADD | BSB_LOAD_REPROJECT))) {
      cell->file_time = mtime;
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: will re-project chart\n", c->name);
      rc = auxReproject(cell, data, length, status_fn, status);
    } else if (rc == RC_REPROJECT) {
      rc_log_output(RC_LOG_INFO | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: need to re-project\n", c->name);
    } else if (rc != RC_NO_MEMORY) {
      rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: unable to georeference\n", c->name);
      rc = RC_MALFORMED;
    }
  }
  if (rc == 0 && (load_flags & BSB_LOAD_ADD)) {
    gt_envelope_st *envs = (gt_envelope_st *)calloc((size_t)c->parts, sizeof(gt_envelope_st));
    if (!envs) {
      rc = RC_NO_MEMORY;
    } else {
      cell->env = {0, 0, 0, 0};
      for (int k = 0; k < c->parts; k++) {
        const gt_envelope_st *b = &c->part_box[k];
        envs[k].minx = b->minx * NAV_RAD2DEG;
        envs[k].maxx = b->maxx * NAV_RAD2DEG;
        envs[k].miny = asin(tanh(b->miny)) * NAV_RAD2DEG;
        envs[k].maxy = asin(tanh(b->maxy)) * NAV_RAD2DEG;
      }
      free(cell->envs);
      cell->envs = envs;
      cell->env_count = c->parts;
      cell->env = envs[0];
      // A file cut short keeps its header: the chart is indexed, marked as damaged.
      if (!(cell->flags & CELL_CONVERTED) && auxFirstBadRow(c, data, length) < c->height) {
        rc_log_output(RC_LOG_WARNING | RC_LOG_SRC_CHARTS, "CHARTS: BSB %s: data is truncated\n", c->name);
        cell->flags |= CELL_DAMAGED;
      }
    }
  } else if (rc == 0 && (load_flags & BSB_LOAD_SHOW)) {
    int largest = 0;
    if ((load_flags & BSB_LOAD_LAZY) && auxScreenTakesMostRows(cell))
      load_flags &= ~BSB_LOAD_LAZY;
    if (load_flags & BSB_LOAD_LAZY) {
      rc = auxLoadLazy(c, data, data_bytes, length, &largest);
      data = nullptr;  // kept by the chart
    } else {
      rc = BSBLoadData(cell, data, length, &largest);
    }
    if (rc == 0) rc = BSBResizePalettes(c, largest);
    if (rc == 0) rc = BSBMakeNightPalette(c);
    if (rc == 0) rc = BSBSetRows(c, cell->conf, 1);
  }
  BSBBlockPut(data, data_bytes);
  free(header);
  if (records) misc_freestrlist(records);
  return rc;
}

int BSBCellGetCover(area_info_st *cell) {
  if (!cell || !cell->bsb) return RC_BAD_ARGUMENT;
  if (cell->flags & CELL_COVER_KNOWN) return RC_EXISTS;
  bsb_chart_st *c = cell->bsb;
  GTPolygonFree(&cell->cover);
  for (int k = 0; k < c->parts && k < 2; k++) {
    int rc = GTPolygonAddRing(&cell->cover, &c->part_poly[k], 0, 0);
    if (rc != 0) {
      GTPolygonFree(&cell->cover);
      return rc;
    }
  }
  cell->flags |= CELL_COVER_KNOWN;
  return 0;
}
