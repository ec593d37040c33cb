// Small helpers: bit sets, byte order, number and hex text, string search/compare/trim, growable text buffers.
#include "base/misc.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "base/rc.h"

// ASCII-only case folding: the user's locale never changes how keys and suffixes compare.
static inline int aux_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
static inline int aux_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// Compares at most n bytes as unsigned values, so bytes from 128 up sort after ASCII. A zero byte
// equal in both ends the comparison, which lets aux_cmp pass (size_t)-1 as no limit. With nocase
// both sides fold to lower case, which also decides the order: '_' (95) then sorts before any
// letter (97 and up).
static int aux_ncmp(const char *a, const char *b, size_t n, int nocase) {
  for (size_t i = 0; i < n; i++) {
    int ca = (unsigned char)a[i], cb = (unsigned char)b[i];
    if (nocase) {
      ca = aux_lower(ca);
      cb = aux_lower(cb);
    }
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

static int aux_cmp(const char *a, const char *b, int nocase) { return aux_ncmp(a, b, (size_t)-1, nocase); }

// ---------------------------------------------------------------- bit sets

int bm_init(bm_st *set, int bits) {
  // Any earlier set->bits is overwritten without being freed, so a set in use must go through
  // bm_free first.
  if (!set || bits < 0) return RC_BAD_ARGUMENT;
  // The extra byte makes bit number bits itself valid and gives bits 0 a real array: 8 bits take 2
  // bytes, and nbits becomes 16. The range checks below use this rounded-up nbits, not the number
  // asked for.
  int nbytes = bits / 8 + 1;
  if (nbytes * 8 > INT16_MAX) return RC_BAD_ARGUMENT;
  uint8_t *b = (uint8_t *)calloc((size_t)nbytes, 1);
  if (!b) return RC_NO_MEMORY;
  set->bits = b;
  set->nbytes = (int16_t)nbytes;
  set->nbits = (int16_t)(nbytes * 8);
  return 0;
}

// Clearing the counts with the pointer leaves an empty set: a second bm_free does no harm,
// bm_bit_isset gives 0 and bm_bit_set is refused until bm_init runs again.
int bm_free(bm_st *set) {
  if (!set) return RC_BAD_ARGUMENT;
  free(set->bits);
  set->bits = nullptr;
  set->nbits = 0;
  set->nbytes = 0;
  return 0;
}

int bm_copy(bm_st *dst, const bm_st *src) {
  if (!dst || !src) return RC_BAD_ARGUMENT;
  // An empty source counts as success and leaves dst as it was; it does not clear dst.
  if (!src->bits || src->nbytes <= 0) return 0;
  // dst gets a new array only when its own is missing or too small. The new one is allocated
  // before the old one is freed, so running out of memory leaves dst unchanged. A larger dst keeps
  // its size, and its bytes beyond src->nbytes keep their values.
  if (dst->nbytes < src->nbytes || !dst->bits) {
    uint8_t *b = (uint8_t *)calloc((size_t)src->nbytes, 1);
    if (!b) return RC_NO_MEMORY;
    free(dst->bits);
    dst->bits = b;
    dst->nbytes = src->nbytes;
    dst->nbits = src->nbits;
  }
  memcpy(dst->bits, src->bits, (size_t)src->nbytes);
  return 0;
}

// Bits count from the lowest bit of byte 0: bit 10 is in byte 10 >> 3 = 1, at place 10 & 7 = 2. A
// number out of range or a null set reads as 0, while bm_bit_set and bm_bit_clr report it as an
// error.
int bm_bit_isset(const bm_st *set, int bit) {
  if (!set || !set->bits || bit < 0 || bit >= set->nbits) return 0;
  return (set->bits[bit >> 3] >> (bit & 7)) & 1;
}

int bm_bit_set(bm_st *set, int bit) {
  if (!set || !set->bits || bit < 0 || bit >= set->nbits) return RC_BAD_ARGUMENT;
  set->bits[bit >> 3] |= (uint8_t)(1u << (bit & 7));
  return 0;
}

int bm_bit_clr(bm_st *set, int bit) {
  if (!set || !set->bits || bit < 0 || bit >= set->nbits) return RC_BAD_ARGUMENT;
  set->bits[bit >> 3] &= (uint8_t) ~(1u << (bit & 7));
  return 0;
}

int bm_clear(bm_st *set) {
  if (!set || !set->bits || set->nbytes <= 0) return RC_BAD_ARGUMENT;
  memset(set->bits, 0, (size_t)set->nbytes);
  return 0;
}

// ---------------------------------------------------------------- byte order

uint16_t bswap16(uint16_t v) { return (uint16_t)((v >> 8) | (v << 8)); }

// Each byte moves to its mirror place, so 0x11223344 becomes 0x44332211.
uint32_t bswap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Swaps the bytes within each half and exchanges the halves: the low word, swapped, becomes the
// high one.
uint64_t bswap64(uint64_t v) {
  return ((uint64_t)bswap32((uint32_t)v) << 32) | bswap32((uint32_t)(v >> 32));
}

float bswapf(float v) {
  // The bits go through an integer by memcpy, because reading a float through an integer pointer
  // would break the language's aliasing rules.
  uint32_t u;
  memcpy(&u, &v, 4);
  u = bswap32(u);
  memcpy(&v, &u, 4);
  return v;
}

double bswapd(double v) {
  uint64_t u;
  memcpy(&u, &v, 8);
  u = bswap64(u);
  memcpy(&v, &u, 8);
  return v;
}

// ---------------------------------------------------------------- numbers and hex text

int net_num2str(int32_t number, char *text) {
  if (!text) return RC_BAD_ARGUMENT;
  // text must hold 12 bytes: the longest number, -2147483648, has 11 characters plus the
  // terminator.
  return snprintf(text, 12, "%d", (int)number);
}

int net_num2hexstr(int32_t number, char *text) {
  if (!text) return RC_BAD_ARGUMENT;
  // text must hold 9 bytes. The number is printed as its unsigned bit pattern without leading
  // zeros, so -1 gives FFFFFFFF and 10 gives A.
  return snprintf(text, 9, "%X", (unsigned)(uint32_t)number);
}

static int aux_hexval(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Accepts three layouts, told apart by the first characters: \x0A\xFF, 0A:FF and 0AFF all give the
// two bytes 0A FF. With a null bytes the result is a heap array the caller frees; otherwise *size
// holds the room on entry. On success *size, if given, receives the count. A bad digit found
// midway leaves the bytes already converted in the caller's array.
uint8_t *net_hex2bin(const char *text, int length, uint8_t *bytes, int *size) {
  if (!text) return nullptr;
  size_t len;
  if (length <= 0) {
    len = strlen(text);
  } else {
    len = (size_t)length;
    if (strnlen(text, len) < len) return nullptr;  // text ends before the given length
  }
  if (len > (size_t)INT_MAX) return nullptr;

  // step: characters per byte; off: offset of the two digits within a step.
  size_t count, step;
  if (len >= 4 && text[0] == '\\' && (text[1] == 'x' || text[1] == 'X')) {
    if (len % 4) return nullptr;
    count = len / 4;
    step = 4;
  } else if (len >= 3 && text[2] == ':') {
    // The last pair has no colon after it, hence the added 1: 0A:FF has 5 characters and (5 + 1) /
    // 3 = 2 bytes.
    if ((len + 1) % 3) return nullptr;
    count = (len + 1) / 3;
    step = 3;
  } else {
    if (len % 2) return nullptr;
    count = len / 2;
    step = 2;
  }
  size_t off = (step == 4) ? 2 : 0;

  uint8_t *out = bytes;
  if (bytes) {
    if (!size || (size_t)*size < count) return nullptr;
  } else {
    // An empty text gives count 0; asking for at least 1 byte keeps a null result meaning failure
    // only.
    out = (uint8_t *)malloc(count ? count : 1);
    if (!out) return nullptr;
  }
  for (size_t i = 0; i < count; i++) {
    const char *p = text + i * step + off;
    int hi = aux_hexval((unsigned char)p[0]);
    // The second digit is looked up only after the first proved valid.
    int lo = hi < 0 ? -1 : aux_hexval((unsigned char)p[1]);
    bool sep_ok = step != 3 || i + 1 == count || p[2] == ':';
    if (hi < 0 || lo < 0 || !sep_ok) {
      if (!bytes) free(out);
      return nullptr;
    }
    out[i] = (uint8_t)(hi * 16 + lo);
  }
  if (size) *size = (int)count;
  return out;
}

// A given text must hold 2 * n + 1 characters; with a null text the result is a heap string the
// caller frees.
char *net_bin2hex(const void *bytes, int n, char *text) {
  static const char digits[] = "0123456789ABCDEF";
  if (!bytes || n < 0) return nullptr;
  if (!text) {
    text = (char *)malloc((size_t)n * 2 + 1);
    if (!text) return nullptr;
  }
  const uint8_t *b = (const uint8_t *)bytes;
  for (int i = 0; i < n; i++) {
    text[2 * i] = digits[b[i] >> 4];
    text[2 * i + 1] = digits[b[i] & 15];
  }
  text[2 * (size_t)n] = 0;
  return text;
}

// Tests whether the two arrays have a set bit in common within the first n bytes, as with two bit
// sets that overlap; it does not compare them for equality.
int memisset(const void *a, const void *b, int n) {
  if (!a || !b) return 0;
  const uint8_t *pa = (const uint8_t *)a, *pb = (const uint8_t *)b;
  for (int i = 0; i < n; i++)
    if (pa[i] & pb[i]) return 1;
  return 0;
}

// ---------------------------------------------------------------- searching

// The needle length to compare: the whole needle unless a shorter non-zero length is given.
static size_t aux_needle_len(const char *needle, size_t length) {
  size_t nl = strlen(needle);
  return (length == 0 || length >= nl) ? nl : length;
}

// Search within at most n characters of haystack ((size_t)-1: no limit).
static char *aux_search(const char *haystack, const char *needle, size_t n, size_t length, int nocase) {
  if (!haystack || !needle) return nullptr;
  size_t nl = aux_needle_len(needle, length);
  for (size_t i = 0;; i++) {
    // A match must lie wholly within n: with n 5 and a needle of 2, the last start tried is 3.
    // Testing nl > n first keeps n - nl from wrapping round.
    if (n != (size_t)-1 && (nl > n || i > n - nl)) return nullptr;
    // The compared part of the needle holds no zero byte, so the comparison stops at the
    // haystack's terminator and does not read past it. An empty needle matches at once and returns
    // the haystack itself.
    if (aux_ncmp(haystack + i, needle, nl, nocase) == 0) return (char *)haystack + i;
    if (!haystack[i]) return nullptr;
  }
}

char *misc_strstr(const char *haystack, const char *needle, size_t length) {
  return aux_search(haystack, needle, (size_t)-1, length, 0);
}

char *misc_strcasestr(const char *haystack, const char *needle, size_t length) {
  return aux_search(haystack, needle, (size_t)-1, length, 1);
}

char *misc_strnstr(const char *haystack, const char *needle, size_t n, size_t length) {
  // (size_t)-1 means no limit to aux_search, so a caller's limit of that value is lowered by one
  // to remain a limit.
  return aux_search(haystack, needle, n == (size_t)-1 ? n - 1 : n, length, 0);
}

char *misc_strncasestr(const char *haystack, const char *needle, size_t n, size_t length) {
  return aux_search(haystack, needle, n == (size_t)-1 ? n - 1 : n, length, 1);
}

void *misc_memmem(const void *bytes, size_t n, const void *pattern, size_t m) {
  if (!bytes || !pattern || n < m) return nullptr;
  if (m == 0) return (void *)bytes;
  const uint8_t *b = (const uint8_t *)bytes;
  // The test is written i + m <= n so that the last start is n - m; bytes may include zeros, as
  // only the counts bound the search.
  for (size_t i = 0; i + m <= n; i++)
    if (b[i] == *(const uint8_t *)pattern && memcmp(b + i, pattern, m) == 0) return (void *)(b + i);
  return nullptr;
}

char *misc_index(const char *text, int c) {
  if (!text) return nullptr;
  return (char *)strchr(text, c);
}

// Returns the prefix length, so the caller can step over it: "Key=1" with "key=" gives 4. An empty
// prefix gives 0, the same as no match.
int misc_strcasebegins(const char *text, const char *prefix) {
  if (!text || !prefix) return RC_BAD_ARGUMENT;
  size_t pl = strlen(prefix);
  if (pl == 0 || pl > (size_t)INT_MAX) return 0;
  return aux_ncmp(text, prefix, pl, 1) == 0 ? (int)pl : 0;
}

// 0 means that the text ends with the suffix, as with strcmp and opposite to misc_strcasebegins.
// An empty suffix matches any text.
int misc_strends(const char *text, const char *suffix, int nocase) {
  if (!text || !suffix) return RC_BAD_ARGUMENT;
  size_t tl = strlen(text), sl = strlen(suffix);
  if (tl < sl) return -1;
  return aux_cmp(text + tl - sl, suffix, nocase);
}

int misc_strends_m(const char *text, const char *const *suffixes, int nocase) {
  // A missing or empty list puts no restriction on the text and counts as a match. This is tested
  // before text, so even a null text gives 0 here.
  if (!suffixes || !suffixes[0]) return 0;
  if (!text) return RC_BAD_ARGUMENT;
  for (int i = 0; suffixes[i]; i++)
    if (misc_strends(text, suffixes[i], nocase) == 0) return 0;
  return 1;
}

// Maps a name to a number above 0: for base "chart", "chart" gives 1, "chart-3" gives 4, and
// "chart-" or "chart-3a" gives 0. "chart-0" also gives 1, so the result does not tell it from the
// plain name.
int misc_numsuffix(const char *base, const char *name, int nocase) {
  if (!base || !name) return 0;
  size_t bl = strlen(base);
  if (aux_ncmp(name, base, bl, nocase) != 0) return 0;
  const char *p = name + bl;
  if (*p == 0) return 1;
  if (*p++ != '-' || !*p) return 0;
  long long v = 0;
  for (; *p; p++) {
    if (*p < '0' || *p > '9') return 0;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v stays small enough that the next multiplication by 10 cannot
    // overflow.
    if (v >= INT_MAX) return 0;  // N + 1 must fit the result
  }
  return (int)v + 1;
}

// ---------------------------------------------------------------- comparing, copying, editing

char *misc_strdup(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char *c = (char *)malloc(n);
  if (c) memcpy(c, text, n);
  return c;
}

// Null sorts before any text, even an empty one, and two nulls are equal.
int misc_strcmp0(const char *a, const char *b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  return strcmp(a, b);
}

int misc_strcasecmp0(const char *a, const char *b) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  return aux_cmp(a, b, 1);
}

static int aux_maxcmp(const char *a, const char *b, int na, int nb, int nocase) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  // A limit of 0 or less means the whole text. With a positive limit at most that many bytes are
  // read, so the text needs no terminator within them.
  size_t la = na > 0 ? strnlen(a, (size_t)na) : strlen(a);
  size_t lb = nb > 0 ? strnlen(b, (size_t)nb) : strlen(b);
  size_t n = la < lb ? la : lb;
  int r = aux_ncmp(a, b, n, nocase);
  if (r) return r;
  // When the common part is equal, the shorter text sorts first: "abcd" limited to 3 equals "abc",
  // but unlimited it sorts after it.
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

int misc_strmaxcmp(const char *a, const char *b, int na, int nb) { return aux_maxcmp(a, b, na, nb, 0); }

int misc_strmaxcasecmp(const char *a, const char *b, int na, int nb) { return aux_maxcmp(a, b, na, nb, 1); }

size_t misc_strnlen(const char *text, size_t n) {
  if (!text) return 0;
  return strnlen(text, n);
}

// Reads a number from a field of n characters that need not be terminated. Only spaces are
// skipped, not tabs; reading stops at the first character that is not a digit, so "12abc" gives 12
// and a field without digits gives 0.
long misc_antol(const char *text, int n) {
  if (!text || n <= 0) return 0;
  int i = 0;
  while (i < n && text[i] == ' ') i++;
  int neg = 0;
  if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  unsigned long v = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; i++) {
    if (v <= (unsigned long)LONG_MAX / 10) v = v * 10 + (unsigned long)(text[i] - '0');
    if (v > (unsigned long)LONG_MAX) v = (unsigned long)LONG_MAX;
  }
  return neg ? -(long)v : (long)v;
}

// Cuts line ends in place, and with all also trailing blanks and tabs, in any mixture: "a \r\n"
// becomes "a " without all and "a" with it.
char *misc_chomp(char *text, int all) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  while (n > 0) {
    char c = text[n - 1];
    if (c == '\r' || c == '\n' || (all && (c == ' ' || c == '\t')))
      n--;
    else
      break;
  }
  text[n] = 0;
  return text;
}

