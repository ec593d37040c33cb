// Chart download run: the download folder check, the size of a selection, and the loop that fetches, installs and logs the chosen catalogue entries and rebuilds the spatial index.
#ifndef NAUTIVA_CHARTS_ENCRUN_H
#define NAUTIVA_CHARTS_ENCRUN_H

#include <stdint.h>

#include "charts/encdl.h"

struct cell_mgr_st;
struct conf_st;

// ---- steps reported by ENCRunDownload to its observer ----
#define ENC_RUN_START 1    // before the entry's fetch: label "Initializing %s (%d/%d)"
#define ENC_RUN_FETCHED 2  // archive unpacked (logged): label "Adding %s (%d/%d)"; RC_CANCELLED stops the loop
#define ENC_RUN_LOG 3      // text is one log line (ends in a line break)
#define ENC_RUN_ERROR 4    // the fetch failed: text is the message (ends in a line break); the loop goes on
#define ENC_RUN_INDEX 5    // the spatial index is being rebuilt: label "Indexing"
#define ENC_RUN_END 6      // done: label "Download Complete"

// Observer of ENCRunDownload: (step, 1-based number of the chart, number of charts, the entry or
// null, text or null, user). The answer matters only for ENC_RUN_FETCHED: RC_CANCELLED ends the loop.
typedef int (*enc_run_fn)(int step, int number, int count, enc_entry_st *entry, const char *text, void *user);

// What one run did. Zero-filled by the caller.
struct enc_run_st {
  int32_t added;          // charts installed into the database
  int32_t install_failed; // charts whose install failed (logged; the loop went on)
  int32_t fetch_failed;   // charts whose fetch failed (the loop went on)
  int32_t stop_rc;        // RC_CANCELLED when a cancel ended the loop early, else the first fetch failure; 0
  int32_t reached;        // entries the loop reached (the rest were not fetched)
  int32_t save_rc;        // the first failed save of the chart index, 0
  int32_t *rcs;           // caller's array of count results, or null: per entry ENCGetCell's
                          // failure, else ENCAddEnc's result; RC_INCOMPLETE for entries not reached
};

// The free space of the folder's file system in kilobytes; 0 or the failure code.
typedef int (*enc_freespace_fn)(const char *dir, uint64_t *kilobytes);

// Replaces the free-space reader of ENCCheckDLDir (null restores the file system's figure). For
// tests that need a full disk.
void ENCSetFreeSpaceFn(enc_freespace_fn fn);

// Adds up the download sizes of the entries (null entries skipped) in 64 bits. *unknown := 1 when
// a counted entry has no size (0 or negative), else 0. The sum in bytes of the known sizes.
uint64_t ENCSumSizes(enc_entry_st *const *entries, int count, int *unknown);

// Checks the download folder before a download of total_kb kilobytes: set, with free space of at
// least total_kb * 1.1 (truncated), and writable (a test file made exclusively with mkstemps and
// removed; no existing file is touched). 0; RC_NOT_FOUND no folder set; RC_FILE the free space cannot be read;
// RC_TOO_LARGE too little free space; RC_CREATE no file can be created there.
int ENCCheckDLDir(const char *dir, uint64_t total_kb);

// Downloads and installs the entries in order: frees the spatial index, then per entry ENCGetCell
// (notify, notify_user), ENCAddEnc and ENCInstallDone (the chart index saved right after each
// swap). A fetch failure or an install failure is logged and the loop goes on with the next entry;
// a cancel ends the loop, but a chart whose files were already swapped in is still added (the
// index always lists the files on disk). In every case the spatial index is rebuilt before the
// return. The database's changed mark is set for every chart added. The observer fn (may be null)
// gets the labels and log lines. 0 when every entry was fetched and installed (RC_NOTHING and RC_EXISTS count as
// nothing to do); RC_BAD_ARGUMENT bad arguments (nothing done); RC_CANCELLED cancelled; else the first fetch failure's
// code, RC_MALFORMED when only installs failed, or the failed index save's code. out (may be null) tells
// the details.
int ENCRunDownload(cell_mgr_st *db, enc_entry_st **entries, int count, conf_st *conf, enc_notify_fn notify,
                   void *notify_user, enc_run_fn fn, void *user, enc_run_st *out);

// The message of a failed chart fetch for the cell name (the log and message-box text, ending in a
// line break), into buf of size n.
void ENCFetchErrorText(int rc, const char *name, char *buf, int n);

// A text sent by a remote service made fit for showing: control characters (below 0x20 and 0x7f)
// become blanks, runs of blanks at the ends are dropped; cut to n - 1 bytes at a character
// boundary. buf is always terminated (empty for a null text).
void ENCServiceText(const char *text, char *buf, int n);

#endif
