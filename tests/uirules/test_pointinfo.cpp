// Tests of nv-pointinfo: the charts at a point of a settings folder's chart index (S-57 cells written by GDAL, generated KAP charts, with bad, missing and off cells), the objects of the list view, the text viewer's text and link decisions.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "support/kapfile.h"
#include "support/testutil.h"

namespace {

const std::string kTool = nvtest::BinaryPath("tools/pointinfo/nv-pointinfo");

class PointInfo : public ::testing::Test {
 protected:
  int Run(const std::string &args, std::string *out) {
    out->clear();
    return nvtest::RunCommand(nvtest::ShellQuote(kTool) + " " + args + " 2>/dev/null", out);
  }
  std::string Dir() { return nvtest::ShellQuote(dir.path()); }
  // A KAP chart of the box in the folder.
  std::string Kap(const char *name, double w, double s, double e, double n, int scale) {
    std::string path = dir.file(std::string(name) + ".kap");
    EXPECT_TRUE(nvtest::WriteFile(path, nvtest::MercatorKap(name, w, s, e, n, scale)));
    return path;
  }
  nvtest::TempDir dir;
};

// Harbour cell NV000001 by GDAL's S-57 writer (around 10.25 E 54.25 N), and three KAP charts over
// it, of which one is damaged and one deleted after they were added, and the cell switched off.
TEST_F(PointInfo, ChartsAtThePointWithTheirState) {
  std::string cell = dir.file("NV000001.000");
  ASSERT_EQ(nvtest::RunCommand(std::string(nvtest::Python()) + " " +
                               nvtest::ShellQuote(nvtest::SourcePath("tests/tools/s57gen.py")) + " navaids " +
                               nvtest::ShellQuote(cell)),
            0);
  std::string good = Kap("GOODKAP", 10.0, 54.0, 10.5, 54.5, 80000);
  std::string bad = Kap("BADKAP", 10.1, 54.1, 10.4, 54.4, 40000);
  std::string gone = Kap("GONEKAP", 9.5, 53.5, 11.0, 55.0, 250000);
  Kap("FARKAP", 20.0, 60.0, 20.5, 60.5, 80000);
  std::string out;
  ASSERT_EQ(Run(Dir() + " add " + nvtest::ShellQuote(cell) + " " + nvtest::ShellQuote(good) + " " +
                    nvtest::ShellQuote(bad) + " " + nvtest::ShellQuote(gone) + " " +
                    nvtest::ShellQuote(dir.file("FARKAP.kap")),
                &out),
            0)
      << out;
  ASSERT_EQ(Run(Dir() + " charts 10.25 54.25", &out), 0);
  for (const char *n : {"NV000001", "GOODKAP", "BADKAP", "GONEKAP"})
    EXPECT_NE(out.find(std::string("\"name\": \"") + n + "\""), std::string::npos) << n << "\n" << out;
  EXPECT_EQ(out.find("FARKAP"), std::string::npos) << out;
  EXPECT_NE(out.find("{\"name\": \"NV000001\", \"scale\": \"1:52000\", \"format\": \"S57\", \"status\": \"\"}"),
            std::string::npos)
      << out;

  // Damaged (a changed file the reader refuses), missing, and switched off.
  sleep(1);  // the start-up check compares modification times in whole seconds
  ASSERT_TRUE(nvtest::WriteFile(bad, "not a chart at all\n"));
  ASSERT_EQ(unlink(gone.c_str()), 0);
  ASSERT_EQ(Run(Dir() + " off NV000001 GOODKAP", &out), 0) << out;
  ASSERT_EQ(Run(Dir() + " charts 10.25 54.25", &out), 0);
  struct Row {
    const char *line;
  } rows[] = {
      {"{\"name\": \"NV000001\", \"scale\": \"1:52000\", \"format\": \"S57\", \"status\": \"Off\"}"},
      {"{\"name\": \"GOODKAP\", \"scale\": \"1:80000\", \"format\": \"BSB\", \"status\": \"Off\"}"},
      {"{\"name\": \"BADKAP\", \"scale\": \"1:40000\", \"format\": \"BSB\", \"status\": \"Bad Data\"}"},
      {"{\"name\": \"GONEKAP\", \"scale\": \"1:250000\", \"format\": \"BSB\", \"status\": \"Missing\"}"},
  };
  for (const Row &r : rows) EXPECT_NE(out.find(r.line), std::string::npos) << r.line << "\n" << out;

  // Switched off, the cell answers no object query; on again, it does.
  ASSERT_EQ(Run(Dir() + " objects 10.25 54.25", &out), 0);
  EXPECT_EQ(out.find("Buoy"), std::string::npos) << out;
  ASSERT_EQ(Run(Dir() + " on NV000001", &out), 0) << out;
  ASSERT_EQ(Run(Dir() + " objects 10.25 54.25", &out), 0);
  EXPECT_NE(out.find("{\"name\": \"Buoy, lateral\", \"child\": false, \"attrs\": [[\"Buoy shape\", "
                     "\"can (cylindrical)\"]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"name\": \" \xC2\xBB Light\", \"child\": true, \"attrs\": [[\"Colour\", \"red\"], "
                     "[\"Light characteristic\", \"flashing\"]"),
            std::string::npos)
      << out;
  ASSERT_EQ(Run(Dir() + " charts 10.25 54.25", &out), 0);
  EXPECT_NE(out.find("\"NV000001\", \"scale\": \"1:52000\", \"format\": \"S57\", \"status\": \"\""),
            std::string::npos)
      << out;
  // Nowhere.
  ASSERT_EQ(Run(Dir() + " charts -40 10", &out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(Run(Dir() + " objects -40 10", &out), 0);
  EXPECT_EQ(out, "");
}

TEST_F(PointInfo, FailuresAreAResultCode) {
  std::string out;
  EXPECT_EQ(Run(Dir() + " charts 200 10", &out), 1);
  EXPECT_EQ(out, "{\"rc\": -17}\n");
  EXPECT_EQ(Run("text " + nvtest::ShellQuote(dir.file("absent.txt")), &out), 1);
  EXPECT_EQ(out, "{\"rc\": -18}\n");
}

TEST_F(PointInfo, TextAndLinks) {
  std::string f = dir.file("Notes.TXT");
  ASSERT_TRUE(nvtest::WriteFile(f, "Harbour \"notes\"\r\nsecond \xE9 line\r\n"));
  std::string out;
  ASSERT_EQ(Run("text " + nvtest::ShellQuote(f), &out), 0);
  EXPECT_EQ(out, "{\"title\": \"Notes.TXT\", \"text\": \"Harbour \\\"notes\\\"\\nsecond   line\\n\"}\n");
  struct Case {
    const char *target, *want;
  } cases[] = {
      {"FILE:///tmp/Notes.TXT", "{\"action\": \"viewer\", \"path\": \"/tmp/Notes.TXT\"}\n"},
      {"file:///tmp/a.txt.bak", "{\"action\": \"refused\"}\n"},
      {"javascript:alert(1)", "{\"action\": \"refused\"}\n"},
      {"https://example.org/x", "{\"action\": \"browser\", \"url\": \"https://example.org/x\"}\n"},
      {"HTTP://example.org/x.txt", "{\"action\": \"browser\", \"url\": \"HTTP://example.org/x.txt\"}\n"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Run("link " + nvtest::ShellQuote(c.target), &out), 0);
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