char *misc_rmlsp(char *text) {
  if (!text) return nullptr;
  size_t i = 0;
  while (text[i] == ' ' || text[i] == '\t') i++;
  // Source and target overlap, so this needs memmove; the added 1 moves the terminator too.
  if (i) memmove(text, text + i, strlen(text + i) + 1);
  return text;
}

static int aux_convert(const char *source, char *destination, int n, int upper) {
  if (!source) return RC_BAD_ARGUMENT;
  // Without a destination the source is changed in place despite its const, so it must then be
  // writable memory, not a string literal.
  char *dst = destination ? destination : (char *)source;
  // A negative n runs to the terminator. If n characters are reached first, no terminator is
  // written: "ABCDE" with n 3 gives "abc" in place as "abcDE", and a separate destination has to
  // be terminated by the caller.
  for (int i = 0; n < 0 || i < n; i++) {
    int c = (unsigned char)source[i];
    if (!c) {
      dst[i] = 0;
      break;
    }
    dst[i] = (char)(upper ? aux_upper(c) : aux_lower(c));
  }
  return 0;
}

int misc_strntolower(const char *source, char *destination, int n) { return aux_convert(source, destination, n, 0); }

int misc_strntoupper(const char *source, char *destination, int n) { return aux_convert(source, destination, n, 1); }

