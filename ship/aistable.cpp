// Chart-side AIS target table.
#include "ship/aistable.h"

#include <stdlib.h>
#include <string.h>

#include "base/bv.h"
#include "base/cpa.h"

static void int_link(ais_ship_st **head, ais_ship_st *t, ais_ship_link_st ais_ship_st::*m) {
  ais_ship_link_st &l = t->*m;
  l.next = *head;
  if (*head) ((*head)->*m).prev = &l.next;
  l.prev = head;
  *head = t;
}

static void int_unlink(ais_ship_st *t, ais_ship_link_st ais_ship_st::*m) {
  ais_ship_link_st &l = t->*m;
  if (!l.prev) return;
  *l.prev = l.next;
  if (l.next) (l.next->*m).prev = l.prev;
  l.next = nullptr;
  l.prev = nullptr;
}

int commAisInit(ais_table_st *table, conf_st *settings) {
  if (!table || !settings) return -1;
  memset(table, 0, sizeof *table);
  pthread_mutex_init(&table->mutex, nullptr);
  table->settings = settings;
  return 0;
}

void commAisLock(ais_table_st *table) {
  pthread_mutex_lock(&table->mutex);
  table->locked = 1;
}

void commAisUnlock(ais_table_st *table) {
  table->locked = 0;
  pthread_mutex_unlock(&table->mutex);
}

int aisShipFree(ais_table_st *table, ais_ship_st *t) {
  if (!table || !t) return -1;
  if (t->local & (AIS_L_POS | AIS_L_STATIC)) int_unlink(t, &ais_ship_st::changed);
  int_unlink(t, &ais_ship_st::index);
  int_unlink(t, &ais_ship_st::list);
  free(t);
  return 0;
}

int commAisFree(ais_table_st *table) {
  if (!table) return -1;
  commAisLock(table);
  while (table->list) aisShipFree(table, table->list);
  table->flags &= ~0x1u;
  commAisUnlock(table);
  pthread_mutex_destroy(&table->mutex);
  return 0;
}

int commAisCleanup(ais_table_st *table, int all) {
  if (!table || !table->settings) return -1;
  commAisLock(table);
  ais_ship_st *t = table->list;
  while (t) {
    ais_ship_st *next = t->list.next;
    if (all || table->tick - t->last_update >= AIS_TABLE_AGE) aisShipFree(table, t);
    t = next;
  }
  if (!table->list) table->flags &= ~0x1u;
  commAisUnlock(table);
  return 0;
}

ais_ship_st *commAisFindMMSI(ais_table_st *table, uint32_t mmsi) {
  if (!table) return nullptr;
  for (ais_ship_st *t = table->index[mmsi % AIS_TABLE_BUCKETS]; t; t = t->index.next)
    if (t->mmsi == mmsi) return t;
  return nullptr;
}

int commAisInsertMMSI(ais_table_st *table, uint32_t mmsi, ais_ship_st *t) {
  if (!table || !t) return -1;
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
  if (!table || !s) return -1;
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
        rc = -9;
        break;
      }
      t->mmsi = mmsi;
      t->lon = t->lat = -1000.0;
      commAisInsertMMSI(table, mmsi, t);
      t->country = mmsi2ISO(mmsi);
    }
    table->flags |= 0x1;
    if (kind != 1 && kind != 2) continue;
    rc = kind == 2 ? auxAisShipReadInfo(t, s) : auxAisShipRead(t, s);
    if (rc) break;
    if (!(t->local & (AIS_L_POS | AIS_L_STATIC))) int_link(&table->changed, t, &ais_ship_st::changed);
    t->local |= kind == 2 ? AIS_L_STATIC : AIS_L_POS;
    t->last_update = table->tick;
  }
  commAisUnlock(table);
  return rc;
}

int aisClearLabels(ais_table_st *table) {
  if (!table) return -1;
  commAisLock(table);
  for (ais_ship_st *t = table->list; t; t = t->list.next) t->local &= ~AIS_L_LABEL;
  commAisUnlock(table);
  return 0;
}

int aisActivateMMSI(ais_table_st *table, uint32_t mmsi, double *lon, double *lat) {
  if (!table) return -1;
  commAisLock(table);
  ais_ship_st *t = commAisFindMMSI(table, mmsi);
  if (!t) {
    commAisUnlock(table);
    return -12;
  }
  t->local ^= AIS_L_LABEL;
  if (lon) *lon = t->lon;
  if (lat) *lat = t->lat;
  commAisUnlock(table);
  return 0;
}
