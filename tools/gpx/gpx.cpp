// nv-gpx: imports GPX and CSV into the program's route and track files, exports them, and dumps either as JSON lines.
//   nv-gpx import IN.gpx|IN.csv OUT.dat [routes|waypoints|tracks]
//   nv-gpx export IN.dat OUT.gpx|OUT.csv [routes|waypoints|tracks]
//   nv-gpx dump IN.gpx|IN.csv|IN.dat
// The track file sits beside the route file as OUT.dat.tracks; the program's own track file
// (zqtracks.dat) is read alone. CSV files hold one kind
// (waypoints unless named). Failures print the negative code and exit with status 1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/magvar.h"
#include "base/misc.h"
#include "base/rc.h"
#include "routes/gpx.h"
#include "routes/route.h"
#include "routes/rtwpmgr.h"
#include "routes/rwpfile.h"
#include "routes/track.h"
#include "routes/waypoint.h"
#include "base/conf.h"
#include "symbols/wptsym.h"

// Converts between exchange files and the program's own route and track files, with a route
// manager in memory as the meeting point. Each command first loads its input into the manager,
// choosing the reader by the file's ending, and then saves, exports or prints what the manager
// holds. Load and write steps return a code that main turns into the exit status. The manager must
// be initialised before any load and is freed once, at the end of main.
static int usage() {
  fprintf(stderr,
          "usage: nv-gpx import IN.gpx|IN.csv OUT.dat [routes|waypoints|tracks]\n"
          "       nv-gpx export IN.dat OUT.gpx|OUT.csv [routes|waypoints|tracks]\n"
          "       nv-gpx dump IN.gpx|IN.csv|IN.dat\n");
  return 2;
}

// The bare code goes to standard output and the explanation to standard error. The result is the
// exit status, so callers can assign it directly.
static int fail(const char *what, int rc) {
  fprintf(stderr, "nv-gpx: %s: %d\n", what, rc);
  printf("%d\n", rc);
  return 1;
}

// misc_strends gives 0 for a match, hence the comparison; the result here is 1 when s has the
// suffix.
static int ends(const char *s, const char *suffix) { return misc_strends(s, suffix, 1) == 0; }

// The ending is appended, not exchanged: trip.dat gives trip.dat.tracks.
static std::string tracks_path(const char *dat) { return std::string(dat) + ".tracks"; }

// CSV kind from the optional word; 0 for an unknown word.
static int csv_kind(const char *word) {
  if (!word || strcmp(word, "waypoints") == 0) return RWP_FILE_WPTS_CSV;
  if (strcmp(word, "routes") == 0) return RWP_FILE_ROUTES_CSV;
  if (strcmp(word, "tracks") == 0) return RWP_FILE_TRACKS_CSV;
  return 0;
}

// Imports the file; a document that is not well-formed is told on standard error with its line.
static int import_file(rtwpmgr_st *mgr, const char *in, const char *word, int *skipped) {
  // Any name not ending in .csv is read as GPX, and word then has no effect.
  int kind = RWP_FILE_ROUTES_GPX;
  if (ends(in, ".csv")) kind = csv_kind(word);
  if (!kind) return RC_BAD_ARGUMENT;
  rwp_load_info_st info;
  int rc = RWPMgrLoadFileInfo(mgr, in, kind, &info);
  // Not reached for an unknown kind, so the caller sets its count beforehand.
  if (skipped) *skipped = info.skipped;
  if (rc == RC_MALFORMED && info.what[0]) fprintf(stderr, "nv-gpx: %s: line %d: %s; nothing imported\n", in, info.line, info.what);
  // Negative for a failure; otherwise the mask of what was imported, so callers test for below
  // zero and not for nonzero.
  return rc;
}

// A route file with its track file beside it (OUT.dat.tracks), or the program's own track file
// ("zqtracks.dat", its ".bak"): a file that is no route file is read as a track file.
static int load_dat(rtwpmgr_st *mgr, const char *in) {
  int rc = RWPMgrLoad(mgr, in);
  if (rc == RC_MALFORMED) {
    // Clears whatever the failed route load left behind and starts with empty tables before trying
    // the file as tracks.
    RWPMgrFreeRouteData(mgr);
    if (RWPMgrInitRouteData(mgr) != 0) return RC_NO_MEMORY;
    int tracks = RWPMgrLoadTracks(mgr, in);
    // If it is no track file either, the first error is reported, not the one from the second
    // attempt.
    return tracks == 0 ? 0 : rc;
  }
  if (rc != 0) return rc;
  std::string t = tracks_path(in);
  rc = RWPMgrLoadTracks(mgr, t.c_str());
  // A route file without a track file beside it is normal; other track errors still fail the load.
  return rc == RC_NOT_FOUND ? 0 : rc;
}