void *misc_memxor(void *destination, const void *source, size_t n) {
  if (!destination || !source) return destination;
  uint8_t *d = (uint8_t *)destination;
  const uint8_t *s = (const uint8_t *)source;
  for (size_t i = 0; i < n; i++) d[i] ^= s[i];
  return destination;
}

// ---------------------------------------------------------------- lines, lists, text buffers

int misc_strgets(const char **cursor, char *line, int max) {
  if (!cursor || !line || max < 2) return RC_BAD_ARGUMENT;
  const char *p = *cursor;
  if (!p) return 0;
  int n = 0;
  while (n < max - 1 && p[n]) {
    line[n] = p[n];
    if (p[n++] == '\n') break;
  }
  line[n] = 0;
  *cursor = p[n] ? p + n : nullptr;
  return n;
}

int misc_stragets(astr_st *buffer, char *line, int max, int stop) {
  if (!buffer || !buffer->text || !line || max < 1) return RC_BAD_ARGUMENT;
  if (buffer->rpos >= buffer->len) return 0;
  int n = 0;
  const char *p = buffer->text + buffer->rpos;
  int avail = buffer->len - buffer->rpos;
  // The counts, not a terminator, bound the loop, so zero bytes in the buffer are copied like
  // others. The stop byte is kept in the line.
  while (n < max - 1 && n < avail) {
    line[n] = p[n];
    if ((unsigned char)p[n++] == (unsigned char)stop) break;
  }
  line[n] = 0;
  buffer->rpos = (uint16_t)(buffer->rpos + n);
  return n;
}

