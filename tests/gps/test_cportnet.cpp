// Network port loops against socat peers on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mxml.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <set>

#include "base/net.h"
#include "portrig.h"
#include "support/testutil.h"

using portrig::Input;

namespace {

// One manager for the length of a test. Tests declare it before their socat peers, so the peers
// end first and the ports are torn down after them.
struct NetRig {
  comm_mgr_st mgr;
  NetRig() {
    portrig::Setup();
    commMgrInit(&mgr, nullptr);
  }
  // A test may return early from a failed ASSERT with ports still started, so shutdown is done
  // here. The ports must be dealt with while the manager still exists, and the last Take leaves no
  // inputs behind for the next test.
  ~NetRig() {
    commMgrAllPortsCtl(&mgr, 2);
    commMgrFree(&mgr);
    portrig::Take();
  }
  // The port comes from calloc, so a field the test doesn't set is zero. The address is stored in
  // network byte order but net_port in host order. A caller that needs other settings changes them
  // on the returned pointer before commMgrPortStart. Failure is an EXPECT because ASSERT can't be
  // used in a function that returns a value.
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
    // The event is built once and offered again each time the port answers -10; any other result
    // ends the wait. The release at the end gives up this function's own hold on it.
    emq_event_st *e = portrig::TextEvent(line);
    while (commMgrPortWrite(&mgr, p->id, e) == -10) usleep(200);
    evtReleaseFree(e);
  }
};

// Each line is 80 bytes and carries its own number, so a lost, cut or moved line can be told from
// its neighbours: 1234 gives "0001234.234". The length stays fixed for numbers from 0 to 9999999,
// and b has room for it.
std::string Sentence(int i) {
  char b[96];
  snprintf(b, sizeof b, "$GPXTE,A,A,%07d.%03d,L,N*00 padding to make the line longer than forty bytes\r\n", i, i % 1000);
  return b;
}

