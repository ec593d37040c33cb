// Hashes, UTF-8 validation, Latin-1 conversion, XML and URL escaping and ROT13 against fixed
// values and Python's own codecs; cleared allocation and the memory figures.
#include "base/hash.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/testutil.h"

namespace {

// The loop variable is unsigned char, so a byte such as 0xE9 gives the index 14 and not a negative
// one. Lower-case digits match Python's bytes.hex(), against which the results are compared. Zero
// bytes inside a std::string are kept.
std::string Hex(const std::string &s) {
  static const char *d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// Runs a Python script on input with the Debian interpreter; returns its output lines.
std::vector<std::string> RunPython(const std::string &script, const std::string &input) {
  nvtest::TempDir dir;
  nvtest::WriteFile(dir.file("s.py"), script);
  nvtest::WriteFile(dir.file("in.txt"), input);
  std::string out;
  // Input goes through a file and shell redirection rather than the command line, so its size and
  // its characters do not matter to the shell.
  int rc = nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(dir.file("s.py")) + " < " +
                                  nvtest::ShellQuote(dir.file("in.txt")),
                              &out);
  // Not fatal: the lines read so far are still returned, and callers compare their number before
  // they use an index.
  EXPECT_EQ(rc, 0) << out;
  std::vector<std::string> lines;
  std::istringstream is(out);
  std::string l;
  while (std::getline(is, l)) lines.push_back(l);
  return lines;
}

// Gives 0 to maxlen bytes, the empty string included. With allow_zero false a zero byte becomes
// 'z', for functions that take a terminated string and would stop there.
std::string RandomBytes(std::mt19937 &rng, int maxlen, bool allow_zero) {
  std::string s;
  int n = (int)(rng() % (maxlen + 1));
  for (int i = 0; i < n; i++) {
    char c = (char)(rng() & 0xFF);
    if (!allow_zero && c == 0) c = 'z';
    s += c;
  }
  return s;
}

// Mostly well-formed UTF-8 with errors sprinkled in: code points from every range, some cut.
std::string RandomUtf8ish(std::mt19937 &rng) {
  std::string s;
  int n = (int)(rng() % 12);
  for (int i = 0; i < n; i++) {
    // Weights by tenths: three for ASCII, two for two-byte characters, two for three-byte ones,
    // one near the non-characters, two for four-byte ones.
    uint32_t r = rng() % 10;
    uint32_t cp;
    if (r < 3) cp = 0x20 + rng() % 0x60;
    else if (r < 5) cp = 0x80 + rng() % 0x780;
    else if (r < 7) cp = 0x800 + rng() % 0xF800;   // includes surrogates and FDD0..FFFF
    else if (r < 8) cp = 0xFDC8 + rng() % 0x40;     // around the non-characters
    else cp = 0x10000 + rng() % 0x100100;           // a little above U+10FFFF too
    // Encodes by hand without refusing anything, so surrogates and values above U+10FFFF come out
    // as the malformed bytes a validator must reject. For U+20AC the three-byte branch gives E2 82
    // AC.
    std::string e;
    if (cp < 0x80) e += (char)cp;
    else if (cp < 0x800) e += (char)(0xC0 | (cp >> 6)), e += (char)(0x80 | (cp & 0x3F));
    else if (cp < 0x10000)
      e += (char)(0xE0 | (cp >> 12)), e += (char)(0x80 | ((cp >> 6) & 0x3F)), e += (char)(0x80 | (cp & 0x3F));
    else
      e += (char)(0xF0 | (cp >> 18)), e += (char)(0x80 | ((cp >> 12) & 0x3F)), e += (char)(0x80 | ((cp >> 6) & 0x3F)),
          e += (char)(0x80 | (cp & 0x3F));
    // For a one-byte character the cut leaves nothing, so the text merely gets shorter. The two
    // steps after this one replace the whole character.
    if (rng() % 25 == 0) e = e.substr(0, e.size() - 1);         // cut sequence
    if (rng() % 25 == 0) e = std::string(1, (char)(0x80 + rng() % 0x80));  // stray byte
    if (rng() % 40 == 0) e = "\xC0\xAF";                          // over-long
    s += e;
  }
  return s;
}

TEST(Hash, KnownValues) {
  const unsigned char zero = 0;
  EXPECT_EQ(misc_hash_str(""), 0u);
  EXPECT_EQ(misc_hash_str(nullptr), 0u);
  // With no bytes to read, because the length is 0 or negative or the pointer is null, sf_hash
  // returns the seed itself.
  EXPECT_EQ(sf_hash("abc", 0, 7), 7u);
  EXPECT_EQ(sf_hash("abc", -3, 7), 7u);
  EXPECT_EQ(sf_hash(nullptr, 5, 9), 9u);
  // The byte is mixed in after the multiplication, so a zero byte shows the bare product. For "a"
  // the same product is combined with 0x61: 1F xor 61 is 7E, the last byte expected two lines
  // below.
  EXPECT_EQ(fnv_hash(&zero, 1, 0), 0x050C5D1Fu);
  EXPECT_EQ(fnv_hash("", 0, 0), 0x811C9DC5u);
  EXPECT_EQ(fnv_hash("a", 1, 0), 0x050C5D7Eu);        // published FNV-1 test vectors
  EXPECT_EQ(fnv_hash("foobar", 6, 0), 0x31F0B262u);
  // A seed other than 0 replaces FNV's starting value, and an empty input returns it. Seed 0
  // selects 0x811C9DC5, as in the empty case above.
  EXPECT_EQ(fnv_hash("x", 0, 1234), 1234u);
  EXPECT_EQ(misc_hash("chart", 5, 11), sf_hash("chart", 5, 11));
  EXPECT_EQ(misc_hash_str("US5MA1SK"), sf_hash("US5MA1SK", 8, 0));
}

// An independent SuperFastHash from the published algorithm (seed in place of the length,
// unsigned tail bytes) and FNV-1 in Python; all tail lengths, high bytes and seeds.
TEST(Hash, AgreesWithPythonModel) {
  static const char *script = R"PY(
import sys
M = 0xFFFFFFFF
def g16(d, i): return d[i] | (d[i+1] << 8)
def sfh(d, seed):
    n = len(d)
    if n <= 0: return seed
    h = seed; i = 0
    for _ in range(n >> 2):
        h = (h + g16(d, i)) & M
        t = ((g16(d, i+2) << 11) ^ h) & M
        h = ((h << 16) & M) ^ t
        i += 4
        h = (h + (h >> 11)) & M
    r = n & 3
    if r == 3:
        h = (h + g16(d, i)) & M; h ^= (h << 16) & M; h ^= (d[i+2] << 18) & M; h = (h + (h >> 11)) & M
    elif r == 2:
        h = (h + g16(d, i)) & M; h ^= (h << 11) & M; h = (h + (h >> 17)) & M
    elif r == 1:
        h = (h + d[i]) & M; h ^= (h << 10) & M; h = (h + (h >> 1)) & M
    h ^= (h << 3) & M; h = (h + (h >> 5)) & M; h ^= (h << 4) & M
    h = (h + (h >> 17)) & M; h ^= (h << 25) & M; h = (h + (h >> 6)) & M
    return h
def fnv(d, seed):
    h = seed if seed else 0x811C9DC5
    for b in d: h = ((h * 16777619) & M) ^ b
    return h
for line in sys.stdin:
    hx, seed = line.split()
    d = bytes.fromhex(hx.strip('"')); s = int(seed)
    print(sfh(d, s), fnv(d, s))
)PY";
  std::mt19937 rng(1234);
  std::vector<std::string> inputs;
  std::vector<uint32_t> seeds;
  std::string in;
  for (int i = 0; i < 300; i++) {
    // Up to 37 random bytes, so all four remainders of the length modulo 4 occur, and with them
    // each tail branch of the model.
    inputs.push_back(RandomBytes(rng, 37, true));
    // Every fifth seed is 0, the value that makes fnv_hash use its built-in start.
    seeds.push_back(i % 5 == 0 ? 0 : (uint32_t)rng());
    in += "\"" + Hex(inputs.back()) + "\" " + std::to_string(seeds.back()) + "\n";
  }
  std::vector<std::string> lines = RunPython(script, in);
  // Fatal, because the loop below uses lines by input index. The quotes round each hex text keep
  // an empty input as a word of its own when the script splits the line.
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    std::ostringstream want;
    want << sf_hash(inputs[i].data(), (int)inputs[i].size(), seeds[i]) << " "
         << fnv_hash(inputs[i].data(), (int)inputs[i].size(), seeds[i]);
    EXPECT_EQ(lines[i], want.str()) << "input " << Hex(inputs[i]) << " seed " << seeds[i];
  }
}

