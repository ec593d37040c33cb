// S-57 cell reader: ingests a base cell and its update files and returns its features with their
// attributes and geometries assembled from the vector records.
#ifndef NAUTIVA_S57_S57READER_H
#define NAUTIVA_S57_S57READER_H

#include <unordered_set>
#include <vector>

#include "s57/iso8211.h"
#include "s57/ogr_feature.h"
#include "s57/s57catalog.h"

namespace s57 {

class OGRLineString;

// Adds rcid to the set; false when memory runs out.
bool intRemember(std::unordered_set<int> *ids, int rcid);

// Record names of the vector records.
constexpr int RCNM_VI = 110;  // isolated node
constexpr int RCNM_VC = 120;  // connected node
constexpr int RCNM_VE = 130;  // edge
constexpr int RCNM_VF = 140;  // face

class S57Reader {
 public:
  explicit S57Reader(const char *path);
  ~S57Reader();
  S57Reader(const S57Reader &) = delete;
  S57Reader &operator=(const S57Reader &) = delete;

  // options = (options | set) & ~clear; returns the new options.
  int SetOptions(int set, int clear);
  // The name=value form (PARSE_INTEGERLIST, SPLIT_MULTIPOINT, ... UPDATES=APPLY, RETURN_DSID); 1.
  int SetOptions(char **options);
  int GetOptionFlags() const { return nOptionFlags; }

  // Opens the base file; 1/0 (GetErrorCode then tells RC_FILE unreadable or RC_MALFORMED malformed).
  int Open(int testOpen);
  void Close();
  void SetClassBased(S57ClassRegistrar *registrar) { poRegistrar = registrar; }
  // Reads every record of the base file into the indexes (run by the first read or update); 1/0.
  int Ingest();
  // 1 when every feature record's class lies in 0..22,999 and fits counts (may be null); else 0.
  int CollectClassList(int *counts, int size);
  // Next feature (the caller owns it), or null at the end or on failure (see GetErrorCode). Attribute
  // text of lexical levels 0 and 1 is the cell's bytes (Latin-1); level 2 text is converted to UTF-8.
  OGRFeature *ReadNextFeature(OGRFeatureDefn *defn = nullptr);

  // Update files of a base cell path, in update order (a string list the caller frees with CSLDestroy),
  // or null when there is none.
  static char **FindUpdates(const char *path);
  // Applies one update file; 1 when it was opened and applied, else 0.
  int ApplyUpdate(const char *path);
  int ApplyUpdates(DDFModule *module);
  // Applies one update record to its target; 1 when every change was applied, 0 when a check failed.
  int ApplyRecordUpdate(DDFRecord *target, DDFRecord *update);
  // FindUpdates of the cell path, then ApplyUpdate in order until one fails; the count applied.
  int FindAndApplyUpdates(const char *path = nullptr);

  // Program-wide code of what went wrong with this cell, 0 when nothing did: RC_NO_MEMORY out of memory,
  // RC_MALFORMED malformed or hostile data, RC_FILE file cannot be read.
  int GetErrorCode() const { return nErrorCode; }
  // Lexical levels of the cell's ATTF and NATF text (DSSI AALL, NALL): 0 ASCII, 1 Latin-1, 2 UCS-2.
  int GetAALL() const { return nAALL; }
  int GetNALL() const { return nNALL; }
  const char *GetDSNM() const { return pszDSNM ? pszDSNM : ""; }
  const char *GetUpdateNumber() const { return szUPDNUpdate; }
  DDFModule *GetModule() const { return poModule; }

  // Geometry assembly from the vector records.
  int FetchPoint(int rcnm, int rcid, double *x, double *y, double *z);
  void AssemblePointGeometry(DDFRecord *record, OGRFeature *feature);
  void AssembleSoundingGeometry(DDFRecord *record, OGRFeature *feature);
  void AssembleSoundingGeometryLine(DDFRecord *record, OGRFeature *feature);
  void AssembleLineGeometry(DDFRecord *record, OGRFeature *feature);
  void AssembleAreaGeometry(DDFRecord *record, OGRFeature *feature);
  int FetchLine(DDFRecord *edge, int start, int direction, OGRLineString *line);

 private:
  OGRFeatureDefn *FindFDefn(DDFRecord *record);
  OGRFeature *AssembleFeature(DDFRecord *record, OGRFeatureDefn *defn);
  void ApplyObjectClassAttributes(DDFRecord *record, OGRFeature *feature);
  OGRFeature *ReadDSID();
  OGRFeature *NextPendingMultiPoint();
  void ClearPendingMultiPoint();
  DDFRecordIndex *VectorIndex(int rcnm);
  int ResolveClass(int objl) const;
  // Takes count points from the cell's point budget; false (error RC_MALFORMED) when the cell's geometries
  // would grow beyond what its size can hold.
  bool TakePoints(long count);
  void SetError(int code) {
    if (nErrorCode == 0) nErrorCode = code;
  }
  int ApplyPointerUpdate(DDFRecord *target, DDFRecord *update, int dataField, int ui, int ix, int n);

  S57ClassRegistrar *poRegistrar;
  int nFDefnCount;
  OGRFeatureDefn **papoFDefnList;
  char *pszModuleName;
  char *pszDSNM;
  DDFModule *poModule;
  int nCOMF;
  int nSOMF;
  int bFileIngested;
  DDFRecordIndex oVI_Index;
  DDFRecordIndex oVC_Index;
  DDFRecordIndex oVE_Index;
  DDFRecordIndex oVF_Index;
  int nNextVIIndex, nNextVCIndex, nNextVEIndex, nNextVFIndex;
  int nNextFEIndex;
  DDFRecordIndex oFE_Index;
  int nNextDSIDIndex;
  DDFRecord *poDSIDRecord;
  DDFRecord *poDSPMRecord;
  char szUPDNUpdate[16];
  char **papszOptions;
  int nOptionFlags;
  int iPointOffset;
  OGRFeature *poMultiPoint;
  int bMissingWarningIssued;
  int bAttrWarningIssued;

  // Record ids held by each index (features, then isolated nodes, connected nodes, edges, faces), so
  // that an update's insert finds an existing id without re-sorting the index it just appended to.
  std::unordered_set<int> oIds[5];
  int bIdsBuilt[5];
  // The id set of an index, built on first use; null when memory runs out.
  std::unordered_set<int> *IdsOf(DDFRecordIndex *index);

  // Lines for the edges of one area at a time, kept for the next area: at most kKeptEdgeLines of
  // them, each keeping room for at most kKeptEdgePoints points.
  static constexpr int kKeptEdgeLines = 64;
  static constexpr int kKeptEdgePoints = 1024;
  std::vector<OGRLineString *> oEdgeLines;
  // Line i of that set (made when missing), or null when memory runs out.
  OGRLineString *EdgeLine(int i);
  // Deletes the lines from keep on and empties the large ones.
  void ReleaseEdgeLines(int keep);

  int nErrorCode;
  int nAALL;
  int nNALL;
  long nPointBudget;
};

}  // namespace s57

#endif
