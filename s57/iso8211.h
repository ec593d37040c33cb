// ISO 8211 reader: field and subfield ids, the module with its field definitions, records and record index.
#ifndef NAUTIVA_S57_ISO8211_H
#define NAUTIVA_S57_ISO8211_H

#include <stdint.h>

#include "cpl_vsi.h"

namespace s57 {

constexpr char DDF_UNIT_TERMINATOR = 0x1f;
constexpr char DDF_FIELD_TERMINATOR = 0x1e;
constexpr int DDF_LEADER_SIZE = 24;

// Field ids of the 22 known tags; every other tag has id 0.
enum DDFFieldID {
  DDF_FID_UNKNOWN = 0,
  DDF_FID_0000 = 1,
  DDF_FID_0001 = 2,
  DDF_FID_AR2D = 3,
  DDF_FID_ATTF = 4,
  DDF_FID_ATTV = 5,
  DDF_FID_CATD = 6,
  DDF_FID_DSID = 7,
  DDF_FID_DSPM = 8,
  DDF_FID_DSSI = 9,
  DDF_FID_FFPC = 10,
  DDF_FID_FFPT = 11,
  DDF_FID_FOID = 12,
  DDF_FID_FRID = 13,
  DDF_FID_FSPC = 14,
  DDF_FID_FSPT = 15,
  DDF_FID_NATF = 16,
  DDF_FID_SG2D = 17,
  DDF_FID_SG3D = 18,
  DDF_FID_SGCC = 19,
  DDF_FID_VRID = 20,
  DDF_FID_VRPC = 21,
  DDF_FID_VRPT = 22,
  DDF_FID_COUNT = 23  // slots of the module's definition table
};

// Subfield ids: position of the label in the alphabetical list, from 1; 0 for an unknown label.
enum DDFSubfieldID {
  DDF_SF_UNKNOWN = 0,
  DDF_SF_AALL = 1, DDF_SF_AGEN, DDF_SF_ATTL, DDF_SF_ATVL, DDF_SF_CCIX, DDF_SF_CCNC, DDF_SF_CCUI,
  DDF_SF_COMF, DDF_SF_COMT, DDF_SF_COUN, DDF_SF_CSCL, DDF_SF_DSNM, DDF_SF_DSTR, DDF_SF_DUNI,
  DDF_SF_EDTN, DDF_SF_EXPP, DDF_SF_FFIX, DDF_SF_FFUI, DDF_SF_FIDN, DDF_SF_FIDS, DDF_SF_FILE,
  DDF_SF_FSIX, DDF_SF_FSUI, DDF_SF_GRUP, DDF_SF_HDAT, DDF_SF_HUNI, DDF_SF_IMPL, DDF_SF_INTU,
  DDF_SF_ISDT, DDF_SF_LNAM, DDF_SF_MASK, DDF_SF_NALL, DDF_SF_NAME, DDF_SF_NFPT, DDF_SF_NOCN,
  DDF_SF_NOCR, DDF_SF_NOED, DDF_SF_NOFA, DDF_SF_NOGR, DDF_SF_NOIN, DDF_SF_NOLR, DDF_SF_NOMR,
  DDF_SF_NSPT, DDF_SF_NVPT, DDF_SF_OBJL, DDF_SF_ORNT, DDF_SF_PRED, DDF_SF_PRIM, DDF_SF_PROF,
  DDF_SF_PRSP, DDF_SF_PSDN, DDF_SF_PUNI, DDF_SF_RCID, DDF_SF_RCNM, DDF_SF_RIND, DDF_SF_RUIN,
  DDF_SF_RVER, DDF_SF_SDAT, DDF_SF_SOMF, DDF_SF_STED, DDF_SF_TOPI, DDF_SF_UADT, DDF_SF_UPDN,
  DDF_SF_USAG, DDF_SF_VDAT, DDF_SF_VE3D, DDF_SF_VPIX, DDF_SF_VPUI, DDF_SF_XCOO, DDF_SF_YCOO
};

// Hash table from the upper-cased byte sum of a tag (minus 192) to its field id.
extern const int16_t ddf_fname_hash[141];
// Subfield labels by id (0: empty text).
extern const char *const ddf_subfield_names[71];

class DDFModule;
class DDFFieldDefn;
class DDFSubfieldDefn;
class DDFRecord;
class DDFField;

// Reads a signed decimal number of width characters (0 or above 32 counts as 32), stopping at a NUL.
long DDFScanInt(const char *text, int width);
// DDFScanInt for a width of 1 to 9, inline for the directories' two numbers per field (nine
// characters of any kind stay far from overflowing).
inline long DDFScanShortInt(const char *text, int width) {
  long value = 0;
  int sign = 1;
  int i = 0;
  if (text[0] == '-') {
    sign = -1;
    i = 1;
  }
  for (; i < width && text[i]; i++) value = value * 10 + (static_cast<unsigned char>(text[i]) - '0');
  return sign * value;
}
// New text (free with VSIFree) of the bytes before the first delimiter among the first n - 1 bytes;
// *consumed gets that length plus one when a delimiter ended it. Null when memory runs out.
char *DDFFetchVariable(const char *text, int n, int delim1, int delim2, int *consumed);

// An open ISO 8211 file: its leader, its field definitions by field id, and the data records.
// Read-only: the whole file is read into memory at opening, and records read from it look at those
// bytes until a change gives them their own. Failure is reported as 0 or null, never as a message.
class DDFModule {
 public:
  DDFModule();
  ~DDFModule();
  DDFModule(const DDFModule &) = delete;
  DDFModule &operator=(const DDFModule &) = delete;

