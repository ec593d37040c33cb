// Point symbols and text labels of a vector cell on a tile: which classes carry labels, their anchors, sizes and texts.
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/geom.h"
#include "base/hash.h"
#include "base/rc.h"
#include "base/units.h"
#include "charts/grid.h"
#include "s57/drawaux.h"
#include "s57/s57catalog.h"
#include "s57/s57draw.h"
#include "s57/s57geo.h"
#include "symbols/atlas.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"

using namespace s57;

namespace {

// Draws a vector cell's point symbols and text labels on one tile, in two passes over the cell's
// draw order. The first pass picks a label kind and an anchor, draws the symbol at once and stores
// the plan in the object's draw record. The second turns the plans into texts and paints them. The
// draw records outlive the tile, so anchors found for areas and lines are reused by later tiles.
// Measuring and drawing text happens under text_lock.
enum {
  ACHBRT = 3, BRIDGE = 11, BUISGL = 12, BUAARE = 13, CBLOHD = 21, CANALS = 23, COALNE = 30, CONVYR = 34,
  DISMAR = 44, LAKARE = 69, LNDARE = 71, LNDELV = 72, LNDRGN = 73, LNDMRK = 74, OFSPLF = 87, PIPOHD = 93,
  RIVERS = 114, SEAARE = 119, SBDARE = 121, SLCONS = 122, SILTNK = 125, UWTROC = 153, WATTUR = 156,
  WRECKS = 159, NVTXT = 22001
};

constexpr int kTextMax = 128;  // texts are at most 127 bytes

// Zoom attribute chosen by the scale denominator for annotations.
const char *auxZoomAttr(int32_t v) {
  static const struct {
    int32_t upto;
    const char *attr;
  } zooms[] = {{1000, "$NVZ00"},     {8000, "$NVZ01"},     {15000, "$NVZ02"},    {25000, "$NVZ03"},
               {35000, "$NVZ04"},    {100000, "$NVZ05"},   {200000, "$NVZ06"},   {400000, "$NVZ07"},
               {800000, "$NVZ08"},   {1600000, "$NVZ09"},  {2000000, "$NVZ10"},  {4000000, "$NVZ11"},
               {8000000, "$NVZ12"},  {16000000, "$NVZ13"}};
  // The bounds rise, so the first one not exceeded wins: 20000 passes 1000, 8000 and 15000 and
  // stops at 25000, giving $NVZ03.
  for (const auto &z : zooms)
    if (v <= z.upto) return z.attr;
  return "$NVZ14";
}

// Width and height of a "W" in Fonts[3] and Fonts[4]; they stay zero when the fonts are not
// loaded.
struct label_set_st {
  double w3, h3, w4, h4;
};

// Chooses the label of an object: kind and attribute indexes into info. Returns the kind.
int auxChooseLabel(OGRFeature *o, int objl, uint32_t F, const grid_st *grid, const label_set_st *m,
                   s57_obj_info_st *info) {
  // The record may still hold the indexes of an earlier tile, so they are reset first; -1 means no
  // such attribute.
  info->label_attr = info->second_attr = info->name_attr = -1;
  int i;
  // Kinds chosen here: 1 plain text, 3 seabed, 4 a coded value, 5 a height, 6 a clearance with an
  // optional name, 7 and 8 annotations in the smaller and larger font. auxPlanObject may later
  // turn 1 into 2 (larger font) or 6 into 9 (figures without the name).
  switch (objl) {
    case ACHBRT: case BUISGL: case BUAARE: case CANALS: case COALNE: case LAKARE: case LNDARE: case LNDRGN:
    case LNDMRK: case OFSPLF: case RIVERS: case SEAARE: case SLCONS: case SILTNK: case UWTROC: case WRECKS:
      if ((i = auxAttrIndex(o, "OBJNAM")) < 0) return 0;
      info->label_attr = i;
      return 1;
    case DISMAR:
      if ((i = auxAttrIndex(o, "INFORM")) < 0) return 0;
      info->label_attr = i;
      return 1;
    case LNDELV:
      if ((F & S57SF_NO_ELEVATION) || (i = auxAttrIndex(o, "ELEVAT")) < 0) return 0;
      info->label_attr = i;
      return 5;
    case BRIDGE: {
      if (F & S57SF_NO_NAMES) return 0;
      int a = auxAttrIndex(o, "VERCOP"), b = auxAttrIndex(o, "VERCCL"), c = auxAttrIndex(o, "VERCLR");
      info->name_attr = auxAttrIndex(o, "OBJNAM");
      // A bridge with both VERCOP and VERCCL shows the two figures as a pair. Otherwise VERCLR
      // stands alone, and with no usable clearance the name is shown as ordinary text.
      if (a >= 0 && b >= 0) {
        info->label_attr = a;
        info->second_attr = b;
        return 6;
      }
      if (c >= 0) {
        info->label_attr = c;
        return 6;
      }
      if (info->name_attr < 0) return 0;
      info->label_attr = info->name_attr;
      return 1;
    }
    case CBLOHD: case CONVYR: case PIPOHD: {
      if (F & S57SF_NO_NAMES) return 0;
      // VERCSA is tried for CBLOHD alone; VERCLR is the fallback there and the first choice for
      // the other two classes.
      int a = objl == CBLOHD ? auxAttrIndex(o, "VERCSA") : -1;
      if (a < 0) a = auxAttrIndex(o, "VERCLR");
      if (a < 0) return 0;
      info->label_attr = a;
      info->name_attr = auxAttrIndex(o, "OBJNAM");
      return 6;
    }
    case SBDARE: {
      if (F & S57SF_NO_SEABED) return 0;
      int a = auxAttrIndex(o, "NATQUA"), b = auxAttrIndex(o, "NATSUR");
      if (a < 0 && b < 0) return 0;
      // One of the two indexes may be -1 here; auxEnumTexts writes nothing for it.
      info->label_attr = a;
      info->second_attr = b;
      return 3;
    }
    case WATTUR:
      if ((F & S57SF_NO_SEABED) || (i = auxAttrIndex(o, "CATWAT")) < 0) return 0;
      info->label_attr = i;
      return 4;
    case NVTXT: {
      int t = auxAttrIndex(o, "$NVALTN");
      // The annotation needs the zoom attribute that belongs to the current scale, so it
      // disappears at scales for which it has none. A missing grid counts as scale 0 and selects
      // $NVZ00.
      int z = auxAttrIndex(o, auxZoomAttr(grid ? grid->scale : 0));
      if (t < 0 || z < 0) return 0;
      info->label_attr = t;
      const char *zt = o->GetFieldAsString(z);
      int kind = 7;
      const char *sp = zt ? strchr(zt, 'S') : nullptr;
      int sv = 0;
      // A positive number after "S:" selects the larger font; a missing or unreadable one leaves
      // kind 7.
      if (sp && sscanf(sp, "S:%d", &sv) == 1 && sv > 0) kind = 8;
      const char *xp = zt ? strchr(zt, 'X') : nullptr;
      int X = 0, Y = 0;
      if (xp && sscanf(xp, "X:%d,Y:%d", &X, &Y) == 2) {
        long K = kind == 7 ? (long)(1.1 * m->w3) : (long)(1.1 * m->w4);
        long J = kind == 7 ? (long)(1.3 * m->h3) : (long)(1.3 * m->h4);
        long D = kind == 7 ? 6 : 9, M = kind == 7 ? 11 : 15;
        // X and Y are scaled by the letter size, multiplying before the integer division so that
        // fractions are not lost early. With kind 7 and a "W" of 10 by 10, K is 11 and J is 13, so
        // X:12,Y:11 gives dx = 11*12/6 = 22 and dy = -13*11/11 = -13. A positive Y moves the text
        // up.
        info->label_dx = (int16_t)(K * X / D);
        info->label_dy = (int16_t)(-J * Y / M);
        info->flags |= S57OI_LABEL_OFFSET;
      }
      return kind;
    }
    default:
      return 0;
  }
}

// Latin-1 attribute text as UTF-8 into out; false when empty or it does not fit.
bool auxUtf8(OGRFeature *o, int idx, char *out, int size) {
  out[0] = 0;
  if (idx < 0) return false;
  const char *t = o->GetFieldAsString(idx);
  if (!t || !*t) return false;
  if (misc_latin1_to_utf8(t, out, size) != 0) {
    // A failed conversion may leave part of the text in the buffer, so it is emptied again.
    out[0] = 0;
    return false;
  }
  return out[0] != 0;
}

// Appends the enumeration texts of a list attribute joined by ","; a value without a text, or
// one that would take the text past 126 characters, ends the list. Returns how many were written.
int auxEnumTexts(OGRFeature *o, int idx, char *out, size_t size) {
  if (idx < 0 || !pRegistrar) return 0;
  OGRFieldDefn *d = o->GetFieldDefnRef(idx);
  int attr = d ? d->GetATTL() : 0;
  // Without a code in the field definition, the attribute is looked up by its acronym.
  if (attr <= 0 && d) attr = pRegistrar->FindAttrByAcronym(d->GetNameRef());
  int vals[32];
  int n = auxAttrList(o, d ? d->GetNameRef() : "", vals, 32);
  int written = 0;
  for (int k = 0; k < n; k++) {
    int len = 0;
    const char *t = pRegistrar->AttrGetValue(attr, vals[k], &len);
    if (!t || len <= 0) break;
    size_t have = strlen(out);
    // The length counts the comma before a further value. With 120 characters present, a text of 5
    // makes 126 and fits, while one of 6 makes 127 and ends the list. Reaching size also ends it,
    // which keeps room for the final zero.
    size_t need = have + (written ? 1 : 0) + (size_t)len;
    if (need > 126 || need >= size) break;
    if (written) out[have++] = ',';
    memcpy(out + have, t, (size_t)len);
    out[have + len] = 0;
    written++;
  }
  return written;
}

// A height (distance unit of the cell) in the height unit: "%.0fft", or "%.1fm" below 30 and
// "%.0fm" from 30 on.
void auxHeightText(double v, const area_st *area, const conf_st *conf, bool cut, char *out, size_t size) {
  // Unit code 5 is feet and 4 is metres. The cut flag matters for metres from 30 upwards, where
  // the fraction is dropped instead of rounded: 31.8 reads "31m" with it and "32m" without.
  const bool feet = conf->height_unit == 5;
  double h = v;
  // If the units cannot be converted, the stored number is shown unchanged.
  if (DistanceConvert(&h, feet ? 5 : 4, area->distance_unit, v) != 0) h = v;
  if (feet)
    snprintf(out, size, "%.0fft", h);
  else if (h < 30)
    snprintf(out, size, "%.1fm", h);
  else
    snprintf(out, size, "%.0fm", cut ? (double)(long)h : h);
}

void auxColour(cairo_t *cr, const rgb_st *pal, int id) {
  cairo_set_source_rgba(cr, pal[id].r, pal[id].g, pal[id].b, pal[id].a);
}

// First pass for object i: draws its symbol at once and plans its label into the draw record.
void auxPlanObject(cairo_t *cr, icon_set_st *icons, area_st *area, int i, uint32_t F, const grid_st *grid,
                   const label_set_st &m, const gt_envelope_st &te, double A, double E) {
  OGRFeature *o = area->objects[i];
  OGRGeometry *g = area->geometries[i];
  if (!o || !g || !o->GetDefnRef()) return;
  s57_obj_info_st *info = &area->info[i];
  const int objl = o->GetDefnRef()->GetOBJL();
  // Cleared before the early returns below, so that a label planned for an earlier tile is not
  // drawn again by the second pass.
  info->label_kind = 0;
  int kind = auxChooseLabel(o, objl, F, grid, &m, info);
  if (F & S57SF_NO_LABEL_SYMBOLS) info->flags &= ~S57OI_LABEL_SYMBOL;
  const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
  const bool finite = isfinite(info->env.minx) && isfinite(info->env.miny) && isfinite(info->env.maxx) &&
                      isfinite(info->env.maxy);
  // Envelopes with infinite or NaN bounds cannot be compared with the tile.
  if (!finite) return;
  // A symbol needs an icon number, a point geometry or the label symbol flag, the hazard flag when
  // only hazards are wanted, and an envelope within a margin of 30 around the tile.
  bool symbol = info->symbol != 0 && (type == wkbPoint || (info->flags & S57OI_LABEL_SYMBOL)) &&
                (!(F & S57SF_HAZARDS_ONLY) || (info->flags & S57OI_HAZARD)) &&
                !EnvelopeIsOutsideM(&te, &info->env, 30);
  // Labels get the wider margin of 300 because text runs well past its anchor, and a neighbouring
  // tile has to draw the part that falls on it.
  if (kind && EnvelopeIsOutsideM(&te, &info->env, 300)) kind = 0;
  if (!symbol && !kind) return;
  double x = 0, y = 0;
  if (type == wkbPolygon) {
    if (info->flags & S57OI_NO_ANCHOR) return;
    // Zero coordinates mean that no anchor has been stored yet. Once found, it is kept in the
    // record and the costlier search is skipped.
    if (info->label_pt[0] != 0 && info->label_pt[1] != 0) {
      x = info->label_pt[0];
      y = info->label_pt[1];
    } else {
      double size = 0;
      if (OGRBestPoint(g, &x, &y, &size, nullptr) != 0 || !isfinite(x) || !isfinite(y)) {
        // The failure is remembered as well, so later tiles do not repeat a hopeless search.
        info->flags |= S57OI_NO_ANCHOR;
        return;
      }
      info->label_pt[0] = x;
      info->label_pt[1] = y;
      info->label_pt[2] = size;
    }
    if (kind && A > 0) {
      // Compares the size OGRBestPoint reported with the display area. On a 1000 by 800 display, a
      // size below 4000 drops the label, except that a clearance keeps its figures as kind 9. A
      // size above 8000 moves a name or annotation to the larger font.
      double s = fabs(info->label_pt[2]) / A;
      if (s < 0.005)
        kind = kind == 6 ? 9 : 0;
      else if (s > 0.01)
        kind = kind == 1 ? 2 : kind == 7 ? 8 : kind;
    }
    if (!symbol && !(info->flags & S57OI_LABEL_PLACED) && (kind == 1 || kind == 2)) {
      info->label_dx = 0;
      // Spreads names over three rows by object index: with a letter height of 12, objects 3, 4
      // and 5 are shifted by -12, 0 and 12. S57OI_LABEL_PLACED limits this to objects not yet
      // labelled, so the shift stays the same on later tiles.
      info->label_dy = (int16_t)(((i % 3) - 1) * (kind == 1 ? m.h3 : m.h4));
      info->flags |= S57OI_LABEL_OFFSET;
    }
  } else if (type == wkbLineString) {
    // Lines carry just seabed texts and clearances, the latter without the name.
    kind = kind == 3 ? 3 : kind == 6 ? 9 : 0;
    if (!symbol && !kind) return;
    if (info->flags & S57OI_NO_ANCHOR) return;
    if (info->label_pt[0] != 0 && info->label_pt[1] != 0) {
      x = info->label_pt[0];
      y = info->label_pt[1];
    } else {
      if (OGRLineMidpoint(g, &x, &y) != 0 || !isfinite(x) || !isfinite(y)) {
        info->flags |= S57OI_NO_ANCHOR;
        return;
      }
      info->label_pt[0] = x;
      info->label_pt[1] = y;
    }
  } else if (type == wkbPoint) {
    const OGRPoint *p = static_cast<const OGRPoint *>(g);
    x = p->getX();
    y = p->getY();
    // Small cells show no names at point objects; E is the cell's size as computed in
    // S57TilePointAndLabel.
    if (kind == 1 && E < 10) kind = 0;
  } else {
    return;
  }
  // Keeps the conversion to int below within range, since an int ends near 2.147e9.
  if (!isfinite(x) || !isfinite(y) || fabs(x) > 2e9 || fabs(y) > 2e9) return;
  // The geometry's y axis points up and cairo's points down, hence the sign change. Using floor
  // rather than a cast makes negative values round the same way as positive ones: -0.5 becomes -1,
  // not 0.
  const int ax = (int)floor(x), ay = (int)floor(-y);
  if ((F & S57SF_NO_NAMES) && kind == 1) kind = 0;
  // A symbol tied to its label is dropped when the label has been dropped.
  if (kind == 0 && (info->flags & S57OI_SYMBOL_LABEL)) symbol = false;
  if (symbol && icons) {
    S57IconDraw(cr, ax, ay, icons, info->symbol);
    info->flags |= S57OI_SYMBOL_DRAWN;
  }
  info->label_kind = (int16_t)kind;
  if (kind) info->flags |= S57OI_LABEL_PLACED;
  info->label_x = ax;
  info->label_y = ay;
}

// The label text of the planned kind into text and, for a clearance, its figures into clear (both
// kTextMax bytes). False when the object has nothing to show.
bool auxLabelText(OGRFeature *o, const s57_obj_info_st *info, const area_st *area, const conf_st *conf, char *text,
                  char *clear) {
  const int kind = info->label_kind;
  double v = 0;
  switch (kind) {
    case 3: {
      int n = auxEnumTexts(o, info->label_attr, text, kTextMax);
      if (info->second_attr >= 0) {
        char sur[kTextMax] = "";
        auxEnumTexts(o, info->second_attr, sur, sizeof sur);
        // The second text is added whole or not at all: lengths 60 and 65 plus the space make 126
        // and fit, while 60 and 66 do not.
        if (sur[0] && strlen(text) + strlen(sur) + 1 < 127) {
          if (n) strcat(text, " ");
          strcat(text, sur);
        }
      }
      break;
    }
    case 4: {
      if (!pRegistrar) return false;
      OGRFieldDefn *fd = o->GetFieldDefnRef(info->label_attr);
      int attr = fd ? fd->GetATTL() : 0;
      if (attr <= 0 && fd) attr = pRegistrar->FindAttrByAcronym(fd->GetNameRef());
      int len = 0;
      const char *t = pRegistrar->AttrGetValue(attr, o->GetFieldAsInteger(info->label_attr), &len);
      if (!t || len <= 0) return false;
      if (len > 126) len = 126;
      // The catalogue gives the text with a length, so that many bytes are copied and the end is
      // marked here.
      memcpy(text, t, (size_t)len);
      text[len] = 0;
      break;
    }
    case 5:
      v = o->GetFieldAsDouble(info->label_attr);
      auxHeightText(v, area, conf, false, text, kTextMax);
      break;
    case 6: case 9: {
      // The name is optional, so its result is ignored; without one the text stays empty and the
      // figures stand alone.
      if (kind == 6) auxUtf8(o, info->name_attr, text, kTextMax);
      double a = o->GetFieldAsDouble(info->label_attr);
      if (info->second_attr < 0) {
        auxHeightText(a, area, conf, true, clear, kTextMax);
      } else {
        double b = o->GetFieldAsDouble(info->second_attr);
        const bool feet = conf->height_unit == 5;
        double ha = a, hb = b;
        if (DistanceConvert(&ha, feet ? 5 : 4, area->distance_unit, a) != 0) ha = a;
        if (DistanceConvert(&hb, feet ? 5 : 4, area->distance_unit, b) != 0) hb = b;
        // In metres each figure follows its own size: 25.4 and 18.2 read "25.4m/18.2m", 35.7 and
        // 18.2 read "35m/18.2m", and 40.9 and 35.7 read "40m/35m".
        if (feet)
          snprintf(clear, kTextMax, "%.0fft/%.0fft", ha, hb);
        else if (ha < 30)
          snprintf(clear, kTextMax, "%.1fm/%.1fm", ha, hb);
        else if (hb < 30)
          snprintf(clear, kTextMax, "%.0fm/%.1fm", (double)(long)ha, hb);
        else
          snprintf(clear, kTextMax, "%.0fm/%.0fm", (double)(long)ha, (double)(long)hb);
      }
      break;
    }
    default:
      if (!auxUtf8(o, info->label_attr, text, kTextMax)) return false;
      break;
  }
  return true;
}

// Draws the label texts at the planned place, in the kind's font and colours.
void auxDrawLabel(cairo_t *cr, const rgb_st *pal, const label_set_st &m, const s57_obj_info_st *info, const char *text,
                  const char *clear) {
  const int kind = info->label_kind;
  double x = info->label_x, y = info->label_y;
  pthread_mutex_lock(&text_lock);
  double tx = x, ty = y;
  switch (kind) {
    case 1: case 5:
      cairo_set_scaled_font(cr, Fonts[3]);
      auxColour(cr, pal, 27);
      tx = x + 10;
      ty = y + 10 - m.h3 / 2;
      break;
    case 2:
      cairo_set_scaled_font(cr, Fonts[4]);
      auxColour(cr, pal, 27);
      tx = x + 10;
      ty = y + 10 - m.h4 / 2;
      break;
    case 3: case 4: {
      cairo_set_scaled_font(cr, Fonts[2]);
      auxColour(cr, pal, 25);
      cairo_text_extents_t e;
      cairo_text_extents(cr, text, &e);
      // Centres the text on the anchor by starting half its advance width to the left.
      tx = x - e.x_advance / 2;
      break;
    }
    case 7: case 8:
      cairo_set_scaled_font(cr, Fonts[kind == 7 ? 3 : 4]);
      auxColour(cr, pal, 27);
      break;
    case 6: case 9: {
      cairo_set_scaled_font(cr, Fonts[3]);
      if (clear[0]) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, clear, &e);
        double wc = e.x_advance, hc = m.h3 > 0 ? m.h3 : e.height;
        // With a name, the box of figures stands left of the anchor and the name goes to the
        // right; alone, the box is centred. For figures 30 wide, the box spans x-36 to x-2 with a
        // name and x-17 to x+17 without.
        double off = text[0] ? wc + 4 : wc / 2;
        cairo_new_path(cr);
        cairo_rectangle(cr, x - off - 2, y - 2, wc + 4, hc + 4);
        auxColour(cr, pal, 28);
        // Keeps the rectangle as the current path, so the stroke below can draw its frame.
        cairo_fill_preserve(cr);
        auxColour(cr, pal, 27);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_move_to(cr, x - off, y + hc);
        cairo_show_text(cr, clear);
      }
      auxColour(cr, pal, 27);
      tx = x + 10;
      ty = y + 10;
      break;
    }
  }
  if (info->flags & S57OI_LABEL_OFFSET) {
    tx += info->label_dx;
    ty += info->label_dy;
  }
  // Seabed objects whose values have no catalogue text arrive here with an empty string and draw
  // nothing.
  if (text[0]) {
    cairo_move_to(cr, tx, ty);
    cairo_show_text(cr, text);
  }
  // cairo_show_text leaves a current point behind; clearing it keeps later paths from starting
  // there.
  cairo_new_path(cr);
  pthread_mutex_unlock(&text_lock);
}

}  // namespace

