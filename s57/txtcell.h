// Text cells: the program's own plain-text polygon format and the built-in world map held in it.
#ifndef NAUTIVA_S57_TXTCELL_H
#define NAUTIVA_S57_TXTCELL_H

#include "charts/cellmgr.h"  // the built-in world map's data
#include "charts/records.h"
#include "s57/ogr_feature.h"
#include "s57/ogr_geometry.h"

// Loads the terminated text into the cell: name "WORLD01", one coverage box {-180, -90, 180, 90},
// scale 200,000,000, depth unit 1 and distance unit 4 unless the header's "name=", "scale=",
// "min x=", "max x=", "min y=" and "max y=" keys say otherwise; then the objects, the first of
// class DEPARE, every later one LNDARE, all in draw order. With keep_degrees 0 the objects are
// converted to Mercator radians, else they stay in degrees. A malformed object ends the object
// list (the objects before it stay). 0; RC_BAD_ARGUMENT null argument; RC_NO_MEMORY out of memory; RC_MALFORMED for a scale that
// is not finite or outside 0 to 2^31 - 1, or a box corner or a point that is not finite or lies
// beyond +-180 (x) or +-90 (y); or the code of the failing conversion or envelope step. On
// failure the cell's loaded data is released.
int TxtCellLoad(area_info_st *cell, const char *text, int keep_degrees);

// Reads the next object at *pos (advancing it) as a new feature of class objl's shared
// definition (none when the catalogue lacks the class) with an OGRPolygon geometry; null when no
// complete object can be read. The caller deletes the feature.
s57::OGRFeature *TxtLoadObject(const char **pos, int objl);

// Reads count point lines at *pos (advancing it) into a new ring; null when a line lacks "=",
// the text ends first or a point is not finite or out of range. The caller deletes the ring.
s57::OGRLinearRing *TxtLoadRing(const char **pos, int count);

// Writes the cell's polygon objects in the text cell format (coordinates as they are held; no
// name, scale or box keys). 0; RC_BAD_ARGUMENT null argument or no loaded data; RC_FILE when the file cannot be
// created or written.
int TxtCellSave(area_info_st *cell, const char *path);

#endif
