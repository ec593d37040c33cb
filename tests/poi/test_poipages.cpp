// POI information pages: the markup, escaping of names and values, links and link templates, tabs, sub-record boxes, and the community source's classes and lists.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "poi/poi.h"
#include "support/testutil.h"

using namespace nvtest;

namespace {

// A hand-made source with one object class, a POI and a manager holding them.
struct Fixture {
  // Zeroed settings select the day look; the night case sets palette_index itself.
  conf_st conf;
  poi_mgr_st mgr;
  poi_source src;
  // The manager holds an array of pointers to sources, so this one-slot array makes the source
  // number 0, which is also what the zeroed POI refers to.
  poi_source *slots[1];
  // An attribute's id is its index here. Slots 0, 10 and 11 stay zeroed.
  poi_schema_attr_st attrs[12];
  poi_enum_st enums[4];
  poi_oc_st oc;
  // These vectors own the memory that the class's raw pointers refer to. Because the fixture
  // points into itself, a copy of it would still refer to the original.
  std::vector<poi_oc_group_st> groups;
  std::vector<poi_oc_subgroup_st> subs;
  std::vector<int32_t> ids;
  poi_st poi;
  std::vector<poi_record_st> recs;
  std::vector<std::vector<poi_attr_st>> vals;
  // A positive number means the entry applies and a negative one that it does not: 2 is shown as
  // Petrol and -3 as No g.
  int16_t menum[2] = {2, -3};

