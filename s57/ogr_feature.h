// Feature model: typed attribute slots, field and feature definitions that grow while cells are read.
#ifndef NAUTIVA_S57_OGR_FEATURE_H
#define NAUTIVA_S57_OGR_FEATURE_H

#include <stdint.h>
#include <stdio.h>

#include "s57/ogr_geometry.h"

namespace s57 {

enum OGRFieldType {
  OFTInteger = 0,
  OFTIntegerList = 1,
  OFTReal = 2,
  OFTRealList = 3,
  OFTString = 4,
  OFTStringList = 5,
  OFTWideString = 6,
  OFTWideStringList = 7,
  OFTBinary = 8,
  OFTDate = 9,
  OFTTime = 10,
  OFTDateTime = 11
};

enum OGRJustification { OJUndefined = 0, OJLeft = 1, OJRight = 2 };

// A slot is unset exactly when both set markers hold this value.
constexpr int OGRUnsetMarker = -21121;

// One value slot (16 bytes).
union OGRField {
  int Integer;
  double Real;
  char *String;
  struct {
    int nCount;
    int *paList;
  } IntegerList;
  struct {
    int nCount;
    double *paList;
  } RealList;
  struct {
    int nCount;
    char **paList;
  } StringList;
  struct {
    int nCount;
    uint8_t *paData;
  } Binary;
  struct {
    int nMarker1;
    int nMarker2;
  } Set;
  struct {
    int16_t Year;
    uint8_t Month;
    uint8_t Day;
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
    uint8_t TZFlag;  // 0 no zone, else 100 + 4 per hour east of UTC
  } Date;
};

// "Integer", "IntegerList", "Real", "String", "Binary", "Date", "Time", "DateTime"; "Unknown" otherwise.
const char *OGRFieldType2Str(OGRFieldType type);

// Reads blank- or comma-separated integers into the slot (a new array). 1 on success; 0 (slot untouched)
// for an empty text, one that begins with a separator, or when memory runs out.
int OGRParseIntegerList(const char *text, OGRField *field);
// Reads "[Y]Y/M/D", "H:M:S" or both, with an optional zone, into the date view. 1 on success, 0 on
// failure (the slot's date record is then cleared). options is not used.
int OGRParseDate(const char *text, OGRField *field, int options);

class OGRFieldDefn {
 public:
  OGRFieldDefn(const char *name, OGRFieldType type);
  OGRFieldDefn(const OGRFieldDefn &other);  // name, type, width, precision, ATTL
  explicit OGRFieldDefn(const OGRFieldDefn *other);
  OGRFieldDefn &operator=(const OGRFieldDefn &) = delete;
  ~OGRFieldDefn();

  void SetName(const char *name);
  const char *GetNameRef() const { return pszName ? pszName : ""; }
  OGRFieldType GetType() const { return eType; }
  void SetType(OGRFieldType type) { eType = type; }
  static const char *GetFieldTypeName(OGRFieldType type);
  int GetWidth() const { return nWidth; }
  void SetWidth(int width) { nWidth = width < 0 ? 0 : width; }
  int GetPrecision() const { return nPrecision; }
  void SetPrecision(int precision) { nPrecision = precision; }
  // Replaces the name and sets type, width and precision; the justification is not stored.
  void Set(const char *name, OGRFieldType type, int width = 0, int precision = 0,
           OGRJustification justify = OJUndefined);
  // Stores a copy of the value (never used by the readers).
  void SetDefault(const OGRField *value);
  int GetATTL() const { return nATTL; }
  void SetATTL(int code) { nATTL = code; }

  // S-57 attribute code of the attribute this field holds (0 = none).
  int nATTL;

 private:
  char *pszName;
  OGRFieldType eType;
  int nWidth;
  int nPrecision;
  OGRField uDefault;
};

// Shape of a feature: its fields, geometry kind, name and S-57 object class code.
class OGRFeatureDefn {
 public:
  explicit OGRFeatureDefn(const char *name = nullptr);
  virtual ~OGRFeatureDefn();
  OGRFeatureDefn(const OGRFeatureDefn &) = delete;
  OGRFeatureDefn &operator=(const OGRFeatureDefn &) = delete;

  const char *GetName() const { return pszFeatureClassName ? pszFeatureClassName : ""; }
  int GetFieldCount() const { return nFieldCount; }
  // Null when i is out of range.
  OGRFieldDefn *GetFieldDefn(int i) const;
  // First field whose name equals the text ignoring case; -1 when none.
  int GetFieldIndex(const char *name) const;
  // First field whose ATTL equals the code; -1 when none.
  int GetFieldIndexByATTRL(int code) const;
  // Appends a copy; returns the new field count, or -1 when memory runs out (nothing added).
  int AddFieldDefn(const OGRFieldDefn *field);

