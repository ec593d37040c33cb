// Port records: cutting input into lines and Actisense frames, input events, file replay and
// recording, and the port manager with its settings.
#include <gtest/gtest.h>
#include <mxml.h>
#include <sys/stat.h>

#include "base/misc.h"

#include "portrig.h"
#include "support/testutil.h"



using portrig::Input;
using namespace nvtest;

namespace {

// One cutting case: each string in reads goes to portProcessEvents in a call of its own, posted
// holds the lines that must come out in order, and kept is what must remain in the buffer for the
// next read.
struct CutCase {
  const char *name;
  std::vector<std::string> reads;
  std::vector<std::string> posted;
  std::string kept;
};

// The cutter never tests a line's first byte for a line feed, which explains the odd cases: "\n"
// alone waits, and "\n\n" comes out as one line. A line feed may stand up to 512 bytes after the
// first byte. With 513 d's, the byte at offset 512 is no line feed, so the line starts again there
// and "d\n" is posted. 1200 h's restart at 512 and 1024, leaving 1200 - 1024 = 176 bytes.
TEST(PortCutting, LinesAreCutAtLineFeeds) {
  portrig::Setup();
  std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  std::string long_tail = std::string(88, 'b') + "\n";
  std::vector<CutCase> cases = {
      {"rmc-then-part-of-gga", {rmc + "$GPGGA"}, {rmc}, "$GPGGA"},
      {"two-line-feeds", {"\n\n"}, {"\n\n"}, ""},
      {"lone-line-feed-waits", {"\n"}, {}, "\n"},
      {"split-over-reads", {"$GPHDT,1", "0.0,T\r", "\n$X"}, {"$GPHDT,10.0,T\r\n"}, "$X"},
      {"overlong-line-dropped", {std::string(512, 'a') + long_tail}, {long_tail}, ""},
      {"longest-line-kept", {std::string(512, 'c') + "\n"}, {std::string(512, 'c') + "\n"}, ""},
      {"one-byte-too-long", {std::string(513, 'd') + "\n"}, {"d\n"}, ""},
      {"overlong-over-reads", {std::string(300, 'e'), std::string(300, 'e'), "f\ng"}, {std::string(88, 'e') + "f\n"}, "g"},
      {"unfinished-overlong-keeps-its-tail", {std::string(1200, 'h')}, {}, std::string(176, 'h')},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    comm_port_st port{};
    port.id = 3;
    // A zeroed buffer is a valid empty start. It carries the unfinished line from one read to the
    // next, so it must live across the whole loop and be released with portBufFree.
    port_buf_st buf{};
    int total = 0;
    // The result is the number of lines posted by this call, so the sum over the reads must equal
    // the number expected. A last argument of 0 sets no limit on the lines per call.
    for (auto &r : c.reads) total += portProcessEvents(&port, &buf, (const uint8_t *)r.data(), (int)r.size(), 0);
    auto got = portrig::Take();
    ASSERT_EQ(got.size(), c.posted.size());
    EXPECT_EQ(total, (int)c.posted.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].data, c.posted[i]);
      EXPECT_EQ(got[i].kind, 0x1u);
      EXPECT_EQ(got[i].source, 3);
    }
    // What is left is compared by length, since the buffer's bytes need not end in a zero.
    EXPECT_EQ(std::string((const char *)buf.data, buf.length), c.kept);
    portBufFree(&buf);
  }
}

// Lines as cut one byte at a time: a line ends at a line feed found within 512 bytes after its
// first byte; otherwise the byte 512 after it starts the line again.
std::vector<std::string> ReferenceLines(const std::string &in, std::string *kept) {
  std::vector<std::string> out;
  // j starts one past start, so a line feed in first place is taken as the line's first byte and
  // not as its end.
  size_t start = 0, j = 1;
  while (start < in.size()) {
    // The input has run out before a line end: everything from start on is the unfinished rest.
    if (j >= in.size()) break;
    if (in[j] == '\n') {
      out.push_back(in.substr(start, j - start + 1));
      start = j + 1;
      j = start + 1;
      continue;
    }
    // The byte at j was already seen not to be a line feed. It becomes the new first byte and j
    // moves past it, so the state is the same as after a finished line.
    if (j - start >= 512) start = j;
    j++;
  }
  *kept = start < in.size() ? in.substr(start) : "";
  return out;
}

