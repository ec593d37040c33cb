// NMEA 0183 input: checksum, splitting and classifying a line, the sentence table with one
// parser per sentence, and the per-sentence and per-port priorities of the receive table.
#ifndef NAUTIVA_GPS_NMEA_PARSE_H
#define NAUTIVA_GPS_NMEA_PARSE_H

#include <stdint.h>

struct emq_event_st;
struct nmea_conf_st;
struct ship_st;

// Event flags of the processing loop.
#define NMEA_EVT_DATA 0x1         // received data
#define NMEA_EVT_N2K_TEXT 0x2     // NMEA 2000 in text form: never forwarded
#define NMEA_EVT_OWN 0x4          // produced by the program
#define NMEA_EVT_ACTISENSE 0x8    // an Actisense binary frame
#define NMEA_EVT_STATE 0x10       // a port state change
#define NMEA_EVT_TEXT 0x20        // a text message for the GUI
#define NMEA_EVT_ALLPORTS 0x200   // to be written to every port
#define NMEA_EVT_NOCHECKSUM 0x400 // the receiving port accepts lines without a checksum

// nmeaCheckSum flags.
#define NMEA_CS_OPTIONAL 0x1  // a line without a checksum passes

// Longest NMEA 0183 sentence without its line end (82 with CR LF).
#define NMEA_MAX_SENTENCE 80

#define NMEA_MAX_FIELDS 32
#define NMEA_TALKER_N2K 0x70000000

// One parsed sentence or NMEA 2000 message.
struct nmea_items_st {
  int32_t ctl;     // bit 0x1: AIS, skip the derivation pass
  int32_t source;  // receiving port, -1 after clearing
  int32_t id;      // sentence id 1..23 or PGN
  int32_t talker;  // talker class bits; 0x70000000 + source address for NMEA 2000
  char formatter[8];
  char line[512];
  char *fields[NMEA_MAX_FIELDS];
  int32_t nfields;
  uint32_t stamp;
  uint8_t data[512];
  int32_t data_len;
};

typedef int (*nmea_parse_fn)(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);

struct nmea_parse_row_st {
  const char *formatter;
  int32_t id;
  nmea_parse_fn fn;
};

struct nmea_talker_st {
  const char *prefix;
  int32_t bits;
};

#define NMEA_PARSE_ROWS 23
#define NMEA_TALKERS 14
extern const nmea_parse_row_st parseFunArr[NMEA_PARSE_ROWS];
extern const nmea_talker_st prefTalkerArr[NMEA_TALKERS];
extern int nmeaCmdPrio[24];

// Clears the record for the next input. 0; RC_BAD_ARGUMENT null.
int nmeaItemsClear(nmea_items_st *rec);
// XOR of the characters after a leading '$' or '!' to the end; 0 for null.
int nmeaSum(const char *text);
// Checks the checksum: the last '*' followed by exactly two hex digits before the line end.
// A line without a '*' passes only with NMEA_CS_OPTIONAL. 0; RC_MALFORMED wrong, malformed or missing;
// RC_BAD_ARGUMENT null. A negative length means the text's own length.
int nmeaCheckSum(const char *line, int length, int flags);
// Copies, cuts and classifies a line. 0; RC_MALFORMED malformed (length, bytes, address); RC_BAD_ARGUMENT
// null or too short.
int nmea2Items(const char *line, int length, int source, nmea_items_st *rec);
// The input step for one event: an Actisense frame, an "AS[" line, or a sentence checked, cut
// and classified (a "PCDIN" sentence decoded as NMEA 2000); a text line without CR LF gets one
// for forwarding. 0 when rec holds a parsed sentence or message; RC_BAD_ARGUMENT null; RC_MALFORMED empty;
// else the failing step's error.
int nmeaProcessEvent(emq_event_st *event, nmea_items_st *rec);
// Dispatches an NMEA 0183 sentence by its formatter, ignoring case (ship mutex held); sets
// last_id 0 first and rec's id to the row's. The parser's result; 0 for an unknown formatter;
// RC_BAD_ARGUMENT null.
int nmeaParse(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec);
// Fills nmeaCmdPrio; cannot fail.
void nmeaCmdPrioInit(void);
// 1 the new input wins over entry k's holder, 0 same source, -1 the holder wins: NMEA 2000
// over NMEA 0183, then the sentence priority, then the higher port id. No argument is checked.
int nmeaCmdPrioCmp(const ship_st *ship, const nmea_items_st *rec, int k);
// 1 when input rec may write entry k: it wins or ties, or the entry is stale.
int nmeaAccept(const ship_st *ship, const nmea_items_st *rec, int k);

// The sentence parsers of parseFunArr: each writes its sentence's values into the own-ship
// state where nmeaAccept lets it (ship mutex held). 0; RC_BAD_ARGUMENT for a null argument or fewer fields
// than the sentence's minimum; RC_NOT_FOUND for an HDG without a heading and an MWV without a valid
// reference.
int nmeaGLL(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaVTG(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaRMC(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaGGA(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaGSA(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaGSV(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaDBK(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaDBS(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaDBT(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaDPT(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaHDG(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaHDT(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaHDM(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaVHW(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaVWR(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaVWT(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaMWV(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaMWD(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaROT(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaMTW(nmea_conf_st *, ship_st *, nmea_items_st *);
int nmeaRSA(nmea_conf_st *, ship_st *, nmea_items_st *);

// Strict number readers shared with the other parsers: a field is a number only when it is
// wholly [+-]digits[.digits] (at least one digit; at most 18 before the point); empty,
// non-numeric, NaN or Inf texts give false. nmeaNumber's value is what strtod reads in the C
// locale.
bool nmeaNumber(const char *text, double *out);
bool nmeaInteger(const char *text, int *out);
// The time of day hhmmss[.s...] with hh < 24, mm < 60, ss <= 60: seconds of the day, ms.
bool nmeaTimeOfDay(const char *text, int *day_sec, int *msec);
// Days since 1970-01-01 of an NMEA date ddmmyy (years 71 to 99 are 19yy, the others 20yy);
// false for a text that is no date.
bool nmeaDateDays(const char *text, int64_t *days);
// Sets the ship's time of day under the new-day rule (entry 27 by rec). Mutex held.
void nmeaSetDayTime(ship_st *ship, const nmea_items_st *rec, int day_sec, int msec);

#endif
