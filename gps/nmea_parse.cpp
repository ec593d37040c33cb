// NMEA 0183 input: checksum, splitting, the sentence table and the sentence parsers.
#include "gps/nmea_parse.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/emq.h"
#include "base/gtime.h"
#include "base/misc.h"
#include "base/rc.h"
#include "gps/n2k_parse.h"
#include "gps/nmeaconf.h"
#include "gps/ship.h"
#include "gps/ais.h"

const nmea_parse_row_st parseFunArr[NMEA_PARSE_ROWS] = {
    {"VDM", 23, nmeaVDM}, {"GLL", 1, nmeaGLL},  {"VTG", 2, nmeaVTG},  {"RMC", 3, nmeaRMC},
    {"GGA", 4, nmeaGGA},  {"GSA", 5, nmeaGSA},  {"GSV", 6, nmeaGSV},  {"DBK", 7, nmeaDBK},
    {"DBS", 8, nmeaDBS},  {"DBT", 9, nmeaDBT},  {"DPT", 10, nmeaDPT}, {"HDG", 11, nmeaHDG},
    {"HDT", 12, nmeaHDT}, {"HDM", 13, nmeaHDM}, {"VHW", 14, nmeaVHW}, {"VWR", 15, nmeaVWR},
    {"VWT", 16, nmeaVWT}, {"MWV", 17, nmeaMWV}, {"MWD", 18, nmeaMWD}, {"ROT", 20, nmeaROT},
    {"MTW", 19, nmeaMTW}, {"RSA", 21, nmeaRSA}, {"VDO", 22, nmeaVDO},
};

const nmea_talker_st prefTalkerArr[NMEA_TALKERS] = {
    {"AI", 0x1000}, {"GP", 0x1},   {"II", 0x2},   {"SD", 0x42},  {"YX", 0x42},
    {"VW", 0x102},  {"WI", 0x82},  {"HC", 0x6},   {"HE", 0xa},   {"TI", 0x12},
    {"AP", 0x202},  {"LC", 0x21},  {"PG", 0x10001}, {"PMGN", 0x20001},
};

int nmeaCmdPrio[24];

void nmeaCmdPrioInit(void) {
  static const int prio[24] = {0,  22, 25, 23, 20, 5,  6,   40, 41, 43,  42, 51,
                               53, 52, 50, 75, 70, 71, 72, 105, 95, 100, 19, 0};
  memcpy(nmeaCmdPrio, prio, sizeof prio);
}

int nmeaItemsClear(nmea_items_st *rec) {
  if (!rec) return RC_BAD_ARGUMENT;
  rec->ctl = 0;
  rec->source = -1;
  rec->id = 0;
  rec->talker = 0;
  rec->formatter[0] = 0;
  rec->line[0] = 0;
  rec->nfields = 0;
  rec->stamp = 0;
  rec->data_len = 0;
  return 0;
}

int nmeaSum(const char *text) {
  if (!text) return 0;
  const unsigned char *p = (const unsigned char *)text;
  if (*p == '$' || *p == '!') p++;
  int sum = 0;
  while (*p) sum ^= *p++;
  return sum;
}

static int int_hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static inline int int_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
// c is the upper-case letter L in either case (int_upper(c) == L), in one compare.
static inline bool int_is_letter(int c, char L) { return (c | 0x20) == (L | 0x20); }

int nmeaCheckSum(const char *line, int length, int flags) {
  if (!line) return RC_BAD_ARGUMENT;
  int n = length < 0 ? (int)strlen(line) : length;
  if (n < 5) return RC_MALFORMED;
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) n--;
  if (n < 5) return RC_MALFORMED;
  const char *star = (const char *)memchr(line, '*', n);
  if (!star) return (flags & NMEA_CS_OPTIONAL) ? 0 : RC_MALFORMED;
  // The one '*' must be the third character from the end, followed by two hex digits.
  if (star != line + n - 3) return RC_MALFORMED;
  int hi = int_hex((unsigned char)star[1]), lo = int_hex((unsigned char)star[2]);
  if (hi < 0 || lo < 0) return RC_MALFORMED;
  const unsigned char *p = (const unsigned char *)line;
  if (*p == '$' || *p == '!') p++;
  int sum = 0;
  while (p < (const unsigned char *)star) sum ^= *p++;
  return sum == (hi << 4 | lo) ? 0 : RC_MALFORMED;
}

static inline __attribute__((always_inline)) int int_classify(nmea_items_st *rec, bool seasmart, int source);

// The first slot of a key in the tables of 64 slots that find formatters and talkers: a
// multiplicative hash (this factor gives every row of both tables a slot of its own); a slot taken
// by another key sends the search on to the next one.
static inline unsigned int_slot(uint32_t k) { return (k * 0x9E378A05u) >> 26; }

// The talker table by the prefix's first two letters, each slot with what the classification
// needs: the row, the letters after the first two, and the talker bits.
struct TalkerSlots {
  int8_t row[64];
  uint16_t key[64];
  char rest[64][8];
  int32_t bits[64];
  TalkerSlots() {
    memset(this, 0, sizeof *this);
    memset(row, -1, sizeof row);
    for (int i = 0; i < NMEA_TALKERS; i++) {
      const char *t = prefTalkerArr[i].prefix;
      uint16_t k = (uint16_t)((unsigned char)t[0] << 8 | (unsigned char)t[1]);
      // The lookup reads one slot: the hash factor gives every row its own (the tests check each
      // address against the table read in order).
      unsigned h = int_slot(k);
      row[h] = (int8_t)i;
      key[h] = k;
      snprintf(rest[h], sizeof rest[h], "%s", t + 2);
      bits[h] = prefTalkerArr[i].bits;
    }
  }
};

