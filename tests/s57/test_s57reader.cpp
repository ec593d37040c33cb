// The reader against GDAL's reading of the same cells (GDAL's S57 writer made them): the same features
// in the same order, attribute texts and coordinates, with and without the update files.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "s57/ogr_feature.h"
#include "s57/s57catalog.h"
#include "s57/s57reader.h"
#include "support/testutil.h"

using namespace s57;

namespace {

const std::string kGen = nvtest::SourcePath("tests/tools/s57gen.py");
const std::string kDump = nvtest::BinaryPath("tools/s57dump/nv-s57dump");

std::string Py(const std::string &args) { return std::string(nvtest::Python()) + " " + nvtest::ShellQuote(kGen) + " " + args; }

// Runs nv-s57dump and GDAL on each cell (with or without its updates) and compares their dumps; the
// comparisons' report on failure. GDAL's dumps come from one start of the generator (after the
// commands in first, which make the cells), the comparisons from another.
void ExpectSameAsGdal(const std::vector<std::pair<std::string, bool>> &cells, const nvtest::TempDir &tmp,
                      const std::string &first = "") {
  // The commands in first open the batch, so the cells they make exist by the time a later line
  // dumps them.
  std::string dumps = first, compares, report;
  for (size_t i = 0; i < cells.size(); i++) {
    std::string flag = cells[i].second ? "" : " --no-updates", n = std::to_string(i);
    // The index ties the files together: cell 0 gives gdal0.json and ours0.json, and its compare
    // line names both. This redirection is part of a batch line, not of a shell command run here.
    dumps += "gdaldump " + nvtest::ShellQuote(cells[i].first) + flag + " > " + nvtest::ShellQuote(tmp.file("gdal" + n + ".json")) + "\n";
    compares += "compare " + nvtest::ShellQuote(tmp.file("ours" + n + ".json")) + " " +
                nvtest::ShellQuote(tmp.file("gdal" + n + ".json")) + "\n";
  }
  ASSERT_TRUE(nvtest::WriteFile(tmp.file("dumps.txt"), dumps));
  ASSERT_EQ(nvtest::RunCommand(Py("batch <" + nvtest::ShellQuote(tmp.file("dumps.txt"))), &report), 0) << report;
  // Our dumps must come after the first batch, because cells made by it are not on disk earlier.
  for (size_t i = 0; i < cells.size(); i++) {
    std::string flag = cells[i].second ? "" : " --no-updates", ours = tmp.file("ours" + std::to_string(i) + ".json");
    ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(kDump) + flag + " " + nvtest::ShellQuote(cells[i].first) + " > " +
                                 nvtest::ShellQuote(ours)),
              0)
        << cells[i].first;
    std::string a;
    nvtest::ReadFile(ours, &a);
    // An empty dump is reported here with the cell's path, before the comparison speaks only of
    // numbered files.
    EXPECT_GT(a.size(), 0u) << cells[i].first;
  }
  ASSERT_TRUE(nvtest::WriteFile(tmp.file("compares.txt"), compares));
  int rc = nvtest::RunCommand(Py("batch <" + nvtest::ShellQuote(tmp.file("compares.txt"))), &report);
  // The report knows the dumps by number, so this list leads from each number back to its cell and
  // update setting.
  std::string names;
  for (size_t i = 0; i < cells.size(); i++)
    names += "ours" + std::to_string(i) + ": " + cells[i].first + (cells[i].second ? " with updates\n" : " without updates\n");
  EXPECT_EQ(rc, 0) << names << report;
}

void ExpectSameAsGdal(const std::string &cell, bool updates, const nvtest::TempDir &tmp) {
  ExpectSameAsGdal({{cell, updates}}, tmp);
}

TEST(ReaderVsGdal, FixtureCellsReadAlike) {
  nvtest::TempDir tmp;
  std::vector<std::pair<std::string, bool>> cells;
  // Three cells, each with and without updates, give six comparisons in one batch.
  for (const char *cell : {"s57/C.000", "s57/L.000", "s57/upd/U.000"})
    for (bool updates : {true, false}) cells.push_back({nvtest::DataPath(cell), updates});
  ExpectSameAsGdal(cells, tmp);
}

