// The AIS list's cells, colours, sorts and detail HTML, and nv-aislist on sentences made here.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/conf.h"
#include "base/sort.h"
#include "ship/aistable.h"
#include "support/testutil.h"
#include "uirules/aisrows.h"

namespace {

// Zeroing the record first leaves each field not passed at 0, so a test sets only what it is
// about. A name too long for the field is cut, with room kept for the terminator.
ais_entry_st Entry(uint32_t mmsi, int flags, double cpa = 0, int tcpa = 0, const char *name = "") {
  ais_entry_st e;
  memset(&e, 0, sizeof e);
  e.mmsi = mmsi;
  e.flags = flags;
  e.cpa = cpa;
  e.tcpa = tcpa;
  snprintf(e.name, sizeof e.name, "%s", name);
  return e;
}

conf_st Conf() {
  conf_st c{};
  c.distance_unit = 1;
  c.height_unit = 4;
  c.course_unit = 1;
  c.position_format = 2;
  c.speed_unit = 3;
  return c;
}

TEST(AisRows, CellTexts) {
  conf_st conf = Conf();
  // Seconds show only below ten minutes: 599 is 9 * 60 + 59, hence 09m:59s, while 600 gives 10m.
  // From there the minutes are cut, not rounded (3599 / 60 = 59.98 reads 59m), and an hour stays
  // in minutes.
  struct {
    int32_t tcpa;
    const char *text;
  } tcpa[] = {{0, "Now"}, {1, "00m:01s"}, {599, "09m:59s"}, {600, "10m"}, {3599, "59m"}, {3600, "60m"}};
  for (auto &c : tcpa) EXPECT_EQ(AisTcpaText(c.tcpa), c.text) << c.tcpa;
  // 1852 m is one nautical mile, so the CPA reads 1.00NM with two decimals and the distance of
  // 3704 m reads 2.0NM with one. The seven-digit MMSI is padded with zeros to nine.
  ais_entry_st e = Entry(2345678, AIS_E_BRG | AIS_E_CPA | AIS_E_LENGTH, 1852, 599, "ABC");
  // 359.6 rounds to 360, which has to wrap to 000.
  e.bearing = 359.6;
  e.distance = 3704;
  e.length = 120;
  const char *want[] = {"002345678", "ABC", "120m", "2.0NM", "000\xc2\xb0T", "1.00NM", "09m:59s"};
  for (int c = 0; c < AIS_COLUMNS; c++) EXPECT_EQ(AisCellText(&conf, &e, c, 0), want[c]) << c;
  EXPECT_EQ(AisCellText(&conf, &e, 7, 0), "");
  // Magnetic: the variation is added before rounding and wrapping.
  conf.course_unit = 2;
  EXPECT_EQ(AisCellText(&conf, &e, 4, 0.5), "000\xc2\xb0M");
  e.bearing = 10.2;
  // 10.2 - 20.0 = -9.8: the negative sum is brought up by 360 to 350.2, which rounds to 350.
  EXPECT_EQ(AisCellText(&conf, &e, 4, -20.0), "350\xc2\xb0M");
  // Unknown values leave their cells empty.
  ais_entry_st u = Entry(1, 0);
  // Starts at column 2 because the MMSI and the name don't hang on the flags: the check after this
  // loop finds the name shown with flags still 0.
  for (int c = 2; c < AIS_COLUMNS; c++) EXPECT_EQ(AisCellText(&conf, &u, c, 0), "") << c;
  // A name of the full 20 characters without a terminator stays inside the record.
  memset(u.name, 'N', sizeof u.name);
  EXPECT_EQ(AisCellText(&conf, &u, 1, 0), std::string(sizeof u.name, 'N'));
  EXPECT_EQ(AisCellText(&conf, nullptr, 0, 0), "");
}

TEST(AisRows, ColoursAndSorts) {
  EXPECT_EQ(AisRowColour(nullptr), AIS_ROW_PLAIN);
  // The red entry carries the ignored flag as well, which fixes the precedence: the limit wins
  // over being ignored.
  ais_entry_st red = Entry(1, AIS_E_LIMIT | AIS_E_IGNORED), blue = Entry(2, AIS_E_IGNORED), plain = Entry(3, 0);
  EXPECT_EQ(AisRowColour(&red), AIS_ROW_RED);
  EXPECT_EQ(AisRowColour(&blue), AIS_ROW_BLUE);
  EXPECT_EQ(AisRowColour(&plain), AIS_ROW_PLAIN);

  // 30 and 50 have no known CPA, 20 and 40 share a CPA of 100 to show whether ties keep their
  // order, and 10 has a known CPA with a TCPA of 0.
  std::vector<ais_entry_st> e = {Entry(30, 0), Entry(10, AIS_E_CPA, 500, 0), Entry(20, AIS_E_CPA, 100, 60),
                                 Entry(40, AIS_E_CPA, 100, 30), Entry(50, 0)};
  auto order = [&](const ais_sort_st &st) {
    std::vector<int32_t> rows = {0, 1, 2, 3, 4};
    EXPECT_EQ(AisSortRows(e.data(), rows.data(), (int)rows.size(), &st), 0);
    std::string s;
    for (int32_t r : rows) s += std::to_string(e[(size_t)r].mmsi) + " ";
    return s;
  };
  // Starts on column 2 so that the first step picks a new heading. st is carried from step to
  // step, so the order of the table matters: a repeated column without keep flips the direction,
  // and a new one starts ascending.
  ais_sort_st st = {2, 0};
  struct {
    int col;
    bool keep;
    const char *want;
  } steps[] = {
      {5, false, "20 40 10 30 50 "},  // CPA ascending, stable among equals, unknown last
      {5, false, "30 50 10 20 40 "},  // the same heading again: descending, unknown first
      {5, true, "30 50 10 20 40 "},   // a refresh keeps the direction
      {6, false, "40 20 10 30 50 "},  // TCPA: 0 counts after every real time, unknown last
      {0, false, "10 20 30 40 50 "},
      {0, false, "50 40 30 20 10 "},
  };
  // Descending is not the ascending list read backwards, which would be 50 30 10 40 20: equal keys
  // stay in index order, so 30 comes before 50 and 20 before 40.
  for (auto &s : steps) {
    AisSortChoose(&st, s.col, s.keep);
    EXPECT_EQ(order(st), s.want) << s.col;
  }
  AisSortChoose(&st, -1, false);
  EXPECT_EQ(st.column, 0);
  EXPECT_EQ(st.desc, 1);
  EXPECT_EQ(AisSortRows(nullptr, nullptr, 2, &st), -1);
}

TEST(AisRows, DetailHtmlEscapesRadioTextAndFiltersLinks) {
  conf_st conf = Conf();
  ais_ship_st t;
  memset(&t, 0, sizeof t);
  t.mmsi = 2345678;
  strcpy(t.name, "<b>&\"x");
  t.valid = 0x1 | 0x2 | 0x4 | 0x8;
  t.lat = 54.5;
  t.lon = 10.25;
  t.sog = 18.52;
  t.cog = 359.7;
  t.to_bow = 50;
  t.to_stern = 10;
  t.country = 1;
  std::string h = AisDetailHtml(&conf, &t, "");
  EXPECT_EQ(h.find("<html><body border=\"0\"><font face=\"Arial\">\n<table border=\"0\" width=\"100%\""), 0u);
  EXPECT_NE(h.find("Name: <b>\"&lt;b&gt;&amp;&quot;x\"</b>"), std::string::npos) << h;
  // Finding the escaped form is not enough: the raw name must not turn up anywhere else in the
  // page, where it would be read as markup.
  EXPECT_EQ(h.find("<b>&\""), std::string::npos);
  EXPECT_NE(h.find("MMSI: <b>002345678</b>&nbsp;&nbsp;Country: <b>Afghanistan</b>"), std::string::npos) << h;
  EXPECT_NE(h.find("Length: <b>60m</b>&nbsp;&nbsp;Beam: <b>N/A</b>"), std::string::npos) << h;
  EXPECT_NE(h.find("COG: <b>000\xc2\xb0T</b>"), std::string::npos);
  EXPECT_NE(h.find("HDG: <b>N/A</b>"), std::string::npos);
  EXPECT_EQ(h.substr(h.size() - 30), "</table></font></html></body>\n");
  size_t rows = 0;
  for (size_t p = 0; (p = h.find("<tr><td", p)) != std::string::npos; p++) rows++;
  EXPECT_EQ(rows, 9u);
  EXPECT_NE(h.find("<tr><td bgcolor=\"#ddeeff\">\nName"), std::string::npos);
  // The row background follows the palette: #ddeeff at index 0, which Conf leaves by
  // zero-initialising, and #8899cc at index 1.
  conf.palette_index = 1;
  EXPECT_NE(AisDetailHtml(&conf, &t, "").find("#8899cc"), std::string::npos);
  EXPECT_EQ(AisDetailHtml(&conf, nullptr, ""), "<body></body>");

  // The link: only for an http(s) site, and a click opens only that link.
  const char *site = "https://ships.example.org/";
  std::string link = AisInfoLink(site, 2345678);
  EXPECT_EQ(link, "https://ships.example.org/ais/showallphotos.aspx?mmsi=002345678");
  EXPECT_NE(AisDetailHtml(&conf, &t, site).find("<a href=\"" + link + "\"><b>002345678</b></a>"), std::string::npos);
  // Besides other schemes the list holds an https address with a quote in it, which would end the
  // href attribute early, and the empty site.
  for (const char *bad : {"javascript:alert(1)", "file:///etc/passwd", "ftp://x", "https://a\"onclick=", ""})
    EXPECT_EQ(AisInfoLink(bad, 1), "") << bad;
  // The second case differs from the real link only in its number, nine characters ending in a
  // letter, and the third only in its host, so neither a matching start nor a matching tail is
  // enough.
  struct {
    const char *href;
    bool ok;
  } clicks[] = {{link.c_str(), true},
                {"https://ships.example.org/ais/showallphotos.aspx?mmsi=12345678x", false},
                {"https://evil.example.org/ais/showallphotos.aspx?mmsi=002345678", false},
                {"file:///etc/passwd", false},
                {nullptr, false}};
  for (auto &c : clicks) EXPECT_EQ(AisLinkAllowed(site, c.href), c.ok) << (c.href ? c.href : "null");
  EXPECT_FALSE(AisLinkAllowed("", link.c_str()));
}

// ---- nv-aislist on sentences made here ----

std::string Bits(uint64_t v, int w) {
  // Most significant bit first, as AIS packs its fields: Bits(5, 6) gives 000101. Bits of v above
  // the width are dropped.
  std::string s;
  for (int i = w - 1; i >= 0; i--) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}

std::string Text(const std::string &t, int n) {
  // A character's place in this string is its six-bit AIS code: @ is 0, A is 1, the space 32 and
  // the digit 0 is 48. Short texts are filled with @, and a character not in the table, such as a
  // lower-case letter, also becomes 0.
  static const char six[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ !\"#$%&'()*+,-./0123456789:;<=>?";
  std::string s;
  for (int i = 0; i < n; i++) {
    char c = i < (int)t.size() ? t[(size_t)i] : '@';
    const char *p = strchr(six, c);
    s += Bits(p ? (uint64_t)(p - six) : 0, 6);
  }
  return s;
}

std::vector<std::string> Sentences(std::string bits) {
  // The payload carries six bits a character, so the bits are padded to a multiple of six and the
  // number added is sent along. A position report has 168 bits and needs none; the static data has
  // 424, needs 2 and fills 71 characters, hence two sentences of 60 and 11.
  int fill = (int)((6 - bits.size() % 6) % 6);
  bits += std::string((size_t)fill, '0');
  std::string pay;
  for (size_t i = 0; i < bits.size(); i += 6) {
    int v = std::stoi(bits.substr(i, 6), nullptr, 2);
    // The payload alphabet has a gap: values 0 to 39 become the characters 48 to 87, and 40 to 63
    // become 96 to 119.
    pay += (char)(v < 40 ? v + 48 : v + 56);
  }
  std::vector<std::string> out;
  size_t per = 60, n = (pay.size() + per - 1) / per;
  for (size_t i = 0; i < n; i++) {
    char body[256];
    // Parts of one message share the sequence number 3, by which a reader joins them; a single
    // sentence leaves that field empty. Only the last part can have fill bits, so the others say
    // 0.
    snprintf(body, sizeof body, "AIVDM,%zu,%zu,%s,A,%s,%d", n, i + 1, n > 1 ? "3" : "", pay.substr(i * per, per).c_str(),
             i + 1 == n ? fill : 0);
    int cs = 0;
    for (const char *p = body; *p; p++) cs ^= *p;
    char line[300];
    snprintf(line, sizeof line, "!%s*%02X", body, cs);
    out.push_back(line);
  }
  return out;
}

// A position report: SOG in knots, course and heading in degrees.
std::vector<std::string> Pos(uint32_t mmsi, double lat, double lon, double sog, double cog) {
  // A reader finds the fields by bit position alone, so their order and widths, 168 bits in all,
  // must stay.
  std::string b = Bits(1, 6) + Bits(0, 2) + Bits(mmsi, 30) + Bits(0, 4) + Bits(0x80, 8);
  b += Bits((uint64_t)(sog * 10 + 0.5), 10) + Bits(0, 1);
  // Positions are in ten-thousandths of a minute, 600000 to a degree, so 10 E is 6000000. The mask
  // keeps the low 28 bits of a negative value, its two's complement form at that width; latitude
  // has one bit less.
  b += Bits((uint64_t)(int64_t)llround(lon * 600000) & ((1ull << 28) - 1), 28);
  b += Bits((uint64_t)(int64_t)llround(lat * 600000) & ((1ull << 27) - 1), 27);
  // The heading is fixed at 511, which AIS defines as not available.
  b += Bits((uint64_t)(cog * 10 + 0.5), 12) + Bits(511, 9) + Bits(30, 6) + Bits(0, 2) + Bits(0, 3) + Bits(0, 1) +
       Bits(0, 19);
  return Sentences(b);
}

// Static data: name and hull distances.
std::vector<std::string> Static(uint32_t mmsi, const std::string &name, int bow, int stern) {
  std::string b = Bits(5, 6) + Bits(0, 2) + Bits(mmsi, 30) + Bits(0, 2) + Bits(1234567, 30) + Text("CALL", 7) +
                  Text(name, 20) + Bits(70, 8) + Bits((uint64_t)bow, 9) + Bits((uint64_t)stern, 9) + Bits(5, 6) +
                  Bits(5, 6) + Bits(1, 4) + Bits(1, 4) + Bits(1, 5) + Bits(0, 5) + Bits(0, 6) + Bits(50, 8) +
                  Text("PORT", 20) + Bits(0, 1) + Bits(0, 1);
  return Sentences(b);
}

std::string Tool() { return nvtest::BinaryPath("tools/aislist/nv-aislist"); }

class AisListTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!nvtest::FileExists(Tool())) GTEST_SKIP() << "nv-aislist not built";
  }
  std::string Write(const std::vector<std::vector<std::string>> &msgs) {
    std::string s;
    for (auto &m : msgs)
      for (auto &l : m) s += l + "\r\n";
    std::string p = dir.file("ais.nmea");
    nvtest::WriteFile(p, s);
    return p;
  }
  // Only text ended by a newline counts as a line; a tail without one is dropped. Error output is
  // discarded, so the checks see standard output alone.
  std::vector<std::string> Lines(const std::string &args, int *status = nullptr) {
    std::string out;
    int rc = nvtest::RunCommand(Tool() + " " + args + " 2>/dev/null", &out);
    if (status) *status = rc;
    std::vector<std::string> v;
    size_t a = 0, b;
    while ((b = out.find('\n', a)) != std::string::npos) {
      v.push_back(out.substr(a, b - a));
      a = b + 1;
    }
    return v;
  }
  nvtest::TempDir dir;
};