  Fixture() {
    memset(&conf, 0, sizeof conf);
    memset(&mgr, 0, sizeof mgr);
    memset(&src, 0, sizeof src);
    memset(attrs, 0, sizeof attrs);
    memset(enums, 0, sizeof enums);
    memset(&oc, 0, sizeof oc);
    memset(&poi, 0, sizeof poi);
    // The manager is put together by hand and owns nothing, so it needs neither POIMgrInit nor
    // POIMgrFree.
    mgr.conf = &conf;
    slots[0] = &src;
    mgr.sources = slots;
    mgr.source_count = 1;
    // The fields are plain char pointers, hence the casts. They refer to string literals, which
    // must not be written to or freed.
    src.name = (char *)"t";
    src.attrs = attrs;
    src.attr_count = 12;
    src.ocs = &oc;
    src.oc_count = 1;
    oc.name = (char *)"marina";
    Attr(1, "phone", "Phone", POI_AT_STR);
    Attr(2, "web", "Web site", POI_AT_URL);
    // With no display text the page falls back to the attribute's name as the label.
    Attr(3, "berths", nullptr, POI_AT_INT);
    Attr(4, "fuel", "Fuel", POI_AT_MENUM);
    // This word goes before entries with a negative number.
    attrs[4].noword = (char *)"No";
    attrs[4].enums = enums;
    attrs[4].enum_count = 4;
    enums[1] = {(char *)"d", (char *)"Diesel", 0};
    enums[2] = {(char *)"p", (char *)"Petrol", 0};
    // An entry without display text is shown by its value, g.
    enums[3] = {(char *)"g", nullptr, 0};
    Attr(5, "note", "Note", POI_AT_STR);
    Attr(6, "id", "Id", POI_AT_STR | POI_AF_HIDE);
    Attr(7, "a7", "A7", POI_AT_STR);
    // The append flag joins this value to the line of the attribute before it, provided that one
    // has the preceding id and was shown.
    Attr(8, "a8", "A8", POI_AT_STR | POI_AF_APPEND);
    Attr(9, "a9", "A9", POI_AT_STR | POI_AF_APPEND);
    poi.name = (char *)"Bay";
    poi.type = 0x010100;
    poi.id = 42;
  }
  void Attr(int id, const char *name, const char *display, uint32_t type) {
    attrs[id].id = id;
    attrs[id].name = (char *)name;
    attrs[id].display = (char *)display;
    attrs[id].type = type;
  }
  // Groups named g0.. each with one subgroup of the given attributes (repeat: flags 2).
  void Groups(int n, std::vector<int32_t> attr_ids, int flags = 0, const char *title = "Contact") {
    // The ids are copied into the member first, since the subgroup keeps a pointer to them; the
    // caller's vector is gone after the call.
    ids = attr_ids;
    subs.assign(1, poi_oc_subgroup_st{(char *)title, ids.data(), (int32_t)ids.size(), flags});
    groups.clear();
    static const char *names[] = {"Info", "g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9", "g10", "g11"};
    // Only group 0 receives the subgroup, so the other pages show header and tabs alone. There are
    // names for 12 groups at most.
    for (int i = 0; i < n; i++) groups.push_back(poi_oc_group_st{(char *)names[i], nullptr, i ? nullptr : subs.data(), i ? 0 : 1});
    // The pointer is taken after the loop because push_back may move the groups while they are
    // being added.
    oc.groups = groups.data();
    oc.group_count = n;
  }
  // Records of values; call after every value is added.
  void Finish() {
    recs.clear();
    // Each record points at its vector's storage. A value added later may move that storage, so
    // the records are rebuilt from scratch on each call.
    for (auto &v : vals) recs.push_back(poi_record_st{0, 0, v.data(), (int32_t)v.size()});
    poi.records = recs.data();
    poi.record_count = (int32_t)recs.size();
  }
  void Str(size_t rec, int id, const char *text) {
    // Skipped records come into being empty: a first call for record 1 leaves record 0 without
    // values.
    if (vals.size() <= rec) vals.resize(rec + 1);
    poi_attr_st a;
    memset(&a, 0, sizeof a);
    a.id = id;
    // Flags such as hide and append belong to the schema; the value carries the bare type.
    a.type = (int32_t)(attrs[id].type & POI_AT_MASK);
    // The text is not copied, so it must outlive the page call.
    a.v.text = (char *)text;
    vals[rec].push_back(a);
  }
  std::string Page(int k = 0) {
    Finish();
    poi_pages_st *pg = POIToHtml(&poi, &mgr, 0);
    // The page is copied into a string before the pages are freed. A null result and a missing
    // page both give the same marker.
    std::string r = pg && k < pg->count ? pg->pages[k] : "<none>";
    POIFreePages(pg);
    return r;
  }
  // The text of the subgroup box's body alone.
  std::string Box() {
    std::string p = Page();
    // The coloured row holds the section title, and the first plain row after it starts the body.
    // If the title is absent, the inner search gives npos, the outer one fails as well and the
    // marker is returned.
    size_t a = p.find("<tr><td>\n", p.find("<tr bgcolor=\"#ddefff\">"));
    size_t b = p.find("</td></tr>\n</table>\n</td></tr>\n</table>\n&nbsp;\n");
    if (a == std::string::npos || b == std::string::npos) return "<no box>";
    // 9 is the length of the opening row text, which is not part of the body.
    return p.substr(a + 9, b - a - 9);
  }
};

}  // namespace

TEST(PoiPages, MarkupOfASmallPoi) {
  Fixture f;
  f.Groups(1, {1, 2});
  f.Str(0, 1, "555 1234");
  f.Str(0, 2, "https://bay.example/?a=1&b=2");
  // The whole page is compared, so any change of markup shows here. The type supplies the word
  // Marina at the right, and the web address becomes a link with its ampersand escaped.
  EXPECT_EQ(f.Page(),
            "<html>\n<body >\n<font face=\"Arial\" size=\"+0\">\n"
            "<table border=\"1\"  cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">\n"
            "<tr bgcolor=\"#99ccff\"><td colspan=\"2\">\n"
            "<table border=\"0\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">\n"
            "<tr bgcolor=\"#99ccff\"><td><b>Bay</b></td><td align=\"right\">Marina</td></tr>\n"
            "</table>\n</td></tr>\n<tr bgcolor=\"#dddddd\">\n"
            "<td  width=\"20%\" align=\"center\" bgcolor=\"#999999\"><a href=\"page0.html\"><font color=\"#000000\">Info"
            "</font></a></td>\n"
            "<td >&nbsp;</td>\n"
            "</table>\n&nbsp;<br>\n"
            "<table border=\"1\"  cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">\n<tr><td>\n"
            "<table  border=\"0\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">\n"
            "<tr bgcolor=\"#ddefff\"><td>Contact:</td></tr>\n<tr><td>\n"
            "<b>Phone:</b> 555 1234<br>\n"
            "<a href=\"https://bay.example/?a=1&amp;b=2\">Web site</a> "
            "</td></tr>\n</table>\n</td></tr>\n</table>\n&nbsp;\n"
            "</font>\n</body>\n</html>\n");
}