TEST(Utf8, ValidateTable) {
  // The return code is 0 for valid text and -17 for malformed text; count is in characters, not
  // bytes. The first case has 1 + 2 + 3 + 4 bytes and counts 4.
  struct Case {
    const char *bytes;
    int n;  // -1: to the terminator
    int rc;
    int count;
  } cases[] = {
      {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", -1, 0, 4},
      {"", -1, 0, 0},
      {"\xC0\x80", -1, -17, 0},          // over-long NUL
      {"\xE0\x80\xAF", -1, -17, 0},      // over-long '/'
      {"\xED\xA0\x80", -1, -17, 0},      // surrogate
      {"\xEF\xB7\x90", -1, -17, 0},      // U+FDD0
      {"\xEF\xB7\xAF", -1, -17, 0},      // U+FDEF
      {"\xEF\xB7\xB0", -1, 0, 1},        // U+FDF0 is fine
      {"\xEF\xBF\xBE", -1, -17, 0},      // U+FFFE
      {"\xF0\x9F\xBF\xBF", -1, -17, 0},  // U+1FFFF
      {"\xF4\x8F\xBF\xBD", -1, 0, 1},    // U+10FFFD
      {"\xF4\x90\x80\x80", -1, -17, 0},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", -1, -17, 0},
      {"\xFC\x84\x80\x80\x80\x80", -1, -17, 0},
      {"\xFE", -1, -17, 0},
      {"\x80", -1, -17, 0},
      {"\xE2\x82", -1, -17, 0},          // ends inside the sequence
      {"\xE2\x82\xAC", 2, -17, 0},       // counted text ends inside it
      {"\xE2\x82\xAC", 3, 0, 1},
      {"ab\xE2\x82\xAC", 2, 0, 2},       // bytes after n are not looked at
      {"ab\0\xFF", 4, 0, 2},             // a zero byte ends a counted text
      {"\xC3\x41", -1, -17, 0},          // non-continuation byte
  };
  for (const Case &c : cases) {
    // Preset to a value no text can have, so an accepted text must have stored its count. For
    // refused texts the count is not compared.
    int count = -5;
    EXPECT_EQ(misc_utf8_validate(c.bytes, c.n, &count), c.rc) << Hex(c.bytes);
    if (c.rc == 0) {
      EXPECT_EQ(count, c.count) << Hex(c.bytes);
    }
  }
  EXPECT_EQ(misc_utf8_validate(nullptr, -1, nullptr), -1);
  EXPECT_EQ(misc_utf8_validate("ok", -1, nullptr), 0);
}

// Random and nearly valid byte strings against Python's strict decoder plus the non-character
// rule; also runs under AddressSanitizer.
TEST(Utf8, ValidateFuzzMatchesPython) {
  // The script cuts the input at its first zero byte, which models the rule that such a byte ends
  // a counted text, and then adds the non-character rule that Python's decoder does not apply.
  static const char *script = R"PY(
import sys
for line in sys.stdin:
    d = bytes.fromhex(line.strip().strip('"')).split(b'\0')[0]
    try:
        s = d.decode('utf-8')
    except UnicodeDecodeError:
        print('bad'); continue
    if any(0xFDD0 <= ord(c) <= 0xFDEF or (ord(c) & 0xFFFE) == 0xFFFE for c in s):
        print('bad')
    else:
        print(len(s))
)PY";
  std::mt19937 rng(99);
  std::vector<std::string> inputs;
  std::string in;
  for (int i = 0; i < 3000; i++) {
    // A third is pure noise, which is rarely valid. The rest is nearly valid, so that the
    // accepting path and the count get exercised too.
    inputs.push_back(i % 3 == 0 ? RandomBytes(rng, 12, true) : RandomUtf8ish(rng));
    in += "\"" + Hex(inputs.back()) + "\"\n";
  }
  std::vector<std::string> lines = RunPython(script, in);
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    int count = -1;
    int rc = misc_utf8_validate(inputs[i].data(), (int)inputs[i].size(), &count);
    // Puts the result into the script's words. A return code other than 0 or -17 turns into a text
    // the script never prints and so fails.
    std::string got = rc == 0 ? std::to_string(count) : (rc == -17 ? "bad" : "rc" + std::to_string(rc));
    EXPECT_EQ(got, lines[i]) << Hex(inputs[i]);
    // Where no zero byte lies inside, the terminator stands exactly at the counted length, so both
    // ways of giving the length have to agree.
    if (inputs[i].find('\0') == std::string::npos) {
      int count2 = -1;
      int rc2 = misc_utf8_validate(inputs[i].c_str(), -1, &count2);
      EXPECT_EQ(rc2, rc);
      if (rc == 0) {
        EXPECT_EQ(count2, count);
      }
    }
  }
}

