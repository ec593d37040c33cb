// Chart-side AIS target table.
#include "ship/aistable.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>

#include "base/bv.h"
#include "base/conf.h"
#include "base/cpa.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "charts/grid.h"
#include "charts/view.h"
#include "gps/shipcom.h"
#include "ship/shiploop.h"

// Keeps the chart's copy of the AIS targets, each linked into a hash bucket, a full list and,
// while it has unprocessed data, a changed list. commAisRead fills targets from a stream and
// queues them as changed; commAisCheckMods empties that queue, projects positions to grid pixels
// and asks for a redraw when a visible change lies near the view. Its tick also dates updates,
// which commAisCleanup uses to age targets out. aisGetShips copies the table into an array with
// range and CPA results kept between calls. The table's mutex guards this state, and commAisInit
// must come before everything else.
static void int_link(ais_ship_st **head, ais_ship_st *t, ais_ship_link_st ais_ship_st::*m) {
  ais_ship_link_st &l = t->*m;
  l.next = *head;
  if (*head) ((*head)->*m).prev = &l.next;
  l.prev = head;
  *head = t;
}

// prev holds the address of whichever pointer leads to this node, the list head or the former
// node's next, so removal needs neither the head nor a search. A null prev means not linked, which
// makes a second call harmless.
static void int_unlink(ais_ship_st *t, ais_ship_link_st ais_ship_st::*m) {
  ais_ship_link_st &l = t->*m;
  if (!l.prev) return;
  *l.prev = l.next;
  if (l.next) (l.next->*m).prev = l.prev;
  l.next = nullptr;
  l.prev = nullptr;
}

int commAisInit(ais_table_st *table, conf_st *settings) {
  if (!table || !settings) return RC_BAD_ARGUMENT;
  memset(table, 0, sizeof *table);
  // Null attributes give a default mutex, which the same thread may not lock twice. Functions here
  // that lock it themselves must therefore not be called with it held.
  pthread_mutex_init(&table->mutex, nullptr);
  // Only the pointer is kept, so the settings must outlive the table.
  table->settings = settings;
  return 0;
}

void commAisLock(ais_table_st *table) {
  pthread_mutex_lock(&table->mutex);
  table->locked = 1;
}

void commAisUnlock(ais_table_st *table) {
  // Cleared while the mutex is still held; after the release it could wipe out the mark of the
  // next thread to lock.
  table->locked = 0;
  pthread_mutex_unlock(&table->mutex);
}

int aisShipFree(ais_table_st *table, ais_ship_st *t) {
  if (!table || !t) return RC_BAD_ARGUMENT;
  // The two bits double as the sign that the target is on the changed list. It has to leave all
  // its lists before the memory goes, or a neighbour would keep a pointer into freed memory.
  if (t->local & (AIS_L_POS | AIS_L_STATIC)) int_unlink(t, &ais_ship_st::changed);
  S57IconRotatedReleaseCache(&t->icon);
  free(t->vector_pic);
  int_unlink(t, &ais_ship_st::index);
  int_unlink(t, &ais_ship_st::list);
  free(t);
  return 0;
}

int commAisFree(ais_table_st *table) {
  if (!table) return RC_BAD_ARGUMENT;
  commAisLock(table);
  while (table->list) aisShipFree(table, table->list);
  table->flags &= ~0x1u;
  // The mutex must be released before it is destroyed, and no other thread may still be waiting
  // for it. The table then needs commAisInit before it is used again.
  commAisUnlock(table);
  pthread_mutex_destroy(&table->mutex);
  return 0;
}

int commAisCleanup(ais_table_st *table, int all) {
  if (!table || !table->settings) return RC_BAD_ARGUMENT;
  commAisLock(table);
  ais_ship_st *t = table->list;
  while (t) {
    // Read before the target may be freed, since its links go with it.
    ais_ship_st *next = t->list.next;
    // Age is counted in table ticks: with a last update at 1000 a target stays at tick 1239 and
    // goes at 1240.
    if (all || table->tick - t->last_update >= AIS_TABLE_AGE) aisShipFree(table, t);
    t = next;
  }
  if (!table->list) table->flags &= ~0x1u;
  commAisUnlock(table);
  return 0;
}

ais_ship_st *commAisFindMMSI(ais_table_st *table, uint32_t mmsi) {
  if (!table) return nullptr;
  // MMSIs equal modulo 1024 share a bucket, as 1 and 1025 do, so the full number is compared along
  // the chain.
  for (ais_ship_st *t = table->index[mmsi % AIS_TABLE_BUCKETS]; t; t = t->index.next)
    if (t->mmsi == mmsi) return t;
  return nullptr;
}

