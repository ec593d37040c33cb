// AIS: reassembly rules, not-available codes, malformed messages, the shortest payload of every
// decoded type, the corpus read side by side with gpsdecode, the CPA figures against a
// time-stepped search, the CPA alarm, the NMEA 2000 handlers and the manager shared between
// threads.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/bv.h"
#include "base/cpa.h"
#include "base/navmath.h"
#include "gps/ais.h"
#include "gps/shiprig.h"
#include "support/testutil.h"

namespace {

// Bit string builder and the six-bit armouring, written independently of the decoder.
struct Bits {
  // One character per bit, '0' or '1', first bit on air first. The length is therefore the exact
  // bit count, and a test can compare b[i] with what the decoder returns for bit i.
  std::string b;
  // Appends the low w bits of v, highest first; bits above w are dropped. A negative value comes
  // out in two's complement, so -10 in 8 bits gives 11110110. Returns the builder itself so that a
  // message reads as one chain of fields.
  Bits &u(long long v, int w) {
    for (int i = w - 1; i >= 0; i--) b += ((v >> i) & 1) ? '1' : '0';
    return *this;
  }
  Bits &text(const std::string &s, int n) {
    // The index in this string is the six-bit code: '@' is 0, 'A' is 1, a space is 32 and '0' is
    // 48. Code 39 is spelled as a backquote. The hyphen stands at 31 and at 45, and strchr takes
    // the first, so it is encoded as 31. Text must consist of characters from this table, hence
    // upper case.
    static const char six[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^- !\"#$%&`()*+,-./0123456789:;<=>?";
    for (int i = 0; i < n; i++) {
      // Short text is padded with '@' (code 0) up to n characters and longer text is cut, so the
      // field keeps its fixed width of 6 * n bits.
      char c = i < (int)s.size() ? s[i] : '@';
      u(strchr(six, c) - six, 6);
    }
    return *this;
  }
  // Payload characters and the fill-bit count.
  std::string armour(int *fill) const {
    // The padding goes into a copy, because callers go on using b and its length. The outer % 6
    // turns a remainder of 6 into 0: 424 bits leave 4 over and need 2 fill bits, while 168 bits
    // divide evenly and need none.
    std::string bits = b;
    *fill = (int)((6 - bits.size() % 6) % 6);
    bits.append(*fill, '0');
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 6) {
      int v = std::stoi(bits.substr(i, 6), nullptr, 2);
      // Values 0 to 39 become '0' to 'W' and 40 to 63 become '`' to 'w'. The characters between
      // 'W' and '`' stand for no value, which is why the malformed cases below use an 'X' and an
      // 'x'.
      out += (char)(v < 40 ? v + 48 : v + 56);
    }
    return out;
  }
};

// Frames a body like Sentence() does, but with the '!' that starts AIS sentences. The body is
// passed without the '!' and the '*', as the checksum is computed over exactly that text.
std::string Vdm(const std::string &body) {
  char cs[8];
  snprintf(cs, sizeof cs, "*%02X", nmeaSum(body.c_str()));
  return "!" + body + cs;
}

std::string One(const Bits &b, const char *fmt = "AIVDM") {
  // Puts the whole payload into one sentence whatever its length, with an empty sequence id and
  // channel A. Passing "AIVDO" as fmt turns the same bits into the own vessel's report.
  int fill;
  std::string p = b.armour(&fill);
  return Vdm(std::string(fmt) + ",1,1,,A," + p + "," + std::to_string(fill));
}

// A class A position report with the given raw fields.
Bits Type1(uint32_t mmsi, int rot, int sog, int lon, int lat, int cog, int hdg, int status = 0) {
  Bits b;
  // The widths add up to 168 bits, so the payload is 28 characters without fill bits. Longitude
  // and latitude are in 1/600000 degree, speed and course in tenths: 600000 is 1 degree and a
  // speed of 100 is 10.0 knots. The turn rate may be passed negative, since u() keeps its low 8
  // bits.
  b.u(1, 6).u(0, 2).u(mmsi, 30).u(status, 4).u(rot, 8).u(sog, 10).u(0, 1).u(lon, 28).u(lat, 27);
  b.u(cog, 12).u(hdg, 9).u(30, 6).u(0, 2).u(0, 3).u(0, 1).u(0, 19);
  return b;
}

Bits Type5(uint32_t mmsi, const std::string &name) {
  Bits b;
  // The fields add up to 424 bits, which is 71 characters with 2 fill bits. That is more than the
  // 60 characters Two() puts into its first sentence, so this message needs a second one.
  b.u(5, 6).u(0, 2).u(mmsi, 30).u(0, 2).u(1234567, 30).text("CALL", 7).text(name, 20).u(70, 8);
  b.u(100, 9).u(20, 9).u(5, 6).u(7, 6).u(1, 4).u(0, 20).u(55, 8).text("PORT", 20).u(0, 2);
  return b;
}

// feed() passes the parser just the configuration, the ship and the record, so the manager has to
// be tied to conf here for decoded targets to reach it. The base is built first and destroyed
// last, so conf and ship exist for the whole life of the manager.
struct AisRig : ShipRig {
  ais_mgr_st ais;
  AisRig() { aisMgrInit(&ais, &conf); }
  ~AisRig() { aisMgrFree(&ais); }
  ais_target_st *find(uint32_t mmsi) { return aisFindMMSI(&ais, mmsi); }
  int count() {
    // Counts along the list of targets, which is a chain of its own beside the index buckets that
    // tests use through find(). It takes no lock, so call it when no other thread is working on
    // the manager.
    int n = 0;
    for (ais_target_st *t = ais.list; t; t = t->list.next) n++;
    return n;
  }
};

// The two sentences of a type 5 message: 60 characters, then the rest with the fill bits.
std::vector<std::string> Two(const Bits &b, int seq, char chan = 'A', int total = 2) {
  int fill;
  // The payload must have at least 60 characters, or substr(60) throws. The first sentence carries
  // 360 whole bits and so has fill 0; the fill count belongs to the last one. Passing a total
  // other than 2 makes sentences that claim to belong to a longer message.
  std::string p = b.armour(&fill);
  std::string s = std::to_string(seq), c(1, chan), t = std::to_string(total);
  return {Vdm("AIVDM," + t + ",1," + s + "," + c + "," + p.substr(0, 60) + ",0"),
          Vdm("AIVDM," + t + ",2," + s + "," + c + "," + p.substr(60) + "," + std::to_string(fill))};
}

TEST(AisReassembly, FragmentsJoinOnlyWithinTheirMessage) {
  // The results to expect are -4 while a message waits for further fragments, 0 when it is
  // complete and -17 when a sentence is refused. fa and fb share sequence id 3 with different
  // content; fc is the content of fb under id 4.
  Bits a = Type5(211000001, "ALPHA"), b = Type5(211000002, "BRAVO");
  auto fa = Two(a, 3), fb = Two(b, 3), fc = Two(b, 4);
  {  // in order
    AisRig r;
    EXPECT_EQ(r.feed(fa[0]), -4);
    EXPECT_EQ(r.feed(fa[1]), 0);
    ASSERT_TRUE(r.find(211000001));
    EXPECT_STREQ(r.find(211000001)->name, "ALPHA");
    // 71 characters make 426 bits; without the 2 fill bits 424 remain.
    EXPECT_EQ(r.ais.done.nbits, 424u);  // fill bits removed
  }
  {  // a fragment 2 after a complete single-sentence message is no continuation
    AisRig r;
    EXPECT_EQ(r.feed(One(Type1(211000009, 0, 10, 0, 0, 10, 10))), 0);
    EXPECT_EQ(r.feed(fa[1]), -17);
    EXPECT_EQ(r.count(), 1);
  }
  {  // another sequence id does not continue the open message
    AisRig r;
    EXPECT_EQ(r.feed(fa[0]), -4);
    EXPECT_EQ(r.feed(fc[1]), -17);
    EXPECT_EQ(r.count(), 0);
  }
  {  // another fragment total does not either
    AisRig r;
    EXPECT_EQ(r.feed(fa[0]), -4);
    auto t3 = Two(a, 3, 'A', 3);
    EXPECT_EQ(r.feed(t3[1]), -17);
    EXPECT_EQ(r.count(), 0);
  }
  {  // another channel does not either
    AisRig r;
    EXPECT_EQ(r.feed(fa[0]), -4);
    EXPECT_EQ(r.feed(Two(a, 3, 'B')[1]), -17);
  }
  {  // a new fragment 1 with the same key abandons the open message
    AisRig r;
    EXPECT_EQ(r.feed(fa[0]), -4);
    // Sequence id, total, channel and port all equal those of the open message, so ALPHA's first
    // part is dropped and the fragment that follows completes BRAVO.
    EXPECT_EQ(r.feed(fb[0]), -4);
    EXPECT_EQ(r.feed(fb[1]), 0);
    EXPECT_FALSE(r.find(211000001));
    ASSERT_TRUE(r.find(211000002));
    EXPECT_STREQ(r.find(211000002)->name, "BRAVO");
  }
  {  // two messages with different ids on one port complete side by side
    AisRig r;
    EXPECT_EQ(r.feed(fa[0]), -4);
    EXPECT_EQ(r.feed(fc[0]), -4);
    EXPECT_EQ(r.feed(fa[1]), 0);
    EXPECT_EQ(r.feed(fc[1]), 0);
    EXPECT_EQ(r.count(), 2);
  }
  {  // the same ids interleaved on two ports
    AisRig r;
    // Id, total and channel are the same in both messages, so the port is all that keeps the two
    // apart.
    EXPECT_EQ(r.feed(fa[0], 1), -4);
    EXPECT_EQ(r.feed(fb[0], 2), -4);
    EXPECT_EQ(r.feed(fa[1], 1), 0);
    EXPECT_EQ(r.feed(fb[1], 2), 0);
    EXPECT_STREQ(r.find(211000001)->name, "ALPHA");
    EXPECT_STREQ(r.find(211000002)->name, "BRAVO");
  }
  {  // 2 s for the next fragment
    AisRig r;
    EXPECT_EQ(r.feed(fa[0]), -4);
    r.later(2);
    EXPECT_EQ(r.feed(fa[1]), 0);
    EXPECT_EQ(r.feed(fb[0]), -4);
    // The limit runs from the open message's own first fragment: BRAVO's was fed after the earlier
    // step of 2 s, so it is now 3 s old and its second part comes too late.
    r.later(3);
    EXPECT_EQ(r.feed(fb[1]), -17);
    EXPECT_FALSE(r.find(211000002));
  }
}

TEST(AisReassembly, MalformedSentencesAreRefused) {
  Bits a = Type5(211000001, "ALPHA");
  int fill;
  std::string p = a.armour(&fill);
  // A type 1 report has no fill bits, so its payload is 28 characters. Cutting it to 27 and adding
  // one bad character keeps the length right, which leaves the character as the sole reason for
  // the refusal.
  std::string p1 = Type1(211000003, 0, 10, 600000, 600000, 10, 10).armour(&fill);
  // 60 characters are 360 bits. Two such fragments make 720 bits and still fit; the third brings
  // the message to 1080 and over the limit. The leading '5' in the first fragment makes it a type
  // 5 message.
  std::string long60(60, '0');
  struct Case {
    const char *what;
    std::vector<std::string> lines;
  } cases[] = {
      {"fill 6", {Vdm("AIVDM,1,1,,A," + p1 + ",6")}},
      {"fill bits on a first fragment", {Vdm("AIVDM,2,1,1,A," + p.substr(0, 60) + ",2")}},
      {"no fill field", {Vdm("AIVDM,1,1,,A," + p1 + ",")}},
      {"payload X", {Vdm("AIVDM,1,1,,A," + p1.substr(0, 27) + "X,0")}},
      {"payload x", {Vdm("AIVDM,1,1,,A," + p1.substr(0, 27) + "x,0")}},
      {"fragment 0", {Vdm("AIVDM,1,0,,A," + p1 + ",0")}},
      {"fragment above total", {Vdm("AIVDM,1,2,,A," + p1 + ",0")}},
      {"short type 1", {Vdm("AIVDM,1,1,,A," + p1.substr(0, 20) + ",0")}},
      {"short type 5", {Vdm("AIVDM,1,1,,A," + p.substr(0, 60) + ",0")}},
      {"more than 1023 bits",
       {Vdm("AIVDM,3,1,1,A,5" + long60.substr(1) + ",0"), Vdm("AIVDM,3,2,1,A," + long60 + ",0"),
        Vdm("AIVDM,3,3,1,A," + long60 + ",0")}},
  };
  for (const Case &c : cases) {
    // A fresh rig for each case, so that no open fragment or target from the one before can
    // influence the result.
    AisRig r;
    int rc = 0;
    // The result of the last line is the one that counts, since in the three-fragment case the
    // sentences before it are not checked. The lookup of MMSI 0 further down makes sure that no
    // target was created from an empty record either.
    for (const std::string &l : c.lines) rc = r.feed(l);
    EXPECT_EQ(rc, -17) << c.what;
    EXPECT_EQ(r.count(), 0) << c.what;
    EXPECT_FALSE(r.find(0)) << c.what;
  }
}

TEST(AisDecode, NotAvailableCodesClearTheirValidity) {
  const uint32_t m = 244000123;
  struct Case {
    const char *what;
    int rot, sog, lon, lat, cog, hdg;
    uint32_t cleared;
  } cases[] = {
      {"rot -128", -128, 50, 600000, 600000, 100, 90, AIS_V_ROT},
      {"rot +127", 127, 50, 600000, 600000, 100, 90, AIS_V_ROT},
      {"rot -127", -127, 50, 600000, 600000, 100, 90, AIS_V_ROT},
      {"sog 1023", 10, 1023, 600000, 600000, 100, 90, AIS_V_SOG},
      {"lon 181", 10, 50, 108600000, 600000, 100, 90, AIS_V_POS},
      {"lat 91", 10, 50, 600000, 54600000, 100, 90, AIS_V_POS},
      {"cog 3600", 10, 50, 600000, 600000, 3600, 90, AIS_V_COG},
      {"cog 4095", 10, 50, 600000, 600000, 4095, 90, AIS_V_COG},
      {"heading 361", 10, 50, 600000, 600000, 100, 361, AIS_V_HDG},
      {"heading 510", 10, 50, 600000, 600000, 100, 510, AIS_V_HDG},
      {"heading 511", 10, 50, 600000, 600000, 100, 511, AIS_V_HDG},
  };
  for (const Case &c : cases) {
    AisRig r;
    // Gives the target a valid value in every field first. The second report then changes one
    // field to a not-available code, which must undo that field's validity although an earlier
    // value exists.
    ASSERT_EQ(r.feed(One(Type1(m, 10, 100, 1200000, -1200000, 2000, 45))), 0);
    // A copy, because the next report changes the target, and the old values are needed for
    // comparison.
    ais_target_st before = *r.find(m);
    ASSERT_EQ(before.valid, AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HDG | AIS_V_ROT);
    ASSERT_EQ(r.feed(One(Type1(m, c.rot, c.sog, c.lon, c.lat, c.cog, c.hdg))), 0) << c.what;
    ais_target_st *t = r.find(m);
    // The two checks belong together: the first says that the bit is gone, the second that every
    // other bit has survived.
    EXPECT_EQ(t->valid & c.cleared, 0u) << c.what;
    EXPECT_EQ(t->valid | c.cleared, before.valid) << c.what;
    // A position is lost as a whole. Longitude 181 alone sets latitude to -1000 as well, even
    // though the latitude in that report is good. The other fields keep their last value and lose
    // just the validity bit.
    if (c.cleared == AIS_V_POS) {
      EXPECT_EQ(t->lon, -1000.0);
      EXPECT_EQ(t->lat, -1000.0);
    }
    if (c.cleared == AIS_V_ROT) {
      EXPECT_EQ(t->rot, before.rot) << c.what;
    }
    if (c.cleared == AIS_V_SOG) {
      EXPECT_EQ(t->sog, before.sog) << c.what;
    }
    if (c.cleared == AIS_V_COG) {
      EXPECT_EQ(t->cog, before.cog) << c.what;
    }
    if (c.cleared == AIS_V_HDG) {
      EXPECT_EQ(t->heading, before.heading) << c.what;
    }
  }
  AisRig r;
  ASSERT_EQ(r.feed(One(Type1(m, -10, 100, 1200000, -1200000, 2000, 45))), 0);
  EXPECT_NEAR(r.find(m)->rot, -4.464, 0.001);
  EXPECT_NEAR(r.find(m)->lon, 2.0, 1e-12);
  EXPECT_NEAR(r.find(m)->sog, 18.52, 1e-9);
}

// Every field of a payload read back at every bit offset and width, for payloads collected
// from one sentence and from two whose join falls inside a byte.
TEST(AisDecode, BitFieldsAtEveryOffset) {
  srand(11);
  // 0 stands for a single sentence. 55 characters are 330 bits and 57 are 342, so the second
  // fragment starts 2 and 6 bits into a byte, and the collector has to shift as it appends.
  for (int split : {0, 55, 57}) {
    SCOPED_TRACE(split);
    Bits b;
    b.u(8, 6).u(0, 2).u(211000077, 30);  // a binary broadcast: kept, not decoded
    while (b.b.size() < (split ? 600u : 331u)) b.u(rand() & 1, 1);
    int fill;
    std::string p = b.armour(&fill);
    AisRig r;
    if (!split) {
      ASSERT_EQ(r.feed(Vdm("AIVDM,1,1,,A," + p + "," + std::to_string(fill))), 0);
    } else {
      ASSERT_EQ(r.feed(Vdm("AIVDM,2,1,5,A," + p.substr(0, split) + ",0")), -4);
      ASSERT_EQ(r.feed(Vdm("AIVDM,2,2,5,A," + p.substr(split) + "," + std::to_string(fill))), 0);
    }
    const ais_bits_st *d = &r.ais.done;
    ASSERT_EQ(d->nbits, b.b.size());
    // Each width is also tried at a start that puts its last bit one past the end. The expected
    // value then stays 0: a field that does not fit reads as 0 instead of returning the bits that
    // are there.
    for (uint32_t w = 1; w <= 32; w++)
      for (uint32_t s = 0; s + w <= d->nbits + 1; s++) {
        uint32_t want = 0;
        if (s + w <= d->nbits)
          for (uint32_t i = s; i < s + w; i++) want = want << 1 | (uint32_t)(b.b[i] - '0');
        ASSERT_EQ(aisBitsU(d, s, w), want) << s << " " << w;
        // Extends the sign by setting the bits above the field: the 3-bit value 101 becomes
        // 0xFFFFFFFD, which is -3. Width 32 is left out because it has no bits above it and a
        // shift by 32 would be undefined.
        int32_t sw = w < 32 && (want >> (w - 1)) ? (int32_t)(want | ~0u << w) : (int32_t)want;
        ASSERT_EQ(aisBitsS(d, s, w), sw) << s << " " << w;
      }
  }
}

TEST(AisDecode, ClassBStaticPartsInEitherOrder) {
  auto partA = [](uint32_t m) {
    Bits b;
    // Both parts come to 168 bits. The two bits after the MMSI hold the part number, 0 here and 1
    // in the other lambda, and decide how the rest is read.
    b.u(24, 6).u(0, 2).u(m, 30).u(0, 2).text("SEA-`ROVER", 20).u(0, 8);
    return b;
  };
  auto partB = [](uint32_t m) {
    Bits b;
    b.u(24, 6).u(0, 2).u(m, 30).u(1, 2).u(36, 8).text("XYZ", 3).u(0, 24).text("CS1", 7);
    b.u(8, 9).u(4, 9).u(2, 6).u(1, 6).u(0, 6);
    return b;
  };
  for (int order = 0; order < 2; order++) {
    // An ordinary MMSI and one starting with 98, the range of auxiliary craft. Whichever part
    // comes first, the second must add to the target and not wipe what the first one set.
    for (uint32_t m : {235000001u, 982123456u}) {
      AisRig r;
      ASSERT_EQ(r.feed(One(order ? partB(m) : partA(m))), 0);
      ASSERT_EQ(r.feed(One(order ? partA(m) : partB(m))), 0);
      ais_target_st *t = r.find(m);
      ASSERT_TRUE(t);
      EXPECT_STREQ(t->name, "SEA-`ROVER");
      EXPECT_STREQ(t->callsign, "CS1");
      EXPECT_EQ(t->shiptype, 36);
      EXPECT_TRUE(t->flags & AIS_F_CLASS_B);
      EXPECT_TRUE(t->flags & AIS_F_SAILING);
      EXPECT_TRUE(t->valid & AIS_V_STATIC);
      // Auxiliary craft keep their dimensions: the bits hold the mother ship's MMSI.
      EXPECT_EQ(t->to_bow, m == 982123456u ? 0.0f : 8.0f);
    }
  }
}

// Every decoded type (and part) at its shortest payload and one bit less, by VDM and by VDO; the
// table holds these rows and no other; every other type is ignored.
TEST(AisTable, EveryTypeAcceptsItsShortestPayloadAndRefusesOneBitLess) {
  const uint32_t m = 244000777;
  // part is -1 for types that have none. pos tells which kind of position report the type is;
  // AIS_POS_NONE marks the types that an own-vessel sentence may not carry.
  struct Row {
    int type, part;
    uint32_t shortest;
    int pos;
  } rows[] = {
      {1, -1, 168, AIS_POS_A}, {2, -1, 168, AIS_POS_A},  {3, -1, 168, AIS_POS_A},    {5, -1, 420, AIS_POS_NONE},
      {18, -1, 168, AIS_POS_B}, {19, -1, 312, AIS_POS_B}, {24, 0, 160, AIS_POS_NONE}, {24, 1, 168, AIS_POS_NONE},
  };
  // The loop below indexes rows[] by AIS_TYPE_ROWS, so a difference in size has to stop the test
  // here. It also means that a new row in the decoder's table needs its row in this one.
  ASSERT_EQ(AIS_TYPE_ROWS, (int)(sizeof rows / sizeof rows[0]));
  // The type, the MMSI and the part, then zero bits up to n.
  auto payload = [&](int type, int part, uint32_t n) {
    Bits b;
    b.u(type, 6).u(0, 2).u(m, 30).u(part < 0 ? 0 : part, 2);
    // Zeros are valid content for every field here, so length alone decides. Latitude 0 and
    // longitude 0 in particular count as a position, which the own-ship check relies on.
    b.b.resize(n, '0');
    return b;
  };
  // One sentence, or two when the payload is longer than 60 characters; the last result.
  auto feed = [](AisRig &r, const Bits &b, const char *fmt) {
    int fill;
    std::string p = b.armour(&fill), f(fmt);
    // Type 5 takes this second way: 420 bits, and 419 as well, need 70 characters. A first
    // fragment that yields anything but -4 ends the message, and its result is returned.
    if (p.size() <= 60) return r.feed(One(b, fmt));
    int rc = r.feed(Vdm(f + ",2,1,7,A," + p.substr(0, 60) + ",0"));
    return rc != -4 ? rc : r.feed(Vdm(f + ",2,2,7,A," + p.substr(60) + "," + std::to_string(fill)));
  };
  for (int i = 0; i < AIS_TYPE_ROWS; i++) {
    const Row &c = rows[i];
    EXPECT_EQ(aisTypeArr[i].type, c.type) << i;
    EXPECT_EQ(aisTypeArr[i].part, c.part) << i;
    for (uint32_t n : {c.shortest - 1, c.shortest}) {
      bool ok = n == c.shortest;
      std::string what = std::to_string(c.type) + "/" + std::to_string(c.part) + " " + std::to_string(n) + " bits";
      AisRig r;
      EXPECT_EQ(feed(r, payload(c.type, c.part, n), "AIVDM"), ok ? 0 : -17) << what;
      EXPECT_EQ(r.find(m) != nullptr, ok) << what;
      EXPECT_EQ(r.count(), ok ? 1 : 0) << what;
      // The own vessel's report: only the position reports, with the same shortest payload.
      AisRig o;
      // The missing position outranks the length: a type without one gives -12 at both lengths.
      // For position reports the result is the same as by VDM, but the data goes to the own ship
      // and no target appears.
      EXPECT_EQ(feed(o, payload(c.type, c.part, n), "AIVDO"), c.pos == AIS_POS_NONE ? -12 : ok ? 0 : -17) << what;
      EXPECT_EQ(o.fresh(SHIP_I_POS), c.pos != AIS_POS_NONE && ok) << what;
      EXPECT_EQ(o.count(), 0) << what;
    }
  }
  // The shortest payload of each type, whichever its part.
  for (int type = 0; type < 64; type++) {
    // Type 24 has two rows, of 160 and 168 bits, and its minimum is the smaller one. Types without
    // a row expect 0 and go on to the check that they are accepted without creating a target.
    uint32_t want = 0;
    for (const Row &c : rows)
      if (c.type == type && (!want || c.shortest < want)) want = c.shortest;
    EXPECT_EQ(aisMinBits(type), want) << type;
    if (want) continue;
    AisRig r, o;
    EXPECT_EQ(r.feed(One(payload(type, -1, 168))), 0) << type;
    EXPECT_EQ(r.count(), 0) << type;
    EXPECT_EQ(o.feed(One(payload(type, -1, 168), "AIVDO")), -12) << type;
  }
  // Type 24 parts 2 and 3 are refused.
  for (int part : {2, 3}) {
    AisRig r;
    EXPECT_EQ(r.feed(One(payload(24, part, 168))), -1) << part;
    EXPECT_EQ(r.count(), 0) << part;
  }
}

TEST(AisPeer, GeneratedCorpusReadsAsGpsdecodeReadsIt) {
  // Without the peer program there is nothing to compare with, so the test is skipped and does not
  // fail.
  if (nvtest::RunCommand("command -v gpsdecode >/dev/null") != 0) GTEST_SKIP() << "gpsdecode missing";
  nvtest::TempDir dir;
  std::string corpus = dir.file("corpus.txt"), ours = dir.file("ours.json"), log;
  std::string script = nvtest::SourcePath("tests/tools/ais_peer.py");
  std::string tool = nvtest::BinaryPath("tools/aisdump/nv-aisdump");
  ASSERT_EQ(nvtest::RunCommand(std::string(NV_PYTHON) + " " + script + " gen 19 6000 " + corpus), 0);
  ASSERT_EQ(nvtest::RunCommand(tool + " " + corpus + " > " + ours + " 2>/dev/null"), 0);
  // The same script that made the corpus judges the result. What it prints is kept in log, so that
  // a mismatch shows in the test's failure text.
  int rc = nvtest::RunCommand(std::string(NV_PYTHON) + " " + script + " check " + corpus + " " + ours, &log);
  EXPECT_EQ(rc, 0) << log;
}

TEST(AisPeer, MalformedLinesPrintNothing) {
  nvtest::TempDir dir;
  std::string in = dir.file("bad.txt"), out;
  int fill;
  std::string p1 = Type1(211000003, 0, 10, 600000, 600000, 10, 10).armour(&fill);
  // One line for each reason: 120 bits where type 1 needs 168, a fill count of 7, a checksum of 00
  // that does not match, and a second fragment without its first.
  std::string text = "p1 " + Vdm("AIVDM,1,1,,A," + p1.substr(0, 20) + ",0") + "\n" +
                     "p1 " + Vdm("AIVDM,1,1,,A," + p1 + ",7") + "\n" +
                     "p1 !AIVDM,1,1,,A," + p1 + ",0*00\n" + "p2 " + Vdm("AIVDM,2,2,1,A,0000,0") + "\n";
  ASSERT_TRUE(nvtest::WriteFile(in, text));
  std::string tool = nvtest::BinaryPath("tools/aisdump/nv-aisdump");
  // Both output streams are merged, so comparing with the summary line alone also shows that
  // nothing was printed for any of the four lines.
  ASSERT_EQ(nvtest::RunCommand(tool + " " + in + " 2>&1", &out), 0);
  EXPECT_EQ(out, "nv-aisdump: 4 malformed lines\n");
}

// ---- CPA.

cpa_vessel_st Vessel(double lon, double lat, double kn, double cog) {
  cpa_vessel_st v;
  memset(&v, 0, sizeof v);
  v.lon = lon;
  v.lat = lat;
  // Speeds are kept in km/h. The heading equals the course and the turn rate stays 0, so the
  // vessel runs along one straight rhumb line, as the time-stepped search assumes.
  v.sog = kn * 1.852;
  v.cog = v.heading = cog;
  // Hulls of a few centimetres: the distance between them is the distance of their points.
  v.to_bow = v.to_stern = 0.01;
  v.to_port = v.to_starboard = 0.004;
  return v;
}

// Time-stepped closest approach (0.1 s steps up to the horizon) along rhumb lines.
void BruteCpa(const cpa_vessel_st &a, const cpa_vessel_st &b, int horizon, double *cpa, double *t_cpa) {
  *cpa = 1e18;
  *t_cpa = 0;
  // An integer counter, so that rounding does not pile up over the 36001 samples of a one-hour
  // horizon.
  for (int i = 0; i <= horizon * 10; i++) {
    double t = i / 10.0, alon, alat, blon, blat, d;
    // Dividing by 3.6 gives metres per second, and times t the distance run since the start.
    Rline2LL(&alon, &alat, nullptr, nullptr, a.lon, a.lat, a.cog, a.sog / 3.6 * t);
    Rline2LL(&blon, &blat, nullptr, nullptr, b.lon, b.lat, b.cog, b.sog / 3.6 * t);
    LL2Rline(nullptr, &d, nullptr, nullptr, alon, alat, blon, blat);
    // The strict comparison keeps the earliest of equal distances. For the diverging case the
    // smallest distance is the one at time 0.
    if (d < *cpa) {
      *cpa = d;
      *t_cpa = t;
    }
  }
}

TEST(AisCpa, FiguresMatchATimeSteppedSearch) {
  struct Case {
    const char *what;
    cpa_vessel_st target;
  } cases[] = {
      {"crossing", Vessel(5.02, 54.0, 10, 270)},
      {"crossing ahead", Vessel(5.03, 54.01, 12, 225)},
      {"overtaking", Vessel(5.0005, 53.99, 15, 2)},
      {"head-on", Vessel(5.001, 54.03, 8, 180)},
      {"diverging", Vessel(5.01, 54.005, 10, 45)},
  };
  for (const Case &c : cases) {
    // The function gets copies, so the search afterwards reads the target exactly as the table
    // gives it. The figure compared with the search is cpa_h, as both are limited to the same
    // horizon.
    cpa_vessel_st own = Vessel(5.0, 54.0, 6, 0), tgt = c.target;
    double cpa, cpa_h, want, want_t;
    int32_t tcpa;
    ASSERT_EQ(SGeoCalcCPA(&own, &tgt, 3600, &cpa, &tcpa, &cpa_h), 0) << c.what;
    BruteCpa(own, c.target, 3600, &want, &want_t);
    EXPECT_NEAR(cpa_h, want, 1.0) << c.what;
    EXPECT_NEAR(tcpa, want_t, 1.0) << c.what;
  }
}

// A target one nautical mile east on a parallel course: CPA about 1852 m.
TEST(AisCpa, AlarmRaisedAndClearedAtTheLimit) {
  AisRig r;
  r.conf.LAF |= NMEA_LAF_CPA;
  r.conf.LCPT = 600;
  r.conf.CMU = 1;
  r.ship.lat = 54.0;
  r.ship.lon = 5.0;
  // Latitude and longitude count while their item is fresh. Expiring it at the end of the test
  // leads to -12 and the text about missing position data.
  shipItemSet(&r.ship, SHIP_I_POS, 1, 3, 0);
  const uint32_t m = 244000001;
  // 1 nm east: 1/60 degree of latitude's worth of metres at 54 N.
  int lon = (int)lround((5.0 + 1852.0 / (1852.0 * 60.0 * cos(54.0 * M_PI / 180.0))) * 600000.0);
  // The offset is 1 / (60 * cos 54), about 0.02836 degrees or 17013 raw units. The target reports
  // speed 0 and the own ship has been given none, so the distance stays at about 1852 m and the
  // limit alone decides.
  ASSERT_EQ(r.feed(One(Type1(m, 0, 0, lon, 54 * 600000, 0, 0))), 0);
  EXPECT_EQ(aisCheckAlarm(&r.conf, &r.ship, &r.ais), 0);
  // Just above the distance of 1852 m, so the alarm must come; 1800 further down is just below and
  // must clear it.
  r.conf.LCPD = 1900;
  EXPECT_EQ(aisCheckAlarm(&r.conf, &r.ship, &r.ais), 0);
  EXPECT_TRUE(r.find(m)->flags & AIS_F_CPA);
  EXPECT_TRUE(r.ship.alarm_cpa.flags & ALARM_RAISED);
  EXPECT_EQ((uint32_t)r.ship.alarm_cpa.code, m);
  EXPECT_STREQ(r.ship.alarm_cpa.text, "[244000001] at 090\xc2\xb0T , 1.00NM");
  // Clearing has to count as one more change of state, which the check after it compares with this
  // value.
  int raised = r.ship.alarm_cpa.state_count;
  r.conf.LCPD = 1800;
  EXPECT_EQ(aisCheckAlarm(&r.conf, &r.ship, &r.ais), 0);
  EXPECT_FALSE(r.find(m)->flags & AIS_F_CPA);
  EXPECT_FALSE(r.ship.alarm_cpa.flags & ALARM_RAISED);
  EXPECT_EQ(r.ship.alarm_cpa.code, AIS_CODE_SET);
  EXPECT_EQ(r.ship.alarm_cpa.state_count, raised + 1);
  // The ignored vessel never raises it.
  r.conf.LCPD = 1900;
  // The limit is back at 1900, which raised the alarm before, so the ignored MMSI is what keeps it
  // quiet now.
  r.conf.LCPIMMSI = m;
  EXPECT_EQ(aisCheckAlarm(&r.conf, &r.ship, &r.ais), 0);
  EXPECT_FALSE(r.ship.alarm_cpa.flags & ALARM_RAISED);
  EXPECT_TRUE(r.find(m)->flags & AIS_F_IGNORED);
  // Without a fresh own position.
  shipItemExpire(&r.ship, SHIP_I_POS);
  EXPECT_EQ(aisCheckAlarm(&r.conf, &r.ship, &r.ais), -12);
  EXPECT_STREQ(r.ship.alarm_cpa.text, "No position data");
}

// The alarm check flags exactly the targets whose closest distance within the horizon, as the
// core computes it for each of them, lies within the limit.
TEST(AisCpa, AlarmFlagsMatchTheFullCheckOfEveryTarget) {
  // The scenes vary the limit, the look-ahead time in seconds and the density of targets. The last
  // one has a horizon of 0, where just the present distance can count.
  struct Scene {
    double limit;
    int horizon;
    double spread;  // metres around the own ship
    double own_sog;
  } scenes[] = {{500, 600, 30000, 20}, {1852, 1200, 60000, 0}, {200, 60, 5000, 35}, {1000, 0, 8000, 10}};
  srand(5);
  auto rnd = [](double lo, double hi) { return lo + (hi - lo) * (rand() / (double)RAND_MAX); };
  for (const Scene &sc : scenes) {
    SCOPED_TRACE(sc.limit);
    AisRig r;
    r.conf.LAF |= NMEA_LAF_CPA;
    r.conf.LCPD = sc.limit;
    r.conf.LCPT = sc.horizon;
    r.conf.dim_bow = 30;
    r.conf.dim_stern = 8;
    r.conf.dim_port = r.conf.dim_stbd = 5;
    r.ship.lat = 54.0;
    r.ship.lon = 10.0;
    r.ship.sog = sc.own_sog;
    r.ship.cog = 40;
    r.ship.hdg = 45;
    shipItemSet(&r.ship, SHIP_I_POS, 1, 3, 0);
    shipItemSet(&r.ship, SHIP_I_SOG, 1, 3, 0);
    shipItemSet(&r.ship, SHIP_I_COG, 1, 3, 0);
    shipItemSet(&r.ship, SHIP_I_HDG, 1, 3, 0);
    // Must repeat the position, motion and hull given to the rig above, since the expected flags
    // are computed from this copy and the alarm check works from the rig.
    cpa_vessel_st own{};
    own.lon = 10.0;
    own.lat = 54.0;
    own.to_bow = 30;
    own.to_stern = 8;
    own.to_port = own.to_starboard = 5;
    own.sog = sc.own_sog;
    own.cog = 40;
    own.heading = 45;
    std::vector<std::pair<uint32_t, bool>> want;
    // Targets are created and filled in directly, so the manager is locked by hand. The lock is
    // given back before aisCheckAlarm, which is called without it in the other tests too.
    aisLock(&r.ais);
    for (int i = 0; i < 3000; i++) {
      ais_target_st *t = aisGetTarget(&r.ais, 219000000 + i);
      double east = rnd(-sc.spread, sc.spread), north = rnd(-sc.spread, sc.spread);
      t->lat = 54.0 + north / 111320.0;
      // Metres to degrees with 111320 m to a degree; a degree of longitude is shorter by the
      // cosine of the latitude.
      t->lon = 10.0 + east / (111320.0 * cos(54.0 * M_PI / 180));
      t->sog = rand() % 4 ? rnd(0, 60) : 0;
      t->cog = rnd(0, 360);
      t->heading = t->cog + rnd(-20, 20);
      t->rot = rand() % 5 ? 0 : rnd(-40, 40);
      bool dims = rand() % 3;
      t->to_bow = dims ? (float)rnd(0, 300) : 0;
      t->to_stern = dims ? (float)rnd(0, 40) : 0;
      t->to_port = t->to_starboard = dims ? (float)rnd(0, 25) : 0;
      // No report was decoded for these targets, so their validity and the time last heard have to
      // be set by hand.
      t->valid = AIS_V_POS | AIS_V_SOG | AIS_V_COG | AIS_V_HDG | AIS_V_ROT;
      t->last_heard = r.conf.now;
      cpa_vessel_st v{};
      v.lon = t->lon;
      v.lat = t->lat;
      v.to_bow = t->to_bow;
      v.to_stern = t->to_stern;
      v.to_port = t->to_port;
      v.to_starboard = t->to_starboard;
      // Targets without dimensions get an assumed hull, and the expected flags match only if the
      // alarm check assumes the same one. The length is settled first because the beam depends on
      // it: 20 + 5 m long gives 0.2 * 25 = 5 m to each side.
      if (v.to_bow + v.to_stern == 0) {
        v.to_bow = 20;
        v.to_stern = 5;
      }
      if (v.to_port + v.to_starboard == 0) v.to_port = v.to_starboard = 0.2 * (v.to_bow + v.to_stern);
      v.sog = t->sog;
      v.cog = t->cog;
      v.heading = t->heading;
      v.rot = t->rot;
      cpa_vessel_st o = own;
      double cpa, cpa_h;
      int32_t tcpa;
      // Uses the distance within the horizon; a calculation that fails counts as not close.
      bool close = SGeoCalcCPA(&o, &v, sc.horizon, &cpa, &tcpa, &cpa_h) == 0 && cpa_h <= sc.limit;
      want.push_back({t->mmsi, close});
    }
    aisUnlock(&r.ais);
    ASSERT_EQ(aisCheckAlarm(&r.conf, &r.ship, &r.ais), 0);
    int flagged = 0;
    for (auto &w : want) {
      ais_target_st *t = r.find(w.first);
      ASSERT_TRUE(t);
      EXPECT_EQ((t->flags & AIS_F_CPA) != 0, w.second) << w.first;
      flagged += w.second;
    }
    // Guards the comparison itself: a scene where no target or every target is close would pass
    // with an alarm check that ignores the distance.
    EXPECT_GT(flagged, 0);
    EXPECT_LT(flagged, 3000);
  }
}

TEST(AisManager, SilentTargetsAgeOut) {
  AisRig r;
  ASSERT_EQ(r.feed(One(Type1(211000001, 0, 10, 0, 0, 10, 10))), 0);
  r.later(1);
  ASSERT_EQ(r.feed(One(Type1(211000002, 0, 10, 0, 0, 10, 10))), 0);
  // The clock is now 720 s past the first report and 719 s past the second, so the age limit falls
  // exactly between the two targets.
  r.later(719);
  aisOnTimer(&r.conf, &r.ship, &r.ais);
  EXPECT_FALSE(r.find(211000001));
  EXPECT_TRUE(r.find(211000002));
  EXPECT_EQ(aisWantWrite(&r.ais), 1);
  // Ending a write settles the request, so the manager must not ask again until something changes.
  aisEndWrite(&r.ais, 0);
  EXPECT_EQ(aisWantWrite(&r.ais), 0);
}

TEST(AisManager, IndexGrowsAndStillFindsEveryTarget) {
  AisRig r;
  // MMSIs 1,024 apart share their low ten bits; the rest are ordinary neighbours.
  std::vector<uint32_t> mmsis;
  // An index that simply took the low ten bits would put all of these into one bucket. The chain
  // length measured further down shows whether they are spread.
  for (uint32_t i = 0; i < 3000; i++) mmsis.push_back(211000000 + i * 1024);
  for (uint32_t i = 0; i < 3000; i++) mmsis.push_back(366000000 + i);
  auto feed_all = [&](size_t from, size_t to) {
    // The course is derived from the index, so each target can later be recognised as its own
    // record: entry 3700 is sent as 100 and must read back as 10.0 degrees. An assertion that
    // fails in here leaves the lambda, not the test.
    for (size_t i = from; i < to; i++)
      ASSERT_EQ(r.feed(One(Type1(mmsis[i], 0, 10, (int)(i % 1000) * 600, 3000, (int)(i % 3600), 90))), 0);
  };
  feed_all(0, 3000);
  r.later(1);
  feed_all(3000, 6000);
  // The list and the counter are kept apart from the index, so both are checked. With at least
  // 3000 buckets for 6000 targets the average chain is no longer than 2.
  EXPECT_EQ(r.count(), 6000);
  EXPECT_EQ(r.ais.ntargets, 6000);
  EXPECT_GE(r.ais.nbuckets, 3000u);
  size_t longest = 0;
  for (uint32_t b = 0; b < r.ais.nbuckets; b++) {
    size_t n = 0;
    for (ais_target_st *t = r.ais.index[b]; t; t = t->index.next) n++;
    longest = std::max(longest, n);
  }
  EXPECT_LE(longest, 16u);
  for (size_t i = 0; i < mmsis.size(); i++) {
    ais_target_st *t = r.find(mmsis[i]);
    ASSERT_TRUE(t) << mmsis[i];
    EXPECT_EQ(t->mmsi, mmsis[i]);
    EXPECT_NEAR(t->cog, (double)(i % 3600) / 10, 1e-9);
  }
  EXPECT_FALSE(r.find(211000000 + 3000 * 1024));
  // The first half falls silent and ages out; the index forgets exactly those.
  r.later(719);
  aisOnTimer(&r.conf, &r.ship, &r.ais);
  EXPECT_EQ(r.count(), 3000);
  EXPECT_EQ(r.ais.ntargets, 3000);
  for (size_t i = 0; i < mmsis.size(); i++) EXPECT_EQ(r.find(mmsis[i]) != nullptr, i >= 3000) << mmsis[i];
  // MMSIs that were removed must be accepted again as new targets, which brings the count from
  // 3000 to 3010.
  feed_all(0, 10);
  EXPECT_EQ(r.count(), 3010);
  EXPECT_TRUE(r.find(mmsis[5]));
}

// Decoder thread and timer thread on one manager: every walk happens under its mutex.
TEST(AisManagerThreads, DecoderAndTimerShareTheTable) {
  AisRig r;
  r.ship.lat = 0.0;
  r.ship.lon = 0.0;
  shipItemSet(&r.ship, SHIP_I_POS, 1, 3, 0);
  std::vector<std::string> lines;
  for (int i = 0; i < 200; i++) lines.push_back(One(Type1(211000000 + i, 0, 100, 6000 * i, 3000, 900, 90)));
  // Runs against the feeding loop below. The clock stands still throughout, so the timer has no
  // target to age out and all 200 must be there at the end.
  std::thread timer([&] {
    for (int i = 0; i < 300; i++) {
      aisOnTimer(&r.conf, &r.ship, &r.ais);
      aisEndWrite(&r.ais, 0);
    }
  });
  for (int k = 0; k < 5; k++)
    for (const std::string &l : lines) {
      shipLock(&r.ship);
      // The result is kept and checked after the unlock, because a failing ASSERT returns from the
      // test at once and would leave the ship locked.
      int rc = r.feed(l);
      shipUnlock(&r.ship);
      ASSERT_EQ(rc, 0);
    }
  timer.join();
  EXPECT_EQ(r.count(), 200);
}

// Reads every record of a file stream: per block the kinds and MMSIs of its sub-records.
std::vector<std::vector<std::pair<int, uint32_t>>> ReadBlocks(const std::string &path) {
  std::vector<std::vector<std::pair<int, uint32_t>>> out;
  bv_st s;
  memset(&s, 0, sizeof s);
  // A file that cannot be opened gives an empty list, which the callers notice by the number of
  // blocks.
  if (bv_fopen_read(&s, path.c_str()) != 0) return out;
  while (bv_read_record2(&s, -1) == 0) {
    std::vector<std::pair<int, uint32_t>> blk;
    int32_t type = 0, kind = 0;
    bv_load_int32(&s, &type);
    if (type != 5) break;
    // Each sub-record starts with its kind and MMSI, and kind 3 closes the block.
    while (bv_load_int32(&s, &kind) == 0 && kind != 3) {
      uint32_t mmsi = 0;
      bv_load_uint32(&s, &mmsi);
      blk.push_back({kind, mmsi});
      // The remaining fields have to be skipped by number to reach the next kind: 9 after the MMSI
      // for kind 1, 12 for the other. A change to what is written needs the same change here.
      int skip = kind == 1 ? 9 : 12;
      for (int i = 0; i < skip; i++) bv_load_skip_field(&s);
    }
    // Marks a block that ended without its closing kind, so that the tests can look for -1.
    if (kind != 3) blk.push_back({-1, 0});
    out.push_back(blk);
  }
  bv_fclose2(&s, 0);
  return out;
}

TEST(AisBlocks, ChangedTargetsAreWrittenOnceAndCutIntoBlocks) {
  nvtest::TempDir dir;
  AisRig r;
  ASSERT_EQ(r.feed(One(Type1(211000001, 0, 10, 600000, 600000, 10, 10))), 0);
  auto f5 = Two(Type5(211000001, "ALPHA"), 1);
  ASSERT_EQ(r.feed(f5[0]), -4);
  ASSERT_EQ(r.feed(f5[1]), 0);
  ASSERT_EQ(r.feed(One(Type1(211000002, 0, 10, 600000, 600000, 10, 10))), 0);
  std::string path = dir.file("a.bv");
  bv_st s;
  memset(&s, 0, sizeof s);
  ASSERT_EQ(bv_fopen_write2(&s, path.c_str(), 0), 0);
  EXPECT_EQ(aisWrite(&r.ais, &s, 1), 0);
  EXPECT_EQ(aisWrite(&r.ais, &s, 1), 0);  // nothing new: no empty block
  EXPECT_EQ(aisEndWrite(&r.ais, 1), 0);
  EXPECT_EQ(aisWantWrite(&r.ais), 0);
  ASSERT_EQ(bv_fclose2(&s, 0), 0);
  auto blocks = ReadBlocks(path);
  ASSERT_EQ(blocks.size(), 1u);
  // The first vessel sent both a position and a type 5 message and has two sub-records, kind 2
  // before kind 1. The second sent a position alone and has one. The newer target comes first.
  std::vector<std::pair<int, uint32_t>> want = {{1, 211000002}, {2, 211000001}, {1, 211000001}};
  EXPECT_EQ(blocks[0], want);

  // A large dump goes out in several blocks, each closed.
  for (int i = 0; i < 1500; i++) {
    aisLock(&r.ais);
    ais_target_st *t = aisGetTarget(&r.ais, 300000000 + i);
    snprintf(t->name, sizeof t->name, "SHIP %d", i);
    aisUnlock(&r.ais);
  }
  std::string big = dir.file("b.bv");
  memset(&s, 0, sizeof s);
  ASSERT_EQ(bv_fopen_write2(&s, big.c_str(), 0), 0);
  // The initial dump takes the whole table, including the two targets that were already written
  // and have not changed since.
  EXPECT_EQ(aisWriteInitial(&r.ais, &s), 0);
  ASSERT_EQ(bv_fclose2(&s, 0), 0);
  blocks = ReadBlocks(big);
  ASSERT_GT(blocks.size(), 1u);
  size_t subs = 0;
  for (const auto &b : blocks) {
    EXPECT_FALSE(b.empty());
    for (const auto &k : b) EXPECT_NE(k.first, -1);
    subs += b.size();
  }
  // 1500 new targets and the 2 from before, each with both kinds of sub-record: 3004 in total,
  // none lost or doubled where one block ends and the next begins.
  EXPECT_EQ(subs, 2u * 1502u);
}

// ---- NMEA 2000.

int FeedN2k(AisRig &r, int pgn, int src, const std::string &bytes) {
  // Fills the record directly and calls the NMEA 2000 parser, without the input step that feed()
  // goes through. The bytes must fit into the record's data field, as the length is not checked
  // here.
  nmeaItemsClear(&r.rec);
  r.rec.source = 1;
  r.rec.id = pgn;
  r.rec.talker = NMEA_TALKER_N2K + src;
  memcpy(r.rec.data, bytes.data(), bytes.size());
  r.rec.data_len = (int32_t)bytes.size();
  return n2kParse(&r.conf, &r.ship, &r.rec);
}

void TargetFields(const ais_target_st *t, int pgn, std::string &o) {
  char b[128];
  auto put = [&](const char *k, double v) {
    snprintf(b, sizeof b, "\t%s=%.12g", k, v);
    o += b;
  };
  auto str = [&](const char *k, const char *v) {
    o += std::string("\t") + k + "=" + v;
  };
  put("mmsi", t->mmsi);
  // Fields that are not valid are left out, so the comparison also covers which fields the decoder
  // considers available.
  if (t->valid & AIS_V_POS) {
    put("lon", t->lon);
    put("lat", t->lat);
  }
  if (t->valid & AIS_V_SOG) put("sog", t->sog);
  if (t->valid & AIS_V_COG) put("cog", t->cog);
  if (t->valid & AIS_V_HDG) put("heading", t->heading);
  if (t->valid & AIS_V_ROT) put("rot", t->rot);
  // The text fields are written for the message numbers that carry them, so an empty string in
  // another message is not taken for a value read.
  if (pgn == 129040 || pgn == 129794 || pgn == 129809) str("name", t->name);
  if (pgn == 129794 || pgn == 129810) str("callsign", t->callsign);
  if (pgn == 129794) put("imo", t->imo);
}

TEST(AisN2kPeer, GeneratedMessagesReadAsCanboatjsReadsThem) {
  std::string log;
  std::string mod = CanboatModule(&log);
  // Unlike the gpsdecode test, a missing peer is a failure here, with the output of npm as the
  // explanation.
  ASSERT_FALSE(mod.empty()) << "npm could not install @canboat/canboatjs:\n" << log;
  nvtest::TempDir dir;
  std::string corpus = dir.file("n2k.txt"), ours = dir.file("ours.txt");
  std::string script = nvtest::SourcePath("tests/tools/ais_n2k_peer.js");
  ASSERT_EQ(nvtest::RunCommand("node " + script + " gen " + corpus + " 23 3000"), 0);
  std::string data;
  ASSERT_TRUE(nvtest::ReadFile(corpus, &data));
  std::string out;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos);
    pos = end + 1;
    int pgn = 0, src = 0;
    char hex[400];
    // At most 399 digits are read, which leaves room for the closing zero in hex and allows
    // messages of up to 199 bytes.
    ASSERT_EQ(sscanf(line.c_str(), "%d %d %399s", &pgn, &src, hex), 3) << line;
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes += (char)strtol(std::string(hex + i, 2).c_str(), nullptr, 16);
    AisRig r;
    int rc = FeedN2k(r, pgn, src, bytes);
    out += std::to_string(rc);
    // The MMSI is in bytes 1 to 4, lowest byte first. The casts to uint8_t keep a byte above 127
    // from being extended with its sign and spoiling the upper bits.
    uint32_t mmsi = (uint8_t)bytes[1] | (uint8_t)bytes[2] << 8 | (uint8_t)bytes[3] << 16 | (uint32_t)(uint8_t)bytes[4] << 24;
    ais_target_st *t = r.find(mmsi);
    if (t) {
      TargetFields(t, pgn, out);
      char b[200];
      if (pgn == 129040 || pgn == 129794 || pgn == 129810) {
        snprintf(b, sizeof b, "\tbow=%.6g\tstern=%.6g\tport=%.6g\tstbd=%.6g\tshiptype=%d", t->to_bow, t->to_stern,
                 t->to_port, t->to_starboard, t->shiptype);
        out += b;
      }
      if (pgn == 129794) {
        snprintf(b, sizeof b, "\tdraught=%.6g", t->draught);
        out += b;
      }
    }
    // Every message yields one line with at least its result, also when no target exists, so line
    // n of the output belongs to line n of the corpus.
    out += "\n";
  }
  ASSERT_TRUE(nvtest::WriteFile(ours, out));
  int rc = nvtest::RunCommand("node " + script + " check " + nvtest::ShellQuote(mod) + " " + corpus + " " + ours + " 2>&1", &log);
  EXPECT_EQ(rc, 0) << log;
}

