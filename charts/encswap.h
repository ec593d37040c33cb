// Chart install swap: the journal that makes replacing an installed chart folder safe against a kill, its roll-forward, and the recovery of the chart download folder at start.
#ifndef NAUTIVA_CHARTS_ENCSWAP_H
#define NAUTIVA_CHARTS_ENCSWAP_H

#include <stdint.h>

struct cell_mgr_st;
struct conf_st;
struct enc_entry_st;

// Names in the chart download folder: the unpacked archive, the old folder set aside, the
// journal of one entry ("<prefix><entry name>") and the downloaded archive ("enctmp-XXXXXX.zip").
#define ENC_STAGE_PREFIX ".encnew-"
#define ENC_ASIDE_PREFIX ".encold-"
#define ENC_JOURNAL_PREFIX ".encswap-"
#define ENC_ARCHIVE_PREFIX "enctmp-"

// One install as its journal records it; every path relative to the chart download folder.
// Written once the unpacked archive is complete and synced: from then on the install only goes
// forward (ENCSwapForward, then the chart index), whoever finishes it.
struct enc_swap_st {
  char *name;          // owned: the entry's name
  int32_t package;     // 1: the files form the package of that name
  int64_t issue_date;  // the entry's issue date
  char *title;         // owned: the entry's long name
  char *stage;         // owned: ENC_STAGE_PREFIX folder holding the unpacked archive
  char *aside;         // owned: ENC_ASIDE_PREFIX folder that the old chart folder moves into
  char *source;        // owned: the folder inside stage that becomes target; empty: stage itself
  char *target;        // owned: the chart folder replaced; empty: none (files merged one by one)
  char *dest;          // owned: where the rest of stage is merged; empty: the download folder
  char **files;        // owned string list (misc_addstrlist): the chart files
  int32_t file_count;
};

// Frees the record's strings and clears it. Safe on a cleared record.
void ENCSwapFree(enc_swap_st *swap);
// New heap text of the journal (caller frees); null for memory.
char *ENCSwapText(const enc_swap_st *swap);
// Reads a journal text into the cleared record. Every name is checked: the stage and aside are
// plain names with their prefixes, the other paths relative without "." or ".." parts, links or
// control characters, the entry name a valid chart name. 0; RC_MALFORMED malformed, incomplete or a
// refused name (the record cleared); RC_NO_MEMORY; RC_BAD_ARGUMENT.
int ENCSwapParse(const char *text, enc_swap_st *swap);

// Takes the install forward from wherever it stopped, below the chart download folder edd: the
// old target renamed onto the aside, the new source renamed to target (its parent folders made),
// the rest of stage merged into dest, aside and stage removed, every folder that a rename changed
// synced. Repeating it after a kill at any point is safe. 0; RC_MALFORMED a path through a link or a file
// where a folder should be; RC_FILE a rename failed.
int ENCSwapForward(const char *edd, const enc_swap_st *swap);

// Saves the chart index (when db remembers its path) and then removes the entry's journal, which
// ends its install. 0 (also without a journal); the save's code (the journal stays, so that the
// next start brings the index in line again); RC_BAD_ARGUMENT.
int ENCInstallDone(cell_mgr_st *db, enc_entry_st *entry);

// At start, before anything is downloaded: finishes every install whose journal is in the
// settings' chart download folder (ENCSwapForward, then the index brought in line with the
// journal's files as ENCAddFiles does, the index saved, the journal removed), then removes the
// staging leftovers of the folder (ENC_STAGE_PREFIX and ENC_ASIDE_PREFIX folders, downloaded
// archives and their ".tmp", journal ".tmp" files) and the chart index's ".tmp". A journal that
// cannot be read is set aside (misc_keepaside). Without a download folder only the index's
// ".tmp" goes. The number of installs finished; RC_BAD_ARGUMENT null database; the first failure's code
// (what could be done is done; a journal that could not be finished stays).
int ENCRecover(cell_mgr_st *db, const conf_st *conf);

// Syncs every file and folder below folder (links not followed), then folder. 0; RC_FILE.
int ENCSyncTree(const char *folder);

// Checks shared by the chart download modules (charts/encdl.cpp).
// 1 when the relative name may be written below a folder: no "." or ".." part, no empty part
// inside, no backslash or control character.
int auxENCMemberNameOk(const char *name);
// 0 when base/rel stays inside base with no link or non-folder along it (the last parts may be
// missing); RC_MALFORMED; RC_NO_MEMORY.
int auxENCSafeFolder(const char *base, const char *rel);
// Moves the tree src into dst (folders merged, files replaced, links never followed). 0; RC_MALFORMED a
// file and a folder collide; RC_FILE a move failed; RC_NO_MEMORY.
int auxENCMerge(const char *src, const char *dst);

#endif
