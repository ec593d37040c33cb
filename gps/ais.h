// AIS on the instrument side: reassembly and decoding of VDM/VDO sentences, the NMEA 2000 AIS
// handlers, the target manager with its ageing and the CPA alarm check.
#ifndef NAUTIVA_GPS_AIS_H
#define NAUTIVA_GPS_AIS_H

#include <pthread.h>
#include <stdint.h>

struct bv_st;
struct nmea_conf_st;
struct ship_st;
struct nmea_items_st;

// Buckets of the MMSI index at the start; it doubles whenever it holds two targets a bucket.
#define AIS_BUCKETS 1024
#define AIS_MAX_BITS 1023
// Open multi-part messages one port may collect at once (different keys).
#define AIS_SLOTS 4
// Seconds an open multi-part message waits for its next fragment.
#define AIS_FRAGMENT_TIMEOUT 2

// Target flags.
#define AIS_F_HEARD 0x1
#define AIS_F_STATIONARY 0x10
#define AIS_F_SAILING 0x20
#define AIS_F_CLASS_B 0x40
#define AIS_F_CPA 0x1000
#define AIS_F_IGNORED 0x2000
#define AIS_F_POS_CHANGED 0x10000
#define AIS_F_STATIC_CHANGED 0x20000

// Target validity.
#define AIS_V_STATIC 0x1
#define AIS_V_POS 0x2
#define AIS_V_SOG 0x4
#define AIS_V_COG 0x8
#define AIS_V_HDG 0x10
#define AIS_V_ROT 0x100

// CPA alarm codes.
#define AIS_CODE_NOPOS 0x70000001
#define AIS_CODE_NOSHIPS 0x70000002
#define AIS_CODE_OFF 0x70000003
#define AIS_CODE_SET 0x70000004
#define AIS_CODE_MULTI 0x70000005

// One reassembly buffer: payload bits, most significant bit first.
struct ais_bits_st {
  uint8_t bits[128];
  uint32_t nbits;
  int32_t total;  // fragment count of the message being collected
  int32_t last;   // last fragment accepted; 0 idle
  int32_t seq;    // sequential message id (-1 when the field is empty)
  char channel;   // radio channel letter (0 when empty)
  int64_t time;   // context's now when the last fragment arrived
};

// The reassembly state of one port.
struct ais_port_st {
  ais_bits_st slot[AIS_SLOTS];
};

// Doubly linked list node: next pointer and the previous element's next pointer.
struct ais_target_st;
struct ais_link_st {
  ais_target_st *next;
  ais_target_st **prev;
};

struct ais_target_st {
  uint32_t mmsi;
  char name[21];
  char callsign[8];
  uint32_t imo;
  int32_t status;
  int32_t shiptype;
  double lon, lat;  // -1000 when absent
  double sog;       // km/h
  double cog;
  double heading;
  double rot;  // degrees per minute, positive to starboard
  float to_bow, to_stern, to_port, to_starboard;
  float draught;
  int64_t last_heard;
  int64_t report_time;
  uint32_t flags;
  uint32_t valid;
  uint32_t written;
  ais_link_st index, changed, list;
};

struct ais_mgr_st {
  ais_port_st *ports;  // reassembly state per port id, used by the processing thread alone
  int32_t nports;
  nmea_conf_st *conf;
  pthread_mutex_t mutex;
  int32_t locked;
  ais_target_st **index;  // MMSI index: nbuckets heads (a power of two), null until the first target
  uint32_t nbuckets;
  int32_t ntargets;
  ais_target_st *changed;
  ais_target_st *list;
  ais_bits_st done;  // the last completed message
};

// ---- Manager (gps/ais.cpp).
// Clears the manager and its mutex; links it with the context when given. 0; RC_BAD_ARGUMENT null.
int aisMgrInit(ais_mgr_st *mgr, nmea_conf_st *conf);
// Frees every target and the reassembly state, destroys the mutex. 0 (also for null).
int aisMgrFree(ais_mgr_st *mgr);
// Take and release the manager's mutex, setting and clearing the lock-held marker. Neither can
// fail; mgr must not be null and the unlock must follow this thread's lock.
void aisLock(ais_mgr_st *mgr);
void aisUnlock(ais_mgr_st *mgr);
// Mutex held. The target of that MMSI or null; the manager owns it.
ais_target_st *aisFindMMSI(ais_mgr_st *mgr, uint32_t mmsi);
// Mutex held. Links the target into its bucket and the target list. 0; RC_BAD_ARGUMENT null.
int aisInsertMMSI(ais_mgr_st *mgr, uint32_t mmsi, ais_target_st *t);
// Mutex held. The existing target or a new cleared one (position -1000); null out of memory.
ais_target_st *aisGetTarget(ais_mgr_st *mgr, uint32_t mmsi);
// Mutex held. Puts the target on the changed list with the given change flag, copies the
// context's times, clears the written mask and recomputes the status flags.
void aisTouch(ais_mgr_st *mgr, ais_target_st *t, uint32_t change);
// Recomputes the stationary and sailing flags. 0; RC_BAD_ARGUMENT null.
int aisCheckStatus(ais_target_st *t);
// Ageing by the context's time-out (targets not heard for it are freed), then the CPA check,
// under the manager's mutex. The CPA check's result; RC_BAD_ARGUMENT null.
int aisOnTimer(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr);
// The CPA check and alarm record update. 0; RC_NOT_FOUND no own position or no target; RC_BAD_ARGUMENT null.
int aisCheckAlarm(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr);
// 1 when the manager holds a target, 0 not, RC_BAD_ARGUMENT null.
int aisHasData(ais_mgr_st *mgr);
// 1 when the changed list is not empty, 0 when it is, RC_BAD_ARGUMENT null.
int aisWantWrite(ais_mgr_st *mgr);
// Takes off the changed list every target whose written mask holds the consumer bit (0 takes
// all). 0; RC_BAD_ARGUMENT null.
int aisEndWrite(ais_mgr_st *mgr, uint32_t consumer);

