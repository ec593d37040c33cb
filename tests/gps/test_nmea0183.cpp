// NMEA 0183 input: checksum and framing refusals, priorities, value checks, satellites, and a
// generated corpus read side by side with pynmea2.
#include <gtest/gtest.h>
#include <math.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "base/gtime.h"
#include "gps/shiprig.h"
#include "support/testutil.h"

// A data event from port source over buf, which it fills with line and spare bytes of room.
static emq_event_st DataEvent(std::vector<uint8_t> &buf, const std::string &line, size_t spare, int source) {
  buf.assign(line.begin(), line.end());
  buf.resize(line.size() + spare);
  emq_event_st ev;
  memset(&ev, 0, sizeof ev);
  ev.data = buf.data();
  ev.capacity = (uint16_t)buf.size();
  ev.length = (uint16_t)line.size();
  ev.kind = NMEA_EVT_DATA;
  ev.source = source;
  return ev;
}

TEST(NmeaChecksum, OnlyTheLastStarWithTwoHexDigitsIsAChecksum) {
  std::string body = "$GPHDT,274.07,T";
  struct {
    std::string line;
    int flags;
    int rc;
  } cases[] = {
      {body + "*03", 0, 0},
      {body + "*03\r\n", 0, 0},
      {"$gphdt,274.07,T*23", 0, 0},
      {"$GPHDT,274.07,t*23", 0, 0},  // lower-case hex digits
      {body + "*04", 0, -17},
      {body + "*", 0, -17},
      {body + "*6", 0, -17},
      {body + "*G5", 0, -17},
      {body + "*6AB", 0, -17},
      {"$GPHDT,27*4.07,T*29", 0, -17},
      {body, 0, -17},                       // no checksum, port does not allow it
      {body, NMEA_CS_OPTIONAL, 0},          // the port allows checksum-less input
      {body + "*", NMEA_CS_OPTIONAL, -17},  // a star still needs a valid checksum
      {"$A*", 0, -17},
  };
  for (auto &c : cases) EXPECT_EQ(nmeaCheckSum(c.line.c_str(), -1, c.flags), c.rc) << c.line;
  EXPECT_EQ(nmeaCheckSum(nullptr, -1, 0), -1);
}

