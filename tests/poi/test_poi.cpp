// POI types, source definitions, the database against Debian's sqlite3 shell, import, the cell tree, crash safety and the stored cipher against openssl.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "poi/poi.h"
#include "support/nondocs.h"
#include "support/testutil.h"

using namespace nvtest;

namespace {

struct Mgr {
  conf_st conf;
  poi_mgr_st m;
  Mgr() {
    memset(&conf, 0, sizeof conf);
    memset(&m, 0, sizeof m);
    conf.poi_cell_max = 3000;
    conf.poi_cell_depth = 6;
  }
  // Sources loaded, database at dir/poi.db opened (created) and ready.
  int Open(const std::string &dir, const char *user = nullptr) {
    int rc = POIMgrInit(&m, &conf, (dir + "/poi.db").c_str(), user);
    if (rc && rc != -12 && rc != -16) return rc;
    return (m.flags & POI_MGR_READY) ? 0 : POIMgrInitData(&m);
  }
  ~Mgr() { POIMgrFree(&m); }
};

std::string Sql(const std::string &db, const std::string &q) {
  std::string out;
  RunCommand("sqlite3 " + ShellQuote(db) + " " + ShellQuote(q), &out);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Wpt(double lat, double lon, int id, const std::string &name) {
  char b[160];
  snprintf(b, sizeof b, "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>%s</name><extensions><wj:id>%d</wj:id></extensions></wpt>\n",
           lat, lon, name.c_str(), id);
  return b;
}

}  // namespace

TEST(PoiTypes, NamesIdsAndSymbols) {
  struct {
    const char *name;
    int32_t id;
  } names[] = {{"Business:Marina", 0x010100}, {"business", 0x01ff00}, {"Bus:Mar", 0x010100},
               {"Navigation:Object:Lock", 0x030202}, {"Navigation:Object", 0x0302ff},
               {"Navigation:Object:Pier", 0x0302ff}, {"Navigation:Bridge", 0x03ff00},
               {"Navigation:Hazard:Wreck", 0x030400}, {"Harbour", 0}, {"Unknown", 0}, {"", 0}};
  for (auto &c : names) EXPECT_EQ(POITypeName2Id(c.name), c.id) << c.name;
  char b[64];
  POITypeId2Name(0x030402, b, sizeof b);
  EXPECT_STREQ(b, "Navigation:Hazard:Rock");
  POITypeId2Name(0x010100, b, sizeof b);
  EXPECT_STREQ(b, "Business:Marina");
  POITypeId2Name(0x777777, b, sizeof b);
  EXPECT_STREQ(b, "");
  POITypeId2LastName(0x030402, b, sizeof b);
  EXPECT_STREQ(b, "Rock");
  POITypeId2Name(0x030402, b, 5);
  EXPECT_STREQ(b, "Navi");
  int icons[][2] = {{0x010900, 32}, {0x030202, 16}, {0x030403, 25}, {0x030500, 17}, {0x040000, 4}, {0x030201, 40}};
  for (auto &c : icons) EXPECT_EQ(auxPOITypeId2IconId(c[0]), c[1]) << std::hex << c[0];
}

TEST(PoiSources, DefinitionErrorsRefuseTheirSource) {
  struct {
    const char *body;
    int rc;
  } cases[] = {
      {"<attr id=\"10000\" name=\"x:a\" type=\"int\"/>", 0},
      {"<attr id=\"10001\" name=\"x:a\" type=\"int\"/>", -17},
      {"<attr id=\"20\" name=\"x:e\" type=\"enum\"><enum id=\"256\" value=\"v\"/></attr>", 0},
      {"<attr id=\"20\" name=\"x:e\" type=\"enum\"><enum id=\"257\" value=\"v\"/></attr>", -17},
      {"<attr id=\"20\" name=\"x:e\" type=\"enum\"/>", -17},
      {"<attr id=\"20\" name=\"x:a\" alias_of=\"x:b\"/><attr id=\"21\" name=\"x:b\" type=\"int\"/>", -17},
      {"<attr id=\"20\" name=\"x:a\" alias_of=\"gpx:desc\"/>", 0},
      {"<attr id=\"20\" name=\"x:a\" type=\"weird\"/>", -17},
      {"<attr id=\"3\" name=\"x:a\" type=\"int\"/>", -17},  // a common id again
      // two definitions deriving one column, or a fixed column
      {"<attr id=\"20\" name=\"a:b\" type=\"int\"/><attr id=\"21\" name=\"a_b\" type=\"str\"/>", -17},
      {"<attr id=\"20\" name=\"type\" type=\"int\"/>", -17},
      {"<attr id=\"20\" name=\"ref_id\" type=\"int\" table=\"1\"/>", -17},
      {"<attr id=\"20\" name=\"a:b\" type=\"int\" table=\"1\"/><attr id=\"21\" name=\"a_b\" type=\"str\"/>", 0},
      {"<object id=\"1\" name=\"o\"><group><subgroup attrs=\"gpx:lat,gpx:lon\"/></group></object>", 0},
      {"<object id=\"1\" name=\"o\"><group><subgroup attrs=\"gpx:lat, gpx:lon\"/></group></object>", -17},
      {"<object id=\"1\" name=\"o\"/><object id=\"1\" name=\"p\"/>", -17},
  };
  for (auto &c : cases) {
    Mgr g;
    std::string doc = std::string("<poi_source id=\"40\" name=\"t\">") + c.body + "</poi_source>";
    EXPECT_EQ(POILoadSourceXML(&g.m, nullptr, doc.c_str()), c.rc) << c.body;
    EXPECT_EQ(g.m.source_count > 40 && g.m.sources[40] != nullptr, c.rc == 0) << c.body;
  }
  // Source ids beyond 16 bits are refused before the table grows.
  Mgr g;
  EXPECT_EQ(POILoadSourceXML(&g.m, nullptr, "<poi_source id=\"40000\" name=\"t\"/>"), -17);
  EXPECT_EQ(POILoadSourceXML(&g.m, nullptr, "<poi_source id=\"-1\" name=\"t\"/>"), -17);
  EXPECT_EQ(g.m.source_count, 0);
  // A key of three characters makes the source keyed, two do not.
  EXPECT_EQ(POILoadSourceXML(&g.m, nullptr, "<poi_source id=\"2\" name=\"a\" k=\"ab\"/><poi_source id=\"4\" name=\"b\" k=\"abc\"/>"), 0);
  EXPECT_FALSE(g.m.sources[2]->flags & POI_SRC_KEYED);
  EXPECT_TRUE(g.m.sources[4]->flags & POI_SRC_KEYED);
  EXPECT_EQ(POILoadSourceXML(&g.m, nullptr, "<poi_source id=\"2\" name=\"c\"/>"), -16);
  EXPECT_EQ(POILoadSourceXML(&g.m, nullptr, "<poi_source id=\"5\" name=\"A\"/>"), -17);  // name taken, any case
}

TEST(PoiSources, ValuesFromTexts) {
  Mgr g;
  ASSERT_EQ(POILoadSourceXML(&g.m, nullptr,
                             "<poi_source id=\"40\" name=\"t\"><attr id=\"20\" name=\"x:e\" type=\"enum\"><enum id=\"0\" "
                             "value=\"No\"/><enum id=\"1\" value=\"Yes\"/></attr><attr id=\"21\" name=\"x:m\" "
                             "type=\"menum\"><enum id=\"0\" value=\"a\"/><enum id=\"1\" value=\"b\"/><enum id=\"2\" "
                             "value=\"c\"/></attr><attr id=\"22\" name=\"x:u\" type=\"str\" ext=\"1\"/></poi_source>"),
            0);
  poi_source *s = g.m.sources[40];
  poi_attr_st v;
  memset(&v, 0, sizeof v);
  EXPECT_EQ(auxPOIString2Attr(&v, &s->attrs[20], "2"), -12);
  EXPECT_EQ(auxPOIString2Attr(&v, &s->attrs[20], "yes"), 0);
  EXPECT_EQ(v.v.i, 1);
  ASSERT_EQ(auxPOIString2Attr(&v, &s->attrs[21], "-2,5"), 0);
  ASSERT_EQ(v.count, 2);
  EXPECT_EQ(v.v.menum[0], -2);
  EXPECT_EQ(v.v.menum[1], 0);
  free(v.v.menum);
  ASSERT_EQ(auxPOIString2Attr(&v, &s->attrs[7], "2015-06-01T12:00:00Z"), 0);
  EXPECT_EQ(v.v.t, 1433160000);
  ASSERT_EQ(auxPOIString2Attr(&v, &s->attrs[7], "1234567890"), 0);
  EXPECT_EQ(v.v.t, 1234567890);
  poi_record_st rec;
  memset(&rec, 0, sizeof rec);
  EXPECT_EQ(auxPOIParseAttr(&rec, "x:u", "secret", s, 0), -12);
  EXPECT_EQ(auxPOIParseAttr(&rec, "x:u", "secret", s, 1), 0);
  EXPECT_EQ(auxPOIParseAttr(&rec, "nothing", "x", s, 1), -12);
  EXPECT_EQ(rec.count, 1);
  free(rec.values[0].v.text);
  free(rec.values);
}

// Every row and column compared with what Debian's sqlite3 shell reads from the file.
TEST(PoiDatabase, ImportMatchesTheSqliteShell) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  TempDir d;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(d.path() + "/poi")), 0);
  // A user source whose attribute names are SQL keywords.
  ASSERT_TRUE(WriteFile(d.path() + "/poi/source.xml",
                        "<poi_source id=\"40\" name=\"kw\"><attr id=\"20\" name=\"order\" type=\"str\"/>"
                        "<attr id=\"21\" name=\"select\" type=\"int\"/><attr id=\"22\" name=\"from\" type=\"str\" "
                        "table=\"1\"/><object id=\"1\" name=\"o\"/></poi_source>"));
  std::string gpx = d.path() + "/a.gpx";
  ASSERT_TRUE(WriteFile(gpx,
                        "<?xml version=\"1.0\"?>\n<gpx><extensions><wj:source>kw</wj:source></extensions>\n"
                        "<wpt lat=\"10.5\" lon=\"20.25\"><name>It's \"q\" &lt;&amp;&gt; \xc3\xa9</name><desc>two\nlines</desc>"
                        "<extensions><wj:id>5</wj:id><wj:type>Business:Marina</wj:type><wj:oc>o</wj:oc>"
                        "<wj:ts>1700000000</wj:ts><wj:status>1,-0</wj:status><wj:stars_num>7</wj:stars_num>"
                        "<order>first</order><select>42</select><unknown>x</unknown>"
                        "<record table=\"1\"><wj:id>77</wj:id><from>row</from></record></extensions></wpt>\n"
                        "<wpt lat=\"95\" lon=\"1\"><name>'); drop table st40n0; --</name><extensions><wj:id>6</wj:id></extensions></wpt>\n"
                        "<wpt lat=\"1\" lon=\"1\"><name>gone</name><extensions><wj:id>7</wj:id></extensions></wpt>\n"
                        "<wpt><extensions><wj:id>7</wj:id><wj:delete/></extensions></wpt>\n"
                        "<wpt lat=\"3\" lon=\"3\"><name>first</name><extensions><wj:id>9</wj:id></extensions></wpt>\n"
                        "<wpt lat=\"4\" lon=\"4\"><name>again</name><extensions><wj:id>9</wj:id></extensions></wpt>\n"
                        "<wpt lat=\"nan\" lon=\"1\"><name>nan</name><extensions><wj:id>10</wj:id></extensions></wpt>\n"
                        "<wpt lat=\"2\" lon=\"2\"><name>big</name><extensions><wj:id>99999999999</wj:id></extensions></wpt>\n"
                        "<wpt lat=\"2\" lon=\"2\"><name>oc</name><extensions><wj:id>12</wj:id><wj:oc>none</wj:oc></extensions></wpt>\n"
                        // bytes that are not UTF-8 reject their POI alone
                        "<wpt lat=\"2\" lon=\"2\"><name>bad \xff</name><extensions><wj:id>11</wj:id></extensions></wpt>\n"
                        "</gpx>\n"));
  {
    Mgr g;
    ASSERT_EQ(g.Open(d.path(), (d.path() + "/poi/source.xml").c_str()), 0);
    int done = 0, used = -1;
    ASSERT_EQ(POILoadFileXML2(&g.m, gpx.c_str(), -1, nullptr, nullptr, &done, &used), 0);
    EXPECT_EQ(done, 10);
    EXPECT_EQ(used, 40);
  }
  std::string db = d.path() + "/poi.db";
  EXPECT_EQ(Sql(db, "select id, type, icon, oc, gpx_lat, gpx_lon, gpx_name, gpx_desc, wj_stars_num, wj_ts, wj_status, "
                    "\"order\", \"select\" from st40n0 order by id"),
            "5|65792|-1|1|10.5|20.25|It's \"q\" <&> \xc3\xa9|two\nlines|7|1700000000|1,0|first|42\n"
            "6|1|-1|0||1.0|'); drop table st40n0; --||||||\n"
            "9|1|-1|0|4.0|4.0|again||||||");
  EXPECT_EQ(Sql(db, "select id, ref_id, \"from\" from st40n1"), "77|5|row");
  EXPECT_EQ(Sql(db, "select id, type, icon, oc, lat, lon from st40map order by id"),
            Sql(db, "select id, type, icon, oc, gpx_lat, gpx_lon from st40n0 order by id"));
  EXPECT_EQ(Sql(db, "select group_concat(name || ':' || lower(type), ',') from pragma_table_info('st40n0')"),
            "id:integer,type:integer,icon:integer,oc:integer,gpx_lat:real,gpx_lon:real,gpx_name:text,gpx_desc:text,"
            "wj_stars:integer,wj_stars_num:integer,wj_ts:integer,wj_status:text,order:text,select:integer");
  EXPECT_EQ(Sql(db, "pragma journal_mode"), "delete");
  // Read back in full.
  Mgr g;
  ASSERT_EQ(g.Open(d.path(), (d.path() + "/poi/source.xml").c_str()), 0);
  poi_st *p = POILoadFromDB(&g.m, g.m.sources[40], 5, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->name, "It's \"q\" <&> \xc3\xa9");
  ASSERT_EQ(p->record_count, 2);
  EXPECT_EQ(p->records[1].id, 77);
  EXPECT_EQ(p->icon, 30);  // the type's symbol
  POIFreePOI(p);
  free(p);
  // Erase leaves empty tables.
  ASSERT_EQ(POIDBErase(&g.m, g.m.sources[40]), 0);
  EXPECT_EQ(Sql(db, "select count(*) from st40n0"), "0");
}

