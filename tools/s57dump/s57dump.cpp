// nv-s57dump: reads an S-57 cell with its update files as the program does and prints each feature as
// one JSON line: class code and acronym, record id, primitive, attribute texts and a GeoJSON geometry
// (the data-set record is not a chart object and is not printed).
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include <cpl_string.h>

#include "base/hash.h"
#include "base/rc.h"
#include "s57/ogr_feature.h"
#include "s57/s57catalog.h"
#include "s57/s57reader.h"

using namespace s57;

namespace {

void JsonString(std::string *out, const char *text) {
  out->push_back('"');
  // Read as unsigned char: where plain char is signed, bytes from 0x80 up would be negative and
  // fall under the 0x20 test.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    switch (*p) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      default:
        if (*p < 0x20) {
          char esc[8];
          snprintf(esc, sizeof esc, "\\u%04x", *p);
          *out += esc;
        } else {
          out->push_back(static_cast<char>(*p));
        }
    }
  }
  out->push_back('"');
}

void Number(std::string *out, double v) {
  char buf[40];
  if (!isfinite(v)) v = 0;  // never reached: the reader drops non-finite coordinates
  // The shortest of 15 or 17 digits that reads back as the same double.
  snprintf(buf, sizeof buf, "%.15g", v);
  // For example 0.1 + 0.2 prints as 0.3 with 15 digits, which reads back as a different double, so
  // it is printed again as 0.30000000000000004.
  if (strtod(buf, nullptr) != v) snprintf(buf, sizeof buf, "%.17g", v);
  *out += buf;
}

// Writes x before y, the longitude-latitude order of GeoJSON; z is added only when asked for.
void Position(std::string *out, const OGRLineString *l, int i, bool z) {
  *out += "[";
  Number(out, l->getX(i));
  *out += ", ";
  Number(out, l->getY(i));
  if (z) {
    *out += ", ";
    Number(out, l->getZ(i));
  }
  *out += "]";
}

// Covers the half-open range from..to-1, so neighbouring parts can share a boundary index without
// repeating a point. An empty range gives [].
void Points(std::string *out, const OGRLineString *l, int from, int to) {
  *out += "[";
  for (int i = from; i < to; i++) {
    if (i > from) *out += ", ";
    Position(out, l, i, false);
  }
  *out += "]";
}

// Appends one GeoJSON geometry, or null when there is none or its type has no case here, so the
// record stays valid JSON either way. The soundings flag matters only for line strings.
void Geometry(std::string *out, const OGRGeometry *g, bool soundings) {
  if (!g) {
    *out += "null";
    return;
  }
  // Flattening removes the 2.5D flag from the type, so points with and without z reach the same
  // case.
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint: {
      const OGRPoint *p = static_cast<const OGRPoint *>(g);
      *out += "{\"type\": \"Point\", \"coordinates\": [";
      Number(out, p->getX());
      *out += ", ";
      Number(out, p->getY());
      if (p->getCoordinateDimension() == 3) {
        *out += ", ";
        Number(out, p->getZ());
      }
      *out += "]}";
      return;
    }
    case wkbLineString: {
      const OGRLineString *l = static_cast<const OGRLineString *>(g);
      // Soundings arrive as a line string whose vertices are separate points, so they are written
      // as a MultiPoint that keeps z; ordinary lines lose it.
      if (soundings) {
        *out += "{\"type\": \"MultiPoint\", \"coordinates\": [";
        for (int i = 0; i < l->getNumPoints(); i++) {
          if (i) *out += ", ";
          Position(out, l, i, true);
        }
        *out += "]}";
        return;
      }
      if (l->getNumMasks() == 0) {
        *out += "{\"type\": \"LineString\", \"coordinates\": ";
        Points(out, l, 0, l->getNumPoints());
        *out += "}";
        return;
      }
      // Part breaks: one line per disconnected part.
      *out += "{\"type\": \"MultiLineString\", \"coordinates\": [";
      int from = 0;
      // Each mask is the index where the next part starts, and the extra last pass runs to the end
      // of the line. Masks 3 and 5 on 8 points give the parts 0-2, 3-4 and 5-7.
      for (int m = 0; m <= l->getNumMasks(); m++) {
        int to = m < l->getNumMasks() ? l->getMask(m) : l->getNumPoints();
        if (m) *out += ", ";
        Points(out, l, from, to);
        from = to;
      }
      *out += "]}";
      return;
    }
    case wkbPolygon: {
      const OGRPolygon *p = static_cast<const OGRPolygon *>(g);
      *out += "{\"type\": \"Polygon\", \"coordinates\": [";
      for (int r = 0; r < p->getNumRings(); r++) {
        if (r) *out += ", ";
        const OGRLinearRing *ring = p->getRing(r);
        Points(out, ring, 0, ring->getNumPoints());
      }
      *out += "]}";
      return;
    }
    case wkbMultiPoint: {
      const OGRMultiPoint *mp = static_cast<const OGRMultiPoint *>(g);
      *out += "{\"type\": \"MultiPoint\", \"coordinates\": [";
      for (int i = 0; i < mp->getNumGeometries(); i++) {
        const OGRPoint *p = static_cast<const OGRPoint *>(mp->getGeometryRef(i));
        if (i) *out += ", ";
        *out += "[";
        Number(out, p->getX());
        *out += ", ";
        Number(out, p->getY());
        *out += ", ";
        Number(out, p->getZ());
        *out += "]";
      }
      *out += "]}";
      return;
    }
    default:
      *out += "null";
  }
}