  // Opens the file, reads it whole and decodes its DDR; 1 on success, 0 for a file that cannot be
  // opened or read (or held in memory), an invalid leader or a short DDR. An open module is closed
  // first. failQuietly has no effect. prefix > 0 reads only the first prefix bytes, as if the file
  // ended there (for a look at its first records).
  int Open(const char *path, int failQuietly = 0, long prefix = 0);
  // Closes the file and frees the current record, every clone still registered and the definitions.
  void Close();
  // The next data record (owned by the module, overwritten by the next call), or null at the end of the
  // file or on a malformed record.
  DDFRecord *ReadRecord();
  // The record the last ReadRecord returned, kept from now on as a clone owned by the module (the next
  // ReadRecord reads into a new one): the record itself where it can be, else a Clone of it. Null when
  // there is none or memory runs out.
  DDFRecord *TakeRecord();
  // Seeks to offset (-1: the first data record) and clears the current record.
  void Rewind(long offset = -1);

  // Definition in the slot of that field id (decoded at the first ask); null for ids outside 1..22 or
  // an empty slot.
  DDFFieldDefn *FindFieldDefnByID(int fieldId) {
    if (fieldId >= 1 && fieldId < DDF_FID_COUNT && bDefnDecoded[fieldId]) return papoFieldDefns[fieldId];
    return findFieldDefn(fieldId);
  }
  // Slot by position (0..22).
  DDFFieldDefn *GetField(int i);
  // Number of definitions kept.
  int GetFieldCount();

  // Sets how text subfields of ATTF (attrLevel, the cell's AALL) and NATF (natLevel, its NALL) are read:
  // lexical level 0 ASCII and 1 Latin-1 are one byte per character, level 2 two bytes per character.
  // Every other text subfield is one byte per character. Applies to the definitions present now.
  void SetLexicalLevels(int attrLevel, int natLevel);

  // 1 when the last Open or ReadRecord failed for want of memory, else 0.
  int OutOfMemory() const { return bOutOfMemory; }
  // Offset in the file of the next record ReadRecord reads.
  vsi_l_offset GetOffset() const { return nOffset; }
  vsi_l_offset GetFileSize() const { return nFileSize; }
  long GetFirstRecordOffset() const { return nFirstRecordOffset; }
  int GetFieldControlLength() const { return _fieldControlLength; }
  long GetSizeFieldTag() const { return _sizeFieldTag; }
  char GetInterchangeLevel() const { return _interchangeLevel; }
  const char *GetExtendedCharSet() const { return _extendedCharSet; }

  // Clone records owned by this module (used by DDFRecord).
  int AddCloneRecord(DDFRecord *record);
  void RemoveCloneRecord(DDFRecord *record);

 private:
  friend class DDFRecord;
  // The n bytes of the file from the read offset on, the offset then moved past them; null (the
  // offset unchanged) when fewer remain.
  const char *takeBytes(long n);

  char *pachImage;  // the whole file, while open
  vsi_l_offset nOffset;
  int bOutOfMemory;
  long nFirstRecordOffset;
  vsi_l_offset nFileSize;

