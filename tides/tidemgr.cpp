// Tide station manager: the database probe, loading the station table, the current station with its constituents and offsets, station lookups and the label lines.
#include "tides/tidemgr.h"

#include <errno.h>
#include <initializer_list>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <tcd.h>

#include "base/gtime.h"
#include "base/log.h"
#include "base/magvar.h"
#include "base/misc.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/tz.h"
#include "base/units.h"
#include "charts/grid.h"
#include "charts/loader.h"
#include "charts/view.h"

// Connects the tide database library to the rest of the program. A load first has a forked child
// read the whole file, then opens it in this process and fills a table whose slot numbers are the
// database's record numbers, with a spatial index beside it. The table is counted by reference
// under a lock, so a reader can keep an old one while the manager moves to a new one. Loading a
// record turns one slot into the current station, with constituents and offsets, from which the
// label lines are made; lookups by position go through the index and return slot numbers.
#define TDM_LOG(level, ...) rc_log_output(level, "TIDES: " __VA_ARGS__)
#define TDM_MAX_RECORD 10000000  // record numbers beyond this are damage

// ---- The probe ----

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TDM_PROBE_LIMIT_MEMORY 0  // the sanitizers reserve vast address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TDM_PROBE_LIMIT_MEMORY 0
#endif
#endif
#ifndef TDM_PROBE_LIMIT_MEMORY
#define TDM_PROBE_LIMIT_MEMORY 1
#endif

// Lists everything of the database the program will read; returns the exit status.
static int probe_child(const char *path) {
  if (!open_tide_db((char *)path)) return 2;
  DB_HEADER_PUBLIC h = get_tide_db_header();
  // Static storage keeps the record off the child's stack.
  static TIDE_RECORD rec;
  TIDE_STATION_HEADER sh;
  int n = get_partial_tide_record(0, &sh) ? 0 : -1;
  while (n >= 0) {
    // The values fetched here are thrown away: the point is that the library decodes them in this
    // process, where an abort costs only the child.
    if (read_tide_record(n, &rec) == n) {
      get_tzfile(rec.header.tzfile);
      get_legalese(rec.legalese);
      get_level_units(rec.level_units);
      get_dir_units(rec.direction_units);
    }
    n = get_next_partial_tide_record(&sh);
  }
  for (uint32_t i = 0; i < h.constituents && i < MAX_CONSTITUENTS; i++) {
    get_speed(i);
    get_equilibriums(i);
    get_node_factors(i);
  }
  close_tide_db();
  return 0;
}

// CPU ticks the process has used and its state letter; false when it cannot be read.
static bool child_cpu(pid_t pid, unsigned long long *ticks, char *state) {
  char path[64], buf[512];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  const char *p = strrchr(buf, ')');  // the command name may hold spaces
  unsigned long long ut = 0, st = 0;
  // After the command name come the state, ten skipped fields, then user and system ticks. Skipped
  // fields are not counted by sscanf, so success is 3.
  if (!p || sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", state, &ut, &st) != 3) return false;
  *ticks = ut + st;
  return true;
}

// PROBE_DONE also covers a failed fork or wait, which is told apart by a status of -1.
enum { PROBE_DONE, PROBE_STUCK };

// One forked probe; PROBE_STUCK when the child sat blocked without using the CPU, as a child
// does that inherited a lock another thread held at the fork.
static int probe_once(const char *path, off_t size, int *status) {
  // Flushed before the fork, so that the child does not start with a copy of output still waiting
  // in the stdio buffers.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    *status = -1;
    return PROBE_DONE;
  }
  if (pid == 0) {
    // A damaged file may make the library loop or allocate without end: bounded here.
    const rlim_t cpu = 30 + (rlim_t)(size >> 20) * 10;
    // The limit grows with the file: 2.5 MiB counts as 2 whole MiB and gives 30 + 20 = 50 seconds.
    // The soft limit sends SIGXCPU, and the hard one, five seconds later, kills.
    struct rlimit rc = {cpu, cpu + 5};
    setrlimit(RLIMIT_CPU, &rc);
    // A handler or an ignored SIGALRM would be inherited through the fork and keep the alarm below
    // from ending the child.
    signal(SIGALRM, SIG_DFL);
    // The library's abort (or a fault) ends this child as it stands: no crash handler the process
    // installed (a crash report, a fuzzer's) runs for the probe.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
    // Bounds elapsed time as well, since a child that waits uses no CPU and would not meet the CPU
    // limit; 50 CPU seconds allow 200 by the clock.
    alarm((unsigned)(cpu * 4));
#if TDM_PROBE_LIMIT_MEMORY
    struct rlimit rl = {(rlim_t)4 << 30, (rlim_t)4 << 30};
    setrlimit(RLIMIT_AS, &rl);
#endif
    int null = open("/dev/null", O_WRONLY);
    // What the library prints about a damaged file is dropped instead of mixing with the program's
    // own output.
    if (null >= 0) dup2(null, 2), dup2(null, 1);
    // Straight to the kernel: no exit handlers, and no sanitizer report on the threads the child
    // only inherited the records of.
    syscall(SYS_exit_group, probe_child(path));
    // Reached only if the system call returns; the status then counts as a failed probe.
    _exit(2);
  }
  // Woken by the child's end through its descriptor; without one, by short sleeps.
  const int pfd = (int)syscall(SYS_pidfd_open, pid, 0);
  unsigned long long last = 0;
  int idle_ms = 0, step_ms = 1;
  for (;;) {
    // Does not block, because the loop must also watch whether the child makes progress.
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) {
      *status = -1;
      break;
    }
    if (pfd >= 0) {
      struct pollfd p = {pfd, POLLIN, 0};
      step_ms = 250;
      // A ready descriptor means the child has ended, so the loop goes straight back to waitpid to
      // collect it.
      if (poll(&p, 1, step_ms) > 0) continue;
    } else {
      struct timespec ts = {0, step_ms * 1000L * 1000L};
      nanosleep(&ts, nullptr);
      // The sleeps run 1, 2, 4, 8, 16 and then 32 ms, so a short probe is noticed quickly and a
      // long one is not polled hard.
      if (step_ms < 20) step_ms *= 2;
    }
    unsigned long long ticks = 0;
    char state = 0;
    if (!child_cpu(pid, &ticks, &state)) continue;
    // Only a sleeping child with no new CPU ticks counts as idle. Any other state, or a single new
    // tick, starts the count again, so slow work on a large file is not taken for a block.
    if (state == 'S' && ticks == last) {
      idle_ms += step_ms;
    } else {
      idle_ms = 0;
      last = ticks;
    }
    // With a descriptor this takes twelve idle rounds of 250 ms in a row.
    if (idle_ms >= 3000) {
      kill(pid, SIGKILL);
      // The killed child is still collected, or it would remain as a zombie; a wait broken by a
      // signal is repeated.
      while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
      }
      if (pfd >= 0) close(pfd);
      return PROBE_STUCK;
    }
  }
  if (pfd >= 0) close(pfd);
  return PROBE_DONE;
}