TEST(ReaderVsGdal, AreasFromShuffledEdgesMatchGdalRings) {
  // Each seed shuffles the order of the area edges in the feature records differently.
  nvtest::TempDir tmp;
  std::vector<std::pair<std::string, bool>> cells;
  std::string make;
  for (int seed = 1; seed <= 6; seed++) {
    std::string cell = tmp.file("S" + std::to_string(seed) + ".000");
    // Only the command is noted here; the cell itself is written when the batch runs, so nothing
    // may open the path before that.
    make += "cell " + nvtest::ShellQuote(cell) + " " + std::to_string(seed) + "\n";
    cells.push_back({cell, true});
  }
  ExpectSameAsGdal(cells, tmp, make);
}

TEST(ReaderVsGdal, CopiedCellKeepsItsUpdates) {
  // A copy without preserved times leaves the update files older than the base cell.
  nvtest::TempDir tmp;
  for (const char *n : {"U.000", "U.001", "U.002"})
    ASSERT_EQ(nvtest::RunCommand("cp " + nvtest::ShellQuote(nvtest::DataPath(std::string("s57/upd/") + n)) + " " +
                                 nvtest::ShellQuote(tmp.file(n))),
              0);
  ASSERT_EQ(nvtest::RunCommand("touch -d '2001-01-01' " + nvtest::ShellQuote(tmp.file("U.001")) + " " +
                               nvtest::ShellQuote(tmp.file("U.002"))),
            0);
  // The list belongs to the caller and is released with CSLDestroy. Both updates must be found
  // although their times are older than the base cell's.
  char **list = S57Reader::FindUpdates(tmp.file("U.000").c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(CSLCount(list), 2);
  CSLDestroy(list);
  ExpectSameAsGdal(tmp.file("U.000"), true, tmp);
}

TEST(ReaderVsGdal, Latin1TextBecomesUtf8) {
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(kDump) + " " + nvtest::ShellQuote(nvtest::DataPath("s57/L.000")), &out), 0);
  // The expected text is spelled in UTF-8 bytes: the Latin-1 byte e5 becomes c3 a5. A hex escape
  // runs on over any following hex digit, so a letter from a to f right after one would need a
  // split literal.
  EXPECT_NE(out.find("\"OBJNAM\": \"K\xc3\xa5re \xc3\x98st\""), std::string::npos) << out;
  // A value whose first byte is above 0x7f is still one-byte text at lexical level 1.
  EXPECT_NE(out.find("\"OBJNAM\": \"\xc3\x86r\xc3\xb8 havn\""), std::string::npos) << out;
}

TEST(ReaderVsGdal, TwoByteNationalTextBecomesUtf8) {
  // NALL 2: the text is UCS-2, whose bytes include zeros that would end a one-byte reading early.
  nvtest::TempDir tmp;
  std::string cell = tmp.file("N.000");
  ASSERT_EQ(nvtest::RunCommand(Py("national " + nvtest::ShellQuote(cell))), 0);
  ExpectSameAsGdal(cell, true, tmp);
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(kDump) + " " + nvtest::ShellQuote(cell), &out), 0);
  // The last character takes three bytes, e2 9a 93, for the single two-byte unit 2693, so the test
  // covers text beyond Latin-1 too.
  EXPECT_NE(out.find("\"NOBJNM\": \"\xc3\x86r\xc3\xb8 \xe2\x9a\x93\""), std::string::npos) << out;
}

TEST(ReaderRecords, AliasCodesUnknownClassesAndEmptyNumbers) {
  nvtest::TempDir tmp;
  std::string cell = tmp.file("A.000");
  ASSERT_EQ(nvtest::RunCommand(Py("aliases " + nvtest::ShellQuote(cell))), 0);
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(kDump) + " " + nvtest::ShellQuote(cell), &out), 0);
  // Each case is a piece of the dump that must or must not occur. The first ends its attribute
  // list right after DRVAL2, so any attribute printed besides it would break the match.
  struct {
    const char *text;
    bool present;
  } cases[] = {
      {"{\"objl\": 42, \"class\": \"DEPARE\", \"rcid\": 20, \"prim\": 3, \"attrs\": {\"DRVAL2\": \"12\"}, \"geom\": {\"type\": \"Polygon\"", true},
      {"\"rcid\": 21,", false},
      {"\"rcid\": 22, \"prim\": 2, \"attrs\": {\"CATSLC\": \"4\"}", true},
  };
  for (auto &c : cases) EXPECT_EQ(out.find(c.text) != std::string::npos, c.present) << c.text << "\n" << out;
}

