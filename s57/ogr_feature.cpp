// Feature model: field definitions, feature definitions with reference counts, features with typed slots.
#include "s57/ogr_feature.h"

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>

#include "cpl_conv.h"
#include "cpl_string.h"
#include "cpl_vsi.h"

namespace s57 {

namespace {

// Copies with VSIMalloc, so the result must be released with VSIFree. Null comes back for null
// text as well as for lack of memory, so a caller that has to tell them apart checks its input
// first.
char *DupText(const char *s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(VSIMalloc(n));
  if (p) memcpy(p, s, n);
  return p;
}

// A slot is unset when both marker words hold OGRUnsetMarker. The markers share the union's
// storage with the value, so a write to a slot can change this state.
bool IsUnset(const OGRField &f) { return f.Set.nMarker1 == OGRUnsetMarker && f.Set.nMarker2 == OGRUnsetMarker; }

void MarkUnset(OGRField *f) {
  // The union is cleared first so that bytes beyond the two markers are zero too.
  memset(f, 0, sizeof *f);
  f->Set.nMarker1 = OGRUnsetMarker;
  f->Set.nMarker2 = OGRUnsetMarker;
}

// A double as an int, truncated toward zero; NaN reads 0 and values beyond the range the nearest end.
int TruncToInt(double v) {
  if (isnan(v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// atoi without the undefined overflow: the leading integer, clamped to the int range.
int TextToInt(const char *s) {
  // strtol itself stops at the ends of long, so even a number too big for long ends at an int
  // limit. Text without a leading number gives 0.
  long v = strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Deep copy of a null-terminated list. A null list yields an empty one, so a null result means
// that memory ran out; the strings copied so far are then freed. The extra element zeroed by
// VSICalloc is the terminator.
char **DupList(char **list, int *count) {
  int n = 0;
  while (list && list[n]) n++;
  *count = n;
  char **out = static_cast<char **>(VSICalloc(n + 1, sizeof(char *)));
  if (!out) return nullptr;
  for (int i = 0; i < n; i++) {
    out[i] = DupText(list[i]);
    if (!out[i]) {
      for (int j = 0; j < i; j++) VSIFree(out[j]);
      VSIFree(out);
      return nullptr;
    }
  }
  return out;
}

// Frees the strings up to the null terminator and then the array; a null list is accepted.
void FreeList(char **list) {
  for (int i = 0; list && list[i]; i++) VSIFree(list[i]);
  VSIFree(list);
}

bool IsSep(char c) { return c == ' ' || c == ','; }

}  // namespace

// Lists of reals or strings and the wide types come out as "Unknown" here, whereas
// OGRFieldDefn::GetFieldTypeName has names for them.
const char *OGRFieldType2Str(OGRFieldType type) {
  switch (type) {
    case OFTInteger: return "Integer";
    case OFTIntegerList: return "IntegerList";
    case OFTReal: return "Real";
    case OFTString: return "String";
    case OFTBinary: return "Binary";
    case OFTDate: return "Date";
    case OFTTime: return "Time";
    case OFTDateTime: return "DateTime";
    default: return "Unknown";
  }
}

// Makes two passes over the same tokens, first counting and then filling an array of exactly that
// size. Runs of blanks and commas act as one separator, so "4, 7,,9" gives 4, 7 and 9; a token
// without a leading number gives 0. Empty text or text starting with a separator is refused. On
// success the caller owns the array, on failure the field is untouched.
int OGRParseIntegerList(const char *text, OGRField *field) {
  if (!text || !*text || IsSep(*text)) return 0;
  int n = 0;
  for (const char *p = text; *p;) {
    while (*p && IsSep(*p)) p++;
    if (!*p) break;
    n++;
    while (*p && !IsSep(*p)) p++;
  }
  int *list = static_cast<int *>(VSIMalloc(sizeof(int) * n));
  if (!list) return 0;
  int k = 0;
  for (const char *p = text; *p;) {
    while (*p && IsSep(*p)) p++;
    if (!*p) break;
    list[k++] = TextToInt(p);
    while (*p && !IsSep(*p)) p++;
  }
  field->IntegerList.nCount = n;
  field->IntegerList.paList = list;
  return 1;
}

// Reads a date, a time or both, then an optional zone, moving s along as each part is accepted.
// The result is built up in place, so a failure can leave the field cleared or partly filled;
// callers with a value to protect parse into a scratch field, as SetField does.
int OGRParseDate(const char *text, OGRField *field, int) {
  memset(&field->Date, 0, sizeof field->Date);
  if (!text) return 0;
  const char *s = text;
  bool gotDate = false, gotTime = false;
  auto skipBlanks = [&s]() {
    while (*s == ' ') s++;
  };
  auto skipDigits = [&s]() {
    while (*s >= '0' && *s <= '9') s++;
  };
  skipBlanks();
  if (strchr(s, '-') || strchr(s, '/')) {
    int year = TextToInt(s);
    // Two-digit years pivot at 30: 29 becomes 2029, 30 becomes 1930 and 99 becomes 1999. Other
    // years stay as written.
    if (year >= 30 && year <= 99)
      year += 1900;
    else if (year >= 0 && year <= 29)
      year += 2000;
    if (*s == '-' || *s == '+') s++;
    skipDigits();
    if (*s != '-' && *s != '/') return 0;
    s++;
    int month = TextToInt(s);
    // Zero is accepted for the month, and for the day below; the day is checked against 31
    // whatever the month.
    if (month > 12 || month < 0) return 0;
    skipDigits();
    if (*s != '-' && *s != '/') return 0;
    s++;
    int day = TextToInt(s);
    if (day > 31 || day < 0) return 0;
    skipDigits();
    // Date.Year is stored in 16 bits, so a year outside that range is refused before the cast.
    if (year < INT16_MIN || year > INT16_MAX) return 0;
    field->Date.Year = static_cast<int16_t>(year);
    field->Date.Month = static_cast<uint8_t>(month);
    field->Date.Day = static_cast<uint8_t>(day);
    gotDate = true;
  }
  skipBlanks();
  if (strchr(s, ':')) {
    int hour = TextToInt(s);
    if (hour > 23 || hour < 0) return 0;
    skipDigits();
    if (*s != ':') return 0;
    s++;
    int minute = TextToInt(s);
    if (minute > 59 || minute < 0) return 0;
    skipDigits();
    // Seconds are required: 12:30 alone ends here with 0.
    if (*s != ':') return 0;
    s++;
    // A fraction is skipped but dropped, so 59.9 is stored as 59 and a zone after it can still be
    // found.
    int second = TextToInt(s);
    if (second > 59 || second < 0) return 0;
    while ((*s >= '0' && *s <= '9') || *s == '.') s++;
    field->Date.Hour = static_cast<uint8_t>(hour);
    field->Date.Minute = static_cast<uint8_t>(minute);
    field->Date.Second = static_cast<uint8_t>(second);
    gotTime = true;
  }
  if (!gotDate && !gotTime) {
    memset(&field->Date, 0, sizeof field->Date);
    return 0;
  }
  skipBlanks();
  if (*s == '+' || *s == '-') {
    int sign = *s == '-' ? -1 : 1;
    // The length includes the sign. The forms read are +5 or +05, +05:30, +0530 and +530; with
    // another form hours stays -1 and TZFlag stays 0, while the parse still succeeds.
    size_t rest = strlen(s);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    int hours = -1, minutes = 0;
    if (rest <= 3) {
      hours = atoi(s + 1);
    } else if (digit(s[1]) && digit(s[2]) && s[3] == ':') {
      hours = (s[1] - '0') * 10 + (s[2] - '0');
      minutes = atoi(s + 4);
    } else if (rest == 5 && digit(s[1]) && digit(s[2]) && digit(s[3]) && digit(s[4])) {
      hours = (s[1] - '0') * 10 + (s[2] - '0');
      minutes = (s[3] - '0') * 10 + (s[4] - '0');
    } else if (rest == 4 && digit(s[1]) && digit(s[2]) && digit(s[3])) {
      hours = s[1] - '0';
      minutes = (s[2] - '0') * 10 + (s[3] - '0');
    }
    // TZFlag counts quarter hours around 100, which stands for UTC: +05:30 gives 100 + 22 = 122
    // and -05:00 gives 100 - 20 = 80. Offsets beyond 14 hours or off the quarter hour are ignored.
    if (hours >= 0 && hours <= 14 && minutes >= 0 && minutes < 60 && minutes % 15 == 0)
      field->Date.TZFlag = static_cast<uint8_t>(100 + sign * (4 * hours + minutes / 15));
  }
  return 1;
}

// ---- OGRFieldDefn.

OGRFieldDefn::OGRFieldDefn(const char *name, OGRFieldType type)
    : nATTL(0), pszName(DupText(name ? name : "")), eType(type), nWidth(0), nPrecision(0) {
  MarkUnset(&uDefault);
}

// The default value is not carried over: a copied definition starts with none.
OGRFieldDefn::OGRFieldDefn(const OGRFieldDefn &o)
    : nATTL(o.nATTL), pszName(DupText(o.GetNameRef())), eType(o.eType), nWidth(o.nWidth), nPrecision(o.nPrecision) {
  MarkUnset(&uDefault);
}

OGRFieldDefn::OGRFieldDefn(const OGRFieldDefn *o) : OGRFieldDefn(*o) {}

OGRFieldDefn::~OGRFieldDefn() {
  VSIFree(pszName);
  // Of the defaults SetDefault stores, only a string owns memory, and the markers are checked
  // first because an unset union holds no pointer.
  if (eType == OFTString && !IsUnset(uDefault)) VSIFree(uDefault.String);
}

// Copies before freeing, so the old name survives when memory runs out and name may even point to
// the current one.
void OGRFieldDefn::SetName(const char *name) {
  char *copy = DupText(name ? name : "");
  if (!copy) return;
  VSIFree(pszName);
  pszName = copy;
}

const char *OGRFieldDefn::GetFieldTypeName(OGRFieldType type) {
  switch (type) {
    case OFTInteger: return "Integer";
    case OFTIntegerList: return "IntegerList";
    case OFTReal: return "Real";
    case OFTRealList: return "RealList";
    case OFTString: return "String";
    case OFTStringList: return "StringList";
    case OFTWideString: return "WideString";
    case OFTWideStringList: return "WideStringList";
    case OFTBinary: return "Binary";
    case OFTDate: return "Date";
    case OFTTime: return "Time";
    case OFTDateTime: return "DateTime";
    default: return "(unknown)";
  }
}

// The unnamed justification argument is ignored. If SetName cannot get memory the old name stays,
// while type, width and precision still change.
void OGRFieldDefn::Set(const char *name, OGRFieldType type, int width, int precision, OGRJustification) {
  SetName(name);
  if (eType == OFTString && !IsUnset(uDefault)) {
    VSIFree(uDefault.String);
    MarkUnset(&uDefault);
  }
  eType = type;
  SetWidth(width);
  nPrecision = precision;
}

// Drops the old default, then stores a deep copy for strings and a plain copy for integers and
// reals; for other types the default stays unset. Null or an unset value just clears it.
void OGRFieldDefn::SetDefault(const OGRField *value) {
  if (eType == OFTString && !IsUnset(uDefault)) VSIFree(uDefault.String);
  MarkUnset(&uDefault);
  if (!value || IsUnset(*value)) return;
  if (eType == OFTString) {
    if (value->String) {
      char *copy = DupText(value->String);
      if (copy) uDefault.String = copy;
    }
  } else if (eType == OFTInteger || eType == OFTReal) {
    uDefault = *value;
  }
}

// ---- OGRFeatureDefn.

OGRFeatureDefn::OGRFeatureDefn(const char *name)
    : nRefCount(0), nFieldCount(0), papoFieldDefn(nullptr), eGeomType(wkbUnknown),
      pszFeatureClassName(DupText(name ? name : "")), nOBJL(0) {}

// The field definitions are owned here, so pointers from GetFieldDefn die with this object.
OGRFeatureDefn::~OGRFeatureDefn() {
  VSIFree(pszFeatureClassName);
  for (int i = 0; i < nFieldCount; i++) delete papoFieldDefn[i];
  VSIFree(papoFieldDefn);
}

// Null for an index out of range, negative ones included; the feature's accessors lean on this for
// their own index checks.
OGRFieldDefn *OGRFeatureDefn::GetFieldDefn(int i) const {
  return i < 0 || i >= nFieldCount ? nullptr : papoFieldDefn[i];
}

// Case is ignored and the first match wins, so of two fields with the same name only the earlier
// is found.
int OGRFeatureDefn::GetFieldIndex(const char *name) const {
  if (!name) return -1;
  for (int i = 0; i < nFieldCount; i++)
    if (strcasecmp(papoFieldDefn[i]->GetNameRef(), name) == 0) return i;
  return -1;
}

int OGRFeatureDefn::GetFieldIndexByATTRL(int code) const {
  for (int i = 0; i < nFieldCount; i++)
    if (papoFieldDefn[i]->nATTL == code) return i;
  return -1;
}

// Stores a copy, so the caller keeps its own object. The copy is made before the array grows, and
// a failure of either leaves the list as it was. The result is the new field count, not the index:
// the first field added returns 1 and has index 0. Features that already exist get the extra slot
// from UpdateFields or their next SetField.
int OGRFeatureDefn::AddFieldDefn(const OGRFieldDefn *field) {
  if (!field || nFieldCount >= (1 << 20)) return -1;
  OGRFieldDefn *copy = new (std::nothrow) OGRFieldDefn(*field);
  if (!copy) return -1;
  OGRFieldDefn **a = static_cast<OGRFieldDefn **>(VSIRealloc(papoFieldDefn, sizeof(OGRFieldDefn *) * (nFieldCount + 1)));
  if (!a) {
    delete copy;
    return -1;
  }
  papoFieldDefn = a;
  papoFieldDefn[nFieldCount++] = copy;
  return nFieldCount;
}

// A count of 1 or less deletes the object, so a definition that was never referenced goes on its
// first Release.
void OGRFeatureDefn::Release() {
  if (nRefCount-- <= 1) delete this;
}

// The clone starts with a reference count of 0, so it is the caller's to delete until something
// references it. Field defaults are left out, as the field copy does not take them.
OGRFeatureDefn *OGRFeatureDefn::Clone() const {
  OGRFeatureDefn *d = new (std::nothrow) OGRFeatureDefn(GetName());
  if (!d) return nullptr;
  for (int i = 0; i < nFieldCount; i++) {
    if (d->AddFieldDefn(papoFieldDefn[i]) < 0) {
      delete d;
      return nullptr;
    }
  }
  d->SetGeomType(eGeomType);
  return d;
}

// ---- OGRFeature.

OGRFeature::OGRFeature(OGRFeatureDefn *defn)
    : nFID(-1), poDefn(defn), poGeometry(nullptr), pauFields(nullptr), nSlotCount(0), pszTmpFieldValue(nullptr) {
  // This reference keeps the definition alive as long as the feature; the destructor gives it
  // back.
  if (poDefn) poDefn->Reference();
  // If this fails the feature starts without slots: its fields read as unset, and the next
  // SetField tries again.
  growSlots();
}

OGRFeature::~OGRFeature() {
  delete poGeometry;
  for (int i = 0; i < nSlotCount; i++) freeSlot(i);
  // Comes after the slots are freed, because freeSlot needs the field types and this call may
  // delete the definition.
  if (poDefn) poDefn->Release();
  VSIFree(pauFields);
  VSIFree(pszTmpFieldValue);
}

void OGRFeature::DestroyFeature(OGRFeature *feature) { delete feature; }

OGRFeature *OGRFeature::CreateFeature(OGRFeatureDefn *defn) { return new (std::nothrow) OGRFeature(defn); }

// Extends the slot array to the definition's field count and never shrinks it. New slots start
// unset, and on failure the old array stays in use. Growing may move the array, so a pointer from
// GetRawFieldRef must not be kept across it.
bool OGRFeature::growSlots() {
  int want = poDefn ? poDefn->GetFieldCount() : 0;
  if (want <= nSlotCount) return true;
  OGRField *a = static_cast<OGRField *>(VSIRealloc(pauFields, sizeof(OGRField) * want));
  if (!a) return false;
  for (int i = nSlotCount; i < want; i++) MarkUnset(&a[i]);
  pauFields = a;
  nSlotCount = want;
  return true;
}

OGRErr OGRFeature::UpdateFields() { return growSlots() ? OGRERR_NONE : OGRERR_NOT_ENOUGH_MEMORY; }

// Frees what the slot owns but leaves its bytes, stale pointer included. The caller must then
// store a new value or mark the slot unset, otherwise the next call would free the same memory
// again.
void OGRFeature::freeSlot(int i) {
  OGRFieldDefn *d = poDefn ? poDefn->GetFieldDefn(i) : nullptr;
  if (!d || i >= nSlotCount || IsUnset(pauFields[i])) return;
  OGRField &f = pauFields[i];
  switch (d->GetType()) {
    case OFTIntegerList: VSIFree(f.IntegerList.paList); break;
    case OFTRealList: VSIFree(f.RealList.paList); break;
    case OFTString: VSIFree(f.String); break;
    case OFTStringList: FreeList(f.StringList.paList); break;
    case OFTBinary: VSIFree(f.Binary.paData); break;
    default: break;
  }
}

// Common gate of the typed getters: null when there is no definition, the index is out of range,
// the feature has not grown to that field yet, or the value is unset.
const OGRField *OGRFeature::slot(int i) const {
  if (!poDefn || !poDefn->GetFieldDefn(i) || i >= nSlotCount) return nullptr;
  if (IsUnset(pauFields[i])) return nullptr;
  return &pauFields[i];
}

OGRErr OGRFeature::SetFID(long fid) {
  nFID = fid;
  return OGRERR_NONE;
}

// Takes ownership of the geometry and deletes the previous one. Passing the geometry already held
// changes nothing.
OGRErr OGRFeature::SetGeometryDirectly(OGRGeometry *geometry) {
  if (geometry != poGeometry) delete poGeometry;
  poGeometry = geometry;
  return OGRERR_NONE;
}

// Clones before deleting, so the feature's own geometry may be passed in. If the clone fails, the
// old geometry is gone all the same and the feature has none.
OGRErr OGRFeature::SetGeometry(const OGRGeometry *geometry) {
  OGRGeometry *copy = geometry ? geometry->clone() : nullptr;
  delete poGeometry;
  poGeometry = copy;
  return geometry && !copy ? OGRERR_NOT_ENOUGH_MEMORY : OGRERR_NONE;
}

// Ownership moves to the caller, and the feature's destructor will no longer delete the geometry.
OGRGeometry *OGRFeature::StealGeometry() {
  OGRGeometry *g = poGeometry;
  poGeometry = nullptr;
  return g;
}

int OGRFeature::GetFieldCount() const { return poDefn ? poDefn->GetFieldCount() : 0; }
OGRFieldDefn *OGRFeature::GetFieldDefnRef(int i) const { return poDefn ? poDefn->GetFieldDefn(i) : nullptr; }
int OGRFeature::GetFieldIndex(const char *name) const { return poDefn ? poDefn->GetFieldIndex(name) : -1; }

int OGRFeature::IsFieldSet(int i) const { return slot(i) != nullptr; }

void OGRFeature::UnsetField(int i) {
  if (!slot(i)) return;
  // The slot is marked right after, since freeSlot leaves the stale pointer behind.
  freeSlot(i);
  MarkUnset(&pauFields[i]);
}

// Unlike slot, this also returns a slot that is unset, so the caller has to look at the markers.
// What the slot points to stays the feature's.
OGRField *OGRFeature::GetRawFieldRef(int i) {
  if (!poDefn || !poDefn->GetFieldDefn(i) || i >= nSlotCount) return nullptr;
  return &pauFields[i];
}

// Reals are truncated, so -2.7 gives -2, and text yields its leading integer. Unset fields and
// other types give 0, which only IsFieldSet can tell from a stored 0 in an integer field.
int OGRFeature::GetFieldAsInteger(int i) const {
  const OGRField *f = slot(i);
  if (!f) return 0;
  switch (poDefn->GetFieldDefn(i)->GetType()) {
    case OFTInteger: return f->Integer;
    case OFTReal: return TruncToInt(f->Real);
    case OFTString: return f->String ? TextToInt(f->String) : 0;
    default: return 0;
  }
}

// Text goes through CPLAtof, which expects a decimal point whatever the locale.
double OGRFeature::GetFieldAsDouble(int i) const {
  const OGRField *f = slot(i);
  if (!f) return 0;
  switch (poDefn->GetFieldDefn(i)->GetType()) {
    case OFTInteger: return f->Integer;
    case OFTReal: return f->Real;
    case OFTString: return f->String ? CPLAtof(f->String) : 0;
    default: return 0;
  }
}

// Returns the slot's own array, usable until the field is changed or the feature is deleted. A set
// field of another type gives null and a count of 0.
const int *OGRFeature::GetFieldAsIntegerList(int i, int *count) const {
  const OGRField *f = slot(i);
  if (!f) return nullptr;
  if (poDefn->GetFieldDefn(i)->GetType() == OFTIntegerList) {
    if (count) *count = f->IntegerList.nCount;
    return f->IntegerList.paList;
  }
  if (count) *count = 0;
  return nullptr;
}

const double *OGRFeature::GetFieldAsDoubleList(int i, int *count) const {
  const OGRField *f = slot(i);
  if (!f) return nullptr;
  if (poDefn->GetFieldDefn(i)->GetType() == OFTRealList) {
    if (count) *count = f->RealList.nCount;
    return f->RealList.paList;
  }
  if (count) *count = 0;
  return nullptr;
}

// The list ends with a null entry, which is how its length is found; it stays the feature's
// property.
char **OGRFeature::GetFieldAsStringList(int i) const {
  const OGRField *f = slot(i);
  if (!f || poDefn->GetFieldDefn(i)->GetType() != OFTStringList) return nullptr;
  return f->StringList.paList;
}

const uint8_t *OGRFeature::GetFieldAsBinary(int i, int *count) const {
  const OGRField *f = slot(i);
  if (count) *count = 0;
  if (!f || poDefn->GetFieldDefn(i)->GetType() != OFTBinary) return nullptr;
  if (count) *count = f->Binary.nCount;
  return f->Binary.paData;
}

// Each output pointer may be null, and the three date types are served alike. tzflag has the
// encoding described in OGRParseDate, with 100 for UTC.
int OGRFeature::GetFieldAsDateTime(int i, int *year, int *month, int *day, int *hour, int *minute, int *second,
                                   int *tzflag) const {
  const OGRField *f = slot(i);
  if (!f) return 0;
  OGRFieldType t = poDefn->GetFieldDefn(i)->GetType();
  if (t != OFTDate && t != OFTTime && t != OFTDateTime) return 0;
  if (year) *year = f->Date.Year;
  if (month) *month = f->Date.Month;
  if (day) *day = f->Date.Day;
  if (hour) *hour = f->Date.Hour;
  if (minute) *minute = f->Date.Minute;
  if (second) *second = f->Date.Second;
  if (tzflag) *tzflag = f->Date.TZFlag;
  return 1;
}

// A string field returns the slot's own text; other types are formatted into buf and kept as
// pszTmpFieldValue. The next call frees that copy, so a caller needing two results at once must
// copy the first. Unset fields give an empty string.
const char *OGRFeature::GetFieldAsString(int i) {
  VSIFree(pszTmpFieldValue);
  pszTmpFieldValue = nullptr;
  const OGRField *f = slot(i);
  if (!f) return "";
  OGRFieldDefn *d = poDefn->GetFieldDefn(i);
  char buf[80];
  buf[0] = 0;
  // A width of 8 and precision of 2 make the format %8.2f. With width 0, list items use the 16
  // digits set here, while a single real is printed with 15.
  char realFormat[32];
  if (d->GetWidth() != 0)
    snprintf(realFormat, sizeof realFormat, "%%%d.%df", d->GetWidth(), d->GetPrecision());
  else
    snprintf(realFormat, sizeof realFormat, "%%.16g");
  switch (d->GetType()) {
    case OFTString: return f->String ? f->String : "";
    case OFTInteger: snprintf(buf, sizeof buf, "%d", f->Integer); break;
    case OFTReal:
      if (d->GetWidth() != 0)
        CPLsnprintf(buf, sizeof buf, realFormat, f->Real);
      else
        CPLsnprintf(buf, sizeof buf, "%.15g", f->Real);
      break;
    case OFTIntegerList:
    case OFTRealList:
    case OFTStringList: {
      int n = f->IntegerList.nCount;  // the three list views share the count
      snprintf(buf, sizeof buf, "(%d:", n);
      for (int k = 0; k < n; k++) {
        char item[512];
        if (d->GetType() == OFTIntegerList)
          snprintf(item, sizeof item, "%d", f->IntegerList.paList[k]);
        else if (d->GetType() == OFTRealList)
          CPLsnprintf(item, sizeof item, realFormat, f->RealList.paList[k]);
        else
          snprintf(item, sizeof item, "%s", f->StringList.paList[k] ? f->StringList.paList[k] : "");
        if (strlen(buf) + strlen(item) + 6 > sizeof buf) {
          strcat(buf, ",...)");
          break;
        }
        if (k > 0) strcat(buf, ",");
        strcat(buf, item);
        if (k == n - 1) strcat(buf, ")");
      }
      if (n == 0) strcat(buf, ")");
      break;
    }
    case OFTBinary: {
      // At most 36 bytes are shown: 72 hex digits, three dots and the terminator take 76 of the 80
      // bytes.
      int n = f->Binary.nCount < 36 ? f->Binary.nCount : 36;
      for (int k = 0; k < n; k++) snprintf(buf + 2 * k, 3, "%02X", f->Binary.paData[k]);
      if (f->Binary.nCount > 36) strcat(buf, "...");
      break;
    }
    case OFTDate:
      snprintf(buf, sizeof buf, "%04d/%02d/%02d", f->Date.Year, f->Date.Month, f->Date.Day);
      break;
    case OFTTime:
      snprintf(buf, sizeof buf, "%2d:%02d:%02d", f->Date.Hour, f->Date.Minute, f->Date.Second);
      break;
    case OFTDateTime: {
      snprintf(buf, sizeof buf, "%04d/%02d/%02d %2d:%02d:%02d", f->Date.Year, f->Date.Month, f->Date.Day,
               f->Date.Hour, f->Date.Minute, f->Date.Second);
      // Flags 0 and 1 print no offset. 122 becomes 330 minutes and prints +0530; 80 becomes -300
      // and prints -05.
      if (f->Date.TZFlag > 1) {
        int offset = (f->Date.TZFlag - 100) * 15;
        int hours = abs(offset) / 60, minutes = abs(offset) % 60;
        size_t len = strlen(buf);
        if (minutes == 0)
          snprintf(buf + len, sizeof buf - len, "%c%02d", f->Date.TZFlag >= 100 ? '+' : '-', hours);
        else
          snprintf(buf + len, sizeof buf - len, "%c%02d%02d", f->Date.TZFlag >= 100 ? '+' : '-', hours, minutes);
      }
      break;
    }
    default: return "";
  }
  pszTmpFieldValue = DupText(buf);
  return pszTmpFieldValue ? pszTmpFieldValue : "";
}

// Grows the slots first, so a field added to the definition after this feature was made can be
// written. The value is converted to the field's type; types without a conversion ignore the call.
void OGRFeature::SetField(int i, int value) {
  if (!growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d) return;
  OGRField &f = pauFields[i];
  switch (d->GetType()) {
    case OFTInteger:
      f.Integer = value;
      // The integer covers just the first marker word; clearing the second keeps a value equal to
      // OGRUnsetMarker from reading as unset.
      f.Set.nMarker2 = 0;
      break;
    case OFTReal: f.Real = value; break;
    case OFTString: {
      char buf[32];
      snprintf(buf, sizeof buf, "%d", value);
      SetField(i, buf);
      break;
    }
    default: break;
  }
}

void OGRFeature::SetField(int i, double value) {
  if (!growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d) return;
  OGRField &f = pauFields[i];
  switch (d->GetType()) {
    case OFTInteger:
      // NaN has no integer form, so the field keeps what it had.
      if (isnan(value)) return;
      f.Integer = TruncToInt(value);
      f.Set.nMarker2 = 0;
      break;
    case OFTReal: f.Real = value; break;
    case OFTString: {
      char buf[64];
      CPLsnprintf(buf, sizeof buf, "%.16g", value);
      // The text setter takes over from here and makes its own copy of buf.
      SetField(i, buf);
      break;
    }
    default: break;
  }
}

// Null text leaves the field as it is; clearing it takes UnsetField. Text is parsed according to
// the field's type, and lists and dates that do not parse leave the old value.
void OGRFeature::SetField(int i, const char *value) {
  if (!value || !growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d) return;
  OGRField &f = pauFields[i];
  switch (d->GetType()) {
    case OFTInteger:
      f.Integer = TextToInt(value);
      f.Set.nMarker2 = OGRUnsetMarker;
      break;
    case OFTReal: f.Real = CPLAtof(value); break;
    case OFTString: {
      // Copied before the old text is freed, since value may point to this very field's string.
      char *copy = DupText(value);
      if (!copy) return;
      freeSlot(i);
      f.String = copy;
      break;
    }
    case OFTIntegerList: {
      OGRField parsed;
      if (!OGRParseIntegerList(value, &parsed)) return;
      freeSlot(i);
      // The slot takes over the parsed array, so there is nothing to free here.
      f.IntegerList = parsed.IntegerList;
      break;
    }
    case OFTDate:
    case OFTTime:
    case OFTDateTime: {
      // OGRParseDate clears its target even when it fails, so it works on a scratch value and the
      // slot changes only on success.
      OGRField parsed;
      MarkUnset(&parsed);
      if (!OGRParseDate(value, &parsed, 0)) return;
      f = parsed;
      break;
    }
    default: break;
  }
}

// The values are copied before the old array is freed, so they may come from this same field. A
// count of 0 stores an empty list, which counts as set; a negative count is ignored.
void OGRFeature::SetField(int i, int count, const int *values) {
  if (!growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d || d->GetType() != OFTIntegerList || count < 0) return;
  int *copy = nullptr;
  if (count > 0) {
    copy = static_cast<int *>(VSIMalloc(sizeof(int) * count));
    if (!copy) return;
    memcpy(copy, values, sizeof(int) * count);
  }
  freeSlot(i);
  pauFields[i].IntegerList.nCount = count;
  pauFields[i].IntegerList.paList = copy;
}

void OGRFeature::SetField(int i, int count, const double *values) {
  if (!growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d || d->GetType() != OFTRealList || count < 0) return;
  double *copy = nullptr;
  if (count > 0) {
    copy = static_cast<double *>(VSIMalloc(sizeof(double) * count));
    if (!copy) return;
    memcpy(copy, values, sizeof(double) * count);
  }
  // Freed only once the copy exists, so lack of memory leaves the old list in place.
  freeSlot(i);
  pauFields[i].RealList.nCount = count;
  pauFields[i].RealList.paList = copy;
}

// The length comes from the null terminator. A null list is stored as an empty one that counts as
// set.
void OGRFeature::SetField(int i, char **values) {
  if (!growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d || d->GetType() != OFTStringList) return;
  int n = 0;
  char **copy = DupList(values, &n);
  if (!copy) return;
  freeSlot(i);
  pauFields[i].StringList.nCount = n;
  pauFields[i].StringList.paList = copy;
}

// For binary fields only; text or number fields ignore raw bytes instead of converting them.
void OGRFeature::SetField(int i, int count, const uint8_t *bytes) {
  if (!growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d || d->GetType() != OFTBinary || count < 0) return;
  uint8_t *copy = nullptr;
  if (count > 0) {
    copy = static_cast<uint8_t *>(VSIMalloc(count));
    if (!copy) return;
    memcpy(copy, bytes, count);
  }
  freeSlot(i);
  pauFields[i].Binary.nCount = count;
  pauFields[i].Binary.paData = copy;
}

// The parts are narrowed to their stored sizes without a range check, so the caller must pass
// valid ones.
void OGRFeature::SetField(int i, int year, int month, int day, int hour, int minute, int second, int tzflag) {
  if (!growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d) return;
  OGRFieldType t = d->GetType();
  if (t != OFTDate && t != OFTTime && t != OFTDateTime) return;
  OGRField &f = pauFields[i];
  // Clearing the whole union wipes the unset markers before the parts go in.
  memset(&f, 0, sizeof f);
  f.Date.Year = static_cast<int16_t>(year);
  f.Date.Month = static_cast<uint8_t>(month);
  f.Date.Day = static_cast<uint8_t>(day);
  f.Date.Hour = static_cast<uint8_t>(hour);
  f.Date.Minute = static_cast<uint8_t>(minute);
  f.Date.Second = static_cast<uint8_t>(second);
  f.Date.TZFlag = static_cast<uint8_t>(tzflag);
}

// Copies a raw slot value, deeply where the type owns memory. The union does not say which member
// is in use, so value must come from a field of the same type as this one. An unset value unsets
// the field.
void OGRFeature::SetField(int i, const OGRField *value) {
  if (!value || !growSlots()) return;
  OGRFieldDefn *d = GetFieldDefnRef(i);
  if (!d) return;
  OGRField &f = pauFields[i];
  bool unset = IsUnset(*value);
  switch (d->GetType()) {
    case OFTInteger:
    case OFTReal:
    case OFTDate:
    case OFTTime:
    // Copying the whole union takes the markers along, so unset stays unset.
    case OFTDateTime: f = *value; break;
    case OFTString: {
      char *copy = nullptr;
      // The new text is made before the old is freed, so a failed copy changes nothing.
      if (!unset && value->String) {
        copy = DupText(value->String);
        if (!copy) return;
      }
      freeSlot(i);
      if (unset)
        MarkUnset(&f);
      else
        f.String = copy;
      break;
    }
    case OFTIntegerList:
      if (unset) {
        UnsetField(i);
      } else {
        SetField(i, value->IntegerList.nCount, static_cast<const int *>(value->IntegerList.paList));
      }
      break;
    case OFTRealList:
      if (unset)
        UnsetField(i);
      else
        SetField(i, value->RealList.nCount, static_cast<const double *>(value->RealList.paList));
      break;
    // The list setter finds the length by the null terminator; the nCount in value is not used.
    case OFTStringList:
      if (unset)
        UnsetField(i);
      else
        SetField(i, value->StringList.paList);
      break;
    case OFTBinary:
      if (unset)
        UnsetField(i);
      else
        SetField(i, value->Binary.nCount, static_cast<const uint8_t *>(value->Binary.paData));
      break;
    default: break;
  }
}

// Takes another reference on the same definition and deep-copies geometry and fields, so either
// feature can be changed or deleted without touching the other.
OGRFeature *OGRFeature::Clone() const {
  OGRFeature *c = new (std::nothrow) OGRFeature(poDefn);
  if (!c) return nullptr;
  if (!c->growSlots() || (poGeometry && c->SetGeometry(poGeometry) != OGRERR_NONE)) {
    delete c;
    return nullptr;
  }
  for (int i = 0; i < nSlotCount && i < c->nSlotCount; i++) c->SetField(i, &pauFields[i]);
  c->nFID = nFID;
  return c;
}

// Definitions are compared by address, so a feature made from a definition never equals one made
// from that definition's Clone.
OGRBoolean OGRFeature::Equal(const OGRFeature *other) const {
  if (!other) return 0;
  if (other == this) return 1;
  if (other->nFID != nFID || other->poDefn != poDefn) return 0;
  if (poGeometry && (!other->poGeometry || !poGeometry->Equals(other->poGeometry))) return 0;
  return 1;
}

// Fields are matched by name, ignoring case, so the two definitions may order them differently. A
// missing field or a type pair without conversion fails the call, or is skipped when forgiving is
// set. Nothing is rolled back: the geometry and the fields handled before a failure stay changed.
// The FID is not copied.
OGRErr OGRFeature::SetFrom(const OGRFeature *src, int forgiving) {
  if (!src) return OGRERR_FAILURE;
  if (SetGeometry(src->poGeometry) != OGRERR_NONE) return OGRERR_NOT_ENOUGH_MEMORY;
  // The getters used below are not const. GetFieldAsString replaces the source's temporary text,
  // so a pointer obtained from it earlier goes stale.
  OGRFeature *s = const_cast<OGRFeature *>(src);
  for (int i = 0; i < src->GetFieldCount(); i++) {
    OGRFieldDefn *sd = src->GetFieldDefnRef(i);
    int j = GetFieldIndex(sd->GetNameRef());
    if (j < 0) {
      if (!forgiving) return OGRERR_FAILURE;
      continue;
    }
    if (!src->IsFieldSet(i)) {
      // An unset source field clears its counterpart, so no old value is left to pass for a copied
      // one.
      UnsetField(j);
      continue;
    }
    OGRFieldType st = sd->GetType(), dt = GetFieldDefnRef(j)->GetType();
    if (st == dt) {
      // Equal types meet the raw setter's condition, and the copy is deep, so the features share
      // no memory.
      SetField(j, s->GetRawFieldRef(i));
    } else if (dt == OFTInteger && (st == OFTReal || st == OFTString)) {
      SetField(j, src->GetFieldAsInteger(i));
    } else if (dt == OFTReal && (st == OFTInteger || st == OFTString)) {
      SetField(j, src->GetFieldAsDouble(i));
    } else if (dt == OFTString && (st == OFTInteger || st == OFTReal)) {
      SetField(j, s->GetFieldAsString(i));
    } else if (!forgiving) {
      return OGRERR_FAILURE;
    }
  }
  return OGRERR_NONE;
}

// A null file means stdout. Values are printed through GetFieldAsString, so a pointer it returned
// earlier for a non-string field is no longer valid afterwards.
void OGRFeature::DumpReadable(FILE *fp) {
  if (!fp) fp = stdout;
  fprintf(fp, "OGRFeature(%s):%ld\n", poDefn ? poDefn->GetName() : "", nFID);
  for (int i = 0; i < GetFieldCount(); i++) {
    OGRFieldDefn *d = GetFieldDefnRef(i);
    fprintf(fp, "  %s (%s) = ", d->GetNameRef(), OGRFieldDefn::GetFieldTypeName(d->GetType()));
    if (IsFieldSet(i))
      fprintf(fp, "%s\n", GetFieldAsString(i));
    else
      fprintf(fp, "(null)\n");
  }
  if (poGeometry) poGeometry->dumpReadable(fp, "  ");
  fprintf(fp, "\n");
}

}  // namespace s57
