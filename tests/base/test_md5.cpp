// MD5 digests against `openssl dgst -md5`; the string cipher against Blowfish known answers and
// a model built on `openssl enc -bf-ecb`.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "base/md5.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// The length is passed in because digests and cipher blocks may contain zero bytes.
std::string Hex(const unsigned char *p, size_t n) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Digits are read in pairs, and an odd last digit is ignored.
std::vector<unsigned char> Unhex(const std::string &h) {
  std::vector<unsigned char> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back((unsigned char)strtoul(h.substr(i, 2).c_str(), nullptr, 16));
  return v;
}

// The digest openssl prints for a file ("MD5(path)= hex").
std::string OpensslMd5(const std::string &path) {
  std::string out;
  // The -r form puts the digest first, so the first 32 characters are enough. A failed command
  // gives an empty string, which callers notice by its size.
  if (nvtest::RunCommand("openssl dgst -md5 -r " + nvtest::ShellQuote(path), &out) != 0) return "";
  return out.substr(0, 32);
}

// One Blowfish block through the openssl command line (legacy provider), key of 16 bytes.
std::string OpensslBfBlock(const std::string &key_hex, const std::string &block_hex, const std::string &dir) {
  std::string in = dir + "/block.in";
  std::vector<unsigned char> b = Unhex(block_hex);
  nvtest::WriteFile(in, std::string(b.begin(), b.end()));
  // Without -nopad openssl would add a whole padding block to the 8 bytes. Blowfish lives in the
  // legacy provider of OpenSSL 3, and naming that one means the default provider has to be named
  // too.
  std::string cmd = "openssl enc -bf-ecb -nopad -K " + key_hex + " -in " + nvtest::ShellQuote(in) + " -out " +
                    nvtest::ShellQuote(dir + "/block.out") + " -provider legacy -provider default 2>/dev/null";
  if (nvtest::RunCommand(cmd) != 0) return "";
  std::string out;
  nvtest::ReadFile(dir + "/block.out", &out);
  return Hex((const unsigned char *)out.data(), out.size());
}

TEST(Md5, TextsAndFilesAgreeWithOpenssl) {
  nvtest::TempDir dir;
  std::string big;
  for (int i = 0; i < 5000; i++) big += (char)(i * 7 + 3);
  std::vector<std::string> texts = {"", "a", "abc", "message digest", "Grüße aus Kiel ⚓",
                                    std::string(1024, 'x'), std::string(1023, 'y'), std::string(2049, 'z'),
                                    big.substr(1)};
  for (size_t i = 0; i < texts.size(); i++) {
    std::string path = dir.file("t" + std::to_string(i));
    ASSERT_TRUE(nvtest::WriteFile(path, texts[i]));
    std::string want = OpensslMd5(path);
    ASSERT_EQ(want.size(), 32u);
    unsigned char d[16];
    // md5_str stops at the first zero byte, so a text containing one, such as the last, is checked
    // as a file alone.
    if (texts[i].find('\0') == std::string::npos) {
      // Success is 1 here but 0 for md5_file below.
      EXPECT_EQ(md5_str(d, texts[i].c_str()), 1);
      EXPECT_EQ(Hex(d, 16), want) << "text " << i;
    }
    EXPECT_EQ(md5_file(d, path.c_str()), 0);
    EXPECT_EQ(Hex(d, 16), want) << "file " << i;
  }
  // Binary file with zero bytes.
  std::string bin(3000, '\0');
  for (size_t i = 0; i < bin.size(); i += 3) bin[i] = (char)i;
  std::string path = dir.file("bin");
  nvtest::WriteFile(path, bin);
  unsigned char d[16];
  EXPECT_EQ(md5_file(d, path.c_str()), 0);
  EXPECT_EQ(Hex(d, 16), OpensslMd5(path));
}