// Returns 0 only when a child read the whole database and exited with 0. RC_FILE means that the
// path cannot be opened or read, is no regular file or is empty; RC_MALFORMED means that the
// content, or the probe itself, failed.
int TDMProbe(const char *path) {
  if (!path) return RC_BAD_ARGUMENT;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RC_FILE;
  struct stat sb;
  char first = 0;
  const int ok = fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && read(fd, &first, 1) == 1;
  close(fd);
  if (!ok) return RC_FILE;
  // A cheap test that spares the fork for files that are plainly something else.
  if (first != '[') return RC_MALFORMED;
  int status = 0;
  // Only a blocked child is tried again, as that depends on what other threads held at the fork. A
  // crash or a bad exit is final at once.
  for (int attempt = 0; attempt < 3; attempt++) {
    if (probe_once(path, sb.st_size, &status) == PROBE_DONE) {
      // The -1 of a failed fork or wait is no real wait status, so it is excluded before the
      // macros take it apart.
      if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
      if (status != -1 && WIFSIGNALED(status))
        TDM_LOG(RC_LOG_WARNING, "the tide database %s stopped the probe with signal %d\n", path, WTERMSIG(status));
      return RC_MALFORMED;
    }
    TDM_LOG(RC_LOG_WARNING, "the probe of the tide database %s sat blocked; trying again\n", path);
  }
  return RC_MALFORMED;
}

// ---- The station table ----

static void free_station(tide_station_st *st) {
  TDFreeConstSet(&st->harm);
  TDFreeEvents(st);
  free(st->legalese);
  // Leaves flags at 0, the mark of an empty slot, and no pointer to freed memory.
  memset(st, 0, sizeof(*st));
}

static void free_table(tide_table_st *t) {
  if (!t) return;
  // Runs over the capacity, not num_stations: a station whose filling failed half way already owns
  // memory but is not counted yet. Gaps are zeroed slots.
  for (int i = 0; i < t->capacity; i++) free_station(&t->stations[i]);
  free(t->stations);
  free(t->marks);
  dbFree(&t->index);
  free(t);
}

static tide_table_st *new_table(void) {
  tide_table_st *t = (tide_table_st *)calloc(1, sizeof(tide_table_st));
  if (!t) return nullptr;
  gt_envelope_st world = {-180, -90, 180, 90};
  dbInitTop(&t->index, &world);
  // This first reference belongs to whoever made the table and passes to the manager in
  // swap_table.
  t->refs = 1;
  return t;
}

// The pointer is read and its count raised under one lock, so swap_table cannot free the table in
// between. Each table returned needs one TDMTableUnref; null means that none is loaded.
tide_table_st *TDMTableRef(tide_mgr_st *mgr) {
  if (!mgr || !mgr->lock_ready) return nullptr;
  pthread_mutex_lock(&mgr->table_lock);
  tide_table_st *t = mgr->table;
  if (t) t->refs++;
  pthread_mutex_unlock(&mgr->table_lock);
  return t;
}

int TDMTableUnref(tide_mgr_st *mgr, tide_table_st *table) {
  if (!mgr || !table || !mgr->lock_ready) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&mgr->table_lock);
  // The count changes under the lock but the freeing happens outside it: whoever brings it to 0 is
  // the last holder, and nobody else can reach the table by then.
  const int last = --table->refs == 0;
  pthread_mutex_unlock(&mgr->table_lock);
  if (last) free_table(table);
  return 0;
}

