// The port windows' rules: entries checked, controls to and from port records, restart steps, console lines, and the editor tool.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "gps/cport.h"
#include "gps/nmeaconf.h"
#include "support/testutil.h"
#include "uirules/portjson.h"
#include "uirules/portrules.h"

namespace {

// These texts are compared whole with what the rules return, so a changed word or punctuation mark
// there fails the tests until it is changed here too. The server and client pages have separate
// address and port messages, which lets a test tell which page's check refused.
const char *kCaption = "Port Setttings Error";
const char *kBadServerAddr = "Invalid IP address value. Enter valid IP address in quad-dotted notation.";
const char *kBadServerPort = "Invalid network port value. Enter port value between 1 and 65535.";
const char *kBroadcast = "Invalid IP address value. Broadcast IP address can only be used with UDP protocol.";
const char *kBadClientAddr =
    "Invalid IP address value. Enter valid IP address in quad-dotted notation or turn on SeaSmart autodetection.";
const char *kBadClientPort =
    "Invalid network port value. Enter port value between 1 and 65535 or turn on SeaSmart autodetection.";
const char *kBadSerial = "Invalid serial port value. Select or enter valid serial port, or turn on port autodetection.";

// A port record owned by the test.
struct Port {
  // The destructor frees path and name, so both must be null or heap memory. Zeroing the record in
  // the constructor makes an unfilled one harmless to free, and a test that sets a path itself has
  // to use strdup.
  comm_port_st p;
  Port() { memset(&p, 0, sizeof p); }
  ~Port() {
    free(p.path);
    free(p.name);
  }
};

// Defaults are filled in before the page is chosen; the other order would let them overwrite the
// page. Tests then change just the controls they are about.
port_form_st Form(int page) {
  port_form_st f;
  PortFormDefaults(&f);
  f.page = page;
  return f;
}

// Returns an empty string for an accepted form, otherwise the refusal text, checking the common
// caption on the way. A null shown form stands for a new port, and dir is the settings folder that
// an output file must stay out of.
std::string Refusal(const port_form_st &f, const port_form_st *shown = nullptr, const char *dir = nullptr) {
  port_refusal_st r = PortFormVerify(&f, shown, dir);
  if (!r.text) return "";
  EXPECT_STREQ(r.caption, kCaption);
  return r.text;
}

}  // namespace

// Addresses are four decimal numbers 0-255 and nothing else; ports digits only.
TEST(PortRules, AddressesAndPortsAreReadStrictly) {
  struct {
    const char *text;
    bool ok;
    const char *dotted;
  } addrs[] = {
      {"0.0.0.0", true, "0.0.0.0"},       {"  192.168.1.20 ", true, "192.168.1.20"},
      {"255.255.255.255", true, "255.255.255.255"},
      {"10", false, nullptr},             {"010.0.0.1", false, nullptr},  // inet_addr: 10.0.0.0, 8.0.0.1
      {"1.2.3.256", false, nullptr},      {"1.2.3", false, nullptr},
      {"0x7f.0.0.1", false, nullptr},     {"1.2.3.4x", false, nullptr},
      {"", false, nullptr},               {"   ", false, nullptr},
  };
  for (const auto &c : addrs) {
    // The odd starting value shows whether a refused address leaves the caller's variable alone;
    // the else branch below expects it unchanged.
    uint32_t a = 0x12345678;
    int rc = PortParseAddr(c.text, &a);
    EXPECT_EQ(rc == 0, c.ok) << c.text;
    if (c.ok) {
      char out[16];
      struct in_addr in;
      // The parsed value goes into s_addr without htonl, so PortParseAddr has to deliver network
      // byte order.
      in.s_addr = a;
      EXPECT_STREQ(inet_ntop(AF_INET, &in, out, sizeof out), c.dotted);
    } else {
      EXPECT_EQ(a, 0x12345678u) << c.text;
    }
  }
  // An empty entry and "0" both read as 0, while anything malformed or above 65535 gives -17. A
  // caller that needs a real port must therefore refuse 0 itself, as the server page does in the
  // next test.
  struct {
    const char *text;
    int value;
  } ports[] = {{"10183", 10183}, {" 80 ", 80}, {"", 0}, {"0", 0}, {"65535", 65535}, {"65536", -17},
               {"10l83", -17},   {"-1", -17},  {"+5", -17}, {"99999999999", -17}, {"1 2", -17}};
  for (const auto &c : ports) EXPECT_EQ(PortParsePort(c.text), c.value) << c.text;
}