// Record type 5 blocks for the chart side: each opens with int32 5, holds position (kind 1) and
// static-data (kind 2) sub-records and closes with int32 3; a block is cut at 28,672 bytes.
#define AIS_BLOCK_LIMIT 0x7000
// Writes the changed targets the consumer does not yet hold and adds the consumer bit to their
// written masks. 0, or the stream's error; RC_BAD_ARGUMENT null.
int aisWrite(ais_mgr_st *mgr, bv_st *stream, uint32_t consumer);
// Writes every target, static data then position; masks and change flags stay. 0 or the
// stream's error; RC_BAD_ARGUMENT null.
int aisWriteInitial(ais_mgr_st *mgr, bv_st *stream);
// Append one position / static-data sub-record; nothing for a null argument.
void auxAisSave(const ais_target_st *t, bv_st *stream, nmea_conf_st *conf);
void auxAisSaveInfo(const ais_target_st *t, bv_st *stream, nmea_conf_st *conf);

// ---- Decoding (gps/ais.cpp).
// Collects one VDM/VDO fragment of the port rec->source. 0 complete (*out = the message),
// RC_INCOMPLETE more to come, RC_MALFORMED malformed or not continuing an open message, RC_NO_MEMORY out of
// memory, RC_BAD_ARGUMENT bad argument or fewer than 7 fields.
int aisReassemble(nmea_conf_st *conf, nmea_items_st *rec, ais_bits_st **out);
// Unsigned field of the payload, 0 when the payload does not hold all its bits.
uint32_t aisBitsU(const ais_bits_st *b, uint32_t start, uint32_t width);
// Two's complement field, 0 when not all bits are present.
int32_t aisBitsS(const ais_bits_st *b, uint32_t start, uint32_t width);
// 6-bit text from the start bit (at most out_size - 1 characters), trailing '@' and blanks
// removed. 0; RC_MALFORMED fewer than six bits follow the start bit; RC_BAD_ARGUMENT null.
int abits2str(const ais_bits_st *b, uint32_t start, char *out, int out_size);
// The message decoders (types 2 and 3 go to aisType1, 19 to aisType18): each writes the
// message into the target of its MMSI, created when new, under the manager's mutex. 0; RC_NO_MEMORY when
// a new target cannot be allocated; RC_BAD_ARGUMENT for a null argument (and aisType24 for parts 2 and 3).
int aisType1(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b);
int aisType5(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b);
int aisType18(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b);
int aisType24(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b);

// Position layouts of the reports the own-vessel sentence (VDO) is read from.
#define AIS_POS_NONE 0  // not an own-vessel report
#define AIS_POS_A 1     // class A: status, rate of turn, SOG from bit 50
#define AIS_POS_B 2     // class B: SOG from bit 46, no rate of turn

// One decoded message type, or one part of a type whose parts differ.
struct ais_type_row_st {
  int32_t type;       // message type, bits 0 to 5
  int32_t part;       // the part (bits 38 and 39) of the row, -1 for every part; a type with part
                      // rows refuses the other parts with RC_BAD_ARGUMENT
  uint32_t min_bits;  // shortest payload; a shorter message gives RC_MALFORMED (it would write zeros, and
                      // MMSI 0, into a target)
  int32_t pos;        // AIS_POS_*: the layout nmeaVDO reads; AIS_POS_NONE: VDO gives RC_NOT_FOUND
  int (*fn)(nmea_conf_st *conf, ship_st *ship, ais_mgr_st *mgr, const ais_bits_st *b);  // VDM's decoder
};

#define AIS_TYPE_ROWS 8
// The message types decoded; every other type is ignored.
extern const ais_type_row_st aisTypeArr[AIS_TYPE_ROWS];
// Shortest payload (bits) of a supported message type (of any of its parts); 0 for other types.
uint32_t aisMinBits(int type);
// Sentence table entries. VDM sets bit 0x1 of rec's ctl. 0 success or unsupported type; the
// reassembly result; RC_MALFORMED a message shorter than its row's minimum; RC_BAD_ARGUMENT bad argument, no
// AIS manager, fewer than 7 fields or a part without a row (type 24 part 2 or 3).
int nmeaVDM(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
// 0; RC_NOT_FOUND a type without a position layout (other than 1, 2, 3, 18, 19) or fewer than 7 payload
// bits; otherwise as nmeaVDM, without touching ctl.
int nmeaVDO(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);

// ---- NMEA 2000. The named handlers run their PGN's row of n2kPgnArr (gps/n2k_parse.h): each
// decodes its PGN into the target of its MMSI (created when new) and sets bit 0x1 of rec's ctl
// once the length is accepted. 0; RC_MALFORMED short data; RC_NO_MEMORY; RC_BAD_ARGUMENT bad
// argument or no AIS manager.
int pgn01F80E(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129038
int pgn01F80F(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129039
int pgn01F810(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129040
int pgn01FB02(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129794
int pgn01FB11(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129809
int pgn01FB12(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129810
// The functions of those rows (gps/ais_n2k.cpp), for n2kPgnRun alone: the length accepted, the
// AIS manager there, no argument null. 0; RC_NO_MEMORY.
int aisN2kPositionA(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);     // 129038
int aisN2kPositionB(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);     // 129039
int aisN2kExtendedB(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);     // 129040
int aisN2kStaticA(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);       // 129794
int aisN2kStaticBPartA(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129809
int aisN2kStaticBPartB(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);  // 129810

#endif