TEST(Latin1, ToUtf8MatchesPythonAndSizeRule) {
  std::string all;
  // Byte 0 is left out because it would end the string.
  for (int c = 1; c < 256; c++) all += (char)c;
  std::vector<std::string> py =
      RunPython("import sys\nprint(bytes(range(1,256)).decode('latin-1').encode('utf-8').hex())\n", "");
  ASSERT_EQ(py.size(), 1u);
  std::vector<char> buf(1024);
  ASSERT_EQ(misc_latin1_to_utf8(all.c_str(), buf.data(), (int)buf.size()), 0);
  EXPECT_EQ(Hex(buf.data()), py[0]);

  // The cases fix how much room a character needs: its own bytes, the terminator and one byte to
  // spare. So "\xE9", two bytes in UTF-8, needs size 4, and "ab" fails at size 3 after the "a". On
  // -1 the part already converted stays in the buffer, terminated.
  struct Case {
    const char *in;
    int size;
    int rc;
    const char *out;
  } cases[] = {
      {"\xE9", 4, 0, "\xC3\xA9"}, {"\xA0", 4, 0, "\xC2\xA0"}, {"\xE9", 3, -1, ""},
      {"ab", 3, -1, "a"},         {"ab", 4, 0, "ab"},         {"", 1, 0, ""},
      {"x\xFF", 5, 0, "x\xC3\xBF"}, {"x\xFF", 4, -1, "x"},
  };
  for (const Case &c : cases) {
    char out[16];
    // Filled with a visible byte so that a missing terminator would show up in the comparison.
    memset(out, 'Q', sizeof out);
    EXPECT_EQ(misc_latin1_to_utf8(c.in, out, c.size), c.rc) << Hex(c.in) << " size " << c.size;
    EXPECT_EQ(std::string(out), c.out) << Hex(c.in) << " size " << c.size;
  }
  char out[4];
  EXPECT_EQ(misc_latin1_to_utf8(nullptr, out, 4), -1);
  EXPECT_EQ(misc_latin1_to_utf8("a", nullptr, 4), -1);
  EXPECT_EQ(misc_latin1_to_utf8("a", out, 0), -1);
}

