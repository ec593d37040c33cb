// Tests of the diagnostic log, key/value lists, 'key: value' files and arg_parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/log.h"
#include "support/testutil.h"

namespace {

// True when text is head, a local time as "%b %d %H:%M:%S", then tail.
bool MatchesStamp(const std::string &text, const std::string &head, const std::string &tail) {
  // The stamp takes 15 characters, as in "Jan 05 12:34:56". The '_' place also takes a blank, so a
  // day padded with a blank matches as well as one padded with a zero.
  const char *shape = "Aaa _d dd:dd:dd";  // A upper, a lower, d digit, _ digit or blank
  size_t n = strlen(shape);
  // Checking the exact length first keeps the offsets below inside text and rejects extra
  // characters around the stamp.
  if (text.size() != head.size() + n + tail.size()) return false;
  if (text.compare(0, head.size(), head) || text.compare(head.size() + n, tail.size(), tail)) return false;
  for (size_t i = 0; i < n; i++) {
    char c = text[head.size() + i];
    // A shape character other than the four codes stands for itself, so blanks and colons must
    // match literally.
    bool ok = shape[i] == 'A'   ? (c >= 'A' && c <= 'Z')
              : shape[i] == 'a' ? (c >= 'a' && c <= 'z')
              : shape[i] == 'd' ? (c >= '0' && c <= '9')
              : shape[i] == '_' ? (c == ' ' || (c >= '0' && c <= '9'))
                                : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

// The log callback receives just the text and no context pointer, so the collected messages have
// to live in a global. One entry is added per call, which lets tests count calls by the size.
std::vector<std::string> g_lines;
void Collect(const char *text) { g_lines.push_back(text); }

// Restores the process-wide log state after each test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    rc_log_set_mask(0);
    rc_log_set_source(0);
    rc_log_set_flags(0);
    rc_log_set_fun(nullptr);
  }
  void TearDown() override {
    // SetUp does not touch the log file, so it is reset here first. Otherwise a file opened by one
    // test, in a folder that is gone by then, would stay the target for the next.
    rc_log_set_file(nullptr);
    SetUp();
  }
};

// A message passes when it shares a level bit with the mask and, if a source is set, a source bit
// too. With levels 7 and source 1, 0x104 passes, 4 fails for lack of a source and 0x108 for its
// level. Source 0 lets 4 and 0x104 through, while levels 0 stop even 0x1FF.
TEST_F(LogTest, MaskAndSourceFilter) {
  // The filter is set in two parts, but msg carries both: levels in the low byte, sources in the
  // bits above. So 0x208 is level 8 from source 2.
  struct Case {
    int levels, source, msg;
    bool passes;
  } cases[] = {
      {7, 1, 0x104, true},  {7, 1, 4, false},    {7, 1, 0x108, false}, {7, 1, 0x102, true},
      {7, 0, 0x104, true},  {7, 0, 4, true},     {7, 0, 8, false},     {0, 0, 0x1FF, false},
      {0, 1, 0x101, false}, {8, 0, 0x208, true}, {8, 2, 0x108, false}, {0xFF, 0, 1, true},
  };
  rc_log_set_fun(Collect);
  for (const Case &c : cases) {
    g_lines.clear();
    rc_log_set_mask(c.levels);
    rc_log_set_source(c.source);
    // With a callback set the result is 0 for passed and filtered messages alike, so the collected
    // lines are what tells them apart.
    EXPECT_EQ(0, rc_log_output(c.msg, "m %d\n", 1));
    EXPECT_EQ(c.passes ? 1u : 0u, g_lines.size()) << std::hex << c.levels << " " << c.source << " " << c.msg;
    // The expectation above does not stop the test, so the empty case is checked again before
    // indexing.
    if (c.passes && !g_lines.empty()) {
      EXPECT_EQ("m 1\n", g_lines[0]);
    }
  }
}

// Levels and source share one integer, levels in bits 0 to 7 and the source from bit 8. Each
// setter must leave the other part alone: clearing the levels turns 0x107 into 0x100, and storing
// 0x1234 as levels keeps 0x34 and gives 0x234.
TEST_F(LogTest, SettersReturnPreviousValues) {
  EXPECT_EQ(0, rc_log_set_mask(7));
  EXPECT_EQ(0, rc_log_set_source(1));
  EXPECT_EQ(0x107, __rc_log_mask);
  EXPECT_EQ(7, rc_log_set_mask(0));
  EXPECT_EQ(0x100, __rc_log_mask);
  // The old source comes back in its shifted place, 0x100 and not 1, while rc_log_set_mask returns
  // plain levels. Shift the result down by 8 before using it to restore a source.
  EXPECT_EQ(0x100, rc_log_set_source(0x302));  // only the low byte is stored
  EXPECT_EQ(0x200, __rc_log_mask);
  EXPECT_EQ(0, rc_log_set_mask(0x1234));
  EXPECT_EQ(0x234, __rc_log_mask);
  EXPECT_EQ(0, rc_log_set_flags(5));
  EXPECT_EQ(5, rc_log_set_flags(0));
  EXPECT_EQ(0, rc_log_init());
}

TEST_F(LogTest, CallbackGetsShortAndLongMessagesWhole) {
  rc_log_set_mask(0xFF);
  rc_log_set_fun(Collect);
  // The lengths lie on both sides of 256, with 5000 far beyond it. An empty message must still
  // reach the callback once.
  for (size_t len : {0u, 1u, 254u, 255u, 256u, 300u, 5000u}) {
    g_lines.clear();
    std::string msg(len, 'x');
    // The marked last character makes a wrong ending stand out from the run of x. For length 0 the
    // index len - 1 would wrap around, hence the condition.
    if (len) msg[len - 1] = 'E';
    EXPECT_EQ(0, rc_log_output(1, "%s", msg.c_str()));
    ASSERT_EQ(1u, g_lines.size()) << len;
    EXPECT_EQ(msg, g_lines[0]) << len;
  }
}

TEST_F(LogTest, StreamOutputToFileWithAndWithoutTime) {
  nvtest::TempDir dir;
  std::string path = dir.file("app.log");
  ASSERT_TRUE(nvtest::WriteFile(path, "old\n"));
  ASSERT_EQ(0, rc_log_set_file(path.c_str()));
  // Mask 3 lets levels 1 and 2 through. The message of level 4 must return 0 and leave no trace in
  // the file, whose old line has to survive because output is appended.
  rc_log_set_mask(3);
  EXPECT_EQ(8, rc_log_output(2, "warn %d\n", 42));
  EXPECT_EQ(0, rc_log_output(4, "filtered\n"));
  rc_log_set_flags(1);
  // Flag 1 puts the local time and ": " before the text. The time varies, so just a positive count
  // is required here and the shape is checked by MatchesStamp after the file is closed.
  EXPECT_GT(rc_log_output(1, "err\n"), 0);
  ASSERT_EQ(0, rc_log_set_file(""));  // back to standard error, closes the file
  EXPECT_EQ(nullptr, __rc_log_file);
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(path, &text));
  EXPECT_TRUE(MatchesStamp(text, "old\nwarn 42\n", ": err\n")) << text;
}

