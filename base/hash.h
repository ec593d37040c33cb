// String hashes, UTF-8 and Latin-1 text, XML/URL escaping, ROT13, cleared allocation, memory figures.
#ifndef NAUTIVA_BASE_HASH_H
#define NAUTIVA_BASE_HASH_H

#include <stddef.h>
#include <stdint.h>

// ---- Hashes (32-bit, unsigned arithmetic).

// SuperFastHash of n bytes starting from seed (not from n); the 1 or 3 trailing bytes are taken
// unsigned. Null bytes or n <= 0 return seed. Cannot fail.
uint32_t sf_hash(const void *bytes, int n, uint32_t seed);
// Same as sf_hash.
uint32_t misc_hash(const void *bytes, int n, uint32_t seed);
// sf_hash of the text without its terminator, seed 0; 0 for a null text. The hash of every hash
// table of the chart database and the chart cells.
uint32_t misc_hash_str(const char *text);
// 32-bit FNV-1 (multiply by 16777619, then XOR the byte) from seed, or from 0x811C9DC5 when seed
// is 0. n <= 0 or null bytes return the start value.
uint32_t fnv_hash(const void *bytes, int n, uint32_t seed);

// ---- Text encodings.

// Validates the first n bytes of text as UTF-8 (n < 0: up to the terminator; a zero byte also
// ends a counted text). Rejects over-long forms, surrogates, values above U+10FFFF, U+FDD0-U+FDEF
// and values ending in FFFE/FFFF. 0 and *count := characters (count may be null); RC_MALFORMED invalid
// (count untouched); RC_BAD_ARGUMENT for a null text.
int misc_utf8_validate(const char *text, int n, int *count);
// Converts Latin-1 text to UTF-8 into buffer of size bytes; a character is written only when at
// least two bytes remain after it. 0, output terminated; RC_BAD_ARGUMENT when it does not fit (what fit is
// kept and terminated) or for a null argument.
int misc_latin1_to_utf8(const char *text, char *buffer, int size);
// Escapes & < > and the double quote (flags bit 0: only < and >; flags bit 1: every CR and LF
// becomes "<br>"). With a buffer: writes into it, stopping at the first character that begins at
// or beyond size - 8, always terminated; returns buffer (null when size < 1). Without a buffer:
// returns a new heap text the caller frees. Null for a null text or when memory runs out.
char *misc_xmlencode(const char *text, char *buffer, int size, int flags);
// New heap text, percent-encoded with upper-case hex; a blank becomes '+'. Letters, digits and
// . _ ~ stay unless flags bit 0 is set. Null for a null text or out of memory; caller frees.
char *misc_urlencode(const char *text, int flags);
// New heap text with every '%' followed by two hex digits (either case) replaced by that byte;
// '+' stays '+'; a '%' not followed by two hex digits stays as it is. Null for a null text or
// out of memory; caller frees.
char *misc_urldecode(const char *text);
// Rotates A-Z and a-z by 13 places in place; returns text (null for null).
char *misc_rot13(char *text);

// ---- Memory.

// A new block of size bytes, all zero; null when memory runs out. Caller frees with free().
void *zmalloc(size_t size);
// Resident and virtual size of this process in bytes (low 32 bits); either pointer may be null.
// 0; the system's error number when the figures cannot be read.
int misc_getmem(uint32_t *resident, uint32_t *virt);
// Free and used (active + inactive + unevictable) system memory in bytes (low 32 bits); either
// pointer may be null. 0; the system's error number when the figures cannot be read.
int misc_getsysmem(uint32_t *free_bytes, uint32_t *used_bytes);
// When the log mask is not 0, logs the four figures above in MiB at debug level.
void misc_printmem(void);

#endif