// Puts table in place of the manager's (null: none) and drops the manager's old reference.
static void swap_table(tide_mgr_st *mgr, tide_table_st *table) {
  pthread_mutex_lock(&mgr->table_lock);
  tide_table_st *old = mgr->table;
  mgr->table = table;
  // These two mirror the table for direct access and must change together with it.
  mgr->stations = table ? table->stations : nullptr;
  mgr->num_stations = table ? table->num_stations : 0;
  pthread_mutex_unlock(&mgr->table_lock);
  // Called after the unlock, because TDMTableUnref takes the same lock and would wait for itself.
  if (old) TDMTableUnref(mgr, old);
}

// ---- Manager ----

int TDMInit(tide_mgr_st *mgr, conf_st *conf, const char *default_path) {
  // Overwrites the struct without freeing anything, so it is meant for a new manager or one
  // released with TDMFree(mgr, 1). The path is copied, while conf is only pointed to and must
  // outlive the manager.
  if (!mgr) return RC_BAD_ARGUMENT;
  memset(mgr, 0, sizeof(*mgr));
  mgr->conf = conf;
  mgr->default_path = default_path ? strdup(default_path) : nullptr;
  mgr->current = -1;
  pthread_mutex_init(&mgr->table_lock, nullptr);
  mgr->lock_ready = 1;
  return 0;
}

static void free_lines(tide_mgr_st *mgr) {
  for (auto &l : mgr->lines) {
    free((char *)l.text);
    memset(&l, 0, sizeof(l));
  }
  mgr->num_lines = 0;
  mgr->line_icon = 0;
}

int TDMViewFree(tide_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  if (mgr->image) cairo_surface_destroy(mgr->image);
  free(mgr->pixels);
  const int gw = mgr->graph_width, gh = mgr->graph_height;
  // Clears every field declared from graph_width through pixels_len, so the order of members in
  // the struct matters: a field placed between them is wiped here too. The graph size is saved and
  // put back, as it outlives the picture.
  memset(&mgr->graph_width, 0, (size_t)((char *)&mgr->pixels_len + sizeof mgr->pixels_len - (char *)&mgr->graph_width));
  mgr->graph_width = gw, mgr->graph_height = gh;
  return 0;
}

// With all set to 0 the lock, path, configuration and graph size survive for another load;
// otherwise the manager is emptied for good. References from TDMTableRef must be given back before
// that, since TDMTableUnref refuses a manager without its lock.
int TDMFree(tide_mgr_st *mgr, int all) {
  if (!mgr) return RC_BAD_ARGUMENT;
  TDMViewFree(mgr);
  // Must come before swap_table, because the current station is found through the table.
  TDMClearCurrent(mgr);
  if (mgr->flags & TDM_OPEN) close_tide_db();
  if (mgr->lock_ready) swap_table(mgr, nullptr);
  free_lines(mgr);
  char *path = mgr->default_path;
  conf_st *conf = mgr->conf;
  const int gw = mgr->graph_width, gh = mgr->graph_height;
  if (all) {
    free(path);
    if (mgr->lock_ready) pthread_mutex_destroy(&mgr->table_lock);
    memset(mgr, 0, sizeof(*mgr));
    mgr->current = -1;
    return 0;
  }
  mgr->flags = 0;
  mgr->current = -1;
  mgr->default_path = path;
  mgr->conf = conf;
  mgr->graph_width = gw, mgr->graph_height = gh;
  return 0;
}

// Makes slot number record exist. A capacity of 100 grows to 200 for record 100, but to 510 for
// record 500, where one step of 100 is not enough. The slots may move, so no station pointer may
// be kept across a call.
static int grow_table(tide_table_st *t, int record) {
  if (record < t->capacity) return 0;
  int cap = t->capacity + 100;
  if (cap <= record) cap = record + 10;
  tide_station_st *s = (tide_station_st *)realloc(t->stations, (size_t)cap * sizeof(*s));
  if (!s) return RC_NO_MEMORY;
  memset(s + t->capacity, 0, (size_t)(cap - t->capacity) * sizeof(*s));
  // Stored at once, since the old block is gone after realloc. If the marks then fail to grow, the
  // capacity stays at the old value, which both arrays still cover.
  t->stations = s;
  tide_mark_st *m = (tide_mark_st *)realloc(t->marks, (size_t)cap * sizeof(*m));
  if (!m) return RC_NO_MEMORY;
  memset(m + t->capacity, 0, (size_t)(cap - t->capacity) * sizeof(*m));
  t->marks = m;
  t->capacity = cap;
  return 0;
}

static int usable_text(const char *s) { return s && *s && strcmp(s, "Unknown"); }