// Stores the pointer itself, not a copy; for misc_freestrlist the text must come from malloc. A
// missing or negative count makes it count the entries up to the null.
char **misc_addstrlist(char **list, char *text, int *count) {
  int n;
  if (count && *count >= 0) {
    n = *count;
  } else {
    n = 0;
    if (list)
      while (list[n]) n++;
  }
  char **nl = (char **)realloc(list, sizeof(char *) * ((size_t)n + 2));
  // On failure the old list comes back intact and *count is unchanged, and text still belongs to
  // the caller.
  if (!nl) return list;
  nl[n] = text;
  nl[n + 1] = nullptr;
  if (count) *count = n + 1;
  return nl;
}

int misc_freestrlist(char **list) {
  if (!list) return RC_BAD_ARGUMENT;
  for (int i = 0; list[i]; i++) free(list[i]);
  free(list);
  return 0;
}

// Appends at the end of the buffer rather than replacing its text. text must not point into the
// buffer, since realloc may move it.
int misc_astrncpy(astr_st *buffer, const char *text, int n) {
  if (!buffer || !text) return RC_BAD_ARGUMENT;
  if (n < 0) {
    size_t l = strlen(text);
    if (l > 0xFFFF) return RC_BAD_ARGUMENT;
    n = (int)l;
  }
  // The counts are 16-bit: the text and its terminator must stay within 65535 bytes.
  if ((long)buffer->len + n + 1 > 0xFFFF) return RC_BAD_ARGUMENT;
  // Equality also grows the buffer, because the terminator needs a byte: with cap 10 and len 8,
  // two more characters do not fit. For n 5 the new capacity is 10 + 2 * 5 + 1 = 21.
  if (n >= buffer->cap - buffer->len || !buffer->text) {
    long cap = (long)buffer->cap + 2L * n + 1;
    if (cap > 0xFFFF) cap = 0xFFFF;
    char *t = (char *)realloc(buffer->text, (size_t)cap);
    if (!t) return RC_BAD_ARGUMENT;
    if (!buffer->text) t[0] = 0;
    buffer->text = t;
    buffer->cap = (uint16_t)cap;
  }
  // If text ends before n, strncpy fills the rest with zeros and len still grows by n.
  strncpy(buffer->text + buffer->len, text, (size_t)n);
  buffer->len = (uint16_t)(buffer->len + n);
  buffer->text[buffer->len] = 0;
  return n;
}

