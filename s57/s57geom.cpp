// S-57 geometry assembly: points, soundings, chained lines and areas from the cell's vector records.
#include <math.h>
#include <string.h>

#include <new>

#include "s57/ogr_polyasm.h"
#include "s57/s57reader.h"

namespace s57 {

namespace {

// Largest difference in x or y at which two edge ends count as the same node, in units left after
// division by nCOMF. With nCOMF at 10000000 one stored step is 1e-7, so nodes even one step apart
// are not joined.
constexpr double kJoinTolerance = 1e-8;

// Record name and id of pointer instance i of a FSPT or VRPT field; false when it cannot be read.
bool intPointerName(const DDFField *field, int instance, int *rcnm, int *rcid) {
  if (!field) return false;
  const DDFSubfieldDefn *name = field->GetFieldDefn()->FindSubfieldDefnByID(DDF_SF_NAME);
  if (!name) return false;
  int rem = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(field->GetSubfieldData(name, &rem, instance));
  // The pointer is five bytes: one for the record name, then the id with its lowest byte first. Id
  // bytes 2C 01 00 00 give 300; four FF bytes give -1, which callers treat as no pointer.
  if (!p || rem < 5) return false;
  *rcnm = p[0];
  *rcid = static_cast<int>(p[1] | (p[2] << 8) | (p[3] << 16) | ((unsigned)p[4] << 24));
  return true;
}

// The top byte is shifted as unsigned, since shifting a set high bit into a signed int would not
// be portable. Bytes FE FF FF FF give -2.
int32_t intLE32(const char *p) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return static_cast<int32_t>(u[0] | (u[1] << 8) | (u[2] << 16) | ((uint32_t)u[3] << 24));
}

bool intStartsB24(const char *format) { return format && (strncmp(format, "b24", 3) == 0 || strncmp(format, "B24", 3) == 0); }

// True when the field's subfields are exactly YCOO, XCOO (and VE3D when withZ), each a 32-bit
// little-endian signed integer: the layout the cells use, read without the general decoder.
bool intPlainCoordinates(const DDFFieldDefn *d, bool withZ) {
  int n = withZ ? 3 : 2;
  if (d->GetSubfieldCount() != n) return false;
  const int ids[3] = {DDF_SF_YCOO, DDF_SF_XCOO, DDF_SF_VE3D};
  for (int i = 0; i < n; i++) {
    const DDFSubfieldDefn *sf = d->GetSubfield(i);
    if (sf->GetSubfieldID() != ids[i] || !sf->IsLittleInt32()) return false;
  }
  return true;
}

// Value of one subfield of one instance, decoded with the given definition; false when it is missing
// or not a finite number.
bool intValue(const DDFField *field, const DDFSubfieldDefn *at, DDFSubfieldDefn *decoder, int instance, double *out) {
  int rem = 0;
  const char *p = field->GetSubfieldData(at, &rem, instance);
  if (!p || rem <= 0) return false;
  int used = 0;
  double v = decoder->ExtractFloatData(p, rem, &used);
  if (!isfinite(v)) return false;
  *out = v;
  return true;
}

// Start and end node ids of an edge record (VRPT pointers); false without a VRPT field or second pointer.
bool intEdgeNodes(DDFRecord *edge, int *startId, int *endId) {
  DDFField *vrpt = edge->FindFieldByID(DDF_FID_VRPT);
  if (!vrpt) return false;
  int rcnm = 0;
  if (!intPointerName(vrpt, 0, &rcnm, startId)) return false;
  if (vrpt->GetRepeatCount() > 1) return intPointerName(vrpt, 1, &rcnm, endId);
  DDFField *second = edge->FindFieldByID(DDF_FID_VRPT, 1);
  return second && intPointerName(second, 0, &rcnm, endId);
}

}  // namespace

