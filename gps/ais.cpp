// AIS target manager, VDM/VDO reassembly and decoding, ageing and the CPA alarm check.
#include "gps/ais.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/bv.h"
#include "base/cpa.h"
#include "base/navmath.h"
#include "base/rc.h"
#include "base/units.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

// ---- Lists.

static void int_link(ais_target_st **head, ais_target_st *t, ais_link_st ais_target_st::*m) {
  // The member pointer m picks which of a target's link sets (index, list or changed) is used, so
  // one routine serves every list. prev holds the address of the pointer that points at this node,
  // either the head or the predecessor's next.
  ais_link_st &l = t->*m;
  l.next = *head;
  if (*head) ((*head)->*m).prev = &l.next;
  // Because the head's address is stored in the node, a head must not move while targets hang from
  // it; int_rehash therefore relinks every indexed target.
  l.prev = head;
  *head = t;
}

static void int_unlink(ais_target_st *t, ais_link_st ais_target_st::*m) {
  ais_link_st &l = t->*m;
  // A null prev means "not on this list", which makes a second unlink do nothing. Clearing both
  // links at the end keeps that test valid.
  if (!l.prev) return;
  *l.prev = l.next;
  if (l.next) (l.next->*m).prev = l.prev;
  l.next = nullptr;
  l.prev = nullptr;
}

// Takes the target off every list before freeing it, so no head or neighbour keeps a dangling
// pointer. Call it with the manager's mutex held, as aisMgrFree and aisOnTimer do.
static void int_free_target(ais_mgr_st *mgr, ais_target_st *t) {
  if (t->flags & (AIS_F_POS_CHANGED | AIS_F_STATIC_CHANGED)) int_unlink(t, &ais_target_st::changed);
  // Must come before the index unlink, which clears index.prev. A target that never got into the
  // index was never counted.
  if (t->index.prev) mgr->ntargets--;
  int_unlink(t, &ais_target_st::index);
  int_unlink(t, &ais_target_st::list);
  free(t);
}

// Bucket of an MMSI: multiplicative hashing, so that numbers sharing their low digits spread.
static inline uint32_t int_bucket(const ais_mgr_st *mgr, uint32_t mmsi) {
  // nbuckets must be a non-zero power of two: the count of trailing zeros is then its logarithm,
  // for example 10 for 1024 buckets.
  uint32_t bits = (uint32_t)__builtin_ctz(mgr->nbuckets);
  // The top bits of the 32-bit product pick the bucket, a shift by 22 for 1024 buckets. A single
  // bucket is handled apart because shifting a 32-bit value by 32 is undefined.
  return bits ? (uint32_t)(mmsi * 2654435761u) >> (32 - bits) : 0;
}

// Makes the index nbuckets wide and rehangs every target. False out of memory (the index is
// then unchanged).
static bool int_rehash(ais_mgr_st *mgr, uint32_t nbuckets) {
  // The new array is obtained before the old one is released, so a failure leaves the lookup
  // working as it was.
  ais_target_st **idx = (ais_target_st **)calloc(nbuckets, sizeof *idx);
  if (!idx) return false;
  free(mgr->index);
  mgr->index = idx;
  mgr->nbuckets = nbuckets;
  // Walks the full target list rather than the old chains, whose heads are already freed. The
  // index links are overwritten, not unlinked, since their prev pointers may still refer to the
  // freed array.
  for (ais_target_st *t = mgr->list; t; t = t->list.next) {
    if (!t->index.prev) continue;
    t->index.next = nullptr;
    t->index.prev = nullptr;
    int_link(&mgr->index[int_bucket(mgr, t->mmsi)], t, &ais_target_st::index);
  }
  return true;
}

// ---- Manager.

int aisMgrInit(ais_mgr_st *mgr, nmea_conf_st *conf) {
  // Wipes the whole structure, so it must not be run on a manager that already holds targets or
  // port buffers.
  if (!mgr) return RC_BAD_ARGUMENT;
  memset(mgr, 0, sizeof *mgr);
  pthread_mutex_init(&mgr->mutex, nullptr);
  if (conf) {
    // The link runs both ways: the manager takes its clock from conf, while nmeaVDM, nmeaVDO and
    // aisReassemble reach the manager through conf->ais_mgr.
    mgr->conf = conf;
    conf->ais_mgr = mgr;
  }
  return 0;
}

// No other thread may still use the manager: the mutex itself is destroyed at the end, and the
// port buffers are freed after it has been released.
int aisMgrFree(ais_mgr_st *mgr) {
  if (!mgr) return 0;
  pthread_mutex_lock(&mgr->mutex);
  while (mgr->list) int_free_target(mgr, mgr->list);
  free(mgr->index);
  mgr->index = nullptr;
  mgr->nbuckets = 0;
  mgr->ntargets = 0;
  pthread_mutex_unlock(&mgr->mutex);
  free(mgr->ports);
  mgr->ports = nullptr;
  mgr->nports = 0;
  pthread_mutex_destroy(&mgr->mutex);
  return 0;
}

// The mutex has default attributes, so a thread that holds it must not lock again. Functions that
// lock for themselves, such as aisHasData, aisWrite or aisCheckAlarm, must be called without it.
void aisLock(ais_mgr_st *mgr) {
  pthread_mutex_lock(&mgr->mutex);
  mgr->locked = 1;
}

void aisUnlock(ais_mgr_st *mgr) {
  mgr->locked = 0;
  pthread_mutex_unlock(&mgr->mutex);
}

// Takes no lock. The caller holds the mutex across the lookup and for as long as it uses the
// result, because aisOnTimer may free the target once the mutex is released.
ais_target_st *aisFindMMSI(ais_mgr_st *mgr, uint32_t mmsi) {
  // The index does not exist until the first insertion.
  if (!mgr || !mgr->index) return nullptr;
  for (ais_target_st *t = mgr->index[int_bucket(mgr, mmsi)]; t; t = t->index.next)
    if (t->mmsi == mmsi) return t;
  return nullptr;
}

