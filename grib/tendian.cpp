// Byte reversal and bit-field reading and writing for the GRIB and TDLPACK readers.
#include "grib/tendian.h"

#include <string.h>

// Moves numbers and bit fields between big-endian data and host variables, in memory and on
// streams. The byte routines reverse each element; the bit routines take the most significant bit
// first and store the value lowest byte first, which suits a little-endian host. The place inside
// a part-used byte lives in the caller's variables, which must pass unchanged from one call to the
// next for fields to join up. A fresh start is 8 for the memory routines and 0 for the file ones.
const uint8_t BitRay[9] = {0, 1, 3, 7, 15, 31, 63, 127, 255};

void *revmemcpy(void *dst, const void *src, size_t len) {
  uint8_t *d = (uint8_t *)dst;
  const uint8_t *s = (const uint8_t *)src;
  // The two areas must not overlap, as an early write would destroy a byte still to be read;
  // memswp covers the in-place case.
  for (size_t i = 0; i < len; i++) d[i] = s[len - 1 - i];
  return dst;
}

void *revmemcpyRay(void *dst, const void *src, size_t elem_size, size_t count) {
  if (elem_size == 1) {
    memcpy(dst, src, count);
    return dst;
  }
  uint8_t *d = (uint8_t *)dst;
  const uint8_t *s = (const uint8_t *)src;
  for (size_t i = 0; i < count; i++) revmemcpy(d + i * elem_size, s + i * elem_size, elem_size);
  return dst;
}

void memswp(void *data, size_t elem_size, size_t count) {
  if (elem_size <= 1) return;
  uint8_t *p = (uint8_t *)data;
  for (size_t i = 0; i < count; i++, p += elem_size) {
    // Swaps from both ends until the indexes meet, so the middle byte of an odd size stays put.
    // The size test above also keeps elem_size - 1 from wrapping at 0.
    for (size_t a = 0, b = elem_size - 1; a < b; a++, b--) {
      uint8_t t = p[a];
      p[a] = p[b];
      p[b] = t;
    }
  }
}

size_t revfread(void *dst, size_t elem_size, size_t count, FILE *fp) {
  size_t n = fread(dst, elem_size, count, fp);
  // After a short read the elements stay in stream order, so check the count before using the
  // data.
  if (elem_size > 1 && n == count) memswp(dst, elem_size, count);
  return n;
}

size_t revfwrite(const void *src, size_t elem_size, size_t count, FILE *fp) {
  if (elem_size == 1) return fwrite(src, 1, count, fp) == count ? count : 0;
  const uint8_t *s = (const uint8_t *)src;
  for (size_t i = 0; i < count; i++) {
    for (size_t j = elem_size; j-- > 0;) {
      if (fputc(s[i * elem_size + j], fp) == EOF) return 0;
    }
  }
  return count;
}

int FREAD_ODDINT_BIG(uint32_t *dst, int len, FILE *fp) {
  uint8_t b[4];
  *dst = 0;
  if (len < 1 || len > 4 || fread(b, 1, (size_t)len, fp) != (size_t)len) return GRIB_E_FAIL;
  for (int i = 0; i < len; i++) *dst = (*dst << 8) | b[i];
  return 0;
}

int FREAD_ODDINT_LIT(uint32_t *dst, int len, FILE *fp) {
  *dst = 0;
  if (len < 1 || len > 4 || fread(dst, 1, (size_t)len, fp) != (size_t)len) return GRIB_E_FAIL;
  return 0;
}

int FWRITE_ODDINT_BIG(uint32_t val, int len, FILE *fp) {
  if (len < 1 || len > 4) return GRIB_E_FAIL;
  // For val 0x010203 and len 3 the shifts are 16, 8 and 0; bits above len bytes are dropped.
  for (int i = len - 1; i >= 0; i--) {
    if (fputc((int)((val >> (8 * i)) & 0xFF), fp) == EOF) return GRIB_E_FAIL;
  }
  return 0;
}

int FWRITE_ODDINT_LIT(uint32_t val, int len, FILE *fp) {
  if (len < 1 || len > 4) return GRIB_E_FAIL;
  return fwrite(&val, 1, (size_t)len, fp) == (size_t)len ? 0 : -1;
}