// A document cut short keeps what it stored, is remapped and reports -17.
TEST(PoiImport, DamagedDocumentsKeepStoredPois) {
  TempDir d;
  std::string body = "<gpx><extensions><wj:source>default_source</wj:source></extensions>\n";
  for (int i = 1; i <= 50; i++) body += Wpt(i * 0.1, i * 0.1, i, "p" + std::to_string(i));
  struct {
    std::string text;
    int rc;
  } cases[] = {{body + "</gpx>", 0},
               {body + "<wpt lat=\"1\" lon=", -17},
               {body, -17},
               {body + "<wpt></gpx>", -17},
               {"<gpx><extensions><wj:source>nope</wj:source></extensions>" + Wpt(1, 1, 1, "x") + "</gpx>", -17},
               {"<gpx>" + Wpt(1, 1, 1, "x") + "</gpx>", -17}};
  for (auto &c : cases) {
    Mgr g;
    ASSERT_EQ(g.Open(d.path()), 0);
    ASSERT_EQ(POIDBErase(&g.m, g.m.sources[16]), 0);
    std::string f = d.path() + "/in.gpx";
    ASSERT_TRUE(WriteFile(f, c.text));
    EXPECT_EQ(POILoadFileXML(&g.m, f.c_str(), -1, nullptr, nullptr), c.rc) << c.text.substr(c.text.size() - 20);
    if (c.text.find("nope") == std::string::npos && c.text.find("<gpx><wpt") == std::string::npos) {
      EXPECT_EQ(Sql(d.path() + "/poi.db", "select count(*) from st16map"), "50");
    }
  }
  // Without a document block a source id given by the caller is used.
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  std::string f = d.path() + "/nb.gpx";
  ASSERT_TRUE(WriteFile(f, "<gpx>" + Wpt(1, 1, 1000, "x") + "</gpx>"));
  EXPECT_EQ(POILoadFileXML(&g.m, f.c_str(), 16, nullptr, nullptr), 0);
  EXPECT_EQ(POILoadFileXML(&g.m, (d.path() + "/missing").c_str(), 16, nullptr, nullptr), -18);
}