TEST(PoiPages, EmptyPageByDayAndNight) {
  Fixture f;
  // A null POI is not an error when there is a manager: it gives the same single blank page as
  // POIEmptyHtml.
  poi_pages_st *pg = POIToHtml(nullptr, &f.mgr, 0);
  ASSERT_TRUE(pg);
  ASSERT_EQ(pg->count, 1);
  EXPECT_STREQ(pg->pages[0], "<html><body >\n&nbsp;&nbsp;\n</body></html>\n");
  POIFreePages(pg);
  f.conf.palette_index = 1;
  pg = POIEmptyHtml(&f.mgr);
  ASSERT_TRUE(pg);
  EXPECT_STREQ(pg->pages[0], "<html><body bgcolor=\"#999999\">\n&nbsp;&nbsp;\n</body></html>\n");
  POIFreePages(pg);
  EXPECT_EQ(POIFreePages(nullptr), 0);
  // Without a manager there are no settings to draw from, so the result is null.
  EXPECT_EQ(POIToHtml(nullptr, nullptr, 0), nullptr);
}

TEST(PoiPages, NamesAndValuesAreEscaped) {
  // The last case covers two fallbacks: a null name is shown as unknown, and a line break in a
  // value becomes a br element.
  struct {
    const char *name, *value, *name_html, *value_html;
  } cases[] = {
      {"A & B", "x & y", "<b>A &amp; B</b>", "<b>Phone:</b> x &amp; y"},
      {"<script>", "<i>", "<b>&lt;script&gt;</b>", "<b>Phone:</b> &lt;i&gt;"},
      {"say \"hi\"", "\"q\"", "<b>say &quot;hi&quot;</b>", "<b>Phone:</b> &quot;q&quot;"},
      {nullptr, "one\ntwo", "<b>unknown</b>", "<b>Phone:</b> one<br>two"},
  };
  for (auto &c : cases) {
    Fixture f;
    f.poi.name = (char *)c.name;
    f.Groups(1, {1});
    f.Str(0, 1, c.value);
    std::string p = f.Page();
    EXPECT_NE(p.find(c.name_html), std::string::npos) << p;
    EXPECT_EQ(f.Box(), c.value_html);
  }
}

TEST(PoiPages, OnlyWebAddressesBecomeLinks) {
  // The scheme is compared without regard to case, and an address without one stays text. A quote
  // inside a link is escaped so that it cannot end the href attribute early.
  struct {
    const char *url, *html;
  } cases[] = {
      {"http://a.example/", "<a href=\"http://a.example/\">Web site</a> "},
      {"HTTPS://a.example/x\"y", "<a href=\"HTTPS://a.example/x&quot;y\">Web site</a> "},
      {"javascript:alert(1)", "<b>Web site:</b> javascript:alert(1)"},
      {"file:///etc/passwd", "<b>Web site:</b> file:///etc/passwd"},
      {"data:text/html,<b>x</b>", "<b>Web site:</b> data:text/html,&lt;b&gt;x&lt;/b&gt;"},
      {"a.example/page", "<b>Web site:</b> a.example/page"},
  };
  for (auto &c : cases) {
    Fixture f;
    f.Groups(1, {2});
    f.Str(0, 2, c.url);
    EXPECT_EQ(f.Box(), c.html) << c.url;
  }
}

