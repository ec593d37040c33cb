// Tile drawing of a loaded vector cell: the walk over the draw order, area and line paths, and the per-class style table.
#include "s57/s57draw.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "base/geom.h"
#include "base/log.h"
#include "base/rc.h"
#include "base/units.h"
#include "charts/grid.h"
#include "s57/navaid.h"
#include "s57/drawaux.h"
#include "s57/s57geo.h"
#include "symbols/atlas.h"
#include "symbols/palette.h"

using namespace s57;

// Paints one loaded cell onto a tile. S57TileDraw walks the objects in draw order and lets
// auxApplyClass turn class and attributes into a style_st, plus a symbol number and label flags
// kept in the object's info record. S57AreaFill or S57LineDraw then builds the path from pixel
// geometry, whose y runs upwards and is negated for cairo. Soundings are gathered in a grid during
// the walk and written after it, followed by point symbols, labels and navigation aids. The path
// functions draw through tile->cr, which is set just while S57TileDraw runs.
const dash_pattern_st arrPatterns[16] = {
    {{0, 0, 0, 0}, 0},      {{15, 10, 0, 0}, 2}, {{12, 5, 3, 5}, 4}, {{12, 5, 0, 0}, 2},
    {{12, 5, 0, 0}, 2},     {{12, 5, 0, 0}, 2},  {{6, 6, 0, 0}, 2},  {{0, 4, 0, 0}, 2},
    {{12, 7, 0, 0}, 2},     {{12, 7, 0, 0}, 2},  {{8, 4, 0, 0}, 2},  {{3, 3, 0, 0}, 2},
    {{11, 4, 2, 4}, 4},     {{20, 10, 0, 0}, 2}, {{12, 5, 0, 0}, 2}, {{4, 2, 0, 0}, 2},
};

