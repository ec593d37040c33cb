// Window-free reading and writing of the instrument window layouts.
#include "uirules/diallayout.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "uirules/dialrules.h"

// Converts instrument window layouts between Mini-XML trees and dial_layout_st. Loading walks the
// children of each node and uses isElement to skip text nodes and foreign elements; DialLayoutLoad
// handles the windows and passes each one's grid to DialLayoutCellsLoad. Saving mirrors this with
// DialLayoutSave and DialLayoutCellsSave. Cells are catalogue indexes in memory but names in the
// tree.
static bool isElement(mxml_node_t *n, const char *name) {
  return n && mxmlGetType(n) == MXML_ELEMENT && (!name || strcmp(mxmlGetElement(n), name) == 0);
}

// A missing attribute counts as no, as does any value other than "yes" in upper or lower case.
static int yes(mxml_node_t *n, const char *attr) {
  const char *v = mxmlElementGetAttr(n, attr);
  return v && strcasecmp(v, "yes") == 0 ? 1 : 0;
}

void DialLayoutCellsLoad(int cells[DIAL_ROWS][DIAL_COLS], mxml_node_t *node) {
  if (!isElement(node, nullptr)) return;
  for (int r = 0; r < DIAL_ROWS; r++)
    for (int c = 0; c < DIAL_COLS; c++) cells[r][c] = -1;
  int r = 0;
  for (mxml_node_t *row = mxmlGetFirstChild(node); row; row = mxmlGetNextSibling(row)) {
    if (!isElement(row, "DialRow")) continue;
    int c = 0;
    for (mxml_node_t *d = mxmlGetFirstChild(row); d; d = mxmlGetNextSibling(d)) {
      if (!isElement(d, "Dial")) continue;
      const char *name = mxmlElementGetAttr(d, "name");
      if (r < DIAL_ROWS && c < DIAL_COLS && name) cells[r][c] = findDialByName(name);
      // Counts a Dial without a name too, so an empty cell keeps its column and the cells after it
      // do not shift left.
      c++;
    }
    r++;
  }
}

int DialLayoutCellsSave(const int cells[DIAL_ROWS][DIAL_COLS], mxml_node_t *node) {
  for (int r = 0; r < DIAL_ROWS; r++) {
    mxml_node_t *row = mxmlNewElement(node, "DialRow");
    if (!row) return -9;
    for (int c = 0; c < DIAL_COLS; c++) {
      mxml_node_t *d = mxmlNewElement(row, "Dial");
      if (!d) return -9;
      const char *name = getDialName(cells[r][c]);
      // An empty cell still gets its Dial element, only without a name, because loading finds
      // positions by counting elements.
      if (cells[r][c] >= 0 && name && name[0]) mxmlElementSetAttr(d, "name", name);
    }
  }
  return 0;
}

int DialLayoutLoad(dial_layout_st *layout, mxml_node_t *frameset) {
  // This leaves 0, not -1, in the cells of unused frames, so only the first count frames hold a
  // valid grid.
  memset(layout, 0, sizeof *layout);
  if (!isElement(frameset, nullptr)) return -1;
  for (mxml_node_t *f = mxmlGetFirstChild(frameset); f && layout->count < DIAL_MAX_FRAMES; f = mxmlGetNextSibling(f)) {
    if (!isElement(f, "CDialFrame")) continue;
    dial_frame_conf_st *fc = &layout->frames[layout->count++];
    const char *name = mxmlElementGetAttr(f, "name");
    snprintf(fc->name, sizeof fc->name, "%s", name ? name : "Instruments");
    const char *g = mxmlElementGetAttr(f, "geometry");
    int *v = fc->geometry;
    char extra;
    // The extra %c catches trailing characters: "1:2:3:4:5:6" converts exactly 6 items,
    // "1:2:3:4:5:6x" gives 7 and five numbers give 5, and both of those are refused.
    fc->has_geometry =
        g && sscanf(g, "%d:%d:%d:%d:%d:%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &extra) == 6 ? 1 : 0;
    // A refused text may already have filled some numbers, so they are cleared.
    if (!fc->has_geometry) memset(fc->geometry, 0, sizeof fc->geometry);
    fc->transparent = yes(f, "transparent");
    fc->ontop = yes(f, "ontop");
    fc->cycle = yes(f, "cycle");
    DialLayoutCellsLoad(fc->cells, f);
  }
  return 0;
}

int DialLayoutSave(const dial_layout_st *layout, mxml_node_t *frameset) {
  char g[96];
  for (int i = 0; i < layout->count; i++) {
    const dial_frame_conf_st *fc = &layout->frames[i];
    mxml_node_t *f = mxmlNewElement(frameset, "CDialFrame");
    if (!f) return -1;
    mxmlElementSetAttr(f, "name", fc->name);
    const int *v = fc->geometry;
    snprintf(g, sizeof g, "%d:%d:%d:%d:%d:%d", v[0], v[1], v[2], v[3], v[4], v[5]);
    mxmlElementSetAttr(f, "geometry", g);
    mxmlElementSetAttr(f, "transparent", fc->transparent ? "yes" : "no");
    mxmlElementSetAttr(f, "ontop", fc->ontop ? "yes" : "no");
    mxmlElementSetAttr(f, "cycle", fc->cycle ? "yes" : "no");
    if (DialLayoutCellsSave(fc->cells, f) != 0) break;
  }
  return 0;
}