TEST_F(LogTest, UnopenableLogFileFallsBackToStderr) {
  // A failed open is reported with -1, yet logging must go on: the file pointer stays null, which
  // sends output to standard error. The 10 below is the number of characters in the message.
  EXPECT_EQ(-1, rc_log_set_file("/nonexistent-folder/x/app.log"));
  EXPECT_EQ(nullptr, __rc_log_file);
  rc_log_set_mask(1);
  testing::internal::CaptureStderr();
  int n = rc_log_output(1, "to stderr\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(10, n);
  EXPECT_EQ("to stderr\n", err);
}

// ---------------------------------------------------------------- key/value lists

TEST(KeyvalTest, SetReplacesAppendsAndFinds) {
  keyval_st kv = {};
  // An empty list gives -12, while a missing key in a list with items gives -1 further down. The
  // getters report -1 for the empty list too.
  EXPECT_EQ(-12, keyval_find_m(&kv, "X", 0, nullptr));
  char *s = nullptr;
  int n = 0;
  EXPECT_EQ(-1, keyval_get_str_m(&kv, "X", &s, 0, nullptr));
  EXPECT_EQ(-1, keyval_get_int_m(&kv, "X", &n, 0, nullptr));

  ASSERT_EQ(0, keyval_set_str(&kv, "Content-Type", "text/xml", 0));
  ASSERT_EQ(0, keyval_set_int(&kv, "ODO", 1234, 0));
  // The match ignoring case replaces the value in place and keeps the first spelling of the key.
  // The next call compares exactly, finds no "content-type" and adds a third item.
  ASSERT_EQ(0, keyval_set_str(&kv, "content-type", "a", KV_NOCASE));  // replaces
  ASSERT_EQ(0, keyval_set_str(&kv, "content-type", "b", 0));          // case differs: appends
  ASSERT_EQ(3, kv.count);
  EXPECT_STREQ("Content-Type", kv.items[0].key);
  EXPECT_STREQ("a", kv.items[0].value);
  // Bit 1 says the item owns its key and bit 2 its value. Items made by the setters own both, so
  // keyval_free releases them.
  EXPECT_EQ(3, kv.items[0].flags);
  EXPECT_EQ(0, keyval_get_int_m(&kv, "ODO", &n, 0, nullptr));
  EXPECT_EQ(1234, n);
  // Items 0 and 2 both match when case is ignored, and the first one wins. Without KV_COPY the
  // caller gets the list's own pointer and must not free it.
  EXPECT_EQ(0, keyval_get_str_m(&kv, "CONTENT-TYPE", &s, KV_NOCASE, nullptr));
  EXPECT_EQ(kv.items[0].value, s);  // a pointer into the list
  // The exact spelling skips item 0 and finds item 2. KV_COPY hands over a separate string that
  // the caller has to free.
  EXPECT_EQ(0, keyval_get_str_m(&kv, "content-type", &s, KV_COPY, nullptr));
  EXPECT_STREQ("b", s);
  EXPECT_NE(kv.items[2].value, s);
  free(s);
  EXPECT_EQ(-1, keyval_find_m(&kv, "missing", 0, nullptr));
  EXPECT_EQ(-1, keyval_find_m(&kv, nullptr, 0, nullptr));
  EXPECT_EQ(-1, keyval_set_str(&kv, "k", nullptr, 0));
  EXPECT_EQ(-1, keyval_set_str(nullptr, "k", "v", 0));
  EXPECT_EQ(0, keyval_free(&kv));
  EXPECT_EQ(nullptr, kv.items);
  EXPECT_EQ(0, kv.count);
  EXPECT_EQ(-1, keyval_free(nullptr));
}

TEST(KeyvalTest, RepeatedKeysVisitedWithPos) {
  keyval_st kv = {};
  // KV_APPEND adds an item without replacing an equal key. Without it the second "X" would
  // overwrite "1" and leave two items.
  ASSERT_EQ(0, keyval_set_str(&kv, "X", "1", KV_APPEND));
  ASSERT_EQ(0, keyval_set_str(&kv, "Y", "y", 0));
  ASSERT_EQ(0, keyval_set_str(&kv, "X", "2", KV_APPEND));
  ASSERT_EQ(3, kv.count);
  // The position holds the index of the last match, and the search resumes one past it. Starting
  // from -1 therefore covers item 0, then finds item 2.
  int pos = -1;
  EXPECT_EQ(0, keyval_find_m(&kv, "X", 0, &pos));
  EXPECT_EQ(0, pos);
  EXPECT_EQ(2, keyval_find_m(&kv, "X", 0, &pos));
  EXPECT_EQ(2, pos);
  EXPECT_EQ(-1, keyval_find_m(&kv, "X", 0, &pos));
  EXPECT_EQ(3, pos);  // ran to the end: the count
  EXPECT_EQ(-1, keyval_find_m(&kv, "X", 0, &pos));
  EXPECT_EQ(4, pos);  // already at the end: *pos + 1
  // After a failed search the position lies at or past the end, so it has to be set back to -1
  // before the list can be walked again.
  pos = -1;
  char *s = nullptr;
  EXPECT_EQ(0, keyval_get_str_m(&kv, "X", &s, 0, &pos));
  EXPECT_STREQ("1", s);
  EXPECT_EQ(0, keyval_get_str_m(&kv, "X", &s, 0, &pos));
  EXPECT_STREQ("2", s);
  EXPECT_EQ(-1, keyval_get_str_m(&kv, "X", &s, 0, &pos));
  keyval_free(&kv);
}

TEST(KeyvalTest, NullKeysAndValues) {
  // Items the caller built by hand: null keys are skipped, a null value reads as "".
  keyval_item_st items[2] = {{nullptr, (char *)"v", 0}, {(char *)"N", nullptr, 0}};
  // The array is on the stack and the strings are literals with flags 0, so this list is not
  // passed to keyval_free.
  keyval_st kv = {items, 2};
  int n = 7;
  EXPECT_EQ(1, keyval_find_m(&kv, "N", 0, nullptr));
  EXPECT_EQ(0, keyval_get_int_m(&kv, "N", &n, 0, nullptr));
  EXPECT_EQ(0, n);
  char *s = (char *)"unset";
  // Copying a null value succeeds with a null pointer, so a result of 0 alone does not mean that s
  // can be read.
  EXPECT_EQ(0, keyval_get_str_m(&kv, "N", &s, KV_COPY, nullptr));
  EXPECT_EQ(nullptr, s);
}

TEST(KeyvalTest, ParseLine) {
  // Flag 1 copies the key and flag 2 the value, and sep 0 means a colon. The first separator
  // splits, so "a:b:c" gives "a" and "b:c". Spaces after it are skipped but a tab is not, and
  // trailing blanks stay.
  struct Case {
    const char *line;
    int flags, sep, rc;
    const char *key, *value;
  } cases[] = {
      {"Content-Length:   42", 0, 0, 0, "Content-Length", "42"},
      {"Content-Length:   42", 3, 0, 0, "Content-Length", "42"},
      {"a:b:c", 1, 0, 0, "a", "b:c"},
      {"k :\t v ", 2, 0, 0, "k ", "\t v "},
      {"key=value", 0, '=', 0, "key", "value"},
      {"key=value", 0, 0x13D, 0, "key", "value"},  // only the low byte is the separator
      {"key:", 0, 0, 0, "key", ""},
      {":v", 0, 0, 0, "", "v"},
      {"novalue", 0, 0, -1, nullptr, nullptr},
      {"", 0, 0, -1, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    char line[64];
    snprintf(line, sizeof line, "%s", c.line);
    // Starting from junk shows that each field is overwritten, also on failure, when key and value
    // must be null and the flags are still stored.
    keyval_item_st it = {(char *)"junk", (char *)"junk", 0xFF};
    ASSERT_EQ(c.rc, keyval_parse_line(&it, line, c.flags, c.sep)) << c.line;
    EXPECT_EQ(c.flags & 0xFF, it.flags) << c.line;
    if (c.rc) {
      EXPECT_EQ(nullptr, it.key);
      EXPECT_EQ(nullptr, it.value);
      continue;
    }
    EXPECT_STREQ(c.key, it.key) << c.line;
    EXPECT_STREQ(c.value, it.value) << c.line;
    bool key_in_line = it.key == line;
    bool value_in_line = it.value >= line && it.value < line + sizeof line;
    // A key that is not copied is the start of the line itself, so the line has to outlive the
    // item.
    EXPECT_EQ(!(c.flags & 1), key_in_line) << c.line;
    EXPECT_EQ(!(c.flags & 2), value_in_line) << c.line;
    // The separator becomes the key's terminator when the key stays in the line. With a copied key
    // the line must remain unchanged.
    if (c.flags & 1) {
      EXPECT_STREQ(c.line, line);  // untouched
    } else {
      EXPECT_EQ(0, line[strlen(c.key)]);  // separator overwritten
    }
    // Items with their own copies go into a list that frees them.
    keyval_st kv = {(keyval_item_st *)malloc(sizeof it), 1};
    // The array comes from malloc because keyval_free releases it. The flags stored in the item
    // decide about the strings: those pointing into line are on the stack and must be left alone.
    kv.items[0] = it;
    keyval_free(&kv);
  }
  EXPECT_EQ(-1, keyval_parse_line(nullptr, (char *)"a:b", 0, 0));
}

// ---------------------------------------------------------------- key/value files

TEST(KvFileTest, LoadSampleLines) {
  nvtest::TempDir dir;
  std::string path = dir.file("dialora.odo");
  // Blanks before a key, trailing blanks and carriage returns go. Comment lines, empty lines and
  // "novalue" yield no item. The blank in "k " and the tab that starts the value of "t" are kept,
  // and the last line needs no line break.
  ASSERT_TRUE(nvtest::WriteFile(path, "ODO: 1234\n  # note\n\na:b:c\nk :  v  \nnovalue\r\n\tt:\tv\t\r\n"
                                      "  x:  y z \t\nlast:no newline"));
  keyval_st kv = {};
  // The stale item must be gone afterwards, since loading replaces the list instead of adding to
  // it.
  ASSERT_EQ(0, keyval_set_str(&kv, "stale", "1", 0));
  ASSERT_EQ(0, kv_load(path.c_str(), &kv));
  std::vector<std::pair<std::string, std::string>> want = {
      {"ODO", "1234"}, {"a", "b:c"}, {"k ", "v"}, {"t", "\tv"}, {"x", "y z"}, {"last", "no newline"}};
  ASSERT_EQ((int)want.size(), kv.count);
  for (int i = 0; i < kv.count; i++) {
    EXPECT_EQ(want[i].first, kv.items[i].key) << i;
    EXPECT_EQ(want[i].second, kv.items[i].value) << i;
    EXPECT_EQ(3, kv.items[i].flags);
  }
  keyval_free(&kv);
}

TEST(KvFileTest, MissingEmptyAndLongLines) {
  nvtest::TempDir dir;
  keyval_st kv = {};
  ASSERT_EQ(0, keyval_set_str(&kv, "keep", "me", 0));
  // A missing file gives -12 and leaves the list as it was, whereas an empty file below succeeds
  // and clears it.
  EXPECT_EQ(-12, kv_load(dir.file("absent").c_str(), &kv));
  ASSERT_EQ(1, kv.count);
  EXPECT_STREQ("me", kv.items[0].value);

  ASSERT_TRUE(nvtest::WriteFile(dir.file("empty"), ""));
  EXPECT_EQ(0, kv_load(dir.file("empty").c_str(), &kv));
  EXPECT_EQ(0, kv.count);

  // A line longer than 255 characters is read as several lines.
  std::string first = "K: " + std::string(252, 'a');  // exactly 255 characters
  // The first 255 characters form the item "K", and what follows is parsed as a line of its own.
  // So "rest:tail" becomes a second item and "M" the third.
  ASSERT_TRUE(nvtest::WriteFile(dir.file("long"), first + "rest:tail\nM: m\n"));
  EXPECT_EQ(0, kv_load(dir.file("long").c_str(), &kv));
  ASSERT_EQ(3, kv.count);
  EXPECT_EQ(std::string(252, 'a'), kv.items[0].value);
  EXPECT_STREQ("rest", kv.items[1].key);
  EXPECT_STREQ("M", kv.items[2].key);

  // More than 32 items: the array grows in steps.
  std::string many;
  for (int i = 0; i < 100; i++) many += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("many"), many));
  EXPECT_EQ(0, kv_load(dir.file("many").c_str(), &kv));
  ASSERT_EQ(100, kv.count);
  EXPECT_STREQ("99", kv.items[99].value);
  EXPECT_EQ(-1, kv_load(nullptr, &kv));
  EXPECT_EQ(-1, kv_load(dir.file("many").c_str(), nullptr));
  keyval_free(&kv);
}

