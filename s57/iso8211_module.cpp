// ISO 8211 module: reads a file through the virtual file layer, checks its leader and decodes the DDR.
#include <stdint.h>
#include <string.h>

#include <new>

#include "cpl_vsi.h"
#include "s57/iso8211.h"

namespace s57 {

namespace {

bool auxDigit(char c) { return c >= '0' && c <= '9'; }

// n decimal digits from text on?
bool auxDigits(const char *text, int n) {
  for (int i = 0; i < n; i++)
    if (!auxDigit(text[i])) return false;
  return true;
}

}  // namespace

DDFModule::DDFModule()
    : pachImage(nullptr), nOffset(0), bOutOfMemory(0), nFirstRecordOffset(0), nFileSize(0),
      _interchangeLevel(0), _inlineCodeExtensionIndicator(0), _versionNumber(0), _appIndicator(0),
      _fieldControlLength(9), _recLength(0), _leaderIden('L'), _fieldAreaStart(0), _sizeFieldLength(0),
      _sizeFieldPos(0), _sizeFieldTag(4), nFieldDefnCount(0), pasDefnSources(nullptr), nDefnSources(0),
      poRecord(nullptr), nCloneCount(0), nMaxCloneCount(0), papoClones(nullptr) {
  memcpy(_extendedCharSet, " ! ", 4);
  for (int i = 0; i < DDF_FID_COUNT; i++) {
    papoFieldDefns[i] = nullptr;
    bDefnDecoded[i] = 0;
  }
}

DDFModule::~DDFModule() { Close(); }

// Open calls this first and again on failure, so it has to work on a module that is empty or half
// set up. Records from TakeRecord are on the clone list and are deleted here, so they must not be
// used afterwards.
void DDFModule::Close() {
  delete poRecord;
  poRecord = nullptr;
  // Clones unregister themselves on deletion; take the list first so that does not disturb the walk.
  DDFRecord **clones = papoClones;
  int count = nCloneCount;
  papoClones = nullptr;
  nCloneCount = nMaxCloneCount = 0;
  for (int i = 0; i < count; i++) {
    clones[i]->bIsClone = 0;
    delete clones[i];
  }
  VSIFree(clones);
  for (int i = 0; i < DDF_FID_COUNT; i++) {
    delete papoFieldDefns[i];
    papoFieldDefns[i] = nullptr;
  }
  nFieldDefnCount = 0;
  VSIFree(pasDefnSources);
  pasDefnSources = nullptr;
  nDefnSources = 0;
  for (char &b : bDefnDecoded) b = 0;
  // Last: the records deleted above may look at it.
  VSIFree(pachImage);
  pachImage = nullptr;
  nOffset = 0;
  nFileSize = 0;
}

// Hands out the next n bytes as a pointer into the image, without a copy, and moves on; on failure
// the offset stays put. nOffset is compared with nFileSize first because Rewind can set it past
// the end, and the unsigned subtraction would then wrap.
const char *DDFModule::takeBytes(long n) {
  if (!pachImage || n < 0 || nOffset > nFileSize || static_cast<vsi_l_offset>(n) > nFileSize - nOffset)
    return nullptr;
  const char *p = pachImage + nOffset;
  nOffset += static_cast<vsi_l_offset>(n);
  return p;
}

// A prefix above 0 limits the work to that many bytes from the start of the file. After a return
// of 0, bOutOfMemory tells a failed allocation from a file that could not be read or is not valid.
int DDFModule::Open(const char *path, int, long prefix) {
  Close();
  bOutOfMemory = 0;
  if (!path) return 0;
  VSILFILE *fp = VSIFOpenL(path, "rb");
  if (!fp) return 0;
  // One read of the whole file: records are then cut from memory, and the kept ones look at it.
  bool read = VSIFSeekL(fp, 0, SEEK_END) == 0;
  vsi_l_offset size = read ? VSIFTellL(fp) : 0;
  if (prefix > 0 && size > static_cast<vsi_l_offset>(prefix)) size = static_cast<vsi_l_offset>(prefix);
  read = read && size >= DDF_LEADER_SIZE && size < static_cast<vsi_l_offset>(SIZE_MAX / 2) &&
         VSIFSeekL(fp, 0, SEEK_SET) == 0;
  if (read) {
    pachImage = static_cast<char *>(VSIMalloc(static_cast<size_t>(size)));
    if (!pachImage) bOutOfMemory = 1;
    read = pachImage && VSIFReadL(pachImage, 1, static_cast<size_t>(size), fp) == static_cast<size_t>(size);
  }
  VSIFCloseL(fp);
  if (!read) {
    Close();
    return 0;
  }
  nFileSize = size;
  nOffset = 0;

  const char *leader = takeBytes(DDF_LEADER_SIZE);
  bool valid = true;
  for (int i = 0; i < DDF_LEADER_SIZE; i++) {
    unsigned char c = static_cast<unsigned char>(leader[i]);
    if (c < 32 || c > 126) valid = false;
  }
  // Lengths and positions are decimal digits: anything else would turn into a size of its own.
  for (int i : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16})
    if (!auxDigit(leader[i])) valid = false;
  // These are the widths of the three parts of a directory entry. A zero would leave a part
  // without digits, so 1 to 9 is required.
  for (int i : {20, 21, 23})
    if (leader[i] < '1' || leader[i] > '9') valid = false;
  if (leader[5] != '1' && leader[5] != '2' && leader[5] != '3') valid = false;
  if (leader[6] != 'L') valid = false;
  if (leader[8] != '1' && leader[8] != ' ') valid = false;
  if (valid) {
    _recLength = DDFScanInt(leader + 0, 5);
    _interchangeLevel = leader[5];
    _leaderIden = leader[6];
    _inlineCodeExtensionIndicator = leader[7];
    _versionNumber = leader[8];
    _appIndicator = leader[9];
    _fieldControlLength = static_cast<int>(DDFScanInt(leader + 10, 2));
    _fieldAreaStart = DDFScanInt(leader + 12, 5);
    _extendedCharSet[0] = leader[17];
    _extendedCharSet[1] = leader[18];
    _extendedCharSet[2] = leader[19];
    _extendedCharSet[3] = 0;
    _sizeFieldLength = DDFScanInt(leader + 20, 1);
    _sizeFieldPos = DDFScanInt(leader + 21, 1);
    _sizeFieldTag = DDFScanInt(leader + 23, 1);
    if (_recLength < DDF_LEADER_SIZE || _fieldAreaStart < DDF_LEADER_SIZE || _fieldControlLength <= 0 ||
        _sizeFieldLength <= 0 || _sizeFieldPos <= 0 || _sizeFieldTag <= 0 ||
        static_cast<vsi_l_offset>(_recLength) > nFileSize)
      valid = false;
  }
  if (!valid) {
    Close();
    return 0;
  }