// Every check of the pages, the first failure with its text.
TEST(PortRules, EachPageRefusesWithItsMessage) {
  struct {
    int page;
    const char *addr, *port;
    bool seasmart;
    int proto;
    const char *message;
  } cases[] = {
      {PORT_PAGE_SERVER, "0.0.0.0", "11083", false, 1, ""},
      {PORT_PAGE_SERVER, "255.255.255.255", "11083", false, 1, kBadServerAddr},
      {PORT_PAGE_SERVER, "10", "11083", false, 1, kBadServerAddr},
      {PORT_PAGE_SERVER, "300.1.1.1", "11083", false, 0, kBadServerAddr},
      {PORT_PAGE_SERVER, "", "11083", false, 0, kBadServerAddr},
      {PORT_PAGE_SERVER, "0.0.0.0", "0", false, 0, kBadServerPort},
      {PORT_PAGE_SERVER, "0.0.0.0", "65536", false, 0, kBadServerPort},
      {PORT_PAGE_SERVER, "0.0.0.0", "", false, 0, kBadServerPort},
      {PORT_PAGE_SERVER, "0.0.0.0", "10l83", false, 0, kBadServerPort},
      {PORT_PAGE_CLIENT, "", "", true, 0, ""},
      {PORT_PAGE_CLIENT, "255.255.255.255", "2000", false, 0, kBroadcast},
      {PORT_PAGE_CLIENT, "255.255.255.255", "2000", false, 1, ""},
      {PORT_PAGE_CLIENT, "255.255.255.255", "", true, 0, ""},
      {PORT_PAGE_CLIENT, "", "2000", false, 0, kBadClientAddr},
      {PORT_PAGE_CLIENT, "010.0.0.1", "2000", false, 0, kBadClientAddr},
      {PORT_PAGE_CLIENT, "127.0.0.1", "", false, 0, kBadClientPort},
      {PORT_PAGE_CLIENT, "127.0.0.1", "20x", true, 0, kBadClientPort},
      {PORT_PAGE_CLIENT, "127.0.0.1", "65535", false, 0, ""},
  };
  for (const auto &c : cases) {
    port_form_st f = Form(c.page);
    // Each page has its own address and port fields, so the entry must go into the pair that
    // belongs to the page under test; the other pair keeps its defaults.
    char *addr = c.page == PORT_PAGE_SERVER ? f.v_addr : f.c_addr;
    char *port = c.page == PORT_PAGE_SERVER ? f.v_port : f.c_port;
    strcpy(addr, c.addr);
    strcpy(port, c.port);
    f.seasmart = c.seasmart;
    f.v_proto = f.c_proto = c.proto;
    EXPECT_EQ(Refusal(f), c.message) << c.page << " " << c.addr << ":" << c.port;
  }
}

// A serial port needs a character device or autodetection; a file output stays out of the
// settings folder.
TEST(PortRules, SerialDeviceAndOutputFileChecks) {
  nvtest::TempDir dir;
  std::string plain = dir.file("plain");
  ASSERT_TRUE(nvtest::WriteFile(plain, "x"));
  // /dev/null serves as a character device that needs no hardware, and blanks around the name are
  // ignored. The plain file exists but is refused because existing is not enough. With
  // autodetection on, even a missing device passes.
  struct {
    const char *device;
    bool autodetect;
    bool ok;
  } serial[] = {{"", false, false}, {"   ", false, false}, {"", true, true},
                {"/dev/null", false, true}, {" /dev/null ", false, true}, {plain.c_str(), false, false},
                {"/dev/nonexistent-tty", false, false}, {"/dev/nonexistent-tty", true, true}};
  for (const auto &c : serial) {
    port_form_st f = Form(PORT_PAGE_SERIAL);
    strcpy(f.device, c.device);
    f.autodetect = c.autodetect;
    EXPECT_EQ(Refusal(f), c.ok ? "" : kBadSerial) << c.device;
  }
  nvtest::TempDir other;
  port_form_st f = Form(PORT_PAGE_FILEOUT);
  snprintf(f.o_file, sizeof f.o_file, "%s", dir.file("nautiva.xml").c_str());
  EXPECT_NE(Refusal(f, nullptr, dir.path().c_str()), "");
  // Leaves the settings folder with ".." and enters it again by its last name: for /tmp/abc the
  // path is /tmp/abc/../abc/x.nmea. A plain comparison of the leading text with a differently
  // written folder would not be a reliable check, so the folder itself must be recognised.
  snprintf(f.o_file, sizeof f.o_file, "%s/../%s/x.nmea", dir.path().c_str(),
           dir.path().substr(dir.path().rfind('/') + 1).c_str());
  EXPECT_NE(Refusal(f, nullptr, dir.path().c_str()), "") << "the same folder by another name";
  snprintf(f.o_file, sizeof f.o_file, "%s", other.file("log.nmea").c_str());
  EXPECT_EQ(Refusal(f, nullptr, dir.path().c_str()), "");
  // The question is asked when two things hold together: overwriting is chosen and the file
  // already exists. The three calls below take away one condition at a time.
  char q[256];
  f.o_overwrite = true;
  EXPECT_FALSE(PortFormAskReplace(&f, q, sizeof q)) << "no file yet";
  ASSERT_TRUE(nvtest::WriteFile(other.file("log.nmea"), "$GPRMC\r\n"));
  EXPECT_TRUE(PortFormAskReplace(&f, q, sizeof q));
  f.o_overwrite = false;
  EXPECT_FALSE(PortFormAskReplace(&f, q, sizeof q)) << "appending replaces nothing";
}