// Built once, thread-safely, on first use; inline, the guard is all that is left of the call.
static inline __attribute__((always_inline)) const TalkerSlots *int_talkers() {
  static const TalkerSlots slots;
  return &slots;
}

static inline bool int_is_pcdin(const char *line, int n) {
  return n >= 6 && (line[0] == '$' || line[0] == '!') && int_is_letter(line[1], 'P') && int_is_letter(line[2], 'C') &&
         int_is_letter(line[3], 'D') && int_is_letter(line[4], 'I') && int_is_letter(line[5], 'N') &&
         (n == 6 || line[6] == ',' || line[6] == '*');
}

int nmea2Items(const char *line, int length, int source, nmea_items_st *rec) {
  if (!line || !rec) return RC_BAD_ARGUMENT;
  int n = length < 0 ? (int)strlen(line) : length;
  if (n < 3 || n > 511) return RC_MALFORMED;
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' ||
                   line[n - 1] == '\n'))
    n--;
  // One pass copies, checks and cuts. Printable ASCII only: a control byte, DEL or any byte of a
  // multi-byte character means the line was garbled on the wire.
  char *d = rec->line;
  int nf = 1;
  rec->fields[0] = d;
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)line[i];
    if (c < 0x20 || c >= 0x7F) return RC_MALFORMED;
    if (c == ',' && nf < NMEA_MAX_FIELDS) {
      d[i] = 0;
      rec->fields[nf++] = d + i + 1;
    } else {
      d[i] = (char)c;
    }
  }
  d[n] = 0;
  if (n < 4) return RC_BAD_ARGUMENT;
  bool seasmart = int_is_pcdin(line, n);
  // SeaSmart lines carry a whole NMEA 2000 message and may be longer than a sentence.
  if (!seasmart && n > NMEA_MAX_SENTENCE) return RC_MALFORMED;
  // The checksum goes; it can only sit in the last field.
  if (d[n - 3] == '*') {
    d[n - 3] = 0;
    while (nf > 1 && rec->fields[nf - 1] > d + n - 3) nf--;  // commas after the '*'

  }
  rec->nfields = nf;
  return int_classify(rec, seasmart, source);
}

// Checks the address field and sets talker and formatter of a cut line. Inline in the input step
// that asks it for every line.
static inline __attribute__((always_inline)) int int_classify(nmea_items_st *rec, bool seasmart, int source) {
  const char *f0 = rec->fields[0];
  // The line holds no NUL of its own: the address field ends at the first cut.
  size_t l0 = rec->nfields > 1 ? (size_t)(rec->fields[1] - f0 - 1) : strlen(f0);
  if (l0 < 6 || l0 > 10 || (f0[0] != '$' && f0[0] != '!')) return RC_MALFORMED;
  const char *a = f0 + 1;
  if (seasmart && l0 == 6) {
    rec->talker = NMEA_TALKER_N2K;
    memcpy(rec->formatter, "PCDIN", 6);
  } else {
    // The first prefix of the table the address begins with (case ignored), else no talker and
    // two letters skipped. Every row sits in the first slot of its key, and no two rows share the
    // first two letters: one slot decides.
    const TalkerSlots *ts = int_talkers();
    uint16_t k2 = (uint16_t)(int_upper((unsigned char)a[0]) << 8 | int_upper((unsigned char)a[1]));
    unsigned h = int_slot(k2);
    int plen = 2, talker = 0;
    if (ts->key[h] == k2 && ts->row[h] >= 0) {
      const char *t = ts->rest[h];
      int k = 0;
      while (t[k] && int_upper((unsigned char)a[2 + k]) == t[k]) k++;
      if (!t[k]) {
        plen = 2 + k;
        talker = ts->bits[h];
      }
    }
    rec->talker = talker;
    a += plen;
    size_t fl = l0 - 1 - (size_t)plen;
    if (fl > sizeof rec->formatter - 1) fl = sizeof rec->formatter - 1;
    // Eight bytes at once (the line buffer holds them), then cut.
    memcpy(rec->formatter, a, sizeof rec->formatter);
    rec->formatter[fl] = 0;
  }
  rec->source = source;
  return 0;
}