// Waits until the file holds want bytes (or stops growing for a long while).
bool WaitFileSize(const std::string &path, size_t want, int ms = 30000) {
  // The limit is a count of rounds, each a full read of the file and a 10 ms sleep, so the default
  // of 30000 means 3000 rounds and the real time is somewhat longer.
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
  // Both limits are raised before the start. A thousand lines of 80 bytes are about 80 kB, far
  // below the 8 MB sent later, so a client that doesn't read must fall behind.
  srv->maxq = 1000;
  evtQueueSetMaxEvents(srv->out_queue, 1000);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, srv->id), 0);
  ASSERT_TRUE(nvtest::WaitForPort(port));
  // Empties the record after the port probe, so that the inputs counted below are the peers' own.
  portrig::Take();
  std::string target = "TCP:127.0.0.1:" + std::to_string(port);
  std::vector<std::unique_ptr<nvtest::Process>> peers;
  for (int i = 0; i < 3; i++)
    peers.emplace_back(new nvtest::Process({"socat", "-b65536", target, "SYSTEM:echo hi; cat > " + dir.file("c" + std::to_string(i))}));
  // The slow one reads nothing until the others have everything.
  std::string go = dir.file("go");
  peers.emplace_back(new nvtest::Process(
      {"socat", target, "SYSTEM:echo hi; while [ ! -e " + go + " ]; do sleep 0.05; done; cat > " + dir.file("slow")}));
  std::vector<Input> got;
  // A "hi" from each of the four peers shows that the server has taken them all. Writing earlier
  // could let a peer miss the first sentences, and the comparison with the whole text would fail.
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
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two 8 MB strings.
    EXPECT_TRUE(s == all) << "client " << i << " got " << s.size() << " of " << all.size();
  }
  // Shows that the slow client really lost sentences; without a drop the test would not have
  // exercised a stalled client at all.
  EXPECT_GT(__atomic_load_n(&srv->dropped, __ATOMIC_RELAXED), 0u);
  // Whatever reached the slow client, once it reads and has stopped getting more for half a
  // second, is whole sentences in order.
  ASSERT_TRUE(nvtest::WriteFile(go, ""));
  std::string slow;
  size_t last = 0;
  // An empty file never counts as quiet, so the half second starts only once data has arrived. The
  // whole wait ends after 3000 rounds, about 30 s.
  for (int quiet = 0, i = 0; quiet < 50 && i < 3000; i++) {
    usleep(10000);
    nvtest::ReadFile(dir.file("slow"), &slow);
    quiet = slow.size() > 0 && slow.size() == last ? quiet + 1 : 0;
    last = slow.size();
  }
  ASSERT_GT(slow.size(), 0u);
  size_t at = 0;
  // Only moves forward, which allows gaps but no step back. If the file holds sentences 0, 1 and
  // 5, next passes over 2 to 4 and stops at 5; a 3 after that would run next up to n and fail.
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
    // The last sleep keeps each accepted connection open past the 2.5 s wait below, so no place
    // becomes free for a refused peer while inputs are counted.
    peers.emplace_back(new nvtest::Process({"socat", target, "SYSTEM:sleep 0.5; echo hi" + std::to_string(i) + "; sleep 5"}));
  }
  std::vector<Input> got;
  // Asks for one input more than the cap allows, so the wait runs its full time and a third client
  // would be seen. The two inputs that did come are still in got.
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
  // Listening, seen without a connection of our own: the one connection it takes is the port's.
  ASSERT_TRUE(nvtest::WaitForListen(tport));
  comm_port_st *cl = rig.Add(COMM_PORT_TCPCLIENT | COMM_PORT_IN, tport);
  cl->retry_delay = 1;
  ASSERT_EQ(commMgrPortStart(&rig.mgr, cl->id), 0);
  std::vector<Input> got;
  // The stream must arrive as one input for each of the 500 lines, and joining them must give the
  // file back byte for byte, line ends included.
  ASSERT_TRUE(portrig::WaitInputs(&got, 500));
  std::string joined;
  for (auto &g : got) joined += g.data;
  EXPECT_TRUE(joined == text);
  // The listener takes a single connection and then ends, so the client is stopped here and does
  // not go on retrying during the UDP part.
  EXPECT_EQ(commMgrPortStop(&rig.mgr, cl->id), 0);

  // UDP server: a datagram without a line end gets one; an empty one changes nothing.
  int uport = nvtest::FreePort();
  comm_port_st *us = rig.Add(COMM_PORT_UDP | COMM_PORT_IN, uport);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, us->id), 0);
  // A datagram sent before the socket is bound is simply lost, so the port must be running before
  // anything is sent.
  ASSERT_TRUE(portrig::WaitState(us, COMM_STATE_RUNNING));
  portrig::Take();
  std::string to = "UDP-SENDTO:127.0.0.1:" + std::to_string(uport);
  // The single quotes keep the shell from expanding $GPHDT as a variable.
  ASSERT_EQ(nvtest::RunCommand("printf '$GPHDT,1.0,T' | socat -u - " + to), 0);
  got.clear();
  ASSERT_TRUE(portrig::WaitInputs(&got, 1));
  EXPECT_EQ(got[0].data, "$GPHDT,1.0,T\n");

  // UDP client: each queued sentence is one datagram.
  int rport = nvtest::FreePort();
  nvtest::Process recv({"socat", "-u", "UDP-RECV:" + std::to_string(rport) + ",bind=127.0.0.1",
                        "OPEN:" + dir.file("udp") + ",creat,append"});
  ASSERT_TRUE(nvtest::WaitForUdpBound(rport));
  comm_port_st *uc = rig.Add(COMM_PORT_UDPCLIENT | COMM_PORT_OUTGEN, rport);
  ASSERT_EQ(commMgrPortStart(&rig.mgr, uc->id), 0);
  ASSERT_TRUE(portrig::WaitState(uc, COMM_STATE_RUNNING));
  std::string sent;
  for (int i = 0; i < 20; i++) {
    sent += Sentence(i);
    rig.Write(uc, Sentence(i));
    // UDP may drop datagrams when the receiver lags. Waiting for each one to reach the file keeps
    // that from failing the test, and names the first one missing.
    ASSERT_TRUE(WaitFileSize(dir.file("udp"), sent.size(), 10000)) << "datagram " << i;  // one at a time
  }
  ASSERT_TRUE(WaitFileSize(dir.file("udp"), sent.size(), 5000));
  std::string s;
  nvtest::ReadFile(dir.file("udp"), &s);
  EXPECT_EQ(s, sent);
}

