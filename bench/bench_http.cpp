// Benchmark: a 50 MiB HTTP body over loopback into a file, http_get_file against curl, both
// from the same local test server in one run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "base/http.h"
#include "base/net.h"
#include "ratio.h"

namespace {

const long kBody = 50L * 1024 * 1024;
std::string g_url;
std::string g_dest;

std::string BenchPath(const char *name) {
  const char *t = getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/nautiva-bench-" + std::to_string(getpid()) + "-" + name;
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0) port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool WaitForPort(int port) {
  for (int i = 0; i < 200; i++) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = connect(s, (sockaddr *)&a, sizeof a) == 0;
    close(s);
    if (ok) return true;
    usleep(50000);
  }
  return false;
}

void CheckSize(benchmark::State &state) {
  struct stat st;
  if (stat(g_dest.c_str(), &st) != 0 || st.st_size != kBody) state.SkipWithError("wrong body size");
}

void BM_HttpGetFile(benchmark::State &state) {
  mcom_proxy_st proxy;
  memset(&proxy, 0, sizeof proxy);
  for (auto _ : state) {
    http_req_st req;
    memset(&req, 0, sizeof req);
    req.url = g_url.c_str();
    req.path = g_dest.c_str();
    req.io_timeout_ms = 10000;
    if (http_get_file(&req, &proxy, nullptr, nullptr) != 0) state.SkipWithError("request failed");
    http_req_free(&req);
  }
  CheckSize(state);
  state.SetBytesProcessed(state.iterations() * kBody);
}

void BM_Curl(benchmark::State &state) {
  std::string cmd = "curl -s -o '" + g_dest + "' '" + g_url + "'";
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  CheckSize(state);
  state.SetBytesProcessed(state.iterations() * kBody);
}

BENCHMARK(BM_HttpGetFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  net_init();
  ussl_init();
  int port = FreePort();
  pid_t server = fork();
  if (server == 0) {
    setpgid(0, 0);
    std::string script = std::string(NV_SOURCE_DIR) + "/tests/tools/httpserver.py";
    execl("/usr/bin/python3", "python3", script.c_str(), std::to_string(port).c_str(), (char *)nullptr);
    _exit(127);
  }
  if (!WaitForPort(port)) {
    fprintf(stderr, "test server did not start\n");
    kill(server, SIGTERM);
    return 1;
  }
  g_url = "http://127.0.0.1:" + std::to_string(port) + "/bytes/" + std::to_string(kBody);
  g_dest = BenchPath("body.bin");
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  if (rep.ms.count("BM_HttpGetFile") && rep.ms.count("BM_Curl"))
    printf("50 MiB over loopback into a file: http_get_file %.1f ms, curl %.1f ms, ratio %.2fx (target within 1.5x)\n",
           rep.ms["BM_HttpGetFile"], rep.ms["BM_Curl"], rep.ms["BM_HttpGetFile"] / rep.ms["BM_Curl"]);
  unlink(g_dest.c_str());
  kill(-server, SIGTERM);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  benchmark::Shutdown();
  return 0;
}