// Does not look for duplicates, so the caller searches first, as aisGetTarget does. The mmsi
// argument must equal t->mmsi, because int_rehash later picks the bucket from the field.
int aisInsertMMSI(ais_mgr_st *mgr, uint32_t mmsi, ais_target_st *t) {
  if (!mgr || !t) return RC_BAD_ARGUMENT;
  if (!mgr->index && !int_rehash(mgr, AIS_BUCKETS)) return RC_NO_MEMORY;
  // A full index doubles; when it cannot, the chains just grow longer.
  if ((uint32_t)mgr->ntargets >= 2 * mgr->nbuckets) int_rehash(mgr, 2 * mgr->nbuckets);
  // The bucket is worked out only after a possible rehash, which changes both the array and the
  // bucket number.
  int_link(&mgr->index[int_bucket(mgr, mmsi)], t, &ais_target_st::index);
  int_link(&mgr->list, t, &ais_target_st::list);
  mgr->ntargets++;
  return 0;
}

// Finds or creates. A new target is zeroed, with no valid bits and last_heard 0, so the caller
// should fill it and call aisTouch before releasing the mutex; otherwise the ageing pass sees a
// target last heard at time 0.
ais_target_st *aisGetTarget(ais_mgr_st *mgr, uint32_t mmsi) {
  ais_target_st *t = aisFindMMSI(mgr, mmsi);
  if (t) return t;
  t = (ais_target_st *)calloc(1, sizeof *t);
  if (!t) return nullptr;
  t->mmsi = mmsi;
  t->lon = t->lat = SHIP_NONE;
  if (aisInsertMMSI(mgr, mmsi, t) != 0) {
    free(t);
    return nullptr;
  }
  return t;
}

int aisCheckStatus(ais_target_st *t) {
  if (!t) return RC_BAD_ARGUMENT;
  // The reported status gives the first answer, for class A only. A valid speed then overrules it
  // above 0.5 or below 0.2 km/h; between the two the status stands. Status 1 at 0.3 km/h is
  // stationary, status 0 at 0.3 is not.
  bool stat = !(t->flags & AIS_F_CLASS_B) && (t->status == 1 || t->status == 5);
  if (t->valid & AIS_V_SOG) {
    if (t->sog > 0.5) stat = false;
    else if (t->sog < 0.2) stat = true;
  }
  bool sail = t->status == 8 || ((t->flags & AIS_F_CLASS_B) && t->shiptype == 36);
  // Both bits are rebuilt from scratch, so a state that no longer holds does not linger.
  t->flags = (t->flags & ~(AIS_F_STATIONARY | AIS_F_SAILING)) | (stat ? AIS_F_STATIONARY : 0) |
             (sail ? AIS_F_SAILING : 0);
  return 0;
}

// The two change bits double as the mark of membership in the changed list: a target is linked
// only when neither is set, which prevents linking it twice.
static void int_mark_changed(ais_mgr_st *mgr, ais_target_st *t, uint32_t change) {
  if (!(t->flags & (AIS_F_POS_CHANGED | AIS_F_STATIC_CHANGED)))
    int_link(&mgr->changed, t, &ais_target_st::changed);
  t->flags |= change;
  // A new change makes what the consumers already wrote out of date, so each of them has to write
  // the target again.
  t->written = 0;
}

// Call it with the mutex held and after the new fields are stored, since aisCheckStatus derives
// its flags from status, speed, class and ship type.
void aisTouch(ais_mgr_st *mgr, ais_target_st *t, uint32_t change) {
  t->flags |= AIS_F_HEARD;
  int_mark_changed(mgr, t, change);
  if (mgr->conf) {
    // last_heard, taken from conf->now, decides when aisOnTimer drops the target. report_time,
    // from conf->cur_time, is the time sent out in the blocks.
    t->last_heard = mgr->conf->now;
    t->report_time = mgr->conf->cur_time;
  }
  aisCheckStatus(t);
}

int aisHasData(ais_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  aisLock(mgr);
  int r = mgr->list != nullptr;
  aisUnlock(mgr);
  return r;
}

// Looks only at whether the changed list is empty, not at who has written what. It therefore stays
// 1 for a consumer that is up to date until aisEndWrite clears the list.
int aisWantWrite(ais_mgr_st *mgr) {
  if (!mgr) return RC_BAD_ARGUMENT;
  aisLock(mgr);
  int r = mgr->changed != nullptr;
  aisUnlock(mgr);
  return r;
}

// consumer is a mask of all the consumers that must have written a target before it leaves the
// list. With mask 3, a target whose written is 1 stays and one with 3 goes. A mask of 0 matches
// every target and so empties the list.
int aisEndWrite(ais_mgr_st *mgr, uint32_t consumer) {
  if (!mgr) return RC_BAD_ARGUMENT;
  aisLock(mgr);
  ais_target_st *t = mgr->changed;
  while (t) {
    // Fetched first because int_unlink clears the link.
    ais_target_st *next = t->changed.next;
    if ((t->written & consumer) == consumer) {
      int_unlink(t, &ais_target_st::changed);
      // Has to go together with the unlink: a bit left set would keep int_mark_changed from ever
      // linking the target again.
      t->flags &= ~(AIS_F_POS_CHANGED | AIS_F_STATIC_CHANGED);
    }
    t = next;
  }
  aisUnlock(mgr);
  return 0;
}

// ---- AIS blocks.

void auxAisSave(const ais_target_st *t, bv_st *s, nmea_conf_st *conf) {
  // Position sub-record, led by the tag 1. The order and width of the fields are the format
  // itself, so a reader has to change along with them.
  if (!t || !s || !conf) return;
  bv_save_int32(s, 1);
  bv_save_uint32(s, t->mmsi);
  bv_save_double(s, t->lat);
  bv_save_double(s, t->lon);
  bv_save_double(s, t->sog);
  bv_save_double(s, t->cog);
  bv_save_double(s, t->heading);
  bv_save_double(s, t->rot);
  // The reader needs these bits to judge the numbers above: int_write_pos leaves the old speed,
  // course, heading or turn rate in place when a report lacks them and only clears the bit.
  bv_save_uint32(s, t->valid);
  bv_save_uint32(s, t->flags);
  bv_save_uint64(s, (uint64_t)t->report_time);
}