// Position of a node record in chart units: 1 when found, 0 when the record, its coordinates or a
// readable value is missing, in which case the outputs are untouched. Record names other than
// RCNM_VI are looked up in the VC index.
int S57Reader::FetchPoint(int rcnm, int rcid, double *x, double *y, double *z) {
  DDFRecord *r = rcnm == RCNM_VI ? oVI_Index.FindRecord(rcid) : oVC_Index.FindRecord(rcid);
  if (!r) return 0;
  double dx = 0, dy = 0, dz = 0;
  DDFField *f = r->FindFieldByID(DDF_FID_SG2D);
  int fid = DDF_FID_SG2D;
  if (!f) {
    f = r->FindFieldByID(DDF_FID_SG3D);
    fid = DDF_FID_SG3D;
  }
  if (!f) return 0;
  DDFFieldDefn *d = f->GetFieldDefn();
  // Fast path for the usual layout; the size test guarantees the eight bytes read below.
  if (fid == DDF_FID_SG2D && f->GetDataSize() >= 8 && intPlainCoordinates(d, false)) {
    if (x) *x = intLE32(f->GetData() + 4) / static_cast<double>(nCOMF);
    if (y) *y = intLE32(f->GetData()) / static_cast<double>(nCOMF);
    if (z) *z = 0;
    return 1;
  }
  DDFSubfieldDefn *xs = d->FindSubfieldDefnByID(DDF_SF_XCOO);
  DDFSubfieldDefn *ys = d->FindSubfieldDefnByID(DDF_SF_YCOO);
  if (!xs || !ys || !intValue(f, xs, xs, 0, &dx) || !intValue(f, ys, ys, 0, &dy)) return 0;
  if (fid == DDF_FID_SG3D) {
    DDFSubfieldDefn *zs = d->FindSubfieldDefnByID(DDF_SF_VE3D);
    // A 3-D field without a VE3D subfield gives depth 0, but a VE3D that cannot be read makes the
    // whole node fail.
    if (zs && !intValue(f, zs, zs, 0, &dz)) return 0;
    dz /= nSOMF;
  }
  // Stored integers become units through the cell's factors: 525000000 with nCOMF 10000000 is
  // 52.5, and a depth of 125 with nSOMF 10 is 12.5.
  if (x) *x = dx / nCOMF;
  if (y) *y = dy / nCOMF;
  if (z) *z = dz;
  return 1;
}

void S57Reader::AssemblePointGeometry(DDFRecord *record, OGRFeature *feature) {
  DDFField *fspt = record->FindFieldByID(DDF_FID_FSPT);
  int rcnm = 0, rcid = 0;
  if (!intPointerName(fspt, 0, &rcnm, &rcid) || rcid == -1) return;
  double x, y, z;
  if (!FetchPoint(rcnm, rcid, &x, &y, &z)) return;
  // A depth of exactly 0 makes a 2-D point, so a node from an SG3D field can also end up without a
  // z.
  OGRPoint *p = z != 0 ? new (std::nothrow) OGRPoint(x, y, z) : new (std::nothrow) OGRPoint(x, y);
  if (!p) {
    SetError(-9);
    return;
  }
  feature->SetGeometryDirectly(p);
}