class Reader : public ::testing::Test {
 protected:
  // The registrar must be loaded before a reader is given its address, and LoadInfo returns 1 on
  // success.
  void SetUp() override { ASSERT_EQ(reg.LoadInfo(nullptr, nullptr, 0, S57M_PROGRAM_OPTIONS), 1); }
  S57ClassRegistrar reg;
};

TEST_F(Reader, DataSetFeatureFirstThenFeaturesByRecordId) {
  S57Reader r(nvtest::DataPath("s57/C.000").c_str());
  r.SetOptions(S57M_PROGRAM_OPTIONS, 0);
  // The order of calls matters: options are set before the cell is opened, and the registrar is
  // set before the classes are collected from it. Only then are features read.
  ASSERT_EQ(r.Open(0), 1);
  r.SetClassBased(&reg);
  ASSERT_EQ(r.CollectClassList(nullptr, 0), 1);
  // The first feature describes the data set. Each feature returned belongs to the caller, who
  // destroys it.
  OGRFeature *ds = r.ReadNextFeature();
  ASSERT_NE(ds, nullptr);
  EXPECT_STREQ(ds->GetDefnRef()->GetName(), "DSID");
  EXPECT_EQ(ds->GetFID(), 0);
  EXPECT_EQ(ds->GetFieldAsInteger(ds->GetFieldIndex("DSPM_COMF")), 10000000);
  EXPECT_STREQ(ds->GetFieldAsString(ds->GetFieldIndex("DSID_DSNM")), "C.000");
  OGRFeature::DestroyFeature(ds);
  int last = 0, n = 0;
  while (OGRFeature *f = r.ReadNextFeature()) {
    // Numbering starts at 0 again after the data set feature, which has FID 0 itself, so n counts
    // only the features proper.
    EXPECT_EQ(f->GetFID(), n);
    // Field 0 holds the record identifier, which must rise strictly from one feature to the next;
    // equal values fail as well.
    EXPECT_GT(f->GetFieldAsInteger(0), last);
    last = f->GetFieldAsInteger(0);
    // Field 3 holds the class code; 17 is the buoy, whose two colours must come as an integer list
    // in their stored order.
    if (f->GetFieldAsInteger(3) == 17) {
      int i = f->GetDefnRef()->GetFieldIndex("COLOUR");
      ASSERT_GE(i, 0);
      EXPECT_EQ(f->GetDefnRef()->GetFieldDefn(i)->GetType(), OFTIntegerList);
      int count = 0;
      const int *v = f->GetFieldAsIntegerList(i, &count);
      ASSERT_EQ(count, 2);
      EXPECT_EQ(v[0], 3);
      EXPECT_EQ(v[1], 1);
    }
    if (f->GetFieldAsInteger(3) == 129) {
      OGRGeometry *g = f->GetGeometryRef();
      ASSERT_NE(g, nullptr);
      // The value is the line string type 2 with the high bit that OGR uses for geometries with a
      // third coordinate. The unsigned cast avoids comparing against a negative enum value.
      EXPECT_EQ((unsigned)g->getGeometryType(), 0x80000002u);
      EXPECT_EQ(static_cast<OGRLineString *>(g)->getNumPoints(), 5);
      EXPECT_DOUBLE_EQ(static_cast<OGRLineString *>(g)->getZ(0), 5.5);
    }
    n++;
    OGRFeature::DestroyFeature(f);
  }
  EXPECT_EQ(n, 8);
  // The loop ends at the first null, so the error code is needed to tell a normal end from a
  // failed read.
  EXPECT_EQ(r.GetErrorCode(), 0);
}

TEST_F(Reader, UnreadableAndMissingCellsGiveTheirCodes) {
  nvtest::TempDir tmp;
  nvtest::WriteFile(tmp.file("junk.000"), std::string(200, 'x'));
  struct {
    std::string path;
    int code;
  } cases[] = {{tmp.file("none.000"), -18}, {tmp.path(), -18}, {tmp.file("junk.000"), -17}};
  for (auto &c : cases) {
    S57Reader r(c.path.c_str());
    EXPECT_EQ(r.Open(0), 0) << c.path;
    EXPECT_EQ(r.GetErrorCode(), c.code) << c.path;
    std::string out;
    EXPECT_NE(nvtest::RunCommand(nvtest::ShellQuote(kDump) + " " + nvtest::ShellQuote(c.path), &out), 0);
    // The tool must print the reader's code and nothing else on its output, besides failing.
    EXPECT_EQ(out, std::to_string(c.code) + "\n");
  }
}

}  // namespace
