// Chart symbol artwork: building the chart, POI and wind-barb atlases of every chart palette.
#pragma once

#include <stdint.h>

#include "symbols/atlas.h"

struct rgb_st;

// Builds, for each chart palette i = 0, 1, 2 in turn, Icons[i] (chart symbols, ids 1 to 158),
// POIIcons[i] (POI symbols) and GribIcons[i] (wind barbs 1 to 31), skipping every set that
// already exists. Each record is allocated zero-filled and owned by its global until
// S57IconsFree. Build the chart palettes (PaletteInit) first and open the fonts for the
// letters of ids 8, 14 and 16. Returns 0; RC_NO_MEMORY when a chart or POI set record cannot be
// allocated or an atlas cannot be made; RC_BAD_ARGUMENT when a wind-barb set record cannot be allocated
// or the chart palettes are not built. Stops at the first failure; sets built before stay.
int S57IconsInit(void);
// The same for the one chart palette index (0 to 2) alone. RC_BAD_ARGUMENT also for another index.
int S57IconsInitPalette(int index);

// Frees the chart, POI and wind-barb sets of every chart palette and sets the globals to
// null. No rotated-cache handle may still hold a slot of them. Returns 0.
int S57IconsFree(void);

// Builds the chart set into a zero-filled record from calloc with the given chart palette:
// 159 ids, cells 70 x 70 in 20 x 8, all chart painters and the waypoint painter, then the
// rotation settings confIcons. Returns 0; RC_BAD_ARGUMENT for a null set or palette; RC_NO_MEMORY when the atlas
// cannot be made. On failure the caller frees the record with S57IconSetFree.
int S57IconSetInit(icon_set_st *set, rgb_st *palette);

// As S57IconSetInit for the POI set: 91 ids, cells 100 x 60 in 20 x 5, the POI painter.
int S57POIIconSetInit(icon_set_st *set, rgb_st *palette);

// As S57IconSetInit for the wind-barb set: 33 ids, cells 84 x 84 in 17 x 2, the wind-barb
// painter, then the rotation settings confGribIcons.
int S57GribIconSetInit(icon_set_st *set, rgb_st *palette);

// Painters of the chart set, run while the set is built (its cr exists), in this order, each
// over its ids: iconPile 1, iconObstruction 2-4, iconAnchorage 5-8, iconCaution 9-13,
// iconServices 14-24, iconFish 25-27, iconLand 28-40, iconUWRock 41-43, iconWreck 44-47,
// iconWaterStuff 48-49, iconCurrent 50-52, iconTrafficArrow 53-54, iconMapmark 55,
// iconNavaidSignals 56-57, iconBuoy 58-76, iconBeacon 77-84, iconBeaconTower 85-89,
// iconBeaconCardinal 90-93, iconLight 94-99, iconMarker 100-102, iconMooring 103-105,
// iconRoute 106-111, (iconWaypoint 112-135), iconMoon 146-152, iconTide 153-158,
// iconShip 136-145. iconGribWind paints the wind barbs 1-31 of a wind-barb set.
// Each writes the entries of its ids by the placement rule and paints inside their boxes
// with colours taken by id from the set's palette; texts use Fonts[4] without the text lock
// and are left out when the fonts are not open. Return 0; RC_BAD_ARGUMENT when the set, its context or
// its palette is null or the set's geometry cannot hold the painter's ids.
int iconPile(icon_set_st *set);
int iconObstruction(icon_set_st *set);
int iconAnchorage(icon_set_st *set);
int iconCaution(icon_set_st *set);
int iconServices(icon_set_st *set);
int iconFish(icon_set_st *set);
int iconLand(icon_set_st *set);
int iconUWRock(icon_set_st *set);
int iconWreck(icon_set_st *set);
int iconWaterStuff(icon_set_st *set);
int iconCurrent(icon_set_st *set);
int iconTrafficArrow(icon_set_st *set);
int iconMapmark(icon_set_st *set);
int iconNavaidSignals(icon_set_st *set);
int iconBuoy(icon_set_st *set);
int iconBeacon(icon_set_st *set);
int iconBeaconTower(icon_set_st *set);
int iconBeaconCardinal(icon_set_st *set);
int iconLight(icon_set_st *set);
int iconMarker(icon_set_st *set);
int iconMooring(icon_set_st *set);
int iconRoute(icon_set_st *set);
int iconMoon(icon_set_st *set);
int iconTide(icon_set_st *set);
int iconShip(icon_set_st *set);
int iconGribWind(icon_set_st *set);