static int fill_station(tide_table_st *t, int n, const TIDE_RECORD *rec) {
  tide_station_st *st = &t->stations[n];
  memset(st, 0, sizeof(*st));
  // Marks the station as having no computed events yet.
  st->first_event_time = st->last_event_time = TD_TIME_NONE;
  st->lon = rec->header.longitude;
  st->lat = rec->header.latitude;
  st->lon_rad = st->lon * M_PI / 180.0;
  const double sp = sin(st->lat * M_PI / 180.0);
  // Mercator y in radians, for example 0.881 at latitude 45. The formula has no finite value at
  // the poles, where 0 is stored instead.
  st->merc_y = fabs(sp) < 1 ? 0.5 * log((1 + sp) / (1 - sp)) : 0;
  snprintf(st->name, sizeof st->name, "%s", rec->header.name);
  // The slot number and the record number are the same, so records that were skipped leave empty
  // slots.
  st->index = st->record = n;
  st->zone_offset = auxTDHHMM2Sec(rec->zone_offset);
  st->tz_id = -1;
  const char *tz = get_tzfile(rec->header.tzfile);
  if (usable_text(tz)) {
    snprintf(st->tz_name, sizeof st->tz_name, "%s", tz);
    const int id = tz_find(tz);  // the whole name: a cut one finds no zone
    st->tz_id = id >= 0 ? id : -1;
  } else {
    // Without a zone name the label comes from the offset: -18000 seconds gives "GMT-5", and a
    // missing or zero offset gives "GMT".
    const int h = st->zone_offset == TD_OFFSET_NONE ? 0 : st->zone_offset / 3600;
    if (h) snprintf(st->tz_name, sizeof st->tz_name, "GMT%+d", h);
    else snprintf(st->tz_name, sizeof st->tz_name, "GMT");
  }
  const char *leg = get_legalese(rec->legalese);
  st->legalese = strdup(leg ? leg : "");
  if (!st->legalese) return RC_NO_MEMORY;
  // A subordinate station counts as interpolated until TDMLoadRecord has seen its offsets and may
  // find that one plain shift is enough.
  st->flags = rec->header.record_type == 1 ? TD_ST_REFERENCE : TD_ST_SUBORDINATE | TD_ST_INTERPOLATED;
  st->units = auxTDGetUnits(get_level_units(rec->level_units));
  if (st->units == 1 || st->units == 2) st->flags |= TD_ST_TIDE;
  if (st->units == 3 || st->units == 4) st->flags |= TD_ST_CURRENT;
  if (st->flags & TD_ST_CURRENT) {
    const char *du = get_dir_units(rec->direction_units);
    double v = 0;
    if (!(du && strcasestr(du, "true"))) {
      if (geomag_calc(&v, st->lat, st->lon)) v = 0;
    }
    double e = rec->min_direction - v, f = rec->max_direction - v;
    // Brings the direction into 0 up to 360: -10 becomes 350 and 370 becomes 10.
    st->ebb_dir = e - 360.0 * floor(e / 360.0);
    st->flood_dir = f - 360.0 * floor(f / 360.0);
  }
  auxTDOfftInit(&st->simple);
  // A compact copy in the same slot. It keeps the flags as they are at this moment; later changes
  // in TDMLoadRecord do not reach it.
  t->marks[n] = {st->flags, st->lon, st->lat, st->lon_rad, st->merc_y, st->ebb_dir, st->flood_dir};
  db_item_st item = {};
  // The index holds the slot number, not a pointer, since grow_table may move the stations.
  item.key = (uint64_t)n;
  gt_xy_st pt = {st->lon, st->lat};
  const int rc = dbAddXY(&t->index, &pt, &item, 10);
  // Only a lack of memory stops the load. After any other failure the station still counts and can
  // be reached by its number.
  if (rc == RC_NO_MEMORY) return rc;
  // One past the slot just filled, so gaps are included: records 0, 1 and 5 give 6.
  t->num_stations = n + 1;
  return 0;
}

static int load_path(tide_mgr_st *mgr, const char *path) {
  // Has to come before open_tide_db, so that a file which makes the library abort does so in the
  // child and not here.
  int rc = TDMProbe(path);
  if (rc) return rc;
  if (!open_tide_db((char *)path)) return RC_MALFORMED;
  mgr->flags |= TDM_OPEN;
  const DB_HEADER_PUBLIC h = get_tide_db_header();
  // The years and constituents are later cast to int and passed to TDSetupConst, so they are
  // bounded before anything uses them.
  if (h.number_of_years < 1 || h.number_of_years > 10000 || h.start_year < -10000 || h.start_year > 10000 ||
      h.constituents > MAX_CONSTITUENTS || h.number_of_records > TDM_MAX_RECORD) {
    TDM_LOG(RC_LOG_WARNING, "the tide database %s has a header out of range\n", path);
    close_tide_db();
    mgr->flags &= ~TDM_OPEN;
    return RC_MALFORMED;
  }
  tide_table_st *t = new_table();
  if (!t) return RC_NO_MEMORY;
  TIDE_RECORD *rec = (TIDE_RECORD *)malloc(sizeof(TIDE_RECORD));
  if (!rec) {
    free_table(t);
    // The database stays open here with TDM_OPEN set, which lets a later TDMFree or TDMLoad close
    // it.
    return RC_NO_MEMORY;
  }
  TIDE_STATION_HEADER sh;
  int skipped = 0;
  rc = 0;
  for (int n = get_partial_tide_record(0, &sh) ? 0 : -1; n >= 0; n = get_next_partial_tide_record(&sh)) {
    if (read_tide_record(n, rec) != n || n > TDM_MAX_RECORD) continue;
    const double lat = rec->header.latitude, lon = rec->header.longitude;
    // A position of exactly 0, 0 is taken as no position and left out without being counted as
    // damage.
    if (lat == 0 && lon == 0) continue;
    if (!isfinite(lat) || !isfinite(lon) || fabs(lat) > 90 || fabs(lon) > 180 ||
        (rec->header.record_type != 1 && rec->header.record_type != 2)) {
      skipped++;
      continue;
    }
    if ((rc = grow_table(t, n)) != 0) break;
    if ((rc = fill_station(t, n, rec)) != 0) break;
  }
  free(rec);
  if (skipped) TDM_LOG(RC_LOG_WARNING, "%d records of %s are out of range and skipped\n", skipped, path);
  // Done even when the loop stopped on an error: the stations read so far become usable while rc
  // still reports the failure.
  swap_table(mgr, t);
  return rc;
}

