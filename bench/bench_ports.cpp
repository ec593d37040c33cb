// Drain time of 10 MB of sentences sent by socat through our TCP server port into the processing
// loop's event queue, side by side with socat copying the same bytes over TCP to /dev/null. Both
// sides start one socat sender inside the timing; the peer's listener is started before it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/loopback.h"
#include "bench/ratio.h"
#include "gps/cport.h"

// Times how long a 10 MB file of sentences takes to travel from a socat sender over loopback TCP,
// once into a port of the communication manager, whose events are popped from oneQueue, and once
// into a second socat that discards the bytes. main sets up the event system and the queue and
// writes the file before any benchmark runs, counting its sentences in g_lines. The port benchmark
// uses that count as its finishing line, while the socat one waits for both processes to exit.
extern char **environ;

namespace {

using nvbench::FreePort;
using nvbench::WaitForPort;

std::string g_file;
int g_lines = 0;

// argv borrows the characters of args, which stay valid through the posix_spawnp call. The child's
// stderr goes to /dev/null, and -1 comes back if it could not be started. The caller reaps the
// process with waitpid.
pid_t Spawn(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back((char *)a.c_str());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}


void BM_OursTcpPort(benchmark::State &state) {
  comm_mgr_st mgr;
  commMgrInit(&mgr, nullptr);
  comm_port_st *p = (comm_port_st *)calloc(1, sizeof *p);
  p->flags = COMM_PORT_TCP | COMM_PORT_IN | COMM_PORT_ADDR;
  p->addr = htonl(INADDR_LOOPBACK);
  p->net_port = FreePort();
  commMgrAddPort(&mgr, p);
  commMgrPortStart(&mgr, p->id);
  while (commPortStateGet(p) != COMM_STATE_RUNNING) usleep(1000);
  std::string to = "TCP:127.0.0.1:" + std::to_string(p->net_port);
  for (auto _ : state) {
    // The loop below ends when popped input events plus dropped_in reach g_lines, so a count left
    // from the previous iteration would end this one early.
    __atomic_store_n(&p->dropped_in, 0, __ATOMIC_RELAXED);
    pid_t pid = Spawn({"socat", "-u", "OPEN:" + g_file, to});
    int got = 0;
    while (got + (int)__atomic_load_n(&p->dropped_in, __ATOMIC_RELAXED) < g_lines) {
      emq_event_st *e = evtPop(oneQueue);
      if (!e) {
        // The wait is limited to 10 ms so that the loop condition, which also reads dropped_in, is
        // checked again even if no event arrives.
        thr_event_timedwait_ms(&oneQueue->event, 10);
        continue;
      }
      if (e->kind & COMM_EVT_INPUT) got++;
      evtReleaseFree(e);
    }
    waitpid(pid, nullptr, 0);
    state.counters["dropped"] = (double)__atomic_load_n(&p->dropped_in, __ATOMIC_RELAXED);
  }
  commMgrPortStop(&mgr, p->id);
  commMgrFree(&mgr);
}

void BM_PeerSocatDevNull(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    int port = FreePort();
    pid_t lst = Spawn({"socat", "-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "OPEN:/dev/null"});
    // Wait for the listener without connecting to it (a probe would be its one connection).
    for (int i = 0; i < 2000; i++) {
      // With -H there is no header line, so any output means a socket is listening on this port.
      FILE *f = popen(("ss -Hltn sport = :" + std::to_string(port)).c_str(), "r");
      char b[256];
      bool up = f && fgets(b, sizeof b, f);
      if (f) pclose(f);
      if (up) break;
      usleep(1000);
    }
    state.ResumeTiming();
    pid_t snd = Spawn({"socat", "-u", "OPEN:" + g_file, "TCP:127.0.0.1:" + std::to_string(port)});
    waitpid(snd, nullptr, 0);
    // The listener takes one connection and exits when it ends, so waiting for it as well counts
    // the time until the last byte has been copied.
    waitpid(lst, nullptr, 0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  evtInit();
  oneQueue = (emq_queue_st *)calloc(1, sizeof(emq_queue_st));
  evtQueueInit(oneQueue);
  evtQueueSetMaxEvents(oneQueue, 1000);
  char tmpl[] = "/tmp/nv-bench-ports-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  g_file = std::string(tmpl) + "/feed.nmea";
  FILE *f = fopen(g_file.c_str(), "wb");
  if (!f) return 1;
  long bytes = 0;
  while (bytes < 10L * 1024 * 1024) {
    // Each sentence is 73 bytes with its line end, so the loop stops after 143,641 of them, at the
    // first total not below 10,485,760.
    bytes += fprintf(f, "$GPXTE,A,A,%09d,L,N,some padding for a sentence of usual length*00\r\n", g_lines++);
  }
  fclose(f);
  benchmark::RegisterBenchmark("Ports/ours_tcp_port_10MB", BM_OursTcpPort)->Unit(benchmark::kMillisecond)->Iterations(5);
  benchmark::RegisterBenchmark("Ports/peer_socat_devnull_10MB", BM_PeerSocatDevNull)->Unit(benchmark::kMillisecond)->Iterations(5);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  rep.Report("10 MB through a TCP port", "Ports/ours_tcp_port_10MB", "Ports/peer_socat_devnull_10MB", "socat to /dev/null",
             "within 3x");
  unlink(g_file.c_str());
  rmdir(tmpl);
  return 0;
}
