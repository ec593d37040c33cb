// Chart download manager: the source list, the chart lists of the sources, matching against the installed charts, and downloading, unpacking and installing chart archives.
#ifndef NAUTIVA_CHARTS_ENCDL_H
#define NAUTIVA_CHARTS_ENCDL_H

#include <stdint.h>

#include "base/geom.h"

struct conf_st;
struct cell_mgr_st;

// ---- enc_mgr_st.flags / enc_list_st.flags ----
#define ENC_MGR_LOADED 0x1u   // the source list is loaded
#define ENC_LIST_LOADED 0x1u  // the source's chart list is loaded

// ---- enc_entry_st.flags ----
#define ENC_CURRENT 0x1u      // installed and current
#define ENC_OUTDATED 0x2u     // installed but older than the list's issue date
#define ENC_HIDDEN 0x8u       // installed but hidden
#define ENC_RASTER 0x10u      // raster chart (else vector cells)
#define ENC_INSTALLED 0x100u  // a matching cell was found
#define ENC_WITHDRAWN 0x200u  // the list marks it cancelled
#define ENC_PACKAGE 0x400u    // a package of several cells

// ---- modes of ENCMgrGetLists and ENCGetList ----
#define ENC_MODE_KEEP 0x1      // keep the downloaded list in the local file
#define ENC_MODE_LOCAL 0x2     // do not download, read the local file
#define ENC_MODE_QUIET 0x4     // no progress reports, short time-outs
#define ENC_MODE_FALLBACK 0x8  // when the download fails, read the local file

// ---- callback kinds ----
#define ENC_KIND_RESOLVE 1
#define ENC_KIND_CONNECT 2
#define ENC_KIND_WAIT 3
#define ENC_KIND_TRANSFER 4
#define ENC_KIND_ARCHIVE 5  // the chart archive is downloaded
#define ENC_KIND_STEP 6     // the list is about to be parsed / the next file is about to be added
#define ENC_KIND_DONE 7

// ---- enc_entry_st.failure: the step of ENCGetCell that failed ----
#define ENC_FAIL_FETCH 1      // the transfer, or what arrived (its size)
#define ENC_FAIL_ARCHIVE 2    // the checks of the archive and its paths
#define ENC_FAIL_UNPACK 3     // unpacking into the download folder
#define ENC_FAIL_INSTALL 4    // moving the unpacked charts into place
#define ENC_FAIL_DISK_FULL 5  // a write found the disk full

// Chart and package names from a list: letters, digits, '_' and '-', this many characters.
#define ENC_NAME_MIN 2
#define ENC_NAME_MAX 15

// An archive may inflate to at most this many bytes, and to at most ENC_MAX_RATIO times its own
// size plus ENC_MAX_SLACK.
#define ENC_MAX_INFLATE (4LL << 30)
#define ENC_MAX_RATIO 100
#define ENC_MAX_SLACK (1LL << 20)

// The callback of the download operations: (kind, total, done, user); non-zero stops the
// operation where the operation says so.
typedef int (*enc_notify_fn)(int kind, int total, int done, void *user);

// One entry of a chart list. Allocated by the list parser with room for box_count boxes.
struct enc_entry_st {
  uint32_t flags;         // ENC_* entry bits
  char *url;              // owned: download URL of the archive
  char *name;             // owned: chart or package name (checked: ENC_NAME_MIN..ENC_NAME_MAX
                          // letters, digits, '_', '-')
  char *long_name;        // owned: the title, the name when the list gives none
  char **files;           // owned string list (misc_addstrlist): files the last download unpacked
  int64_t issue_date;     // seconds
  int32_t scale;
  int32_t size;           // download size in bytes as the list gives it; 0 or less: unknown
  int32_t cell;           // matched installed cell, -1 for none
  int32_t package;        // matched installed package, -1 for none
  char *folder;           // owned or null: the chart folder the last download replaced (its
                          // cells not among files are dropped by ENCAddEnc)
  char *journal;          // owned or null: the install journal left until ENCInstallDone
  int32_t failure;        // ENC_FAIL_*: where the last ENCGetCell failed, 0 when it did not
  int32_t box_count;      // at least 1
  gt_envelope_st boxes[1];  // box_count boxes (degrees), held inline
};

