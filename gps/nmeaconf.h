// NMEA context: the instrument settings, the links between the instrument-side managers and the
// two callbacks into the GUI; loading and saving of the CNmea settings element.
#ifndef NAUTIVA_GPS_NMEACONF_H
#define NAUTIVA_GPS_NMEACONF_H

#include <mxml.h>
#include <stdint.h>

struct comm_mgr_st;
struct ship_st;
struct ais_mgr_st;
struct shipcom_st;
struct emq_event_st;

// NF: the NMEA flag word.
#define NMEA_NF_NMEA_TIME 0x1      // ship time from NMEA data, else from the computer clock
#define NMEA_NF_TW_SOGCOGHDG 0x4   // true wind over ground from SOG, COG and heading
#define NMEA_NF_RTE_GC 0x10        // route output counts great-circle points
#define NMEA_NF_RTE_FIXED 0x20     // route output uses one fixed waypoint
#define NMEA_NF_SEND_AP 0x40       // autopilot sentences are sent
#define NMEA_NF_SEND_RTE 0x80      // the active route is sent
#define NMEA_NF_TW_SOGCOG 0x100    // true wind over ground from SOG and COG
#define NMEA_NF_TW_EXTERNAL 0x200  // true wind only from the instruments
#define NMEA_NF_CONSOLE 0x100000   // the NMEA console is open (never saved)

// LAF: the alarm flag word.
#define NMEA_LAF_ARRIVAL 0x1
#define NMEA_LAF_XTE 0x2
#define NMEA_LAF_ANCHOR 0x4
#define NMEA_LAF_DEPTH 0x8
#define NMEA_LAF_CPA 0x10
#define NMEA_LAF_LOSTDATA 0x20
#define NMEA_LAF_CHIME 0x80
#define NMEA_LAF_NEXT_DISMISS 0x100
#define NMEA_LAF_NEXT_NONE 0x200
#define NMEA_LAF_NEXT_MASK 0x300
#define NMEA_LAF_PERPENDICULAR 0x400
#define NMEA_LAF_LOST_CHIME 0x800

// data_lost bits.
#define NMEA_LOST_POS_SEEN 0x1
#define NMEA_LOST_DEPTH_SEEN 0x2
#define NMEA_LOST_POS 0x100
#define NMEA_LOST_DEPTH 0x200

// Called on the processing thread with the loop's own event; the callee copies what it keeps.
typedef void (*nmea_event_fn_t)(emq_event_st *event);
// Called with a code (1: the anchor position changed); only posts to the GUI.
typedef void (*nmea_ui_fn_t)(int code);

// The NMEA context. The owner allocates it zero-filled and fills the defaults
// (nmeaConfSetDefaults) before nmeaInit. Distances are metres, times seconds.
struct nmea_conf_st {
  int32_t NF;             // NMEA flag word (atomic: GUI writes, loop reads)
  int32_t stop;           // stop flag of the processing loop (atomic)
  int32_t ticks_per_sec;  // timer ticks per second
  int64_t now;            // computer time of the latest timer step
  int64_t cur_time;       // time in use: the ship's UTC while fresh, else now
  comm_mgr_st *port_mgr;
  ship_st *ship;
  ais_mgr_st *ais_mgr;
  shipcom_st *ship_exchange;
  nmea_event_fn_t nmea_event_fn;
  nmea_ui_fn_t ui_event_fn;
  int32_t DU, LU, HU, PU, SU, CU, CMU, TU;  // unit choices
  int32_t ais_timeout;   // 0 stands for 720 s
  int32_t data_timeout;  // 0 stands for 10 s
  int32_t LAF;           // alarm flags, low 12 bits
  double LARD;           // arrival distance
  int32_t LARU;
  double LXTD;  // cross-track limit; 0 = off
  int32_t LXTU;
  double LAND;  // anchor swing radius; 0 = off
  int32_t LANU;
  double anchor_lon, anchor_lat;  // -1000.0 in both: take the next own position
  int32_t anchor_counter;
  double LDPDR;  // draft
  double LDPSO;  // transducer offset: negative from the keel, positive from the waterline
  double LDPAL;  // minimum depth below the keel; 0 = off
  int32_t LDPU;
  double dim_bow, dim_stern, dim_port, dim_stbd;
  int32_t LDMU;
  double LCPD;
  int32_t LCPU;
  int32_t LCPT;
  uint32_t LCPIMMSI;
  int32_t data_lost;  // lost-data alarm state, NMEA_LOST_*
  int32_t DLVC, DLVH, DLVW;
  int32_t refused;    // input lines refused by the input step (atomic counter)
};

// Fills the values the main window sets before nmeaInit (flag word 1, units, alarm defaults,
// damping 4/0/0, 5 ticks per second); the callbacks stay null. RC_BAD_ARGUMENT for null.
int nmeaConfSetDefaults(nmea_conf_st *conf);

// Reads the settings of the element CNmea into the context and its CPortManager child into the
// manager. RC_BAD_ARGUMENT for a null argument; otherwise the port-list load's result, 0 without one. A key
// whose element is missing or whose value is out of range leaves the field as documented.
int nmeaLoadConfig(mxml_node_t *cnmea, comm_mgr_st *mgr, nmea_conf_st *conf);
// Writes the settings and the port list as children of CNmea, in the fixed order. RC_BAD_ARGUMENT for a null
// argument, RC_NO_MEMORY when an element cannot be made (what was written stays), else the port list's
// result.
int nmeaSaveConfig(mxml_node_t *cnmea, comm_mgr_st *mgr, nmea_conf_st *conf);

// Atomic accessors of the words written by one thread and read by another: the flag word, the
// stop flag and the refused-line counter. They never fail; conf must not be null.
// Inline: the parsers and the derivation pass ask for the flags with every sentence.
inline int32_t nmeaGetNF(const nmea_conf_st *conf) { return __atomic_load_n(&conf->NF, __ATOMIC_RELAXED); }
void nmeaSetNF(nmea_conf_st *conf, int32_t nf);
int32_t nmeaGetStop(const nmea_conf_st *conf);
void nmeaSetStop(nmea_conf_st *conf, int32_t stop);
int32_t nmeaGetRefused(const nmea_conf_st *conf);

#endif