  char _interchangeLevel;
  char _inlineCodeExtensionIndicator;
  char _versionNumber;
  char _appIndicator;
  int _fieldControlLength;
  char _extendedCharSet[4];
  long _recLength;
  char _leaderIden;
  long _fieldAreaStart;
  long _sizeFieldLength;
  long _sizeFieldPos;
  long _sizeFieldTag;

  int nFieldDefnCount;
  DDFFieldDefn *papoFieldDefns[DDF_FID_COUNT];
  // A definition's place in the DDR, by field id.
  struct DefnSource {
    char tag[16];
    int id;
    long offset;
    int size;
  };
  DefnSource *pasDefnSources;
  int nDefnSources;
  char bDefnDecoded[DDF_FID_COUNT];
  void decodeDefinition(int id);
  DDFFieldDefn *findFieldDefn(int fieldId);
  DDFRecord *poRecord;

  int nCloneCount;
  int nMaxCloneCount;
  DDFRecord **papoClones;
};

enum DDF_data_struct_code { dsc_elementary, dsc_vector, dsc_array, dsc_concatenated };
enum DDF_data_type_code {
  dtc_char_string,
  dtc_implicit_point,
  dtc_explicit_point,
  dtc_explicit_point_scaled,
  dtc_char_bit_string,
  dtc_bit_string,
  dtc_mixed_data_type
};

// Definition of one field of the DDR and its subfields.
class DDFFieldDefn {
 public:
  DDFFieldDefn();
  ~DDFFieldDefn();
  DDFFieldDefn(const DDFFieldDefn &) = delete;
  DDFFieldDefn &operator=(const DDFFieldDefn &) = delete;

  // Field id 1..22 of a tag (first four characters, any case), or 0.
  static int GetFieldIDByName(const char *tag);

  // Builds the definition from its descriptive area of size bytes; 1 on success, 0 for bad format
  // controls (or when memory runs out).
  int Initialize(DDFModule *module, const char *tag, int size, const char *descr);

  const char *GetName() const { return pszTag ? pszTag : ""; }
  const char *GetDescription() const { return _fieldName ? _fieldName : ""; }
  const char *GetArrayDescr() const { return _arrayDescr ? _arrayDescr : ""; }
  const char *GetFormatControls() const { return _formatControls ? _formatControls : ""; }
  int GetFieldID() const { return nFieldID; }
  DDFModule *GetModule() const { return poModule; }
  int GetSubfieldCount() const { return nSubfieldCount; }
  // By position, or null.
  DDFSubfieldDefn *GetSubfield(int i) const;
  // First subfield with that id, or null.
  DDFSubfieldDefn *FindSubfieldDefnByID(int subfieldId) const;
  // Sum of the subfield widths when all are fixed, else 0.
  int GetFixedWidth() const { return nFixedWidth; }
  int IsRepeating() const { return bRepeatingSubfields; }
  DDF_data_struct_code GetDataStructCode() const { return _data_struct_code; }
  DDF_data_type_code GetDataTypeCode() const { return _data_type_code; }
  // New buffer (free with VSIFree) with one default instance; null when a subfield has none.
  char *GetDefaultValue(int *size) const;
  // Lexical level of every text subfield of this field (see DDFModule::SetLexicalLevels).
  void SetLexicalLevel(int level);

 private:
  int buildSubfields();
  int applyFormats();

  DDFModule *poModule;
  char *pszTag;
  char *_fieldName;
  char *_arrayDescr;
  char *_formatControls;
  int bRepeatingSubfields;
  int nFixedWidth;
  DDF_data_struct_code _data_struct_code;
  DDF_data_type_code _data_type_code;
  int nSubfieldCount;
  DDFSubfieldDefn **papoSubfields;
  int16_t nFieldID;
};

enum DDFDataType { DDFInt, DDFFloat, DDFString, DDFBinaryString };

// Definition of one subfield: its label, format and how its values are decoded.
class DDFSubfieldDefn {
 public:
  enum DDFBinaryFormat { NotBinary = 0, UInt = 1, SInt = 2, FPReal = 3, FloatReal = 4, FloatComplex = 5 };

  DDFSubfieldDefn();
  ~DDFSubfieldDefn();
  DDFSubfieldDefn(const DDFSubfieldDefn &) = delete;
  DDFSubfieldDefn &operator=(const DDFSubfieldDefn &) = delete;

  // Subfield id 1..70 of a label compared without case, or 0 (also for null).
  static int GetSubfieldIDByName(const char *label);