// One download source with its chart list.
struct enc_list_st {
  uint32_t flags;          // ENC_LIST_LOADED
  char *name;              // owned: display name; compared without regard to case
  char *short_name;        // owned or null (a name that is not a valid chart name is not kept)
  char *update_url;        // owned: where the chart list is downloaded
  enc_entry_st **entries;  // owned
  int32_t count;
};

// The download manager. Allocated zero-filled by the main window.
struct enc_mgr_st {
  uint32_t flags;        // ENC_MGR_LOADED
  conf_st *conf;
  enc_list_st **lists;   // owned
  int32_t count;
};

// Context of ENCGetNotifyFun.
struct enc_notify_st {
  enc_notify_fn fn;
  void *user;
};

// Stores the settings. 0; RC_BAD_ARGUMENT for a null manager or database.
int ENCMgrInit(enc_mgr_st *mgr, cell_mgr_st *db, conf_st *conf);
// Frees every source and clears the manager. 0; RC_BAD_ARGUMENT for null.
int ENCMgrFree(enc_mgr_st *mgr);
// Frees every source with its list, empties the source table, clears ENC_MGR_LOADED. 0; RC_BAD_ARGUMENT.
int ENCMgrFreeData(enc_mgr_st *mgr);
// Frees the source with its list (the record too). 0; RC_BAD_ARGUMENT for null.
int ENCListFree(enc_list_st *list);
// Frees only the source's entries, empties its entry table, sets its flags to 0. 0; RC_BAD_ARGUMENT.
int ENCListFreeData(enc_list_st *list);
// Frees the entry's strings and file list and clears the entry (the record stays). 0; RC_BAD_ARGUMENT.
int ENCDescFree(enc_entry_st *entry);

// New heap text: the URL of "sources.xml" on the settings' update service. Null when no update
// service is set (there is no built-in one) or for memory.
char *ENCSourcesUrl(const conf_st *conf);

// The chart page's message while no update service is set: what to set, where, an example.
const char *ENCServiceNotSetText(void);
// The message when the update host does not resolve ("Unable to resolve update host"), with the
// setting that names it and its value. A new heap text; null for memory.
char *ENCUnresolvedText(const conf_st *conf);

// The largest chart archive or list a fetch into a file accepts: the size the list gives plus
// ENC_DL_MARGIN, else the settings' ceiling (dl_chart_mb MiB, CONF_DL_CHART_MB when not set).
#define ENC_DL_MARGIN 65536
int64_t ENCDownloadLimit(const conf_st *conf, int listed_size);

// Reads the source list from url (or the local file fname in the settings' chart-list folder,
// per mode). 0; RC_BAD_ARGUMENT bad arguments; RC_NO_MEMORY; RC_NOT_FOUND the local file cannot be opened; RC_MALFORMED malformed or no
// "enc_sources"; the HTTP client's code; the callback's non-zero answer to kind 6.
int ENCMgrGetLists(enc_mgr_st *mgr, const char *url, const char *fname, enc_notify_fn fn,
                   void *user, int mode);