// A new record takes what the page shows; kind, directions and activation bits as the editor sets them.
TEST(PortRules, NewPortsTakeThePageShown) {
  // The flags are compared whole, so an extra bit fails as well as a missing one. Activation shows
  // in two bits: the default sets 0x40000, choice 2 sets 0x400000 and choice 1 sets neither.
  // 0x200000 is COMM_PORT_ADDR and appears just in the rows that keep an address; the broadcast
  // address is dropped for the TCP client, whose kind is 0x220, and kept for UDP, 0x240.
  struct {
    int page;
    void (*fill)(port_form_st *);
    int32_t flags;
    int net_port, speed;
    const char *path;
    bool addr;
  } cases[] = {
      {PORT_PAGE_SERIAL, [](port_form_st *f) { strcpy(f->device, " /dev/ttyUSB0 "); f->speed_item = 8; f->datatype = 1;
                                               f->adv.flow = 1; f->adv.loopback = 1; f->activation = 1; },
       0x10 | 0x1 | 0x8 | 0x4000, 0, 115200, "/dev/ttyUSB0", false},
      {PORT_PAGE_SERVER, [](port_form_st *f) { f->v_proto = 0; strcpy(f->v_addr, " 127.0.0.1 "); f->v_mux = true; },
       0x20 | 0x1 | 0x2 | 0x40000 | 0x200000, 10183, 0, nullptr, true},
      {PORT_PAGE_CLIENT, [](port_form_st *f) { strcpy(f->c_addr, "255.255.255.255"); f->c_proto = 1; strcpy(f->c_port, "2000");
                                               f->activation = 2; },
       0x240 | 0x1 | 0x2 | 0x400000 | 0x200000, 2000, 0, nullptr, true},
      {PORT_PAGE_CLIENT, [](port_form_st *f) { strcpy(f->c_addr, "255.255.255.255"); f->seasmart = true; },
       0x220 | 0x1 | 0x2 | 0x1000 | 0x40000, 0, 0, nullptr, false},
      {PORT_PAGE_FILEIN, [](port_form_st *f) { strcpy(f->i_file, "/tmp/in.nmea"); f->i_loop = true; },
       0x80 | 0x1 | 0x20000 | 0x40000, 0, 0, "/tmp/in.nmea", false},
      {PORT_PAGE_FILEOUT, [](port_form_st *f) { strcpy(f->o_file, "  "); f->o_flush = true; f->o_minutes = 2; },
       0x80 | 0x2 | 0x100000 | 0x40000, 0, 0, nullptr, false},
  };
  for (const auto &c : cases) {
    port_form_st f = Form(c.page);
    strcpy(f.name, " GPS ");
    c.fill(&f);
    Port r;
    // With no shown form there is nothing to compare against, so the values of the page are all
    // taken as entered.
    ASSERT_EQ(PortFormToPort(&f, nullptr, &r.p), 0);
    EXPECT_EQ(r.p.flags, c.flags) << c.page;
    EXPECT_EQ(r.p.net_port, c.page == PORT_PAGE_SERVER ? 10183 : c.net_port) << c.page;
    EXPECT_EQ(r.p.speed, c.speed) << c.page;
    EXPECT_STREQ(r.p.path, c.path) << c.page;  // an empty path stays null: the port manager refuses it
    EXPECT_EQ((r.p.flags & COMM_PORT_ADDR) != 0, c.addr) << c.page;
    EXPECT_STREQ(r.p.name, " GPS ") << "the name is kept untrimmed";
    if (c.page == PORT_PAGE_FILEOUT) {
      // The page counts minutes and the record seconds: 2 becomes 120.
      EXPECT_EQ(r.p.max_duration, 120);
    }
    if (c.page == PORT_PAGE_SERIAL) {
      EXPECT_EQ(r.p.flow, 1);
    }
  }
}