// The text of an attribute field as the cell holds it; one-byte text of lexical levels 0 and 1 is
// Latin-1 and becomes UTF-8.
std::string AttrText(OGRFeature *f, int i, int level) {
  OGRFieldDefn *d = f->GetFieldDefnRef(i);
  char buf[64];
  switch (d->GetType()) {
    case OFTInteger:
      snprintf(buf, sizeof buf, "%d", f->GetFieldAsInteger(i));
      return buf;
    case OFTReal:
      // Fifteen digits without the read-back check of Number, so a decimal value such as 0.3 keeps
      // its short form.
      snprintf(buf, sizeof buf, "%.15g", f->GetFieldAsDouble(i));
      return buf;
    case OFTIntegerList: {
      int n = 0;
      const int *v = f->GetFieldAsIntegerList(i, &n);
      std::string s;
      // A null list gives an empty string; the values 3 and 4 give "3,4".
      for (int k = 0; v && k < n; k++) {
        snprintf(buf, sizeof buf, "%s%d", k ? "," : "", v[k]);
        s += buf;
      }
      return s;
    }
    default: {
      const char *t = f->GetFieldAsString(i);
      if (level >= 2) return t;
      size_t n = strlen(t);
      // A Latin-1 character takes at most two bytes in UTF-8, so 2n bytes hold the text and the
      // rest leaves room for the terminator.
      std::string out(2 * n + 3, '\0');
      // If the conversion fails, the unconverted bytes are returned rather than losing the
      // attribute.
      if (misc_latin1_to_utf8(t, &out[0], static_cast<int>(out.size())) != 0) return t;
      // Cuts the zero padding, which would otherwise count as part of the string.
      out.resize(strlen(out.c_str()));
      return out;
    }
  }
}

}  // namespace

// Builds the whole dump in memory and prints it only once the reader has reported no error, so a
// failed run puts just the result code on stdout. Exit status is 2 for bad arguments and 1 for a
// failure.
int main(int argc, char **argv) {
  bool updates = true;
  const char *path = nullptr;
  // An unknown option or a second path clears path and ends the loop, which leads to the usage
  // message.
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--no-updates") == 0)
      updates = false;
    else if (!path && argv[i][0] != '-')
      path = argv[i];
    else
      path = nullptr, i = argc;
  }
  if (!path) {
    fprintf(stderr, "usage: nv-s57dump [--no-updates] CELL.000\n");
    return 2;
  }

  S57ClassRegistrar registrar;
  if (!registrar.LoadInfo(nullptr, nullptr, 0, S57M_PROGRAM_OPTIONS)) {
    printf("-9\n");
    return 1;
  }
  // The global points at a local object, so it is set before the reader exists and cleared after
  // the reader is gone.
  pRegistrar = &registrar;

  std::string out;
  int rc = 0;
  try {
    S57Reader reader(path);
    reader.SetOptions(S57M_PROGRAM_OPTIONS, 0);
    if (reader.Open(0)) {
      // Updates go in before the class list is collected and the first feature is read, so both
      // see the updated cell.
      if (updates) {
        char **list = S57Reader::FindUpdates(path);
        for (int i = 0; list && list[i]; i++) reader.ApplyUpdate(list[i]);
        CSLDestroy(list);
      }
      reader.SetClassBased(&registrar);
      reader.CollectClassList(nullptr, 0);
      // The loop owns each feature it receives and must destroy it on every path, including the
      // skip of the data-set record.
      while (OGRFeature *f = reader.ReadNextFeature()) {
        OGRFeatureDefn *d = f->GetDefnRef();
        if (d->GetOBJL() == 0 && EQUAL(d->GetName(), "DSID")) {
          OGRFeature::DestroyFeature(f);
          continue;
        }
        int objl = f->GetFieldAsInteger(3);
        char head[160];
        out += "{\"objl\": ";
        snprintf(head, sizeof head, "%d", objl);
        out += head;
        out += ", \"class\": ";
        JsonString(&out, d->GetName());
        snprintf(head, sizeof head, ", \"rcid\": %d, \"prim\": %d, \"attrs\": {", f->GetFieldAsInteger(0),
                 f->GetFieldAsInteger(1));
        out += head;
        bool first = true;
        // Fields are addressed by position: 0, 1 and 3 gave the record id, primitive and class
        // code above, and attributes start at 8.
        for (int i = 8; i < d->GetFieldCount(); i++) {
          if (!f->IsFieldSet(i)) continue;
          OGRFieldDefn *fd = d->GetFieldDefn(i);
          const S57AttrInfo *a = registrar.GetAttrInfo(fd->GetATTL());
          // National attributes (class N) have their own lexical level; the others, and attributes
          // the catalogue does not know, use the general one.
          int level = a && a->attrClass == 'N' ? reader.GetNALL() : reader.GetAALL();
          if (!first) out += ", ";
          // Unset fields are skipped, so the index cannot tell whether a comma is due.
          first = false;
          JsonString(&out, fd->GetNameRef());
          out += ": ";
          JsonString(&out, AttrText(f, i, level).c_str());
        }
        out += "}, \"geom\": ";
        // Class code 129 selects the soundings form of Geometry.
        Geometry(&out, f->GetGeometryRef(), objl == 129);
        out += "}\n";
        OGRFeature::DestroyFeature(f);
      }
    }
    // Read after the loop, so an error in the middle of the cell also discards the features
    // already formatted.
    rc = reader.GetErrorCode();
    // No error but no module either means nothing usable was opened, and that must not pass as an
    // empty dump.
    if (rc == 0 && !reader.GetModule()) rc = RC_MALFORMED;
  } catch (const std::bad_alloc &) {
    // Only the text of this dump can get here: the reader reports its own memory failures.
    rc = RC_NO_MEMORY;
    out.clear();
    out.shrink_to_fit();
  }
  pRegistrar = nullptr;
  if (rc != 0) {
    printf("%d\n", rc);
    return 1;
  }
  fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
