// Small helpers: bit sets, byte order, number and hex text, string search/compare/trim, growable text buffers.
#ifndef NAUTIVA_BASE_MISC_H
#define NAUTIVA_BASE_MISC_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MISC_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define MISC_PRINTF(f, a)
#endif

// A bit set; bit i is bit (i mod 8) of byte i / 8. nbits is always 8 * nbytes.
struct bm_st {
  uint8_t *bits;   // owned
  int16_t nbits;
  int16_t nbytes;
};

// A growable text buffer with 16-bit counts. Zero-filled = empty; the first append allocates.
struct astr_st {
  char *text;      // owned, zero-terminated by the appending operations
  uint16_t len;    // characters in use
  uint16_t rpos;   // read position of misc_stragets
  uint16_t cap;    // bytes allocated
};

// The same with 32-bit counts (misc_asprintf32).
struct astr32_st {
  char *text;
  int32_t len;
  int32_t cap;
};

// ---- Bit sets: 0 on success, RC_BAD_ARGUMENT for a null set, RC_NO_MEMORY out of memory.

// Allocates bits / 8 + 1 cleared bytes (8 bits give 2 bytes, 16 bits). RC_BAD_ARGUMENT also for a negative
// count or one whose bit count does not fit the 16-bit fields.
int bm_init(bm_st *set, int bits);
// Frees the bytes; bits := null, counts 0.
int bm_free(bm_st *set);
// Copies source's bytes into destination, first growing destination to source's size when it is smaller.
int bm_copy(bm_st *dst, const bm_st *src);
// 1 when the bit is set; 0 when clear, out of range, or the set has no bytes.
int bm_bit_isset(const bm_st *set, int bit);
// Sets / clears a bit; RC_BAD_ARGUMENT when the bit is out of range.
int bm_bit_set(bm_st *set, int bit);
int bm_bit_clr(bm_st *set, int bit);
// Clears every byte; RC_BAD_ARGUMENT when the set has no bytes.
int bm_clear(bm_st *set);

// ---- Byte order reversal.
uint16_t bswap16(uint16_t v);
uint32_t bswap32(uint32_t v);
uint64_t bswap64(uint64_t v);
float bswapf(float v);
double bswapd(double v);

// ---- Numbers and hexadecimal text.

// Writes the decimal form of number into text (room for 12 bytes); returns the length.
int net_num2str(int32_t number, char *text);
// Writes number, taken as unsigned, in upper-case hex without leading zeros ("0" for 0); returns the length.
int net_num2hexstr(int32_t number, char *text);
// Parses "DEADbeef", "de:ad:be:ef" or "\xde\xad\xbe\xef" into bytes. length <= 0: the whole text.
// With bytes given, *size must hold the byte count; otherwise a heap buffer is returned (caller frees).
// *size := bytes made. Null on malformed text, a too small buffer or no memory.
uint8_t *net_hex2bin(const char *text, int length, uint8_t *bytes, int *size);
// Writes 2n upper-case hex digits and a terminator into text (2n + 1 bytes), or a new heap text
// when text is null (caller frees). Null when bytes is null, n < 0 or out of memory.
char *net_bin2hex(const void *bytes, int n, char *text);
// 1 when a[i] & b[i] is non-zero for some i < n, else 0.
int memisset(const void *a, const void *b, int n);

// ---- Searching. An empty needle matches at the haystack's start.

// First occurrence of needle in haystack, or null. length 0 or >= strlen(needle): whole needle.
char *misc_strstr(const char *haystack, const char *needle, size_t length);
// The same, ignoring ASCII case.
char *misc_strcasestr(const char *haystack, const char *needle, size_t length);
// The same, where a match must end within the first n characters of haystack.
char *misc_strnstr(const char *haystack, const char *needle, size_t n, size_t length);
char *misc_strncasestr(const char *haystack, const char *needle, size_t n, size_t length);
// First place of the m pattern bytes within the n bytes, or null.
void *misc_memmem(const void *bytes, size_t n, const void *pattern, size_t m);
// First place of character c (c = 0 finds the terminator), or null.
char *misc_index(const char *text, int c);
// strlen(prefix) when text begins with prefix ignoring case; 0 when not or prefix empty; RC_BAD_ARGUMENT for null.
int misc_strcasebegins(const char *text, const char *prefix);
// 0 when text ends with suffix (nocase: ignoring case); -1 for null or text shorter than suffix;
// otherwise the non-zero comparison result.
int misc_strends(const char *text, const char *suffix, int nocase);
// 0 when the null-terminated list is empty (or null) or text ends with one of them; RC_BAD_ARGUMENT when text
// is null and the list is not empty; otherwise non-zero.
int misc_strends_m(const char *text, const char *const *suffixes, int nocase);
// 1 when name equals base; N + 1 when name is base "-" N (decimal digits); 0 otherwise.
int misc_numsuffix(const char *base, const char *name, int nocase);

