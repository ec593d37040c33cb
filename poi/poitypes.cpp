// POI type ids: the name table, names to ids and back, and the symbol of each type.
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "poi/poi.h"

#include "base/rc.h"

// Translates between POI type ids and colon-separated names such as "Navigation:Object:Bridge",
// and picks a symbol for an id. An id packs category, sub and kind into one byte each, so 0x030201
// is category 3, sub 2, kind 1, and a byte of 0xff marks the "other" entry of its level. Both
// directions walk this table up to the row of type 0. A name lookup takes the first row that fits,
// so row order matters and the rows of one category or sub must stay together.
const poi_type_st POITypeNames[] = {
    {0x000001, "Unknown", nullptr, nullptr, 0},
    {0x010100, "Business", "Marina", nullptr, 0},
    {0x010200, "Business", "Yacht Club", nullptr, 0},
    {0x010300, "Business", "Boat Yard", nullptr, 0},
    {0x010400, "Business", "Boat Towing", nullptr, 0},
    {0x010500, "Business", "Repair", nullptr, 0},
    {0x010600, "Business", "Sail Loft", nullptr, 0},
    {0x010700, "Business", "Retail", nullptr, 0},
    {0x010800, "Business", "Marine Store", nullptr, 0},
    {0x010900, "Business", "Fuel Station", nullptr, 0},
    {0x01ff00, "Business", "Other Business", nullptr, 0},
    {0x020100, "Facility", "Boat Ramp", nullptr, 0},
    {0x020200, "Facility", "Airport", nullptr, 0},
    {0x020300, "Facility", "Medical", nullptr, 0},
    {0x020400, "Facility", "Park", nullptr, 0},
    {0x020500, "Facility", "Dock", nullptr, 0},
    {0x02ff00, "Facility", "Other Facility", nullptr, 0},
    {0x030100, "Navigation", "Anchorage", nullptr, 0},
    {0x030201, "Navigation", "Object", "Bridge", 0},
    {0x030202, "Navigation", "Object", "Lock", 0},
    {0x030203, "Navigation", "Object", "Dam", 0},
    {0x030204, "Navigation", "Object", "Ferry", 0},
    {0x0302ff, "Navigation", "Object", "Other Navigation Object", 0},
    {0x030301, "Navigation", "Geography", "Inlet", 0},
    {0x030302, "Navigation", "Geography", "Canal", 0},
    {0x0303ff, "Navigation", "Geography", "Other Geography", 0},
    {0x030400, "Navigation", "Hazard", nullptr, 0},
    {0x030401, "Navigation", "Hazard", "Wreck", 0},
    {0x030402, "Navigation", "Hazard", "Rock", 0},
    {0x030403, "Navigation", "Hazard", "Shoal", 0},
    {0x0304ff, "Navigation", "Hazard", "Other Hazard", 0},
    {0x030500, "Navigation", "Mooring", nullptr, 0},
    {0x03ff00, "Navigation", "Other", nullptr, 0},
    {0, nullptr, nullptr, nullptr, 0},
};

// Prefix match: the table name begins with the given n characters, any case.
static bool auxPrefix(const char *table, const char *given, size_t n) {
  return table && strlen(table) >= n && strncasecmp(table, given, n) == 0;
}