namespace {

// The sounding field of a node and its definitions; false when the node has none.
struct Soundings {
  DDFField *field = nullptr;
  DDFSubfieldDefn *x = nullptr, *y = nullptr, *z = nullptr;
  int count = 0;
};

// Looks up the field and its subfields; z stays null when there is no VE3D. The pointers belong to
// the node's record, so they must not outlive it.
bool intSoundings(DDFRecord *node, Soundings *s) {
  s->field = node->FindFieldByID(DDF_FID_SG2D);
  if (!s->field) s->field = node->FindFieldByID(DDF_FID_SG3D);
  if (!s->field) return false;
  DDFFieldDefn *d = s->field->GetFieldDefn();
  s->x = d->FindSubfieldDefnByID(DDF_SF_XCOO);
  s->y = d->FindSubfieldDefnByID(DDF_SF_YCOO);
  s->z = d->FindSubfieldDefnByID(DDF_SF_VE3D);
  if (!s->x || !s->y) return false;
  s->count = s->field->GetRepeatCount();
  return true;
}

// Walks the soundings in stored order (YCOO, XCOO, then VE3D read with the YCOO format), calling
// out for each finite one; stops where the data runs out.
template <typename Fn>
void intWalkSoundings(const Soundings &s, int comf, int somf, Fn out) {
  const char *p = s.field->GetData();
  int left = s.field->GetDataSize();
  if (s.z && intPlainCoordinates(s.field->GetFieldDefn(), true)) {
    // The same walk over triples of 32-bit integers.
    for (int i = 0; i < s.count && left >= 12; i++, p += 12, left -= 12)
      if (!out(intLE32(p + 4) / static_cast<double>(comf), intLE32(p) / static_cast<double>(comf),
               intLE32(p + 8) / static_cast<double>(somf)))
        break;
    return;
  }
  // The general decoder has to walk byte by byte, as the width of each value is known only once it
  // has been decoded. The loop needs more than one byte left, so a lone trailing byte is not taken
  // for a coordinate.
  for (int i = 0; i < s.count && left > 1; i++) {
    int used = 0;
    double y = s.y->ExtractFloatData(p, left, &used);
    // A value that uses no bytes would leave the walk in place, so it ends here.
    if (used <= 0) break;
    p += used;
    left -= used;
    double x = s.x->ExtractFloatData(p, left, &used);
    if (used <= 0) break;
    p += used;
    left -= used;
    double z = 0;
    if (s.z) {
      z = s.y->ExtractFloatData(p, left, &used);
      if (used <= 0) break;
      p += used;
      left -= used;
    }
    // Tested after all of the sounding's bytes have been passed over, so the next one still starts
    // at the right byte.
    if (!isfinite(x) || !isfinite(y) || !isfinite(z)) continue;
    if (!out(x / comf, y / comf, z / somf)) break;
  }
}

}  // namespace

void S57Reader::AssembleSoundingGeometry(DDFRecord *record, OGRFeature *feature) {
  DDFField *fspt = record->FindFieldByID(DDF_FID_FSPT);
  int rcnm = 0, rcid = 0;
  if (!intPointerName(fspt, 0, &rcnm, &rcid)) return;
  DDFRecord *node = rcnm == RCNM_VI ? oVI_Index.FindRecord(rcid) : oVC_Index.FindRecord(rcid);
  Soundings s;
  if (!node || !intSoundings(node, &s)) return;
  // The repeat count is claimed before anything is allocated, and it includes soundings the walk
  // may later skip.
  if (!TakePoints(s.count)) return;
  OGRMultiPoint *mp = new (std::nothrow) OGRMultiPoint();
  if (!mp) {
    SetError(-9);
    return;
  }
  intWalkSoundings(s, nCOMF, nSOMF, [&](double x, double y, double z) {
    OGRPoint *p = new (std::nothrow) OGRPoint(x, y, z);
    // The collection takes ownership on success; a point it refuses is still ours to delete.
    // Returning false ends the walk.
    if (!p || mp->addGeometryDirectly(p) != OGRERR_NONE) {
      delete p;
      SetError(-9);
      return false;
    }
    return true;
  });
  feature->SetGeometryDirectly(mp);
}

// Same source as AssembleSoundingGeometry, but the soundings become vertices of one 3-D line,
// which needs a single point array instead of an object for each sounding.
void S57Reader::AssembleSoundingGeometryLine(DDFRecord *record, OGRFeature *feature) {
  DDFField *fspt = record->FindFieldByID(DDF_FID_FSPT);
  int rcnm = 0, rcid = 0;
  if (!intPointerName(fspt, 0, &rcnm, &rcid)) return;
  DDFRecord *node = rcnm == RCNM_VI ? oVI_Index.FindRecord(rcid) : oVC_Index.FindRecord(rcid);
  Soundings s;
  if (!node || !intSoundings(node, &s)) return;
  if (!TakePoints(s.count)) return;
  OGRLineString *line = new (std::nothrow) OGRLineString();
  if (!line || line->setNumPoints(s.count) != OGRERR_NONE || line->Make3D() != OGRERR_NONE) {
    delete line;
    SetError(-9);
    return;
  }
  int n = 0;
  intWalkSoundings(s, nCOMF, nSOMF, [&](double x, double y, double z) {
    line->setPoint(n++, x, y, z);
    return true;
  });
  // The line was sized for the full count, while n counts the soundings delivered. With five
  // stored and one not finite, the line is cut to four.
  line->setNumPoints(n);
  line->setCoordinateDimension(3);
  feature->SetGeometryDirectly(line);
}