void auxAisSaveInfo(const ais_target_st *t, bv_st *s, nmea_conf_st *conf) {
  // Static sub-record, led by the tag 2 and carrying the same MMSI, so that a reader can join it
  // to the position sub-record.
  if (!t || !s || !conf) return;
  bv_save_int32(s, 2);
  bv_save_uint32(s, t->mmsi);
  bv_save_str(s, t->name);
  bv_save_str(s, t->callsign);
  bv_save_int32(s, t->shiptype);
  bv_save_int32(s, t->status);
  bv_save_float(s, t->to_bow);
  bv_save_float(s, t->to_stern);
  bv_save_float(s, t->to_port);
  bv_save_float(s, t->to_starboard);
  bv_save_float(s, t->draught);
  bv_save_uint32(s, t->valid);
  bv_save_uint32(s, t->flags);
  bv_save_uint64(s, (uint64_t)t->report_time);
}

// Walks one list and writes blocks; all = the initial dump (every target, both sub-records).
static int int_write(ais_mgr_st *mgr, bv_st *s, uint32_t consumer, bool all) {
  // Each record is a 5, then the targets' sub-records, then a 3. The mutex stays held while
  // records are written, so the list cannot change under the walk, but a slow stream delays
  // decoding.
  aisLock(mgr);
  bool open = false;
  ais_target_st *t = all ? mgr->list : mgr->changed;
  for (; t; t = all ? t->list.next : t->changed.next) {
    // A consumer of 0 would match every target as already written; the last test lets it write
    // them all instead.
    if (!all && (t->written & consumer) == consumer && consumer) continue;
    if (!open) {
      bv_save_int32(s, 5);
      open = true;
    }
    // Static data goes ahead of the position, so a reader of the initial dump knows the vessel's
    // name before its place.
    if (all || (t->flags & AIS_F_STATIC_CHANGED)) auxAisSaveInfo(t, s, mgr->conf);
    if (all || (t->flags & AIS_F_POS_CHANGED)) auxAisSave(t, s, mgr->conf);
    // The initial dump leaves written alone and so does not disturb what the regular consumers
    // still have to fetch.
    if (!all) t->written |= consumer;
    // Tested after a whole target, so a target is never split between records; a record may pass
    // the limit by up to one target's sub-records.
    if (s->wlen >= AIS_BLOCK_LIMIT) {
      bv_save_int32(s, 3);
      int rc = bv_write_record(s);
      open = false;
      if (rc != 0) {
        aisUnlock(mgr);
        return rc;
      }
    }
  }
  aisUnlock(mgr);
  // No block is open when nothing was left to write or the last record was just sent, and no empty
  // record follows.
  if (!open) return 0;
  bv_save_int32(s, 3);
  return bv_write_record(s);
}

// Writes what this consumer has not yet had and marks it. The targets stay on the changed list
// until aisEndWrite is called with the mask of all consumers.
int aisWrite(ais_mgr_st *mgr, bv_st *stream, uint32_t consumer) {
  if (!mgr || !stream) return RC_BAD_ARGUMENT;
  return int_write(mgr, stream, consumer, false);
}

int aisWriteInitial(ais_mgr_st *mgr, bv_st *stream) {
  if (!mgr || !stream) return RC_BAD_ARGUMENT;
  return int_write(mgr, stream, 0, true);
}

// ---- Reassembly.