// The cutter must give the same lines however the input is split into reads. About 200000 random
// bytes go through it at four read sizes and are compared with ReferenceLines, which sees the
// input in one piece. The fixed seed makes a failure repeatable.
TEST(PortCutting, LargeAndSmallReadsCutAlike) {
  portrig::Setup();
  srand(7);
  std::string in;
  while (in.size() < 200000) {
    int r = rand() % 20;
    int len = r == 0 ? 400 + rand() % 800 : r == 1 ? 0 : rand() % 120;  // overlong, empty, usual
    // The characters run from '!' to 'z', so the line feeds appended below are the sole ones in
    // the input. An empty line ended by a bare "\n" puts a line feed in first place, which joins
    // it to the line after it.
    for (int k = 0; k < len; k++) in += (char)('!' + rand() % 90);
    in += rand() % 4 ? "\r\n" : "\n";
  }
  in += "$GPGGA,unfinished";
  std::string want_kept;
  std::vector<std::string> want = ReferenceLines(in, &want_kept);
  for (int maxread : {1, 7, 511, 16384}) {
    SCOPED_TRACE(maxread);
    comm_port_st port{};
    port_buf_st buf{};
    std::vector<std::string> got;
    for (size_t off = 0; off < in.size();) {
      // Reads of random length from 1 to maxread, so cuts fall at many places, also between "\r"
      // and "\n" and around the 512-byte restart. The next line trims the last read to what is
      // left.
      int n = maxread == 1 ? 1 : 1 + rand() % maxread;
      n = (int)std::min<size_t>(n, in.size() - off);
      ASSERT_GE(portProcessEvents(&port, &buf, (const uint8_t *)in.data() + off, n, 0), 0);
      off += n;
      // Inputs are collected after each read, which keeps the rig's store small and the order as
      // posted.
      for (auto &x : portrig::Take()) got.push_back(x.data);
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(std::string((const char *)buf.data, buf.length), want_kept);
    portBufFree(&buf);
  }
}

TEST(PortCutting, LimitKeepsTheRestAndBadArgumentsAreRefused) {
  portrig::Setup();
  comm_port_st port{};
  port_buf_st buf{};
  std::string in = "a1\nb2\nc3\nd";
  // The limit of 2 stops after "a1\n" and "b2\n", although the whole input was handed over.
  // "c3\nd" stays in the buffer.
  EXPECT_EQ(portProcessEvents(&port, &buf, (const uint8_t *)in.data(), (int)in.size(), 2), 2);
  // A null pointer with length 0 is allowed: it adds nothing and goes on with what is buffered. It
  // posts "c3\n" and leaves "d". With a length other than 0, as below, a null pointer is refused.
  EXPECT_EQ(portProcessEvents(&port, &buf, nullptr, 0, 2), 1);
  auto got = portrig::Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].data, "c3\n");
  EXPECT_EQ(portProcessEvents(&port, nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(portProcessEvents(&port, &buf, nullptr, 3, 0), -1);
  EXPECT_EQ(portProcessEvents(&port, &buf, (const uint8_t *)"x", -1, 0), -1);
  portBufFree(&buf);
}

// A frame runs from DLE STX (10 02) to DLE ETX (10 03), and a DLE within the data is doubled.
// Bytes outside a frame are skipped. A DLE STX inside a frame throws away what was gathered and
// starts anew, so TRUNC is lost and C arrives.
TEST(PortCutting, ActisenseFramesWithStuffingAndResync) {
  portrig::Setup();
  comm_port_st port{};
  port.flags = COMM_PORT_ACTISENSE;
  port_buf_st buf{};
  // Noise, a frame with an escaped DLE, a truncated frame, then a whole frame; the last frame is
  // split between its DLE and STX across reads.
  std::string s = "zz\x10\x02" "A\x10\x10" "B\x10\x03" "junk" "\x10\x02" "TRUNC" "\x10\x02" "C\x10\x03" "\x10";
  // The literals are split because a hex escape takes in every hex digit after it: "\x02D" would
  // be one byte and not 02 followed by 'D'.
  std::string s2 = "\x02" "D\x10\x10\x03" "E\x10\x03";
  // Two frames are complete here. The trailing DLE must be remembered, because its STX is the
  // first byte of the next read.
  EXPECT_EQ(portProcessEvents(&port, &buf, (const uint8_t *)s.data(), (int)s.size(), 0), 2);
  EXPECT_EQ(portProcessEvents(&port, &buf, (const uint8_t *)s2.data(), (int)s2.size(), 0), 1);
  auto got = portrig::Take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].data, std::string("A\x10" "B"));
  EXPECT_EQ(got[1].data, "C");
  EXPECT_EQ(got[2].data, std::string("D\x10\x03" "E"));  // an escaped DLE before 03 is data
  for (auto &g : got) EXPECT_EQ(g.kind, 0x9u);
  // A frame longer than 511 bytes is abandoned; the next one still arrives.
  std::string big = "\x10\x02" + std::string(600, 'x') + "\x10\x03\x10\x02ok\x10\x03";
  // Of the two frames sent, just the second is counted. After giving up on the 600 bytes the
  // parser has to look for a start mark again and not take the rest of the long frame for data.
  EXPECT_EQ(portProcessEvents(&port, &buf, (const uint8_t *)big.data(), (int)big.size(), 0), 1);
  got = portrig::Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "ok");
  portBufFree(&buf);
}

