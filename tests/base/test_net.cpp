// Network set-up, address text, interface listing and the cached host-name resolver. Tests
// of names run in a private mount namespace whose hosts file the test writes, so that no
// lookup ever leaves the machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/http.h"
#include "base/net.h"
#include "support/testutil.h"

namespace {

// inet_addr returns network byte order, the form in which the tests compare addresses and
// netmasks. Pass only valid text: bad text gives 0xFFFFFFFF, which the resolver tests expect for a
// cancelled lookup.
uint32_t A(const char *dotted) { return inet_addr(dotted); }

TEST(NetAddr, TextToAddressAndBack) {
  struct Case {
    const char *text;
    int rc;
    const char *back;
  } cases[] = {
      {"192.168.1.20", 0, "192.168.1.20"},
      {"255.255.255.255", 0, "255.255.255.255"},
      {"0.0.0.0", 0, "0.0.0.0"},
      {"10.0.0.300", -17, nullptr},
      {"not an address", -17, nullptr},
  };
  for (auto &c : cases) {
    uint32_t a = 0x12345678;
    EXPECT_EQ(net_ip_str2addr(c.text, &a), c.rc) << c.text;
    if (c.rc == 0) {
      // Sixteen bytes hold the longest dotted text, 15 characters, and its terminator.
      char buf[16];
      EXPECT_STREQ(net_ip_addr2str(a, buf), c.back);
    } else {
      EXPECT_EQ(a, 0x12345678u) << "left alone";
    }
  }
  uint32_t a;
  EXPECT_EQ(net_ip_str2addr(nullptr, &a), -1);
  EXPECT_EQ(net_ip_str2addr("1.2.3.4", nullptr), -1);
  EXPECT_EQ(net_ip_addr2str(a, nullptr), nullptr);
}

TEST(NetLifecycle, InitAndCleanup) {
  // This holds only while no earlier test leaves the network initialised, so every test that calls
  // net_init must end with net_cleanup.
  EXPECT_EQ(net_cleanup(), -1);
  // Takes the numeric locale from the environment first, so that where this is not "C" the check
  // after net_init shows that net_init set it.
  setlocale(LC_NUMERIC, "");
  EXPECT_EQ(net_init(), 0);
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  struct sigaction sa;
  // With a null new action, sigaction only reads the current setting. Ignoring SIGPIPE makes a
  // write to a closed socket fail with an error and not end the process.
  sigaction(SIGPIPE, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  EXPECT_EQ(net_cleanup(), 0);
  EXPECT_EQ(net_cleanup(), -1);
  EXPECT_EQ(net_init(), 0);  // can start again
  EXPECT_EQ(net_host2ip("localhost", nullptr, nullptr), A("127.0.0.1"));
  EXPECT_EQ(net_cleanup(), 0);
}

TEST(NetResolve, DottedTextNeedsNoLookup) {
  net_init();
  // Trailing blanks, tabs and line ends are dropped before the text is read as an address. Text
  // with nothing left, like a null pointer, gives 0.
  for (const char *t : {"10.1.2.3", "10.1.2.3\n", "10.1.2.3 \t\r\n"}) EXPECT_EQ(net_host2ip(t, nullptr, nullptr), A("10.1.2.3"));
  EXPECT_EQ(net_host2ip(nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(net_host2ip("", nullptr, nullptr), 0u);
  EXPECT_EQ(net_host2ip(" \r\n", nullptr, nullptr), 0u);
  net_cleanup();
}

TEST(NetInterfaces, LoopbackIsListed) {
  // The caller owns the list that net_iflist hands out. net_iflist_free takes the address of the
  // pointer so that it can null it as well.
  net_if_st *list = nullptr;
  int n = 0;
  ASSERT_EQ(net_iflist(&list, &n), 0);
  bool lo = false;
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(list[i].flags & 1, 1u);
    // Loopback is recognised by its address, so the test does not depend on what the interface is
    // called.
    if (list[i].addr == A("127.0.0.1")) {
      lo = true;
      EXPECT_EQ(list[i].netmask, A("255.0.0.0"));
      EXPECT_LT(strlen(list[i].name), 32u);
    }
  }
  EXPECT_TRUE(lo);
  EXPECT_EQ(net_iflist_free(&list), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(net_iflist_free(nullptr), -1);
  EXPECT_EQ(net_iflist(nullptr, nullptr), -1);
}

int g_up_calls;
// Returns the running count, so a result of 1 from net_run_upcallback shows both that the hook ran
// and that its return value was passed on. After the hook is cleared the result is 0 and not 2.
int UpHook(mcom_conn_st *) { return ++g_up_calls; }

TEST(NetUpCallback, StoredAndRun) {
  EXPECT_EQ(net_run_upcallback(nullptr), 0);
  EXPECT_EQ(net_set_upcallback(UpHook), 0);
  EXPECT_EQ(net_run_upcallback(nullptr), 1);
  net_set_upcallback(nullptr);
  EXPECT_EQ(net_run_upcallback(nullptr), 0);
}

// Re-runs this program's NetIsolated tests in a private mount namespace with a hosts file
// that gives multi.test three addresses, name look-ups from files only, and a resolver
// address on loopback.
TEST(NetResolve, IsolatedNames) {
  if (getenv("NV_NET_ISOLATED")) GTEST_SKIP() << "already isolated";
  if (!nvtest::HaveProgram("unshare")) GTEST_SKIP() << "no unshare";
  nvtest::TempDir dir;
  ASSERT_TRUE(nvtest::WriteFile(dir.file("hosts"),
                                "127.0.0.1 localhost\n127.0.0.11 multi.test\n127.0.0.12 multi.test\n"
                                "127.0.0.13 multi.test\n127.0.0.1 loop.test\n"));
  ASSERT_TRUE(nvtest::WriteFile(dir.file("nsswitch.conf"), "hosts: files\n"));
  ASSERT_TRUE(nvtest::WriteFile(dir.file("resolv.conf"), "nameserver 127.0.0.1\n"));
  // Tries the namespace with a harmless command first, so that a machine or user without the right
  // to create one skips the test and does not fail it.
  if (nvtest::RunCommand("unshare -m --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here";
  char exe[4096];
  // readlink does not terminate its result, so one byte is kept free for the zero added below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  auto q = [](const std::string &s) { return nvtest::ShellQuote(s); };
  // Paths are quoted here for the inner shell, and the whole command is quoted again for the outer
  // one. The && chain stops before the tests if a mount fails, so they cannot run against the
  // machine's own hosts file. exec makes the exit status that of the test program.
  std::string inner = "mount --bind " + q(dir.file("hosts")) + " /etc/hosts && mount --bind " +
                      q(dir.file("nsswitch.conf")) + " /etc/nsswitch.conf && mount --bind " +
                      q(dir.file("resolv.conf")) + " /etc/resolv.conf && NV_NET_ISOLATED=1 exec " + q(exe) +
                      " --gtest_filter='NetIsolated.*'";
  std::string out;
  int rc = nvtest::RunCommand("unshare -m --propagation private sh -c " + q(inner) + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ]"), std::string::npos) << out;
  // Skipped tests still exit with status 0, so the output is searched as well.
  EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test body itself.
#define NEED_ISOLATION()                                                      \
  do {                                                                        \
    if (!getenv("NV_NET_ISOLATED")) GTEST_SKIP() << "run by IsolatedNames";   \
  } while (0)

TEST(NetIsolated, RoundRobinThroughResolverThread) {
  NEED_ISOLATION();
  net_init();
  // The call that has the name resolved already advances once.
  const char *expect[] = {"127.0.0.12", "127.0.0.13", "127.0.0.11", "127.0.0.12"};
  for (const char *e : expect) { EXPECT_EQ(net_host2ip("multi.test", nullptr, nullptr), A(e)) << e; }
  EXPECT_EQ(net_host2ip("MULTI.TEST\n", nullptr, nullptr), A("127.0.0.13"));  // case and line end
  net_cleanup();
}

TEST(NetIsolated, DirectWithoutInit) {
  NEED_ISOLATION();
  // Without net_init there is no rotation: each call gives the first address of the hosts file.
  for (int i = 0; i < 3; i++) { EXPECT_EQ(net_host2ip("multi.test", nullptr, nullptr), A("127.0.0.11")); }
  EXPECT_EQ(net_host2ip("nothing.test", nullptr, nullptr), 0u);
}

int g_cancel_calls;
int CancelNow(void *) {
  g_cancel_calls++;
  return 1;
}
int NeverCancel(void *) {
  g_cancel_calls++;
  return 0;
}

TEST(NetIsolated, FailuresAndCancel) {
  NEED_ISOLATION();
  net_init();
  EXPECT_EQ(net_host2ip("nothing.test", nullptr, nullptr), 0u);
  EXPECT_EQ(net_host2ip("nothing.test", NeverCancel, nullptr), 0u);  // looked up again
  // NeverCancel counts in the same variable, so the count is cleared before the exact check.
  g_cancel_calls = 0;
  // 0xFFFFFFFF tells a cancelled lookup from a failed one, which gives 0. The first nonzero answer
  // ends the wait, hence one call.
  EXPECT_EQ(net_host2ip("loop.test", CancelNow, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(g_cancel_calls, 1);
  // A dotted address never asks the callback.
  EXPECT_EQ(net_host2ip("10.9.8.7", CancelNow, nullptr), A("10.9.8.7"));
  EXPECT_EQ(g_cancel_calls, 1);
  // The cancelled lookup must not spoil the name for later callers.
  EXPECT_EQ(net_host2ip("loop.test", NeverCancel, nullptr), A("127.0.0.1"));
  net_cleanup();
}

TEST(NetIsolated, ManyThreadsResolveAtOnce) {
  NEED_ISOLATION();
  net_init();
  const int kThreads = 8;
  pthread_t t[kThreads];
  uint32_t got[kThreads];
  for (int i = 0; i < kThreads; i++)
    pthread_create(&t[i], nullptr, [](void *p) -> void * {
      *(uint32_t *)p = net_host2ip("loop.test", nullptr, nullptr);
      return nullptr;
    }, &got[i]);
  for (int i = 0; i < kThreads; i++) {
    // Each thread writes only its own slot, which may be read once that thread is joined.
    // net_cleanup runs after all joins, when no lookup is in progress.
    pthread_join(t[i], nullptr);
    EXPECT_EQ(got[i], A("127.0.0.1"));
  }
  net_cleanup();
}

TEST(NetIsolated, UnresolvedHostIsMinus40) {
  NEED_ISOLATION();
  net_init();
  mcom_proxy_st proxy;
  // With all flags clear no proxy is used, so the first -40 comes from the host in the URL.
  memset(&proxy, 0, sizeof proxy);
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = HTTP_REQ_MEMORY;
  req.url = "http://nothing.test/x";
  EXPECT_EQ(http_get_file(&req, &proxy, nullptr, nullptr), -40);
  // So is a proxy that does not resolve, and nothing is stored in the setting.
  proxy.flags = MCOM_PROXY_USE;
  snprintf(proxy.host, sizeof proxy.host, "noproxy.test");
  proxy.port = htons(3128);
  EXPECT_EQ(http_get_file(&req, &proxy, nullptr, nullptr), -40);
  EXPECT_EQ(proxy.state, 0u);
  http_req_free(&req);
  net_cleanup();
}

int CancelResolveOnce(int stage, int, int, void *user) {
  int *calls = (int *)user;
  // Only stage 1 reports are counted, because && stops at other stages. The first finds 0 and
  // returns 0, the second finds 1 and returns -99, and later ones return 0 again.
  return stage == 1 && (*calls)++ == 1 ? -99 : 0;  // the first report is not looked at
}

TEST(NetIsolated, CancelledProxyResolutionIsNotStored) {
  NEED_ISOLATION();
  net_init();
  mcom_proxy_st proxy;
  memset(&proxy, 0, sizeof proxy);
  proxy.flags = MCOM_PROXY_USE;
  // This name does resolve in the hosts file, so the -40 below comes from the cancel and not from
  // a failed lookup. The URL holds a dotted address, which leaves the proxy as the only name to
  // resolve.
  snprintf(proxy.host, sizeof proxy.host, "loop.test");
  proxy.port = htons(9);
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.flags = HTTP_REQ_MEMORY;
  req.url = "http://127.0.0.1:9/x";
  // A callback that cancels only while resolving: the request ends without connecting
  // anywhere, and the proxy setting keeps no address.
  int calls = 0;
  int rc = http_get_file(&req, &proxy, CancelResolveOnce, &calls);
  EXPECT_EQ(rc, -40);
  EXPECT_EQ(proxy.state, 0u);
  EXPECT_EQ(proxy.addr, 0u);
  http_req_free(&req);
  net_cleanup();
}

}  // namespace
