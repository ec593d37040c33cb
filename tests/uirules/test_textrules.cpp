// Tests of the text viewer's rules on generated files, compared with python3 applying the same rules to the same bytes; files that are not regular never block.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/testutil.h"
#include "uirules/textrules.h"

namespace {

// The rules written independently: the title is the name behind the last '/' (else '\'); more
// than 1,000,000 bytes give no text; the text ends at the first zero byte, carriage returns are
// dropped, and when the bytes are not UTF-8 every byte of 0x80 and above becomes a blank. Prints
// the title, a zero byte, "1" or "0" (text or none), then the text.
const char kPeer[] = R"PY(
import os, sys
p = sys.argv[1]
name = p.rsplit('/', 1)[1] if '/' in p else (p.rsplit('\\', 1)[1] if '\\' in p else p)
out = sys.stdout.buffer
out.write(name.encode('utf-8', 'surrogateescape') + b'\0')
data = open(p, 'rb').read()
if len(data) > 1000000:
    out.write(b'0')
    sys.exit(0)
data = data.split(b'\0', 1)[0]
try:
    data.decode('utf-8')
    ok = True
except UnicodeDecodeError:
    ok = False
data = data.replace(b'\r', b'')
if not ok:
    data = bytes(0x20 if b >= 0x80 else b for b in data)
out.write(b'1' + data)
)PY";

class TextRules : public ::testing::Test {
 protected:
  // Compares TextViewLoad of the file with the peer.
  void Compare(const std::string &name, const std::string &bytes) {
    std::string path = dir.file(name);
    ASSERT_TRUE(nvtest::WriteFile(path, bytes));
    std::string peer;
    ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " + nvtest::ShellQuote(script) + " " +
                                     nvtest::ShellQuote(path),
                                 &peer),
              0);
    size_t z = peer.find('\0');
    ASSERT_NE(z, std::string::npos);
    text_view_st v;
    memset(&v, 0, sizeof v);
    int rc = TextViewLoad(path.c_str(), &v);
    ASSERT_TRUE(v.title) << name;
    EXPECT_EQ(std::string(v.title), peer.substr(0, z)) << name;
    bool hasText = peer[z + 1] == '1';
    EXPECT_EQ(rc, hasText ? 0 : -12) << name;
    EXPECT_EQ(v.text != nullptr, hasText) << name;
    if (v.text && hasText) {
      EXPECT_EQ(std::string(v.text, v.text_len), peer.substr(z + 2)) << name;
      EXPECT_EQ(strlen(v.text), v.text_len) << name;
    }
    TextViewFree(&v);
  }
  void SetUp() override {
    script = dir.file("peer.py");
    ASSERT_TRUE(nvtest::WriteFile(script, kPeer));
  }
  nvtest::TempDir dir;
  std::string script;
};

TEST_F(TextRules, GeneratedFilesAsThePeerReadsThem) {
  std::string big(1000000, 'a');
  for (size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"crlf.txt", "line one\r\nline two\r\nmid\rline\r\n"},
      {"latin1.txt", "caf\xE9 au lait\nand a good UTF-8 \xC3\xA9 too\n"},
      {"utf8.txt", "Fl(3) W 10s \xC2\xB0 \xE2\x82\xAC \xF0\x9F\x8C\x8A\r\n"},
      {"nul.txt", std::string("before\0after \xE9", 14)},
      {"empty.txt", ""},
      {"exactly.txt", big},
      {"over.txt", big + "b"},
      {"cut-utf8.txt", "ends in half a character \xC3"},
  };
  for (const Case &c : cases) Compare(c.name, c.bytes);
}

TEST_F(TextRules, TitleFromTheLastSeparator) {
  EXPECT_STREQ(TextViewName("/a/b/notes.txt"), "notes.txt");
  EXPECT_STREQ(TextViewName("C:\\charts\\notes.txt"), "notes.txt");
  EXPECT_STREQ(TextViewName("a\\b/c\\d.txt"), "c\\d.txt");
  EXPECT_STREQ(TextViewName("plain.txt"), "plain.txt");
  EXPECT_EQ(TextViewName(nullptr), nullptr);
}

TEST_F(TextRules, NotRegularFilesGiveTheEmptyViewWithoutBlocking) {
  std::string fifo = dir.file("pipe.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = dir.file("folder.txt");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // No writer ever opens the FIFO: a blocking open or read would hang here.
  for (const std::string &p : {fifo, folder, std::string("/dev/null"), std::string("/dev/zero")}) {
    text_view_st v;
    memset(&v, 0, sizeof v);
    EXPECT_EQ(TextViewLoad(p.c_str(), &v), -12) << p;
    ASSERT_TRUE(v.title) << p;
    EXPECT_STREQ(v.title, TextViewName(p.c_str()));
    EXPECT_EQ(v.text, nullptr) << p;
    TextViewFree(&v);
  }
  text_view_st v;
  memset(&v, 0, sizeof v);
  EXPECT_EQ(TextViewLoad(dir.file("absent.txt").c_str(), &v), -18);
  EXPECT_EQ(v.title, nullptr) << "nothing changes for a file that is not there";
  EXPECT_EQ(TextViewLoad(nullptr, &v), -1);
}

TEST_F(TextRules, UnreadableFileKeepsTheTitle) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string p = dir.file("locked.txt");
  ASSERT_TRUE(nvtest::WriteFile(p, "secret"));
  chmod(p.c_str(), 0);
  text_view_st v;
  memset(&v, 0, sizeof v);
  EXPECT_EQ(TextViewLoad(p.c_str(), &v), -12);
  EXPECT_STREQ(v.title, "locked.txt");
  EXPECT_EQ(v.text, nullptr);
  TextViewFree(&v);
}

TEST_F(TextRules, NameThatIsNotUtf8GivesAnEmptyTitle) {
  std::string p = dir.file("bad\xE9name.txt");
  ASSERT_TRUE(nvtest::WriteFile(p, "x"));
  text_view_st v;
  memset(&v, 0, sizeof v);
  EXPECT_EQ(TextViewLoad(p.c_str(), &v), 0);
  EXPECT_STREQ(v.title, "");
  EXPECT_STREQ(v.text, "x");
  TextViewFree(&v);
}

}  // namespace