  long rest = _recLength - DDF_LEADER_SIZE;
  // Besides checking that the whole DDR is there, this moves nOffset to the first data record,
  // which is noted at the end.
  if (!takeBytes(rest)) {
    Close();
    return 0;
  }
  const char *ddr = pachImage;  // the DDR is the file's first record

  // Where each definition lies; a definition is decoded at its first use (most update files use a
  // few of theirs), as the last entry for its field id that decodes.
  long entryWidth = _sizeFieldTag + _sizeFieldLength + _sizeFieldPos;
  int entries = 0;
  for (long i = DDF_LEADER_SIZE; i + entryWidth <= _recLength; i += entryWidth) {
    if (ddr[i] == DDF_FIELD_TERMINATOR) break;
    entries++;
  }
  if (entries > 0) {
    pasDefnSources = static_cast<DefnSource *>(VSIMalloc(sizeof(DefnSource) * entries));
    if (!pasDefnSources) {
      bOutOfMemory = 1;
      Close();
      return 0;
    }
  }
  for (int k = 0; k < entries; k++) {
    const char *entry = ddr + DDF_LEADER_SIZE + k * entryWidth;
    // nDefnSources grows at the end of the loop body, so an entry that is skipped leaves its slot
    // to the next one.
    DefnSource &src = pasDefnSources[nDefnSources];
    int tagLen = static_cast<int>(_sizeFieldTag < 15 ? _sizeFieldTag : 15);
    memcpy(src.tag, entry, tagLen);
    src.tag[tagLen] = 0;
    const char *lenText = entry + _sizeFieldTag, *posText = lenText + _sizeFieldLength;
    if (!auxDigits(lenText, static_cast<int>(_sizeFieldLength)) || !auxDigits(posText, static_cast<int>(_sizeFieldPos)))
      continue;
    long len = DDFScanInt(lenText, static_cast<int>(_sizeFieldLength));
    long pos = DDFScanInt(posText, static_cast<int>(_sizeFieldPos));
    // Added in 64 bits, as both numbers can have nine digits. With widths 4, 3 and 4, the entry
    // FRID1000043 has length 100 and position 43; a field area at 201 puts it at 244 to 344, which
    // must not pass _recLength. decodeDefinition relies on this when it reads the image.
    if (static_cast<int64_t>(_fieldAreaStart) + pos + len > static_cast<int64_t>(_recLength)) continue;
    int id = DDFFieldDefn::GetFieldIDByName(src.tag);
    if (id < 1 || id >= DDF_FID_COUNT) continue;
    src.id = id;
    src.offset = _fieldAreaStart + pos;
    src.size = static_cast<int>(len);
    nDefnSources++;
  }
  nFirstRecordOffset = static_cast<long>(nOffset);
  return 1;
}