TEST(XmlEncode, Table) {
  // Flag 1 leaves ampersands and quotes alone and still escapes angle brackets. Flag 2 turns
  // carriage return and line feed each into <br>, so a CR LF pair gives two.
  struct Case {
    const char *in;
    int flags;
    const char *out;
  } cases[] = {
      {"a<b & \"c\"", 0, "a&lt;b &amp; &quot;c&quot;"},
      {"a<b & \"c\"", 1, "a&lt;b & \"c\""},
      {"x\r\ny", 2, "x<br><br>y"},
      {"x\r\ny<", 3, "x<br><br>y&lt;"},
      {"it's > that", 0, "it's &gt; that"},
      {"plain", 0, "plain"},
      {"", 0, ""},
  };
  for (const Case &c : cases) {
    char *heap = misc_xmlencode(c.in, nullptr, 0, c.flags);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap, c.out);
    // Even a text with nothing to escape comes back as a new block, which the caller has to free.
    EXPECT_NE(heap, c.in);
    free(heap);
    char buf[64];
    EXPECT_EQ(misc_xmlencode(c.in, buf, sizeof buf, c.flags), buf);
    EXPECT_STREQ(buf, c.out);
  }
  EXPECT_EQ(misc_xmlencode(nullptr, nullptr, 0, 0), nullptr);

  // Into a buffer, nothing begins at or beyond size - 8.
  struct Cut {
    const char *in;
    int size;
    const char *out;
  } cuts[] = {
      {"aaaaaaaaaaaa", 16, "aaaaaaaa"},
      {"&&&", 16, "&amp;&amp;"},
      {"abcdefg&", 16, "abcdefg&amp;"},
      {"\"\"\"", 9, "&quot;"},
      {"abc", 8, ""},
      {"abc", 1, ""},
  };
  for (const Cut &c : cuts) {
    char buf[32];
    memset(buf, 'Q', sizeof buf);
    EXPECT_STREQ(misc_xmlencode(c.in, buf, c.size, 0), c.out) << c.in << " size " << c.size;
    EXPECT_LT(strlen(buf), (size_t)c.size);
  }
  char buf[4];
  EXPECT_EQ(misc_xmlencode("a", buf, 0, 0), nullptr);
}