// An edit changes what the user touched and nothing else.
TEST(PortRules, EditKeepsUntouchedValues) {
  // PortFormFromPort fills the form and a second copy, shown. PortFormToPort compares the two and
  // writes back just the controls that differ, so record values the page cannot display exactly
  // survive an edit of something else.
  Port serial;
  serial.p.flags = 0x10 | 0x1 | 0x400000;
  serial.p.id = 3;
  serial.p.speed = 4700;  // no item of the choice
  // The retry slider starts at 1, so a stored 0 cannot be displayed. It has to come through the
  // edit as 0 all the same.
  serial.p.retry_delay = 0;
  serial.p.nodata_timeout = 400;
  serial.p.flow = 2;
  port_form_st f, shown;
  ASSERT_EQ(PortFormFromPort(&f, &shown, &serial.p), 0);
  EXPECT_EQ(f.page, PORT_PAGE_SERIAL);
  EXPECT_STREQ(f.name, "Port 3");
  EXPECT_EQ(f.activation, 2);
  EXPECT_EQ(portSpeeds[f.speed_item], 4800) << "shown as the fresh choice";
  // The single control touched before the first write, so the flags gain 0x2 and the rest of the
  // record must stay as it was.
  f.s_mux = true;
  ASSERT_EQ(PortFormToPort(&f, &shown, &serial.p), 0);
  EXPECT_EQ(serial.p.speed, 4700);
  EXPECT_EQ(serial.p.retry_delay, 0);
  EXPECT_EQ(serial.p.nodata_timeout, 400);
  EXPECT_EQ(serial.p.flow, 2);
  EXPECT_EQ(serial.p.name, nullptr) << "the list goes on showing Port 3";
  EXPECT_EQ(serial.p.path, nullptr);
  EXPECT_EQ(serial.p.flags, 0x10 | 0x1 | 0x2 | 0x400000);
  // Now the item differs from the one in shown, so its speed replaces 4700. Item 3 of the choice
  // is 9600.
  f.speed_item = 3;
  ASSERT_EQ(PortFormToPort(&f, &shown, &serial.p), 0);
  EXPECT_EQ(serial.p.speed, 9600) << "a touched choice writes";

  Port out;
  out.p.flags = 0x80 | 0x2;
  out.p.id = 1;
  // 90 seconds is displayed as 1 whole minute. Writing that back as 60 would shorten the
  // recording, so an untouched minute control leaves 90, while 3 minutes writes 180.
  out.p.max_duration = 90;
  out.p.path = strdup("/tmp/rec.nmea");
  ASSERT_EQ(PortFormFromPort(&f, &shown, &out.p), 0);
  EXPECT_EQ(f.o_minutes, 1);
  ASSERT_EQ(PortFormToPort(&f, &shown, &out.p), 0);
  EXPECT_EQ(out.p.max_duration, 90);
  f.o_minutes = 3;
  ASSERT_EQ(PortFormToPort(&f, &shown, &out.p), 0);
  EXPECT_EQ(out.p.max_duration, 180);

  Port server;
  server.p.flags = 0x40 | 0x1 | 0x2;  // a UDP server that kept mux out
  server.p.id = 2;
  // A port of 0 is displayed as 10183 and a missing address as 0.0.0.0. Both displayed values pass
  // the check, yet neither may reach the record until the user changes it.
  server.p.net_port = 0;
  ASSERT_EQ(PortFormFromPort(&f, &shown, &server.p), 0);
  EXPECT_STREQ(f.v_port, "10183");
  EXPECT_STREQ(f.v_addr, "0.0.0.0") << "no address: every interface";
  EXPECT_EQ(Refusal(f, &shown), "");
  ASSERT_EQ(PortFormToPort(&f, &shown, &server.p), 0);
  EXPECT_EQ(server.p.net_port, 0);
  EXPECT_EQ(server.p.flags & (COMM_PORT_ADDR | COMM_PORT_OUTMUX), COMM_PORT_OUTMUX);
  strcpy(f.v_port, "2001");
  ASSERT_EQ(PortFormToPort(&f, &shown, &server.p), 0);
  EXPECT_EQ(server.p.net_port, 2001);

  Port client;
  client.p.flags = 0x240 | 0x200000;
  client.p.addr = 0xFFFFFFFFu;
  client.p.net_port = 2000;
  client.p.connect_timeout = 0;
  ASSERT_EQ(PortFormFromPort(&f, &shown, &client.p), 0);
  EXPECT_STREQ(f.c_addr, "255.255.255.255");
  EXPECT_EQ(f.c_proto, 1);
  ASSERT_EQ(PortFormToPort(&f, &shown, &client.p), 0);
  EXPECT_EQ(client.p.connect_timeout, 0);
  EXPECT_EQ(client.p.flags & COMM_PORT_ADDR, COMM_PORT_ADDR);
  // The address text is untouched, but the change to TCP makes it invalid. The write must clear
  // both the stored address and COMM_PORT_ADDR, so an untouched control does not protect a value
  // the new kind cannot use.
  f.c_proto = 0;
  f.seasmart = true;
  ASSERT_EQ(PortFormToPort(&f, &shown, &client.p), 0);
  EXPECT_EQ(client.p.flags & (COMM_PORT_ADDR | COMM_PORT_KIND_MASK), COMM_PORT_TCPCLIENT) << "all-ones is no TCP peer";
  EXPECT_EQ(client.p.addr, 0u);

  Port odd;
  // This kind has no page, so there is nothing to fill in and the call returns -12.
  odd.p.flags = 0x100;
  EXPECT_EQ(PortFormFromPort(&f, &shown, &odd.p), -12);
}

