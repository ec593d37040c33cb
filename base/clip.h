// Polygon clipping: difference, intersection, exclusive or and union of two polygons (Vatti scan-beam
// clipping), and the box-in-polygon test built on it.
#ifndef NAUTIVA_BASE_CLIP_H
#define NAUTIVA_BASE_CLIP_H

#include "base/geom.h"

// Computes subject <op> clip into result; op 1 difference (subject minus clip), 2 intersection, 3 exclusive
// or, 4 union. Every ring of both operands is read by the even-odd rule (hole flags of the inputs do not
// change the result); the operands are only read. result must be a third polygon: it is zero-filled on
// entry without freeing what it held. The result's rings have at least 3 points, no repeated closing
// point, no values and an empty envelope; holes[i] is 1 for a contour classified as a hole and 0 for an
// outer one; the result's own envelope stays empty (GTPolygonSetEnvelope fills it). With an empty operand:
// difference and union copy the remaining polygon (GTPolygonCopy), intersection gives an empty result.
// arg5 and arg6 are unused (callers pass 0).
// 0 on success; RC_BAD_ARGUMENT for a null pointer, result equal to an operand, an unknown operation, a malformed ring
// or a point that is not finite (result empty); RC_NO_MEMORY when memory runs out (result empty, nothing leaked).
int GTPolygonClip(int op, const gt_polygon_st *subject, const gt_polygon_st *clip, gt_polygon_st *result, int arg5,
                  int arg6);

// How much of the box lies in the polygon: 0 nothing in common, 1 partly, 2 the box lies wholly inside
// (the intersection is one ring of exactly the box's four corners). A polygon vertex on a box edge may
// give 1 for a box that is covered. RC_BAD_ARGUMENT for a null pointer or a value that is not finite; RC_NO_MEMORY when memory
// runs out: callers take any negative result as "unknown", never as "not covered".
int GTBoxInPolygon(const gt_polygon_st *poly, const gt_envelope_st *box);

#endif