// Narrows the search level by level while r moves only forward. Category and sub may be shortened
// and the first row that fits wins: "Bus:Mar" gives 0x010100 and "Business:Boat" gives 0x010300.
// Returns 0 when no category fits.
int32_t POITypeName2Id(const char *name) {
  if (!name || !*name) return 0;
  const char *c1 = strchr(name, ':');
  size_t n1 = c1 ? (size_t)(c1 - name) : strlen(name);
  int r = 0;
  while (POITypeNames[r].type && !auxPrefix(POITypeNames[r].category, name, n1)) r++;
  if (!POITypeNames[r].type) return 0;
  int32_t cat = POITypeNames[r].type & 0xff0000;
  // The row "Unknown" has category byte 0, so its name gives 0, as does an empty category such as
  // ":x", which fits that first row.
  if (!cat) return 0;
  if (!POITypeNames[r].sub) return cat;
  if (!c1) return cat | 0xff00;
  const char *rest = c1 + 1;
  const char *c2 = strchr(rest, ':');
  size_t n2 = c2 ? (size_t)(c2 - rest) : strlen(rest);
  while (POITypeNames[r].type && (POITypeNames[r].type & 0xff0000) == cat &&
         !auxPrefix(POITypeNames[r].sub, rest, n2))
    r++;
  // A sub that the category lacks falls back to the category's other entry: "Facility:Pier" gives
  // 0x02ff00.
  if (!POITypeNames[r].type || (POITypeNames[r].type & 0xff0000) != cat) return cat | 0xff00;
  int32_t sub = POITypeNames[r].type & 0xff00;
  if (!sub) return cat | 0xff00;
  if (!POITypeNames[r].kind) return cat | sub;
  if (!c2) return cat | sub | 0xff;
  const char *kind = c2 + 1;
  // Unlike the levels above, the kind must match in full apart from letter case:
  // "Navigation:Object:lock" gives 0x030202, while "Navigation:Object:Loc" ends at 0x0302ff.
  while (POITypeNames[r].type && (POITypeNames[r].type & 0xffff00) == (cat | sub)) {
    if (POITypeNames[r].kind && strcasecmp(POITypeNames[r].kind, kind) == 0) {
      int32_t k = POITypeNames[r].type & 0xff;
      return k ? (cat | sub | k) : (cat | sub | 0xff);
    }
    r++;
  }
  return cat | sub | 0xff;
}

// Id 0 ends the table, so it is never found and gives null like any id without a row.
static const poi_type_st *auxTypeRow(int32_t type) {
  for (int r = 0; POITypeNames[r].type; r++)
    if (POITypeNames[r].type == type) return &POITypeNames[r];
  return nullptr;
}

int POITypeId2Name(int32_t type, char *buffer, int size) {
  if (!buffer || size <= 0) return RC_BAD_ARGUMENT;
  const poi_type_st *t = auxTypeRow(type);
  // Cleared before the row is tested, so an unknown id returns 0 with an empty string. Names too
  // long for size are cut.
  buffer[0] = 0;
  if (!t) return 0;
  if (t->kind)
    snprintf(buffer, (size_t)size, "%s:%s:%s", t->category, t->sub, t->kind);
  else if (t->sub)
    snprintf(buffer, (size_t)size, "%s:%s", t->category, t->sub);
  else
    snprintf(buffer, (size_t)size, "%s", t->category);
  return 0;
}

int POITypeId2LastName(int32_t type, char *buffer, int size) {
  if (!buffer || size <= 0) return RC_BAD_ARGUMENT;
  const poi_type_st *t = auxTypeRow(type);
  buffer[0] = 0;
  if (t) snprintf(buffer, (size_t)size, "%s", t->kind ? t->kind : t->sub ? t->sub : t->category);
  return 0;
}

// Single ids are settled first, then category and sub decide: 0x010900 gives 32, 0x030204 gives
// 16, 0x030401 gives 25, and a category outside 1 to 3 gives 4.
int auxPOITypeId2IconId(int32_t type) {
  switch (type) {
    case 0x010100: case 0x010200: case 0x010300: return 30;
    case 0x010400: return 36;
    case 0x010700: case 0x010800: return 44;
    case 0x020100: return 28;
    case 0x020500: case 0x030100: return 11;
    case 0x030201: return 40;
    default: break;
  }
  int cat = (type >> 16) & 0xff, sub = (type >> 8) & 0xff;
  if (cat == 1) return 32;
  if (cat == 2) return 16;
  if (cat == 3 && (sub == 2 || sub == 3)) return 16;
  if (cat == 3 && sub == 4) return 25;
  if (cat == 3) return 17;
  return 4;
}