// Writes an edge's vertices, without its end nodes, into the line from index start on, growing it
// when needed. Returns 0 on failure, and vertices written before that stay in the line. The end
// nodes are left to the caller.
int S57Reader::FetchLine(DDFRecord *edge, int start, int direction, OGRLineString *line) {
  int written = 0;
  for (int fi = 0; fi < edge->GetFieldCount(); fi++) {
    DDFField *f = edge->GetField(fi);
    DDFFieldDefn *d = f ? f->GetFieldDefn() : nullptr;
    if (!d || (d->GetFieldID() != DDF_FID_SG2D && d->GetFieldID() != DDF_FID_AR2D)) continue;
    DDFSubfieldDefn *xs = d->FindSubfieldDefnByID(DDF_SF_XCOO);
    DDFSubfieldDefn *ys = d->FindSubfieldDefnByID(DDF_SF_YCOO);
    if (!xs || !ys) return 0;
    int n = f->GetRepeatCount();
    if (n <= 0) continue;
    // An arc is claimed with 27 extra points, because its three stored points are replaced by 30
    // further down.
    if (!TakePoints(n + (d->GetFieldID() == DDF_FID_AR2D ? 27 : 0))) return 0;
    // Each coordinate field continues where the previous one ended, so an edge split over several
    // fields gives one run of vertices.
    int first = start + written;
    if (line->getNumPoints() < first + n && line->setNumPoints(first + n) != OGRERR_NONE) {
      SetError(-9);
      return 0;
    }
    // A negative direction fills the field's range from its end. With first = 1 and n = 3, the
    // vertices go to 3, 2 and 1.
    int i0 = direction < 0 ? first + n - 1 : first;
    int step = direction < 0 ? -1 : 1;
    bool fast = d->GetSubfieldCount() == 2 && intStartsB24(xs->GetFormat()) && intStartsB24(ys->GetFormat());
    if (fast) {
      // YCOO, XCOO pairs of 32-bit little-endian integers from the first instance's YCOO on.
      int rem = 0;
      const char *p = f->GetSubfieldData(ys, &rem, 0);
      if (!p) return 0;
      // The repeat count can promise more pairs than the data holds: 20 bytes hold two whole
      // pairs, so n falls to 2 and nothing is read past the end.
      if (rem / 8 < n) {
        n = rem / 8;
        if (direction >= 0) line->setNumPoints(first + n);
      }
      for (int i = 0; i < n; i++, p += 8)
        line->setPoint(i0 + step * i, intLE32(p + 4) / static_cast<double>(nCOMF),
                       intLE32(p) / static_cast<double>(nCOMF));
    } else {
      for (int i = 0; i < n; i++) {
        double x = 0, y = 0;
        if (!intValue(f, xs, xs, i, &x) || !intValue(f, ys, xs, i, &y)) return 0;
        line->setPoint(i0 + step * i, x / nCOMF, y / nCOMF);
      }
    }
    written += n;

    // The last three points of the line are taken as start, centre and end of an arc, and the
    // radius is the distance from centre to end.
    if (d->GetFieldID() == DDF_FID_AR2D && line->getNumPoints() >= 3) {
      int np = line->getNumPoints();
      double sx = line->getX(np - 3), sy = line->getY(np - 3);
      double cx = line->getX(np - 2), cy = line->getY(np - 2);
      double ex = line->getX(np - 1), ey = line->getY(np - 1);
      double radius = sqrt((ex - cx) * (ex - cx) + (ey - cy) * (ey - cy));
      double a, b;
      // Equal start and end points mean a full circle; the angles alone would give a sweep of
      // zero.
      if (sx == ex && sy == ey) {
        a = 0;
        b = 360;
      } else {
        a = atan2(sy - cy, sx - cx) * 180.0 / M_PI;
        b = atan2(ey - cy, ex - cx) * 180.0 / M_PI;
        while (b < a) b += 360;
      }
      if (line->setNumPoints(np - 3 + 30) != OGRERR_NONE) {
        SetError(-9);
        return 0;
      }
      for (int i = 0; i < 30; i++) {
        // Thirty points make 29 equal steps, so both ends of the sweep are included; a sweep of
        // 290 degrees gets a point every 10.
        double ang = (b - i * (b - a) / 29.0) * M_PI / 180.0;
        line->setPoint(np - 3 + i, cx + radius * cos(ang), cy + radius * sin(ang));
      }
      written += 27;
    }
  }
  return 1;
}

