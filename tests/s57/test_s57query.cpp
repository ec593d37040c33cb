// The object query on a generated harbour cell: the objects GDAL's ST_Intersects finds at interior
// points, navigation aids with their lights, the HTML page (well-formed, escaped, links kept in the
// cell's folder, merged repeats), and the pages of raster charts and of positions without chart.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "charts/bsb.h"
#include "s57/navaid.h"
#include "s57/s57query.h"
#include "s57fixture.h"

using namespace s57;
using namespace s57test;

namespace {

::testing::Environment *const kEnv = ::testing::AddGlobalTestEnvironment(new VectorEnv);

// The generated cell is shared by the whole suite, but each test loads it anew into its own lc, so
// a test may change conf or the cell's name without the next test seeing it.
struct Harbour : public ::testing::Test {
  static nvtest::TempDir *tmp;
  static std::string path;
  LoadedCell lc;
  conf_st conf;
  grid_st grid;

  static void SetUpTestSuite() {
    tmp = new nvtest::TempDir;
    path = tmp->file("H.000");
    ASSERT_EQ(0, RunGen("navaids " + nvtest::ShellQuote(path)));
  }
  static void TearDownTestSuite() {
    delete tmp;
    tmp = nullptr;
  }
  // The cell keeps pointers to this fixture's conf and grid, so a later change such as setting a
  // bit in conf.chart_flags is seen both through the cell and through the argument that Query
  // passes.
  void SetUp() override {
    DefaultConf(&conf);
    DefaultGrid(&grid);
    ASSERT_EQ(0, lc.Load(path));
    lc.cell.conf = &conf;
    lc.cell.grid = &grid;
  }
  // Flag 0 asks for text records and flag 1 for the HTML page. The caller owns the result, which
  // may be null; wrapping it in Freed releases it at the end of the scope.
  oset_print_st *Query(double lon, double lat, int flag, int prefilter = 1) {
    return S57QueryLLEx(&lc.cell, &conf, &grid, flag, lon, lat, prefilter);
  }
  // Copies the page by its stored length and gives an empty string when there is none. The result
  // itself must not be null, so tests assert that first.
  static std::string Page(oset_print_st *r) { return r->page.text ? std::string(r->page.text, r->page.len) : ""; }
};
nvtest::TempDir *Harbour::tmp = nullptr;
std::string Harbour::path;

// Owns one query result. Releasing takes two steps: S57FreeObjSetPrint gives up the contents, then
// free gives up the struct. Null is accepted. Copying a Freed would release the same result twice,
// so keep it as a plain local.
struct Freed {
  oset_print_st *r;
  explicit Freed(oset_print_st *p) : r(p) {}
  ~Freed() {
    if (r) S57FreeObjSetPrint(r), free(r);
  }
};

// The set stores its items untyped, so this cast must match the element type of objs, as the one
// in Blocks must match htmls. The pointers are good only while the result lives.
obj_print_st *Records(oset_print_st *r) { return (obj_print_st *)r->objs.items; }
obj_html_st *Blocks(oset_print_st *r) { return (obj_html_st *)r->htmls.items; }

std::string PairValue(const obj_print_st &o, const std::string &name) {
  for (int i = 0; i < o.pair_count; i++)
    if (name == o.pairs[i].name) return o.pairs[i].value;
  return "<none>";
}

// xmllint's verdict on the page: its messages, empty when it parsed without complaint.
std::string Lint(const std::string &page) {
  // The temporary folder must live until xmllint has run; it goes when the function returns.
  nvtest::TempDir t;
  std::string f = t.file("page.html");
  nvtest::WriteFile(f, page);
  std::string out;
  // Standard error is joined to the output because xmllint writes its complaints there. A failing
  // exit code gets a text of its own, so the result is empty only if the tool both ran with code 0
  // and stayed silent; a missing xmllint therefore fails the test too.
  int rc = nvtest::RunCommand("xmllint --html --noout " + nvtest::ShellQuote(f) + " 2>&1", &out);
  return rc == 0 ? out : "exit " + std::to_string(rc) + ": " + out;
}

TEST_F(Harbour, InteriorPointsListWhatGdalIntersectionFinds) {
  // These points are used twice, as arguments for the generator and for our query. Their position
  // in this table is the index k that the generator prints back, so the order must be the same on
  // both sides.
  const double points[][2] = {{10.1, 54.1},  {10.45, 54.05}, {10.7, 54.2},  {10.65, 54.45},
                              {10.25, 54.75}, {10.9, 54.9},  {10.26, 54.26}, {10.55, 54.35}};
  const int n_points = sizeof points / sizeof points[0];
  std::string args;
  for (const auto &p : points) {
    char a[64];
    snprintf(a, sizeof a, " %.6f %.6f", p[0], p[1]);
    args += a;
  }
  std::string out;
  ASSERT_EQ(0, RunGen("intersects " + nvtest::ShellQuote(path) + args, &out));
  // One map per point, from class description to number of objects found there.
  std::vector<std::map<std::string, int>> gdal(n_points);
  std::istringstream in(out);
  std::string layer;
  int k, n;
  while (in >> k >> layer >> n) {
    ASSERT_TRUE(k >= 0 && k < n_points);
    // The generator names layers by acronym while the query's records carry the description, so
    // the acronym goes through its class code to the description. Adding rather than assigning
    // keeps the sum right if two layers share one description.
    gdal[k][pRegistrar->GetDescription(pRegistrar->GetOBJL(layer.c_str()))] += n;
  }
  for (int i = 0; i < n_points; i++) {
    // Without this check a point outside every object would compare two empty maps and pass while
    // testing nothing.
    ASSERT_FALSE(gdal[i].empty()) << i;
    Freed r(Query(points[i][0], points[i][1], 0));
    ASSERT_NE(nullptr, r.r);
    std::map<std::string, int> ours;
    // A missing key starts at zero, so the increment counts the objects of each class at this
    // point.
    for (int j = 0; j < r.r->objs.count; j++) ours[Records(r.r)[j].class_name]++;
    EXPECT_EQ(gdal[i], ours) << "at " << points[i][0] << " " << points[i][1];
    EXPECT_EQ(nullptr, r.r->page.text) << "text mode writes no page";
  }
}

TEST_F(Harbour, TextRecordsCarryTheFormattedAttributes) {
  Freed r(Query(10.7, 54.2, 0));
  ASSERT_NE(nullptr, r.r);
  // 42 is the class code of DEPARE, the depth area; its description is what the records hold as
  // class_name.
  const char *depare = pRegistrar->GetDescription(42);
  const obj_print_st *d = nullptr;
  for (int i = 0; i < r.r->objs.count; i++)
    if (!strcmp(Records(r.r)[i].class_name, depare)) d = &Records(r.r)[i];
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(3, d->geom_kind);
  // Records name their attributes by the catalogue's full name, not the acronym, hence the lookup
  // from acronym to index to name.
  auto name = [](const char *acr) { return std::string(pRegistrar->GetAttrInfo(pRegistrar->FindAttrByAcronym(acr))->name); };
  EXPECT_EQ("10.0m", PairValue(*d, name("DRVAL1")));
  EXPECT_EQ("20.0m", PairValue(*d, name("DRVAL2")));
  EXPECT_EQ("Dredged <2019> & kept", PairValue(*d, name("INFORM"))) << "text mode is not escaped";
  EXPECT_EQ("<none>", PairValue(*d, "RCID"));
  // Record identifiers on request.
  conf.chart_flags |= 0x2;
  // The same point is queried again after the flag is set. The first result was made with the bit
  // clear and had no RCID pair, so the two queries together show that the bit decides.
  Freed r2(Query(10.7, 54.2, 0));
  for (int i = 0; i < r2.r->objs.count; i++) {
    const obj_print_st &o = Records(r2.r)[i];
    // Guards the indexes below: with two pairs they are 0 and 1, with fewer they would be
    // negative. The identifiers are expected last, after the attributes proper.
    ASSERT_GE(o.pair_count, 2);
    EXPECT_STREQ("RCID", o.pairs[o.pair_count - 2].name);
    EXPECT_STREQ("ARRID", o.pairs[o.pair_count - 1].name);
  }
}

TEST_F(Harbour, BuoyWithTwoLightsInTextMode) {
  Freed r(Query(10.25, 54.25, 0));
  ASSERT_NE(nullptr, r.r);
  // Points first: the buoy, then its two lights marked as part of it; then the depth area and
  // the coverage and publication areas.
  ASSERT_GE(r.r->objs.count, 4);
  obj_print_st *o = Records(r.r);
  EXPECT_STREQ(pRegistrar->GetDescription(17), o[0].class_name);
  EXPECT_EQ(0u, o[0].flags & OPRINT_SUB);
  // Places 1 and 2 directly follow the buoy at place 0. The sub flag is what ties a light to the
  // object before it, so the position matters as much as the flag.
  for (int i = 1; i <= 2; i++) {
    EXPECT_STREQ(pRegistrar->GetDescription(75), o[i].class_name);
    EXPECT_EQ(OPRINT_SUB, o[i].flags & OPRINT_SUB);
    EXPECT_EQ(1, o[i].geom_kind);
  }
  // Kinds may repeat but not fall along the list: the points have kind 1 and the depth area kind
  // 3, so the points come before it.
  for (int i = 1; i < r.r->objs.count; i++) EXPECT_LE(o[i - 1].geom_kind, o[i].geom_kind);
}

TEST_F(Harbour, HtmlPageOfABuoyWithLightsAndASectorLight) {
  Freed buoy(Query(10.25, 54.25, 1));
  ASSERT_NE(nullptr, buoy.r);
  obj_html_st *b = Blocks(buoy.r);
  ASSERT_GE(buoy.r->htmls.count, 3);
  // The buoy's block is a main block, so its flags are zero. Its lights carry the same 6001, which
  // keeps them next to it in the ordered set; a light on its own gets 6050, as the second half
  // checks.
  EXPECT_EQ(6001, b[0].priority);
  EXPECT_EQ(0u, b[0].flags);
  EXPECT_NE(nullptr, strstr(b[0].text.text, "Lateral Buoy"));
  EXPECT_NE(nullptr, strstr(b[0].text.text, "<i>\"Buoy No 5\"</i>"));
  for (int i = 1; i <= 2; i++) {
    EXPECT_EQ(6001, b[i].priority) << "lights share their buoy's priority";
    EXPECT_EQ(OHTML_SUB, b[i].flags);
    // The narrow first cell indents the light's block beneath its buoy.
    EXPECT_NE(nullptr, strstr(b[i].text.text, "<td>&nbsp;&nbsp;&nbsp;</td><td width=\"95%\">"));
    // The REPLACE comment marks the place in the title where the page writer can put a repeat
    // counter. It must stay directly before the title text.
    EXPECT_NE(nullptr, strstr(b[i].text.text, "<b><!--REPLACE-->Light</b>"));
  }
  std::string page = Page(buoy.r);
  EXPECT_EQ("", Lint(page)) << page;
  // The picture is linked in the cell's folder.
  std::string folder = tmp->path();
  EXPECT_NE(std::string::npos, page.find("<a href=\"file://" + folder + "/PIC.JPG\">Picture</a>")) << page;
  // The publication link of M_NPUB stands on the chart name.
  EXPECT_NE(std::string::npos, page.find("(Chart&nbsp;<a href=\"file://" + folder + "/NOTES.TXT\">H</a>)")) << page;
  EXPECT_NE(std::string::npos, page.find("Depth Min: 5.0m, Max: 10.0m")) << page;

  Freed sector(Query(10.75, 54.25, 1));
  ASSERT_NE(nullptr, sector.r);
  obj_html_st *s = Blocks(sector.r);
  ASSERT_GE(sector.r->htmls.count, 2);
  EXPECT_EQ(6050, s[0].priority) << "a light standing alone is a main block and comes first";
  EXPECT_EQ(0u, s[0].flags);
  std::string sp = Page(sector.r);
  // The two bytes c2 b0 are the degree sign in UTF-8, so this also checks the page's encoding.
  EXPECT_NE(std::string::npos, sp.find("Sector from: 45\xc2\xb0 True, To: 135\xc2\xb0 True")) << sp;
  EXPECT_NE(std::string::npos, sp.find("Range: ")) << sp;
  EXPECT_NE(std::string::npos, sp.find(", Height: 12.0m")) << sp;
  EXPECT_EQ("", Lint(sp)) << sp;
}

TEST_F(Harbour, RepeatedWrecksMergeAndHostileTextsAreEscaped) {
  Freed r(Query(10.40, 54.40, 1));
  ASSERT_NE(nullptr, r.r);
  std::string page = Page(r.r);
  // Two equal wreck blocks are expected to become one, with the counter [2] standing where a
  // single block has its REPLACE marker.
  EXPECT_NE(std::string::npos, page.find("<b><b>[2]</b>    Wreck</b>")) << page;
  EXPECT_NE(std::string::npos, page.find("&lt;b&gt;&quot;Evil&quot; &amp; Co&lt;/b&gt;")) << page;
  // Finding the escaped text alone would not exclude a second, raw copy elsewhere on the page,
  // such as in another line or a link. This search excludes it.
  EXPECT_EQ(std::string::npos, page.find("\"Evil\"")) << page;
  EXPECT_EQ(std::string::npos, page.find("etc/passwd")) << "a path from the cell is never linked";
  EXPECT_EQ(std::string::npos, page.find("More Info")) << page;
  EXPECT_EQ("", Lint(page)) << page;
  // A hostile cell name is escaped too.
  snprintf(lc.cell.name, sizeof lc.cell.name, "<x&\"y>");
  // The area's name is pointed at the changed cell name, so the page shows the hostile text
  // whichever of the two it reads. Angle brackets, ampersand and quote each need their own escape.
  lc.area()->name = lc.cell.name;
  Freed r2(Query(10.1, 54.1, 1));
  std::string p2 = Page(r2.r);
  EXPECT_NE(std::string::npos, p2.find(">&lt;x&amp;&quot;y&gt;</a>)")) << p2;
  EXPECT_EQ("", Lint(p2)) << p2;
}

TEST_F(Harbour, AreaHitRules) {
  // Just outside the land area, within the tolerance of its shore: the depth area is printed,
  // the land area (category one) is not; the restricted area is printed near its boundary.
  double tol_deg = 5.0 / grid.px_per_rad * 180 / M_PI;
  // The tolerance is five pixels turned into degrees: pixels divided by pixels per radian give
  // radians, and 180 / pi makes degrees. With 1000 pixels per radian it would be 0.005 rad, about
  // 0.29 degrees. Subtracting it from 54.5 puts the point south of the shore.
  Freed r(Query(10.2, 54.5 - tol_deg, 0));
  std::map<std::string, int> seen;
  for (int i = 0; i < r.r->objs.count; i++) seen[Records(r.r)[i].class_name]++;
  EXPECT_EQ(1, seen[pRegistrar->GetDescription(42)]);
  // Indexing the map with a class that was not found creates a zero entry, so this compares
  // correctly for an absent class.
  EXPECT_EQ(0, seen[pRegistrar->GetDescription(71)]);
  // The same distance, now taken in longitude, puts the point west of the restricted area's edge
  // at 10.6.
  Freed r2(Query(10.6 - tol_deg, 54.2, 0));
  seen.clear();
  for (int i = 0; i < r2.r->objs.count; i++) seen[Records(r2.r)[i].class_name]++;
  EXPECT_EQ(1, seen[pRegistrar->GetDescription(112)]) << "near the restricted area's boundary";
  // Hit tests one by one.
  area_st *area = lc.area();
  // Index 0 without an area and an index equal to the object count, one past the last valid one,
  // both give -1 rather than a plain "no hit".
  EXPECT_EQ(-1, S57ObjWantPrint(0, nullptr, 0, 0, 1));
  EXPECT_EQ(-1, S57ObjWantPrint(area->count, area, 0, 0, 1));
}

TEST_F(Harbour, PrefilterChangesNothing) {
  // The steps give about 14 by 14 positions, each asked in text and in HTML mode, with and without
  // the prefilter.
  for (double lon = 10.02; lon < 11.0; lon += 0.07)
    for (double lat = 54.02; lat < 55.0; lat += 0.07)
      for (int html = 0; html <= 1; html++) {
        Freed a(Query(lon, lat, html, 0)), b(Query(lon, lat, html, 1));
        // Page reads through the pointer, so both results must be known to exist before the
        // comparison.
        ASSERT_TRUE(a.r && b.r);
        ASSERT_EQ(a.r->objs.count, b.r->objs.count);
        // In text mode both pages are empty and the object count does the comparing; in HTML mode
        // the whole page has to agree, byte for byte.
        ASSERT_EQ(Page(a.r), Page(b.r));
      }
}

TEST_F(Harbour, QueryArguments) {
  EXPECT_EQ(nullptr, S57QueryLL(nullptr, &conf, &grid, 0, 10, 54));
  EXPECT_EQ(nullptr, S57QueryLL(&lc.cell, nullptr, &grid, 0, 10, 54));
  EXPECT_EQ(nullptr, S57QueryLL(&lc.cell, &conf, nullptr, 0, 10, 54));
  // A position that is not a number is refused like a missing argument.
  EXPECT_EQ(nullptr, S57QueryLL(&lc.cell, &conf, &grid, 0, NAN, 54));
  area_info_st empty;
  memset(&empty, 0, sizeof empty);
  // A zeroed cell has no area loaded, which gives null and not an empty result.
  EXPECT_EQ(nullptr, S57QueryLL(&empty, &conf, &grid, 0, 10, 54));
  EXPECT_EQ(-1, S57FreeObjSetPrint(nullptr));
  EXPECT_EQ(-1, S57QueryCombineHtml(nullptr, nullptr, nullptr, 0, 0));
}

TEST(QueryPages, APageTooLongForItsBufferIsReportedNotCut) {
  conf_st conf;
  DefaultConf(&conf);
  oset_print_st r;
  // Zeroing makes a valid empty result: no blocks, no page, no flags. The comparison function must
  // then be set before the first insert, since the set is kept in order by it.
  memset(&r, 0, sizeof r);
  r.htmls.insert_cmp = auxOHtmlCMP;
  std::string block(200, 'x');
  for (int i = 0; i < 400; i++) {
    obj_html_st h;
    memset(&h, 0, sizeof h);
    // The running number makes each block differ from the others, so none can be merged as a
    // repeat. A block is about 259 characters long with its markup, so 400 of them come to over
    // 100,000.
    misc_asprintf(&h.text, "<table><tr><td><b><!--REPLACE-->B%d</b>%s</td></tr></table>\n", i, block.c_str());
    h.priority = i;
    h.repeat = 1;
    ASSERT_EQ(0, obj_set_insert(&r.htmls, sizeof h, &h, nullptr));
  }
  // The call fails with -10 but still leaves a page, the short notice checked below. A caller can
  // tell it from a normal page by the code or by the OSET_TOO_LONG flag.
  EXPECT_EQ(-10, S57QueryCombineHtml(nullptr, &conf, &r, 10, 54));
  EXPECT_TRUE(r.flags & OSET_TOO_LONG);
  std::string page(r.page.text, r.page.len);
  EXPECT_NE(std::string::npos, page.find("too long to show (400 objects)")) << page;
  // The "<" ends the number, so the search finds the title of the very first block; if that one is
  // absent, no beginning of the long page has been left over.
  EXPECT_EQ(std::string::npos, page.find("B0<")) << "no part of the cut page is shown";
  EXPECT_EQ("", Lint(page)) << page;
  // This result lives on the stack, so only its contents are released; a free as in Freed would be
  // wrong here. It must be zeroed again before it is reused.
  S57FreeObjSetPrint(&r);
  // A page that fits is written whole.
  memset(&r, 0, sizeof r);
  r.htmls.insert_cmp = auxOHtmlCMP;
  obj_html_st h;
  memset(&h, 0, sizeof h);
  misc_asprintf(&h.text, "<b><!--REPLACE-->One</b>");
  h.repeat = 1;
  obj_set_insert(&r.htmls, sizeof h, &h, nullptr);
  EXPECT_EQ(0, S57QueryCombineHtml(nullptr, &conf, &r, 10, 54));
  EXPECT_EQ(0u, r.flags);
  std::string small(r.page.text, r.page.len);
  // Without a cell there is no chart name to show, and the page says "unknown" in its place.
  EXPECT_NE(std::string::npos, small.find("(Chart&nbsp;unknown)"));
  // The closing tags are written after the last block, so finding them in full shows that the end
  // of the page was not cut.
  EXPECT_NE(std::string::npos, small.find("</td></tr>\n</table>\n</font>\n</body>\n</html>\n"));
  S57FreeObjSetPrint(&r);
}

TEST(QueryPages, NoChartAndRasterChartPages) {
  conf_st conf;
  DefaultConf(&conf);
  // Text mode has nothing to say where there is no chart, so flag 0 gives null, as does a missing
  // conf.
  EXPECT_EQ(nullptr, CellQueryEmpty(&conf, 0, 10, 54));
  EXPECT_EQ(nullptr, CellQueryEmpty(nullptr, 1, 10, 54));
  oset_print_st *e = CellQueryEmpty(&conf, 1, 10.5, 54.25);
  ASSERT_NE(nullptr, e);
  std::string page(e->page.text, e->page.len);
  EXPECT_NE(std::string::npos, page.find("&nbsp;&nbsp;No Chart</td></tr>\n")) << page;
  // The link puts latitude before longitude, the reverse of the arguments, both with six decimals.
  // The ampersand between its parameters is written as an entity because it stands in an
  // attribute.
  EXPECT_NE(std::string::npos, page.find("maps?q=54.250000+10.500000&amp;iwloc=A")) << page;
  EXPECT_EQ("", Lint(page)) << page;
  S57FreeObjSetPrint(e);
  free(e);

  area_info_st cell;
  memset(&cell, 0, sizeof cell);
  snprintf(cell.name, sizeof cell.name, "RAST<1>");
  // A cell whose bsb pointer is null is not a raster chart and gives no result, even in HTML mode.
  EXPECT_EQ(nullptr, BSBQueryLL(&cell, &conf, nullptr, 1, 10, 54)) << "no raster data";
  bsb_chart_st bsb;
  memset(&bsb, 0, sizeof bsb);
  cell.bsb = &bsb;
  EXPECT_EQ(nullptr, BSBQueryLL(&cell, &conf, nullptr, 0, 10, 54));
  // The zeroed chart has neither units nor datum. Each row is left out when its text is missing,
  // so the table closes right after the position row.
  oset_print_st *plain = BSBQueryLL(&cell, &conf, nullptr, 1, 10, 54);
  ASSERT_NE(nullptr, plain);
  std::string pp(plain->page.text, plain->page.len);
  EXPECT_NE(std::string::npos, pp.find("(Chart&nbsp;RAST&lt;1&gt;)</td></tr>\n</table>")) << "position row only: " << pp;
  EXPECT_EQ(std::string::npos, pp.find("Depth Units"));
  EXPECT_EQ("", Lint(pp)) << pp;
  S57FreeObjSetPrint(plain);
  free(plain);
  // The casts only satisfy the field types: these are string literals and must not be freed.
  // Releasing the query result below does not touch the chart, which stays on the stack.
  bsb.units = (char *)"FATHOMS & <feet>";
  bsb.datum = (char *)"MLLW";
  // Palette 1 changes the page background and the cell colour, which are checked as exact
  // attributes below, including their spacing.
  conf.palette_index = 1;
  oset_print_st *full = BSBQueryLL(&cell, &conf, nullptr, 1, 10, 54);
  ASSERT_NE(nullptr, full);
  std::string fp(full->page.text, full->page.len);
  EXPECT_NE(std::string::npos, fp.find("<b>Depth Units</b></td></tr>\n</table>\nFATHOMS &amp; &lt;feet&gt;\n</td></tr>\n")) << fp;
  EXPECT_NE(std::string::npos, fp.find("<b>Soundings Datum</b></td></tr>\n</table>\nMLLW\n")) << fp;
  EXPECT_NE(std::string::npos, fp.find("<body bgcolor=\"#999999\" >")) << fp;
  EXPECT_NE(std::string::npos, fp.find("<tr><td  bgcolor=\"#aaaaaa\">")) << fp;
  EXPECT_EQ("", Lint(fp)) << fp;
  S57FreeObjSetPrint(full);
  free(full);
}

}  // namespace

