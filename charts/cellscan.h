// Chart folder scan and cell updates: the start-up check of every chart against its file, and the import of a whole folder tree of charts.
#ifndef NAUTIVA_CHARTS_CELLSCAN_H
#define NAUTIVA_CHARTS_CELLSCAN_H

#include "charts/cellmgr.h"
#include "charts/records.h"

// File names a folder import takes (extended regular expression, any letter case, matched
// against the file name alone): raster charts ending in .kap or .cap, vector base cells ending
// in .000 whose third character is a digit.
#define CELLSCAN_PATTERN "^.*\\.[ck]ap$|^..[0-9].*\\.000$"

// Start-up update check: verifies every image chart against its picture (IMG_FILE_MISSING set or
// cleared) and every chart cell against its file (CELL_FILE_MISSING set or cleared), then adds
// again, in place of the old record (same slot and package), each cell whose file's modification
// time changed, keeping a vector cell's title and issue date; a changed file that cannot be read
// leaves the old cell hidden and flagged CELL_LOAD_FAILED (CELL_FILE_MISSING when it cannot be
// opened). With changes, the spatial index is dropped while cells are re-added, rebuilt at the
// end and CELLMGR_INDEX_CHANGED is set. status_fn (may be null) is called without any lock held:
// CELL_STATUS_START (total = changed cells), CELL_STATUS_FILE per cell (a non-zero answer stops
// before that cell), CELL_STATUS_DAMAGED after a damaged file (below), CELL_STATUS_INDEX and
// CELL_STATUS_END; with no change only CELL_STATUS_END. A damaged file gets a warning naming it:
// "Cell %s: rows are missing, kept as damaged: %s\n" for a raster chart added and marked
// CELL_DAMAGED, "Cell %s: damaged or unreadable, left out: %s\n" for a file the reader refuses
// (not for want of memory, an installed cell or a cancel); file name and path.
// Runs on the GUI thread. 0 (also when stopped); RC_NO_MEMORY out of memory; RC_BAD_ARGUMENT for a null database or a
// callback without status record.
int CellMgrGetMods(cell_mgr_st *db, cell_status_fn status_fn, cell_status_st *status);

// Folder import: adds every regular file of the folder tree whose name matches CELLSCAN_PATTERN
// with CellMgrAddCell in the given mode (CELLMGR_ADD_REPLACE, CELLMGR_ADD_MARK), logging one line
// per file at level information with the chart source: "Cell %s: added successfully\n",
// "Cell %s: skipped, already installed\n" or "Cell %s: not added\n", and for a damaged file the
// warning and CELL_STATUS_DAMAGED report of CellMgrGetMods. The spatial index is
// dropped during the import and rebuilt at the end. status_fn (may be null) is called without
// any lock held: CELL_STATUS_START (total = files found), CELL_STATUS_FILE before and after each
// file (a non-zero answer before stops ahead of that file, after stops after it; a cancelled
// re-projection, RC_CANCELLED, stops too), CELL_STATUS_INDEX and CELL_STATUS_END. Runs on the GUI thread.
// 0, also when stopped; RC_NOT_FOUND when no chart file is found or the folder cannot be searched (only
// CELL_STATUS_END reported); RC_BAD_ARGUMENT for a null database or folder or a callback without status record.
int CellMgrAddDirectory(cell_mgr_st *db, const char *folder, int mode, cell_status_fn status_fn,
                        cell_status_st *status);

#endif