// Appends printf-style output to a growable text buffer of either width; the capacity may not
// pass max_cap. The text is left as it was when the output does not fit or memory runs out.
template <typename Buffer, typename Count>
static int auxVAppend(Buffer *buffer, long long max_cap, const char *format, va_list ap) {
  size_t room = buffer->text ? (size_t)(buffer->cap - buffer->len) : 0;
  va_list again;
  // The first vsnprintf uses up ap, so the second pass after growing needs its own copy.
  va_copy(again, ap);
  int n = vsnprintf(room ? buffer->text + buffer->len : nullptr, room, format, ap);
  // n is the full length without the terminator, so n equal to room was cut short too: cap 16 and
  // len 10 leave room 6, and 6 characters force growth to 16 + 12 + 1 = 29.
  if (n >= 0 && (size_t)n >= room) {
    if (room) buffer->text[buffer->len] = 0;  // undo the truncated output
    long long cap = (long long)buffer->cap + 2LL * n + 1;
    char *t = cap > max_cap ? nullptr : (char *)realloc(buffer->text, (size_t)cap);
    if (!t) {
      va_end(again);
      return cap > max_cap ? RC_BAD_ARGUMENT : RC_NO_MEMORY;
    }
    if (!buffer->text) t[0] = 0;
    buffer->text = t;
    buffer->cap = (Count)cap;
    vsnprintf(buffer->text + buffer->len, (size_t)(buffer->cap - buffer->len), format, again);
  } else if (n < 0) {
    if (room) buffer->text[buffer->len] = 0;
    va_end(again);
    return RC_BAD_ARGUMENT;
  }
  va_end(again);
  buffer->len = (Count)(buffer->len + n);
  return n;
}

