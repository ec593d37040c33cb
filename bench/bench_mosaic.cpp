// Benchmark: an aerial mosaic of 400 JPEG tiles from a loopback tile server (download, decode,
// paste, PNG file), against the same work done with libcurl, libjpeg and libpng in the same process
// (and, as the floor, libcurl's transfer alone), in alternating rounds, each side's best round compared.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <jpeglib.h>
#include <png.h>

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

// Times the building of a 20 x 20 tile picture through GMapGetImage, beside two libcurl loops over
// the same tiles. main makes the tiles with a script, forks a local file server, and fills the
// globals with the folders, the address template and the list of addresses before any benchmark
// runs. BM_Mosaic and BM_CurlJpegPng both end in a PNG file, while BM_Curl only fetches. The order
// of g_urls, column by column, is shared between main and BM_CurlJpegPng, which works out each
// tile's place in the picture from it. The server is stopped and the folder removed at the end.
const int kZoom = 12, kX0 = 1200, kY0 = 1500, kSide = 20;  // 20 x 20 tiles
std::string g_dir, g_images, g_template;
std::vector<std::string> g_urls;



// Longitude of a tile column's west edge; fractions lie inside the tile. At zoom 12 the world is
// 4096 columns wide, so 2048 gives 0 and 1200.5 gives about -74.49.
double TileLon(double x) { return x / ldexp(1.0, kZoom) * 360.0 - 180.0; }
// The inverse of the Web Mercator projection. Rows count from the north, so a larger y gives a
// smaller latitude: 2048 is the equator and 1500 about 43.3 north.
double TileLat(double y) { return atan(sinh(M_PI * (1 - 2 * y / ldexp(1.0, kZoom)))) * 180.0 / M_PI; }

// Gives gm_12_1200_1500_1219_1519.png: zoom, first column and row, last column and row, both ends
// included. It has to agree with the name the mosaic code writes, or BM_Mosaic would not remove
// the previous picture.
std::string MosaicPath() {
  return g_images + "/gm_" + std::to_string(kZoom) + "_" + std::to_string(kX0) + "_" + std::to_string(kY0) + "_" +
         std::to_string(kX0 + kSide - 1) + "_" + std::to_string(kY0 + kSide - 1) + ".png";
}

void BM_Mosaic(benchmark::State &state) {
  conf_st conf;
  memset(&conf, 0, sizeof conf);
  conf.lat_limit = 85;
  // Exactly the 400 tiles asked for, so enlarging kSide raises this limit with it.
  conf.mosaic_max_tiles = kSide * kSide;
  // Borrows the string's buffer, so g_template must not change while conf is in use.
  conf.gm_tile_url = (char *)g_template.c_str();
  // West, south, east, north. The corners sit in the middle of the outer tiles, 1200.5 to 1219.5
  // and 1500.5 to 1519.5, so rounding at a tile edge cannot bring in a 21st column or row.
  gt_envelope_st area = {TileLon(kX0 + 0.5), TileLat(kY0 + kSide - 0.5), TileLon(kX0 + kSide - 0.5), TileLat(kY0 + 0.5)};
  for (auto _ : state) {
    state.PauseTiming();
    // Removes the last pass's picture off the clock, so that a finished file is not there to be
    // found.
    unlink(MosaicPath().c_str());
    state.ResumeTiming();
    gmap_req_st req;
    memset(&req, 0, sizeof req);
    req.flags = GMAP_GM;
    req.zoom = kZoom;
    req.folder = g_images.c_str();
    int rc = GMapGetImage(&req, &area, &conf, nullptr, nullptr);
    // The width must be 20 x 256 = 5120 pixels; anything else means another set of tiles was
    // pasted.
    if (rc != 0 || req.width != kSide * 256) state.SkipWithError("mosaic failed");
    GMapFreeImage(&req);
  }
}

// libcurl may deliver one body in several pieces, hence the append. Returning any number other
// than the bytes received would make it abort the transfer.
size_t CurlWrite(char *data, size_t size, size_t n, void *user) {
  ((std::string *)user)->append(data, size * n);
  return size * n;
}