#if defined(__SSE2__)
// The body line[0..m) of a sentence of up to 80 bytes, sixteen bytes at a time: copied, checked,
// summed, and its commas found as one mask for the whole line. A last block that would run past
// the end is read ending at the end and counts only its bytes beyond the block before; a body
// shorter than a block is read as one block (wide: the buffer holds 16 bytes) and counts only its
// own bytes. The results of the word loop below.
static bool int_fast_cut16(const char *line, int m, unsigned want, bool seasmart, int source, nmea_items_st *rec,
                           int *rc) {
  char *d = rec->line;
  const __m128i low = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), star = _mm_set1_epi8('*'),
                comma = _mm_set1_epi8(',');
  // 16 bytes set then 16 clear: at 16 - r the first r bytes set, at r the last 16 - r clear.
  static const uint8_t first[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                    0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  __m128i x = _mm_setzero_si128(), bad = _mm_setzero_si128(), count = _mm_setzero_si128();
  uint64_t w0 = 0, w1 = 0;  // the comma bits, byte i at bit i
  // Copied with every comma cut; those past the last field the record holds are put back below.
  // keep: the bytes that count.
  auto block = [&](int o, __m128i v, __m128i keep) {
    __m128i c = _mm_cmpeq_epi8(v, comma);
    _mm_storeu_si128((__m128i *)(d + o), _mm_andnot_si128(c, v));
    // Signed bytes: below 0x20 takes in every byte from 0x80 up.
    __m128i b = _mm_or_si128(_mm_cmplt_epi8(v, low), _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, star)));
    bad = _mm_or_si128(bad, _mm_and_si128(b, keep));
    x = _mm_xor_si128(x, _mm_and_si128(v, keep));
    c = _mm_and_si128(c, keep);
    count = _mm_sub_epi8(count, c);  // each byte counts the commas at its place in the blocks
    return (uint64_t)_mm_movemask_epi8(c);
  };
  const __m128i all = _mm_set1_epi8(-1);
  if (m < 16) {
    w0 = block(0, _mm_loadu_si128((const __m128i *)line), _mm_loadu_si128((const __m128i *)(first + 16 - m)));
  } else {
    int k = 0;
    for (; 16 * k + 16 <= m; k++) {
      uint64_t c = block(16 * k, _mm_loadu_si128((const __m128i *)(line + 16 * k)), all);
      if (k < 4) w0 |= c << (16 * k);
      else w1 = c;
    }
    if (int r = m - 16 * k) {
      // The last r bytes are the top r of the block ending at m.
      uint64_t c = block(m - 16, _mm_loadu_si128((const __m128i *)(line + m - 16)),
                         _mm_andnot_si128(_mm_loadu_si128((const __m128i *)(first + r)), all)) >>
                   (16 - r);
      if (k < 4) w0 |= c << (16 * k);
      else w1 = c;
    }
  }
  d[m] = 0;
  *rc = RC_MALFORMED;
  if (_mm_movemask_epi8(bad)) return true;
  x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
  x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
  x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
  x = _mm_xor_si128(x, _mm_srli_si128(x, 1));
  unsigned sum = (unsigned)_mm_cvtsi128_si32(x) & 0xff;
  if (line[0] == '$' || line[0] == '!') sum ^= (unsigned char)line[0];
  if (sum != want) return true;
  char **f = rec->fields + 1, **end = rec->fields + NMEA_MAX_FIELDS;
  count = _mm_sad_epu8(count, _mm_setzero_si128());
  // A field begins after its comma; the bit numbers taken unsigned, as the pointer's offset wants.
  char *d1 = d + 1, *d65 = d + 65;
  if (_mm_cvtsi128_si32(count) + _mm_cvtsi128_si32(_mm_srli_si128(count, 8)) < NMEA_MAX_FIELDS) {
    // Every field fits.
    for (; w0; w0 &= w0 - 1) *f++ = d1 + (unsigned)__builtin_ctzll(w0);
    for (; w1; w1 &= w1 - 1) *f++ = d65 + (unsigned)__builtin_ctzll(w1);
  }
  for (; w0 && f < end; w0 &= w0 - 1) *f++ = d1 + (unsigned)__builtin_ctzll(w0);
  for (; w1 && f < end; w1 &= w1 - 1) *f++ = d65 + (unsigned)__builtin_ctzll(w1);
  // More fields than the record holds: the commas after the last one stay in its text.
  for (; w0; w0 &= w0 - 1) d[__builtin_ctzll(w0)] = ',';
  for (; w1; w1 &= w1 - 1) d[64 + __builtin_ctzll(w1)] = ',';
  rec->nfields = (int)(f - rec->fields);
  *rc = int_classify(rec, seasmart, source);
  return true;
}
#endif

// The usual line, ending in "*hh" and its line end, checked and cut in one pass with the same
// results as nmeaCheckSum followed by nmea2Items; wide: the buffer holds at least 16 bytes. False
// when the line has another form; the caller then takes the two steps.
static bool int_fast_items(const char *line, int len, bool wide, int source, nmea_items_st *rec, int *rc) {
  if (len < 3 || len > 511) return false;
  int n = len;
  if (line[n - 1] == '\n' && line[n - 2] == '\r') n -= 2;  // the usual end, then any other
  while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) n--;
  if (n < 5 || line[n - 3] != '*') return false;
  int hi = int_hex((unsigned char)line[n - 2]), lo = int_hex((unsigned char)line[n - 1]);
  *rc = RC_MALFORMED;
  if (hi < 0 || lo < 0) return true;
  bool seasmart = int_is_pcdin(line, n);
  if (!seasmart && n > NMEA_MAX_SENTENCE) return true;
  char *d = rec->line;
  int nf = 1, m = n - 3;
  rec->fields[0] = d;
#if defined(__SSE2__)
  if (m <= NMEA_MAX_SENTENCE && (m >= 16 || wide)) return int_fast_cut16(line, m, hi << 4 | lo, seasmart, source, rec, rc);
