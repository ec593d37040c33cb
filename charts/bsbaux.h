// What the files of the raster chart reader share: the chart's name for logs, bands of work on
// threads, the rows' life, a row's run at a column and its colour, and the shrinking of a window.
#ifndef NAUTIVA_CHARTS_BSBAUX_H
#define NAUTIVA_CHARTS_BSBAUX_H

#include <stddef.h>
#include <stdint.h>

#include "charts/bsb.h"

// The chart's name for logs, "" without one.
inline const char *auxName(const bsb_chart_st *chart) { return chart && chart->name ? chart->name : ""; }

// Runs fn on each of the bands items (item k at items + k * size) on up to bands threads, this
// one included: item 0 here, the others on the workers, or here when no worker takes them (a
// worker that cannot be started leaves its share to this thread). Returns when every item is done.
void auxRunBands(void (*fn)(void *), void *items, size_t size, int bands);

// Frees the decoded rows, their run counts and their seek table, and the file of a lazy load.
void auxFreeRows(bsb_chart_st *c);
// Checks every row of the file as BSBLoadData does and keeps the file (data, a block of
// data_bytes, always taken over) for decoding rows on first use. Its codes.
int auxLoadLazy(bsb_chart_st *c, uint8_t *data, size_t data_bytes, size_t length, int *largest);
// The first row of the file that fails the check (the height when every row passes).
int auxFirstBadRow(const bsb_chart_st *c, const uint8_t *data, size_t length);

// The run of row y holding column x0, found through the seek table when there is one, and the
// column where that run starts (*run_x). The row's run count when no run holds it.
inline int auxSeek(const bsb_chart_st *c, int y, const bsb_rgbrl_st *r, int n, int x0, int *run_x) {
  int i = 0, x = 0;
  if (c->seek && x0 >= 0) {
    int b = x0 >> BSB_SEEK_SHIFT;
    if (b >= c->seek_per_row) b = c->seek_per_row - 1;
    const bsb_seek_st *sk = &c->seek[(size_t)y * (size_t)c->seek_per_row + (size_t)b];
    i = sk->run;
    x = sk->x;
  }
  while (i < n) {
    int len = r[i].run & BSB_RUN_MASK;
    if (x + len > x0) break;
    x += len;
    i++;
  }
  *run_x = x;
  return i;
}

inline uint32_t auxColour(const bsb_palette_st *pal, unsigned index) {
  return (int)index < pal->capacity ? pal->entries[index] : 0;
}

// Shrinks the window as bscale_bl_bsb shrinks its expansion, straight from the runs, in bands of
// output rows on up to BSBDrawThreads() threads (this one included); returns when all are done.
// The integer sums are the resampler's, only in another order, so the words are the same.
int auxShrink(const bsb_chart_st *c, int wx0, int wy0, int ww, int wh, double sx, double sy, uint32_t *out, int iw,
              int ih, size_t stride);

#endif
