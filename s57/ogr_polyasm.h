// Assembly of area rings from the unordered edges that bound an area object.
#ifndef NAUTIVA_S57_OGR_POLYASM_H
#define NAUTIVA_S57_OGR_POLYASM_H

#include "s57/ogr_geometry.h"

namespace s57 {

// Chains the line-string members of edges into rings by matching end points and returns a new polygon
// (the caller owns it; edges is only read). bestEffort puts closed rings before open ones and makes the
// ring with the largest box the exterior ring; autoClose appends the first point to rings that do not end
// on it; tolerance 0 matches ends exactly. *error (may be null) receives OGRERR_NONE when every ring
// closed, OGRERR_FAILURE otherwise, or OGRERR_NOT_ENOUGH_MEMORY when memory ran out, in which case the
// result is null. Otherwise the result is never null: without usable edges it is a polygon without rings.
OGRPolygon *OGRBuildPolygonFromEdges(const OGRGeometryCollection *edges, int bestEffort, int autoClose,
                                     OGRErr *error, double tolerance);
// The same from n lines (null and empty ones are passed over), which stay the caller's.
OGRPolygon *OGRBuildPolygonFromLines(const OGRLineString *const *lines, int n, int bestEffort, int autoClose,
                                     OGRErr *error, double tolerance);

}  // namespace s57

#endif