#endif
  unsigned sum = 0;
  int i = 0;
  if (line[0] == '$' || line[0] == '!') {
    d[0] = line[0];
    i = 1;
  }
  // Eight bytes at a time while no byte is out of range: checked, summed and copied as one word,
  // the commas of a word cut one by one.
  const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto any_zero = [&](uint64_t v) { return (v - ones) & ~v & highs; };
  uint64_t wsum = 0;
  for (; i + 8 <= m; i += 8) {
    uint64_t w;
    memcpy(&w, line + i, 8);
    if (((w - ones * 0x20) & ~w & highs) | (w & highs) | any_zero(w ^ (ones * 0x7F)) | any_zero(w ^ (ones * '*')))
      break;
    wsum ^= w;
    memcpy(d + i, &w, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The high bit of each comma byte exactly (any_zero also marks a '-' after a comma), taken
    // lowest address first.
    uint64_t v = w ^ (ones * ','), lows = ~highs;
    uint64_t commas = ~(((v & lows) + lows) | v | lows);
    for (; commas && nf < NMEA_MAX_FIELDS; commas &= commas - 1) {
      int j = i + (__builtin_ctzll(commas) >> 3);
      d[j] = 0;
      rec->fields[nf++] = d + j + 1;
    }
#else
    if (any_zero(w ^ (ones * ','))) {
      for (int j = i; j < i + 8; j++)
        if (d[j] == ',' && nf < NMEA_MAX_FIELDS) {
          d[j] = 0;
          rec->fields[nf++] = d + j + 1;
        }
    }
#endif
  }
  wsum ^= wsum >> 32;
  wsum ^= wsum >> 16;
  wsum ^= wsum >> 8;
  sum = (unsigned)(wsum & 0xff);
  for (; i < m; i++) {
    unsigned char c = (unsigned char)line[i];
    if (c < 0x20 || c >= 0x7F || c == '*') return true;
    sum ^= c;
    if (c == ',' && nf < NMEA_MAX_FIELDS) {
      d[i] = 0;
      rec->fields[nf++] = d + i + 1;
    } else {
      d[i] = (char)c;
    }
  }
  d[m] = 0;
  if (sum != (unsigned)(hi << 4 | lo)) return true;
  rec->nfields = nf;
  *rc = int_classify(rec, seasmart, source);
  return true;
}

int nmeaProcessEvent(emq_event_st *event, nmea_items_st *rec) {
  if (!event || !rec) return RC_BAD_ARGUMENT;
  if (event->kind & NMEA_EVT_ACTISENSE) return n2kParseActisense(event->data, event->length, rec);
  const char *text = (const char *)event->data;
  int len = event->length;
  if (!text || len < 1) return RC_MALFORMED;
  if (len >= 4 && int_is_letter(text[0], 'A') && int_is_letter(text[1], 'S') && text[2] == '[') {
    event->kind |= NMEA_EVT_N2K_TEXT;
    return n2kParseActisenseASCII(text, len, rec);
  }
  int rc;
  if (!int_fast_items(text, len, event->capacity >= 16, event->source, rec, &rc)) {
    rc = nmeaCheckSum(text, len, (event->kind & NMEA_EVT_NOCHECKSUM) ? NMEA_CS_OPTIONAL : 0);
    if (rc) return rc;
    rc = nmea2Items(text, len, event->source, rec);
  }
  if (rc) return rc;
  if (rec->talker == NMEA_TALKER_N2K && strcmp(rec->formatter, "PCDIN") == 0) {
    event->kind |= NMEA_EVT_N2K_TEXT;
    rc = n2kParseSeaSmart(rec);
    if (rc) return rc;
  }
  // Forwarded lines end in exactly one CR LF.
  if (len >= 3 && !(text[len - 2] == '\r' && text[len - 1] == '\n')) {
    int n = len;
    while (n > 4 && (text[n - 1] == '\r' || text[n - 1] == '\n')) n--;
    if (n + 3 > event->capacity) {
      int cap = event->capacity ? event->capacity : 4;
      while (cap < n + 3) cap *= 2;
      if (cap > 65535) return 0;
      uint8_t *d = (uint8_t *)realloc(event->data, cap);
      if (!d) return 0;
      event->data = d;
      event->capacity = (uint16_t)cap;
    }
    event->data[n] = '\r';
    event->data[n + 1] = '\n';
    event->data[n + 2] = 0;
    event->length = (uint16_t)(n + 2);
  }
  return 0;
}

// The formatter's letters packed upper-case into one word; 0 for a formatter longer than four.
static inline uint32_t int_key(const char *f) {
  uint32_t k = 0;
  int i = 0;
  for (; f[i] && i < 4; i++) k = k << 8 | (uint32_t)int_upper((unsigned char)f[i]);
  return f[i] ? 0 : k;
}

// int_key of a record's formatter, its eight bytes read as one word.
static inline uint32_t int_key8(const char (&f)[8]) {
  uint64_t w;
  memcpy(&w, f, 8);
  const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  // The lowest bit set marks the first NUL exactly (a borrow only reaches the bytes after it).
  uint64_t z = (w - ones) & ~w & highs;
  if (!z) return 0;
  int n = __builtin_ctzll(z) >> 3;
  if (n == 0 || n > 4) return 0;
  // a to z (bytes below 0x80) lose 0x20.
  uint64_t x = w & ~highs;
  uint64_t lower = ((x + ones * (0x80 - 'a')) ^ (x + ones * (0x80 - 'z' - 1))) & ~w & highs;
  w ^= lower >> 2;
  // The first n bytes, the first one highest.
  return (uint32_t)__builtin_bswap64(w << (8 * (8 - n)));
}