TEST(PoiImport, ProgressEveryHundredAndCancel) {
  TempDir d;
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  std::string t = "<gpx><extensions><wj:source>default_source</wj:source><wj:count>250</wj:count></extensions>";
  for (int i = 1; i <= 250; i++) t += Wpt(1, 1, i, "n");
  t += "</gpx>";
  std::vector<int> seen;
  auto cb = [](int stage, int total, int done, void *u) -> int {
    if (stage == 6) {
      ((std::vector<int> *)u)->push_back(done);
      EXPECT_EQ(total, 250);
    }
    return 0;
  };
  EXPECT_EQ(POILoadStringXML(&g.m, t.c_str(), -1, cb, &seen), 0);
  EXPECT_EQ(seen, (std::vector<int>{0, 100, 200}));
  auto cancel = [](int stage, int, int done, void *) -> int { return stage == 6 && done == 200 ? -99 : 0; };
  ASSERT_EQ(POIDBErase(&g.m, g.m.sources[16]), 0);
  EXPECT_EQ(POILoadStringXML(&g.m, t.c_str(), -1, cancel, nullptr), -99);
  EXPECT_EQ(g.m.batch, 0);
  EXPECT_EQ(Sql(d.path() + "/poi.db", "select count(*) from st16n0"), "200");
}