TEST(KvFileTest, SaveExactBytesAndAppend) {
  nvtest::TempDir dir;
  std::string path = dir.file("dialora.odo");
  keyval_st kv = {};
  ASSERT_EQ(0, keyval_set_str(&kv, "ODO", "5", 0));
  ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));
  std::string text;
  ASSERT_TRUE(nvtest::ReadFile(path, &text));
  EXPECT_EQ("ODO: 5\n", text);

  keyval_item_st items[3] = {{(char *)"key", nullptr, 0}, {nullptr, (char *)"lost", 0}, {(char *)"b", (char *)"2", 0}};
  keyval_st hand = {items, 3};
  // Mode 1 appends. An item without a value is written as "key: " and one without a key is left
  // out, so three items give two lines.
  ASSERT_EQ(0, kv_save(path.c_str(), &hand, 1));
  ASSERT_TRUE(nvtest::ReadFile(path, &text));
  EXPECT_EQ("ODO: 5\nkey: \nb: 2\n", text);
  ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));  // replaces
  ASSERT_TRUE(nvtest::ReadFile(path, &text));
  EXPECT_EQ("ODO: 5\n", text);

  // Saved and loaded again gives the same list.
  ASSERT_EQ(0, keyval_set_str(&kv, "Server", "a b: c", 0));
  // The colon inside the value survives the round trip because loading splits at the first one.
  ASSERT_EQ(0, kv_save(path.c_str(), &kv, 0));
  keyval_st back = {};
  ASSERT_EQ(0, kv_load(path.c_str(), &back));
  ASSERT_EQ(2, back.count);
  EXPECT_STREQ("Server", back.items[1].key);
  EXPECT_STREQ("a b: c", back.items[1].value);
  // A file that cannot be created is a write error, not a missing one.
  EXPECT_EQ(-20, kv_save(dir.file("no/such/folder").c_str(), &kv, 0));
  EXPECT_EQ(-1, kv_save(nullptr, &kv, 0));
  keyval_free(&back);
  keyval_free(&kv);
}