int nmeaParse(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) {
  if (!conf || !ship || !rec) return RC_BAD_ARGUMENT;
  ship->last_id = 0;
  // The rows by their formatters; built once, thread-safely, on first use.
  static const struct Rows {
    int8_t row[64];
    uint32_t key[64];
    Rows() {
      memset(row, -1, sizeof row);
      for (int i = 0; i < NMEA_PARSE_ROWS; i++) {
        uint32_t k = int_key(parseFunArr[i].formatter);
        unsigned h = int_slot(k);
        while (row[h] >= 0) h = (h + 1) & 63;
        row[h] = (int8_t)i;
        key[h] = k;
      }
    }
  } rows;
  uint32_t k = int_key8(rec->formatter);
  if (!k) return 0;
  for (unsigned h = int_slot(k); rows.row[h] >= 0; h = (h + 1) & 63) {
    if (rows.key[h] != k) continue;
    const nmea_parse_row_st *r = &parseFunArr[rows.row[h]];
    rec->id = r->id;
    return r->fn(conf, ship, rec);
  }
  return 0;
}

// nmeaCmdPrioCmp, inline for the sentence parsers of this file: each asks it for every value.
static inline int int_prio_cmp(const ship_st *ship, const nmea_items_st *rec, int k) {
  const nmea_item_st *e = &ship->items[k];
  int h = e->id, n = rec->id;
  if (h > 23 || n > 23) {
    if (h <= 23) return 1;
    if (n <= 23) return -1;
    return n2kCmdPrioCmp(ship, rec, k);
  }
  if (h < 0) h = 0;
  if (n < 0) n = 0;
  // Compared without a branch on the outcome.
  int pn = nmeaCmdPrio[n], ph = nmeaCmdPrio[h];
  int by_prio = (pn > ph) - (pn < ph), by_port = (rec->source > e->source) - (rec->source < e->source);
  return by_prio ? by_prio : by_port;
}

static inline bool int_accept(const ship_st *ship, const nmea_items_st *rec, int k) {
  return !shipItemFresh(ship, k) || int_prio_cmp(ship, rec, k) >= 0;
}

int nmeaCmdPrioCmp(const ship_st *ship, const nmea_items_st *rec, int k) { return int_prio_cmp(ship, rec, k); }

int nmeaAccept(const ship_st *ship, const nmea_items_st *rec, int k) { return int_accept(ship, rec, k); }

// ---- Field readers.

static const double pow10tab[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The C locale for strtod_l: the decimal mark is a point whatever the user's locale says.
static locale_t int_c_locale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c;
}

// nmeaNumber for a text of more digits than the short form reads exactly (out of line: the short
// form keeps its few registers).
__attribute__((noinline)) static bool int_number_long(const char *t, double *out) {
  bool neg = false;
  if (*t == '+' || *t == '-') neg = *t++ == '-';
  // The digits as one integer m and the number of its fraction digits; digits beyond 18 in the
  // fraction do not go into m.
  uint64_t m = 0;
  int frac = 0;
  const char *p = t;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (m >= 1000000000000000000ULL) return false;  // more integer digits than any instrument sends
    m = m * 10 + (uint64_t)(*p - '0');
  }
  long digits = p - t;
  if (*p == '.') {
    const char *f = ++p;
    for (; *p >= '0' && *p <= '9'; p++) {
      if (m >= 1000000000000000000ULL) continue;
      m = m * 10 + (uint64_t)(*p - '0');
      frac++;
    }
    digits += p - f;
  }
  if (*p || digits == 0 || frac > 22) return false;
  double v;
  if (m < (1ULL << 53)) {
    // Both m and the power of ten are exact: one division rounds as strtod does.
    v = frac ? (double)m / pow10tab[frac] : (double)m;
  } else {
    // More digits than a double holds.
    locale_t c = int_c_locale();
    v = c ? strtod_l(t, nullptr, c) : (double)m / pow10tab[frac];
  }
  *out = neg ? -v : v;
  return true;
}

bool nmeaNumber(const char *t, double *out) {
  if (!t) return false;
  // The short form: up to 15 digits make an integer below 2^53, far from the limits of the long
  // form, which takes the other texts (the integer here may have wrapped for them).
  const char *p = t + (*t == '+' || *t == '-');
  const char *s = p;
  uint64_t m = 0;
  unsigned d;
  for (; (d = (unsigned)(*p - '0')) < 10; p++) m = m * 10 + d;
  long digits = p - s, frac = 0;
  if (*p == '.') {
    const char *f = ++p;
    for (; (d = (unsigned)(*p - '0')) < 10; p++) m = m * 10 + d;
    frac = p - f;
    digits += frac;
  }
  if (*p || digits == 0) return false;
  if (digits > 15) return int_number_long(t, out);
  // Both m and the power of ten are exact: one division rounds as strtod does.
  double v = frac ? (double)m / pow10tab[frac] : (double)m;
  *out = *t == '-' ? -v : v;
  return true;
}