// The built-in community source (no database: the sources alone) and a marina of it whose values
// are read from texts as an import reads them; records 1 and 2 are two reviews.
struct Community {
  // Declared first and so destroyed last, after the manager in it has been released.
  TempDir dir;
  conf_st conf;
  poi_mgr_st m;
  poi_source *src = nullptr;
  poi_st poi;
  Community() {
    memset(&conf, 0, sizeof conf);
    memset(&m, 0, sizeof m);
    memset(&poi, 0, sizeof poi);
    POIMgrInit(&m, &conf, dir.file("poi.db").c_str(), nullptr);
    // The source stays null if setup did not deliver it, which is why each test asserts it before
    // use.
    src = m.source_count > 1 ? m.sources[1] : nullptr;
    poi.source = 1;
    poi.oc = 1;
    poi.type = 0x010100;
    poi.id = 4711;
    // The name and the records come from the heap because POIFreePOI releases them; literals, as
    // used in the other fixture, would not do here.
    poi.name = strdup("Bay & Marina");
    poi.records = (poi_record_st *)calloc(3, sizeof(poi_record_st));
    poi.record_count = 3;
    poi.records[1].table = poi.records[2].table = 1;
  }
  ~Community() {
    POIFreePOI(&poi);
    POIMgrFree(&m);
  }
  void Set(int rec, const char *name, const char *text) {
    // A failed ASSERT leaves only this helper, so the test goes on with that value unset.
    ASSERT_EQ(0, auxPOIParseAttr(&poi.records[rec], name, text, src, 0)) << name;
  }
  std::string Subst(const char *tmpl, int32_t rec) {
    poi_attr_st t;
    memset(&t, 0, sizeof t);
    t.type = POI_AT_URL & POI_AT_MASK;
    t.v.text = (char *)tmpl;
    astr32_st out;
    memset(&out, 0, sizeof out);
    int rc = POIAttrSubst(&t, &poi, src, &out, &conf, rec);
    // A failure is turned into a visible marker, so it cannot pass for an empty expansion. A null
    // text with code 0 counts as empty.
    std::string r = rc ? "<rc " + std::to_string(rc) + ">" : out.text ? out.text : "";
    // The expansion allocates the text and the caller frees it, after the copy into the string.
    free(out.text);
    return r;
  }
};