TEST(PoiTree, ScalesAndSplits) {
  double lat = 90.0 / 32;
  struct {
    double w, s, e, n;
    int count, scale;
  } cases[] = {{-180, -90, 180, 90, 0, 250000}, {-180, -90, 180, 90, 100, 250000},
               {0, 0, 5.625, lat, 5000, 212127}, {0, 0, 5.625, lat, 3001, 250000}, {0, 0, 5.625, lat, 20000, 100000}};
  for (auto &c : cases) EXPECT_EQ(POICellScale(c.w, c.s, c.e, c.n, c.count), c.scale) << c.count;

  TempDir d;
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  ASSERT_EQ(g.m.cell_count, 1);  // empty: the root alone
  EXPECT_EQ(g.m.cells[0]->scale, 250000);
  std::string t = "<gpx><extensions><wj:source>default_source</wj:source></extensions>";
  for (int i = 1; i <= 3000; i++) t += Wpt(10.0, 10.0, i, "n");
  t += "</gpx>";
  ASSERT_EQ(POILoadStringXML(&g.m, t.c_str(), -1, nullptr, nullptr), 0);
  ASSERT_EQ(POIRemapDataXML(&g.m, g.m.sources[16], nullptr, nullptr), 0);
  EXPECT_EQ(g.m.cell_count, 1);  // exactly 3000: no split
  ASSERT_EQ(POILoadStringXML(&g.m, ("<gpx>" + Wpt(10.0, 10.0, 3001, "n") + "</gpx>").c_str(), 16, nullptr, nullptr), 0);
  ASSERT_EQ(POIRemapDataXML(&g.m, g.m.sources[16], nullptr, nullptr), 0);
  int deepest = 0;
  for (int i = 0; i < g.m.cell_count; i++) deepest = std::max(deepest, g.m.cells[i]->depth);
  EXPECT_EQ(deepest, 6);
  double pt[2] = {10.0, 10.0};
  poi_cell_st *c = POIGetCellByLL(&g.m, pt);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->depth, 6);
  // Rebuilding while a tile holds a cell retires it; it is freed once released.
  ASSERT_EQ(POICellRefUp(c), 0);
  ASSERT_EQ(POICellTreeBuild(&g.m), 0);
  EXPECT_EQ(g.m.retired, c);
  POICellRefDown(c);
  POIReleaseCells(&g.m);
  POIFreeCells(&g.m);
  EXPECT_EQ(g.m.retired, nullptr);
}

namespace {

struct Leaf {
  int depth, scale;
  double w, s, e, n;
  bool operator==(const Leaf &o) const {
    return depth == o.depth && scale == o.scale && w == o.w && s == o.s && e == o.e && n == o.n;
  }
};

std::vector<Leaf> Leaves(poi_mgr_st *m) {
  std::vector<Leaf> v;
  for (int i = 0; i < m->cell_count; i++)
    if (poi_cell_st *c = m->cells[i]) v.push_back({c->depth, c->scale, c->minx, c->miny, c->maxx, c->maxy});
  return v;
}

// The tree of loaded POIs: every POI read into the root, then split.
std::vector<Leaf> TreeOfLoadedPois(poi_mgr_st *m, int32_t *present) {
  POIMgrFreeDb(m);
  for (int i = 0; i < m->cell_count; i++)
    if (m->cells[i]) POIDeleteCell(m, m->cells[i]);
  POICellIndexCompact(m);
  poi_cell_st *root = POIMakeCell(m, nullptr, -1);
  pthread_mutex_lock(&m->cell_lock);
  int rc = POILoadCellFromDB(m, &root, 1, 6);
  pthread_mutex_unlock(&m->cell_lock);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(POICellTreeDoOneCell(m, root), 0);
  POICellIndexCompact(m);
  for (int i = 0; i < m->type_count; i++) present[i] = m->types[i].flags & 2;
  return Leaves(m);
}

std::string TypedWpt(double lat, double lon, int id, const char *type) {
  char b[200];
  snprintf(b, sizeof b, "<wpt lat=\"%.9f\" lon=\"%.9f\"><name>p</name><extensions><wj:id>%d</wj:id><wj:type>%s</wj:type>"
           "</extensions></wpt>\n", lat, lon, id, type);
  return b;
}

}  // namespace

// The tree is built from the POIs counted by cell, without reading them: it is the tree that
// splitting the loaded POIs makes (the same leaves in the same order, the same scales, POI counts
// and present types), at the open that counts them and at the next one that takes the kept
// counts. POIs on middle lines and on the world's edges, two sources, a dense spot down to the
// deepest level.
TEST(PoiTree, CountedTreeIsTheTreeOfTheLoadedPois) {
  TempDir d;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::string a = "<gpx>", b = "<gpx>";
  int id = 1;
  const char *types[2] = {"Business:Marina", "Navigation:Bridge"};
  // The dense spot fills one deepest cell (5.625 x 2.8125 degrees) in its south-east corner; POIs
  // on that cell's edges change its count, and so its scale, when they go to the wrong side.
  for (int i = 0; i < 7000; i++) a += TypedWpt(42.1875 + u(rng) * 0.05, 11.2 + u(rng) * 0.0499, id++, types[i % 2]);
  for (int i = 0; i < 4000; i++) a += TypedWpt(-80 + u(rng) * 160, -175 + u(rng) * 350, id++, types[0]);
  double edges[][2] = {{0, 0}, {90, 180}, {-90, -180}, {90, -180}, {-90, 180}, {45, 90}, {22.5, 45}, {0, -90},
                       {42.1875, 11.0}, {43.0, 11.25}, {45.0, 11.0}, {40.0, 5.625}, {-45, 0}, {89.9999, 179.9999}};
  for (auto &e : edges)
    for (int k = 0; k < 3; k++) a += TypedWpt(e[0], e[1], id++, types[k % 2]);
  for (int i = 0; i < 3500; i++) b += TypedWpt(42.2 + u(rng) * 0.1, 10.3 + u(rng) * 0.1, i + 1, types[0]);
  std::vector<Leaf> counted;
  int32_t present[40] = {0};
  int pois16 = 0, pois3 = 0;
  {
    Mgr g;
    ASSERT_EQ(g.Open(d.path()), 0);
    ASSERT_EQ(POILoadStringXML(&g.m, (a + "</gpx>").c_str(), 16, nullptr, nullptr), 0);
    ASSERT_EQ(POILoadStringXML(&g.m, (b + "</gpx>").c_str(), 3, nullptr, nullptr), 0);
    ASSERT_EQ(POIRemapDataXML(&g.m, g.m.sources[16], nullptr, nullptr), 0);
    ASSERT_EQ(POIRemapDB(&g.m, g.m.sources[3]), 0);
    ASSERT_EQ(POICellTreeBuild(&g.m), 0);
    counted = Leaves(&g.m);
    pois16 = g.m.sources[16]->poi_count;
    pois3 = g.m.sources[3]->poi_count;
    EXPECT_EQ(pois16, id - 1);
    EXPECT_EQ(pois3, 3500);
    int32_t mine[40];
    for (int i = 0; i < g.m.type_count; i++) mine[i] = g.m.types[i].flags & 2;
    std::vector<Leaf> loaded = TreeOfLoadedPois(&g.m, present);
    EXPECT_TRUE(counted == loaded) << counted.size() << " leaves counted, " << loaded.size() << " split";
    EXPECT_EQ(g.m.sources[16]->poi_count, pois16);
    for (int i = 0; i < g.m.type_count; i++) EXPECT_EQ(mine[i], present[i]) << g.m.types[i].type;
    int deepest = 0;
    for (auto &l : counted) deepest = std::max(deepest, l.depth);
    EXPECT_EQ(deepest, 6);
    EXPECT_GT(counted.size(), 8u);
  }
  Mgr g;  // the kept counts
  ASSERT_EQ(g.Open(d.path()), 0);
  EXPECT_EQ(g.m.db_stamped, 1);
  EXPECT_TRUE(Leaves(&g.m) == counted);
  EXPECT_EQ(g.m.sources[16]->poi_count, pois16);
  EXPECT_EQ(g.m.sources[3]->poi_count, pois3);
  for (int i = 0; i < g.m.type_count; i++) EXPECT_EQ(g.m.types[i].flags & 2, present[i]) << g.m.types[i].type;
}

