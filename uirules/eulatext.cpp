// Inflation of the built-in agreement texts.
#include "uirules/eulatext.h"

#include <stdlib.h>
#include <zlib.h>

// Unpacks a zlib stream into a buffer one byte larger than uncompress may fill, leaving room for
// the terminator; *out stays null on failure, so nothing needs freeing.
int EulaInflate(const unsigned char *data, int n, int m, char **out, int *length) {
  if (out) *out = nullptr;
  if (!data || n <= 0 || m <= 0 || !out) return -1;
  uLongf cap = (uLongf)m + 12;
  char *buf = (char *)malloc(cap + 1);
  if (!buf) return -9;
  int rc = uncompress((Bytef *)buf, &cap, data, (uLong)n);
  if (rc != Z_OK) {
    free(buf);
    return rc == Z_MEM_ERROR ? -9 : -17;
  }
  buf[cap] = 0;
  *out = buf;
  if (length) *length = (int)cap;
  return 0;
}