// Escaped texts parse back to themselves in Python's XML parser, as element text and as an
// attribute value.
TEST(XmlEncode, RoundTripThroughPythonParser) {
  std::mt19937 rng(7);
  // "&amp;" has to come back as those five characters, which shows that text already escaped is
  // escaped again. "]]>" is not allowed in element text unless its bracket is escaped.
  const char *pieces[] = {"&", "<", ">", "\"", "'", "a", "Z", " ", "&amp;", "]]>", "é", "⚓", "\t", "€x"};
  std::vector<std::string> texts;
  std::string doc = "<r>";
  for (int i = 0; i < 200; i++) {
    std::string t;
    // At least one piece each, since the parser reports the text of an empty element as None and
    // the script would fail on it.
    int n = 1 + (int)(rng() % 10);
    for (int k = 0; k < n; k++) t += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    texts.push_back(t);
    char *e = misc_xmlencode(t.c_str(), nullptr, 0, 0);
    ASSERT_NE(e, nullptr);
    doc += std::string("<t v=\"") + e + "\">" + e + "</t>";
    free(e);
  }
  doc += "</r>";
  std::vector<std::string> lines = RunPython(
      "import sys, xml.etree.ElementTree as ET\n"
      "r = ET.fromstring(sys.stdin.buffer.read())\n"
      "for t in r: print(t.text.encode().hex(), t.get('v').encode().hex())\n",
      doc);
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); i++) {
    std::string want_attr = texts[i];
    for (char &c : want_attr)
      if (c == '\t') c = ' ';  // attribute value normalisation of the parser
    EXPECT_EQ(lines[i], Hex(texts[i]) + " " + Hex(want_attr)) << texts[i];
  }
}