int misc_asprintf(astr_st *buffer, const char *format, ...) {
  if (!buffer || !format) return RC_BAD_ARGUMENT;
  va_list ap;
  va_start(ap, format);
  int rc = auxVAppend<astr_st, uint16_t>(buffer, 0xFFFF, format, ap);
  va_end(ap);
  return rc;
}

int misc_asprintf32(astr32_st *buffer, const char *format, ...) {
  // These counts are signed, and a negative room would turn into a huge size_t in auxVAppend, so
  // inconsistent counts are refused here.
  if (!buffer || !format || buffer->len < 0 || buffer->cap < buffer->len) return RC_BAD_ARGUMENT;
  va_list ap;
  va_start(ap, format);
  int rc = auxVAppend<astr32_st, int32_t>(buffer, INT32_MAX, format, ap);
  va_end(ap);
  return rc;
}

char *misc_msprintf(const char *format, ...) {
  if (!format) return nullptr;
  va_list ap;
  va_start(ap, format);
  // The first pass only measures; the argument list is then started afresh, as it cannot be read
  // twice.
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n < 0) return nullptr;
  char *t = (char *)malloc((size_t)n + 1);
  if (!t) return nullptr;
  va_start(ap, format);
  vsnprintf(t, (size_t)n + 1, format, ap);
  va_end(ap);
  return t;
}

// Waits until the socket can take data, then makes one send. The result may be less than n, and
// the caller must send the rest. A wait interrupted by a signal starts again with the full time; a
// negative time waits without limit.
int misc_sendw(int socket, const void *bytes, int n, int milliseconds) {
  if (socket < 0 || !bytes || n < 0) return RC_BAD_ARGUMENT;
  struct pollfd pfd;
  pfd.fd = socket;
  pfd.events = POLLOUT;
  pfd.revents = 0;
  int r;
  do {
    r = poll(&pfd, 1, milliseconds);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return RC_FILE;
  if (r == 0) return RC_INCOMPLETE;
  ssize_t s;
  do {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise SIGPIPE
    // could end the process. Socket errors that wake poll also surface here, as revents is not
    // examined.
    s = send(socket, bytes, (size_t)n, MSG_NOSIGNAL);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return RC_FILE;
  return (int)s;
}
