// Waypoint, POI and information symbols: name tables, their painters and the information atlases.
#pragma once

#include <stdint.h>

#include "symbols/atlas.h"

// One row of a symbol name table; a row {0, null} ends the table.
struct icon_name_st {
  int32_t id;
  const char *name;
};

// Waypoint symbol ids in the chart atlas Icons.
#define WPT_ICON_MARK 112          // position mark, 45 x 45
#define WPT_ICON_SELECTED 113      // selection frame, filled, 30 x 30
#define WPT_ICON_CHOSEN 114        // selection frame, outline only, 26 x 26
#define WPT_ICON_FIRST 115         // first of the 20 user waypoint symbols ("dot")
#define WPT_ICON_LAST 134          // last of them ("dive")
#define WPT_ICON_TARGET 135        // the active navigation target

// The 20 waypoint symbols 115 to 134 by their GPX names.
extern const icon_name_st WptIconNames[];
// The 58 POI symbols by name: "poi_<colour>_<glyph>" with id 2 + 4 x glyph + colour (colours
// red 0, green 1, blue 2, yellow 3; glyphs dot 0, star 1, anchor 2, info 3, warn 4, jroger 5,
// ramp 6, flag 7, bands 8, bridge 9, shop 10), then the 14 badged symbols 63 to 90.
extern const icon_name_st POIIconNames[];
// Chart palette colour ids of the POI colours red, green, blue and yellow.
extern const int32_t poiBGColors[4];

// POI atlas ids: 1 is the highlight ring; the badged symbols sit at fixed ids.
#define POI_ICON_HIGHLIGHT 1

// Information atlas ids (COMIcons), one per alarm kind.
#define INFO_ICON_ENABLED 1  // frame laid over a symbol whose alarm is on
#define INFO_ICON_ARRIVAL 2
#define INFO_ICON_ANCHOR 3
#define INFO_ICON_DEPTH 4
#define INFO_ICON_XTE 5
#define INFO_ICON_CPA 6
#define INFO_ICON_LOST 7

// Id of the first waypoint name equal to name without regard to case; -1 when none matches
// or name is null.
int WptIconName2Id(const char *name);
// Name of a waypoint symbol id 115 to 134 (a constant string); null for any other id.
const char *WptIconId2Name(int32_t id);
// Id of the first POI name equal to name without regard to case; -1 when none or null.
int POIIconName2Id(const char *name);
// Name of the first POI row with this id (a constant string); null when none.
const char *POIIconId2Name(int32_t id);

// Painters, run while a set is built (its cr exists): each reads the palette, the geometry
// and the drawing context from the set, writes the entries of its ids by the placement rule
// and paints them. Texts use Fonts[4] without the text lock (start-up, GUI thread) and are
// left out when the fonts are not open. Return 0; RC_BAD_ARGUMENT when the set, its context or its
// palette is null or its geometry cannot hold the painter's ids.
//   iconWaypoint: ids 112 to 135 of a chart set (chart palette).
//   iconPOI:      ids 1 to 45 and the badged ids of a POI set (chart palette).
//   iconInfoBase: ids 1 to 7 of an information set (instrument palette).
int iconWaypoint(icon_set_st *set);
int iconPOI(icon_set_st *set);
int iconInfoBase(icon_set_st *set);

// Builds the information sets COMIcons[i] for the instrument palettes i = 0 to 3 that are
// still null: 8 ids, cells 80 x 80, 15 x 1. Returns 0; RC_NO_MEMORY when a set record or its atlas
// cannot be had; RC_BAD_ARGUMENT when the instrument palettes are not built. Sets built before a failure
// stay.
int S57IconsInitCOM(void);
// Frees the information sets and sets COMIcons to null. Returns 0.
int S57IconsFreeCOM(void);
// Builds one information set into a zero-filled record from calloc, with the given
// instrument palette. Returns 0; RC_BAD_ARGUMENT for a null set or palette; RC_NO_MEMORY when the atlas cannot be
// made. The caller frees the set with S57IconSetFree.
int S57InfoIconSetInit(icon_set_st *set, rgb_st *palette);