// Link templates: each reference takes its value's link form, searched from the given record, then
// from record 0; an unknown name or a missing value gives nothing.
TEST(PoiPages, LinkTextTakesReferencedValues) {
  Community c;
  ASSERT_TRUE(c.src);
  // Record 0 is the marina itself. The two review titles differ, so the result tells which record
  // a reference was taken from.
  const struct {
    int rec;
    const char *name, *text;
  } values[] = {
      {0, "gpx:name", "Bay & Marina"}, {0, "ac:coop_id", "4711"}, {0, "gpx:lat", "44.25"}, {0, "gpx:lon", "-68.5"},
      {0, "ac:rating_val", "4.5"}, {0, "wj:stars_num", "12"}, {0, "ac:state", "USME"},
      {0, "ac:currency", "0"},  // the list's empty slot
      {0, "ac:dock_type", "1,-3,4"}, {0, "ac:coop_start", "1700000000"}, {0, "ac:coop_end", "4102444800"},
      {0, "ac:coop_icon", "poi_red_flag"},
      {0, "ac:coop_url", "https://coop.example/?id=%ac:coop_id%&n=%gpx:name%&s=%ac:state%"},
      {1, "ac:review_title", "Calm & quiet"}, {2, "ac:review_title", "Second"},
  };
  for (auto &v : values) c.Set(v.rec, v.name, v.text);
  // Texts are encoded for a link, so a space becomes a plus sign and an ampersand %26, and
  // decimals are written with six places. Of the list 1,-3,4 the negative entry is left out. A
  // reference to a URL or an icon gives nothing, so a template does not expand another. Two
  // percent signs in a row are a reference with an empty name, and a lone one at the end is
  // dropped.
  const struct {
    const char *tmpl;
    int32_t rec;
    const char *out;
  } cases[] = {
      {"https://a.example/?id=%ac:coop_id%&n=%gpx:name%", 0, "https://a.example/?id=4711&n=Bay+%26+Marina"},
      {"r=%ac:rating_val%", 0, "r=4.500000"},
      {"%gpx:lat%,%gpx:lon%", 0, "44.250000,-68.500000"},
      {"%ac:lat%,%ac:lon%", 0, "44.250000,-68.500000"},  // aliases take the aliased values
      {"n=%ac:rating_num_avg%", 0, "n=12"},              // an alias of an alias
      {"s=%ac:state%", 0, "s=USME"},                     // the entry's value, not "Maine"
      {"c=%ac:currency%", 0, "c="},
      {"d=%ac:dock_type%", 0, "d=Wood, Fixed"},
      {"t=%ac:coop_start%", 0, "t=1700000000"},
      {"u=%ac:coop_url%&i=%ac:coop_icon%", 0, "u=&i="},
      {"?x=%ac:no_such%&y=%wj:nothing%&z=%ac:zip%", 0, "?x=&y=&z="},
      {"a%%b", 0, "ab"},
      {"100%", 0, "100"},
      {"%ac:review_title%", 2, "Second"},
      {"%ac:review_title%", 1, "Calm+%26+quiet"},
      {"%ac:review_title%", 0, "Calm+%26+quiet"},
      {"%gpx:name%", 2, "Bay+%26+Marina"},  // not from record 2 on: from record 0
      {"", 0, ""},
  };
  for (auto &k : cases) EXPECT_EQ(k.out, c.Subst(k.tmpl, k.rec)) << k.tmpl << " from record " << k.rec;
  // Without settings nothing is expanded.
  poi_attr_st t;
  memset(&t, 0, sizeof t);
  t.type = POI_AT_URL;
  t.v.text = (char *)"x";
  astr32_st out;
  memset(&out, 0, sizeof out);
  // The failure comes back as -1, not as an empty text.
  EXPECT_EQ(-1, POIAttrSubst(&t, &c.poi, c.src, &out, nullptr, 0));
  // On the page the co-op link, escaped for the markup, while the offer runs.
  poi_pages_st *pg = POIToHtml(&c.poi, &c.m, 0);
  ASSERT_TRUE(pg);
  ASSERT_GE(pg->count, 1);
  // Two encodings follow one another: the ampersand of the name is already %26 from the link step,
  // and the ones separating parameters then become entities for the markup.
  EXPECT_NE(std::string::npos, std::string(pg->pages[0]).find("<a href=\"https://coop.example/?id=4711&amp;n=Bay+%26+Marina&amp;s=USME\">Offer Details</a>"))
      << pg->pages[0];
  POIFreePages(pg);
}

