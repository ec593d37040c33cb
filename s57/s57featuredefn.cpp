// S-57 feature definitions: the data-set definition, one definition per object class, and the growth of
// a class definition by one attribute field.
#include <string.h>

#include "s57/ogr_feature.h"
#include "s57/s57catalog.h"

namespace s57 {

namespace {

// Builds one field and appends it to the definition. Callers that leave out width and precision
// get 0 for both, and a field added without attl carries 0 there, which separates the fixed fields
// from those made from a catalogue attribute.
void intAddField(OGRFeatureDefn *defn, const char *name, OGRFieldType type, int width = 0, int precision = 0,
                 int attl = 0) {
  OGRFieldDefn f(name, type);
  f.SetWidth(width);
  f.SetPrecision(precision);
  f.SetATTL(attl);
  defn->AddFieldDefn(&f);
}

// Maps an attribute's type letter to a field type. L depends on the options: an integer list with
// S57M_PARSE_INTEGERLIST, else the raw text. Letters without a case of their own become integers.
// Both class routines below call this, so an attribute gets the same type whether it is added at
// creation or later, provided the options are the same.
OGRFieldType intAttrType(char letter, int options) {
  switch (letter) {
    case 'F':
      return OFTReal;
    case 'L':
      return (options & S57M_PARSE_INTEGERLIST) ? OFTIntegerList : OFTString;
    case 'A':
    case 'S':
      return OFTString;
    default:
      return OFTInteger;
  }
}

}  // namespace

OGRFeatureDefn *S57GenerateDSIDFeatureDefn() {
  static const struct {
    const char *name;
    OGRFieldType type;
    int width, precision;
  } fields[] = {
      {"DSID_EXPP", OFTInteger, 3, 0},  {"DSID_INTU", OFTInteger, 3, 0},  {"DSID_DSNM", OFTString, 0, 0},
      {"DSID_EDTN", OFTString, 0, 0},   {"DSID_UPDN", OFTString, 0, 0},   {"DSID_UADT", OFTString, 8, 0},
      {"DSID_ISDT", OFTString, 8, 0},   {"DSID_STED", OFTReal, 11, 6},    {"DSID_PRSP", OFTInteger, 3, 0},
      {"DSID_PSDN", OFTString, 0, 0},   {"DSID_PRED", OFTString, 0, 0},   {"DSID_PROF", OFTInteger, 3, 0},
      {"DSID_AGEN", OFTInteger, 5, 0},  {"DSID_COMT", OFTString, 0, 0},   {"DSSI_DSTR", OFTInteger, 3, 0},
      {"DSSI_AALL", OFTInteger, 3, 0},  {"DSSI_NALL", OFTInteger, 3, 0},  {"DSSI_NOMR", OFTInteger, 10, 0},
      {"DSSI_NOCR", OFTInteger, 10, 0}, {"DSSI_NOGR", OFTInteger, 10, 0}, {"DSSI_NOLR", OFTInteger, 10, 0},
      {"DSSI_NOIN", OFTInteger, 10, 0}, {"DSSI_NOCN", OFTInteger, 10, 0}, {"DSSI_NOED", OFTInteger, 10, 0},
      {"DSSI_NOFA", OFTInteger, 10, 0}, {"DSPM_HDAT", OFTInteger, 3, 0},  {"DSPM_VDAT", OFTInteger, 3, 0},
      {"DSPM_SDAT", OFTInteger, 3, 0},  {"DSPM_CSCL", OFTInteger, 10, 0}, {"DSPM_DUNI", OFTInteger, 3, 0},
      {"DSPM_HUNI", OFTInteger, 3, 0},  {"DSPM_PUNI", OFTInteger, 3, 0},  {"DSPM_COUN", OFTInteger, 3, 0},
      {"DSPM_COMF", OFTInteger, 10, 0}, {"DSPM_SOMF", OFTInteger, 10, 0}, {"DSPM_COMT", OFTString, 0, 0},
  };
  // Fields are appended in table order, so a field's place in the table is its index in the
  // definition; inserting a row shifts the ones after it.
  OGRFeatureDefn *defn = new OGRFeatureDefn("DSID");
  defn->Reference();
  defn->SetGeomType(wkbNone);
  for (const auto &f : fields) intAddField(defn, f.name, f.type, f.width, f.precision);
  return defn;
}

// The first eight fields are the same for each class, and the two option blocks follow in a fixed
// order. Attribute fields therefore begin at index 8 with neither option, 11 with S57M_LNAM_REFS
// alone, 13 with S57M_RETURN_LINKAGES alone and 16 with both. Code that keeps field indexes has to
// use the same options.
void S57GenerateStandardAttributes(OGRFeatureDefn *defn, int options) {
  intAddField(defn, "RCID", OFTInteger, 10);
  intAddField(defn, "PRIM", OFTInteger, 3);
  intAddField(defn, "GRUP", OFTInteger, 3);
  intAddField(defn, "OBJL", OFTInteger, 5);
  intAddField(defn, "RVER", OFTInteger, 3);
  intAddField(defn, "AGEN", OFTInteger, 5);
  intAddField(defn, "FIDN", OFTInteger, 10);
  intAddField(defn, "FIDS", OFTInteger, 5);
  if (options & S57M_LNAM_REFS) {
    intAddField(defn, "LNAM", OFTString, 16);
    intAddField(defn, "LNAM_REFS", OFTStringList, 16);
    intAddField(defn, "FFPT_RIND", OFTIntegerList, 1);
  }
  if (options & S57M_RETURN_LINKAGES) {
    intAddField(defn, "NAME_RCNM", OFTIntegerList, 3);
    intAddField(defn, "NAME_RCID", OFTIntegerList, 10);
    intAddField(defn, "ORNT", OFTIntegerList, 1);
    intAddField(defn, "USAG", OFTIntegerList, 1);
    intAddField(defn, "MASK", OFTIntegerList, 3);
  }
}

// Creates the definition of one class, already holding one reference, or returns null without a
// registrar or for an unknown code. The geometry type comes first, then the standard fields, then
// the attributes.
OGRFeatureDefn *S57GenerateObjectClassDefn(const S57ClassRegistrar *registrar, int code, int options) {
  if (!registrar || !registrar->IsClass(code)) return nullptr;
  const char *acronym = registrar->GetAcronym(code);
  OGRFeatureDefn *defn = new OGRFeatureDefn(acronym);
  defn->Reference();
  defn->SetOBJL(code);

  char **prims = registrar->GetPrimitives(code);
  int nprims = 0;
  while (prims && prims[nprims]) nprims++;
  // A class without primitives has no geometry. One primitive fixes the type; with two or more,
  // the type stays as the constructor left it, since no single type would fit.
  if (nprims == 0) {
    defn->SetGeomType(wkbNone);
  } else if (nprims == 1) {
    switch (prims[0][0]) {
      case 'A':
        defn->SetGeomType(wkbPolygon);
        break;
      case 'L':
        defn->SetGeomType(wkbLineString);
        break;
      case 'P':
        if (code == 129) {
          // Class 129 can hold many points in one feature. The line option is tested first, so it
          // wins when S57M_SPLIT_MULTIPOINT is set as well.
          if (options & S57M_SOUNDG_LINE)
            defn->SetGeomType(wkbLineString25D);
          else if (options & S57M_SPLIT_MULTIPOINT)
            defn->SetGeomType(wkbPoint25D);
          else
            defn->SetGeomType(wkbMultiPoint);
        } else {
          defn->SetGeomType(wkbPoint);
        }
        break;
      default:
        break;
    }
  }

  S57GenerateStandardAttributes(defn, options);
  // With dynamic attributes the definition stops at the standard fields, and
  // S57UpdateObjectClassDefn adds the others one by one. This return also leaves out DEPTH.
  if (options & S57M_DYNAMIC_ATTRIBUTES) return defn;

  char **attrs = registrar->GetAttributeList(code);
  for (int i = 0; attrs && attrs[i]; i++) {
    int attl = registrar->FindAttrByAcronym(attrs[i]);
    const S57AttrInfo *a = registrar->GetAttrInfo(attl);
    // An acronym that the registrar lists for the class but has no information on is skipped, so
    // field positions need not match positions in the attribute list.
    if (!a) continue;
    intAddField(defn, a->acronym, intAttrType(a->type, options), 0, 0, attl);
  }
  if ((options & S57M_ADD_SOUNDG_DEPTH) && code == 129) intAddField(defn, "DEPTH", OFTReal);
  return defn;
}

// Adds one attribute field to a definition that already exists in the registrar's table; it does
// not create a missing one. Null means that nothing was added.
OGRFeatureDefn *S57UpdateObjectClassDefn(S57ClassRegistrar *registrar, int code, int attr, int options) {
  // The range test has to come before papoDefns is indexed below.
  if (!registrar || code < 0 || code >= registrar->nDefnCount || !registrar->IsClass(code) || attr == -1)
    return nullptr;
  OGRFeatureDefn *defn = registrar->papoDefns[code];
  if (!defn) return nullptr;
  const S57AttrInfo *a = registrar->GetAttrInfo(attr);
  // An attribute without catalogue information still gets a field, typed as integer; the ATTL set
  // next is what ties the field to its code.
  OGRFieldDefn f(attr >= 0 && a && a->acronym ? a->acronym : "", a ? intAttrType(a->type, options) : OFTInteger);
  f.SetATTL(attr);
  if (defn->AddFieldDefn(&f) < 0) return nullptr;
  return defn;
}

}  // namespace s57
