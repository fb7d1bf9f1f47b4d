/*
 * Builds the text form of a double vector by appending to one string.
 */
#include "engine/math/vec_d.h"

namespace OV {

Str VecD::asText(int precision) const {
  if (precision == INT_MAX) precision = 9;
  Str s = RealToStr(x, precision);
  s += ", ";
  s += RealToStr(y, precision);
  s += ", ";
  s += RealToStr(z, precision);
  return s;
}

}  // namespace OV
