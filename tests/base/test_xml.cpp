// XML helper layer and writer: layout byte for byte, output accepted by xmllint and by Mini-XML,
// values by element name, save variants, and damaged documents fed to the readers.
#include "base/xml.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// Installed by the readers' tests so that Mini-XML's messages about the damaged texts don't end up
// on stderr.
void Quiet(const char *) {}

// Owns a tree and deletes it with all its children at the end of the scope, also when an ASSERT
// leaves the test early. Null is a valid content, because many of the documents here are refused.
struct Tree {
  mxml_node_t *node;
  explicit Tree(mxml_node_t *n) : node(n) {}
  ~Tree() {
    if (node) mxmlDelete(node);
  }
  // Two owners of one node would delete it twice.
  Tree(const Tree &) = delete;
  Tree &operator=(const Tree &) = delete;
};

// Mini-XML 3.3 itself leaks a node on some malformed input (for example "< "); what it
// allocates while loading is kept out of the leak check.
// The readers' load: whole or nothing, so that a damaged document leaves nothing behind (the
// leak checker sees every load of the damaged texts below).
mxml_node_t *Parse(const std::string &text) {
  // The error callback is library-wide state, so setting it again on each load keeps this helper
  // independent of the order in which the tests run.
  mxmlSetErrorCallback(Quiet);
  return mxmlLoadStringWhole(text.c_str(), MXML_NO_CALLBACK);
}

// Saves with a fresh context of the given indent (or none) and frees the context's buffer.
std::string Save(mxml_node_t *node, int indent = 0, bool with_ctx = true, mxml_save_ctx_cb_t cb = mxmlDefaultSaveCB) {
  mxml_save_ctx_st ctx;
  memset(&ctx, 0, sizeof ctx);
  // Zero selects the default step of three spaces per level, as the "nested" case of the layout
  // table shows.
  ctx.indent = indent;
  char *s = mxmlSaveAllocStringCtx(node, cb, with_ctx ? &ctx : nullptr);
  // The callback allocates this buffer and the caller has to free it. Without a context it is
  // still null from the memset, and free accepts that.
  free(ctx.buffer);
  // A save that failed becomes a marker string, so callers can compare it like any other result;
  // Exercise tests for exactly this marker.
  std::string out = s ? s : "<null>";
  free(s);
  return out;
}

// Runs xmllint --noout over the files; true when it accepts all of them.
bool XmllintAccepts(const std::vector<std::string> &files, std::string *msg) {
  std::string cmd = "xmllint --noout";
  for (const std::string &f : files) cmd += " " + nvtest::ShellQuote(f);
  // xmllint writes its complaints to stderr; the redirection sends them the same way as normal
  // output, so they can serve as the failure message.
  return nvtest::RunCommand(cmd + " 2>&1", msg) == 0;
}

// Takes over a heap string from one of the text getters and frees it. Null turns into "<null>",
// which lets the tables state "no text" as an expected value.
std::string Text(char *heap) {
  std::string s = heap ? heap : "<null>";
  free(heap);
  return s;
}

// The settings-like tree of the layout fixture, built through the helper layer.
mxml_node_t *BuildSettingsTree() {
  // The declaration is the top node and the root element hangs below it, so deleting or saving the
  // returned node covers the whole document.
  mxml_node_t *xml = mxmlNewXML("1.0");
  mxml_node_t *root = mxmlNewElement(xml, "CMeridel");
  mxmlNESetAttr(root, "VER", "value", "2");
  mxml_node_t *nv = mxmlGetElement(root, "CNautiva");
  mxmlNESetTextf(nv, "SC", 0, "%d", 12);
  mxmlNESetAttrf(nv, "LL", "x", "%.6f", -4.5);
  // The second call finds the LL made by the line above and adds y to it, so one element ends up
  // with both attributes.
  mxmlNESetAttrf(nv, "LL", "y", "%.6f", 47.25);
  mxmlNESetText(nv, "EDD", 0, "/home/skipper/Charts & Maps");
  mxml_node_t *units = mxmlGetElement(nv, "UNITS");
  mxmlNESetText(units, "DU", 0, "1");
  mxmlNESetText(units, "HU", 0, "4");
  const char *wp[][2] = {{"max", "0"}, {"x", "10"}, {"y", "20"}, {"w", "800"}, {"h", "600"}};
  for (auto &a : wp) mxmlNESetAttr(nv, "WP", a[0], a[1]);
  // Mini-XML keeps a comment as an element whose name holds the text with the dashes at both ends;
  // the writer adds the angle brackets.
  mxmlNewElement(nv, "!-- end of window data --");
  mxmlNewCDATA(mxmlGetElement(nv, "NOTE"), "\xC3\x8Ele d\xE2\x80\x99Yeu <north> & co");
  mxmlNESetText(nv, "NAME", 1, "Old Harbour");
  mxml_node_t *nmea = mxmlGetElement(mxmlGetElement(root, "CDialora"), "CNmea");
  // PORT is made with mxmlNewElement because a lookup by name would return the first PORT again,
  // and two siblings of the same name are needed.
  mxml_node_t *p1 = mxmlNewElement(nmea, "PORT");
  mxmlElementSetAttr(p1, "name", "Default Serial");
  mxmlElementSetAttr(p1, "auto", "1");
  mxml_node_t *p2 = mxmlNewElement(nmea, "PORT");
  mxmlElementSetAttr(p2, "name", "Tcp \"A\" <1>");
  mxmlElementSetAttr(p2, "host", "127.0.0.1");
  mxmlElementSetAttr(mxmlNewElement(p2, "OPT"), "baud", "4800");
  return xml;
}