static bool int_small_int(const char *f, int lo, int hi, int *out) {
  int v;
  // On failure *out keeps its old value.
  if (!nmeaInteger(f, &v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Appends the payload's six-bit codes. False for a character outside the armouring alphabet or
// when the buffer would overflow.
static bool int_append(ais_bits_st *b, const char *p) {
  // Bits not yet stored wait in acc (the low nacc bits), starting with those of the last
  // partly filled byte.
  uint32_t pos = b->nbits >> 3;
  // Restarts in the middle of a byte, as fragments need not end on a byte boundary. After 6 bits,
  // pos is 0, nacc is 6 and acc gets the top six bits of the first byte.
  uint32_t nacc = b->nbits & 7;
  uint32_t acc = nacc ? (uint32_t)(b->bits[pos] >> (8 - nacc)) : 0;
  bool ok = true;
  for (; *p; p++) {
    int c = (unsigned char)*p;
    uint32_t v;
    // The two ranges give 0 to 39 and 40 to 63. For the payload "15" the values are 1 and 5: acc
    // becomes 69 with 12 bits, 69 >> 4 stores the byte 4, and the remaining 5 is later stored as
    // 0x50.
    if (c >= '0' && c <= 'W') v = (uint32_t)(c - 48);
    else if (c >= '`' && c <= 'w') v = (uint32_t)(c - 56);
    else {
      ok = false;
      break;
    }
    if (b->nbits + 6 > sizeof b->bits * 8) {
      ok = false;
      break;
    }
    b->nbits += 6;
    acc = (acc << 6) | v;
    nacc += 6;
    if (nacc >= 8) {
      nacc -= 8;
      b->bits[pos++] = (uint8_t)(acc >> nacc);
      acc &= (1u << nacc) - 1;
    }
  }
  // Left-aligns the remainder with zeros below it, the form in which the next call picks it up. It
  // also runs after a failure, so the bytes agree with nbits.
  if (nacc) b->bits[pos] = (uint8_t)(acc << (8 - nacc));
  return ok;
}

// The completed message: fill bits removed, at most 1,023 bits.
static int int_finish(ais_mgr_st *mgr, const ais_bits_st *src, int fill, ais_bits_st **out) {
  // The first test keeps the unsigned subtraction from wrapping when there are fewer bits than
  // fill bits.
  if (src->nbits < (uint32_t)fill || src->nbits - fill > AIS_MAX_BITS) return RC_MALFORMED;
  // A single-fragment message was already built in done; a longer one is copied out so that its
  // slot can be reused. The result lives in the manager and lasts only until the next message.
  if (&mgr->done != src) mgr->done = *src;
  mgr->done.nbits -= fill;
  *out = &mgr->done;
  return 0;
}

// Feeds one sentence into the buffers of its port. Gives 0 and *out for a completed message,
// RC_INCOMPLETE while fragments are awaited and RC_MALFORMED for one that is dropped. It takes no
// lock, so calls for one manager must not overlap.
int aisReassemble(nmea_conf_st *conf, nmea_items_st *rec, ais_bits_st **out) {
  if (!conf || !rec || !out || !conf->ais_mgr || rec->nfields < 7) return RC_BAD_ARGUMENT;
  ais_mgr_st *mgr = conf->ais_mgr;
  int port = rec->source < 0 ? 0 : rec->source;
  if (port >= mgr->nports) {
    // Grows with a few ports to spare: port 5 makes room for 9. The new part is zeroed, which
    // marks its slots as free.
    int n = port + 4;
    ais_port_st *p = (ais_port_st *)realloc(mgr->ports, (size_t)n * sizeof *p);
    if (!p) return RC_NO_MEMORY;
    memset(p + mgr->nports, 0, (size_t)(n - mgr->nports) * sizeof *p);
    mgr->ports = p;
    mgr->nports = n;
  }
  ais_port_st *ps = &mgr->ports[port];
  int total, num, fill, seq = -1;
  // The fragment count is read first because it bounds the fragment number: 3 of 2 is refused.
  if (!int_small_int(rec->fields[1], 1, 9, &total) || !int_small_int(rec->fields[2], 1, total, &num))
    return RC_MALFORMED;
  // An empty sequence field stays -1, which matches only fragments that also came without one.
  if (rec->fields[3][0] && !int_small_int(rec->fields[3], 0, 9, &seq)) return RC_MALFORMED;
  char channel = rec->fields[4][0];
  if (channel && rec->fields[4][1]) return RC_MALFORMED;
  if (!int_small_int(rec->fields[6], 0, 5, &fill)) return RC_MALFORMED;
  // Fill bits pad only the end of the message.
  if (fill != 0 && num != total) return RC_MALFORMED;
  // Open messages that waited too long for their next fragment are abandoned.
  for (int i = 0; i < AIS_SLOTS; i++) {
    ais_bits_st *s = &ps->slot[i];
    // last is the number of the latest fragment stored, and 0 marks a free slot. The time is
    // renewed with each fragment, so the limit applies to the gap between fragments, not to the
    // whole message.
    if (s->last && conf->now - s->time > AIS_FRAGMENT_TIMEOUT) s->last = 0;
  }
  // A message of one fragment bypasses the slots and so leaves open messages undisturbed.
  if (total == 1) {
    ais_bits_st *d = &mgr->done;
    d->nbits = 0;
    d->total = 1;
    d->last = 1;
    d->seq = seq;
    d->channel = channel;
    d->time = conf->now;
    if (!int_append(d, rec->fields[5])) return RC_MALFORMED;
    return int_finish(mgr, d, fill, out);
  }
  ais_bits_st *s = nullptr;
  for (int i = 0; i < AIS_SLOTS; i++) {
    ais_bits_st *c = &ps->slot[i];
    // Sequence, channel and total together identify an open message within its port, so
    // interleaved messages on two channels stay apart.
    if (c->last && c->seq == seq && c->channel == channel && c->total == total) {
      s = c;
      break;
    }
  }
  if (num == 1) {
    // A new fragment 1 with the same key abandons the open message.
    if (!s) {
      for (int i = 0; i < AIS_SLOTS && !s; i++)
        if (!ps->slot[i].last) s = &ps->slot[i];
    }
    if (!s) {
      // With every slot open, the one that has waited longest since its latest fragment gives way.
      s = &ps->slot[0];
      for (int i = 1; i < AIS_SLOTS; i++)
        if (ps->slot[i].time < s->time) s = &ps->slot[i];
    }
    s->nbits = 0;
    s->total = total;
    s->seq = seq;
    s->channel = channel;
  } else if (!s || s->last != num - 1) {
    // Does not continue an open message: dropped, and a broken sequence is abandoned.
    if (s) s->last = 0;
    // After fragment 1 of 3, fragment 3 finds last at 1 instead of 2 and closes the slot; a late
    // fragment 2 then finds no open message and is dropped too.
    return RC_MALFORMED;
  }
  s->last = num;
  s->time = conf->now;
  if (!int_append(s, rec->fields[5])) {
    s->last = 0;
    return RC_MALFORMED;
  }
  if (num < total) return RC_INCOMPLETE;
  // Only marks the slot as free; its bits stay in place for int_finish to copy.
  s->last = 0;
  return int_finish(mgr, s, fill, out);
}

// ---- Fields.

uint32_t aisBitsU(const ais_bits_st *b, uint32_t start, uint32_t width) {
  // A field that is not wholly inside the message reads as 0, so callers that must tell "absent"
  // from 0 have to check nbits themselves.
  if (!b || width == 0 || width > 32 || b->nbits < start + width) return 0;
  uint32_t first = start >> 3, last = (start + width - 1) >> 3;
  uint64_t v = 0;
  // A 32-bit field may touch five bytes, which is why the accumulator has 64 bits.
  for (uint32_t i = first; i <= last; i++) v = (v << 8) | b->bits[i];
  // Drops the bits after the field. For start 38 and width 4, bytes 4 and 5 are read, and the
  // shift is 16 - (6 + 4) = 6.
  v >>= (last - first + 1) * 8 - ((start & 7) + width);
  return (uint32_t)(v & ((1ull << width) - 1));
}

int32_t aisBitsS(const ais_bits_st *b, uint32_t start, uint32_t width) {
  uint32_t v = aisBitsU(b, start, width);
  // Copies the sign bit upwards: 0x80 in 8 bits becomes -128. A full 32-bit value needs no
  // extension, and shifting by 32 would be undefined.
  if (width < 32 && (v & (1u << (width - 1)))) v |= ~0u << width;
  return (int32_t)v;
}

// Six-bit text: '@' A-Z [ \ ] ^ then blank, punctuation and digits; codes 31 and 39 as '-', '`'.
static const char sixmap[65] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^- !\"#$%&`()*+,-./0123456789:;<=>?";

// Reads until code 0, the end of the message or a full buffer, then trims trailing blanks.
// out_size includes the terminator, so 8 gives at most 7 characters.
int abits2str(const ais_bits_st *b, uint32_t start, char *out, int out_size) {
  if (!b || !out || out_size < 1) return RC_BAD_ARGUMENT;
  if (b->nbits < start + 6) return RC_MALFORMED;
  int n = 0;
  for (uint32_t pos = start; n < out_size - 1 && pos + 6 <= b->nbits; pos += 6) {
    uint32_t c = aisBitsU(b, pos, 6);
    if (c == 0) break;
    out[n++] = sixmap[c];
  }
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '@')) n--;
  out[n] = 0;
  return 0;
}

// Text field into a buffer of size out_size; empty when not present.
static void int_text(const ais_bits_st *b, uint32_t start, char *out, int out_size) {
  // A failed read leaves the buffer untouched, so it is emptied to keep an older text from passing
  // as the new one.
  if (abits2str(b, start, out, out_size) != 0) out[0] = 0;
}

// ---- Common field decoding of the position reports.

struct int_pos_st {
  // Raw values as transmitted: speed in tenths of a knot, course in tenths of a degree, heading in
  // degrees, and longitude and latitude in 1/600000 degree. int_write_pos and nmeaVDO convert
  // them.
  uint32_t mmsi;
  int status;
  int rot_raw;
  uint32_t sog, cog, hdg;
  int32_t lon, lat;
  bool has_rot;
};

static bool int_pos_ok(const int_pos_st &p) {
  // 181 and 91 degrees mean "not available"; anything off the globe is no position either.
  return p.lon != 108600000 && p.lat != 54600000 && p.lon >= -108000000 && p.lon <= 108000000 &&
         p.lat >= -54000000 && p.lat <= 54000000;
}

static void int_read_pos(const ais_bits_st *b, bool class_b, int_pos_st *p) {
  memset(p, 0, sizeof *p);
  p->mmsi = aisBitsU(b, 8, 30);
  if (class_b) {
    // Class B reports carry neither status nor turn rate. 15 matches none of the statuses
    // aisCheckStatus tests, and has_rot stays false. The other fields sit 4 bits earlier than in
    // class A.
    p->status = 15;
    p->sog = aisBitsU(b, 46, 10);
    p->lon = aisBitsS(b, 57, 28);
    p->lat = aisBitsS(b, 85, 27);
    p->cog = aisBitsU(b, 112, 12);
    p->hdg = aisBitsU(b, 124, 9);
  } else {
    p->status = (int)aisBitsU(b, 38, 4);
    p->rot_raw = aisBitsS(b, 42, 8);
    p->has_rot = true;
    p->sog = aisBitsU(b, 50, 10);
    p->lon = aisBitsS(b, 61, 28);
    p->lat = aisBitsS(b, 89, 27);
    p->cog = aisBitsU(b, 116, 12);
    p->hdg = aisBitsU(b, 128, 9);
  }
}

// Rate of turn in degrees per minute; false for "not available" (-128) and for +-127, which
// only says that the vessel turns at more than 5 degrees per 30 s, not how fast.
static bool int_rot(int raw, double *out) {
  if (raw == -128 || raw == 127 || raw == -127) return false;
  // The transmitted value is 4.733 times the square root of the rate, so it is squared back: 47
  // gives about 98.6 degrees per minute. Squaring loses the sign, which is put back next.
  double r = raw / 4.733;
  *out = raw < 0 ? -r * r : r * r;
  return true;
}

static void int_write_pos(ais_target_st *t, const int_pos_st &p) {
  t->status = p.status;
  if (int_pos_ok(p)) {
    t->lon = p.lon / 600000.0;
    t->lat = p.lat / 600000.0;
    t->valid |= AIS_V_POS;
  } else {
    // A lost position is overwritten as well as marked invalid, unlike the values below, which
    // only lose their valid bit.
    t->lon = t->lat = SHIP_NONE;
    t->valid &= ~AIS_V_POS;
  }
  if (p.sog != 1023) {
    // Tenths of a knot to km/h: 123 is 12.3 knots, stored as about 22.78.
    t->sog = p.sog / 10.0 * 1.852;
    t->valid |= AIS_V_SOG;
  } else {
    t->valid &= ~AIS_V_SOG;
  }
  if (p.cog < 3600) {
    t->cog = p.cog / 10.0;
    t->valid |= AIS_V_COG;
  } else {
    t->valid &= ~AIS_V_COG;
  }
  if (p.hdg <= 360) {
    t->heading = p.hdg;
    t->valid |= AIS_V_HDG;
  } else {
    t->valid &= ~AIS_V_HDG;
  }
  // A class B report says nothing on turn rate, so the earlier value and its bit are left as they
  // are.
  if (p.has_rot) {
    double r;
    if (int_rot(p.rot_raw, &r)) {
      t->rot = r;
      t->valid |= AIS_V_ROT;
    } else {
      t->valid &= ~AIS_V_ROT;
    }
  }
}

static int int_pos_report(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b,
                          bool class_b) {
  if (!conf || !ship || !mgr || !b) return RC_BAD_ARGUMENT;
  int_pos_st p;
  // Decoding needs only the message, so it is done before the mutex is taken. The lock then spans
  // lookup, update and touch, so no writer sees a half-updated target.
  int_read_pos(b, class_b, &p);
  aisLock(mgr);
  ais_target_st *t = aisGetTarget(mgr, p.mmsi);
  if (!t) {
    aisUnlock(mgr);
    return RC_NO_MEMORY;
  }
  int_write_pos(t, p);
  // Set before aisTouch, whose status check treats class B differently.
  if (class_b) t->flags |= AIS_F_CLASS_B;
  aisTouch(mgr, t, AIS_F_POS_CHANGED);
  aisUnlock(mgr);
  return 0;
}

int aisType1(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b) {
  return int_pos_report(conf, ship, mgr, b, false);
}

int aisType18(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b) {
  return int_pos_report(conf, ship, mgr, b, true);
}

int aisType5(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b) {
  if (!conf || !ship || !mgr || !b) return RC_BAD_ARGUMENT;
  uint32_t mmsi = aisBitsU(b, 8, 30);
  aisLock(mgr);
  ais_target_st *t = aisGetTarget(mgr, mmsi);
  if (!t) {
    aisUnlock(mgr);
    return RC_NO_MEMORY;
  }
  t->imo = aisBitsU(b, 40, 30);
  // The buffer sizes also mark the ends of the fields: 7 characters from bit 70 stop at bit 112,
  // where the name begins, and its 20 characters stop at 232.
  int_text(b, 70, t->callsign, 8);
  int_text(b, 112, t->name, 21);
  t->shiptype = (int)aisBitsU(b, 232, 8);
  t->to_bow = (float)aisBitsU(b, 240, 9);
  t->to_stern = (float)aisBitsU(b, 249, 9);
  t->to_port = (float)aisBitsU(b, 258, 6);
  t->to_starboard = (float)aisBitsU(b, 264, 6);
  t->draught = (float)(aisBitsU(b, 294, 8) / 10.0);
  t->valid |= AIS_V_STATIC;
  aisTouch(mgr, t, AIS_F_STATIC_CHANGED);
  aisUnlock(mgr);
  return 0;
}

int aisType24(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b) {
  if (!conf || !ship || !mgr || !b) return RC_BAD_ARGUMENT;
  uint32_t mmsi = aisBitsU(b, 8, 30);
  uint32_t part = aisBitsU(b, 38, 2);
  // Refused before the lookup, so that an unknown part does not create a target.
  if (part > 1) return RC_BAD_ARGUMENT;
  aisLock(mgr);
  ais_target_st *t = aisGetTarget(mgr, mmsi);
  if (!t) {
    aisUnlock(mgr);
    return RC_NO_MEMORY;
  }
  // The two parts arrive as separate messages, and each fills only its own fields, so what the
  // other one brought is kept.
  if (part == 0) {
    int_text(b, 40, t->name, 21);
    t->valid |= AIS_V_STATIC;
  } else {
    t->shiptype = (int)aisBitsU(b, 40, 8);
    int_text(b, 90, t->callsign, 8);
    // Auxiliary craft carry the mother ship's MMSI in the dimension bits.
    if (mmsi < 980000000 || mmsi > 989999999) {
      t->to_bow = (float)aisBitsU(b, 132, 9);
      t->to_stern = (float)aisBitsU(b, 141, 9);
      t->to_port = (float)aisBitsU(b, 150, 6);
      t->to_starboard = (float)aisBitsU(b, 156, 6);
    }
  }
  t->flags |= AIS_F_CLASS_B;
  aisTouch(mgr, t, AIS_F_STATIC_CHANGED);
  aisUnlock(mgr);
  return 0;
}

// ---- The message types.

const ais_type_row_st aisTypeArr[AIS_TYPE_ROWS] = {
    {1, -1, 168, AIS_POS_A, aisType1},
    {2, -1, 168, AIS_POS_A, aisType1},
    {3, -1, 168, AIS_POS_A, aisType1},
    {5, -1, 420, AIS_POS_NONE, aisType5},
    {18, -1, 168, AIS_POS_B, aisType18},
    // Read with the type 18 layout; the name, type and dimensions that follow are not read.
    {19, -1, 312, AIS_POS_B, aisType18},
    {24, 0, 160, AIS_POS_NONE, aisType24},
    {24, 1, 168, AIS_POS_NONE, aisType24},
};

namespace {
// The rows by type and part, built once, thread-safely, on first use.
struct TypeIndex {
  int8_t row[64][4];  // the row of each type and part; -1 none
  bool by_part[64];   // the type's rows are per part
  TypeIndex() {
    // Setting every byte to 0xFF makes each int8_t entry -1.
    memset(row, -1, sizeof row);
    memset(by_part, 0, sizeof by_part);
    for (int i = 0; i < AIS_TYPE_ROWS; i++) {
      const ais_type_row_st &r = aisTypeArr[i];
      if (r.part >= 0) {
        by_part[r.type] = true;
        row[r.type][r.part] = (int8_t)i;
      } else {
        // A row without a part fills all four places, so a lookup finds it whatever the part bits
        // say.
        for (int k = 0; k < 4; k++) row[r.type][k] = (int8_t)i;
      }
    }
  }
};
}  // namespace

static inline const TypeIndex *int_types() {
  static const TypeIndex index;
  return &index;
}

// The smallest length among a type's rows, 160 for type 24 (160 and 168), and 0 for a type without
// rows.
uint32_t aisMinBits(int type) {
  uint32_t min = 0;
  for (const ais_type_row_st &r : aisTypeArr)
    if (r.type == type && (!min || r.min_bits < min)) min = r.min_bits;
  return min;
}

int nmeaVDM(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!conf || !ship || !rec || !conf->ais_mgr || rec->nfields < 7) return RC_BAD_ARGUMENT;
  // Set before reassembly, so sentences that turn out incomplete or malformed carry it too.
  rec->ctl |= 0x1;
  ais_bits_st *b;
  int rc = aisReassemble(conf, rec, &b);
  if (rc != 0) return rc;
  if (b->nbits < 7) return RC_OK;
  const TypeIndex *ix = int_types();
  // Six bits give 0 to 63, just the range of the row table.
  int type = (int)aisBitsU(b, 0, 6);
  // A part beyond the payload reads as 0.
  int i = ix->row[type][ix->by_part[type] ? aisBitsU(b, 38, 2) : 0];
  // A type without rows is passed over without an error; a known type with an unknown part is
  // reported.
  if (i < 0) return ix->by_part[type] ? RC_BAD_ARGUMENT : RC_OK;
  const ais_type_row_st &r = aisTypeArr[i];
  // Guards the handlers, which read fixed offsets and would take missing bits for zeros.
  if (b->nbits < r.min_bits) return RC_MALFORMED;
  // The handler locks the manager itself, so the mutex must be free at this point.
  return r.fn(conf, ship, conf->ais_mgr, b);
}