TEST_F(AisListTool, RowsSortedByCpaWithUnknownsLastAndDetail) {
  // Own ship at 54N 10E, still. Targets: one on top of it (dangerous, TCPA now), one passing
  // north, one far away (no CPA), one without static data.
  std::string f = Write({Pos(2345678, 54.0, 10.0, 0, 0), Static(2345678, "<B>&\"X", 20, 10),
                         Pos(211000001, 54.1, 10.05, 12, 270), Static(211000001, "PASSER", 100, 20),
                         Pos(211000002, 58.0, 10.0, 5, 0), Pos(211000003, 54.02, 10.0, 0, 0)});
  std::string units = dir.file("units.xml");
  nvtest::WriteFile(units, "<?xml version=\"1.0\"?>\n<CMeridel><CNautiva><UNITS HU=\"4\" LU=\"3\"/></CNautiva></CMeridel>\n");
  std::string ship = " --units " + units + " --ship 54,10,0,0 ";
  std::vector<std::string> rows = Lines(ship + "--sort 5 " + f);
  ASSERT_EQ(rows.size(), 4u);
  // The list shows the name as plain text with just the quote escaped for JSON; the HTML escapes
  // belong to the detail page. The length is 20 + 10 = 30 m.
  EXPECT_EQ(rows[0],
            "{\"row\": 0, \"mmsi\": 2345678, \"cells\": [\"002345678\", \"<B>&\\\"X\", \"30m\", \"0.00m\", "
            "\"090\xc2\xb0T\", \"0.00m\", \"Now\"], \"colour\": \"red\"}")
      << rows[0];
  EXPECT_NE(rows[3].find("\"mmsi\": 211000002"), std::string::npos);
  EXPECT_NE(rows[3].find("\"\", \"\"], \"colour\": null}"), std::string::npos) << rows[3];
  std::vector<std::string> desc = Lines(ship + "--sort 5 --desc " + f);
  ASSERT_EQ(desc.size(), 4u);
  EXPECT_NE(desc[0].find("211000002"), std::string::npos);
  EXPECT_NE(desc[3].find("2345678"), std::string::npos);
  // The passing target's TCPA reads in minutes and seconds or whole minutes.
  for (auto &r : rows)
    if (r.find("211000001") != std::string::npos) {
      EXPECT_NE(r.find("m"), std::string::npos) << r;
    }

  std::vector<std::string> sel = Lines(ship + "--select 2345678 " + f);
  ASSERT_EQ(sel.size(), 5u);
  EXPECT_EQ(sel[4].find("{\"html\": \"<html>"), 0u);
  EXPECT_NE(sel[4].find("&lt;B&gt;&amp;&quot;X"), std::string::npos) << sel[4];
  EXPECT_EQ(sel[4].find("<B>&"), std::string::npos);
  EXPECT_NE(sel[4].find("MMSI: <b>002345678</b>"), std::string::npos);
  std::vector<std::string> gone = Lines(ship + "--select 999 " + f);
  EXPECT_EQ(gone.back(), "{\"html\": \"<body></body>\"}");

  // Without an own ship: only what the targets tell, in LOA order (the list's first sort).
  std::vector<std::string> bare = Lines("--units " + units + " " + f);
  // The 120 m target has the greatest length and so comes last when ascending. Its distance,
  // bearing, CPA and TCPA need an own ship and stay empty.
  ASSERT_EQ(bare.size(), 4u);
  EXPECT_NE(bare[3].find("\"120m\", \"\", \"\", \"\", \"\"]"), std::string::npos) << bare[3];
}