TEST(NmeaInput, RefusedLinesNeverReachTheShip) {
  struct {
    std::string line;
    int rc;
  } cases[] = {
      {Sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), 0},
      {Sentence("RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), -17},  // 4-character address
      {Sentence("GPRMCXXXXX,1"), -17},                                                  // 11 characters
      {"GPHDT,274.07,T*03", -17},                                                      // no '$'
      {Sentence("GPHDT,274.07,T\x01"), -17},
      {Sentence("GPHDT,274.07,T\x7f"), -17},
      {Sentence("GPHDT,274.07,\xc3\xa9"), -17},  // UTF-8 is not NMEA text either
      {Sentence("GPHDT,274.07,\xff"), -17},
      {Sentence(std::string("GPHDT,274") + '\0' + ".07,T"), -17},
      {Sentence("GPGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,1.5000000000,0.9000000000,1.2000000"), -17},
  };
  for (auto &c : cases) {
    ShipRig r;
    EXPECT_EQ(r.feed(c.line), c.rc) << c.line;
    if (c.rc) {
      for (int k = 0; k < SHIP_ITEMS; k++) EXPECT_EQ(r.ship.items[k].count, 0) << c.line << " entry " << k;
    }
  }
  // A port that allows checksum-less input marks its events; others refuse such lines.
  ShipRig c;
  EXPECT_EQ(c.feed("$HEHDT,274.07,T\r\n"), -17);
  EXPECT_FALSE(c.fresh(SHIP_I_HDG));
  EXPECT_EQ(c.feed("$HEHDT,274.07,T\r\n", 1, false, NMEA_EVT_NOCHECKSUM), 0);
  EXPECT_EQ(c.ship.hdg, 274.07);
  EXPECT_EQ(c.feed("$HEHDT,274.07,T*00\r\n", 1, false, NMEA_EVT_NOCHECKSUM), -17);
  // Exactly 82 characters with CR LF passes; one more does not.
  std::string body = "GPGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,1.5,0.9,1.";
  while (body.size() < 76) body += "0";
  ShipRig r;
  EXPECT_EQ(Sentence(body).size() + 2, 82u);
  EXPECT_EQ(r.feed(Sentence(body) + "\r\n"), 0);
  EXPECT_EQ(r.feed(Sentence(body + "0") + "\r\n"), -17);
}

// The heads of NMEA 2000 text ("$PCDIN" and "AS[") are found in either case and never with any
// other byte in place of one of their letters.
TEST(NmeaInput, TextHeadsOfNmea2000InEitherCase) {
  struct {
    std::string body;  // "$" + body + checksum, or the line as it is
    bool sentence;
    int first, last;  // the letters' places in the line
  } heads[] = {{"PCDIN,01F801,00000000,05,00E1F50500C2EB0B", true, 1, 5}, {"AS[0A0B]", false, 0, 1}};
  int found = 0;
  for (auto &h : heads) {
    std::string line0 = h.sentence ? Sentence(h.body) : h.body;
    for (int at = h.first; at <= h.last; at++) {
      for (int b = 1; b < 256; b++) {
        std::string body = h.body;
        std::string line = line0;
        if (h.sentence) {
          body[at - 1] = (char)b;
          line = Sentence(body);
        } else {
          line[at] = (char)b;
        }
        line += "\r\n";
        std::vector<uint8_t> buf;
        emq_event_st ev = DataEvent(buf, line, 16, 0);
        nmea_items_st rec;
        nmeaItemsClear(&rec);
        nmeaProcessEvent(&ev, &rec);
        char letter = line0[at];
        bool head = b == letter || b == letter + 32;
        EXPECT_EQ((ev.kind & NMEA_EVT_N2K_TEXT) != 0, head) << line << " byte " << b;
        found += head;
      }
    }
  }
  EXPECT_EQ(found, 14);
}

TEST(NmeaInput, ForwardedLinesEndInOneCrLf) {
  ShipRig r;
  std::string s = Sentence("GPHDT,274.07,T");
  ASSERT_EQ(r.feed(s + "\r\n"), 0);
  EXPECT_EQ(r.last_text, s + "\r\n");
  ASSERT_EQ(r.feed(s + "\n"), 0);
  EXPECT_EQ(r.last_text, s + "\r\n");
  ASSERT_EQ(r.feed(s), 0);
  EXPECT_EQ(r.last_text, s + "\r\n");
}

TEST(NmeaInput, TalkerAndFormatter) {
  struct {
    const char *addr;
    int talker;
    const char *formatter;
  } cases[] = {{"GPRMC", 0x1, "RMC"},      {"IIMWV", 0x2, "MWV"},  {"GNRMC", 0, "RMC"},
               {"PMGNRMC", 0x20001, "RMC"}, {"WIMWD", 0x82, "MWD"}, {"AIVDM", 0x1000, "VDM"}};
  for (auto &c : cases) {
    nmea_items_st rec;
    nmeaItemsClear(&rec);
    std::string s = Sentence(std::string(c.addr) + ",1,2");
    ASSERT_EQ(nmea2Items(s.c_str(), -1, 3, &rec), 0) << s;
    EXPECT_EQ(rec.talker, c.talker) << s;
    EXPECT_STREQ(rec.formatter, c.formatter) << s;
    EXPECT_EQ(rec.source, 3);
    EXPECT_EQ(rec.nfields, 3);
  }
}

// Every row of the sentence table and of the talker table is found, in either case, and names
// next to them are not.
TEST(NmeaInput, EveryTableRowIsFound) {
  ShipRig r;
  for (const nmea_parse_row_st &row : parseFunArr) {
    for (bool lower : {false, true}) {
      std::string f = row.formatter;
      if (lower)
        for (char &c : f) c = (char)tolower(c);
      nmeaItemsClear(&r.rec);
      snprintf(r.rec.formatter, sizeof r.rec.formatter, "%s", f.c_str());
      r.rec.nfields = 1;  // too few fields: the row is found, its parser refuses
      nmeaParse(&r.conf, &r.ship, &r.rec);
      EXPECT_EQ(r.rec.id, row.id) << f;
    }
  }
  // The formatter is read as one word: what follows its NUL never counts, and only a to z change
  // case (not the bytes next to them, nor those with the high bit set).
  unsigned seed = 3;
  auto rnd = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  for (int t = 0; t < 2000; t++) {
    const nmea_parse_row_st &row = parseFunArr[t % NMEA_PARSE_ROWS];
    nmeaItemsClear(&r.rec);
    for (char &c : r.rec.formatter) c = (char)rnd(256);
    int n = (int)strlen(row.formatter);
    for (int i = 0; i < n; i++) r.rec.formatter[i] = rnd(2) ? (char)tolower(row.formatter[i]) : row.formatter[i];
    r.rec.formatter[n] = 0;
    r.rec.nfields = 1;
    nmeaParse(&r.conf, &r.ship, &r.rec);
    EXPECT_EQ(r.rec.id, row.id) << r.rec.formatter;
  }
  for (const char *f : {"XYZ", "RM", "RMCA", "VD", "VDMX", "MWVV", "HDX", "", "RM`", "R{C", "RM\xe3", "\xd2MC", "RM\x03",
                        "VTG\x80"}) {
    nmeaItemsClear(&r.rec);
    memset(r.rec.formatter, 'C', sizeof r.rec.formatter);
    snprintf(r.rec.formatter, sizeof r.rec.formatter, "%s", f);
    EXPECT_EQ(nmeaParse(&r.conf, &r.ship, &r.rec), 0) << f;
    EXPECT_EQ(r.rec.id, 0) << f;
  }
  // Seven letters and no NUL in the word: no row.
  nmeaItemsClear(&r.rec);
  memcpy(r.rec.formatter, "RMCRMCRM", 8);
  EXPECT_EQ(nmeaParse(&r.conf, &r.ship, &r.rec), 0);
  EXPECT_EQ(r.rec.id, 0);
  for (const nmea_talker_st &t : prefTalkerArr) {
    for (bool lower : {false, true}) {
      std::string a = std::string("$") + t.prefix + "XDR";
      if (lower)
        for (char &c : a) c = (char)tolower(c);
      nmea_items_st rec;
      nmeaItemsClear(&rec);
      std::string s = Sentence(a.substr(1) + ",1");
      ASSERT_EQ(nmea2Items(s.c_str(), -1, 1, &rec), 0) << s;
      EXPECT_EQ(rec.talker, t.bits) << s;
      EXPECT_STREQ(rec.formatter, lower ? "xdr" : "XDR") << s;
    }
  }
  struct {
    const char *addr;
    int talker;
    const char *formatter;
  } near[] = {{"PMGXRMC", 0, "GXRMC"}, {"PMRMC", 0, "RMC"}, {"GQRMC", 0, "RMC"}, {"PGRME", 0x10001, "RME"},
              {"IGRMC", 0, "RMC"},     {"APHDG", 0x202, "HDG"}};
  for (auto &c : near) {
    nmea_items_st rec;
    nmeaItemsClear(&rec);
    std::string s = Sentence(std::string(c.addr) + ",1");
    ASSERT_EQ(nmea2Items(s.c_str(), -1, 1, &rec), 0) << s;
    EXPECT_EQ(rec.talker, c.talker) << s;
    EXPECT_STREQ(rec.formatter, c.formatter) << s;
  }
}

// The talker lookup reads one slot of its table. It must give what reading the table in order
// gives (the first prefix the address begins with, case ignored; else no talker and two letters
// skipped), for every pair of first letters, with what the longer prefix needs after them or
// nearly so, and formatters of every length the address takes.
TEST(NmeaInput, TalkersAsTheTableReadInOrder) {
  auto reference = [](const std::string &addr, int *talker, std::string *formatter) {
    int plen = 2;
    *talker = 0;
    for (const nmea_talker_st &t : prefTalkerArr) {
      size_t n = strlen(t.prefix), i = 0;
      while (i < n && i < addr.size() && toupper((unsigned char)addr[i]) == t.prefix[i]) i++;
      if (i == n) {
        *talker = t.bits;
        plen = (int)n;
        break;
      }
    }
    *formatter = addr.substr((size_t)plen, 7);
  };
  const char *after[] = {"", "G", "g", "GN", "gN", "Gn", "MG", "MGN", "mgn", "GM", "N"};
  const char *formatters[] = {"RMC", "VDM", "XDRXDRXDR", "A", "ABCD", "MGN"};
  int checked = 0, found = 0;
  for (int c0 = 0x21; c0 < 0x7f; c0++) {
    for (int c1 = 0x21; c1 < 0x7f; c1++) {
      // (Sentence sums a body from its second byte on when it begins with '$' or '!'.)
      if (c0 == ',' || c0 == '*' || c0 == '$' || c0 == '!' || c1 == ',' || c1 == '*') continue;
      for (const char *x : after) {
        for (const char *f : formatters) {
          std::string addr = std::string(1, (char)c0) + (char)c1 + x + f;
          if (addr.size() < 5 || addr.size() > 9) continue;
          for (bool fields : {true, false}) {
            std::string s = Sentence(addr + (fields ? ",1,2" : ""));
            int want_talker;
            std::string want_formatter;
            reference(addr, &want_talker, &want_formatter);
            nmea_items_st rec;
            nmeaItemsClear(&rec);
            ASSERT_EQ(nmea2Items(s.c_str(), -1, 2, &rec), 0) << s;
            EXPECT_EQ(rec.talker, want_talker) << s;
            EXPECT_EQ(std::string(rec.formatter), want_formatter) << s;
            // The input step's one-pass cut, wide and narrow buffers alike.
            std::vector<uint8_t> buf;
            emq_event_st ev = DataEvent(buf, s, checked % 2 ? 3 : 16, 2);
            nmea_items_st fast;
            nmeaItemsClear(&fast);
            ASSERT_EQ(nmeaProcessEvent(&ev, &fast), 0) << s;
            EXPECT_EQ(fast.talker, want_talker) << s;
            EXPECT_EQ(std::string(fast.formatter), want_formatter) << s;
            checked++;
            found += want_talker != 0;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 100000);
  EXPECT_GT(found, 500);
}

TEST(NmeaPriority, PortsSentencesAndStaleness) {
  ShipRig r;
  std::string rmc1 = Sentence("GPRMC,120000,A,4807.500,N,01131.000,E,5.0,90.0,230394,,");
  std::string rmc2 = Sentence("GPRMC,120001,A,4808.000,N,01132.000,E,6.0,91.0,230394,,");
  ASSERT_EQ(r.feed(rmc1, 1), 0);
  EXPECT_DOUBLE_EQ(r.ship.lat, 48.125);
  ASSERT_EQ(r.feed(rmc2, 2), 0);  // higher port replaces
  EXPECT_NEAR(r.ship.lat, 48 + 8.0 / 60, 1e-12);
  ASSERT_EQ(r.feed(rmc1, 1), 0);  // lower port does not while fresh
  EXPECT_NEAR(r.ship.lat, 48 + 8.0 / 60, 1e-12);
  r.later(10);
  ASSERT_EQ(r.feed(rmc1, 1), 0);  // t + 10 is still fresh
  EXPECT_NEAR(r.ship.lat, 48 + 8.0 / 60, 1e-12);
  r.later(1);
  ASSERT_EQ(r.feed(rmc1, 1), 0);  // stale from t + 11
  EXPECT_DOUBLE_EQ(r.ship.lat, 48.125);

  // VTG outranks RMC for the speed.
  ShipRig v;
  ASSERT_EQ(v.feed(Sentence("GPVTG,10.0,T,,M,3.0,N,,K"), 1), 0);
  EXPECT_NEAR(v.ship.sog, 3.0 * 1.852, 1e-12);
  ASSERT_EQ(v.feed(rmc1, 5), 0);
  EXPECT_NEAR(v.ship.sog, 3.0 * 1.852, 1e-12);
  ASSERT_EQ(v.feed(Sentence("GPVTG,10.0,T,,M,4.0,N,,K"), 1), 0);
  EXPECT_NEAR(v.ship.sog, 4.0 * 1.852, 1e-12);

  // A position from NMEA 2000 blocks RMC until it goes stale.
  ShipRig n;
  ASSERT_EQ(n.feed(Sentence("PCDIN,01F801,00000000,05," "00E1F505" "00C2EB0B")), 0);  // 10.0, 20.0
  EXPECT_NEAR(n.ship.lat, 10.0, 1e-9);
  ASSERT_EQ(n.feed(rmc1, 9), 0);
  EXPECT_NEAR(n.ship.lat, 10.0, 1e-9);
  n.later(11);
  ASSERT_EQ(n.feed(rmc1, 9), 0);
  EXPECT_DOUBLE_EQ(n.ship.lat, 48.125);
}

TEST(NmeaValues, VoidFixesAndBadFieldsNeverMoveTheShip) {
  struct {
    std::string line;
    bool moves;
  } cases[] = {
      {Sentence("GPRMC,120000,A,4807.500,N,01131.000,E,5.0,90.0,230394,,"), true},
      {Sentence("GPRMC,120000,V,4807.500,N,01131.000,E,5.0,90.0,230394,,"), false},
      {Sentence("GPGLL,4807.500,N,01131.000,E,120000,V,N"), false},
      {Sentence("GPGLL,4807.500,N,01131.000,E,120000,A,A"), true},
      {Sentence("GPGGA,120000,4807.500,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,"), false},
      {Sentence("GPGGA,120000,4807.500,N,01131.000,E,,08,0.9,545.4,M,46.9,M,,"), false},
      {Sentence("GPGGA,120000,4807.500,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), true},
      {Sentence("GPRMC,120000,A,9107.500,N,01131.000,E,5.0,90.0,230394,,"), false},   // latitude > 90
      {Sentence("GPRMC,120000,A,4807.500,N,18131.000,E,5.0,90.0,230394,,"), false},   // longitude > 180
      {Sentence("GPRMC,120000,A,4867.500,N,01131.000,E,5.0,90.0,230394,,"), false},   // minutes >= 60
      {Sentence("GPRMC,120000,A,48.5,N,01131.000,E,5.0,90.0,230394,,"), false},       // two characters before '.'
      {Sentence("GPRMC,120000,A,NaN,N,01131.000,E,5.0,90.0,230394,,"), false},
      {Sentence("GPRMC,120000,A,4807.500,X,01131.000,E,5.0,90.0,230394,,"), false},
      {Sentence("GPRMC,120000,A,,,,,5.0,90.0,230394,,"), false},
  };
  for (auto &c : cases) {
    ShipRig r;
    EXPECT_EQ(r.feed(c.line), 0) << c.line;
    EXPECT_EQ(r.fresh(SHIP_I_POS), c.moves) << c.line;
    if (!c.moves) {
      EXPECT_EQ(r.ship.lat, SHIP_NONE) << c.line;
    }
    EXPECT_TRUE(r.fresh(SHIP_I_POSMSG)) << c.line;  // a position sentence arrived all the same
  }
  // Empty, non-numeric and non-finite numbers are absent, never 0.
  const char *bad[] = {"", "abc", "NaN", "inf", "-Infinity", "1e5", "1.2.3", "+", "."};
  for (const char *b : bad) {
    ShipRig r;
    r.ship.hdg = 123.0;
    ASSERT_EQ(r.feed(Sentence(std::string("HCHDT,") + b + ",T")), 0) << b;
    EXPECT_FALSE(r.fresh(SHIP_I_HDG)) << b;
    EXPECT_EQ(r.ship.hdg, 123.0) << b;
    ASSERT_EQ(r.feed(Sentence(std::string("GPGGA,120000,4807.500,N,01131.000,E,1,08,0.9,") + b + ",M,46.9,M,,")), 0);
    EXPECT_FALSE(r.fresh(SHIP_I_ALT)) << b;
    ASSERT_EQ(r.feed(Sentence(std::string("IIMWV,45.0,R,") + b + ",N,A")), 0);
    EXPECT_FALSE(r.fresh(SHIP_I_AWS)) << b;
  }
  // A GGA without a time does not set the clock to midnight.
  ShipRig t;
  ASSERT_EQ(t.feed(Sentence("GPGGA,,4807.500,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")), 0);
  EXPECT_FALSE(t.fresh(SHIP_I_TIME));
}

TEST(NmeaValues, SentenceTable) {
  ShipRig r;
  ASSERT_EQ(r.feed(Sentence("HCHDG,100.0,2.0,E,5.0,W")), 0);
  EXPECT_DOUBLE_EQ(r.ship.hdg_mag, 100.0);
  EXPECT_DOUBLE_EQ(r.ship.hdg, 97.0);
  EXPECT_DOUBLE_EQ(r.ship.dev_hdg, -2.0);
  EXPECT_DOUBLE_EQ(r.ship.var_hdg, 5.0);
  EXPECT_EQ(r.feed(Sentence("HCHDG,,2.0,E,5.0,W")), -12);
  ASSERT_EQ(r.feed(Sentence("IIMWV,200.0,R,100,S,A")), 0);
  EXPECT_DOUBLE_EQ(r.ship.awa, -160.0);
  EXPECT_DOUBLE_EQ(r.ship.aws, 160.9344);
  ASSERT_EQ(r.feed(Sentence("IIMWV,20.0,T,100,S,A")), 0);
  EXPECT_FALSE(r.fresh(SHIP_I_TWS));
  EXPECT_TRUE(r.fresh(SHIP_I_TWA));
  EXPECT_EQ(r.feed(Sentence("IIMWV,20.0,X,100,N,A")), -12);
  EXPECT_EQ(r.feed(Sentence("IIMWV,20.0")), -1);
  ASSERT_EQ(r.feed(Sentence("SDDBT,16.4,f,5.0,M,2.7,F")), 0);
  EXPECT_DOUBLE_EQ(r.ship.dbt, 5.0);
  ASSERT_EQ(r.feed(Sentence("SDDBK,10.0,f,,M,,F")), 0);
  EXPECT_DOUBLE_EQ(r.ship.dbk, 3.048);
  ASSERT_EQ(r.feed(Sentence("IIRSA,5.0,A,-3.0,A")), 0);
  EXPECT_DOUBLE_EQ(r.ship.rudder, 5.0);
  EXPECT_DOUBLE_EQ(r.ship.rudder_port, -3.0);
  ASSERT_EQ(r.feed(Sentence("PGRME,1,M,2,M,3,M")), 0);  // not in the table
  EXPECT_EQ(r.ship.last_id, 0);
}

TEST(NmeaValues, TimeFromRmcAndNewDay) {
  ShipRig r;
  ASSERT_EQ(r.feed(Sentence("GPRMC,123519.25,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")), 0);
  EXPECT_EQ(r.ship.utc, 764426119);
  EXPECT_EQ(r.ship.day_sec, 45319);
  EXPECT_EQ(r.ship.msec, 250);
  r.later(11);  // RMC outranks GGA for the time while fresh
  ASSERT_EQ(r.feed(Sentence("GPGGA,235959,4807.500,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")), 0);
  EXPECT_EQ(r.ship.day_sec, 86399);
  r.ship.midnight = 1000;  // a new day recomputes midnight from the computer clock
  r.later(1);
  ASSERT_EQ(r.feed(Sentence("GPGGA,000001,4807.500,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")), 0);
  EXPECT_NE(r.ship.midnight, 1000);
  EXPECT_EQ(r.ship.utc, r.ship.midnight + 1);
  ShipRig clock(0);  // time from the computer: NMEA times are not taken
  ASSERT_EQ(clock.feed(Sentence("GPGGA,000001,4807.500,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")), 0);
  EXPECT_FALSE(clock.fresh(SHIP_I_TIME));
}

TEST(NmeaSatellites, GroupsReplaceTheList) {
  ShipRig r;
  ASSERT_EQ(r.feed(Sentence("GPGSV,3,1,09,01,40,083,46,02,17,308,41,03,07,344,39,04,22,228,45")), 0);
  ASSERT_EQ(r.feed(Sentence("GPGSV,3,2,09,05,40,083,46,06,17,308,41,07,07,344,39,08,22,228,45")), 0);
  ASSERT_EQ(r.feed(Sentence("GPGSV,3,3,09,09,40,083,")), 0);
  ASSERT_EQ(r.ship.nsats, 9);
  EXPECT_EQ(r.ship.sats[8].snr, 0);
  EXPECT_EQ(r.ship.sats[0].azimuth, 83);
  EXPECT_EQ(r.ship.sats[0].elevation, 40);
  ASSERT_EQ(r.feed(Sentence("GPGSV,1,1,02,01,41,084,46,01,42,085,47")), 0);  // reported twice: one entry, later values
  ASSERT_EQ(r.ship.nsats, 1);
  EXPECT_EQ(r.ship.sats[0].elevation, 42);
  ASSERT_EQ(r.feed(Sentence("GPGSV,1,1,01,07,91,085,47")), 0);  // elevation out of range
  EXPECT_EQ(r.ship.nsats, 0);
  EXPECT_EQ(shipSatReset(&r.ship), 0);
  EXPECT_EQ(r.ship.nsats, 0);
}

TEST(NmeaPeer, GeneratedCorpusReadsAsPynmea2ReadsIt) {
  nvtest::TempDir dir;
  std::string corpus = dir.file("corpus.nmea"), ours = dir.file("ours.txt");
  std::string script = nvtest::SourcePath("tests/tools/nmea_peer.py");
  ASSERT_EQ(nvtest::RunCommand(std::string(NV_PYTHON) + " " + script + " gen " + corpus + " 17 6000"), 0);
  std::string data;
  ASSERT_TRUE(nvtest::ReadFile(corpus, &data));
  std::string out;
  size_t pos = 0;
  int lines = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(pos, end - pos + (end < data.size() ? 1 : 0));
    pos = end + 1;
    ShipRig r;
    int rc = r.feed(line);
    out += std::to_string(rc);
    for (int k = 1; k < SHIP_ITEMS; k++)
      if (r.ship.items[k].count) Fields(&r.ship, k, out);
    out += "\n";
    lines++;
  }
  ASSERT_GT(lines, 6000);
  ASSERT_TRUE(nvtest::WriteFile(ours, out));
  std::string report;
  int rc = nvtest::RunCommand(std::string(NV_PYTHON) + " " + script + " check " + corpus + " " + ours, &report);
  EXPECT_EQ(rc, 0) << report;
  EXPECT_NE(report.find("mismatches 0"), std::string::npos) << report;
}

// The input step checks and cuts the usual line in one pass, sixteen or eight bytes at a time. It
// must give what the checksum test followed by the cut gives, on lines built to hit every block
// boundary: runs of commas, a '-' after a comma, more fields than the record holds, stars and bytes
// out of range at every place, every length up to beyond the longest sentence, with and without
// the line end, in buffers with and without room after the line.
TEST(NmeaInput, OnePassCutEqualsCheckThenCut) {
  unsigned seed = 99;
  auto rnd = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  const char alphabet[] = ",,,,,,-.0123456789ABCNSEWT";
  const char *addresses[] = {"$GPRMC", "$IIMWV", "!AIVDM", "$gphdt", "$PMGNRMC", "$XXYYY", "$SD", "GPGGA,", "$"};
  int compared = 0, passed = 0, full = 0;
  for (int t = 0; t < 40000; t++) {
    std::string body = addresses[rnd(9)];
    int len = t % 5 ? rnd(70) : rnd(90);
    for (int i = 0; i < len; i++) body += alphabet[rnd(sizeof alphabet - 1)];
    if (t % 3 == 0) body.insert(rnd((int)body.size() + 1), std::string(rnd(40), ','));  // more fields than fit
    if (t % 13 == 0) body[rnd((int)body.size())] = '*';
    if (t % 17 == 0) body[rnd((int)body.size())] = "\x01\x7f\x80\xff"[rnd(4)];
    char cs[8];
    snprintf(cs, sizeof cs, "*%02X", nmeaSum(body.c_str()) ^ (t % 29 == 0 ? 1 : 0));
    std::string line = body + (t % 31 == 0 ? "*g0" : cs);
    if (t % 23 == 0) line = line.substr(0, line.size() - 1);
    line += t % 4 == 0 ? "" : t % 4 == 1 ? "\n" : "\r\n";
    nmea_items_st slow, fast;
    nmeaItemsClear(&slow);
    nmeaItemsClear(&fast);
    int rs = nmeaCheckSum(line.data(), (int)line.size(), 0);
    if (rs == 0) rs = nmea2Items(line.data(), (int)line.size(), 5, &slow);
    // A body shorter than sixteen bytes is read as one block only when the buffer holds them.
    std::vector<uint8_t> buf;
    emq_event_st ev = DataEvent(buf, line, t % 3 == 0 ? 3 : t % 3 == 1 ? 4 : 16, 5);  // room for the CR LF added
    int rf = nmeaProcessEvent(&ev, &fast);
    ASSERT_EQ(rf, rs) << line;
    compared++;
    if (rs) continue;
    passed++;
    full += slow.nfields == NMEA_MAX_FIELDS;
    ASSERT_EQ(fast.nfields, slow.nfields) << line;
    for (int i = 0; i < slow.nfields; i++) ASSERT_STREQ(fast.fields[i], slow.fields[i]) << line << " field " << i;
    EXPECT_EQ(fast.talker, slow.talker) << line;
    EXPECT_STREQ(fast.formatter, slow.formatter) << line;
    EXPECT_EQ(fast.source, 5);
  }
  EXPECT_EQ(compared, 40000);
  EXPECT_GT(passed, 10000);
  EXPECT_GT(full, 500);
}

// The number reader against strtod (C locale) on generated fields: signs, leading zeros, points
// at every place, up to 25 digits (past what a double holds), and the forms that are no number.
TEST(NmeaFields, NumbersReadAsStrtodReadsThem) {
  auto grammar = [](const std::string &t, int *int_digits, int *frac_digits) {
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0, n0 = 0, n1 = 0;
    while (i < t.size() && isdigit((unsigned char)t[i])) i++, n0++;
    if (i < t.size() && t[i] == '.')
      for (i++; i < t.size() && isdigit((unsigned char)t[i]); i++) n1++;
    *int_digits = (int)n0;
    *frac_digits = (int)n1;
    return i == t.size() && n0 + n1 > 0;
  };
  std::vector<std::string> fields = {"",     ".",      "-",       "+.",     "1.",    ".1",   "-0",  "-0.0",
                                     "+5",   "1e5",    "nan",     "inf",    "0x1A",  " 1",   "1 ",  "1,5",
                                     "--1",  "1.2.3",  "12a",     "9007199254740993",   "9007199254740992.5",
                                     "0.1",  "0.3",    "123456789012345678",            "1234567890123456789",
                                     "12345678901234567890",      "0.0000000000000000000001",
                                     "0.00000000000000000000001", "4503599627370497.5", "179.99999999999999999"};
  unsigned seed = 5;
  auto rnd = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  for (int k = 0; k < 60000; k++) {
    std::string t = k % 4 == 0 ? "-" : k % 9 == 0 ? "+" : "";
    int len = 1 + rnd(k % 3 ? 9 : 25), dot = rnd(len + 2);
    for (int i = 0; i < len; i++) {
      if (i == dot) t += '.';
      t += (char)('0' + (i < 2 && k % 5 == 0 ? 0 : rnd(10)));
    }
    fields.push_back(t);
  }
  int accepted = 0;
  for (const std::string &t : fields) {
    double v = 12345;
    int n0, n1;
    bool number = grammar(t, &n0, &n1);
    bool ok = nmeaNumber(t.c_str(), &v);
    if (!number) {
      EXPECT_FALSE(ok) << "'" << t << "'";
      continue;
    }
    if (n0 <= 18 && n1 <= 22) {
      EXPECT_TRUE(ok) << t;
    }
    if (!ok) continue;
    accepted++;
    double want = strtod(t.c_str(), nullptr);
    EXPECT_EQ(memcmp(&v, &want, sizeof v), 0) << t << ": " << v << " against " << want;
  }
  EXPECT_GT(accepted, 50000);
}

// The time-of-day and date readers against the library's own readers and calendar.
TEST(NmeaFields, TimesAndDates) {
  struct {
    const char *t;
    bool ok;
  } times[] = {{"000000", true},     {"235960", true},   {"123519.5", true},  {"123519.25", true},
               {"123519.125", true}, {"123519.9999", true}, {"123519.", false}, {"12351", false},
               {"1235190", false},   {"12a519", false},  {"123519.5x", false}, {"240000", false},
               {"126000", false},    {"123561", false},  {"", false},         {"123519.05", true}};
  for (auto &c : times) {
    int ds = -1, ms = -1;
    ASSERT_EQ(nmeaTimeOfDay(c.t, &ds, &ms), c.ok) << c.t;
    if (!c.ok) continue;
    int want_ms = -1;
    EXPECT_EQ(ds, hms2daySec(c.t, &want_ms)) << c.t;
    EXPECT_EQ(ms, want_ms) << c.t;
  }
  struct {
    const char *t;
    bool ok;
    int64_t days;
  } dates[] = {{"010170", true, 36525},    {"010171", true, 365},  {"311299", true, 10956}, {"010100", true, 10957},
               {"290224", true, 19782},  {"290223", false, 0},   {"310426", false, 0},    {"01012", false, 0},
               {"0101270", false, 0},    {"0a0126", false, 0},   {"000126", false, 0},    {"011326", false, 0}};
  for (auto &c : dates) {
    int64_t d = -1;
    ASSERT_EQ(nmeaDateDays(c.t, &d), c.ok) << c.t;
    if (c.ok) {
      EXPECT_EQ(d, c.days) << c.t;
    }
  }
}

// Coordinates take their minutes in the pass that checks the digits. Against the reading through
// nmeaNumber, bit for bit: two to four degree digits, one to twenty digits of minutes (past what
// is read exactly as one integer), minutes of 60 and more, both hemispheres.
TEST(NmeaFields, CoordinatesReadAsTheirMinutesAsNumbers) {
  ShipRig r;
  unsigned seed = 11;
  auto rnd = [&](int n) { return (int)((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  // The degrees and the minutes as a number; false for a text that is no coordinate.
  auto ref = [](const std::string &t, bool lat, double *out) {
    size_t nd = t.find('.');
    if (nd == std::string::npos || nd < 3 || nd > 5) return false;
    double min;
    if (!nmeaNumber(t.c_str() + nd - 2, &min) || min >= 60.0) return false;
    double v = atoi(t.substr(0, nd - 2).c_str()) + min / 60.0;
    if (v > (lat ? 90.0 : 180.0)) return false;
    *out = v;
    return true;
  };
  int moved = 0, long_minutes = 0;
  for (int t = 0; t < 6000; t++) {
    auto coord = [&](int deg_digits) {
      std::string s;
      for (int i = 0; i < deg_digits; i++) s += (char)('0' + rnd(i == 0 ? 2 : 10));
      s += (char)('0' + (t % 7 == 0 ? 6 + rnd(4) : rnd(6)));
      s += (char)('0' + rnd(10));
      s += '.';
      int nf = 1 + (t % 3 ? rnd(8) : rnd(20));
      for (int i = 0; i < nf; i++) s += (char)('0' + rnd(10));
      return s;
    };
    std::string la = coord(2 + rnd(2)), lo = coord(3);
    long_minutes += la.size() - la.find('.') > 14;
    const char *ns = rnd(2) ? "N" : "S", *ew = rnd(2) ? "E" : "W";
    r.ship.lat = r.ship.lon = 1234.5;
    ASSERT_EQ(r.feed(Sentence("GPGLL," + la + "," + ns + "," + lo + "," + ew + ",120000,A")), 0);
    double want_la, want_lo;
    if (!ref(la, true, &want_la) || !ref(lo, false, &want_lo)) {
      EXPECT_EQ(r.ship.lat, 1234.5) << la << " " << lo;
      continue;
    }
    moved++;
    if (*ns == 'S') want_la = -want_la;
    if (*ew == 'W') want_lo = -want_lo;
    EXPECT_EQ(memcmp(&r.ship.lat, &want_la, sizeof want_la), 0) << la << ": " << r.ship.lat << " " << want_la;
    EXPECT_EQ(memcmp(&r.ship.lon, &want_lo, sizeof want_lo), 0) << lo << ": " << r.ship.lon << " " << want_lo;
  }
  EXPECT_GT(moved, 2000);
  EXPECT_GT(long_minutes, 200);
}