// ---- Comparing, copying, editing in place.

// Heap copy (caller frees), null for null or out of memory.
char *misc_strdup(const char *text);
// Null-safe strcmp / strcasecmp: both null 0, only b null 1, only a null RC_BAD_ARGUMENT.
int misc_strcmp0(const char *a, const char *b);
int misc_strcasecmp0(const char *a, const char *b);
// Compares at most na characters of a with at most nb of b (a limit <= 0 means none).
int misc_strmaxcmp(const char *a, const char *b, int na, int nb);
int misc_strmaxcasecmp(const char *a, const char *b, int na, int nb);
// Length of text, at most n; 0 for null.
size_t misc_strnlen(const char *text, size_t n);
// Signed decimal number at the start of text (blanks, sign, digits) reading at most n characters;
// 0 when none or n <= 0.
long misc_antol(const char *text, int n);
// Removes the trailing run of CR/LF (all = 0) or of blanks, tabs, CR, LF (all != 0). Returns text.
char *misc_chomp(char *text, int all);
// Removes the leading blanks and tabs in place. Returns text.
char *misc_rmlsp(char *text);
// Case conversion while copying up to n characters (n < 0: whole text); a null destination
// converts source in place (source must then be writable). The terminator is written only when
// the source ends before n characters. 0; RC_BAD_ARGUMENT for a null source.
int misc_strntolower(const char *source, char *destination, int n);
int misc_strntoupper(const char *source, char *destination, int n);
// destination[i] ^= source[i]; returns destination.
void *misc_memxor(void *destination, const void *source, size_t n);

// ---- Lines, string lists and text buffers.

// Takes the next line (with its line feed) of the text at *cursor into line (max >= 2 bytes).
// *cursor := rest, or null when used up. Returns characters copied; 0 when *cursor is null;
// RC_BAD_ARGUMENT for a null cursor or line.
int misc_strgets(const char **cursor, char *line, int max);
// Takes characters from buffer at its read position up to and including stop, max - 1
// characters, or the end; returns their number; 0 at the end; RC_BAD_ARGUMENT for null arguments.
int misc_stragets(astr_st *buffer, char *line, int max, int stop);
// Appends the text pointer (not a copy) and a null entry. count (optional) >= 0 is the current
// number of entries; *count := count + 1. Returns the new list, or the old one when it cannot grow.
char **misc_addstrlist(char **list, char *text, int *count);
// Frees every text and the list; RC_BAD_ARGUMENT for null.
int misc_freestrlist(char **list);
// Appends n characters of text (n < 0: the whole text). Returns n; RC_BAD_ARGUMENT for null arguments, when
// the buffer cannot grow, or when the text would reach 65535 bytes.
int misc_astrncpy(astr_st *buffer, const char *text, int n);
// Appends printf-formatted text. Returns the appended length; RC_BAD_ARGUMENT for null arguments or when the
// buffer would exceed 65535 bytes; RC_NO_MEMORY when it cannot be enlarged (nothing appended in both cases).
int misc_asprintf(astr_st *buffer, const char *format, ...) MISC_PRINTF(2, 3);
// The same without the 65535 limit.
int misc_asprintf32(astr32_st *buffer, const char *format, ...) MISC_PRINTF(2, 3);
// New heap text with the formatted result (caller frees); null on failure or a null format.
char *misc_msprintf(const char *format, ...) MISC_PRINTF(1, 2);
// Waits at most milliseconds for the socket to become writable, then sends once.
// Bytes sent; RC_INCOMPLETE not writable in time; RC_FILE wait or send failed; RC_BAD_ARGUMENT bad socket or null bytes.
int misc_sendw(int socket, const void *bytes, int n, int milliseconds);

#endif