  OGRwkbGeometryType GetGeomType() const { return eGeomType; }
  void SetGeomType(OGRwkbGeometryType type) { eGeomType = type; }
  int GetOBJL() const { return nOBJL; }
  void SetOBJL(int code) { nOBJL = code; }

  int Reference() { return ++nRefCount; }
  int Dereference() { return --nRefCount; }
  int GetReferenceCount() const { return nRefCount; }
  // Lowers the count; deletes the definition when the count before was 1 or less.
  void Release();
  // Copy with all fields and the geometry kind (the class code is left 0); null when memory runs out.
  OGRFeatureDefn *Clone() const;

 private:
  int nRefCount;
  int nFieldCount;
  OGRFieldDefn **papoFieldDefn;
  OGRwkbGeometryType eGeomType;
  char *pszFeatureClassName;
  int nOBJL;
};

// One chart object: value slots of its definition, an identifier and one owned geometry.
// Setters grow the slots to the definition first; getters read a missing slot as unset.
// When memory runs out a setter changes nothing. Reals go into Integer fields truncated toward zero and
// clamped to the int range; a NaN changes nothing. Numbers in text are read without regard to the locale.
class OGRFeature {
 public:
  explicit OGRFeature(OGRFeatureDefn *defn);
  virtual ~OGRFeature();
  OGRFeature(const OGRFeature &) = delete;
  OGRFeature &operator=(const OGRFeature &) = delete;

  virtual OGRBoolean Equal(const OGRFeature *other) const;
  virtual OGRErr SetFID(long fid);

  // Deletes a feature; accepts null.
  static void DestroyFeature(OGRFeature *feature);
  static OGRFeature *CreateFeature(OGRFeatureDefn *defn);
  // New feature on the same definition with copies of geometry, values and identifier; null on failure.
  OGRFeature *Clone() const;

  OGRFeatureDefn *GetDefnRef() const { return poDefn; }
  long GetFID() const { return nFID; }

  OGRErr SetGeometryDirectly(OGRGeometry *geometry);
  // Keeps a clone; OGRERR_NOT_ENOUGH_MEMORY when it cannot be made (the feature then has none).
  OGRErr SetGeometry(const OGRGeometry *geometry);
  OGRGeometry *GetGeometryRef() const { return poGeometry; }
  OGRGeometry *StealGeometry();

  int GetFieldCount() const;
  OGRFieldDefn *GetFieldDefnRef(int i) const;
  int GetFieldIndex(const char *name) const;
  // Grows the slots to the definition's field count; OGRERR_NOT_ENOUGH_MEMORY on failure.
  OGRErr UpdateFields();

  int IsFieldSet(int i) const;
  void UnsetField(int i);
  // The slot, or null when it does not exist.
  OGRField *GetRawFieldRef(int i);

  int GetFieldAsInteger(int i) const;
  double GetFieldAsDouble(int i) const;
  // Valid until the next GetFieldAsString on this feature (a String field returns its own text).
  const char *GetFieldAsString(int i);
  const int *GetFieldAsIntegerList(int i, int *count) const;
  const double *GetFieldAsDoubleList(int i, int *count) const;
  char **GetFieldAsStringList(int i) const;
  const uint8_t *GetFieldAsBinary(int i, int *count) const;
  // 1 when the slot holds a date, time or date-time; outputs may be null.
  int GetFieldAsDateTime(int i, int *year, int *month, int *day, int *hour, int *minute, int *second,
                         int *tzflag) const;

  void SetField(int i, int value);
  void SetField(int i, double value);
  void SetField(int i, const char *value);
  void SetField(int i, int count, const int *values);
  void SetField(int i, int count, const double *values);
  void SetField(int i, char **values);
  void SetField(int i, const OGRField *value);
  void SetField(int i, int count, const uint8_t *bytes);
  void SetField(int i, int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                int tzflag = 0);

  // Copies geometry and the values of equally named fields, converting Integer, Real and String;
  // OGRERR_FAILURE for a field without counterpart unless forgiving.
  OGRErr SetFrom(const OGRFeature *source, int forgiving = 1);
  // "OGRFeature(%s):%ld", each field, then the geometry's text; standard output when fp is null.
  void DumpReadable(FILE *fp);

 private:
  bool growSlots();
  void freeSlot(int i);
  const OGRField *slot(int i) const;

  long nFID;
  OGRFeatureDefn *poDefn;
  OGRGeometry *poGeometry;
  OGRField *pauFields;
  int nSlotCount;
  char *pszTmpFieldValue;
};

}  // namespace s57

#endif
