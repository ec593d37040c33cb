// MD5 digests and the Blowfish string cipher over OpenSSL's low-level primitives.
// MD5_* and BF_encrypt are deprecated in OpenSSL 3 but still provided; this file keeps using them.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "base/md5.h"

#include <openssl/md5.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/rc.h"

int md5_str(unsigned char *out, const char *text) {
  MD5_CTX ctx;
  MD5_Init(&ctx);
  if (text) MD5_Update(&ctx, text, strlen(text));
  return MD5_Final(out, &ctx);
}

int md5_file(unsigned char *out, const char *path) {
  if (!out || !path) return RC_BAD_ARGUMENT;
  FILE *f = fopen(path, "rb");
  if (!f) return RC_FILE;
  MD5_CTX ctx;
  MD5_Init(&ctx);
  unsigned char block[1024];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) MD5_Update(&ctx, block, n);
  fclose(f);
  MD5_Final(out, &ctx);
  return 0;
}

// Enciphers the register in place: two big-endian words through one Blowfish block operation.
static void bf_register_step(unsigned char *reg, const BF_KEY *key) {
  BF_LONG d[2];
  d[0] = ((BF_LONG)reg[0] << 24) | ((BF_LONG)reg[1] << 16) | ((BF_LONG)reg[2] << 8) | reg[3];
  d[1] = ((BF_LONG)reg[4] << 24) | ((BF_LONG)reg[5] << 16) | ((BF_LONG)reg[6] << 8) | reg[7];
  BF_encrypt(d, key);
  for (int i = 0; i < 2; i++) {
    reg[4 * i] = (unsigned char)(d[i] >> 24);
    reg[4 * i + 1] = (unsigned char)(d[i] >> 16);
    reg[4 * i + 2] = (unsigned char)(d[i] >> 8);
    reg[4 * i + 3] = (unsigned char)d[i];
  }
}

void BF_str_encrypt(const unsigned char *in, unsigned char *out, long n, const BF_KEY *key,
                    unsigned char *reg, int *pos, int encrypt) {
  int p = *pos & 7;
  for (long i = 0; i < n; i++) {
    if (p == 0) bf_register_step(reg, key);
    unsigned k = reg[p];
    unsigned x = in[i];
    if (encrypt) {
      unsigned char c = (unsigned char)((k + x) % 255 + 1);
      out[i] = c;
      reg[p] = c;
    } else {
      // 509 = 254 + 255 keeps the sum positive where the cipher byte is below the register byte.
      out[i] = (unsigned char)((x + 509 - k) % 255);
      reg[p] = (unsigned char)x;
    }
    p = (p + 1) & 7;
  }
  *pos = p;
}

char *BF_strdup(const char *text, const BF_KEY *key, uint32_t value, int encrypt) {
  if (!text || !key) return NULL;
  size_t n = strlen(text);
  char *out = (char *)malloc(n + 1);
  if (!out) return NULL;
  unsigned char reg[8];
  for (int i = 0; i < 2; i++) {
    reg[4 * i] = (unsigned char)(value >> 24);
    reg[4 * i + 1] = (unsigned char)(value >> 16);
    reg[4 * i + 2] = (unsigned char)(value >> 8);
    reg[4 * i + 3] = (unsigned char)value;
  }
  int pos = 0;
  BF_str_encrypt((const unsigned char *)text, (unsigned char *)out, (long)n, key, reg, &pos, encrypt);
  out[n] = 0;
  return out;
}