// Returns the result for the preferred path, even when the built-in database was loaded in its
// place. A caller learns of that from TDM_FALLBACK, not from a return value of 0.
int TDMLoad(tide_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  const char *user = mgr->conf && mgr->conf->tide_db_path && *mgr->conf->tide_db_path ? mgr->conf->tide_db_path : nullptr;
  const char *path = user ? user : mgr->default_path;
  if (!path) return RC_NOT_FOUND;
  if (mgr->flags & TDM_OPEN) TDMFree(mgr, 0);
  mgr->current = -1;
  mgr->flags &= ~TDM_FALLBACK;
  int rc = load_path(mgr, path);
  // Running out of memory is no reason to change the database, and the same path is not tried
  // twice.
  if ((rc == RC_MALFORMED || rc == RC_FILE) && user && mgr->default_path && strcmp(user, mgr->default_path)) {
    TDM_LOG(RC_LOG_ERROR, "the tide database %s cannot be used (%d); the built-in database is loaded\n", user, rc);
    if (mgr->flags & TDM_OPEN) TDMFree(mgr, 0);
    if (load_path(mgr, mgr->default_path) == 0) mgr->flags |= TDM_FALLBACK;
  }
  return rc;
}

int TDMGetNumStations(tide_mgr_st *mgr) { return mgr ? mgr->num_stations : RC_BAD_ARGUMENT; }

// May return an empty slot, recognizable by flags of 0. The pointer holds only as long as the
// table does.
tide_station_st *TDMGetStation(tide_mgr_st *mgr, int index) {
  if (!mgr || !mgr->stations || index < 0 || index >= mgr->num_stations) return nullptr;
  return &mgr->stations[index];
}

tide_station_st *TDMGetCurrent(tide_mgr_st *mgr) {
  if (!mgr || mgr->current < 0) return nullptr;
  return TDMGetStation(mgr, mgr->current);
}

int TDFreeConst(tide_station_st *st) {
  if (!st) return RC_BAD_ARGUMENT;
  TDFreeConstSet(&st->harm);
  st->flags &= ~TD_ST_LOADED;
  return 0;
}

int TDFree(tide_station_st *st) {
  if (!st) return RC_BAD_ARGUMENT;
  free_station(st);
  return 0;
}

// Releases the constituents and events but leaves the station's place, name and flags in the
// table, so it can be loaded again.
int TDMClearCurrent(tide_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  tide_station_st *st = TDMGetCurrent(mgr);
  if (st) {
    TDFreeConst(st);
    TDFreeEvents(st);
  }
  mgr->current = -1;
  return 0;
}

// Accepts the "none" value as well, so callers that need a real offset test for that separately.
static int offset_ok(int32_t hhmm) { return hhmm == TD_HHMM_NONE || (hhmm > -10000 && hhmm < 10000); }