// Input can also carry Actisense data as text: AS[...] holds hex digit pairs that are decoded to
// bytes and posted with the same kind, 0x9, as binary frames. No digits, half a pair or a
// character that is no hex digit gives -17, and nothing is posted.
TEST(PortEvents, AsciiActisenseAndChecksumLessPorts) {
  portrig::Setup();
  comm_port_st port{};
  port.id = 2;
  struct {
    const char *line;
    int rc;
    std::string data;
  } cases[] = {
      {"AS[0A0B]\r\n", 0, std::string("\x0A\x0B")},
      {"AS[]\r\n", -17, ""},
      {"AS[0]\r\n", -17, ""},
      {"AS[0G]\r\n", -17, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(commPortSendNMEAEvent(&port, (const uint8_t *)c.line, (int)strlen(c.line)), c.rc);
    auto got = portrig::Take();
    if (c.rc == 0) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].data, c.data);
      EXPECT_EQ(got[0].kind, 0x9u);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  // An empty line has a code of its own, -30, apart from the -1 for a missing port.
  EXPECT_EQ(commPortSendNMEAEvent(&port, (const uint8_t *)"x", 0), -30);
  EXPECT_EQ(commPortSendNMEAEvent(nullptr, (const uint8_t *)"x", 1), -1);
  port.flags = COMM_PORT_NOCHECKSUM;
  // The length is 12: ten characters and "\r\n", without the terminating zero. The port's flag
  // must show up in the event's kind, so that later stages know the line came from a port without
  // checksums.
  EXPECT_EQ(commPortSendNMEAEvent(&port, (const uint8_t *)"$HEHDT,1,T\r\n", 12), 0);
  auto got = portrig::Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, (uint32_t)(COMM_EVT_INPUT | COMM_EVT_NOCHECKSUM));
  EXPECT_EQ(commSendText(nullptr, "hello", 7), 0);
  got = portrig::Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "hello");
  EXPECT_EQ(got[0].kind, 0x20u);
}

// Each port kind has something it can't do without: a path for serial and file ports, an address
// for clients. Lacking it gives -12, except where autodetect stands in for it. Flags that name no
// usable kind give -1.
TEST(PortRecord, InitDefaultsAndRefusals) {
  struct {
    int flags;
    const char *path;
    uint32_t addr;
    int rc;
  } cases[] = {
      {COMM_PORT_SERIAL, nullptr, 0, -12},
      {COMM_PORT_SERIAL | COMM_PORT_AUTODETECT, nullptr, 0, 0},
      {COMM_PORT_FILE, nullptr, 0, -12},
      {COMM_PORT_TCPCLIENT, nullptr, 0, -12},
      {COMM_PORT_TCPCLIENT | COMM_PORT_AUTODETECT, nullptr, 0, 0},
      {COMM_PORT_UDPCLIENT, nullptr, 0x0100007f, 0},
      {COMM_PORT_IOS | COMM_PORT_INTERNAL, nullptr, 0, -1},
      {0, nullptr, 0, -1},
  };
  for (auto &c : cases) {
    comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
    p->flags = c.flags;
    p->path = c.path ? strdup(c.path) : nullptr;
    p->addr = c.addr;
    EXPECT_EQ(commPortInit(p, nullptr), c.rc) << std::hex << c.flags;
    if (c.rc == 0 && (c.flags & COMM_PORT_KIND_MASK) == COMM_PORT_SERIAL) {
      EXPECT_EQ(p->speed, 4800);
      EXPECT_EQ(p->nodata_timeout, 60);
    }
    // With autodetect no default port number is filled in: it stays 0. The UDP client below, with
    // an address but no port, gets 10183.
    if (c.rc == 0 && c.flags == (COMM_PORT_TCPCLIENT | COMM_PORT_AUTODETECT)) {
      EXPECT_EQ(p->net_port, 0);
    }
    if (c.rc == 0 && c.flags == COMM_PORT_UDPCLIENT) {
      EXPECT_EQ(p->net_port, 10183);
    }
    // After a successful init, commPortFree does the cleaning up. After a refusal the record and
    // its path still belong to the caller and are freed by hand.
    if (c.rc == 0) {
      EXPECT_EQ(p->maxq, 200);
      EXPECT_EQ(p->state, COMM_STATE_OFF);
      commPortFree(p);
    } else {
      free(p->path);
      free(p);
    }
  }
  EXPECT_STREQ(commPortState2Name(128), "Detecting");
  EXPECT_STREQ(commPortState2Name(3), "unknown");
}

