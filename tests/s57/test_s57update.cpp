// Update files: finding them by update number in both folder layouts, applying edits as GDAL does, and
// refusing edits whose counts overrun their fields.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include <cpl_string.h>

#include "base/log.h"
#include "s57/s57reader.h"
#include "support/testutil.h"

using namespace s57;

namespace {

// The tests below mostly run these two programs through the shell. The script writes cells with
// their updates and compares dumps, and the dump tool prints a cell as text, so what an edit did
// is judged by comparing text.
const std::string kGen = nvtest::SourcePath("tests/tools/s57gen.py");
const std::string kDump = nvtest::BinaryPath("tools/s57dump/nv-s57dump");

// args goes to the shell as it is, so callers quote each path themselves and may append a
// redirection, as the gdaldump call does.
std::string Py(const std::string &args) { return std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " " + args; }

// A failing exit code is recorded without ending the test, and whatever was printed is still
// returned.
std::string Dump(const std::string &cell, bool updates) {
  std::string out;
  int rc = nvtest::RunCommand(nvtest::ShellQuote(kDump) + (updates ? " " : " --no-updates ") + nvtest::ShellQuote(cell), &out);
  EXPECT_EQ(rc, 0) << cell << "\n" << out;
  return out;
}

// The target needs a '/', since without one substr yields the whole name and mkdir would create a
// directory there. A failed ASSERT leaves only this function, and the caller goes on.
void Copy(const std::string &from, const std::string &to) {
  std::string dir = to.substr(0, to.rfind('/'));
  ASSERT_EQ(nvtest::RunCommand("mkdir -p " + nvtest::ShellQuote(dir) + " && cp " + nvtest::ShellQuote(from) + " " +
                               nvtest::ShellQuote(to)),
            0);
}

// A null list gives an empty vector. The strings are copied out before CSLDestroy releases them
// along with the list.
std::vector<std::string> Found(const std::string &base) {
  std::vector<std::string> out;
  char **list = S57Reader::FindUpdates(base.c_str());
  for (int i = 0; list && list[i]; i++) out.push_back(list[i]);
  CSLDestroy(list);
  return out;
}

// The log hook is a plain function without a context argument, so the lines it receives are
// gathered in a global.
std::vector<std::string> g_log;
void Capture(const char *text) { g_log.push_back(text); }

TEST(FindUpdates, LayoutsGapsAndNumbers) {
  const std::string u0 = nvtest::DataPath("s57/upd/U.000"), u1 = nvtest::DataPath("s57/upd/U.001"),
                    u2 = nvtest::DataPath("s57/upd/U.002");
  // Fixtures are copied under new names, so a file's extension and the update number inside it can
  // disagree: U.002 stored as X.001 is reached as update 1 but holds 2.
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;  // fixture -> path under the case folder
    std::string base;
    std::vector<std::string> expect;
    const char *log;  // expected piece of a log line, or null
  } cases[] = {
      {"nested", {{u0, "A/0/X.000"}, {u1, "A/1/X.001"}, {u2, "A/2/X.002"}}, "A/0/X.000", {"A/1/X.001", "A/2/X.002"}, nullptr},
      {"beside and nested", {{u0, "A/0/X.000"}, {u1, "A/0/X.001"}, {u2, "A/2/X.002"}}, "A/0/X.000", {"A/0/X.001", "A/2/X.002"}, nullptr},
      {"gap", {{u0, "X.000"}, {u2, "X.002"}}, "X.000", {}, "update 001 missing"},
      {"number inside differs", {{u0, "X.000"}, {u2, "X.001"}}, "X.000", {}, "holds update 2, expected 1"},
      {"not a base cell", {{u0, "X.000"}, {u1, "X.001"}}, "X.001", {}, nullptr},
      {"missing base", {{u1, "X.001"}}, "X.000", {}, nullptr},
  };
  int mask = rc_log_set_mask(RC_LOG_ERROR | RC_LOG_WARNING);
  rc_log_set_fun(Capture);
  for (auto &c : cases) {
    // A fresh folder for each case keeps updates of an earlier one from being found.
    nvtest::TempDir tmp;
    for (auto &f : c.files) Copy(f.first, tmp.file(f.second));
    g_log.clear();
    std::vector<std::string> expect;
    for (auto &e : c.expect) expect.push_back(tmp.file(e));
    EXPECT_EQ(Found(tmp.file(c.base)), expect) << c.name;
    // A null log leaves the messages unchecked; it does not demand silence.
    if (c.log) {
      bool seen = false;
      for (auto &l : g_log) seen = seen || l.find(c.log) != std::string::npos;
      EXPECT_TRUE(seen) << c.name;
    }
  }
  // The loop body has only EXPECT checks, so a mismatch still reaches this point and the hook and
  // mask are put back for later tests.
  rc_log_set_fun(nullptr);
  rc_log_set_mask(mask);
}

TEST(ApplyUpdates, PointerAndCoordinateEditsAsGdalAppliesThem) {
  nvtest::TempDir tmp;
  ASSERT_EQ(nvtest::RunCommand(Py("edits " + nvtest::ShellQuote(tmp.path()))), 0);
  std::string cell = tmp.file("E.000");
  std::string ours = Dump(cell, true);
  // Guards the comparison below against a run in which no edit took effect.
  EXPECT_NE(ours, Dump(cell, false)) << "the edits changed nothing";
  ASSERT_TRUE(nvtest::WriteFile(tmp.file("ours.json"), ours));
  ASSERT_EQ(nvtest::RunCommand(Py("gdaldump " + nvtest::ShellQuote(cell) + " > " + nvtest::ShellQuote(tmp.file("gdal.json")))), 0);
  std::string report;
  EXPECT_EQ(nvtest::RunCommand(Py("compare " + nvtest::ShellQuote(tmp.file("ours.json")) + " " +
                                  nvtest::ShellQuote(tmp.file("gdal.json"))),
                               &report),
            0)
      << report;
}

TEST(HostileUpdate, CountsBeyondTheirFieldsChangeNothing) {
  nvtest::TempDir tmp;
  ASSERT_EQ(nvtest::RunCommand(Py("hostile-edits " + nvtest::ShellQuote(tmp.path()))), 0);
  std::string cell = tmp.file("H.000");
  // Dump also expects exit code 0, so the reader has to get through the bad updates as well as
  // leave the objects unchanged.
  EXPECT_EQ(Dump(cell, true), Dump(cell, false));
}

TEST(ApplyUpdates, InsertOfAnExistingIdReplacesIt) {
  nvtest::TempDir tmp;
  ASSERT_EQ(nvtest::RunCommand(Py("reinsert " + nvtest::ShellQuote(tmp.path()))), 0);
  std::string cell = tmp.file("R.000");
  std::string before = Dump(cell, false), after = Dump(cell, true);
  auto lines = [](const std::string &s) { return std::count(s.begin(), s.end(), '\n'); };
  // An insert that appended a second record instead of replacing the first would show as extra
  // lines.
  EXPECT_EQ(lines(before), lines(after));
  EXPECT_NE(after.find("\"rcid\": 1, \"prim\": 1, \"attrs\": {\"COLOUR\": \"2\", \"OBJNAM\": \"Replaced\"}, "
                       "\"geom\": {\"type\": \"Point\", \"coordinates\": [10.9, 54.9]}"),
            std::string::npos)
      << after;
  // This is a substring search, so a name such as "Buoy 10" in the generated cell would fail it
  // too.
  EXPECT_EQ(after.find("Buoy 1"), std::string::npos);
}

}  // namespace