// Feeds the position report into the ship record instead of a target. Each value is first checked
// for being available and then offered to nmeaAccept, so one item can be taken while another is
// refused.
int nmeaVDO(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!conf || !ship || !rec || !conf->ais_mgr || rec->nfields < 7) return RC_BAD_ARGUMENT;
  ais_bits_st *b;
  int rc = aisReassemble(conf, rec, &b);
  if (rc != 0) return rc;
  if (b->nbits < 7) return RC_NOT_FOUND;
  // Position layouts are never per part.
  int i = int_types()->row[aisBitsU(b, 0, 6)][0];
  if (i < 0 || aisTypeArr[i].pos == AIS_POS_NONE) return RC_NOT_FOUND;
  if (b->nbits < aisTypeArr[i].min_bits) return RC_MALFORMED;
  int_pos_st p;
  int_read_pos(b, aisTypeArr[i].pos == AIS_POS_B, &p);
  if (int_pos_ok(p) && nmeaAccept(ship, rec, SHIP_I_POS)) {
    ship->lat = p.lat / 600000.0;
    ship->lon = p.lon / 600000.0;
    shipItemSet(ship, SHIP_I_POS, rec->source, rec->id, rec->talker);
    shipItemSet(ship, SHIP_I_POSMSG, rec->source, rec->id, rec->talker);
  }
  if (p.sog <= 1022 && nmeaAccept(ship, rec, SHIP_I_SOG)) {
    ship->sog = p.sog / 10.0 * 1.852;
    shipItemSet(ship, SHIP_I_SOG, rec->source, rec->id, rec->talker);
  }
  if (p.cog <= 3599 && nmeaAccept(ship, rec, SHIP_I_COG)) {
    ship->cog = p.cog / 10.0;
    shipItemSet(ship, SHIP_I_COG, rec->source, rec->id, rec->talker);
  }
  if (p.hdg <= 360 && nmeaAccept(ship, rec, SHIP_I_HDG)) {
    ship->hdg = p.hdg;
    shipItemSet(ship, SHIP_I_HDG, rec->source, rec->id, rec->talker);
  }
  double r;
  if (p.has_rot && int_rot(p.rot_raw, &r) && nmeaAccept(ship, rec, SHIP_I_ROT)) {
    ship->rot = r;
    shipItemSet(ship, SHIP_I_ROT, rec->source, rec->id, rec->talker);
  }
  return 0;
}

