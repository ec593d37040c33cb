// Stand-in for the AIS decoders: the VDM and VDO entries of the sentence table and the AIS PGN
// handlers; they decode nothing.
#ifndef NAUTIVA_STUBS_AIS_H
#define NAUTIVA_STUBS_AIS_H

struct nmea_conf_st;
struct ship_st;
struct nmea_items_st;

// -1 for a missing argument or fewer than 7 fields; else marks the record as AIS (ctl 0x1), 0.
int nmeaVDM(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
// -1 for a missing argument or fewer than 7 fields; else 0.
int nmeaVDO(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
// -1 for a missing argument; else mark the record as AIS (ctl 0x1), 0.
int pgn01F80E(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
int pgn01F80F(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
int pgn01F810(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
int pgn01FB02(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
int pgn01FB11(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
int pgn01FB12(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);

#endif