int S57TilePointAndLabel(tile_st *tile, area_info_st *cell, uint32_t F) {
  if (!tile || !tile->cr || !cell || !cell->s57 || !cell->grid || !cell->conf) return RC_BAD_ARGUMENT;
  area_st *area = cell->s57;
  if (!area->objects || !area->geometries || !area->info || !area->draw_order) return RC_BAD_ARGUMENT;
  conf_st *conf = cell->conf;
  const rgb_st *pal = conf->palette;
  icon_set_st *icons = conf->icons;
  if (!pal) return RC_BAD_ARGUMENT;
  cairo_t *cr = tile->cr;
  const grid_st *grid = cell->grid;
  const double A = (double)conf->display_width * (double)conf->display_height;
  const double d = grid->dpi ? grid->dpi : 100;
  // Size of the whole cell in square inches. At 100 dpi, a cell of 1000 by 800 pixels gives 80,
  // while one of 300 by 300 gives 9 and so loses the names of its point objects.
  const double E = (area->px_env.MaxX - area->px_env.MinX) * (area->px_env.MaxY - area->px_env.MinY) / (d * d);
  const gt_envelope_st te = {tile->x0, tile->y0, tile->x1, tile->y1};
  const bool fonts = Fonts && Fonts[2] && Fonts[3] && Fonts[4];
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  // Removes a dash pattern that earlier drawing may have left on the shared context.
  cairo_set_dash(cr, nullptr, 0, 0);
  label_set_st m = {0, 0, 0, 0};
  if (fonts) {
    cairo_text_extents_t e;
    pthread_mutex_lock(&text_lock);
    cairo_set_scaled_font(cr, Fonts[3]);
    cairo_text_extents(cr, "W", &e);
    m.w3 = e.width;
    m.h3 = e.height;
    cairo_set_scaled_font(cr, Fonts[4]);
    cairo_text_extents(cr, "W", &e);
    m.w4 = e.width;
    m.h4 = e.height;
    pthread_mutex_unlock(&text_lock);
  }

  // First pass: symbols at once, label plans into the draw records.
  for (int k = 0; k < area->draw_count; k++) {
    int i = area->draw_order[k];
    if (i < 0 || i >= area->count) continue;
    auxPlanObject(cr, icons, area, i, F, grid, m, te, A, E);
  }
  if (!fonts) return 0;

  // Second pass: the texts, above every symbol of the cell.
  for (int k = 0; k < area->draw_count; k++) {
    int i = area->draw_order[k];
    if (i < 0 || i >= area->count) continue;
    OGRFeature *o = area->objects[i];
    s57_obj_info_st *info = &area->info[i];
    if (!o || !area->geometries[i] || !info->label_kind) continue;
    char text[kTextMax] = "", clear[kTextMax] = "";
    if (auxLabelText(o, info, area, conf, text, clear)) auxDrawLabel(cr, pal, m, info, text, clear);
  }
  return 0;
}