// The opaque callback keeps an element's text as one string, spaces included, where the default
// would split it into words. The caller deletes the tree.
mxml_node_t *Parse(const std::string &xml) { return mxmlLoadString(nullptr, xml.c_str(), MXML_OPAQUE_CALLBACK); }

// Writes the manager's settings under a new element and returns them as text, so that tests can
// search or compare it. mxml allocates the string, so it is freed here, and it may be null.
std::string Save(comm_mgr_st *m) {
  mxml_node_t *e = mxmlNewElement(MXML_NO_PARENT, "CPortManager");
  EXPECT_EQ(commMgrSave(e, m, nullptr), 0);
  char *s = mxmlSaveAllocString(e, MXML_NO_CALLBACK);
  std::string out = s ? s : "";
  free(s);
  mxmlDelete(e);
  return out;
}

// The Pilot port has no id and gets slot 3, the lowest one free after 1, 2 and 5. The second port
// with id 2 neither replaces the first nor moves to slot 4. An unknown type or an unsupported
// direction doesn't fail the load: the port gets no slot, but its element is kept for saving.
TEST(PortManager, LoadPlacesPortsBySlotAndKeepsWhatItCannotRead) {
  portrig::Setup();
  std::string xml =
      "<CPortManager ver=\"3\">"
      "<CPort id=\"1\" type=\"tcp\" dir=\"in\"><parameters port=\"2000\" nochecksum=\"yes\"/></CPort>"
      "<CPort id=\"2\" type=\"udp\" start=\"conn\"><parameters addr=\"127.0.0.1\" port=\"2001\"/></CPort>"
      "<CPort id=\"5\" type=\"file\" dir=\"out\"><path>/tmp/rec.nmea</path>"
      "<parameters max_lines=\"10\" maxq=\"500\" sources=\"1,2\"/></CPort>"
      "<CPort type=\"serial\" dir=\"outgen\" start=\"off\"><name>Pilot</name><path>/dev/ttyUSB0</path>"
      "<parameters speed=\"38400\" fc=\"dtr\"/></CPort>"
      "<CPort id=\"2\" type=\"tcp\"/>"
      "<CPort id=\"6\" type=\"file\" dir=\"in,outmux\"><path>/tmp/x</path></CPort>"
      "<CPort id=\"7\" type=\"warp\"/>"
      "<CPort id=\"8\" type=\"tcpclient\"><parameters autodetect=\"yes\" iface=\"wlan0\"/></CPort>"
      "</CPortManager>";
  mxml_node_t *tree = Parse(xml);
  ASSERT_TRUE(tree);
  comm_mgr_st m;
  commMgrInit(&m, nullptr);
  ASSERT_EQ(commMgrLoad(tree, &m, nullptr), 0);
  EXPECT_EQ(m.version, 3);
  // The expected flags without the kind bits, compared for equality, so an extra flag fails too. A
  // missing dir means input, start="conn" gives COMM_PORT_ON_DEMAND, and dir="out" on the file
  // port gives COMM_PORT_OUTMUX.
  struct {
    int slot;
    int kind;
    int flags;
  } want[] = {
      {1, COMM_PORT_TCP, COMM_PORT_IN | COMM_PORT_NOCHECKSUM},
      {2, COMM_PORT_UDP, COMM_PORT_IN | COMM_PORT_ON_DEMAND | COMM_PORT_ADDR},
      {3, COMM_PORT_SERIAL, COMM_PORT_OUTGEN | COMM_PORT_START_OFF},
      {5, COMM_PORT_FILE, COMM_PORT_OUTMUX},
      {8, COMM_PORT_TCPCLIENT, COMM_PORT_IN | COMM_PORT_AUTODETECT},
  };
  for (auto &w : want) {
    comm_port_st *p = commMgrGetPort(&m, w.slot);
    ASSERT_TRUE(p) << w.slot;
    EXPECT_EQ(p->id, w.slot);
    EXPECT_EQ(p->flags & COMM_PORT_KIND_MASK, w.kind);
    EXPECT_EQ(p->flags & ~COMM_PORT_KIND_MASK, w.flags) << w.slot;
  }
  EXPECT_EQ(commMgrGetPort(&m, 4), nullptr);
  EXPECT_EQ(commMgrGetPort(&m, 6), nullptr);
  EXPECT_EQ(commMgrGetPort(&m, 3)->speed, 38400);
  EXPECT_EQ(commMgrGetPort(&m, 3)->flow, 2);
  EXPECT_STREQ(commMgrGetPort(&m, 3)->name, "Pilot");
  EXPECT_EQ(commMgrGetPort(&m, 5)->maxq, 500);
  // Each source number sets the bit of that number: "1,2" gives 1 << 1 | 1 << 2 = 6.
  EXPECT_EQ(commMgrGetPort(&m, 5)->net_sources, 0x6u);
  EXPECT_STREQ(commMgrGetPort(&m, 8)->iface, "wlan0");
  // An empty slot within the range has state 0, while a slot beyond it is an error, -1.
  EXPECT_EQ(commMgrGetState(&m, 4), 0);
  EXPECT_EQ(commMgrGetState(&m, 99), -1);

  // Saved and loaded again: the same ports, and the two unreadable ones come back verbatim.
  std::string saved = Save(&m);
  EXPECT_NE(saved.find("type=\"warp\""), std::string::npos);
  EXPECT_NE(saved.find("dir=\"in,outmux\""), std::string::npos);
  EXPECT_NE(saved.find("maxq=\"500\""), std::string::npos);
  EXPECT_NE(saved.find("nochecksum=\"yes\""), std::string::npos);
  // 200 is the default that commPortInit fills in, and a default isn't written out. The 500 above
  // was set by hand and is.
  EXPECT_EQ(saved.find("maxq=\"200\""), std::string::npos);
  EXPECT_NE(saved.find("iface=\"wlan0\""), std::string::npos);
  comm_mgr_st m2;
  commMgrInit(&m2, nullptr);
  mxml_node_t *tree2 = Parse(saved);
  ASSERT_EQ(commMgrLoad(tree2, &m2, nullptr), 0);
  // Saving what was loaded from a save must give the same text, otherwise the settings would drift
  // a little with each load and save.
  EXPECT_EQ(Save(&m2), saved);
  mxmlDelete(tree);
  mxmlDelete(tree2);
  commMgrFree(&m);
  commMgrFree(&m2);

  // This element has no ver attribute, and the load as a whole is refused with -17, unlike a
  // single unreadable port, which is kept.
  comm_mgr_st m3;
  commMgrInit(&m3, nullptr);
  tree = Parse("<CPortManager><CPort id=\"1\" type=\"tcp\"/></CPortManager>");
  EXPECT_EQ(commMgrLoad(tree, &m3, nullptr), -17);
  mxmlDelete(tree);
  commMgrFree(&m3);
}

