// AIS from NMEA 2000: the fields of PGNs 129038, 129039, 129040, 129794, 129809 and 129810, the
// functions of their rows of n2kPgnArr (gps/n2k_parse.cpp).
#include <string.h>

#include "gps/ais.h"
#include "base/rc.h"
#include "gps/nmea_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"

namespace {

// Turns the raw bytes of AIS position and static-data PGNs into fields of the target whose MMSI
// sits in bytes 1 to 4. The row functions pass a lambda to int_handle, which takes the manager's
// mutex, finds or creates the target, runs the lambda on it and calls aisTouch before unlocking.
// int_motion and int_hull hold the conversions that several rows share. No length is checked here:
// n2kPgnRun must have accepted it, since the reads go straight to fixed offsets.
const double kRadDeg = 57.29577951308232;

// Little-endian view of the record's data: the bytes 0x34 0x12 read as 0x1234 through u16. It
// borrows the pointer, so it must not outlive the record.
struct D {
  const uint8_t *d;
  uint32_t u8(int i) const { return d[i]; }
  uint32_t u16(int i) const { return d[i] | (uint32_t)d[i + 1] << 8; }
  uint32_t u32(int i) const { return u16(i) | u16(i + 2) << 16; }
  int32_t s16(int i) const { return (int16_t)u16(i); }
  int32_t s32(int i) const { return (int32_t)u32(i); }
  // A text field of n bytes: a zero or any byte that is no printable ASCII ends it early; then
  // trailing at signs and blanks go.
  void text(int i, int n, char *out) const {
    // out needs n + 1 bytes for the closing zero: 20 characters go into name[21] and 7 into
    // callsign[8].
    int k = 0;
    for (; k < n; k++) {
      uint8_t c = d[i + k];
      if (c < 0x20 || c > 0x7E) break;
      out[k] = (char)c;
    }
    while (k > 0 && (out[k - 1] == '@' || out[k - 1] == ' ')) k--;
    out[k] = 0;
  }
};

// Hull distances from length, beam and the reference point (0.1 m units, 0xFFFF absent).
void int_hull(ais_target_st *t, uint32_t len, uint32_t beam, uint32_t rs, uint32_t rb) {
  if (len == 0xFFFF) {
    t->to_bow = t->to_stern = 0;
  } else if (rb == 0xFFFF) {
    // Length known but reference point absent: the antenna is taken as amidships, so 120 (12 m)
    // gives 6 m each way.
    t->to_bow = t->to_stern = (float)(len * 0.1 / 2);
  } else {
    t->to_bow = (float)(rb * 0.1);
    // With length 1200 and reference 300 the bow is 30 m ahead and the stern 90 m behind.
    t->to_stern = (float)(len * 0.1 - rb * 0.1);
  }
  if (beam == 0xFFFF) {
    t->to_port = t->to_starboard = 0;
  } else if (rs == 0xFFFF) {
    t->to_port = t->to_starboard = (float)(beam * 0.1 / 2);
  } else {
    t->to_starboard = (float)(rs * 0.1);
    // The reference is measured from starboard, so port gets the rest of the beam.
    t->to_port = (float)(beam * 0.1 - rs * 0.1);
  }
}

// Position, COG, SOG and heading; the not-available codes clear their validity bits.
void int_motion(ais_target_st *t, const D &d) {
  int32_t lon = d.s32(5), lat = d.s32(9);
  // One unusable coordinate discards both, so a target never gets half a position from here. The
  // limits are 180 and 90 degrees in units of 1e-7 degree.
  if (lon == 0x7FFFFFFF || lat == 0x7FFFFFFF || lon < -1800000000 || lon > 1800000000 ||
      lat < -900000000 || lat > 900000000) {
    t->lon = t->lat = SHIP_NONE;
    t->valid &= ~AIS_V_POS;
  } else {
    t->lon = lon * 1e-7;
    t->lat = lat * 1e-7;
    t->valid |= AIS_V_POS;
  }
  uint32_t cog = d.u16(14), sog = d.u16(16), hdg = d.u16(21);
  if (cog != 0xFFFF) {
    // Units of 1e-4 radian: 15708 becomes 1.5708 rad, about 90 degrees.
    t->cog = cog * 1e-4 * kRadDeg;
    t->valid |= AIS_V_COG;
  } else {
    // The old course stays in the field; readers have to go by the validity bit.
    t->valid &= ~AIS_V_COG;
  }
  if (sog != 0xFFFF) {
    // From 0.01 m/s to km/h: 500 is 5 m/s, stored as 18.
    t->sog = sog * 0.01 * 3.6;
    t->valid |= AIS_V_SOG;
  } else {
    t->valid &= ~AIS_V_SOG;
  }
  if (hdg != 0xFFFF) {
    t->heading = hdg * 1e-4 * kRadDeg;
    t->valid |= AIS_V_HDG;
  } else {
    t->valid &= ~AIS_V_HDG;
  }
}

// The common frame of every row: finds or makes the target, lets fill write it.
template <class F>
int int_handle(nmea_conf_st *conf, nmea_items_st *rec, uint32_t change, F fill) {
  D d{rec->data};
  ais_mgr_st *mgr = conf->ais_mgr;
  aisLock(mgr);
  ais_target_st *t = aisGetTarget(mgr, d.u32(1));
  if (!t) {
    aisUnlock(mgr);
    return RC_NO_MEMORY;
  }
  fill(t, d);
  // Comes after fill so that the status flags are recomputed from the new fields, and before the
  // unlock because it changes the shared changed list.
  aisTouch(mgr, t, change);
  aisUnlock(mgr);
  return 0;
}

}  // namespace

