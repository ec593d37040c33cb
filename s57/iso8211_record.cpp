// ISO 8211 data records: reading, field access by id, in-place editing, clones and the record index.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "cpl_vsi.h"
#include "s57/iso8211.h"

namespace s57 {

namespace {

// Decodes records from the module's copy of the file and gives access to their fields.
// DDFRecord::Read parses a leader and directory through readHeader and buildFields, and the
// resulting fields are pointers into the record's bytes, not copies. Those bytes stay shared with
// the module until a change needs a private block, and code that moves the bytes must move the
// field pointers too. DDFField walks the subfields by their definitions to find an instance.
// DDFRecordIndex holds records by integer key, as a sorted part followed by an unsorted tail that
// is merged when needed.
constexpr long kMaxRecordLength = 100000000;
constexpr long kMaxFieldAreaStart = 100000;

}  // namespace

// ---- DDFField.

int DDFField::GetRepeatCount() const {
  if (!poDefn || !poDefn->IsRepeating()) return 1;
  int fixed = poDefn->GetFixedWidth();
  // The division drops the trailing terminator: three instances of 5 bytes plus the terminator are
  // 16 bytes, and 16 / 5 gives 3.
  if (fixed > 0) return nDataSize / fixed;
  int nsub = poDefn->GetSubfieldCount();
  if (nsub == 0) return 1;
  long offset = 0;
  int count = 0;
  for (;;) {
    long start = offset;
    for (int i = 0; i < nsub; i++) {
      const DDFSubfieldDefn *sf = poDefn->GetSubfield(i);
      int consumed = 0;
      // A fixed width larger than what is left is still added in full, so offset passes nDataSize
      // and the cut-off instance is not counted.
      if (!sf->IsVariable() && sf->GetWidth() > nDataSize - offset) {
        consumed = sf->GetWidth();
      } else {
        sf->GetDataLength(pachData + offset, static_cast<int>(nDataSize - offset), &consumed);
      }
      offset += consumed;
      if (offset > nDataSize) return count;
    }
    count++;
    // An instance that consumes nothing would repeat for ever.
    if (offset == start || offset > nDataSize - 2) return count;
  }
}

// Finds where a subfield starts in the given instance, counted from 0, and puts into remaining the
// bytes from there to the end of the field. The pointer leads into the record's data, so it goes
// stale when the record is resized or cleared.
const char *DDFField::GetSubfieldData(const DDFSubfieldDefn *subfield, int *remaining, int instance) const {
  if (!poDefn || !subfield || instance < 0) return nullptr;
  int nsub = poDefn->GetSubfieldCount();
  long offset = 0;
  int fixed = poDefn->GetFixedWidth();
  // With a fixed instance width the start is a product: instance 3 of 5 bytes starts at 15.
  // Otherwise each earlier instance has to be measured.
  if (fixed > 0 && instance > 0) {
    offset = static_cast<long>(instance) * fixed;
  } else {
    for (int k = 0; k < instance; k++) {
      long start = offset;
      for (int i = 0; i < nsub; i++) {
        int consumed = 0;
        poDefn->GetSubfield(i)->GetDataLength(pachData + offset, static_cast<int>(nDataSize - offset), &consumed);
        offset += consumed;
        if (offset > nDataSize) return nullptr;
      }
      if (offset == start) return nullptr;
    }
  }
  // An instance past the data (only the terminator or nothing left) does not exist.
  if (instance > 0 && offset >= nDataSize - 1) return nullptr;
  if (offset > nDataSize) return nullptr;
  int place = subfield->GetIndex();
  if (place >= 0 && place < nsub && poDefn->GetSubfield(place) == subfield && subfield->GetFixedOffset() >= 0) {
    // Only fixed widths before it: where the walk below would get, each width cut to what remains.
    long at = offset + subfield->GetFixedOffset();
    if (at > nDataSize) at = nDataSize;
    if (remaining) *remaining = static_cast<int>(nDataSize - at);
    return pachData + at;
  }
  for (int i = 0; i < nsub; i++) {
    const DDFSubfieldDefn *sf = poDefn->GetSubfield(i);
    if (sf == subfield) {
      if (remaining) *remaining = static_cast<int>(nDataSize - offset);
      return pachData + offset;
    }
    int consumed = 0;
    sf->GetDataLength(pachData + offset, static_cast<int>(nDataSize - offset), &consumed);
    offset += consumed;
    if (offset > nDataSize) return nullptr;
  }
  return nullptr;
}

// Spans an instance from its first subfield to the end of its last one. SetFieldRaw cuts out
// exactly this span when it replaces an instance.
const char *DDFField::GetInstanceData(int instance, int *size) const {
  if (!poDefn) return nullptr;
  int repeat = GetRepeatCount();
  if (instance < 0 || instance >= repeat) return nullptr;
  int nsub = poDefn->GetSubfieldCount();
  if (nsub == 0) {
    if (size) *size = nDataSize;
    return pachData;
  }
  int remaining = 0;
  const char *start = GetSubfieldData(poDefn->GetSubfield(0), &remaining, instance);
  if (!start) return nullptr;
  const DDFSubfieldDefn *last = poDefn->GetSubfield(nsub - 1);
  const char *lastData = GetSubfieldData(last, &remaining, instance);
  if (!lastData) return nullptr;
  int consumed = 0;
  last->GetDataLength(lastData, remaining, &consumed);
  if (consumed > remaining) consumed = remaining;
  if (size) *size = static_cast<int>(lastData + consumed - start);
  return start;
}

// ---- DDFRecord.

DDFRecord::DDFRecord(DDFModule *module)
    : poModule(module), nReuseHeader(0), nFieldOffset(0), _sizeFieldTag(4), _sizeFieldPos(0), _sizeFieldLength(0),
      nDataSize(0), pachData(nullptr), nFieldCount(0), paoFields(nullptr), bIsClone(0), nDataCapacity(0), bShared(0),
      nCloneSlot(-1) {}

// bIsClone is set only after the module has registered the clone, so a half-built clone deleted
// inside Clone does not try to deregister.
DDFRecord::~DDFRecord() {
  Clear();
  if (bIsClone && poModule) poModule->RemoveCloneRecord(this);
}

// Small tables live inside the record itself, so paoFields may point into the object. Such a
// record cannot be copied or moved byte by byte.
DDFField *DDFRecord::allocFields(int n) {
  if (n <= kInlineFields) return aoInlineFields;
  return static_cast<DDFField *>(VSIMalloc(sizeof(DDFField) * n));
}

void DDFRecord::freeFields(DDFField *fields) {
  if (fields != aoInlineFields) VSIFree(fields);
}

// Shared bytes belong to the module, so only a private block is freed. Clearing nReuseHeader makes
// the next Read parse a leader again.
void DDFRecord::Clear() {
  freeFields(paoFields);
  paoFields = nullptr;
  nFieldCount = 0;
  if (!bShared) VSIFree(pachData);
  pachData = nullptr;
  bShared = 0;
  nDataSize = 0;
  nDataCapacity = 0;
  nReuseHeader = 0;
}

// Makes the buffer private with room for size bytes. Capacity at least doubles and is never below
// 256: from 300, a request for 301 gives 600. Fields are not rebased after a move, so call it only
// while none points into the buffer.
bool DDFRecord::reserveData(long size) {
  if (bShared && !OwnData()) return false;
  if (size <= nDataCapacity) return true;
  long cap = nDataCapacity * 2;
  if (cap < size) cap = size;
  if (cap < 256) cap = 256;
  char *p = static_cast<char *>(VSIRealloc(pachData, cap));
  if (!p) return false;
  pachData = p;
  nDataCapacity = cap;
  return true;
}

// Replaces shared bytes by a private copy. Each field keeps its distance from the start: one at
// offset 40 of the shared bytes ends up at offset 40 of the copy. On failure the record is
// unchanged.
int DDFRecord::OwnData() {
  if (!bShared) return 1;
  char *own = static_cast<char *>(VSIMalloc(nDataSize > 0 ? nDataSize : 1));
  if (!own) return 0;
  if (nDataSize > 0) memcpy(own, pachData, nDataSize);
  for (int i = 0; i < nFieldCount; i++) {
    DDFField &f = paoFields[i];
    f.Initialize(f.GetFieldDefn(), own + (f.GetData() - pachData), f.GetDataSize());
  }
  pachData = own;
  nDataCapacity = nDataSize > 0 ? nDataSize : 1;
  bShared = 0;
  return 1;
}

// Capacity 0 says that there is no room to grow in place. Existing fields are not touched, so the
// caller has to set up the fields after this call.
void DDFRecord::shareData(const char *data, int size) {
  if (!bShared) VSIFree(pachData);
  pachData = const_cast<char *>(data);  // read only: OwnData copies before any change
  nDataSize = size;
  nDataCapacity = 0;
  bShared = 1;
}

int DDFRecord::Read() {
  if (!poModule || !poModule->pachImage) return 0;
  if (!nReuseHeader) return readHeader();
  // The leader asked to keep its directory: the next record is only the bytes of its fields.
  long want = nDataSize - nFieldOffset;
  if (want <= 0) return 0;
  const char *bytes = poModule->takeBytes(want);
  if (!bytes) return 0;
  // The buffer may still be the module's copy of the file, which the memcpy below would overwrite.
  // Fields keep their offsets and lengths, so each record read this way has the layout of the
  // first.
  if (!OwnData()) {
    poModule->bOutOfMemory = 1;
    return 0;
  }
  memcpy(pachData + nFieldOffset, bytes, static_cast<size_t>(want));
  return 1;
}

// Turns each directory entry into a field. An entry is tag, length and position: with widths 4, 3
// and 4, "0001" "012" "0005" is tag 0001 with 12 bytes starting 5 bytes into the field area. One
// bad entry rejects the record, and paoFields then stays null because the table is assigned only
// at the end.
int DDFRecord::buildFields(const char *directory, int entryCount, int entryWidth) {
  freeFields(paoFields);
  paoFields = nullptr;
  nFieldCount = 0;
  DDFField *fields = nullptr;
  if (entryCount > 0) {
    fields = allocFields(entryCount);
    if (!fields) {
      poModule->bOutOfMemory = 1;
      return 0;
    }
  }
  for (int i = 0; i < entryCount; i++) {
    const char *entry = directory + static_cast<long>(i) * entryWidth;
    // The leader gave both widths as one digit 1 to 9.
    long len = DDFScanShortInt(entry + _sizeFieldTag, _sizeFieldLength);
    long pos = DDFScanShortInt(entry + _sizeFieldTag + _sizeFieldLength, _sizeFieldPos);
    // A tag's id comes from its first four characters (a shorter tag has none).
    int id = _sizeFieldTag >= 4 ? DDFFieldDefn::GetFieldIDByName(entry) : 0;
    DDFFieldDefn *defn = id ? poModule->FindFieldDefnByID(id) : nullptr;
    if (!defn || len < 0 || pos < 0 || nFieldOffset + pos + len > nDataSize) {
      freeFields(fields);
      return 0;
    }
    new (&fields[i]) DDFField();
    fields[i].Initialize(defn, pachData + nFieldOffset + pos, static_cast<int>(len));
  }
  paoFields = fields;
  nFieldCount = entryCount;
  return 1;
}

// Measures the record by looking ahead in the module's copy and then consumes it with takeBytes.
// Fields and size are reset first, so a failed read leaves no fields behind.
int DDFRecord::readHeader() {
  freeFields(paoFields);
  paoFields = nullptr;
  nFieldCount = 0;
  nDataSize = 0;

  vsi_l_offset recordStart = poModule->GetOffset();
  vsi_l_offset fileSize = poModule->GetFileSize();
  const char *leader = poModule->takeBytes(DDF_LEADER_SIZE);
  if (!leader) return 0;
  long recLength = DDFScanInt(leader, 5);
  char leaderIden = leader[6];
  long fieldAreaStart = DDFScanInt(leader + 12, 5);
  // With digits from 1 to 9 an entry is 3 to 27 bytes wide, so the directory loops below move
  // forward and the division by entryWidth is defined.
  for (int k : {20, 21, 23})
    if (leader[k] < '1' || leader[k] > '9') return 0;
  _sizeFieldLength = leader[20] - '0';
  _sizeFieldPos = leader[21] - '0';
  _sizeFieldTag = leader[23] - '0';
  if (leaderIden == 'R') nReuseHeader = 1;
  int entryWidth = _sizeFieldLength + _sizeFieldPos + _sizeFieldTag;
  // The record's bytes after its leader, where they lie in the module's copy of the file.
  const char *body = leader + DDF_LEADER_SIZE;
  vsi_l_offset left = fileSize - recordStart - DDF_LEADER_SIZE;

  if (recLength != 0) {
    // The stated length includes the leader, so it has to exceed the leader's size for body[size -
    // 1] to exist. An end past the file is rejected as well.
    if (recLength <= DDF_LEADER_SIZE || recLength > kMaxRecordLength || fieldAreaStart < DDF_LEADER_SIZE ||
        fieldAreaStart > kMaxFieldAreaStart || fieldAreaStart > recLength ||
        recordStart + static_cast<vsi_l_offset>(recLength) > fileSize) {
      nReuseHeader = 0;
      return 0;
    }
    long size = recLength - DDF_LEADER_SIZE;
    // A record that is short by a few bytes is read on up to its field terminator.
    while (body[size - 1] != DDF_FIELD_TERMINATOR) {
      if (static_cast<vsi_l_offset>(size) >= left) {
        poModule->takeBytes(static_cast<long>(left));
        nReuseHeader = 0;
        return 0;
      }
      size++;
    }
    poModule->takeBytes(size);
    shareData(body, static_cast<int>(size));
    // The leader counts the field area from the record's start, while pachData starts after the
    // leader. With a leader of 24 bytes, a start of 57 becomes offset 33.
    nFieldOffset = static_cast<int>(fieldAreaStart - DDF_LEADER_SIZE);
    int entries = 0;
    for (long pos = 0; pos < nDataSize && pachData[pos] != DDF_FIELD_TERMINATOR; pos += entryWidth) {
      if (pos + entryWidth > nDataSize) return 0;
      entries++;
    }
    return buildFields(pachData, entries, entryWidth);
  }

  // Length unknown: the directory entry by entry up to its terminator, then each field's bytes in
  // directory order.
  long size = 0;
  for (;;) {
    // size has grown only by bytes known to be in the file, so this unsigned subtraction does not
    // wrap. A result of 0 means the directory had no terminator.
    vsi_l_offset got = left - static_cast<vsi_l_offset>(size);
    if (got > static_cast<vsi_l_offset>(entryWidth)) got = entryWidth;
    if (got < 1) {
      poModule->takeBytes(size);
      return 0;
    }
    if (body[size] == DDF_FIELD_TERMINATOR) {
      size += 1;
      break;
    }
    if (got != static_cast<vsi_l_offset>(entryWidth)) {
      poModule->takeBytes(static_cast<long>(size + got));
      return 0;
    }
    size += entryWidth;
    if (static_cast<vsi_l_offset>(size) > fileSize) {
      poModule->takeBytes(size);
      return 0;
    }
  }
  // The size includes the terminator: 3 entries of 11 bytes give 34, and 33 / 11 is 3. The field
  // area begins right after it, at 34.
  int entries = static_cast<int>((size - 1) / entryWidth);
  nFieldOffset = static_cast<int>(size);
  for (int i = 0; i < entries; i++) {
    long len = DDFScanInt(body + static_cast<long>(i) * entryWidth + _sizeFieldTag, _sizeFieldLength);
    if (len < 0 || static_cast<vsi_l_offset>(size + len) > fileSize || size + len > INT_MAX / 2) {
      poModule->takeBytes(size);
      return 0;
    }
    if (static_cast<vsi_l_offset>(size + len) > left) {
      poModule->takeBytes(static_cast<long>(left));
      return 0;
    }
    size += len;
  }
  poModule->takeBytes(size);
  shareData(body, static_cast<int>(size));
  return buildFields(pachData, entries, entryWidth);
}

DDFField *DDFRecord::GetField(int i) const { return i < 0 || i >= nFieldCount ? nullptr : &paoFields[i]; }

// Occurrences count from 0. The id is compared first, so only a matching field lowers the count:
// with occurrence 1 the first match is passed over and the second returned. A negative occurrence
// finds nothing.
DDFField *DDFRecord::FindFieldByID(int fieldId, int occurrence) const {
  for (int i = 0; i < nFieldCount; i++) {
    if (paoFields[i].GetFieldDefn()->GetFieldID() == fieldId && occurrence-- == 0) return &paoFields[i];
  }
  return nullptr;
}

namespace {

// Finds the subfield data of a field occurrence; null when field or subfield is missing.
const char *Locate(const DDFRecord *r, int fieldId, int occurrence, int subfieldId, int instance,
                   DDFSubfieldDefn **sf, int *remaining) {
  DDFField *f = r->FindFieldByID(fieldId, occurrence);
  if (!f) return nullptr;
  *sf = f->GetFieldDefn()->FindSubfieldDefnByID(subfieldId);
  if (!*sf) return nullptr;
  return f->GetSubfieldData(*sf, remaining, instance);
}

}  // namespace

int DDFRecord::GetIntSubfield(int fieldId, int occurrence, int subfieldId, int instance, int *success) {
  DDFSubfieldDefn *sf = nullptr;
  int remaining = 0;
  const char *data = Locate(this, fieldId, occurrence, subfieldId, instance, &sf, &remaining);
  if (success) *success = data != nullptr;
  return data ? sf->ExtractIntData(data, remaining, nullptr) : 0;
}

// Looks the field up once for all n ids and reads instance 0. A missing value comes out as 0 with
// no flag; GetIntSubfield can tell the two apart.
void DDFRecord::GetIntSubfields(int fieldId, const int *ids, int n, int *out) {
  DDFField *f = FindFieldByID(fieldId);
  for (int k = 0; k < n; k++) {
    DDFSubfieldDefn *sf = f ? f->GetFieldDefn()->FindSubfieldDefnByID(ids[k]) : nullptr;
    int remaining = 0;
    const char *data = sf ? f->GetSubfieldData(sf, &remaining, 0) : nullptr;
    out[k] = data ? sf->ExtractIntData(data, remaining, nullptr) : 0;
  }
}

double DDFRecord::GetFloatSubfield(int fieldId, int occurrence, int subfieldId, int instance, int *success) {
  DDFSubfieldDefn *sf = nullptr;
  int remaining = 0;
  const char *data = Locate(this, fieldId, occurrence, subfieldId, instance, &sf, &remaining);
  if (success) *success = data != nullptr;
  return data ? sf->ExtractFloatData(data, remaining, nullptr) : 0;
}

const char *DDFRecord::GetStringSubfield(int fieldId, int occurrence, int subfieldId, int instance, int *success) {
  DDFSubfieldDefn *sf = nullptr;
  int remaining = 0;
  const char *data = Locate(this, fieldId, occurrence, subfieldId, instance, &sf, &remaining);
  if (success) *success = data != nullptr;
  return data ? sf->ExtractStringData(data, remaining, nullptr) : nullptr;
}

DDFRecord *DDFRecord::Clone() {
  DDFRecord *c = new (std::nothrow) DDFRecord(poModule);
  if (!c) return nullptr;
  if (bShared) {
    // The module's copy of the file outlives its clones and is never written: no copy needed.
    c->shareData(pachData, nDataSize);
  } else if (nDataSize > 0) {
    c->pachData = static_cast<char *>(VSIMalloc(nDataSize));  // exact: clones are kept for the whole cell
    if (!c->pachData) {
      delete c;
      return nullptr;
    }
    c->nDataCapacity = nDataSize;
    memcpy(c->pachData, pachData, nDataSize);
  }
  c->nDataSize = nDataSize;
  if (nFieldCount > 0) {
    c->paoFields = c->allocFields(nFieldCount);
    if (!c->paoFields) {
      delete c;
      return nullptr;
    }
    for (int i = 0; i < nFieldCount; i++) {
      new (&c->paoFields[i]) DDFField();
      c->paoFields[i].Initialize(paoFields[i].GetFieldDefn(), c->pachData + (paoFields[i].GetData() - pachData),
                                 paoFields[i].GetDataSize());
    }
  }
  c->nFieldCount = nFieldCount;
  c->nFieldOffset = nFieldOffset;
  c->_sizeFieldTag = _sizeFieldTag;
  c->_sizeFieldPos = _sizeFieldPos;
  c->_sizeFieldLength = _sizeFieldLength;
  if (!poModule || !poModule->AddCloneRecord(c)) {
    delete c;
    return nullptr;
  }
  c->bIsClone = 1;
  return c;
}

// Makes a clone that belongs to another module, where each field id must be defined. The clone is
// listed with this module first and changes owner last, so on a failure in between its destructor
// still deregisters it from the right module.
DDFRecord *DDFRecord::CloneOn(DDFModule *target) {
  if (!target) return nullptr;
  for (int i = 0; i < nFieldCount; i++)
    if (!target->FindFieldDefnByID(paoFields[i].GetFieldDefn()->GetFieldID())) return nullptr;
  if (!target->AddCloneRecord(nullptr)) return nullptr;  // reserve room so the move below cannot fail
  target->RemoveCloneRecord(nullptr);
  DDFRecord *c = Clone();
  if (!c) return nullptr;
  if (!c->OwnData()) {  // this module's copy of the file may go before the target does
    delete c;
    return nullptr;
  }
  for (int i = 0; i < c->nFieldCount; i++) {
    DDFField &f = c->paoFields[i];
    f.Initialize(target->FindFieldDefnByID(f.GetFieldDefn()->GetFieldID()), f.GetData(), f.GetDataSize());
  }
  poModule->RemoveCloneRecord(c);
  c->poModule = target;
  target->AddCloneRecord(c);
  return c;
}

// Builds a new buffer in which field has newSize bytes. Growing a field at 10 from 5 to 8 bytes
// keeps bytes 0 to 14, zeroes 15 to 17 and puts old byte 15 at 18; shrinking it to 3 keeps 0 to 12
// and puts byte 15 at 13. The directory text is copied as it stands. Data pointers taken earlier
// go stale, DDFField pointers do not.
int DDFRecord::ResizeField(DDFField *field, int newSize) {
  if (!field || newSize < 0 || field < paoFields || field >= paoFields + nFieldCount) return 0;
  long start = field->GetData() - pachData;
  long oldEnd = start + field->GetDataSize();
  long delta = static_cast<long>(newSize) - field->GetDataSize();
  long newTotal = nDataSize + delta;
  if (newTotal > INT_MAX / 2) return 0;
  char *data = static_cast<char *>(VSIMalloc(newTotal > 0 ? newTotal : 1));
  if (!data) return 0;
  long keep = delta < 0 ? start + newSize : oldEnd;
  memcpy(data, pachData, keep);
  if (delta > 0) memset(data + oldEnd, 0, delta);
  memcpy(data + start + newSize, pachData + oldEnd, nDataSize - oldEnd);
  for (int i = 0; i < nFieldCount; i++) {
    DDFField &f = paoFields[i];
    // Offsets are measured against the old buffer, so it cannot be freed until this loop is done.
    long off = f.GetData() - pachData;
    int size = f.GetDataSize();
    if (&f == field) {
      size = newSize;
    } else if (off >= oldEnd) {
      off += delta;
    }
    if (off > newTotal) off = newTotal;
    if (off + size > newTotal) size = static_cast<int>(newTotal - off);
    f.Initialize(f.GetFieldDefn(), data + off, size);
  }
  if (!bShared) VSIFree(pachData);
  bShared = 0;
  pachData = data;
  nDataSize = static_cast<int>(newTotal);
  nDataCapacity = newTotal > 0 ? newTotal : 1;
  return 1;
}

// In a repeating field, an index below the repeat count replaces that instance and an index equal
// to it appends one. The field must be an element of this record's own table.
int DDFRecord::SetFieldRaw(DDFField *field, int index, const char *bytes, int n) {
  if (!field || field < paoFields || field >= paoFields + nFieldCount || n < 0 || (n > 0 && !bytes)) return 0;
  // An empty field counts as 0 instances, where GetRepeatCount could say 1, so that index 0 takes
  // the append branch.
  int repeat = field->GetDataSize() == 0 ? 0 : field->GetRepeatCount();
  bool repeating = field->GetFieldDefn()->IsRepeating();
  if (index < 0 || index > repeat) return 0;
  if (index == repeat || !repeating) {
    if (!repeating && index != 0) return 0;
    int old = field->GetDataSize();
    if (old == 0) old = 1;  // room for the terminator
    if (!ResizeField(field, old + n)) return 0;
    char *data = const_cast<char *>(field->GetData());
    // The new bytes start where the old terminator stood, and a fresh one follows: a field of 6
    // bytes taking 5 more becomes 11, with the new bytes at 5 to 9 and the terminator at 10.
    if (n > 0) memcpy(data + old - 1, bytes, n);
    data[old + n - 1] = DDF_FIELD_TERMINATOR;
    return 1;
  }
  int instSize = 0;
  const char *inst = field->GetInstanceData(index, &instSize);
  if (!inst) return 0;
  long before = inst - field->GetData();
  long after = field->GetDataSize() - before - instSize;
  long total = before + n + after;
  if (total > INT_MAX / 2 || after < 0) return 0;
  // The new content is put together in a separate block, because ResizeField replaces the buffer
  // that inst points into.
  char *image = static_cast<char *>(VSIMalloc(total > 0 ? total : 1));
  if (!image) return 0;
  memcpy(image, field->GetData(), before);
  if (n > 0) memcpy(image + before, bytes, n);
  memcpy(image + before + n, field->GetData() + before + instSize, after);
  if (!ResizeField(field, static_cast<int>(total))) {
    VSIFree(image);
    return 0;
  }
  memcpy(const_cast<char *>(field->GetData()), image, total);
  VSIFree(image);
  return 1;
}

// Adds an empty field behind the last one and fills in the definition's default, if it has one.
// The table may move, so do not keep DDFField pointers across this call.
DDFField *DDFRecord::AddField(DDFFieldDefn *defn) {
  if (!defn) return nullptr;
  DDFField *fields = paoFields;
  if (nFieldCount + 1 > kInlineFields || !paoFields) {
    if (paoFields && paoFields != aoInlineFields) {
      fields = static_cast<DDFField *>(VSIRealloc(paoFields, sizeof(DDFField) * (nFieldCount + 1)));
    } else {
      fields = allocFields(nFieldCount + 1);
      if (fields && nFieldCount > 0 && fields != paoFields) memcpy(fields, paoFields, sizeof(DDFField) * nFieldCount);
    }
    if (!fields) return nullptr;
  }
  paoFields = fields;
  const char *start = nFieldCount > 0
                          ? paoFields[nFieldCount - 1].GetData() + paoFields[nFieldCount - 1].GetDataSize()
                          : pachData;
  if (!pachData) {
    if (!reserveData(1)) return nullptr;
    start = pachData;
  }
  new (&paoFields[nFieldCount]) DDFField();
  paoFields[nFieldCount].Initialize(defn, start, 0);
  nFieldCount++;
  DDFField *field = &paoFields[nFieldCount - 1];
  int size = 0;
  char *def = defn->GetDefaultValue(&size);
  if (def) {
    SetFieldRaw(field, 0, def, size);
    VSIFree(def);
  }
  return field;
}

// ---- DDFRecordIndex.

DDFRecordIndex::DDFRecordIndex() : nSorted(0), nRecordCount(0), nRecordMax(0), pasRecords(nullptr) {}

DDFRecordIndex::~DDFRecordIndex() { Clear(); }

void DDFRecordIndex::Clear() {
  VSIFree(pasRecords);
  pasRecords = nullptr;
  nRecordCount = nRecordMax = nSorted = 0;
}

// Returns 0 with the index unchanged when it cannot grow. Capacity goes from 0 to 100, then to
// 230. Duplicate keys are accepted.
int DDFRecordIndex::AddRecord(int key, DDFRecord *record) {
  if (nRecordCount == nRecordMax) {
    long cap = static_cast<long>(nRecordCount * 1.3) + 100;
    if (cap > INT_MAX / static_cast<long>(sizeof(Entry))) return 0;
    Entry *a = static_cast<Entry *>(VSIRealloc(pasRecords, sizeof(Entry) * cap));
    if (!a) return 0;
    pasRecords = a;
    nRecordMax = static_cast<int>(cap);
  }
  // A key above every sorted one extends the sorted part.
  if (nSorted == nRecordCount && (nSorted == 0 || pasRecords[nSorted - 1].nKey < key)) nSorted++;
  pasRecords[nRecordCount++] = Entry{key, record, nullptr};
  return 1;
}

void DDFRecordIndex::Sort() {
  if (nSorted == nRecordCount) return;
  auto less = [](const Entry &a, const Entry &b) { return a.nKey < b.nKey; };
  std::sort(pasRecords + nSorted, pasRecords + nRecordCount, less);
  std::inplace_merge(pasRecords, pasRecords + nSorted, pasRecords + nRecordCount, less);
  nSorted = nRecordCount;
}

// With 6400 sorted entries a tail of 132 is still searched as it is, and one of 133 is merged. The
// tail is searched from its newest entry and before the sorted part, so among equal keys a recent
// addition wins until the next Sort.
int DDFRecordIndex::findIndex(int key) {
  // A short tail is searched as it is; a long one is merged into the sorted part first.
  if (nRecordCount - nSorted > 32 + nSorted / 64) Sort();
  for (int i = nRecordCount - 1; i >= nSorted; i--)
    if (pasRecords[i].nKey == key) return i;
  // Ids numbered on from the first one put each record at its id's distance from it: a look there
  // finds it, when no neighbour holds the same id (else the search below picks among them).
  if (nSorted > 0) {
    // With ids from 1000 on, key 1005 is looked for at position 5.
    long at = static_cast<long>(key) - pasRecords[0].nKey;
    if (at >= 0 && at < nSorted && pasRecords[at].nKey == key && (at == 0 || pasRecords[at - 1].nKey != key) &&
        (at + 1 == nSorted || pasRecords[at + 1].nKey != key))
      return static_cast<int>(at);
  }
  int lo = 0, hi = nSorted - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (pasRecords[mid].nKey == key) return mid;
    if (pasRecords[mid].nKey < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

DDFRecord *DDFRecordIndex::FindRecord(int key) {
  int i = findIndex(key);
  return i < 0 ? nullptr : pasRecords[i].poRecord;
}

// Deletes the record as well as its entry, whereas Clear frees only the entries. Closing the gap
// with memmove keeps the order, so the sorted part stays sorted and gets one shorter when the
// entry came from it.
int DDFRecordIndex::RemoveRecord(int key) {
  int i = findIndex(key);
  if (i < 0) return 0;
  delete pasRecords[i].poRecord;
  memmove(pasRecords + i, pasRecords + i + 1, sizeof(Entry) * (nRecordCount - i - 1));
  nRecordCount--;
  if (i < nSorted) nSorted--;
  return 1;
}

// The position is one in key order, hence the sort first; adding or removing records can shift it.
DDFRecord *DDFRecordIndex::GetByIndex(int i) {
  Sort();
  return i < 0 || i >= nRecordCount ? nullptr : pasRecords[i].poRecord;
}

void *DDFRecordIndex::GetClientInfoByIndex(int i) {
  Sort();
  return i < 0 || i >= nRecordCount ? nullptr : pasRecords[i].pClientData;
}

void DDFRecordIndex::SetClientInfoByIndex(int i, void *info) {
  Sort();
  if (i >= 0 && i < nRecordCount) pasRecords[i].pClientData = info;
}

}  // namespace s57