TEST(Md5, NullTextIsEmptyAndMissingFileFails) {
  unsigned char a[16], b[16];
  md5_str(a, nullptr);
  md5_str(b, "");
  EXPECT_EQ(Hex(a, 16), Hex(b, 16));
  EXPECT_EQ(Hex(a, 16), "d41d8cd98f00b204e9800998ecf8427e");  // RFC 1321
  // These 80 characters exceed MD5's block of 64 bytes, so the digest needs more than one block.
  md5_str(a, "12345678901234567890123456789012345678901234567890123456789012345678901234567890");
  EXPECT_EQ(Hex(a, 16), "57edf4a22be3c955ac49da2e2107b67a");  // RFC 1321
  EXPECT_EQ(md5_file(a, "/nonexistent/file"), -18);
}

// First cipher block with published Blowfish vectors: the register starts as value,value, so its
// first keystream block is BF(key, value||value); with zero input each output byte is k % 255 + 1.
TEST(BfCipher, KnownAnswerFirstBlock) {
  struct Case {
    const char *key;
    uint32_t value;
    const char *cipher;
  } cases[] = {
      {"0000000000000000", 0x00000000u, "4ef997456198dd78"},
      {"ffffffffffffffff", 0xffffffffu, "51866fd5b85ecb8a"},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> k = Unhex(c.key);
    BF_KEY ks;
    BF_set_key(&ks, (int)k.size(), k.data());
    unsigned char reg[8];
    // The value fills the register twice, high byte first: 0x5eed1234 gives 5e ed 12 34 5e ed 12
    // 34.
    for (int i = 0; i < 8; i++) reg[i] = (unsigned char)(c.value >> (8 * (3 - (i & 3))));
    unsigned char in[8] = {0}, out[8];
    int pos = 0;
    BF_str_encrypt(in, out, 8, &ks, reg, &pos, 1);
    // The position counts within the 8-byte block and is back at 0 after a full one.
    EXPECT_EQ(pos, 0);
    std::vector<unsigned char> ks_bytes = Unhex(c.cipher);
    // With zero input the keystream byte 0x4e, 78, comes out as 79, and 0xff would come out as 1.
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], ks_bytes[i] % 255 + 1) << c.key << " byte " << i;
    // The register now holds the cipher text (feedback).
    EXPECT_EQ(Hex(reg, 8), Hex(out, 8));
  }
}

// A whole text against a model of the mode whose block function is openssl's Blowfish.
TEST(BfCipher, AgreesWithOpensslBlockModel) {
  nvtest::TempDir dir;
  // This checks the helper itself first. Blowfish repeats a short key, so 16 zero bytes act like
  // the 8 of the published vector.
  ASSERT_EQ(OpensslBfBlock("00000000000000000000000000000000", "0000000000000000", dir.path()), "4ef997456198dd78");
  const std::string key_hex = "0123456789abcdeff0e1d2c3b4a59687";
  std::vector<unsigned char> key = Unhex(key_hex);
  BF_KEY ks;
  BF_set_key(&ks, 16, key.data());
  const uint32_t value = 0x5eed1234u;
  // The literal is split after \xb0 because a hex escape would otherwise take in the digits 22
  // that follow.
  const std::string plain = "Kiel Holtenau \xc3\xbc 54\xc2\xb0" "22' N, fairway";  // 29 bytes

  std::vector<unsigned char> reg(8);
  for (int i = 0; i < 8; i++) reg[i] = (unsigned char)(value >> (8 * (3 - (i & 3))));
  std::string want;
  // Each pass encrypts the register into 8 keystream bytes, then puts the cipher bytes back into
  // it for the next pass. The last pass handles three bytes, as there is no padding.
  for (size_t off = 0; off < plain.size(); off += 8) {
    std::vector<unsigned char> k = Unhex(OpensslBfBlock(key_hex, Hex(reg.data(), 8), dir.path()));
    ASSERT_EQ(k.size(), 8u);
    reg = k;
    for (size_t i = 0; i < 8 && off + i < plain.size(); i++) {
      // With keystream 240 and 'K', 75, the sum 315 leaves 60 modulo 255 and gives 61. Adding 1
      // keeps zero out of the cipher text, so it can be held as a C string.
      unsigned char c = (unsigned char)((k[i] + (unsigned char)plain[off + i]) % 255 + 1);
      want += (char)c;
      reg[i] = c;
    }
  }
  // The last argument selects the direction, 1 to encrypt and 0 to decrypt. The value must be the
  // same both times, and the caller frees each result.
  char *enc = BF_strdup(plain.c_str(), &ks, value, 1);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(Hex((const unsigned char *)enc, strlen(enc)), Hex((const unsigned char *)want.data(), want.size()));
  char *dec = BF_strdup(enc, &ks, value, 0);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(std::string(dec), plain);
  free(enc);
  free(dec);
}