int TDMLoadRecord(tide_mgr_st *mgr, int index) {
  if (!mgr || index < 0 || index >= mgr->num_stations) return RC_BAD_ARGUMENT;
  // The current station is not read again; call TDMClearCurrent first to force that.
  if (index == mgr->current) return 0;
  tide_station_st *st = &mgr->stations[index];
  if (!st->flags) return RC_NOT_FOUND;
  // The previous station is released before the new one is read, so a failure below leaves no
  // station current.
  TDMClearCurrent(mgr);
  const DB_HEADER_PUBLIC h = get_tide_db_header();
  TIDE_RECORD *rec = (TIDE_RECORD *)malloc(sizeof(TIDE_RECORD)), *ref = nullptr;
  if (!rec) return RC_NO_MEMORY;
  int rc = 0;
  // Whose constituents to use: the record's own for a reference station, replaced below by those
  // of its reference for a subordinate one.
  const TIDE_RECORD *cons = rec;
  if (read_tide_record(st->record, rec) != st->record) {
    rc = RC_NOT_FOUND;
    goto done;
  }
  // The slot may hold converted offsets from an earlier load, and the time shift below is
  // subtracted from what is there.
  auxTDOfftInit(&st->simple);
  auxTDOfftInit(&st->low);
  auxTDOfftInit(&st->high);
  st->min_time_offset = st->max_time_offset = 0;
  st->flood_begins = st->ebb_begins = 0;
  if (!offset_ok(rec->zone_offset)) {
    rc = RC_MALFORMED;
    goto done;
  }
  if (st->flags & TD_ST_REFERENCE) {
    st->harm.units = st->simple.units = st->units;
    // Subtracting a zone of -18000 seconds moves the time offset up by 18000.
    st->simple.time -= st->zone_offset == TD_OFFSET_NONE ? 0 : st->zone_offset;
  } else {
    const int rn = rec->header.reference_station;
    // The number comes from the file: it must name an existing record other than this one.
    if (rn < 0 || (uint32_t)rn >= h.number_of_records || rn == st->record) {
      rc = RC_MALFORMED;
      goto done;
    }
    ref = (TIDE_RECORD *)malloc(sizeof(TIDE_RECORD));
    if (!ref) {
      rc = RC_NO_MEMORY;
      goto done;
    }
    if (read_tide_record(rn, ref) != rn) {
      rc = RC_NOT_FOUND;
      goto done;
    }
    // The reference must itself be a reference station, so there are no chains to follow.
    if (ref->header.record_type != 1 || !offset_ok(ref->zone_offset)) {
      rc = RC_MALFORMED;
      goto done;
    }
    cons = ref;
    st->ref_units = auxTDGetUnits(get_level_units(ref->level_units));
    const int hu = st->ref_units;
    st->simple.units = st->units;
    st->zone_offset = auxTDHHMM2Sec(rec->zone_offset);
    st->ref_zone_offset = auxTDHHMM2Sec(ref->zone_offset);
    // The times of flood and ebb may be absent, but the high and low offsets and the reference's
    // zone are needed for the arithmetic below.
    if (!offset_ok(rec->flood_begins) || !offset_ok(rec->ebb_begins) || !offset_ok(rec->min_time_add) ||
        !offset_ok(rec->max_time_add) || rec->min_time_add == TD_HHMM_NONE || rec->max_time_add == TD_HHMM_NONE ||
        !isfinite(rec->min_level_add) || !isfinite(rec->max_level_add) || !isfinite(rec->min_level_multiply) ||
        !isfinite(rec->max_level_multiply) || st->ref_zone_offset == TD_OFFSET_NONE) {
      rc = RC_MALFORMED;
      goto done;
    }
    st->flood_begins = auxTDHHMM2Sec(rec->flood_begins);
    st->ebb_begins = auxTDHHMM2Sec(rec->ebb_begins);
    st->low.time = auxTDHHMM2Sec(rec->min_time_add);
    st->low.level_add = rec->min_level_add;
    // A multiplier of 0 stands for "not given"; used as it is, it would flatten every level to the
    // added constant.
    st->low.level_multiply = rec->min_level_multiply == 0 ? 1.0 : rec->min_level_multiply;
    st->high.time = auxTDHHMM2Sec(rec->max_time_add);
    st->high.level_add = rec->max_level_add;
    st->high.level_multiply = rec->max_level_multiply == 0 ? 1.0 : rec->max_level_multiply;
    st->low.units = st->high.units = st->units;
    int simple = 0;
    if (st->flags & TD_ST_TIDE) {
      const tide_offset_st &hi = st->high, &lo = st->low;
      // One shift serves the whole curve when highs and lows move alike: both 1800 seconds later
      // and 0.2 higher, with multipliers of 1. If flood or ebb times are given too, they must
      // equal that shift and the added level must be 0.
      simple = hi.level_multiply == 1.0 && lo.level_multiply == 1.0 && hi.time == lo.time &&
               hi.level_add == lo.level_add &&
               (st->flood_begins == TD_OFFSET_NONE || (st->flood_begins == hi.time && hi.level_add == 0)) &&
               (st->ebb_begins == TD_OFFSET_NONE || (st->ebb_begins == hi.time && hi.level_add == 0));
    }
    if (simple) {
      st->simple = st->high;
      st->flags &= ~TD_ST_INTERPOLATED;
      // The constituents are in the reference station's units, so the offsets have to be converted
      // to match them.
      if (st->units != hu) auxTDSetOfftUnits(&st->simple, hu);
    } else {
      st->flags |= TD_ST_INTERPOLATED;
      if (st->units != hu && st->units >= 1 && st->units <= 4) {
        auxTDSetOfftUnits(&st->low, hu);
        auxTDSetOfftUnits(&st->high, hu);
      }
      // The smallest and largest shift an event can get. Offsets of 600 for low and 1800 for high
      // give 600 to 1800; for a current whose flood begins at 2400 the range widens to 600 to
      // 2400.
      st->min_time_offset = st->low.time < st->high.time ? st->low.time : st->high.time;
      st->max_time_offset = st->low.time < st->high.time ? st->high.time : st->low.time;
      if (st->flags & TD_ST_CURRENT) {
        for (int32_t o : {st->flood_begins, st->ebb_begins}) {
          if (o == TD_OFFSET_NONE) continue;
          if (o < st->min_time_offset) st->min_time_offset = o;
          if (o > st->max_time_offset) st->max_time_offset = o;
        }
      }
    }
    // Has to follow the branches above, since the simple case overwrites the whole offset with the
    // one for high water.
    st->simple.time -= st->ref_zone_offset;
    st->harm.units = hu;
  }
  {
    // The inner block keeps this variable out of the scope of the label: C++ does not let a goto
    // jump past an initialization into its scope.
    const int units = st->harm.units;
    if (!isfinite(cons->datum_offset)) {
      rc = RC_MALFORMED;
      goto done;
    }
    rc = TDSetupConst(&st->harm, h.start_year, (int)h.number_of_years, (int)h.constituents, cons->amplitude,
                      cons->epoch, cons->datum_offset, &st->simple, units);
  }
done:
  free(rec);
  free(ref);
  if (rc) {
    // Drops constituents that may be half set up. The current index was already cleared, so the
    // manager is left without a current station.
    TDFreeConstSet(&st->harm);
    if (rc == RC_MALFORMED) TDM_LOG(RC_LOG_WARNING, "station %d \"%s\" has values out of range\n", index, st->name);
    return rc;
  }
  st->first_event_time = st->last_event_time = TD_TIME_NONE;
  st->flags |= TD_ST_LOADED;
  // Set last, so an index here means a fully loaded station.
  mgr->current = index;
  return 0;
}