// The same record object is filled again by the next call, so a caller that wants to keep one has
// to use TakeRecord.
DDFRecord *DDFModule::ReadRecord() {
  if (!pachImage) return nullptr;
  bOutOfMemory = 0;
  if (!poRecord) {
    poRecord = new (std::nothrow) DDFRecord(this);
    if (!poRecord) {
      bOutOfMemory = 1;
      return nullptr;
    }
  }
  return poRecord->Read() ? poRecord : nullptr;
}

// Gives the current record away, if possible without copying it; the next ReadRecord then creates
// a new one. The module still has it on its list and deletes it in Close.
DDFRecord *DDFModule::TakeRecord() {
  if (!poRecord) return nullptr;
  // A record that keeps its directory for the next one, or holds bytes of its own, is copied.
  if (poRecord->nReuseHeader || !poRecord->bShared) return poRecord->Clone();
  // Registered before anything changes, so if the list cannot grow the record simply stays the
  // current one.
  if (!AddCloneRecord(poRecord)) return nullptr;
  DDFRecord *r = poRecord;
  r->bIsClone = 1;
  poRecord = nullptr;
  return r;
}

void DDFModule::Rewind(long offset) {
  // -1 stands for the first record after the DDR. An offset past the end is accepted here, and
  // takeBytes then returns null.
  if (offset == -1) offset = nFirstRecordOffset;
  if (!pachImage || offset < 0) return;
  nOffset = static_cast<vsi_l_offset>(offset);
  if (poRecord) poRecord->Clear();
}

void DDFModule::decodeDefinition(int id) {
  // Set before the attempt, so a definition that fails to decode is not tried again at each
  // lookup. The walk runs backwards to let the last entry win, with earlier ones as fallback.
  bDefnDecoded[id] = 1;
  for (int k = nDefnSources - 1; k >= 0; k--) {
    const DefnSource &src = pasDefnSources[k];
    if (src.id != id) continue;
    DDFFieldDefn *defn = new (std::nothrow) DDFFieldDefn();
    if (!defn) continue;
    if (defn->Initialize(this, src.tag, src.size, pachImage + src.offset) && defn->GetFieldID() == id) {
      papoFieldDefns[id] = defn;
      nFieldDefnCount++;
      return;
    }
    delete defn;
  }
}

DDFFieldDefn *DDFModule::findFieldDefn(int fieldId) {
  if (fieldId < 1 || fieldId >= DDF_FID_COUNT) return nullptr;
  if (!bDefnDecoded[fieldId]) decodeDefinition(fieldId);
  return papoFieldDefns[fieldId];
}

DDFFieldDefn *DDFModule::GetField(int i) { return i >= 1 && i < DDF_FID_COUNT ? FindFieldDefnByID(i) : nullptr; }

int DDFModule::GetFieldCount() {
  // nFieldDefnCount rises as definitions are decoded, so each id is looked up first; otherwise the
  // result would depend on earlier use.
  for (int i = 1; i < DDF_FID_COUNT; i++) FindFieldDefnByID(i);
  return nFieldDefnCount;
}

// Level 2 makes GetDataLength look for two-byte terminators, so these levels must be set before
// the values of the two fields are extracted.
void DDFModule::SetLexicalLevels(int attrLevel, int natLevel) {
  if (DDFFieldDefn *d = FindFieldDefnByID(DDF_FID_ATTF)) d->SetLexicalLevel(attrLevel);
  if (DDFFieldDefn *d = FindFieldDefnByID(DDF_FID_NATF)) d->SetLexicalLevel(natLevel);
}

int DDFModule::AddCloneRecord(DDFRecord *record) {
  if (nCloneCount == nMaxCloneCount) {
    // The capacity goes 20, 60, 140 and so on, which keeps reallocations few. If one fails, the
    // old list stays intact.
    int cap = 2 * nCloneCount + 20;
    DDFRecord **a = static_cast<DDFRecord **>(VSIRealloc(papoClones, sizeof(DDFRecord *) * cap));
    if (!a) return 0;
    papoClones = a;
    nMaxCloneCount = cap;
  }
  if (record) record->nCloneSlot = nCloneCount;
  papoClones[nCloneCount++] = record;
  return 1;
}

// Takes the record off the list but does not delete it. One that is not listed is ignored, as
// happens once Close has emptied the list.
void DDFModule::RemoveCloneRecord(DDFRecord *record) {
  int i = record ? record->nCloneSlot : -1;
  if (i < 0 || i >= nCloneCount || papoClones[i] != record) {
    // Not where it was registered: search from the newest entry.
    for (i = nCloneCount - 1; i >= 0 && papoClones[i] != record; i--) {
    }
    if (i < 0) return;
  }
  // The last entry fills the gap, so removal needs no shifting but changes the order: taking slot
  // 1 out of five moves slot 4 there. If the record is itself the last, it gets its slot back for
  // a moment, which is why -1 is set at the end.
  papoClones[i] = papoClones[nCloneCount - 1];
  if (papoClones[i]) papoClones[i]->nCloneSlot = i;
  nCloneCount--;
  if (record) record->nCloneSlot = -1;
}

}  // namespace s57