namespace {

TEST_F(Harbour, ToolPrintsTheQueryAsTextAndHtml) {
  std::string tool = nvtest::BinaryPath("tools/s57query/nv-s57query");
  std::string out;
  // The tool takes latitude first, the other way round from Query, so 54.25 10.25 is the buoy's
  // position.
  ASSERT_EQ(0, nvtest::RunCommand(nvtest::ShellQuote(tool) + " " + nvtest::ShellQuote(path) + " 54.25 10.25", &out));
  // Position 0 means that the buoy opens the output; its lights follow, marked by the "  + "
  // prefix.
  EXPECT_EQ(0u, out.find(std::string(pRegistrar->GetDescription(17)) + " (point)\n")) << out;
  EXPECT_NE(std::string::npos, out.find("  + " + std::string(pRegistrar->GetDescription(75)) + " (point)\n")) << out;
  ASSERT_EQ(0, nvtest::RunCommand(nvtest::ShellQuote(tool) + " " + nvtest::ShellQuote(path) + " 54.40 10.40 --html", &out));
  EXPECT_NE(std::string::npos, out.find("<b><b>[2]</b>    Wreck</b>")) << out;
  EXPECT_EQ("", Lint(out));
  // Latitude 95 lies outside the range up to 90 and must give a failing exit code, as must a cell
  // that does not exist. The expected error messages are discarded.
  EXPECT_NE(0, nvtest::RunCommand(nvtest::ShellQuote(tool) + " " + nvtest::ShellQuote(path) + " 95 10 2>/dev/null"));
  EXPECT_NE(0, nvtest::RunCommand(nvtest::ShellQuote(tool) + " /nonexistent/X.000 54 10 2>/dev/null"));
}

}  // namespace