// The controls by name, as the editor tool sets them.
TEST(PortRules, ControlsSetByName) {
  // Three outcomes are told apart: 0 for a control that was set, -17 for a value it cannot take
  // and -12 for a name the current page does not have. An out-of-range slider value is no error;
  // it is moved into range, so retry "0" becomes 1.
  port_form_st f = Form(PORT_PAGE_SERIAL);
  EXPECT_EQ(PortFormSet(&f, "speed", "38400", false, false), 0);
  EXPECT_EQ(portSpeeds[f.speed_item], 38400);
  // 4700 is refused here because it is not in the choice, although a record that already holds it
  // keeps it through an edit.
  EXPECT_EQ(PortFormSet(&f, "speed", "4700", false, false), -17);
  EXPECT_EQ(PortFormSet(&f, "flow", "DTR/DSR", false, false), 0);
  EXPECT_EQ(f.adv.flow, 2);
  EXPECT_EQ(PortFormSet(&f, "loopback", "true", true, false), 0);
  EXPECT_EQ(f.adv.loopback, 1);
  EXPECT_EQ(PortFormSet(&f, "retry", "0", false, false), 0);
  EXPECT_EQ(f.s_retry, 1) << "the slider's range";
  EXPECT_EQ(PortFormSet(&f, "input", "yes", false, false), -17);
  EXPECT_EQ(PortFormSet(&f, "addr", "1.2.3.4", false, false), -12) << "no such control on the serial page";
  EXPECT_EQ(PortFormSet(&f, "activation", "Auto, Live Ship Mode", false, false), 0);
  EXPECT_EQ(f.activation, 2);
}

// The restart: the edit is written once the thread has ended, then the port must come up, all
// within 19 s of the start.
TEST(PortRules, RestartSteps) {
  // One call of PortRestartStep: the port state, whether its thread has ended, the time in seconds
  // and the action expected in return.
  struct step_st {
    int state;
    bool stopped;
    int64_t at;
    port_restart_do want;
  };
  struct {
    const char *what;
    std::vector<step_st> steps;
  } cases[] = {
      {"normal", {{4, false, 100, PR_WAIT}, {1, false, 100, PR_WAIT}, {1, true, 101, PR_WRITE_START},
                  {2, false, 101, PR_DONE}}},
      {"never stops", {{4, false, 100, PR_WAIT}, {4, false, 119, PR_WAIT}, {4, false, 120, PR_FAIL_STOP}}},
      {"never starts", {{1, true, 100, PR_WRITE_START}, {1, true, 119, PR_WAIT}, {1, true, 120, PR_FAIL_START}}},
      {"fails", {{1, true, 100, PR_WRITE_START}, {16, true, 100, PR_FAIL_FAILED}}},
  };
  for (const auto &c : cases) {
    port_restart_st r;
    PortRestartBegin(&r, 100);
    for (const step_st &s : c.steps) EXPECT_EQ(PortRestartStep(&r, s.state, s.stopped, s.at), s.want) << c.what;
    // The cases all end in a final result, so the stage must be idle again afterwards. For a case
    // that ended in PR_WAIT the comparison would be of the stage with itself and check nothing.
    EXPECT_EQ(r.stage, c.steps.back().want == PR_WAIT ? r.stage : PORT_RESTART_IDLE) << c.what;
  }
  EXPECT_STREQ(PortRestartMessage(PR_FAIL_STOP), "Unable to stop port - changes will be lost.");
  EXPECT_STREQ(PortRestartMessage(PR_FAIL_START), "Unable to restart port.");
  EXPECT_STREQ(PortRestartMessage(PR_FAIL_FAILED), "Failed to restart port.");
  EXPECT_EQ(PortRestartMessage(PR_DONE), nullptr);
  port_restart_st r;
  PortRestartBegin(&r, 0);
  // The time stays 0 so that the deadline never cuts the loop short. The progress step runs
  // through the 101 values 0 to 100, so 150 calls end at 150 - 101 = 49.
  for (int i = 0; i < 150; i++) PortRestartStep(&r, 4, false, 0);
  EXPECT_EQ(r.step, 49) << "0 to 100, then again from 0";
}

