// Serial ports on pseudo-terminals: the line layer, Actisense frames through socat, and the
// detection of speed and protocol against a device that talks at one speed only.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include "gps/siolight.h"
#include "portrig.h"
#include "support/testutil.h"

using portrig::Input;

namespace {

bool WaitPath(const std::string &path, int ms = 5000) {
  struct stat st;
  for (int i = 0; i < ms / 10; i++) {
    if (stat(path.c_str(), &st) == 0) return true;
    usleep(10000);
  }
  return false;
}

TEST(SerialLine, SettingsReadsAndRefusedSpeeds) {
  if (!nvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
  nvtest::TempDir dir;
  nvtest::Process pair({"socat", "PTY,link=" + dir.file("a") + ",raw,echo=0", "PTY,link=" + dir.file("b") + ",raw,echo=0"});
  ASSERT_TRUE(WaitPath(dir.file("a")) && WaitPath(dir.file("b")));
  EXPECT_EQ(SIO_Open(dir.file("none").c_str()), nullptr);
  sio_line_st *a = SIO_Open(dir.file("a").c_str());
  sio_line_st *b = SIO_Open(dir.file("b").c_str());
  ASSERT_TRUE(a && b);  // no modem lines on a pseudo-terminal is no failure
  SIO_SetSpeed(a, 57600);
  SIO_SetDataBits(a, 8);
  SIO_SetParity(a, 3);
  SIO_SetStopBits(a, 1);
  EXPECT_EQ(SIO_WriteSettings(a), 1);
  EXPECT_EQ(SIO_ReadSettings(a), 1);
  EXPECT_EQ(SIO_GetSpeed(a), 57600);
  SIO_SetSpeed(a, 14400);
  EXPECT_EQ(SIO_WriteSettings(a), -1);  // never applied as 0, which would hang up
  SIO_SetSpeed(b, 4800);
  SIO_SetDataBits(b, 8);
  SIO_SetParity(b, 3);
  SIO_SetStopBits(b, 1);
  SIO_SetReadTimeout(b, 50);
  ASSERT_EQ(SIO_WriteSettings(b), 1);
  SIO_SetControlState(a, SIO_LINE_RTS, 1);
  EXPECT_EQ(SIO_WriteControlState(a), 1);
  EXPECT_EQ(SIO_WriteBuffer(a, (const uint8_t *)"ab\ncd", 5), 5);
  uint8_t buf[600];
  struct pollfd pf = {b->fd, POLLIN, 0};
  ASSERT_EQ(poll(&pf, 1, 10000), 1);  // the bytes have crossed
  EXPECT_EQ(SIO_ReadBuffer(b, buf, sizeof buf, 1), 3);
  EXPECT_EQ(SIO_ReadBuffer2(b, buf, 511), 2);
  EXPECT_EQ(SIO_ReadBuffer2(b, buf, 511), 0);  // quiet line: returns after the time-out
  SIO_Close(a);
  SIO_Close(b);
}

struct SerialRig {
  comm_mgr_st mgr;
  SerialRig() {
    portrig::Setup();
    commMgrInit(&mgr, nullptr);
  }
  ~SerialRig() {
    commMgrAllPortsCtl(&mgr, 2);
    commMgrFree(&mgr);
    g_comm_dev_folder = nullptr;
    portrig::Take();
  }
};

TEST(SerialPort, ActisenseFramesResyncAfterATruncatedFrame) {
  if (!nvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
  nvtest::TempDir dir;
  nvtest::Process pair({"socat", "PTY,link=" + dir.file("ttyUSB0") + ",raw,echo=0",
                        "PTY,link=" + dir.file("feed") + ",raw,echo=0"});
  ASSERT_TRUE(WaitPath(dir.file("ttyUSB0")) && WaitPath(dir.file("feed")));
  SerialRig rig;
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = COMM_PORT_SERIAL | COMM_PORT_IN | COMM_PORT_ACTISENSE;
  p->path = strdup(dir.file("ttyUSB0").c_str());
  p->speed = 115200;
  ASSERT_EQ(commMgrAddPort(&rig.mgr, p), 0);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, p->id), 0);
  ASSERT_TRUE(portrig::WaitState(p, COMM_STATE_RUNNING));
  std::string frames = std::string("\x10\x02\x93\x10\x10\x02\x01\x10\x03", 9) + "\x10\x02\x93\x05" +
                       std::string("\x10\x02\x94\x00\x10\x10\x10\x03", 8);
  ASSERT_TRUE(nvtest::WriteFile(dir.file("feed"), frames));
  std::vector<Input> got;
  ASSERT_TRUE(portrig::WaitInputs(&got, 2));
  EXPECT_EQ(got[0].data, std::string("\x93\x10\x02\x01", 4));
  EXPECT_EQ(got[1].data, std::string("\x94\x00\x10", 3));
  EXPECT_EQ(got[1].kind, 0x9u);
}

// A device that sends NMEA text only while its line is set to 38400 bit/s and noise otherwise.
const char *kHarness = R"PY(
import os, pty, sys, termios, time, fcntl
m, s = pty.openpty()
link = sys.argv[1]
fl = fcntl.fcntl(m, fcntl.F_GETFL); fcntl.fcntl(m, fcntl.F_SETFL, fl | os.O_NONBLOCK)
line = b"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
if len(sys.argv) > 2:
    # Talking at the pseudo-terminal's first speed before anyone sets one: those lines wait in
    # the line's input until the port opens.
    for i in range(int(sys.argv[2])):
        os.write(m, line)
os.symlink(os.ttyname(s), link)
os.close(s)
end = time.time() + 60
while time.time() < end:
    try:
        sp = termios.tcgetattr(m)[5]
    except Exception:
        sp = None
    try:
        os.write(m, line if sp == termios.B38400 else b"\x55\xaa\x00\xff" * 10)
    except OSError:
        pass
    try:
        os.read(m, 4096)
    except OSError:
        pass
    time.sleep(0.02)
)PY";

