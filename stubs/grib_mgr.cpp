// Stand-in of the GRIB manager: time steps grouped from a weather file's inventory; grids are not decoded.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/rc.h"
#include "grib/degrib2.h"
#include "stubs/overlays.h"

// Turns a weather file's inventory into a list of time steps held by the manager, each keyed by
// file path, reference time and valid time. Loading a file sets content bits and message
// references in the steps but never fills their points, so lookups give no weather. Initialising
// sets only conf and hidden, so the manager must be zeroed beforehand: loading relies on its
// items, count and capacity.
int GribMgrInit(grib_mgr_st *mgr, conf_st *conf) {
  if (!mgr) return RC_BAD_ARGUMENT;
  mgr->conf = conf;
  if (conf) mgr->hidden = conf->grib_hide;
  return 0;
}

// Frees what the item owns but not the item itself, which lies inside the manager's array. Zeroing
// it makes a second call harmless.
int GribItemFree(grib_item_st *item) {
  if (!item) return RC_BAD_ARGUMENT;
  free(item->points);
  free(item->path);
  memset(item, 0, sizeof *item);
  return 0;
}

// Keeps the array and its capacity, so the next load reuses the slots.
int GribMgrFreeData(grib_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  for (int i = 0; i < mgr->count; i++) GribItemFree(&mgr->items[i]);
  mgr->count = 0;
  mgr->current = 0;
  mgr->next_cache = 0;
  return 0;
}

// The final memset also clears conf and hidden, so the manager needs GribMgrInit again before
// reuse.
int GribMgrFree(grib_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  GribMgrFreeData(mgr);
  free(mgr->items);
  memset(mgr, 0, sizeof *mgr);
  return 0;
}

int GribGetNumItems(grib_mgr_st *mgr) { return mgr ? mgr->count : RC_BAD_ARGUMENT; }

grib_item_st *GribGetItem(grib_mgr_st *mgr, int index) {
  if (!mgr || index < 0 || index >= mgr->count) return nullptr;
  return &mgr->items[index];
}

int GribLoadItem(grib_item_st *item) {
  if (!item || !item->path) return RC_BAD_ARGUMENT;
  if (item->points) return RC_EXISTS;
  return 0;  // nothing decoded: the step shows no weather
}

grib_point_st *GribGetPoint(grib_mgr_st *mgr, double, double) {
  if (!mgr || mgr->current < 0 || mgr->current >= mgr->count) return nullptr;
  return nullptr;
}

int GribLoadFile(grib_mgr_st *mgr, const char *path, int replace) {
  if (!mgr || !path) return RC_BAD_ARGUMENT;
  grib_inventory_st *inv = nullptr;
  uint32_t n = 0;
  int msgs = 0;
  int rc = GRIB2Inventory(path, &inv, &n, 0, &msgs);
  if (rc < 0) {
    for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
    free(inv);
    return RC_MALFORMED;
  }
  // Old steps are dropped only after the new inventory was read, so a malformed file leaves them
  // in place.
  if (replace) GribMgrFreeData(mgr);
  // The loop below runs only while rc is 0, so a positive inventory result must not carry over.
  rc = 0;
  static const struct {
    const char *element, *partner;
    int kind;
  } kinds[] = {{"UGRD", "VGRD", 1}, {"UOGRD", "VOGRD", 64}, {"PRMSL", nullptr, 2}, {"TMP", nullptr, 16},
               {"WTMP", nullptr, 128}, {"HTSGW", nullptr, 4}, {"WVDIR", nullptr, 8}, {"PRATE", nullptr, 32}};
  for (uint32_t i = 0; i < n && rc == 0; i++) {
    const grib_inventory_st &e = inv[i];
    // A reference packs the message number above four bits of subg_num: message 3 with subg_num 2
    // gives 3 * 16 + 2 = 50.
    int kind = 0, ref = (e.msg_num << 4) | (e.subg_num & 15), ref2 = 0;
    for (const auto &k : kinds) {
      if (!e.element || strcasecmp(e.element, k.element) != 0) continue;
      if (k.partner) {
        uint32_t j = 0;
        while (j < n && !(inv[j].element && strcasecmp(inv[j].element, k.partner) == 0 &&
                          inv[j].valid_time == e.valid_time))
          j++;
        // A vector component without its partner at the same valid time leaves kind at 0, and the
        // entry is skipped.
        if (j == n) break;
        ref2 = (inv[j].msg_num << 4) | (inv[j].subg_num & 15);
      }
      kind = k.kind;
      break;
    }
    if (!kind) continue;
    grib_item_st *item = nullptr;
    for (int k = 0; k < mgr->count && !item; k++) {
      grib_item_st *c = &mgr->items[k];
      if (c->path && strcasecmp(c->path, path) == 0 && c->ref_time == (int64_t)e.ref_time &&
          c->valid_time == (int64_t)e.valid_time)
        item = c;
    }
    // The first entry of a kind wins; later ones for the same step do not overwrite its reference.
    if (item && (item->content & kind)) continue;
    if (!item) {
      if (mgr->count == mgr->capacity) {
        // The result goes into its own variable, so the old array stays owned by the manager when
        // memory runs out.
        grib_item_st *grown = (grib_item_st *)realloc(mgr->items, (mgr->capacity + 10) * sizeof *grown);
        if (!grown) {
          rc = RC_NO_MEMORY;
          break;
        }
        mgr->items = grown;
        mgr->capacity += 10;
      }
      item = &mgr->items[mgr->count];
      memset(item, 0, sizeof *item);
      item->path = strdup(path);
      if (!item->path) {
        rc = RC_NO_MEMORY;
        break;
      }
      item->ref_time = (int64_t)e.ref_time;
      item->valid_time = (int64_t)e.valid_time;
      item->conf = mgr->conf;
      // The slot counts only once its path is copied, so a failed strdup leaves no half-made step
      // in the list.
      mgr->count++;
    }
    item->content |= kind;
    switch (kind) {
      case 1: item->msg_wind_u = ref, item->msg_wind_v = ref2; break;
      case 64: item->msg_cur_u = ref, item->msg_cur_v = ref2; break;
      case 2: item->msg_pressure = ref; break;
      case 16: item->msg_airtemp = ref; break;
      case 128: item->msg_wtemp = ref; break;
      case 4: item->msg_waveht = ref; break;
      case 8: item->msg_wavedir = ref; break;
      default: item->msg_rain = ref; break;
    }
  }
  // Steps hold plain numbers and their own path copy, so the inventory can go. After RC_NO_MEMORY
  // the steps already added remain.
  for (uint32_t i = 0; i < n; i++) GRIB2InventoryFree(&inv[i]);
  free(inv);
  return rc;
}
