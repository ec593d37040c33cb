// NMEA 2000 input: Actisense framing checks, not-available codes, priorities, satellites, the
// data length rule of every handled PGN, and generated messages of every handled PGN read side
// by side with @canboat/canboatjs.
#include <gtest/gtest.h>
#include <math.h>

#include "gps/ais.h"
#include "gps/shiprig.h"
#include "support/testutil.h"

namespace {

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += (char)b;
  return s;
}

// An Actisense 0x93 message with its length byte and checksum.
std::string Frame93(int pgn, int src, const std::string &data) {
  std::string m = Bytes({0x93, 0, 2, pgn & 0xff, (pgn >> 8) & 0xff, (pgn >> 16) & 0xff, 255, src, 1, 2, 3, 4,
                         (int)data.size()});
  m += data;
  m[1] = (char)(m.size() + 1 - 3);
  unsigned sum = 0;
  for (unsigned char c : m) sum += c;
  m += (char)((256 - (sum & 0xff)) & 0xff);
  return m;
}

std::string Hex(const std::string &b) {
  std::string h;
  char t[4];
  for (unsigned char c : b) {
    snprintf(t, sizeof t, "%02X", c);
    h += t;
  }
  return h;
}

std::string Pcdin(int pgn, int src, const std::string &data) {
  char head[64];
  snprintf(head, sizeof head, "PCDIN,%06X,00000000,%02X,", pgn, src);
  return Sentence(head + Hex(data));
}

// A rig with an AIS manager, so that the AIS PGNs are decoded too.
struct N2kRig : ShipRig {
  ais_mgr_st ais;
  N2kRig() : ShipRig(NMEA_NF_NMEA_TIME | NMEA_NF_TW_EXTERNAL) { aisMgrInit(&ais, &conf); }
  ~N2kRig() { aisMgrFree(&ais); }
  // A message of len zero bytes straight into the record, as the framings leave it.
  void message(int pgn, int len) {
    nmeaItemsClear(&rec);
    rec.id = pgn;
    rec.talker = NMEA_TALKER_N2K + 5;
    memset(rec.data, 0, sizeof rec.data);
    rec.data_len = len;
  }
  // What the message wrote: the receive-table entries and the AIS targets.
  std::string written() const {
    std::string o;
    for (int k = 0; k < SHIP_ITEMS; k++)
      if (ship.items[k].count) o += " " + std::to_string(k);
    for (const ais_target_st *t = ais.list; t; t = t->list.next)
      o += " ais " + std::to_string(t->mmsi) + "/" + std::to_string(t->flags) + "/" + std::to_string(t->valid);
    return o;
  }
};

}  // namespace

// Every handled PGN with the data lengths it accepts, one byte fewer or more refused; the table
// holds these PGNs in ascending order and no other.
TEST(N2kTable, EveryPgnAcceptsItsLengthsAndRefusesOneByteBeyond) {
  const int any = N2K_MAX_DATA;
  struct {
    int pgn, shortest, longest;
    bool ais;
  } rows[] = {
      {127250, 8, 8, false},    {127251, 8, 8, false},   {128259, 8, 8, false},  {128267, 8, 8, false},
      {129025, 8, 8, false},    {129026, 8, 8, false},   {129033, 8, 8, false},  {129038, 27, any, true},
      {129039, 26, any, true},  {129040, 52, any, true}, {129540, 3, any, false}, {129794, 75, any, true},
      {129809, 25, any, true},  {129810, 33, any, true}, {130306, 8, 8, false},  {130312, 8, 8, false},
      {130323, 26, any, false},
  };
  ASSERT_EQ(N2K_PGN_ROWS, (int)(sizeof rows / sizeof rows[0]));
  for (int i = 0; i < N2K_PGN_ROWS; i++) {
    const auto &c = rows[i];
    EXPECT_EQ(n2kPgnArr[i].pgn, c.pgn) << i;
    EXPECT_EQ(n2kPgnRow(c.pgn), &n2kPgnArr[i]) << c.pgn;
    struct {
      int len, rc;
    } lens[] = {{c.shortest - 1, -17}, {c.shortest, 0}, {c.longest, 0}, {c.longest + 1, -17}};
    for (const auto &l : lens) {
      if (l.len > N2K_MAX_DATA) continue;
      N2kRig r;
      r.message(c.pgn, l.len);
      EXPECT_EQ(n2kParse(&r.conf, &r.ship, &r.rec), l.rc) << c.pgn << " " << l.len;
      // An AIS message marks the record as AIS once its length is accepted, and only then.
      EXPECT_EQ((r.rec.ctl & 1) != 0, c.ais && l.rc == 0) << c.pgn << " " << l.len;
      // Zero bytes are values of every PGN: an accepted message writes some.
      EXPECT_EQ(r.written().empty(), l.rc != 0) << c.pgn << " " << l.len;
    }
    // Without an AIS manager an AIS PGN is refused before its length is looked at.
    ShipRig bare;
    nmeaItemsClear(&bare.rec);
    bare.rec.id = c.pgn;
    bare.rec.talker = NMEA_TALKER_N2K + 5;
    bare.rec.data_len = c.shortest - 1;
    EXPECT_EQ(n2kParse(&bare.conf, &bare.ship, &bare.rec), c.ais ? -1 : -17) << c.pgn;
  }
  // PGNs beside the handled ones are ignored.
  for (int pgn : {127249, 127252, 129027, 130324, N2K_MIN_PGN}) {
    N2kRig r;
    r.message(pgn, 8);
    EXPECT_EQ(n2kParse(&r.conf, &r.ship, &r.rec), 0) << pgn;
    EXPECT_EQ(n2kPgnRow(pgn), nullptr) << pgn;
    EXPECT_EQ(r.written(), "") << pgn;
  }
}

