// nv-chartdl: lists the chart sources and catalogues of the download service, installs catalogue charts into a settings folder as the download page does, and lists the installed cells; JSON lines.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/misc.h"
#include "base/net.h"
#include "base/tls.h"
#include "base/rc.h"
#include "charts/cellmgr.h"
#include "charts/celltype.h"
#include "charts/encdl.h"
#include "charts/encrun.h"
#include "charts/encswap.h"
#include "s57/s57kind.h"
#include "uirules/prefstore.h"

#include "tools/common/jsonout.h"

namespace {

std::string Json(const char *s) { return ToolJsonText(s); }

// Prints the code as the run's JSON result and gives the exit status 1. A code of zero or above is
// replaced by RC_BAD_ARGUMENT, so a reader of the output sees no success value on a failed run.
int Fail(int rc) {
  printf("{\"rc\": %d}\n", rc < 0 ? rc : RC_BAD_ARGUMENT);
  return 1;
}

int Usage() {
  fprintf(stderr,
          "usage: nv-chartdl DIR [--edd FOLDER] sources URL | catalogue URL SOURCE | install URL SOURCE NAME... | cells\n");
  return Fail(RC_BAD_ARGUMENT);
}

// The download page's status text of an entry.
const char *Status(const enc_entry_st *e) {
  // The order decides when several flags are set: an entry both withdrawn and current is shown as
  // "Canceled".
  if (e->flags & ENC_WITHDRAWN) return "Canceled";
  if (e->flags & ENC_CURRENT) return "Current";
  if (e->flags & ENC_OUTDATED) return "Out Of Date";
  return "Not Installed";
}

// Everything one run works on.
struct Run {
  // The two ready flags tell main which managers were set up and must be freed, because Main can
  // return at many points.
  pref_store_st store;
  grid_st grid;
  cell_mgr_st db;
  enc_mgr_st mgr;
  bool db_ready = false, mgr_ready = false;
  std::string dir;
};

// Builds the grid, registers the chart kinds, then loads the cell index and finishes any
// interrupted install before the download manager starts on the same cells.
int OpenDb(Run *r) {
  memset(&r->grid, 0, sizeof r->grid);
  // Nothing is drawn by this tool; the grid is filled in because CellMgrInit takes one.
  r->grid.tile_w = r->grid.tile_h = 256;
  r->grid.dpi = 96;
  r->grid.scale = 50000;
  S57GridScale(&r->grid);
  BSBRegisterChartKind();
  S57RegisterChartKind();
  int rc = CellMgrInit(&r->db, &r->store.conf, &r->grid);
  if (rc) return rc;
  // Set before the index is loaded, so main frees the cell manager even when the load fails.
  r->db_ready = true;
  std::string index = r->dir + "/zqindex.dat";
  rc = CellMgrLoad(&r->db, index.c_str());
  if (rc == RC_NOT_FOUND) rc = 0;  // no charts yet
  if (rc) return rc;
  // A run after a kill is a start too: an interrupted install is finished first.
  int rec = ENCRecover(&r->db, &r->store.conf);
  // A failed recovery is only reported; the run goes on with the cells that were loaded.
  if (rec < 0) fprintf(stderr, "nv-chartdl: an interrupted chart install cannot be finished (%d)\n", rec);
  rc = ENCMgrInit(&r->mgr, &r->db, &r->store.conf);
  if (rc == 0) r->mgr_ready = true;
  return rc;
}

// The source list from url, kept as "sources.xml" in the settings folder.
int Sources(Run *r, const char *url) { return ENCMgrGetLists(&r->mgr, url, "sources.xml", nullptr, nullptr, ENC_MODE_KEEP); }

// The source by index or name, its chart list loaded (kept in the settings folder when it has a
// short name) and matched against the installed cells.
int Catalogue(Run *r, const char *arg, enc_list_st **out) {
  enc_list_st *list = nullptr;
  char *end = nullptr;
  long idx = strtol(arg, &end, 10);
  // An argument counts as an index only if strtol used all of it: "12" is an index, "12a" and an
  // empty argument are looked up as names. "-1" is an index out of range and ends in RC_NOT_FOUND.
  if (end != arg && !*end) {
    if (idx >= 0 && idx < r->mgr.count) list = r->mgr.lists[idx];
  } else {
    // The first match wins, by either name and regardless of case.
    for (int i = 0; i < r->mgr.count && !list; i++)
      if (!misc_strcasecmp0(r->mgr.lists[i]->name, arg) || !misc_strcasecmp0(r->mgr.lists[i]->short_name, arg))
        list = r->mgr.lists[i];
  }
  if (!list) return RC_NOT_FOUND;
  int rc = ENCGetList(list, &r->store.conf, nullptr, nullptr, list->short_name ? ENC_MODE_KEEP : 0);
  if (rc) return rc;
  rc = ENCCheckEncList(&r->db, list->entries, list->count);
  if (rc) return rc;
  *out = list;
  return 0;
}

// The index printed here is the one Catalogue accepts as SOURCE.
int CmdSources(Run *r) {
  for (int i = 0; i < r->mgr.count; i++)
    printf("{\"index\": %d, \"name\": %s, \"short_name\": %s}\n", i, Json(r->mgr.lists[i]->name).c_str(),
           Json(r->mgr.lists[i]->short_name).c_str());
  return 0;
}

int CmdCatalogue(enc_list_st *list) {
  for (int i = 0; i < list->count; i++) {
    const enc_entry_st *e = list->entries[i];
    printf("{\"name\": %s, \"scale\": %d, \"size\": %d, \"date\": %lld, \"status\": %s}\n", Json(e->name).c_str(),
           e->scale, e->size, (long long)e->issue_date, Json(Status(e)).c_str());
  }
  return 0;
}

int CmdCells(Run *r) {
  int n = CellMgrGetNumCells(&r->db);
  for (int i = 0; i < n; i++) {
    area_info_st *c = CellMgrGetCell(&r->db, i);
    // An empty slot is skipped, so fewer lines than the cell count may come out.
    if (!c) continue;
    printf("{\"name\": %s, \"path\": %s, \"package\": %s, \"flags\": %u}\n", Json(c->name).c_str(),
           Json(c->path).c_str(), Json(c->package_name).c_str(), c->flags);
  }
  return 0;
}

// Prints one line for each chosen chart, then a closing line with the cell count. Errors found
// before the download print a single rc line instead.
int CmdInstall(Run *r, enc_list_st *list, char **names, int count) {
  // The named entries in order; an unknown name fails the run before anything is fetched.
  std::vector<enc_entry_st *> chosen;
  for (int i = 0; i < count; i++) {
    enc_entry_st *found = nullptr;
    for (int k = 0; k < list->count && !found; k++)
      if (!misc_strcasecmp0(list->entries[k]->name, names[i])) found = list->entries[k];
    if (!found) {
      fprintf(stderr, "nv-chartdl: no chart %s in the catalogue\n", names[i]);
      return Fail(RC_NOT_FOUND);
    }
    // Gives the same code as an unknown name; only the text on stderr tells them apart.
    if (found->flags & ENC_WITHDRAWN) {
      fprintf(stderr, "nv-chartdl: chart %s is cancelled in the catalogue\n", names[i]);
      return Fail(RC_NOT_FOUND);
    }
    chosen.push_back(found);
  }
  int unknown = 0;
  uint64_t bytes = ENCSumSizes(chosen.data(), (int)chosen.size(), &unknown);
  // The size is passed in whole units of 1024 bytes, rounded down: 1,500,000 bytes become 1464.
  int rc = ENCCheckDLDir(r->store.conf.enc_dir, bytes / 1024);
  if (rc) return Fail(rc);
  // One result per chosen entry, at the same index. The run structure only borrows this memory, so
  // the vector must outlive the download call.
  std::vector<int32_t> rcs(chosen.size());
  enc_run_st run;
  memset(&run, 0, sizeof run);
  run.rcs = rcs.data();
  rc = ENCRunDownload(&r->db, chosen.data(), (int)chosen.size(), &r->store.conf, nullptr, nullptr, nullptr, nullptr,
                      &run);
  for (size_t i = 0; i < chosen.size(); i++) {
    enc_entry_st *e = chosen[i];
    std::string files = "[";
    // The file array ends with a null pointer. A chart that failed skips the loop and prints an
    // empty list; the closing bracket comes from the printf below.
    for (int k = 0; rcs[i] == 0 && e->files && e->files[k]; k++) files += (k ? ", " : "") + Json(e->files[k]);
    printf("{\"name\": %s, \"rc\": %d, \"files\": %s]}\n", Json(e->name).c_str(), rcs[i], files.c_str());
  }
  bool saved = false;
  int save_rc = 0;
  // Tested on the number added and not on rc, so charts that did install are kept in the index
  // when others failed. "saved" is false both when nothing was added and when saving failed.
  if (run.added > 0) {
    save_rc = CellMgrSave(&r->db);
    saved = save_rc == 0;
    if (save_rc) fprintf(stderr, "nv-chartdl: the chart index cannot be saved (%d)\n", save_rc);
  }
  printf("{\"cells\": %d, \"saved\": %s}\n", CellMgrGetNumCells(&r->db), saved ? "true" : "false");
  return rc || save_rc ? 1 : 0;
}

int Main(Run *r, int argc, char **argv) {
  if (argc < 3) return Usage();
  r->dir = argv[1];
  int a = 2;
  const char *edd = nullptr;
  if (!strcmp(argv[a], "--edd")) {
    // The option needs its folder and a command after it, so argc must be at least 5.
    if (argc < a + 3) return Usage();
    edd = argv[a + 1];
    a += 2;
  }
  const char *cmd = argv[a++];
  int left = argc - a;
  // Checked before the settings are opened, so a bad command line leaves the folder untouched. For
  // "DIR --edd F install URL S A B", a is 5 and left is 4, which leaves two names from argv[7] on.
  bool ok = (!strcmp(cmd, "sources") && left == 1) || (!strcmp(cmd, "catalogue") && left == 2) ||
            (!strcmp(cmd, "install") && left >= 3) || (!strcmp(cmd, "cells") && left == 0);
  if (!ok) return Usage();
  int rc = PrefStoreOpen(&r->store, argv[1]);
  // RC_NOT_FOUND is accepted here, and the run goes on with the store as it stands.
  if (rc != 0 && rc != RC_NOT_FOUND) return Fail(rc);
  if (edd) {
    // The settings hold a heap string here, so the old one is freed and a copy put in its place.
    free(r->store.conf.enc_dir);
    r->store.conf.enc_dir = misc_strdup(edd);
  }
  // Kept chart lists live in the settings folder, never in the download folder.
  r->store.conf.enc_list_dir = misc_strdup(argv[1]);
  rc = OpenDb(r);
  if (rc) return Fail(rc);
  // Listing cells ends here, before any network setup.
  if (!strcmp(cmd, "cells")) return CmdCells(r);
  net_init();
  ussl_init();
  rc = Sources(r, argv[a]);
  if (rc) return Fail(rc);
  if (!strcmp(cmd, "sources")) return CmdSources(r);
  enc_list_st *list = nullptr;
  rc = Catalogue(r, argv[a + 1], &list);
  if (rc) return Fail(rc);
  if (!strcmp(cmd, "catalogue")) return CmdCatalogue(list);
  return CmdInstall(r, list, argv + a + 2, left - 2);
}

}  // namespace

// The static Run starts as zeros, which the cleanup relies on when Main returns before opening
// anything. The download manager goes before the cell manager it points to, and the store last,
// since both were given its settings.
int main(int argc, char **argv) {
  static Run r;
  int status = Main(&r, argc, argv);
  if (r.mgr_ready) ENCMgrFree(&r.mgr);
  if (r.db_ready) CellMgrFree(&r.db);
  free(r.store.conf.enc_list_dir);
  // Cleared so that closing the store does not meet a freed pointer.
  r.store.conf.enc_list_dir = nullptr;
  PrefStoreClose(&r.store);
  return status;
}