bool nmeaInteger(const char *t, int *out) {
  if (!t || !*t) return false;
  bool neg = false;
  if (*t == '+' || *t == '-') neg = *t++ == '-';
  if (!*t) return false;
  long v = 0;
  for (; *t; t++) {
    if (*t < '0' || *t > '9' || v > 100000000) return false;
    v = v * 10 + (*t - '0');
  }
  *out = (int)(neg ? -v : v);
  return true;
}

static inline bool int_digits(const char *t, int n) {
  for (int i = 0; i < n; i++)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

bool nmeaTimeOfDay(const char *t, int *day_sec, int *msec) {
  // Six digits (a shorter text ends in a NUL that is none), then nothing or a point and digits.
  if (!t || !int_digits(t, 6)) return false;
  int ms = 0;
  if (t[6] != 0) {
    if (t[6] != '.') return false;
    const char *p = t + 7;
    if (!*p) return false;
    // The thousandths from the digits themselves, cut after three (as hms2daySec does).
    for (int scale = 100; *p; p++, scale /= 10) {
      if (*p < '0' || *p > '9') return false;
      ms += (*p - '0') * scale;
    }
  }
  int hh = (t[0] - '0') * 10 + t[1] - '0', mm = (t[2] - '0') * 10 + t[3] - '0',
      ss = (t[4] - '0') * 10 + t[5] - '0';
  if (hh > 23 || mm > 59 || ss > 60) return false;
  *day_sec = hh * 3600 + mm * 60 + ss;
  *msec = ms;
  return true;
}

bool nmeaDateDays(const char *t, int64_t *days) {
  if (!t || !int_digits(t, 6) || t[6]) return false;
  int d = (t[0] - '0') * 10 + t[1] - '0', m = (t[2] - '0') * 10 + t[3] - '0', y = (t[4] - '0') * 10 + t[5] - '0';
  y += y > 70 ? 1900 : 2000;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > mdays[m - 1] + (m == 2 && leap)) return false;
  // Days from 1970-01-01 of a proleptic Gregorian date.
  int yy = y - (m <= 2), era = yy / 400, yoe = yy - era * 400;
  int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  *days = (int64_t)era * 146097 + doe - 719468;
  return true;
}

void nmeaSetDayTime(ship_st *ship, const nmea_items_st *rec, int day_sec, int msec) {
  if (day_sec < ship->day_sec || ship->day_sec == 0) shipSetTime00(ship);
  ship->day_sec = day_sec;
  ship->msec = msec;
  ship->utc = ship->midnight + day_sec;
  shipItemSet(ship, SHIP_I_TIME, rec->source, rec->id, rec->talker);
}

// A coordinate ddmm.mmm / dddmm.mmm with its hemisphere letter; false when it cannot be read or
// lies outside the globe.
static bool int_coord(const char *f, const char *hemi, bool lat, double *out) {
  // Digits, the point, digits to the end, in one pass.
  int nd = 0;
  while (f[nd] >= '0' && f[nd] <= '9') nd++;
  if (f[nd] != '.' || nd < 3 || nd > 5 || !f[nd + 1]) return false;
  // The minutes' digits as one integer while they are few enough to be exact, as nmeaNumber
  // takes them.
  uint64_t mi = (uint64_t)((f[nd - 2] - '0') * 10 + f[nd - 1] - '0');
  int nf = 0;
  for (const char *p = f + nd + 1; *p; p++, nf++) {
    if (*p < '0' || *p > '9') return false;
    if (nf < 13) mi = mi * 10 + (uint64_t)(*p - '0');
  }
  int deg = 0;
  for (int i = 0; i < nd - 2; i++) deg = deg * 10 + f[i] - '0';
  double min;
  if (nf <= 13) min = (double)mi / pow10tab[nf];
  else if (!nmeaNumber(f + nd - 2, &min)) return false;
  if (min >= 60.0) return false;
  double v = deg + min / 60.0;
  if (v > (lat ? 90.0 : 180.0)) return false;
  int h = int_upper((unsigned char)hemi[0]);
  if (hemi[0] && hemi[1]) return false;
  if (lat ? (h != 'N' && h != 'S') : (h != 'E' && h != 'W')) return false;
  *out = (h == 'S' || h == 'W') ? -v : v;
  return true;
}

namespace {

// Access to one parsed sentence with the ship's acceptance rule.
struct P {
  nmea_conf_st *conf;
  ship_st *ship;
  nmea_items_st *rec;
  const char *f(int n) const { return n < rec->nfields ? rec->fields[n] : ""; }
  bool num(int n, double *v) const { return nmeaNumber(f(n), v); }
  bool accept(int k) const { return int_accept(ship, rec, k); }
  void mark(int k) const { shipItemSet(ship, k, rec->source, rec->id, rec->talker); }
  // Entry k checked: a value from field n times scale.
  void value(int k, double *field, int n, double scale = 1.0) const {
    double v;
    if (!accept(k) || !num(n, &v)) return;
    *field = v * scale;
    mark(k);
  }
  // Entry k checked: the first readable of fields n1, n2, n3 with their scales.
  void value3(int k, double *field, int n1, double s1, int n2, double s2, int n3 = -1,
              double s3 = 0) const {
    double v;
    if (!accept(k)) return;
    if (num(n1, &v)) v *= s1;
    else if (num(n2, &v)) v *= s2;
    else if (n3 >= 0 && num(n3, &v)) v *= s3;
    else return;
    *field = v;
    mark(k);
  }
  void position(int n) const {
    if (!accept(SHIP_I_POS)) return;
    double la, lo;
    if (!int_coord(f(n), f(n + 1), true, &la) || !int_coord(f(n + 2), f(n + 3), false, &lo)) return;
    ship->lat = la;
    ship->lon = lo;
    mark(SHIP_I_POS);
  }
  void time(int n, const char *date) const {
    if (!(nmeaGetNF(conf) & NMEA_NF_NMEA_TIME) || !accept(SHIP_I_TIME)) return;
    int ds, ms;
    if (!nmeaTimeOfDay(f(n), &ds, &ms)) return;
    int64_t day;
    if (date && nmeaDateDays(date, &day)) {
      ship->day_sec = ds;
      ship->msec = ms;
      ship->utc = day * 86400 + ds;
      mark(SHIP_I_TIME);
      return;
    }
    nmeaSetDayTime(ship, rec, ds, ms);
  }
  bool letter(int n, char a, char b) const {
    const char *t = f(n);
    int c = int_upper((unsigned char)t[0]);
    return t[0] && !t[1] && (c == a || c == b);
  }
};

}  // namespace