// An address that does not parse never becomes "all interfaces": the port is kept with its text,
// refuses to start and writes the text back as it was.
TEST(PortManager, AddressThatDoesNotParseKeepsThePortStopped) {
  portrig::Setup();
  struct Case {
    const char *type;
    const char *addr;
    bool good;
  } cases[] = {
      {"tcp", "127.0.0.1", true},   {"tcp", "10.0.0", false},       {"udp", "1.2.3.256", false},
      {"tcp", "localhost", false},  {"udp", "0x7f.1", false},       {"tcpclient", "", false},
      {"udpclient", "192.168.1.1 ", false}, {"tcpclient", "192.168.1.20", true},
  };
  // With the locator a client loads without an address; one that does not parse still refuses.
  {
    mxml_node_t *tree = Parse("<CPortManager ver=\"3\"><CPort id=\"1\" type=\"tcpclient\" dir=\"in\">"
                              "<parameters autodetect=\"yes\" addr=\"gateway\"/></CPort></CPortManager>");
    comm_mgr_st m;
    commMgrInit(&m, nullptr);
    ASSERT_EQ(commMgrLoad(tree, &m, nullptr), 0);
    ASSERT_TRUE(commMgrGetPort(&m, 1));
    // Autodetect makes up for a missing address but not for a bad one, so the port has its slot
    // and is still refused at the start.
    EXPECT_EQ(commMgrPortStart(&m, 1), -17);
    EXPECT_EQ(commMgrGetState(&m, 1), COMM_STATE_OFF);
    EXPECT_NE(Save(&m).find("addr=\"gateway\""), std::string::npos);
    mxmlDelete(tree);
    commMgrFree(&m);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type) + " '" + c.addr + "'");
    // The number is never bound: the ports with a good address aren't started, and the others
    // refuse to.
    int port = 40000;
    std::string xml = std::string("<CPortManager ver=\"3\"><CPort id=\"1\" type=\"") + c.type +
                      "\" dir=\"in\" start=\"off\"><name>Net</name><parameters addr=\"" + c.addr +
                      "\" port=\"" + std::to_string(port) + "\" retry_delay=\"1\"/></CPort></CPortManager>";
    mxml_node_t *tree = Parse(xml);
    ASSERT_TRUE(tree);
    comm_mgr_st m;
    commMgrInit(&m, nullptr);
    ASSERT_EQ(commMgrLoad(tree, &m, nullptr), 0);
    comm_port_st *p = commMgrGetPort(&m, 1);
    // A client without an address it can use is not loaded at all: kept as it stands.
    bool client = strstr(c.type, "client") != nullptr;
    if (!c.good && client) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_TRUE(p);
      EXPECT_EQ((p->flags & COMM_PORT_BAD_ADDR) != 0, !c.good);
    }
    // addr is 0 here, the value that would otherwise mean all interfaces. The flag is what keeps
    // the start from using it, so the refusal must leave the port off and not marked as started.
    if (!c.good && p) {
      EXPECT_EQ(p->addr, 0u);
      EXPECT_EQ(commMgrPortStart(&m, 1), -17);
      EXPECT_EQ(commMgrGetState(&m, 1), COMM_STATE_OFF);
      EXPECT_FALSE(p->flags & COMM_PORT_STARTED);
    }
    std::string saved = Save(&m);
    EXPECT_NE(saved.find(std::string("addr=\"") + c.addr + "\""), std::string::npos) << saved;
    mxmlDelete(tree);
    commMgrFree(&m);
  }
}

