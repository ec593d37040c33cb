// Set-up and clean-up of the vector side: display priorities, the catalogue, the print schema, palettes, fonts and symbols; and the vector lock.
#include <mxml.h>
#include <stdlib.h>
#include <zlib.h>

#include <new>

#include "base/log.h"
#include "base/magvar.h"
#include "base/rc.h"
#include "s57/printschema.h"
#include "s57/s57catalog.h"
#include "s57/s57cell.h"
#include "symbols/chartsym.h"
#include "symbols/fonts.h"
#include "symbols/palette.h"
#include "symbols/wptsym.h"

using s57::S57ClassRegistrar;
using s57::pRegistrar;

// Brings up and tears down the process-wide state behind vector charts: the priority table, the
// object catalogue, the print schema, palettes, fonts and icons. S57Init runs the full sequence,
// while S57InitDrawing leaves out the print schema and passes a palette index to the icon set-up.
// Both stop at the first failing step and return its code, leaving the earlier steps in place
// until S57Cleanup. The lock is recursive, so a thread that holds it may take it again.
pthread_mutex_t s57_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

void S57Lock(void) { pthread_mutex_lock(&s57_lock); }
void S57Unlock(void) { pthread_mutex_unlock(&s57_lock); }

// Null until S57PrioInit has filled the table; null also serves as the mark that set-up has not
// run.
int *ArrObjPriority = nullptr;

// Pairs of class code and priority, ended by the code -1. Classes not listed keep
// S57_PRIO_DEFAULT.
const s57_obj_prio_st s57_obj_prio_array[] = {
    {0, 0},                                                // DSID
    {42, 1},  {46, 1},  {57, 1},  {65, 1},  {154, 1},      // DEPARE DRGARE FLODOC HULKES UNSARE
    {71, 2},  {95, 2},                                     // LNDARE PONTON
    {13, 4},  {114, 4}, {69, 4},                           // BUAARE RIVERS LAKARE
    {122, 7}, {38, 7},                                     // SLCONS DAMCON
    {12, 8},                                               // BUISGL
    {85, 9},  {109, 9}, {112, 9}, {27, 9},  {96, 9},       // NAVLNE RECTRC RESARE CTNARE PRCARE
    {11, 10}, {93, 10}, {21, 10},                          // BRIDGE PIPOHD CBLOHD
    {-1, 0},
};

int S57ObjPriority(int objl) {
  // Before set-up, or for a code outside the table, the default is returned instead of indexing
  // the array.
  if (!ArrObjPriority || objl < 0 || objl >= S57_PRIO_CLASSES) return S57_PRIO_DEFAULT;
  return ArrObjPriority[objl];
}

int S57PrioInit(void) {
  // A second set-up without S57PrioFree in between is refused, which also makes a repeated S57Init
  // fail at its first step.
  if (ArrObjPriority) return RC_BAD_ARGUMENT;
  int *table = (int *)malloc(S57_PRIO_CLASSES * sizeof(int));
  if (!table) return RC_NO_MEMORY;
  for (int i = 0; i < S57_PRIO_CLASSES; i++) table[i] = S57_PRIO_DEFAULT;
  for (const s57_obj_prio_st *p = s57_obj_prio_array; p->objl != -1; p++)
    if (p->objl >= 0 && p->objl < S57_PRIO_CLASSES) table[p->objl] = p->prio;
  ArrObjPriority = table;
  return 0;
}

int S57PrioFree(void) {
  free(ArrObjPriority);
  ArrObjPriority = nullptr;
  return 0;
}

int S57InitLoad(void) {
  S57ClassRegistrar *reg = new (std::nothrow) S57ClassRegistrar();
  // A failed allocation and a failed load share the error path below; deleting a null pointer does
  // nothing.
  if (reg && reg->LoadInfo(nullptr, nullptr, 1, s57::S57M_PROGRAM_OPTIONS)) {
    pRegistrar = reg;
    return 0;
  }
  rc_log_output(RC_LOG_ERROR, "S57: unable to load the built-in object catalogue\n");
  delete reg;
  pRegistrar = nullptr;
  return RC_BAD_ARGUMENT;
}

int S57FreeLoad(void) {
  delete pRegistrar;
  pRegistrar = nullptr;
  return 0;
}

int S57Init(const char *app_path) {
  // A margin that is not positive turns off Mini-XML's line wrapping.
  mxmlSetWrapMargin(-1);
  (void)get_crc_table();
  (void)geomag_init();
  int rc;
  if ((rc = S57PrioInit()) != 0) return rc;
  if ((rc = S57InitLoad()) != 0) return rc;
  if ((rc = S57QueryInit()) != 0) return rc;
  if ((rc = PaletteInit()) != 0) return rc;
  if ((rc = FontsInit(app_path)) != 0) return rc;
  if ((rc = S57IconsInit()) != 0) return rc;
  if ((rc = PaletteCOMInit()) != 0) return rc;
  if ((rc = S57IconsInitCOM()) != 0) return rc;
  return 0;
}

int S57InitDrawing(const char *app_path, int palette) {
  mxmlSetWrapMargin(-1);
  (void)get_crc_table();
  int rc;
  if ((rc = S57PrioInit()) != 0) return rc;
  if ((rc = S57InitLoad()) != 0) return rc;
  if ((rc = PaletteInit()) != 0) return rc;
  if ((rc = FontsInit(app_path)) != 0) return rc;
  return S57IconsInitPalette(palette);
}

int S57Cleanup(void) {
  FontsFree();
  S57IconsFree();
  PaletteFree();
  S57QueryFree();
  S57FreeLoad();
  S57PrioFree();
  S57IconsFreeCOM();
  PaletteCOMFree();
  geomag_free();
  return 0;
}
