// Soak: 10 MB of sentences pushed by socat at full speed through a TCP server port. Every
// sentence arrives once, whole, or is counted as dropped at the full event queue; memory stays
// bounded. Bounded in time by the size of the input.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <stdio.h>

#include <algorithm>

#include "portrig.h"
#include "support/testutil.h"

namespace {

// Resident memory in kB, from the second field of statm, which counts pages; with 4096-byte pages
// the factor is 4. An unreadable file gives 0.
long RssKb() {
  long pages = 0, rss = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    fclose(f);
  }
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(PortSoak, TenMegabytesThroughATcpServerPort) {
  if (!nvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
  portrig::Setup();
  evtQueueSetMaxEvents(oneQueue, 1000);  // as the processing loop bounds it
  nvtest::TempDir dir;
  std::string all;
  int n = 0;
  char line[128];
  while (all.size() < 10u * 1024 * 1024) {
    // Each line is 73 bytes with its CR LF, so the loop ends with n = 143641; the nine-digit
    // number identifies the sentence on arrival.
    snprintf(line, sizeof line, "$GPXTE,A,A,%09d,L,N,some padding for a sentence of usual length*00\r\n", n++);
    all += line;
  }
  ASSERT_TRUE(nvtest::WriteFile(dir.file("feed"), all));
  comm_mgr_st mgr;
  commMgrInit(&mgr, nullptr);
  comm_port_st *srv = (comm_port_st *)calloc(1, sizeof *srv);
  srv->flags = COMM_PORT_TCP | COMM_PORT_IN | COMM_PORT_ADDR;
  srv->addr = htonl(INADDR_LOOPBACK);
  srv->net_port = nvtest::FreePort();
  ASSERT_EQ(commMgrAddPort(&mgr, srv), 0);
  ASSERT_EQ(commMgrPortStart(&mgr, srv->id), 0);
  ASSERT_TRUE(portrig::WaitState(srv, COMM_STATE_RUNNING));
  // Taken after the 10 MB text is built, so that string does not count as growth.
  long rss0 = RssKb();
  nvtest::Process peer({"socat", "-u", "OPEN:" + dir.file("feed"), "TCP:127.0.0.1:" + std::to_string(srv->net_port)});
  std::vector<char> seen(n, 0);
  int got = 0, bad = 0, twice = 0;
  int idle = 0;
  long rss_max = rss0;
  // Gives up after 3000 empty polls in a row, at least three seconds; any event restarts the
  // count.
  while (idle < 3000) {
    emq_event_st *e = evtPop(oneQueue);
    if (!e) {
      // Damaged and repeated sentences are not in this sum, so a run with losses ends by the idle
      // limit instead.
      if (got + (int)__atomic_load_n(&srv->dropped_in, __ATOMIC_RELAXED) >= n) break;
      idle++;
      usleep(1000);
      continue;
    }
    idle = 0;
    if (e->kind & COMM_EVT_INPUT) {
      int i = -1;
      // The range check on i keeps seen[i] within its n entries.
      if (e->length == 73 && sscanf((const char *)e->data, "$GPXTE,A,A,%9d,", &i) == 1 && i >= 0 && i < n) {
        snprintf(line, sizeof line, "$GPXTE,A,A,%09d,L,N,some padding for a sentence of usual length*00\r\n", i);
        // Comparing with the rebuilt sentence also catches damage behind the number, which sscanf
        // does not look at.
        if (memcmp(line, e->data, 73) != 0) bad++;
        else if (seen[i]++) twice++;
        else got++;
      } else {
        bad++;
      }
      // Samples when got is a multiple of 65536: 0, 65536 and 131072.
      if ((got & 0xffff) == 0) rss_max = std::max(rss_max, RssKb());
    }
    evtReleaseFree(e);
  }
  int dropped = (int)__atomic_load_n(&srv->dropped_in, __ATOMIC_RELAXED);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(got + dropped, n) << got << " arrived, " << dropped << " dropped";
  EXPECT_LT(rss_max - rss0, 64 * 1024) << "memory grew by " << (rss_max - rss0) << " kB";
  EXPECT_EQ(commMgrPortStop(&mgr, srv->id), 0);
  commMgrFree(&mgr);
}

}  // namespace