void S57Reader::AssembleLineGeometry(DDFRecord *record, OGRFeature *feature) {
  // First pass: the most points the chain can have (nodes and vertices of every usable edge), so that
  // the line is sized once and a cell that would need more points than it can describe is refused
  // before anything is allocated.
  long most = 0;
  // Sums an upper bound, not the exact number: two joined edges of three vertices each give 2 × (2
  // + 3) = 10 here, while the chain needs 9 because the shared node is written once. Edges that
  // the second pass skips may be counted too.
  for (int occ = 0;; occ++) {
    DDFField *fspt = record->FindFieldByID(DDF_FID_FSPT, occ);
    if (!fspt) break;
    int n = fspt->GetRepeatCount();
    for (int i = 0; i < n; i++) {
      int rcnm = 0, rcid = 0;
      if (!intPointerName(fspt, i, &rcnm, &rcid)) continue;
      DDFRecord *edge = oVE_Index.FindRecord(rcid);
      if (!edge) continue;
      most += 2;
      for (int fi = 0; fi < edge->GetFieldCount(); fi++) {
        DDFField *f = edge->GetField(fi);
        int id = f && f->GetFieldDefn() ? f->GetFieldDefn()->GetFieldID() : 0;
        if (id == DDF_FID_SG2D || id == DDF_FID_AR2D) most += f->GetRepeatCount();
      }
      // Past the budget the exact sum no longer matters, so counting this field's remaining edges
      // would be wasted work.
      if (most > nPointBudget) break;
    }
  }
  if (most == 0) return;
  if (!TakePoints(most)) return;
  OGRLineString *line = new (std::nothrow) OGRLineString();
  if (!line || line->setNumPoints(static_cast<int>(most)) != OGRERR_NONE) {
    delete line;
    SetError(-9);
    return;
  }
  int np = 0;
  double lastX = 0, lastY = 0;
  // Appends a point and remembers it as the end of the chain, which the next edge's entry node is
  // compared with.
  auto put = [&](double x, double y) {
    line->setPoint(np++, x, y);
    lastX = x;
    lastY = y;
  };

  for (int occ = 0; !nErrorCode; occ++) {
    DDFField *fspt = record->FindFieldByID(DDF_FID_FSPT, occ);
    if (!fspt) break;
    int n = fspt->GetRepeatCount();
    for (int i = 0; i < n && !nErrorCode; i++) {
      int ornt = record->GetIntSubfield(DDF_FID_FSPT, occ, DDF_SF_ORNT, i);
      int rcnm = 0, rcid = 0;
      if (!intPointerName(fspt, i, &rcnm, &rcid)) continue;
      DDFRecord *edge = oVE_Index.FindRecord(rcid);
      if (!edge) continue;
      int startId = -1, endId = -1;
      if (!intEdgeNodes(edge, &startId, &endId)) continue;
      // An orientation of 2 means the edge is walked backwards, so its end node is where the chain
      // enters and its start node where it leaves.
      int entryId = ornt == 2 ? endId : startId;
      int exitId = ornt == 2 ? startId : endId;
      if (entryId == -1) continue;
      double x, y;
      if (!FetchPoint(RCNM_VC, entryId, &x, &y, nullptr)) continue;
      if (np == 0) {
        put(x, y);
      } else if (fabs(x - lastX) > kJoinTolerance || fabs(y - lastY) > kJoinTolerance) {
        // The edge does not start where the chain ended. The mask is given the index of the point
        // about to be written, so it marks the first point of the new stretch; it must therefore
        // be added before put raises np.
        if (line->addMask(np) != OGRERR_NONE) {
          SetError(-9);
          break;
        }
        put(x, y);
      } else {
        lastX = x;
        lastY = y;
      }

      for (int fi = 0; fi < edge->GetFieldCount(); fi++) {
        DDFField *f = edge->GetField(fi);
        DDFFieldDefn *d = f ? f->GetFieldDefn() : nullptr;
        if (!d || (d->GetFieldID() != DDF_FID_SG2D && d->GetFieldID() != DDF_FID_AR2D)) continue;
        DDFSubfieldDefn *xs = d->FindSubfieldDefnByID(DDF_SF_XCOO);
        DDFSubfieldDefn *ys = d->FindSubfieldDefnByID(DDF_SF_YCOO);
        if (!xs || !ys) continue;
        int nv = f->GetRepeatCount();
        for (int j = 0; j < nv; j++) {
          // Vertices are read in reverse for a backward edge: with nv = 3 the order is 2, 1, 0.
          int k = ornt == 2 ? nv - 1 - j : j;
          double vx = 0, vy = 0;
          if (!intValue(f, xs, xs, k, &vx) || !intValue(f, ys, xs, k, &vy)) continue;
          put(vx / nCOMF, vy / nCOMF);
        }
      }
      // The exit node closes the edge and becomes the point that the next entry node is compared
      // with. Without it, the following edge would be measured against this edge's last vertex and
      // look like a gap.
      if (exitId != -1 && FetchPoint(RCNM_VC, exitId, &x, &y, nullptr)) put(x, y);
    }
  }
  // A chain of fewer than two points is no line, so the feature is left without geometry.
  if (nErrorCode || np < 2) {
    delete line;
    return;
  }
  // Cuts off the unused part of the upper bound claimed in the first pass.
  line->setNumPoints(np);
  feature->SetGeometryDirectly(line);
}