// ---- Housekeeping and the CPA alarm.

static void int_hull(cpa_vessel_st *v) {
  if (v->to_bow + v->to_stern == 0) {
    v->to_bow = 20;
    v->to_stern = 5;
  }
  if (v->to_port + v->to_starboard == 0) v->to_port = v->to_starboard = 0.2 * (v->to_bow + v->to_stern);
}

static bool int_in_box(double lon, double lat, double lo0, double lo1, double la0, double la1) {
  // The lower bounds belong to the box, the upper ones do not.
  return lon >= lo0 && lon < lo1 && lat >= la0 && lat < la1;
}

static bool int_in_area(double lon, double lat, double olon, double olat) {
  // A coarse filter of 2 degrees of latitude and 5 of longitude either way. Across the 180th
  // meridian it splits in two: for 178 it covers 173 to 180 and -180 to -177.
  double la0 = olat - 2, la1 = olat + 2;
  double lo0 = olon - 5, lo1 = olon + 5;
  if (lo1 > 180) return int_in_box(lon, lat, lo0, 180, la0, la1) || int_in_box(lon, lat, -180, lo1 - 360, la0, la1);
  if (lo0 < -180) return int_in_box(lon, lat, -180, lo1, la0, la1) || int_in_box(lon, lat, lo0 + 360, 180, la0, la1);
  return int_in_box(lon, lat, lo0, lo1, la0, la1);
}