#define PARSER(name, minf)                                        \
  int name(nmea_conf_st *conf, ship_st *ship, nmea_items_st *rec) { \
    if (!conf || !ship || !rec) return RC_BAD_ARGUMENT;           \
    if (rec->nfields < (minf)) return RC_BAD_ARGUMENT;            \
    P p{conf, ship, rec};

PARSER(nmeaGLL, 5)
  p.mark(SHIP_I_POSMSG);
  // A status other than 'A' (data valid) marks a void fix.
  bool valid = rec->nfields < 7 || p.letter(6, 'A', 'A');
  if (valid) p.position(1);
  if (rec->nfields >= 6) p.time(5, nullptr);
  if (rec->nfields >= 8 && p.f(7)[0]) ship->mode = p.f(7)[0];
  return 0;
}

PARSER(nmeaVTG, 9)
  p.value(SHIP_I_COG, &ship->cog, 1);
  p.value(SHIP_I_COGM, &ship->cog_mag, 3);
  p.value3(SHIP_I_SOG, &ship->sog, 7, 1.0, 5, 1.852);
  if (rec->nfields >= 10 && p.f(9)[0]) ship->mode = p.f(9)[0];
  return 0;
}

PARSER(nmeaRMC, 10)
  p.mark(SHIP_I_POSMSG);
  bool valid = p.letter(2, 'A', 'A');
  if (valid) {
    p.position(3);
    p.value(SHIP_I_COG, &ship->cog, 8);
    p.value(SHIP_I_SOG, &ship->sog, 7, 1.852);
  }
  if (p.f(1)[0]) p.time(1, p.f(9)[0] ? p.f(9) : nullptr);
  double v;
  if (valid && rec->nfields >= 12 && p.num(10, &v) && p.letter(11, 'E', 'W')) {
    ship->var_rmc = (p.f(11)[0] == 'E' || p.f(11)[0] == 'e') ? -v : v;
    p.mark(SHIP_I_VARRMC);
  }
  if (rec->nfields >= 13 && p.f(12)[0]) ship->mode = p.f(12)[0];
  return 0;
}

PARSER(nmeaGGA, 13)
  p.mark(SHIP_I_POSMSG);
  int q;
  bool have_q = nmeaInteger(p.f(6), &q) && q >= 0 && q <= 255;
  if (have_q) ship->fix_quality = (uint8_t)q;
  // Quality 0 is "fix not available".
  if (have_q && q > 0) p.position(2);
  p.time(1, nullptr);
  double v;
  if (p.num(9, &v)) {
    ship->altitude = v;
    p.mark(SHIP_I_ALT);
  }
  return 0;
}

PARSER(nmeaGSA, 18)
  int m;
  if (nmeaInteger(p.f(2), &m) && m >= 0 && m <= 255) ship->fix_mode = (uint8_t)m;
  double v;
  if (p.num(15, &v)) ship->pdop = v;
  if (p.num(16, &v)) ship->hdop = v;
  if (p.num(17, &v)) ship->vdop = v;
  return 0;
}

PARSER(nmeaGSV, 8)
  if (!p.accept(SHIP_I_SATS)) return 0;
  int total, number;
  if (!nmeaInteger(p.f(1), &total) || !nmeaInteger(p.f(2), &number) || total < 1 || total > 9 ||
      number < 1 || number > total)
    return 0;
  ship->gsv_received |= 1 << (number - 1);
  ship->gsv_expected = (1 << total) - 1;
  for (int g = 0; g < 4; g++) {
    int b = 4 + 4 * g;
    if (b + 3 >= rec->nfields) break;
    int id, el, az, snr = 0;
    if (!nmeaInteger(p.f(b), &id) || !nmeaInteger(p.f(b + 1), &el) ||
        !nmeaInteger(p.f(b + 2), &az))
      continue;
    if (p.f(b + 3)[0] && !nmeaInteger(p.f(b + 3), &snr)) continue;
    if (id < 0 || id > 100 || el < 0 || el > 90 || az < 0 || az > 360 || snr < 0 || snr > 100)
      continue;
    shipSatUpdate(ship, id, az, el, snr);
  }
  if (ship->gsv_received == ship->gsv_expected) {
    shipSatReset(ship);
    ship->gsv_received = 0;
  }
  p.mark(SHIP_I_SATS);
  return 0;
}

