// The file name rules of the chart view export.
#include "ui/exportname.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "charts/export.h"

// Gives the chosen path the extension of the export filter and reports the export kind;
// ExportAskOverwrite then asks only about a name that was extended. The caller frees the result,
// which is null for an empty name or failed allocation.
char *ExportPathFor(const char *chosen, int filter, int *kind, int *appended) {
  if (appended) *appended = 0;
  if (!chosen || !*chosen) return nullptr;
  const bool png = filter == EXPORT_FILTER_PNG;
  const char *ext = png ? ".png" : ".pdf";
  if (kind) *kind = png ? VIEW_EXPORT_PNG : VIEW_EXPORT_PDF_IMAGE;
  size_t n = strlen(chosen);
  // Case is ignored: "chart.PNG" stays as it is, while "chart.pdf" under the PNG filter becomes
  // "chart.pdf.png".
  bool has = n >= 4 && strcasecmp(chosen + n - 4, ext) == 0;
  char *out = (char *)malloc(n + (has ? 0 : 4) + 1);
  if (!out) return nullptr;
  memcpy(out, chosen, n);
  if (!has) memcpy(out + n, ext, 4);
  out[n + (has ? 0 : 4)] = 0;
  if (appended) *appended = has ? 0 : 1;
  return out;
}

int ExportAskOverwrite(int appended, int finalExists) { return appended && finalExists ? 1 : 0; }
