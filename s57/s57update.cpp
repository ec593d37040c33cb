// S-57 update files: finding a cell's updates in update-number order and applying their record changes.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include "base/log.h"
#include "s57/s57reader.h"

namespace s57 {

namespace {

// A directory with the wanted name counts as absent, so intCandidate goes on to its next choice.
bool intExists(const std::string &path) {
  VSIStatBufL st;
  return VSIStatL(path.c_str(), &st) == 0 && !VSI_ISDIR(st.st_mode);
}

// EDTN and UPDN of a file's data-set record; false when the file cannot be read as an S-57 file.
bool intEditionOf(const std::string &path, std::string *edtn, int *updn) {
  DDFModule m;
  // The DDR and a first record with its length in its leader fit in the first 200,000 bytes; the
  // whole file only for a first record that does not.
  if (!m.Open(path.c_str(), 0, 200000)) return false;
  DDFRecord *r = m.ReadRecord();
  // The size equals the limit only when the bounded open may have cut the file short, so a shorter
  // file that yields no record is not opened again.
  if (!r && m.GetFileSize() == 200000) {
    if (!m.Open(path.c_str())) return false;
    r = m.ReadRecord();
  }
  if (!r || !r->FindFieldByID(DDF_FID_DSID)) return false;
  const char *e = r->GetStringSubfield(DDF_FID_DSID, 0, DDF_SF_EDTN, 0);
  // A missing or empty UPDN becomes 0, which FindUpdates refuses for an update file because its
  // numbers start at 1.
  const char *u = r->GetStringSubfield(DDF_FID_DSID, 0, DDF_SF_UPDN, 0);
  *edtn = e ? e : "";
  *updn = u && *u ? atoi(u) : 0;
  return true;
}

// The update file with extension number k of base: beside it, else in the sibling folder named k.
std::string intCandidate(const std::string &folder, const std::string &parent, const std::string &stem, int k) {
  // FindUpdates asks for at most k = 1000, whose four digits and terminating null still fit.
  char ext[8];
  snprintf(ext, sizeof ext, "%03d", k);
  std::string beside = folder + stem + "." + ext;
  if (intExists(beside)) return beside;
  // The folder carries the bare number while the extension is padded: k = 7 gives "7/" and ".007".
  std::string nested = parent + std::to_string(k) + "/" + stem + "." + ext;
  if (intExists(nested)) return nested;
  return std::string();
}

// Writes the low width bytes of value, least significant first: 0x0102 with width 2 becomes 02 01.
void intPutLE(char *p, int width, unsigned value) {
  for (int i = 0; i < width; i++) p[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

// Returns the paths in the order they must be applied, as a string list the caller frees with
// CSLDestroy. Null means that path is no readable base cell or that there is nothing to apply.
char **S57Reader::FindUpdates(const char *path) {
  if (!path) return nullptr;
  std::string base = path;
  size_t dot = base.rfind('.');
  size_t slash = base.rfind('/');
  // A dot before the last slash belongs to a folder name, not to an extension, so "a.000/CELL" is
  // refused.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || !EQUAL(base.c_str() + dot + 1, "000"))
    return nullptr;
  if (!intExists(base)) return nullptr;
  auto dirOf = [](const std::string &p) {
    size_t at = p.rfind('/');
    if (at == std::string::npos) return std::string(".");
    return at == 0 ? std::string("/") : p.substr(0, at);
  };
  // For "/c/X/0/X.000" this gives folder "/c/X/0", stem "X" and parent "/c/X", so update 1 is
  // sought as "/c/X/0/X.001" and then as "/c/X/1/X.001".
  std::string folder = dirOf(base);
  std::string stem = base.substr(slash == std::string::npos ? 0 : slash + 1);
  stem = stem.substr(0, stem.rfind('.'));
  // The folder above the base file's folder, for the exchange-set layout CELL/0/CELL.000, CELL/1/CELL.001.
  std::string parent = folder == "." ? std::string("..") : dirOf(folder);
  folder += "/";
  parent += "/";

  std::string baseEdtn;
  int baseUpdn = 0;
  if (!intEditionOf(base, &baseEdtn, &baseUpdn)) return nullptr;

  // The order of updates is their update number, checked against the file's own DSID: file times say
  // nothing once a cell has been copied.
  char **list = nullptr;
  for (int k = 1; k <= 999; k++) {
    std::string cand = intCandidate(folder, parent, stem, k);
    if (cand.empty()) {
      // Looking one number ahead tells a gap in the sequence, which is worth a warning, from its
      // normal end.
      if (!intCandidate(folder, parent, stem, k + 1).empty())
        rc_log_output(RC_LOG_WARNING, "S57: %s: update %03d missing, later updates not applied", path, k);
      break;
    }
    std::string edtn;
    int updn = 0;
    if (!intEditionOf(cand, &edtn, &updn)) {
      rc_log_output(RC_LOG_WARNING, "S57: %s: unreadable, it and later updates not applied", cand.c_str());
      break;
    }
    // Editions are compared as numbers, so "2" and "02" agree; when either is empty the check is
    // skipped.
    if (!baseEdtn.empty() && !edtn.empty() && atoi(edtn.c_str()) != atoi(baseEdtn.c_str())) {
      rc_log_output(RC_LOG_WARNING, "S57: %s: edition %s, base cell has %s; not applied", cand.c_str(), edtn.c_str(),
                    baseEdtn.c_str());
      break;
    }
    if (updn != k) {
      rc_log_output(RC_LOG_WARNING, "S57: %s: holds update %d, expected %d; it and later updates not applied",
                    cand.c_str(), updn, k);
      break;
    }
    if (k <= baseUpdn) continue;  // already part of a re-issued base cell
    list = CSLAddString(list, cand.c_str());
  }
  return list;
}

// Returns 1 when the file was worked through without a failure, else 0. The module lives only for
// this call, so whatever the cell keeps from it has to be copied by ApplyUpdates.
int S57Reader::ApplyUpdate(const char *path) {
  if (!path) return 0;
  VSIStatBufL st;
  if (VSIStatL(path, &st) != 0) return 0;
  DDFModule *m = new (std::nothrow) DDFModule();
  if (!m) {
    SetError(-9);
    return 0;
  }
  int ok = 0;
  if (m->Open(path)) {
    m->SetLexicalLevels(nAALL, nNALL);
    // Raised before any update record is read, by four per byte of the file: 1,000 bytes add
    // 4,000.
    nPointBudget += static_cast<long>(st.st_size) * 4;
    ok = ApplyUpdates(m);
  } else if (m->OutOfMemory()) {
    SetError(-9);
  }
  delete m;
  return ok;
}

// Stops at the first update that fails, since the following ones build on it, and returns how many
// succeeded before that. A null path means the reader's own cell.
int S57Reader::FindAndApplyUpdates(const char *path) {
  char **list = FindUpdates(path ? path : pszModuleName);
  int applied = 0;
  for (int i = 0; list && list[i]; i++) {
    if (!ApplyUpdate(list[i])) break;
    applied++;
  }
  CSLDestroy(list);
  return applied;
}

int S57Reader::ApplyUpdates(DDFModule *module) {
  // The base records must be in the indexes before an update can find its targets there.
  if (!bFileIngested && !Ingest()) return 0;
  // Cleared after ingesting, so that the final error check does not fail this update for an error
  // raised earlier.
  CPLErrorReset();
  vsi_l_offset size = module->GetFileSize();
  for (;;) {
    vsi_l_offset at = module->GetOffset();
    DDFRecord *record = module->ReadRecord();
    if (!record && module->OutOfMemory()) {
      SetError(-9);
      return 0;
    }
    if (!record) {
      // The offset was taken before the read. If a whole leader still fitted there, a record was
      // expected and the file is damaged; fewer bytes left are simply the end.
      if (at + DDF_LEADER_SIZE <= size) {
        rc_log_output(RC_LOG_WARNING, "S57: update of %s: unreadable record at offset %llu, rest of file skipped",
                      pszModuleName, (unsigned long long)at);
        return 0;
      }
      break;
    }
    // Field 0 of an S-57 record is its ISO 8211 record identifier, so field 1 is the one that
    // tells the record's kind.
    DDFField *key = record->GetField(1);
    if (!key || !key->GetFieldDefn()) continue;
    int fid = key->GetFieldDefn()->GetFieldID();
    if (fid == DDF_FID_DSID) {
      if (nOptionFlags & S57M_RETURN_DSID) {
        const char *u = record->GetStringSubfield(DDF_FID_DSID, 0, DDF_SF_UPDN, 0);
        if (u) {
          strncpy(szUPDNUpdate, u, sizeof szUPDNUpdate - 1);
          szUPDNUpdate[sizeof szUPDNUpdate - 1] = 0;
        }
      }
      continue;
    }
    if (fid != DDF_FID_FRID && fid != DDF_FID_VRID) continue;
    int rcid = record->GetIntSubfield(fid, 0, DDF_SF_RCID, 0);
    int rver = record->GetIntSubfield(fid, 0, DDF_SF_RVER, 0);
    int ruin = record->GetIntSubfield(fid, 0, DDF_SF_RUIN, 0);
    DDFRecordIndex *index = &oFE_Index;
    // Feature ids share one index, while vector ids are unique only within their RCNM, which
    // therefore selects the index.
    if (fid == DDF_FID_VRID) {
      index = VectorIndex(record->GetIntSubfield(DDF_FID_VRID, 0, DDF_SF_RCNM, 0));
      if (!index) continue;
    }
    // RUIN is 1 for insert, 2 for delete and 3 for modify. A modification or deletion whose target
    // is not found is passed over and the loop goes on.
    if (ruin == 3) {
      DDFRecord *target = index->FindRecord(rcid);
      if (target) ApplyRecordUpdate(target, record);
    } else if (ruin == 2) {
      DDFRecord *target = index->FindRecord(rcid);
      // A deletion must be exactly one version ahead: a target at RVER 2 is removed only by a
      // record with RVER 3.
      if (target && rver == target->GetIntSubfield(fid, 0, DDF_SF_RVER, 0) + 1) {
        index->RemoveRecord(rcid);
        // The id set has to follow the index, because the insert branch relies on it to detect an
        // existing record.
        if (std::unordered_set<int> *ids = IdsOf(index)) ids->erase(rcid);
      }
    } else if (ruin == 1) {
      // The index needs a record that outlives the update's module, hence a clone on poModule.
      // Until AddRecord succeeds it belongs to this function, so the failure paths before that
      // delete it; afterwards they must not.
      DDFRecord *clone = record->CloneOn(poModule);
      if (!clone) continue;
      std::unordered_set<int> *ids = IdsOf(index);
      if (!ids) {
        delete clone;
        SetError(-9);
        return 0;
      }
      if (ids->count(rcid)) {
        // Two records under one id would leave every later lookup undefined: the insert wins.
        rc_log_output(RC_LOG_WARNING, "S57: update of %s inserts record %d, which exists; replaced", pszModuleName,
                      rcid);
        index->RemoveRecord(rcid);
      }
      if (!index->AddRecord(rcid, clone)) {
        delete clone;
        SetError(-9);
        return 0;
      }
      if (!intRemember(ids, rcid)) {
        SetError(-9);
        return 0;
      }
    }
  }
  return CPLGetLastErrorType() == CE_Failure ? 0 : 1;
}

// Inserts (ui 1), deletes (2) or modifies (3) n instances of the target's dataField from instance
// ix (counting from 1) with the instances of the update's dataField. Counts and indexes are checked
// against the fields first; 1, or 0 when a check fails (nothing changed then).
int S57Reader::ApplyPointerUpdate(DDFRecord *target, DDFRecord *update, int dataField, int ui, int ix, int n) {
  DDFField *dst = target->FindFieldByID(dataField);
  DDFField *src = update->FindFieldByID(dataField);
  // Only a deletion can do without instances in the update.
  if (!dst || (!src && ui != 2)) return 0;
  int size = dst->GetFieldDefn()->GetFixedWidth();
  // All offsets below are multiples of one instance size, so a field without a fixed width is
  // refused.
  if (size <= 0 || n < 0) return 0;
  int count = dst->GetRepeatCount();
  int srcCount = src ? src->GetRepeatCount() : 0;
  if (ui == 1) {
    // An index of count + 1 is allowed here and means appending after the last instance.
    if (ix < 1 || ix > count + 1 || n > srcCount) return 0;
    if (n == 0) return 1;
    int rem = 0;
    const char *from = src->GetInstanceData(0, &rem);
    if (!from || src->GetDataSize() - (from - src->GetData()) < n * size) return 0;
    // SetFieldRaw replaces a single instance, so inserting means replacing instance ix with the
    // new ones followed by its old bytes. With A B C, ix 2, n 2 and size 5, 15 bytes replace B and
    // give A N1 N2 B C. When appending there is no old instance to keep, so the buffer holds 10
    // bytes.
    long total = static_cast<long>(n) * size + (ix <= count ? size : 0);
    char *buf = static_cast<char *>(VSIMalloc(total));
    if (!buf) {
      SetError(-9);
      return 0;
    }
    memcpy(buf, from, static_cast<size_t>(n) * size);
    if (ix <= count) {
      int isz = 0;
      const char *old = dst->GetInstanceData(ix - 1, &isz);
      if (!old || isz != size) {
        VSIFree(buf);
        return 0;
      }
      memcpy(buf + static_cast<size_t>(n) * size, old, size);
    }
    int ok = target->SetFieldRaw(dst, ix - 1, buf, static_cast<int>(total));
    VSIFree(buf);
    return ok;
  }
  if (ui == 2) {
    if (ix < 1 || n > count || ix - 1 + n > count) return 0;
    // Runs from the highest instance down, so that a removal does not shift those still to go: ix
    // 2 and n 2 remove positions 2 and then 1, counted from 0.
    for (int i = ix + n - 2; i >= ix - 1; i--) {
      dst = target->FindFieldByID(dataField);
      if (!dst || !target->SetFieldRaw(dst, i, nullptr, 0)) return 0;
    }
    return 1;
  }
  if (ui == 3) {
    // Replacing keeps the count, so the whole range must already exist: with 4 instances, ix 3
    // allows n up to 2.
    if (ix < 1 || ix - 1 + n > count || n > srcCount) return 0;
    for (int i = 0; i < n; i++) {
      int isz = 0;
      const char *from = src->GetInstanceData(i, &isz);
      if (!from || isz != size) return 0;
      // Fetched anew on each pass, as the previous SetFieldRaw changed the record behind the old
      // pointer.
      dst = target->FindFieldByID(dataField);
      if (!dst || !target->SetFieldRaw(dst, ix - 1 + i, from, size)) return 0;
    }
    return 1;
  }
  return 0;
}

int S57Reader::ApplyRecordUpdate(DDFRecord *target, DDFRecord *update) {
  DDFField *keyU = update->GetField(1);
  if (!keyU || !keyU->GetFieldDefn()) return 0;
  int fid = keyU->GetFieldDefn()->GetFieldID();
  int rverT = target->GetIntSubfield(fid, 0, DDF_SF_RVER, 0);
  // Updates apply only in version order: a target at RVER 1 accepts RVER 2, and neither a repeat
  // of 1 nor a jump to 3.
  if (rverT + 1 != update->GetIntSubfield(fid, 0, DDF_SF_RVER, 0)) return 0;

  if (!target->OwnData()) {  // the version is written in place below
    SetError(-9);
    return 0;
  }
  // Looked up after OwnData, so that the bytes written below are the record's own.
  DDFField *keyT = target->FindFieldByID(fid);
  DDFSubfieldDefn *rv = keyT ? keyT->GetFieldDefn()->FindSubfieldDefnByID(DDF_SF_RVER) : nullptr;
  if (!rv) return 0;
  {
    int rem = 0;
    const char *p = keyT->GetSubfieldData(rv, &rem, 0);
    int width = rv->GetWidth();
    // The version is written as a binary integer from a 32-bit value, hence one to four bytes, all
    // of which must lie within the field.
    if (!p || width < 1 || width > 4 || rem < width) return 0;
    // The record owns its data now; the field only hands out a read-only view of it.
    intPutLE(const_cast<char *>(p), width, static_cast<unsigned>(rverT + 1));
  }

  // The control field carries the instruction, start index and count, and FSPT the pointers
  // themselves. VRPC with VRPT and SGCC with the coordinates work the same way.
  if (update->FindFieldByID(DDF_FID_FSPC)) {
    int ui = update->GetIntSubfield(DDF_FID_FSPC, 0, DDF_SF_FSUI, 0);
    int ix = update->GetIntSubfield(DDF_FID_FSPC, 0, DDF_SF_FSIX, 0);
    int n = update->GetIntSubfield(DDF_FID_FSPC, 0, DDF_SF_NSPT, 0);
    if (!ApplyPointerUpdate(target, update, DDF_FID_FSPT, ui, ix, n))
      return 0;
  }
  if (update->FindFieldByID(DDF_FID_VRPC)) {
    int ui = update->GetIntSubfield(DDF_FID_VRPC, 0, DDF_SF_VPUI, 0);
    int ix = update->GetIntSubfield(DDF_FID_VRPC, 0, DDF_SF_VPIX, 0);
    int n = update->GetIntSubfield(DDF_FID_VRPC, 0, DDF_SF_NVPT, 0);
    if (!ApplyPointerUpdate(target, update, DDF_FID_VRPT, ui, ix, n))
      return 0;
  }
  if (update->FindFieldByID(DDF_FID_SGCC)) {
    int ui = update->GetIntSubfield(DDF_FID_SGCC, 0, DDF_SF_CCUI, 0);
    int ix = update->GetIntSubfield(DDF_FID_SGCC, 0, DDF_SF_CCIX, 0);
    int n = update->GetIntSubfield(DDF_FID_SGCC, 0, DDF_SF_CCNC, 0);
    int coord = DDF_FID_SG2D;
    // The target's own coordinate field decides between 2D and 3D. Only when it has neither does
    // the update decide, and SG2D wins if the update has both.
    if (!target->FindFieldByID(DDF_FID_SG2D)) {
      if (target->FindFieldByID(DDF_FID_SG3D) || (!update->FindFieldByID(DDF_FID_SG2D) &&
                                                   update->FindFieldByID(DDF_FID_SG3D)))
        coord = DDF_FID_SG3D;
    }
    if (ui != 2 && !update->FindFieldByID(coord)) return 0;
    if (!target->FindFieldByID(coord)) {
      if (ui != 1) return 0;
      // An insert into a record without coordinates: a new, empty coordinate field.
      DDFFieldDefn *d = poModule->FindFieldDefnByID(coord);
      DDFField *nf = d ? target->AddField(d) : nullptr;
      if (!nf) return 0;
      // An instance that came with the new field is removed, or it would stay behind the inserted
      // coordinates. A single byte of data can be no more than the field terminator.
      if (nf->GetRepeatCount() > 0 && nf->GetDataSize() > 1) target->SetFieldRaw(nf, 0, nullptr, 0);
    }
    if (!ApplyPointerUpdate(target, update, coord, ui, ix, n))
      return 0;
  }

  if (DDFField *attfU = update->FindFieldByID(DDF_FID_ATTF)) {
    if (!target->FindFieldByID(DDF_FID_ATTF)) return 0;
    int n = attfU->GetRepeatCount();
    for (int i = 0; i < n; i++) {
      int isz = 0;
      const char *inst = attfU->GetInstanceData(i, &isz);
      if (!inst || isz < 3) continue;  // no room for an attribute code and a value
      int attl = update->GetIntSubfield(DDF_FID_ATTF, 0, DDF_SF_ATTL, i);
      DDFField *attfT = target->FindFieldByID(DDF_FID_ATTF);
      // Counted again for each attribute, because the previous one may have added or removed an
      // instance.
      int count = attfT->GetRepeatCount();
      // Stays at count when the target lacks the attribute, which makes SetFieldRaw below append
      // instead of replace.
      int at = count;
      for (int j = count - 1; j >= 0; j--) {
        if (target->GetIntSubfield(DDF_FID_ATTF, 0, DDF_SF_ATTL, j) == attl) {
          at = j;
          break;
        }
      }
      // The attribute code takes the first two bytes, so this is the first byte of the value. S-57
      // marks an attribute for deletion with the delete character 0x7f; deleting one the target
      // lacks does nothing.
      if (static_cast<unsigned char>(inst[2]) == 0x7f) {
        if (at < count) target->SetFieldRaw(attfT, at, nullptr, 0);
      } else {
        target->SetFieldRaw(attfT, at, inst, isz);
      }
    }
  }
  return 1;
}

}  // namespace s57