// Whether the two hulls may come within limit metres of each other within horizon seconds:
// false only when the range less both hulls' reach and the most both can run is beyond it.
static bool int_may_close(const cpa_vessel_st *own, const cpa_vessel_st *v, double limit, int32_t horizon) {
  double range;
  // Without a range nothing can be ruled out, so the full calculation decides.
  if (LL2Rline(nullptr, &range, nullptr, nullptr, own->lon, own->lat, v->lon, v->lat) != 0) return true;
  // 1.6 x the summed distances covers each outline, turned or squared, with its 10 % margin.
  auto reach = [](const cpa_vessel_st *x) {
    return 1.6 * (fabs(x->to_bow) + fabs(x->to_stern) + fabs(x->to_port) + fabs(x->to_starboard));
  };
  // Times count in whole seconds cut down, so one second more.
  double run = (fabs(own->sog) + fabs(v->sog)) * ((horizon > 0 ? horizon : 0) + 1) / 3.6;
  double gap = range - reach(own) - reach(v) - run;
  // Allows 1 m plus a thousandth of the range for rounding. Written as a negation so that a NaN
  // also leads to the full calculation.
  return !(gap > limit + 1 + 1e-3 * range);
}

static void int_set_code(ship_alarm_st *a, int32_t code, const char *text) {
  // The code alone decides whether anything changed. While it stays the same, the text keeps the
  // bearing and distance of the moment it was set, and status_count does not move.
  if (a->code == code) return;
  size_t n = strlen(text);
  if (n > sizeof a->text - 1) n = sizeof a->text - 1;
  memcpy(a->text, text, n);
  a->text[n] = 0;
  a->status_count++;
  a->code = code;
}

static void int_set_flags(ship_alarm_st *a, int32_t flags) {
  // Counts only changes of the raised bit, in either direction; other flags change without being
  // counted.
  if ((a->flags ^ flags) & ALARM_RAISED) a->state_count++;
  a->flags = flags;
}