TEST(BfCipher, RoundTripLengthFeedbackAndEdges) {
  const unsigned char key[] = "nautiva-test-key";
  BF_KEY ks;
  BF_set_key(&ks, 16, key);

  // Empty text gives an allocated empty string in both directions, unlike null text or a null key,
  // which give null.
  for (int flag = 0; flag < 2; flag++) {
    char *e = BF_strdup("", &ks, 7, flag);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "");
    free(e);
  }
  EXPECT_EQ(BF_strdup(nullptr, &ks, 7, 1), nullptr);
  EXPECT_EQ(BF_strdup("x", nullptr, 7, 1), nullptr);

  // Every plain byte 1..254 survives; output never holds a zero byte and keeps the length.
  std::string all;
  // Byte 255 is left out because modulo 255 it would encrypt like 0 and could not be told apart.
  for (int c = 1; c <= 254; c++) all += (char)c;
  for (uint32_t v : {0u, 1u, 0xdeadbeefu, 0xffffffffu}) {
    char *e = BF_strdup(all.c_str(), &ks, v, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(strlen(e), all.size());
    char *d = BF_strdup(e, &ks, v, 0);
    EXPECT_EQ(std::string(d), all);
    // A value differing in one bit starts from another register, so the text must not come back.
    char *wrong = BF_strdup(e, &ks, v ^ 1, 0);
    EXPECT_NE(std::string(wrong), all);
    free(e);
    free(d);
    free(wrong);
  }

  char *e20 = BF_strdup("twenty bytes of text", &ks, 42, 1);
  EXPECT_EQ(strlen(e20), 20u);
  free(e20);

  // Texts that begin alike agree up to the first difference and differ from there on.
  const char *a = "waypoint-ALPHA-0001-north";
  const char *b = "waypoint-ALPHB-0001-north";
  char *ea = BF_strdup(a, &ks, 99, 1);
  char *eb = BF_strdup(b, &ks, 99, 1);
  // The texts differ first at index 13, so the 13 bytes before it must agree.
  EXPECT_EQ(memcmp(ea, eb, 13), 0);
  int after = 0;
  for (int i = 13; i < (int)strlen(a); i++) after += ea[i] != eb[i];
  // Of the 12 bytes from index 13 on, 14 and 15 still share keystream and text and so agree. From
  // 16 on the changed feedback takes effect, leaving 10 bytes that can differ; requiring 9 allows
  // for one chance match.
  EXPECT_GT(after, 8);
  EXPECT_NE(ea[13], eb[13]);
  free(ea);
  free(eb);

  // A stream continued across calls equals one call.
  unsigned char reg1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, reg2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char one[25], two[25];
  int p1 = 0, p2 = 0;
  BF_str_encrypt((const unsigned char *)a, one, 25, &ks, reg1, &p1, 1);
  BF_str_encrypt((const unsigned char *)a, two, 11, &ks, reg2, &p2, 1);
  // Register and position carry the stream from call to call: 11 bytes leave position 3, and 14
  // more make 17, which is 1 modulo 8, the same as for 25 bytes at once.
  EXPECT_EQ(p2, 3);
  BF_str_encrypt((const unsigned char *)a + 11, two + 11, 14, &ks, reg2, &p2, 1);
  EXPECT_EQ(p1, 1);
  EXPECT_EQ(p2, 1);
  EXPECT_EQ(memcmp(one, two, 25), 0);
}

}  // namespace