// A save that cannot be written in full (file size limit, as a full disk would) gives -18
// and leaves the old file as it was, without a temporary file. Runs in a child so the limit
// stays there.
TEST(KvFileTest, AFailedSaveLeavesTheOldFile) {
  nvtest::TempDir dir;
  std::string path = dir.file("dialora.odo");
  ASSERT_TRUE(nvtest::WriteFile(path, "ODO: 5\n"));
  keyval_st kv = {};
  // A value of 20000 digits cannot fit under the limit of 4096 bytes, so the write is bound to
  // fail.
  ASSERT_EQ(0, keyval_set_str(&kv, "ODO", std::string(20000, '7').c_str(), 0));
  // Failed expectations in a child process would not reach the parent's test result, so each check
  // sets its own bit in the returned code. A code of 5, for example, means a wrong result when
  // replacing and a changed file.
  int code = nvtest::InChildWithFileLimit(4096, [&]() {
    int code = 0;
    if (kv_save(path.c_str(), &kv, 0) != -18) code |= 1;
    if (kv_save(path.c_str(), &kv, 1) != -18) code |= 2;
    std::string text;
    if (!nvtest::ReadFile(path, &text) || text != "ODO: 5\n") code |= 4;
    if (access((path + ".tmp").c_str(), F_OK) == 0) code |= 8;
    return code;
  });
  EXPECT_EQ(0, code) << "1, 2: save results, 4: old file changed, 8: temporary left";
  keyval_free(&kv);
}

