// Big-endian numbers and most-significant-bit-first bit fields, in memory and on streams.
#ifndef NAUTIVA_GRIB_TENDIAN_H
#define NAUTIVA_GRIB_TENDIAN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "grib/griberr.h"

// Masks of the low k bits, k = 0 to 8.
extern const uint8_t BitRay[9];

// Copies len bytes reversed (dst[i] = src[len-1-i]); returns dst. Cannot fail.
void *revmemcpy(void *dst, const void *src, size_t len);
// Copies count elements of elem_size bytes, reversing each element's bytes; returns dst.
void *revmemcpyRay(void *dst, const void *src, size_t elem_size, size_t count);
// Reverses the bytes of each element in place; size 1 does nothing.
void memswp(void *data, size_t elem_size, size_t count);
// fread, then reverses each element when elem_size > 1 and all were read; returns elements read.
size_t revfread(void *dst, size_t elem_size, size_t count, FILE *fp);
// Writes each element byte-reversed; returns count, or 0 on a write error.
size_t revfwrite(const void *src, size_t elem_size, size_t count, FILE *fp);
// Reads len (1 to 4) bytes as a big-endian / as-stored unsigned number into *dst; 0, or GRIB_E_FAIL
// when short.
int FREAD_ODDINT_BIG(uint32_t *dst, int len, FILE *fp);
int FREAD_ODDINT_LIT(uint32_t *dst, int len, FILE *fp);
// Writes the low len bytes of val most significant first / as stored; 0, or GRIB_E_FAIL on error.
int FWRITE_ODDINT_BIG(uint32_t val, int len, FILE *fp);
int FWRITE_ODDINT_LIT(uint32_t val, int len, FILE *fp);

// Reads a field of num_bits from *src with *bit_count unread bits in the current byte (8 = fresh)
// into dst (dst_len bytes, host order, zero-filled above the field). *bytes_used gets the whole
// source bytes consumed (the caller advances src by it). 0; 1 when dst is too small (nothing read).
int memBitRead(void *dst, size_t dst_len, const uint8_t *src, size_t num_bits, uint8_t *bit_count,
               size_t *bytes_used);
// Appends the low num_bits of src (src_len bytes, host order) at *dst, whose current byte has
// *free_bits free (8 = fresh, cleared first). *bytes_done gets the bytes completed. 0; 1 when
// num_bits exceeds the source.
int memBitWrite(const void *src, size_t src_len, uint8_t *dst, size_t num_bits, uint8_t *free_bits,
                size_t *bytes_done);
// Stream forms: *gbuf holds the partly used byte and *gbuf_loc its unread (read) or free (write)
// bits. fileBitRead: 0, 1 dst too small, GRIB_E_FAIL end of file. fileBitWrite: 0, 1 on a write error.
int fileBitRead(void *dst, size_t dst_len, uint16_t num_bits, FILE *fp, uint8_t *gbuf, int8_t *gbuf_loc);
int fileBitWrite(const void *src, size_t src_len, uint16_t num_bits, FILE *fp, uint8_t *pbuf, int8_t *pbuf_loc);

// Big-endian readers of memory the caller has checked to be long enough.
static inline uint32_t GRIB_U16(const uint8_t *p) { return ((uint32_t)p[0] << 8) | p[1]; }
static inline uint32_t GRIB_U24(const uint8_t *p) { return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2]; }
static inline uint32_t GRIB_U32(const uint8_t *p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

#endif
