// 2D transforms: the matrix of a transform value, and the products and inverse
// drawing and hit testing need.
#pragma once

#include "rml/types.h"

namespace Rml {

// translate(x[, y]), translateX(x), translateY(y), scale(s[, t]), scaleX(s),
// scaleY(t), rotate(a) in deg, rad or turn, applied left to right. Lengths in
// px or dp, or % of the box's size. False for text it cannot read.
bool ParseTransform(StringView text, Vector2f box_size, float dp_ratio, Matrix4f& out);

Matrix4f Multiply(const Matrix4f& a, const Matrix4f& b);
Matrix4f Translation(Vector2f offset);
Vector2f TransformPoint(const Matrix4f& m, Vector2f p);
// The inverse of the matrix's 2D affine part; false when it is singular.
bool InvertAffine(const Matrix4f& m, Matrix4f& out);

}  // namespace Rml
