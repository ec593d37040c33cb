// Affine transforms: rotation, scale, translation, composition, application to points, rings and polygons,
// and the least-squares fit to pairs of control points.
#ifndef NAUTIVA_BASE_TRANS_H
#define NAUTIVA_BASE_TRANS_H

#include "base/geom.h"

// Maps (x, y) to (a x + b y + c, d x + e y + f); the identity is (1, 0, 0, 0, 1, 0).
struct trans_st {
  double a, b, c, d, e, f;
};

// Every operation refuses a value that is not finite: it returns RC_BAD_ARGUMENT and changes nothing.

// Sets the rotation (cos t, sin t, 0, -sin t, cos t, 0): on a y-down surface it turns the picture
// counter-clockwise by t radians. 0; RC_BAD_ARGUMENT for null.
int TransRotate(trans_st *t, double angle);

// Sets the scale (sx, 0, 0, 0, sy, 0). 0; RC_BAD_ARGUMENT for null.
int TransScale(trans_st *t, double sx, double sy);

// Sets the translation (1, 0, dx, 0, 1, dy). 0; RC_BAD_ARGUMENT for null.
int TransTranslate(trans_st *t, double dx, double dy);

// out = A * B: a point goes through B first, then A. out may be A or B. 0; RC_BAD_ARGUMENT for a null pointer.
int TransMul(trans_st *out, const trans_st *a, const trans_st *b);

// T = T * R(angle): the rotation acts on points before T. 0 (nothing done for null).
int TransMulRotate(trans_st *t, double angle);

// T = T * S(sx, sy). 0 (nothing done for null).
int TransMulScale(trans_st *t, double sx, double sy);

// T = T * D(dx, dy). 0 (nothing done for null).
int TransMulTranslate(trans_st *t, double dx, double dy);

// Copies the six values. 0; RC_BAD_ARGUMENT for a null pointer.
int TransCopy(trans_st *target, const trans_st *source);

// Replaces *p by its image. 0; RC_BAD_ARGUMENT for a null pointer (point untouched).
int TransApplyPoint(const trans_st *t, gt_xy_st *p);

// Converts the six values to single precision in the same order. 0; RC_BAD_ARGUMENT for a null pointer.
int Trans2Transf(float *out6, const trans_st *t);

// Fits by least squares the transform that maps each from[i] onto to[i] (x' and y' separately). 0; RC_BAD_ARGUMENT
// when the points do not determine it (fewer than 3 pairs, from points on one line) or for a null pointer;
// the transform is written only on success.
int TransSolve(trans_st *t, const gt_xy_st *from, const gt_xy_st *to, int count);

// Transforms every point of the ring in place and recomputes its envelope. 0; RC_BAD_ARGUMENT for a null pointer or
// when an image would not be finite (ring untouched).
int GTLineTrans(gt_line_st *ring, const trans_st *t);

// The same for every ring, then the polygon's envelope from its outer rings. 0; RC_BAD_ARGUMENT for a null pointer or
// when an image would not be finite (polygon untouched).
int GTPolygonTrans(gt_polygon_st *poly, const trans_st *t);

#endif