TEST(Url, EncodeDecodeTable) {
  // A blank becomes a plus sign with either flag value. Flag 0 keeps letters, digits, dot,
  // underscore and tilde; flag 1 writes those as hex too.
  struct Enc {
    const char *in;
    int flags;
    const char *out;
  } enc[] = {
      {"a b-c.d", 0, "a+b%2Dc.d"},
      {"a b-c.d", 1, "%61+%62%2D%63%2E%64"},
      {"A_z~9", 0, "A_z~9"},
      {"\xC3\xA9/?&=", 0, "%C3%A9%2F%3F%26%3D"},
      {"", 0, ""},
  };
  for (const Enc &c : enc) {
    char *s = misc_urlencode(c.in, c.flags);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, c.out);
    free(s);
  }
  // A percent sign without two hex digits behind it is copied as it stands. In "%%41" the first
  // sign is therefore literal and the second starts %41, giving "%A". A plus sign is not changed.
  struct Dec {
    const char *in;
    const char *out;
  } dec[] = {
      {"%41%2f+x%4", "A/+x%4"}, {"%", "%"}, {"%4", "%4"}, {"a%", "a%"}, {"%e9", "\xE9"},
      {"%zz%4g", "%zz%4g"},     {"100%", "100%"}, {"%%41", "%A"},
  };
  for (const Dec &c : dec) {
    char *s = misc_urldecode(c.in);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, c.out) << c.in;
    free(s);
  }
  EXPECT_EQ(misc_urlencode(nullptr, 0), nullptr);
  EXPECT_EQ(misc_urldecode(nullptr), nullptr);
}

// Encoding agrees with Python's quote_plus (which keeps '-', encoded here) and decoding with
// unquote_to_bytes; decode(encode(x)) == x for every byte string.
TEST(Url, FuzzAgreesWithPythonAndRoundTrips) {
  std::mt19937 rng(31);
  std::vector<std::string> inputs;
  std::string in;
  const char *pieces[] = {"%", "%4", "%41", "%e9", "%zz", "+", " ", "-", "a", "\xFF", "~", "%2", "%%"};
  for (int i = 0; i < 500; i++) {
    std::string s;
    // Half the inputs are random bytes without zeros; the other half are strung together from
    // whole and broken escapes, which random bytes would seldom form.
    if (i % 2) {
      s = RandomBytes(rng, 20, false);
    } else {
      int n = (int)(rng() % 8);
      for (int k = 0; k < n; k++) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    }
    inputs.push_back(s);
    in += "\"" + Hex(s) + "\"\n";
  }
  std::vector<std::string> lines = RunPython(
      "import sys, urllib.parse as u\n"
      "for line in sys.stdin:\n"
      "    d = bytes.fromhex(line.strip().strip('\"'))\n"
      "    e = u.quote_plus(d, safe='').replace('-', '%2D')\n"
      "    print(e.encode().hex(), u.unquote_to_bytes(d).hex())\n",
      in);
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    char *e = misc_urlencode(inputs[i].c_str(), 0);
    char *d = misc_urldecode(inputs[i].c_str());
    ASSERT_TRUE(e && d);
    // Here decoding is applied to the raw input, not to the encoded text, so malformed escapes are
    // compared with Python as well.
    EXPECT_EQ(lines[i], Hex(e) + " " + Hex(d)) << Hex(inputs[i]);
    // Both flag values must survive the way back, although they encode different sets of
    // characters.
    for (int flags = 0; flags < 2; flags++) {
      char *enc = misc_urlencode(inputs[i].c_str(), flags);
      ASSERT_NE(enc, nullptr);
      char *back = misc_urldecode(enc);
      ASSERT_NE(back, nullptr);
      std::string want = inputs[i];
      for (char &c : want)
        if (c == ' ') c = '+';  // '+' is not turned back into a blank
      EXPECT_EQ(std::string(back), want);
      free(enc);
      free(back);
    }
    free(e);
    free(d);
  }
}