int commAisInsertMMSI(ais_table_st *table, uint32_t mmsi, ais_ship_st *t) {
  if (!table || !t) return RC_BAD_ARGUMENT;
  // No check for a duplicate is made here; commAisRead looks the MMSI up first, under the same
  // lock.
  int_link(&table->index[mmsi % AIS_TABLE_BUCKETS], t, &ais_ship_st::index);
  int_link(&table->list, t, &ais_ship_st::list);
  return 0;
}

// A text field into a fixed buffer, cut to fit.
static int int_str(bv_st *s, char *out, uint32_t size) {
  char *heap = nullptr;
  uint32_t len = 0;
  int rc = bv_load_str(s, nullptr, &heap, &len);
  if (rc != 0) return rc;
  size_t n = heap ? strlen(heap) : 0;
  // Leaves room for the terminator: a 21-byte buffer keeps at most 20 bytes of text. A null heap
  // string becomes an empty one.
  if (n > size - 1) n = size - 1;
  if (n) memcpy(out, heap, n);
  out[n] = 0;
  free(heap);
  return 0;
}

int auxAisShipRead(ais_ship_st *t, bv_st *s) {
  double v[6];
  for (double &d : v) {
    int rc = bv_load_double(s, &d);
    if (rc) return rc;
  }
  uint32_t valid, flags;
  uint64_t when;
  int rc = bv_load_uint32(s, &valid);
  if (!rc) rc = bv_load_uint32(s, &flags);
  if (!rc) rc = bv_load_uint64(s, &when);
  if (rc) return rc;
  // Stored only once every field has been read, so a stream that fails half way leaves the
  // target's earlier values whole.
  t->lat = v[0];
  t->lon = v[1];
  t->sog = v[2];
  t->cog = v[3];
  t->heading = v[4];
  t->rot = v[5];
  t->valid = valid;
  t->flags = flags;
  t->report_time = when;
  return 0;
}

int auxAisShipReadInfo(ais_ship_st *t, bv_st *s) {
  int32_t type, status;
  float f[5];
  uint32_t valid, flags;
  uint64_t when;
  char name[21], cs[8];
  int rc = int_str(s, name, sizeof name);
  if (!rc) rc = int_str(s, cs, sizeof cs);
  if (!rc) rc = bv_load_int32(s, &type);
  if (!rc) rc = bv_load_int32(s, &status);
  for (int i = 0; i < 5 && !rc; i++) rc = bv_load_float(s, &f[i]);
  if (!rc) rc = bv_load_uint32(s, &valid);
  if (!rc) rc = bv_load_uint32(s, &flags);
  if (!rc) rc = bv_load_uint64(s, &when);
  if (rc) return rc;
  // As with positions, nothing is stored before the whole sub-record is in. Here too valid and
  // flags replace the former words outright instead of being merged into them.
  memcpy(t->name, name, sizeof name);
  memcpy(t->callsign, cs, sizeof cs);
  t->shiptype = type;
  t->status = status;
  t->to_bow = f[0];
  t->to_stern = f[1];
  t->to_port = f[2];
  t->to_starboard = f[3];
  t->draught = f[4];
  t->valid = valid;
  t->flags = flags;
  t->report_time = when;
  return 0;
}

int commAisRead(ais_table_st *table, bv_st *s) {
  if (!table || !s) return RC_BAD_ARGUMENT;
  // Held until the end record or an error, so other threads see the block as a whole. After an
  // error the targets already read stay in the table.
  commAisLock(table);
  int rc = 0;
  for (;;) {
    int32_t kind;
    uint32_t mmsi;
    if ((rc = bv_load_int32(s, &kind)) != 0 || kind == 3) break;
    if ((rc = bv_load_uint32(s, &mmsi)) != 0) break;
    ais_ship_st *t = commAisFindMMSI(table, mmsi);
    if (!t) {
      t = (ais_ship_st *)calloc(1, sizeof *t);
      if (!t) {
        rc = RC_NO_MEMORY;
        break;
      }
      t->mmsi = mmsi;
      // Outside the ranges tested by int_pos_ok and aisGetShips, so these coordinates cannot pass
      // for a position.
      t->lon = t->lat = -1000.0;
      t->last_px = t->last_py = NAN;  // never drawn: the first position is always a visible change
      commAisInsertMMSI(table, mmsi, t);
      t->country = mmsi2ISO(mmsi);
    }
    table->flags |= 0x1;
    // Other kinds are taken to have nothing after the MMSI: the target exists, but is neither
    // queued as changed nor given a new update tick.
    if (kind != 1 && kind != 2) continue;
    rc = kind == 2 ? auxAisShipReadInfo(t, s) : auxAisShipRead(t, s);
    if (rc) break;
    // Linked only when neither bit is set yet. Linking a queued target again would overwrite its
    // links and break the list, so the bits must be set after this test.
    if (!(t->local & (AIS_L_POS | AIS_L_STATIC))) int_link(&table->changed, t, &ais_ship_st::changed);
    t->local |= kind == 2 ? AIS_L_STATIC : AIS_L_POS;
    t->last_update = table->tick;
  }
  commAisUnlock(table);
  return rc;
}

