// Network port loops against socat peers on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <set>

#include "portrig.h"
#include "support/testutil.h"

using portrig::Input;

namespace {

struct NetRig {
  comm_mgr_st mgr;
  NetRig() {
    portrig::Setup();
    commMgrInit(&mgr, nullptr);
  }
  ~NetRig() {
    commMgrAllPortsCtl(&mgr, 2);
    commMgrFree(&mgr);
    portrig::Take();
  }
  comm_port_st *Add(int flags, int port) {
    comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
    p->flags = flags | COMM_PORT_ADDR;
    p->addr = htonl(INADDR_LOOPBACK);
    p->net_port = port;
    EXPECT_EQ(commMgrAddPort(&mgr, p), 0);
    return p;
  }
  // Queues the line on the port, waiting while its queue is full.
  void Write(comm_port_st *p, const std::string &line) {
    emq_event_st *e = portrig::TextEvent(line);
    while (commMgrPortWrite(&mgr, p->id, e) == -10) usleep(200);
    evtReleaseFree(e);
  }
};

std::string Sentence(int i) {
  char b[96];
  snprintf(b, sizeof b, "$GPXTE,A,A,%07d.%03d,L,N*00 padding to make the line longer than forty bytes\r\n", i, i % 1000);
  return b;
}

// Waits until the file holds want bytes (or stops growing for a long while).
bool WaitFileSize(const std::string &path, size_t want, int ms = 30000) {
  std::string s;
  for (int i = 0; i < ms / 10; i++) {
    if (nvtest::ReadFile(path, &s) && s.size() >= want) return true;
    usleep(10000);
  }
  return false;
}

TEST(NetPorts, TcpServerFansOutAndASlowClientStallsNoOne) {
  if (!nvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
  NetRig rig;
  nvtest::TempDir dir;
  int port = nvtest::FreePort();
  comm_port_st *srv = rig.Add(COMM_PORT_TCP | COMM_PORT_IN | COMM_PORT_OUTMUX, port);
  srv->maxq = 1000;
  evtQueueSetMaxEvents(srv->out_queue, 1000);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, srv->id), 0);
  ASSERT_TRUE(nvtest::WaitForPort(port));
  portrig::Take();
  std::string target = "TCP:127.0.0.1:" + std::to_string(port);
  std::vector<std::unique_ptr<nvtest::Process>> peers;
  for (int i = 0; i < 3; i++)
    peers.emplace_back(new nvtest::Process({"socat", "-b65536", target, "SYSTEM:echo hi; cat > " + dir.file("c" + std::to_string(i))}));
  // The slow one reads nothing for a few seconds.
  peers.emplace_back(new nvtest::Process({"socat", target, "SYSTEM:echo hi; sleep 4; cat > " + dir.file("slow")}));
  std::vector<Input> got;
  ASSERT_TRUE(portrig::WaitInputs(&got, 4));
  for (auto &g : got) EXPECT_EQ(g.data, "hi\n");
  const int n = 100000;  // about 8 MB: more than loopback buffers hold for the slow client
  std::string all;
  for (int i = 0; i < n; i++) {
    std::string s = Sentence(i);
    all += s;
    rig.Write(srv, s);
  }
  for (int i = 0; i < 3; i++) {
    std::string f = dir.file("c" + std::to_string(i)), s;
    ASSERT_TRUE(WaitFileSize(f, all.size())) << f;
    ASSERT_TRUE(nvtest::ReadFile(f, &s));
    EXPECT_TRUE(s == all) << "client " << i << " got " << s.size() << " of " << all.size();
  }
  EXPECT_GT(__atomic_load_n(&srv->dropped, __ATOMIC_RELAXED), 0u);
  // Whatever reached the slow client is whole sentences in order.
  sleep(5);
  std::string slow;
  ASSERT_TRUE(nvtest::ReadFile(dir.file("slow"), &slow));
  ASSERT_GT(slow.size(), 0u);
  size_t at = 0;
  int next = 0;
  while (at < slow.size()) {
    size_t e = slow.find('\n', at);
    ASSERT_NE(e, std::string::npos) << "a cut sentence at " << at;
    std::string line = slow.substr(at, e + 1 - at);
    while (next < n && Sentence(next) != line) next++;
    ASSERT_LT(next, n) << "not a sent sentence: " << line;
    at = e + 1;
  }
}