static void json_str(const char *s) {
  putchar('"');
  // Null prints as an empty string.
  for (const unsigned char *p = (const unsigned char *)(s ? s : ""); *p; p++) {
    if (*p == '"' || *p == '\\')
      printf("\\%c", *p);
    else if (*p < 0x20)
      printf("\\u%04x", *p);
    else
      putchar(*p);
  }
  putchar('"');
}

static void dump(rtwpmgr_st *mgr) {
  for (int i = 0; i < mgr->nwpts; i++) {
    wpoint_st *w = mgr->wpts[i];
    // Slots can be empty, in the route and track tables too.
    if (!w) continue;
    printf("{\"type\":\"waypoint\",\"slot\":%d,\"name\":", w->slot);
    json_str(w->name);
    printf(",\"lat\":%.7f,\"lon\":%.7f,\"sym\":", w->lat, w->lon);
    // An icon without a name is written as "dot".
    json_str(WptIconId2Name(w->icon) ? WptIconId2Name(w->icon) : "dot");
    if (w->desc) {
      printf(",\"desc\":");
      json_str(w->desc);
    }
    printf("}\n");
  }
  for (int i = 1; i < mgr->nroutes; i++) {
    route_st *r = mgr->routes[i];
    // Slots 1 to 4 are left out while empty, whereas a higher slot is printed even with no points.
    // Slot 0 is never listed.
    if (!r || (i <= 4 && r->count == 0)) continue;
    printf("{\"type\":\"route\",\"slot\":%d,\"name\":", r->number);
    json_str(r->name);
    printf(",\"points\":%d,\"nodes\":%d,\"distance\":%.3f,\"legs\":[", r->count, GRouteGetNumPoints(r), r->distance);
    // A leg is printed from its starting point, so three points give legs 0 and 1, and the last
    // point's position does not appear.
    for (int k = 0; k + 1 < r->count; k++) {
      rtpoint_st *p = r->points[k];
      printf("%s{\"from\":%d,\"lat\":%.7f,\"lon\":%.7f,\"course\":%.6f,\"distance\":%.3f,\"gc\":%d}", k ? "," : "", k,
             p->lat, p->lon, p->course, p->dist, (p->kind & RTP_GCLEG) ? 1 : 0);
    }
    printf("]}\n");
  }
  for (int i = 0; i < mgr->ntracks; i++) {
    track_st *t = mgr->tracks[i];
    if (!t || GTrackGetNumPoints(t) == 0) continue;
    printf("{\"type\":\"track\",\"index\":%d,\"name\":", i);
    json_str(t->name);
    printf(",\"points\":%d,\"distance\":%.3f,\"first\":%lld,\"last\":%lld}\n", GTrackGetNumPoints(t), t->distance,
           (long long)t->first_time, (long long)t->last_time);
  }
}

// One GPX file with every waypoint, every route with points and every track with points.
static int export_gpx(rtwpmgr_st *mgr, const char *out) {
  // Written under a temporary name and renamed only when complete, so a failed export leaves an
  // existing output file as it was.
  std::string tmp = std::string(out) + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return RC_FILE;
  int rc = auxGPXWriteHeader(f);
  wtag_st *all = GWTagFind(mgr, "[All]");
  if (all && all->members && rc == 0) rc = GWTagSaveGPX(all, f);
  // The loops stop at the first error, and rc carries it to the end.
  for (int i = 1; i < mgr->nroutes && rc == 0; i++) {
    route_st *r = mgr->routes[i];
    if (!r || r->count == 0) continue;
    fputc('\n', f);
    rc = GRouteSaveGPX(r, f);
  }
  for (int i = 0; i < mgr->ntracks && rc == 0; i++) {
    track_st *t = mgr->tracks[i];
    if (!t || GTrackGetNumPoints(t) == 0) continue;
    fputc('\n', f);
    rc = GTrackSaveGPX(t, f);
  }
  fputs("\n</gpx>\n", f);
  // Buffered data may fail only when flushed or closed, so both are checked, without replacing an
  // earlier error.
  if (fflush(f) != 0 || ferror(f)) rc = rc ? rc : RC_FILE;
  if (fclose(f) != 0 && rc == 0) rc = RC_FILE;
  if (rc == 0 && rename(tmp.c_str(), out) != 0) rc = RC_FILE;
  if (rc != 0) unlink(tmp.c_str());
  return rc;
}

