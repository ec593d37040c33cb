// NMEA 2000 input: the Actisense binary and ASCII framings and SeaSmart "PCDIN" sentences
// decoded into a parsed record, and the PGN table with the handlers that write the own-ship state.
#ifndef NAUTIVA_GPS_N2K_PARSE_H
#define NAUTIVA_GPS_N2K_PARSE_H

#include <stdint.h>

struct nmea_conf_st;
struct ship_st;
struct nmea_items_st;

// Smallest PGN of the protocol; every NMEA 2000 id is above the sentence ids.
#define N2K_MIN_PGN 59392
// Most data bytes of one message (the record's data buffer).
#define N2K_MAX_DATA 512

// Row flags.
#define N2K_ROW_AIS 0x1u  // an AIS message: RC_BAD_ARGUMENT without the context's AIS manager (before the length
                          // is looked at); once the length is accepted, bit 0x1 of rec's ctl is set

// One handled PGN: the data lengths it accepts and the function that reads its fields.
struct n2k_pgn_row_st {
  int32_t pgn;
  int32_t min_len;  // fewest data bytes; fewer give RC_MALFORMED
  int32_t max_len;  // most data bytes (N2K_MAX_DATA: no limit of its own); more give RC_MALFORMED
  uint32_t flags;   // N2K_ROW_*
  // Writes the message's values where nmeaAccept lets it (ship mutex held); called with no
  // argument null, the length accepted and, for an AIS row, the AIS manager there. 0; RC_MALFORMED for
  // data the length rule cannot catch; RC_NO_MEMORY.
  int (*fn)(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
};

#define N2K_PGN_ROWS 17
// The PGNs n2kParse handles, in ascending order; every other PGN is ignored.
extern const n2k_pgn_row_st n2kPgnArr[N2K_PGN_ROWS];
// The row of a PGN; null for a PGN not handled.
const n2k_pgn_row_st *n2kPgnRow(int32_t pgn);
// Applies one row to a message: RC_BAD_ARGUMENT for a null argument (or, for an AIS row, no AIS manager);
// RC_MALFORMED for a data length outside the row's rule; else the row's fn result.
int n2kPgnRun(const n2k_pgn_row_st *row, nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);

// Decodes one Actisense message (without its framing bytes, with its checksum byte): its length
// byte, data count and checksum (sum of all bytes 0 mod 256) must agree. 0; RC_MALFORMED;
// RC_BAD_ARGUMENT null.
int n2kParseActisense(const uint8_t *bytes, int length, nmea_items_st *rec);
// Decodes an "AS[hex]" frame as the Actisense message its hex digits spell. 0; RC_MALFORMED;
// RC_BAD_ARGUMENT null.
int n2kParseActisenseASCII(const char *text, int length, nmea_items_st *rec);
// Completes a record split from a "PCDIN" line. 0; RC_MALFORMED; RC_BAD_ARGUMENT null or not five
// fields.
int n2kParseSeaSmart(nmea_items_st *rec);
// Dispatches by PGN through n2kPgnArr (ship mutex held); sets last_id 0 first. RC_BAD_ARGUMENT null;
// RC_MALFORMED not NMEA 2000; else n2kPgnRun's result for the PGN's row; 0 for a PGN not handled.
int n2kParse(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
// Priority between two NMEA 2000 inputs: the lower PGN, then the higher source address wins.
// 1 the new input wins, 0 tie, -1 the holder wins. No argument is checked.
int n2kCmdPrioCmp(const ship_st *ship, const nmea_items_st *rec, int k);

// The PGN handlers: each runs its PGN's row of n2kPgnArr (n2kPgnRun), writing its message's
// values into the own-ship state where nmeaAccept lets it (ship mutex held). 0; RC_BAD_ARGUMENT for a null
// argument; RC_MALFORMED for a wrong data length.
int pgn01F112(nmea_conf_st *, ship_st *, nmea_items_st *);  // 127250 vessel heading
int pgn01F113(nmea_conf_st *, ship_st *, nmea_items_st *);  // 127251 rate of turn
int pgn01F503(nmea_conf_st *, ship_st *, nmea_items_st *);  // 128259 speed through water
int pgn01F50B(nmea_conf_st *, ship_st *, nmea_items_st *);  // 128267 water depth
int pgn01F801(nmea_conf_st *, ship_st *, nmea_items_st *);  // 129025 position
int pgn01F802(nmea_conf_st *, ship_st *, nmea_items_st *);  // 129026 COG and SOG
int pgn01F809(nmea_conf_st *, ship_st *, nmea_items_st *);  // 129033 time and date
int pgn01FA04(nmea_conf_st *, ship_st *, nmea_items_st *);  // 129540 satellites in view
int pgn01FD02(nmea_conf_st *, ship_st *, nmea_items_st *);  // 130306 wind data
int pgn01FD08(nmea_conf_st *, ship_st *, nmea_items_st *);  // 130312 temperature
int pgn01FD13(nmea_conf_st *, ship_st *, nmea_items_st *);  // 130323 meteorological station

#endif