// The community source's object classes: their pages (tab titles and short titles) and sections
// in order; and its three lists with their sizes, first and last entries and groups.
TEST(PoiPages, CommunityClassesPagesAndLists) {
  Community c;
  ASSERT_TRUE(c.src);
  // Only the first page's sections are listed by name; for the marina the section counts of all
  // pages are checked further down.
  const struct {
    const char *oc;
    std::vector<std::string> pages;  // "title/short" or "title"
    std::vector<std::string> first_sections;
  } classes[] = {
      {"aco:marina",
       {"Info", "Navigation/Nav", "Dockage/Dock", "Fuel", "Services/Svcs", "Reviews"},
       {"Contact", "Co-Op", "Pro-Op", "Visit a Sponsor Instead", "Type", "Rating", "Hours", "Payment", "People", "Notes"}},
      {"aco:anchorage",
       {"Info", "Reviews"},
       {"Description", "Approach", "Tide", "Internet Access", "Pets", "Dinghy Access", "Other Services", "Ratings"}},
      {"aco:navobject", {"Info"}, {"Type", "Height", "VHF", "Approach", "Restrictions", "Notes"}},
      {"aco:hazard", {"Info", "Comments"}, {"Approach", "Description"}},
      {"aco:business", {"Info"}, {"Contact", "Co-Op", "Pro-Op", "Type", "People", "Hours", "Seasonal", "Notes"}},
  };
  // Slot 0 is counted too, so ids 1 to 5 make a count of 6.
  EXPECT_EQ(6, c.src->oc_count);  // ids 1-5
  for (auto &k : classes) {
    SCOPED_TRACE(k.oc);
    poi_oc_st *oc = auxPOIFindOCByName(c.src, k.oc);
    ASSERT_TRUE(oc);
    // This has to stop the test, because the loop below indexes the expected pages by group
    // number.
    ASSERT_EQ((int)k.pages.size(), oc->group_count);
    for (int g = 0; g < oc->group_count; g++) {
      std::string t = oc->groups[g].display ? oc->groups[g].display : "";
      if (oc->groups[g].display2) t += std::string("/") + oc->groups[g].display2;
      EXPECT_EQ(k.pages[g], t);
    }
    std::vector<std::string> sections;
    for (int s = 0; s < oc->groups[0].count; s++) sections.push_back(oc->groups[0].subgroups[s].display);
    EXPECT_EQ(k.first_sections, sections);
  }
  poi_oc_st *marina = auxPOIFindOCByName(c.src, "aco:marina");
  ASSERT_TRUE(marina);
  // One count for each of the six marina pages; the first, 10, agrees with the ten Info sections
  // named above.
  const int sections[] = {10, 3, 10, 3, 24, 1};
  for (int g = 0; g < 6; g++) EXPECT_EQ(sections[g], marina->groups[g].count) << g;
  EXPECT_EQ(2, marina->groups[5].subgroups[0].flags);  // one box per review

  const struct {
    const char *attr;
    int entries, first_id;
    const char *first, *last;
  } lists[] = {
      {"ac:state", 95, 0, "USAL", "MXZAC"},
      {"ac:country", 239, 1, "AF", "ZW"},
      {"ac:currency", 47, 1, "ARS", "VUV"},
  };
  for (auto &l : lists) {
    SCOPED_TRACE(l.attr);
    poi_schema_attr_st *d = auxPOIFindSAttrByName(c.src, l.attr);
    ASSERT_TRUE(d);
    int n = 0, first = -1, last = -1;
    // Empty slots have no value and are not counted, which is how a list can start at id 1.
    for (int i = 0; i < d->enum_count; i++)
      if (d->enums[i].value) {
        n++;
        if (first < 0) first = i;
        last = i;
      }
    EXPECT_EQ(l.entries, n);
    EXPECT_EQ(l.first_id, first);
    // This shows that the ids have no gaps: 239 countries starting at 1 must end at 239, and 95
    // states starting at 0 at 94.
    EXPECT_EQ(l.first_id + l.entries - 1, last);
    EXPECT_STREQ(l.first, d->enums[first].value);
    EXPECT_STREQ(l.last, d->enums[last].value);
  }
  poi_schema_attr_st *cur = auxPOIFindSAttrByName(c.src, "ac:currency");
  // The entry at index 46 is read next, so the size is asserted first.
  ASSERT_TRUE(cur && cur->enum_count > 46);
  EXPECT_STREQ("USD", cur->enums[46].value);
  EXPECT_STREQ("US Dollars", cur->enums[46].display);
  // States by group: 51 of the United States, 12 of Canada, 32 of Mexico; the countries carry them.
  poi_schema_attr_st *st = auxPOIFindSAttrByName(c.src, "ac:state");
  poi_schema_attr_st *co = auxPOIFindSAttrByName(c.src, "ac:country");
  ASSERT_TRUE(st && co);
  // The country attribute names the state attribute as the one it filters.
  EXPECT_EQ(st->id, co->filters);
  int groups[4] = {0};
  // The mask keeps the index inside the four counters whatever the group holds. The sums 51, 12
  // and 32 make up the 95 states.
  for (int i = 0; i < st->enum_count; i++) groups[st->enums[i].group & 3]++;
  EXPECT_EQ(0, groups[0]);
  EXPECT_EQ(51, groups[1]);
  EXPECT_EQ(12, groups[2]);
  EXPECT_EQ(32, groups[3]);
  const struct {
    const char *code;
    int group;
  } countries[] = {{"US", 1}, {"CA", 2}, {"MX", 3}, {"FR", 0}};
  for (auto &k : countries) {
    poi_attr_st v;
    memset(&v, 0, sizeof v);
    ASSERT_EQ(0, auxPOIString2Attr(&v, co, k.code)) << k.code;
    // The parsed value is an index into the list, and the entry found there carries the group
    // shared with its states. France has group 0, which no state uses.
    EXPECT_EQ(k.group, co->enums[v.v.i].group) << k.code;
  }
  // The offer's symbol is the source's timed icon, bounded by the offer's dates.
  EXPECT_EQ(auxPOIFindSAttrByName(c.src, "ac:coop_icon")->id, c.src->icon2_attr);
  EXPECT_EQ(auxPOIFindSAttrByName(c.src, "ac:coop_start")->id, c.src->icon2_start);
  EXPECT_EQ(auxPOIFindSAttrByName(c.src, "ac:coop_end")->id, c.src->icon2_end);
}

