// Start-up of the test programs that read charts: the raster and vector chart kinds registered before any test, as the program registers them.
#include "charts/celltype.h"
#include "s57/s57kind.h"

namespace {
const int registered = (BSBRegisterChartKind(), S57RegisterChartKind());
}  // namespace