// The kind comes from the flag bits: 0x200 turns either network bit from server into client, and
// for files the direction bits decide between input and output. Unknown kinds give "-" instead of
// null.
TEST(PortRules, ManagerTexts) {
  struct {
    int flags;
    const char *kind;
  } kinds[] = {{0x11, "Serial"}, {0x20, "Net Server"}, {0x40, "Net Server"}, {0x220, "Net Client"},
               {0x241, "Net Client"}, {0x81, "File Input"}, {0x86, "File Output"}, {0x100, "-"}, {0, "-"}};
  for (const auto &c : kinds) EXPECT_STREQ(PortKindText(c.flags), c.kind) << c.flags;
  const char *labels[] = {nullptr, "Start", nullptr, "Stop", nullptr, "Stop", "Stop", "Stop", "Stop", nullptr};
  for (int i = 0; i < 10; i++) {
    // Walks through state 0 and then the single bits 1, 2, 4 up to 256, matching the ten labels by
    // index. A null label means the button has nothing to do, and PortOnOffActs must agree with
    // that for each state.
    int state = i == 0 ? 0 : 1 << (i - 1);
    EXPECT_STREQ(PortOnOffLabel(state), labels[i]) << state;
    EXPECT_EQ(PortOnOffActs(state), labels[i] != nullptr);
  }
}

// Which lines the console shows, in which colour.
TEST(PortRules, ConsoleColours) {
  // With filter -1 the mask does not matter. Otherwise a line is shown if the filter is its source
  // or if the filter's bit is set in the mask: source 2 with mask bit 3 is red for filter 3,
  // hidden for filter 4, and white for filter 2 if bit 2 is set. Filter 40 lies beyond the 32-bit
  // mask, so no bit may be looked up for it: even a full mask gives no match.
  struct {
    int filter, flags, source;
    uint32_t mask;
    port_term_colour want;
  } cases[] = {
      {-1, 0x1, 2, 0, PT_GREEN},        {-1, 0x4, 0, 0x8, PT_CYAN},      {-1, 0x10, 2, 0, PT_NONE},
      {2, 0x1, 2, 1u << 3, PT_GREEN},   {2, 0x1, 2, 1u << 2, PT_WHITE},  {3, 0x1, 2, 1u << 3, PT_RED},
      {4, 0x1, 2, 1u << 3, PT_NONE},    {3, 0x4, 0, 1u << 3, PT_CYAN},   {4, 0x4, 0, 1u << 3, PT_NONE},
      {31, 0x1, 5, 1u << 31, PT_RED},   {40, 0x1, 40, 0xFFFFFFFF, PT_GREEN}, {40, 0x4, 0, 0xFFFFFFFF, PT_NONE},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PortTermColour(c.filter, c.flags, c.source, c.mask), c.want) << c.filter << " " << c.flags;
}