  // Sets the label (trailing blanks trimmed, the first character kept) and its id; 0 when memory runs out.
  int SetName(const char *label);
  const char *GetName() const { return pszName ? pszName : ""; }
  int GetSubfieldID() const { return nSubfieldID; }
  // 1 when the format could be set (A, C, R, I, S, B, b forms), else 0.
  int SetFormat(const char *format);
  const char *GetFormat() const { return pszFormatString ? pszFormatString : ""; }
  DDFDataType GetType() const { return eType; }
  DDFBinaryFormat GetBinaryFormat() const { return eBinaryFormat; }
  int GetWidth() const { return nFormatWidth; }
  int IsVariable() const { return bIsVariable; }

  // Its position in its field's definition, and where it starts within an instance when every
  // subfield before it has a fixed width (else -1); -1 and -1 until the field's definition sets them.
  void SetPlace(int index, int fixedOffset) {
    nIndex = index;
    nFixedOffset = fixedOffset;
  }
  int GetIndex() const { return nIndex; }
  // True for a 32-bit little-endian signed integer ("b24").
  bool IsLittleInt32() const { return nLittleInt == -4; }
  int GetFixedOffset() const { return nFixedOffset; }

  // Lexical level of a text subfield: 0 or 1 (the default) one byte per character, 2 two bytes.
  void SetLexicalLevel(int level) { nLexicalLevel = level; }
  int GetLexicalLevel() const { return nLexicalLevel; }

  // Length of the value at data with n bytes available; *consumed (may be null) gets the bytes it uses.
  int GetDataLength(const char *data, int n, int *consumed) const;
  // Text of the value (the definition's buffer, valid until its next extraction; never null).
  const char *ExtractStringData(const char *data, int n, int *consumed);
  // Integer value; non-finite or out-of-range floating values give 0 or the nearest int.
  int ExtractIntData(const char *data, int n, int *consumed);
  double ExtractFloatData(const char *data, int n, int *consumed);
  // Writes the default value into data (when not null) and its size into *used; 0 when there is none
  // or it does not fit.
  int GetDefaultValue(char *data, int available, int *used) const;

 private:
  char *pszName;
  char *pszFormatString;
  DDFDataType eType;
  DDFBinaryFormat eBinaryFormat;
  int bIsVariable;
  char chFormatDelimeter;
  int nFormatWidth;
  int nLexicalLevel;
  int nMaxBufChars;
  char *pachBuffer;
  int16_t nSubfieldID;
  // Width of a little-endian integer format of 1, 2 or 4 bytes (decoded without the general path),
  // else 0; negative for a signed one.
  int8_t nLittleInt;
  int nIndex;
  int nFixedOffset;
};

// One field instance inside a record; points into the record's data (does not own it).
class DDFField {
 public:
  DDFField() : poDefn(nullptr), nDataSize(0), pachData(nullptr) {}
  void Initialize(DDFFieldDefn *defn, const char *data, int size) {
    poDefn = defn;
    pachData = data;
    nDataSize = size;
  }
  DDFFieldDefn *GetFieldDefn() const { return poDefn; }
  const char *GetData() const { return pachData; }
  // Bytes including the field terminator.
  int GetDataSize() const { return nDataSize; }
  // Number of instances of the subfield group (1 for a field that does not repeat).
  int GetRepeatCount() const;
  // Start of the subfield in that instance, or null; *remaining (may be null) the bytes from there on.
  const char *GetSubfieldData(const DDFSubfieldDefn *subfield, int *remaining = nullptr,
                              int instance = 0) const;
  // Start and size of an instance, or null outside 0..repeat count - 1.
  const char *GetInstanceData(int instance, int *size) const;

 private:
  DDFFieldDefn *poDefn;
  int nDataSize;
  const char *pachData;
};

// One data record: its directory and field area split into fields.
class DDFRecord {
 public:
  explicit DDFRecord(DDFModule *module);
  ~DDFRecord();
  DDFRecord(const DDFRecord &) = delete;
  DDFRecord &operator=(const DDFRecord &) = delete;

  // Reads the next record from the module's file; 1 on success, 0 at the end or on a malformed record.
  int Read();
  void Clear();

  // New record owned by the same module (sharing the module's copy of the file where the record still
  // does); null when memory runs out.
  DDFRecord *Clone();
  // Clone owned by another module whose definitions the fields then use, with bytes of its own; null
  // when that module lacks a definition for one of the fields (or memory runs out).
  DDFRecord *CloneOn(DDFModule *target);
  // Gives the record bytes of its own where it still shares the module's copy of the file, so that
  // they may be written in place; 1/0. Field pointers stay valid, data pointers taken earlier do not.
  int OwnData();
  int IsClone() const { return bIsClone; }