void BM_Curl(benchmark::State &state) {
  // One handle serves all the requests, which lets libcurl keep its connections open from tile to
  // tile.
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
      // The status is checked apart, because without CURLOPT_FAILONERROR an error page still
      // counts as a successful transfer.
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

// The like-work peer: each tile fetched by libcurl, decoded by libjpeg into its place in one RGB
// picture, the picture written by libpng at zlib's fastest level and filter (as ours).
bool DecodeInto(const std::string &body, std::vector<uint8_t> *canvas, int width, int x0, int y0) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, (const unsigned char *)body.data(), (unsigned long)body.size());
  bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
  if (ok) {
    // Has to stand between reading the header, which sets the default colour space, and starting
    // the decompression, which fixes it.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    // Checked before any row is written: a larger tile would spill over its 256 x 256 place in the
    // canvas.
    ok = d.output_width == 256 && d.output_height == 256 && d.output_components == 3;
    while (ok && d.output_scanline < d.output_height) {
      JSAMPROW row = canvas->data() + ((size_t)(y0 + (int)d.output_scanline) * width + x0) * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    // Finishing is allowed only once all lines are read; after a refused size, destroying the
    // object does the clean-up.
    if (ok) jpeg_finish_decompress(&d);
  }
  jpeg_destroy_decompress(&d);
  return ok;
}

bool WritePng(const std::string &path, const std::vector<uint8_t> &canvas, int width, int height) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns non-zero, makes ok
  // false and leads on to the clean-up. The tests of p and info come first because the jump buffer
  // lives in p.
  bool ok = p && info && !setjmp(png_jmpbuf(p));
  if (ok) {
    png_init_io(p, f);
    png_set_compression_level(p, 1);
    png_set_filter(p, 0, PNG_FILTER_SUB);  // the filter ours uses
    png_set_IHDR(p, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (int y = 0; y < height; y++) png_write_row(p, canvas.data() + (size_t)y * width * 3);
    png_write_end(p, nullptr);
  }
  png_destroy_write_struct(&p, &info);
  // fclose stands first so that the file is closed even when ok is false, and its own failure to
  // write out the rest counts as well.
  return fclose(f) == 0 && ok;
}

void BM_CurlJpegPng(benchmark::State &state) {
  CURL *c = curl_easy_init();
  std::string body;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CurlWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  const int width = kSide * 256;
  const std::string path = g_images + "/peer.png";
  for (auto _ : state) {
    // About 79 MB, allocated and zeroed anew in each pass, within the timing.
    std::vector<uint8_t> canvas((size_t)width * width * 3);
    // Runs along g_urls in step with x and y: tile 21 is x = 1, y = 1 and is pasted at pixel 256,
    // 256.
    size_t k = 0;
    for (int x = 0; x < kSide; x++)
      for (int y = 0; y < kSide; y++, k++) {
        body.clear();
        curl_easy_setopt(c, CURLOPT_URL, g_urls[k].c_str());
        long code = 0;
        if (curl_easy_perform(c) != CURLE_OK || curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK ||
            code != 200 || !DecodeInto(body, &canvas, width, x * 256, y * 256)) {
          state.SkipWithError("curl, libjpeg or libpng failed");
          break;
        }
      }
    if (!WritePng(path, canvas, width, width)) state.SkipWithError("libpng failed");
    // Removing the file is kept off the clock here as in BM_Mosaic.
    state.PauseTiming();
    unlink(path.c_str());
    state.ResumeTiming();
  }
  curl_easy_cleanup(c);
}