TEST(PortRules, ConsoleTexts) {
  char text[1024];
  // Flag 0x8 selects the hex form: "AS[", two digits a byte and "]", so two bytes give 3 + 4 + 1 =
  // 8 characters.
  const uint8_t frame[] = {0x01, 0xAB};
  EXPECT_EQ(PortTermText(frame, 2, 0x8, text, sizeof text), 8);
  EXPECT_STREQ(text, "AS[01AB]");
  // The zero byte inside the sentence is there on purpose: the text must be handled by its length,
  // not as a C string. Passing sizeof minus 1 leaves out just the final terminator. The inner zero
  // becomes a space and the line ends are cut off.
  const char gll[] = "$GPGLL,4916.45,N\0X\r\n\r\n";
  PortTermText((const uint8_t *)gll, sizeof gll - 1, 0x1, text, sizeof text);
  EXPECT_STREQ(text, "$GPGLL,4916.45,N X");
  EXPECT_EQ(PortTermText((const uint8_t *)"\r\n", 2, 0x1, text, sizeof text), 0);
  // A byte above 0x7F is taken as Latin-1 and written as UTF-8, so 0xE9 becomes the two bytes C3
  // A9.
  const uint8_t latin[] = {'a', 0xE9};
  PortTermText(latin, 2, 0x1, text, sizeof text);
  EXPECT_STREQ(text, "a\xC3\xA9");
  uint8_t big[300];
  // The bytes count from 0 to 255 and start over. The first 255 are shown, so the last one visible
  // is 0xFE, and the length is 3 + 510 + 3 for the dots + 1.
  for (int i = 0; i < 300; i++) big[i] = (uint8_t)i;
  int n = PortTermText(big, 300, 0x8, text, sizeof text);
  EXPECT_EQ(n, 3 + 255 * 2 + 3 + 1);
  EXPECT_EQ(std::string(text).substr(n - 8), "FDFE...]") << "a long frame is shown cut";
  // The result stays below 20 because the terminating zero needs a place in the buffer too.
  EXPECT_LT(PortTermText(big, 300, 0x8, text, 20), 20) << "never past the buffer";
}

// The console's bit changes alone while another bit of the word changes on another thread.
TEST(PortRules, ConsoleMonitorBitIsAtomic) {
  static nmea_conf_st conf;
  memset(&conf, 0, sizeof conf);
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; i < 20000; i++) {
      // Flips 0x40 an even number of times, so it must end as it began. If PortTermSetMonitor read
      // the word, changed it and stored it in separate steps, it could put back an old 0x40 and
      // lose a flip.
      __atomic_fetch_xor(&conf.NF, 0x40, __ATOMIC_ACQ_REL);
    }
    done = true;
  });
  int toggles = 0;
  // Goes on until the other thread has finished and at least 20000 changes were made, so that
  // neither side runs alone for lack of work on this one.
  while (!done || toggles < 20000) {
    PortTermSetMonitor(&conf, toggles % 2 == 0);
    toggles++;
  }
  other.join();
  EXPECT_EQ(__atomic_load_n(&conf.NF, __ATOMIC_ACQUIRE) & 0x40, 0) << "an even number of flips";
  // With the other thread joined, the whole word is compared, which shows that the console bit can
  // be set and cleared without leaving other bits behind.
  PortTermSetMonitor(&conf, true);
  EXPECT_EQ(nmeaGetNF(&conf), NMEA_NF_CONSOLE);
  PortTermSetMonitor(&conf, false);
  EXPECT_EQ(nmeaGetNF(&conf), 0);
}

// One line struct is reused for the good reads. Set entries keep the order of the text, a number
// arrives as its text, and true or false is marked with is_bool. An edit of null reads as 0,
// meaning a new port, which is why an explicit 0 is among the refused lines.
TEST(PortJson, ReadsEditorLines) {
  port_json_line_st l;
  std::string ok = R"({"page": "client", "edit": null, "set": {"addr": "1.2.3.4", "seasmart": true, "retry": 5, "name": "a\"b\u00e9"}})";
  ASSERT_EQ(PortJsonRead(ok.data(), ok.size(), &l), 0);
  EXPECT_EQ(l.page, "client");
  EXPECT_EQ(l.edit, 0);
  ASSERT_EQ(l.set.size(), 4u);
  EXPECT_TRUE(l.set[1].is_bool);
  EXPECT_EQ(l.set[2].text, "5");
  EXPECT_EQ(l.set[3].text, "a\"b\xC3\xA9");
  std::string edit = R"({"edit": 3})";
  ASSERT_EQ(PortJsonRead(edit.data(), edit.size(), &l), 0);
  EXPECT_EQ(l.edit, 3);
  const char *bad[] = {"", "{", "[]", R"({"page": ["x"]})", R"({"other": 1})", R"({"edit": 0})",
                       R"({"edit": "3"x})", R"({"set": {"a": {"b": 1}}})", R"({"set": {"a": "\u0000"}})",
                       R"({"page": "a"} x)", R"({"page": "a\q"})", R"({"page": "a)"};
  for (const char *b : bad) EXPECT_EQ(PortJsonRead(b, strlen(b), &l), -17) << b;
  // 70000 blanks fail with -10 for their length, not with the -17 of a malformed line.
  std::string huge(70000, ' ');
  EXPECT_EQ(PortJsonRead(huge.data(), huge.size(), &l), -10);
}