// One recording port through its whole life: added, written to while stopped, started, stopped,
// deleted. Among the results, -12 stands for an empty slot and -1 for a slot out of range.
TEST(PortManager, AddWriteDeleteAndStartStop) {
  portrig::Setup();
  nvtest::TempDir dir;
  comm_mgr_st m;
  commMgrInit(&m, nullptr);
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = COMM_PORT_FILE | COMM_PORT_OUTMUX;
  p->path = strdup(dir.file("rec.txt").c_str());
  p->maxq = 2;
  // From here on the manager holds the record. The test keeps p for looking at it but doesn't free
  // it, and p must not be used after the port is deleted.
  ASSERT_EQ(commMgrAddPort(&m, p), 0);
  EXPECT_EQ(p->id, 1);
  // The count is 2 with a single port added, because slot 0 is counted though ports are placed
  // from slot 1 on.
  EXPECT_EQ(commMgrGetNumPorts(&m), 2);
  emq_event_st *e = portrig::TextEvent("$A\r\n");
  EXPECT_EQ(commMgrPortWrite(&m, 1, e), 0);
  EXPECT_EQ(commMgrPortWrite(&m, 1, e), 0);
  // The port isn't running, so nothing empties its queue: with maxq 2 the third write finds it
  // full and gives -10. The same event may be queued more than once, and the test's own hold on it
  // is released at the end.
  EXPECT_EQ(commMgrPortWrite(&m, 1, e), -10);
  EXPECT_EQ(commMgrPortWrite(&m, 0, e), -12);
  EXPECT_EQ(commMgrPortWrite(&m, 7, e), -1);
  ASSERT_EQ(commMgrPortStart(&m, 1), 0);
  ASSERT_TRUE(portrig::WaitState(p, COMM_STATE_RUNNING));
  EXPECT_EQ(commMgrPortStart(&m, 1), 0);  // already running: nothing happens
  // A running port can't be deleted, as its thread still uses the record. It has to be stopped
  // first.
  EXPECT_EQ(commMgrDeletePort(&m, 1), -23);
  // Waits up to 2000 * 5 ms = 10 s for both lines, so that the stop can't come before they are
  // recorded. The port's thread changes rec_count, hence the atomic read.
  for (int i = 0; i < 2000 && __atomic_load_n(&p->rec_count, __ATOMIC_RELAXED) < 2; i++) usleep(5000);
  EXPECT_EQ(commMgrPortStop(&m, 1), 0);
  EXPECT_EQ(commMgrGetState(&m, 1), COMM_STATE_OFF);
  std::string rec;
  ASSERT_TRUE(nvtest::ReadFile(dir.file("rec.txt"), &rec));
  EXPECT_EQ(rec, "$A\r\n$A\r\n");
  EXPECT_EQ(commMgrDeletePort(&m, 1), 0);
  EXPECT_EQ(commMgrDeletePort(&m, 1), -12);
  evtReleaseFree(e);
  commMgrFree(&m);
}

