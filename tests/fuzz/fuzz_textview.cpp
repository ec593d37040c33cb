// Fuzz target: bytes of a local text file prepared as the text viewer shows them, checked against
// a reference of the rules written out here (cut at a zero byte, carriage returns dropped, the
// high bytes blanked unless the whole text is well-formed UTF-8).
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/fuzz.h"
#include "uirules/textrules.h"

namespace {

// Well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates, nothing above
// U+10FFFF) made of characters: the 66 non-characters (U+FDD0 to U+FDEF, the last two of every
// plane) are refused as the viewer refuses them.
bool WellFormed(const unsigned char *s, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    size_t len;
    unsigned lo = 0x80, hi = 0xbf;
    if (c < 0x80) {
      i++;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    unsigned v = c & (0x7f >> len);
    for (size_t k = 1; k < len; k++) {
      if (k >= 2 && (s[i + k] < 0x80 || s[i + k] > 0xbf)) return false;
      v = (v << 6) | (s[i + k] & 0x3f);
    }
    if ((v >= 0xfdd0 && v <= 0xfdef) || (v & 0xfffe) == 0xfffe) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const unsigned char *end = (const unsigned char *)memchr(data, 0, size);
  size_t n = end ? (size_t)(end - data) : size;
  bool valid = WellFormed(data, n);
  std::string want;
  for (size_t i = 0; i < n; i++)
    if (data[i] != '\r') want += (!valid && data[i] >= 0x80) ? ' ' : (char)data[i];

  char *text = nullptr;
  size_t len = 12345;
  int utf8 = -1;
  int rc = TextViewPrepare((const char *)data, size, &text, &len, &utf8);
  NVFuzzCheck(rc == 0 && text, "bytes in memory always give a text");
  NVFuzzCheck(utf8 == (valid ? 1 : 0), "well-formed UTF-8 told apart from other bytes");
  NVFuzzCheck(len == want.size() && text[len] == 0, "the length is the text's, which is terminated");
  NVFuzzCheck(memcmp(text, want.data(), len) == 0, "the text follows the rules");
  free(text);
  return 0;
}

extern "C" void NVFuzzSeeds(void (*add)(const uint8_t *, size_t, void *), void *user) {
  const std::string seeds[] = {
      "Harbour notes\r\nBerth 5: depth 4 m\r\n",
      "54\xc2\xb0 10' N \xe2\x80\x94 fuel \xf0\x9f\x9a\xa2\n",
      "Latin-1: Stra\xdf" "e, 54\xb0N\n",
      std::string("before\0after\xff", 13),
      "\xed\xa0\x80 surrogate, \xc0\xaf overlong, \xf4\x90\x80\x80 too high\r",
      "non-characters: \xef\xbf\xbe \xef\xb7\x90 \xf4\x8f\xbf\xbf\n",
      "characters beside them: \xef\xbf\xbd \xef\xb7\xb0 \xf4\x8f\xbf\xbd\n",
  };
  for (const std::string &s : seeds) add((const uint8_t *)s.data(), s.size(), user);
}