// Saves one tree to a string and to a file and expects the fixture from both, so the layout cannot
// differ between the two outputs.
TEST(XmlWriter, SettingsDocumentMatchesFixtureByteForByte) {
  Tree t(BuildSettingsTree());
  std::string want;
  ASSERT_TRUE(nvtest::ReadFile(nvtest::DataPath("xml/settings-layout.xml"), &want));
  EXPECT_EQ(Save(t.node), want);

  nvtest::TempDir dir;
  FILE *f = fopen(dir.file("out.xml").c_str(), "w");
  ASSERT_NE(f, nullptr);
  mxml_save_ctx_st ctx;
  // A context carries its depth and its "first line written" flag from call to call, so each save
  // starts with a zeroed one.
  memset(&ctx, 0, sizeof ctx);
  EXPECT_EQ(mxmlSaveFileCtx(t.node, f, mxmlDefaultSaveCB, &ctx), 0);
  free(ctx.buffer);
  fclose(f);
  std::string got, msg;
  ASSERT_TRUE(nvtest::ReadFile(dir.file("out.xml"), &got));
  EXPECT_EQ(got, want);
  EXPECT_TRUE(XmllintAccepts({dir.file("out.xml")}, &msg)) << msg;
}

// The table fixes where line breaks go. Each element's start tag begins a new line, except the
// first of the output; comments, CDATA and text stay where they are. The end tag gets its own line
// only if the first child is an ordinary element: B in "nested" starts with X, so its end tag
// moves down, while n in "text-then-element" starts with text and keeps its end tag right behind
// the m element.
TEST(XmlWriter, LayoutTable) {
  struct Case {
    const char *name;
    const char *in;
    // Spaces per level. Negative values are treated like zero: -4 gives steps of three spaces.
    int indent;
    const char *out;
  } cases[] = {
      {"nested", "<A><V>3</V><B><X a=\"1\"/><Y>t</Y></B></A>", 0,
       "<A>\n   <V>3</V>\n   <B>\n      <X a=\"1\" />\n      <Y>t</Y>\n   </B>\n</A>\n"},
      {"indent2", "<A><V>3</V><B><X a=\"1\"/><Y>t</Y></B></A>", 2,
       "<A>\n  <V>3</V>\n  <B>\n    <X a=\"1\" />\n    <Y>t</Y>\n  </B>\n</A>\n"},
      {"indent-negative", "<A><B><C/></B></A>", -4, "<A>\n   <B>\n      <C />\n   </B>\n</A>\n"},
      {"cdata-only-child", "<n><![CDATA[x]]></n>", 0, "<n><![CDATA[x]]></n>\n"},
      {"comment-only-child", "<n><!-- c --></n>", 0, "<n><!-- c --></n>\n"},
      {"comment-first-keeps-end-tag", "<r><n><!-- c --><m/></n></r>", 0,
       "<r>\n   <n><!-- c -->\n      <m /></n>\n</r>\n"},
      {"comment-between", "<r><a/><!-- c --><b/></r>", 0, "<r>\n   <a /><!-- c -->\n   <b />\n</r>\n"},
      {"text-then-element", "<r><n>v<m/></n></r>", 0, "<r>\n   <n>v\n      <m /></n>\n</r>\n"},
      {"empty-root", "<e/>", 0, "<e />\n"},
      {"entities", "<r a=\"&quot;&amp;&lt;&gt;'\">&amp;&lt;&gt;&quot;'</r>", 0,
       "<r a=\"&quot;&amp;&lt;&gt;'\">&amp;&lt;&gt;&quot;'</r>\n"},
      {"utf8-passes", "<r>\xC3\xA9\xE2\x9A\x93</r>", 0, "<r>\xC3\xA9\xE2\x9A\x93</r>\n"},
      {"declaration-children-one-deeper", "<?xml version=\"1.0\"?><A><B/></A>", 0,
       "<?xml version=\"1.0\"?>\n   <A>\n      <B />\n   </A>\n"},
  };
  nvtest::TempDir dir;
  std::vector<std::string> files;
  for (const Case &c : cases) {
    Tree t(Parse(c.in));
    ASSERT_NE(t.node, nullptr) << c.name;
    std::string got = Save(t.node, c.indent);
    EXPECT_EQ(got, c.out) << c.name;
    // The files are collected so that xmllint runs once for the whole table, and they carry the
    // case name so that its message tells which one failed.
    files.push_back(dir.file(std::string(c.name) + ".xml"));
    nvtest::WriteFile(files.back(), got);
  }
  std::string msg;
  EXPECT_TRUE(XmllintAccepts(files, &msg)) << msg;
}

TEST(XmlWriter, WithoutContextOrCallbackNoWhitespace) {
  Tree t(Parse("<A><V>3</V><B><X a=\"1\"/><Y>t</Y></B></A>"));
  // The line end after the last tag comes from the writer itself and not from the callback, so it
  // is there even when no other whitespace is written.
  const char *flat = "<A><V>3</V><B><X a=\"1\" /><Y>t</Y></B></A>\n";
  EXPECT_EQ(Save(t.node, 0, false), flat);
  EXPECT_EQ(Save(t.node, 0, true, nullptr), flat);
  EXPECT_STREQ(mxmlDefaultSaveCB(t.node, MXML_WS_BEFORE_OPEN, nullptr), "");
}

