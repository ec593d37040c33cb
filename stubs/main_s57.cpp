// Stand-in for the vector chart side's set-up: the subsystem 1 and 2 resources only.
#include "stubs/main_s57.h"

#include <mxml.h>

#include "base/magvar.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/wptsym.h"

// Brings up and releases the shared drawing resources and the magnetic model; a failing step ends
// S57Init without undoing the earlier ones.
int S57Init(const char *app_path) {
  int rc;
  // A margin of -1 turns off mxml's line wrapping when XML is written.
  mxmlSetWrapMargin(-1);
  geomag_init();
  if ((rc = PaletteInit()) != 0) return rc;
  if ((rc = FontsInit(app_path)) != 0) return rc;
  if ((rc = S57IconsInit()) != 0) return rc;
  if ((rc = PaletteCOMInit()) != 0) return rc;
  if ((rc = S57IconsInitCOM()) != 0) return rc;
  return 0;
}

int S57Cleanup(void) {
  FontsFree();
  S57IconsFree();
  PaletteFree();
  S57IconsFreeCOM();
  PaletteCOMFree();
  geomag_free();
  return 0;
}
