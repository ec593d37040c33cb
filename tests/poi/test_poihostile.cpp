// Damaged and hostile POI documents and source definitions: a clear code, the database sound, no crash or hang.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "poi/poi.h"
#include "support/testutil.h"

using namespace nvtest;

namespace {

// Shared by the mutation test and the tool test. The first point goes in with an escaped name and
// a record of table 1, while the second sits on the edge of the coordinate range and carries a
// delete mark. An import therefore handles two points but leaves one POI.
const char kDoc[] =
    "<?xml version=\"1.0\"?><gpx><extensions><wj:source>default_source</wj:source><wj:count>2</wj:count></extensions>"
    "<wpt lat=\"10.5\" lon=\"20.25\"><name>A &amp; B</name><desc>d</desc><sym>poi_red_flag</sym><extensions>"
    "<wj:id>5</wj:id><wj:type>Business:Marina</wj:type><wj:ts>2015-06-01T12:00:00Z</wj:ts><wj:status>1</wj:status>"
    "<record table=\"1\"><wj:id>3</wj:id><gpx:desc>r</gpx:desc></record></extensions></wpt>"
    "<wpt lat=\"-90\" lon=\"180\"><name>B</name><extensions><wj:id>6</wj:id><wj:delete/></extensions></wpt></gpx>";

// The destructor body runs before any member is destroyed, so the manager is released while the
// directory holding its database still exists.
struct Fixture {
  TempDir d;
  conf_st conf;
  poi_mgr_st m;
  Fixture() {
    // Members left without an initialiser hold indeterminate values, so both structs are zeroed
    // before the few settings used here are filled in.
    memset(&conf, 0, sizeof conf);
    memset(&m, 0, sizeof m);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed
    // setup is recorded here and the test body still runs.
    EXPECT_EQ(POIMgrInit(&m, &conf, (d.path() + "/poi.db").c_str(), nullptr), 0);
    EXPECT_EQ(POIMgrInitData(&m), 0);
  }
  ~Fixture() { POIMgrFree(&m); }
};

}  // namespace

// Cut at every length, bytes flipped at random: every load ends with 0 or a negative code and
// leaves no batch open.
TEST(PoiHostile, CutAndMutatedDocuments) {
  // One manager takes all the loads, so harm done to its state by one damaged document can show in
  // a later one.
  Fixture f;
  std::string doc = kDoc;
  // Lengths run 0, 7, 14 and on below the full size, so the first case is the empty text.
  for (size_t n = 0; n < doc.size(); n += 7) {
    std::string t = doc.substr(0, n);
    int rc = POILoadStringXML(&f.m, t.c_str(), -1, nullptr, nullptr);
    // A damaged document may still load, so both 0 and a negative code pass; a positive result
    // fails.
    EXPECT_LE(rc, 0);
    EXPECT_EQ(f.m.batch, 0);
  }
  // The fixed seed gives the same sequence of numbers on each run, so a failing mutation can be
  // reproduced.
  std::mt19937 rng(11);
  for (int i = 0; i < 400; i++) {
    std::string t = doc;
    // Up to four bytes change, fewer if a position is drawn twice. A drawn 0 becomes 1, because
    // the text is passed as a C string and a zero byte would cut it short.
    for (int k = 0; k < 4; k++) t[rng() % t.size()] = (char)(rng() % 256 ?: 1);
    EXPECT_LE(POILoadStringXML(&f.m, t.c_str(), 16, nullptr, nullptr), 0);
    EXPECT_EQ(f.m.batch, 0);
  }
  // After the 400 mutated loads the source must still be usable, so a remap of its stored data has
  // to succeed.
  EXPECT_EQ(POIRemapDataXML(&f.m, f.m.sources[16], nullptr, nullptr), 0);
}