namespace {

TEST(QuerySoundings, OnlyTheSoundingPointsAreHitNotTheLineThroughThem) {
  // The reader gives the soundings as one 3-D line through all depths; a point between two
  // soundings must not report them.
  nvtest::TempDir tmp;
  std::string path = tmp.file("C.000");
  ASSERT_EQ(0, RunGen("cell " + nvtest::ShellQuote(path)));
  LoadedCell lc;
  ASSERT_EQ(0, lc.Load(path));
  conf_st conf;
  DefaultConf(&conf);
  grid_st grid;
  DefaultGrid(&grid);
  const char *soundg = pRegistrar->GetDescription(129);
  // Counts the sounding objects listed at a position, not the depths inside them, so a hit gives 1
  // however many points the object holds. A null result counts as 0, and every result is released
  // before returning.
  auto count = [&](double lon, double lat) {
    oset_print_st *r = S57QueryLL(&lc.cell, &conf, &grid, 0, lon, lat);
    int n = 0;
    for (int i = 0; r && i < r->objs.count; i++) n += !strcmp(Records(r)[i].class_name, soundg);
    if (r) S57FreeObjSetPrint(r), free(r);
    return n;
  };
  EXPECT_EQ(1, count(10.2, 54.2));
  EXPECT_EQ(1, count(10.35, 54.3));
  // The point lies exactly on the line from 10.1, 54.1 to 10.2, 54.2, so an ordinary line test
  // would report a hit here.
  EXPECT_EQ(0, count(10.15, 54.15)) << "midway between the first two soundings";
  EXPECT_EQ(0, count(10.325, 54.225)) << "midway between the third and fourth";
}

}  // namespace