// Drives the callback without nodes, since its answer depends only on the position and on the
// context. Each before-open call returns a line break plus the current depth times the indent and
// then raises the depth: three calls give nothing, three spaces and six spaces, and leave the
// depth at 3.
TEST(XmlWriter, CallbackDepthAndFirstLine) {
  mxml_save_ctx_st ctx;
  memset(&ctx, 0, sizeof ctx);
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_BEFORE_OPEN, &ctx), "");  // first: no line end
  EXPECT_EQ(ctx.flags & 1, 1);
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_AFTER_OPEN, &ctx), "");
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_BEFORE_OPEN, &ctx), "\n   ");
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_BEFORE_OPEN, &ctx), "\n      ");
  EXPECT_EQ(ctx.depth, 3);
  // This call returns nothing but counts as a step back: the next end tag is indented by one
  // level, not two, and the four closing calls together take the depth from 3 to -1.
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_AFTER_CLOSE, &ctx), "");
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_BEFORE_CLOSE, &ctx), "\n   ");
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_BEFORE_CLOSE, &ctx), "\n");
  EXPECT_STREQ(mxmlDefaultSaveCB(nullptr, MXML_WS_BEFORE_CLOSE, &ctx), "\n");  // negative depth as 0
  EXPECT_EQ(ctx.depth, -1);
  ctx.depth = 200;
  ctx.indent = 5;
  // 200 levels of 5 spaces are 1000 characters, plus the line break. The buffer therefore has to
  // grow to at least 1002 bytes to hold the terminator as well.
  EXPECT_EQ(strlen(mxmlDefaultSaveCB(nullptr, MXML_WS_BEFORE_OPEN, &ctx)), 1001u);
  EXPECT_GE(ctx.size, 1002);
  free(ctx.buffer);
}

// Neighbouring numbers in one element are separated by a single space, reals have six decimals,
// and opaque text is escaped like ordinary text. A whitespace flag of 1 puts a space before the
// text, even when it is the first child.
TEST(XmlWriter, NumbersOpaqueAndWhitespaceFlags) {
  Tree t(mxmlNewElement(nullptr, "r"));
  mxml_node_t *n = mxmlNewElement(t.node, "n");
  mxmlNewInteger(n, 5);
  mxmlNewInteger(n, -7);
  mxmlNewReal(n, 2.5);
  mxmlNewOpaque(mxmlNewElement(t.node, "o"), "a & b <c>");
  mxml_node_t *w = mxmlNewElement(t.node, "w");
  mxmlNewText(w, 1, "one");
  mxmlNewText(w, 1, "two");
  mxmlNESetText(t.node, "v", 1, "x");
  EXPECT_EQ(Save(t.node),
            "<r>\n   <n>5 -7 2.500000</n>\n   <o>a &amp; b &lt;c&gt;</o>\n   <w> one two</w>\n   <v> x</v>\n</r>\n");
}

TEST(XmlWriter, RealsIgnoreADecimalCommaLocale) {
  const char *old = setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because later setlocale calls may overwrite what the returned pointer
  // refers to.
  std::string saved = old ? old : "C";
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
  Tree t(mxmlNewElement(nullptr, "r"));
  mxmlNewReal(t.node, -12.125);
  std::string got = Save(t.node);
  // Restored before the check, since the locale belongs to the whole process and the other tests
  // must not run with a decimal comma.
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(got, "<r>-12.125000</r>\n");
}

// Text that Mini-XML 3.3 would refuse to load: control characters are left out, bytes that are
// not UTF-8 go out as Latin-1 characters; the result loads in Mini-XML and in xmllint.
TEST(XmlWriter, HostileTextStillLoads) {
  Tree t(mxmlNewElement(nullptr, "r"));
  // The literal is split because a hex escape takes in all hex digits that follow, and b and c are
  // such digits. The bytes 01 and 1F are dropped. E9 is not followed by a continuation byte and
  // becomes a Latin-1 character, while the valid pair C3 A9 passes unchanged. The encoded
  // surrogate ED A0 80 and the overlong C0 AF are converted byte by byte, and the tab stays.
  mxmlNESetText(t.node, "n", 0, "a\x01" "b\x1F\xE9" "c\xC3\xA9\xED\xA0\x80\xC0\xAF\tz");
  // DEL is kept because XML allows it, 02 is left out, FF becomes the two bytes C3 BF, and the
  // quote is escaped.
  mxmlNESetAttr(t.node, "n", "k", "\x7F\x02q\xFF\"");
  mxmlNewCDATA(mxmlNewElement(t.node, "c"), "x\x0By\x80");
  std::string out = Save(t.node);
  EXPECT_EQ(out,
            "<r>\n   <n k=\"\x7Fq\xC3\xBF&quot;\">ab\xC3\xA9" "c\xC3\xA9\xC3\xAD\xC2\xA0\xC2\x80\xC3\x80\xC2\xAF\tz</n>\n"
            "   <c><![CDATA[xy\xC2\x80]]></c>\n</r>\n");
  // Loading the output again shows that the converted bytes are valid for the library, not just
  // that they match the expected text.
  Tree back(Parse(out));
  ASSERT_NE(back.node, nullptr);
  EXPECT_EQ(Text(mxmlNEGetText(back.node, "c")), "xy\xC2\x80");
  nvtest::TempDir dir;
  nvtest::WriteFile(dir.file("h.xml"), out);
  std::string msg;
  EXPECT_TRUE(XmllintAccepts({dir.file("h.xml")}, &msg)) << msg;
}