// Returns line i of the reader's own set, growing the set up to it, or null when memory runs out.
// The reader keeps ownership, and the line still holds whatever an earlier area left in it, so the
// caller has to reset it.
OGRLineString *S57Reader::EdgeLine(int i) {
  while (static_cast<int>(oEdgeLines.size()) <= i) {
    OGRLineString *line = new (std::nothrow) OGRLineString();
    if (!line) return nullptr;
    // push_back can throw after the line was created; the line is in no container yet and would
    // leak without the delete.
    try {
      oEdgeLines.push_back(line);
    } catch (const std::bad_alloc &) {
      delete line;
      return nullptr;
    }
  }
  return oEdgeLines[i];
}

// Limits what the set holds between areas: lines from index keep on are deleted, and kept lines
// with more than kKeptEdgePoints points are emptied, so one huge area does not leave all its lines
// behind.
void S57Reader::ReleaseEdgeLines(int keep) {
  for (size_t i = 0; i < oEdgeLines.size(); i++) {
    if (static_cast<int>(i) >= keep)
      delete oEdgeLines[i];
    else if (oEdgeLines[i]->getNumPoints() > kKeptEdgePoints)
      oEdgeLines[i]->empty();
  }
  if (static_cast<int>(oEdgeLines.size()) > keep) oEdgeLines.resize(keep);
}