  DDFModule *GetModule() const { return poModule; }
  int GetFieldCount() const { return nFieldCount; }
  DDFField *GetField(int i) const;
  // The occurrence-th (from 0) field with that field id, or null.
  DDFField *FindFieldByID(int fieldId, int occurrence = 0) const;
  int GetDataSize() const { return nDataSize; }
  const char *GetData() const { return pachData; }

  // Value of a subfield; *success (may be null) is 1 when field and subfield were found, else 0 and the
  // value 0 / null.
  int GetIntSubfield(int fieldId, int fieldOccurrence, int subfieldId, int instance,
                     int *success = nullptr);
  double GetFloatSubfield(int fieldId, int fieldOccurrence, int subfieldId, int instance,
                          int *success = nullptr);
  const char *GetStringSubfield(int fieldId, int fieldOccurrence, int subfieldId, int instance,
                                int *success = nullptr);

  // The integer values of n subfields (by id) of instance 0 of the first field with that id, the field
  // found once: out[k] is what GetIntSubfield(fieldId, 0, ids[k], 0) gives.
  void GetIntSubfields(int fieldId, const int *ids, int n, int *out);

  // Replaces (n > 0), deletes (n = 0) or, at index = repeat count, appends one instance; 1/0.
  // The record's data may move: field pointers stay valid, data pointers taken earlier do not.
  int SetFieldRaw(DDFField *field, int index, const char *bytes, int n);
  // Resizes a field of this record, moving the fields after it; 1/0. Same validity rule as above.
  int ResizeField(DDFField *field, int newSize);
  // Appends a field holding one default instance (when the definition has one); null on failure.
  // The field array may move: DDFField pointers of this record taken earlier become invalid.
  DDFField *AddField(DDFFieldDefn *defn);

 private:
  int readHeader();
  int buildFields(const char *directory, int entryCount, int entryWidth);
  bool reserveData(long size);
  // Makes the record look at size bytes of the module's copy of the file (its own bytes are freed).
  void shareData(const char *data, int size);

  friend class DDFModule;
  DDFModule *poModule;
  int nReuseHeader;
  int nFieldOffset;
  int _sizeFieldTag;
  int _sizeFieldPos;
  int _sizeFieldLength;
  int nDataSize;
  char *pachData;
  int nFieldCount;
  DDFField *paoFields;
  int bIsClone;
  long nDataCapacity;
  int bShared;  // pachData points into the module's copy of the file (never written, never freed here)
  // Room for the fields of most records inside the record itself (paoFields points here then).
  static constexpr int kInlineFields = 5;
  DDFField aoInlineFields[kInlineFields];
  // An array for n fields (the inline room when it fits), or null when memory runs out; freeFields
  // gives it back.
  DDFField *allocFields(int n);
  void freeFields(DDFField *fields);
  int nCloneSlot;  // position in the owning module's clone list
};

// Records kept by record id. Does not own the records (they are module-owned clones), but removing an
// entry deletes its record. Lookups sort by ascending id first; records added after a lookup wait in a
// short unsorted tail, merged in once it grows, so that updates mixing inserts and lookups stay cheap.
class DDFRecordIndex {
 public:
  DDFRecordIndex();
  ~DDFRecordIndex();
  DDFRecordIndex(const DDFRecordIndex &) = delete;
  DDFRecordIndex &operator=(const DDFRecordIndex &) = delete;

  // 1, or 0 when memory runs out (the record is then not kept).
  int AddRecord(int key, DDFRecord *record);
  DDFRecord *FindRecord(int key);
  // Deletes the record of that id; 1, or 0 when not found.
  int RemoveRecord(int key);
  // Drops all entries without deleting the records.
  void Clear();
  int GetCount() const { return nRecordCount; }
  DDFRecord *GetByIndex(int i);
  void *GetClientInfoByIndex(int i);
  void SetClientInfoByIndex(int i, void *info);

 private:
  struct Entry {
    int nKey;
    DDFRecord *poRecord;
    void *pClientData;
  };
  void Sort();
  int findIndex(int key);

  int nSorted;  // entries [0, nSorted) are in ascending id order, the rest in the order added
  int nRecordCount;
  int nRecordMax;
  Entry *pasRecords;
};

}  // namespace s57

#endif