// Detection against a device that talks at 38,400 only; early: lines it sent before any speed
// was set, still waiting in the line's input when the port opens.
void DetectAgainstHarness(const char *early) {
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("harness.py"), kHarness));
  mkdir(dir.file("dev").c_str(), 0755);
  std::vector<std::string> args = {nvtest::Python(), dir.file("harness.py"), dir.file("dev/ttyUSB3")};
  if (*early) args.push_back(early);
  nvtest::Process dev(args);
  ASSERT_TRUE(WaitPath(dir.file("dev/ttyUSB3")));
  nvtest::WriteFile(dir.file("dev/tty7"), "");  // not a serial adapter name: never probed
  SerialRig rig;
  std::string folder = dir.file("dev");
  g_comm_dev_folder = (char *)folder.c_str();
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = COMM_PORT_SERIAL | COMM_PORT_IN | COMM_PORT_AUTODETECT;
  p->speed = 4800;
  p->detect_quiet_time = 1;
  p->detect_data_time = 1;
  ASSERT_EQ(commMgrAddPort(&rig.mgr, p), 0);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, p->id), 0);
  std::vector<Input> got;
  ASSERT_TRUE(portrig::WaitInputs(&got, 5, 30000));
  EXPECT_EQ(p->speed, 38400);
  EXPECT_STREQ(p->path, dir.file("dev/ttyUSB3").c_str());
  EXPECT_FALSE(p->flags & COMM_PORT_ACTISENSE);
  // Once the port runs at the found speed it passes on the device's sentences whole: nothing
  // from the tries before; at most the first is the tail of a sentence the start cut.
  const std::string line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
  int mixed = 0;
  std::string all;
  for (size_t i = 0; i < got.size(); i++) {
    const std::string &d = got[i].data;
    bool tail = i == 0 && d.size() <= line.size() && line.compare(line.size() - d.size(), d.size(), d) == 0;
    mixed += d != line && !tail;
    all += "[" + d + "]";
  }
  EXPECT_EQ(mixed, 0) << all;
}

TEST(SerialPort, DetectionFindsTheSpeedTheDeviceTalksAt) { DetectAgainstHarness(""); }

// Those lines belong to no probed speed: the first speed tried must not take them for its own.
TEST(SerialPort, DetectionIgnoresWhatCameBeforeTheSpeedWasSet) { DetectAgainstHarness("30"); }

}  // namespace