// Values beyond what a POI holds reject that POI alone.
TEST(PoiHostile, OutOfRangeValuesRejectThePoi) {
  Fixture f;
  // The cases are an infinite latitude, a longitude that is not a number, ids one above and one
  // below the 32-bit signed range, a record for table 4 and an unknown class name.
  const char *bad[] = {"<wpt lat=\"inf\" lon=\"1\"><extensions><wj:id>1</wj:id></extensions></wpt>",
                       "<wpt lat=\"1\" lon=\"nan\"><extensions><wj:id>2</wj:id></extensions></wpt>",
                       "<wpt lat=\"1\" lon=\"1\"><extensions><wj:id>2147483648</wj:id></extensions></wpt>",
                       "<wpt lat=\"1\" lon=\"1\"><extensions><wj:id>-2147483649</wj:id></extensions></wpt>",
                       "<wpt lat=\"1\" lon=\"1\"><extensions><wj:id>3</wj:id><record table=\"4\"/></extensions></wpt>",
                       "<wpt lat=\"1\" lon=\"1\"><extensions><wj:id>4</wj:id><wj:oc>nope</wj:oc></extensions></wpt>"};
  for (const char *w : bad) {
    // The good point comes after the bad one, so finding POI 100 proves that reading went on past
    // the rejection.
    std::string t = std::string("<gpx>") + w + "<wpt lat=\"1\" lon=\"1\"><extensions><wj:id>100</wj:id></extensions></wpt></gpx>";
    ASSERT_EQ(POILoadStringXML(&f.m, t.c_str(), 16, nullptr, nullptr), 0) << w;
    poi_st *p = POILoadFromDB(&f.m, f.m.sources[16], 100, 0);
    ASSERT_NE(p, nullptr);
    // POI 100 is loaded again in each round under the same id, and a count of 1 shows that repeats
    // do not pile up records.
    EXPECT_EQ(p->record_count, 1) << w;
    POIFreePOI(p);
    free(p);
    // These are the ids of the four bad points whose id is itself in range. A lookup of an absent
    // id still returns a POI, so absence shows as zero records, and that POI must be released too.
    for (int id : {1, 2, 3, 4}) {
      p = POILoadFromDB(&f.m, f.m.sources[16], id, 0);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->record_count, 0) << w;
      POIFreePOI(p);
      free(p);
    }
  }
}

// A long text and deep nesting inside a POI: a clear result, no hang.
TEST(PoiHostile, LongTextAndDeepNesting) {
  Fixture f;
#if defined(__SANITIZE_ADDRESS__)
  // Mini-XML grows its text buffer in steps: under the address checker every step copies it, so a
  // smaller text there.
  std::string big(1 << 20, 'a');
#else
  std::string big(10 << 20, 'a');
#endif
  std::string t = "<gpx><wpt lat=\"1\" lon=\"1\"><name>" + big + "</name><extensions><wj:id>9</wj:id></extensions></wpt></gpx>";
  EXPECT_EQ(POILoadStringXML(&f.m, t.c_str(), 16, nullptr, nullptr), 0);
  poi_st *p = POILoadFromDB(&f.m, f.m.sources[16], 9, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->name, nullptr);
  // Equal lengths show that the name came back from the database without being cut.
  EXPECT_EQ(strlen(p->name), big.size());
  POIFreePOI(p);
  free(p);
  std::string deep = "<gpx><wpt lat=\"1\" lon=\"1\"><extensions>";
  // These elements are never closed, so the text is unfinished as well as deep; the expected code
  // is the one for nesting.
  for (int i = 0; i < 20000; i++) deep += "<a>";
  EXPECT_EQ(POILoadStringXML(&f.m, deep.c_str(), 16, nullptr, nullptr), -17);
}