int aisClearLabels(ais_table_st *table) {
  if (!table) return RC_BAD_ARGUMENT;
  commAisLock(table);
  for (ais_ship_st *t = table->list; t; t = t->list.next) t->local &= ~AIS_L_LABEL;
  commAisUnlock(table);
  return 0;
}

int aisActivateMMSI(ais_table_st *table, uint32_t mmsi, double *lon, double *lat) {
  if (!table) return RC_BAD_ARGUMENT;
  commAisLock(table);
  ais_ship_st *t = commAisFindMMSI(table, mmsi);
  if (!t) {
    commAisUnlock(table);
    return RC_NOT_FOUND;
  }
  // Flips the label, so a second call for the same MMSI switches it off. The position handed back
  // is still -1000 if none has arrived.
  t->local ^= AIS_L_LABEL;
  if (lon) *lon = t->lon;
  if (lat) *lat = t->lat;
  commAisUnlock(table);
  return 0;
}

// ---- with the own-ship loop

int commAisOnOff(ship_loop_st *loop, int on) {
  if (!loop) return RC_BAD_ARGUMENT;
  pthread_mutex_lock(&loop->wmutex);
  // The queue is attached on first use, once the exchange exists; later calls find it in place.
  if (!loop->wstream.write_queue && loop->shipcom) {
    loop->wstream.flags = BV_QUEUE | BV_WRITE;
    loop->wstream.write_queue = &loop->shipcom->inbound;
  }
  if (loop->wstream.write_queue) {
    bv_save_int32(&loop->wstream, SHREC_AIS_ONOFF);
    bv_save_int32(&loop->wstream, on ? 1 : 0);
    if (bv_write_record(&loop->wstream) != 0) {
      // Drops the bytes and error of the failed record so that the next one starts clean. The
      // loop's flag below changes all the same, and the call still returns 0.
      loop->wstream.wlen = 0;
      loop->wstream.status = 0;
    }
  }
  pthread_mutex_unlock(&loop->wmutex);
  if (on) shipLoopSetFlags(loop, SHIP_L_AIS);
  else shipLoopClearFlags(loop, SHIP_L_AIS);
  return 0;
}

int commAisPeriodicCleanup(ship_loop_st *loop) {
  if (!loop || !loop->ais) return RC_BAD_ARGUMENT;
  return commAisCleanup(loop->ais, 0);
}

static double int_merc(double lat) {
  // Gives Mercator y for a unit sphere: 0 at the equator, about 1.317 at 60 degrees. At a pole the
  // logarithm has no finite value, hence the latitude test in int_pos_ok before the call.
  double sn = sin(lat * M_PI / 180.0);
  return 0.5 * log((1.0 + sn) / (1.0 - sn));
}

static bool int_pos_ok(const ais_ship_st *t) {
  return (t->valid & 0x2) && isfinite(t->lon) && isfinite(t->lat) && fabs(t->lon) <= 180.0 && fabs(t->lat) < 90.0;
}