TEST(PoiPages, TabWidthsAndFiller) {
  // Three tabs of 20 percent leave room, so a filler cell is added and the header spans 3 + 1
  // columns. Five tabs fill the row exactly. Twelve get 10 percent each, not an even share of
  // about 8.
  struct {
    int groups, width, span;
    bool filler;
  } cases[] = {{3, 20, 4, true}, {5, 20, 5, false}, {12, 10, 12, false}};
  for (auto &c : cases) {
    Fixture f;
    f.Groups(c.groups, {1});
    f.Str(0, 1, "x");
    // The page call is made directly here and not through Page, so the records must be linked to
    // the POI first.
    f.Finish();
    poi_pages_st *pg = POIToHtml(&f.poi, &f.mgr, 0);
    ASSERT_TRUE(pg);
    ASSERT_EQ(pg->count, c.groups);
    for (int i = 0; i < c.groups; i++) {
      std::string p = pg->pages[i];
      EXPECT_NE(p.find("colspan=\"" + std::to_string(c.span) + "\""), std::string::npos) << c.groups;
      EXPECT_NE(p.find("width=\"" + std::to_string(c.width) + "%\""), std::string::npos) << c.groups;
      EXPECT_EQ(p.find("<td >&nbsp;</td>") != std::string::npos, c.filler) << c.groups;
      // The current tab is the page's own.
      EXPECT_NE(p.find("bgcolor=\"#999999\"><a href=\"page" + std::to_string(i) + ".html\""), std::string::npos);
      // Only page 0 has the subgroup; the others keep header and tabs.
      EXPECT_EQ(p.find("Contact:") != std::string::npos, i == 0);
    }
    // The page set also carries the POI's id and type, so its user can tell whose pages they are.
    EXPECT_EQ(pg->id, 42u);
    EXPECT_EQ(pg->type, 0x010100u);
    POIFreePages(pg);
  }
}