int memBitRead(void *dst, size_t dst_len, const uint8_t *src, size_t num_bits, uint8_t *bit_count,
               size_t *bytes_used) {
  uint8_t *d = (uint8_t *)dst;
  if (num_bits == 0) {
    memset(dst, 0, dst_len);
    *bytes_used = 0;
    return 0;
  }
  size_t need = (num_bits - 1) / 8 + 1;
  if (need > dst_len) return 1;
  memset(dst, 0, dst_len);
  *bytes_used = 0;
  uint8_t b = *bit_count;
  if ((num_bits & 7) == 0 && b == 8) {
    revmemcpy(d, src, num_bits / 8);
    *bytes_used = num_bits / 8;
    return 0;
  }
  size_t used = 0;
  const uint8_t *s = src;
  // g is the bit count of the top, possibly partial, byte. Reading 12 bits from AB CD with b = 8
  // gives g = 4: the top byte becomes 0A, b drops to 4, and the loop joins B and C into BC, so the
  // value is 0xABC with one byte used and 4 bits left.
  uint8_t g = (uint8_t)(((num_bits - 1) & 7) + 1);
  size_t top = need - 1;
  if (b >= g) {
    d[top] = (uint8_t)((*s & BitRay[b]) >> (b - g));
    b = (uint8_t)(b - g);
  } else {
    d[top] = (uint8_t)((*s & BitRay[b]) << (g - b));
    s++;
    used++;
    d[top] |= (uint8_t)(*s >> (8 - (g - b)));
    b = (uint8_t)(8 - (g - b));
  }
  for (size_t k = top; k-- > 0;) {
    if (b == 0) {  // current byte finished: the next one is read whole
      s++;
      used++;
      b = 8;
    }
    if (b == 8) {
      d[k] = *s;
      s++;
      used++;
      continue;
    }
    uint8_t v = (uint8_t)((*s & BitRay[b]) << (8 - b));
    s++;
    used++;
    v |= (uint8_t)(*s >> b);
    d[k] = v;
  }
  // A byte read to its last bit is counted here, so the next call begins on a fresh one.
  if (b == 0) {
    used++;
    b = 8;
  }
  *bytes_used = used;
  *bit_count = b;
  return 0;
}

int memBitWrite(const void *src, size_t src_len, uint8_t *dst, size_t num_bits, uint8_t *free_bits,
                size_t *bytes_done) {
  const uint8_t *sp = (const uint8_t *)src;
  if (num_bits > src_len * 8) return 1;
  size_t done = 0;
  uint8_t f = *free_bits;
  uint8_t *p = dst;
  if (f == 8) *p = 0;
  for (size_t i = num_bits; i-- > 0;) {
    int bit = (sp[i / 8] >> (i % 8)) & 1;
    f--;
    if (bit) *p |= (uint8_t)(1u << f);
    if (f == 0) {
      p++;
      done++;
      f = 8;
      // Cleared only if bits remain, so the byte after a field that ends here is left alone.
      if (i) *p = 0;
    }
  }
  *free_bits = f;
  *bytes_done = done;
  return 0;
}

int fileBitRead(void *dst, size_t dst_len, uint16_t num_bits, FILE *fp, uint8_t *gbuf, int8_t *gbuf_loc) {
  uint8_t *d = (uint8_t *)dst;
  if (num_bits == 0) {
    memset(dst, 0, dst_len);
    return 0;
  }
  if ((size_t)((num_bits - 1) / 8 + 1) > dst_len) return 1;
  memset(dst, 0, dst_len);
  for (size_t i = num_bits; i-- > 0;) {
    if (*gbuf_loc <= 0) {
      int c = fgetc(fp);
      if (c == EOF) return GRIB_E_FAIL;
      *gbuf = (uint8_t)c;
      *gbuf_loc = 8;
    }
    (*gbuf_loc)--;
    if ((*gbuf >> *gbuf_loc) & 1) d[i / 8] |= (uint8_t)(1u << (i % 8));
  }
  return 0;
}

int fileBitWrite(const void *src, size_t src_len, uint16_t num_bits, FILE *fp, uint8_t *pbuf, int8_t *pbuf_loc) {
  const uint8_t *s = (const uint8_t *)src;
  if (num_bits > src_len * 8) return 1;
  for (size_t i = num_bits; i-- > 0;) {
    if (*pbuf_loc <= 0 || *pbuf_loc > 8) {
      *pbuf = 0;
      *pbuf_loc = 8;
    }
    (*pbuf_loc)--;
    if ((s[i / 8] >> (i % 8)) & 1) *pbuf |= (uint8_t)(1u << *pbuf_loc);
    // Only full bytes reach the stream. A part-filled one waits in *pbuf, so the last field needs
    // padding bits to push it out.
    if (*pbuf_loc == 0) {
      if (fputc(*pbuf, fp) == EOF) return 1;
      *pbuf = 0;
      *pbuf_loc = 8;
    }
  }
  return 0;
}
