// Waypoint and POI symbol name tables and the information atlases of the instrument palettes.
#include "symbols/wptsym.h"

#include <stdlib.h>
#include <strings.h>

#include "base/rc.h"
#include "symbols/palette.h"

// Maps waypoint and POI symbols between names and ids by walking two tables, and builds, keeps and
// frees the four information atlases. A lookup runs from the first row to the row with a null
// name, so that row must stay last. S57IconsInitCOM needs the instrument palettes in PalettesCOM
// first; it passes each one to S57InfoIconSetInit and stores the finished set in COMIcons, which
// S57IconsFreeCOM empties again.
const icon_name_st WptIconNames[] = {
    {115, "dot"},   {116, "star"},     {117, "anchor"}, {118, "info"}, {119, "warn"},
    {120, "skull"}, {121, "cross"},    {122, "fish"},   {123, "flag"}, {124, "mark"},
    {125, "check"}, {126, "asterisk"}, {127, "wreck"},  {128, "buoy"}, {129, "ring"},
    {130, "sun"},   {131, "moon"},     {132, "drink"},  {133, "palm"}, {134, "dive"},
    {0, nullptr},
};

// Rows of the plain POI symbols: colour c, glyph g -> id 2 + 4g + c.
#define POI_ROW(c, cname, g, gname) {2 + 4 * (g) + (c), "poi_" cname "_" gname}
// Eleven rows of one colour, 4 ids apart: red runs from 2 to 2 + 4 x 10 = 42 and yellow from 5 to
// 45, so the four colours fill 2 to 45 without overlap.
#define POI_COLOUR(c, cname)                                                           \
  POI_ROW(c, cname, 0, "dot"), POI_ROW(c, cname, 1, "star"), POI_ROW(c, cname, 2, "anchor"), \
      POI_ROW(c, cname, 3, "info"), POI_ROW(c, cname, 4, "warn"),                      \
      POI_ROW(c, cname, 5, "jroger"), POI_ROW(c, cname, 6, "ramp"),                    \
      POI_ROW(c, cname, 7, "flag"), POI_ROW(c, cname, 8, "bands"),                     \
      POI_ROW(c, cname, 9, "bridge"), POI_ROW(c, cname, 10, "shop")

// A bwifi row has the id one above the same symbol without it, as 63 and 64. The rows are not in
// id order, so a lookup cannot stop early.
const icon_name_st POIIconNames[] = {
    POI_COLOUR(0, "red"),
    POI_COLOUR(1, "green"),
    POI_COLOUR(2, "blue"),
    POI_COLOUR(3, "yellow"),
    {63, "poi_red_flag_bstar"},
    {67, "poi_red_flag_bcoop"},
    {71, "poi_red_1st_bchoice"},
    {75, "poi_red_1st_bcoop"},
    {79, "poi_red_dot_bstar"},
    {83, "poi_red_bands_bstar"},
    {64, "poi_red_flag_bstar_bwifi"},
    {68, "poi_red_flag_bcoop_bwifi"},
    {72, "poi_red_1st_bchoice_bwifi"},
    {76, "poi_red_1st_bcoop_bwifi"},
    {80, "poi_red_dot_bstar_bwifi"},
    {84, "poi_red_bands_bstar_bwifi"},
    {89, "poi_blue_shop_bstar"},
    {90, "poi_blue_shop_bstar_bwifi"},
    {0, nullptr},
};

const int32_t poiBGColors[4] = {70, 71, 72, 74};

static int name2id(const icon_name_st *table, const char *name) {
  if (name == nullptr) return RC_BAD_ARGUMENT;
  for (const icon_name_st *row = table; row->name != nullptr; row++) {
    if (strcasecmp(row->name, name) == 0) return row->id;
  }
  return -1;
}

static const char *id2name(const icon_name_st *table, int32_t id) {
  for (const icon_name_st *row = table; row->name != nullptr; row++) {
    if (row->id == id) return row->name;
  }
  return nullptr;
}

int WptIconName2Id(const char *name) { return name2id(WptIconNames, name); }

const char *WptIconId2Name(int32_t id) {
  if (id < WPT_ICON_FIRST || id > WPT_ICON_LAST) return nullptr;
  return id2name(WptIconNames, id);
}

int POIIconName2Id(const char *name) { return name2id(POIIconNames, name); }

const char *POIIconId2Name(int32_t id) { return id2name(POIIconNames, id); }

// The order is fixed: the setup gives the set its geometry, iconInfoBase paints with it, and only
// a painted set is finished. A failure returns at once and leaves the set for the caller to free.
int S57InfoIconSetInit(icon_set_st *set, rgb_st *palette) {
  if (set == nullptr || palette == nullptr) return RC_BAD_ARGUMENT;
  int rc = S57IconSetSetup(set, palette, ICONS_COM_COUNT, ICONS_COM_CELL_W, ICONS_COM_CELL_H,
                           ICONS_COM_COLUMNS, ICONS_COM_ROWS);
  if (rc != 0) return rc;
  rc = iconInfoBase(set);
  if (rc != 0) return rc;
  return S57IconSetFinish(set);
}

int S57IconsInitCOM(void) {
  for (int i = 0; i < 4; i++) {
    // Sets already built are kept, so a call after a failure builds just the missing ones.
    if (COMIcons[i] != nullptr) continue;
    // Painting reads the palette by colour id: without the instrument palettes there is
    // nothing to paint with.
    if (PalettesCOM.palettes[i] == nullptr) return RC_BAD_ARGUMENT;
    icon_set_st *set = (icon_set_st *)calloc(1, sizeof(icon_set_st));
    if (set == nullptr) return RC_NO_MEMORY;
    int rc = S57InfoIconSetInit(set, PalettesCOM.palettes[i]);
    if (rc != 0) {
      S57IconSetFree(set);
      return rc;
    }
    // Stored only when complete: after a failure the entry stays null.
    COMIcons[i] = set;
  }
  return 0;
}

int S57IconsFreeCOM(void) {
  for (int i = 0; i < 4; i++) {
    if (COMIcons[i] != nullptr) S57IconSetFree(COMIcons[i]);
    // Null lets S57IconsInitCOM build the entry again and keeps a second call from freeing it
    // twice.
    COMIcons[i] = nullptr;
  }
  return 0;
}