// A stop asked for without waiting: the caller polls until the thread has ended, then the record
// is free to change and the port starts again.
TEST(PortManager, StopRequestDoesNotWaitAndThePollSeesTheEnd) {
  portrig::Setup();
  nvtest::TempDir dir;
  comm_mgr_st m;
  commMgrInit(&m, nullptr);
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = COMM_PORT_FILE | COMM_PORT_OUTMUX;
  p->path = strdup(dir.file("rec.txt").c_str());
  ASSERT_EQ(commMgrAddPort(&m, p), 0);
  EXPECT_EQ(commMgrPortStopped(&m, 1), 0) << "never started";
  EXPECT_EQ(commMgrPortStopRequest(&m, 1), 0) << "nothing to stop";
  ASSERT_EQ(commMgrPortStart(&m, 1), 0);
  ASSERT_TRUE(portrig::WaitState(p, COMM_STATE_RUNNING));
  // -4 means the thread is still running, whether or not a stop was asked for.
  EXPECT_EQ(commMgrPortStopped(&m, 1), -4);
  EXPECT_EQ(commMgrPortStopRequest(&m, 1), 0);
  int rc = -4;
  // Asks every 5 ms for at most 20 s. A result other than -4 ends the loop, so an error shows up
  // in the check below and not as a timeout.
  for (int i = 0; i < 4000 && rc == -4; i++) {
    rc = commMgrPortStopped(&m, 1);
    if (rc == -4) usleep(5000);
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(commMgrGetState(&m, 1), COMM_STATE_OFF);
  // The flag has to be gone once the end has been seen, otherwise the next start would take the
  // port for a running one.
  EXPECT_EQ(__atomic_load_n(&p->flags, __ATOMIC_RELAXED) & COMM_PORT_STARTED, 0);
  ASSERT_EQ(commMgrPortStart(&m, 1), 0);
  ASSERT_TRUE(portrig::WaitState(p, COMM_STATE_RUNNING));
  EXPECT_EQ(commMgrPortStop(&m, 1), 0);
  EXPECT_EQ(commMgrPortStopRequest(&m, 9), -1);
  EXPECT_EQ(commMgrPortStopped(&m, 0), -12);
  EXPECT_EQ(commMgrPortStopped(nullptr, 1), -1);
  commMgrFree(&m);
}

// A file is replayed through one port and each line received is written to a second one that
// records. The two files must match except for the line feed that replay adds to the unfinished
// last line.
TEST(PortFiles, ReplayDeliversTheLastLineAndRecordingEqualsItsInput) {
  portrig::Setup();
  nvtest::TempDir dir;
  std::string text;
  // The checksum is a fixed 00 and not computed from the line: replay passes lines on without
  // judging them.
  for (int i = 0; i < 30; i++) text += "$GPHDT," + std::to_string(i) + ".0,T*00\r\n";
  text += "$GPHDT,99.0,T";  // no line end at the end of the file
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.nmea"), text));
  comm_mgr_st m;
  commMgrInit(&m, nullptr);
  comm_port_st *in = (comm_port_st *)calloc(1, sizeof *in);
  in->flags = COMM_PORT_FILE | COMM_PORT_IN;
  in->path = strdup(dir.file("in.nmea").c_str());
  in->msg_sec = 1000;
  comm_port_st *out = (comm_port_st *)calloc(1, sizeof *out);
  out->flags = COMM_PORT_FILE | COMM_PORT_OUTMUX;
  out->path = strdup(dir.file("out.nmea").c_str());
  // Room for all 31 lines, so that no write below is refused with -10 even if the recorder falls
  // behind.
  out->maxq = 100;
  ASSERT_EQ(commMgrAddPort(&m, in), 0);
  ASSERT_EQ(commMgrAddPort(&m, out), 0);
  ASSERT_EQ(commMgrPortStart(&m, 2), 0);
  ASSERT_TRUE(portrig::WaitState(out, COMM_STATE_RUNNING));
  ASSERT_EQ(commMgrPortStart(&m, 1), 0);
  std::vector<Input> got;
  ASSERT_TRUE(portrig::WaitInputs(&got, 31));
  // At the end of the file the port goes off by itself, without a stop.
  ASSERT_TRUE(portrig::WaitState(in, COMM_STATE_OFF));
  // A bare "\n" is added, not "\r\n", although the other lines in the file end that way.
  EXPECT_EQ(got.back().data, "$GPHDT,99.0,T\n");
  std::string expect = text + "\n";
  for (auto &g : got) {
    emq_event_st *e = portrig::TextEvent(g.data);
    EXPECT_EQ(commMgrPortWrite(&m, 2, e), 0);
    // The event is released right after the write, while it may still be waiting in the queue. The
    // queue keeps its own hold on it, and the recorder lets it go later.
    evtReleaseFree(e);
  }
  for (int i = 0; i < 2000 && __atomic_load_n(&out->rec_count, __ATOMIC_RELAXED) < 31; i++) usleep(5000);
  EXPECT_EQ(commMgrPortStop(&m, 2), 0);
  EXPECT_EQ(commMgrPortStop(&m, 1), 0);  // ended by itself: its end is taken up here
  std::string rec;
  ASSERT_TRUE(nvtest::ReadFile(dir.file("out.nmea"), &rec));
  EXPECT_EQ(rec, expect);
  commMgrFree(&m);
}

TEST(PortFiles, RecordingLimitAndWriteFailure) {
  portrig::Setup();
  nvtest::TempDir dir;
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = COMM_PORT_FILE | COMM_PORT_OUTGEN;
  p->path = strdup(dir.file("lim.nmea").c_str());
  p->max_lines = 3;
  ASSERT_EQ(commPortInit(p, nullptr), 0);
  // Five events for a limit of three: the run must end at the limit with two still queued, and
  // commPortFree deals with those.
  for (int i = 0; i < 5; i++) evtSendTo(p->out_queue, portrig::TextEvent("$L\r\n"));
  EXPECT_EQ(commPortRun(p), 0);  // on this thread: ends by itself at the limit
  EXPECT_EQ(p->state, COMM_STATE_OFF);
  EXPECT_EQ(p->rec_count, 3);
  // rec_count is kept between runs, so the limit counts for the record as a whole: 3 of 3 are used
  // up and the second run takes nothing from the queue.
  EXPECT_EQ(commPortRun(p), 0);  // started again, it stops at once
  EXPECT_EQ(p->rec_count, 3);
  commPortFree(p);

  // A disk that fills up: "Failed", and nothing half-written is taken as recorded.
  std::string path = dir.file("full.nmea");
  // The line has 14 bytes against a limit of 10, so it can't be written whole. The limit is set in
  // a child process to leave this one as it was. The child returns 1 if the init fails and 2 if
  // the line was counted as recorded in spite of the failure.
  int rc = nvtest::InChildWithFileLimit(10, [&]() {
    comm_port_st *q = (comm_port_st *)calloc(1, sizeof *q);
    q->flags = COMM_PORT_FILE | COMM_PORT_OUTGEN | COMM_PORT_FLUSH;
    q->path = strdup(path.c_str());
    if (commPortInit(q, nullptr) != 0) return 1;
    evtSendTo(q->out_queue, portrig::TextEvent("$GPHDT,1.0,T\r\n"));
    // Should the write succeed after all, this limit ends the run, which would otherwise wait for
    // more lines.
    q->max_lines = 1;
    commPortRun(q);
    return q->rec_count == 0 ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}

// Names that are no serial devices, such as tty1 and null, are left out, and a fitting name isn't
// enough if it is a folder. The result holds full paths sorted by name: ttyUSB0 is created first
// but comes after ttyACM3.
TEST(PortList, OnlySerialDeviceNames) {
  nvtest::TempDir dir;
  for (const char *n : {"ttyUSB0", "ttyACM3", "tty1", "ttyS0", "null", "ttyUSBdir"}) {
    if (strcmp(n, "ttyUSBdir") == 0) mkdir(dir.file(n).c_str(), 0755);
    else nvtest::WriteFile(dir.file(n), "");
  }
  char **list = comPortListDir(dir.path().c_str());
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  // The list ends with a null pointer. The names are copied before misc_freestrlist releases the
  // list and its strings.
  for (char **l = list; *l; l++) names.push_back(*l);
  misc_freestrlist(list);
  // ttyS0 here is a plain file, no UART: left out; a folder is left out.
  EXPECT_EQ(names, (std::vector<std::string>{dir.file("ttyACM3"), dir.file("ttyUSB0")}));
}

}  // namespace