TEST(AisN2k, LengthsClassAndNotAvailable) {
  std::string d(28, '\0');
  auto put32 = [&](int i, uint32_t v) { for (int k = 0; k < 4; k++) d[i + k] = (char)(v >> (8 * k)); };
  auto put16 = [&](int i, uint32_t v) { for (int k = 0; k < 2; k++) d[i + k] = (char)(v >> (8 * k)); };
  put32(1, 244000001);
  // Positions are in units of 1e-7 degree, so this longitude is 5 degrees and valid. The bad
  // latitude alone must invalidate the pair.
  put32(5, 50000000);
  put32(9, 950000000);  // 95 degrees north: no position
  put16(14, 0xFFFF);
  put16(16, 0xFFFF);
  put16(21, 0xFFFF);
  put16(23, 0x7FFF);
  AisRig r;
  // 26 bytes are one too few and 27 are the shortest length accepted. The full 28 bytes are fed
  // further down.
  EXPECT_EQ(FeedN2k(r, 129038, 1, d.substr(0, 26)), -17);
  EXPECT_EQ(r.rec.ctl & 1, 0);
  EXPECT_EQ(FeedN2k(r, 129038, 1, d.substr(0, 27)), 0);
  ais_target_st *t = r.find(244000001);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->valid, 0u);
  EXPECT_EQ(t->lat, -1000.0);
  EXPECT_FALSE(t->flags & AIS_F_CLASS_B);
  put16(23, (uint16_t)-32);
  put32(9, 10000000);
  EXPECT_EQ(FeedN2k(r, 129038, 1, d), 0);
  // The raw rate is in units of 3.125e-5 radians per second: -32 gives -0.001 rad/s, which is
  // -3.4377 degrees per minute.
  EXPECT_NEAR(t->rot, -3.4377, 1e-3);
  EXPECT_EQ(t->valid, (uint32_t)(AIS_V_POS | AIS_V_ROT));
  // A class B extended report of its real length.
  std::string e(54, '\0');
  // The same MMSI, so the report goes to the target already found and must turn it into a class B
  // one.
  for (int k = 0; k < 4; k++) e[1 + k] = d[1 + k];
  // Dimensions are in tenths of a metre: length 12.0, beam 4.0 and 1.5 to starboard, which leaves
  // 2.5 to port. The distance from the bow is not available, so the length is split evenly into 6
  // m ahead and 6 m astern.
  e[24] = 120; e[25] = 0; e[26] = 40; e[27] = 0; e[28] = 15; e[29] = 0; e[30] = (char)0xFF; e[31] = (char)0xFF;
  EXPECT_EQ(FeedN2k(r, 129040, 1, e), 0);
  EXPECT_TRUE(t->flags & AIS_F_CLASS_B);
  EXPECT_FLOAT_EQ(t->to_bow, 6.0f);
  EXPECT_FLOAT_EQ(t->to_stern, 6.0f);
  EXPECT_FLOAT_EQ(t->to_port, 2.5f);
  EXPECT_FLOAT_EQ(t->to_starboard, 1.5f);
}

}  // namespace