namespace {

// Stores the wpt elements in the default source of dir/poi.db (remapped, the tree rebuilt, when
// remap is true).
void StoreInDefaultSource(const std::string &dir, const std::string &wpts, bool remap) {
  Mgr g;
  ASSERT_EQ(g.Open(dir), 0);
  std::string t = "<gpx><extensions><wj:source>default_source</wj:source></extensions>" + wpts + "</gpx>";
  ASSERT_EQ(POILoadStringXML(&g.m, t.c_str(), -1, nullptr, nullptr), 0);
  if (remap) {
    ASSERT_EQ(POIRemapDataXML(&g.m, g.m.sources[16], nullptr, nullptr), 0);
  }
}

// Pages the open of dir/poi.db read from the file, and the file's pages.
void OpenReads(const std::string &dir, long long *read, long long *pages) {
  Mgr g;
  ASSERT_EQ(g.Open(dir), 0);
  int cur = 0, hi = 0;
  sqlite3_db_status(g.m.db, SQLITE_DBSTATUS_CACHE_MISS, &cur, &hi, 0);
  *read = cur;
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(g.m.db, "PRAGMA page_count;", -1, &st, nullptr);
  *pages = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
}

}  // namespace

// An open of a file that no program changed since this one stamped it reads a few pages, not
// every POI; a file that another program changed is checked and counted whole again (and its
// disagreeing map table rebuilt, OpenRebuildsAMapTableThatDisagrees); a stamped file cut short
// is set aside as damaged.
TEST(PoiDatabase, UnchangedFilesOpenWithoutReadingEveryPoi) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  TempDir d;
  std::string db = d.path() + "/poi.db";
  std::string t;
  for (int i = 1; i <= 20000; i++) t += Wpt(-60 + (i % 997) * 0.12, -170 + (i / 997) * 16.0, i, "p");
  StoreInDefaultSource(d.path(), t, true);
  long long read = 0, pages = 0;
  OpenReads(d.path(), &read, &pages);
  EXPECT_GT(pages, 200);
  EXPECT_LT(read, pages / 10) << read << " of " << pages << " pages read";
  OpenReads(d.path(), &read, &pages);  // and again: the open keeps the stamp
  EXPECT_LT(read, pages / 10) << read << " of " << pages << " pages read";
  Sql(db, "update st16n0 set gpx_name = 'q' where id = 5;");
  OpenReads(d.path(), &read, &pages);
  EXPECT_GE(read, pages) << read << " of " << pages << " pages read";
  {
    Mgr g;
    ASSERT_EQ(g.Open(d.path()), 0);
    EXPECT_EQ(g.m.db_stamped, 1);
    EXPECT_EQ(g.m.sources[16]->poi_count, 20000);
  }
  std::string bytes;
  ASSERT_TRUE(ReadFile(db, &bytes));
  ASSERT_TRUE(WriteFile(db, bytes.substr(0, bytes.size() / 2)));
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  EXPECT_EQ(g.m.db_was_bad, 1);
  EXPECT_EQ(g.m.sources[16]->poi_count, 0);
}

// The remap writes the map rows that differ from their main rows and leaves the others.
TEST(PoiDatabase, RemapBringsChangedRowsIntoTheMapTable) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  TempDir d;
  std::string db = d.path() + "/poi.db";
  std::string t;
  for (int i = 1; i <= 50; i++) t += Wpt(10 + i * 0.01, 20, i, "p");
  StoreInDefaultSource(d.path(), t, false);
  Sql(db, "update st16n0 set gpx_lat = 11.5, icon = 7 where id = 3; update st16map set icon2 = 4 where id = 4;");
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  ASSERT_EQ(POIRemapDB(&g.m, g.m.sources[16]), 0);
  EXPECT_EQ(Sql(db, "select lat, icon from st16map where id = 3"), "11.5|7");
  EXPECT_EQ(Sql(db, "select icon2 is null from st16map where id = 4"), "1");
  EXPECT_EQ(Sql(db, "select count(*) from st16map m join st16n0 n on n.id = m.id and n.gpx_lat = m.lat and "
                    "n.gpx_lon = m.lon"), "50");
  EXPECT_EQ(Sql(db, "select count(*) from sqlite_master where name = 'st16map_ll'"), "1");
}

