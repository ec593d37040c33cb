// Fuzz target: the GRIB service catalogue, a server's error body and a downloaded reply as the download reads them.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/rc.h"
#include "fuzz/fuzz.h"
#include "uirules/gribdl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  grib_model_st *models = nullptr;
  int count = 0;
  if (GribCatalogParse(text.c_str(), &models, &count) == 0) {
    for (int i = 0; i < count; i++) {
      // Whatever the catalogue holds, a request address is either built whole or refused.
      const grib_model_st &m = models[i];
      const char *p = m.periods.count ? m.periods.items[0].key : "";
      const char *g = m.grids.count ? m.grids.items[0].key : "";
      char url[GRIB_URL_MAX + 1];
      if (GribRequestUrl(m.url ? m.url : "", -180, 180, -85, 85, m.mname ? m.mname : "", p, g, url, sizeof url) == 0 &&
          strlen(url) > GRIB_URL_MAX)
        abort();
    }
  }
  GribModelsFree(models, count);
  char *shown = GribServerText(text.c_str(), (int)text.size());
  if (shown && strlen(shown) > GRIB_SERVER_TEXT + 3) abort();
  free(shown);
  char *name = GribSafeFileName(text.c_str());
  if (name && (name[0] == '.' || strchr(name, '/'))) abort();
  free(name);
  // The same bytes as a downloaded reply: judged whole or not, never read past.
  static char path[] = "/tmp/nv-fuzz-gribreply-XXXXXX";
  static int fd = mkstemp(path);
  static bool removed = (atexit([] { unlink(path); }), true);
  (void)removed;
  if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == (ssize_t)size) {
    int rc = GribMessagesWhole(path);
    if (rc != 0 && rc != RC_MALFORMED) abort();
    // As it streams, in pieces of a size the input picks: the same judgement.
    size_t piece = size ? 1 + data[0] % 17 : 1;
    grib_stream_st st;
    GribStreamInit(&st);
    int srv = 0;
    for (size_t at = 0; srv == 0 && at < size; at += piece)
      srv = GribStreamFeed(&st, data + at, size - at < piece ? size - at : piece);
    if (srv == 0) srv = GribStreamEnd(&st);
    if (srv != rc) abort();
  }
  return 0;
}