// Reads the source's chart list (a ZIP archive holding the XML). Entries with a missing or
// invalid name, no box or a box out of range are dropped. 0; RC_BAD_ARGUMENT; RC_NO_MEMORY; RC_MALFORMED malformed; the HTTP
// client's, the ZIP reader's or the local file's code; the callback's answer to kind 6.
int ENCGetList(enc_list_st *list, conf_st *conf, enc_notify_fn fn, void *user, int mode);
// *out := new null-terminated array (caller frees; null when none) of the entries with a box
// meeting env, in list order; *count := their number. 0; RC_NOT_FOUND list not loaded; RC_NO_MEMORY; RC_BAD_ARGUMENT.
int ENCListGetBox(enc_list_st *list, const gt_envelope_st *env, enc_entry_st ***out, int *count);
// Matches each entry against the installed cells: flags, matched cell and package. 0; RC_BAD_ARGUMENT.
int ENCCheckEncList(cell_mgr_st *db, enc_entry_st **entries, int count);

// Downloads the entry's archive into a new temporary file in the chart download folder, checks
// it (listed size, member names, no links, inflated size), unpacks it aside, syncs it, writes
// the install journal (charts/encswap.h) and only then swaps the entry's folder: the old one
// renamed aside, the new one renamed in, the old one deleted, so that a kill at any moment
// leaves the whole old or the whole new folder under its name. The journal stays (entry's
// journal) until ENCInstallDone has saved the chart index; ENCRecover finishes it after a kill.
// The temporary file never remains. Nothing outside the chart download folder is written or
// deleted; a failure or cancel before the swap leaves the installed charts as they were. Sets
// the entry's failure (ENC_FAIL_*). 0 or the answer to kind 7; RC_BAD_ARGUMENT bad arguments or an invalid
// name; RC_FILE no chart download folder, or unpacking, syncing or a rename of the swap failed; RC_MALFORMED a
// wrong size, a refused or broken archive, a chart not carrying the entry's name, a path through
// a link; RC_TOO_LARGE an archive that inflates too much; RC_NOT_FOUND no chart file; RC_CREATE a temporary file or
// folder cannot be made; the HTTP client's code; the answer to kind 5.
int ENCGetCell(enc_entry_st *entry, conf_st *conf, enc_notify_fn fn, void *user);
// Adds the entry's unpacked files to the database (a package entry first loses the cells of
// its old package; the cells of the replaced folder whose file is not among the new files are
// dropped). 0; RC_BAD_ARGUMENT; RC_MALFORMED no installed files; the last failing add's code (RC_NOTHING counts as success);
// the callback's answer to kind 6.
int ENCAddEnc(cell_mgr_st *db, enc_entry_st *entry, enc_notify_fn fn, void *user);
// Adds the files (absolute paths, a null-terminated list) as ENCAddEnc does: a package first
// loses its cells, the cells below folder (may be null) whose file is not in the list go, then
// each file is added in replace mode with the package, title and date. Results as ENCAddEnc.
int ENCAddFiles(cell_mgr_st *db, char *const *files, const char *folder, const char *package, const char *title,
                uint64_t issue_date, enc_notify_fn fn, void *user);
// HTTP progress adapter; ctx is an enc_notify_st. The caller's answer, 0 without a callback.
int ENCGetNotifyFun(int stage, int total, int done, void *ctx);
// New -1-terminated array of the indexes of the entry's installed cells (caller frees), *count
// their number; null when none.
int *ENCFindEncCells(cell_mgr_st *db, enc_entry_st *entry, int *count);
// Mode 0 shows, 1 hides, 2 deletes the entry's cells (and its folder in the chart download
// folder). 0; RC_NOT_FOUND no installed cell; RC_BAD_ARGUMENT.
int ENCDelModEnc(cell_mgr_st *db, enc_entry_st *entry, int mode);
// Removes the entry's unpacked folder inside the chart download folder edd: edd/name for a
// package, else the folder of cell_path named after the entry. Paths through links and cells
// outside edd are refused. 0; RC_MALFORMED; RC_NO_MEMORY; RC_BAD_ARGUMENT.
int auxENCDeleteFile(enc_entry_st *entry, const char *cell_path, const char *edd);

// 1 when name is a valid chart or package name (see ENC_NAME_MIN), else 0.
int ENCNameValid(const char *name);

#endif