// Bytes that are not UTF-8 in a text reject that POI alone; the document reads on.
TEST(PoiHostile, TextThatIsNotUtf8RejectsItsPoi) {
  // In order: a byte UTF-8 never uses, a lead byte alone, an overlong slash, a surrogate, a value
  // just above U+10FFFF, a stray continuation byte and a cut three-byte sequence. The sixth
  // literal is split because a, b and c are hex digits and would be read into the escape.
  const char *bad[] = {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80" "abc", "\xe2\x82"};
  const char *where[] = {"<name>%s</name>", "<desc>x%sy</desc>", "<record table=\"0\"><gpx:desc>%s</gpx:desc></record>"};
  for (const char *b : bad)
    for (const char *w : where) {
      // Each of the 21 pairings gets a new database, so a POI stored by an earlier pairing cannot
      // satisfy or spoil the counts.
      Fixture f;
      char field[128];
      snprintf(field, sizeof field, w, b);
      std::string body = std::string(field);
      // This is a prefix test: a record has to go inside the extensions element, whereas name and
      // desc stand directly in the point.
      bool in_ext = body.rfind("<record", 0) == 0;
      std::string doc = "<gpx><wpt lat=\"1\" lon=\"1\"><name>first</name><extensions><wj:id>1</wj:id></extensions></wpt>"
                        "<wpt lat=\"2\" lon=\"2\">" +
                        (in_ext ? "" : body) + "<extensions><wj:id>2</wj:id>" + (in_ext ? body : "") +
                        "</extensions></wpt><wpt lat=\"3\" lon=\"3\"><name>caf\xc3\xa9</name><extensions><wj:id>3</wj:id>"
                        "</extensions></wpt></gpx>";
      ASSERT_EQ(POILoadStringXML(&f.m, doc.c_str(), 16, nullptr, nullptr), 0) << field;
      for (int id : {1, 2, 3}) {
        poi_st *p = POILoadFromDB(&f.m, f.m.sources[16], id, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->record_count, id == 2 ? 0 : 1) << field << " POI " << id;
        if (id == 3) {
          // The accented letter is a valid two-byte sequence, so correct text beyond ASCII must
          // come back byte for byte.
          EXPECT_STREQ(p->name, "caf\xc3\xa9");
        }
        POIFreePOI(p);
        free(p);
      }
    }
}

// Elements nested beyond any POI document end the load with -17; what came before stays.
TEST(PoiHostile, DeepNestingIsBounded) {
  Fixture f;
  std::string deep = "<gpx><wpt lat=\"1\" lon=\"1\"><extensions><wj:id>1</wj:id></extensions></wpt><wpt lat=\"2\" lon=\"2\">";
  std::string open, close;
  // Each element is closed here, so the document is well formed and depth alone can make the load
  // fail.
  for (int i = 0; i < 200000; i++) open += "<a>", close += "</a>";
  deep += open + close + "<extensions><wj:id>2</wj:id></extensions></wpt>"
                         "<wpt lat=\"3\" lon=\"3\"><extensions><wj:id>3</wj:id></extensions></wpt></gpx>";
  EXPECT_EQ(POILoadStringXML(&f.m, deep.c_str(), 16, nullptr, nullptr), -17);
  EXPECT_EQ(f.m.batch, 0);
  for (int id : {1, 2, 3}) {
    poi_st *p = POILoadFromDB(&f.m, f.m.sources[16], id, 0);
    ASSERT_NE(p, nullptr);
    // POI 1 was complete before the nesting began and stays. POI 3 is well formed but is never
    // reached, because the error ends the load.
    EXPECT_EQ(p->record_count, id == 1 ? 1 : 0) << id;
    POIFreePOI(p);
    free(p);
  }
}

// Source definitions that are not XML, cut short or nonsense.
TEST(PoiHostile, SourceDefinitions) {
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  const char *docs[] = {"<poi_source", "<poi_source id=\"1\" name=\"a\"><attr", "\xff\xfe", "<poi_source id=\"x\" name=\"a\"/>",
                        "<poi_source id=\"99999999999\" name=\"a\"/>", "<poi_source id=\"1\"/>"};
  for (const char *d : docs) {
    // Each text gets a zeroed manager that never went through POIMgrInit, so the source count
    // starts at 0 and any loaded definition would show.
    poi_mgr_st m;
    memset(&m, 0, sizeof m);
    int rc = POILoadSourceXML(&m, nullptr, d);
    EXPECT_LE(rc, 0) << d;
    EXPECT_EQ(m.source_count, 0) << d;  // nothing loaded (a byte-order mark alone reads as empty)
    POIMgrFree(&m);
  }
}

// The tool prints JSON lines and {"rc": R, ...} with exit 1 on failure; a failed import tells it in words.
TEST(PoiTool, ImportQueryDumpTree) {
  std::string tool = BinaryPath("tools/poi/nv-poi");
  if (!FileExists(tool)) GTEST_SKIP() << "nv-poi not built";
  TempDir d;
  std::string f = d.path() + "/a.gpx";
  ASSERT_TRUE(WriteFile(f, kDoc));
  std::string out;
  EXPECT_EQ(RunCommand(ShellQuote(tool) + " " + ShellQuote(d.path()) + " import " + ShellQuote(f), &out), 0);
  // Both points count as done, the deletion included.
  EXPECT_EQ(out, "{\"rc\": 0, \"source\": 16, \"done\": 2}\n");
  EXPECT_EQ(RunCommand(ShellQuote(tool) + " " + ShellQuote(d.path()) + " query 0 0 30 30", &out), 0);
  // The type 65792 is 0x010100, the number for Business:Marina (65536 + 256), and the name is
  // printed with its entity decoded.
  EXPECT_EQ(out,
            "{\"source\": 16, \"id\": 5, \"lat\": 10.5, \"lon\": 20.25, \"type\": 65792, \"icon\": 30, \"oc\": 0, "
            "\"name\": \"A & B\"}\n");
  // The default source has no sub-table: the record of table 1 is not stored.
  EXPECT_EQ(RunCommand(ShellQuote(tool) + " " + ShellQuote(d.path()) + " dump default_source 5", &out), 0);
  // The time 1433160000 is the document's wj:ts in seconds since the Unix epoch, and the single
  // status is printed as a list.
  EXPECT_NE(out.find("\"records\": [{\"table\": 0, \"id\": 0, \"values\": {\"gpx:lat\": 10.5, \"gpx:lon\": 20.25, "
                     "\"gpx:name\": \"A & B\", \"gpx:desc\": \"d\", \"wj:ts\": 1433160000, \"wj:status\": [1]}}]}\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(RunCommand(ShellQuote(tool) + " " + ShellQuote(d.path()) + " pages default_source 5", &out), 0);
  // The page is a JSON string, so its line breaks and quotes appear as backslash escapes in the
  // output.
  EXPECT_EQ(out.rfind("{\"page\": 0, \"html\": \"<html>\\n<body >\\n", 0), 0u) << out;
  EXPECT_NE(out.find("<td><b>A &amp; B</b></td><td align=\\\"right\\\">Marina</td>"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_NE(RunCommand(ShellQuote(tool) + " " + ShellQuote(d.path()) + " pages default_source 99", &out), 0);
  EXPECT_EQ(out, "{\"rc\": -12}\n");
  EXPECT_EQ(RunCommand(ShellQuote(tool) + " " + ShellQuote(d.path()) + " tree", &out), 0);
  // The count is 1 because the deleted point leaves nothing in the tree, and one cell at depth 0
  // covers the whole world.
  EXPECT_EQ(out, "{\"depth\": 0, \"w\": -180, \"s\": -90, \"e\": 180, \"n\": 90, \"count\": 1, \"scale\": 250000}\n");
  EXPECT_NE(RunCommand(ShellQuote(tool) + " " + ShellQuote(d.path()) + " import /nonexistent", &out), 0);
  EXPECT_EQ(out,
            "{\"rc\": -18, \"source\": -1, \"done\": 0, \"stored\": 0, \"skipped\": 0, \"line\": 0, \"message\": "
            "\"The file cannot be opened. 0 POIs stored.\"}\n");
}
