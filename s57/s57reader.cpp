// S-57 cell reader: opening, ingest of the records into the indexes, and feature assembly with attributes.
#include "s57/s57reader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "base/log.h"
#include "base/rc.h"

namespace s57 {

namespace {

// Position of the standard fields in every class definition.
enum { kRCID = 0, kPRIM, kGRUP, kOBJL, kRVER, kAGEN, kFIDN, kFIDS };

// Value written for an empty numeric attribute with PRESERVE_EMPTY_NUMBERS.
constexpr int kEmptyNumber = 2147483641;

// All three overloads look the name up in the feature's own definition and do nothing when it is
// absent. ReadDSID can therefore name every field it knows, even if the definition lacks some of
// them.
void intSetFieldByName(OGRFeature *f, const char *name, int value) {
  int i = f->GetFieldIndex(name);
  if (i >= 0) f->SetField(i, value);
}

void intSetFieldByName(OGRFeature *f, const char *name, double value) {
  int i = f->GetFieldIndex(name);
  if (i >= 0) f->SetField(i, value);
}

// Null text is stored as an empty string, so the field counts as set even when the subfield was
// not in the record.
void intSetFieldByName(OGRFeature *f, const char *name, const char *value) {
  int i = f->GetFieldIndex(name);
  if (i >= 0) f->SetField(i, value ? value : "");
}

// Text of ATVL instance i of a field at lexical level 2 (UCS-2, least significant byte first) as UTF-8;
// the one-byte view of such text would end at its first zero byte.
std::string intUcs2Text(DDFRecord *record, int fieldId, int i) {
  // The result stays empty when the field, its ATVL subfield or instance i is missing, so a caller
  // cannot tell that apart from empty text.
  std::string out;
  DDFField *f = record->FindFieldByID(fieldId);
  DDFSubfieldDefn *sf = f ? f->GetFieldDefn()->FindSubfieldDefnByID(DDF_SF_ATVL) : nullptr;
  int rem = 0;
  const char *p = sf ? f->GetSubfieldData(sf, &rem, i) : nullptr;
  if (!p) return out;
  // The length is cut to the bytes left in the field, which keeps the loop below inside the
  // record's data.
  int len = sf->GetDataLength(p, rem, nullptr);
  if (len > rem) len = rem;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  // Two bytes are taken per step and both must lie inside len, so an odd trailing byte is ignored.
  for (int k = 0; k + 1 < len; k += 2) {
    unsigned c = u[k] | (u[k + 1] << 8);
    if (c == 0) break;
    // A high and a low surrogate join into one character. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, and the extra step of k skips the low half.
    if (c >= 0xd800 && c < 0xdc00 && k + 3 < len) {
      unsigned lo = u[k + 2] | (u[k + 3] << 8);
      if (lo >= 0xdc00 && lo < 0xe000) {
        c = 0x10000 + ((c - 0xd800) << 10) + (lo - 0xdc00);
        k += 2;
      }
    }
    // A surrogate still here had no partner. It becomes the replacement character, because UTF-8
    // has no valid form for a lone surrogate.
    if (c >= 0xd800 && c < 0xe000) c = 0xfffd;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      // Three-byte form: 0x20AC becomes E2 82 AC, from its top 4, middle 6 and low 6 bits.
      out.push_back(static_cast<char>(0xe0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

}  // namespace

// Turns the exception of a failed insert into a false result, so callers can report it by return
// code. An id that is already present counts as success.
bool intRemember(std::unordered_set<int> *ids, int rcid) {
  try {
    ids->insert(rcid);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// Only copies the path and sets start values; no file is touched before Open. The factors 1000000
// and 10 hold until Ingest meets a DSPM record.
S57Reader::S57Reader(const char *path)
    : poRegistrar(nullptr), nFDefnCount(0), papoFDefnList(nullptr), pszModuleName(CPLStrdup(path ? path : "")),
      pszDSNM(nullptr), poModule(nullptr), nCOMF(1000000), nSOMF(10), bFileIngested(0), nNextVIIndex(0),
      nNextVCIndex(0), nNextVEIndex(0), nNextVFIndex(0), nNextFEIndex(0), nNextDSIDIndex(0),
      poDSIDRecord(nullptr), poDSPMRecord(nullptr), papszOptions(nullptr), nOptionFlags(0), iPointOffset(0),
      poMultiPoint(nullptr), bMissingWarningIssued(0), bAttrWarningIssued(0), nErrorCode(0), nAALL(0),
      nNALL(0), nPointBudget(0) {
  szUPDNUpdate[0] = 0;
  for (int &b : bIdsBuilt) b = 0;
}

// Close comes first because it frees the module and everything hanging on it. Of papoFDefnList
// only the array is freed: its entries are definitions taken from the registrar.
S57Reader::~S57Reader() {
  Close();
  CPLFree(pszModuleName);
  CSLDestroy(papszOptions);
  CPLFree(papoFDefnList);
}

// Clearing is applied after setting, so a bit given in both arguments ends up off.
int S57Reader::SetOptions(int set, int clear) {
  nOptionFlags = (nOptionFlags | set) & ~clear;
  return nOptionFlags;
}

// Keeps its own copy of the list and derives the flag bits from it. A missing key has three
// different effects: the six on/off keys and the two RETURN_ keys below them go off, UPDATES keeps
// its present state, and RETURN_DSID goes on.
int S57Reader::SetOptions(char **options) {
  CSLDestroy(papszOptions);
  papszOptions = CSLDuplicate(options);
  struct {
    const char *key;
    int bit;
  } onOff[] = {{"PARSE_INTEGERLIST", S57M_PARSE_INTEGERLIST}, {"SPLIT_MULTIPOINT", S57M_SPLIT_MULTIPOINT},
               {"ADD_SOUNDG_DEPTH", S57M_ADD_SOUNDG_DEPTH},   {"LNAM_REFS", S57M_LNAM_REFS},
               {"PRESERVE_EMPTY_NUMBERS", S57M_PRESERVE_EMPTY_NUMBERS},
               {"DYNAMIC_ATTRIBUTES", S57M_DYNAMIC_ATTRIBUTES}};
  for (const auto &o : onOff) {
    const char *v = CSLFetchNameValue(papszOptions, o.key);
    // Any value except OFF, in either letter case, switches the bit on; even "NO" does. The
    // RETURN_ options below use CPLTestBool instead, where "NO" means off.
    if (v && !EQUAL(v, "OFF"))
      nOptionFlags |= o.bit;
    else
      nOptionFlags &= ~o.bit;
  }
  const char *v = CSLFetchNameValue(papszOptions, "UPDATES");
  if (v) {
    if (EQUAL(v, "APPLY"))
      nOptionFlags |= S57M_UPDATES;
    else
      nOptionFlags &= ~S57M_UPDATES;
  }
  for (const auto &o : {std::make_pair("RETURN_PRIMITIVES", S57M_RETURN_PRIMITIVES),
                        std::make_pair("RETURN_LINKAGES", S57M_RETURN_LINKAGES)}) {
    v = CSLFetchNameValue(papszOptions, o.first);
    if (v && CPLTestBool(v))
      nOptionFlags |= o.second;
    else
      nOptionFlags &= ~o.second;
  }
  v = CSLFetchNameValue(papszOptions, "RETURN_DSID");
  if (!v || CPLTestBool(v))
    nOptionFlags |= S57M_RETURN_DSID;
  else
    nOptionFlags &= ~S57M_RETURN_DSID;
  return 1;
}

// Checks the file and reads its field definitions; the records wait for Ingest. On an open reader
// it only drops a half-delivered multipoint and leaves the read positions alone.
int S57Reader::Open(int) {
  if (poModule) {
    ClearPendingMultiPoint();
    return 1;
  }
  VSIStatBufL st;
  if (VSIStatL(pszModuleName, &st) != 0 || VSI_ISDIR(st.st_mode)) {
    SetError(-18);
    return 0;
  }
  poModule = new (std::nothrow) DDFModule();
  if (!poModule) {
    SetError(-9);
    return 0;
  }
  if (!poModule->Open(pszModuleName)) {
    SetError(poModule->OutOfMemory() ? RC_NO_MEMORY : RC_MALFORMED);
    delete poModule;
    poModule = nullptr;
    return 0;
  }
  // A file can be well formed for the module and still not be a chart cell. Without a DSID field
  // definition it is refused, and the module is dropped so that poModule stays null after each
  // failure here.
  if (!poModule->FindFieldDefnByID(DDF_FID_DSID)) {
    delete poModule;
    poModule = nullptr;
    SetError(-17);
    return 0;
  }
  nNextDSIDIndex = nNextFEIndex = 0;
  nNextVIIndex = nNextVCIndex = nNextVEIndex = nNextVFIndex = 0;
  // Geometries may use each stored vertex a few times (shared edges, arcs widened to 30 points); a
  // cell whose pointers would make far more points than its size can describe is refused.
  nPointBudget = static_cast<long>(st.st_size) * 4 + 65536;
  return 1;
}

// Gives the set of record ids that belongs to one index, or null when memory runs out. The four
// vector indexes use slots 1 to 4, and any other pointer falls to slot 0, the feature index.
std::unordered_set<int> *S57Reader::IdsOf(DDFRecordIndex *index) {
  int k = index == &oVI_Index ? 1 : index == &oVC_Index ? 2 : index == &oVE_Index ? 3 : index == &oVF_Index ? 4 : 0;
  if (!bIdsBuilt[k]) {
    // Built at the first insert an update makes into this index: cells without updates never pay.
    int key = k == 0 ? DDF_FID_FRID : DDF_FID_VRID;
    try {
      oIds[k].reserve(static_cast<size_t>(index->GetCount()) + 64);
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    for (int i = 0; i < index->GetCount(); i++)
      if (!intRemember(&oIds[k], index->GetByIndex(i)->GetIntSubfield(key, 0, DDF_SF_RCID, 0))) return nullptr;
    // Set only after the whole index was copied. If the loop fails part way, the next call fills
    // the set again, and ids already in it do no harm.
    bIdsBuilt[k] = 1;
  }
  return &oIds[k];
}

// The indexes and the DSID and DSPM pointers refer to records that die with the module, so they
// are emptied before it is deleted. Clearing bIdsBuilt makes IdsOf build its sets anew for the
// next file.
void S57Reader::Close() {
  ReleaseEdgeLines(0);
  for (int k = 0; k < 5; k++) {
    oIds[k].clear();
    bIdsBuilt[k] = 0;
  }
  ClearPendingMultiPoint();
  oVI_Index.Clear();
  oVC_Index.Clear();
  oVE_Index.Clear();
  oVF_Index.Clear();
  oFE_Index.Clear();
  poDSIDRecord = nullptr;
  poDSPMRecord = nullptr;
  delete poModule;  // frees every kept clone
  poModule = nullptr;
  CPLFree(pszDSNM);
  pszDSNM = nullptr;
  bFileIngested = 0;
}

void S57Reader::ClearPendingMultiPoint() {
  OGRFeature::DestroyFeature(poMultiPoint);
  poMultiPoint = nullptr;
  iPointOffset = 0;
}

// The budget covers all geometry built since Open, not one feature, and is never given back. A
// negative count is refused too, since subtracting it would enlarge the budget.
bool S57Reader::TakePoints(long count) {
  if (count < 0 || count > nPointBudget) {
    SetError(-17);
    return false;
  }
  nPointBudget -= count;
  return true;
}

// Null for a record name that is not one of the four vector kinds; Ingest skips such records.
DDFRecordIndex *S57Reader::VectorIndex(int rcnm) {
  switch (rcnm) {
    case RCNM_VI:
      return &oVI_Index;
    case RCNM_VC:
      return &oVC_Index;
    case RCNM_VE:
      return &oVE_Index;
    case RCNM_VF:
      return &oVF_Index;
    default:
      return nullptr;
  }
}

// Reads the file once from start to end and sorts its records into the indexes by their key field.
// Repeated calls return 1 without reading. An earlier error blocks it, and bFileIngested is set
// only when the whole file was read.
int S57Reader::Ingest() {
  if (!poModule || bFileIngested) return poModule != nullptr;
  if (nErrorCode) return 0;
  // Old errors are cleared here so that the check after the loop sees only those raised during
  // this read.
  CPLErrorReset();
  vsi_l_offset size = poModule->GetFileSize();
  for (;;) {
    // Taken before the read, so that after a failure it still tells where the bad record began.
    vsi_l_offset at = poModule->GetOffset();
    DDFRecord *record = poModule->ReadRecord();
    if (!record && poModule->OutOfMemory()) {
      SetError(-9);
      return 0;
    }
    if (!record) {
      // A record that cannot be read where at least a leader's worth of bytes remains is damage,
      // not the end of the file.
      if (at + DDF_LEADER_SIZE <= size) {
        rc_log_output(RC_LOG_ERROR, "S57: %s: unreadable record at offset %llu", pszModuleName,
                      (unsigned long long)at);
        SetError(-17);
        return 0;
      }
      break;
    }
    // The second field of a record tells its type. Records without one are skipped rather than
    // treated as damage.
    DDFField *key = record->GetField(1);
    if (!key || !key->GetFieldDefn()) continue;
    switch (key->GetFieldDefn()->GetFieldID()) {
      case DDF_FID_DSID: {
        const char *dsnm = record->GetStringSubfield(DDF_FID_DSID, 0, DDF_SF_DSNM, 0);
        CPLFree(pszDSNM);
        pszDSNM = CPLStrdup(dsnm ? dsnm : "");
        nAALL = record->GetIntSubfield(DDF_FID_DSSI, 0, DDF_SF_AALL, 0);
        nNALL = record->GetIntSubfield(DDF_FID_DSSI, 0, DDF_SF_NALL, 0);
        // The lexical levels go to the module as soon as they are known, before the records that
        // follow are read.
        poModule->SetLexicalLevels(nAALL, nNALL);
        if (nOptionFlags & S57M_RETURN_DSID) {
          // The DSID record must outlive the next ReadRecord, so a clone is kept. A second DSID
          // record replaces the first.
          DDFRecord *clone = record->Clone();
          if (!clone) {
            SetError(-9);
            return 0;
          }
          if (poDSIDRecord) delete poDSIDRecord;
          poDSIDRecord = clone;
        }
        break;
      }
      case DDF_FID_DSPM: {
        nCOMF = record->GetIntSubfield(DDF_FID_DSPM, 0, DDF_SF_COMF, 0);
        nSOMF = record->GetIntSubfield(DDF_FID_DSPM, 0, DDF_SF_SOMF, 0);
        // A factor of zero or below becomes 1, so that scaling with it cannot divide by zero.
        if (nCOMF <= 0) nCOMF = 1;
        if (nSOMF <= 0) nSOMF = 1;
        if (nOptionFlags & S57M_RETURN_DSID) {
          DDFRecord *clone = record->Clone();
          if (!clone) {
            SetError(-9);
            return 0;
          }
          if (poDSPMRecord) delete poDSPMRecord;
          poDSPMRecord = clone;
        }
        break;
      }
      case DDF_FID_FRID: {
        int rcid = record->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_RCID, 0);
        // TakeRecord hands over the record just read, and from AddRecord on the index refers to
        // it. If adding fails the record is still ours and is deleted here; deleting null is
        // harmless.
        DDFRecord *clone = poModule->TakeRecord();
        if (!clone || !oFE_Index.AddRecord(rcid, clone)) {
          delete clone;
          SetError(-9);
          return 0;
        }
        break;
      }
      case DDF_FID_VRID: {
        static const int ids[2] = {DDF_SF_RCNM, DDF_SF_RCID};
        int v[2];
        // Both values come from one call, in the order of ids: v[0] is the record name that picks
        // the index, v[1] the id it is filed under.
        record->GetIntSubfields(DDF_FID_VRID, ids, 2, v);
        int rcnm = v[0], rcid = v[1];
        DDFRecordIndex *index = VectorIndex(rcnm);
        if (!index) break;
        DDFRecord *clone = poModule->TakeRecord();
        if (!clone || !index->AddRecord(rcid, clone)) {
          delete clone;
          SetError(-9);
          return 0;
        }
        break;
      }
      default:
        break;
    }
  }
  // Some errors are reported through the library while records still come back. They make the
  // whole read fail, so a partly damaged cell is not taken as complete.
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) {
    SetError(-17);
    return 0;
  }
  bFileIngested = 1;
  return 1;
}

// Maps an alias class code to the code it stands for. Without a registrar the code is returned
// unchanged.
int S57Reader::ResolveClass(int objl) const {
  if (poRegistrar && poRegistrar->IsAlias(objl)) return poRegistrar->GetAlias(objl);
  return objl;
}

// Looks first in the registrar's table by class number, then by acronym in the list that
// CollectClassList built. Null means the class is unknown or has no definition, and the feature is
// then passed over.
OGRFeatureDefn *S57Reader::FindFDefn(DDFRecord *record) {
  if (!poRegistrar) return nullptr;
  int objl = ResolveClass(record->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_OBJL, 0));
  if (!poRegistrar->IsClass(objl)) return nullptr;
  if (objl < poRegistrar->nDefnCount && poRegistrar->papoDefns[objl]) return poRegistrar->papoDefns[objl];
  const char *acronym = poRegistrar->GetAcronym(objl);
  for (int i = 0; acronym && i < nFDefnCount; i++)
    if (papoFDefnList[i] && EQUAL(papoFDefnList[i]->GetName(), acronym)) return papoFDefnList[i];
  return nullptr;
}

// Lists the definition of each class present in the cell, in order of first appearance, after the
// registrar's entry 0. The numbers are added to counts, so the caller must zero it first.
int S57Reader::CollectClassList(int *counts, int size) {
  if (!bFileIngested && !Ingest()) return 0;
  if (!poRegistrar) return 0;
  int ok = 1;
  auto append = [this](OGRFeatureDefn *defn) {
    OGRFeatureDefn **list =
        static_cast<OGRFeatureDefn **>(VSIRealloc(papoFDefnList, sizeof(OGRFeatureDefn *) * (nFDefnCount + 1)));
    if (!list) {
      SetError(-9);
      return false;
    }
    papoFDefnList = list;
    papoFDefnList[nFDefnCount++] = defn;
    return true;
  };
  if (!append(poRegistrar->nDefnCount > 0 ? poRegistrar->papoDefns[0] : nullptr)) return 0;
  char *seen = static_cast<char *>(VSICalloc(S57_MAX_CLASSES, 1));
  if (!seen) {
    SetError(-9);
    return 0;
  }
  for (int i = 0; i < oFE_Index.GetCount(); i++) {
    DDFRecord *r = oFE_Index.GetByIndex(i);
    int objl = ResolveClass(r->GetIntSubfield(DDF_FID_FRID, 0, DDF_SF_OBJL, 0));
    // A class code out of range turns the result to 0, but the remaining records are still
    // collected.
    if (objl < 0 || objl >= S57_MAX_CLASSES) {
      ok = 0;
      continue;
    }
    if (counts) {
      // With size 100, a record of class 129 is not counted and the result becomes 0, yet its
      // definition still gets into the list.
      if (objl < size)
        counts[objl]++;
      else
        ok = 0;
    }
    if (!seen[objl]) {
      seen[objl] = 1;
      // May be null for a class without a definition; the null is listed too, and FindFDefn steps
      // over it.
      OGRFeatureDefn *d = objl < poRegistrar->nDefnCount ? poRegistrar->papoDefns[objl] : nullptr;
      if (!append(d)) {
        ok = 0;
        break;
      }
    }
  }
  VSIFree(seen);
  return ok;
}

// Delivers features in a fixed order: the rest of a split multipoint, then the DSID feature, then
// the feature index from nNextFEIndex on. A null defn accepts every class. Null is returned both
// at the end and on error; nErrorCode tells them apart.
OGRFeature *S57Reader::ReadNextFeature(OGRFeatureDefn *defn) {
  if (!bFileIngested && !Ingest()) return nullptr;
  if (nErrorCode) return nullptr;

  if (poMultiPoint) {
    if (!defn || defn == poMultiPoint->GetDefnRef()) return NextPendingMultiPoint();
    // The caller now asks for another class, so the points not yet delivered are given up.
    ClearPendingMultiPoint();
  }

  if ((nOptionFlags & S57M_RETURN_DSID) && nNextDSIDIndex == 0 && (!defn || EQUAL(defn->GetName(), "DSID")))
    return ReadDSID();

  while (nNextFEIndex < oFE_Index.GetCount()) {
    int pos = nNextFEIndex;
    DDFRecord *record = oFE_Index.GetByIndex(pos);
    // The definition found for a record is stored beside it in the index, so later passes need no
    // second lookup.
    OGRFeatureDefn *fd = static_cast<OGRFeatureDefn *>(oFE_Index.GetClientInfoByIndex(pos));
    if (!fd) {
      fd = FindFDefn(record);
      oFE_Index.SetClientInfoByIndex(pos, fd);
    }
    // Moved on before the filter and the assembly, so a skipped record is not visited again.
    nNextFEIndex++;
    if (!fd || (defn && defn != fd)) continue;
    OGRFeature *f = AssembleFeature(record, fd);
    // AssembleFeature can set an error and still return a half-filled feature, so the error is
    // checked before the pointer and the feature is destroyed.
    if (nErrorCode) {
      OGRFeature::DestroyFeature(f);
      return nullptr;
    }
    if (!f) continue;
    // The feature id is the position in the index, not the RCID of the record.
    f->SetFID(pos);
    OGRGeometry *g = f->GetGeometryRef();
    // wkbFlatten drops the Z flag, so multipoints with depths match as well. The feature becomes
    // the pending one and is freed once its last point has been delivered.
    if ((nOptionFlags & S57M_SPLIT_MULTIPOINT) && g && wkbFlatten(g->getGeometryType()) == wkbMultiPoint) {
      poMultiPoint = f;
      iPointOffset = 0;
      return NextPendingMultiPoint();
    }
    return f;
  }
  return nullptr;
}

OGRFeature *S57Reader::NextPendingMultiPoint() {
  OGRMultiPoint *mp = static_cast<OGRMultiPoint *>(poMultiPoint->GetGeometryRef());
  if (!mp || iPointOffset >= mp->getNumGeometries()) {
    ClearPendingMultiPoint();
    return ReadNextFeature(nullptr);
  }
  OGRFeatureDefn *fd = poMultiPoint->GetDefnRef();
  OGRFeature *f = new (std::nothrow) OGRFeature(fd);
  if (!f) {
    SetError(-9);
    ClearPendingMultiPoint();
    return nullptr;
  }
  // Each point gets the id and the set attributes of the multipoint, so features split from one
  // record share their FID.
  f->SetFID(poMultiPoint->GetFID());
  for (int i = 0; i < fd->GetFieldCount(); i++) {
    OGRField *v = poMultiPoint->GetRawFieldRef(i);
    if (v && poMultiPoint->IsFieldSet(i)) f->SetField(i, v);
  }
  const OGRPoint *p = static_cast<const OGRPoint *>(mp->getGeometryRef(iPointOffset++));
  // SetGeometry stores a copy; the point itself stays with the multipoint and goes away with it.
  f->SetGeometry(p);
  int di = fd->GetFieldIndex("DEPTH");
  if (di >= 0 && p) f->SetField(di, p->getZ());
  // Cleared with the last point rather than on the next call, so ReadNextFeature goes straight on
  // to the next record.
  if (iPointOffset >= mp->getNumGeometries()) ClearPendingMultiPoint();
  return f;
}

// Merges the DSID and DSPM records into one feature; either may be missing, and its fields then
// stay unset. The definition is the registrar's entry 0.
OGRFeature *S57Reader::ReadDSID() {
  if (!poDSIDRecord && !poDSPMRecord) return nullptr;
  if (!poRegistrar || poRegistrar->nDefnCount < 1 || !poRegistrar->papoDefns[0]) return nullptr;
  OGRFeature *f = new (std::nothrow) OGRFeature(poRegistrar->papoDefns[0]);
  if (!f) {
    SetError(-9);
    return nullptr;
  }
  if (DDFRecord *r = poDSIDRecord) {
    static const struct {
      const char *name;
      int sf;
      char kind;  // i integer, s text, f float
      int field;
    } v[] = {{"DSID_EXPP", DDF_SF_EXPP, 'i', DDF_FID_DSID}, {"DSID_INTU", DDF_SF_INTU, 'i', DDF_FID_DSID},
             {"DSID_DSNM", DDF_SF_DSNM, 's', DDF_FID_DSID}, {"DSID_EDTN", DDF_SF_EDTN, 's', DDF_FID_DSID},
             {"DSID_UPDN", DDF_SF_UPDN, 's', DDF_FID_DSID}, {"DSID_UADT", DDF_SF_UADT, 's', DDF_FID_DSID},
             {"DSID_ISDT", DDF_SF_ISDT, 's', DDF_FID_DSID}, {"DSID_STED", DDF_SF_STED, 'f', DDF_FID_DSID},
             {"DSID_PRSP", DDF_SF_PRSP, 'i', DDF_FID_DSID}, {"DSID_PSDN", DDF_SF_PSDN, 's', DDF_FID_DSID},
             {"DSID_PRED", DDF_SF_PRED, 's', DDF_FID_DSID}, {"DSID_PROF", DDF_SF_PROF, 'i', DDF_FID_DSID},
             {"DSID_AGEN", DDF_SF_AGEN, 'i', DDF_FID_DSID}, {"DSID_COMT", DDF_SF_COMT, 's', DDF_FID_DSID},
             {"DSSI_DSTR", DDF_SF_DSTR, 'i', DDF_FID_DSSI}, {"DSSI_AALL", DDF_SF_AALL, 'i', DDF_FID_DSSI},
             {"DSSI_NALL", DDF_SF_NALL, 'i', DDF_FID_DSSI}, {"DSSI_NOMR", DDF_SF_NOMR, 'i', DDF_FID_DSSI},
             {"DSSI_NOCR", DDF_SF_NOCR, 'i', DDF_FID_DSSI}, {"DSSI_NOGR", DDF_SF_NOGR, 'i', DDF_FID_DSSI},
             {"DSSI_NOLR", DDF_SF_NOLR, 'i', DDF_FID_DSSI}, {"DSSI_NOIN", DDF_SF_NOIN, 'i', DDF_FID_DSSI},
             {"DSSI_NOCN", DDF_SF_NOCN, 'i', DDF_FID_DSSI}, {"DSSI_NOED", DDF_SF_NOED, 'i', DDF_FID_DSSI},
             {"DSSI_NOFA", DDF_SF_NOFA, 'i', DDF_FID_DSSI}};
    for (const auto &e : v) {
      if (e.kind == 'i') {
        intSetFieldByName(f, e.name, r->GetIntSubfield(e.field, 0, e.sf, 0));
      } else if (e.kind == 'f') {
        intSetFieldByName(f, e.name, r->GetFloatSubfield(e.field, 0, e.sf, 0));
      } else {
        const char *s = r->GetStringSubfield(e.field, 0, e.sf, 0);
        // A non-empty szUPDNUpdate takes the place of the update number stored in the record.
        if (e.sf == DDF_SF_UPDN && szUPDNUpdate[0]) s = szUPDNUpdate;
        intSetFieldByName(f, e.name, s);
      }
    }
  }
  if (DDFRecord *r = poDSPMRecord) {
    static const struct {
      const char *name;
      int sf;
    } v[] = {{"DSPM_HDAT", DDF_SF_HDAT}, {"DSPM_VDAT", DDF_SF_VDAT}, {"DSPM_SDAT", DDF_SF_SDAT},
             {"DSPM_CSCL", DDF_SF_CSCL}, {"DSPM_DUNI", DDF_SF_DUNI}, {"DSPM_HUNI", DDF_SF_HUNI},
             {"DSPM_PUNI", DDF_SF_PUNI}, {"DSPM_COUN", DDF_SF_COUN}, {"DSPM_COMF", DDF_SF_COMF},
             {"DSPM_SOMF", DDF_SF_SOMF}};
    // These are the values of the record itself. DSPM_COMF can therefore show 0 while the reader
    // works with the corrected nCOMF of 1.
    for (const auto &e : v) intSetFieldByName(f, e.name, r->GetIntSubfield(DDF_FID_DSPM, 0, e.sf, 0));
    intSetFieldByName(f, "DSPM_COMT", r->GetStringSubfield(DDF_FID_DSPM, 0, DDF_SF_COMT, 0));
  }
  // The first DSID feature gets id 0. Raising the counter is what stops ReadNextFeature from
  // delivering it again.
  f->SetFID(nNextDSIDIndex++);
  return f;
}

// Builds a feature from its record: identifiers, references, attributes, then geometry. Null
// without an error means that the class has no definition or is not the one asked for.
OGRFeature *S57Reader::AssembleFeature(DDFRecord *record, OGRFeatureDefn *defn) {
  OGRFeatureDefn *fd = FindFDefn(record);
  if (!fd || (defn && defn != fd)) return nullptr;
  OGRFeature *f = new (std::nothrow) OGRFeature(fd);
  if (!f) {
    SetError(-9);
    return nullptr;
  }
  // The record's identifiers, each field found once.
  static const int fridIds[5] = {DDF_SF_OBJL, DDF_SF_RCID, DDF_SF_PRIM, DDF_SF_GRUP, DDF_SF_RVER};
  static const int foidIds[3] = {DDF_SF_AGEN, DDF_SF_FIDN, DDF_SF_FIDS};
  int frid[5], foid[3];
  record->GetIntSubfields(DDF_FID_FRID, fridIds, 5, frid);
  record->GetIntSubfields(DDF_FID_FOID, foidIds, 3, foid);
  int objl = ResolveClass(frid[0]);
  // The resolved class is stored, so a record with an alias code shows the code it stands for. The
  // fixed positions rely on each definition starting with the eight standard fields.
  f->SetField(kOBJL, objl);
  f->SetField(kRCID, frid[1]);
  f->SetField(kPRIM, frid[2]);
  f->SetField(kGRUP, frid[3]);
  f->SetField(kRVER, frid[4]);
  f->SetField(kAGEN, foid[0]);
  f->SetField(kFIDN, foid[1]);
  f->SetField(kFIDS, foid[2]);

  if (nOptionFlags & S57M_LNAM_REFS) {
    char lnam[32];
    // AGEN 550, FIDN 1234567 and FIDS 1 give "02260012D6870001": 4, 8 and 4 hex digits.
    snprintf(lnam, sizeof lnam, "%04X%08X%04X", foid[0] & 0xffff, (unsigned)foid[1], foid[2] & 0xffff);
    intSetFieldByName(f, "LNAM", lnam);
    DDFField *ffpt = record->FindFieldByID(DDF_FID_FFPT);
    if (ffpt) {
      DDFSubfieldDefn *ln = ffpt->GetFieldDefn()->FindSubfieldDefnByID(DDF_SF_LNAM);
      int n = ffpt->GetRepeatCount();
      char **refs = nullptr;
      int *rind = static_cast<int *>(VSICalloc(n > 0 ? n : 1, sizeof(int)));
      for (int i = 0; ln && rind && i < n; i++) {
        int rem = 0;
        const unsigned char *d = reinterpret_cast<const unsigned char *>(ffpt->GetSubfieldData(ln, &rem, i));
        // Eight bytes of name and the relation byte after them are read, so a shorter entry ends
        // the list.
        if (!d || rem < 9) break;
        char hex[17];
        // The name is stored least significant byte first. Bytes 26 02 87 D6 12 00 01 00 are
        // swapped within each part and give "02260012D6870001", the same form as LNAM, so the two
        // can be compared as text.
        snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X%02X%02X", d[1], d[0], d[5], d[4], d[3], d[2], d[7],
                 d[6]);
        refs = CSLAddString(refs, hex);
        rind[i] = d[8];
      }
      int ri = f->GetFieldIndex("LNAM_REFS");
      if (ri >= 0) f->SetField(ri, refs);
      ri = f->GetFieldIndex("FFPT_RIND");
      // The count comes from the names actually added, so both lists stay equally long when the
      // loop stopped early.
      if (ri >= 0 && rind) f->SetField(ri, CSLCount(refs), rind);
      CSLDestroy(refs);
      VSIFree(rind);
    }
  }

  if (nOptionFlags & S57M_RETURN_LINKAGES) {
    DDFField *fspt = record->FindFieldByID(DDF_FID_FSPT);
    if (fspt) {
      DDFFieldDefn *d = fspt->GetFieldDefn();
      DDFSubfieldDefn *name = d->FindSubfieldDefnByID(DDF_SF_NAME);
      int n = fspt->GetRepeatCount();
      // One block holds five lists of n numbers, and list j starts at j * n. With n = 4, the ORNT
      // of pointer 1 is at 2 * 4 + 1 = 9.
      int *lists = static_cast<int *>(VSICalloc(5 * (n > 0 ? n : 1), sizeof(int)));
      if (!lists) {
        SetError(-9);
        return f;
      }
      int k = 0;
      for (int i = 0; name && i < n; i++, k++) {
        int rem = 0;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(fspt->GetSubfieldData(name, &rem, i));
        if (!p || rem < 5) break;
        lists[k] = p[0];
        // The id is put together from its least significant byte up. The top byte is shifted as
        // unsigned, because a value of 128 or more would overflow a signed int.
        lists[n + k] = static_cast<int>(p[1] | (p[2] << 8) | (p[3] << 16) | ((unsigned)p[4] << 24));
        lists[2 * n + k] = record->GetIntSubfield(DDF_FID_FSPT, 0, DDF_SF_ORNT, i);
        lists[3 * n + k] = record->GetIntSubfield(DDF_FID_FSPT, 0, DDF_SF_USAG, i);
        lists[4 * n + k] = record->GetIntSubfield(DDF_FID_FSPT, 0, DDF_SF_MASK, i);
      }
      const char *names[5] = {"NAME_RCNM", "NAME_RCID", "ORNT", "USAG", "MASK"};
      for (int j = 0; j < 5; j++) {
        int fi = f->GetFieldIndex(names[j]);
        // Only the k entries read completely are stored, though the lists are spaced for n.
        if (fi >= 0) f->SetField(fi, k, lists + j * n);
      }
      VSIFree(lists);
    }
  }

  if (poRegistrar) ApplyObjectClassAttributes(record, f);

  int prim = frid[2];
  // objl is already resolved, so an alias of class 129 also takes the sounding path. A prim other
  // than 1, 2 or 3 leaves the feature without geometry.
  if (objl == 129 && prim == 1) {
    if (nOptionFlags & S57M_SOUNDG_LINE)
      AssembleSoundingGeometryLine(record, f);
    else
      AssembleSoundingGeometry(record, f);
  } else if (prim == 1) {
    AssemblePointGeometry(record, f);
  } else if (prim == 2) {
    AssembleLineGeometry(record, f);
  } else if (prim == 3) {
    AssembleAreaGeometry(record, f);
  }
  return f;
}

// Copies the ATTF values and then the NATF values into the fields. Since NATF comes second, its
// value wins when both fill the same field.
void S57Reader::ApplyObjectClassAttributes(DDFRecord *record, OGRFeature *feature) {
  DDFField *attf = record->FindFieldByID(DDF_FID_ATTF);
  int n = attf ? attf->GetRepeatCount() : 0;
  for (int i = 0; i < n; i++) {
    int attl = record->GetIntSubfield(DDF_FID_ATTF, 0, DDF_SF_ATTL, i);
    if (attl >= 0 && attl < S57_MAX_ATTRIBUTES) {
      const S57AttrInfo *a = poRegistrar->GetAttrInfo(attl);
      if (a && a->attrClass == 'A') attl = a->alias;
    }
    const S57AttrInfo *a = poRegistrar->GetAttrInfo(attl);
    // An attribute code without a catalogue entry is skipped and noted in bAttrWarningIssued; the
    // rest of the record is still read.
    if (attl < 1 || attl >= S57_MAX_ATTRIBUTES || !a || !a->acronym) {
      bAttrWarningIssued = 1;
      continue;
    }
    const char *value = record->GetStringSubfield(DDF_FID_ATTF, 0, DDF_SF_ATVL, i);
    if (!value) continue;
    std::string wide;
    if (nAALL == 2) {
      // value points into wide from here on, so wide must live until SetField has taken the text.
      wide = intUcs2Text(record, DDF_FID_ATTF, i);
      value = wide.c_str();
    }
    OGRFeatureDefn *fd = feature->GetDefnRef();
    int fi = fd->GetFieldIndexByATTRL(attl);
    if (fi < 0) {
      if (!(nOptionFlags & S57M_DYNAMIC_ATTRIBUTES)) {
        bMissingWarningIssued = 1;
        continue;
      }
      // Growing the definition may not disturb the value text, which lives in the subfield definition.
      if (!S57UpdateObjectClassDefn(poRegistrar, fd->GetOBJL(), attl, nOptionFlags)) continue;
      // The definition has grown, and the feature's own storage must follow before the new field
      // can be set.
      if (feature->UpdateFields() != OGRERR_NONE) {
        SetError(-9);
        return;
      }
      fi = fd->GetFieldIndexByATTRL(attl);
      if (fi < 0) continue;
    }
    OGRFieldType t = fd->GetFieldDefn(fi)->GetType();
    // Empty text for a number leaves the field unset, so it does not read as 0. Text fields take
    // the empty string. With PRESERVE_EMPTY_NUMBERS the number field gets a marker value instead.
    if ((t != OFTInteger && t != OFTReal) || value[0]) {
      feature->SetField(fi, value);
    } else if (nOptionFlags & S57M_PRESERVE_EMPTY_NUMBERS) {
      feature->SetField(fi, kEmptyNumber);
    }
  }

  DDFField *natf = record->FindFieldByID(DDF_FID_NATF);
  n = natf ? natf->GetRepeatCount() : 0;
  for (int i = 0; i < n; i++) {
    int attl = record->GetIntSubfield(DDF_FID_NATF, 0, DDF_SF_ATTL, i);
    if (attl >= 0 && attl < S57_MAX_ATTRIBUTES) {
      const S57AttrInfo *a = poRegistrar->GetAttrInfo(attl);
      if (a && a->attrClass == 'A') attl = a->alias;
    }
    const S57AttrInfo *a = poRegistrar->GetAttrInfo(attl);
    if (attl < 1 || attl >= S57_MAX_ATTRIBUTES || !a || !a->acronym) {
      bAttrWarningIssued = 1;
      continue;
    }
    // Unlike ATTF, these attributes are matched by acronym and never extend the definition; one
    // without a field is dropped with no warning flag.
    int fi = feature->GetDefnRef()->GetFieldIndex(a->acronym);
    if (fi < 0) continue;
    const char *value = record->GetStringSubfield(DDF_FID_NATF, 0, DDF_SF_ATVL, i);
    std::string wide;
    if (value && nNALL == 2) {
      wide = intUcs2Text(record, DDF_FID_NATF, i);
      value = wide.c_str();
    }
    if (value) feature->SetField(fi, value);
  }
}

}  // namespace s57