// Each named handler does what n2kParse does with a message of its PGN, at and below its
// shortest length.
TEST(N2kTable, NamedHandlersRunTheirOwnPgn) {
  struct {
    nmea_parse_fn fn;
    int pgn;
  } named[] = {
      {pgn01F112, 127250}, {pgn01F113, 127251}, {pgn01F503, 128259}, {pgn01F50B, 128267}, {pgn01F801, 129025},
      {pgn01F802, 129026}, {pgn01F809, 129033}, {pgn01F80E, 129038}, {pgn01F80F, 129039}, {pgn01F810, 129040},
      {pgn01FA04, 129540}, {pgn01FB02, 129794}, {pgn01FB11, 129809}, {pgn01FB12, 129810}, {pgn01FD02, 130306},
      {pgn01FD08, 130312}, {pgn01FD13, 130323},
  };
  for (const auto &c : named) {
    const n2k_pgn_row_st *row = n2kPgnRow(c.pgn);
    ASSERT_TRUE(row) << c.pgn;
    for (int len : {row->min_len - 1, row->min_len}) {
      N2kRig a, b;
      a.message(c.pgn, len);
      b.message(c.pgn, len);
      EXPECT_EQ(c.fn(&a.conf, &a.ship, &a.rec), n2kParse(&b.conf, &b.ship, &b.rec)) << c.pgn << " " << len;
      EXPECT_EQ(a.written(), b.written()) << c.pgn << " " << len;
      EXPECT_EQ(a.rec.ctl, b.rec.ctl) << c.pgn << " " << len;
    }
    EXPECT_EQ(c.fn(nullptr, nullptr, nullptr), -1) << c.pgn;
  }
}

TEST(N2kFraming, ActisenseLengthAndChecksumAreVerified) {
  std::string hdg = Bytes({1, 0x10, 0x27, 0xff, 0x7f, 0xff, 0x7f, 0xfc});  // heading 1 rad, true
  std::string good = Frame93(127250, 5, hdg);
  std::string bad_sum = good;
  bad_sum.back() ^= 1;
  std::string bad_len = good;
  bad_len[1] ^= 4;
  std::string bad_count = good;
  bad_count[12] = 7;
  std::string one_byte = Frame93(127250, 5, "x");
  std::string none = Frame93(127250, 5, "");
  std::string low = Frame93(59391, 5, "abc");
  std::string lowest = Frame93(59392, 5, "abc");
  struct {
    std::string frame;
    int rc;
  } cases[] = {{good, 0},         {bad_sum, -17},  {bad_len, -17}, {bad_count, -17}, {one_byte, -17 /* 127250 needs 8 */},
               {none, -17},       {low, -17},      {lowest, 0},    {good.substr(0, 3), -17},
               {Bytes({0x95, 3, 0, 0, 0, 0}), -17}};
  for (auto &c : cases) {
    ShipRig r;
    EXPECT_EQ(r.feedActisense(c.frame), c.rc) << Hex(c.frame);
  }
  ShipRig r;
  ASSERT_EQ(r.feedActisense(good), 0);
  EXPECT_NEAR(r.ship.hdg, 57.29577951308232, 1e-9);
  EXPECT_EQ(r.rec.talker, NMEA_TALKER_N2K + 5);
  EXPECT_EQ(r.rec.source, -1);
  EXPECT_EQ(r.rec.stamp, 0x01020304u);

  // The ASCII form decodes exactly like the binary message, and is never forwarded.
  ShipRig a;
  ASSERT_EQ(a.feed("AS[" + Hex(good) + "]"), 0);
  EXPECT_NEAR(a.ship.hdg, r.ship.hdg, 1e-12);
  EXPECT_TRUE(a.last_kind & NMEA_EVT_N2K_TEXT);
  EXPECT_EQ(a.feed("AS[" + Hex(good).substr(1) + "]"), -17);
  EXPECT_EQ(a.feed("AS[" + Hex(bad_sum) + "]"), -17);
  EXPECT_EQ(a.feed("AS[zz]"), -17);
  EXPECT_EQ(a.feed("AS[\xff\xfe]"), -17);

  // SeaSmart sentences: exactly five fields.
  ShipRig s;
  EXPECT_EQ(s.feed(Pcdin(127250, 5, hdg)), 0);
  EXPECT_TRUE(s.last_kind & NMEA_EVT_N2K_TEXT);
  EXPECT_EQ(s.rec.source, 1);
  EXPECT_EQ(s.feed(Sentence("PCDIN,01F112,00000000,05")), -1);
  EXPECT_EQ(s.feed(Sentence("PCDIN,01F112,00000000,05," + Hex(hdg) + ",00")), -1);
  EXPECT_EQ(s.feed(Sentence("PCDIN,00E7FF,00000000,05," + Hex(hdg))), -17);
  EXPECT_EQ(s.feed(Sentence("PCDIN,01F112,00000000,05," + Hex(hdg).substr(1))), -17);
}