// Each damaged database is set aside under a name of its own with its journal beside it: a
// second damaged open keeps the first copy.
TEST(PoiDatabase, DamagedFilesAreKeptAsideEach) {
  TempDir d;
  std::string db = d.path() + "/poi.db";
  struct {
    std::string bytes, bad;
  } cases[] = {{std::string(8192, 'x'), db + ".bad"}, {std::string(8192, 'y'), db + ".bad.1"}};
  for (auto &c : cases) {
    ASSERT_TRUE(WriteFile(db, c.bytes));
    ASSERT_TRUE(WriteFile(db + "-journal", "journal " + c.bytes.substr(0, 1)));
    Mgr g;
    ASSERT_EQ(g.Open(d.path()), 0);
    EXPECT_EQ(g.m.db_was_bad, 1);
    EXPECT_EQ(std::string(g.m.db_bad_path), c.bad);
    EXPECT_EQ(g.m.flags & POI_MGR_READY, POI_MGR_READY);
  }
  for (auto &c : cases) {
    std::string kept, journal;
    EXPECT_TRUE(ReadFile(c.bad, &kept) && kept == c.bytes) << c.bad;
    EXPECT_TRUE(ReadFile(c.bad + "-journal", &journal) && journal == "journal " + c.bytes.substr(0, 1)) << c.bad;
  }
}

// A map table that lacks rows of its main table (an import cut short by an earlier version) is
// rebuilt at open, and the cell tree counts every stored POI.
TEST(PoiDatabase, OpenRebuildsAMapTableThatDisagrees) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  TempDir d;
  std::string db = d.path() + "/poi.db";
  {
    Mgr g;
    ASSERT_EQ(g.Open(d.path()), 0);
    std::string t = "<gpx><extensions><wj:source>default_source</wj:source></extensions>";
    for (int i = 1; i <= 5000; i++) t += Wpt((i % 100) * 0.1, (i / 100) * 0.1, i, "p");
    ASSERT_EQ(POILoadStringXML(&g.m, (t + "</gpx>").c_str(), -1, nullptr, nullptr), 0);
  }
  Sql(db, "delete from st16map where id > 3000");
  ASSERT_EQ(Sql(db, "select count(*) from st16map"), "3000");
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  EXPECT_EQ(Sql(db, "select count(*) from st16map"), "5000");
  EXPECT_EQ(g.m.sources[16]->poi_count, 5000);
}

// kill -9 during a 100,000-POI import: the file stays sound and holds whole batches.
TEST(PoiDatabase, KilledImportLeavesWholeBatches) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  TempDir d;
  std::string f = d.path() + "/big.gpx";
  {
    std::string t = "<gpx><extensions><wj:source>default_source</wj:source></extensions>\n";
    t.reserve(10 << 20);
    for (int i = 1; i <= 100000; i++) t += Wpt((i % 1000) * 0.01, (i / 1000) * 0.01, i, "p");
    t += "</gpx>\n";
    ASSERT_TRUE(WriteFile(f, t));
  }
  std::mt19937 rng(7);
  std::string db = d.path() + "/poi.db";
  for (int round = 0; round < 4; round++) {
    int at = 100 * (int)(rng() % 1000);  // a POI number where the child kills itself
    unlink(db.c_str());
    unlink((db + "-journal").c_str());
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Mgr g;
      if (g.Open(d.path())) _exit(3);
      auto cb = [](int stage, int, int done, void *u) -> int {
        if (stage == 6 && done == *(int *)u) kill(getpid(), SIGKILL);
        return 0;
      };
      POILoadFileXML(&g.m, f.c_str(), -1, cb, &at);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(Sql(db, "PRAGMA integrity_check"), "ok");
    int n = atoi(Sql(db, "select count(*) from st16n0").c_str());
    EXPECT_EQ(n % 3000, 0) << n;
    EXPECT_LE(n, at);
  }
}

namespace {

// The rows of the main and the map table of the default source.
// (0 for a database killed before its tables were made).
void Rows(const std::string &db, long *main_rows, long *map_rows) {
  bool made = Sql(db, "select count(*) from sqlite_master where name = 'st16map'") == "1";
  *main_rows = made ? atol(Sql(db, "select count(*) from st16n0").c_str()) : 0;
  *map_rows = made ? atol(Sql(db, "select count(*) from st16map").c_str()) : 0;
}

std::string BigImport(const std::string &dir, int n) {
  std::string f = dir + "/big.gpx", t = "<gpx><extensions><wj:source>default_source</wj:source></extensions>\n";
  for (int i = 1; i <= n; i++) t += Wpt((i % 1000) * 0.01, (i / 1000) * 0.01, i, "p");
  WriteFile(f, t + "</gpx>\n");
  return f;
}

}  // namespace

// kill -9 at random moments of an import (storing, committing, indexing): every stored POI has
// its map row, before the next open and after it, and the cell tree counts them all.
TEST(PoiDatabase, KilledImportsLeaveEveryStoredPoiDrawn) {
  if (!HaveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  TempDir d;
  const int kPois = 20000, kKills = 60;
  std::string f = BigImport(d.path(), kPois), db = d.path() + "/poi.db";
  std::mt19937 rng(51);
  int killed = 0, consistent_raw = 0, consistent_open = 0, partial = 0, whole = 0, finished = 0;
  for (int round = 0; round < kKills; round++) {
    unlink(db.c_str());
    unlink((db + "-journal").c_str());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Mgr g;
      if (g.Open(d.path())) _exit(3);
      // One byte each hundred POIs and at indexing: the parent counts them to pick its moment.
      auto cb = [](int stage, int, int, void *u) -> int {
        if (stage == 6 || stage == 7) (void)!write(*(int *)u, "x", 1);
        return 0;
      };
      POILoadFileXML(&g.m, f.c_str(), -1, cb, &fds[1]);
      _exit(0);
    }
    close(fds[1]);
    int wait_for = (int)(rng() % (kPois / 100 + 2)), seen = 0;
    char b;
    while (seen < wait_for && read(fds[0], &b, 1) == 1) seen++;
    usleep((useconds_t)(rng() % 4000));  // a random moment within the next batch of work
    kill(pid, SIGKILL);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) killed++;
    else finished++;
    long main_rows, map_rows;
    Rows(db, &main_rows, &map_rows);
    if (main_rows == map_rows) consistent_raw++;
    EXPECT_EQ(map_rows, main_rows) << "round " << round << ": before the next open";
    if (main_rows > 0 && main_rows < kPois) partial++;
    if (main_rows % 3000 == 0 || main_rows == kPois) whole++;
    Mgr g;
    ASSERT_EQ(g.Open(d.path()), 0) << round;
    EXPECT_EQ(Sql(db, "PRAGMA integrity_check"), "ok");
    Rows(db, &main_rows, &map_rows);
    EXPECT_EQ(map_rows, main_rows) << "round " << round << ": after the open";
    EXPECT_EQ(Sql(db, "select count(*) from sqlite_master where name = 'st16map_ll'"), "1") << round;
    EXPECT_EQ(g.m.sources[16]->poi_count, main_rows) << round;
    if (main_rows == map_rows && g.m.sources[16]->poi_count == main_rows) consistent_open++;
  }
  printf("kills %d (runs finished before the kill %d): map table whole before the next open %d, after it %d; "
         "partial imports %d; stores in whole batches %d of %d\n",
         killed, finished, consistent_raw, consistent_open, partial, whole, kKills);
  EXPECT_GT(partial, kKills / 4) << "the kills should land inside imports";
}