int aisCheckAlarm(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr) {
  if (!conf || !ship || !mgr) return RC_BAD_ARGUMENT;
  // The ship is locked before the manager. Any other code that needs both must take them in this
  // order, or two threads can block each other.
  shipLock(ship);
  aisLock(mgr);
  ship_alarm_st *a = &ship->alarm_cpa;
  bool pos = shipItemFresh(ship, SHIP_I_POS) && ship->lat != SHIP_NONE && ship->lon != SHIP_NONE;
  if (!pos || !mgr->list) {
    if (!pos) int_set_code(a, AIS_CODE_NOPOS, "No position data");
    else int_set_code(a, AIS_CODE_NOSHIPS, "No AIS vessels");
    int_set_flags(a, (a->flags & ~(ALARM_RAISED | ALARM_DISMISS_ASK | ALARM_DISMISSED)) | ALARM_MISSING);
    aisUnlock(mgr);
    shipUnlock(ship);
    return RC_NOT_FOUND;
  }
  cpa_vessel_st own;
  memset(&own, 0, sizeof own);
  own.lon = ship->lon;
  own.lat = ship->lat;
  own.to_bow = conf->dim_bow;
  own.to_stern = conf->dim_stern;
  own.to_port = conf->dim_port;
  own.to_starboard = conf->dim_stbd;
  // A value that is no longer fresh counts as 0, so the vessel is then taken as lying still.
  own.sog = shipItemFresh(ship, SHIP_I_SOG) ? ship->sog : 0;
  own.cog = shipItemFresh(ship, SHIP_I_COG) ? ship->cog : 0;
  own.heading = shipItemFresh(ship, SHIP_I_HDG) ? ship->hdg : ship->cog;
  own.rot = shipItemFresh(ship, SHIP_I_ROT) ? ship->rot : 0;
  int_hull(&own);
  int close = 0;
  ais_target_st *near = nullptr;
  double near_brg = 0, near_dist = 0;
  for (ais_target_st *t = mgr->list; t; t = t->list.next) {
    uint32_t before = t->flags;
    // The MMSI set in LCPIMMSI is left out of the check and flagged as ignored further down.
    bool examine = (t->valid & AIS_V_POS) && t->mmsi != conf->LCPIMMSI && int_in_area(t->lon, t->lat, own.lon, own.lat);
    if (examine) {
      cpa_vessel_st v;
      memset(&v, 0, sizeof v);
      v.lon = t->lon;
      v.lat = t->lat;
      v.to_bow = t->to_bow;
      v.to_stern = t->to_stern;
      v.to_port = t->to_port;
      v.to_starboard = t->to_starboard;
      int_hull(&v);
      v.sog = (t->valid & AIS_V_SOG) ? t->sog : 0;
      v.cog = (t->valid & AIS_V_COG) ? t->cog : 0;
      v.heading = (t->valid & AIS_V_HDG) ? t->heading : v.cog;
      v.rot = (t->valid & AIS_V_ROT) ? t->rot : 0;
      double cpa = 0, cpa_h = 0;
      int32_t tcpa = 0;
      // The cheap range test goes first, so the full calculation runs only for vessels that could
      // come within the limit in time.
      if (int_may_close(&own, &v, conf->LCPD, conf->LCPT) && SGeoCalcCPA(&own, &v, conf->LCPT, &cpa, &tcpa, &cpa_h) == 0 &&
          cpa_h <= conf->LCPD) {
        t->flags |= AIS_F_CPA;
        close++;
        // Holds the last close vessel found, not the nearest. That is enough, as it is used only
        // when there is exactly one.
        near = t;
        near_brg = v.bearing;
        near_dist = v.range;
      } else {
        t->flags &= ~AIS_F_CPA;
      }
      t->flags &= ~AIS_F_IGNORED;
    } else {
      t->flags &= ~AIS_F_CPA;
      if (t->mmsi == conf->LCPIMMSI) t->flags |= AIS_F_IGNORED;
    }
    // Queues the target for the writers only when a flag really changed. aisTouch is not used
    // because it would renew last_heard and keep a silent target from ageing.
    if ((before ^ t->flags) & (AIS_F_CPA | AIS_F_IGNORED)) int_mark_changed(mgr, t, AIS_F_POS_CHANGED);
  }
  int32_t f = a->flags;
  // Switching the alarm off affects only the ship's alarm; the targets' own CPA flags were still
  // updated above.
  if (!(conf->LAF & NMEA_LAF_CPA)) {
    int_set_code(a, AIS_CODE_OFF, "CPA alarm not set");
    f &= ~(ALARM_RAISED | ALARM_DISMISS_ASK | ALARM_DISMISSED);
  } else if (close == 0) {
    int_set_code(a, AIS_CODE_SET, "CPA alarm set.");
    // Once no vessel is close, an earlier dismissal is forgotten, so the next approach raises the
    // alarm afresh.
    f &= ~(ALARM_RAISED | ALARM_DISMISSED);
  } else {
    // A dismissed alarm stays quiet for as long as at least one vessel remains close.
    if (!(f & (ALARM_RAISED | ALARM_DISMISSED))) f |= ALARM_RAISED;
    if (close > 1) {
      int_set_code(a, AIS_CODE_MULTI, "CPA too close - multiple ships");
    } else {
      char brg[32], dist[16], text[96];
      if (conf->CMU == 1) {
        // The modulo follows the rounding, so 359.7 shows as 000 and not as 360.
        snprintf(brg, sizeof brg, "%03d%sT ", (int)lround(near_brg) % 360, "\xc2\xb0");
      } else {
        double m = fmod(near_brg + ship->variation, 360.0);
        // fmod keeps the sign of its argument: -5 becomes 355.
        if (m < 0) m += 360.0;
        snprintf(brg, sizeof brg, "%03d%sM ", (int)lround(m) % 360, "\xc2\xb0");
      }
      Dist2String(dist, sizeof dist, conf->LU, 0, near_dist);
      if (near->name[0]) snprintf(text, sizeof text, "\"%s\" at %s %s", near->name, brg, dist);
      else snprintf(text, sizeof text, "[%09u] at %s, %s", near->mmsi, brg, dist);
      // With the MMSI as the code, a change from one close vessel to another counts as a new
      // status and renews the text.
      int_set_code(a, (int32_t)near->mmsi, text);
    }
  }
  int_set_flags(a, f);
  aisUnlock(mgr);
  shipUnlock(ship);
  return 0;
}

int aisOnTimer(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr) {
  if (!conf || !ship || !mgr) return RC_BAD_ARGUMENT;
  aisLock(mgr);
  // A timeout that is zero or negative falls back to 720.
  int64_t timeout = conf->ais_timeout > 0 ? conf->ais_timeout : 720;
  ais_target_st *t = mgr->list;
  while (t) {
    // Read before the target may be freed.
    ais_target_st *next = t->list.next;
    if (conf->now - t->last_heard >= timeout) int_free_target(mgr, t);
    t = next;
  }
  aisUnlock(mgr);
  // The manager is released first because aisCheckAlarm locks it again, and only after the ship.
  // Ageing comes before the check, so dropped targets can no longer raise the alarm.
  return aisCheckAlarm(conf, ship, mgr);
}
