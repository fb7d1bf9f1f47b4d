// A transition under way: a property moving from one value to another over
// its duration, after its delay, along a tweening curve.
#pragma once

#include "rml/property.h"

namespace Rml {

struct Transition {
  PropertyId id;
  Property from;
  Property to;
  double start_time = 0;
  float duration = 0;
  float delay = 0;
  String tween;
};

// Whether a property's value can move smoothly: numbers and colours.
bool IsTransitionable(PropertyId id);
// The value at fraction t (0 to 1) of the way, after the tween curve.
Property InterpolateProperty(const Property& from, const Property& to, float t);
float ApplyTween(const String& tween, float t);

}  // namespace Rml