TEST(KvFileTest, WriteAndReadErrorsReported) {
  keyval_st kv = {};
  ASSERT_EQ(0, keyval_set_str(&kv, "ODO", "5", 0));
  // A device is never replaced by a file.
  if (nvtest::FileExists("/dev/full")) {
    // The device can be opened but refuses data, hence the write error -18 and not the -20 of a
    // file that cannot be created.
    EXPECT_EQ(-18, kv_save("/dev/full", &kv, 0));
    EXPECT_EQ(-18, kv_save("/dev/full", &kv, 1));
  }
  // A folder opens for reading but every read fails.
  nvtest::TempDir dir;
  EXPECT_EQ(-18, kv_load(dir.path().c_str(), &kv));
  keyval_free(&kv);
}

TEST(KvFileTest, HostileInput) {
  nvtest::TempDir dir;
  std::string junk;
  // The fixed seed gives the same junk in each run, so a failure can be repeated. Unsigned
  // arithmetic wraps by definition, and the byte is taken from bits 16 to 23 because the low bits
  // of such a generator repeat quickly.
  unsigned x = 12345;
  for (int i = 0; i < 20000; i++) {
    x = x * 1103515245u + 12345u;
    junk += (char)(x >> 16);
    if (i % 997 == 0) junk += ":";
  }
  junk += std::string(1000, ':') + std::string(600, ' ') + "\n#:\n:\n";
  std::string path = dir.file("junk");
  ASSERT_TRUE(nvtest::WriteFile(path, junk));
  keyval_st kv = {};
  EXPECT_EQ(0, kv_load(path.c_str(), &kv));
  // What the junk parses to is not fixed, so just the bounds are checked: no null strings, and key
  // plus value shorter than 256, since they come from a piece of at most 255 characters.
  for (int i = 0; i < kv.count; i++) {
    ASSERT_NE(nullptr, kv.items[i].key);
    ASSERT_NE(nullptr, kv.items[i].value);
    EXPECT_LT(strlen(kv.items[i].key) + strlen(kv.items[i].value), 256u);
  }
  keyval_free(&kv);
}

