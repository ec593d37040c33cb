// The file name rules of the chart view export.
#include "uirules/exportname.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "charts/export.h"

namespace {

// The offered types: the filter index, its extension and the export kind it writes.
const struct {
  int filter;
  const char *ext;
  int kind;
} kTypes[] = {
    {EXPORT_FILTER_PDF, ".pdf", VIEW_EXPORT_PDF_IMAGE},
    {EXPORT_FILTER_PNG, ".png", VIEW_EXPORT_PNG},
};

bool endsWith(const char *s, size_t n, const char *ext) {
  size_t e = strlen(ext);
  return n >= e && strcasecmp(s + n - e, ext) == 0;
}

}  // namespace

char *ExportPathFor(const char *chosen, int filter, int *kind, int *appended) {
  if (appended) *appended = 0;
  if (!chosen || !*chosen) return nullptr;
  size_t n = strlen(chosen);
  // A typed extension of an offered type chooses the type; else the filter's is appended.
  const char *ext = nullptr;
  for (const auto &t : kTypes)
    if (endsWith(chosen, n, t.ext)) {
      ext = t.ext;
      if (kind) *kind = t.kind;
    }
  const bool has = ext != nullptr;
  if (!has) {
    const auto &t = filter == EXPORT_FILTER_PNG ? kTypes[1] : kTypes[0];
    ext = t.ext;
    if (kind) *kind = t.kind;
  }
  size_t e = has ? 0 : strlen(ext);
  char *out = (char *)malloc(n + e + 1);
  if (!out) return nullptr;
  memcpy(out, chosen, n);
  memcpy(out + n, ext, e);
  out[n + e] = 0;
  if (appended) *appended = has ? 0 : 1;
  return out;
}

int ExportAskOverwrite(int appended, int finalExists) { return appended && finalExists ? 1 : 0; }
