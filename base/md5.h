// MD5 digests of texts and files, and the Blowfish string cipher whose output is again a text.
#ifndef NAUTIVA_BASE_MD5_H
#define NAUTIVA_BASE_MD5_H

#include <openssl/blowfish.h>
#include <stdint.h>

// MD5 digest of the text's bytes (without its terminator) into out[16]; a null text is
// digested as empty. Returns the library's result of finishing the digest (1).
int md5_str(unsigned char *out, const char *text);

// MD5 digest of the file's contents into out[16]. 0; RC_BAD_ARGUMENT for a null argument; RC_FILE when the file
// cannot be opened. A read error ends the input early (the digest covers what was read).
int md5_file(unsigned char *out, const char *path);

// Enciphers (encrypt != 0) or deciphers (encrypt == 0) a text into a new heap text of the same
// length (caller frees). The feedback register starts as the value's four bytes, big-endian,
// written twice; deciphering needs the same key schedule and value. Enciphered texts never hold a
// zero byte. Returns a copy of "" for an empty text; null for a null text or key schedule, or
// when memory runs out.
char *BF_strdup(const char *text, const BF_KEY *key, uint32_t value, int encrypt);

// One stretch of the cipher stream over n bytes of in into out (may be the same buffer):
// enciphers the 8-byte register with Blowfish whenever *pos is 0, combines each byte with the
// register byte at *pos (addition modulo 255) and feeds the cipher text back. reg and *pos are
// updated so that a stream can go on across calls. Cannot fail.
void BF_str_encrypt(const unsigned char *in, unsigned char *out, long n, const BF_KEY *key,
                    unsigned char *reg, int *pos, int encrypt);

#endif