static int64_t now_of(const tide_mgr_st *mgr) { return mgr->now_override ? mgr->now_override : (int64_t)time(nullptr); }

// Expects v in metres for a tide and in knots otherwise. The returned label is static text and
// must not be freed.
const char *TDMUserValue(const tide_mgr_st *mgr, const tide_station_st *st, double v, double *out) {
  const conf_st *c = mgr->conf;
  *out = v;
  if (st->flags & TD_ST_TIDE) {
    // A failed conversion hands back the value as it came in.
    if (DepthConvert(out, c->depth_unit, 1, v)) *out = v;
    return c->depth_unit == 1 ? "m" : c->depth_unit == 2 ? "ft" : "";
  }
  if (SpeedConvert(out, c->speed_unit, 3, v)) *out = v;
  static const char *const names[5] = {"", "kmh", "mph", "kts", "m/sec"};
  return c->speed_unit >= 1 && c->speed_unit <= 4 ? names[c->speed_unit] : "";
}

static int event_line(tide_mgr_st *mgr, tide_station_st *st, tide_event_st *ev, int k) {
  double v = 0, m = 0;
  const int to = (st->flags & TD_ST_TIDE) ? TD_UNITS_METRES : TD_UNITS_KNOTS;
  // If the level cannot be converted from the constituents' units, the event's own display value
  // stands in.
  if (auxTDUnitConvert(st->harm.units, &m, to, ev->level)) m = ev->display_level;
  const char *u = TDMUserValue(mgr, st, m, &v);
  if ((st->flags & TD_ST_TIDE) && k == 1) mgr->line_icon = ev->type == TD_EV_HIGH ? 157 : ev->type == TD_EV_LOW ? 158 : 0;
  char tbuf[48];
  Time2String(tbuf, sizeof tbuf, 3, (time_t)ev->time, mgr->conf->tide_time_zone, st->tz_id, mgr->conf->clock_unit, 0);
  // Values from 10 up lose their decimal to keep the line short: 9.4 stays 9.4 and 12.3 becomes
  // 12.
  mgr->lines[k].text = misc_msprintf(v < 10 ? "Next %s %s (%.1f%s)" : "Next %s %s (%.0f%s)", auxTDEventType2Str(ev), tbuf, v, u);
  mgr->lines[k].size_delta = 1;
  return mgr->lines[k].text ? 0 : RC_NO_MEMORY;
}

int auxTDMSetTxLines(tide_mgr_st *mgr) {
  if (!mgr || !mgr->conf) return RC_BAD_ARGUMENT;
  free_lines(mgr);
  tide_station_st *st = TDMGetCurrent(mgr);
  if (!st) return RC_NOT_FOUND;
  const int64_t now = now_of(mgr);
  double v;
  const char *u = TDMUserValue(mgr, st, TDGetTideLevel(st, now), &v);
  mgr->lines[0].text = misc_msprintf(v < 10 ? "%s now: %.1f%s" : "%s now: %.0f%s",
                                     (st->flags & TD_ST_TIDE) ? "Tide" : "Current", v, u);
  mgr->lines[0].size_delta = 1;
  if (!(st->flags & TD_ST_INTERPOLATED)) TDGetTideEvents(st, now, now + 86400);
  tide_event_st *e1 = auxTDGetNextTSEvent(st, now, TD_FILTER_REFERENCE);
  // The count of lines is still 0 on this way out, so an incomplete set is not announced; its
  // texts remain owned by the manager until free_lines.
  if (!e1 || event_line(mgr, st, e1, 1)) return RC_BAD_ARGUMENT;
  tide_event_st *e2 = auxTDGetNextEvent(st, e1, TD_FILTER_REFERENCE);
  if (!e2 || event_line(mgr, st, e2, 2)) return RC_BAD_ARGUMENT;
  mgr->num_lines = 3;
  return 0;
}

int TDMActivateId(tide_mgr_st *mgr, int index) {
  if (!mgr || !mgr->conf) return RC_BAD_ARGUMENT;
  if (index == mgr->current && index >= 0) return 0;
  const int rc = TDMLoadRecord(mgr, index);
  if (rc) return rc;
  // The result is ignored on purpose of the return value: a station without label lines is still
  // active.
  auxTDMSetTxLines(mgr);
  return 0;
}

// ---- Lookups ----

static int station_counts(const tide_mgr_st *mgr, const tide_station_st *st, int scale) {
  const double limit = mgr->conf && mgr->conf->lat_limit > 0 ? mgr->conf->lat_limit : 85;
  if (!st->flags || (st->lon == 0 && st->lat == 0)) return 0;
  if (st->lon < -180 || st->lon > 180 || fabs(st->lat) > limit) return 0;
  if (scale >= 400000 && !(st->flags & TD_ST_REFERENCE)) return 0;
  return 1;
}

// Position, radius and distances are in radians on the Mercator plane, the same as lon_rad and
// merc_y of a station.
struct find_xy_ctx {
  tide_mgr_st *mgr;
  double x, y, radius, best;
  int found, scale;
};

