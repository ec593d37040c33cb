// String hashes, UTF-8 and Latin-1 text, XML/URL escaping, ROT13, cleared allocation, memory figures.
#include "base/hash.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/log.h"
#include "base/rc.h"

// ---- Hashes

static inline uint32_t auxGet16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

// Whole 4-byte groups go through the loop first, then the switch takes the 1 to 3 bytes left over:
// n = 11 gives 2 groups and rem = 3. Bytes are combined low byte first by auxGet16, so the result
// does not depend on the machine's byte order or on the alignment of the data. All sums wrap
// modulo 2^32.
uint32_t sf_hash(const void *bytes, int n, uint32_t seed) {
  if (!bytes || n <= 0) return seed;
  const uint8_t *data = (const uint8_t *)bytes;
  uint32_t hash = seed, tmp;
  int rem = n & 3;
  for (int blocks = n >> 2; blocks > 0; blocks--) {
    hash += auxGet16(data);
    tmp = (auxGet16(data + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    data += 4;
    hash += hash >> 11;
  }
  switch (rem) {
    case 3:
      hash += auxGet16(data);
      hash ^= hash << 16;
      hash ^= (uint32_t)data[2] << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += auxGet16(data);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      // A lone byte is added as it is. With seed 0 and the byte 0x61 (97), the XOR with 97 << 10
      // gives 99425, and adding half of that gives 149137 before the closing steps.
      hash += (uint32_t)data[0];
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default:
      break;
  }
  // These closing steps run for each length, so even the last bytes read spread over the whole
  // word. Because of them, hashing a text in two calls, with the first result as the second seed,
  // does not give the hash of the joined text.
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

uint32_t misc_hash(const void *bytes, int n, uint32_t seed) { return sf_hash(bytes, n, seed); }

uint32_t misc_hash_str(const char *text) {
  if (!text) return 0;
  return sf_hash(text, (int)strlen(text), 0);
}

// The result of one call can be passed as seed to hash further data as if both pieces were one
// run. The exception is an intermediate result of 0, which is taken as "no seed" and restarts from
// the default.
uint32_t fnv_hash(const void *bytes, int n, uint32_t seed) {
  uint32_t hash = seed ? seed : 0x811C9DC5u;
  if (!bytes || n <= 0) return hash;
  const uint8_t *p = (const uint8_t *)bytes;
  for (int i = 0; i < n; i++) {
    hash *= 16777619u;
    hash ^= p[i];
  }
  return hash;
}

// ---- Text encodings

int misc_utf8_validate(const char *text, int n, int *count) {
  if (!text) return RC_BAD_ARGUMENT;
  // Smallest value that may use a sequence of each length, indexed by len. The bytes C0 80 decode
  // to 0, which is below kMin[2] = 0x80, so this over-long form is refused.
  static const uint32_t kMin[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  const uint8_t *p = (const uint8_t *)text;
  // The position is 64 bits wide so that i + len cannot overflow when a counted text is close to
  // the largest int.
  int64_t i = 0;
  int chars = 0;
  for (;;) {
    if (n >= 0 && i >= n) break;
    uint8_t c = p[i];
    if (c == 0) break;
    int len;
    if (c < 0x80) len = 1;
    else if (c < 0xC0) return RC_MALFORMED;
    else if (c < 0xE0) len = 2;
    else if (c < 0xF0) len = 3;
    else if (c < 0xF8) len = 4;
    else if (c < 0xFC) len = 5;
    else if (c < 0xFE) len = 6;
    else return RC_MALFORMED;
    // Single bytes need no further test. Lengths 5 and 6 are recognised here only to be decoded
    // and then refused by the 0x10FFFF limit.
    if (len > 1) {
      if (n >= 0 && i + len > n) return RC_MALFORMED;
      // Keeps the payload bits of the lead byte. For E2 82 AC, len is 3, the mask is 0x0F and v
      // starts at 2; the two following bytes make it 0x82 and then 0x20AC.
      uint32_t v = c & (0x7F >> len);
      for (int k = 1; k < len; k++) {
        uint8_t b = p[i + k];  // a terminator fails here, so nothing past it is read
        if ((b & 0xC0) != 0x80) return RC_MALFORMED;
        v = (v << 6) | (b & 0x3F);
      }
      if (v < kMin[len] || v > 0x10FFFF) return RC_MALFORMED;
      if (v >= 0xD800 && v <= 0xDFFF) return RC_MALFORMED;
      if (v >= 0xFDD0 && v <= 0xFDEF) return RC_MALFORMED;
      // Masking with 0xFFFE ignores the plane and the lowest bit, so U+FFFE, U+FFFF, U+1FFFE and
      // U+1FFFF are all caught by one test.
      if ((v & 0xFFFE) == 0xFFFE) return RC_MALFORMED;
    }
    if (chars >= 0x1FFFFFFE) return RC_MALFORMED;
    chars++;
    i += len;
  }
  if (count) *count = chars;
  return 0;
}

int misc_latin1_to_utf8(const char *text, char *buffer, int size) {
  if (!text || !buffer || size < 1) return RC_BAD_ARGUMENT;
  const uint8_t *p = (const uint8_t *)text;
  int pos = 0;
  int rc = 0;
  for (; *p; p++) {
    int need = *p < 0x80 ? 1 : 2;
    // The test comes before anything is stored, so a two-byte character is never split. An ASCII
    // character at pos 0 needs size 3 or more.
    if (pos + need + 2 > size) {
      rc = RC_BAD_ARGUMENT;
      break;
    }
    if (*p < 0x80) {
      buffer[pos++] = (char)*p;
    } else if (*p < 0xC0) {
      // Latin-1 codes equal the Unicode values, so two fixed lead bytes cover the upper half: 0xA9
      // becomes C2 A9 here, and 0xE9 becomes C3 A9 in the next branch.
      buffer[pos++] = (char)0xC2;
      buffer[pos++] = (char)*p;
    } else {
      buffer[pos++] = (char)0xC3;
      buffer[pos++] = (char)(*p - 0x40);
    }
  }
  buffer[pos] = 0;
  return rc;
}

// The replacement of one byte under the escaping flags, or null when it stays.
static const char *auxXmlReplacement(char c, int flags) {
  // Tested ahead of the other replacements and independent of bit 0. CR and LF are replaced one by
  // one, so a CR LF pair yields two breaks.
  if ((flags & 2) && (c == '\r' || c == '\n')) return "<br>";
  if (c == '<') return "&lt;";
  if (c == '>') return "&gt;";
  if (!(flags & 1)) {
    if (c == '&') return "&amp;";
    if (c == '"') return "&quot;";
  }
  return nullptr;
}

char *misc_xmlencode(const char *text, char *buffer, int size, int flags) {
  if (!text) return nullptr;
  if (buffer) {
    if (size < 1) return nullptr;
    int pos = 0;
    for (const char *p = text; *p; p++) {
      // The longest replacement is the 6 bytes of &quot;. With size 16 the last character can
      // begin at 7 and end before 13, which leaves room for the terminator. A size of 8 or less
      // gives an empty text.
      if (pos >= size - 8) break;
      const char *r = auxXmlReplacement(*p, flags);
      if (r) {
        size_t l = strlen(r);
        memcpy(buffer + pos, r, l);
        pos += (int)l;
      } else {
        buffer[pos++] = *p;
      }
    }
    buffer[pos] = 0;
    return buffer;
  }
  // The heap form makes two passes, one to measure and one to write. Both must use the same flags
  // and the same replacement function, or the block would not match what is written.
  size_t len = 0;
  bool changed = false;
  for (const char *p = text; *p; p++) {
    const char *r = auxXmlReplacement(*p, flags);
    if (r) {
      len += strlen(r);
      changed = true;
    } else {
      len++;
    }
  }
  // Nothing to replace: a plain copy is returned, still a heap block that the caller frees like
  // the other result.
  if (!changed) return strdup(text);
  char *out = (char *)malloc(len + 1);
  if (!out) return nullptr;
  char *o = out;
  for (const char *p = text; *p; p++) {
    const char *r = auxXmlReplacement(*p, flags);
    if (r) {
      size_t l = strlen(r);
      memcpy(o, r, l);
      o += l;
    } else {
      *o++ = *p;
    }
  }
  *o = 0;
  return out;
}

char *misc_urlencode(const char *text, int flags) {
  if (!text) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  size_t len = strlen(text);
  // Worst case is three output bytes for each input byte, plus the terminator, so the loop needs
  // no bounds test.
  char *out = (char *)malloc(3 * len + 1);
  if (!out) return nullptr;
  char *o = out;
  // Bytes are read unsigned so that values from 0x80 up index kHex correctly: 0xE9 is written as
  // %E9.
  for (const uint8_t *p = (const uint8_t *)text; *p; p++) {
    uint8_t c = *p;
    if (c == ' ') {
      *o++ = '+';
    } else if (!(flags & 1) && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '~')) {
      *o++ = (char)c;
    } else {
      *o++ = '%';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 15];
    }
  }
  *o = 0;
  return out;
}

static int auxHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char *misc_urldecode(const char *text) {
  if (!text) return nullptr;
  char *out = (char *)malloc(strlen(text) + 1);
  if (!out) return nullptr;
  char *o = out;
  for (const char *p = text; *p; p++) {
    // The tests run left to right and stop at a terminator, so a '%' at the end of the text never
    // causes a read behind it. The output cannot outgrow the input, since three bytes shrink to
    // one.
    if (*p == '%' && p[1] && p[2]) {
      int hi = auxHexValue(p[1]), lo = auxHexValue(p[2]);
      if (hi >= 0 && lo >= 0) {
        *o++ = (char)(hi * 16 + lo);
        p += 2;
        continue;
      }
    }
    *o++ = *p;
  }
  *o = 0;
  return out;
}

char *misc_rot13(char *text) {
  if (!text) return nullptr;
  for (char *p = text; *p; p++) {
    // 'n' is 13 places after 'a'; 13 + 13 = 26, and the remainder 0 gives 'a'. Applying the
    // function twice therefore restores the text.
    if (*p >= 'a' && *p <= 'z') *p = (char)('a' + (*p - 'a' + 13) % 26);
    else if (*p >= 'A' && *p <= 'Z') *p = (char)('A' + (*p - 'A' + 13) % 26);
  }
  return text;
}

// ---- Memory

void *zmalloc(size_t size) { return calloc(1, size ? size : 1); }

// The first two numbers of statm are the total and the resident size, counted in pages, hence the
// multiplication by the page size. On failure neither output is written.
int misc_getmem(uint32_t *resident, uint32_t *virt) {
  FILE *f = fopen("/proc/self/statm", "r");
  if (!f) return errno ? errno : EIO;
  unsigned long long size = 0, res = 0;
  int got = fscanf(f, "%llu %llu", &size, &res);
  fclose(f);
  if (got != 2) return EIO;
  unsigned long long page = (unsigned long long)sysconf(_SC_PAGESIZE);
  if (resident) *resident = (uint32_t)(res * page);
  if (virt) *virt = (uint32_t)(size * page);
  return 0;
}

int misc_getsysmem(uint32_t *free_bytes, uint32_t *used_bytes) {
  FILE *f = fopen("/proc/meminfo", "r");
  if (!f) return errno ? errno : EIO;
  unsigned long long mfree = 0, active = 0, inactive = 0, unevictable = 0;
  int seen = 0;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    char key[64];
    unsigned long long kb;
    // Splits a line such as "MemFree:  1234 kB" at the colon. Lines without a name and number are
    // skipped.
    if (sscanf(line, "%63[^:]: %llu", key, &kb) != 2) continue;
    // Each required figure sets its own bit, so seen reaches 7 only when all three were found. The
    // names are compared whole, which keeps "Active(anon)" from being taken for "Active".
    // Unevictable sets no bit: without it the figure counts as 0.
    if (!strcmp(key, "MemFree")) mfree = kb, seen |= 1;
    else if (!strcmp(key, "Active")) active = kb, seen |= 2;
    else if (!strcmp(key, "Inactive")) inactive = kb, seen |= 4;
    else if (!strcmp(key, "Unevictable")) unevictable = kb;
  }
  fclose(f);
  if (seen != 7) return EIO;
  if (free_bytes) *free_bytes = (uint32_t)(mfree * 1024ull);
  if (used_bytes) *used_bytes = (uint32_t)((active + inactive + unevictable) * 1024ull);
  return 0;
}

void misc_printmem(void) {
  if (__rc_log_mask == 0) return;
  // The figures start at 0 because the results of the two calls are not tested: a figure that
  // cannot be read is logged as 0.
  uint32_t res = 0, virt = 0, mfree = 0, used = 0;
  misc_getmem(&res, &virt);
  misc_getsysmem(&mfree, &used);
  rc_log_output(RC_LOG_DEBUG, "Process resident %d Mb (virtual %d Mb). System free %d Mb, used %d Mb\n",
                (int)(res >> 20), (int)(virt >> 20), (int)(mfree >> 20), (int)(used >> 20));
}