TEST(N2kValues, NotAvailableCodesAreAbsent) {
  struct {
    int pgn;
    std::string data;
    int entry;
  } cases[] = {
      {127250, Bytes({1, 0xff, 0xff, 0, 0, 0xff, 0x7f, 0xfc}), SHIP_I_HDG},   // not 375.5 degrees
      {127250, Bytes({1, 0xfe, 0xff, 0, 0, 0xff, 0x7f, 0xfc}), SHIP_I_HDG},   // out of range
      {127250, Bytes({1, 0xfd, 0xff, 0, 0, 0xff, 0x7f, 0xfd}), SHIP_I_HDGM},  // reserved
      {129026, Bytes({1, 0xfc, 0x10, 0x27, 0xff, 0xff, 0xff, 0xff}), SHIP_I_SOG},  // not 2359 km/h
      {129026, Bytes({1, 0xfc, 0xff, 0xff, 0x10, 0x27, 0xff, 0xff}), SHIP_I_COG},
      {127251, Bytes({1, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff}), SHIP_I_ROT},
      {128259, Bytes({1, 0xff, 0xff, 0xff, 0xff, 0, 0xff, 0xff}), SHIP_I_STW},
      {128267, Bytes({1, 0xff, 0xff, 0xff, 0xff, 0, 0, 0xff}), SHIP_I_DBT},
      {129025, Bytes({0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f}), SHIP_I_POS},
      {129025, Bytes({0x80, 0x0e, 0x9e, 0x36, 0, 0, 0, 0}), SHIP_I_POS},  // latitude 91.5
      {130306, Bytes({1, 0xff, 0xff, 0x10, 0x27, 0xfa, 0xff, 0xff}), SHIP_I_AWS},
      {130306, Bytes({1, 0x10, 0x27, 0xff, 0xff, 0xfa, 0xff, 0xff}), SHIP_I_AWA},
      {130312, Bytes({1, 1, 0, 0xff, 0xff, 0xff, 0xff, 0xff}), SHIP_I_WTEMP},
      {130312, Bytes({1, 1, 1, 0x10, 0x70, 0xff, 0xff, 0xff}), SHIP_I_WTEMP},  // not sea temperature
      {129026, Bytes({1, 0xfe, 0x10, 0x27, 0x10, 0x27, 0xff, 0xff}), SHIP_I_COG},  // reference 2
      {130306, Bytes({1, 0x10, 0x27, 0x10, 0x27, 0xf8, 0xff, 0xff}), SHIP_I_TWD},  // true wind not from instruments
  };
  for (auto &c : cases) {
    ShipRig r;
    ASSERT_EQ(r.feed(Pcdin(c.pgn, 5, c.data)), 0) << c.pgn;
    EXPECT_FALSE(r.fresh(c.entry)) << c.pgn << " " << Hex(c.data);
  }
  ShipRig p;
  ASSERT_EQ(p.feed(Pcdin(129025, 5, Bytes({0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f}))), 0);
  EXPECT_TRUE(p.fresh(SHIP_I_POSMSG));
  EXPECT_EQ(p.ship.lat, SHIP_NONE);
  EXPECT_EQ(p.feed(Pcdin(127250, 5, Bytes({1, 2, 3}))), -17);  // wrong data length
}

