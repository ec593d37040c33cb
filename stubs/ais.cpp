// Stand-in for the AIS decoders.
#include "stubs/ais.h"

#include "ship/nmea_parse.h"

// Accepts AIS input without decoding any of it: each handler checks its arguments and at most sets
// bit 0x1 in the record's ctl. The PGN handlers all go through one shared body, so a change there
// reaches every one of them.
int nmeaVDM(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!conf || !ship || !rec || rec->nfields < 7) return -1;
  rec->ctl |= 0x1;
  return 0;
}

// Unlike nmeaVDM, this leaves ctl alone, so an accepted VDO record does not get the AIS mark here.
int nmeaVDO(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!conf || !ship || !rec || rec->nfields < 7) return -1;
  return 0;
}

static int int_ais_pgn(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!conf || !ship || !rec) return -1;
  rec->ctl |= 0x1;
  return 0;
}

int pgn01F80E(nmea_conf_st *c, ship_st *s, nmea_items_st *r) { return int_ais_pgn(c, s, r); }
int pgn01F80F(nmea_conf_st *c, ship_st *s, nmea_items_st *r) { return int_ais_pgn(c, s, r); }
int pgn01F810(nmea_conf_st *c, ship_st *s, nmea_items_st *r) { return int_ais_pgn(c, s, r); }
int pgn01FB02(nmea_conf_st *c, ship_st *s, nmea_items_st *r) { return int_ais_pgn(c, s, r); }
int pgn01FB11(nmea_conf_st *c, ship_st *s, nmea_items_st *r) { return int_ais_pgn(c, s, r); }
int pgn01FB12(nmea_conf_st *c, ship_st *s, nmea_items_st *r) { return int_ais_pgn(c, s, r); }