TEST_F(AisListTool, BadInputAndManyTargets) {
  int status = 0;
  std::string f = Write({Pos(1, 1, 1, 0, 0)});
  // Each case spoils one thing: a column past the last, a latitude over 90, three ship values for
  // four, an MMSI that is no number, a file that doesn't exist, no file at all, and a bad time.
  for (std::string bad : {"--sort 9 " + f, "--ship 91,0,0,0 " + f, "--ship 1,2,3 " + f, "--select x " + f,
                          dir.file("none.nmea"), std::string(), "--at never " + f}) {
    std::vector<std::string> out = Lines(bad, &status);
    EXPECT_NE(status, 0) << bad;
    ASSERT_FALSE(out.empty()) << bad;
    EXPECT_EQ(out[0].substr(0, 1), "-") << bad;
  }
  // 5,000 targets, with garbage lines between them.
  std::vector<std::vector<std::string>> many;
  // Each target has its own MMSI and so its own row; the five batches of garbage must neither add
  // a row nor lose one.
  for (int i = 0; i < 5000; i++) {
    many.push_back(Pos(200000000 + (uint32_t)i, 50 + (i % 100) * 0.01, 5 + (i / 100) * 0.01, i % 20, (i * 7) % 360));
    if (i % 1000 == 0) many.push_back({"!AIVDM,garbage*00", std::string(5000, 'x')});
  }
  std::vector<std::string> rows = Lines("--ship 50.5,5.25,6,90 --sort 5 " + Write(many), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rows.size(), 5000u);
}

}  // namespace