TEST(PoiPages, SubRecordsAndJoins) {
  {  // repeat: one box per record holding the attributes, in record order
    Fixture f;
    // Flags 2 asks for a box per record.
    f.Groups(1, {5}, 2);
    f.Str(0, 1, "own");
    f.Str(1, 5, "first");
    f.Str(2, 1, "none here");
    f.Str(3, 5, "second");
    f.Str(4, 5, "third");
    std::string p = f.Page();
    size_t a = p.find("first"), b = p.find("second"), c = p.find("third");
    ASSERT_NE(a, std::string::npos);
    // A missing text gives npos, the largest position, so the last one needs its own check; a
    // missing second text already fails the order.
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << p;
    size_t boxes = 0;
    for (size_t at = 0; (at = p.find("Contact:", at)) != std::string::npos; at++) boxes++;
    // Records 1, 3 and 4 hold the note; 0 and 2 have other values only and add no box.
    EXPECT_EQ(boxes, 3u);
  }
  {  // without repeat: one box from the first record with a value
    Fixture f;
    f.Groups(1, {5});
    f.Str(1, 5, "first");
    f.Str(2, 5, "second");
    EXPECT_EQ(f.Box(), "<b>Note:</b> first");
  }
  {  // append joins consecutive ids only; hidden attributes are left out
    Fixture f;
    f.Groups(1, {6, 7, 8, 1, 9});
    f.Str(0, 6, "hidden");
    f.Str(0, 7, "s");
    f.Str(0, 8, "t");
    f.Str(0, 1, "p");
    f.Str(0, 9, "u");
    // A8 joins A7 because 8 follows 7. A9 has the same flag, but the value before it is id 1, so
    // it starts a new line.
    EXPECT_EQ(f.Box(), "<b>A7:</b> s&nbsp;<b>A8:</b> t<br>\n<b>Phone:</b> p<br>\n<b>A9:</b> u");
  }
  {  // nothing to show: no box
    Fixture f;
    f.Groups(1, {6});
    f.Str(0, 6, "hidden");
    EXPECT_EQ(f.Page().find("Contact:"), std::string::npos);
  }
}

TEST(PoiPages, ValueTexts) {
  Fixture f;
  f.Groups(1, {3, 4});
  // The helper for texts does not fit numbers and lists, so record 0 is made here and filled by
  // hand.
  f.vals.resize(1);
  poi_attr_st a;
  memset(&a, 0, sizeof a);
  a.id = 3;
  a.type = POI_AT_INT;
  a.v.i = 12;
  f.vals[0].push_back(a);
  a.id = 4;
  a.type = POI_AT_MENUM & POI_AT_MASK;
  // The list is borrowed from the fixture and not copied, and the count set next tells how many
  // entries it has.
  a.v.menum = f.menum;
  a.count = 2;
  f.vals[0].push_back(a);
  // The tail is written after the value with a space between, so the attribute's name and its tail
  // both appear in the expected line.
  f.attrs[3].tail = (char *)"berths";
  EXPECT_EQ(f.Box(), "<b>berths:</b> 12 berths<br>\n<b>Fuel:</b> Petrol, No g");
}

TEST(PoiPages, BadSourceOrClassGivesNone) {
  Fixture f;
  f.Groups(1, {1});
  f.Str(0, 1, "x");
  f.Finish();
  // With a single source, index 1 is just past the end. Each bad value is put back before the
  // next, so one thing is wrong at a time.
  f.poi.source = 1;
  EXPECT_EQ(POIToHtml(&f.poi, &f.mgr, 0), nullptr);
  f.poi.source = 0;
  f.poi.oc = 1;
  EXPECT_EQ(POIToHtml(&f.poi, &f.mgr, 0), nullptr);
  f.poi.oc = 0;
  // A class slot without a name counts as no class, even though its index is in range.
  f.oc.name = nullptr;
  EXPECT_EQ(POIToHtml(&f.poi, &f.mgr, 0), nullptr);
  f.oc.name = (char *)"marina";
  f.oc.group_count = 0;
  poi_pages_st *pg = POIToHtml(&f.poi, &f.mgr, 0);
  ASSERT_TRUE(pg);
  // A valid class without groups gives a page set that is empty but not null, and it still has to
  // be freed.
  EXPECT_EQ(pg->count, 0);
  POIFreePages(pg);
}