static int export_csv(rtwpmgr_st *mgr, const char *out, int kind) {
  // Waypoints are exported through the "[All]" tag, while routes and tracks go by lists of their
  // table indexes.
  if (kind == RWP_FILE_WPTS_CSV) return RWPMgrSaveTagFile(mgr, GWTagFind(mgr, "[All]"), out, kind);
  std::vector<int> list;
  if (kind == RWP_FILE_ROUTES_CSV) {
    // Starts at 1, as the dump and the GPX export do.
    for (int i = 1; i < mgr->nroutes; i++)
      if (mgr->routes[i] && mgr->routes[i]->count > 0) list.push_back(i);
    return RWPMgrSaveRoutesFile(mgr, list.data(), (int)list.size(), out, kind);
  }
  for (int i = 0; i < mgr->ntracks; i++)
    if (mgr->tracks[i] && GTrackGetNumPoints(mgr->tracks[i]) > 0) list.push_back(i);
  return RWPMgrSaveTracksFile(mgr, list.data(), (int)list.size(), out, kind);
}

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  geomag_init();
  conf_st conf = {};
  conf.lat_limit = 75;
  conf.gc_step = 5;
  rtwpmgr_st *mgr = (rtwpmgr_st *)calloc(1, sizeof(rtwpmgr_st));
  if (!mgr || RWPMgrInit(mgr, &conf) != 0) return fail("init", RC_NO_MEMORY);
  const char *cmd = argv[1];
  int status = 0;
  if (strcmp(cmd, "import") == 0 && (argc == 4 || argc == 5)) {
    int skipped = 0;
    int rc = import_file(mgr, argv[2], argc == 5 ? argv[4] : nullptr, &skipped);
    if (rc < 0) {
      status = fail("import", rc);
    } else {
      std::string t = tracks_path(argv[3]);
      // The save calls take no path of their own, so the targets are set in the manager first.
      mgr->route_path = misc_strdup(argv[3]);
      mgr->track_path = misc_strdup(t.c_str());
      int s1 = RWPMgrSave(mgr);
      // Tracks are saved only after the routes succeeded; otherwise s2 repeats the first error.
      int s2 = s1 == 0 ? RWPMgrSaveTracks(mgr) : s1;
      if (s1 != 0 || s2 != 0) {
        status = fail("save", s1 ? s1 : s2);
      } else {
        int w, r, k;
        RWPMgrGetCounts(mgr, &w, &r, &k);
        fprintf(stderr, "nv-gpx: imported mask %d: %d waypoints, %d routes, %d tracks, %d skipped\n", rc, w, r,
                k - 1, skipped);
      }
    }
  } else if (strcmp(cmd, "export") == 0 && (argc == 4 || argc == 5)) {
    int rc = load_dat(mgr, argv[2]);
    if (rc != 0) {
      status = fail("load", rc);
    } else {
      int kind = csv_kind(argc == 5 ? argv[4] : nullptr);
      // The kind word matters only for CSV: an unknown one is refused there but ignored for GPX.
      rc = ends(argv[3], ".csv") ? (kind ? export_csv(mgr, argv[3], kind) : RC_BAD_ARGUMENT) : export_gpx(mgr, argv[3]);
      if (rc != 0) status = fail("export", rc);
    }
  } else if (strcmp(cmd, "dump") == 0 && argc == 3) {
    const char *in = argv[2];
    int rc = (ends(in, ".gpx") || ends(in, ".csv")) ? import_file(mgr, in, nullptr, nullptr) : load_dat(mgr, in);
    // An import returns a mask that may be above zero, so only negative codes count as failure.
    if (rc < 0)
      status = fail("dump", rc);
    else
      dump(mgr);
  } else {
    status = usage();
  }
  // Every command branch ends here with its status set instead of returning, so the manager is
  // released on failure too.
  RWPMgrFree(mgr);
  free(mgr);
  return status;
}