TEST(NetPorts, TcpServerRefusesClientsBeyondItsCap) {
  if (!nvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
  NetRig rig;
  int port = nvtest::FreePort();
  comm_port_st *srv = rig.Add(COMM_PORT_TCP | COMM_PORT_IN, port);
  srv->max_clients = 2;
  ASSERT_EQ(commMgrPortStart(&rig.mgr, srv->id), 0);
  ASSERT_TRUE(nvtest::WaitForPort(port));
  portrig::Take();
  std::string target = "TCP:127.0.0.1:" + std::to_string(port);
  std::vector<std::unique_ptr<nvtest::Process>> peers;
  for (int i = 0; i < 4; i++) {
    peers.emplace_back(new nvtest::Process({"socat", target, "SYSTEM:sleep 0.5; echo hi" + std::to_string(i) + "; sleep 5"}));
  }
  std::vector<Input> got;
  EXPECT_FALSE(portrig::WaitInputs(&got, 3, 2500));
  EXPECT_EQ(got.size(), 2u);
}

TEST(NetPorts, TcpClientReadsAServerAndUdpBothWays) {
  if (!nvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
  NetRig rig;
  nvtest::TempDir dir;
  std::string text;
  for (int i = 0; i < 500; i++) text += Sentence(i);
  ASSERT_TRUE(nvtest::WriteFile(dir.file("feed"), text));
  int tport = nvtest::FreePort();
  nvtest::Process server({"socat", "-u", "OPEN:" + dir.file("feed"),
                          "TCP-LISTEN:" + std::to_string(tport) + ",bind=127.0.0.1,reuseaddr"});
  ASSERT_TRUE(nvtest::WaitForPort(tport));
  // WaitForPort's own probe took the first connection: listen again for ours.
  nvtest::Process server2({"socat", "-u", "OPEN:" + dir.file("feed"),
                           "TCP-LISTEN:" + std::to_string(tport) + ",bind=127.0.0.1,reuseaddr"});
  usleep(300000);
  comm_port_st *cl = rig.Add(COMM_PORT_TCPCLIENT | COMM_PORT_IN, tport);
  cl->retry_delay = 1;
  ASSERT_EQ(commMgrPortStart(&rig.mgr, cl->id), 0);
  std::vector<Input> got;
  ASSERT_TRUE(portrig::WaitInputs(&got, 500));
  std::string joined;
  for (auto &g : got) joined += g.data;
  EXPECT_TRUE(joined == text);
  EXPECT_EQ(commMgrPortStop(&rig.mgr, cl->id), 0);

  // UDP server: a datagram without a line end gets one; an empty one changes nothing.
  int uport = nvtest::FreePort();
  comm_port_st *us = rig.Add(COMM_PORT_UDP | COMM_PORT_IN, uport);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, us->id), 0);
  ASSERT_TRUE(portrig::WaitState(us, COMM_STATE_RUNNING));
  portrig::Take();
  std::string to = "UDP-SENDTO:127.0.0.1:" + std::to_string(uport);
  ASSERT_EQ(nvtest::RunCommand("printf '$GPHDT,1.0,T' | socat -u - " + to), 0);
  got.clear();
  ASSERT_TRUE(portrig::WaitInputs(&got, 1));
  EXPECT_EQ(got[0].data, "$GPHDT,1.0,T\n");

  // UDP client: each queued sentence is one datagram.
  int rport = nvtest::FreePort();
  nvtest::Process recv({"socat", "-u", "UDP-RECV:" + std::to_string(rport) + ",bind=127.0.0.1",
                        "OPEN:" + dir.file("udp") + ",creat,append"});
  usleep(300000);
  comm_port_st *uc = rig.Add(COMM_PORT_UDPCLIENT | COMM_PORT_OUTGEN, rport);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, uc->id), 0);
  ASSERT_TRUE(portrig::WaitState(uc, COMM_STATE_RUNNING));
  std::string sent;
  for (int i = 0; i < 20; i++) {
    sent += Sentence(i);
    rig.Write(uc, Sentence(i));
    usleep(2000);
  }
  ASSERT_TRUE(WaitFileSize(dir.file("udp"), sent.size(), 5000));
  std::string s;
  nvtest::ReadFile(dir.file("udp"), &s);
  EXPECT_EQ(s, sent);
}

TEST(NetPorts, TcpClientWithoutServerWaitsAndRetries) {
  NetRig rig;
  int port = nvtest::FreePort();
  comm_port_st *cl = rig.Add(COMM_PORT_TCPCLIENT | COMM_PORT_IN, port);
  cl->retry_delay = 1;
  ASSERT_EQ(commMgrPortStart(&rig.mgr, cl->id), 0);
  EXPECT_TRUE(portrig::WaitState(cl, COMM_STATE_WAITING, 5000));
  EXPECT_TRUE(portrig::WaitState(cl, COMM_STATE_CONNECTING, 5000) || portrig::WaitState(cl, COMM_STATE_WAITING, 10));
  EXPECT_EQ(commMgrPortStop(&rig.mgr, cl->id), 0);
  EXPECT_EQ(commMgrGetState(&rig.mgr, cl->id), COMM_STATE_OFF);

  // Without a gateway address it never connects anywhere: it waits in "Detecting".
  comm_port_st *gw = (comm_port_st *)calloc(1, sizeof *gw);
  gw->flags = COMM_PORT_TCPCLIENT | COMM_PORT_IN | COMM_PORT_AUTODETECT;
  ASSERT_EQ(commMgrAddPort(&rig.mgr, gw), 0);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, gw->id), 0);
  EXPECT_TRUE(portrig::WaitState(gw, COMM_STATE_DETECTING, 5000));
  EXPECT_EQ(commMgrPortStop(&rig.mgr, gw->id), 0);
}

}  // namespace