// Loads each edge of the area as a separate line and lets OGRBuildPolygonFromLines join them into
// rings. The orientation stored with the pointer is not read here, unlike in AssembleLineGeometry.
void S57Reader::AssembleAreaGeometry(DDFRecord *record, OGRFeature *feature) {
  // The edges' lines come from a set kept from area to area: the rings copy their points.
  int used = 0;
  for (int occ = 0; !nErrorCode; occ++) {
    DDFField *fspt = record->FindFieldByID(DDF_FID_FSPT, occ);
    if (!fspt) break;
    int n = fspt->GetRepeatCount();
    for (int i = 0; i < n && !nErrorCode; i++) {
      int rcnm = 0, rcid = 0;
      if (!intPointerName(fspt, i, &rcnm, &rcid)) continue;
      DDFRecord *edge = oVE_Index.FindRecord(rcid);
      if (!edge) continue;
      OGRLineString *line = EdgeLine(used);
      if (!line) {
        SetError(-9);
        break;
      }
      DDFField *vrpt = edge->FindFieldByID(DDF_FID_VRPT);
      double sx = 0, sy = 0, ex = 0, ey = 0;
      bool haveStart = false, haveEnd = false;
      if (vrpt) {
        int nm = 0, id = -1;
        haveStart = intPointerName(vrpt, 0, &nm, &id) && id != -1 && FetchPoint(RCNM_VC, id, &sx, &sy, nullptr);
        // Reset so that the start node's id cannot pass for the end node's.
        id = -1;
        bool have = false;
        if (vrpt->GetRepeatCount() > 1) {
          have = intPointerName(vrpt, 1, &nm, &id);
        } else if (DDFField *second = edge->FindFieldByID(DDF_FID_VRPT, 1)) {
          have = intPointerName(second, 0, &nm, &id);
        }
        haveEnd = have && id != -1 && FetchPoint(RCNM_VC, id, &ex, &ey, nullptr);
      }
      bool arcs = false;
      int vertices = 0;
      for (int fi = 0; fi < edge->GetFieldCount(); fi++) {
        DDFField *f = edge->GetField(fi);
        int id = f && f->GetFieldDefn() ? f->GetFieldDefn()->GetFieldID() : 0;
        // An arc grows while it is read, so the final number of points is not known in advance and
        // such an edge takes the appending path below.
        if (id == DDF_FID_AR2D) arcs = true;
        if (id == DDF_FID_SG2D) vertices += f->GetRepeatCount();
      }
      if (!arcs) {
        // Sized once: start node, the vertices written in place, end node; points not written stay (0, 0).
        int total = (haveStart ? 1 : 0) + vertices + (haveEnd ? 1 : 0);
        // Claims just the nodes; FetchLine claims the vertices itself, and counting them here
        // would charge them twice.
        if (!TakePoints(haveStart + haveEnd)) break;
        if (total == 0) {
          line->empty();
        } else if (line->setNumPoints(total) != OGRERR_NONE) {
          SetError(-9);
        } else {
          // A reused line still has the coordinates of an earlier area, which must not show
          // through where a vertex is not written.
          memset(line->paoPoints, 0, sizeof(OGRRawPoint) * total);
        }
        if (!nErrorCode && haveStart) line->setPoint(0, sx, sy);
        // With a start node the vertices begin at index 1. For two nodes and four vertices total
        // is 6: the start at 0, the vertices at 1 to 4 and the end at 5.
        if (!nErrorCode) FetchLine(edge, haveStart ? 1 : 0, 1, line);
        if (!nErrorCode && haveEnd && line->setPoint(total - 1, ex, ey) != OGRERR_NONE) SetError(-9);
      } else {
        line->empty();
        if (haveStart && (!TakePoints(1) || line->addPoint(sx, sy) != OGRERR_NONE)) SetError(-9);
        // The start index is the current length, 0 or 1, and the end node is appended after
        // whatever number of points the arc produced.
        if (!nErrorCode) FetchLine(edge, line->getNumPoints(), 1, line);
        if (!nErrorCode && haveEnd && (!TakePoints(1) || line->addPoint(ex, ey) != OGRERR_NONE)) SetError(-9);
      }
      if (nErrorCode) break;
      used++;
    }
  }
  OGRPolygon *poly = nullptr;
  if (!nErrorCode) {
    OGRErr err = OGRERR_NONE;
    // used is passed and not the size of the set, which may still hold lines from a larger area
    // before this one.
    poly = OGRBuildPolygonFromLines(oEdgeLines.data(), used, 1, 0, &err, 0.0);
    if (!poly) SetError(-9);
  }
  // Has to follow the joining, which reads these lines, and runs after an error as well, so the
  // set is trimmed either way.
  ReleaseEdgeLines(kKeptEdgeLines);
  if (poly) feature->SetGeometryDirectly(poly);
}

}  // namespace s57