TEST(N2kValues, TimeSatellitesAndPriorities) {
  ShipRig r;
  ASSERT_EQ(r.feed(Pcdin(129033, 5, Bytes({0x10, 0x4a, 0x94, 0x5a, 0x5c, 0, 0, 0}))), 0);  // 605.25 s
  EXPECT_EQ(r.ship.day_sec, 605);
  EXPECT_EQ(r.ship.msec, 250);

  std::string sat = Bytes({7, 0x10, 0x27, 0x20, 0x4e, 0xa0, 0x0f, 0, 0, 0, 0, 0xf2});  // 57, 115 deg, 40 dB
  std::string three = Bytes({1, 0xfc, 3}) + sat + sat + sat;
  three[3 + 12] = 8;
  three[3 + 24] = 9;
  EXPECT_EQ(r.feed(Pcdin(129540, 5, three.substr(0, 3 + 30))), -17);
  ASSERT_EQ(r.feed(Pcdin(129540, 5, three)), 0);
  ASSERT_EQ(r.ship.nsats, 3);
  EXPECT_EQ(r.ship.sats[0].elevation, 57);
  EXPECT_EQ(r.ship.sats[0].azimuth, 115);
  EXPECT_EQ(r.ship.sats[0].snr, 40);

  // NMEA 2000 beats NMEA 0183; among NMEA 2000 sources the higher address wins.
  ShipRig h;
  std::string hd = Bytes({1, 0x10, 0x27, 0xff, 0x7f, 0xff, 0x7f, 0xfc});
  ASSERT_EQ(h.feed(Sentence("HEHDT,10.0,T")), 0);
  ASSERT_EQ(h.feed(Pcdin(127250, 5, hd)), 0);
  EXPECT_NEAR(h.ship.hdg, 57.2957795, 1e-6);
  ASSERT_EQ(h.feed(Sentence("HEHDT,10.0,T")), 0);
  EXPECT_NEAR(h.ship.hdg, 57.2957795, 1e-6);
  hd[1] = 0x20;
  ASSERT_EQ(h.feed(Pcdin(127250, 3, hd)), 0);
  EXPECT_NEAR(h.ship.hdg, 57.2957795, 1e-6);
  h.later(11);
  ASSERT_EQ(h.feed(Sentence("HEHDT,10.0,T")), 0);
  EXPECT_EQ(h.ship.hdg, 10.0);
}

TEST(N2kPeer, GeneratedMessagesReadAsCanboatjsReadsThem) {
  std::string log;
  std::string mod = CanboatModule(&log);
  ASSERT_FALSE(mod.empty()) << "npm could not install @canboat/canboatjs:\n" << log;
  nvtest::TempDir dir;
  std::string corpus = dir.file("n2k.txt"), ours = dir.file("ours.txt");
  std::string script = nvtest::SourcePath("tests/tools/n2k_peer.js");
  ASSERT_EQ(nvtest::RunCommand("node " + script + " gen " + corpus + " 17 4000"), 0);
  std::string data;
  ASSERT_TRUE(nvtest::ReadFile(corpus, &data));
  std::string out;
  size_t pos = 0;
  int n = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    int pgn = 0, src = 0;
    char hex[1200];
    ASSERT_EQ(sscanf(line.c_str(), "%d %d %1199s", &pgn, &src, hex), 3) << line;
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes += (char)strtol(std::string(hex + i, 2).c_str(), nullptr, 16);
    ShipRig r(1 | NMEA_NF_TW_EXTERNAL);
    // Alternate the framings: SeaSmart, Actisense text, Actisense binary.
    int rc;
    if (n % 3 == 0) rc = r.feed(Pcdin(pgn, src, bytes));
    else if (n % 3 == 1) rc = r.feed("AS[" + Hex(Frame93(pgn, src, bytes)) + "]");
    else rc = r.feedActisense(Frame93(pgn, src, bytes));
    out += std::to_string(rc);
    for (int k = 1; k < SHIP_ITEMS; k++)
      if (r.ship.items[k].count) Fields(&r.ship, k, out);
    out += "\n";
    n++;
  }
  ASSERT_TRUE(nvtest::WriteFile(ours, out));
  std::string report;
  int rc = nvtest::RunCommand("node " + script + " check " + mod + " " + corpus + " " + ours, &report);
  EXPECT_EQ(rc, 0) << report;
  EXPECT_NE(report.find("mismatches 0"), std::string::npos) << report;
}