namespace {

// One object of a class with every catalogue attribute, in an area of its own (index 1).
struct OneObject {
  OGRFeatureDefn *defn;
  OGRFeature *f;
  OGRFeature *objects[3] = {nullptr, nullptr, nullptr};
  area_st area;
  explicit OneObject(const char *acr) {
    // Clearing the dynamic-attributes option makes the definition hold the attributes from the
    // catalogue at once, so that the setters find a field for each acronym.
    defn = S57GenerateObjectClassDefn(pRegistrar, pRegistrar->GetOBJL(acr), S57M_PROGRAM_OPTIONS & ~S57M_DYNAMIC_ATTRIBUTES);
    f = new OGRFeature(defn);
    // The feature takes over the point, so it is not deleted separately.
    f->SetGeometryDirectly(new OGRPoint(0.18, 0.94));
    objects[1] = f;
    memset(&area, 0, sizeof area);
    area.objects = objects;
    area.count = 2;
    area.depth_unit = 1;
    area.distance_unit = 4;
  }
  // The feature refers to its definition, so it must go before the definition is released. The
  // objects array holds only a borrowed pointer.
  ~OneObject() {
    delete f;
    defn->Release();
  }
  void Set(const char *acr, int v) { f->SetField(defn->GetFieldIndex(acr), v); }
  void SetList(const char *acr, std::vector<int> v) { f->SetField(defn->GetFieldIndex(acr), (int)v.size(), v.data()); }
  void Set(const char *acr, const char *v) { f->SetField(defn->GetFieldIndex(acr), v); }
  // The object's HTML block.
  std::string Block(conf_st *conf) {
    oset_print_st r;
    memset(&r, 0, sizeof r);
    r.htmls.insert_cmp = auxOHtmlCMP;
    std::string out;
    if (S57ObjPrintHtml(1, &area, conf, 0, &r, nullptr) == 0 && r.htmls.count == 1) out = Blocks(&r)[0].text.text;
    S57FreeObjSetPrint(&r);
    return out;
  }
};

// Takes the expected wording from the same catalogue that the page uses, so the tests check how
// values are put together and do not depend on the catalogue's phrasing.
std::string ValueText(const char *acr, int v) {
  return pRegistrar->AttrGetValue(pRegistrar->FindAttrByAcronym(acr), v, nullptr);
}

TEST(QueryHtmlBlocks, AttributeLinesFollowTheSchemaMarkup) {
  conf_st conf;
  DefaultConf(&conf);
  {
    // Seabed: the nature of the surface joins the quality with a blank and takes the label only
    // when it starts the line.
    OneObject o("SBDARE");
    o.SetList("NATQUA", {1});
    o.SetList("NATSUR", {4});
    EXPECT_NE(std::string::npos, o.Block(&conf).find("Type: " + ValueText("NATQUA", 1) + " " + ValueText("NATSUR", 4)))
        << o.Block(&conf);
    OneObject s("SBDARE");
    s.SetList("NATSUR", {4});
    // The preceding table end shows that the label opens the line, not merely that it occurs
    // somewhere.
    EXPECT_NE(std::string::npos, s.Block(&conf).find("</table>\nType: " + ValueText("NATSUR", 4))) << s.Block(&conf);
  }
  {
    // Lateral buoy: name quoted and italic, category as the qualifier in the title, colour
    // pattern appended to the colours.
    OneObject o("BOYLAT");
    o.Set("OBJNAM", "Red 4");
    o.Set("CATLAM", 1);
    o.SetList("COLOUR", {3, 1});
    o.SetList("COLPAT", {1});
    std::string b = o.Block(&conf);
    EXPECT_NE(std::string::npos, b.find("<b><!--REPLACE-->Lateral Buoy</b> (" + ValueText("CATLAM", 1) + ")</td></tr>")) << b;
    EXPECT_NE(std::string::npos, b.find("</table>\n<i>\"Red 4\"</i><br>\n")) << b;
    EXPECT_NE(std::string::npos,
              b.find("Color: " + ValueText("COLOUR", 3) + ", " + ValueText("COLOUR", 1) + ", " + ValueText("COLPAT", 1)))
        << b;
    EXPECT_EQ(std::string::npos, b.find("Category")) << "the qualifier is not repeated as a line";
  }
  {
    // Wreck without depth: the water level starts the line without label, upper-cased.
    OneObject o("WRECKS");
    o.Set("WATLEV", 1);
    std::string lev = ValueText("WATLEV", 1);
    ASSERT_FALSE(lev.empty());
    std::string up = lev;
    // Shifts only a small ASCII letter, for example 'a' to 'A'; a value that starts with a capital
    // or a digit stays as it is.
    if (up[0] >= 'a' && up[0] <= 'z') up[0] = (char)(up[0] - 'a' + 'A');
    std::string b = o.Block(&conf);
    EXPECT_NE(std::string::npos, b.find("</table>\n" + up)) << b;
    // With a depth it is appended to it.
    OneObject d("WRECKS");
    d.Set("WATLEV", 1);
    // Set has overloads for int and text only, so a fraction passed to it would be cut to an
    // integer. Real values therefore go to the feature directly.
    d.f->SetField(d.defn->GetFieldIndex("VALSOU"), 3.0);
    EXPECT_NE(std::string::npos, d.Block(&conf).find("Depth: 3.0m, " + lev)) << d.Block(&conf);
  }
  {
    // Lights: the characteristics are appended to the title line; night palette colours.
    OneObject o("LIGHTS");
    o.SetList("COLOUR", {4});
    o.Set("LITCHR", 2);
    o.f->SetField(o.defn->GetFieldIndex("SIGPER"), 5.0);
    conf.palette_index = 1;
    std::string b = o.Block(&conf);
    // Colour, character and period follow the title in this order within the same cell, and the
    // period of 5.0 is shown without decimals as 5s.
    EXPECT_NE(std::string::npos, b.find("<tr><td bgcolor=\"#8899cc\">\n<b><!--REPLACE-->Light</b>, " + ValueText("COLOUR", 4) +
                                         ", " + ValueText("LITCHR", 2) + ", 5s</td></tr>\n</table>\n"))
        << b;
    // The conf is shared by all blocks of this test, so the day colours must be put back.
    conf.palette_index = 0;
  }
  {
    // A class without schema entry is not shown on the page.
    OneObject o("SOUNDG");
    EXPECT_EQ("", o.Block(&conf));
  }
}

}  // namespace