namespace {

// The list's comparison of two entries by a column, as a merge sort calls it.
struct RefCtx {
  const ais_entry_st *e;
  int column;
  int desc;
};
// The large keys place the special cases: a TCPA of 0 takes 9999999 and sorts after real times,
// and an unknown one takes 10000000 and sorts after that. Length, distance and bearing are used as
// they are, whatever the flags say.
double RefKey(const ais_entry_st &e, int column) {
  bool known = e.flags & AIS_E_CPA;
  switch (column) {
    case 2: return e.length;
    case 3: return e.distance;
    case 4: return e.bearing;
    case 5: return known ? e.cpa : 10000000.0;
    default: return !known ? 10000000.0 : e.tcpa == 0 ? 9999999.0 : e.tcpa;
  }
}
int RefCmp(const void *a, const void *b, void *context) {
  const RefCtx *c = (const RefCtx *)context;
  // Descending swaps the operands. Equal keys then still compare as 0 and keep their order, which
  // reversing the finished list would not do.
  const ais_entry_st &x = c->e[*(const int32_t *)(c->desc ? b : a)], &y = c->e[*(const int32_t *)(c->desc ? a : b)];
  if (c->column == 0) return x.mmsi < y.mmsi ? -1 : x.mmsi > y.mmsi ? 1 : 0;
  if (c->column == 1) {
    // Limited to the field's size because a name may fill it without a terminator.
    int r = strncmp(x.name, y.name, sizeof x.name);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  double vx = RefKey(x, c->column), vy = RefKey(y, c->column);
  // A NaN makes both tests false and so counts as equal to anything. That is no consistent order,
  // so the result then depends on which pairs the merge sort compares.
  return vx < vy ? -1 : vx > vy ? 1 : 0;
}

}  // namespace

// Every column both ways on entries with many equal keys, from a shuffled index: the same order
// as the stable merge sort by the comparison, also when a key is not a number.
TEST(AisRows, SortEqualsTheStableComparisonSort) {
  std::vector<ais_entry_st> e;
  srand(11);
  const char *names[] = {"", "ALPHA", "alpha", "BRAVO", "ALPHA"};
  for (int i = 0; i < 300; i++) {
    int flags = (rand() % 4 ? AIS_E_CPA : 0) | AIS_E_BRG;
    // Narrow ranges force ties: 300 entries share 50 MMSIs, 20 CPAs and 5 TCPAs.
    ais_entry_st x = Entry(211000000 + (uint32_t)(rand() % 50), flags, (rand() % 20) * 50.0, rand() % 5 * 30,
                           names[rand() % 5]);
    x.length = (rand() % 3) * 12.5;
    x.distance = (rand() % 40) * 100.0;
    x.bearing = (rand() % 8) * 45.0;
    e.push_back(x);
  }
  std::vector<int32_t> start(e.size());
  // 7919 has no common factor with 300, so each index turns up exactly once: 0, 119, 238, 57 and
  // so on. Another number of entries must keep that property.
  for (size_t i = 0; i < start.size(); i++) start[i] = (int32_t)((i * 7919) % start.size());
  for (int pass = 0; pass < 2; pass++) {
    // The CPA's NaN counts only if entry 5 has its CPA flag, since RefKey otherwise ignores the
    // field.
    if (pass == 1) e[17].distance = e[40].bearing = e[99].length = e[5].cpa = NAN;
    for (int col = 0; col < AIS_COLUMNS; col++) {
      for (int desc = 0; desc < 2; desc++) {
        SCOPED_TRACE(testing::Message() << "pass " << pass << " column " << col << " desc " << desc);
        std::vector<int32_t> got = start, want = start;
        ais_sort_st st = {col, desc};
        ASSERT_EQ(AisSortRows(e.data(), got.data(), (int)got.size(), &st), 0);
        RefCtx c = {e.data(), col, desc};
        ASSERT_EQ(misc_mergesort(want.data(), want.size(), sizeof(int32_t), RefCmp, &c), 0);
        EXPECT_EQ(got, want);
      }
    }
  }
}