int commAisCheckMods(ship_loop_st *loop, grid_st *grid, view_st *view, int seconds) {
  if (!loop || !loop->ais || !loop->ais->settings || !grid || !view) return RC_BAD_ARGUMENT;
  ais_table_st *table = loop->ais;
  commAisLock(table);
  // Set on every call, even with no changes waiting, because commAisRead stamps targets with it
  // and the ageing compares against it.
  table->tick = seconds;
  if (table->grid_version != grid->epoch) {
    table->trans = grid->trans;
    table->grid_version = grid->epoch;
  }
  if (table->flags & 0x1) {
    while (ais_ship_st *t = table->changed) {
      if (int_pos_ok(t)) {
        gt_xy_st p = {t->lon * M_PI / 180.0, int_merc(t->lat)};
        TransApplyPoint(&table->trans, &p);
        bool cpa = (t->flags & 0x1000) != 0;
        // Measured from the last visible change, not the last report, so slow drift adds up until
        // it counts. A move of (3, 2) pixels is about 3.6 and stays quiet; (4, 3) is 5 and does
        // not. The NAN start makes the comparison false, so a first position is never quiet.
        bool quiet = hypot(p.x - t->last_px, p.y - t->last_py) <= 4.0 && fabs(t->heading - t->last_hdg) <= 5.0 &&
                     cpa == ((t->local & AIS_L_CPA) != 0);
        if (!quiet) {
          t->drawn_lon = t->lon;
          t->drawn_lat = t->lat;
          t->last_px = p.x;
          t->last_py = p.y;
          t->last_hdg = t->heading;
          if (cpa) t->local |= AIS_L_CPA;
          else t->local &= ~AIS_L_CPA;
          const gt_envelope_st &e = view->env;
          // The copy nearest the view: across the date line it lies one turn round.
          double dx = 0, dy = 0;
          S57GridTurn(grid, &dx, &dy);
          int k = S57GridNearestTurn(grid, p.x, p.y, (e.minx + e.maxx) / 2, (e.miny + e.maxy) / 2);
          const double vx = p.x + k * dx, vy = p.y + k * dy;
          // The 610-pixel margin takes in targets just outside: with minx at 0, one at x -600
          // still asks for a redraw, one at -620 does not.
          if (vx >= e.minx - 610 && vx <= e.maxx + 610 && vy >= e.miny - 610 && vy <= e.maxy + 610)
            shipLoopSetFlags(loop, SHIP_L_REDRAW);
        }
        t->px = p.x;
        t->py = p.y;
        t->pixel_version = table->grid_version;
      }
      // Done for targets without a usable position as well; the loop takes the list head each time
      // and would otherwise never end.
      int_unlink(t, &ais_ship_st::changed);
      t->local &= ~(AIS_L_POS | AIS_L_STATIC);
    }
  }
  commAisUnlock(table);
  return 0;
}

// Hull defaults of the CPA check.
static void int_hull(cpa_vessel_st *v) {
  if (v->to_bow == 0 && v->to_stern == 0) {
    v->to_bow = 20;
    v->to_stern = 5;
  }
  // Comes after the length defaults because it uses them: with no dimensions at all, 20 + 5 metres
  // of length give 5 to each side. A hull with any length or width given keeps that pair as it is.
  if (v->to_port == 0 && v->to_starboard == 0) v->to_port = v->to_starboard = 0.2 * (v->to_bow + v->to_stern);
}

// The CPA inputs of a vessel, without the bearing and range it gets back.
static bool int_same_vessel(const cpa_vessel_st *a, const cpa_vessel_st *b) {
  return memcmp(a, b, offsetof(cpa_vessel_st, bearing)) == 0;
}

// The range and CPA check of a target against the own ship into its kept results.
static void int_check(const cpa_vessel_st *own_in, ais_ship_st *t, uint32_t epoch) {
  // Working copies keep whatever the CPA calculation writes into a vessel out of cpa_in and
  // cpa_own, which later calls compare against.
  cpa_vessel_st own = *own_in, tv = t->cpa_in;
  t->cpa_epoch = epoch;
  // Raised only as each step succeeds, so an early return leaves the stage telling which results
  // may be read. From 300000 metres on, it stops at bearing and range.
  t->cpa_stage = 0;
  if (LL2Rline(&t->cpa_bearing, &t->cpa_range, nullptr, nullptr, own.lon, own.lat, tv.lon, tv.lat) != 0) return;
  t->cpa_stage = 1;
  if (t->cpa_range >= 300000.0) return;
  if (SGeoCalcCPAKnownRange(&own, &tv, t->cpa_bearing, t->cpa_range, 3600, &t->cpa_pcpa, &t->cpa_tcpa,
                            &t->cpa_horizon) != 0)
    return;
  t->cpa_stage = 2;
}