// ---------------------------------------------------------------- arg_parse

TEST(ArgParseTest, SplitsAtBlanksAndTabs) {
  // The limit max counts the words to store. Surplus words are dropped without an error, so "one
  // two three four" with 2 gives two words and result 0.
  struct Case {
    const char *text;
    int max;
    std::vector<std::string> want;
  } cases[] = {
      {"a b\tc", 8, {"a", "b", "c"}},
      {"  lead  and\t\ttrail  ", 8, {"lead", "and", "trail"}},
      {"one two three four", 2, {"one", "two"}},
      {"", 4, {}},
      {" \t ", 4, {}},
      {"x y", 0, {}},
  };
  for (const Case &c : cases) {
    char text[64];
    snprintf(text, sizeof text, "%s", c.text);
    // One slot more than the largest max keeps argv[count] readable even when all allowed slots
    // are filled.
    char *argv[9];
    for (char *&p : argv) p = (char *)"unset";
    int count = -1;
    ASSERT_EQ(0, arg_parse(text, c.max, &count, argv)) << c.text;
    ASSERT_EQ((int)c.want.size(), count) << c.text;
    for (int i = 0; i < count; i++) EXPECT_EQ(c.want[i], argv[i]) << c.text;
    // The list is ended by a null pointer just when there is room within max. With max 2 and four
    // words argv[2] stays untouched, so callers must go by the count.
    if (count < c.max) {
      EXPECT_EQ(nullptr, argv[count]) << c.text;
    } else {
      EXPECT_STREQ("unset", argv[count]) << c.text;
    }
  }
  int count;
  char *argv[2];
  EXPECT_EQ(-1, arg_parse(nullptr, 2, &count, argv));
  EXPECT_EQ(-1, arg_parse((char *)"a", 2, nullptr, argv));
  EXPECT_EQ(-1, arg_parse((char *)"a", 2, &count, nullptr));
}

}  // namespace
