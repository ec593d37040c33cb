// Benchmark: a 50 MiB HTTP body over loopback into a file, http_get_file against libcurl in the
// same process (a new connection per request on both sides), from the same local test server in
// one run; each side makes one untimed warm-up request first.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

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
#include "loopback.h"
#include "ratio.h"

namespace {

using nvbench::FreePort;
using nvbench::WaitForPort;

// 52428800 bytes. The number goes into the request URL and is also what CheckSize expects.
const long kBody = 50L * 1024 * 1024;
// Both strings are set in main before the benchmarks run, and both sides use them.
std::string g_url;
std::string g_dest;

std::string BenchPath(const char *name) {
  const char *t = getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/nautiva-bench-" + std::to_string(getpid()) + "-" + name;
}



// Looks at the file left by the last request, so a truncated transfer is not reported as a fast
// one.
void CheckSize(benchmark::State &state) {
  struct stat st;
  if (stat(g_dest.c_str(), &st) != 0 || st.st_size != kBody) state.SkipWithError("wrong body size");
}

// Makes one complete request and returns 0 on success. The zeroed structs leave every option but
// these three unset, and the request is freed whatever the outcome.
int GetFile() {
  mcom_proxy_st proxy;
  memset(&proxy, 0, sizeof proxy);
  http_req_st req;
  memset(&req, 0, sizeof req);
  req.url = g_url.c_str();
  req.path = g_dest.c_str();
  req.io_timeout_ms = 10000;
  int rc = http_get_file(&req, &proxy, nullptr, nullptr);
  http_req_free(&req);
  return rc;
}

void BM_HttpGetFile(benchmark::State &state) {
  if (GetFile() != 0) state.SkipWithError("warm-up request failed");
  for (auto _ : state)
    if (GetFile() != 0) state.SkipWithError("request failed");
  CheckSize(state);
  state.SetBytesProcessed(state.iterations() * kBody);
}

// libcurl compares the returned count with the bytes it offered, so a short write ends the
// transfer with an error.
size_t CurlWrite(char *data, size_t size, size_t n, void *file) { return fwrite(data, size, n, (FILE *)file); }

// One request through a new libcurl handle (so a new connection), the body written to the file.
bool CurlGetFile() {
  FILE *f = fopen(g_dest.c_str(), "wb");
  if (!f) return false;
  CURL *h = curl_easy_init();
  bool ok = h != nullptr;
  if (ok) {
    curl_easy_setopt(h, CURLOPT_URL, g_url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CurlWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
    // Ignores any proxy set in the environment, which would take the request off the loopback.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // Without this an HTTP error page would count as a successful download.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    ok = curl_easy_perform(h) == CURLE_OK;
    curl_easy_cleanup(h);
  }
  // fclose stands first so that it runs even after a failed transfer. It also reports errors in
  // writing the last buffered bytes.
  return fclose(f) == 0 && ok;
}

void BM_Libcurl(benchmark::State &state) {
  if (!CurlGetFile()) state.SkipWithError("warm-up request failed");
  for (auto _ : state)
    if (!CurlGetFile()) state.SkipWithError("request failed");
  CheckSize(state);
  state.SetBytesProcessed(state.iterations() * kBody);
}

// Wall time is what counts here: much of a request is spent waiting for the server process, which
// this process's CPU time leaves out.
BENCHMARK(BM_HttpGetFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Libcurl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  net_init();
  ussl_init();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Chosen before the fork so that parent and child both know the port.
  int port = FreePort();
  pid_t server = fork();
  if (server == 0) {
    // The server leads its own process group, so the kill at the end also reaches any processes it
    // starts.
    setpgid(0, 0);
    std::string script = std::string(NV_SOURCE_DIR) + "/tests/tools/httpserver.py";
    execl("/usr/bin/python3", "python3", script.c_str(), std::to_string(port).c_str(), (char *)nullptr);
    // Reached only if Python could not be started. _exit skips the exit handlers and buffered
    // output inherited from the parent.
    _exit(127);
  }
  // The benchmarks must not start until the server accepts connections.
  if (!WaitForPort(port)) {
    fprintf(stderr, "test server did not start\n");
    kill(server, SIGTERM);
    return 1;
  }
  g_url = "http://127.0.0.1:" + std::to_string(port) + "/bytes/" + std::to_string(kBody);
  g_dest = BenchPath("body.bin");
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\npeer: libcurl %s in this process\n", curl_version_info(CURLVERSION_NOW)->version);
  rep.Report("50 MiB over loopback into a file", "BM_HttpGetFile", "BM_Libcurl", "libcurl", "at most 1.5");
  unlink(g_dest.c_str());
  kill(-server, SIGTERM);
  // Addresses the server directly as well, in case it did not get its own group; waitpid then
  // collects it.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  curl_global_cleanup();
  benchmark::Shutdown();
  return 0;
}
