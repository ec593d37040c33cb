// Benchmark: an aerial mosaic of 400 JPEG tiles from a loopback tile server (download, decode,
// paste, PNG file), against libcurl fetching the same 400 tiles into memory in the same process, in
// alternating rounds, each side's best round compared.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <math.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/net.h"
#include "base/tls.h"
#include "charts/mosaic.h"
#include "loopback.h"
#include "ratio.h"
#include "base/conf.h"

namespace {

using nvbench::FreePort;
using nvbench::WaitForPort;

const int kZoom = 12, kX0 = 1200, kY0 = 1500, kSide = 20;  // 20 x 20 tiles
std::string g_dir, g_images, g_template;
std::vector<std::string> g_urls;



double TileLon(double x) { return x / ldexp(1.0, kZoom) * 360.0 - 180.0; }
double TileLat(double y) { return atan(sinh(M_PI * (1 - 2 * y / ldexp(1.0, kZoom)))) * 180.0 / M_PI; }

std::string MosaicPath() {
  return g_images + "/gm_" + std::to_string(kZoom) + "_" + std::to_string(kX0) + "_" + std::to_string(kY0) + "_" +
         std::to_string(kX0 + kSide - 1) + "_" + std::to_string(kY0 + kSide - 1) + ".png";
}

void BM_Mosaic(benchmark::State &state) {
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.lat_limit = 85;
  conf.mosaic_max_tiles = kSide * kSide;
  conf.gm_tile_url = (char *)g_template.c_str();
  gt_envelope_st area = {TileLon(kX0 + 0.5), TileLat(kY0 + kSide - 0.5), TileLon(kX0 + kSide - 0.5), TileLat(kY0 + 0.5)};
  for (auto _ : state) {
    state.PauseTiming();
    unlink(MosaicPath().c_str());
    state.ResumeTiming();
    gmap_req_st req;
    memset(&req, 0, sizeof req);
    req.flags = GMAP_GM;
    req.zoom = kZoom;
    req.folder = g_images.c_str();
    int rc = GMapGetImage(&req, &area, &conf, nullptr, nullptr);
    if (rc != 0 || req.width != kSide * 256) state.SkipWithError("mosaic failed");
    GMapFreeImage(&req);
  }
}

size_t CurlWrite(char *data, size_t size, size_t n, void *user) {
  ((std::string *)user)->append(data, size * n);
  return size * n;
}

void BM_Curl(benchmark::State &state) {
  CURL *c = curl_easy_init();
  std::string body;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CurlWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    size_t total = 0;
    for (const std::string &u : g_urls) {
      body.clear();
      curl_easy_setopt(c, CURLOPT_URL, u.c_str());
      long code = 0;
      if (curl_easy_perform(c) != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
          code != 200) {
        state.SkipWithError("curl failed");
        break;
      }
      total += body.size();
    }
    benchmark::DoNotOptimize(total);
  }
  curl_easy_cleanup(c);
}

// Alternating rounds, ours then libcurl's, each side's best round counted: the tile server and the
// machine's load that come and go fall on both sides alike.
const int kRounds = 5;
void RegisterRounds() {
  for (int k = 0; k < kRounds; k++) {
    benchmark::RegisterBenchmark("BM_Mosaic", BM_Mosaic)->Unit(benchmark::kMillisecond)->MinTime(0.6)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Curl", BM_Curl)->Unit(benchmark::kMillisecond)->MinTime(0.6)->UseRealTime();
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RegisterRounds();
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  net_init();
  ussl_init();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const char *t = getenv("TMPDIR");
  g_dir = std::string(t && *t ? t : "/tmp") + "/nautiva-bench-mosaic-" + std::to_string(getpid());
  g_images = g_dir + "/images";
  std::string srv = g_dir + "/srv";
  misc_mkdir(nullptr, g_images.c_str(), 0755);
  misc_mkdir(nullptr, srv.c_str(), 0755);

  // 400 JPEG tiles of different colours, made by GDAL.
  std::string lines;
  for (int x = kX0; x < kX0 + kSide; x++)
    for (int y = kY0; y < kY0 + kSide; y++) {
      char line[160];
      snprintf(line, sizeof line, "/vt/lyrs=y&x=%d&y=%d&z=%d jpeg %d %d %d\n", x, y, kZoom, (x * 37) % 256,
               (y * 53) % 256, ((x + y) * 11) % 256);
      lines += line;
    }
  std::string list = g_dir + "/tiles.txt";
  FILE *f = fopen(list.c_str(), "w");
  if (!f || fputs(lines.c_str(), f) < 0 || fclose(f) != 0) return 1;
  std::string cmd = std::string("/usr/bin/python3 ") + NV_SOURCE_DIR + "/tests/tools/mktiles.py '" + srv + "' < '" + list + "'";
  if (system(cmd.c_str()) != 0) {
    fprintf(stderr, "tiles could not be made\n");
    return 1;
  }

  int port = FreePort();
  pid_t server = fork();
  if (server == 0) {
    setpgid(0, 0);
    std::string script = std::string(NV_SOURCE_DIR) + "/tests/tools/fileserver.py";
    execl("/usr/bin/python3", "python3", script.c_str(), srv.c_str(), std::to_string(port).c_str(), (char *)nullptr);
    _exit(127);
  }
  int rc = 0;
  if (!WaitForPort(port)) {
    fprintf(stderr, "tile server did not start\n");
    rc = 1;
  } else {
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    g_template = base + "/s%d/vt/lyrs=y&x=%d&y=%d&z=%d";
    // The same targets the mosaic asks for, column by column, servers 0 to 3.
    int server_no = 0;
    for (int x = kX0; x < kX0 + kSide; x++)
      for (int y = kY0; y < kY0 + kSide; y++) {
        g_urls.push_back(base + "/s" + std::to_string(server_no) + "/vt/lyrs=y&x=" + std::to_string(x) +
                         "&y=" + std::to_string(y) + "&z=" + std::to_string(kZoom));
        server_no = (server_no + 1) % 4;
      }
    BestReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    rep.ReportBest("mosaic of 400 tiles from loopback (ours: download, decode, paste, PNG file)", "BM_Mosaic",
                   "BM_Curl", "libcurl transfer", "within 1.5x");
  }
  kill(-server, SIGTERM);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::string rm = "rm -rf '" + g_dir + "'";
  if (system(rm.c_str()) != 0) rc = 1;
  curl_global_cleanup();
  benchmark::Shutdown();
  return rc;
}