TEST(NetPorts, TcpClientWithoutServerWaitsAndRetries) {
  NetRig rig;
  int port = nvtest::FreePort();
  // Nothing listens on this port, so each connection attempt is refused.
  comm_port_st *cl = rig.Add(COMM_PORT_TCPCLIENT | COMM_PORT_IN, port);
  cl->retry_delay = 1;
  ASSERT_EQ(commMgrPortStart(&rig.mgr, cl->id), 0);
  EXPECT_TRUE(portrig::WaitState(cl, COMM_STATE_WAITING, 5000));
  // An attempt on loopback can fail too fast for the polling to catch CONNECTING, so still being
  // in WAITING is accepted as well.
  EXPECT_TRUE(portrig::WaitState(cl, COMM_STATE_CONNECTING, 5000) || portrig::WaitState(cl, COMM_STATE_WAITING, 10));
  EXPECT_EQ(commMgrPortStop(&rig.mgr, cl->id), 0);
  EXPECT_EQ(commMgrGetState(&rig.mgr, cl->id), COMM_STATE_OFF);
}

// A server that accepts and closes at once is called again only after the retry delay: a loopback
// listener notes the time of every connection.
TEST(NetPorts, TcpClientWaitsTheRetryDelayAfterEveryClosedConnection) {
  NetRig rig;
  int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(ls, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in sa is zero, so the kernel picks a free one, and getsockname reads it back for the
  // client.
  ASSERT_EQ(bind(ls, (struct sockaddr *)&sa, sizeof sa), 0);
  ASSERT_EQ(listen(ls, 64), 0);
  socklen_t sl = sizeof sa;
  ASSERT_EQ(getsockname(ls, (struct sockaddr *)&sa, &sl), 0);
  std::atomic<bool> done{false};
  std::mutex m;
  std::vector<double> at;  // seconds on the monotonic clock, one per connection
  std::thread server([&] {
    while (!done.load()) {
      struct pollfd pf = {ls, POLLIN, 0};
      // The 100 ms timeout lets the thread notice done even when no connection comes.
      if (poll(&pf, 1, 100) <= 0) continue;
      int c = accept(ls, nullptr, nullptr);
      if (c < 0) continue;
      struct timespec ts;
      // The time is taken before the close that starts the client's delay, so the whole delay lies
      // between two noted times.
      clock_gettime(CLOCK_MONOTONIC, &ts);
      close(c);
      std::lock_guard<std::mutex> g(m);
      at.push_back(ts.tv_sec + ts.tv_nsec * 1e-9);
    }
  });
  comm_port_st *cl = rig.Add(COMM_PORT_TCPCLIENT | COMM_PORT_IN, ntohs(sa.sin_port));
  cl->retry_delay = 1;
  ASSERT_EQ(commMgrPortStart(&rig.mgr, cl->id), 0);
  size_t n = 0;
  for (int i = 0; i < 6000 && n < 3; i++) {  // up to 60 s on a loaded machine
    usleep(10000);
    std::lock_guard<std::mutex> g(m);
    n = at.size();
  }
  EXPECT_EQ(commMgrPortStop(&rig.mgr, cl->id), 0);
  done = true;
  // The thread polls ls and appends to at, so it must be joined before ls is closed and before at
  // is read without the lock.
  server.join();
  close(ls);
  ASSERT_GE(at.size(), 3u);
  // A load only makes the gaps longer; without the delay they are microseconds.
  int quick = 0;
  // Each gap under 0.9 s counts, a little less than the 1 s delay. Times of 5.00, 6.01 and 6.02
  // have gaps of 1.01 and 0.01, so quick would be 1.
  for (size_t i = 1; i < at.size(); i++) quick += at[i] - at[i - 1] < 0.9;
  EXPECT_EQ(quick, 0) << "of " << at.size() << " connections";
}

}  // namespace