PARSER(nmeaDBK, 5)
  p.value3(SHIP_I_DBK, &ship->dbk, 3, 1.0, 1, 0.3048);
  return 0;
}

PARSER(nmeaDBS, 5)
  p.value3(SHIP_I_DBS, &ship->dbs, 3, 1.0, 1, 0.3048);
  return 0;
}

PARSER(nmeaDBT, 5)
  p.value3(SHIP_I_DBT, &ship->dbt, 3, 1.0, 1, 0.3048);
  return 0;
}

PARSER(nmeaDPT, 2)
  p.value(SHIP_I_DBT, &ship->dbt, 1);
  return 0;
}

PARSER(nmeaHDG, 6)
  double h;
  if (!p.num(1, &h)) return RC_NOT_FOUND;
  if (p.accept(SHIP_I_HDGM)) {
    ship->hdg_mag = h;
    p.mark(SHIP_I_HDGM);
  }
  double dev_e = 0, var_e = 0, v;
  if (p.num(2, &v) && p.letter(3, 'E', 'W')) {
    bool east = int_upper(p.f(3)[0]) == 'E';
    ship->dev_hdg = east ? -v : v;
    dev_e = east ? v : -v;
    p.mark(SHIP_I_DEVHDG);
  }
  if (p.num(4, &v) && p.letter(5, 'E', 'W')) {
    bool east = int_upper(p.f(5)[0]) == 'E';
    ship->var_hdg = east ? -v : v;
    var_e = east ? v : -v;
    p.mark(SHIP_I_VARHDG);
  }
  if (p.accept(SHIP_I_HDG)) {
    ship->hdg = shipAngle360(h + dev_e + var_e);
    p.mark(SHIP_I_HDG);
  }
  return 0;
}

PARSER(nmeaHDT, 3)
  p.value(SHIP_I_HDG, &ship->hdg, 1);
  return 0;
}

PARSER(nmeaHDM, 3)
  p.value(SHIP_I_HDGM, &ship->hdg_mag, 1);
  return 0;
}

PARSER(nmeaVHW, 9)
  p.value(SHIP_I_HDG, &ship->hdg, 1);
  p.value(SHIP_I_HDGM, &ship->hdg_mag, 3);
  p.value3(SHIP_I_STW, &ship->stw, 7, 1.0, 5, 1.852);
  return 0;
}

// VWR and VWT: relative angle with L/R side, speed in km/h, m/s or knots.
static int int_vw(P &p, int ka, double *angle, int ks, double *speed) {
  double v;
  if (p.accept(ka) && p.num(1, &v) && p.letter(2, 'L', 'R')) {
    *angle = int_upper(p.f(2)[0]) == 'L' ? -v : v;
    p.mark(ka);
  }
  p.value3(ks, speed, 7, 1.0, 5, 3.6, 3, 1.852);
  return 0;
}

PARSER(nmeaVWR, 9)
  return int_vw(p, SHIP_I_AWA, &ship->awa, SHIP_I_AWS, &ship->aws);
}

PARSER(nmeaVWT, 9)
  return int_vw(p, SHIP_I_TWA, &ship->twa, SHIP_I_TWS, &ship->tws);
}

PARSER(nmeaMWV, 5)
  int ref = int_upper((unsigned char)p.f(2)[0]);
  if (!p.f(2)[0] || p.f(2)[1] || (ref != 'R' && ref != 'T')) return RC_NOT_FOUND;
  bool rel = ref == 'R';
  int ka = rel ? SHIP_I_AWA : SHIP_I_TWA, ks = rel ? SHIP_I_AWS : SHIP_I_TWS;
  double *angle = rel ? &ship->awa : &ship->twa, *speed = rel ? &ship->aws : &ship->tws;
  double v;
  if (p.accept(ka) && p.num(1, &v)) {
    *angle = v > 180.0 ? v - 360.0 : v;
    p.mark(ka);
  }
  if (p.accept(ks) && p.num(3, &v) && p.f(4)[0] && !p.f(4)[1]) {
    double scale = 0;
    switch (int_upper((unsigned char)p.f(4)[0])) {
      case 'K': scale = 1.0; break;
      case 'M': scale = 3.6; break;
      case 'N': scale = 1.852; break;
      case 'S': scale = rel ? 1.609344 : 0; break;
    }
    if (scale != 0 && v * scale != -99999.0) {
      *speed = v * scale;
      p.mark(ks);
    }
  }
  return 0;
}

PARSER(nmeaMWD, 9)
  p.value(SHIP_I_TWD, &ship->twd, 1);
  p.value(SHIP_I_TWDM, &ship->twd_mag, 3);
  p.value3(SHIP_I_TWS, &ship->tws, 7, 3.6, 5, 1.852);
  return 0;
}

PARSER(nmeaROT, 2)
  p.value(SHIP_I_ROT, &ship->rot, 1);
  return 0;
}

PARSER(nmeaMTW, 3)
  p.value(SHIP_I_WTEMP, &ship->water_temp, 1);
  return 0;
}

PARSER(nmeaRSA, 3)
  p.value(SHIP_I_RUDDER, &ship->rudder, 1);
  if (rec->nfields >= 5) p.value(SHIP_I_RUDDERP, &ship->rudder_port, 3);
  return 0;
}