namespace {

long long CountRows(sqlite3 *db, const char *table) {
  sqlite3_stmt *st = nullptr;
  long long n = -1;
  std::string sql = std::string("select count(*) from ") + table + ";";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

// In a child: imports file into a new database in dir, then opens it again and writes to report
// the result, the POIs stored, the rows of the main and the map table, the POIs the tree counts
// and the words of the outcome. The child's exit code.
int ImportAndReport(const std::string &dir, const std::string &file, const std::string &report) {
  poi_load_info_st info;
  int r;
  {
    Mgr g;
    if (g.Open(dir)) return 3;
    r = POILoadFileXMLInfo(&g.m, file.c_str(), -1, nullptr, nullptr, &info);
  }
  char text[400];
  POILoadInfoText(r, &info, text, (int)sizeof text);
  Mgr g;
  if (g.Open(dir)) return 5;
  FILE *o = fopen(report.c_str(), "w");
  if (!o) return 4;
  fprintf(o, "%d %d %lld %lld %d\n%s\n", r, info.stored, CountRows(g.m.db, "st16n0"), CountRows(g.m.db, "st16map"),
          g.m.sources[16]->poi_count, text);
  fclose(o);
  return 0;
}

// The body in a child with a small tmpfs of its own at dir (its own mount namespace: nothing
// outlives it); 77 when it cannot have one (not root).
int InChildWithSmallDisk(const std::string &dir, const char *size, const std::function<int()> &body) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
      _exit(77);
    _exit(body() & 255);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A disk that fills during an import (a file size limit: EFBIG; a small tmpfs: ENOSPC) stops it
// at once with -18 in words; the POIs of the committed batches stay, each with its map row, and
// the tree counts them at the next open.
TEST(PoiDatabase, FullDiskStopsTheImportAndKeepsWholeBatchesDrawn) {
  TempDir d;
  std::string f = BigImport(d.path(), 20000), report = d.path() + "/report";
  for (int disk = 0; disk < 2; disk++) {
    std::string dir = d.path() + (disk ? "/tmpfs" : "/limited");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    unlink(report.c_str());
    auto body = [&]() { return ImportAndReport(dir, f, report); };
    int rc = disk ? InChildWithSmallDisk(dir, "1m", body) : InChildWithFileLimit(1200 * 1024, body);
    if (rc == 77) {
      GTEST_LOG_(INFO) << "no tmpfs of its own (not root): the file size limit alone";
      continue;
    }
    ASSERT_EQ(rc, 0) << disk;
    std::string out;
    ASSERT_TRUE(ReadFile(report, &out));
    int r = 0, stored = -1, counted = -1;
    long long main_rows = -1, map_rows = -1;
    char text[400] = "";
    ASSERT_EQ(sscanf(out.c_str(), "%d %d %lld %lld %d\n%399[^\n]", &r, &stored, &main_rows, &map_rows, &counted, text),
              6)
        << out;
    printf("%s: %s\n", disk ? "a small tmpfs" : "a file size limit", text);
    EXPECT_EQ(r, -18) << text;
    EXPECT_GT(stored, 0) << text;
    EXPECT_LT(stored, 20000) << text;
    EXPECT_EQ(stored % 3000, 0) << text;
    EXPECT_NE(std::string(text).find("The POI database failed"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find(std::to_string(stored) + " POIs stored"), std::string::npos) << text;
    EXPECT_EQ(main_rows, stored) << text;
    EXPECT_EQ(map_rows, stored) << text;
    EXPECT_EQ(counted, stored) << text;
  }
}

// Whatever is not a well-formed document fails with -17, the line where reading stopped and
// the POIs stored before the fault, each with its map row; the words say how many.
TEST(PoiImport, NonDocumentsFailWithTheirLineAndKeepWhatCameBefore) {
  TempDir d;
  for (const NonDocument &c : NonDocuments()) {
    Mgr g;
    ASSERT_EQ(g.Open(d.path()), 0);
    ASSERT_EQ(POIDBErase(&g.m, g.m.sources[16]), 0);
    std::string f = d.path() + "/in.gpx";
    ASSERT_TRUE(WriteFile(f, c.bytes));
    poi_load_info_st info;
    EXPECT_EQ(POILoadFileXMLInfo(&g.m, f.c_str(), 16, nullptr, nullptr, &info), -17) << c.name;
    if (c.line) {
      EXPECT_EQ(info.line, c.line) << c.name << ": " << info.what;
    }
    EXPECT_EQ(info.stored, c.wpts) << c.name;
    char text[400];
    ASSERT_EQ(POILoadInfoText(-17, &info, text, (int)sizeof text), 0);
    EXPECT_NE(std::string(text).find(std::to_string(c.wpts) + (c.wpts == 1 ? " POI stored" : " POIs stored")),
              std::string::npos)
        << c.name << ": " << text;
    if (HaveProgram("sqlite3")) {
      std::string n = std::to_string(c.wpts);
      EXPECT_EQ(Sql(d.path() + "/poi.db", "select count(*) from st16n0"), n) << c.name;
      EXPECT_EQ(Sql(d.path() + "/poi.db", "select count(*) from st16map"), n) << c.name;
    }
    EXPECT_EQ(g.m.sources[16]->poi_count, c.wpts) << c.name;
  }
  // The words of other outcomes.
  struct {
    int rc;
    poi_load_info_st info;
    const char *want;
  } words[] = {{0, {12, 12, 0, 16, 0, ""}, "Done: 12 POIs stored."},
               {-17, {7, 6, 1, 16, 9, "mismatched close tag </wpt>"}, "Line 9: mismatched close tag </wpt>. 6 POIs stored, 1 skipped."},
               {-18, {4500, 3000, 0, 16, 0, "the POI database failed: database or disk is full"},
                "The POI database failed: database or disk is full. 3000 POIs stored, 1500 read but not stored."},
               {-99, {1, 1, 0, 16, 0, "cancelled"}, "Cancelled. 1 POI stored."}};
  for (auto &w : words) {
    char text[400];
    POILoadInfoText(w.rc, &w.info, text, (int)sizeof text);
    EXPECT_STREQ(text, w.want);
  }
}

// A file written by gpsbabel imports into the default source.
TEST(PoiImport, GpsbabelFile) {
  if (!HaveProgram("gpsbabel") || !HaveProgram("sqlite3")) GTEST_SKIP() << "gpsbabel or sqlite3 missing";
  TempDir d;
  std::string csv = d.path() + "/in.csv", gpx = d.path() + "/out.gpx";
  ASSERT_TRUE(WriteFile(csv, "lat,lon,name,desc\n54.5,10.25,Harbour One,Fuel\n-33.75,151.5,Cove,Anchor here\n"));
  ASSERT_EQ(RunCommand("gpsbabel -i unicsv -f " + ShellQuote(csv) + " -o gpx -F " + ShellQuote(gpx)), 0);
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  int done = 0, used = -1;
  ASSERT_EQ(POILoadFileXML2(&g.m, gpx.c_str(), 16, nullptr, nullptr, &done, &used), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(used, 16);
  EXPECT_EQ(Sql(d.path() + "/poi.db", "select gpx_lat, gpx_lon, gpx_name, gpx_desc from st16n0 order by gpx_lat"),
            "-33.75|151.5|Cove|Anchor here\n54.5|10.25|Harbour One|Fuel");
}

namespace {

// One Blowfish block through the openssl command line (legacy provider) with a 16-byte key.
std::string OpensslBf(const std::string &key_hex, const std::vector<unsigned char> &block, const std::string &dir) {
  WriteFile(dir + "/in", std::string(block.begin(), block.end()));
  std::string cmd = "openssl enc -bf-ecb -nopad -K " + key_hex + " -in " + ShellQuote(dir + "/in") + " -out " +
                    ShellQuote(dir + "/out") + " -provider legacy -provider default 2>/dev/null";
  std::string out;
  if (RunCommand(cmd) != 0 || !ReadFile(dir + "/out", &out)) return "";
  return out;
}

std::string Hex(const std::string &s) {
  static const char *d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) h += d[c >> 4], h += d[c & 15];
  return h;
}

}  // namespace

// The community source stores its texts enciphered; the stored bytes are those of a model of the
// cipher whose block function is openssl's Blowfish under the source's key.
TEST(PoiCipher, StoredTextsMatchOpensslBlowfish) {
  if (!HaveProgram("openssl")) GTEST_SKIP() << "no openssl";
  TempDir d;
  Mgr g;
  ASSERT_EQ(g.Open(d.path()), 0);
  ASSERT_TRUE(g.m.source_count > 1 && g.m.sources[1] && (g.m.sources[1]->flags & POI_SRC_KEYED));
  struct Case {
    int id;
    const char *name;
  } cases[] = {{4242, "Kiel Holtenau Marina"}, {1, "It's \"q\" <&>"}, {2000000001, "Gr\xc3\xbc\xc3\x9f" "e aus L\xc3\xbc" "beck"}};
  std::string doc = "<gpx>";
  for (const Case &c : cases) {
    std::string n = c.name;
    std::string esc;
    for (char ch : n) esc += ch == '<' ? "&lt;" : ch == '&' ? "&amp;" : ch == '"' ? "&quot;" : std::string(1, ch);
    doc += "<wpt lat=\"1\" lon=\"1\"><name>" + esc + "</name><extensions><wj:id>" + std::to_string(c.id) +
           "</wj:id></extensions></wpt>";
  }
  doc += "</gpx>";
  ASSERT_EQ(POILoadStringXML(&g.m, doc.c_str(), 1, nullptr, nullptr), 0);
  // The key of the definitions, eight bytes: written twice it is the same Blowfish key schedule
  // as the 16 bytes openssl takes.
  std::string key_hex;
  for (int i = 0; i < 2; i++) key_hex += Hex("m@rk@ba7");
  ASSERT_EQ(Hex(OpensslBf("00000000000000000000000000000000", std::vector<unsigned char>(8, 0), d.path())),
            "4EF997456198DD78");
  for (const Case &c : cases) {
    std::vector<unsigned char> reg(8);
    for (int i = 0; i < 8; i++) reg[i] = (unsigned char)((uint32_t)c.id >> (8 * (3 - (i & 3))));
    std::string want, plain = c.name;
    for (size_t off = 0; off < plain.size(); off += 8) {
      std::string k = OpensslBf(key_hex, reg, d.path());
      ASSERT_EQ(k.size(), 8u);
      reg.assign(k.begin(), k.end());
      for (size_t i = 0; i < 8 && off + i < plain.size(); i++) {
        unsigned char e = (unsigned char)(((unsigned char)k[i] + (unsigned char)plain[off + i]) % 255 + 1);
        want += (char)e;
        reg[i] = e;
      }
    }
    EXPECT_EQ(Sql(d.path() + "/poi.db", "select hex(\"gpx_name\") from st1n0 where id = " + std::to_string(c.id)),
              Hex(want))
        << c.name;
    poi_st *p = POILoadFromDB(&g.m, g.m.sources[1], c.id, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, c.name);
    POIFreePOI(p);
    free(p);
  }
}