// The editor tool, from outside: messages, edits of a settings file's ports, bad lines.
TEST(PortEditTool, ChecksAndWritesAsTheEditorDoes) {
  std::string tool = nvtest::BinaryPath("tools/portedit/nv-portedit");
  if (!nvtest::FileExists(tool)) GTEST_SKIP() << "no nv-portedit";
  nvtest::TempDir dir;
  std::string settings = dir.file("nautiva.xml");
  // Port 1 has a speed outside the choice and port 2 a duration of 90 seconds, so the edits below
  // show through the real tool that untouched values are kept.
  ASSERT_TRUE(nvtest::WriteFile(settings,
      "<?xml version=\"1.0\"?><CMeridel><CNmea><CPortManager ver=\"0\">"
      "<CPort id=\"1\" dir=\"in\" type=\"serial\"><path>/dev/null</path><parameters speed=\"4700\" fc=\"dtr\" nochecksum=\"yes\"/></CPort>"
      "<CPort id=\"2\" dir=\"outmux\" type=\"file\"><name>Log</name><path>/tmp/x.nmea</path>"
      "<parameters max_duration=\"90\"/></CPort>"
      "</CPortManager></CNmea></CMeridel>\n"));
  // Nine input lines, each of which must give one line of output; the checks below go by that
  // index. The file path is put into the JSON unescaped, so the temporary folder's name must have
  // no quotes or backslashes.
  std::string lines =
      R"({"page": "server", "edit": null, "set": {"addr": "300.1.1.1"}})" "\n"
      R"({"page": "server", "edit": null, "set": {"port": "10l83"}})" "\n"
      R"({"page": "client", "edit": null, "set": {"addr": " 127.0.0.1 ", "port": "2000", "name": "Gw"}})" "\n"
      R"({"page": "fileout", "edit": null, "set": {"file": ""}})" "\n"
      R"({"page": "fileout", "edit": null, "set": {"file": ")" + dir.file("log.nmea") + R"("}})" "\n"
      R"({"edit": 1, "set": {"muxout": true}})" "\n"
      R"({"edit": 2, "set": {"flush": true}})" "\n"
      R"({"edit": 9, "set": {}})" "\n"
      R"({"page": "serial", "set": {"speed": "12"}})" "\n";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("edits"), lines));
  std::string out;
  // The exit status must be nonzero because lines were refused, even though the others succeeded
  // and are still answered.
  EXPECT_NE(nvtest::RunCommand(tool + " --ports " + nvtest::ShellQuote(settings) + " " +
                                   nvtest::ShellQuote(dir.file("edits")), &out), 0);
  std::vector<std::string> got;
  // Cuts the output at each newline. Text after the last newline would be dropped, so the count of
  // 9 also requires the last answer to be a finished line.
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) got.push_back(out.substr(at, nl - at));
  ASSERT_EQ(got.size(), 9u) << out;
  auto has = [&](int i, const std::string &part) {
    EXPECT_NE(got[i].find(part), std::string::npos) << got[i] << "\nlacks " << part;
  };
  has(0, std::string("\"ok\": false, \"caption\": \"Port Setttings Error\", \"message\": \"") + kBadServerAddr);
  has(1, kBadServerPort);
  has(2, R"("ok": true)");
  // The flags add up from 0x220 for a TCP client, 0x3 for both directions, 0x40000 for the default
  // activation and 0x200000 for the stored address. The blanks around the entered address are
  // gone.
  has(2, R"("flags": "0x240223", "path": null, "addr": "127.0.0.1", "port": 2000)");
  has(2, R"("name": "Gw")");
  // An empty output file passes the form check and fails later, when the port is added. Hence the
  // different caption and the null port.
  has(3, R"("caption": "Add Port Error", "message": "Failed to add port.", "port": null)");
  has(4, R"("caption": "Port Setttings Error", "message": "The output file cannot be in the settings folder. Choose another folder.")");
  // Only muxout was set, adding 0x2 to the serial input port. Speed 4700 and flow control 2, from
  // "dtr" in the file, come through unchanged.
  has(5, R"("flags": "0x2013", "path": "/dev/null", "addr": null, "port": 0, "speed": 4700, "fc": 2)");
  // 0x100000 is the flush bit just set, on top of 0x80 for a file and 0x2 for its output. The
  // duration stays 90 although the page displays it as 1 minute.
  has(6, R"("flags": "0x100082", "path": "/tmp/x.nmea")");
  has(6, R"("max_duration": 90)");
  // The settings have ports 1 and 2, so an edit of port 9 finds no record to change.
  has(7, R"("caption": "Edit Port Error", "message": "Internal error - changes will be lost.")");
  // The last line is answered with the bare code instead of a JSON object, so the whole line is
  // compared.
  EXPECT_EQ(got[8], "-17");
}