TEST(Rot13, TableAndInvolution) {
  char a[] = "Hello, World";
  // Works in place and returns its argument, so the text has to be a writable array and not a
  // literal.
  EXPECT_EQ(misc_rot13(a), a);
  EXPECT_STREQ(a, "Uryyb, Jbeyq");
  misc_rot13(a);
  EXPECT_STREQ(a, "Hello, World");
  std::string all;
  for (int c = 1; c < 256; c++) all += (char)c;
  std::vector<char> buf(all.begin(), all.end());
  buf.push_back(0);
  misc_rot13(buf.data());
  // The script rotates ASCII only and passes bytes from 128 up unchanged, which misc_rot13 must do
  // too.
  std::vector<std::string> py = RunPython(
      "import codecs\nb = bytes(range(1,256))\n"
      "print(bytes(codecs.encode(chr(c), 'rot13').encode()[0] if c < 128 else c for c in b).hex())\n",
      "");
  ASSERT_EQ(py.size(), 1u);
  EXPECT_EQ(Hex(buf.data()), py[0]);
  EXPECT_EQ(misc_rot13(nullptr), nullptr);
}

TEST(Memory, ZmallocAndFigures) {
  unsigned char *p = (unsigned char *)zmalloc(4096);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 4096; i++) ASSERT_EQ(p[i], 0);
  free(p);

  uint32_t res0 = 0, virt0 = 0;
  ASSERT_EQ(misc_getmem(&res0, &virt0), 0);
  EXPECT_GT(res0, 0u);
  EXPECT_GE(virt0, res0);
  EXPECT_EQ(misc_getmem(nullptr, nullptr), 0);
  // Touching 64 MiB raises the resident size by most of it.
  const size_t big = 64u << 20;
  char *b = (char *)malloc(big);
  ASSERT_NE(b, nullptr);
  // Allocating mostly reserves address space; pages become resident once they are written.
  memset(b, 1, big);
  uint32_t res1 = 0, virt1 = 0;
  ASSERT_EQ(misc_getmem(&res1, &virt1), 0);
  // Asks for 48 of the 64 MiB, which leaves room for changes elsewhere in the process between the
  // two readings. The comparison also fixes the unit as bytes.
  EXPECT_GT(res1, res0 + (48u << 20));
  EXPECT_GT(virt1, virt0 + (48u << 20));
  free(b);

  uint32_t mfree = 0, used = 0;
  ASSERT_EQ(misc_getsysmem(&mfree, &used), 0);
  EXPECT_GT(mfree, 0u);
  EXPECT_GT(used, 0u);
  EXPECT_EQ(misc_getsysmem(nullptr, nullptr), 0);
}

// Global because the log takes a plain function, which has no other place to put what it receives.
// The text is copied into the list.
std::vector<std::string> g_lines;
void Collect(const char *text) { g_lines.push_back(text); }

TEST(Memory, PrintmemLogsOnlyWithAMask) {
  // The call returns the mask it replaces, which is kept so that the test can restore it.
  int old_mask = rc_log_set_mask(0);
  rc_log_set_fun(Collect);
  g_lines.clear();
  misc_printmem();
  EXPECT_TRUE(g_lines.empty());
  rc_log_set_mask(RC_LOG_DEBUG);
  misc_printmem();
  rc_log_set_mask(RC_LOG_ERROR);  // mask not 0 but without the debug level: filtered by the log
  misc_printmem();
  // Hook and mask are put back before the first fatal check, so a failure below does not leave
  // later tests logging into g_lines.
  rc_log_set_fun(nullptr);
  rc_log_set_mask(old_mask);
  // Of the three calls, only the one with the debug mask may have left a line.
  ASSERT_EQ(g_lines.size(), 1u);
  int a, b, c, d;
  char end = 0;
  // The fifth conversion reads the character after the last "Mb". It is reached only if all the
  // fixed text before it matched, so a result of 5 checks the whole line, and end has to be the
  // line feed.
  EXPECT_EQ(sscanf(g_lines[0].c_str(), "BASE: process resident %d Mb (virtual %d Mb). System free %d Mb, used %d Mb%c",
                   &a, &b, &c, &d, &end),
            5)
      << g_lines[0];
  EXPECT_EQ(end, '\n');
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

}  // namespace