ais_entry_st *aisGetShips(ship_loop_st *loop, int *count) {
  if (!loop || !loop->ais) return nullptr;
  ais_table_st *table = loop->ais;
  cpa_vessel_st own = {};
  bool usable = false;
  double lim_dist = 0;
  int32_t lim_time = 0;
  {
    ship_view_st *d = &loop->drawn;
    // The own ship is copied out and this lock released before the table's mutex is taken, so the
    // two are never held together here.
    shipViewLock(d);
    if (!(shipLoopFlags(loop) & SHIP_L_LOST) && isfinite(d->lon) && isfinite(d->lat) && fabs(d->lat) < 90.0 &&
        fabs(d->lon) <= 180.0) {
      usable = true;
      own.lon = d->lon;
      own.lat = d->lat;
      own.to_bow = d->bow;
      own.to_stern = d->stern;
      own.to_port = d->port;
      own.to_starboard = d->stbd;
      int_hull(&own);
      own.sog = bm_bit_isset(&d->valid, SHIP_V_SOG) ? d->sog : 0;
      own.cog = bm_bit_isset(&d->valid, SHIP_V_COG) ? d->cog : 0;
      own.heading = bm_bit_isset(&d->valid, SHIP_V_HDG) ? d->hdg : d->cog;
      own.rot = 0;
      lim_dist = d->cpa_dist;
      lim_time = d->cpa_time;
    }
    shipViewUnlock(d);
  }
  double lat_limit = table->settings && table->settings->lat_limit > 0 ? table->settings->lat_limit : 85.0;
  commAisLock(table);
  int n = 0;
  for (ais_ship_st *t = table->list; t; t = t->list.next) n++;
  if (n == 0) {
    commAisUnlock(table);
    if (count) *count = 0;
    return nullptr;
  }
  ais_entry_st *out = (ais_entry_st *)calloc((size_t)n + 1, sizeof *out);
  if (!out) {
    commAisUnlock(table);
    return nullptr;
  }
  // The end mark sits after room for all n targets, while only k entries get filled. With 5
  // targets and 2 passed over, entries 0 to 2 are filled, 3 and 4 stay zero and the mark is at 5,
  // so count gives the filled part.
  out[n].mmsi = 0xFFFFFFFFu;
  // A new own ship makes every kept check old.
  if (usable && (table->cpa_epoch == 0 || !int_same_vessel(&own, &table->cpa_own))) {
    table->cpa_own = own;
    // Zero is skipped on wrap-around because it marks a target as never checked.
    if (++table->cpa_epoch == 0) table->cpa_epoch = 1;
  }
  int k = 0;
  for (ais_ship_st *t = table->list; t; t = t->list.next) {
    if (!(t->valid & 0x2) || !isfinite(t->lon) || !isfinite(t->lat) || fabs(t->lon) > 180.0 ||
        fabs(t->lat) > lat_limit)
      continue;
    ais_entry_st *e = &out[k++];
    e->mmsi = t->mmsi;
    if (t->valid & 0x1) {
      memcpy(e->name, t->name, sizeof e->name);
      e->name[sizeof e->name - 1] = 0;
      e->length = (double)t->to_bow + (double)t->to_stern;
      if (e->length != 0) e->flags |= AIS_E_LENGTH;
    }
    // Without a usable own ship an entry carries only the MMSI, name and length.
    if (!usable) continue;
    if (t->flags & 0x2000) {
      e->flags |= AIS_E_IGNORED;
      continue;
    }
    cpa_vessel_st tv = {};
    tv.lon = t->lon;
    tv.lat = t->lat;
    tv.to_bow = t->to_bow;
    tv.to_stern = t->to_stern;
    tv.to_port = t->to_port;
    tv.to_starboard = t->to_starboard;
    int_hull(&tv);
    tv.sog = (t->valid & 0x4) ? t->sog : 0;
    tv.cog = (t->valid & 0x8) ? t->cog : 0;
    tv.rot = (t->valid & 0x100) ? t->rot : 0;
    tv.heading = (t->valid & 0x10) ? t->heading : (t->valid & 0x8) ? t->cog : 0;
    // The check runs again only if the own ship's epoch or one of the target's inputs differs;
    // otherwise the results in the target are reused.
    if (t->cpa_epoch != table->cpa_epoch || !int_same_vessel(&tv, &t->cpa_in)) {
      t->cpa_in = tv;
      int_check(&table->cpa_own, t, table->cpa_epoch);
    }
    if (t->cpa_stage < 1) continue;
    e->bearing = t->cpa_bearing;
    e->distance = t->cpa_range;
    e->flags |= AIS_E_BRG;
    if (t->cpa_stage < 2) continue;
    e->pcpa = t->cpa_pcpa;
    e->cpa = t->cpa_horizon;
    e->tcpa = t->cpa_tcpa;
    if (e->tcpa <= 3600) {
      e->flags |= AIS_E_CPA;
      // Both limits must hold: with limits of 600 seconds and 500 metres, a CPA of 400 metres in
      // 500 seconds is flagged, one of 600 metres is not.
      if (e->tcpa <= lim_time && e->cpa <= lim_dist) e->flags |= AIS_E_LIMIT;
    }
  }
  commAisUnlock(table);
  if (count) *count = k;
  return out;
}
