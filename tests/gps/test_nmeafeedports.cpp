// nv-nmeafeed reading through the port layer: an Actisense binary file and a live TCP or UDP port.
#include <gtest/gtest.h>

#include "support/testutil.h"

namespace {

std::string Tool() { return nvtest::BinaryPath("tools/nmeafeed/nv-nmeafeed"); }

// The checksum is the XOR of the characters between "$" and "*". Starting from unsigned bytes it
// stays below 256, so %02X gives two digits and t has room to spare.
std::string Sentence(const std::string &body) {
  unsigned cs = 0;
  for (unsigned char c : body) cs ^= c;
  char t[8];
  snprintf(t, sizeof t, "*%02X\r\n", cs);
  return "$" + body + t;
}

// Heading 1 rad (PGN 127250) from source 5, as an Actisense 0x93 frame with DLE stuffing.
std::string HeadingFrame() {
  // The length is passed because the literal holds zero bytes, at which a plain C string would
  // end. The 0x10 in the heading, 10 27 for 10000 steps of 0.0001 rad, is what brings the stuffing
  // below into play.
  std::string data("\x01\x10\x27\x00\x00\xFF\x7F\xFC", 8);
  std::string m("\x93\x00\x02\x12\xF1\x01\xFF\x05\x01\x02\x03\x04", 12);
  m += (char)data.size();
  m += data;
  // The length byte counts what follows it, without the checksum: m holds 12 + 1 + 8 = 21 bytes
  // here, so it becomes 19.
  m[1] = (char)(m.size() + 1 - 3);
  unsigned sum = 0;
  for (unsigned char c : m) sum += c;
  // Chosen so that the bytes of the frame, checksum included, add up to 0 modulo 256. The outer
  // mask turns 256 into 0 when the sum is already a multiple.
  m += (char)((256 - (sum & 0xff)) & 0xff);
  std::string out("\x10\x02", 2);
  for (char c : m) {
    out += c;
    // A 0x10 inside the frame is doubled, so it cannot be taken for the start or end mark; the
    // marks themselves are added outside the loop and stay single.
    if (c == 0x10) out += c;
  }
  return out + std::string("\x10\x03", 2);
}

TEST(NmeaFeedPorts, ActisenseFileAndLiveTcpPort) {
  ASSERT_TRUE(nvtest::FileExists(Tool()));
  nvtest::TempDir dir;
  // Noise, a truncated frame, then the frame twice.
  std::string bin = std::string("\x00\x10\x02\x93\x05", 5) + HeadingFrame() + HeadingFrame();
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.bin"), bin));
  std::string out;
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " --actisense " + nvtest::ShellQuote(dir.file("in.bin")), &out), 0);
  EXPECT_NE(out.find("{\"line\": 2, \"rc\": 0"), std::string::npos) << out;
  EXPECT_EQ(out.find("\"line\": 3"), std::string::npos) << out;
  EXPECT_NE(out.find("\"hdg\": 57.29577951308"), std::string::npos) << out;

  if (!nvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
  ASSERT_TRUE(nvtest::WriteFile(dir.file("in.nmea"), Sentence("HEHDT,123.5,T") + Sentence("HEHDT,124.5,T")));
  int port = nvtest::FreePort();
  // socat serves one client, sends the file and closes, and that end of stream lets RunCommand
  // return.
  nvtest::Process srv({"socat", "-u", "OPEN:" + dir.file("in.nmea"),
                       "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr"});
  ASSERT_TRUE(nvtest::WaitForListen(port));
  ASSERT_EQ(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " --port tcp://127.0.0.1:" + std::to_string(port), &out), 0);
  EXPECT_NE(out.find("\"hdg\": 124.5"), std::string::npos) << out;
  EXPECT_NE(out.find("\"line\": 2"), std::string::npos) << out;

  int uport = nvtest::FreePort();
  // Sent once the tool has bound its port (a datagram that comes before is lost).
  {
    nvtest::Process tool({Tool(), "--port", "udp://127.0.0.1:" + std::to_string(uport)}, dir.file("udp.out"));
    ASSERT_TRUE(nvtest::WaitForUdpBound(uport, 30000));
    // The cut at 17 drops only the LF: "$", 12 characters of body and "*" with two digits make 16,
    // then comes the CR. The single quotes keep the shell from expanding $HEHDT.
    ASSERT_EQ(nvtest::RunCommand("printf '" + Sentence("HEHDT,88.0,T").substr(0, 17) +
                                 "' | socat -u - UDP-SENDTO:127.0.0.1:" + std::to_string(uport)),
              0);
    // The tool has to end by itself; the loop looks every 10 ms and gives up after 6000 rounds,
    // about 60 s.
    for (int i = 0; i < 6000 && tool.running(); i++) usleep(10000);
    EXPECT_FALSE(tool.running());
  }
  ASSERT_TRUE(nvtest::ReadFile(dir.file("udp.out"), &out));
  EXPECT_NE(out.find("\"hdg\": 88"), std::string::npos) << out;
  EXPECT_NE(nvtest::RunCommand(nvtest::ShellQuote(Tool()) + " --port http://x:1 2>/dev/null"), 0);
}

}  // namespace