namespace {

// Class codes of the style table.
enum {
  AIRARE = 2, ACHBRT = 3, ACHARE = 4, BERTHS = 10, BRIDGE = 11, BUISGL = 12, BUAARE = 13, CBLARE = 20,
  CBLOHD = 21, CBLSUB = 22, CANALS = 23, CTSARE = 25, CAUSWY = 26, CTNARE = 27, CHKPNT = 28, CGUSTA = 29,
  CTRPNT = 33, CONVYR = 34, CRANES = 35, CURENT = 36, DAMCON = 38, DWRTCL = 40, DWRTPT = 41, DEPARE = 42,
  DEPCNT = 43, DISMAR = 44, DOCARE = 45, DRGARE = 46, DRYDOC = 47, DMPGRD = 48, DYKCON = 49, FNCLNE = 52,
  FERYRT = 53, FSHFAC = 55, FLODOC = 57, FORSTC = 59, GATCON = 61, GRIDRN = 62, HRBFAC = 64, HULKES = 65,
  ICNARE = 67, LAKARE = 69, LNDARE = 71, LNDELV = 72, LNDRGN = 73, LNDMRK = 74, LITFLT = 76, LITVES = 77,
  LOCMAG = 78, LOKBSN = 79, LOGPON = 80, MARCUL = 82, MIPARE = 83, MORFAC = 84, NAVLNE = 85, OBSTRN = 86,
  OFSPLF = 87, OSPARE = 88, OILBAR = 89, PILPNT = 90, PILBOP = 91, PIPARE = 92, PIPOHD = 93, PIPSOL = 94,
  PONTON = 95, PRCARE = 96, PRDARE = 97, PYLONS = 98, RADSTA = 102, RDOCAL = 104, RDOSTA = 105, RAILWY = 106,
  RAPIDS = 107, RCRTCL = 108, RECTRC = 109, RCTLPT = 110, RSCSTA = 111, RESARE = 112, RIVERS = 114,
  ROADWY = 116, RUNWAY = 117, SNDWAV = 118, SPLARE = 120, SLCONS = 122, SISTAT = 123, SISTAW = 124,
  SILTNK = 125, SLOTOP = 126, SLOGRD = 127, SMCFAC = 128, SOUNDG = 129, SWPARE = 134, TIDEWY = 143,
  TSELNE = 145, TSSBND = 146, TSSCRS = 147, TSSLPT = 148, TSSRON = 149, TSEZNE = 150, TUNNEL = 151,
  TWRTPT = 152, UWTROC = 153, UNSARE = 154, VEGATN = 155, WEDKLP = 158, WRECKS = 159, M_COVR = 302,
  NOTMRK = 17050
};

// Classes that the walk leaves out when S57SF_INFO_AREAS is set: the bit hides them, it does not
// ask for them.
const int kInfoAreas[] = {ACHBRT, ACHARE, BERTHS, CBLARE, CBLSUB, 29 /* CGUSTA */, CTNARE, CTSARE,
                          DMPGRD, HRBFAC, ICNARE, LOCMAG, MIPARE, OSPARE, PILBOP, PIPARE,
                          PRCARE, RDOCAL, RESARE, RSCSTA, SISTAT, SISTAW, SMCFAC, SPLARE};
// Classes hidden in the same way by S57SF_ROUTEING.
const int kRouteing[] = {DWRTCL, DWRTPT, NAVLNE, RCRTCL, RCTLPT, RECTRC, TSELNE,
                         TSEZNE, TSSBND, TSSCRS, TSSLPT, TSSRON, TWRTPT};

bool auxIn(int objl, const int *list, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (list[i] == objl) return true;
  return false;
}

// Style of one object.
struct style_st {
  // Colours here are indices into conf->palette. Fill and outline serve polygons; a line uses
  // line_c first and falls back to the outline colour, then the fill colour.
  bool fill;
  int fill_c;
  bool outline;
  int outline_c;
  int line_c;  // -1: none
  double width;
  int dash;    // arrPatterns index, 0 none
  bool round;  // round caps
  bool paint;  // false: nothing is painted (symbol only, or skipped)
};

// The starting style of each object: fill 8, outline 14, solid, one pixel wide, painted. auxStyle
// does not touch paint, so the true set here is what lets an ordinary class be painted at all.
void auxResetStyle(style_st *s) {
  *s = style_st{true, 8, true, 14, -1, 1.0, 0, false, true};
}

// Sets fill, outline and line colours (-1 for off) with width and dash.
void auxStyle(style_st *s, int fill, int outline, int line, double width, int dash = 0, bool round = false) {
  // The -1 of a part that is off is stored as its colour too, so test the flag before using fill_c
  // or outline_c as a palette index.
  s->fill = fill >= 0;
  s->fill_c = fill;
  s->outline = outline >= 0;
  s->outline_c = outline;
  s->line_c = line;
  s->width = width;
  s->dash = dash;
  s->round = round;
}

// Symbol only: nothing painted.
void auxSymbolOnly(style_st *s, s57_obj_info_st *info, int symbol, int flags = 0) {
  // Clearing paint makes the walk stop after the style step, while symbol and flags stay in info
  // for the later symbol pass. The flags are added to those already there, not replaced.
  s->fill = s->outline = false;
  s->line_c = -1;
  s->paint = false;
  info->symbol = symbol;
  info->flags |= flags;
}

// The index is not range checked, so callers pass a colour only after its flag, or a test for a
// negative value, has shown that it is set.
void auxSetColour(cairo_t *cr, const rgb_st *pal, int id) {
  const rgb_st &c = pal[id];
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// Depth in metres from the cell's depth unit (the value itself for an unknown unit).
double auxMetres(const area_st *area, double v) {
  double m;
  // When the conversion fails the raw number is used, so the depth rules still give a result
  // instead of dropping the object.
  return DepthConvert(&m, 1, area->depth_unit, v) == 0 ? m : v;
}

// Depth rule of MARCUL, OBSTRN and WRECKS: 3 below 0, 1 below the safety depth, else 2.
int auxDepthFill(double metres, double dc) { return metres < 0 ? 3 : metres < dc ? 1 : 2; }

// Draws a symbol rotated by the object's ORIENT at a point.
void auxRotated(cairo_t *cr, const conf_st *conf, const grid_st *grid, double x, double y, OGRFeature *o,
                int symbol) {
  if (!isfinite(x) || !isfinite(y) || !conf->icons) return;
  double orient = 0;
  auxAttrDouble(o, "ORIENT", &orient);
  // The grid's rotation is taken off so that the symbol turns with the chart. ORIENT 90 on a grid
  // rotated by 0.1 rad gives 1.5708 - 0.1 = 1.4708 rad.
  double angle = orient * M_PI / 180.0 - (grid ? grid->rotation_rad : 0);
  if (!isfinite(angle)) return;
  // The sign is changed before rounding down, so y = 10.3 lands on -11, not -10. The berth circle
  // in the walk rounds the same way, which keeps circles and symbols on the same whole pixels.
  S57IconDrawRotate(cr, floor(x), floor(-y), conf->icons, symbol, angle);
}

// Draws at once, during the walk, so objects later in the draw order can cover the symbol. If no
// centroid can be found, nothing is drawn.
void auxRotatedAtCentroid(cairo_t *cr, const conf_st *conf, const grid_st *grid, const OGRGeometry *g,
                          OGRFeature *o, int symbol) {
  double x, y;
  if (OGRCentroid(g, &x, &y, nullptr, nullptr) == 0) auxRotated(cr, conf, grid, x, y, o, symbol);
}

// The anchor-berth radius in pixels for the draw record (cached), -1 for none.
double auxBerthRadius(area_info_st *cell, area_st *area, int i, const OGRGeometry *px) {
  s57_obj_info_st *info = &area->info[i];
  // In info->radius, 0 means not worked out yet, -1 means no circle and a positive value is the
  // radius in pixels. A non-zero value is returned as it stands, so it has to be set back to 0
  // when the scale of the grid changes.
  if (info->radius != 0) return info->radius;
  // Stored before the checks, so that a missing RADIUS or a failed conversion is remembered as
  // well and not tried again on the next draw.
  info->radius = -1;
  OGRFeature *o = area->objects[i];
  double r;
  const OGRGeometry *g = o->GetGeometryRef();
  if (px && wkbFlatten(px->getGeometryType()) == wkbPoint && g && wkbFlatten(g->getGeometryType()) == wkbPoint &&
      auxAttrDouble(o, "RADIUS", &r) && r > 0) {
    double m = r, dots = 0;
    if (DistanceConvert(&m, 4, area->distance_unit, r) != 0) m = r;
    const OGRPoint *p = static_cast<const OGRPoint *>(g);
    // The scale is asked for at the y of the object's own geometry, not of the pixel geometry,
    // which is why both must be points.
    if (S57GridDistance2Dots(cell->grid, 1, &dots, p->getY(), m) == 0 && isfinite(dots) && dots > 0)
      info->radius = dots;
  }
  return info->radius;
}

// Applies the class's style; false when the object is skipped altogether.
bool auxApplyClass(style_st *s, int objl, OGRFeature *o, const OGRGeometry *g, s57_obj_info_st *info,
                   area_st *area, const conf_st *conf, uint32_t F, cairo_t *cr, const grid_st *grid) {
  // Compared below with depths that auxMetres has converted, so this setting is taken to be in
  // metres.
  const double dc = conf->depth_contour;
  const OGRwkbGeometryType type = g ? wkbFlatten(g->getGeometryType()) : wkbUnknown;
  const bool point = type == wkbPoint;
  const bool line = type == wkbLineString;
  double v = 0;
  int iv = 0;
  int list[32];
  // A case that returns false has its symbol cleared by the walk, while one that ends with paint
  // off keeps it. Cases that set no symbol rely on the walk having put it to 0 beforehand.
  switch (objl) {
    case AIRARE: case RUNWAY: case BUISGL: case FORSTC: case CRANES: case SILTNK: case PYLONS:
      auxStyle(s, 11, 15, 15, 1);
      if (objl == BUISGL || objl == FORSTC) info->symbol = 34;
      if (objl == CRANES) info->symbol = 35;
      if (objl == SILTNK) info->symbol = 33;
      if (objl == PYLONS) info->symbol = 28;
      break;
    case ACHBRT:
      // The circle of a point berth takes its width and dash from here, but its colour 5 is
      // written out again in the walk; change both together.
      auxStyle(s, -1, 5, -1, 1.5, 1);
      info->symbol = 6;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case ACHARE:
      auxStyle(s, -1, 5, -1, 1.5, 1);
      info->symbol = 5;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case BERTHS: auxSymbolOnly(s, info, 8, S57OI_LABEL_SYMBOL); break;
    case BRIDGE: auxStyle(s, 18, 22, 17, 2); break;
    case BUAARE:
      auxStyle(s, 10, 15, 15, 1);
      info->symbol = 31;
      info->flags |= S57OI_LABEL_SYMBOL | S57OI_SYMBOL_LABEL;
      break;
    case CBLARE:
      auxStyle(s, -1, 21, -1, 1.5, 3);
      info->symbol = 12;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case CBLOHD: case PIPOHD: auxStyle(s, -1, -1, 17, 1.5, 9); break;
    case CBLSUB: auxStyle(s, -1, -1, 21, 1, 3); break;
    case CANALS: auxStyle(s, 6, 22, 6, line ? 2 : 1); break;
    case CTSARE: case DMPGRD: case ICNARE: case SPLARE:
      auxStyle(s, -1, 4, -1, 2, 2);
      info->symbol = 11;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case CAUSWY: auxStyle(s, 22, 15, 15, 2); break;
    case CTNARE: case MIPARE: case PRCARE:
      auxStyle(s, -1, 4, -1, 2, 2);
      info->symbol = 10;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case CHKPNT: auxSymbolOnly(s, info, 23); break;
    case CGUSTA: auxSymbolOnly(s, info, 14); break;
    case CTRPNT: auxSymbolOnly(s, info, 55); break;
    case CONVYR: auxStyle(s, 22, 22, 17, 2); break;
    case CURENT:
      // The stored symbol stays 0 because the arrow, symbol 50, is drawn right here with its
      // rotation.
      auxSymbolOnly(s, info, 0);
      if (point) {
        const OGRPoint *p = static_cast<const OGRPoint *>(g);
        auxRotated(cr, conf, grid, p->getX(), p->getY(), o, 50);
      }
      break;
    case DAMCON:
      auxStyle(s, 23, 22, 22, 1.2);
      info->symbol = 36;
      break;
    case DWRTCL: case RCRTCL: case TSELNE: case TSSBND: auxStyle(s, -1, -1, 40, 2.5, 13); break;
    case DWRTPT: case TWRTPT:
      auxStyle(s, -1, 40, -1, 2.5, 13);
      // The condition covers both tests, so 54 needs TRAFIC to be present and equal to 4; an
      // absent TRAFIC gives 53.
      auxRotatedAtCentroid(cr, conf, grid, g, o, auxAttrInt(o, "TRAFIC", &iv) && iv == 4 ? 54 : 53);
      break;
    case DEPARE: {
      int fill = 1;
      double d1, d2;
      // DRVAL1, the shallow limit, decides when present. With a safety depth of 10 m, 12 gives
      // fill 2, 5 gives 1 and -1 gives 3. DRVAL2 alone gives the deep limit and says nothing about
      // the shallowest water, so it can yield 1 or 3 but not 2. With neither, the fill stays 1.
      if (auxAttrDouble(o, "DRVAL1", &d1)) {
        d1 = auxMetres(area, d1);
        fill = d1 >= dc ? 2 : d1 >= 0 ? 1 : 3;
      } else if (auxAttrDouble(o, "DRVAL2", &d2)) {
        fill = auxMetres(area, d2) > 0 ? 1 : 3;
      }
      auxStyle(s, fill, -1, 14, 1);
      break;
    }
    case DEPCNT: auxStyle(s, -1, -1, 14, 1); break;
    case DISMAR:
      // The result of the read is ignored below, so the 0 set here is what leads an object without
      // CATDIS to symbol 55.
      iv = 0;
      auxAttrInt(o, "CATDIS", &iv);
      auxSymbolOnly(s, info, iv == 2 ? 1 : iv == 3 ? 84 : 55);
      break;
    case DOCARE: case DRYDOC: case LAKARE: case LOKBSN: auxStyle(s, 6, 22, 22, 1); break;
    // Sets nothing on purpose of the table: the reset style, fill 8 with outline 14, is what gets
    // painted.
    case DRGARE: break;
    case DYKCON: auxStyle(s, 11, 15, 15, 1); break;
    case FNCLNE: auxStyle(s, -1, -1, 22, 1.5); break;
    case FERYRT:
      auxStyle(s, -1, 4, 4, 1.5, 5);
      info->symbol = 24;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case FSHFAC: case MARCUL:
      if (objl == MARCUL)
        auxStyle(s, auxAttrDouble(o, "VALSOU", &v) ? auxDepthFill(auxMetres(area, v), dc) : 1, 19, 19, 2, 7, true);
      else
        auxStyle(s, 1, 19, 19, 2, 7, true);
      if (point) {
        info->symbol = 27;
      } else {
        info->symbol = 25;
        info->flags |= S57OI_LABEL_SYMBOL;
      }
      break;
    case FLODOC: auxStyle(s, 22, 22, 22, 1.5); break;
    case GATCON:
      auxStyle(s, 22, 22, 22, 1);
      info->symbol = 36;
      break;
    case GRIDRN: {
      // An absent WATLEV counts as not dry; a value other than 3 is needed for the dry fill and
      // symbol.
      bool dry = auxAttrInt(o, "WATLEV", &iv) && iv != 3;
      auxStyle(s, dry ? 3 : 1, 19, 19, 2, 7, true);
      info->symbol = dry ? 36 : 1;
      break;
    }
    case HRBFAC: {
      int n = auxAttrList(o, "CATHAF", list, 32);
      bool five = false;
      // One 5 anywhere in the list is enough, whatever its position, unlike SMCFAC and RESARE,
      // where the first matching entry decides.
      for (int k = 0; k < n; k++) five |= list[k] == 5;
      auxSymbolOnly(s, info, five ? 18 : 17, S57OI_LABEL_SYMBOL);
      break;
    }
    case HULKES: auxStyle(s, 11, 22, 22, 1.5); break;
    case LNDARE:
      auxStyle(s, 9, 14, 9, 1);
      info->symbol = 28;
      break;
    case LNDELV:
      auxStyle(s, -1, -1, 12, 1);
      info->symbol = 29;
      break;
    case LNDRGN: {
      int n = auxAttrList(o, "CATLND", list, 32);
      bool wet = false;
      for (int k = 0; k < n; k++) wet |= list[k] == 1 || list[k] == 2 || list[k] == 3 || list[k] == 12;
      auxStyle(s, wet ? 3 : 11, -1, wet ? 3 : 11, 1);
      info->symbol = 29;
      info->flags |= S57OI_LABEL_SYMBOL | S57OI_SYMBOL_LABEL;
      // Without a usable CATLND the area is not painted, yet symbol 29 and its label flags remain
      // for the symbol pass.
      if (n == 0) s->paint = false;
      break;
    }
    case LNDMRK:
      auxStyle(s, 11, 15, 15, 1);
      info->symbol = 32;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case LITFLT: case LITVES: auxSymbolOnly(s, info, 76); break;
    case LOCMAG:
      // Lines take the outline colour: no line object inherits another object's colour.
      auxStyle(s, -1, 4, 4, 1, 5);
      info->symbol = 13;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case LOGPON:
      auxStyle(s, -1, 19, 19, 2, 7, true);
      info->symbol = 1;
      break;
    case MORFAC: {
      auxStyle(s, 22, 14, 14, 1.5);
      int cat = 0, shp = 0;
      bool c7 = auxAttrInt(o, "CATMOR", &cat) && cat == 7;
      bool b7 = auxAttrInt(o, "BOYSHP", &shp) && shp == 7;
      // BOYSHP matters only together with CATMOR 7: both give 105, CATMOR 7 alone gives 104, and
      // BOYSHP 7 alone still gives 103.
      info->symbol = c7 && b7 ? 105 : c7 ? 104 : 103;
      break;
    }
    case NAVLNE: auxStyle(s, -1, -1, 22, 1, 12); break;
    case OBSTRN: {
      // The flag removes point obstructions only; lines and areas of the class are still drawn.
      if ((F & S57SF_NO_OBSTRN) && point) return false;
      int fill, sym;
      // A sounded depth takes precedence over WATLEV. With a safety depth of 10 m, -1 gives symbol
      // 2 and fill 3, 5 gives symbol 3 and fill 1, and 12 gives symbol 4 and fill 2.
      if (!auxAttrDouble(o, "VALSOU", &v)) {
        bool dry = auxAttrInt(o, "WATLEV", &iv) && iv != 3;
        sym = dry ? 2 : 3;
        fill = dry ? 3 : 1;
      } else {
        double m = auxMetres(area, v);
        sym = m < 0 ? 2 : m < dc ? 3 : 4;
        fill = auxDepthFill(m, dc);
      }
      auxStyle(s, fill, 19, 19, 2, 7, true);
      info->symbol = sym;
      info->flags |= S57OI_HAZARD;
      // Replaces just the symbol for such an area; the fill chosen from the depth and the hazard
      // flag stay.
      if (type == wkbPolygon && auxAttrInt(o, "CATOBS", &iv) && iv == 5) {
        info->symbol = 25;
        info->flags |= S57OI_LABEL_SYMBOL;
      }
      break;
    }
    case OFSPLF:
      auxStyle(s, 22, 19, 19, 1);
      info->symbol = 37;
      break;
    case OSPARE: auxStyle(s, -1, 4, -1, 2, 2); break;
    case OILBAR: auxStyle(s, -1, -1, 22, 1, 5); break;
    case PILPNT: auxSymbolOnly(s, info, 1); break;
    case PILBOP: auxSymbolOnly(s, info, 21, S57OI_LABEL_SYMBOL); break;
    case PIPARE: auxStyle(s, -1, 21, -1, 1.5, 3); break;
    case PIPSOL: auxStyle(s, -1, -1, 20, 1.5, 4); break;
    case PONTON: auxStyle(s, 23, 22, 22, 1.5); break;
    case PRDARE:
      auxStyle(s, -1, 11, -1, 1);
      iv = 0;
      auxAttrInt(o, "CATPRA", &iv);
      info->symbol = iv == 1 || iv == 2 ? 39 : iv == 8 ? 40 : 38;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case RADSTA: case RDOSTA: auxSymbolOnly(s, info, 57); break;
    case RDOCAL:
      auxStyle(s, -1, -1, 40, 1, 12);
      auxRotatedAtCentroid(cr, conf, grid, g, o, 22);
      break;
    case RAILWY: auxStyle(s, -1, -1, 22, 1.5, 14); break;
    case RAPIDS: auxStyle(s, 6, 19, 19, 3, 5, true); break;
    case RECTRC: auxStyle(s, 41, 40, 40, 1, 12); break;
    case RCTLPT:
      auxStyle(s, -1, 40, -1, 2.5, 13);
      auxRotatedAtCentroid(cr, conf, grid, g, o, 53);
      break;
    case RSCSTA: auxSymbolOnly(s, info, 15); break;
    case RESARE: {
      auxStyle(s, -1, 4, -1, 2, 2);
      int n = auxAttrList(o, "RESTRN", list, 32);
      info->symbol = 9;
      // The first entry that matches wins, so the order in the attribute matters: a list of 7, 3,
      // 1 gives 26, because 3 is met before 1. With no match the symbol stays 9.
      for (int k = 0; k < n; k++) {
        if (list[k] == 1 || list[k] == 2) {
          info->symbol = 7;
          break;
        }
        if (list[k] == 3 || list[k] == 4) {
          info->symbol = 26;
          break;
        }
      }
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    }
    case RIVERS: auxStyle(s, 6, 22, 7, 1); break;
    case ROADWY: auxStyle(s, 22, -1, 22, 1.8); break;
    case SNDWAV:
      if (F & S57SF_NO_SEABED) return false;
      auxStyle(s, -1, 14, 14, 1, 5);
      info->symbol = 49;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case SLCONS: {
      // Only the presence of CONDTN counts, not its value: it swaps the filled, solid style for an
      // unfilled, dashed one.
      bool cond = auxAttrInt(o, "CONDTN", &iv);
      if (cond)
        auxStyle(s, -1, 14, 22, 1, 8);
      else
        auxStyle(s, 23, 14, 22, 2);
      info->symbol = 36;
      break;
    }
    case SISTAT: case SISTAW: auxSymbolOnly(s, info, 16); break;
    case SLOTOP: auxStyle(s, -1, -1, 12, 1.5); break;
    case SLOGRD: auxStyle(s, 12, -1, 12, 1); break;
    case SMCFAC: {
      int n = auxAttrList(o, "CATSCF", list, 32);
      int sym = 18;
      // The first 26 or 28 decides, so a list of 28, 26 gives symbol 20. Other values leave 18.
      for (int k = 0; k < n; k++) {
        if (list[k] == 26) {
          sym = 19;
          break;
        }
        if (list[k] == 28) {
          sym = 20;
          break;
        }
      }
      auxSymbolOnly(s, info, sym, S57OI_LABEL_SYMBOL);
      break;
    }
    case SWPARE: auxStyle(s, -1, 23, -1, 0.8, 5); break;
    case TIDEWY:
      if (line)
        auxStyle(s, 7, 14, 14, 1.6, 5);
      else
        auxStyle(s, 7, 14, 14, 1);
      break;
    case TSSCRS: case TSSRON: case TSEZNE: auxStyle(s, 41, -1, 41, 1); break;
    case TSSLPT:
      auxSymbolOnly(s, info, 0);
      auxRotatedAtCentroid(cr, conf, grid, g, o, 53);
      break;
    case TUNNEL: auxStyle(s, -1, 22, 22, 1, 5); break;
    case UWTROC: {
      if ((F & S57SF_NO_OBSTRN) && point) return false;
      int sym;
      if (!auxAttrDouble(o, "VALSOU", &v)) {
        // Here a missing WATLEV gives 41, the same symbol as a depth below 0; only the value 3
        // gives 42.
        sym = auxAttrInt(o, "WATLEV", &iv) && iv == 3 ? 42 : 41;
      } else {
        double m = auxMetres(area, v);
        sym = m < 0 ? 41 : m < dc ? 42 : 43;
      }
      auxSymbolOnly(s, info, sym, S57OI_HAZARD);
      break;
    }
    case UNSARE: auxStyle(s, 16, 14, 14, 1.5); break;
    case VEGATN:
      auxStyle(s, 13, 11, 13, 1);
      info->symbol = 30;
      break;
    case WEDKLP:
      if (F & S57SF_NO_SEABED) return false;
      auxStyle(s, -1, 14, 14, 1, 5);
      info->symbol = 48;
      info->flags |= S57OI_LABEL_SYMBOL;
      break;
    case WRECKS: {
      if ((F & S57SF_NO_OBSTRN) && point) return false;
      int sym = 44, fill = 1;
      int cat = 0;
      // Three sources are applied in rising order of weight: CATWRK, then WATLEV, which is
      // consulted only without VALSOU, then VALSOU, which replaces both results. With CATWRK 2, a
      // depth of 12 m and a safety depth of 10 m, symbol 46 becomes 47 and the fill becomes 2.
      if (auxAttrInt(o, "CATWRK", &cat)) {
        if (cat == 4 || cat == 5) {
          sym = 45;
          fill = 3;
        } else if (cat == 2) {
          sym = 46;
        }
      }
      if (!auxAttrDouble(o, "VALSOU", &v)) {
        if (auxAttrInt(o, "WATLEV", &iv) && iv != 3) {
          sym = 45;
          fill = 3;
        }
      } else {
        double m = auxMetres(area, v);
        sym = m < 0 ? 45 : m < dc ? 46 : 47;
        fill = auxDepthFill(m, dc);
      }
      auxStyle(s, fill, 19, 19, 2, 7, true);
      info->symbol = sym;
      info->flags |= S57OI_LABEL_SYMBOL | S57OI_HAZARD;
      break;
    }
    case M_COVR:
      // Coverage objects are outlined only for CATCOV 1; other values, or none, skip the object.
      if (!auxAttrInt(o, "CATCOV", &iv) || iv != 1) return false;
      auxStyle(s, -1, 30, -1, 0.7);
      break;
    case NOTMRK:
      iv = 0;
      auxAttrInt(o, "FNCTNM", &iv);
      auxSymbolOnly(s, info, iv == 5 ? 102 : iv == 4 ? 101 : 100);
      break;
    default:
      return false;
  }
  return true;
}

// True when every coordinate of the envelope is finite.
bool auxFiniteEnv(const gt_envelope_st *e) {
  return isfinite(e->minx) && isfinite(e->miny) && isfinite(e->maxx) && isfinite(e->maxy);
}

// A null stamp reads as 0 each time, so such a draw is not cancelled. Relaxed order is enough
// because only a change of the number matters and no other data depends on it.
int32_t auxStamp(volatile int32_t *stamp) { return stamp ? __atomic_load_n(stamp, __ATOMIC_RELAXED) : 0; }

}  // namespace

// ---- Paths ----

// Adds one ring to the current path (a new sub-path). Non-finite points are left out.
static void auxRingPath(cairo_t *cr, const OGRLineString *ring, double min_step) {
  int n = ring->getNumPoints();
  bool started = false;
  double lx = 0, ly = 0;
  for (int i = 0; i < n; i++) {
    double x = ring->getX(i), y = ring->getY(i);
    if (!isfinite(x) || !isfinite(y)) continue;
    if (!started) {
      cairo_move_to(cr, x, -y);
      started = true;
    } else if (i == n - 1 || hypot(x - lx, y - ly) >= min_step) {
      cairo_line_to(cr, x, -y);
    } else {
      continue;
    }
    // Moves on only when a point was drawn, so small steps add up. With a min_step of 1, points at
    // x = 0, 0.6 and 1.2 before the end of the ring draw 0 and 1.2.
    lx = x;
    ly = y;
  }
}

// Leaves the path on the context for the caller to fill or stroke. Several exits return 0 without
// touching the current path, so the caller must come in with an empty one, or it would paint the
// old path again.
int S57AreaFill(tile_st *tile, const OGRGeometry *polygon, s57_obj_info_st *info, double min_step) {
  if (!tile || !tile->cr || !polygon || wkbFlatten(polygon->getGeometryType()) != wkbPolygon) return 0;
  const OGRPolygon *p = static_cast<const OGRPolygon *>(polygon);
  const OGRLinearRing *ext = p->getExteriorRing();
  if (!ext || ext->getNumPoints() == 0) return RC_NOT_FOUND;
  gt_envelope_st te = {tile->x0, tile->y0, tile->x1, tile->y1};
  OGRGeometry *clipped = nullptr;
  // Clipping is skipped when the stored envelope lies inside the tile; without info the envelope
  // is unknown, so the polygon is clipped.
  if (!info || !EnvelopeContains(&te, &info->env)) {
    // The 10 pixels keep the edges made by clipping out of sight: the widest outline in the style
    // table is 3, which reaches 1.5 pixels from its edge.
    gt_envelope_st box = {te.minx - 10, te.miny - 10, te.maxx + 10, te.maxy + 10};
    if (OGRClipPolygonToBox(polygon, &clipped, &box) != 0 || !clipped) return 0;
    // From here p and ext point into the clipped copy, which therefore has to live until the ring
    // loop is done.
    p = static_cast<const OGRPolygon *>(clipped);
    ext = p->getExteriorRing();
    if (!ext || ext->getNumPoints() == 0) {
      delete clipped;
      return 0;
    }
  }
  cairo_t *cr = tile->cr;
  cairo_new_path(cr);
  for (int r = 0; r < p->getNumRings(); r++) {
    const OGRLinearRing *ring = p->getRing(r);
    if (ring) auxRingPath(cr, ring, min_step);
  }
  cairo_close_path(cr);
  delete clipped;
  return 0;
}

int S57LineDraw(tile_st *tile, const OGRLineString *line, double min_step) {
  if (!tile || !tile->cr || !line) return 0;
  cairo_t *cr = tile->cr;
  cairo_new_path(cr);
  int n = line->getNumPoints();
  int mask = 0;
  bool started = false, skipped = false;
  double lx = 0, ly = 0, sx = 0, sy = 0;
  for (int i = 0; i < n; i++) {
    double x = line->getX(i), y = line->getY(i);
    if (!isfinite(x) || !isfinite(y)) continue;
    bool brk = false;
    // Masks are the point indexes at which a new part begins, and they must be in ascending order
    // because the cursor only moves forward. With a mask of 3, point 3 starts a sub-path and is
    // not joined to point 2.
    while (mask < line->getNumMasks() && line->getMask(mask) <= i) {
      if (line->getMask(mask) == i) brk = true;
      mask++;
    }
    if (!started || brk) {
      // The old part may have ended on a point left out as too close. It is drawn now so that the
      // part reaches its true end; the last part gets this from the i == n - 1 test.
      if (started && skipped) cairo_line_to(cr, sx, -sy);
      cairo_move_to(cr, x, -y);
      started = true;
      skipped = false;
    } else if (i == n - 1 || hypot(x - lx, y - ly) >= min_step) {
      cairo_line_to(cr, x, -y);
      skipped = false;
    } else {
      sx = x;
      sy = y;
      skipped = true;
      continue;
    }
    lx = x;
    ly = y;
  }
  cairo_stroke(cr);
  return 0;
}

// ---- The walk ----

int S57TileDraw(tile_st *tile, area_info_st *cell, volatile int32_t *abort_count) {
  if (!tile || !tile->surface || !cell || !cell->conf) return RC_BAD_ARGUMENT;
  conf_st *conf = cell->conf;
  // The two sets of flags are joined, so a class is hidden if either the scale or the display
  // settings ask for it.
  const uint32_t F = (uint32_t)cell->scale_flags | conf->display_flags;
  if (!cell->s57 || (F & S57SF_OUTLINE)) return S57TileDrawOutline(tile, cell, F);
  area_st *area = cell->s57;
  if (!area->objects || !area->geometries || !area->info || !area->draw_order || !conf->palette)
    return RC_BAD_ARGUMENT;
  S57LockGuard lock;
  const rgb_st *pal = conf->palette;
  // Any difference from this first reading cancels the draw; the value itself has no meaning here.
  const int32_t stamp0 = auxStamp(abort_count);
  S57TileFitSurface(tile);
  cairo_t *cr = cairo_create(tile->surface);
  tile->cr = cr;
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  // Zeroed first because S57SoundGridFree runs at the end even when the setup fails.
  s57_sound_grid_st sg = {};
  int rc = S57SoundGridInit(&sg, tile, area);
  if (rc == 0) {
    const gt_envelope_st te = {tile->x0, tile->y0, tile->x1, tile->y1};
    for (int k = 0; k < area->draw_count; k++) {
      if (auxStamp(abort_count) != stamp0) {
        rc = RC_CANCELLED;
        break;
      }
      int i = area->draw_order[k];
      if (i < 0 || i >= area->count) continue;
      OGRFeature *o = area->objects[i];
      OGRGeometry *g = area->geometries[i];
      if (!o || !g || !o->GetDefnRef()) continue;
      const int objl = o->GetDefnRef()->GetOBJL();
      s57_obj_info_st *info = &area->info[i];
      // A hidden class stores no symbol either (one kept from other display flags would show).
      if (((F & S57SF_INFO_AREAS) && auxIn(objl, kInfoAreas, sizeof kInfoAreas / sizeof *kInfoAreas)) ||
          ((F & S57SF_ROUTEING) && auxIn(objl, kRouteing, sizeof kRouteing / sizeof *kRouteing))) {
        // Reset here because the symbol field lasts from one draw to the next.
        info->symbol = 0;
        continue;
      }
      if (!auxFiniteEnv(&info->env)) continue;
      const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
      // What is painted can reach beyond the geometry, so the tile is widened before the outside
      // test. A point berth with a 35 pixel radius gets 20 + 35 = 55.
      double margin = type == wkbPoint ? 20 : type == wkbMultiPoint ? 30 : 5;
      if (objl == SOUNDG) margin = 50;
      if (objl == ACHBRT) {
        // This call also fills info->radius, which the circle drawing further down reads.
        double r = auxBerthRadius(cell, area, i, g);
        if (r > 0) margin += r;
      }
      if (EnvelopeIsOutsideM(&te, &info->env, margin)) continue;
      if (objl == SOUNDG) {
        // Only collected here: the grid must have seen all soundings before it knows the
        // shallowest in each of its cells.
        if (type == wkbLineString) S57SoundgMapLine(tile, static_cast<OGRLineString *>(g), area, 0, &sg);
        continue;
      }
      // Both sides must be under 4 pixels: a line spanning 3 by 3 is dropped, one spanning 3 by 10
      // is drawn.
      if (type == wkbLineString && info->env.maxx - info->env.minx < 4 && info->env.maxy - info->env.miny < 4)
        continue;

      style_st s;
      auxResetStyle(&s);
      // One context serves all objects, so width, dash, joins, caps and antialiasing are put back
      // each time; otherwise a dashed object would pass its dashes to the next.
      cairo_set_line_width(cr, 1);
      cairo_set_dash(cr, nullptr, 0, 0);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      // With the even-odd rule inner rings become holes whichever way they run.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
      info->symbol = 0;
      // The class cases only add flags, so these three bits must be cleared first; other bits in
      // the field are left alone.
      info->flags &= ~(S57OI_LABEL_SYMBOL | S57OI_HAZARD | S57OI_SYMBOL_LABEL);
      if (!auxApplyClass(&s, objl, o, g, info, area, conf, F, cr, cell->grid)) {
        info->symbol = 0;
        continue;
      }
      if (!s.paint) continue;
      cairo_set_line_width(cr, s.width);
      if (s.dash > 0 && s.dash < 16)
        cairo_set_dash(cr, arrPatterns[s.dash].lengths, arrPatterns[s.dash].count, 0);
      if (s.round) cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);

      if (objl == ACHBRT && type == wkbPoint && info->radius > 0) {
        const OGRPoint *p = static_cast<const OGRPoint *>(g);
        if (isfinite(p->getX()) && isfinite(p->getY())) {
          cairo_new_path(cr);
          cairo_arc(cr, floor(p->getX()), floor(-p->getY()), info->radius, 0, 2 * M_PI);
          auxSetColour(cr, pal, 5);
          cairo_stroke(cr);
        }
        continue;
      }
      if (type == wkbPolygon) {
        // A class styled for lines alone, such as CBLSUB, paints nothing when its object is a
        // polygon.
        if (!s.fill && !s.outline) continue;
        if (S57AreaFill(tile, g, info, 1) != 0) continue;
        if (s.outline) cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        if (s.fill) {
          auxSetColour(cr, pal, s.fill_c);
          if (s.outline)
            cairo_fill_preserve(cr);
          else
            cairo_fill(cr);
        }
        if (s.outline) {
          auxSetColour(cr, pal, s.outline_c);
          cairo_stroke(cr);
        }
        // Keeps the path empty for the next polygon, as S57AreaFill requires.
        cairo_new_path(cr);
      } else if (type == wkbLineString) {
        // The line's own colour, else the outline's, else the fill's; a class with none of
        // them paints no line (it never takes the colour the previous object left behind).
        int c = s.line_c >= 0 ? s.line_c : s.outline ? s.outline_c : s.fill ? s.fill_c : -1;
        if (c < 0) continue;
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
        auxSetColour(cr, pal, c);
        S57LineDraw(tile, static_cast<OGRLineString *>(g), 1);
      }
    }
    // A cancelled walk skips soundings, symbols and navigation aids, and goes straight to the
    // clean-up.
    if (rc == 0) {
      // The last object's dash and antialiasing are still set on the context and would otherwise
      // carry over into the soundings.
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
      cairo_set_dash(cr, nullptr, 0, 0);
      S57SoundgDrawMap(tile, area, conf, 0, &sg);
      rc = S57TilePointAndLabel(tile, cell, F);
      if (rc != 0) {
        rc_log_output(RC_LOG_ERROR, "S57: point and label pass of cell %s failed (%d)\n", cell->name, rc);
      } else if (!(F & S57SF_NO_NAVAIDS)) {
        rc = NavaidCellDraw(tile, cell);
      }
    }
  }
  S57SoundGridFree(&sg);
  cairo_destroy(cr);
  // The context has just been destroyed, so the pointer is cleared; S57AreaFill and S57LineDraw
  // return early when it is null.
  tile->cr = nullptr;
  // Reached by cancelled and failed draws alike, so a partly painted tile can be told from a
  // finished one.
  if (rc != 0) tile->flags |= TILE_INCOMPLETE;
  return rc;
}