// Alternating rounds, ours then libcurl's, each side's best round counted: the tile server and the
// machine's load that come and go fall on both sides alike.
const int kRounds = 5;
// Registers the three benchmarks in turn, five times over, which makes fifteen runs of at least
// 0.6 s each. The names repeat from round to round, so the rounds of one benchmark can be brought
// together by name.
void RegisterRounds() {
  for (int k = 0; k < kRounds; k++) {
    benchmark::RegisterBenchmark("BM_Mosaic", BM_Mosaic)->Unit(benchmark::kMillisecond)->MinTime(0.6)->UseRealTime();
    benchmark::RegisterBenchmark("BM_CurlJpegPng", BM_CurlJpegPng)->Unit(benchmark::kMillisecond)->MinTime(0.6)->UseRealTime();
    benchmark::RegisterBenchmark("BM_Curl", BM_Curl)->Unit(benchmark::kMillisecond)->MinTime(0.6)->UseRealTime();
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RegisterRounds();
  // Comes before any folder or process is made, so this return has nothing to clean up.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  net_init();
  ussl_init();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const char *t = getenv("TMPDIR");
  // The process id keeps two runs at the same time out of each other's folder.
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
      // One line per tile: the request path, the format and three numbers made from its column and
      // row. Tile 1200, 1500 gets 112 140 4.
      snprintf(line, sizeof line, "/vt/lyrs=y&x=%d&y=%d&z=%d jpeg %d %d %d\n", x, y, kZoom, (x * 37) % 256,
               (y * 53) % 256, ((x + y) * 11) % 256);
      lines += line;
    }
  std::string list = g_dir + "/tiles.txt";
  FILE *f = fopen(list.c_str(), "w");
  // The file must be closed, and so written out, before the script below reads it.
  if (!f || fputs(lines.c_str(), f) < 0 || fclose(f) != 0) return 1;
  std::string cmd = std::string("/usr/bin/python3 ") + NV_SOURCE_DIR + "/tests/tools/mktiles.py '" + srv + "' < '" + list + "'";
  if (system(cmd.c_str()) != 0) {
    fprintf(stderr, "tiles could not be made\n");
    return 1;
  }

  int port = FreePort();
  pid_t server = fork();
  if (server == 0) {
    // Puts the server in a process group of its own, so that the kill of -server below reaches its
    // children too and spares this process.
    setpgid(0, 0);
    std::string script = std::string(NV_SOURCE_DIR) + "/tests/tools/fileserver.py";
    execl("/usr/bin/python3", "python3", script.c_str(), srv.c_str(), std::to_string(port).c_str(), (char *)nullptr);
    // Reached only if execl fails; _exit leaves the exit handlers and buffered output copied from
    // the parent alone.
    _exit(127);
  }
  int rc = 0;
  if (!WaitForPort(port)) {
    fprintf(stderr, "tile server did not start\n");
    rc = 1;
  } else {
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The four numbers are server, column, row and zoom, as in /s0/vt/lyrs=y&x=1200&y=1500&z=12.
    g_template = base + "/s%d/vt/lyrs=y&x=%d&y=%d&z=%d";
    // The same targets the mosaic asks for, column by column, servers 0 to 3.
    int server_no = 0;
    for (int x = kX0; x < kX0 + kSide; x++)
      for (int y = kY0; y < kY0 + kSide; y++) {
        g_urls.push_back(base + "/s" + std::to_string(server_no) + "/vt/lyrs=y&x=" + std::to_string(x) +
                         "&y=" + std::to_string(y) + "&z=" + std::to_string(kZoom));
        // Goes 0, 1, 2, 3, 0 and so on. A column has 20 tiles, a multiple of 4, so each column
        // starts at server 0 again and each server number gets 100 tiles.
        server_no = (server_no + 1) % 4;
      }
    BestReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    rep.ReportBest("mosaic of 400 tiles from loopback (download, decode, paste, PNG file)", "BM_Mosaic",
                   "BM_CurlJpegPng", "libcurl, libjpeg and libpng doing the same", "within 1.5x");
    rep.ReportBest("mosaic of 400 tiles from loopback, against the transfer alone (the floor)", "BM_Mosaic",
                   "BM_Curl", "libcurl transfer", "none: unlike work");
  }
  kill(-server, SIGTERM);
  // Reaches the server directly even if its own group does not exist yet; waitpid then collects it
  // before its folder is removed.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::string rm = "rm -rf '" + g_dir + "'";
  if (system(rm.c_str()) != 0) rc = 1;
  curl_global_cleanup();
  benchmark::Shutdown();
  return rc;
}