static int auxTDMStationFindXY(db_item_st *item, void *user) {
  find_xy_ctx *c = (find_xy_ctx *)user;
  const int i = (int)item->key;
  if (i < 0 || i >= c->mgr->num_stations) return 0;
  const tide_station_st *st = &c->mgr->stations[i];
  if (!station_counts(c->mgr, st, c->scale)) return 0;
  const double d = DistanceP2P(c->x, c->y, st->lon_rad, st->merc_y);
  // Keeps the nearest hit within the radius; of two at equal distance the later one wins.
  if (d <= c->radius && d <= c->best) c->best = d, c->found = i;
  // Returning 0 on every path lets the search visit the remaining candidates.
  return 0;
}

int TDMStationFindXY(view_st *view, tide_mgr_st *mgr, int x, int y) {
  if (!view || !mgr || !mgr->table || !view->loader || !view->loader->grid) return -1;
  const grid_st *grid = view->loader->grid;
  const double limit = mgr->conf && mgr->conf->lat_limit > 0 ? mgr->conf->lat_limit : 85;
  double lon, lat;
  if (viewGetLL(view, x, y, &lon, &lat, 0) || lon < -180 || lon > 180 || fabs(lat) > limit) return -1;
  const int r = mgr->conf && mgr->conf->touch_1 > 0 ? mgr->conf->touch_1 : 10;
  gt_envelope_st box = {0, 0, 0, 0};
  // The four corners of a square of 2r pixels around the point are turned into degrees one by one
  // and merged, so the box also covers a turned view.
  for (int dx = -1; dx <= 1; dx += 2)
    for (int dy = -1; dy <= 1; dy += 2) {
      double a, b;
      if (viewGetLL(view, x + dx * r, y + dy * r, &a, &b, 0) == 0) {
        // An all-zero box means that no corner has been taken yet; the first one must replace it,
        // or the box would stretch to 0, 0.
        if (box.minx == 0 && box.maxx == 0 && box.miny == 0 && box.maxy == 0) box = {a, b, a, b};
        EnvelopeMergePoint(&box, a, b);
      }
    }
  // Written this way round, the test also refuses a value that is not a number.
  if (!(grid->px_per_rad > 0)) return -1;
  const double sp = sin(lat * M_PI / 180.0);
  // The pixel radius becomes radians: 20 pixels at 1000 pixels per radian give 0.02.
  find_xy_ctx c = {mgr, lon * M_PI / 180.0, 0.5 * log((1 + sp) / (1 - sp)), r / grid->px_per_rad, 1000000.0, -1,
                   grid->scale};
  dbFindEnvelope(&mgr->table->index, &box, auxTDMStationFindXY, &c);
  return c.found;
}

int TDMActivateXY(view_st *view, tide_mgr_st *mgr, int x, int y) {
  if (!view || !mgr) return RC_BAD_ARGUMENT;
  if (mgr->conf && (mgr->conf->chart_flags & CONF_CF_HIDE_TIDES)) return RC_NOT_FOUND;
  const int i = TDMStationFindXY(view, mgr, x, y);
  if (i < 0) return RC_NOT_FOUND;
  int rc = 0;
  // Choosing the current station again deselects it; the call below then only clears the label
  // lines.
  if (i == mgr->current) TDMClearCurrent(mgr);
  else rc = TDMLoadRecord(mgr, i);
  auxTDMSetTxLines(mgr);
  return rc;
}

struct find_ctx {
  tide_mgr_st *mgr;
  double lon, lat, radius;
  int *list;
  int count, cap, failed;
};

static int find_cb(db_item_st *item, void *user) {
  find_ctx *c = (find_ctx *)user;
  const int i = (int)item->key;
  if (i < 0 || i >= c->mgr->num_stations) return 0;
  const tide_station_st *st = &c->mgr->stations[i];
  if (!st->flags || (st->lon == 0 && st->lat == 0)) return 0;
  double dist = 0;
  // The index search delivers everything in a box, so the true distance is checked here.
  if (LL2Rline(nullptr, &dist, nullptr, nullptr, c->lon, c->lat, st->lon, st->lat) || dist > c->radius) return 0;
  if (c->count == c->cap) {
    int *g = (int *)realloc(c->list, (size_t)(c->cap + 100) * sizeof(int));
    if (!g) {
      // The caller reads this flag, not the result of the search, to learn that memory ran out.
      c->failed = 1;
      return RC_NO_MEMORY;
    }
    c->list = g;
    c->cap += 100;
  }
  c->list[c->count++] = i;
  return 0;
}

// On success the caller owns the list and frees it; it is null with a count of 0 when nothing was
// found. The numbers come in the order of the search, not by distance.
int TDMFindStations(tide_mgr_st *mgr, int **list, int *count, double lon, double lat, double radius) {
  if (!mgr || !list || !count) return RC_BAD_ARGUMENT;
  *list = nullptr;
  *count = 0;
  if (!mgr->table) return 0;
  gt_envelope_st b1, b2;
  if (Dist2Envelope(&b1, &b2, lon, lat, radius)) return RC_BAD_ARGUMENT;
  find_ctx c = {mgr, lon, lat, radius, nullptr, 0, 0, 0};
  dbFindEnvelope(&mgr->table->index, &b1, find_cb, &c);
  // An all-zero second box means that the first one covers the whole circle.
  if (!c.failed && !(b2.minx == 0 && b2.miny == 0 && b2.maxx == 0 && b2.maxy == 0))
    dbFindEnvelope(&mgr->table->index, &b2, find_cb, &c);
  if (c.failed) {
    free(c.list);
    return RC_NO_MEMORY;
  }
  *list = c.list;
  *count = c.count;
  return 0;
}