namespace {

// Names of the objects a query lists, in its order.
std::vector<std::string> Listed(oset_print_st *r) {
  std::vector<std::string> v;
  // A null class name becomes an empty string, because building a std::string from a null pointer
  // is undefined.
  for (int i = 0; r && i < r->objs.count; i++) v.push_back(Records(r)[i].class_name ? Records(r)[i].class_name : "");
  return v;
}

TEST(QueryBoxes, KeptBoxesMatchTheGeometriesAndThePrefilterChangesNoAnswer) {
  // Many depth areas, edges and soundings with updates applied: the boxes kept from loading must be
  // those of the loaded (Mercator) geometries, also after a grid transform made the pixel copies,
  // and the prefiltered query must list what the query testing every geometry lists.
  nvtest::TempDir tmp;
  ASSERT_EQ(0, RunGen("big " + nvtest::ShellQuote(tmp.path()) + " 3000 2000 400 3"));
  LoadedCell lc;
  ASSERT_EQ(0, lc.Load(tmp.file("B.000")));
  conf_st conf;
  DefaultConf(&conf);
  grid_st grid;
  DefaultGrid(&grid);
  area_st *area = lc.area();
  ASSERT_TRUE(area && area->obj_env);
  // The transform has to run before the comparison, since the point is that making pixel copies
  // leaves the geometries and their boxes alone.
  ASSERT_EQ(0, S57GridTransformCell(area, &grid));
  int with_geometry = 0;
  for (int i = 0; i < area->count; i++) {
    // Slots may be empty and objects may lack a geometry; both are skipped, so the count below has
    // to show that enough were compared.
    OGRGeometry *g = area->objects[i] ? area->objects[i]->GetGeometryRef() : nullptr;
    if (!g) continue;
    OGREnvelope e{0, 0, 0, 0};
    g->getEnvelope(&e);
    const OGREnvelope &k = area->obj_env[i];
    // The comparison is exact, without a tolerance: a box even slightly too small could make the
    // prefilter drop a true hit.
    ASSERT_TRUE(e.MinX == k.MinX && e.MaxX == k.MaxX && e.MinY == k.MinY && e.MaxY == k.MaxY) << "object " << i;
    with_geometry++;
  }
  EXPECT_GT(with_geometry, 400);
  int hits = 0;
  // About 38 by 24 positions are asked. Comparing the lists of names checks the order of the
  // objects as well as their number.
  for (double lon = 20.0; lon <= 21.0; lon += 1.0 / 37)
    for (double lat = 40.0; lat <= 40.5; lat += 0.5 / 23) {
      Freed a(S57QueryLLEx(&lc.cell, &conf, &grid, 0, lon, lat, 0)), b(S57QueryLLEx(&lc.cell, &conf, &grid, 0, lon, lat, 1));
      ASSERT_TRUE(a.r && b.r);
      ASSERT_EQ(Listed(a.r), Listed(b.r)) << lon << " " << lat;
      hits += a.r->objs.count;
    }
  // If no position hit anything, all the comparisons above would have passed on empty lists.
  EXPECT_GT(hits, 0);
}

}  // namespace