TEST(XmlWriter, SaveVariantsAgreeAndReportFailures) {
  Tree t(BuildSettingsTree());
  std::string want = Save(t.node);
  nvtest::TempDir dir;

  mxml_save_ctx_st ctx;
  memset(&ctx, 0, sizeof ctx);
  int fd = open(dir.file("fd.xml").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(mxmlSaveFdCtx(t.node, fd, mxmlDefaultSaveCB, &ctx), 0);
  close(fd);
  free(ctx.buffer);
  std::string got;
  nvtest::ReadFile(dir.file("fd.xml"), &got);
  EXPECT_EQ(got, want);

  // The return value is the full length whatever the size, as with snprintf, so a first call with
  // null and 0 can measure. With size 10 the buffer receives 9 characters and the terminator; with
  // exactly want.size() the final line break is cut off, and one byte more holds everything.
  for (int size : {0, 1, 10, (int)want.size(), (int)want.size() + 1, (int)want.size() + 50}) {
    memset(&ctx, 0, sizeof ctx);
    // Filled with a visible character, because zeroed memory would hide a missing terminator.
    std::vector<char> buf(size + 1, 'Q');
    EXPECT_EQ(mxmlSaveStringCtx(t.node, size ? buf.data() : nullptr, size, mxmlDefaultSaveCB, &ctx),
              (int)want.size());
    free(ctx.buffer);
    if (size > 0) {
      EXPECT_EQ(std::string(buf.data()), want.substr(0, size - 1)) << size;
    }
  }

  // A full disk: the data stays in the stream's buffer until the final flush, which fails.
  memset(&ctx, 0, sizeof ctx);
  // On Linux each write to this device fails with "no space left". Where it cannot be opened,
  // these checks are left out.
  FILE *full = fopen("/dev/full", "w");
  if (full) {
    EXPECT_EQ(mxmlSaveFileCtx(t.node, full, mxmlDefaultSaveCB, &ctx), -1);
    fclose(full);
  }
  int fdfull = open("/dev/full", O_WRONLY);
  if (fdfull >= 0) {
    // The descriptor variant has to report the same failure as the stream variant.
    EXPECT_EQ(mxmlSaveFdCtx(t.node, fdfull, mxmlDefaultSaveCB, &ctx), -1);
    close(fdfull);
  }
  free(ctx.buffer);
  // A null node is an error for every variant: -1 where a number is returned, a null pointer where
  // a string is.
  EXPECT_EQ(mxmlSaveFileCtx(nullptr, stdout, mxmlDefaultSaveCB, nullptr), -1);
  EXPECT_EQ(mxmlSaveFdCtx(nullptr, 1, mxmlDefaultSaveCB, nullptr), -1);
  EXPECT_EQ(mxmlSaveStringCtx(nullptr, nullptr, 0, mxmlDefaultSaveCB, nullptr), -1);
  EXPECT_EQ(mxmlSaveAllocStringCtx(nullptr, mxmlDefaultSaveCB, nullptr), nullptr);
  // A failing output: the writer stops and reports -1.
  auto failing = [](int, void *count) { return ++*(int *)count > 5 ? -1 : 0; };
  int count = 0;
  // The output function accepts five calls and refuses the sixth, so the error occurs in the
  // middle of the document and has to travel out of the walk.
  EXPECT_EQ(mxml_write_node(t.node, &count, nullptr, nullptr, 0, failing), -1);
  // Having no output function at all counts as a failure too.
  EXPECT_EQ(mxml_write_node(t.node, &count, nullptr, nullptr, 0, nullptr), -1);
}

TEST(XmlWriter, SavesANodeAndItsFollowingSiblingsOnly) {
  Tree t(Parse("<r><z/><a/><b>x</b></r>"));
  mxml_node_t *a = mxmlFindElement(t.node, t.node, "a", nullptr, nullptr, MXML_DESCEND);
  ASSERT_NE(a, nullptr);
  // Neither the parent r nor the earlier sibling z is written, but b is. A caller that wants a
  // single element must keep in mind that its later siblings come along.
  EXPECT_EQ(Save(a), "<a />\n<b>x</b>\n");
}

TEST(XmlLayer, NamedTextCreatesOnceAndReplaces) {
  Tree t(mxmlNewElement(nullptr, "r"));
  mxmlNESetText(t.node, "VER", 0, "3");
  EXPECT_EQ(Save(t.node), "<r>\n   <VER>3</VER>\n</r>\n");
  mxmlNESetText(t.node, "VER", 0, "4");
  EXPECT_EQ(Save(t.node), "<r>\n   <VER>4</VER>\n</r>\n");
  // The formatted variant replaces the text of the existing VER in the same way; it does not add a
  // second element.
  mxmlNESetTextf(t.node, "VER", 0, "%d-%s", 5, "b");
  EXPECT_EQ(Text(mxmlNEGetText(t.node, "VER")), "5-b");
  mxmlNESetText(t.node, "n", 1, "v");
  EXPECT_EQ(Save(t.node), "<r>\n   <VER>5-b</VER>\n   <n> v</n>\n</r>\n");
  // Nulls change nothing.
  std::string before = Save(t.node);
  // Each of these calls lacks a node, a name or a format. None of them may create an element or
  // alter one, which the comparison with the earlier save confirms.
  mxmlNESetText(nullptr, "x", 0, "y");
  mxmlNESetText(t.node, nullptr, 0, "y");
  mxmlNESetTextf(t.node, "VER", 0, nullptr);
  mxmlNESetAttr(t.node, "VER", nullptr, "1");
  mxmlNESetAttr(t.node, nullptr, "a", "1");
  mxmlNESetAttrf(t.node, "VER", "a", nullptr);
  EXPECT_EQ(Save(t.node), before);
  EXPECT_EQ(mxmlNEGetText(t.node, "missing"), nullptr);
  EXPECT_EQ(mxmlNEGetText(nullptr, "VER"), nullptr);
  EXPECT_EQ(Save(t.node), before);  // getters never create
}

TEST(XmlLayer, NamedElementsAndAttributes) {
  Tree t(Parse("<r><a><x id=\"1\"><b k=\"v\"/></x></a><x id=\"2\"/><NAME>n<![CDATA[c]]></NAME></r>"));
  ASSERT_NE(t.node, nullptr);
  // depth first: the nested x comes before the later direct child
  mxml_node_t *x = mxmlGetElement(t.node, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(mxmlElementGetAttr(x, "id"), "1");
  const char *v = mxmlNEGetAttr(t.node, "b", "k");
  EXPECT_STREQ(v, "v");
  // Unlike the text getter, which returns a heap copy, the attribute getter hands out the tree's
  // own string, so the caller must not free it.
  EXPECT_EQ(v, mxmlElementGetAttr(mxmlGetElement(x, "b"), "k"));  // the stored value, not a copy
  EXPECT_EQ(mxmlNEGetAttr(t.node, "b", "missing"), nullptr);
  EXPECT_EQ(mxmlNEGetAttr(t.node, "nothere", "k"), nullptr);
  // The attribute lookup just above must not have created the element it failed to find.
  EXPECT_EQ(mxmlFindElement(t.node, t.node, "nothere", nullptr, nullptr, MXML_DESCEND), nullptr);
  EXPECT_EQ(mxmlGetElement(nullptr, "x"), nullptr);
  EXPECT_EQ(mxmlGetElement(t.node, nullptr), nullptr);
  // text of a descendant, not only of a direct child
  EXPECT_EQ(Text(mxmlNEGetText(mxmlGetElement(t.node, "a"), "b")), "<null>");
  EXPECT_EQ(Text(mxmlNEGetText(t.node, "NAME")), "nc");

  // No element has this name yet, so the lookup makes one as the last child. The getters above
  // leave the tree unchanged in that case.
  mxml_node_t *made = mxmlGetElement(t.node, "new");
  EXPECT_EQ(made, mxmlGetLastChild(t.node));
  // This replaces the string that v points to, so the checks below fetch the attribute again
  // instead of using v.
  mxmlNESetAttr(t.node, "b", "k", "w&\"");
  mxmlNESetAttrf(t.node, "b", "n", "%d", 42);
  EXPECT_STREQ(mxmlNEGetAttr(t.node, "b", "k"), "w&\"");
  EXPECT_STREQ(mxmlNEGetAttr(t.node, "b", "n"), "42");
  // A null value removes the attribute; a null attribute name, by contrast, changes nothing.
  mxmlNESetAttr(t.node, "b", "k", nullptr);
  EXPECT_EQ(mxmlNEGetAttr(t.node, "b", "k"), nullptr);
  mxmlNESetAttr(t.node, "Q", "a", "1");  // created at the end
  // With one argument mxmlGetElement is the library's own function and returns the element's name;
  // the form with two arguments finds or creates an element.
  EXPECT_STREQ(mxmlGetElement(mxmlGetLastChild(t.node)), "Q");
  // The b element is the only child of the nested x, so no sibling follows it into the output.
  EXPECT_EQ(Save(mxmlGetElement(t.node, "b")), "<b n=\"42\" />\n");
}

// The text is joined from the node's own text and CDATA children. Runs of whitespace shrink to one
// space and are dropped at both ends. A space follows a CDATA section when more text comes after
// it, even if the source has none: x and abc give "x abc", whereas abc before a section x gives
// "abcx". Child elements and comments add nothing, and an empty result is null.
TEST(XmlLayer, NodeTextTable) {
  struct Case {
    const char *in;
    const char *text;
  } cases[] = {
      {"<n>abc<![CDATA[x]]></n>", "abcx"},
      {"<n><![CDATA[x]]>abc</n>", "x abc"},
      {"<n><![CDATA[x]]><![CDATA[y]]></n>", "x y"},
      {"<n><![CDATA[x]]> abc</n>", "x abc"},
      {"<n></n>", "<null>"},
      {"<n/>", "<null>"},
      {"<n><![CDATA[]]></n>", "<null>"},
      {"<n>  </n>", "<null>"},
      {"<n>Old Harbour</n>", "Old Harbour"},
      {"<n>  a \n  b  </n>", "a b"},
      {"<n>a<m>inner</m>b</n>", "ab"},
      {"<n>&amp;&lt;&quot;</n>", "&<\""},
      {"<n><!-- c -->t</n>", "t"},
  };
  for (const Case &c : cases) {
    Tree t(Parse(c.in));
    ASSERT_NE(t.node, nullptr) << c.in;
    EXPECT_EQ(Text(mxmlGetNodeText(t.node)), c.text) << c.in;
  }
  EXPECT_EQ(mxmlGetNodeText(nullptr), nullptr);
  Tree e(mxmlNewElement(nullptr, "e"));
  // An empty text node also yields null, so callers cannot tell an empty value from a missing one.
  mxmlNewText(e.node, 0, "");
  EXPECT_EQ(mxmlGetNodeText(e.node), nullptr);
}

TEST(XmlLayer, SetNodeTextReplacesTextAndCdataOnly) {
  Tree t(Parse("<n k=\"1\">a b<m>keep</m><![CDATA[c]]></n>"));
  // CDATA sections are elements whose name begins with "![CDATA[". This one is in lower case, and
  // the next save shows that it is removed as well.
  mxmlNewElement(t.node, "![cdata[lower");
  EXPECT_EQ(mxmlSetNodeText(t.node, 0, "new"), 0);
  // The attribute and the child element m survive, and the new text goes to the end, behind m.
  EXPECT_EQ(Save(t.node, 0, false), "<n k=\"1\"><m>keep</m>new</n>\n");
  EXPECT_EQ(mxmlSetNodeTextf(t.node, 1, "%s=%d", "v", 7), 0);
  EXPECT_EQ(Save(t.node, 0, false), "<n k=\"1\"><m>keep</m> v=7</n>\n");
  EXPECT_EQ(mxmlDeleteNodeText(t.node), 0);
  EXPECT_EQ(Save(t.node, 0, false), "<n k=\"1\"><m>keep</m></n>\n");
  EXPECT_EQ(mxmlSetNodeText(nullptr, 0, "x"), -1);
  EXPECT_EQ(mxmlSetNodeText(t.node, 0, nullptr), -1);
  EXPECT_EQ(mxmlSetNodeTextf(t.node, 0, nullptr), -1);
  EXPECT_EQ(mxmlDeleteNodeText(nullptr), -1);
}

// Values written through the layer read back the same after the file is parsed again.
TEST(XmlLayer, ValuesRoundTripThroughAFile) {
  // The fixed seed makes each run use the same values, so a failure can be repeated.
  std::mt19937 rng(5);
  const char *words[] = {"Île", "d’Yeu", "<north>", "a&b", "\"q\"", "it's", "]]>", "⚓", "x", "10.5"};
  std::vector<std::string> values;
  Tree t(mxmlNewElement(nullptr, "CMeridel"));
  for (int i = 0; i < 60; i++) {
    std::string v;
    int n = 1 + (int)(rng() % 4);
    // The words are joined by exactly one space, because reading a text reduces longer runs of
    // whitespace and the value would then not compare equal.
    for (int k = 0; k < n; k++) v += (k ? " " : "") + std::string(words[rng() % 10]);
    values.push_back(v);
    std::string name = "E" + std::to_string(i);
    // Every second text is written with a leading space, which the reader drops again, so the
    // expected value is the same for both.
    mxmlNESetText(t.node, name.c_str(), i % 2, v.c_str());
    mxmlNESetAttr(t.node, name.c_str(), "a", v.c_str());
  }
  nvtest::TempDir dir;
  FILE *f = fopen(dir.file("v.xml").c_str(), "w");
  ASSERT_NE(f, nullptr);
  mxml_save_ctx_st ctx;
  memset(&ctx, 0, sizeof ctx);
  ASSERT_EQ(mxmlSaveFileCtx(t.node, f, mxmlDefaultSaveCB, &ctx), 0);
  fclose(f);
  free(ctx.buffer);
  std::string msg;
  EXPECT_TRUE(XmllintAccepts({dir.file("v.xml")}, &msg)) << msg;
  f = fopen(dir.file("v.xml").c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Read with the library's own loader, so the saved file is shown to be usable without the
  // layer's whole-document load.
  Tree back(mxmlLoadFile(nullptr, f, MXML_NO_CALLBACK));
  fclose(f);
  ASSERT_NE(back.node, nullptr);
  for (size_t i = 0; i < values.size(); i++) {
    std::string name = "E" + std::to_string(i);
    EXPECT_EQ(Text(mxmlNEGetText(back.node, name.c_str())), values[i]);
    const char *a = mxmlNEGetAttr(back.node, name.c_str(), "a");
    EXPECT_EQ(std::string(a ? a : "<null>"), values[i]);
  }
}

// Checks one parsed tree: the readers answer, and what the writer makes of it loads again and
// is stable from the second save on.
void Exercise(mxml_node_t *tree, std::vector<std::string> *saved) {
  for (mxml_node_t *n = tree; n; n = mxmlWalkNext(n, tree, MXML_DESCEND)) {
    // Text nodes have neither a name nor attributes to query.
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    free(mxmlGetNodeText(n));
    const char *name = mxmlGetElement(n);
    // The search starts at the top of the tree, so with repeated names it answers for the first
    // match and not necessarily for n.
    free(mxmlNEGetText(tree, name));
    const char *attr = nullptr;
    if (mxmlElementGetAttrCount(n) > 0 && mxmlElementGetAttrByIndex(n, 0, &attr) && attr)
      (void)mxmlNEGetAttr(tree, name, attr);
  }
  std::string s1 = Save(tree);
  ASSERT_NE(s1, "<null>");
  Tree t2(Parse(s1));
  ASSERT_NE(t2.node, nullptr) << "writer output does not load:\n" << s1;
  std::string s2 = Save(t2.node);
  Tree t3(Parse(s2));
  ASSERT_NE(t3.node, nullptr) << s2;
  // The first and second saves are not compared with each other; the text only has to stay the
  // same once it has been written and loaded.
  EXPECT_EQ(Save(t3.node), s2);
  if (saved) saved->push_back(s1);
}

// A document loads as a load without a parent gives it; one that stops at an error (an attribute
// of the root that breaks off, a root never closed) or has a second top node gives null and
// leaves nothing allocated (the library's own load without a parent lost the root it had made).
TEST(XmlReaders, WholeDocumentsOrNothing) {
  // An XML declaration or a DOCTYPE takes what follows as its children, so a document starting
  // with one still has a single top node. A leading comment or CDATA section does not, which makes
  // the element after it a second top node and gets the document refused.
  struct {
    const char *text, *tree;  // tree as saved, null when refused
  } cases[] = {
      {"<?xml version=\"1.0\"?><a x=\"1\"><b>t</b></a>", "<?xml version=\"1.0\"?><a x=\"1\"><b>t</b></a>\n"},
      {"<a><b/>text</a>", "<a><b />text</a>\n"},
      {"<?xml version=\"1.0\"?><!-- c --><a/>", "<?xml version=\"1.0\"?><!-- c --><a />\n"},
      {"<!DOCTYPE x><a/>", "<!DOCTYPE x><a />\n"},
      {"<a/><b/>", nullptr},
      {"<!-- c --><a/>", nullptr},
      {"<![CDATA[x]]><a/>", nullptr},
      {"<Axml version=\x01", nullptr},
      {"<a x=\"1\"><b>t</b><c>", nullptr},
      {"<a></a></b>", nullptr},
      {"</>", nullptr},
      {"text", nullptr},
      {"", nullptr},
  };
  nvtest::TempDir dir;
  for (auto &c : cases) {
    for (int file = 0; file < 2; file++) {
      SCOPED_TRACE(std::string(c.text) + (file ? " from a file" : ""));
      mxmlSetErrorCallback(Quiet);
      // Declared before the load so that the tree is freed however this round ends, including by
      // the continue for refused documents.
      Tree t(nullptr);
      if (file) {
        nvtest::WriteFile(dir.file("d.xml"), c.text);
        FILE *f = fopen(dir.file("d.xml").c_str(), "r");
        ASSERT_TRUE(f);
        t.node = mxmlLoadFileWhole(f, MXML_NO_CALLBACK);
        fclose(f);
      } else {
        t.node = mxmlLoadStringWhole(c.text, MXML_NO_CALLBACK);
      }
      if (!c.tree) {
        EXPECT_EQ(t.node, nullptr);
        continue;
      }
      ASSERT_NE(t.node, nullptr);
      EXPECT_EQ(mxmlGetParent(t.node), nullptr);
      // The element after a declaration must sit below it as a child, not beside it, or a save and
      // a delete of the top node would treat it differently.
      EXPECT_EQ(mxmlGetNextSibling(t.node), nullptr);
      char *saved = mxmlSaveAllocString(t.node, MXML_NO_CALLBACK);
      EXPECT_STREQ(saved, c.tree);
      free(saved);
    }
  }
  EXPECT_EQ(mxmlLoadStringWhole(nullptr, MXML_NO_CALLBACK), nullptr);
  EXPECT_EQ(mxmlLoadFileWhole(nullptr, MXML_NO_CALLBACK), nullptr);
}

TEST(XmlReaders, TruncatedAndRandomFuzz) {
  std::string seed;
  ASSERT_TRUE(nvtest::ReadFile(nvtest::DataPath("xml/settings-layout.xml"), &seed));
  // The comment behind the root adds cuts that fall after a finished document.
  seed += "<!-- trailing -->";
  // The search expects the fixture's root tag without attributes; the range check in the loop
  // below depends on both positions being found.
  size_t root_open = seed.find("<CMeridel>");
  size_t root_close = seed.find("</CMeridel>");

  // Null trees: the readers answer null or -1.
  EXPECT_EQ(mxmlGetNodeText(nullptr), nullptr);
  EXPECT_EQ(mxmlNEGetText(nullptr, "SC"), nullptr);
  EXPECT_EQ(mxmlNEGetAttr(nullptr, "VER", "value"), nullptr);
  EXPECT_EQ(mxmlSaveStringCtx(nullptr, nullptr, 0, mxmlDefaultSaveCB, nullptr), -1);

  nvtest::TempDir dir;
  std::vector<std::string> lint_files;
  int loaded = 0;
  // Tries every length from the empty text up to the complete seed.
  for (size_t len = 0; len <= seed.size(); len++) {
    Tree t(Parse(seed.substr(0, len)));
    // Once the root element is open, a cut document does not load. (Mini-XML drops a tag cut
    // before its '>' at the very end: shorter prefixes give the declaration alone, and a cut in
    // the last end tag still loads.)
    if (len >= root_open + strlen("<CMeridel>") && len < root_close) {
      EXPECT_EQ(t.node, nullptr) << "prefix of " << len;
    }
    if (!t.node) continue;
    loaded++;
    std::vector<std::string> saved;
    Exercise(t.node, &saved);
    std::string cut = seed.substr(0, len);
    size_t last = cut.find_last_not_of('\n');
    // Being past the start of the last end tag is not enough, as the cut may lie inside that tag
    // or inside the trailing comment. Ignoring line ends, the last character must be '>': a cut
    // after "</CMeri" ends in i and is not given to xmllint.
    if (len > root_close && last != std::string::npos && cut[last] == '>') {  // complete documents
      lint_files.push_back(dir.file("trunc" + std::to_string(len) + ".xml"));
      nvtest::WriteFile(lint_files.back(), saved[0]);
    }
  }
  EXPECT_GT(loaded, 0);
  ASSERT_FALSE(lint_files.empty());
  std::string msg;
  EXPECT_TRUE(XmllintAccepts(lint_files, &msg)) << msg;

  // Mutations of the seed and random texts from an XML-ish alphabet.
  std::mt19937 rng(2024);
  // Mixes markup characters and quotes with control bytes and with both halves of a UTF-8 pair,
  // which also occur alone, so valid and broken sequences arise.
  const std::string alphabet = "<>/&;=\"'!?[]-abAB \n\t\x01\x7f\x80\xC3\xA9\xFF#x0CDATA";
  int mutated_loaded = 0;
  for (int i = 0; i < 3000; i++) {
    std::string s = seed;
    int edits = 1 + (int)(rng() % 4);
    // The check for an empty string matters because the position is taken modulo the size, and an
    // erase may have removed everything.
    for (int e = 0; e < edits && !s.empty(); e++) {
      size_t at = rng() % s.size();
      // The edits overwrite one byte, insert one byte, delete up to 16 bytes, or copy a piece of
      // up to 24 bytes from elsewhere in the text, which can double tags.
      switch (rng() % 4) {
        case 0: s[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 2: s.erase(at, 1 + rng() % 16); break;
        default: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 24)); break;
      }
    }
    Tree t(Parse(s));
    if (t.node) {
      mutated_loaded++;
      Exercise(t.node, nullptr);
    }
  }
  EXPECT_GT(mutated_loaded, 300);  // enough damaged documents reach the readers and the writer
  for (int i = 0; i < 1000; i++) {
    std::string s;
    int n = (int)(rng() % 80);
    for (int k = 0; k < n; k++) s += alphabet[rng() % alphabet.size()];
    // Half of the texts are wrapped in an element, since bare text without a root is refused and
    // would not get as far as the writer.
    if (i % 2) s = "<a>" + s + "</a>";
    Tree t(Parse(s));
    if (t.node) Exercise(t.node, nullptr);
  }
  // Trees built in code with names from the same alphabet: what is written loads again as the
  // same tree (names that are not XML names are written as names).
  for (int i = 0; i < 2000; i++) {
    auto name = [&]() {
      std::string n;
      int len = 1 + (int)(rng() % 6);
      for (int k = 0; k < len; k++) n += alphabet[rng() % alphabet.size()];
      if (n[0] == '!' || n[0] == '?') n[0] = 'n';  // the library's own declarations and comments
      return n;
    };
    Tree t(mxmlNewElement(MXML_NO_PARENT, name().c_str()));
    int kids = (int)(rng() % 4);
    for (int k = 0; k < kids; k++) {
      mxml_node_t *kid = mxmlNewElement(t.node, name().c_str());
      int attrs = (int)(rng() % 3);
      for (int a = 0; a < attrs; a++) mxmlElementSetAttr(kid, name().c_str(), name().c_str());
    }
    // Written without layout whitespace, so that the node counts below compare only the nodes that
    // were built.
    std::string s1 = Save(t.node, 0, false, nullptr);
    Tree t2(Parse(s1));
    ASSERT_NE(t2.node, nullptr) << "writer output does not load:\n" << s1;
    EXPECT_EQ(Save(t2.node, 0, false, nullptr), s1);
    // Equal text alone would not show a name that had split into several nodes on loading; the
    // counts would then differ.
    int count1 = 0, count2 = 0;
    for (mxml_node_t *n = t.node; n; n = mxmlWalkNext(n, t.node, MXML_DESCEND)) count1++;
    for (mxml_node_t *n = t2.node; n; n = mxmlWalkNext(n, t2.node, MXML_DESCEND)) count2++;
    EXPECT_EQ(count1, count2) << s1;
  }
  {
    // A character that cannot stand in a name is written as an underscore: "<" becomes "_", "a b"
    // becomes "a_b", and "1x" becomes "_x" because a digit cannot come first. In the child's name
    // the valid pair for é stays and the stray FF is replaced.
    Tree t(mxmlNewElement(MXML_NO_PARENT, "<"));
    mxmlElementSetAttr(t.node, "a b", "1");
    mxmlElementSetAttr(t.node, "a<b", "2");  // the same name once written: dropped
    mxmlElementSetAttr(t.node, "1x", "3");
    mxmlNewElement(t.node, "\xC3\xA9t\xFF");
    EXPECT_EQ(Save(t.node, 0, false, nullptr), "<_ a_b=\"1\" _x=\"3\"><\xC3\xA9t_ /></_>\n");
  }
  // Deep nesting: the writer walks without recursion.
  std::string deep;
  // At 20000 levels, a function that called itself once per level would risk running out of stack;
  // the tree is loaded, saved and finally deleted at this depth.
  for (int i = 0; i < 20000; i++) deep += "<d>";
  deep += "x";
  for (int i = 0; i < 20000; i++) deep += "</d>";
  Tree t(Parse(deep));
  ASSERT_NE(t.node, nullptr);
  std::string out = Save(t.node, 0, false);
  EXPECT_EQ(out, deep + "\n");
  // The x belongs to the innermost d only. The lookup finds the first d below the top, which has
  // nothing but another d inside, and the text of child elements does not count.
  EXPECT_EQ(Text(mxmlNEGetText(t.node, "d")), "<null>");
}

}  // namespace