// The gateway locator runs only inside a network namespace made here: loopback plus a veth pair,
// nothing that reaches a real network.
namespace {

const char *kNetnsEnv = "NV_LOCATOR_NETNS";

uint32_t Ip(const char *s) { return inet_addr(s); }

// Bound to a subnet's broadcast address, the socket receives only datagrams sent to that address;
// bound to a host address, it sends from that address. Port 0 lets the kernel choose. Returns -1
// when the bind fails.
int BoundUdp(const char *addr, int port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  struct sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = Ip(addr);
  if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The kernel completes connections into the backlog, so a poll shows that a client has connected
// even before any accept.
int Listener(const char *addr, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = Ip(addr);
  if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(s, 4) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// A gateway stand-in: counts the queries per broadcast address and, when answering, first sends
// answers that must be ignored (outside the queried subnets, wrong length, wrong marker) and then
// the real one from 10.77.0.2.
struct FakeGateway {
  // The order of these addresses is also the order of qs, count and the want arrays in the tests.
  const char *bcasts[3] = {"10.77.0.255", "10.78.0.255", "10.66.0.255"};
  int qs[3];
  std::atomic<int> count[3]{};
  std::atomic<bool> stop{false};
  bool answer;
  std::thread th;
  explicit FakeGateway(bool answer_) : answer(answer_) {
    for (int i = 0; i < 3; i++) qs[i] = BoundUdp(bcasts[i], COMM_LOCATOR_PORT);
    // Started last, once the sockets exist, because Run uses them at once.
    th = std::thread([this] { Run(); });
  }
  ~FakeGateway() {
    stop = true;
    // The sockets are closed only after the thread that polls them has ended, which takes about
    // one poll timeout.
    th.join();
    for (int q : qs) close(q);
  }
  // A constructor can't report a failed bind, so tests ask here before they rely on the counts.
  bool Ready() const { return qs[0] >= 0 && qs[1] >= 0 && qs[2] >= 0; }
  // A new socket for each answer gives it the wanted source address. len must not exceed the 40
  // bytes of b.
  static void Reply(const char *from, const struct sockaddr_in &to, int len, uint8_t marker) {
    int s = BoundUdp(from, 0);
    if (s < 0) return;
    uint8_t b[40] = {};
    b[3] = marker;
    sendto(s, b, len, 0, (const struct sockaddr *)&to, sizeof to);
    close(s);
  }
  void Run() {
    while (!stop) {
      struct pollfd pf[3];
      for (int i = 0; i < 3; i++) pf[i] = {qs[i], POLLIN, 0};
      if (poll(pf, 3, 50) <= 0) continue;
      for (int i = 0; i < 3; i++) {
        if (!(pf[i].revents & POLLIN)) continue;
        uint8_t b[64];
        struct sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(qs[i], b, sizeof b, 0, (struct sockaddr *)&from, &fl);
        // A query is exactly four bytes, 00 00 00 F6. The larger buffer makes a longer datagram
        // show its real length and be passed over.
        if (n != 4 || b[0] || b[1] || b[2] || b[3] != 0xF6) continue;
        count[i]++;
        if (!answer) continue;
        // Each wrong answer differs from the right one in a single respect: the source address in
        // two, a length of 29 or 31 for 30, then the marker. The pause gives the client time to
        // act on a wrong one before the right one arrives.
        Reply("127.0.0.1", from, 30, 0xF7);
        Reply("10.66.0.1", from, 30, 0xF7);
        Reply("10.77.0.2", from, 29, 0xF7);
        Reply("10.77.0.2", from, 31, 0xF7);
        Reply("10.77.0.2", from, 30, 0xF6);
        usleep(20000);
        Reply("10.77.0.2", from, 30, 0xF7);
      }
    }
  }
};

// Refuses to run outside the namespace or where an interface shows that this test did not make.
bool OnlyOurInterfaces(std::string *why) {
  if (!getenv(kNetnsEnv)) {
    *why = "runs only inside the namespace that NetPorts.LocatorInItsOwnNetworkNamespace makes";
    return false;
  }
  std::set<std::string> ours = {"lo", "v0", "v1"};
  struct if_nameindex *ni = if_nameindex();
  if (!ni) {
    *why = "cannot list interfaces";
    return false;
  }
  bool ok = true;
  // The list ends at an entry with index 0. The loop does not return early, because the list must
  // be freed afterwards.
  for (struct if_nameindex *i = ni; i->if_index; i++)
    if (!ours.count(i->if_name)) {
      *why = std::string("refusing to run: interface ") + i->if_name + " was not made by this test";
      ok = false;
    }
  if_freenameindex(ni);
  return ok;
}

// Unlike NetRig::Add, this sets neither an address nor COMM_PORT_ADDR, so the port has to find its
// gateway. An empty iface names no interface. The short times keep the tests quick.
comm_port_st *LocatorClient(NetRig &rig, const char *iface) {
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = COMM_PORT_TCPCLIENT | COMM_PORT_IN | COMM_PORT_AUTODETECT;
  p->net_port = COMM_DEFAULT_NET_PORT;
  p->detect_quiet_time = 1;
  p->detect_pause = 1;
  p->retry_delay = 1;
  p->connect_timeout = 2;
  snprintf(p->iface, sizeof p->iface, "%s", iface);
  EXPECT_EQ(commMgrAddPort(&rig.mgr, p), 0);
  return p;
}

TEST(NetPortsInNamespace, DISABLED_LocatorTakesOnlyAnAnswerFromAQueriedSubnet) {
  std::string why;
  if (!OnlyOurInterfaces(&why)) GTEST_SKIP() << why;
  FakeGateway gw(true);
  ASSERT_TRUE(gw.Ready());
  // All three listen on the same port number, so the address alone tells which answer the client
  // followed.
  int good = Listener("10.77.0.2", COMM_LOCATED_NET_PORT);
  int bad = Listener("127.0.0.1", COMM_LOCATED_NET_PORT);
  int bad2 = Listener("10.66.0.1", COMM_LOCATED_NET_PORT);
  ASSERT_GE(good, 0);
  ASSERT_GE(bad, 0);
  ASSERT_GE(bad2, 0);

  NetRig rig;
  comm_port_st *cl = LocatorClient(rig, "");
  ASSERT_EQ(commMgrPortStart(&rig.mgr, cl->id), 0);

  struct pollfd pf = {good, POLLIN, 0};
  ASSERT_EQ(poll(&pf, 1, 10000), 1) << "no connection to the located gateway";
  int cs = accept(good, nullptr, nullptr);
  ASSERT_GE(cs, 0);
  const std::string line = "$GPGLL,5057.970,N,00146.110,E,142451,A*27\r\n";
  ASSERT_EQ(send(cs, line.data(), line.size(), MSG_NOSIGNAL), (ssize_t)line.size());
  std::vector<Input> got;
  ASSERT_TRUE(portrig::WaitInputs(&got, 1));
  EXPECT_EQ(got[0].data, line);
  EXPECT_EQ(got[0].source, cl->id);
  EXPECT_EQ(commPortStateGet(cl), COMM_STATE_RUNNING);
  // The acquire load comes first, so the read of found_port can't be moved ahead of it.
  EXPECT_EQ(__atomic_load_n(&cl->found_addr, __ATOMIC_ACQUIRE), Ip("10.77.0.2"));
  EXPECT_EQ(__atomic_load_n(&cl->found_port, __ATOMIC_RELAXED), COMM_LOCATED_NET_PORT);

  // Queries went to the two broadcast-capable interfaces, never to loopback's address. Both were
  // sent before the answer was taken, but the gateway may read the second one after the connection.
  for (int i = 0; i < 100 && (gw.count[0].load() < 1 || gw.count[1].load() < 1); i++) usleep(50000);
  EXPECT_GE(gw.count[0].load(), 1);
  EXPECT_GE(gw.count[1].load(), 1);
  EXPECT_EQ(gw.count[2].load(), 0);
  // A timeout of zero is enough, since the client is already connected to the right address and an
  // earlier wrong connection would be waiting in a backlog.
  struct pollfd pb[2] = {{bad, POLLIN, 0}, {bad2, POLLIN, 0}};
  EXPECT_EQ(poll(pb, 2, 0), 0) << "connected to an answer from outside the queried subnets";

  // The user's settings stay as they were: the located gateway is not saved.
  EXPECT_EQ(cl->addr, 0u);
  EXPECT_EQ(cl->net_port, COMM_DEFAULT_NET_PORT);
  EXPECT_FALSE(cl->flags & COMM_PORT_ADDR);
  mxml_node_t *xml = mxmlNewXML("1.0");
  mxml_node_t *e = mxmlNewElement(xml, "CPort");
  ASSERT_EQ(commPortSave(e, cl), 0);
  char *text = mxmlSaveAllocString(xml, MXML_NO_CALLBACK);
  // A failed save gives an empty string, which the search for the port attribute below then
  // reports.
  std::string saved = text ? text : "";
  free(text);
  mxmlDelete(xml);
  EXPECT_EQ(saved.find("10.77.0.2"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("10001"), std::string::npos) << saved;
  EXPECT_NE(saved.find("port=\"10183\""), std::string::npos) << saved;

  EXPECT_EQ(commMgrPortStop(&rig.mgr, cl->id), 0);
  close(cs);
  close(good);
  close(bad);
  close(bad2);
}

TEST(NetPortsInNamespace, DISABLED_LocatorQueriesOnlyTheChosenInterface) {
  std::string why;
  if (!OnlyOurInterfaces(&why)) GTEST_SKIP() << why;
  struct Case {
    const char *iface;
    int want[3];  // queries wanted at 10.77.0.255, 10.78.0.255, 10.66.0.255
  } cases[] = {
      // Unanswered, the query is sent again after the pause.
      {"v1", {0, 2, 0}},
      {"v0", {1, 0, 0}},
      // The user may choose loopback; its extra subnet then gets the query.
      {"lo", {0, 0, 1}},
      // An interface that is not there: no query at all, the locator keeps trying.
      {"nosuch", {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.iface);
    // Made anew for each case so that its counts start at zero, and before the rig so that it
    // outlives the port.
    FakeGateway gw(false);
    ASSERT_TRUE(gw.Ready());
    NetRig rig;
    comm_port_st *cl = LocatorClient(rig, c.iface);
    ASSERT_EQ(commMgrPortStart(&rig.mgr, cl->id), 0);
    EXPECT_TRUE(portrig::WaitState(cl, COMM_STATE_DETECTING, 5000));
    int expect_total = c.want[0] + c.want[1] + c.want[2];
    // Waits up to about 4 s for the wanted total. With nothing wanted, as for "nosuch", the loop
    // is skipped and only the fixed pause below remains.
    for (int i = 0; i < 800 && expect_total; i++) {
      if (gw.count[0] + gw.count[1] + gw.count[2] >= expect_total) break;
      usleep(5000);
    }
    usleep(200000);  // time for a stray query to show
    for (int k = 0; k < 3; k++) {
      // A wanted number is a minimum, because queries may go on repeating, while zero is exact.
      if (c.want[k])
        EXPECT_GE(gw.count[k].load(), c.want[k]) << gw.bcasts[k];
      else
        EXPECT_EQ(gw.count[k].load(), 0) << gw.bcasts[k];
    }
    EXPECT_EQ(commPortStateGet(cl), COMM_STATE_DETECTING);
    EXPECT_EQ(__atomic_load_n(&cl->found_addr, __ATOMIC_ACQUIRE), 0u);
    EXPECT_EQ(commMgrPortStop(&rig.mgr, cl->id), 0);
    EXPECT_EQ(commMgrGetState(&rig.mgr, cl->id), COMM_STATE_OFF);
  }
}

TEST(NetPorts, LocatorInItsOwnNetworkNamespace) {
  // The inner run has the variable set, so this test can't start itself again.
  if (getenv(kNetnsEnv)) GTEST_SKIP() << "already inside the namespace";
  if (!nvtest::HaveProgram("unshare") || !nvtest::HaveProgram("ip")) GTEST_SKIP() << "unshare or ip missing";
  if (nvtest::RunCommand("unshare -rn true 2>/dev/null") != 0) GTEST_SKIP() << "no user network namespaces here";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink adds no terminator; the size passed to it leaves room for this one.
  self[n] = 0;
  std::string script =
      "set -e; ip link set lo up; ip addr add 10.66.0.1/24 brd + dev lo;"
      " ip link add v0 type veth peer name v1 2>/dev/null || exit 77;"
      " ip addr add 10.77.0.1/24 brd + dev v0; ip addr add 10.77.0.2/24 brd + dev v0;"
      " ip addr add 10.78.0.1/24 brd + dev v1; ip link set v0 up; ip link set v1 up;"
      " NV_LOCATOR_NETNS=1 exec " + nvtest::ShellQuote(self) +
      " --gtest_also_run_disabled_tests --gtest_filter='NetPortsInNamespace.*'";
  std::string out;
  // Quoted a second time because the whole script, with the quoted program path in it, is one
  // argument to sh -c.
  int rc = nvtest::RunCommand("unshare -rn sh -c " + nvtest::ShellQuote(script) + " 2>&1", &out);
  if (rc == 77) GTEST_SKIP() << "no veth pairs in a user namespace here";
  // Skipped tests still end with status 0, so the output is searched for them.
  if (out.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << out;
  EXPECT_EQ(rc, 0) << out;
  // A filter that matches nothing also succeeds, so the count is checked. It must change when a
  // test is added to or removed from NetPortsInNamespace.
  EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
}

}  // namespace