int aisN2kPositionA(nmea_conf_st *conf, ship_st *, nmea_items_st *rec) {
  return int_handle(conf, rec, AIS_F_POS_CHANGED, [](ais_target_st *t, const D &d) {
    int_motion(t, d);
    int32_t rot = d.s16(23);
    if (rot != 0x7FFF) {
      // From 3.125e-5 rad/s to degrees per minute: 100 gives about 10.7.
      t->rot = rot * 3.125e-5 * kRadDeg * 60;
      t->valid |= AIS_V_ROT;
    } else {
      t->valid &= ~AIS_V_ROT;
    }
    t->status = (int)(d.u8(25) & 0xF);
  });
}

int aisN2kPositionB(nmea_conf_st *conf, ship_st *, nmea_items_st *rec) {
  return int_handle(conf, rec, AIS_F_POS_CHANGED, [](ais_target_st *t, const D &d) {
    int_motion(t, d);
    t->flags |= AIS_F_CLASS_B;
    // This report brings no navigational status, so a fixed value replaces whatever the target
    // held.
    t->status = 15;
  });
}

int aisN2kExtendedB(nmea_conf_st *conf, ship_st *, nmea_items_st *rec) {
  // One message carries both kinds of data, so both change flags are set.
  return int_handle(conf, rec, AIS_F_POS_CHANGED | AIS_F_STATIC_CHANGED,
                    [](ais_target_st *t, const D &d) {
                      d.text(32, 20, t->name);
                      t->valid |= AIS_V_STATIC;
                      t->shiptype = (int)d.u8(20);
                      int_hull(t, d.u16(24), d.u16(26), d.u16(28), d.u16(30));
                      int_motion(t, d);
                      t->flags |= AIS_F_CLASS_B;
                      t->status = 15;
                    });
}

int aisN2kStaticA(nmea_conf_st *conf, ship_st *, nmea_items_st *rec) {
  return int_handle(conf, rec, AIS_F_STATIC_CHANGED, [](ais_target_st *t, const D &d) {
    t->imo = d.u32(5);
    d.text(9, 7, t->callsign);
    d.text(16, 20, t->name);
    t->shiptype = (int)d.u8(36);
    int_hull(t, d.u16(37), d.u16(39), d.u16(41), d.u16(43));
    uint32_t dr = d.u16(51);
    // An absent draught is stored as 0, as there is no validity bit for it; 750 gives 7.5 m.
    t->draught = dr == 0xFFFF ? 0.0f : (float)(dr * 0.01);
    t->valid |= AIS_V_STATIC;
  });
}

int aisN2kStaticBPartA(nmea_conf_st *conf, ship_st *, nmea_items_st *rec) {
  return int_handle(conf, rec, AIS_F_STATIC_CHANGED, [](ais_target_st *t, const D &d) {
    d.text(5, 20, t->name);
    t->valid |= AIS_V_STATIC;
  });
}

// Leaves the name alone: part A delivers it, and the two parts meet in one target through the
// MMSI.
int aisN2kStaticBPartB(nmea_conf_st *conf, ship_st *, nmea_items_st *rec) {
  return int_handle(conf, rec, AIS_F_STATIC_CHANGED, [](ais_target_st *t, const D &d) {
    t->shiptype = (int)d.u8(5);
    d.text(13, 7, t->callsign);
    int_hull(t, d.u16(20), d.u16(22), d.u16(24), d.u16(26));
    t->valid |= AIS_V_STATIC;
  });
}
